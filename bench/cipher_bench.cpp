// TDES and AES, one block under a key scheduled on every call, AES ECB and
// CBC over 64 KB, the retail MAC over 256 bytes and AES CMAC over 1,024
// bytes, each against the ways OpenSSL offers to do the same: its low-level
// interfaces (a schedule on the stack) and EVP with a context allocated once
// outside the timing loop and re-keyed on every iteration, as the exports
// take a key on every call; for CMAC also CMAC written on one EVP AES-CBC
// context. bench.py takes the fastest baseline of a row
// ("<row>/openssl_<way>") for the ratio.
#include <openssl/aes.h>
#include <openssl/cmac.h>
#include <openssl/core_names.h>
#include <openssl/des.h>
#include <openssl/evp.h>

#include <cstdint>
#include <cstring>

#include "bench_util.h"
#include "kvx/kvx.h"

namespace {

using kvxbench::inBlock;
using kvxbench::outBlock;
using kvxbench::sameBytes;

// The ISO/IEC 9797-1 annex B key K K' and the SP 800-38B AES-128 key.
const uint8_t kTdesKey[16] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF,
                              0xFE, 0xDC, 0xBA, 0x98, 0x76, 0x54, 0x32, 0x10};
const uint8_t kAesKey[16] = {0x2b, 0x7e, 0x15, 0x16, 0x28, 0xae, 0xd2, 0xa6,
                             0xab, 0xf7, 0x15, 0x88, 0x09, 0xcf, 0x4f, 0x3c};

// Mutable inputs whose address escapes, so no call is hoisted out of the
// loop; the key is scheduled again on every call all the same.
struct Inputs {
    uint8_t key[16];
    uint8_t data[1024];
};

using Export = void (*)(const Inputs &, uint8_t *out);

// Times `work` (which writes n bytes to out) after checking that it writes
// what the row's export writes; `bytes` of data per call, for the throughput.
template <typename Work>
void timeIt(benchmark::State &state, const uint8_t key[16], Export row, size_t n, int64_t bytes,
            Work work) {
    Inputs in{};
    std::memcpy(in.key, key, 16);
    for (int i = 0; i < 1024; ++i) in.data[i] = static_cast<uint8_t>(i * 37 + 11);
    benchmark::DoNotOptimize(&in);
    uint8_t expected[16], out[16];
    row(in, expected);
    work(in, out);
    if (!sameBytes(state, out, expected, n)) return;
    for (auto _ : state) {
        work(in, out);
        benchmark::DoNotOptimize(out);
        benchmark::ClobberMemory();
    }
    if (bytes > 0) state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * bytes);
}

// An EVP cipher context made once for `name`, re-keyed by each iteration.
class EvpCipher {
public:
    EvpCipher(const char *name, const uint8_t *key)
        : cipher_(EVP_CIPHER_fetch(nullptr, name, nullptr)), ctx_(EVP_CIPHER_CTX_new()) {
        EVP_EncryptInit_ex2(ctx_, cipher_, key, nullptr, nullptr);
        EVP_CIPHER_CTX_set_padding(ctx_, 0);
    }
    ~EvpCipher() {
        EVP_CIPHER_CTX_free(ctx_);
        EVP_CIPHER_free(cipher_);
    }
    EvpCipher(const EvpCipher &) = delete;
    EvpCipher &operator=(const EvpCipher &) = delete;

    void encrypt(const uint8_t *key, const uint8_t *in, int n, uint8_t *out) {
        int written = 0;
        EVP_EncryptInit_ex2(ctx_, nullptr, key, nullptr, nullptr);
        EVP_EncryptUpdate(ctx_, out, &written, in, n);
    }

    // Re-keyed (key null: the key kept) with a new IV, then n bytes.
    void encryptWithIv(const uint8_t *key, const uint8_t *iv, const uint8_t *in, int n,
                       uint8_t *out) {
        EVP_EncryptInit_ex2(ctx_, nullptr, key, iv, nullptr);
        update(in, n, out);
    }

    // n more bytes on the chain so far.
    void update(const uint8_t *in, int n, uint8_t *out) {
        int written = 0;
        EVP_EncryptUpdate(ctx_, out, &written, in, n);
    }

private:
    EVP_CIPHER *cipher_;
    EVP_CIPHER_CTX *ctx_;
};

// ---- TDES, one block, 16-byte key -------------------------------------------

