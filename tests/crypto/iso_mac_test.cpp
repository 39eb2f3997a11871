// kvx_mac through libkvx.so: ISO/IEC 9797-1 MAC algorithms 1 and 3 with
// padding methods 1 to 3, and CMAC under TDES and AES. The published vectors,
// every length from 0 to past 3,000 bytes against OpenSSL (EVP ciphers for
// the ISO algorithms, EVP_MAC for CMAC), agreement with the chained MAC of
// the original interface, and the refusals.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "crypto/evp_reference.h"
#include "kvx/kvx.h"
#include "vectors/cipher_vectors.h"

namespace {

using kvxtest::Bytes;
using kvxtest::fromHex;
using kvxtest::toHex;

using kvxtest::refMac;

constexpr uint8_t kGuard = 0xA5;

// kvx_mac over a heap copy of exactly the data's bytes (none for empty
// data: a null pointer), so ASan sees any read past them. Checks the
// returned length, that only that many bytes of out are written and that
// data and key stay as they were.
Bytes runMac(int32_t algorithm, int32_t padding, const Bytes &key, const Bytes &data) {
    std::unique_ptr<uint8_t[]> exact(data.empty() ? nullptr : new uint8_t[data.size()]);
    if (!data.empty()) std::memcpy(exact.get(), data.data(), data.size());
    const Bytes keyCopy = key;
    Bytes out(KVX_MAC_MAX + 8, kGuard);
    const int32_t n = kvx_mac(algorithm, padding, keyCopy.data(), static_cast<int32_t>(key.size()),
                              exact.get(), static_cast<int32_t>(data.size()), out.data());
    const int32_t expected = algorithm == KVX_MAC_CMAC_AES ? 16 : 8;
    EXPECT_EQ(n, expected);
    if (n != expected) return {};
    for (size_t i = static_cast<size_t>(n); i < out.size(); ++i) EXPECT_EQ(out[i], kGuard) << "out[" << i << "]";
    if (!data.empty()) {
        EXPECT_EQ(std::memcmp(exact.get(), data.data(), data.size()), 0) << "data changed";
    }
    EXPECT_EQ(keyCopy, key);
    out.resize(static_cast<size_t>(n));
    return out;
}

void checkVectors(int32_t algorithm, const kvxtest::MacKnownAnswer *rows, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        const kvxtest::MacKnownAnswer &v = rows[i];
        SCOPED_TRACE(v.source);
        const Bytes key = fromHex(v.key), data = fromHex(v.data), mac = fromHex(v.mac);
        const Bytes reference = refMac(algorithm, v.padding, key, data);
        ASSERT_GE(reference.size(), mac.size());
        EXPECT_EQ(toHex(Bytes(reference.begin(), reference.begin() + static_cast<long>(mac.size()))),
                  toHex(mac))
            << "OpenSSL";
        const Bytes got = runMac(algorithm, v.padding, key, data);
        EXPECT_EQ(toHex(got), toHex(reference));
    }
}

TEST(MacVectors, Iso9797Algorithm1) {
    checkVectors(KVX_MAC_ISO9797_1, kvxtest::kIso9797Alg1Vectors, std::size(kvxtest::kIso9797Alg1Vectors));
}
TEST(MacVectors, Iso9797Algorithm3) {
    checkVectors(KVX_MAC_ISO9797_3, kvxtest::kIso9797Alg3Vectors, std::size(kvxtest::kIso9797Alg3Vectors));
}
TEST(MacVectors, CmacTdes) {
    checkVectors(KVX_MAC_CMAC_TDES, kvxtest::kCmacTdesVectors, std::size(kvxtest::kCmacTdesVectors));
}
TEST(MacVectors, CmacAes) {
    checkVectors(KVX_MAC_CMAC_AES, kvxtest::kCmacAesVectors, std::size(kvxtest::kCmacAesVectors));
}

