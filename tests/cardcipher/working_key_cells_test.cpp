// The working-key generator's digit rule, and its results for characters
// that are not hexadecimal digits, worked out cell by cell.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

#include "cardcipher/bit_des_engine.h"
#include "cardcipher/card_ciphers.h"
#include "base/settings.h"

namespace {

using kvx::cardcipher::BitDesEngine;
using kvx::cardcipher::Cell;

TEST(DigitRule, CellsOfEachCharacter) {
    struct Case {
        char c;
        Cell cells[4];
    };
    const Case cases[] = {
        {'0', {0, 0, 0, 0}},  {'9', {1, 0, 0, 1}},  {'A', {1, 0, 1, 0}},  {'a', {1, 0, 1, 0}},
        {'F', {1, 1, 1, 1}},  {'f', {1, 1, 1, 1}},  {':', {1, 0, 1, 0}},  {'?', {1, 1, 1, 1}},
        {'G', {2, 0, 0, 0}},  {'@', {2, 0, 0, 0}},  {'g', {6, 0, 0, 0}},  {' ', {-2, 0, 0, 0}},
        {'\0', {-6, 0, 0, 0}}, {'z', {8, 0, 1, 1}}, {'/', {0, 0, 0, -1}}, {'\x80', {-22, 0, 0, 0}},
        {'\xFF', {-6, -0, -0, -1}}};
    for (const Case &k : cases) {
        const std::string text = std::string(1, k.c) + std::string(15, '0');
        Cell cells[64];
        kvx::cardcipher::digitCells(text.data(), cells);
        for (int i = 0; i < 4; ++i) EXPECT_EQ(cells[i], k.cells[i]) << int(k.c) << " cell " << i;
        for (int i = 4; i < 64; ++i) EXPECT_EQ(cells[i], 0);
    }
}

// The working key of `input` as the cell rules give it: the input's and the
// generator key's digit cells through the engine's cell path, digits as "%X".
std::string expectedWorkingKey(const char *input) {
    Cell data[64], key[64], out[64];
    kvx::cardcipher::digitCells(input, data);
    kvx::cardcipher::digitCells(kvx::base::keySettings().generatorKey, key);
    BitDesEngine::cryptBitsExact(data, key, out, kvx::cardcipher::kEncipher);
    uint8_t digits[16];
    BitDesEngine::gatherDigits(out, digits);
    std::string text;
    for (uint8_t d : digits) text += "0123456789ABCDEF"[d];
    return text;
}

TEST(WorkingKey, EveryInputFollowsTheCellRules) {
    std::mt19937 rng(3);
    const char odd[] = "Gg@ \0zZ/~\x80\xFF:?";
    for (int i = 0; i < 40; ++i) {
        char input[16];
        for (char &c : input) c = "0123456789ABCDEFabcdef"[rng() % 22];
        if (i >= 10)  // then one to three characters of other kinds
            for (int n = 0; n < 1 + i % 3; ++n) input[rng() % 16] = odd[rng() % (sizeof odd - 1)];
        char output[16];
        kvx::cardcipher::generateWorkingKey(input, output);
        EXPECT_EQ(std::string(output, 16), expectedWorkingKey(input)) << std::string(input, 16);
    }
}

// Every byte value at every offset of a hexadecimal input: which characters
// take the word path (all 16 read at once) and what value each gives there
// must match the cell rules exactly.
TEST(WorkingKey, EveryCharacterAtEveryOffsetFollowsTheCellRules) {
    const char base[] = "3F9A6B1C0D2E4758";
    for (int offset = 0; offset < 16; ++offset)
        for (int c = 0; c < 256; ++c) {
            char input[16];
            std::memcpy(input, base, 16);
            input[offset] = static_cast<char>(c);
            char output[16];
            kvx::cardcipher::generateWorkingKey(input, output);
            ASSERT_EQ(std::string(output, 16), expectedWorkingKey(input))
                << "character " << c << " at offset " << offset;
        }
}

}  // namespace
