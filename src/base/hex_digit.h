// The library's hexadecimal alphabet: the value of one digit, for the parts
// that refuse any other character (settings from the environment, text
// length headers), and the digit of each half-byte value.
#ifndef KVX_BASE_HEX_DIGIT_H
#define KVX_BASE_HEX_DIGIT_H

#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kvx {
namespace base {

// 0 to 15 for "0"-"9", "A"-"F" and "a"-"f"; -1 for any other byte.
constexpr int hexDigitValue(uint8_t c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// The upper-case hexadecimal digit of each half-byte value, for every part
// of the library that writes hexadecimal text.
inline constexpr char kHexUpper[17] = "0123456789ABCDEF";

// The 16 upper-case hexadecimal characters of the 8 bytes at `bytes`, high
// half first; with SSE2 the half-bytes spread to bytes side by side, "0"
// added and 7 more to those above 9 (no table, no branch on the values).
inline void hexSixteen(const uint8_t *bytes, uint8_t *out) {
#if defined(__SSE2__)
    const __m128i b = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(bytes));
    const __m128i low4 = _mm_set1_epi8(0x0F);
    const __m128i nibbles = _mm_unpacklo_epi8(_mm_and_si128(_mm_srli_epi16(b, 4), low4), _mm_and_si128(b, low4));
    const __m128i letters = _mm_and_si128(_mm_cmpgt_epi8(nibbles, _mm_set1_epi8(9)), _mm_set1_epi8(7));
    // The additions on the compiler's vector type (the same instruction).
    using U8 = unsigned char __attribute__((vector_size(16)));
    const U8 chars = __builtin_bit_cast(U8, nibbles) + static_cast<unsigned char>('0') + __builtin_bit_cast(U8, letters);
    _mm_storeu_si128(reinterpret_cast<__m128i *>(out), __builtin_bit_cast(__m128i, chars));
#else
    for (int i = 0; i < 8; ++i) {
        out[2 * i] = static_cast<uint8_t>(kHexUpper[bytes[i] >> 4]);
        out[2 * i + 1] = static_cast<uint8_t>(kHexUpper[bytes[i] & 0x0F]);
    }
#endif
}

}  // namespace base
}  // namespace kvx

#endif
