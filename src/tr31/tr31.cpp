#include "tr31/tr31.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "base/hex_digit.h"
#include "base/system_random.h"
#include "base/wipe.h"
#include "crypto/block_cipher.h"
#include "crypto/cmac.h"

namespace kvx {
namespace tr31 {

namespace {

constexpr size_t kFixedLength = 16;
constexpr size_t kMaxLength = KVX_TR31_MAX_LENGTH;
// The longest payload a block can carry: the rest of the longest block after
// the fixed header and the shortest MAC, in bytes.
constexpr size_t kMaxPayload = (kMaxLength - kFixedLength - 8) / 2;

// What a version fixes: its cipher block and MAC sizes.
struct Version {
    char id;
    size_t block;  // 8 (TDES) or 16 (AES)
    size_t mac;    // bytes of MAC: 4, 8 or 16
};

const Version *versionOf(char c) {
    static const Version kVersions[] = {{'A', 8, 4}, {'B', 8, 8}, {'C', 8, 4}, {'D', 16, 16}};
    for (const Version &v : kVersions)
        if (v.id == c) return &v;
    return nullptr;
}

bool kbpkLengthTaken(const Version &v, int32_t length) {
    if (length == 16 || length == 24) return true;
    return v.id == 'D' && length == 32;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isUpperAlnum(char c) { return isDigit(c) || (c >= 'A' && c <= 'Z'); }
bool isAlnum(char c) { return isUpperAlnum(c) || (c >= 'a' && c <= 'z'); }

// 0 to 15 for an upper-case hex digit, -1 otherwise: lower case is refused
// because the MAC does not cover the case of the body's digits.
int upperHex(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The value of `n` upper-case hex digits at text, or -1.
long hexNumber(const char *text, size_t n) {
    long value = 0;
    for (size_t i = 0; i < n; ++i) {
        const int d = upperHex(text[i]);
        if (d < 0) return -1;
        value = value * 16 + d;
    }
    return value;
}

void toHex(const uint8_t *bytes, size_t n, char *out) {
    for (size_t i = 0; i < n; ++i) {
        out[2 * i] = base::kHexUpper[bytes[i] >> 4];
        out[2 * i + 1] = base::kHexUpper[bytes[i] & 15];
    }
}

// Decodes 2n hex digits already checked by upperHex.
void fromHex(const char *text, size_t n, uint8_t *out) {
    for (size_t i = 0; i < n; ++i)
        out[i] = static_cast<uint8_t>(static_cast<unsigned>(upperHex(text[2 * i])) << 4 |
                                      static_cast<unsigned>(upperHex(text[2 * i + 1])));
}

// Compares without a branch on the data, so that the time taken does not
// tell how many leading bytes of a forged MAC were right.
bool sameMac(const uint8_t *a, const uint8_t *b, size_t n) {
    uint8_t diff = 0;
    for (size_t i = 0; i < n; ++i) diff = static_cast<uint8_t>(diff | (a[i] ^ b[i]));
    __asm__ __volatile__("" : "+r"(diff));
    return diff == 0;
}

// Reads the fixed fields and the optional blocks of the header at text,
// looking no further than `limit` characters; the length field is not read.
// Fills `h` (its lengths other than headerLength left for the caller) and
// returns the header's length, or the first error.
int32_t readHeader(const char *text, size_t limit, KvxTr31Header &h) {
    if (versionOf(text[0]) == nullptr) return KVX_ERR_TR31_VERSION;
    if (!isUpperAlnum(text[5]) || !isUpperAlnum(text[6]) || !isUpperAlnum(text[7]) ||
        !isUpperAlnum(text[8]) || !isAlnum(text[9]) || !isAlnum(text[10]) ||
        !isUpperAlnum(text[11]) || !isDigit(text[12]) || !isDigit(text[13]) || !isDigit(text[14]) ||
        text[15] != '0')
        return KVX_ERR_TR31_FIELD;
    std::memset(&h, 0, sizeof h);
    h.version = text[0];
    h.usage[0] = text[5];
    h.usage[1] = text[6];
    h.algorithm = text[7];
    h.modeOfUse = text[8];
    h.keyVersion[0] = text[9];
    h.keyVersion[1] = text[10];
    h.exportability = text[11];
    h.keyContext = text[14];
    const int count = (text[12] - '0') * 10 + (text[13] - '0');
    if (count > KVX_TR31_MAX_BLOCKS) return KVX_ERR_TR31_OPT_COUNT;

    size_t at = kFixedLength;
    for (int i = 0; i < count; ++i) {
        if (limit - at < 4 || !isUpperAlnum(text[at]) || !isUpperAlnum(text[at + 1]))
            return KVX_ERR_TR31_OPT_BLOCK;
        long total = hexNumber(text + at + 2, 2);
        size_t overhead = 4;
        if (total == 0) {
            // The extended form: "00", the count of length digits, the length.
            if (limit - at < 6) return KVX_ERR_TR31_OPT_BLOCK;
            const long digits = hexNumber(text + at + 4, 2);
            if (digits < 1 || digits > 4 || limit - at - 6 < static_cast<size_t>(digits))
                return KVX_ERR_TR31_OPT_BLOCK;
            overhead = 6 + static_cast<size_t>(digits);
            total = hexNumber(text + at + 6, static_cast<size_t>(digits));
        }
        if (total < 0 || static_cast<size_t>(total) < overhead ||
            static_cast<size_t>(total) > limit - at)
            return KVX_ERR_TR31_OPT_BLOCK;
        for (size_t k = at + overhead; k < at + static_cast<size_t>(total); ++k)
            if (text[k] < 0x20 || text[k] > 0x7E) return KVX_ERR_TR31_OPT_DATA;
        KvxTr31OptionalBlock &b = h.blocks[i];
        b.id[0] = text[at];
        b.id[1] = text[at + 1];
        b.dataOffset = static_cast<int32_t>(at + overhead);
        b.dataLength = static_cast<int32_t>(static_cast<size_t>(total) - overhead);
        at += static_cast<size_t>(total);
    }
    h.blockCount = count;
    h.headerLength = static_cast<int32_t>(at);
    return h.headerLength;
}

// Checks a whole block's text up to its MAC and fills `h`: what
// kvx_tr31_header does.
int32_t readBlock(const char *block, int32_t blockLength, KvxTr31Header &h) {
    if (block == nullptr) return KVX_ERR_NULL;
    if (blockLength < 0 || blockLength > KVX_TR31_MAX_LENGTH) return KVX_ERR_LENGTH;
    const size_t n = static_cast<size_t>(blockLength);
    if (n == 0 || versionOf(block[0]) == nullptr) return KVX_ERR_TR31_VERSION;
    if (n < kFixedLength) return KVX_ERR_TR31_LENGTH;
    for (size_t i = 1; i < 5; ++i)
        if (!isDigit(block[i])) return KVX_ERR_TR31_LENGTH;
    const long field = (block[1] - '0') * 1000 + (block[2] - '0') * 100 + (block[3] - '0') * 10 +
                       (block[4] - '0');
    if (field != blockLength) return KVX_ERR_TR31_LENGTH;
    const int32_t headerLength = readHeader(block, n, h);
    if (headerLength < 0) return headerLength;
    const Version &v = *versionOf(block[0]);
    const size_t hn = static_cast<size_t>(headerLength);
    if (hn % v.block != 0) return KVX_ERR_TR31_ALIGN;
    for (size_t i = hn; i < n; ++i)
        if (upperHex(block[i]) < 0) return KVX_ERR_TR31_HEX;
    const size_t body = n - hn;
    if (body % 2 != 0 || body / 2 < v.mac + v.block || (body / 2 - v.mac) % v.block != 0)
        return KVX_ERR_TR31_BODY;
    h.blockLength = blockLength;
    h.payloadLength = static_cast<int32_t>(body / 2 - v.mac);
    h.macLength = static_cast<int32_t>(v.mac);
    return headerLength;
}

// The keys a version derives from the KBPK: the encryption key and the MAC
// key, `length` bytes each. A and C by variants; B and D by the CMAC
// derivation of X9.143 (counter, key usage, separator, algorithm, length in
// bits), one CMAC per cipher block of derived key.
struct BlockKeys {
    uint8_t encryption[32];
    uint8_t mac[32];
    int32_t length;
    BlockKeys() = default;
    BlockKeys(const BlockKeys &) = delete;
    BlockKeys &operator=(const BlockKeys &) = delete;
    ~BlockKeys() { base::wipeSecret(this, sizeof *this); }
};

// Both keys of one KBPK: the CMAC of each derivation block, its subkeys
// computed once. The 8 bytes of derivation data are a complete TDES block
// (subkey K1) and a short AES one (padded with 80 00..., subkey K2).
template <typename Key>
void deriveByCmac(const Key &kbpk, uint8_t algorithm, int32_t length, BlockKeys &keys) {
    constexpr size_t kBlock = Key::kBlock;
    uint8_t k1[kBlock], k2[kBlock];
    cmacSubkeys(kbpk, k1, k2);
    const uint8_t *subkey = kBlock == 8 ? k1 : k2;
    const unsigned bits = static_cast<unsigned>(length) * 8;
    const size_t n = static_cast<size_t>(length);
    uint8_t chunk[kBlock];
    for (uint8_t usage = 0; usage < 2; ++usage) {
        uint8_t *out = usage == 0 ? keys.encryption : keys.mac;
        uint8_t counter = 1;
        for (size_t done = 0; done < n; done += kBlock, ++counter) {
            uint8_t block[kBlock] = {counter, 0, usage, 0, 0, algorithm, static_cast<uint8_t>(bits >> 8),
                                     static_cast<uint8_t>(bits)};
            if (kBlock > 8) block[8] = 0x80;
            crypto::xorInto(block, subkey, kBlock);
            kbpk.encrypt(block, chunk);
            std::memcpy(out + done, chunk, n - done < kBlock ? n - done : kBlock);
            base::wipeSecret(block, sizeof block);
        }
    }
    base::wipeSecret(chunk, sizeof chunk);
    base::wipeSecret(k1, sizeof k1);
    base::wipeSecret(k2, sizeof k2);
}

bool deriveKeys(const Version &v, const uint8_t *kbpk, int32_t kbpkLength, BlockKeys &keys) {
    keys.length = kbpkLength;
    const size_t n = static_cast<size_t>(kbpkLength);
    if (v.id == 'A' || v.id == 'C') {
        for (size_t i = 0; i < n; ++i) {
            keys.encryption[i] = static_cast<uint8_t>(kbpk[i] ^ 0x45);
            keys.mac[i] = static_cast<uint8_t>(kbpk[i] ^ 0x4D);
        }
        return true;
    }
    if (v.id == 'B') {
        crypto::TdesKey k;
        if (!k.set(kbpk, kbpkLength)) return false;
        deriveByCmac(k, kbpkLength == 16 ? 0 : 1, kbpkLength, keys);
        return true;
    }
    crypto::AesKey k;
    if (!k.setEncrypt(kbpk, kbpkLength)) return false;
    deriveByCmac(k, static_cast<uint8_t>(kbpkLength == 16 ? 2 : kbpkLength == 24 ? 3 : 4), kbpkLength, keys);
    return true;
}

// The MAC of a message fed in pieces of any length, without a copy of the
// whole: every block but the last is chained as it arrives (CBC-MAC), the
// last kept back for CMAC's subkey. Wiped when it goes out of scope.
template <class Key>
class MacStream {
public:
    static constexpr size_t kBlock = Key::kBlock;

    explicit MacStream(const Key &key) : key_(key) {}
    ~MacStream() {
        base::wipeSecret(chain_, sizeof chain_);
        base::wipeSecret(pending_, sizeof pending_);
    }
    MacStream(const MacStream &) = delete;
    MacStream &operator=(const MacStream &) = delete;

    void add(const void *data, size_t length) {
        const auto *p = static_cast<const uint8_t *>(data);
        while (length > 0) {
            if (pendingLength_ == kBlock) {
                key_.cbcMac(chain_, pending_, kBlock);
                pendingLength_ = 0;
            }
            if (pendingLength_ == 0 && length > kBlock) {
                const size_t whole = (length - 1) / kBlock * kBlock;  // the last one kept back
                key_.cbcMac(chain_, p, whole);
                p += whole;
                length -= whole;
            }
            const size_t take = std::min(kBlock - pendingLength_, length);
            std::memcpy(pending_ + pendingLength_, p, take);
            pendingLength_ += take;
            p += take;
            length -= take;
        }
    }

    // The CBC-MAC of a message of whole blocks.
    void cbcMac(uint8_t out[kBlock]) {
        key_.cbcMac(chain_, pending_, pendingLength_);
        std::memcpy(out, chain_, kBlock);
    }

    // The CMAC: the last block XOR subkey K1 when complete, else padded with
    // 80 00... and XOR K2.
    void cmac(uint8_t out[kBlock]) {
        uint8_t k1[kBlock], k2[kBlock];
        crypto::cmacSubkeys(key_, k1, k2);
        const uint8_t *subkey = k1;
        if (pendingLength_ < kBlock) {
            std::memset(pending_ + pendingLength_, 0, kBlock - pendingLength_);
            pending_[pendingLength_] = 0x80;
            subkey = k2;
        }
        crypto::xorInto(pending_, subkey, kBlock);
        crypto::xorInto(chain_, pending_, kBlock);
        key_.encrypt(chain_, out);
        base::wipeSecret(k1, sizeof k1);
        base::wipeSecret(k2, sizeof k2);
    }

private:
    const Key &key_;
    uint8_t chain_[kBlock] = {0};
    uint8_t pending_[kBlock];
    size_t pendingLength_ = 0;
};

// The pieces of text a block's MAC covers ahead of its payload, in order:
// the header as it goes out, which wrapping builds from the caller's header
// with a new length field and a padding block.
struct HeaderPieces {
    const char *part[3];
    size_t length[3];
};

template <class Key>
void macOf(const Version &v, const Key &k, const HeaderPieces &header, const uint8_t *payload,
           size_t payloadLength, uint8_t *mac) {
    MacStream<Key> stream(k);
    for (int i = 0; i < 3; ++i) stream.add(header.part[i], header.length[i]);
    stream.add(payload, payloadLength);
    if (v.id == 'A' || v.id == 'C') {
        uint8_t chain[Key::kBlock];
        stream.cbcMac(chain);
        std::memcpy(mac, chain, v.mac);
        base::wipeSecret(chain, sizeof chain);
    } else {
        stream.cmac(mac);
    }
}

// The MAC of a block: for A and C the first 4 bytes of the CBC-MAC of the
// header and the enciphered payload; for B and D the CMAC of the header and
// the clear payload.
bool blockMac(const Version &v, const BlockKeys &keys, const HeaderPieces &header,
              const uint8_t *payload, size_t payloadLength, uint8_t *mac) {
    if (v.block == 8) {
        crypto::TdesKey k;
        if (!k.set(keys.mac, keys.length)) return false;
        macOf(v, k, header, payload, payloadLength, mac);
        return true;
    }
    crypto::AesKey k;
    if (!k.setEncrypt(keys.mac, keys.length)) return false;
    macOf(v, k, header, payload, payloadLength, mac);
    return true;
}

// CBC over the payload under the KBEK with `iv` (8 or 16 bytes).
bool cipherPayload(const Version &v, const BlockKeys &keys, bool encrypt, const uint8_t *iv,
                   const uint8_t *in, size_t length, uint8_t *out) {
    uint8_t chain[16];
    std::memcpy(chain, iv, v.block);
    if (v.block == 8) {
        crypto::TdesKey k;
        if (!k.set(keys.encryption, keys.length)) return false;
        if (encrypt)
            k.cbcEncrypt(chain, in, length, out);
        else
            k.cbcDecrypt(chain, in, length, out);
        return true;
    }
    crypto::AesKey k;
    if (!(encrypt ? k.setEncrypt(keys.encryption, keys.length) : k.setDecrypt(keys.encryption, keys.length)))
        return false;
    if (encrypt)
        k.cbcEncrypt(chain, in, length, out);
    else
        k.cbcDecrypt(chain, in, length, out);
    return true;
}

// The payload of one wrap or unwrap, clear or enciphered (the ciphers run in
// place), wiped however the call ends.
struct Work {
    uint8_t payload[kMaxPayload];
    Work() = default;
    Work(const Work &) = delete;
    Work &operator=(const Work &) = delete;
    ~Work() { base::wipeSecret(payload, sizeof payload); }
};

}  // namespace

int32_t tr31Header(const char *block, int32_t blockLength, KvxTr31Header *header) {
    if (block == nullptr || header == nullptr) return KVX_ERR_NULL;
    KvxTr31Header h;
    const int32_t r = readBlock(block, blockLength, h);
    if (r >= 0) *header = h;
    return r;
}

int32_t tr31Unwrap(const uint8_t *kbpk, int32_t kbpkLength, const char *block, int32_t blockLength,
                   KvxTr31Header *header, uint8_t *key, int32_t capacity) {
    if (kbpk == nullptr || block == nullptr || header == nullptr || key == nullptr) return KVX_ERR_NULL;
    KvxTr31Header h;
    const int32_t headerLength = readBlock(block, blockLength, h);
    if (headerLength < 0) return headerLength;
    const Version &v = *versionOf(block[0]);
    if (!kbpkLengthTaken(v, kbpkLength)) return KVX_ERR_TR31_KBPK_LENGTH;

    BlockKeys keys;
    if (!deriveKeys(v, kbpk, kbpkLength, keys)) return KVX_ERR_CRYPTO;
    const size_t hn = static_cast<size_t>(headerLength);
    const size_t pn = static_cast<size_t>(h.payloadLength);
    Work w;
    // The length field: the hex reading writes it, in a way the analyzer
    // cannot follow.
    w.payload[0] = w.payload[1] = 0;
    uint8_t given[16], mac[16];
    fromHex(block + hn, pn, w.payload);
    fromHex(block + hn + 2 * pn, v.mac, given);
    const HeaderPieces text = {{block, nullptr, nullptr}, {hn, 0, 0}};
    if (v.id == 'A' || v.id == 'C') {
        if (!blockMac(v, keys, text, w.payload, pn, mac)) return KVX_ERR_CRYPTO;
        if (!sameMac(mac, given, v.mac)) return KVX_ERR_TR31_MAC;
        if (!cipherPayload(v, keys, false, reinterpret_cast<const uint8_t *>(block), w.payload, pn,
                           w.payload))
            return KVX_ERR_CRYPTO;
    } else {
        if (!cipherPayload(v, keys, false, given, w.payload, pn, w.payload)) return KVX_ERR_CRYPTO;
        if (!blockMac(v, keys, text, w.payload, pn, mac)) return KVX_ERR_CRYPTO;
        if (!sameMac(mac, given, v.mac)) return KVX_ERR_TR31_MAC;
    }
    const unsigned bits = static_cast<unsigned>(w.payload[0]) << 8 | w.payload[1];
    const size_t keyLength = bits / 8;
    if (bits % 8 != 0 || keyLength == 0 || keyLength > pn - 2) return KVX_ERR_TR31_KEY_LENGTH;
    if (capacity < 0 || static_cast<size_t>(capacity) < keyLength) return KVX_ERR_CAPACITY;
    std::memcpy(key, w.payload + 2, keyLength);
    h.keyLength = static_cast<int32_t>(keyLength);
    *header = h;
    return h.keyLength;
}

int32_t tr31Wrap(const uint8_t *kbpk, int32_t kbpkLength, const char *header, int32_t headerLength,
                 const uint8_t *key, int32_t keyLength, int32_t maskedLength, const uint8_t *random,
                 int32_t randomLength, char *out, int32_t capacity) {
    if (kbpk == nullptr || header == nullptr) return KVX_ERR_NULL;
    if (headerLength < static_cast<int32_t>(kFixedLength) || headerLength > KVX_TR31_MAX_LENGTH)
        return KVX_ERR_LENGTH;
    KvxTr31Header h;
    const int32_t read = readHeader(header, static_cast<size_t>(headerLength), h);
    if (read < 0) return read;
    if (read != headerLength) return KVX_ERR_TR31_OPT_BLOCK;  // characters after the last block
    const Version &v = *versionOf(header[0]);
    if (!kbpkLengthTaken(v, kbpkLength)) return KVX_ERR_TR31_KBPK_LENGTH;
    if (key == nullptr) return KVX_ERR_NULL;
    if (keyLength < 1) return KVX_ERR_KEY_LENGTH;

    // The header with its padding block: the PB's ID and length and enough
    // '0' characters to end on a cipher block.
    size_t hn = static_cast<size_t>(headerLength);
    size_t pad = 0;
    if (hn % v.block != 0) {
        if (h.blockCount == KVX_TR31_MAX_BLOCKS) return KVX_ERR_TR31_OPT_COUNT;
        pad = 4 + (v.block - (hn + 4) % v.block) % v.block;
    }
    const auto blockFor = [&](size_t content) {
        const size_t payload = (2 + content + v.block - 1) / v.block * v.block;
        return hn + pad + 2 * payload + 2 * v.mac;
    };
    if (blockFor(static_cast<size_t>(keyLength)) > kMaxLength) return KVX_ERR_KEY_LENGTH;
    if (maskedLength < 0) return KVX_ERR_TR31_MASK;
    const size_t content = static_cast<size_t>(maskedLength > keyLength ? maskedLength : keyLength);
    if (blockFor(content) > kMaxLength) return KVX_ERR_TR31_MASK;
    if (out == nullptr) return KVX_ERR_NULL;
    const size_t total = blockFor(content);
    if (capacity < 0 || static_cast<size_t>(capacity) < total + 1) return KVX_ERR_CAPACITY;
    const size_t pn = (2 + content + v.block - 1) / v.block * v.block;
    const size_t padding = pn - 2 - static_cast<size_t>(keyLength);
    if (random != nullptr && (randomLength < 0 || static_cast<size_t>(randomLength) < padding))
        return KVX_ERR_RANDOM_LENGTH;

    Work w;
    uint8_t *clear = w.payload;
    clear[0] = static_cast<uint8_t>(keyLength * 8 >> 8);
    clear[1] = static_cast<uint8_t>(keyLength * 8);
    std::memcpy(clear + 2, key, static_cast<size_t>(keyLength));
    if (random != nullptr)
        std::memcpy(clear + 2 + keyLength, random, padding);
    else if (!base::systemRandom(clear + 2 + keyLength, padding))
        return KVX_ERR_RANDOM;

    // The header as it goes out, in three pieces: its fixed part with the
    // length field written and the block count raised, the caller's optional
    // blocks as they are, and the PB when needed.
    char fixed[kFixedLength], pb[4 + 16];
    std::memcpy(fixed, header, kFixedLength);
    for (size_t i = 4, t = total; i >= 1; --i, t /= 10) fixed[i] = static_cast<char>('0' + t % 10);
    if (pad != 0) {
        const int count = h.blockCount + 1;
        fixed[12] = static_cast<char>('0' + count / 10);
        fixed[13] = static_cast<char>('0' + count % 10);
        pb[0] = 'P';
        pb[1] = 'B';
        pb[2] = base::kHexUpper[pad >> 4];
        pb[3] = base::kHexUpper[pad & 15];
        std::memset(pb + 4, '0', pad - 4);
    }
    const HeaderPieces text = {{fixed, header + kFixedLength, pb},
                               {kFixedLength, hn - kFixedLength, pad}};

    BlockKeys keys;
    if (!deriveKeys(v, kbpk, kbpkLength, keys)) return KVX_ERR_CRYPTO;
    uint8_t mac[16];
    if (v.id == 'A' || v.id == 'C') {
        // The IV is the header's first cipher block.
        if (!cipherPayload(v, keys, true, reinterpret_cast<const uint8_t *>(fixed), clear, pn,
                           w.payload))
            return KVX_ERR_CRYPTO;
        if (!blockMac(v, keys, text, w.payload, pn, mac)) return KVX_ERR_CRYPTO;
    } else {
        if (!blockMac(v, keys, text, clear, pn, mac)) return KVX_ERR_CRYPTO;
        if (!cipherPayload(v, keys, true, mac, clear, pn, w.payload)) return KVX_ERR_CRYPTO;
    }
    char *to = out;
    for (int i = 0; i < 3; ++i) to = std::copy(text.part[i], text.part[i] + text.length[i], to);
    toHex(w.payload, pn, to);
    toHex(mac, v.mac, to + 2 * pn);
    out[total] = '\0';
    return static_cast<int32_t>(total);
}

int32_t keyParity(int32_t action, uint8_t *key, int32_t keyLength) {
    if (action != KVX_PARITY_CHECK && action != KVX_PARITY_SET) return KVX_ERR_PARITY_ACTION;
    if (key == nullptr) return KVX_ERR_NULL;
    if (keyLength < 1) return KVX_ERR_KEY_LENGTH;
    const size_t n = static_cast<size_t>(keyLength);
    if (action == KVX_PARITY_CHECK) {
        for (size_t i = 0; i < n; ++i)
            if (__builtin_parity(key[i]) == 0) return KVX_ERR_PARITY;
        return 0;
    }
    for (size_t i = 0; i < n; ++i)
        if (__builtin_parity(key[i]) == 0) key[i] ^= 1;
    return 0;
}

}  // namespace tr31
}  // namespace kvx
