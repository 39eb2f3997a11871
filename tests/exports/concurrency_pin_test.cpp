// The PIN block exports called from 16 threads at once (harness:
// concurrency.h), with the caller's random bytes so that every work item's
// blocks are reproducible.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "exports/concurrency.h"
#include "kvx/kvx.h"

namespace {

using kvxtest::Stream;
using kvxtest::Transcript;

std::vector<uint8_t> runPinExports(uint64_t seed) {
    Stream s{seed};
    Transcript t;
    const int32_t formats[] = {KVX_PIN_FORMAT_0, KVX_PIN_FORMAT_1, KVX_PIN_FORMAT_3, KVX_PIN_FORMAT_4};
    const int32_t from = formats[s.next() % 4], to = formats[s.next() % 4];
    const int32_t fromKey = (from == KVX_PIN_FORMAT_4 ? 16 : 8) + 8 * (s.next() % 3);
    const int32_t toKey = (to == KVX_PIN_FORMAT_4 ? 16 : 8) + 8 * (s.next() % 3);
    uint8_t keys[64], random[8], block[KVX_PIN_BLOCK_MAX] = {}, other[KVX_PIN_BLOCK_MAX] = {};
    s.fill(keys, sizeof keys);
    s.fill(random, sizeof random);
    char pin[13] = {}, pan[20] = {}, back[KVX_PIN_TEXT_MAX] = {};
    s.digits(pin, 4 + s.next() % 9);
    s.digits(pan, 12 + s.next() % 8);
    t.putInt(kvx_pin_encrypt(from, pin, pan, keys, fromKey, random, 8, block));
    t.put(block, sizeof block);
    t.putInt(kvx_pin_decrypt(from, block, pan, keys, fromKey, back));
    t.put(back, sizeof back);
    t.putInt(kvx_pin_translate(from, keys, fromKey, block, to, keys + 32, toKey, pan, random, 8, other));
    t.put(other, sizeof other);
    // The same translation under prepared keys, one of them shared by every
    // thread (prepared once, only read).
    static const KvxPreparedKey shared = [] {
        const uint8_t key[16] = {0x89, 0xAB, 0xCD, 0xEF, 0x01, 0x23, 0x45, 0x67,
                                 0x76, 0x54, 0x32, 0x10, 0xFE, 0xDC, 0xBA, 0x98};
        KvxPreparedKey k;
        kvx_key_prepare(KVX_CIPHER_TDES, key, 16, &k);
        return k;
    }();
    KvxPreparedKey fromPrepared, toPrepared;
    kvx_key_prepare(from == KVX_PIN_FORMAT_4 ? KVX_CIPHER_AES : KVX_CIPHER_TDES, keys, fromKey, &fromPrepared);
    kvx_key_prepare(to == KVX_PIN_FORMAT_4 ? KVX_CIPHER_AES : KVX_CIPHER_TDES, keys + 32, toKey, &toPrepared);
    uint8_t again[KVX_PIN_BLOCK_MAX] = {};
    t.putInt(kvx_pin_translate_prepared(from, &fromPrepared, block, to, &toPrepared, pan, random, 8, again));
    t.put(again, sizeof again);
    t.putInt(kvx_pin_translate_prepared(from, &fromPrepared, block, KVX_PIN_FORMAT_0, &shared, pan, random, 8, again));
    t.put(again, sizeof again);
    // The block among others in one call (a damaged copy among them), to
    // the shared key.
    uint8_t blocks[6 * KVX_PIN_BLOCK_MAX] = {}, outs[6 * 8] = {};
    const char *pans[6];
    int32_t results[6] = {};
    uint8_t randoms[6 * 8];
    const size_t size = from == KVX_PIN_FORMAT_4 ? 16 : 8;
    for (size_t i = 0; i < 6; ++i) {
        std::memcpy(blocks + i * size, block, size);
        std::memcpy(randoms + 8 * i, random, 8);
        pans[i] = pan;
    }
    blocks[3 * size + s.next() % size] ^= 0x5A;
    t.putInt(kvx_pin_translate_prepared_many(from, &fromPrepared, 6, blocks, static_cast<int32_t>(6 * size), pans,
                                             KVX_PIN_FORMAT_0, &shared, randoms, sizeof randoms, results, outs,
                                             sizeof outs));
    t.put(results, sizeof results);
    t.put(outs, sizeof outs);
    kvx_key_wipe(&fromPrepared);
    kvx_key_wipe(&toPrepared);
    std::memset(back, 0, sizeof back);
    t.putInt(kvx_pin_decrypt(to, other, pan, keys + 32, toKey, back));
    t.put(back, sizeof back);
    // A damaged block is refused the same way on every thread.
    other[s.next() % 8] ^= static_cast<uint8_t>(1 + s.next() % 255);
    t.putInt(kvx_pin_decrypt(to, other, pan, keys + 32, toKey, back));
    return t.bytes;
}

TEST(Concurrency, PinBlockExportsSixteenThreadsMatchOneThread) {
    kvxtest::expectThreadsMatchOneThread(runPinExports);
}

}  // namespace
