"""The exceptions of the package: one KvxError subclass per area of the
library, each carrying the KVX_ERR_* code and the library's text.

A message names the call and, where it helps, the field or the argument that
was refused; it never holds a key, a PIN, a PIN block or a card number.
"""
from __future__ import annotations

from typing import Dict, Optional, Type

from ._lib import strerror


class KvxError(Exception):
    """A call that the library refused.

    ``code`` is the negative KVX_ERR_* code, ``text`` the library's sentence
    for it (kvx_strerror).

    >>> import kvx
    >>> try:
    ...     kvx.tdes_ecb(kvx.Mode.ENCRYPT, key=b"short", data=bytes(8))
    ... except kvx.KvxError as e:
    ...     (e.code, e.text)
    (-3, 'key length not taken')
    """

    def __init__(self, code: int, where: str = "", text: Optional[str] = None) -> None:
        self.code = code
        self.text = strerror(code) if text is None else text
        self.where = where
        super().__init__(f"{where}: {self.text}" if where else self.text)


class ArgumentError(KvxError, ValueError):
    """An argument of any function: a null, a length, a capacity (-1 to -7)."""


class CipherError(KvxError):
    """Ciphers, MACs and check values (-20 to -29)."""


class PinError(KvxError):
    """PIN blocks (-30 to -39)."""


class DukptError(KvxError):
    """DUKPT derivations and KSNs (-40 to -49)."""


class MessageError(KvxError):
    """Dialects and messages (-50 to -69)."""


class UnpackError(MessageError):
    """A message that cannot be unpacked; ``report`` says where it stopped,
    ``field`` and ``offset`` are the report's.

    >>> import kvx
    >>> try:
    ...     kvx.Message.unpack("iso87ascii", b"0200")
    ... except kvx.UnpackError as e:
    ...     e.field, e.offset, e.report.needed
    (0, 0, 20)
    """

    def __init__(self, code: int, where: str, report: "object") -> None:
        self.report = report
        self.field: int = getattr(report, "field", 0)
        self.offset: int = getattr(report, "offset", 0)
        super().__init__(code, where)
        self.args = (f"{where}: {self.text} ({report})",)


class FrameError(KvxError):
    """Frames: length headers and TPDU (-70 to -79)."""


class TlvError(KvxError):
    """BER-TLV (-80 to -89)."""


class EmvError(KvxError):
    """EMV (-90 to -99)."""


class VerifyError(KvxError):
    """Card and PIN verification (-100 to -109)."""


class KeyBlockError(KvxError):
    """Key blocks and key parity (-110 to -129)."""


class SubfieldError(KvxError):
    """Subfields (-130 to -139)."""


_AREAS = [
    (-7, -1, ArgumentError),
    (-29, -20, CipherError),
    (-39, -30, PinError),
    (-49, -40, DukptError),
    (-69, -50, MessageError),
    (-79, -70, FrameError),
    (-89, -80, TlvError),
    (-99, -90, EmvError),
    (-109, -100, VerifyError),
    (-129, -110, KeyBlockError),
    (-139, -130, SubfieldError),
]


def error_class(code: int) -> Type[KvxError]:
    """The KvxError subclass of the area that `code` belongs to.

    >>> error_class(-31).__name__
    'PinError'
    """
    for low, high, cls in _AREAS:
        if low <= code <= high:
            return cls
    return KvxError


def check(result: int, where: str) -> int:
    """Returns `result` when it is not negative, else raises its error.

    >>> check(8, "mac")
    8
    """
    if result < 0:
        raise error_class(result)(result, where)
    return result


def int32(v: object, code: int, where: str) -> int:
    """`v` as an int for an int32_t argument of the library. A value outside
    int32 raises the error that the library gives an unknown value (`code`):
    ctypes would pass only its low 32 bits, which may be a valid value.

    >>> int32(2**32 + 1, -2, "tdes_ecb")
    Traceback (most recent call last):
    ...
    kvx.errors.ArgumentError: tdes_ecb: mode is neither encrypt nor decrypt
    """
    n = int(v)  # type: ignore[call-overload]
    if not -2**31 <= n < 2**31:
        raise error_class(code)(code, where)
    return n
