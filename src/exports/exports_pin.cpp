// Entry points of the ISO 9564-1 PIN blocks. Contracts: include/kvx/kvx.h.
#include "base/stack_scrub.h"
#include "kvx/kvx.h"
#include "pin/pin_block.h"

extern "C" {

KVX_API int32_t kvx_pin_encrypt(int32_t format, const char *pin, const char *pan,
                                const uint8_t *key, int32_t keyLength, const uint8_t *random,
                                int32_t randomLength, uint8_t *block) {
    const int32_t result = kvx::pin::pinEncrypt(format, pin, pan, key, keyLength, random, randomLength, block);
    kvx::base::scrubStack<kvx::base::kScrubDeep>();
    return result;
}

KVX_API int32_t kvx_pin_decrypt(int32_t format, const uint8_t *block, const char *pan,
                                const uint8_t *key, int32_t keyLength, char *pin) {
    const int32_t result = kvx::pin::pinDecrypt(format, block, pan, key, keyLength, pin);
    kvx::base::scrubStack<kvx::base::kScrubDeep>();
    return result;
}

KVX_API int32_t kvx_pin_translate(int32_t fromFormat, const uint8_t *fromKey,
                                  int32_t fromKeyLength, const uint8_t *block, int32_t toFormat,
                                  const uint8_t *toKey, int32_t toKeyLength, const char *pan,
                                  const uint8_t *random, int32_t randomLength, uint8_t *out) {
    const int32_t result = kvx::pin::pinTranslate(fromFormat, fromKey, fromKeyLength, block, toFormat, toKey,
                             toKeyLength, pan, random, randomLength, out);
    kvx::base::scrubStack<kvx::base::kScrubDeep>();
    return result;
}

KVX_API int32_t kvx_pin_translate_prepared(int32_t fromFormat, const KvxPreparedKey *fromKey,
                                           const uint8_t *block, int32_t toFormat,
                                           const KvxPreparedKey *toKey, const char *pan,
                                           const uint8_t *random, int32_t randomLength,
                                           uint8_t *out) {
    const int32_t result = kvx::pin::pinTranslatePrepared(fromFormat, fromKey, block, toFormat, toKey, pan, random,
                                                          randomLength, out);
    kvx::base::scrubStack<kvx::base::kScrubDeep>();
    return result;
}

KVX_API int32_t kvx_pin_translate_prepared_many(int32_t fromFormat, const KvxPreparedKey *fromKey, int32_t count,
                                                const uint8_t *blocks, int32_t blocksLength, const char *const *pans,
                                                int32_t toFormat, const KvxPreparedKey *toKey, const uint8_t *random,
                                                int32_t randomLength, int32_t *results, uint8_t *out,
                                                int32_t capacity) {
    const int32_t result = kvx::pin::pinTranslatePreparedMany(fromFormat, fromKey, count, blocks, blocksLength, pans,
                                                              toFormat, toKey, random, randomLength, results, out,
                                                              capacity);
    kvx::base::scrubStack<kvx::base::kScrubWide>();
    return result;
}

}  // extern "C"
