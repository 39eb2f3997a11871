// Independent reference computations on OpenSSL's EVP interface (default
// provider only) for the TDES, AES, MAC and check value tests and the cipher
// fuzz target: ECB and CBC without padding, EVP_MAC's CMAC, and the
// ISO/IEC 9797-1 padding that the MAC references run over. Single DES
// is not in the default provider, so an 8-byte TDES key runs as K1 K1 K1
// under three-key TDES. A failed OpenSSL call gives an empty result, which
// no export's result equals.
#ifndef KVX_TESTS_CRYPTO_EVP_REFERENCE_H
#define KVX_TESTS_CRYPTO_EVP_REFERENCE_H

#include <openssl/core_names.h>
#include <openssl/evp.h>

#include <cstdint>
#include <string>
#include <vector>

#include "kvx/kvx.h"
#include "vectors/cipher_vectors.h"

namespace kvxtest {

// The EVP name of TDES or AES in ECB or CBC for a key length, and the key in
// the form that cipher takes.
struct EvpKey {
    std::string cipher;
    Bytes key;
};

inline EvpKey tdesEvpKey(const Bytes &key, bool cbc) {
    const std::string mode = cbc ? "-CBC" : "-ECB";
    if (key.size() == 16) return {"DES-EDE" + mode, key};
    Bytes three = key;
    if (key.size() == 8) {
        three.insert(three.end(), key.begin(), key.end());
        three.insert(three.end(), key.begin(), key.end());
    }
    return {"DES-EDE3" + mode, three};
}

inline EvpKey aesEvpKey(const Bytes &key, bool cbc) {
    return {"AES-" + std::to_string(key.size() * 8) + (cbc ? "-CBC" : "-ECB"), key};
}

// `in` (whole blocks) through the named cipher, no padding.
inline Bytes evpCipher(const EvpKey &k, bool encrypt, const Bytes &iv, const Bytes &in) {
    EVP_CIPHER *cipher = EVP_CIPHER_fetch(nullptr, k.cipher.c_str(), nullptr);
    EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
    Bytes out(in.size() + 32);
    int n = 0, last = 0;
    const bool ok =
        cipher != nullptr && ctx != nullptr &&
        EVP_CipherInit_ex2(ctx, cipher, k.key.data(), iv.empty() ? nullptr : iv.data(),
                           encrypt ? 1 : 0, nullptr) == 1 &&
        EVP_CIPHER_CTX_set_padding(ctx, 0) == 1 &&
        EVP_CipherUpdate(ctx, out.data(), &n, in.data(), static_cast<int>(in.size())) == 1 &&
        EVP_CipherFinal_ex(ctx, out.data() + n, &last) == 1;
    EVP_CIPHER_CTX_free(ctx);
    EVP_CIPHER_free(cipher);
    if (!ok) return {};
    out.resize(static_cast<size_t>(n + last));
    return out;
}

inline Bytes refTdes(bool cbc, bool encrypt, const Bytes &key, const Bytes &iv, const Bytes &in) {
    return evpCipher(tdesEvpKey(key, cbc), encrypt, iv, in);
}

inline Bytes refAes(bool cbc, bool encrypt, const Bytes &key, const Bytes &iv, const Bytes &in) {
    return evpCipher(aesEvpKey(key, cbc), encrypt, iv, in);
}

// EVP_MAC's CMAC over `data` with the CBC cipher of `k`.
inline Bytes evpCmac(const EvpKey &k, const Bytes &data) {
    EVP_MAC *mac = EVP_MAC_fetch(nullptr, "CMAC", nullptr);
    EVP_MAC_CTX *ctx = mac != nullptr ? EVP_MAC_CTX_new(mac) : nullptr;
    std::string name = k.cipher;
    OSSL_PARAM params[] = {
        OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_CIPHER, &name[0], 0),
        OSSL_PARAM_construct_end()};
    Bytes out(16);
    size_t n = 0;
    const bool ok = ctx != nullptr && EVP_MAC_init(ctx, k.key.data(), k.key.size(), params) == 1 &&
                    EVP_MAC_update(ctx, data.data(), data.size()) == 1 &&
                    EVP_MAC_final(ctx, out.data(), &n, out.size()) == 1;
    EVP_MAC_CTX_free(ctx);
    EVP_MAC_free(mac);
    if (!ok) return {};
    out.resize(n);
    return out;
}

inline Bytes refCmacTdes(const Bytes &key, const Bytes &data) {
    return evpCmac(tdesEvpKey(key, true), data);
}

inline Bytes refCmacAes(const Bytes &key, const Bytes &data) {
    return evpCmac(aesEvpKey(key, true), data);
}

// The data padded by ISO/IEC 9797-1 method 1, 2 or 3, as the standard
// writes it out: method 3's length block first, method 2's 0x80, zero bytes
// to a whole block, and one zero block for empty data under method 1.
inline Bytes iso9797Padded(const Bytes &data, int32_t method) {
    Bytes out;
    if (method == KVX_PADDING_METHOD_3) {
        const uint64_t bits = static_cast<uint64_t>(data.size()) * 8;
        for (int i = 7; i >= 0; --i) out.push_back(static_cast<uint8_t>(bits >> (8 * i)));
    }
    out.insert(out.end(), data.begin(), data.end());
    if (method == KVX_PADDING_METHOD_2) out.push_back(0x80);
    while (out.size() % 8 != 0 || out.empty()) out.push_back(0);
    return out;
}

// The last block of a cipher text, and key part `index` (K1, K2, K3) of a TDES key.
inline Bytes lastBlock(const Bytes &cipher) { return Bytes(cipher.end() - 8, cipher.end()); }

inline Bytes keyPart(const Bytes &key, size_t index) {
    return Bytes(key.begin() + static_cast<long>(8 * index), key.begin() + static_cast<long>(8 * index + 8));
}

// Algorithms 1 and 3 from their definitions, on OpenSSL: CBC-MAC under the
// whole key; or single-DES CBC-MAC under K1, then decryption under K2 and
// encryption under K3 (K1 for a 16-byte key).
inline Bytes refIsoMac(int32_t algorithm, int32_t padding, const Bytes &key, const Bytes &data) {
    const Bytes zero(8, 0), message = iso9797Padded(data, padding);
    if (algorithm == KVX_MAC_ISO9797_1)
        return lastBlock(refTdes(true, true, key, zero, message));
    const Bytes h = lastBlock(refTdes(true, true, keyPart(key, 0), zero, message));
    const Bytes d = refTdes(false, false, keyPart(key, 1), {}, h);
    return refTdes(false, true, keyPart(key, key.size() == 24 ? 2 : 0), {}, d);
}

inline Bytes refMac(int32_t algorithm, int32_t padding, const Bytes &key, const Bytes &data) {
    switch (algorithm) {
        case KVX_MAC_CMAC_TDES: return refCmacTdes(key, data);
        case KVX_MAC_CMAC_AES: return refCmacAes(key, data);
        default: return refIsoMac(algorithm, padding, key, data);
    }
}

}  // namespace kvxtest

#endif
