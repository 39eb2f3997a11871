"""Dialects and messages: ISO 8583 wire formats described as data, and
messages held field by field, packed and unpacked under a dialect; the
library's original record with its own wire format.

Values are ``str`` for every class but b, whose values are ``bytes``.
"""
from __future__ import annotations

import ctypes
import json
import struct
import threading
from itertools import accumulate
from operator import itemgetter
from dataclasses import dataclass
from typing import (Any, Dict, Iterator, List, Mapping, MutableMapping, Optional, Sequence, Tuple,
                    Union)

from ._lib import DIALECT_SIZE, MESSAGE_SIZE, RECORD_SIZE, REPORT_SIZE, has, lib
from .constants import (BitmapKind, DialectProblem, Encoding, Err, FieldClass, Layout, LengthKind, Pad,
                        UnpackStatus, UnpackWarning)
from ._args import have
from .errors import ArgumentError, KvxError, MessageError, SubfieldError, UnpackError, check, error_class

Value = Union[str, bytes]
_DialectBuffer = ctypes.c_char * DIALECT_SIZE
_MessageBuffer = ctypes.c_char * MESSAGE_SIZE
_I32 = struct.Struct("=i")
_U32 = struct.Struct("=I")
_ROW = struct.Struct("=BBHBBBBBB2x")
_OUT_SIZE = 4 * 16384
#: Most paths one read takes (KVX_MSG_PATHS_MAX).
PATHS_MAX = 256


class _Scratch(threading.local):
    """Buffers of one thread for the calls' outputs."""

    def __init__(self) -> None:
        self.store = bytearray(_OUT_SIZE)
        self.out = (ctypes.c_char * _OUT_SIZE).from_buffer(self.store)
        self.view = memoryview(self.store)
        # Field numbers and lengths side by side in one store, read back
        # through int32 views (a slice of which is one C-level copy).
        self.ints = bytearray(2 * 4 * 130)
        self.fields = (ctypes.c_int32 * 130).from_buffer(self.ints)
        self.lengths = (ctypes.c_int32 * 130).from_buffer(self.ints, 4 * 130)
        whole = memoryview(self.ints)
        self.field_ints = whole[:4 * 130].cast("i")
        self.length_ints = whole[4 * 130:].cast("i")
        self.failed = (ctypes.c_int32 * 1)()
        # The lengths of the path reads (PATHS_MAX of them).
        self.path_ints = bytearray(4 * PATHS_MAX)
        self.path_lengths = (ctypes.c_int32 * PATHS_MAX).from_buffer(self.path_ints)
        self.path_length_ints = memoryview(self.path_ints).cast("i")
        self.report = (ctypes.c_char * REPORT_SIZE)()
        # The message that a new Message is built in and an unpack is read
        # from before the Message has a buffer of its own (see Message).
        self.message = _MessageBuffer()
        # What to_dict, unpack and a new Message use, fetched from the
        # thread's store in one lookup; the buffers of the one-call exports
        # as references made once, which ctypes passes as they are (a
        # buffer itself is turned into a new reference at every call).
        self.read = (self.fields, self.lengths, self.out, self.ints, self.view)
        ref = ctypes.byref
        self.unpack = (ref(self.message), ref(self.report), ref(self.fields), ref(self.lengths), ref(self.out),
                       self.ints, self.view, self.report)
        self.build = (ref(self.message), ref(self.failed), ref(self.out), self.view, self.failed)
        self.plan = (ref(self.failed), ref(self.out), self.view, self.failed, ref(self.lengths), self.ints)
        self.paths = (ref(self.failed), ref(self.out), self.view, self.failed, ref(self.path_lengths),
                      self.path_length_ints)


_scratch = _Scratch()
_INTS: Dict[int, struct.Struct] = {}


def _ints(n: int) -> struct.Struct:
    """The packer of `n` int32 in the machine's order, kept for the next call
    (for batches of up to 129 entries, so that the cache stays small)."""
    got = struct.Struct(f"={n}i")
    if n <= 129:
        _INTS[n] = got
    return got

# Per field list (a tuple of field numbers) of a dialect's set: the packed
# numbers, where the b fields sit in the list, and the lengths of the last
# values set with it and those packed (messages of one kind mostly repeat
# them). Bounded so that callers with ever new field lists cannot grow it
# without end.
_PLAN_MAX = 1024


def _set_plan(d: "Dialect", keys: Tuple[int, ...]) -> Optional[List[Any]]:
    """The packed field numbers of `keys`, the indexes of its b fields under
    `d` and no lengths yet; None when a key is not a field number of 0 to
    128."""
    if not all(type(k) is int and 0 <= k <= 128 for k in keys):
        return None
    n = len(keys)
    got = [(_INTS.get(n) or _ints(n)).pack(*keys), tuple(i for i, k in enumerate(keys) if k in d._binary),
           (None, b"")]
    if len(d._plans) < _PLAN_MAX:
        d._plans[keys] = got
    return got


class _ReadPlan:
    """How to cut the values kvx_msg_get_all wrote for one list of fields
    and lengths: the fields, one getter of every value's slice of the text,
    the (field, slice) of each b field, the bytes used; and, once the plan
    has served _MAKE_AFTER reads, a function of its own that cuts them all
    into the dict in one step (`make`)."""

    __slots__ = ("fields", "getter", "binary", "used", "uses", "make")

    def __init__(self, fields: List[int], getter: Any, binary: Tuple[Tuple[int, slice], ...], used: int) -> None:
        self.fields = fields
        self.getter = getter
        self.binary = binary
        self.used = used
        self.uses = 0
        self.make: Optional[Any] = None


# Reads of one plan before it gets its own function: a field list and lengths
# seen once or twice do not pay for writing one.
_MAKE_AFTER = 4


