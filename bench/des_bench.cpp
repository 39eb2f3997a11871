// Single DES, the transport key and the working-key blocks against OpenSSL's
// DES called directly: DES_set_key_unchecked and DES_ecb_encrypt per block
// operation, one key schedule per call.
#include <openssl/des.h>

#include <array>
#include <cstdint>
#include <cstring>

#include "bench_util.h"
#include "kvx/kvx.h"

namespace {

using kvxbench::inBlock;
using kvxbench::opensslBlock;
using kvxbench::outBlock;
using kvxbench::sameBytes;

// A key and a block in the style of the FIPS 81 examples.
const uint8_t kKey[8] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};
const uint8_t kBlock[8] = {0x4E, 0x6F, 0x77, 0x20, 0x69, 0x73, 0x20, 0x74};
// A working-key record: 8 key bytes and the caller's byte.
const uint8_t kRecord[9] = {0x8A, 0x5A, 0xE1, 0xF8, 0x1A, 0xB8, 0xF2, 0xDD, 0x42};

// The input array holds 16 bytes because the largest input is a sealed working-key block, which is
// two DES blocks. The single-block runs use its first 8 bytes and the sealing runs its first 9.
struct Inputs {
    uint8_t key[8];
    uint8_t in[16];
};

// Mutable copies whose address escapes, so no call can be hoisted out of
// the timing loop.
Inputs makeInputs(const uint8_t *in, size_t n) {
    // Value-initialisation zeroes the array, so the bytes past `n` have a defined value. `n` may
    // be at most 16; the callers pass 8, 9 or 16.
    Inputs inputs{};
    std::memcpy(inputs.key, kKey, 8);
    std::memcpy(inputs.in, in, n);
    return inputs;
}

// Times one export that takes a key, after comparing one result with OpenSSL's. `direction` goes
// to the OpenSSL side alone, so it must match what the export does: kvx_EDES goes with DES_ENCRYPT
// and kvx_UDES with DES_DECRYPT. A mismatch ends the run before the loop.
template <void (*Export)(const uint8_t *, const uint8_t *, uint8_t *)>
void runKeyed(benchmark::State &state, int direction) {
    Inputs inputs = makeInputs(kBlock, 8);
    uint8_t out[8], expected[8];
    Export(inputs.key, inputs.in, out);
    opensslBlock(inputs.key, inputs.in, expected, direction);
    if (!sameBytes(state, out, expected, 8)) return;
    // Once the address has escaped, the compiler must assume that ClobberMemory in the loop may
    // have changed the key and the block, so it has to load both again in each pass.
    benchmark::DoNotOptimize(&inputs);
    for (auto _ : state) {
        Export(inputs.key, inputs.in, out);
        benchmark::DoNotOptimize(out);
        benchmark::ClobberMemory();
    }
}

// Times the OpenSSL side for a key chosen by the caller, so that the plain DES rows and the
// transport-key rows share one loop. It makes no comparison itself, since the matching kvx row
// checks its result against the same opensslBlock call.
void runOpenssl(benchmark::State &state, const uint8_t *key, int direction) {
    Inputs inputs = makeInputs(kBlock, 8);
    // makeInputs has put kKey here, and the caller's key replaces it. Copying it before the loop
    // also keeps the lookup of the transport key out of the timing.
    std::memcpy(inputs.key, key, 8);
    uint8_t out[8];
    benchmark::DoNotOptimize(&inputs);
    for (auto _ : state) {
        opensslBlock(inputs.key, inputs.in, out, direction);
        benchmark::DoNotOptimize(out);
        benchmark::ClobberMemory();
    }
}

void EdesKvx(benchmark::State &state) { runKeyed<kvx_EDES>(state, DES_ENCRYPT); }
void EdesOpenssl(benchmark::State &state) { runOpenssl(state, kKey, DES_ENCRYPT); }
void UdesKvx(benchmark::State &state) { runKeyed<kvx_UDES>(state, DES_DECRYPT); }
void UdesOpenssl(benchmark::State &state) { runOpenssl(state, kKey, DES_DECRYPT); }

