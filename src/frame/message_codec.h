// The class behind the message and MAC exports. It holds no state: every
// method depends only on its arguments and the library's constant tables.
#ifndef KVX_FRAME_MESSAGE_CODEC_H
#define KVX_FRAME_MESSAGE_CODEC_H

#include <cstdint>

#include "kvx/kvx.h"

namespace kvx {

class MessageCodec {
public:
    constexpr MessageCodec() = default;

    // Field access (src/codec/field_access.cpp).
    int32_t setbit(MessageRecord *record, int32_t field, const char *value, int32_t length) const;
    int32_t getbit(const MessageRecord *record, int32_t field, char *out) const;
    void clearbit(MessageRecord *record) const;

    // Packing and unpacking (src/codec/pack.cpp, src/codec/unpack.cpp).
    int32_t isotostr(uint8_t *message, const MessageRecord *record) const;
    int32_t strtoiso(const uint8_t *message, MessageRecord *record) const;
    // Unpacks at most `length` bytes; -1 when the message asks for more.
    int32_t strtoisoBounded(const uint8_t *message, int32_t length, MessageRecord *record) const;

    // MACs over the first (length mod 256) bytes (src/crypto/mac.cpp).
    uint8_t *MulDesMac(const uint8_t *key, const uint8_t *data, uint8_t length, uint8_t *out) const;
    uint8_t *GenMac(const uint8_t *key, const uint8_t *data, uint8_t length, uint8_t *out) const;
};

}  // namespace kvx

#endif
