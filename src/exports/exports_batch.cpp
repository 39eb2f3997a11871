// Entry points that set, list and read many fields of a message in one call.
// Contracts: include/kvx/kvx.h.
#include "dialect/batch.h"
#include "kvx/kvx.h"

namespace batch = kvx::dialect;

extern "C" {

KVX_API int32_t kvx_msg_set_many(const KvxDialect *dialect, KvxMessage *message, const int32_t *fields,
                                 const int32_t *lengths, int32_t count, const uint8_t *values,
                                 int32_t valuesLength, int32_t *failed) {
    return batch::setMany(dialect, message, fields, lengths, count, values, valuesLength, failed);
}

KVX_API int32_t kvx_msg_build(const KvxDialect *dialect, KvxMessage *message, const int32_t *fields,
                              const int32_t *lengths, int32_t count, const uint8_t *values, int32_t valuesLength,
                              int32_t *failed, uint8_t *out, int32_t capacity) {
    return batch::build(dialect, message, fields, lengths, count, values, valuesLength, failed, out, capacity);
}

KVX_API int32_t kvx_msg_get_many(const KvxDialect *dialect, const KvxMessage *message, const int32_t *fields,
                                 int32_t count, int32_t *lengths, uint8_t *out, int32_t capacity) {
    return batch::getMany(dialect, message, fields, count, lengths, out, capacity);
}

KVX_API int32_t kvx_msg_fields(const KvxDialect *dialect, const KvxMessage *message, int32_t *fields,
                               int32_t capacity) {
    return batch::listFields(dialect, message, fields, capacity);
}

KVX_API int32_t kvx_msg_get_all(const KvxDialect *dialect, const KvxMessage *message, int32_t *fields,
                                int32_t *lengths, int32_t fieldCapacity, uint8_t *out, int32_t capacity) {
    return batch::getAll(dialect, message, fields, lengths, fieldCapacity, out, capacity);
}

KVX_API int32_t kvx_msg_unpack_all(const KvxDialect *dialect, const uint8_t *in, int32_t length, KvxMessage *message,
                                   KvxUnpackReport *report, int32_t *fields, int32_t *lengths, int32_t fieldCapacity,
                                   uint8_t *out, int32_t capacity) {
    return batch::unpackAll(dialect, in, length, message, report, fields, lengths, fieldCapacity, out, capacity);
}

}  // extern "C"
