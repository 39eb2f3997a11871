#include "message_view.h"

#include <cstring>

#include "codec/field_table.h"
#include "field_names.h"
#include "json.h"

namespace kvxtool {

namespace {

bool bitSet(const uint8_t *message, int field) {
    const int bit = field - 1;
    return (message[2 + bit / 8] & (0x80 >> (bit % 8))) != 0;
}

// A prefix's value as the library reads it: the leading run of decimal
// half-bytes. `nonDecimal` tells whether any half-byte was above 9.
int32_t prefixValue(const uint8_t *p, int halves, bool &nonDecimal) {
    int32_t value = 0;
    bool stopped = false;
    nonDecimal = false;
    for (int i = 0; i < halves; ++i) {
        const int half = (i & 1) ? (p[i / 2] & 0x0F) : (p[i / 2] >> 4);
        if (half > 9) {
            nonDecimal = true;
            stopped = true;
        }
        if (!stopped) value = value * 10 + half;
    }
    return value;
}

std::string escapeText(const std::string &value) {
    std::string out;
    for (const char ch : value) {
        const auto c = static_cast<unsigned char>(ch);
        if (c == '\\') {
            out += "\\\\";
        } else if (c < 0x20 || c >= 0x7F) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\x%02X", c);
            out += escape;
        } else {
            out.push_back(ch);
        }
    }
    return out;
}

}  // namespace

MessageLayout walkMessage(const uint8_t *message, int32_t size) {
    MessageLayout layout;
    layout.size = size;
    if (size < 10) {
        layout.end = WalkEnd::ShortHeader;
        return layout;
    }
    layout.bit1 = (message[2] & 0x80) != 0;
    int32_t pos = 10;
    int32_t running = 0;
    for (int field = 2; field <= 64; ++field) {
        if (!bitSet(message, field)) continue;
        const kvx::FieldSpec &spec = kvx::FieldTable[field];
        FieldLayout f;
        f.field = field;
        f.prefixOffset = pos;
        f.length = spec.maxLength;
        if (spec.lengthKind != LEN_FIXED) {
            f.prefixBytes = spec.lengthKind == LEN_LLVAR ? 1 : 2;
            if (pos + f.prefixBytes > size) {
                f.length = -1;
                f.valueOffset = pos;
                layout.fields.push_back(f);
                layout.end = WalkEnd::ShortPrefix;
                break;
            }
            f.length = prefixValue(message + pos, 2 * f.prefixBytes, f.prefixNonDecimal);
            pos += f.prefixBytes;
        }
        f.valueOffset = pos;
        f.bytes = kvx::storedBytes(spec.encoding, f.length);
        layout.fields.push_back(f);
        if (running + f.length >= kvx::kUnpackBound) {
            layout.end = WalkEnd::Bound;
            break;
        }
        if (pos + f.bytes > size) {
            layout.end = WalkEnd::ShortValue;
            break;
        }
        running += f.bytes;
        pos += f.bytes;
    }
    layout.used = pos;
    layout.running = running;
    return layout;
}

std::string describeFailure(const MessageLayout &layout) {
    if (layout.end == WalkEnd::ShortHeader)
        return "the message is " + std::to_string(layout.size) +
               " bytes; its message type and bitmap need 10 (failed at byte 0)";
    const FieldLayout &f = layout.fields.back();
    const std::string where = "field " + std::to_string(f.field) + " (" + fieldName(f.field) + ")";
    const int32_t remain = layout.size - f.valueOffset;
    switch (layout.end) {
    case WalkEnd::ShortPrefix:
        return where + ", length prefix at byte " + std::to_string(f.prefixOffset) + ": it needs " +
               std::to_string(f.prefixBytes) + " byte" + (f.prefixBytes == 1 ? "" : "s") + ", " +
               std::to_string(layout.size - f.prefixOffset) + " remain";
    case WalkEnd::ShortValue:
        return where + ", value at byte " + std::to_string(f.valueOffset) + ": length " +
               std::to_string(f.length) + " needs " + std::to_string(f.bytes) + " bytes, " +
               std::to_string(remain) + " remain";
    case WalkEnd::Bound:
        return where + ", value at byte " + std::to_string(f.valueOffset) + ": length " +
               std::to_string(f.length) + " after " + std::to_string(layout.running) +
               " bytes of values reaches the unpacking bound of " + std::to_string(kvx::kUnpackBound);
    default:
        break;
    }
    return "no failure";
}

