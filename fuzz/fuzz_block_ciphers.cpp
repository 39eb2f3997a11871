// kvx_tdes_ecb, kvx_tdes_cbc, kvx_aes_ecb, kvx_aes_cbc, kvx_mac (and
// kvx_mac_prepared and kvx_mac_prepared_many, which must give the same
// MACs) and kvx_kcv on arbitrary
// arguments: mode, algorithm, padding, cipher, method, key and
// data lengths (valid or not), null pointers, key and data bytes. A refused
// call must give the first wrong argument's error and leave its output as it
// was; an accepted one must match an independent computation: TDES and the
// ISO/IEC 9797-1 MACs composed of the library's single DES (kvx_EDES and
// kvx_UDES, the other DES code path), AES and CMAC by OpenSSL's EVP. Every
// buffer is a heap block of exactly its contract's size, and the ciphers run
// in place too.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "crypto/evp_reference.h"
#include "fuzz_check.h"

namespace {

using kvxfuzz::exactCopy;
using kvxfuzz::Reader;
using kvxtest::Bytes;

constexpr uint8_t kGuard = 0xA5;

// A key length: mostly one the function takes, sometimes any small value.
int32_t keyLength(Reader &in, const std::vector<int32_t> &valid) {
    const uint8_t b = in.byte();
    return b < 0xC0 ? valid[b % valid.size()] : static_cast<int8_t>(b);
}

// A data length: mostly whole blocks, sometimes any value from -16,383 to
// 16,383.
int32_t dataLength(Reader &in, int32_t block) {
    const uint16_t w = in.word();
    if ((w & 0x8000) == 0) return (1 + w % 200) * block;
    const int32_t v = w & 0x3FFF;
    return (w & 0x4000) != 0 ? -v : v;
}

bool isOneOf(int32_t v, const std::vector<int32_t> &set) {
    for (int32_t s : set)
        if (s == v) return true;
    return false;
}

// TDES of one block composed of single DES: E(K1) D(K2) E(K3) and back.
void tdesBlock(const uint8_t *key, int32_t keyLength, bool encrypt, const uint8_t in[8], uint8_t out[8]) {
    const uint8_t *k1 = key, *k2 = keyLength == 8 ? key : key + 8;
    const uint8_t *k3 = keyLength == 24 ? key + 16 : key;
    uint8_t a[8], b[8];
    if (encrypt) {
        kvx_EDES(k1, in, a);
        kvx_UDES(k2, a, b);
        kvx_EDES(k3, b, out);
    } else {
        kvx_UDES(k3, in, a);
        kvx_EDES(k2, a, b);
        kvx_UDES(k1, b, out);
    }
}

Bytes tdesReference(bool cbc, bool encrypt, const uint8_t *key, int32_t keyLength, const uint8_t *iv,
                    const Bytes &data) {
    Bytes out(data.size());
    uint8_t chain[8] = {0};
    if (cbc) std::memcpy(chain, iv, 8);
    for (size_t i = 0; i < data.size(); i += 8) {
        uint8_t block[8];
        std::memcpy(block, &data[i], 8);
        if (encrypt) {
            if (cbc)
                for (int j = 0; j < 8; ++j) block[j] ^= chain[j];
            tdesBlock(key, keyLength, true, block, &out[i]);
            std::memcpy(chain, &out[i], 8);
        } else {
            tdesBlock(key, keyLength, false, block, &out[i]);
            if (cbc)
                for (int j = 0; j < 8; ++j) out[i + j] ^= chain[j];
            std::memcpy(chain, block, 8);
        }
    }
    return out;
}

void checkCipher(Reader &in) {
    const int kind = in.byte() % 4;
    const bool aes = kind >= 2, cbc = (kind & 1) != 0;
    const int32_t block = aes ? 16 : 8;
    const std::vector<int32_t> keyLengths = aes ? std::vector<int32_t>{16, 24, 32}
                                                : std::vector<int32_t>{8, 16, 24};
    const uint8_t modeByte = in.byte();
    const int32_t mode = modeByte < 0x80 ? 1 + (modeByte & 1) : static_cast<int8_t>(modeByte) & 7;
    const int32_t klen = keyLength(in, keyLengths);
    const int32_t length = dataLength(in, block);
    const uint8_t nulls = in.byte();  // bits 0-3: key, iv, in, out null, when the top half is all ones
    uint8_t keyBytes[32], ivBytes[16];
    in.bytes(keyBytes, sizeof keyBytes);
    in.bytes(ivBytes, sizeof ivBytes);
    const size_t n = length > 0 ? static_cast<size_t>(length) : 0;
    Bytes data(n);
    in.bytes(data.data(), n);

    const bool nullKey = (nulls & 0xF1) == 0xF1, nullIv = (nulls & 0xF2) == 0xF2;
    const bool nullIn = (nulls & 0xF4) == 0xF4, nullOut = (nulls & 0xF8) == 0xF8;
    uint8_t *key = nullKey ? nullptr : exactCopy(keyBytes, klen > 0 ? static_cast<size_t>(klen) : 0);
    uint8_t *iv = nullIv ? nullptr : exactCopy(ivBytes, static_cast<size_t>(block));
    uint8_t *input = nullIn ? nullptr : exactCopy(data.data(), n);
    uint8_t *out = nullOut ? nullptr : exactCopy(Bytes(n, kGuard).data(), n);

    int32_t expected = length;
    if (mode != KVX_ENCRYPT && mode != KVX_DECRYPT) expected = KVX_ERR_MODE;
    else if (nullKey) expected = KVX_ERR_NULL;
    else if (!isOneOf(klen, keyLengths)) expected = KVX_ERR_KEY_LENGTH;
    else if (cbc && nullIv) expected = KVX_ERR_NULL;
    else if (nullIn) expected = KVX_ERR_NULL;
    else if (length <= 0 || length % block != 0) expected = KVX_ERR_LENGTH;
    else if (nullOut) expected = KVX_ERR_NULL;

    auto call = [&](const uint8_t *from, uint8_t *to) {
        switch (kind) {
            case 0: return kvx_tdes_ecb(mode, key, klen, from, length, to);
            case 1: return kvx_tdes_cbc(mode, key, klen, iv, from, length, to);
            case 2: return kvx_aes_ecb(mode, key, klen, from, length, to);
            default: return kvx_aes_cbc(mode, key, klen, iv, from, length, to);
        }
    };
    FUZZ_CHECK(call(input, out) == expected);
    if (out != nullptr && expected < 0) {
        for (size_t i = 0; i < n; ++i) FUZZ_CHECK(out[i] == kGuard);
    }
    if (expected > 0) {
        const bool encrypt = mode == KVX_ENCRYPT;
        const Bytes want =
            aes ? kvxtest::refAes(cbc, encrypt, Bytes(key, key + klen), cbc ? Bytes(iv, iv + 16) : Bytes{}, data)
                : tdesReference(cbc, encrypt, key, klen, iv, data);
        FUZZ_CHECK(want.size() == n && std::memcmp(out, want.data(), n) == 0);
        FUZZ_CHECK(std::memcmp(input, data.data(), n) == 0);  // only read
        if (cbc) FUZZ_CHECK(std::memcmp(iv, ivBytes, static_cast<size_t>(block)) == 0);
        FUZZ_CHECK(call(input, input) == length);  // in place
        FUZZ_CHECK(std::memcmp(input, want.data(), n) == 0);
    }
    std::free(out);
    std::free(input);
    std::free(iv);
    std::free(key);
}

// Algorithm 1: CBC-MAC under TDES; algorithm 3: single-DES CBC under K1,
// then D(K2) and E(K3, or K1 for a 16-byte key).
Bytes isoMacReference(int32_t algorithm, int32_t padding, const uint8_t *key, int32_t keyLength,
                      const Bytes &data) {
    const Bytes blocks = kvxtest::iso9797Padded(data, padding);
    uint8_t chain[8] = {0};
    for (size_t i = 0; i < blocks.size(); i += 8) {
        for (int j = 0; j < 8; ++j) chain[j] ^= blocks[i + j];
        if (algorithm == KVX_MAC_ISO9797_1)
            tdesBlock(key, keyLength, true, chain, chain);
        else
            kvx_EDES(key, chain, chain);
    }
    if (algorithm == KVX_MAC_ISO9797_3) {
        kvx_UDES(key + 8, chain, chain);
        kvx_EDES(keyLength == 24 ? key + 16 : key, chain, chain);
    }
    return Bytes(chain, chain + 8);
}

void checkMac(Reader &in) {
    static const int32_t kAlgorithms[] = {KVX_MAC_ISO9797_1, KVX_MAC_ISO9797_3, KVX_MAC_CMAC_TDES,
                                          KVX_MAC_CMAC_AES};
    const uint8_t a = in.byte();
    const int32_t algorithm = a < 0xF0 ? kAlgorithms[a % 4] : a & 7;
    const uint8_t p = in.byte();
    const bool iso = algorithm == KVX_MAC_ISO9797_1 || algorithm == KVX_MAC_ISO9797_3;
    const int32_t padding = p < 0xF0 ? (iso ? 1 + p % 3 : 0) : static_cast<int8_t>(p) & 7;
    const std::vector<int32_t> keyLengths =
        algorithm == KVX_MAC_CMAC_AES   ? std::vector<int32_t>{16, 24, 32}
        : algorithm == KVX_MAC_ISO9797_3 ? std::vector<int32_t>{16, 24}
                                         : std::vector<int32_t>{8, 16, 24};
    const int32_t klen = keyLength(in, keyLengths);
    const uint16_t w = in.word();
    const int32_t length = (w & 0x8000) != 0 ? -static_cast<int32_t>(w & 0x7FFF) : w % 3100;
    const uint8_t nulls = in.byte();
    uint8_t keyBytes[32];
    in.bytes(keyBytes, sizeof keyBytes);
    const size_t n = length > 0 ? static_cast<size_t>(length) : 0;
    Bytes data(n);
    in.bytes(data.data(), n);

    const bool nullKey = (nulls & 0xF1) == 0xF1, nullData = (nulls & 0xF2) == 0xF2;
    const bool nullOut = (nulls & 0xF4) == 0xF4;
    uint8_t *key = nullKey ? nullptr : exactCopy(keyBytes, klen > 0 ? static_cast<size_t>(klen) : 0);
    uint8_t *input = nullData ? nullptr : exactCopy(data.data(), n);
    uint8_t *out = nullOut ? nullptr : exactCopy(Bytes(KVX_MAC_MAX, kGuard).data(), KVX_MAC_MAX);

    const bool knownAlgorithm = iso || algorithm == KVX_MAC_CMAC_TDES || algorithm == KVX_MAC_CMAC_AES;
    int32_t expected = algorithm == KVX_MAC_CMAC_AES ? 16 : 8;
    if (!knownAlgorithm) expected = KVX_ERR_ALGORITHM;
    else if (iso ? padding < 1 || padding > 3 : padding != 0) expected = KVX_ERR_PADDING;
    else if (nullKey) expected = KVX_ERR_NULL;
    else if (!isOneOf(klen, keyLengths)) expected = KVX_ERR_KEY_LENGTH;
    else if (nullData && length > 0) expected = KVX_ERR_NULL;
    else if (length < 0) expected = KVX_ERR_LENGTH;
    else if (nullOut) expected = KVX_ERR_NULL;

    FUZZ_CHECK(kvx_mac(algorithm, padding, key, klen, input, length, out) == expected);
    if (out != nullptr && expected < 0) {
        for (size_t i = 0; i < KVX_MAC_MAX; ++i) FUZZ_CHECK(out[i] == kGuard);
    }
    if (expected > 0) {
        const Bytes k(key, key + klen);
        const Bytes want = algorithm == KVX_MAC_CMAC_AES    ? kvxtest::refCmacAes(k, data)
                           : algorithm == KVX_MAC_CMAC_TDES ? kvxtest::refCmacTdes(k, data)
                                                            : isoMacReference(algorithm, padding, key, klen, data);
        FUZZ_CHECK(want.size() == static_cast<size_t>(expected));
        FUZZ_CHECK(std::memcmp(out, want.data(), want.size()) == 0);
        for (size_t i = want.size(); i < KVX_MAC_MAX; ++i) FUZZ_CHECK(out[i] == kGuard);
        if (n > 0) FUZZ_CHECK(std::memcmp(input, data.data(), n) == 0);
        // The same MAC under the key prepared once.
        KvxPreparedKey prepared;
        FUZZ_CHECK(kvx_key_prepare(algorithm == KVX_MAC_CMAC_AES ? KVX_CIPHER_AES : KVX_CIPHER_TDES, key, klen,
                                   &prepared) == 0);
        uint8_t again[KVX_MAC_MAX];
        FUZZ_CHECK(kvx_mac_prepared(algorithm, padding, &prepared, input, length, again) == expected);
        FUZZ_CHECK(std::memcmp(again, want.data(), want.size()) == 0);
        // Five cuts of the data in one batch (more than the lanes), into a
        // heap block of exactly their MACs' size: each as one call gives it.
        const int32_t half = length / 2, third = length / 3, quarter = length / 4;
        const uint8_t *many[5] = {input, input, input + third, input, input + quarter};
        const int32_t lengths[5] = {length, half, length - third, 0, half};
        const size_t room = 5 * static_cast<size_t>(expected);
        uint8_t *macs = static_cast<uint8_t *>(std::malloc(room));
        FUZZ_CHECK(kvx_mac_prepared_many(algorithm, padding, &prepared, 5, many, lengths, macs,
                                         static_cast<int32_t>(room)) == static_cast<int32_t>(room));
        for (int i = 0; i < 5; ++i) {
            FUZZ_CHECK(kvx_mac_prepared(algorithm, padding, &prepared, many[i], lengths[i], again) == expected);
            FUZZ_CHECK(std::memcmp(macs + i * expected, again, static_cast<size_t>(expected)) == 0);
        }
        std::free(macs);
        kvx_key_wipe(&prepared);
    }
    std::free(out);
    std::free(input);
    std::free(key);
}

void checkKcv(Reader &in) {
    const uint8_t c = in.byte(), m = in.byte();
    const int32_t cipher = c < 0xF0 ? 1 + c % 2 : c & 7;
    const int32_t method = m < 0xF0 ? 1 + m % 2 : m & 7;
    const bool aes = cipher == KVX_CIPHER_AES;
    const std::vector<int32_t> keyLengths = aes ? std::vector<int32_t>{16, 24, 32}
                                                : std::vector<int32_t>{8, 16, 24};
    const int32_t klen = keyLength(in, keyLengths);
    const int32_t outLength = static_cast<int8_t>(in.byte()) % 8;
    const uint8_t nulls = in.byte();
    uint8_t keyBytes[32];
    in.bytes(keyBytes, sizeof keyBytes);
    const bool nullKey = (nulls & 0xF1) == 0xF1, nullOut = (nulls & 0xF2) == 0xF2;
    uint8_t *key = nullKey ? nullptr : exactCopy(keyBytes, klen > 0 ? static_cast<size_t>(klen) : 0);
    const size_t room = outLength > 0 ? static_cast<size_t>(outLength) : 0;
    uint8_t *out = nullOut ? nullptr : exactCopy(Bytes(room, kGuard).data(), room);

    int32_t expected = outLength;
    if (cipher != KVX_CIPHER_TDES && !aes) expected = KVX_ERR_CIPHER;
    else if (method != KVX_KCV_CMAC && method != KVX_KCV_ENCRYPT_ZERO) expected = KVX_ERR_KCV_METHOD;
    else if (nullKey) expected = KVX_ERR_NULL;
    else if (!isOneOf(klen, keyLengths)) expected = KVX_ERR_KEY_LENGTH;
    else if (nullOut) expected = KVX_ERR_NULL;
    else if (outLength < 1 || outLength > (method == KVX_KCV_CMAC ? 5 : 3)) expected = KVX_ERR_OUT_LENGTH;

    FUZZ_CHECK(kvx_kcv(cipher, method, key, klen, out, outLength) == expected);
    if (out != nullptr && expected < 0) {
        for (size_t i = 0; i < room; ++i) FUZZ_CHECK(out[i] == kGuard);
    }
    if (expected > 0) {
        const Bytes k(key, key + klen), zeros(aes ? 16 : 8, 0);
        Bytes want(8);
        if (method == KVX_KCV_ENCRYPT_ZERO && aes)
            want = kvxtest::refAes(false, true, k, Bytes(), zeros);
        else if (method == KVX_KCV_ENCRYPT_ZERO)
            tdesBlock(key, klen, true, zeros.data(), want.data());
        else
            want = aes ? kvxtest::refCmacAes(k, zeros) : kvxtest::refCmacTdes(k, zeros);
        FUZZ_CHECK(want.size() >= room && std::memcmp(out, want.data(), room) == 0);
    }
    std::free(out);
    std::free(key);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    Reader in{data, size};
    checkCipher(in);
    checkMac(in);
    checkKcv(in);
    return 0;
}
