// The PIN block exports touch no heap (counter: no_heap.h): every format,
// key length and PIN length, the library's own random bytes and the
// caller's, translation between every pair of formats (also under
// prepared keys), and the refusals,
// also as the first calls on a new thread.
#include <gtest/gtest.h>

#include <cstdint>

#include "exports/no_heap.h"
#include "kvx/kvx.h"

namespace {

using kvxtest::allocationsDuring;
using kvxtest::allocationsOnNewThread;
using kvxtest::NoHeap;

const uint8_t kKey[32] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF, 0xFE, 0xDC, 0xBA,
                          0x98, 0x76, 0x54, 0x32, 0x10, 0x0F, 0x1E, 0x2D, 0x3C, 0x4B, 0x5A,
                          0x69, 0x78, 0x87, 0x96, 0xA5, 0xB4, 0xC3, 0xD2, 0xE1, 0xF0};
const uint8_t kRandom[8] = {0x2F, 0x69, 0xAD, 0xDE, 0x2E, 0x9E, 0x7A, 0xCE};
const int32_t kFormats[] = {KVX_PIN_FORMAT_0, KVX_PIN_FORMAT_1, KVX_PIN_FORMAT_3, KVX_PIN_FORMAT_4};
const char *const kPan = "4111111111111111";

int32_t keyFor(int32_t format, int i) {
    const int32_t tdes[] = {8, 16, 24}, aes[] = {16, 24, 32};
    return format == KVX_PIN_FORMAT_4 ? aes[i] : tdes[i];
}

void pinCalls() {
    const char *pins[] = {"1234", "12345", "123456789012"};
    uint8_t block[KVX_PIN_BLOCK_MAX], other[KVX_PIN_BLOCK_MAX];
    char pin[KVX_PIN_TEXT_MAX];
    for (int32_t format : kFormats)
        for (int k = 0; k < 3; ++k)
            for (const char *p : pins) {
                const int32_t keyLength = keyFor(format, k);
                kvx_pin_encrypt(format, p, kPan, kKey, keyLength, kRandom, 8, block);
                kvx_pin_decrypt(format, block, kPan, kKey, keyLength, pin);
                kvx_pin_encrypt(format, p, kPan, kKey, keyLength, nullptr, 0, block);
                kvx_pin_decrypt(format, block, kPan, kKey, keyLength, pin);
                for (int32_t to : kFormats) {
                    kvx_pin_translate(format, kKey, keyLength, block, to, kKey, keyFor(to, 2), kPan, nullptr, 0,
                                      other);
                    kvx_pin_translate(format, kKey, keyLength, block, to, kKey, keyFor(to, 0), kPan, kRandom, 8,
                                      other);
                }
                // A block of another format, refused on its fields.
                kvx_pin_decrypt(format == KVX_PIN_FORMAT_0 ? KVX_PIN_FORMAT_3 : KVX_PIN_FORMAT_0, block, kPan,
                                kKey, 16, pin);
            }
    // Argument refusals.
    kvx_pin_encrypt(2, "1234", kPan, kKey, 16, nullptr, 0, block);
    kvx_pin_encrypt(0, nullptr, kPan, kKey, 16, nullptr, 0, block);
    kvx_pin_encrypt(4, "1234", kPan, kKey, 8, nullptr, 0, block);
    kvx_pin_encrypt(0, "123", kPan, kKey, 16, nullptr, 0, block);
    kvx_pin_encrypt(0, "1234", "12345678901", kKey, 16, nullptr, 0, block);
    kvx_pin_encrypt(1, "1234", nullptr, kKey, 16, kRandom, 7, block);
    kvx_pin_decrypt(0, block, "4111x11111111111", kKey, 16, pin);
    kvx_pin_translate(0, kKey, 16, block, 9, kKey, 16, kPan, nullptr, 0, other);

    // Under prepared keys: every pair of formats, then keys not prepared or
    // of the other cipher.
    static KvxPreparedKey tdes, aes, zero;
    kvx_key_prepare(KVX_CIPHER_TDES, kKey, 16, &tdes);
    kvx_key_prepare(KVX_CIPHER_AES, kKey, 32, &aes);
    for (int32_t format : kFormats) {
        kvx_pin_encrypt(format, "1234", kPan, kKey, format == KVX_PIN_FORMAT_4 ? 32 : 16, kRandom, 8, block);
        for (int32_t to : kFormats) {
            const KvxPreparedKey *from = format == KVX_PIN_FORMAT_4 ? &aes : &tdes;
            kvx_pin_translate_prepared(format, from, block, to, to == KVX_PIN_FORMAT_4 ? &aes : &tdes, kPan, nullptr,
                                       0, other);
            kvx_pin_translate_prepared(format, from, block, to, to == KVX_PIN_FORMAT_4 ? &tdes : &aes, kPan, kRandom,
                                       8, other);
        }
    }
    kvx_pin_translate_prepared(0, &zero, block, 0, &tdes, kPan, nullptr, 0, other);
    // Many blocks at once: the groups of 16, the lanes, one refusal.
    static uint8_t many[40 * 8], manyOut[40 * 8];
    static const char *manyPans[40];
    static int32_t results[40];
    static uint8_t manyRandom[40 * 8];
    for (int i = 0; i < 40; ++i) {
        kvx_pin_encrypt(0, "1234", kPan, kKey, 16, nullptr, 0, many + 8 * i);
        manyPans[i] = kPan;
    }
    kvx_pin_translate_prepared_many(0, &tdes, 40, many, sizeof many, manyPans, 3, &tdes, manyRandom,
                                    sizeof manyRandom, results, manyOut, sizeof manyOut);
    kvx_pin_translate_prepared_many(0, &tdes, 3, many, sizeof many, manyPans, 4, &aes, nullptr, 0, results, manyOut,
                                    sizeof manyOut);
    kvx_pin_translate_prepared_many(0, &zero, 3, many, sizeof many, manyPans, 0, &tdes, nullptr, 0, results, manyOut,
                                    sizeof manyOut);
    kvx_key_wipe(&tdes);
    kvx_key_wipe(&aes);
}

TEST_F(NoHeap, PinBlockExports) {
    EXPECT_EQ(allocationsDuring(pinCalls), 0);
}

// The library's own random bytes come from the system's generator, which
// sets up nothing per thread.
TEST_F(NoHeap, PinBlockFirstCallsOnANewThread) {
    EXPECT_EQ(allocationsOnNewThread(pinCalls), 0);
}

}  // namespace
