#include "cardcipher/packed_des.h"

#include "cardcipher/des_tables.h"

#if defined(__x86_64__)
#include <cpuid.h>
#include <immintrin.h>
#define KVX_WIDE_TARGET __attribute__((target("avx512f")))
#endif

namespace kvx {
namespace cardcipher {

namespace {

using namespace destables;

// A bit permutation of a 64-bit word, one lookup per input half-byte:
// entry [q][v] is the output contribution of value v in input half-byte q
// (q = 0 is the top half-byte).
struct NibblePermutation {
    uint64_t part[16][16];
};

// Builds the permutation whose output has `count` bits, output bit n (from
// the top, n = 0 to count - 1) taken from input bit table[n] (1-based, from
// the top of a 64-bit word).
constexpr NibblePermutation makeNibblePermutation(const uint8_t *table, int count) {
    uint64_t single[64] = {};  // output contribution of each set input bit
    for (int n = 0; n < count; ++n) single[table[n] - 1] |= uint64_t{1} << (count - 1 - n);
    NibblePermutation p{};
    for (int q = 0; q < 16; ++q)
        for (int v = 0; v < 16; ++v)
            for (int k = 0; k < 4; ++k)
                if (v & (8 >> k)) p.part[q][v] |= single[4 * q + k];
    return p;
}

constexpr uint64_t applyNibblePermutation(const NibblePermutation &p, uint64_t x) {
    uint64_t out = 0;
    for (int q = 0; q < 16; ++q) out |= p.part[q][(x >> (60 - 4 * q)) & 15];
    return out;
}

// PC-1 into 56 bits, as half-byte lookups.
static constexpr NibblePermutation kPc1 = makeNibblePermutation(kPermutedChoice1, 56);

// Exchanges the bits of a under mask << n with the bits of b under mask.
constexpr void swapBits(uint32_t &a, uint32_t &b, int n, uint32_t mask) {
    const uint32_t t = ((a >> n) ^ b) & mask;
    b ^= t;
    a ^= t << n;
}

// IP as five exchanges of bit groups between the two halves; each exchange
// undoes itself, so the same five in reverse order give IP's inverse.
constexpr uint64_t initialPermutation(uint64_t x) {
    uint32_t l = static_cast<uint32_t>(x >> 32), r = static_cast<uint32_t>(x);
    swapBits(l, r, 4, 0x0F0F0F0Fu);
    swapBits(l, r, 16, 0x0000FFFFu);
    swapBits(r, l, 2, 0x33333333u);
    swapBits(r, l, 8, 0x00FF00FFu);
    swapBits(l, r, 1, 0x55555555u);
    return uint64_t{l} << 32 | r;
}

constexpr uint64_t finalPermutation(uint64_t x) {
    uint32_t l = static_cast<uint32_t>(x >> 32), r = static_cast<uint32_t>(x);
    swapBits(l, r, 1, 0x55555555u);
    swapBits(r, l, 8, 0x00FF00FFu);
    swapBits(r, l, 2, 0x33333333u);
    swapBits(l, r, 16, 0x0000FFFFu);
    swapBits(l, r, 4, 0x0F0F0F0Fu);
    return uint64_t{l} << 32 | r;
}

// The exchanges move every single bit where the standard's tables say; being
// bit permutations, they then agree on every word.
constexpr bool exchangesMatchTables() {
    const NibblePermutation ip = makeNibblePermutation(kInitialPermutation, 64);
    const NibblePermutation fp = makeNibblePermutation(kFinalPermutation, 64);
    for (int i = 0; i < 64; ++i) {
        const uint64_t bit = uint64_t{1} << i;
        if (initialPermutation(bit) != applyNibblePermutation(ip, bit)) return false;
        if (finalPermutation(bit) != applyNibblePermutation(fp, bit)) return false;
    }
    return true;
}
static_assert(exchangesMatchTables(), "IP and its inverse as bit exchanges");

struct SpBoxes {
    uint32_t box[8][256];
};

// S-box s followed by P: entry [s][v] is f's output for the 6-bit group in
// the low bits of v (its first bit on top) entering S-box s, all other boxes
// giving 0. The top two bits of v are not read: the round function looks a
// group up by the whole byte it sits in, which spares masking it.
constexpr SpBoxes makeSpBoxes() {
    SpBoxes sp{};
    for (int s = 0; s < 8; ++s)
        for (int g = 0; g < 64; ++g) {
            const int row = (g >> 4 & 2) | (g & 1), column = g >> 1 & 15;
            const uint32_t value = uint32_t{kSBoxes[64 * s + 16 * row + column]} << (28 - 4 * s);
            uint32_t permuted = 0;
            for (int n = 0; n < 32; ++n)
                if (value >> (32 - kPermutation[n]) & 1) permuted |= uint32_t{1} << (31 - n);
            for (int top = 0; top < 4; ++top) sp.box[s][top << 6 | g] = permuted;
        }
    return sp;
}

static constexpr SpBoxes kSp = makeSpBoxes();

// Offset, in its word of PackedKeySchedule, of the group of S-box s (0-based).
constexpr int groupOffset(int s) { return ((4 - s / 2) & 3) * 8; }

struct SubkeyChoice {
    uint64_t part[8][128];
};

// PC-2 into the schedule's form, one lookup per 7 bits of Cn Dn: entry [q][v]
// is the contribution of value v in bits 7q to 7q + 6 (from the top of the
// 56), word a in the low 32 bits and word b in the high 32 bits.
constexpr SubkeyChoice makeSubkeyChoice() {
    uint64_t single[56] = {};  // contribution of each set bit of Cn Dn
    for (int m = 0; m < 48; ++m) {
        const int s = m / 6, bit = groupOffset(s) + 5 - m % 6;
        single[kPermutedChoice2[m] - 1] |= uint64_t{1} << (bit + (s & 1 ? 32 : 0));
    }
    SubkeyChoice c{};
    for (int q = 0; q < 8; ++q)
        for (int v = 0; v < 128; ++v)
            for (int k = 0; k < 7; ++k)
                if (v & (64 >> k)) c.part[q][v] |= single[7 * q + k];
    return c;
}

static constexpr SubkeyChoice kPc2 = makeSubkeyChoice();

static_assert(groupOffset(0) == 0 && groupOffset(2) == 24 && groupOffset(4) == 16 &&
                  groupOffset(6) == 8,
              "group offsets match the round function's reads");

constexpr uint32_t rotl32(uint32_t x, int n) { return x << n | x >> (32 - n); }

// f(R, K): group g of E(R) sits at bits 0 to 5 of R rotated left by 4g + 5,
// so two rotations bring all eight groups to the offsets of the schedule.
inline uint32_t roundFunction(uint32_t r, uint32_t ka, uint32_t kb) {
    const uint32_t x = rotl32(r, 5) ^ ka, y = rotl32(r, 9) ^ kb;
    // Combined as a tree, so the eight lookups do not wait on each other.
    // The empty asm statements keep the four pairs apart: left to itself the
    // compiler reassociates the ORs into one chain of eight, each waiting on
    // the one before, which makes the round about a third slower.
    uint32_t f0 = kSp.box[0][x & 255] | kSp.box[6][x >> 8 & 255];
    uint32_t f1 = kSp.box[4][x >> 16 & 255] | kSp.box[2][x >> 24];
    uint32_t f2 = kSp.box[1][y & 255] | kSp.box[7][y >> 8 & 255];
    uint32_t f3 = kSp.box[5][y >> 16 & 255] | kSp.box[3][y >> 24];
    __asm__("" : "+r"(f0), "+r"(f1), "+r"(f2), "+r"(f3));
    return (f0 | f1) | (f2 | f3);
}

// The round function for packedCryptLanes: the same lookups, combined as the
// compiler likes. Here the other lanes' lookups fill the time one lane's
// chain of ORs would leave empty, and keeping each lane's four pairs apart
// would take more registers than there are.
inline uint32_t laneRoundFunction(uint32_t r, uint32_t ka, uint32_t kb) {
    const uint32_t x = rotl32(r, 5) ^ ka, y = rotl32(r, 9) ^ kb;
    return kSp.box[0][x & 255] | kSp.box[6][x >> 8 & 255] | kSp.box[4][x >> 16 & 255] | kSp.box[2][x >> 24] |
           kSp.box[1][y & 255] | kSp.box[7][y >> 8 & 255] | kSp.box[5][y >> 16 & 255] | kSp.box[3][y >> 24];
}

}  // namespace

uint64_t packedPermutedChoice1(uint64_t key) { return applyNibblePermutation(kPc1, key); }

void packedKeySchedule(uint64_t pc1Image, PackedKeySchedule &schedule, bool reversed) {
    uint64_t c = pc1Image >> 28, d = pc1Image & 0x0FFFFFFFu;
    for (int n = 0; n < 16; ++n) {
        // One or two places; constant shifts are cheaper than a variable one.
        if (kShifts[n] == 1) {
            c = (c << 1 | c >> 27) & 0x0FFFFFFFu;
            d = (d << 1 | d >> 27) & 0x0FFFFFFFu;
        } else {
            c = (c << 2 | c >> 26) & 0x0FFFFFFFu;
            d = (d << 2 | d >> 26) & 0x0FFFFFFFu;
        }
        const uint64_t fromC = (kPc2.part[0][c >> 21] | kPc2.part[1][c >> 14 & 127]) |
                               (kPc2.part[2][c >> 7 & 127] | kPc2.part[3][c & 127]);
        const uint64_t fromD = (kPc2.part[4][d >> 21] | kPc2.part[5][d >> 14 & 127]) |
                               (kPc2.part[6][d >> 7 & 127] | kPc2.part[7][d & 127]);
        const uint64_t k = fromC | fromD;
        const int at = reversed ? 15 - n : n;
        schedule.a[at] = static_cast<uint32_t>(k);
        schedule.b[at] = static_cast<uint32_t>(k >> 32);
    }
}

uint64_t packedCrypt(uint64_t block, const PackedKeySchedule &schedule) {
    const uint64_t permuted = initialPermutation(block);
    uint32_t l = static_cast<uint32_t>(permuted >> 32), r = static_cast<uint32_t>(permuted);
    // Unrolled: the halves trade places by renaming instead of moves.
#pragma GCC unroll 16
    for (int n = 0; n < 16; ++n) {
        const uint32_t t = l ^ roundFunction(r, schedule.a[n], schedule.b[n]);
        l = r;
        r = t;
    }
    return finalPermutation(uint64_t{r} << 32 | l);
}

void packedCryptLanes(uint64_t blocks[kPackedLanes], const PackedKeySchedule &schedule) {
    uint32_t l[kPackedLanes], r[kPackedLanes];
    for (int k = 0; k < kPackedLanes; ++k) {
        const uint64_t permuted = initialPermutation(blocks[k]);
        l[k] = static_cast<uint32_t>(permuted >> 32);
        r[k] = static_cast<uint32_t>(permuted);
    }
    // Each round of every lane before the next round of any: the lanes do
    // not depend on each other, so their lookups are in flight together.
#pragma GCC unroll 16
    for (int n = 0; n < 16; ++n) {
        const uint32_t ka = schedule.a[n], kb = schedule.b[n];
#pragma GCC unroll 4
        for (int k = 0; k < kPackedLanes; ++k) {
            const uint32_t t = l[k] ^ laneRoundFunction(r[k], ka, kb);
            l[k] = r[k];
            r[k] = t;
        }
    }
    for (int k = 0; k < kPackedLanes; ++k) blocks[k] = finalPermutation(uint64_t{r[k]} << 32 | l[k]);
}

#if defined(__x86_64__)

// GCC 12's AVX-512 shift and rotate intrinsics start from an "undefined"
// register it then reports as read uninitialised; every lane is written.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

namespace {

// CPUID leaf 7, EBX bit 16: AVX-512 Foundation; and the operating system
// saving the vector and mask registers (XCR0 bits 1, 2 and 5 to 7, with
// leaf 1's OSXSAVE).
bool processorHasAvx512() {
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) == 0 || (ecx & bit_OSXSAVE) == 0) return false;
    unsigned xcr0 = 0, high = 0;
    __asm__("xgetbv" : "=a"(xcr0), "=d"(high) : "c"(0));
    if ((xcr0 & 0xE6) != 0xE6) return false;
    if (__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx) == 0) return false;
    return (ebx & bit_AVX512F) != 0;
}

