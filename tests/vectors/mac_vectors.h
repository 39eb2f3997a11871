// Chained DES MAC known answers (CBC-MAC, zero initial value, zero padding to
// a multiple of 8 bytes), for every implementation of that MAC.
#ifndef KVX_TESTS_VECTORS_MAC_VECTORS_H
#define KVX_TESTS_VECTORS_MAC_VECTORS_H

#include <cstddef>
#include <cstdint>

namespace kvxtest {

struct MacVector {
    uint64_t key;
    const char *data;       // ASCII text, without its terminator
    uint8_t mac[8];         // the published MAC, leftmost bytes first
    size_t macLength;       // how many leftmost bytes were published
    const char *source;
};

// Known answers: key, data, MAC (or its published leftmost bytes).
static const MacVector kChainedMacVectors[] = {
    // FIPS PUB 113 (1985), appendix example: 28 bytes, 32-bit MAC.
    {0x0123456789ABCDEF, "7654321 Now is the time for ", {0xF1, 0xD3, 0x0F, 0x68}, 4,
     "FIPS 113 example"},
    // ISO/IEC 9797-1:1999 annex B, MAC algorithm 1, padding method 1, data string 1.
    {0x0123456789ABCDEF, "Now is the time for all ",
     {0x70, 0xA3, 0x06, 0x40, 0xCC, 0x76, 0xDD, 0x8B}, 8, "ISO/IEC 9797-1 annex B, string 1"},
    // ISO/IEC 9797-1:1999 annex B, MAC algorithm 1, padding method 1, data string 2.
    {0x0123456789ABCDEF, "Now is the time for it",
     {0xE4, 0x5B, 0x3A, 0xD2, 0xB7, 0xCC, 0x08, 0x56}, 8, "ISO/IEC 9797-1 annex B, string 2"},
};

}  // namespace kvxtest

#endif
