// What an export leaves in the stack below its caller. Every secret and
// every buffer lives in static memory; each call runs on a stack of its own
// (a static array, zeroed before the call, entered through swapcontext), so
// that after the call everything nonzero in that array was written by the
// export or by what it called. The array is then searched for the keys, each
// 8-byte half, their DES schedules and AES round keys (both directions, in
// FIPS byte order and in OpenSSL's word order), the clear PIN fields and
// blocks, the PIN digits and the derived keys; a hit fails, naming the export.
//
// The loader's lazy binding would save registers (secrets among them) on the
// stack at an export's first call into OpenSSL, so the test runs with
// LD_BIND_NOW (tests/exports/CMakeLists.txt) and calls every row once on the
// ordinary stack first. The key settings come from the environment the test
// sets there as well, or are the factory values.
//
// Skipped under AddressSanitizer, ThreadSanitizer and valgrind: they move
// locals to shadow or fake stacks, add frames of their own and run calls on
// other stacks, so the array would no longer hold what the export leaves.
//
// A new export that handles a key, a PIN or a card number is one row of
// kRows: its name and a function calling it on the static inputs below (the
// keys kTdesKey, kAesKey, the PIN and PAN); secrets of its own (derived keys,
// clear blocks) go into Corpus::build.
#include <gtest/gtest.h>
#include <openssl/aes.h>
#include <openssl/des.h>
#include <ucontext.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "kvx/kvx.h"

#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

#include "stack_moved.h"

namespace {

// ---- the inputs, all static ---------------------------------------------------

const uint8_t kTdesKey[24] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF,
                              0xFE, 0xDC, 0xBA, 0x98, 0x76, 0x54, 0x32, 0x10,
                              0x89, 0xAB, 0xCD, 0xEF, 0x01, 0x23, 0x45, 0x67};
const uint8_t kAesKey[32] = {0x2B, 0x7E, 0x15, 0x16, 0x28, 0xAE, 0xD2, 0xA6, 0xAB, 0xF7, 0x15,
                             0x88, 0x09, 0xCF, 0x4F, 0x3C, 0x60, 0x3D, 0xEB, 0x10, 0x15, 0xCA,
                             0x71, 0xBE, 0x2B, 0x73, 0xAE, 0xF0, 0x85, 0x7D, 0x77, 0x81};
// Clear data: what the ciphers encrypt and the working-key blocks carry.
const uint8_t kClear[64] = {
    0x6B, 0xC1, 0xBE, 0xE2, 0x2E, 0x40, 0x9F, 0x96, 0xE9, 0x3D, 0x7E, 0x11, 0x73, 0x93, 0x17, 0x2A,
    0xAE, 0x2D, 0x8A, 0x57, 0x1E, 0x03, 0xAC, 0x9C, 0x9E, 0xB7, 0x6F, 0xAC, 0x45, 0xAF, 0x8E, 0x51,
    0x30, 0xC8, 0x1C, 0x46, 0xA3, 0x5C, 0xE4, 0x11, 0xE5, 0xFB, 0xC1, 0x19, 0x1A, 0x0A, 0x52, 0xEF,
    0xF6, 0x9F, 0x24, 0x45, 0xDF, 0x4F, 0x9B, 0x17, 0xAD, 0x2B, 0x41, 0x7B, 0xE6, 0x6C, 0x37, 0x10};
const uint8_t kIv[16] = {0x0F, 0x1E, 0x2D, 0x3C, 0x4B, 0x5A, 0x69, 0x78,
                         0x87, 0x96, 0xA5, 0xB4, 0xC3, 0xD2, 0xE1, 0xF0};
const char kPin[] = "918273";
const char kPan[] = "5432987601928374";
const uint8_t kRandom[8] = {0x5C, 0x3A, 0x91, 0xE4, 0x27, 0xB8, 0x6D, 0x0F};
// The card cipher's key as text, and the user cipher's clear text.
const char kKeyText[] = "0123456789ABCDEF";
const char kUserText[] = "pa55wd";
const char kGeneratorInput[] = "3F9A6B1C0D2E4758";
const char kGeneratorCellInput[] = "3F9A6B1C0D2E47G8";

const uint8_t kDukptBdk[16] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF,
                               0xFE, 0xDC, 0xBA, 0x98, 0x76, 0x54, 0x32, 0x10};
const uint8_t kDukptKsn[10] = {0xFF, 0xFF, 0x98, 0x76, 0x54, 0x32, 0x10, 0xE0, 0x12, 0x34};
const uint8_t kAesDukptKsn[12] = {0x12, 0x34, 0x56, 0x78, 0x90, 0x12, 0x34, 0x56,
                                  0x00, 0x00, 0x81, 0x35};

// Outputs, and the blocks made once for the rows that decipher.
uint8_t gOut[256];
char gText[64];
uint8_t gPinBlocks[5][16];  // by format, under kTdesKey (16 bytes) or kAesKey (16)
uint8_t gEnciphered[64];
uint8_t gCardBlock[8], gUserBlock[8], gWorkBlock[16], gIpek[16];

int tdesFormats[] = {KVX_PIN_FORMAT_0, KVX_PIN_FORMAT_1, KVX_PIN_FORMAT_3};

// ---- the rows -------------------------------------------------------------------

void desRow() {
    kvx_EDES(kTdesKey, kClear, gOut);
    kvx_UDES(kTdesKey, gEnciphered, gOut);
}

void desMacRow() { kvx_MulDesMac(kTdesKey, kClear, 61, gOut); }
void xorMacRow() { kvx_GenMac(kTdesKey, kClear, 61, gOut); }

void transKeyRow() {
    kvx_ETransKey(kClear, gOut);
    kvx_UTransKey(gEnciphered, gOut);
}

void workKeyRow() {
    kvx_GetEWorkKey(kTdesKey, kClear, gOut);
    kvx_GetWorkKey(kTdesKey, gWorkBlock, gOut);
}

void cardDesRow() {
    uint8_t *block = gOut;
    KVX_Kivex_CardDes(kPan, kKeyText, const_cast<char *>(kPin), block, 'e');
    KVX_Kivex_CardDes(kPan, kKeyText, gText, gCardBlock, 'd');
}

void userDesRow() {
    KVX_Kivex_UserDes(kUserText, gOut, 'e');
    KVX_Kivex_UserDes(gUserBlock, gOut, 'd');
}

