// The subfields of a composite field as the kvx tool shows them: each
// subfield's name as a path spells it, where it starts in its field's
// value, its row and its bytes, nested as the tables nest. The library is
// the authority on a composite value (kvx_msg_get_path); this view only
// lists what is there, and stops listing at the first byte that does not
// fit the table (the field's value stays shown whole).
//
// API:
//   walkSubfields(dialect, row, value, out)
//       the subfields of `value` under the composite `row`, in wire order;
//       false when `row`'s table is BER-TLV and `value` does not read as a
//       list to its end (SubfieldItem.unread the same for a subfield)
//   pathRow(dialect, path)
//       the row of the subfield at `path` ("48.22"), null when the
//       dialect's tables do not name one
#ifndef KVX_TOOLS_SUBFIELD_VIEW_H
#define KVX_TOOLS_SUBFIELD_VIEW_H

#include <cstdint>
#include <string>
#include <vector>

#include "kvx/kvx.h"

namespace kvxtool {

// NOLINTNEXTLINE(bugprone-exception-escape)
struct SubfieldItem {
    std::string name;      // as a path component spells it
    int32_t offset = 0;    // first byte of its tag, length or value within the field's value
    KvxDialectField row{}; // all zero for a tag the table has no row for
    bool known = false;
    bool card = false;     // card data: its row says so (KVX_ROW_CARD_DATA), or a BER-TLV tag
                           // of the tool's card-data table (isCardDataTag: PAN, tracks, name, ...)
    bool masked = false;   // shown as '*' (maskMessage)
    bool unread = false;   // composite under a BER-TLV table, and its value does not read as
                           // a list to its end: masked, shown by its length only
    std::string value;     // its bytes
    std::vector<SubfieldItem> subfields;
};

bool walkSubfields(const KvxDialect &dialect, const KvxDialectField &row, const std::string &value,
                   std::vector<SubfieldItem> &out);
const KvxDialectField *pathRow(const KvxDialect &dialect, const std::string &path);

}  // namespace kvxtool

#endif
