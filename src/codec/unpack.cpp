// Unpacking an ISO 8583 wire message into a MessageRecord.
#include <cstring>

#include "codec/digits.h"
#include "codec/field_table.h"
#include "frame/message_codec.h"

namespace kvx {

namespace {

// The values of one message take fewer than this many units, counting the
// bytes already taken plus the next field's length in characters.
constexpr int32_t kUnpackBound = 1024;

// Value of the leading run of decimal half-bytes of `count` half-bytes.
int32_t prefixValue(const uint8_t *p, int count) {
    int32_t value = 0;
    for (int i = 0; i < count; ++i) {
        const int nibble = (i & 1) ? (p[i / 2] & 0x0F) : (p[i / 2] >> 4);
        if (nibble > 9) break;
        value = value * 10 + nibble;
    }
    return value;
}

// `Bounded`: never read at or past message[limit]. The unbounded form reads
// at most 1,077 bytes, which the unpacking bound guarantees.
template <bool Bounded>
int32_t unpackMessage(const uint8_t *message, int32_t limit, MessageRecord *record) {
    for (FieldSlot &slot : record->slots) slot.present = 0;
    record->fill = 0;
    unpackDigits(record->messageType, message, 4, false);
    record->messageType[4] = '\0';

    int32_t pos = 10;
    int32_t running = 0;
    for (int field = 2; field <= 64; ++field) {
        const int bit = field - 1;
        if (!(message[2 + bit / 8] & (0x80 >> (bit % 8)))) continue;
        const FieldSpec &spec = FieldTable[field];
        int32_t length = spec.maxLength;
        if (spec.lengthKind != LEN_FIXED) {
            const int prefixBytes = spec.lengthKind == LEN_LLVAR ? 1 : 2;
            if (Bounded && pos + prefixBytes > limit) goto fail;
            length = prefixValue(message + pos, 2 * prefixBytes);
            pos += prefixBytes;
        }
        {
            FieldSlot &slot = record->slots[field - 1];
            slot.length = static_cast<int16_t>(length);
            slot.offset = running;
            if (running + length >= kUnpackBound) goto fail;
            const int32_t bytes = storedBytes(spec.encoding, length);
            if (Bounded && pos + bytes > limit) goto fail;
            std::memcpy(record->data + running, message + pos, static_cast<size_t>(bytes));
            slot.present = 1;
            running += bytes;
            pos += bytes;
        }
    }
    record->fill = static_cast<int16_t>(running);
    return 0;

fail:
    // The fields kept stay reachable: fill covers them, so a later setbit
    // cannot write over their values.
    record->fill = static_cast<int16_t>(running);
    return -1;
}

}  // namespace

int32_t MessageCodec::strtoiso(const uint8_t *message, MessageRecord *record) const {
    return unpackMessage<false>(message, 0, record);
}

int32_t MessageCodec::strtoisoBounded(const uint8_t *message, int32_t length,
                                      MessageRecord *record) const {
    if (length < 10) return -1;
    return unpackMessage<true>(message, length, record);
}

}  // namespace kvx