void tdesKvx(const Inputs &in, uint8_t *out) { kvx_tdes_ecb(KVX_ENCRYPT, in.key, 16, in.data, 8, out); }

void TdesEcbKvx(benchmark::State &state) { timeIt(state, kTdesKey, tdesKvx, 8, 0, tdesKvx); }

void TdesEcbLow(benchmark::State &state) {
    timeIt(state, kTdesKey, tdesKvx, 8, 0, [](const Inputs &in, uint8_t *out) {
        DES_key_schedule k1, k2;
        DES_set_key_unchecked(inBlock(in.key), &k1);
        DES_set_key_unchecked(inBlock(in.key + 8), &k2);
        DES_ecb3_encrypt(inBlock(in.data), outBlock(out), &k1, &k2, &k1, DES_ENCRYPT);
    });
}

void TdesEcbEvp(benchmark::State &state) {
    EvpCipher evp("DES-EDE-ECB", kTdesKey);
    timeIt(state, kTdesKey, tdesKvx, 8, 0,
           [&evp](const Inputs &in, uint8_t *out) { evp.encrypt(in.key, in.data, 8, out); });
}

BENCHMARK(TdesEcbKvx)->Name("kvx_tdes_ecb_one_block/kvx");
BENCHMARK(TdesEcbLow)->Name("kvx_tdes_ecb_one_block/openssl_low");
BENCHMARK(TdesEcbEvp)->Name("kvx_tdes_ecb_one_block/openssl_evp");

// ---- AES, one block, 16-byte key --------------------------------------------

void aesKvx(const Inputs &in, uint8_t *out) { kvx_aes_ecb(KVX_ENCRYPT, in.key, 16, in.data, 16, out); }

void AesEcbKvx(benchmark::State &state) { timeIt(state, kAesKey, aesKvx, 16, 0, aesKvx); }

void AesEcbLow(benchmark::State &state) {
    timeIt(state, kAesKey, aesKvx, 16, 0, [](const Inputs &in, uint8_t *out) {
        AES_KEY schedule;
        AES_set_encrypt_key(in.key, 128, &schedule);
        AES_encrypt(in.data, out, &schedule);
    });
}

void AesEcbEvp(benchmark::State &state) {
    EvpCipher evp("AES-128-ECB", kAesKey);
    timeIt(state, kAesKey, aesKvx, 16, 0,
           [&evp](const Inputs &in, uint8_t *out) { evp.encrypt(in.key, in.data, 16, out); });
}

BENCHMARK(AesEcbKvx)->Name("kvx_aes_ecb_one_block/kvx");
BENCHMARK(AesEcbLow)->Name("kvx_aes_ecb_one_block/openssl_low");
BENCHMARK(AesEcbEvp)->Name("kvx_aes_ecb_one_block/openssl_evp");

// ---- AES-128 over 64 KB: ECB both ways, CBC both ways ---------------------------

constexpr int kBulk = 64 * 1024;

// A 64 KB buffer of its own for each side, filled the same way.
struct Bulk {
    uint8_t key[16];
    uint8_t iv[16];
    alignas(64) uint8_t in[kBulk];
    alignas(64) uint8_t out[kBulk];
};

Bulk &bulkInputs() {
    static Bulk b;
    std::memcpy(b.key, kAesKey, 16);
    for (int i = 0; i < 16; ++i) b.iv[i] = static_cast<uint8_t>(i * 11 + 5);
    for (int i = 0; i < kBulk; ++i) b.in[i] = static_cast<uint8_t>(i * 37 + 11);
    return b;
}

enum class BulkOp { kEcbEncrypt, kEcbDecrypt, kCbcEncrypt, kCbcDecrypt };

int32_t bulkKvx(BulkOp op, Bulk &b) {
    const int32_t mode =
        op == BulkOp::kEcbEncrypt || op == BulkOp::kCbcEncrypt ? KVX_ENCRYPT : KVX_DECRYPT;
    if (op == BulkOp::kEcbEncrypt || op == BulkOp::kEcbDecrypt)
        return kvx_aes_ecb(mode, b.key, 16, b.in, kBulk, b.out);
    return kvx_aes_cbc(mode, b.key, 16, b.iv, b.in, kBulk, b.out);
}

const char *bulkCipherName(BulkOp op) {
    return op == BulkOp::kEcbEncrypt || op == BulkOp::kEcbDecrypt ? "AES-128-ECB" : "AES-128-CBC";
}

