#include "convert/converter.h"

#include <cstring>

namespace kvx {

namespace {

// Digit value of a character byte, in 8-bit arithmetic: "a" and above count
// from 0x57, "A" to 0x60 from 0x37, "0" to 0x40 from 0x30, lower bytes are 0.
// Nothing is refused: "=" is 13, "g" is 16.
constexpr uint8_t digitValue(unsigned c) {
    return static_cast<uint8_t>(c >= 0x61 ? c - 0x57 : c >= 0x41 ? c - 0x37 : c >= 0x30 ? c - 0x30 : 0);
}

struct DigitTable {
    uint8_t value[256];
};

constexpr DigitTable makeDigitTable() {
    DigitTable t{};
    for (unsigned c = 0; c < 256; ++c) t.value[c] = digitValue(c);
    return t;
}

// The digit value of every character byte, so packing takes no branch.
static constexpr DigitTable kDigit = makeDigitTable();

struct HexPairTable {
    char pair[256][2];
};

constexpr HexPairTable makeHexPairTable() {
    constexpr char hex[] = "0123456789ABCDEF";
    HexPairTable t{};
    for (unsigned b = 0; b < 256; ++b) {
        t.pair[b][0] = hex[b >> 4];
        t.pair[b][1] = hex[b & 0x0F];
    }
    return t;
}

// The two upper-case hexadecimal characters of every byte, high half first.
static constexpr HexPairTable kHexPair = makeHexPairTable();

inline uint8_t packPair(unsigned char first, unsigned char second) {
    return static_cast<uint8_t>(kDigit.value[first] * 16 + kDigit.value[second]);
}

}  // namespace

uint8_t *Converter::AscToBcd(const char *text, int32_t length, uint8_t *out) const {
    if (text == nullptr || out == nullptr || length < 1 || length > kMaxTextLength) return nullptr;
    const auto *t = reinterpret_cast<const unsigned char *>(text);
    uint8_t *o = out;
    int32_t i = 0;
    if (length & 1) {
        // The implied leading "0" has value 0, so the byte is the value alone.
        *o++ = kDigit.value[t[0]];
        i = 1;
    }
    for (; i < length; i += 2) *o++ = packPair(t[i], t[i + 1]);
    return out;
}

char *Converter::BcdToAsc(const uint8_t *bytes, int32_t length, char *text) const {
    if (bytes == nullptr || text == nullptr || length < 1) return nullptr;
    char *o = text;
    for (int32_t i = 0; i < length; ++i, o += 2) std::memcpy(o, kHexPair.pair[bytes[i]], 2);
    return text;
}

const uint8_t *Converter::IntToHex(int32_t value) {
    const auto v = static_cast<uint32_t>(value);
    result_[0] = static_cast<uint8_t>(v >> 24);
    result_[1] = static_cast<uint8_t>(v >> 16);
    result_[2] = static_cast<uint8_t>(v >> 8);
    result_[3] = static_cast<uint8_t>(v);
    return result_;
}

int32_t Converter::HexToInt(const uint8_t *bytes, int32_t count) const {
    if (bytes == nullptr || count < 1 || count > 4) return 0;
    uint32_t v = 0;
    for (int32_t i = 0; i < count; ++i) v = v << 8 | bytes[i];
    return static_cast<int32_t>(v);
}

namespace {

// Length of text once its trailing spaces are dropped.
inline size_t lengthWithoutTrailingSpaces(const char *text) {
    size_t end = std::strlen(text);
    while (end > 0 && text[end - 1] == ' ') --end;
    return end;
}

inline size_t leadingSpaces(const char *text) {
    size_t start = 0;
    while (text[start] == ' ') ++start;
    return start;
}

}  // namespace

char *Converter::trim(char *text) const {
    if (text == nullptr) return nullptr;
    // trimRight, then trimLeft with the length trimRight found.
    const size_t end = lengthWithoutTrailingSpaces(text);
    text[end] = '\0';
    const size_t start = leadingSpaces(text);
    if (start > 0) std::memmove(text, text + start, end - start + 1);
    return text;
}

char *Converter::trimRight(char *text) const {
    text[lengthWithoutTrailingSpaces(text)] = '\0';
    return text;
}

char *Converter::trimLeft(char *text) const {
    const size_t start = leadingSpaces(text);
    if (start > 0) std::memmove(text, text + start, std::strlen(text + start) + 1);
    return text;
}

}  // namespace kvx
