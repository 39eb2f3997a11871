// The chained and the XOR MAC through kvx_MulDesMac and kvx_GenMac, against
// OpenSSL's DES computing the same padding and chaining independently.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "crypto/openssl_reference.h"
#include "kvx/kvx.h"
#include "vectors/des_vectors.h"
#include "vectors/mac_vectors.h"

namespace {

using kvxtest::Block;
using kvxtest::bytesOf;

// The zero-padded blocks a MAC covers for `length`: the first length mod 256
// bytes of data, padded to a multiple of 8; a length of 0 mod 256 covers 32
// zero blocks, as the padded length 256 wraps to 0 in 8 bits.
std::vector<uint8_t> paddedBlocks(const uint8_t *data, int32_t length) {
    const int n = length & 0xFF;
    std::vector<uint8_t> padded(n == 0 ? 256 : (n + 7) / 8 * 8, 0);
    if (n > 0) std::memcpy(padded.data(), data, n);
    return padded;
}

Block refChained(const Block &key, const uint8_t *data, int32_t length) {
    return kvxtest::refCbcLastBlock(key, paddedBlocks(data, length));
}

Block refXor(const Block &key, const uint8_t *data, int32_t length) {
    const std::vector<uint8_t> padded = paddedBlocks(data, length);
    Block sum{};
    for (size_t i = 0; i < padded.size(); ++i) sum[i % 8] ^= padded[i];
    return kvxtest::refDes(key, sum, true);
}

using MacExport = uint8_t *(*)(const uint8_t *, const uint8_t *, int32_t, uint8_t *);

// Runs one MAC export on a buffer of exactly the N bytes it may read (N = 0:
// no buffer at all), checking that it returns out, writes out[0..7] only and
// leaves data alone.
Block runMac(MacExport mac, const Block &key, const uint8_t *source, int32_t length) {
    const int n = length & 0xFF;
    std::unique_ptr<uint8_t[]> data(n > 0 ? new uint8_t[n] : nullptr);
    if (n > 0) std::memcpy(data.get(), source, n);
    uint8_t out[16];
    std::memset(out, 0xEE, sizeof out);
    EXPECT_EQ(mac(key.data(), data.get(), length, out), out);
    for (int i = 8; i < 16; ++i) EXPECT_EQ(out[i], 0xEE) << "wrote out[" << i << "]";
    if (n > 0) {
        EXPECT_EQ(std::memcmp(data.get(), source, n), 0) << "data changed";
    }
    Block result;
    std::memcpy(result.data(), out, 8);
    return result;
}

// Every length from 0 to 300 under two keys, so the wrap at 256 and every
// padding remainder are covered. ASan reports any read past the N bytes.
TEST(Mac, EveryLengthMatchesReference) {
    uint8_t source[300];
    for (int i = 0; i < 300; ++i) source[i] = static_cast<uint8_t>(i * 151 + 7);
    for (uint64_t k : {uint64_t{0x0123456789ABCDEF}, uint64_t{0x7CA110454A1A6E57}}) {
        const Block key = bytesOf(k);
        for (int32_t length = 0; length <= 300; ++length) {
            ASSERT_EQ(runMac(kvx_MulDesMac, key, source, length), refChained(key, source, length))
                << "chained MAC, length " << length;
            ASSERT_EQ(runMac(kvx_GenMac, key, source, length), refXor(key, source, length))
                << "XOR MAC, length " << length;
        }
    }
}

// The cases where the 8-bit length shows, spelled out.
TEST(Mac, LengthTakenModulo256) {
    uint8_t data[300];
    for (int i = 0; i < 300; ++i) data[i] = static_cast<uint8_t>(i ^ 0x5A);
    const Block key = bytesOf(0x0123456789ABCDEF);
    Block a, b;
    for (MacExport mac : {kvx_MulDesMac, kvx_GenMac}) {
        mac(key.data(), data, 264, a.data());
        mac(key.data(), data, 8, b.data());
        EXPECT_EQ(a, b) << "264 covers the first 8 bytes";
        mac(key.data(), data, 300, a.data());
        mac(key.data(), data, 44, b.data());
        EXPECT_EQ(a, b) << "300 covers the first 44 bytes";
        mac(key.data(), data, -256, a.data());
        mac(key.data(), nullptr, 0, b.data());
        EXPECT_EQ(a, b) << "-256 is 0 mod 256";
    }
    // Length 0 (or 256, 512): the zero block encrypted 32 times in
    // succession for the chained MAC, once for the XOR MAC.
    Block chained{};
    for (int i = 0; i < 32; ++i) chained = kvxtest::refDes(key, chained, true);
    for (int32_t length : {0, 256, 512}) {
        kvx_MulDesMac(key.data(), data, length, a.data());
        EXPECT_EQ(a, chained) << length;
        kvx_GenMac(key.data(), data, length, a.data());
        EXPECT_EQ(a, kvxtest::refDes(key, Block{}, true)) << length;
    }
}

// Up to one block, both MACs are the DES encryption of the zero-padded data.
TEST(Mac, ShortDataIsOnePaddedBlock) {
    const uint8_t data[8] = {0x4E, 0x6F, 0x77, 0x20, 0x69, 0x73, 0x20, 0x74};
    const Block key = bytesOf(0x0123456789ABCDEF);
    for (int n = 1; n <= 8; ++n) {
        Block block{};
        std::memcpy(block.data(), data, n);
        const Block expected = kvxtest::refDes(key, block, true);
        EXPECT_EQ(runMac(kvx_MulDesMac, key, data, n), expected) << n;
        EXPECT_EQ(runMac(kvx_GenMac, key, data, n), expected) << n;
    }
}

// The published MACs through the export, and through the OpenSSL reference
// so that a mistyped vector is told apart from a fault of the export.
TEST(Mac, PublishedChainedMacs) {
    for (const kvxtest::MacVector &v : kvxtest::kChainedMacVectors) {
        const auto *data = reinterpret_cast<const uint8_t *>(v.data);
        const auto length = static_cast<int32_t>(std::strlen(v.data));
        const Block mac = runMac(kvx_MulDesMac, bytesOf(v.key), data, length);
        EXPECT_EQ(std::memcmp(mac.data(), v.mac, v.macLength), 0) << v.source;
        const Block reference = refChained(bytesOf(v.key), data, length);
        EXPECT_EQ(std::memcmp(reference.data(), v.mac, v.macLength), 0) << v.source << " (OpenSSL)";
    }
}

}  // namespace
