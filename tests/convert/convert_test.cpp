// Hexadecimal text and packed bytes, integers and big-endian bytes, trimming.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "kvx/kvx.h"

namespace {

using Bytes = std::vector<uint8_t>;

struct AscCase {
    std::string text;  // may hold NULs
    Bytes packed;
};

TEST(AscToBcd, Table) {
    const AscCase cases[] = {
        {"1234", {0x12, 0x34}},
        {"123", {0x01, 0x23}},  // odd: zero half in front
        {"abcdef", {0xAB, 0xCD, 0xEF}},
        {"ABCDEF", {0xAB, 0xCD, 0xEF}},
        {"=", {0x0D}},  // "=" is 13
        {" ", {0x00}},
        {std::string("\0", 1), {0x00}},
        {std::string("1\0" "2 ", 4), {0x10, 0x20}},  // NUL and blank are zero halves
        {"1g", {0x20}},   // "g" is 16; the pair adds: 16 + 16, not 16 | 16
        {"g1", {0x01}},   // (16 * 16 + 1) mod 256
        {"Zz", {0x53}},   // both 35: (35 * 16 + 35) mod 256
        {"\xff\x80", {0xA9}},  // (0xA8 * 16 + 0x29) mod 256
        {":?@", {0x0A, 0x00}},  // 10, then (15 * 16 + 16) mod 256
        {"7", {0x07}},
    };
    for (const AscCase &c : cases) {
        uint8_t out[8];
        std::memset(out, 0xEE, sizeof out);
        const int32_t length = static_cast<int32_t>(c.text.size());
        EXPECT_EQ(kvx_AscToBcd(c.text.data(), length, out), out);
        EXPECT_EQ(Bytes(out, out + c.packed.size()), c.packed) << "text '" << c.text << "'";
        EXPECT_EQ(out[c.packed.size()], 0xEE) << "wrote past (length + 1) / 2 bytes";
    }
}

TEST(AscToBcd, LengthLimits) {
    std::string text(2049, 'F');
    text[0] = '1';
    uint8_t out[1026];
    for (int32_t length : {2048, 2047}) {
        std::memset(out, 0xEE, sizeof out);
        ASSERT_EQ(kvx_AscToBcd(text.data(), length, out), out) << length;
        EXPECT_EQ(out[0], length == 2048 ? 0x1F : 0x01) << length;
        for (int i = 1; i < 1024; ++i) ASSERT_EQ(out[i], 0xFF) << length << " byte " << i;
        EXPECT_EQ(out[1024], 0xEE) << length;
    }
    const struct {
        const char *text;
        int32_t length;
        bool nullOut;
    } refused[] = {
        {text.data(), 0, false},     {text.data(), -1, false},    {text.data(), 2049, false},
        {text.data(), INT32_MIN, false}, {nullptr, 4, false}, {text.data(), 4, true},
    };
    for (const auto &r : refused) {
        std::memset(out, 0xEE, sizeof out);
        EXPECT_EQ(kvx_AscToBcd(r.text, r.length, r.nullOut ? nullptr : out), nullptr) << r.length;
        EXPECT_EQ(out[0], 0xEE) << r.length;
    }
}

TEST(BcdToAsc, Table) {
    const struct {
        Bytes packed;
        std::string text;
    } cases[] = {
        {{0x12, 0xAB, 0x0F}, "12AB0F"},
        {{0x00}, "00"},
        {{0xFF, 0x80, 0xc3}, "FF80C3"},  // upper case only
    };
    for (const auto &c : cases) {
        char text[16];
        std::memset(text, '#', sizeof text);
        EXPECT_EQ(kvx_BcdToAsc(c.packed.data(), static_cast<int32_t>(c.packed.size()), text), text);
        EXPECT_EQ(std::string(text, c.text.size()), c.text);
        EXPECT_EQ(text[c.text.size()], '#') << "wrote past 2 * length, or a terminator";
    }
}

TEST(BcdToAsc, Refused) {
    const uint8_t bytes[2] = {0x12, 0x34};
    char text[4] = {'#', '#', '#', '#'};
    EXPECT_EQ(kvx_BcdToAsc(bytes, 0, text), nullptr);
    EXPECT_EQ(kvx_BcdToAsc(bytes, -1, text), nullptr);
    EXPECT_EQ(kvx_BcdToAsc(nullptr, 2, text), nullptr);
    EXPECT_EQ(kvx_BcdToAsc(bytes, 2, nullptr), nullptr);
    EXPECT_EQ(std::string(text, 4), "####");
}

// Every byte value, at a length past 512, back through AscToBcd.
TEST(BcdToAsc, LongInputRoundTrips) {
    Bytes bytes(1000);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7);
    std::string text(2001, '#');
    ASSERT_EQ(kvx_BcdToAsc(bytes.data(), 1000, &text[0]), &text[0]);
    EXPECT_EQ(text[2000], '#');
    Bytes back(1000);
    ASSERT_EQ(kvx_AscToBcd(text.data(), 2000, back.data()), back.data());
    EXPECT_EQ(back, bytes);
}

