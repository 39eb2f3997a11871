// A wire message as the kvx tool shows it, under any dialect: the library's
// unpacking (kvx_msg_unpack) and its report, field by field, each with its
// row of the dialect, its name, where it lies and what it holds; shown as
// text or JSON. The library's own format is the built-in dialect `kvx`,
// which reads the same bytes as kvx_strtoiso.
//
// describe, mac and frame split work in three steps:
//   1. decodeMessage     bytes -> MessageView (fields, the report, warnings)
//   2. maskMessage       hides card data unless --unmask
//   3. printMessageText / messageJson
// A field can carry more than its value: `extra` members join its JSON
// object and `detail` lines follow its line in the text form (the view of
// field 55's BER-TLV); pack ignores members other than value, hex and
// masked.
#ifndef KVX_TOOLS_MESSAGE_H
#define KVX_TOOLS_MESSAGE_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "json.h"
#include "kvx/kvx.h"
#include "subfield_view.h"

namespace kvxtool {

// The implicit moves are those of std::string and nlohmann::json, which do
// not throw.
// NOLINTNEXTLINE(bugprone-exception-escape)
struct MessageField {
    int number = 0;
    KvxDialectField row{};
    int32_t offset = 0;  // first byte of its prefix (of its value, for a fixed field)
    int32_t length = 0;  // characters, bytes for b
    // What it holds as the library gives it (kvx_msg_get): the characters,
    // padding and blanks included; a b field's bytes.
    std::string value;
    // The value as shown: the characters, or for a b field (and for a
    // character value that is not printable ASCII, `hex` set) upper-case
    // hex, two digits a byte; masked characters are '*'.
    std::string shown;
    bool hex = false;
    bool masked = false;
    // Its value is to be read as BER-TLV (field 55, or a field whose
    // subfield table is BER-TLV) and does not read as a list to its end:
    // masked, it shows its length only, since card data could lie anywhere
    // in it.
    bool unread = false;
    Json extra;                       // more members for the JSON object (null: none)
    std::vector<std::string> detail;  // more lines under the field's text line
    std::vector<SubfieldItem> subfields;  // of a composite field, nested
};

struct MessageView {
    KvxDialect dialect{};
    bool hasHeader = false;
    std::string header;  // the network header's characters (bytes for b), when the dialect has one
    std::string mti;
    uint64_t bitmap[2] = {0, 0};  // as packing writes them: bit 1 set with a secondary bitmap
    int32_t size = 0;             // bytes given
    KvxUnpackReport report{};
    // The fields unpacked, in order; after a stop, those before it.
    std::vector<MessageField> fields;
    std::string hint;  // after a stop: a built-in dialect that reads the bytes whole
};

// Bytes of the dialect's network header on the wire; 0 without one.
int32_t headerBytes(const KvxDialect &dialect);

// The name of a dialect (its NUL-terminated name member).
std::string dialectName(const KvxDialect &dialect);

// Unpacks `bytes` under `dialect`. Throws Failure (exit 1) for an empty
// message or a dialect that cannot unpack; any stop is in `report`, with the
// fields before it decoded and `hint` set when a built-in dialect reads the
// whole message.
MessageView decodeMessage(const KvxDialect &dialect, const uint8_t *bytes, int32_t size);

// Fields whose values are card data: 2 and 34 (PANs), 35 and 36 (tracks 2
// and 3), 45 (track 1), 52 (PIN data); and a composite field holding a card
// data subfield (SubfieldItem.card) or a subfield that does not read
// (SubfieldItem.unread), masked whole with that subfield. A value that does
// not read as its BER-TLV list (MessageField.unread, SubfieldItem.unread) is
// shown as "(N bytes, not BER-TLV)", nothing of it listed.
bool isMaskedField(int field);
// A PAN keeps its last 4 digits and at most its first 6, while at least 6
// stay masked; a PAN that is not all digits, and the other card data, are
// masked whole.
std::string maskValue(int field, const std::string &value);
// Masks one field (shown, masked and its subfields) as maskMessage does;
// `value`, `hex`, `shown` and `subfields` filled first.
void maskField(MessageField &field);
void maskMessage(MessageView &message);

// The sentence for a stopped unpack, naming the part and its byte offset.
std::string failureText(const MessageView &view);
// What the unpack noticed, one sentence each.
std::vector<std::string> warningTexts(const MessageView &view);

// The bytes of a field's BER-TLV list (field 55): a b field's own bytes,
// the bytes a hex field's characters give, a character field's characters.
// False for hexadecimal characters that do not pair into bytes.
bool chipBytes(const MessageField &field, std::vector<uint8_t> &out);

void printMessageText(FILE *to, const MessageView &view);
// {"dialect", ["header": {"value" | "hex"}], "mti", "fields": {"3": {"name",
// "offset", "format", "class",
// "length", "value" | "hex", ["masked": true], ["subfields": {"22":
// {"offset", ["format"], "length", "value" | "hex", ["masked"],
// ["subfields"]}, ...}]}, ...}} and, after a stop,
// "error": {"field", "offset", "needed", "reason"}. The values are the
// field's bytes exactly: 'kvx pack --json' under the same dialect gives the
// message back.
Json messageJson(const MessageView &view);

}  // namespace kvxtool

#endif
