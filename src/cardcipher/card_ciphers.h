// The card and user ciphers behind the KVX_ exports: PIN blocks under a
// caller's key text, the user cipher and the working-key generator under the
// library's key settings. All run on BitDesEngine alone.
#ifndef KVX_CARDCIPHER_CARD_CIPHERS_H
#define KVX_CARDCIPHER_CARD_CIPHERS_H

#include <cstdint>

#include "cardcipher/bit_des_engine.h"

namespace kvx {
namespace cardcipher {

// Only the low 8 bits of a mode count: "e" or "E" enciphers.
constexpr bool isEncipherMode(int32_t mode) {
    return (mode & 0xFF) == 'e' || (mode & 0xFF) == 'E';
}

void cardDes(const char *pan, const char *key, char *pin, uint8_t *pinBlock, int32_t mode);
// Both true when the call took the engine's cell path, whose frames reach
// deeper, so that the export clears more of the stack after it: the user
// cipher under a key setting that is not all 0s and 1s (none that the
// settings take), the generator on a character that is not a hexadecimal
// digit.
bool userDes(const void *input, uint8_t *output, int32_t mode);
bool generateWorkingKey(const char *input, char *output);

// The generator's digit rule: character i of `text` (16 read) fills cells
// 4i to 4i + 3 with v / 8, (v % 8) / 4, (v % 4) / 2 and v % 2, where v is the
// character as a signed byte, "a"-"f" folded to "A"-"F", less 0x37 from "A"
// up and less 0x30 below. Hexadecimal digits give their 4 bits; ":" to "?"
// give 10 to 15; any other character leaves a cell that is neither 0 nor 1.
void digitCells(const char *text, Cell cells[64]);

// The prepared keys of the two settings, derived once when the library loads.
const PreparedKey &userCipherPreparedKey();
const PreparedKey &generatorPreparedKey();

}  // namespace cardcipher
}  // namespace kvx

#endif
