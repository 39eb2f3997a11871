// PIN blocks on the prepared TDES and AES keys of crypto/. Every argument is
// checked before anything is computed, and the caller's output is written
// only once the whole result stands; the digits, fields and key schedules of
// a call live in scratch areas that are wiped when the call returns.
#include "pin/pin_block.h"

#include <cstddef>
#include <cstring>

#include "base/system_random.h"
#include "base/text_digits.h"
#include "base/wipe.h"
#include "crypto/block_cipher.h"
#include "crypto/prepared_key.h"
#include "kvx/kvx.h"

namespace kvx {
namespace pin {

namespace {

constexpr int kMinPin = 4, kMaxPin = 12;
constexpr int kMinPan = 12, kMaxPan = 19;
constexpr int32_t kRandomBytes = 8;  // the most any format takes: format 4's random half

enum class Cipher : uint8_t { Tdes, Aes };

// What follows the PIN digits in the plain-text PIN field.
enum class Fill : uint8_t {
    F,     // all F
    Any,   // random half-bytes
    AtoF,  // random half-bytes from A to F
    A      // all A
};

struct PinFormat {
    int32_t format;  // KVX_PIN_FORMAT_*, which is also the control half-byte
    Cipher cipher;
    int32_t blockSize;
    bool usesPan;
    Fill fill;
    bool usesRandom;
};

// The four formats: number and control half-byte, cipher, block size, whether
// the PAN enters the block, the fill after the PIN digits, and whether the
// block takes random bytes (format 4 for its random half).
constexpr PinFormat kFormats[] = {
    {KVX_PIN_FORMAT_0, Cipher::Tdes, 8, true, Fill::F, false},
    {KVX_PIN_FORMAT_1, Cipher::Tdes, 8, false, Fill::Any, true},
    {KVX_PIN_FORMAT_3, Cipher::Tdes, 8, true, Fill::AtoF, true},
    {KVX_PIN_FORMAT_4, Cipher::Aes, 16, true, Fill::A, true},
};

const PinFormat *findFormat(int32_t format) {
    for (const PinFormat &f : kFormats)
        if (f.format == format) return &f;
    return nullptr;
}

bool keyLengthFits(const PinFormat &f, int32_t length) {
    if (f.cipher == Cipher::Tdes) return length == 8 || length == 16 || length == 24;
    return length == 16 || length == 24 || length == 32;
}

// Half-byte i of a field, counted from the high half of byte 0.
inline unsigned halfAt(const uint8_t *bytes, int i) {
    return (i & 1) != 0 ? bytes[i >> 1] & 0x0Fu : static_cast<unsigned>(bytes[i >> 1] >> 4);
}

// Sets half-byte i of a field whose bytes started at zero.
inline void putHalf(uint8_t *bytes, int i, unsigned v) {
    bytes[i >> 1] = static_cast<uint8_t>(bytes[i >> 1] | ((i & 1) != 0 ? v : v << 4));
}

// The PAN field of formats 0 and 3: four zero halves, then the 12 PAN digits
// before the check digit (a 12-digit PAN has 11, right-justified behind a 0).
void panField8(const uint8_t *pan, int length, uint8_t field[8]) {
    std::memset(field, 0, 8);
    const int take = length - 1 < 12 ? length - 1 : 12;
    const uint8_t *from = pan + (length - 1 - take);
    for (int i = 0; i < take; ++i) putHalf(field, 16 - take + i, from[i]);
}

// The PAN field of format 4: the PAN's length less 12, its digits, zeros.
void panField16(const uint8_t *pan, int length, uint8_t field[16]) {
    std::memset(field, 0, 16);
    putHalf(field, 0, static_cast<unsigned>(length - 12));
    for (int i = 0; i < length; ++i) putHalf(field, 1 + i, pan[i]);
}

// The 16 halves of a plain-text PIN field: control, length, digits, fill.
// Formats 1 and 3 take their fill halves from `random` in order, high half
// first; format 3 maps a half v to A + v mod 6.
void buildPinField(const PinFormat &f, const uint8_t *digits, int n, const uint8_t *random,
                   uint8_t field[8]) {
    std::memset(field, 0, 8);
    putHalf(field, 0, static_cast<unsigned>(f.format));
    putHalf(field, 1, static_cast<unsigned>(n));
    for (int i = 0; i < n; ++i) putHalf(field, 2 + i, digits[i]);
    for (int i = 2 + n, k = 0; i < 16; ++i, ++k) {
        unsigned v = 0xF;
        if (f.fill == Fill::A) v = 0xA;
        if (f.fill == Fill::Any) v = halfAt(random, k);
        if (f.fill == Fill::AtoF) v = 0xA + halfAt(random, k) % 6;
        putHalf(field, i, v);
    }
}

bool fillFits(Fill fill, unsigned v) {
    switch (fill) {
    case Fill::F: return v == 0xF;
    case Fill::A: return v == 0xA;
    case Fill::AtoF: return v >= 0xA;
    case Fill::Any: break;
    }
    return true;
}

// Checks a plain-text PIN field of format f, in the order control, length,
// digits, fill; returns the PIN length with the digits in digits[0..length),
// or the error of the first field that is not f's.
int32_t readPinField(const PinFormat &f, const uint8_t field[8], uint8_t digits[12]) {
    if (halfAt(field, 0) != static_cast<unsigned>(f.format)) return KVX_ERR_PIN_CONTROL;
    const int n = static_cast<int>(halfAt(field, 1));
    if (n < kMinPin || n > kMaxPin) return KVX_ERR_PIN_LENGTH;
    for (int i = 0; i < n; ++i) {
        const unsigned d = halfAt(field, 2 + i);
        if (d > 9) return KVX_ERR_PIN_DIGIT;
        digits[i] = static_cast<uint8_t>(d);
    }
    for (int i = 2 + n; i < 16; ++i)
        if (!fillFits(f.fill, halfAt(field, i))) return KVX_ERR_PIN_FILL;
    return n;
}

// A call's PIN and PAN digits and random bytes, wiped when it returns.
struct Inputs {
    uint8_t pin[kMaxPin];
    uint8_t pan[kMaxPan];
    uint8_t random[kRandomBytes];
    int pinLength = 0;
    int panLength = 0;
    ~Inputs() {
        base::wipeSecret(pin, sizeof pin);
        base::wipeSecret(pan, sizeof pan);
        base::wipeSecret(random, sizeof random);
    }
    Inputs() = default;
    Inputs(const Inputs &) = delete;
    Inputs &operator=(const Inputs &) = delete;
};

// Fields of one encipherment or decipherment, wiped when it returns.
struct Fields {
    uint8_t pin[16];
    uint8_t pan[16];
    ~Fields() {
        base::wipeSecret(pin, sizeof pin);
        base::wipeSecret(pan, sizeof pan);
    }
    Fields() = default;
    Fields(const Fields &) = delete;
    Fields &operator=(const Fields &) = delete;
};

// Reads the PAN when f (or g) needs it: KVX_OK, or KVX_ERR_PAN.
int32_t readPan(const char *pan, bool needed, Inputs &in) {
    if (!needed) return KVX_OK;
    in.panLength = base::digitText(pan, kMinPan, kMaxPan, in.pan);
    return in.panLength < 0 ? KVX_ERR_PAN : KVX_OK;
}

// The random bytes of a block of format f: the caller's first 8, or 8 from
// the system when the caller gives none (and f takes any).
int32_t readRandom(const PinFormat &f, const uint8_t *random, int32_t randomLength, Inputs &in) {
    if (random != nullptr) {
        if (randomLength < kRandomBytes) return KVX_ERR_RANDOM_LENGTH;
        std::memcpy(in.random, random, kRandomBytes);
        return KVX_OK;
    }
    if (f.usesRandom && !base::systemRandom(in.random, kRandomBytes)) return KVX_ERR_RANDOM;
    return KVX_OK;
}

// Writes the block of format f for the PIN of `in` under the prepared key
// (tdes for formats 0, 1 and 3, aes, set for encrypting, for format 4) to
// out; returns the block size, or KVX_ERR_PREPARED_KEY with nothing written
// when the format's key is missing (the callers have checked it already).
int32_t sealWith(const PinFormat &f, const crypto::TdesKey *tdes, const crypto::AesKey *aes, const Inputs &in,
                 uint8_t *out) {
    const bool onTdes = f.cipher == Cipher::Tdes;
    if (onTdes ? tdes == nullptr : aes == nullptr) return KVX_ERR_PREPARED_KEY;
    Fields s;
    buildPinField(f, in.pin, in.pinLength, in.random, s.pin);
    if (onTdes) {
        if (f.usesPan) {
            panField8(in.pan, in.panLength, s.pan);
            crypto::xorInto(s.pin, s.pan, 8);
        }
        tdes->encrypt(s.pin, out);
        return f.blockSize;
    }
    std::memcpy(s.pin + 8, in.random, 8);
    panField16(in.pan, in.panLength, s.pan);
    aes->encrypt(s.pin, s.pin);
    crypto::xorInto(s.pin, s.pan, 16);
    aes->encrypt(s.pin, out);
    return f.blockSize;
}

// sealWith under `key` (of a length f takes), its schedule made for this
// call; KVX_ERR_CRYPTO with nothing written when it cannot be made.
int32_t sealBlock(const PinFormat &f, const uint8_t *key, int32_t keyLength, const Inputs &in,
             uint8_t *out) {
    if (f.cipher == Cipher::Tdes) {
        crypto::TdesKey k;
        if (!k.set(key, keyLength)) return KVX_ERR_CRYPTO;
        return sealWith(f, &k, nullptr, in, out);
    }
    crypto::AesKey k;
    if (!k.setEncrypt(key, keyLength)) return KVX_ERR_CRYPTO;
    return sealWith(f, nullptr, &k, in, out);
}

// Deciphers `block` of format f under the prepared key (tdes for formats 0,
// 1 and 3, aes, set for decrypting, for format 4) and checks its PIN field
// into in.pin and in.pinLength; returns the PIN length or the block's error
// (KVX_ERR_PREPARED_KEY when the format's key is missing, as sealWith).
int32_t openWith(const PinFormat &f, const crypto::TdesKey *tdes, const crypto::AesKey *aes, const uint8_t *block,
                 Inputs &in) {
    const bool onTdes = f.cipher == Cipher::Tdes;
    if (onTdes ? tdes == nullptr : aes == nullptr) return KVX_ERR_PREPARED_KEY;
    Fields s;
    if (onTdes) {
        tdes->decrypt(block, s.pin);
        if (f.usesPan) {
            panField8(in.pan, in.panLength, s.pan);
            crypto::xorInto(s.pin, s.pan, 8);
        }
    } else {
        panField16(in.pan, in.panLength, s.pan);
        aes->decrypt(block, s.pin);
        crypto::xorInto(s.pin, s.pan, 16);
        aes->decrypt(s.pin, s.pin);
    }
    const int32_t n = readPinField(f, s.pin, in.pin);
    if (n > 0) in.pinLength = n;
    return n;
}

// openWith under `key` (of a length f takes), its schedule made for this call.
int32_t openBlock(const PinFormat &f, const uint8_t *key, int32_t keyLength, const uint8_t *block,
             Inputs &in) {
    if (f.cipher == Cipher::Tdes) {
        crypto::TdesKey k;
        if (!k.set(key, keyLength)) return KVX_ERR_CRYPTO;
        return openWith(f, &k, nullptr, block, in);
    }
    crypto::AesKey k;
    if (!k.setDecrypt(key, keyLength)) return KVX_ERR_CRYPTO;
    return openWith(f, nullptr, &k, block, in);
}

// The first checks of a call on one block: a known format, the pointers it
// needs (`given`: all but the PAN are there), a key length the format takes.
// KVX_OK with `f` set, or the refusal.
int32_t checkCall(int32_t format, bool given, const char *pan, int32_t keyLength, const PinFormat *&f) {
    f = findFormat(format);
    if (f == nullptr) return KVX_ERR_PIN_FORMAT;
    if (!given || (f->usesPan && pan == nullptr)) return KVX_ERR_NULL;
    if (!keyLengthFits(*f, keyLength)) return KVX_ERR_KEY_LENGTH;
    return KVX_OK;
}

// What both translations do once their formats and keys are checked: the
// PAN, the caller's random bytes (refused before any block is opened), the
// block opened by `open` into the inputs and sealed again by `seal`.
template <typename Open, typename Seal>
int32_t translateSteps(const PinFormat &to, bool usesPan, const char *pan, const uint8_t *random,
                       int32_t randomLength, Open open, Seal seal) {
    Inputs in;
    int32_t status = readPan(pan, usesPan, in);
    if (status != KVX_OK) return status;
    if (random != nullptr && randomLength < kRandomBytes) return KVX_ERR_RANDOM_LENGTH;
    status = open(in);
    if (status < 0) return status;
    status = readRandom(to, random, randomLength, in);
    if (status != KVX_OK) return status;
    return seal(in);
}

}  // namespace

int32_t pinEncrypt(int32_t format, const char *pin, const char *pan, const uint8_t *key,
                   int32_t keyLength, const uint8_t *random, int32_t randomLength, uint8_t *block) {
    const PinFormat *f = nullptr;
    int32_t status = checkCall(format, pin != nullptr && key != nullptr && block != nullptr, pan,
                               keyLength, f);
    if (status != KVX_OK) return status;
    Inputs in;
    in.pinLength = base::digitText(pin, kMinPin, kMaxPin, in.pin);
    if (in.pinLength < 0) return KVX_ERR_PIN;
    status = readPan(pan, f->usesPan, in);
    if (status == KVX_OK) status = readRandom(*f, random, randomLength, in);
    if (status != KVX_OK) return status;
    return sealBlock(*f, key, keyLength, in, block);
}

int32_t pinDecrypt(int32_t format, const uint8_t *block, const char *pan, const uint8_t *key,
                   int32_t keyLength, char *pin) {
    const PinFormat *f = nullptr;
    int32_t status = checkCall(format, block != nullptr && key != nullptr && pin != nullptr, pan,
                               keyLength, f);
    if (status != KVX_OK) return status;
    Inputs in;
    status = readPan(pan, f->usesPan, in);
    if (status != KVX_OK) return status;
    const int32_t n = openBlock(*f, key, keyLength, block, in);
    if (n < 0) return n;
    for (int i = 0; i < n; ++i) pin[i] = static_cast<char>('0' + in.pin[i]);
    pin[n] = '\0';
    return n;
}

int32_t pinTranslate(int32_t fromFormat, const uint8_t *fromKey, int32_t fromKeyLength,
                     const uint8_t *block, int32_t toFormat, const uint8_t *toKey,
                     int32_t toKeyLength, const char *pan, const uint8_t *random,
                     int32_t randomLength, uint8_t *out) {
    const PinFormat *from = findFormat(fromFormat);
    const PinFormat *to = findFormat(toFormat);
    if (from == nullptr || to == nullptr) return KVX_ERR_PIN_FORMAT;
    const bool usesPan = from->usesPan || to->usesPan;
    if (fromKey == nullptr || block == nullptr || toKey == nullptr || out == nullptr ||
        (usesPan && pan == nullptr))
        return KVX_ERR_NULL;
    if (!keyLengthFits(*from, fromKeyLength) || !keyLengthFits(*to, toKeyLength))
        return KVX_ERR_KEY_LENGTH;
    return translateSteps(*to, usesPan, pan, random, randomLength,
                          [&](Inputs &in) { return openBlock(*from, fromKey, fromKeyLength, block, in); },
                          [&](const Inputs &in) { return sealBlock(*to, toKey, toKeyLength, in, out); });
}

int32_t pinTranslatePrepared(int32_t fromFormat, const KvxPreparedKey *fromKey, const uint8_t *block,
                             int32_t toFormat, const KvxPreparedKey *toKey, const char *pan,
                             const uint8_t *random, int32_t randomLength, uint8_t *out) {
    const PinFormat *from = findFormat(fromFormat);
    const PinFormat *to = findFormat(toFormat);
    if (from == nullptr || to == nullptr) return KVX_ERR_PIN_FORMAT;
    const bool usesPan = from->usesPan || to->usesPan;
    if (fromKey == nullptr || block == nullptr || toKey == nullptr || out == nullptr ||
        (usesPan && pan == nullptr))
        return KVX_ERR_NULL;
    const crypto::TdesKey *fromTdes = from->cipher == Cipher::Tdes ? crypto::preparedTdes(*fromKey) : nullptr;
    const crypto::AesKey *fromAes = from->cipher == Cipher::Tdes ? nullptr : crypto::preparedAesDecrypt(*fromKey);
    const crypto::TdesKey *toTdes = to->cipher == Cipher::Tdes ? crypto::preparedTdes(*toKey) : nullptr;
    const crypto::AesKey *toAes = to->cipher == Cipher::Tdes ? nullptr : crypto::preparedAesEncrypt(*toKey);
    if ((fromTdes == nullptr && fromAes == nullptr) || (toTdes == nullptr && toAes == nullptr))
        return KVX_ERR_PREPARED_KEY;
    return translateSteps(*to, usesPan, pan, random, randomLength,
                          [&](Inputs &in) { return openWith(*from, fromTdes, fromAes, block, in); },
                          [&](const Inputs &in) { return sealWith(*to, toTdes, toAes, in, out); });
}

namespace {

// Blocks of a pinTranslatePreparedMany call taken together: their digits
// and fields on the stack at once, and as many as the vector lanes hold.
constexpr size_t kChunk = 16;

uint64_t loadWord(const uint8_t *bytes) {
    uint64_t word = 0;
    for (int i = 0; i < 8; ++i) word = word << 8 | bytes[i];
    return word;
}

void storeWord(uint64_t word, uint8_t *bytes) {
    for (int i = 7; i >= 0; --i, word >>= 8) bytes[i] = static_cast<uint8_t>(word);
}

// The keys and formats of one pinTranslatePreparedMany call, checked.
struct ManyCall {
    const PinFormat *from, *to;
    const crypto::TdesKey *fromTdes, *toTdes;
    const crypto::AesKey *fromAes, *toAes;
    const crypto::TdesLaneKeys *fromLanes, *toLanes;  // null for AES formats
    bool usesPan;
};

// pinTranslatePrepared's steps for blocks at to at + m of the call, in its
// order for each block: the PAN, the block opened (TDES blocks deciphered
// together), the random bytes, the PIN sealed (TDES blocks enciphered
// together). results[i] is each block's outcome; a block refused leaves its
// place in out untouched. Returns the blocks translated.
int32_t translateChunk(const ManyCall &c, size_t at, size_t m, const uint8_t *blocks, const char *const *pans,
                       const uint8_t *random, int32_t *results, uint8_t *out) {
    Inputs in[kChunk];
    int32_t status[kChunk];
    uint64_t words[kChunk];
    size_t which[kChunk];
    for (size_t i = 0; i < m; ++i)
        status[i] = c.usesPan && pans[at + i] == nullptr ? KVX_ERR_NULL
                                                          : readPan(c.usesPan ? pans[at + i] : nullptr, c.usesPan, in[i]);
    const auto block = [&](size_t i) { return blocks + (at + i) * static_cast<size_t>(c.from->blockSize); };
    if (c.fromLanes != nullptr) {
        size_t w = 0;
        for (size_t i = 0; i < m; ++i)
            if (status[i] == KVX_OK) {
                words[w] = loadWord(block(i));
                which[w++] = i;
            }
        crypto::tdesEcbLanes(*c.fromLanes, false, words, w);
        for (size_t k = 0; k < w; ++k) {
            const size_t i = which[k];
            Fields f;
            storeWord(words[k], f.pin);
            if (c.from->usesPan) {
                panField8(in[i].pan, in[i].panLength, f.pan);
                crypto::xorInto(f.pin, f.pan, 8);
            }
            const int32_t n = readPinField(*c.from, f.pin, in[i].pin);
            if (n > 0) in[i].pinLength = n;
            else status[i] = n;
        }
    } else {
        for (size_t i = 0; i < m; ++i) {
            if (status[i] != KVX_OK) continue;
            const int32_t n = openWith(*c.from, c.fromTdes, c.fromAes, block(i), in[i]);
            if (n < 0) status[i] = n;
        }
    }
    for (size_t i = 0; i < m; ++i)
        if (status[i] == KVX_OK)
            status[i] = readRandom(*c.to, random != nullptr ? random + (at + i) * kRandomBytes : nullptr, kRandomBytes,
                                   in[i]);
    uint8_t *const place = out + at * static_cast<size_t>(c.to->blockSize);
    if (c.toLanes != nullptr) {
        size_t w = 0;
        for (size_t i = 0; i < m; ++i) {
            if (status[i] != KVX_OK) continue;
            Fields f;
            buildPinField(*c.to, in[i].pin, in[i].pinLength, in[i].random, f.pin);
            if (c.to->usesPan) {
                panField8(in[i].pan, in[i].panLength, f.pan);
                crypto::xorInto(f.pin, f.pan, 8);
            }
            words[w] = loadWord(f.pin);
            which[w++] = i;
        }
        crypto::tdesEcbLanes(*c.toLanes, true, words, w);
        for (size_t k = 0; k < w; ++k) {
            storeWord(words[k], place + which[k] * 8);
            status[which[k]] = c.to->blockSize;
        }
    } else {
        for (size_t i = 0; i < m; ++i)
            if (status[i] == KVX_OK)
                status[i] = sealWith(*c.to, c.toTdes, c.toAes, in[i],
                                     place + i * static_cast<size_t>(c.to->blockSize));
    }
    base::wipeSecret(words, sizeof words);
    int32_t translated = 0;
    for (size_t i = 0; i < m; ++i) {
        results[at + i] = status[i];
        if (status[i] > 0) ++translated;
    }
    return translated;
}

}  // namespace

int32_t pinTranslatePreparedMany(int32_t fromFormat, const KvxPreparedKey *fromKey, int32_t count,
                                 const uint8_t *blocks, int32_t blocksLength, const char *const *pans,
                                 int32_t toFormat, const KvxPreparedKey *toKey, const uint8_t *random,
                                 int32_t randomLength, int32_t *results, uint8_t *out, int32_t capacity) {
    ManyCall c{};
    c.from = findFormat(fromFormat);
    c.to = findFormat(toFormat);
    if (c.from == nullptr || c.to == nullptr) return KVX_ERR_PIN_FORMAT;
    if (count < 0) return KVX_ERR_LENGTH;
    c.usesPan = c.from->usesPan || c.to->usesPan;
    if (fromKey == nullptr || toKey == nullptr ||
        (count > 0 && (blocks == nullptr || results == nullptr || out == nullptr || (c.usesPan && pans == nullptr))))
        return KVX_ERR_NULL;
    const bool fromOnTdes = c.from->cipher == Cipher::Tdes, toOnTdes = c.to->cipher == Cipher::Tdes;
    c.fromTdes = fromOnTdes ? crypto::preparedTdes(*fromKey) : nullptr;
    c.fromAes = fromOnTdes ? nullptr : crypto::preparedAesDecrypt(*fromKey);
    c.toTdes = toOnTdes ? crypto::preparedTdes(*toKey) : nullptr;
    c.toAes = toOnTdes ? nullptr : crypto::preparedAesEncrypt(*toKey);
    if ((c.fromTdes == nullptr && c.fromAes == nullptr) || (c.toTdes == nullptr && c.toAes == nullptr))
        return KVX_ERR_PREPARED_KEY;
    if (static_cast<int64_t>(count) * c.from->blockSize > blocksLength) return KVX_ERR_LENGTH;
    if (random != nullptr && static_cast<int64_t>(count) * kRandomBytes > randomLength) return KVX_ERR_RANDOM_LENGTH;
    if (static_cast<int64_t>(count) * c.to->blockSize > capacity) return KVX_ERR_CAPACITY;
    c.fromLanes = fromOnTdes ? crypto::preparedTdesLaneKeys(*fromKey) : nullptr;
    c.toLanes = toOnTdes ? crypto::preparedTdesLaneKeys(*toKey) : nullptr;
    int32_t translated = 0;
    const size_t n = static_cast<size_t>(count);
    for (size_t at = 0; at < n; at += kChunk)
        translated += translateChunk(c, at, n - at < kChunk ? n - at : kChunk, blocks, pans, random, results, out);
    return translated;
}

}  // namespace pin
}  // namespace kvx