// Every algorithm, key length and padding over every length to 80 and a
// spread of longer ones (the whole-block, short-block and empty cases of
// each padding; AES runs split at 1,024 and 1,536 bytes) against OpenSSL.
TEST(MacRandom, EveryAlgorithmMatchesOpenssl) {
    struct Kind {
        int32_t algorithm;
        std::vector<int32_t> keyLengths, paddings;
    };
    const Kind kinds[] = {
        {KVX_MAC_ISO9797_1, {8, 16, 24}, {1, 2, 3}},
        {KVX_MAC_ISO9797_3, {16, 24}, {1, 2, 3}},
        {KVX_MAC_CMAC_TDES, {8, 16, 24}, {0}},
        {KVX_MAC_CMAC_AES, {16, 24, 32}, {0}},
    };
    std::vector<size_t> lengths;
    for (size_t n = 0; n <= 80; ++n) lengths.push_back(n);
    for (size_t n : {255, 256, 257, 511, 512, 1000, 1024, 1025, 1040, 1041, 1535, 1536, 1552, 2047, 3001})
        lengths.push_back(n);
    std::mt19937 rng(99);
    for (const Kind &k : kinds)
        for (int32_t keyLength : k.keyLengths)
            for (int32_t padding : k.paddings)
                for (size_t n : lengths) {
                    SCOPED_TRACE("algorithm " + std::to_string(k.algorithm) + ", key " +
                                 std::to_string(keyLength) + ", padding " + std::to_string(padding) +
                                 ", length " + std::to_string(n));
                    Bytes key(static_cast<size_t>(keyLength)), data(n);
                    for (uint8_t &b : key) b = static_cast<uint8_t>(rng());
                    for (uint8_t &b : data) b = static_cast<uint8_t>(rng());
                    ASSERT_EQ(toHex(runMac(k.algorithm, padding, key, data)),
                              toHex(refMac(k.algorithm, padding, key, data)));
                }
}

// The MAC may be written over its data or over its key (the same buffer as
// an input): every algorithm still gives the MAC of the bytes as they were.
TEST(MacInPlace, OutputOverTheDataOrTheKey) {
    struct Kind {
        int32_t algorithm, padding, keyLength;
    };
    const Kind kinds[] = {
        {KVX_MAC_ISO9797_1, 2, 24},
        {KVX_MAC_ISO9797_3, 3, 16},
        {KVX_MAC_CMAC_TDES, 0, 16},
        {KVX_MAC_CMAC_AES, 0, 32},
    };
    std::mt19937 rng(41);
    for (const Kind &k : kinds)
        for (size_t n : {16, 17, 40}) {
            SCOPED_TRACE("algorithm " + std::to_string(k.algorithm) + ", length " + std::to_string(n));
            Bytes key(static_cast<size_t>(k.keyLength)), data(n);
            for (uint8_t &b : key) b = static_cast<uint8_t>(rng());
            for (uint8_t &b : data) b = static_cast<uint8_t>(rng());
            const Bytes expected = refMac(k.algorithm, k.padding, key, data);
            const size_t macLength = expected.size();

            Bytes overData = data;
            ASSERT_EQ(kvx_mac(k.algorithm, k.padding, key.data(), k.keyLength, overData.data(),
                              static_cast<int32_t>(n), overData.data()),
                      static_cast<int32_t>(macLength));
            EXPECT_EQ(Bytes(overData.begin(), overData.begin() + static_cast<long>(macLength)), expected)
                << "over the data";

            Bytes overKey = key;
            ASSERT_EQ(kvx_mac(k.algorithm, k.padding, overKey.data(), k.keyLength, data.data(),
                              static_cast<int32_t>(n), overKey.data()),
                      static_cast<int32_t>(macLength));
            EXPECT_EQ(Bytes(overKey.begin(), overKey.begin() + static_cast<long>(macLength)), expected)
                << "over the key";
        }
}

// Algorithm 1 with padding method 1 under an 8-byte key is the ANSI X9.9 MAC
// of kvx_MulDesMac, for every length that one takes; algorithm 3 with
// K2 = K1 collapses to it as well.
TEST(MacAgreement, Algorithm1IsTheChainedMacAndAlgorithm3WithEqualHalves) {
    std::mt19937 rng(5);
    Bytes data(255), key(8);
    for (uint8_t &b : data) b = static_cast<uint8_t>(rng());
    for (uint8_t &b : key) b = static_cast<uint8_t>(rng());
    Bytes doubled = key;
    doubled.insert(doubled.end(), key.begin(), key.end());
    for (int32_t n = 1; n <= 255; ++n) {
        uint8_t chained[8], alg1[8], alg3[8];
        kvx_MulDesMac(key.data(), data.data(), n, chained);
        ASSERT_EQ(kvx_mac(KVX_MAC_ISO9797_1, KVX_PADDING_METHOD_1, key.data(), 8, data.data(), n, alg1), 8);
        ASSERT_EQ(kvx_mac(KVX_MAC_ISO9797_3, KVX_PADDING_METHOD_1, doubled.data(), 16, data.data(), n, alg3), 8);
        EXPECT_EQ(std::memcmp(alg1, chained, 8), 0) << n;
        EXPECT_EQ(std::memcmp(alg3, chained, 8), 0) << n;
    }
}

