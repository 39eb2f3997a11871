// Single DES through OpenSSL, the independent reference of these tests, on
// 64-bit values.
#ifndef KVX_TESTS_CARDCIPHER_OPENSSL_DES_H
#define KVX_TESTS_CARDCIPHER_OPENSSL_DES_H

#include <cstdint>

#include "crypto/openssl_reference.h"
#include "vectors/des_vectors.h"

namespace kvxtest {

// refDes on the 64-bit values of the vector tables.
inline uint64_t opensslDes(uint64_t key, uint64_t block, bool encipher) {
    return fromBytes(refDes(bytesOf(key), bytesOf(block), encipher).data());
}

}  // namespace kvxtest

#endif