// The two rows of a pair share the name before the slash and differ in what follows it. Renaming
// one row means renaming its partner.
BENCHMARK(EdesKvx)->Name("kvx_EDES/kvx");
BENCHMARK(EdesOpenssl)->Name("kvx_EDES/openssl");
BENCHMARK(UdesKvx)->Name("kvx_UDES/kvx");
BENCHMARK(UdesOpenssl)->Name("kvx_UDES/openssl");

// The transport key the library loaded with, as far as the benchmark can
// tell; a build with another value fails the check instead of timing.
const uint8_t *transportKey() {
    // The lambda runs on the first call and its result is kept for the life of the program, so the
    // returned pointer stays valid and later calls give the same 8 bytes.
    static const std::array<uint8_t, 8> key = [] {
        std::array<uint8_t, 8> k{};
        kvxbench::settingKey("KVX_TRANSPORT_KEY", "5E29A470C13B86F2", k.data());
        return k;
    }();
    return key.data();
}

// The counterpart of runKeyed for exports that take no key. The key copied into `inputs` plays no
// part in the export's call; the comparison with transportKey() is what shows that the library
// uses the expected one.
template <void (*Export)(const uint8_t *, uint8_t *)>
void runTransport(benchmark::State &state, int direction) {
    Inputs inputs = makeInputs(kBlock, 8);
    uint8_t out[8], expected[8];
    Export(inputs.in, out);
    opensslBlock(transportKey(), inputs.in, expected, direction);
    if (!sameBytes(state, out, expected, 8)) return;
    benchmark::DoNotOptimize(&inputs);
    for (auto _ : state) {
        Export(inputs.in, out);
        benchmark::DoNotOptimize(out);
        benchmark::ClobberMemory();
    }
}

void ETransKvx(benchmark::State &state) { runTransport<kvx_ETransKey>(state, DES_ENCRYPT); }
void ETransOpenssl(benchmark::State &state) { runOpenssl(state, transportKey(), DES_ENCRYPT); }
void UTransKvx(benchmark::State &state) { runTransport<kvx_UTransKey>(state, DES_DECRYPT); }
void UTransOpenssl(benchmark::State &state) { runOpenssl(state, transportKey(), DES_DECRYPT); }

BENCHMARK(ETransKvx)->Name("kvx_ETransKey/kvx");
BENCHMARK(ETransOpenssl)->Name("kvx_ETransKey/openssl");
BENCHMARK(UTransKvx)->Name("kvx_UTransKey/kvx");
BENCHMARK(UTransOpenssl)->Name("kvx_UTransKey/openssl");

// The library's 7 filler bytes, read back from one block it made: the
// second half deciphers to record byte 8 and the filler.
void learnFiller(uint8_t filler[7]) {
    // The record's 9 bytes and the filler's 7 make up 16, so after deciphering the second half
    // `plain[0]` is the caller's byte and `plain[1]` to `plain[7]` are the filler. The check in
    // GetEWorkKeyKvx relies on the library using the same filler in its next call.
    uint8_t block[16], plain[8];
    kvx_GetEWorkKey(kKey, kRecord, block);
    opensslBlock(kKey, block + 8, plain, DES_DECRYPT);
    std::memcpy(filler, plain + 1, 7);
}

// Seals a working-key record as a caller would with OpenSSL: one schedule,
// two block operations.
void opensslSeal(const uint8_t *key, const uint8_t *record, const uint8_t *filler, uint8_t *block) {
    // The two halves are enciphered separately in ECB mode, with no chaining between them. That is
    // why learnFiller can decipher the second half without the first.
    DES_key_schedule schedule;
    DES_set_key_unchecked(inBlock(key), &schedule);
    uint8_t plain[16];
    std::memcpy(plain, record, 9);
    std::memcpy(plain + 9, filler, 7);
    DES_ecb_encrypt(inBlock(plain), outBlock(block),
                    &schedule, DES_ENCRYPT);
    DES_ecb_encrypt(inBlock(plain + 8),
                    outBlock(block + 8), &schedule, DES_ENCRYPT);
}

