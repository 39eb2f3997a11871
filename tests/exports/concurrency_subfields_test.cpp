// The subfield exports called from 16 threads at once (harness:
// concurrency.h): each work item sets and reads paths of every layout on its
// own message, packs it and reads the paths back from the unpacked copy, one
// by one, in one call, and through path sets (its own, and one shared by all).
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "dialect/composite_fixture.h"
#include "exports/concurrency.h"
#include "kvx/kvx.h"

namespace {

using kvxtest::Stream;
using kvxtest::Transcript;

const char *const kSetPaths[] = {"48.22", "48.01", "48.40.1", "48.40.2", "43.3", "55.9F26", "127.3", "127.25.100",
                                 "127.25.4.1", "127.25.4.2", "127.40.5A"};

// One set prepared before the threads start, read by all of them at once.
const KvxPathSet &sharedSet() {
    static const auto *set = [] {
        static KvxDialect d;
        static KvxPathSet s;
        kvxtest::compositeDialect(d);
        kvx_paths_prepare(&d, kSetPaths, sizeof kSetPaths / sizeof kSetPaths[0], &s, nullptr);
        return &s;
    }();
    return *set;
}

std::vector<uint8_t> runSubfieldExports(uint64_t seed) {
    Stream s{seed};
    Transcript t;
    auto d = std::make_unique<KvxDialect>();
    kvxtest::compositeDialect(*d);
    auto message = std::make_unique<KvxMessage>();
    auto back = std::make_unique<KvxMessage>();
    std::vector<uint8_t> wire(8192), out(1024);
    char digits[40];
    s.digits(digits, sizeof digits);
    const auto *v = reinterpret_cast<const uint8_t *>(digits);
    kvx_msg_clear(message.get());
    t.putInt(kvx_msg_set(d.get(), message.get(), 0, reinterpret_cast<const uint8_t *>("0100"), 4));
    const char *const *paths = kSetPaths;
    constexpr int32_t kCount = sizeof kSetPaths / sizeof kSetPaths[0];
    for (int32_t i = 0; i < kCount; ++i) {
        const char *path = paths[i];
        KvxPathReport report;
        t.putInt(kvx_msg_set_path_report(d.get(), message.get(), path, v + s.next() % 20,
                                         static_cast<int32_t>(s.next() % 9), &report));
        t.put(&report, sizeof report);
    }
    t.putInt(kvx_msg_set_path(d.get(), message.get(), "48.22", v, 3));
    const int32_t size = kvx_msg_pack(d.get(), message.get(), wire.data(), static_cast<int32_t>(wire.size()));
    t.putInt(size);
    t.putInt(kvx_msg_unpack(d.get(), wire.data(), size > 0 ? size : 0, back.get(), nullptr));
    for (int32_t i = 0; i < kCount; ++i) {
        const char *path = paths[i];
        const int32_t n = kvx_msg_get_path(d.get(), back.get(), path, out.data(), static_cast<int32_t>(out.size()));
        t.putInt(n);
        if (n > 0) t.put(out.data(), static_cast<size_t>(n));
    }
    int32_t lengths[kCount];
    int32_t failed = -1;
    const int32_t total = kvx_msg_get_paths(d.get(), back.get(), paths, kCount, lengths,
                                            out.data(), static_cast<int32_t>(out.size()), &failed);
    t.putInt(total);
    t.putInt(failed);
    t.put(lengths, sizeof lengths);
    if (total > 0) t.put(out.data(), static_cast<size_t>(total));
    // The same paths through a set each thread prepares, and through the one
    // set all threads share.
    auto set = std::make_unique<KvxPathSet>();
    t.putInt(kvx_paths_prepare(d.get(), paths, kCount, set.get(), &failed));
    for (const KvxPathSet *s : {static_cast<const KvxPathSet *>(set.get()), &sharedSet()}) {
        const int32_t read = kvx_msg_get_path_set(d.get(), back.get(), s, lengths, out.data(),
                                                  static_cast<int32_t>(out.size()), &failed);
        t.putInt(read);
        t.putInt(failed);
        t.put(lengths, sizeof lengths);
        if (read > 0) t.put(out.data(), static_cast<size_t>(read));
    }
    return t.bytes;
}

TEST(Concurrency, SubfieldExportsSixteenThreadsMatchOneThread) {
    kvxtest::expectThreadsMatchOneThread(runSubfieldExports);
}

}  // namespace
