// Many fields of a message set, listed and read in one call, each entry
// through the same functions as kvx_msg_set and kvx_msg_get; a whole message
// built and packed, or unpacked and read, in one call. Contracts: the
// kvx_msg_ functions of the same names (set_many, build, get_many, fields,
// get_all, unpack_all) in include/kvx/kvx.h.
#include "dialect/batch.h"

#include <cstddef>
#include <cstring>

#include "base/wipe.h"
#include "dialect/dialect.h"
#include "dialect/rules.h"

namespace kvx {
namespace dialect {

namespace {

constexpr size_t kHeadBytes = offsetof(KvxMessage, data);

// Bytes of the data area that setting `length` bytes to `field` can write at
// most: the value, or the fixed length it is padded to (x+n one more).
int64_t mostWritten(const KvxDialect &dialect, int32_t field, int32_t length) {
    if (field < 1 || field > 128) return 0;
    const int64_t row = int64_t{dialect.fields[field].maxLength} + 1;
    return length > row ? length : row;
}

// The refusals of a batch's arrays themselves (KVX_ERR_NULL, KVX_ERR_LENGTH),
// else KVX_OK with `dataBytes` the bytes of the data area that setting the
// entries on a message filled to `fill` can write at most.
int32_t entriesRefusal(const KvxDialect &dialect, const int32_t *fields, const int32_t *lengths, int32_t count,
                       const uint8_t *values, int32_t valuesLength, int64_t fill, size_t *dataBytes) {
    if (count > 0 && (fields == nullptr || lengths == nullptr)) return KVX_ERR_NULL;
    if (count < 0) return KVX_ERR_LENGTH;
    int64_t total = 0, reach = fill;
    for (int32_t i = 0; i < count; ++i) {
        if (lengths[i] < 0) return KVX_ERR_LENGTH;
        total += lengths[i];
        reach += mostWritten(dialect, fields[i], lengths[i]);
    }
    if (total > 0 && values == nullptr) return KVX_ERR_NULL;
    if (total > valuesLength) return KVX_ERR_LENGTH;
    *dataBytes = static_cast<size_t>(reach < KVX_MSG_DATA_SIZE ? reach : KVX_MSG_DATA_SIZE);
    return KVX_OK;
}

// Sets the checked entries on `message` in order, after clearing it when
// `fresh`, then packs it into `out` when `packs`: count, or the
// packed length, or the first refusal, `*at` the refused entry (count for
// the packing). A refusal puts every byte of the message back: the members
// and slots, and the data area up to `dataBytes` (set appends at fill and
// moves values only towards the front).
int32_t setEntries(const KvxDialect *dialect, KvxMessage *message, const int32_t *fields, const int32_t *lengths,
                   int32_t count, const uint8_t *values, size_t dataBytes, bool fresh, bool packs, uint8_t *out,
                   int32_t capacity, int32_t *at) {
    KvxMessage saved;
    std::memcpy(&saved, message, kHeadBytes);
    std::memcpy(saved.data, message->data, dataBytes);
    if (fresh) clear(message);
    int32_t result = count;
    *at = count;
    const uint8_t *value = values;
    for (int32_t i = 0; i < count; ++i) {
        const int32_t r = set(dialect, message, fields[i], lengths[i] > 0 ? value : nullptr, lengths[i]);
        if (r != KVX_OK) {
            result = r;
            *at = i;
            break;
        }
        value += lengths[i];
    }
    if (result >= 0 && packs) result = pack(dialect, message, out, capacity);
    if (result < 0) {
        std::memcpy(message, &saved, kHeadBytes);
        std::memcpy(message->data, saved.data, dataBytes);
    }
    // The copy holds card numbers and other values of the message.
    base::wipeSecret(&saved, kHeadBytes);
    base::wipeSecret(saved.data, dataBytes);
    return result;
}

}  // namespace

int32_t setMany(const KvxDialect *dialect, KvxMessage *message, const int32_t *fields, const int32_t *lengths,
                int32_t count, const uint8_t *values, int32_t valuesLength, int32_t *failed) {
    if (dialect == nullptr || message == nullptr || (count > 0 && (fields == nullptr || lengths == nullptr)))
        return KVX_ERR_NULL;
    const int32_t state = usable(dialect, message);
    if (state != KVX_OK) return state;
    size_t dataBytes = 0;
    const int32_t refusal = entriesRefusal(*dialect, fields, lengths, count, values, valuesLength, message->fill,
                                           &dataBytes);
    if (refusal != KVX_OK) return refusal;
    int32_t at = count;
    const int32_t result = setEntries(dialect, message, fields, lengths, count, values, dataBytes, false, false, nullptr, 0, &at);
    if (failed != nullptr) *failed = at;
    return result;
}

int32_t build(const KvxDialect *dialect, KvxMessage *message, const int32_t *fields, const int32_t *lengths,
              int32_t count, const uint8_t *values, int32_t valuesLength, int32_t *failed, uint8_t *out,
              int32_t capacity) {
    if (dialect == nullptr || message == nullptr || (out == nullptr && capacity > 0)) return KVX_ERR_NULL;
    size_t dataBytes = 0;
    const int32_t refusal = entriesRefusal(*dialect, fields, lengths, count, values, valuesLength, 0, &dataBytes);
    if (refusal != KVX_OK) return refusal;
    int32_t at = count;
    const int32_t result =
        setEntries(dialect, message, fields, lengths, count, values, dataBytes, true, true, out, capacity, &at);
    if (failed != nullptr) *failed = at;
    return result;
}

int32_t getMany(const KvxDialect *dialect, const KvxMessage *message, const int32_t *fields, int32_t count,
                int32_t *lengths, uint8_t *out, int32_t capacity) {
    if (dialect == nullptr || message == nullptr || (count > 0 && (fields == nullptr || lengths == nullptr)) ||
        (out == nullptr && capacity > 0))
        return KVX_ERR_NULL;
    const int32_t state = usable(dialect, message);
    if (state != KVX_OK) return state;
    if (count < 0) return KVX_ERR_LENGTH;
    int64_t total = 0;
    for (int32_t i = 0; i < count; ++i) {
        const int32_t n = valueLength(dialect, message, fields[i]);
        if (n == KVX_ERR_ABSENT) continue;
        if (n < 0) return n;
        total += n;
    }
    if (total > capacity) return KVX_ERR_CAPACITY;
    // Every entry fits now; get() writes a NUL behind each value where the
    // room left allows, which the next value overwrites.
    int32_t used = 0;
    for (int32_t i = 0; i < count; ++i) {
        const int32_t n = get(dialect, message, fields[i], out == nullptr ? nullptr : out + used,
                                            capacity - used);
        lengths[i] = n;
        if (n > 0) used += n;
    }
    return used;
}

namespace {

// The fields present in `message` that get() reads, in ascending order (0
// first for the message type), into `found` (room for 129), and their
// values' lengths into `sizes` when it is not null; their count, or get()'s
// refusal.
int32_t presentFields(const KvxDialect *dialect, const KvxMessage *message, int32_t *found, int32_t *sizes) {
    // The present bits as the header lays them out, highest bit first, so
    // that the fields come in ascending order and only those present are
    // asked for.
    int32_t count = 0;
    if (message->hasType) {
        if (sizes != nullptr) sizes[count] = 4;
        found[count++] = 0;
    }
    for (int word = 0; word < 2; ++word) {
        for (uint64_t bits = message->present[word]; bits != 0;) {
            const int32_t field = nextField(&bits, word);
            // What get() makes of it: the header (field 1) and fields the
            // dialect does not define are not listed.
            const int32_t n = valueLength(dialect, message, field);
            if (n == KVX_ERR_ABSENT || n == KVX_ERR_FIELD) continue;
            if (n < 0) return n;
            if (sizes != nullptr) sizes[count] = n;
            found[count++] = field;
        }
    }
    return count;
}

// kvx_msg_get_all on a message that is known to be usable.
int32_t readAll(const KvxDialect *dialect, const KvxMessage *message, int32_t *fields, int32_t *lengths,
                int32_t fieldCapacity, uint8_t *out, int32_t capacity) {
    int32_t found[129], sizes[129];
    const int32_t count = presentFields(dialect, message, found, sizes);
    if (count < 0) return count;
    int64_t total = 0;
    for (int32_t i = 0; i < count; ++i) total += sizes[i];
    if (count > fieldCapacity || total > capacity) return KVX_ERR_CAPACITY;
    int32_t used = 0;
    for (int32_t i = 0; i < count; ++i) {
        get(dialect, message, found[i], out == nullptr ? nullptr : out + used, capacity - used);
        fields[i] = found[i];
        lengths[i] = sizes[i];
        used += sizes[i];
    }
    return count;
}

}  // namespace

int32_t listFields(const KvxDialect *dialect, const KvxMessage *message, int32_t *fields, int32_t capacity) {
    if (dialect == nullptr || message == nullptr || (fields == nullptr && capacity > 0)) return KVX_ERR_NULL;
    const int32_t state = usable(dialect, message);
    if (state != KVX_OK) return state;
    int32_t found[129];
    const int32_t count = presentFields(dialect, message, found, nullptr);
    if (count < 0) return count;
    if (count > capacity) return KVX_ERR_CAPACITY;
    if (count > 0 && fields != nullptr) std::memcpy(fields, found, sizeof(int32_t) * static_cast<size_t>(count));
    return count;
}

int32_t getAll(const KvxDialect *dialect, const KvxMessage *message, int32_t *fields, int32_t *lengths,
               int32_t fieldCapacity, uint8_t *out, int32_t capacity) {
    if (dialect == nullptr || message == nullptr || ((fields == nullptr || lengths == nullptr) && fieldCapacity > 0) ||
        (out == nullptr && capacity > 0))
        return KVX_ERR_NULL;
    const int32_t state = usable(dialect, message);
    if (state != KVX_OK) return state;
    return readAll(dialect, message, fields, lengths, fieldCapacity, out, capacity);
}

int32_t unpackAll(const KvxDialect *dialect, const uint8_t *in, int32_t length, KvxMessage *message,
                  KvxUnpackReport *report, int32_t *fields, int32_t *lengths, int32_t fieldCapacity, uint8_t *out,
                  int32_t capacity) {
    if (dialect == nullptr || message == nullptr || fields == nullptr || lengths == nullptr ||
        (out == nullptr && capacity > 0))
        return KVX_ERR_NULL;
    // Room for whatever the unpack can give, asked for before the message
    // changes: a wire byte gives at most two characters of a value (packed
    // digits), so the values of `length` bytes take at most twice that.
    if (fieldCapacity < KVX_MSG_FIELDS_MAX || int64_t{capacity} < 2 * int64_t{length}) return KVX_ERR_CAPACITY;
    const int32_t r = unpack(dialect, in, length, message, report);
    if (r < 0) return r;
    // An unpacked message holds only fields whose rows the unpack checked,
    // so the reading cannot be refused.
    return readAll(dialect, message, fields, lengths, fieldCapacity, out, capacity);
}

}  // namespace dialect
}  // namespace kvx
