#include <cstring>

#if defined(__x86_64__)
#include <emmintrin.h>
#endif

#include "cardcipher/bit_des_engine.h"
#include "cardcipher/card_ciphers.h"
#include "cardcipher/hex_text.h"
#include "cardcipher/packed_des.h"
#include "base/hex_digit.h"
#include "base/wipe.h"
#include "base/settings.h"

namespace kvx {
namespace cardcipher {

namespace {

// Not inlined, here and below: their cells would otherwise sit in the frames
// of the ciphers that reach them (through the guard of the statics below),
// and deepen every call.
__attribute__((noinline)) PreparedKey prepareUserCipherKey() {
    uint8_t keyBytes[8];
    Cell cells[64];
    hexToBytes(base::keySettings().userCipherKey, keyBytes, 8);
    BitDesEngine::spreadBits(keyBytes, cells);
    PreparedKey prepared;
    BitDesEngine::prepareKey(cells, prepared);
    base::wipeSecret(cells, sizeof cells);
    base::wipeSecret(keyBytes, sizeof keyBytes);
    return prepared;
}

__attribute__((noinline)) PreparedKey prepareGeneratorKey() {
    Cell cells[64];
    digitCells(base::keySettings().generatorKey, cells);
    PreparedKey prepared;
    BitDesEngine::prepareKey(cells, prepared);
    base::wipeSecret(cells, sizeof cells);
    return prepared;
}

}  // namespace

const PreparedKey &userCipherPreparedKey() {
    static const PreparedKey key = prepareUserCipherKey();
    return key;
}

const PreparedKey &generatorPreparedKey() {
    static const PreparedKey key = prepareGeneratorKey();
    return key;
}

namespace {
// Derives both keys while the library loads, right after the settings are
// read, so no call pays for a key schedule and no call races to build one.
const PreparedKey &userCipherKeyAtLoad = userCipherPreparedKey();
const PreparedKey &generatorKeyAtLoad = generatorPreparedKey();
}  // namespace

void digitCells(const char *text, Cell cells[64]) {
    for (int i = 0; i < 16; ++i) {
        // Signed on purpose: bytes from 0x80 up give negative digit values.
        // NOLINTNEXTLINE(bugprone-signed-char-misuse,cert-str34-c)
        int c = static_cast<signed char>(text[i]);
        if (c >= 'a' && c <= 'f') c -= 0x20;
        const int v = c >= 0x41 ? c - 0x37 : c - 0x30;
        cells[4 * i] = v / 8;
        cells[4 * i + 1] = v % 8 / 4;
        cells[4 * i + 2] = v % 4 / 2;
        cells[4 * i + 3] = v % 2;
    }
}

namespace {

// The block's bytes as a word, byte 0 on top, and back.
inline uint64_t loadWord(const uint8_t bytes[8]) {
    uint64_t w;
    std::memcpy(&w, bytes, 8);
    return __builtin_bswap64(w);
}

inline void storeWord(uint64_t word, uint8_t bytes[8]) {
    const uint64_t w = __builtin_bswap64(word);
    std::memcpy(bytes, &w, 8);
}

#if !defined(__x86_64__)
// The generator's digit rule for one character: its 4-bit value, or -1 when
// the character's cells would not all be 0 or 1 (the value outside 0 to 15).
inline int digitValue(char ch) {
    // Signed on purpose, as in digitCells.
    // NOLINTNEXTLINE(bugprone-signed-char-misuse,cert-str34-c)
    int c = static_cast<signed char>(ch);
    if (c >= 'a' && c <= 'f') c -= 0x20;
    const int v = c >= 0x41 ? c - 0x37 : c - 0x30;
    return v >= 0 && v <= 15 ? v : -1;
}
#endif

// The 16 characters' values by the digit rule as a word, the first on top;
// false when one of them falls outside it. On x86-64 all 16 at once (SSE2,
// which every such processor has): the rule's values 0 to 15 are the
// characters 0x30 to 0x3F (their low half-byte) and "A" to "F" either case
// (low half-byte plus 9), the only ones that with bit 5 set lie in 0x61 to
// 0x66. The low half-bytes and the letters' mask are packed to words side by
// side, and the 9s added there: no half-byte carries, 6 + 9 being 15.
inline bool digitWord(const char *input, uint64_t &word) {
#if defined(__x86_64__)
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i *>(input));
    const __m128i low = _mm_set1_epi8(0x0F);
    const __m128i digit = _mm_cmpeq_epi8(_mm_and_si128(c, _mm_set1_epi8(static_cast<char>(0xF0))),
                                         _mm_set1_epi8(0x30));
    const __m128i folded = _mm_or_si128(c, _mm_set1_epi8(0x20));
    const __m128i letter = _mm_and_si128(_mm_cmpgt_epi8(folded, _mm_set1_epi8(0x60)),
                                         _mm_cmplt_epi8(folded, _mm_set1_epi8(0x67)));
    if (_mm_movemask_epi8(_mm_or_si128(digit, letter)) != 0xFFFF) return false;
    // Each pair of half-bytes to one byte, the first its high half.
    const auto pairs = [](__m128i v) {
        return _mm_or_si128(_mm_slli_epi16(_mm_and_si128(v, _mm_set1_epi16(0x00FF)), 4),
                            _mm_srli_epi16(v, 8));
    };
    const __m128i packed = _mm_packus_epi16(pairs(_mm_and_si128(c, low)),
                                            pairs(_mm_and_si128(letter, low)));
    const auto values = static_cast<uint64_t>(_mm_cvtsi128_si64(packed));
    const auto letters = static_cast<uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(packed, packed)));
    word = __builtin_bswap64(values + (letters & 0x9999999999999999u));
    return true;
#else
    uint64_t w = 0;
    for (int n = 0; n < 16; ++n) {
        const int v = digitValue(input[n]);
        if (v < 0) return false;
        w = w << 4 | static_cast<unsigned>(v);
    }
    word = w;
    return true;
#endif
}

