// Checking a dialect, and the names of its constants and problems.
#include <cstring>

#include "dialect/charsets.h"
#include "dialect/dialect.h"
#include "dialect/rules.h"
#include "dialect/subfields.h"

namespace kvx {
namespace dialect {

namespace {

// Checks a dialect description and translates its constants and problem codes to and from text.
// diagnose() goes from the dialect's own members to its rows 0 to 128 and then to its subfields,
// stopping at the first problem. rowProblem() judges a row by its place in the dialect and relies
// on ownProblem() for what the row says by itself. Two constant tables serve the lookups at the
// end, one indexed by problem value, the other searched by axis in both directions.
bool allZero(const void *p, size_t n) {
    const auto *b = static_cast<const unsigned char *>(p);
    for (size_t i = 0; i < n; ++i)
        if (b[i] != 0) return false;
    return true;
}

// KVX_ENC_NONE matches no case, so a defined row has to name a value encoding. Binary passes for
// class b alone.
bool valueEncodingFits(uint8_t fieldClass, uint8_t encoding) {
    switch (fieldClass) {
    case KVX_CLASS_B:
        return encoding == KVX_ENC_BINARY || encoding == KVX_ENC_ASCII || encoding == KVX_ENC_EBCDIC;
    // Packed is left out: the class takes 0x30 to 0x3F and also 'D' (see classes.h), 17
    // characters, one more than a half-byte can tell apart.
    case KVX_CLASS_ZD:
        return encoding == KVX_ENC_ASCII || encoding == KVX_ENC_EBCDIC;
    case KVX_CLASS_N:
    case KVX_CLASS_Z:
    case KVX_CLASS_XN:
    case KVX_CLASS_HEX:
        return encoding == KVX_ENC_ASCII || encoding == KVX_ENC_EBCDIC || encoding == KVX_ENC_PACKED;
    default:
        return encoding == KVX_ENC_ASCII || encoding == KVX_ENC_EBCDIC;
    }
}

}  // namespace

// Returns the first problem found, and the order matters: the class and length kind are bounded
// before later tests depend on them. The composite member is not looked at here, so callers have
// to check it.
int32_t ownProblem(const KvxDialectField &row) {
    // An undefined row must be zero in every byte. A row with class none but a leftover maxLength
    // of 12 is reported as KVX_DIALECT_CLASS.
    if (row.fieldClass == KVX_CLASS_NONE)
        return allZero(&row, sizeof row) ? KVX_DIALECT_OK : KVX_DIALECT_CLASS;
    if (row.fieldClass > kLastClass) return KVX_DIALECT_CLASS;
    if (row.flags != 0) return KVX_DIALECT_SUB_FLAGS;  // a subfield row's flags are checked apart
    // This range test must stay ahead of the maxLength test, which uses lengthKind as an index
    // into kLargestLength.
    if (row.lengthKind > kLastLengthKind ||
        (row.fieldClass == KVX_CLASS_XN && row.lengthKind != KVX_LEN_FIXED))
        return KVX_DIALECT_LENGTH_KIND;
    if (row.maxLength < 1 || row.maxLength > kLargestLength[row.lengthKind]) return KVX_DIALECT_MAX_LENGTH;
    const bool fixed = row.lengthKind == KVX_LEN_FIXED;
    // The range comparison relies on the encodings from KVX_ENC_ASCII to KVX_ENC_BINARY having
    // consecutive values; a new encoding placed between them would become a valid prefix encoding.
    if (fixed ? row.prefixEncoding != KVX_ENC_NONE
              : row.prefixEncoding < KVX_ENC_ASCII || row.prefixEncoding > KVX_ENC_BINARY)
        return KVX_DIALECT_PREFIX_ENCODING;
    if (!valueEncodingFits(row.fieldClass, row.valueEncoding)) return KVX_DIALECT_VALUE_ENCODING;
    // Only fixed fields can be padded, and not those of class b or x+n. An out-of-range side gets
    // the same problem code.
    if (row.pad > KVX_PAD_RIGHT ||
        (row.pad != KVX_PAD_NONE &&
         (!fixed || row.fieldClass == KVX_CLASS_B || row.fieldClass == KVX_CLASS_XN)))
        return KVX_DIALECT_PAD;
    if (row.pad == KVX_PAD_NONE) {
        if (row.padChar != 0) return KVX_DIALECT_PAD_CHAR;
    } else {
        const bool printable = (kKinds.at[row.padChar] & kPrintable) != 0;
        // A packed pad character must have a half-byte of its own, looked up in the track table
        // for class z and in the hex table for the others.
        const ByteTable &nibbles = row.fieldClass == KVX_CLASS_Z ? kTrackNibble : kHexNibble;
        if (!printable || (row.valueEncoding == KVX_ENC_PACKED && nibbles.at[row.padChar] == kNoNibble))
            return KVX_DIALECT_PAD_CHAR;
    }
    // Packed values must name a side even when maxLength is even. With any other encoding both odd
    // members must be zero, so a stray oddNibble of 15 is refused.
    if (row.valueEncoding == KVX_ENC_PACKED
            ? (row.oddPad != KVX_PAD_LEFT && row.oddPad != KVX_PAD_RIGHT) || row.oddNibble > 15
            : row.oddPad != KVX_PAD_NONE || row.oddNibble != 0)
        return KVX_DIALECT_ODD_PAD;
    return KVX_DIALECT_OK;
}

// The caller keeps `field` within 0 to 128, since it indexes the rows unchecked, and has the
// bitmap kind checked beforehand.
int32_t rowProblem(const KvxDialect &dialect, int field) {
    const KvxDialectField &row = dialect.fields[field];
    const uint8_t kind = dialect.bitmapKind;
    // Field 128 under bit 64 is read back as field 64, so both must agree,
    // defined or not.
    if (field == 128 && kind == KVX_BITMAP_128_UNDER_64 &&
        std::memcmp(&row, &dialect.fields[64], sizeof row) != 0)
        return ownProblem(row) != KVX_DIALECT_OK ? ownProblem(row) : KVX_DIALECT_FIELD_128;
    const int32_t own = ownProblem(row);
    // Undefined rows leave here, so a field the bitmap kind cannot carry is a problem only when it
    // is defined.
    if (own != KVX_DIALECT_OK || row.fieldClass == KVX_CLASS_NONE) return own;
    // Row 1 holds the network header, so it is settled before the bitmap test. It can have no
    // subfields and must be fixed.
    if (field == 1) {
        if (row.composite != 0) return KVX_DIALECT_SUB_TABLE;
        return row.lengthKind == KVX_LEN_FIXED ? KVX_DIALECT_OK : KVX_DIALECT_HEADER;
    }
    if (!bitmapCarries(kind, field)) return KVX_DIALECT_NOT_CARRIED;
    return KVX_DIALECT_OK;
}

int32_t diagnose(const KvxDialect *dialect, KvxDialectProblem *problem) {
    if (dialect == nullptr) return KVX_ERR_NULL;
    KvxDialectProblem found{0, KVX_DIALECT_OK};
    // The search is bounded by the array, so an unterminated name is never overrun. toJson() calls
    // strlen on the name on the strength of this check.
    if (std::memchr(dialect->name, '\0', sizeof dialect->name) == nullptr) {
        found.problem = KVX_DIALECT_NAME;
    } else if ((found.problem = headerProblem(*dialect)) != KVX_DIALECT_OK) {
    } else if (dialect->reserved != 0) {
        found.problem = KVX_DIALECT_RESERVED;
    } else {
        // The loop ends at the first bad row, leaving its number in found.field; if row 5 and row
        // 9 are both wrong, 5 is reported.
        for (int field = 0; field <= 128 && found.problem == KVX_DIALECT_OK; ++field) {
            found.problem = rowProblem(*dialect, field);
            found.field = found.problem == KVX_DIALECT_OK ? 0 : field;
        }
        // Subfields are examined only once every row has passed, and the result replaces both
        // members of `found`.
        if (found.problem == KVX_DIALECT_OK) found = subfieldProblem(*dialect);
    }
    // Written on success too, as field 0 and KVX_DIALECT_OK, but left untouched when the dialect
    // is null.
    if (problem != nullptr) *problem = found;
    return found.problem == KVX_DIALECT_OK ? KVX_OK : KVX_ERR_DIALECT;
}

namespace {

// The text of each KVX_DIALECT_* problem, by its value.
const char *const kProblemTexts[] = {
    "no problem",
    "name is not NUL-terminated within 32 bytes",
    "message type encoding is not ascii, ebcdic or packed",
    "bitmap encoding is not binary, ascii or ebcdic",
    "bitmap kind is not secondary, primary, 128-under-64 or always-secondary",
    "unpacking bound is negative",
    "a reserved byte is not zero",
    "the bitmap kind cannot carry this field",
    "unknown class, or an undefined field with members set",
    "unknown length kind, or x+n that is not fixed",
    "maximum length outside 1 to the length kind's largest (9, 99, 999 or 9999)",
    "a fixed field has a prefix encoding, or a variable one has none of ascii, ebcdic, packed or binary",
    "the value encoding cannot carry the field's class",
    "padding on a field that cannot be padded (variable, b, x+n), or an unknown side",
    "pad character not printable, not carried by the value encoding, or set without padding",
    "odd-length padding: side left or right and a half-byte 0 to 15 for packed values, none otherwise",
    "field 128 under bit 64 is not defined exactly as field 64",
    "the network header is not a fixed-length field",
    nullptr,
    nullptr,
    "not valid JSON",
    "must be a JSON object",
    "is missing",
    "unknown member",
    "given twice",
    "is not a spelling of its kind",
    "must be a whole number in its range",
    "must be a string of at most 31 bytes (name) or one printable ASCII character (padChar)",
    "names something other than a field 2 to 128",
    "has class none: leave an undefined field out",
    "does not name a subfield of the table's layout",
    "more subfield tables or rows than a dialect holds",
    "must be true or false",
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    "a composite row names no subfield table in use, or is of a class other than b or ans",
    "subfield table layout unknown, tag, length or bitmap members that do not fit it, or an unused table not all zero",
    "subfield rows past the pool, or numbers or tags not as the layout says (in order, in range)",
    "composite subfields nest more than 3 deep, or a table holds itself",
    "a subfield value that is not ascii (binary for b), or a prefix neither ascii nor binary",
    "flags on a field row (card data marks subfield rows), or a flag bit that is not card data",
};
// This compares the number of entries only. Two swapped texts would still compile, so each entry
// must sit at the index equal to its problem's value, with nullptr filling the gaps.
static_assert(sizeof kProblemTexts / sizeof kProblemTexts[0] == KVX_DIALECT_SUB_FLAGS + 1,
              "a text for every problem");

// Every constant's spelling, by axis.
struct Spelling {
    // Part of the key, because a spelling is unique only within its axis: "none" stands for a
    // class, an encoding and a pad side.
    int32_t axis;
    int32_t value;
    const char *name;
};

// The JSON reader and writer both go through this table, so changing a spelling changes the text
// that is accepted as well as the text produced.
const Spelling kSpellings[] = {
    {KVX_AXIS_CLASS, KVX_CLASS_NONE, "none"},
    {KVX_AXIS_CLASS, KVX_CLASS_N, "n"},
    {KVX_AXIS_CLASS, KVX_CLASS_A, "a"},
    {KVX_AXIS_CLASS, KVX_CLASS_S, "s"},
    {KVX_AXIS_CLASS, KVX_CLASS_AN, "an"},
    {KVX_AXIS_CLASS, KVX_CLASS_AS, "as"},
    {KVX_AXIS_CLASS, KVX_CLASS_NS, "ns"},
    {KVX_AXIS_CLASS, KVX_CLASS_ANS, "ans"},
    {KVX_AXIS_CLASS, KVX_CLASS_B, "b"},
    {KVX_AXIS_CLASS, KVX_CLASS_Z, "z"},
    {KVX_AXIS_CLASS, KVX_CLASS_XN, "x+n"},
    {KVX_AXIS_CLASS, KVX_CLASS_HEX, "hex"},
    {KVX_AXIS_CLASS, KVX_CLASS_ZD, "z+D"},
    {KVX_AXIS_LENGTH, KVX_LEN_FIXED, "fixed"},
    {KVX_AXIS_LENGTH, KVX_LEN_LL, "LL"},
    {KVX_AXIS_LENGTH, KVX_LEN_LLL, "LLL"},
    {KVX_AXIS_LENGTH, KVX_LEN_LLLL, "LLLL"},
    {KVX_AXIS_LENGTH, KVX_LEN_L, "L"},
    {KVX_AXIS_LENGTH, KVX_LEN_LLLLL, "LLLLL"},
    {KVX_AXIS_LENGTH, KVX_LEN_LLLLLL, "LLLLLL"},
    {KVX_AXIS_ENCODING, KVX_ENC_NONE, "none"},
    {KVX_AXIS_ENCODING, KVX_ENC_ASCII, "ascii"},
    {KVX_AXIS_ENCODING, KVX_ENC_EBCDIC, "ebcdic"},
    {KVX_AXIS_ENCODING, KVX_ENC_PACKED, "packed"},
    {KVX_AXIS_ENCODING, KVX_ENC_BINARY, "binary"},
    {KVX_AXIS_PAD, KVX_PAD_NONE, "none"},
    {KVX_AXIS_PAD, KVX_PAD_LEFT, "left"},
    {KVX_AXIS_PAD, KVX_PAD_RIGHT, "right"},
    {KVX_AXIS_BITMAP, KVX_BITMAP_SECONDARY, "secondary"},
    {KVX_AXIS_BITMAP, KVX_BITMAP_PRIMARY, "primary"},
    {KVX_AXIS_BITMAP, KVX_BITMAP_128_UNDER_64, "128-under-64"},
    {KVX_AXIS_BITMAP, KVX_BITMAP_ALWAYS_SECONDARY, "always-secondary"},
};

}  // namespace

const char *problemText(int32_t problem) {
    constexpr int32_t count = sizeof kProblemTexts / sizeof kProblemTexts[0];
    // Never returns null. The table has 46 entries: 17 gives the header text, while 18 (a gap), 46
    // and negative values give "unknown problem".
    return problem >= 0 && problem < count && kProblemTexts[problem] != nullptr ? kProblemTexts[problem]
                                                                               : "unknown problem";
}

// Unlike problemText(), this returns null for a value with no spelling, so a caller must check or
// pass only values already diagnosed.
const char *constantName(int32_t axis, int32_t value) {
    for (const Spelling &s : kSpellings)
        if (s.axis == axis && s.value == value) return s.name;
    return nullptr;
}

// Matching is exact and case-sensitive, so "ASCII" is not found. Failures share the return value
// with the constants, and the JSON reader takes any negative result as a failure, so no constant
// listed here may be negative.
int32_t constantValue(int32_t axis, const char *name) {
    if (name == nullptr) return KVX_ERR_NULL;
    for (const Spelling &s : kSpellings)
        if (s.axis == axis && std::strcmp(s.name, name) == 0) return s.value;
    return KVX_ERR_DIALECT;
}

}  // namespace dialect
}  // namespace kvx
