#include "subfield_view.h"

#include "dialect_json.h"
#include "emv_tags.h"
#include "hexinput.h"

namespace kvxtool {

namespace {

const char kHex[] = "0123456789ABCDEF";

uint32_t bigEndian(const std::string &v, size_t at, size_t n) {
    uint32_t x = 0;
    for (size_t i = 0; i < n; ++i) x = x << 8 | static_cast<unsigned char>(v[at + i]);
    return x;
}

// Decimal digits at `at`; -1 for a character that is not one.
long digitsAt(const std::string &v, size_t at, size_t n) {
    long x = 0;
    for (size_t i = 0; i < n; ++i) {
        const char c = v[at + i];
        if (c < '0' || c > '9') return -1;
        x = x * 10 + (c - '0');
    }
    return x;
}

const KvxDialectField *rowOf(const KvxDialect &d, const KvxSubfieldTable &t, uint32_t id) {
    for (int i = 0; i < t.count; ++i)
        if (d.subfields[t.first + i].id == id) return &d.subfields[t.first + i].row;
    return nullptr;
}

// A subfield's name as a path spells it (KvxSubfieldRow).
std::string nameOf(const KvxSubfieldTable &t, uint32_t id) {
    int bytes = 0;
    if (t.layout == KVX_LAYOUT_TLV && t.tagEncoding == KVX_ENC_ASCII) {
        std::string s;
        for (int i = t.tagLength - 1; i >= 0; --i) s += static_cast<char>(id >> (8 * i));
        return s;
    }
    if (t.layout == KVX_LAYOUT_TLV) bytes = t.tagLength;
    else if (t.layout == KVX_LAYOUT_BERTLV) bytes = id > 0xFFFFFF ? 4 : id > 0xFFFF ? 3 : id > 0xFF ? 2 : 1;
    else return std::to_string(id);
    std::string s;
    for (int i = bytes - 1; i >= 0; --i) {
        s += kHex[id >> (8 * i + 4) & 15];
        s += kHex[id >> (8 * i) & 15];
    }
    return s;
}

// The value of a row at `pos`: its prefix, if variable, then its value.
bool readRowed(const KvxDialectField &row, const std::string &v, size_t &pos, std::string &out) {
    long length = row.maxLength;
    if (row.lengthKind != KVX_LEN_FIXED) {
        const int32_t digits = prefixDigits(row.lengthKind);
        const size_t p = row.prefixEncoding == KVX_ENC_ASCII ? static_cast<size_t>(digits)
                                                             : static_cast<size_t>(digits + 1) / 2;
        if (v.size() - pos < p) return false;
        length = row.prefixEncoding == KVX_ENC_ASCII ? digitsAt(v, pos, p) : static_cast<long>(bigEndian(v, pos, p));
        if (length < 0 || length > row.maxLength) return false;
        pos += p;
    }
    if (v.size() - pos < static_cast<size_t>(length)) return false;
    out = v.substr(pos, static_cast<size_t>(length));
    pos += static_cast<size_t>(length);
    return true;
}

// Lists the subfields of `v` under `t` into `out`. False when `t` is a
// BER-TLV table and `v` does not read as a list to its end; a stop under
// the other layouts is not judged (true).
bool walk(const KvxDialect &d, const KvxSubfieldTable &t, const std::string &v, int depth,
          std::vector<SubfieldItem> &out) {
    size_t pos = 0;
    int index = 0, bit = 1;
    uint8_t map[16] = {};
    if (t.layout == KVX_LAYOUT_BITMAP && !v.empty()) {
        const bool hex = t.bitmapEncoding == KVX_ENC_ASCII;
        const size_t bytes = hex ? 2u * t.bitmapSize : t.bitmapSize;
        if (v.size() < bytes) return true;
        for (size_t i = 0; i < t.bitmapSize; ++i) {
            if (hex) {
                const int hi = hexDigit(static_cast<unsigned char>(v[2 * i]));
                const int lo = hexDigit(static_cast<unsigned char>(v[2 * i + 1]));
                if (hi < 0 || lo < 0) return true;
                map[i] = static_cast<uint8_t>(hi << 4 | lo);
            } else {
                map[i] = static_cast<uint8_t>(v[i]);
            }
        }
        pos = bytes;
    }
    while (pos < v.size()) {
        SubfieldItem item;
        item.offset = static_cast<int32_t>(pos);
        uint32_t id = 0;
        const KvxDialectField *row = nullptr;
        switch (t.layout) {
        case KVX_LAYOUT_POSITIONAL:
            if (index >= t.count) return true;
            id = d.subfields[t.first + index].id;
            row = &d.subfields[t.first + index].row;
            ++index;
            if (!readRowed(*row, v, pos, item.value)) return true;
            break;
        case KVX_LAYOUT_BITMAP:
            while (++bit <= 8 * t.bitmapSize && (map[(bit - 1) / 8] & (0x80 >> ((bit - 1) % 8))) == 0) {
            }
            if (bit > 8 * t.bitmapSize) return true;
            id = static_cast<uint32_t>(bit);
            row = rowOf(d, t, id);
            if (row == nullptr || !readRowed(*row, v, pos, item.value)) return true;
            break;
        case KVX_LAYOUT_TLV: {
            const size_t tag = t.tagLength, len = t.lengthSize;
            if (v.size() - pos < tag + len) return true;
            id = bigEndian(v, pos, tag);
            const long length = t.lengthEncoding == KVX_ENC_BINARY ? static_cast<long>(bigEndian(v, pos + tag, len))
                                                                    : digitsAt(v, pos + tag, len);
            pos += tag + len;
            if (length < 0 || v.size() - pos < static_cast<size_t>(length)) return true;
            item.value = v.substr(pos, static_cast<size_t>(length));
            pos += static_cast<size_t>(length);
            row = rowOf(d, t, id);
            break;
        }
        case KVX_LAYOUT_BERTLV: {
            const size_t start = pos;
            id = static_cast<unsigned char>(v[pos++]);
            if ((id & 0x1F) == 0x1F) {
                do {
                    if (pos == v.size() || pos - start == 4) return false;
                    id = id << 8 | static_cast<unsigned char>(v[pos]);
                } while ((static_cast<unsigned char>(v[pos++]) & 0x80) != 0);
            }
            if (pos == v.size()) return false;
            size_t length = static_cast<unsigned char>(v[pos++]);
            if (length == 0x81 || length == 0x82) {
                const size_t k = length - 0x80;
                if (v.size() - pos < k) return false;
                length = bigEndian(v, pos, k);
                pos += k;
            } else if (length > 0x7F) {
                return false;
            }
            if (v.size() - pos < length) return false;
            item.value = v.substr(pos, length);
            pos += length;
            row = rowOf(d, t, id);
            item.card = isCardDataTag(id);
            break;
        }
        default: return true;
        }
        item.name = nameOf(t, id);
        item.known = row != nullptr;
        if (row != nullptr && (row->flags & KVX_ROW_CARD_DATA) != 0) item.card = true;
        if (row != nullptr) item.row = *row;
        if (row != nullptr && row->composite != 0 && depth < KVX_SUBFIELD_DEPTH)
            item.unread = !walk(d, d.tables[row->composite - 1], item.value, depth + 1, item.subfields);
        out.push_back(std::move(item));
    }
    return true;
}

}  // namespace

bool walkSubfields(const KvxDialect &dialect, const KvxDialectField &row, const std::string &value,
                   std::vector<SubfieldItem> &out) {
    out.clear();
    if (row.composite == 0 || row.composite > KVX_SUBFIELD_TABLES) return true;
    return walk(dialect, dialect.tables[row.composite - 1], value, 1, out);
}

const KvxDialectField *pathRow(const KvxDialect &dialect, const std::string &path) {
    size_t dot = path.find('.');
    long field = 0;
    for (size_t i = 0; i < dot && i < path.size(); ++i) {
        if (path[i] < '0' || path[i] > '9' || field > 128) return nullptr;
        field = field * 10 + (path[i] - '0');
    }
    if (field < 2 || field > 128 || dot == std::string::npos) return nullptr;
    const KvxDialectField *row = &dialect.fields[field];
    while (dot != std::string::npos) {
        if (row->composite == 0 || row->composite > KVX_SUBFIELD_TABLES) return nullptr;
        const KvxSubfieldTable &t = dialect.tables[row->composite - 1];
        const size_t next = path.find('.', dot + 1);
        const std::string name = path.substr(dot + 1, next == std::string::npos ? std::string::npos : next - dot - 1);
        row = nullptr;
        for (int i = 0; i < t.count && row == nullptr; ++i) {
            const KvxSubfieldRow &r = dialect.subfields[t.first + i];
            std::string spelled = nameOf(t, r.id);
            std::string upper = name;
            if (t.layout != KVX_LAYOUT_TLV || t.tagEncoding != KVX_ENC_ASCII)
                for (char &c : upper) c = c >= 'a' && c <= 'f' ? static_cast<char>(c - 'a' + 'A') : c;
            if (spelled == upper) row = &r.row;
        }
        if (row == nullptr) return nullptr;
        dot = next;
    }
    return row;
}

}  // namespace kvxtool
