// How much stack the exports take, against what the header says: each call
// runs on a stack of its own (a static array painted with a byte pattern,
// entered through swapcontext), and the deepest byte that no longer holds
// the pattern gives the call's depth, the stack clearing after a secret
// included (it writes that memory too). Each row's bound is the figure of
// its contract in include/kvx/kvx.h; a call whose contract states none is
// held to the 16 KB that the header's shared part promises for it.
//
// The figures are those of an optimised build: the test is skipped in a
// build without optimisation (larger frames; its stack clearing is four
// times as deep), under the sanitizers and under valgrind, which move locals
// and run calls on stacks of their own. A row measures the calls of its
// export that go deepest (the three-level path, every TR-31 version, every
// MAC algorithm and check value method); the depths are printed, to keep the
// header's figures up to date.
#include <gtest/gtest.h>
#include <ucontext.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "dialect/composite_fixture.h"
#include "kvx/kvx.h"

#include "stack_moved.h"

namespace {

constexpr int32_t kKB = 1024;
// What the header promises for every call its contract does not size.
constexpr int32_t kUnstated = 16 * kKB;

// ---- the inputs, all static -----------------------------------------------------

const uint8_t kTdesKey[24] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF, 0xFE, 0xDC, 0xBA, 0x98,
                              0x76, 0x54, 0x32, 0x10, 0x89, 0xAB, 0xCD, 0xEF, 0x01, 0x23, 0x45, 0x67};
const uint8_t kAesKey[32] = {0x2B, 0x7E, 0x15, 0x16, 0x28, 0xAE, 0xD2, 0xA6, 0xAB, 0xF7, 0x15,
                             0x88, 0x09, 0xCF, 0x4F, 0x3C, 0x60, 0x3D, 0xEB, 0x10, 0x15, 0xCA,
                             0x71, 0xBE, 0x2B, 0x73, 0xAE, 0xF0, 0x85, 0x7D, 0x77, 0x81};
const uint8_t kData[256] = {0x6B, 0xC1, 0xBE, 0xE2, 0x2E, 0x40, 0x9F, 0x96};
const uint8_t kDigits[2] = {'7', '7'};
const uint8_t kRandom[16] = {0xC4, 0x1F, 0x86, 0x3B, 0xE9, 0x52, 0x07, 0xAD,
                             0x6E, 0x90, 0x35, 0xF8, 0x2B, 0xD1, 0x74, 0x4A};

KvxDialect gComposite, gAscii;
KvxMessage gMessage;
uint8_t gOut[KVX_MSG_DATA_SIZE * 2];
char gJson[KVX_DIALECT_JSON_SIZE];
int32_t gJsonLength;
uint8_t gWire[KVX_MSG_DATA_SIZE];
int32_t gWireLength;
int32_t gFields[KVX_MSG_FIELDS_MAX], gLengths[KVX_MSG_FIELDS_MAX];
int32_t gFailed;
const char *const kSetPaths[] = {"48.22", "48.40.1", "43.3", "127.3", "127.25.4.1", "127.40.9F1A", "55.9F26"};
KvxPathSet gSet;

// Eleven fields of a 0200 under iso87ascii, values back to back.
const int32_t kBuildFields[] = {0, 2, 3, 4, 7, 11, 22, 35, 41, 49, 55};
const int32_t kBuildLengths[] = {4, 16, 6, 12, 10, 6, 3, 21, 8, 3, 16};
const char kBuildValues[] = "0200" "4761739001010119" "000000" "000000001000" "1221120000" "123456" "051"
                            "4761739001010119D2512" "TERM0001" "840" "9F1A0208409F2701";

// A message under the composite fixture with its three-level path and the
// other layouts filled, as a set_path into a full message takes the most.
void composite() {
    kvx_msg_clear(&gMessage);
    const uint8_t v[8] = {'1', '2', '3', '4', '5', '6', '7', '8'};
    for (const char *path : {"48.22", "48.01", "48.40.1", "43.3", "127.3", "127.2", "127.25.100", "127.25.4.1",
                             "127.25.4.2", "127.40.9F1A", "55.9F26"})
        kvx_msg_set_path(&gComposite, &gMessage, path, v, 2);
}

