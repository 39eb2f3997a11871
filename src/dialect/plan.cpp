// Message plans: a message type and a list of fields of one dialect, checked
// once, then packed from values straight into wire bytes and read from wire
// bytes straight into values, with the checks and the forms of set, pack,
// unpack and get (message.cpp, pack.cpp, unpack.cpp) and no KvxMessage
// between. Contracts: the kvx_msg_plan_ functions in include/kvx/kvx.h.
#include "dialect/plan.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "codec/bytes.h"
#include "dialect/charsets.h"
#include "dialect/classes.h"
#include "dialect/rules.h"
#include "dialect/values.h"
#include "dialect/wire_forms.h"

namespace kvx {
namespace dialect {

namespace {

// The marker of a prepared plan ("KPLN").
constexpr uint32_t kPlanMarker = 0x4E4C504B;

// Where the dialect's own members that a plan depends on lie: typeEncoding,
// bitmapEncoding, bitmapKind, reserved and unpackBound, 8 bytes.
constexpr size_t kDialectHeadAt = offsetof(KvxDialect, typeEncoding);
static_assert(offsetof(KvxDialect, unpackBound) + 4 == kDialectHeadAt + 8, "the dialect's head is 8 bytes");

inline uint64_t headOf(const KvxDialect &dialect) {
    return load64(reinterpret_cast<const uint8_t *>(&dialect) + kDialectHeadAt);
}

inline uint64_t mix(uint64_t h, uint64_t v) {
    h = (h ^ v) * 0x9E3779B97F4A7C15ULL;
    return h ^ (h >> 29);
}

// The check word of a plan: its count, message type, the dialect's head,
// twoMaps and reserved, and its bitmaps, each word turned apart and folded
// in, then mixed once. Garbage that carries the marker by chance fails it
// (any one byte changed changes it); the fields and rows are held against
// the dialect's.
uint64_t checkWord(const KvxMsgPlan &plan) {
    const uint64_t counted = static_cast<uint32_t>(plan.count) |
                             uint64_t{load32(reinterpret_cast<const uint8_t *>(plan.messageType))} << 32;
    const uint64_t spare = plan.twoMaps | uint64_t{plan.reserved[0]} << 8 | uint64_t{plan.reserved[1]} << 16 |
                           uint64_t{plan.reserved[2]} << 24 | uint64_t{load32(plan.reserved2)} << 32;
    auto turn = [](uint64_t v, int by) { return v << by | v >> (64 - by); };
    const uint64_t folded = counted ^ turn(load64(plan.dialectHead), 13) ^ turn(spare, 29) ^
                            turn(plan.maps[0], 41) ^ turn(plan.maps[1], 53);
    return mix(0x6B76785F706C616EULL, folded);  // one-to-one in folded
}

inline bool underBit64(const KvxMsgPlan &plan) { return plan.dialectHead[2] == KVX_BITMAP_128_UNDER_64; }

// KVX_OK when `plan` is one that planPrepare made for `dialect` as it is now:
// the marker and the check word right, the dialect's head and every planned
// row the same as the dialect's, the fields ascending. Else KVX_ERR_PLAN.
int32_t planRefusal(const KvxDialect &dialect, const KvxMsgPlan &plan) {
    if (KVX_RARELY(plan.marker != kPlanMarker || static_cast<uint32_t>(plan.count) > KVX_MSG_PLAN_FIELDS ||
                   load64(plan.dialectHead) != headOf(dialect) || !rowEmpty(dialect.fields[1]) ||
                   checkWord(plan) != plan.check))
        return KVX_ERR_PLAN;
    // The fields ascending (so the last is the largest), each row the
    // dialect's: with SSE2 a row and the 4 bytes after it in one load from
    // each side (both stay inside their structures), the 4 left out of the
    // comparison.
    int previous = 1;
    uint32_t disorder = 0;
    // Rows by address, so that a field byte of garbage reads inside the
    // dialect however large it is.
    const uint8_t *rows = reinterpret_cast<const uint8_t *>(&dialect) + offsetof(KvxDialect, fields);
#if defined(__SSE2__)
    // The order 16 fields at a time: each byte above the one before it (the
    // first above 1), lanes past the count left out.
    const int32_t count = plan.count;
    for (int32_t i = 0; i < count; i += 16) {
        const __m128i now = _mm_loadu_si128(reinterpret_cast<const __m128i *>(plan.fields + i));
        const __m128i before = i == 0 ? _mm_or_si128(_mm_slli_si128(now, 1), _mm_cvtsi32_si128(1))
                                      : _mm_loadu_si128(reinterpret_cast<const __m128i *>(plan.fields + i - 1));
        const int notAbove = _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_subs_epu8(now, before), _mm_setzero_si128()));
        const int lanes = count - i >= 16 ? 0xFFFF : (1 << (count - i)) - 1;
        disorder |= static_cast<uint32_t>(notAbove & lanes);
    }
    if (count > 0) previous = plan.fields[count - 1];
    __m128i differs = _mm_setzero_si128();
    for (int32_t i = 0; i < count; ++i) {
        const size_t field = plan.fields[i];
        const __m128i ours = _mm_loadu_si128(reinterpret_cast<const __m128i *>(&plan.rows[i]));
        const __m128i theirs = _mm_loadu_si128(reinterpret_cast<const __m128i *>(rows + 12 * field));
        differs = _mm_or_si128(differs, _mm_xor_si128(ours, theirs));
    }
    const bool same = (_mm_movemask_epi8(_mm_cmpeq_epi8(differs, _mm_setzero_si128())) & 0x0FFF) == 0x0FFF;
    const bool ordered = disorder == 0;
#else
    uint64_t differs = 0;
    for (int32_t i = 0; i < plan.count; ++i) {
        const int field = plan.fields[i];
        disorder |= static_cast<uint32_t>(field - previous - 1);
        const auto *mine = reinterpret_cast<const uint8_t *>(&plan.rows[i]);
        differs |= (load64(mine) ^ load64(rows + 12 * field)) | (load32(mine + 8) ^ load32(rows + 12 * field + 8));
        previous = field;
    }
    const bool same = differs == 0;
    // A field not above the one before gives a negative step, its sign bit set.
    const bool ordered = (disorder >> 31) == 0;
#endif
    if (KVX_RARELY(!same || !ordered || previous > 128)) return KVX_ERR_PLAN;
    if (previous == 128 && underBit64(plan) && !sameRow(plan.row64, dialect.fields[64])) return KVX_ERR_PLAN;
    return KVX_OK;
}

// Whether the `n` characters at `p` (EBCDIC when asked) are hexadecimal
// digits of either case.
bool hexChars(const uint8_t *p, int32_t n, bool ebcdic) {
    if (!ebcdic) return classTakes(KVX_CLASS_HEX, p, n);
    for (int32_t i = 0; i < n; ++i)
        if (kHexNibble.at[kEbcdicToLatin1.at[p[i]]] == kNoNibble) return false;
    return true;
}

// Reads a bitmap as the big-endian number of its 8 bytes; false for a
// hexadecimal one that holds another character.
bool readBitmap(uint8_t encoding, const uint8_t *p, uint64_t *bits) {
    uint8_t bytes[8];
    if (encoding == KVX_ENC_BINARY) {
        std::memcpy(bytes, p, 8);
    } else {
        const bool ebcdic = encoding == KVX_ENC_EBCDIC;
        if (!hexChars(p, 16, ebcdic)) return false;
        readHex(p, 8, ebcdic, bytes);
    }
    *bits = __builtin_bswap64(load64(bytes));
    return true;
}

// The message type in the dialect's wire form (4 digits, checked).
int32_t writeType(uint8_t encoding, const char *type, uint8_t *out) {
    const auto *t = reinterpret_cast<const uint8_t *>(type);
    switch (encoding) {
    case KVX_ENC_PACKED:
        out[0] = static_cast<uint8_t>((t[0] - '0') << 4 | (t[1] - '0'));
        out[1] = static_cast<uint8_t>((t[2] - '0') << 4 | (t[3] - '0'));
        return 2;
    case KVX_ENC_EBCDIC:
        for (int i = 0; i < 4; ++i) out[i] = kLatin1ToEbcdic.at[t[i]];
        return 4;
    default:
        std::memcpy(out, t, 4);
        return 4;
    }
}

// Writes the `length` characters at `value`, padded to `n` as the row
// pads, in `row`'s wire form: what set keeps for them and packing then
// writes under the same row. Returns the position after them.
uint8_t *writeValue(const KvxDialectField &row, const uint8_t *value, int32_t length, int32_t n, uint8_t *out) {
    if (n == length) {
        if (length == 0) return out;
        if (isPackedRow(row)) return packChars(value, n, row.oddPad, row.oddNibble, out);
        if (isHexRow(row)) return writeHex(value, n, row.valueEncoding == KVX_ENC_EBCDIC, out);
        if (isEbcdicText(row)) {
            for (int32_t i = 0; i < n; ++i) out[i] = kLatin1ToEbcdic.at[value[i]];
        } else {
            std::memcpy(out, value, static_cast<size_t>(n));
        }
        return out + n;
    }
    const int32_t before = row.pad == KVX_PAD_LEFT ? n - length : 0;
    if (!isPackedRow(row) && !isEbcdicText(row)) {
        const size_t fillers = static_cast<size_t>(n - length);
        codec::fillBytes(before > 0 ? out : out + length, row.padChar, fillers);
        if (length > 0) std::memcpy(out + before, value, static_cast<size_t>(length));
        return out + n;
    }
    const uint8_t pad = row.padChar;
    return writeWire(
        row, [value, before, length, pad](int32_t i) { return i >= before && i < before + length ? value[i - before] : pad; },
        n, row.oddNibble, out);
}

}  // namespace