template <BulkOp Op>
void BulkKvx(benchmark::State &state) {
    Bulk &b = bulkInputs();
    benchmark::DoNotOptimize(&b);
    for (auto _ : state) {
        benchmark::DoNotOptimize(bulkKvx(Op, b));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kBulk);
}

// EVP, its context made once and keyed (with the IV) on every iteration, as
// the export takes key and IV on every call; checked against the export.
template <BulkOp Op>
void BulkEvp(benchmark::State &state) {
    Bulk &b = bulkInputs();
    static uint8_t expected[kBulk];
    bulkKvx(Op, b);
    std::memcpy(expected, b.out, kBulk);
    const bool encrypt = Op == BulkOp::kEcbEncrypt || Op == BulkOp::kCbcEncrypt;
    const bool cbc = Op == BulkOp::kCbcEncrypt || Op == BulkOp::kCbcDecrypt;
    EVP_CIPHER *cipher = EVP_CIPHER_fetch(nullptr, bulkCipherName(Op), nullptr);
    EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
    EVP_CipherInit_ex2(ctx, cipher, b.key, cbc ? b.iv : nullptr, encrypt ? 1 : 0, nullptr);
    EVP_CIPHER_CTX_set_padding(ctx, 0);
    auto work = [&]() {
        int written = 0;
        EVP_CipherInit_ex2(ctx, nullptr, b.key, cbc ? b.iv : nullptr, -1, nullptr);
        EVP_CipherUpdate(ctx, b.out, &written, b.in, kBulk);
    };
    work();
    if (sameBytes(state, b.out, expected, kBulk)) {
        benchmark::DoNotOptimize(&b);
        for (auto _ : state) {
            work();
            benchmark::ClobberMemory();
        }
        state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kBulk);
    }
    EVP_CIPHER_CTX_free(ctx);
    EVP_CIPHER_free(cipher);
}

BENCHMARK(BulkKvx<BulkOp::kEcbEncrypt>)->Name("kvx_aes_ecb_encrypt_64k/kvx");
BENCHMARK(BulkEvp<BulkOp::kEcbEncrypt>)->Name("kvx_aes_ecb_encrypt_64k/openssl_evp");
BENCHMARK(BulkKvx<BulkOp::kEcbDecrypt>)->Name("kvx_aes_ecb_decrypt_64k/kvx");
BENCHMARK(BulkEvp<BulkOp::kEcbDecrypt>)->Name("kvx_aes_ecb_decrypt_64k/openssl_evp");
BENCHMARK(BulkKvx<BulkOp::kCbcEncrypt>)->Name("kvx_aes_cbc_encrypt_64k/kvx");
BENCHMARK(BulkEvp<BulkOp::kCbcEncrypt>)->Name("kvx_aes_cbc_encrypt_64k/openssl_evp");
BENCHMARK(BulkKvx<BulkOp::kCbcDecrypt>)->Name("kvx_aes_cbc_decrypt_64k/kvx");
BENCHMARK(BulkEvp<BulkOp::kCbcDecrypt>)->Name("kvx_aes_cbc_decrypt_64k/openssl_evp");

// ---- Retail MAC (algorithm 3, padding method 1) over 256 bytes ---------------

void retailKvx(const Inputs &in, uint8_t *out) {
    kvx_mac(KVX_MAC_ISO9797_3, KVX_PADDING_METHOD_1, in.key, 16, in.data, 256, out);
}

void RetailKvx(benchmark::State &state) { timeIt(state, kTdesKey, retailKvx, 8, 256, retailKvx); }

// Single-DES CBC under K1 by OpenSSL's CBC checksum (256 bytes are whole
// blocks, so no padding is needed), then decrypt under K2, encrypt under K1.
void RetailCksum(benchmark::State &state) {
    timeIt(state, kTdesKey, retailKvx, 8, 256, [](const Inputs &in, uint8_t *out) {
        DES_key_schedule k1, k2;
        DES_set_key_unchecked(inBlock(in.key), &k1);
        DES_set_key_unchecked(inBlock(in.key + 8), &k2);
        DES_cblock iv = {0};
        DES_cbc_cksum(in.data, outBlock(out), 256, &k1, &iv);
        DES_ecb_encrypt(inBlock(out), outBlock(out), &k2, DES_DECRYPT);
        DES_ecb_encrypt(inBlock(out), outBlock(out), &k1, DES_ENCRYPT);
    });
}

