"""The header's named constants as IntEnums, one class per kind.

>>> from kvx import PinFormat, Err
>>> int(PinFormat.FORMAT_4), Err(-55).name
(4, 'ABSENT')
"""
from __future__ import annotations

import enum


class Err(enum.IntEnum):
    """KVX_ERR_* codes."""
    NULL = -1
    MODE = -2
    KEY_LENGTH = -3
    LENGTH = -4
    CAPACITY = -5
    CRYPTO = -6
    RANDOM = -7
    ALGORITHM = -20
    PADDING = -21
    CIPHER = -22
    KCV_METHOD = -23
    OUT_LENGTH = -24
    PREPARED_KEY = -25
    PIN_FORMAT = -30
    PIN = -31
    PAN = -32
    RANDOM_LENGTH = -33
    PIN_CONTROL = -34
    PIN_LENGTH = -35
    PIN_DIGIT = -36
    PIN_FILL = -37
    KSN = -40
    KSN_EXHAUSTED = -41
    KEY_USAGE = -42
    KEY_TYPE = -43
    KEY_STRENGTH = -44
    DIALECT = -50
    DIALECT_NAME = -51
    FIELD = -52
    VALUE_CLASS = -53
    VALUE_LENGTH = -54
    ABSENT = -55
    MESSAGE_FULL = -56
    UNPACK = -57
    SHARED_BIT = -58
    BOUND = -59
    MESSAGE = -60
    PLAN = -61
    PLAN_SHAPE = -62
    PLAN_HEADER = -63
    FRAME_FORMAT = -70
    FRAME_HEADER = -71
    FRAME_TOO_LONG = -72
    FRAME_TPDU = -73
    TLV_TAG = -80
    TLV_LENGTH = -81
    TLV_VALUE = -82
    EMV_OPTION = -90
    EMV_METHOD = -91
    EMV_PROFILE = -92
    EMV_TAG = -93
    PSN = -94
    CRYPTOGRAM = -95
    PIN_MISMATCH = -100
    EXPIRY = -101
    SERVICE_CODE = -102
    PVKI = -103
    PVV = -104
    DECIMALIZATION = -105
    VALIDATION_DATA = -106
    CHECK_LENGTH = -107
    OFFSET = -108
    TR31_VERSION = -110
    TR31_LENGTH = -111
    TR31_FIELD = -112
    TR31_OPT_BLOCK = -113
    TR31_OPT_DATA = -114
    TR31_OPT_COUNT = -115
    TR31_ALIGN = -116
    TR31_HEX = -117
    TR31_BODY = -118
    TR31_MAC = -119
    TR31_KEY_LENGTH = -120
    TR31_KBPK_LENGTH = -121
    TR31_MASK = -122
    PARITY = -123
    PARITY_ACTION = -124
    PATH = -130
    NOT_COMPOSITE = -131
    SUBFIELD = -132
    COMPOSITE = -133
    PATH_SET = -134


class Mode(enum.IntEnum):
    """Directions of the ciphers (KVX_ENCRYPT, KVX_DECRYPT)."""
    ENCRYPT = 1
    DECRYPT = 2


class MacAlgorithm(enum.IntEnum):
    """KVX_MAC_*."""
    ISO9797_1 = 1
    ISO9797_3 = 3
    CMAC_TDES = 5
    CMAC_AES = 6


class Padding(enum.IntEnum):
    """KVX_PADDING_*: ISO/IEC 9797-1 padding methods."""
    NONE = 0
    METHOD_1 = 1
    METHOD_2 = 2
    METHOD_3 = 3


class Cipher(enum.IntEnum):
    """KVX_CIPHER_*."""
    TDES = 1
    AES = 2


class KcvMethod(enum.IntEnum):
    """KVX_KCV_*."""
    ENCRYPT_ZERO = 1
    CMAC = 2


class PinFormat(enum.IntEnum):
    """KVX_PIN_FORMAT_*: ISO 9564-1 formats."""
    FORMAT_0 = 0
    FORMAT_1 = 1
    FORMAT_3 = 3
    FORMAT_4 = 4


class DukptUsage(enum.IntEnum):
    """KVX_DUKPT_*: TDES DUKPT key variants."""
    BASE = 0
    PIN = 1
    MAC_REQUEST = 2
    MAC_RESPONSE = 3
    DATA_REQUEST = 4
    DATA_RESPONSE = 5


class AesDukptUsage(enum.IntEnum):
    """KVX_DUKPT_AES_*: AES DUKPT key usages."""
    PIN_ENCRYPTION = 0x1000
    MAC_GENERATION = 0x2000
    MAC_VERIFICATION = 0x2001
    MAC_BOTH = 0x2002
    DATA_ENCRYPT = 0x3000
    DATA_DECRYPT = 0x3001
    DATA_BOTH = 0x3002
    KEY_DERIVATION = 0x8000


