// The dialect engine on the 0200 request of codec_bench.cpp (fields 2, 3, 4,
// 11, 12, 13, 22, 25, 35, 41, 42, 49, 52 and the MAC in 128):
//  - dialect_pack_0200 and dialect_unpack_0200: the built-in dialect "kvx"
//    (kvx_msg_clear, 15 kvx_msg_set, kvx_msg_pack; kvx_msg_unpack, 15
//    kvx_msg_get) against the original exports doing the same;
//  - iso87ascii_0200: the same fields in iso87ascii, packed and unpacked,
//    against the "kvx" dialect doing the same;
//  - iso87ascii_floor_0200: the same iso87ascii work through what a host
//    that wants speed calls, a message plan prepared once (kvx_msg_plan_pack,
//    kvx_msg_plan_unpack: the checks of kvx_msg_set, the bytes of
//    kvx_msg_pack, the values of kvx_msg_unpack and kvx_msg_get), against a
//    floor: pack and unpack of this request written by hand, straight-line,
//    with no check beyond those it needs to be correct (the bounds of the
//    input);
//  - iso87ascii_fields_0200: the per-call form of iso87ascii_0200 against
//    the same floor, without a goal, so that the distance stays in view.
#include <cstdint>
#include <cstring>

#include "bench_util.h"
#include "kvx/kvx.h"

