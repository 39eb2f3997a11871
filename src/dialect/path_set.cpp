// Prepared path sets. kvx_paths_prepare does once what kvx_msg_get_paths
// does for every message before it reads anything: it parses each path,
// finds its field, tables and rows and checks them, and keeps the result in
// the caller's KvxPathSet as a tree of the composite values to walk, each
// with the ids wanted in it. kvx_msg_get_path_set then walks each composite
// value of a message once, resolving all its wanted ids in that walk, and
// copies the values.
//
// The results are those of kvx_msg_get_paths because they follow its rules
// id by id: a path names the first subfield of its id; a walk that cannot go
// on (a value cut short or malformed) before it reaches that subfield
// refuses the path with KVX_ERR_COMPOSITE; a walk that ends cleanly without
// it leaves it absent; a TLV or BER-TLV subelement is checked against its
// row only for the paths that name its tag.
//
// A set whose paths are the subfields of fields in the order they travel
// (the common case: a host reads what it needs, field by field) is read the
// direct way: each TLV or bitmap walk copies the values it finds straight
// to a buffer of the call's; only when they come in another order, or take
// more room than that buffer, is the message read the general way, slot by
// slot and then entry by entry. How each node is walked the direct way is
// chosen when the set is prepared (Node.walk), from rows every read
// compares with the dialect's.
#include "dialect/path_set.h"

#include <cstddef>
#include <cstring>
#include <new>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "codec/bytes.h"
#include "dialect/dialect.h"
#include "dialect/rules.h"
#include "dialect/subfield_read.h"

namespace kvx {
namespace dialect {

namespace {

// "KVPS": what kvx_paths_prepare writes to the tag, and the reads look for.
constexpr uint32_t kTag = 0x5350564Bu;
constexpr int32_t kNodes = KVX_PATH_SET_COMPOSITES;
constexpr int32_t kSlots = KVX_MSG_PATHS_MAX + kNodes;
constexpr int32_t kSpans = 128 + 2 * KVX_SUBFIELD_TABLES;
constexpr int32_t kCopyBytes = 128 * sizeof(KvxDialectField) + KVX_SUBFIELD_TABLES * sizeof(KvxSubfieldTable) +
                               KVX_SUBFIELD_ROWS * sizeof(KvxSubfieldRow);
constexpr uint16_t kNoRow = 0xFFFF;     // a TLV or BER-TLV tag without a row
constexpr uint16_t kAnyLength = 0xFFFF; // ... whose value may take any length
constexpr uint8_t kNoBitRow = 0xFF;     // a bit without a row
constexpr int16_t kWhole = -1;          // an entry of a field alone
constexpr int32_t kUnresolved = INT32_MIN;  // a slot's length while its walk goes on
constexpr int32_t kDirectBytes = 2048;  // values a read copies as it walks, at most
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
constexpr bool kLittleEndian = true;  // digits read as words (directSixes)
#else
constexpr bool kLittleEndian = false;
#endif

// One composite value to walk: the value of field `field` (source -1) or of
// slot `source` inside it; its table; the ids wanted in it, slots [first,
// first + count), ascending by id.
struct Node {
    uint8_t field;
    uint8_t table;
    uint8_t map;  // a bitmap table's row map (Plan.map)
    uint8_t walk;  // how a direct plan walks it (kWalk...)
    int16_t source;
    uint16_t first;
    uint16_t count;
    uint16_t reserved2;
};

// How a direct plan walks a node (walkDirect): a field's own TLV value of
// 2-character tags and 2 ASCII length digits, its own bitmap value, the
// same whose every row has a 6-digit ASCII prefix; or as walkNode does.
constexpr uint8_t kWalkOther = 0;
constexpr uint8_t kWalkTlv = 1;
constexpr uint8_t kWalkBitmap = 2;
constexpr uint8_t kWalkSixes = 3;

// One subfield that a path, or a path below it, needs: its id, the index of
// its row in KvxDialect.subfields (kNoRow for a tag without one), and for a
// tag the longest value its row takes.
struct Slot {
    uint32_t id;
    uint16_t row;
    uint16_t most;
};

// How a row of a positional or bitmap table is read: its prefix's bytes (0
// for a fixed row), whether binary, and the longest value (a fixed row's
// only length).
struct Format {
    uint8_t prefix;
    uint8_t binary;
    uint16_t most;
};

// One path: its slot, or kWhole for the value of field `field` itself.
struct Entry {
    int16_t slot;
    uint8_t field;
    uint8_t reserved;
};

// Bytes [offset, offset + length) of the dialect that the set depends on.
struct Span {
    uint16_t offset;
    uint16_t length;
};

// What a KvxPathSet holds in its opaque words. Nodes come parents first.
struct Plan {
    uint32_t check;  // the counts mixed with the tag (countCheck)
    uint16_t nodes;
    uint16_t slots;
    uint16_t spans;
    uint16_t maps;
    uint32_t copied;  // bytes of copy in use
    uint32_t direct;  // 1 when the entries are the slots in order, all of fields' own composites
    Entry entries[KVX_MSG_PATHS_MAX];
    Node node[kNodes];
    Slot slot[kSlots];
    Span span[kSpans];
    uint8_t map[KVX_SUBFIELD_TABLES][128];  // bit b at [b - 1]: its row's index in the table, or kNoBitRow
    Format format[KVX_SUBFIELD_ROWS];       // of each row of the positional and bitmap tables walked
    uint8_t copy[kCopyBytes];               // the spans' bytes, one after the other
};

static_assert(sizeof(Plan) <= sizeof(KvxPathSet::opaque), "a plan fits the opaque words");
static_assert(alignof(Plan) <= alignof(uint64_t), "a plan needs no more than the opaque words' alignment");
static_assert(sizeof(KvxDialect) <= 0xFFFF, "dialect offsets fit a span");

uint32_t countCheck(int32_t count, const Plan &plan) {
    return kTag ^ static_cast<uint32_t>(count) ^ (uint32_t{plan.nodes} << 9) ^ (uint32_t{plan.slots} << 16) ^
           (uint32_t{plan.spans} << 23) ^ (uint32_t{plan.maps} << 27) ^ (plan.copied << 3) ^ (plan.direct << 31);
}

const Plan &planOf(const KvxPathSet &set) {
    return *std::launder(reinterpret_cast<const Plan *>(set.opaque));
}

// The longest value a tag's row takes, as the walk of kvx_msg_get_path
// checks it: a short value of a fixed row is taken.
uint16_t mostOf(const KvxSubfieldTable &t, const KvxDialectField &row) {
    if (t.layout == KVX_LAYOUT_TLV && row.lengthKind != KVX_LEN_FIXED) return row.maxLength;
    return static_cast<uint16_t>(maxValueLength(row));
}

// Builds a plan path by path, then puts its slots in order (finish).
class Builder {
public:
    explicit Builder(const KvxDialect &d) : d_(d) {}

