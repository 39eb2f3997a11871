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

// 16 hexadecimal digits of text as a 64-bit value, first digit on top.
inline uint64_t hexWord(const char *text) {
    uint64_t v = 0;
    for (int i = 0; i < 16; ++i) {
        const char c = text[i];
        const int d = c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10;
        v = v << 4 | static_cast<unsigned>(d);
    }
    return v;
}

}  // namespace kvxtest

#endif
