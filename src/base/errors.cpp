#include "base/errors.h"

#include "kvx/kvx.h"

namespace kvx {
namespace base {

// Each row: a KVX_ERR_* code, its name as the header spells it, and the text
// that kvx_strerror gives for it.
const ErrorInfo kErrors[] = {
    {KVX_OK, "KVX_OK", "success"},
    {KVX_ERR_NULL, "KVX_ERR_NULL", "a required pointer is null"},
    {KVX_ERR_MODE, "KVX_ERR_MODE", "mode is neither encrypt nor decrypt"},
    {KVX_ERR_KEY_LENGTH, "KVX_ERR_KEY_LENGTH", "key length not taken"},
    {KVX_ERR_LENGTH, "KVX_ERR_LENGTH", "data length not taken"},
    {KVX_ERR_CAPACITY, "KVX_ERR_CAPACITY", "output buffer too small"},
    {KVX_ERR_CRYPTO, "KVX_ERR_CRYPTO", "the cryptographic library failed"},
    {KVX_ERR_RANDOM, "KVX_ERR_RANDOM", "the random generator failed"},
    {KVX_ERR_ALGORITHM, "KVX_ERR_ALGORITHM", "unknown MAC algorithm"},
    {KVX_ERR_PADDING, "KVX_ERR_PADDING", "padding method not taken by the algorithm"},
    {KVX_ERR_CIPHER, "KVX_ERR_CIPHER", "unknown cipher"},
    {KVX_ERR_KCV_METHOD, "KVX_ERR_KCV_METHOD", "check value method not taken by the cipher"},
    {KVX_ERR_OUT_LENGTH, "KVX_ERR_OUT_LENGTH", "output length out of range"},
    {KVX_ERR_PREPARED_KEY, "KVX_ERR_PREPARED_KEY", "not a prepared key, or not of the cipher the call takes"},
    {KVX_ERR_PIN_FORMAT, "KVX_ERR_PIN_FORMAT", "unknown PIN block format"},
    {KVX_ERR_PIN, "KVX_ERR_PIN", "PIN is not 4 to 12 decimal digits"},
    {KVX_ERR_PAN, "KVX_ERR_PAN", "PAN is not 12 to 19 decimal digits"},
    {KVX_ERR_RANDOM_LENGTH, "KVX_ERR_RANDOM_LENGTH", "too few random bytes"},
    {KVX_ERR_PIN_CONTROL, "KVX_ERR_PIN_CONTROL", "PIN block control field is not its format's"},
    {KVX_ERR_PIN_LENGTH, "KVX_ERR_PIN_LENGTH", "PIN block PIN length is outside 4 to 12"},
    {KVX_ERR_PIN_DIGIT, "KVX_ERR_PIN_DIGIT", "PIN block holds a PIN digit above 9"},
    {KVX_ERR_PIN_FILL, "KVX_ERR_PIN_FILL", "PIN block fill is not its format's"},
    {KVX_ERR_KSN, "KVX_ERR_KSN", "KSN counter has more one bits than an originator uses"},
    {KVX_ERR_KSN_EXHAUSTED, "KVX_ERR_KSN_EXHAUSTED", "KSN counter exhausted"},
    {KVX_ERR_KEY_USAGE, "KVX_ERR_KEY_USAGE", "unknown key usage"},
    {KVX_ERR_KEY_TYPE, "KVX_ERR_KEY_TYPE", "unknown key type"},
    {KVX_ERR_KEY_STRENGTH, "KVX_ERR_KEY_STRENGTH", "working key stronger than the base key"},
    {KVX_ERR_DIALECT, "KVX_ERR_DIALECT", "dialect is not valid"},
    {KVX_ERR_DIALECT_NAME, "KVX_ERR_DIALECT_NAME", "no built-in dialect of that name"},
    {KVX_ERR_FIELD, "KVX_ERR_FIELD", "field not defined by the dialect"},
    {KVX_ERR_VALUE_CLASS, "KVX_ERR_VALUE_CLASS", "value has a character its field's class does not take"},
    {KVX_ERR_VALUE_LENGTH, "KVX_ERR_VALUE_LENGTH", "value length not taken by the field"},
    {KVX_ERR_ABSENT, "KVX_ERR_ABSENT", "field is absent"},
    {KVX_ERR_MESSAGE_FULL, "KVX_ERR_MESSAGE_FULL", "message has no room for the value"},
    {KVX_ERR_UNPACK, "KVX_ERR_UNPACK", "message cannot be unpacked"},
    {KVX_ERR_SHARED_BIT, "KVX_ERR_SHARED_BIT", "fields 64 and 128 share bit 64 in this dialect"},
    {KVX_ERR_BOUND, "KVX_ERR_BOUND", "values would reach the dialect's unpacking bound"},
    {KVX_ERR_MESSAGE, "KVX_ERR_MESSAGE", "message not prepared by kvx_msg_clear or kvx_msg_unpack"},
    {KVX_ERR_PLAN, "KVX_ERR_PLAN", "plan not prepared by kvx_msg_plan_prepare for this dialect"},
    {KVX_ERR_PLAN_SHAPE, "KVX_ERR_PLAN_SHAPE", "message not of the plan's shape"},
    {KVX_ERR_PLAN_HEADER, "KVX_ERR_PLAN_HEADER", "plans do not take dialects with a network header"},
    {KVX_ERR_FRAME_FORMAT, "KVX_ERR_FRAME_FORMAT", "frame format is not valid"},
    {KVX_ERR_FRAME_HEADER, "KVX_ERR_FRAME_HEADER", "frame length header is not a valid length"},
    {KVX_ERR_FRAME_TOO_LONG, "KVX_ERR_FRAME_TOO_LONG", "frame length above the maximum"},
    {KVX_ERR_FRAME_TPDU, "KVX_ERR_FRAME_TPDU", "TPDU given for a frame format without one"},
    {KVX_ERR_TLV_TAG, "KVX_ERR_TLV_TAG", "TLV tag runs past the data or is too long"},
    {KVX_ERR_TLV_LENGTH, "KVX_ERR_TLV_LENGTH", "TLV length runs past the data or has a form not taken"},
    {KVX_ERR_TLV_VALUE, "KVX_ERR_TLV_VALUE", "TLV value runs past the data"},
    {KVX_ERR_EMV_OPTION, "KVX_ERR_EMV_OPTION", "unknown ICC master key option"},
    {KVX_ERR_EMV_METHOD, "KVX_ERR_EMV_METHOD", "unknown session key or ARPC method"},
    {KVX_ERR_EMV_PROFILE, "KVX_ERR_EMV_PROFILE", "unknown cryptogram profile"},
    {KVX_ERR_EMV_TAG, "KVX_ERR_EMV_TAG", "a data object the profile needs is absent or of a length not taken"},
    {KVX_ERR_PSN, "KVX_ERR_PSN", "PAN sequence number is not two decimal digits"},
    {KVX_ERR_CRYPTOGRAM, "KVX_ERR_CRYPTOGRAM", "cryptogram does not match the data"},
    {KVX_ERR_PIN_MISMATCH, "KVX_ERR_PIN_MISMATCH", "PIN does not verify"},
    {KVX_ERR_EXPIRY, "KVX_ERR_EXPIRY", "expiry date is not 4 decimal digits"},
    {KVX_ERR_SERVICE_CODE, "KVX_ERR_SERVICE_CODE", "service code is not 3 decimal digits"},
    {KVX_ERR_PVKI, "KVX_ERR_PVKI", "PIN verification key index is outside 0 to 9"},
    {KVX_ERR_PVV, "KVX_ERR_PVV", "PVV is not 4 decimal digits"},
    {KVX_ERR_DECIMALIZATION, "KVX_ERR_DECIMALIZATION", "decimalization table is not 16 decimal digits"},
    {KVX_ERR_VALIDATION_DATA, "KVX_ERR_VALIDATION_DATA", "validation data is not 16 hexadecimal digits"},
    {KVX_ERR_CHECK_LENGTH, "KVX_ERR_CHECK_LENGTH", "check length is outside 4 to the PIN's length"},
    {KVX_ERR_OFFSET, "KVX_ERR_OFFSET", "PIN offset is not 4 to 12 decimal digits"},
    {KVX_ERR_TR31_VERSION, "KVX_ERR_TR31_VERSION", "key block version is not A, B, C or D"},
    {KVX_ERR_TR31_LENGTH, "KVX_ERR_TR31_LENGTH", "key block length field does not match the block"},
    {KVX_ERR_TR31_FIELD, "KVX_ERR_TR31_FIELD", "key block header field holds a character it does not take"},
    {KVX_ERR_TR31_OPT_BLOCK, "KVX_ERR_TR31_OPT_BLOCK", "key block optional block ID or length is malformed"},
    {KVX_ERR_TR31_OPT_DATA, "KVX_ERR_TR31_OPT_DATA", "key block optional block data is not printable"},
    {KVX_ERR_TR31_OPT_COUNT, "KVX_ERR_TR31_OPT_COUNT", "key block has too many optional blocks"},
    {KVX_ERR_TR31_ALIGN, "KVX_ERR_TR31_ALIGN", "key block header is not a whole number of cipher blocks"},
    {KVX_ERR_TR31_HEX, "KVX_ERR_TR31_HEX", "key block payload or MAC is not upper-case hex"},
    {KVX_ERR_TR31_BODY, "KVX_ERR_TR31_BODY", "key block payload is not whole cipher blocks and a MAC"},
    {KVX_ERR_TR31_MAC, "KVX_ERR_TR31_MAC", "key block MAC does not match (wrong KBPK or changed block)"},
    {KVX_ERR_TR31_KEY_LENGTH, "KVX_ERR_TR31_KEY_LENGTH", "key block key length does not fit its payload"},
    {KVX_ERR_TR31_KBPK_LENGTH, "KVX_ERR_TR31_KBPK_LENGTH", "KBPK length not taken by the key block version"},
    {KVX_ERR_TR31_MASK, "KVX_ERR_TR31_MASK", "masked key length negative or too long for a key block"},
    {KVX_ERR_PARITY, "KVX_ERR_PARITY", "a key byte has even parity"},
    {KVX_ERR_PARITY_ACTION, "KVX_ERR_PARITY_ACTION", "parity action is neither check nor set"},
    {KVX_ERR_PATH, "KVX_ERR_PATH", "malformed subfield path"},
    {KVX_ERR_NOT_COMPOSITE, "KVX_ERR_NOT_COMPOSITE", "the path goes below a field or subfield that is not composite"},
    {KVX_ERR_SUBFIELD, "KVX_ERR_SUBFIELD", "the subfield table has no such subfield"},
    {KVX_ERR_COMPOSITE, "KVX_ERR_COMPOSITE", "the composite value does not read under its subfield table"},
    {KVX_ERR_PATH_SET, "KVX_ERR_PATH_SET", "not a prepared path set, or prepared under other dialect rows"},
};

const size_t kErrorCount = sizeof kErrors / sizeof kErrors[0];

const char *errorText(int32_t code) {
    for (const ErrorInfo &e : kErrors)
        if (e.code == code) return e.text;
    return "unknown error";
}

}  // namespace base
}  // namespace kvx