const bool kHasAvx512 = processorHasAvx512();

// The 64 entries of each S-box-with-P that matter (kSp.box[s][g] for the
// 6-bit group g), on the vector registers' alignment.
struct WideSpBoxes {
    alignas(64) uint32_t box[8][64];
};

constexpr WideSpBoxes makeWideSpBoxes() {
    WideSpBoxes w{};
    for (int s = 0; s < 8; ++s)
        for (int g = 0; g < 64; ++g) w.box[s][g] = kSp.box[s][g];
    return w;
}

static constexpr WideSpBoxes kWideSp = makeWideSpBoxes();

// S-box s with P for the group at bits `shift` to shift + 5 of each lane of
// x: two permutes pick entry g & 31 of the box's low and high halves, and
// bit 5 of g chooses between them. Every entry of the box is read for every
// lane, so what is read does not depend on the data.
template <int s, int shift>
KVX_WIDE_TARGET inline __m512i wideBox(__m512i x) {
    const __m512i *t = reinterpret_cast<const __m512i *>(kWideSp.box[s]);
    const __m512i g = shift == 0 ? x : _mm512_srli_epi32(x, shift);
    const __m512i low = _mm512_permutex2var_epi32(_mm512_load_si512(t), g, _mm512_load_si512(t + 1));
    const __m512i high = _mm512_permutex2var_epi32(_mm512_load_si512(t + 2), g, _mm512_load_si512(t + 3));
    return _mm512_mask_blend_epi32(_mm512_test_epi32_mask(x, _mm512_set1_epi32(0x20 << shift)), low, high);
}