int32_t failureOffset(const MessageLayout &layout) {
    if (layout.end == WalkEnd::Complete || layout.end == WalkEnd::ShortHeader) return 0;
    const FieldLayout &f = layout.fields.back();
    return layout.end == WalkEnd::ShortPrefix ? f.prefixOffset : f.valueOffset;
}

std::vector<std::string> layoutWarnings(const MessageLayout &layout) {
    std::vector<std::string> warnings;
    if (layout.end == WalkEnd::ShortHeader) return warnings;
    if (layout.bit1)
        warnings.push_back("bit 1 (secondary bitmap) is set; it is ignored and the bytes after the "
                           "bitmap are read as the next field");
    for (const FieldLayout &f : layout.fields) {
        if (f.length < 0) continue;
        const std::string where = "field " + std::to_string(f.field);
        if (f.prefixNonDecimal)
            warnings.push_back(where + ": length prefix at byte " + std::to_string(f.prefixOffset) +
                               " has a half-byte above 9; read as " + std::to_string(f.length));
        const int32_t max = kvx::FieldTable[f.field].maxLength;
        if (f.length > max)
            warnings.push_back(where + ": length " + std::to_string(f.length) +
                               " is above the field's maximum of " + std::to_string(max) +
                               "; decoded as sent");
    }
    const int32_t extra = layout.size - layout.used;
    if (layout.end == WalkEnd::Complete && extra > 0)
        warnings.push_back(std::to_string(extra) + (extra == 1 ? " byte" : " bytes") +
                           " after the last field (from byte " + std::to_string(layout.used) +
                           (extra == 1 ? ") is" : ") are") + " not part of the message");
    return warnings;
}

bool isMaskedField(int field) {
    return field == 2 || field == 35 || field == 36 || field == 45 || field == 52;
}

std::string fieldValue(const MessageRecord &record, int field, bool unmask) {
    char buffer[KVX_DATA_SIZE + 1];
    if (kvx_getbit(&record, field, buffer) < 0) return std::string();
    std::string value(buffer);
    if (unmask) return value;
    if (field == 2) {
        if (value.size() > 10) {
            for (size_t i = 6; i + 4 < value.size(); ++i) value[i] = '*';
        } else {
            value.assign(value.size(), '*');
        }
    } else if (isMaskedField(field)) {
        value.assign(value.size(), '*');
    }
    return value;
}

const char *lengthKindName(int field) {
    switch (kvx::FieldTable[field].lengthKind) {
    case LEN_LLVAR: return "LLVAR";
    case LEN_LLLVAR: return "LLLVAR";
    default: return "FIXED";
    }
}

void printMessageText(FILE *to, const uint8_t *message, const MessageRecord &record,
                      const MessageLayout &layout, bool unmask) {
    std::fprintf(to, "message type  %s\n", record.messageType);
    std::fprintf(to, "bitmap        ");
    for (int i = 2; i < 10; ++i) std::fprintf(to, "%02X", message[i]);
    std::fprintf(to, "\nfields       ");
    bool any = false;
    for (int field = 1; field <= 64; ++field)
        if (bitSet(message, field)) {
            std::fprintf(to, " %d", field);
            any = true;
        }
    if (!any) std::fprintf(to, " none");
    std::fprintf(to, "\nlength        %d bytes\n", layout.size);
    std::fprintf(to, "field  offset  kind    length  %-35s  value\n", "name");
    for (const FieldLayout &f : layout.fields) {
        const FieldSlot &slot = record.slots[f.field - 1];
        if (!slot.present) continue;
        std::fprintf(to, "%5d  %6d  %-6s  %6d  %-35s  %s\n", f.field, f.prefixOffset,
                     lengthKindName(f.field), slot.length, fieldName(f.field),
                     escapeText(fieldValue(record, f.field, unmask)).c_str());
    }
}

std::string messageJsonMembers(const MessageRecord &record, const MessageLayout &layout,
                               bool unmask) {
    std::string out = "\"mti\": " + jsonString(record.messageType, 4) + ", \"fields\": {";
    bool first = true;
    for (const FieldLayout &f : layout.fields) {
        if (!record.slots[f.field - 1].present) continue;
        const std::string value = fieldValue(record, f.field, unmask);
        out += (first ? "\"" : ", \"") + std::to_string(f.field) + "\": " +
               jsonString(value.data(), value.size());
        first = false;
    }
    return out + "}";
}

}  // namespace kvxtool
