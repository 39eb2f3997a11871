// Many fields in one call: kvx_msg_set_many gives the message that the same
// kvx_msg_set calls give, and a refusal at any entry leaves every byte of the
// message as it was; kvx_msg_fields and kvx_msg_get_many read back what
// kvx_msg_get reads, and write nothing when they refuse; kvx_msg_build and
// kvx_msg_unpack_all give what the calls they join give, all or nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "dialect/dialect_util.h"

namespace {

using kvxtest::Bytes;
using kvxtest::bytesOf;

struct Entry {
    int32_t field;
    std::string value;
};

// The arrays of one batch.
struct Batch {
    std::vector<int32_t> fields, lengths;
    Bytes values;
    explicit Batch(const std::vector<Entry> &entries) {
        for (const Entry &e : entries) {
            fields.push_back(e.field);
            lengths.push_back(static_cast<int32_t>(e.value.size()));
            values.insert(values.end(), e.value.begin(), e.value.end());
        }
    }
    int32_t setOn(const KvxDialect &d, KvxMessage *m, int32_t *failed) const {
        return kvx_msg_set_many(&d, m, fields.data(), lengths.data(), static_cast<int32_t>(fields.size()),
                                values.data(), static_cast<int32_t>(values.size()), failed);
    }
};

const std::vector<Entry> kRequest = {
    {0, "0200"},           {2, "4761739001010010"}, {3, "000000"},   {4, "000000001000"},
    {11, "123456"},        {35, "4761739001010010=25122011143804400000"},
    {41, "TERM0001"},      {43, "KVX TEST SHOP"},   {52, "\x01\x02\x03\x04\x05\x06\x07\x08"},
    {70, "301"},
};

// Two messages that begin byte for byte alike, with earlier values in them.
void twins(const KvxDialect &d, KvxMessage *a, KvxMessage *b) {
    kvxtest::set(d, a, 3, "999999");
    kvxtest::set(d, a, 48, "an earlier value that is long");
    std::memcpy(b, a, sizeof *a);
}

TEST(MsgSetMany, GivesTheMessageOfTheSameSetCalls) {
    for (const char *name : {"iso87ascii", "iso87binary"}) {
        SCOPED_TRACE(name);
        const KvxDialect d = kvxtest::builtin(name);
        auto one = kvxtest::newMessage(), many = kvxtest::newMessage();
        twins(d, one.get(), many.get());
        for (const Entry &e : kRequest) ASSERT_EQ(kvxtest::set(d, one.get(), e.field, e.value), KVX_OK) << e.field;
        int32_t failed = -1;
        EXPECT_EQ(Batch(kRequest).setOn(d, many.get(), &failed), static_cast<int32_t>(kRequest.size()));
        EXPECT_EQ(failed, static_cast<int32_t>(kRequest.size()));
        EXPECT_EQ(std::memcmp(one.get(), many.get(), sizeof(KvxMessage)), 0);
    }
}

TEST(MsgSetMany, AFieldNamedTwiceTakesItsLastValue) {
    const KvxDialect d = kvxtest::builtin("iso87ascii");
    auto m = kvxtest::newMessage();
    ASSERT_EQ(Batch({{11, "000001"}, {11, "000002"}, {48, ""}}).setOn(d, m.get(), nullptr), 3);
    EXPECT_EQ(kvxtest::get(d, m.get(), 11), bytesOf("000002"));
    int32_t r = 0;
    EXPECT_EQ(kvxtest::get(d, m.get(), 48, &r), Bytes());
    EXPECT_EQ(r, 0);  // present and empty
}

// A refusal at the last entry, after entries that appended, replaced in
// place and (for the full message) packed the data area together.
TEST(MsgSetMany, ARefusalPartWayLeavesEveryByteAsItWas) {
    const KvxDialect d = kvxtest::builtin("iso87ascii");
    struct Case {
        const char *what;
        std::vector<Entry> entries;
        int32_t failed, expected;
    } cases[] = {
        {"letter in n", {{2, "4761739001010010"}, {3, "000000"}, {11, "12A456"}}, 2, KVX_ERR_VALUE_CLASS},
        {"first entry", {{129, "1"}, {3, "000000"}}, 0, KVX_ERR_FIELD},
        {"too long", {{3, "111111"}, {48, std::string(1000, 'x')}}, 1, KVX_ERR_VALUE_LENGTH},
        {"bad type", {{0, "0200"}, {4, "000000001000"}, {0, "02000"}}, 2, KVX_ERR_VALUE_LENGTH},
        {"full after moving values", {{48, std::string(999, 'a')}, {3, "123456"}, {60, std::string(999, 'c')},
                                      {61, std::string(999, 'd')}, {62, std::string(999, 'e')},
                                      {63, std::string(999, 'f')}, {46, std::string(999, 'g')},
                                      {47, std::string(999, 'h')}, {58, std::string(999, 'i')},
                                      {56, std::string(999, 'j')}, {57, std::string(999, 'k')}},
         9, KVX_ERR_MESSAGE_FULL},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        auto m = kvxtest::newMessage(), before = kvxtest::newMessage();
        twins(d, m.get(), before.get());
        if (c.expected == KVX_ERR_MESSAGE_FULL) {
            // Gaps of replaced values, so that the batch packs the values
            // together (at field 63) before it runs out of room (at 56).
            for (int field = 105; field <= 112; ++field) {
                ASSERT_EQ(kvxtest::set(d, m.get(), field, std::string(500, 'y')), KVX_OK) << field;
                ASSERT_EQ(kvxtest::set(d, m.get(), field, std::string(999, 'z')), KVX_OK) << field;
            }
            std::memcpy(before.get(), m.get(), sizeof(KvxMessage));
        }
        int32_t failed = -2;
        EXPECT_EQ(Batch(c.entries).setOn(d, m.get(), &failed), c.expected);
        EXPECT_EQ(failed, c.failed);
        EXPECT_EQ(std::memcmp(m.get(), before.get(), sizeof(KvxMessage)), 0);
    }
}

TEST(MsgSetMany, RefusalsOfTheCallTouchNeitherMessageNorIndex) {
    const KvxDialect d = kvxtest::builtin("iso87ascii");
    auto m = kvxtest::newMessage(), before = kvxtest::newMessage();
    twins(d, m.get(), before.get());
    const int32_t fields[] = {3, 11};
    const int32_t lengths[] = {6, 6}, negative[] = {6, -1};
    const uint8_t values[] = "000000123456";
    int32_t failed = 77;
    EXPECT_EQ(kvx_msg_set_many(nullptr, m.get(), fields, lengths, 2, values, 12, &failed), KVX_ERR_NULL);
    EXPECT_EQ(kvx_msg_set_many(&d, m.get(), nullptr, lengths, 2, values, 12, &failed), KVX_ERR_NULL);
    EXPECT_EQ(kvx_msg_set_many(&d, m.get(), fields, lengths, 2, nullptr, 12, &failed), KVX_ERR_NULL);
    EXPECT_EQ(kvx_msg_set_many(&d, m.get(), fields, lengths, -1, values, 12, &failed), KVX_ERR_LENGTH);
    EXPECT_EQ(kvx_msg_set_many(&d, m.get(), fields, negative, 2, values, 12, &failed), KVX_ERR_LENGTH);
    EXPECT_EQ(kvx_msg_set_many(&d, m.get(), fields, lengths, 2, values, 11, &failed), KVX_ERR_LENGTH);
    EXPECT_EQ(failed, 77);
    EXPECT_EQ(std::memcmp(m.get(), before.get(), sizeof(KvxMessage)), 0);
    auto raw = std::make_unique<KvxMessage>();
    std::memset(raw.get(), 0, sizeof *raw);
    EXPECT_EQ(kvx_msg_set_many(&d, raw.get(), fields, lengths, 2, values, 12, &failed), KVX_ERR_MESSAGE);
    EXPECT_EQ(kvx_msg_set_many(&d, m.get(), nullptr, nullptr, 0, nullptr, 0, &failed), 0);
    EXPECT_EQ(failed, 0);
}

TEST(MsgGetMany, ListsAndReadsWhatGetReads) {
    for (const char *name : {"iso87ascii", "iso87binary"}) {
        SCOPED_TRACE(name);
        const KvxDialect d = kvxtest::builtin(name);
        auto m = kvxtest::newMessage();
        // Given out of order; listed in ascending order, the type first.
        std::vector<Entry> shuffled(kRequest.rbegin(), kRequest.rend());
        ASSERT_EQ(Batch(shuffled).setOn(d, m.get(), nullptr), static_cast<int32_t>(shuffled.size()));
        int32_t present[KVX_MSG_FIELDS_MAX];
        const int32_t n = kvx_msg_fields(&d, m.get(), present, KVX_MSG_FIELDS_MAX);
        ASSERT_EQ(n, static_cast<int32_t>(kRequest.size()));
        std::vector<int32_t> asked(present, present + n);
        asked.push_back(5);  // absent
        std::vector<int32_t> lengths(asked.size(), 99);
        std::vector<uint8_t> out(4096, 0xEE);
        const int32_t used = kvx_msg_get_many(&d, m.get(), asked.data(), static_cast<int32_t>(asked.size()),
                                              lengths.data(), out.data(), static_cast<int32_t>(out.size()));
        size_t at = 0;
        for (size_t i = 0; i < kRequest.size(); ++i) {
            EXPECT_EQ(present[i], kRequest[i].field);
            const Bytes one = kvxtest::get(d, m.get(), kRequest[i].field);
            ASSERT_EQ(lengths[i], static_cast<int32_t>(one.size())) << kRequest[i].field;
            EXPECT_EQ(Bytes(out.begin() + static_cast<long>(at), out.begin() + static_cast<long>(at + one.size())), one);
            at += one.size();
        }
        EXPECT_EQ(lengths.back(), KVX_ERR_ABSENT);
        // The same in one call.
        std::vector<int32_t> allFields(KVX_MSG_FIELDS_MAX), allLengths(KVX_MSG_FIELDS_MAX);
        std::vector<uint8_t> allOut(4096, 0xEE);
        ASSERT_EQ(kvx_msg_get_all(&d, m.get(), allFields.data(), allLengths.data(), KVX_MSG_FIELDS_MAX,
                                  allOut.data(), static_cast<int32_t>(allOut.size())),
                  n);
        EXPECT_EQ(std::vector<int32_t>(allFields.begin(), allFields.begin() + n), std::vector<int32_t>(present, present + n));
        EXPECT_EQ(std::vector<int32_t>(allLengths.begin(), allLengths.begin() + n),
                  std::vector<int32_t>(lengths.begin(), lengths.begin() + n));
        EXPECT_TRUE(std::equal(out.begin(), out.begin() + static_cast<long>(used) + 1, allOut.begin()));
        EXPECT_EQ(used, static_cast<int32_t>(at));
        EXPECT_EQ(out[at], 0);  // a NUL behind the last value, with room for it
        EXPECT_EQ(out[at + 1], 0xEE);
    }
}

TEST(MsgGetMany, RefusalsWriteNothing) {
    const KvxDialect d = kvxtest::builtin("iso87ascii");
    auto m = kvxtest::newMessage();
    ASSERT_EQ(Batch(kRequest).setOn(d, m.get(), nullptr), static_cast<int32_t>(kRequest.size()));
    const int32_t asked[] = {2, 3}, undefined[] = {2, 1}, outside[] = {2, 129};
    int32_t lengths[2] = {99, 99}, present[4] = {99, 99, 99, 99};
    uint8_t out[64];
    std::memset(out, 0xEE, sizeof out);
    EXPECT_EQ(kvx_msg_get_many(&d, m.get(), asked, 2, lengths, out, 21), KVX_ERR_CAPACITY);
    EXPECT_EQ(kvx_msg_get_many(&d, m.get(), undefined, 2, lengths, out, 64), KVX_ERR_FIELD);
    EXPECT_EQ(kvx_msg_get_many(&d, m.get(), outside, 2, lengths, out, 64), KVX_ERR_FIELD);
    EXPECT_EQ(kvx_msg_get_many(&d, m.get(), asked, -1, lengths, out, 64), KVX_ERR_LENGTH);
    EXPECT_EQ(kvx_msg_get_many(&d, m.get(), asked, 2, lengths, nullptr, 64), KVX_ERR_NULL);
    EXPECT_EQ(kvx_msg_fields(&d, m.get(), present, 4), KVX_ERR_CAPACITY);
    EXPECT_EQ(kvx_msg_fields(&d, m.get(), nullptr, 20), KVX_ERR_NULL);
    auto raw = std::make_unique<KvxMessage>();
    std::memset(raw.get(), 0, sizeof *raw);
    EXPECT_EQ(kvx_msg_fields(&d, raw.get(), present, 4), KVX_ERR_MESSAGE);
    int32_t all[KVX_MSG_FIELDS_MAX];
    std::fill(all, all + KVX_MSG_FIELDS_MAX, 99);
    EXPECT_EQ(kvx_msg_get_all(&d, m.get(), all, all + 64, 4, out, 64), KVX_ERR_CAPACITY);  // 10 fields
    EXPECT_EQ(kvx_msg_get_all(&d, m.get(), all, all + 64, 64, out, 20), KVX_ERR_CAPACITY);
    EXPECT_EQ(kvx_msg_get_all(&d, raw.get(), all, all + 64, 64, out, 64), KVX_ERR_MESSAGE);
    EXPECT_EQ(kvx_msg_get_all(&d, m.get(), nullptr, nullptr, 64, out, 64), KVX_ERR_NULL);
    EXPECT_EQ(all[0], 99);
    EXPECT_EQ(all[64], 99);
    EXPECT_EQ(kvx_msg_get_many(&d, raw.get(), asked, 2, lengths, out, 64), KVX_ERR_MESSAGE);
    EXPECT_EQ(lengths[0], 99);
    EXPECT_EQ(lengths[1], 99);
    EXPECT_EQ(present[0], 99);
    for (uint8_t b : out) ASSERT_EQ(b, 0xEE);
    EXPECT_EQ(kvx_msg_get_many(&d, m.get(), asked, 2, lengths, out, 22), 22);
}

}  // namespace