    // Adds the path `text`: KVX_OK, or its refusal.
    int32_t add(const char *text, Entry &entry) {
        Path p;
        const int32_t rc = parsePath(text, p);
        if (rc != KVX_OK) return rc;
        const int32_t f = p.field;
        if (f == 1 || f > 128) return KVX_ERR_FIELD;
        if (f >= 2 && d_.fields[f].fieldClass == KVX_CLASS_NONE) return KVX_ERR_FIELD;
        if (p.count == 0) {
            if (f >= 2) fields_[f] = true;
            entry = Entry{kWhole, static_cast<uint8_t>(f), 0};
            return KVX_OK;
        }
        if (f == 0 || d_.fields[f].composite == 0) return KVX_ERR_NOT_COMPOSITE;
        fields_[f] = true;
        int32_t node = 0;
        int32_t r = nodeFor(-1, f, d_.fields[f].composite - 1, &node);
        if (r != KVX_OK) return r;
        int32_t slot = 0;
        for (int32_t level = 0; level < p.count; ++level) {
            const Node &n = plan.node[node];
            const KvxSubfieldTable &t = d_.tables[n.table];
            const int64_t id = componentId(t, text + p.at[level], p.length[level]);
            if (id < 0) return static_cast<int32_t>(id);
            int32_t row = -1;
            for (int32_t i = 0; i < t.count && row < 0; ++i)
                if (d_.subfields[t.first + i].id == static_cast<uint32_t>(id)) row = t.first + i;
            const bool tagged = t.layout == KVX_LAYOUT_TLV || t.layout == KVX_LAYOUT_BERTLV;
            if (!tagged && row < 0) return KVX_ERR_SUBFIELD;
            slot = slotFor(node, static_cast<uint32_t>(id), row, t);
            if (level + 1 == p.count) break;
            if (row < 0 || d_.subfields[row].row.composite == 0) return KVX_ERR_NOT_COMPOSITE;
            r = nodeFor(static_cast<int16_t>(slot), f, d_.subfields[row].row.composite - 1, &node);
            if (r != KVX_OK) return r;
        }
        entry = Entry{static_cast<int16_t>(slot), static_cast<uint8_t>(f), 0};
        return KVX_OK;
    }

    // Puts each node's slots together in ascending order of id, numbers the
    // entries and sources again, and keeps the rows the plan depends on.
    void finish(int32_t count) {
        int32_t order[kSlots] = {};
        for (int32_t i = 0; i < plan.slots; ++i) {
            int32_t k = i;
            while (k > 0 && before(i, order[k - 1])) {
                order[k] = order[k - 1];
                --k;
            }
            order[k] = i;
        }
        Slot sorted[kSlots] = {};
        int16_t renumbered[kSlots] = {};
        for (int32_t k = 0; k < plan.slots; ++k) {
            sorted[k] = plan.slot[order[k]];
            renumbered[order[k]] = static_cast<int16_t>(k);
        }
        std::memcpy(plan.slot, sorted, sizeof(Slot) * static_cast<size_t>(plan.slots));
        for (int32_t i = 0; i < count; ++i)
            if (plan.entries[i].slot != kWhole) plan.entries[i].slot = renumbered[plan.entries[i].slot];
        for (int32_t n = 0; n < plan.nodes; ++n) {
            Node &node = plan.node[n];
            if (node.source >= 0) node.source = renumbered[node.source];
            node.count = 0;
        }
        for (int32_t k = plan.slots - 1; k >= 0; --k) {
            Node &node = plan.node[slotNode_[order[k]]];
            node.first = static_cast<uint16_t>(k);
            ++node.count;
        }
        keepRows();
        plan.direct = count == plan.slots ? 1 : 0;
        for (int32_t i = 0; i < count && plan.direct != 0; ++i)
            if (plan.entries[i].slot != i) plan.direct = 0;
        for (int32_t n = 0; n < plan.nodes && plan.direct != 0; ++n)
            if (plan.node[n].source >= 0) plan.direct = 0;
    }

    Plan plan{};

private:
    // Whether slot `a` goes before slot `b`: by node, then by id.
    bool before(int32_t a, int32_t b) const {
        if (slotNode_[a] != slotNode_[b]) return slotNode_[a] < slotNode_[b];
        return plan.slot[a].id < plan.slot[b].id;
    }

    int32_t nodeFor(int16_t source, int32_t field, int32_t table, int32_t *index) {
        for (int32_t n = 0; n < plan.nodes; ++n)
            if (plan.node[n].source == source && plan.node[n].field == field) {
                *index = n;
                return KVX_OK;
            }
        if (plan.nodes == kNodes) return KVX_ERR_LENGTH;
        Node &node = plan.node[plan.nodes];
        node = Node{static_cast<uint8_t>(field), static_cast<uint8_t>(table), 0, 0, source, 0, 0, 0};
        if (!tables_[table] && (d_.tables[table].layout == KVX_LAYOUT_BITMAP ||
                                d_.tables[table].layout == KVX_LAYOUT_POSITIONAL)) {
            const KvxSubfieldTable &t = d_.tables[table];
            for (int32_t i = 0; i < t.count; ++i) {
                const KvxDialectField &row = d_.subfields[t.first + i].row;
                const bool fixed = row.lengthKind == KVX_LEN_FIXED;
                plan.format[t.first + i] =
                    Format{static_cast<uint8_t>(fixed ? 0 : prefixBytes(row)), row.prefixEncoding == KVX_ENC_BINARY,
                           static_cast<uint16_t>(fixed ? maxValueLength(row) : row.maxLength)};
            }
        }
        tables_[table] = true;
        const KvxSubfieldTable &t = d_.tables[table];
        if (t.layout == KVX_LAYOUT_BITMAP) {
            node.map = mapFor(table);
            node.walk = kWalkSixes;
            for (int32_t i = 0; i < t.count; ++i)
                if (plan.format[t.first + i].prefix != 6 || plan.format[t.first + i].binary != 0)
                    node.walk = kWalkBitmap;
        } else if (t.layout == KVX_LAYOUT_TLV && t.tagLength == 2 && t.lengthSize == 2 &&
                   t.lengthEncoding == KVX_ENC_ASCII) {
            node.walk = kWalkTlv;
        }
        if (node.walk == kWalkSixes && !kLittleEndian) node.walk = kWalkBitmap;
        if (source >= 0) node.walk = kWalkOther;
        *index = plan.nodes++;
        return KVX_OK;
    }

    // The row map of bitmap table `table`, made when first needed.
    uint8_t mapFor(int32_t table) {
        if (mapOf_[table] != 0) return static_cast<uint8_t>(mapOf_[table] - 1);
        const int32_t m = plan.maps++;
        const KvxSubfieldTable &t = d_.tables[table];
        std::memset(plan.map[m], kNoBitRow, sizeof plan.map[m]);
        for (int32_t i = 0; i < t.count; ++i) {
            const uint32_t bit = d_.subfields[t.first + i].id;
            if (bit >= 1 && bit <= 128) plan.map[m][bit - 1] = static_cast<uint8_t>(i);
        }
        mapOf_[table] = m + 1;
        return static_cast<uint8_t>(m);
    }

    int32_t slotFor(int32_t node, uint32_t id, int32_t row, const KvxSubfieldTable &t) {
        for (int32_t s = 0; s < plan.slots; ++s)
            if (slotNode_[s] == node && plan.slot[s].id == id) return s;
        // At most one slot a path and one a composite: the room is never short.
        const int32_t s = plan.slots++;
        slotNode_[s] = static_cast<uint8_t>(node);
        plan.slot[s] = Slot{id, row < 0 ? kNoRow : static_cast<uint16_t>(row),
                            row < 0 ? kAnyLength : mostOf(t, d_.subfields[row].row)};
        return s;
    }

