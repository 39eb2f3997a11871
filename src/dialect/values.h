// The forms of a field value. A message keeps each value in the wire form of
// the row it was set or unpacked under (b values as their raw bytes), so that
// packing under that row copies it; these turn a kept value into characters,
// and characters into the wire form of any row.
#ifndef KVX_DIALECT_VALUES_H
#define KVX_DIALECT_VALUES_H

#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "base/hex_digit.h"
#include "codec/bytes.h"
#include "codec/digits.h"
#include "dialect/charsets.h"
#include "kvx/kvx.h"

namespace kvx {
namespace dialect {

inline bool isPackedRow(const KvxDialectField &row) { return row.valueEncoding == KVX_ENC_PACKED; }
// A b row in text, whose raw bytes are written as two characters each. Only
// ASCII and EBCDIC count: a row that also said packed (which no check lets
// through) is then sized as packed everywhere, never as both.
inline bool isHexRow(const KvxDialectField &row) {
    return row.fieldClass == KVX_CLASS_B &&
           (row.valueEncoding == KVX_ENC_ASCII || row.valueEncoding == KVX_ENC_EBCDIC);
}

// Characters in EBCDIC: a row whose value bytes are each character through
// code page 037 (a b row in EBCDIC is hexadecimal text, isHexRow).
inline bool isEbcdicText(const KvxDialectField &row) {
    return row.valueEncoding == KVX_ENC_EBCDIC && row.fieldClass != KVX_CLASS_B;
}

// Bytes that a value of `length` characters takes in the message.
inline int32_t keptBytes(const KvxDialectField &row, int32_t length) {
    return isPackedRow(row) ? (length + 1) / 2 : length;
}

// The half-bytes of a row's packed characters, and the characters they read as.
inline const ByteTable &nibblesOf(const KvxDialectField &row) {
    return row.fieldClass == KVX_CLASS_Z ? kTrackNibble : kHexNibble;
}
inline const char *charsOf(const KvxDialectField &row) {
    return row.fieldClass == KVX_CLASS_Z ? kTrackChars : base::kHexUpper;
}

// Little-endian loads and stores of 2, 4 and 8 bytes at any alignment.
template <typename Word>
inline Word loadLittle(const uint8_t *p) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    Word v = 0;
    for (size_t i = 0; i < sizeof v; ++i) v |= static_cast<Word>(p[i]) << (8 * i);
#else
    Word v;
    std::memcpy(&v, p, sizeof v);
#endif
    return v;
}
template <typename Word>
inline void storeLittle(uint8_t *p, Word v) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    for (size_t i = 0; i < sizeof v; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
#else
    std::memcpy(p, &v, sizeof v);
#endif
}
inline uint32_t load16(const uint8_t *p) { return loadLittle<uint16_t>(p); }
inline uint32_t load32(const uint8_t *p) { return loadLittle<uint32_t>(p); }
inline uint64_t load64(const uint8_t *p) { return loadLittle<uint64_t>(p); }
inline void store16(uint8_t *p, uint32_t v) { storeLittle(p, static_cast<uint16_t>(v)); }
inline void store32(uint8_t *p, uint32_t v) { storeLittle(p, v); }
inline void store64(uint8_t *p, uint64_t v) { storeLittle(p, v); }

// The half-byte of a character that a packed row carries: a hexadecimal
// digit (either case) or a z character, 0x30 to 0x3F. Letters are the only
// ones with bit 6 set, and each stands 9 above its low 4 bits.
inline uint8_t nibbleOf(uint8_t c) { return static_cast<uint8_t>((c & 0x0F) + 9 * ((c >> 6) & 1)); }

// nibbleOf of the 8 (4) characters in `w`, the first in the low byte, packed
// two to a byte: the first character's half-byte high in the low byte. No
// byte carries into the next, so each step works on all of them at once.
inline uint32_t packEight(uint64_t w) {
    const uint64_t nibbles = (w & 0x0F0F0F0F0F0F0F0FULL) + ((w >> 6) & 0x0101010101010101ULL) * 9;
    const uint64_t pairs = ((nibbles << 4) | (nibbles >> 8)) & 0x00FF00FF00FF00FFULL;
    const uint64_t halves = (pairs | pairs >> 8) & 0x0000FFFF0000FFFFULL;
    return static_cast<uint32_t>(halves | halves >> 16);
}
inline uint32_t packFour(uint32_t w) {
    const uint32_t nibbles = (w & 0x0F0F0F0FU) + ((w >> 6) & 0x01010101U) * 9;
    const uint32_t pairs = ((nibbles << 4) | (nibbles >> 8)) & 0x00FF00FFU;
    return (pairs | pairs >> 8) & 0xFFFFU;
}

// Packs an even count `m` of characters into m / 2 bytes: whole words, the
// last one overlapping the one before when `m` is not a multiple of the word
// (both write the same bytes there).
inline void packEven(const uint8_t *value, int32_t m, uint8_t *out) {
    if (m >= 8) {
        int32_t i = 0;
        for (; i + 8 <= m; i += 8) store32(out + i / 2, packEight(load64(value + i)));
        if (i < m) store32(out + (m - 8) / 2, packEight(load64(value + m - 8)));
    } else if (m >= 4) {
        store16(out, packFour(load32(value)));
        store16(out + m / 2 - 2, packFour(load32(value + m - 4)));
    } else if (m == 2) {
        *out = static_cast<uint8_t>(nibbleOf(value[0]) << 4 | nibbleOf(value[1]));
    }
}

// Packs `n` characters that a packed row carries, two to a byte; the spare
// half-byte of an odd count goes on the side `oddPad` says.
inline uint8_t *packChars(const uint8_t *value, int32_t n, uint8_t oddPad, uint8_t spare, uint8_t *out) {
    if ((n & 1) && oddPad == KVX_PAD_LEFT) {
        *out++ = static_cast<uint8_t>(spare << 4 | nibbleOf(value[0]));
        ++value;
        --n;
    }
    const int32_t even = n & ~1;
    packEven(value, even, out);
    out += even / 2;
    if (n & 1) *out++ = static_cast<uint8_t>(nibbleOf(value[even]) << 4 | spare);
    return out;
}

// The half-bytes of the 4 bytes in `b`, one to a byte, high half first:
// byte 2k of the result is the high half of byte k of `b`, byte 2k + 1 its
// low half.
inline uint64_t spreadFour(uint32_t b) {
    uint64_t x = b;
    x = (x | x << 16) & 0x0000FFFF0000FFFFULL;
    x = (x | x << 8) & 0x00FF00FF00FF00FFULL;
    return ((x >> 4) & 0x000F000F000F000FULL) | (x & 0x000F000F000F000FULL) << 8;
}

// The characters of half-bytes, one a byte: upper-case hexadecimal digits
// (a half-byte from 10 up gains 7 more, past the characters between '9' and
// 'A'), or for z 0x30 plus each.
template <typename Word>
inline Word nibbleChars(Word nibbles, bool track) {
    constexpr Word ones = static_cast<Word>(0x0101010101010101ULL);
    if (track) return nibbles | ones * 0x30;
    return nibbles + ones * 0x30 + (((nibbles + ones * 6) >> 4) & ones) * 7;
}

// The two characters of every byte of a packed z value, high half first.
constexpr codec::HexPairTable makeTrackPairTable() {
    codec::HexPairTable t{};
    for (unsigned b = 0; b < 256; ++b) {
        t.pair[b][0] = static_cast<char>(0x30 | b >> 4);
        t.pair[b][1] = static_cast<char>(0x30 | (b & 0x0F));
    }
    return t;
}
static constexpr codec::HexPairTable kTrackPairs = makeTrackPairTable();

// The `m` characters (an even count) of the m / 2 bytes at `packed`, whole
// words at a time as packEven does.
inline void readEvenWords(const uint8_t *packed, int32_t m, bool track, uint8_t *out) {
    int32_t i = 0;
    for (; i + 8 <= m; i += 8) store64(out + i, nibbleChars(spreadFour(load32(packed + i / 2)), track));
    if (i < m) store64(out + m - 8, nibbleChars(spreadFour(load32(packed + (m - 8) / 2)), track));
}

#if defined(__SSE2__)
// The 16 characters of the 8 bytes of `bytes` (the first in the low byte),
// high half first, in a vector register: 0x30 plus each half-byte, and for
// hexadecimal digits 7 more from 10 up.
inline __m128i sixteenChars(uint64_t bytes, bool track) {
    const __m128i x = _mm_cvtsi64_si128(static_cast<long long>(bytes));
    const __m128i low = _mm_set1_epi8(0x0F);
    const __m128i nibbles = _mm_unpacklo_epi8(_mm_and_si128(_mm_srli_epi16(x, 4), low), _mm_and_si128(x, low));
    const __m128i chars = _mm_or_si128(nibbles, _mm_set1_epi8(0x30));
    if (track) return chars;
    using U8 = unsigned char __attribute__((vector_size(16)));
    const U8 letters = __builtin_bit_cast(U8, _mm_and_si128(_mm_cmpgt_epi8(nibbles, _mm_set1_epi8(9)), _mm_set1_epi8(7)));
    return __builtin_bit_cast(__m128i, __builtin_bit_cast(U8, chars) + letters);
}
#endif

// The same for any even `m`: with SSE2, sixteen characters a step, and a
// count that is not a multiple of 16 ends with a step that overlaps the one
// before (both write the same characters there); from 8 to 14, the first
// four bytes and the last four in one step, from 4 to 6 the first two and
// the last two; it reads and writes only the value's own bytes.
inline void readEven(const uint8_t *packed, int32_t m, bool track, uint8_t *out) {
#if defined(__SSE2__)
    if (m >= 16) {
        int32_t i = 0;
        for (; i + 16 <= m; i += 16)
            _mm_storeu_si128(reinterpret_cast<__m128i *>(out + i), sixteenChars(load64(packed + i / 2), track));
        if (i < m)
            _mm_storeu_si128(reinterpret_cast<__m128i *>(out + m - 16),
                             sixteenChars(load64(packed + m / 2 - 8), track));
        return;
    }
    if (m >= 8) {
        const __m128i chars =
            sixteenChars(load32(packed) | static_cast<uint64_t>(load32(packed + m / 2 - 4)) << 32, track);
        _mm_storel_epi64(reinterpret_cast<__m128i *>(out), chars);
        _mm_storel_epi64(reinterpret_cast<__m128i *>(out + m - 8), _mm_srli_si128(chars, 8));
        return;
    }
    if (m >= 4) {
        const __m128i chars = sixteenChars(load16(packed) | load16(packed + m / 2 - 2) << 16, track);
        store32(out, static_cast<uint32_t>(_mm_cvtsi128_si32(chars)));
        store32(out + m - 4, static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(chars, 4))));
        return;
    }
