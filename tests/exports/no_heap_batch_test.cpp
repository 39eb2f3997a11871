// The batch exports allocate nothing: setting, listing and reading many
// fields, their refusals included, on this thread and as the first calls of
// a new one.
#include <gtest/gtest.h>

#include <cstring>

#include "exports/no_heap.h"
#include "kvx/kvx.h"

namespace {

using kvxtest::allocationsDuring;
using kvxtest::allocationsOnNewThread;
using kvxtest::NoHeap;

void batchCalls() {
    static KvxDialect dialect;
    static KvxMessage message;
    static uint8_t out[2 * KVX_MSG_DATA_SIZE];
    kvx_dialect_builtin("iso87ascii", &dialect);
    kvx_msg_clear(&message);
    const int32_t fields[] = {0, 2, 3, 4, 11, 41, 3, 70};
    const int32_t lengths[] = {4, 16, 6, 12, 6, 8, 6, 3};
    const char values[] = "0200476173900101001000000000000000001000123456TERM0001999999301";
    int32_t failed = -1;
    kvx_msg_set_many(&dialect, &message, fields, lengths, 8, reinterpret_cast<const uint8_t *>(values),
                     static_cast<int32_t>(sizeof values - 1), &failed);
    const int32_t refused[] = {11, 3};
    const int32_t refusedLengths[] = {6, 6};
    kvx_msg_set_many(&dialect, &message, refused, refusedLengths, 2, reinterpret_cast<const uint8_t *>("000001ABCDEF"),
                     12, &failed);
    int32_t present[KVX_MSG_FIELDS_MAX], got[KVX_MSG_FIELDS_MAX];
    const int32_t n = kvx_msg_fields(&dialect, &message, present, KVX_MSG_FIELDS_MAX);
    kvx_msg_fields(&dialect, &message, present, 1);
    kvx_msg_get_many(&dialect, &message, present, n, got, out, sizeof out);
    kvx_msg_get_many(&dialect, &message, present, n, got, out, 3);
    kvx_msg_get_all(&dialect, &message, present, got, KVX_MSG_FIELDS_MAX, out, sizeof out);
    kvx_msg_get_all(&dialect, &message, present, got, 2, out, sizeof out);
    // Built and packed, unpacked and read back, and their refusals: an entry,
    // the packing (no room), the room asked for before unpacking, the unpack.
    const int32_t packed = kvx_msg_build(&dialect, &message, fields, lengths, 8,
                                         reinterpret_cast<const uint8_t *>(values),
                                         static_cast<int32_t>(sizeof values - 1), &failed, out, sizeof out);
    kvx_msg_build(&dialect, &message, refused, refusedLengths, 2, reinterpret_cast<const uint8_t *>("000001ABCDEF"),
                  12, &failed, out, sizeof out);
    kvx_msg_build(&dialect, &message, fields, lengths, 8, reinterpret_cast<const uint8_t *>(values),
                  static_cast<int32_t>(sizeof values - 1), &failed, out, 10);
    static uint8_t wire[2 * KVX_MSG_DATA_SIZE];
    if (packed > 0) std::memcpy(wire, out, static_cast<size_t>(packed));
    KvxUnpackReport report;
    kvx_msg_unpack_all(&dialect, wire, packed, &message, &report, present, got, KVX_MSG_FIELDS_MAX, out, sizeof out);
    kvx_msg_unpack_all(&dialect, wire, packed, &message, &report, present, got, KVX_MSG_FIELDS_MAX, out, 10);
    kvx_msg_unpack_all(&dialect, wire, packed / 2, &message, &report, present, got, KVX_MSG_FIELDS_MAX, out,
                       sizeof out);
    // A plan of fields 2, 3, 4, 11 and 41: prepared, packed, read back, and
    // refused (a value, the room, a short message, another shape).
    static KvxMsgPlan plan;
    const int32_t planned[] = {2, 3, 4, 11, 41};
    kvx_msg_plan_prepare(&dialect, reinterpret_cast<const uint8_t *>("0200"), planned, 5, &plan);
    kvx_msg_plan_prepare(&dialect, reinterpret_cast<const uint8_t *>("0200"), refused, 2, &plan);
    const uint8_t *planValues = reinterpret_cast<const uint8_t *>(values) + 4;
    const int32_t planLength = static_cast<int32_t>(sizeof values - 1) - 4;
    const int32_t planPacked = kvx_msg_plan_pack(&dialect, &plan, lengths + 1, planValues, planLength, &failed, wire,
                                                 sizeof wire);
    kvx_msg_plan_pack(&dialect, &plan, lengths + 1, planValues, planLength, &failed, wire, 10);
    static uint8_t badValues[sizeof values];
    std::memcpy(badValues, planValues, static_cast<size_t>(planLength));
    badValues[20] = 'A';  // in field 3's digits
    kvx_msg_plan_pack(&dialect, &plan, lengths + 1, badValues, planLength, &failed, out, sizeof out);
    kvx_msg_plan_unpack(&dialect, &plan, wire, planPacked, got, out, sizeof out);
    kvx_msg_plan_unpack(&dialect, &plan, wire, planPacked / 2, got, out, sizeof out);
    kvx_msg_plan_unpack(&dialect, &plan, wire, planPacked, got, out, 3);
    kvx_msg_plan_unpack(&dialect, &plan, reinterpret_cast<const uint8_t *>("08002000000000000000000001"), 26, got, out,
                        sizeof out);
}

TEST_F(NoHeap, BatchExports) {
    EXPECT_EQ(allocationsDuring(batchCalls), 0);
    EXPECT_EQ(allocationsOnNewThread(batchCalls), 0);
}

}  // namespace
