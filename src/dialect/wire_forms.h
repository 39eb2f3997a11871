// The wire forms that packing, unpacking and message plans share: length
// prefixes written and read, bitmaps written, hexadecimal text read.
#pragma once

#include <cstdint>
#include <cstring>

#include "codec/bytes.h"
#include "dialect/charsets.h"
#include "dialect/rules.h"
#include "dialect/values.h"
#include "kvx/kvx.h"

namespace kvx {
namespace dialect {

// Writes `length` as `row`'s length prefix of prefixBytes(row) bytes;
// returns the position after it.
inline uint8_t *writePrefix(const KvxDialectField &row, int32_t length, uint8_t *out) {
    const int bytes = prefixBytes(row);
    switch (row.prefixEncoding) {
    case KVX_ENC_ASCII:
    case KVX_ENC_EBCDIC: {
        const uint8_t zero = row.prefixEncoding == KVX_ENC_ASCII ? '0' : 0xF0;
        if (bytes == 2) {  // LL, the most common, without the loop
            out[0] = static_cast<uint8_t>(zero + length / 10);
            out[1] = static_cast<uint8_t>(zero + length % 10);
            break;
        }
        for (int i = bytes - 1; i >= 0; --i, length /= 10) out[i] = static_cast<uint8_t>(zero + length % 10);
        break;
    }
    case KVX_ENC_PACKED:
        for (int i = bytes - 1; i >= 0; --i, length /= 100)
            out[i] = static_cast<uint8_t>((length / 10 % 10) << 4 | length % 10);
        break;
    default:  // binary
        for (int i = bytes - 1; i >= 0; --i, length >>= 8) out[i] = static_cast<uint8_t>(length);
    }
    return out + bytes;
}

// The bitmap `bits` in `encoding` (8 bytes, or 16 hexadecimal characters);
// returns the position after it.
inline uint8_t *writeBitmap(uint8_t encoding, uint64_t bits, uint8_t *out) {
    uint8_t bytes[8];
    store64(bytes, __builtin_bswap64(bits));  // the bytes in order, the first highest
    if (encoding == KVX_ENC_BINARY) {
        std::memcpy(out, bytes, 8);
        return out + 8;
    }
    return writeHex(bytes, 8, encoding == KVX_ENC_EBCDIC, out);
}

// The digit of a prefix character, or -1.
inline int digitOf(uint8_t c, uint8_t encoding) {
    const int d = encoding == KVX_ENC_EBCDIC ? c - 0xF0 : c - '0';
    return d >= 0 && d <= 9 ? d : -1;
}

// The length that `row`'s prefix at `p` gives: the leading run of its decimal
// digits (binary: the number). A digit that is not one sets `nonDigit`.
__attribute__((noinline)) inline int32_t readAnyPrefix(const KvxDialectField &row, const uint8_t *p, bool *nonDigit) {
    const int bytes = prefixBytes(row);
    int32_t value = 0;
    switch (row.prefixEncoding) {
    case KVX_ENC_ASCII:
    case KVX_ENC_EBCDIC:
        for (int i = 0; i < bytes; ++i) {
            const int d = digitOf(p[i], row.prefixEncoding);
            if (d < 0) {
                *nonDigit = true;
                break;
            }
            value = value * 10 + d;
        }
        return value;
    case KVX_ENC_PACKED:
        for (int i = 0; i < 2 * bytes; ++i) {
            const int d = (i & 1) ? p[i / 2] & 0x0F : p[i / 2] >> 4;
            if (d > 9) {
                *nonDigit = true;
                break;
            }
            value = value * 10 + d;
        }
        return value;
    default:  // binary
        for (int i = 0; i < bytes; ++i) value = value << 8 | p[i];
        return value;
    }
}

// The bytes that 2n hexadecimal characters (checked) stand for; `out` may
// be `p` (each step reads its characters before it writes, behind them).
// In ASCII, four bytes from eight characters at a time.
inline void readHex(const uint8_t *p, int32_t n, bool ebcdic, uint8_t *out) {
    int32_t i = 0;
    if (!ebcdic)
        for (; i + 4 <= n; i += 4) store32(out + i, packEight(load64(p + 2 * i)));
    for (; i < n; ++i) {
        uint8_t hi = p[2 * i], lo = p[2 * i + 1];
        if (ebcdic) hi = kEbcdicToLatin1.at[hi], lo = kEbcdicToLatin1.at[lo];
        out[i] = static_cast<uint8_t>(kHexNibble.at[hi] << 4 | kHexNibble.at[lo]);
    }
}

}  // namespace dialect
}  // namespace kvx
