// The character tests of the field classes, all in one place: whether every
// character of a value is one its class takes. Each class is one expression
// of byte-range tests (ClassRule), run in a vector register with SSE2
// (sixteen bytes at a time, a value under eight as one word of eight) or
// eight at a time in a general register elsewhere; inClassPlain is the plain
// per-character reference (the kinds table of charsets.h) that the tests hold
// them against.
#ifndef KVX_DIALECT_CLASSES_H
#define KVX_DIALECT_CLASSES_H

#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "dialect/charsets.h"
#include "kvx/kvx.h"

namespace kvx {
namespace dialect {

// Whether class `cls` takes the `n` characters at `value`, one at a time
// through the kinds table. x+n is a sign ("C" or "D"), then digits.
inline bool inClassPlain(uint8_t cls, const uint8_t *value, int32_t n) {
    if (cls == KVX_CLASS_B) return true;
    if (cls > KVX_CLASS_ZD || cls == KVX_CLASS_NONE) return false;
    int32_t i = 0;
    if (cls == KVX_CLASS_XN) {
        if (n == 0 || (value[0] != 'C' && value[0] != 'D')) return false;
        i = 1;
    }
    for (; i < n; ++i)
        if ((kKinds.at[value[i]] & kClassKinds[cls]) == 0) return false;
    return true;
}

// Loads of 4 and 8 bytes at any alignment, the first byte lowest.
inline uint64_t loadWord(const uint8_t *p) {
    uint64_t v;
    std::memcpy(&v, p, sizeof v);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    v = __builtin_bswap64(v);
#endif
    return v;
}
inline uint64_t loadHalf(const uint8_t *p) {
    uint32_t v;
    std::memcpy(&v, p, sizeof v);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    v = __builtin_bswap32(v);
#endif
    return v;
}

// Byte-range tests on eight bytes in a general register: a result has bit 7
// of each byte set where the byte passes. Exact for bytes below 0x80 (none
// carries into the next); a byte from 0x80 up fails every class whatever
// these say of its neighbours, which is all the callers need.
struct WordOps {
    using Bytes = uint64_t;
    static constexpr uint64_t kOnes = 0x0101010101010101ULL, kTops = 0x8080808080808080ULL;
    // Bytes from Low to High: with bit 7 set, subtracting Low leaves it set
    // from Low up; adding 0x7F - High sets it above High.
    template <uint8_t Low, uint8_t High>
    static uint64_t in(uint64_t w) {
        return ((w | kTops) - kOnes * Low) & ~(w + kOnes * (0x7F - High)) & kTops;
    }
    static uint64_t fold(uint64_t w) { return w | 0x2020202020202020ULL; }
    static uint64_t either(uint64_t a, uint64_t b) { return a | b; }
    static uint64_t butNot(uint64_t a, uint64_t b) { return a & ~b; }
};

#if defined(__SSE2__)
// The same on sixteen bytes: 0xFF where a byte passes, 0 elsewhere.
struct VectorOps {
    using Bytes = __m128i;
    template <uint8_t Low, uint8_t High>
    static __m128i in(__m128i x) {
        using U8 = unsigned char __attribute__((vector_size(16)));
        const U8 above = __builtin_bit_cast(U8, x) - static_cast<unsigned char>(Low);
        return __builtin_bit_cast(__m128i, above <= static_cast<unsigned char>(High - Low));
    }
    static __m128i fold(__m128i x) { return _mm_or_si128(x, _mm_set1_epi8(0x20)); }
    static __m128i either(__m128i a, __m128i b) { return _mm_or_si128(a, b); }
    static __m128i butNot(__m128i a, __m128i b) { return _mm_andnot_si128(b, a); }
};
#endif

// Each class as byte-range tests, written once for both kinds of register.
// Letters are "a"-"z" after bit 5 is set (which folds "A"-"Z" onto them and
// moves nothing else there).
template <uint8_t Cls>
struct ClassRule {
    template <typename Ops>
    static typename Ops::Bytes passes(typename Ops::Bytes x) {
        const auto digit = Ops::template in<'0', '9'>(x);
        const auto letter = Ops::template in<'a', 'z'>(Ops::fold(x));
        const auto blank = Ops::template in<' ', ' '>(x);
        const auto printable = Ops::template in<0x20, 0x7E>(x);
        switch (Cls) {
        case KVX_CLASS_N:
        case KVX_CLASS_XN: return digit;
        case KVX_CLASS_A: return Ops::either(letter, blank);
        case KVX_CLASS_S: return Ops::butNot(Ops::butNot(printable, letter), digit);
        case KVX_CLASS_AN: return Ops::either(Ops::either(letter, blank), digit);
        case KVX_CLASS_AS: return Ops::butNot(printable, digit);
        case KVX_CLASS_NS: return Ops::butNot(printable, letter);
        case KVX_CLASS_Z: return Ops::template in<0x30, 0x3F>(x);
        case KVX_CLASS_ZD: return Ops::either(Ops::template in<0x30, 0x3F>(x), Ops::template in<'D', 'D'>(x));
        case KVX_CLASS_HEX: return Ops::either(digit, Ops::template in<'a', 'f'>(Ops::fold(x)));
        default: return printable;  // ans
        }
    }
    // Bit 7 of each byte of `w` that the class refuses.
    static uint64_t refused(uint64_t w) {
        return (w & WordOps::kTops) | (~passes<WordOps>(w) & WordOps::kTops);
    }
};

// Whether class `Cls` takes each of the `n` characters, eight or sixteen at
// a time, the loads overlapping as needed (never reading past the value).
// Up to 32 characters take a fixed number of loads, without a loop whose
// count changes from one value to the next.
template <uint8_t Cls>
inline bool allPass(const uint8_t *value, int32_t n) {
    using Rule = ClassRule<Cls>;
    if (n < 8) {
        uint64_t w;
        if (n < 4) {
            w = 0x3030303030303030ULL;  // '0', which every class but a, s and as takes
            if (Cls == KVX_CLASS_A || Cls == KVX_CLASS_S || Cls == KVX_CLASS_AS) w = 0x2020202020202020ULL;  // the blank
            for (int32_t i = 0; i < n; ++i) w = w << 8 | value[i];
        } else {
            w = loadHalf(value) | loadHalf(value + n - 4) << 32;
        }
#if defined(__SSE2__)
        // The word's eight bytes in a vector register, where the tests take
        // fewer steps than in a general one.
        const __m128i x = _mm_set_epi64x(0, static_cast<long long>(w));
        return (_mm_movemask_epi8(Rule::template passes<VectorOps>(x)) & 0xFF) == 0xFF;
#else
        return Rule::refused(w) == 0;
#endif
    }
#if defined(__SSE2__)
    if (n < 16) {
        const __m128i x = _mm_set_epi64x(static_cast<long long>(loadWord(value + n - 8)),
                                         static_cast<long long>(loadWord(value)));
        return _mm_movemask_epi8(Rule::template passes<VectorOps>(x)) == 0xFFFF;
    }
    const auto *at = reinterpret_cast<const __m128i *>(value);
    __m128i all = Rule::template passes<VectorOps>(_mm_loadu_si128(reinterpret_cast<const __m128i *>(value + n - 16)));
    for (int32_t i = 0; i + 16 < n; i += 16)
        all = _mm_and_si128(all, Rule::template passes<VectorOps>(_mm_loadu_si128(at + i / 16)));
    return _mm_movemask_epi8(all) == 0xFFFF;
#else
    uint64_t bad = 0;
    int32_t i = 0;
    for (; i + 8 <= n; i += 8) bad |= Rule::refused(loadWord(value + i));
    if (i < n) bad |= Rule::refused(loadWord(value + n - 8));
    return bad == 0;
#endif
}

// Whether class `cls` takes the `n` characters at `value`: the one test of
// a value's characters, inClassPlain's answer at the speed of allPass.
__attribute__((always_inline)) inline bool classTakes(uint8_t cls, const uint8_t *value, int32_t n) {
    switch (cls) {
    case KVX_CLASS_B: return true;
    case KVX_CLASS_N: return allPass<KVX_CLASS_N>(value, n);
    case KVX_CLASS_A: return allPass<KVX_CLASS_A>(value, n);
    case KVX_CLASS_S: return allPass<KVX_CLASS_S>(value, n);
    case KVX_CLASS_AN: return allPass<KVX_CLASS_AN>(value, n);
    case KVX_CLASS_AS: return allPass<KVX_CLASS_AS>(value, n);
    case KVX_CLASS_NS: return allPass<KVX_CLASS_NS>(value, n);
    case KVX_CLASS_ANS: return allPass<KVX_CLASS_ANS>(value, n);
    case KVX_CLASS_Z: return allPass<KVX_CLASS_Z>(value, n);
    case KVX_CLASS_ZD: return allPass<KVX_CLASS_ZD>(value, n);
    case KVX_CLASS_HEX: return allPass<KVX_CLASS_HEX>(value, n);
    case KVX_CLASS_XN: return n > 0 && (value[0] == 'C' || value[0] == 'D') && allPass<KVX_CLASS_N>(value + 1, n - 1);
    default: return false;
    }
}

}  // namespace dialect
}  // namespace kvx

#endif
