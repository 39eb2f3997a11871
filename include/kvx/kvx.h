/*
 * kvx: ISO 8583 messages and payment cryptography.
 *
 * The one public header of libkvx. Usable from C99 and C++.
 *
 * Conventions shared by every function below:
 *  - The caller owns every record and buffer and sizes them as each contract
 *    says. The functions of the original interface (message record, single
 *    DES, the two DES MACs, key blocks, card ciphers, conversions) take no
 *    buffer sizes and test no pointer unless their contract says so, and
 *    report failure by the result alone (-1 or a null pointer).
 *  - Every later function takes an explicit length or capacity for each
 *    buffer whose size can vary (a buffer of a fixed size, such as a DUKPT
 *    key, a KSN, a PIN block or a TPDU, has that size in its contract),
 *    returns a value >= 0 on success and a negative KVX_ERR_* code on
 *    failure (kvx_strerror gives its text), and writes nothing to its outputs
 *    when it fails. Modes and kinds are named constants; any other value is
 *    refused.
 *  - There is no error state and no function logs; the one line the library
 *    ever writes is at load, on standard error, naming an environment setting
 *    whose value it refused (kvx_settings_status tells the same). A refused
 *    call changes nothing unless its contract says otherwise.
 *  - Nothing needs an initialisation call; no function allocates heap memory;
 *    every function is reentrant and may run on any thread, as long as one
 *    record or buffer is not used by two calls at the same time. Secrets
 *    (keys, schedules, clear PIN blocks) are wiped from the stack before a
 *    function returns.
 *  - Every function takes less than 16 KB of its thread's stack but these,
 *    whose contracts give their figures: kvx_msg_set_path and
 *    kvx_msg_set_path_report (up to 56 KB), kvx_msg_set_many, kvx_msg_build
 *    and kvx_paths_prepare (24 KB), kvx_msg_get_paths, kvx_msg_get_path_set,
 *    kvx_dialect_from_json and kvx_dialect_from_json_report (20 KB), all
 *    figures of an optimised build (one without optimisation takes more).
 *  - A "mode" of the original interface is a 32-bit integer of which only
 *    the low 8 bits count: 'e' or 'E' enciphers, every other value deciphers.
 *
 * Contents (each title is a banner below):
 *   Shared: Version, errors, settings
 *   The original interface (results -1 or a null pointer):
 *     - Message record
 *     - Field access
 *     - Packing and unpacking
 *     - Single DES, MACs, transport key and working-key blocks
 *     - PIN blocks, user cipher, working-key generator
 *     - Conversions
 *   The checked interface (results >= 0, or a KVX_ERR_* code):
 *     - Dialects: ISO 8583 formats described as data
 *     - Dialect files, notes and network headers
 *     - Many fields in one call
 *     - Message plans: one shape packed and unpacked straight
 *     - Subfields: composite fields read and set by path
 *     - Frames: length headers and TPDU
 *     - EMV BER-TLV
 *     - Triple DES, AES, ISO 9797-1 MACs, CMAC, key check values, prepared keys
 *     - PIN blocks of ISO 9564-1 formats 0, 1, 3 and 4
 *     - DUKPT (ANSI X9.24-1:2009 TDES, ANSI X9.24-3:2017 AES)
 *     - EMV application cryptograms
 *     - Card and PIN verification
 *     - TR-31 key blocks, parity
 */
#ifndef KVX_KVX_H
#define KVX_KVX_H

#include <stddef.h>
#include <stdint.h>

#if defined(KVX_BUILDING_LIBRARY)
#define KVX_API __attribute__((visibility("default")))
#else
#define KVX_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ------------------------------------------------------------------------- */
/* Version, errors, settings                                                 */
/* ------------------------------------------------------------------------- */
#define KVX_VERSION_MAJOR 2
#define KVX_VERSION_MINOR 0
#define KVX_VERSION_PATCH 0

/* The library's version as "MAJOR.MINOR.PATCH" (a static string). */
KVX_API const char *kvx_version(void);

/* Error codes of the functions that report them (every function added after
 * the original interface). Each names one cause. */
#define KVX_OK 0
/* Arguments of any function */
#define KVX_ERR_NULL (-1)           /* a pointer that the call needs is null */
#define KVX_ERR_MODE (-2)           /* mode is neither KVX_ENCRYPT nor KVX_DECRYPT */
#define KVX_ERR_KEY_LENGTH (-3)     /* a key length that the cipher or function does not take */
#define KVX_ERR_LENGTH (-4)         /* a data length that the function does not take */
#define KVX_ERR_CAPACITY (-5)       /* the output buffer is too small */
#define KVX_ERR_CRYPTO (-6)         /* the cryptographic library failed */
#define KVX_ERR_RANDOM (-7)         /* the random generator failed */
/* Ciphers, MACs, check values */
#define KVX_ERR_ALGORITHM (-20)     /* unknown MAC algorithm */
#define KVX_ERR_PADDING (-21)       /* a padding method that the algorithm does not take */
#define KVX_ERR_CIPHER (-22)        /* unknown cipher */
#define KVX_ERR_KCV_METHOD (-23)    /* unknown check value method, or one the cipher does not take */
#define KVX_ERR_OUT_LENGTH (-24)    /* an output length out of range */
#define KVX_ERR_PREPARED_KEY (-25)  /* not a key that kvx_key_prepare prepared (or it was
                                       wiped), or one of a cipher the call does not take */
/* PIN blocks */
#define KVX_ERR_PIN_FORMAT (-30)    /* unknown PIN block format */
#define KVX_ERR_PIN (-31)           /* the PIN is not 4 to 12 decimal digits */
#define KVX_ERR_PAN (-32)           /* the PAN is not 12 to 19 decimal digits */
#define KVX_ERR_RANDOM_LENGTH (-33) /* fewer random bytes than the block needs */
#define KVX_ERR_PIN_CONTROL (-34)   /* the block's control half-byte is not its format's */
#define KVX_ERR_PIN_LENGTH (-35)    /* the block's PIN length is outside 4 to 12 */
#define KVX_ERR_PIN_DIGIT (-36)     /* the block holds a PIN half-byte above 9 */
#define KVX_ERR_PIN_FILL (-37)      /* the block's fill is not its format's */
/* DUKPT */
#define KVX_ERR_KSN (-40)           /* the KSN counter has more one bits than an originator uses */
#define KVX_ERR_KSN_EXHAUSTED (-41) /* no later KSN counter is left */
#define KVX_ERR_KEY_USAGE (-42)     /* unknown key usage */
#define KVX_ERR_KEY_TYPE (-43)      /* unknown key type */
#define KVX_ERR_KEY_STRENGTH (-44)  /* the working key would be stronger than the base key */
/* Messages and dialects */
#define KVX_ERR_DIALECT (-50)       /* the dialect is not valid */
#define KVX_ERR_DIALECT_NAME (-51)  /* no built-in dialect has that name */
#define KVX_ERR_FIELD (-52)         /* a field number that the dialect does not define */
#define KVX_ERR_VALUE_CLASS (-53)   /* a character that the field's class does not take */
#define KVX_ERR_VALUE_LENGTH (-54)  /* a value length that the field does not take */
#define KVX_ERR_ABSENT (-55)        /* the field is absent */
#define KVX_ERR_MESSAGE_FULL (-56)  /* the message has no room for the value */
#define KVX_ERR_UNPACK (-57)        /* the message cannot be unpacked (the report says where) */
#define KVX_ERR_SHARED_BIT (-58)    /* fields 64 and 128 together where they share bit 64 */
#define KVX_ERR_BOUND (-59)         /* the values would reach the dialect's unpacking bound */
#define KVX_ERR_MESSAGE (-60)       /* the message was not prepared by kvx_msg_clear or unpacking */
#define KVX_ERR_PLAN (-61)          /* not a plan that kvx_msg_plan_prepare prepared for this dialect */
#define KVX_ERR_PLAN_SHAPE (-62)    /* the message is not of the plan's shape (message type, fields) */
#define KVX_ERR_PLAN_HEADER (-63)   /* a plan for a dialect with a network header */
/* Frames */
#define KVX_ERR_FRAME_FORMAT (-70)  /* the frame format is not valid */
#define KVX_ERR_FRAME_HEADER (-71)  /* the length header is not a valid length */
#define KVX_ERR_FRAME_TOO_LONG (-72) /* the frame's length is above the maximum */
#define KVX_ERR_FRAME_TPDU (-73)    /* a TPDU given for a format that has none */
/* BER-TLV */
#define KVX_ERR_TLV_TAG (-80)       /* a tag runs past the data or is longer than 4 bytes */
#define KVX_ERR_TLV_LENGTH (-81)    /* a length runs past the data or uses a form not taken */
#define KVX_ERR_TLV_VALUE (-82)     /* a value runs past the data */
/* EMV application cryptograms */
#define KVX_ERR_EMV_OPTION (-90)    /* unknown ICC master key option */
#define KVX_ERR_EMV_METHOD (-91)    /* unknown session key or ARPC method */
#define KVX_ERR_EMV_PROFILE (-92)   /* unknown cryptogram profile */
#define KVX_ERR_EMV_TAG (-93)       /* a data object the profile needs is absent or of a length not taken */
#define KVX_ERR_PSN (-94)           /* the PAN sequence number is not two decimal digits */
#define KVX_ERR_CRYPTOGRAM (-95)    /* the cryptogram is not the one of the data */
/* Card and PIN verification */
#define KVX_ERR_PIN_MISMATCH (-100) /* the PIN does not verify */
#define KVX_ERR_EXPIRY (-101)       /* the expiry date is not 4 decimal digits */
#define KVX_ERR_SERVICE_CODE (-102) /* the service code is not 3 decimal digits */
#define KVX_ERR_PVKI (-103)         /* the PIN verification key index is outside 0 to 9 */
#define KVX_ERR_PVV (-104)          /* the PVV is not 4 decimal digits */
#define KVX_ERR_DECIMALIZATION (-105) /* the decimalization table is not 16 decimal digits */
#define KVX_ERR_VALIDATION_DATA (-106) /* the validation data is not 16 hexadecimal digits */
#define KVX_ERR_CHECK_LENGTH (-107) /* the check length is outside 4 to the PIN's length */
#define KVX_ERR_OFFSET (-108)       /* the PIN offset is not 4 to 12 decimal digits */

/* A static text for `code`: "success" for 0, a sentence for each KVX_ERR_*
 * code above, "unknown error" for any other value. */
KVX_API const char *kvx_strerror(int32_t code);

/* Settings that the environment gave a value the library refused at load, so
 * that the build value is in use: bit 0 KVX_TRANSPORT_KEY, bit 1
 * KVX_USER_CIPHER_KEY, bit 2 KVX_GENERATOR_KEY. 0 when every override was
 * taken or none was given. A host can refuse to run on a non-zero value. */
#define KVX_SETTING_TRANSPORT_KEY 1u
#define KVX_SETTING_USER_CIPHER_KEY 2u
#define KVX_SETTING_GENERATOR_KEY 4u
KVX_API uint32_t kvx_settings_status(void);

/* ========================================================================= */
/* The original interface                                                    */
/* Message records in the library's own format, single DES, the DES MACs,    */
/* the card ciphers and conversions. Results are -1 or a null pointer on     */
/* failure; buffers have the fixed sizes their contracts give.               */
/* ========================================================================= */

/* ------------------------------------------------------------------------- */
/* Message record                                                            */
/* ------------------------------------------------------------------------- */
/* Field value encodings (FieldSpec.encoding). Not the dialects' KVX_ENC_*
 * (the checked interface, "Dialects"), which name wire encodings on another axis. */
enum {
    ENC_BCD_LEFT = 0,   /* packed digits; a short fixed value is blank-padded on the right */
    ENC_CHAR_LEFT = 1,  /* characters; a short fixed value is blank-padded on the right */
    ENC_BCD_RIGHT = 2,  /* packed digits; a short fixed value gets leading "0"s */
    ENC_CHAR_RIGHT = 3  /* characters; a short fixed value gets leading blanks */
};

/* Field length kinds (FieldSpec.lengthKind). Twins of the dialects' KVX_LEN_FIXED,
 * KVX_LEN_LL and KVX_LEN_LLL (the checked interface, "Dialects"), with the same values; a
 * dialect also takes 1-, 4-, 5- and 6-digit prefixes. */
enum {
    LEN_FIXED = 0,  /* always maxLength long, no prefix on the wire */
    LEN_LLVAR = 1,  /* 1-byte prefix: the length as 2 packed digits */
    LEN_LLLVAR = 2  /* 2-byte prefix: the length as 4 packed digits */
};

/* Largest number of bytes kvx_isotostr writes for a record that only this
 * library has filled. */
#define KVX_MAX_MESSAGE 2101
/* Most bytes kvx_strtoiso ever reads from its message. */
#define KVX_MAX_UNPACK_READ 1077
/* Size of MessageRecord.data. */
#define KVX_DATA_SIZE 2048

/* Where one field's value lies in MessageRecord.data. */
typedef struct FieldSlot {
    uint16_t present; /* non-zero: the field is present (the library writes 1 and 0) */
    int16_t length;   /* characters, or digits for the packed encodings */
    int32_t offset;   /* first byte of the value within data */
} FieldSlot;

/* An ISO 8583 message held field by field; fields keep their wire form.
 * The library touches bytes 0 to 3,078 only. Before the first kvx_setbit the
 * record must be cleared (kvx_clearbit) or filled by kvx_strtoiso. */
typedef struct MessageRecord {
    FieldSlot slots[128];    /* slots[k] describes field k + 1 */
    int16_t fill;            /* bytes of data in use; the next value goes here */
    uint8_t data[KVX_DATA_SIZE];
    char messageType[5];     /* field 0: 4 characters and a NUL */
} MessageRecord;

#if defined(__cplusplus)
#define KVX_STATIC_ASSERT(c, m) static_assert(c, m)
#elif defined(__STDC_VERSION__) && __STDC_VERSION__ >= 201112L
#define KVX_STATIC_ASSERT(c, m) _Static_assert(c, m)
#else
#define KVX_STATIC_ASSERT_JOIN2(a, b) a##b
#define KVX_STATIC_ASSERT_JOIN(a, b) KVX_STATIC_ASSERT_JOIN2(a, b)
#define KVX_STATIC_ASSERT(c, m) \
    typedef char KVX_STATIC_ASSERT_JOIN(kvx_static_assert_, __LINE__)[(c) ? 1 : -1]
#endif

KVX_STATIC_ASSERT(sizeof(FieldSlot) == 8, "FieldSlot is 8 bytes");
KVX_STATIC_ASSERT(offsetof(FieldSlot, present) == 0, "FieldSlot.present at 0");
KVX_STATIC_ASSERT(offsetof(FieldSlot, length) == 2, "FieldSlot.length at 2");
KVX_STATIC_ASSERT(offsetof(FieldSlot, offset) == 4, "FieldSlot.offset at 4");
KVX_STATIC_ASSERT(offsetof(MessageRecord, slots) == 0, "MessageRecord.slots at 0");
KVX_STATIC_ASSERT(offsetof(MessageRecord, fill) == 1024, "MessageRecord.fill at 1,024");
KVX_STATIC_ASSERT(offsetof(MessageRecord, data) == 1026, "MessageRecord.data at 1,026");
KVX_STATIC_ASSERT(offsetof(MessageRecord, messageType) == 3074,
                  "MessageRecord.messageType at 3,074");
KVX_STATIC_ASSERT(sizeof(MessageRecord) >= 3079, "MessageRecord holds bytes 0 to 3,078");

/* The format of one field as the library packs and unpacks it. */
typedef struct KvxFieldFormat {
    int32_t maxLength;  /* characters (digits for the packed encodings), 1 to 999 */
    int32_t encoding;   /* ENC_BCD_LEFT, ENC_CHAR_LEFT, ENC_BCD_RIGHT or ENC_CHAR_RIGHT */
    int32_t lengthKind; /* LEN_FIXED, LEN_LLVAR or LEN_LLLVAR */
} KvxFieldFormat;

KVX_STATIC_ASSERT(sizeof(KvxFieldFormat) == 12, "KvxFieldFormat is 12 bytes");
KVX_STATIC_ASSERT(offsetof(KvxFieldFormat, encoding) == 4, "KvxFieldFormat.encoding at 4");
KVX_STATIC_ASSERT(offsetof(KvxFieldFormat, lengthKind) == 8, "KvxFieldFormat.lengthKind at 8");

/* Writes the format of field `field` (1 to 128) to `out` and returns KVX_OK.
 * Returns KVX_ERR_FIELD for any other number and KVX_ERR_NULL for a null
 * `out`, writing nothing. Field 1 is the secondary bitmap, which the library
 * never packs; fields 65 to 127 are set and read but never packed. */
KVX_API int32_t kvx_field_format(int32_t field, KvxFieldFormat *out);

/* ------------------------------------------------------------------------- */
/* Field access                                                              */
/* ------------------------------------------------------------------------- */
/* Stores field `field` of `record` from the first characters of `value`.
 * Field 0 (message type) copies exactly 4 characters, whatever `length` says.
 * Fields 2 to 128 take min(length, maxLength) characters, padded to maxLength
 * for fixed fields, and append the wire form at record->fill.
 * `value` must hold 4 characters for field 0, else min(length, maxLength).
 * Returns 0 when stored, and also when `length` is 0 (nothing changes).
 * Returns -1, changing nothing, for field 1, a number outside 0 to 128, a
 * negative length, or a value for which fill + stored length would reach 2,048
 * (the stored length counts characters, even for packed fields). */
KVX_API int32_t kvx_setbit(MessageRecord *record, int32_t field, const char *value,
                           int32_t length);

/* Reads field `field` of `record` into `out` as a NUL-terminated string with
 * blanks trimmed from both ends; packed digits come back as "0"-"9", "A"-"F".
 * Returns the stored length (4 for field 0), which may exceed the string's.
 * `out` must hold the stored length + 1 characters: 5 for field 0, at most
 * 1,000 for a record filled by kvx_setbit, 1,024 for one filled by unpacking.
 * Returns -1 with `out` untouched for field 1 or a number outside 0 to 128;
 * -1 with `out` the empty string for an absent field, except field 128 with
 * field 64 absent too, which leaves `out` untouched. */
KVX_API int32_t kvx_getbit(const MessageRecord *record, int32_t field, char *out);

/* Marks every field of `record` absent and sets fill to 0. The data area,
 * the slots' length and offset, and the message type are kept. */
KVX_API void kvx_clearbit(MessageRecord *record);

/* ------------------------------------------------------------------------- */
/* Packing and unpacking                                                     */
/* ------------------------------------------------------------------------- */
/* Packs `record` into `message`: 2 bytes of packed message type, the 8-byte
 * primary bitmap, then fields 2 to 64 in order, each behind its length prefix,
 * and field 128 (if present) as the last 8 bytes under bit 64. Fields 65 to
 * 127 are never written. `message` must hold KVX_MAX_MESSAGE (2,101) bytes.
 * Returns the number of bytes written, or -1, writing nothing, when a present
 * slot lies outside the data area (a record that this library did not fill). */
KVX_API int32_t kvx_isotostr(uint8_t *message, const MessageRecord *record);

/* Unpacks the wire message at `message` into `record`, which is cleared
 * first. Reads as many bytes as the bitmap and prefixes ask for and never
 * more than KVX_MAX_UNPACK_READ (1,077); pass a buffer at least that long, or
 * use kvx_strtoiso_n when the message length is known. Bit 1 is ignored;
 * prefixes are not checked against the field's maximum.
 * Returns 0, or -1 when the field values would take 1,024 bytes or more
 * (length in characters added to the bytes already taken). After -1 the
 * fields before the failing one stay present and readable, later ones are
 * absent, and fill covers the fields kept, so a later kvx_setbit cannot
 * overwrite them. */
KVX_API int32_t kvx_strtoiso(const uint8_t *message, MessageRecord *record);

/* As kvx_strtoiso for a message of `length` bytes, reading nothing at or past
 * message[length]. Returns -1 when the bitmap and prefixes ask for more bytes
 * than `length`, with the record as after a failure at the field that ran
 * short. A negative length or one below 10 (no room for the message type and
 * bitmap) returns -1 and leaves the record untouched. */
KVX_API int32_t kvx_strtoiso_n(const uint8_t *message, int32_t length, MessageRecord *record);

/* Why an unpack stopped, and what it noticed on the way (kvx_strtoiso_report,
 * kvx_msg_unpack). */
#define KVX_UNPACK_OK 0     /* the whole message was unpacked */
#define KVX_UNPACK_HEADER 1 /* length below the message type and bitmap, or negative */
#define KVX_UNPACK_SHORT 2  /* a prefix or value runs past length */
#define KVX_UNPACK_BOUND 3  /* the field values would reach the unpacking bound */
#define KVX_UNPACK_WARN_BIT1 1u           /* bit 1 set where the format has no secondary bitmap */
#define KVX_UNPACK_WARN_PREFIX_DIGITS 2u  /* a length prefix half-byte above 9 */
#define KVX_UNPACK_WARN_ABOVE_MAX 4u      /* a length above the field's maximum */
#define KVX_UNPACK_WARN_TRAILING 8u       /* bytes after the last field */

