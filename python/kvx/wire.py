"""Frames (length headers and TPDU) for stream connections, and BER-TLV."""
from __future__ import annotations

import ctypes
import struct
from dataclasses import dataclass
from typing import Iterator, List, Optional, Tuple

from ._lib import lib
from .constants import Err, FrameHeader, FrameOption
from .errors import FrameError, TlvError, check, int32

TPDU_SIZE = 5


# ----------------------------------------------------------------------------
# Frames
# ----------------------------------------------------------------------------

class FrameFormat:
    """How frames are laid out on one connection (KvxFrameFormat).

    >>> FrameFormat(FrameHeader.BINARY2, tpdu=True).max_message
    8192
    """

    __slots__ = ("_buffer",)

    def __init__(self, header: FrameHeader = FrameHeader.BINARY2, *, tpdu: bool = False,
                 counts_header: bool = False, max_message: Optional[int] = None) -> None:
        self._buffer = (ctypes.c_char * 12)()
        options = (FrameOption.TPDU if tpdu else 0) | (FrameOption.COUNTS_HEADER if counts_header else 0)
        h = int32(header, Err.FRAME_FORMAT, "FrameFormat")
        check(lib.kvx_frame_format_init(self._buffer, h, int(options)), "FrameFormat")
        if max_message is not None:
            struct.pack_into("=i", self._buffer, 8, max_message)
            # Validated as every frame call validates it.
            check(lib.kvx_frame_read(self._buffer, None, 0, (ctypes.c_char * 20)()), "FrameFormat")

    @property
    def header(self) -> FrameHeader:
        return FrameHeader(struct.unpack_from("=i", self._buffer, 0)[0])

    @property
    def tpdu(self) -> bool:
        return bool(struct.unpack_from("=I", self._buffer, 4)[0] & FrameOption.TPDU)

    @property
    def max_message(self) -> int:
        return int(struct.unpack_from("=i", self._buffer, 8)[0])


@dataclass(frozen=True)
class Frame:
    """One complete frame: its message, and its TPDU when the format has one.

    >>> FrameReader(FrameFormat(FrameHeader.BINARY2)).feed(b"\\x00\\x0208")[0].message
    b'08'
    """
    message: bytes
    tpdu: Optional[bytes]
    length: int


def write_frame(fmt: FrameFormat, message: bytes, tpdu: Optional[bytes] = None) -> bytes:
    """One frame around `message` (kvx_frame_write).

    >>> write_frame(FrameFormat(FrameHeader.ASCII4), b"0800")
    b'00040800'
    """
    m = bytes(message)
    if tpdu is not None and len(tpdu) != TPDU_SIZE:
        raise FrameError(Err.LENGTH, "write_frame: a TPDU is 5 bytes")
    out = ctypes.create_string_buffer(len(m) + 16)
    n = check(lib.kvx_frame_write(fmt._buffer, tpdu, m, len(m), out, len(m) + 16), "write_frame")
    return out.raw[:n]


def tpdu_reply(tpdu: bytes) -> bytes:
    """The TPDU of the reply: the identifier kept, the addresses exchanged.

    >>> tpdu_reply(bytes.fromhex("6000120034")).hex()
    '6000340012'
    """
    if len(tpdu) != TPDU_SIZE:
        raise FrameError(Err.LENGTH, "tpdu_reply: a TPDU is 5 bytes")
    out = ctypes.create_string_buffer(5)
    check(lib.kvx_tpdu_reply(bytes(tpdu), out), "tpdu_reply")
    return out.raw