    // The spans of the dialect the plan depends on, in order and joined
    // where they touch, and a copy of their bytes.
    void keepRows() {
        Span found[kSpans];
        int32_t count = 0;
        auto add = [&](size_t offset, size_t length) {
            int32_t k = count++;
            while (k > 0 && found[k - 1].offset > offset) {
                found[k] = found[k - 1];
                --k;
            }
            found[k] = Span{static_cast<uint16_t>(offset), static_cast<uint16_t>(length)};
        };
        for (int32_t f = 2; f <= 128; ++f)
            if (fields_[f]) add(offsetof(KvxDialect, fields) + sizeof(KvxDialectField) * f, sizeof(KvxDialectField));
        for (int32_t t = 0; t < KVX_SUBFIELD_TABLES; ++t) {
            if (!tables_[t]) continue;
            add(offsetof(KvxDialect, tables) + sizeof(KvxSubfieldTable) * t, sizeof(KvxSubfieldTable));
            add(offsetof(KvxDialect, subfields) + sizeof(KvxSubfieldRow) * d_.tables[t].first,
                sizeof(KvxSubfieldRow) * d_.tables[t].count);
        }
        const auto *bytes = reinterpret_cast<const uint8_t *>(&d_);
        for (int32_t i = 0; i < count; ++i) {
            const Span s = found[i];
            Span *last = plan.spans > 0 ? &plan.span[plan.spans - 1] : nullptr;
            if (last != nullptr && last->offset + last->length >= s.offset) {
                const int32_t end = s.offset + s.length;
                if (end > last->offset + last->length) last->length = static_cast<uint16_t>(end - last->offset);
            } else {
                plan.span[plan.spans++] = s;
            }
        }
        for (int32_t i = 0; i < plan.spans; ++i) {
            std::memcpy(plan.copy + plan.copied, bytes + plan.span[i].offset, plan.span[i].length);
            plan.copied += plan.span[i].length;
        }
    }

    const KvxDialect &d_;
    uint8_t slotNode_[kSlots] = {};
    bool fields_[129] = {};
    bool tables_[KVX_SUBFIELD_TABLES] = {};
    int32_t mapOf_[KVX_SUBFIELD_TABLES] = {};  // 1 + the map of a bitmap table, 0 for none yet
};

// Whether `set` holds a plan that kvx_paths_prepare made, as far as reading
// it safely goes: the mark, the counts within their bounds, each node
// within the plan (the spans are checked as they are compared, the entries
// as they are read).
bool holdsPlan(const KvxPathSet &set, const Plan &plan) {
    if (set.tag != kTag || set.count < 0 || set.count > KVX_MSG_PATHS_MAX || plan.nodes > kNodes ||
        plan.slots > kSlots || plan.spans > kSpans || plan.maps > KVX_SUBFIELD_TABLES || plan.copied > kCopyBytes ||
        (plan.direct != 0 && plan.slots != set.count) ||
        plan.check != countCheck(set.count, plan))
        return false;
    for (int32_t n = 0; n < plan.nodes; ++n) {
        const Node &node = plan.node[n];
        if (node.table >= KVX_SUBFIELD_TABLES || node.map >= KVX_SUBFIELD_TABLES || node.source >= plan.slots ||
            node.first + node.count > plan.slots)
            return false;
    }
    return true;
}

// Whether the dialect's bytes that the plan depends on are those it was
// prepared from: compared 16 bytes at a time, the last 16 of a span
// overlapping those before them (every span is at least one row, 12 bytes:
// a span shorter than 16 is compared as two overlapping words).
bool sameRows(const KvxDialect &d, const Plan &plan) {
    const auto *bytes = reinterpret_cast<const uint8_t *>(&d);
    uint32_t at = 0;
#if defined(__SSE2__)
    __m128i differ = _mm_setzero_si128();
#endif
    uint64_t differWords = 0;
    for (int32_t i = 0; i < plan.spans; ++i) {
        const Span s = plan.span[i];
        const uint32_t n = s.length;
        if (size_t{s.offset} + n > sizeof(KvxDialect) || at + n > plan.copied || n < 8) return false;
        const uint8_t *a = bytes + s.offset;
        const uint8_t *b = plan.copy + at;
        at += n;
        if (n < 16) {
            uint64_t x[2], y[2];
            std::memcpy(&x[0], a, 8);
            std::memcpy(&x[1], a + n - 8, 8);
            std::memcpy(&y[0], b, 8);
            std::memcpy(&y[1], b + n - 8, 8);
            differWords |= (x[0] ^ y[0]) | (x[1] ^ y[1]);
            continue;
        }
#if defined(__SSE2__)
        for (uint32_t k = 0; k < n - 16; k += 16)
            differ = _mm_or_si128(differ, _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i *>(a + k)),
                                                        _mm_loadu_si128(reinterpret_cast<const __m128i *>(b + k))));
        differ = _mm_or_si128(differ, _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i *>(a + n - 16)),
                                                    _mm_loadu_si128(reinterpret_cast<const __m128i *>(b + n - 16))));
#else
        for (uint32_t k = 0; k < n - 8; k += 8) {
            uint64_t x = 0, y = 0;
            std::memcpy(&x, a + k, 8);
            std::memcpy(&y, b + k, 8);
            differWords |= x ^ y;
        }
        uint64_t x = 0, y = 0;
        std::memcpy(&x, a + n - 8, 8);
        std::memcpy(&y, b + n - 8, 8);
        differWords |= x ^ y;
#endif
    }
#if defined(__SSE2__)
    if (_mm_movemask_epi8(_mm_cmpeq_epi8(differ, _mm_setzero_si128())) != 0xFFFF) return false;
#endif
    return differWords == 0;
}

// The ids wanted in one composite value, matched against those its walk
// meets, and their results: where each value lies in the field's value and
// its length, or the code of its refusal or absence.
// Values copied as a walk finds them, for a plan whose entries are its
// slots in order: behind each other at `dst`, while they come in that order
// and fit `room`; else `lost`, and the entries are read again the general way.
struct Direct {
    uint8_t *dst;
    int32_t room;
    int32_t used;
    bool lost;
    bool refused;  // a slot was refused: the entries are looked through for the first
    bool any;      // a value, even empty, was found
};

class Wanted {
public:
    Wanted(const Slot *slots, int32_t count, int32_t base, int32_t *at, int32_t *length, const uint8_t *data,
           Direct *direct)
        : slots_(slots), count_(count), left_(count), base_(base), at_(at), length_(length), data_(data),
          direct_(direct) {
        if (direct != nullptr) {
            dst_ = direct->dst;
            room_ = direct->room;
            used_ = direct->used;
        }
    }

    // The index of `id` among the wanted ids when it is one of them and not
    // resolved yet, else -1. Ids met in the order of the wanted ones are
    // matched at once; others are searched for from the last one matched,
    // or from the start for one below the last met.
    __attribute__((always_inline)) int32_t take(uint32_t id) {
        if (k_ < count_ && slots_[k_].id == id) {
            last_ = id;
            const int32_t k = k_++;
            return length_[k] == kUnresolved ? k : -1;
        }
        return search(id);
    }
    uint16_t most(int32_t k) const { return slots_[k].most; }

