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