#else
    if (m >= 8) {
        readEvenWords(packed, m, track, out);
        return;
    }
#endif
    if (m >= 4) {
        const uint64_t chars = nibbleChars(spreadFour(load16(packed) | load16(packed + m / 2 - 2) << 16), track);
        store32(out, static_cast<uint32_t>(chars));
        store32(out + m - 4, static_cast<uint32_t>(chars >> 32));
    } else if (m == 2) {
        std::memcpy(out, (track ? kTrackPairs : codec::kHexPairs).pair[packed[0]], 2);
    }
}

// The spare half-byte of a kept value of `row` with an odd count `length`
// of packed characters.
inline uint8_t keptSpare(const KvxDialectField &row, const uint8_t *kept, int32_t length) {
    return row.oddPad == KVX_PAD_LEFT ? kept[0] >> 4 : kept[length / 2] & 0x0F;
}

// Character `i` of a kept value of `row` with `length` characters.
inline uint8_t keptChar(const KvxDialectField &row, const uint8_t *kept, int32_t length, int32_t i) {
    if (isPackedRow(row)) {
        const int32_t nibble = i + ((length & 1) && row.oddPad == KVX_PAD_LEFT ? 1 : 0);
        const uint8_t b = kept[nibble / 2];
        return static_cast<uint8_t>(charsOf(row)[(nibble & 1) ? b & 0x0F : b >> 4]);
    }
    return isEbcdicText(row) ? kEbcdicToLatin1.at[kept[i]]
                                                                                : kept[i];
}

