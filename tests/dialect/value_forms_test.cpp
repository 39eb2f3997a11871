// Values of every length in the forms that are checked and converted a word
// at a time: each class test must look at every character and no other, and
// packing and reading back must give every character in its place, whatever
// the length's remainder and the side of an odd count's spare half-byte.
// Values are set from exact-size heap copies, so that a read past one is
// caught by the sanitizers.
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "dialect/dialect_util.h"
#include "exports/concurrency.h"

namespace {

using kvxtest::Bytes;

constexpr int kField = 48;  // a variable field of the 1987 table, made over below

struct Form {
    const char *what;
    uint8_t fieldClass;
    uint8_t valueEncoding;
    uint8_t oddPad;
    const char *chars;  // characters the class takes
    const char *bad;    // characters beside them that it does not (NUL is tried too)
};

const Form kForms[] = {
    {"n packed, spare left", KVX_CLASS_N, KVX_ENC_PACKED, KVX_PAD_LEFT, "0123456789", "/:A \x80\xB0"},
    {"n packed, spare right", KVX_CLASS_N, KVX_ENC_PACKED, KVX_PAD_RIGHT, "0123456789", "/:a\xB5"},
    {"hex packed, spare right", KVX_CLASS_HEX, KVX_ENC_PACKED, KVX_PAD_RIGHT, "0123456789ABCDEFabcdef",
     "/:@G`g\xC1\xE1"},
    {"hex packed, spare left", KVX_CLASS_HEX, KVX_ENC_PACKED, KVX_PAD_LEFT, "0123456789abcdefABCDEF",
     "G g\x7F\xB9"},
    {"z packed, spare right", KVX_CLASS_Z, KVX_ENC_PACKED, KVX_PAD_RIGHT, "0123456789:;<=>?", "/@D\xB0\x10"},
    {"n in ASCII", KVX_CLASS_N, KVX_ENC_ASCII, KVX_PAD_NONE, "0123456789", "/:A\xB0"},
    {"ans in ASCII", KVX_CLASS_ANS, KVX_ENC_ASCII, KVX_PAD_NONE, " !09AZaz~", "\x1F\x7F\x80\xFF"},
};

KvxDialect dialectFor(const Form &form) {
    KvxDialect d = kvxtest::builtin("iso87ascii");
    KvxDialectField &row = d.fields[kField];
    row = KvxDialectField{};
    row.fieldClass = form.fieldClass;
    row.lengthKind = KVX_LEN_LL;
    row.maxLength = 99;
    row.prefixEncoding = KVX_ENC_ASCII;
    row.valueEncoding = form.valueEncoding;
    row.oddPad = form.oddPad;
    row.oddNibble = form.valueEncoding == KVX_ENC_PACKED ? 0x0F : 0;
    EXPECT_EQ(kvx_dialect_check(&d), KVX_OK) << form.what;
    return d;
}

int32_t setExact(const KvxDialect &d, KvxMessage *m, const Bytes &v) {
    std::unique_ptr<uint8_t[]> copy(new uint8_t[v.size() + 1]);
    if (!v.empty()) std::memcpy(copy.get(), v.data(), v.size());
    return kvx_msg_set(&d, m, kField, v.empty() ? nullptr : copy.get(), static_cast<int32_t>(v.size()));
}

// What reading a packed value back gives: hexadecimal letters in upper case.
Bytes readBack(const Form &form, Bytes v) {
    if (form.valueEncoding == KVX_ENC_PACKED)
        for (uint8_t &c : v) c = static_cast<uint8_t>(std::toupper(c));
    return v;
}

// The value read into an output of exactly its length, on the heap, so that
// a write past it is caught by the sanitizers; with no room for a NUL, none
// is written.
Bytes getExact(const KvxDialect &d, const KvxMessage *m, size_t length) {
    std::unique_ptr<uint8_t[]> out(new uint8_t[length]);
    const int32_t n = kvx_msg_get(&d, m, kField, out.get(), static_cast<int32_t>(length));
    EXPECT_EQ(n, static_cast<int32_t>(length));
    return n < 0 ? Bytes() : Bytes(out.get(), out.get() + n);
}

TEST(ValueForms, EveryLengthRoundTrips) {
    for (const Form &form : kForms) {
        SCOPED_TRACE(form.what);
        const KvxDialect d = dialectFor(form);
        auto message = kvxtest::newMessage();
        auto back = kvxtest::newMessage();
        kvxtest::Stream random{uint64_t{form.fieldClass} * 131 + form.oddPad};
        const size_t kinds = std::strlen(form.chars);
        for (int length = 0; length <= 40; ++length) {
            SCOPED_TRACE(length);
            for (int round = 0; round < 4; ++round) {
                Bytes v(static_cast<size_t>(length));
                for (uint8_t &c : v) c = static_cast<uint8_t>(form.chars[random.below(static_cast<uint32_t>(kinds))]);
                kvx_msg_clear(message.get());
                ASSERT_EQ(kvxtest::set(d, message.get(), 0, std::string("0200")), KVX_OK);
                ASSERT_EQ(setExact(d, message.get(), v), KVX_OK);
                EXPECT_EQ(kvxtest::get(d, message.get(), kField), readBack(form, v));
                EXPECT_EQ(getExact(d, message.get(), v.size()), readBack(form, v));
                int32_t packed = 0;
                const Bytes wire = kvxtest::pack(d, message.get(), &packed);
                ASSERT_GT(packed, 0);
                ASSERT_EQ(kvxtest::unpack(d, wire, back.get(), nullptr), packed);
                EXPECT_EQ(kvxtest::get(d, back.get(), kField), readBack(form, v));
                EXPECT_EQ(kvxtest::pack(d, back.get()), wire);
            }
        }
    }
}

// On a message that never held the field, and on one that held it before it
// was cleared (which keeps the row checked, so that set takes its short way).
TEST(ValueForms, ABadCharacterAnywhereIsRefused) {
    for (const Form &form : kForms) {
        for (bool held : {false, true}) {
            SCOPED_TRACE(std::string(form.what) + (held ? ", field held before" : ""));
            const KvxDialect d = dialectFor(form);
            auto message = kvxtest::newMessage();
            if (held) {
                ASSERT_EQ(setExact(d, message.get(), Bytes(1, static_cast<uint8_t>(form.chars[0]))), KVX_OK);
            }
            const size_t bads = std::strlen(form.bad);
            // The tests take blocks of 16 characters, the last one
            // overlapping the one before: 48 characters make three.
            for (int length = 1; length <= 48; ++length) {
                for (int at = 0; at < length; ++at) {
                    SCOPED_TRACE(std::to_string(length) + " characters, bad at " + std::to_string(at));
                    Bytes v(static_cast<size_t>(length), static_cast<uint8_t>(form.chars[0]));
                    // Each bad character in turn, then NUL (which the lists
                    // cannot hold).
                    v[static_cast<size_t>(at)] = static_cast<uint8_t>(form.bad[static_cast<size_t>(at + length) % bads]);
                    kvx_msg_clear(message.get());
                    ASSERT_EQ(kvxtest::set(d, message.get(), 0, std::string("0200")), KVX_OK);
                    const KvxMessage before = *message;
                    EXPECT_EQ(setExact(d, message.get(), v), KVX_ERR_VALUE_CLASS);
                    EXPECT_TRUE(kvxtest::sameMessage(*message, before));
                    v[static_cast<size_t>(at)] = 0;
                    EXPECT_EQ(setExact(d, message.get(), v), KVX_ERR_VALUE_CLASS);
                    EXPECT_TRUE(kvxtest::sameMessage(*message, before));
                }
            }
        }
    }
}

}  // namespace
