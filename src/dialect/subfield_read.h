// The reading side of subfields shared by the path calls (subfields.cpp)
// and prepared path sets (path_set.cpp): paths parsed, components read under
// their tables, and a field's value as subfields are read from it.
#ifndef KVX_DIALECT_SUBFIELD_READ_H
#define KVX_DIALECT_SUBFIELD_READ_H

#include <cstdint>
#include <cstring>

#include "base/wipe.h"
#include "dialect/charsets.h"
#include "dialect/classes.h"
#include "dialect/dialect.h"
#include "dialect/rules.h"
#include "kvx/kvx.h"

namespace kvx {
namespace dialect {

// The largest composite value: the largest field value.
constexpr int32_t kCompositeMax = 9999;
constexpr int32_t kPathMax = 63;

// The `n` bytes at `p` (at most 4) as a big-endian number. Tags and
// lengths are 1 or 2 bytes mostly, read without a loop.
inline uint32_t bigEndian(const uint8_t *p, int32_t n) {
    switch (n) {
    case 1: return p[0];
    case 2: return static_cast<uint32_t>(p[0]) << 8 | p[1];
    default: {
        uint32_t v = 0;
        for (int32_t i = 0; i < n; ++i) v = (v << 8) | p[i];
        return v;
    }
    }
}

// Reads `n` ASCII digits at `p`; -1 when one is not a digit. Two digits
// (TLV lengths) are read as such, 3 to 8 (length prefixes) as one word
// where the machine is little-endian: each byte checked and the digits
// combined in pairs, fours and eights, without a loop.
inline int32_t digitsAt(const uint8_t *p, int32_t n) {
    if (n == 2) {
        const uint32_t a = p[0] - uint32_t{'0'};
        const uint32_t b = p[1] - uint32_t{'0'};
        return a > 9 || b > 9 ? -1 : static_cast<int32_t>(a * 10 + b);
    }
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    if (n >= 3 && n <= 8) {
        uint64_t w = 0;
        if (n == 3) {
            w = p[0] | uint64_t{p[1]} << 8 | uint64_t{p[2]} << 16;
        } else {
            uint32_t lo = 0, hi = 0;  // overlapping for fewer than 8: the same bytes in the same places
            std::memcpy(&lo, p, 4);
            std::memcpy(&hi, p + n - 4, 4);
            w = lo | uint64_t{hi} << (8 * (n - 4));
        }
        const uint64_t mask = ~uint64_t{0} >> (8 * (8 - n));
        // Each byte's distance from '0'; one of 10 or more sets its high bit
        // (a carry out of a byte comes only from a byte that already did).
        const uint64_t x = (w ^ 0x3030303030303030ULL) & mask;
        if (((x | (x + 0x7676767676767676ULL)) & 0x8080808080808080ULL) != 0) return -1;
        uint64_t v = x << (8 * (8 - n));  // the digits at the top, zeros ahead of them
        v = (v * 10 + (v >> 8)) & 0x00FF00FF00FF00FFULL;
        v = (v * 100 + (v >> 16)) & 0x0000FFFF0000FFFFULL;
        v = (v * 10000 + (v >> 32)) & 0xFFFFFFFFULL;
        return static_cast<int32_t>(v);
    }
#endif
    int32_t v = 0;
    for (int32_t i = 0; i < n; ++i) {
        const uint32_t digit = p[i] - uint32_t{'0'};
        if (digit > 9) return -1;
        v = v * 10 + static_cast<int32_t>(digit);
    }
    return v;
}

// Reads the subfield of `row` at `pos` of the `n` bytes at `data`, its
// length prefix and then its value: where the value begins, `*length` its
// length; KVX_ERR_COMPOSITE when it does not fit the `n` bytes.
__attribute__((always_inline)) inline int32_t rowedValue(const KvxDialectField &row, const uint8_t *data, int32_t n,
                                                         int32_t pos, int32_t *length) {
    int32_t value = maxValueLength(row);
    if (row.lengthKind != KVX_LEN_FIXED) {
        const int32_t p = prefixBytes(row);
        if (n - pos < p) return KVX_ERR_COMPOSITE;
        value = row.prefixEncoding == KVX_ENC_BINARY ? static_cast<int32_t>(bigEndian(data + pos, p))
                                                     : digitsAt(data + pos, p);
        if (value < 0 || value > row.maxLength) return KVX_ERR_COMPOSITE;
        pos += p;
    }
    if (n - pos < value) return KVX_ERR_COMPOSITE;
    *length = value;
    return pos;
}

// The id a path component names in table `t`; KVX_ERR_PATH when it is not
// of the table's form.
__attribute__((always_inline)) inline int64_t componentId(const KvxSubfieldTable &t, const char *c, int32_t n) {
    if (n == 0) return KVX_ERR_PATH;
    if (t.layout == KVX_LAYOUT_POSITIONAL || t.layout == KVX_LAYOUT_BITMAP) {
        if (n > 4) return KVX_ERR_PATH;
        const int32_t v = digitsAt(reinterpret_cast<const uint8_t *>(c), n);
        return v <= 0 ? KVX_ERR_PATH : v;
    }
    if (t.layout == KVX_LAYOUT_TLV && t.tagEncoding == KVX_ENC_ASCII) {
        if (n != t.tagLength) return KVX_ERR_PATH;
        for (int32_t i = 0; i < n; ++i)
            if ((kKinds.at[static_cast<uint8_t>(c[i])] & kPrintable) == 0) return KVX_ERR_PATH;
        return bigEndian(reinterpret_cast<const uint8_t *>(c), n);
    }
    // Binary tags: hexadecimal, two digits a byte.
    const int32_t bytes = t.layout == KVX_LAYOUT_TLV ? t.tagLength : n / 2;
    if (n % 2 != 0 || n / 2 != bytes || bytes < 1 || bytes > 4) return KVX_ERR_PATH;
    uint32_t v = 0;
    for (int32_t i = 0; i < n; ++i) {
        const uint8_t h = kHexNibble.at[static_cast<uint8_t>(c[i])];
        if (h == kNoNibble) return KVX_ERR_PATH;
        v = (v << 4) | h;
    }
    return v;
}

// A parsed path: the field, then each component's text. Only the first
// `count` components are set.
struct Path {
    int32_t field;
    int32_t count;  // components after the field
    int32_t at[KVX_SUBFIELD_DEPTH + 1];
    int32_t length[KVX_SUBFIELD_DEPTH + 1];
};

// Parses `path` in one pass, reading at most kPathMax + 1 of its characters.
__attribute__((always_inline)) inline int32_t parsePath(const char *path, Path &p) {
    int32_t i = 0;
    int32_t field = 0;
    for (; path[i] >= '0' && path[i] <= '9'; ++i) {
        if (i == 3) return KVX_ERR_PATH;
        field = field * 10 + (path[i] - '0');
    }
    if (i == 0) return KVX_ERR_PATH;
    p.field = field;
    p.count = 0;
    while (path[i] == '.') {
        if (p.count == KVX_SUBFIELD_DEPTH + 1) return KVX_ERR_PATH;
        const int32_t start = ++i;
        while (i <= kPathMax && path[i] != '.' && path[i] != '\0') ++i;
        if (i == start || i > kPathMax) return KVX_ERR_PATH;
        p.at[p.count] = start;
        p.length[p.count] = i - start;
        ++p.count;
    }
    return path[i] == '\0' ? KVX_OK : KVX_ERR_PATH;
}

// The value of one field as subfields are read from it: the message's own
// bytes when it keeps the value as its characters or raw bytes, else (packed,
// EBCDIC) a copy in its characters, wiped when done. The last field asked
// for is kept, so that paths of one field read it once.
class FieldValues {
public:
    FieldValues() = default;
    FieldValues(const FieldValues &) = delete;
    FieldValues &operator=(const FieldValues &) = delete;
    ~FieldValues() {
        if (copied_ > 0) base::wipeSecret(copy_, static_cast<size_t>(copied_));
    }