void workingKeyRow() { KVX_GenerateWorkingKey(kGeneratorInput, gText); }

// A character that is not a hexadecimal digit: the engine's cell path, one
// 32-bit cell per bit, much deeper in the stack.
void workingKeyCellRow() { KVX_GenerateWorkingKey(kGeneratorCellInput, gText); }

void tdesEcbRow() {
    for (int32_t length : {8, 16, 24}) {
        kvx_tdes_ecb(KVX_ENCRYPT, kTdesKey, length, kClear, 64, gOut);
        kvx_tdes_ecb(KVX_DECRYPT, kTdesKey, length, gEnciphered, 64, gOut);
    }
}

void tdesCbcRow() {
    for (int32_t length : {8, 16, 24}) {
        kvx_tdes_cbc(KVX_ENCRYPT, kTdesKey, length, kIv, kClear, 64, gOut);
        kvx_tdes_cbc(KVX_DECRYPT, kTdesKey, length, kIv, gEnciphered, 64, gOut);
    }
}

void aesEcbRow() {
    for (int32_t length : {16, 24, 32}) {
        kvx_aes_ecb(KVX_ENCRYPT, kAesKey, length, kClear, 64, gOut);
        kvx_aes_ecb(KVX_DECRYPT, kAesKey, length, gEnciphered, 64, gOut);
    }
}

void aesCbcRow() {
    for (int32_t length : {16, 24, 32}) {
        kvx_aes_cbc(KVX_ENCRYPT, kAesKey, length, kIv, kClear, 64, gOut);
        kvx_aes_cbc(KVX_DECRYPT, kAesKey, length, kIv, gEnciphered, 64, gOut);
    }
}

void macRow() {
    for (int32_t length : {8, 16, 24}) {
        for (int32_t padding : {KVX_PADDING_METHOD_1, KVX_PADDING_METHOD_2, KVX_PADDING_METHOD_3})
            kvx_mac(KVX_MAC_ISO9797_1, padding, kTdesKey, length, kClear, 61, gOut);
        kvx_mac(KVX_MAC_CMAC_TDES, KVX_PADDING_NONE, kTdesKey, length, kClear, 61, gOut);
    }
    for (int32_t length : {16, 24})
        kvx_mac(KVX_MAC_ISO9797_3, KVX_PADDING_METHOD_1, kTdesKey, length, kClear, 61, gOut);
    for (int32_t length : {16, 24, 32})
        kvx_mac(KVX_MAC_CMAC_AES, KVX_PADDING_NONE, kAesKey, length, kClear, 61, gOut);
}

// The prepared keys live in static memory, as the other inputs do: what a
// call leaves on its stack is what is searched.
KvxPreparedKey gPrepared[3];

void keyPrepareRow() {
    for (int32_t length : {8, 16, 24}) kvx_key_prepare(KVX_CIPHER_TDES, kTdesKey, length, &gPrepared[0]);
    for (int32_t length : {16, 24, 32}) kvx_key_prepare(KVX_CIPHER_AES, kAesKey, length, &gPrepared[1]);
    kvx_key_wipe(&gPrepared[0]);
    kvx_key_wipe(&gPrepared[1]);
}

void macPreparedRow() {
    kvx_key_prepare(KVX_CIPHER_TDES, kTdesKey, 16, &gPrepared[0]);
    kvx_key_prepare(KVX_CIPHER_TDES, kTdesKey, 24, &gPrepared[1]);
    kvx_key_prepare(KVX_CIPHER_AES, kAesKey, 32, &gPrepared[2]);
    for (int32_t padding : {KVX_PADDING_METHOD_1, KVX_PADDING_METHOD_2, KVX_PADDING_METHOD_3}) {
        kvx_mac_prepared(KVX_MAC_ISO9797_1, padding, &gPrepared[1], kClear, 61, gOut);
        kvx_mac_prepared(KVX_MAC_ISO9797_3, padding, &gPrepared[0], kClear, 61, gOut);
    }
    kvx_mac_prepared(KVX_MAC_CMAC_TDES, KVX_PADDING_NONE, &gPrepared[0], kClear, 61, gOut);
    kvx_mac_prepared(KVX_MAC_CMAC_AES, KVX_PADDING_NONE, &gPrepared[2], kClear, 61, gOut);
    for (KvxPreparedKey &k : gPrepared) kvx_key_wipe(&k);
}

void macPreparedManyRow() {
    kvx_key_prepare(KVX_CIPHER_TDES, kTdesKey, 16, &gPrepared[0]);
    kvx_key_prepare(KVX_CIPHER_TDES, kTdesKey, 24, &gPrepared[1]);
    kvx_key_prepare(KVX_CIPHER_AES, kAesKey, 32, &gPrepared[2]);
    // Five messages, more than the lanes, of lengths that end in a part block
    // (held in the lanes' padded copies) and in whole ones.
    const uint8_t *data[5] = {kClear, kClear + 3, kClear, kClear + 1, kClear};
    const int32_t lengths[5] = {61, 29, 16, 7, 40};
    for (int32_t padding : {KVX_PADDING_METHOD_1, KVX_PADDING_METHOD_2, KVX_PADDING_METHOD_3}) {
        kvx_mac_prepared_many(KVX_MAC_ISO9797_3, padding, &gPrepared[0], 5, data, lengths, gOut, 40);
        kvx_mac_prepared_many(KVX_MAC_ISO9797_3, padding, &gPrepared[1], 5, data, lengths, gOut, 40);
        kvx_mac_prepared_many(KVX_MAC_ISO9797_1, padding, &gPrepared[1], 5, data, lengths, gOut, 40);
    }
    kvx_mac_prepared_many(KVX_MAC_CMAC_TDES, KVX_PADDING_NONE, &gPrepared[0], 5, data, lengths, gOut, 40);
    kvx_mac_prepared_many(KVX_MAC_CMAC_AES, KVX_PADDING_NONE, &gPrepared[2], 5, data, lengths, gOut, 80);
    for (KvxPreparedKey &k : gPrepared) kvx_key_wipe(&k);
}