def _read_plan(d: "Dialect", key: bytes, fields: List[int], lengths: List[int]) -> _ReadPlan:
    """The plan of `fields` of `lengths` (both raw in `key`) under `d`."""
    ends = list(accumulate(lengths))
    cuts = list(map(slice, [0, *ends[:-1]], ends))
    getter = itemgetter(*cuts) if len(cuts) > 1 else (lambda t, c=cuts[0]: (t[c],))
    got = _ReadPlan(fields, getter, tuple((k, cuts[i]) for i, k in enumerate(fields) if k in d._binary),
                    ends[-1])
    if len(d._reads) < _PLAN_MAX:
        d._reads[key] = got
    return got


def _make(plan: _ReadPlan) -> Any:
    """The function of `plan`: a dict display of its fields, each the slice
    of the text (t) or, for b, of the bytes (b), the slices bound as
    defaults. Its text holds nothing but the plan's field numbers, which are
    ints of 0 to 128 that the library wrote."""
    binary = {field for field, _ in plan.binary}
    cuts = plan.getter.__reduce__()[1] if len(plan.fields) > 1 else (slice(0, plan.used),)
    names = {f"s{i}": cut for i, cut in enumerate(cuts)}
    items = ", ".join(f"{int(field)}: {'b' if field in binary else 't'}[s{i}]"
                      for i, field in enumerate(plan.fields))
    defaults = ", ".join(f"s{i}=s{i}" for i in range(len(cuts)))
    return eval(f"lambda t, b, {defaults}: {{{items}}}", {"__builtins__": {}}, names)  # noqa: S307


def _entries(d: "Dialect", src: Dict[Any, Any]) -> Optional[Tuple[bytes, bytes, int, bytes]]:
    """The arrays of kvx_msg_set_many for the dict `src` under `d` (packed
    numbers, packed lengths, count, values), without a Python step per field
    in the common case: str values of character fields and bytes of b fields
    (found through the field list's cached plan), joined as one text of 8-bit
    characters. None for anything else (bytes for a character field, a str
    for a b field, a character above 255, a key that is not a field number),
    which the general path of Message._set_all encodes value by value, saying
    which one is wrong."""
    keys = tuple(src)
    plan = d._plans.get(keys) or _set_plan(d, keys)
    if plan is None:
        return None
    texts = list(src.values())
    try:
        for i in plan[1]:
            v = texts[i]
            if type(v) is not bytes:
                return None
            texts[i] = v.decode("latin-1")
        values = "".join(texts).encode("latin-1")
    except (TypeError, UnicodeEncodeError):
        return None
    n = len(keys)
    lengths = list(map(len, texts))
    last = plan[2]
    if lengths != last[0]:
        last = plan[2] = (lengths, (_INTS.get(n) or _ints(n)).pack(*lengths))
    return plan[0], last[1], n, values


def _plan_of_read(d: "Dialect", n: int, ints: bytearray, view: memoryview) -> Tuple[_ReadPlan, bytes]:
    """The read plan of the `n` fields and lengths kvx_msg_get_all or
    kvx_msg_unpack_all wrote to the thread's store, and the bytes of their
    values."""
    key = bytes(ints[:4 * n] + ints[4 * 130:4 * 130 + 4 * n])
    plan = d._reads.get(key) or _read_plan(
        d, key, _scratch.field_ints[:n].tolist(), _scratch.length_ints[:n].tolist())
    return plan, view[:plan.used].tobytes()


def _cut(read: Tuple[_ReadPlan, bytes]) -> Dict[int, Value]:
    """The fields and values of a read plan and its bytes: by the plan's
    own function when it has one, else every value cut out of one decoded
    text in one C-level call, by the plan's getter, and the b ones then
    replaced by their cuts of the bytes (which keeps the fields' order)."""
    plan, blob = read
    make = plan.make
    if make is not None:
        return make(blob.decode("latin-1"), blob)  # type: ignore[no-any-return]
    out = dict(zip(plan.fields, plan.getter(blob.decode("latin-1"))))
    for field, cut in plan.binary:
        out[field] = blob[cut]
    plan.uses += 1
    if plan.uses == _MAKE_AFTER:
        plan.make = _make(plan)
    return out


# Where the subfield tables and rows sit in a KvxDialect.
_TABLE = struct.Struct("=BBBBBBBBHH")
_TABLES_AT = 40 + 129 * 12
_SUBFIELDS_AT = _TABLES_AT + 16 * 12


def _path_id(table: Tuple[int, ...], component: str) -> Optional[int]:
    """The row id that `component` names in a table of `table`'s members,
    read as the library reads it; None when it is no id."""
    try:
        if table[0] in (Layout.POSITIONAL, Layout.BITMAP):
            return int(component, 10) if component.isdigit() else None
        if table[0] == Layout.TLV and table[2] == Encoding.ASCII:
            return int.from_bytes(component.encode("latin-1"), "big")
        return int(component, 16)
    except (ValueError, UnicodeEncodeError):
        return None


def _path_is_binary(d: "Dialect", path: str) -> bool:
    """Whether the value at `path` under `d` is bytes: the row it names is
    of class b, or, for a TLV or BER-TLV tag without a row, the composite
    value around it is. Only asked of paths the library has read, so every
    component before the last names a composite row."""
    got = d._paths.get(path)
    if got is not None:
        return got
    raw = d._buffer.raw
    parts = path.split(".")
    field = int(parts[0]) if parts[0].isdigit() else -1
    cls = d._classes[field] if 0 <= field <= 128 else 0
    composite = raw[40 + 12 * field + 10] if 0 <= field <= 128 else 0
    for component in parts[1:]:
        if not 1 <= composite <= 16:
            break
        table = _TABLE.unpack_from(raw, _TABLES_AT + 12 * (composite - 1))
        want = _path_id(table, component)
        first, count = table[8], table[9]
        for at in range(_SUBFIELDS_AT + 16 * first, _SUBFIELDS_AT + 16 * min(first + count, 256), 16):
            if want is not None and _U32.unpack_from(raw, at)[0] == want:
                cls, composite = raw[at + 4], raw[at + 4 + 10]
                break
        else:
            break
    got = cls == FieldClass.B
    if len(d._paths) < _PLAN_MAX:
        d._paths[path] = got
    return got


