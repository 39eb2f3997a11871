// Single DES through OpenSSL, the independent reference of these tests.
#ifndef KVX_TESTS_CARDCIPHER_OPENSSL_DES_H
#define KVX_TESTS_CARDCIPHER_OPENSSL_DES_H

#include <openssl/des.h>

#include <cstdint>

#include "vectors/des_vectors.h"

namespace kvxtest {

inline uint64_t opensslDes(uint64_t key, uint64_t block, bool encipher) {
    DES_cblock k, in, out;
    toBytes(key, k);
    toBytes(block, in);
    DES_key_schedule schedule;
    DES_set_key_unchecked(&k, &schedule);
    DES_ecb_encrypt(&in, &out, &schedule, encipher ? DES_ENCRYPT : DES_DECRYPT);
    return fromBytes(out);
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
