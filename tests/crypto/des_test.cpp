// Single DES through kvx_EDES and kvx_UDES.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "crypto/openssl_reference.h"
#include "kvx/kvx.h"
#include "vectors/des_vectors.h"

namespace {

using kvxtest::Block;
using kvxtest::bytesOf;

Block edes(const Block &key, const Block &in) {
    Block out;
    kvx_EDES(key.data(), in.data(), out.data());
    return out;
}

Block udes(const Block &key, const Block &in) {
    Block out;
    kvx_UDES(key.data(), in.data(), out.data());
    return out;
}

TEST(Des, KnownAnswersBothDirections) {
    for (const kvxtest::DesVector &v : kvxtest::kDesVectors) {
        EXPECT_EQ(edes(bytesOf(v.key), bytesOf(v.plain)), bytesOf(v.cipher)) << v.source;
        EXPECT_EQ(udes(bytesOf(v.key), bytesOf(v.cipher)), bytesOf(v.plain)) << v.source;
    }
}

// The shared table itself, against OpenSSL: a mistyped vector shows here
// rather than as a fault of one engine.
TEST(Des, KnownAnswersAgreeWithReference) {
    for (const kvxtest::DesVector &v : kvxtest::kDesVectors) {
        const Block key = bytesOf(v.key);
        EXPECT_EQ(kvxtest::refDes(key, bytesOf(v.plain), true), bytesOf(v.cipher)) << v.source;
        EXPECT_EQ(kvxtest::refDes(key, bytesOf(v.cipher), false), bytesOf(v.plain)) << v.source;
    }
}

// Every combination of flipped parity bits, on every known answer.
TEST(Des, ParityBitsAreIgnored) {
    for (const kvxtest::DesVector &v : kvxtest::kDesVectors) {
        for (unsigned mask = 1; mask < 256; ++mask) {
            Block key = bytesOf(v.key);
            for (int i = 0; i < 8; ++i)
                if (mask >> i & 1) key[i] ^= 1;
            ASSERT_EQ(edes(key, bytesOf(v.plain)), bytesOf(v.cipher)) << v.source << " mask " << mask;
            ASSERT_EQ(udes(key, bytesOf(v.cipher)), bytesOf(v.plain)) << v.source << " mask " << mask;
        }
    }
}

TEST(Des, RandomBlocksMatchReferenceAndRoundTrip) {
    std::mt19937_64 rng(20261220);
    for (int n = 0; n < 500; ++n) {
        const Block key = bytesOf(rng()), plain = bytesOf(rng());
        const Block cipher = edes(key, plain);
        ASSERT_EQ(cipher, kvxtest::refDes(key, plain, true));
        ASSERT_EQ(udes(key, cipher), plain);
        ASSERT_EQ(udes(key, plain), kvxtest::refDes(key, plain, false));
    }
}

// The four weak keys of the standard are their own inverses.
TEST(Des, WeakKeysAreAccepted) {
    const uint64_t weak[] = {0x0101010101010101, 0xFEFEFEFEFEFEFEFE, 0xE0E0E0E0F1F1F1F1,
                             0x1F1F1F1F0E0E0E0E};
    for (uint64_t k : weak) {
        const Block key = bytesOf(k);
        for (uint64_t p : {uint64_t{0}, uint64_t{0x0123456789ABCDEF}, ~uint64_t{0}}) {
            EXPECT_EQ(edes(key, edes(key, bytesOf(p))), bytesOf(p)) << std::hex << k;
            EXPECT_EQ(edes(key, bytesOf(p)), udes(key, bytesOf(p))) << std::hex << k;
        }
    }
}

// In place and overlapping by part of a block: the input is read whole before
// any output byte is written, and nothing outside out[0..7] changes.
TEST(Des, OverlappingBuffersAndExactOutput) {
    const kvxtest::DesVector &v = kvxtest::kDesVectors[8];
    const Block key = bytesOf(v.key);
    for (int shift = 0; shift < 8; ++shift) {
        for (bool encrypt : {true, false}) {
            const Block in = bytesOf(encrypt ? v.plain : v.cipher);
            const Block expected = bytesOf(encrypt ? v.cipher : v.plain);
            uint8_t buf[24];
            std::memset(buf, 0xEE, sizeof buf);
            std::memcpy(buf + 8, in.data(), 8);
            const int at = 8 - shift;  // out covers buf[at .. at + 7]
            (encrypt ? kvx_EDES : kvx_UDES)(key.data(), buf + 8, buf + at);
            SCOPED_TRACE(testing::Message() << "shift " << shift << " encrypt " << encrypt);
            EXPECT_EQ(std::memcmp(buf + at, expected.data(), 8), 0);
            for (int i = 0; i < at; ++i) EXPECT_EQ(buf[i], 0xEE) << "byte " << i;
            for (int i = at + 8; i < 16; ++i) EXPECT_EQ(buf[i], in[i - 8]) << "byte " << i;
            for (int i = 16; i < 24; ++i) EXPECT_EQ(buf[i], 0xEE) << "byte " << i;
        }
    }
}

}  // namespace
