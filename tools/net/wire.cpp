#include "wire.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "field_format.h"
#include "hexinput.h"
#include "message.h"
#include "pack_input.h"
#include "subfield_view.h"
#include "emv_tags.h"
#include "tlv_view.h"

namespace kvxtool {

namespace {

struct HeaderKind {
    const char *name;
    int32_t header;
};

const HeaderKind kHeaderKinds[] = {
    {"binary2", KVX_FRAME_BINARY2}, {"bcd2", KVX_FRAME_BCD2}, {"ascii4", KVX_FRAME_ASCII4}, {"hex4", KVX_FRAME_HEX4}};

}  // namespace

KvxFrameFormat frameSpec(const Call &call) {
    const std::string spec = call.requireValue("frame");
    const char *wrong = "--frame must be binary2, bcd2, ascii4 or hex4, then optionally ,tpdu and ,counts-header";
    std::vector<std::string> parts;
    size_t at = 0;
    for (;;) {
        const size_t comma = spec.find(',', at);
        parts.push_back(spec.substr(at, comma == std::string::npos ? std::string::npos : comma - at));
        if (comma == std::string::npos) break;
        at = comma + 1;
    }
    int32_t header = 0;
    for (const HeaderKind &k : kHeaderKinds)
        if (parts[0] == k.name) header = k.header;
    if (header == 0) usageError(wrong);
    uint32_t options = 0;
    for (size_t i = 1; i < parts.size(); ++i) {
        const uint32_t bit = parts[i] == "tpdu" ? KVX_FRAME_TPDU : parts[i] == "counts-header" ? KVX_FRAME_COUNTS_HEADER : 0u;
        if (bit == 0 || (options & bit)) usageError(wrong);
        options |= bit;
    }
    KvxFrameFormat format;
    kvx_frame_format_init(&format, header, options);
    if (const char *max = call.value("max")) {
        const size_t n = std::strlen(max);
        bool digits = n > 0 && n <= 5;
        for (size_t i = 0; i < n && digits; ++i) digits = max[i] >= '0' && max[i] <= '9';
        if (!digits) usageError("--max must be a number of bytes");
        format.maxMessage = static_cast<int32_t>(std::strtol(max, nullptr, 10));
        KvxFrame probe;
        if (kvx_frame_read(&format, nullptr, 0, &probe) == KVX_ERR_FRAME_FORMAT)
            rejected("--max is above the longest message the --frame header carries");
    }
    return format;
}

uint8_t *FrameBuffer::space(size_t n) {
    if (begin_ == end_) begin_ = end_ = 0;
    if (bytes_.size() - end_ < n) {
        if (begin_ > 0) {
            std::memmove(bytes_.data(), bytes_.data() + begin_, end_ - begin_);
            end_ -= begin_;
            begin_ = 0;
        }
        if (bytes_.size() - end_ < n) bytes_.resize(end_ + n);
    }
    return bytes_.data() + end_;
}

int32_t FrameBuffer::next(KvxFrame &frame) {
    return kvx_frame_read(&format_, bytes_.data() + begin_, static_cast<int32_t>(end_ - begin_), &frame);
}

int32_t FrameBuffer::peek(size_t offset, KvxFrame &frame) {
    return kvx_frame_read(&format_, bytes_.data() + begin_ + offset, static_cast<int32_t>(end_ - begin_ - offset),
                          &frame);
}

bool isBinaryField(const KvxDialect &dialect, int field) {
    return field >= 2 && field <= 128 && dialect.fields[field].fieldClass == KVX_CLASS_B;
}

std::string fieldText(const KvxDialect &dialect, const KvxMessage &message, int field) {
    uint8_t value[10000];
    const int32_t n = kvx_msg_get(&dialect, &message, field, value, static_cast<int32_t>(sizeof value));
    if (n < 0) return {};
    if (isBinaryField(dialect, field)) return toHex(value, static_cast<size_t>(n));
    return std::string(reinterpret_cast<const char *>(value), static_cast<size_t>(n));
}

int32_t setField(const KvxDialect &dialect, KvxMessage &message, int field, const std::string &text) {
    if (!isBinaryField(dialect, field))
        return kvx_msg_set(&dialect, &message, field, reinterpret_cast<const uint8_t *>(text.data()),
                           static_cast<int32_t>(text.size()));
    std::vector<uint8_t> bytes;
    HexError error;
    if (!parseHex(text.data(), text.size(), bytes, error)) return KVX_ERR_VALUE_CLASS;
    return kvx_msg_set(&dialect, &message, field, bytes.data(), static_cast<int32_t>(bytes.size()));
}

bool responseType(const char *mti, char *out) {
    int value = 0;
    for (int i = 0; i < 4; ++i) {
        if (mti[i] < '0' || mti[i] > '9') return false;
        value = value * 10 + (mti[i] - '0');
    }
    value += 10;
    if (value > 9999) return false;
    for (int i = 3; i >= 0; --i, value /= 10) out[i] = static_cast<char>('0' + value % 10);
    return true;
}

Json messageJsonLine(const KvxDialect &dialect, const KvxMessage &message, bool unmask) {
    Json out = Json::object();
    if (message.hasType) out["mti"] = std::string(message.messageType, 4);
    Json fields = Json::object();
    for (int n = 2; n <= 128; ++n) {
        if (!(message.present[(n - 1) / 64] & (uint64_t{1} << (63 - (n - 1) % 64)))) continue;
        MessageField f;
        f.number = n;
        f.row = dialect.fields[n];
        uint8_t value[10000];
        const int32_t size = kvx_msg_get(&dialect, &message, n, value, static_cast<int32_t>(sizeof value));
        if (size >= 0) f.value.assign(reinterpret_cast<const char *>(value), static_cast<size_t>(size));
        if (n == 55 && !unmask) {
            // Chip data in hex with the values of its card-data objects (5A,
            // 57, 5F20, ...) masked, as describe masks them, under any class
            // that carries it (bytes or hex text); a value that does not read
            // as a list to its end is not shown at all.
            std::vector<uint8_t> chip;
            const TlvList list = chipBytes(f, chip) ? walkTlv(chip.data(), static_cast<int32_t>(chip.size()))
                                                    : TlvList{};
            if (size < 0 || chip.empty() || list.error != 0) {
                fields["55"] = "(" + std::to_string(f.value.size()) + " bytes)";
                continue;
            }
            std::string hex = toHex(chip.data(), chip.size());
            for (const TlvObject &o : list.objects)
                if (!o.tlv.constructed && isCardDataTag(o.tlv.tag))
                    std::fill_n(hex.begin() + 2 * o.tlv.valueOffset, 2 * o.tlv.valueLength, '*');
            fields["55"] = hex;
            continue;
        }
        f.hex = isBinaryField(dialect, n);
        f.shown = f.hex ? toHex(value, static_cast<size_t>(size < 0 ? 0 : size)) : f.value;
        if (!unmask) {
            // The one mask of the tool: card-data fields, and a composite
            // field holding a card-data subfield, as describe hides them.
            if (f.row.composite != 0) walkSubfields(dialect, f.row, f.value, f.subfields);
            maskField(f);
        }
        if (!isPrintable(f.shown)) f.shown = "(" + std::to_string(f.shown.size()) + " bytes)";
        fields[std::to_string(n)] = f.shown;
    }
    out["fields"] = std::move(fields);
    return out;
}

void readMessageJson(const KvxDialect &dialect, const Json &doc, KvxMessage &message) {
    PackInputs inputs;
    readPackJson(doc.dump(), inputs);
    if (inputs.count(0) == 0) rejected("a request has no \"mti\"");
    kvx_msg_clear(&message);
    for (const auto &entry : inputs) {
        const long field = entry.first;
        if (field < 0 || field > 128 || field == 1) rejected(fieldLabel(field) + ": no such field");
        if (entry.second.masked) rejected(fieldLabel(field) + " is marked masked: its value is not the real one");
        const std::string &v = entry.second.value;
        int32_t code = 0;
        if (field == 0)
            code = kvx_msg_set(&dialect, &message, 0, reinterpret_cast<const uint8_t *>(v.data()),
                               static_cast<int32_t>(v.size()));
        else
            code = setField(dialect, message, static_cast<int>(field), v);
        if (code != KVX_OK) rejected(fieldLabel(field) + " of a request: " + kvx_strerror(code));
    }
}

}  // namespace kvxtool