    // Resolves wanted id `k`: its value at `at` (in the composite) and
    // `length` long; true when every wanted id is resolved.
    bool found(int32_t k, int32_t at, int32_t length) {
        at_[k] = base_ + at;
        length_[k] = length;
        if (direct_ != nullptr) put(k, at, length);
        if (--left_ != 0) return false;
        end(KVX_ERR_ABSENT);
        return true;
    }
    bool refuse(int32_t k, int32_t code) {
        length_[k] = code;
        if (direct_ != nullptr) direct_->refused = true;
        if (--left_ != 0) return false;
        end(KVX_ERR_ABSENT);
        return true;
    }

    // The walk has ended (KVX_ERR_ABSENT) or stopped on `code`: every id not
    // resolved yet takes it. Every walk ends here, also through the found()
    // or refuse() that resolves the last id.
    void end(int32_t code) {
        if (direct_ != nullptr) {
            direct_->used = used_;
            direct_->lost |= lost_;
            direct_->any |= any_;
            if (left_ > 0 && code != KVX_ERR_ABSENT) direct_->refused = true;
        }
        for (int32_t k = 0; k < count_ && left_ > 0; ++k)
            if (length_[k] == kUnresolved) {
                length_[k] = code;
                --left_;
            }
    }

private:
    // The slots between the last one put and `k` are passed over: absent,
    // unless one of them comes later, out of order.
    void put(int32_t k, int32_t at, int32_t length) {
        any_ = true;
        if (k < next_ || room_ - used_ < length) {
            lost_ = true;
            return;
        }
        codec::moveBytes(dst_ + used_, data_ + at, static_cast<size_t>(length));
        used_ += length;
        next_ = k + 1;
    }

    int32_t search(uint32_t id) {
        if (id < last_) k_ = 0;
        last_ = id;
        while (k_ < count_ && slots_[k_].id < id) ++k_;
        if (k_ == count_ || slots_[k_].id != id) return -1;
        const int32_t k = k_++;
        return length_[k] == kUnresolved ? k : -1;
    }

    const Slot *slots_;
    int32_t count_;
    int32_t left_;
    int32_t base_;
    int32_t *at_;
    int32_t *length_;
    const uint8_t *data_;
    Direct *direct_;
    // The direct copy under way, kept here while the walk runs.
    uint8_t *dst_ = nullptr;
    int32_t room_ = 0;
    int32_t used_ = 0;
    bool lost_ = false;
    bool any_ = false;
    int32_t next_ = 0;  // the slot after the last one put
    int32_t k_ = 0;
    uint32_t last_ = 0;
};

// A TLV walk. Tag and Size (ASCII length digits) are the table's when not
// 0; 0 reads them from the table.
template <int32_t Tag, int32_t Size>
void walkTlv(const KvxSubfieldTable &t, const uint8_t *data, int32_t n, Wanted &w) {
    const int32_t tag = Tag != 0 ? Tag : t.tagLength;
    const int32_t size = Size != 0 ? Size : t.lengthSize;
    const bool binary = Size == 0 && t.lengthEncoding == KVX_ENC_BINARY;
    int32_t pos = 0;
    while (pos < n) {
        if (n - pos < tag + size) return w.end(KVX_ERR_COMPOSITE);
        const uint32_t id = bigEndian(data + pos, tag);
        const int32_t length = binary ? static_cast<int32_t>(bigEndian(data + pos + tag, size))
                                      : digitsAt(data + pos + tag, size);
        const int32_t at = pos + tag + size;
        if (length < 0 || n - at < length) return w.end(KVX_ERR_COMPOSITE);
        const int32_t k = w.take(id);
        if (k >= 0 && (length > w.most(k) ? w.refuse(k, KVX_ERR_COMPOSITE) : w.found(k, at, length))) return;
        pos = at + length;
    }
    w.end(KVX_ERR_ABSENT);
}

void walkAnyTlv(const KvxSubfieldTable &t, const uint8_t *data, int32_t n, Wanted &w) {
    if (t.lengthEncoding == KVX_ENC_ASCII && t.tagLength == 2 && t.lengthSize == 2) return walkTlv<2, 2>(t, data, n, w);
    if (t.lengthEncoding == KVX_ENC_ASCII && t.tagLength == 2 && t.lengthSize == 3) return walkTlv<2, 3>(t, data, n, w);
    walkTlv<0, 0>(t, data, n, w);
}

void walkBer(const uint8_t *data, int32_t n, Wanted &w) {
    int32_t pos = 0;
    while (pos < n) {
        int32_t p = pos;
        uint32_t id = data[p++];
        if ((id & 0x1F) == 0x1F) {
            do {
                if (p == n || p - pos == 4) return w.end(KVX_ERR_COMPOSITE);
                id = (id << 8) | data[p];
            } while ((data[p++] & 0x80) != 0);
        }
        if (p == n) return w.end(KVX_ERR_COMPOSITE);
        int32_t length = data[p++];
        if (length == 0x81 || length == 0x82) {
            const int32_t k = length - 0x80;
            if (n - p < k) return w.end(KVX_ERR_COMPOSITE);
            length = static_cast<int32_t>(bigEndian(data + p, k));
            p += k;
        } else if (length > 0x7F) {
            return w.end(KVX_ERR_COMPOSITE);
        }
        if (n - p < length) return w.end(KVX_ERR_COMPOSITE);
        const int32_t k = w.take(id);
        if (k >= 0 && (length > w.most(k) ? w.refuse(k, KVX_ERR_COMPOSITE) : w.found(k, p, length))) return;
        pos = p + length;
    }
    w.end(KVX_ERR_ABSENT);
}

// Reads a subfield of format `f` at `pos`, as rowedValue reads one of its
// row: where its value begins, `*length` its length; KVX_ERR_COMPOSITE when
// it does not fit the `n` bytes. The common prefix sizes are read with
// their size known.
__attribute__((always_inline)) inline int32_t formatValue(Format f, const uint8_t *data, int32_t n, int32_t pos,
                                                          int32_t *length) {
    int32_t value = f.most;
    if (f.prefix != 0) {
        if (n - pos < f.prefix) return KVX_ERR_COMPOSITE;
        const uint8_t *p = data + pos;
        if (f.binary != 0)
            value = static_cast<int32_t>(bigEndian(p, f.prefix));
        else if (f.prefix == 2)
            value = digitsAt(p, 2);
        else if (f.prefix == 3)
            value = digitsAt(p, 3);
        else if (f.prefix == 6)
            value = digitsAt(p, 6);
        else
            value = digitsAt(p, f.prefix);
        if (value < 0 || value > f.most) return KVX_ERR_COMPOSITE;
        pos += f.prefix;
    }
    if (n - pos < value) return KVX_ERR_COMPOSITE;
    *length = value;
    return pos;
}

