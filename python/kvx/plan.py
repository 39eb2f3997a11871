"""Work done once for messages of one shape: message plans, which pack
values straight into wire bytes and read wire bytes straight back into
values (kvx_msg_plan_*), and path sets, which read the same paths from
message after message (kvx_paths_prepare, kvx_msg_get_path_set).

Both are prepared under a dialect and keep it; neither changes once
prepared (but for a plan's note of the last lengths packed, replaced whole),
so either may be used by any number of threads at once.
"""
from __future__ import annotations

import ctypes
from typing import Any, Dict, Iterable, List, Mapping, Optional, Sequence, Tuple, Union

from ._args import have
from ._lib import PATH_SET_SIZE, PLAN_SIZE, lib
from .constants import Err
from .errors import ArgumentError, KvxError, MessageError, UnpackError, check, error_class
from .message import (_OUT_SIZE, PATHS_MAX, Dialect, Message, UnpackReport, Value, _dialect, _INTS, _ints,
                      _encode, _path_is_binary, _path_text, _path_values, _read_plan, _scratch, _cut)

#: Most fields in a plan: fields 2 to 128 (KVX_MSG_PLAN_FIELDS).
PLAN_FIELDS = 127

_plan_pack = getattr(lib, "kvx_msg_plan_pack", None)
_plan_unpack = getattr(lib, "kvx_msg_plan_unpack", None)
_get_path_set = getattr(lib, "kvx_msg_get_path_set", None)

_PlanBuffer = ctypes.c_char * PLAN_SIZE
_PathSetBuffer = ctypes.c_char * PATH_SET_SIZE