namespace {

// The request's fields; iso87ascii takes some in its own lengths (n 4 date,
// n 3 entry mode, 8-byte PIN block and MAC).
struct Field {
    int number;
    const char *kvx;
    const char *iso;
    // Binary values need an explicit length because they may hold a zero byte. The value of field
    // 52 has one at index 4, where strlen would stop and give 4 instead of 8.
    int32_t isoLength;  // 0: strlen(iso)
};

// Entry 0 is the message type and the rest follow in ascending field number. floorPack and
// floorUnpack address the entries by index, so a field that is added, removed or moved here has to
// be changed in both of them too.
const Field k0200[] = {
    {0, "0200", "0200", 0},
    {2, "4761739001010119", "4761739001010119", 0},
    {3, "000000", "000000", 0},
    {4, "1000", "1000", 0},
    {11, "123456", "123456", 0},
    {12, "103015", "103015", 0},
    {13, "20261220", "1220", 0},
    {22, "0051", "051", 0},
    {25, "00", "00", 0},
    {35, "4761739001010119=2512201123456789", "4761739001010119=2512201123456789", 0},
    {41, "TERM0001", "TERM0001", 0},
    {42, "MERCHANT0000001", "MERCHANT0000001", 0},
    {49, "978", "978", 0},
    {52, "3F9A6B1C", "\x3F\x9A\x6B\x1C\x00\x11\x22\x33", 8},
    {128, "0123456789ABCDEF", "\x01\x23\x45\x67\x89\xAB\xCD\xEF", 8},
};
constexpr int kFields = sizeof k0200 / sizeof k0200[0];

// The pointers refer to the string literals of k0200, which live as long as the program, so a
// Values can be copied freely and owns nothing.
struct Values {
    const uint8_t *value[kFields];
    int32_t length[kFields];
};

Values valuesOf(bool iso) {
    Values v{};
    for (int i = 0; i < kFields; ++i) {
        const char *text = iso ? k0200[i].iso : k0200[i].kvx;
        v.value[i] = reinterpret_cast<const uint8_t *>(text);
        // The explicit length applies to the iso column alone. For field 52 the kvx column gives 8
        // characters by strlen, while the iso column gives 8 raw bytes by isoLength.
        v.length[i] = iso && k0200[i].isoLength ? k0200[i].isoLength : static_cast<int32_t>(std::strlen(text));
    }
    return v;
}

// Field values read back.
struct Read {
    // One slot for each entry of k0200, in the same order. The longest value is the 33 characters
    // of field 35, which leaves room for the NUL.
    uint8_t field[kFields][64];
};

// Staying out of line keeps this a real call, so the compiler can't work the constant request into
// the timing loop. The other pack and unpack helpers marked noinline follow the same rule, which
// keeps the two sides of a row comparable.
__attribute__((noinline)) int32_t exportsPack(const Values &v, MessageRecord &record, uint8_t *wire) {
    // The record is a global that is used again in the next pass, so each pass starts by clearing
    // it, as dialectPack does with its message.
    kvx_clearbit(&record);
    for (int i = 0; i < kFields; ++i)
        kvx_setbit(&record, k0200[i].number, reinterpret_cast<const char *>(v.value[i]), v.length[i]);
    return kvx_isotostr(wire, &record);
}

__attribute__((noinline)) int32_t exportsUnpack(const uint8_t *wire, int32_t length, MessageRecord &record,
                                                Read &out) {
    const int32_t result = kvx_strtoiso_n(wire, length, &record);
    for (int i = 0; i < kFields; ++i) {
        const int field = k0200[i].number == 128 ? 64 : k0200[i].number;  // 128 arrives as 64
        // kvx_getbit is given no buffer size, so the slot itself must be large enough for the
        // value.
        kvx_getbit(&record, field, reinterpret_cast<char *>(out.field[i]));
    }
    return result;
}

// Clearing, setting and packing are timed together as one operation. The results of the single
// calls are not examined here; the benchmarks that time this helper run agrees first, which
// compares the bytes it packs.
__attribute__((noinline)) int32_t dialectPack(const KvxDialect &d, const Values &v, KvxMessage &message,
                                              uint8_t *wire, int32_t capacity) {
    kvx_msg_clear(&message);
    for (int i = 0; i < kFields; ++i) kvx_msg_set(&d, &message, k0200[i].number, v.value[i], v.length[i]);
    return kvx_msg_pack(&d, &message, wire, capacity);
}

__attribute__((noinline)) int32_t dialectUnpack(const KvxDialect &d, const uint8_t *wire, int32_t length,
                                                KvxMessage &message, Read &out) {
    const int32_t result = kvx_msg_unpack(&d, wire, length, &message, nullptr);
    // Where the MAC is read back depends on the dialect's bitmap kind, not on its name. In a
    // dialect of this kind the value set as field 128 is fetched as 64; in others it is fetched as
    // 128.
    const bool macUnder64 = d.bitmapKind == KVX_BITMAP_128_UNDER_64;
    for (int i = 0; i < kFields; ++i) {
        const int field = macUnder64 && k0200[i].number == 128 ? 64 : k0200[i].number;
        kvx_msg_get(&d, &message, field, out.field[i], sizeof out.field[i]);
    }
    return result;
}

// Returns a descriptor of the caller's own. The benchmarks fetch it before their loops, so finding
// a dialect by name isn't part of the timing.
KvxDialect dialect(const char *name) {
    KvxDialect d;
    kvx_dialect_builtin(name, &d);
    return d;
}

// Packing works on `message` and unpacking on `back`, so a round trip doesn't read into the
// message it was packed from. The benchmarks share these objects and `record`, which requires that
// they run one at a time.
KvxMessage message, back;
MessageRecord record;

// The kvx dialect writes the exports' bytes and reads what they read.
bool agrees(benchmark::State &state) {
    const KvxDialect kvx = dialect("kvx"), iso = dialect("iso87ascii");
    const Values v = valuesOf(false), isoValues = valuesOf(true);
    uint8_t theirs[KVX_MAX_MESSAGE], ours[4096];
    const int32_t n = exportsPack(v, record, theirs);
    if (dialectPack(kvx, v, message, ours, sizeof ours) != n ||
        !kvxbench::sameBytes(state, theirs, ours, static_cast<size_t>(n)))
        return false;
    // Both start out zeroed, so a slot that a read leaves untouched compares as an empty string
    // and not as stray memory.
    Read a{}, b{};
    // The two sides report success differently: the export returns 0, while the dialect returns
    // the number of bytes it read, which must be the whole message.
    if (exportsUnpack(theirs, n, record, a) != 0 || dialectUnpack(kvx, theirs, n, back, b) != n) {
        state.SkipWithError("unpacking failed");
        return false;
    }
    // The track data reads '=' where the exports read 'D'; the rest alike.
    for (int i = 0; i < kFields; ++i)
        if (k0200[i].number != 35 && std::strcmp(reinterpret_cast<char *>(a.field[i]), reinterpret_cast<char *>(b.field[i])) != 0) {
            state.SkipWithError("the kvx dialect reads another value than the exports");
            return false;
        }
    // There is no export to compare iso87ascii with, so this checks just that it reads back the
    // full length it wrote. Its bytes and values are compared with the handwritten version in
    // floorAgrees.
    const int32_t m = dialectPack(iso, isoValues, message, ours, sizeof ours);
    if (m <= 0 || dialectUnpack(iso, ours, m, back, b) != m) {
        state.SkipWithError("iso87ascii does not round-trip");
        return false;
    }
    return true;
}

// The floor: iso87ascii's bytes for this request and its fields read back,
// by hand. Each field's form is written out: n fixed, zero-filled on the
// left; ans fixed, blank-filled on the right; LL ASCII prefixes; b as
// hexadecimal.
const char kHexDigits[] = "0123456789ABCDEF";

// `length` must not exceed `size`, since the difference becomes the number of pad bytes. Field 4
// shows the left-filled form: "1000" in a size of 12 gets 8 zeros in front and becomes
// "000000001000".
inline uint8_t *floorFixed(uint8_t *at, const uint8_t *value, int32_t length, int32_t size, uint8_t pad, bool left) {
    const int32_t fill = size - length;
    if (left) {
        std::memset(at, pad, static_cast<size_t>(fill));
        std::memcpy(at + fill, value, static_cast<size_t>(length));
    } else {
        std::memcpy(at, value, static_cast<size_t>(length));
        std::memset(at + length, pad, static_cast<size_t>(fill));
    }
    return at + size;
}
// Two digits hold lengths from 0 to 99. The 33 characters of field 35 get the prefix "33" and take
// up 35 bytes.
inline uint8_t *floorLL(uint8_t *at, const uint8_t *value, int32_t length) {
    at[0] = static_cast<uint8_t>('0' + length / 10);
    at[1] = static_cast<uint8_t>('0' + length % 10);
    std::memcpy(at + 2, value, static_cast<size_t>(length));
    return at + 2 + length;
}
// The high half of the byte is written first, so 0x3F becomes "3F", and `n` bytes take up twice as
// many characters.
inline uint8_t *floorHex(uint8_t *at, const uint8_t *bytes, int32_t n) {
    for (int32_t i = 0; i < n; ++i) {
        at[2 * i] = static_cast<uint8_t>(kHexDigits[bytes[i] >> 4]);
        at[2 * i + 1] = static_cast<uint8_t>(kHexDigits[bytes[i] & 15]);
    }
    return at + 2 * n;
}

__attribute__((noinline)) int32_t floorPack(const Values &v, uint8_t *wire) {
    // The top bit of the first bitmap stands for bit 1, which announces a second bitmap. It is
    // needed here because field 128 lies in the second one.
    uint64_t maps[2] = {uint64_t{1} << 63, 0};
    // Starts at 1 because the message type in entry 0 has no bit in the bitmap.
    for (int i = 1; i < kFields; ++i) {
        const int n = k0200[i].number - 1;
        // Bits count from the most significant end. Field 2 gives n = 1 and sets bit 62 of the
        // first map; field 128 gives n = 127 and sets bit 0 of the second.
        maps[n / 64] |= uint64_t{1} << (63 - n % 64);
    }
    uint8_t *at = wire;
    std::memcpy(at, v.value[0], 4);
    at += 4;
    // Each map is written as 16 hexadecimal digits from the top four bits down. With the 4
    // characters of the message type this makes 36 bytes before the first field, the offset that
    // floorUnpack starts from.
    for (const uint64_t map : maps)
        for (int shift = 60; shift >= 0; shift -= 4) *at++ = static_cast<uint8_t>(kHexDigits[(map >> shift) & 15]);
    // The value indexes are positions in k0200, and the comments at the line ends give the field
    // numbers. The sizes are the widths on the wire, so they can be larger than the value, as with
    // field 4. The lines must stay in ascending field order to match the bitmap.
    at = floorLL(at, v.value[1], v.length[1]);                        // 2
    at = floorFixed(at, v.value[2], v.length[2], 6, '0', true);       // 3
    at = floorFixed(at, v.value[3], v.length[3], 12, '0', true);      // 4
    at = floorFixed(at, v.value[4], v.length[4], 6, '0', true);       // 11
    at = floorFixed(at, v.value[5], v.length[5], 6, '0', true);       // 12
    at = floorFixed(at, v.value[6], v.length[6], 4, '0', true);       // 13
    at = floorFixed(at, v.value[7], v.length[7], 3, '0', true);       // 22
    at = floorFixed(at, v.value[8], v.length[8], 2, '0', true);       // 25
    at = floorLL(at, v.value[9], v.length[9]);                        // 35
    at = floorFixed(at, v.value[10], v.length[10], 8, ' ', false);    // 41
    at = floorFixed(at, v.value[11], v.length[11], 15, ' ', false);   // 42
    at = floorFixed(at, v.value[12], v.length[12], 3, '0', true);     // 49
    at = floorHex(at, v.value[13], 8);                                // 52
    at = floorHex(at, v.value[14], 8);                                // 128
    // For this request the result is 186: 36 bytes of message type and bitmaps, then 150 bytes of
    // fields with their prefixes and padding.
    return static_cast<int32_t>(at - wire);
}

// Setting bit 0x20 turns an upper-case letter into lower case, so 'F' and 'f' both give 15. The
// character must be a hexadecimal digit, as nothing here tests for that.
inline int floorNibble(uint8_t c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; }

// Copies `n` characters of a field out, NUL-terminated as kvx_msg_get does.
inline void floorOut(uint8_t *out, const uint8_t *at, int32_t n) {
    // The slot needs room for n + 1 bytes because of the terminator.
    std::memcpy(out, at, static_cast<size_t>(n));
    out[n] = 0;
}

__attribute__((noinline)) int32_t floorUnpack(const uint8_t *wire, int32_t length, Read &out) {
    // Every field of the request, in order, with its size; the bitmaps are
    // skipped, the request's fields being known.
    if (length < 36) return -1;
    floorOut(out.field[0], wire, 4);
    const uint8_t *at = wire + 36;
    const uint8_t *end = wire + length;
    // Compares with the number of bytes left before it reads. On success it moves `at` past the
    // field, so the next reader starts in the right place; on failure it leaves both the slot and
    // `at` as they were.
    auto fixed = [&](int i, int32_t n) {
        if (end - at < n) return false;
        floorOut(out.field[i], at, n);
        at += n;
        return true;
    };
    auto ll = [&](int i) {
        if (end - at < 2) return false;
        const int32_t n = (at[0] - '0') * 10 + (at[1] - '0');
        at += 2;
        return fixed(i, n);
    };
    // `n` counts the bytes produced, so twice as many characters must be left. The zero after them
    // is part of what floorAgrees compares.
    auto hex = [&](int i, int32_t n) {
        if (end - at < 2 * n) return false;
        for (int32_t k = 0; k < n; ++k) out.field[i][k] = static_cast<uint8_t>(floorNibble(at[2 * k]) << 4 | floorNibble(at[2 * k + 1]));
        out.field[i][n] = 0;
        at += 2 * n;
        return true;
    };
    // The && chain runs from left to right and stops at the first field that doesn't fit. Its
    // order is the order on the wire, which matters because each reader begins where the one
    // before it stopped.
    if (!(ll(1) && fixed(2, 6) && fixed(3, 12) && fixed(4, 6) && fixed(5, 6) && fixed(6, 4) && fixed(7, 3) &&
          fixed(8, 2) && ll(9) && fixed(10, 8) && fixed(11, 15) && fixed(12, 3) && hex(13, 8) && hex(14, 8)))
        return -1;
    // Returns the bytes read and not `length`, so a caller learns of leftover input by comparing
    // the two, as the checks do.
    return static_cast<int32_t>(at - wire);
}

// The floor writes iso87ascii's bytes and reads what it reads.
bool floorAgrees(benchmark::State &state) {
    const KvxDialect iso = dialect("iso87ascii");
    const Values v = valuesOf(true);
    uint8_t theirs[4096], ours[4096];
    const int32_t n = floorPack(v, theirs);
    if (dialectPack(iso, v, message, ours, sizeof ours) != n || !kvxbench::sameBytes(state, theirs, ours, static_cast<size_t>(n)))
        return false;
    Read a{}, b{};
    if (floorUnpack(theirs, n, a) != n || dialectUnpack(iso, theirs, n, back, b) != n) {
        state.SkipWithError("unpacking failed");
        return false;
    }
    for (int i = 0; i < kFields; ++i) {
        // The binary fields compare 9 bytes, because a zero inside the value would end a string
        // comparison early. The 41 serves as a mark for text: the next line then takes the
        // string's own length plus its NUL, which is 4 bytes for field 49.
        const int32_t size = k0200[i].number == 52 || k0200[i].number == 128 ? 9 : 41;  // the value and its NUL
        if (std::memcmp(a.field[i], b.field[i], static_cast<size_t>(size < 41 ? size : 1 + static_cast<int32_t>(std::strlen(reinterpret_cast<char *>(b.field[i]))))) != 0) {
            state.SkipWithError("the floor reads another value than the dialect");
            return false;
        }
    }
    return true;
}

// The handwritten side of both rows that end in "/floor". The values are prepared before the loop,
// so a pass consists of one pack and one unpack of what it wrote.
void FloorPackUnpack(benchmark::State &state) {
    if (!floorAgrees(state)) return;
    const Values v = valuesOf(true);
    uint8_t wire[4096];
    Read out;
    for (auto _ : state) {
        const int32_t n = floorPack(v, wire);
        benchmark::DoNotOptimize(floorUnpack(wire, n, out));
        benchmark::ClobberMemory();
    }
}

// The request's fields but the message type, and their values back to back,
// for a plan.
struct Planned {
    // The arrays have one entry fewer than k0200 because the message type is given when the plan
    // is prepared. Entry i here belongs to entry i + 1 there.
    int32_t fields[kFields - 1];
    int32_t lengths[kFields - 1];
    uint8_t values[256];
    int32_t valuesLength;
};

Planned plannedOf(const Values &v) {
    Planned p{};
    for (int i = 1; i < kFields; ++i) {
        p.fields[i - 1] = k0200[i].number;
        p.lengths[i - 1] = v.length[i];
        // valuesLength starts at 0 and serves as the write offset, so field 2 takes bytes 0 to 15
        // and field 3 starts at 16. The request's values add up to 122 bytes, which must stay
        // within the 256 of the array.
        std::memcpy(p.values + p.valuesLength, v.value[i], static_cast<size_t>(v.length[i]));
        p.valuesLength += v.length[i];
    }
    return p;
}

__attribute__((noinline)) int32_t planPack(const KvxDialect &d, const KvxMsgPlan &plan, const Planned &p,
                                           uint8_t *wire, int32_t capacity) {
    return kvx_msg_plan_pack(&d, &plan, p.lengths, p.values, p.valuesLength, nullptr, wire, capacity);
}

__attribute__((noinline)) int32_t planUnpack(const KvxDialect &d, const KvxMsgPlan &plan, const uint8_t *wire,
                                             int32_t length, int32_t *lengths, uint8_t *out, int32_t capacity) {
    return kvx_msg_plan_unpack(&d, &plan, wire, length, lengths, out, capacity);
}

// The plan writes the floor's bytes and reads what the floor reads.
bool planAgrees(benchmark::State &state, const KvxDialect &iso, const KvxMsgPlan &plan, const Planned &p) {
    // Uses the handwritten version as the reference. Its own agreement with the dialect is checked
    // separately by floorAgrees, so the two checks together tie the plan to the per-call form.
    const Values v = valuesOf(true);
    uint8_t theirs[4096], ours[4096], values[512];
    int32_t lengths[kFields - 1];
    const int32_t n = floorPack(v, theirs);
    if (planPack(iso, plan, p, ours, sizeof ours) != n || !kvxbench::sameBytes(state, theirs, ours, static_cast<size_t>(n)))
        return false;
    Read a{};
    if (floorUnpack(theirs, n, a) != n || planUnpack(iso, plan, theirs, n, lengths, values, sizeof values) != n) {
        state.SkipWithError("unpacking failed");
        return false;
    }
    // The plan returns its values back to back without terminators, so `at` tracks where the
    // current one begins.
    int32_t at = 0;
    for (int i = 1; i < kFields; ++i) {
        const bool bytes = k0200[i].number == 52 || k0200[i].number == 128;
        // These are lengths as read from the wire, not those passed in for packing: field 4 goes
        // in as 4 characters and comes back as 12. The binary fields use a fixed 8, since strlen
        // would stop at a zero byte.
        const auto floorLength = static_cast<int32_t>(bytes ? 8 : std::strlen(reinterpret_cast<char *>(a.field[i])));
        // The length is compared first, so the bytes are looked at just when both sides have the
        // same number of them and the offset stays in step.
        if (lengths[i - 1] != floorLength || std::memcmp(a.field[i], values + at, static_cast<size_t>(floorLength)) != 0) {
            state.SkipWithError("the plan reads another value than the floor");
            return false;
        }
        at += lengths[i - 1];
    }
    return true;
}

void PlanPackUnpack(benchmark::State &state) {
    const KvxDialect iso = dialect("iso87ascii");
    const Planned p = plannedOf(valuesOf(true));
    KvxMsgPlan plan;
    // Preparing the plan happens once, outside the timing, and binds the message type and the
    // order of the fields. The lengths and values passed later must follow that same order, which
    // plannedOf provides.
    if (kvx_msg_plan_prepare(&iso, reinterpret_cast<const uint8_t *>(k0200[0].iso), p.fields, kFields - 1, &plan) !=
        KVX_OK) {
        state.SkipWithError("the plan is refused");
        return;
    }
    if (!planAgrees(state, iso, plan, p)) return;
    uint8_t wire[4096], values[512];
    int32_t lengths[kFields - 1];
    for (auto _ : state) {
        // Packing and unpacking share one pass, and the length written is the length read, so this
        // loop does the same work as the one in FloorPackUnpack.
        const int32_t n = planPack(iso, plan, p, wire, sizeof wire);
        benchmark::DoNotOptimize(planUnpack(iso, plan, wire, n, lengths, values, sizeof values));
        benchmark::ClobberMemory();
    }
}

void PackDialect(benchmark::State &state) {
    // The comparison with the exports runs before the loop, so a dialect that differs from them
    // isn't timed. PackExports leaves it out, being the reference side.
    if (!agrees(state)) return;
    const KvxDialect d = dialect("kvx");
    const Values v = valuesOf(false);
    uint8_t wire[4096];
    for (auto _ : state) {
        benchmark::DoNotOptimize(dialectPack(d, v, message, wire, sizeof wire));
        benchmark::ClobberMemory();
    }
}

void PackExports(benchmark::State &state) {
    const Values v = valuesOf(false);
    uint8_t wire[KVX_MAX_MESSAGE];
    for (auto _ : state) {
        benchmark::DoNotOptimize(exportsPack(v, record, wire));
        benchmark::ClobberMemory();
    }
}

void UnpackDialect(benchmark::State &state) {
    if (!agrees(state)) return;
    const KvxDialect d = dialect("kvx");
    uint8_t wire[KVX_MAX_MESSAGE];
    // The message comes from the exports, as it does in UnpackExports, so both rows read the same
    // bytes.
    const int32_t n = exportsPack(valuesOf(false), record, wire);
    Read out;
    for (auto _ : state) {
        benchmark::DoNotOptimize(dialectUnpack(d, wire, n, back, out));
        benchmark::ClobberMemory();
    }
}

void UnpackExports(benchmark::State &state) {
    uint8_t wire[KVX_MAX_MESSAGE];
    const int32_t n = exportsPack(valuesOf(false), record, wire);
    Read out;
    for (auto _ : state) {
        benchmark::DoNotOptimize(exportsUnpack(wire, n, record, out));
        benchmark::ClobberMemory();
    }
}

// Pack and unpack of the request under `name`.
template <bool Iso>
void PackUnpack(benchmark::State &state) {
    if (!agrees(state)) return;
    // `Iso` selects the dialect here and the column of values below, and the two must change
    // together: field 13, for example, has 8 digits in one column and 4 in the other.
    const KvxDialect d = dialect(Iso ? "iso87ascii" : "kvx");
    const Values v = valuesOf(Iso);
    uint8_t wire[4096];
    Read out;
    for (auto _ : state) {
        const int32_t n = dialectPack(d, v, message, wire, sizeof wire);
        benchmark::DoNotOptimize(dialectUnpack(d, wire, n, back, out));
        benchmark::ClobberMemory();
    }
}

BENCHMARK(PackDialect)->Name("dialect_pack_0200/kvx");
BENCHMARK(PackExports)->Name("dialect_pack_0200/baseline");
BENCHMARK(UnpackDialect)->Name("dialect_unpack_0200/kvx");
BENCHMARK(UnpackExports)->Name("dialect_unpack_0200/baseline");
BENCHMARK(PackUnpack<true>)->Name("iso87ascii_0200/kvx");
BENCHMARK(PackUnpack<false>)->Name("iso87ascii_0200/baseline");
BENCHMARK(PlanPackUnpack)->Name("iso87ascii_floor_0200/kvx");
BENCHMARK(FloorPackUnpack)->Name("iso87ascii_floor_0200/floor");
// The functions of the last two rows are registered a second time under another name, because the
// per-call form is compared with two partners: the kvx dialect above and the handwritten version
// here.
BENCHMARK(PackUnpack<true>)->Name("iso87ascii_fields_0200/kvx");
BENCHMARK(FloorPackUnpack)->Name("iso87ascii_fields_0200/floor");

}  // namespace
