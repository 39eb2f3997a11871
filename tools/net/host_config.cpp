/*
 * Reads the host's keys file and rules file into HostKeys and Rules, and refuses a file that
 * breaks their rules with a message naming the role, rule or member. loadHostKeys has to run
 * before loadRules, because readRule turns down a rule whose check needs a key that is not
 * present. A key travels from its JSON object through readKey to roleKey, which unwraps a key
 * block or decodes hex into a HostKey; the MAC and PIN block roles then also get prepared TDES and
 * AES forms, which HostKey::prepared hands out. Failures go through rejected, and the statements
 * after such a call rely on it not returning.
 */
#include "host_config.h"

#include <sys/stat.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "cli.h"
#include "hexinput.h"
#include "json.h"
#include "key_source.h"
#include "kvx/kvx.h"
#include "pack_input.h"

namespace kvxtool {

// Gives the prepared form for AES, or the TDES one for any other cipher value. A null result means
// the role is absent or its key was not prepared for that cipher, which a zero tag marks;
// loadHostKeys prepares only the MAC and PIN block roles, so the other roles give null here. The
// pointer leads into this HostKey and is good only while it lives and stays in place.
const KvxPreparedKey *HostKey::prepared(int32_t cipher) const {
    const KvxPreparedKey &k = cipher == KVX_CIPHER_AES ? aes : tdes;
    return present && k.tag != 0 ? &k : nullptr;
}

// The list holds pointers so that the members themselves are wiped, not copies. A new role must be
// added here as well as in loadHostKeys, or its key bytes stay in memory after the object is gone.
HostKeys::~HostKeys() {
    for (HostKey *k : {&mac, &responseMac, &pinZone, &pinOut, &bdk, &imk, &pvkPvv, &pvkIbm3624}) {
        wipe(k->bytes, sizeof k->bytes);
        kvx_key_wipe(&k->tdes);
        kvx_key_wipe(&k->aes);
    }
    // The reference PIN sits in an ordinary string, which does not clear its buffer when
    // destroyed, so it is wiped by hand.
    wipe(&pinReference[0], pinReference.size());
}

namespace {

// Messages carry `what` and not the path. The text is returned as read, so a caller loading
// secrets has to wipe it, as loadHostKeys does.
std::string readWhole(const char *path, const char *what) {
    std::ifstream in(path, std::ios::binary);
    if (!in) rejected(std::string("cannot read ") + what);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (text.size() > kMaxInputBytes) rejected(std::string(what) + " is too long");
    return text;
}

// The text a hex, env:NAME or file:PATH reference stands for, into `out`
// (a Secret, so that it is wiped); `where` names the member in messages.
void secretReference(const std::string &reference, const std::string &where, Secret &out) {
    std::string text;
    if (reference.compare(0, 4, "env:") == 0) {
        // Skipping 4 characters drops the prefix: "env:NAME" looks up NAME.
        const char *value = std::getenv(reference.c_str() + 4);  // NOLINT(concurrency-mt-unsafe)
        if (value == nullptr) rejected(where + ": the environment variable it names is not set");
        text = value;
    } else if (reference.compare(0, 5, "file:") == 0) {
        std::ifstream in(reference.substr(5));
        // Only the first line counts, and getline takes off its newline. A file with no bytes at
        // all fails here, while one holding just a newline gives an empty text that the caller's
        // own checks must judge.
        if (!in || !std::getline(in, text)) rejected(where + ": the file it names cannot be read");
        // A file with CRLF line ends leaves a carriage return, which would otherwise count as part
        // of the key or PIN.
        if (!text.empty() && text.back() == '\r') text.pop_back();
    } else {
        text = reference;
    }
    // The result is kept until after the wipe, so that the plain copy is cleared before a text too
    // long for the Secret is refused.
    const bool fits = out.assign(text.data(), text.size());
    wipe(&text[0], text.size());
    if (!fits) rejected(where + " is too long");
}

// What a key block of each role may be, for unwrapKeyBlock.
const KeyUse kZoneKeyUse = {"P0", "DBN", "PIN decryption"};
// A KeyUse holds the key usages a block may declare, the mode-of-use letters accepted, and the
// purpose in words. The modes differ by direction: the zone key must be able to decrypt (D), this
// one to encrypt (E), and both accept B for both ways and N for no restriction.
const KeyUse kPinOutUse = {"P0", "EBN", "PIN encryption"};
// A base derivation key encrypts no data itself, so the derive mode X stands where the PIN keys
// have a direction.
const KeyUse kBdkUse = {"B0", "XN", "DUKPT base derivation"};
const KeyUse kPvvKeyUse = {"V2", "CVN", "PVV verification"};
const KeyUse kIbm3624KeyUse = {"V1", "CVN", "IBM 3624 PIN verification"};
// The row follows the algorithm as readKey computes it, and the column is the MacUse value cast to
// int, so the order of that enum and of these columns must stay the same. For example, a retail
// key used both ways is [1][2]: usage M3 with modes C or N.
const KeyUse kMacUses[3][3] = {
    // verifying, generating, both: for cbc, retail and CMAC
    {{"M0,M1", "CVN", "ISO 9797-1 algorithm 1 MAC verification"},
     {"M0,M1", "CGN", "ISO 9797-1 algorithm 1 MAC generation"},
     {"M0,M1", "CN", "ISO 9797-1 algorithm 1 MAC generation and verification"}},
    {{"M3", "CVN", "ISO 9797-1 algorithm 3 MAC verification"},
     {"M3", "CGN", "ISO 9797-1 algorithm 3 MAC generation"},
     {"M3", "CN", "ISO 9797-1 algorithm 3 MAC generation and verification"}},
    {{"M6", "CVN", "CMAC verification"}, {"M6", "CGN", "CMAC generation"},
     {"M6", "CN", "CMAC generation and verification"}},
};

// The MAC uses a MAC role's block must allow.
enum class MacUse { Verify, Generate, Both };

// The bytes of a role's key, `text` as given: a key block under `kbpk`
// (empty: the KVX_KBPK setting) checked against `use`, or hex (env:NAME,
// file:PATH) as the --key options take.
void roleKey(const std::string &text, const std::string &where, const Secret &kbpk, const KeyUse &use, HostKey &key) {
    // Both branches leave the key in this Secret, so the copy into the HostKey below is the same
    // whichever form was given.
    Secret bytes;
    if (isKeyBlockSource(text.c_str())) {
        const std::string block = keyBlockText(text.c_str(), where);
        Secret setting;
        // The setting is fetched only when it is needed, so a keys file with its own "kbpk" does
        // not depend on KVX_KBPK.
        if (kbpk.empty())
            kbpkSetting(where + " is a key block: give the keys file a \"kbpk\" or the KVX_KBPK setting", setting);
        unwrapKeyBlock(kbpk.empty() ? setting : kbpk, block, where, &use, kKey8 | kKey16 | kKey24 | kKey32, bytes);
    } else {
        Secret hex;
        secretReference(text, where, hex);
        std::vector<uint8_t> parsed;
        HexError error;
        // The length is looked at only after a successful parse. These four lengths are all a role
        // can have at this stage; narrower limits, such as 16 bytes for "bdk", are applied in
        // loadHostKeys.
        const bool ok = parseHex(hex.c_str(), hex.size(), parsed, error) &&
                        (parsed.size() == 8 || parsed.size() == 16 || parsed.size() == 24 || parsed.size() == 32);
        if (ok) bytes.assign(parsed.data(), parsed.size());
        // The decoded bytes are wiped on success and failure alike, which is why the refusal waits
        // until the next statement.
        wipe(parsed.data(), parsed.size());
        if (!ok) rejected(where + " must be 8, 16, 24 or 32 bytes of hex, or a tr31: key block");
    }
    std::copy(bytes.data(), bytes.data() + bytes.size(), key.bytes);
    key.length = static_cast<int32_t>(bytes.size());
    key.present = true;
}

// A role's key; `use` is what its key block must allow (null for a MAC
// role, whose use follows from its algorithm and `macUse`).
void readKey(const Json &item, const std::string &role, HostKey &key, const Secret &kbpk, const KeyUse *use,
             MacUse macUse = MacUse::Verify) {
    // A null `use` is the sign of a MAC role, and it also decides which members are accepted and
    // whether an algorithm is read.
    const bool mac = use == nullptr;
    const std::string where = "keys file, \"" + role + "\"";
    // The order matters: the member lookups make sense only once the item is known to be an object
    // holding "key".
    if (!item.is_object() || !item.contains("key") || !item["key"].is_string())
        rejected(where + " must be an object with a \"key\" string");
    // Unknown members are refused, so a misspelt "algorithm" cannot silently leave the default in
    // force. For a role that is not a MAC, "algorithm" and "padding" are refused too.
    for (const auto &member : item.items())
        if (member.key() != "key" && (!mac || (member.key() != "algorithm" && member.key() != "padding")))
            rejected(where + " has a member other than " + (mac ? "\"key\", \"algorithm\" and \"padding\"" : "\"key\""));
    if (!mac) {
        roleKey(item["key"].get<std::string>(), where + " \"key\"", kbpk, *use, key);
        return;
    }
    // There are three cases: a string is taken as given, an absent member means "retail", and a
    // member of another type becomes "?", which matches no name and so ends in the refusal below.
    const std::string algorithm = item.contains("algorithm") && item["algorithm"].is_string()
                                      ? item["algorithm"].get<std::string>()
                                      : std::string(item.contains("algorithm") ? "?" : "retail");
    key.algorithm = algorithm == "cbc" ? KVX_MAC_ISO9797_1
                    : algorithm == "retail" ? KVX_MAC_ISO9797_3
                    : algorithm == "cmac-tdes" ? KVX_MAC_CMAC_TDES
                    : algorithm == "cmac-aes" ? KVX_MAC_CMAC_AES : 0;
    if (key.algorithm == 0) rejected(where + " \"algorithm\" must be cbc, retail, cmac-tdes or cmac-aes");
    const bool cmac = key.algorithm == KVX_MAC_CMAC_TDES || key.algorithm == KVX_MAC_CMAC_AES;
    // CMAC does its own padding, so none is set for it and a "padding" member is refused; the
    // other two algorithms start from method 1.
    key.padding = cmac ? KVX_PADDING_NONE : KVX_PADDING_METHOD_1;
    if (item.contains("padding")) {
        // The type is tested first so that the number is read only from an integer.
        if (!item["padding"].is_number_integer() || cmac || item["padding"].get<int>() < 1 ||
            item["padding"].get<int>() > 3)
            rejected(where + " \"padding\" must be 1, 2 or 3, and only for cbc and retail");
        key.padding = item["padding"].get<int32_t>();
    }
    const int row = cmac ? 2 : key.algorithm == KVX_MAC_ISO9797_3 ? 1 : 0;
    roleKey(item["key"].get<std::string>(), where + " \"key\"", kbpk, kMacUses[row][static_cast<int>(macUse)], key);
    // A key the algorithm does not take is refused now, not on every request.
    uint8_t probe[KVX_MAC_MAX];
    // A MAC over an empty message is computed just to see whether the algorithm accepts this key
    // length; a negative result means it does not, and the MAC itself is discarded.
    if (kvx_mac(key.algorithm, key.padding, key.bytes, key.length, nullptr, 0, probe) < 0)
        rejected(where + " \"key\" has a length its algorithm does not take");
}

// An absent member and an empty string both come back as "", so callers that need a value must
// check for it, as the response code and MTI checks do by length.
std::string stringMember(const Json &object, const char *name, const std::string &where) {
    if (!object.contains(name)) return {};
    if (!object[name].is_string()) rejected(where + " \"" + name + "\" must be a string");
    return object[name].get<std::string>();
}

// Field 1 is left out because bit 1 announces the secondary bitmap and is not a data field. As no
// valid result is 0, the rule checks can use 0 for "no field given".
int fieldNumber(const std::string &text, const std::string &where) {
    long n = 0;
    if (!parseFieldNumber(text, n) || n < 2 || n > 128) rejected(where + " names something other than a field 2 to 128");
    return static_cast<int>(n);
}

std::vector<std::pair<int, std::string>> fieldValues(const Json &object, const std::string &where) {
    if (!object.is_object()) rejected(where + " must be an object of field numbers");
    std::vector<std::pair<int, std::string>> out;
    for (const auto &f : object.items()) {
        if (!f.value().is_string()) rejected(where + " values must be strings");
        out.emplace_back(fieldNumber(f.key(), where), f.value().get<std::string>());
    }
    return out;
}

// Only the length is tested, so letters pass as well as digits; an empty code, which is what
// stringMember gives for an absent member, does not.
bool isResponseCode(const std::string &code) { return code.size() == 2; }

// Both limits are included, so (text, 4, 4) asks for exactly four digits and (text, 4, 12) for
// four to twelve.
bool isDigits(const std::string &text, size_t min, size_t max) {
    bool ok = text.size() >= min && text.size() <= max;
    for (const char c : text) ok = ok && c >= '0' && c <= '9';
    return ok;
}

// Builds one rule, member by member, and refuses anything it does not recognise. `keys` must
// already be loaded, since checks and response MACs are tested against the roles present. Members
// that are not given keep the defaults of Rule.
Rule readRule(const Json &item, size_t index, const HostKeys &keys) {
    Rule rule;
    // The index counts from 0 and the name from 1, so index 1 becomes "rule 2". `where` copies
    // this before a "name" member can replace it, so messages keep the rule's position in the file
    // even for a named rule.
    rule.name = "rule " + std::to_string(index + 1);
    const std::string where = "rules file, " + rule.name;
    if (!item.is_object()) rejected(where + " must be an object");
    for (const auto &member : item.items()) {
        const std::string &k = member.key();
        const Json &v = member.value();
        if (k == "name") {
            rule.name = stringMember(item, "name", where);
        } else if (k == "match") {
            if (!v.is_object()) rejected(where + " \"match\" must be an object");
            for (const auto &m : v.items()) {
                const std::string &mk = m.key();
                const std::string mw = where + " \"match\"";
                if (mk == "mti") rule.mti = stringMember(v, "mti", mw);
                else if (mk == "processingCode") rule.processingCode = stringMember(v, "processingCode", mw);
                else if (mk == "currency") rule.currency = stringMember(v, "currency", mw);
                else if (mk == "panPrefix") rule.panPrefix = stringMember(v, "panPrefix", mw);
                else if (mk == "terminal") rule.terminal = stringMember(v, "terminal", mw);
                else if (mk == "amount") {
                    const Json &a = m.value();
                    if (!a.is_object()) rejected(mw + " \"amount\" must be {\"min\", \"max\"}");
                    // Set even when only one bound is given; the other bound then keeps its
                    // default from Rule.
                    rule.hasAmount = true;
                    for (const auto &bound : a.items()) {
                        if (!bound.value().is_number_unsigned() || (bound.key() != "min" && bound.key() != "max"))
                            rejected(mw + " \"amount\" takes \"min\" and \"max\", whole numbers of minor units");
                        (bound.key() == "min" ? rule.amountMin : rule.amountMax) = bound.value().get<uint64_t>();
                    }
                } else if (mk == "fields") {
                    if (!m.value().is_object()) rejected(mw + " \"fields\" must be an object of field numbers");
                    for (const auto &f : m.value().items()) {
                        const int n = fieldNumber(f.key(), mw + " \"fields\"");
                        // The JSON type picks the kind of condition: "52": true asks about the
                        // presence of field 52, while "3": "000000" is a value to compare field 3
                        // with. The two go into separate lists.
                        if (f.value().is_boolean()) rule.fieldPresence.emplace_back(n, f.value().get<bool>());
                        else if (f.value().is_string()) rule.fieldValues.emplace_back(n, f.value().get<std::string>());
                        else rejected(mw + " \"fields\" values must be strings, true or false");
                    }
                } else {
                    rejected(mw + " has a member it does not know");
                }
            }
        } else if (k == "responseCode") {
            rule.responseCode = stringMember(item, "responseCode", where);
            if (!isResponseCode(rule.responseCode)) rejected(where + " \"responseCode\" must be 2 characters");
        } else if (k == "fields") {
            rule.fields = fieldValues(v, where + " \"fields\"");
        } else if (k == "echo") {
            if (!v.is_array()) rejected(where + " \"echo\" must be a list of field numbers");
            // Recorded apart from the list so that an empty "echo" can be told from one that was
            // not given.
            rule.hasEcho = true;
            for (const Json &n : v) {
                if (!n.is_number_unsigned() || n.get<unsigned>() < 2 || n.get<unsigned>() > 128)
                    rejected(where + " \"echo\" must be a list of field numbers 2 to 128");
                rule.echo.push_back(n.get<int>());
            }
        } else if (k == "delayMs") {
            // The comparison is made on 64 bits, so a huge number cannot wrap into the range
            // before it is refused; at most 600000, which is ten minutes, then fits an int.
            if (!v.is_number_unsigned() || v.get<uint64_t>() > 600000)
                rejected(where + " \"delayMs\" must be 0 to 600000");
            rule.delayMs = v.get<int>();
        } else if (k == "action") {
            const std::string a = stringMember(item, "action", where);
            if (a == "respond") rule.action = RuleAction::Respond;
            else if (a == "drop") rule.action = RuleAction::Drop;
            else if (a == "close") rule.action = RuleAction::Close;
            else rejected(where + " \"action\" must be respond, drop or close");
        } else if (k == "responseMac") {
            if (!v.is_boolean()) rejected(where + " \"responseMac\" must be true or false");
            rule.responseMac = v.get<bool>();
            // loadHostKeys copies "mac" into the response MAC role when "response-mac" is absent,
            // so this one test covers both roles the message names.
            if (rule.responseMac && !keys.responseMac.present)
                rejected(where + " computes a response MAC: the keys file needs \"mac\" or \"response-mac\"");
        } else if (k == "checks") {
            if (!v.is_object()) rejected(where + " \"checks\" must be an object");
            for (const auto &c : v.items()) {
                const std::string cw = where + " check \"" + c.key() + "\"";
                if (c.key() == "mac") {
                    // The value of the "mac" check is the response code for a failure, so giving
                    // the code is what turns the check on.
                    rule.macFail = stringMember(v, "mac", where + " \"checks\"");
                    if (!isResponseCode(rule.macFail)) rejected(cw + " must be the 2-character response code of a failure");
                    if (!keys.mac.present) rejected(cw + " needs \"mac\" in the keys file");
                } else if (c.key() == "pin") {
                    const Json &p = c.value();
                    if (!p.is_object()) rejected(cw + " must be an object");
                    PinCheck &pin = rule.pin;
                    pin.enabled = true;
                    // These two flags tell what the file said from what PinCheck holds by default,
                    // which the "mode" and "verify" rules after the loop need.
                    bool verifyGiven = false;
                    const bool modeGiven = p.contains("mode");
                    // Each member is checked alone here. Rules that join several members wait
                    // until the loop ends, because the members may come in any order.
                    for (const auto &pm : p.items()) {
                        const std::string &pk = pm.key();
                        if (pk == "mode") {
                            const std::string mode = stringMember(p, "mode", cw);
                            if (mode != "translate" && mode != "verify") rejected(cw + " \"mode\" must be translate or verify");
                            pin.verify = mode == "verify";
                        } else if (pk == "key") {
                            const std::string key = stringMember(p, "key", cw);
                            if (key != "zone" && key != "dukpt") rejected(cw + " \"key\" must be zone or dukpt");
                            pin.dukpt = key == "dukpt";
                        } else if (pk == "format" || pk == "toFormat") {
                            // Anything but an unsigned number becomes -1 and fails the same test
                            // as an unsupported format.
                            const int f = pm.value().is_number_unsigned() ? pm.value().get<int>() : -1;
                            if (f != 0 && f != 1 && f != 3 && f != 4)
                                rejected(cw + " \"format\" and \"toFormat\" must be 0, 1, 3 or 4");
                            (pk == "format" ? pin.format : pin.toFormat) = f;
                        } else if (pk == "ksnField") {
                            if (!pm.value().is_number_unsigned()) rejected(cw + " \"ksnField\" must be a field number");
                            // The number goes through text so that fieldNumber applies the same 2
                            // to 128 range as it does to member names.
                            pin.ksnField = fieldNumber(std::to_string(pm.value().get<unsigned>()), cw + " \"ksnField\"");
                        } else if (pk == "fail") {
                            pin.fail = stringMember(p, "fail", cw);
                            if (!isResponseCode(pin.fail)) rejected(cw + " \"fail\" must be 2 characters");
                        } else if (pk == "blockFail") {
                            pin.blockFail = stringMember(p, "blockFail", cw);
                            if (!isResponseCode(pin.blockFail)) rejected(cw + " \"blockFail\" must be 2 characters");
                        } else if (pk == "verify") {
                            const std::string kind = stringMember(p, "verify", cw);
                            if (kind != "reference" && kind != "pvv" && kind != "ibm3624")
                                rejected(cw + " \"verify\" must be reference, pvv or ibm3624");
                            pin.kind = kind == "pvv" ? PinVerify::Pvv
                                       : kind == "ibm3624" ? PinVerify::Ibm3624 : PinVerify::Reference;
                            verifyGiven = true;
                        } else if (pk == "pvki") {
                            if (!pm.value().is_number_unsigned() || pm.value().get<unsigned>() > 9)
                                rejected(cw + " \"pvki\" must be 0 to 9");
                            pin.pvki = pm.value().get<int32_t>();
                        } else if (pk == "pvv") {
                            pin.pvv = stringMember(p, "pvv", cw);
                            if (!isDigits(pin.pvv, 4, 4)) rejected(cw + " \"pvv\" must be 4 digits");
                        } else if (pk == "offset") {
                            pin.offset = stringMember(p, "offset", cw);
                            if (!isDigits(pin.offset, 4, 12)) rejected(cw + " \"offset\" must be 4 to 12 digits");
                        } else if (pk == "decimalization") {
                            pin.decimalization = stringMember(p, "decimalization", cw);
                            if (!isDigits(pin.decimalization, 16, 16))
                                rejected(cw + " \"decimalization\" must be 16 digits");
                        } else if (pk == "validationData") {
                            pin.validationData = stringMember(p, "validationData", cw);
                            // The word "pan" stays in validationData as well, so the later test
                            // for an empty value counts it as given.
                            pin.validationFromPan = pin.validationData == "pan";
                            bool hex = pin.validationData.size() == 16;
                            // The cast is needed because isxdigit is undefined for a negative
                            // char, which a byte above 127 can be.
                            for (const char ch : pin.validationData) hex = hex && std::isxdigit(static_cast<unsigned char>(ch));
                            if (!hex && !pin.validationFromPan)
                                rejected(cw + " \"validationData\" must be 16 hex digits or \"pan\"");
                        } else if (pk == "pvvTable" || pk == "offsetTable") {
                            const bool pvvs = pk == "pvvTable";
                            std::string tw = cw;
                            tw += " \"" + pk + "\"";
                            if (!pm.value().is_object() || pm.value().empty())
                                rejected(tw + " must be an object of PANs and their " + (pvvs ? "PVVs" : "offsets"));
                            for (const auto &row : pm.value().items()) {
                                if (!isDigits(row.key(), 12, 19)) rejected(tw + " has a PAN that is not 12 to 19 digits");
                                // A value that is not a string turns into "", which then fails the
                                // digit test, so no separate type check is needed.
                                const std::string value = row.value().is_string() ? row.value().get<std::string>() : "";
                                if (pvvs ? !isDigits(value, 4, 4) : !isDigits(value, 4, 12))
                                    rejected(tw + (pvvs ? " PVVs must be 4 digits" : " offsets must be 4 to 12 digits"));
                                (pvvs ? pin.pvvTable : pin.offsetTable)[row.key()] = value;
                            }
                        } else if (pk == "pvvField" || pk == "offsetField") {
                            std::string fw = cw;
                            fw += " \"" + pk + "\"";
                            if (!pm.value().is_number_unsigned()) rejected(fw + " must be a field number");
                            (pk == "pvvField" ? pin.pvvField : pin.offsetField) =
                                fieldNumber(std::to_string(pm.value().get<unsigned>()), fw);
                        } else {
                            rejected(cw + " has a member it does not know");
                        }
                    }
                    // The key the PIN block arrives under depends on "key": a DUKPT check needs
                    // the base derivation key, a zone check the zone key.
                    if (pin.dukpt ? !keys.bdk.present : !keys.pinZone.present)
                        rejected(cw + " needs \"" + std::string(pin.dukpt ? "bdk" : "pin-zone") + "\" in the keys file");
                    // A "verify" member alone implies verifying, as the next assignment shows, so
                    // only an explicit "mode": "translate" beside it is a contradiction.
                    if (verifyGiven && modeGiven && !pin.verify)
                        rejected(cw + " \"verify\" goes with \"mode\": \"verify\", not translate");
                    pin.verify = pin.verify || verifyGiven;
                    if (!pin.verify && !keys.pinOut.present) rejected(cw + " translates: it needs \"pin-out\" in the keys file");
                    const bool pvv = pin.kind == PinVerify::Pvv, ibm = pin.kind == PinVerify::Ibm3624;
                    if (pin.verify && pin.kind == PinVerify::Reference && keys.pinReference.empty())
                        rejected(cw + " verifies: it needs \"pin-reference\" in the keys file");
                    if (pvv && !keys.pvkPvv.present) rejected(cw + " verifies a PVV: it needs \"pvk-pvv\" in the keys file");
                    if (ibm && !keys.pvkIbm3624.present)
                        rejected(cw + " verifies an IBM 3624 offset: it needs \"pvk-ibm3624\" in the keys file");
                    // Each comparison adds 0 or 1, giving the number of places a PVV could come
                    // from. A PVV check needs exactly 1 and other checks 0: "pvv" together with
                    // "pvvField" makes 2 and is refused, and so is "pvvTable" with a reference
                    // check, where 1 is not 0. Offsets follow the same pattern.
                    const int pvvSources = !pin.pvv.empty() + (pin.pvvField != 0) + !pin.pvvTable.empty();
                    const int offsetSources =
                        !pin.offset.empty() + (pin.offsetField != 0) + !pin.offsetTable.empty();
                    if (pvvSources != (pvv ? 1 : 0))
                        rejected(cw + ": \"verify\": \"pvv\" takes one of \"pvv\", \"pvvField\" and \"pvvTable\", "
                                      "other checks none");
                    if (offsetSources != (ibm ? 1 : 0))
                        rejected(cw + ": \"verify\": \"ibm3624\" takes one of \"offset\", \"offsetField\" and "
                                      "\"offsetTable\", other checks none");
                    // The two sides are equal in just the two wrong cases: an IBM 3624 check
                    // without validation data, and validation data given to another check.
                    if (ibm == pin.validationData.empty())
                        rejected(cw + ": \"verify\": \"ibm3624\" takes \"validationData\", other checks do not");
                    // Asks the JSON and not the PinCheck, because a stored number cannot show
                    // whether it was given or is the default.
                    if (!pvv && p.contains("pvki")) rejected(cw + ": \"pvki\" goes with \"verify\": \"pvv\"");
                    if (!ibm && p.contains("decimalization"))
                        rejected(cw + ": \"decimalization\" goes with \"verify\": \"ibm3624\"");
                    if (!pin.verify && p.contains("blockFail")) rejected(cw + ": \"blockFail\" goes with a verify check");
                } else if (c.key() == "arqc") {
                    const Json &a = c.value();
                    if (!a.is_object()) rejected(cw + " must be an object");
                    ArqcCheck &arqc = rule.arqc;
                    arqc.enabled = true;
                    for (const auto &am : a.items()) {
                        if (am.key() == "profile") {
                            const std::string name = stringMember(a, "profile", cw);
                            // A name that matches none of these gives 0, which the test after the
                            // loop refuses with the list of valid names.
                            arqc.profile = name == "visa-cvn10" ? KVX_EMV_PROFILE_VISA_CVN10
                                           : name == "visa-cvn18" ? KVX_EMV_PROFILE_VISA_CVN18
                                           : name == "visa-cvn22" ? KVX_EMV_PROFILE_VISA_CVN22
                                           : name == "mchip" ? KVX_EMV_PROFILE_MCHIP
                                           : name == "common" ? KVX_EMV_PROFILE_COMMON : 0;
                        } else if (am.key() == "csu") {
                            std::vector<uint8_t> csu;
                            HexError error;
                            const std::string text = stringMember(a, "csu", cw);
                            // The size must be exactly 4 before the copy, which writes as many
                            // bytes into arqc.csu as were parsed.
                            if (!parseHex(text.data(), text.size(), csu, error) || csu.size() != 4)
                                rejected(cw + " \"csu\" must be 4 bytes of hex");
                            std::copy(csu.begin(), csu.end(), arqc.csu);
                        } else if (am.key() == "fail") {
                            arqc.fail = stringMember(a, "fail", cw);
                            if (!isResponseCode(arqc.fail)) rejected(cw + " \"fail\" must be 2 characters");
                        } else {
                            rejected(cw + " has a member it does not know");
                        }
                    }
                    if (arqc.profile == 0)
                        rejected(cw + " needs a \"profile\": visa-cvn10, visa-cvn18, visa-cvn22, mchip or common");
                    if (!keys.imk.present) rejected(cw + " needs \"imk\" in the keys file");
                } else {
                    rejected(cw + ": no such check (mac, pin, arqc)");
                }
            }
        } else {
            rejected(where + " has a member it does not know");
        }
    }
    return rule;
}

}  // namespace

// Works in a fixed order: file permissions, the KBPK, the other roles, wiping the parsed document,
// filling in the response MAC key, and last preparing keys. The later steps use what the earlier
// ones leave in `keys`.
void loadHostKeys(const char *path, HostKeys &keys) {
    struct stat info {};
    if (stat(path, &info) != 0) rejected("cannot read the --keys file");
    // The octal mask 077 covers all group and other bits: mode 0640 leaves 040 and is refused,
    // while 0600 and 0400 leave 0 and pass.
    if ((info.st_mode & 077) != 0)
        rejected("the --keys file is open to its group or to others: make it readable by its owner alone (chmod 600)");
    std::string text = readWhole(path, "the --keys file");
    Json doc = parseJson(text, "the --keys file");
    // The document now has its own copies of the strings, so the raw text can go at once; those
    // copies are needed until the roles are read and are wiped further down.
    wipe(&text[0], text.size());
    if (!doc.is_object()) rejected("the --keys file must be a JSON object of roles");
    // The KBPK first: the file's key blocks are unwrapped under it.
    Secret kbpk;
    if (doc.contains("kbpk")) {
        HostKey k;
        // `kbpk` is still empty here, so if this key is itself a key block, roleKey unwraps it
        // under the KVX_KBPK setting.
        readKey(doc["kbpk"], "kbpk", k, kbpk, &kUnwrappingKbpkUse);
        // roleKey also accepts 8 bytes, which is too short for a KBPK. The outcome is kept so that
        // the temporary key is wiped before any refusal.
        const bool fits = k.length >= 16 && kbpk.assign(k.bytes, static_cast<size_t>(k.length));
        wipe(k.bytes, sizeof k.bytes);
        if (!fits) rejected("keys file, \"kbpk\" must be a 16, 24 or 32-byte key");
    }
    // Without a "response-mac" role the "mac" key also generates the response MACs, so its key
    // block must allow both uses; with one, verifying is enough.
    const MacUse macUse = doc.contains("response-mac") ? MacUse::Verify : MacUse::Both;
    for (const auto &member : doc.items()) {
        const std::string &role = member.key();
        if (role == "kbpk") continue;
        if (role == "mac") readKey(member.value(), role, keys.mac, kbpk, nullptr, macUse);
        else if (role == "response-mac") readKey(member.value(), role, keys.responseMac, kbpk, nullptr, MacUse::Generate);
        else if (role == "pin-zone") readKey(member.value(), role, keys.pinZone, kbpk, &kZoneKeyUse);
        else if (role == "pin-out") readKey(member.value(), role, keys.pinOut, kbpk, &kPinOutUse);
        else if (role == "pvk-pvv") {
            readKey(member.value(), role, keys.pvkPvv, kbpk, &kPvvKeyUse);
            // Of the lengths roleKey lets through, this turns away 8 and 32.
            if (keys.pvkPvv.length != 16 && keys.pvkPvv.length != 24)
                rejected("keys file, \"pvk-pvv\" must be a 16 or 24-byte TDES key");
        } else if (role == "pvk-ibm3624") {
            readKey(member.value(), role, keys.pvkIbm3624, kbpk, &kIbm3624KeyUse);
            if (keys.pvkIbm3624.length > 24) rejected("keys file, \"pvk-ibm3624\" must be an 8, 16 or 24-byte DES key");
        } else if (role == "imk") {
            readKey(member.value(), role, keys.imk, kbpk, &kEmvMasterKeyUse);
            if (keys.imk.length != 16) rejected("keys file, \"imk\" must be a 16-byte TDES key");
        }
        else if (role == "bdk") {
            readKey(member.value(), role, keys.bdk, kbpk, &kBdkUse);
            if (keys.bdk.length != KVX_DUKPT_BDK_LENGTH) rejected("keys file, \"bdk\" must be a 16-byte TDES key");
        } else if (role == "pin-reference") {
            const Json &item = member.value();
            if (!item.is_object() || !item.contains("pin") || !item["pin"].is_string())
                rejected("keys file, \"pin-reference\" must be an object with a \"pin\" string");
            Secret pin;
            // The PIN may be written out or given as env:NAME or file:PATH, as keys may, but never
            // as a key block, since roleKey is not involved.
            secretReference(item["pin"].get<std::string>(), "keys file, \"pin-reference\" \"pin\"", pin);
            bool digits = pin.size() >= 4 && pin.size() <= 12;
            for (size_t i = 0; i < pin.size(); ++i) digits = digits && pin.c_str()[i] >= '0' && pin.c_str()[i] <= '9';
            if (!digits) rejected("keys file, \"pin-reference\" \"pin\" must be 4 to 12 digits");
            keys.pinReference.assign(pin.c_str(), pin.size());
        } else {
            rejected("the --keys file has a role it does not know (mac, response-mac, pin-zone, pin-out, bdk, "
                     "imk, pvk-pvv, pvk-ibm3624, kbpk, pin-reference)");
        }
    }
    // Strings in the parsed document held key text: wipe them.
    for (auto &member : doc.items())
        if (member.value().is_object())
            for (auto &inner : member.value().items())
                if (inner.value().is_string()) {
                    // get_ref reaches the string inside the document; get would return a copy, and
                    // wiping that would leave the original in place.
                    std::string &s = inner.value().get_ref<std::string &>();
                    wipe(&s[0], s.size());
                }
    // This comes before the preparing loop so that the copied role is prepared like the others.
    // The copy takes the algorithm and padding along with the key bytes.
    if (!keys.responseMac.present && keys.mac.present) keys.responseMac = keys.mac;
    // A refusal (a length the cipher does not take) leaves the struct as
    // it was: zero, not prepared.
    for (HostKey *k : {&keys.mac, &keys.responseMac, &keys.pinZone, &keys.pinOut})
        if (k->present) {
            // Both ciphers are tried because a 16 or 24-byte key suits either one, and which is
            // wanted is known only when prepared is called. A 32-byte key can be prepared for AES
            // alone, so its TDES form stays null to callers.
            kvx_key_prepare(KVX_CIPHER_TDES, k->bytes, k->length, &k->tdes);
            kvx_key_prepare(KVX_CIPHER_AES, k->bytes, k->length, &k->aes);
        }
}

// Appends rules in file order, and sets the fallback for a message that matches none of them
// before anything else, so it is there without a rules file too.
void loadRules(const char *path, const HostKeys &keys, Rules &rules) {
    rules.noMatch.name = "no rule";
    rules.noMatch.responseCode = "96";
    if (path == nullptr) {
        // With no file, a single rule without any match condition is used, with everything but its
        // name left at the defaults of Rule.
        Rule all;
        all.name = "default";
        rules.rules.push_back(all);
        return;
    }
    const Json doc = parseJson(readWhole(path, "the --rules file"), "the --rules file");
    if (!doc.is_object()) rejected("the --rules file must be an object with \"rules\"");
    for (const auto &member : doc.items()) {
        const std::string &k = member.key();
        if (k == "rules") {
            if (!member.value().is_array()) rejected("rules file, \"rules\" must be a list");
            for (size_t i = 0; i < member.value().size(); ++i)
                rules.rules.push_back(readRule(member.value()[i], i, keys));
        } else if (k == "noMatch") {
            // The place text ends in a comma because stringMember puts the quoted member name
            // straight after it. A file without "noMatch" keeps the "96" set above.
            rules.noMatch.responseCode = stringMember(doc, "noMatch", "rules file,");
            if (!isResponseCode(rules.noMatch.responseCode)) rejected("rules file, \"noMatch\" must be 2 characters");
        } else if (k == "unpackable") {
            const Json &u = member.value();
            if (!u.is_object()) rejected("rules file, \"unpackable\" must be an object with \"mti\"");
            rules.answerUnpackable = true;
            rules.unpackableMti = stringMember(u, "mti", "rules file, \"unpackable\"");
            // An absent "mti" arrives as an empty string and is refused here, so "unpackable"
            // cannot be given without one, while its "fields" are optional.
            if (rules.unpackableMti.size() != 4) rejected("rules file, \"unpackable\" \"mti\" must be 4 digits");
            if (u.contains("fields")) rules.unpackableFields = fieldValues(u["fields"], "rules file, \"unpackable\" \"fields\"");
        } else {
            rejected("the --rules file has a member other than \"rules\", \"noMatch\" and \"unpackable\"");
        }
    }
}

}  // namespace kvxtool
