// Message plans against the calls they stand for (tests/dialect/plan_oracle.h):
// the first input byte picks a built-in dialect, the next 16 the fields of
// the shape (a bit for each, those the dialect defines), then a byte of
// length for each field and its value's bytes. The plan packs what
// kvx_msg_build packs, refuses what it refuses, and reads back, from those
// bytes with one byte changed and from the rest of the input as a message,
// what kvx_msg_unpack and kvx_msg_get read.
#include <cstdint>
#include <vector>

#include "dialect/plan_oracle.h"
#include "fuzz_check.h"

namespace {

FUZZ_NO_COVERAGE void checkAgrees(const std::string &difference) {
    if (!difference.empty()) std::fprintf(stderr, "plan: %s\n", difference.c_str());
    FUZZ_CHECK(difference.empty());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    kvxfuzz::Reader in{data, size};
    int32_t dialects = 0;
    while (kvx_dialect_builtin_name(dialects) != nullptr) ++dialects;
    KvxDialect d;
    FUZZ_CHECK(kvx_dialect_builtin(kvx_dialect_builtin_name(in.byte() % dialects), &d) == KVX_OK);
    kvxtest::PlanShape shape{{'0', '2', '0', '0'}, {}};
    uint8_t bits[16];
    in.bytes(bits, sizeof bits);
    for (int field = 2; field <= 128; ++field) {
        if (!(bits[(field - 1) / 8] & (0x80 >> (field - 1) % 8)) || d.fields[field].fieldClass == KVX_CLASS_NONE) continue;
        if (field == 128 && d.bitmapKind == KVX_BITMAP_128_UNDER_64 && !shape.fields.empty() && shape.fields.back() == 64)
            continue;
        shape.fields.push_back(field);
    }
    KvxMsgPlan plan;
    FUZZ_CHECK(kvx_msg_plan_prepare(&d, shape.type, shape.fields.data(), static_cast<int32_t>(shape.fields.size()),
                                    &plan) == KVX_OK);
    std::vector<int32_t> lengths;
    std::vector<uint8_t> values;
    for (size_t i = 0; i < shape.fields.size(); ++i) {
        const int32_t n = in.byte();
        lengths.push_back(n);
        for (int32_t k = 0; k < n; ++k) values.push_back(in.byte());
    }
    std::vector<uint8_t> wire;
    checkAgrees(kvxtest::comparePack(d, plan, shape, lengths, values, 8192, &wire));
    if (!wire.empty()) {
        const auto n = static_cast<int32_t>(wire.size());
        checkAgrees(kvxtest::compareUnpack(d, plan, shape, wire.data(), n, wire, 2 * n + 8));
        std::vector<uint8_t> changed = wire;
        changed[in.word() % wire.size()] ^= in.byte();
        checkAgrees(kvxtest::compareUnpack(d, plan, shape, changed.data(), n, wire, 2 * n + 8));
    }
    // The rest as a message read by the plan, from a copy of exactly its size.
    const std::vector<uint8_t> rest(data + (in.pos < size ? in.pos : size), data + size);
    std::vector<uint8_t> none;
    checkAgrees(kvxtest::compareUnpack(d, plan, shape, rest.data(), static_cast<int32_t>(rest.size()), none,
                                       static_cast<int32_t>(2 * rest.size() + 8)));
    return 0;
}
