// Subfields: composite field values taken apart under their subfield tables,
// read and set by path. A composite field is stored, packed and unpacked as
// one value; these functions read that value on the fly and, to set one
// subfield, rebuild it and set the whole field through the field engine, so
// every field check applies and a refusal changes nothing.
#include <cstring>

#include "base/wipe.h"
#include "dialect/charsets.h"
#include "dialect/classes.h"
#include "dialect/dialect.h"
#include "dialect/rules.h"
#include "dialect/subfield_read.h"
#include "dialect/subfields.h"

namespace kvx {
namespace dialect {

namespace {

// One subfield as found in a composite value: where its wire form begins,
// where its value lies, its id and its row (null for a tag without one).
struct Item {
    int32_t start;
    int32_t value;
    int32_t length;
    int32_t end;
    uint32_t id;
    const KvxDialectField *row;
};

// The index in table `t` of the row of `id`, searched from row `from` on;
// -1 for none.
int32_t rowIndex(const KvxDialect &d, const KvxSubfieldTable &t, uint32_t id, int32_t from) {
    for (int32_t i = from; i < t.count; ++i) {
        const uint32_t at = d.subfields[t.first + i].id;
        if (at == id) return i;
        if (at > id) break;
    }
    return -1;
}

const KvxDialectField *rowOf(const KvxDialect &d, const KvxSubfieldTable &t, uint32_t id) {
    const int32_t i = rowIndex(d, t, id, 0);
    return i < 0 ? nullptr : &d.subfields[t.first + i].row;
}



// Reads the subfield of `row` at `pos` (its prefix, then its value) into
// `item`. KVX_ERR_COMPOSITE when it does not fit the `n` bytes.
__attribute__((always_inline)) inline int32_t readRowed(const KvxDialectField &row, const uint8_t *data, int32_t n,
                                                        int32_t pos, Item &item) {
    int32_t length = 0;
    const int32_t at = rowedValue(row, data, n, pos, &length);
    if (at < 0) return at;
    item.value = at;
    item.length = length;
    item.end = at + length;
    item.row = &row;
    return KVX_OK;
}

// Walks the subfields of one composite value in wire order.
class Walker {
public:
    // Tagged items find their rows (and are checked against them) only for
    // tag `want`, or for every tag with kEveryRow: what a walk looking for
    // one tag needs, no more.
    static constexpr uint32_t kEveryRow = 0xFFFFFFFFu;
    Walker() = default;
    Walker(const KvxDialect &d, const KvxSubfieldTable &t, const uint8_t *data, int32_t n, uint32_t want = kEveryRow)
        : d_(&d), t_(&t), data_(data), n_(n), want_(want) {}

    // The tag whose rows the next items find, as `want` above.
    void seek(uint32_t want) { want_ = want; }

    // Reads the bitmap of a bitmap table; KVX_ERR_COMPOSITE when it is cut or not hex.
    int32_t begin() {
        if (t_->layout != KVX_LAYOUT_BITMAP) return KVX_OK;
        if (n_ == 0) return KVX_OK;  // an empty value: no subfield
        const int32_t size = t_->bitmapSize;
        const bool hex = t_->bitmapEncoding == KVX_ENC_ASCII;
        const int32_t bytes = hex ? 2 * size : size;
        if (n_ < bytes) return KVX_ERR_COMPOSITE;
        for (int32_t i = 0; i < size; ++i) {
            uint8_t b = data_[i];
            if (hex) {
                const uint8_t hi = kHexNibble.at[data_[2 * i]];
                const uint8_t lo = kHexNibble.at[data_[2 * i + 1]];
                if (hi == kNoNibble || lo == kNoNibble) return KVX_ERR_COMPOSITE;
                b = static_cast<uint8_t>(hi << 4 | lo);
            }
            bitmap_[i] = b;
        }
        pos_ = bytes;
        return KVX_OK;
    }

    // The next subfield: 1 and `item`, 0 at the end, or KVX_ERR_COMPOSITE.
    __attribute__((always_inline)) int32_t next(Item &item) {
        if (pos_ >= n_) {
            // A bitmap announcing a subfield past the end is cut short.
            if (t_->layout == KVX_LAYOUT_BITMAP) return nextBit() != 0 ? KVX_ERR_COMPOSITE : 0;
            return 0;
        }
        item.start = pos_;
        int32_t rc = KVX_OK;
        switch (t_->layout) {
        case KVX_LAYOUT_POSITIONAL:
            if (index_ >= t_->count) return KVX_ERR_COMPOSITE;
            item.id = d_->subfields[t_->first + index_].id;
            rc = readRowed(d_->subfields[t_->first + index_].row, data_, n_, pos_, item);
            ++index_;
            break;
        case KVX_LAYOUT_BITMAP: {
            const int bit = nextBit();
            if (bit == 0) return KVX_ERR_COMPOSITE;  // bytes after the last subfield
            item.id = static_cast<uint32_t>(bit);
            const KvxDialectField *row = rowNear(item.id);
            if (row == nullptr) return KVX_ERR_COMPOSITE;
            rc = readRowed(*row, data_, n_, pos_, item);
            break;
        }
        case KVX_LAYOUT_TLV:
            rc = readTlv(item);
            break;
        default:
            rc = readBer(item);
            break;
        }
        if (rc != KVX_OK) return rc;
        pos_ = item.end;
        return 1;
    }

