"""Ciphers, MACs, key check values, PIN blocks and DUKPT. Keys, IVs, data,
blocks and KSNs are bytes; PINs and PANs are str of digits.

No error text holds a key, a PIN, a PIN block or a PAN.
"""
from __future__ import annotations

import ctypes
from typing import Optional

from ._args import data as _b, digits as _digits, fixed as _fixed
from ._lib import lib
from .constants import (AesDukptUsage, Cipher, DukptUsage, Err, KcvMethod, KeyType, MacAlgorithm, Mode,
                        Padding, PinFormat)
from .errors import ArgumentError, PinError, check, int32 as _i32

Bytes = bytes


# --- single DES and the original MACs --------------------------------------

def des_encrypt(key: bytes, block: bytes) -> bytes:
    """kvx_EDES: one DES block enciphered under an 8-byte key.

    >>> des_encrypt(bytes.fromhex("0123456789ABCDEF"), b"Now is t").hex().upper()
    '3FA40E8A984D4815'
    """
    k, b = _fixed("key", key, 8, "des_encrypt"), _fixed("block", block, 8, "des_encrypt")
    out = ctypes.create_string_buffer(8)
    lib.kvx_EDES(k, b, out)
    return out.raw


def des_decrypt(key: bytes, block: bytes) -> bytes:
    """kvx_UDES: one DES block deciphered under an 8-byte key.

    >>> des_decrypt(bytes.fromhex("0123456789ABCDEF"), bytes.fromhex("3FA40E8A984D4815"))
    b'Now is t'
    """
    k, b = _fixed("key", key, 8, "des_decrypt"), _fixed("block", block, 8, "des_decrypt")
    out = ctypes.create_string_buffer(8)
    lib.kvx_UDES(k, b, out)
    return out.raw


# --- TDES and AES ----------------------------------------------------------

def _cipher(fn: str, mode: int, key: bytes, data: bytes, iv: Optional[bytes]) -> bytes:
    k, d = _b("key", key), _b("data", data)
    out = ctypes.create_string_buffer(max(len(d), 1))
    f = getattr(lib, fn)
    if iv is None:
        n = f(_i32(mode, Err.MODE, fn[4:]), k, len(k), d, len(d), out)
    else:
        n = f(_i32(mode, Err.MODE, fn[4:]), k, len(k), _b("iv", iv), d, len(d), out)
    return out.raw[:check(n, fn[4:])]


def tdes_ecb(mode: Mode, *, key: bytes, data: bytes) -> bytes:
    """TDES in ECB mode over whole 8-byte blocks.

    >>> tdes_ecb(Mode.ENCRYPT, key=bytes(16), data=bytes(8)).hex().upper()
    '8CA64DE9C1B123A7'
    """
    return _cipher("kvx_tdes_ecb", mode, key, data, None)


def tdes_cbc(mode: Mode, *, key: bytes, iv: bytes, data: bytes) -> bytes:
    """TDES in CBC mode with an 8-byte IV.

    >>> len(tdes_cbc(Mode.ENCRYPT, key=bytes(16), iv=bytes(8), data=bytes(16)))
    16
    """
    if len(_b("iv", iv)) != 8:
        raise ArgumentError(Err.LENGTH, "tdes_cbc: iv must be 8 bytes")
    return _cipher("kvx_tdes_cbc", mode, key, data, iv)


def aes_ecb(mode: Mode, *, key: bytes, data: bytes) -> bytes:
    """AES in ECB mode over whole 16-byte blocks.

    >>> aes_ecb(Mode.ENCRYPT, key=bytes(16), data=bytes(16)).hex()
    '66e94bd4ef8a2c3b884cfa59ca342b2e'
    """
    return _cipher("kvx_aes_ecb", mode, key, data, None)


def aes_cbc(mode: Mode, *, key: bytes, iv: bytes, data: bytes) -> bytes:
    """AES in CBC mode with a 16-byte IV.

    >>> len(aes_cbc(Mode.DECRYPT, key=bytes(32), iv=bytes(16), data=bytes(32)))
    32
    """
    if len(_b("iv", iv)) != 16:
        raise ArgumentError(Err.LENGTH, "aes_cbc: iv must be 16 bytes")
    return _cipher("kvx_aes_cbc", mode, key, data, iv)


# --- MACs and check values -------------------------------------------------

def mac(algorithm: MacAlgorithm, *, key: bytes, data: bytes, padding: Padding = Padding.NONE,
        length: Optional[int] = None) -> bytes:
    """The MAC of `data` (kvx_mac), its leftmost `length` bytes when given.

    >>> mac(MacAlgorithm.CMAC_AES, key=bytes.fromhex("2b7e151628aed2a6abf7158809cf4f3c"), data=b"").hex()
    'bb1d6929e95937287fa37d129b756746'
    """
    k, d = _b("key", key), _b("data", data)
    out = ctypes.create_string_buffer(16)
    a, pad = _i32(algorithm, Err.ALGORITHM, "mac"), _i32(padding, Err.PADDING, "mac")
    n = check(lib.kvx_mac(a, pad, k, len(k), d, len(d), out), "mac")
    if length is not None:
        if not 1 <= length <= n:
            raise ArgumentError(Err.LENGTH, f"mac: length must be 1 to {n}")
        n = length
    return out.raw[:n]


