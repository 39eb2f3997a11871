// The prepared keys: TDES on OpenSSL's low-level DES interface, AES on the
// processor's AES instructions or, where it has none, OpenSSL's low-level
// AES interface.
//
// Why not EVP: every EVP cipher or MAC context is allocated on the heap,
// which the library's no-allocation promise rules out (also for a thread's
// first call, so no per-thread cache either), while these take a schedule
// that the caller owns and need no provider (legacy or other). For AES that
// leaves OpenSSL's table code only, as OpenSSL 3 reaches its AES-NI code
// through EVP alone: about 2x slower than EVP_MAC over 1,024 bytes of CMAC,
// and open to cache-timing observation on a shared host. The instructions
// themselves are the cipher, so the library issues them directly
// (aes_instructions.cpp) and keeps the table code for processors without
// them; the tests hold both against the published vectors and OpenSSL's EVP.
// Measured by the rows kvx_aes_ecb_one_block and kvx_mac_cmac_aes of
// `make bench`. OpenSSL's table CBC code takes a faster path for runs of
// 512 bytes or more, so the table CBC-MAC hands it whole runs.
//
// OpenSSL 3 marks these interfaces deprecated; the warning is silenced in
// this file only.
#include "crypto/block_cipher.h"

#include <cstring>

#include "base/wipe.h"
#include "crypto/aes_instructions.h"
#include "crypto/des_block_engine.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

