// Built-in dialects and the check of a dialect that a caller built: every
// problem it names, with the field, and the message functions refusing a
// faulty row that they touch.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <set>
#include <string>

#include "dialect/dialect_util.h"
#include "dialect/rules.h"

namespace {

TEST(DialectBuiltins, EveryOnePassesItsCheck) {
    std::set<std::string> names;
    for (int32_t i = 0; kvx_dialect_builtin_name(i) != nullptr; ++i) {
        const char *name = kvx_dialect_builtin_name(i);
        names.insert(name);
        KvxDialect d;
        ASSERT_EQ(kvx_dialect_builtin(name, &d), KVX_OK);
        EXPECT_STREQ(d.name, name);
        KvxDialectProblem problem{-1, -1};
        EXPECT_EQ(kvx_dialect_diagnose(&d, &problem), KVX_OK) << name;
        EXPECT_EQ(problem.field, 0);
        EXPECT_EQ(problem.problem, KVX_DIALECT_OK) << kvx_dialect_problem_text(problem.problem);
    }
    EXPECT_EQ(names, (std::set<std::string>{"kvx", "iso87ascii", "iso87binary", "iso87ascii-strict",
                                            "iso87binary-strict"}));
    EXPECT_EQ(kvx_dialect_builtin_name(-1), nullptr);
}

TEST(DialectBuiltins, RefusalsLeaveTheDialectAlone) {
    KvxDialect d;
    std::memset(&d, 0x5A, sizeof d);
    const KvxDialect before = d;
    EXPECT_EQ(kvx_dialect_builtin("ISO87ASCII", &d), KVX_ERR_DIALECT_NAME);
    EXPECT_EQ(kvx_dialect_builtin("", &d), KVX_ERR_DIALECT_NAME);
    EXPECT_EQ(kvx_dialect_builtin(nullptr, &d), KVX_ERR_NULL);
    EXPECT_EQ(kvx_dialect_builtin("kvx", nullptr), KVX_ERR_NULL);
    EXPECT_EQ(std::memcmp(&d, &before, sizeof d), 0);
    EXPECT_EQ(kvx_dialect_check(nullptr), KVX_ERR_NULL);
    KvxDialectProblem problem{7, 7};
    EXPECT_EQ(kvx_dialect_diagnose(nullptr, &problem), KVX_ERR_NULL);
    EXPECT_EQ(problem.field, 7);
}

TEST(DialectConstants, EverySpellingReadsBack) {
    const struct {
        int32_t axis, first, last;
    } axes[] = {{KVX_AXIS_CLASS, KVX_CLASS_NONE, KVX_CLASS_ZD},
                {KVX_AXIS_LENGTH, KVX_LEN_FIXED, KVX_LEN_LLLLLL},
                {KVX_AXIS_ENCODING, KVX_ENC_NONE, KVX_ENC_BINARY},
                {KVX_AXIS_PAD, KVX_PAD_NONE, KVX_PAD_RIGHT},
                {KVX_AXIS_BITMAP, KVX_BITMAP_SECONDARY, KVX_BITMAP_ALWAYS_SECONDARY}};
    for (const auto &a : axes) {
        std::set<std::string> seen;
        for (int32_t v = a.first; v <= a.last; ++v) {
            const char *name = kvx_dialect_constant_name(a.axis, v);
            ASSERT_NE(name, nullptr) << a.axis << " " << v;
            EXPECT_TRUE(seen.insert(name).second) << name;
            EXPECT_EQ(kvx_dialect_constant_value(a.axis, name), v) << name;
        }
        EXPECT_EQ(kvx_dialect_constant_name(a.axis, a.first - 1), nullptr);
        EXPECT_EQ(kvx_dialect_constant_name(a.axis, a.last + 1), nullptr);
    }
    EXPECT_STREQ(kvx_dialect_constant_name(KVX_AXIS_CLASS, KVX_CLASS_XN), "x+n");
    EXPECT_STREQ(kvx_dialect_constant_name(KVX_AXIS_BITMAP, KVX_BITMAP_128_UNDER_64), "128-under-64");
    EXPECT_EQ(kvx_dialect_constant_name(0, 0), nullptr);
    EXPECT_EQ(kvx_dialect_constant_value(KVX_AXIS_CLASS, "N"), KVX_ERR_DIALECT);
    EXPECT_EQ(kvx_dialect_constant_value(KVX_AXIS_PAD, "fixed"), KVX_ERR_DIALECT);
    EXPECT_EQ(kvx_dialect_constant_value(KVX_AXIS_PAD, nullptr), KVX_ERR_NULL);
}

struct Broken {
    const char *what;
    const char *base;
    std::function<void(KvxDialect &)> change;
    int32_t field;
    int32_t problem;
};

// Copies field 2's row to `field`.
void define(KvxDialect &d, int field) { d.fields[field] = d.fields[2]; }

const Broken kBroken[] = {
    {"name without NUL", "kvx", [](KvxDialect &d) { std::memset(d.name, 'x', sizeof d.name); }, 0,
     KVX_DIALECT_NAME},
    {"binary message type", "iso87ascii", [](KvxDialect &d) { d.typeEncoding = KVX_ENC_BINARY; }, 0,
     KVX_DIALECT_TYPE_ENCODING},
    {"packed bitmap", "iso87ascii", [](KvxDialect &d) { d.bitmapEncoding = KVX_ENC_PACKED; }, 0,
     KVX_DIALECT_BITMAP_ENCODING},
    {"no bitmap kind", "iso87ascii", [](KvxDialect &d) { d.bitmapKind = 0; }, 0, KVX_DIALECT_BITMAP_KIND},
    {"negative bound", "kvx", [](KvxDialect &d) { d.unpackBound = -1; }, 0, KVX_DIALECT_BOUND},
    {"dialect reserved byte", "kvx", [](KvxDialect &d) { d.reserved = 1; }, 0, KVX_DIALECT_RESERVED},
    {"card data on a field row", "iso87ascii", [](KvxDialect &d) { d.fields[41].flags = KVX_ROW_CARD_DATA; }, 41,
     KVX_DIALECT_SUB_FLAGS},
    {"variable network header", "iso87ascii", [](KvxDialect &d) { define(d, 1); }, 1, KVX_DIALECT_HEADER},
    {"field 0 defined", "iso87ascii", [](KvxDialect &d) { define(d, 0); }, 0, KVX_DIALECT_NOT_CARRIED},
    {"secondary fields under primary", "iso87ascii", [](KvxDialect &d) { d.bitmapKind = KVX_BITMAP_PRIMARY; },
     65, KVX_DIALECT_NOT_CARRIED},
    {"field 100 where 128 travels under 64", "kvx", [](KvxDialect &d) { define(d, 100); }, 100,
     KVX_DIALECT_NOT_CARRIED},
    {"field 128 unlike 64", "kvx", [](KvxDialect &d) { d.fields[128].maxLength = 8; }, 128,
     KVX_DIALECT_FIELD_128},
    {"field 64 without 128 where 128 travels under 64", "kvx", [](KvxDialect &d) { d.fields[128] = {}; }, 128,
     KVX_DIALECT_FIELD_128},
    {"field 128 without 64 where 128 travels under 64", "kvx", [](KvxDialect &d) { d.fields[64] = {}; }, 128,
     KVX_DIALECT_FIELD_128},
    {"unknown class", "iso87ascii", [](KvxDialect &d) { d.fields[7].fieldClass = 13; }, 7, KVX_DIALECT_CLASS},
    {"z+D packed", "iso87binary",
     [](KvxDialect &d) {
         d.fields[35].fieldClass = KVX_CLASS_ZD;
     },
     35, KVX_DIALECT_VALUE_ENCODING},
    {"L above 9", "iso87ascii",
     [](KvxDialect &d) {
         d.fields[2].lengthKind = KVX_LEN_L;
         d.fields[2].maxLength = 10;
     },
     2, KVX_DIALECT_MAX_LENGTH},
    {"LLLLLL above 9999", "iso87ascii",
     [](KvxDialect &d) {
         d.fields[48].lengthKind = KVX_LEN_LLLLLL;
         d.fields[48].maxLength = 10000;
     },
     48, KVX_DIALECT_MAX_LENGTH},
    {"unknown bitmap kind", "iso87ascii", [](KvxDialect &d) { d.bitmapKind = 5; }, 0, KVX_DIALECT_BITMAP_KIND},
    {"undefined row with members", "kvx", [](KvxDialect &d) { d.fields[100].maxLength = 5; }, 100,
     KVX_DIALECT_CLASS},
    {"unknown length kind", "iso87ascii", [](KvxDialect &d) { d.fields[2].lengthKind = 7; }, 2,
     KVX_DIALECT_LENGTH_KIND},
    {"variable x+n", "iso87ascii",
     [](KvxDialect &d) {
         d.fields[28].lengthKind = KVX_LEN_LL;
         d.fields[28].prefixEncoding = KVX_ENC_ASCII;
         d.fields[28].pad = KVX_PAD_NONE;
     },
     28, KVX_DIALECT_LENGTH_KIND},
    {"maximum 0", "iso87ascii", [](KvxDialect &d) { d.fields[3].maxLength = 0; }, 3, KVX_DIALECT_MAX_LENGTH},
    {"LL above 99", "iso87ascii", [](KvxDialect &d) { d.fields[2].maxLength = 100; }, 2, KVX_DIALECT_MAX_LENGTH},
    {"LLL above 999", "iso87binary", [](KvxDialect &d) { d.fields[48].maxLength = 1000; }, 48,
     KVX_DIALECT_MAX_LENGTH},
    {"fixed above 9999", "iso87ascii", [](KvxDialect &d) { d.fields[3].maxLength = 10000; }, 3,
     KVX_DIALECT_MAX_LENGTH},
    {"fixed with a prefix", "iso87ascii", [](KvxDialect &d) { d.fields[3].prefixEncoding = KVX_ENC_ASCII; }, 3,
     KVX_DIALECT_PREFIX_ENCODING},
    {"variable without a prefix", "iso87binary", [](KvxDialect &d) { d.fields[35].prefixEncoding = 0; }, 35,
     KVX_DIALECT_PREFIX_ENCODING},
    {"ans packed", "iso87ascii", [](KvxDialect &d) { d.fields[44].valueEncoding = KVX_ENC_PACKED; }, 44,
     KVX_DIALECT_VALUE_ENCODING},
    {"b packed", "iso87binary", [](KvxDialect &d) { d.fields[52].valueEncoding = KVX_ENC_PACKED; }, 52,
     KVX_DIALECT_VALUE_ENCODING},
    {"n binary", "iso87ascii",
     [](KvxDialect &d) {
         d.fields[2].valueEncoding = KVX_ENC_BINARY;
     },
     2, KVX_DIALECT_VALUE_ENCODING},
    {"padding a variable field", "iso87ascii",
     [](KvxDialect &d) {
         d.fields[2].pad = KVX_PAD_LEFT;
         d.fields[2].padChar = '0';
     },
     2, KVX_DIALECT_PAD},
    {"padding b", "iso87ascii",
     [](KvxDialect &d) {
         d.fields[52].pad = KVX_PAD_RIGHT;
         d.fields[52].padChar = '0';
     },
     52, KVX_DIALECT_PAD},
    {"unknown pad side", "iso87ascii", [](KvxDialect &d) { d.fields[3].pad = 3; }, 3, KVX_DIALECT_PAD},
    {"pad character without padding", "iso87ascii", [](KvxDialect &d) { d.fields[52].padChar = ' '; }, 52,
     KVX_DIALECT_PAD_CHAR},
    {"unprintable pad character", "iso87ascii", [](KvxDialect &d) { d.fields[41].padChar = 0x7F; }, 41,
     KVX_DIALECT_PAD_CHAR},
    {"blank padding packed digits", "iso87binary", [](KvxDialect &d) { d.fields[3].padChar = ' '; }, 3,
     KVX_DIALECT_PAD_CHAR},
    {"packed without an odd side", "iso87binary", [](KvxDialect &d) { d.fields[2].oddPad = KVX_PAD_NONE; }, 2,
     KVX_DIALECT_ODD_PAD},
    {"odd half-byte above 15", "iso87binary", [](KvxDialect &d) { d.fields[35].oddNibble = 16; }, 35,
     KVX_DIALECT_ODD_PAD},
    {"odd side on characters", "iso87ascii", [](KvxDialect &d) { d.fields[2].oddPad = KVX_PAD_LEFT; }, 2,
     KVX_DIALECT_ODD_PAD},
};

TEST(DialectCheck, NamesTheFieldAndTheProblem) {
    for (const Broken &b : kBroken) {
        SCOPED_TRACE(b.what);
        KvxDialect d = kvxtest::builtin(b.base);
        b.change(d);
        KvxDialectProblem problem{-1, -1};
        EXPECT_EQ(kvx_dialect_diagnose(&d, &problem), KVX_ERR_DIALECT);
        EXPECT_EQ(problem.field, b.field);
        EXPECT_EQ(problem.problem, b.problem) << kvx_dialect_problem_text(problem.problem);
        EXPECT_EQ(kvx_dialect_check(&d), KVX_ERR_DIALECT);
        EXPECT_STRNE(kvx_dialect_problem_text(problem.problem), "unknown problem");

        // A message call that uses the faulty part refuses and changes nothing.
        auto message = kvxtest::newMessage();
        const KvxMessage before = *message;
        const kvxtest::Bytes value(20, '1');
        if (b.field >= 2) {
            // An undefined row is refused as undefined, the dialect's fault
            // being that of its twin.
            const bool undefined = kvx::dialect::rowEmpty(d.fields[b.field]);
            EXPECT_EQ(kvx_msg_set(&d, message.get(), b.field, value.data(), 1),
                      undefined ? KVX_ERR_FIELD : KVX_ERR_DIALECT);
            EXPECT_TRUE(kvxtest::sameMessage(*message, before));
        } else if (b.problem >= KVX_DIALECT_TYPE_ENCODING && b.problem <= KVX_DIALECT_BOUND) {
            EXPECT_EQ(kvx_msg_set(&d, message.get(), 0, value.data(), 4), KVX_ERR_DIALECT);
            EXPECT_EQ(kvxtest::unpack(d, kvxtest::Bytes(40, '0'), message.get(), nullptr), KVX_ERR_DIALECT);
            EXPECT_TRUE(kvxtest::sameMessage(*message, before));
        }
    }
    EXPECT_STREQ(kvx_dialect_problem_text(KVX_DIALECT_HEADER + 1), "unknown problem");
    EXPECT_STREQ(kvx_dialect_problem_text(KVX_DIALECT_JSON_BOOLEAN + 1), "unknown problem");
    EXPECT_STREQ(kvx_dialect_problem_text(-1), "unknown problem");
}

// The message functions judge a row by its own members (the check's
// verdict) and by where the bitmap kind carries it (rowCarried); together
// they must agree with the check's named problems on every field row, good or
// bad: rows of the built-ins with one member changed to a random value, many
// times over. (An undefined field 128 beside a defined 64 under 128-under-64
// is the dialect's problem, not one a message call on field 128 meets.)
TEST(DialectCheck, TheQuickRowTestAgreesWithTheCheck) {
    uint64_t state = 7;
    auto next = [&state] {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<uint32_t>(state >> 33);
    };
    int bad = 0, good = 0;
    for (const char *name : {"kvx", "iso87ascii", "iso87binary"}) {
        for (int round = 0; round < 20000; ++round) {
            KvxDialect d = kvxtest::builtin(name);
            if (next() % 8 == 0) d.bitmapKind = static_cast<uint8_t>(next() % 6);
            const int field = 2 + static_cast<int>(next() % 127);
            auto *bytes = reinterpret_cast<uint8_t *>(&d.fields[field]);
            const uint32_t at = next() % sizeof(KvxDialectField);
            // Small values mostly, where the limits are.
            bytes[at] = static_cast<uint8_t>(next() % 4 == 0 ? next() : next() % 18);
            if (next() % 4 == 0) bytes[next() % sizeof(KvxDialectField)] = static_cast<uint8_t>(next() % 18);
            const bool defined = d.fields[field].fieldClass != KVX_CLASS_NONE;
            if (!defined && field == 128 && d.bitmapKind == KVX_BITMAP_128_UNDER_64) continue;
            const bool quick = defined ? kvx::dialect::rowUsable(d, field) : kvx::dialect::rowEmpty(d.fields[field]);
            EXPECT_EQ(quick, kvx::dialect::rowProblem(d, field) == KVX_DIALECT_OK) << name << " field " << field;
            (quick ? good : bad)++;
        }
    }
    EXPECT_GT(good, 1000);
    EXPECT_GT(bad, 1000);
}

}  // namespace
