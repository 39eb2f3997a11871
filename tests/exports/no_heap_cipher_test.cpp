// TDES, AES, the ISO/IEC 9797-1 MACs, CMAC, check values and prepared keys
// allocate nothing: every export on its main paths (each key length, mode and
// algorithm, short and long data, in place) and its refusals, also as the
// first calls of a new thread (counter: no_heap.h).
#include <gtest/gtest.h>

#include <cstring>

#include "exports/no_heap.h"
#include "kvx/kvx.h"

namespace {

using kvxtest::allocationsDuring;
using kvxtest::allocationsOnNewThread;
using kvxtest::NoHeap;

void cipherCalls() {
    static uint8_t key[32], iv[16], data[3072], out[3072 + 16];
    for (size_t i = 0; i < sizeof key; ++i) key[i] = static_cast<uint8_t>(i * 29 + 1);
    for (size_t i = 0; i < sizeof data; ++i) data[i] = static_cast<uint8_t>(i);
    for (int32_t mode : {KVX_ENCRYPT, KVX_DECRYPT, 0}) {
        for (int32_t keyLength : {8, 16, 24, 32, 7}) {
            for (int32_t length : {8, 16, 64, 1024, 3072, 0, 9}) {
                kvx_tdes_ecb(mode, key, keyLength, data, length, out);
                kvx_tdes_cbc(mode, key, keyLength, iv, data, length, out);
                kvx_aes_ecb(mode, key, keyLength, data, length, out);
                kvx_aes_cbc(mode, key, keyLength, iv, data, length, out);
            }
            std::memcpy(out, data, 64);
            kvx_tdes_cbc(mode, key, keyLength, iv, out, 64, out);  // in place
            kvx_aes_cbc(mode, key, keyLength, iv, out, 64, out);
        }
    }
    kvx_tdes_ecb(KVX_ENCRYPT, nullptr, 16, data, 8, out);
    kvx_aes_cbc(KVX_ENCRYPT, key, 16, nullptr, data, 16, out);

    for (int32_t algorithm : {KVX_MAC_ISO9797_1, KVX_MAC_ISO9797_3, KVX_MAC_CMAC_TDES, KVX_MAC_CMAC_AES, 4}) {
        for (int32_t padding : {0, 1, 2, 3, 4}) {
            for (int32_t keyLength : {8, 16, 24, 32}) {
                for (int32_t length : {0, 1, 8, 15, 16, 255, 256, 1024, 1500, 3072, -1}) {
                    kvx_mac(algorithm, padding, key, keyLength, data, length, out);
                }
            }
        }
    }
    kvx_mac(KVX_MAC_CMAC_AES, 0, key, 16, nullptr, 0, out);

    static KvxPreparedKey prepared, zero;
    for (int32_t cipher : {KVX_CIPHER_TDES, KVX_CIPHER_AES, 3}) {
        for (int32_t keyLength : {8, 16, 24, 32, 7}) {
            kvx_key_prepare(cipher, key, keyLength, &prepared);
            for (int32_t algorithm : {KVX_MAC_ISO9797_1, KVX_MAC_ISO9797_3, KVX_MAC_CMAC_TDES, KVX_MAC_CMAC_AES, 4})
                for (int32_t padding : {0, 1, 2, 3})
                    for (int32_t length : {0, 15, 181, 1500, -1})
                        kvx_mac_prepared(algorithm, padding, &prepared, data, length, out);
        }
    }
    kvx_mac_prepared(KVX_MAC_ISO9797_3, 1, &zero, data, 16, out);
    {
        // Batches of every size around the lanes', mixed lengths, and refusals.
        const uint8_t *many[9];
        const int32_t lengths[9] = {0, 15, 181, 1500, 8, 7, 64, 1, 300};
        for (const uint8_t *&d : many) d = data;
        static uint8_t macs[9 * KVX_MAC_MAX];
        for (int32_t cipher : {KVX_CIPHER_TDES, KVX_CIPHER_AES}) {
            kvx_key_prepare(cipher, key, 16, &prepared);
            for (int32_t algorithm : {KVX_MAC_ISO9797_1, KVX_MAC_ISO9797_3, KVX_MAC_CMAC_TDES, KVX_MAC_CMAC_AES})
                for (int32_t padding : {0, 1, 3})
                    for (int32_t count : {0, 1, 4, 5, 9, -1})
                        kvx_mac_prepared_many(algorithm, padding, &prepared, count, many, lengths, macs,
                                              static_cast<int32_t>(sizeof macs));
        }
        kvx_mac_prepared_many(KVX_MAC_ISO9797_3, 1, &zero, 9, many, lengths, macs, 8);
    }
    kvx_mac_prepared(KVX_MAC_ISO9797_3, 1, nullptr, data, 16, out);
    kvx_key_prepare(KVX_CIPHER_TDES, nullptr, 16, &prepared);
    kvx_key_wipe(&prepared);
    kvx_key_wipe(nullptr);

    for (int32_t cipher : {KVX_CIPHER_TDES, KVX_CIPHER_AES, 3}) {
        for (int32_t method : {KVX_KCV_ENCRYPT_ZERO, KVX_KCV_CMAC, 0}) {
            for (int32_t keyLength : {8, 16, 24, 32}) {
                for (int32_t outLength : {1, 3, 5, 6}) kvx_kcv(cipher, method, key, keyLength, out, outLength);
            }
        }
    }
}

TEST_F(NoHeap, CipherMacAndCheckValueExports) {
    EXPECT_EQ(allocationsDuring(cipherCalls), 0);
}

TEST_F(NoHeap, CipherFirstCallsOnANewThread) {
    EXPECT_EQ(allocationsOnNewThread(cipherCalls), 0);
}

}  // namespace
