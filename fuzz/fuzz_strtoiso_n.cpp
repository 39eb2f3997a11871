// Unpacks arbitrary bytes with kvx_strtoiso_n given exactly the input, in a
// heap copy of exactly that size, so any read at or past its end is caught.
// Success, failure and the short-length refusal each leave the record as
// promised, and a successful unpack round-trips through packing.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > 4096) return 0;
    // malloc(0) may return null; a one-byte block keeps the pointer valid.
    uint8_t *message = static_cast<uint8_t *>(std::calloc(size ? size : 1, 1));
    if (size > 0) std::memcpy(message, data, size);
    const int32_t length = static_cast<int32_t>(size);

    MessageRecord record;
    std::memset(&record, 0x5A, sizeof record);
    MessageRecord before;
    std::memcpy(&before, &record, sizeof record);
    const int32_t result = kvx_strtoiso_n(message, length, &record);
    FUZZ_CHECK(result == 0 || result == -1);
    if (length < 10) {
        // Too short for type and bitmap: refused before anything is written.
        FUZZ_CHECK(result == -1);
        FUZZ_CHECK(std::memcmp(&record, &before, kvxfuzz::kRecordBytes) == 0);
        std::free(message);
        return 0;
    }
    kvxfuzz::checkUnpacked(record);
    kvxfuzz::checkRoundTrip(record);

    if (result == 0) {
        // What the bounded unpack accepted, the unbounded one reads the same
        // way from a buffer of the promised size.
        uint8_t padded[KVX_MAX_UNPACK_READ];
        std::memset(padded, 0, sizeof padded);
        std::memcpy(padded, message, size < sizeof padded ? size : sizeof padded);
        MessageRecord unbounded;
        std::memset(&unbounded, 0, sizeof unbounded);
        FUZZ_CHECK(kvx_strtoiso(padded, &unbounded) == 0);
        kvxfuzz::checkSameFields(record, unbounded);
    }

    // Giving a shorter length than the message needs never reads beyond it.
    if (result == 0 && length > 10) {
        MessageRecord shorter;
        const int32_t r = kvx_strtoiso_n(message, length - 1, &shorter);
        FUZZ_CHECK(r == 0 || r == -1);
        kvxfuzz::checkUnpacked(shorter);
    }
    std::free(message);
    return 0;
}
