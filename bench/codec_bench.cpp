// Building, packing and unpacking a typical 0200 authorization request
// (fields 2, 3, 4, 11, 12, 13, 22, 25, 35, 41, 42, 49, 52 and the MAC in 128)
// through the exports, against a straight-line packer and unpacker written
// for that one message: the same character-to-wire conversions (digit
// packing, length prefixes, the fixed bitmap, trimming on the way back) with
// no record and no field table. No general codec does less work.
#include <cstdint>
#include <cstring>

#include "bench_util.h"
#include "kvx/kvx.h"

namespace {

// The request, as characters; every fixed field is given at full length.
struct Request {
    char mti[5] = "0200";
    char pan[20] = "4761739001010119";          // 2: LLVAR characters
    char processing[7] = "000000";             // 3: 6 digits
    char amount[5] = "1000";                   // 4: 4 digits
    char stan[7] = "123456";                   // 11
    char time[7] = "103015";                   // 12
    char date[9] = "20261220";                 // 13
    char posEntry[5] = "0051";                 // 22
    char posCondition[3] = "00";               // 25
    char track2[38] = "4761739001010119=2512201123456789";  // 35: LLVAR digits, odd count
    char terminal[9] = "TERM0001";             // 41: 8 characters
    char merchant[16] = "MERCHANT0000001";     // 42: 15 characters
    char currency[4] = "978";                  // 49
    char pinData[9] = "3F9A6B1C";              // 52: 8 digits
    char mac[17] = "0123456789ABCDEF";         // 128: 16 digits
    int32_t panLength = 16;
    int32_t track2Length = 33;
};

// The request's fields as read back, NUL-terminated.
struct Fields {
    char mti[5], pan[100], processing[7], amount[5], stan[7], time[7], date[9], posEntry[5],
        posCondition[3], track2[100], terminal[9], merchant[16], currency[4], pinData[9], mac[17];
};

// Fields 2, 3, 4, 11, 12, 13, 22, 25, 35, 41, 42, 49, 52 and 64 (which
// carries field 128).
const uint8_t kBitmap[8] = {0x70, 0x38, 0x04, 0x80, 0x20, 0xC0, 0x90, 0x01};

// ---- the floor -------------------------------------------------------------

// Half-byte value of a hexadecimal digit (either case); "=" gives 13.
inline unsigned nibble(char c) {
    const unsigned u = static_cast<unsigned char>(c);
    return (u & 0x0F) + 9 * (u >> 6);
}

// `n` characters to (n + 1) / 2 bytes, high half first, odd count zero-ended.
inline uint8_t *packPairs(uint8_t *p, const char *t, int32_t n) {
    int32_t i = 0;
    for (; i + 1 < n; i += 2) *p++ = static_cast<uint8_t>(nibble(t[i]) << 4 | nibble(t[i + 1]));
    if (i < n) *p++ = static_cast<uint8_t>(nibble(t[i]) << 4);
    return p;
}

const char kHex[] = "0123456789ABCDEF";

// `n` upper-case hexadecimal characters and a NUL from (n + 1) / 2 bytes.
inline const uint8_t *unpackPairs(char *out, const uint8_t *p, int32_t n) {
    int32_t i = 0;
    for (; i + 1 < n; i += 2, ++p) {
        out[i] = kHex[*p >> 4];
        out[i + 1] = kHex[*p & 0x0F];
    }
    if (i < n) out[i++] = kHex[*p++ >> 4];
    out[i] = '\0';
    return p;
}

// Characters copied with blanks trimmed from both ends, then a NUL.
inline const uint8_t *copyTrimmed(char *out, const uint8_t *p, int32_t n) {
    int32_t start = 0, end = n;
    while (end > start && p[end - 1] == ' ') --end;
    while (start < end && p[start] == ' ') ++start;
    std::memcpy(out, p + start, static_cast<size_t>(end - start));
    out[end - start] = '\0';
    return p + n;
}

inline uint8_t llPrefix(int32_t n) { return static_cast<uint8_t>((n / 10) << 4 | (n % 10)); }

// Value of the leading decimal half-bytes of an LLVAR prefix.
inline int32_t llValue(uint8_t b) {
    const int32_t hi = b >> 4, lo = b & 0x0F;
    return hi > 9 ? 0 : lo > 9 ? hi : hi * 10 + lo;
}

__attribute__((noinline)) int32_t floorPack(const Request &r, uint8_t *wire) {
    uint8_t *p = packPairs(wire, r.mti, 4);
    std::memcpy(p, kBitmap, 8);
    p += 8;
    const int32_t pan = r.panLength < 19 ? r.panLength : 19;
    *p++ = llPrefix(pan);
    std::memcpy(p, r.pan, static_cast<size_t>(pan));
    p += pan;
    p = packPairs(p, r.processing, 6);
    p = packPairs(p, r.amount, 4);
    p = packPairs(p, r.stan, 6);
    p = packPairs(p, r.time, 6);
    p = packPairs(p, r.date, 8);
    p = packPairs(p, r.posEntry, 4);
    p = packPairs(p, r.posCondition, 2);
    const int32_t track2 = r.track2Length < 37 ? r.track2Length : 37;
    *p++ = llPrefix(track2);
    p = packPairs(p, r.track2, track2);
    std::memcpy(p, r.terminal, 8);
    p += 8;
    std::memcpy(p, r.merchant, 15);
    p += 15;
    std::memcpy(p, r.currency, 3);
    p += 3;
    p = packPairs(p, r.pinData, 8);
    p = packPairs(p, r.mac, 16);
    return static_cast<int32_t>(p - wire);
}

// Unpacks the request's message; -1 for another bitmap or, when `Bounded`,
// a message shorter than its prefixes say.
template <bool Bounded>
__attribute__((noinline)) int32_t floorUnpack(const uint8_t *wire, int32_t length, Fields &f) {
    if (Bounded && length < 10) return -1;
    const uint8_t *const end = wire + length;
    auto room = [&](const uint8_t *p, int32_t n) { return !Bounded || end - p >= n; };
    unpackPairs(f.mti, wire, 4);
    if (std::memcmp(wire + 2, kBitmap, 8) != 0) return -1;
    const uint8_t *p = wire + 10;
    if (!room(p, 1)) return -1;
    int32_t n = llValue(*p++);
    if (!room(p, n + 3 + 2 + 3 + 3 + 4 + 2 + 1 + 1)) return -1;
    p = copyTrimmed(f.pan, p, n);
    p = unpackPairs(f.processing, p, 6);
    p = unpackPairs(f.amount, p, 4);
    p = unpackPairs(f.stan, p, 6);
    p = unpackPairs(f.time, p, 6);
    p = unpackPairs(f.date, p, 8);
    p = unpackPairs(f.posEntry, p, 4);
    p = unpackPairs(f.posCondition, p, 2);
    n = llValue(*p++);
    if (!room(p, (n + 1) / 2 + 8 + 15 + 3 + 4 + 8)) return -1;
    p = unpackPairs(f.track2, p, n);
    p = copyTrimmed(f.terminal, p, 8);
    p = copyTrimmed(f.merchant, p, 15);
    p = copyTrimmed(f.currency, p, 3);
    p = unpackPairs(f.pinData, p, 8);
    unpackPairs(f.mac, p, 16);
    return 0;
}

// ---- the exports -------------------------------------------------------------

__attribute__((noinline)) int32_t kvxPack(const Request &r, MessageRecord &record, uint8_t *wire) {
    kvx_clearbit(&record);
    kvx_setbit(&record, 0, r.mti, 4);
    kvx_setbit(&record, 2, r.pan, r.panLength);
    kvx_setbit(&record, 3, r.processing, 6);
    kvx_setbit(&record, 4, r.amount, 4);
    kvx_setbit(&record, 11, r.stan, 6);
    kvx_setbit(&record, 12, r.time, 6);
    kvx_setbit(&record, 13, r.date, 8);
    kvx_setbit(&record, 22, r.posEntry, 4);
    kvx_setbit(&record, 25, r.posCondition, 2);
    kvx_setbit(&record, 35, r.track2, r.track2Length);
    kvx_setbit(&record, 41, r.terminal, 8);
    kvx_setbit(&record, 42, r.merchant, 15);
    kvx_setbit(&record, 49, r.currency, 3);
    kvx_setbit(&record, 52, r.pinData, 8);
    kvx_setbit(&record, 128, r.mac, 16);
    return kvx_isotostr(wire, &record);
}

// Reads every field of an unpacked record; field 128 arrives as 64.
void kvxRead(const MessageRecord &record, Fields &f) {
    kvx_getbit(&record, 0, f.mti);
    kvx_getbit(&record, 2, f.pan);
    kvx_getbit(&record, 3, f.processing);
    kvx_getbit(&record, 4, f.amount);
    kvx_getbit(&record, 11, f.stan);
    kvx_getbit(&record, 12, f.time);
    kvx_getbit(&record, 13, f.date);
    kvx_getbit(&record, 22, f.posEntry);
    kvx_getbit(&record, 25, f.posCondition);
    kvx_getbit(&record, 35, f.track2);
    kvx_getbit(&record, 41, f.terminal);
    kvx_getbit(&record, 42, f.merchant);
    kvx_getbit(&record, 49, f.currency);
    kvx_getbit(&record, 52, f.pinData);
    kvx_getbit(&record, 64, f.mac);
}

__attribute__((noinline)) int32_t kvxUnpack(const uint8_t *wire, MessageRecord &record, Fields &f) {
    const int32_t result = kvx_strtoiso(wire, &record);
    kvxRead(record, f);
    return result;
}

__attribute__((noinline)) int32_t kvxUnpackN(const uint8_t *wire, int32_t length, MessageRecord &record,
                                             Fields &f) {
    const int32_t result = kvx_strtoiso_n(wire, length, &record);
    kvxRead(record, f);
    return result;
}

// ---- checks ------------------------------------------------------------------

bool sameFields(const Fields &a, const Fields &b) {
    const char *const left[] = {a.mti,  a.pan,      a.processing, a.amount,   a.stan,
                                a.time, a.date,     a.posEntry,   a.posCondition, a.track2,
                                a.terminal, a.merchant, a.currency, a.pinData, a.mac};
    const char *const right[] = {b.mti,  b.pan,      b.processing, b.amount,   b.stan,
                                 b.time, b.date,     b.posEntry,   b.posCondition, b.track2,
                                 b.terminal, b.merchant, b.currency, b.pinData, b.mac};
    for (size_t i = 0; i < sizeof left / sizeof left[0]; ++i)
        if (std::strcmp(left[i], right[i]) != 0) return false;
    return true;
}

// Packs the request both ways and insists on the same message.
bool wireAgrees(benchmark::State &state, const Request &r, uint8_t *wire, int32_t *length) {
    static MessageRecord record;
    uint8_t floor[KVX_MAX_MESSAGE];
    *length = kvxPack(r, record, wire);
    const int32_t floorLength = floorPack(r, floor);
    if (*length != floorLength || !kvxbench::sameBytes(state, wire, floor, static_cast<size_t>(*length))) {
        state.SkipWithError("floor packer and kvx_isotostr disagree");
        return false;
    }
    return true;
}

bool fieldsAgree(benchmark::State &state, const uint8_t *wire, int32_t length) {
    static MessageRecord record;
    Fields viaKvx{}, viaFloor{};
    if (kvxUnpack(wire, record, viaKvx) != 0 || floorUnpack<true>(wire, length, viaFloor) != 0 ||
        !sameFields(viaKvx, viaFloor) || std::strcmp(viaFloor.merchant, Request().merchant) != 0) {
        state.SkipWithError("floor unpacker and kvx_strtoiso + kvx_getbit disagree");
        return false;
    }
    return true;
}

// ---- benchmarks --------------------------------------------------------------

void PackKvx(benchmark::State &state) {
    static MessageRecord record;
    Request r;
    uint8_t wire[KVX_MAX_MESSAGE];
    int32_t length;
    if (!wireAgrees(state, r, wire, &length)) return;
    benchmark::DoNotOptimize(&r);
    for (auto _ : state) {
        benchmark::DoNotOptimize(kvxPack(r, record, wire));
        benchmark::ClobberMemory();
    }
}

void PackFloor(benchmark::State &state) {
    Request r;
    uint8_t wire[KVX_MAX_MESSAGE];
    benchmark::DoNotOptimize(&r);
    for (auto _ : state) {
        benchmark::DoNotOptimize(floorPack(r, wire));
        benchmark::ClobberMemory();
    }
}

// Unpacking with kvx_strtoiso, or with kvx_strtoiso_n when `Bounded`.
template <bool Bounded>
void UnpackKvx(benchmark::State &state) {
    static MessageRecord record;
    Request r;
    uint8_t wire[KVX_MAX_UNPACK_READ] = {};
    int32_t length;
    if (!wireAgrees(state, r, wire, &length) || !fieldsAgree(state, wire, length)) return;
    Fields f;
    benchmark::DoNotOptimize(wire);
    benchmark::DoNotOptimize(&length);
    for (auto _ : state) {
        benchmark::DoNotOptimize(Bounded ? kvxUnpackN(wire, length, record, f) : kvxUnpack(wire, record, f));
        benchmark::ClobberMemory();
    }
}

template <bool Bounded>
void UnpackFloor(benchmark::State &state) {
    Request r;
    uint8_t wire[KVX_MAX_UNPACK_READ] = {};
    int32_t length = floorPack(r, wire);
    Fields f;
    benchmark::DoNotOptimize(wire);
    benchmark::DoNotOptimize(&length);
    for (auto _ : state) {
        benchmark::DoNotOptimize(floorUnpack<Bounded>(wire, length, f));
        benchmark::ClobberMemory();
    }
}

BENCHMARK(PackKvx)->Name("pack_0200/kvx");
BENCHMARK(PackFloor)->Name("pack_0200/floor");
BENCHMARK(UnpackKvx<false>)->Name("unpack_0200/kvx");
BENCHMARK(UnpackFloor<false>)->Name("unpack_0200/floor");
BENCHMARK(UnpackKvx<true>)->Name("unpack_n_0200/kvx");
BENCHMARK(UnpackFloor<true>)->Name("unpack_n_0200/floor");

}  // namespace
