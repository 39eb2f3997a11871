// Unpacks arbitrary bytes with kvx_strtoiso from a buffer of exactly
// KVX_MAX_UNPACK_READ bytes (the input, zero-filled), so reading past the
// promised bound is an out-of-bounds read. Every record it hands back keeps
// the invariant, and packing it and unpacking again gives the same fields.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    // On the heap and exactly as long as the bound, so the sanitizer sees the end.
    uint8_t *message = static_cast<uint8_t *>(std::malloc(KVX_MAX_UNPACK_READ));
    const size_t used = size < KVX_MAX_UNPACK_READ ? size : KVX_MAX_UNPACK_READ;
    std::memset(message, 0, KVX_MAX_UNPACK_READ);
    if (used > 0) std::memcpy(message, data, used);

    // The record is stale on entry, as a caller's may be: unpacking clears it.
    MessageRecord record;
    std::memset(&record, 0x5A, sizeof record);
    const int32_t result = kvx_strtoiso(message, &record);
    FUZZ_CHECK(result == 0 || result == -1);
    kvxfuzz::checkUnpacked(record);
    kvxfuzz::checkRoundTrip(record);

    // A bounded unpack of the whole buffer reads the same bytes and agrees.
    MessageRecord bounded;
    std::memset(&bounded, 0x5A, sizeof bounded);
    FUZZ_CHECK(kvx_strtoiso_n(message, KVX_MAX_UNPACK_READ, &bounded) == result);
    kvxfuzz::checkSameFields(record, bounded);
    FUZZ_CHECK(record.fill == bounded.fill);

    std::free(message);
    return 0;
}
