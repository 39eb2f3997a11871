// Packing records into wire messages.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "codec_fixture.h"

namespace {

using kvxtest::fromHex;
using kvxtest::GuardedRecord;
using kvxtest::pack;
using kvxtest::set;

struct PackCase {
    const char *name;
    std::vector<std::pair<int, std::string>> fields;
    std::string hex;
};

TEST(Pack, ExpectedMessages) {
    const std::string d19 = "1234567890123456789";
    const PackCase cases[] = {
        {"empty 0800", {{0, "0800"}}, "08000000000000000000"},
        {"0200 with 3, 11, 41",
         {{0, "0200"}, {3, "000000"}, {11, "123456"}, {41, "TERM0001"}},
         "0200" "2020000000800000" "000000" "123456" "5445524D30303031"},
        {"LLVAR packed, 19 digits", {{0, "0100"}, {7, d19}},
         "0100" "0200000000000000" "19" "12345678901234567890"},
        {"LLVAR characters, 19", {{0, "0100"}, {2, d19}},
         "0100" "4000000000000000" "19" "31323334353637383930313233343536373839"},
        {"LLLVAR prefix", {{0, "0100"}, {36, std::string(104, '5')}},
         "0100" "0000000010000000" "0104" + std::string(104, '5')},
        {"field 128 under bit 64", {{0, "0200"}, {3, "000000"}, {128, "0123456789ABCDEF"}},
         "0200" "2000000000000001" "000000" "0123456789ABCDEF"},
        {"fields 64 and 128 both present",
         {{0, "0200"}, {64, "1111111111111111"}, {128, "2222222222222222"}},
         "0200" "0000000000000001" "1111111111111111" "2222222222222222"},
        {"fields 65 to 127 are not written",
         {{0, "0800"}, {65, "12345678"}, {70, "301"}, {100, "12345678901"}, {127, "99"}},
         "08000000000000000000"},
        {"lower-case message type", {{0, "abcd"}}, "ABCD0000000000000000"},
    };
    for (const PackCase &c : cases) {
        GuardedRecord r;
        for (const auto &f : c.fields) ASSERT_EQ(set(r.get(), f.first, f.second), 0) << c.name;
        EXPECT_EQ(pack(r.get()), fromHex(c.hex)) << c.name;
    }
}

TEST(Pack, WritesExactlyTheMessage) {
    GuardedRecord r;
    set(r.get(), 0, "0200");
    set(r.get(), 11, "123456");
    uint8_t message[64];
    std::memset(message, 0xEE, sizeof message);
    ASSERT_EQ(kvx_isotostr(message, r.get()), 13);
    EXPECT_EQ(message[13], 0xEE);
}

// Unpacking can give a variable field of length 0: it packs as its prefix alone.
TEST(Pack, EmptyVariableFieldIsItsPrefixAlone) {
    const std::vector<uint8_t> wire = fromHex("0200" "4000000010000000" "00" "0000");
    MessageRecord r;
    ASSERT_EQ(kvx_strtoiso_n(wire.data(), static_cast<int32_t>(wire.size()), &r), 0);
    EXPECT_EQ(r.slots[1].length, 0);
    EXPECT_EQ(r.slots[35].length, 0);
    EXPECT_EQ(pack(&r), wire);
}

// The largest message a library-filled record makes stays within
// KVX_MAX_MESSAGE, and its values use all of the room that setting allows.
TEST(Pack, LargestMessageFitsTheStatedBound) {
    GuardedRecord r;
    set(r.get(), 0, "0200");
    set(r.get(), 54, std::string(999, 'a'));
    set(r.get(), 55, std::string(999, 'b'));
    set(r.get(), 2, std::string(19, '4'));
    set(r.get(), 128, "0123456789ABCDEF");
    ASSERT_EQ(set(r.get(), 63, std::string(22, 'c')), 0);
    const auto message = pack(r.get());
    EXPECT_EQ(r->fill, 2047);
    EXPECT_EQ(message.size(), 10u + 1 + 3 * 2 + 2047);
    ASSERT_FALSE(message.empty());
    EXPECT_LE(message.size(), static_cast<size_t>(KVX_MAX_MESSAGE));
}

// A record that this library did not fill (a present slot outside the data
// area) is refused rather than read out of bounds.
TEST(Pack, RefusesSlotsOutsideTheDataArea) {
    struct Broken {
        int field;
        int16_t length;
        int32_t offset;
    };
    const Broken cases[] = {
        {41, 8, 2044}, {41, 8, -1}, {2, -3, 0}, {34, 999, 1600}, {128, 16, 2041},
    };
    for (const Broken &b : cases) {
        GuardedRecord r;
        set(r.get(), 0, "0200");
        FieldSlot &slot = r->slots[b.field - 1];
        slot.present = 1;
        slot.length = b.length;
        slot.offset = b.offset;
        set(r.get(), 3, "123456");  // a valid field before the broken one
        uint8_t message[KVX_MAX_MESSAGE];
        std::memset(message, 0xEE, sizeof message);
        EXPECT_EQ(kvx_isotostr(message, r.get()), -1) << "field " << b.field;
        EXPECT_EQ(std::count(message, message + sizeof message, 0xEE), KVX_MAX_MESSAGE)
            << "field " << b.field << ": the buffer is left as it was";
    }
}

}  // namespace