int32_t planPrepare(const KvxDialect *dialect, const uint8_t *messageType, const int32_t *fields, int32_t count,
                    KvxMsgPlan *plan) {
    if (dialect == nullptr || messageType == nullptr || plan == nullptr || (count > 0 && fields == nullptr))
        return KVX_ERR_NULL;
    if (headerProblem(*dialect) != KVX_DIALECT_OK) return KVX_ERR_DIALECT;
    if (!rowEmpty(dialect->fields[1])) return KVX_ERR_PLAN_HEADER;
    if (count < 0 || count > KVX_MSG_PLAN_FIELDS) return KVX_ERR_LENGTH;
    if (!allPass<KVX_CLASS_N>(messageType, 4)) return KVX_ERR_VALUE_CLASS;
    KvxMsgPlan p;
    std::memset(&p, 0, sizeof p);
    int previous = 1;
    for (int32_t i = 0; i < count; ++i) {
        const int32_t field = fields[i];
        if (field < 2 || field > 128 || field <= previous) return KVX_ERR_FIELD;
        const KvxDialectField &row = dialect->fields[field];
        // As set judges a row: undefined, faulty, or one the bitmap kind
        // cannot carry.
        if (row.fieldClass == KVX_CLASS_NONE) return rowEmpty(row) ? KVX_ERR_FIELD : KVX_ERR_DIALECT;
        if (!rowUsable(*dialect, field)) return KVX_ERR_DIALECT;
        if (field == 128 && previous == 64 && dialect->bitmapKind == KVX_BITMAP_128_UNDER_64)
            return KVX_ERR_SHARED_BIT;
        p.fields[i] = static_cast<uint8_t>(field);
        p.rows[i] = row;
        previous = field;
    }
    p.marker = kPlanMarker;
    p.count = count;
    std::memcpy(p.messageType, messageType, 4);
    std::memcpy(p.dialectHead, reinterpret_cast<const uint8_t *>(dialect) + kDialectHeadAt, 8);
    if (previous == 128 && dialect->bitmapKind == KVX_BITMAP_128_UNDER_64) p.row64 = dialect->fields[64];
    // The bitmaps as packing writes them: bit 1 when the secondary follows,
    // field 128 in bit 64 under 128-under-64.
    for (int32_t i = 0; i < count; ++i) p.maps[(p.fields[i] - 1) / 64] |= fieldBit(p.fields[i]);
    const uint8_t kind = dialect->bitmapKind;
    p.twoMaps = kind == KVX_BITMAP_ALWAYS_SECONDARY || (kind == KVX_BITMAP_SECONDARY && p.maps[1] != 0) ? 1 : 0;
    if (p.twoMaps) p.maps[0] |= fieldBit(1);
    if (kind == KVX_BITMAP_128_UNDER_64 && p.maps[1] != 0) {
        p.maps[0] |= fieldBit(64);
        p.maps[1] = 0;
    }
    p.check = checkWord(p);
    std::memcpy(plan, &p, sizeof p);
    return KVX_OK;
}

