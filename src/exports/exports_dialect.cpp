// Entry points of the dialect engine. Contracts: include/kvx/kvx.h.
#include "dialect/dialect.h"
#include "dialect/path_set.h"
#include "dialect/subfields.h"
#include "kvx/kvx.h"

extern "C" {

KVX_API int32_t kvx_dialect_builtin(const char *name, KvxDialect *dialect) { return kvx::dialect::builtin(name, dialect); }

KVX_API const char *kvx_dialect_builtin_name(int32_t index) { return kvx::dialect::builtinName(index); }

KVX_API int32_t kvx_dialect_check(const KvxDialect *dialect) { return kvx::dialect::diagnose(dialect, nullptr); }

KVX_API int32_t kvx_dialect_diagnose(const KvxDialect *dialect, KvxDialectProblem *problem) {
    return kvx::dialect::diagnose(dialect, problem);
}

KVX_API const char *kvx_dialect_problem_text(int32_t problem) { return kvx::dialect::problemText(problem); }

KVX_API const char *kvx_dialect_constant_name(int32_t axis, int32_t value) {
    return kvx::dialect::constantName(axis, value);
}

KVX_API int32_t kvx_dialect_constant_value(int32_t axis, const char *name) {
    return kvx::dialect::constantValue(axis, name);
}

KVX_API void kvx_msg_clear(KvxMessage *message) { kvx::dialect::clear(message); }

KVX_API int32_t kvx_msg_set(const KvxDialect *dialect, KvxMessage *message, int32_t field, const uint8_t *value,
                            int32_t length) {
    return kvx::dialect::set(dialect, message, field, value, length);
}

KVX_API int32_t kvx_msg_get(const KvxDialect *dialect, const KvxMessage *message, int32_t field, uint8_t *out,
                            int32_t capacity) {
    return kvx::dialect::get(dialect, message, field, out, capacity);
}

KVX_API int32_t kvx_msg_pack(const KvxDialect *dialect, const KvxMessage *message, uint8_t *out,
                             int32_t capacity) {
    return kvx::dialect::pack(dialect, message, out, capacity);
}

KVX_API int32_t kvx_msg_unpack(const KvxDialect *dialect, const uint8_t *in, int32_t length, KvxMessage *message,
                               KvxUnpackReport *report) {
    return kvx::dialect::unpack(dialect, in, length, message, report);
}

KVX_API int32_t kvx_dialect_from_json(const char *text, int32_t length, KvxDialect *out, KvxDialectProblem *problem) {
    KvxDialectJsonReport report;
    const int32_t result = kvx::dialect::fromJson(text, length, out, &report);
    if (problem != nullptr && (result == KVX_OK || result == KVX_ERR_DIALECT))
        *problem = KvxDialectProblem{report.field, report.problem};
    return result;
}

KVX_API int32_t kvx_dialect_from_json_report(const char *text, int32_t length, KvxDialect *out,
                                             KvxDialectJsonReport *report) {
    return kvx::dialect::fromJson(text, length, out, report);
}

KVX_API int32_t kvx_dialect_to_json(const KvxDialect *dialect, char *out, int32_t capacity) {
    return kvx::dialect::toJson(dialect, out, capacity);
}

KVX_API const char *kvx_dialect_builtin_notes(const char *name) { return kvx::dialect::builtinNotes(name); }

KVX_API int32_t kvx_msg_set_header(const KvxDialect *dialect, KvxMessage *message, const uint8_t *value,
                                   int32_t length) {
    return kvx::dialect::setHeader(dialect, message, value, length);
}

KVX_API int32_t kvx_msg_get_header(const KvxDialect *dialect, const KvxMessage *message, uint8_t *out,
                                   int32_t capacity) {
    return kvx::dialect::getHeader(dialect, message, out, capacity);
}

KVX_API int32_t kvx_msg_get_path(const KvxDialect *dialect, const KvxMessage *message, const char *path,
                                 uint8_t *out, int32_t capacity) {
    return kvx::dialect::getPath(dialect, message, path, out, capacity);
}

KVX_API int32_t kvx_msg_get_paths(const KvxDialect *dialect, const KvxMessage *message, const char *const *paths,
                                  int32_t count, int32_t *lengths, uint8_t *out, int32_t capacity, int32_t *failed) {
    return kvx::dialect::getPaths(dialect, message, paths, count, lengths, out, capacity, failed);
}

KVX_API int32_t kvx_msg_set_path(const KvxDialect *dialect, KvxMessage *message, const char *path,
                                 const uint8_t *value, int32_t length) {
    return kvx::dialect::setPath(dialect, message, path, value, length, nullptr);
}

KVX_API int32_t kvx_msg_set_path_report(const KvxDialect *dialect, KvxMessage *message, const char *path,
                                        const uint8_t *value, int32_t length, KvxPathReport *report) {
    return kvx::dialect::setPath(dialect, message, path, value, length, report);
}

KVX_API int32_t kvx_paths_prepare(const KvxDialect *dialect, const char *const *paths, int32_t count,
                                  KvxPathSet *set, int32_t *failed) {
    return kvx::dialect::preparePaths(dialect, paths, count, set, failed);
}

KVX_API int32_t kvx_msg_get_path_set(const KvxDialect *dialect, const KvxMessage *message, const KvxPathSet *set,
                                     int32_t *lengths, uint8_t *out, int32_t capacity, int32_t *failed) {
    return kvx::dialect::getPathSet(dialect, message, set, lengths, out, capacity, failed);
}

}  // extern "C"