def _path_values(paths: List[str], binary: List[bool], lengths: List[int], blob: bytes) -> Dict[str, Value]:
    """The dict of the values of `paths` (bytes where `binary` says) whose
    lengths (or KVX_ERR_ABSENT) are `lengths`, cut in order out of `blob`."""
    got: Dict[str, Value] = {}
    text = blob.decode("latin-1")
    at = 0
    for path, b, n in zip(paths, binary, lengths):
        if n >= 0:
            end = at + n
            got[path] = blob[at:end] if b else text[at:end]
            at = end
    return got


# The arrays of path texts of kvx_msg_get_paths, per list of paths (any
# dialect's: the library only reads them), bounded as the dialects' caches.
_PATH_ARGS: Dict[Tuple[str, ...], Any] = {}


def _path_args(paths: List[str]) -> Any:
    """The array of the texts of `paths` for kvx_msg_get_paths, kept for the
    next call; raises for a list the library would not take."""
    try:
        got = _PATH_ARGS.get(tuple(paths))
    except TypeError:  # a path that is not hashable, refused below
        got = None
    if got is not None:
        return got
    n = len(paths)
    if n > PATHS_MAX:
        raise ArgumentError(Err.LENGTH, f"get paths: {n} paths, at most {PATHS_MAX}")
    got = (ctypes.c_char_p * max(n, 1))(*map(_path_text, paths))
    if len(_PATH_ARGS) < _PLAN_MAX:
        _PATH_ARGS[tuple(paths)] = got
    return got


def _path_text(path: object, where: str = "get path") -> bytes:
    """`path` as the library's text. A character outside ASCII, or a NUL
    that would end the text early, is refused here (KVX_ERR_PATH): put in
    its place, a "?" could spell another TLV tag."""
    if type(path) is not str:
        raise TypeError(f"a path is str, not {type(path).__name__}")
    if not path.isascii() or "\0" in path:
        raise SubfieldError(Err.PATH, f"{where} {path!r}")
    return path.encode("ascii")


_set_many = lib.kvx_msg_set_many
_build = getattr(lib, "kvx_msg_build", None)
_unpack_all = getattr(lib, "kvx_msg_unpack_all", None)
_get_many = lib.kvx_msg_get_many
_get_all = lib.kvx_msg_get_all
_fields = lib.kvx_msg_fields
_unpack = lib.kvx_msg_unpack
_pack = lib.kvx_msg_pack
_clear = lib.kvx_msg_clear


# ----------------------------------------------------------------------------
# Dialects
# ----------------------------------------------------------------------------

@dataclass(frozen=True)
class FieldFormat:
    """The format of one field of a dialect (KvxDialectField).

    >>> Dialect.builtin("iso87ascii").field(3).max_length
    6
    """
    field_class: FieldClass
    length_kind: LengthKind
    max_length: int
    prefix_encoding: Encoding
    value_encoding: Encoding
    pad: Pad
    pad_char: int
    odd_pad: Pad
    odd_nibble: int


