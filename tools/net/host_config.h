// What `kvx host` answers with: its keys file and its rules file.
//
// Keys file (JSON, refused when its group or others have any access to it):
//   {"mac":          {"key": K, "algorithm": "retail", "padding": 1},
//    "response-mac": {"key": K, "algorithm": "cmac-tdes"},
//    "pin-zone":     {"key": K},      the zone key incoming PIN blocks are under
//    "pin-out":      {"key": K},      the key PIN blocks are translated to
//    "bdk":          {"key": K},      the DUKPT (TDES) base derivation key
//    "imk":          {"key": K},      the issuer master key of the ARQC check
//    "pvk-pvv":      {"key": K},      the PVK of "verify": "pvv"
//    "pvk-ibm3624":  {"key": K},      the PVK of "verify": "ibm3624"
//    "kbpk":         {"key": K},      the KBPK of the file's key blocks
//    "pin-reference": {"pin": P}}     the PIN that "verify": "reference" expects
//   K is hex, env:NAME (the variable's value) or file:PATH (the file's first
//   line), as the tool's --key options take, or a TR-31 key block
//   tr31:BLOCK or tr31:file:PATH unwrapped under "kbpk" (itself hex, env:,
//   file: or a block under KVX_KBPK), or under the KVX_KBPK setting where
//   the file has no "kbpk"; a block's usage and mode of use must fit its
//   role (mac: M0/M1, M3 or M6 by algorithm, verify or both, or both alone
//   when it also makes response MACs; response-mac: generate or both;
//   pin-zone: P0 decrypt; pin-out: P0 encrypt; bdk: B0; imk: E0-E6;
//   pvk-pvv: V2, pvk-ibm3624: V1, verify or both). P as K, as digits. Every
//   role is optional; a check that needs a missing role is refused when the
//   rules are read. MAC algorithms: "cbc" (ISO 9797-1 algorithm 1),
//   "retail" (algorithm 3, X9.19), "cmac-tdes", "cmac-aes"; padding 1, 2 or
//   3 for the first two (default 1), none for CMAC. "response-mac" defaults
//   to "mac".
//
// Rules file (JSON): {"rules": [RULE...], "noMatch": "96",
//                     "unpackable": {"mti": "0810", "fields": {"39": "30"}}}
//   RULE: {"name": "...",
//          "match": {"mti", "processingCode" (prefix), "amount": {"min", "max"}
//                    (minor units), "currency", "panPrefix", "terminal",
//                    "fields": {"N": "value" | true (present) | false (absent)}},
//          "responseCode": "00", "fields": {"N": "value"}, "echo": [N...],
//          "delayMs": 0, "action": "respond" | "drop" | "close",
//          "checks": {"mac": "RC", "pin": {"mode": "translate" | "verify",
//                     "key": "zone" | "dukpt", "format": 0, "toFormat": 0,
//                     "ksnField": 53, "fail": "RC",
//                     "verify": "reference" | "pvv" | "ibm3624",
//                     "pvki": 1, "pvv": "DDDD" | "pvvField": N,
//                     "validationData": "HEX16" | "pan",
//                     "decimalization": "0123456789012345",
//                     "offset": "DDDD" | "offsetField": N,
//                     "blockFail": "81"},
//                     "arqc": {"profile": "visa-cvn10" | "visa-cvn18" |
//                              "visa-cvn22" | "mchip" | "common",
//                              "csu": "00000000", "fail": "RC"}},
//          "responseMac": true}
//   A PIN check that verifies ("verify", or "mode": "verify", which is
//   "reference") answers "fail" when the PIN is wrong and "blockFail" when
//   the block cannot be checked (no field 52, a block that does not decode,
//   a PVV or offset field that is missing or malformed). "pan" as
//   validation data: the PAN's first 16 digits, a shorter one padded on the
//   right with F.
//   The first rule whose every match member holds answers; none matching:
//   response code noMatch (default 96). "unpackable" is what answers a
//   message that cannot be unpacked: without it the connection is closed.
//
// API (throws Failure naming the member that is wrong, never a value):
//   loadHostKeys(path, keys)    checks the file's mode, reads it
//   loadRules(path, keys)       reads the rules, checks that the keys they
//                               need are in `keys`; null path: answer every
//                               request with 00
#ifndef KVX_TOOLS_HOST_CONFIG_H
#define KVX_TOOLS_HOST_CONFIG_H

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "kvx/kvx.h"

