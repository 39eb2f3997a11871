// ISO 9564-1 PIN blocks of formats 0, 1 and 3 (8 bytes, TDES) and 4 (16
// bytes, AES): enciphering a PIN, deciphering a block with every field of
// its format checked, and translating a block from one format and key to
// another without the PIN leaving the library. Results and refusals are
// those of the kvx_pin_* exports (include/kvx/kvx.h).
#ifndef KVX_PIN_PIN_BLOCK_H
#define KVX_PIN_PIN_BLOCK_H

#include <cstdint>

#include "kvx/kvx.h"

namespace kvx {
namespace pin {

int32_t pinEncrypt(int32_t format, const char *pin, const char *pan, const uint8_t *key,
                   int32_t keyLength, const uint8_t *random, int32_t randomLength, uint8_t *block);

int32_t pinDecrypt(int32_t format, const uint8_t *block, const char *pan, const uint8_t *key,
                   int32_t keyLength, char *pin);

int32_t pinTranslate(int32_t fromFormat, const uint8_t *fromKey, int32_t fromKeyLength,
                     const uint8_t *block, int32_t toFormat, const uint8_t *toKey,
                     int32_t toKeyLength, const char *pan, const uint8_t *random,
                     int32_t randomLength, uint8_t *out);

// pinTranslate under keys prepared by kvx_key_prepare.
int32_t pinTranslatePrepared(int32_t fromFormat, const KvxPreparedKey *fromKey, const uint8_t *block,
                             int32_t toFormat, const KvxPreparedKey *toKey, const char *pan,
                             const uint8_t *random, int32_t randomLength, uint8_t *out);

// pinTranslatePrepared for `count` blocks under the same formats and keys
// (kvx_pin_translate_prepared_many).
int32_t pinTranslatePreparedMany(int32_t fromFormat, const KvxPreparedKey *fromKey, int32_t count,
                                 const uint8_t *blocks, int32_t blocksLength, const char *const *pans,
                                 int32_t toFormat, const KvxPreparedKey *toKey, const uint8_t *random,
                                 int32_t randomLength, int32_t *results, uint8_t *out, int32_t capacity);

}  // namespace pin
}  // namespace kvx

#endif