// Whether readKept works inline for a kept value of `row` with `length`
// characters: packed, or a plain copy of up to 32 bytes.
inline bool readsShort(const KvxDialectField &row, int32_t length) {
    return isPackedRow(row) || (length <= 32 && !isEbcdicText(row));
}

// The `length` characters of a packed kept value, z (`track`) or
// hexadecimal digits, the spare half-byte of an odd count first
// (`spareFirst`) or last: that one's character, then the even count from
// whole bytes. `out` has room for `length` characters (a caller with no
// output has none to write).
inline void readPacked(const uint8_t *kept, int32_t length, bool track, bool spareFirst, uint8_t *out) {
    int32_t n = length;
    if (n & 1) {
        const char *chars = track ? kTrackChars : base::kHexUpper;
        if (spareFirst)
            // An odd count is not 0: get's capacity check (capacity 0 without
            // an output) rules out the null output that the analyzer supposes.
            // NOLINTNEXTLINE(clang-analyzer-core.NullDereference)
            *out++ = static_cast<uint8_t>(chars[*kept++ & 0x0F]);
        else
            out[n - 1] = static_cast<uint8_t>(chars[kept[n / 2] >> 4]);
        --n;
    }
    readEven(kept, n, track, out);
}

// The `length` characters of a kept value of `row`, written to `out`.
inline void readKept(const KvxDialectField &row, const uint8_t *kept, int32_t length, uint8_t *out) {
    if (isPackedRow(row)) {
        readPacked(kept, length, row.fieldClass == KVX_CLASS_Z, row.oddPad == KVX_PAD_LEFT, out);
    } else if (isEbcdicText(row)) {
        for (int32_t i = 0; i < length; ++i) out[i] = kEbcdicToLatin1.at[kept[i]];
    } else {
        codec::moveBytes(out, kept, static_cast<size_t>(length));
    }
}