void pinTranslatePreparedRow() {
    kvx_key_prepare(KVX_CIPHER_TDES, kTdesKey, 16, &gPrepared[0]);
    kvx_key_prepare(KVX_CIPHER_TDES, kTdesKey, 24, &gPrepared[1]);
    kvx_key_prepare(KVX_CIPHER_AES, kAesKey, 16, &gPrepared[2]);
    kvx_pin_translate_prepared(KVX_PIN_FORMAT_0, &gPrepared[0], gPinBlocks[0], KVX_PIN_FORMAT_4, &gPrepared[2],
                               kPan, kRandom, 8, gOut);
    kvx_pin_translate_prepared(KVX_PIN_FORMAT_4, &gPrepared[2], gPinBlocks[4], KVX_PIN_FORMAT_1, &gPrepared[0],
                               kPan, kRandom, 8, gOut);
    kvx_pin_translate_prepared(KVX_PIN_FORMAT_3, &gPrepared[0], gPinBlocks[3], KVX_PIN_FORMAT_0, &gPrepared[1],
                               kPan, kRandom, 8, gOut);
    for (KvxPreparedKey &k : gPrepared) kvx_key_wipe(&k);
}

void pinTranslatePreparedManyRow() {
    kvx_key_prepare(KVX_CIPHER_TDES, kTdesKey, 16, &gPrepared[0]);
    kvx_key_prepare(KVX_CIPHER_TDES, kTdesKey, 24, &gPrepared[1]);
    kvx_key_prepare(KVX_CIPHER_AES, kAesKey, 16, &gPrepared[2]);
    static uint8_t blocks[20 * 8];
    static const char *pans[20];
    static int32_t results[20];
    static uint8_t randoms[20 * 8];
    for (int i = 0; i < 20; ++i) {
        std::memcpy(blocks + 8 * i, gPinBlocks[0], 8);
        std::memcpy(randoms + 8 * i, kRandom, 8);
        pans[i] = kPan;
    }
    // Twenty blocks (the wide lanes where the processor has them), three
    // (the scalar lanes), and TDES to AES.
    kvx_pin_translate_prepared_many(KVX_PIN_FORMAT_0, &gPrepared[0], 20, blocks, sizeof blocks, pans,
                                    KVX_PIN_FORMAT_3, &gPrepared[1], randoms, sizeof randoms, results, gOut,
                                    sizeof gOut);
    kvx_pin_translate_prepared_many(KVX_PIN_FORMAT_0, &gPrepared[0], 3, blocks, sizeof blocks, pans,
                                    KVX_PIN_FORMAT_1, &gPrepared[1], randoms, sizeof randoms, results, gOut,
                                    sizeof gOut);
    kvx_pin_translate_prepared_many(KVX_PIN_FORMAT_0, &gPrepared[0], 3, blocks, sizeof blocks, pans,
                                    KVX_PIN_FORMAT_4, &gPrepared[2], randoms, sizeof randoms, results, gOut,
                                    sizeof gOut);
    for (KvxPreparedKey &k : gPrepared) kvx_key_wipe(&k);
}

void kcvRow() {
    for (int32_t length : {8, 16, 24}) {
        kvx_kcv(KVX_CIPHER_TDES, KVX_KCV_ENCRYPT_ZERO, kTdesKey, length, gOut, 3);
        kvx_kcv(KVX_CIPHER_TDES, KVX_KCV_CMAC, kTdesKey, length, gOut, 5);
    }
    for (int32_t length : {16, 24, 32})
        kvx_kcv(KVX_CIPHER_AES, KVX_KCV_CMAC, kAesKey, length, gOut, 5);
}

void pinEncryptRow() {
    for (int format : tdesFormats)
        for (int32_t length : {8, 16, 24})
            kvx_pin_encrypt(format, kPin, kPan, kTdesKey, length, kRandom, 8, gOut);
    for (int32_t length : {16, 24, 32})
        kvx_pin_encrypt(KVX_PIN_FORMAT_4, kPin, kPan, kAesKey, length, kRandom, 8, gOut);
}

void pinDecryptRow() {
    for (int format : tdesFormats)
        kvx_pin_decrypt(format, gPinBlocks[format], kPan, kTdesKey, 16, gText);
    kvx_pin_decrypt(KVX_PIN_FORMAT_4, gPinBlocks[4], kPan, kAesKey, 16, gText);
}

void pinTranslateRow() {
    kvx_pin_translate(KVX_PIN_FORMAT_0, kTdesKey, 16, gPinBlocks[0], KVX_PIN_FORMAT_4, kAesKey, 16,
                      kPan, kRandom, 8, gOut);
    kvx_pin_translate(KVX_PIN_FORMAT_4, kAesKey, 16, gPinBlocks[4], KVX_PIN_FORMAT_1, kTdesKey, 16,
                      kPan, kRandom, 8, gOut);
    kvx_pin_translate(KVX_PIN_FORMAT_3, kTdesKey, 16, gPinBlocks[3], KVX_PIN_FORMAT_0, kTdesKey, 24,
                      kPan, kRandom, 8, gOut);
}

void dukptIpekRow() { kvx_dukpt_ipek(kDukptBdk, kDukptKsn, gOut); }

void dukptKeyRow() {
    for (int32_t usage = KVX_DUKPT_BASE; usage <= KVX_DUKPT_DATA_RESPONSE; ++usage)
        kvx_dukpt_key(kDukptBdk, kDukptKsn, usage, gOut);
}

void dukptKeyFromIpekRow() {
    for (int32_t usage = KVX_DUKPT_BASE; usage <= KVX_DUKPT_DATA_RESPONSE; ++usage)
        kvx_dukpt_key_from_ipek(gIpek, kDukptKsn, usage, gOut);
}

void dukptAesInitialKeyRow() {
    for (int32_t length : {16, 24, 32})
        kvx_dukpt_aes_initial_key(kAesKey, length, kAesDukptKsn, gOut);
}

void dukptAesKeyRow() {
    for (int32_t length : {16, 24, 32}) {
        kvx_dukpt_aes_key(kAesKey, length, kAesDukptKsn, KVX_DUKPT_AES_PIN_ENCRYPTION,
                          KVX_KEY_AES128, gOut);
        kvx_dukpt_aes_key(kAesKey, length, kAesDukptKsn, KVX_DUKPT_AES_DATA_ENCRYPT,
                          KVX_KEY_3TDEA, gOut);
    }
    kvx_dukpt_aes_key(kAesKey, 32, kAesDukptKsn, KVX_DUKPT_AES_MAC_BOTH, KVX_KEY_AES256, gOut);
}

