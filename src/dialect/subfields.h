// Subfields of composite fields: the check of subfield tables and the path
// access. Contracts: kvx_dialect_check and kvx_msg_get_path / _get_paths /
// _set_path in include/kvx/kvx.h.
#ifndef KVX_DIALECT_SUBFIELDS_H
#define KVX_DIALECT_SUBFIELDS_H

#include <cstdint>

#include "kvx/kvx.h"

namespace kvx {
namespace dialect {

// The first problem of the subfield tables of `dialect`, whose field rows
// are well formed: the field whose composite reaches it (0 for a table no
// field reaches) and the KVX_DIALECT_* problem.
KvxDialectProblem subfieldProblem(const KvxDialect &dialect);

int32_t getPath(const KvxDialect *dialect, const KvxMessage *message, const char *path, uint8_t *out,
                int32_t capacity);
int32_t getPaths(const KvxDialect *dialect, const KvxMessage *message, const char *const *paths, int32_t count,
                 int32_t *lengths, uint8_t *out, int32_t capacity, int32_t *failed);
int32_t setPath(const KvxDialect *dialect, KvxMessage *message, const char *path, const uint8_t *value,
                int32_t length, KvxPathReport *report);

}  // namespace dialect
}  // namespace kvx

#endif