    // The row of `id`, as rowOf finds it. The rows ascend by id and a walk
    // meets them mostly in that order, so the search starts after the row
    // last found.
    const KvxDialectField *rowNear(uint32_t id) {
        const int32_t i = indexNear(id);
        if (i < 0) return nullptr;
        hint_ = i + 1;
        return &d_->subfields[t_->first + i].row;
    }

    // The same, leaving where the next search starts as it is.
    const KvxDialectField *peekRow(uint32_t id) const {
        const int32_t i = indexNear(id);
        return i < 0 ? nullptr : &d_->subfields[t_->first + i].row;
    }

private:
    int32_t indexNear(uint32_t id) const {
        const int32_t i = rowIndex(*d_, *t_, id, hint_);
        return i >= 0 || hint_ == 0 ? i : rowIndex(*d_, *t_, id, 0);
    }

    // The next set bit after the last one taken (bit 1 is never a subfield), 0 for none.
    int nextBit() {
        const int bits = 8 * t_->bitmapSize;
        while (++bit_ <= bits)
            if (bit_ > 1 && (bitmap_[(bit_ - 1) / 8] & (0x80 >> ((bit_ - 1) % 8))) != 0) return bit_;
        bit_ = bits;
        return 0;
    }

    int32_t readTlv(Item &item) {
        const int32_t tag = t_->tagLength;
        const int32_t len = t_->lengthSize;
        if (n_ - pos_ < tag + len) return KVX_ERR_COMPOSITE;
        item.id = bigEndian(data_ + pos_, tag);
        const int32_t length = t_->lengthEncoding == KVX_ENC_BINARY
                                   ? static_cast<int32_t>(bigEndian(data_ + pos_ + tag, len))
                                   : digitsAt(data_ + pos_ + tag, len);
        const int32_t at = pos_ + tag + len;
        if (length < 0 || n_ - at < length) return KVX_ERR_COMPOSITE;
        item.row = want_ == kEveryRow || item.id == want_ ? rowNear(item.id) : nullptr;
        if (item.row != nullptr && !lengthFits(*item.row, length) &&
            !(item.row->lengthKind == KVX_LEN_FIXED && length <= maxValueLength(*item.row)))
            return KVX_ERR_COMPOSITE;
        item.value = at;
        item.length = length;
        item.end = at + length;
        return KVX_OK;
    }

    int32_t readBer(Item &item) {
        int32_t p = pos_;
        uint32_t id = data_[p++];
        if ((id & 0x1F) == 0x1F) {
            do {
                if (p == n_ || p - pos_ == 4) return KVX_ERR_COMPOSITE;
                id = (id << 8) | data_[p];
            } while ((data_[p++] & 0x80) != 0);
        }
        if (p == n_) return KVX_ERR_COMPOSITE;
        int32_t length = data_[p++];
        if (length == 0x81 || length == 0x82) {
            const int32_t k = length - 0x80;
            if (n_ - p < k) return KVX_ERR_COMPOSITE;
            length = static_cast<int32_t>(bigEndian(data_ + p, k));
            p += k;
        } else if (length > 0x7F) {
            return KVX_ERR_COMPOSITE;
        }
        if (n_ - p < length) return KVX_ERR_COMPOSITE;
        item.id = id;
        item.row = want_ == kEveryRow || id == want_ ? rowNear(id) : nullptr;
        if (item.row != nullptr && length > maxValueLength(*item.row)) return KVX_ERR_COMPOSITE;
        item.value = p;
        item.length = length;
        item.end = p + length;
        return KVX_OK;
    }