namespace {

// How a row's value stands on the wire, for the two steps of the calls
// below: kText its characters (bytes for b) as they are, ASCII or binary;
// kPacked two to a byte; kHex a b value as hexadecimal text; kEbcdic
// characters through code page 037.
enum : uint8_t { kText, kPacked, kHex, kEbcdic };

inline uint8_t formOf(const KvxDialectField &row) {
    if (isPackedRow(row)) return kPacked;
    if (isHexRow(row)) return kHex;
    return isEbcdicText(row) ? kEbcdic : kText;
}

// One field of a message as the first step measured it: its characters
// (bytes for b), where it starts, its prefix's bytes and its form.
struct Step {
    int32_t n;
    int32_t at;
    uint8_t prefix;
    uint8_t form;
};

// Writes `n` as an ASCII LL prefix, the common one, else as writePrefix.
inline uint8_t *putPrefix(const KvxDialectField &row, int32_t prefix, int32_t n, uint8_t *pos) {
    if (prefix == 2 && row.prefixEncoding == KVX_ENC_ASCII) {
        pos[0] = static_cast<uint8_t>('0' + n / 10);
        pos[1] = static_cast<uint8_t>('0' + n % 10);
        return pos + 2;
    }
    return writePrefix(row, n, pos);
}

// The code of the first field of a packing that step 1 of planPack found
// refused, as kvx_msg_set gives it, its index in `failed`: the checks of
// that step one field at a time, in set's order.
__attribute__((noinline)) int32_t fieldRefusal(const KvxMsgPlan &plan, const int32_t *lengths, const uint8_t *values,
                                               int32_t *failed) {
    int64_t kept = 0;
    const uint8_t *value = values;
    int32_t i = 0;
    int32_t code = KVX_OK;
    for (; i < plan.count && code == KVX_OK; ++i) {
        const KvxDialectField &row = plan.rows[i];
        const int32_t length = lengths[i];
        const int32_t most = maxValueLength(row);
        const bool fixed = row.lengthKind == KVX_LEN_FIXED;
        const int32_t n = fixed ? most : length;
        kept += formOf(row) == kPacked ? (n + 1) >> 1 : n;
        if (static_cast<uint32_t>(length) > static_cast<uint32_t>(most) ||
            (fixed && length < most && row.pad == KVX_PAD_NONE))
            code = KVX_ERR_VALUE_LENGTH;
        else if (length > 0 && !classTakes(row.fieldClass, value, length))
            code = KVX_ERR_VALUE_CLASS;
        else if (kept > KVX_MSG_DATA_SIZE)
            code = KVX_ERR_MESSAGE_FULL;
        value += length;
    }
    if (failed != nullptr) *failed = i - 1;
    return code;
}

// Whether the `n` bytes (10 to 36: a message type and bitmaps) at `a` and
// `b` are the same: 8 at a time, the last 8 overlapping the ones before.
inline bool sameHead(const uint8_t *a, const uint8_t *b, int32_t n) {
    uint64_t differs = load64(a + n - 8) ^ load64(b + n - 8);
    for (int32_t i = 0; i + 8 < n; i += 8) differs |= load64(a + i) ^ load64(b + i);
    return differs == 0;
}

// Where the fields of the message at `in` start, its message type and
// bitmaps read as unpacking reads them; KVX_ERR_UNPACK where unpacking
// refuses them, KVX_ERR_PLAN_SHAPE for others than the plan's.
__attribute__((noinline)) int32_t readHead(const KvxDialect &dialect, const KvxMsgPlan &plan, const uint8_t *in,
                                           int32_t length) {
    const int32_t typeSize = typeBytes(dialect), mapSize = bitmapBytes(dialect);
    const uint8_t mapEncoding = dialect.bitmapEncoding;
    if (length < typeSize + mapSize) return KVX_ERR_UNPACK;
    uint64_t primary = 0, secondary = 0;
    if (!readBitmap(mapEncoding, in + typeSize, &primary)) return KVX_ERR_UNPACK;
    int32_t pos = typeSize + mapSize;
    if ((primary & fieldBit(1)) && hasSecondary(dialect.bitmapKind)) {
        if (length - pos < mapSize) return KVX_ERR_UNPACK;
        if (!readBitmap(mapEncoding, in + pos, &secondary)) return KVX_ERR_UNPACK;
        pos += mapSize;
    }
    uint8_t type[4];
    const int32_t written = writeType(dialect.typeEncoding, plan.messageType, type);
    if (primary != plan.maps[0] || secondary != plan.maps[1] || std::memcmp(type, in, static_cast<size_t>(written)) != 0)
        return KVX_ERR_PLAN_SHAPE;
    return pos;
}

}  // namespace

