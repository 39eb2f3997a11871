// Entry points of the card and user ciphers. Contracts: include/kvx/kvx.h.
#include "base/stack_scrub.h"
#include "cardcipher/card_ciphers.h"
#include "kvx/kvx.h"

extern "C" {

KVX_API void KVX_Kivex_CardDes(const char *pan, const char *key, char *pin, uint8_t *pinBlock,
                               int32_t mode) {
    kvx::cardcipher::cardDes(pan, key, pin, pinBlock, mode);
    kvx::base::scrubStack<kvx::base::kScrubSingleDes>();
}

KVX_API void KVX_Kivex_UserDes(const void *input, uint8_t *output, int32_t mode) {
    if (kvx::cardcipher::userDes(input, output, mode))
        kvx::base::scrubStack<kvx::base::kScrubWide>();
    else
        kvx::base::scrubStack<kvx::base::kScrubWordDes>();
}

KVX_API void KVX_GenerateWorkingKey(const char *input, char *output) {
    if (kvx::cardcipher::generateWorkingKey(input, output))
        kvx::base::scrubStack<kvx::base::kScrubWide>();
    else
        kvx::base::scrubStack<kvx::base::kScrubWordDes>();
}

}  // extern "C"
