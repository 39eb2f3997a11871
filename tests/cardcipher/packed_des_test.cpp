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

#if defined(__x86_64__)
// The wide lanes hold round keys and blocks in all 32 vector registers: none
// of it may stay there once packedCryptWide returns (registers 16 to 31 and
// the upper bits of 0 to 15 are beyond what the exports' SSE clearing
// reaches). The registers are read straight after the call, before this
// function's own code can reuse them.
TEST(PackedDesLanes, WideLanesLeaveNoStateInTheVectorRegisters) {
    if (!kvx::cardcipher::wideLanesAvailable()) GTEST_SKIP() << "no AVX-512";
    const PackedKeySchedule enc = schedule(0x0123456789ABCDEFull, false);
    uint64_t blocks[kWideLanes];
    for (int k = 0; k < kWideLanes; ++k) blocks[k] = 0x1111111111111111ull * static_cast<uint64_t>(k + 1);
    alignas(64) static uint8_t registers[32][64];
    kvx::cardcipher::packedCryptWide(blocks, enc);
    __asm__ __volatile__(
        "vmovdqu64 %%zmm0, 0(%0)\n\tvmovdqu64 %%zmm1, 64(%0)\n\tvmovdqu64 %%zmm2, 128(%0)\n\t"
        "vmovdqu64 %%zmm3, 192(%0)\n\tvmovdqu64 %%zmm4, 256(%0)\n\tvmovdqu64 %%zmm5, 320(%0)\n\t"
        "vmovdqu64 %%zmm6, 384(%0)\n\tvmovdqu64 %%zmm7, 448(%0)\n\tvmovdqu64 %%zmm8, 512(%0)\n\t"
        "vmovdqu64 %%zmm9, 576(%0)\n\tvmovdqu64 %%zmm10, 640(%0)\n\tvmovdqu64 %%zmm11, 704(%0)\n\t"
        "vmovdqu64 %%zmm12, 768(%0)\n\tvmovdqu64 %%zmm13, 832(%0)\n\tvmovdqu64 %%zmm14, 896(%0)\n\t"
        "vmovdqu64 %%zmm15, 960(%0)\n\tvmovdqu64 %%zmm16, 1024(%0)\n\tvmovdqu64 %%zmm17, 1088(%0)\n\t"
        "vmovdqu64 %%zmm18, 1152(%0)\n\tvmovdqu64 %%zmm19, 1216(%0)\n\tvmovdqu64 %%zmm20, 1280(%0)\n\t"
        "vmovdqu64 %%zmm21, 1344(%0)\n\tvmovdqu64 %%zmm22, 1408(%0)\n\tvmovdqu64 %%zmm23, 1472(%0)\n\t"
        "vmovdqu64 %%zmm24, 1536(%0)\n\tvmovdqu64 %%zmm25, 1600(%0)\n\tvmovdqu64 %%zmm26, 1664(%0)\n\t"
        "vmovdqu64 %%zmm27, 1728(%0)\n\tvmovdqu64 %%zmm28, 1792(%0)\n\tvmovdqu64 %%zmm29, 1856(%0)\n\t"
        "vmovdqu64 %%zmm30, 1920(%0)\n\tvmovdqu64 %%zmm31, 1984(%0)"
        :
        : "r"(registers)
        : "memory");
    for (int n = 0; n < 32; ++n)
        for (int i = n < 16 ? 16 : 0; i < 64; ++i) ASSERT_EQ(registers[n][i], 0) << "zmm" << n << " byte " << i;
}
#endif

}  // namespace
