// Many fields in one call, for callers that pay for each call (bindings in
// other languages). Contracts: the kvx_msg_ functions of the same names in
// include/kvx/kvx.h.
#ifndef KVX_DIALECT_BATCH_H
#define KVX_DIALECT_BATCH_H

#include <cstdint>

#include "kvx/kvx.h"

namespace kvx {
namespace dialect {

int32_t setMany(const KvxDialect *dialect, KvxMessage *message, const int32_t *fields, const int32_t *lengths,
                int32_t count, const uint8_t *values, int32_t valuesLength, int32_t *failed);
int32_t build(const KvxDialect *dialect, KvxMessage *message, const int32_t *fields, const int32_t *lengths,
              int32_t count, const uint8_t *values, int32_t valuesLength, int32_t *failed, uint8_t *out,
              int32_t capacity);
int32_t getMany(const KvxDialect *dialect, const KvxMessage *message, const int32_t *fields, int32_t count,
                int32_t *lengths, uint8_t *out, int32_t capacity);
int32_t listFields(const KvxDialect *dialect, const KvxMessage *message, int32_t *fields, int32_t capacity);
int32_t getAll(const KvxDialect *dialect, const KvxMessage *message, int32_t *fields, int32_t *lengths,
               int32_t fieldCapacity, uint8_t *out, int32_t capacity);
int32_t unpackAll(const KvxDialect *dialect, const uint8_t *in, int32_t length, KvxMessage *message,
                  KvxUnpackReport *report, int32_t *fields, int32_t *lengths, int32_t fieldCapacity, uint8_t *out,
                  int32_t capacity);

}  // namespace dialect
}  // namespace kvx

#endif