// The reverse of opensslSeal. Both blocks have to be deciphered although just 9 bytes are wanted,
// because record byte 8 is the first byte of the second block. The filler is dropped without being
// compared.
void opensslOpen(const uint8_t *key, const uint8_t *block, uint8_t *record) {
    DES_key_schedule schedule;
    DES_set_key_unchecked(inBlock(key), &schedule);
    uint8_t plain[16];
    DES_ecb_encrypt(inBlock(block), outBlock(plain),
                    &schedule, DES_DECRYPT);
    DES_ecb_encrypt(inBlock(block + 8),
                    outBlock(plain + 8), &schedule, DES_DECRYPT);
    std::memcpy(record, plain, 9);
}

void GetEWorkKeyKvx(benchmark::State &state) {
    uint8_t filler[7];
    // The filler has to be known before the expected block can be built. It is learned ahead of
    // the loop, so its extra DES work isn't timed.
    learnFiller(filler);
    Inputs inputs = makeInputs(kRecord, 9);
    uint8_t block[16], expected[16];
    kvx_GetEWorkKey(inputs.key, inputs.in, block);
    opensslSeal(inputs.key, inputs.in, filler, expected);
    if (!sameBytes(state, block, expected, 16)) return;
    benchmark::DoNotOptimize(&inputs);
    for (auto _ : state) {
        kvx_GetEWorkKey(inputs.key, inputs.in, block);
        benchmark::DoNotOptimize(block);
        benchmark::ClobberMemory();
    }
}

void GetEWorkKeyOpenssl(benchmark::State &state) {
    uint8_t filler[7];
    learnFiller(filler);
    Inputs inputs = makeInputs(kRecord, 9);
    uint8_t block[16];
    benchmark::DoNotOptimize(&inputs);
    // The filler lies outside `inputs`, so its address has to escape separately for the loop to
    // read it afresh.
    benchmark::DoNotOptimize(filler);
    for (auto _ : state) {
        opensslSeal(inputs.key, inputs.in, filler, block);
        benchmark::DoNotOptimize(block);
        benchmark::ClobberMemory();
    }
}

// Opens a block that the library sealed itself, so this row depends on kvx_GetEWorkKey as well as
// on the export it times.
void GetWorkKeyKvx(benchmark::State &state) {
    uint8_t sealed[16];
    kvx_GetEWorkKey(kKey, kRecord, sealed);
    Inputs inputs = makeInputs(sealed, 16);
    uint8_t record[9], expected[9];
    kvx_GetWorkKey(inputs.key, inputs.in, record);
    opensslOpen(inputs.key, inputs.in, expected);
    // The first comparison shows that the export and OpenSSL open the block alike. The second
    // shows that they get back the record that was sealed, which agreement between the two would
    // not prove by itself.
    if (!sameBytes(state, record, expected, 9) || !sameBytes(state, record, kRecord, 9)) return;
    benchmark::DoNotOptimize(&inputs);
    for (auto _ : state) {
        kvx_GetWorkKey(inputs.key, inputs.in, record);
        benchmark::DoNotOptimize(record);
        benchmark::ClobberMemory();
    }
}

void GetWorkKeyOpenssl(benchmark::State &state) {
    uint8_t sealed[16];
    // Sealing takes place before the loop and gives this row the same input as the kvx row. No
    // filler is needed here, because opening discards it.
    kvx_GetEWorkKey(kKey, kRecord, sealed);
    Inputs inputs = makeInputs(sealed, 16);
    uint8_t record[9];
    benchmark::DoNotOptimize(&inputs);
    for (auto _ : state) {
        opensslOpen(inputs.key, inputs.in, record);
        benchmark::DoNotOptimize(record);
        benchmark::ClobberMemory();
    }
}

BENCHMARK(GetEWorkKeyKvx)->Name("kvx_GetEWorkKey/kvx");
BENCHMARK(GetEWorkKeyOpenssl)->Name("kvx_GetEWorkKey/openssl");
BENCHMARK(GetWorkKeyKvx)->Name("kvx_GetWorkKey/kvx");
BENCHMARK(GetWorkKeyOpenssl)->Name("kvx_GetWorkKey/openssl");

}  // namespace
