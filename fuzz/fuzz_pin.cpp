// PIN blocks: arbitrary blocks decoded under arbitrary formats, keys and card
// numbers, against the tests' reading of ISO 9564-1 on OpenSSL
// (tests/pin/pin_reference.h). Every result is the reference's; a refusal
// writes nothing; a block that decodes is encoded again, from the fill and
// random half it carries, to the very same bytes; translating it gives a
// block that decodes to the same PIN. PIN and PAN texts are arbitrary bytes
// in buffers of exactly their size, so reading past what the contract allows
// shows under AddressSanitizer.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz_check.h"
#include "kvx/kvx.h"
#include "pin/pin_reference.h"

namespace {

using kvxfuzz::Reader;
using kvxtest::Bytes;

// Formats tried: the four the library takes and two it refuses.
const int32_t kFormats[] = {0, 1, 3, 4, 2, 5};

bool known(int32_t format) { return format == 0 || format == 1 || format == 3 || format == 4; }
bool usesPan(int32_t format) { return format != 1; }
int32_t blockSize(int32_t format) { return format == 4 ? 16 : 8; }

bool keyFits(int32_t format, int32_t length) {
    return format == 4 ? (length == 16 || length == 24 || length == 32)
                       : (length == 8 || length == 16 || length == 24);
}

// A key length: usually one the format takes, sometimes any from 0 to 33.
int32_t keyLength(Reader &in, int32_t format) {
    const uint8_t b = in.byte();
    if (b >= 200) return b % 34;
    return (format == 4 ? 16 : 8) + 8 * (b % 3);
}

// A NUL-terminated text in a buffer of exactly its size; when `open`, and
// the text is at least `reads` long, with no NUL at all (the library reads
// at most `reads` characters, so it must stop inside the buffer).
struct Text {
    char *chars = nullptr;
    std::string value;     // the characters before the first NUL
    bool hasNul = true;    // false: the buffer holds `reads` or more non-NUL characters
    Text(Reader &in, int maxLength, int reads, bool raw, bool open) {
        const int n = in.byte() % (maxLength + 1);
        for (int i = 0; i < n; ++i) {
            const uint8_t b = in.byte();
            value += raw ? static_cast<char>(b) : static_cast<char>('0' + b % 10);
        }
        const bool terminated = !(open && n >= reads);
        chars = static_cast<char *>(std::malloc(static_cast<size_t>(n) + (terminated ? 1 : 0)));
        std::memcpy(chars, value.data(), static_cast<size_t>(n));
        if (terminated) chars[n] = '\0';
        const size_t nul = value.find('\0');
        if (nul != std::string::npos) value.resize(nul);
        hasNul = terminated || nul != std::string::npos;
    }
    ~Text() { std::free(chars); }
    Text(const Text &) = delete;
    Text &operator=(const Text &) = delete;
    // What the contract takes: min to max decimal digits before a NUL.
    FUZZ_NO_COVERAGE bool valid(int min, int max) const {
        const int n = static_cast<int>(value.size());
        return hasNul && n >= min && n <= max && value.find_first_not_of("0123456789") == std::string::npos;
    }
};

// The reference's verdict on a plain-text PIN field: the PIN, or the code.
FUZZ_NO_COVERAGE int32_t judge(int32_t format, const Bytes &field, std::string &pin) {
    const std::string h = kvxtest::toHex(field);
    auto value = [&h](size_t i) { return std::stoi(h.substr(i, 1), nullptr, 16); };
    if (value(0) != format) return KVX_ERR_PIN_CONTROL;
    const int n = value(1);
    if (n < 4 || n > 12) return KVX_ERR_PIN_LENGTH;
    for (int i = 0; i < n; ++i)
        if (value(2 + i) > 9) return KVX_ERR_PIN_DIGIT;
    for (int i = 2 + n; i < 16; ++i) {
        const int v = value(i);
        if ((format == 0 && v != 15) || (format == 3 && v < 10) || (format == 4 && v != 10))
            return KVX_ERR_PIN_FILL;
    }
    pin = h.substr(2, static_cast<size_t>(n));
    return n;
}

// The random bytes that give back the fill (formats 1, 3) or random half
// (format 4) of a valid field: the inverse of the library's rule.
FUZZ_NO_COVERAGE Bytes carriedRandom(int32_t format, const Bytes &field, int pinLength) {
    if (format == 4) return Bytes(field.begin() + 8, field.end());
    Bytes random(8, 0);
    const std::string h = kvxtest::toHex(field);
    for (int k = 0; 2 + pinLength + k < 16; ++k) {
        int v = std::stoi(h.substr(static_cast<size_t>(2 + pinLength + k), 1), nullptr, 16);
        if (format == 3) v -= 10;
        random[static_cast<size_t>(k / 2)] |= static_cast<uint8_t>(k % 2 ? v : v << 4);
    }
    return random;
}

void checkDecoding(Reader &in) {
    const int32_t format = kFormats[in.byte() % 6], to = kFormats[in.byte() % 6];
    const uint8_t flags = in.byte();
    Bytes key(32), toKey(32), block(16), random(8);
    in.bytes(key.data(), 32);
    in.bytes(toKey.data(), 32);
    in.bytes(block.data(), 16);
    in.bytes(random.data(), 8);
    const int32_t length = keyLength(in, format), toLength = keyLength(in, to);
    const Text pan(in, 22, 20, (flags & 1) != 0, (flags & 2) != 0);
    const char *panArg = (flags & 4) != 0 ? nullptr : pan.chars;

    // Deciphering.
    int32_t expected = 0;
    std::string pin;
    Bytes field;
    if (!known(format)) {
        expected = KVX_ERR_PIN_FORMAT;
    } else if (usesPan(format) && panArg == nullptr) {
        expected = KVX_ERR_NULL;
    } else if (!keyFits(format, length)) {
        expected = KVX_ERR_KEY_LENGTH;
    } else if (usesPan(format) && !pan.valid(12, 19)) {
        expected = KVX_ERR_PAN;
    } else {
        key.resize(static_cast<size_t>(length));
        block.resize(static_cast<size_t>(blockSize(format)));
        field = kvxtest::openReference(format, block, pan.value, key);
        expected = judge(format, field, pin);
    }
    uint8_t *blockCopy = static_cast<uint8_t *>(std::malloc(static_cast<size_t>(blockSize(format))));
    std::memcpy(blockCopy, block.data(), static_cast<size_t>(blockSize(format)));
    char out[KVX_PIN_TEXT_MAX + 3];
    std::memset(out, '~', sizeof out);
    const int32_t got = kvx_pin_decrypt(format, blockCopy, panArg, key.data(), length, out);
    FUZZ_CHECK(got == expected);
    if (got < 0) {
        for (char c : out) FUZZ_CHECK(c == '~');
    } else {
        FUZZ_CHECK(std::string(out) == pin && out[got + 1] == '~');
        // Encoded again from what the block carries: the same block.
        const Bytes carried = carriedRandom(format, field, got);
        uint8_t again[KVX_PIN_BLOCK_MAX];
        FUZZ_CHECK(kvx_pin_encrypt(format, out, panArg, key.data(), length, carried.data(), 8, again) ==
                   blockSize(format));
        FUZZ_CHECK(std::memcmp(again, block.data(), static_cast<size_t>(blockSize(format))) == 0);
    }

    // Translating the same block refuses it the same way, or gives a block of
    // the same PIN.
    if (known(format) && known(to) && panArg != nullptr && keyFits(format, length) && keyFits(to, toLength) &&
        pan.valid(12, 19)) {
        uint8_t translated[KVX_PIN_BLOCK_MAX + 1];
        std::memset(translated, 0x5A, sizeof translated);
        const int32_t size = kvx_pin_translate(format, key.data(), length, blockCopy, to, toKey.data(), toLength,
                                               panArg, (flags & 8) != 0 ? nullptr : random.data(), 8, translated);
        FUZZ_CHECK(translated[blockSize(to)] == 0x5A);
        if (expected < 0) {
            FUZZ_CHECK(size == expected && translated[0] == 0x5A);
        } else {
            FUZZ_CHECK(size == blockSize(to));
            char back[KVX_PIN_TEXT_MAX];
            FUZZ_CHECK(kvx_pin_decrypt(to, translated, panArg, toKey.data(), toLength, back) == expected);
            FUZZ_CHECK(std::string(back) == pin);
        }
        // The block in a batch under prepared keys (1 to 20 copies, past the
        // lanes' widths): each copy gets the raw call's result, and with the
        // same random bytes its very block.
        KvxPreparedKey from, into;
        if (kvx_key_prepare(format == 4 ? KVX_CIPHER_AES : KVX_CIPHER_TDES, key.data(), length, &from) == KVX_OK &&
            kvx_key_prepare(to == 4 ? KVX_CIPHER_AES : KVX_CIPHER_TDES, toKey.data(), toLength, &into) == KVX_OK) {
            const size_t count = 1 + (flags >> 4) % 20;
            const size_t fromSize = static_cast<size_t>(blockSize(format)), toSize = static_cast<size_t>(blockSize(to));
            uint8_t blocks[20 * 16], randoms[20 * 8], outs[20 * 16 + 1];
            const char *pans[20];
            int32_t results[20];
            for (size_t i = 0; i < count; ++i) {
                std::memcpy(blocks + i * fromSize, blockCopy, fromSize);
                std::memcpy(randoms + i * 8, random.data(), 8);
                pans[i] = panArg;
            }
            std::memset(outs, 0x5A, sizeof outs);
            const bool own = (flags & 8) != 0;
            const int32_t n = kvx_pin_translate_prepared_many(
                format, &from, static_cast<int32_t>(count), blocks, static_cast<int32_t>(count * fromSize), pans, to,
                &into, own ? nullptr : randoms, own ? 0 : static_cast<int32_t>(count * 8), results, outs,
                static_cast<int32_t>(count * toSize));
            FUZZ_CHECK(n == (size < 0 ? 0 : static_cast<int32_t>(count)));
            FUZZ_CHECK(outs[count * toSize] == 0x5A);
            for (size_t i = 0; i < count; ++i) {
                FUZZ_CHECK(results[i] == size);
                if (size < 0) FUZZ_CHECK(outs[i * toSize] == 0x5A);
                else if (!own) FUZZ_CHECK(std::memcmp(outs + i * toSize, translated, toSize) == 0);
            }
        }
        kvx_key_wipe(&from);
        kvx_key_wipe(&into);
    }
    std::free(blockCopy);
}

void checkEncoding(Reader &in) {
    const int32_t format = kFormats[in.byte() % 6];
    const uint8_t flags = in.byte();
    Bytes key(32), random(8);
    in.bytes(key.data(), 32);
    in.bytes(random.data(), 8);
    const int32_t length = keyLength(in, format);
    const int32_t randomLength = (flags & 16) != 0 ? in.byte() % 9 : 8;
    const Text pin(in, 14, 13, (flags & 1) != 0, (flags & 2) != 0);
    const Text pan(in, 22, 20, (flags & 4) != 0, (flags & 8) != 0);
    const uint8_t *randomArg = (flags & 32) != 0 ? nullptr : random.data();

    int32_t expected = blockSize(format);
    if (!known(format)) {
        expected = KVX_ERR_PIN_FORMAT;
    } else if (!keyFits(format, length)) {
        expected = KVX_ERR_KEY_LENGTH;
    } else if (!pin.valid(4, 12)) {
        expected = KVX_ERR_PIN;
    } else if (usesPan(format) && !pan.valid(12, 19)) {
        expected = KVX_ERR_PAN;
    } else if (randomArg != nullptr && randomLength < 8) {
        expected = KVX_ERR_RANDOM_LENGTH;
    }
    uint8_t block[KVX_PIN_BLOCK_MAX + 1];
    std::memset(block, 0x5A, sizeof block);
    const int32_t got = kvx_pin_encrypt(format, pin.chars, pan.chars, key.data(), length, randomArg,
                                        randomLength, block);
    FUZZ_CHECK(got == expected);
    FUZZ_CHECK(block[got > 0 ? got : 0] == 0x5A);
    if (got > 0) {
        key.resize(static_cast<size_t>(length));
        if (randomArg != nullptr) {
            const Bytes want = kvxtest::referenceBlock(format, pin.value, pan.value, key, random);
            FUZZ_CHECK(std::memcmp(block, want.data(), want.size()) == 0);
        }
        char back[KVX_PIN_TEXT_MAX];
        FUZZ_CHECK(kvx_pin_decrypt(format, block, pan.chars, key.data(), length, back) ==
                   static_cast<int32_t>(pin.value.size()));
        FUZZ_CHECK(pin.value == back);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    Reader in{data, size};
    checkDecoding(in);
    checkEncoding(in);
    return 0;
}
