// BER-TLV lists as the kvx tool shows them: walked with the library
// (kvx_tlv_next) into a flat, depth-first list, then printed as indented text
// lines or as nested JSON, card data masked unless asked otherwise. Used by
// `kvx tlv` and, for field 55, by `kvx describe`.
//
//   walkTlv(data, length)            every object, children after their parent,
//                                    up to the first that cannot be read or
//                                    that lies deeper than kMaxTlvDepth
//   tlvLines(list, data, unmask)     one line per object: tag (indented two
//                                    spaces per level), value length, name, value
//   tlvJson(list, data, unmask)      [{"tag", "name", "offset", "length",
//                                    "value" | "constructed" + "children",
//                                    ["masked": true]}, ...]
//   tlvErrorText(list)               why and where the walk stopped
//   tlvErrorJson(list)               the same as {"offset", "reason"}
//   addField55View(message, unmask)
//                                    field 55 (its bytes, hexadecimal text
//                                    or characters) gets its list as detail
//                                    lines and a "tlv" JSON member; its card
//                                    data are masked in the list and in the
//                                    field's own value unless `unmask`. A
//                                    value that does not read as a list to
//                                    its end is marked unread and, unless
//                                    `unmask`, lists nothing but where it
//                                    stops. Returns warnings for such a list.
#ifndef KVX_TOOLS_TLV_VIEW_H
#define KVX_TOOLS_TLV_VIEW_H

#include <cstdint>
#include <string>
#include <vector>

#include "json.h"
#include "kvx/kvx.h"
#include "message.h"

namespace kvxtool {

// Templates an object may lie inside: EMV data nests a few (a response
// template, a record, a directory entry); the bound keeps every view of a
// list, indented text and nested JSON, linear in the list's size.
constexpr int kMaxTlvDepth = 16;
// TlvList::error for an object deeper than kMaxTlvDepth; no library code.
constexpr int32_t kTlvTooDeep = 1;

struct TlvObject {
    int depth = 0;  // 0 for the list's own objects, 1 for their children, ...
    KvxTlv tlv{};   // offsets from the first byte of the list
};

struct TlvList {
    std::vector<TlvObject> objects;
    int32_t error = 0;        // 0, the KVX_ERR_TLV_* code that stopped the walk, or kTlvTooDeep
    int32_t errorOffset = 0;  // where the object that could not be read begins
};

TlvList walkTlv(const uint8_t *data, int32_t length);
std::vector<std::string> tlvLines(const TlvList &list, const uint8_t *data, bool unmask);
Json tlvJson(const TlvList &list, const uint8_t *data, bool unmask);
std::string tlvErrorText(const TlvList &list);
// {"offset", "reason"} of a walk that stopped.
Json tlvErrorJson(const TlvList &list);

std::vector<std::string> addField55View(MessageView &message, bool unmask);

}  // namespace kvxtool

#endif