// The same with a block loop over DES_ecb_encrypt.
void RetailLoop(benchmark::State &state) {
    timeIt(state, kTdesKey, retailKvx, 8, 256, [](const Inputs &in, uint8_t *out) {
        DES_key_schedule k1, k2;
        DES_set_key_unchecked(inBlock(in.key), &k1);
        DES_set_key_unchecked(inBlock(in.key + 8), &k2);
        uint8_t acc[8] = {0};
        for (int i = 0; i < 256; i += 8) {
            for (int j = 0; j < 8; ++j) acc[j] ^= in.data[i + j];
            DES_ecb_encrypt(inBlock(acc), outBlock(acc), &k1, DES_ENCRYPT);
        }
        DES_ecb_encrypt(inBlock(acc), outBlock(acc), &k2, DES_DECRYPT);
        DES_ecb_encrypt(inBlock(acc), outBlock(out), &k1, DES_ENCRYPT);
    });
}

// The same over a key prepared once (kvx_key_prepare), as a host MACs every
// message under the same key; the baseline's schedules are made once too.
const KvxPreparedKey &preparedRetailKey(const uint8_t *key) {
    static const KvxPreparedKey prepared = [key] {
        KvxPreparedKey p;
        kvx_key_prepare(KVX_CIPHER_TDES, key, 16, &p);
        return p;
    }();
    return prepared;
}

void retailPreparedKvx(const Inputs &in, uint8_t *out) {
    kvx_mac_prepared(KVX_MAC_ISO9797_3, KVX_PADDING_METHOD_1, &preparedRetailKey(in.key), in.data, 256, out);
}

void RetailPreparedKvx(benchmark::State &state) { timeIt(state, kTdesKey, retailKvx, 8, 256, retailPreparedKvx); }

void RetailPreparedCksum(benchmark::State &state) {
    DES_key_schedule k1, k2;
    DES_set_key_unchecked(inBlock(kTdesKey), &k1);
    DES_set_key_unchecked(inBlock(kTdesKey + 8), &k2);
    timeIt(state, kTdesKey, retailKvx, 8, 256, [&k1, &k2](const Inputs &in, uint8_t *out) {
        DES_cblock iv = {0};
        DES_cbc_cksum(in.data, outBlock(out), 256, &k1, &iv);
        DES_ecb_encrypt(inBlock(out), outBlock(out), &k2, DES_DECRYPT);
        DES_ecb_encrypt(inBlock(out), outBlock(out), &k1, DES_ENCRYPT);
    });
}

// ---- Retail MAC of many messages under one prepared key ----------------------

// Eight messages of 104 bytes (13 blocks, a short authorisation's MAC input),
// at different places in the data, in one kvx_mac_prepared_many call against
// one kvx_mac_prepared call each; both checked to give the same MACs.
constexpr int kManyMessages = 8;
constexpr int32_t kManyLength = 104;

template <bool kBatch>
void RetailMany(benchmark::State &state) {
    Inputs in{};
    for (int i = 0; i < 1024; ++i) in.data[i] = static_cast<uint8_t>(i * 37 + 11);
    const KvxPreparedKey &key = preparedRetailKey(kTdesKey);
    const uint8_t *data[kManyMessages];
    int32_t lengths[kManyMessages];
    for (int i = 0; i < kManyMessages; ++i) {
        data[i] = in.data + 112 * i;
        lengths[i] = kManyLength;
    }
    uint8_t macs[8 * kManyMessages], expected[8 * kManyMessages];
    const auto work = [&] {
        if (kBatch) {
            kvx_mac_prepared_many(KVX_MAC_ISO9797_3, KVX_PADDING_METHOD_1, &key, kManyMessages, data, lengths,
                                  macs, static_cast<int32_t>(sizeof macs));
        } else {
            for (int i = 0; i < kManyMessages; ++i)
                kvx_mac_prepared(KVX_MAC_ISO9797_3, KVX_PADDING_METHOD_1, &key, data[i], lengths[i], macs + 8 * i);
        }
    };
    for (int i = 0; i < kManyMessages; ++i)
        kvx_mac_prepared(KVX_MAC_ISO9797_3, KVX_PADDING_METHOD_1, &key, data[i], lengths[i], expected + 8 * i);
    work();
    if (!sameBytes(state, macs, expected, sizeof macs)) return;
    for (auto _ : state) {
        work();
        benchmark::DoNotOptimize(macs);
        benchmark::ClobberMemory();
    }
}