void tr31(bool unwrap) {
    struct Case {
        const uint8_t *kbpk;
        int32_t length;
        const char *header;
    };
    static const Case cases[] = {{kTdesKey, 16, "A0000P0TE00E0000"}, {kTdesKey, 24, "B0000P0TE00E0000"},
                                 {kTdesKey, 24, "C0000P0TE00E0000"}, {kAesKey, 32, "D0000P0AE00E0000"},
                                 {kAesKey, 16, "D0000P0AE00E0000"}};
    static char block[256];
    static KvxTr31Header header;
    static uint8_t key[32];
    for (const Case &c : cases) {
        const int32_t n = kvx_tr31_wrap(c.kbpk, c.length, c.header, 16, kTdesKey, 16, 0, kRandom, sizeof kRandom,
                                        block, sizeof block);
        if (unwrap && n > 0) kvx_tr31_unwrap(c.kbpk, c.length, block, n, &header, key, sizeof key);
    }
}

struct Row {
    const char *name;
    int32_t bound;  // bytes: the contract's figure, or kUnstated
    void (*prepare)();
    void (*call)();
};

void none() {}

const Row kRows[] = {
    {"kvx_msg_set_path (127.25.4.1)", 56 * kKB, composite,
     [] { kvx_msg_set_path(&gComposite, &gMessage, "127.25.4.1", kDigits, 2); }},
    {"kvx_msg_set_path_report (127.25.4.2)", 56 * kKB, composite,
     [] {
         KvxPathReport report;
         kvx_msg_set_path_report(&gComposite, &gMessage, "127.25.4.2", kDigits, 1, &report);
     }},
    {"kvx_msg_get_path (127.25.4.1)", kUnstated, composite,
     [] { kvx_msg_get_path(&gComposite, &gMessage, "127.25.4.1", gOut, sizeof gOut); }},
    {"kvx_msg_get_paths", 20 * kKB, composite,
     [] {
         static const char *const paths[] = {"48.22", "48.40.1", "43.3", "127.3", "127.25.4.1", "127.40.9F1A",
                                             "55.9F26"};
         kvx_msg_get_paths(&gComposite, &gMessage, paths, 7, gLengths, gOut, sizeof gOut, &gFailed);
     }},
    {"kvx_paths_prepare", 24 * kKB, composite,
     [] { kvx_paths_prepare(&gComposite, kSetPaths, 7, &gSet, &gFailed); }},
    {"kvx_msg_get_path_set", 20 * kKB, composite,
     [] { kvx_msg_get_path_set(&gComposite, &gMessage, &gSet, gLengths, gOut, sizeof gOut, &gFailed); }},
    {"kvx_msg_plan_prepare, _pack, _unpack", kUnstated, none,
     [] {
         static KvxMsgPlan plan;
         kvx_msg_plan_prepare(&gAscii, reinterpret_cast<const uint8_t *>("0200"), kBuildFields + 1, 10, &plan);
         const int32_t n = kvx_msg_plan_pack(&gAscii, &plan, kBuildLengths + 1,
                                             reinterpret_cast<const uint8_t *>(kBuildValues) + 4,
                                             sizeof kBuildValues - 5, &gFailed, gOut, sizeof gOut);
         if (n > 0) kvx_msg_plan_unpack(&gAscii, &plan, gOut, n, gLengths, gOut + n, sizeof gOut - n);
     }},
    {"kvx_msg_set_many", 24 * kKB, [] { kvx_msg_clear(&gMessage); },
     [] {
         kvx_msg_set_many(&gAscii, &gMessage, kBuildFields, kBuildLengths, 11,
                          reinterpret_cast<const uint8_t *>(kBuildValues), sizeof kBuildValues - 1, &gFailed);
     }},
    {"kvx_msg_build", 24 * kKB, none,
     [] {
         kvx_msg_build(&gAscii, &gMessage, kBuildFields, kBuildLengths, 11,
                       reinterpret_cast<const uint8_t *>(kBuildValues), sizeof kBuildValues - 1, &gFailed, gOut,
                       sizeof gOut);
     }},
    {"kvx_msg_unpack_all", kUnstated, none,
     [] {
         kvx_msg_unpack_all(&gAscii, gWire, gWireLength, &gMessage, nullptr, gFields, gLengths,
                            KVX_MSG_FIELDS_MAX, gOut, sizeof gOut);
     }},
    {"kvx_msg_unpack", kUnstated, none,
     [] { kvx_msg_unpack(&gAscii, gWire, gWireLength, &gMessage, nullptr); }},
    {"kvx_msg_pack", kUnstated, none, [] { kvx_msg_pack(&gAscii, &gMessage, gOut, sizeof gOut); }},
    {"kvx_msg_get_all", kUnstated, none,
     [] { kvx_msg_get_all(&gAscii, &gMessage, gFields, gLengths, KVX_MSG_FIELDS_MAX, gOut, sizeof gOut); }},
    {"kvx_dialect_check", kUnstated, none, [] { kvx_dialect_check(&gComposite); }},
    {"kvx_dialect_to_json", kUnstated, none,
     [] { kvx_dialect_to_json(&gComposite, gJson, sizeof gJson); }},
    {"kvx_dialect_from_json_report", 20 * kKB, none,
     [] {
         static KvxDialect read;
         KvxDialectJsonReport report;
         kvx_dialect_from_json_report(gJson, gJsonLength, &read, &report);
     }},
    {"kvx_dialect_from_json", 20 * kKB, none,
     [] {
         static KvxDialect read;
         KvxDialectProblem problem;
         kvx_dialect_from_json(gJson, gJsonLength, &read, &problem);
     }},
    {"the other message and dialect calls", kUnstated, none,
     [] {
         static KvxDialect d;
         KvxDialectProblem problem;
         kvx_dialect_builtin("kvx", &d);
         kvx_dialect_diagnose(&gComposite, &problem);
         kvx_msg_set(&gAscii, &gMessage, 2, kData, 16);
         kvx_msg_get(&gAscii, &gMessage, 35, gOut, sizeof gOut);
         kvx_msg_get_many(&gAscii, &gMessage, kBuildFields, 11, gLengths, gOut, sizeof gOut);
         kvx_msg_fields(&gAscii, &gMessage, gFields, KVX_MSG_FIELDS_MAX);
         KvxFieldFormat format;
         kvx_field_format(35, &format);
     }},
    {"the original record", kUnstated, none,
     [] {
         static MessageRecord record;
         static uint8_t text[KVX_MAX_MESSAGE + 1];
         kvx_setbit(&record, 0, "0200", 4);
         kvx_setbit(&record, 2, "4761739001010119", 16);
         kvx_setbit(&record, 4, "000000001000", 12);
         kvx_setbit(&record, 35, "4761739001010119D2512", 21);
         const int32_t n = kvx_isotostr(text, &record);
         if (n > 0) kvx_strtoiso_n(text, n, &record);
     }},
    {"frames and BER-TLV", kUnstated, none,
     [] {
         KvxFrameFormat format;
         KvxFrame frame;
         KvxTlv tlv;
         kvx_frame_format_init(&format, KVX_FRAME_BINARY2, KVX_FRAME_TPDU);
         const int32_t n = kvx_frame_write(&format, kRandom, gWire, gWireLength, gOut, sizeof gOut);
         if (n > 0) kvx_frame_read(&format, gOut, n, &frame);
         static const uint8_t list[] = {0x9F, 0x1A, 0x02, 0x08, 0x40};
         kvx_tlv_next(list, sizeof list, 0, &tlv);
     }},
    {"the original ciphers and MACs", kUnstated, none,
     [] {
         uint8_t out[16];
         char text[17] = "0123456789ABCDEF", pin[7] = "123456";
         kvx_EDES(kTdesKey, kData, out);
         kvx_MulDesMac(kTdesKey, kData, sizeof kData, out);
         kvx_GenMac(kTdesKey, kData, sizeof kData, out);
         kvx_UTransKey(kData, out);
         kvx_GetWorkKey(kTdesKey, kData, out);
         KVX_Kivex_CardDes("4761739001010119", "0123456789ABCDEF", pin, out, 'e');
         KVX_Kivex_UserDes("pa55wd", out, 'e');
         KVX_GenerateWorkingKey("3F9A6B1C0D2E4758", text);
     }},
    {"ciphers, prepared keys, PIN blocks", kUnstated, none,
     [] {
         static KvxPreparedKey a, b;
         uint8_t out[256], block[16];
         char pin[13];
         kvx_tdes_cbc(KVX_ENCRYPT, kTdesKey, 24, kRandom, kData, sizeof kData, out);
         kvx_aes_cbc(KVX_ENCRYPT, kAesKey, 32, kRandom, kData, sizeof kData, out);
         kvx_key_prepare(KVX_CIPHER_TDES, kTdesKey, 16, &a);
         kvx_key_prepare(KVX_CIPHER_AES, kAesKey, 16, &b);
         kvx_mac_prepared(KVX_MAC_ISO9797_3, KVX_PADDING_METHOD_1, &a, kData, sizeof kData, out);
         const uint8_t *const many[5] = {kData, kData + 8, kData, kData + 1, kData};
         const int32_t manyLengths[5] = {256, 100, 17, 64, 0};
         kvx_mac_prepared_many(KVX_MAC_ISO9797_3, KVX_PADDING_METHOD_1, &a, 5, many, manyLengths, out, 40);
         kvx_pin_encrypt(KVX_PIN_FORMAT_4, "1234", "4761739001010119", kAesKey, 16, kRandom, 16, block);
         kvx_pin_decrypt(KVX_PIN_FORMAT_4, block, "4761739001010119", kAesKey, 16, pin);
         kvx_pin_translate(KVX_PIN_FORMAT_4, kAesKey, 16, block, KVX_PIN_FORMAT_0, kTdesKey, 16,
                           "4761739001010119", nullptr, 0, out);
         kvx_pin_translate_prepared(KVX_PIN_FORMAT_0, &a, out, KVX_PIN_FORMAT_4, &b, "4761739001010119", kRandom,
                                    16, block);
         static uint8_t blocks[20 * 16], outs[20 * 16];
         static const char *pans[20];
         static int32_t results[20];
         for (int i = 0; i < 20; ++i) pans[i] = "4761739001010119";
         kvx_pin_translate_prepared_many(KVX_PIN_FORMAT_0, &a, 20, blocks, sizeof blocks, pans, KVX_PIN_FORMAT_3, &a,
                                         nullptr, 0, results, outs, sizeof outs);
         kvx_pin_translate_prepared_many(KVX_PIN_FORMAT_0, &a, 20, blocks, sizeof blocks, pans, KVX_PIN_FORMAT_4, &b,
                                         nullptr, 0, results, outs, sizeof outs);
         kvx_key_wipe(&a);
         kvx_key_wipe(&b);
     }},
    {"DUKPT", kUnstated, none,
     [] {
         static const uint8_t ksn[10] = {0xFF, 0xFF, 0x98, 0x76, 0x54, 0x32, 0x10, 0xE0, 0x12, 0x34};
         static const uint8_t aesKsn[12] = {0x12, 0x34, 0x56, 0x78, 0x90, 0x12, 0x34, 0x56, 0x00, 0x00, 0x81, 0x35};
         uint8_t out[32];
         kvx_dukpt_ipek(kTdesKey, ksn, out);
         kvx_dukpt_key(kTdesKey, ksn, KVX_DUKPT_PIN, out);
         kvx_dukpt_aes_key(kAesKey, 32, aesKsn, KVX_DUKPT_AES_PIN_ENCRYPTION, KVX_KEY_AES256, out);
     }},
    {"EMV and card and PIN verification", kUnstated, none,
     [] {
         uint8_t mk[16], session[16], out[80], block[8];
         char text[16];
         static const uint8_t atc[2] = {0x00, 0x1C};
         kvx_emv_master_key(KVX_EMV_OPTION_A, kTdesKey, 16, "4761739001010119", "01", mk);
         kvx_emv_session_key(KVX_EMV_SESSION_COMMON, mk, 16, atc, kRandom, 4, session);
         kvx_emv_cryptogram(session, 16, KVX_PADDING_METHOD_2, kData, 40, out);
         kvx_emv_arqc_check(session, 16, KVX_PADDING_METHOD_2, kData, 40, out);
         kvx_emv_arpc(KVX_EMV_ARPC_METHOD_2, session, 16, out, kRandom, 4, kRandom, 8, out + 8);
         kvx_emv_cvc3(mk, 16, kData, 20, kRandom, atc, text);
         static const uint8_t icc[] = {0x9F, 0x1A, 0x02, 0x08, 0x40};
         kvx_emv_cryptogram_data(KVX_EMV_PROFILE_VISA_CVN10, icc, sizeof icc, out, sizeof out);
         kvx_cvv(kTdesKey, 16, "4123456789012", "8701", "101", text);
         kvx_pvv(kTdesKey, 16, "1122334455667788", 1, "4524", text);
         kvx_ibm3624_offset(kTdesKey, 16, "1122334455667788", "0123456789012345", "4524", 4, text);
         kvx_ibm3624_pin(kTdesKey, 16, "1122334455667788", "0123456789012345", "0000", text);
         kvx_pin_encrypt(KVX_PIN_FORMAT_0, "4524", "1122334455667788", kTdesKey, 16, nullptr, 0, block);
         kvx_pin_verify_pvv(KVX_PIN_FORMAT_0, block, "1122334455667788", kTdesKey, 16, kTdesKey, 16, 1, "8523");
         kvx_pin_verify_ibm3624(KVX_PIN_FORMAT_0, block, "1122334455667788", kTdesKey, 16, kTdesKey, 16,
                                "1122334455667788", "0123456789012345", "0000");
     }},
    {"the small calls", kUnstated, none,
     [] {
         static MessageRecord record;
         static uint8_t text[KVX_MAX_MESSAGE + 1];
         static const uint8_t ksn[10] = {0xFF, 0xFF, 0x98, 0x76, 0x54, 0x32, 0x10, 0xE0, 0x12, 0x34};
         uint8_t out[256];
         char chars[64] = "  trimmed  ";
         KvxUnpackReport report;
         KvxEmvProfile profile;
         KvxTr31Header header;
         uint8_t key[16];
         std::memcpy(key, kTdesKey, 16);
         kvx_tdes_ecb(KVX_DECRYPT, kTdesKey, 24, kData, 64, out);
         kvx_aes_ecb(KVX_DECRYPT, kAesKey, 32, kData, 64, out);
         kvx_dukpt_key_from_ipek(kTdesKey, ksn, KVX_DUKPT_PIN, out);
         kvx_dukpt_aes_initial_key(kAesKey, 32, kRandom, out);
         kvx_dukpt_next_ksn(ksn, out);
         kvx_emv_profile(KVX_EMV_PROFILE_VISA_CVN10, &profile);
         kvx_emv_cryptogram_data_missing(KVX_EMV_PROFILE_VISA_CVN10, kData, 5);
         kvx_msg_set_header(&gAscii, &gMessage, kData, 0);
         kvx_msg_get_header(&gAscii, &gMessage, out, sizeof out);
         kvx_tr31_header("B0080P0TE00E0000", 16, &header);
         kvx_key_parity(KVX_PARITY_SET, key, 16);
         kvx_strtoiso_report(gWire, gWireLength, &record, &report);
         kvx_getbit(&record, 2, reinterpret_cast<char *>(text));
         kvx_AscToBcd("123456", 6, out);
         kvx_BcdToAsc(kData, 8, chars);
         kvx_HexToInt(kvx_IntToHex(1234), 2);
         kvx_trim(chars);
         kvx_ETransKey(kData, out);
         kvx_GetEWorkKey(kTdesKey, kData, out);
         kvx_UDES(kTdesKey, kData, out);
         kvx_dialect_builtin_notes("iso87ascii");
     }},
    {"kvx_tr31_wrap (A, B, C, D)", 12 * kKB, none, [] { tr31(false); }},
    {"kvx_tr31_unwrap (A, B, C, D)", 12 * kKB, none, [] { tr31(true); }},
    {"kvx_mac (every algorithm)", 4 * kKB, none,
     [] {
         uint8_t mac[16];
         kvx_mac(KVX_MAC_ISO9797_1, KVX_PADDING_METHOD_2, kTdesKey, 16, kData, sizeof kData, mac);
         kvx_mac(KVX_MAC_ISO9797_3, KVX_PADDING_METHOD_1, kTdesKey, 16, kData, sizeof kData, mac);
         kvx_mac(KVX_MAC_CMAC_TDES, KVX_PADDING_NONE, kTdesKey, 24, kData, sizeof kData, mac);
         kvx_mac(KVX_MAC_CMAC_AES, KVX_PADDING_NONE, kAesKey, 32, kData, sizeof kData, mac);
     }},
    {"kvx_kcv (both ciphers, both methods)", 4 * kKB, none,
     [] {
         uint8_t kcv[5];
         kvx_kcv(KVX_CIPHER_TDES, KVX_KCV_ENCRYPT_ZERO, kTdesKey, 24, kcv, 3);
         kvx_kcv(KVX_CIPHER_TDES, KVX_KCV_CMAC, kTdesKey, 24, kcv, 5);
         kvx_kcv(KVX_CIPHER_AES, KVX_KCV_ENCRYPT_ZERO, kAesKey, 32, kcv, 3);
         kvx_kcv(KVX_CIPHER_AES, KVX_KCV_CMAC, kAesKey, 32, kcv, 5);
     }},
};

