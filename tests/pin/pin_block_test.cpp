// PIN blocks through libkvx.so: the published vectors; blocks of every
// format, key length, PIN length and PAN length against the same blocks
// built and enciphered with OpenSSL here (pin_reference.h); the randomness;
// the refusals; translation, also under prepared keys against the raw-key
// call; and format 0 under single DES against the library's own PIN cipher.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "kvx/kvx.h"
#include "pin/pin_reference.h"
#include "vectors/pin_vectors.h"

namespace {

using kvxtest::Bytes;
using kvxtest::fromHex;
using kvxtest::toHex;

const int32_t kAllFormats[] = {KVX_PIN_FORMAT_0, KVX_PIN_FORMAT_1, KVX_PIN_FORMAT_3, KVX_PIN_FORMAT_4};

const Bytes kTdes8 = fromHex("0123456789ABCDEF");
const Bytes kTdes16 = fromHex("0123456789ABCDEFFEDCBA9876543210");
const Bytes kTdes24 = fromHex("0123456789ABCDEF23456789ABCDEF01456789ABCDEF0123");
const Bytes kAes16 = fromHex("000102030405060708090A0B0C0D0E0F");
const Bytes kAes32 = fromHex("000102030405060708090A0B0C0D0E0F101112131415161718191A1B1C1D1E1F");

int32_t blockSize(int32_t format) { return format == KVX_PIN_FORMAT_4 ? 16 : 8; }

std::vector<int32_t> keyLengths(int32_t format) {
    return format == KVX_PIN_FORMAT_4 ? std::vector<int32_t>{16, 24, 32} : std::vector<int32_t>{8, 16, 24};
}

int32_t sizeOf(const Bytes &b) { return static_cast<int32_t>(b.size()); }

struct Sealed {
    int32_t result;
    Bytes block;
};

// A call that writes a block, into sentinel bytes: nothing may be written
// past the block, or at all when the call refuses.
Sealed intoSentinels(const std::function<int32_t(uint8_t *)> &call) {
    uint8_t out[KVX_PIN_BLOCK_MAX + 8];
    std::memset(out, 0xA5, sizeof out);
    const int32_t r = call(out);
    const size_t written = r > 0 ? static_cast<size_t>(r) : 0;
    for (size_t i = written; i < sizeof out; ++i) EXPECT_EQ(out[i], 0xA5) << "byte " << i << " written";
    return {r, Bytes(out, out + written)};
}

Sealed encrypt(int32_t format, const std::string &pin, const char *pan, const Bytes &key,
               const Bytes *random) {
    return intoSentinels([&](uint8_t *out) {
        return kvx_pin_encrypt(format, pin.c_str(), pan, key.data(), sizeOf(key),
                               random ? random->data() : nullptr, random ? sizeOf(*random) : 0, out);
    });
}

Sealed translate(int32_t from, const Bytes &fromKey, const Bytes &block, int32_t to, const Bytes &toKey,
                 const char *pan, const Bytes *random) {
    return intoSentinels([&](uint8_t *out) {
        return kvx_pin_translate(from, fromKey.data(), sizeOf(fromKey), block.data(), to, toKey.data(),
                                 sizeOf(toKey), pan, random ? random->data() : nullptr,
                                 random ? sizeOf(*random) : 0, out);
    });
}

struct Opened {
    int32_t result;
    std::string pin;
};

// kvx_pin_decrypt into sentinel characters: the digits and a NUL on success,
// nothing at all on a refusal.
Opened decrypt(int32_t format, const Bytes &block, const char *pan, const Bytes &key) {
    char pin[KVX_PIN_TEXT_MAX + 4];
    std::memset(pin, '#', sizeof pin);
    const int32_t r = kvx_pin_decrypt(format, block.data(), pan, key.data(), sizeOf(key), pin);
    const size_t kept = r >= 0 ? static_cast<size_t>(r) + 1 : 0;
    if (r >= 0) {
        EXPECT_EQ(pin[r], '\0');
    }
    for (size_t i = kept; i < sizeof pin; ++i) EXPECT_EQ(pin[i], '#') << "character " << i << " written";
    return {r, r >= 0 ? std::string(pin, static_cast<size_t>(r)) : std::string()};
}

struct Draw {
    std::mt19937 rng;
    std::string digits(int n) {
        std::string s;
        for (int i = 0; i < n; ++i) s += static_cast<char>('0' + rng() % 10);
        return s;
    }
    Bytes bytes(int n) {
        Bytes b;
        for (int i = 0; i < n; ++i) b.push_back(static_cast<uint8_t>(rng()));
        return b;
    }
};

// ---- published vectors ------------------------------------------------------

TEST(PinVectors, ClearBlocksOfFormats013UnderEveryTdesKeyLength) {
    for (const auto &row : kvxtest::kClearPinVectors) {
        SCOPED_TRACE(row.source);
        const Bytes random = row.random ? fromHex(row.random) : Bytes(8, 0);
        // The reference's own reading agrees with the published block.
        EXPECT_EQ(toHex(kvxtest::clearBlock(row.format, row.pin, row.pan ? row.pan : "", random)), row.clear);
        for (const Bytes &key : {kTdes8, kTdes16, kTdes24}) {
            const Sealed s = encrypt(row.format, row.pin, row.pan, key, row.random ? &random : nullptr);
            ASSERT_EQ(s.result, 8);
            EXPECT_EQ(toHex(kvxtest::evpEcb(key, s.block, false, false)), row.clear);
            const Opened o = decrypt(row.format, kvxtest::sealTdes(key, fromHex(row.clear)), row.pan, key);
            EXPECT_EQ(o.result, static_cast<int32_t>(std::strlen(row.pin)));
            EXPECT_EQ(o.pin, row.pin);
        }
    }
}

TEST(PinVectors, Format4Blocks) {
    for (const auto &row : kvxtest::kFormat4Vectors) {
        SCOPED_TRACE(row.source);
        const Bytes key = fromHex(row.key), random = fromHex(row.random);
        EXPECT_EQ(toHex(kvxtest::referenceBlock(4, row.pin, row.pan, key, random)), row.block);
        const Sealed s = encrypt(KVX_PIN_FORMAT_4, row.pin, row.pan, key, &random);
        ASSERT_EQ(s.result, 16);
        EXPECT_EQ(toHex(s.block), row.block);
        const Opened o = decrypt(KVX_PIN_FORMAT_4, fromHex(row.block), row.pan, key);
        EXPECT_EQ(o.result, 4);
        EXPECT_EQ(o.pin, row.pin);
    }
}

// ---- every format, key length, PIN length and PAN length ------------------

TEST(PinBlocks, EveryFormatKeyPinAndPanLengthMatchesOpenssl) {
    Draw draw{std::mt19937(9564)};
    for (int32_t format : kAllFormats)
        for (int32_t keyLength : keyLengths(format))
            for (int pinLength = 4; pinLength <= 12; ++pinLength)
                for (int panLength = 12; panLength <= 19; ++panLength) {
                    const Bytes key = draw.bytes(keyLength), random = draw.bytes(8);
                    const std::string pin = draw.digits(pinLength), pan = draw.digits(panLength);
                    SCOPED_TRACE("format " + std::to_string(format) + " key " + toHex(key) + " PIN " + pin +
                                 " PAN " + pan);
                    const Sealed s = encrypt(format, pin, pan.c_str(), key, &random);
                    ASSERT_EQ(s.result, blockSize(format));
                    EXPECT_EQ(s.block, kvxtest::referenceBlock(format, pin, pan, key, random));
                    const Opened o = decrypt(format, s.block, pan.c_str(), key);
                    EXPECT_EQ(o.result, pinLength);
                    EXPECT_EQ(o.pin, pin);
                }
}

TEST(PinBlocks, LibraryDrawsItsOwnRandomBytesWhenGivenNone) {
    const std::string pin = "1234", pan = "4111111111111111";
    for (int32_t format : kAllFormats) {
        const Bytes key = format == KVX_PIN_FORMAT_4 ? kAes16 : kTdes16;
        std::set<Bytes> blocks;
        for (int i = 0; i < 16; ++i) {
            const Sealed s = encrypt(format, pin, pan.c_str(), key, nullptr);
            ASSERT_EQ(s.result, blockSize(format));
            blocks.insert(s.block);
            EXPECT_EQ(decrypt(format, s.block, pan.c_str(), key).pin, pin);
            const std::string field = toHex(kvxtest::openReference(format, s.block, pan, key));
            EXPECT_EQ(field.substr(0, 6), std::to_string(format) + "41234");
            // The fill, as each format has it.
            const std::string fill = field.substr(6, 10);
            if (format == KVX_PIN_FORMAT_0) {
                EXPECT_EQ(fill, "FFFFFFFFFF");
            } else if (format == KVX_PIN_FORMAT_3) {
                EXPECT_EQ(fill.find_first_of("0123456789"), std::string::npos) << fill;
            } else if (format == KVX_PIN_FORMAT_4) {
                EXPECT_EQ(fill, "AAAAAAAAAA");
            }
        }
        // Format 0 has nothing random; the others' 40 or 64 random bits never repeat here.
        EXPECT_EQ(blocks.size(), format == KVX_PIN_FORMAT_0 ? 1u : 16u) << "format " << format;
    }
}

TEST(PinBlocks, Format3MapsEveryRandomHalfIntoAToF) {
    const std::string pan = "5555555551234567";
    for (unsigned v = 0; v < 16; ++v) {
        const Bytes random(8, static_cast<uint8_t>(v << 4 | v));
        const Sealed s = encrypt(KVX_PIN_FORMAT_3, "1234", pan.c_str(), kTdes16, &random);
        ASSERT_EQ(s.result, 8);
        const std::string field = toHex(kvxtest::openReference(3, s.block, pan, kTdes16));
        EXPECT_EQ(field.substr(6), std::string(10, "0123456789ABCDEF"[10 + v % 6])) << "half " << v;
    }
}

TEST(PinBlocks, RandomBytesAreTakenFromTheFirstOnly) {
    Draw draw{std::mt19937(3)};
    const Bytes first = draw.bytes(8);
    Bytes longer = first;
    for (int i = 0; i < 24; ++i) longer.push_back(static_cast<uint8_t>(i * 37));
    for (int32_t format : kAllFormats) {
        const Bytes key = format == KVX_PIN_FORMAT_4 ? kAes32 : kTdes24;
        EXPECT_EQ(encrypt(format, "123456", "4761739001010119", key, &longer).block,
                  encrypt(format, "123456", "4761739001010119", key, &first).block)
            << "format " << format;
    }
}

TEST(PinBlocks, Format1ReadsNoPan) {
    const Bytes random = fromHex("0123456789ABCDEF");
    const Sealed withNull = encrypt(KVX_PIN_FORMAT_1, "98765", nullptr, kTdes16, &random);
    ASSERT_EQ(withNull.result, 8);
    EXPECT_EQ(encrypt(KVX_PIN_FORMAT_1, "98765", "not a PAN", kTdes16, &random).block, withNull.block);
    EXPECT_EQ(toHex(kvxtest::evpEcb(kTdes16, withNull.block, false, false)), "1598765012345678");
    EXPECT_EQ(decrypt(KVX_PIN_FORMAT_1, withNull.block, nullptr, kTdes16).pin, "98765");
}

// The single-DES case of format 0 is the block of the library's own PIN cipher.
TEST(PinBlocks, Format0UnderSingleDesIsTheCardDesBlock) {
    Draw draw{std::mt19937(1016)};
    for (int i = 0; i < 200; ++i) {
        const Bytes key = draw.bytes(8);
        const std::string pin = draw.digits(6), pan = draw.digits(16), keyText = toHex(key);
        uint8_t expected[8];
        char pinText[6];
        std::memcpy(pinText, pin.data(), 6);
        KVX_Kivex_CardDes(pan.c_str(), keyText.c_str(), pinText, expected, 'e');
        const Sealed s = encrypt(KVX_PIN_FORMAT_0, pin, pan.c_str(), key, nullptr);
        EXPECT_EQ(s.block, Bytes(expected, expected + 8)) << keyText << " " << pin << " " << pan;
        EXPECT_EQ(decrypt(KVX_PIN_FORMAT_0, s.block, pan.c_str(), key).pin, pin);
    }
}

// ---- decoding refusals ------------------------------------------------------

TEST(PinDecode, RefusesEachInvalidFieldWithItsCode) {
    for (const auto &row : kvxtest::kBadPinVectors) {
        SCOPED_TRACE(std::string(row.source) + ": " + row.data);
        Bytes key, block;
        if (row.key != nullptr) {
            key = fromHex(row.key);
            block = fromHex(row.data);
        } else if (row.format == KVX_PIN_FORMAT_4) {
            key = kAes16;
            block = kvxtest::sealAes(key, fromHex(row.data), row.pan);
        } else {
            key = kTdes16;
            block = kvxtest::sealTdes(key, fromHex(row.data));
        }
        EXPECT_EQ(decrypt(row.format, block, row.pan, key).result, row.error);
        // Translation refuses the same block the same way.
        const char *pan = row.pan ? row.pan : "5555555551234567";
        EXPECT_EQ(translate(row.format, key, block, KVX_PIN_FORMAT_0, kTdes16, pan, nullptr).result, row.error);
    }
}

TEST(PinDecode, AcceptsEveryFillItsFormatAllows) {
    const char *zeros = "0000000000000000";
    EXPECT_EQ(decrypt(1, kvxtest::sealTdes(kTdes16, fromHex("1412340123456789")), nullptr, kTdes16).pin, "1234");
    EXPECT_EQ(decrypt(1, kvxtest::sealTdes(kTdes16, fromHex("1C123456789012FA")), nullptr, kTdes16).pin,
              "123456789012");
    EXPECT_EQ(decrypt(3, kvxtest::sealTdes(kTdes16, fromHex("341234ABCDEFFEDC")), zeros, kTdes16).pin, "1234");
    for (const char *randomHalf : {"0000000000000000", "FFFFFFFFFFFFFFFF", "0123456789ABCDEF"}) {
        const Bytes field = fromHex(std::string("441234AAAAAAAAAA") + randomHalf);
        EXPECT_EQ(decrypt(4, kvxtest::sealAes(kAes16, field, "4111111111111111"), "4111111111111111", kAes16).pin,
                  "1234");
    }
}

// A block read with another card number or key does not decode to a PIN
// (the tool printed "123456" for both before the fields were checked).
TEST(PinDecode, RefusesTheWrongCardNumberOrKey) {
    const char *pan = "4761739001010119";
    const Sealed s0 = encrypt(KVX_PIN_FORMAT_0, "123456", pan, kTdes16, nullptr);
    EXPECT_EQ(decrypt(KVX_PIN_FORMAT_0, s0.block, "4761739001010219", kTdes16).result, KVX_ERR_PIN_FILL);
    EXPECT_LT(decrypt(KVX_PIN_FORMAT_0, s0.block, "5413330089010129", kTdes16).result, 0);
    EXPECT_LT(decrypt(KVX_PIN_FORMAT_0, s0.block, pan, kTdes24).result, 0);
    const Sealed s4 = encrypt(KVX_PIN_FORMAT_4, "123456", pan, kAes16, nullptr);
    EXPECT_LT(decrypt(KVX_PIN_FORMAT_4, s4.block, "4761739001010118", kAes16).result, 0);
    EXPECT_LT(decrypt(KVX_PIN_FORMAT_4, s4.block, "47617390010101190", kAes16).result, 0);
    EXPECT_LT(decrypt(KVX_PIN_FORMAT_4, s4.block, pan, kAes32).result, 0);
}

// ---- argument refusals ------------------------------------------------------

struct Refusal {
    const char *what;
    int32_t expected;
    std::function<int32_t(uint8_t *block, char *pin)> call;
};

TEST(PinArguments, EachRefusalReturnsItsCodeAndWritesNothing) {
    const char *pan = "4111111111111111";
    const uint8_t *t16 = kTdes16.data(), *a16 = kAes16.data();
    const Bytes random = fromHex("0123456789ABCDEF");
    const uint8_t *r = random.data();
    const Bytes block0 = encrypt(0, "1234", pan, kTdes16, nullptr).block;
    const Bytes block4 = encrypt(4, "1234", pan, kAes16, &random).block;
    const uint8_t *b0 = block0.data(), *b4 = block4.data();
    auto enc = [&](int32_t format, const char *pin, const char *p, const uint8_t *key, int32_t keyLength,
                   const uint8_t *rnd, int32_t rndLength) {
        return [=](uint8_t *out, char *) {
            return kvx_pin_encrypt(format, pin, p, key, keyLength, rnd, rndLength, out);
        };
    };
    auto dec = [&](int32_t format, const uint8_t *block, const char *p, const uint8_t *key, int32_t keyLength) {
        return [=](uint8_t *, char *pin) { return kvx_pin_decrypt(format, block, p, key, keyLength, pin); };
    };
    auto tr = [&](int32_t from, const uint8_t *fromKey, int32_t fromLength, const uint8_t *block, int32_t to,
                  const uint8_t *toKey, int32_t toLength, const char *p, const uint8_t *rnd, int32_t rndLength) {
        return [=](uint8_t *out, char *) {
            return kvx_pin_translate(from, fromKey, fromLength, block, to, toKey, toLength, p, rnd, rndLength, out);
        };
    };
    const std::vector<Refusal> refusals = {
        {"encrypt: format 2", KVX_ERR_PIN_FORMAT, enc(2, "1234", pan, t16, 16, r, 8)},
        {"encrypt: format -1", KVX_ERR_PIN_FORMAT, enc(-1, "1234", pan, t16, 16, r, 8)},
        {"encrypt: format 5", KVX_ERR_PIN_FORMAT, enc(5, "1234", pan, t16, 16, r, 8)},
        {"encrypt: format 0x100", KVX_ERR_PIN_FORMAT, enc(0x100, "1234", pan, t16, 16, r, 8)},
        {"encrypt: null PIN", KVX_ERR_NULL, enc(0, nullptr, pan, t16, 16, r, 8)},
        {"encrypt: null key", KVX_ERR_NULL, enc(0, "1234", pan, nullptr, 16, r, 8)},
        {"encrypt: null PAN, format 0", KVX_ERR_NULL, enc(0, "1234", nullptr, t16, 16, r, 8)},
        {"encrypt: null PAN, format 3", KVX_ERR_NULL, enc(3, "1234", nullptr, t16, 16, r, 8)},
        {"encrypt: null PAN, format 4", KVX_ERR_NULL, enc(4, "1234", nullptr, a16, 16, r, 8)},
        {"encrypt: TDES key of 0", KVX_ERR_KEY_LENGTH, enc(0, "1234", pan, t16, 0, r, 8)},
        {"encrypt: TDES key of 7", KVX_ERR_KEY_LENGTH, enc(1, "1234", pan, t16, 7, r, 8)},
        {"encrypt: TDES key of 9", KVX_ERR_KEY_LENGTH, enc(3, "1234", pan, t16, 9, r, 8)},
        {"encrypt: TDES key of 32", KVX_ERR_KEY_LENGTH, enc(0, "1234", pan, kAes32.data(), 32, r, 8)},
        {"encrypt: TDES key of -8", KVX_ERR_KEY_LENGTH, enc(0, "1234", pan, t16, -8, r, 8)},
        {"encrypt: AES key of 8", KVX_ERR_KEY_LENGTH, enc(4, "1234", pan, a16, 8, r, 8)},
        {"encrypt: AES key of 15", KVX_ERR_KEY_LENGTH, enc(4, "1234", pan, a16, 15, r, 8)},
        {"encrypt: AES key of 33", KVX_ERR_KEY_LENGTH, enc(4, "1234", pan, kAes32.data(), 33, r, 8)},
        {"encrypt: empty PIN", KVX_ERR_PIN, enc(0, "", pan, t16, 16, r, 8)},
        {"encrypt: 3-digit PIN", KVX_ERR_PIN, enc(0, "123", pan, t16, 16, r, 8)},
        {"encrypt: 13-digit PIN", KVX_ERR_PIN, enc(4, "1234567890123", pan, a16, 16, r, 8)},
        {"encrypt: PIN with a letter", KVX_ERR_PIN, enc(1, "12a4", pan, t16, 16, r, 8)},
        {"encrypt: PIN with a space", KVX_ERR_PIN, enc(3, "1234 ", pan, t16, 16, r, 8)},
        {"encrypt: PIN with a sign", KVX_ERR_PIN, enc(0, "+1234", pan, t16, 16, r, 8)},
        {"encrypt: empty PAN", KVX_ERR_PAN, enc(0, "1234", "", t16, 16, r, 8)},
        {"encrypt: 11-digit PAN", KVX_ERR_PAN, enc(3, "1234", "12345678901", t16, 16, r, 8)},
        {"encrypt: 20-digit PAN", KVX_ERR_PAN, enc(4, "1234", "12345678901234567890", a16, 16, r, 8)},
        {"encrypt: PAN with a letter", KVX_ERR_PAN, enc(0, "1234", "4111x11111111111", t16, 16, r, 8)},
        {"encrypt: PAN with a space", KVX_ERR_PAN, enc(0, "1234", "4111111111111111 ", t16, 16, r, 8)},
        {"encrypt: 7 random bytes, format 0", KVX_ERR_RANDOM_LENGTH, enc(0, "1234", pan, t16, 16, r, 7)},
        {"encrypt: 0 random bytes, format 1", KVX_ERR_RANDOM_LENGTH, enc(1, "1234", pan, t16, 16, r, 0)},
        {"encrypt: -1 random bytes, format 3", KVX_ERR_RANDOM_LENGTH, enc(3, "1234", pan, t16, 16, r, -1)},
        {"encrypt: 7 random bytes, format 4", KVX_ERR_RANDOM_LENGTH, enc(4, "1234", pan, a16, 16, r, 7)},
        // The first refusal in the contract's order wins.
        {"encrypt: format before null", KVX_ERR_PIN_FORMAT, enc(9, nullptr, nullptr, nullptr, 0, r, 0)},
        {"encrypt: null before key length", KVX_ERR_NULL, enc(0, nullptr, pan, t16, 5, r, 8)},
        {"encrypt: key length before PIN", KVX_ERR_KEY_LENGTH, enc(0, "12", pan, t16, 5, r, 8)},
        {"encrypt: PIN before PAN", KVX_ERR_PIN, enc(0, "12", "12", t16, 16, r, 8)},
        {"encrypt: PAN before random length", KVX_ERR_PAN, enc(0, "1234", "12", t16, 16, r, 1)},

        {"decrypt: format 2", KVX_ERR_PIN_FORMAT, dec(2, b0, pan, t16, 16)},
        {"decrypt: null block", KVX_ERR_NULL, dec(0, nullptr, pan, t16, 16)},
        {"decrypt: null key", KVX_ERR_NULL, dec(0, b0, pan, nullptr, 16)},
        {"decrypt: null PAN", KVX_ERR_NULL, dec(0, b0, nullptr, t16, 16)},
        {"decrypt: TDES key of 12", KVX_ERR_KEY_LENGTH, dec(0, b0, pan, t16, 12)},
        {"decrypt: AES key of 24 bytes too few", KVX_ERR_KEY_LENGTH, dec(4, b4, pan, a16, 20)},
        {"decrypt: 11-digit PAN", KVX_ERR_PAN, dec(0, b0, "12345678901", t16, 16)},
        {"decrypt: PAN with a letter", KVX_ERR_PAN, dec(4, b4, "41111111111111A1", a16, 16)},
        {"decrypt: PAN before the block", KVX_ERR_PAN, dec(3, b0, "1", t16, 16)},

        {"translate: from format 2", KVX_ERR_PIN_FORMAT, tr(2, t16, 16, b0, 0, t16, 16, pan, r, 8)},
        {"translate: to format 2", KVX_ERR_PIN_FORMAT, tr(0, t16, 16, b0, 2, t16, 16, pan, r, 8)},
        {"translate: null from-key", KVX_ERR_NULL, tr(0, nullptr, 16, b0, 4, a16, 16, pan, r, 8)},
        {"translate: null block", KVX_ERR_NULL, tr(0, t16, 16, nullptr, 4, a16, 16, pan, r, 8)},
        {"translate: null to-key", KVX_ERR_NULL, tr(0, t16, 16, b0, 4, nullptr, 16, pan, r, 8)},
        {"translate: null PAN, from format 0", KVX_ERR_NULL, tr(0, t16, 16, b0, 1, t16, 16, nullptr, r, 8)},
        {"translate: null PAN, to format 3", KVX_ERR_NULL, tr(1, t16, 16, b0, 3, t16, 16, nullptr, r, 8)},
        {"translate: from-key length", KVX_ERR_KEY_LENGTH, tr(0, t16, 12, b0, 4, a16, 16, pan, r, 8)},
        {"translate: to-key length", KVX_ERR_KEY_LENGTH, tr(4, a16, 16, b4, 0, t16, 32, pan, r, 8)},
        {"translate: 19-digit PAN with a letter", KVX_ERR_PAN, tr(0, t16, 16, b0, 4, a16, 16, "411111111111111111X", r, 8)},
        {"translate: random length before the block", KVX_ERR_RANDOM_LENGTH,
         tr(0, t16, 16, b4, 4, a16, 16, pan, r, 7)},
        {"translate: a valid block under the wrong format", KVX_ERR_PIN_CONTROL,
         tr(3, t16, 16, b0, 4, a16, 16, pan, r, 8)},
    };
    for (const Refusal &refusal : refusals) {
        uint8_t block[KVX_PIN_BLOCK_MAX];
        char pin[KVX_PIN_TEXT_MAX];
        std::memset(block, 0x5A, sizeof block);
        std::memset(pin, '#', sizeof pin);
        EXPECT_EQ(refusal.call(block, pin), refusal.expected) << refusal.what;
        EXPECT_EQ(block[0], 0x5A) << refusal.what;
        for (uint8_t b : block) EXPECT_EQ(b, 0x5A) << refusal.what;
        for (char c : pin) EXPECT_EQ(c, '#') << refusal.what;
    }
}

TEST(PinArguments, NoPanIsNeededWhereNeitherFormatUsesOne) {
    const Bytes random = fromHex("FEDCBA9876543210");
    const Sealed s = encrypt(KVX_PIN_FORMAT_1, "55501", nullptr, kTdes8, &random);
    ASSERT_EQ(s.result, 8);
    const Sealed t = translate(KVX_PIN_FORMAT_1, kTdes8, s.block, KVX_PIN_FORMAT_1, kTdes24, nullptr, &random);
    ASSERT_EQ(t.result, 8);
    EXPECT_EQ(t.block, encrypt(KVX_PIN_FORMAT_1, "55501", nullptr, kTdes24, &random).block);
}

// ---- translation ------------------------------------------------------------

TEST(PinTranslate, ChainFrom0Through4And1And3BackTo0KeepsThePin) {
    const char *pan = "5413330089010129";
    const Bytes finalKey = fromHex("1F2E3D4C5B6A79880123456789ABCDEF");
    for (int pinLength = 4; pinLength <= 12; ++pinLength) {
        const std::string pin = std::string("987654321098").substr(0, static_cast<size_t>(pinLength));
        struct Step {
            int32_t format;
            Bytes key;
        };
        const Step steps[] = {{0, kTdes16}, {4, kAes32}, {1, kTdes24}, {3, kTdes8}, {0, finalKey}};
        Bytes block = encrypt(steps[0].format, pin, pan, steps[0].key, nullptr).block;
        for (size_t i = 1; i < sizeof steps / sizeof steps[0]; ++i) {
            const Sealed t = translate(steps[i - 1].format, steps[i - 1].key, block, steps[i].format, steps[i].key,
                                       pan, nullptr);
            ASSERT_EQ(t.result, blockSize(steps[i].format)) << "step " << i;
            block = t.block;
            EXPECT_EQ(decrypt(steps[i].format, block, pan, steps[i].key).pin, pin) << "step " << i;
        }
        // Format 0 holds nothing random: the chain ends on the very block of the PIN.
        EXPECT_EQ(block, encrypt(0, pin, pan, finalKey, nullptr).block);
    }
}

TEST(PinTranslate, GivesTheBlockThatEncryptingThePinGives) {
    const char *pan = "6011000990139424";
    const Bytes random = fromHex("A1B2C3D4E5F60718");
    for (int32_t from : kAllFormats)
        for (int32_t to : kAllFormats) {
            const Bytes fromKey = from == KVX_PIN_FORMAT_4 ? kAes16 : kTdes16;
            const Bytes toKey = to == KVX_PIN_FORMAT_4 ? kAes32 : kTdes24;
            const Bytes block = encrypt(from, "24681357", pan, fromKey, nullptr).block;
            const Bytes expected = encrypt(to, "24681357", pan, toKey, &random).block;
            EXPECT_EQ(translate(from, fromKey, block, to, toKey, pan, &random).block, expected)
                << from << " to " << to;
            // In place: the new block over the old one.
            uint8_t buffer[KVX_PIN_BLOCK_MAX] = {};
            std::memcpy(buffer, block.data(), block.size());
            EXPECT_EQ(kvx_pin_translate(from, fromKey.data(), sizeOf(fromKey), buffer, to, toKey.data(), sizeOf(toKey),
                                        pan, random.data(), 8, buffer),
                      blockSize(to));
            EXPECT_EQ(Bytes(buffer, buffer + blockSize(to)), expected) << from << " to " << to << " in place";
        }
}

// ---- prepared keys ------------------------------------------------------------

struct PreparedPair {
    KvxPreparedKey from{}, to{};
    ~PreparedPair() {
        kvx_key_wipe(&from);
        kvx_key_wipe(&to);
    }
};

int32_t cipherOf(int32_t format) { return format == KVX_PIN_FORMAT_4 ? KVX_CIPHER_AES : KVX_CIPHER_TDES; }

// Random PINs, PANs, keys of every length and every pair of formats, good
// blocks and blocks of random bytes (mostly refused): the prepared call
// gives the raw call's result and block every time.
TEST(PinTranslatePrepared, MatchesTheRawKeyCallOnRandomInputs) {
    Draw d{std::mt19937(2024)};
    for (int round = 0; round < 40; ++round)
        for (int32_t from : kAllFormats)
            for (int32_t to : kAllFormats) {
                const auto fromLengths = keyLengths(from), toLengths = keyLengths(to);
                const Bytes fromKey = d.bytes(fromLengths[d.rng() % 3]), toKey = d.bytes(toLengths[d.rng() % 3]);
                const std::string pan = d.digits(12 + static_cast<int>(d.rng() % 8));
                const Bytes random = d.bytes(8);
                const Bytes block = round % 4 == 3 ? d.bytes(blockSize(from))
                                                   : encrypt(from, d.digits(4 + static_cast<int>(d.rng() % 9)),
                                                             pan.c_str(), fromKey, nullptr)
                                                         .block;
                PreparedPair p;
                ASSERT_EQ(kvx_key_prepare(cipherOf(from), fromKey.data(), sizeOf(fromKey), &p.from), 0);
                ASSERT_EQ(kvx_key_prepare(cipherOf(to), toKey.data(), sizeOf(toKey), &p.to), 0);
                const Sealed raw = translate(from, fromKey, block, to, toKey, pan.c_str(), &random);
                const Sealed prepared = intoSentinels([&](uint8_t *out) {
                    return kvx_pin_translate_prepared(from, &p.from, block.data(), to, &p.to, pan.c_str(),
                                                      random.data(), 8, out);
                });
                EXPECT_EQ(prepared.result, raw.result) << from << " to " << to;
                EXPECT_EQ(toHex(prepared.block), toHex(raw.block)) << from << " to " << to;
            }
}

// The published format 4 blocks, deciphered under their prepared key and
// enciphered again under it with the row's random half: the very block.
TEST(PinTranslatePrepared, Format4VectorsThroughAPreparedKey) {
    for (const kvxtest::Format4Vector &v : kvxtest::kFormat4Vectors) {
        SCOPED_TRACE(v.source);
        const Bytes key = fromHex(v.key), random = fromHex(v.random), block = fromHex(v.block);
        KvxPreparedKey p;
        ASSERT_EQ(kvx_key_prepare(KVX_CIPHER_AES, key.data(), sizeOf(key), &p), 0);
        uint8_t out[16];
        EXPECT_EQ(kvx_pin_translate_prepared(4, &p, block.data(), 4, &p, v.pan, random.data(), 8, out), 16);
        EXPECT_EQ(toHex(Bytes(out, out + 16)), toHex(block));
        kvx_key_wipe(&p);
    }
}

// Refusals in order, nothing written: KVX_ERR_PREPARED_KEY where the raw
// call checks the key's length, for a key not prepared or of the other
// cipher, on either side.
TEST(PinTranslatePrepared, RefusalsInOrderWriteNothing) {
    const char *pan = "4761739001010010";
    PreparedPair tdes, aes;
    ASSERT_EQ(kvx_key_prepare(KVX_CIPHER_TDES, kTdes16.data(), 16, &tdes.from), 0);
    ASSERT_EQ(kvx_key_prepare(KVX_CIPHER_TDES, kTdes24.data(), 24, &tdes.to), 0);
    ASSERT_EQ(kvx_key_prepare(KVX_CIPHER_AES, kAes16.data(), 16, &aes.from), 0);
    const KvxPreparedKey zero{};
    const Bytes block = encrypt(0, "1234", pan, kTdes16, nullptr).block;
    const Bytes random(8, 0x11);
    struct Case {
        const char *what;
        int32_t from;
        const KvxPreparedKey *fromKey;
        const uint8_t *block;
        int32_t to;
        const KvxPreparedKey *toKey;
        const char *pan;
        int32_t randomLength;
        int32_t error;
    };
    const Case cases[] = {
        {"from format", 2, &tdes.from, block.data(), 0, &tdes.to, pan, 8, KVX_ERR_PIN_FORMAT},
        {"to format", 0, &tdes.from, block.data(), 5, &tdes.to, pan, 8, KVX_ERR_PIN_FORMAT},
        {"null from key", 0, nullptr, block.data(), 0, &tdes.to, pan, 8, KVX_ERR_NULL},
        {"null block", 0, &tdes.from, nullptr, 0, &tdes.to, pan, 8, KVX_ERR_NULL},
        {"null to key", 0, &tdes.from, block.data(), 0, nullptr, pan, 8, KVX_ERR_NULL},
        {"null PAN", 0, &tdes.from, block.data(), 1, &tdes.to, nullptr, 8, KVX_ERR_NULL},
        {"from key not prepared", 0, &zero, block.data(), 0, &tdes.to, pan, 8, KVX_ERR_PREPARED_KEY},
        {"to key not prepared", 0, &tdes.from, block.data(), 0, &zero, pan, 8, KVX_ERR_PREPARED_KEY},
        {"AES key for format 0", 0, &aes.from, block.data(), 0, &tdes.to, pan, 8, KVX_ERR_PREPARED_KEY},
        {"TDES key for format 4", 0, &tdes.from, block.data(), 4, &tdes.to, pan, 8, KVX_ERR_PREPARED_KEY},
        {"prepared before the PAN", 0, &zero, block.data(), 0, &tdes.to, "12", 8, KVX_ERR_PREPARED_KEY},
        {"PAN", 0, &tdes.from, block.data(), 0, &tdes.to, "12345", 8, KVX_ERR_PAN},
        {"random length", 0, &tdes.from, block.data(), 1, &tdes.to, pan, 7, KVX_ERR_RANDOM_LENGTH},
        {"a format 0 block as format 3", 3, &tdes.from, block.data(), 0, &tdes.to, pan, 8, KVX_ERR_PIN_CONTROL},
    };
    for (const Case &c : cases) {
        const Sealed r = intoSentinels([&](uint8_t *out) {
            return kvx_pin_translate_prepared(c.from, c.fromKey, c.block, c.to, c.toKey, c.pan, random.data(),
                                              c.randomLength, out);
        });
        EXPECT_EQ(r.result, c.error) << c.what;
    }
}

// kvx_pin_translate_prepared_many against one kvx_pin_translate_prepared
// call a block: every pair of formats and key lengths, batches of 0 to 40
// (past the call's groups of 16 and the lanes' widths), good blocks mixed
// with random ones (mostly refused), PANs wrong or missing here and there.
// Each block's result and bytes must be the single call's, and a refused
// block's place in the output must keep the sentinel.
TEST(PinTranslatePreparedMany, EachBlockIsTheSingleCallsOnRandomBatches) {
    Draw d{std::mt19937(77)};
    const size_t counts[] = {0, 1, 2, 4, 5, 15, 16, 17, 33, 40};
    for (int32_t from : kAllFormats)
        for (int32_t to : kAllFormats)
            for (size_t count : counts) {
                SCOPED_TRACE(std::to_string(from) + " to " + std::to_string(to) + ", " + std::to_string(count));
                const auto fromLengths = keyLengths(from), toLengths = keyLengths(to);
                const Bytes fromKey = d.bytes(fromLengths[d.rng() % 3]), toKey = d.bytes(toLengths[d.rng() % 3]);
                PreparedPair p;
                ASSERT_EQ(kvx_key_prepare(cipherOf(from), fromKey.data(), sizeOf(fromKey), &p.from), 0);
                ASSERT_EQ(kvx_key_prepare(cipherOf(to), toKey.data(), sizeOf(toKey), &p.to), 0);
                std::vector<std::string> pans(count);
                std::vector<const char *> panPointers(count);
                Bytes blocks, random = d.bytes(static_cast<int>(8 * count));
                for (size_t i = 0; i < count; ++i) {
                    pans[i] = d.digits(12 + static_cast<int>(d.rng() % 8));
                    const Bytes block = d.rng() % 5 == 4 ? d.bytes(blockSize(from))
                                                         : encrypt(from, d.digits(4 + static_cast<int>(d.rng() % 9)),
                                                                   pans[i].c_str(), fromKey, nullptr)
                                                               .block;
                    blocks.insert(blocks.end(), block.begin(), block.end());
                    const unsigned fault = d.rng() % 16;
                    if (fault == 0) pans[i] = "12345";  // not a PAN
                    panPointers[i] = fault == 1 ? nullptr : pans[i].c_str();
                }
                const size_t outSize = count * static_cast<size_t>(blockSize(to));
                Bytes out(outSize + 8, 0xA5);
                std::vector<int32_t> results(count + 1, 12345);
                const int32_t got = kvx_pin_translate_prepared_many(
                    from, &p.from, static_cast<int32_t>(count), blocks.data(), sizeOf(blocks), panPointers.data(), to,
                    &p.to, random.data(), sizeOf(random), results.data(), out.data(), static_cast<int32_t>(outSize));
                int32_t translated = 0;
                for (size_t i = 0; i < count; ++i) {
                    const Bytes block(blocks.begin() + static_cast<long>(i) * blockSize(from),
                                      blocks.begin() + static_cast<long>(i + 1) * blockSize(from));
                    const Sealed one = intoSentinels([&](uint8_t *o) {
                        return kvx_pin_translate_prepared(from, &p.from, block.data(), to, &p.to, panPointers[i],
                                                          random.data() + 8 * i, 8, o);
                    });
                    EXPECT_EQ(results[i], one.result) << "block " << i;
                    const auto place = out.begin() + static_cast<long>(i) * blockSize(to);
                    const Bytes written(place, place + blockSize(to));
                    EXPECT_EQ(toHex(written), one.result > 0 ? toHex(one.block) : toHex(Bytes(written.size(), 0xA5)))
                        << "block " << i;
                    if (one.result > 0) ++translated;
                }
                EXPECT_EQ(got, translated);
                EXPECT_EQ(results[count], 12345) << "a result written past count";
                for (size_t i = outSize; i < out.size(); ++i) EXPECT_EQ(out[i], 0xA5) << "byte " << i << " written";
            }
}

// Without random bytes the library draws its own for each block: every new
// block opens to the PIN that went in; in place (out = blocks) as well.
TEST(PinTranslatePreparedMany, DrawsItsOwnRandomBytesAndWorksInPlace) {
    Draw d{std::mt19937(5)};
    const char *pan = "4761739001010010";
    for (int32_t to : {KVX_PIN_FORMAT_0, KVX_PIN_FORMAT_1, KVX_PIN_FORMAT_3}) {
        const Bytes fromKey = d.bytes(16), toKey = d.bytes(24);
        PreparedPair p;
        ASSERT_EQ(kvx_key_prepare(KVX_CIPHER_TDES, fromKey.data(), 16, &p.from), 0);
        ASSERT_EQ(kvx_key_prepare(KVX_CIPHER_TDES, toKey.data(), 24, &p.to), 0);
        std::vector<std::string> pins;
        Bytes blocks;
        for (int i = 0; i < 20; ++i) {
            pins.push_back(d.digits(4 + i % 9));
            const Bytes b = encrypt(KVX_PIN_FORMAT_0, pins.back(), pan, fromKey, nullptr).block;
            blocks.insert(blocks.end(), b.begin(), b.end());
        }
        const std::vector<const char *> pans(20, pan);
        int32_t results[20];
        ASSERT_EQ(kvx_pin_translate_prepared_many(KVX_PIN_FORMAT_0, &p.from, 20, blocks.data(), sizeOf(blocks),
                                                  pans.data(), to, &p.to, nullptr, 0, results, blocks.data(),
                                                  sizeOf(blocks)),
                  20);
        for (int i = 0; i < 20; ++i) {
            EXPECT_EQ(results[i], 8);
            const Bytes b(blocks.begin() + 8 * i, blocks.begin() + 8 * (i + 1));
            EXPECT_EQ(decrypt(to, b, pan, toKey).pin, pins[static_cast<size_t>(i)]) << "format " << to << " " << i;
        }
    }
}

// The call's refusals in order, writing neither results nor blocks.
TEST(PinTranslatePreparedMany, RefusalsInOrderWriteNothing) {
    const char *pan = "4761739001010010";
    PreparedPair tdes, aes;
    ASSERT_EQ(kvx_key_prepare(KVX_CIPHER_TDES, kTdes16.data(), 16, &tdes.from), 0);
    ASSERT_EQ(kvx_key_prepare(KVX_CIPHER_TDES, kTdes24.data(), 24, &tdes.to), 0);
    ASSERT_EQ(kvx_key_prepare(KVX_CIPHER_AES, kAes16.data(), 16, &aes.from), 0);
    const KvxPreparedKey zero{};
    Bytes blocks = encrypt(0, "1234", pan, kTdes16, nullptr).block;
    const Bytes second = encrypt(0, "98765", pan, kTdes16, nullptr).block;
    blocks.insert(blocks.end(), second.begin(), second.end());
    const char *pans[2] = {pan, pan};
    const Bytes random(16, 0x11);
    struct Case {
        const char *what;
        int32_t from;
        const KvxPreparedKey *fromKey;
        int32_t count;
        const uint8_t *blocks;
        int32_t blocksLength;
        const char *const *pans;
        int32_t to;
        const KvxPreparedKey *toKey;
        int32_t randomLength;
        bool results, out;
        int32_t capacity;
        int32_t error;
    };
    const uint8_t *b = blocks.data();
    const Case cases[] = {
        {"from format", 2, &tdes.from, 2, b, 16, pans, 0, &tdes.to, 16, true, true, 16, KVX_ERR_PIN_FORMAT},
        {"to format", 0, &tdes.from, 2, b, 16, pans, 5, &tdes.to, 16, true, true, 16, KVX_ERR_PIN_FORMAT},
        {"count", 0, &tdes.from, -1, b, 16, pans, 0, &tdes.to, 16, true, true, 16, KVX_ERR_LENGTH},
        {"null from key", 0, nullptr, 2, b, 16, pans, 0, &tdes.to, 16, true, true, 16, KVX_ERR_NULL},
        {"null to key", 0, &tdes.from, 2, b, 16, pans, 0, nullptr, 16, true, true, 16, KVX_ERR_NULL},
        {"null blocks", 0, &tdes.from, 2, nullptr, 16, pans, 0, &tdes.to, 16, true, true, 16, KVX_ERR_NULL},
        {"null PANs", 0, &tdes.from, 2, b, 16, nullptr, 1, &tdes.to, 16, true, true, 16, KVX_ERR_NULL},
        {"null results", 0, &tdes.from, 2, b, 16, pans, 0, &tdes.to, 16, false, true, 16, KVX_ERR_NULL},
        {"null out", 0, &tdes.from, 2, b, 16, pans, 0, &tdes.to, 16, true, false, 16, KVX_ERR_NULL},
        {"from key not prepared", 0, &zero, 2, b, 16, pans, 0, &tdes.to, 16, true, true, 16, KVX_ERR_PREPARED_KEY},
        {"AES key for format 0", 0, &aes.from, 2, b, 16, pans, 0, &tdes.to, 16, true, true, 16, KVX_ERR_PREPARED_KEY},
        {"TDES key for format 4", 0, &tdes.from, 2, b, 16, pans, 4, &tdes.to, 16, true, true, 32,
         KVX_ERR_PREPARED_KEY},
        {"blocks length", 0, &tdes.from, 2, b, 15, pans, 0, &tdes.to, 16, true, true, 16, KVX_ERR_LENGTH},
        {"random length", 0, &tdes.from, 2, b, 16, pans, 1, &tdes.to, 15, true, true, 16, KVX_ERR_RANDOM_LENGTH},
        {"capacity", 0, &tdes.from, 2, b, 16, pans, 0, &tdes.to, 16, true, true, 15, KVX_ERR_CAPACITY},
        {"format 4 blocks take 16 bytes each", 0, &tdes.from, 2, b, 16, pans, 4, &aes.from, 16, true, true, 31,
         KVX_ERR_CAPACITY},
    };
    for (const Case &c : cases) {
        int32_t results[3] = {7, 7, 7};
        uint8_t out[40];
        std::memset(out, 0xA5, sizeof out);
        EXPECT_EQ(kvx_pin_translate_prepared_many(c.from, c.fromKey, c.count, c.blocks, c.blocksLength, c.pans, c.to,
                                                  c.toKey, random.data(), c.randomLength, c.results ? results : nullptr,
                                                  c.out ? out : nullptr, c.capacity),
                  c.error)
            << c.what;
        for (int32_t r : results) EXPECT_EQ(r, 7) << c.what;
        for (uint8_t byte : out) EXPECT_EQ(byte, 0xA5) << c.what;
    }
    // Nothing to do: 0, with no arrays needed.
    EXPECT_EQ(kvx_pin_translate_prepared_many(0, &tdes.from, 0, nullptr, 0, nullptr, 0, &tdes.to, nullptr, 0, nullptr,
                                              nullptr, 0),
              0);
}

}  // namespace
