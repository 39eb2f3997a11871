// Why placement in the caller's struct rather than a copy per call: a copy
// in and a wipe out of 400 to 500 bytes of schedule per call cost about as
// much as the schedules they would save for the short data of a message MAC
// or a PIN block.
#include "crypto/prepared_key.h"

#include <cstddef>
#include <new>

#include "base/wipe.h"

namespace kvx {
namespace crypto {

namespace {

// "KVXP": what kvx_key_prepare writes to the tag, and the calls look for.
constexpr uint32_t kTag = 0x4B565850u;

static_assert(sizeof(TdesKey) <= sizeof(KvxPreparedKey::opaque), "a TDES schedule fits the opaque words");
// The lane keys' place: behind the TdesKey, on their alignment.
constexpr size_t kLanesAt =
    (sizeof(TdesKey) + alignof(TdesLaneKeys) - 1) / alignof(TdesLaneKeys) * alignof(TdesLaneKeys);
static_assert(kLanesAt + sizeof(TdesLaneKeys) <= sizeof(KvxPreparedKey::opaque),
              "a TDES schedule and the lane keys fit the opaque words");
static_assert(2 * sizeof(AesKey) <= sizeof(KvxPreparedKey::opaque), "both AES schedules fit the opaque words");
static_assert(alignof(TdesKey) <= alignof(uint64_t) && alignof(AesKey) <= alignof(uint64_t),
              "the schedules need no more than the opaque words' alignment");

unsigned char *storage(KvxPreparedKey &prepared) { return reinterpret_cast<unsigned char *>(prepared.opaque); }
const unsigned char *storage(const KvxPreparedKey &prepared) {
    return reinterpret_cast<const unsigned char *>(prepared.opaque);
}

bool isPrepared(const KvxPreparedKey &prepared, int32_t cipher) {
    return prepared.tag == kTag && prepared.cipher == cipher;
}

}  // namespace

int32_t keyPrepare(int32_t cipher, const uint8_t *key, int32_t keyLength, KvxPreparedKey *prepared) {
    if (cipher != KVX_CIPHER_TDES && cipher != KVX_CIPHER_AES) return KVX_ERR_CIPHER;
    if (key == nullptr || prepared == nullptr) return KVX_ERR_NULL;
    const bool tdes = cipher == KVX_CIPHER_TDES;
    if (tdes ? keyLength != 8 && keyLength != 16 && keyLength != 24
             : keyLength != 16 && keyLength != 24 && keyLength != 32)
        return KVX_ERR_KEY_LENGTH;
    // Every check has passed: the schedules are built in place, so that no
    // copy of them is left anywhere else. Setting cannot fail for a length
    // checked above.
    base::wipeSecret(prepared, sizeof *prepared);
    if (tdes) {
        (new (storage(*prepared)) TdesKey)->set(key, keyLength);
        TdesLaneKeys &lanes = *new (storage(*prepared) + kLanesAt) TdesLaneKeys;
        // K1, K2, K3 of the key; those it does not have repeat K1 (see
        // TdesLaneKeys).
        for (int k = 0; k < 3; ++k) {
            const uint8_t *part = key + (8 * k < keyLength ? 8 * k : 0);
            if (k == 2 && keyLength == 16) part = key;
            uint64_t word = 0;
            for (int i = 0; i < 8; ++i) word = word << 8 | part[i];
            lanes.image[k] = cardcipher::packedPermutedChoice1(word);
            base::wipeSecret(&word, sizeof word);
        }
    } else {
        (new (storage(*prepared)) AesKey)->setEncrypt(key, keyLength);
        (new (storage(*prepared) + sizeof(AesKey)) AesKey)->setDecrypt(key, keyLength);
    }
    prepared->cipher = cipher;
    prepared->keyLength = keyLength;
    prepared->tag = kTag;
    return KVX_OK;
}

// The objects' destructors only wipe, which this does for the whole struct.
int32_t keyWipe(KvxPreparedKey *prepared) {
    if (prepared == nullptr) return KVX_ERR_NULL;
    base::wipeSecret(prepared, sizeof *prepared);
    return KVX_OK;
}

const TdesKey *preparedTdes(const KvxPreparedKey &prepared) {
    if (!isPrepared(prepared, KVX_CIPHER_TDES)) return nullptr;
    const TdesKey *key = std::launder(reinterpret_cast<const TdesKey *>(storage(prepared)));
    return key->holds(prepared.keyLength) ? key : nullptr;
}

const TdesLaneKeys *preparedTdesLaneKeys(const KvxPreparedKey &prepared) {
    if (preparedTdes(prepared) == nullptr) return nullptr;
    return std::launder(reinterpret_cast<const TdesLaneKeys *>(storage(prepared) + kLanesAt));
}

namespace {

// One DES step of `count` blocks, Lanes at a time through `crypt`.
template <size_t Lanes, void (*crypt)(uint64_t *, const cardcipher::PackedKeySchedule &)>
void desStepIn(const cardcipher::PackedKeySchedule &schedule, uint64_t *blocks, size_t count) {
    for (size_t at = 0; at < count; at += Lanes) {
        uint64_t lanes[Lanes] = {0};
        const size_t n = count - at < Lanes ? count - at : Lanes;
        for (size_t k = 0; k < n; ++k) lanes[k] = blocks[at + k];
        crypt(lanes, schedule);
        for (size_t k = 0; k < n; ++k) blocks[at + k] = lanes[k];
        base::wipeSecret(lanes, sizeof lanes);
    }
}

// One DES step of every block, in lane calls: the wide lanes for more
// blocks than four scalar lanes take, the scalar lanes for the rest.
void desStep(const cardcipher::PackedKeySchedule &schedule, uint64_t *blocks, size_t count) {
    if (count > static_cast<size_t>(cardcipher::kPackedLanes) && cardcipher::wideLanesAvailable())
        desStepIn<cardcipher::kWideLanes, cardcipher::packedCryptWide>(schedule, blocks, count);
    else
        desStepIn<cardcipher::kPackedLanes, cardcipher::packedCryptLanes>(schedule, blocks, count);
}

}  // namespace

void tdesEcbLanes(const TdesLaneKeys &keys, bool encipher, uint64_t *blocks, size_t count) {
    if (count == 0) return;
    cardcipher::PackedKeySchedule schedule;
    // Enciphering: E under K1, D under K2, E under K3; deciphering: D under
    // K3, E under K2, D under K1.
    for (int step = 0; step < 3; ++step) {
        const int key = encipher ? step : 2 - step;
        const bool reversed = (step == 1) == encipher;
        cardcipher::packedKeySchedule(keys.image[key], schedule, reversed);
        desStep(schedule, blocks, count);
    }
    base::wipeSecret(&schedule, sizeof schedule);
}

const AesKey *preparedAesEncrypt(const KvxPreparedKey &prepared) {
    if (!isPrepared(prepared, KVX_CIPHER_AES)) return nullptr;
    const AesKey *key = std::launder(reinterpret_cast<const AesKey *>(storage(prepared)));
    return key->holds(prepared.keyLength) ? key : nullptr;
}

const AesKey *preparedAesDecrypt(const KvxPreparedKey &prepared) {
    if (!isPrepared(prepared, KVX_CIPHER_AES)) return nullptr;
    const AesKey *key = std::launder(reinterpret_cast<const AesKey *>(storage(prepared) + sizeof(AesKey)));
    return key->holds(prepared.keyLength) ? key : nullptr;
}

}  // namespace crypto
}  // namespace kvx
