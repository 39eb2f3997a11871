"""The issuer's side: EMV application cryptograms (ICC master keys, session
keys, ARQC, ARPC, CVC3, the profiles' cryptogram data) and card and PIN
verification (CVV, PVV, IBM 3624 offsets, PIN checks against them).

Keys are bytes; PANs, PINs, expiry dates and other digits are str. No error
text holds a key, a PIN or a card number.
"""
from __future__ import annotations

import ctypes
import struct
from dataclasses import dataclass
from typing import Optional, Tuple

from ._args import data as _b, have as _have, text as _t
from ._lib import lib
# The EMV enums live with the other constants and are importable from here too.
from .constants import ArpcMethod, EmvOption, EmvProfile, EmvSession, Err, Padding, PinFormat
from .errors import ArgumentError, EmvError, check, int32

DECIMALIZATION_DEFAULT = "0123456789012345"
SERVICE_CODE_CVV2 = "000"
SERVICE_CODE_ICVV = "999"


# --- EMV ---------------------------------------------------------------------

def emv_master_key(option: EmvOption, *, imk: bytes, pan: str, psn: Optional[str] = None) -> bytes:
    """The ICC master key of a card (EMV Book 2 A1.4).

    >>> from kvx import kcv
    >>> kcv(emv_master_key(EmvOption.A, imk=bytes.fromhex("0123456789ABCDEFFEDCBA9876543210"),
    ...                    pan="12345678901234567", psn="45"), length=2).hex().upper()
    'FF08'
    """
    _have("kvx_emv_master_key")
    k = _b("imk", imk)
    out = ctypes.create_string_buffer(16)
    o = int32(option, Err.EMV_OPTION, "emv_master_key")
    check(lib.kvx_emv_master_key(o, k, len(k), _t("pan", pan), _t("psn", psn), out), "emv_master_key")
    return out.raw


def emv_session_key(method: EmvSession, *, mk: bytes, atc: bytes, unpredictable: Optional[bytes] = None) -> bytes:
    """The session key of one transaction from the ICC master key.

    >>> len(emv_session_key(EmvSession.COMMON, mk=bytes(16), atc=b"\\x00\\x1c"))
    16
    """
    _have("kvx_emv_session_key")
    k, a = _b("mk", mk), _b("atc", atc)
    if len(a) != 2:
        raise ArgumentError(Err.LENGTH, "emv_session_key: atc must be 2 bytes")
    un = None if unpredictable is None else _b("unpredictable", unpredictable)
    out = ctypes.create_string_buffer(16)
    check(lib.kvx_emv_session_key(int32(method, Err.EMV_METHOD, "emv_session_key"), k, len(k), a, un,
                                  0 if un is None else len(un), out),
          "emv_session_key")
    return out.raw


def emv_cryptogram(*, key: bytes, data: bytes, padding: Padding = Padding.METHOD_2) -> bytes:
    """The application cryptogram (ARQC, TC, AAC) of `data`.

    >>> len(emv_cryptogram(key=bytes(16), data=bytes(29)))
    8
    """
    _have("kvx_emv_cryptogram")
    k, d = _b("key", key), _b("data", data)
    out = ctypes.create_string_buffer(8)
    pad = int32(padding, Err.PADDING, "emv_cryptogram")
    check(lib.kvx_emv_cryptogram(k, len(k), pad, d, len(d), out), "emv_cryptogram")
    return out.raw


def emv_arqc_check(*, key: bytes, data: bytes, arqc: bytes, padding: Padding = Padding.METHOD_2) -> bool:
    """Whether `arqc` is the cryptogram of `data` (compared in constant time).

    >>> c = emv_cryptogram(key=bytes(16), data=b"abc")
    >>> emv_arqc_check(key=bytes(16), data=b"abc", arqc=c), emv_arqc_check(key=bytes(16), data=b"abd", arqc=c)
    (True, False)
    """
    _have("kvx_emv_arqc_check")
    k, d, a = _b("key", key), _b("data", data), _b("arqc", arqc)
    if len(a) != 8:
        raise ArgumentError(Err.LENGTH, "emv_arqc_check: arqc must be 8 bytes")
    r = lib.kvx_emv_arqc_check(k, len(k), int32(padding, Err.PADDING, "emv_arqc_check"), d, len(d), a)
    if r == Err.CRYPTOGRAM:
        return False
    check(r, "emv_arqc_check")
    return True


