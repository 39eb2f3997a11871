// Setting, reading and clearing the fields of a MessageRecord.
#include <cstring>

#include "codec/digits.h"
#include "codec/field_table.h"
#include "frame/message_codec.h"

namespace kvx {

namespace {

// Trims blanks (0x20 only) from both ends of the string of `out`, which holds
// at most `length` characters before a NUL. Removed characters become NUL.
void trimBlanks(char *out, int32_t length) {
    int32_t end = static_cast<int32_t>(strnlen(out, static_cast<size_t>(length)));
    while (end > 0 && out[end - 1] == ' ') out[--end] = '\0';
    int32_t start = 0;
    while (start < end && out[start] == ' ') ++start;
    if (start == 0) return;
    std::memmove(out, out + start, static_cast<size_t>(end - start));
    std::memset(out + end - start, 0, static_cast<size_t>(start));
}

}  // namespace

int32_t MessageCodec::setbit(MessageRecord *record, int32_t field, const char *value,
                             int32_t length) const {
    if (length == 0) return 0;
    if (length < 0) return -1;
    if (field == 0) {
        std::memcpy(record->messageType, value, 4);
        record->messageType[4] = '\0';
        return 0;
    }
    if (field < 2 || field > 128) return -1;

    const FieldSpec &spec = FieldTable[field];
    const int32_t taken = length < spec.maxLength ? length : spec.maxLength;
    const int32_t n = spec.lengthKind == LEN_FIXED ? spec.maxLength : taken;
    const int32_t fill = record->fill;
    // The room test counts characters even for packed values; a fill outside
    // the data area means the record was never cleared and is refused too.
    if (fill < 0 || fill + n >= KVX_DATA_SIZE) return -1;

    uint8_t *dst = record->data + fill;
    const int32_t pad = n - taken;
    int32_t bytes;
    switch (spec.encoding) {
    case ENC_BCD_LEFT:
        // Blanks pack as zero half-bytes, so the padding is zero bytes after
        // the packed characters (an odd count already ends in a zero half).
        packDigits(dst, value, taken, false);
        bytes = (n + 1) / 2;
        std::memset(dst + (taken + 1) / 2, 0, static_cast<size_t>(bytes - (taken + 1) / 2));
        break;
    case ENC_BCD_RIGHT:
        if (pad == 0) {
            packDigits(dst, value, n, false);
        } else {
            char layout[1000];  // n <= 999
            std::memset(layout, '0', static_cast<size_t>(pad));
            std::memcpy(layout + pad, value, static_cast<size_t>(taken));
            packDigits(dst, layout, n, false);
        }
        bytes = (n + 1) / 2;
        break;
    case ENC_CHAR_LEFT:
        std::memmove(dst, value, static_cast<size_t>(taken));
        std::memset(dst + taken, ' ', static_cast<size_t>(pad));
        bytes = n;
        break;
    default:  // ENC_CHAR_RIGHT
        std::memmove(dst + pad, value, static_cast<size_t>(taken));
        std::memset(dst, ' ', static_cast<size_t>(pad));
        bytes = n;
        break;
    }

    FieldSlot &slot = record->slots[field - 1];
    slot.present = 1;
    slot.length = static_cast<int16_t>(n);
    slot.offset = fill;
    record->fill = static_cast<int16_t>(fill + bytes);
    return 0;
}

int32_t MessageCodec::getbit(const MessageRecord *record, int32_t field, char *out) const {
    if (field == 0) {
        std::memcpy(out, record->messageType, 4);
        out[4] = '\0';
        return 4;
    }
    if (field < 2 || field > 128) return -1;

    const FieldSlot &slot = record->slots[field - 1];
    if (!slot.present) {
        // Field 128 travels under bit 64: with neither present, out is kept.
        if (field == 128 && !record->slots[63].present) return -1;
        out[0] = '\0';
        return -1;
    }
    const int32_t length = slot.length;
    const uint8_t *value = record->data + slot.offset;
    const uint8_t encoding = FieldTable[field].encoding;
    if (isPacked(encoding)) {
        // Hexadecimal characters only: nothing to trim.
        unpackDigits(out, value, length, false);
        out[length] = '\0';
    } else {
        std::memcpy(out, value, static_cast<size_t>(length));
        out[length] = '\0';
        trimBlanks(out, length);
    }
    return length;
}

void MessageCodec::clearbit(MessageRecord *record) const {
    for (FieldSlot &slot : record->slots) slot.present = 0;
    record->fill = 0;
}

}  // namespace kvx
