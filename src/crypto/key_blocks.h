// Blocks under the library's transport key, and working-key records sealed
// into 16-byte blocks under a caller's key. Contracts of the exports that
// reach these functions: include/kvx/kvx.h.
#ifndef KVX_CRYPTO_KEY_BLOCKS_H
#define KVX_CRYPTO_KEY_BLOCKS_H

#include <cstdint>
#include <cstring>

#include "base/settings.h"
#include "base/wipe.h"
#include "crypto/des_block_engine.h"

namespace kvx {
namespace crypto {

// The 7 bytes after the caller's byte in every plain working-key block this
// library makes: the ASCII text "KVXFILL". Fixed at build time and never
// compared when a block is opened; a peer that checks the filler of our
// blocks needs these values.
static const uint8_t kWorkKeyFiller[7] = {0x4B, 0x56, 0x58, 0x46, 0x49, 0x4C, 0x4C};

// Inline, always, as DesBlockEngine is: the schedule and the clear blocks lie
// in the export's frame, and only OpenSSL's frames below it.

// out = DES encryption / decryption of in under the transport key setting.
__attribute__((always_inline)) inline void ETransKey(const uint8_t in[8], uint8_t out[8]) {
    DesBlockEngine::encryptBlock(base::keySettings().transportKey, in, out);
}
__attribute__((always_inline)) inline void UTransKey(const uint8_t in[8], uint8_t out[8]) {
    DesBlockEngine::decryptBlock(base::keySettings().transportKey, in, out);
}

// block = E(key, record[0..7]) || E(key, record[8] || kWorkKeyFiller).
__attribute__((always_inline)) inline void GetEWorkKey(const uint8_t key[8],
                                                       const uint8_t record[9],
                                                       uint8_t block[16]) {
    // The whole record is copied before block is written, so the two may overlap.
    uint8_t plain[16];
    std::memcpy(plain, record, 9);
    std::memcpy(plain + 9, kWorkKeyFiller, sizeof kWorkKeyFiller);
    DesBlockEngine::Schedule schedule(key);
    schedule.encrypt(plain, block);
    schedule.encrypt(plain + 8, block + 8);
    base::wipeSecret(plain, sizeof plain);
}

// record = the first 9 bytes of D(key, block[0..7]) || D(key, block[8..15]).
__attribute__((always_inline)) inline void GetWorkKey(const uint8_t key[8], const uint8_t block[16],
                                                      uint8_t record[9]) {
    // Both halves are opened before record is written, so the two may overlap.
    uint8_t plain[16];
    DesBlockEngine::Schedule schedule(key);
    schedule.decrypt(block, plain);
    schedule.decrypt(block + 8, plain + 8);
    std::memcpy(record, plain, 9);
    base::wipeSecret(plain, sizeof plain);
}

}  // namespace crypto
}  // namespace kvx

#endif