def emv_arpc(method: ArpcMethod, *, key: bytes, arqc: bytes, response: bytes, proprietary: bytes = b"") -> bytes:
    """The ARPC: method 1 with the 2-byte ARC, method 2 with the 4-byte CSU
    and up to 8 bytes of proprietary data.

    >>> len(emv_arpc(ArpcMethod.METHOD_1, key=bytes(16), arqc=bytes(8), response=b"00"))
    8
    """
    _have("kvx_emv_arpc")
    k, a, r, p = _b("key", key), _b("arqc", arqc), _b("response", response), _b("proprietary", proprietary)
    if len(a) != 8:
        raise ArgumentError(Err.LENGTH, "emv_arpc: arqc must be 8 bytes")
    out = ctypes.create_string_buffer(8)
    m = int32(method, Err.EMV_METHOD, "emv_arpc")
    n = check(lib.kvx_emv_arpc(m, k, len(k), a, r, len(r), p or None, len(p), out), "emv_arpc")
    return out.raw[:n]


def emv_cvc3(*, key: bytes, track: bytes, unpredictable: bytes, atc: bytes) -> str:
    """The dynamic CVC3 of a contactless magnetic-stripe transaction (5 digits).

    >>> len(emv_cvc3(key=bytes(16), track=b"\\x01\\x02", unpredictable=bytes(4), atc=bytes(2)))
    5
    """
    _have("kvx_emv_cvc3")
    k, t, u, a = _b("key", key), _b("track", track), _b("unpredictable", unpredictable), _b("atc", atc)
    if len(u) != 4 or len(a) != 2:
        raise ArgumentError(Err.LENGTH, "emv_cvc3: unpredictable is 4 bytes, atc 2")
    out = ctypes.create_string_buffer(6)
    n = check(lib.kvx_emv_cvc3(k, len(k), t, len(t), u, a, out), "emv_cvc3")
    return out.raw[:n].decode("ascii")


@dataclass(frozen=True)
class EmvProfileInfo:
    """What a profile does (KvxEmvProfile)."""
    master_option: EmvOption
    session_method: EmvSession
    padding: Padding
    arpc_method: ArpcMethod
    iad_offset: int
    iad_length: int
    tags: Tuple[int, ...]


def emv_profile(profile: EmvProfile) -> EmvProfileInfo:
    """What `profile` does.

    >>> emv_profile(EmvProfile.VISA_CVN10).padding
    <Padding.METHOD_1: 1>
    """
    _have("kvx_emv_profile")
    out = (ctypes.c_char * (7 * 4 + 12 * 4))()
    check(lib.kvx_emv_profile(int32(profile, Err.EMV_PROFILE, "emv_profile"), out), "emv_profile")
    v = struct.unpack("=7i12I", out.raw)
    return EmvProfileInfo(EmvOption(v[0]), EmvSession(v[1]), Padding(v[2]), ArpcMethod(v[3]), v[4], v[5],
                          tuple(v[7:7 + v[6]]))


def emv_cryptogram_data(profile: EmvProfile, icc: bytes) -> bytes:
    """The data that the profile's cryptogram covers, taken from field 55's
    BER-TLV list; a tag the list lacks raises EmvError naming the tag.

    >>> emv_cryptogram_data(EmvProfile.VISA_CVN10, b"")  # doctest: +ELLIPSIS
    Traceback (most recent call last):
    ...
    kvx.errors.EmvError: emv_cryptogram_data: ... (tag 9F02)
    """
    _have("kvx_emv_cryptogram_data")
    d = _b("icc", icc)
    out = ctypes.create_string_buffer(80)
    r = lib.kvx_emv_cryptogram_data(int32(profile, Err.EMV_PROFILE, "emv_cryptogram_data"), d, len(d), out, 80)
    if r == Err.EMV_TAG:
        tag = lib.kvx_emv_cryptogram_data_missing(int(profile), d, len(d))
        raise EmvError(r, "emv_cryptogram_data") if tag <= 0 else \
            EmvError(r, "emv_cryptogram_data", f"{lib.kvx_strerror(r).decode()} (tag {tag:X})")
    return out.raw[:check(r, "emv_cryptogram_data")]


# --- Card and PIN verification ----------------------------------------------

def cvv(*, cvk: bytes, pan: str, expiry: str, service_code: str) -> str:
    """The CVV (CVC) of a card; CVV2 with service code "000", iCVV with "999".

    >>> cvv(cvk=bytes.fromhex("0123456789ABCDEFFEDCBA9876543210"), pan="4123456789012", expiry="8701",
    ...     service_code="101")
    '370'
    """
    _have("kvx_cvv")
    k = _b("cvk", cvk)
    out = ctypes.create_string_buffer(4)
    n = check(lib.kvx_cvv(k, len(k), _t("pan", pan), _t("expiry", expiry), _t("service_code", service_code), out),
              "cvv")
    return out.raw[:n].decode("ascii")


def pvv(*, pvk: bytes, pan: str, pvki: int, pin: str) -> str:
    """The Visa PVV of a PIN.

    >>> pvv(pvk=bytes.fromhex("0123456789ABCDEFFEDCBA9876543210"), pan="1122334455667788", pvki=1, pin="4524")
    '8523'
    """
    _have("kvx_pvv")
    k = _b("pvk", pvk)
    out = ctypes.create_string_buffer(5)
    n = check(lib.kvx_pvv(k, len(k), _t("pan", pan), int32(pvki, Err.PVKI, "pvv"), _t("pin", pin), out), "pvv")
    return out.raw[:n].decode("ascii")


