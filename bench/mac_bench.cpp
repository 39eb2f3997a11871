// The two MACs over 8, 64 and 255 bytes against the same MACs computed with
// OpenSSL directly: one key schedule, then a CBC loop (chained MAC) or an
// XOR loop and one encryption (XOR MAC), the last block zero-padded.
#include <openssl/des.h>

#include <cstdint>
#include <cstring>

#include "bench_util.h"
#include "kvx/kvx.h"

namespace {

using kvxbench::inBlock;
using kvxbench::outBlock;
using kvxbench::sameBytes;


const uint8_t kKey[8] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};

struct Inputs {
    uint8_t key[8];
    uint8_t data[256];
};

Inputs makeInputs() {
    Inputs inputs{};
    std::memcpy(inputs.key, kKey, 8);
    for (int i = 0; i < 256; ++i) inputs.data[i] = static_cast<uint8_t>(i * 37 + 11);
    return inputs;
}

void xorBlock(uint8_t *acc, const uint8_t *block) {
    uint64_t a, b;
    std::memcpy(&a, acc, 8);
    std::memcpy(&b, block, 8);
    a ^= b;
    std::memcpy(acc, &a, 8);
}

// ANSI X9.9 chained MAC of data[0..n-1], 1 <= n <= 255, zero-padded.
void opensslChainedMac(const uint8_t *key, const uint8_t *data, int n, uint8_t *out) {
    DES_key_schedule schedule;
    DES_set_key_unchecked(inBlock(key), &schedule);
    uint8_t acc[8] = {0};
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        xorBlock(acc, data + i);
        DES_ecb_encrypt(inBlock(acc), outBlock(acc),
                        &schedule, DES_ENCRYPT);
    }
    if (i < n) {
        for (int k = 0; i + k < n; ++k) acc[k] ^= data[i + k];
        DES_ecb_encrypt(inBlock(acc), outBlock(acc),
                        &schedule, DES_ENCRYPT);
    }
    std::memcpy(out, acc, 8);
}

// XOR of the zero-padded blocks of data[0..n-1], encrypted once.
void opensslXorMac(const uint8_t *key, const uint8_t *data, int n, uint8_t *out) {
    DES_key_schedule schedule;
    DES_set_key_unchecked(inBlock(key), &schedule);
    uint8_t acc[8] = {0};
    int i = 0;
    for (; i + 8 <= n; i += 8) xorBlock(acc, data + i);
    for (int k = 0; i + k < n; ++k) acc[k] ^= data[i + k];
    DES_ecb_encrypt(inBlock(acc), outBlock(out),
                    &schedule, DES_ENCRYPT);
}

using Export = uint8_t *(*)(const uint8_t *, const uint8_t *, int32_t, uint8_t *);
using Baseline = void (*)(const uint8_t *, const uint8_t *, int, uint8_t *);

template <Export Mac, Baseline Reference>
void runKvx(benchmark::State &state) {
    const int n = static_cast<int>(state.range(0));
    Inputs inputs = makeInputs();
    uint8_t out[8], expected[8];
    Mac(inputs.key, inputs.data, n, out);
    Reference(inputs.key, inputs.data, n, expected);
    if (!sameBytes(state, out, expected, 8)) return;
    benchmark::DoNotOptimize(&inputs);
    for (auto _ : state) {
        benchmark::DoNotOptimize(Mac(inputs.key, inputs.data, n, out));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * n);
}

template <Baseline Reference>
void runOpenssl(benchmark::State &state) {
    const int n = static_cast<int>(state.range(0));
    Inputs inputs = makeInputs();
    uint8_t out[8];
    benchmark::DoNotOptimize(&inputs);
    for (auto _ : state) {
        Reference(inputs.key, inputs.data, n, out);
        benchmark::DoNotOptimize(out);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * n);
}

BENCHMARK(runKvx<kvx_MulDesMac, opensslChainedMac>)->Name("kvx_MulDesMac/kvx")->Arg(8)->Arg(64)->Arg(255);
BENCHMARK(runOpenssl<opensslChainedMac>)->Name("kvx_MulDesMac/openssl")->Arg(8)->Arg(64)->Arg(255);
BENCHMARK(runKvx<kvx_GenMac, opensslXorMac>)->Name("kvx_GenMac/kvx")->Arg(8)->Arg(64)->Arg(255);
BENCHMARK(runOpenssl<opensslXorMac>)->Name("kvx_GenMac/openssl")->Arg(8)->Arg(64)->Arg(255);

}  // namespace
