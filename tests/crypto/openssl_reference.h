// Independent reference computations on OpenSSL's DES, for checking the
// library's results: single-block ECB, and CBC over a zero-padded message.
#ifndef KVX_TESTS_CRYPTO_OPENSSL_REFERENCE_H
#define KVX_TESTS_CRYPTO_OPENSSL_REFERENCE_H

#include <openssl/des.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

#include "vectors/des_vectors.h"

namespace kvxtest {

using Block = std::array<uint8_t, 8>;

// The 8 big-endian bytes of a vector table's 64-bit value.
inline Block bytesOf(uint64_t v) {
    Block b;
    toBytes(v, b.data());
    return b;
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

inline Block refDes(const Block &key, const Block &in, bool encrypt) {
    DES_cblock k, i, o;
    std::memcpy(k, key.data(), 8);
    std::memcpy(i, in.data(), 8);
    DES_key_schedule ks;
    DES_set_key_unchecked(&k, &ks);
    DES_ecb_encrypt(&i, &o, &ks, encrypt ? DES_ENCRYPT : DES_DECRYPT);
    Block out;
    std::memcpy(out.data(), o, 8);
    return out;
}

// The last block of the CBC encryption (zero initial value) of `padded`,
// whose size is a multiple of 8.
inline Block refCbcLastBlock(const Block &key, const std::vector<uint8_t> &padded) {
    DES_cblock k, iv = {0};
    std::memcpy(k, key.data(), 8);
    DES_key_schedule ks;
    DES_set_key_unchecked(&k, &ks);
    std::vector<uint8_t> cipher(padded.size());
    DES_ncbc_encrypt(padded.data(), cipher.data(), static_cast<long>(padded.size()), &ks, &iv,
                     DES_ENCRYPT);
    Block out;
    std::memcpy(out.data(), cipher.data() + cipher.size() - 8, 8);
    return out;
}

#pragma GCC diagnostic pop

}  // namespace kvxtest

#endif
