// Unpacking wire bytes of a dialect into a KvxMessage.
#include <climits>
#include <cstddef>
#include <cstring>

#include "codec/bytes.h"
#include "codec/digits.h"
#include "dialect/charsets.h"
#include "dialect/classes.h"
#include "dialect/dialect.h"
#include "dialect/rules.h"
#include "dialect/values.h"
#include "dialect/wire_forms.h"

namespace kvx {
namespace dialect {

namespace {

// A field found on the wire: where its value stands in a copy of the wire
// bytes that follow the bitmaps (offset counts from them), its length, and
// whether its value is b in hexadecimal, to be turned into bytes there. The
// slot it gets keeps the dialect's row, taken when the slots are written.
struct Found {
    uint32_t offset;
    uint16_t length;
    uint8_t field;
    bool hex;
};

// The refusal for a field whose row the message does not keep checked, or
// that lies past bit 64: 1 for a row that is all zero (an undefined field),
// KVX_ERR_DIALECT for a faulty one, KVX_OK when it may be unpacked.
__attribute__((noinline)) int32_t rowRefusal(const KvxDialect &dialect, int field, bool checked) {
    const KvxDialectField &row = dialect.fields[field];
    if (!checked) {
        if (row.fieldClass == KVX_CLASS_NONE) return rowEmpty(row) ? 1 : KVX_ERR_DIALECT;
        if (!rowFormed(row)) return KVX_ERR_DIALECT;
    }
    if (field > 64 && !rowCarried(dialect, field)) return KVX_ERR_DIALECT;
    return KVX_OK;
}

// readAnyPrefix's answer, inline for the usual prefixes of two digits: LL
// in ASCII and packed (as its prefix of `bytes` bytes).
inline int32_t readPrefix(const KvxDialectField &row, int bytes, const uint8_t *p, bool *nonDigit) {
    int high = 0, low = 0;
    if (bytes == 2 && row.prefixEncoding == KVX_ENC_ASCII) {
        high = p[0] - '0';
        low = p[1] - '0';
    } else if (bytes == 1 && row.prefixEncoding == KVX_ENC_PACKED) {
        high = p[0] >> 4;
        low = p[0] & 0x0F;
    } else {
        return readAnyPrefix(row, p, nonDigit);
    }
    if (KVX_RARELY(static_cast<unsigned>(high) > 9 || static_cast<unsigned>(low) > 9)) return readAnyPrefix(row, p, nonDigit);
    return 10 * high + low;
}

// readAnyPrefix's answer without a call, for a prefix of up to 4 digits in
// ASCII or of up to 2 bytes packed; -1 for any other prefix, or one with a
// digit that is not one.
inline int32_t readNearPrefix(const KvxDialectField &row, int bytes, const uint8_t *p) {
    int32_t value = 0;
    if (row.prefixEncoding == KVX_ENC_PACKED && bytes <= 2) {
        for (int i = 0; i < bytes; ++i) {
            const unsigned high = p[i] >> 4, low = p[i] & 0x0F;
            if (high > 9 || low > 9) return -1;
            value = value * 100 + static_cast<int32_t>(10 * high + low);
        }
        return value;
    }
    if (row.prefixEncoding == KVX_ENC_ASCII && bytes <= 4) {
        for (int i = 0; i < bytes; ++i) {
            const unsigned digit = p[i] - unsigned{'0'};
            if (digit > 9) return -1;
            value = value * 10 + static_cast<int32_t>(digit);
        }
        return value;
    }
    return -1;
}

// Whether every one of the `n` characters at `p` (EBCDIC when asked) is a
// hexadecimal digit; `lower` is set when one is a lower-case letter. In
// ASCII, eight at a time: of the hexadecimal digits only the lower-case
// letters have both bits 5 and 6 set (the bitmaps and b values of the
// iso87ascii_floor_0200 bench row take this way).
// hexText for ASCII, inline.
__attribute__((always_inline)) inline bool hexAscii(const uint8_t *p, int32_t n, bool *lower) {
#if defined(__SSE2__)
    // Sixteen characters (a bitmap, an 8-byte PIN block or MAC) in one
    // register: the class test, and the lower-case letters apart.
    if (n == 16) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
        if (_mm_movemask_epi8(ClassRule<KVX_CLASS_HEX>::passes<VectorOps>(x)) != 0xFFFF) return false;
        *lower = *lower || _mm_movemask_epi8(VectorOps::in<'a', 'f'>(x)) != 0;
        return true;
    }
#endif
    if (!classTakes(KVX_CLASS_HEX, p, n)) return false;
    uint64_t small = 0;
    int32_t i = 0;
    for (; i + 8 <= n; i += 8) {
        const uint64_t w = load64(p + i);
        small |= w & (w << 1) & 0x4040404040404040ULL;
    }
    for (; i < n; ++i) small |= p[i] & (p[i] << 1) & 0x40;
    *lower = *lower || small != 0;
    return true;
}

// hexAscii, called, so that scanKept's loop keeps its values in registers.
__attribute__((noinline)) bool hexAsciiCalled(const uint8_t *p, int32_t n, bool *lower) { return hexAscii(p, n, lower); }

bool hexText(const uint8_t *p, int32_t n, bool ebcdic, bool *lower) {
    if (!ebcdic) return hexAscii(p, n, lower);
    uint8_t bad = 0, small = 0;
    for (int32_t i = 0; i < n; ++i) {
        const uint8_t c = ebcdic ? kEbcdicToLatin1.at[p[i]] : p[i];
        bad |= static_cast<uint8_t>(kHexNibble.at[c] == kNoNibble);
        small |= static_cast<uint8_t>(c >= 'a');
    }
    if (bad) return false;
    *lower = *lower || small;
    return true;
}


}  // namespace

namespace {

// What unpacking read of a message, every part checked and measured:
// `in` at the message type (the network header's `headerSize` bytes before
// it), the fields' values from `body` to `end`, as `found`.
struct Read {
    const uint8_t *in;
    int32_t headerSize;
    int32_t body, end;
    uint64_t primary, secondary;
    const Found *found;
    int count;
    bool anyHex;
    bool prior;      // the message was prepared before: the rows it keeps were checked
    bool rowsKept;   // scanKept wrote the slots; `found` lists the b values in hexadecimal
};

// Writes what was read into the message, which nothing can refuse now.
template <bool Header>
__attribute__((always_inline)) inline void commit(const KvxDialect &d, const Read &read, KvxMessage *message) {
    const KvxDialect *dialect = &d;
    const uint8_t *in = read.in;
    const int32_t headerSize = read.headerSize, body = read.body, pos = read.end;
    const uint64_t words[2] = {read.primary, read.secondary};
    const Found *found = read.found;
    const int count = read.count;
    const bool anyHex = read.anyHex, prior = read.prior;
    constexpr bool hasHeader = Header;
    const KvxDialectField &headerRow = dialect->fields[1];
    if (!prior) message->known[0] = message->known[1] = 0;
    message->marker = kMessageMarker;
    message->present[0] = words[0];
    message->present[1] = words[1];
    message->known[0] |= words[0];
    message->known[1] |= words[1];
    message->hasType = 1;
    message->hasHeader = hasHeader ? 1 : 0;
    auto *type = reinterpret_cast<uint8_t *>(message->messageType);
    switch (dialect->typeEncoding) {
    case KVX_ENC_PACKED:
        std::memcpy(type, codec::kHexPairs.pair[in[0]], 2);
        std::memcpy(type + 2, codec::kHexPairs.pair[in[1]], 2);
        break;
    case KVX_ENC_EBCDIC:
        for (int i = 0; i < 4; ++i) type[i] = kEbcdicToLatin1.at[in[i]];
        break;
    default:
        std::memcpy(type, in, 4);
    }
    // Values are kept as they stand on the wire (b values as raw bytes), so
    // that packing under the same rows copies them: the wire bytes after the
    // bitmaps are copied whole, prefixes and all, when they fit, and b values
    // in hexadecimal are turned into bytes where they lie (the bytes of the
    // first half of their characters). Else each value is copied behind the
    // one before.
    // The network header, when there is one, is kept first, b in
    // hexadecimal as its bytes.
    uint32_t head = 0;
    if (hasHeader) {
        const uint8_t *wire = in - headerSize;
        const int32_t n = headerRow.maxLength;
        if (isHexRow(headerRow))
            readHex(wire, n, headerRow.valueEncoding == KVX_ENC_EBCDIC, message->data);
        else
            std::memcpy(message->data, wire, static_cast<size_t>(keptBytes(headerRow, n)));
        head = static_cast<uint32_t>(keptBytes(headerRow, n));
        message->slots[1] = KvxMessageSlot{0, static_cast<uint16_t>(n), {0, 0}, headerRow, {0, 0, 0, 0}};
    }
    uint32_t fill = head + static_cast<uint32_t>(pos - body);
    if (fill <= KVX_MSG_DATA_SIZE) {
        std::memcpy(message->data + head, in + body, fill - head);
        // Slots that scanKept wrote already; `found` then lists only the b
        // values in hexadecimal.
        if (!read.rowsKept)
            for (int i = 0; i < count; ++i) {
                const Found &f = found[i];
                message->slots[f.field] =
                    KvxMessageSlot{head + f.offset, f.length, {0, 0}, dialect->fields[f.field], {0, 0, 0, 0}};
            }
        if (anyHex)
            for (int i = 0; i < count; ++i) {
                const Found &f = found[i];
                uint8_t *at = message->data + head + f.offset;
                if (f.hex) readHex(at, f.length, dialect->fields[f.field].valueEncoding == KVX_ENC_EBCDIC, at);
            }
    } else {
        fill = head;
        for (int i = 0; i < count; ++i) {
            const Found &f = found[i];
            const KvxDialectField &row = dialect->fields[f.field];
            const uint8_t *from = in + body + f.offset;
            const auto size = static_cast<uint32_t>(keptBytes(row, f.length));
            if (f.hex)
                readHex(from, f.length, row.valueEncoding == KVX_ENC_EBCDIC, message->data + fill);
            else
                codec::moveBytes(message->data + fill, from, size);
            message->slots[f.field] = KvxMessageSlot{fill, f.length, {0, 0}, row, {0, 0, 0, 0}};
            fill += size;
        }
    }
    message->fill = fill;
}

// Which of the two limits on the fields' sizes a dialect needs counted: the
// wire value bytes against its unpacking bound, the bytes kept against the
// message's room, or both. One implies the other where the bound lies
// within the room (a value keeps at most as many bytes as it has characters,
// and takes at least as many on the wire): the library's own format, bound
// 1,024; and a dialect without a bound has only the room.
enum Limits { kByBound, kByRoom, kBoth };

// The first 8 bytes of a slot (offset, length and the reserved bytes
// beside them), as they lie in memory.
struct SlotHead {
    uint32_t offset;
    uint16_t length;
    uint8_t reserved[2];
};
static_assert(sizeof(SlotHead) == 8 && offsetof(KvxMessageSlot, row) == sizeof(SlotHead), "a slot begins with its head");

// What scanKept has done so far: the end of the fields, the wire value bytes
// and the bytes kept, the slots it has written (their old heads in
// `saved`, in the fields' order), the b values in hexadecimal it found (in
// `hex`).
struct Scanned {
    int32_t end;
    int32_t running, stored;
    int count;
    int hexCount;
};

// Step 2 of unpackAs in short for the fields of word `word` (Upper: 1) of
// the bitmaps, `rest`, of a message prepared before whose slots keep every
// one's row checked (known): measures and checks them as the full loop
// does and writes each one's slot as it goes, its row staying, the old head
// kept in `saved`; brings `scanned` up to date. Any field that the full loop
// would refuse or warn of, or whose row is not the one its slot keeps, or
// that needs more than the usual steps, ends it with false (restoreSlots
// then puts the slots back and the full loop runs from the start and says
// what it is), so that this loop calls nothing and keeps its values in
// registers.
template <Limits Counted, bool Upper>
__attribute__((noinline)) bool scanKept(const KvxDialect *dialect, KvxMessage *message, const uint8_t *in,
                                        int32_t length, int32_t body, uint64_t rest, uint64_t *saved, Found *hex,
                                        Scanned *scanned) {
    const int32_t bound = dialect->unpackBound > 0 ? dialect->unpackBound : INT32_MAX;
    int32_t pos = scanned->end, running = scanned->running, stored = scanned->stored;
    int count = scanned->count, hexCount = scanned->hexCount;
    bool done = false;
    while (rest != 0) {
        const int field = nextField(&rest, Upper ? 1 : 0);
        const KvxDialectField &row = dialect->fields[field];
        KvxMessageSlot &slot = message->slots[field];
        if (KVX_RARELY(!sameRow(slot.row, row) || load32(slot.reserved2) != 0 ||
                       (Upper && !rowCarried(*dialect, field)) || row.fieldClass == KVX_CLASS_XN))
            goto end;
        {
            const int32_t prefix = prefixBytes(row);
            int32_t n = row.maxLength;
            if (prefix > 0) {
                if (KVX_RARELY(length - pos < prefix)) goto end;
                n = readNearPrefix(row, prefix, in + pos);
                if (KVX_RARELY(n < 0 || n > row.maxLength)) goto end;
            }
            const bool packed = row.valueEncoding == KVX_ENC_PACKED;
            const bool isHex = isHexRow(row);
            const int32_t kept = packed ? static_cast<int32_t>((static_cast<uint32_t>(n) + 1) >> 1) : n;
            const int32_t wire = isHex ? 2 * n : kept;
            if (KVX_RARELY((Counted != kByRoom && running + n >= bound) ||
                           (Counted != kByBound && stored + kept > KVX_MSG_DATA_SIZE) || length - pos - prefix < wire))
                goto end;
            const uint8_t *value = in + pos + prefix;
            const auto offset = static_cast<uint32_t>(pos + prefix - body);
            if (isHex) {
                bool lower = false;
                if (KVX_RARELY(row.valueEncoding != KVX_ENC_ASCII || !(wire == 16 ? hexAscii(value, 16, &lower) : hexAsciiCalled(value, wire, &lower)) || lower)) goto end;
                hex[hexCount++] = Found{offset, static_cast<uint16_t>(n), static_cast<uint8_t>(field), true};
            }
            if (packed && (n & 1) && KVX_RARELY(keptSpare(row, value, n) != row.oddNibble)) goto end;
            const SlotHead head{offset, static_cast<uint16_t>(n), {0, 0}};
            std::memcpy(&saved[count++], &slot, sizeof head);
            std::memcpy(&slot, &head, sizeof head);
            if (Counted != kByRoom) running += wire;
            if (Counted != kByBound) stored += kept;
            pos += prefix + wire;
        }
    }
    done = true;
end:
    *scanned = Scanned{pos, running, stored, count, hexCount};
    return done;
}

// Puts back the heads of the first `count` slots that scanKept wrote, in
// the order of the fields of `words`.
__attribute__((noinline)) void restoreSlots(KvxMessage *message, const uint64_t *words, const uint64_t *saved,
                                            int count) {
    int i = 0;
    for (int word = 0; word < 2; ++word)
        for (uint64_t rest = words[word]; rest != 0 && i < count;) {
            const int field = nextField(&rest, word);
            std::memcpy(&message->slots[field], &saved[i++], sizeof(SlotHead));
        }
}

// unpack() for a dialect with a network header (Header) or without one, the
// header's steps compiled out of the other (the dialect rows of the bench
// have none), and counting the sizes against the dialect's bound, the
// message's room or both (Counted).
template <bool Header, Limits Counted>
int32_t unpackAs(const KvxDialect *dialect, const uint8_t *in, int32_t length, KvxMessage *message,
                 KvxUnpackReport *report) {

    KvxUnpackReport r{KVX_UNPACK_OK, 0, 0, 0, 0, 0};
    bool lower = false;  // a hexadecimal part in lower case
    int32_t base = 0;    // bytes before the message type: the network header's
    // Records a failure at `offset` (from the message type) and what the part
    // there needs.
    auto fail = [&](int32_t status, int32_t field, int32_t offset, int32_t needed) {
        r.status = status;
        r.field = field;
        r.offset = base + offset;
        r.needed = needed;
        r.consumed = base + offset;
        if (report != nullptr) *report = r;
        return KVX_ERR_UNPACK;
    };

    // Step 1: the network header, when the dialect has one, the message
    // type and the bitmaps.
    const KvxDialectField &headerRow = dialect->fields[1];
    constexpr bool hasHeader = Header;
    int32_t headerSize = 0;
    if (hasHeader) {
        if (rowProblem(*dialect, 1) != KVX_DIALECT_OK) return KVX_ERR_DIALECT;
        headerSize = wireBytes(headerRow, headerRow.maxLength);
    }
    const int32_t typeSize = typeBytes(*dialect), mapSize = bitmapBytes(*dialect);
    if (length < headerSize + typeSize + mapSize) return fail(KVX_UNPACK_HEADER, 0, 0, headerSize + typeSize + mapSize);
    if (hasHeader && KVX_RARELY(isHexRow(headerRow) &&
                   !hexText(in, headerSize, headerRow.valueEncoding == KVX_ENC_EBCDIC, &lower)))
        return fail(KVX_UNPACK_ENCODING, 0, 0, headerSize);
    if (hasHeader && isPackedRow(headerRow) && (headerRow.maxLength & 1) &&
        keptSpare(headerRow, in, headerRow.maxLength) != headerRow.oddNibble)
        r.warnings |= KVX_UNPACK_WARN_NOT_CANONICAL;
    if (hasHeader) {
        in += headerSize;
        length -= headerSize;
        base = headerSize;
    }
    const bool hexMap = dialect->bitmapEncoding != KVX_ENC_BINARY;
    const bool ebcdicMap = dialect->bitmapEncoding == KVX_ENC_EBCDIC;
    // A bitmap as the big-endian number of its 8 bytes; in ASCII the two
    // halves of its characters packed as readHex packs them.
    auto readBitmap = [&](const uint8_t *p, uint64_t *bits) {
        uint64_t little;
        if (!hexMap) {
            little = load64(p);
        } else if (!ebcdicMap) {
            if (!hexText(p, 16, false, &lower)) return false;
            little = packEight(load64(p)) | uint64_t{packEight(load64(p + 8))} << 32;
        } else {
            uint8_t bytes[8];
            if (!hexText(p, 16, true, &lower)) return false;
            readHex(p, 8, true, bytes);
            little = load64(bytes);
        }
        *bits = __builtin_bswap64(little);
        return true;
    };
    uint64_t words[2] = {0, 0};
    if (!readBitmap(in + typeSize, &words[0])) return fail(KVX_UNPACK_ENCODING, 0, typeSize, mapSize);
    int32_t pos = typeSize + mapSize;
    if (words[0] & fieldBit(1)) {
        words[0] &= ~fieldBit(1);
        if (!hasSecondary(dialect->bitmapKind)) {
            r.warnings |= KVX_UNPACK_WARN_BIT1;
        } else {
            if (length - pos < mapSize) return fail(KVX_UNPACK_HEADER, 1, pos, mapSize);
            if (!readBitmap(in + pos, &words[1])) return fail(KVX_UNPACK_ENCODING, 1, pos, mapSize);
            if (words[1] == 0 && dialect->bitmapKind != KVX_BITMAP_ALWAYS_SECONDARY)
                r.warnings |= KVX_UNPACK_WARN_NOT_CANONICAL;
            pos += mapSize;
        }
    } else if (dialect->bitmapKind == KVX_BITMAP_ALWAYS_SECONDARY) {
        r.warnings |= KVX_UNPACK_WARN_NOT_CANONICAL;
    }

    // Step 2: every field measured and checked before the message is
    // touched. The rows the message keeps from before were checked then.
    const bool prior = message->marker == kMessageMarker;
    const int32_t body = pos;
    Found found[128];
    int count = 0;
    bool anyHex = false;
    int32_t running = 0;  // wire value bytes so far, for the dialect's bound
    int32_t stored = hasHeader ? keptBytes(headerRow, headerRow.maxLength) : 0;  // bytes kept in the message
    const uint64_t known[2] = {prior ? message->known[0] : 0, prior ? message->known[1] : 0};
    const int32_t bound = dialect->unpackBound > 0 ? dialect->unpackBound : INT32_MAX;
    // A message unpacked into before, under the same rows, takes the short
    // way; else, or when it ends, the full loop.
    bool rowsKept = false;
    if (!hasHeader && prior && ((words[0] & ~message->known[0]) | (words[1] & ~message->known[1])) == 0) {
        uint64_t saved[127];  // the slots' old heads, for the way back
        Scanned scanned{pos, 0, 0, 0, 0};
        rowsKept = scanKept<Counted, false>(dialect, message, in, length, body, words[0], saved, found, &scanned) &&
                   (words[1] == 0 ||
                    scanKept<Counted, true>(dialect, message, in, length, body, words[1], saved, found, &scanned)) &&
                   scanned.end - body <= KVX_MSG_DATA_SIZE;
        if (rowsKept) {
            pos = scanned.end;
            count = scanned.hexCount;
            anyHex = count > 0;
        } else if (scanned.count > 0) {
            restoreSlots(message, words, saved, scanned.count);
        }
    }
    if (!rowsKept) {
        for (int word = 0; word < 2; ++word) {
            for (uint64_t rest = words[word]; rest != 0;) {
                const int field = nextField(&rest, word);
                const KvxDialectField &row = dialect->fields[field];
                const bool checked = (known[word] & fieldBit(field)) && sameRow(message->slots[field].row, row);
                if (KVX_RARELY(!checked)) {
                    const int32_t refusal = rowRefusal(*dialect, field, checked);
                    if (refusal == 1) return fail(KVX_UNPACK_FIELD, field, pos, 0);
                    if (refusal != KVX_OK) return KVX_ERR_DIALECT;
                } else if (field > 64 && KVX_RARELY(!rowCarried(*dialect, field))) {
                    return KVX_ERR_DIALECT;
                }
                const int32_t prefix = prefixBytes(row);
                int32_t n = maxValueLength(row);
                if (prefix > 0) {
                    if (KVX_RARELY(length - pos < prefix)) return fail(KVX_UNPACK_SHORT, field, pos, prefix);
                    bool nonDigit = false;
                    n = readPrefix(row, prefix, in + pos, &nonDigit);
                    if (nonDigit) r.warnings |= KVX_UNPACK_WARN_PREFIX_DIGITS;
                    if (n > row.maxLength) r.warnings |= KVX_UNPACK_WARN_ABOVE_MAX;
                }
                const bool packed = row.valueEncoding == KVX_ENC_PACKED;
                const bool hex = isHexRow(row);
                const int32_t kept = packed ? (n + 1) / 2 : n;
                const int32_t wire = hex ? 2 * n : kept;
                if (KVX_RARELY((Counted != kByRoom && running + n >= bound) ||
                               (Counted != kByBound && stored + kept > KVX_MSG_DATA_SIZE)))
                    return fail(KVX_UNPACK_BOUND, field, pos, prefix + wire);
                if (KVX_RARELY(length - pos - prefix < wire)) return fail(KVX_UNPACK_SHORT, field, pos, prefix + wire);
                const uint8_t *value = in + pos + prefix;
                if (KVX_RARELY(hex && !hexText(value, wire, row.valueEncoding == KVX_ENC_EBCDIC, &lower)))
                    return fail(KVX_UNPACK_ENCODING, field, pos, prefix + wire);
                if (packed && (n & 1) && keptSpare(row, value, n) != row.oddNibble)
                    r.warnings |= KVX_UNPACK_WARN_NOT_CANONICAL;
                Found &f = found[count++];
                f.offset = static_cast<uint32_t>(pos + prefix - body);
                f.length = static_cast<uint16_t>(n);
                f.field = static_cast<uint8_t>(field);
                f.hex = hex;
                anyHex |= hex;
                if (Counted != kByRoom) running += wire;
                if (Counted != kByBound) stored += kept;
                pos += prefix + wire;
            }
        }
    }
    if (lower) r.warnings |= KVX_UNPACK_WARN_NOT_CANONICAL;
    if (pos < length) r.warnings |= KVX_UNPACK_WARN_TRAILING;
    r.consumed = base + pos;

    // Step 3: the message takes what was read.
    const Read read{in, headerSize, body, pos, words[0], words[1], found, count, anyHex, prior, rowsKept};
    commit<Header>(*dialect, read, message);
    if (report != nullptr) *report = r;
    return base + pos;
}

}  // namespace

int32_t unpack(const KvxDialect *dialect, const uint8_t *in, int32_t length, KvxMessage *message,
               KvxUnpackReport *report) {
    if (KVX_RARELY(dialect == nullptr || message == nullptr || (in == nullptr && length > 0))) return KVX_ERR_NULL;
    if (KVX_RARELY(headerProblem(*dialect) != KVX_DIALECT_OK)) return KVX_ERR_DIALECT;
    if (KVX_RARELY(!rowEmpty(dialect->fields[1]))) return unpackAs<true, kBoth>(dialect, in, length, message, report);
    const int32_t bound = dialect->unpackBound;
    if (bound == 0) return unpackAs<false, kByRoom>(dialect, in, length, message, report);
    if (bound <= KVX_MSG_DATA_SIZE + 1) return unpackAs<false, kByBound>(dialect, in, length, message, report);
    return unpackAs<false, kBoth>(dialect, in, length, message, report);
}

}  // namespace dialect
}  // namespace kvx