// laneRoundFunction on sixteen halves at once.
KVX_WIDE_TARGET inline __m512i wideRoundFunction(__m512i r, __m512i ka, __m512i kb) {
    const __m512i x = _mm512_xor_si512(_mm512_rol_epi32(r, 5), ka), y = _mm512_xor_si512(_mm512_rol_epi32(r, 9), kb);
    const __m512i f0 = _mm512_or_si512(wideBox<0, 0>(x), wideBox<6, 8>(x));
    const __m512i f1 = _mm512_or_si512(wideBox<4, 16>(x), wideBox<2, 24>(x));
    const __m512i f2 = _mm512_or_si512(wideBox<1, 0>(y), wideBox<7, 8>(y));
    const __m512i f3 = _mm512_or_si512(wideBox<5, 16>(y), wideBox<3, 24>(y));
    return _mm512_or_si512(_mm512_or_si512(f0, f1), _mm512_or_si512(f2, f3));
}

}  // namespace

bool wideLanesAvailable() { return kHasAvx512; }

KVX_WIDE_TARGET void packedCryptWide(uint64_t blocks[kWideLanes], const PackedKeySchedule &schedule) {
    alignas(64) uint32_t l[kWideLanes], r[kWideLanes];
    for (int k = 0; k < kWideLanes; ++k) {
        const uint64_t permuted = initialPermutation(blocks[k]);
        l[k] = static_cast<uint32_t>(permuted >> 32);
        r[k] = static_cast<uint32_t>(permuted);
    }
    __m512i vl = _mm512_load_si512(l);
    __m512i vr = _mm512_load_si512(r);
#pragma GCC unroll 16
    for (int n = 0; n < 16; ++n) {
        const __m512i t = _mm512_xor_si512(
            vl, wideRoundFunction(vr, _mm512_set1_epi32(static_cast<int>(schedule.a[n])),
                                  _mm512_set1_epi32(static_cast<int>(schedule.b[n]))));
        vl = vr;
        vr = t;
    }
    _mm512_store_si512(l, vl);
    _mm512_store_si512(r, vr);
    for (int k = 0; k < kWideLanes; ++k) blocks[k] = finalPermutation(uint64_t{r[k]} << 32 | l[k]);
    // The halves held the blocks' state: not left on the stack.
    _mm512_store_si512(l, _mm512_setzero_si512());
    _mm512_store_si512(r, _mm512_setzero_si512());
    // Nor in the registers: the round keys and the blocks sat in all 32 of
    // them, whose upper bits (and registers 16 to 31 whole) the callers'
    // clearing of the SSE registers does not reach.
    __asm__ __volatile__(
        "vzeroall\n\t"
        "vpxord %%zmm16, %%zmm16, %%zmm16\n\t" "vpxord %%zmm17, %%zmm17, %%zmm17\n\t"
        "vpxord %%zmm18, %%zmm18, %%zmm18\n\t" "vpxord %%zmm19, %%zmm19, %%zmm19\n\t"
        "vpxord %%zmm20, %%zmm20, %%zmm20\n\t" "vpxord %%zmm21, %%zmm21, %%zmm21\n\t"
        "vpxord %%zmm22, %%zmm22, %%zmm22\n\t" "vpxord %%zmm23, %%zmm23, %%zmm23\n\t"
        "vpxord %%zmm24, %%zmm24, %%zmm24\n\t" "vpxord %%zmm25, %%zmm25, %%zmm25\n\t"
        "vpxord %%zmm26, %%zmm26, %%zmm26\n\t" "vpxord %%zmm27, %%zmm27, %%zmm27\n\t"
        "vpxord %%zmm28, %%zmm28, %%zmm28\n\t" "vpxord %%zmm29, %%zmm29, %%zmm29\n\t"
        "vpxord %%zmm30, %%zmm30, %%zmm30\n\t" "vpxord %%zmm31, %%zmm31, %%zmm31\n\t"
        :
        :
        : "xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5", "xmm6", "xmm7", "xmm8", "xmm9",
          "xmm10", "xmm11", "xmm12", "xmm13", "xmm14", "xmm15", "xmm16", "xmm17", "xmm18", "xmm19",
          "xmm20", "xmm21", "xmm22", "xmm23", "xmm24", "xmm25", "xmm26", "xmm27", "xmm28", "xmm29",
          "xmm30", "xmm31");
}

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

#else

bool wideLanesAvailable() { return false; }

void packedCryptWide(uint64_t blocks[kWideLanes], const PackedKeySchedule &schedule) {
    for (int k = 0; k < kWideLanes; ++k) blocks[k] = packedCrypt(blocks[k], schedule);
}

#endif

}  // namespace cardcipher
}  // namespace kvx
