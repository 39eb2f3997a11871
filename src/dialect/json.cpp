// A dialect as JSON text, read and written without the heap. The reader
// takes exactly the shape kvx.h describes, so it never descends further than
// a field's row and its subfield tables, KVX_SUBFIELD_DEPTH levels at most
// (the only nesting it follows, so its own stack stays bounded): the first
// thing out of shape ends it, with the problem and where it stands.
#include <climits>
#include <cstring>
#include <initializer_list>

#include "dialect/dialect.h"
#include "dialect/rules.h"

namespace kvx {
namespace dialect {

namespace {

// Length of the longest UTF-8 sequence starting at `p` (at most `left`
// bytes) that is valid: 1 to 4, or 0 for invalid bytes (overlong forms,
// surrogates and code points above U+10FFFF included).
int utf8Length(const unsigned char *p, size_t left) {
    const unsigned char c = p[0];
    if (c < 0x80) return 1;
    int n;
    uint32_t low;
    uint32_t cp;
    if (c >= 0xC2 && c <= 0xDF) {
        n = 2, low = 0x80, cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
        n = 3, low = 0x800, cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        n = 4, low = 0x10000, cp = c & 0x07;
    } else {
        return 0;
    }
    if (left < static_cast<size_t>(n)) return 0;
    for (int i = 1; i < n; ++i) {
        if ((p[i] & 0xC0) != 0x80) return 0;
        cp = cp << 6 | (p[i] & 0x3F);
    }
    if (cp < low || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return n;
}

// The members a row and the dialect take, as bits of the `seen` masks.
enum RowMember : unsigned {
    kClass,
    kLength,
    kMax,
    kPrefix,
    kValue,
    kPad,
    kPadChar,
    kOddPad,
    kOddNibble,
    kSubfields,
    kCardData,
    kRowMembers
};
const char *const kRowNames[kRowMembers] = {"class", "length", "max", "prefix", "value", "pad",
                                            "padChar", "oddPad", "oddNibble", "subfields", "cardData"};
// The members of a row's "subfields", and of its "tag", "length" and "bitmap".
enum TableMember : unsigned { kLayout, kTag, kTagLength, kBitmapOf, kRows, kTableMembers };
const char *const kTableNames[kTableMembers] = {"layout", "tag", "length", "bitmap", "rows"};
enum PartMember : unsigned { kPartSize, kPartEncoding, kPartMembers };
// The spellings of KVX_LAYOUT_*, by value.
const char *const kLayoutNames[] = {"none", "positional", "tlv", "bitmap", "ber-tlv"};
enum TopMember : unsigned { kName, kMessageType, kBitmap, kBitmapKind, kUnpackBound, kHeader, kFields, kTopMembers };
const char *const kTopNames[kTopMembers] = {"name", "messageType", "bitmap", "bitmapKind",
                                            "unpackBound", "header", "fields"};

// The member of `names` spelled by the `n` bytes at `key`, or `count`.
unsigned memberOf(const char *const *names, unsigned count, const char *key, size_t n) {
    for (unsigned i = 0; i < count; ++i)
        if (std::strlen(names[i]) == n && std::memcmp(names[i], key, n) == 0) return i;
    return count;
}

class Reader {
public:
    Reader(const char *text, int32_t length, KvxDialectJsonReport *report)
        : begin_(reinterpret_cast<const unsigned char *>(text)), p_(begin_), end_(begin_ + length), report_(report) {}

    // Reads the whole text into `d`; false with the problem recorded.
    bool dialect(KvxDialect *d, int32_t *rowAt, int32_t *memberAt) {
        d_ = d;
        if (end_ - p_ >= 3 && p_[0] == 0xEF && p_[1] == 0xBB && p_[2] == 0xBF) p_ += 3;  // a byte order mark
        space();
        if (!open(0, "")) return false;
        unsigned seen = 0;
        bool first = true;
        char key[24];
        size_t keyLength = 0;
        while (nextMember(&first, key, sizeof key, &keyLength)) {
            const unsigned m = memberOf(kTopNames, kTopMembers, key, keyLength);
            if (!admit(m, kTopMembers, &seen, 0, key, keyLength)) return false;
            const int32_t at = offset();
            if (m < kTopMembers) memberAt[m] = at;
            bool ok = true;
            switch (m) {
            case kName: ok = name(d); break;
            case kMessageType: ok = constant(KVX_AXIS_ENCODING, 0, kTopNames[m], &d->typeEncoding); break;
            case kBitmap: ok = constant(KVX_AXIS_ENCODING, 0, kTopNames[m], &d->bitmapEncoding); break;
            case kBitmapKind: ok = constant(KVX_AXIS_BITMAP, 0, kTopNames[m], &d->bitmapKind); break;
            case kUnpackBound: {
                int64_t bound = 0;
                ok = number(0, INT32_MAX, 0, kTopNames[m], &bound);
                d->unpackBound = static_cast<int32_t>(bound);
                break;
            }
            case kHeader:
                rowAt[1] = at;
                ok = row(1, &d->fields[1]);
                break;
            default: ok = fields(d, rowAt); break;
            }
            if (!ok) return false;
        }
        if (failed_) return false;
        for (unsigned m : {kMessageType, kBitmap, kBitmapKind, kFields})
            if (!(seen & 1u << m)) return fail(KVX_DIALECT_JSON_MISSING, 0, kTopNames[m]);
        space();
        if (p_ != end_) return fail(KVX_DIALECT_JSON_SYNTAX, 0, "");
        placeRows();
        return true;
    }

    int32_t offset() const { return static_cast<int32_t>(p_ - begin_); }

    // Records the first problem, at the current byte; returns false.
    bool fail(int32_t problem, int32_t field, const char *member) {
        return failAt(problem, field, member, std::strlen(member));
    }

private:
    bool failAt(int32_t problem, int32_t field, const char *member, size_t n) {
        if (failed_) return false;
        failed_ = true;
        if (report_ != nullptr) {
            report_->field = field;
            report_->problem = problem;
            report_->offset = offset();
            size_t k = 0;
            for (; k < n && k + 1 < sizeof report_->member; ++k) {
                const auto c = static_cast<unsigned char>(member[k]);
                report_->member[k] = c >= 0x20 && c <= 0x7E ? static_cast<char>(c) : '?';
            }
            report_->member[k] = '\0';
        }
        return false;
    }

    // Records a problem of the member whose key was read last, at the key.
    bool failKey(int32_t problem, int32_t field, const char *key, size_t n) {
        p_ = begin_ + keyAt_;
        return failAt(problem, field, key, n);
    }

    bool syntax() { return fail(KVX_DIALECT_JSON_SYNTAX, 0, ""); }

    void space() {
        while (p_ != end_ && (*p_ == ' ' || *p_ == '\t' || *p_ == '\n' || *p_ == '\r')) ++p_;
    }

    // The next byte is the start of an object: '{' taken, or a refusal of
    // the value at `field` / `member` (JSON_OBJECT when it is another value,
    // JSON_SYNTAX when it is none).
    bool open(int32_t field, const char *member) {
        if (p_ == end_) return syntax();
        if (*p_ == '{') {
            ++p_;
            return true;
        }
        return startsValue() ? fail(KVX_DIALECT_JSON_OBJECT, field, member) : syntax();
    }

    bool startsValue() const {
        const unsigned char c = *p_;
        return c == '"' || c == '{' || c == '[' || c == '-' || (c >= '0' && c <= '9') || c == 't' || c == 'f' || c == 'n';
    }

    // Steps to the next member of an object that open() began: its key in
    // `key` (cut to the buffer, `*n` its full length), the colon taken.
    // False at the object's end, or on a problem (failed_ then set).
    bool nextMember(bool *first, char *key, size_t capacity, size_t *n) {
        space();
        if (p_ == end_) return syntax();
        if (*p_ == '}') {
            ++p_;
            return false;
        }
        if (!*first) {
            if (*p_ != ',') return syntax();
            ++p_;
            space();
        }
        *first = false;
        if (p_ == end_ || *p_ != '"') return syntax();
        keyAt_ = offset();
        if (!string(key, capacity, n)) return false;
        space();
        if (p_ == end_ || *p_ != ':') return syntax();
        ++p_;
        space();
        return true;
    }

    // Takes member `m` (`count` for an unknown one) once into `seen`.
    bool admit(unsigned m, unsigned count, unsigned *seen, int32_t field, const char *key, size_t n) {
        if (m >= count) return failKey(KVX_DIALECT_JSON_UNKNOWN, field, key, n);
        if (*seen & 1u << m) return failKey(KVX_DIALECT_JSON_TWICE, field, key, n);
        *seen |= 1u << m;
        return true;
    }

    // A JSON string at p_ (its opening quote), decoded to UTF-8: the first
    // `capacity` bytes in `out`, its whole length in `*n`.
    bool string(char *out, size_t capacity, size_t *n) {
        ++p_;
        size_t k = 0;
        auto put = [&](uint32_t b) {
            if (k < capacity) out[k] = static_cast<char>(b);
            ++k;
        };
        for (;;) {
            if (p_ == end_) return syntax();
            const unsigned char c = *p_;
            if (c == '"') {
                ++p_;
                *n = k;
                return true;
            }
            if (c < 0x20) return syntax();
            if (c != '\\') {
                const int len = utf8Length(p_, static_cast<size_t>(end_ - p_));
                if (len == 0) return syntax();
                for (int i = 0; i < len; ++i) put(p_[i]);
                p_ += len;
                continue;
            }
            if (end_ - p_ < 2) return syntax();
            const unsigned char e = p_[1];
            p_ += 2;
            switch (e) {
            case '"': put('"'); break;
            case '\\': put('\\'); break;
            case '/': put('/'); break;
            case 'b': put('\b'); break;
            case 'f': put('\f'); break;
            case 'n': put('\n'); break;
            case 'r': put('\r'); break;
            case 't': put('\t'); break;
            case 'u': {
                uint32_t cp;
                if (!hex4(&cp)) return syntax();
                if (cp >= 0xDC00 && cp <= 0xDFFF) return syntax();
                if (cp >= 0xD800 && cp <= 0xDBFF) {
                    uint32_t low;
                    if (end_ - p_ < 2 || p_[0] != '\\' || p_[1] != 'u') return syntax();
                    p_ += 2;
                    if (!hex4(&low) || low < 0xDC00 || low > 0xDFFF) return syntax();
                    cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                }
                if (cp < 0x80) {
                    put(cp);
                } else if (cp < 0x800) {
                    put(0xC0 | cp >> 6), put(0x80 | (cp & 0x3F));
                } else if (cp < 0x10000) {
                    put(0xE0 | cp >> 12), put(0x80 | (cp >> 6 & 0x3F)), put(0x80 | (cp & 0x3F));
                } else {
                    put(0xF0 | cp >> 18), put(0x80 | (cp >> 12 & 0x3F)), put(0x80 | (cp >> 6 & 0x3F)),
                        put(0x80 | (cp & 0x3F));
                }
                break;
            }
            default: return syntax();
            }
        }
    }

    bool hex4(uint32_t *value) {
        if (end_ - p_ < 4) return false;
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i) {
            const unsigned char c = p_[i];
            const int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
            if (d < 0) return false;
            v = v << 4 | static_cast<uint32_t>(d);
        }
        p_ += 4;
        *value = v;
        return true;
    }

    // A string value for member `member` of `field`: false with JSON_SYNTAX,
    // or with `problem` when the value is another kind of JSON value.
    bool stringValue(char *out, size_t capacity, size_t *n, int32_t problem, int32_t field, const char *member) {
        if (p_ == end_) return syntax();
        if (*p_ != '"') return startsValue() ? fail(problem, field, member) : syntax();
        const int32_t at = offset();
        if (!string(out, capacity, n)) return false;
        at_ = at;
        return true;
    }

    // Records a problem of the value just read, at its first byte.
    bool failValue(int32_t problem, int32_t field, const char *member) {
        p_ = begin_ + at_;
        return fail(problem, field, member);
    }

    bool name(KvxDialect *d) {
        char buffer[sizeof d->name];
        size_t n = 0;
        if (!stringValue(buffer, sizeof buffer, &n, KVX_DIALECT_JSON_STRING, 0, "name")) return false;
        if (n >= sizeof d->name || std::memchr(buffer, '\0', n) != nullptr)
            return failValue(KVX_DIALECT_JSON_STRING, 0, "name");
        std::memset(d->name, 0, sizeof d->name);
        std::memcpy(d->name, buffer, n);
        return true;
    }

    bool constant(int32_t axis, int32_t field, const char *member, uint8_t *out) {
        char buffer[24];
        size_t n = 0;
        if (!stringValue(buffer, sizeof buffer - 1, &n, KVX_DIALECT_JSON_CONSTANT, field, member)) return false;
        if (n >= sizeof buffer || std::memchr(buffer, '\0', n) != nullptr)
            return failValue(KVX_DIALECT_JSON_CONSTANT, field, member);
        buffer[n] = '\0';
        const int32_t value = constantValue(axis, buffer);
        if (value < 0) return failValue(KVX_DIALECT_JSON_CONSTANT, field, member);
        *out = static_cast<uint8_t>(value);
        return true;
    }

    // JSON's true or false, refused as JSON_BOOLEAN when it is another value.
    bool boolean(int32_t field, const char *member, bool *out) {
        if (p_ == end_) return syntax();
        const int32_t at = offset();
        for (const char *word : {"true", "false"}) {
            const size_t n = std::strlen(word);
            if (static_cast<size_t>(end_ - p_) >= n && std::memcmp(p_, word, n) == 0) {
                p_ += n;
                *out = word[0] == 't';
                return true;
            }
        }
        if (!startsValue()) return syntax();
        at_ = at;
        return failValue(KVX_DIALECT_JSON_BOOLEAN, field, member);
    }

    // A whole number from `low` to `high`: JSON's number grammar, refused as
    // JSON_NUMBER when it has a fraction or an exponent or lies outside.
    bool number(int64_t low, int64_t high, int32_t field, const char *member, int64_t *out) {
        if (p_ == end_) return syntax();
        const int32_t at = offset();
        const unsigned char c0 = *p_;
        if (c0 != '-' && !(c0 >= '0' && c0 <= '9')) return startsValue() ? fail(KVX_DIALECT_JSON_NUMBER, field, member) : syntax();
        bool negative = false, whole = true;
        int64_t value = 0;
        if (*p_ == '-') {
            negative = true;
            ++p_;
        }
        if (p_ == end_ || !(*p_ >= '0' && *p_ <= '9')) return syntax();
        if (*p_ == '0') {
            ++p_;
            if (p_ != end_ && *p_ >= '0' && *p_ <= '9') return syntax();  // no leading zeros
        } else {
            while (p_ != end_ && *p_ >= '0' && *p_ <= '9') {
                if (value < (int64_t{1} << 40)) value = value * 10 + (*p_ - '0');  // past that, out of range anyway
                ++p_;
            }
        }
        if (p_ != end_ && *p_ == '.') {
            whole = false;
            ++p_;
            if (p_ == end_ || !(*p_ >= '0' && *p_ <= '9')) return syntax();
            while (p_ != end_ && *p_ >= '0' && *p_ <= '9') ++p_;
        }
        if (p_ != end_ && (*p_ == 'e' || *p_ == 'E')) {
            whole = false;
            ++p_;
            if (p_ != end_ && (*p_ == '+' || *p_ == '-')) ++p_;
            if (p_ == end_ || !(*p_ >= '0' && *p_ <= '9')) return syntax();
            while (p_ != end_ && *p_ >= '0' && *p_ <= '9') ++p_;
        }
        if (negative) value = -value;
        at_ = at;
        if (!whole || value < low || value > high) return failValue(KVX_DIALECT_JSON_NUMBER, field, member);
        *out = value;
        return true;
    }

    // One row object, for field `field` (1: the header), `depth` composite
    // levels below the field (0 for the field's own row).
    bool row(int32_t field, KvxDialectField *out, int depth = 0) {
        const char *what = field == 1 ? "header" : "";
        if (!open(field, what)) return false;
        KvxDialectField r{};
        unsigned seen = 0;
        bool first = true;
        char key[24];
        size_t keyLength = 0;
        while (nextMember(&first, key, sizeof key, &keyLength)) {
            const unsigned m = memberOf(kRowNames, kRowMembers, key, keyLength);
            if (!admit(m, kRowMembers, &seen, field, key, keyLength)) return false;
            const char *member = kRowNames[m];
            bool ok = true;
            int64_t number64 = 0;
            switch (m) {
            case kClass:
                ok = constant(KVX_AXIS_CLASS, field, member, &r.fieldClass);
                if (ok && r.fieldClass == KVX_CLASS_NONE) return failValue(KVX_DIALECT_JSON_UNDEFINED, field, member);
                break;
            case kLength: ok = constant(KVX_AXIS_LENGTH, field, member, &r.lengthKind); break;
            case kMax:
                ok = number(1, 9999, field, member, &number64);
                r.maxLength = static_cast<uint16_t>(number64);
                break;
            case kPrefix: ok = constant(KVX_AXIS_ENCODING, field, member, &r.prefixEncoding); break;
            case kValue: ok = constant(KVX_AXIS_ENCODING, field, member, &r.valueEncoding); break;
            case kPad: ok = constant(KVX_AXIS_PAD, field, member, &r.pad); break;
            case kPadChar: {
                char c[2] = {0, 0};
                size_t n = 0;
                ok = stringValue(c, sizeof c, &n, KVX_DIALECT_JSON_STRING, field, member);
                if (ok && (n != 1 || c[0] < 0x20 || c[0] > 0x7E)) return failValue(KVX_DIALECT_JSON_STRING, field, member);
                r.padChar = static_cast<uint8_t>(c[0]);
                break;
            }
            case kOddPad: ok = constant(KVX_AXIS_PAD, field, member, &r.oddPad); break;
            case kSubfields:
                if (depth >= KVX_SUBFIELD_DEPTH) return failKey(KVX_DIALECT_SUB_DEPTH, field, key, keyLength);
                ok = table(field, depth + 1, &r.composite);
                break;
            case kCardData: {
                // Card data marks subfields; a field's own row is masked by its number.
                if (depth == 0) return failKey(KVX_DIALECT_SUB_FLAGS, field, key, keyLength);
                bool card = false;
                ok = boolean(field, member, &card);
                if (card) r.flags |= KVX_ROW_CARD_DATA;
                break;
            }
            default:
                ok = number(0, 15, field, member, &number64);
                r.oddNibble = static_cast<uint8_t>(number64);
                break;
            }
            if (!ok) return false;
        }
        if (failed_) return false;
        for (unsigned m : {kClass, kLength, kMax, kValue})
            if (!(seen & 1u << m)) {
                --p_;  // at the row's closing brace
                return fail(KVX_DIALECT_JSON_MISSING, field, kRowNames[m]);
            }
        *out = r;
        return true;
    }

    // A "tag", "length" or "bitmap" object of a table: its "length" (or
    // "size") from 1 to `high` and its "encoding".
    bool part(int32_t field, const char *member, const char *sizeName, int64_t high, uint8_t *size,
              uint8_t *encoding) {
        if (!open(field, member)) return false;
        const char *const names[kPartMembers] = {sizeName, "encoding"};
        unsigned seen = 0;
        bool first = true;
        char key[24];
        size_t keyLength = 0;
        while (nextMember(&first, key, sizeof key, &keyLength)) {
            const unsigned m = memberOf(names, kPartMembers, key, keyLength);
            if (!admit(m, kPartMembers, &seen, field, key, keyLength)) return false;
            int64_t number64 = 0;
            const bool ok = m == kPartSize ? number(1, high, field, sizeName, &number64)
                                           : constant(KVX_AXIS_ENCODING, field, "encoding", encoding);
            if (!ok) return false;
            if (m == kPartSize) *size = static_cast<uint8_t>(number64);
        }
        if (failed_) return false;
        for (unsigned m = 0; m < kPartMembers; ++m)
            if (!(seen & 1u << m)) {
                --p_;  // at the object's closing brace
                return fail(KVX_DIALECT_JSON_MISSING, field, names[m]);
            }
        return true;
    }

    // A row's "subfields": the table it takes the next free place of (its
    // number in `*composite`, one up), its rows staged until the text ends.
    bool table(int32_t field, int depth, uint8_t *composite) {
        if (!open(field, "subfields")) return false;
        if (tables_ >= KVX_SUBFIELD_TABLES) {
            --p_;  // at the table's opening brace
            return fail(KVX_DIALECT_JSON_SUBFIELD_FULL, field, "subfields");
        }
        const int index = tables_++;
        *composite = static_cast<uint8_t>(index + 1);
        KvxSubfieldTable t{};
        unsigned seen = 0;
        bool first = true;
        char key[24];
        size_t keyLength = 0;
        const int firstRow = rows_;
        while (nextMember(&first, key, sizeof key, &keyLength)) {
            const unsigned m = memberOf(kTableNames, kTableMembers, key, keyLength);
            if (!admit(m, kTableMembers, &seen, field, key, keyLength)) return false;
            bool ok = true;
            switch (m) {
            case kLayout: {
                char buffer[16];
                size_t n = 0;
                ok = stringValue(buffer, sizeof buffer, &n, KVX_DIALECT_JSON_CONSTANT, field, "layout");
                if (!ok) break;
                unsigned layout = 1;  // "none" names no table a row can use
                while (layout < 5 && !(std::strlen(kLayoutNames[layout]) == n &&
                                       std::memcmp(kLayoutNames[layout], buffer, n) == 0))
                    ++layout;
                if (layout == 5) return failValue(KVX_DIALECT_JSON_CONSTANT, field, "layout");
                t.layout = static_cast<uint8_t>(layout);
                break;
            }
            case kTag: ok = part(field, "tag", "length", 4, &t.tagLength, &t.tagEncoding); break;
            case kTagLength: ok = part(field, "length", "size", 3, &t.lengthSize, &t.lengthEncoding); break;
            case kBitmapOf: ok = part(field, "bitmap", "size", 16, &t.bitmapSize, &t.bitmapEncoding); break;
            default: ok = tableRows(field, depth, index); break;
            }
            if (!ok) return false;
        }
        if (failed_) return false;
        for (unsigned m : {kLayout, kRows})
            if (!(seen & 1u << m)) {
                --p_;
                return fail(KVX_DIALECT_JSON_MISSING, field, kTableNames[m]);
            }
        // The names of the rows, now that the layout is known.
        for (int k = firstRow; k < rows_; ++k) {
            if (owner_[k] != index) continue;
            if (!rowId(t, keys_[k], keyLengths_[k], &staged_[k].id)) {
                p_ = begin_ + keyOffsets_[k];
                return failAt(KVX_DIALECT_JSON_SUBFIELD_ID, field, keys_[k], keyLengths_[k]);
            }
        }
        d_->tables[index] = t;
        return true;
    }

    // "rows": each a name and a row, staged in text order.
    bool tableRows(int32_t field, int depth, int index) {
        if (!open(field, "rows")) return false;
        bool first = true;
        char key[24];
        size_t keyLength = 0;
        while (nextMember(&first, key, sizeof key, &keyLength)) {
            if (rows_ >= KVX_SUBFIELD_ROWS) return failKey(KVX_DIALECT_JSON_SUBFIELD_FULL, field, key, keyLength);
            const int k = rows_++;
            owner_[k] = static_cast<uint8_t>(index);
            keyOffsets_[k] = keyAt_;
            keyLengths_[k] = static_cast<uint8_t>(keyLength < sizeof keys_[k] ? keyLength : sizeof keys_[k]);
            std::memcpy(keys_[k], key, keyLengths_[k]);
            if (keyLength > sizeof keys_[k]) keyLengths_[k] = 0;  // too long for any name: refused as one
            if (!row(field, &staged_[k].row, depth)) return false;
        }
        return !failed_;
    }

    // The id that the row name `key` spells under table `t`, as kvx.h's
    // paths spell them. A table whose members the check refuses takes any
    // name: the check then reports the table.
    static bool rowId(const KvxSubfieldTable &t, const char *key, size_t n, uint32_t *id) {
        if (n == 0) return false;
        uint32_t v = 0;
        switch (t.layout) {
        case KVX_LAYOUT_POSITIONAL:
        case KVX_LAYOUT_BITMAP:
            if (n > 3 || key[0] == '0') return false;
            for (size_t i = 0; i < n; ++i) {
                if (key[i] < '0' || key[i] > '9') return false;
                v = v * 10 + static_cast<uint32_t>(key[i] - '0');
            }
            break;
        case KVX_LAYOUT_TLV:
            if (t.tagLength < 1 || t.tagLength > 4) return true;
            if (t.tagEncoding == KVX_ENC_ASCII) {
                if (n != t.tagLength) return false;
                for (size_t i = 0; i < n; ++i) {
                    const auto c = static_cast<unsigned char>(key[i]);
                    if (c < 0x20 || c > 0x7E) return false;
                    v = v << 8 | c;
                }
                break;
            }
            if (t.tagEncoding != KVX_ENC_BINARY) return true;
            if (n != 2u * t.tagLength) return false;
            return hexId(key, n, id);
        case KVX_LAYOUT_BERTLV:
            if (n % 2 != 0 || n > 8) return false;
            return hexId(key, n, id);
        default: return true;
        }
        *id = v;
        return true;
    }

    // Hexadecimal digits, either case, as a number.
    static bool hexId(const char *key, size_t n, uint32_t *id) {
        uint32_t v = 0;
        for (size_t i = 0; i < n; ++i) {
            const char c = key[i];
            const int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
            if (d < 0) return false;
            v = v << 4 | static_cast<uint32_t>(d);
        }
        *id = v;
        return true;
    }

    // Places the staged rows in the dialect, each table's as one run, the
    // tables in the order the text met them.
    void placeRows() {
        int at = 0;
        for (int i = 0; i < tables_; ++i) {
            d_->tables[i].first = static_cast<uint16_t>(at);
            for (int k = 0; k < rows_; ++k)
                if (owner_[k] == i) d_->subfields[at++] = staged_[k];
            d_->tables[i].count = static_cast<uint16_t>(at - d_->tables[i].first);
        }
    }

    // "fields": field numbers 2 to 128, plainly written, each once.
    bool fields(KvxDialect *d, int32_t *rowAt) {
        if (!open(0, "fields")) return false;
        uint64_t seen[3] = {0, 0, 0};
        bool first = true;
        char key[24];
        size_t keyLength = 0;
        while (nextMember(&first, key, sizeof key, &keyLength)) {
            int field = 0;
            if (keyLength >= 1 && keyLength <= 3 && key[0] != '0') {
                for (size_t i = 0; i < keyLength && field >= 0; ++i)
                    field = key[i] >= '0' && key[i] <= '9' ? field * 10 + (key[i] - '0') : -1;
            }
            if (field < 2 || field > 128) return failKey(KVX_DIALECT_JSON_FIELD_NUMBER, 0, key, keyLength);
            if (seen[field / 64] & uint64_t{1} << (field % 64)) return failKey(KVX_DIALECT_JSON_TWICE, field, key, keyLength);
            seen[field / 64] |= uint64_t{1} << (field % 64);
            rowAt[field] = offset();
            if (!row(field, &d->fields[field])) return false;
        }
        return !failed_;
    }

    const unsigned char *begin_;
    const unsigned char *p_;
    const unsigned char *end_;
    KvxDialectJsonReport *report_;
    int32_t at_ = 0;     // where the last string or number value began
    int32_t keyAt_ = 0;  // where the last member's key began
    bool failed_ = false;
    // The subfield tables taken so far, and their rows as read: each row's
    // table, its name and where that name stands, kept until the layout
    // that spells it is known and the runs can be placed.
    KvxDialect *d_ = nullptr;
    int tables_ = 0;
    int rows_ = 0;
    KvxSubfieldRow staged_[KVX_SUBFIELD_ROWS] = {};
    uint8_t owner_[KVX_SUBFIELD_ROWS] = {};
    char keys_[KVX_SUBFIELD_ROWS][8] = {};
    uint8_t keyLengths_[KVX_SUBFIELD_ROWS] = {};
    int32_t keyOffsets_[KVX_SUBFIELD_ROWS] = {};
};

// The member of the dialect that a problem of its own members is about.
const char *memberOfProblem(int32_t problem) {
    switch (problem) {
    case KVX_DIALECT_NAME: return "name";
    case KVX_DIALECT_TYPE_ENCODING: return "messageType";
    case KVX_DIALECT_BITMAP_ENCODING: return "bitmap";
    case KVX_DIALECT_BITMAP_KIND: return "bitmapKind";
    case KVX_DIALECT_BOUND: return "unpackBound";
    default: return "";
    }
}

}  // namespace

int32_t fromJson(const char *text, int32_t length, KvxDialect *out, KvxDialectJsonReport *report) {
    if (out == nullptr || (text == nullptr && length > 0)) return KVX_ERR_NULL;
    if (length < 0) return KVX_ERR_LENGTH;
    KvxDialectJsonReport found{};
    KvxDialect d;
    std::memset(&d, 0, sizeof d);
    int32_t rowAt[129] = {};
    int32_t memberAt[kTopMembers] = {};
    Reader reader(text != nullptr ? text : "", length, &found);
    if (!reader.dialect(&d, rowAt, memberAt)) {
        if (report != nullptr) *report = found;
        return KVX_ERR_DIALECT;
    }
    KvxDialectProblem problem{};
    if (diagnose(&d, &problem) != KVX_OK) {
        found.field = problem.field;
        found.problem = problem.problem;
        const char *member = memberOfProblem(problem.problem);
        // A row the text leaves out (field 128 beside 64) is placed at "fields".
        found.offset = problem.field == 0 ? 0 : rowAt[problem.field] > 0 ? rowAt[problem.field] : memberAt[kFields];
        for (unsigned m = 0; m < kTopMembers && problem.field == 0; ++m)
            if (std::strcmp(kTopNames[m], member) == 0) found.offset = memberAt[m];
        std::memcpy(found.member, member, std::strlen(member) + 1);
        if (report != nullptr) *report = found;
        return KVX_ERR_DIALECT;
    }
    *out = d;
    if (report != nullptr) *report = found;
    return KVX_OK;
}

namespace {

// Writes text into `out` up to `capacity` bytes, counting all of it.
class Writer {
public:
    Writer(char *out, int32_t capacity) : out_(out), capacity_(capacity) {}

