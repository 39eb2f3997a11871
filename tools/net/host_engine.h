// What `kvx host` does with one request, apart from the socket: unpack it
// under the dialect, find the first rule that matches, make the rule's
// checks (request MAC, PIN translation or verification under a zone key or
// DUKPT, the ARQC of field 55), build the response (type + 10, the echoed fields, response code
// 39, the rule's fields, the translated PIN block in 52, the ARPC in tag 91
// of field 55, the response MAC)
// and frame it. The engine is shared by every connection and only read;
// each connection owns its HostScratch, so answering needs no lock and no
// heap beyond the output vector's growth.
//
// API:
//   HostEngine(dialect, format, rules, keys)
//   answer(frame, info, scratch, out, withLog)
//       The Exchange for the whole frame at `frame` (as FrameBuffer gives it,
//       `info` from kvx_frame_read); for RuleAction::Respond the response
//       frame is appended to `out` (header, the reply TPDU, the message).
//       With `withLog`, exchange.log holds the masked request and response,
//       the rule and what each check found.
//   kDefaultEcho                 the fields a response echoes unless the
//                                rule lists its own
//   macField(dialect, message)   where a MAC goes: 128 when the message has
//                                a field 65 to 127 and the dialect a
//                                secondary bitmap, else 64
//   packWithMac(dialect, key, message, field, out, capacity)
//       sets `field` to the MAC under `key` of the packed message up to the
//       field (its bitmap bit set) and packs it into `out`: the bytes
//       packed, or a negative KVX_ERR_* (KVX_ERR_FIELD when the field is
//       not a fixed one that can carry the MAC: b of up to the MAC's bytes,
//       or characters, hex digits of it)
#ifndef KVX_TOOLS_HOST_ENGINE_H
#define KVX_TOOLS_HOST_ENGINE_H

#include <cstdint>
#include <string>
#include <vector>

#include "host_config.h"
#include "json.h"
#include "kvx/kvx.h"

namespace kvxtool {

extern const int kDefaultEcho[12];

int macField(const KvxDialect &dialect, const KvxMessage &message);
int32_t packWithMac(const KvxDialect &dialect, const HostKey &key, KvxMessage &message, int field, uint8_t *out,
                    int32_t capacity);

// Frames of one read that answerBatch takes at once.
constexpr size_t kHostBatch = 16;

// A request of a batch, unpacked ahead, with the MAC of its bytes under
// the MAC key when its rule checks one (macReady), and its PIN block
// translated when its rule translates one under the prepared zone keys
// (pinReady: kvx_pin_translate_prepared's result and block).
struct HostAhead {
    KvxMessage request;
    int32_t unpacked;
    KvxUnpackReport report;
    bool macReady;
    int macField;
    uint8_t mac[KVX_MAC_MAX];
    int32_t macLength;
    bool pinReady;
    int32_t pinResult;
    uint8_t pinBlock[KVX_PIN_BLOCK_MAX];
};

// A response MAC left for the batch's one call: over `length` bytes of the
// message at out[at], written behind them in the field's form.
struct HostLateMac {
    enum Form { kHexOfBytes, kBytes, kHexText };
    size_t at;
    int32_t length;
    int32_t maxLength;
    Form form;
};

struct HostLateMacs {
    HostLateMac jobs[kHostBatch];
    size_t count;
};

struct HostScratch {
    KvxMessage request;
    KvxMessage response;
    uint8_t packed[4 * KVX_MSG_DATA_SIZE];
    HostAhead ahead[kHostBatch];
};

// The implicit moves are those of nlohmann::json, which do not throw.
// NOLINTNEXTLINE(bugprone-exception-escape)
struct Exchange {
    RuleAction action = RuleAction::Close;
    int delayMs = 0;
    const Rule *rule = nullptr;  // null for a message that could not be unpacked
    Json log;                    // null unless asked for
};

class HostEngine {
public:
    HostEngine(const KvxDialect &dialect, const KvxFrameFormat &format, const Rules &rules, const HostKeys &keys)
        : dialect_(dialect), format_(format), rules_(rules), keys_(keys) {}

    Exchange answer(const uint8_t *frame, const KvxFrame &info, HostScratch &scratch, std::vector<uint8_t> &out,
                    bool withLog) const;
    // answer() for `count` (1 to kHostBatch) frames in a row, without log:
    // each frame's Exchange in exchanges[i] and the end of its response in
    // out in ends[i], byte for byte what answer() would append one by one.
    // The requests are unpacked first, their MACs computed in one
    // kvx_mac_prepared_many call, their PIN translations (those of one pair
    // of formats under the prepared zone keys) in one
    // kvx_pin_translate_prepared_many call, and the response MACs in
    // another MAC call.
    void answerBatch(const uint8_t *const *frames, const KvxFrame *infos, size_t count, HostScratch &scratch,
                     std::vector<uint8_t> &out, Exchange *exchanges, size_t *ends) const;

private:
    Exchange answerOne(const uint8_t *frame, const KvxFrame &info, HostScratch &s, HostAhead *ahead,
                       std::vector<uint8_t> &out, bool withLog, HostLateMacs *late) const;
    // packWithMac's steps up to the MAC: the placeholder set and the
    // response packed into `packed`, `job` saying where the MAC goes. False,
    // for packWithMac to do it all, where the MAC is not written in place
    // or the key not prepared.
    bool packForLateMac(KvxMessage &response, uint8_t *packed, int32_t &size, HostLateMac &job) const;
    void writeLateMac(const HostLateMac &job, const uint8_t *mac, uint8_t *message) const;
    const Rule &match(const KvxMessage &request) const;
    // With `ahead` holding the MAC already computed, that one is compared.
    bool checkMac(const KvxMessage &request, const uint8_t *message, int32_t consumed, const HostAhead *ahead,
                  std::string &result) const;
    // False when the check fails; `blockFault` then says whether the block
    // could not be checked (a verify check's "blockFail") rather than the
    // PIN being wrong or the translation failing ("fail").
    // With `ahead` holding the translation already made, that one is taken.
    bool checkPin(const Rule &rule, const KvxMessage &request, const HostAhead *ahead, KvxMessage &response,
                  std::string &result, bool &blockFault) const;
    // The translations of the batch's requests whose rule translates a PIN
    // under the prepared zone keys, in one call (answerBatch).
    void translateAhead(HostScratch &s, size_t count) const;
    // Checks the ARQC; on success `arqc` holds it and `key` the key of its
    // ARPC (wiped by the caller).
    bool checkArqc(const Rule &rule, const KvxMessage &request, uint8_t *arqc, uint8_t *key,
                   std::string &result) const;
    bool addArpc(const Rule &rule, const uint8_t *arqc, const uint8_t *key, const std::string &code,
                 KvxMessage &response, std::string &result) const;
    bool addResponseMac(KvxMessage &response, uint8_t *packed, int32_t &size, std::string &result) const;
    bool frameResponse(const uint8_t *frame, const KvxFrame &info, const uint8_t *message, int32_t size,
                       std::vector<uint8_t> &out) const;

    const KvxDialect &dialect_;
    KvxFrameFormat format_;
    const Rules &rules_;
    const HostKeys &keys_;
};

}  // namespace kvxtool

#endif
