// The message plans held against the calls they stand for: kvx_msg_plan_pack
// against kvx_msg_build of the message type and the same fields, and
// kvx_msg_plan_unpack against kvx_msg_unpack and kvx_msg_get. Each returns ""
// when the two agree, else what differs. Shared by the unit tests and the
// fuzz target.
#ifndef KVX_TESTS_DIALECT_PLAN_ORACLE_H
#define KVX_TESTS_DIALECT_PLAN_ORACLE_H

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "kvx/kvx.h"

namespace kvxtest {

// A plan's shape: its message type and fields.
struct PlanShape {
    uint8_t type[4];
    std::vector<int32_t> fields;
};

constexpr uint8_t kUntouched = 0xA5;

inline bool allUntouched(const uint8_t *p, size_t n) {
    for (size_t i = 0; i < n; ++i)
        if (p[i] != kUntouched) return false;
    return true;
}

// Packs the values through `plan` and through kvx_msg_build into `capacity`
// bytes; the plan's bytes go to `wire` (empty on a refusal).
inline std::string comparePack(const KvxDialect &d, const KvxMsgPlan &plan, const PlanShape &shape,
                               const std::vector<int32_t> &lengths, const std::vector<uint8_t> &values,
                               int32_t capacity, std::vector<uint8_t> *wire) {
    const auto count = static_cast<int32_t>(shape.fields.size());
    std::vector<uint8_t> ours(static_cast<size_t>(capacity) + 16, kUntouched), theirs(ours.size(), kUntouched);
    int32_t ourFailed = -7, theirFailed = -7;
    const int32_t r = kvx_msg_plan_pack(&d, &plan, lengths.data(), values.data(), static_cast<int32_t>(values.size()),
                                        &ourFailed, ours.data(), capacity);
    std::vector<int32_t> fields{0}, allLengths{4};
    fields.insert(fields.end(), shape.fields.begin(), shape.fields.end());
    allLengths.insert(allLengths.end(), lengths.begin(), lengths.end());
    std::vector<uint8_t> allValues(shape.type, shape.type + 4);
    allValues.insert(allValues.end(), values.begin(), values.end());
    auto message = std::make_unique<KvxMessage>();
    const int32_t expected =
        kvx_msg_build(&d, message.get(), fields.data(), allLengths.data(), count + 1, allValues.data(),
                      static_cast<int32_t>(allValues.size()), &theirFailed, theirs.data(), capacity);
    wire->clear();
    if (r != expected) return "pack gives " + std::to_string(r) + ", build " + std::to_string(expected);
    if (theirFailed != -7 ? ourFailed != theirFailed - 1 : ourFailed != -7)
        return "failed " + std::to_string(ourFailed) + ", build's " + std::to_string(theirFailed);
    if (r < 0) return allUntouched(ours.data(), ours.size()) ? "" : "a refused pack wrote";
    if (std::memcmp(ours.data(), theirs.data(), static_cast<size_t>(r)) != 0) return "other bytes than build's";
    if (!allUntouched(ours.data() + r, ours.size() - static_cast<size_t>(r))) return "pack wrote past its bytes";
    wire->assign(ours.begin(), ours.begin() + r);
    return "";
}

// Reads the `length` bytes at `in` through `plan` and through kvx_msg_unpack
// and kvx_msg_get. `original`, when not empty, is what the plan packed
// before `in` was changed from it: a refusal for another shape must then
// come from a change to the message type or bitmaps, or be one that
// unpacking makes too, or stand for a message of other fields.
inline std::string compareUnpack(const KvxDialect &d, const KvxMsgPlan &plan, const PlanShape &shape,
                                 const uint8_t *in, int32_t length, const std::vector<uint8_t> &original,
                                 int32_t capacity) {
    const auto count = static_cast<int32_t>(shape.fields.size());
    std::vector<int32_t> lengths(static_cast<size_t>(count) + 1, -9);
    std::vector<uint8_t> out(static_cast<size_t>(capacity) + 16, kUntouched);
    const int32_t r = kvx_msg_plan_unpack(&d, &plan, in, length, lengths.data(), out.data(), capacity);
    auto message = std::make_unique<KvxMessage>();
    kvx_msg_clear(message.get());
    const int32_t expected = kvx_msg_unpack(&d, in, length, message.get(), nullptr);
    if (r < 0) {
        for (int32_t n : lengths)
            if (n != -9) return "a refused unpack wrote a length";
        if (!allUntouched(out.data(), out.size())) return "a refused unpack wrote a value";
    }
    if (r == KVX_ERR_UNPACK) return expected == KVX_ERR_UNPACK ? "" : "plan refuses what unpack takes";
    if (r == KVX_ERR_CAPACITY) return "";  // checked by the caller's capacity
    const bool under64 = d.bitmapKind == KVX_BITMAP_128_UNDER_64;
    if (r == KVX_ERR_PLAN_SHAPE) {
        if (expected < 0) return "";
        uint8_t type[5];
        if (kvx_msg_get(&d, message.get(), 0, type, 5) != 4 || std::memcmp(type, shape.type, 4) != 0) return "";
        int32_t present[KVX_MSG_FIELDS_MAX];
        const int32_t n = kvx_msg_fields(&d, message.get(), present, KVX_MSG_FIELDS_MAX);
        std::vector<int32_t> planned{0};
        for (int32_t f : shape.fields) planned.push_back(under64 && f == 128 ? 64 : f);
        if (std::vector<int32_t>(present, present + (n > 0 ? n : 0)) != planned) return "";
        const size_t head = static_cast<size_t>((d.typeEncoding == KVX_ENC_PACKED ? 2 : 4) +
                                                (d.bitmapEncoding == KVX_ENC_BINARY ? 8 : 16) * (plan.twoMaps ? 2 : 1));
        if (!original.empty() &&
            (static_cast<size_t>(length) < head || std::memcmp(in, original.data(), head) != 0))
            return "";
        return "plan refuses the shape of a message of its fields";
    }
    if (r < 0) return "unpack refused with " + std::to_string(r);
    if (expected != r) return "plan unpack gives " + std::to_string(r) + ", unpack " + std::to_string(expected);
    std::vector<uint8_t> value(KVX_MSG_DATA_SIZE + 1);
    size_t at = 0;
    for (int32_t i = 0; i < count; ++i) {
        const int32_t field = under64 && shape.fields[i] == 128 ? 64 : shape.fields[i];
        const int32_t n = kvx_msg_get(&d, message.get(), field, value.data(), static_cast<int32_t>(value.size()));
        if (n != lengths[i]) return "field " + std::to_string(field) + " has another length";
        if (n > 0 && std::memcmp(out.data() + at, value.data(), static_cast<size_t>(n)) != 0)
            return "field " + std::to_string(field) + " reads another value";
        at += static_cast<size_t>(n > 0 ? n : 0);
    }
    if (lengths[static_cast<size_t>(count)] != -9) return "unpack wrote a length past the plan's";
    if (static_cast<int32_t>(at) < capacity && out[at] != 0) return "no NUL after the values";
    const size_t tail = at + (static_cast<int32_t>(at) < capacity ? 1 : 0);
    if (!allUntouched(out.data() + tail, out.size() - tail)) return "unpack wrote past its values";
    return "";
}

}  // namespace kvxtest

#endif