namespace kvx {
namespace crypto {

namespace {

// OpenSSL takes schedules without const as well, and only reads them.
inline DES_key_schedule *mutableSchedule(const DES_key_schedule *schedule) {
    return const_cast<DES_key_schedule *>(schedule);
}

// The bytes given to OpenSSL's CBC code at once when only the chaining value
// is wanted: runs of at least 512 bytes take its faster path, and the
// ciphertext needs a scratch area of this size on the stack.
constexpr size_t kCbcRun = 1024;

}  // namespace

TdesKey::~TdesKey() { base::wipeSecret(schedules_, sizeof schedules_); }

bool TdesKey::set(const uint8_t *key, int32_t length) {
    if (length != 8 && length != 16 && length != 24) return false;
    // K3 = K1 for a 16-byte key and K1 = K2 = K3 for an 8-byte one: those
    // schedules are not made twice.
    keys_ = length / 8;
    for (int i = 0; i < keys_; ++i) DES_set_key_unchecked(asDesBlock(key + 8 * i), &schedules_[i]);
    return true;
}

void TdesKey::encrypt(const uint8_t in[8], uint8_t out[8]) const {
    if (keys_ == 1) {
        encryptFirst(in, out);
        return;
    }
    DES_ecb3_encrypt(asDesBlock(in), reinterpret_cast<DES_cblock *>(out),
                     mutableSchedule(&schedules_[0]), mutableSchedule(&schedules_[1]),
                     mutableSchedule(third()), DES_ENCRYPT);
}

void TdesKey::decrypt(const uint8_t in[8], uint8_t out[8]) const {
    if (keys_ == 1) {
        DES_ecb_encrypt(asDesBlock(in), reinterpret_cast<DES_cblock *>(out),
                        mutableSchedule(&schedules_[0]), DES_DECRYPT);
        return;
    }
    DES_ecb3_encrypt(asDesBlock(in), reinterpret_cast<DES_cblock *>(out),
                     mutableSchedule(&schedules_[0]), mutableSchedule(&schedules_[1]),
                     mutableSchedule(third()), DES_DECRYPT);
}

void TdesKey::encryptFirst(const uint8_t in[8], uint8_t out[8]) const {
    DES_ecb_encrypt(asDesBlock(in), reinterpret_cast<DES_cblock *>(out),
                    mutableSchedule(&schedules_[0]), DES_ENCRYPT);
}

void TdesKey::encryptAfterFirst(uint8_t block[8]) const {
    if (keys_ == 1) return;
    DES_ecb_encrypt(asDesBlock(block), reinterpret_cast<DES_cblock *>(block), mutableSchedule(&schedules_[1]),
                    DES_DECRYPT);
    DES_ecb_encrypt(asDesBlock(block), reinterpret_cast<DES_cblock *>(block), mutableSchedule(third()),
                    DES_ENCRYPT);
}

void TdesKey::ecbEncrypt(const uint8_t *in, size_t length, uint8_t *out) const {
    for (size_t i = 0; i < length; i += 8) encrypt(in + i, out + i);
}

void TdesKey::ecbDecrypt(const uint8_t *in, size_t length, uint8_t *out) const {
    for (size_t i = 0; i < length; i += 8) decrypt(in + i, out + i);
}

void TdesKey::cbcEncrypt(uint8_t chain[8], const uint8_t *in, size_t length, uint8_t *out) const {
    for (size_t i = 0; i < length; i += 8) {
        xorInto(chain, in + i, 8);
        encrypt(chain, chain);
        std::memcpy(out + i, chain, 8);
    }
}

void TdesKey::cbcDecrypt(uint8_t chain[8], const uint8_t *in, size_t length, uint8_t *out) const {
    uint8_t cipher[8], plain[8];
    for (size_t i = 0; i < length; i += 8) {
        std::memcpy(cipher, in + i, 8);  // before out, which may be in, is written
        decrypt(cipher, plain);
        xorInto(plain, chain, 8);
        std::memcpy(chain, cipher, 8);
        std::memcpy(out + i, plain, 8);
    }
    base::wipeSecret(plain, sizeof plain);
}

void TdesKey::cbcMac(uint8_t chain[8], const uint8_t *in, size_t length) const {
    for (size_t i = 0; i < length; i += 8) {
        xorInto(chain, in + i, 8);
        encrypt(chain, chain);
    }
}

void TdesKey::cbcMacFirst(uint8_t chain[8], const uint8_t *in, size_t length) const {
    // OpenSSL's CBC checksum keeps the chaining value in registers between
    // blocks; over whole blocks it is this CBC-MAC exactly.
    if (length == 0) return;
    DES_cbc_cksum(in, reinterpret_cast<DES_cblock *>(chain), static_cast<long>(length),
                  mutableSchedule(&schedules_[0]), asDesBlock(chain));
}

// Only the round keys in use when on the instructions: one block under a
// fresh key is short enough for the wipe to count.
AesKey::~AesKey() {
    base::wipeSecret(&schedule_, rounds_ != 0 ? static_cast<size_t>(rounds_ + 1) * 16 : sizeof schedule_);
}

bool AesKey::holds(int32_t length) const {
    const int rounds = 6 + length / 4;
    return (length == 16 || length == 24 || length == 32) &&
           (rounds_ != 0 ? rounds_ == rounds : schedule_.tables.rounds == rounds);
}

bool AesKey::set(const uint8_t *key, int32_t length, AesEngine engine, bool forEncrypt) {
    if (length != 16 && length != 24 && length != 32) return false;
    if (engine == AesEngine::kFastest && aesni::available()) {
        rounds_ = forEncrypt ? aesni::expandEncrypt(key, length, schedule_.roundKeys)
                             : aesni::expandDecrypt(key, length, schedule_.roundKeys);
        return true;
    }
    rounds_ = 0;
    return (forEncrypt ? AES_set_encrypt_key(key, length * 8, &schedule_.tables)
                       : AES_set_decrypt_key(key, length * 8, &schedule_.tables)) == 0;
}

bool AesKey::setEncrypt(const uint8_t *key, int32_t length, AesEngine engine) {
    return set(key, length, engine, true);
}

bool AesKey::setDecrypt(const uint8_t *key, int32_t length, AesEngine engine) {
    return set(key, length, engine, false);
}

void AesKey::encrypt(const uint8_t in[16], uint8_t out[16]) const {
    if (rounds_ != 0)
        aesni::encrypt(schedule_.roundKeys, rounds_, in, out);
    else
        AES_encrypt(in, out, &schedule_.tables);
}

void AesKey::decrypt(const uint8_t in[16], uint8_t out[16]) const {
    if (rounds_ != 0)
        aesni::decrypt(schedule_.roundKeys, rounds_, in, out);
    else
        AES_decrypt(in, out, &schedule_.tables);
}

void AesKey::ecbEncrypt(const uint8_t *in, size_t length, uint8_t *out) const {
    if (rounds_ != 0) {
        aesni::ecbEncrypt(schedule_.roundKeys, rounds_, in, length, out);
        return;
    }
    for (size_t i = 0; i < length; i += 16) AES_encrypt(in + i, out + i, &schedule_.tables);
}

void AesKey::ecbDecrypt(const uint8_t *in, size_t length, uint8_t *out) const {
    if (rounds_ != 0) {
        aesni::ecbDecrypt(schedule_.roundKeys, rounds_, in, length, out);
        return;
    }
    for (size_t i = 0; i < length; i += 16) AES_decrypt(in + i, out + i, &schedule_.tables);
}

void AesKey::cbcEncrypt(uint8_t chain[16], const uint8_t *in, size_t length, uint8_t *out) const {
    if (rounds_ != 0)
        aesni::cbcEncrypt(schedule_.roundKeys, rounds_, chain, in, length, out);
    else
        AES_cbc_encrypt(in, out, length, &schedule_.tables, chain, AES_ENCRYPT);
}

void AesKey::cbcDecrypt(uint8_t chain[16], const uint8_t *in, size_t length, uint8_t *out) const {
    if (rounds_ != 0)
        aesni::cbcDecrypt(schedule_.roundKeys, rounds_, chain, in, length, out);
    else
        AES_cbc_encrypt(in, out, length, &schedule_.tables, chain, AES_DECRYPT);
}

void AesKey::cbcMac(uint8_t chain[16], const uint8_t *in, size_t length) const {
    if (rounds_ != 0) {
        aesni::cbcMac(schedule_.roundKeys, rounds_, chain, in, length);
        return;
    }
    uint8_t scratch[kCbcRun];
    size_t used = 0;
    while (length > 0) {
        // Whole runs, the last two split evenly so that neither falls below
        // half a run when the total does not.
        size_t run = length;
        if (run > kCbcRun) run = run >= kCbcRun + kCbcRun / 2 ? kCbcRun : (run / 2 + 15) / 16 * 16;
        AES_cbc_encrypt(in, scratch, run, &schedule_.tables, chain, AES_ENCRYPT);
        if (run > used) used = run;
        in += run;
        length -= run;
    }
    base::wipeSecret(scratch, used);
}

}  // namespace crypto
}  // namespace kvx

#pragma GCC diagnostic pop
