// What a dialect's rows mean: whether a row is well formed, and the sizes a
// field's prefix and value take on the wire. Shared by the check, the field
// access and the packing and unpacking of messages.
#ifndef KVX_DIALECT_RULES_H
#define KVX_DIALECT_RULES_H

#include <cstdint>
#include <cstring>

#include "kvx/kvx.h"

// Marks a test that the common case fails (a refusal, or the way out to a
// full path), so that the compiler lays the common case out in one line.
#define KVX_RARELY(condition) __builtin_expect(!!(condition), 0)

namespace kvx {
namespace dialect {

// The last constant of the class and length kind axes.
constexpr uint8_t kLastClass = KVX_CLASS_ZD;
constexpr uint8_t kLastLengthKind = KVX_LEN_LLLLLL;

// Whether the dialect writes a secondary bitmap when a field past 64 is
// present (secondary and always-secondary).
inline bool hasSecondary(uint8_t bitmapKind) {
    return bitmapKind == KVX_BITMAP_SECONDARY || bitmapKind == KVX_BITMAP_ALWAYS_SECONDARY;
}

// Problem of the dialect's own members that the message functions use
// (encodings, bitmap kind, bound); KVX_DIALECT_OK when there is none.
// Inline: every message function asks it first.
inline int32_t headerProblem(const KvxDialect &dialect) {
    const uint8_t type = dialect.typeEncoding;
    if (type != KVX_ENC_ASCII && type != KVX_ENC_EBCDIC && type != KVX_ENC_PACKED)
        return KVX_DIALECT_TYPE_ENCODING;
    const uint8_t bitmap = dialect.bitmapEncoding;
    if (bitmap != KVX_ENC_BINARY && bitmap != KVX_ENC_ASCII && bitmap != KVX_ENC_EBCDIC)
        return KVX_DIALECT_BITMAP_ENCODING;
    if (dialect.bitmapKind < KVX_BITMAP_SECONDARY || dialect.bitmapKind > KVX_BITMAP_ALWAYS_SECONDARY)
        return KVX_DIALECT_BITMAP_KIND;
    if (dialect.unpackBound < 0) return KVX_DIALECT_BOUND;
    return KVX_DIALECT_OK;
}

// The judge of a row: the problem of `row`'s own members (KVX_DIALECT_OK for
// a well-formed row, or an undefined one that is all zero), apart from where
// it stands in the dialect. Every check of a row is this one.
int32_t ownProblem(const KvxDialectField &row);

// Problem of field `field`'s row (0 to 128) within `dialect`: its own members
// and whether the dialect's bitmap kind can carry it (field 1: whether it can
// be the network header). Only the bitmap kind is read of the dialect's own
// members; it need not be valid.
int32_t rowProblem(const KvxDialect &dialect, int field);

// Whether a defined row is well formed: ownProblem's verdict for it. The
// message functions ask it of a row only when the message does not keep it
// checked already (KvxMessage.known), so it need not be fast.
inline bool rowFormed(const KvxDialectField &r) {
    return r.fieldClass != KVX_CLASS_NONE && ownProblem(r) == KVX_DIALECT_OK;
}

// The digits of each length kind's prefix, and the largest maxLength of each.
constexpr uint8_t kPrefixDigits[8] = {0, 2, 3, 4, 1, 5, 6, 0};
constexpr uint16_t kLargestLength[8] = {9999, 99, 999, 9999, 9, 9999, 9999, 0};

inline bool sameRow(const KvxDialectField &a, const KvxDialectField &b) {
    uint64_t a8, b8;
    uint32_t a4, b4;
    std::memcpy(&a8, &a, 8);
    std::memcpy(&b8, &b, 8);
    std::memcpy(&a4, reinterpret_cast<const unsigned char *>(&a) + 8, 4);
    std::memcpy(&b4, reinterpret_cast<const unsigned char *>(&b) + 8, 4);
    return a8 == b8 && a4 == b4;
}

// Whether bitmap kind `bitmap` has a bit for field `field` (0 to 128): 2 to
// 64 always, 65 to 128 under the secondary kinds, 128 (in 64's place) under
// 128-under-64.
inline bool bitmapCarries(uint8_t bitmap, int field) {
    if (field < 2) return false;
    if (field <= 64) return true;
    return bitmap == KVX_BITMAP_128_UNDER_64 ? field == 128 : bitmap != KVX_BITMAP_PRIMARY;
}

// Whether the dialect's bitmap kind carries defined field `field`; field 128
// under bit 64 is read back as 64, so the two rows must be one.
inline bool rowCarried(const KvxDialect &dialect, int field) {
    if (!bitmapCarries(dialect.bitmapKind, field)) return false;
    return field != 128 || dialect.bitmapKind != KVX_BITMAP_128_UNDER_64 ||
           sameRow(dialect.fields[128], dialect.fields[64]);
}

// rowProblem(dialect, field) == KVX_DIALECT_OK for a defined row. `checked`
// says the row is one that passed before (the one a message keeps for a
// value), so only its place in the bitmap is looked at again.
inline bool rowUsable(const KvxDialect &dialect, int field, bool checked = false) {
    return (checked || rowFormed(dialect.fields[field])) && rowCarried(dialect, field);
}

// An undefined row: all zero.
inline bool rowEmpty(const KvxDialectField &r) {
    static const KvxDialectField empty{};
    return sameRow(r, empty);
}

// Characters (bytes for b) of a value of `row`: the largest, and the only
// one for a fixed field. x+n counts its sign on top of maxLength.
inline int32_t maxValueLength(const KvxDialectField &row) {
    return row.maxLength + (row.fieldClass == KVX_CLASS_XN ? 1 : 0);
}

// Whether `row` carries a value of `length` characters (bytes for b): the
// only length of a fixed field, at most the maximum of a variable one.
inline bool lengthFits(const KvxDialectField &row, int32_t length) {
    return row.lengthKind == KVX_LEN_FIXED ? length == maxValueLength(row) : length <= row.maxLength;
}

// Bytes of `row`'s length prefix on the wire (0 for a fixed field): by
// length kind and prefix encoding, the digits themselves in ASCII or EBCDIC,
// else (digits + 1) / 2 bytes, packed or binary.
struct PrefixSizes {
    uint8_t bytes[8][8];
};
constexpr PrefixSizes makePrefixSizes() {
    PrefixSizes t{};
    for (unsigned kind = 1; kind < 8; ++kind)
        for (unsigned enc = 0; enc < 8; ++enc) {
            const unsigned digits = kPrefixDigits[kind];
            const bool text = enc == KVX_ENC_ASCII || enc == KVX_ENC_EBCDIC;
            t.bytes[kind][enc] = static_cast<uint8_t>(text ? digits : (digits + 1) / 2);
        }
    return t;
}
static constexpr PrefixSizes kPrefixSizes = makePrefixSizes();
inline int32_t prefixBytes(const KvxDialectField &row) {
    return kPrefixSizes.bytes[row.lengthKind & 7][row.prefixEncoding & 7];
}

// Bytes that a value of `length` characters (bytes for b) takes on the wire.
inline int32_t wireBytes(const KvxDialectField &row, int32_t length) {
    if (row.valueEncoding == KVX_ENC_PACKED) return (length + 1) / 2;
    if (row.fieldClass == KVX_CLASS_B && row.valueEncoding != KVX_ENC_BINARY) return 2 * length;
    return length;
}

// Bytes of the message type and of one bitmap on the wire.
inline int32_t typeBytes(const KvxDialect &dialect) {
    return dialect.typeEncoding == KVX_ENC_PACKED ? 2 : 4;
}
inline int32_t bitmapBytes(const KvxDialect &dialect) {
    return dialect.bitmapEncoding == KVX_ENC_BINARY ? 8 : 16;
}

// Bits of KvxMessage.present: field n (1 to 128) is bit 63 - (n - 1) % 64
// of word (n - 1) / 64, so word 0 is the primary bitmap as a big-endian number.
inline uint64_t fieldBit(int field) { return uint64_t{1} << (63 - (field - 1) % 64); }
inline bool isPresent(const KvxMessage &message, int field) {
    return (message.present[(field - 1) / 64] & fieldBit(field)) != 0;
}

// The lowest field of the non-zero `bits` of word `word`, taken out of them.
inline int nextField(uint64_t *bits, int word) {
    // By the index of the highest bit set, which takes it out in one step.
    const int top = 63 ^ __builtin_clzll(*bits);
    *bits &= ~(uint64_t{1} << top);
    return 64 * word + 64 - top;
}

// The marker of a prepared message ("KVMS").
constexpr uint32_t kMessageMarker = 0x534D564B;

// Whether the row that the message keeps for field `field` is that of the
// dialect, and was checked when the message took it.
inline bool keptRow(const KvxDialect &dialect, const KvxMessage &message, int field) {
    return (message.known[(field - 1) / 64] & fieldBit(field)) != 0 &&
           sameRow(message.slots[field].row, dialect.fields[field]);
}

}  // namespace dialect
}  // namespace kvx

#endif
