// Setting, reading and clearing the fields of a KvxMessage.
#include <cstring>

#include "codec/bytes.h"
#include "dialect/charsets.h"
#include "dialect/classes.h"
#include "dialect/dialect.h"
#include "dialect/rules.h"
#include "dialect/values.h"

namespace kvx {
namespace dialect {

namespace {

bool prepared(const KvxMessage &message) {
    return message.marker == kMessageMarker && message.fill <= KVX_MSG_DATA_SIZE;
}

// Bytes a present field's kept value takes.
inline uint32_t keptSize(const KvxMessage &message, int field) {
    const KvxMessageSlot &slot = message.slots[field];
    return static_cast<uint32_t>(keptBytes(slot.row, slot.length));
}

// Whether slot `field` (1: the network header) holds a value.
inline bool holds(const KvxMessage &message, int field) {
    return field == 1 ? message.hasHeader != 0 : isPresent(message, field);
}

// Moves the values of the present fields (and the network header) to the
// front of the data area, in the order they lie, and sets fill behind them.
void compact(KvxMessage *message) {
    int order[128];
    int count = 0;
    for (int field = 1; field <= 128; ++field) {
        if (!holds(*message, field)) continue;
        // Insertion by offset: the list is short and this path is rare.
        int i = count++;
        while (i > 0 && message->slots[order[i - 1]].offset > message->slots[field].offset) {
            order[i] = order[i - 1];
            --i;
        }
        order[i] = field;
    }
    uint32_t fill = 0;
    for (int i = 0; i < count; ++i) {
        KvxMessageSlot &slot = message->slots[order[i]];
        const uint32_t size = keptSize(*message, order[i]);
        codec::moveBytes(message->data + fill, message->data + slot.offset, size);
        slot.offset = fill;
        fill += size;
    }
    message->fill = fill;
}

// Bytes of data that the present fields (and the network header) other
// than `except` take.
uint32_t liveBytes(const KvxMessage &message, int except) {
    uint32_t live = 0;
    for (int field = 1; field <= 128; ++field)
        if (field != except && holds(message, field)) live += keptSize(message, field);
    return live;
}

}  // namespace

void clear(KvxMessage *message) {
    if (message == nullptr) return;
    // The rows a prepared message keeps were checked when it took them and
    // stay good; in memory never prepared they are not rows at all.
    if (message->marker != kMessageMarker) message->known[0] = message->known[1] = 0;
    message->marker = kMessageMarker;
    message->fill = 0;
    message->present[0] = message->present[1] = 0;
    message->hasType = 0;
    message->hasHeader = 0;
}

namespace {

// Field 0, the message type: 4 digits.
__attribute__((noinline)) int32_t setType(const KvxDialect &dialect, KvxMessage *message, const uint8_t *value,
                                          int32_t length) {
    if (headerProblem(dialect) != KVX_DIALECT_OK) return KVX_ERR_DIALECT;
    if (length != 4) return KVX_ERR_VALUE_LENGTH;
    if (!allPass<KVX_CLASS_N>(value, 4)) return KVX_ERR_VALUE_CLASS;
    std::memcpy(message->messageType, value, 4);
    message->hasType = 1;
    return KVX_OK;
}

// The refusal for a row that the message does not keep already checked.
__attribute__((noinline)) int32_t checkRow(const KvxDialect &dialect, int field) {
    const KvxDialectField &row = dialect.fields[field];
    if (row.fieldClass == KVX_CLASS_NONE) return rowEmpty(row) ? KVX_ERR_FIELD : KVX_ERR_DIALECT;
    return rowUsable(dialect, field) ? KVX_OK : KVX_ERR_DIALECT;
}

// Room for `size` more bytes once the gaps of replaced values are packed
// away, the old value of `field` given up; false, changing nothing, when
// there is none.
__attribute__((noinline)) bool makeRoom(KvxMessage *message, int field, uint32_t size) {
    if (liveBytes(*message, field) + size > KVX_MSG_DATA_SIZE) return false;
    if (field == 1)
        message->hasHeader = 0;
    else
        message->present[(field - 1) / 64] &= ~fieldBit(field);
    compact(message);
    return true;
}

// Writes a value with its padding, in `row`'s wire form.
__attribute__((noinline)) void writePadded(const KvxDialectField &row, const uint8_t *value, int32_t length,
                                           int32_t n, uint8_t *dst) {
    const int32_t before = row.pad == KVX_PAD_LEFT ? n - length : 0;
    const uint8_t pad = row.padChar;
    writeWire(
        row, [value, before, length, pad](int32_t i) { return i >= before && i < before + length ? value[i - before] : pad; },
        n, row.oddNibble, dst);
}

}  // namespace

namespace {

// The refusal of a value of `length` characters for a well-formed `row`:
// a length it does not take, or a character outside its class; KVX_OK.
int32_t valueRefusal(const KvxDialectField &row, const uint8_t *value, int32_t length) {
    const int32_t most = maxValueLength(row);
    if (static_cast<uint32_t>(length) > static_cast<uint32_t>(most) ||
        (row.lengthKind == KVX_LEN_FIXED && length < most && row.pad == KVX_PAD_NONE))
        return KVX_ERR_VALUE_LENGTH;
    return classTakes(row.fieldClass, value, length) ? KVX_OK : KVX_ERR_VALUE_CLASS;
}

// Keeps an accepted value of `row` in slot `field` (1: the network header),
// padded, in the row's wire form: over the old value when `replaces` and it
// is as long, else behind the others. False, changing nothing, when the
// message has no room.
bool store(KvxMessage *message, int field, bool replaces, const KvxDialectField &row, const uint8_t *value,
           int32_t length) {
    KvxMessageSlot &slot = message->slots[field];
    const int32_t n = row.lengthKind == KVX_LEN_FIXED ? maxValueLength(row) : length;
    const bool packed = row.valueEncoding == KVX_ENC_PACKED;
    const auto size = static_cast<uint32_t>(packed ? (n + 1) / 2 : n);
    uint32_t offset;
    if (replaces && keptSize(*message, field) >= size) {
        offset = slot.offset;
    } else {
        if (message->fill + size > KVX_MSG_DATA_SIZE && !makeRoom(message, field, size)) return false;
        offset = message->fill;
        message->fill += size;
    }

    uint8_t *dst = message->data + offset;
    if (n != length)
        writePadded(row, value, length, n, dst);
    else if (value == nullptr)
        ;  // an empty value, the only kind that may come without a pointer: nothing to write
    else if (packed)
        packChars(value, n, row.oddPad, row.oddNibble, dst);
    else if (isEbcdicText(row))
        writeWire(row, [value](int32_t i) { return value[i]; }, n, 0, dst);
    else
        codec::moveBytes(dst, value, static_cast<size_t>(n));
    slot = KvxMessageSlot{offset, static_cast<uint16_t>(n), {0, 0}, row, {0, 0, 0, 0}};
    return true;
}

// set() in full: every case, every refusal.
__attribute__((noinline)) int32_t setAny(const KvxDialect *dialect, KvxMessage *message, int32_t field,
                                         const uint8_t *value, int32_t length) {
    if (dialect == nullptr || message == nullptr || (value == nullptr && length > 0)) return KVX_ERR_NULL;
    if (!prepared(*message)) return KVX_ERR_MESSAGE;
    if (static_cast<unsigned>(field - 2) >= 127) return field == 0 ? setType(*dialect, message, value, length) : KVX_ERR_FIELD;
    // The bitmap kind says which fields are carried and which share a bit.
    if (headerProblem(*dialect) == KVX_DIALECT_BITMAP_KIND) return KVX_ERR_DIALECT;
    // A copy, so that the stores into the message below need not read it again.
    const KvxDialectField row = dialect->fields[field];
    KvxMessageSlot &slot = message->slots[field];
    const int word = (field - 1) / 64;
    const uint64_t bit = fieldBit(field);
    if (!((message->known[word] & bit) && sameRow(slot.row, row))) {
        const int32_t refusal = checkRow(*dialect, field);
        if (refusal != KVX_OK) return refusal;
    } else if (field > 64 && !rowCarried(*dialect, field)) {
        return KVX_ERR_DIALECT;
    }

    const int32_t refusal = valueRefusal(row, value, length);
    if (refusal != KVX_OK) return refusal;
    if ((field & 63) == 0 && dialect->bitmapKind == KVX_BITMAP_128_UNDER_64 &&
        isPresent(*message, field == 64 ? 128 : 64))
        return KVX_ERR_SHARED_BIT;
    if (!store(message, field, (message->present[word] & bit) != 0, row, value, length)) return KVX_ERR_MESSAGE_FULL;
    message->present[word] |= bit;
    message->known[word] |= bit;
    return KVX_OK;
}

}  // namespace

namespace {

// What set's short way does with a value, by the class and the value
// encoding of its row: kSlow where only setAny serves (characters in EBCDIC,
// x+n), kCopy where the value is kept as given (b, characters in ASCII), or
// which packed class it is packed as. The characters are checked by class
// (classTakes) in every case.
enum : uint8_t {
    kSlow,
    kCopy,
    kPackDigits,  // n packed
    kPackTrack,   // z packed
    kPackHex,     // hex packed
};
struct SetForms {
    uint8_t of[16][8];
};
constexpr SetForms makeSetForms() {
    SetForms t{};
    for (unsigned cls = KVX_CLASS_N; cls <= kLastClass; ++cls) {
        const bool bytes = cls == KVX_CLASS_B;
        t.of[cls][KVX_ENC_BINARY] = bytes ? kCopy : kSlow;
        t.of[cls][KVX_ENC_ASCII] = cls == KVX_CLASS_XN ? kSlow : kCopy;
        t.of[cls][KVX_ENC_EBCDIC] = bytes ? kCopy : kSlow;
        t.of[cls][KVX_ENC_PACKED] = cls == KVX_CLASS_N     ? kPackDigits
                                    : cls == KVX_CLASS_Z   ? kPackTrack
                                    : cls == KVX_CLASS_HEX ? kPackHex
                                                           : kSlow;
    }
    return t;
}
static constexpr SetForms kSetForms = makeSetForms();

// Whether every character of the two words `first` and `second` is in the
// class of packed set form `form`. With SSE2 the test runs in a vector
// register, which leaves the general ones free for the rest of set's short way.
inline bool pairTakes(uint8_t form, uint64_t first, uint64_t second) {
#if defined(__SSE2__)
    const __m128i x = _mm_set_epi64x(static_cast<long long>(second), static_cast<long long>(first));
    const __m128i good = form == kPackDigits  ? ClassRule<KVX_CLASS_N>::passes<VectorOps>(x)
                         : form == kPackTrack ? ClassRule<KVX_CLASS_Z>::passes<VectorOps>(x)
                                              : ClassRule<KVX_CLASS_HEX>::passes<VectorOps>(x);
    return _mm_movemask_epi8(good) == 0xFFFF;
#else
    const uint64_t bad = form == kPackDigits ? ClassRule<KVX_CLASS_N>::refused(first) | ClassRule<KVX_CLASS_N>::refused(second)
                         : form == kPackTrack
                             ? ClassRule<KVX_CLASS_Z>::refused(first) | ClassRule<KVX_CLASS_Z>::refused(second)
                             : ClassRule<KVX_CLASS_HEX>::refused(first) | ClassRule<KVX_CLASS_HEX>::refused(second);
    return bad == 0;
#endif
}

// The half-bytes of the characters of `first` and of `second` (as
// packEight), packed: those of `first` in the low four bytes. With SSE2 in
// a vector register, where pairTakes has the words already.
inline uint64_t packPair(uint64_t first, uint64_t second) {
#if defined(__SSE2__)
    const __m128i x = _mm_set_epi64x(static_cast<long long>(second), static_cast<long long>(first));
    // nibbleOf of each byte: the low 4 bits, and 9 more for a letter (bit 6).
    using U8 = unsigned char __attribute__((vector_size(16)));
    const __m128i bit6 = _mm_set1_epi8(0x40);
    const U8 nines = __builtin_bit_cast(
        U8, _mm_and_si128(_mm_cmpeq_epi8(_mm_and_si128(x, bit6), bit6), _mm_set1_epi8(9)));
    const U8 low = __builtin_bit_cast(U8, _mm_and_si128(x, _mm_set1_epi8(0x0F)));
    const auto nibbles = __builtin_bit_cast(__m128i, low + nines);
    // Each 16-bit lane holds two characters, the first low: one byte, the
    // first's half-byte high.
    const __m128i pairs = _mm_or_si128(_mm_slli_epi16(_mm_and_si128(nibbles, _mm_set1_epi16(0x00FF)), 4),
                                       _mm_srli_epi16(nibbles, 8));
    return static_cast<uint64_t>(_mm_cvtsi128_si64(_mm_packus_epi16(pairs, pairs)));
#else
    return packEight(first) | static_cast<uint64_t>(packEight(second)) << 32;
#endif
}

}  // namespace

namespace {

// set's short way for field `field`, 2 to 128, of a message and dialect that
// set has looked at. Upper: a field from 64 up, which the bitmap kind may not
// carry (past 64) or may share a bit with another (64 and 128); fields 2 to
// 63 go without those checks.
template <bool Upper>
__attribute__((noinline)) int32_t setShort(const KvxDialect *dialect, KvxMessage *message, int32_t field,
                                           const uint8_t *value, int32_t length) {
    // The row as two words, compared with the one the slot keeps; its
    // members are read from the first (class, length kind, maxLength, value
    // encoding at bytes 0, 1, 2-3 and 5).
    const auto *rowBytes = reinterpret_cast<const uint8_t *>(&dialect->fields[field]);
    KvxMessageSlot &slot = message->slots[field];
    const auto *keptRowBytes = reinterpret_cast<const uint8_t *>(&slot.row);
    const uint64_t head = load64(rowBytes);
    const int word = Upper ? (field - 1) / 64 : 0;
    const uint64_t bit = fieldBit(field);
    const uint8_t cls = static_cast<uint8_t>(head);
    const uint8_t form = kSetForms.of[cls & 15][(head >> 40) & 7];
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    const auto most = static_cast<uint32_t>((head >> 16) & 0xFFFF);
#else
    const uint32_t most = dialect->fields[field].maxLength;  // stored in the machine's byte order
#endif
    const bool fixed = ((head >> 8) & 0xFF) == KVX_LEN_FIXED;
    const uint32_t fill = message->fill;
    const bool packed = form >= kPackDigits;
    // A short value of a fixed row of characters that pads (pad and padChar
    // at bytes 6 and 7) is padded here too: the iso87ascii rows of
    // iso87ascii_0200 and iso87ascii_floor_0200 would miss their goals
    // through set in full.
    uint32_t kept = static_cast<uint32_t>(length);
    bool padded = false;
    if (fixed ? kept != most : kept > most) {
        padded = fixed && !packed && kept < most && rowBytes[6] != KVX_PAD_NONE;
        if (!padded) return setAny(dialect, message, field, value, length);
        kept = most;
    }
    const uint32_t size = packed ? (static_cast<uint32_t>(length) + 1) >> 1 : kept;
    if (KVX_RARELY((message->known[word] & ~message->present[word] & bit) == 0 || head != load64(keptRowBytes) ||
                             load32(rowBytes + 8) != load32(keptRowBytes + 8) || form == kSlow ||
                             uint64_t{fill} + size > KVX_MSG_DATA_SIZE ||
                             static_cast<uint8_t>(dialect->bitmapKind - KVX_BITMAP_SECONDARY) > 3 ||
                             (Upper && field > 64 && !rowCarried(*dialect, field))))
        return setAny(dialect, message, field, value, length);
    // An even count of 4 to 16 packed characters is checked and packed from
    // two words without a loop: for up to 8, one word of its first four and
    // last four characters (twice); else its first eight and its last eight.
    const bool pair = packed && !(length & 1) && length >= 4 && length <= 16;
    uint64_t first = 0, second = 0;
    if (pair) {
        if (length <= 8) {
            first = second = load32(value) | static_cast<uint64_t>(load32(value + length - 4)) << 32;
        } else {
            first = load64(value);
            second = load64(value + length - 8);
        }
        if (KVX_RARELY(!pairTakes(form, first, second))) return KVX_ERR_VALUE_CLASS;
    } else if (KVX_RARELY(!classTakes(cls, value, length))) {
        return KVX_ERR_VALUE_CLASS;
    }
    if (Upper && (field & 63) == 0 && dialect->bitmapKind == KVX_BITMAP_128_UNDER_64 &&
        isPresent(*message, field == 64 ? 128 : 64))
        return KVX_ERR_SHARED_BIT;
    // Accepted: the slot (which keeps the row already) and the fill first,
    // the value after, so that its store is the call's last step.
    message->fill = fill + size;
    slot.offset = fill;
    slot.length = static_cast<uint16_t>(kept);
    slot.reserved[0] = slot.reserved[1] = 0;
    message->present[word] |= bit;
    uint8_t *dst = message->data + fill;
    if (padded) {
        const size_t fillers = kept - static_cast<uint32_t>(length);
        const bool left = rowBytes[6] == KVX_PAD_LEFT;
        codec::fillBytes(left ? dst : dst + length, rowBytes[7], fillers);
        codec::moveBytes(left ? dst + fillers : dst, value, static_cast<size_t>(length));
        return KVX_OK;
    }
    if (pair) {
        const uint64_t bytes = packPair(first, second);
        if (length <= 8) {
            store16(dst, static_cast<uint32_t>(bytes));
            store16(dst + size - 2, static_cast<uint32_t>(bytes) >> 16);
        } else {
            store32(dst, static_cast<uint32_t>(bytes));
            store32(dst + size - 4, static_cast<uint32_t>(bytes >> 32));
        }
        return KVX_OK;
    }
    if (packed)
        packChars(value, length, rowBytes[8], rowBytes[9], dst);
    else
        codec::moveBytes(dst, value, static_cast<size_t>(length));
    return KVX_OK;
}

}  // namespace

int32_t set(const KvxDialect *dialect, KvxMessage *message, int32_t field, const uint8_t *value,
            int32_t length) {
    // The common case, with the checks of setAny in its order: a field that
    // is not present, whose row the message keeps checked, a value of a
    // length that needs no padding, in a form of kSetForms, appended behind
    // the others (setShort). Anything else, refusals included, is setAny's.
    if (KVX_RARELY(dialect == nullptr || message == nullptr || value == nullptr || !prepared(*message)))
        return setAny(dialect, message, field, value, length);
    if (KVX_RARELY(static_cast<unsigned>(field - 2) >= 127))
        return field == 0 ? setType(*dialect, message, value, length) : setAny(dialect, message, field, value, length);
    if (field >= 64) return setShort<true>(dialect, message, field, value, length);
    return setShort<false>(dialect, message, field, value, length);
}

namespace {

// The end of get() for a value that readKept does not read inline.
__attribute__((noinline)) int32_t readLong(const KvxMessageSlot &slot, const uint8_t *kept, uint8_t *out,
                                           int32_t capacity) {
    const int32_t length = slot.length;
    readKept(slot.row, kept, length, out);
    if (capacity > length && out != nullptr) out[length] = '\0';
    return length;
}

// The end of get() for a packed value of more than 16 characters
// (readPacked), a call of its own, so that get's copies and shorter reads
// need no registers saved.
__attribute__((noinline)) int32_t readPackedOut(const uint8_t *kept, int32_t length, bool track, bool spareFirst,
                                                uint8_t *out, int32_t capacity) {
    readPacked(kept, length, track, spareFirst, out);
    if (capacity > length) out[length] = '\0';
    return length;
}

}  // namespace

int32_t get(const KvxDialect *dialect, const KvxMessage *message, int32_t field, uint8_t *out,
            int32_t capacity) {
    if (KVX_RARELY(dialect == nullptr || message == nullptr || (out == nullptr && capacity > 0)))
        return KVX_ERR_NULL;
    if (KVX_RARELY(!prepared(*message))) return KVX_ERR_MESSAGE;
    if (KVX_RARELY(static_cast<unsigned>(field - 2) >= 127)) {
        if (field != 0) return KVX_ERR_FIELD;  // field 1, the network header, is kvx_msg_get_header's
        if (!message->hasType) return KVX_ERR_ABSENT;
        if (capacity < 4) return KVX_ERR_CAPACITY;
        std::memcpy(out, message->messageType, 4);
        if (capacity > 4) out[4] = '\0';
        return 4;
    }
    // Of the dialect only the class is read: whether it defines the field.
    const uint8_t cls = dialect->fields[field].fieldClass;
    if (KVX_RARELY(cls == KVX_CLASS_NONE || cls > kLastClass)) return cls == KVX_CLASS_NONE ? KVX_ERR_FIELD : KVX_ERR_DIALECT;
    // The field's bit moved to the top.
    if (KVX_RARELY(static_cast<int64_t>(message->present[(field - 1) >> 6] << ((field - 1) & 63)) >= 0))
        return KVX_ERR_ABSENT;
    const KvxMessageSlot &slot = message->slots[field];
    const int32_t length = slot.length;
    if (KVX_RARELY(uint64_t{slot.offset} + static_cast<uint32_t>(keptBytes(slot.row, length)) > KVX_MSG_DATA_SIZE))
        return KVX_ERR_MESSAGE;
    if (KVX_RARELY(capacity < length)) return KVX_ERR_CAPACITY;
    const uint8_t *kept = message->data + slot.offset;
    // Packed: up to 16 characters inline, more in a call.
    if (isPackedRow(slot.row) && length <= 16) {
        readPacked(kept, length, slot.row.fieldClass == KVX_CLASS_Z, slot.row.oddPad == KVX_PAD_LEFT, out);
    } else if (isPackedRow(slot.row)) {
        return readPackedOut(kept, length, slot.row.fieldClass == KVX_CLASS_Z, slot.row.oddPad == KVX_PAD_LEFT, out,
                             capacity);
    } else if (readsShort(slot.row, length)) {
        codec::moveBytes(out, kept, static_cast<size_t>(length));
    } else {
        return readLong(slot, kept, out, capacity);
    }
    if (capacity > length) out[length] = '\0';  // a capacity above 0 came with an output
    return length;
}

int32_t setHeader(const KvxDialect *dialect, KvxMessage *message, const uint8_t *value, int32_t length) {
    if (dialect == nullptr || message == nullptr || (value == nullptr && length > 0)) return KVX_ERR_NULL;
    if (!prepared(*message)) return KVX_ERR_MESSAGE;
    const KvxDialectField row = dialect->fields[1];
    if (row.fieldClass == KVX_CLASS_NONE) return rowEmpty(row) ? KVX_ERR_FIELD : KVX_ERR_DIALECT;
    if (rowProblem(*dialect, 1) != KVX_DIALECT_OK) return KVX_ERR_DIALECT;
    const int32_t refusal = valueRefusal(row, value, length);
    if (refusal != KVX_OK) return refusal;
    if (!store(message, 1, message->hasHeader != 0, row, value, length)) return KVX_ERR_MESSAGE_FULL;
    message->hasHeader = 1;
    return KVX_OK;
}

int32_t getHeader(const KvxDialect *dialect, const KvxMessage *message, uint8_t *out, int32_t capacity) {
    if (dialect == nullptr || message == nullptr || (out == nullptr && capacity > 0)) return KVX_ERR_NULL;
    if (!prepared(*message)) return KVX_ERR_MESSAGE;
    const KvxDialectField &row = dialect->fields[1];
    if (row.fieldClass == KVX_CLASS_NONE) return rowEmpty(row) ? KVX_ERR_FIELD : KVX_ERR_DIALECT;
    if (rowProblem(*dialect, 1) != KVX_DIALECT_OK) return KVX_ERR_DIALECT;
    if (!message->hasHeader) return KVX_ERR_ABSENT;
    const KvxMessageSlot &slot = message->slots[1];
    const int32_t length = slot.length;
    if (slot.offset > KVX_MSG_DATA_SIZE ||
        static_cast<uint32_t>(keptBytes(slot.row, length)) > KVX_MSG_DATA_SIZE - slot.offset)
        return KVX_ERR_MESSAGE;
    if (capacity < length) return KVX_ERR_CAPACITY;
    return readLong(slot, message->data + slot.offset, out, capacity);
}

}  // namespace dialect
}  // namespace kvx