#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
// The number the 6 ASCII digits at p spell, or -1 when one is not a digit:
// read as one little-endian word with the 2 bytes before p (the caller
// guarantees they are there), as digitsAt reads digits, at the word's top.
__attribute__((always_inline)) inline int32_t sixDigitsAt(const uint8_t *p) {
    uint64_t w = 0;
    std::memcpy(&w, p - 2, 8);
    uint64_t v = (w ^ 0x3030303030303030ULL) & 0xFFFFFFFFFFFF0000ULL;
    if (((v | (v + 0x7676767676760000ULL)) & 0x8080808080808080ULL) != 0) return -1;
    v = (v * 10 + (v >> 8)) & 0x00FF00FF00FF00FFULL;
    v = (v * 100 + (v >> 16)) & 0x0000FFFF0000FFFFULL;
    return static_cast<int32_t>((v * 10000 + (v >> 32)) & 0xFFFFFFFFULL);
}
#endif

// formatValue for a row with a 6-digit ASCII prefix and `most` its longest
// value, at `pos` 2 or more: the prefix read as one word that ends with it,
// the two bytes before it masked off.
__attribute__((always_inline)) inline int32_t sixDigitValue(int32_t most, const uint8_t *data, int32_t n, int32_t pos,
                                                            int32_t *length) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    if (n - pos < 6) return KVX_ERR_COMPOSITE;
    const int32_t value = sixDigitsAt(data + pos);
    if (value < 0 || value > most || n - pos - 6 < value) return KVX_ERR_COMPOSITE;
    *length = value;
    return pos + 6;
#else
    return formatValue(Format{6, 0, static_cast<uint16_t>(most)}, data, n, pos, length);
#endif
}

// formatValue for a subfield behind a bitmap: 6-digit ASCII prefixes, the
// common ones, as sixDigitValue reads them.
__attribute__((always_inline)) inline int32_t bitmapValue(Format f, const uint8_t *data, int32_t n, int32_t pos,
                                                          int32_t *length) {
    if (f.prefix == 6 && f.binary == 0 && pos >= 2) return sixDigitValue(f.most, data, n, pos, length);
    return formatValue(f, data, n, pos, length);
}

// readBitmap's bytes one by one, or two hexadecimal digits a byte.
__attribute__((noinline)) int32_t readBitmapBytes(const uint8_t *data, int32_t size, bool hex, uint64_t *bits) {
    const int32_t bytes = hex ? 2 * size : size;
    bits[0] = bits[1] = 0;
    for (int32_t i = 0; i < size; ++i) {
        uint8_t b = data[i];
        if (hex) {
            const uint8_t hi = kHexNibble.at[data[2 * i]];
            const uint8_t lo = kHexNibble.at[data[2 * i + 1]];
            if (hi == kNoNibble || lo == kNoNibble) return KVX_ERR_COMPOSITE;
            b = static_cast<uint8_t>(hi << 4 | lo);
        }
        bits[i / 8] |= static_cast<uint64_t>(b) << (56 - 8 * (i % 8));
    }
    bits[0] &= ~(uint64_t{1} << 63);
    return bytes;
}

// The bitmap at the start of a bitmap table's value as two words, bit 1
// (never a subfield) cleared: its bytes, or KVX_ERR_COMPOSITE when it is cut
// short or not hexadecimal.
__attribute__((always_inline)) inline int32_t readBitmap(const KvxSubfieldTable &t, const uint8_t *data, int32_t n,
                                                         uint64_t *bits) {
    const int32_t size = t.bitmapSize == 16 ? 16 : 8;
    const bool hex = t.bitmapEncoding == KVX_ENC_ASCII;
    const int32_t bytes = hex ? 2 * size : size;
    if (n < bytes) return KVX_ERR_COMPOSITE;
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    if (!hex) {  // a word a half, its bytes turned
        std::memcpy(&bits[0], data, 8);
        bits[0] = __builtin_bswap64(bits[0]) & ~(uint64_t{1} << 63);
        bits[1] = 0;
        if (size == 16) {
            std::memcpy(&bits[1], data + 8, 8);
            bits[1] = __builtin_bswap64(bits[1]);
        }
        return bytes;
    }
#endif
    return readBitmapBytes(data, size, hex, bits);
}

void walkBitmap(const KvxSubfieldTable &t, const Format *formats, const uint8_t *map, const uint8_t *data, int32_t n,
                Wanted &w) {
    if (n == 0) return w.end(KVX_ERR_ABSENT);  // an empty value: no subfield
    uint64_t bits[2];
    int32_t pos = readBitmap(t, data, n, bits);
    if (pos < 0) return w.end(KVX_ERR_COMPOSITE);
    for (int word = 0; word < 2; ++word) {
        for (uint64_t left = bits[word]; left != 0;) {
            const int bit = nextField(&left, word);
            if (pos >= n) return w.end(KVX_ERR_COMPOSITE);  // announced past the end
            const uint8_t r = map[bit - 1];
            if (r >= t.count) return w.end(KVX_ERR_COMPOSITE);
            int32_t length = 0;
            const int32_t at = formatValue(formats[r], data, n, pos, &length);
            if (at < 0) return w.end(KVX_ERR_COMPOSITE);
            const int32_t k = w.take(static_cast<uint32_t>(bit));
            if (k >= 0 && w.found(k, at, length)) return;
            pos = at + length;
        }
    }
    w.end(pos < n ? KVX_ERR_COMPOSITE : KVX_ERR_ABSENT);  // bytes after the last subfield
}

void walkPositional(const KvxSubfieldTable &t, const KvxSubfieldRow *rows, const Format *formats, const uint8_t *data,
                    int32_t n, Wanted &w) {
    int32_t pos = 0;
    for (int32_t i = 0; pos < n; ++i) {
        if (i >= t.count) return w.end(KVX_ERR_COMPOSITE);
        int32_t length = 0;
        const int32_t at = formatValue(formats[i], data, n, pos, &length);
        if (at < 0) return w.end(KVX_ERR_COMPOSITE);
        const int32_t k = w.take(rows[i].id);
        if (k >= 0 && w.found(k, at, length)) return;
        pos = at + length;
    }
    w.end(KVX_ERR_ABSENT);
}

// The value of field `field` of a usable message as FieldValues::read gives
// it; a value the message keeps in place (b, or characters in ASCII) read
// here without a call, as get() checks it.
__attribute__((always_inline)) inline int32_t fieldValue(const KvxDialect &d, const KvxMessage &m, int32_t field,
                                                         FieldValues &values, const uint8_t **value) {
    if (static_cast<unsigned>(field - 2) < 127) {
        const uint8_t cls = d.fields[field].fieldClass;
        const KvxMessageSlot &slot = m.slots[field];
        if (cls != KVX_CLASS_NONE && cls <= kLastClass && isPresent(m, field) &&
            (slot.row.fieldClass == KVX_CLASS_B || slot.row.valueEncoding == KVX_ENC_ASCII) &&
            slot.offset <= KVX_MSG_DATA_SIZE && slot.length <= KVX_MSG_DATA_SIZE - slot.offset) {
            *value = m.data + slot.offset;
            return slot.length;
        }
    }
    return values.read(d, m, field, value);
}

// Copies the `length` bytes at `from` (of which `readable` may be read) to
// `to`, which has room for 16 more: a value of up to 16 bytes with as many
// behind it to read is copied as one 16-byte block.
__attribute__((always_inline)) inline void copyValue(uint8_t *to, const uint8_t *from, int32_t length,
                                                     int32_t readable) {
    if (length <= 16 && readable >= 16) {
        uint8_t block[16];
        std::memcpy(block, from, 16);
        std::memcpy(to, block, 16);
        return;
    }
    codec::moveBytes(to, from, static_cast<size_t>(length));
}

