// Single-block DES (FIPS 46-3, electronic codebook) on OpenSSL's libcrypto.
//
// Keys and blocks are 8 raw bytes, byte 0 holding the standard's bits 1 to 8.
// The low bit of every key byte is the parity bit: it is ignored, parity is
// never checked, and weak keys are accepted like any other. Each block
// operation reads its 8 input bytes before it writes any output byte, so in
// and out may be the same buffer or overlap in any way; exactly 8 bytes are
// written. Nothing is kept between calls and nothing is allocated.
#ifndef KVX_CRYPTO_DES_BLOCK_ENGINE_H
#define KVX_CRYPTO_DES_BLOCK_ENGINE_H

#include <openssl/des.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "base/wipe.h"

// OpenSSL 3 marks its single-DES interface deprecated; it is still the
// primitive this engine is defined on, so the warning is silenced around
// these calls only.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

#define KVX_DES_INLINE __attribute__((always_inline)) inline

namespace kvx {
namespace crypto {

// OpenSSL declares DES input blocks and keys without const (const_DES_cblock
// is a plain array type) but only reads them; this casts the const away for
// its calls.
inline const_DES_cblock *asDesBlock(const uint8_t *bytes) {
    return reinterpret_cast<const_DES_cblock *>(const_cast<uint8_t *>(bytes));
}

// Everything here is inline, always: the schedule then lies in the frame of
// the function that uses it (an export, for single DES and the working-key
// blocks), where it is wiped, and the only frames below that function are
// OpenSSL's own. The clearing after those exports covers just that depth
// (base/stack_scrub.h).
class DesBlockEngine {
public:
    // The 16 round keys of one key, for callers that run several blocks under
    // one key in a single call (the MACs, the working-key blocks): the same
    // results as one encryptBlock/decryptBlock per block. Lives on the
    // caller's stack and is wiped when it goes out of scope.
    class Schedule {
    public:
        KVX_DES_INLINE explicit Schedule(const uint8_t key[8]) {
            DES_set_key_unchecked(asDesBlock(key), &rounds_);
        }
        KVX_DES_INLINE ~Schedule() { base::wipeSecret(&rounds_, sizeof rounds_); }
        Schedule(const Schedule &) = delete;
        Schedule &operator=(const Schedule &) = delete;

        KVX_DES_INLINE void encrypt(const uint8_t in[8], uint8_t out[8]) {
            DES_ecb_encrypt(asDesBlock(in), reinterpret_cast<DES_cblock *>(out), &rounds_,
                            DES_ENCRYPT);
        }
        KVX_DES_INLINE void decrypt(const uint8_t in[8], uint8_t out[8]) {
            DES_ecb_encrypt(asDesBlock(in), reinterpret_cast<DES_cblock *>(out), &rounds_,
                            DES_DECRYPT);
        }

    private:
        DES_key_schedule rounds_;
    };

    // out = DES encryption of in under key, with a schedule made for this call.
    KVX_DES_INLINE static void encryptBlock(const uint8_t key[8], const uint8_t in[8],
                                            uint8_t out[8]) {
        Schedule schedule(key);
        schedule.encrypt(in, out);
    }
    // out = DES decryption of in under key, with a schedule made for this call.
    KVX_DES_INLINE static void decryptBlock(const uint8_t key[8], const uint8_t in[8],
                                            uint8_t out[8]) {
        Schedule schedule(key);
        schedule.decrypt(in, out);
    }
};

}  // namespace crypto
}  // namespace kvx

#undef KVX_DES_INLINE
#pragma GCC diagnostic pop

#endif