class Dialect:
    """One ISO 8583 wire format (KvxDialect).

    >>> import kvx
    >>> d = kvx.Dialect.builtin("iso87ascii")
    >>> d.name, d.field(4).max_length
    ('iso87ascii', 12)
    """

    __slots__ = ("_buffer", "_ref", "_classes", "_binary", "_defined", "_plans", "_reads", "_paths", "__weakref__")

    def __init__(self, raw: bytes) -> None:
        """A dialect from the 5,876 bytes of a KvxDialect."""
        if len(raw) != DIALECT_SIZE:
            raise ValueError(f"a dialect is {DIALECT_SIZE} bytes, got {len(raw)}")
        self._buffer = _DialectBuffer.from_buffer_copy(raw)
        self._ref = ctypes.byref(self._buffer)  # for the one-call exports
        self._classes = tuple(raw[40 + 12 * n] for n in range(129))
        self._binary = frozenset(n for n in range(1, 129) if self._classes[n] == FieldClass.B)
        # The fields kvx_msg_get reads (or finds absent) under the dialect.
        self._defined = frozenset([0, *(n for n in range(2, 129) if 1 <= self._classes[n] <= FieldClass.ZD)])
        self._plans: Dict[Tuple[int, ...], List[Any]] = {}
        self._reads: Dict[bytes, _ReadPlan] = {}
        self._paths: Dict[str, bool] = {}

    @classmethod
    def builtin(cls, name: str) -> "Dialect":
        """A built-in dialect by name ("kvx", "iso87ascii", "iso87binary").

        >>> Dialect.builtin("iso87binary").name
        'iso87binary'
        """
        buf = _DialectBuffer()
        check(lib.kvx_dialect_builtin(name.encode("ascii", "replace"), buf), "Dialect.builtin")
        return cls(buf.raw)

    @staticmethod
    def builtin_names() -> List[str]:
        """The names of the built-in dialects.

        >>> "iso87ascii" in Dialect.builtin_names()
        True
        """
        names = []
        i = 0
        while True:
            n = lib.kvx_dialect_builtin_name(i)
            if n is None:
                return names
            names.append(n.decode("ascii"))
            i += 1

    @classmethod
    def from_json(cls, text: str) -> "Dialect":
        """A dialect from the JSON form of the kvx tool.

        >>> d = Dialect.from_json(Dialect.builtin("iso87ascii").to_json())  # doctest: +SKIP
        """
        have("kvx_dialect_from_json_report")
        data = text.encode("utf-8")
        buf = _DialectBuffer()
        report = (ctypes.c_char * 32)()
        r = lib.kvx_dialect_from_json_report(data, len(data), buf, report)
        if r < 0:
            field, problem, offset = struct.unpack_from("=iii", report)
            member = report.raw[12:32].split(b"\0", 1)[0].decode("ascii", "replace")
            text_of = lib.kvx_dialect_problem_text(problem)
            where = f"Dialect.from_json: {text_of.decode('ascii') if text_of else problem}"
            where += f" (field {field}" + (f", member {member!r}" if member else "") + \
                (f", byte {offset})" if offset >= 0 else ")")
            raise error_class(r)(r, where)
        return cls(buf.raw)

    def to_json(self) -> str:
        """The dialect in the JSON form of the kvx tool.

        >>> Dialect.builtin("kvx").to_json()  # doctest: +SKIP
        """
        have("kvx_dialect_to_json")
        s = _scratch
        r = check(lib.kvx_dialect_to_json(self._buffer, s.out, _OUT_SIZE), "Dialect.to_json")
        return bytes(s.view[:r]).decode("utf-8")

    def notes(self) -> str:
        """How a built-in dialect departs from the table it follows ("" for
        none, or for a dialect that is not built in).

        >>> isinstance(Dialect.builtin("iso87ascii").notes(), str)
        True
        """
        if not has("kvx_dialect_builtin_notes"):
            return ""
        n = lib.kvx_dialect_builtin_notes(self.name.encode("ascii", "replace"))
        return n.decode("utf-8", "replace") if n else ""

    @property
    def raw(self) -> bytes:
        """The KvxDialect's bytes."""
        return self._buffer.raw

    @property
    def name(self) -> str:
        """The dialect's name."""
        return self._buffer.raw[:32].split(b"\0", 1)[0].decode("ascii", "replace")

    @property
    def bitmap_kind(self) -> BitmapKind:
        """How the dialect carries fields 65 to 128."""
        return BitmapKind(self._buffer.raw[34])

    def field(self, number: int) -> FieldFormat:
        """The format of field `number` (2 to 128).

        >>> Dialect.builtin("iso87ascii").field(2).length_kind
        <LengthKind.LL: 1>
        """
        if not 0 <= number <= 128:
            raise MessageError(Err.FIELD, f"Dialect.field({number})")
        v = _ROW.unpack_from(self._buffer.raw, 40 + 12 * number)

        def known(kind: Any, x: int) -> Any:
            try:
                return kind(x)
            except ValueError:
                return x
        return FieldFormat(known(FieldClass, v[0]), known(LengthKind, v[1]), v[2], known(Encoding, v[3]),
                           known(Encoding, v[4]), known(Pad, v[5]), v[6], known(Pad, v[7]), v[8])

    def with_field(self, number: int, fmt: Optional[FieldFormat] = None, **changes: int) -> "Dialect":
        """A copy with field `number` set to `fmt`, or changed in the members
        named by keyword; the copy is checked.

        >>> d = Dialect.builtin("iso87ascii").with_field(48, max_length=120)
        >>> d.field(48).max_length
        120
        """
        if not 2 <= number <= 128:
            raise MessageError(Err.FIELD, f"Dialect.with_field({number})")
        base = fmt or self.field(number)
        values = {**base.__dict__, **changes}
        raw = bytearray(self._buffer.raw)
        _ROW.pack_into(raw, 40 + 12 * number, int(values["field_class"]), int(values["length_kind"]),
                       int(values["max_length"]), int(values["prefix_encoding"]), int(values["value_encoding"]),
                       int(values["pad"]), int(values["pad_char"]), int(values["odd_pad"]),
                       int(values["odd_nibble"]))
        d = Dialect(bytes(raw))
        d.check()
        return d

    def diagnose(self) -> Tuple[int, Union[DialectProblem, int]]:
        """The first problem found: (field, problem); (0, OK) for none. A
        problem code this package does not know (from a newer library) is
        given as the plain int.

        >>> Dialect.builtin("kvx").diagnose()
        (0, <DialectProblem.OK: 0>)
        """
        p = (ctypes.c_int32 * 2)()
        lib.kvx_dialect_diagnose(self._buffer, p)
        try:
            return p[0], DialectProblem(p[1])
        except ValueError:
            return p[0], p[1]

    def check(self) -> None:
        """Raises MessageError (KVX_ERR_DIALECT) naming the field and the
        problem when the dialect is not valid.

        >>> Dialect.builtin("iso87ascii").check()
        """
        field, problem = self.diagnose()
        if problem != DialectProblem.OK:
            text = lib.kvx_dialect_problem_text(problem).decode("ascii")
            raise MessageError(Err.DIALECT, f"dialect {self.name!r}, field {field}: {text}")

    def __eq__(self, other: object) -> bool:
        return isinstance(other, Dialect) and self.raw == other.raw

    def __hash__(self) -> int:
        return hash(self.raw)

    def __repr__(self) -> str:
        return f"Dialect({self.name!r})"


_builtins: Dict[str, Dialect] = {}


def _dialect(d: Union[Dialect, str]) -> Dialect:
    if isinstance(d, Dialect):
        return d
    got = _builtins.get(d)
    if got is None:
        got = _builtins[d] = Dialect.builtin(d)
    return got


# ----------------------------------------------------------------------------
# Unpack report
# ----------------------------------------------------------------------------

_ReportBuffer = ctypes.c_char * REPORT_SIZE
_new_report = object.__new__
_REPORT = struct.Struct("=iiiiiI")


class UnpackReport:
    """What an unpack did (KvxUnpackReport): why it stopped (status), at
    which field and byte offset, the bytes that field needed, the bytes used
    (consumed) and the warnings.

    >>> _, r = Message.unpack("iso87ascii", b"0800" + bytes.fromhex("00") * 0 + b"0000000000000000")
    >>> r.status, r.consumed
    (<UnpackStatus.OK: 0>, 20)
    """

    __slots__ = ("_raw",)

    def __init__(self, raw: Any) -> None:
        self._raw = raw

    def _values(self) -> Tuple[int, ...]:
        return _REPORT.unpack(bytes(self._raw))

    @property
    def status(self) -> UnpackStatus:
        return UnpackStatus(self._values()[0])

    @property
    def field(self) -> int:
        return self._values()[1]

    @property
    def offset(self) -> int:
        return self._values()[2]

    @property
    def needed(self) -> int:
        return self._values()[3]

    @property
    def consumed(self) -> int:
        return self._values()[4]

    @property
    def warnings(self) -> UnpackWarning:
        return UnpackWarning(self._values()[5])

    def __repr__(self) -> str:
        s, f, o, n, c, w = self._values()
        return (f"UnpackReport(status={UnpackStatus(s).name}, field={f}, offset={o}, needed={n}, "
                f"consumed={c}, warnings={w:#x})")

    def __str__(self) -> str:
        if self.status == UnpackStatus.OK:
            return f"unpacked, {self.consumed} bytes used"
        return (f"{self.status.name.lower()} at field {self.field}, byte {self.offset}, "
                f"{self.needed} bytes needed")