// The header of a TLV subelement with a 2-character tag and `Size` (2 or
// 3) ASCII length digits at `p`, which has as many bytes: the tag in `*id`
// (as bigEndian reads it), the length or -1 as digitsAt gives them, from
// one or two words where the machine is little-endian.
template <int32_t Size>
__attribute__((always_inline)) inline int32_t shortHeader(const uint8_t *p, uint32_t *id) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    uint32_t w = 0;
    std::memcpy(&w, p, 4);
    *id = (w & 0xFFu) << 8 | ((w >> 8) & 0xFFu);
    if (Size == 2) {
        const uint32_t x = (w >> 16) ^ 0x3030u;
        if (((x | (x + 0x7676u)) & 0x8080u) != 0) return -1;
        return static_cast<int32_t>((x & 0xFFu) * 10 + (x >> 8));
    }
    // Three digits: bytes 2 to 4, the last read on its own.
    const uint32_t x = ((w >> 16) | uint32_t{p[4]} << 16) ^ 0x303030u;
    if (((x | (x + 0x767676u)) & 0x808080u) != 0) return -1;
    return static_cast<int32_t>((x & 0xFFu) * 100 + ((x >> 8) & 0xFFu) * 10 + (x >> 16));
#else
    *id = bigEndian(p, 2);
    return digitsAt(p + 2, Size);
#endif
}

// The direct walks of TLV and bitmap values, for a plan whose entries are
// its slots in order: the wanted subfields matched in their order, each
// value copied as it is found. False when they do not come in that order or
// do not fit: the caller then reads the general way. The rules are those of
// Wanted: the first subelement of a tag counts, checked against its row; a
// walk that stops refuses the subfields not yet found; one that ends leaves
// them absent.
//
// Roomy: the room left holds the whole composite value, so every value its
// walk copies fits (they lie apart inside it) and none is checked.
template <int32_t Tag, int32_t Size, bool Roomy>
__attribute__((always_inline)) inline bool directTlv(const KvxSubfieldTable &t, const Slot *want, int32_t count,
                                         const uint8_t *data, int32_t n, int32_t *lengths, Direct &o) {
    const int32_t tag = Tag != 0 ? Tag : t.tagLength;
    const int32_t size = Size != 0 ? Size : t.lengthSize;
    const bool binary = Size == 0 && t.lengthEncoding == KVX_ENC_BINARY;
    // Walked with pointers: the subelement at p, the next value's place at
    // to, the wanted one at w and its length at length; got, the
    // length of the subelement at hand.
    const uint8_t *p = data;
    const uint8_t *const end = data + n;
    uint8_t *to = o.dst + o.used;
    uint8_t *const last = o.dst + o.room;  // the room's end
    const Slot *w = want;
    const Slot *const wend = want + (count > 0 ? count : 0);
    int32_t *length = lengths;
    bool any = false;
    int32_t code = KVX_ERR_ABSENT;
    // The wanted ones counted only as one is found: the walk stops after the
    // last, or at the end of the value.
    for (bool more = w < wend; more;) {
        if (end - p < tag + size) {
            if (p < end) code = KVX_ERR_COMPOSITE;
            break;
        }
        uint32_t id = 0;
        const int32_t got = Tag == 2 && Size != 0 ? shortHeader<Size>(p, &id)
                             : (id = bigEndian(p, tag), binary ? static_cast<int32_t>(bigEndian(p + tag, size))
                                                               : digitsAt(p + tag, size));
        p += tag + size;
        if (got < 0 || end - p < got) {
            code = KVX_ERR_COMPOSITE;
            break;
        }
        if (id == w->id) {
            if (got > w->most) {
                *length = KVX_ERR_COMPOSITE;
                o.refused = true;
            } else {
                if (!Roomy && last - to < got) return false;
                copyValue(to, p, got, static_cast<int32_t>(end - p));
                to += got;
                *length = got;
                any = true;
            }
            ++length;
            more = ++w < wend;
        } else if (id > w->id) {
            // A later wanted tag before this one: out of order.
            for (const Slot *j = w + 1; j < wend && j->id <= id; ++j)
                if (j->id == id) return false;
        }
        p += got;
    }
    if (w < wend && code != KVX_ERR_ABSENT) o.refused = true;
    for (; w < wend; ++w) *length++ = code;
    o.used = static_cast<int32_t>(to - o.dst);
    o.any |= any;
    return true;
}

// A wanted bit the bitmap does not set, marked in its length until a bitmap
// walk ends.
constexpr int32_t kPassed = INT32_MIN + 1;

// The end of a direct bitmap walk that stopped with `code` (KVX_ERR_ABSENT
// when the value ended well) at wanted slot w, lengths written to `length`:
// the wanted subfields passed and those not reached get `code`.
__attribute__((always_inline)) inline void endBitmapWalk(int32_t code, bool passed, bool any, const Slot *w,
                                                         const Slot *wend, int32_t *lengths, int32_t *length,
                                                         const uint8_t *to, Direct &o) {
    if (code != KVX_ERR_ABSENT && (w < wend || passed)) o.refused = true;
    if (passed) {
        for (int32_t *j = lengths; j < length; ++j)
            if (*j == kPassed) *j = code;
    }
    while (w < wend) {
        *length++ = code;
        ++w;
    }
    o.used = static_cast<int32_t>(to - o.dst);
    o.any |= any;
}

template <bool Roomy>
__attribute__((noinline)) bool directBitmap(const KvxSubfieldTable &t, const Format *formats, const uint8_t *map,
                                            const Slot *want, int32_t count, const uint8_t *data, int32_t n,
                                            int32_t *lengths, Direct &o) {
    int32_t code = KVX_ERR_ABSENT;
    // As in directTlv: the next value's place at to, the wanted one at w
    // and its length at length.
    const Slot *w = want;
    const Slot *const wend = want + (count > 0 ? count : 0);
    int32_t *length = lengths;
    bool passed = false;
    uint8_t *to = o.dst + o.used;
    uint8_t *const last = o.dst + o.room;
    bool any = false;
    int32_t pos = 0;
    uint64_t bits[2] = {0, 0};
    const int32_t rows = t.count;  // held here: the copies below could be to its bytes
    if (n == 0) goto end;  // an empty value: no subfield
    pos = readBitmap(t, data, n, bits);
    if (pos < 0) {
        code = KVX_ERR_COMPOSITE;
        goto end;
    }
    for (int word = 0; word < 2; ++word) {
        for (uint64_t left = bits[word]; left != 0;) {
            const int bit = nextField(&left, word);
            const uint8_t r = map[bit - 1];
            int32_t got = 0;
            const int32_t at = pos >= n || r >= rows ? KVX_ERR_COMPOSITE : bitmapValue(formats[r], data, n, pos, &got);
            if (at < 0) {
                code = KVX_ERR_COMPOSITE;
                goto end;
            }
            while (w < wend && w->id < static_cast<uint32_t>(bit)) {
                *length++ = kPassed;
                ++w;
                passed = true;
            }
            if (w < wend && w->id == static_cast<uint32_t>(bit)) {
                if (!Roomy && last - to < got) return false;
                copyValue(to, data + at, got, n - at);
                to += got;
                *length++ = got;
                ++w;
                any = true;
                if (w == wend && !passed) goto end;  // every wanted one found
            }
            pos = at + got;
        }
    }
    if (pos < n) code = KVX_ERR_COMPOSITE;  // bytes after the last subfield
end:
    endBitmapWalk(code, passed, any, w, wend, lengths, length, to, o);
    return true;
}

