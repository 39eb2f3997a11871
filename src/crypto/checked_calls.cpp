#include "crypto/checked_calls.h"

#include <cstring>

#include "base/wipe.h"
#include "crypto/block_cipher.h"
#include "crypto/cmac.h"
#include "crypto/iso9797_mac.h"
#include "crypto/prepared_key.h"
#include "kvx/kvx.h"

namespace kvx {
namespace crypto {

namespace {

bool isMode(int32_t mode) { return mode == KVX_ENCRYPT || mode == KVX_DECRYPT; }

bool isTdesKeyLength(int32_t n) { return n == 8 || n == 16 || n == 24; }
bool isAesKeyLength(int32_t n) { return n == 16 || n == 24 || n == 32; }

bool takesKeyLength(const TdesKey &, int32_t n) { return isTdesKeyLength(n); }
bool takesKeyLength(const AesKey &, int32_t n) { return isAesKeyLength(n); }

// Prepares `cipher` for `mode`; false only when OpenSSL refuses a key of a
// length already checked.
bool prepare(TdesKey &cipher, int32_t, const uint8_t *key, int32_t keyLength) {
    return cipher.set(key, keyLength);
}
bool prepare(AesKey &cipher, int32_t mode, const uint8_t *key, int32_t keyLength) {
    return mode == KVX_ENCRYPT ? cipher.setEncrypt(key, keyLength)
                               : cipher.setDecrypt(key, keyLength);
}

// The checks that ECB and CBC share after the IV: in, the length (a positive
// multiple of the block), out.
int32_t checkData(const uint8_t *in, int32_t length, const uint8_t *out, size_t block) {
    if (in == nullptr) return KVX_ERR_NULL;
    if (length <= 0 || static_cast<size_t>(length) % block != 0) return KVX_ERR_LENGTH;
    if (out == nullptr) return KVX_ERR_NULL;
    return KVX_OK;
}

template <class Cipher>
int32_t ecb(int32_t mode, const uint8_t *key, int32_t keyLength, const uint8_t *in,
            int32_t length, uint8_t *out) {
    constexpr size_t n = Cipher::kBlock;
    Cipher cipher;
    if (!isMode(mode)) return KVX_ERR_MODE;
    if (key == nullptr) return KVX_ERR_NULL;
    if (!takesKeyLength(cipher, keyLength)) return KVX_ERR_KEY_LENGTH;
    if (const int32_t status = checkData(in, length, out, n)) return status;
    if (!prepare(cipher, mode, key, keyLength)) return KVX_ERR_CRYPTO;
    if (mode == KVX_ENCRYPT)
        cipher.ecbEncrypt(in, static_cast<size_t>(length), out);
    else
        cipher.ecbDecrypt(in, static_cast<size_t>(length), out);
    return length;
}

template <class Cipher>
int32_t cbc(int32_t mode, const uint8_t *key, int32_t keyLength, const uint8_t *iv,
            const uint8_t *in, int32_t length, uint8_t *out) {
    constexpr size_t n = Cipher::kBlock;
    Cipher cipher;
    if (!isMode(mode)) return KVX_ERR_MODE;
    if (key == nullptr) return KVX_ERR_NULL;
    if (!takesKeyLength(cipher, keyLength)) return KVX_ERR_KEY_LENGTH;
    if (iv == nullptr) return KVX_ERR_NULL;
    if (const int32_t status = checkData(in, length, out, n)) return status;
    if (!prepare(cipher, mode, key, keyLength)) return KVX_ERR_CRYPTO;
    uint8_t chain[n];
    std::memcpy(chain, iv, n);
    if (mode == KVX_ENCRYPT)
        cipher.cbcEncrypt(chain, in, static_cast<size_t>(length), out);
    else
        cipher.cbcDecrypt(chain, in, static_cast<size_t>(length), out);
    base::wipeSecret(chain, n);
    return length;
}

// The key lengths each MAC algorithm takes.
bool macTakesKeyLength(int32_t algorithm, int32_t n) {
    switch (algorithm) {
        case KVX_MAC_ISO9797_3: return n == 16 || n == 24;
        case KVX_MAC_CMAC_AES: return isAesKeyLength(n);
        default: return isTdesKeyLength(n);
    }
}

// The largest check value length of each method.
int32_t kcvMaxLength(int32_t method) { return method == KVX_KCV_ENCRYPT_ZERO ? 3 : 5; }

}  // namespace

int32_t tdesEcb(int32_t mode, const uint8_t *key, int32_t keyLength, const uint8_t *in,
                int32_t length, uint8_t *out) {
    return ecb<TdesKey>(mode, key, keyLength, in, length, out);
}

int32_t tdesCbc(int32_t mode, const uint8_t *key, int32_t keyLength, const uint8_t *iv,
                const uint8_t *in, int32_t length, uint8_t *out) {
    return cbc<TdesKey>(mode, key, keyLength, iv, in, length, out);
}

int32_t aesEcb(int32_t mode, const uint8_t *key, int32_t keyLength, const uint8_t *in,
               int32_t length, uint8_t *out) {
    return ecb<AesKey>(mode, key, keyLength, in, length, out);
}

int32_t aesCbc(int32_t mode, const uint8_t *key, int32_t keyLength, const uint8_t *iv,
               const uint8_t *in, int32_t length, uint8_t *out) {
    return cbc<AesKey>(mode, key, keyLength, iv, in, length, out);
}

int32_t mac(int32_t algorithm, int32_t padding, const uint8_t *key, int32_t keyLength,
            const uint8_t *data, int32_t length, uint8_t *out) {
    const bool iso = algorithm == KVX_MAC_ISO9797_1 || algorithm == KVX_MAC_ISO9797_3;
    const bool cmacAlgorithm = algorithm == KVX_MAC_CMAC_TDES || algorithm == KVX_MAC_CMAC_AES;
    if (!iso && !cmacAlgorithm) return KVX_ERR_ALGORITHM;
    if (iso ? padding < KVX_PADDING_METHOD_1 || padding > KVX_PADDING_METHOD_3
            : padding != KVX_PADDING_NONE)
        return KVX_ERR_PADDING;
    if (key == nullptr) return KVX_ERR_NULL;
    if (!macTakesKeyLength(algorithm, keyLength)) return KVX_ERR_KEY_LENGTH;
    if (data == nullptr && length > 0) return KVX_ERR_NULL;
    if (length < 0) return KVX_ERR_LENGTH;
    if (out == nullptr) return KVX_ERR_NULL;
    const size_t n = static_cast<size_t>(length);
    if (algorithm == KVX_MAC_CMAC_AES) {
        AesKey cipher;
        if (!cipher.setEncrypt(key, keyLength)) return KVX_ERR_CRYPTO;
        cmac(cipher, data, n, out);
        return 16;
    }
    TdesKey cipher;
    cipher.set(key, keyLength);
    if (algorithm == KVX_MAC_CMAC_TDES)
        cmac(cipher, data, n, out);
    else
        iso9797Mac(cipher, algorithm == KVX_MAC_ISO9797_3 ? MacChain::kRetail : MacChain::kWholeKey,
                   static_cast<Padding>(padding), data, n, out);
    return 8;
}

namespace {

// The checks kvx_mac_prepared and kvx_mac_prepared_many make of the
// algorithm, padding and key, in the header's order: 0 with the key's
// schedule for the algorithm in `tdes` or `aesKey`, else the refusal.
int32_t checkPreparedMac(int32_t algorithm, int32_t padding, const KvxPreparedKey *key, const TdesKey *&tdes,
                         const AesKey *&aesKey) {
    const bool iso = algorithm == KVX_MAC_ISO9797_1 || algorithm == KVX_MAC_ISO9797_3;
    const bool cmacAlgorithm = algorithm == KVX_MAC_CMAC_TDES || algorithm == KVX_MAC_CMAC_AES;
    if (!iso && !cmacAlgorithm) return KVX_ERR_ALGORITHM;
    if (iso ? padding < KVX_PADDING_METHOD_1 || padding > KVX_PADDING_METHOD_3
            : padding != KVX_PADDING_NONE)
        return KVX_ERR_PADDING;
    if (key == nullptr) return KVX_ERR_NULL;
    const bool aes = algorithm == KVX_MAC_CMAC_AES;
    tdes = aes ? nullptr : preparedTdes(*key);
    aesKey = aes ? preparedAesEncrypt(*key) : nullptr;
    if (tdes == nullptr && aesKey == nullptr) return KVX_ERR_PREPARED_KEY;
    if (!macTakesKeyLength(algorithm, key->keyLength)) return KVX_ERR_KEY_LENGTH;
    return KVX_OK;
}

// The MAC of one message under a checked key; its length.
int32_t preparedMac(int32_t algorithm, int32_t padding, const TdesKey *tdes, const AesKey *aesKey,
                    const uint8_t *data, size_t n, uint8_t *out) {
    if (aesKey != nullptr) {
        cmac(*aesKey, data, n, out);
        return 16;
    }
    if (algorithm == KVX_MAC_CMAC_TDES)
        cmac(*tdes, data, n, out);
    else
        iso9797Mac(*tdes, algorithm == KVX_MAC_ISO9797_3 ? MacChain::kRetail : MacChain::kWholeKey,
                   static_cast<Padding>(padding), data, n, out);
    return 8;
}

}  // namespace

int32_t macPrepared(int32_t algorithm, int32_t padding, const KvxPreparedKey *key, const uint8_t *data,
                    int32_t length, uint8_t *out) {
    const TdesKey *tdes = nullptr;
    const AesKey *aesKey = nullptr;
    const int32_t checked = checkPreparedMac(algorithm, padding, key, tdes, aesKey);
    if (checked != KVX_OK) return checked;
    if (data == nullptr && length > 0) return KVX_ERR_NULL;
    if (length < 0) return KVX_ERR_LENGTH;
    if (out == nullptr) return KVX_ERR_NULL;
    return preparedMac(algorithm, padding, tdes, aesKey, data, static_cast<size_t>(length), out);
}

int32_t macPreparedMany(int32_t algorithm, int32_t padding, const KvxPreparedKey *key, int32_t count,
                        const uint8_t *const *data, const int32_t *lengths, uint8_t *macs, int32_t capacity) {
    const TdesKey *tdes = nullptr;
    const AesKey *aesKey = nullptr;
    const int32_t checked = checkPreparedMac(algorithm, padding, key, tdes, aesKey);
    if (checked != KVX_OK) return checked;
    if (count < 0) return KVX_ERR_LENGTH;
    if (count > 0 && (data == nullptr || lengths == nullptr)) return KVX_ERR_NULL;
    // Every message is checked before any MAC is made, so that a refusal
    // writes nothing.
    for (int32_t i = 0; i < count; ++i) {
        if (data[i] == nullptr && lengths[i] > 0) return KVX_ERR_NULL;
        if (lengths[i] < 0) return KVX_ERR_LENGTH;
    }
    if (macs == nullptr) return KVX_ERR_NULL;
    const int32_t size = aesKey != nullptr ? 16 : 8;
    if (static_cast<int64_t>(count) * size > capacity) return KVX_ERR_CAPACITY;
    const size_t n = static_cast<size_t>(count);
    const TdesLaneKeys *lanes = preparedTdesLaneKeys(*key);
    if (algorithm == KVX_MAC_ISO9797_3 && lanes != nullptr) {
        iso9797RetailMacMany(*tdes, lanes->image, static_cast<Padding>(padding), n, data, lengths, macs);
    } else {
        for (size_t i = 0; i < n; ++i)
            preparedMac(algorithm, padding, tdes, aesKey, data[i], static_cast<size_t>(lengths[i]),
                        macs + size * static_cast<int32_t>(i));
    }
    return count * size;
}

int32_t keyCheckValue(int32_t cipher, int32_t method, const uint8_t *key, int32_t keyLength,
                      uint8_t *out, int32_t outLength) {
    if (cipher != KVX_CIPHER_TDES && cipher != KVX_CIPHER_AES) return KVX_ERR_CIPHER;
    if (method != KVX_KCV_CMAC && method != KVX_KCV_ENCRYPT_ZERO) return KVX_ERR_KCV_METHOD;
    if (key == nullptr) return KVX_ERR_NULL;
    if (!(cipher == KVX_CIPHER_TDES ? isTdesKeyLength(keyLength) : isAesKeyLength(keyLength)))
        return KVX_ERR_KEY_LENGTH;
    if (out == nullptr) return KVX_ERR_NULL;
    if (outLength < 1 || outLength > kcvMaxLength(method)) return KVX_ERR_OUT_LENGTH;

    // The check value is the leftmost bytes of the encryption or the CMAC of
    // one all-zero block of the cipher's size.
    const uint8_t zeros[16] = {0};
    uint8_t value[16];
    if (cipher == KVX_CIPHER_AES) {
        AesKey aes;
        if (!aes.setEncrypt(key, keyLength)) return KVX_ERR_CRYPTO;
        if (method == KVX_KCV_CMAC)
            cmac(aes, zeros, 16, value);
        else
            aes.encrypt(zeros, value);
    } else {
        TdesKey tdes;
        tdes.set(key, keyLength);
        if (method == KVX_KCV_CMAC)
            cmac(tdes, zeros, 8, value);
        else
            tdes.encrypt(zeros, value);
    }
    std::memcpy(out, value, static_cast<size_t>(outLength));
    base::wipeSecret(value, sizeof value);
    return outLength;
}

}  // namespace crypto
}  // namespace kvx