// EMV: the IMK is kTdesKey's first 16 bytes; the master and session keys
// are derived once in build() (gEmvMasterKey, gEmvSessionKey).
const char kLongPan[] = "5432987601928374123";  // option B's SHA-1 path
const uint8_t kAtc[2] = {0x00, 0x2A};
const uint8_t kUnpredictable[4] = {0x9A, 0x51, 0x07, 0xC3};
uint8_t gEmvMasterKey[16], gEmvSessionKey[16], gArqc[8];

void emvMasterKeyRow() {
    kvx_emv_master_key(KVX_EMV_OPTION_A, kTdesKey, 16, kPan, "01", gOut);
    kvx_emv_master_key(KVX_EMV_OPTION_B, kTdesKey, 16, kLongPan, "01", gOut);
}

void emvSessionKeyRow() {
    kvx_emv_session_key(KVX_EMV_SESSION_COMMON, gEmvMasterKey, 16, kAtc, nullptr, 0, gOut);
    kvx_emv_session_key(KVX_EMV_SESSION_MASTERCARD, gEmvMasterKey, 16, kAtc, kUnpredictable, 4,
                        gOut);
}

void emvCryptogramRow() {
    kvx_emv_cryptogram(gEmvSessionKey, 16, KVX_PADDING_METHOD_2, kClear, 61, gOut);
    kvx_emv_arqc_check(gEmvSessionKey, 16, KVX_PADDING_METHOD_2, kClear, 61, gArqc);
}

void emvArpcRow() {
    kvx_emv_arpc(KVX_EMV_ARPC_METHOD_1, gEmvSessionKey, 16, gArqc, kAtc, 2, nullptr, 0, gOut);
    kvx_emv_arpc(KVX_EMV_ARPC_METHOD_2, gEmvSessionKey, 16, gArqc, kUnpredictable, 4, kClear, 8,
                 gOut);
}

void emvCvc3Row() {
    kvx_emv_cvc3(gEmvSessionKey, 16, kClear, 40, kUnpredictable, kAtc, gText);
}

// Card and PIN verification under kTdesKey (CVK: its first 16 bytes; PVK:
// all 24), with the PIN's PVV and IBM 3624 offset made once in build().
const char kExpiry[] = "2612";
const char kValidationData[] = "5432987601928374";
char gPvv[8], gOffset[16];

void cvvRow() {
    kvx_cvv(kTdesKey, 16, kPan, kExpiry, "101", gText);
    kvx_cvv(kTdesKey, 16, kPan, kExpiry, KVX_SERVICE_CODE_CVV2, gText);
}

void pvvRow() { kvx_pvv(kTdesKey, 24, kPan, 1, kPin, gText); }

void ibm3624Row() {
    kvx_ibm3624_offset(kTdesKey, 24, kValidationData, KVX_DECIMALIZATION_DEFAULT, kPin, 6, gText);
    kvx_ibm3624_pin(kTdesKey, 24, kValidationData, KVX_DECIMALIZATION_DEFAULT, gOffset, gText);
}

void pinVerifyRow() {
    for (int format : tdesFormats)
        kvx_pin_verify_pvv(format, gPinBlocks[format], kPan, kTdesKey, 16, kTdesKey, 24, 1, gPvv);
    kvx_pin_verify_ibm3624(KVX_PIN_FORMAT_4, gPinBlocks[4], kPan, kAesKey, 16, kTdesKey, 24,
                           kValidationData, KVX_DECIMALIZATION_DEFAULT, gOffset);
    kvx_pin_verify_ibm3624(KVX_PIN_FORMAT_0, gPinBlocks[0], kPan, kTdesKey, 16, kTdesKey, 24,
                           kValidationData, KVX_DECIMALIZATION_DEFAULT, gOffset);
}

// TR-31: the clear data's first 16 bytes as the key, wrapped under the TDES
// key (versions A, B and C) and the AES key (version D), with the caller's
// padding bytes and with the system's, then unwrapped. Each call's result is
// kept, so that the test can check that every call did its work.
struct Tr31Case {
    const uint8_t *kbpk;
    int32_t length;
    const char *header;
};
const Tr31Case kTr31Cases[] = {{kTdesKey, 16, "A0000P0TE00E0000"},
                               {kTdesKey, 16, "B0000P0TE00E0000"},
                               {kTdesKey, 24, "B0000P0TE00E0000"},
                               {kTdesKey, 24, "C0000P0TE00E0000"},
                               {kAesKey, 32, "D0000P0AE00E0000"}};
constexpr size_t kTr31Count = sizeof kTr31Cases / sizeof kTr31Cases[0];
// Enough padding for a 16-byte key in an AES block (14 bytes).
const uint8_t kTr31Padding[16] = {0xC4, 0x1F, 0x86, 0x3B, 0xE9, 0x52, 0x07, 0xAD,
                                  0x6E, 0x90, 0x35, 0xF8, 0x2B, 0xD1, 0x74, 0x4A};
char gKeyBlocks[kTr31Count][256];
int32_t gKeyBlockLengths[kTr31Count];
int32_t gTr31Results[3][kTr31Count];  // wrapped with given padding, with the system's, unwrapped

void tr31WrapRow() {
    for (size_t i = 0; i < kTr31Count; ++i) {
        static char out[256];
        const Tr31Case &c = kTr31Cases[i];
        gTr31Results[0][i] = kvx_tr31_wrap(c.kbpk, c.length, c.header, 16, kClear, 16, 0, kTr31Padding,
                                           sizeof kTr31Padding, out, sizeof out);
        gTr31Results[1][i] =
            kvx_tr31_wrap(c.kbpk, c.length, c.header, 16, kClear, 16, 0, nullptr, 0, out, sizeof out);
    }
}

void tr31UnwrapRow() {
    for (size_t i = 0; i < kTr31Count; ++i) {
        KvxTr31Header header;
        gTr31Results[2][i] = kvx_tr31_unwrap(kTr31Cases[i].kbpk, kTr31Cases[i].length, gKeyBlocks[i],
                                             gKeyBlockLengths[i], &header, gOut, sizeof gOut);
    }
}

struct Row {
    const char *name;
    void (*call)();
};

