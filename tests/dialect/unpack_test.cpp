// Unpacking what is not plain: parts not in their encoding, fields the
// dialect lacks, values past the message's room, and the forms that are read
// but would be packed differently, each reported as the report says.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <functional>
#include <string>
#include <vector>

#include "dialect/dialect_util.h"

namespace {

using kvxtest::Bytes;
using kvxtest::bytesOf;
using kvxtest::concat;
using kvxtest::fromHex;

struct Odd {
    const char *what;
    const char *dialect;
    std::function<void(KvxDialect &)> change;  // to the dialect, or null
    Bytes wire;
    int32_t status, field, offset;
    uint32_t warnings;
};

Bytes A(const std::string &s) { return bytesOf(s); }

std::vector<Odd> cases() {
    const Bytes header = A("0200");
    // The 0800 of fields 7, 11 and 70 (n 10, n 6, n 3) in iso87ascii.
    const Bytes signOn = A("080082200000000000000400000000000000" "1220103015" "000001" "301");
    std::vector<Odd> table = {
        {"bitmap with a G", "iso87ascii", nullptr, concat({header, A("20G0000000000000"), A("000000")}),
         KVX_UNPACK_ENCODING, 0, 4, 0},
        {"secondary bitmap with a Z", "iso87ascii", nullptr,
         concat({header, A("A000000000000000"), A("000000000000000Z"), A("000000")}), KVX_UNPACK_ENCODING, 1, 20,
         0},
        {"PIN block that is not hexadecimal", "iso87ascii", nullptr,
         concat({header, A("0000000000001000"), A("3F9A6B1C0011223X")}), KVX_UNPACK_ENCODING, 52, 20, 0},
        {"lower-case bitmap", "iso87ascii", nullptr, concat({header, A("2000000000001000"), A("000000"),
                                                             A("3f9a6b1c00112233")}),
         KVX_UNPACK_OK, 0, 0, KVX_UNPACK_WARN_NOT_CANONICAL},
        {"secondary bitmap of zeros", "iso87ascii", nullptr,
         concat({header, A("A000000000000000"), A("0000000000000000"), A("000000")}), KVX_UNPACK_OK, 0, 0,
         KVX_UNPACK_WARN_NOT_CANONICAL},
        {"spare half-byte 1 before an odd n", "iso87binary", nullptr, fromHex("02000000040000000000" "1051"),
         KVX_UNPACK_OK, 0, 0, KVX_UNPACK_WARN_NOT_CANONICAL},
        {"spare half-byte 0 after an odd z", "iso87binary", nullptr, fromHex("02000000000020000000" "03" "4D10"),
         KVX_UNPACK_OK, 0, 0, KVX_UNPACK_WARN_NOT_CANONICAL},
        {"prefix 1A", "iso87ascii", nullptr, concat({header, A("4000000000000000"), A("1A4")}), KVX_UNPACK_OK, 0,
         0, KVX_UNPACK_WARN_PREFIX_DIGITS},
        {"packed prefix 1A", "iso87binary", nullptr, fromHex("0200" "4000000000000000" "1A" "04"), KVX_UNPACK_OK,
         0, 0, KVX_UNPACK_WARN_PREFIX_DIGITS},
        {"packed prefix A1", "iso87binary", nullptr, fromHex("0200" "4000000000000000" "A1"), KVX_UNPACK_OK, 0, 0,
         KVX_UNPACK_WARN_PREFIX_DIGITS},
        {"prefix A4", "iso87ascii", nullptr, concat({header, A("4000000000000000"), A("A4")}), KVX_UNPACK_OK, 0,
         0, KVX_UNPACK_WARN_PREFIX_DIGITS},
        {"PAN of 25 digits", "iso87ascii", nullptr,
         concat({header, A("4000000000000000"), A("25"), Bytes(25, '4')}), KVX_UNPACK_OK, 0, 0,
         KVX_UNPACK_WARN_ABOVE_MAX},
        {"bytes after the last field", "iso87ascii", nullptr, concat({signOn, A("XX")}), KVX_UNPACK_OK, 0, 0,
         KVX_UNPACK_WARN_TRAILING},
        {"bit 1 where there is no secondary bitmap", "iso87ascii",
         [](KvxDialect &d) {
             d.bitmapKind = KVX_BITMAP_PRIMARY;
             for (int f = 65; f <= 128; ++f) d.fields[f] = KvxDialectField{};
         },
         concat({header, A("A000000000000000"), A("000000")}), KVX_UNPACK_OK, 0, 0, KVX_UNPACK_WARN_BIT1},
        {"a field the dialect lacks", "iso87ascii", [](KvxDialect &d) { d.fields[5] = KvxDialectField{}; },
         concat({header, A("2800000000000000"), A("000000"), A("000000001000")}), KVX_UNPACK_FIELD, 5, 26, 0},
        {"no bytes at all", "iso87binary", nullptr, Bytes(), KVX_UNPACK_HEADER, 0, 0, 0},
    };
    return table;
}

TEST(DialectUnpack, OddInputsAsTheReportSays) {
    for (const Odd &c : cases()) {
        SCOPED_TRACE(c.what);
        KvxDialect d = kvxtest::builtin(c.dialect);
        if (c.change) c.change(d);
        ASSERT_EQ(kvx_dialect_check(&d), KVX_OK);
        auto message = kvxtest::newMessage();
        const KvxMessage before = *message;
        KvxUnpackReport report;
        const int32_t result = kvxtest::unpack(d, c.wire, message.get(), &report);
        EXPECT_EQ(report.status, c.status);
        EXPECT_EQ(report.field, c.field);
        EXPECT_EQ(report.offset, c.offset);
        EXPECT_EQ(report.warnings, c.warnings);
        if (c.status == KVX_UNPACK_OK) {
            EXPECT_EQ(result, report.consumed);
            EXPECT_EQ(report.consumed == static_cast<int32_t>(c.wire.size()),
                      !(c.warnings & KVX_UNPACK_WARN_TRAILING));
        } else {
            EXPECT_EQ(result, KVX_ERR_UNPACK);
            EXPECT_TRUE(kvxtest::sameMessage(*message, before));
        }
    }
}

// A message unpacked into before keeps its fields' rows checked, and the
// next unpack under the same rows takes a shorter way; it must say and do
// what unpacking into a message that keeps nothing does: the same result and
// report, the same values and bytes packed, and on a refusal the message as
// it was. Each input goes into a message primed with a full message of the
// dialect (its rows kept), and into a message never prepared.
void sameAsUnprimed(const KvxDialect &d, const Bytes &primer, const Bytes &wire) {
    auto primed = kvxtest::newMessage();
    ASSERT_GT(kvxtest::unpack(d, primer, primed.get(), nullptr), 0);
    ASSERT_NE(primed->known[0] | primed->known[1], 0u);
    auto plain = std::make_unique<KvxMessage>();
    std::memset(plain.get(), 0, sizeof *plain);
    const KvxMessage before = *primed;
    KvxUnpackReport theirs{}, ours{};
    const int32_t expected = kvxtest::unpack(d, wire, plain.get(), &theirs);
    EXPECT_EQ(kvxtest::unpack(d, wire, primed.get(), &ours), expected);
    EXPECT_EQ(std::memcmp(&ours, &theirs, sizeof ours), 0) << "status " << ours.status << " field " << ours.field;
    if (expected < 0) {
        EXPECT_TRUE(kvxtest::sameMessage(*primed, before));
        return;
    }
    EXPECT_EQ(primed->present[0], plain->present[0]);
    EXPECT_EQ(primed->present[1], plain->present[1]);
    EXPECT_EQ(primed->fill, plain->fill);
    for (int field = 0; field <= 128; ++field) EXPECT_EQ(kvxtest::get(d, primed.get(), field), kvxtest::get(d, plain.get(), field)) << field;
    EXPECT_EQ(kvxtest::pack(d, primed.get()), kvxtest::pack(d, plain.get()));
}

TEST(DialectUnpack, IntoAMessageThatKeepsItsRows) {
    // The odd inputs that are read, with their warnings, primed with
    // themselves.
    for (const Odd &c : cases()) {
        if (c.status != KVX_UNPACK_OK) continue;
        SCOPED_TRACE(c.what);
        KvxDialect d = kvxtest::builtin(c.dialect);
        if (c.change) c.change(d);
        sameAsUnprimed(d, c.wire, c.wire);
    }
    // Full messages cut at every length, so that the refusal comes at each
    // field after others were read, and changed in each byte.
    struct Full {
        const char *dialect;
        std::vector<std::pair<int, std::string>> fields;
    };
    const Full fulls[] = {
        {"kvx",
         {{0, "0200"}, {2, "4761739001010119"}, {3, "000000"}, {4, "1000"}, {11, "123456"}, {12, "103015"},
          {13, "20261220"}, {22, "0051"}, {25, "00"}, {35, "4761739001010119=2512201123456789"}, {41, "TERM0001"},
          {42, "MERCHANT0000001"}, {49, "978"}, {52, "3F9A6B1C"}, {128, "0123456789ABCDEF"}}},
        {"iso87ascii",
         {{0, "0200"}, {2, "4761739001010119"}, {3, "000000"}, {4, "000000001000"}, {11, "123456"}, {35, "4761739001010119=2512201123456789"},
          {41, "TERM0001"}, {52, std::string("\x3F\x9A\x6B\x1C\x00\x11\x22\x33", 8)}, {128, "\x01\x23\x45\x67\x89\xAB\xCD\xEF"}}},
        {"iso87binary", {{0, "0200"}, {2, "476173900101011"}, {3, "000000"}, {35, "476173900101011=25122"}, {41, "TERM0001"}}},
    };
    for (const Full &f : fulls) {
        SCOPED_TRACE(f.dialect);
        const KvxDialect d = kvxtest::builtin(f.dialect);
        // The primer's field 2 two characters shorter, so that its values
        // lie elsewhere than the input's.
        auto m = kvxtest::newMessage(), p = kvxtest::newMessage();
        for (const auto &field : f.fields) {
            ASSERT_EQ(kvxtest::set(d, m.get(), field.first, field.second), KVX_OK) << field.first;
            ASSERT_EQ(kvxtest::set(d, p.get(), field.first, field.first == 2 ? field.second.substr(2) : field.second),
                      KVX_OK);
        }
        const Bytes full = kvxtest::pack(d, m.get()), primer = kvxtest::pack(d, p.get());
        ASSERT_FALSE(full.empty());
        for (size_t n = 0; n <= full.size(); ++n) {
            SCOPED_TRACE(n);
            sameAsUnprimed(d, primer, Bytes(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(n)));
        }
        for (size_t i = 0; i < full.size(); ++i)
            for (const uint8_t b : {uint8_t{'a'}, uint8_t{'G'}, uint8_t{0x9A}, uint8_t{0xFF}}) {
                SCOPED_TRACE(i);
                Bytes changed = full;
                changed[i] = b;
                sameAsUnprimed(d, primer, changed);
            }
    }
}

// What was read in a form of its own reads as the same value, and packs in
// the dialect's form.
TEST(DialectUnpack, NonCanonicalFormsPackInTheDialectsForm) {
    const KvxDialect ascii = kvxtest::builtin("iso87ascii"), binary = kvxtest::builtin("iso87binary");
    auto message = kvxtest::newMessage();
    ASSERT_GT(kvxtest::unpack(ascii, A("02002000000000001000" "000000" "3f9a6b1c00112233"), message.get(), nullptr), 0);
    EXPECT_EQ(kvxtest::get(ascii, message.get(), 52), fromHex("3F9A6B1C00112233"));
    EXPECT_EQ(kvxtest::pack(ascii, message.get()), A("02002000000000001000" "000000" "3F9A6B1C00112233"));
    ASSERT_GT(kvxtest::unpack(binary, fromHex("02000000040000000000" "1051"), message.get(), nullptr), 0);
    EXPECT_EQ(kvxtest::get(binary, message.get(), 22), A("051"));
    EXPECT_EQ(kvxtest::pack(binary, message.get()), fromHex("02000000040000000000" "0051"));
    ASSERT_GT(kvxtest::unpack(binary, fromHex("02000000000020000000" "03" "4D10"), message.get(), nullptr), 0);
    EXPECT_EQ(kvxtest::get(binary, message.get(), 35), A("4=1"));
    // A value above its maximum is read, and refused for packing.
    ASSERT_GT(kvxtest::unpack(ascii, concat({A("02004000000000000000" "25"), Bytes(25, '4')}), message.get(), nullptr), 0);
    EXPECT_EQ(kvxtest::get(ascii, message.get(), 2), Bytes(25, '4'));
    int32_t result = 0;
    kvxtest::pack(ascii, message.get(), &result);
    EXPECT_EQ(result, KVX_ERR_VALUE_LENGTH);
}

// The dialect's bound and the message's room, whichever a field reaches
// first: bounds within the room (which imply it), none, and one past it.
TEST(DialectUnpack, TheBoundAndTheRoom) {
    // Fields 2 (LL, 16 digits at 20) and 3 (n 6 at 38).
    const Bytes wire = A("0200" "6000000000000000" "16" "4761739001010119" "000000");
    struct Case {
        int32_t bound;
        int32_t field, offset, needed;  // field 0: unpacked whole
    };
    const Case table[] = {
        {0, 0, 0, 0},    {16, 2, 20, 18}, {17, 3, 38, 6},        {22, 3, 38, 6},
        {23, 0, 0, 0},   {1024, 0, 0, 0}, {KVX_MSG_DATA_SIZE + 1, 0, 0, 0}, {20000, 0, 0, 0},
    };
    for (const Case &c : table) {
        SCOPED_TRACE(c.bound);
        KvxDialect d = kvxtest::builtin("iso87ascii");
        d.unpackBound = c.bound;
        auto message = kvxtest::newMessage();
        KvxUnpackReport report;
        const int32_t result = kvxtest::unpack(d, wire, message.get(), &report);
        if (c.field == 0) {
            EXPECT_EQ(result, static_cast<int32_t>(wire.size()));
            continue;
        }
        EXPECT_EQ(result, KVX_ERR_UNPACK);
        EXPECT_EQ(report.status, KVX_UNPACK_BOUND);
        EXPECT_EQ(report.field, c.field);
        EXPECT_EQ(report.offset, c.offset);
        EXPECT_EQ(report.needed, c.needed);
    }
    // A prefix of 999,999 characters passes every bound and the room.
    for (const int32_t bound : {0, 1024, 20000}) {
        SCOPED_TRACE(bound);
        KvxDialect d = kvxtest::builtin("iso87ascii");
        d.unpackBound = bound;
        d.fields[2].lengthKind = KVX_LEN_LLLLLL;
        d.fields[2].maxLength = 9999;
        auto message = kvxtest::newMessage();
        KvxUnpackReport report;
        const Bytes huge = concat({A("0200" "4000000000000000" "999999"), Bytes(100, '4')});
        ASSERT_EQ(kvxtest::unpack(d, huge, message.get(), &report), KVX_ERR_UNPACK);
        EXPECT_EQ(report.status, KVX_UNPACK_BOUND);
        EXPECT_EQ(report.field, 2);
        EXPECT_EQ(report.needed, 6 + 999999);
    }
}

// Values past KVX_MSG_DATA_SIZE bytes: the field that would pass it is
// reported as reaching the bound, and a message that fits is taken whole.
TEST(DialectUnpack, TheMessagesRoom) {
    const KvxDialect d = kvxtest::builtin("iso87ascii");
    const int fits = KVX_MSG_DATA_SIZE / 999;  // values of 999 characters
    for (int count : {fits, fits + 1}) {
        SCOPED_TRACE(count);
        uint64_t secondary = 0;
        Bytes values;
        for (int i = 0; i < count; ++i) {
            secondary |= uint64_t{1} << (63 - (105 + i - 65));
            values.insert(values.end(), {'9', '9', '9'});
            values.insert(values.end(), 999, static_cast<uint8_t>('a' + i));
        }
        char map[17];
        std::snprintf(map, sizeof map, "%016llX", static_cast<unsigned long long>(secondary));
        const Bytes wire = concat({A("0200" "8000000000000000"), A(map), values});
        auto message = kvxtest::newMessage();
        KvxUnpackReport report;
        const int32_t result = kvxtest::unpack(d, wire, message.get(), &report);
        if (count == fits) {
            EXPECT_EQ(result, static_cast<int32_t>(wire.size()));
            EXPECT_EQ(kvxtest::get(d, message.get(), 105 + fits - 1), Bytes(999, static_cast<uint8_t>('a' + fits - 1)));
        } else {
            EXPECT_EQ(result, KVX_ERR_UNPACK);
            EXPECT_EQ(report.status, KVX_UNPACK_BOUND);
            EXPECT_EQ(report.field, 105 + fits);
            EXPECT_EQ(report.offset, 36 + fits * 1002);
            EXPECT_EQ(report.needed, 1002);
        }
    }
}

// A message whose values fit only once hexadecimal b values are turned into
// bytes (the wire bytes after the bitmaps do not): every value is read, in
// its place, and packs back to the same bytes.
TEST(DialectUnpack, ValuesThatFitOnlyAsBytes) {
    KvxDialect d = kvxtest::builtin("iso87ascii");
    d.fields[48] = KvxDialectField{KVX_CLASS_B, KVX_LEN_LLLL, 9999, KVX_ENC_ASCII, KVX_ENC_ASCII, 0, 0, 0, 0, 0, 0};
    ASSERT_EQ(kvx_dialect_check(&d), KVX_OK);
    Bytes big(9000);
    for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<uint8_t>(i * 7);
    // Fields 48 and 49: 18,004 bytes after the bitmap, 9,003 once 48 is bytes.
    const Bytes plain = concat({A("0200" "0000000000018000"), A("9000"), A(kvxtest::toHex(big)), A("978")});
    auto message = kvxtest::newMessage();
    ASSERT_EQ(kvxtest::unpack(d, plain, message.get(), nullptr), static_cast<int32_t>(plain.size()));
    EXPECT_EQ(kvxtest::get(d, message.get(), 48), big);
    EXPECT_EQ(kvxtest::get(d, message.get(), 49), A("978"));
    EXPECT_EQ(kvxtest::pack(d, message.get()), plain);
}

TEST(DialectUnpack, ArgumentRefusals) {
    const KvxDialect d = kvxtest::builtin("iso87ascii");
    auto message = kvxtest::newMessage();
    const uint8_t wire[20] = {};
    KvxUnpackReport report{9, 9, 9, 9, 9, 9};
    EXPECT_EQ(kvx_msg_unpack(nullptr, wire, 20, message.get(), &report), KVX_ERR_NULL);
    EXPECT_EQ(kvx_msg_unpack(&d, nullptr, 20, message.get(), &report), KVX_ERR_NULL);
    EXPECT_EQ(kvx_msg_unpack(&d, wire, 20, nullptr, &report), KVX_ERR_NULL);
    EXPECT_EQ(report.status, 9);
    EXPECT_EQ(kvx_msg_unpack(&d, wire, -5, message.get(), &report), KVX_ERR_UNPACK);
    EXPECT_EQ(report.status, KVX_UNPACK_HEADER);
    EXPECT_EQ(report.needed, 20);
    EXPECT_EQ(kvx_msg_unpack(&d, wire, 19, message.get(), nullptr), KVX_ERR_UNPACK);
}

}  // namespace
