"""The checks the modules make on the arguments they pass to the library,
written once. Each returns the form the library takes or raises before any
call is made: TypeError for a value of the wrong type, the library's own
error for one it would refuse. No error text holds the value itself.
"""
from __future__ import annotations

from typing import Optional

from ._lib import lib
from .constants import Err
from .errors import ArgumentError, PinError


def have(name: str) -> None:
    """Raises NotImplementedError when the loaded library lacks the export
    `name` (an older libkvx.so than the package).

    >>> have("kvx_version")
    >>> have("kvx_no_such_call")
    Traceback (most recent call last):
    ...
    NotImplementedError: this libkvx has no kvx_no_such_call
    """
    if not hasattr(lib, name):
        raise NotImplementedError(f"this libkvx has no {name}")


def data(name: str, v: object) -> bytes:
    """`v` (bytes, bytearray or memoryview) as bytes.

    >>> data("key", bytearray(b"ab"))
    b'ab'
    >>> data("key", "ab")
    Traceback (most recent call last):
    ...
    TypeError: key must be bytes, not str
    """
    if isinstance(v, bytes):
        return v
    if isinstance(v, (bytearray, memoryview)):
        return bytes(v)
    raise TypeError(f"{name} must be bytes, not {type(v).__name__}")


def fixed(name: str, v: object, n: int, where: str) -> bytes:
    """`v` as bytes of exactly `n` bytes, else ArgumentError(Err.LENGTH).

    >>> fixed("block", bytes(7), 8, "des_encrypt")
    Traceback (most recent call last):
    ...
    kvx.errors.ArgumentError: des_encrypt: block must be 8 bytes, got 7...
    """
    b = data(name, v)
    if len(b) != n:
        raise ArgumentError(Err.LENGTH, f"{where}: {name} must be {n} bytes, got {len(b)}")
    return b


def fixed_text(name: str, v: str, n: int, where: str) -> bytes:
    """`v` in ASCII (anything else as "?") of exactly `n` characters, else
    ArgumentError(Err.LENGTH)."""
    b = v.encode("ascii", "replace")
    if len(b) != n:
        raise ArgumentError(Err.LENGTH, f"{where}: {name} must be {n} characters, got {len(b)}")
    return b


def text(name: str, v: Optional[str]) -> Optional[bytes]:
    """`v` as the library's NUL-terminated text, None kept. A character
    outside ASCII, or a NUL that would end the text early, becomes "?", so
    that the library refuses the value with its own error.

    >>> text("pan", "41\\x0012"), text("psn", None)
    (b'41?12', None)
    """
    if v is None:
        return None
    if not isinstance(v, str):
        raise TypeError(f"{name} must be str")
    return v.encode("ascii", "replace").replace(b"\0", b"?")


def digits(name: str, v: Optional[str], where: str) -> Optional[bytes]:
    """A PIN's or a PAN's digits as the library's text, None kept; a NUL
    raises PinError(Err.PIN) for "pin", else PinError(Err.PAN)."""
    if v is None:
        return None
    if not isinstance(v, str):
        raise TypeError(f"{name} must be str")
    b = v.encode("ascii", "replace")
    if b"\0" in b:
        raise PinError(Err.PIN if name == "pin" else Err.PAN, where)
    return b
