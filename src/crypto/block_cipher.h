// Prepared TDES and AES keys for the block ciphers, MACs, PIN blocks and
// DUKPT: one key schedule set once per call, then any number of blocks.
//
// Keys and blocks are raw bytes. A key object lives on the caller's stack,
// allocates nothing, and wipes its schedule when it goes out of scope. Every
// block operation reads its whole input block before writing any output
// byte, so in and out may be the same buffer; the operations over many
// blocks allow in == out as well (no other overlap).
#ifndef KVX_CRYPTO_BLOCK_CIPHER_H
#define KVX_CRYPTO_BLOCK_CIPHER_H

#include <openssl/aes.h>
#include <openssl/des.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace kvx {
namespace crypto {

// acc[0..n-1] ^= block[0..n-1], n a multiple of 8 (the block sizes), for
// the chaining of the modes and MACs. Eight bytes at a time: a byte loop
// here is vectorised into far slower code where it sits in a loop of its
// own (the XOR MAC).
inline void xorInto(uint8_t *acc, const uint8_t *block, size_t n) {
    for (size_t i = 0; i < n; i += 8) {
        uint64_t a, b;
        std::memcpy(&a, acc + i, 8);
        std::memcpy(&b, block + i, 8);
        a ^= b;
        std::memcpy(acc + i, &a, 8);
    }
}

// Triple DES (ANSI X9.52, NIST SP 800-67) encrypt-decrypt-encrypt with a key
// of 8 bytes (single DES: K1 = K2 = K3), 16 (K1 K2 K1) or 24 (K1 K2 K3).
// Parity bits are ignored.
class TdesKey {
public:
    static constexpr size_t kBlock = 8;

    TdesKey() = default;
    ~TdesKey();
    TdesKey(const TdesKey &) = delete;
    TdesKey &operator=(const TdesKey &) = delete;

    // Prepares `key`; false, with nothing prepared, for any other length.
    bool set(const uint8_t *key, int32_t length);
    // True when the object holds the schedules of a `length`-byte key.
    bool holds(int32_t length) const { return keys_ * 8 == length && keys_ >= 1 && keys_ <= 3; }

    void encrypt(const uint8_t in[8], uint8_t out[8]) const;
    void decrypt(const uint8_t in[8], uint8_t out[8]) const;

    // ECB over `length` bytes (a multiple of 8).
    void ecbEncrypt(const uint8_t *in, size_t length, uint8_t *out) const;
    void ecbDecrypt(const uint8_t *in, size_t length, uint8_t *out) const;

    // CBC over `length` bytes (a multiple of 8). `chain` holds the IV on
    // entry and the last ciphertext block on return.
    void cbcEncrypt(uint8_t chain[8], const uint8_t *in, size_t length, uint8_t *out) const;
    void cbcDecrypt(uint8_t chain[8], const uint8_t *in, size_t length, uint8_t *out) const;
    // The CBC chaining value alone, the ciphertext not kept: chain becomes
    // the encryption of (chain XOR each block) in turn.
    void cbcMac(uint8_t chain[8], const uint8_t *in, size_t length) const;
    // The same under single DES with K1 alone (the first 8 key bytes): the
    // chaining steps of the retail MAC.
    void cbcMacFirst(uint8_t chain[8], const uint8_t *in, size_t length) const;
    // The steps of the TDES encryption after K1's, on a block that K1 has
    // enciphered already: deciphered under K2, enciphered under K3 (K1 for a
    // 16-byte key); the block unchanged for single DES. The retail MAC's
    // output transformation.
    void encryptAfterFirst(uint8_t block[8]) const;

private:
    void encryptFirst(const uint8_t in[8], uint8_t out[8]) const;
    const DES_key_schedule *third() const { return keys_ == 3 ? &schedules_[2] : &schedules_[0]; }

    DES_key_schedule schedules_[3];
    int keys_ = 0;  // distinct keys prepared: 1 (single DES), 2 (K1 K2 K1) or 3
};

// Which code runs AES: the processor's AES instructions where it has them
// (constant time, several times faster over long data), otherwise OpenSSL's
// table code. kTables is for the tests that hold the two against each other.
enum class AesEngine : uint8_t { kFastest, kTables };

// AES (FIPS 197) with a key of 16, 24 or 32 bytes. A key is prepared for one
// direction: encrypt, cbcEncrypt and cbcMac need setEncrypt; decrypt and
// cbcDecrypt need setDecrypt.
class AesKey {
public:
    static constexpr size_t kBlock = 16;

    AesKey() = default;
    ~AesKey();
    AesKey(const AesKey &) = delete;
    AesKey &operator=(const AesKey &) = delete;

    // Prepare `key` for encrypting or for decrypting; false, with nothing
    // prepared, for any other length.
    bool setEncrypt(const uint8_t *key, int32_t length, AesEngine engine = AesEngine::kFastest);
    bool setDecrypt(const uint8_t *key, int32_t length, AesEngine engine = AesEngine::kFastest);

    // True when the prepared key runs on the processor's instructions.
    bool onInstructions() const { return rounds_ != 0; }
    // True when the object holds a schedule of a `length`-byte key: the test
    // a prepared key kept in caller memory passes before it is used.
    bool holds(int32_t length) const;

    void encrypt(const uint8_t in[16], uint8_t out[16]) const;
    void decrypt(const uint8_t in[16], uint8_t out[16]) const;

    // As TdesKey's, over a multiple of 16 bytes. On the instructions ECB and
    // CBC decryption run eight blocks side by side.
    void ecbEncrypt(const uint8_t *in, size_t length, uint8_t *out) const;
    void ecbDecrypt(const uint8_t *in, size_t length, uint8_t *out) const;
    void cbcEncrypt(uint8_t chain[16], const uint8_t *in, size_t length, uint8_t *out) const;
    void cbcDecrypt(uint8_t chain[16], const uint8_t *in, size_t length, uint8_t *out) const;
    void cbcMac(uint8_t chain[16], const uint8_t *in, size_t length) const;

private:
    bool set(const uint8_t *key, int32_t length, AesEngine engine, bool forEncrypt);

    // One schedule or the other, as the engine chosen at set() needs it. The
    // instructions load and store round keys unaligned, so the object needs
    // no more than the alignment of its words and fits a prepared key's
    // 8-byte aligned storage.
    union Schedule {
        AES_KEY tables;
        uint8_t roundKeys[15][16];
    };
    Schedule schedule_;
    int rounds_ = 0;  // 10, 12 or 14 on the instructions; 0 on the tables
};

}  // namespace crypto
}  // namespace kvx

#endif
