// The conversions against plain loops that follow the same rules: the same
// character values for every byte, the same output, the same argument checks
// (loops/convert_loops.cpp). The loops live in a shared library of their own
// that the timing loop calls as it calls the export, through the dynamic
// linker, so the ratio compares the work and not the inlining or the cost of
// a call into a shared library (which is most of what the integer rows'
// nanosecond takes). Text conversions and trimming run on 16, 256 and 2,048
// characters.
#include <cstdint>
#include <cstring>

#include "bench_util.h"
#include "kvx/kvx.h"
#include "loops/convert_loops.h"

namespace {

using kvxbench::sameBytes;

// Hexadecimal text of `n` characters, both cases.
void fillHexText(char *text, int32_t n) {
    const char digits[] = "0123456789abcdefABCDEF";
    for (int32_t i = 0; i < n; ++i) text[i] = digits[(i * 7 + 3) % 22];
}

// ---- hexadecimal text to packed bytes ----------------------------------------

// Inputs shared by the export and the loop, so both read the same memory.
struct TextInput {
    alignas(64) char text[2048];
    alignas(64) uint8_t bytes[1024];
};
TextInput textInput;

void AscToBcdKvx(benchmark::State &state) {
    const auto n = static_cast<int32_t>(state.range(0));
    TextInput &in = textInput;
    fillHexText(in.text, n);
    uint8_t out[1024], expected[1024];
    if (kvx_AscToBcd(in.text, n, out) != out || loopAscToBcd(in.text, n, expected) != expected) {
        state.SkipWithError("conversion refused");
        return;
    }
    if (!sameBytes(state, out, expected, static_cast<size_t>(n + 1) / 2)) return;
    benchmark::DoNotOptimize(&in);
    for (auto _ : state) {
        benchmark::DoNotOptimize(kvx_AscToBcd(in.text, n, out));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * n);
}

void AscToBcdLoop(benchmark::State &state) {
    const auto n = static_cast<int32_t>(state.range(0));
    TextInput &in = textInput;
    fillHexText(in.text, n);
    uint8_t out[1024];
    benchmark::DoNotOptimize(&in);
    for (auto _ : state) {
        benchmark::DoNotOptimize(loopAscToBcd(in.text, n, out));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * n);
}

// ---- packed bytes to hexadecimal text ----------------------------------------

// The argument counts characters written, so the rows line up with AscToBcd.
void BcdToAscKvx(benchmark::State &state) {
    const auto n = static_cast<int32_t>(state.range(0));
    TextInput &in = textInput;
    for (int32_t i = 0; i < n / 2; ++i) in.bytes[i] = static_cast<uint8_t>(i * 37 + 11);
    char out[2048], expected[2048];
    if (kvx_BcdToAsc(in.bytes, n / 2, out) != out || loopBcdToAsc(in.bytes, n / 2, expected) != expected) {
        state.SkipWithError("conversion refused");
        return;
    }
    if (!sameBytes(state, out, expected, static_cast<size_t>(n))) return;
    benchmark::DoNotOptimize(&in);
    for (auto _ : state) {
        benchmark::DoNotOptimize(kvx_BcdToAsc(in.bytes, n / 2, out));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * n);
}

void BcdToAscLoop(benchmark::State &state) {
    const auto n = static_cast<int32_t>(state.range(0));
    TextInput &in = textInput;
    for (int32_t i = 0; i < n / 2; ++i) in.bytes[i] = static_cast<uint8_t>(i * 37 + 11);
    char out[2048];
    benchmark::DoNotOptimize(&in);
    for (auto _ : state) {
        benchmark::DoNotOptimize(loopBcdToAsc(in.bytes, n / 2, out));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * n);
}

// ---- trimming ----------------------------------------------------------------

// A string of `n` characters: 3 blanks, words with single blanks between
// them, 3 blanks. Trimming works in place, so every iteration (for the export
// and for the loop alike) first copies this template into the buffer.
void fillPadded(char *text, int32_t n) {
    for (int32_t i = 0; i < n; ++i) text[i] = (i % 6 == 5) ? ' ' : static_cast<char>('a' + i % 26);
    for (int32_t i = 0; i < 3; ++i) text[i] = text[n - 1 - i] = ' ';
    text[n] = '\0';
}

// One set of buffers for the export and the loop alike, so that both see
// the same alignment and the same distances between source and copy.
struct TrimBuffers {
    alignas(64) char pattern[2112];
    alignas(64) char buffer[2112];
    alignas(64) char expected[2112];
};
TrimBuffers trimBuffers;

template <char *(*Trim)(char *)>
void runTrim(benchmark::State &state) {
    const auto n = static_cast<int32_t>(state.range(0));
    char *const pattern = trimBuffers.pattern, *const buffer = trimBuffers.buffer,
                *const expected = trimBuffers.expected;
    fillPadded(pattern, n);
    std::memcpy(buffer, pattern, static_cast<size_t>(n) + 1);
    std::memcpy(expected, pattern, static_cast<size_t>(n) + 1);
    kvx_trim(buffer);
    loopTrim(expected);
    if (!sameBytes(state, buffer, expected, static_cast<size_t>(n) + 1)) return;
    benchmark::DoNotOptimize(pattern);
    benchmark::DoNotOptimize(buffer);
    for (auto _ : state) {
        std::memcpy(buffer, pattern, static_cast<size_t>(n) + 1);
        benchmark::DoNotOptimize(Trim(buffer));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * n);
}

// ---- integers and big-endian bytes -------------------------------------------

template <const uint8_t *(*IntToHex)(int32_t)>
void runIntToHex(benchmark::State &state) {
    int32_t value = 0x12345678;
    if (!sameBytes(state, kvx_IntToHex(value), loopIntToHex(value), 4)) return;
    for (auto _ : state) {
        benchmark::DoNotOptimize(value);
        const uint8_t *bytes = IntToHex(value);
        benchmark::DoNotOptimize(bytes[0] ^ bytes[3]);
        ++value;
    }
}

template <int32_t (*HexToInt)(const uint8_t *, int32_t)>
void runHexToInt(benchmark::State &state) {
    uint8_t bytes[4] = {0x81, 0x23, 0x45, 0x67};
    int32_t count = 4;
    if (kvx_HexToInt(bytes, count) != loopHexToInt(bytes, count)) {
        state.SkipWithError("baseline and export disagree");
        return;
    }
    benchmark::DoNotOptimize(bytes);
    for (auto _ : state) {
        benchmark::DoNotOptimize(count);
        benchmark::DoNotOptimize(HexToInt(bytes, count));
        benchmark::ClobberMemory();
    }
}

BENCHMARK(AscToBcdKvx)->Name("kvx_AscToBcd/kvx")->Arg(16)->Arg(256)->Arg(2048);
BENCHMARK(AscToBcdLoop)->Name("kvx_AscToBcd/loop")->Arg(16)->Arg(256)->Arg(2048);
BENCHMARK(BcdToAscKvx)->Name("kvx_BcdToAsc/kvx")->Arg(16)->Arg(256)->Arg(2048);
BENCHMARK(BcdToAscLoop)->Name("kvx_BcdToAsc/loop")->Arg(16)->Arg(256)->Arg(2048);
BENCHMARK(runTrim<kvx_trim>)->Name("kvx_trim/kvx")->Arg(16)->Arg(256)->Arg(2048);
BENCHMARK(runTrim<loopTrim>)->Name("kvx_trim/loop")->Arg(16)->Arg(256)->Arg(2048);
BENCHMARK(runIntToHex<kvx_IntToHex>)->Name("kvx_IntToHex/kvx");
BENCHMARK(runIntToHex<loopIntToHex>)->Name("kvx_IntToHex/loop");
BENCHMARK(runHexToInt<kvx_HexToInt>)->Name("kvx_HexToInt/kvx");
BENCHMARK(runHexToInt<loopHexToInt>)->Name("kvx_HexToInt/loop");

}  // namespace
