// The PIN block exports against the same steps done directly on OpenSSL's
// low-level DES and AES interfaces (the ones the library uses): the PIN and
// PAN read and checked as digits, the fields built, the key scheduled on
// every call (as the exports do), the block enciphered, and the schedules
// and clear fields wiped, as the exports' contract has them do.
#include <openssl/aes.h>
#include <openssl/des.h>
#include <openssl/rand.h>

#include <cstdint>
#include <cstring>

#include "base/wipe.h"
#include "bench_util.h"
#include "kvx/kvx.h"

namespace {

using kvxbench::inBlock;
using kvxbench::outBlock;
using kvxbench::sameBytes;
using kvx::base::wipeSecret;

const uint8_t kTdesKey[16] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF,
                              0xFE, 0xDC, 0xBA, 0x98, 0x76, 0x54, 0x32, 0x10};
const uint8_t kAesKey[16] = {0xAF, 0x8C, 0xB1, 0x33, 0xA7, 0x8F, 0x8D, 0xC2,
                             0xD1, 0x35, 0x9F, 0x18, 0x52, 0x75, 0x93, 0xFB};
const uint8_t kRandom[8] = {0x2F, 0x69, 0xAD, 0xDE, 0x2E, 0x9E, 0x7A, 0xCE};
const char kPin[] = "1234";
const char kPan[] = "4111111111111111";

// Digits before the NUL, min to max of them, into values; -1 otherwise.
inline int digits(const char *text, int min, int max, uint8_t *out) {
    int n = 0;
    for (; text[n] != '\0'; ++n) {
        if (n == max || text[n] < '0' || text[n] > '9') return -1;
        out[n] = static_cast<uint8_t>(text[n] - '0');
    }
    return n >= min ? n : -1;
}

inline void setHalf(uint8_t *b, int i, unsigned v) {
    b[i / 2] = static_cast<uint8_t>(b[i / 2] | (i % 2 ? v : v << 4));
}

inline unsigned getHalf(const uint8_t *b, int i) { return i % 2 ? b[i / 2] & 15u : b[i / 2] >> 4u; }

// PIN field: control, length, digits, fill half `fill`.
inline void pinField(unsigned control, const uint8_t *pin, int n, unsigned fill, uint8_t field[8]) {
    std::memset(field, 0, 8);
    setHalf(field, 0, control);
    setHalf(field, 1, static_cast<unsigned>(n));
    for (int i = 0; i < 16 - 2; ++i) setHalf(field, 2 + i, i < n ? pin[i] : fill);
}

// Format 0 PAN field: 0000 and the 12 digits before the check digit (11 of
// a 12-digit PAN, behind a 0).
inline void panField0(const uint8_t *pan, int n, uint8_t field[8]) {
    std::memset(field, 0, 8);
    const int take = n > 12 ? 12 : 11;
    for (int i = 0; i < take; ++i) setHalf(field, 16 - take + i, pan[n - 1 - take + i]);
}

// Format 4 PAN field: length - 12, the digits, zeros.
inline void panField4(const uint8_t *pan, int n, uint8_t field[16]) {
    std::memset(field, 0, 16);
    setHalf(field, 0, static_cast<unsigned>(n - 12));
    for (int i = 0; i < n; ++i) setHalf(field, 1 + i, pan[i]);
}

struct Tdes {
    DES_key_schedule k1, k2;
    explicit Tdes(const uint8_t key[16]) {
        DES_set_key_unchecked(inBlock(key), &k1);
        DES_set_key_unchecked(inBlock(key + 8), &k2);
    }
    ~Tdes() {
        wipeSecret(&k1, sizeof k1);
        wipeSecret(&k2, sizeof k2);
    }
    void run(const uint8_t *in, uint8_t *out, int direction) {
        DES_ecb3_encrypt(inBlock(in), outBlock(out), &k1, &k2, &k1, direction);
    }
};

int opensslFormat0(const char *pinText, const char *panText, const uint8_t key[16], uint8_t block[8]) {
    uint8_t pin[12], pan[19], field[8], panBlock[8];
    const int n = digits(pinText, 4, 12, pin), m = digits(panText, 12, 19, pan);
    if (n < 0 || m < 0) return -1;
    pinField(0, pin, n, 15, field);
    panField0(pan, m, panBlock);
    for (int i = 0; i < 8; ++i) field[i] ^= panBlock[i];
    Tdes k(key);
    k.run(field, block, DES_ENCRYPT);
    wipeSecret(pin, sizeof pin);
    wipeSecret(field, sizeof field);
    return 8;
}

// Format 4 under AES-128: E(K, E(K, PIN field) XOR PAN field).
int opensslFormat4(const uint8_t *pin, int n, const uint8_t *pan, int m, const uint8_t key[16],
                   const uint8_t random[8], uint8_t block[16]) {
    uint8_t field[16], panBlock[16];
    pinField(4, pin, n, 10, field);
    std::memcpy(field + 8, random, 8);
    panField4(pan, m, panBlock);
    AES_KEY schedule;
    AES_set_encrypt_key(key, 128, &schedule);
    AES_encrypt(field, field, &schedule);
    for (int i = 0; i < 16; ++i) field[i] ^= panBlock[i];
    AES_encrypt(field, block, &schedule);
    wipeSecret(&schedule, sizeof schedule);
    wipeSecret(field, sizeof field);
    return 16;
}