typedef struct KvxUnpackReport {
    int32_t status;    /* KVX_UNPACK_* */
    int32_t field;     /* the field that failed, 0 when none did */
    int32_t offset;    /* byte offset of that field's prefix (or value, for a fixed field) */
    int32_t needed;    /* bytes that field needs from offset (prefix and value) */
    int32_t consumed;  /* bytes of message taken by the header and the fields unpacked */
    uint32_t warnings; /* KVX_UNPACK_WARN_* bits */
} KvxUnpackReport;

KVX_STATIC_ASSERT(sizeof(KvxUnpackReport) == 24, "KvxUnpackReport is 24 bytes");
KVX_STATIC_ASSERT(offsetof(KvxUnpackReport, field) == 4, "KvxUnpackReport.field at 4");
KVX_STATIC_ASSERT(offsetof(KvxUnpackReport, offset) == 8, "KvxUnpackReport.offset at 8");
KVX_STATIC_ASSERT(offsetof(KvxUnpackReport, needed) == 12, "KvxUnpackReport.needed at 12");
KVX_STATIC_ASSERT(offsetof(KvxUnpackReport, consumed) == 16, "KvxUnpackReport.consumed at 16");
KVX_STATIC_ASSERT(offsetof(KvxUnpackReport, warnings) == 20, "KvxUnpackReport.warnings at 20");

/* As kvx_strtoiso_n, with the same result and record, and the same bytes
 * read; when `report` is not null it is filled as well, on success and on
 * failure alike:
 *  - status: KVX_UNPACK_OK, or why the unpack stopped (the result is then -1):
 *    KVX_UNPACK_HEADER (length below 10 or negative; the record is untouched),
 *    KVX_UNPACK_SHORT or KVX_UNPACK_BOUND at field `field`;
 *  - field, offset, needed: the field that stopped the unpack, the offset of
 *    its prefix (of its value, for a fixed field) and the bytes it needs from
 *    there, prefix and value (only the prefix when the prefix itself runs
 *    past length). For KVX_UNPACK_HEADER: 0, 0 and 10. For KVX_UNPACK_OK:
 *    0, 0 and 0;
 *  - consumed: bytes taken by the message type, the bitmap and the fields
 *    unpacked, so the offset of the next field or of the end (0 for
 *    KVX_UNPACK_HEADER);
 *  - warnings: the KVX_UNPACK_WARN_* bits of what was read up to the stop,
 *    the stopping field's prefix included; KVX_UNPACK_WARN_TRAILING only on
 *    success, when consumed < length.
 * A null message or record returns -1 and writes nothing. */
KVX_API int32_t kvx_strtoiso_report(const uint8_t *message, int32_t length, MessageRecord *record,
                                    KvxUnpackReport *report);

/* ------------------------------------------------------------------------- */
/* Single DES, MACs, transport key and working-key blocks                    */
/* ------------------------------------------------------------------------- */
/* Keys, blocks and MACs are raw bytes, byte 0 holding the standard's bits 1-8.
 * The low bit of each key byte (parity) is ignored; every key is accepted.
 * Inputs are read in full before output is written, so in and out may be the
 * same buffer. Exactly the stated number of output bytes is written. */

/* out = DES encryption of the 8 bytes at `in` under the 8-byte `key`. */
KVX_API void kvx_EDES(const uint8_t *key, const uint8_t *in, uint8_t *out);

/* out = DES decryption of the 8 bytes at `in` under the 8-byte `key`. */
KVX_API void kvx_UDES(const uint8_t *key, const uint8_t *in, uint8_t *out);

/* Chained (ANSI X9.9 / ISO 9797-1 algorithm 1, zero padding) DES MAC of the
 * first N = length mod 256 bytes of `data`, written to out[0..7]. Only N bytes
 * of data are read (none for N = 0; `data` is never written). N = 0 (length
 * 0, 256, 512, ...) gives the MAC of 32 zero blocks; N = 249 to 255 also
 * covers 32 blocks. Returns out. */
KVX_API uint8_t *kvx_MulDesMac(const uint8_t *key, const uint8_t *data, int32_t length,
                               uint8_t *out);

/* XOR MAC: the XOR of the zero-padded 8-byte blocks of the first
 * N = length mod 256 bytes of `data`, DES-encrypted once under `key`, written
 * to out[0..7]. Blocks are counted as for kvx_MulDesMac. Returns out. */
KVX_API uint8_t *kvx_GenMac(const uint8_t *key, const uint8_t *data, int32_t length, uint8_t *out);

/* out (8 bytes) = DES encryption of `in` (8 bytes) under the library's
 * transport key setting: factory value 5E29A470C13B86F2, another build value
 * through the CMake cache variable KVX_TRANSPORT_KEY, or 16 hexadecimal digits
 * in the environment variable KVX_TRANSPORT_KEY, read once when the library
 * loads (any other value there is reported on stderr by name and not used). */
KVX_API void kvx_ETransKey(const uint8_t *in, uint8_t *out);

/* out (8 bytes) = DES decryption of `in` (8 bytes) under the transport key. */
KVX_API void kvx_UTransKey(const uint8_t *in, uint8_t *out);

/* Wraps a 9-byte working-key record (8 key bytes and 1 byte of the caller's)
 * into a 16-byte block: the DES encryption under `key` of record bytes 0-7,
 * then of record byte 8 followed by the library's 7 filler bytes, which are
 * 4B 56 58 46 49 4C 4C ("KVXFILL"). Reads 9 bytes of `record`, writes 16
 * bytes of `block`; the two may overlap. */
KVX_API void kvx_GetEWorkKey(const uint8_t *key, const uint8_t *record, uint8_t *block);

/* Opens a 16-byte block made by kvx_GetEWorkKey under `key` and writes its 9
 * record bytes. The filler is not checked: a wrong key or damaged block gives
 * wrong bytes without notice. Reads 16 bytes, writes 9; they may overlap. */
KVX_API void kvx_GetWorkKey(const uint8_t *key, const uint8_t *block, uint8_t *record);

/* ------------------------------------------------------------------------- */
/* PIN blocks, user cipher, working-key generator                            */
/* ------------------------------------------------------------------------- */
/* Keys are 16 hexadecimal characters of text (either case); texts written
 * here carry no terminator, and nothing is validated or reported. */

/* ISO 9564-1 format 0 PIN block under the DES key spelled by `key`.
 * Reads exactly 16 characters of `pan` and of `key`, never a terminator.
 * The card digits at offsets 3-14 (the 12 before the last) enter the block;
 * the low bit of each key byte is parity and is ignored. A character that is
 * not a hexadecimal digit is not refused: a byte from 0x61 up is first
 * lowered by 0x20, then its value is the byte less 0x30 up to '9' and less
 * 0x37 above, low 4 bits kept ("G" and "g" count 0, "=" counts 6).
 * Enciphering (mode 'e'/'E'): reads 6 PIN characters (values 10-15 allowed)
 * and writes exactly 8 raw bytes to `pinBlock`; `pin` is not written.
 * Deciphering (any other mode): reads the 8 bytes of `pinBlock` (left as they
 * are) and writes PIN characters to `pin` from offset 0, upper case for values
 * 10-15, no terminator: 2 when the whole deciphered first byte is below 4,
 * 4 when it is 4 or 5, 6 when it is 6 or more. So a block enciphered here
 * gives back its 6 characters; a wrong key gives 2, 4 or 6 wrong ones without
 * notice. `pin` must have room for 6; characters after those written are
 * left as they were. */
KVX_API void KVX_Kivex_CardDes(const char *pan, const char *key, char *pin, uint8_t *pinBlock,
                               int32_t mode);

/* DES under the library's user cipher key setting (16 hexadecimal digits).
 * Enciphering (mode 'e'/'E'): `input` is a NUL-terminated text of which at
 * most 8 bytes are read, zero-filled to 8; writes 8 raw bytes to `output`
 * (any of them may be zero).
 * Deciphering (any other mode): reads all 8 bytes of `input`, zeros included,
 * and writes 8 bytes to `output` (for bytes enciphered here: the text, then
 * zero bytes). Exactly 8 bytes are written and no terminator is added;
 * `input` is read in full first, so the two may be the same buffer. */
KVX_API void KVX_Kivex_UserDes(const void *input, uint8_t *output, int32_t mode);

/* Working key: reads exactly 16 characters of `input` (no terminator needed)
 * and writes exactly 16 upper-case hexadecimal characters to `output`, no
 * terminator. For hexadecimal input (either case) the result is the DES
 * encryption of the input's 8 bytes under the 8 bytes that the library's
 * generator key setting spells. ':' to '?' act as 'A' to 'F'. Any other
 * character is not refused: it stands for 4 bits of which some are unknown,
 * and an unknown bit counts as differing from every key bit and intermediate
 * bit it is combined with. So "G", "g", "@", space and NUL at one offset all
 * give one result, and the output is always 16 hexadecimal digits. */
KVX_API void KVX_GenerateWorkingKey(const char *input, char *output);

/* ------------------------------------------------------------------------- */
/* Conversions                                                               */
/* ------------------------------------------------------------------------- */
/* Removes spaces (0x20 only) from both ends of the NUL-terminated `text`, in
 * place, of any length. Returns text, or null (nothing done) for null. */
KVX_API char *kvx_trim(char *text);

/* Hexadecimal text to packed bytes: the first `length` characters of `text`
 * (1 to 2,048, NULs included; an odd count is right-aligned behind a zero
 * half) into (length + 1) / 2 bytes of `out`, each byte (16 * first + second)
 * mod 256. Characters are not rejected: each takes the codec's digit value
 * (c - 0x57 from "a" up, c - 0x37 from "A", c - 0x30 from "0", 0 below).
 * Returns out, or null with nothing written for a null pointer or a length out
 * of range. */
KVX_API uint8_t *kvx_AscToBcd(const char *text, int32_t length, uint8_t *out);

/* Packed bytes to upper-case hexadecimal text: `length` (1 or more) bytes of
 * `bytes` into exactly 2 * length characters of `text`, no terminator.
 * Returns text, or null with nothing written for a null pointer or a length
 * below 1. */
KVX_API char *kvx_BcdToAsc(const uint8_t *bytes, int32_t length, char *text);

/* The 4 big-endian bytes of `value`, in storage of the calling thread that
 * stays valid until its next call of kvx_IntToHex (or until it ends); other
 * threads' calls do not touch it. */
KVX_API const uint8_t *kvx_IntToHex(int32_t value);

/* The first `count` (1 to 4) bytes of `bytes` as an unsigned big-endian number,
 * returned as a signed 32-bit value. Returns 0, reading nothing, for any other
 * count or a null pointer. */
KVX_API int32_t kvx_HexToInt(const uint8_t *bytes, int32_t count);

/* ========================================================================= */
/* The checked interface                                                     */
/* Every function takes explicit lengths and capacities, returns >= 0 on     */
/* success and a negative KVX_ERR_* code on failure, and writes nothing      */
/* when it fails. Domains in order: messages and dialects, what surrounds    */
/* a message, ciphers and MACs, PIN, DUKPT, EMV, verification, key blocks.   */
/* ========================================================================= */

/* ------------------------------------------------------------------------- */
/* Dialects: ISO 8583 formats described as data                              */
/* ------------------------------------------------------------------------- */
/* A dialect describes one ISO 8583 wire format as data: how the message type
 * and the bitmaps are written, whether a fixed network header comes first,
 * and, for each field 2 to 128, its class, its length (fixed, or variable
 * behind a length prefix of 1 to 6 digits), and how its prefix and its value
 * are encoded and padded. KvxDialect is a plain
 * structure: take a built-in one (kvx_dialect_builtin), change what a network
 * does differently, and check the result (kvx_dialect_check).
 *
 * KvxMessage holds one message as field values (characters, raw bytes for b
 * fields), not in any wire form: fields are set and read, and the message is
 * packed into wire bytes or filled from them, each under a dialect. A message
 * unpacked under one dialect may be packed under another.
 *
 * Every axis takes named constants only; kvx_dialect_constant_name gives each
 * constant's spelling (the one the kvx tool's JSON form of a dialect uses) and
 * kvx_dialect_constant_value reads a spelling back. */

/* Field classes (KvxDialectField.fieldClass): the characters a value may hold.
 * "a" includes the blank; "s" is printable ASCII other than letters and
 * digits, the blank included; lengths count characters, bytes for b. */
#define KVX_CLASS_NONE 0 /* "none": the dialect does not define the field */
#define KVX_CLASS_N 1    /* "n": digits */
#define KVX_CLASS_A 2    /* "a": letters and the blank */
#define KVX_CLASS_S 3    /* "s": special characters */
#define KVX_CLASS_AN 4   /* "an": letters, digits, blank */
#define KVX_CLASS_AS 5   /* "as": letters and special characters */
#define KVX_CLASS_NS 6   /* "ns": digits and special characters */
#define KVX_CLASS_ANS 7  /* "ans": any printable ASCII character, 0x20 to 0x7E */
#define KVX_CLASS_B 8    /* "b": any bytes; lengths count bytes */
#define KVX_CLASS_Z 9    /* "z": track 2 and 3 data: the 16 characters 0x30 to 0x3F
                            ("0"-"9" : ; < = > ?), "=" being the separator */
#define KVX_CLASS_XN 10  /* "x+n": "C" (credit) or "D" (debit), then digits; always
                            fixed, the length counting the digits, the sign on top */
#define KVX_CLASS_HEX 11 /* "hex": hexadecimal digits, either case (the library's own
                            format carries PIN data and MACs as packed hex digits) */
#define KVX_CLASS_ZD 12  /* "z+D": z, and "D" too (the separator of track 2 as many hosts
                            write it in ASCII); ASCII or EBCDIC only */

/* Length kinds (KvxDialectField.lengthKind) and the largest maxLength of each.
 * KVX_LEN_FIXED, _LL and _LLL equal the record's LEN_FIXED, LEN_LLVAR and
 * LEN_LLLVAR (the original interface, "Message record"). */
#define KVX_LEN_FIXED 0 /* "fixed": always maxLength, no prefix; 1 to 9,999 */
#define KVX_LEN_LL 1    /* "LL": a 2-digit length prefix; 1 to 99 */
#define KVX_LEN_LLL 2   /* "LLL": a 3-digit length prefix; 1 to 999 */
#define KVX_LEN_LLLL 3  /* "LLLL": a 4-digit length prefix; 1 to 9,999 */
#define KVX_LEN_L 4       /* "L": a 1-digit length prefix; 1 to 9 */
#define KVX_LEN_LLLLL 5   /* "LLLLL": a 5-digit length prefix; 1 to 9,999 (what a
                             message holds) */
#define KVX_LEN_LLLLLL 6  /* "LLLLLL": a 6-digit length prefix; 1 to 9,999 */

/* Encodings of the message type, the bitmaps, the length prefixes and the
 * values:
 *  - message type: ASCII 4 characters, EBCDIC 4 bytes, PACKED 2 bytes;
 *  - bitmaps: BINARY 8 bytes each; ASCII or EBCDIC 16 hexadecimal characters
 *    each (written in upper case, read in either);
 *  - prefix: the value's length in its units, right-aligned and zero-filled:
 *    ASCII or EBCDIC one digit character a digit of the kind (1 to 6);
 *    PACKED (digits + 1) / 2 bytes of packed digits, zero-filled on the left
 *    (1 byte for L and LL, 2 for LLL and LLLL, 3 for LLLLL and LLLLLL);
 *    BINARY as many bytes, the length as a big-endian number. A prefix's
 *    value is read as its leading run of decimal digits (a non-digit ends it
 *    and is reported);
 *  - value: ASCII the characters themselves; EBCDIC each character through
 *    IBM code page 037; PACKED (classes n, z, x+n, hex) one half-byte a
 *    character, high half first, (length + 1) / 2 bytes: "0"-"9" and "A"-"F"
 *    (or "a"-"f") as 0 to 15, a z character as its low 4 bits, read back as
 *    "0"-"9" and "A"-"F" (z as 0x30 plus the half-byte). A b value is BINARY
 *    (the bytes themselves) or ASCII or EBCDIC (two upper-case hexadecimal
 *    characters a byte, read in either case). */
#define KVX_ENC_NONE 0   /* "none": a fixed field's prefix; no padding half-byte */
#define KVX_ENC_ASCII 1  /* "ascii" */
#define KVX_ENC_EBCDIC 2 /* "ebcdic" */
#define KVX_ENC_PACKED 3 /* "packed" */
#define KVX_ENC_BINARY 4 /* "binary" */

/* Padding sides: where a short value of a fixed field is filled up to
 * maxLength (KvxDialectField.pad) and where the spare half-byte of an odd
 * count of packed characters goes (KvxDialectField.oddPad). */
#define KVX_PAD_NONE 0  /* "none": a fixed field takes only values of its full length */
#define KVX_PAD_LEFT 1  /* "left" */
#define KVX_PAD_RIGHT 2 /* "right" */

/* Bitmap kinds (KvxDialect.bitmapKind). */
#define KVX_BITMAP_SECONDARY 1    /* "secondary": bit 1 set, and a secondary bitmap
                                     after the primary, when any field 65 to 128 is
                                     present */
#define KVX_BITMAP_PRIMARY 2      /* "primary": one bitmap, fields 2 to 64; bit 1 is
                                     never written and is ignored when read */
