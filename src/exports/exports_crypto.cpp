// Entry points of single DES, the MACs, the transport key and the
// working-key blocks. Contracts: include/kvx/kvx.h.
#include "base/stack_scrub.h"
#include "crypto/des_block_engine.h"
#include "crypto/key_blocks.h"
#include "exports/instance.h"
#include "kvx/kvx.h"

using kvx::crypto::DesBlockEngine;
using kvx::exports::theCodec;

extern "C" {

KVX_API void kvx_EDES(const uint8_t *key, const uint8_t *in, uint8_t *out) {
    DesBlockEngine::encryptBlock(key, in, out);
    kvx::base::scrubStackBelowFrame<kvx::base::kScrubDes>();
}

KVX_API void kvx_UDES(const uint8_t *key, const uint8_t *in, uint8_t *out) {
    DesBlockEngine::decryptBlock(key, in, out);
    kvx::base::scrubStackBelowFrame<kvx::base::kScrubDes>();
}

// The methods take the length as 8 bits: the conversion keeps length mod 256.
KVX_API uint8_t *kvx_MulDesMac(const uint8_t *key, const uint8_t *data, int32_t length,
                               uint8_t *out) {
    uint8_t *const result = theCodec.MulDesMac(key, data, static_cast<uint8_t>(length), out);
    kvx::base::scrubStack<kvx::base::kScrubSingleDes>();
    return result;
}

KVX_API uint8_t *kvx_GenMac(const uint8_t *key, const uint8_t *data, int32_t length, uint8_t *out) {
    uint8_t *const result = theCodec.GenMac(key, data, static_cast<uint8_t>(length), out);
    kvx::base::scrubStack<kvx::base::kScrubSingleDes>();
    return result;
}

KVX_API void kvx_ETransKey(const uint8_t *in, uint8_t *out) {
    kvx::crypto::ETransKey(in, out);
    kvx::base::scrubStackBelowFrame<kvx::base::kScrubDes>();
}

KVX_API void kvx_UTransKey(const uint8_t *in, uint8_t *out) {
    kvx::crypto::UTransKey(in, out);
    kvx::base::scrubStackBelowFrame<kvx::base::kScrubDes>();
}

KVX_API void kvx_GetEWorkKey(const uint8_t *key, const uint8_t *record, uint8_t *block) {
    kvx::crypto::GetEWorkKey(key, record, block);
    kvx::base::scrubStackBelowFrame<kvx::base::kScrubDes>();
}

KVX_API void kvx_GetWorkKey(const uint8_t *key, const uint8_t *block, uint8_t *record) {
    kvx::crypto::GetWorkKey(key, block, record);
    kvx::base::scrubStackBelowFrame<kvx::base::kScrubDes>();
}

}  // extern "C"