int opensslEncrypt4(const char *pinText, const char *panText, const uint8_t key[16], const uint8_t random[8],
                    uint8_t block[16]) {
    uint8_t pin[12], pan[19];
    const int n = digits(pinText, 4, 12, pin), m = digits(panText, 12, 19, pan);
    if (n < 0 || m < 0) return -1;
    const int r = opensslFormat4(pin, n, pan, m, key, random, block);
    wipeSecret(pin, sizeof pin);
    return r;
}

// Format 0 under TDES to format 4 under AES, every field of the first checked.
int opensslTranslate0To4(const uint8_t from[16], const uint8_t block[8], const uint8_t to[16],
                         const char *panText, const uint8_t random[8], uint8_t out[16]) {
    uint8_t pan[19], field[8], panBlock[8], pin[12];
    const int m = digits(panText, 12, 19, pan);
    if (m < 0) return -1;
    {
        Tdes k(from);
        k.run(block, field, DES_DECRYPT);
    }
    panField0(pan, m, panBlock);
    for (int i = 0; i < 8; ++i) field[i] ^= panBlock[i];
    const int n = static_cast<int>(getHalf(field, 1));
    bool ok = getHalf(field, 0) == 0 && n >= 4 && n <= 12;
    for (int i = 0; ok && i < n && i < 12; ++i) {
        pin[i] = static_cast<uint8_t>(getHalf(field, 2 + i));
        ok = pin[i] <= 9;
    }
    for (int i = 2 + n; ok && i < 16; ++i) ok = getHalf(field, i) == 15;
    wipeSecret(field, sizeof field);
    const int r = ok ? opensslFormat4(pin, n, pan, m, to, random, out) : -1;
    wipeSecret(pin, sizeof pin);
    return r;
}

// Times `call`, which makes one call and returns its result.
template <typename Call>
void timeCalls(benchmark::State &state, Call call) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(call());
        benchmark::ClobberMemory();
    }
}

void Encrypt0Kvx(benchmark::State &state) {
    uint8_t block[8], expected[8];
    kvx_pin_encrypt(KVX_PIN_FORMAT_0, kPin, kPan, kTdesKey, 16, nullptr, 0, block);
    opensslFormat0(kPin, kPan, kTdesKey, expected);
    if (!sameBytes(state, block, expected, 8)) return;
    timeCalls(state, [&] {
        return kvx_pin_encrypt(KVX_PIN_FORMAT_0, kPin, kPan, kTdesKey, 16, nullptr, 0, block);
    });
}

void Encrypt0Openssl(benchmark::State &state) {
    uint8_t block[8];
    timeCalls(state, [&] { return opensslFormat0(kPin, kPan, kTdesKey, block); });
}

void Encrypt4Kvx(benchmark::State &state) {
    uint8_t block[16], expected[16];
    kvx_pin_encrypt(KVX_PIN_FORMAT_4, kPin, kPan, kAesKey, 16, kRandom, 8, block);
    opensslEncrypt4(kPin, kPan, kAesKey, kRandom, expected);
    if (!sameBytes(state, block, expected, 16)) return;
    timeCalls(state, [&] {
        return kvx_pin_encrypt(KVX_PIN_FORMAT_4, kPin, kPan, kAesKey, 16, kRandom, 8, block);
    });
}

void Encrypt4Openssl(benchmark::State &state) {
    uint8_t block[16];
    timeCalls(state, [&] { return opensslEncrypt4(kPin, kPan, kAesKey, kRandom, block); });
}

// With no random bytes given: the library draws from the system's
// generator, the baseline from OpenSSL's.
void Encrypt4OwnRandomKvx(benchmark::State &state) {
    uint8_t block[16];
    char pin[KVX_PIN_TEXT_MAX];
    kvx_pin_encrypt(KVX_PIN_FORMAT_4, kPin, kPan, kAesKey, 16, nullptr, 0, block);
    if (kvx_pin_decrypt(KVX_PIN_FORMAT_4, block, kPan, kAesKey, 16, pin) != 4) {
        state.SkipWithError("the block does not decode");
        return;
    }
    timeCalls(state, [&] {
        return kvx_pin_encrypt(KVX_PIN_FORMAT_4, kPin, kPan, kAesKey, 16, nullptr, 0, block);
    });
}

void Encrypt4OwnRandomOpenssl(benchmark::State &state) {
    uint8_t block[16], random[8];
    for (auto _ : state) {
        if (RAND_bytes(random, 8) != 1) state.SkipWithError("RAND_bytes failed");
        benchmark::DoNotOptimize(opensslEncrypt4(kPin, kPan, kAesKey, random, block));
        benchmark::ClobberMemory();
    }
}