const Row kRows[] = {
    {"kvx_EDES / kvx_UDES", desRow},
    {"kvx_MulDesMac", desMacRow},
    {"kvx_GenMac", xorMacRow},
    {"kvx_ETransKey / kvx_UTransKey", transKeyRow},
    {"kvx_GetEWorkKey / kvx_GetWorkKey", workKeyRow},
    {"KVX_Kivex_CardDes", cardDesRow},
    {"KVX_Kivex_UserDes", userDesRow},
    {"KVX_GenerateWorkingKey", workingKeyRow},
    {"KVX_GenerateWorkingKey (cell path)", workingKeyCellRow},
    {"kvx_tdes_ecb", tdesEcbRow},
    {"kvx_tdes_cbc", tdesCbcRow},
    {"kvx_aes_ecb", aesEcbRow},
    {"kvx_aes_cbc", aesCbcRow},
    {"kvx_mac", macRow},
    {"kvx_kcv", kcvRow},
    {"kvx_key_prepare / kvx_key_wipe", keyPrepareRow},
    {"kvx_mac_prepared", macPreparedRow},
    {"kvx_mac_prepared_many", macPreparedManyRow},
    {"kvx_pin_encrypt", pinEncryptRow},
    {"kvx_pin_decrypt", pinDecryptRow},
    {"kvx_pin_translate", pinTranslateRow},
    {"kvx_pin_translate_prepared", pinTranslatePreparedRow},
    {"kvx_pin_translate_prepared_many", pinTranslatePreparedManyRow},
    {"kvx_dukpt_ipek", dukptIpekRow},
    {"kvx_dukpt_key", dukptKeyRow},
    {"kvx_dukpt_key_from_ipek", dukptKeyFromIpekRow},
    {"kvx_dukpt_aes_initial_key", dukptAesInitialKeyRow},
    {"kvx_dukpt_aes_key", dukptAesKeyRow},
    {"kvx_emv_master_key", emvMasterKeyRow},
    {"kvx_emv_session_key", emvSessionKeyRow},
    {"kvx_emv_cryptogram / kvx_emv_arqc_check", emvCryptogramRow},
    {"kvx_emv_arpc", emvArpcRow},
    {"kvx_emv_cvc3", emvCvc3Row},
    {"kvx_cvv", cvvRow},
    {"kvx_pvv", pvvRow},
    {"kvx_ibm3624_offset / kvx_ibm3624_pin", ibm3624Row},
    {"kvx_pin_verify_pvv / kvx_pin_verify_ibm3624", pinVerifyRow},
    {"kvx_tr31_wrap", tr31WrapRow},
    {"kvx_tr31_unwrap", tr31UnwrapRow},
};

// OpenSSL's DES takes its key and input blocks without const.
const_DES_cblock *desBlockOf(const uint8_t *bytes) {
    return reinterpret_cast<const_DES_cblock *>(const_cast<uint8_t *>(bytes));
}

// ---- the secrets searched for ----------------------------------------------------

// Every 8-byte window of every secret, by its bytes, with the secret's name;
// windows with fewer than 4 distinct byte values (fill, zero runs) left out, as
// they could match anything. Shorter secrets (the PIN's digits) are searched
// for whole.
class Corpus {
public:
    // Not inlined: g++ 12 sees the short branch with the long lengths otherwise
    // and warns of bounds that cannot be reached.
    __attribute__((noinline)) void add(const std::string &name, const uint8_t *bytes, size_t n) {
        if (n < 8) {  // searched for whole, with the cell runs
            shortOnes_.push_back({name, std::vector<uint8_t>(bytes, bytes + n)});
            return;
        }
        for (size_t i = 0; i + 8 <= n; ++i) {
            bool seen[256] = {};
            int distinct = 0;
            for (size_t j = i; j < i + 8; ++j)
                if (!seen[bytes[j]]) seen[bytes[j]] = true, ++distinct;
            if (distinct < 4) continue;
            uint64_t w;
            std::memcpy(&w, bytes + i, 8);
            windows_.emplace(w, name);
        }
    }

    // A DES key: its bytes and its OpenSSL schedule.
    void addDes(const std::string &name, const uint8_t key[8]) {
        add(name, key, 8);
        DES_key_schedule schedule;
        DES_set_key_unchecked(desBlockOf(key), &schedule);
        add(name + " DES schedule", reinterpret_cast<const uint8_t *>(&schedule), sizeof schedule);
    }

    void addTdes(const std::string &name, const uint8_t *key, size_t n) {
        add(name, key, n);
        for (size_t i = 0; i < n; i += 8) addDes(name + " half " + std::to_string(i / 8 + 1), key + i);
    }

    // An AES key: its bytes and its round keys for each direction, as FIPS 197
    // bytes (the instructions' schedule) and as OpenSSL's host-order words.
    void addAes(const std::string &name, const uint8_t *key, int n) {
        add(name, key, static_cast<size_t>(n));
        for (int i = 0; i < n; i += 8) add(name + " half", key + i, 8);
        AES_KEY schedules[2];
        AES_set_encrypt_key(key, n * 8, &schedules[0]);
        AES_set_decrypt_key(key, n * 8, &schedules[1]);
        for (const AES_KEY &s : schedules) {
            const size_t bytes = 16 * static_cast<size_t>(s.rounds + 1);
            const auto *words = reinterpret_cast<const uint8_t *>(s.rd_key);
            add(name + " round keys (words)", words, bytes);
            std::vector<uint8_t> fips(bytes);
            for (size_t i = 0; i < bytes; i += 4)
                for (size_t j = 0; j < 4; ++j) fips[i + j] = words[i + 3 - j];
            add(name + " round keys", fips.data(), bytes);
        }
    }

    // A key or block as the card cipher engine's cells (one 32-bit 0 or 1 per
    // bit, bit 1 first): every run of 32 cells, searched for whole.
    void addCells(const std::string &name, const uint8_t bytes[8]) {
        int32_t cells[64];
        for (int i = 0; i < 64; ++i) cells[i] = bytes[i / 8] >> (7 - i % 8) & 1;
        const auto *b = reinterpret_cast<const uint8_t *>(cells);
        for (int i = 0; i + 32 <= 64; ++i)
            shortOnes_.push_back({name + " as cells", std::vector<uint8_t>(b + 4 * i, b + 4 * i + 128)});
    }

