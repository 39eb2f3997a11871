// TDES, AES, the ISO/IEC 9797-1 MACs, CMAC, check values and prepared keys
// called from 16 threads at once (harness: concurrency.h), some prepared keys
// shared by all of them.
#include <gtest/gtest.h>

#include <vector>

#include "exports/concurrency.h"
#include "kvx/kvx.h"

namespace {

using kvxtest::Stream;
using kvxtest::Transcript;

// Keys prepared once and shared by every thread, only read by the calls.
struct SharedKeys {
    KvxPreparedKey tdes16, tdes24, aes32;
    SharedKeys() {
        uint8_t key[32];
        for (size_t i = 0; i < sizeof key; ++i) key[i] = static_cast<uint8_t>(i * 37 + 11);
        kvx_key_prepare(KVX_CIPHER_TDES, key, 16, &tdes16);
        kvx_key_prepare(KVX_CIPHER_TDES, key, 24, &tdes24);
        kvx_key_prepare(KVX_CIPHER_AES, key, 32, &aes32);
    }
};

// Everything the cipher exports produce for work item `seed`.
std::vector<uint8_t> runCipherExports(uint64_t seed) {
    Stream s{seed};
    Transcript t;
    uint8_t key[32], iv[16], data[1100], out[1100], back[1100];
    s.fill(key, sizeof key);
    s.fill(iv, sizeof iv);
    s.fill(data, sizeof data);
    const int32_t tdesKey = 8 * (1 + s.next() % 3), aesKey = 8 * (2 + s.next() % 3);
    const int32_t blocks = 1 + s.next() % 64;

    // Each cipher both ways, the decryption taking the encryption's output.
    for (int cipher = 0; cipher < 4; ++cipher) {
        const bool aes = cipher >= 2;
        const int32_t keyLength = aes ? aesKey : tdesKey, length = (aes ? 16 : 8) * blocks;
        for (int32_t mode : {KVX_ENCRYPT, KVX_DECRYPT}) {
            const uint8_t *from = mode == KVX_ENCRYPT ? data : out;
            uint8_t *to = mode == KVX_ENCRYPT ? out : back;
            switch (cipher) {
                case 0: t.putInt(kvx_tdes_ecb(mode, key, keyLength, from, length, to)); break;
                case 1: t.putInt(kvx_tdes_cbc(mode, key, keyLength, iv, from, length, to)); break;
                case 2: t.putInt(kvx_aes_ecb(mode, key, keyLength, from, length, to)); break;
                default: t.putInt(kvx_aes_cbc(mode, key, keyLength, iv, from, length, to)); break;
            }
            t.put(to, static_cast<size_t>(length));
        }
    }

    const int32_t length = s.next() * 4 + s.next() % 4;  // 0 to 1,023
    uint8_t mac[KVX_MAC_MAX];
    for (int32_t padding = 1; padding <= 3; ++padding) {
        t.putInt(kvx_mac(KVX_MAC_ISO9797_1, padding, key, tdesKey, data, length, mac));
        t.put(mac, 8);
        t.putInt(kvx_mac(KVX_MAC_ISO9797_3, padding, key, 16, data, length, mac));
        t.put(mac, 8);
    }
    t.putInt(kvx_mac(KVX_MAC_CMAC_TDES, 0, key, tdesKey, data, length, mac));
    t.put(mac, 8);
    t.putInt(kvx_mac(KVX_MAC_CMAC_AES, 0, key, aesKey, data, length, mac));
    t.put(mac, 16);

    // Over keys prepared for this item and over the shared ones.
    static const SharedKeys shared;
    KvxPreparedKey own;
    t.putInt(kvx_key_prepare(KVX_CIPHER_TDES, key, tdesKey, &own));
    t.putInt(kvx_mac_prepared(KVX_MAC_ISO9797_1, KVX_PADDING_METHOD_2, &own, data, length, mac));
    t.put(mac, 8);
    t.putInt(kvx_key_prepare(KVX_CIPHER_AES, key, aesKey, &own));
    t.putInt(kvx_mac_prepared(KVX_MAC_CMAC_AES, 0, &own, data, length, mac));
    t.put(mac, 16);
    t.putInt(kvx_key_wipe(&own));
    for (const KvxPreparedKey *k : {&shared.tdes16, &shared.tdes24}) {
        t.putInt(kvx_mac_prepared(KVX_MAC_ISO9797_3, KVX_PADDING_METHOD_1, k, data, length, mac));
        t.put(mac, 8);
    }
    t.putInt(kvx_mac_prepared(KVX_MAC_CMAC_AES, 0, &shared.aes32, data, length, mac));
    t.put(mac, 16);
    // Six messages (more than the lanes) of lengths taken from the item, in
    // one batch over a shared key.
    const uint8_t *many[6];
    int32_t lengths[6];
    for (int i = 0; i < 6; ++i) {
        many[i] = data + i;
        lengths[i] = (length + 37 * i) % (length + 1);
    }
    uint8_t macs[6 * 8];
    t.putInt(kvx_mac_prepared_many(KVX_MAC_ISO9797_3, KVX_PADDING_METHOD_1, &shared.tdes16, 6, many, lengths, macs,
                                   static_cast<int32_t>(sizeof macs)));
    t.put(macs, sizeof macs);

    uint8_t kcv[5];
    t.putInt(kvx_kcv(KVX_CIPHER_TDES, KVX_KCV_ENCRYPT_ZERO, key, tdesKey, kcv, 3));
    t.put(kcv, 3);
    t.putInt(kvx_kcv(KVX_CIPHER_TDES, KVX_KCV_CMAC, key, tdesKey, kcv, 5));
    t.put(kcv, 5);
    t.putInt(kvx_kcv(KVX_CIPHER_AES, KVX_KCV_CMAC, key, aesKey, kcv, 5));
    t.put(kcv, 5);
    return t.bytes;
}

TEST(Concurrency, CipherExportsSixteenThreadsMatchOneThread) {
    kvxtest::expectThreadsMatchOneThread(runCipherExports);
}

}  // namespace
