"""Key blocks (ANSI X9.143 / ASC X9 TR-31) and DES key parity. Blocks are
str; keys and KBPKs bytes. No error text holds a key."""
from __future__ import annotations

import ctypes
import struct
from dataclasses import dataclass
from typing import Optional, Tuple

from ._args import data as _b, have as _have
from ._lib import lib
from .errors import check

_HEADER_SIZE = 324
_PARITY_CHECK = 1
_PARITY_SET = 2


@dataclass(frozen=True)
class Tr31Header:
    """A key block's header (KvxTr31Header); `blocks` holds each optional
    block's ID and data."""
    version: str
    usage: str
    algorithm: str
    mode_of_use: str
    key_version: str
    exportability: str
    key_context: str
    block_length: int
    header_length: int
    payload_length: int
    mac_length: int
    key_length: int
    blocks: Tuple[Tuple[str, str], ...]

    @classmethod
    def _from(cls, raw: bytes, text: str) -> "Tr31Header":
        c = raw[:12].decode("latin-1")
        bl, hl, pl, ml, kl, count = struct.unpack_from("=6i", raw, 12)
        blocks = []
        for i in range(count):
            ident, _, off, n = struct.unpack_from("=2sHii", raw, 36 + 12 * i)
            blocks.append((ident.decode("latin-1"), text[off:off + n]))
        return cls(c[0], c[1:3], c[3], c[4], c[5:7], c[7], c[8], bl, hl, pl, ml, kl, tuple(blocks))


def tr31_header(block: str) -> Tr31Header:
    """The header of a key block, read without its key.

    >>> tr31_header(tr31_wrap(kbpk=bytes(16), header="D0000P0AE00E0000", key=bytes(16))).usage
    'P0'
    """
    _have("kvx_tr31_header")
    b = block.encode("latin-1", "replace")
    out = (ctypes.c_char * _HEADER_SIZE)()
    check(lib.kvx_tr31_header(b, len(b), out), "tr31_header")
    return Tr31Header._from(out.raw, block)


def tr31_unwrap(*, kbpk: bytes, block: str) -> Tuple[bytes, Tr31Header]:
    """The key of a key block and its header; the MAC is checked first.

    >>> key, h = tr31_unwrap(kbpk=bytes(16), block=tr31_wrap(kbpk=bytes(16), header="D0000P0AE00E0000", key=b"k" * 16))
    >>> key, h.version
    (b'kkkkkkkkkkkkkkkk', 'D')
    """
    _have("kvx_tr31_unwrap")
    k, b = _b("kbpk", kbpk), block.encode("latin-1", "replace")
    header = (ctypes.c_char * _HEADER_SIZE)()
    out = ctypes.create_string_buffer(len(b))
    n = check(lib.kvx_tr31_unwrap(k, len(k), b, len(b), header, out, len(b)), "tr31_unwrap")
    try:
        return out.raw[:n], Tr31Header._from(header.raw, block)
    finally:
        ctypes.memset(out, 0, len(b))


def tr31_wrap(*, kbpk: bytes, header: str, key: bytes, masked_length: int = 0,
              random: Optional[bytes] = None) -> str:
    """A key block of `key` under `kbpk` with `header` (16 characters and any
    optional blocks; the length field is written here).

    >>> tr31_wrap(kbpk=bytes(16), header="B0000P0TE00N0000", key=bytes(16))[:5]
    'B0080'
    """
    _have("kvx_tr31_wrap")
    k, h, key_b = _b("kbpk", kbpk), header.encode("latin-1", "replace"), _b("key", key)
    r = None if random is None else _b("random", random)
    cap = 10000
    out = ctypes.create_string_buffer(cap)
    n = check(lib.kvx_tr31_wrap(k, len(k), h, len(h), key_b, len(key_b), masked_length, r,
                                0 if r is None else len(r), out, cap), "tr31_wrap")
    return out.raw[:n].decode("ascii")


def key_parity_check(key: bytes) -> bool:
    """Whether every byte of a DES key has odd parity.

    >>> key_parity_check(bytes.fromhex("0123456789ABCDEF")), key_parity_check(bytes(8))
    (True, False)
    """
    _have("kvx_key_parity")
    buf = ctypes.create_string_buffer(_b("key", key), len(key))
    r = lib.kvx_key_parity(_PARITY_CHECK, buf, len(key))
    if r == -123:
        return False
    check(r, "key_parity_check")
    return True


def key_parity_set(key: bytes) -> bytes:
    """The key with odd parity set on every byte.

    >>> key_parity_set(bytes(8)).hex()
    '0101010101010101'
    """
    _have("kvx_key_parity")
    buf = ctypes.create_string_buffer(_b("key", key), len(key))
    try:
        check(lib.kvx_key_parity(_PARITY_SET, buf, len(key)), "key_parity_set")
        return buf.raw
    finally:
        ctypes.memset(buf, 0, len(key))
