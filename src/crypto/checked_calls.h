// The checked operations behind the TDES, AES, MAC and check value exports.
// Contracts: kvx_tdes_ecb, kvx_tdes_cbc, kvx_aes_ecb, kvx_aes_cbc, kvx_mac,
// kvx_mac_prepared and kvx_kcv in include/kvx/kvx.h. Each checks its arguments in order,
// returns the first one's error, and writes output only once every check
// has passed.
#ifndef KVX_CRYPTO_CHECKED_CALLS_H
#define KVX_CRYPTO_CHECKED_CALLS_H

#include <cstdint>

#include "kvx/kvx.h"

namespace kvx {
namespace crypto {

int32_t tdesEcb(int32_t mode, const uint8_t *key, int32_t keyLength, const uint8_t *in,
                int32_t length, uint8_t *out);
int32_t tdesCbc(int32_t mode, const uint8_t *key, int32_t keyLength, const uint8_t *iv,
                const uint8_t *in, int32_t length, uint8_t *out);
int32_t aesEcb(int32_t mode, const uint8_t *key, int32_t keyLength, const uint8_t *in,
               int32_t length, uint8_t *out);
int32_t aesCbc(int32_t mode, const uint8_t *key, int32_t keyLength, const uint8_t *iv,
               const uint8_t *in, int32_t length, uint8_t *out);
int32_t mac(int32_t algorithm, int32_t padding, const uint8_t *key, int32_t keyLength,
            const uint8_t *data, int32_t length, uint8_t *out);
int32_t macPrepared(int32_t algorithm, int32_t padding, const KvxPreparedKey *key, const uint8_t *data,
                    int32_t length, uint8_t *out);
int32_t macPreparedMany(int32_t algorithm, int32_t padding, const KvxPreparedKey *key, int32_t count,
                        const uint8_t *const *data, const int32_t *lengths, uint8_t *macs, int32_t capacity);
int32_t keyCheckValue(int32_t cipher, int32_t method, const uint8_t *key, int32_t keyLength,
                      uint8_t *out, int32_t outLength);

}  // namespace crypto
}  // namespace kvx

#endif