class FrameReader:
    """Takes the bytes of a connection as they arrive and gives the complete
    frames (kvx_frame_read). A bad header raises FrameError; the reader then
    keeps the bytes it had, so the caller decides what to do.

    >>> r = FrameReader(FrameFormat(FrameHeader.ASCII4))
    >>> [f.message for f in r.feed(b"00040800000")], r.needed
    ([b'0800'], 1)
    """

    def __init__(self, fmt: FrameFormat) -> None:
        self.format = fmt
        self._pending = bytearray()
        self._frame = (ctypes.c_char * 20)()
        self.needed = 0

    def feed(self, data: bytes) -> List[Frame]:
        """Adds `data` and returns every frame now complete, in order. A bad
        header behind complete frames does not lose them: they are returned,
        and the next call raises FrameError for the bytes still pending."""
        self._pending += data
        frames: List[Frame] = []
        try:
            for f in self:
                frames.append(f)
        except FrameError:
            if not frames:
                raise
        return frames

    def __iter__(self) -> Iterator[Frame]:
        while True:
            buf = bytes(self._pending)
            n = check(lib.kvx_frame_read(self.format._buffer, buf, len(buf), self._frame), "FrameReader")
            length, needed, tpdu_at, msg_at, msg_len = struct.unpack("=5i", self._frame.raw)
            if n == 0:
                self.needed = needed
                return
            tpdu = buf[tpdu_at:tpdu_at + TPDU_SIZE] if tpdu_at >= 0 else None
            del self._pending[:n]
            self.needed = 0
            yield Frame(buf[msg_at:msg_at + msg_len], tpdu, n)

    @property
    def pending(self) -> int:
        """Bytes received that are not part of a complete frame yet."""
        return len(self._pending)


# ----------------------------------------------------------------------------
# BER-TLV
# ----------------------------------------------------------------------------

@dataclass(frozen=True)
class Tlv:
    """One BER-TLV data object; a constructed one has its children.

    >>> parse(bytes.fromhex("70039F0100"))[0].children
    (Tlv(9F01, 0 bytes),)
    """
    tag: int
    value: bytes
    offset: int
    constructed: bool
    children: Tuple["Tlv", ...] = ()

    def find(self, tag: int) -> Optional["Tlv"]:
        """The first object with `tag` among the children, at any depth."""
        return _find(self.children, tag)

    def __repr__(self) -> str:
        return f"Tlv({self.tag:X}, {len(self.value)} bytes{', constructed' if self.constructed else ''})"


def _walk(data: bytes, start: int, end: int) -> Iterator[Tlv]:
    t = (ctypes.c_char * 24)()
    at = start
    while True:
        nxt = check(lib.kvx_tlv_next(data, end, at, t), "tlv")
        if nxt == 0:
            return
        tag, _, constructed, offset, voff, vlen = struct.unpack("=Iiiiii", t.raw)
        children = tuple(_walk(data, voff, voff + vlen)) if constructed else ()
        yield Tlv(tag, data[voff:voff + vlen], offset, bool(constructed), children)
        at = nxt


def parse(data: bytes) -> List[Tlv]:
    """Every data object of `data`, constructed ones with their children.
    Raises TlvError for a tag, length or value that runs past the data.

    >>> [hex(t.tag) for t in parse(bytes.fromhex("9F02060000000010009A03261220"))]
    ['0x9f02', '0x9a']
    """
    return list(iterate(data))


def iterate(data: bytes) -> Iterator[Tlv]:
    """The data objects of `data` one by one, as parse() gives them.

    >>> next(iterate(bytes.fromhex("5A0841111111111111119F0206000000001000"))).tag == 0x5A
    True
    """
    data = bytes(data)
    return _walk(data, 0, len(data))


def _find(objects: Tuple[Tlv, ...], tag: int) -> Optional[Tlv]:
    for o in objects:
        if o.tag == tag:
            return o
        got = _find(o.children, tag)
        if got is not None:
            return got
    return None


def find(data: bytes, tag: int) -> Optional[bytes]:
    """The value of the first object with `tag`, looking inside constructed
    objects too, or None.

    >>> find(bytes.fromhex("9F02060000000010009F2608AABBCCDDEEFF0011"), 0x9F26).hex()
    'aabbccddeeff0011'
    """
    o = _find(tuple(iterate(data)), tag)
    return None if o is None else o.value
