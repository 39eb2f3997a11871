// The subfield exports allocate nothing: paths read and set in every layout,
// nested, and their refusals, and a dialect with subfield tables written as
// JSON and read back (whole and cut short), on this thread and as the first
// calls of a new one.
#include <gtest/gtest.h>

#include "dialect/composite_fixture.h"
#include "exports/no_heap.h"
#include "kvx/kvx.h"

namespace {

using kvxtest::allocationsDuring;
using kvxtest::allocationsOnNewThread;
using kvxtest::NoHeap;

void subfieldCalls() {
    static KvxDialect d;
    static KvxMessage message;
    static uint8_t out[256];
    static const uint8_t value[8] = {'1', '2', '3', '4', '5', '6', '7', '8'};
    kvxtest::compositeDialect(d);
    kvx_dialect_check(&d);
    kvx_msg_clear(&message);
    KvxPathReport report;
    for (const char *path : {"48.22", "48.01", "48.40.1", "48.40.2", "43.3", "43.1", "55.9F26", "127.3",
                             "127.25.100", "127.25.4.1", "127.40.9F1A", "48.77", "48..1", "2.1"}) {
        kvx_msg_set_path(&d, &message, path, value, 2);
        kvx_msg_set_path_report(&d, &message, path, value, 8, &report);
        kvx_msg_get_path(&d, &message, path, out, sizeof out);
        kvx_msg_get_path(&d, &message, path, out, 1);
    }
    static const char *const paths[] = {"48.22", "48.01", "48.40.2", "43.3", "55.9F26", "127.25.4.1", "127.3",
                                        "48..1"};
    int32_t lengths[8];
    int32_t failed = 0;
    kvx_msg_get_paths(&d, &message, paths, 7, lengths, out, sizeof out, &failed);
    kvx_msg_get_paths(&d, &message, paths, 8, lengths, out, sizeof out, &failed);
    kvx_msg_get_paths(&d, &message, paths, 7, lengths, out, 4, &failed);
    static KvxPathSet set, garbage;
    kvx_paths_prepare(&d, paths, 7, &set, &failed);
    kvx_paths_prepare(&d, paths, 8, &garbage, &failed);
    kvx_msg_get_path_set(&d, &message, &set, lengths, out, sizeof out, &failed);
    kvx_msg_get_path_set(&d, &message, &set, lengths, out, 4, &failed);
    kvx_msg_get_path_set(&d, &message, &garbage, lengths, out, sizeof out, &failed);
    static char json[KVX_DIALECT_JSON_SIZE];
    static KvxDialect read;
    KvxDialectJsonReport jsonReport;
    const int32_t length = kvx_dialect_to_json(&d, json, sizeof json);
    kvx_dialect_from_json_report(json, length, &read, &jsonReport);
    kvx_dialect_from_json_report(json, length / 2, &read, &jsonReport);
}

TEST_F(NoHeap, SubfieldExports) {
    EXPECT_EQ(allocationsDuring(subfieldCalls), 0);
    EXPECT_EQ(allocationsOnNewThread(subfieldCalls), 0);
}

}  // namespace