#define KVX_BITMAP_128_UNDER_64 3 /* "128-under-64": as primary, and field 128 travels
                                     in field 64's place under bit 64, read back as
                                     field 64 (the library's own format); fields 64
                                     and 128 cannot both be present */
#define KVX_BITMAP_ALWAYS_SECONDARY 4 /* "always-secondary": as secondary, and the
                                         secondary bitmap is written (bit 1 set) in
                                         every message, even with no field 65 to 128 */

/* Axes of kvx_dialect_constant_name and kvx_dialect_constant_value. */
#define KVX_AXIS_CLASS 1    /* KVX_CLASS_* */
#define KVX_AXIS_LENGTH 2   /* KVX_LEN_* */
#define KVX_AXIS_ENCODING 3 /* KVX_ENC_* */
#define KVX_AXIS_PAD 4      /* KVX_PAD_* */
#define KVX_AXIS_BITMAP 5   /* KVX_BITMAP_* */

/* The format of one field. An undefined field (KVX_CLASS_NONE) is all zero. */
typedef struct KvxDialectField {
    uint8_t fieldClass;     /* KVX_CLASS_* */
    uint8_t lengthKind;     /* KVX_LEN_* */
    uint16_t maxLength;     /* the fixed length, or the most a variable value takes */
    uint8_t prefixEncoding; /* KVX_ENC_ASCII, _EBCDIC, _PACKED or _BINARY; _NONE when fixed */
    uint8_t valueEncoding;  /* KVX_ENC_* the class takes (see the encodings above) */
    uint8_t pad;            /* KVX_PAD_*: fixed fields only, never for b or x+n */
    uint8_t padChar;        /* the pad character, printable ASCII that the value
                               encoding can carry; 0 with KVX_PAD_NONE */
    uint8_t oddPad;         /* KVX_PAD_LEFT or _RIGHT for a packed value, else _NONE */
    uint8_t oddNibble;      /* the spare half-byte's value, 0 to 15; 0 unless packed */
    uint8_t composite;      /* 0 for a plain field; else 1 + the index in
                               KvxDialect.tables of the subfield table that the
                               value is laid out under (see Subfields below) */
    uint8_t flags;          /* KVX_ROW_* bits, for a subfield row; 0 for a field row */
} KvxDialectField;

/* Bits of KvxDialectField.flags. */
#define KVX_ROW_CARD_DATA 1u /* "cardData": true: the subfield's value is card data
                                (a card number, track data, a PIN block), masked
                                where the tool masks fields 2, 35, 52, ... */

/* Subfields. A composite field (its row's `composite` not 0) is held, set,
 * packed and unpacked as one value, its bytes as on the wire inside the
 * field's own prefix; its row is of class b (raw bytes) or ans. The value is
 * laid out as its subfield table says, and kvx_msg_get_path and
 * kvx_msg_set_path read and set one subfield of it by path. A subfield row
 * has the members of a field row, written inside the composite value: its
 * value in ASCII (BINARY for b, the bytes themselves), its length prefix, if
 * variable, in ASCII digits or BINARY. A subfield row may itself be composite
 * (class b or ans), three levels deep below the field at most. */
#define KVX_SUBFIELD_TABLES 16  /* subfield tables a dialect holds */
#define KVX_SUBFIELD_ROWS 256   /* subfield rows a dialect holds, all tables together */
#define KVX_SUBFIELD_DEPTH 3    /* composite levels below a field, at most */

/* Layouts of a subfield table (KvxSubfieldTable.layout). */
#define KVX_LAYOUT_NONE 0       /* "none": an unused table */
#define KVX_LAYOUT_POSITIONAL 1 /* "positional": the rows one after the other, in
                                   the order of their numbers (1, 2, 3, ...);
                                   the value may end after any whole subfield */
#define KVX_LAYOUT_TLV 2        /* "tlv": subelements, each a tag of tagLength
                                   characters (tagEncoding ASCII) or bytes
                                   (BINARY), a length of lengthSize ASCII digits
                                   (lengthEncoding ASCII, 1 to 3) or big-endian
                                   bytes (BINARY, 1 or 2), then the value as its
                                   row says (fixed or not, the length gives it);
                                   tags without a row are kept as they are */
#define KVX_LAYOUT_BITMAP 3     /* "bitmap": a bitmap of bitmapSize bytes (8 or 16),
                                   BINARY or ASCII (twice as many hexadecimal
                                   characters, written in upper case), bit n (1
                                   first, the high bit of the first byte) set when
                                   subfield n follows; then the subfields present,
                                   in ascending order, as their rows say */
#define KVX_LAYOUT_BERTLV 4     /* "ber-tlv": BER-TLV data objects (as field 55):
                                   tags of 1 to 4 bytes, lengths in the short or
                                   long form (at most 2 bytes after 0x81 or 0x82);
                                   tags without a row are kept as they are */

/* One subfield table: its layout and its run of rows in KvxDialect.subfields. */
typedef struct KvxSubfieldTable {
    uint8_t layout;         /* KVX_LAYOUT_* */
    uint8_t tagLength;      /* TLV: 1 to 4 characters or bytes; else 0 */
    uint8_t tagEncoding;    /* TLV: KVX_ENC_ASCII or _BINARY; else KVX_ENC_NONE */
    uint8_t lengthSize;     /* TLV: 1 to 3 digits (ASCII), 1 or 2 bytes (BINARY); else 0 */
    uint8_t lengthEncoding; /* TLV: KVX_ENC_ASCII or _BINARY; else KVX_ENC_NONE */
    uint8_t bitmapSize;     /* bitmap: 8 or 16; else 0 */
    uint8_t bitmapEncoding; /* bitmap: KVX_ENC_BINARY or _ASCII; else KVX_ENC_NONE */
    uint8_t reserved;       /* 0 */
    uint16_t first;         /* the index in KvxDialect.subfields of the first row */
    uint16_t count;         /* how many rows, at least 1 */
} KvxSubfieldTable;

/* One subfield row: its name in the path and its format. `id` is, for
 * positional and bitmap tables, the subfield's number (positional 1, 2, 3,
 * ... in order; bitmap 2 to 8 * bitmapSize, ascending, bit 1 being kept for
 * an extension and never a subfield); for TLV and BER-TLV tables the tag,
 * its characters or bytes as a big-endian number (tag "22" is 0x3232,
 * 9F26 is 0x9F26), ascending. In a path a positional or bitmap subfield is
 * its number in decimal, a TLV tag its characters (ASCII tags) or upper-case
 * hexadecimal (binary tags), a BER-TLV tag its hexadecimal. */
typedef struct KvxSubfieldRow {
    uint32_t id;
    KvxDialectField row;
} KvxSubfieldRow;

/* One wire format. fields[n] describes field n (2 to 128); fields[0] (the
 * message type, described by the members below) is all zero. fields[1] is
 * the network header, all zero for none: a fixed row (any class, lengthKind
 * KVX_LEN_FIXED) whose value comes before the message type, kept in a
 * message apart from its fields (kvx_msg_set_header). Bit 1 of the bitmap
 * is the secondary bitmap's, as the bitmap kind says. */
typedef struct KvxDialect {
    char name[32];                /* NUL-terminated, for people */
    uint8_t typeEncoding;         /* KVX_ENC_ASCII, _EBCDIC or _PACKED */
    uint8_t bitmapEncoding;       /* KVX_ENC_BINARY, _ASCII or _EBCDIC */
    uint8_t bitmapKind;           /* KVX_BITMAP_* */
    uint8_t reserved;             /* 0 */
    int32_t unpackBound;          /* 0 for none; else unpacking refuses a field when
                                     the wire value bytes of the fields before it plus
                                     its length reach this (the library's own format:
                                     1,024) and packing refuses a message that would */
    KvxDialectField fields[129];
    KvxSubfieldTable tables[KVX_SUBFIELD_TABLES]; /* the subfield tables that
                                     composite rows name; unused ones all zero */
    KvxSubfieldRow subfields[KVX_SUBFIELD_ROWS];  /* the rows of those tables,
                                     each table a run of them; unused ones all zero */
} KvxDialect;

KVX_STATIC_ASSERT(sizeof(KvxDialectField) == 12, "KvxDialectField is 12 bytes");
KVX_STATIC_ASSERT(offsetof(KvxDialectField, maxLength) == 2, "KvxDialectField.maxLength at 2");
KVX_STATIC_ASSERT(offsetof(KvxDialectField, prefixEncoding) == 4,
                  "KvxDialectField.prefixEncoding at 4");
KVX_STATIC_ASSERT(offsetof(KvxDialectField, oddNibble) == 9, "KvxDialectField.oddNibble at 9");
KVX_STATIC_ASSERT(offsetof(KvxDialectField, composite) == 10, "KvxDialectField.composite at 10");
KVX_STATIC_ASSERT(sizeof(KvxSubfieldTable) == 12, "KvxSubfieldTable is 12 bytes");
KVX_STATIC_ASSERT(offsetof(KvxSubfieldTable, first) == 8, "KvxSubfieldTable.first at 8");
KVX_STATIC_ASSERT(sizeof(KvxSubfieldRow) == 16, "KvxSubfieldRow is 16 bytes");
KVX_STATIC_ASSERT(offsetof(KvxSubfieldRow, row) == 4, "KvxSubfieldRow.row at 4");
KVX_STATIC_ASSERT(offsetof(KvxDialect, typeEncoding) == 32, "KvxDialect.typeEncoding at 32");
KVX_STATIC_ASSERT(offsetof(KvxDialect, unpackBound) == 36, "KvxDialect.unpackBound at 36");
KVX_STATIC_ASSERT(offsetof(KvxDialect, fields) == 40, "KvxDialect.fields at 40");
KVX_STATIC_ASSERT(offsetof(KvxDialect, tables) == 1588, "KvxDialect.tables at 1,588");
KVX_STATIC_ASSERT(offsetof(KvxDialect, subfields) == 1588 + 16 * 12, "KvxDialect.subfields at 1,780");
KVX_STATIC_ASSERT(sizeof(KvxDialect) == 1780 + 256 * 16, "KvxDialect is 5,876 bytes");

/* Fills `dialect` with the built-in dialect `name` (NUL-terminated):
 *  - "kvx": the library's own format, as kvx_isotostr and kvx_strtoiso_n
 *    write and read it (packed message type, one binary bitmap, packed
 *    prefixes, field 128 under bit 64, the unpacking bound of 1,024), with a
 *    class for each field: for a field it keeps as characters the ISO
 *    8583:1987 class; for one it packs n where that class is n, z for track
 *    data, and hex otherwise (PIN data, MACs, and the fields the standard
 *    makes text, whose half-bytes the format carries); fields 65 to 127,
 *    which it never packs, are undefined;
 *  - "iso87ascii": the ISO 8583:1987 field table, everything in ASCII: message
 *    type, bitmaps as hexadecimal, prefixes, values, b fields as hexadecimal;
 *    short n values are zero-filled on the left, other character values blank-
 *    filled on the right;
 *  - "iso87binary": the same field table with packed message type, binary
 *    bitmaps, packed prefixes, n and z values packed (an odd count of n digits
 *    behind a zero half-byte, of z characters ahead of an F half-byte), b
 *    values raw, other values in ASCII.
 * Returns KVX_OK, KVX_ERR_NULL, or KVX_ERR_DIALECT_NAME for any other name;
 * `dialect` is untouched when refused. */
KVX_API int32_t kvx_dialect_builtin(const char *name, KvxDialect *dialect);

/* The name of built-in dialect `index` (0, 1, 2, ...), or null past the last. */
KVX_API const char *kvx_dialect_builtin_name(int32_t index);

/* What is wrong with a dialect: the first problem found, fields in order. */
#define KVX_DIALECT_OK 0                 /* nothing */
#define KVX_DIALECT_NAME 1               /* name has no NUL in its 32 bytes */
#define KVX_DIALECT_TYPE_ENCODING 2      /* typeEncoding is not ASCII, EBCDIC or PACKED */
#define KVX_DIALECT_BITMAP_ENCODING 3    /* bitmapEncoding is not BINARY, ASCII or EBCDIC */
#define KVX_DIALECT_BITMAP_KIND 4        /* bitmapKind is not a KVX_BITMAP_* */
#define KVX_DIALECT_BOUND 5              /* unpackBound is negative */
#define KVX_DIALECT_RESERVED 6           /* a reserved byte is not 0 */
#define KVX_DIALECT_NOT_CARRIED 7        /* a field the bitmap kind cannot carry is
                                            defined (0; 65 to 128 under primary;
                                            65 to 127 under 128-under-64) */
#define KVX_DIALECT_CLASS 8              /* fieldClass is not a KVX_CLASS_*, or an
                                            undefined field has a member set */
#define KVX_DIALECT_LENGTH_KIND 9        /* lengthKind is not a KVX_LEN_*, or x+n not fixed */
#define KVX_DIALECT_MAX_LENGTH 10        /* maxLength outside 1 to the kind's largest */
#define KVX_DIALECT_PREFIX_ENCODING 11   /* a fixed field with a prefix encoding, or a
                                            variable one without ASCII, EBCDIC, PACKED
                                            or BINARY */
#define KVX_DIALECT_VALUE_ENCODING 12    /* an encoding the class cannot be written in */
#define KVX_DIALECT_PAD 13               /* pad not a KVX_PAD_*, or padding where none
                                            can be (variable, b, x+n) */
#define KVX_DIALECT_PAD_CHAR 14          /* padChar not printable, not encodable, or
                                            set without padding */
#define KVX_DIALECT_ODD_PAD 15           /* oddPad or oddNibble wrong for the encoding */
#define KVX_DIALECT_FIELD_128 16         /* under 128-under-64, field 128 differs from
                                            field 64 in format, or only one of them
                                            is defined */
#define KVX_DIALECT_HEADER 17            /* the network header (fields[1]) is not fixed */
#define KVX_DIALECT_SUB_TABLE 40         /* a row names a table past KVX_SUBFIELD_TABLES
                                            or an unused one, or a composite row is
                                            not of class b or ans */
#define KVX_DIALECT_SUB_LAYOUT 41        /* a table's layout is not a KVX_LAYOUT_*, or
                                            its tag, length or bitmap members do not
                                            fit it, or an unused table is not all zero */
#define KVX_DIALECT_SUB_ROWS 42          /* a table's rows run past KVX_SUBFIELD_ROWS,
                                            or their ids are not as its layout says */
#define KVX_DIALECT_SUB_DEPTH 43         /* composites nest deeper than
                                            KVX_SUBFIELD_DEPTH, or a table holds itself */
#define KVX_DIALECT_SUB_ENCODING 44      /* a subfield's value is not ASCII (BINARY
                                            for b), or its prefix not ASCII or BINARY */
#define KVX_DIALECT_SUB_FLAGS 45         /* a field row has flags, or a subfield row
                                            a flag bit other than KVX_ROW_CARD_DATA */
/* 18 and 19 are kept for later problems of a row; the JSON problems follow. */

typedef struct KvxDialectProblem {
    int32_t field;   /* 1 to 128, or 0 for the dialect's own members */
    int32_t problem; /* KVX_DIALECT_* */
} KvxDialectProblem;

/* Checks every member and every field of `dialect` as the comments of
 * KvxDialect and KvxDialectField say. Returns KVX_OK, KVX_ERR_NULL, or
 * KVX_ERR_DIALECT. Every built-in dialect passes. */
KVX_API int32_t kvx_dialect_check(const KvxDialect *dialect);

/* As kvx_dialect_check; when `problem` is not null it receives the field and
 * the KVX_DIALECT_* problem that made the dialect fail ({0, 0} when it passes;
 * untouched for KVX_ERR_NULL). */
KVX_API int32_t kvx_dialect_diagnose(const KvxDialect *dialect, KvxDialectProblem *problem);

/* A static text for a KVX_DIALECT_* problem, "unknown problem" for another value. */
KVX_API const char *kvx_dialect_problem_text(int32_t problem);

/* The spelling of constant `value` on `axis` (KVX_AXIS_*), such as "n",
 * "LLL", "packed", "left" or "128-under-64"; null for a value or axis that
 * does not exist. */
KVX_API const char *kvx_dialect_constant_name(int32_t axis, int32_t value);

/* The constant whose spelling on `axis` is the NUL-terminated `name` (exact,
 * case-sensitive), or KVX_ERR_NULL, or KVX_ERR_DIALECT for an unknown
 * spelling or axis. */
KVX_API int32_t kvx_dialect_constant_value(int32_t axis, const char *name);

/* Bytes of KvxMessage.data: the field values of one message. A value takes
 * at most one byte a character (a byte for b fields; packed digits take
 * half), so a message holds, say, 8,192 bytes of values and one value of
 * 9,999 characters at once. */
#define KVX_MSG_DATA_SIZE 16384

/* Where one field's value lies in KvxMessage.data, and in what form: the
 * wire form of the dialect row it was set or unpacked under (b values as raw
 * bytes), which `row` keeps. */
typedef struct KvxMessageSlot {
    uint32_t offset;       /* first byte of the value */
    uint16_t length;       /* characters, or bytes for b */
    uint8_t reserved[2];   /* 0 */
    KvxDialectField row;   /* the row of the value's form */
    uint8_t reserved2[4];  /* 0 */
} KvxMessageSlot;

/* One ISO 8583 message as field values, owned by the caller. Prepare it with
 * kvx_msg_clear (or kvx_msg_unpack) before any other call; after that its
 * members belong to the library: use the functions below only. A message is
 * not tied to a dialect: values set or unpacked under one are packed under
 * another as that one writes them. kvx_msg_clear and kvx_msg_unpack read the
 * marker of the memory they are given to tell a prepared message from any
 * other, so valgrind's memcheck reports that read in memory never written;
 * tests/valgrind.supp names it for hosts that run their tests under it. */
typedef struct KvxMessage {
    uint32_t marker;           /* set by kvx_msg_clear and kvx_msg_unpack */
    uint32_t fill;             /* bytes of data in use */
    uint64_t present[2];       /* field n (1 to 128): bit 63 - (n - 1) % 64 of
                                  present[(n - 1) / 64] */
    uint64_t known[2];         /* the same bits: slots[n].row was checked */
    uint8_t hasType;           /* 1 once field 0 is set */
    char messageType[4];       /* field 0 */
    uint8_t hasHeader;         /* 1 once the network header is set (slots[1]) */
    uint8_t reserved[2];
    KvxMessageSlot slots[129]; /* slots[n] for field n; slots[1] the network header */
    uint8_t data[KVX_MSG_DATA_SIZE];
} KvxMessage;

KVX_STATIC_ASSERT(sizeof(KvxMessageSlot) == 24, "KvxMessageSlot is 24 bytes");
KVX_STATIC_ASSERT(offsetof(KvxMessageSlot, row) == 8, "KvxMessageSlot.row at 8");
KVX_STATIC_ASSERT(offsetof(KvxMessageSlot, reserved2) == 20, "KvxMessageSlot.reserved2 at 20");
KVX_STATIC_ASSERT(offsetof(KvxMessage, present) == 8, "KvxMessage.present at 8");
KVX_STATIC_ASSERT(offsetof(KvxMessage, known) == 24, "KvxMessage.known at 24");
KVX_STATIC_ASSERT(offsetof(KvxMessage, messageType) == 41, "KvxMessage.messageType at 41");
KVX_STATIC_ASSERT(offsetof(KvxMessage, hasHeader) == 45, "KvxMessage.hasHeader at 45");
KVX_STATIC_ASSERT(offsetof(KvxMessage, slots) == 48, "KvxMessage.slots at 48");
KVX_STATIC_ASSERT(offsetof(KvxMessage, data) == 48 + 129 * 24, "KvxMessage.data at 3,144");
KVX_STATIC_ASSERT(sizeof(KvxMessage) == 3144 + KVX_MSG_DATA_SIZE, "KvxMessage is 19,528 bytes");

/* Every kvx_msg_ function below takes a dialect that kvx_dialect_check
 * accepts. Each checks the parts of it that it uses (the members, the rows of
 * the fields it touches) and returns KVX_ERR_DIALECT, changing nothing, for a
 * faulty one. KVX_ERR_NULL for a null pointer that the call needs (a value or
 * output of length 0 may be null); KVX_ERR_MESSAGE, from every function but
 * kvx_msg_unpack, for a message that kvx_msg_clear or kvx_msg_unpack did not
 * prepare. A refused call changes neither the message nor the output. */

/* Makes `message` empty: no message type, no field. Needs no preparation. */
KVX_API void kvx_msg_clear(KvxMessage *message);

/* Sets field `field` of `message` to the `length` characters (bytes for b) of
 * `value`. Field 0, the message type, takes exactly 4 digits. Fields 2 to 128
 * take what the dialect's row allows: every character of the field's class;
 * at most maxLength of them (maxLength + 1 for x+n); for a fixed field exactly
 * maxLength, or fewer when the row pads, which are then padded with padChar
 * on its side. A variable field may be set empty. Setting a field again
 * replaces its value. The value is kept as given (and padded): nothing is
 * cut, and no character changes but the case of hexadecimal letters in a
 * packed field.
 * Returns KVX_OK, or changing nothing: KVX_ERR_FIELD for a number outside 0
 * to 128 or a field the dialect does not define; KVX_ERR_VALUE_LENGTH for a
 * length the field does not take (negative, too long, too short for a fixed
 * field that does not pad); KVX_ERR_VALUE_CLASS for a character outside the
 * class; KVX_ERR_SHARED_BIT for field 64 or 128 while the other is present
 * under KVX_BITMAP_128_UNDER_64; KVX_ERR_MESSAGE_FULL when the values would
 * pass KVX_MSG_DATA_SIZE bytes. */
KVX_API int32_t kvx_msg_set(const KvxDialect *dialect, KvxMessage *message, int32_t field,
                            const uint8_t *value, int32_t length);

/* Copies field `field` of `message` (the message type for 0) to `out` as it
 * was set or unpacked: characters, padding included (raw bytes for b fields;
 * the hexadecimal letters of a packed value in upper case), and a NUL after
 * them when `capacity` leaves room. Returns the value's
 * length; KVX_ERR_FIELD for a number outside 0 to 128 or a field the dialect
 * does not define; KVX_ERR_ABSENT for an absent field; KVX_ERR_CAPACITY when
 * `capacity` is below the length. `out` is written only on success. */
KVX_API int32_t kvx_msg_get(const KvxDialect *dialect, const KvxMessage *message, int32_t field,
                            uint8_t *out, int32_t capacity);

/* Packs `message` under `dialect` into `out`: the network header when the
 * dialect has one, the message type, the bitmap (and the secondary bitmap
 * when the dialect has one and a field 65 to 128 is present, or always under
 * KVX_BITMAP_ALWAYS_SECONDARY), then the present fields in ascending order,
 * each behind its prefix. Values are written as the message holds them.
 * Returns the number of bytes written; nothing is written when it fails:
 * KVX_ERR_ABSENT without a message type, or without a network header under a
 * dialect that has one; KVX_ERR_FIELD for a present field the dialect does not define;
 * KVX_ERR_VALUE_LENGTH for a value the field cannot carry (a fixed field of
 * another length, a variable one above maxLength); KVX_ERR_VALUE_CLASS for a
 * character the value encoding cannot carry (a packed field holding a
 * character that is not a hexadecimal digit, or not z for a z field);
 * KVX_ERR_SHARED_BIT for fields 64 and 128 under KVX_BITMAP_128_UNDER_64;
 * KVX_ERR_BOUND when the dialect's unpacking bound would refuse the result;
 * KVX_ERR_CAPACITY when the bytes do not fit in `capacity`. */
KVX_API int32_t kvx_msg_pack(const KvxDialect *dialect, const KvxMessage *message, uint8_t *out,
                             int32_t capacity);

/* Statuses and warning of kvx_msg_unpack beyond those of KvxUnpackReport. */
#define KVX_UNPACK_ENCODING 4 /* a hexadecimal bitmap or b value holds a character that is
                                 not a hexadecimal digit */
#define KVX_UNPACK_FIELD 5    /* a bit is set for a field that the dialect does not define */
#define KVX_UNPACK_WARN_NOT_CANONICAL 16u /* packing would write a part differently: lower-
                                             case hexadecimal, a spare half-byte other than
                                             the dialect's, a secondary bitmap of zeros (but
                                             under always-secondary), none under
                                             always-secondary */

/* Unpacks the `length` bytes at `in` under `dialect` into `message`, reading
 * nothing at or past in[length]: the network header when the dialect has
 * one, the message type, the bitmaps, then each
 * field whose bit is set, in order (under KVX_BITMAP_128_UNDER_64, bit 64 as
 * field 64). Lengths are taken from the prefixes even above maxLength (a
 * warning), values as they stand (n fields are not checked for digits).
 * On success the message holds exactly the message type and those fields and
 * the result is the number of bytes used (the rest is a warning). On failure
 * the result is KVX_ERR_UNPACK and the message is unchanged.
 * When `report` is not null it is filled as for kvx_strtoiso_report, the
 * header being the network header, message type and primary bitmap (field 0
 * when short) or the secondary bitmap (field 1), and the statuses also taking:
 * KVX_UNPACK_BOUND for values that would pass KVX_MSG_DATA_SIZE bytes or reach
 * the dialect's unpacking bound, KVX_UNPACK_ENCODING (field 0 or 1 for a
 * bitmap), KVX_UNPACK_FIELD, and the warning KVX_UNPACK_WARN_NOT_CANONICAL.
 * The message needs no preparation. The report is untouched for KVX_ERR_NULL
 * and KVX_ERR_DIALECT. */
