// Prepared path sets: kvx_msg_get_path_set gives exactly what
// kvx_msg_get_paths gives for the same paths (results, failed index,
// lengths, every byte of the output) over the composite fixture and the
// shipped network dialect, on random messages whose composites are built
// right and also cut and scrambled; every refusal of both calls, each
// leaving its outputs untouched.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "dialect/composite_fixture.h"
#include "kvx/kvx.h"

namespace {

// The path spelling of row id `id` in table `t`.
std::string component(const KvxSubfieldTable &t, uint32_t id) {
    char text[16];
    if (t.layout == KVX_LAYOUT_POSITIONAL || t.layout == KVX_LAYOUT_BITMAP) {
        std::snprintf(text, sizeof text, "%u", id);
    } else if (t.layout == KVX_LAYOUT_TLV && t.tagEncoding == KVX_ENC_ASCII) {
        std::string s;
        for (int i = t.tagLength - 1; i >= 0; --i) s += static_cast<char>((id >> (8 * i)) & 0xFF);
        return s;
    } else {
        const int bytes = t.layout == KVX_LAYOUT_TLV ? t.tagLength : (id > 0xFFFFFF ? 4 : id > 0xFFFF ? 3 : id > 0xFF ? 2 : 1);
        std::snprintf(text, sizeof text, "%0*X", 2 * bytes, id);
    }
    return text;
}

// Every path of the table of composite row `row` below `prefix`.
void pathsBelow(const KvxDialect &d, const KvxDialectField &row, const std::string &prefix,
                std::vector<std::string> &out) {
    const KvxSubfieldTable &t = d.tables[row.composite - 1];
    for (int i = 0; i < t.count; ++i) {
        const KvxSubfieldRow &r = d.subfields[t.first + i];
        const std::string path = prefix + "." + component(t, r.id);
        out.push_back(path);
        if (r.row.composite != 0) pathsBelow(d, r.row, path, out);
    }
}

// The whole fields, every subfield path, and a tag without a row in each
// tagged table reached from a field.
std::vector<std::string> everyPath(const KvxDialect &d) {
    std::vector<std::string> out = {"0", "2"};
    for (int f = 2; f <= 128; ++f) {
        const KvxDialectField &row = d.fields[f];
        if (row.composite == 0) continue;
        out.push_back(std::to_string(f));
        pathsBelow(d, row, std::to_string(f), out);
        const KvxSubfieldTable &t = d.tables[row.composite - 1];
        if (t.layout == KVX_LAYOUT_TLV && t.tagEncoding == KVX_ENC_ASCII && t.tagLength == 2)
            out.push_back(std::to_string(f) + ".99");
        if (t.layout == KVX_LAYOUT_BERTLV) out.push_back(std::to_string(f) + ".9F02");
    }
    return out;
}

KvxDialect networkDialect() {
    KvxDialect d{};
    std::FILE *f = std::fopen(KVX_EXAMPLES_DIR "/network.json", "rb");
    EXPECT_NE(f, nullptr);
    std::string text;
    if (f != nullptr) {
        char buffer[4096];
        size_t n = 0;
        while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, n);
        std::fclose(f);
    }
    EXPECT_EQ(kvx_dialect_from_json(text.data(), static_cast<int32_t>(text.size()), &d, nullptr), KVX_OK);
    return d;
}

struct Read {
    int32_t result;
    int32_t failed;
    std::vector<int32_t> lengths;
    std::vector<uint8_t> out;
};

bool operator==(const Read &a, const Read &b) {
    return a.result == b.result && a.failed == b.failed && a.lengths == b.lengths && a.out == b.out;
}

Read byPaths(const KvxDialect &d, const KvxMessage &m, const std::vector<const char *> &paths, int32_t capacity) {
    Read r{0, -7, std::vector<int32_t>(paths.size() + 1, 99), std::vector<uint8_t>(4096, 0xA5)};
    r.result = kvx_msg_get_paths(&d, &m, paths.data(), static_cast<int32_t>(paths.size()), r.lengths.data(),
                                 r.out.data(), capacity, &r.failed);
    return r;
}

