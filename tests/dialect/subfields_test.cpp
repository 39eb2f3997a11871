// Subfields of composite fields: each layout byte for byte, nesting, both
// bitmap sizes and encodings, the round trip through packing, the check of
// subfield tables, and every refusal.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "dialect/composite_fixture.h"
#include "kvx/kvx.h"

namespace {

class Subfields : public ::testing::Test {
protected:
    void SetUp() override {
        kvxtest::compositeDialect(d);
        ASSERT_EQ(kvx_dialect_check(&d), KVX_OK);
        kvx_msg_clear(&m);
    }
    int32_t set(const char *path, const std::string &v) {
        return kvx_msg_set_path(&d, &m, path, reinterpret_cast<const uint8_t *>(v.data()),
                                static_cast<int32_t>(v.size()));
    }
    std::string get(const char *path) {
        uint8_t out[10000];
        const int32_t n = kvx_msg_get_path(&d, &m, path, out, sizeof out);
        return n < 0 ? "error " + std::to_string(n) : std::string(reinterpret_cast<char *>(out), n);
    }
    std::string field(int32_t f) {
        uint8_t out[10000];
        const int32_t n = kvx_msg_get(&d, &m, f, out, sizeof out);
        return n < 0 ? "error " + std::to_string(n) : std::string(reinterpret_cast<char *>(out), n);
    }
    KvxDialect d{};
    KvxMessage m{};
};

TEST_F(Subfields, TlvBuiltInTagOrderPaddedAndNested) {
    ASSERT_EQ(set("48.22", "7"), KVX_OK);
    ASSERT_EQ(set("48.01", "ABC"), KVX_OK);       // goes before 22
    EXPECT_EQ(set("48.40.2", "XY"), KVX_ERR_ABSENT);  // nested positional: 1 is not there and cannot pad
    ASSERT_EQ(set("48.40.1", "12"), KVX_OK);
    ASSERT_EQ(set("48.40.2", "XY"), KVX_OK);
    EXPECT_EQ(field(48), "0103ABC2203007" "4006" "1202XY");
    EXPECT_EQ(get("48.22"), "007");
    EXPECT_EQ(get("48.40"), "1202XY");
    EXPECT_EQ(get("48.40.2"), "XY");
    ASSERT_EQ(set("48.01", "LONGER"), KVX_OK);  // replaced in place
    EXPECT_EQ(field(48), "0106LONGER2203007" "40061202XY");
}

TEST_F(Subfields, TlvUnknownTagsKeptAndReadable) {
    const std::string v = "0102AB9903xyz2203004";
    ASSERT_EQ(kvx_msg_set(&d, &m, 48, reinterpret_cast<const uint8_t *>(v.data()), 20), KVX_OK);
    EXPECT_EQ(get("48.99"), "xyz");
    EXPECT_EQ(get("48.22"), "004");
    ASSERT_EQ(set("48.22", "5"), KVX_OK);
    EXPECT_EQ(field(48), "0102AB9903xyz2203005");
    EXPECT_EQ(set("48.99", "q"), KVX_ERR_SUBFIELD);  // no row to check a value against
    EXPECT_EQ(get("48.99.1"), "error " + std::to_string(KVX_ERR_NOT_COMPOSITE));
}

TEST_F(Subfields, PositionalField43) {
    ASSERT_EQ(set("43.3", "US"), KVX_OK);  // name and city blank-filled
    EXPECT_EQ(field(43), std::string(38, ' ') + "US");
    ASSERT_EQ(set("43.1", "SHOP"), KVX_OK);
    ASSERT_EQ(set("43.2", "TOWN"), KVX_OK);
    EXPECT_EQ(field(43), "SHOP" + std::string(21, ' ') + "TOWN" + std::string(9, ' ') + "US");
    EXPECT_EQ(get("43.2"), "TOWN         ");
    EXPECT_EQ(set("43.3", "U1"), KVX_ERR_VALUE_CLASS);
    EXPECT_EQ(set("43.3", "U"), KVX_ERR_VALUE_LENGTH);
    EXPECT_EQ(set("43.1", std::string(26, 'A')), KVX_ERR_VALUE_LENGTH);
}

TEST_F(Subfields, BitmapBinaryEightAndHexSixteenNestedThreeDeep) {
    ASSERT_EQ(set("127.3", "123456"), KVX_OK);
    ASSERT_EQ(set("127.2", "hello"), KVX_OK);
    ASSERT_EQ(set("127.25.100", "42"), KVX_OK);
    ASSERT_EQ(set("127.25.4.1", "77"), KVX_OK);
    ASSERT_EQ(set("127.25.4.2", "Z"), KVX_OK);
    const std::string inner = "1000000000000000" "0000000010000000" "05" "7701Z" "0242";
    const std::string expect = std::string("\x60\x00\x00\x80\x00\x00\x00\x00", 8) + "000005hello" + "123456" +
                               "0000" + std::to_string(inner.size()) + inner;
    EXPECT_EQ(field(127), expect);
    EXPECT_EQ(get("127.25.4.2"), "Z");
    EXPECT_EQ(get("127.25.100"), "42");
    EXPECT_EQ(get("127.25.3"), "error " + std::to_string(KVX_ERR_ABSENT));
    EXPECT_EQ(get("127.25.5"), "error " + std::to_string(KVX_ERR_SUBFIELD));
}

TEST_F(Subfields, BerTlvField55AndInsideBitmap) {
    const uint8_t cryptogram[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    ASSERT_EQ(kvx_msg_set_path(&d, &m, "55.9F26", cryptogram, 8), KVX_OK);
    const uint8_t country[2] = {0x08, 0x40};
    ASSERT_EQ(kvx_msg_set_path(&d, &m, "55.9f1a", country, 2), KVX_OK);
    EXPECT_EQ(field(55), std::string("\x9F\x1A\x02\x08\x40\x9F\x26\x08\x01\x02\x03\x04\x05\x06\x07\x08", 16));
    EXPECT_EQ(get("55.9F1A"), std::string("\x08\x40", 2));
    EXPECT_EQ(kvx_msg_set_path(&d, &m, "55.9F26", cryptogram, 7), KVX_ERR_VALUE_LENGTH);
    ASSERT_EQ(kvx_msg_set_path(&d, &m, "127.40.5A", cryptogram, 5), KVX_OK);
    EXPECT_EQ(get("127.40.5A"), std::string("\x01\x02\x03\x04\x05", 5));
    EXPECT_EQ(get("127.40"), std::string("\x5A\x05\x01\x02\x03\x04\x05", 7));
}

TEST_F(Subfields, PackUnpackRoundTripKeepsEveryPath) {
    std::mt19937 rng(23);
    // Each path with the characters its row takes and its least and most length.
    struct Spec {
        const char *path;
        const char *chars;
        size_t least, most;
    };
    const Spec paths[] = {
        {"48.01", "ABCxyz019", 0, 20},   {"48.22", "0123456789", 3, 3},      {"48.40.1", "0123456789", 2, 2},
        {"48.40.2", "AB z09", 0, 8},     {"43.1", "SHOP &-.1", 0, 25},       {"43.2", "CITY x", 0, 13},
        {"43.3", "USDE", 2, 2},          {"127.2", "!~ aZ9", 0, 50},         {"127.3", "0123456789", 6, 6},
        {"127.25.2", "AB09", 4, 4},      {"127.25.3", "x y!", 0, 30},        {"127.25.100", "0123456789", 0, 19},
        {"127.25.4.1", "0123456789", 2, 2}, {"127.25.4.2", "abc", 0, 10},
    };
    constexpr size_t kPaths = sizeof paths / sizeof paths[0];
    for (int round = 0; round < 50; ++round) {
        kvx_msg_clear(&m);
        set("0", "0100");
        std::string values[kPaths];
        bool isSet[kPaths] = {};
        for (size_t i = 0; i < kPaths; ++i) {
            const bool needed = std::strcmp(paths[i].path, "48.40.1") == 0 || std::strcmp(paths[i].path, "127.25.4.1") == 0;
            if (!needed && rng() % 3 == 0) continue;
            const size_t n = paths[i].least + rng() % (paths[i].most - paths[i].least + 1);
            std::string v;
            for (size_t k = 0; k < n; ++k) v += paths[i].chars[rng() % std::strlen(paths[i].chars)];
            ASSERT_EQ(set(paths[i].path, v), KVX_OK) << paths[i].path << " " << v;
            values[i] = v;
            isSet[i] = true;
        }
        uint8_t wire[20000];
        const int32_t size = kvx_msg_pack(&d, &m, wire, sizeof wire);
        ASSERT_GT(size, 0);
        KvxMessage back;
        ASSERT_EQ(kvx_msg_unpack(&d, wire, size, &back, nullptr), size);
        uint8_t again[20000];
        ASSERT_EQ(kvx_msg_pack(&d, &back, again, sizeof again), size);
        EXPECT_EQ(std::memcmp(wire, again, static_cast<size_t>(size)), 0);
        for (size_t i = 0; i < kPaths; ++i) {
            if (!isSet[i]) continue;
            uint8_t out[100];
            const int32_t n = kvx_msg_get_path(&d, &back, paths[i].path, out, sizeof out);
            ASSERT_GE(n, 0) << paths[i].path;
            const std::string got(reinterpret_cast<char *>(out), n);
            if (std::strncmp(paths[i].path, "43.", 3) == 0)  // blank-filled to their fixed length
                EXPECT_EQ(got, values[i] + std::string(got.size() - values[i].size(), ' ')) << paths[i].path;
            else
                EXPECT_EQ(got, values[i]) << paths[i].path;
        }
    }
}

TEST_F(Subfields, RefusalsChangeNothingAndNameTheComponent) {
    ASSERT_EQ(set("48.01", "AB"), KVX_OK);
    const std::string before = field(48);
    struct Case {
        const char *path;
        std::string value;
        int32_t result;
        int32_t depth;
    } cases[] = {
        {"", "1", KVX_ERR_PATH, 0},
        {"48.", "1", KVX_ERR_PATH, 0},
        {"48..01", "1", KVX_ERR_PATH, 0},
        {"x48.01", "1", KVX_ERR_PATH, 0},
        {"48.1", "1", KVX_ERR_PATH, 1},         // tags are 2 characters
        {"48.77", "1", KVX_ERR_SUBFIELD, 1},
        {"48.01", "A-", KVX_ERR_VALUE_CLASS, 1},
        {"48.01", std::string(21, 'A'), KVX_ERR_VALUE_LENGTH, 1},
        {"48.40.3", "1", KVX_ERR_SUBFIELD, 2},
        {"48.01.1", "1", KVX_ERR_NOT_COMPOSITE, 1},
        {"2.1", "1", KVX_ERR_NOT_COMPOSITE, 0},
        {"48.40.2", std::string(20, 'A'), KVX_ERR_ABSENT, 2},
        {"48.40.1.1.1", "1", KVX_ERR_NOT_COMPOSITE, 2},
        {"200.1", "1", KVX_ERR_FIELD, 0},
        {"48.01.2.3.4.5", "1", KVX_ERR_PATH, 0},  // deeper than any dialect may nest
    };
    for (const Case &c : cases) {
        KvxPathReport report{99, 99};
        EXPECT_EQ(kvx_msg_set_path_report(&d, &m, c.path, reinterpret_cast<const uint8_t *>(c.value.data()),
                                          static_cast<int32_t>(c.value.size()), &report),
                  c.result)
            << c.path;
        EXPECT_EQ(report.result, c.result) << c.path;
        EXPECT_EQ(report.depth, c.depth) << c.path;
        EXPECT_EQ(field(48), before) << c.path;
    }
    // A composite whose rebuilt value passes the field's maximum: refused by the field.
    d.fields[48].maxLength = 12;
    EXPECT_EQ(set("48.22", "123"), KVX_ERR_VALUE_LENGTH);
    EXPECT_EQ(field(48), before);
    // A faulty table, refused as a faulty row is.
    d.fields[48].maxLength = 999;
    ASSERT_EQ(set("127.3", "123456"), KVX_OK);
    const std::string held = field(127);
    d.tables[5].bitmapSize = 200;
    EXPECT_EQ(set("127.3", "654321"), KVX_ERR_DIALECT);
    EXPECT_EQ(get("127.3"), "error " + std::to_string(KVX_ERR_DIALECT));
    d.tables[5].bitmapSize = 8;
    d.tables[5].first = KVX_SUBFIELD_ROWS - 1;
    EXPECT_EQ(set("127.3", "123456"), KVX_ERR_DIALECT);
    EXPECT_EQ(field(127), held);
    // Nulls and capacity.
    uint8_t out[4];
    EXPECT_EQ(kvx_msg_get_path(&d, &m, nullptr, out, 4), KVX_ERR_NULL);
    EXPECT_EQ(kvx_msg_set_path(&d, &m, nullptr, out, 1), KVX_ERR_NULL);
    EXPECT_EQ(kvx_msg_get_path(&d, &m, "48.01", out, 1), KVX_ERR_CAPACITY);
    EXPECT_EQ(kvx_msg_get_path(&d, &m, "48.22", out, 4), KVX_ERR_ABSENT);
    EXPECT_EQ(kvx_msg_get_path(&d, &m, "48", out, 4), KVX_ERR_CAPACITY);
}

TEST_F(Subfields, MalformedCompositeValuesAreReported) {
    const char *bad48[] = {"01", "0199AB", "01x2AB", "0102A"};
    for (const char *v : bad48) {
        ASSERT_EQ(kvx_msg_set(&d, &m, 48, reinterpret_cast<const uint8_t *>(v), static_cast<int32_t>(std::strlen(v))),
                  KVX_OK);
        EXPECT_EQ(get("48.01"), "error " + std::to_string(KVX_ERR_COMPOSITE)) << v;
        EXPECT_EQ(set("48.22", "1"), KVX_ERR_COMPOSITE) << v;
    }
    // A bitmap announcing subfield 3 with nothing after it; a BER length in 3 bytes.
    const uint8_t bits[8] = {0x20, 0, 0, 0, 0, 0, 0, 0};
    ASSERT_EQ(kvx_msg_set(&d, &m, 127, bits, 8), KVX_OK);
    EXPECT_EQ(get("127.3"), "error " + std::to_string(KVX_ERR_COMPOSITE));
    const uint8_t ber[6] = {0x5A, 0x83, 0, 0, 1, 0};
    ASSERT_EQ(kvx_msg_set(&d, &m, 55, ber, 6), KVX_OK);
    EXPECT_EQ(get("55.5A"), "error " + std::to_string(KVX_ERR_COMPOSITE));
}

// kvx_msg_get_paths reads what kvx_msg_get_path reads, path by path, in
// whatever order the paths come: in wire order, backwards, repeated, and
// over a TLV value whose tags are out of order and repeated (the first
// subelement of a tag is the one a path names).
TEST_F(Subfields, GetPathsAgreesWithGetPathInAnyOrder) {
    const std::string tlv = "2203004" "0102AB" "9903xyz" "0102CD" "4006" "1202XY";
    ASSERT_EQ(kvx_msg_set(&d, &m, 48, reinterpret_cast<const uint8_t *>(tlv.data()), static_cast<int32_t>(tlv.size())),
              KVX_OK);
    ASSERT_EQ(set("127.3", "123456"), KVX_OK);
    ASSERT_EQ(set("127.25.100", "42"), KVX_OK);
    ASSERT_EQ(set("127.25.4.1", "77"), KVX_OK);
    ASSERT_EQ(set("127.25.4.2", "Z"), KVX_OK);
    ASSERT_EQ(set("43.2", "TOWN"), KVX_OK);
    ASSERT_EQ(set("2", "4111111111111111"), KVX_OK);
    const std::vector<std::vector<const char *>> orders = {
        {"48.22", "48.01", "48.99", "48.40", "48.40.1", "48.40.2", "127.3", "127.25", "127.25.4.1", "127.25.4.2",
         "127.25.100", "43.1", "43.2", "43.3", "2", "0"},
        {"127.25.100", "127.25.4.2", "127.25.4.1", "127.3", "127.2", "48.40.2", "48.40.1", "48.99", "48.01", "48.22"},
        {"48.01", "48.01", "127.25.4.1", "48.99", "127.3", "48.22", "127.25.4.1", "43.2", "48.01", "127.25.3"},
    };
    for (const auto &paths : orders) {
        std::string expect;
        std::vector<int32_t> expectLengths;
        for (const char *path : paths) {
            uint8_t one[200];
            const int32_t n = kvx_msg_get_path(&d, &m, path, one, sizeof one);
            ASSERT_TRUE(n >= 0 || n == KVX_ERR_ABSENT) << path << " " << n;
            expectLengths.push_back(n);
            if (n > 0) expect.append(reinterpret_cast<char *>(one), static_cast<size_t>(n));
        }
        std::vector<int32_t> lengths(paths.size(), 99);
        uint8_t out[1000];
        int32_t failed = -1;
        const auto count = static_cast<int32_t>(paths.size());
        ASSERT_EQ(kvx_msg_get_paths(&d, &m, paths.data(), count, lengths.data(), out, sizeof out, &failed),
                  static_cast<int32_t>(expect.size()));
        EXPECT_EQ(failed, count);
        EXPECT_EQ(lengths, expectLengths);
        EXPECT_EQ(std::string(reinterpret_cast<char *>(out), expect.size()), expect);
        EXPECT_EQ(out[expect.size()], 0);
        // Exactly the room the values take: no NUL, still read.
        const auto exact = static_cast<int32_t>(expect.size());
        EXPECT_EQ(kvx_msg_get_paths(&d, &m, paths.data(), count, lengths.data(), out, exact, nullptr), exact);
    }
    EXPECT_EQ(get("48.01"), "AB");
}

TEST_F(Subfields, GetPathsRefusalsWriteNothing) {
    ASSERT_EQ(set("48.01", "AB"), KVX_OK);
    ASSERT_EQ(set("127.3", "123456"), KVX_OK);
    const uint8_t bits[8] = {0x20, 0, 0, 0, 0, 0, 0, 0};  // subfield 3 announced, nothing after it
    KvxMessage cut;
    kvx_msg_clear(&cut);
    ASSERT_EQ(kvx_msg_set(&d, &cut, 127, bits, 8), KVX_OK);
    const char *good[] = {"48.01", "127.3"};
    struct Case {
        const char *name;
        const KvxMessage *message;
        std::vector<const char *> paths;
        int32_t count;  // -1: the paths' own count
        int32_t capacity;
        int32_t result;
        int32_t failed;  // -1: left as it was
    } cases[] = {
        {"bad path", &m, {"48.01", "127.3", "48..1"}, -1, 100, KVX_ERR_PATH, 2},
        {"no row", &m, {"48.01", "127.9"}, -1, 100, KVX_ERR_SUBFIELD, 1},
        {"below a plain subfield", &m, {"48.01.1"}, -1, 100, KVX_ERR_NOT_COMPOSITE, 0},
        {"undefined field", &m, {"48.01", "200.1"}, -1, 100, KVX_ERR_FIELD, 1},
        {"null path", &m, {"48.01", nullptr}, -1, 100, KVX_ERR_NULL, 1},
        {"cut composite", &cut, {"127.3"}, -1, 100, KVX_ERR_COMPOSITE, 0},
        {"values too long", &m, {"48.01", "127.3"}, -1, 7, KVX_ERR_CAPACITY, 2},
        {"negative count", &m, {"48.01"}, -2, 100, KVX_ERR_LENGTH, -1},
        {"count too large", &m, {"48.01"}, KVX_MSG_PATHS_MAX + 1, 100, KVX_ERR_LENGTH, -1},
    };
    for (const Case &c : cases) {
        std::vector<int32_t> lengths(2, 99);
        uint8_t out[100];
        std::memset(out, 0xA5, sizeof out);
        int32_t failed = -1;
        const int32_t count = c.count == -1 ? static_cast<int32_t>(c.paths.size()) : c.count == -2 ? -1 : c.count;
        EXPECT_EQ(kvx_msg_get_paths(&d, c.message, c.paths.data(), count, lengths.data(), out, c.capacity, &failed),
                  c.result)
            << c.name;
        EXPECT_EQ(failed, c.failed) << c.name;
        EXPECT_EQ(lengths, std::vector<int32_t>(2, 99)) << c.name;
        for (uint8_t b : out) ASSERT_EQ(b, 0xA5) << c.name;
    }
    int32_t lengths[2];
    uint8_t out[20];
    EXPECT_EQ(kvx_msg_get_paths(nullptr, &m, good, 2, lengths, out, 20, nullptr), KVX_ERR_NULL);
    EXPECT_EQ(kvx_msg_get_paths(&d, &m, nullptr, 2, lengths, out, 20, nullptr), KVX_ERR_NULL);
    EXPECT_EQ(kvx_msg_get_paths(&d, &m, good, 2, nullptr, out, 20, nullptr), KVX_ERR_NULL);
    EXPECT_EQ(kvx_msg_get_paths(&d, &m, good, 2, lengths, nullptr, 20, nullptr), KVX_ERR_NULL);
    EXPECT_EQ(kvx_msg_get_paths(&d, &m, nullptr, 0, nullptr, nullptr, 0, nullptr), 0);
    KvxMessage unprepared;
    std::memset(&unprepared, 0xFF, sizeof unprepared);
    EXPECT_EQ(kvx_msg_get_paths(&d, &unprepared, good, 2, lengths, out, 20, nullptr), KVX_ERR_MESSAGE);
}

TEST(SubfieldCheck, EveryRuleHasItsProblem) {
    struct Case {
        const char *name;
        void (*spoil)(KvxDialect &);
        int32_t field;
        int32_t problem;
    } cases[] = {
        {"table past the pool", [](KvxDialect &d) { d.fields[48].composite = KVX_SUBFIELD_TABLES + 1; }, 48,
         KVX_DIALECT_SUB_TABLE},
        {"unused table", [](KvxDialect &d) { d.fields[48].composite = 9; }, 48, KVX_DIALECT_SUB_TABLE},
        {"composite of class n", [](KvxDialect &d) { d.fields[3].composite = 1; }, 3, KVX_DIALECT_SUB_TABLE},
        {"header composite", [](KvxDialect &d) {
             d.fields[1] = kvxtest::compositeRow(KVX_CLASS_ANS, KVX_LEN_FIXED, 4, 0, KVX_ENC_ASCII, 0, 0, 1);
         }, 1, KVX_DIALECT_SUB_TABLE},
        {"layout", [](KvxDialect &d) { d.tables[2].layout = 9; }, 48, KVX_DIALECT_SUB_LAYOUT},
        {"tag length", [](KvxDialect &d) { d.tables[2].tagLength = 5; }, 48, KVX_DIALECT_SUB_LAYOUT},
        {"length digits", [](KvxDialect &d) { d.tables[2].lengthSize = 4; }, 48, KVX_DIALECT_SUB_LAYOUT},
        {"bitmap size", [](KvxDialect &d) { d.tables[5].bitmapSize = 12; }, 127, KVX_DIALECT_SUB_LAYOUT},
        {"bitmap on positional", [](KvxDialect &d) { d.tables[0].bitmapSize = 8; }, 43, KVX_DIALECT_SUB_LAYOUT},
        {"stray table", [](KvxDialect &d) { d.tables[12].layout = KVX_LAYOUT_TLV; }, 0, KVX_DIALECT_SUB_LAYOUT},
        {"rows past the pool", [](KvxDialect &d) { d.tables[0].first = KVX_SUBFIELD_ROWS - 1; }, 43,
         KVX_DIALECT_SUB_ROWS},
        {"no rows", [](KvxDialect &d) { d.tables[0].count = 0; }, 43, KVX_DIALECT_SUB_ROWS},
        {"positional numbering", [](KvxDialect &d) { d.subfields[d.tables[0].first + 1].id = 3; }, 43,
         KVX_DIALECT_SUB_ROWS},
        {"tags out of order", [](KvxDialect &d) { d.subfields[d.tables[2].first].id = 0x3939; }, 48,
         KVX_DIALECT_SUB_ROWS},
        {"bitmap bit 1", [](KvxDialect &d) { d.subfields[d.tables[5].first].id = 1; }, 127, KVX_DIALECT_SUB_ROWS},
        {"bit past the bitmap", [](KvxDialect &d) { d.subfields[d.tables[5].first + 3].id = 65; }, 127,
         KVX_DIALECT_SUB_ROWS},
        {"row problem", [](KvxDialect &d) { d.subfields[d.tables[0].first].row.maxLength = 0; }, 43,
         KVX_DIALECT_MAX_LENGTH},
        {"ebcdic subfield", [](KvxDialect &d) { d.subfields[d.tables[0].first].row.valueEncoding = KVX_ENC_EBCDIC; },
         43, KVX_DIALECT_SUB_ENCODING},
        {"unknown flag", [](KvxDialect &d) { d.subfields[d.tables[2].first].row.flags = 2; }, 48,
         KVX_DIALECT_SUB_FLAGS},
        {"loop", [](KvxDialect &d) { d.subfields[d.tables[2].first + 2].row.composite = 3; }, 48,
         KVX_DIALECT_SUB_DEPTH},
        {"too deep", [](KvxDialect &d) {
             // 127 -> 25 -> 4 -> table 1, whose row 2 now nests table 0 again: four levels.
             d.subfields[d.tables[1].first + 1].row.fieldClass = KVX_CLASS_ANS;
             d.subfields[d.tables[1].first + 1].row.composite = 1;
         }, 127, KVX_DIALECT_SUB_DEPTH},
    };
    for (const Case &c : cases) {
        KvxDialect d;
        kvxtest::compositeDialect(d);
        c.spoil(d);
        KvxDialectProblem p{-1, -1};
        EXPECT_EQ(kvx_dialect_diagnose(&d, &p), KVX_ERR_DIALECT) << c.name;
        EXPECT_EQ(p.field, c.field) << c.name;
        EXPECT_EQ(p.problem, c.problem) << c.name;
        EXPECT_STRNE(kvx_dialect_problem_text(p.problem), "unknown problem") << c.name;
    }
}

}  // namespace