class MessagePlan:
    """Messages of one message type carrying one list of fields under a
    dialect, packed and unpacked with no Message between: `pack(values)`
    gives the bytes that Message(dialect, {0: mti, **fields}).pack() gives,
    `unpack(wire)` the fields and values that Message.unpack reads (str for
    every class but b, bytes for b), for messages of the plan's shape only.
    Under a 128-under-64 dialect, where field 128 travels in bit 64 and a
    Message reads it back as field 64, a plan of field 128 gives it as 128.

    >>> plan = MessagePlan("iso87ascii", "0800", [11, 70])
    >>> wire = plan.pack(["000001", "301"])
    >>> wire == Message("iso87ascii", {0: "0800", 11: "000001", 70: "301"}).pack()
    True
    >>> plan.unpack(wire)
    {11: '000001', 70: '301'}
    """

    __slots__ = ("_dialect", "_buffer", "_ref", "_mti", "_fields", "_key", "_binary", "_last", "__weakref__")

    def __init__(self, dialect: Union[Dialect, str], mti: str, fields: Iterable[int]) -> None:
        """Prepares the plan for messages of type `mti` (4 digits) carrying
        `fields` (ascending, each of 2 to 128, at most PLAN_FIELDS) under
        `dialect`. Refusals raise MessageError naming the field at fault."""
        have("kvx_msg_plan_prepare")
        self._dialect = d = dialect if type(dialect) is Dialect else _dialect(dialect)
        keys = list(fields)
        for k in keys:
            if type(k) is not int:
                raise TypeError(f"field numbers are int, not {type(k).__name__}")
            if not 2 <= k <= 128:
                # ctypes would pass a wider int cut to its low 32 bits.
                raise MessageError(Err.FIELD, f"plan field {k}")
        n = len(keys)
        if n > PLAN_FIELDS:
            raise ArgumentError(Err.LENGTH, f"plan: {n} fields, at most {PLAN_FIELDS}")
        if type(mti) is not str:
            raise TypeError(f"the message type is str, not {type(mti).__name__}")
        if len(mti) != 4:
            raise MessageError(Err.VALUE_LENGTH, "plan message type")
        packed = (_INTS.get(n) or _ints(n)).pack(*keys)
        buffer = _PlanBuffer()
        r = lib.kvx_msg_plan_prepare(d._buffer, mti.encode("ascii", "replace"), packed, n, buffer)
        if r < 0:
            raise error_class(r)(r, _prepare_fault(d, r, keys))
        self._buffer = buffer
        self._ref = ctypes.byref(buffer)
        self._mti = mti
        self._fields = tuple(keys)
        # The plan's field numbers as kvx_msg_get_all writes them: the first
        # half of the key of the dialect's read plans (see _read_plan).
        self._key = packed
        self._binary = tuple(i for i, k in enumerate(keys) if k in d._binary)
        self._last: Tuple[Optional[List[int]], bytes] = (None, b"")

    @property
    def dialect(self) -> Dialect:
        """The dialect the plan was prepared under."""
        return self._dialect

    @property
    def mti(self) -> str:
        """The message type of the plan's messages."""
        return self._mti

    @property
    def fields(self) -> Tuple[int, ...]:
        """The plan's fields, ascending."""
        return self._fields

    def _values(self, values: Any) -> List[Any]:
        """The values of a pack in the plan's order: a sequence in that
        order, or a mapping of exactly the plan's fields (and 0, the plan's
        message type, as Message.to_dict gives it)."""
        keys = self._fields
        if isinstance(values, Mapping):
            if tuple(values) == keys:
                return list(values.values())
            extra = [k for k in values if k not in keys and not (k == 0 and values[k] == self._mti)]
            if extra:
                k = extra[0]
                raise MessageError(Err.PLAN_SHAPE, f"pack field {k}" if type(k) is int else "pack")
            missing = [k for k in keys if k not in values]
            if missing:
                raise MessageError(Err.PLAN_SHAPE, f"pack field {missing[0]}")
            return [values[k] for k in keys]
        if isinstance(values, (str, bytes, bytearray, memoryview)):
            raise TypeError("the values are a sequence in the plan's order or a mapping of its fields")
        got = list(values)
        if len(got) != len(keys):
            raise MessageError(Err.PLAN_SHAPE, f"pack: {len(got)} values for {len(keys)} fields")
        return got

    def pack(self, values: Union[Sequence[Value], Mapping[int, Value]]) -> bytes:
        """The wire bytes of the message of the plan's type whose fields
        have `values`: a sequence in the plan's field order, or a mapping of
        the plan's fields. Values are str (bytes are taken too), bytes for
        b fields. A refused value raises naming its field, as Message does.

        >>> MessagePlan("iso87ascii", "0800", [70]).pack({70: "301"})
        b'080080000000000000000400000000000000301'
        """
        fields = self._fields
        n = len(fields)
        kind = type(values)
        if (kind is list or kind is tuple) and len(values) == n:
            texts = list(values)
        elif kind is dict and tuple(values) == fields:
            texts = list(values.values())  # type: ignore[union-attr]
        else:
            values = self._values(values)
            texts = list(values)
        # One text of 8-bit characters, the b values decoded into it, in the
        # common case; value by value otherwise, saying which one is wrong.
        try:
            for i in self._binary:
                v = texts[i]
                if type(v) is not bytes:
                    raise TypeError
                texts[i] = v.decode("latin-1")
            data = "".join(texts).encode("latin-1")
        except (TypeError, UnicodeEncodeError):
            texts = [_encode(self._dialect, k, v, "pack field") for k, v in zip(fields, self._values(values))]
            data = b"".join(texts)
        lengths = list(map(len, texts))
        last = self._last
        if lengths != last[0]:
            last = self._last = (lengths, (_INTS.get(n) or _ints(n)).pack(*lengths))
        failed_ref, out_ref, view, failed, _, _ = _scratch.plan
        r = _plan_pack(self._dialect._ref, self._ref, last[1], data, len(data), failed_ref, out_ref, _OUT_SIZE)
        if r < 0:
            # `failed` is written for every refusal but those before the
            # fields (a plan not prepared for the dialect).
            at = -1 if r in (Err.PLAN, Err.NULL, Err.LENGTH) else failed[0]
            raise error_class(r)(r, f"pack field {fields[at]}" if 0 <= at < n else "pack")
        return view[:r].tobytes()

    def unpack(self, wire: bytes) -> Dict[int, Value]:
        """The plan's fields and their values in the message `wire` (bytes
        after the message are left, as Message.unpack leaves them). Raises
        UnpackError, with the report of Message.unpack, for bytes that do
        not unpack, and MessageError (KVX_ERR_PLAN_SHAPE) for a message of
        another type or other fields, naming what differs.

        >>> plan = MessagePlan("iso87ascii", "0800", [70])
        >>> plan.unpack(b"080080000000000000000400000000000000301")
        {70: '301'}
        """
        if type(wire) is not bytes:
            wire = bytes(wire)
        _, out_ref, view, _, lengths_ref, ints = _scratch.plan
        d = self._dialect
        r = _plan_unpack(d._ref, self._ref, wire, len(wire), lengths_ref, out_ref, _OUT_SIZE)
        if r < 0:
            self._refused(r, wire)
        n = len(self._fields)
        if n == 0:
            return {}
        # The key of the dialect's read plans: the fields, then the lengths,
        # as kvx_msg_get_all and kvx_msg_unpack_all leave them.
        key = self._key + ints[4 * 130:4 * 130 + 4 * n]
        plan = d._reads.get(key)
        if plan is None:
            plan = _read_plan(d, key, list(self._fields), _scratch.length_ints[:n].tolist())
        return _cut((plan, view[:plan.used].tobytes()))

    def _refused(self, r: int, wire: bytes) -> None:
        """Raises the error of a refused unpack, saying where: the unpack
        report for bytes that do not unpack, the message type or the first
        field that differs for a message of another shape."""
        if r == Err.UNPACK:
            try:
                Message.unpack(self._dialect, wire)
            except UnpackError as e:
                raise UnpackError(r, "unpack", e.report) from None
            raise UnpackError(r, "unpack", UnpackReport(bytes(24)))
        if r == Err.PLAN_SHAPE:
            try:
                m, _ = Message.unpack(self._dialect, wire)
            except KvxError:
                m = None
            if m is not None and m.mti != self._mti:
                raise MessageError(r, f"unpack: message type {m.mti}, the plan's is {self._mti}")
            differ = sorted(set(m.fields()) ^ {0, *self._fields}) if m is not None else []
            if differ:
                k = differ[0]
                raise MessageError(r, f"unpack field {k}: " + ("absent" if k in self._fields else "not in the plan"))
        check(r, "unpack")

    def __repr__(self) -> str:
        return f"MessagePlan({self._dialect.name!r}, {self._mti!r}, {list(self._fields)})"