KVX_API int32_t kvx_msg_unpack(const KvxDialect *dialect, const uint8_t *in, int32_t length,
                               KvxMessage *message, KvxUnpackReport *report);

/* ------------------------------------------------------------------------- */
/* Dialect files, notes and network headers                                  */
/* ------------------------------------------------------------------------- */
/* A dialect as JSON text: the KvxDialect structure member for member, each
 * constant by its kvx_dialect_constant_name spelling, as the kvx tool's
 * `dialect show` prints it and every `--dialect FILE` reads it:
 *
 *   {"name": "mynet", "messageType": "ascii", "bitmap": "ascii",
 *    "bitmapKind": "secondary", "unpackBound": 0,
 *    "header": {"class": "b", "length": "fixed", "max": 5, "value": "binary"},
 *    "fields": {"2": {"class": "n", "length": "LL", "max": 19,
 *                     "prefix": "ascii", "value": "ascii"},
 *               "3": {"class": "n", "length": "fixed", "max": 6,
 *                     "value": "ascii", "pad": "left", "padChar": "0"}, ...}}
 *
 * "header" is fields[1] (left out: no header); "fields" names fields 2 to 128
 * in plain decimal, a field left out being undefined. A row's "class",
 * "length", "max" and "value" are required; "prefix", "pad", "padChar" (one
 * printable ASCII character), "oddPad" and "oddNibble" may be left out where
 * they are "none" or 0; "name" and "unpackBound" too. Every member at most
 * once, no member of another name.
 *
 * A composite row (any row but the header) takes "subfields", its subfield
 * table written out in place, nested as deep as the tables nest:
 *
 *   "48": {"class": "ans", "length": "LLL", "max": 999, "prefix": "ascii",
 *          "value": "ascii", "subfields": {"layout": "tlv",
 *            "tag": {"length": 2, "encoding": "ascii"},
 *            "length": {"size": 2, "encoding": "ascii"}, "rows": {
 *              "22": {"class": "n", "length": "fixed", "max": 3, ...}, ...}}}
 *
 * "layout" ("positional", "tlv", "bitmap" or "ber-tlv") and "rows" are
 * required; "tag" and "length" (TLV) and "bitmap" ({"size": 8 or 16,
 * "encoding": ...}, bitmap) are left out where the layout has none. "rows"
 * names each row as a path spells its subfield (KvxSubfieldRow), in
 * ascending order, its value a row. The tables are numbered, and their rows
 * placed one run each, in the order the text meets them (a field's table
 * before those nested in it). A subfield row (not a field's) may take
 * "cardData": true (KVX_ROW_CARD_DATA), left out when false. */

/* More problems of kvx_dialect_from_json: of the JSON text rather than of the
 * dialect it describes. */
#define KVX_DIALECT_JSON_SYNTAX 20       /* not JSON (RFC 8259), or cut short */
#define KVX_DIALECT_JSON_OBJECT 21       /* the dialect, "fields", "header" or a field
                                            is not a JSON object */
#define KVX_DIALECT_JSON_MISSING 22      /* a required member is missing */
#define KVX_DIALECT_JSON_UNKNOWN 23      /* a member of no known name */
#define KVX_DIALECT_JSON_TWICE 24        /* a member given twice */
#define KVX_DIALECT_JSON_CONSTANT 25     /* a member that is not a string spelling one
                                            constant of its axis */
#define KVX_DIALECT_JSON_NUMBER 26       /* "max", "oddNibble" or "unpackBound" not a
                                            whole number in its range */
#define KVX_DIALECT_JSON_STRING 27       /* "name" not a string of at most 31 bytes
                                            without NUL, or "padChar" not one
                                            printable ASCII character */
#define KVX_DIALECT_JSON_FIELD_NUMBER 28 /* a name in "fields" that is not 2 to 128
                                            written plainly */
#define KVX_DIALECT_JSON_UNDEFINED 29    /* a field given with class "none": leave it out */
#define KVX_DIALECT_JSON_SUBFIELD_ID 30  /* a name in "rows" that does not spell a
                                            subfield of the table's layout */
#define KVX_DIALECT_JSON_SUBFIELD_FULL 31 /* more subfield tables or rows than
                                             KVX_SUBFIELD_TABLES / _ROWS */
#define KVX_DIALECT_JSON_BOOLEAN 32      /* "cardData" not true or false */

/* Where kvx_dialect_from_json_report found the problem. */
typedef struct KvxDialectJsonReport {
    int32_t field;   /* the row: 2 to 128, 1 for "header", 0 for the dialect's own
                        members and the text as a whole */
    int32_t problem; /* KVX_DIALECT_*, KVX_DIALECT_OK when the text reads */
    int32_t offset;  /* the byte of the text where the problem was found; for a
                        problem of the dialect read (kvx_dialect_diagnose's), where
                        its row or member begins ("fields" for a row left out);
                        0 when the text reads */
    char member[20]; /* NUL-terminated: the member the problem is about, its
                        printable ASCII only ("?" for other bytes) and cut to 19
                        bytes; "" for none */
} KvxDialectJsonReport;

KVX_STATIC_ASSERT(sizeof(KvxDialectJsonReport) == 32, "KvxDialectJsonReport is 32 bytes");
KVX_STATIC_ASSERT(offsetof(KvxDialectJsonReport, member) == 12, "KvxDialectJsonReport.member at 12");

/* Reads the dialect of the `length` bytes of JSON at `text` (no NUL needed)
 * into `out`, and checks it as kvx_dialect_diagnose does. Returns KVX_OK;
 * KVX_ERR_NULL for a null `out`, or a null `text` with length > 0;
 * KVX_ERR_LENGTH for a negative length; KVX_ERR_DIALECT for text that does not
 * read or a dialect that the check refuses, `problem` (when not null)
 * receiving the field and the problem, JSON ones (KVX_DIALECT_JSON_*) included
 * ({0, 0} on success; untouched for KVX_ERR_NULL and KVX_ERR_LENGTH).
 * `out` is written only on success. No heap, and no nesting followed but
 * the shape's own (subfield tables KVX_SUBFIELD_DEPTH deep at most, a deeper
 * one refused as KVX_DIALECT_SUB_DEPTH at its "subfields"): a value that is
 * not of the shape above is refused where it begins, nested or not. Uses up
 * to 20 KB of stack. */
KVX_API int32_t kvx_dialect_from_json(const char *text, int32_t length, KvxDialect *out,
                                      KvxDialectProblem *problem);

/* As kvx_dialect_from_json, stack included, `report` (when not null) also
 * receiving the byte offset and the member of the problem, as
 * KvxDialectJsonReport says. */
KVX_API int32_t kvx_dialect_from_json_report(const char *text, int32_t length, KvxDialect *out,
                                             KvxDialectJsonReport *report);

/* Capacity that kvx_dialect_to_json always finds enough. */
#define KVX_DIALECT_JSON_SIZE 32768

/* Writes `dialect` as JSON text to `out`: one member a line, one line a
 * field, members that are "none" or 0 left out as above, and a NUL after it
 * when `capacity` leaves room; kvx_dialect_from_json reads it back as the
 * same dialect. Returns the text's length; KVX_ERR_NULL; KVX_ERR_DIALECT for a
 * dialect that kvx_dialect_check refuses or whose name is not UTF-8, and for
 * one whose subfield tables the text cannot hold (a table named by several
 * rows is written under each, and all those must fit KVX_SUBFIELD_TABLES and
 * _ROWS; an ASCII TLV tag must be printable ASCII);
 * KVX_ERR_CAPACITY when the text does not fit. `out` is written only on
 * success. */
KVX_API int32_t kvx_dialect_to_json(const KvxDialect *dialect, char *out, int32_t capacity);

/* How built-in dialect `name` departs from the table it follows, and why: a
 * static text, one change a line ("field 55: b ...999 ... - reason"), "" for
 * one that follows its table as published; null for a name that is no
 * built-in or null. */
KVX_API const char *kvx_dialect_builtin_notes(const char *name);

/* Sets the network header of `message` to the `length` characters (bytes for
 * b) of `value`, under the dialect's header row (fields[1]) as kvx_msg_set
 * sets a fixed field: exactly maxLength characters, or fewer when the row
 * pads. Returns KVX_OK, or changing nothing: KVX_ERR_FIELD for a dialect
 * without a header; KVX_ERR_VALUE_LENGTH; KVX_ERR_VALUE_CLASS;
 * KVX_ERR_MESSAGE_FULL; and the refusals every kvx_msg_ function has. */
KVX_API int32_t kvx_msg_set_header(const KvxDialect *dialect, KvxMessage *message, const uint8_t *value,
                                   int32_t length);

/* Copies the network header of `message` to `out` as kvx_msg_get copies a
 * field, a NUL after it when `capacity` leaves room. Returns its length;
 * KVX_ERR_FIELD for a dialect without a header; KVX_ERR_ABSENT when the
 * message has none; KVX_ERR_CAPACITY; and the refusals every kvx_msg_
 * function has. `out` is written only on success. */
KVX_API int32_t kvx_msg_get_header(const KvxDialect *dialect, const KvxMessage *message, uint8_t *out,
                                   int32_t capacity);

/* ------------------------------------------------------------------------- */
/* Many fields in one call                                                   */
/* ------------------------------------------------------------------------- */
/* For callers that pay for each call (bindings in other languages): the
 * fields of a message set, listed and read a batch at a time, with arrays the
 * caller owns. Each entry is handled exactly as kvx_msg_set or kvx_msg_get
 * handles it. */

/* Most entries kvx_msg_fields writes: the message type and fields 2 to 128. */
#define KVX_MSG_FIELDS_MAX 128

/* Sets `count` fields of `message` in order: entry i sets field fields[i] to
 * the lengths[i] bytes that follow the previous entries' in `values` (the
 * values lie back to back), as kvx_msg_set would, so a field named twice
 * takes its last value. Returns count (0 for count 0).
 * All or nothing: when an entry is refused, the message is left exactly as
 * it was before the call, every byte of it, entries before the refused one
 * included, and the result is that entry's kvx_msg_set code. When `failed` is
 * not null it receives the index of the refused entry, or count on success;
 * it is untouched for the refusals of the call itself: KVX_ERR_NULL (dialect,
 * message; fields and lengths when count > 0; values when the lengths add up
 * to more than 0), KVX_ERR_MESSAGE, KVX_ERR_LENGTH for a negative count or
 * length, or lengths that add up to more than `valuesLength`. Uses up to
 * 24 KB of stack (a copy of the message to undo with). */
KVX_API int32_t kvx_msg_set_many(const KvxDialect *dialect, KvxMessage *message,
                                 const int32_t *fields, const int32_t *lengths, int32_t count,
                                 const uint8_t *values, int32_t valuesLength, int32_t *failed);

/* Reads `count` fields of `message`: the value of field fields[i], as
 * kvx_msg_get gives it, is written to `out` behind the previous entries',
 * and lengths[i] receives its length, or KVX_ERR_ABSENT for an absent field,
 * which takes no bytes. A NUL follows the last value when `capacity` leaves
 * room. Returns the bytes of the values in all.
 * Refuses, writing nothing to `lengths` or `out`: KVX_ERR_NULL (dialect,
 * message; fields and lengths when count > 0; out when capacity > 0),
 * KVX_ERR_MESSAGE, KVX_ERR_LENGTH for a negative count, KVX_ERR_FIELD or
 * KVX_ERR_DIALECT for an entry that kvx_msg_get refuses so, KVX_ERR_CAPACITY
 * when the values do not fit in `capacity`. */
KVX_API int32_t kvx_msg_get_many(const KvxDialect *dialect, const KvxMessage *message,
                                 const int32_t *fields, int32_t count, int32_t *lengths,
                                 uint8_t *out, int32_t capacity);

/* Writes the numbers of the fields present in `message` that `dialect`
 * defines to `fields` in ascending order, 0 first when the message type is
 * set, and returns how many there are (at most KVX_MSG_FIELDS_MAX): the
 * fields kvx_msg_get reads. The network header is not a field here
 * (kvx_msg_get_header reads it). Refuses, writing nothing: KVX_ERR_NULL
 * (dialect, message, fields when capacity > 0), KVX_ERR_MESSAGE,
 * KVX_ERR_DIALECT for a present field whose row's class is not a
 * KVX_CLASS_*, KVX_ERR_CAPACITY when `capacity` is below the count. */
KVX_API int32_t kvx_msg_fields(const KvxDialect *dialect, const KvxMessage *message,
                               int32_t *fields, int32_t capacity);

/* The whole message in one call: the fields that kvx_msg_fields lists, in
 * its order, to `fields`, each value's length to `lengths` (room for
 * `fieldCapacity` entries each; KVX_MSG_FIELDS_MAX is always enough) and the
 * values as kvx_msg_get gives them to `out`, back to back, a NUL after the
 * last when `capacity` leaves room. Returns the number of fields. Refuses,
 * writing nothing: KVX_ERR_NULL (dialect, message; fields and lengths when
 * fieldCapacity > 0; out when capacity > 0), KVX_ERR_MESSAGE,
 * KVX_ERR_DIALECT as kvx_msg_fields, KVX_ERR_CAPACITY when the entries or
 * the values do not fit. */
KVX_API int32_t kvx_msg_get_all(const KvxDialect *dialect, const KvxMessage *message,
                                int32_t *fields, int32_t *lengths, int32_t fieldCapacity,
                                uint8_t *out, int32_t capacity);

/* A message built and written in one call: clears `message` as kvx_msg_clear
 * does (it needs no preparation), sets the `count` entries as
 * kvx_msg_set_many does, then packs it under `dialect` into `out` as
 * kvx_msg_pack does. Returns the number of bytes written.
 * All or nothing: on any refusal the message is left exactly as it was
 * before the call, every byte of it, and nothing is written to `out`; the
 * result is the refused entry's kvx_msg_set code or the packing's
 * kvx_msg_pack code. When `failed` is not null it receives the index of the
 * refused entry, or count when the packing was refused or on success; it is
 * untouched for the refusals of the call itself: KVX_ERR_NULL (dialect,
 * message; fields and lengths when count > 0; values when the lengths add up
 * to more than 0; out when capacity > 0), KVX_ERR_LENGTH as kvx_msg_set_many.
 * Uses up to 24 KB of stack (a copy of the message to undo with). */
KVX_API int32_t kvx_msg_build(const KvxDialect *dialect, KvxMessage *message, const int32_t *fields,
                              const int32_t *lengths, int32_t count, const uint8_t *values,
                              int32_t valuesLength, int32_t *failed, uint8_t *out, int32_t capacity);

/* A message taken apart and read in one call: unpacks the `length` bytes at
 * `in` into `message` as kvx_msg_unpack does (filling `report` when it is not
 * null), then writes its fields, lengths and values as kvx_msg_get_all does.
 * Returns the number of fields; the bytes used are report->consumed.
 * All or nothing: the room is asked for before anything changes, and the
 * call refuses, touching neither message nor report nor outputs, with
 * KVX_ERR_CAPACITY when `fieldCapacity` is below KVX_MSG_FIELDS_MAX or
 * `capacity` below twice `length` (a wire byte gives at most two characters
 * of a value), and with KVX_ERR_NULL for a null dialect, message, fields,
 * lengths (or out when capacity > 0); it returns kvx_msg_unpack's refusals
 * as that does, the message unchanged and the outputs unwritten. */
KVX_API int32_t kvx_msg_unpack_all(const KvxDialect *dialect, const uint8_t *in, int32_t length,
                                   KvxMessage *message, KvxUnpackReport *report, int32_t *fields,
                                   int32_t *lengths, int32_t fieldCapacity, uint8_t *out,
                                   int32_t capacity);

/* ------------------------------------------------------------------------- */
/* Message plans: one shape packed and unpacked straight                     */
/* ------------------------------------------------------------------------- */
/* For hosts that send and receive messages of a few fixed shapes and want
 * them at the speed of code written for each: a plan is prepared once from a
 * dialect, a message type and a list of fields, then packs values straight
 * into the wire bytes and reads wire bytes straight back into values, with
 * no KvxMessage between. Every check is the dialect's, as kvx_msg_build and
 * kvx_msg_unpack with kvx_msg_get_many make it; the bytes and the results
 * are theirs for the same input, but for messages of another shape, which
 * kvx_msg_plan_unpack refuses. A plan belongs to its caller: it holds no
 * pointer, may be copied, and is used by any number of threads at once. */

/* Most fields in a plan: fields 2 to 128. */
#define KVX_MSG_PLAN_FIELDS 127

/* A prepared plan. Its members belong to the library. The rows are copies
 * of the dialect's, so that each call can tell that the plan is used with
 * the dialect it was prepared for, unchanged. */
typedef struct KvxMsgPlan {
    uint32_t marker;          /* set by kvx_msg_plan_prepare */
    int32_t count;            /* fields in the plan */
    char messageType[4];      /* field 0, 4 digits */
    uint8_t dialectHead[8];   /* the dialect's typeEncoding to unpackBound */
    uint8_t twoMaps;          /* 1 when the secondary bitmap is written */
    uint8_t reserved[3];      /* 0 */
    uint64_t check;           /* a check word over the members above and maps */
    uint64_t maps[2];         /* the primary and secondary bitmaps as written */
    uint8_t fields[128];      /* the fields, ascending; unused ones 0 */
    KvxDialectField rows[128]; /* the dialect's row of each field */
    KvxDialectField row64;    /* under KVX_BITMAP_128_UNDER_64 with field 128
                                 planned, the dialect's field 64 (which must be
                                 the same); else all zero */
    uint8_t reserved2[4];     /* 0 */
} KvxMsgPlan;

KVX_STATIC_ASSERT(offsetof(KvxMsgPlan, messageType) == 8, "KvxMsgPlan.messageType at 8");
KVX_STATIC_ASSERT(offsetof(KvxMsgPlan, dialectHead) == 12, "KvxMsgPlan.dialectHead at 12");
KVX_STATIC_ASSERT(offsetof(KvxMsgPlan, check) == 24, "KvxMsgPlan.check at 24");
KVX_STATIC_ASSERT(offsetof(KvxMsgPlan, maps) == 32, "KvxMsgPlan.maps at 32");
KVX_STATIC_ASSERT(offsetof(KvxMsgPlan, fields) == 48, "KvxMsgPlan.fields at 48");
KVX_STATIC_ASSERT(offsetof(KvxMsgPlan, rows) == 176, "KvxMsgPlan.rows at 176");
KVX_STATIC_ASSERT(offsetof(KvxMsgPlan, row64) == 176 + 128 * 12, "KvxMsgPlan.row64 at 1,712");
KVX_STATIC_ASSERT(sizeof(KvxMsgPlan) == 1728, "KvxMsgPlan is 1,728 bytes");

/* Prepares `plan` for messages of type `messageType` (4 bytes) carrying the
 * `count` fields `fields` (ascending, each of 2 to 128) under `dialect`.
 * Returns KVX_OK, `plan` written only then; or KVX_ERR_NULL (dialect,
 * messageType, plan; fields when count > 0); KVX_ERR_DIALECT for faulty
 * members of the dialect or a faulty row of a listed field;
 * KVX_ERR_PLAN_HEADER for a dialect with a network header; KVX_ERR_LENGTH
 * for a count outside 0 to KVX_MSG_PLAN_FIELDS; KVX_ERR_VALUE_CLASS for a
 * message type that is not 4 decimal digits; KVX_ERR_FIELD for a field
 * outside 2 to 128, one the dialect does not define, or one not above the
 * field before it; KVX_ERR_SHARED_BIT for fields 64 and 128 both under
 * KVX_BITMAP_128_UNDER_64 (field 128 alone travels in bit 64). */
KVX_API int32_t kvx_msg_plan_prepare(const KvxDialect *dialect, const uint8_t *messageType,
                                     const int32_t *fields, int32_t count, KvxMsgPlan *plan);

/* Packs the message of `plan`'s shape whose field i (in the plan's order)
 * is the lengths[i] bytes that follow the previous ones in `values`, into
 * `out`: the bytes that kvx_msg_build writes for the message type and
 * those fields. Returns the number of bytes written.
 * Refuses, writing nothing to `out`: KVX_ERR_NULL (dialect, plan; lengths
 * when the plan has fields; values when the lengths add up to more than 0;
 * out when capacity > 0); KVX_ERR_PLAN for a plan that kvx_msg_plan_prepare
 * did not prepare for `dialect` as it is now; KVX_ERR_LENGTH for a negative
 * length or lengths that add up to more than `valuesLength`; for the first
 * field refused, the code kvx_msg_set gives it (KVX_ERR_VALUE_LENGTH,
 * KVX_ERR_VALUE_CLASS, KVX_ERR_MESSAGE_FULL); then KVX_ERR_BOUND and
 * KVX_ERR_CAPACITY as kvx_msg_pack. When `failed` is not null it receives
 * the index of the refused field, or the plan's count when the packing was
 * refused or on success; it is untouched for the refusals before the
 * fields. */
KVX_API int32_t kvx_msg_plan_pack(const KvxDialect *dialect, const KvxMsgPlan *plan, const int32_t *lengths,
                                  const uint8_t *values, int32_t valuesLength, int32_t *failed, uint8_t *out,
                                  int32_t capacity);