class KeyType(enum.IntEnum):
    """KVX_KEY_*: AES DUKPT working key types."""
    TDES_2KEY = 0
    TDES_3KEY = 1
    AES128 = 2
    AES192 = 3
    AES256 = 4


class FieldClass(enum.IntEnum):
    """KVX_CLASS_*."""
    NONE = 0
    N = 1
    A = 2
    S = 3
    AN = 4
    AS = 5
    NS = 6
    ANS = 7
    B = 8
    Z = 9
    XN = 10
    HEX = 11
    ZD = 12


class LengthKind(enum.IntEnum):
    """KVX_LEN_*."""
    FIXED = 0
    LL = 1
    LLL = 2
    LLLL = 3
    L = 4
    LLLLL = 5
    LLLLLL = 6


class Encoding(enum.IntEnum):
    """KVX_ENC_*."""
    NONE = 0
    ASCII = 1
    EBCDIC = 2
    PACKED = 3
    BINARY = 4


class Pad(enum.IntEnum):
    """KVX_PAD_*."""
    NONE = 0
    LEFT = 1
    RIGHT = 2


class Layout(enum.IntEnum):
    """KVX_LAYOUT_*: how a subfield table lays out a composite value."""
    NONE = 0
    POSITIONAL = 1
    TLV = 2
    BITMAP = 3
    BERTLV = 4


class BitmapKind(enum.IntEnum):
    """KVX_BITMAP_*."""
    SECONDARY = 1
    PRIMARY = 2
    UNDER_64 = 3
    ALWAYS_SECONDARY = 4


class DialectProblem(enum.IntEnum):
    """KVX_DIALECT_*: what kvx_dialect_diagnose found."""
    OK = 0
    NAME = 1
    TYPE_ENCODING = 2
    BITMAP_ENCODING = 3
    BITMAP_KIND = 4
    BOUND = 5
    RESERVED = 6
    NOT_CARRIED = 7
    CLASS = 8
    LENGTH_KIND = 9
    MAX_LENGTH = 10
    PREFIX_ENCODING = 11
    VALUE_ENCODING = 12
    PAD = 13
    PAD_CHAR = 14
    ODD_PAD = 15
    FIELD_128 = 16
    HEADER = 17
    JSON_SYNTAX = 20
    JSON_OBJECT = 21
    JSON_MISSING = 22
    JSON_UNKNOWN = 23
    JSON_TWICE = 24
    JSON_CONSTANT = 25
    JSON_NUMBER = 26
    JSON_STRING = 27
    JSON_FIELD_NUMBER = 28
    JSON_UNDEFINED = 29
    JSON_SUBFIELD_ID = 30
    JSON_SUBFIELD_FULL = 31
    JSON_BOOLEAN = 32
    SUB_TABLE = 40
    SUB_LAYOUT = 41
    SUB_ROWS = 42
    SUB_DEPTH = 43
    SUB_ENCODING = 44
    SUB_FLAGS = 45


class UnpackStatus(enum.IntEnum):
    """KVX_UNPACK_*: why an unpack stopped."""
    OK = 0
    HEADER = 1
    SHORT = 2
    BOUND = 3
    ENCODING = 4
    FIELD = 5


class UnpackWarning(enum.IntFlag):
    """KVX_UNPACK_WARN_* bits."""
    BIT1 = 1
    PREFIX_DIGITS = 2
    ABOVE_MAX = 4
    TRAILING = 8
    NOT_CANONICAL = 16


class FrameHeader(enum.IntEnum):
    """KVX_FRAME_*: length header kinds."""
    BINARY2 = 1
    BCD2 = 2
    ASCII4 = 3
    HEX4 = 4


class FrameOption(enum.IntFlag):
    """KVX_FRAME_* option bits."""
    NONE = 0
    TPDU = 1
    COUNTS_HEADER = 2


class EmvOption(enum.IntEnum):
    """KVX_EMV_OPTION_*: ICC master key derivation."""
    A = 1
    B = 2


class EmvSession(enum.IntEnum):
    """KVX_EMV_SESSION_*: session key derivation."""
    NONE = 0
    COMMON = 1
    MASTERCARD = 2


class ArpcMethod(enum.IntEnum):
    """KVX_EMV_ARPC_METHOD_*."""
    METHOD_1 = 1
    METHOD_2 = 2


class EmvProfile(enum.IntEnum):
    """KVX_EMV_PROFILE_*: which data an ARQC covers and how it is checked."""
    VISA_CVN10 = 1
    VISA_CVN18 = 2
    VISA_CVN22 = 3
    MCHIP = 4
    COMMON = 5
