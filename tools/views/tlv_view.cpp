#include "tlv_view.h"

#include <cstdio>

#include "cli.h"
#include "emv_tags.h"
#include "hexinput.h"

namespace kvxtool {

namespace {

// The field whose value is EMV chip data.
constexpr int kChipDataField = 55;

std::string padded(std::string text, size_t width) {
    if (text.size() < width) text.append(width - text.size(), ' ');
    return text;
}

std::string tagText(const KvxTlv &tlv) {
    char text[16];
    std::snprintf(text, sizeof text, "%0*X", 2 * tlv.tagLength, tlv.tag);
    return text;
}

struct ShownValue {
    std::string text;  // upper-case hex, or '*' for each digit hidden
    bool masked = false;
};

bool hidden(const KvxTlv &tlv, bool unmask) { return !unmask && !tlv.constructed && isCardDataTag(tlv.tag); }

// A primitive object's value as hex; card data masked (a PAN keeps its
// first 6 and last 4 digits, as field 2 does), unless `unmask`.
ShownValue shownValue(const KvxTlv &tlv, const uint8_t *data, bool unmask) {
    ShownValue v;
    v.text = toHex(data + tlv.valueOffset, static_cast<size_t>(tlv.valueLength));
    if (!hidden(tlv, unmask)) return v;
    v.text = isPanTag(tlv.tag) ? maskValue(2, v.text) : std::string(v.text.size(), '*');
    v.masked = true;
    return v;
}

Json objectJson(const KvxTlv &tlv, const uint8_t *data, bool unmask) {
    Json o = Json::object();
    o["tag"] = tagText(tlv);
    o["name"] = emvTagName(tlv.tag);
    o["offset"] = tlv.offset;
    o["length"] = tlv.valueLength;
    if (tlv.constructed) {
        o["constructed"] = true;
        o["children"] = Json::array();
    } else {
        const ShownValue v = shownValue(tlv, data, unmask);
        o["value"] = v.text;
        if (v.masked) o["masked"] = true;
    }
    return o;
}

}  // namespace

TlvList walkTlv(const uint8_t *data, int32_t length) {
    TlvList list;
    // The ends of the lists being walked: the whole, then each open template.
    std::vector<int32_t> ends{length};
    int32_t at = 0;
    while (!ends.empty()) {
        const int32_t end = ends.back();
        KvxTlv tlv;
        const int32_t next = kvx_tlv_next(data, end, at, &tlv);
        if (next == 0) {  // this list is done; its template's next object follows it
            ends.pop_back();
            at = end;
            continue;
        }
        if (next < 0) {
            list.error = next;
            list.errorOffset = at;
            while (list.errorOffset < end && data[list.errorOffset] == 0x00) ++list.errorOffset;
            break;
        }
        const int depth = static_cast<int>(ends.size()) - 1;
        if (depth > kMaxTlvDepth) {
            list.error = kTlvTooDeep;
            list.errorOffset = at;
            break;
        }
        list.objects.push_back(TlvObject{depth, tlv});
        if (tlv.constructed && tlv.valueLength > 0) {
            ends.push_back(tlv.valueOffset + tlv.valueLength);
            at = tlv.valueOffset;
        } else {
            at = next;
        }
    }
    return list;
}

std::vector<std::string> tlvLines(const TlvList &list, const uint8_t *data, bool unmask) {
    std::vector<std::string> lines;
    for (const TlvObject &o : list.objects) {
        char length[16];
        std::snprintf(length, sizeof length, "%6d", o.tlv.valueLength);
        std::string line = padded(std::string(2 * static_cast<size_t>(o.depth), ' ') + tagText(o.tlv), 12) +
                           length + "  " + padded(emvTagName(o.tlv.tag), 42) + "  ";
        if (!o.tlv.constructed) {
            const ShownValue v = shownValue(o.tlv, data, unmask);
            line += v.text + (v.masked ? " (masked)" : "");
        }
        while (!line.empty() && line.back() == ' ') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

Json tlvJson(const TlvList &list, const uint8_t *data, bool unmask) {
    Json top = Json::array();
    // open[d]: the array that objects of depth d go into, the "children" of
    // the last object of depth d - 1. Only the deepest array grows while the
    // shallower ones are pointed into.
    std::vector<Json *> open{&top};
    for (const TlvObject &o : list.objects) {
        open.resize(static_cast<size_t>(o.depth) + 1);
        Json &into = *open.back();
        into.push_back(objectJson(o.tlv, data, unmask));
        if (o.tlv.constructed) open.push_back(&into.back()["children"]);
    }
    return top;
}

namespace {

std::string tlvReason(const TlvList &list) {
    if (list.error == kTlvTooDeep)
        return "templates nested more than " + std::to_string(kMaxTlvDepth) +
               " levels deep (the most the tool follows; EMV data nests a few)";
    return kvx_strerror(list.error);
}

}  // namespace

std::string tlvErrorText(const TlvList &list) {
    return "byte " + std::to_string(list.errorOffset) + ": " + tlvReason(list);
}

Json tlvErrorJson(const TlvList &list) {
    Json error = Json::object();
    error["offset"] = list.errorOffset;
    error["reason"] = tlvReason(list);
    return error;
}

std::vector<std::string> addField55View(MessageView &message, bool unmask) {
    std::vector<std::string> warnings;
    for (MessageField &f : message.fields) {
        if (f.number != kChipDataField) continue;
        // The list's bytes: a b field's own, hexadecimal characters paired
        // into bytes, or the characters themselves. Each byte of the list is
        // `step` characters of the shown value.
        std::vector<uint8_t> bytes;
        if (!chipBytes(f, bytes)) {
            f.unread = true;
            continue;
        }
        const size_t step = f.row.fieldClass == KVX_CLASS_HEX || f.hex ? 2 : 1;
        bytes.push_back(0);  // a valid address even for an empty list; never read
        const auto size = static_cast<int32_t>(bytes.size() - 1);
        const TlvList list = walkTlv(bytes.data(), size);
        f.unread = f.unread || list.error != 0;
        f.extra = Json::object();
        // Objects read from a value that is not a list to its end may be
        // any bytes (card data among them): masked, none is listed, and
        // maskField shows the value by its length (MessageField.unread).
        if (unmask || list.error == 0) {
            f.detail = tlvLines(list, bytes.data(), unmask);
            f.extra["tlv"] = tlvJson(list, bytes.data(), unmask);
        }
        if (list.error != 0) {
            const std::string why = tlvErrorText(list);
            f.detail.push_back("(the list stops at " + why + ")");
            f.extra["tlvError"] = tlvErrorJson(list);
            warnings.push_back("field 55: its value is read as BER-TLV up to " + why);
        }
        // The field's own value holds the same bytes: hide them there too.
        for (const TlvObject &o : list.objects) {
            if (!hidden(o.tlv, unmask)) continue;
            const auto from = static_cast<size_t>(o.tlv.valueOffset) * step;
            const auto to = static_cast<size_t>(o.tlv.valueOffset + o.tlv.valueLength) * step;
            for (size_t i = from; i < to && i < f.shown.size(); ++i) f.shown[i] = '*';
            f.masked = true;
        }
    }
    return warnings;
}

}  // namespace kvxtool
