// Unpacks arbitrary bytes under a dialect (the first input byte picks it: a
// built-in, or one of two that use a network header, an always-secondary
// bitmap and 1-, 5- and 6-digit prefixes), from a heap copy of exactly the input's size so that any read
// at or past its end is caught. Checks what unpacking promises: the report
// agrees with the result; a failure leaves the message as it was; a shorter
// length never succeeds; packing what was read gives the bytes read back
// when the report found nothing that packs differently, and otherwise a
// message that reads back the same and packs to itself. Under "kvx" the
// result, the report and the fields are also those of kvx_strtoiso_report.
// Under a dialect with composite fields (every layout, nested), every path is
// read (one by one, together, and through a prepared path set), and set to
// bytes of the input: a refusal leaves the message as it was.
// kvx_msg_unpack_all gives what kvx_msg_unpack and kvx_msg_get_all give.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "dialect/composite_fixture.h"
#include "fuzz_check.h"

namespace {

const char *const kDialects[] = {"kvx", "iso87ascii", "iso87binary", "iso87ascii-strict", "iso87binary-strict"};
constexpr int kCount = 8;

// iso87ascii (text) or iso87binary with the newer row features.
FUZZ_NO_COVERAGE void withFeatures(KvxDialect *d, bool text) {
    FUZZ_CHECK(kvx_dialect_builtin(text ? "iso87ascii" : "iso87binary", d) == KVX_OK);
    d->bitmapKind = KVX_BITMAP_ALWAYS_SECONDARY;
    d->fields[1] = text ? KvxDialectField{KVX_CLASS_B, KVX_LEN_FIXED, 2, 0, KVX_ENC_ASCII, 0, 0, 0, 0, 0, 0}
                        : KvxDialectField{KVX_CLASS_N, KVX_LEN_FIXED, 5, 0, KVX_ENC_PACKED, KVX_PAD_LEFT, '0',
                                          KVX_PAD_LEFT, 0, 0, 0};
    d->fields[44].lengthKind = KVX_LEN_L;
    d->fields[44].maxLength = 9;
    d->fields[46].lengthKind = KVX_LEN_LLLLL;
    d->fields[47].lengthKind = KVX_LEN_LLLLLL;
    d->fields[47].prefixEncoding = text ? KVX_ENC_EBCDIC : KVX_ENC_BINARY;
    FUZZ_CHECK(kvx_dialect_check(d) == KVX_OK);
}

FUZZ_NO_COVERAGE bool sameFields(const KvxDialect &d, const KvxMessage &a, const KvxMessage &b) {
    static uint8_t x[KVX_MSG_DATA_SIZE], y[KVX_MSG_DATA_SIZE];
    for (int field = 0; field <= 128; ++field) {
        const int32_t n = kvx_msg_get(&d, &a, field, x, sizeof x);
        const int32_t m = kvx_msg_get(&d, &b, field, y, sizeof y);
        if (n != m || (n > 0 && std::memcmp(x, y, static_cast<size_t>(n)) != 0)) return false;
    }
    const int32_t n = kvx_msg_get_header(&d, &a, x, sizeof x);
    const int32_t m = kvx_msg_get_header(&d, &b, y, sizeof y);
    return n == m && (n <= 0 || std::memcmp(x, y, static_cast<size_t>(n)) == 0);
}

// The kvx dialect against the exports: the same result and report (but for
// the spare half-byte warning, the engine's own), and the same fields with
// the same lengths (the values themselves are compared by the unit tests).
FUZZ_NO_COVERAGE void checkAgainstExports(const KvxDialect &d, const uint8_t *wire, int32_t length, int32_t ours,
                                          const KvxUnpackReport &report, const KvxMessage &message) {
    static MessageRecord record;
    std::memset(&record, 0, sizeof record);
    KvxUnpackReport expected;
    const int32_t theirs = kvx_strtoiso_report(wire, length, &record, &expected);
    FUZZ_CHECK((theirs == 0) == (ours >= 0));
    FUZZ_CHECK(report.status == expected.status && report.field == expected.field);
    FUZZ_CHECK(report.offset == expected.offset && report.needed == expected.needed);
    FUZZ_CHECK(report.consumed == expected.consumed);
    FUZZ_CHECK((report.warnings & ~KVX_UNPACK_WARN_NOT_CANONICAL) == expected.warnings);
    if (theirs != 0) return;
    static uint8_t value[KVX_MSG_DATA_SIZE];
    for (int field = 2; field <= 64; ++field) {
        const int32_t n = kvx_msg_get(&d, &message, field, value, sizeof value);
        FUZZ_CHECK(record.slots[field - 1].present ? n == record.slots[field - 1].length : n == KVX_ERR_ABSENT);
    }
}

// `count` paths read in one kvx_msg_get_paths call give what each
// kvx_msg_get_path call gives, or the first entry's refusal; read through a
// path set prepared for them, exactly what kvx_msg_get_paths gives, with as
// much room and with one byte less than the values take.
FUZZ_NO_COVERAGE void readTogether(const KvxDialect &d, const KvxMessage &message, const char *const *paths,
                                   int32_t count) {
    static uint8_t together[KVX_MSG_DATA_SIZE], one[KVX_MSG_DATA_SIZE + 1], bySet[KVX_MSG_DATA_SIZE + 1];
    static KvxPathSet set;
    int32_t lengths[32], setLengths[32];
    int32_t failed = -1;
    const int32_t total = kvx_msg_get_paths(&d, &message, paths, count, lengths, together, sizeof together, &failed);
    FUZZ_CHECK(kvx_paths_prepare(&d, paths, count, &set, nullptr) == KVX_OK);
    const int32_t room = total > 0 ? total : 0;
    for (const int32_t capacity : {room, room > 0 ? room - 1 : 0}) {
        int32_t wantLengths[32], wantFailed = -1, gotFailed = -1;
        std::memset(one, 0xA5, static_cast<size_t>(room) + 1);
        std::memset(bySet, 0xA5, static_cast<size_t>(room) + 1);
        std::memset(wantLengths, 0x5A, sizeof wantLengths);
        std::memset(setLengths, 0x5A, sizeof setLengths);
        const int32_t want = kvx_msg_get_paths(&d, &message, paths, count, wantLengths, one, capacity, &wantFailed);
        const int32_t got = kvx_msg_get_path_set(&d, &message, &set, setLengths, bySet, capacity, &gotFailed);
        FUZZ_CHECK(got == want && gotFailed == wantFailed);
        FUZZ_CHECK(std::memcmp(setLengths, wantLengths, sizeof setLengths) == 0);
        FUZZ_CHECK(std::memcmp(bySet, one, static_cast<size_t>(room) + 1) == 0);
    }
    for (int32_t i = 0; i < count; ++i) {
        const int32_t n = kvx_msg_get_path(&d, &message, paths[i], nullptr, 0);
        if (n < 0 && n != KVX_ERR_ABSENT && n != KVX_ERR_CAPACITY) {
            FUZZ_CHECK(total == n && failed == i);
            return;
        }
    }
    FUZZ_CHECK(total >= 0 && failed == count);
    int32_t at = 0;
    for (int32_t i = 0; i < count; ++i) {
        const int32_t n = kvx_msg_get_path(&d, &message, paths[i], one, sizeof one);
        FUZZ_CHECK(lengths[i] == n);
        if (n > 0) FUZZ_CHECK(std::memcmp(together + at, one, static_cast<size_t>(n)) == 0);
        if (n > 0) at += n;
    }
    FUZZ_CHECK(total == at);
}

// Every path of the composite dialect read, together in wire order and
// backwards and one by one, then set to `n` bytes of `value`.
FUZZ_NO_COVERAGE void walkPaths(const KvxDialect &d, KvxMessage &message, const uint8_t *value, int32_t n) {
    static const char *const kPaths[] = {"48.01", "48.22", "48.40", "48.40.1", "48.40.2", "48.99", "43.1",
                                         "43.2", "43.3", "55.5A", "55.9F26", "55.9F1A", "127.2", "127.3",
                                         "127.25", "127.25.2", "127.25.3", "127.25.4.1", "127.25.4.2",
                                         "127.25.100", "127.40.9F26", "127.40.5A"};
    constexpr int32_t kCount = sizeof kPaths / sizeof kPaths[0];
    const char *backwards[kCount];
    for (int32_t i = 0; i < kCount; ++i) backwards[i] = kPaths[kCount - 1 - i];
    readTogether(d, message, kPaths, kCount);
    readTogether(d, message, backwards, kCount);
    static uint8_t out[KVX_MSG_DATA_SIZE];
    static KvxMessage before;
    for (const char *path : kPaths) {
        const int32_t got = kvx_msg_get_path(&d, &message, path, out, sizeof out);
        FUZZ_CHECK(got >= 0 || got == KVX_ERR_ABSENT || got == KVX_ERR_COMPOSITE);
        std::memcpy(&before, &message, sizeof message);
        const int32_t set = kvx_msg_set_path(&d, &message, path, value, n);
        if (set != KVX_OK) {
            FUZZ_CHECK(std::memcmp(&message, &before, sizeof message) == 0);
        } else {
            const int32_t back = kvx_msg_get_path(&d, &message, path, out, sizeof out);
            FUZZ_CHECK(back >= n);
        }
    }
}

// kvx_msg_unpack_all on the same bytes and the message as it was before: the
// result, report and message of kvx_msg_unpack, then the fields, lengths and
// values of kvx_msg_get_all; the room it asks for (twice the input) always
// holds them.
FUZZ_NO_COVERAGE void checkUnpackAll(const KvxDialect &d, const uint8_t *wire, int32_t length, int32_t result,
                                     const KvxUnpackReport &report, const KvxMessage &message,
                                     const KvxMessage &before) {
    static KvxMessage all;
    static int32_t fields[KVX_MSG_FIELDS_MAX], lengths[KVX_MSG_FIELDS_MAX];
    static int32_t wantFields[KVX_MSG_FIELDS_MAX], wantLengths[KVX_MSG_FIELDS_MAX];
    static uint8_t out[2 * 40000], want[2 * 40000];
    std::memcpy(&all, &before, sizeof all);
    KvxUnpackReport got;
    const int32_t count = kvx_msg_unpack_all(&d, wire, length, &all, &got, fields, lengths, KVX_MSG_FIELDS_MAX,
                                             out, 2 * length);
    FUZZ_CHECK(std::memcmp(&got, &report, sizeof got) == 0);
    FUZZ_CHECK(std::memcmp(&all, &message, sizeof all) == 0);
    if (result < 0) {
        FUZZ_CHECK(count == result);
        return;
    }
    const int32_t expected =
        kvx_msg_get_all(&d, &message, wantFields, wantLengths, KVX_MSG_FIELDS_MAX, want, sizeof want);
    FUZZ_CHECK(count == expected);
    size_t used = 0;
    for (int32_t i = 0; i < count; ++i) {
        FUZZ_CHECK(fields[i] == wantFields[i] && lengths[i] == wantLengths[i]);
        used += static_cast<size_t>(lengths[i]);
    }
    FUZZ_CHECK(std::memcmp(out, want, used) == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1 || size > 40000) return 0;
    static KvxDialect dialects[kCount];
    static bool loaded = false;
    if (!loaded) {
        for (int i = 0; i < 5; ++i) FUZZ_CHECK(kvx_dialect_builtin(kDialects[i], &dialects[i]) == KVX_OK);
        withFeatures(&dialects[5], true);
        withFeatures(&dialects[6], false);
        kvxtest::compositeDialect(dialects[7]);
        FUZZ_CHECK(kvx_dialect_check(&dialects[7]) == KVX_OK);
        loaded = true;
    }
    const KvxDialect &d = dialects[data[0] % kCount];
    const size_t n = size - 1;
    // malloc(0) may return null; a one-byte block keeps the pointer valid.
    auto *wire = static_cast<uint8_t *>(std::malloc(n ? n : 1));
    if (n > 0) std::memcpy(wire, data + 1, n);
    const auto length = static_cast<int32_t>(n);

    static KvxMessage message, before, again;
    kvx_msg_clear(&message);
    FUZZ_CHECK(kvx_msg_set(&d, &message, 0, reinterpret_cast<const uint8_t *>("0800"), 4) == KVX_OK);
    std::memcpy(&before, &message, sizeof message);
    KvxUnpackReport report;
    const int32_t result = kvx_msg_unpack(&d, wire, length, &message, &report);
    if (data[0] % kCount == 0) checkAgainstExports(d, wire, length, result, report, message);
    checkUnpackAll(d, wire, length, result, report, message, before);

    if (result < 0) {
        FUZZ_CHECK(result == KVX_ERR_UNPACK);
        FUZZ_CHECK(report.status >= KVX_UNPACK_HEADER && report.status <= KVX_UNPACK_FIELD);
        FUZZ_CHECK(std::memcmp(&message, &before, sizeof message) == 0);
        FUZZ_CHECK(report.consumed == report.offset && report.offset <= length);
        if (report.status == KVX_UNPACK_SHORT || report.status == KVX_UNPACK_HEADER)
            FUZZ_CHECK(report.offset + report.needed > length);
        std::free(wire);
        return 0;
    }
    FUZZ_CHECK(report.status == KVX_UNPACK_OK && report.field == 0);
    FUZZ_CHECK(result == report.consumed && result <= length);
    FUZZ_CHECK(((report.warnings & KVX_UNPACK_WARN_TRAILING) != 0) == (result < length));
    if (result > 0) FUZZ_CHECK(kvx_msg_unpack(&d, wire, result - 1, &again, nullptr) == KVX_ERR_UNPACK);

    static uint8_t packed[3 * KVX_MSG_DATA_SIZE + 64];
    const int32_t repacked = kvx_msg_pack(&d, &message, packed, sizeof packed);
    if ((report.warnings & ~KVX_UNPACK_WARN_TRAILING) == 0)
        FUZZ_CHECK(repacked == result && std::memcmp(packed, wire, static_cast<size_t>(result)) == 0);
    if (repacked > 0) {
        KvxUnpackReport second;
        FUZZ_CHECK(kvx_msg_unpack(&d, packed, repacked, &again, &second) == repacked);
        FUZZ_CHECK(second.warnings == 0);
        FUZZ_CHECK(sameFields(d, message, again));
        static uint8_t twice[3 * KVX_MSG_DATA_SIZE + 64];
        FUZZ_CHECK(kvx_msg_pack(&d, &again, twice, sizeof twice) == repacked);
        FUZZ_CHECK(std::memcmp(packed, twice, static_cast<size_t>(repacked)) == 0);
    }
    if (data[0] % kCount == 7) walkPaths(d, message, wire, length < 12 ? length : 12);
    std::free(wire);
    return 0;
}