/* Reads the `length` bytes at `in`, a message of `plan`'s shape, reading
 * nothing at or past in[length]: field i's value, as kvx_msg_get gives it
 * after kvx_msg_unpack, is written to `out` behind the previous ones and
 * lengths[i] receives its length; a NUL follows the last value when
 * `capacity` leaves room. Returns the number of bytes used (the rest is
 * left, as kvx_msg_unpack leaves it).
 * Refuses, writing nothing to `lengths` or `out`: KVX_ERR_NULL (dialect,
 * plan; in when length > 0; lengths when the plan has fields; out when
 * capacity > 0); KVX_ERR_PLAN as kvx_msg_plan_pack; KVX_ERR_UNPACK where
 * kvx_msg_unpack refuses the bytes (kvx_msg_unpack with a report says
 * where); KVX_ERR_PLAN_SHAPE for a message of another message type or with
 * bitmaps other than the plan's (as kvx_msg_plan_pack writes them), found
 * before its fields are read; KVX_ERR_CAPACITY when the values do not fit
 * in `capacity`. */
KVX_API int32_t kvx_msg_plan_unpack(const KvxDialect *dialect, const KvxMsgPlan *plan, const uint8_t *in,
                                    int32_t length, int32_t *lengths, uint8_t *out, int32_t capacity);

/* ------------------------------------------------------------------------- */
/* Subfields: composite fields read and set by path                          */
/* ------------------------------------------------------------------------- */
/* A path is a field number, then one component a composite level, joined by
 * dots: "48.22" (TLV tag 22 of field 48), "127.25.3" (subfield 3 of bitmap
 * subfield 25 of field 127), "55.9F26" (BER-TLV tag 9F26); each component
 * is spelled as KvxSubfieldRow says, at most 63 characters in all. */
#define KVX_ERR_PATH (-130)          /* the path is not a field number and components of its tables' forms */
#define KVX_ERR_NOT_COMPOSITE (-131) /* the path goes on below a plain field, subfield or unknown tag */
#define KVX_ERR_SUBFIELD (-132)      /* the table has no row for the subfield */
#define KVX_ERR_COMPOSITE (-133)     /* the composite value does not read under its table */
#define KVX_ERR_PATH_SET (-134)      /* not a path set kvx_paths_prepare prepared, or not for these rows */

/* Which path component a refusal of kvx_msg_set_path_report is about. */
typedef struct KvxPathReport {
    int32_t result; /* what the call returned */
    int32_t depth;  /* the component at fault: 0 the field, 1 the first subfield, ... */
} KvxPathReport;

KVX_STATIC_ASSERT(sizeof(KvxPathReport) == 8, "KvxPathReport is 8 bytes");
KVX_STATIC_ASSERT(offsetof(KvxPathReport, depth) == 4, "KvxPathReport.depth at 4");

/* Copies the subfield at `path` of `message` to `out` as the composite
 * value holds it (padding included, raw bytes for b), a NUL after it when
 * `capacity` leaves room, and returns its length; with a path of a field
 * alone, as kvx_msg_get. Refuses, writing nothing: KVX_ERR_NULL,
 * KVX_ERR_MESSAGE, KVX_ERR_DIALECT, KVX_ERR_PATH, KVX_ERR_FIELD as
 * kvx_msg_get, KVX_ERR_ABSENT for an absent field or subfield,
 * KVX_ERR_NOT_COMPOSITE, KVX_ERR_SUBFIELD (positional and bitmap tables),
 * KVX_ERR_COMPOSITE, KVX_ERR_CAPACITY. */
KVX_API int32_t kvx_msg_get_path(const KvxDialect *dialect, const KvxMessage *message, const char *path,
                                 uint8_t *out, int32_t capacity);

/* Sets the subfield at `path` to the `length` characters (bytes for b) of
 * `value`: the composite value is read (an absent field starts empty), the
 * subfield replaced or added (TLV and BER-TLV in ascending tag order among
 * the tags that follow it, unknown tags kept; bitmap bit set), every
 * composite level above it rebuilt (lengths, bitmaps), and the field set as
 * kvx_msg_set sets it. The subfield's value must fit its row as a field
 * value fits its row (class, length, padding of a short fixed value). A
 * positional subfield past the end of the value needs those before it to
 * pad (they are padded) or to be variable (they are written empty).
 * Returns KVX_OK, or, changing nothing, what kvx_msg_get_path refuses
 * (KVX_ERR_SUBFIELD for any table), KVX_ERR_VALUE_LENGTH (also for a value
 * longer than a TLV length can say), KVX_ERR_VALUE_CLASS, and what kvx_msg_set
 * refuses for the rebuilt field. Uses up to 56 KB of stack for a path three
 * levels below its field (each level rebuilt in a copy of its own). */
KVX_API int32_t kvx_msg_set_path(const KvxDialect *dialect, KvxMessage *message, const char *path,
                                 const uint8_t *value, int32_t length);

/* As kvx_msg_set_path, stack included; `report`, when not null, receives the
 * result and the path component it is about. */
KVX_API int32_t kvx_msg_set_path_report(const KvxDialect *dialect, KvxMessage *message, const char *path,
                                        const uint8_t *value, int32_t length, KvxPathReport *report);

/* Most paths kvx_msg_get_paths reads in one call. */
#define KVX_MSG_PATHS_MAX 256

/* Reads `count` paths of `message` in one call: the value at paths[i], as
 * kvx_msg_get_path gives it, is written to `out` behind the previous
 * entries', and lengths[i] receives its length, or KVX_ERR_ABSENT for an
 * absent field or subfield, which takes no bytes. A NUL follows the last
 * value when `capacity` leaves room. Returns the bytes of the values in all.
 * Each composite value is walked once for paths that name its subfields in
 * the order they travel (bitmap and positional subfields by number, TLV and
 * BER-TLV tags as the value holds them); other orders are read as well, at
 * the cost of walking again.
 * Refuses, writing nothing to `lengths` or `out`: KVX_ERR_NULL (dialect,
 * message; paths and lengths when count > 0; out when capacity > 0),
 * KVX_ERR_MESSAGE, KVX_ERR_LENGTH for a count below 0 or above
 * KVX_MSG_PATHS_MAX; for an entry, what kvx_msg_get_path refuses but
 * KVX_ERR_ABSENT and KVX_ERR_CAPACITY (KVX_ERR_NULL for a null path);
 * KVX_ERR_CAPACITY when the values do not fit in `capacity`. When `failed` is
 * not null it receives the index of the refused entry, count for
 * KVX_ERR_CAPACITY and on success; it is untouched for the refusals of the
 * call itself (KVX_ERR_NULL, KVX_ERR_MESSAGE, KVX_ERR_LENGTH). Uses up to
 * 20 KB of stack (where each of the paths lies, kept until all are read). */
KVX_API int32_t kvx_msg_get_paths(const KvxDialect *dialect, const KvxMessage *message,
                                  const char *const *paths, int32_t count, int32_t *lengths,
                                  uint8_t *out, int32_t capacity, int32_t *failed);

/* A path set: paths parsed, resolved against a dialect's subfield tables
 * and checked once by kvx_paths_prepare, then read from message after
 * message by kvx_msg_get_path_set with nothing left to do per message but
 * one walk through each composite value, the match of tags and numbers and
 * the copies. The caller allocates it (anywhere: stack, static, heap) and
 * owns it; `tag` and `count` may be read, `opaque` is the library's alone.
 * It keeps a copy of the dialect's rows it was resolved from (the rows of
 * the fields it names and the whole subfield tables it walks) and every read
 * compares them with the dialect given, so a set is used with the dialect it
 * was prepared under, or one whose rows are the same; it may be copied as a
 * whole and read from many threads at once. A struct that is not a prepared
 * set is refused by its tag and a check over its counts, and no read goes
 * outside the set, the dialect or the message; a set whose other bytes were
 * overwritten after kvx_paths_prepare may read wrong values. */
typedef struct KvxPathSet {
    uint32_t tag;           /* the library's mark of a prepared set */
    int32_t count;          /* how many paths it reads */
    uint64_t opaque[2047];  /* the resolved paths and the rows they depend on */
} KvxPathSet;

KVX_STATIC_ASSERT(sizeof(KvxPathSet) == 16384, "KvxPathSet is 16,384 bytes");
KVX_STATIC_ASSERT(offsetof(KvxPathSet, count) == 4, "KvxPathSet.count at 4");
KVX_STATIC_ASSERT(offsetof(KvxPathSet, opaque) == 8, "KvxPathSet.opaque at 8");

/* Most composite values one path set walks: each field named with
 * subfields, and each composite subfield below them, counts once however
 * many paths go through it. */
#define KVX_PATH_SET_COMPOSITES 64

/* Prepares the `count` paths at `paths` (at most KVX_MSG_PATHS_MAX, spelled
 * as for kvx_msg_get_paths) under `dialect` into `set`, overwriting all of
 * it. Each path is checked against the dialect as far as it can be without
 * a message: a refusal that kvx_msg_get_path would give for some message
 * because of the path or the dialect alone is given here, so that no path a
 * set holds can ever read a value. Returns KVX_OK, or, leaving `set`
 * untouched: KVX_ERR_NULL (dialect, set; paths when count > 0),
 * KVX_ERR_LENGTH for a count below 0 or above KVX_MSG_PATHS_MAX, or for
 * paths through more than KVX_PATH_SET_COMPOSITES composites, KVX_ERR_DIALECT
 * for a dialect kvx_dialect_check refuses; for an entry: KVX_ERR_NULL (a
 * null path), KVX_ERR_PATH, KVX_ERR_FIELD (a field the dialect does not
 * define), KVX_ERR_NOT_COMPOSITE (a path going on below a plain field or
 * subfield, or below a TLV or BER-TLV tag without a row), KVX_ERR_SUBFIELD
 * (positional and bitmap tables). When `failed` is not null it receives the
 * index of the refused entry, or count on success; it is untouched for the
 * refusals of the call itself. Uses up to 24 KB of stack. */
KVX_API int32_t kvx_paths_prepare(const KvxDialect *dialect, const char *const *paths, int32_t count,
                                  KvxPathSet *set, int32_t *failed);

/* Reads the paths of `set` from `message` as kvx_msg_get_paths reads the
 * same paths, with exactly its results: the value of the set's path i
 * written to `out` behind the previous entries', lengths[i] (set->count
 * entries) its length or KVX_ERR_ABSENT, a NUL after the last value when
 * `capacity` leaves room; the bytes of the values in all. Each composite
 * value is walked once whatever the order of the paths (a second time only
 * for a set of fields' subfields in the order they travel, read from a
 * message that holds them in another order, or whose values pass 2,048
 * bytes).
 * Refuses, writing nothing to `lengths` or `out`: KVX_ERR_NULL (dialect,
 * message, set; lengths when the set has paths; out when capacity > 0),
 * KVX_ERR_PATH_SET for a struct kvx_paths_prepare did not prepare (or whose
 * own bookkeeping does not hold) and for a dialect whose rows the set depends
 * on differ from those it was prepared under, KVX_ERR_MESSAGE; for an entry,
 * what the message makes kvx_msg_get_paths refuse (KVX_ERR_COMPOSITE,
 * KVX_ERR_MESSAGE); KVX_ERR_CAPACITY when the values do not fit. `failed`,
 * when not null, receives the index of the refused entry, count for
 * KVX_ERR_CAPACITY and on success; it is untouched for the refusals of the
 * call itself (KVX_ERR_NULL, KVX_ERR_PATH_SET, KVX_ERR_MESSAGE). Uses up to
 * 20 KB of stack. */
KVX_API int32_t kvx_msg_get_path_set(const KvxDialect *dialect, const KvxMessage *message,
                                     const KvxPathSet *set, int32_t *lengths, uint8_t *out,
                                     int32_t capacity, int32_t *failed);

/* ------------------------------------------------------------------------- */
/* Frames: length headers and TPDU                                           */
/* ------------------------------------------------------------------------- */
/* A frame carries one message over a stream connection: a length header,
 * optionally a 5-byte TPDU, then the message. The header's value counts the
 * TPDU and the message, and its own bytes too when the format says so. */

/* Length header kinds (KvxFrameFormat.header). */
#define KVX_FRAME_BINARY2 1 /* 2 bytes, big-endian binary: 0 to 65,535 */
#define KVX_FRAME_BCD2 2    /* 2 bytes of 4 packed decimal digits: 0 to 9,999 */
#define KVX_FRAME_ASCII4 3  /* 4 ASCII decimal digits: 0 to 9,999 */
#define KVX_FRAME_HEX4 4    /* 4 ASCII hexadecimal digits, written upper case and read in
                               either case: 0 to 65,535 */

/* Option bits (KvxFrameFormat.options). */
#define KVX_FRAME_TPDU 1u          /* a TPDU follows the header */
#define KVX_FRAME_COUNTS_HEADER 2u /* the header's value counts the header's own bytes too */

/* Bytes of a TPDU: an identifier byte, the destination address (2 bytes) and
 * the source address (2 bytes). */
#define KVX_FRAME_TPDU_SIZE 5
/* The maximum message length that kvx_frame_format_init sets. */
#define KVX_FRAME_DEFAULT_MAX 8192

/* How frames are laid out on one connection. Set it with
 * kvx_frame_format_init (which gives the default maximum) or field by field.
 * A format is valid when `header` is one of the kinds above, `options` holds
 * no other bits, and 0 <= maxMessage and the largest frame it allows can be
 * carried by the header: maxMessage + 5 for a TPDU + the header's bytes when
 * it counts itself must not exceed the header's largest value (so BCD2 and
 * ASCII4 take a maxMessage of up to 9,999 less those). Every function below
 * refuses any other format with KVX_ERR_FRAME_FORMAT. */
typedef struct KvxFrameFormat {
    int32_t header;     /* KVX_FRAME_BINARY2, _BCD2, _ASCII4 or _HEX4 */
    uint32_t options;   /* KVX_FRAME_TPDU and KVX_FRAME_COUNTS_HEADER, or 0 */
    int32_t maxMessage; /* longest message taken, in bytes (TPDU and header not counted) */
} KvxFrameFormat;

KVX_STATIC_ASSERT(sizeof(KvxFrameFormat) == 12, "KvxFrameFormat is 12 bytes");
KVX_STATIC_ASSERT(offsetof(KvxFrameFormat, options) == 4, "KvxFrameFormat.options at 4");
KVX_STATIC_ASSERT(offsetof(KvxFrameFormat, maxMessage) == 8, "KvxFrameFormat.maxMessage at 8");

/* Where one frame lies in the bytes given to kvx_frame_read. Offsets count
 * from the first byte of `in`. */
typedef struct KvxFrame {
    int32_t length;        /* bytes of the whole frame; 0 while the header is incomplete */
    int32_t needed;        /* bytes still to arrive: 0 for a complete frame */
    int32_t tpduOffset;    /* where the TPDU begins; -1 when the format has none */
    int32_t messageOffset; /* where the message begins */
    int32_t messageLength; /* bytes of message; -1 while the header is incomplete */
} KvxFrame;

KVX_STATIC_ASSERT(sizeof(KvxFrame) == 20, "KvxFrame is 20 bytes");
KVX_STATIC_ASSERT(offsetof(KvxFrame, needed) == 4, "KvxFrame.needed at 4");
KVX_STATIC_ASSERT(offsetof(KvxFrame, tpduOffset) == 8, "KvxFrame.tpduOffset at 8");
KVX_STATIC_ASSERT(offsetof(KvxFrame, messageOffset) == 12, "KvxFrame.messageOffset at 12");
KVX_STATIC_ASSERT(offsetof(KvxFrame, messageLength) == 16, "KvxFrame.messageLength at 16");

/* Sets `format` to header kind `header`, option bits `options` and the
 * maximum message length KVX_FRAME_DEFAULT_MAX (8,192), which every kind
 * carries. Returns 0; KVX_ERR_NULL for a null format, KVX_ERR_FRAME_FORMAT for
 * an unknown kind or option bit, writing nothing. */
KVX_API int32_t kvx_frame_format_init(KvxFrameFormat *format, int32_t header, uint32_t options);

/* Writes one frame to out: the header, the KVX_FRAME_TPDU_SIZE bytes at
 * `tpdu` when the format has a TPDU, then `length` bytes of `message`.
 * `tpdu` must be null when the format has no TPDU; `message` may be null when
 * `length` is 0. The inputs may lie anywhere in `out`: they are read in full
 * before `out` is written, so a caller can build the message in place at
 * out + header + TPDU. Returns the frame's length. Refuses, writing nothing:
 * KVX_ERR_FRAME_FORMAT for a format that is not valid; KVX_ERR_NULL for a null
 * format or out, a null message with length > 0, or a null tpdu where the
 * format has one; KVX_ERR_FRAME_TPDU for a tpdu where the format has none;
 * KVX_ERR_LENGTH for a negative length; KVX_ERR_FRAME_TOO_LONG for a length
 * above format->maxMessage; KVX_ERR_CAPACITY when `capacity` is below the
 * frame's length. */
KVX_API int32_t kvx_frame_write(const KvxFrameFormat *format, const uint8_t *tpdu,
                                const uint8_t *message, int32_t length, uint8_t *out,
                                int32_t capacity);

/* For a stream reader that calls it on whatever bytes have arrived: looks for
 * one frame at in[0] among `available` bytes and never reads in[available] or
 * beyond. Returns the frame's length when it is complete, with `frame` filled
 * (bytes after it belong to the next frame). Returns 0 when more bytes are
 * needed, with frame->needed the number still missing: up to the end of the
 * header while the header is incomplete (frame->length 0, messageLength -1,
 * the offsets, which the format fixes, filled), else up to the end of the
 * frame (every field filled). The header's bytes
 * are checked as they arrive, so a bad digit is refused before the header is
 * complete. Refuses, leaving `frame` as it was: KVX_ERR_FRAME_FORMAT for a
 * format that is not valid; KVX_ERR_NULL for a null format or frame, or a null
 * in with available > 0; KVX_ERR_LENGTH for a negative available;
 * KVX_ERR_FRAME_HEADER for a header byte that is not a digit of its kind, or a
 * value too small to hold the TPDU (and the header, when it counts itself);
 * KVX_ERR_FRAME_TOO_LONG for a message length above format->maxMessage. A
 * frame with a message of 0 bytes is complete and valid. */
KVX_API int32_t kvx_frame_read(const KvxFrameFormat *format, const uint8_t *in, int32_t available,
                               KvxFrame *frame);

/* The TPDU of a reply to a frame that carried `tpdu`: the identifier byte
 * kept, the destination and source addresses exchanged. Reads 5 bytes of
 * tpdu in full before writing 5 bytes of reply, so the two may be the same
 * buffer. Returns 0, or KVX_ERR_NULL (nothing written) for a null pointer. */
KVX_API int32_t kvx_tpdu_reply(const uint8_t *tpdu, uint8_t *reply);

/* ------------------------------------------------------------------------- */
/* EMV BER-TLV                                                               */
/* ------------------------------------------------------------------------- */
/* BER-TLV data objects as EMV lays them out (EMV Book 3 Annex B), such as the
 * chip data of field 55: tags of 1 to 4 bytes, lengths of 1 to 5 bytes. */

/* One data object found by kvx_tlv_next. Offsets count from the first byte of
 * the `data` given to it. */
typedef struct KvxTlv {
    uint32_t tag;        /* the tag's bytes as a big-endian number: 9F 02 is 0x9F02 */
    int32_t tagLength;   /* bytes of tag, 1 to 4 */
    int32_t constructed; /* 1 when bit 6 of the tag's first byte is set (the value holds
                            data objects), else 0 */
    int32_t offset;      /* where the tag begins, after any padding skipped */
    int32_t valueOffset; /* where the value begins */
    int32_t valueLength; /* bytes of value */
} KvxTlv;

KVX_STATIC_ASSERT(sizeof(KvxTlv) == 24, "KvxTlv is 24 bytes");
KVX_STATIC_ASSERT(offsetof(KvxTlv, tagLength) == 4, "KvxTlv.tagLength at 4");
KVX_STATIC_ASSERT(offsetof(KvxTlv, constructed) == 8, "KvxTlv.constructed at 8");
KVX_STATIC_ASSERT(offsetof(KvxTlv, offset) == 12, "KvxTlv.offset at 12");
KVX_STATIC_ASSERT(offsetof(KvxTlv, valueOffset) == 16, "KvxTlv.valueOffset at 16");
KVX_STATIC_ASSERT(offsetof(KvxTlv, valueLength) == 20, "KvxTlv.valueLength at 20");

/* Reads the data object at data[offset], reading nothing at data[length] or
 * beyond, and returns the offset just after it (after its whole value, for a
 * constructed object), with `tlv` filled. Returns 0, leaving `tlv` as it was,
 * at the end: when `offset` is `length`, or only padding lies between them.
 * Padding: bytes 00 where a tag would begin are skipped, before, between and
 * after objects (EMV allows them there; no tag begins with 00). A byte FF is
 * read as a tag's first byte, as BER has it, so FF fill is refused as a tag
 * that runs too long or past the end, not taken for padding. Lengths may take
 * the short form (00 to 7F) or 81 to 84 followed by 1 to 4 bytes.
 * To walk a list, start at offset 0 and pass each result back until 0. To walk
 * a constructed object's children, call with the same data, length
 * tlv.valueOffset + tlv.valueLength and offset tlv.valueOffset; every child
 * found lies inside its parent's value.
 * Refuses, leaving `tlv` as it was: KVX_ERR_NULL for a null tlv or a null data
 * with length > 0; KVX_ERR_LENGTH for a negative length or an offset outside
 * 0 to length; KVX_ERR_TLV_TAG for a tag that runs past `length` or is longer
 * than 4 bytes; KVX_ERR_TLV_LENGTH for a length that runs past `length`
 * (none at all included), the indefinite form 80, or more than 4 length bytes
 * (85 to FF); KVX_ERR_TLV_VALUE for a value that runs past `length`. */
