// The JSON form of a message that `kvx describe --json` writes and
// `kvx pack --json` reads: {"mti": "0200", "fields": {"3": "000000", ...}}.
//
// API (nothing here prints, exits or throws; usable by fuzz targets):
//   parseMessageJson(text, length, out, error)
//       Reads one object with the members "mti" (a string) and "fields" (an
//       object whose member names are decimal field numbers and whose values
//       are strings), each optional, in any order, surrounded by any JSON
//       white space. String escapes are those of JSON; "\u0000" to "\u00FF"
//       give the single byte of that value (the form jsonString writes for
//       bytes that are not printable ASCII), higher code points their UTF-8
//       bytes. Returns false with `error` set (no value of the input quoted)
//       for anything else: other members, duplicates, other value types,
//       malformed JSON, trailing text.
//   jsonString(bytes, count)
//       A JSON string literal, quotes included, for `count` bytes: '"' and
//       '\' escaped, bytes below 0x20 and from 0x7F up written as "\u00XX".
#ifndef KVX_TOOLS_JSON_H
#define KVX_TOOLS_JSON_H

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace kvxtool {

struct MessageJson {
    bool hasMti = false;
    std::string mti;
    // Field number as written (checked to be decimal digits, at most 9 of
    // them, an optional leading "-"), and the value's bytes.
    std::vector<std::pair<long, std::string>> fields;
};

bool parseMessageJson(const char *text, size_t length, MessageJson &out, std::string &error);

std::string jsonString(const char *bytes, size_t count);

}  // namespace kvxtool

#endif
