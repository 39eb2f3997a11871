// The dialect engine: ISO 8583 wire formats described as data, and messages
// packed and unpacked under them. Contracts: the kvx_dialect_ and kvx_msg_
// functions of the same names in include/kvx/kvx.h.
#ifndef KVX_DIALECT_DIALECT_H
#define KVX_DIALECT_DIALECT_H

#include <cstdint>

#include "kvx/kvx.h"

namespace kvx {
namespace dialect {

int32_t builtin(const char *name, KvxDialect *dialect);
const char *builtinName(int32_t index);
int32_t diagnose(const KvxDialect *dialect, KvxDialectProblem *problem);
const char *problemText(int32_t problem);
const char *constantName(int32_t axis, int32_t value);
int32_t constantValue(int32_t axis, const char *name);

void clear(KvxMessage *message);
int32_t set(const KvxDialect *dialect, KvxMessage *message, int32_t field, const uint8_t *value,
            int32_t length);
int32_t get(const KvxDialect *dialect, const KvxMessage *message, int32_t field, uint8_t *out,
            int32_t capacity);
// The length of field `field`'s value (4 for the message type), or get()'s
// refusal for it (KVX_ERR_ABSENT for an absent field), without copying it.
inline int32_t valueLength(const KvxDialect *dialect, const KvxMessage *message, int32_t field) {
    const int32_t r = get(dialect, message, field, nullptr, 0);
    if (r != KVX_ERR_CAPACITY) return r;
    return field == 0 ? 4 : message->slots[field].length;
}
// Whether `message` can be read, as get() judges it on the message type:
// KVX_ERR_NULL or KVX_ERR_MESSAGE when it cannot, else KVX_OK.
inline int32_t usable(const KvxDialect *dialect, const KvxMessage *message) {
    const int32_t r = get(dialect, message, 0, nullptr, 0);
    return r == KVX_ERR_NULL || r == KVX_ERR_MESSAGE ? r : KVX_OK;
}
int32_t pack(const KvxDialect *dialect, const KvxMessage *message, uint8_t *out, int32_t capacity);
int32_t setHeader(const KvxDialect *dialect, KvxMessage *message, const uint8_t *value, int32_t length);
int32_t getHeader(const KvxDialect *dialect, const KvxMessage *message, uint8_t *out, int32_t capacity);
const char *builtinNotes(const char *name);
int32_t fromJson(const char *text, int32_t length, KvxDialect *out, KvxDialectJsonReport *report);
int32_t toJson(const KvxDialect *dialect, char *out, int32_t capacity);
int32_t unpack(const KvxDialect *dialect, const uint8_t *in, int32_t length, KvxMessage *message,
               KvxUnpackReport *report);

}  // namespace dialect
}  // namespace kvx

#endif