# ----------------------------------------------------------------------------
# Messages
# ----------------------------------------------------------------------------

_MASKED = (2, 34, 35, 36, 45, 52)


def _mask(field: int, value: str) -> str:
    """The tool's masking: PANs keep their first 6 and last 4 digits with at
    least 6 hidden, the other card data is hidden whole."""
    n = len(value)
    if field in (2, 34):
        last = min(4, n - 6) if n > 6 else 0
        first = min(6, n - 6 - last) if n > 6 + last else 0
        return value[:first] + "*" * (n - first - last) + value[n - last:]
    return "*" * n


def _printable(b: bytes) -> bool:
    return all(0x20 <= c <= 0x7E for c in b)


def _encode(d: "Dialect", field: int, value: Any, where: str) -> bytes:
    """`value` of `field` as the library takes it: str as Latin-1 (refused
    for a b field and, naming `where` and the field, for characters outside
    Latin-1), bytes as they are."""
    if isinstance(value, str):
        if 0 < field <= 128 and d._classes[field] == FieldClass.B:
            raise TypeError(f"field {field} is b: give its value as bytes")
        try:
            return value.encode("latin-1")
        except UnicodeEncodeError:
            raise MessageError(Err.VALUE_CLASS, f"{where} {field}") from None
    if isinstance(value, (bytes, bytearray, memoryview)):
        return bytes(value)
    raise TypeError(f"field {field}: a value is str or bytes, not {type(value).__name__}")