// The 16 upper-case hexadecimal characters of the 8 bytes at `bytes`.
inline void hexEight(const uint8_t *bytes, uint8_t *out) { base::hexSixteen(bytes, out); }

// `n` bytes as 2n upper-case hexadecimal characters, in EBCDIC when asked.
// In ASCII, sixteen characters from eight bytes at a time (a bitmap, a PIN
// block or a MAC in one step).
inline uint8_t *writeHex(const uint8_t *bytes, int32_t n, bool ebcdic, uint8_t *out) {
    int32_t i = 0;
    if (!ebcdic)
        for (; i + 8 <= n; i += 8, out += 16) hexEight(bytes + i, out);
    for (; i < n; ++i, out += 2) {
        std::memcpy(out, codec::kHexPairs.pair[bytes[i]], 2);
        if (ebcdic) {
            out[0] = kLatin1ToEbcdic.at[out[0]];
            out[1] = kLatin1ToEbcdic.at[out[1]];
        }
    }
    return out;
}

// Writes the `length` characters that `charAt(i)` gives in `row`'s wire
// form, the spare half-byte of an odd packed count being `spare`; a b row
// in hexadecimal writes each character (byte) as two. The characters must
// be ones the form can carry. Returns the position after them.
template <typename CharAt>
uint8_t *writeWire(const KvxDialectField &row, CharAt charAt, int32_t length, uint8_t spare, uint8_t *out) {
    if (isPackedRow(row)) {
        const ByteTable &nibbles = nibblesOf(row);
        int32_t i = 0;
        if ((length & 1) && row.oddPad == KVX_PAD_LEFT) {
            *out++ = static_cast<uint8_t>(spare << 4 | nibbles.at[charAt(0)]);
            i = 1;
        }
        for (; i + 1 < length; i += 2) *out++ = static_cast<uint8_t>(nibbles.at[charAt(i)] << 4 | nibbles.at[charAt(i + 1)]);
        if (i < length) *out++ = static_cast<uint8_t>(nibbles.at[charAt(i)] << 4 | spare);
        return out;
    }
    if (isHexRow(row)) {
        for (int32_t i = 0; i < length; ++i) {
            const uint8_t b = charAt(i);
            out = writeHex(&b, 1, row.valueEncoding == KVX_ENC_EBCDIC, out);
        }
        return out;
    }
    const bool ebcdic = isEbcdicText(row);
    for (int32_t i = 0; i < length; ++i) out[i] = ebcdic ? kLatin1ToEbcdic.at[charAt(i)] : charAt(i);
    return out + length;
}

}  // namespace dialect
}  // namespace kvx

#endif