// ---- running a call on a painted stack ------------------------------------------

constexpr size_t kStackBytes = 256 * 1024;
alignas(64) uint8_t gStack[kStackBytes];
ucontext_t gCaller, gCallee;
void (*gCall)() = nullptr;

void onStack() { gCall(); }

// The bytes of gStack that `row`'s call wrote, from its deepest write to the
// top, with the stack painted `paint` before (and the row prepared on the
// ordinary stack).
size_t depthOf(const Row &row, uint8_t paint) {
    row.prepare();
    std::memset(gStack, paint, sizeof gStack);
    gCall = row.call;
    getcontext(&gCallee);
    gCallee.uc_stack.ss_sp = gStack;
    gCallee.uc_stack.ss_size = sizeof gStack;
    gCallee.uc_link = &gCaller;
    makecontext(&gCallee, onStack, 0);
    swapcontext(&gCaller, &gCallee);
    size_t lowest = 0;
    while (lowest < kStackBytes && gStack[lowest] == paint) ++lowest;
    return kStackBytes - lowest;
}

// Two paints, so that a call writing the paint's own byte at its deepest
// point is not missed.
size_t depth(const Row &row) {
    const size_t a = depthOf(row, 0xA5), b = depthOf(row, 0x5A);
    return a > b ? a : b;
}