class Message(MutableMapping[int, Value]):
    """One ISO 8583 message as field values (KvxMessage), tied to the
    dialect its values are set and read under. Field 0 is the message type;
    iteration goes in field order.

    >>> m = Message("iso87ascii", {0: "0200", 3: "000000", 4: "1000"})
    >>> m[4], 11 in m, list(m)
    ('000000001000', False, [0, 3, 4])
    """

    # A Message gets its KvxMessage (_buffer, 19.5 KB) only when a call needs
    # it: one built from a dict is built and packed in the thread's scratch
    # message in one call (kvx_msg_build), one unpacked is unpacked and read
    # there in one call (kvx_msg_unpack_all). Until then _source says how to
    # make the buffer again (the same build, or the same unpack, which give
    # the same message), and __getattr__ makes it on first use. _wire is the
    # packed message under its own dialect while nothing changed, _values the
    # fields and values read (a dict, or the read plan and the bytes not yet
    # cut into values); both are dropped by every change.
    __slots__ = ("_dialect", "_buffer", "_source", "_wire", "_values")

    def __init__(self, dialect: Union[Dialect, str] = "iso87ascii",
                 fields: Optional[Mapping[int, Value]] = None) -> None:
        self._dialect = d = dialect if type(dialect) is Dialect else _dialect(dialect)
        self._wire = self._values = None
        if fields and _build is not None and type(fields) is dict:
            entries = _entries(d, fields)
            if entries is not None:
                message, failed_ref, out, view, failed = _scratch.build
                r = _build(d._ref, message, entries[0], entries[1], entries[2], entries[3],
                           len(entries[3]), failed_ref, out, _OUT_SIZE)
                if r >= 0:
                    self._source = entries
                    self._wire = view[:r].tobytes()
                    return
                at = failed[0]
                if at < entries[2]:
                    keys = tuple(fields)
                    raise error_class(r)(r, f"set field {keys[at]}" if 0 <= at else "set fields")
                # The values are good but the message cannot be packed yet
                # (no message type, say): kept the usual way.
        self._source = None
        self._buffer = _MessageBuffer()
        _clear(self._buffer)
        if fields:
            self._set_all(fields)

    def __getattr__(self, name: str) -> Any:
        # Only an unset _buffer comes here: it is made from _source.
        if name != "_buffer":
            raise AttributeError(name)
        buffer = _MessageBuffer()
        d = self._dialect
        source = self._source
        if len(source) == 4:
            r = _build(d._buffer, buffer, source[0], source[1], source[2], source[3], len(source[3]), None,
                       _scratch.out, _OUT_SIZE)
        else:
            r = _unpack(d._buffer, source[0], len(source[0]), buffer, None)
        check(r, "message")
        self._buffer = buffer
        self._source = None
        return buffer

    def _changed(self) -> None:
        self._wire = self._values = None

    @property
    def dialect(self) -> Dialect:
        """The dialect the message's values are set and read under."""
        return self._dialect

    def _encode(self, field: int, value: Any) -> bytes:
        return _encode(self._dialect, field, value, "field")

    def _decode(self, field: int, raw: Any) -> Value:
        if 0 < field <= 128 and self._dialect._classes[field] == FieldClass.B:
            return bytes(raw)
        return str(raw, "latin-1")

    def __setitem__(self, field: int, value: Value) -> None:
        if type(field) is not int or not 0 <= field <= 128:
            # ctypes would pass a wider int cut to its low 32 bits.
            raise MessageError(Err.FIELD, f"set field {field!r}")
        b = self._encode(field, value)
        check(lib.kvx_msg_set(self._dialect._buffer, self._buffer, field, b, len(b)), f"set field {field}")
        self._changed()

    def update(self, *args: Any, **kwargs: Any) -> None:  # type: ignore[override]
        """Sets many fields in one library call, all or none: a refused value
        leaves the message as it was and raises naming its field.

        >>> m = Message("iso87ascii")
        >>> m.update({0: "0800", 70: "301"})
        >>> m.to_dict()
        {0: '0800', 70: '301'}
        """
        if kwargs:
            raise TypeError("field numbers are not keywords")
        if args:
            self._set_all(args[0])

    def _set_all(self, src: Any) -> None:
        d = self._dialect
        if type(src) is dict:
            if not src:
                return
            entries = _entries(d, src)
            if entries is not None:
                n = entries[2]
                r = _set_many(d._buffer, self._buffer, entries[0], entries[1], n, entries[3], len(entries[3]),
                              _scratch.failed)
                if r < 0:
                    at = _scratch.failed[0]
                    keys = tuple(src)
                    raise error_class(r)(r, f"set field {keys[at]}" if 0 <= at < n else "set fields")
                self._changed()
                return
            fields = list(src)
            given = list(src.values())
        else:
            pairs = list(src.items() if isinstance(src, Mapping) else src)
            fields = [k for k, _ in pairs]
            given = [v for _, v in pairs]
        n = len(fields)
        if n == 0:
            return
        for k in fields:
            # An int outside 0 to 128 is no field, as for __setitem__ (struct
            # would refuse one beyond int32 with its own error); a key that
            # is not an int stays a TypeError.
            if type(k) is not int:
                raise TypeError(f"field numbers are int, not {type(k).__name__}")
            if not 0 <= k <= 128:
                raise MessageError(Err.FIELD, f"set field {k}")
        parts = [self._encode(k, v) for k, v in zip(fields, given)]
        values = b"".join(parts)
        s = _scratch
        ints = _INTS.get(n) or _ints(n)
        r = _set_many(d._buffer, self._buffer, ints.pack(*fields), ints.pack(*map(len, parts)), n,
                      values, len(values), s.failed)
        if r < 0:
            at = s.failed[0]
            raise error_class(r)(r, f"set field {fields[at]}" if 0 <= at < n else "set fields")
        self._changed()

    def _read(self) -> Optional[Dict[int, Value]]:
        """The fields and values already read (unpacked, or read before by
        to_dict), kept for the next reads; None when none were."""
        v = self._values
        if v is None or type(v) is dict:
            return v
        got = self._values = _cut(v)
        return got

    def __getitem__(self, field: int) -> Value:
        if type(field) is not int or not 0 <= field <= 128:
            raise KeyError(field)
        v = self._values
        if v is not None:
            got = (v if type(v) is dict else self._read()).get(field)  # type: ignore[union-attr]
            if got is not None:
                return got
            if field in self._dialect._defined:
                # Every field that kvx_msg_get reads is in the values read.
                raise KeyError(field)
        s = _scratch
        r = lib.kvx_msg_get(self._dialect._buffer, self._buffer, field, s.out, _OUT_SIZE)
        if r < 0:
            if r == Err.ABSENT:
                raise KeyError(field)
            check(r, f"get field {field}")
        return self._decode(field, s.view[:r])

    def __contains__(self, field: object) -> bool:
        if type(field) is not int or not 0 <= field <= 128:
            return False
        known = self._read()
        if known is not None:
            # Every field that kvx_msg_get reads is in it.
            return field in known
        r = lib.kvx_msg_get(self._dialect._buffer, self._buffer, field, None, 0)
        return r >= 0 or r == Err.CAPACITY

    def __delitem__(self, field: int) -> None:
        """Removes a field: the message is built again without it."""
        values = self.to_dict()
        if field not in values:
            raise KeyError(field)
        del values[field]
        header = self.header if self._dialect._classes[1] else None
        lib.kvx_msg_clear(self._buffer)
        self._changed()
        self.update(values)
        if header is not None:
            self.header = header

    def fields(self) -> List[int]:
        """The present fields in order, 0 first when the message type is set.

        >>> Message("iso87ascii", {0: "0200", 11: "000001"}).fields()
        [0, 11]
        """
        known = self._read()
        if known is not None:
            return list(known)
        s = _scratch
        n = check(lib.kvx_msg_fields(self._dialect._buffer, self._buffer, s.fields, 130), "fields")
        return s.fields[:n]

    def __iter__(self) -> Iterator[int]:
        return iter(self.fields())

    def __len__(self) -> int:
        known = self._read()
        return len(known) if known is not None else len(self.fields())

    def to_dict(self) -> Dict[int, Value]:
        """Every present field and its value, in field order, read in one
        library call.

        >>> Message("iso87ascii", {0: "0200", 3: "000000"}).to_dict()
        {0: '0200', 3: '000000'}
        """
        v = self._values
        if v is not None:
            # Values unpacked and not yet cut are cut for the caller; the
            # plan and bytes stay for the next read.
            return v.copy() if type(v) is dict else _cut(v)
        fields_out, lengths_out, out, ints, view = _scratch.read
        d = self._dialect
        n = _get_all(d._buffer, self._buffer, fields_out, lengths_out, 130, out, _OUT_SIZE)
        if n < 0:
            check(n, "get fields")
        if n == 0:
            return {}
        got = _cut(_plan_of_read(d, n, ints, view))
        self._values = got.copy()
        return got

    def get_path(self, path: str, default: Optional[Value] = None) -> Optional[Value]:
        """The value at `path` ("48.22", "127.25.3", "55.9F26"; a field's
        number alone reads the field) as the composite value holds it,
        padding kept: bytes when its row is of class b (or, for a tag
        without a row, when the value around it is), else str; `default`
        when the field or subfield is absent. Refusals (a path its dialect
        cannot read, a value that does not read under its table) raise
        naming the path.

        >>> Message("iso87ascii", {0: "0200", 4: "1000"}).get_path("4")
        '000000001000'
        """
        have("kvx_msg_get_path")
        d = self._dialect
        s = _scratch
        r = lib.kvx_msg_get_path(d._buffer, self._buffer, _path_text(path), s.out, _OUT_SIZE)
        if r < 0:
            if r == Err.ABSENT:
                return default
            check(r, f"get path {path!r}")
        raw = s.view[:r]
        return bytes(raw) if _path_is_binary(d, path) else str(raw, "latin-1")

    def get_paths(self, paths: Sequence[str]) -> Dict[str, Value]:
        """The values at `paths` (at most PATHS_MAX) read in one library
        call, each as get_path gives it, by path in the order given; absent
        fields and subfields are left out, as to_dict leaves out absent
        fields. A refused path raises naming it, and nothing is read.
        PathSet reads the same paths from message after message with the
        work of the paths done once.

        >>> Message("iso87ascii", {0: "0200", 4: "1000"}).get_paths(["4", "11"])
        {'4': '000000001000'}
        """
        have("kvx_msg_get_paths")
        paths = list(paths)
        n = len(paths)
        texts = _path_args(paths)
        d = self._dialect
        failed_ref, out_ref, view, failed, lengths_ref, length_ints = _scratch.paths
        failed[0] = -1
        r = lib.kvx_msg_get_paths(d._ref, self._buffer, texts, n, lengths_ref, out_ref, _OUT_SIZE, failed_ref)
        if r < 0:
            at = failed[0]
            check(r, f"get path {paths[at]!r}" if 0 <= at < n and r != Err.CAPACITY else "get paths")
        lengths = length_ints[:n].tolist()
        binary = [k >= 0 and _path_is_binary(d, p) for p, k in zip(paths, lengths)]
        return _path_values(paths, binary, lengths, view[:r].tobytes())

    @property
    def header(self) -> Optional[Value]:
        """The network header of a dialect that has one (fields[1]), or None
        when the message has none; assigning sets it (kvx_msg_set_header)."""
        s = _scratch
        r = lib.kvx_msg_get_header(self._dialect._buffer, self._buffer, s.out, _OUT_SIZE)
        if r == Err.ABSENT:
            return None
        check(r, "get header")
        raw = s.view[:r]
        return bytes(raw) if self._dialect._classes[1] == FieldClass.B else str(raw, "latin-1")

    @header.setter
    def header(self, value: Value) -> None:
        b = value if isinstance(value, bytes) else self._encode(0, value)
        check(lib.kvx_msg_set_header(self._dialect._buffer, self._buffer, b, len(b)), "set header")
        self._changed()

    @property
    def mti(self) -> Optional[str]:
        """The message type (field 0), or None."""
        v = self.get(0)
        return v if isinstance(v, str) else None

    def pack(self, dialect: Union[Dialect, str, None] = None) -> bytes:
        """The wire bytes under `dialect` (the message's own by default).

        >>> Message("iso87ascii", {0: "0800", 70: "301"}).pack()
        b'080080000000000000000400000000000000301'
        """
        own = dialect is None or dialect is self._dialect
        if own and self._wire is not None:
            return self._wire
        d = self._dialect if own else _dialect(dialect)  # type: ignore[arg-type]
        s = _scratch
        n = _pack(d._buffer, self._buffer, s.out, _OUT_SIZE)
        if n < 0:
            check(n, "pack")
        wire = s.view[:n].tobytes()
        if own:
            self._wire = wire
        return wire

    @classmethod
    def unpack(cls, dialect: Union[Dialect, str], data: bytes) -> Tuple["Message", UnpackReport]:
        """The message in the wire bytes `data`, and the unpack's report.
        Raises UnpackError, with the report, its field and offset, when the
        bytes cannot be unpacked.

        >>> m, report = Message.unpack("iso87ascii", Message("iso87ascii", {0: "0800", 70: "301"}).pack())
        >>> m[70], report.consumed
        ('301', 39)
        """
        m = cls.__new__(cls)
        m._dialect = d = dialect if type(dialect) is Dialect else _dialect(dialect)
        m._wire = None
        if type(data) is not bytes:
            data = bytes(data)
        if _unpack_all is not None and len(data) <= _OUT_SIZE // 2:
            # Unpacked and read in the thread's scratch message; the Message
            # keeps the bytes to unpack again when it needs its own buffer.
            message, report_ref, fields, lengths, out, ints, view, report = _scratch.unpack
            n = _unpack_all(d._ref, data, len(data), message, report_ref, fields, lengths, 130, out, _OUT_SIZE)
            if n < 0:
                if n == Err.UNPACK:
                    raise UnpackError(n, "unpack", UnpackReport(report.raw))
                check(n, "unpack")
            m._source = (data,)
            if n:
                m._values = _plan_of_read(d, n, ints, view)
            else:
                m._values = {}
            got = _new_report(UnpackReport)
            got._raw = report.raw
            return m, got
        m._source = m._values = None
        m._buffer = _MessageBuffer()
        report = _ReportBuffer()
        r = _unpack(d._buffer, data, len(data), m._buffer, report)
        if r < 0:
            if r == Err.UNPACK:
                raise UnpackError(r, "unpack", UnpackReport(report))
            check(r, "unpack")
        return m, UnpackReport(report)

    def copy(self) -> "Message":
        """An independent copy."""
        m = Message.__new__(Message)
        m._dialect = self._dialect
        m._source = self._source
        m._wire = self._wire
        v = self._values
        m._values = v.copy() if type(v) is dict else v
        if m._source is None:
            m._buffer = _MessageBuffer.from_buffer_copy(self._buffer)
        return m

    def _shown(self, mask: bool) -> List[Tuple[int, str, bool, bool]]:
        """(field, text, is hex, masked) for every present field."""
        rows = []
        for field, v in self.to_dict().items():
            if isinstance(v, bytes):
                text, hexed = v.hex().upper(), True
            elif _printable(v.encode("latin-1")):
                text, hexed = v, False
            else:
                text, hexed = v.encode("latin-1").hex().upper(), True
            masked = mask and field in _MASKED
            if masked:
                text = "*" * len(text) if hexed else _mask(field, text)
            rows.append((field, text, hexed, masked))
        return rows

    def describe(self, mask: bool = True) -> str:
        """A text of the message, one line a field; card data (fields 2, 34,
        35, 36, 45, 52) masked as the kvx tool masks it unless mask=False.

        >>> print(Message("iso87ascii", {0: "0200", 2: "4761739001010119"}).describe())
        dialect       iso87ascii
        message type  0200
            2  476173******0119
        """
        lines = [f"dialect       {self._dialect.name}"]
        rows = self._shown(mask)
        for field, text, hexed, _ in rows:
            if field == 0:
                lines.append(f"message type  {text}")
            else:
                lines.append(f"{field:5d}  {text}" + ("  (hex)" if hexed else ""))
        return "\n".join(lines)

    def to_json(self, mask: bool = False) -> str:
        """The message in the JSON form of 'kvx describe --json', which
        'kvx pack --json' takes back: {"dialect", "mti", "fields": {"N":
        {"value" | "hex"}}}; with mask=True card data is masked and marked
        "masked" (such a message cannot be packed again).

        Unmasked by default, unlike describe() and 'kvx describe --json':
        this is the form that packs again, so card numbers, tracks and PIN
        blocks appear in clear; give mask=True for text that is logged or
        shown.

        >>> Message("iso87ascii", {0: "0800", 70: "301"}).to_json()
        '{"dialect": "iso87ascii", "mti": "0800", "fields": {"70": {"value": "301"}}}'
        """
        doc: Dict[str, Any] = {"dialect": self._dialect.name}
        fields: Dict[str, Any] = {}
        for field, text, hexed, masked in self._shown(mask):
            if field == 0:
                doc["mti"] = text
                continue
            item: Dict[str, Any] = {"hex" if hexed else "value": text}
            if masked:
                item["masked"] = True
            fields[str(field)] = item
        doc["fields"] = fields
        return json.dumps(doc)

    @classmethod
    def from_json(cls, dialect: Union[Dialect, str], text: str) -> "Message":
        """A message from the JSON form of 'kvx describe --json' (or of
        to_json); a field marked "masked" is refused.

        >>> Message.from_json("iso87ascii", '{"mti": "0800", "fields": {"70": "301"}}')[70]
        '301'
        """
        d = _dialect(dialect)
        try:
            doc = json.loads(text)
        except ValueError as e:
            raise MessageError(Err.VALUE_CLASS, f"from_json: not JSON ({e.msg})") from None
        if not isinstance(doc, dict):
            raise MessageError(Err.VALUE_CLASS, "from_json: an object with \"mti\" and \"fields\" is needed")
        values: Dict[int, Value] = {}
        if "mti" in doc:
            values[0] = str(doc["mti"])
        for key, item in (doc.get("fields") or {}).items():
            if not key.isdigit() or not 1 <= int(key) <= 128:
                raise MessageError(Err.FIELD, f"from_json: \"fields\" names {key!r}")
            field = int(key)
            binary = d._classes[field] == FieldClass.B
            if isinstance(item, str):
                hexed, v = binary, item
            elif isinstance(item, dict) and (("value" in item) != ("hex" in item)):
                if item.get("masked"):
                    raise MessageError(Err.VALUE_CLASS, f"from_json: field {field} is masked")
                hexed = "hex" in item
                v = item["hex"] if hexed else item["value"]
                if not hexed and binary:
                    raise MessageError(Err.VALUE_CLASS, f"from_json: field {field} is b: give \"hex\"")
            else:
                raise MessageError(Err.VALUE_CLASS, f"from_json: field {field} needs \"value\" or \"hex\"")
            if hexed:
                try:
                    raw = bytes.fromhex(v)
                except ValueError:
                    raise MessageError(Err.VALUE_CLASS, f"from_json: field {field} is not hex") from None
                values[field] = raw if binary else raw.decode("latin-1")
            else:
                values[field] = v
        return cls(d, values)

    def __eq__(self, other: object) -> bool:
        if isinstance(other, Message):
            return self.to_dict() == other.to_dict()
        return NotImplemented

    def __repr__(self) -> str:
        return f"Message({self._dialect.name!r}, <{len(self)} fields>)"


