#include <cstring>

#include "cardcipher/bit_des_engine.h"
#include "cardcipher/card_ciphers.h"
#include "cardcipher/hex_text.h"
#include "cardcipher/wipe.h"

namespace kvx {

namespace {

// Byte j (2 to 7) of the PAN field: the low half of card-number byte j - 1,
// then the high half of byte j, i.e. card-number digits 2j - 1 and 2j.
inline uint8_t panField(const uint8_t pan[8], int j) {
    return static_cast<uint8_t>(pan[j - 1] << 4 | pan[j] >> 4);
}

}  // namespace

void cardDes(const char *pan, const char *key, char *pin, uint8_t *pinBlock, int32_t mode) {
    uint8_t panBytes[8], keyBytes[8], clear[8];
    Cell keyCells[64], block[64];
    hexToBytes(pan, panBytes, 8);
    hexToBytes(key, keyBytes, 8);
    BitDesEngine::spreadBits(keyBytes, keyCells);

    if (isEncipherMode(mode)) {
        uint8_t pinBytes[3];
        hexToBytes(pin, pinBytes, 3);
        // PIN field 0 6 P1 .. P6 F .. F, halves 4 onwards combined with the PAN field.
        clear[0] = 0x06;
        clear[1] = pinBytes[0];
        clear[2] = pinBytes[1] ^ panField(panBytes, 2);
        clear[3] = pinBytes[2] ^ panField(panBytes, 3);
        for (int j = 4; j < 8; ++j) clear[j] = 0xFF ^ panField(panBytes, j);
        BitDesEngine::spreadBits(clear, block);
        BitDesEngine::cryptBits(block, keyCells, block, kEncipher);
        std::memset(pinBlock, 0, 8);
        BitDesEngine::gatherBytes(block, pinBlock);
        wipeSecret(pinBytes, sizeof pinBytes);
    } else {
        BitDesEngine::spreadBits(pinBlock, block);
        BitDesEngine::cryptBits(block, keyCells, block, kDecipher);
        BitDesEngine::gatherBytes(block, clear);
        bytesToHex(&clear[1], pin, 1);
        // The whole first byte is the length: 2 digits below 4, 4 for 4 or 5, else 6.
        const int length = clear[0];
        for (int j = 2; j <= 3 && j <= length / 2; ++j) {
            uint8_t digits = clear[j] ^ panField(panBytes, j);
            bytesToHex(&digits, pin + 2 * j - 2, 1);
            wipeSecret(&digits, sizeof digits);
        }
    }
    wipeSecret(clear, sizeof clear);
    wipeSecret(block, sizeof block);
    wipeSecret(keyCells, sizeof keyCells);
    wipeSecret(keyBytes, sizeof keyBytes);
    wipeSecret(panBytes, sizeof panBytes);
}

}  // namespace kvx
