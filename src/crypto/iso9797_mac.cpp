// The padded message is never copied: it is taken as an optional first
// block (method 3's length), the data's whole blocks straight from the
// caller's buffer, and a last block holding the rest and its padding.
//
// Algorithm 3's output transformation (decrypt under K2, encrypt under K1 or
// K3 after the last single-DES step under K1) is, with that last step, the
// whole key's TDES encryption of the last chaining input, so both algorithms
// end with one TDES encryption and differ only in the steps before it.
#include "crypto/iso9797_mac.h"

#include <cstring>

#include "base/wipe.h"

namespace kvx {
namespace crypto {

namespace {

// The padded message as the chains take it: `head` first when headBefore,
// then `body` bytes of whole blocks from the data, then `last`.
struct PaddedMessage {
    uint8_t head[8];
    uint8_t last[8];
    const uint8_t *body;
    size_t bodyLength;
    bool headBefore;
};

void padMessage(Padding padding, const uint8_t *data, size_t length, PaddedMessage &m) {
    const size_t whole = length / 8 * 8, rest = length - whole;
    std::memset(m.head, 0, sizeof m.head);
    std::memset(m.last, 0, sizeof m.last);
    const bool hasHead = padding == Padding::kLengthBlock;
    if (hasHead) {
        const uint64_t bits = static_cast<uint64_t>(length) * 8;
        for (int i = 0; i < 8; ++i) m.head[i] = static_cast<uint8_t>(bits >> (56 - 8 * i));
    }
    const bool hasTail =
        rest > 0 || padding == Padding::kMarker || (padding == Padding::kZeros && length == 0);
    m.body = data;
    m.bodyLength = whole;
    m.headBefore = hasHead;
    if (hasTail) {
        if (rest > 0) std::memcpy(m.last, data + whole, rest);
        if (padding == Padding::kMarker) m.last[rest] = 0x80;
    } else if (whole > 0) {
        std::memcpy(m.last, data + whole - 8, 8);
        m.bodyLength = whole - 8;
    } else {
        std::memcpy(m.last, m.head, 8);  // method 3 over empty data: the length block alone
        m.headBefore = false;
    }
}

uint64_t loadWord(const uint8_t *bytes) {
    uint64_t word;
    std::memcpy(&word, bytes, 8);
    return __builtin_bswap64(word);
}

void storeWord(uint64_t word, uint8_t *bytes) {
    word = __builtin_bswap64(word);
    std::memcpy(bytes, &word, 8);
}

// One message in a lane: its padded form and the next block to chain.
struct Lane {
    PaddedMessage message;
    uint8_t *out;
    size_t next;    // blocks chained so far
    size_t blocks;  // blocks to chain: the head, the body and the last
    bool busy;
};

void startLane(Lane &lane, Padding padding, const uint8_t *data, size_t length, uint8_t *out) {
    padMessage(padding, data, length, lane.message);
    lane.out = out;
    lane.next = 0;
    lane.blocks = (lane.message.headBefore ? 1 : 0) + lane.message.bodyLength / 8 + 1;
    lane.busy = true;
}

// Block `i` of the lane's padded message, as a word.
uint64_t laneBlock(const Lane &lane, size_t i) {
    const PaddedMessage &m = lane.message;
    if (m.headBefore) {
        if (i == 0) return loadWord(m.head);
        --i;
    }
    return i * 8 < m.bodyLength ? loadWord(m.body + i * 8) : loadWord(m.last);
}

}  // namespace

void iso9797Mac(const TdesKey &key, MacChain chain, Padding padding, const uint8_t *data,
                size_t length, uint8_t out[8]) {
    PaddedMessage m;
    padMessage(padding, data, length, m);
    uint8_t acc[8] = {0};
    if (chain == MacChain::kRetail) {
        if (m.headBefore) key.cbcMacFirst(acc, m.head, 8);
        key.cbcMacFirst(acc, m.body, m.bodyLength);
    } else {
        if (m.headBefore) key.cbcMac(acc, m.head, 8);
        key.cbcMac(acc, m.body, m.bodyLength);
    }
    xorInto(acc, m.last, 8);
    key.encrypt(acc, acc);
    std::memcpy(out, acc, 8);
    base::wipeSecret(acc, sizeof acc);
    base::wipeSecret(&m, sizeof m);
}

namespace {

// The table DES schedules a batch of retail MACs runs on: K1's for the
// chains, and those of the last two steps (deciphering under K2,
// enciphering under K3), made when the first chains end together.
struct LaneSchedules {
    cardcipher::PackedKeySchedule first, second, third;
    bool lastSteps;
};

// Each lane chains its message under K1 in the table DES, all lanes through
// the rounds at once (`crypt`, kLanes blocks a call); a lane whose message
// has chained its last block leaves its chaining value for the last two
// steps and takes the next message. Idle lanes (fewer messages left than
// lanes) run a zero block, whose result is dropped. The last two steps run
// in lanes too, for kLanes ended chains at a time (and those left at the
// end), where at least kLastStepsFrom wait; fewer take them one by one on
// the TDES key.
template <int kLanes, int kLastStepsFrom, void (*crypt)(uint64_t *, const cardcipher::PackedKeySchedule &)>
void retailMacLanes(const TdesKey &key, const uint64_t images[3], LaneSchedules &schedules, Padding padding,
                    size_t count, const uint8_t *const *data, const int32_t *lengths, uint8_t *macs) {
    Lane lanes[kLanes];
    uint64_t acc[kLanes] = {0};
    uint64_t words[kLanes];
    uint64_t ended[kLanes];  // chaining values waiting for the last two steps
    uint8_t *endedOut[kLanes];
    int waiting = 0;
    const auto lastSteps = [&]() {
        if (waiting >= kLastStepsFrom) {
            if (!schedules.lastSteps) {
                cardcipher::packedKeySchedule(images[1], schedules.second, true);
                cardcipher::packedKeySchedule(images[2], schedules.third, false);
                schedules.lastSteps = true;
            }
            for (int k = waiting; k < kLanes; ++k) ended[k] = 0;
            crypt(ended, schedules.second);
            crypt(ended, schedules.third);
            for (int k = 0; k < waiting; ++k) storeWord(ended[k], endedOut[k]);
        } else {
            for (int k = 0; k < waiting; ++k) {
                storeWord(ended[k], endedOut[k]);
                key.encryptAfterFirst(endedOut[k]);
            }
        }
        waiting = 0;
    };
    size_t taken = 0;
    int busy = 0;
    for (Lane &lane : lanes) {
        lane.busy = false;
        if (taken < count) {
            startLane(lane, padding, data[taken], static_cast<size_t>(lengths[taken]), macs + 8 * taken);
            ++taken;
            ++busy;
        }
    }
    while (busy > 0) {
        for (int k = 0; k < kLanes; ++k)
            words[k] = lanes[k].busy ? acc[k] ^ laneBlock(lanes[k], lanes[k].next) : 0;
        crypt(words, schedules.first);
        for (int k = 0; k < kLanes; ++k) {
            Lane &lane = lanes[k];
            if (!lane.busy) continue;
            acc[k] = words[k];
            if (++lane.next < lane.blocks) continue;
            ended[waiting] = acc[k];
            endedOut[waiting++] = lane.out;
            if (waiting == kLanes) lastSteps();
            acc[k] = 0;
            lane.busy = false;
            --busy;
            if (taken < count) {
                startLane(lane, padding, data[taken], static_cast<size_t>(lengths[taken]), macs + 8 * taken);
                ++taken;
                ++busy;
            }
        }
    }
    if (waiting > 0) lastSteps();
    base::wipeSecret(acc, sizeof acc);
    base::wipeSecret(words, sizeof words);
    base::wipeSecret(ended, sizeof ended);
    base::wipeSecret(lanes, sizeof lanes);
}

// Messages from which the wide lanes pay: below, four scalar lanes cost
// less than sixteen vector lanes mostly idle.
constexpr size_t kWideFrom = 5;

}  // namespace

void iso9797RetailMacMany(const TdesKey &key, const uint64_t images[3], Padding padding, size_t count,
                          const uint8_t *const *data, const int32_t *lengths, uint8_t *macs) {
    LaneSchedules schedules;
    cardcipher::packedKeySchedule(images[0], schedules.first, false);
    schedules.lastSteps = false;
    if (count >= kWideFrom && cardcipher::wideLanesAvailable())
        retailMacLanes<cardcipher::kWideLanes, 4, cardcipher::packedCryptWide>(key, images, schedules, padding,
                                                                               count, data, lengths, macs);
    else
        retailMacLanes<cardcipher::kPackedLanes, 2, cardcipher::packedCryptLanes>(key, images, schedules, padding,
                                                                                 count, data, lengths, macs);
    base::wipeSecret(&schedules, sizeof schedules);
}

}  // namespace crypto
}  // namespace kvx