# ----------------------------------------------------------------------------
# The original record (the library's own format)
# ----------------------------------------------------------------------------

_RecordBuffer = ctypes.c_char * RECORD_SIZE


class Record:
    """The original MessageRecord with kvx_setbit, kvx_getbit, kvx_clearbit,
    kvx_isotostr and kvx_strtoiso_report; values are text as those functions
    take and give them.

    >>> r = Record()
    >>> r.setbit(0, "0200"); r.setbit(11, "123456")
    >>> Record.unpack(r.pack())[0].getbit(11)
    '123456'
    """

    __slots__ = ("_buffer",)

    def __init__(self) -> None:
        self._buffer = _RecordBuffer()
        lib.kvx_clearbit(self._buffer)

    def setbit(self, field: int, value: str) -> None:
        """kvx_setbit: stores a field (field 0 takes 4 characters)."""
        b = value.encode("latin-1")
        if field == 0 and len(b) != 4:
            raise MessageError(Err.VALUE_LENGTH, "setbit field 0")
        if lib.kvx_setbit(self._buffer, field, b, len(b)) < 0:
            raise MessageError(Err.FIELD if not 0 <= field <= 128 or field == 1 else Err.MESSAGE_FULL,
                               f"setbit field {field}")

    def getbit(self, field: int) -> Optional[str]:
        """kvx_getbit: the field's text, blanks trimmed; None when absent."""
        out = ctypes.create_string_buffer(1100)
        if lib.kvx_getbit(self._buffer, field, out) < 0:
            if not 0 <= field <= 128 or field == 1:
                raise MessageError(Err.FIELD, f"getbit field {field}")
            return None
        return out.value.decode("latin-1")

    def clear(self) -> None:
        """kvx_clearbit: every field absent."""
        lib.kvx_clearbit(self._buffer)

    def pack(self) -> bytes:
        """kvx_isotostr: the wire bytes."""
        out = ctypes.create_string_buffer(2101)
        n = lib.kvx_isotostr(out, self._buffer)
        if n < 0:
            raise MessageError(Err.MESSAGE, "isotostr")
        return out.raw[:n]

    @classmethod
    def unpack(cls, data: bytes) -> Tuple["Record", UnpackReport]:
        """kvx_strtoiso_report: the record and the report; UnpackError (with
        the report) when the bytes cannot be unpacked."""
        r = cls()
        report = _ReportBuffer()
        data = bytes(data)
        if lib.kvx_strtoiso_report(data, len(data), r._buffer, report) < 0:
            raise UnpackError(Err.UNPACK, "strtoiso", UnpackReport(report))
        return r, UnpackReport(report)
