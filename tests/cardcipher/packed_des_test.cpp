// The table DES's lane forms against one block at a time, the published
// known answers and OpenSSL: every lane of packedCryptLanes and of
// packedCryptWide (where this processor runs it) must give exactly what
// packedCrypt gives for its own block, whatever the other lanes hold.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>

#include "cardcipher/packed_des.h"
#include "openssl_des.h"
#include "vectors/des_vectors.h"

namespace {

using kvx::cardcipher::kPackedLanes;
using kvx::cardcipher::kWideLanes;
using kvx::cardcipher::PackedKeySchedule;

PackedKeySchedule schedule(uint64_t key, bool decipher) {
    PackedKeySchedule s;
    kvx::cardcipher::packedKeySchedule(kvx::cardcipher::packedPermutedChoice1(key), s, decipher);
    return s;
}

// `lanes` blocks through `crypt` under one schedule, block `at` being `block`
// and the others random: lane `at`'s result.
template <int lanes, typename Crypt>
uint64_t inLane(Crypt crypt, const PackedKeySchedule &s, uint64_t block, int at, std::mt19937_64 &rng) {
    uint64_t blocks[lanes];
    for (uint64_t &b : blocks) b = rng();
    blocks[at] = block;
    crypt(blocks, s);
    return blocks[at];
}

TEST(PackedDesLanes, PublishedKnownAnswersInEveryLane) {
    std::mt19937_64 rng(17);
    const bool wide = kvx::cardcipher::wideLanesAvailable();
    if (!wide) std::printf("note: this processor has no AVX-512; the wide lanes are not run\n");
    for (const auto &v : kvxtest::kDesVectors) {
        SCOPED_TRACE(v.source);
        const PackedKeySchedule enc = schedule(v.key, false), dec = schedule(v.key, true);
        EXPECT_EQ(kvx::cardcipher::packedCrypt(v.plain, enc), v.cipher);
        for (int at = 0; at < kPackedLanes; ++at) {
            EXPECT_EQ(inLane<kPackedLanes>(kvx::cardcipher::packedCryptLanes, enc, v.plain, at, rng), v.cipher);
            EXPECT_EQ(inLane<kPackedLanes>(kvx::cardcipher::packedCryptLanes, dec, v.cipher, at, rng), v.plain);
        }
        for (int at = 0; wide && at < kWideLanes; ++at) {
            EXPECT_EQ(inLane<kWideLanes>(kvx::cardcipher::packedCryptWide, enc, v.plain, at, rng), v.cipher) << at;
            EXPECT_EQ(inLane<kWideLanes>(kvx::cardcipher::packedCryptWide, dec, v.cipher, at, rng), v.plain) << at;
        }
    }
}

TEST(PackedDesLanes, RandomKeysAndBlocksMatchOpenSsl) {
    std::mt19937_64 rng(4711);
    const bool wide = kvx::cardcipher::wideLanesAvailable();
    for (int i = 0; i < 200; ++i) {
        const uint64_t key = rng();
        const PackedKeySchedule enc = schedule(key, false), dec = schedule(key, true);
        uint64_t blocks[kWideLanes], expected[kWideLanes], back[kWideLanes];
        for (int k = 0; k < kWideLanes; ++k) {
            blocks[k] = rng();
            expected[k] = kvxtest::opensslDes(key, blocks[k], true);
        }
        uint64_t four[kPackedLanes];
        for (int k = 0; k < kPackedLanes; ++k) four[k] = blocks[k];
        kvx::cardcipher::packedCryptLanes(four, enc);
        for (int k = 0; k < kPackedLanes; ++k) EXPECT_EQ(four[k], expected[k]) << std::hex << key;
        if (!wide) continue;
        for (int k = 0; k < kWideLanes; ++k) back[k] = blocks[k];
        kvx::cardcipher::packedCryptWide(back, enc);
        for (int k = 0; k < kWideLanes; ++k) EXPECT_EQ(back[k], expected[k]) << std::hex << key << " lane " << k;
        kvx::cardcipher::packedCryptWide(back, dec);
        for (int k = 0; k < kWideLanes; ++k) EXPECT_EQ(back[k], blocks[k]) << std::hex << key << " lane " << k;
    }
}

}  // namespace