Read bySet(const KvxDialect &d, const KvxMessage &m, const KvxPathSet &set, size_t count, int32_t capacity) {
    Read r{0, -7, std::vector<int32_t>(count + 1, 99), std::vector<uint8_t>(4096, 0xA5)};
    r.result = kvx_msg_get_path_set(&d, &m, &set, r.lengths.data(), r.out.data(), capacity, &r.failed);
    return r;
}

// The subfields of the fields themselves (one level), field by field and
// ascending by id within each, unknown tags among them: paths a set reads
// in the order its walks find them.
std::vector<std::string> wireOrder(const KvxDialect &d) {
    std::vector<std::string> out;
    for (int f = 2; f <= 128; ++f) {
        const KvxDialectField &row = d.fields[f];
        if (row.composite == 0) continue;
        const KvxSubfieldTable &t = d.tables[row.composite - 1];
        std::vector<uint32_t> ids;
        for (int i = 0; i < t.count; ++i) ids.push_back(d.subfields[t.first + i].id);
        if (t.layout == KVX_LAYOUT_TLV && t.tagEncoding == KVX_ENC_ASCII && t.tagLength == 2) ids.push_back(0x3939);
        if (t.layout == KVX_LAYOUT_BERTLV) ids.push_back(0x9F02);
        std::sort(ids.begin(), ids.end());
        for (const uint32_t id : ids) out.push_back(std::to_string(f) + "." + component(t, id));
    }
    return out;
}

// Field 127's table (5) of the composite dialect with every row behind a
// 6-digit prefix (its fixed 127.3 made LLLLLL), as a set reads such tables
// its own way.
void sixDigitsAll(KvxDialect &d) {
    KvxDialectField &row = d.subfields[d.tables[5].first + 1].row;
    row.lengthKind = KVX_LEN_LLLLLL;
    row.prefixEncoding = KVX_ENC_ASCII;
}

// A random message under `d`: random subfields set by path, and now and
// then a composite field replaced by bytes that may not read under its
// table (cut, scrambled, or characters of the right kind in the wrong order).
void randomMessage(const KvxDialect &d, const std::vector<std::string> &paths, std::mt19937 &rng, KvxMessage &m) {
    kvx_msg_clear(&m);
    kvx_msg_set(&d, &m, 0, reinterpret_cast<const uint8_t *>("0100"), 4);
    const char *chars = "0123456789ABCDEFxyz ";
    for (const std::string &path : paths) {
        if (rng() % 2 == 0) continue;
        std::string v;
        const size_t n = rng() % 12;
        for (size_t k = 0; k < n; ++k) v += chars[rng() % 20];
        kvx_msg_set_path(&d, &m, path.c_str(), reinterpret_cast<const uint8_t *>(v.data()), static_cast<int32_t>(v.size()));
    }
    for (int f = 2; f <= 128; ++f) {
        if (d.fields[f].composite == 0 || rng() % 4 != 0) continue;
        uint8_t value[2000];
        int32_t n = kvx_msg_get(&d, &m, f, value, sizeof value);
        if (n < 0) n = 0;
        const KvxSubfieldTable &t = d.tables[d.fields[f].composite - 1];
        if (rng() % 2 == 0 && (t.layout == KVX_LAYOUT_BERTLV ||
                               (t.layout == KVX_LAYOUT_TLV && t.tagEncoding == KVX_ENC_ASCII && t.tagLength == 2 &&
                                t.lengthEncoding == KVX_ENC_ASCII && t.lengthSize == 2))) {
            // Subelements of the table's tags and others, in any order and
            // repeated, of lengths their rows may not take.
            n = 0;
            for (int k = 0; k < 1 + static_cast<int>(rng() % 6); ++k) {
                const uint32_t id = rng() % 4 == 0 ? 0x3939 : d.subfields[t.first + rng() % t.count].id;
                const int32_t length = static_cast<int32_t>(rng() % 14);
                if (t.layout == KVX_LAYOUT_TLV) {
                    value[n++] = static_cast<uint8_t>(id >> 8);
                    value[n++] = static_cast<uint8_t>(id);
                    value[n++] = static_cast<uint8_t>('0' + length / 10);
                    value[n++] = static_cast<uint8_t>('0' + length % 10);
                } else {
                    if (id > 0xFF) value[n++] = static_cast<uint8_t>(id >> 8);
                    value[n++] = static_cast<uint8_t>(id);
                    value[n++] = static_cast<uint8_t>(length);
                }
                for (int32_t c = 0; c < length; ++c) value[n++] = static_cast<uint8_t>('0' + c % 10);
            }
            kvx_msg_set(&d, &m, f, value, n);
            continue;
        }
        switch (rng() % 3) {
        case 0: n = n > 0 ? static_cast<int32_t>(rng() % static_cast<uint32_t>(n)) : 0; break;  // cut
        case 1:
            for (int32_t k = 0; k < n; ++k)
                if (rng() % 8 == 0) value[k] = static_cast<uint8_t>(chars[rng() % 20]);
            break;
        default:
            n = static_cast<int32_t>(rng() % 40);
            for (int32_t k = 0; k < n; ++k) value[k] = static_cast<uint8_t>(chars[rng() % 12]);
        }
        kvx_msg_set(&d, &m, f, value, n);
    }
}