int32_t planPack(const KvxDialect *dialect, const KvxMsgPlan *plan, const int32_t *lengths, const uint8_t *values,
                 int32_t valuesLength, int32_t *failed, uint8_t *out, int32_t capacity) {
    if (KVX_RARELY(dialect == nullptr || plan == nullptr || (out == nullptr && capacity > 0))) return KVX_ERR_NULL;
    const int32_t refusal = planRefusal(*dialect, *plan);
    if (KVX_RARELY(refusal != KVX_OK)) return refusal;
    const int32_t count = plan->count;
    if (KVX_RARELY(count > 0 && lengths == nullptr)) return KVX_ERR_NULL;
    int64_t given = 0;
    uint32_t signs = 0;  // a negative length sets the sign bit
    for (int32_t i = 0; i < count; ++i) {
        signs |= static_cast<uint32_t>(lengths[i]);
        given += lengths[i];
    }
    if (KVX_RARELY((signs >> 31) != 0)) return KVX_ERR_LENGTH;
    if (KVX_RARELY(given > 0 && values == nullptr)) return KVX_ERR_NULL;
    if (KVX_RARELY(given > valuesLength)) return KVX_ERR_LENGTH;

    // Step 1: every value checked as set checks it, and measured as packing
    // measures it, before a byte is written. The loop gathers whether any
    // field is refused; fieldRefusal then finds the first and its code.
    const int32_t mapSize = bitmapBytes(*dialect);
    int32_t total = typeBytes(*dialect) + (plan->twoMaps ? 2 * mapSize : mapSize);
    // Every sum below stays under 2^31: at most 127 fields of at most
    // 65,536 characters, twice that on the wire, and their prefixes (the
    // lengths are none negative here).
    int32_t running = 0;  // wire value bytes before the field, for the bound
    int32_t reach = 0;    // the most of running plus a field's length
    int32_t kept = 0;     // bytes a message would keep, for its room
    bool refused = false;
    Step steps[KVX_MSG_PLAN_FIELDS];
    const uint8_t *value = values;
    for (int32_t i = 0; i < count; ++i) {
        const KvxDialectField &row = plan->rows[i];
        const int32_t length = lengths[i];
        const int32_t most = maxValueLength(row);
        // A length over the most is refused; counted as the most, so that
        // the sums stay small.
        const int32_t n = row.lengthKind == KVX_LEN_FIXED || length > most ? most : length;
        refused |= length > most;
        refused |= length < n && row.pad == KVX_PAD_NONE;
        refused |= length > 0 && !classTakes(row.fieldClass, value, length);
        const uint8_t form = formOf(row);
        const int32_t keptSize = form == kPacked ? (n + 1) >> 1 : n;
        kept += keptSize;
        const int32_t wire = form == kHex ? 2 * n : keptSize;
        reach = running + n > reach ? running + n : reach;
        running += wire;
        const int32_t prefix = prefixBytes(row);
        total += prefix + wire;
        steps[i] = Step{n, length, static_cast<uint8_t>(prefix), form};
        value += length;
    }
    if (KVX_RARELY(refused || kept > KVX_MSG_DATA_SIZE)) return fieldRefusal(*plan, lengths, values, failed);
    if (failed != nullptr) *failed = count;
    if (KVX_RARELY(dialect->unpackBound > 0 && reach >= dialect->unpackBound)) return KVX_ERR_BOUND;
    if (KVX_RARELY(total > capacity)) return KVX_ERR_CAPACITY;

    // Step 2: the bytes. (Step.at holds the value's length here.)
    uint8_t *pos = out + writeType(dialect->typeEncoding, plan->messageType, out);
    pos = writeBitmap(dialect->bitmapEncoding, plan->maps[0], pos);
    if (plan->twoMaps) pos = writeBitmap(dialect->bitmapEncoding, plan->maps[1], pos);
    value = values;
    for (int32_t i = 0; i < count; ++i) {
        const KvxDialectField &row = plan->rows[i];
        const Step step = steps[i];
        const int32_t length = step.at;
        if (step.prefix > 0) pos = putPrefix(row, step.prefix, step.n, pos);
        if (step.form == kText && step.n == length) {
            codec::moveBytes(pos, value, static_cast<size_t>(length));
            pos += length;
        } else {
            pos = writeValue(row, value, length, step.n, pos);
        }
        value += length;
    }
    return static_cast<int32_t>(pos - out);
}

