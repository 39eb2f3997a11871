// Subfields: a message with a 10-subelement TLV field 48 and a 5-subfield
// bitmapped field 127 unpacked and every subfield read by path (through a
// path set prepared once, in one kvx_msg_get_paths call, and one call a
// path), against the same bytes described as plain fields, unpacked, and cut
// with memcpy at offsets known in advance.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>

#include "kvx/kvx.h"

namespace {

KvxDialectField sub(uint8_t cls, uint8_t kind, uint16_t max, uint8_t prefix, uint8_t value) {
    KvxDialectField r{};
    r.fieldClass = cls;
    r.lengthKind = kind;
    r.maxLength = max;
    r.prefixEncoding = prefix;
    r.valueEncoding = value;
    return r;
}

// iso87ascii with field 48 (TLV: tags "10" to "19", 2-digit lengths) and
// field 127 (8 binary bitmap bytes, subfields 2 to 6 behind 6-digit prefixes).
void composite(KvxDialect &d) {
    kvx_dialect_builtin("iso87ascii", &d);
    d.tables[0] = KvxSubfieldTable{KVX_LAYOUT_TLV, 2, KVX_ENC_ASCII, 2, KVX_ENC_ASCII, 0, 0, 0, 0, 10};
    for (uint32_t i = 0; i < 10; ++i)
        d.subfields[i] = KvxSubfieldRow{0x3130 + i, sub(KVX_CLASS_ANS, KVX_LEN_LL, 20, KVX_ENC_ASCII, KVX_ENC_ASCII)};
    d.tables[1] = KvxSubfieldTable{KVX_LAYOUT_BITMAP, 0, 0, 0, 0, 8, KVX_ENC_BINARY, 0, 10, 5};
    for (uint32_t i = 0; i < 5; ++i)
        d.subfields[10 + i] =
            KvxSubfieldRow{2 + i, sub(KVX_CLASS_ANS, KVX_LEN_LLLLLL, 40, KVX_ENC_ASCII, KVX_ENC_ASCII)};
    d.fields[48] = sub(KVX_CLASS_ANS, KVX_LEN_LLL, 999, KVX_ENC_ASCII, KVX_ENC_ASCII);
    d.fields[48].composite = 1;
    d.fields[127] = sub(KVX_CLASS_B, KVX_LEN_LLLLLL, 2000, KVX_ENC_ASCII, KVX_ENC_BINARY);
    d.fields[127].composite = 2;
}

const char *const kPaths[15] = {"48.10", "48.11", "48.12", "48.13", "48.14", "48.15", "48.16", "48.17",
                                "48.18", "48.19", "127.2", "127.3", "127.4", "127.5", "127.6"};

struct Setup {
    KvxDialect composite;
    KvxDialect plain;
    uint8_t wire[4096];
    int32_t size;
    // Where each subfield's value lies in its field, and its length.
    int32_t offset[15];
    int32_t length[15];
};

Setup &setup() {
    static Setup s = [] {
        Setup t{};
        composite(t.composite);
        t.plain = t.composite;
        t.plain.fields[48].composite = 0;
        t.plain.fields[127].composite = 0;
        static KvxMessage m;
        kvx_msg_clear(&m);
        kvx_msg_set(&t.composite, &m, 0, reinterpret_cast<const uint8_t *>("0200"), 4);
        kvx_msg_set(&t.composite, &m, 2, reinterpret_cast<const uint8_t *>("4111111111111111"), 16);
        kvx_msg_set(&t.composite, &m, 4, reinterpret_cast<const uint8_t *>("000000001000"), 12);
        const char *value = "SUBELEMENT-VALUE";
        for (int i = 0; i < 15; ++i)
            kvx_msg_set_path(&t.composite, &m, kPaths[i], reinterpret_cast<const uint8_t *>(value), 4 + i % 10);
        t.size = kvx_msg_pack(&t.composite, &m, t.wire, sizeof t.wire);
        int32_t at = 0;
        for (int i = 0; i < 10; ++i) {  // tag, 2-digit length, value
            t.offset[i] = at + 4;
            t.length[i] = 4 + i % 10;
            at += 4 + t.length[i];
        }
        at = 8;
        for (int i = 10; i < 15; ++i) {  // 6-digit prefix, value
            t.offset[i] = at + 6;
            t.length[i] = 4 + i % 10;
            at += 6 + t.length[i];
        }
        return t;
    }();
    return s;
}

KvxMessage message;

// Every subfield read through a path set: the paths prepared once, outside
// the timed loop, as the dialect is made once; each message is unpacked and
// read in one call.
void BySet(benchmark::State &state) {
    Setup &s = setup();
    static KvxPathSet set;
    if (kvx_paths_prepare(&s.composite, kPaths, 15, &set, nullptr) != KVX_OK) {
        state.SkipWithError("the paths do not prepare");
        return;
    }
    uint8_t out[512];
    int32_t lengths[15];
    for (auto _ : state) {
        kvx_msg_unpack(&s.composite, s.wire, s.size, &message, nullptr);
        benchmark::DoNotOptimize(kvx_msg_get_path_set(&s.composite, &message, &set, lengths, out, sizeof out, nullptr));
        benchmark::ClobberMemory();
    }
    if (kvx_msg_get_path_set(&s.composite, &message, &set, lengths, out, sizeof out, nullptr) < 0 ||
        lengths[14] != s.length[14] || std::memcmp(out, "SUBE", 4) != 0)
        state.SkipWithError("the path set read something else");
}

// Every subfield read by its path in one kvx_msg_get_paths call: each path
// parsed and resolved for each message.
void ByPath(benchmark::State &state) {
    Setup &s = setup();
    uint8_t out[512];
    int32_t lengths[15];
    for (auto _ : state) {
        kvx_msg_unpack(&s.composite, s.wire, s.size, &message, nullptr);
        benchmark::DoNotOptimize(
            kvx_msg_get_paths(&s.composite, &message, kPaths, 15, lengths, out, sizeof out, nullptr));
        benchmark::ClobberMemory();
    }
    if (kvx_msg_get_paths(&s.composite, &message, kPaths, 15, lengths, out, sizeof out, nullptr) < 0 ||
        lengths[14] != s.length[14] || std::memcmp(out, "SUBE", 4) != 0)
        state.SkipWithError("the paths read something else");
}

// The same, one kvx_msg_get_path call a subfield: each walks its composite
// from the start.
void EachPath(benchmark::State &state) {
    Setup &s = setup();
    uint8_t out[64];
    for (auto _ : state) {
        kvx_msg_unpack(&s.composite, s.wire, s.size, &message, nullptr);
        int32_t total = 0;
        for (const char *path : kPaths) total += kvx_msg_get_path(&s.composite, &message, path, out, sizeof out);
        benchmark::DoNotOptimize(total);
        benchmark::ClobberMemory();
    }
    if (kvx_msg_get_path(&s.composite, &message, "127.6", out, sizeof out) != s.length[14])
        state.SkipWithError("the path reads something else");
}

void ByOffsets(benchmark::State &state) {
    Setup &s = setup();
    uint8_t field48[1000], field127[2000], out[15][64];
    for (auto _ : state) {
        kvx_msg_unpack(&s.plain, s.wire, s.size, &message, nullptr);
        kvx_msg_get(&s.plain, &message, 48, field48, sizeof field48);
        kvx_msg_get(&s.plain, &message, 127, field127, sizeof field127);
        for (int i = 0; i < 10; ++i) std::memcpy(out[i], field48 + s.offset[i], static_cast<size_t>(s.length[i]));
        for (int i = 10; i < 15; ++i) std::memcpy(out[i], field127 + s.offset[i], static_cast<size_t>(s.length[i]));
        benchmark::DoNotOptimize(out);
        benchmark::ClobberMemory();
    }
}

BENCHMARK(BySet)->Name("subfields_read_by_path/kvx");
BENCHMARK(ByOffsets)->Name("subfields_read_by_path/baseline");
BENCHMARK(ByPath)->Name("subfields_get_paths/kvx");
BENCHMARK(ByOffsets)->Name("subfields_get_paths/baseline");
BENCHMARK(EachPath)->Name("subfields_get_path_each/kvx");
BENCHMARK(ByOffsets)->Name("subfields_get_path_each/baseline");

}  // namespace
