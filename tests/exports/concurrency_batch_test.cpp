// The batch exports called from 16 threads at once (harness: concurrency.h):
// each work item sets a message's fields in one call, lists and reads them
// back in one call each, then builds and packs it, unpacks and reads it in
// one call each, on its own buffers.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "exports/concurrency.h"
#include "kvx/kvx.h"

namespace {

using kvxtest::Stream;
using kvxtest::Transcript;

std::vector<uint8_t> runBatchExports(uint64_t seed) {
    Stream s{seed};
    Transcript t;
    auto message = std::make_unique<KvxMessage>();
    KvxDialect d;
    t.putInt(kvx_dialect_builtin("iso87binary", &d));
    kvx_msg_clear(message.get());
    char digits[40];
    s.digits(digits, sizeof digits);
    std::vector<uint8_t> values(digits, digits + 12 + s.next() % 8);
    const int32_t fields[] = {2, 3, 11};
    const int32_t lengths[] = {static_cast<int32_t>(values.size()), 6, 6};
    values.insert(values.end(), digits + 20, digits + 32);
    int32_t failed = -1;
    t.putInt(kvx_msg_set_many(&d, message.get(), fields, lengths, 3, values.data(),
                              static_cast<int32_t>(values.size()), &failed));
    t.putInt(failed);
    int32_t present[KVX_MSG_FIELDS_MAX], got[KVX_MSG_FIELDS_MAX];
    const int32_t n = kvx_msg_fields(&d, message.get(), present, KVX_MSG_FIELDS_MAX);
    t.putInt(n);
    std::vector<uint8_t> out(256);
    const int32_t used = kvx_msg_get_many(&d, message.get(), present, n > 0 ? n : 0, got, out.data(),
                                          static_cast<int32_t>(out.size()));
    t.putInt(used);
    for (int32_t i = 0; i < n; ++i) t.putInt(got[i]);
    if (used > 0) t.put(out.data(), static_cast<size_t>(used));
    int32_t all[KVX_MSG_FIELDS_MAX], allLengths[KVX_MSG_FIELDS_MAX];
    const int32_t count = kvx_msg_get_all(&d, message.get(), all, allLengths, KVX_MSG_FIELDS_MAX, out.data(),
                                          static_cast<int32_t>(out.size()));
    t.putInt(count);
    for (int32_t i = 0; i < count; ++i) t.putInt(all[i] * 10000 + allLengths[i]);
    // The same message built and packed in one call, then unpacked and read
    // back in one call.
    const int32_t typed[] = {0, 2, 3, 11};
    const int32_t typedLengths[] = {4, lengths[0], 6, 6};
    std::vector<uint8_t> typedValues = {'0', '1', '0', '0'};
    typedValues.insert(typedValues.end(), values.begin(), values.end());
    std::vector<uint8_t> wire(256);
    const int32_t packed = kvx_msg_build(&d, message.get(), typed, typedLengths, 4, typedValues.data(),
                                         static_cast<int32_t>(typedValues.size()), &failed, wire.data(),
                                         static_cast<int32_t>(wire.size()));
    t.putInt(packed);
    t.putInt(failed);
    if (packed > 0) t.put(wire.data(), static_cast<size_t>(packed));
    KvxUnpackReport report;
    const int32_t read = kvx_msg_unpack_all(&d, wire.data(), packed, message.get(), &report, all, allLengths,
                                            KVX_MSG_FIELDS_MAX, out.data(), static_cast<int32_t>(out.size()));
    t.putInt(read);
    t.putInt(report.consumed);
    for (int32_t i = 0; i < read; ++i) t.putInt(all[i] * 10000 + allLengths[i]);
    // The same fields through a plan, packed and read back.
    KvxMsgPlan plan;
    t.putInt(kvx_msg_plan_prepare(&d, typedValues.data(), fields, 3, &plan));
    const int32_t planned = kvx_msg_plan_pack(&d, &plan, lengths, values.data(), static_cast<int32_t>(values.size()),
                                              &failed, wire.data(), static_cast<int32_t>(wire.size()));
    t.putInt(planned);
    t.putInt(failed);
    if (planned > 0) t.put(wire.data(), static_cast<size_t>(planned));
    int32_t planLengths[3] = {0, 0, 0};
    t.putInt(kvx_msg_plan_unpack(&d, &plan, wire.data(), planned, planLengths, out.data(),
                                 static_cast<int32_t>(out.size())));
    for (int32_t n : planLengths) t.putInt(n);
    t.put(out.data(), 20);
    return t.bytes;
}

TEST(Concurrency, BatchExportsSixteenThreadsMatchOneThread) {
    kvxtest::expectThreadsMatchOneThread(runBatchExports);
}

}  // namespace
