/*
 * Turns framed requests into framed responses by the first rule that matches. A request is
 * unpacked and matched, chosen fields are copied into the response, and the MAC, PIN and ARQC
 * checks may replace the response code before the response is packed and appended to the output
 * buffer. answer() does this for one frame. answerBatch() first computes request MACs and PIN
 * translations in grouped calls, then sends each request down the same path with those results,
 * and fills in the response MACs last. Working state lives in the caller's HostScratch, so two
 * calls must not use one scratch at the same time.
 */
#include "host_engine.h"

#include <openssl/crypto.h>

#include <algorithm>
#include <cstring>
#include <string_view>

#include "cli.h"
#include "hexinput.h"
#include "wire.h"

namespace kvxtool {

// Used by answerOne for a rule without its own echo list. Fields the request lacks are skipped
// there, so a number listed here does not force the field into the response.
const int kDefaultEcho[12] = {2, 3, 4, 7, 11, 12, 13, 32, 37, 41, 42, 49};

namespace {

// Fields count from 1 at the top bit of the first word: field 1 is bit 63 of word 0, field 64 is
// bit 0 of word 0, field 65 is bit 63 of word 1. Field 0 must not be asked for, since its shift
// would be 64.
bool isPresent(const KvxMessage &m, int n) {
    return (m.present[(n - 1) / 64] & (uint64_t{1} << (63 - (n - 1) % 64))) != 0;
}

// The bytes a fixed field of `row` takes on the wire; -1 for a variable one.
int32_t wireBytes(const KvxDialectField &row) {
    // Callers subtract this size from the message length to find where the MAC field starts, which
    // a variable field does not allow without reading its length prefix; they treat -1 as a
    // refusal.
    if (row.lengthKind != KVX_LEN_FIXED) return -1;
    // maxLength counts bytes for a b field, so 8 takes 8 bytes in binary and 16 as hex characters.
    if (row.fieldClass == KVX_CLASS_B) return row.valueEncoding == KVX_ENC_BINARY ? row.maxLength : 2 * row.maxLength;
    // Packed digits go two to a byte with an odd count rounded up: 12 digits take 6 bytes, 3
    // digits take 2.
    return row.valueEncoding == KVX_ENC_PACKED ? (row.maxLength + 1) / 2 : row.maxLength;
}

// The MAC bytes `mac` (n of them) in the form of field `row`: its leftmost
// maxLength bytes for a b field, else maxLength upper-case hex digits, in
// `value`. False when the field cannot carry them.
bool macText(const KvxDialectField &row, const uint8_t *mac, int32_t n, uint8_t *value) {
    // A variable field is refused here for all callers, because the MAC's position is counted back
    // from the end of the message.
    if (wireBytes(row) < 0) return false;
    if (row.fieldClass == KVX_CLASS_B) {
        // A field longer than the MAC is refused rather than padded; a shorter one truncates it.
        // An 8-byte MAC fits a b field of 4 by its first 4 bytes, but not one of 16.
        if (row.maxLength > n) return false;
        std::memcpy(value, mac, row.maxLength);
    } else {
        // Each MAC byte gives two digits, so an 8-byte MAC fills a text field of up to 16
        // characters. This bound also keeps the copy below inside the hex string.
        if (row.maxLength > 2 * n) return false;
        const std::string hex = toHex(mac, static_cast<size_t>(n));
        std::memcpy(value, hex.data(), row.maxLength);
    }
    return true;
}

// The MAC of `data` under `key` in the form of field `row` (macText).
// False when the field cannot carry it.
bool macValue(const HostKey &key, const KvxDialectField &row, const uint8_t *data, int32_t length,
              uint8_t *value, int32_t &valueLength) {
    uint8_t mac[KVX_MAC_MAX];
    // A key without a prepared form goes through the raw call, which makes the key schedule itself
    // and reports a key it refuses as a negative size.
    const KvxPreparedKey *prepared = key.preparedForMac();
    const int32_t n = prepared != nullptr
                          ? kvx_mac_prepared(key.algorithm, key.padding, prepared, data, length, mac)
                          : kvx_mac(key.algorithm, key.padding, key.bytes, key.length, data, length, mac);
    // valueLength is left untouched on failure, so a caller must test the result before using it.
    if (n < 0 || !macText(row, mac, n, value)) return false;
    valueLength = row.maxLength;
    return true;
}

// The MAC size of `key`'s algorithm.
int32_t macSize(const HostKey &key) { return key.algorithm == KVX_MAC_CMAC_AES ? 16 : 8; }

// Bytes of a PIN block or KSN held by field `n`: raw for b, else hex digits.
bool fieldBytes(const KvxDialect &d, const KvxMessage &m, int n, uint8_t *out, size_t size) {
    // Succeeds only when the field yields exactly `size` bytes, so the caller's buffer is filled
    // completely or not at all. An 8-byte PIN block needs 8 raw bytes in a b field, or text that
    // decodes to 8 bytes in any other.
    uint8_t value[64];
    const int32_t got = kvx_msg_get(&d, &m, n, value, static_cast<int32_t>(sizeof value));
    if (got < 0) return false;
    if (d.fields[n].fieldClass == KVX_CLASS_B) {
        if (static_cast<size_t>(got) != size) return false;
        std::memcpy(out, value, size);
        return true;
    }
    std::vector<uint8_t> bytes;
    HexError error;
    if (!parseHex(reinterpret_cast<const char *>(value), static_cast<size_t>(got), bytes, error) ||
        bytes.size() != size)
        return false;
    std::memcpy(out, bytes.data(), size);
    return true;
}

// The reverse of fieldBytes: raw bytes for a b field, two hex digits a byte otherwise, so 8 bytes
// become a 16-character value. False when the dialect's field does not take that value.
bool setBytes(const KvxDialect &d, KvxMessage &m, int n, const uint8_t *bytes, size_t size) {
    if (d.fields[n].fieldClass == KVX_CLASS_B)
        return kvx_msg_set(&d, &m, n, bytes, static_cast<int32_t>(size)) == KVX_OK;
    const std::string hex = toHex(bytes, size);
    return kvx_msg_set(&d, &m, n, reinterpret_cast<const uint8_t *>(hex.data()), static_cast<int32_t>(hex.size())) ==
           KVX_OK;
}

// The size is tested first so that a value shorter than the prefix fails; an empty prefix matches
// every value.
bool startsWith(const std::string &value, const std::string &prefix) {
    return value.size() >= prefix.size() && value.compare(0, prefix.size(), prefix) == 0;
}

// The cipher of PIN block format `format`: AES for format 4, else TDES.
int32_t cipherOf(int32_t format) { return format == KVX_PIN_FORMAT_4 ? KVX_CIPHER_AES : KVX_CIPHER_TDES; }

const char *actionName(RuleAction a) {
    return a == RuleAction::Respond ? "respond" : a == RuleAction::Drop ? "drop" : "close";
}

}  // namespace

// Rules are tried in file order, so a specific rule must stand before a general one. The result
// depends on the request and the rules alone, which the batch relies on: it matches the same
// request again at each stage and must get the same rule. The reference points into rules_ and is
// kept in the Exchange, so the rules must outlive it.
const Rule &HostEngine::match(const KvxMessage &request) const {
    const std::string mti(request.messageType, 4);
    for (const Rule &rule : rules_.rules) {
        if (!rule.mti.empty() && rule.mti != mti) continue;
        if (!rule.processingCode.empty() && !startsWith(fieldText(dialect_, request, 3), rule.processingCode)) continue;
        if (!rule.currency.empty() && fieldText(dialect_, request, 49) != rule.currency) continue;
        if (!rule.panPrefix.empty() && !startsWith(fieldText(dialect_, request, 2), rule.panPrefix)) continue;
        if (!rule.terminal.empty() && fieldText(dialect_, request, 41) != rule.terminal) continue;
        if (rule.hasAmount) {
            const std::string amount = fieldText(dialect_, request, 4);
            // Nineteen digits is the longest run that is certain to fit 64 bits:
            // 9999999999999999999 is below 2^64, while 20 digits can wrap round and land inside
            // the rule's range.
            bool digits = !amount.empty() && amount.size() <= 19;
            uint64_t value = 0;
            for (const char c : amount) {
                digits = digits && c >= '0' && c <= '9';
                // This runs for a non-digit too and gives a meaningless value, which does no harm
                // because `digits` is then false and the rule is passed over below.
                value = value * 10 + static_cast<uint64_t>(c - '0');
            }
            // An empty amount also fails here, so a rule with an amount range does not match such
            // a request even when its minimum is 0.
            if (!digits || value < rule.amountMin || value > rule.amountMax) continue;
        }
        bool fits = true;
        // Presence is tested as well as the text, so an absent field does not match a rule that
        // names an empty value.
        for (const auto &fv : rule.fieldValues)
            fits = fits && isPresent(request, fv.first) && fieldText(dialect_, request, fv.first) == fv.second;
        for (const auto &fp : rule.fieldPresence) fits = fits && isPresent(request, fp.first) == fp.second;
        if (fits) return rule;
    }
    return rules_.noMatch;
}

// Recomputes the request's MAC and compares it with the one the request carries. `consumed` is the
// length the unpacking reported, and the MAC field is taken to be the last thing in it. False
// means that the rule's MAC response code applies; `result` tells the log whether the MAC was
// missing, wrong or not computable.
bool HostEngine::checkMac(const KvxMessage &request, const uint8_t *message, int32_t consumed,
                          const HostAhead *ahead, std::string &result) const {
    // Field 64 wins when both are present. answerBatch picks the field by the same expression, and
    // the two must stay alike for its MAC to be usable here.
    const int field = isPresent(request, 64) ? 64 : isPresent(request, 128) ? 128 : 0;
    if (field == 0) {
        result = "missing";
        return false;
    }
    const KvxDialectField &row = dialect_.fields[field];
    // The MAC covers everything before its own field: with 120 bytes consumed and a field of 8 on
    // the wire, it is computed over the first 112.
    const int32_t wire = wireBytes(row);
    uint8_t expected[64];
    int32_t expectedLength = 0;
    // Computed already with the batch's other MACs, over the same bytes.
    const bool computed = ahead != nullptr && ahead->macReady && ahead->macField == field;
    if (computed ? !macText(row, ahead->mac, ahead->macLength, expected)
                 : wire < 0 || wire > consumed ||
                       !macValue(keys_.mac, row, message, consumed - wire, expected, expectedLength)) {
        result = "field " + std::to_string(field) + " cannot carry the MAC";
        return false;
    }
    // macText gives no length back, so the length that macValue would have set is filled in here.
    if (computed) expectedLength = row.maxLength;
    uint8_t given[64];
    const int32_t n = kvx_msg_get(&dialect_, &request, field, given, static_cast<int32_t>(sizeof given));
    // The expected text is upper-case hex, so lower-case digits in the request are raised first:
    // "a1b2" and "A1B2" are the same MAC. Raw bytes in a b field must not be altered this way.
    if (row.fieldClass != KVX_CLASS_B)
        for (int32_t i = 0; i < n; ++i)
            if (given[i] >= 'a' && given[i] <= 'f') given[i] = static_cast<uint8_t>(given[i] - 'a' + 'A');
    // The length test comes first: it rejects a negative n from a failed read before n is turned
    // into a size, and keeps the comparison inside both buffers. CRYPTO_memcmp takes the same time
    // wherever the first difference lies.
    const bool ok = n == expectedLength && CRYPTO_memcmp(given, expected, static_cast<size_t>(n)) == 0;
    result = ok ? "ok" : "wrong";
    return ok;
}

namespace {

// The value of the first data object `tag` in the BER-TLV list, looking one
// level into templates; false when it is not there.
bool findTag(const uint8_t *list, int32_t length, uint32_t tag, int32_t &offset, int32_t &size) {
    KvxTlv tlv;
    int32_t at = 0;
    while (at < length) {
        const int32_t next = kvx_tlv_next(list, length, at, &tlv);
        // A list that cannot be read further ends the search as not found; stopping at zero also
        // keeps the loop from standing still.
        if (next <= 0) return false;
        if (tlv.tag == tag) {
            // The offset counts from the start of the list, so callers add it to the same buffer
            // they passed in.
            offset = tlv.valueOffset;
            size = tlv.valueLength;
            return true;
        }
        if (tlv.constructed && findTag(list, tlv.valueOffset + tlv.valueLength, tag, offset, size)) return true;
        at = next;
    }
    return false;
}

}  // namespace

// Checks the request's ARQC and, on success, leaves the 8-byte cryptogram in `arqc` and the
// 16-byte key it was checked under in `key`, both of which addArpc needs. Neither may be relied on
// after false. The caller owns `key` and has to wipe it.
bool HostEngine::checkArqc(const Rule &rule, const KvxMessage &request, uint8_t *arqc, uint8_t *key,
                           std::string &result) const {
    uint8_t icc[1024];
    int32_t n = kvx_msg_get(&dialect_, &request, 55, icc, static_cast<int32_t>(sizeof icc));
    // Where the dialect carries field 55 as text, its hex is decoded and put back into icc, so
    // that from here on n counts binary bytes and the tag search works the same for both forms.
    if (n > 0 && dialect_.fields[55].fieldClass != KVX_CLASS_B) {
        std::vector<uint8_t> bytes;
        HexError error;
        n = parseHex(reinterpret_cast<const char *>(icc), static_cast<size_t>(n), bytes, error) && bytes.size() <= sizeof icc
                ? static_cast<int32_t>(bytes.size())
                : -1;
        if (n > 0) std::memcpy(icc, bytes.data(), bytes.size());
    }
    int32_t at = 0, size = 0;
    // The order matters: the search runs only with data to read, and `size` is meaningful only
    // once the tag is found.
    if (n <= 0 || !findTag(icc, n, 0x9F26, at, size) || size != 8) {
        result = "no ARQC (9F26) in field 55";
        return false;
    }
    std::memcpy(arqc, icc + at, 8);
    KvxEmvProfile profile;
    kvx_emv_profile(rule.arqc.profile, &profile);
    const std::string pan = fieldText(dialect_, request, 2);
    const std::string psnField = fieldText(dialect_, request, 23);
    // The last two characters are taken, so a three-digit "001" becomes "01". With fewer than two
    // the key derivation gets a null sequence number.
    const std::string psn = psnField.size() >= 2 ? psnField.substr(psnField.size() - 2) : std::string();
    uint8_t mk[16];
    int32_t got = kvx_emv_master_key(profile.masterOption, keys_.imk.bytes, keys_.imk.length, pan.c_str(),
                                     psn.empty() ? nullptr : psn.c_str(), mk);
    if (got >= 0) {
        // A profile without session keys checks the cryptogram directly under the card's master
        // key, so that key becomes the one handed back.
        if (profile.sessionMethod == KVX_EMV_SESSION_NONE) {
            std::memcpy(key, mk, 16);
        } else {
            int32_t atcAt = 0, atcSize = 0, unAt = 0, unSize = 0;
            // This session method also takes the 4-byte unpredictable number (9F37) besides the
            // 2-byte transaction counter (9F36). For other methods 9F37 is not looked up, and its
            // absence here does not fail the check.
            const bool un = profile.sessionMethod == KVX_EMV_SESSION_MASTERCARD;
            if (!findTag(icc, n, 0x9F36, atcAt, atcSize) || atcSize != 2 ||
                (un && (!findTag(icc, n, 0x9F37, unAt, unSize) || unSize != 4)))
                got = KVX_ERR_EMV_TAG;
            else
                got = kvx_emv_session_key(profile.sessionMethod, mk, 16, icc + atcAt, un ? icc + unAt : nullptr,
                                          un ? 4 : 0, key);
        }
    }
    // The master key is needed no longer once `key` is filled, and it is wiped on the failure
    // paths too.
    wipe(mk, sizeof mk);
    uint8_t data[KVX_EMV_DATA_MAX];
    // An error from the key steps is carried through both calls unrun, so `result` names the first
    // thing that failed and `key` is not read before it is set.
    const int32_t dataLength = got < 0 ? got : kvx_emv_cryptogram_data(rule.arqc.profile, icc, n, data, sizeof data);
    got = dataLength < 0 ? dataLength : kvx_emv_arqc_check(key, 16, profile.padding, data, dataLength, arqc);
    // "wrong" means the cryptogram was checked and did not match; other texts mean it could not be
    // checked. The rule's one fail code answers both.
    result = got == 0 ? "ok" : got == KVX_ERR_CRYPTOGRAM ? "wrong" : std::string(kvx_strerror(got));
    return got == 0;
}

// Builds tag 91 from the ARPC and the data it was computed with, and sets it as the whole of the
// response's field 55. It needs the cryptogram and key of a checkArqc that succeeded, and the
// final response code. answerOne takes a failure only as text for the log.
bool HostEngine::addArpc(const Rule &rule, const uint8_t *arqc, const uint8_t *key, const std::string &code,
                         KvxMessage &response, std::string &result) const {
    KvxEmvProfile profile;
    kvx_emv_profile(rule.arqc.profile, &profile);
    const bool method1 = profile.arpcMethod == KVX_EMV_ARPC_METHOD_1;
    const uint8_t *answer = method1 ? reinterpret_cast<const uint8_t *>(code.data()) : rule.arqc.csu;
    const int32_t answerLength = method1 ? 2 : 4;
    // Sized for the larger pieces of either method: an 8-byte ARPC with a 2-byte code makes 91 0A
    // and ten bytes, 12 in all; a 4-byte ARPC with a 4-byte CSU makes 91 08 and eight, 10 in all.
    uint8_t tlv[2 + 8 + 4];
    // The ARPC is written behind the two bytes kept for tag and length, which can be filled only
    // once its size n is known.
    const int32_t n = kvx_emv_arpc(profile.arpcMethod, key, 16, arqc, answer, answerLength, nullptr, 0, tlv + 2);
    if (n < 0) {
        result = std::string("ARPC: ") + kvx_strerror(n);
        return false;
    }
    std::memcpy(tlv + 2 + n, answer, static_cast<size_t>(answerLength));
    tlv[0] = 0x91;
    tlv[1] = static_cast<uint8_t>(n + answerLength);
    const bool ok = setBytes(dialect_, response, 55, tlv, static_cast<size_t>(2) + static_cast<size_t>(n + answerLength));
    result = ok ? "ok" : "field 55 cannot carry tag 91";
    return ok;
}

namespace {

// Field 2 as text, read without the heap for every request that carries a
// PIN: a PAN's 12 to 19 digits fit; a value that does not fit (never a PAN)
// reads as empty, which the PIN calls refuse as they refuse the value.
struct PanText {
    // The text lives inside the object, so a pointer from c_str() belongs to that one copy and
    // lasts only as long as it does.
    char text[64] = {0};
    size_t size = 0;
    const char *c_str() const { return text; }
};

PanText panText(const KvxDialect &d, const KvxMessage &m) {
    PanText pan;
    if (isBinaryField(d, 2)) {
        const std::string hex = fieldText(d, m, 2);
        if (hex.size() < sizeof pan.text) {
            std::memcpy(pan.text, hex.data(), hex.size());
            pan.size = hex.size();
        }
        return pan;
    }
    // One byte is held back for the terminator. When the read fails, size becomes 0 and the
    // terminator goes to the front, so the result is an empty string.
    const int32_t n = kvx_msg_get(&d, &m, 2, reinterpret_cast<uint8_t *>(pan.text), sizeof pan.text - 1);
    pan.size = n > 0 ? static_cast<size_t>(n) : 0;
    pan.text[pan.size] = '\0';
    return pan;
}

// The card's row of a PVV or offset table; empty (cannot be checked) for a
// PAN the table does not list.
std::string fromTable(const std::map<std::string, std::string, std::less<>> &table, const PanText &pan) {
    // The map's std::less<> comparison accepts a string_view, so the lookup makes no temporary
    // string.
    const auto row = table.find(std::string_view(pan.text, pan.size));
    return row == table.end() ? std::string() : row->second;
}

// Validation data built from the PAN: its first 16 digits, a shorter one
// padded on the right with F.
void validationFromPan(const PanText &pan, char out[17]) {
    // A 15-digit PAN 123456789012345 becomes 123456789012345F, and a 19-digit one loses its last
    // three digits.
    for (size_t i = 0; i < 16; ++i) out[i] = i < pan.size ? pan.text[i] : 'F';
    out[16] = '\0';
}

}  // namespace

// Verifies the request's PIN block or translates it into the response's field 52. On false,
// blockFault tells the caller which code to answer: true for a block that could not be checked,
// false for a wrong PIN or a failed translation. The key is the zone key, or one derived from the
// request's KSN.
bool HostEngine::checkPin(const Rule &rule, const KvxMessage &request, const HostAhead *ahead, KvxMessage &response,
                          std::string &result, bool &blockFault) const {
    const PinCheck &pin = rule.pin;
    blockFault = pin.verify;  // every failure but a wrong PIN is the block's in a verify check
    // Format 4 blocks are one AES block of 16 bytes, the others one TDES block of 8. The field
    // must hold exactly that many.
    const size_t blockSize = pin.format == KVX_PIN_FORMAT_4 ? 16 : 8;
    uint8_t block[KVX_PIN_BLOCK_MAX];
    if (!fieldBytes(dialect_, request, 52, block, blockSize)) {
        result = "no PIN block in field 52";
        return false;
    }
    const PanText pan = panText(dialect_, request);
    uint8_t derived[KVX_DUKPT_KEY_LENGTH];
    const uint8_t *key = keys_.pinZone.bytes;
    int32_t keyLength = keys_.pinZone.length;
    if (pin.dukpt) {
        uint8_t ksn[KVX_DUKPT_KSN_LENGTH];
        if (!fieldBytes(dialect_, request, pin.ksnField, ksn, sizeof ksn)) {
            result = "no 10-byte KSN in field " + std::to_string(pin.ksnField);
            return false;
        }
        const int32_t got = kvx_dukpt_key(keys_.bdk.bytes, ksn, KVX_DUKPT_PIN, derived);
        if (got < 0) {
            result = std::string("DUKPT: ") + kvx_strerror(got);
            return false;
        }
        // From here `key` points into `derived`, so that buffer may be wiped only after the last
        // use of the key, at the end.
        key = derived;
        keyLength = KVX_DUKPT_KEY_LENGTH;
    }
    bool ok = false;
    if (pin.verify && pin.kind != PinVerify::Reference) {
        int32_t got = 0;
        if (pin.kind == PinVerify::Pvv) {
            // A request field takes precedence over the table, and the table over the rule's
            // single value. A PAN the table lacks gives an empty PVV; it does not fall back to the
            // single value.
            const std::string pvv = pin.pvvField != 0 ? fieldText(dialect_, request, pin.pvvField)
                                    : pin.pvvTable.empty() ? pin.pvv
                                                           : fromTable(pin.pvvTable, pan);
            // An empty PVV becomes an error without a call, so it is answered with blockFail and
            // not as a wrong PIN.
            got = pvv.empty() ? KVX_ERR_PVV
                              : kvx_pin_verify_pvv(pin.format, block, pan.c_str(), key, keyLength, keys_.pvkPvv.bytes,
                                                   keys_.pvkPvv.length, pin.pvki, pvv.c_str());
        } else {
            // The same precedence and the same treatment of an empty value as for the PVV above.
            const std::string offset = pin.offsetField != 0 ? fieldText(dialect_, request, pin.offsetField)
                                       : pin.offsetTable.empty() ? pin.offset
                                                                 : fromTable(pin.offsetTable, pan);
            char data[17];
            if (pin.validationFromPan) validationFromPan(pan, data);
            got = offset.empty() ? KVX_ERR_OFFSET
                                 : kvx_pin_verify_ibm3624(pin.format, block, pan.c_str(), key, keyLength,
                                                          keys_.pvkIbm3624.bytes, keys_.pvkIbm3624.length,
                                                          pin.validationFromPan ? data : pin.validationData.c_str(),
                                                          pin.decimalization.c_str(), offset.c_str());
        }
        ok = got == 0;
        // Sorts the three outcomes: 0 is a match, a mismatch is the customer's wrong PIN and gets
        // `fail`, and any other error gets `blockFail`.
        blockFault = got != 0 && got != KVX_ERR_PIN_MISMATCH;
        result = ok ? "verified" : got == KVX_ERR_PIN_MISMATCH ? "wrong PIN" : std::string(kvx_strerror(got));
    } else if (pin.verify) {
        char clear[KVX_PIN_TEXT_MAX] = {0};
        const int32_t got = kvx_pin_decrypt(pin.format, block, pan.c_str(), key, keyLength, clear);
        // The decrypted length must equal the reference's before the bytes are compared: a 4-digit
        // PIN against a 6-digit reference stops here, and the comparison cannot read past either
        // buffer.
        ok = got > 0 && static_cast<size_t>(got) == keys_.pinReference.size() &&
             CRYPTO_memcmp(clear, keys_.pinReference.data(), static_cast<size_t>(got)) == 0;
        blockFault = got <= 0;
        result = got < 0 ? std::string(kvx_strerror(got)) : ok ? "verified" : "wrong PIN";
        wipe(clear, sizeof clear);
    } else {
        uint8_t out[KVX_PIN_BLOCK_MAX];
        // The zone keys as prepared at load when they fit the formats' ciphers;
        // a DUKPT key, derived for this request, or one that does not fit goes
        // raw (its refusal named as kvx_pin_translate names it).
        const KvxPreparedKey *from = pin.dukpt ? nullptr : keys_.pinZone.prepared(cipherOf(pin.format));
        const KvxPreparedKey *to = keys_.pinOut.prepared(cipherOf(pin.toFormat));
        // Made already with the batch's other translations, from the same
        // block and PAN.
        const bool made = ahead != nullptr && ahead->pinReady;
        // Only a positive result has a block to copy. A negative one is the error of this block
        // from the grouped call and is reported below as if the translation had run here.
        if (made && ahead->pinResult > 0) std::memcpy(out, ahead->pinBlock, static_cast<size_t>(ahead->pinResult));
        const int32_t got =
            made ? ahead->pinResult
            : from != nullptr && to != nullptr
                ? kvx_pin_translate_prepared(pin.format, from, block, pin.toFormat, to, pan.c_str(), nullptr, 0, out)
                : kvx_pin_translate(pin.format, key, keyLength, block, pin.toFormat, keys_.pinOut.bytes,
                                    keys_.pinOut.length, pan.c_str(), nullptr, 0, out);
        // The test of `got` comes first because `out` holds nothing usable after an error.
        ok = got > 0 && setBytes(dialect_, response, 52, out, static_cast<size_t>(got));
        result = got < 0 ? std::string(kvx_strerror(got)) : ok ? "translated" : "field 52 cannot carry the block";
    }
    wipe(derived, sizeof derived);
    wipe(block, sizeof block);
    return ok;
}

// The MAC must be the last field, so it moves to 128 once a field from 65 to 127 is present:
// fields up to 49 give 64, adding field 70 gives 128. Field 128 itself is not counted, so a MAC
// already set does not influence the choice. It stays at 64 when the dialect has no secondary
// bitmap of this kind.
int macField(const KvxDialect &dialect, const KvxMessage &message) {
    bool high = false;
    for (int n = 65; n < 128 && !high; ++n) high = isPresent(message, n);
    return high && dialect.bitmapKind == KVX_BITMAP_SECONDARY ? 128 : 64;
}

// Packs the message with its MAC in `field` and returns the packed size, or a negative error.
// `field` must be the last one present, as macField chooses it, because the MAC covers everything
// before the final `wire` bytes. The message is changed too: it ends up holding the MAC.
int32_t packWithMac(const KvxDialect &dialect, const HostKey &key, KvxMessage &message, int field, uint8_t *out,
                    int32_t capacity) {
    const KvxDialectField &row = dialect.fields[field];
    const int32_t wire = wireBytes(row);
    uint8_t value[64];
    int32_t valueLength = 0;
    // A placeholder of the MAC's size first, so that the bitmap and the
    // bytes before the field are those the MAC covers.
    std::memset(value, row.fieldClass == KVX_CLASS_B ? 0 : '0', sizeof value);
    // The length is checked before the set call because the placeholder is read from a 64-byte
    // buffer.
    if (row.fieldClass == KVX_CLASS_NONE || wire < 0 || row.maxLength > static_cast<int32_t>(sizeof value) ||
        kvx_msg_set(&dialect, &message, field, value, row.maxLength) != KVX_OK)
        return KVX_ERR_FIELD;
    int32_t size = kvx_msg_pack(&dialect, &message, out, capacity);
    if (size < 0) return size;
    // With a packed size of 150 and a field of 16 on the wire, the MAC covers the first 134 bytes
    // and is later written at offset 134.
    if (size < wire || !macValue(key, row, out, size - wire, value, valueLength)) return KVX_ERR_FIELD;
    // The message gets the real value as well as the packed bytes, since it may be logged or
    // packed again after this.
    const int32_t code = kvx_msg_set(&dialect, &message, field, value, valueLength);
    if (code != KVX_OK) return code;
    // The field is last and fixed: its bytes are written in place where the
    // wire form is the value itself (binary) or its hex digits (ASCII);
    // other forms are packed again.
    const bool binary = row.fieldClass == KVX_CLASS_B;
    if (row.valueEncoding == KVX_ENC_ASCII && binary) {
        // Straight into place (exactly 2 * valueLength characters): no string per response.
        kvx_BcdToAsc(value, valueLength, reinterpret_cast<char *>(out + size - wire));
    } else if (row.valueEncoding == (binary ? KVX_ENC_BINARY : KVX_ENC_ASCII)) {
        std::copy(value, value + valueLength, out + size - wire);
    } else {
        size = kvx_msg_pack(&dialect, &message, out, capacity);
    }
    return size;
}

// `packed` must have room for 4 * KVX_MSG_DATA_SIZE bytes, the capacity passed on here.
bool HostEngine::addResponseMac(KvxMessage &response, uint8_t *packed, int32_t &size, std::string &result) const {
    const int field = macField(dialect_, response);
    size = packWithMac(dialect_, keys_.responseMac, response, field, packed, 4 * KVX_MSG_DATA_SIZE);
    result = size > 0 ? "computed" : "field " + std::to_string(field) + " cannot carry the MAC";
    return size > 0;
}

// Appends one framed message to `out`, which may already hold earlier responses. On failure `out`
// is cut back to its former length, so no partial frame is left behind. Growing `out` can move its
// storage, so pointers into it do not survive this call.
bool HostEngine::frameResponse(const uint8_t *frame, const KvxFrame &info, const uint8_t *message, int32_t size,
                               std::vector<uint8_t> &out) const {
    uint8_t tpdu[KVX_FRAME_TPDU_SIZE];
    // A request that came with a TPDU is answered with one derived from it; a negative offset
    // means there was none, and none is written.
    if (info.tpduOffset >= 0) kvx_tpdu_reply(frame + info.tpduOffset, tpdu);
    const size_t at = out.size();
    // The 16 extra bytes are room for what the frame format adds around the message; the real size
    // is set afterwards.
    out.resize(at + static_cast<size_t>(size) + 16);
    const int32_t n = kvx_frame_write(&format_, info.tpduOffset >= 0 ? tpdu : nullptr, message, size, out.data() + at,
                                      size + 16);
    out.resize(n > 0 ? at + static_cast<size_t>(n) : at);
    return n > 0;
}

Exchange HostEngine::answer(const uint8_t *frame, const KvxFrame &info, HostScratch &s, std::vector<uint8_t> &out,
                            bool withLog) const {
    return answerOne(frame, info, s, nullptr, out, withLog, nullptr);
}

// The common path of single and batched requests. With `ahead`, the request is already unpacked
// and some results may be ready; whatever is not ready is computed here. With `late`, the response
// MAC may be left as a placeholder and queued. The response is built in s.response and s.packed,
// which the next call overwrites, so it must be framed into `out` before returning.
Exchange HostEngine::answerOne(const uint8_t *frame, const KvxFrame &info, HostScratch &s, HostAhead *ahead,
                               std::vector<uint8_t> &out, bool withLog, HostLateMacs *late) const {
    Exchange x;
    const uint8_t *message = frame + info.messageOffset;
    KvxMessage &request = ahead != nullptr ? ahead->request : s.request;
    KvxUnpackReport report{};
    const int32_t unpacked = ahead != nullptr ? ahead->unpacked
                                              : kvx_msg_unpack(&dialect_, message, info.messageLength, &request, &report);
    if (ahead != nullptr) report = ahead->report;
    if (unpacked < 0) {
        if (withLog) {
            x.log["error"] = "the request cannot be unpacked";
            x.log["field"] = report.field;
            x.log["offset"] = report.offset;
        }
        // Without a configured answer nothing is appended, and the Exchange goes back with the
        // action it was created with.
        if (!rules_.answerUnpackable) return x;
        kvx_msg_clear(&s.response);
        bool built = kvx_msg_set(&dialect_, &s.response, 0, reinterpret_cast<const uint8_t *>(rules_.unpackableMti.data()),
                                 4) == KVX_OK;
        // One value that cannot be set stops the rest and leaves `built` false, so that no
        // half-built answer is packed.
        for (const auto &f : rules_.unpackableFields) built = built && setField(dialect_, s.response, f.first, f.second) == KVX_OK;
        const int32_t size = built ? kvx_msg_pack(&dialect_, &s.response, s.packed, sizeof s.packed) : -1;
        if (size > 0 && frameResponse(frame, info, s.packed, size, out)) x.action = RuleAction::Respond;
        if (withLog) x.log["response"] = messageJsonLine(dialect_, s.response, false);
        return x;
    }
    const Rule &rule = match(request);
    x.rule = &rule;
    x.action = rule.action;
    x.delayMs = rule.delayMs;
    if (withLog) {
        x.log["request"] = messageJsonLine(dialect_, request, false);
        x.log["rule"] = rule.name;
        x.log["action"] = actionName(rule.action);
    }
    // Drop and close end here, before any check runs or any response is built.
    if (rule.action != RuleAction::Respond) return x;

    KvxMessage &r = s.response;
    kvx_msg_clear(&r);
    char type[4];
    // `type` holds four characters without a terminator, so its length is passed along. Without a
    // response type there is nothing to answer with, and the connection is closed.
    if (!responseType(request.messageType, type) ||
        kvx_msg_set(&dialect_, &r, 0, reinterpret_cast<const uint8_t *>(type), 4) != KVX_OK) {
        x.action = RuleAction::Close;
        if (withLog) x.log["error"] = "the request's message type has no response type";
        return x;
    }
    uint8_t value[10000];
    const int *echo = rule.hasEcho ? rule.echo.data() : kDefaultEcho;
    const size_t echoCount = rule.hasEcho ? rule.echo.size() : sizeof kDefaultEcho / sizeof kDefaultEcho[0];
    for (size_t i = 0; i < echoCount; ++i) {
        const int n = echo[i];
        const int32_t got = kvx_msg_get(&dialect_, &request, n, value, static_cast<int32_t>(sizeof value));
        // A field the request lacks reads as negative and is skipped.
        if (got >= 0) kvx_msg_set(&dialect_, &r, n, value, got);
    }
    // Each check below runs only while this is still the rule's own code, so the first failure
    // decides the answer. With "00", a bad MAC and a macFail of "96", the code becomes "96" and
    // neither the PIN nor the ARQC is looked at.
    std::string code = rule.responseCode;
    Json checks;  // an object only when logged: no heap otherwise
    if (withLog) checks = Json::object();
    std::string result;
    if (!rule.macFail.empty()) {
        if (!checkMac(request, message, report.consumed, ahead, result)) code = rule.macFail;
        if (withLog) checks["mac"] = result;
    }
    if (rule.pin.enabled && code == rule.responseCode) {
        bool blockFault = false;
        if (!checkPin(rule, request, ahead, r, result, blockFault))
            code = blockFault ? rule.pin.blockFail : rule.pin.fail;
        if (withLog) checks["pin"] = result;
    }
    uint8_t arqc[8];
    uint8_t arpcKey[16];
    bool arqcOk = false;
    if (rule.arqc.enabled && code == rule.responseCode) {
        arqcOk = checkArqc(rule, request, arqc, arpcKey, result);
        if (!arqcOk) code = rule.arqc.fail;
        if (withLog) checks["arqc"] = result;
    }
    // The order sets who wins: the rule's fields replace echoed values and a translated PIN block,
    // and the response code comes after them, so a field 39 in the rule is overwritten by the
    // outcome of the checks.
    for (const auto &f : rule.fields) setField(dialect_, r, f.first, f.second);
    kvx_msg_set(&dialect_, &r, 39, reinterpret_cast<const uint8_t *>(code.data()), static_cast<int32_t>(code.size()));
    // The ARPC comes after the code is final because one of its methods computes over that code,
    // and it replaces a field 55 set by the rule.
    if (arqcOk) {
        addArpc(rule, arqc, arpcKey, code, r, result);
        if (withLog) checks["arpc"] = result;
    }
    wipe(arpcKey, sizeof arpcKey);
    int32_t size = 0;
    HostLateMac job{};
    bool lateMac = false;
    if (rule.responseMac) {
        // When the MAC cannot be left for later, packForLateMac returns false and the response is
        // packed with its MAC at once. On the late path s.response still holds the placeholder,
        // which goes unlogged because answerBatch passes withLog as false.
        if (late != nullptr && packForLateMac(r, s.packed, size, job)) {
            lateMac = true;
            result = "computed";
        } else if (!addResponseMac(r, s.packed, size, result)) {
            size = -1;
        }
        if (withLog) checks["responseMac"] = result;
    } else {
        size = kvx_msg_pack(&dialect_, &r, s.packed, sizeof s.packed);
    }
    if (withLog) {
        x.log["checks"] = std::move(checks);
        x.log["response"] = messageJsonLine(dialect_, r, false);
    }
    if (size <= 0 || !frameResponse(frame, info, s.packed, size, out)) {
        x.action = RuleAction::Close;
        if (withLog) x.log["error"] = std::string("the response cannot be packed: ") + kvx_strerror(size < 0 ? size : KVX_ERR_CAPACITY);
    } else if (lateMac) {
        // The framed message ends the frame; its MAC is written there once
        // the batch's MACs are computed (or now, should the frame end in
        // anything else).
        const size_t n = static_cast<size_t>(size);
        if (out.size() >= n && std::memcmp(out.data() + out.size() - n, s.packed, n) == 0) {
            // An offset is kept and not a pointer, because later responses grow `out` and may move
            // it. A request adds at most one job.
            job.at = out.size() - n;
            late->jobs[late->count++] = job;
        } else {
            uint8_t mac[KVX_MAC_MAX];
            kvx_mac_prepared(keys_.responseMac.algorithm, keys_.responseMac.padding,
                             keys_.responseMac.preparedForMac(), s.packed, job.length, mac);
            uint8_t *at = out.data() + out.size() - n;  // not reached for the frame formats kvx writes
            writeLateMac(job, mac, at);
        }
    }
    return x;
}

// Packs the response with a placeholder MAC and describes in `job` how to write the real one
// later; job.at is left for the caller, who knows where the frame lands. After false the response
// may already hold a placeholder, which addResponseMac sets again.
bool HostEngine::packForLateMac(KvxMessage &response, uint8_t *packed, int32_t &size, HostLateMac &job) const {
    const int field = macField(dialect_, response);
    const KvxDialectField &row = dialect_.fields[field];
    const int32_t wire = wireBytes(row);
    const bool binary = row.fieldClass == KVX_CLASS_B;
    const int32_t n = macSize(keys_.responseMac);
    // Only where packWithMac writes the MAC in place: every other case goes
    // that way, now.
    const bool inPlace = (row.valueEncoding == KVX_ENC_ASCII && binary) ||
                         row.valueEncoding == (binary ? KVX_ENC_BINARY : KVX_ENC_ASCII);
    // Everything that could fail later is ruled out here, since the response is framed before its
    // MAC exists. With an 8-byte MAC, a b field may hold up to 8 bytes and a text field up to 16
    // digits.
    if (keys_.responseMac.preparedForMac() == nullptr || !inPlace || row.fieldClass == KVX_CLASS_NONE || wire < 0 ||
        row.maxLength > 64 || row.maxLength > (binary ? n : 2 * n))
        return false;
    uint8_t value[64];
    std::memset(value, binary ? 0 : '0', sizeof value);
    if (kvx_msg_set(&dialect_, &response, field, value, row.maxLength) != KVX_OK) return false;
    size = kvx_msg_pack(&dialect_, &response, packed, 4 * KVX_MSG_DATA_SIZE);
    if (size < wire) return false;
    // This length serves twice: as the number of bytes the MAC covers and as the offset at which
    // writeLateMac puts it.
    job.length = size - wire;
    job.maxLength = row.maxLength;
    job.form = binary ? (row.valueEncoding == KVX_ENC_ASCII ? HostLateMac::kHexOfBytes : HostLateMac::kBytes)
                      : HostLateMac::kHexText;
    return true;
}

// `message` must point to the start of the message inside the frame, not to the frame itself. Each
// form fills exactly the bytes the placeholder took, so the frame's length does not change: a b
// field of 8 sent as hex gets 16 characters.
void HostEngine::writeLateMac(const HostLateMac &job, const uint8_t *mac, uint8_t *message) const {
    uint8_t *field = message + job.length;
    switch (job.form) {
        case HostLateMac::kHexOfBytes: kvx_BcdToAsc(mac, job.maxLength, reinterpret_cast<char *>(field)); break;
        case HostLateMac::kBytes: std::memcpy(field, mac, static_cast<size_t>(job.maxLength)); break;
        case HostLateMac::kHexText: {
            const std::string hex = toHex(mac, static_cast<size_t>(macSize(keys_.responseMac)));
            std::memcpy(field, hex.data(), static_cast<size_t>(job.maxLength));
            break;
        }
    }
}

// Translates in one call the zone-key PIN blocks of a batch that share one pair of formats. A
// request left out keeps pinReady false, and checkPin translates it alone. It runs before the MAC
// results are judged, so a block may be translated whose request then fails its MAC; that result
// goes unused.
void HostEngine::translateAhead(HostScratch &s, size_t count) const {
    uint8_t blocks[kHostBatch * KVX_PIN_BLOCK_MAX];
    PanText pans[kHostBatch];
    const char *panTexts[kHostBatch];
    size_t which[kHostBatch];
    int32_t results[kHostBatch];
    uint8_t out[kHostBatch * KVX_PIN_BLOCK_MAX];
    const PinCheck *first = nullptr;
    size_t n = 0;
    for (size_t i = 0; i < count; ++i) {
        HostAhead &a = s.ahead[i];
        if (a.unpacked < 0) continue;
        const Rule &rule = match(a.request);
        const PinCheck &pin = rule.pin;
        if (rule.action != RuleAction::Respond || !pin.enabled || pin.verify || pin.dukpt) continue;
        // One pair of formats a call: the first met; others as alone.
        if (first != nullptr && (pin.format != first->format || pin.toFormat != first->toFormat)) continue;
        // Accepted blocks lie close together, so block n starts at n * size: with 8-byte blocks
        // the third is at 16. A refused request does not advance n, and the next one reuses its
        // slot.
        const size_t size = pin.format == KVX_PIN_FORMAT_4 ? 16 : 8;
        if (keys_.pinZone.prepared(cipherOf(pin.format)) == nullptr ||
            keys_.pinOut.prepared(cipherOf(pin.toFormat)) == nullptr ||
            !fieldBytes(dialect_, a.request, 52, blocks + n * size, size))
            continue;
        // Set only after all tests have passed, so a request that cannot take part does not fix
        // the formats for the batch.
        first = &pin;
        pans[n] = panText(dialect_, a.request);
        panTexts[n] = pans[n].c_str();
        // Keeps the request's place in the batch, since skipped requests make the two numberings
        // differ.
        which[n++] = i;
    }
    if (n == 0) return;
    const size_t size = first->format == KVX_PIN_FORMAT_4 ? 16 : 8;
    const size_t outSize = first->toFormat == KVX_PIN_FORMAT_4 ? 16 : 8;
    const int32_t got = kvx_pin_translate_prepared_many(
        first->format, keys_.pinZone.prepared(cipherOf(first->format)), static_cast<int32_t>(n), blocks,
        static_cast<int32_t>(n * size), panTexts, first->toFormat, keys_.pinOut.prepared(cipherOf(first->toFormat)),
        nullptr, 0, results, out, static_cast<int32_t>(sizeof out));
    // A refusal of the whole call (not reached: its arguments were checked)
    // leaves each block to be translated alone.
    if (got >= 0)
        for (size_t k = 0; k < n; ++k) {
            HostAhead &a = s.ahead[which[k]];
            a.pinReady = true;
            // A single block's error is kept too, so checkPin reports it and does not translate
            // the block again.
            a.pinResult = results[k];
            if (results[k] > 0) std::memcpy(a.pinBlock, out + k * outSize, outSize);
        }
    wipe(blocks, sizeof blocks);
    wipe(out, sizeof out);
}

// Answers `count` requests in order, with `count` at most kHostBatch, the size of the arrays here.
// `exchanges` and `ends` need `count` entries. ends[i] is the length of `out` after request i:
// starting empty, with responses of 60 bytes, none and 80 bytes, the ends are 60, 60 and 140.
void HostEngine::answerBatch(const uint8_t *const *frames, const KvxFrame *infos, size_t count, HostScratch &s,
                             std::vector<uint8_t> &out, Exchange *exchanges, size_t *ends) const {
    // Every request unpacked, and the MACs of those whose rule checks one in
    // one call.
    const KvxPreparedKey *macKey = keys_.mac.preparedForMac();
    const uint8_t *data[kHostBatch];
    int32_t lengths[kHostBatch];
    size_t which[kHostBatch];
    int32_t n = 0;
    for (size_t i = 0; i < count; ++i) {
        HostAhead &a = s.ahead[i];
        // The scratch is reused from batch to batch, so the flags must be cleared or a former
        // request's MAC or PIN block would be taken for this one's.
        a.macReady = false;
        a.pinReady = false;
        a.report = KvxUnpackReport{};
        const uint8_t *message = frames[i] + infos[i].messageOffset;
        a.unpacked = kvx_msg_unpack(&dialect_, message, infos[i].messageLength, &a.request, &a.report);
        // A request skipped here or below keeps macReady false, and checkMac then does the whole
        // work for it alone.
        if (a.unpacked < 0 || macKey == nullptr) continue;
        const Rule &rule = match(a.request);
        if (rule.action != RuleAction::Respond || rule.macFail.empty()) continue;
        const int field = isPresent(a.request, 64) ? 64 : isPresent(a.request, 128) ? 128 : 0;
        const int32_t wire = field != 0 ? wireBytes(dialect_.fields[field]) : -1;
        if (wire < 0 || wire > a.report.consumed) continue;
        a.macField = field;
        data[n] = message;
        lengths[n] = a.report.consumed - wire;
        which[n++] = i;
    }
    uint8_t macs[kHostBatch * KVX_MAC_MAX];
    const int32_t size = macSize(keys_.mac);
    // Only the full total of n * size counts as success. Otherwise no result is used, and each MAC
    // is computed on its own during answerOne.
    if (n > 0 && kvx_mac_prepared_many(keys_.mac.algorithm, keys_.mac.padding, macKey, n, data, lengths, macs,
                                       static_cast<int32_t>(sizeof macs)) == n * size) {
        for (int32_t k = 0; k < n; ++k) {
            HostAhead &a = s.ahead[which[k]];
            std::memcpy(a.mac, macs + k * size, static_cast<size_t>(size));
            a.macLength = size;
            a.macReady = true;
        }
    }
    translateAhead(s, count);
    // Each answered as answer() answers it, the response MACs left out.
    HostLateMacs late;
    late.count = 0;
    for (size_t i = 0; i < count; ++i) {
        exchanges[i] = answerOne(frames[i], infos[i], s, &s.ahead[i], out, false, &late);
        ends[i] = out.size();
    }
    // Done before the early return below, so the blocks are wiped even when no response MAC is
    // outstanding.
    for (size_t i = 0; i < count; ++i)
        if (s.ahead[i].pinReady) wipe(s.ahead[i].pinBlock, sizeof s.ahead[i].pinBlock);
    // The response MACs in one call, each written into its place.
    if (late.count == 0) return;
    const KvxPreparedKey *responseKey = keys_.responseMac.preparedForMac();
    const int32_t responseSize = macSize(keys_.responseMac);
    for (size_t k = 0; k < late.count; ++k) {
        // Pointers into `out` may be taken now because all responses are in it and it grows no
        // further.
        data[k] = out.data() + late.jobs[k].at;
        lengths[k] = late.jobs[k].length;
    }
    const int32_t jobs = static_cast<int32_t>(late.count);
    const bool together = kvx_mac_prepared_many(keys_.responseMac.algorithm, keys_.responseMac.padding, responseKey,
                                                jobs, data, lengths, macs,
                                                static_cast<int32_t>(sizeof macs)) == jobs * responseSize;
    for (size_t k = 0; k < late.count; ++k) {
        if (!together)  // not reached: every job's key and length were checked
            kvx_mac_prepared(keys_.responseMac.algorithm, keys_.responseMac.padding, responseKey, data[k], lengths[k],
                             macs + k * static_cast<size_t>(responseSize));
        // Writing a MAC does not disturb the others still to be computed: it goes behind the bytes
        // its own job covers and stays inside its own message.
        writeLateMac(late.jobs[k], macs + k * static_cast<size_t>(responseSize), out.data() + late.jobs[k].at);
    }
}

}  // namespace kvxtool