    // Each secret found in `area`, once, with the distance of its first hit
    // from the area's end (the top of the stack); "" for none.
    std::string search(const uint8_t *area, size_t n) const {
        std::string found;
        std::unordered_map<std::string, size_t> seen;
        auto note = [&](const std::string &name, size_t at) {
            if (!seen.emplace(name, at).second) return;
            found += (found.empty() ? "" : ", ") + name + " (" + std::to_string(n - at) + " bytes down)";
        };
        for (size_t i = 0; i + 8 <= n; ++i) {
            uint64_t w;
            std::memcpy(&w, area + i, 8);
            if (w == 0) continue;
            const auto hit = windows_.find(w);
            if (hit != windows_.end()) note(hit->second, i);
        }
        for (const auto &s : shortOnes_)
            for (size_t i = 0; i + s.bytes.size() <= n; ++i)
                if (std::memcmp(area + i, s.bytes.data(), s.bytes.size()) == 0) note(s.name, i);
        return found;
    }

private:
    struct Short {
        std::string name;
        std::vector<uint8_t> bytes;
    };
    std::unordered_map<uint64_t, std::string> windows_;
    std::vector<Short> shortOnes_;
};

uint8_t settingKey(const char *variable, const char *factory, uint8_t key[8]) {
    const char *text = std::getenv(variable);
    if (text == nullptr || std::strlen(text) != 16) text = factory;
    kvx_AscToBcd(text, 16, key);
    return key[0];
}

void desBlock(const uint8_t key[8], const uint8_t *in, uint8_t *out, int direction) {
    DES_key_schedule s;
    DES_set_key_unchecked(desBlockOf(key), &s);
    DES_ecb_encrypt(desBlockOf(in), reinterpret_cast<DES_cblock *>(out),
                    &s, direction);
}

void tdesBlock(const uint8_t *key, const uint8_t *in, uint8_t *out) {
    DES_key_schedule a, b;
    DES_set_key_unchecked(desBlockOf(key), &a);
    DES_set_key_unchecked(desBlockOf(key + 8), &b);
    DES_ecb3_encrypt(desBlockOf(in), reinterpret_cast<DES_cblock *>(out),
                     &a, &b, &a, DES_ENCRYPT);
}