BENCHMARK(RetailKvx)->Name("kvx_mac_retail/kvx/256");
BENCHMARK(RetailCksum)->Name("kvx_mac_retail/openssl_cksum/256");
BENCHMARK(RetailLoop)->Name("kvx_mac_retail/openssl_low/256");
BENCHMARK(RetailPreparedKvx)->Name("kvx_mac_retail_prepared/kvx/256");
BENCHMARK(RetailPreparedCksum)->Name("kvx_mac_retail_prepared/openssl_cksum/256");
BENCHMARK(RetailMany<true>)->Name("kvx_mac_retail_many/kvx/8x104");
BENCHMARK(RetailMany<false>)->Name("kvx_mac_retail_many/baseline_one_call_each/8x104");

// ---- CMAC under AES-128 over 1,024 bytes --------------------------------------

void cmacKvx(const Inputs &in, uint8_t *out) {
    kvx_mac(KVX_MAC_CMAC_AES, KVX_PADDING_NONE, in.key, 16, in.data, 1024, out);
}

void CmacKvx(benchmark::State &state) { timeIt(state, kAesKey, cmacKvx, 16, 1024, cmacKvx); }

// EVP_MAC with its context and cipher set once; the key is given on every
// iteration.
void CmacEvpMac(benchmark::State &state) {
    EVP_MAC *mac = EVP_MAC_fetch(nullptr, "CMAC", nullptr);
    EVP_MAC_CTX *ctx = EVP_MAC_CTX_new(mac);
    char cipher[] = "AES-128-CBC";
    const OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_CIPHER, cipher, 0),
                                 OSSL_PARAM_construct_end()};
    EVP_MAC_CTX_set_params(ctx, params);
    timeIt(state, kAesKey, cmacKvx, 16, 1024, [ctx](const Inputs &in, uint8_t *out) {
        size_t n = 0;
        EVP_MAC_init(ctx, in.key, 16, nullptr);
        EVP_MAC_update(ctx, in.data, 1024);
        EVP_MAC_final(ctx, out, &n, 16);
    });
    EVP_MAC_CTX_free(ctx);
    EVP_MAC_free(mac);
}

// OpenSSL's older CMAC interface, its context made once.
void CmacCtx(benchmark::State &state) {
    CMAC_CTX *ctx = CMAC_CTX_new();
    const EVP_CIPHER *cipher = EVP_aes_128_cbc();
    timeIt(state, kAesKey, cmacKvx, 16, 1024, [ctx, cipher](const Inputs &in, uint8_t *out) {
        size_t n = 0;
        CMAC_Init(ctx, in.key, 16, cipher, nullptr);
        CMAC_Update(ctx, in.data, 1024);
        CMAC_Final(ctx, out, &n);
    });
    CMAC_CTX_free(ctx);
}

// CMAC written on one EVP AES-128-CBC context, made once and re-keyed on
// every iteration: L = E(0) from one zero block, K1 from L (SP 800-38B 6.1),
// CBC over all but the last block in one call, then the last block XOR K1
// (1,024 bytes are whole blocks) through the same chain.
void CmacEvpCbc(benchmark::State &state) {
    EvpCipher evp("AES-128-CBC", kAesKey);
    timeIt(state, kAesKey, cmacKvx, 16, 1024, [&evp](const Inputs &in, uint8_t *out) {
        static const uint8_t zero[16] = {0};
        uint8_t l[16], k1[16], last[16], scratch[1024];
        evp.encryptWithIv(in.key, zero, zero, 16, l);
        for (int i = 0; i < 16; ++i)
            k1[i] = static_cast<uint8_t>(l[i] << 1 | (i < 15 ? l[i + 1] >> 7 : 0));
        if (l[0] & 0x80) k1[15] ^= 0x87;
        for (int i = 0; i < 16; ++i) last[i] = in.data[1008 + i] ^ k1[i];
        evp.encryptWithIv(nullptr, zero, in.data, 1008, scratch);
        evp.update(last, 16, out);
    });
}

BENCHMARK(CmacKvx)->Name("kvx_mac_cmac_aes/kvx/1024");
BENCHMARK(CmacEvpCbc)->Name("kvx_mac_cmac_aes/openssl_evp_cbc/1024");
BENCHMARK(CmacEvpMac)->Name("kvx_mac_cmac_aes/openssl_evp_mac/1024");
BENCHMARK(CmacCtx)->Name("kvx_mac_cmac_aes/openssl_cmac_ctx/1024");

}  // namespace