def kcv(key: bytes, *, cipher: Cipher = Cipher.TDES, method: KcvMethod = KcvMethod.ENCRYPT_ZERO,
        length: int = 3) -> bytes:
    """The key check value (kvx_kcv).

    >>> kcv(bytes.fromhex("0123456789ABCDEFFEDCBA9876543210")).hex().upper()
    '08D7B4'
    """
    k = _b("key", key)
    out = ctypes.create_string_buffer(8)
    n = check(lib.kvx_kcv(_i32(cipher, Err.CIPHER, "kcv"), _i32(method, Err.KCV_METHOD, "kcv"), k, len(k), out,
                          _i32(length, Err.OUT_LENGTH, "kcv")), "kcv")
    return out.raw[:n]


def mul_des_mac(key: bytes, data: bytes) -> bytes:
    """kvx_MulDesMac: the chained DES MAC of the original interface (the first
    len(data) mod 256 bytes).

    >>> len(mul_des_mac(bytes(8), b"1234"))
    8
    """
    k, d = _fixed("key", key, 8, "mul_des_mac"), _b("data", data)
    out = ctypes.create_string_buffer(8)
    lib.kvx_MulDesMac(k, d, len(d), out)
    return out.raw


def gen_mac(key: bytes, data: bytes) -> bytes:
    """kvx_GenMac: the XOR MAC of the original interface.

    >>> len(gen_mac(bytes(8), b"1234"))
    8
    """
    k, d = _fixed("key", key, 8, "gen_mac"), _b("data", data)
    out = ctypes.create_string_buffer(8)
    lib.kvx_GenMac(k, d, len(d), out)
    return out.raw


# --- PIN blocks --------------------------------------------------------------

def _random(random: Optional[bytes]) -> tuple:
    if random is None:
        return None, 0
    r = _b("random", random)
    return r, len(r)


def pin_encrypt(format: PinFormat, *, pin: str, key: bytes, pan: Optional[str] = None,
                random: Optional[bytes] = None) -> bytes:
    """An ISO 9564-1 PIN block (kvx_pin_encrypt); `random` gives the fill of
    formats 1, 3 and 4 (8 bytes) for a reproducible block.

    >>> pin_encrypt(PinFormat.FORMAT_0, pin="1234", pan="4111111111111111", key=bytes(16)).hex()  # doctest: +SKIP
    """
    k = _b("key", key)
    r, rn = _random(random)
    out = ctypes.create_string_buffer(16)
    n = check(lib.kvx_pin_encrypt(_i32(format, Err.PIN_FORMAT, "pin_encrypt"),
                                  _digits("pin", pin, "pin_encrypt"), _digits("pan", pan, "pin_encrypt"),
                                  k, len(k), r, rn, out), "pin_encrypt")
    return out.raw[:n]


def pin_decrypt(format: PinFormat, *, block: bytes, key: bytes, pan: Optional[str] = None) -> str:
    """The PIN of a block (kvx_pin_decrypt), every field of it checked.

    >>> b = pin_encrypt(PinFormat.FORMAT_4, pin="1234", pan="4111111111111111", key=bytes(16))
    >>> pin_decrypt(PinFormat.FORMAT_4, block=b, pan="4111111111111111", key=bytes(16))
    '1234'
    """
    k, b = _b("key", key), _b("block", block)
    want = 16 if int(format) == PinFormat.FORMAT_4 else 8
    if len(b) != want and int(format) in (0, 1, 3, 4):
        raise PinError(Err.LENGTH, f"pin_decrypt: the block of format {int(format)} is {want} bytes")
    out = ctypes.create_string_buffer(16)
    try:
        n = check(lib.kvx_pin_decrypt(_i32(format, Err.PIN_FORMAT, "pin_decrypt"), b,
                                      _digits("pan", pan, "pin_decrypt"), k, len(k), out),
                  "pin_decrypt")
        return out.raw[:n].decode("ascii")
    finally:
        ctypes.memset(out, 0, 16)