    // The length of field `field`'s value and its bytes in `*data`, or
    // get()'s refusal (a probe without room reads nothing).
    int32_t read(const KvxDialect &d, const KvxMessage &m, int32_t field, const uint8_t **data) {
        if (field != field_) {
            field_ = field;
            n_ = get(&d, &m, field, nullptr, 0);
            data_ = copy_;
            if (n_ >= 0 || n_ == KVX_ERR_CAPACITY) {
                const KvxMessageSlot &slot = m.slots[field];
                if (slot.row.fieldClass == KVX_CLASS_B || slot.row.valueEncoding == KVX_ENC_ASCII) {
                    data_ = m.data + slot.offset;
                    n_ = slot.length;
                } else {
                    base::wipeSecret(copy_, static_cast<size_t>(copied_));
                    n_ = get(&d, &m, field, copy_, sizeof copy_);
                    copied_ = n_ > 0 ? n_ : 0;
                }
            }
        }
        *data = data_;
        return n_;
    }

    // Whether the value last read is the message's own bytes.
    bool inPlace() const { return data_ != copy_; }

private:
    int32_t field_ = -1;
    int32_t n_ = 0;
    const uint8_t *data_ = nullptr;
    int32_t copied_ = 0;  // the bytes of copy_ to wipe
    uint8_t copy_[kCompositeMax + 1];
};

}  // namespace dialect
}  // namespace kvx

#endif
