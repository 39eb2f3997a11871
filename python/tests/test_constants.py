"""The package's IntEnums against the #define constants of the header, both
ways: every constant of a class's prefix is a member of the same value, and
every member is a constant."""
import enum
import os
import re

import kvx
from kvx import constants, crypto, errors, issuer, keyblock, legacy, message, wire

MODULES = (constants, crypto, errors, issuer, keyblock, legacy, message, wire)

HEADER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "include", "kvx", "kvx.h")

# class: (prefix, the names after the prefix that belong to the class, member
# names spelled otherwise in the header, members the header has no constant for)
TABLE = {
    constants.Err: ("KVX_ERR_", r".*", {}, set()),
    constants.Mode: ("KVX_", r"ENCRYPT|DECRYPT", {}, set()),
    constants.MacAlgorithm: ("KVX_MAC_", r"(?!MAX$).*", {}, set()),
    constants.Padding: ("KVX_PADDING_", r".*", {}, set()),
    constants.Cipher: ("KVX_CIPHER_", r".*", {}, set()),
    constants.KcvMethod: ("KVX_KCV_", r".*", {}, set()),
    constants.PinFormat: ("KVX_PIN_FORMAT_", r".*", {"FORMAT_0": "0", "FORMAT_1": "1", "FORMAT_3": "3",
                                                      "FORMAT_4": "4"}, set()),
    constants.DukptUsage: ("KVX_DUKPT_", r"(?!AES_)(?!MAX_)(?!.*_LENGTH$).*", {}, set()),
    constants.AesDukptUsage: ("KVX_DUKPT_AES_", r"(?!MAX_)(?!.*_LENGTH$).*", {}, set()),
    constants.KeyType: ("KVX_KEY_", r".*", {"TDES_2KEY": "2TDEA", "TDES_3KEY": "3TDEA"}, set()),
    constants.FieldClass: ("KVX_CLASS_", r".*", {}, set()),
    constants.LengthKind: ("KVX_LEN_", r".*", {}, set()),
    constants.Encoding: ("KVX_ENC_", r".*", {}, set()),
    constants.Pad: ("KVX_PAD_", r".*", {}, set()),
    constants.Layout: ("KVX_LAYOUT_", r".*", {}, set()),
    constants.BitmapKind: ("KVX_BITMAP_", r".*", {"UNDER_64": "128_UNDER_64"}, set()),
    constants.DialectProblem: ("KVX_DIALECT_", r"(?!JSON_SIZE$).*", {}, set()),
    constants.UnpackStatus: ("KVX_UNPACK_", r"(?!WARN_).*", {}, set()),
    constants.UnpackWarning: ("KVX_UNPACK_WARN_", r".*", {}, set()),
    constants.FrameHeader: ("KVX_FRAME_", r"BINARY2|BCD2|ASCII4|HEX4", {}, set()),
    constants.FrameOption: ("KVX_FRAME_", r"TPDU|COUNTS_HEADER", {}, {"NONE"}),
    issuer.EmvOption: ("KVX_EMV_OPTION_", r".*", {}, set()),
    issuer.EmvSession: ("KVX_EMV_SESSION_", r".*", {}, set()),
    issuer.ArpcMethod: ("KVX_EMV_ARPC_METHOD_", r".*", {"METHOD_1": "1", "METHOD_2": "2"}, set()),
    issuer.EmvProfile: ("KVX_EMV_PROFILE_", r"(?!MAX_).*", {}, set()),
}


def header_constants():
    with open(HEADER, encoding="utf-8") as f:
        text = f.read()
    return {name: int(value, 0) for name, value in
            re.findall(r"^#define\s+(KVX_\w+)\s+\(?(-?(?:0[xX][0-9a-fA-F]+|\d+))[uU]?\)?(?:\s|$)", text, re.M)}


def test_every_enum_is_its_header_prefix_both_ways():
    defined = header_constants()
    # A class added to the package without a row here is caught too.
    classes = {c for module in MODULES for c in vars(module).values()
               if isinstance(c, type) and issubclass(c, enum.Enum) and c.__module__ == module.__name__}
    assert classes == set(TABLE)
    for cls, (prefix, belongs, spelled, no_constant) in TABLE.items():
        in_header = {name[len(prefix):]: value for name, value in defined.items()
                     if name.startswith(prefix) and re.fullmatch(belongs, name[len(prefix):])}
        in_enum = {spelled.get(m.name, m.name): int(m) for m in cls if m.name not in no_constant}
        assert in_enum == in_header, cls.__name__


def test_error_codes_of_the_header_are_in_err():
    # The ones the review found missing, with the library's text for each.
    for code in (-25, -130, -131, -132, -133):
        assert kvx.Err(code) and kvx.KvxError(code).text != "unknown error"
