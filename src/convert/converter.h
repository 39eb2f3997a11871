// The per-call class behind the conversion exports: hexadecimal text and
// packed bytes, 32-bit integers and big-endian bytes, blank trimming.
// Contracts of the exports: include/kvx/kvx.h. A Converter lives for one call
// on the caller's stack; it keeps nothing between calls and allocates nothing.
#ifndef KVX_CONVERT_CONVERTER_H
#define KVX_CONVERT_CONVERTER_H

#include <cstdint>
#include <cstring>

#include "codec/digits.h"

namespace kvx {
namespace convert {

class Converter {
public:
    Converter() = default;
    virtual ~Converter() = default;
    Converter(const Converter &) = delete;
    Converter &operator=(const Converter &) = delete;

    // Largest text AscToBcd converts, in characters.
    static constexpr int32_t kMaxTextLength = 2048;

    // The first `length` (1 to kMaxTextLength) characters of text, each taken
    // at its digit value, two to a byte as (16 * first + second) mod 256; an
    // odd count gets a zero half in front. Writes (length + 1) / 2 bytes.
    // Null, writing nothing, for a null pointer or a length out of range.
    uint8_t *AscToBcd(const char *text, int32_t length, uint8_t *out) const;

    // Writes 2 * length upper-case hexadecimal characters (no NUL) for the
    // `length` (1 or more) bytes, high half first. Null, writing nothing, for
    // a null pointer or a length below 1.
    char *BcdToAsc(const uint8_t *bytes, int32_t length, char *text) const;

    // Stores the 4 bytes of value, most significant first, in this object's
    // result area and returns it; valid while the Converter lives.
    const uint8_t *IntToHex(int32_t value);

    // The first `count` (1 to 4) bytes as an unsigned big-endian number, as a
    // signed 32-bit value; 0, reading nothing, for another count or null.
    int32_t HexToInt(const uint8_t *bytes, int32_t count) const;

    // Spaces (0x20 only) off both ends, in place: trimRight then trimLeft.
    // Strings of any length. Null for null.
    char *trim(char *text) const;
    // Ends the string after its last character that is not a space.
    char *trimRight(char *text) const;
    // Moves the string after its leading spaces, with its NUL, to text.
    char *trimLeft(char *text) const;

private:
    uint8_t result_[4] = {0, 0, 0, 0};
};

// The integer conversions and BcdToAsc are a handful of instructions (a byte
// loop for BcdToAsc): defined here so that they inline into their exports,
// whose Converter then costs nothing.
inline char *Converter::BcdToAsc(const uint8_t *bytes, int32_t length, char *text) const {
    if (bytes == nullptr || text == nullptr || length < 1) return nullptr;
    char *o = text;
    for (int32_t i = 0; i < length; ++i, o += 2) std::memcpy(o, codec::kHexPairs.pair[bytes[i]], 2);
    return text;
}

inline const uint8_t *Converter::IntToHex(int32_t value) {
    const auto v = static_cast<uint32_t>(value);
    result_[0] = static_cast<uint8_t>(v >> 24);
    result_[1] = static_cast<uint8_t>(v >> 16);
    result_[2] = static_cast<uint8_t>(v >> 8);
    result_[3] = static_cast<uint8_t>(v);
    return result_;
}

inline int32_t Converter::HexToInt(const uint8_t *bytes, int32_t count) const {
    if (bytes == nullptr || count < 1 || count > 4) return 0;
    uint32_t v = 0;
    for (int32_t i = 0; i < count; ++i) v = v << 8 | bytes[i];
    return static_cast<int32_t>(v);
}

}  // namespace convert
}  // namespace kvx

#endif
