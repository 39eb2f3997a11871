// Prepared path sets: many subfield paths resolved once against a dialect,
// then read from message after message. Contracts: kvx_paths_prepare and
// kvx_msg_get_path_set in include/kvx/kvx.h.
#ifndef KVX_DIALECT_PATH_SET_H
#define KVX_DIALECT_PATH_SET_H

#include <cstdint>

#include "kvx/kvx.h"

namespace kvx {
namespace dialect {

int32_t preparePaths(const KvxDialect *dialect, const char *const *paths, int32_t count, KvxPathSet *set,
                     int32_t *failed);
int32_t getPathSet(const KvxDialect *dialect, const KvxMessage *message, const KvxPathSet *set, int32_t *lengths,
                   uint8_t *out, int32_t capacity, int32_t *failed);

}  // namespace dialect
}  // namespace kvx

#endif