int32_t planUnpack(const KvxDialect *dialect, const KvxMsgPlan *plan, const uint8_t *in, int32_t length,
                   int32_t *lengths, uint8_t *out, int32_t capacity) {
    if (KVX_RARELY(dialect == nullptr || plan == nullptr || (in == nullptr && length > 0) ||
                   (out == nullptr && capacity > 0)))
        return KVX_ERR_NULL;
    const int32_t refusal = planRefusal(*dialect, *plan);
    if (KVX_RARELY(refusal != KVX_OK)) return refusal;
    const int32_t count = plan->count;
    if (KVX_RARELY(count > 0 && lengths == nullptr)) return KVX_ERR_NULL;

    // The message type and the bitmaps: the plan's as packing writes them,
    // held against the message's first bytes; when those differ, read as
    // unpacking reads them, to tell bytes it refuses (KVX_ERR_UNPACK) from
    // another shape or bitmaps in lower case.
    const uint8_t mapEncoding = dialect->bitmapEncoding;
    uint8_t head[4 + 2 * 16];
    uint8_t *headEnd = head + writeType(dialect->typeEncoding, plan->messageType, head);
    headEnd = writeBitmap(mapEncoding, plan->maps[0], headEnd);
    if (plan->twoMaps) headEnd = writeBitmap(mapEncoding, plan->maps[1], headEnd);
    int32_t pos = static_cast<int32_t>(headEnd - head);
    if (KVX_RARELY(length < pos || !sameHead(head, in, pos) ||
                   (plan->twoMaps ? !hasSecondary(dialect->bitmapKind) : plan->maps[1] != 0))) {
        pos = readHead(*dialect, *plan, in, length);
        if (pos < 0) return pos;
    }

    // Step 1: every field measured and checked, as unpacking does, before
    // an output is written: the bounds of the input at once, the room and
    // the dialect's bound after the last field (both only grow).
    Step steps[KVX_MSG_PLAN_FIELDS];
    // A prefix gives at most 2^24 - 1 (3 binary bytes), so that the sums of
    // 127 lengths stay under 2^31, and `running`, the wire bytes read, under
    // `length`; a length added to it stays under 2^32.
    int32_t running = 0, stored = 0, total = 0;
    uint32_t reach = 0;
    for (int32_t i = 0; i < count; ++i) {
        const KvxDialectField &row = plan->rows[i];
        const int32_t prefix = prefixBytes(row);
        int32_t n = maxValueLength(row);
        if (prefix > 0) {
            if (KVX_RARELY(length - pos < prefix)) return KVX_ERR_UNPACK;
            const uint8_t *p = in + pos;
            bool nonDigit = false;  // a warning of kvx_msg_unpack's report, which plans do not give
            const auto high = static_cast<unsigned>(p[0] - '0'), low = static_cast<unsigned>(p[1 % prefix] - '0');
            n = prefix == 2 && row.prefixEncoding == KVX_ENC_ASCII && high <= 9 && low <= 9
                    ? static_cast<int32_t>(10 * high + low)
                    : readAnyPrefix(row, p, &nonDigit);
        }
        const uint8_t form = formOf(row);
        const int32_t keptSize = form == kPacked ? (n + 1) >> 1 : n;
        const int32_t wire = form == kHex ? 2 * n : keptSize;
        if (KVX_RARELY(length - pos - prefix < wire)) return KVX_ERR_UNPACK;
        if (form == kHex && !hexChars(in + pos + prefix, wire, row.valueEncoding == KVX_ENC_EBCDIC))
            return KVX_ERR_UNPACK;
        steps[i] = Step{n, pos + prefix, static_cast<uint8_t>(prefix), form};
        const uint32_t ends = static_cast<uint32_t>(running) + static_cast<uint32_t>(n);
        reach = ends > reach ? ends : reach;
        total += n;
        running += wire;
        stored += keptSize;
        pos += prefix + wire;
    }
    if (KVX_RARELY(stored > KVX_MSG_DATA_SIZE ||
                   (dialect->unpackBound > 0 && reach >= static_cast<uint32_t>(dialect->unpackBound))))
        return KVX_ERR_UNPACK;
    if (KVX_RARELY(total > capacity)) return KVX_ERR_CAPACITY;

    // Step 2: the values, as get gives them from what unpacking keeps.
    uint8_t *to = out;
    for (int32_t i = 0; i < count; ++i) {
        const Step step = steps[i];
        const int32_t n = step.n;
        lengths[i] = n;
        const uint8_t *from = in + step.at;
        if (step.form == kText)
            codec::moveBytes(to, from, static_cast<size_t>(n));
        else if (step.form == kHex)
            readHex(from, n, plan->rows[i].valueEncoding == KVX_ENC_EBCDIC, to);
        else if (n > 0)
            readKept(plan->rows[i], from, n, to);
        to += n;
    }
    if (total < capacity) out[total] = '\0';
    return pos;
}

}  // namespace dialect
}  // namespace kvx
