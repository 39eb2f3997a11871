// Keys prepared once and kept by the caller (KvxPreparedKey, contract in
// include/kvx/kvx.h): the schedule objects of block_cipher.h built in the
// struct's opaque words, so that every later call runs on them directly,
// with no schedule made, copied or wiped per call.
//
// Layout of the opaque words: a TdesKey at their start for KVX_CIPHER_TDES,
// and behind it the PC-1 images of K1, K2 and K3 (TdesLaneKeys), from which
// the MACs of many messages make the table DES schedules their lanes run on
// (iso9797_mac.h; three schedules do not fit beside the TdesKey);
// for KVX_CIPHER_AES, an AesKey set for encrypting at their start and one
// set for decrypting behind it. The header fields (tag, cipher, keyLength)
// are checked, and the objects' own state against keyLength, before any use,
// so that a struct never prepared, wiped or changed by the caller is refused
// rather than read past its schedules.
#ifndef KVX_CRYPTO_PREPARED_KEY_H
#define KVX_CRYPTO_PREPARED_KEY_H

#include <cstddef>
#include <cstdint>

#include "cardcipher/packed_des.h"
#include "crypto/block_cipher.h"
#include "kvx/kvx.h"

namespace kvx {
namespace crypto {

// kvx_key_prepare and kvx_key_wipe.
int32_t keyPrepare(int32_t cipher, const uint8_t *key, int32_t keyLength, KvxPreparedKey *prepared);
int32_t keyWipe(KvxPreparedKey *prepared);

// The schedules of a prepared key of `cipher`, or null when `prepared` is not
// one (never prepared, wiped, another cipher, or its state not that of its
// key length).
const TdesKey *preparedTdes(const KvxPreparedKey &prepared);
// The PC-1 images (cardcipher::packedPermutedChoice1) of a TDES key's K1, K2
// and K3: K3 is K1 for a 16-byte key, and all three are K1 for single DES,
// so that deciphering under K2 and enciphering under K3 is then the
// identity, as the TDES output transformation is for single DES.
struct TdesLaneKeys {
    uint64_t image[3];
};

// The lane keys of a prepared TDES key, or null as above.
const TdesLaneKeys *preparedTdesLaneKeys(const KvxPreparedKey &prepared);

// TDES ECB of `count` blocks (words, the standard's bit 1 on top) in place
// under the lane keys: enciphered (K1, then K2 deciphering, then K3) or
// deciphered (the reverse), the same blocks TdesKey gives, the blocks
// through cardcipher's table DES side by side (its vector lanes where the
// processor has them and enough blocks come). The schedules it makes are
// wiped before it returns.
void tdesEcbLanes(const TdesLaneKeys &keys, bool encipher, uint64_t *blocks, size_t count);
const AesKey *preparedAesEncrypt(const KvxPreparedKey &prepared);
const AesKey *preparedAesDecrypt(const KvxPreparedKey &prepared);

}  // namespace crypto
}  // namespace kvx

#endif
