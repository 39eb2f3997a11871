// Message plans: one message shape of a dialect, packed from values straight
// into wire bytes and read from wire bytes straight into values. Contracts:
// the kvx_msg_plan_ functions of the same names in include/kvx/kvx.h.
#ifndef KVX_DIALECT_PLAN_H
#define KVX_DIALECT_PLAN_H

#include <cstdint>

#include "kvx/kvx.h"

namespace kvx {
namespace dialect {

int32_t planPrepare(const KvxDialect *dialect, const uint8_t *messageType, const int32_t *fields, int32_t count,
                    KvxMsgPlan *plan);
int32_t planPack(const KvxDialect *dialect, const KvxMsgPlan *plan, const int32_t *lengths, const uint8_t *values,
                 int32_t valuesLength, int32_t *failed, uint8_t *out, int32_t capacity);
int32_t planUnpack(const KvxDialect *dialect, const KvxMsgPlan *plan, const uint8_t *in, int32_t length,
                   int32_t *lengths, uint8_t *out, int32_t capacity);

}  // namespace dialect
}  // namespace kvx

#endif
