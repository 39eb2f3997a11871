// DES known-answer vectors, shared by every test of a DES implementation so
// that both engines are held to the same table.
#ifndef KVX_TESTS_VECTORS_DES_VECTORS_H
#define KVX_TESTS_VECTORS_DES_VECTORS_H

#include <cstdint>

namespace kvxtest {

struct DesVector {
    uint64_t key, plain, cipher;  // big-endian: byte 0 is the top byte
    const char *source;
};

// Single-DES ECB known answers (key, plaintext, ciphertext).
static const DesVector kDesVectors[] = {
    // NBS SP 500-20, variable plaintext known-answer test (key 01..01).
    {0x0101010101010101, 0x8000000000000000, 0x95F8A5E5DD31D900, "SP 500-20 variable plaintext"},
    {0x0101010101010101, 0x4000000000000000, 0xDD7F121CA5015619, "SP 500-20 variable plaintext"},
    {0x0101010101010101, 0x2000000000000000, 0x2E8653104F3834EA, "SP 500-20 variable plaintext"},
    // NBS SP 500-20, variable key known-answer test (plaintext 0).
    {0x8001010101010101, 0x0000000000000000, 0x95A8D72813DAA94D, "SP 500-20 variable key"},
    {0x4001010101010101, 0x0000000000000000, 0x0EEC1487DD8C26D5, "SP 500-20 variable key"},
    // NBS SP 500-20, permutation operation known-answer test.
    {0x1046913489980131, 0x0000000000000000, 0x88D55E54F54C97B4, "SP 500-20 permutation"},
    // NBS SP 500-20, substitution table known-answer test.
    {0x7CA110454A1A6E57, 0x01A1D6D039776742, 0x690F5B0D9A26939B, "SP 500-20 substitution"},
    {0x0131D9619DC1376E, 0x5CD54CA83DEF57DA, 0x7A389D10354BD271, "SP 500-20 substitution"},
    // FIPS 81, appendix B (ECB example, "Now is t").
    {0x0123456789ABCDEF, 0x4E6F772069732074, 0x3FA40E8A984D4815, "FIPS 81 ECB example"},
    // The worked example of the DES algorithm (key 133457799BBCDFF1).
    {0x133457799BBCDFF1, 0x0123456789ABCDEF, 0x85E813540F0AB405, "DES worked example"},
};

inline void toBytes(uint64_t v, uint8_t out[8]) {
    for (int i = 0; i < 8; ++i) out[i] = static_cast<uint8_t>(v >> (56 - 8 * i));
}

inline uint64_t fromBytes(const uint8_t in[8]) {
    uint64_t v = 0;
    for (int i = 0; i < 8; ++i) v = v << 8 | in[i];
    return v;
}

// 16 hexadecimal digits of text as a 64-bit value, first digit on top.
inline uint64_t hexWord(const char *text) {
    uint64_t v = 0;
    for (int i = 0; i < 16; ++i) {
        const char c = text[i];
        const int d = c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10;
        v = v << 4 | static_cast<unsigned>(d);
    }
    return v;
}

}  // namespace kvxtest

#endif