// The word as 16 upper-case hexadecimal digits, its top half-byte first.
inline void hexWord(uint64_t word, char *output) {
    uint8_t bytes[8];
    for (int i = 0; i < 8; ++i) bytes[i] = static_cast<uint8_t>(word >> (56 - 8 * i));
    base::hexSixteen(bytes, reinterpret_cast<uint8_t *>(output));
    base::wipeSecret(bytes, sizeof bytes);
}

// The engine's cell paths, apart and not inlined: their 64-cell blocks then
// lie in frames of their own, and the word paths' frames stay small enough
// for the short clearing after them (base/stack_scrub.h).
__attribute__((noinline)) void userDesCells(const uint8_t bytes[8], const PreparedKey &key,
                                            uint8_t *output, int32_t direction) {
    Cell block[64];
    BitDesEngine::spreadBits(bytes, block);
    BitDesEngine::cryptBits(block, key, block, direction);
    BitDesEngine::gatherBytes(block, output);
    base::wipeSecret(block, sizeof block);
}

__attribute__((noinline)) void workingKeyCells(const char *input, const PreparedKey &key,
                                               char *output) {
    Cell block[64];
    uint8_t digits[16];
    digitCells(input, block);
    BitDesEngine::cryptBits(block, key, block, kEncipher);
    BitDesEngine::gatherDigits(block, digits);
    for (int n = 0; n < 16; ++n) output[n] = kHexDigits[digits[n] & 15];
    base::wipeSecret(digits, sizeof digits);
    base::wipeSecret(block, sizeof block);
}

}  // namespace

// With the key's schedule prepared (a key of 0s and 1s, as every key of 16
// hexadecimal digits is) the block goes straight to the word DES, skipping
// the cells that the engine's general path spreads it into: the same result
// as cryptBits, which takes that path for such blocks too.
bool userDes(const void *input, uint8_t *output, int32_t mode) {
    const PreparedKey &key = userCipherPreparedKey();
    const auto *in = static_cast<const uint8_t *>(input);
    uint8_t bytes[8];
    const bool encipher = isEncipherMode(mode);
    if (encipher) {
        int n = 0;
        while (n < 8 && in[n] != 0) {
            bytes[n] = in[n];
            ++n;
        }
        std::memset(bytes + n, 0, 8 - static_cast<unsigned>(n));
    } else {
        std::memcpy(bytes, in, 8);
    }
    if (key.binary) {
        uint64_t word = packedCrypt(loadWord(bytes), encipher ? key.schedule : key.reversed);
        storeWord(word, output);
        base::wipeSecret(&word, sizeof word);
        base::wipeSecret(bytes, sizeof bytes);
        return false;
    }
    userDesCells(bytes, key, output, encipher ? kEncipher : kDecipher);
    base::wipeSecret(bytes, sizeof bytes);
    return true;
}

// As userDes, hexadecimal input (or ':' to '?') under a prepared key goes
// straight to the word DES; any other character takes the cell path.
bool generateWorkingKey(const char *input, char *output) {
    const PreparedKey &key = generatorPreparedKey();
    uint64_t word = 0;
    if (key.binary && digitWord(input, word)) {
        word = packedCrypt(word, key.schedule);
        hexWord(word, output);
        base::wipeSecret(&word, sizeof word);
        return false;
    }
    base::wipeSecret(&word, sizeof word);
    workingKeyCells(input, key, output);
    return true;
}

}  // namespace cardcipher
}  // namespace kvx
