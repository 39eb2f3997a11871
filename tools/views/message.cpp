#include "message.h"

#include <cstring>
#include <memory>

#include "cli.h"
#include "dialect_json.h"
#include "field_format.h"
#include "field_names.h"
#include "hexinput.h"

namespace kvxtool {

namespace {

std::string plural(int32_t n, const char *one, const char *many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

// Bytes of a field's prefix and value on the wire, as the header's contract
// of the encodings gives them.
int32_t prefixSize(const KvxDialectField &row) {
    if (row.lengthKind == KVX_LEN_FIXED) return 0;
    const int32_t digits = prefixDigits(row.lengthKind);
    return row.prefixEncoding == KVX_ENC_ASCII || row.prefixEncoding == KVX_ENC_EBCDIC ? digits : (digits + 1) / 2;
}
int32_t valueSize(const KvxDialectField &row, int32_t length) {
    if (row.valueEncoding == KVX_ENC_PACKED) return (length + 1) / 2;
    if (row.fieldClass == KVX_CLASS_B && row.valueEncoding != KVX_ENC_BINARY) return 2 * length;
    return length;
}
// The network header's bytes and the message type's, which come before the
// bitmaps.
int32_t typeSize(const KvxDialect &d) { return headerBytes(d) + (d.typeEncoding == KVX_ENC_PACKED ? 2 : 4); }
int32_t mapSize(const KvxDialect &d) { return d.bitmapEncoding == KVX_ENC_BINARY ? 8 : 16; }

std::string fieldWhere(int field) { return "field " + std::to_string(field) + " (" + fieldName(field) + ")"; }

bool allDigits(const std::string &text) {
    for (const char c : text)
        if (c < '0' || c > '9') return false;
    return !text.empty();
}

// Characters shown as they are; bytes outside printable ASCII, and the
// backslash, as \xHH.
std::string escaped(const std::string &value) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (const char ch : value) {
        const auto c = static_cast<unsigned char>(ch);
        if (c >= 0x20 && c <= 0x7E && c != '\\') {
            out += ch;
        } else {
            out += "\\x";
            out += digits[c >> 4];
            out += digits[c & 15];
        }
    }
    return out;
}

// A bitmap of `d`'s encoding at `at`: 8 bytes, or 16 hexadecimal characters
// in ASCII or EBCDIC (either case). False for a character that is not a
// hexadecimal digit.
bool readMap(const KvxDialect &d, const uint8_t *at, uint64_t &map) {
    map = 0;
    if (d.bitmapEncoding == KVX_ENC_BINARY) {
        for (int i = 0; i < 8; ++i) map = map << 8 | at[i];
        return true;
    }
    for (int i = 0; i < 16; ++i) {
        int c = at[i];
        if (d.bitmapEncoding == KVX_ENC_EBCDIC) {
            // Code page 037: digits F0-F9, A-F C1-C6, a-f 81-86.
            c = c >= 0xF0 && c <= 0xF9   ? c - 0xF0 + '0'
                : c >= 0xC1 && c <= 0xC6 ? c - 0xC1 + 'A'
                : c >= 0x81 && c <= 0x86 ? c - 0x81 + 'a'
                                         : 0;
        }
        const int v = hexDigit(static_cast<unsigned char>(c));
        if (v < 0) return false;
        map = map << 4 | static_cast<uint64_t>(v);
    }
    return true;
}

void writeMap(const KvxDialect &d, uint64_t map, uint8_t *at) {
    static const char digits[] = "0123456789ABCDEF";
    if (d.bitmapEncoding == KVX_ENC_BINARY) {
        for (int i = 0; i < 8; ++i) at[i] = static_cast<uint8_t>(map >> (56 - 8 * i));
        return;
    }
    for (int i = 0; i < 16; ++i) {
        const auto v = static_cast<int>(map >> (60 - 4 * i) & 15);
        at[i] = d.bitmapEncoding == KVX_ENC_EBCDIC ? static_cast<uint8_t>(v < 10 ? 0xF0 + v : 0xC1 + v - 10)
                                                  : static_cast<uint8_t>(digits[v]);
    }
}

// Bits of fields `from` to 64 (of a primary map) or to 128 (of a secondary).
uint64_t bitsFrom(int from) {
    const int bit = (from - 1) % 64;  // 0 for field 1 or 65
    return bit == 0 ? ~uint64_t{0} : (uint64_t{1} << (64 - bit)) - 1;
}

// The fields of a message that kvx_msg_unpack took whole, each at its place:
// the fields lie back to back after the message type and the bitmaps, and
// end where the report says the message does. `shift` is added to every
// offset (bytes left out before the fields).
bool unpackFields(const KvxDialect &d, const uint8_t *bytes, int32_t size, int32_t shift, MessageView &view,
                  KvxUnpackReport &report) {
    auto message = std::make_unique<KvxMessage>();
    kvx_msg_clear(message.get());
    const int32_t result = kvx_msg_unpack(&d, bytes, size, message.get(), &report);
    if (result == KVX_ERR_DIALECT) rejected("the dialect cannot unpack this message (kvx dialect check)");
    if (result < 0) return false;
    uint8_t type[5];
    kvx_msg_get(&d, message.get(), 0, type, sizeof type);
    view.mti.assign(reinterpret_cast<char *>(type), 4);
    view.bitmap[0] = view.bitmap[1] = 0;
    view.fields.clear();
    std::vector<uint8_t> value(KVX_MSG_DATA_SIZE + 1);
    const int32_t header =
        kvx_msg_get_header(&d, message.get(), value.data(), static_cast<int32_t>(value.size()));
    view.hasHeader = header >= 0;
    if (view.hasHeader) view.header.assign(value.begin(), value.begin() + header);
    int32_t sizes = 0;  // of the fields, prefixes included
    for (int field = 2; field <= 128; ++field) {
        const int32_t n = kvx_msg_get(&d, message.get(), field, value.data(), static_cast<int32_t>(value.size()));
        if (n < 0) continue;
        MessageField f;
        f.number = field;
        f.row = d.fields[field];
        f.length = n;
        f.value.assign(value.begin(), value.begin() + n);
        f.unread = !walkSubfields(d, f.row, f.value, f.subfields);
        sizes += prefixSize(f.row) + valueSize(f.row, n);
        // Under 128-under-64 field 128 travels under bit 64.
        const int bit = field == 128 && d.bitmapKind == KVX_BITMAP_128_UNDER_64 ? 64 : field;
        view.bitmap[(bit - 1) / 64] |= uint64_t{1} << (63 - (bit - 1) % 64);
        view.fields.push_back(std::move(f));
    }
    if (view.bitmap[1] != 0 || d.bitmapKind == KVX_BITMAP_ALWAYS_SECONDARY) view.bitmap[0] |= uint64_t{1} << 63;
    int32_t offset = report.consumed - sizes;
    const int32_t before = typeSize(d) + mapSize(d);
    if (offset != before && offset != before + mapSize(d))
        rejected("internal error: the fields and the library's report disagree");
    for (MessageField &f : view.fields) {
        f.offset = offset + shift;
        offset += prefixSize(f.row) + valueSize(f.row, f.length);
    }
    return true;
}

// After a stop at a field: the fields before it, from the bytes before it
// with the bits of that field and the later ones cleared (and the secondary
// bitmap left out when the stop is in the primary's fields).
void unpackBefore(const KvxDialect &d, const uint8_t *bytes, MessageView &view) {
    const KvxUnpackReport &r = view.report;
    if (r.field < 2 || r.offset <= 0) return;
    if (r.status != KVX_UNPACK_SHORT && r.status != KVX_UNPACK_BOUND && r.status != KVX_UNPACK_ENCODING &&
        r.status != KVX_UNPACK_FIELD)
        return;
    const int32_t at = typeSize(d), map = mapSize(d);
    std::vector<uint8_t> copy(bytes, bytes + r.offset);
    uint64_t primary = 0, secondary = 0;
    if (static_cast<int32_t>(copy.size()) < at + map || !readMap(d, copy.data() + at, primary)) return;
    const bool always = d.bitmapKind == KVX_BITMAP_ALWAYS_SECONDARY;
    const bool hasSecondary = always || (d.bitmapKind == KVX_BITMAP_SECONDARY && (primary >> 63) != 0);
    int32_t shift = 0;
    if (r.field <= 64) {
        primary &= ~bitsFrom(r.field);
        if (always) {
            // The secondary bitmap stays, empty.
            if (static_cast<int32_t>(copy.size()) < at + 2 * map) return;
            writeMap(d, 0, copy.data() + at + map);
        } else if (hasSecondary) {
            primary &= ~(uint64_t{1} << 63);
            if (static_cast<int32_t>(copy.size()) < at + 2 * map) return;
            copy.erase(copy.begin() + at + map, copy.begin() + at + 2 * map);
            shift = map;
        }
    } else {
        if (!hasSecondary || static_cast<int32_t>(copy.size()) < at + 2 * map ||
            !readMap(d, copy.data() + at + map, secondary))
            return;
        secondary &= ~bitsFrom(r.field);
        writeMap(d, secondary, copy.data() + at + map);
    }
    writeMap(d, primary, copy.data() + at);
    MessageView before;
    KvxUnpackReport ignored;
    if (!unpackFields(d, copy.data(), static_cast<int32_t>(copy.size()), shift, before, ignored)) return;
    view.mti = before.mti;
    view.hasHeader = before.hasHeader;
    view.header = before.header;
    view.fields = std::move(before.fields);
}

// A built-in dialect other than `d` that reads all of the bytes, if any.
std::string builtinThatReads(const KvxDialect &d, const uint8_t *bytes, int32_t size) {
    auto message = std::make_unique<KvxMessage>();
    for (int32_t i = 0; kvx_dialect_builtin_name(i) != nullptr; ++i) {
        const char *name = kvx_dialect_builtin_name(i);
        KvxDialect other;
        if (kvx_dialect_builtin(name, &other) != KVX_OK || std::memcmp(&other, &d, sizeof d) == 0) continue;
        KvxUnpackReport report;
        if (kvx_msg_unpack(&other, bytes, size, message.get(), &report) == size) return name;
    }
    return "";
}

// What a masked value that does not read as BER-TLV shows instead.
std::string unreadShown(size_t bytes) {
    return "(" + plural(static_cast<int32_t>(bytes), "byte", "bytes") + ", not BER-TLV)";
}

// Marks masked each card data subfield, each that does not read as BER-TLV
// (dropping what was listed of it) and each holding one; says whether there
// were any.
bool maskSubfields(std::vector<SubfieldItem> &items) {
    bool any = false;
    for (SubfieldItem &item : items) {
        const bool inner = maskSubfields(item.subfields);
        if (item.unread) item.subfields.clear();
        item.masked = item.card || item.unread || inner;
        any = any || item.masked;
    }
    return any;
}

// A subfield's value as shown: its characters, or hex for b and bytes that
// are not printable; '*' for each when masked, its length alone when it
// does not read.
std::string subfieldShown(const SubfieldItem &item, bool &hex) {
    hex = item.row.fieldClass == KVX_CLASS_B || !isPrintable(item.value);
    if (item.masked && item.unread) {
        hex = false;
        return unreadShown(item.value.size());
    }
    std::string shown = hex ? toHex(reinterpret_cast<const uint8_t *>(item.value.data()), item.value.size())
                            : item.value;
    if (item.masked) shown.assign(shown.size(), '*');
    return shown;
}

// The subfields indented under their field, a level two columns further in.
void printSubfields(FILE *to, const std::vector<SubfieldItem> &items, int depth) {
    for (const SubfieldItem &item : items) {
        bool hex = false;
        const std::string shown = subfieldShown(item, hex);
        const std::string name = "." + item.name;
        std::fprintf(to, "%*s%-*s  +%-5d %-30s  %6d  %s\n", 2 * depth + 3, "", 12 - 2 * depth, name.c_str(),
                     item.offset, item.known ? fieldFormatText(item.row).c_str() : "(no row)",
                     static_cast<int>(item.value.size()), hex ? shown.c_str() : escaped(shown).c_str());
        printSubfields(to, item.subfields, depth + 1);
    }
}

Json subfieldsJson(const std::vector<SubfieldItem> &items) {
    Json out = Json::object();
    for (const SubfieldItem &item : items) {
        Json one = Json::object();
        one["offset"] = item.offset;
        if (item.known) one["format"] = fieldFormatText(item.row);
        one["length"] = item.value.size();
        bool hex = false;
        const std::string shown = subfieldShown(item, hex);
        one[hex ? "hex" : "value"] = shown;
        if (item.masked) one["masked"] = true;
        if (!item.subfields.empty()) one["subfields"] = subfieldsJson(item.subfields);
        out[item.name] = std::move(one);
    }
    return out;
}

// The shown form of each field's value.
void showValues(MessageView &view) {
    for (MessageField &f : view.fields) {
        f.hex = f.row.fieldClass == KVX_CLASS_B || !isPrintable(f.value);
        f.shown = f.hex ? toHex(reinterpret_cast<const uint8_t *>(f.value.data()), f.value.size()) : f.value;
    }
}

// The network header as shown: its characters, or hex for b and bytes that
// are not printable.
std::string headerShown(const MessageView &view) {
    const bool hex = view.dialect.fields[1].fieldClass == KVX_CLASS_B || !isPrintable(view.header);
    return hex ? toHex(reinterpret_cast<const uint8_t *>(view.header.data()), view.header.size())
               : escaped(view.header);
}

}  // namespace

int32_t headerBytes(const KvxDialect &d) {
    const KvxDialectField &header = d.fields[1];
    return header.fieldClass != KVX_CLASS_NONE ? valueSize(header, header.maxLength) : 0;
}

std::string dialectName(const KvxDialect &d) { return std::string(d.name, strnlen(d.name, sizeof d.name)); }

MessageView decodeMessage(const KvxDialect &dialect, const uint8_t *bytes, int32_t size) {
    if (bytes == nullptr || size <= 0) rejected("the message is empty");
    MessageView view;
    view.dialect = dialect;
    view.size = size;
    if (!unpackFields(dialect, bytes, size, 0, view, view.report)) {
        unpackBefore(dialect, bytes, view);
        view.hint = builtinThatReads(dialect, bytes, size);
    }
    showValues(view);
    return view;
}

bool isMaskedField(int field) {
    return field == 2 || field == 34 || field == 35 || field == 36 || field == 45 || field == 52;
}

std::string maskValue(int field, const std::string &value) {
    if (!(field == 2 || field == 34) || !allDigits(value)) return std::string(value.size(), '*');
    std::string out = value;
    const size_t n = value.size();
    const size_t last = n > 6 ? std::min<size_t>(4, n - 6) : 0;
    const size_t first = n > 6 + last ? std::min<size_t>(6, n - 6 - last) : 0;
    for (size_t i = first; i + last < n; ++i) out[i] = '*';
    return out;
}

void maskField(MessageField &f) {
    if (f.unread) {
        f.shown = unreadShown(f.value.size());
        f.hex = false;
        f.subfields.clear();
        f.masked = true;
        return;
    }
    if (!isMaskedField(f.number) && !maskSubfields(f.subfields)) return;
    // A card number kept as hex (a b field, bytes that are not text) is not
    // digits: hidden whole.
    f.shown = f.hex ? std::string(f.shown.size(), '*') : maskValue(f.number, f.shown);
    f.masked = true;
}

void maskMessage(MessageView &message) {
    for (MessageField &f : message.fields) maskField(f);
}

std::vector<std::string> warningTexts(const MessageView &view) {
    std::vector<std::string> warnings;
    const uint32_t w = view.report.warnings;
    if (w & KVX_UNPACK_WARN_BIT1)
        warnings.push_back("bit 1 (secondary bitmap) is set, which this dialect does not use; it is ignored");
    if (w & KVX_UNPACK_WARN_PREFIX_DIGITS)
        warnings.push_back("a length prefix holds a character or half-byte that is not a digit; the digits "
                           "before it give the length");
    for (const MessageField &f : view.fields)
        if (f.row.lengthKind != KVX_LEN_FIXED && f.length > f.row.maxLength)
            warnings.push_back("field " + std::to_string(f.number) + ": length " + std::to_string(f.length) +
                               " is above the field's maximum of " + std::to_string(f.row.maxLength) +
                               "; decoded as sent, but not packed again");
    if (w & KVX_UNPACK_WARN_NOT_CANONICAL)
        warnings.push_back("some bytes are in a form that packing writes differently (lower-case hexadecimal, a "
                           "spare half-byte other than the dialect's, or an empty secondary bitmap): packing "
                           "these fields again does not give these bytes");
    if (view.report.status == KVX_UNPACK_OK && (w & KVX_UNPACK_WARN_TRAILING)) {
        const int32_t extra = view.size - view.report.consumed;
        warnings.push_back(plural(extra, "byte", "bytes") + " after the last field (from byte " +
                           std::to_string(view.report.consumed) + (extra == 1 ? ") is" : ") are") +
                           " not part of the message");
    }
    return warnings;
}

std::string failureText(const MessageView &view) {
    const KvxUnpackReport &r = view.report;
    const int32_t remain = view.size - r.offset;
    const std::string at = " at byte " + std::to_string(r.offset);
    std::string text;
    switch (r.status) {
    case KVX_UNPACK_HEADER:
        text = std::string(r.field == 0 ? "the message type and bitmap" : "the secondary bitmap") + at + " need " +
               plural(r.needed, "byte", "bytes") + ", " + std::to_string(remain < 0 ? 0 : remain) + " remain";
        break;
    case KVX_UNPACK_SHORT: {
        // The prefix alone when it runs past the end, else the value behind it.
        const int32_t prefix = r.field >= 2 && r.field <= 128 ? prefixSize(view.dialect.fields[r.field]) : 0;
        if (prefix > 0 && r.needed == prefix)
            text = fieldWhere(r.field) + ", length prefix at byte " + std::to_string(r.offset) + ": it needs " +
                   plural(prefix, "byte", "bytes") + ", " + std::to_string(remain) + " remain";
        else
            text = fieldWhere(r.field) + ", value at byte " + std::to_string(r.offset + prefix) + ": it needs " +
                   plural(r.needed - prefix, "byte", "bytes") + ", " + std::to_string(remain - prefix) + " remain";
        break;
    }
    case KVX_UNPACK_BOUND:
        text = fieldWhere(r.field) + at + ": its value would take the values past " +
               (view.dialect.unpackBound > 0
                    ? "the dialect's unpacking bound of " + std::to_string(view.dialect.unpackBound)
                    : "the " + std::to_string(KVX_MSG_DATA_SIZE) + " bytes a message holds");
        break;
    case KVX_UNPACK_ENCODING:
        text = (r.field == 0   ? std::string("the bitmap")
                : r.field == 1 ? std::string("the secondary bitmap")
                               : fieldWhere(r.field)) +
               at + ": a character is not a hexadecimal digit";
        break;
    case KVX_UNPACK_FIELD:
        text = fieldWhere(r.field) + at + ": its bit is set, but the dialect does not define it";
        break;
    default: return "no failure";
    }
    if (!view.hint.empty()) text += " (it unpacks as " + view.hint + ": --dialect " + view.hint + ")";
    return text;
}

bool chipBytes(const MessageField &field, std::vector<uint8_t> &out) {
    out.clear();
    if (field.row.fieldClass == KVX_CLASS_B) {
        out.assign(field.value.begin(), field.value.end());
        return true;
    }
    // Character classes carry chip data as hexadecimal text (a hex field
    // always; ans and the like as the kvx format does); other characters
    // are taken as the bytes they are.
    HexError error;
    if (field.value.size() % 2 == 0 && parseHex(field.value.data(), field.value.size(), out, error)) return true;
    if (field.row.fieldClass == KVX_CLASS_HEX) return false;
    out.assign(field.value.begin(), field.value.end());
    return true;
}

void printMessageText(FILE *to, const MessageView &view) {
    const KvxUnpackReport &r = view.report;
    std::fprintf(to, "dialect       %s\n", dialectName(view.dialect).c_str());
    std::string length = plural(view.size, "byte", "bytes");
    if (view.mti.empty()) {
        std::fprintf(to, "length        %s (not unpacked)\n", length.c_str());
        return;
    }
    if (view.hasHeader) std::fprintf(to, "header        %s\n", headerShown(view).c_str());
    std::fprintf(to, "message type  %s\n", view.mti.c_str());
    if (r.status == KVX_UNPACK_OK) {
        uint8_t maps[16];
        for (int i = 0; i < 16; ++i) maps[i] = static_cast<uint8_t>(view.bitmap[i / 8] >> (56 - 8 * (i % 8)));
        const bool two = view.bitmap[1] != 0 || view.dialect.bitmapKind == KVX_BITMAP_ALWAYS_SECONDARY;
        std::fprintf(to, "bitmap        %s\n", toHex(maps, two ? 16 : 8).c_str());
    }
    std::fprintf(to, "fields       ");
    for (const MessageField &f : view.fields) std::fprintf(to, " %d", f.number);
    if (view.fields.empty()) std::fprintf(to, " none");
    if (r.status != KVX_UNPACK_OK)
        length += " (field " + std::to_string(r.field) + " at byte " + std::to_string(r.offset) +
                  " stopped the unpack)";
    else if (r.consumed < view.size)
        length += " (" + std::to_string(r.consumed) + " used, " + std::to_string(view.size - r.consumed) +
                  " after the last field)";
    std::fprintf(to, "\nlength        %s\n", length.c_str());
    std::fprintf(to, "field  offset  %-30s  length  %-35s  value\n", "format", "name");
    for (const MessageField &f : view.fields) {
        std::fprintf(to, "%5d  %6d  %-30s  %6d  %-35s  %s\n", f.number, f.offset, fieldFormatText(f.row).c_str(),
                     f.length, fieldName(f.number), f.hex ? f.shown.c_str() : escaped(f.shown).c_str());
        for (const std::string &line : f.detail) std::fprintf(to, "%56s%s\n", "", line.c_str());
        printSubfields(to, f.subfields, 1);
    }
}

Json messageJson(const MessageView &view) {
    Json out = Json::object();
    out["dialect"] = dialectName(view.dialect);
    if (view.hasHeader) {
        const bool hex = view.dialect.fields[1].fieldClass == KVX_CLASS_B || !isPrintable(view.header);
        out["header"] = Json::object();
        out["header"][hex ? "hex" : "value"] = headerShown(view);
    }
    if (!view.mti.empty()) out["mti"] = view.mti;
    Json fields = Json::object();
    for (const MessageField &f : view.fields) {
        Json field = Json::object();
        field["name"] = fieldName(f.number);
        field["offset"] = f.offset;
        field["format"] = fieldFormatText(f.row);
        field["class"] = kvx_dialect_constant_name(KVX_AXIS_CLASS, f.row.fieldClass);
        field["length"] = f.length;
        field[f.hex ? "hex" : "value"] = f.shown;
        if (f.masked) field["masked"] = true;
        if (!f.subfields.empty()) field["subfields"] = subfieldsJson(f.subfields);
        if (f.extra.is_object())
            for (const auto &member : f.extra.items()) field[member.key()] = member.value();
        fields[std::to_string(f.number)] = std::move(field);
    }
    if (!view.mti.empty()) out["fields"] = std::move(fields);
    const KvxUnpackReport &r = view.report;
    if (r.status != KVX_UNPACK_OK) {
        Json error = Json::object();
        error["field"] = r.field;
        error["offset"] = r.offset;
        error["needed"] = r.needed;
        error["reason"] = failureText(view);
        out["error"] = std::move(error);
    }
    return out;
}

}  // namespace kvxtool