TEST(IntToHex, Table) {
    const struct {
        int32_t value;
        Bytes bytes;
    } cases[] = {
        {0x12345678, {0x12, 0x34, 0x56, 0x78}}, {1, {0, 0, 0, 1}}, {-1, {0xFF, 0xFF, 0xFF, 0xFF}},
        {INT32_MIN, {0x80, 0, 0, 0}},           {0, {0, 0, 0, 0}},
    };
    for (const auto &c : cases) {
        const uint8_t *bytes = kvx_IntToHex(c.value);
        ASSERT_NE(bytes, nullptr);
        EXPECT_EQ(Bytes(bytes, bytes + 4), c.bytes) << c.value;
        EXPECT_EQ(kvx_HexToInt(bytes, 4), c.value) << "inverse";
    }
}

// Each thread has its own result: another thread's call does not touch it.
TEST(IntToHex, ResultBelongsToTheCallingThread) {
    const uint8_t *mine = kvx_IntToHex(0x01020304);
    const uint8_t *theirs = nullptr;
    std::thread([&] {
        theirs = kvx_IntToHex(-1);
        EXPECT_EQ(Bytes(theirs, theirs + 4), Bytes(4, 0xFF));
    }).join();
    EXPECT_NE(mine, theirs);
    EXPECT_EQ(Bytes(mine, mine + 4), (Bytes{1, 2, 3, 4}));
}

TEST(HexToInt, Table) {
    const uint8_t b1234[4] = {0x12, 0x34, 0x56, 0x78};
    const uint8_t b80[4] = {0x80, 0, 0, 0};
    const uint8_t bff[1] = {0xFF};
    const uint8_t b123[3] = {1, 2, 3};
    const struct {
        const uint8_t *bytes;
        int32_t count;
        int32_t value;
    } cases[] = {
        {b1234, 4, 0x12345678}, {b80, 4, INT32_MIN}, {bff, 1, 255},  {b123, 3, 66051},
        {b1234, 2, 0x1234},     {b1234, 0, 0},       {b1234, 5, 0},  {b1234, -1, 0},
        {b1234, INT32_MAX, 0},  {nullptr, 1, 0},     {nullptr, 4, 0},
    };
    for (const auto &c : cases) EXPECT_EQ(kvx_HexToInt(c.bytes, c.count), c.value) << c.count;
}

TEST(Trim, Table) {
    const struct {
        std::string in, out;
    } cases[] = {
        {"  ab c  ", "ab c"},
        {"   ", ""},
        {"", ""},
        {"ab", "ab"},
        {"\tab ", "\tab"},     // a tab stops the left trim
        {" ab\t", "ab\t"},     // and the right one
        {" \r\n x \n", "\r\n x \n"},
        {std::string(3000, ' ') + "x" + std::string(3000, ' '), "x"},  // any length
        {std::string(2500, 'y') + " ", std::string(2500, 'y')},
    };
    for (const auto &c : cases) {
        std::vector<char> buf(c.in.begin(), c.in.end());
        buf.push_back('\0');
        EXPECT_EQ(kvx_trim(buf.data()), buf.data());
        EXPECT_EQ(std::string(buf.data()), c.out) << "'" << c.in.substr(0, 20) << "'";
    }
    EXPECT_EQ(kvx_trim(nullptr), nullptr);
}

}  // namespace