KVX_API int32_t kvx_tlv_next(const uint8_t *data, int32_t length, int32_t offset, KvxTlv *tlv);

/* ------------------------------------------------------------------------- */
/* Triple DES, AES, ISO 9797-1 MACs, CMAC, key check values                  */
/* ------------------------------------------------------------------------- */
/* Keys, IVs, data and MACs are raw bytes.
 *  - TDES keys (NIST SP 800-67, encrypt-decrypt-encrypt) are 8 bytes (single
 *    DES, K1 = K2 = K3), 16 (K1 K2, used as K1 K2 K1) or 24 (K1 K2 K3); the
 *    low bit of each byte (parity) is ignored and weak keys are taken. AES
 *    keys (FIPS 197) are 16, 24 or 32 bytes.
 *  - Arguments are checked in the order they are declared and the first one
 *    that is wrong gives the result: KVX_ERR_NULL for a null pointer that the
 *    call needs, else the code named for that argument. A call that fails
 *    writes nothing to any output.
 *  - An output may be the same buffer as an input (out == in); no other
 *    overlap is allowed. Inputs are only read.
 *  - Key schedules, key copies and chaining values on the stack are wiped
 *    before return. KVX_ERR_CRYPTO is returned, with nothing written, should
 *    OpenSSL refuse a key of a valid length. */

/* Directions of the ciphers (no other value is taken: KVX_ERR_MODE). The
 * original interface's "mode" is a character instead: 'e' or 'E' enciphers,
 * anything else deciphers (see the conventions at the top). */
#define KVX_ENCRYPT 1
#define KVX_DECRYPT 2

/* TDES in ECB mode: the `length` bytes of `in`, a positive multiple of 8,
 * encrypted or decrypted block by block under `key` into `out` (length
 * bytes). Returns length, or KVX_ERR_MODE, KVX_ERR_NULL (key, in, out),
 * KVX_ERR_KEY_LENGTH (keyLength not 8, 16 or 24), KVX_ERR_LENGTH (length
 * zero, negative or not a multiple of 8). */
KVX_API int32_t kvx_tdes_ecb(int32_t mode, const uint8_t *key, int32_t keyLength,
                             const uint8_t *in, int32_t length, uint8_t *out);

/* TDES in CBC mode (NIST SP 800-38A) with the 8-byte `iv`, otherwise as
 * kvx_tdes_ecb; `iv` is only read (it is not advanced). A null iv gives
 * KVX_ERR_NULL. */
KVX_API int32_t kvx_tdes_cbc(int32_t mode, const uint8_t *key, int32_t keyLength,
                             const uint8_t *iv, const uint8_t *in, int32_t length,
                             uint8_t *out);

/* AES in ECB mode: as kvx_tdes_ecb with keyLength 16, 24 or 32 and length a
 * positive multiple of 16. */
KVX_API int32_t kvx_aes_ecb(int32_t mode, const uint8_t *key, int32_t keyLength,
                            const uint8_t *in, int32_t length, uint8_t *out);

/* AES in CBC mode with the 16-byte `iv`: as kvx_tdes_cbc with the key and
 * length rules of kvx_aes_ecb. */
KVX_API int32_t kvx_aes_cbc(int32_t mode, const uint8_t *key, int32_t keyLength,
                            const uint8_t *iv, const uint8_t *in, int32_t length,
                            uint8_t *out);

/* MAC algorithms (kvx_mac) and the key lengths each takes. */
#define KVX_MAC_ISO9797_1 1 /* ISO/IEC 9797-1 algorithm 1: CBC-MAC under the whole
                               TDES key (8, 16 or 24 bytes); with an 8-byte key
                               and padding method 1, the ANSI X9.9 MAC */
#define KVX_MAC_ISO9797_3 3 /* algorithm 3, the ANSI X9.19 retail MAC: single-DES
                               CBC under K1, then the result decrypted under K2 and
                               encrypted under K1 (16-byte key) or K3 (24-byte key) */
#define KVX_MAC_CMAC_TDES 5 /* CMAC (NIST SP 800-38B, ISO/IEC 9797-1 algorithm 5)
                               under a TDES key of 8, 16 or 24 bytes */
#define KVX_MAC_CMAC_AES 6  /* CMAC under an AES key of 16, 24 or 32 bytes */
/* Most bytes kvx_mac writes (CMAC under AES). */
#define KVX_MAC_MAX 16

/* Padding of the data to whole 8-byte blocks (ISO/IEC 9797-1 padding
 * methods), for algorithms 1 and 3. CMAC pads itself and takes
 * KVX_PADDING_NONE only. */
#define KVX_PADDING_NONE 0
#define KVX_PADDING_METHOD_1 1 /* zero bytes, none when the data is whole blocks;
                                  empty data becomes one zero block */
#define KVX_PADDING_METHOD_2 2 /* one 0x80 byte, then zero bytes to the block's end
                                  (a whole block of them after whole blocks) */
#define KVX_PADDING_METHOD_3 3 /* a first block holding the data's length in bits
                                  (big-endian), then zeros as method 1 but none for
                                  empty data */

/* The MAC of the `length` bytes of `data` (any length from 0 up; `data` may
 * be null when length is 0) under `key`, written to `out`: the full 8 bytes,
 * or 16 for KVX_MAC_CMAC_AES. Returns that length, or KVX_ERR_ALGORITHM (not
 * one of KVX_MAC_*), KVX_ERR_PADDING (not a method the algorithm takes),
 * KVX_ERR_NULL (key; data when length > 0; out), KVX_ERR_KEY_LENGTH (a length
 * the algorithm does not take), KVX_ERR_LENGTH (length negative). A caller
 * that sends fewer bytes takes the leftmost ones. Uses up to 4 KB of stack. */
KVX_API int32_t kvx_mac(int32_t algorithm, int32_t padding, const uint8_t *key,
                        int32_t keyLength, const uint8_t *data, int32_t length,
                        uint8_t *out);

/* Ciphers of kvx_kcv. */
#define KVX_CIPHER_TDES 1 /* keys of 8, 16 or 24 bytes */
#define KVX_CIPHER_AES 2  /* keys of 16, 24 or 32 bytes */

/* Key check value methods (ANSI X9.24-1:2017, PCI PIN). */
#define KVX_KCV_ENCRYPT_ZERO 1 /* the key's encryption of one all-zero block of the
                                  cipher's size, 1 to 3 bytes */
#define KVX_KCV_CMAC 2         /* the CMAC of one all-zero block of the cipher's
                                  size (8 bytes for TDES, 16 for AES), 1 to 5 bytes */

/* The check value of `key`: the leftmost `outLength` bytes of what `method`
 * computes under `cipher`, written to `out`. Returns outLength, or
 * KVX_ERR_CIPHER (not one of KVX_CIPHER_*), KVX_ERR_KCV_METHOD (not one of
 * KVX_KCV_*), KVX_ERR_NULL (key, out),
 * KVX_ERR_KEY_LENGTH (a length the cipher does not take), KVX_ERR_OUT_LENGTH
 * (outLength outside 1 to 3, or 1 to 5 for KVX_KCV_CMAC). Uses up to 4 KB of
 * stack. */
KVX_API int32_t kvx_kcv(int32_t cipher, int32_t method, const uint8_t *key, int32_t keyLength,
                        uint8_t *out, int32_t outLength);

/* A key prepared once for many calls: its cipher's schedules, made by
 * kvx_key_prepare, so that a host that MACs and translates under the same
 * keys all day does not derive them again for every message. The caller
 * allocates it (anywhere: stack, static, heap) and owns it. `cipher` and
 * `keyLength` say what was prepared; `opaque` is the library's alone and is
 * never to be read or changed. A prepared key holds key material: wipe it
 * with kvx_key_wipe when done. It may be copied as a whole (assignment,
 * memcpy) and used from many threads at once, being only read by the calls
 * that take it; each copy is wiped on its own. The calls over a prepared key
 * give exactly the results of the calls over the raw key. */
typedef struct KvxPreparedKey {
    uint32_t tag;       /* the library's mark of a prepared key; 0 when wiped */
    int32_t cipher;     /* KVX_CIPHER_TDES or KVX_CIPHER_AES */
    int32_t keyLength;  /* bytes of the key prepared */
    int32_t reserved;   /* 0 */
    uint64_t opaque[66]; /* the schedules */
} KvxPreparedKey;

KVX_STATIC_ASSERT(sizeof(KvxPreparedKey) == 544, "KvxPreparedKey is 544 bytes");
KVX_STATIC_ASSERT(offsetof(KvxPreparedKey, tag) == 0, "KvxPreparedKey.tag at 0");
KVX_STATIC_ASSERT(offsetof(KvxPreparedKey, cipher) == 4, "KvxPreparedKey.cipher at 4");
KVX_STATIC_ASSERT(offsetof(KvxPreparedKey, keyLength) == 8, "KvxPreparedKey.keyLength at 8");
KVX_STATIC_ASSERT(offsetof(KvxPreparedKey, opaque) == 16, "KvxPreparedKey.opaque at 16");

/* Prepares `key` (raw bytes; TDES parity ignored) for `cipher` into
 * `prepared`, overwriting all of it: for TDES every use, for AES both
 * directions (CMAC and format 4 PIN blocks enciphered and deciphered).
 * Returns 0, or KVX_ERR_CIPHER (not one of KVX_CIPHER_*), KVX_ERR_NULL (key,
 * prepared), KVX_ERR_KEY_LENGTH (a length the cipher does not take), with
 * `prepared` untouched. */
KVX_API int32_t kvx_key_prepare(int32_t cipher, const uint8_t *key, int32_t keyLength,
                                KvxPreparedKey *prepared);

/* Sets every byte of `prepared` to zero where the compiler cannot leave the
 * stores out; the calls then refuse it (KVX_ERR_PREPARED_KEY). Returns 0, or
 * KVX_ERR_NULL. */
KVX_API int32_t kvx_key_wipe(KvxPreparedKey *prepared);

/* kvx_mac under a prepared key: the same MAC, result and refusals, in this
 * order: KVX_ERR_ALGORITHM, KVX_ERR_PADDING, KVX_ERR_NULL (key),
 * KVX_ERR_PREPARED_KEY (not prepared, or not of the algorithm's cipher:
 * KVX_CIPHER_AES for KVX_MAC_CMAC_AES, KVX_CIPHER_TDES for the others),
 * KVX_ERR_KEY_LENGTH (the prepared key's length not one the algorithm
 * takes: the retail MAC wants 16 or 24 bytes), then those of data, length
 * and out. */
KVX_API int32_t kvx_mac_prepared(int32_t algorithm, int32_t padding, const KvxPreparedKey *key,
                                 const uint8_t *data, int32_t length, uint8_t *out);

/* kvx_mac_prepared over `count` messages under one key at once: message i is
 * the lengths[i] bytes at data[i], its MAC (the full 8 or 16 bytes, exactly
 * kvx_mac_prepared's) written to macs + i * that size. The retail MAC's
 * chains of several messages are computed together, which takes less time
 * than one call a message; the other algorithms give the same as such calls.
 * Returns the bytes written (count times the MAC's size; 0 for count 0), or
 * kvx_mac_prepared's refusals of algorithm, padding and key in its order,
 * then KVX_ERR_LENGTH (count negative), KVX_ERR_NULL (data or lengths when
 * count > 0), for each message in turn KVX_ERR_NULL (data[i] when lengths[i]
 * > 0) and KVX_ERR_LENGTH (lengths[i] negative), then KVX_ERR_NULL (macs),
 * KVX_ERR_CAPACITY (capacity below the bytes to write). Every message is
 * checked first: a refusal writes nothing. */
KVX_API int32_t kvx_mac_prepared_many(int32_t algorithm, int32_t padding, const KvxPreparedKey *key,
                                      int32_t count, const uint8_t *const *data, const int32_t *lengths,
                                      uint8_t *macs, int32_t capacity);

/* ------------------------------------------------------------------------- */
/* PIN blocks of ISO 9564-1 formats 0, 1, 3 and 4                            */
/* ------------------------------------------------------------------------- */
/* Formats 0, 1 and 3 are 8-byte blocks under a TDES key of 8 (single DES),
 * 16 or 24 bytes; format 4 is a 16-byte block under an AES key of 16, 24 or
 * 32 bytes. Keys and blocks are raw bytes.
 *
 * The plain-text PIN field, half-byte by half-byte: the format's number, the
 * PIN length N (4 to 12), the N PIN digits, then fill up to 16 halves: F for
 * format 0, random halves for format 1, random halves from A to F for
 * format 3, A for format 4, whose field goes on with 8 random bytes.
 * Formats 0 and 3 encipher the field XOR the PAN field: four zero halves and
 * the 12 PAN digits before the check digit (a 12-digit PAN's 11 behind a 0).
 * Format 1 enciphers the field alone. Format 4 enciphers the field, XORs the
 * result with its PAN field (PAN length - 12, the PAN's digits, zeros to 32
 * halves) and enciphers again.
 *
 * Arguments:
 *  - pin: 4 to 12 decimal digits and a NUL; at most 13 characters are read.
 *  - pan: 12 to 19 decimal digits and a NUL; at most 20 are read. Format 1
 *    does not read it and takes null.
 *  - random: null, and the library draws what the block needs from the
 *    operating system's generator (getrandom), which keeps no state in the
 *    process and uses no heap. (OpenSSL's generator is not used: it sets up
 *    per-thread state on the heap on each thread's first draw and allocates
 *    when it reseeds. A host that must use a particular generator passes its
 *    bytes here.) Otherwise at least 8 bytes (randomLength >= 8, checked for
 *    every format), taken from the first in order: formats 1 and 3 take
 *    their fill halves from them, high half of each byte first, format 3
 *    mapping a half v to A + v mod 6; format 4 takes the 8 bytes as its
 *    random half; format 0 takes none. So a block is reproducible.
 * Refusals come in the order they are listed for each function, the first
 * that applies being returned; a refused call writes nothing. As for the
 * ciphers, KVX_ERR_CRYPTO is returned should OpenSSL refuse a key of a valid
 * length. Clear PIN fields, PIN digits and key schedules are wiped before
 * every return. */
#define KVX_PIN_FORMAT_0 0
#define KVX_PIN_FORMAT_1 1
#define KVX_PIN_FORMAT_3 3
#define KVX_PIN_FORMAT_4 4
/* Bytes of the longest PIN block (format 4). */
#define KVX_PIN_BLOCK_MAX 16
/* Characters kvx_pin_decrypt may write: 12 digits and a NUL. */
#define KVX_PIN_TEXT_MAX 13
/* Random bytes a caller who gives any must give. */
#define KVX_PIN_RANDOM_LENGTH 8

/* Enciphers `pin` into the block of `format` under `key`, bound to `pan`
 * (formats 0, 3, 4), and writes it to `block` (8 bytes, 16 for format 4).
 * Returns the block's length. Refuses: KVX_ERR_PIN_FORMAT (a format not
 * listed above), KVX_ERR_NULL (pin, key, block, or pan where the format uses
 * it), KVX_ERR_KEY_LENGTH, KVX_ERR_PIN, KVX_ERR_PAN, KVX_ERR_RANDOM_LENGTH,
 * KVX_ERR_RANDOM (the system's generator failed). */
KVX_API int32_t kvx_pin_encrypt(int32_t format, const char *pin, const char *pan,
                                const uint8_t *key, int32_t keyLength, const uint8_t *random,
                                int32_t randomLength, uint8_t *block);

/* Deciphers the block of `format` at `block` (8 bytes read, 16 for format 4)
 * under `key` with `pan` and checks every field of its plain-text PIN field;
 * writes the PIN's digits and a NUL to `pin` (room for KVX_PIN_TEXT_MAX) and
 * returns the PIN's length. Refuses: KVX_ERR_PIN_FORMAT, KVX_ERR_NULL,
 * KVX_ERR_KEY_LENGTH, KVX_ERR_PAN; then, for a block that does not decipher
 * to a valid field of its format, checked in this order:
 * KVX_ERR_PIN_CONTROL (first half not the format's number), KVX_ERR_PIN_LENGTH
 * (outside 4 to 12), KVX_ERR_PIN_DIGIT (a PIN half above 9), KVX_ERR_PIN_FILL
 * (format 0: not all F; format 3: a half below A; format 4: not all A; the
 * fill of format 1 and the random half of format 4 take any value). A wrong
 * key or PAN is refused only when it breaks one of these fields: under
 * formats 0 and 3 a PAN that differs only in digits the PIN halves cover
 * gives other digits without notice. */
KVX_API int32_t kvx_pin_decrypt(int32_t format, const uint8_t *block, const char *pan,
                                const uint8_t *key, int32_t keyLength, char *pin);

/* Deciphers and checks the block of `fromFormat` at `block` under `fromKey`,
 * as kvx_pin_decrypt, and enciphers its PIN into a block of `toFormat` under
 * `toKey`, as kvx_pin_encrypt, writing it to `out` (which may be `block`);
 * the clear PIN stays inside the call. Any format goes to any format; one
 * `pan` serves both blocks, so the PAN cannot change on the way. Whether a
 * translation (from a PAN-bound format to format 1, say) is allowed is the
 * caller's policy. Returns the new block's length. Refuses:
 * KVX_ERR_PIN_FORMAT (either format), KVX_ERR_NULL (fromKey, block, toKey,
 * out, or pan where either format uses it), KVX_ERR_KEY_LENGTH (either key),
 * KVX_ERR_PAN, KVX_ERR_RANDOM_LENGTH, the block refusals of kvx_pin_decrypt,
 * KVX_ERR_RANDOM. */
KVX_API int32_t kvx_pin_translate(int32_t fromFormat, const uint8_t *fromKey,
                                  int32_t fromKeyLength, const uint8_t *block, int32_t toFormat,
                                  const uint8_t *toKey, int32_t toKeyLength, const char *pan,
                                  const uint8_t *random, int32_t randomLength, uint8_t *out);

/* kvx_pin_translate under prepared keys (kvx_key_prepare): the same block
 * and refusals, KVX_ERR_PREPARED_KEY taking the place of KVX_ERR_KEY_LENGTH
 * for a key that is not prepared or not of its format's cipher (TDES for
 * formats 0, 1 and 3, AES for format 4). */
KVX_API int32_t kvx_pin_translate_prepared(int32_t fromFormat, const KvxPreparedKey *fromKey,
                                           const uint8_t *block, int32_t toFormat,
                                           const KvxPreparedKey *toKey, const char *pan,
                                           const uint8_t *random, int32_t randomLength,
                                           uint8_t *out);

/* kvx_pin_translate_prepared for `count` blocks under the same formats and
 * keys at once: block i is at blocks + i * the from format's block size (8,
 * or 16 for format 4) with PAN pans[i] (pans may be null when neither
 * format uses a PAN), its random bytes random + 8 * i when random is given
 * (else drawn from the system where the format takes any), its new block
 * written to out + i * the to format's block size. results[i] receives
 * exactly what kvx_pin_translate_prepared returns for that block (its new
 * block's length, or its refusal, KVX_ERR_NULL for a null pans[i] where a
 * format uses the PAN); a refused block leaves its place in out untouched.
 * The TDES blocks of several calls are computed together, which takes less
 * time than one call a block. out may be blocks when both formats' blocks
 * are of one size; otherwise they must not overlap. Returns the blocks
 * translated (0 to count), or, writing nothing (results neither):
 * KVX_ERR_PIN_FORMAT (either format), KVX_ERR_LENGTH (count negative),
 * KVX_ERR_NULL (fromKey or toKey; blocks, results, out, or pans where a
 * format uses the PAN, when count > 0), KVX_ERR_PREPARED_KEY (as
 * kvx_pin_translate_prepared), KVX_ERR_LENGTH (blocksLength below the
 * blocks' bytes), KVX_ERR_RANDOM_LENGTH (random given and randomLength below
 * 8 * count), KVX_ERR_CAPACITY (capacity below the new blocks' bytes). */
KVX_API int32_t kvx_pin_translate_prepared_many(int32_t fromFormat, const KvxPreparedKey *fromKey,
                                                int32_t count, const uint8_t *blocks,
                                                int32_t blocksLength, const char *const *pans,
                                                int32_t toFormat, const KvxPreparedKey *toKey,
                                                const uint8_t *random, int32_t randomLength,
                                                int32_t *results, uint8_t *out, int32_t capacity);