def _prepare_fault(d: Dialect, r: int, keys: List[int]) -> str:
    """What a refused kvx_msg_plan_prepare is about: the field at fault
    where the refusal is about one."""
    if r == Err.FIELD:
        before = 1
        for k in keys:
            if k <= before or not d._classes[k]:
                return f"plan field {k}"
            before = k
    if r == Err.SHARED_BIT:
        return "plan fields 64 and 128"
    if r == Err.VALUE_CLASS:
        return "plan message type"
    return "plan"


class PathSet:
    """Paths read from message after message (kvx_paths_prepare,
    kvx_msg_get_path_set): parsed, resolved against the dialect's subfield
    tables and checked once, so that `read(message)` only walks each
    composite value once and copies. A read gives what
    Message.get_paths(paths) gives for the same paths.

    >>> paths = PathSet("iso87ascii", ["4", "11"])
    >>> paths.read(Message("iso87ascii", {0: "0200", 4: "1000"}))
    {'4': '000000001000'}
    """

    __slots__ = ("_dialect", "_buffer", "_ref", "_paths", "_binary", "__weakref__")

    def __init__(self, dialect: Union[Dialect, str], paths: Iterable[str]) -> None:
        """Prepares `paths` (at most PATHS_MAX) under `dialect`. A path that
        could never be read under the dialect raises naming it."""
        have("kvx_paths_prepare")
        self._dialect = d = dialect if type(dialect) is Dialect else _dialect(dialect)
        given = list(paths)
        n = len(given)
        if n > PATHS_MAX:
            raise ArgumentError(Err.LENGTH, f"path set: {n} paths, at most {PATHS_MAX}")
        texts = (ctypes.c_char_p * max(n, 1))(*(_path_text(p, "path set path") for p in given))
        buffer = _PathSetBuffer()
        s = _scratch
        s.failed[0] = -1
        r = lib.kvx_paths_prepare(d._buffer, texts, n, buffer, s.failed)
        if r < 0:
            at = s.failed[0]
            check(r, f"path set path {given[at]!r}" if 0 <= at < n and r != Err.LENGTH else "path set")
        self._buffer = buffer
        self._ref = ctypes.byref(buffer)
        self._paths = given
        self._binary = [_path_is_binary(d, p) for p in given]

    @property
    def dialect(self) -> Dialect:
        """The dialect the set was prepared under."""
        return self._dialect

    @property
    def paths(self) -> List[str]:
        """The set's paths, in order."""
        return list(self._paths)

    def read(self, message: Message) -> Dict[str, Value]:
        """The values at the set's paths in `message`, by path in the set's
        order, absent ones left out: what message.get_paths(paths) gives.
        A message whose dialect has other rows where the set's paths go
        raises SubfieldError (KVX_ERR_PATH_SET).

        >>> PathSet("iso87ascii", ["70"]).read(Message("iso87ascii", {0: "0800", 70: "301"}))
        {'70': '301'}
        """
        if not isinstance(message, Message):
            raise TypeError(f"a path set reads a Message, not {type(message).__name__}")
        failed_ref, out_ref, view, failed, lengths_ref, length_ints = _scratch.paths
        failed[0] = -1
        r = _get_path_set(message._dialect._ref, message._buffer, self._ref, lengths_ref, out_ref, _OUT_SIZE,
                          failed_ref)
        paths = self._paths
        n = len(paths)
        if r < 0:
            at = failed[0]
            check(r, f"get path {paths[at]!r}" if 0 <= at < n and r != Err.CAPACITY else "get paths")
        return _path_values(paths, self._binary, length_ints[:n].tolist(), view[:r].tobytes())

    def __len__(self) -> int:
        return len(self._paths)

    def __repr__(self) -> str:
        return f"PathSet({self._dialect.name!r}, {self._paths})"
