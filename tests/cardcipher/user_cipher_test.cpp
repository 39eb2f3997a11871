// The user cipher and the working-key generator through libkvx.so, against
// OpenSSL under the key settings the library was built or started with.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "kvx/kvx.h"
#include "openssl_des.h"

namespace {

using kvxtest::hexWord;
using kvxtest::opensslDes;

// The setting in effect: the environment's override when it is 16
// hexadecimal digits, else the build value.
uint64_t setting(const char *variable, const char *buildValue) {
    const char *env = std::getenv(variable);
    if (env != nullptr && std::strlen(env) == 16 &&
        std::strspn(env, "0123456789ABCDEFabcdef") == 16)
        return hexWord(env);
    return hexWord(buildValue);
}

uint64_t userKey() { return setting("KVX_USER_CIPHER_KEY", KVX_TEST_USER_CIPHER_KEY); }
uint64_t generatorKey() { return setting("KVX_GENERATOR_KEY", KVX_TEST_GENERATOR_KEY); }

// Output of KVX_Kivex_UserDes; a 9th sentinel byte must survive.
std::string userDes(const void *input, int32_t mode) {
    uint8_t out[9];
    std::memset(out, 0xC3, sizeof out);
    KVX_Kivex_UserDes(input, out, mode);
    EXPECT_EQ(out[8], 0xC3) << "a 9th byte was written";
    return std::string(reinterpret_cast<const char *>(out), 8);
}

uint64_t word(const std::string &eight) {
    return kvxtest::fromBytes(reinterpret_cast<const uint8_t *>(eight.data()));
}

TEST(UserDes, EnciphersTheZeroFilledTextAndBack) {
    const char *texts[] = {"", "A", "secret1", "12345678", "123456789abcdef"};
    for (const char *text : texts) {
        std::string filled(text, std::min<size_t>(std::strlen(text), 8));
        filled.resize(8, '\0');
        const std::string enc = userDes(text, 'e');
        EXPECT_EQ(word(enc), opensslDes(userKey(), word(filled), true)) << text;
        EXPECT_EQ(userDes(enc.data(), 'd'), filled) << text;
    }
}

TEST(UserDes, DeciphersAnyEightBytesZerosIncluded) {
    const uint8_t raw[8] = {0, 0x80, 0, 0xFF, 0, 0x01, 0, 0};
    EXPECT_EQ(word(userDes(raw, 'D')), opensslDes(userKey(), kvxtest::fromBytes(raw), false));
}

TEST(UserDes, OnlyTheLowEightBitsOfTheModeCount) {
    const std::string enc = userDes("pa55word", 'e');
    for (int32_t mode : {int32_t{'E'}, int32_t{'e'} | 0x7F00, int32_t{'E'} | INT32_MIN})
        EXPECT_EQ(userDes("pa55word", mode), enc) << mode;
    for (int32_t mode : {int32_t{'d'}, int32_t{'D'}, 0, 0x6500, int32_t{'x'}})
        EXPECT_EQ(userDes(enc.data(), mode), "pa55word") << mode;
}

TEST(UserDes, ManyThreadsAtOnce) {
    std::vector<std::thread> threads;
    std::vector<int> failures(8, 0);
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([t, &failures] {
            for (int i = 0; i < 2000; ++i) {
                const std::string text = std::to_string(t * 100000 + i);
                uint8_t enc[8], dec[8];
                KVX_Kivex_UserDes(text.c_str(), enc, 'e');
                KVX_Kivex_UserDes(enc, dec, 'd');
                std::string filled = text;
                filled.resize(8, '\0');
                if (std::memcmp(dec, filled.data(), 8) != 0) ++failures[t];
            }
        });
    for (auto &th : threads) th.join();
    for (int f : failures) EXPECT_EQ(f, 0);
}

std::string workingKey(const std::string &input) {
    char out[17];
    out[16] = '~';
    KVX_GenerateWorkingKey(input.data(), out);
    EXPECT_EQ(out[16], '~') << "a 17th character was written";
    return std::string(out, 16);
}

std::string upperHex(uint64_t v) {
    char text[17];
    std::snprintf(text, sizeof text, "%016llX", static_cast<unsigned long long>(v));
    return text;
}

TEST(GenerateWorkingKey, EnciphersTheInputUnderTheGeneratorKey) {
    std::mt19937_64 rng(16);
    for (int i = 0; i < 200; ++i) {
        const std::string upper = upperHex(rng());
        std::string lower = upper;
        for (char &c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        const std::string expected = upperHex(opensslDes(generatorKey(), hexWord(upper.c_str()), true));
        EXPECT_EQ(workingKey(upper), expected);
        EXPECT_EQ(workingKey(lower), expected);
    }
}

bool isUpperHex(const std::string &s) {
    return s.size() == 16 && std::strspn(s.c_str(), "0123456789ABCDEF") == 16;
}

TEST(GenerateWorkingKey, ColonToQuestionMarkActAsAToF) {
    const std::string base = "0123456789ABCDEF";
    for (int offset = 0; offset < 16; ++offset)
        for (int d = 0; d < 6; ++d) {
            std::string letter = base, punct = base;
            letter[offset] = static_cast<char>('A' + d);
            punct[offset] = static_cast<char>(':' + d);
            EXPECT_EQ(workingKey(punct), workingKey(letter)) << punct;
        }
}

// "G", "g", "@", space and NUL each leave a first cell that is neither 0
// nor 1 and three 0 cells, so at any one offset they give one result.
TEST(GenerateWorkingKey, OtherCharactersAtOneOffsetGiveOneResult) {
    const std::string base = "5A17C3E9024B6D8F";
    const char others[] = {'G', 'g', '@', ' ', '\0'};
    for (int offset = 0; offset < 16; ++offset) {
        std::string first;
        for (char c : others) {
            std::string input = base;
            input[offset] = c;
            const std::string out = workingKey(input);
            EXPECT_TRUE(isUpperHex(out)) << out;
            if (first.empty()) first = out;
            EXPECT_EQ(out, first) << "offset " << offset << " char " << int(c);
        }
        // ... and they are not a hexadecimal digit in disguise.
        int same = 0;
        for (const char *d = "0123456789ABCDEF"; *d; ++d) {
            std::string input = base;
            input[offset] = *d;
            same += workingKey(input) == first;
        }
        EXPECT_LE(same, 1) << "offset " << offset;
    }
}

}  // namespace