namespace kvxtool {

struct HostKey {
    bool present = false;
    int32_t algorithm = 0;  // KVX_MAC_* for MAC roles
    int32_t padding = 0;
    uint8_t bytes[32] = {0};
    int32_t length = 0;
    // The key prepared once at load for each cipher its length fits (a
    // 16-byte PIN key serves TDES formats and AES format 4 alike), so that
    // no request makes a key schedule; tag 0 where it does not fit.
    KvxPreparedKey tdes{}, aes{};
    // The prepared key for `cipher` (KVX_CIPHER_*), or null when the key's
    // length is not one that cipher takes.
    const KvxPreparedKey *prepared(int32_t cipher) const;
    const KvxPreparedKey *preparedForMac() const {
        return prepared(algorithm == KVX_MAC_CMAC_AES ? KVX_CIPHER_AES : KVX_CIPHER_TDES);
    }
};

struct HostKeys {
    HostKey mac, responseMac, pinZone, pinOut, bdk, imk, pvkPvv, pvkIbm3624;
    std::string pinReference;  // digits; empty when absent
    HostKeys() = default;
    HostKeys(const HostKeys &) = delete;
    HostKeys &operator=(const HostKeys &) = delete;
    ~HostKeys();
};

enum class RuleAction { Respond, Drop, Close };

enum class PinVerify { Reference, Pvv, Ibm3624 };

struct PinCheck {
    bool enabled = false;
    bool verify = false;  // else translate
    PinVerify kind = PinVerify::Reference;
    bool dukpt = false;   // else the zone key
    int32_t format = 0;
    int32_t toFormat = 0;
    int ksnField = 53;
    std::string fail = "55";
    std::string blockFail = "81";  // a verify check's block that cannot be checked
    int32_t pvki = 1;
    std::string pvv;  // 4 digits; empty: from field pvvField
    int pvvField = 0;
    bool validationFromPan = false;
    std::string validationData;  // 16 hex digits, unless from the PAN
    std::string decimalization = "0123456789012345";
    std::string offset;  // 4 to 12 digits; empty: from field offsetField
    int offsetField = 0;
    // The card's PVV or offset by PAN, in place of one for every card or a
    // request field; a PAN not listed cannot be checked.
    std::map<std::string, std::string, std::less<>> pvvTable, offsetTable;
};

// The ARQC in field 55 checked under the ICC master key from "imk" (PAN in
// field 2, PAN sequence number in 23), and the ARPC put in tag 91 of the
// response's field 55: ARPC || response code under ARPC method 1, ARPC ||
// CSU under method 2.
struct ArqcCheck {
    bool enabled = false;
    int32_t profile = 0;  // KVX_EMV_PROFILE_*
    uint8_t csu[4] = {0, 0, 0, 0};
    std::string fail = "05";
};

struct Rule {
    std::string name;
    // What it matches; empty strings and absent members match everything.
    std::string mti, processingCode, currency, panPrefix, terminal;
    bool hasAmount = false;
    uint64_t amountMin = 0, amountMax = UINT64_MAX;
    std::vector<std::pair<int, std::string>> fieldValues;
    std::vector<std::pair<int, bool>> fieldPresence;
    // What it answers.
    std::string responseCode = "00";
    std::vector<std::pair<int, std::string>> fields;
    bool hasEcho = false;
    std::vector<int> echo;
    int delayMs = 0;
    RuleAction action = RuleAction::Respond;
    std::string macFail;  // the check's response code; empty: no MAC check
    PinCheck pin;
    ArqcCheck arqc;
    bool responseMac = false;
};

struct Rules {
    std::vector<Rule> rules;
    Rule noMatch;  // answers when no rule matches
    bool answerUnpackable = false;
    std::string unpackableMti;
    std::vector<std::pair<int, std::string>> unpackableFields;
};

void loadHostKeys(const char *path, HostKeys &keys);
void loadRules(const char *path, const HostKeys &keys, Rules &rules);

}  // namespace kvxtool

#endif