// The secrets, and the blocks that the deciphering rows take. The clear
// PIN fields are built here from the PIN block formats and checked against
// the library's blocks, so that the needles are the fields it handles.
void build(Corpus &corpus) {
    corpus.addTdes("the TDES key", kTdesKey, 24);
    for (int n : {16, 24, 32}) corpus.addAes("the AES-" + std::to_string(8 * n) + " key", kAesKey, n);
    corpus.add("the clear data", kClear, sizeof kClear);
    corpus.add("the PIN's digits", reinterpret_cast<const uint8_t *>(kPin), 6);

    uint8_t key[8];
    settingKey("KVX_TRANSPORT_KEY", "5E29A470C13B86F2", key);
    corpus.addDes("the transport key", key);
    desBlock(key, kClear, gEnciphered, DES_ENCRYPT);  // for kvx_UTransKey
    settingKey("KVX_USER_CIPHER_KEY", "5D8A0E2C7B4F9163", key);
    corpus.addDes("the user cipher key", key);
    uint8_t userClear[8] = {};
    std::memcpy(userClear, kUserText, sizeof kUserText - 1);
    corpus.add("the user cipher's clear text", userClear, 8);
    desBlock(key, userClear, gUserBlock, DES_ENCRYPT);
    settingKey("KVX_GENERATOR_KEY", "A7C2E94B0D36F851", key);
    corpus.addDes("the generator key", key);
    corpus.addCells("the generator key", key);
    uint8_t working[8], input[8];
    kvx_AscToBcd(kGeneratorInput, 16, input);
    desBlock(key, input, working, DES_ENCRYPT);
    corpus.add("the generated working key", working, 8);
    corpus.addCells("the generated working key", working);
    uint8_t cellInput[8];
    kvx_AscToBcd(kGeneratorCellInput, 16, cellInput);  // G counts 0, as for the generator
    desBlock(key, cellInput, working, DES_ENCRYPT);
    corpus.add("the working key of the cell path", working, 8);
    corpus.addCells("the working key of the cell path", working);

    // The card cipher: its key, the clear PIN block (format 0).
    kvx_AscToBcd(kKeyText, 16, key);
    corpus.addDes("the card cipher key", key);
    KVX_Kivex_CardDes(kPan, kKeyText, const_cast<char *>(kPin), gCardBlock, 'e');

    // PIN fields: formats 0, 1, 3 and the format 0 block (PIN field XOR PAN
    // field); format 4 and its intermediate blocks under AES-128.
    uint8_t field[16], panField[16] = {0x00, 0x00, 0x29, 0x87, 0x60, 0x19, 0x28, 0x37};
    const uint8_t digits[3] = {0x91, 0x82, 0x73};
    for (int format : tdesFormats) {
        field[0] = static_cast<uint8_t>(format << 4 | 6);
        std::memcpy(field + 1, digits, 3);
        for (int i = 0; i < 4; ++i) {
            const uint8_t r = kRandom[i];
            field[4 + i] = format == 0   ? 0xFF
                           : format == 1 ? r
                                         : static_cast<uint8_t>((0xA + (r >> 4) % 6) << 4 |
                                                                (0xA + (r & 15) % 6));
        }
        corpus.add("the format " + std::to_string(format) + " PIN field", field, 8);
        if (format != 1)
            for (int i = 0; i < 8; ++i) field[i] ^= panField[i];
        corpus.add("the format " + std::to_string(format) + " clear block", field, 8);
        uint8_t expected[8];
        tdesBlock(kTdesKey, field, expected);
        kvx_pin_encrypt(format, kPin, kPan, kTdesKey, 16, kRandom, 8, gPinBlocks[format]);
        EXPECT_EQ(0, std::memcmp(expected, gPinBlocks[format], 8)) << "format " << format;
    }
    const uint8_t pan4[16] = {0x45, 0x43, 0x29, 0x87, 0x60, 0x19, 0x28, 0x37, 0x40};
    const uint8_t field4[16] = {0x46, 0x91, 0x82, 0x73, 0xAA, 0xAA, 0xAA, 0xAA,
                                kRandom[0], kRandom[1], kRandom[2], kRandom[3],
                                kRandom[4], kRandom[5], kRandom[6], kRandom[7]};
    corpus.add("the format 4 PIN field", field4, 16);
    AES_KEY aes;
    AES_set_encrypt_key(kAesKey, 128, &aes);
    uint8_t inner[16], block4[16];
    AES_encrypt(field4, inner, &aes);
    corpus.add("the format 4 intermediate block", inner, 16);
    for (int i = 0; i < 16; ++i) inner[i] ^= pan4[i];
    corpus.add("the format 4 intermediate block XOR the PAN field", inner, 16);
    AES_encrypt(inner, block4, &aes);
    kvx_pin_encrypt(KVX_PIN_FORMAT_4, kPin, kPan, kAesKey, 16, kRandom, 8, gPinBlocks[4]);
    EXPECT_EQ(0, std::memcmp(block4, gPinBlocks[4], 16)) << "format 4";

    // Enciphered data and working-key blocks for the deciphering rows.
    kvx_GetEWorkKey(kTdesKey, kClear, gWorkBlock);
    corpus.add("the working-key record", kClear, 9);

    // DUKPT: the BDK, the IPEK and the key after each counter bit (the
    // counter's one bits from the highest down), before and after each
    // usage's variant; AES DUKPT's initial and intermediate derivation keys.
    corpus.addTdes("the DUKPT BDK", kDukptBdk, 16);
    uint8_t masked[16];
    for (int i = 0; i < 16; ++i) masked[i] = kDukptBdk[i] ^ ((i & 7) < 4 ? 0xC0 : 0);
    corpus.addTdes("the DUKPT BDK XOR its mask", masked, 16);
    kvx_dukpt_ipek(kDukptBdk, kDukptKsn, gIpek);
    corpus.addTdes("the IPEK", gIpek, 16);
    const uint32_t counter = 0x001234;
    uint8_t ksn[10];
    std::memcpy(ksn, kDukptKsn, 10);
    uint32_t prefix = 0;
    for (uint32_t bit = 1u << 20; bit != 0; bit >>= 1) {
        if ((counter & bit) == 0) continue;
        prefix |= bit;
        ksn[7] = static_cast<uint8_t>((kDukptKsn[7] & 0xE0) | prefix >> 16);
        ksn[8] = static_cast<uint8_t>(prefix >> 8);
        ksn[9] = static_cast<uint8_t>(prefix);
        uint8_t k[16];
        kvx_dukpt_key(kDukptBdk, ksn, KVX_DUKPT_BASE, k);
        corpus.addTdes("the DUKPT key of counter " + std::to_string(prefix), k, 16);
        for (int i = 0; i < 16; ++i) masked[i] = k[i] ^ ((i & 7) < 4 ? 0xC0 : 0);
        corpus.addTdes("the DUKPT key of counter " + std::to_string(prefix) + " XOR its mask",
                       masked, 16);
    }
    for (int32_t usage = KVX_DUKPT_PIN; usage <= KVX_DUKPT_DATA_RESPONSE; ++usage) {
        uint8_t k[16];
        kvx_dukpt_key(kDukptBdk, kDukptKsn, usage, k);
        corpus.addTdes("the DUKPT key of usage " + std::to_string(usage), k, 16);
    }
    // The data variants before their encryption under themselves.
    uint8_t base[16];
    kvx_dukpt_key(kDukptBdk, kDukptKsn, KVX_DUKPT_BASE, base);
    for (int byte : {5, 3}) {
        uint8_t v[16];
        std::memcpy(v, base, 16);
        v[byte] ^= 0xFF;
        v[8 + byte] ^= 0xFF;
        corpus.addTdes("a DUKPT data variant", v, 16);
    }

    uint8_t aesKsn[12];
    std::memcpy(aesKsn, kAesDukptKsn, 12);
    for (int n : {16, 24, 32}) {
        uint8_t k[32];
        kvx_dukpt_aes_initial_key(kAesKey, n, kAesDukptKsn, k);
        corpus.addAes("the AES DUKPT initial key of a " + std::to_string(n) + "-byte BDK", k, n);
        uint32_t aesPrefix = 0;
        const uint32_t aesCounter = 0x8135;
        for (uint32_t bit = 1u << 31; bit != 0; bit >>= 1) {
            if ((aesCounter & bit) == 0) continue;
            aesPrefix |= bit;
            for (int i = 0; i < 4; ++i) aesKsn[8 + i] = static_cast<uint8_t>(aesPrefix >> (24 - 8 * i));
            const int32_t type = n == 16 ? KVX_KEY_AES128 : n == 24 ? KVX_KEY_AES192 : KVX_KEY_AES256;
            kvx_dukpt_aes_key(kAesKey, n, aesKsn, KVX_DUKPT_AES_KEY_DERIVATION, type, k);
            corpus.addAes("an AES DUKPT intermediate key", k, n);
        }
    }
    for (int n : {16, 24, 32}) {
        uint8_t k[32];
        kvx_dukpt_aes_key(kAesKey, n, kAesDukptKsn, KVX_DUKPT_AES_PIN_ENCRYPTION, KVX_KEY_AES128, k);
        corpus.addAes("an AES DUKPT PIN key", k, 16);
        kvx_dukpt_aes_key(kAesKey, n, kAesDukptKsn, KVX_DUKPT_AES_DATA_ENCRYPT, KVX_KEY_3TDEA, k);
        corpus.addTdes("an AES DUKPT data key", k, 24);
    }
    kvx_tdes_ecb(KVX_ENCRYPT, kTdesKey, 24, kClear, 64, gEnciphered);

    // EMV: the ICC master keys of both options, the session keys of both
    // methods (the Mastercard one under the master key of option A).
    uint8_t k[16];
    kvx_emv_master_key(KVX_EMV_OPTION_B, kTdesKey, 16, kLongPan, "01", k);
    corpus.addTdes("the ICC master key (option B)", k, 16);
    kvx_emv_master_key(KVX_EMV_OPTION_A, kTdesKey, 16, kPan, "01", gEmvMasterKey);
    corpus.addTdes("the ICC master key", gEmvMasterKey, 16);
    kvx_emv_session_key(KVX_EMV_SESSION_MASTERCARD, gEmvMasterKey, 16, kAtc, kUnpredictable, 4, k);
    corpus.addTdes("the Mastercard session key", k, 16);
    kvx_emv_session_key(KVX_EMV_SESSION_COMMON, gEmvMasterKey, 16, kAtc, nullptr, 0,
                        gEmvSessionKey);
    corpus.addTdes("the session key", gEmvSessionKey, 16);
    kvx_emv_cryptogram(gEmvSessionKey, 16, KVX_PADDING_METHOD_2, kClear, 61, gArqc);

    // Verification: the PVV's transformed security parameter (11 PAN digits,
    // the key index, 4 PIN digits) and the IBM 3624 enciphered validation
    // data, whose decimalized digits are the natural PIN.
    const uint8_t tsp[8] = {0x29, 0x87, 0x60, 0x19, 0x28, 0x31, 0x91, 0x82};
    corpus.add("the PVV's security parameter", tsp, 8);
    uint8_t validation[8], natural[8];
    kvx_AscToBcd(kValidationData, 16, validation);
    kvx_tdes_ecb(KVX_ENCRYPT, kTdesKey, 24, validation, 8, natural);
    corpus.add("the enciphered validation data", natural, 8);
    kvx_pvv(kTdesKey, 24, kPan, 1, kPin, gPvv);
    kvx_ibm3624_offset(kTdesKey, 24, kValidationData, KVX_DECIMALIZATION_DEFAULT, kPin, 6, gOffset);

    // TR-31: the encryption and MAC keys that versions B and D derive from
    // the KBPKs the rows take (the CMAC of counter, usage, algorithm and
    // length in bits), made here with the library's CMAC.
    struct Derivation {
        const char *name;
        int32_t algorithm;
        const uint8_t *kbpk;
        int32_t length;
        uint8_t code;  // the derivation data's algorithm byte
    };
    const Derivation derivations[] = {{"TDES-128", KVX_MAC_CMAC_TDES, kTdesKey, 16, 0},
                                      {"TDES-192", KVX_MAC_CMAC_TDES, kTdesKey, 24, 1},
                                      {"AES-256", KVX_MAC_CMAC_AES, kAesKey, 32, 4}};
    for (const Derivation &d : derivations) {
        const int32_t step = d.algorithm == KVX_MAC_CMAC_AES ? 16 : 8;
        const unsigned bits = static_cast<unsigned>(d.length) * 8;
        for (uint8_t usage = 0; usage < 2; ++usage) {
            uint8_t derived[32];
            for (int32_t done = 0; done < d.length; done += step) {
                const uint8_t data[8] = {static_cast<uint8_t>(1 + done / step), 0, usage, 0, 0, d.code,
                                         static_cast<uint8_t>(bits >> 8), static_cast<uint8_t>(bits)};
                kvx_mac(d.algorithm, KVX_PADDING_NONE, d.kbpk, d.length, data, 8, derived + done);
            }
            const std::string name = std::string("the TR-31 ") + (usage == 0 ? "KBEK" : "KBAK") +
                                     " of the " + d.name + " KBPK";
            if (step == 8)
                corpus.addTdes(name, derived, static_cast<size_t>(d.length));
            else
                corpus.addAes(name, derived, d.length);
        }
    }

    // The keys that versions A and C take: the KBPK XOR 0x45 and XOR 0x4D
    // (the 24-byte variants hold the 16-byte ones' windows and halves).
    for (uint8_t mask : {0x45, 0x4D}) {
        uint8_t variant[24];
        for (size_t i = 0; i < sizeof variant; ++i) variant[i] = static_cast<uint8_t>(kTdesKey[i] ^ mask);
        corpus.addTdes(std::string("the TR-31 ") + (mask == 0x45 ? "KBEK" : "KBAK") +
                           " of versions A and C",
                       variant, sizeof variant);
    }

    // TR-31 blocks for the unwrapping row.
    for (size_t i = 0; i < kTr31Count; ++i) {
        const Tr31Case &c = kTr31Cases[i];
        gKeyBlockLengths[i] = kvx_tr31_wrap(c.kbpk, c.length, c.header, 16, kClear, 16, 0, nullptr, 0,
                                            gKeyBlocks[i], sizeof gKeyBlocks[i]);
        EXPECT_GT(gKeyBlockLengths[i], 0) << "TR-31 block " << c.header << " under " << c.length;
    }
}

