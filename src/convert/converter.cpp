#include "convert/converter.h"

#include <cstring>

#include "codec/digits.h"

namespace kvx {
namespace convert {

namespace {

// A pair of characters at their digit values, added (not OR-ed as the codec
// packs them): (16 * first + second) mod 256.
inline uint8_t packPair(unsigned char first, unsigned char second) {
    return static_cast<uint8_t>(codec::digitValueOf(first) * 16 + codec::digitValueOf(second));
}

}  // namespace

uint8_t *Converter::AscToBcd(const char *text, int32_t length, uint8_t *out) const {
    if (text == nullptr || out == nullptr || length < 1 || length > kMaxTextLength) return nullptr;
    const auto *t = reinterpret_cast<const unsigned char *>(text);
    uint8_t *o = out;
    int32_t i = 0;
    if (length & 1) {
        // The implied leading "0" has value 0, so the byte is the value alone.
        *o++ = codec::digitValueOf(t[0]);
        i = 1;
    }
    for (; i < length; i += 2) *o++ = packPair(t[i], t[i + 1]);
    return out;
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

}  // namespace convert
}  // namespace kvx