def ibm3624_offset(*, pvk: bytes, validation_data: str, pin: str, decimalization: str = DECIMALIZATION_DEFAULT,
                   check_length: Optional[int] = None) -> str:
    """The IBM 3624 offset of a PIN (its length by default).

    >>> ibm3624_offset(pvk=bytes.fromhex("0123456789ABCDEFFEDCBA9876543210"), validation_data="1122334455667788",
    ...                decimalization="1234567890123456", pin="4524")
    '0000'
    """
    _have("kvx_ibm3624_offset")
    k = _b("pvk", pvk)
    out = ctypes.create_string_buffer(13)
    n = check(lib.kvx_ibm3624_offset(k, len(k), _t("validation_data", validation_data), _t("decimalization", decimalization),
                                     _t("pin", pin), len(pin) if check_length is None else check_length, out),
              "ibm3624_offset")
    try:
        return out.raw[:n].decode("ascii")
    finally:
        ctypes.memset(out, 0, 13)


def ibm3624_pin(*, pvk: bytes, validation_data: str, offset: str,
                decimalization: str = DECIMALIZATION_DEFAULT) -> str:
    """The PIN that an IBM 3624 offset gives.

    >>> ibm3624_pin(pvk=bytes.fromhex("0123456789ABCDEFFEDCBA9876543210"), validation_data="1122334455667788",
    ...             decimalization="1234567890123456", offset="1111")
    '5635'
    """
    _have("kvx_ibm3624_pin")
    k = _b("pvk", pvk)
    out = ctypes.create_string_buffer(13)
    n = check(lib.kvx_ibm3624_pin(k, len(k), _t("validation_data", validation_data), _t("decimalization", decimalization),
                                  _t("offset", offset), out), "ibm3624_pin")
    try:
        return out.raw[:n].decode("ascii")
    finally:
        ctypes.memset(out, 0, 13)


def pin_verify_pvv(format: PinFormat, *, block: bytes, pan: str, key: bytes, pvk: bytes, pvki: int,
                   pvv: str) -> bool:
    """Whether the PIN in a PIN block matches the card's PVV; the clear PIN
    stays in the library. A block that does not decode raises PinError.

    >>> from kvx import pin_encrypt
    >>> k, pvk = bytes(16), bytes.fromhex("0123456789ABCDEFFEDCBA9876543210")
    >>> b = pin_encrypt(PinFormat.FORMAT_0, pin="4524", pan="1122334455667788", key=k)
    >>> pin_verify_pvv(PinFormat.FORMAT_0, block=b, pan="1122334455667788", key=k, pvk=pvk, pvki=1, pvv="8523")
    True
    """
    _have("kvx_pin_verify_pvv")
    b, k, p = _b("block", block), _b("key", key), _b("pvk", pvk)
    r = lib.kvx_pin_verify_pvv(int32(format, Err.PIN_FORMAT, "pin_verify_pvv"), b, _t("pan", pan), k, len(k), p,
                               len(p), int32(pvki, Err.PVKI, "pin_verify_pvv"), _t("pvv", pvv))
    if r == Err.PIN_MISMATCH:
        return False
    check(r, "pin_verify_pvv")
    return True


def pin_verify_ibm3624(format: PinFormat, *, block: bytes, pan: str, key: bytes, pvk: bytes,
                       validation_data: str, offset: str, decimalization: str = DECIMALIZATION_DEFAULT) -> bool:
    """Whether the PIN in a PIN block matches the card's IBM 3624 offset.

    >>> from kvx import pin_encrypt
    >>> k, pvk = bytes(16), bytes.fromhex("0123456789ABCDEFFEDCBA9876543210")
    >>> b = pin_encrypt(PinFormat.FORMAT_0, pin="5635", pan="1122334455667788", key=k)
    >>> pin_verify_ibm3624(PinFormat.FORMAT_0, block=b, pan="1122334455667788", key=k, pvk=pvk,
    ...                    validation_data="1122334455667788", decimalization="1234567890123456", offset="0000")
    False
    """
    _have("kvx_pin_verify_ibm3624")
    b, k, p = _b("block", block), _b("key", key), _b("pvk", pvk)
    f = int32(format, Err.PIN_FORMAT, "pin_verify_ibm3624")
    r = lib.kvx_pin_verify_ibm3624(f, b, _t("pan", pan), k, len(k), p, len(p),
                                   _t("validation_data", validation_data), _t("decimalization", decimalization),
                                   _t("offset", offset))
    if r == Err.PIN_MISMATCH:
        return False
    check(r, "pin_verify_ibm3624")
    return True
