"""The original interface beside the message record: the transport key, the
working-key blocks, the original format 0 PIN cipher, the user cipher, the
working-key generator and the record's field formats. (Its hexadecimal and
integer conversions are Python's own: bytes.hex, bytes.fromhex,
int.to_bytes, int.from_bytes.)"""
from __future__ import annotations

import ctypes
import struct
from dataclasses import dataclass

from ._args import fixed as _fixed, fixed_text as _text
from ._lib import lib
from .constants import Err, Mode
from .errors import ArgumentError, MessageError

_E = ord("e")
_D = ord("d")


def transport_encrypt(block: bytes) -> bytes:
    """kvx_ETransKey: 8 bytes enciphered under the library's transport key.

    >>> transport_decrypt(transport_encrypt(b"12345678"))
    b'12345678'
    """
    out = ctypes.create_string_buffer(8)
    lib.kvx_ETransKey(_fixed("block", block, 8, "transport_encrypt"), out)
    return out.raw


def transport_decrypt(block: bytes) -> bytes:
    """kvx_UTransKey: 8 bytes deciphered under the transport key.

    >>> len(transport_decrypt(bytes(8)))
    8
    """
    out = ctypes.create_string_buffer(8)
    lib.kvx_UTransKey(_fixed("block", block, 8, "transport_decrypt"), out)
    return out.raw


def work_key_wrap(key: bytes, record: bytes) -> bytes:
    """kvx_GetEWorkKey: a 9-byte working-key record wrapped into 16 bytes.

    >>> work_key_unwrap(bytes(8), work_key_wrap(bytes(8), b"ABCDEFGH\\x01"))
    b'ABCDEFGH\\x01'
    """
    out = ctypes.create_string_buffer(16)
    lib.kvx_GetEWorkKey(_fixed("key", key, 8, "work_key_wrap"), _fixed("record", record, 9, "work_key_wrap"), out)
    return out.raw


def work_key_unwrap(key: bytes, block: bytes) -> bytes:
    """kvx_GetWorkKey: the 9 record bytes of a wrapped block (unchecked).

    >>> len(work_key_unwrap(bytes(8), bytes(16)))
    9
    """
    out = ctypes.create_string_buffer(9)
    lib.kvx_GetWorkKey(_fixed("key", key, 8, "work_key_unwrap"), _fixed("block", block, 16, "work_key_unwrap"), out)
    return out.raw


def card_des_encrypt(*, pan: str, key: str, pin: str) -> bytes:
    """KVX_Kivex_CardDes enciphering: the original format 0 PIN block of a
    6-character PIN under the DES key spelled in 16 hex digits, for a
    16-digit PAN.

    >>> k = "0123456789ABCDEF"
    >>> card_des_decrypt(pan="4761739001010119", key=k, block=card_des_encrypt(pan="4761739001010119", key=k, pin="123456"))
    '123456'
    """
    out = ctypes.create_string_buffer(8)
    pin_b = _text("pin", pin, 6, "card_des_encrypt")
    lib.KVX_Kivex_CardDes(_text("pan", pan, 16, "card_des_encrypt"), _text("key", key, 16, "card_des_encrypt"),
                          pin_b, out, _E)
    return out.raw


def card_des_decrypt(*, pan: str, key: str, block: bytes) -> str:
    """KVX_Kivex_CardDes deciphering: the PIN characters of an original block
    (2, 4 or 6 of them, unchecked).

    >>> len(card_des_decrypt(pan="4761739001010119", key="0123456789ABCDEF", block=bytes(8))) in (2, 4, 6)
    True
    """
    b = ctypes.create_string_buffer(_fixed("block", block, 8, "card_des_decrypt"), 8)
    pin = ctypes.create_string_buffer(b"\0" * 6, 6)
    lib.KVX_Kivex_CardDes(_text("pan", pan, 16, "card_des_decrypt"), _text("key", key, 16, "card_des_decrypt"),
                          pin, b, _D)
    try:
        return pin.raw.split(b"\0", 1)[0].decode("ascii")
    finally:
        ctypes.memset(pin, 0, 6)


def user_des(mode: Mode, data: bytes) -> bytes:
    """KVX_Kivex_UserDes under the user cipher key: enciphers up to 8 bytes
    of text (zero-filled), or deciphers 8 bytes.

    >>> user_des(Mode.DECRYPT, user_des(Mode.ENCRYPT, b"secret")).rstrip(b"\\0")
    b'secret'
    """
    d = bytes(data)
    if mode == Mode.ENCRYPT:
        if len(d) > 8 or b"\0" in d:
            raise ArgumentError(Err.LENGTH, "user_des: up to 8 bytes of text without NUL")
        src = ctypes.create_string_buffer(d, 9)
    else:
        src = ctypes.create_string_buffer(_fixed("data", d, 8, "user_des"), 8)
    out = ctypes.create_string_buffer(8)
    lib.KVX_Kivex_UserDes(src, out, _E if mode == Mode.ENCRYPT else _D)
    return out.raw


def generate_working_key(text: str) -> str:
    """KVX_GenerateWorkingKey: 16 hex digits of working key from 16 characters.

    >>> len(generate_working_key("0123456789ABCDEF"))
    16
    """
    out = ctypes.create_string_buffer(16)
    lib.KVX_GenerateWorkingKey(_text("text", text, 16, "generate_working_key"), out)
    return out.raw.decode("ascii")


@dataclass(frozen=True)
class RecordFieldFormat:
    """A field of the library's own format (KvxFieldFormat)."""
    max_length: int
    encoding: int
    length_kind: int


def field_format(field: int) -> RecordFieldFormat:
    """kvx_field_format: the format of a field of the original record.

    >>> field_format(2).max_length
    19
    """
    out = (ctypes.c_char * 12)()
    r = lib.kvx_field_format(field, out)
    if r < 0:
        raise MessageError(r, f"field_format({field})")
    return RecordFieldFormat(*struct.unpack("=3i", out.raw))