namespace {

// Built and packed in one call: the message and bytes of kvx_msg_clear,
// kvx_msg_set_many and kvx_msg_pack, on a message with earlier values in it
// or on memory never prepared.
TEST(MsgBuild, GivesTheMessageAndBytesOfClearSetManyAndPack) {
    for (const char *name : {"iso87ascii", "iso87binary"}) {
        SCOPED_TRACE(name);
        const KvxDialect d = kvxtest::builtin(name);
        auto expected = kvxtest::newMessage(), built = kvxtest::newMessage();
        twins(d, expected.get(), built.get());
        kvx_msg_clear(expected.get());
        ASSERT_EQ(Batch(kRequest).setOn(d, expected.get(), nullptr), static_cast<int32_t>(kRequest.size()));
        const Bytes wire = kvxtest::pack(d, expected.get());
        ASSERT_FALSE(wire.empty());
        const Batch b(kRequest);
        const auto count = static_cast<int32_t>(kRequest.size());
        std::vector<uint8_t> out(wire.size() + 8, 0xEE);
        int32_t failed = -1;
        EXPECT_EQ(kvx_msg_build(&d, built.get(), b.fields.data(), b.lengths.data(), count, b.values.data(),
                                static_cast<int32_t>(b.values.size()), &failed, out.data(),
                                static_cast<int32_t>(out.size())),
                  static_cast<int32_t>(wire.size()));
        EXPECT_EQ(failed, count);
        EXPECT_TRUE(std::equal(wire.begin(), wire.end(), out.begin()));
        EXPECT_EQ(out[wire.size()], 0xEE);
        EXPECT_TRUE(kvxtest::sameMessage(*built, *expected));
        // Memory never prepared is a message like any other after it.
        auto raw = std::make_unique<KvxMessage>();
        std::memset(raw.get(), 0x5A, sizeof *raw);
        EXPECT_EQ(kvx_msg_build(&d, raw.get(), b.fields.data(), b.lengths.data(), count, b.values.data(),
                                static_cast<int32_t>(b.values.size()), nullptr, out.data(),
                                static_cast<int32_t>(out.size())),
                  static_cast<int32_t>(wire.size()));
        EXPECT_EQ(kvxtest::pack(d, raw.get()), wire);
    }
}

// Every refusal, of an entry, of the packing or of the call, leaves every
// byte of the message and of the output as they were.
TEST(MsgBuild, RefusalsLeaveMessageAndOutputAsTheyWere) {
    const KvxDialect d = kvxtest::builtin("iso87ascii");
    const Batch request(kRequest);
    const auto whole = static_cast<int32_t>(kRequest.size());
    struct Case {
        const char *what;
        std::vector<Entry> entries;
        int32_t capacity, expected, failed;
    } cases[] = {
        {"letter in n", {{0, "0200"}, {3, "000000"}, {11, "12A456"}}, 512, KVX_ERR_VALUE_CLASS, 2},
        {"undefined field", {{0, "0200"}, {129, "1"}}, 512, KVX_ERR_FIELD, 1},
        {"no message type", {{3, "000000"}, {11, "123456"}}, 512, KVX_ERR_ABSENT, 2},
        {"no room", {{0, "0200"}, {3, "000000"}, {11, "123456"}}, 29, KVX_ERR_CAPACITY, 3},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        auto m = kvxtest::newMessage(), before = kvxtest::newMessage();
        twins(d, m.get(), before.get());
        const Batch b(c.entries);
        std::vector<uint8_t> out(512, 0xEE);
        int32_t failed = -2;
        EXPECT_EQ(kvx_msg_build(&d, m.get(), b.fields.data(), b.lengths.data(), static_cast<int32_t>(b.fields.size()),
                                b.values.data(), static_cast<int32_t>(b.values.size()), &failed, out.data(),
                                c.capacity),
                  c.expected);
        EXPECT_EQ(failed, c.failed);
        EXPECT_TRUE(kvxtest::sameMessage(*m, *before));
        for (uint8_t x : out) ASSERT_EQ(x, 0xEE);
    }
    // The call's own refusals leave the index as it was too, and memory never
    // prepared stays as it was.
    auto raw = std::make_unique<KvxMessage>(), rawBefore = std::make_unique<KvxMessage>();
    std::memset(raw.get(), 0x5A, sizeof *raw);
    std::memcpy(rawBefore.get(), raw.get(), sizeof *raw);
    uint8_t out[512];
    const int32_t negative[] = {4, -1};
    int32_t failed = 77;
    const auto values = static_cast<int32_t>(request.values.size());
    EXPECT_EQ(kvx_msg_build(nullptr, raw.get(), request.fields.data(), request.lengths.data(), whole,
                            request.values.data(), values, &failed, out, sizeof out),
              KVX_ERR_NULL);
    EXPECT_EQ(kvx_msg_build(&d, raw.get(), nullptr, request.lengths.data(), whole, request.values.data(), values,
                            &failed, out, sizeof out),
              KVX_ERR_NULL);
    EXPECT_EQ(kvx_msg_build(&d, raw.get(), request.fields.data(), request.lengths.data(), whole, nullptr, values,
                            &failed, out, sizeof out),
              KVX_ERR_NULL);
    EXPECT_EQ(kvx_msg_build(&d, raw.get(), request.fields.data(), request.lengths.data(), whole,
                            request.values.data(), values, &failed, nullptr, sizeof out),
              KVX_ERR_NULL);
    EXPECT_EQ(kvx_msg_build(&d, raw.get(), request.fields.data(), request.lengths.data(), -1,
                            request.values.data(), values, &failed, out, sizeof out),
              KVX_ERR_LENGTH);
    EXPECT_EQ(kvx_msg_build(&d, raw.get(), request.fields.data(), negative, 2, request.values.data(), values,
                            &failed, out, sizeof out),
              KVX_ERR_LENGTH);
    EXPECT_EQ(kvx_msg_build(&d, raw.get(), request.fields.data(), request.lengths.data(), whole,
                            request.values.data(), values - 1, &failed, out, sizeof out),
              KVX_ERR_LENGTH);
    EXPECT_EQ(failed, 77);
    EXPECT_EQ(kvx_msg_build(&d, raw.get(), request.fields.data(), request.lengths.data(), whole,
                            request.values.data(), values, &failed, out, 20),
              KVX_ERR_CAPACITY);
    EXPECT_EQ(failed, whole);
    EXPECT_TRUE(kvxtest::sameMessage(*raw, *rawBefore));
}

// Unpacked and read in one call: the result, report and message of
// kvx_msg_unpack, and the fields, lengths and values of kvx_msg_get_all,
// for text and for packed digits (which take twice their bytes as values).
TEST(MsgUnpackAll, GivesWhatUnpackAndGetAllGive) {
    for (const char *name : {"iso87ascii", "iso87binary"}) {
        SCOPED_TRACE(name);
        const KvxDialect d = kvxtest::builtin(name);
        auto source = kvxtest::newMessage();
        ASSERT_EQ(Batch(kRequest).setOn(d, source.get(), nullptr), static_cast<int32_t>(kRequest.size()));
        const Bytes wire = kvxtest::concat({kvxtest::pack(d, source.get()), Bytes{'x', 'y'}});
        auto expected = kvxtest::newMessage(), all = kvxtest::newMessage();
        twins(d, expected.get(), all.get());
        KvxUnpackReport want, got;
        const int32_t used = kvxtest::unpack(d, wire, expected.get(), &want);
        ASSERT_EQ(used, static_cast<int32_t>(wire.size()) - 2);
        std::vector<int32_t> wantFields(KVX_MSG_FIELDS_MAX, 99), wantLengths(KVX_MSG_FIELDS_MAX, 99);
        std::vector<uint8_t> wantOut(4096, 0xEE);
        const int32_t n = kvx_msg_get_all(&d, expected.get(), wantFields.data(), wantLengths.data(),
                                          KVX_MSG_FIELDS_MAX, wantOut.data(), static_cast<int32_t>(wantOut.size()));
        ASSERT_EQ(n, static_cast<int32_t>(kRequest.size()));
        std::vector<int32_t> fields(KVX_MSG_FIELDS_MAX, 99), lengths(KVX_MSG_FIELDS_MAX, 99);
        // Exactly the room the call asks for: twice the bytes.
        std::vector<uint8_t> out(2 * wire.size() + 1, 0xEE);
        EXPECT_EQ(kvx_msg_unpack_all(&d, wire.data(), static_cast<int32_t>(wire.size()), all.get(), &got,
                                     fields.data(), lengths.data(), KVX_MSG_FIELDS_MAX, out.data(),
                                     static_cast<int32_t>(2 * wire.size())),
                  n);
        EXPECT_EQ(std::memcmp(&got, &want, sizeof got), 0);
        EXPECT_TRUE(kvxtest::sameMessage(*all, *expected));
        EXPECT_EQ(fields, wantFields);
        EXPECT_EQ(lengths, wantLengths);
        int32_t total = 0;
        for (int32_t i = 0; i < n; ++i) total += lengths[i];
        EXPECT_TRUE(std::equal(out.begin(), out.begin() + total, wantOut.begin()));
        EXPECT_EQ(out.back(), 0xEE);
    }
}

// Refusals touch neither message, nor report, nor outputs: the room asked
// for before unpacking, null pointers, and an unpack that fails (which
// fills the report as kvx_msg_unpack does and changes nothing else).
TEST(MsgUnpackAll, RefusalsLeaveEverythingAsItWas) {
    const KvxDialect d = kvxtest::builtin("iso87ascii");
    auto source = kvxtest::newMessage();
    ASSERT_EQ(Batch(kRequest).setOn(d, source.get(), nullptr), static_cast<int32_t>(kRequest.size()));
    const Bytes wire = kvxtest::pack(d, source.get());
    const auto length = static_cast<int32_t>(wire.size());
    auto m = kvxtest::newMessage(), before = kvxtest::newMessage();
    twins(d, m.get(), before.get());
    KvxUnpackReport report, untouched;
    std::memset(&report, 0x77, sizeof report);
    std::memcpy(&untouched, &report, sizeof report);
    std::vector<int32_t> fields(KVX_MSG_FIELDS_MAX, 99), lengths(KVX_MSG_FIELDS_MAX, 99);
    std::vector<uint8_t> out(2 * wire.size(), 0xEE);
    const int32_t room = 2 * length;
    struct Case {
        const char *what;
        const KvxDialect *dialect;
        KvxMessage *message;
        int32_t *fields, fieldCapacity, capacity, expected;
    } cases[] = {
        {"room below twice the bytes", &d, m.get(), fields.data(), KVX_MSG_FIELDS_MAX, room - 1, KVX_ERR_CAPACITY},
        {"fields below the most", &d, m.get(), fields.data(), KVX_MSG_FIELDS_MAX - 1, room, KVX_ERR_CAPACITY},
        {"no dialect", nullptr, m.get(), fields.data(), KVX_MSG_FIELDS_MAX, room, KVX_ERR_NULL},
        {"no message", &d, nullptr, fields.data(), KVX_MSG_FIELDS_MAX, room, KVX_ERR_NULL},
        {"no fields", &d, m.get(), nullptr, KVX_MSG_FIELDS_MAX, room, KVX_ERR_NULL},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(kvx_msg_unpack_all(c.dialect, wire.data(), length, c.message, &report, c.fields, lengths.data(),
                                     c.fieldCapacity, out.data(), c.capacity),
                  c.expected);
        EXPECT_EQ(std::memcmp(&report, &untouched, sizeof report), 0);
    }
    // Cut inside field 41: the unpack's refusal and report.
    KvxUnpackReport want;
    const Bytes cut(wire.begin(), wire.end() - 20);
    auto unpacked = kvxtest::newMessage();
    ASSERT_EQ(kvxtest::unpack(d, cut, unpacked.get(), &want), KVX_ERR_UNPACK);
    EXPECT_EQ(kvx_msg_unpack_all(&d, cut.data(), static_cast<int32_t>(cut.size()), m.get(), &report, fields.data(),
                                 lengths.data(), KVX_MSG_FIELDS_MAX, out.data(), room),
              KVX_ERR_UNPACK);
    EXPECT_EQ(std::memcmp(&report, &want, sizeof report), 0);
    EXPECT_EQ(report.status, KVX_UNPACK_SHORT);
    EXPECT_TRUE(kvxtest::sameMessage(*m, *before));
    for (int32_t x : fields) ASSERT_EQ(x, 99);
    for (int32_t x : lengths) ASSERT_EQ(x, 99);
    for (uint8_t x : out) ASSERT_EQ(x, 0xEE);
}

}  // namespace