def pin_translate(from_format: PinFormat, to_format: PinFormat, *, block: bytes, from_key: bytes,
                  to_key: bytes, pan: Optional[str] = None, random: Optional[bytes] = None) -> bytes:
    """A PIN block deciphered, checked and enciphered again in another format
    or under another key (kvx_pin_translate); the clear PIN stays in the library.

    >>> b0 = pin_encrypt(PinFormat.FORMAT_0, pin="1234", pan="4111111111111111", key=bytes(16))
    >>> len(pin_translate(PinFormat.FORMAT_0, PinFormat.FORMAT_4, block=b0, from_key=bytes(16),
    ...                   to_key=bytes(16), pan="4111111111111111"))
    16
    """
    fk, tk, b = _b("from_key", from_key), _b("to_key", to_key), _b("block", block)
    want = 16 if int(from_format) == PinFormat.FORMAT_4 else 8
    if len(b) != want and int(from_format) in (0, 1, 3, 4):
        raise PinError(Err.LENGTH, f"pin_translate: the block of format {int(from_format)} is {want} bytes")
    r, rn = _random(random)
    out = ctypes.create_string_buffer(16)
    n = check(lib.kvx_pin_translate(_i32(from_format, Err.PIN_FORMAT, "pin_translate"), fk, len(fk), b,
                                    _i32(to_format, Err.PIN_FORMAT, "pin_translate"), tk, len(tk),
                                    _digits("pan", pan, "pin_translate"), r, rn, out), "pin_translate")
    return out.raw[:n]


# --- DUKPT -------------------------------------------------------------------

def dukpt_ipek(*, bdk: bytes, ksn: bytes) -> bytes:
    """The TDES DUKPT initial key of the terminal that `ksn` names.

    >>> dukpt_ipek(bdk=bytes.fromhex("0123456789ABCDEFFEDCBA9876543210"),
    ...            ksn=bytes.fromhex("FFFF9876543210E00000")).hex().upper()
    '6AC292FAA1315B4D858AB3A3D7D5933A'
    """
    b, k = _fixed("bdk", bdk, 16, "dukpt_ipek"), _fixed("ksn", ksn, 10, "dukpt_ipek")
    out = ctypes.create_string_buffer(16)
    check(lib.kvx_dukpt_ipek(b, k, out), "dukpt_ipek")
    return out.raw


def dukpt_key(*, ksn: bytes, usage: DukptUsage = DukptUsage.BASE, bdk: Optional[bytes] = None,
              ipek: Optional[bytes] = None) -> bytes:
    """The TDES DUKPT key of a transaction as `usage`, from the BDK or the
    terminal's initial key (give exactly one).

    >>> dukpt_key(bdk=bytes.fromhex("0123456789ABCDEFFEDCBA9876543210"),
    ...           ksn=bytes.fromhex("FFFF9876543210E00001"), usage=DukptUsage.PIN).hex().upper()
    '042666B49184CF5C68DE9628D0397B36'
    """
    if (bdk is None) == (ipek is None):
        raise TypeError("dukpt_key: give exactly one of bdk and ipek")
    k = _fixed("ksn", ksn, 10, "dukpt_key")
    u = _i32(usage, Err.KEY_USAGE, "dukpt_key")
    out = ctypes.create_string_buffer(16)
    if bdk is not None:
        check(lib.kvx_dukpt_key(_fixed("bdk", bdk, 16, "dukpt_key"), k, u, out), "dukpt_key")
    else:
        check(lib.kvx_dukpt_key_from_ipek(_fixed("ipek", ipek, 16, "dukpt_key"), k, u, out), "dukpt_key")
    return out.raw


def dukpt_next_ksn(ksn: bytes) -> bytes:
    """The KSN an originator uses after `ksn`.

    >>> dukpt_next_ksn(bytes.fromhex("FFFF9876543210E00001")).hex().upper()
    'FFFF9876543210E00002'
    """
    k = _fixed("ksn", ksn, 10, "dukpt_next_ksn")
    out = ctypes.create_string_buffer(10)
    check(lib.kvx_dukpt_next_ksn(k, out), "dukpt_next_ksn")
    return out.raw


def dukpt_aes_initial_key(*, bdk: bytes, initial_key_id: bytes) -> bytes:
    """The AES DUKPT initial key of the terminal with the 8-byte key ID.

    >>> len(dukpt_aes_initial_key(bdk=bytes(16), initial_key_id=bytes(8)))
    16
    """
    b, i = _b("bdk", bdk), _fixed("initial_key_id", initial_key_id, 8, "dukpt_aes_initial_key")
    out = ctypes.create_string_buffer(32)
    n = check(lib.kvx_dukpt_aes_initial_key(b, len(b), i, out), "dukpt_aes_initial_key")
    return out.raw[:n]


def dukpt_aes_key(*, bdk: bytes, ksn: bytes, usage: AesDukptUsage, key_type: KeyType) -> bytes:
    """The AES DUKPT working key of type `key_type` for `usage` in the
    transaction that the 12-byte `ksn` names.

    >>> len(dukpt_aes_key(bdk=bytes(16), ksn=bytes(11) + b"\\x01", usage=AesDukptUsage.PIN_ENCRYPTION,
    ...                   key_type=KeyType.AES128))
    16
    """
    b, k = _b("bdk", bdk), _fixed("ksn", ksn, 12, "dukpt_aes_key")
    out = ctypes.create_string_buffer(32)
    n = check(lib.kvx_dukpt_aes_key(b, len(b), k, _i32(usage, Err.KEY_USAGE, "dukpt_aes_key"),
                                        _i32(key_type, Err.KEY_TYPE, "dukpt_aes_key"), out), "dukpt_aes_key")
    return out.raw[:n]
