// Entry points of message plans: one message shape prepared once, then packed
// and unpacked straight. Contracts: include/kvx/kvx.h.
#include "dialect/plan.h"
#include "kvx/kvx.h"

namespace dialect = kvx::dialect;

extern "C" {

KVX_API int32_t kvx_msg_plan_prepare(const KvxDialect *d, const uint8_t *messageType, const int32_t *fields,
                                     int32_t count, KvxMsgPlan *plan) {
    return dialect::planPrepare(d, messageType, fields, count, plan);
}

KVX_API int32_t kvx_msg_plan_pack(const KvxDialect *d, const KvxMsgPlan *plan, const int32_t *lengths,
                                  const uint8_t *values, int32_t valuesLength, int32_t *failed, uint8_t *out,
                                  int32_t capacity) {
    return dialect::planPack(d, plan, lengths, values, valuesLength, failed, out, capacity);
}

KVX_API int32_t kvx_msg_plan_unpack(const KvxDialect *d, const KvxMsgPlan *plan, const uint8_t *in, int32_t length,
                                    int32_t *lengths, uint8_t *out, int32_t capacity) {
    return dialect::planUnpack(d, plan, in, length, lengths, out, capacity);
}

}  // extern "C"