void Translate0To4Kvx(benchmark::State &state) {
    uint8_t from[8], out[16], expected[16];
    kvx_pin_encrypt(KVX_PIN_FORMAT_0, kPin, kPan, kTdesKey, 16, nullptr, 0, from);
    kvx_pin_translate(KVX_PIN_FORMAT_0, kTdesKey, 16, from, KVX_PIN_FORMAT_4, kAesKey, 16, kPan, kRandom, 8, out);
    opensslTranslate0To4(kTdesKey, from, kAesKey, kPan, kRandom, expected);
    if (!sameBytes(state, out, expected, 16)) return;
    timeCalls(state, [&] {
        return kvx_pin_translate(KVX_PIN_FORMAT_0, kTdesKey, 16, from, KVX_PIN_FORMAT_4, kAesKey, 16, kPan,
                                 kRandom, 8, out);
    });
}

void Translate0To4Openssl(benchmark::State &state) {
    uint8_t from[8], out[16];
    kvx_pin_encrypt(KVX_PIN_FORMAT_0, kPin, kPan, kTdesKey, 16, nullptr, 0, from);
    timeCalls(state, [&] { return opensslTranslate0To4(kTdesKey, from, kAesKey, kPan, kRandom, out); });
}

// ---- PIN translations of many blocks under prepared keys --------------------

// Sixteen format 0 blocks (a host's batch) translated to format 0 under
// another zone key, prepared once: one kvx_pin_translate_prepared_many call
// against one kvx_pin_translate_prepared call each; both checked to give
// the same blocks.
constexpr int kManyBlocks = 16;

template <bool kBatch>
void TranslateMany(benchmark::State &state) {
    const uint8_t outKey[16] = {0x13, 0x57, 0x9B, 0xDF, 0x02, 0x46, 0x8A, 0xCE,
                                0xEC, 0xA8, 0x64, 0x20, 0xFD, 0xB9, 0x75, 0x31};
    KvxPreparedKey from, to;
    kvx_key_prepare(KVX_CIPHER_TDES, kTdesKey, 16, &from);
    kvx_key_prepare(KVX_CIPHER_TDES, outKey, 16, &to);
    uint8_t blocks[8 * kManyBlocks], out[8 * kManyBlocks], expected[8 * kManyBlocks];
    const char *pans[kManyBlocks];
    int32_t results[kManyBlocks];
    for (int i = 0; i < kManyBlocks; ++i) {
        const char pin[] = {static_cast<char>('0' + i % 10), '2', '3', '4', '\0'};
        kvx_pin_encrypt(KVX_PIN_FORMAT_0, pin, kPan, kTdesKey, 16, nullptr, 0, blocks + 8 * i);
        pans[i] = kPan;
    }
    const auto work = [&] {
        if (kBatch) {
            kvx_pin_translate_prepared_many(KVX_PIN_FORMAT_0, &from, kManyBlocks, blocks, sizeof blocks, pans,
                                            KVX_PIN_FORMAT_0, &to, nullptr, 0, results, out, sizeof out);
        } else {
            for (int i = 0; i < kManyBlocks; ++i)
                kvx_pin_translate_prepared(KVX_PIN_FORMAT_0, &from, blocks + 8 * i, KVX_PIN_FORMAT_0, &to, pans[i],
                                           nullptr, 0, out + 8 * i);
        }
    };
    for (int i = 0; i < kManyBlocks; ++i)
        kvx_pin_translate_prepared(KVX_PIN_FORMAT_0, &from, blocks + 8 * i, KVX_PIN_FORMAT_0, &to, pans[i], nullptr,
                                   0, expected + 8 * i);
    work();
    if (sameBytes(state, out, expected, sizeof out)) {
        for (auto _ : state) {
            work();
            benchmark::DoNotOptimize(out);
            benchmark::ClobberMemory();
        }
    }
    kvx_key_wipe(&from);
    kvx_key_wipe(&to);
}

BENCHMARK(TranslateMany<true>)->Name("kvx_pin_many/kvx/16x8");
BENCHMARK(TranslateMany<false>)->Name("kvx_pin_many/baseline_one_call_each/16x8");
BENCHMARK(Encrypt0Kvx)->Name("kvx_pin_encrypt_format0_tdes16/kvx");
BENCHMARK(Encrypt0Openssl)->Name("kvx_pin_encrypt_format0_tdes16/openssl");
BENCHMARK(Encrypt4Kvx)->Name("kvx_pin_encrypt_format4_aes128/kvx");
BENCHMARK(Encrypt4Openssl)->Name("kvx_pin_encrypt_format4_aes128/openssl");
BENCHMARK(Translate0To4Kvx)->Name("kvx_pin_translate_0_to_4/kvx");
BENCHMARK(Translate0To4Openssl)->Name("kvx_pin_translate_0_to_4/openssl");
BENCHMARK(Encrypt4OwnRandomKvx)->Name("pin_encrypt_format4_own_random/kvx");
BENCHMARK(Encrypt4OwnRandomOpenssl)->Name("pin_encrypt_format4_own_random/openssl");

}  // namespace