    const KvxDialect *d_ = nullptr;
    const KvxSubfieldTable *t_ = nullptr;
    const uint8_t *data_ = nullptr;
    int32_t n_ = 0;
    uint32_t want_ = kEveryRow;
    int32_t pos_ = 0;
    int32_t index_ = 0;
    int bit_ = 0;
    int32_t hint_ = 0;  // the row after the one rowNear found last
    uint8_t bitmap_[16] = {};
};




// The subfield of id `id` in a composite value; 1 found, 0 absent, or an error.
int32_t findItem(const KvxDialect &d, const KvxSubfieldTable &t, const uint8_t *data, int32_t n, uint32_t id,
                 Item &found) {
    Walker w(d, t, data, n, id);
    int32_t rc = w.begin();
    if (rc != KVX_OK) return rc;
    Item item{};
    while ((rc = w.next(item)) == 1)
        if (item.id == id) {
            found = item;
            return 1;
        }
    return rc;
}


int32_t layoutProblem(const KvxSubfieldTable &t);

// The subfield table of composite row `row` in `*out`: KVX_OK,
// KVX_ERR_NOT_COMPOSITE for a plain row, KVX_ERR_DIALECT for a table that is
// not well formed (the parts of the check that keep reads in bounds).
int32_t tableAt(const KvxDialect &d, const KvxDialectField &row, const KvxSubfieldTable **out) {
    if (row.composite == 0) return KVX_ERR_NOT_COMPOSITE;
    if (row.composite > KVX_SUBFIELD_TABLES) return KVX_ERR_DIALECT;
    const KvxSubfieldTable &t = d.tables[row.composite - 1];
    if (layoutProblem(t) != KVX_DIALECT_OK || t.count < 1 || t.first + t.count > KVX_SUBFIELD_ROWS)
        return KVX_ERR_DIALECT;
    *out = &t;
    return KVX_OK;
}

// Whether a subfield value of `length` at `value` fits `row`, a short fixed
// value taken when the row pads. KVX_OK or the refusal.
int32_t valueFits(const KvxDialectField &row, const uint8_t *value, int32_t length) {
    if (length < 0 || length > maxValueLength(row)) return KVX_ERR_VALUE_LENGTH;
    if (row.lengthKind == KVX_LEN_FIXED && length != maxValueLength(row) && row.pad == KVX_PAD_NONE)
        return KVX_ERR_VALUE_LENGTH;
    if (!inClassPlain(row.fieldClass, value, length)) return KVX_ERR_VALUE_CLASS;
    return KVX_OK;
}

// A bounded byte writer; `ok` turns false once a write would pass `cap`.
struct Out {
    uint8_t *p;
    int32_t n;
    int32_t cap;
    bool ok;
    void put(const uint8_t *b, int32_t k) {
        if (!ok || cap - n < k) {
            ok = false;
            return;
        }
        if (k > 0) std::memcpy(p + n, b, static_cast<size_t>(k));
        n += k;
    }
    void fill(uint8_t c, int32_t k) {
        if (!ok || cap - n < k) {
            ok = false;
            return;
        }
        std::memset(p + n, c, static_cast<size_t>(k));
        n += k;
    }
};

void putNumber(Out &o, uint32_t v, int32_t k, bool binary) {
    uint8_t b[8];
    for (int32_t i = k - 1; i >= 0; --i) {
        b[i] = binary ? static_cast<uint8_t>(v & 0xFF) : static_cast<uint8_t>('0' + v % 10);
        v = binary ? v >> 8 : v / 10;
    }
    o.put(b, k);
}

// Writes a subfield of `row` (prefix, value padded to a fixed length).
void putRowed(Out &o, const KvxDialectField &row, const uint8_t *value, int32_t length) {
    if (row.lengthKind != KVX_LEN_FIXED) {
        putNumber(o, static_cast<uint32_t>(length), prefixBytes(row), row.prefixEncoding == KVX_ENC_BINARY);
        o.put(value, length);
        return;
    }
    const int32_t short_ = maxValueLength(row) - length;
    if (row.pad == KVX_PAD_LEFT) o.fill(row.padChar, short_);
    o.put(value, length);
    if (row.pad == KVX_PAD_RIGHT) o.fill(row.padChar, short_);
}

// Writes a tagged subfield (TLV or BER-TLV) of `id`.
int32_t putTagged(Out &o, const KvxSubfieldTable &t, uint32_t id, const KvxDialectField *row, const uint8_t *value,
                  int32_t length) {
    uint8_t padded[kCompositeMax];
    int32_t paddedLength = 0;  // the padded copy, card data perhaps: wiped on the way out
    if (row != nullptr && row->lengthKind == KVX_LEN_FIXED && length < maxValueLength(*row)) {
        // A short value of a padding fixed row is written at its full length.
        Out p{padded, 0, kCompositeMax, true};
        putRowed(p, *row, value, length);
        value = padded;
        length = paddedLength = p.n;
    }
    if (t.layout == KVX_LAYOUT_TLV) {
        const bool binary = t.lengthEncoding == KVX_ENC_BINARY;
        const uint32_t most = binary ? (t.lengthSize == 1 ? 0xFFu : 0xFFFFu)
                                     : (t.lengthSize == 1 ? 9u : t.lengthSize == 2 ? 99u : 999u);
        if (static_cast<uint32_t>(length) > most) {
            base::wipeSecret(padded, static_cast<size_t>(paddedLength));
            return KVX_ERR_VALUE_LENGTH;
        }
        putNumber(o, id, t.tagLength, true);
        putNumber(o, static_cast<uint32_t>(length), t.lengthSize, binary);
    } else {
        int32_t tagBytes = 1;
        while (tagBytes < 4 && (id >> (8 * tagBytes)) != 0) ++tagBytes;
        putNumber(o, id, tagBytes, true);
        if (length < 0x80) {
            putNumber(o, static_cast<uint32_t>(length), 1, true);
        } else if (length < 0x100) {
            const uint8_t b = 0x81;
            o.put(&b, 1);
            putNumber(o, static_cast<uint32_t>(length), 1, true);
        } else {
            const uint8_t b = 0x82;
            o.put(&b, 1);
            putNumber(o, static_cast<uint32_t>(length), 2, true);
        }
    }
    o.put(value, length);
    base::wipeSecret(padded, static_cast<size_t>(paddedLength));
    return KVX_OK;
}

// Builds into `o` the composite value `data` (`n` bytes) of table `t` with
// subfield `id` (row `row`) set to `value`. KVX_OK or the refusal.
int32_t rebuild(const KvxDialect &d, const KvxSubfieldTable &t, const uint8_t *data, int32_t n, uint32_t id,
                const KvxDialectField &row, const uint8_t *value, int32_t length, Out &o) {
    Walker w(d, t, data, n);
    int32_t rc = w.begin();
    if (rc != KVX_OK) return rc;
    Item item{};
    bool done = false;
    if (t.layout == KVX_LAYOUT_POSITIONAL) {
        int32_t index = 0;
        while ((rc = w.next(item)) == 1) {
            o.put(data + item.start, item.id == id ? 0 : item.end - item.start);
            if (item.id == id) {
                putRowed(o, row, value, length);
                done = true;
            }
            ++index;
        }
        if (rc < 0) return rc;
        // Subfields between the end of the value and this one: padded or empty.
        for (; !done && index < t.count; ++index) {
            const KvxSubfieldRow &r = d.subfields[t.first + index];
            if (r.id == id) {
                putRowed(o, row, value, length);
                done = true;
            } else if (r.row.lengthKind != KVX_LEN_FIXED || r.row.pad != KVX_PAD_NONE) {
                putRowed(o, r.row, value, 0);
            } else {
                return KVX_ERR_ABSENT;
            }
        }
    } else if (t.layout == KVX_LAYOUT_BITMAP) {
        if (id < 2 || id > 8u * t.bitmapSize) return KVX_ERR_DIALECT;  // a row the check refuses
        uint8_t bitmap[16] = {};
        // The bitmap first, with the subfield's bit set; the subfields after it.
        Walker scan(d, t, data, n);
        scan.begin();
        while (scan.next(item) == 1) bitmap[(item.id - 1) / 8] |= static_cast<uint8_t>(0x80 >> ((item.id - 1) % 8));
        bitmap[(id - 1) / 8] |= static_cast<uint8_t>(0x80 >> ((id - 1) % 8));
        if (t.bitmapEncoding == KVX_ENC_ASCII) {
            static const char kHex[] = "0123456789ABCDEF";
            for (int32_t i = 0; i < t.bitmapSize; ++i) {
                const uint8_t h[2] = {static_cast<uint8_t>(kHex[bitmap[i] >> 4]),
                                      static_cast<uint8_t>(kHex[bitmap[i] & 15])};
                o.put(h, 2);
            }
        } else {
            o.put(bitmap, t.bitmapSize);
        }
        while ((rc = w.next(item)) == 1) {
            if (!done && item.id >= id) {
                putRowed(o, row, value, length);
                done = true;
                if (item.id == id) continue;
            }
            o.put(data + item.start, item.end - item.start);
        }
        if (rc < 0) return rc;
        if (!done) putRowed(o, row, value, length);
    } else {
        // A tag already there is replaced where it is; a new one goes before
        // the first greater tag.
        Item there{};
        const int32_t found = findItem(d, t, data, n, id, there);
        if (found < 0) return found;
        while ((rc = w.next(item)) == 1) {
            if (!done && (found == 1 ? item.id == id : item.id > id)) {
                const int32_t put = putTagged(o, t, id, &row, value, length);
                if (put != KVX_OK) return put;
                done = true;
                if (item.id == id) continue;
            }
            o.put(data + item.start, item.end - item.start);
        }
        if (rc < 0) return rc;
        if (!done) {
            const int32_t put = putTagged(o, t, id, &row, value, length);
            if (put != KVX_OK) return put;
        }
    }
    return o.ok ? KVX_OK : KVX_ERR_VALUE_LENGTH;
}

// Sets the subfield that components `level` on of `path` name, inside the
// composite value `data` of table `t`, writing the new composite to `o`.
int32_t setIn(const KvxDialect &d, const KvxSubfieldTable &t, const uint8_t *data, int32_t n, const char *text,
              const Path &path, int32_t level, const uint8_t *value, int32_t length, Out &o, int32_t &depth) {
    depth = level + 1;
    const int64_t id = componentId(t, text + path.at[level], path.length[level]);
    if (id < 0) return static_cast<int32_t>(id);
    const KvxDialectField *row = rowOf(d, t, static_cast<uint32_t>(id));
    if (row == nullptr) return KVX_ERR_SUBFIELD;
    if (level + 1 == path.count) {
        const int32_t fits = valueFits(*row, value, length);
        if (fits != KVX_OK) return fits;
        return rebuild(d, t, data, n, static_cast<uint32_t>(id), *row, value, length, o);
    }
    const KvxSubfieldTable *inner = nullptr;
    const int32_t reached = tableAt(d, *row, &inner);
    if (reached != KVX_OK) return reached;
    Item item{};
    const int32_t found = findItem(d, t, data, n, static_cast<uint32_t>(id), item);
    if (found < 0) return found;
    uint8_t built[kCompositeMax];
    Out b{built, 0, maxValueLength(*row) < kCompositeMax ? maxValueLength(*row) : kCompositeMax, true};
    int32_t rc = setIn(d, *inner, data + item.value, found == 1 ? item.length : 0, text, path, level + 1, value,
                       length, b, depth);
    if (rc == KVX_OK) {
        depth = level + 1;
        rc = valueFits(*row, built, b.n);
        if (rc == KVX_OK) rc = rebuild(d, t, data, n, static_cast<uint32_t>(id), *row, built, b.n, o);
    }
    base::wipeSecret(built, static_cast<size_t>(b.n));  // only what was written
    return rc;
}


// A walk through one composite value kept between paths: a path for a
// subfield after the last one reached goes on from there, so that paths in
// wire order read each composite once. A walk that has met its ids out of
// ascending order, or is asked for one not after them, starts again from
// the beginning: the first subfield of an id is the one a path names.
struct Cursor {
    // The composite: the field, where its value begins in the field's value,
    // and its row (several composites can share a table).
    int32_t field = -1;
    int32_t at = 0;
    const KvxDialectField *row = nullptr;
    const KvxSubfieldTable *table = nullptr;
    const uint8_t *data = nullptr;
    int32_t n = 0;
    Walker walker{};
    bool used = false;   // the walker has walked
    bool begun = false;  // and has read the value's start (a bitmap) for the walk under way
    bool ended = false;
    bool ascending = true;
    bool any = false;
    uint32_t last = 0;

