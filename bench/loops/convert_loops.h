// Plain loops doing what the conversion exports do, in a shared library of
// their own so that the bench calls them as it calls the library.
#ifndef KVX_BENCH_CONVERT_LOOPS_H
#define KVX_BENCH_CONVERT_LOOPS_H

#include <cstdint>

// Called from the bench program through the dynamic linker, so no compiler
// sees both sides of a call.
#define KVX_BENCH_LOOP __attribute__((visibility("default")))

extern "C" {
KVX_BENCH_LOOP uint8_t *loopAscToBcd(const char *text, int32_t length, uint8_t *out);
KVX_BENCH_LOOP char *loopBcdToAsc(const uint8_t *bytes, int32_t length, char *text);
KVX_BENCH_LOOP char *loopTrim(char *text);
KVX_BENCH_LOOP const uint8_t *loopIntToHex(int32_t value);
KVX_BENCH_LOOP int32_t loopHexToInt(const uint8_t *bytes, int32_t count);
}

#endif
