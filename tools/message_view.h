// How the kvx tool lays out and shows a wire message: a walk of the bitmap
// that mirrors the library's unpacking (so a failure can be placed at a field
// and a byte offset), masking, and the text and JSON forms of a record.
#ifndef KVX_TOOLS_MESSAGE_VIEW_H
#define KVX_TOOLS_MESSAGE_VIEW_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "kvx/kvx.h"

namespace kvxtool {

// Where one field lies in a wire message, as the library's unpacking reads it.
struct FieldLayout {
    int field = 0;
    int32_t prefixOffset = 0;  // first byte of the prefix (the value, for fixed fields)
    int32_t valueOffset = 0;   // first byte of the value
    int prefixBytes = 0;       // 0, 1 or 2
    int32_t length = 0;        // characters (digits for packed fields); -1 if the prefix was cut off
    int32_t bytes = 0;         // value bytes
    bool prefixNonDecimal = false;
};

// How a walk ended.
enum class WalkEnd {
    Complete,     // every field read
    ShortHeader,  // fewer than 10 bytes: no message type and bitmap
    ShortPrefix,  // the failing field's prefix runs past the end
    Bound,        // the values would take 1,024 units or more
    ShortValue    // the failing field's value runs past the end
};

struct MessageLayout {
    std::vector<FieldLayout> fields;  // every field read, then the failing one if any
    WalkEnd end = WalkEnd::Complete;
    int32_t size = 0;     // bytes of the message
    int32_t used = 0;     // bytes the fields read take, from byte 0
    int32_t running = 0;  // value bytes taken before the failing field (or in all)
    bool bit1 = false;    // bit 1 (secondary bitmap) is set
};

// Walks the message as the library's bounded unpacking does.
MessageLayout walkMessage(const uint8_t *message, int32_t size);

// One sentence for a failed walk, naming the field and the byte offset.
std::string describeFailure(const MessageLayout &layout);

// The byte offset that describeFailure names (0 for ShortHeader).
int32_t failureOffset(const MessageLayout &layout);

// Warnings for the walk: bit 1, prefixes with non-decimal half-bytes, lengths
// above a field's maximum, bytes after the last field.
std::vector<std::string> layoutWarnings(const MessageLayout &layout);

// Whether `field` is one that fieldValue masks: 2, 35, 36, 45 and 52.
bool isMaskedField(int field);

// Field `field` of `record` as kvx_getbit reads it ("" when absent), masked
// unless `unmask`: field 2 keeps its first 6 and last 4 characters (all are
// masked when it has 10 or fewer), the other masked fields are masked whole.
std::string fieldValue(const MessageRecord &record, int field, bool unmask);

// "FIXED", "LLVAR" or "LLLVAR" for field 1 to 128.
const char *lengthKindName(int field);

// The text form: message type, bitmap, then one line per field of `layout`
// that `record` holds.
void printMessageText(FILE *to, const uint8_t *message, const MessageRecord &record,
                      const MessageLayout &layout, bool unmask);

// The JSON members "mti" and "fields" of `record`, without the braces.
std::string messageJsonMembers(const MessageRecord &record, const MessageLayout &layout,
                               bool unmask);

}  // namespace kvxtool

#endif