    // Whether this walks the composite of `row` whose `n` bytes begin at
    // `at` in field `field`'s value. The bytes are the same each time: the
    // message's, or the same field copied again to the same place.
    bool is(int32_t f, int32_t a, int32_t length, const KvxDialectField &r) const {
        return field == f && at == a && n == length && row == &r;
    }

    // The subfield of id `id`: 1 found, 0 absent, or an error.
    int32_t find(const KvxDialect &d, uint32_t id, Item &found) {
        if (!begun || !ascending || (any && id <= last)) {
            if (used) walker = Walker(d, *table, data, n, id);  // a fresh one is set up with the cursor
            used = true;
            begun = true;
            ended = false;
            ascending = true;
            any = false;
            const int32_t rc = walker.begin();
            if (rc != KVX_OK) {
                begun = false;
                return rc;
            }
        } else if (ended) {
            return 0;
        }
        walker.seek(id);
        Item item{};
        int32_t rc = 0;
        while ((rc = walker.next(item)) == 1) {
            if (any && item.id <= last) ascending = false;
            any = true;
            last = item.id;
            if (item.id == id) {
                found = item;
                return 1;
            }
        }
        if (rc == 0) ended = true;
        else begun = false;
        return rc;
    }
};

// The walks of one call, one a composite, the oldest given up for a new one.
class Cursors {
public:
    // The walk through the composite of `row` whose `n` bytes begin at `at`
    // in field `field`'s value (`data`); null with `*rc` the refusal of its
    // table.
    Cursor *at(const KvxDialect &d, int32_t field, int32_t at, const KvxDialectField &row, const uint8_t *data,
               int32_t n, int32_t *rc) {
        if (last_ != nullptr && last_->is(field, at, n, row)) return last_;
        for (Cursor &c : cursors_)
            if (c.is(field, at, n, row)) return last_ = &c;
        const KvxSubfieldTable *t = nullptr;
        *rc = tableAt(d, row, &t);
        if (*rc != KVX_OK) return nullptr;
        Cursor &c = cursors_[next_];
        next_ = (next_ + 1) % kCursors;
        c = Cursor{};
        c.field = field;
        c.at = at;
        c.n = n;
        c.row = &row;
        c.table = t;
        c.data = data;
        c.walker = Walker(d, *t, data, n);
        return last_ = &c;
    }

private:
    static constexpr int kCursors = 4;
    Cursor cursors_[kCursors];
    Cursor *last_ = nullptr;
    int next_ = 0;
};

// Where the value a path names lies: bytes [at, at + length) of field
// `field`'s value, or (`at` -1) the field itself, read as kvx_msg_get reads it.
struct Place {
    int32_t field;
    int32_t at;
    int32_t length;
    const uint8_t *bytes;  // the value itself when the message holds it in place, else null
};

// Finds the value at `path`: KVX_OK and `place`, or the refusal
// (KVX_ERR_ABSENT for an absent field or subfield). Without `cursors` (one
// path read alone) each level is walked from its start, the walk held in
// registers.
__attribute__((always_inline)) inline int32_t resolve(const KvxDialect &d, const KvxMessage &m, const char *path,
                                                      FieldValues &values, Cursors *cursors, Place &place) {
    Path p;
    int32_t rc = parsePath(path, p);
    if (rc != KVX_OK) return rc;
    if (p.count == 0) {
        rc = valueLength(&d, &m, p.field);
        if (rc < 0) return rc;
        place = Place{p.field, -1, rc, nullptr};
        return KVX_OK;
    }
    const uint8_t *value = nullptr;
    int32_t n = values.read(d, m, p.field, &value);
    if (n < 0) return n;
    const KvxDialectField *row = &d.fields[p.field];
    int32_t at = 0;
    for (int32_t level = 0; level < p.count; ++level) {
        Cursor *c = nullptr;
        const KvxSubfieldTable *table = nullptr;
        if (cursors != nullptr) {
            c = cursors->at(d, p.field, at, *row, value + at, n, &rc);
            if (c != nullptr) table = c->table;
        } else {
            rc = tableAt(d, *row, &table);
        }
        if (table == nullptr) return rc;
        const KvxSubfieldTable &t = *table;
        const int64_t id = componentId(t, path + p.at[level], p.length[level]);
        if (id < 0) return static_cast<int32_t>(id);
        if ((t.layout == KVX_LAYOUT_POSITIONAL || t.layout == KVX_LAYOUT_BITMAP) &&
            (c != nullptr ? c->walker.peekRow(static_cast<uint32_t>(id)) : rowOf(d, t, static_cast<uint32_t>(id))) ==
                nullptr)
            return KVX_ERR_SUBFIELD;
        Item item{};
        rc = c != nullptr ? c->find(d, static_cast<uint32_t>(id), item)
                          : findItem(d, t, value + at, n, static_cast<uint32_t>(id), item);
        if (rc == 0) return KVX_ERR_ABSENT;
        if (rc < 0) return rc;
        at += item.value;
        n = item.length;
        row = item.row;
        if (level + 1 < p.count && row == nullptr) return KVX_ERR_NOT_COMPOSITE;
    }
    place = Place{p.field, at, n, values.inPlace() ? value + at : nullptr};
    return KVX_OK;
}

// Writes the value at `place` to `out`, which has room for it, and a NUL
// after it when `capacity` leaves room.
__attribute__((always_inline)) inline void copyOut(const KvxDialect &d, const KvxMessage &m, const Place &place,
                                                   FieldValues &values, uint8_t *out, int32_t capacity) {
    if (place.at < 0) {
        get(&d, &m, place.field, out, capacity);
        return;
    }
    const uint8_t *value = place.bytes;
    if (value == nullptr) {
        values.read(d, m, place.field, &value);
        value += place.at;
    }
    if (out == nullptr || value == nullptr) return;  // only with nothing to write
    if (place.length > 0) std::memcpy(out, value, static_cast<size_t>(place.length));
    if (capacity > place.length) out[place.length] = 0;
}

}  // namespace

int32_t getPath(const KvxDialect *dialect, const KvxMessage *message, const char *path, uint8_t *out,
                int32_t capacity) {
    if (dialect == nullptr || message == nullptr || path == nullptr || (out == nullptr && capacity > 0))
        return KVX_ERR_NULL;
    FieldValues values;
    Place place{};
    int32_t rc = resolve(*dialect, *message, path, values, nullptr, place);
    if (rc == KVX_OK) rc = place.length;
    if (rc >= 0 && capacity < place.length) rc = KVX_ERR_CAPACITY;
    if (rc >= 0) copyOut(*dialect, *message, place, values, out, capacity);
    return rc;
}

int32_t getPaths(const KvxDialect *dialect, const KvxMessage *message, const char *const *paths, int32_t count,
                 int32_t *lengths, uint8_t *out, int32_t capacity, int32_t *failed) {
    if (dialect == nullptr || message == nullptr || (count > 0 && (paths == nullptr || lengths == nullptr)) ||
        (out == nullptr && capacity > 0))
        return KVX_ERR_NULL;
    const int32_t state = usable(dialect, message);
    if (state != KVX_OK) return state;
    if (count < 0 || count > KVX_MSG_PATHS_MAX) return KVX_ERR_LENGTH;
    // First every path is found, its place kept; nothing is written until
    // all are and their values fit.
    FieldValues values;
    Cursors cursors;
    Place places[KVX_MSG_PATHS_MAX];
    int64_t total = 0;
    for (int32_t i = 0; i < count; ++i) {
        const int32_t rc =
            paths[i] == nullptr ? KVX_ERR_NULL : resolve(*dialect, *message, paths[i], values, &cursors, places[i]);
        if (rc == KVX_ERR_ABSENT) {
            places[i].length = KVX_ERR_ABSENT;
            continue;
        }
        if (rc != KVX_OK) {
            if (failed != nullptr) *failed = i;
            return rc;
        }
        total += places[i].length;
    }
    if (total > capacity) {
        if (failed != nullptr) *failed = count;
        return KVX_ERR_CAPACITY;
    }
    // Each value is written behind the previous ones; the NUL that may
    // follow one is overwritten by the next.
    int32_t used = 0;
    for (int32_t i = 0; i < count; ++i) {
        lengths[i] = places[i].length;
        if (places[i].length < 0) continue;
        copyOut(*dialect, *message, places[i], values, out + used, capacity - used);
        used += places[i].length;
    }
    if (failed != nullptr) *failed = count;
    return used;
}

int32_t setPath(const KvxDialect *dialect, KvxMessage *message, const char *path, const uint8_t *value,
                int32_t length, KvxPathReport *report) {
    int32_t depth = 0;
    int32_t rc = KVX_OK;
    if (dialect == nullptr || message == nullptr || path == nullptr || (value == nullptr && length > 0)) {
        rc = KVX_ERR_NULL;
    } else {
        Path p;
        rc = parsePath(path, p);
        if (rc == KVX_OK && p.count == 0) {
            rc = set(dialect, message, p.field, value, length);
        } else if (rc == KVX_OK) {
            uint8_t current[kCompositeMax + 1];
            uint8_t built[kCompositeMax];
            int32_t n = get(dialect, message, p.field, current, sizeof current);
            if (n == KVX_ERR_ABSENT) n = 0;
            rc = n < 0 ? n : KVX_OK;
            const KvxSubfieldTable *t = nullptr;
            if (rc == KVX_OK) rc = p.field >= 2 ? tableAt(*dialect, dialect->fields[p.field], &t) : KVX_ERR_NOT_COMPOSITE;
            Out o{built, 0, kCompositeMax, true};
            if (rc == KVX_OK) rc = setIn(*dialect, *t, current, n, path, p, 0, value, length, o, depth);
            if (rc == KVX_OK) {
                depth = 0;
                rc = set(dialect, message, p.field, built, o.n);
            }
            base::wipeSecret(current, static_cast<size_t>(n > 0 ? n : 0));
            base::wipeSecret(built, static_cast<size_t>(o.n));
        }
    }
    if (report != nullptr) *report = KvxPathReport{rc, depth};
    return rc;
}

namespace {

bool zeroBytes(const void *p, size_t n) {
    const auto *b = static_cast<const unsigned char *>(p);
    for (size_t i = 0; i < n; ++i)
        if (b[i] != 0) return false;
    return true;
}

// Subfield values are the composite's own bytes: ASCII characters, or the
// bytes themselves for b; prefixes ASCII digits or a binary number.
bool subfieldEncoded(const KvxDialectField &row) {
    const uint8_t want = row.fieldClass == KVX_CLASS_B ? KVX_ENC_BINARY : KVX_ENC_ASCII;
    if (row.valueEncoding != want) return false;
    return row.lengthKind == KVX_LEN_FIXED || row.prefixEncoding == KVX_ENC_ASCII ||
           row.prefixEncoding == KVX_ENC_BINARY;
}

int32_t layoutProblem(const KvxSubfieldTable &t) {
    const bool tlv = t.layout == KVX_LAYOUT_TLV;
    const bool bitmap = t.layout == KVX_LAYOUT_BITMAP;
    if (t.layout < KVX_LAYOUT_POSITIONAL || t.layout > KVX_LAYOUT_BERTLV || t.reserved != 0)
        return KVX_DIALECT_SUB_LAYOUT;
    if (tlv) {
        const bool binaryLength = t.lengthEncoding == KVX_ENC_BINARY;
        if (t.tagLength < 1 || t.tagLength > 4 ||
            (t.tagEncoding != KVX_ENC_ASCII && t.tagEncoding != KVX_ENC_BINARY) ||
            (t.lengthEncoding != KVX_ENC_ASCII && !binaryLength) || t.lengthSize < 1 ||
            t.lengthSize > (binaryLength ? 2 : 3))
            return KVX_DIALECT_SUB_LAYOUT;
    } else if (t.tagLength != 0 || t.tagEncoding != 0 || t.lengthSize != 0 || t.lengthEncoding != 0) {
        return KVX_DIALECT_SUB_LAYOUT;
    }
    if (bitmap ? (t.bitmapSize != 8 && t.bitmapSize != 16) ||
                     (t.bitmapEncoding != KVX_ENC_BINARY && t.bitmapEncoding != KVX_ENC_ASCII)
               : t.bitmapSize != 0 || t.bitmapEncoding != 0)
        return KVX_DIALECT_SUB_LAYOUT;
    return KVX_DIALECT_OK;
}

// The problem of table `index` (0-based) and every table below it, reached
// `level` composites below a field; `seen` marks the tables above it.
int32_t tableProblem(const KvxDialect &d, int index, int level, uint32_t above, uint32_t &reached) {
    if (level > KVX_SUBFIELD_DEPTH || (above & (1u << index)) != 0) return KVX_DIALECT_SUB_DEPTH;
    reached |= 1u << index;
    const KvxSubfieldTable &t = d.tables[index];
    if (t.layout == KVX_LAYOUT_NONE) return KVX_DIALECT_SUB_TABLE;
    const int32_t layout = layoutProblem(t);
    if (layout != KVX_DIALECT_OK) return layout;
    if (t.count < 1 || t.first + t.count > KVX_SUBFIELD_ROWS) return KVX_DIALECT_SUB_ROWS;
    const bool numbered = t.layout == KVX_LAYOUT_POSITIONAL || t.layout == KVX_LAYOUT_BITMAP;
    for (int32_t i = 0; i < t.count; ++i) {
        const KvxSubfieldRow &r = d.subfields[t.first + i];
        const uint32_t previous = i == 0 ? 0 : d.subfields[t.first + i - 1].id;
        bool idOk = r.id > previous || (i == 0 && !numbered);
        if (t.layout == KVX_LAYOUT_POSITIONAL) idOk = r.id == static_cast<uint32_t>(i + 1);
        if (t.layout == KVX_LAYOUT_BITMAP) idOk = idOk && r.id >= 2 && r.id <= 8u * t.bitmapSize;
        if (t.layout == KVX_LAYOUT_TLV && t.tagLength < 4) idOk = idOk && r.id < (1u << (8 * t.tagLength));
        if (!idOk) return KVX_DIALECT_SUB_ROWS;
        if (r.row.fieldClass == KVX_CLASS_NONE) return KVX_DIALECT_CLASS;
        if ((r.row.flags & ~KVX_ROW_CARD_DATA) != 0) return KVX_DIALECT_SUB_FLAGS;
        KvxDialectField plain = r.row;  // a field row's rules, which take no flags
        plain.flags = 0;
        const int32_t own = ownProblem(plain);
        if (own != KVX_DIALECT_OK) return own;
        if (!subfieldEncoded(r.row)) return KVX_DIALECT_SUB_ENCODING;
        if (r.row.composite != 0) {
            if (r.row.composite > KVX_SUBFIELD_TABLES ||
                (r.row.fieldClass != KVX_CLASS_B && r.row.fieldClass != KVX_CLASS_ANS))
                return KVX_DIALECT_SUB_TABLE;
            const int32_t inner = tableProblem(d, r.row.composite - 1, level + 1, above | (1u << index), reached);
            if (inner != KVX_DIALECT_OK) return inner;
        }
    }
    return KVX_DIALECT_OK;
}

}  // namespace

KvxDialectProblem subfieldProblem(const KvxDialect &dialect) {
    uint32_t reached = 0;
    for (int field = 2; field <= 128; ++field) {
        const KvxDialectField &row = dialect.fields[field];
        if (row.composite == 0) continue;
        int32_t problem = KVX_DIALECT_OK;
        if (row.composite > KVX_SUBFIELD_TABLES ||
            (row.fieldClass != KVX_CLASS_B && row.fieldClass != KVX_CLASS_ANS))
            problem = KVX_DIALECT_SUB_TABLE;
        else
            problem = tableProblem(dialect, row.composite - 1, 1, 0, reached);
        if (problem != KVX_DIALECT_OK) return KvxDialectProblem{field, problem};
    }
    // A table no field reaches is unused: all zero, as are rows outside every table.
    for (int i = 0; i < KVX_SUBFIELD_TABLES; ++i)
        if ((reached & (1u << i)) == 0 && !zeroBytes(&dialect.tables[i], sizeof dialect.tables[i]))
            return KvxDialectProblem{0, KVX_DIALECT_SUB_LAYOUT};
    return KvxDialectProblem{0, KVX_DIALECT_OK};
}

}  // namespace dialect
}  // namespace kvx