// directBitmap<true> for a node whose every row has a 6-digit ASCII prefix
// (kWalkSixes): each read as sixDigitValue reads it, with only the row's
// longest value looked up, walked with pointers (p the next subfield, end
// the value's end) so that the loop holds its values in registers.
__attribute__((always_inline)) inline bool directSixes(const Plan &plan, const Node &node, const KvxSubfieldTable &t,
                                           const uint8_t *data, int32_t n, int32_t *lengths, Direct &o) {
    const Format *const formats = plan.format + t.first;
    const uint8_t *const map = plan.map[node.map];
    const Slot *w = plan.slot + node.first;
    const Slot *const wend = w + node.count;
    int32_t *length = lengths;
    int32_t code = KVX_ERR_ABSENT;
    bool passed = false;
    bool any = false;
    uint8_t *to = o.dst + o.used;
    const uint8_t *p = data;
    const uint8_t *const end = data + n;
    uint64_t bits[2] = {0, 0};
    const int32_t rows = t.count;
    int32_t pos = 0;
    if (n == 0) goto end;
    pos = readBitmap(t, data, n, bits);
    if (pos < 0) {
        code = KVX_ERR_COMPOSITE;
        goto end;
    }
    p = data + pos;  // at least 8 bytes in: the word before a prefix may be read
    for (int word = 0; word < 2; ++word) {
        for (uint64_t left = bits[word]; left != 0;) {
            const int bit = nextField(&left, word);
            const uint8_t r = map[bit - 1];
            if (r >= rows || end - p < 6) {
                code = KVX_ERR_COMPOSITE;
                goto end;
            }
            const int32_t got = sixDigitsAt(p);
            p += 6;
            if (got < 0 || got > formats[r].most || end - p < got) {
                code = KVX_ERR_COMPOSITE;
                goto end;
            }
            while (w < wend && w->id < static_cast<uint32_t>(bit)) {
                *length++ = kPassed;
                ++w;
                passed = true;
            }
            if (w < wend && w->id == static_cast<uint32_t>(bit)) {
                copyValue(to, p, got, static_cast<int32_t>(end - p));
                to += got;
                *length++ = got;
                ++w;
                any = true;
                if (w == wend && !passed) goto end;  // every wanted one found
            }
            p += got;
        }
    }
    if (p < end) code = KVX_ERR_COMPOSITE;  // bytes after the last subfield
end:
    endBitmapWalk(code, passed, any, w, wend, lengths, length, to, o);
    return true;
}

// Resolves the slots of `node`: its composite value found (the field's, or
// its source slot's inside it) and walked.
__attribute__((noinline)) void walkNode(const KvxDialect &d, const KvxMessage &m, const Plan &plan, const Node &node,
                                        FieldValues &values, int32_t *at, int32_t *length, Direct *direct) {
    int32_t *const lengths = length + node.first;
    const uint8_t *value = nullptr;
    const int32_t whole = fieldValue(d, m, node.field, values, &value);
    int32_t n = whole;
    int32_t base = 0;
    if (whole >= 0 && node.source >= 0) {
        n = length[node.source];  // the source's refusal or absence, which its subfields share
        if (n >= 0) base = at[node.source];
        if (n == kUnresolved || (n >= 0 && (base < 0 || base > whole - n))) n = KVX_ERR_ABSENT;  // not a plan's
    }
    const KvxSubfieldTable &t = d.tables[node.table];
    if (n >= 0 && t.first + t.count > KVX_SUBFIELD_ROWS) n = KVX_ERR_DIALECT;  // not a plan's either
    if (n < 0) {
        for (int32_t k = 0; k < node.count; ++k) lengths[k] = n;
        if (direct != nullptr && n != KVX_ERR_ABSENT) direct->refused = true;
        return;
    }
    const uint8_t *data = value + base;
    const Slot *want = plan.slot + node.first;
    if (direct != nullptr && t.layout == KVX_LAYOUT_BITMAP) {
        const bool in = direct->room - direct->used >= n
                            ? directBitmap<true>(t, plan.format + t.first, plan.map[node.map], want,
                                                        node.count, data, n, lengths, *direct)
                            : directBitmap<false>(t, plan.format + t.first, plan.map[node.map], want,
                                                         node.count, data, n, lengths, *direct);
        if (!in) direct->lost = true;
        return;
    }
    if (direct != nullptr && t.layout == KVX_LAYOUT_TLV) {
        const bool ascii = t.lengthEncoding == KVX_ENC_ASCII;
        const bool roomy = direct->room - direct->used >= n;
        const bool in = !roomy ? directTlv<0, 0, false>(t, want, node.count, data, n, lengths, *direct)
                        : ascii && t.tagLength == 2 && t.lengthSize == 2
                            ? directTlv<2, 2, true>(t, want, node.count, data, n, lengths, *direct)
                        : ascii && t.tagLength == 2 && t.lengthSize == 3
                            ? directTlv<2, 3, true>(t, want, node.count, data, n, lengths, *direct)
                            : directTlv<0, 0, true>(t, want, node.count, data, n, lengths, *direct);
        if (!in) direct->lost = true;
        return;
    }
    for (int32_t k = 0; k < node.count; ++k) lengths[k] = kUnresolved;
    Wanted w(want, node.count, base, at + node.first, lengths, data, direct);
    const KvxSubfieldRow *rows = d.subfields + t.first;
    switch (t.layout) {
    case KVX_LAYOUT_TLV: walkAnyTlv(t, data, n, w); break;
    case KVX_LAYOUT_BERTLV: walkBer(data, n, w); break;
    case KVX_LAYOUT_BITMAP: walkBitmap(t, plan.format + t.first, plan.map[node.map], data, n, w); break;
    default: walkPositional(t, rows, plan.format + t.first, data, n, w); break;
    }
}