struct MacArgs {
    int32_t algorithm, padding;
    const uint8_t *key;
    int32_t keyLength;
    const uint8_t *data;
    int32_t length;
    uint8_t *out;
};

struct BadMac {
    std::string what;
    std::function<void(MacArgs &)> change;
    int32_t expected;
};

TEST(MacRefusals, EachBadArgumentGivesItsErrorAndWritesNothing) {
    struct Kind {
        int32_t algorithm, padding, keyLength;
        std::vector<int32_t> badPaddings, badKeys;
    };
    const std::vector<int32_t> tdesKeys = {0, 7, 9, 15, 17, 23, 25, 32, 33, -8};
    const Kind kinds[] = {
        {KVX_MAC_ISO9797_1, 1, 16, {0, 4, -1, 5}, tdesKeys},
        {KVX_MAC_ISO9797_3, 2, 16, {0, 4, -1}, {0, 7, 8, 9, 15, 17, 23, 25, 32, -16}},
        {KVX_MAC_CMAC_TDES, 0, 24, {1, 2, 3, -1}, tdesKeys},
        {KVX_MAC_CMAC_AES, 0, 16, {1, 3, 4}, {0, 8, 15, 17, 23, 25, 31, 33, -16}},
    };
    const Bytes key = fromHex("0123456789ABCDEF FEDCBA9876543210 89ABCDEF01234567 76543210FEDCBA98");
    Bytes data(40);
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 13);
    for (const Kind &k : kinds) {
        std::vector<BadMac> cases = {
            {"key null", [](MacArgs &a) { a.key = nullptr; }, KVX_ERR_NULL},
            {"data null", [](MacArgs &a) { a.data = nullptr; }, KVX_ERR_NULL},
            {"out null", [](MacArgs &a) { a.out = nullptr; }, KVX_ERR_NULL},
            {"length -1", [](MacArgs &a) { a.length = -1; }, KVX_ERR_LENGTH},
            {"length INT32_MIN", [](MacArgs &a) { a.length = INT32_MIN; }, KVX_ERR_LENGTH},
            {"data null, length -1", [](MacArgs &a) { a.data = nullptr; a.length = -1; }, KVX_ERR_LENGTH},
            {"algorithm before padding", [](MacArgs &a) { a.algorithm = 4; a.padding = 9; }, KVX_ERR_ALGORITHM},
            {"padding before key", [](MacArgs &a) { a.padding = 9; a.key = nullptr; }, KVX_ERR_PADDING},
            {"key length before data", [](MacArgs &a) { a.keyLength = 7; a.data = nullptr; }, KVX_ERR_KEY_LENGTH},
        };
        for (int32_t algorithm : {0, 2, 4, 7, -1, 0x101})
            cases.push_back({"algorithm " + std::to_string(algorithm),
                             [algorithm](MacArgs &a) { a.algorithm = algorithm; }, KVX_ERR_ALGORITHM});
        for (int32_t padding : k.badPaddings)
            cases.push_back({"padding " + std::to_string(padding),
                             [padding](MacArgs &a) { a.padding = padding; }, KVX_ERR_PADDING});
        for (int32_t n : k.badKeys)
            cases.push_back({"key length " + std::to_string(n), [n](MacArgs &a) { a.keyLength = n; },
                             KVX_ERR_KEY_LENGTH});
        for (const BadMac &bad : cases) {
            SCOPED_TRACE("algorithm " + std::to_string(k.algorithm) + ": " + bad.what);
            const Bytes keyCopy = key, dataCopy = data;
            Bytes out(KVX_MAC_MAX + 8, kGuard);
            MacArgs a{k.algorithm, k.padding, keyCopy.data(), k.keyLength, dataCopy.data(), 21, out.data()};
            bad.change(a);
            EXPECT_EQ(kvx_mac(a.algorithm, a.padding, a.key, a.keyLength, a.data, a.length, a.out), bad.expected);
            EXPECT_EQ(out, Bytes(KVX_MAC_MAX + 8, kGuard)) << "output written";
            EXPECT_EQ(keyCopy, key);
            EXPECT_EQ(dataCopy, data);
        }
    }
}

}  // namespace
