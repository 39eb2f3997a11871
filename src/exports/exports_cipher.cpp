// Entry points of TDES, AES, the ISO/IEC 9797-1 MACs, CMAC, key check
// values and prepared keys. Contracts: include/kvx/kvx.h.
#include "base/stack_scrub.h"
#include "crypto/checked_calls.h"
#include "crypto/prepared_key.h"
#include "kvx/kvx.h"

extern "C" {

KVX_API int32_t kvx_tdes_ecb(int32_t mode, const uint8_t *key, int32_t keyLength,
                             const uint8_t *in, int32_t length, uint8_t *out) {
    const int32_t result = kvx::crypto::tdesEcb(mode, key, keyLength, in, length, out);
    kvx::base::scrubStack<kvx::base::kScrubDeep>();
    return result;
}

KVX_API int32_t kvx_tdes_cbc(int32_t mode, const uint8_t *key, int32_t keyLength,
                             const uint8_t *iv, const uint8_t *in, int32_t length,
                             uint8_t *out) {
    const int32_t result = kvx::crypto::tdesCbc(mode, key, keyLength, iv, in, length, out);
    kvx::base::scrubStack<kvx::base::kScrubDeep>();
    return result;
}

KVX_API int32_t kvx_aes_ecb(int32_t mode, const uint8_t *key, int32_t keyLength,
                            const uint8_t *in, int32_t length, uint8_t *out) {
    const int32_t result = kvx::crypto::aesEcb(mode, key, keyLength, in, length, out);
    kvx::base::scrubStack<kvx::base::kScrubDeep>();
    return result;
}

KVX_API int32_t kvx_aes_cbc(int32_t mode, const uint8_t *key, int32_t keyLength,
                            const uint8_t *iv, const uint8_t *in, int32_t length,
                            uint8_t *out) {
    const int32_t result = kvx::crypto::aesCbc(mode, key, keyLength, iv, in, length, out);
    kvx::base::scrubStack<kvx::base::kScrubDeep>();
    return result;
}

KVX_API int32_t kvx_mac(int32_t algorithm, int32_t padding, const uint8_t *key,
                        int32_t keyLength, const uint8_t *data, int32_t length,
                        uint8_t *out) {
    const int32_t result = kvx::crypto::mac(algorithm, padding, key, keyLength, data, length, out);
    kvx::base::scrubStack<kvx::base::kScrubWide>();
    return result;
}

KVX_API int32_t kvx_key_prepare(int32_t cipher, const uint8_t *key, int32_t keyLength,
                                KvxPreparedKey *prepared) {
    const int32_t result = kvx::crypto::keyPrepare(cipher, key, keyLength, prepared);
    kvx::base::scrubStack<kvx::base::kScrubWide>();
    return result;
}

KVX_API int32_t kvx_key_wipe(KvxPreparedKey *prepared) { return kvx::crypto::keyWipe(prepared); }

KVX_API int32_t kvx_mac_prepared(int32_t algorithm, int32_t padding, const KvxPreparedKey *key,
                                 const uint8_t *data, int32_t length, uint8_t *out) {
    const int32_t result = kvx::crypto::macPrepared(algorithm, padding, key, data, length, out);
    kvx::base::scrubStack<kvx::base::kScrubWide>();
    return result;
}

KVX_API int32_t kvx_mac_prepared_many(int32_t algorithm, int32_t padding, const KvxPreparedKey *key,
                                      int32_t count, const uint8_t *const *data, const int32_t *lengths,
                                      uint8_t *macs, int32_t capacity) {
    const int32_t result =
        kvx::crypto::macPreparedMany(algorithm, padding, key, count, data, lengths, macs, capacity);
    kvx::base::scrubStack<kvx::base::kScrubWide>();
    return result;
}

KVX_API int32_t kvx_kcv(int32_t cipher, int32_t method, const uint8_t *key, int32_t keyLength,
                        uint8_t *out, int32_t outLength) {
    const int32_t result = kvx::crypto::keyCheckValue(cipher, method, key, keyLength, out, outLength);
    kvx::base::scrubStack<kvx::base::kScrubWide>();
    return result;
}

}  // extern "C"
