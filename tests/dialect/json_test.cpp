// Dialects as JSON text in the library: every built-in and a dialect that
// uses every newer feature written and read back as the same structure; the
// reader held against kvx_dialect_diagnose on faulty dialects written by a
// plain writer of this test; and the problems of the text itself, each with
// its field, member and byte.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "dialect/composite_fixture.h"
#include "dialect/dialect_util.h"

namespace {

std::string toJson(const KvxDialect &d, int32_t *result = nullptr) {
    std::string out(KVX_DIALECT_JSON_SIZE, '\0');
    const int32_t n = kvx_dialect_to_json(&d, &out[0], static_cast<int32_t>(out.size()));
    if (result != nullptr) *result = n;
    out.resize(n < 0 ? 0 : static_cast<size_t>(n));
    return out;
}

// Reads `text`; the report in *report.
int32_t fromJson(const std::string &text, KvxDialect *d, KvxDialectJsonReport *report) {
    return kvx_dialect_from_json_report(text.data(), static_cast<int32_t>(text.size()), d, report);
}

// iso87ascii with a network header, a secondary bitmap in every message,
// each newer length kind, z+D, and a name that JSON must escape.
KvxDialect everyFeature() {
    KvxDialect d = kvxtest::builtin("iso87ascii");
    std::strcpy(d.name, "net \"A\" \\ \xC3\xA9\t1");
    d.bitmapKind = KVX_BITMAP_ALWAYS_SECONDARY;
    d.fields[1] = KvxDialectField{KVX_CLASS_ANS, KVX_LEN_FIXED, 12, 0, KVX_ENC_ASCII, KVX_PAD_RIGHT, ' ', 0, 0, 0, 0};
    d.fields[44] = KvxDialectField{KVX_CLASS_AN, KVX_LEN_L, 9, KVX_ENC_ASCII, KVX_ENC_ASCII, 0, 0, 0, 0, 0, 0};
    d.fields[46] = KvxDialectField{KVX_CLASS_ANS, KVX_LEN_LLLLL, 9999, KVX_ENC_PACKED, KVX_ENC_ASCII, 0, 0, 0, 0, 0, 0};
    d.fields[47] = KvxDialectField{KVX_CLASS_N, KVX_LEN_LLLLLL, 500, KVX_ENC_BINARY, KVX_ENC_PACKED, 0, 0,
                                   KVX_PAD_LEFT, 3, 0, 0};
    d.fields[41].padChar = '"';
    d.unpackBound = 4000;
    return d;
}

TEST(DialectJson, EveryBuiltinAndEveryFeatureReadsBackAsItself) {
    std::vector<KvxDialect> dialects;
    for (int32_t i = 0; kvx_dialect_builtin_name(i) != nullptr; ++i)
        dialects.push_back(kvxtest::builtin(kvx_dialect_builtin_name(i)));
    dialects.push_back(everyFeature());
    for (const KvxDialect &d : dialects) {
        SCOPED_TRACE(d.name);
        int32_t n = 0;
        const std::string text = toJson(d, &n);
        ASSERT_GT(n, 0);
        EXPECT_LE(n, KVX_DIALECT_JSON_SIZE);
        KvxDialect back;
        std::memset(&back, 0x5A, sizeof back);
        KvxDialectProblem problem{-1, -1};
        ASSERT_EQ(kvx_dialect_from_json(text.data(), n, &back, &problem), KVX_OK)
            << kvx_dialect_problem_text(problem.problem) << " at field " << problem.field;
        EXPECT_EQ(problem.field, 0);
        EXPECT_EQ(problem.problem, KVX_DIALECT_OK);
        EXPECT_EQ(std::memcmp(&back, &d, sizeof d), 0);
        EXPECT_EQ(toJson(back), text);
    }
    const std::string text = toJson(everyFeature());
    EXPECT_NE(text.find("  \"name\": \"net \\\"A\\\" \\\\ \xC3\xA9\\t1\",\n"), std::string::npos) << text;
    EXPECT_NE(text.find("  \"bitmapKind\": \"always-secondary\",\n"), std::string::npos);
    EXPECT_NE(text.find("  \"header\": {\"class\": \"ans\", \"length\": \"fixed\", \"max\": 12, \"value\": \"ascii\", "
                        "\"pad\": \"right\", \"padChar\": \" \"},\n"),
              std::string::npos);
    EXPECT_NE(text.find("    \"47\": {\"class\": \"n\", \"length\": \"LLLLLL\", \"max\": 500, \"prefix\": \"binary\", "
                        "\"value\": \"packed\", \"oddPad\": \"left\", \"oddNibble\": 3},\n"),
              std::string::npos);
    EXPECT_NE(text.find("\"padChar\": \"\\\"\""), std::string::npos);
}

TEST(DialectJson, WritingRefusesAndWritesNothing) {
    const KvxDialect d = kvxtest::builtin("iso87binary");
    const std::string text = toJson(d);
    const auto n = static_cast<int32_t>(text.size());
    std::string out(text.size() + 1, '#');
    EXPECT_EQ(kvx_dialect_to_json(&d, &out[0], n - 1), KVX_ERR_CAPACITY);
    EXPECT_EQ(out, std::string(text.size() + 1, '#'));
    EXPECT_EQ(kvx_dialect_to_json(&d, &out[0], n), n);  // no room for the NUL: none written
    EXPECT_EQ(out, text + "#");
    EXPECT_EQ(kvx_dialect_to_json(&d, &out[0], n + 1), n);
    EXPECT_EQ(out, text + std::string(1, '\0'));
    EXPECT_EQ(kvx_dialect_to_json(&d, nullptr, 0), KVX_ERR_CAPACITY);
    EXPECT_EQ(kvx_dialect_to_json(nullptr, &out[0], n), KVX_ERR_NULL);
    EXPECT_EQ(kvx_dialect_to_json(&d, nullptr, n), KVX_ERR_NULL);

    KvxDialect bad = d;
    bad.fields[3].maxLength = 0;
    std::string untouched(64, '#');
    EXPECT_EQ(kvx_dialect_to_json(&bad, &untouched[0], 64), KVX_ERR_DIALECT);
    bad = d;
    std::strcpy(bad.name, "\xC3(");  // not UTF-8
    EXPECT_EQ(kvx_dialect_to_json(&bad, &untouched[0], 64), KVX_ERR_DIALECT);
    EXPECT_EQ(untouched, std::string(64, '#'));
}

// A plain writer of any dialect, good or faulty (constants by their
// spellings), to hand the reader what a person could write.
std::string spell(int32_t axis, int32_t value) {
    const char *name = kvx_dialect_constant_name(axis, value);
    return name != nullptr ? name : "?";
}
std::string rowText(const KvxDialectField &r) {
    std::string t = "{\"class\": \"" + spell(KVX_AXIS_CLASS, r.fieldClass) + "\", \"length\": \"" +
                    spell(KVX_AXIS_LENGTH, r.lengthKind) + "\", \"max\": " + std::to_string(r.maxLength) +
                    ", \"prefix\": \"" + spell(KVX_AXIS_ENCODING, r.prefixEncoding) + "\", \"value\": \"" +
                    spell(KVX_AXIS_ENCODING, r.valueEncoding) + "\", \"pad\": \"" + spell(KVX_AXIS_PAD, r.pad) +
                    "\", \"oddPad\": \"" + spell(KVX_AXIS_PAD, r.oddPad) + "\", \"oddNibble\": " +
                    std::to_string(r.oddNibble);
    if (r.padChar != 0) t += ", \"padChar\": \"" + std::string(1, static_cast<char>(r.padChar)) + "\"";
    return t + "}";
}
std::string plainJson(const KvxDialect &d) {
    std::string t = "{\"name\": \"" + std::string(d.name) + "\", \"messageType\": \"" +
                    spell(KVX_AXIS_ENCODING, d.typeEncoding) + "\", \"bitmap\": \"" +
                    spell(KVX_AXIS_ENCODING, d.bitmapEncoding) + "\", \"bitmapKind\": \"" +
                    spell(KVX_AXIS_BITMAP, d.bitmapKind) + "\", \"unpackBound\": " + std::to_string(d.unpackBound);
    if (d.fields[1].fieldClass != KVX_CLASS_NONE) t += ", \"header\": " + rowText(d.fields[1]);
    t += ", \"fields\": {";
    const char *comma = "";
    for (int n = 2; n <= 128; ++n) {
        if (d.fields[n].fieldClass == KVX_CLASS_NONE) continue;
        t += comma + ("\"" + std::to_string(n) + "\": ") + rowText(d.fields[n]);
        comma = ", ";
    }
    return t + "}}";
}

// Every problem of the check that a JSON text can hold: the reader names the
// field and the problem as kvx_dialect_diagnose does for the same structure.
TEST(DialectJson, TheReaderAgreesWithTheCheck) {
    struct Faulty {
        const char *base;
        std::function<void(KvxDialect &)> change;
        int32_t problem;
    };
    const Faulty table[] = {
        {"iso87ascii", [](KvxDialect &d) { d.typeEncoding = KVX_ENC_BINARY; }, KVX_DIALECT_TYPE_ENCODING},
        {"iso87ascii", [](KvxDialect &d) { d.bitmapEncoding = KVX_ENC_PACKED; }, KVX_DIALECT_BITMAP_ENCODING},
        {"iso87ascii", [](KvxDialect &d) { d.bitmapKind = KVX_BITMAP_PRIMARY; }, KVX_DIALECT_NOT_CARRIED},
        {"kvx", [](KvxDialect &d) { d.fields[100] = d.fields[2]; }, KVX_DIALECT_NOT_CARRIED},
        {"iso87ascii",
         [](KvxDialect &d) {
             d.fields[28].lengthKind = KVX_LEN_LL;
             d.fields[28].prefixEncoding = KVX_ENC_ASCII;
         },
         KVX_DIALECT_LENGTH_KIND},
        {"iso87ascii", [](KvxDialect &d) { d.fields[2].maxLength = 100; }, KVX_DIALECT_MAX_LENGTH},
        {"iso87ascii",
         [](KvxDialect &d) {
             d.fields[2].lengthKind = KVX_LEN_L;
         },
         KVX_DIALECT_MAX_LENGTH},
        {"iso87ascii", [](KvxDialect &d) { d.fields[3].prefixEncoding = KVX_ENC_ASCII; }, KVX_DIALECT_PREFIX_ENCODING},
        {"iso87binary", [](KvxDialect &d) { d.fields[35].prefixEncoding = KVX_ENC_NONE; }, KVX_DIALECT_PREFIX_ENCODING},
        {"iso87ascii", [](KvxDialect &d) { d.fields[43].valueEncoding = KVX_ENC_PACKED; }, KVX_DIALECT_VALUE_ENCODING},
        {"iso87ascii", [](KvxDialect &d) { d.fields[35].valueEncoding = KVX_ENC_PACKED; }, KVX_DIALECT_VALUE_ENCODING},
        {"iso87ascii", [](KvxDialect &d) { d.fields[2].pad = KVX_PAD_LEFT, d.fields[2].padChar = '0'; }, KVX_DIALECT_PAD},
        {"iso87ascii", [](KvxDialect &d) { d.fields[52].padChar = ' '; }, KVX_DIALECT_PAD_CHAR},
        {"iso87binary", [](KvxDialect &d) { d.fields[3].padChar = ' '; }, KVX_DIALECT_PAD_CHAR},
        {"iso87binary", [](KvxDialect &d) { d.fields[2].oddPad = KVX_PAD_NONE; }, KVX_DIALECT_ODD_PAD},
        {"iso87ascii", [](KvxDialect &d) { d.fields[2].oddNibble = 4; }, KVX_DIALECT_ODD_PAD},
        {"kvx", [](KvxDialect &d) { d.fields[128].maxLength = 4; }, KVX_DIALECT_FIELD_128},
        {"kvx", [](KvxDialect &d) { d.fields[128] = KvxDialectField{}; }, KVX_DIALECT_FIELD_128},
        {"iso87ascii", [](KvxDialect &d) { d.fields[1] = d.fields[2]; }, KVX_DIALECT_HEADER},
    };
    for (const Faulty &f : table) {
        KvxDialect d = kvxtest::builtin(f.base);
        f.change(d);
        KvxDialectProblem expected{};
        ASSERT_EQ(kvx_dialect_diagnose(&d, &expected), KVX_ERR_DIALECT);
        SCOPED_TRACE(kvx_dialect_problem_text(f.problem));
        ASSERT_EQ(expected.problem, f.problem);
        const std::string text = plainJson(d);
        KvxDialect out;
        std::memset(&out, 0x5A, sizeof out);
        const KvxDialect before = out;
        KvxDialectJsonReport report{};
        ASSERT_EQ(fromJson(text, &out, &report), KVX_ERR_DIALECT);
        EXPECT_EQ(report.field, expected.field);
        EXPECT_EQ(report.problem, expected.problem);
        EXPECT_GE(report.offset, 0);
        if (expected.field >= 1 && d.fields[expected.field].fieldClass != KVX_CLASS_NONE) {
            EXPECT_EQ(text.compare(static_cast<size_t>(report.offset), 8, "{\"class\""), 0);
        }
        EXPECT_EQ(std::memcmp(&out, &before, sizeof out), 0);
        KvxDialectProblem problem{-1, -1};
        EXPECT_EQ(kvx_dialect_from_json(text.data(), static_cast<int32_t>(text.size()), &out, &problem),
                  KVX_ERR_DIALECT);
        EXPECT_EQ(problem.field, expected.field);
        EXPECT_EQ(problem.problem, expected.problem);
    }
    // The plain writer's text of every good dialect reads as that dialect.
    for (int32_t i = 0; kvx_dialect_builtin_name(i) != nullptr; ++i) {
        const KvxDialect d = kvxtest::builtin(kvx_dialect_builtin_name(i));
        KvxDialect out;
        KvxDialectJsonReport report{};
        ASSERT_EQ(fromJson(plainJson(d), &out, &report), KVX_OK) << d.name;
        EXPECT_EQ(std::memcmp(&out, &d, sizeof d), 0);
    }
}

// The problems of the text: each with the field, the member and the byte.
TEST(DialectJson, TextProblemsNameTheirPlace) {
    const std::string head = R"({"messageType": "ascii", "bitmap": "ascii", "bitmapKind": "secondary", )";
    const std::string row2 = R"({"class": "n", "length": "LL", "max": 19, "prefix": "ascii", "value": "ascii"})";
    struct Case {
        const char *what;
        std::string text;
        int32_t field, problem;
        const char *member;
        std::string at;  // the text from the reported byte on begins with this ("" for the end)
    };
    const Case cases[] = {
        {"empty", "", 0, KVX_DIALECT_JSON_SYNTAX, "", ""},
        {"blanks", " \n\t ", 0, KVX_DIALECT_JSON_SYNTAX, "", ""},
        {"an array", "[]", 0, KVX_DIALECT_JSON_OBJECT, "", "[]"},
        {"cut short", head, 0, KVX_DIALECT_JSON_SYNTAX, "", ""},
        {"no comma", R"({"messageType": "ascii" "bitmap": "ascii"})", 0, KVX_DIALECT_JSON_SYNTAX, "",
         "\"bitmap"},
        {"trailing text", head + R"("fields": {}} x)", 0, KVX_DIALECT_JSON_SYNTAX, "", "x"},
        {"trailing comma", head + R"("fields": {},})", 0, KVX_DIALECT_JSON_SYNTAX, "", "}"},
        {"unknown member", head + R"("bitmaps": 1, "fields": {}})", 0, KVX_DIALECT_JSON_UNKNOWN, "bitmaps",
         "\"bitmaps\""},
        {"member twice", head + R"("bitmap": "ascii", "fields": {}})", 0, KVX_DIALECT_JSON_TWICE, "bitmap",
         "\"bitmap\": \"ascii\", \"f"},
        {"missing fields", R"({"messageType": "ascii", "bitmap": "ascii", "bitmapKind": "secondary"})", 0,
         KVX_DIALECT_JSON_MISSING, "fields", ""},
        {"missing bitmap kind", R"({"messageType": "ascii", "bitmap": "ascii", "fields": {}})", 0,
         KVX_DIALECT_JSON_MISSING, "bitmapKind", ""},
        {"fields an array", head + R"("fields": []})", 0, KVX_DIALECT_JSON_OBJECT, "fields", "[]"},
        {"field 1", head + R"("fields": {"1": )" + row2 + "}}", 0, KVX_DIALECT_JSON_FIELD_NUMBER, "1", "\"1\""},
        {"field 0130", head + R"("fields": {"0130": )" + row2 + "}}", 0, KVX_DIALECT_JSON_FIELD_NUMBER, "0130",
         "\"0130\""},
        {"field 129", head + R"("fields": {"129": )" + row2 + "}}", 0, KVX_DIALECT_JSON_FIELD_NUMBER, "129", "\"129"},
        {"field twice", head + R"("fields": {"2": )" + row2 + R"(, "2": )" + row2 + "}}", 2, KVX_DIALECT_JSON_TWICE,
         "2", "\"2\": {\"class\": \"n\", \"length\": \"LL\", \"max\": 19, \"prefix\": \"ascii\", \"value\": \"ascii\"}}"},
        {"field a number", head + R"("fields": {"2": 7}})", 2, KVX_DIALECT_JSON_OBJECT, "", "7}"},
        {"max missing", head + R"("fields": {"2": {"class": "n", "length": "LL", "value": "ascii"}}})", 2,
         KVX_DIALECT_JSON_MISSING, "max", "}}}"},
        {"max a string", head + R"("fields": {"2": {"class": "n", "max": "19"}}})", 2, KVX_DIALECT_JSON_NUMBER,
         "max", "\"19\""},
        {"max with a fraction", head + R"("fields": {"2": {"class": "n", "max": 19.0}}})", 2,
         KVX_DIALECT_JSON_NUMBER, "max", "19.0"},
        {"max with an exponent", head + R"("fields": {"2": {"max": 1e1}}})", 2, KVX_DIALECT_JSON_NUMBER, "max",
         "1e1"},
        {"max above 9999", head + R"("fields": {"2": {"max": 10000}}})", 2, KVX_DIALECT_JSON_NUMBER, "max",
         "10000"},
        {"max huge", head + R"("fields": {"2": {"max": 123456789012345678901234567890}}})", 2,
         KVX_DIALECT_JSON_NUMBER, "max", "1234"},
        {"max negative", head + R"("fields": {"2": {"max": -1}}})", 2, KVX_DIALECT_JSON_NUMBER, "max", "-1"},
        {"max a bad number", head + R"("fields": {"2": {"max": 01}}})", 0, KVX_DIALECT_JSON_SYNTAX, "", "1}"},
        {"class in capitals", head + R"("fields": {"7": {"class": "N"}}})", 7, KVX_DIALECT_JSON_CONSTANT, "class",
         "\"N\""},
        {"class an object", head + R"("fields": {"7": {"class": {"n": 1}}}})", 7, KVX_DIALECT_JSON_CONSTANT,
         "class", "{\"n\""},
        {"class none", head + R"("fields": {"7": {"class": "none"}}})", 7, KVX_DIALECT_JSON_UNDEFINED, "class",
         "\"none\""},
        {"unknown row member", head + R"("fields": {"11": {"odd": "left"}}})", 11, KVX_DIALECT_JSON_UNKNOWN, "odd",
         "\"odd\""},
        {"row member twice", head + R"("fields": {"11": {"pad": "left", "pad": "left"}}})", 11,
         KVX_DIALECT_JSON_TWICE, "pad", "\"pad\": \"left\"}"},
        {"pad character of two", head + R"("fields": {"3": {"padChar": "00"}}})", 3, KVX_DIALECT_JSON_STRING,
         "padChar", "\"00\""},
        {"pad character a control", head + R"("fields": {"3": {"padChar": "\u0001"}}})", 3,
         KVX_DIALECT_JSON_STRING, "padChar", "\"\\u0001\""},
        {"odd half-byte 16", head + R"("fields": {"3": {"oddNibble": 16}}})", 3, KVX_DIALECT_JSON_NUMBER,
         "oddNibble", "16"},
        {"header not an object", head + R"("header": "b", "fields": {}})", 1, KVX_DIALECT_JSON_OBJECT, "header",
         "\"b\""},
        {"header without class", head + R"("header": {"length": "fixed", "max": 5, "value": "binary"}, "fields": {}})",
         1, KVX_DIALECT_JSON_MISSING, "class", "}, \"fields"},
        {"name of 32 bytes", R"({"name": "0123456789012345678901234567890X", "fields": {}})", 0,
         KVX_DIALECT_JSON_STRING, "name", "\"0123"},
        {"name with NUL", R"({"name": "a\u0000b", "fields": {}})", 0, KVX_DIALECT_JSON_STRING, "name", "\"a\\u"},
        {"unpackBound negative", R"({"unpackBound": -5})", 0, KVX_DIALECT_JSON_NUMBER, "unpackBound", "-5"},
        {"unpackBound past int32", R"({"unpackBound": 2147483648})", 0, KVX_DIALECT_JSON_NUMBER, "unpackBound",
         "2147483648"},
        {"bad escape", R"({"name": "a\qb"})", 0, KVX_DIALECT_JSON_SYNTAX, "", ""},
        {"lone low surrogate", R"({"name": "\udc00"})", 0, KVX_DIALECT_JSON_SYNTAX, "", ""},
        {"high surrogate alone", R"({"name": "\ud800x"})", 0, KVX_DIALECT_JSON_SYNTAX, "", ""},
        {"not UTF-8", "{\"name\": \"\xC3(\"}", 0, KVX_DIALECT_JSON_SYNTAX, "", ""},
        {"overlong UTF-8", "{\"name\": \"\xC0\xAF\"}", 0, KVX_DIALECT_JSON_SYNTAX, "", ""},
        {"control in a string", "{\"name\": \"a\nb\"}", 0, KVX_DIALECT_JSON_SYNTAX, "", ""},
        {"unknown member of odd bytes", "{\"\\u00e9\x01\": 1}", 0, KVX_DIALECT_JSON_SYNTAX, "", ""},
        {"unknown member of other bytes", "{\"\\u00e9z\": 1}", 0, KVX_DIALECT_JSON_UNKNOWN, "??z", "\"\\u00e9z\""},
        {"a NUL byte", std::string("{\"name\"\0: 1}", 11), 0, KVX_DIALECT_JSON_SYNTAX, "", ""},
        {"a long unknown member", R"({"abcdefghijklmnopqrstuvwxyz": 1})", 0, KVX_DIALECT_JSON_UNKNOWN,
         "abcdefghijklmnopqrs", "\"abc"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        KvxDialect out;
        std::memset(&out, 0x5A, sizeof out);
        const KvxDialect before = out;
        KvxDialectJsonReport report;
        std::memset(&report, 0x77, sizeof report);
        ASSERT_EQ(fromJson(c.text, &out, &report), KVX_ERR_DIALECT);
        EXPECT_EQ(report.field, c.field);
        EXPECT_EQ(report.problem, c.problem) << kvx_dialect_problem_text(report.problem);
        EXPECT_STREQ(report.member, c.member);
        ASSERT_GE(report.offset, 0);
        ASSERT_LE(report.offset, static_cast<int32_t>(c.text.size()));
        if (!c.at.empty()) {
            EXPECT_EQ(c.text.substr(static_cast<size_t>(report.offset), c.at.size()), c.at);
        }
        EXPECT_STRNE(kvx_dialect_problem_text(report.problem), "unknown problem");
        EXPECT_EQ(std::memcmp(&out, &before, sizeof out), 0);
    }
}

TEST(DialectJson, WhatTheReaderTakesBesideTheWrittenForm) {
    // Members in any order, blanks of every kind, escapes, a byte order
    // mark, optional members left out: the same dialect.
    const KvxDialect d = kvxtest::builtin("iso87ascii");
    std::string text = "\xEF\xBB\xBF\r\n{ \"fields\" :{\"2\":{\"value\":\"ascii\",\"prefix\":\"ascii\",\"max\":19,"
                       "\"length\":\"LL\",\"class\":\"\\u006e\"}},\t\"bitmapKind\":\"secondary\",\"bitmap\":\"ascii\","
                       "\"messageType\":\"ascii\", \"name\": \"iso87\\u0061scii\"}\n";
    KvxDialect out;
    KvxDialectJsonReport report{};
    ASSERT_EQ(fromJson(text, &out, &report), KVX_OK) << kvx_dialect_problem_text(report.problem) << " at "
                                                      << report.offset;
    EXPECT_EQ(std::memcmp(out.name, d.name, sizeof d.name), 0);
    EXPECT_EQ(std::memcmp(&out.fields[2], &d.fields[2], sizeof d.fields[2]), 0);
    EXPECT_EQ(out.fields[3].fieldClass, KVX_CLASS_NONE);
    // A name of exactly 31 bytes, one a four-byte character from a surrogate pair.
    const std::string name = R"({"name": "\ud83d\ude00012345678901234567890123456", "messageType": "ascii", )"
                             R"("bitmap": "ascii", "bitmapKind": "primary", "fields": {}})";
    ASSERT_EQ(fromJson(name, &out, &report), KVX_OK);
    EXPECT_STREQ(out.name, "\xF0\x9F\x98\x80" "012345678901234567890123456");

    // Refusals of the arguments.
    KvxDialectProblem problem{7, 7};
    EXPECT_EQ(kvx_dialect_from_json(nullptr, 5, &out, &problem), KVX_ERR_NULL);
    EXPECT_EQ(kvx_dialect_from_json(text.data(), -1, &out, &problem), KVX_ERR_LENGTH);
    EXPECT_EQ(kvx_dialect_from_json(text.data(), 5, nullptr, &problem), KVX_ERR_NULL);
    EXPECT_EQ(problem.field, 7);
    EXPECT_EQ(kvx_dialect_from_json(nullptr, 0, &out, &problem), KVX_ERR_DIALECT);  // empty text
    EXPECT_EQ(problem.problem, KVX_DIALECT_JSON_SYNTAX);
    EXPECT_EQ(kvx_dialect_from_json(text.data(), static_cast<int32_t>(text.size()), &out, nullptr), KVX_OK);
}

// Every cut of a written dialect is refused (never read past its length:
// each cut is its own heap copy) and leaves the output alone.
TEST(DialectJson, EveryCutIsRefused) {
    const std::string text = toJson(everyFeature());
    const size_t end = text.find_last_of('}');
    for (size_t cut = 0; cut <= end; ++cut) {
        std::unique_ptr<char[]> copy(new char[cut + 1]);
        std::memcpy(copy.get(), text.data(), cut);
        KvxDialect out;
        std::memset(&out, 0x5A, sizeof out);
        KvxDialectJsonReport report{};
        ASSERT_EQ(kvx_dialect_from_json_report(copy.get(), static_cast<int32_t>(cut), &out, &report), KVX_ERR_DIALECT)
            << cut;
        EXPECT_EQ(out.name[0], 0x5A);
        EXPECT_LE(report.offset, static_cast<int32_t>(cut));
    }
}

}  // namespace

// Subfield tables in the text: every layout, nested three deep, written in
// place under their rows and read back. The fixture shares one positional
// table and one BER-TLV table between two rows each; the text writes them
// under each, so the dialect read back numbers eight tables in the order the
// text meets them, and that one reads back as itself.
TEST(DialectJson, SubfieldTablesNestAndReadBack) {
    KvxDialect d;
    kvxtest::compositeDialect(d);
    const std::string text = toJson(d);
    ASSERT_FALSE(text.empty());
    KvxDialect back;
    KvxDialectJsonReport report{};
    ASSERT_EQ(fromJson(text, &back, &report), KVX_OK)
        << kvx_dialect_problem_text(report.problem) << " at " << report.offset << "\n" << text;
    EXPECT_EQ(toJson(back), text);
    EXPECT_EQ(std::memcmp(back.fields, d.fields, 43 * sizeof d.fields[0]), 0);
    const int order[] = {0, 2, 1, 3, 5, 4, 1, 3};  // the fixture's table behind each table read
    for (int i = 0; i < KVX_SUBFIELD_TABLES; ++i) {
        SCOPED_TRACE(i);
        if (i >= 8) {
            EXPECT_EQ(back.tables[i].layout, KVX_LAYOUT_NONE);
            continue;
        }
        const KvxSubfieldTable &a = back.tables[i], &b = d.tables[order[i]];
        EXPECT_EQ(std::memcmp(&a, &b, offsetof(KvxSubfieldTable, first)), 0);
        ASSERT_EQ(a.count, b.count);
        for (int k = 0; k < a.count; ++k) {
            const KvxSubfieldRow &ra = back.subfields[a.first + k], &rb = d.subfields[b.first + k];
            EXPECT_EQ(ra.id, rb.id);
            EXPECT_EQ(std::memcmp(&ra.row, &rb.row, offsetof(KvxDialectField, composite)), 0);
            EXPECT_EQ(ra.row.composite != 0, rb.row.composite != 0);
        }
    }
    KvxDialect again;
    ASSERT_EQ(fromJson(toJson(back), &again, &report), KVX_OK);
    EXPECT_EQ(std::memcmp(&again, &back, sizeof back), 0);
    // Person-readable: a row a line, each name as a path spells it.
    EXPECT_NE(text.find("\"subfields\": {\"layout\": \"tlv\", \"tag\": {\"length\": 2, \"encoding\": \"ascii\"}, "
                        "\"length\": {\"size\": 2, \"encoding\": \"ascii\"}, \"rows\": {\n"
                        "        \"01\": {\"class\": \"an\""),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("\n        \"9F26\": {\"class\": \"b\", \"length\": \"fixed\", \"max\": 8"), std::string::npos);
    EXPECT_NE(text.find("\"layout\": \"bitmap\", \"bitmap\": {\"size\": 16, \"encoding\": \"ascii\"}"),
              std::string::npos);
    EXPECT_NE(text.find("\n            \"100\": {\"class\": \"n\""), std::string::npos);
    // Paths read the same values through either dialect.
    static KvxMessage message;
    kvx_msg_clear(&message);
    const uint8_t tag22[] = {'0', '2', '2'};
    ASSERT_EQ(kvx_msg_set_path(&back, &message, "48.22", tag22, 3), KVX_OK);
    uint8_t out[16];
    EXPECT_EQ(kvx_msg_get_path(&d, &message, "48.22", out, sizeof out), 3);
}

// An ASCII tag that JSON must escape reads back as itself.
TEST(DialectJson, SubfieldTagsThatJsonEscapes) {
    KvxDialect d;
    kvxtest::compositeDialect(d);
    d.subfields[5].id = 0x2231;  // field 48's tag "01" becomes "\"1", still first
    ASSERT_EQ(kvx_dialect_check(&d), KVX_OK);
    const std::string text = toJson(d);
    EXPECT_NE(text.find("\"\\\"1\": {"), std::string::npos) << text;
    KvxDialect back;
    KvxDialectJsonReport report{};
    ASSERT_EQ(fromJson(text, &back, &report), KVX_OK) << kvx_dialect_problem_text(report.problem);
    EXPECT_EQ(back.subfields[back.tables[1].first].id, 0x2231u);
}

TEST(DialectJson, SubfieldTablesTheTextCannotHoldAreRefused) {
    KvxDialect d;
    kvxtest::compositeDialect(d);
    // A table under seventeen rows: written under each, seventeen tables.
    for (int f = 2; f <= 18; ++f) d.fields[f] = d.fields[43];
    ASSERT_EQ(kvx_dialect_check(&d), KVX_OK);
    char out[64] = "untouched";
    EXPECT_EQ(kvx_dialect_to_json(&d, out, sizeof out), KVX_ERR_DIALECT);
    EXPECT_STREQ(out, "untouched");
}

// "cardData" sets KVX_ROW_CARD_DATA on a subfield row and nothing else;
// false is the same as leaving it out, and only true is written back.
TEST(DialectJson, CardDataMarksSubfieldRows) {
    const std::string head = R"({"messageType": "ascii", "bitmap": "ascii", "bitmapKind": "secondary", "fields": {"48": )"
                             R"({"class": "ans", "length": "LLL", "max": 999, "prefix": "ascii", "value": "ascii", )"
                             R"("subfields": {"layout": "positional", "rows": {)";
    const std::string pan = R"({"class": "n", "length": "LL", "max": 19, "prefix": "ascii", "value": "ascii")";
    KvxDialect marked, plain, unmarked;
    KvxDialectJsonReport report{};
    ASSERT_EQ(fromJson(head + R"("1": )" + pan + R"(, "cardData": true}, "2": )" + pan + "}}}}}}", &marked, &report),
              KVX_OK);
    ASSERT_EQ(fromJson(head + R"("1": )" + pan + R"(, "cardData": false}, "2": )" + pan + "}}}}}}", &unmarked, &report),
              KVX_OK);
    ASSERT_EQ(fromJson(head + R"("1": )" + pan + R"(}, "2": )" + pan + "}}}}}}", &plain, &report), KVX_OK);
    EXPECT_EQ(kvx_dialect_check(&marked), KVX_OK);
    const KvxSubfieldTable &t = marked.tables[marked.fields[48].composite - 1];
    EXPECT_EQ(marked.subfields[t.first].row.flags, KVX_ROW_CARD_DATA);
    EXPECT_EQ(marked.subfields[t.first + 1].row.flags, 0);
    EXPECT_EQ(std::memcmp(&plain, &unmarked, sizeof plain), 0);
    marked.subfields[t.first].row.flags = 0;
    EXPECT_EQ(std::memcmp(&marked, &plain, sizeof plain), 0);  // the flag is all that differs
    marked.subfields[t.first].row.flags = KVX_ROW_CARD_DATA;
    static char text[KVX_DIALECT_JSON_SIZE];
    const int32_t n = kvx_dialect_to_json(&marked, text, sizeof text);
    ASSERT_GT(n, 0);
    const std::string written(text, static_cast<size_t>(n));
    EXPECT_EQ(written.find("\"cardData\": true"), written.rfind("\"cardData\": true"));  // once, for row 1
    EXPECT_NE(written.find("\"cardData\": true"), std::string::npos);
    KvxDialect back;
    ASSERT_EQ(kvx_dialect_from_json_report(text, n, &back, &report), KVX_OK);
    EXPECT_EQ(std::memcmp(&back, &marked, sizeof back), 0);
}

// Problems of the subfield members, each at its place.
TEST(DialectJson, SubfieldTextProblemsNameTheirPlace) {
    const std::string head = R"({"messageType": "ascii", "bitmap": "ascii", "bitmapKind": "secondary", "fields": {"48": )";
    const std::string row = R"({"class": "ans", "length": "LLL", "max": 999, "prefix": "ascii", "value": "ascii", )";
    const std::string sub = R"({"class": "an", "length": "fixed", "max": 2, "value": "ascii"})";
    const std::string tlv = R"("layout": "tlv", "tag": {"length": 2, "encoding": "ascii"}, )"
                            R"("length": {"size": 2, "encoding": "ascii"}, )";
    auto nest = [&](int levels) {
        std::string s = sub;
        for (int i = 0; i < levels; ++i)
            s = R"({"class": "ans", "length": "LL", "max": 99, "prefix": "ascii", "value": "ascii", )"
                R"("subfields": {"layout": "positional", "rows": {"1": )" +
                s + "}}}";
        return head + s + "}}";
    };
    std::string many = head + row + R"("subfields": {"layout": "bitmap", "bitmap": {"size": 16, "encoding": "binary"}, "rows": {)";
    for (int i = 1; i <= KVX_SUBFIELD_ROWS + 1; ++i) many += (i > 1 ? ", \"" : "\"") + std::to_string(i) + "\": " + sub;
    many += "}}}}}";
    std::string tables = head + row + R"("subfields": {"layout": "positional", "rows": {)";
    for (int i = 1; i <= KVX_SUBFIELD_TABLES; ++i)
        tables += (i > 1 ? ", \"" : "\"") + std::to_string(i) +
                  R"(": {"class": "ans", "length": "LL", "max": 9, "prefix": "ascii", "value": "ascii", )"
                  R"("subfields": {"layout": "positional", "rows": {"1": )" + sub + "}}}";
    tables += "}}}}}";
    struct Case {
        const char *what;
        std::string text;
        int32_t problem;
        const char *member;
        std::string at;
    };
    const Case cases[] = {
        {"subfields a string", head + row + R"("subfields": "tlv"}}})", KVX_DIALECT_JSON_OBJECT, "subfields",
         "\"tlv\""},
        {"layout unknown", head + row + R"("subfields": {"layout": "tree", "rows": {}}}}})",
         KVX_DIALECT_JSON_CONSTANT, "layout", "\"tree\""},
        {"layout none", head + row + R"("subfields": {"layout": "none", "rows": {}}}}})", KVX_DIALECT_JSON_CONSTANT,
         "layout", "\"none\""},
        {"no layout", head + row + R"("subfields": {"rows": {"1": )" + sub + "}}}}}", KVX_DIALECT_JSON_MISSING,
         "layout", "}}}}"},
        {"no rows", head + row + R"("subfields": {"layout": "positional"}}}})", KVX_DIALECT_JSON_MISSING, "rows",
         "}}}}"},
        {"unknown table member", head + row + R"("subfields": {"layout": "tlv", "tags": 2}}}})",
         KVX_DIALECT_JSON_UNKNOWN, "tags", "\"tags\""},
        {"layout twice", head + row + R"("subfields": {"layout": "tlv", "layout": "tlv"}}}})",
         KVX_DIALECT_JSON_TWICE, "layout", "\"layout\": \"tlv\"}"},
        {"tag without encoding", head + row + R"("subfields": {"layout": "tlv", "tag": {"length": 2}}}}})",
         KVX_DIALECT_JSON_MISSING, "encoding", "}}}}}"},
        {"tag of 5", head + row + R"("subfields": {"layout": "tlv", "tag": {"length": 5, "encoding": "ascii"}}}}})",
         KVX_DIALECT_JSON_NUMBER, "length", "5"},
        {"length of 4 digits",
         head + row + R"("subfields": {"layout": "tlv", "length": {"size": 4, "encoding": "ascii"}}}}})",
         KVX_DIALECT_JSON_NUMBER, "size", "4"},
        {"bitmap encoding unknown",
         head + row + R"("subfields": {"layout": "bitmap", "bitmap": {"size": 8, "encoding": "hex"}}}}})",
         KVX_DIALECT_JSON_CONSTANT, "encoding", "\"hex\""},
        {"positional name 01", head + row + R"("subfields": {"layout": "positional", "rows": {"01": )" + sub + "}}}}}",
         KVX_DIALECT_JSON_SUBFIELD_ID, "01", "\"01\""},
        {"tlv name too short", head + row + "\"subfields\": {" + tlv + R"("rows": {"2": )" + sub + "}}}}}",
         KVX_DIALECT_JSON_SUBFIELD_ID, "2", "\"2\""},
        {"rows before the layout, name wrong",
         head + row + R"("subfields": {"rows": {"5A": )" + sub + R"(}, "layout": "bitmap"}}}})",
         KVX_DIALECT_JSON_SUBFIELD_ID, "5A", "\"5A\""},
        {"ber-tlv name of odd digits", head + row + R"("subfields": {"layout": "ber-tlv", "rows": {"9F2": )" + sub +
                                           "}}}}}",
         KVX_DIALECT_JSON_SUBFIELD_ID, "9F2", "\"9F2\""},
        {"ber-tlv name not hex", head + row + R"("subfields": {"layout": "ber-tlv", "rows": {"9G": )" + sub + "}}}}}",
         KVX_DIALECT_JSON_SUBFIELD_ID, "9G", "\"9G\""},
        {"a long name", head + row + R"("subfields": {"layout": "ber-tlv", "rows": {"9F26000000": )" + sub + "}}}}}",
         KVX_DIALECT_JSON_SUBFIELD_ID, "", "\"9F26000000\""},
        {"rows an array", head + row + R"("subfields": {"layout": "positional", "rows": []}}}})",
         KVX_DIALECT_JSON_OBJECT, "rows", "[]"},
        {"four levels deep", nest(4), KVX_DIALECT_SUB_DEPTH, "subfields", "\"subfields\": {\"layout\": \"positional\", \"rows\": {\"1\": {\"class\": \"an\""},
        {"more rows than the pool", many, KVX_DIALECT_JSON_SUBFIELD_FULL, "257", "\"257\""},
        {"more tables than a dialect holds", tables, KVX_DIALECT_JSON_SUBFIELD_FULL, "subfields", "{\"layout"},
        {"card data on the field's own row", head + R"({"cardData": true, "class": "ans"}}})",
         KVX_DIALECT_SUB_FLAGS, "cardData", "\"cardData\""},
        {"card data not a boolean",
         head + row + R"("subfields": {"layout": "positional", "rows": {"1": {"cardData": 1}}}}}})",
         KVX_DIALECT_JSON_BOOLEAN, "cardData", "1}"},
        {"card data as a string",
         head + row + R"("subfields": {"layout": "positional", "rows": {"1": {"cardData": "true"}}}}}})",
         KVX_DIALECT_JSON_BOOLEAN, "cardData", "\"true\""},
        {"a subfield row missing its class",
         head + row + R"("subfields": {"layout": "positional", "rows": {"1": {"length": "fixed"}}}}}})",
         KVX_DIALECT_JSON_MISSING, "class", "}}}}}"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        KvxDialect out;
        std::memset(&out, 0x5A, sizeof out);
        const KvxDialect before = out;
        KvxDialectJsonReport report{};
        ASSERT_EQ(fromJson(c.text, &out, &report), KVX_ERR_DIALECT);
        EXPECT_EQ(report.field, 48);
        EXPECT_EQ(report.problem, c.problem) << kvx_dialect_problem_text(report.problem);
        EXPECT_STREQ(report.member, c.member);
        ASSERT_GE(report.offset, 0);
        ASSERT_LE(report.offset, static_cast<int32_t>(c.text.size()));
        EXPECT_EQ(c.text.substr(static_cast<size_t>(report.offset), c.at.size()), c.at);
        EXPECT_STRNE(kvx_dialect_problem_text(report.problem), "unknown problem");
        EXPECT_EQ(std::memcmp(&out, &before, sizeof out), 0);
    }
    // Three levels read; a check problem of a table is the field's, at its row.
    KvxDialect out;
    KvxDialectJsonReport report{};
    EXPECT_EQ(fromJson(nest(3), &out, &report), KVX_OK) << kvx_dialect_problem_text(report.problem);
    const std::string unordered =
        head + row + R"("subfields": {"layout": "positional", "rows": {"2": )" + sub + ", \"1\": " + sub + "}}}}}";
    ASSERT_EQ(fromJson(unordered, &out, &report), KVX_ERR_DIALECT);
    EXPECT_EQ(report.field, 48);
    EXPECT_EQ(report.problem, KVX_DIALECT_SUB_ROWS);
    EXPECT_EQ(unordered.compare(static_cast<size_t>(report.offset), 9, "{\"class\":"), 0);
}