    void bytes(const char *s, size_t n) {
        for (size_t i = 0; i < n; ++i) byte(s[i]);
    }
    void text(const char *s) { bytes(s, std::strlen(s)); }
    void byte(char c) {
        if (out_ != nullptr && length_ < capacity_) out_[length_] = c;
        ++length_;
    }
    void number(unsigned long v) {
        char digits[24];
        int n = 0;
        do {
            digits[n++] = static_cast<char>('0' + v % 10);
            v /= 10;
        } while (v != 0);
        while (n > 0) byte(digits[--n]);
    }
    // A JSON string: quotes, backslashes and control characters escaped.
    void quoted(const char *s, size_t n) {
        static const char hex[] = "0123456789abcdef";
        byte('"');
        for (size_t i = 0; i < n; ++i) {
            const auto c = static_cast<unsigned char>(s[i]);
            switch (c) {
            case '"': text("\\\""); break;
            case '\\': text("\\\\"); break;
            case '\b': text("\\b"); break;
            case '\f': text("\\f"); break;
            case '\n': text("\\n"); break;
            case '\r': text("\\r"); break;
            case '\t': text("\\t"); break;
            default:
                if (c < 0x20) {
                    text("\\u00");
                    byte(hex[c >> 4]);
                    byte(hex[c & 15]);
                } else {
                    byte(static_cast<char>(c));
                }
            }
        }
        byte('"');
    }
    void member(const char *name, const char *value) {
        text(", \"");
        text(name);
        text("\": \"");
        text(value);
        byte('"');
    }
    int32_t length() const { return length_; }

private:
    char *out_;
    int32_t capacity_;
    int32_t length_ = 0;
};

// What the subfield tables written so far take of a dialect read back, and
// whether a tag could not be written as a row's name.
struct Tally {
    int tables = 0;
    int rows = 0;
    bool unwritable = false;
};

void writeTable(Writer &w, const KvxDialect &d, const KvxSubfieldTable &t, int indent, Tally &tally);

void writeRow(Writer &w, const KvxDialect &d, const KvxDialectField &row, int indent, Tally &tally) {
    w.text("{\"class\": \"");
    w.text(constantName(KVX_AXIS_CLASS, row.fieldClass));
    w.byte('"');
    w.member("length", constantName(KVX_AXIS_LENGTH, row.lengthKind));
    w.text(", \"max\": ");
    w.number(row.maxLength);
    if (row.prefixEncoding != KVX_ENC_NONE) w.member("prefix", constantName(KVX_AXIS_ENCODING, row.prefixEncoding));
    w.member("value", constantName(KVX_AXIS_ENCODING, row.valueEncoding));
    if (row.pad != KVX_PAD_NONE) w.member("pad", constantName(KVX_AXIS_PAD, row.pad));
    if (row.padChar != 0) {
        w.text(", \"padChar\": ");
        const char c = static_cast<char>(row.padChar);
        w.quoted(&c, 1);
    }
    if (row.oddPad != KVX_PAD_NONE) w.member("oddPad", constantName(KVX_AXIS_PAD, row.oddPad));
    if (row.oddNibble != 0) {
        w.text(", \"oddNibble\": ");
        w.number(row.oddNibble);
    }
    if ((row.flags & KVX_ROW_CARD_DATA) != 0) w.text(", \"cardData\": true");
    if (row.composite != 0) {
        w.text(", \"subfields\": ");
        writeTable(w, d, d.tables[row.composite - 1], indent + 2, tally);
    }
    w.byte('}');
}

void indentBy(Writer &w, int indent) {
    for (int i = 0; i < indent; ++i) w.byte(' ');
}

// The name of subfield `id` in table `t`, as a path spells it, quoted.
void writeRowName(Writer &w, const KvxSubfieldTable &t, uint32_t id, Tally &tally) {
    static const char hex[] = "0123456789ABCDEF";
    int bytes = 0;
    switch (t.layout) {
    case KVX_LAYOUT_TLV:
        bytes = t.tagLength;
        if (t.tagEncoding == KVX_ENC_ASCII) {
            char tag[4];
            for (int i = 0; i < bytes; ++i) {
                const auto c = static_cast<unsigned char>(id >> (8 * (bytes - 1 - i)));
                if (c < 0x20 || c > 0x7E) tally.unwritable = true;
                tag[i] = static_cast<char>(c);
            }
            w.quoted(tag, static_cast<size_t>(bytes));
            return;
        }
        break;
    case KVX_LAYOUT_BERTLV:
        bytes = id > 0xFFFFFF ? 4 : id > 0xFFFF ? 3 : id > 0xFF ? 2 : 1;
        break;
    default: break;
    }
    w.byte('"');
    if (bytes == 0) w.number(id);
    for (int i = bytes - 1; i >= 0; --i) {
        const auto b = static_cast<unsigned>(id >> (8 * i)) & 0xFFu;
        w.byte(hex[b >> 4]);
        w.byte(hex[b & 15]);
    }
    w.byte('"');
}

// A "tag", "length" or "bitmap" member of a table.
void writePart(Writer &w, const char *member, const char *sizeName, unsigned size, uint8_t encoding) {
    w.text(", \"");
    w.text(member);
    w.text("\": {\"");
    w.text(sizeName);
    w.text("\": ");
    w.number(size);
    w.member("encoding", constantName(KVX_AXIS_ENCODING, encoding));
    w.byte('}');
}

// A row's "subfields": the layout's members on the first line, then a row a line.
void writeTable(Writer &w, const KvxDialect &d, const KvxSubfieldTable &t, int indent, Tally &tally) {
    ++tally.tables;
    tally.rows += t.count;
    w.text("{\"layout\": \"");
    w.text(kLayoutNames[t.layout]);
    w.byte('"');
    if (t.layout == KVX_LAYOUT_TLV) {
        writePart(w, "tag", "length", t.tagLength, t.tagEncoding);
        writePart(w, "length", "size", t.lengthSize, t.lengthEncoding);
    }
    if (t.layout == KVX_LAYOUT_BITMAP) writePart(w, "bitmap", "size", t.bitmapSize, t.bitmapEncoding);
    w.text(", \"rows\": {");
    for (int i = 0; i < t.count; ++i) {
        const KvxSubfieldRow &r = d.subfields[t.first + i];
        w.text(i == 0 ? "\n" : ",\n");
        indentBy(w, indent + 2);
        writeRowName(w, t, r.id, tally);
        w.text(": ");
        writeRow(w, d, r.row, indent + 2, tally);
    }
    w.byte('\n');
    indentBy(w, indent);
    w.text("}}");
}

void writeDialect(Writer &w, const KvxDialect &d, size_t nameLength, Tally &tally) {
    w.text("{\n  \"name\": ");
    w.quoted(d.name, nameLength);
    w.text(",\n  \"messageType\": \"");
    w.text(constantName(KVX_AXIS_ENCODING, d.typeEncoding));
    w.text("\",\n  \"bitmap\": \"");
    w.text(constantName(KVX_AXIS_ENCODING, d.bitmapEncoding));
    w.text("\",\n  \"bitmapKind\": \"");
    w.text(constantName(KVX_AXIS_BITMAP, d.bitmapKind));
    w.text("\",\n  \"unpackBound\": ");
    w.number(static_cast<unsigned long>(d.unpackBound));
    if (d.fields[1].fieldClass != KVX_CLASS_NONE) {
        w.text(",\n  \"header\": ");
        writeRow(w, d, d.fields[1], 2, tally);
    }
    w.text(",\n  \"fields\": {");
    const char *separator = "\n";
    for (int n = 2; n <= 128; ++n) {
        if (d.fields[n].fieldClass == KVX_CLASS_NONE) continue;
        w.text(separator);
        w.text("    \"");
        w.number(static_cast<unsigned long>(n));
        w.text("\": ");
        writeRow(w, d, d.fields[n], 4, tally);
        separator = ",\n";
    }
    w.text("\n  }\n}\n");
}

}  // namespace

int32_t toJson(const KvxDialect *dialect, char *out, int32_t capacity) {
    if (dialect == nullptr || (out == nullptr && capacity > 0)) return KVX_ERR_NULL;
    if (diagnose(dialect, nullptr) != KVX_OK) return KVX_ERR_DIALECT;
    const size_t nameLength = std::strlen(dialect->name);  // NUL-terminated: the check says so
    const auto *name = reinterpret_cast<const unsigned char *>(dialect->name);
    for (size_t i = 0; i < nameLength;) {
        const int n = utf8Length(name + i, nameLength - i);
        if (n == 0) return KVX_ERR_DIALECT;
        i += static_cast<size_t>(n);
    }
    Writer measure(nullptr, 0);
    Tally tally;
    writeDialect(measure, *dialect, nameLength, tally);
    // A table named by several rows is written under each: the text must
    // still fit a dialect when read back.
    if (tally.unwritable || tally.tables > KVX_SUBFIELD_TABLES || tally.rows > KVX_SUBFIELD_ROWS)
        return KVX_ERR_DIALECT;
    const int32_t length = measure.length();
    if (length > capacity) return KVX_ERR_CAPACITY;
    Writer write(out, capacity);
    writeDialect(write, *dialect, nameLength, tally);
    if (out != nullptr && capacity > length) out[length] = '\0';
    return length;
}

}  // namespace dialect
}  // namespace kvx
