#include "cardcipher/bit_des_engine.h"

#include <cstring>

#include "cardcipher/des_tables.h"
#include "cardcipher/wipe.h"

namespace kvx {

namespace {

using namespace destables;

inline Cell differs(Cell a, Cell b) { return a != b ? 1 : 0; }

// Packs 64 cells into a word, cell 0 on top; false if a cell is not 0 or 1.
inline bool packBlock(const Cell cells[64], uint64_t &word) {
    uint64_t w = 0;
    uint32_t stray = 0;
    for (int i = 0; i < 64; ++i) {
        stray |= static_cast<uint32_t>(cells[i]);
        w = w << 1 | (static_cast<uint32_t>(cells[i]) & 1);
    }
    word = w;
    return (stray & ~1u) == 0;
}

// As packBlock for key cells, the parity cells neither read nor packed.
inline bool packKey(const Cell cells[64], uint64_t &word) {
    uint64_t w = 0;
    uint32_t stray = 0;
    for (int j = 0; j < 8; ++j)
        for (int k = 0; k < 8; ++k) {
            const uint32_t c = k == 7 ? 0 : static_cast<uint32_t>(cells[8 * j + k]);
            stray |= c;
            w = w << 1 | (c & 1);
        }
    word = w;
    return (stray & ~1u) == 0;
}

inline void unpackBlock(uint64_t word, Cell cells[64]) {
    for (int i = 0; i < 64; ++i) cells[i] = static_cast<Cell>(word >> (63 - i) & 1);
}

// Writes the key state that the cell path leaves: the PC-1 image, each half
// rotated one place left after deciphering.
inline void writeKeyState(uint64_t pc1Image, int32_t direction, Cell key[64]) {
    uint32_t c = static_cast<uint32_t>(pc1Image >> 28), d = static_cast<uint32_t>(pc1Image) & 0x0FFFFFFFu;
    if (direction == kDecipher) {
        c = (c << 1 | c >> 27) & 0x0FFFFFFFu;
        d = (d << 1 | d >> 27) & 0x0FFFFFFFu;
    }
    for (int i = 0; i < 28; ++i) {
        key[i] = static_cast<Cell>(c >> (27 - i) & 1);
        key[28 + i] = static_cast<Cell>(d >> (27 - i) & 1);
    }
}

inline bool isDirection(int32_t direction) {
    return direction == kEncipher || direction == kDecipher;
}

}  // namespace

void BitDesEngine::permuteBits(Cell *cells, const uint8_t *table, int count) {
    Cell temporary[64];
    for (int i = 0; i < count; ++i) temporary[i] = cells[table[i] - 1];
    std::memcpy(cells, temporary, sizeof(Cell) * static_cast<unsigned>(count));
    wipeSecret(temporary, sizeof temporary);
}

void BitDesEngine::swapHalves(Cell cells[64]) {
    for (int i = 0; i < 32; ++i) {
        const Cell t = cells[i];
        cells[i] = cells[i + 32];
        cells[i + 32] = t;
    }
}

void BitDesEngine::rotateKeyLeft(Cell keyState[56]) {
    const Cell c0 = keyState[0], d0 = keyState[28];
    for (int i = 0; i < 27; ++i) {
        keyState[i] = keyState[i + 1];
        keyState[28 + i] = keyState[29 + i];
    }
    keyState[27] = c0;
    keyState[55] = d0;
}

void BitDesEngine::rotateKeyRight(Cell keyState[56]) {
    const Cell c27 = keyState[27], d27 = keyState[55];
    for (int i = 27; i > 0; --i) {
        keyState[i] = keyState[i - 1];
        keyState[28 + i] = keyState[27 + i];
    }
    keyState[0] = c27;
    keyState[28] = d27;
}

void BitDesEngine::cipherFunction(int32_t direction, int n, Cell keyState[56], const Cell right[32],
                                  Cell result[32]) {
    Cell area[152];
    Cell *const expanded = area, *const subkey = area + 48, *const combined = area + 104;
    std::memcpy(expanded, right, sizeof(Cell) * 32);
    permuteBits(expanded, kExpansion, 48);

    if (direction == kEncipher) {
        for (int i = 0; i < kShifts[n]; ++i) rotateKeyLeft(keyState);
    } else if (direction == kDecipher && n >= 1) {
        for (int i = 0; i < kShifts[16 - n]; ++i) rotateKeyRight(keyState);
    }

    std::memcpy(subkey, keyState, sizeof(Cell) * 56);
    permuteBits(subkey, kPermutedChoice2, 48);
    for (int i = 0; i < 48; ++i) combined[i] = differs(expanded[i], subkey[i]);

    for (int s = 0; s < 8; ++s) {
        const Cell *b = combined + 6 * s;
        const int row = 2 * b[0] + b[5], column = 8 * b[1] + 4 * b[2] + 2 * b[3] + b[4];
        const int v = kSBoxes[64 * s + 16 * row + column];
        result[4 * s] = v >> 3 & 1;
        result[4 * s + 1] = v >> 2 & 1;
        result[4 * s + 2] = v >> 1 & 1;
        result[4 * s + 3] = v & 1;
    }
    permuteBits(result, kPermutation, 32);
    wipeSecret(area, sizeof area);
}

void BitDesEngine::cryptBitsExact(const Cell in[64], Cell key[64], Cell out[64], int32_t direction) {
    Cell area[96];
    Cell *const block = area, *const f = area + 64;
    std::memcpy(block, in, sizeof(Cell) * 64);
    permuteBits(block, kInitialPermutation, 64);
    if (direction == kDecipher) swapHalves(block);
    permuteBits(key, kPermutedChoice1, 56);
    for (int n = 0; n < 16; ++n) {
        if (direction == kEncipher) swapHalves(block);
        cipherFunction(direction, n, key, block, f);
        for (int i = 0; i < 32; ++i) block[32 + i] = differs(block[32 + i], f[i]);
        if (direction == kDecipher) swapHalves(block);
    }
    if (direction == kEncipher) swapHalves(block);
    permuteBits(block, kFinalPermutation, 64);
    std::memcpy(out, block, sizeof(Cell) * 64);
    wipeSecret(area, sizeof area);
}

void BitDesEngine::cryptBits(const Cell in[64], Cell key[64], Cell out[64], int32_t direction) {
    uint64_t data, keyWord;
    if (isDirection(direction) && packBlock(in, data) && packKey(key, keyWord)) {
        const uint64_t pc1Image = packedPermutedChoice1(keyWord);
        PackedKeySchedule schedule;
        packedKeySchedule(pc1Image, schedule);
        const uint64_t result = packedCrypt(data, schedule, direction == kDecipher);
        wipeSecret(&schedule, sizeof schedule);
        writeKeyState(pc1Image, direction, key);
        unpackBlock(result, out);
        return;
    }
    cryptBitsExact(in, key, out, direction);
}

void BitDesEngine::prepareKey(const Cell key[64], PreparedKey &prepared) {
    std::memcpy(prepared.cells, key, sizeof prepared.cells);
    uint64_t keyWord;
    prepared.binary = packKey(key, keyWord);
    if (prepared.binary)
        packedKeySchedule(packedPermutedChoice1(keyWord), prepared.schedule);
    else
        std::memset(&prepared.schedule, 0, sizeof prepared.schedule);
}

void BitDesEngine::cryptBits(const Cell in[64], const PreparedKey &key, Cell out[64],
                             int32_t direction) {
    uint64_t data;
    if (key.binary && isDirection(direction) && packBlock(in, data)) {
        unpackBlock(packedCrypt(data, key.schedule, direction == kDecipher), out);
        return;
    }
    Cell keyCells[64];
    std::memcpy(keyCells, key.cells, sizeof keyCells);
    cryptBitsExact(in, keyCells, out, direction);
    wipeSecret(keyCells, sizeof keyCells);
}

void BitDesEngine::spreadBits(const uint8_t bytes[8], Cell block[64]) {
    for (int j = 0; j < 8; ++j)
        for (int k = 0; k < 8; ++k) block[8 * j + k] = bytes[j] >> (7 - k) & 1;
}

void BitDesEngine::gatherBytes(const Cell block[64], uint8_t bytes[8]) {
    for (int j = 0; j < 8; ++j) {
        uint32_t sum = 0;
        for (int k = 0; k < 8; ++k) sum += static_cast<uint32_t>(block[8 * j + k]) << (7 - k);
        bytes[j] = static_cast<uint8_t>(sum);
    }
}

void BitDesEngine::gatherDigits(const Cell block[64], uint8_t digits[16]) {
    for (int n = 0; n < 16; ++n) {
        const auto *c = reinterpret_cast<const uint32_t *>(block + 4 * n);
        digits[n] = static_cast<uint8_t>(8 * c[0] + 4 * c[1] + 2 * c[2] + c[3]);
    }
}

}  // namespace kvx
