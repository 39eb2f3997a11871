// Prepared keys through libkvx.so: kvx_mac_prepared gives kvx_mac's MAC on
// the published vectors and on random keys and data of every algorithm,
// padding and key length (and OpenSSL's, through the EVP references); a
// copy of a prepared key works like the original; and every refusal of
// kvx_key_prepare, kvx_key_wipe and kvx_mac_prepared returns its code with
// the struct or the output untouched. kvx_mac_prepared_many gives each
// message kvx_mac_prepared's MAC (and OpenSSL's) in batches of every size
// and mix of lengths, and its refusals write nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "crypto/evp_reference.h"
#include "kvx/kvx.h"
#include "vectors/cipher_vectors.h"

namespace {

using kvxtest::Bytes;
using kvxtest::fromHex;
using kvxtest::toHex;

int32_t cipherOf(int32_t algorithm) { return algorithm == KVX_MAC_CMAC_AES ? KVX_CIPHER_AES : KVX_CIPHER_TDES; }

// A prepared key, wiped when the test is done with it.
struct Prepared {
    KvxPreparedKey key;
    Prepared(int32_t cipher, const Bytes &bytes) {
        EXPECT_EQ(kvx_key_prepare(cipher, bytes.data(), static_cast<int32_t>(bytes.size()), &key), 0);
    }
    ~Prepared() { kvx_key_wipe(&key); }
    Prepared(const Prepared &) = delete;
    Prepared &operator=(const Prepared &) = delete;
};

// kvx_mac over the raw key and kvx_mac_prepared over its prepared form, with
// their results: equal, or the test fails.
Bytes bothMacs(int32_t algorithm, int32_t padding, const Bytes &key, const Bytes &data) {
    uint8_t raw[KVX_MAC_MAX], prepared[KVX_MAC_MAX];
    const int32_t n = kvx_mac(algorithm, padding, key.data(), static_cast<int32_t>(key.size()), data.data(),
                              static_cast<int32_t>(data.size()), raw);
    const Prepared p(cipherOf(algorithm), key);
    const int32_t m =
        kvx_mac_prepared(algorithm, padding, &p.key, data.data(), static_cast<int32_t>(data.size()), prepared);
    EXPECT_EQ(n, m);
    if (n <= 0 || n != m) return {};
    EXPECT_EQ(toHex(Bytes(raw, raw + n)), toHex(Bytes(prepared, prepared + m)));
    return Bytes(prepared, prepared + m);
}

// The published MAC vector tables, by algorithm.
struct MacTable {
    int32_t algorithm;
    const kvxtest::MacKnownAnswer *rows;
    size_t count;
};
const MacTable kMacTables[] = {
    {KVX_MAC_ISO9797_1, kvxtest::kIso9797Alg1Vectors, std::size(kvxtest::kIso9797Alg1Vectors)},
    {KVX_MAC_ISO9797_3, kvxtest::kIso9797Alg3Vectors, std::size(kvxtest::kIso9797Alg3Vectors)},
    {KVX_MAC_CMAC_TDES, kvxtest::kCmacTdesVectors, std::size(kvxtest::kCmacTdesVectors)},
    {KVX_MAC_CMAC_AES, kvxtest::kCmacAesVectors, std::size(kvxtest::kCmacAesVectors)},
};

TEST(PreparedMac, PublishedVectors) {
    for (const MacTable &t : kMacTables)
        for (size_t i = 0; i < t.count; ++i) {
            const kvxtest::MacKnownAnswer &v = t.rows[i];
            SCOPED_TRACE(v.source);
            const Bytes mac = fromHex(v.mac);
            const Bytes got = bothMacs(t.algorithm, v.padding, fromHex(v.key), fromHex(v.data));
            ASSERT_GE(got.size(), mac.size());
            EXPECT_EQ(toHex(Bytes(got.begin(), got.begin() + static_cast<long>(mac.size()))), toHex(mac));
        }
}

// Random keys and data, every algorithm, key length and padding, the lengths
// a message MAC takes (short, whole and part blocks) and a few long ones;
// OpenSSL's CMAC as a third opinion where EVP has it.
TEST(PreparedMac, RandomInputsMatchTheRawKeyCall) {
    struct Kind {
        int32_t algorithm;
        std::vector<int32_t> keyLengths, paddings;
    };
    const Kind kinds[] = {
        {KVX_MAC_ISO9797_1, {8, 16, 24}, {1, 2, 3}},
        {KVX_MAC_ISO9797_3, {16, 24}, {1, 2, 3}},
        {KVX_MAC_CMAC_TDES, {8, 16, 24}, {0}},
        {KVX_MAC_CMAC_AES, {16, 24, 32}, {0}},
    };
    std::mt19937 rng(24);
    for (const Kind &k : kinds)
        for (int32_t keyLength : k.keyLengths)
            for (int32_t padding : k.paddings)
                for (size_t n : {0, 1, 7, 8, 9, 16, 33, 100, 181, 256, 1024, 1500}) {
                    SCOPED_TRACE("algorithm " + std::to_string(k.algorithm) + ", key " + std::to_string(keyLength) +
                                 ", padding " + std::to_string(padding) + ", length " + std::to_string(n));
                    Bytes key(static_cast<size_t>(keyLength)), data(n);
                    for (uint8_t &b : key) b = static_cast<uint8_t>(rng());
                    for (uint8_t &b : data) b = static_cast<uint8_t>(rng());
                    const Bytes got = bothMacs(k.algorithm, padding, key, data);
                    if (k.algorithm == KVX_MAC_CMAC_AES) {
                        EXPECT_EQ(toHex(got), toHex(kvxtest::refCmacAes(key, data)));
                    } else if (k.algorithm == KVX_MAC_CMAC_TDES) {
                        EXPECT_EQ(toHex(got), toHex(kvxtest::refCmacTdes(key, data)));
                    }
                }
}

// A copy made with memcpy into other memory (another alignment too) MACs as
// the original does, and wiping the original leaves the copy working.
TEST(PreparedKey, ACopyWorksOnItsOwn) {
    const Bytes key = fromHex("0123456789ABCDEFFEDCBA9876543210");
    const Bytes aesKey = fromHex("2B7E151628AED2A6ABF7158809CF4F3C");
    const Bytes data = fromHex(KVX_ISO9797_STRING_1);
    for (int32_t algorithm : {KVX_MAC_ISO9797_3, KVX_MAC_CMAC_AES}) {
        const bool aes = algorithm == KVX_MAC_CMAC_AES;
        const int32_t padding = aes ? KVX_PADDING_NONE : KVX_PADDING_METHOD_1;
        KvxPreparedKey original;
        ASSERT_EQ(kvx_key_prepare(cipherOf(algorithm), (aes ? aesKey : key).data(), 16, &original), 0);
        std::vector<uint64_t> words(sizeof(KvxPreparedKey) / 8 + 1);
        std::memcpy(&words[1], &original, sizeof original);
        KvxPreparedKey *copy = reinterpret_cast<KvxPreparedKey *>(&words[1]);
        uint8_t a[KVX_MAC_MAX], b[KVX_MAC_MAX];
        const int32_t n = kvx_mac_prepared(algorithm, padding, &original, data.data(), 24, a);
        ASSERT_GT(n, 0);
        kvx_key_wipe(&original);
        EXPECT_EQ(kvx_mac_prepared(algorithm, padding, copy, data.data(), 24, b), n);
        EXPECT_EQ(Bytes(a, a + n), Bytes(b, b + n));
        EXPECT_EQ(kvx_mac_prepared(algorithm, padding, &original, data.data(), 24, b), KVX_ERR_PREPARED_KEY);
        kvx_key_wipe(copy);
    }
}

TEST(PreparedKey, PrepareRefusalsLeaveTheStructUntouched) {
    const Bytes key(32, 0x5C);
    struct Case {
        int32_t cipher;
        const uint8_t *key;
        int32_t length;
        int32_t error;
    };
    const Case cases[] = {
        {0, key.data(), 16, KVX_ERR_CIPHER},
        {3, key.data(), 16, KVX_ERR_CIPHER},
        {KVX_CIPHER_TDES, nullptr, 16, KVX_ERR_NULL},
        {KVX_CIPHER_TDES, key.data(), 32, KVX_ERR_KEY_LENGTH},
        {KVX_CIPHER_TDES, key.data(), 0, KVX_ERR_KEY_LENGTH},
        {KVX_CIPHER_TDES, key.data(), -8, KVX_ERR_KEY_LENGTH},
        {KVX_CIPHER_AES, key.data(), 8, KVX_ERR_KEY_LENGTH},
        {KVX_CIPHER_AES, key.data(), 20, KVX_ERR_KEY_LENGTH},
    };
    for (const Case &c : cases) {
        KvxPreparedKey p;
        std::memset(&p, 0xA5, sizeof p);
        EXPECT_EQ(kvx_key_prepare(c.cipher, c.key, c.length, &p), c.error) << c.cipher << " " << c.length;
        for (size_t i = 0; i < sizeof p; ++i)
            ASSERT_EQ(reinterpret_cast<const uint8_t *>(&p)[i], 0xA5) << "byte " << i << " written";
    }
    EXPECT_EQ(kvx_key_prepare(KVX_CIPHER_TDES, key.data(), 16, nullptr), KVX_ERR_NULL);
    EXPECT_EQ(kvx_key_wipe(nullptr), KVX_ERR_NULL);

    // What a success leaves: the header says what was prepared; a wipe
    // leaves zeros only.
    KvxPreparedKey p;
    ASSERT_EQ(kvx_key_prepare(KVX_CIPHER_AES, key.data(), 24, &p), 0);
    EXPECT_EQ(p.cipher, KVX_CIPHER_AES);
    EXPECT_EQ(p.keyLength, 24);
    EXPECT_NE(p.tag, 0u);
    EXPECT_EQ(kvx_key_wipe(&p), 0);
    for (size_t i = 0; i < sizeof p; ++i) ASSERT_EQ(reinterpret_cast<const uint8_t *>(&p)[i], 0) << "byte " << i;
}

// Each refusal of kvx_mac_prepared in its order, out untouched; a struct
// never prepared, wiped, of the other cipher, or whose header the caller
// changed is refused rather than read.
TEST(PreparedMac, RefusalsInOrderWriteNothing) {
    const Bytes tdes = fromHex("0123456789ABCDEFFEDCBA9876543210");
    const Prepared t16(KVX_CIPHER_TDES, tdes), t8(KVX_CIPHER_TDES, Bytes(tdes.begin(), tdes.begin() + 8)),
        a16(KVX_CIPHER_AES, tdes);
    KvxPreparedKey zero{}, lengthChanged = t16.key, cipherChanged = t16.key, garbage;
    lengthChanged.keyLength = 24;  // the schedules are those of a 16-byte key
    cipherChanged.cipher = KVX_CIPHER_AES;
    std::memset(&garbage, 0x5A, sizeof garbage);
    garbage.tag = t16.key.tag;
    garbage.cipher = KVX_CIPHER_AES;
    garbage.keyLength = 16;
    const uint8_t data[16] = {1, 2, 3};
    struct Case {
        const char *what;
        int32_t algorithm, padding;
        const KvxPreparedKey *key;
        const uint8_t *data;
        int32_t length;
        bool out;
        int32_t error;
    };
    const Case cases[] = {
        {"algorithm", 4, 1, &t16.key, data, 16, true, KVX_ERR_ALGORITHM},
        {"algorithm before padding", 0, 9, nullptr, data, 16, true, KVX_ERR_ALGORITHM},
        {"padding 0 for algorithm 3", KVX_MAC_ISO9797_3, 0, &t16.key, data, 16, true, KVX_ERR_PADDING},
        {"padding for CMAC", KVX_MAC_CMAC_TDES, 1, &t16.key, data, 16, true, KVX_ERR_PADDING},
        {"padding before key", KVX_MAC_ISO9797_1, 4, nullptr, data, 16, true, KVX_ERR_PADDING},
        {"null key", KVX_MAC_ISO9797_1, 1, nullptr, data, 16, true, KVX_ERR_NULL},
        {"never prepared", KVX_MAC_ISO9797_1, 1, &zero, data, 16, true, KVX_ERR_PREPARED_KEY},
        {"AES key for the retail MAC", KVX_MAC_ISO9797_3, 1, &a16.key, data, 16, true, KVX_ERR_PREPARED_KEY},
        {"TDES key for CMAC-AES", KVX_MAC_CMAC_AES, 0, &t16.key, data, 16, true, KVX_ERR_PREPARED_KEY},
        {"key length changed", KVX_MAC_ISO9797_1, 1, &lengthChanged, data, 16, true, KVX_ERR_PREPARED_KEY},
        {"cipher changed", KVX_MAC_CMAC_AES, 0, &cipherChanged, data, 16, true, KVX_ERR_PREPARED_KEY},
        {"opaque words not a schedule", KVX_MAC_CMAC_AES, 0, &garbage, data, 16, true, KVX_ERR_PREPARED_KEY},
        {"prepared before data", KVX_MAC_ISO9797_1, 1, &zero, nullptr, 16, true, KVX_ERR_PREPARED_KEY},
        {"8-byte key for the retail MAC", KVX_MAC_ISO9797_3, 1, &t8.key, data, 16, true, KVX_ERR_KEY_LENGTH},
        {"null data", KVX_MAC_ISO9797_1, 1, &t16.key, nullptr, 16, true, KVX_ERR_NULL},
        {"negative length", KVX_MAC_ISO9797_1, 1, &t16.key, data, -1, true, KVX_ERR_LENGTH},
        {"null out", KVX_MAC_ISO9797_1, 1, &t16.key, data, 16, false, KVX_ERR_NULL},
    };
    for (const Case &c : cases) {
        uint8_t out[KVX_MAC_MAX];
        std::memset(out, 0xA5, sizeof out);
        EXPECT_EQ(kvx_mac_prepared(c.algorithm, c.padding, c.key, c.data, c.length, c.out ? out : nullptr), c.error)
            << c.what;
        for (uint8_t b : out) ASSERT_EQ(b, 0xA5) << c.what;
    }
    // Null data is taken for length 0, as by kvx_mac.
    uint8_t out[KVX_MAC_MAX];
    EXPECT_EQ(kvx_mac_prepared(KVX_MAC_CMAC_AES, 0, &a16.key, nullptr, 0, out), 16);
}

// kvx_mac_prepared_many over `messages` under `key`, each MAC held equal to
// kvx_mac_prepared's for that message; the MACs.
std::vector<Bytes> manyMacs(int32_t algorithm, int32_t padding, const KvxPreparedKey &key,
                            const std::vector<Bytes> &messages) {
    const size_t size = algorithm == KVX_MAC_CMAC_AES ? 16 : 8;
    std::vector<const uint8_t *> data;
    std::vector<int32_t> lengths;
    for (const Bytes &m : messages) {
        data.push_back(m.empty() ? nullptr : m.data());
        lengths.push_back(static_cast<int32_t>(m.size()));
    }
    // One spare MAC's room, which must stay as it was.
    Bytes macs((messages.size() + 1) * size, 0xA5);
    const int32_t count = static_cast<int32_t>(messages.size());
    EXPECT_EQ(kvx_mac_prepared_many(algorithm, padding, &key, count, data.data(), lengths.data(), macs.data(),
                                    static_cast<int32_t>(macs.size())),
              static_cast<int32_t>(count * size));
    for (size_t i = messages.size() * size; i < macs.size(); ++i) EXPECT_EQ(macs[i], 0xA5);
    std::vector<Bytes> out;
    for (size_t i = 0; i < messages.size(); ++i) {
        uint8_t one[KVX_MAC_MAX];
        EXPECT_EQ(kvx_mac_prepared(algorithm, padding, &key, data[i], lengths[i], one), static_cast<int32_t>(size));
        const Bytes got(macs.begin() + static_cast<long>(i * size), macs.begin() + static_cast<long>((i + 1) * size));
        EXPECT_EQ(toHex(got), toHex(Bytes(one, one + size))) << "message " << i << ", " << lengths[i] << " bytes";
        out.push_back(got);
    }
    return out;
}

// Each published vector at every place of a batch of one to seventeen
// messages (the others random), so that it runs in every lane of the four
// and of the sixteen (a batch of five or more, where the processor has
// them), alone, beside longer and shorter chains, and in a lane taken again.
TEST(PreparedMacMany, PublishedVectorsInEveryPlace) {
    std::mt19937 rng(31);
    for (const MacTable &t : kMacTables)
        for (size_t i = 0; i < t.count; ++i) {
            const kvxtest::MacKnownAnswer &v = t.rows[i];
            SCOPED_TRACE(v.source);
            const Bytes mac = fromHex(v.mac);
            const Prepared p(cipherOf(t.algorithm), fromHex(v.key));
            for (size_t count = 1; count <= 17; ++count)
                for (size_t at = 0; at < count; ++at) {
                    std::vector<Bytes> messages(count);
                    for (Bytes &m : messages) {
                        m.resize(rng() % 70);
                        for (uint8_t &b : m) b = static_cast<uint8_t>(rng());
                    }
                    messages[at] = fromHex(v.data);
                    const std::vector<Bytes> got = manyMacs(t.algorithm, v.padding, p.key, messages);
                    ASSERT_EQ(got.size(), count);
                    EXPECT_EQ(toHex(Bytes(got[at].begin(), got[at].begin() + static_cast<long>(mac.size()))),
                              toHex(mac));
                }
        }
}

// Random messages of every length from 0 to 130 bytes and a few long ones,
// shuffled so that chains of all lengths share the lanes, every algorithm,
// key length and padding; each MAC also against OpenSSL's.
TEST(PreparedMacMany, RandomMessagesOfEveryLengthMatchOneCallEach) {
    struct Kind {
        int32_t algorithm;
        std::vector<int32_t> keyLengths, paddings;
    };
    const Kind kinds[] = {
        {KVX_MAC_ISO9797_1, {8, 16, 24}, {1, 2, 3}},
        {KVX_MAC_ISO9797_3, {16, 24}, {1, 2, 3}},
        {KVX_MAC_CMAC_TDES, {16}, {0}},
        {KVX_MAC_CMAC_AES, {16}, {0}},
    };
    std::mt19937 rng(3124);
    for (const Kind &k : kinds)
        for (int32_t keyLength : k.keyLengths)
            for (int32_t padding : k.paddings) {
                SCOPED_TRACE("algorithm " + std::to_string(k.algorithm) + ", key " + std::to_string(keyLength) +
                             ", padding " + std::to_string(padding));
                Bytes key(static_cast<size_t>(keyLength));
                for (uint8_t &b : key) b = static_cast<uint8_t>(rng());
                std::vector<Bytes> messages;
                for (size_t n = 0; n <= 130; ++n) messages.emplace_back(n);
                for (size_t n : {255, 256, 1024, 1500}) messages.emplace_back(n);
                for (Bytes &m : messages)
                    for (uint8_t &b : m) b = static_cast<uint8_t>(rng());
                std::shuffle(messages.begin(), messages.end(), rng);
                const Prepared p(cipherOf(k.algorithm), key);
                const std::vector<Bytes> got = manyMacs(k.algorithm, padding, p.key, messages);
                ASSERT_EQ(got.size(), messages.size());
                for (size_t i = 0; i < messages.size(); ++i)
                    EXPECT_EQ(toHex(got[i]), toHex(kvxtest::refMac(k.algorithm, padding, key, messages[i])))
                        << messages[i].size() << " bytes";
            }
}

TEST(PreparedMacMany, RefusalsInOrderWriteNothing) {
    const Bytes tdes = fromHex("0123456789ABCDEFFEDCBA9876543210");
    const Prepared t16(KVX_CIPHER_TDES, tdes), t8(KVX_CIPHER_TDES, Bytes(tdes.begin(), tdes.begin() + 8)),
        a16(KVX_CIPHER_AES, tdes);
    KvxPreparedKey zero{};
    const uint8_t bytes[24] = {1, 2, 3};
    const uint8_t *data[3] = {bytes, bytes, bytes};
    const uint8_t *nullSecond[3] = {bytes, nullptr, bytes};
    const int32_t lengths[3] = {24, 9, 0}, negativeSecond[3] = {24, -1, 0}, negativeLast[3] = {24, 9, -1};
    struct Case {
        const char *what;
        int32_t algorithm, padding;
        const KvxPreparedKey *key;
        int32_t count;
        const uint8_t *const *data;
        const int32_t *lengths;
        bool macs;
        int32_t capacity, error;
    };
    const int32_t room = 3 * 8;
    const Case cases[] = {
        {"algorithm", 4, 1, &t16.key, 3, data, lengths, true, room, KVX_ERR_ALGORITHM},
        {"padding", KVX_MAC_ISO9797_3, 0, &t16.key, 3, data, lengths, true, room, KVX_ERR_PADDING},
        {"null key", KVX_MAC_ISO9797_3, 1, nullptr, 3, data, lengths, true, room, KVX_ERR_NULL},
        {"never prepared", KVX_MAC_ISO9797_3, 1, &zero, 3, data, lengths, true, room, KVX_ERR_PREPARED_KEY},
        {"AES key for the retail MAC", KVX_MAC_ISO9797_3, 1, &a16.key, 3, data, lengths, true, room,
         KVX_ERR_PREPARED_KEY},
        {"8-byte key for the retail MAC", KVX_MAC_ISO9797_3, 1, &t8.key, 3, data, lengths, true, room,
         KVX_ERR_KEY_LENGTH},
        {"key before count", KVX_MAC_ISO9797_3, 1, &zero, -1, nullptr, nullptr, true, room,
         KVX_ERR_PREPARED_KEY},
        {"negative count", KVX_MAC_ISO9797_3, 1, &t16.key, -1, data, lengths, true, room, KVX_ERR_LENGTH},
        {"null data", KVX_MAC_ISO9797_3, 1, &t16.key, 3, nullptr, lengths, true, room, KVX_ERR_NULL},
        {"null lengths", KVX_MAC_ISO9797_3, 1, &t16.key, 3, data, nullptr, true, room, KVX_ERR_NULL},
        {"a message's null data", KVX_MAC_ISO9797_3, 1, &t16.key, 3, nullSecond, lengths, true, room,
         KVX_ERR_NULL},
        {"a message's negative length", KVX_MAC_ISO9797_3, 1, &t16.key, 3, data, negativeSecond, true, room,
         KVX_ERR_LENGTH},
        {"the last message's negative length", KVX_MAC_ISO9797_1, 1, &t16.key, 3, data, negativeLast, true, room,
         KVX_ERR_LENGTH},
        {"messages before macs", KVX_MAC_ISO9797_3, 1, &t16.key, 3, data, negativeLast, false, room,
         KVX_ERR_LENGTH},
        {"null macs", KVX_MAC_ISO9797_3, 1, &t16.key, 3, data, lengths, false, room, KVX_ERR_NULL},
        {"capacity one byte short", KVX_MAC_ISO9797_3, 1, &t16.key, 3, data, lengths, true, room - 1,
         KVX_ERR_CAPACITY},
        {"capacity for 16-byte MACs", KVX_MAC_CMAC_AES, 0, &a16.key, 3, data, lengths, true, room,
         KVX_ERR_CAPACITY},
        {"capacity negative", KVX_MAC_ISO9797_3, 1, &t16.key, 1, data, lengths, true, -8, KVX_ERR_CAPACITY},
    };
    for (const Case &c : cases) {
        uint8_t macs[3 * KVX_MAC_MAX];
        std::memset(macs, 0xA5, sizeof macs);
        EXPECT_EQ(kvx_mac_prepared_many(c.algorithm, c.padding, c.key, c.count, c.data, c.lengths,
                                        c.macs ? macs : nullptr, c.capacity),
                  c.error)
            << c.what;
        for (uint8_t b : macs) ASSERT_EQ(b, 0xA5) << c.what;
    }
    // No messages: nothing to read or write, and the arrays may be null.
    uint8_t macs[8];
    EXPECT_EQ(kvx_mac_prepared_many(KVX_MAC_ISO9797_3, 1, &t16.key, 0, nullptr, nullptr, macs, 0), 0);
}

}  // namespace