class PathSets : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override {
        if (GetParam() == 1) {
            d = networkDialect();
        } else {
            kvxtest::compositeDialect(d);
            if (GetParam() == 2) {  // the other forms: 3 length digits, a binary 16-byte bitmap
                d.tables[2].lengthSize = 3;
                d.tables[5].bitmapSize = 16;
            }
            if (GetParam() == 3) sixDigitsAll(d);
        }
        ASSERT_EQ(kvx_dialect_check(&d), KVX_OK);
        for (const std::string &p : everyPath(d)) paths.push_back(p);
        for (const std::string &p : wireOrder(d)) inOrder.push_back(p);
    }
    KvxDialect d{};
    std::vector<std::string> paths;
    std::vector<std::string> inOrder;
};

TEST_P(PathSets, ReadExactlyWhatGetPathsReads) {
    std::mt19937 rng(23 + 25 * static_cast<uint32_t>(GetParam()));
    static KvxMessage m;
    static KvxPathSet set;
    for (int round = 0; round < 300; ++round) {
        randomMessage(d, paths, rng, m);
        // The paths in their order, backwards, a random choice with repeats;
        // the fields' own subfields in the order they travel, all and a
        // random choice (a set copies those as its walks find them).
        std::vector<std::vector<const char *>> lists(5);
        for (const std::string &p : paths) lists[0].push_back(p.c_str());
        lists[1].assign(lists[0].rbegin(), lists[0].rend());
        for (size_t k = 0; k < 1 + rng() % 30; ++k) lists[2].push_back(lists[0][rng() % lists[0].size()]);
        for (const std::string &p : inOrder) {
            lists[3].push_back(p.c_str());
            if (rng() % 3 == 0) lists[4].push_back(p.c_str());
        }
        for (const auto &list : lists) {
            ASSERT_EQ(kvx_paths_prepare(&d, list.data(), static_cast<int32_t>(list.size()), &set, nullptr), KVX_OK);
            EXPECT_EQ(set.count, static_cast<int32_t>(list.size()));
            const int32_t full = byPaths(d, m, list, 4096).result;
            for (const int32_t capacity : {4096, full, full > 0 ? full - 1 : 0, 0, -1}) {
                const Read want = byPaths(d, m, list, capacity);
                const Read got = bySet(d, m, set, list.size(), capacity);
                ASSERT_TRUE(got == want) << "round " << round << " capacity " << capacity << ": " << got.result
                                         << " vs " << want.result << ", failed " << got.failed << " vs "
                                         << want.failed;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Dialects, PathSets, ::testing::Values(0, 1, 2, 3));

class PathSetRefusals : public ::testing::Test {
protected:
    void SetUp() override {
        kvxtest::compositeDialect(d);
        ASSERT_EQ(kvx_dialect_check(&d), KVX_OK);
        kvx_msg_clear(&m);
        const uint8_t v[6] = {'1', '2', '3', '4', '5', '6'};
        ASSERT_EQ(kvx_msg_set_path(&d, &m, "48.01", v, 2), KVX_OK);
        ASSERT_EQ(kvx_msg_set_path(&d, &m, "127.3", v, 6), KVX_OK);
        ASSERT_EQ(kvx_paths_prepare(&d, good, 2, &set, nullptr), KVX_OK);
    }
    const char *good[2] = {"48.01", "127.3"};
    KvxDialect d{};
    KvxMessage m{};
    KvxPathSet set{};
};

TEST_F(PathSetRefusals, PrepareRefusesWhatNoMessageCouldRead) {
    struct Case {
        std::vector<const char *> paths;
        int32_t result;
        int32_t failed;
    } cases[] = {
        {{"48.01", "48..1"}, KVX_ERR_PATH, 1},
        {{"48.1"}, KVX_ERR_PATH, 0},                  // tags are 2 characters
        {{"55.9F2"}, KVX_ERR_PATH, 0},                // half a byte
        {{"127.9"}, KVX_ERR_SUBFIELD, 0},
        {{"43.4"}, KVX_ERR_SUBFIELD, 0},
        {{"48.01.1"}, KVX_ERR_NOT_COMPOSITE, 0},      // below a plain subfield
        {{"48.99.1"}, KVX_ERR_NOT_COMPOSITE, 0},      // below a tag without a row
        {{"2.1"}, KVX_ERR_NOT_COMPOSITE, 0},
        {{"0.1"}, KVX_ERR_NOT_COMPOSITE, 0},
        {{"1"}, KVX_ERR_FIELD, 0},
        {{"48.01", "200.1"}, KVX_ERR_FIELD, 1},
        {{"48.01", nullptr}, KVX_ERR_NULL, 1},
    };
    for (const Case &c : cases) {
        KvxPathSet before;
        std::memset(&before, 0x5A, sizeof before);
        KvxPathSet s = before;
        int32_t failed = -1;
        EXPECT_EQ(kvx_paths_prepare(&d, c.paths.data(), static_cast<int32_t>(c.paths.size()), &s, &failed), c.result)
            << c.paths[0];
        EXPECT_EQ(failed, c.failed) << c.paths[0];
        EXPECT_EQ(std::memcmp(&s, &before, sizeof s), 0) << c.paths[0];
    }
    int32_t failed = -1;
    EXPECT_EQ(kvx_paths_prepare(nullptr, good, 2, &set, &failed), KVX_ERR_NULL);
    EXPECT_EQ(kvx_paths_prepare(&d, nullptr, 2, &set, &failed), KVX_ERR_NULL);
    EXPECT_EQ(kvx_paths_prepare(&d, good, 2, nullptr, &failed), KVX_ERR_NULL);
    EXPECT_EQ(kvx_paths_prepare(&d, good, -1, &set, &failed), KVX_ERR_LENGTH);
    EXPECT_EQ(kvx_paths_prepare(&d, good, KVX_MSG_PATHS_MAX + 1, &set, &failed), KVX_ERR_LENGTH);
    EXPECT_EQ(failed, -1);
    KvxDialect faulty = d;
    faulty.tables[5].bitmapSize = 200;
    EXPECT_EQ(kvx_paths_prepare(&faulty, good, 2, &set, &failed), KVX_ERR_DIALECT);
    EXPECT_EQ(kvx_paths_prepare(&d, nullptr, 0, &set, &failed), KVX_OK);
    EXPECT_EQ(failed, 0);
    EXPECT_EQ(set.count, 0);
}

// A set walks at most KVX_PATH_SET_COMPOSITES composite values: field 48
// here holds 70 composite subelements, each a TLV list of its own.
TEST(PathSetLimits, CompositesPastTheMostAreRefused) {
    KvxDialect d{};
    kvx_dialect_builtin("iso87ascii", &d);
    d.tables[0] = KvxSubfieldTable{KVX_LAYOUT_TLV, 2, KVX_ENC_ASCII, 2, KVX_ENC_ASCII, 0, 0, 0, 0, 70};
    for (uint32_t i = 0; i < 70; ++i)
        d.subfields[i] = KvxSubfieldRow{(0x31u + i / 10) << 8 | (0x30u + i % 10),
                                        kvxtest::compositeRow(KVX_CLASS_ANS, KVX_LEN_LL, 40, KVX_ENC_ASCII, KVX_ENC_ASCII,
                                                              KVX_PAD_NONE, 0, 2)};
    d.tables[1] = KvxSubfieldTable{KVX_LAYOUT_TLV, 2, KVX_ENC_ASCII, 2, KVX_ENC_ASCII, 0, 0, 0, 70, 1};
    d.subfields[70] = KvxSubfieldRow{0x3031, kvxtest::compositeRow(KVX_CLASS_AN, KVX_LEN_LL, 20, KVX_ENC_ASCII, KVX_ENC_ASCII)};
    d.fields[48] = kvxtest::compositeRow(KVX_CLASS_ANS, KVX_LEN_LLL, 999, KVX_ENC_ASCII, KVX_ENC_ASCII, KVX_PAD_NONE, 0, 1);
    ASSERT_EQ(kvx_dialect_check(&d), KVX_OK);
    std::vector<std::string> text;
    for (int i = 0; i < 70; ++i) text.push_back("48." + std::to_string(10 + i) + ".01");
    std::vector<const char *> paths;
    for (const std::string &p : text) paths.push_back(p.c_str());
    static KvxPathSet set;
    int32_t failed = -1;
    // Field 48's value and 63 below it fit; the 64th below it does not.
    EXPECT_EQ(kvx_paths_prepare(&d, paths.data(), KVX_PATH_SET_COMPOSITES - 1, &set, &failed), KVX_OK);
    EXPECT_EQ(kvx_paths_prepare(&d, paths.data(), 70, &set, &failed), KVX_ERR_LENGTH);
    EXPECT_EQ(failed, KVX_PATH_SET_COMPOSITES - 1);
    EXPECT_EQ(set.count, KVX_PATH_SET_COMPOSITES - 1);  // the refusal left the set as it was
}

TEST_F(PathSetRefusals, ReadRefusalsWriteNothing) {
    KvxDialect other = d;  // a copy elsewhere reads the same
    Read r = bySet(other, m, set, 2, 100);
    EXPECT_EQ(r.result, 8);
    EXPECT_EQ(r.failed, 2);
    // Rows the set depends on changed, a table's layout, a field's row:
    // refused; a row it does not depend on: read as before.
    struct Change {
        const char *name;
        void (*change)(KvxDialect &);
        int32_t result;
    } changes[] = {
        {"a TLV row", [](KvxDialect &x) { x.subfields[x.tables[2].first].row.maxLength = 19; }, KVX_ERR_PATH_SET},
        {"a row of the table not named", [](KvxDialect &x) { x.subfields[x.tables[2].first + 1].row.padChar = '1'; },
         KVX_ERR_PATH_SET},
        {"the bitmap table", [](KvxDialect &x) { x.tables[5].bitmapEncoding = KVX_ENC_ASCII; }, KVX_ERR_PATH_SET},
        {"field 48's row", [](KvxDialect &x) { x.fields[48].maxLength = 998; }, KVX_ERR_PATH_SET},
        {"field 48's table", [](KvxDialect &x) { x.fields[48].composite = 1; }, KVX_ERR_PATH_SET},
        {"an unrelated field", [](KvxDialect &x) { x.fields[3].maxLength = 5; }, 8},
        {"an unrelated table", [](KvxDialect &x) { x.subfields[x.tables[0].first].row.maxLength = 24; }, 8},
    };
    for (const Change &c : changes) {
        KvxDialect changed = d;
        c.change(changed);
        r = bySet(changed, m, set, 2, 100);
        EXPECT_EQ(r.result, c.result) << c.name;
        if (c.result < 0) {
            EXPECT_EQ(r.failed, -7) << c.name;
            EXPECT_EQ(r.lengths, std::vector<int32_t>(3, 99)) << c.name;
            EXPECT_EQ(r.out, std::vector<uint8_t>(4096, 0xA5)) << c.name;
        }
    }
    // Not a prepared set: garbage, zeros, a set with its bookkeeping changed.
    KvxPathSet garbage;
    std::memset(&garbage, 0xA5, sizeof garbage);
    KvxPathSet zero{};
    KvxPathSet changedCount = set;
    changedCount.count = 3;
    KvxPathSet changedTag = set;
    changedTag.tag ^= 1;
    KvxPathSet cutCounts = set;
    std::memset(cutCounts.opaque, 0xFF, 16);
    for (const KvxPathSet *s : {&garbage, &zero, &changedCount, &changedTag, &cutCounts}) {
        r = bySet(d, m, *s, 3, 100);
        EXPECT_EQ(r.result, KVX_ERR_PATH_SET);
        EXPECT_EQ(r.failed, -7);
        EXPECT_EQ(r.out, std::vector<uint8_t>(4096, 0xA5));
    }
    // A copy of a prepared set is a prepared set.
    const KvxPathSet copy = set;
    EXPECT_EQ(bySet(d, m, copy, 2, 100).result, 8);
    // The message, the room, the entries.
    EXPECT_EQ(bySet(d, m, set, 2, 7).result, KVX_ERR_CAPACITY);
    EXPECT_EQ(bySet(d, m, set, 2, 7).failed, 2);
    KvxMessage unprepared;
    std::memset(&unprepared, 0xFF, sizeof unprepared);
    EXPECT_EQ(bySet(d, unprepared, set, 2, 100).result, KVX_ERR_MESSAGE);
    const uint8_t bits[8] = {0x20, 0, 0, 0, 0, 0, 0, 0};  // subfield 3 announced, nothing after it
    ASSERT_EQ(kvx_msg_set(&d, &m, 127, bits, 8), KVX_OK);
    r = bySet(d, m, set, 2, 100);
    EXPECT_EQ(r.result, KVX_ERR_COMPOSITE);
    EXPECT_EQ(r.failed, 1);
    EXPECT_EQ(r.lengths, std::vector<int32_t>(3, 99));
    int32_t lengths[2];
    uint8_t out[20];
    EXPECT_EQ(kvx_msg_get_path_set(nullptr, &m, &set, lengths, out, 20, nullptr), KVX_ERR_NULL);
    EXPECT_EQ(kvx_msg_get_path_set(&d, nullptr, &set, lengths, out, 20, nullptr), KVX_ERR_NULL);
    EXPECT_EQ(kvx_msg_get_path_set(&d, &m, nullptr, lengths, out, 20, nullptr), KVX_ERR_NULL);
    EXPECT_EQ(kvx_msg_get_path_set(&d, &m, &set, nullptr, out, 20, nullptr), KVX_ERR_NULL);
    EXPECT_EQ(kvx_msg_get_path_set(&d, &m, &set, lengths, nullptr, 20, nullptr), KVX_ERR_NULL);
}

// A TLV length's two digits with a neighbour of '0' or '9' in either place
// refuse the subfield, through a set as through its path; two digits read it.
TEST_F(PathSetRefusals, LengthDigitsOutsideZeroToNineAreRefused) {
    const struct {
        const char *value;
        int32_t result;
    } cases[] = {
        {"010212", 2},
        {"01/212", KVX_ERR_COMPOSITE}, {"01:212", KVX_ERR_COMPOSITE}, {"010/12", KVX_ERR_COMPOSITE},
        {"010:12", KVX_ERR_COMPOSITE}, {"01 212", KVX_ERR_COMPOSITE}, {"01A212", KVX_ERR_COMPOSITE},
        {"01~~12", KVX_ERR_COMPOSITE},
    };
    const char *paths[1] = {"48.01"};
    ASSERT_EQ(kvx_paths_prepare(&d, paths, 1, &set, nullptr), KVX_OK);
    for (const auto &c : cases) {
        ASSERT_EQ(kvx_msg_set(&d, &m, 48, reinterpret_cast<const uint8_t *>(c.value), 6), KVX_OK) << c.value;
        uint8_t out[16] = {};
        EXPECT_EQ(kvx_msg_get_path(&d, &m, "48.01", out, sizeof out), c.result) << c.value;
        const Read r = bySet(d, m, set, 1, 100);
        EXPECT_EQ(r.result, c.result) << c.value;
        EXPECT_TRUE(r == byPaths(d, m, {"48.01"}, 100)) << c.value;
    }
}

// A bitmap subfield's 6-digit prefix (127.2: LLLLLL, at most 50) read as one
// word: a digit out of place anywhere in it, a length one past the value's
// end or past the row's most, a prefix cut short, each refused through a
// set as through its path; an exact one read. Under the table as it is and
// with every row behind such a prefix (read another way).
TEST_F(PathSetRefusals, SixDigitPrefixesReadAsTheirPathReadsThem) {
    const std::string bitmap("\x40\0\0\0\0\0\0\0", 8);  // bit 2 alone
    const std::string fifty(50, 'x');
    const struct {
        std::string value;
        int32_t result;
    } cases[] = {
        {"000004ABCD", 4},
        {"000000", 0},
        {"000050" + fifty, 50},
        {"000005ABCD", KVX_ERR_COMPOSITE},
        {"000051" + fifty + "x", KVX_ERR_COMPOSITE},
        {"/00004ABCD", KVX_ERR_COMPOSITE},
        {"00:004ABCD", KVX_ERR_COMPOSITE},
        {"00000/ABCD", KVX_ERR_COMPOSITE},
        {"00000:ABCD", KVX_ERR_COMPOSITE},
        {"0000 4ABCD", KVX_ERR_COMPOSITE},
        {"00004", KVX_ERR_COMPOSITE},
    };
    const char *paths[1] = {"127.2"};
    for (int all = 0; all < 2; ++all) {
        if (all == 1) sixDigitsAll(d);
        ASSERT_EQ(kvx_dialect_check(&d), KVX_OK);
        ASSERT_EQ(kvx_paths_prepare(&d, paths, 1, &set, nullptr), KVX_OK);
        for (const auto &c : cases) {
            const std::string value = bitmap + c.value;
            ASSERT_EQ(kvx_msg_set(&d, &m, 127, reinterpret_cast<const uint8_t *>(value.data()),
                                  static_cast<int32_t>(value.size())),
                      KVX_OK)
                << c.value;
            uint8_t out[64] = {};
            EXPECT_EQ(kvx_msg_get_path(&d, &m, "127.2", out, sizeof out), c.result) << c.value;
            const Read r = bySet(d, m, set, 1, 100);
            EXPECT_EQ(r.result, c.result) << c.value;
            EXPECT_TRUE(r == byPaths(d, m, {"127.2"}, 100)) << c.value;
        }
    }
}

}  // namespace
