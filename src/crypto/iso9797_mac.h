// ISO/IEC 9797-1 MAC algorithms 1 and 3 under a prepared TDES key, with the
// standard's padding methods 1, 2 and 3. The full 8-byte result is written.
#ifndef KVX_CRYPTO_ISO9797_MAC_H
#define KVX_CRYPTO_ISO9797_MAC_H

#include <cstddef>
#include <cstdint>

#include "cardcipher/packed_des.h"
#include "crypto/block_cipher.h"

namespace kvx {
namespace crypto {

// How the data is padded to whole 8-byte blocks (the values of
// KVX_PADDING_METHOD_1 to _3).
enum class Padding : int32_t {
    kZeros = 1,       // zero bytes, none when whole; empty data becomes one zero block
    kMarker = 2,      // 0x80, then zero bytes: always at least one byte added
    kLengthBlock = 3  // a first block holding the data's length in bits, then zeros as method 1 (none for empty data)
};

// Which chain the blocks go through.
enum class MacChain {
    kWholeKey,  // algorithm 1: CBC-MAC with every block under the whole key
    kRetail     // algorithm 3: CBC under K1 alone, the last block under the whole key
};

void iso9797Mac(const TdesKey &key, MacChain chain, Padding padding, const uint8_t *data,
                size_t length, uint8_t out[8]);

// Algorithm 3 (the retail MAC) over `count` messages under one key of 16 or
// 24 bytes, `images` the PC-1 images of its K1, K2 and K3 (TdesLaneKeys of
// prepared_key.h): message i is the lengths[i] bytes at data[i] (each
// checked by the caller: not negative, data not null when a length is above
// 0), its 8-byte MAC written to macs + 8 * i, exactly as iso9797Mac writes
// it. The chains of up to cardcipher::kPackedLanes messages run at once
// through the table DES, or of up to kWideLanes in the vector lanes where
// the processor has them and enough messages come; so do the chains' last
// two steps, for those that end together (one by one on `key` otherwise).
void iso9797RetailMacMany(const TdesKey &key, const uint64_t images[3], Padding padding, size_t count,
                          const uint8_t *const *data, const int32_t *lengths, uint8_t *macs);

}  // namespace crypto
}  // namespace kvx

#endif
