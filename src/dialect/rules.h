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
    if (dialect.bitmapKind < KVX_BITMAP_SECONDARY || dialect.bitmapKind > KVX_BITMAP_128_UNDER_64)
        return KVX_DIALECT_BITMAP_KIND;
    if (dialect.unpackBound < 0) return KVX_DIALECT_BOUND;
    return KVX_DIALECT_OK;
}

// Problem of field `field`'s row (0 to 128) within `dialect`: its own members
// and whether the dialect's bitmap kind can carry it. Only the bitmap kind is
// read of the dialect's own members; it need not be valid.
int32_t rowProblem(const KvxDialect &dialect, int field);

// The value encodings each class may be written in, by KVX_CLASS_*, as bits
// 1 << KVX_ENC_*.
constexpr uint8_t kCharEncodings = 1 << KVX_ENC_ASCII | 1 << KVX_ENC_EBCDIC;
constexpr uint8_t kClassEncodings[16] = {
    /* none */ 0,
    /* n    */ kCharEncodings | 1 << KVX_ENC_PACKED,
    /* a, s, an, as, ns, ans */ kCharEncodings, kCharEncodings, kCharEncodings, kCharEncodings, kCharEncodings,
    kCharEncodings,
    /* b    */ kCharEncodings | 1 << KVX_ENC_BINARY,
    /* z, x+n, hex */ kCharEncodings | 1 << KVX_ENC_PACKED, kCharEncodings | 1 << KVX_ENC_PACKED,
    kCharEncodings | 1 << KVX_ENC_PACKED,
    0, 0, 0, 0};

// Whether a character may pad a value: any printable one for characters
// (table 0), one with a packed half-byte for packed n, x+n or hex (1) and
// packed z (2).
struct PadTables {
    bool ok[3][256];
};
constexpr PadTables makePadTables() {
    PadTables t{};
    for (unsigned c = 0x20; c <= 0x7E; ++c) {
        t.ok[0][c] = true;
        t.ok[1][c] = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
        t.ok[2][c] = c >= 0x30 && c <= 0x3F;
    }
    return t;
}
static constexpr PadTables kPadTables = makePadTables();

// ownProblem(row) == KVX_DIALECT_OK for a defined row, with few branches:
// the message functions ask it of every row they have not checked before.
inline bool rowFormed(const KvxDialectField &r) {
    const unsigned cls = r.fieldClass, kind = r.lengthKind, value = r.valueEncoding, pad = r.pad;
    constexpr uint16_t largest[4] = {9999, 99, 999, 9999};
    const bool fixed = kind == KVX_LEN_FIXED;
    const bool packed = value == KVX_ENC_PACKED;
    bool ok = cls >= KVX_CLASS_N && cls <= KVX_CLASS_HEX;
    ok &= kind <= KVX_LEN_LLLL;
    ok &= static_cast<unsigned>(r.maxLength - 1) < largest[kind & 3];
    ok &= fixed ? r.prefixEncoding == KVX_ENC_NONE : static_cast<unsigned>(r.prefixEncoding - 1) < 4;
    ok &= value < 8 && ((kClassEncodings[cls & 15] >> value) & 1) != 0;
    ok &= fixed || cls != KVX_CLASS_XN;
    const bool mayPad = fixed && cls != KVX_CLASS_B && cls != KVX_CLASS_XN;
    ok &= pad == KVX_PAD_NONE ? r.padChar == 0
                              : pad <= KVX_PAD_RIGHT && mayPad &&
                                    kPadTables.ok[packed ? (cls == KVX_CLASS_Z ? 2 : 1) : 0][r.padChar];
    ok &= packed ? static_cast<unsigned>(r.oddPad - 1) < 2 && r.oddNibble < 16
                 : r.oddPad == KVX_PAD_NONE && r.oddNibble == 0;
    ok &= (r.reserved[0] | r.reserved[1]) == 0;
    return ok;
}

inline bool sameRow(const KvxDialectField &a, const KvxDialectField &b) {
    uint64_t a8, b8;
    uint32_t a4, b4;
    std::memcpy(&a8, &a, 8);
    std::memcpy(&b8, &b, 8);
    std::memcpy(&a4, reinterpret_cast<const unsigned char *>(&a) + 8, 4);
    std::memcpy(&b4, reinterpret_cast<const unsigned char *>(&b) + 8, 4);
    return a8 == b8 && a4 == b4;
}

// Whether the dialect's bitmap kind carries defined field `field`; field 128
// under bit 64 is read back as 64, so the two rows must be one.
inline bool rowCarried(const KvxDialect &dialect, int field) {
    const uint8_t bitmap = dialect.bitmapKind;
    if (field < 2 || (field > 64 && bitmap == KVX_BITMAP_PRIMARY)) return false;
    if (field > 64 && bitmap == KVX_BITMAP_128_UNDER_64)
        return field == 128 && sameRow(dialect.fields[128], dialect.fields[64]);
    return true;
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
// else 1 byte for LL and 2 for LLL and LLLL.
inline int32_t prefixBytes(const KvxDialectField &row) {
    static constexpr uint8_t bytes[4][8] = {
        /* fixed */ {0, 0, 0, 0, 0, 0, 0, 0},
        /* LL    */ {1, 2, 2, 1, 1, 1, 1, 1},
        /* LLL   */ {2, 3, 3, 2, 2, 2, 2, 2},
        /* LLLL  */ {2, 4, 4, 2, 2, 2, 2, 2},
    };
    return bytes[row.lengthKind & 3][row.prefixEncoding & 7];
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
    const int lead = __builtin_clzll(*bits);
    *bits &= ~(uint64_t{1} << (63 - lead));
    return 64 * word + lead + 1;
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