// walkNode for a direct plan, kept small for its common nodes (Node.walk):
// a field's own TLV or bitmap value, walked the direct way; others go to
// walkNode. The rows the walk depends on are those the node was made from
// (sameRows), so that its kind still holds.
__attribute__((always_inline)) inline void walkDirect(const KvxDialect &d, const KvxMessage &m, const Plan &plan,
                                                      const Node &node, FieldValues &values, int32_t *at,
                                                      int32_t *length, Direct &direct) {
    const KvxSubfieldTable &t = d.tables[node.table];
    const uint8_t walk = node.walk;
    if (walk == kWalkOther || node.source >= 0 || t.first + t.count > KVX_SUBFIELD_ROWS)
        return walkNode(d, m, plan, node, values, at, length, &direct);
    int32_t *const lengths = length + node.first;
    const uint8_t *data = nullptr;
    const int32_t n = fieldValue(d, m, node.field, values, &data);
    if (n < 0) {
        for (int32_t k = 0; k < node.count; ++k) lengths[k] = n;
        if (n != KVX_ERR_ABSENT) direct.refused = true;
        return;
    }
    const Slot *want = plan.slot + node.first;
    const bool roomy = direct.room - direct.used >= n;
    bool in = false;
    if (walk == kWalkTlv)
        in = roomy ? directTlv<2, 2, true>(t, want, node.count, data, n, lengths, direct)
                   : directTlv<0, 0, false>(t, want, node.count, data, n, lengths, direct);
    else if (walk == kWalkSixes && roomy)
        in = directSixes(plan, node, t, data, n, lengths, direct);
    else
        in = roomy ? directBitmap<true>(t, plan.format + t.first, plan.map[node.map], want, node.count, data, n,
                                        lengths, direct)
                   : directBitmap<false>(t, plan.format + t.first, plan.map[node.map], want, node.count, data, n,
                                         lengths, direct);
    if (!in) direct.lost = true;
}

// The general reading of getPathSet, kept apart so that the direct one
// stays small: every node walked, then the entries taken in their order.
__attribute__((noinline)) int32_t readGeneral(const KvxDialect *dialect, const KvxMessage *message, const Plan &plan,
                                              int32_t count, FieldValues &values, int32_t *at, int32_t *length,
                                              int32_t *lengths, uint8_t *out, int32_t capacity, int32_t *failed) {
    for (int32_t n = 0; n < plan.nodes; ++n)
        walkNode(*dialect, *message, plan, plan.node[n], values, at, length, nullptr);
    // Then the entries, as kvx_msg_get_paths takes them: the first refused
    // one refuses the call; nothing is written until all values fit.
    int32_t got[KVX_MSG_PATHS_MAX];
    int64_t total = 0;
    bool any = false;  // a value, even empty: a NUL may follow the values
    for (int32_t i = 0; i < count; ++i) {
        const Entry &e = plan.entries[i];
        int32_t n = 0;
        if (static_cast<uint16_t>(e.slot) < plan.slots)
            n = length[e.slot];
        else if (e.slot == kWhole && e.field <= 128)
            n = valueLength(dialect, message, e.field);
        else
            return KVX_ERR_PATH_SET;
        got[i] = n;
        if (n >= 0) {
            total += n;
            any = true;
        } else if (n != KVX_ERR_ABSENT) {
            if (failed != nullptr) *failed = i;
            return n;
        }
    }
    if (total > capacity) {
        if (failed != nullptr) *failed = count;
        return KVX_ERR_CAPACITY;
    }
    // Each value behind the previous ones; one NUL after the last when the
    // room allows, where writing one after each value leaves it.
    int32_t used = 0;
    int32_t field = -1;  // the field whose value `value` and `whole` are
    const uint8_t *value = nullptr;
    int32_t whole = 0;
    for (int32_t i = 0; i < count; ++i) {
        const int32_t n = got[i];
        lengths[i] = n;
        if (n <= 0) continue;
        const Entry &e = plan.entries[i];
        if (e.slot == kWhole) {
            get(dialect, message, e.field, out + used, capacity - used);
            used += n;
            continue;
        }
        if (e.field != field) {
            field = e.field;
            whole = fieldValue(*dialect, *message, field, values, &value);
        }
        if (whole - n < at[e.slot]) continue;  // out of the field's value only in a plan that is not one
        codec::moveBytes(out + used, value + at[e.slot], static_cast<size_t>(n));
        used += n;
    }
    if (any && capacity > used) out[used] = 0;
    if (failed != nullptr) *failed = count;
    return used;
}

}  // namespace

int32_t preparePaths(const KvxDialect *dialect, const char *const *paths, int32_t count, KvxPathSet *set,
                     int32_t *failed) {
    if (dialect == nullptr || set == nullptr || (count > 0 && paths == nullptr)) return KVX_ERR_NULL;
    if (count < 0 || count > KVX_MSG_PATHS_MAX) return KVX_ERR_LENGTH;
    KvxDialectProblem problem;
    if (diagnose(dialect, &problem) != KVX_OK) return KVX_ERR_DIALECT;
    Builder b(*dialect);
    for (int32_t i = 0; i < count; ++i) {
        const int32_t rc = paths[i] == nullptr ? KVX_ERR_NULL : b.add(paths[i], b.plan.entries[i]);
        if (rc != KVX_OK) {
            if (failed != nullptr) *failed = i;
            return rc;
        }
    }
    b.finish(count);
    b.plan.check = countCheck(count, b.plan);
    std::memset(set, 0, sizeof *set);
    std::memcpy(set->opaque, &b.plan, sizeof b.plan);
    set->count = count;
    set->tag = kTag;
    if (failed != nullptr) *failed = count;
    return KVX_OK;
}

int32_t getPathSet(const KvxDialect *dialect, const KvxMessage *message, const KvxPathSet *set, int32_t *lengths,
                   uint8_t *out, int32_t capacity, int32_t *failed) {
    if (dialect == nullptr || message == nullptr || set == nullptr || (out == nullptr && capacity > 0))
        return KVX_ERR_NULL;
    const Plan &plan = planOf(*set);
    if (!holdsPlan(*set, plan) || !sameRows(*dialect, plan)) return KVX_ERR_PATH_SET;
    const int32_t count = set->count;
    if (count > 0 && lengths == nullptr) return KVX_ERR_NULL;
    // usable()'s verdict, without its call.
    if (message->marker != kMessageMarker || message->fill > KVX_MSG_DATA_SIZE) return KVX_ERR_MESSAGE;
    // Every composite walked once, parents first; each slot's value found
    // (its place in its field's value) or its refusal or absence.
    int32_t at[kSlots];
    int32_t length[kSlots];
    FieldValues values;
    if (plan.direct != 0) {
        // The entries are the slots: the values are copied as they are found,
        // to a buffer of the call's own, given to `out` once all are read.
        uint8_t buffer[kDirectBytes + 16];  // room for copyValue's last block
        Direct direct{buffer, capacity < kDirectBytes ? capacity : kDirectBytes, 0, false, false, false};
        for (int32_t n = 0; n < plan.nodes; ++n)
            walkDirect(*dialect, *message, plan, plan.node[n], values, at, length, direct);
        if (!direct.lost) {
            for (int32_t i = 0; i < count && direct.refused; ++i) {
                if (length[i] < 0 && length[i] != KVX_ERR_ABSENT) {
                    if (failed != nullptr) *failed = i;
                    return length[i];
                }
            }
            if (direct.used > capacity) {  // a capacity below 0, with nothing found
                if (failed != nullptr) *failed = count;
                return KVX_ERR_CAPACITY;
            }
            const bool any = direct.any;
            if (count > 0) std::memcpy(lengths, length, sizeof(int32_t) * static_cast<size_t>(count));
            if (direct.used > 0) std::memcpy(out, buffer, static_cast<size_t>(direct.used));
            if (any && capacity > direct.used) out[direct.used] = 0;
            if (failed != nullptr) *failed = count;
            return direct.used;
        }
    }
    return readGeneral(dialect, message, plan, count, values, at, length, lengths, out, capacity, failed);
}

}  // namespace dialect
}  // namespace kvx
