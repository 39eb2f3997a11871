// Packing a KvxMessage into the wire form of a dialect.
#include <cstring>

#include "codec/bytes.h"
#include "codec/digits.h"
#include "dialect/charsets.h"
#include "dialect/dialect.h"
#include "dialect/rules.h"
#include "dialect/values.h"
#include "dialect/wire_forms.h"

namespace kvx {
namespace dialect {

namespace {

// Whether `row`'s wire form can carry every character of a kept value.
bool carriable(const KvxMessageSlot &slot, const uint8_t *kept, const KvxDialectField &row) {
    if (row.valueEncoding != KVX_ENC_PACKED) return true;
    const ByteTable &nibbles = nibblesOf(row);
    for (int32_t i = 0; i < slot.length; ++i)
        if (nibbles.at[keptChar(slot.row, kept, slot.length, i)] == kNoNibble) return false;
    return true;
}

// Writes the kept value of `slot` at `kept` in `row`'s wire form; returns
// the position after it.
uint8_t *writeKept(const KvxDialectField &row, const KvxMessageSlot &slot, const uint8_t *kept, uint8_t *out) {
    const KvxDialectField &form = slot.row;
    const int32_t length = slot.length;
    return writeWire(
        row, [&form, kept, length](int32_t k) { return keptChar(form, kept, length, k); }, length, row.oddNibble,
        out);
}

// Checks and measures the network header for a dialect that has one: the
// bytes it takes, or the refusal.
__attribute__((noinline)) int32_t measureHeader(const KvxDialect &dialect, const KvxMessage &message) {
    const KvxDialectField &row = dialect.fields[1];
    if (rowProblem(dialect, 1) != KVX_DIALECT_OK) return KVX_ERR_DIALECT;
    if (!message.hasHeader) return KVX_ERR_ABSENT;
    const KvxMessageSlot &slot = message.slots[1];
    if (slot.offset > KVX_MSG_DATA_SIZE ||
        static_cast<uint32_t>(keptBytes(slot.row, slot.length)) > KVX_MSG_DATA_SIZE - slot.offset)
        return KVX_ERR_MESSAGE;
    if (!lengthFits(row, slot.length)) return KVX_ERR_VALUE_LENGTH;
    if (!carriable(slot, message.data + slot.offset, row)) return KVX_ERR_VALUE_CLASS;
    return wireBytes(row, slot.length);
}

}  // namespace

namespace {

// What packing writes for one stretch of the output: the prefix of `field`
// when it has one, then the value bytes of one or more fields.
enum : uint8_t {
    kCopy,     // `bytes` bytes from `src`: kept values that are already their wire form, one after another
    kHex,      // field's kept b value, `bytes` bytes, written as hexadecimal
    kConvert,  // field's kept value written in the form of the dialect's row
};
struct Piece {
    const uint8_t *src;
    int32_t bytes;
    uint8_t field;
    uint8_t kind;
    uint8_t prefixed;
};

// How a value kept in the form of the dialect's own row `row` is written:
// as hexadecimal for b in text, else copied, unless it is an odd count of
// packed characters whose spare half-byte is not the row's.
inline uint8_t sameRowKind(const KvxDialectField &row, const uint8_t *kept, int32_t length) {
    if (isHexRow(row)) return kHex;
    return !isPackedRow(row) || !(length & 1) || keptSpare(row, kept, length) == row.oddNibble ? kCopy : kConvert;
}

// Checks and measures present field `field` in every case: returns the
// bytes it takes in the dialect's form, prefix included, and sets `kind`;
// or returns the refusal.
__attribute__((noinline)) int32_t measure(const KvxDialect &dialect, const KvxMessage &message, int field,
                                          uint8_t *kind) {
    const KvxDialectField &row = dialect.fields[field];
    const KvxMessageSlot &slot = message.slots[field];
    const bool same = (message.known[(field - 1) / 64] & fieldBit(field)) && sameRow(slot.row, row);
    if (!same) {
        if (row.fieldClass == KVX_CLASS_NONE) return rowEmpty(row) ? KVX_ERR_FIELD : KVX_ERR_DIALECT;
        if (!rowFormed(row)) return KVX_ERR_DIALECT;
    }
    if (field > 64 && !rowCarried(dialect, field)) return KVX_ERR_DIALECT;
    const int32_t length = slot.length;
    if (slot.offset > KVX_MSG_DATA_SIZE ||
        static_cast<uint32_t>(keptBytes(slot.row, length)) > KVX_MSG_DATA_SIZE - slot.offset)
        return KVX_ERR_MESSAGE;
    if (!lengthFits(row, length)) return KVX_ERR_VALUE_LENGTH;
    const uint8_t *kept = message.data + slot.offset;
    if (same) {
        *kind = sameRowKind(row, kept, length);
    } else {
        if (!carriable(slot, kept, row)) return KVX_ERR_VALUE_CLASS;
        *kind = kConvert;
    }
    return prefixBytes(row) + wireBytes(row, length);
}

}  // namespace

namespace {

// What packing will write, decided before a byte is: the network header's
// bytes, the bitmaps, the pieces of the fields, and the total.
struct Plan {
    Piece pieces[128];
    int count;
    int32_t headerSize;
    uint64_t primary, secondary;  // as written
    bool twoMaps;
    int64_t total;
};

// What the short plan returns for a field it does not take (planFields).
constexpr int32_t kOtherField = 1;

// Whether every field of `bits`, word `word` of the present mask, is one that
// the dialect's bitmap kind carries (rowCarried of each): all of word 0 but
// bit 1, which is no field's; of word 1 all under the secondary kinds, and
// only 128 under 128-under-64, its row being 64's.
inline bool wordCarried(const KvxDialect &dialect, uint64_t bits, int word) {
    if (word == 0 || bits == 0) return (bits & fieldBit(1)) == 0;
    if (hasSecondary(dialect.bitmapKind)) return true;
    return dialect.bitmapKind == KVX_BITMAP_128_UNDER_64 && bits == fieldBit(128) &&
           sameRow(dialect.fields[128], dialect.fields[64]);
}

// The fields of step 1: checks and measures each present field and notes
// what to write as pieces: values kept in their wire form that lie one
// behind the other in the message, with no prefix between them, are copied
// as one. Short: only fields set or unpacked under the dialect's own row,
// which was checked then, so that a fixed value has its length (measure's
// case of the same row, in short); any other field ends it with kOtherField,
// and the loop that measures such fields runs instead (which calls
// measure, so that the short loop calls nothing and keeps its values in
// registers). Returns KVX_OK, or the refusal, and adds the bytes to `sum`.
template <bool Short>
__attribute__((always_inline)) inline int32_t planFields(const KvxDialect *dialect, const KvxMessage *message,
                                                         Plan &p, int64_t &sum) {
    Piece *pieces = p.pieces;
    int count = 0;
    int64_t total = sum;
    int32_t running = 0;  // wire value bytes before the field, for the bound
    const int32_t bound = dialect->unpackBound;
    const uint8_t *joins = nullptr;  // where the last copy piece ends
    int32_t lastBytes = 0;           // the last piece's bytes, kept out of memory while it grows
    for (int word = 0; word < 2; ++word) {
        const uint64_t known = message->known[word];
        // The short way asks once a word whether every field is kept
        // checked and carried by the bitmap kind.
        if (Short && ((message->present[word] & ~known) != 0 || !wordCarried(*dialect, message->present[word], word)))
            return kOtherField;
        for (uint64_t rest = message->present[word]; rest != 0;) {
            const int field = nextField(&rest, word);
            const KvxDialectField &row = dialect->fields[field];
            const KvxMessageSlot &slot = message->slots[field];
            const int32_t length = slot.length;
            const bool packed = row.valueEncoding == KVX_ENC_PACKED;
            const int32_t keptSize = packed ? (length + 1) / 2 : length;
            const int32_t prefix = prefixBytes(row);
            int32_t wire;
            uint8_t kind;
            if ((Short || ((known & fieldBit(field)) && (field <= 64 || rowCarried(*dialect, field)))) &&
                sameRow(slot.row, row) && uint64_t{slot.offset} + static_cast<uint32_t>(keptSize) <= KVX_MSG_DATA_SIZE &&
                length <= maxValueLength(row)) {
                wire = prefix + (isHexRow(row) ? 2 * length : keptSize);
                kind = sameRowKind(row, message->data + slot.offset, length);
            } else if (Short) {
                return kOtherField;
            } else {
                wire = measure(*dialect, *message, field, &kind);
                if (wire < 0) return wire;
            }
            if (bound > 0) {
                if (running + length >= bound) return Short ? kOtherField : KVX_ERR_BOUND;
                running += wire - prefix;
            }
            total += wire;
            const uint8_t *kept = message->data + slot.offset;
            if (kind == kCopy && prefix == 0 && kept == joins) {
                lastBytes += keptSize;
            } else {
                if (count > 0) pieces[count - 1].bytes = lastBytes;
                lastBytes = kind == kCopy ? keptSize : length;
                pieces[count++] = Piece{kept, lastBytes, static_cast<uint8_t>(field), kind,
                                        static_cast<uint8_t>(prefix != 0)};
            }
            joins = kind == kCopy ? kept + keptSize : nullptr;
        }
    }
    if (count > 0) pieces[count - 1].bytes = lastBytes;
    p.count = count;
    sum = total;
    return KVX_OK;
}

// planFields' short way, a function of its own, so that its values are
// allocated registers apart from pack's.
__attribute__((noinline)) int32_t planShort(const KvxDialect *dialect, const KvxMessage *message, Plan &p,
                                            int64_t &sum) {
    return planFields<true>(dialect, message, p, sum);
}

// Step 1: checks and measures every part of the message under the dialect
// and notes what to write (planFields). Returns KVX_OK or the refusal.
__attribute__((always_inline)) inline int32_t plan(const KvxDialect *dialect, const KvxMessage *message,
                                                   Plan &p) {
    // The network header, when the dialect has one: measured here, written first.
    p.headerSize = 0;
    if (KVX_RARELY(!rowEmpty(dialect->fields[1]))) {
        p.headerSize = measureHeader(*dialect, *message);
        if (p.headerSize < 0) return p.headerSize;
    }
    if (!message->hasType) return KVX_ERR_ABSENT;
    const auto *type = reinterpret_cast<const uint8_t *>(message->messageType);
    if (dialect->typeEncoding == KVX_ENC_PACKED)
        for (int i = 0; i < 4; ++i)
            if (kHexNibble.at[type[i]] == kNoNibble) return KVX_ERR_VALUE_CLASS;

    uint64_t primary = message->present[0];
    const uint64_t secondary = message->present[1];
    const bool underBit64 = dialect->bitmapKind == KVX_BITMAP_128_UNDER_64;
    if (underBit64 && (secondary & fieldBit(128)) && (primary & fieldBit(64))) return KVX_ERR_SHARED_BIT;

    int64_t total = p.headerSize + typeBytes(*dialect) + bitmapBytes(*dialect);
    int32_t result = planShort(dialect, message, p, total);
    if (KVX_RARELY(result == kOtherField)) result = planFields<false>(dialect, message, p, total);
    if (result != KVX_OK) return result;
    p.twoMaps = dialect->bitmapKind == KVX_BITMAP_ALWAYS_SECONDARY ||
                (dialect->bitmapKind == KVX_BITMAP_SECONDARY && secondary != 0);
    if (p.twoMaps) total += bitmapBytes(*dialect);
    if (p.twoMaps) primary |= fieldBit(1);
    if (underBit64 && (secondary & fieldBit(128))) primary |= fieldBit(64);
    p.primary = primary;
    p.secondary = secondary;
    p.total = total;
    return KVX_OK;
}

// Step 2: writes what plan() decided, which fits; returns the end.
__attribute__((always_inline)) inline uint8_t *write(const KvxDialect *dialect, const KvxMessage *message,
                                                     const Plan &p, uint8_t *pos) {
    if (p.headerSize > 0)
        pos = writeKept(dialect->fields[1], message->slots[1], message->data + message->slots[1].offset, pos);
    const auto *type = reinterpret_cast<const uint8_t *>(message->messageType);
    switch (dialect->typeEncoding) {
    case KVX_ENC_PACKED:
        pos[0] = static_cast<uint8_t>(kHexNibble.at[type[0]] << 4 | kHexNibble.at[type[1]]);
        pos[1] = static_cast<uint8_t>(kHexNibble.at[type[2]] << 4 | kHexNibble.at[type[3]]);
        pos += 2;
        break;
    case KVX_ENC_EBCDIC:
        for (int i = 0; i < 4; ++i) *pos++ = kLatin1ToEbcdic.at[type[i]];
        break;
    default:
        std::memcpy(pos, type, 4);
        pos += 4;
    }
    pos = writeBitmap(dialect->bitmapEncoding, p.primary, pos);
    if (p.twoMaps) pos = writeBitmap(dialect->bitmapEncoding, p.secondary, pos);
    for (int i = 0; i < p.count; ++i) {
        const Piece &piece = p.pieces[i];
        const int field = piece.field;
        const KvxDialectField &row = dialect->fields[field];
        if (piece.prefixed) pos = writePrefix(row, message->slots[field].length, pos);
        if (piece.kind == kCopy) {
            codec::moveBytes(pos, piece.src, static_cast<size_t>(piece.bytes));
            pos += piece.bytes;
        } else if (piece.kind == kHex) {
            pos = writeHex(piece.src, piece.bytes, row.valueEncoding == KVX_ENC_EBCDIC, pos);
        } else {
            pos = writeKept(row, message->slots[field], piece.src, pos);
        }
    }
    return pos;
}

}  // namespace

int32_t pack(const KvxDialect *dialect, const KvxMessage *message, uint8_t *out, int32_t capacity) {
    if (dialect == nullptr || message == nullptr || (out == nullptr && capacity > 0)) return KVX_ERR_NULL;
    if (message->marker != kMessageMarker || message->fill > KVX_MSG_DATA_SIZE) return KVX_ERR_MESSAGE;
    if (headerProblem(*dialect) != KVX_DIALECT_OK) return KVX_ERR_DIALECT;
    Plan p;
    const int32_t refusal = plan(dialect, message, p);
    if (refusal != KVX_OK) return refusal;
    if (p.total > capacity) return KVX_ERR_CAPACITY;
    return static_cast<int32_t>(write(dialect, message, p, out) - out);
}

}  // namespace dialect
}  // namespace kvx