/* ------------------------------------------------------------------------- */
/* DUKPT (ANSI X9.24-1:2009 TDES, ANSI X9.24-3:2017 AES)                     */
/* ------------------------------------------------------------------------- */
/* A terminal (the originator) holds an initial key derived from a base
 * derivation key (BDK) and its key serial number (KSN), and uses one key per
 * transaction, chosen by the KSN's counter. A host derives the same key from
 * the BDK and the KSN that came with the transaction. Keys, KSNs and key IDs
 * are raw bytes; every input is read in full before any output byte is
 * written, so an output may be the same buffer as an input. Every
 * intermediate key is wiped before return. */

/* TDES DUKPT: a 16-byte (double-length) BDK, a 10-byte KSN whose rightmost
 * 21 bits are the transaction counter, 16-byte keys. Parity bits are ignored
 * and never adjusted. */
#define KVX_DUKPT_BDK_LENGTH 16
#define KVX_DUKPT_KSN_LENGTH 10
#define KVX_DUKPT_KEY_LENGTH 16
/* An originator never uses a counter with more one bits than this. */
#define KVX_DUKPT_MAX_ONE_BITS 10

/* The key that kvx_dukpt_key gives for a transaction: the transaction key
 * itself, or one of its variants (the key XORed with the usage's mask of
 * X9.24-1:2009, for each 8-byte half: PIN 00000000000000FF, MAC request
 * 000000000000FF00, MAC response 00000000FF000000, data request
 * 0000000000FF0000, data response 000000FF00000000). The data keys are that
 * variant encrypted under itself, each half by TDES ECB, as X9.24-1:2009
 * specifies. */
#define KVX_DUKPT_BASE 0
#define KVX_DUKPT_PIN 1
#define KVX_DUKPT_MAC_REQUEST 2
#define KVX_DUKPT_MAC_RESPONSE 3
#define KVX_DUKPT_DATA_REQUEST 4
#define KVX_DUKPT_DATA_RESPONSE 5

/* The initial key (IPEK) of the terminal that `ksn` names: the left half is
 * the TDES encryption under `bdk` of the KSN's leftmost 8 bytes with the
 * counter bits cleared, the right half the same under the BDK XORed with
 * C0C0C0C000000000C0C0C0C000000000. The counter itself is not looked at.
 * Reads 16 bytes of `bdk` and 10 of `ksn`, writes 16 to `ipek`.
 * Returns KVX_DUKPT_KEY_LENGTH; KVX_ERR_NULL for a null pointer. */
KVX_API int32_t kvx_dukpt_ipek(const uint8_t *bdk, const uint8_t *ksn, uint8_t *ipek);

/* The key for the transaction that `ksn` names, as `usage` (KVX_DUKPT_*),
 * derived on the host's side from the BDK: the IPEK, then one non-reversible
 * step for each one bit of the counter from the highest down. A counter of 0
 * (a KSN as loaded, before any transaction) gives the IPEK itself, with the
 * usage's variant. Writes 16 bytes to `key`. Returns KVX_DUKPT_KEY_LENGTH;
 * KVX_ERR_NULL for a null pointer, KVX_ERR_KEY_USAGE for another usage,
 * KVX_ERR_KSN for a counter with more than KVX_DUKPT_MAX_ONE_BITS one bits. */
KVX_API int32_t kvx_dukpt_key(const uint8_t *bdk, const uint8_t *ksn, int32_t usage, uint8_t *key);

/* As kvx_dukpt_key, from the terminal's 16-byte initial key instead of the
 * BDK: kvx_dukpt_key_from_ipek(kvx_dukpt_ipek(bdk, ksn), ksn, ...) gives
 * exactly kvx_dukpt_key(bdk, ksn, ...). Same results and errors. */
KVX_API int32_t kvx_dukpt_key_from_ipek(const uint8_t *ipek, const uint8_t *ksn, int32_t usage,
                                        uint8_t *key);

/* The KSN that the originator uses after `ksn`: the same KSN with the next
 * counter that has at most KVX_DUKPT_MAX_ONE_BITS one bits (counter + 1, or,
 * when the counter already has that many, counter plus its lowest one bit).
 * Reads 10 bytes of `ksn`, writes 10 to `next`. Returns the new counter (1 to
 * 0x1FF800); KVX_ERR_NULL for a null pointer, KVX_ERR_KSN for a counter with
 * too many one bits, KVX_ERR_KSN_EXHAUSTED after the last counter, 0x1FF800. */
KVX_API int32_t kvx_dukpt_next_ksn(const uint8_t *ksn, uint8_t *next);

/* AES DUKPT: a BDK of 16, 24 or 32 bytes (AES-128, -192, -256), a 12-byte KSN
 * made of the terminal's 8-byte initial key ID (4 bytes of BDK ID and 4 of
 * derivation ID) and a 32-bit big-endian transaction counter. Every key is
 * derived by AES ECB encryption of 16-byte derivation data: version 01, the
 * block number (01, then 02 for a key longer than 16 bytes, the output cut
 * to the key's length), the key usage, the key type and its length in bits
 * (2 bytes each, big-endian), then the initial key ID (for the initial key)
 * or its derivation ID and the counter. */
#define KVX_DUKPT_AES_KSN_LENGTH 12
#define KVX_DUKPT_AES_KEY_ID_LENGTH 8
#define KVX_DUKPT_AES_MAX_KEY_LENGTH 32 /* room for a key of any type */
/* An originator never uses a counter with more one bits than this. */
#define KVX_DUKPT_AES_MAX_ONE_BITS 16

/* Key usages, the values of ANSI X9.24-3:2017. */
#define KVX_DUKPT_AES_PIN_ENCRYPTION 0x1000
#define KVX_DUKPT_AES_MAC_GENERATION 0x2000
#define KVX_DUKPT_AES_MAC_VERIFICATION 0x2001
#define KVX_DUKPT_AES_MAC_BOTH 0x2002
#define KVX_DUKPT_AES_DATA_ENCRYPT 0x3000
#define KVX_DUKPT_AES_DATA_DECRYPT 0x3001
#define KVX_DUKPT_AES_DATA_BOTH 0x3002
/* The intermediate derivation key of the counter (the key the originator's
 * register holds for it), which has the BDK's type. */
#define KVX_DUKPT_AES_KEY_DERIVATION 0x8000

/* Key types, the algorithm values of ANSI X9.24-3:2017, weakest first. */
#define KVX_KEY_2TDEA 0  /* 16 bytes */
#define KVX_KEY_3TDEA 1  /* 24 bytes */
#define KVX_KEY_AES128 2 /* 16 bytes */
#define KVX_KEY_AES192 3 /* 24 bytes */
#define KVX_KEY_AES256 4 /* 32 bytes */

/* The initial key of the terminal with the 8-byte `initialKeyId`, derived
 * from the BDK (usage 8001, the BDK's type); it has the BDK's type and
 * length. Reads bdkLength bytes of `bdk` and 8 of `initialKeyId`, writes
 * bdkLength bytes to `out`. Returns bdkLength; KVX_ERR_NULL for a null
 * pointer, KVX_ERR_KEY_LENGTH for a BDK length other than 16, 24 or 32. */
KVX_API int32_t kvx_dukpt_aes_initial_key(const uint8_t *bdk, int32_t bdkLength,
                                          const uint8_t *initialKeyId, uint8_t *out);

/* The working key of type `keyType` (KVX_KEY_*) for `usage`
 * (KVX_DUKPT_AES_*) in the transaction that the 12-byte `ksn` names, derived
 * on the host's side from the BDK: the initial key, then one derivation for
 * each one bit of the counter from the highest down, then the working key
 * from that intermediate key. KVX_DUKPT_AES_KEY_DERIVATION gives the
 * intermediate key itself and takes only the BDK's own type. A counter of 0
 * starts from the initial key. Writes the key's length (16, 24 or 32 bytes;
 * KVX_DUKPT_AES_MAX_KEY_LENGTH is room for any) to `out`, TDEA keys without
 * parity adjustment. Returns that length; KVX_ERR_NULL for a null pointer,
 * KVX_ERR_KEY_LENGTH for a BDK length other than 16, 24 or 32,
 * KVX_ERR_KEY_USAGE for another usage, KVX_ERR_KEY_TYPE for another key type
 * (or, for key derivation, a type other than the BDK's),
 * KVX_ERR_KEY_STRENGTH for a working key stronger than the BDK (AES-192
 * from an AES-128 BDK, AES-256 from AES-128 or AES-192), KVX_ERR_KSN for a
 * counter with more than KVX_DUKPT_AES_MAX_ONE_BITS one bits. */
KVX_API int32_t kvx_dukpt_aes_key(const uint8_t *bdk, int32_t bdkLength, const uint8_t *ksn,
                                  int32_t usage, int32_t keyType, uint8_t *out);

/* ------------------------------------------------------------------------- */
/* EMV application cryptograms                                               */
/* ------------------------------------------------------------------------- */
/* The issuer host's side of an EMV card's application cryptograms (EMV Book 2
 * Annex A1): the ICC master key from the issuer master key (IMK), the session
 * key of one transaction, the application cryptogram (ARQC, TC, AAC) and its
 * check, the authorization response cryptogram (ARPC) and the dynamic CVC3 of
 * contactless magnetic-stripe transactions. Keys are 16-byte TDES keys (K1 K2)
 * as raw bytes; keyLength is always 16 (KVX_ERR_KEY_LENGTH otherwise). Which
 * card data a cryptogram covers, and under which key, padding and ARPC method,
 * is the card scheme's choice: the profiles below name the common ones.
 *  - Arguments are checked in the order they are declared and the first one
 *    that is wrong gives the result: KVX_ERR_NULL for a null pointer that the
 *    call needs, else the code named for that argument. A call that fails
 *    writes nothing to any output.
 *  - Master keys, session keys, schedules and intermediate blocks are wiped
 *    from the stack before return. */

/* ICC master key derivation options (EMV Book 2 A1.4). */
#define KVX_EMV_OPTION_A 1 /* Y = the rightmost 16 digits of PAN || PSN */
#define KVX_EMV_OPTION_B 2 /* for a PAN of more than 16 digits, Y from SHA-1 of PAN ||
                              PSN (A1.4.2); option A's key for 16 digits or fewer */

/* The ICC master key of the card `pan` (12 to 19 decimal digits, a C string)
 * with the PAN sequence number `panSequence` (two decimal digits, or null for
 * "00") under the 16-byte `imk`: Y as `option` gives it, 8 bytes of packed
 * digits, then TDES(imk, Y) || TDES(imk, Y XOR FF..FF) with odd parity set
 * on every byte, written to `out` (16 bytes). Returns 16. Refuses:
 * KVX_ERR_EMV_OPTION, KVX_ERR_NULL (imk, pan, out), KVX_ERR_KEY_LENGTH,
 * KVX_ERR_PAN, KVX_ERR_PSN. */
KVX_API int32_t kvx_emv_master_key(int32_t option, const uint8_t *imk, int32_t imkLength,
                                   const char *pan, const char *panSequence, uint8_t *out);

/* Session key derivations of kvx_emv_session_key. */
#define KVX_EMV_SESSION_NONE 0       /* in KvxEmvProfile only: the ICC master key itself
                                        is the cryptogram key (kvx_emv_session_key refuses it) */
#define KVX_EMV_SESSION_COMMON 1     /* EMV common session key derivation (Book 2 A1.3) with
                                        R = ATC || 00 x 6; no unpredictable number */
#define KVX_EMV_SESSION_MASTERCARD 2 /* Mastercard's: TDES(MK, ATC F0 00 UN) ||
                                        TDES(MK, ATC 0F 00 UN), a 4-byte UN */

/* The session key of the transaction whose application transaction counter
 * is the 2-byte `atc`, from the 16-byte ICC master key `mk`, written to `out`
 * (16 bytes, parity bits as they come). `unpredictable` is null with length 0
 * for KVX_EMV_SESSION_COMMON, the 4-byte unpredictable number (tag 9F37) for
 * KVX_EMV_SESSION_MASTERCARD. Returns 16. Refuses: KVX_ERR_EMV_METHOD,
 * KVX_ERR_NULL (mk, atc, unpredictable where the method takes one, out),
 * KVX_ERR_KEY_LENGTH, KVX_ERR_LENGTH (unpredictableLength not the method's). */
KVX_API int32_t kvx_emv_session_key(int32_t method, const uint8_t *mk, int32_t mkLength,
                                    const uint8_t *atc, const uint8_t *unpredictable,
                                    int32_t unpredictableLength, uint8_t *out);

/* The application cryptogram of the `length` bytes of `data` (0 up; null when
 * 0) under the 16-byte `key` (the session key, or the ICC master key where the
 * profile uses no session key): ISO/IEC 9797-1 MAC algorithm 3 with `padding`
 * KVX_PADDING_METHOD_1 (zeros: Visa CVN 10) or KVX_PADDING_METHOD_2 (0x80:
 * the others), 8 bytes to `out`. Returns 8. Refuses: KVX_ERR_NULL (key),
 * KVX_ERR_KEY_LENGTH, KVX_ERR_PADDING (another method), KVX_ERR_NULL (data
 * when length > 0), KVX_ERR_LENGTH (length negative), KVX_ERR_NULL (out). */
KVX_API int32_t kvx_emv_cryptogram(const uint8_t *key, int32_t keyLength, int32_t padding,
                                   const uint8_t *data, int32_t length, uint8_t *out);

/* Checks the 8-byte `arqc` against the cryptogram of the data, computed as
 * kvx_emv_cryptogram does. Returns 0 when they are equal, KVX_ERR_CRYPTOGRAM
 * when not; the comparison takes the same time wherever the bytes differ.
 * Refuses as kvx_emv_cryptogram, KVX_ERR_NULL for a null arqc. */
KVX_API int32_t kvx_emv_arqc_check(const uint8_t *key, int32_t keyLength, int32_t padding,
                                   const uint8_t *data, int32_t length, const uint8_t *arqc);

/* ARPC methods (EMV Book 2 8.2). */
#define KVX_EMV_ARPC_METHOD_1 1 /* response: the 2-byte authorisation response code */
#define KVX_EMV_ARPC_METHOD_2 2 /* response: the 4-byte card status update, with 0 to 8
                                   bytes of proprietary authentication data */

/* The ARPC of the 8-byte `arqc` under the 16-byte `key` (the profile's
 * cryptogram key). KVX_EMV_ARPC_METHOD_1: TDES(key, ARQC XOR (ARC || 00 x 6))
 * with the 2-byte ARC as `response`, 8 bytes to `out`, returns 8
 * (proprietaryLength must be 0). KVX_EMV_ARPC_METHOD_2: the leftmost 4 bytes of
 * MAC algorithm 3 (padding method 2) over ARQC || CSU || proprietary, with the
 * 4-byte CSU as `response` and 0 to 8 bytes of `proprietary` (null when 0), 4
 * bytes to `out`, returns 4. Tag 91 then holds ARPC || ARC, or ARPC || CSU ||
 * proprietary. Refuses: KVX_ERR_EMV_METHOD, KVX_ERR_NULL (key), KVX_ERR_KEY_LENGTH,
 * KVX_ERR_NULL (arqc, response), KVX_ERR_LENGTH (responseLength not the
 * method's), KVX_ERR_NULL (proprietary when its length > 0), KVX_ERR_LENGTH
 * (proprietaryLength outside the method's range), KVX_ERR_NULL (out). */
KVX_API int32_t kvx_emv_arpc(int32_t method, const uint8_t *key, int32_t keyLength,
                             const uint8_t *arqc, const uint8_t *response, int32_t responseLength,
                             const uint8_t *proprietary, int32_t proprietaryLength, uint8_t *out);

/* Bytes kvx_emv_cvc3 writes: five digits and a terminating zero byte. */
#define KVX_EMV_CVC3_SIZE 6

/* The dynamic CVC3 of a contactless magnetic-stripe transaction under the
 * card's 16-byte CVC3 key: IVCVC3 = the rightmost 2 bytes of MAC algorithm 3
 * (padding method 2) over the `trackLength` bytes of `track` (the track data
 * the card was personalised with, 1 to 256 bytes); CVC3 = the rightmost 2
 * bytes of TDES(key, IVCVC3 || UN || ATC) with the 4-byte `unpredictable`
 * number and the 2-byte `atc`, as 5 decimal digits with leading zeros and a
 * terminating zero byte in `out` (KVX_EMV_CVC3_SIZE bytes). Returns 5.
 * Refuses: KVX_ERR_NULL (key), KVX_ERR_KEY_LENGTH, KVX_ERR_NULL (track),
 * KVX_ERR_LENGTH (trackLength), KVX_ERR_NULL (unpredictable, atc, out). */
KVX_API int32_t kvx_emv_cvc3(const uint8_t *key, int32_t keyLength, const uint8_t *track,
                             int32_t trackLength, const uint8_t *unpredictable, const uint8_t *atc,
                             char *out);

/* Cryptogram profiles: which data an ARQC covers and how it is checked. */
#define KVX_EMV_PROFILE_VISA_CVN10 1 /* Visa CVN 10: option A, no session key, padding 1,
                                        the CVR (IAD bytes 4-7), ARPC method 1 */
#define KVX_EMV_PROFILE_VISA_CVN18 2 /* Visa CVN 18: option B, common session key,
                                        padding 2, the whole IAD, ARPC method 2 */
#define KVX_EMV_PROFILE_VISA_CVN22 3 /* Visa CVN 22: as CVN 18 */
#define KVX_EMV_PROFILE_MCHIP 4      /* Mastercard M/Chip: option B, Mastercard session key,
                                        padding 2, the CVR (IAD bytes 3-8), ARPC method 1 */
#define KVX_EMV_PROFILE_COMMON 5     /* EMV Common Core Definitions: option B, common
                                        session key, padding 2, the whole IAD, ARPC method 2 */

/* Most data objects a profile takes. */
#define KVX_EMV_PROFILE_MAX_TAGS 12
/* Most bytes kvx_emv_cryptogram_data writes (11 fixed objects and a 32-byte IAD). */
#define KVX_EMV_DATA_MAX 65

/* What a profile does, as kvx_emv_profile gives it. */
typedef struct KvxEmvProfile {
    int32_t masterOption;  /* KVX_EMV_OPTION_A or _B */
    int32_t sessionMethod; /* KVX_EMV_SESSION_NONE (the ICC master key), _COMMON or _MASTERCARD */
    int32_t padding;       /* KVX_PADDING_METHOD_1 or _2 */
    int32_t arpcMethod;    /* KVX_EMV_ARPC_METHOD_1 or _2 */
    int32_t iadOffset;     /* the part of the issuer application data (9F10) covered: */
    int32_t iadLength;     /* its first byte and length, or 0 and 0 for the whole IAD */
    int32_t tagCount;      /* the data objects covered, in order (9F10 last) */
    uint32_t tags[KVX_EMV_PROFILE_MAX_TAGS];
} KvxEmvProfile;

KVX_STATIC_ASSERT(sizeof(KvxEmvProfile) == 76, "KvxEmvProfile is 76 bytes");
KVX_STATIC_ASSERT(offsetof(KvxEmvProfile, sessionMethod) == 4, "KvxEmvProfile.sessionMethod at 4");
KVX_STATIC_ASSERT(offsetof(KvxEmvProfile, padding) == 8, "KvxEmvProfile.padding at 8");
KVX_STATIC_ASSERT(offsetof(KvxEmvProfile, arpcMethod) == 12, "KvxEmvProfile.arpcMethod at 12");
KVX_STATIC_ASSERT(offsetof(KvxEmvProfile, iadOffset) == 16, "KvxEmvProfile.iadOffset at 16");
KVX_STATIC_ASSERT(offsetof(KvxEmvProfile, iadLength) == 20, "KvxEmvProfile.iadLength at 20");
KVX_STATIC_ASSERT(offsetof(KvxEmvProfile, tagCount) == 24, "KvxEmvProfile.tagCount at 24");
KVX_STATIC_ASSERT(offsetof(KvxEmvProfile, tags) == 28, "KvxEmvProfile.tags at 28");

/* Fills `out` with what `profile` does. Returns 0; KVX_ERR_EMV_PROFILE,
 * KVX_ERR_NULL (out). */
KVX_API int32_t kvx_emv_profile(int32_t profile, KvxEmvProfile *out);

/* The data that `profile`'s cryptogram covers, from the BER-TLV list `icc` of
 * `iccLength` bytes (field 55; data objects inside its templates, nested up
 * to 7 deep, are found too, the first of a tag counting): the values of the profile's tags in its
 * order, each of its fixed length (9F02 6, 9F03 6, 9F1A 2, 95 5, 5F2A 2, 9A 3,
 * 9C 1, 9F37 4, 82 2, 9F36 2), the issuer application data 9F10 (1 to 32
 * bytes) whole or the profile's part of it, written to `out`. Returns the
 * data's length. Refuses: KVX_ERR_EMV_PROFILE, KVX_ERR_NULL (icc when
 * iccLength > 0), KVX_ERR_LENGTH (iccLength negative), the KVX_ERR_TLV_*
 * codes of kvx_tlv_next for a list that cannot be read, KVX_ERR_EMV_TAG for a
 * tag of the profile that the list lacks or holds with a length not taken
 * (kvx_emv_cryptogram_data_missing names it), KVX_ERR_NULL (out),
 * KVX_ERR_CAPACITY. */
KVX_API int32_t kvx_emv_cryptogram_data(int32_t profile, const uint8_t *icc, int32_t iccLength,
                                        uint8_t *out, int32_t capacity);