// ---- running a call on a zeroed stack -------------------------------------------

constexpr size_t kStackBytes = 256 * 1024;
alignas(64) uint8_t gStack[kStackBytes];
ucontext_t gCaller, gCallee;
void (*gCall)() = nullptr;

void onStack() { gCall(); }

void runOnZeroedStack(void (*call)()) {
    std::memset(gStack, 0, sizeof gStack);
    gCall = call;
    getcontext(&gCallee);
    gCallee.uc_stack.ss_sp = gStack;
    gCallee.uc_stack.ss_size = sizeof gStack;
    gCallee.uc_link = &gCaller;
    makecontext(&gCallee, onStack, 0);
    swapcontext(&gCaller, &gCallee);
}

TEST(StackResidue, NoExportLeavesASecretBelowItsCaller) {
#ifdef KVX_STACK_MOVED
    GTEST_SKIP() << "a sanitizer moves locals off the stack";
#endif
    if (underValgrind()) GTEST_SKIP() << "valgrind runs the calls on a stack of its own";
    static Corpus corpus;
    build(corpus);
    for (const Row &row : kRows) row.call();  // every binding and first-call path taken
    for (const Row &row : kRows) {
        runOnZeroedStack(row.call);
        size_t lowest = 0;
        while (lowest < kStackBytes && gStack[lowest] == 0) ++lowest;
        const std::string found = corpus.search(gStack + lowest, kStackBytes - lowest);
        EXPECT_EQ(found, "") << row.name << " leaves: " << found;
    }
    // The TR-31 rows did their work rather than stop at a refusal.
    for (size_t i = 0; i < kTr31Count; ++i) {
        const Tr31Case &c = kTr31Cases[i];
        EXPECT_EQ(gTr31Results[0][i], gKeyBlockLengths[i]) << "wrap " << c.header << " under " << c.length;
        EXPECT_EQ(gTr31Results[1][i], gKeyBlockLengths[i]) << "wrap " << c.header << " under " << c.length;
        EXPECT_EQ(gTr31Results[2][i], 16) << "unwrap " << c.header << " under " << c.length;
    }
}

}  // namespace
