// The plain loops that the conversion rows time beside the exports
// (convert_bench.cpp), built as a shared library of their own.
#include "loops/convert_loops.h"

#include <cstddef>
#include <cstring>

namespace {

constexpr char kHexUpper[] = "0123456789ABCDEF";

// The library's character value: "a" and above from 0x57, "A" from 0x37,
// "0" from 0x30, lower bytes 0; 8-bit arithmetic.
inline uint8_t charValue(unsigned char c) {
    return static_cast<uint8_t>(c >= 0x61 ? c - 0x57 : c >= 0x41 ? c - 0x37 : c >= 0x30 ? c - 0x30 : 0);
}

// The method the export uses: a 256-entry table of character pairs, one
// 2-byte copy per byte (a nibble table and two lookups per byte is the
// slower way, not the same method).
struct HexPairTable {
    char pair[256][2];
};

constexpr HexPairTable makeHexPairs() {
    HexPairTable t{};
    for (int b = 0; b < 256; ++b) {
        t.pair[b][0] = kHexUpper[b >> 4];
        t.pair[b][1] = kHexUpper[b & 0x0F];
    }
    return t;
}

constexpr HexPairTable kHexPairTable = makeHexPairs();

}  // namespace

extern "C" {

KVX_BENCH_LOOP uint8_t *loopAscToBcd(const char *text, int32_t length, uint8_t *out) {
    if (text == nullptr || out == nullptr || length < 1 || length > 2048) return nullptr;
    const auto *t = reinterpret_cast<const unsigned char *>(text);
    uint8_t *o = out;
    int32_t i = 0;
    if (length & 1) *o++ = charValue(t[i++]);
    for (; i < length; i += 2) *o++ = static_cast<uint8_t>(charValue(t[i]) * 16 + charValue(t[i + 1]));
    return out;
}

KVX_BENCH_LOOP char *loopBcdToAsc(const uint8_t *bytes, int32_t length, char *text) {
    if (bytes == nullptr || text == nullptr || length < 1) return nullptr;
    char *o = text;
    for (int32_t i = 0; i < length; ++i, o += 2) std::memcpy(o, kHexPairTable.pair[bytes[i]], 2);
    return text;
}

KVX_BENCH_LOOP char *loopTrim(char *text) {
    if (text == nullptr) return nullptr;
    size_t end = std::strlen(text);
    while (end > 0 && text[end - 1] == ' ') --end;
    text[end] = '\0';
    size_t start = 0;
    while (text[start] == ' ') ++start;
    if (start > 0) std::memmove(text, text + start, end - start + 1);
    return text;
}

KVX_BENCH_LOOP const uint8_t *loopIntToHex(int32_t value) {
    // Initial-exec, as the export's own result is reached.
    static thread_local uint8_t bytes[4] __attribute__((tls_model("initial-exec")));
    const auto v = static_cast<uint32_t>(value);
    for (int i = 0; i < 4; ++i) bytes[i] = static_cast<uint8_t>(v >> (24 - 8 * i));
    return bytes;
}

KVX_BENCH_LOOP int32_t loopHexToInt(const uint8_t *bytes, int32_t count) {
    if (bytes == nullptr || count < 1 || count > 4) return 0;
    uint32_t value = 0;
    for (int32_t i = 0; i < count; ++i) value = value << 8 | bytes[i];
    return static_cast<int32_t>(value);
}

}  // extern "C"