/* The tag for which kvx_emv_cryptogram_data refuses the list with
 * KVX_ERR_EMV_TAG: the first of the profile's tags that `icc` lacks or holds
 * with a length not taken (9F02 is 0x9F02). Returns 0 when there is none, and
 * the other refusals of kvx_emv_cryptogram_data (before the tags) as they are. */
KVX_API int32_t kvx_emv_cryptogram_data_missing(int32_t profile, const uint8_t *icc,
                                                int32_t iccLength);

/* ------------------------------------------------------------------------- */
/* Card and PIN verification                                                 */
/* ------------------------------------------------------------------------- */
/* The values an issuer keeps to check a card and its PIN: the card
 * verification value of the magnetic stripe (Visa CVV, Mastercard CVC), the
 * Visa PIN verification value (PVV) and the IBM 3624 PIN offset, and the
 * checks of a PIN that arrives enciphered in a PIN block against the PVV or
 * the offset, the clear PIN never leaving the call.
 *
 * Keys are raw bytes under TDES (parity bits ignored). Digits are ASCII text
 * ending in a NUL; no more characters are read than the longest value taken
 * and its NUL. A result is written as digits and a NUL, and only when the
 * call succeeds: a refused call writes nothing. Refusals come in the order
 * listed, the first that applies being returned. The pan is 12 to 19 decimal
 * digits (KVX_ERR_PAN otherwise), a PIN 4 to 12 (KVX_ERR_PIN).
 *
 * Two-pass decimalization (CVV and PVV) turns the 16 hexadecimal digits of
 * an enciphered block into decimal digits: first its digits 0-9 in order,
 * then its digits A-F in order, each as its value less 10 (A is 0, F is 5).
 * Every intermediate value (data blocks, enciphered blocks, digits, key
 * schedules) and every clear PIN is wiped before the call returns. No call
 * uses the heap or keeps state. As for the ciphers, KVX_ERR_CRYPTO is
 * returned should OpenSSL refuse a key of a valid length. */

/* Characters the functions write: 3 CVV digits and a NUL, 4 PVV digits and a
 * NUL, up to 12 digits of an offset or PIN and a NUL. */
#define KVX_CVV_TEXT_MAX 4
#define KVX_PVV_TEXT_MAX 5
#define KVX_IBM3624_TEXT_MAX 13
/* The service codes of the other card verification values: CVV2 (printed on
 * the card, for card-not-present use) is the CVV with service code "000";
 * iCVV (the chip's track 2 equivalent data) is the CVV with "999". */
#define KVX_SERVICE_CODE_CVV2 "000"
#define KVX_SERVICE_CODE_ICVV "999"
/* The usual IBM 3624 decimalization table: hex digit h becomes h mod 10. */
#define KVX_DECIMALIZATION_DEFAULT "0123456789012345"

/* The CVV (or CVC) of a card under the double-length key `cvk` (16 bytes:
 * key A, then key B): the digits of `pan`, `expiry` (4 digits, as the card's
 * track data carries it, usually YYMM) and `serviceCode` (3 digits), padded
 * on the right with zeros to 32 digits, as two 8-byte blocks; the first
 * enciphered under key A alone and XORed into the second, which is enciphered
 * under A, deciphered under B and enciphered under A; the first 3 digits of
 * the result's two-pass decimalization. CVV2 is the same with serviceCode
 * KVX_SERVICE_CODE_CVV2 ("000"), iCVV with KVX_SERVICE_CODE_ICVV ("999").
 * Writes 3 digits and a NUL to `out` (room for KVX_CVV_TEXT_MAX) and returns
 * 3. Refuses: KVX_ERR_NULL (any pointer), KVX_ERR_KEY_LENGTH (cvkLength not
 * 16), KVX_ERR_PAN, KVX_ERR_EXPIRY, KVX_ERR_SERVICE_CODE. */
KVX_API int32_t kvx_cvv(const uint8_t *cvk, int32_t cvkLength, const char *pan, const char *expiry,
                        const char *serviceCode, char *out);

/* The Visa PVV of `pin` for the card `pan`: the transformed security
 * parameter (the 11 PAN digits before the check digit, the key index `pvki`
 * (0 to 9), the first 4 PIN digits) as an 8-byte block, enciphered under the
 * TDES key `pvk` (16 or 24 bytes); the first 4 digits of the result's two-pass
 * decimalization. Writes 4 digits and a NUL to `out` (room for
 * KVX_PVV_TEXT_MAX) and returns 4. Refuses: KVX_ERR_NULL (any pointer),
 * KVX_ERR_KEY_LENGTH, KVX_ERR_PAN, KVX_ERR_PVKI, KVX_ERR_PIN. */
KVX_API int32_t kvx_pvv(const uint8_t *pvk, int32_t pvkLength, const char *pan, int32_t pvki,
                        const char *pin, char *out);

/* The IBM 3624 offset of `pin`: `validationData` (16 hexadecimal digits,
 * either case, usually taken from the PAN) as an 8-byte block enciphered
 * under the TDES key `pvk` (8, 16 or 24 bytes); each hexadecimal digit h of
 * the result replaced by digit h of `decimalization` (16 decimal digits; see
 * KVX_DECIMALIZATION_DEFAULT); the first (PIN length) of those digits are
 * the natural PIN. The offset is the PIN minus the natural PIN, digit by
 * digit modulo 10; its rightmost `checkLength` digits (4 to the PIN's
 * length) are written to `out` with a NUL (room for KVX_IBM3624_TEXT_MAX).
 * Returns checkLength. Refuses: KVX_ERR_NULL (any pointer),
 * KVX_ERR_KEY_LENGTH, KVX_ERR_VALIDATION_DATA, KVX_ERR_DECIMALIZATION,
 * KVX_ERR_PIN, KVX_ERR_CHECK_LENGTH. */
KVX_API int32_t kvx_ibm3624_offset(const uint8_t *pvk, int32_t pvkLength, const char *validationData,
                                   const char *decimalization, const char *pin, int32_t checkLength,
                                   char *out);

/* The PIN that `offset` (4 to 12 decimal digits) gives: the natural PIN of
 * as many digits, as for kvx_ibm3624_offset, plus the offset digit by digit
 * modulo 10. Writes its digits and a NUL to `out` (room for
 * KVX_IBM3624_TEXT_MAX) and returns the offset's length. Refuses:
 * KVX_ERR_NULL (any pointer), KVX_ERR_KEY_LENGTH, KVX_ERR_VALIDATION_DATA,
 * KVX_ERR_DECIMALIZATION, KVX_ERR_OFFSET. */
KVX_API int32_t kvx_ibm3624_pin(const uint8_t *pvk, int32_t pvkLength, const char *validationData,
                                const char *decimalization, const char *offset, char *out);

/* Deciphers the PIN block of `format` at `block` under `key` with `pan`, as
 * kvx_pin_decrypt does (every format it takes, every check of the block's
 * fields), and checks the PIN against the card's `pvv` (4 digits) under
 * `pvk` and `pvki`, as kvx_pvv computes it. The PVV needs the PAN whatever
 * the block's format. Returns 0 when the PIN verifies and
 * KVX_ERR_PIN_MISMATCH when it does not. Refuses: KVX_ERR_NULL (pan, pvk or
 * pvv), KVX_ERR_KEY_LENGTH (pvk not 16 or 24), KVX_ERR_PAN, KVX_ERR_PVKI,
 * KVX_ERR_PVV; then the refusals of kvx_pin_decrypt for the block, in its
 * order (KVX_ERR_PIN_FORMAT first). The clear PIN stays inside the call, and
 * the comparison takes the same time wherever the digits differ. */
KVX_API int32_t kvx_pin_verify_pvv(int32_t format, const uint8_t *block, const char *pan,
                                   const uint8_t *key, int32_t keyLength, const uint8_t *pvk,
                                   int32_t pvkLength, int32_t pvki, const char *pvv);

/* Deciphers the PIN block as kvx_pin_verify_pvv does and checks the PIN
 * against the IBM 3624 `offset` (4 to 12 digits: its length is the check
 * length) under `pvk`, `validationData` and `decimalization`, as
 * kvx_ibm3624_offset computes it: the PIN verifies when the rightmost digits
 * of its offset are `offset`. A PIN shorter than the offset does not verify.
 * Returns 0 when the PIN verifies and KVX_ERR_PIN_MISMATCH when it does not.
 * Refuses: KVX_ERR_NULL (pvk, validationData, decimalization or offset),
 * KVX_ERR_KEY_LENGTH (pvk not 8, 16 or 24), KVX_ERR_VALIDATION_DATA,
 * KVX_ERR_DECIMALIZATION, KVX_ERR_OFFSET; then the refusals of
 * kvx_pin_decrypt for the block, in its order. The clear PIN stays inside
 * the call, and the comparison takes the same time wherever the digits
 * differ. */
KVX_API int32_t kvx_pin_verify_ibm3624(int32_t format, const uint8_t *block, const char *pan,
                                       const uint8_t *key, int32_t keyLength, const uint8_t *pvk,
                                       int32_t pvkLength, const char *validationData,
                                       const char *decimalization, const char *offset);

/* ------------------------------------------------------------------------- */
/* TR-31 key blocks, parity                                                  */
/* ------------------------------------------------------------------------- */
/* Key blocks of ANSI X9.143 / ASC TR-31, versions A, B, C and D: the key
 * enciphered and bound by a MAC to a header that states its usage, algorithm,
 * mode of use, version and exportability. The block is text: the header (16
 * characters of fixed fields, then the optional blocks), the enciphered
 * payload in upper-case hex, and the MAC in upper-case hex.
 *   A, C  KBPK of 16 or 24 bytes (TDES). KBEK = KBPK XOR 45 bytes, KBMK = KBPK
 *         XOR 4D bytes; the payload TDES-CBC under the KBEK with the header's
 *         first 8 characters as IV; the MAC the first 4 bytes of the CBC-MAC
 *         under the KBMK of the header and the enciphered payload.
 *   B     KBPK of 16 or 24 bytes. KBEK and KBAK by the CMAC-TDES derivation;
 *         the MAC the 8-byte CMAC under the KBAK of the header and the clear
 *         payload, and the IV of the payload's TDES-CBC under the KBEK.
 *   D     KBPK of 16, 24 or 32 bytes. As B on AES, with a 16-byte MAC.
 * The payload: the key's length in bits (2 bytes, big-endian), the key, then
 * random padding to a whole number of cipher blocks (8 bytes for A, B, C; 16
 * for D). The header is a whole number of cipher blocks too. */

#define KVX_TR31_MAX_BLOCKS 24 /* optional blocks a KvxTr31Header holds */
#define KVX_TR31_MAX_LENGTH 9999 /* characters of a block: the length field's 4 digits */

#define KVX_ERR_TR31_VERSION (-110)   /* the version is not A, B, C or D */
#define KVX_ERR_TR31_LENGTH (-111)    /* the length field is not 4 digits equal to the block's length */
#define KVX_ERR_TR31_FIELD (-112)     /* a fixed header field holds a character it does not take */
#define KVX_ERR_TR31_OPT_BLOCK (-113) /* an optional block's ID or length is malformed or runs past the block */
#define KVX_ERR_TR31_OPT_DATA (-114)  /* an optional block's data is not printable */
#define KVX_ERR_TR31_OPT_COUNT (-115) /* more optional blocks than KVX_TR31_MAX_BLOCKS */
#define KVX_ERR_TR31_ALIGN (-116)     /* the header is not a whole number of cipher blocks */
#define KVX_ERR_TR31_HEX (-117)       /* the payload or MAC is not upper-case hex */
#define KVX_ERR_TR31_BODY (-118)      /* the payload is not a whole number of cipher blocks and a MAC */
#define KVX_ERR_TR31_MAC (-119)       /* the MAC does not match: wrong KBPK or a changed block */
#define KVX_ERR_TR31_KEY_LENGTH (-120) /* the payload's key length is not whole bytes that fit it */
#define KVX_ERR_TR31_KBPK_LENGTH (-121) /* a KBPK length the version does not take */
#define KVX_ERR_TR31_MASK (-122)      /* maskedLength negative, or the payload would not fit a block */
#define KVX_ERR_PARITY (-123)         /* a key byte has even parity */
#define KVX_ERR_PARITY_ACTION (-124)  /* action is neither KVX_PARITY_CHECK nor KVX_PARITY_SET */

/* One optional block of a header. Offsets count from the block text's first
 * character. */
typedef struct KvxTr31OptionalBlock {
    char id[2];         /* its two-character ID, e.g. "KS" */
    uint16_t reserved;  /* 0 */
    int32_t dataOffset; /* where its data begins */
    int32_t dataLength; /* characters of data */
} KvxTr31OptionalBlock;

KVX_STATIC_ASSERT(sizeof(KvxTr31OptionalBlock) == 12, "KvxTr31OptionalBlock is 12 bytes");
KVX_STATIC_ASSERT(offsetof(KvxTr31OptionalBlock, dataOffset) == 4,
                  "KvxTr31OptionalBlock.dataOffset at 4");
KVX_STATIC_ASSERT(offsetof(KvxTr31OptionalBlock, dataLength) == 8,
                  "KvxTr31OptionalBlock.dataLength at 8");

/* A key block's header as kvx_tr31_header and kvx_tr31_unwrap read it.
 * Caller-owned; the fields hold the header's characters as they are. */
typedef struct KvxTr31Header {
    char version;         /* 'A', 'B', 'C' or 'D' */
    char usage[2];        /* key usage, e.g. "P0" */
    char algorithm;       /* e.g. 'T' (TDES), 'A' (AES) */
    char modeOfUse;       /* e.g. 'E' (encrypt only), 'B' (both), 'G', 'V' */
    char keyVersion[2];   /* "00" when none */
    char exportability;   /* 'E', 'N' or 'S' */
    char keyContext;      /* X9.143's key context ('0' in TR-31:2018) */
    char reserved[3];     /* zero bytes */
    int32_t blockLength;  /* characters of the whole block (the length field) */
    int32_t headerLength; /* characters of the header, optional blocks included */
    int32_t payloadLength; /* bytes of the enciphered payload */
    int32_t macLength;    /* bytes of the MAC: 4 (A, C), 8 (B) or 16 (D) */
    int32_t keyLength;    /* bytes of the key; 0 from kvx_tr31_header (known only once
                             the payload is deciphered) */
    int32_t blockCount;   /* optional blocks, 0 to KVX_TR31_MAX_BLOCKS */
    KvxTr31OptionalBlock blocks[KVX_TR31_MAX_BLOCKS];
} KvxTr31Header;

KVX_STATIC_ASSERT(offsetof(KvxTr31Header, usage) == 1, "KvxTr31Header.usage at 1");
KVX_STATIC_ASSERT(offsetof(KvxTr31Header, keyContext) == 8, "KvxTr31Header.keyContext at 8");
KVX_STATIC_ASSERT(offsetof(KvxTr31Header, blockLength) == 12, "KvxTr31Header.blockLength at 12");
KVX_STATIC_ASSERT(offsetof(KvxTr31Header, keyLength) == 28, "KvxTr31Header.keyLength at 28");
KVX_STATIC_ASSERT(offsetof(KvxTr31Header, blockCount) == 32, "KvxTr31Header.blockCount at 32");
KVX_STATIC_ASSERT(offsetof(KvxTr31Header, blocks) == 36, "KvxTr31Header.blocks at 36");
KVX_STATIC_ASSERT(sizeof(KvxTr31Header) == 36 + 12 * KVX_TR31_MAX_BLOCKS,
                  "KvxTr31Header is 324 bytes");

/* The header's syntax, as kvx_tr31_header, kvx_tr31_unwrap and kvx_tr31_wrap
 * check it: version A to D (KVX_ERR_TR31_VERSION); the usage, algorithm, mode
 * of use and exportability upper-case letters or digits, the key version two
 * letters or digits, the optional block count two digits, the key context a
 * digit and the last character '0' (KVX_ERR_TR31_FIELD); that many optional
 * blocks, each an ID of two upper-case letters or digits and a length of two
 * upper-case hex digits counting the whole block, or "00" then two hex digits
 * N and N hex digits of length (the extended form), lying inside the header
 * (KVX_ERR_TR31_OPT_BLOCK), at most KVX_TR31_MAX_BLOCKS of them
 * (KVX_ERR_TR31_OPT_COUNT), data of printable ASCII 20 to 7E
 * (KVX_ERR_TR31_OPT_DATA); the header a whole number of cipher blocks
 * (KVX_ERR_TR31_ALIGN). */

/* Reads the header of `block` (blockLength characters, no terminator needed)
 * without its key, and fills `header` (keyLength 0). Returns the header's
 * length in characters. Refuses, in this order, leaving `header` as it was:
 * KVX_ERR_NULL (block, header); KVX_ERR_LENGTH (blockLength negative or
 * above KVX_TR31_MAX_LENGTH); KVX_ERR_TR31_VERSION (an empty block or an
 * unknown version); KVX_ERR_TR31_LENGTH (shorter than 16 characters, or a
 * length field that is not 4 digits equal to blockLength); the header's
 * syntax as above; KVX_ERR_TR31_HEX (the rest is not upper-case hex);
 * KVX_ERR_TR31_BODY (the rest is not at least one cipher block of payload
 * and the version's MAC, the payload whole cipher blocks). */
KVX_API int32_t kvx_tr31_header(const char *block, int32_t blockLength, KvxTr31Header *header);

/* Unwraps `block` under `kbpk`: fills `header` and writes the key to `key`.
 * Returns the key's length. Refuses, in this order, writing neither `header`
 * nor `key`: KVX_ERR_NULL (kbpk, block, header, key); what kvx_tr31_header
 * refuses; KVX_ERR_TR31_KBPK_LENGTH (a length the version does not take);
 * KVX_ERR_TR31_MAC (the MAC, compared in constant time, does not match: a
 * wrong KBPK or a changed block); KVX_ERR_TR31_KEY_LENGTH (the payload's key
 * length is not whole bytes, is 0, or runs past the payload);
 * KVX_ERR_CAPACITY (capacity below the key's length). Payload, derived keys
 * and key are wiped from the stack. Uses up to 12 KB of stack, its clearing
 * included. */
KVX_API int32_t kvx_tr31_unwrap(const uint8_t *kbpk, int32_t kbpkLength, const char *block,
                                int32_t blockLength, KvxTr31Header *header, uint8_t *key,
                                int32_t capacity);

/* Wraps `key` (keyLength bytes) under `kbpk` into a key block, written to
 * `out` as text with a terminating zero byte. `header` (headerLength
 * characters) is the header: its 16 fixed characters and its optional
 * blocks, checked as above except its length field, which the library writes
 * itself, and its alignment: when it is not a whole number of cipher blocks,
 * a "PB" block of '0' characters that makes it one is appended and the block
 * count raised by one. The payload's padding: with maskedLength 0, the least
 * that makes whole cipher blocks; otherwise as if the key had
 * max(keyLength, maskedLength) bytes, hiding the key's length. The padding
 * bytes are taken in order from `random`, or, when it is null, from the
 * operating system's generator. Returns the block's length in characters.
 * Refuses, in this order, writing nothing to `out`: KVX_ERR_NULL (kbpk,
 * header); KVX_ERR_LENGTH (headerLength below 16 or above
 * KVX_TR31_MAX_LENGTH); the header's errors, and KVX_ERR_TR31_OPT_BLOCK for
 * characters after its last optional block; KVX_ERR_TR31_KBPK_LENGTH;
 * KVX_ERR_NULL (key); KVX_ERR_KEY_LENGTH (keyLength below 1);
 * KVX_ERR_TR31_OPT_COUNT (a PB needed after KVX_TR31_MAX_BLOCKS blocks);
 * KVX_ERR_KEY_LENGTH (a key too long for a block of KVX_TR31_MAX_LENGTH);
 * KVX_ERR_TR31_MASK (maskedLength negative, or too long for such a block);
 * KVX_ERR_NULL (out); KVX_ERR_CAPACITY (capacity below the block's length
 * plus 1); KVX_ERR_RANDOM_LENGTH (`random` given with fewer bytes than the
 * padding); KVX_ERR_RANDOM (the system's generator failed). Uses up to 12 KB
 * of stack, its clearing included. */
KVX_API int32_t kvx_tr31_wrap(const uint8_t *kbpk, int32_t kbpkLength, const char *header,
                              int32_t headerLength, const uint8_t *key, int32_t keyLength,
                              int32_t maskedLength, const uint8_t *random, int32_t randomLength,
                              char *out, int32_t capacity);

/* Actions of kvx_key_parity. */
#define KVX_PARITY_CHECK 1 /* report whether every byte has odd parity */
#define KVX_PARITY_SET 2   /* set each byte's low bit so that it has odd parity */

/* DES key parity over keyLength bytes of `key`. KVX_PARITY_CHECK returns 0
 * when every byte has odd parity, else KVX_ERR_PARITY; KVX_PARITY_SET sets
 * odd parity in place and returns 0. Refuses KVX_ERR_PARITY_ACTION (not one
 * of KVX_PARITY_*), KVX_ERR_NULL (key) or KVX_ERR_KEY_LENGTH (keyLength below
 * 1), the key left as it was. */
KVX_API int32_t kvx_key_parity(int32_t action, uint8_t *key, int32_t keyLength);

#ifdef __cplusplus
}
#endif

#endif /* KVX_KVX_H */
