// Shared pieces of the kvx benchmarks.
//
// Naming: every measured row is registered twice, as "<row>/kvx" for the
// export and as "<row>/<baseline>" (openssl, floor or loop) for what a caller
// could do instead, doing the same work. Google Benchmark appends arguments
// ("<row>/kvx/64"); scripts/bench.py pairs the two names by dropping the side
// and prints their medians and ratio.
//
// Each baseline is checked once against the export before it is timed: a
// baseline that does not produce the export's bytes measures nothing.
#ifndef KVX_BENCH_UTIL_H
#define KVX_BENCH_UTIL_H

#include <benchmark/benchmark.h>
#include <openssl/des.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace kvxbench {

// OpenSSL 3 declares its input blocks without const; it does not write them.
inline const_DES_cblock *inBlock(const uint8_t *p) {
    return reinterpret_cast<const_DES_cblock *>(const_cast<uint8_t *>(p));
}
inline DES_cblock *outBlock(uint8_t *p) { return reinterpret_cast<DES_cblock *>(p); }

// One block of single DES with OpenSSL, the key scheduled on every call as
// the exports do.
inline void opensslBlock(const uint8_t *key, const uint8_t *in, uint8_t *out, int direction) {
    DES_key_schedule schedule;
    DES_set_key_unchecked(inBlock(key), &schedule);
    DES_ecb_encrypt(inBlock(in), outBlock(out), &schedule, direction);
}

// Value of one hexadecimal digit, or -1.
inline int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// 16 hexadecimal digits to 8 bytes; false for any other text.
inline bool parseKey(const char *text, uint8_t key[8]) {
    if (text == nullptr || std::strlen(text) != 16) return false;
    for (int i = 0; i < 8; ++i) {
        const int hi = hexDigit(text[2 * i]), lo = hexDigit(text[2 * i + 1]);
        if (hi < 0 || lo < 0) return false;
        key[i] = static_cast<uint8_t>(hi << 4 | lo);
    }
    return true;
}

// A library key setting as the library would take it at load: the
// environment variable when it holds 16 hexadecimal digits, else `factory`.
// A build that chose another value shows up as a mismatch in the check.
inline void settingKey(const char *variable, const char *factory, uint8_t key[8]) {
    if (!parseKey(std::getenv(variable), key)) parseKey(factory, key);
}

// Marks `state` failed unless the export and the baseline agree.
inline bool sameBytes(benchmark::State &state, const void *a, const void *b, size_t n) {
    if (std::memcmp(a, b, n) == 0) return true;
    state.SkipWithError("baseline and export disagree");
    return false;
}

}  // namespace kvxbench

#endif