TEST(StackDepth, EveryCallWithinItsContract) {
#ifdef KVX_STACK_MOVED
    GTEST_SKIP() << "a sanitizer moves locals off the stack";
#endif
#ifndef __OPTIMIZE__
    GTEST_SKIP() << "the header's figures are those of an optimised build";
#endif
    if (underValgrind()) GTEST_SKIP() << "valgrind runs the calls on a stack of its own";
    kvxtest::compositeDialect(gComposite);
    ASSERT_EQ(kvx_dialect_check(&gComposite), KVX_OK);
    ASSERT_EQ(kvx_dialect_builtin("iso87ascii", &gAscii), KVX_OK);
    gJsonLength = kvx_dialect_to_json(&gComposite, gJson, sizeof gJson);
    ASSERT_GT(gJsonLength, 0);
    gWireLength = kvx_msg_build(&gAscii, &gMessage, kBuildFields, kBuildLengths, 11,
                                reinterpret_cast<const uint8_t *>(kBuildValues), sizeof kBuildValues - 1, &gFailed,
                                gWire, sizeof gWire);
    ASSERT_GT(gWireLength, 0);
    composite();
    // The path rows do their work rather than stop at a refusal.
    uint8_t deep[2];
    ASSERT_EQ(kvx_msg_get_path(&gComposite, &gMessage, "127.25.4.1", deep, sizeof deep), 2);
    ASSERT_EQ(kvx_msg_set_path(&gComposite, &gMessage, "127.25.4.1", kDigits, 2), KVX_OK);
    ASSERT_EQ(kvx_msg_set_path(&gComposite, &gMessage, "127.25.4.2", kDigits, 1), KVX_OK);
    ASSERT_GE(kvx_paths_prepare(&gComposite, kSetPaths, 7, &gSet, &gFailed), 0);
    // What the harness itself takes, and every binding and first-call path
    // taken on the ordinary stack first.
    const size_t harness = depth(Row{"nothing", 0, none, none});
    for (const Row &row : kRows) {
        row.prepare();
        row.call();
    }
    for (const Row &row : kRows) {
        const size_t used = depth(row) - harness;
        std::printf("%-40s %7zu bytes (bound %d)\n", row.name, used, row.bound);
        EXPECT_LE(used, static_cast<size_t>(row.bound)) << row.name;
    }
}

}  // namespace
