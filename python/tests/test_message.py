"""Dialects, messages and the original record through the package: the
dict-like message, batch setting (all or nothing), unpacking with its
report, masking as the tool masks, the JSON form."""
import ctypes
import json

import pytest

import kvx

REQUEST = {0: "0200", 2: "4761739001010119", 3: "000000", 4: "000000001000", 11: "123456",
           35: "4761739001010119=25122011143804400000", 41: "TERM0001", 43: "KVX TEST SHOP".ljust(40),
           52: bytes.fromhex("3F9A6B1C00112233"), 70: "301"}


@pytest.fixture(params=["iso87ascii", "iso87binary"])
def dialect(request):
    return kvx.Dialect.builtin(request.param)


def test_dialects():
    assert {"kvx", "iso87ascii", "iso87binary"} <= set(kvx.Dialect.builtin_names())
    d = kvx.Dialect.builtin("iso87binary")
    assert d.field(2) == kvx.FieldFormat(kvx.FieldClass.N, kvx.LengthKind.LL, 19, kvx.Encoding.PACKED,
                                         kvx.Encoding.PACKED, kvx.Pad.NONE, 0, kvx.Pad.LEFT, 0)
    assert d.diagnose() == (0, kvx.DialectProblem.OK)
    assert kvx.Dialect(d.raw) == d
    with pytest.raises(kvx.MessageError) as e:
        kvx.Dialect.builtin("no such")
    assert e.value.code == kvx.Err.DIALECT_NAME
    with pytest.raises(kvx.MessageError) as e:
        d.with_field(7, max_length=0)
    assert e.value.code == kvx.Err.DIALECT and "field 7" in str(e.value)
    wider = kvx.Dialect.builtin("iso87ascii").with_field(48, max_length=120)
    assert wider.field(48).max_length == 120


def test_diagnose_gives_a_problem_unknown_to_the_package_as_its_int(monkeypatch):
    d = kvx.Dialect.builtin("iso87ascii")

    def diagnose(dialect, out):
        p = ctypes.cast(out, ctypes.POINTER(ctypes.c_int32))
        p[0], p[1] = 7, 99  # a code a later library might add
        return 0
    monkeypatch.setattr(kvx._lib.lib, "kvx_dialect_diagnose", diagnose)
    assert d.diagnose() == (7, 99) and type(d.diagnose()[1]) is int
    with pytest.raises(kvx.MessageError) as e:
        d.check()
    assert e.value.code == kvx.Err.DIALECT and "field 7" in str(e.value)


def test_dialect_json_follows_the_library():
    d = kvx.Dialect.builtin("iso87ascii")
    if not kvx._lib.has("kvx_dialect_to_json"):
        with pytest.raises(NotImplementedError):
            d.to_json()
        with pytest.raises(NotImplementedError):
            kvx.Dialect.from_json("{}")
    else:
        assert kvx.Dialect.from_json(d.to_json()) == d


def test_message_is_a_mapping(dialect):
    m = kvx.Message(dialect, REQUEST)
    assert list(m) == sorted(REQUEST)
    assert len(m) == len(REQUEST)
    assert m.to_dict() == dict(m.items()) == REQUEST
    assert m[52] == REQUEST[52] and isinstance(m[52], bytes)
    assert 11 in m and 12 not in m and "11" not in m
    assert m.get(12) is None and m.mti == "0200"
    with pytest.raises(KeyError):
        m[12]
    m[11] = "654321"          # replaced
    m[4] = "1000"             # a short n value is padded as the dialect pads
    assert m[11] == "654321" and m[4] == "000000001000"
    del m[43]
    assert 43 not in m and m[41] == "TERM0001"
    assert m.copy() == m


@pytest.mark.parametrize("field, value, code", [
    (3, "00A000", kvx.Err.VALUE_CLASS),
    (2, "4" * 20, kvx.Err.VALUE_LENGTH),
    (129, "1", kvx.Err.FIELD),
    (0, "02000", kvx.Err.VALUE_LENGTH),
    (43, "CAF\u00e9", kvx.Err.VALUE_CLASS),
    (43, "snowman \u2603", kvx.Err.VALUE_CLASS),
])
def test_refused_values_name_the_field_and_change_nothing(dialect, field, value, code):
    m = kvx.Message(dialect, REQUEST)
    before = m.to_dict()
    with pytest.raises(kvx.MessageError) as e:
        m[field] = value
    assert e.value.code == code and f"field {field}" in str(e.value)
    with pytest.raises(kvx.MessageError) as e:
        m.update({11: "999999", field: value, 12: "101010"})
    assert e.value.code == code and f"field {field}" in str(e.value)
    assert m.to_dict() == before  # all or nothing


@pytest.mark.parametrize("field", [2**32, 2**32 + 2, 2**64, -2**32, -1, 129, "2", 2.0, None])
def test_field_numbers_outside_0_to_128_are_no_field(dialect, field):
    # ctypes passes an int's low 32 bits: 2**32 must not reach field 0.
    for m in (kvx.Message(dialect, REQUEST), kvx.Message.unpack(dialect, kvx.Message(dialect, REQUEST).pack())[0]):
        before = m.pack()
        with pytest.raises(kvx.MessageError) as e:
            m[field] = "0800"
        assert e.value.code == kvx.Err.FIELD and e.value.text == kvx._lib.strerror(kvx.Err.FIELD)
        for many in ({11: "999999", field: "0800"}, [(11, "999999"), (field, "0800")]):
            if type(field) is int:
                with pytest.raises(kvx.MessageError) as e:
                    m.update(many)
                assert e.value.code == kvx.Err.FIELD
            else:
                with pytest.raises(TypeError):  # as update always refused a key that is not an int
                    m.update(many)
        with pytest.raises(KeyError):
            m[field]
        assert field not in m
        assert m.pack() == before and m[0] == "0200"


def test_value_types(dialect):
    m = kvx.Message(dialect)
    with pytest.raises(TypeError):
        m[52] = "3F9A6B1C00112233"  # b takes bytes
    with pytest.raises(TypeError):
        m[3] = 0
    m.update([(0, "0800"), (70, b"301")])  # bytes for a character field are its characters
    assert m.to_dict() == {0: "0800", 70: "301"}


def test_cached_plans_follow_each_message(dialect):
    # Messages with the same field list but other lengths, and the b field
    # at other places, each read back as set, through set and unpack.
    d = kvx.Dialect(dialect.raw)  # a dialect of its own: no plans cached yet
    assert kvx.Message(d).to_dict() == {}
    for pan, extra in [("4761739001010119", "A"), ("476173900101", "LONGER TEXT"), ("4761739001010119", "")]:
        for values in ({0: "0200", 2: pan, 48: extra.encode(), 52: b"\x00\xff" * 4, 70: "301"},
                       {0: "0200", 2: pan, 60: extra, 70: "301", 128: bytes(range(8))}):
            m = kvx.Message(d, values)
            got = m.to_dict()
            assert got == values and list(got) == sorted(values)
            assert all(type(got[f]) is type(v) for f, v in values.items())
            # Read often enough that the plan gets its own function.
            for _ in range(kvx.message._MAKE_AFTER + 2):
                back = kvx.Message.unpack(d, m.pack())[0]
                assert back.to_dict() == values and list(back.to_dict()) == sorted(values)
    for _ in range(kvx.message._MAKE_AFTER + 2):
        assert kvx.Message.unpack(d, kvx.Message(d, {0: "0800"}).pack())[0].to_dict() == {0: "0800"}
    # Values the one-text path does not take go the general way, by dict too.
    m = kvx.Message(d, {0: "0800", 70: b"301", 52: bytearray(8)})
    assert m.to_dict() == {0: "0800", 52: bytes(8), 70: "301"}
    before = m.to_dict()
    for bad in ({11: "123456", 52: "3F9A6B1C00112233"}, {11: "123456", 3: 0}, {"11": "123456"}):
        with pytest.raises(TypeError):
            m.update(bad)
        assert m.to_dict() == before
    # Ever new lengths do not grow the caches without end.
    for n in range(1200):
        kvx.Message(d, {0: "0200", 2: "4" * (12 + n % 2), 60: "x" * (n // 2)}).to_dict()
    assert len(d._plans) <= kvx.message._PLAN_MAX and len(d._reads) <= kvx.message._PLAN_MAX


def test_pack_unpack_and_report(dialect):
    m = kvx.Message(dialect, REQUEST)
    wire = m.pack()
    back, report = kvx.Message.unpack(dialect, wire)
    assert back == m and back.pack() == wire
    assert report.status == kvx.UnpackStatus.OK and report.consumed == len(wire) and report.warnings == 0
    _, report = kvx.Message.unpack(dialect, wire + b"xx")
    assert report.warnings & kvx.UnpackWarning.TRAILING
    # Cut inside field 41: the report names the field and its offset.
    primary = {k: v for k, v in REQUEST.items() if k != 70}
    wire = kvx.Message(dialect, primary).pack()
    at = len(kvx.Message(dialect, {k: v for k, v in primary.items() if k < 41}).pack())
    with pytest.raises(kvx.UnpackError) as e:
        kvx.Message.unpack(dialect, wire[:at + 3])
    err = e.value
    assert isinstance(err, kvx.MessageError) and err.code == kvx.Err.UNPACK
    assert err.report.status == kvx.UnpackStatus.SHORT
    assert err.field == 41 and err.report.field == 41
    assert err.offset == at and err.report.needed == 8
    assert "field 41" in str(err)


def test_packs_under_another_dialect():
    m = kvx.Message("iso87ascii", REQUEST)
    wire = m.pack("iso87binary")
    back, _ = kvx.Message.unpack("iso87binary", wire)
    assert back.to_dict() == REQUEST
    with pytest.raises(kvx.MessageError) as e:
        kvx.Message("iso87ascii", {3: "000000"}).pack()
    assert e.value.code == kvx.Err.ABSENT  # no message type


def test_describe_masks_as_the_tool():
    m = kvx.Message("iso87ascii", {**REQUEST, 34: "12345678901", 45: b"B4761^X"})
    text = m.describe()
    assert "4761739001010119" not in text and "476173******0119" in text
    assert "*" * 37 in text            # track 2 hidden whole
    assert "*" * 16 in text            # the PIN block's 16 hex digits
    assert "12345*****1" not in text and "*" * 11 in text  # PAN of 11: at least 6 hidden
    assert "4761739001010119" in m.describe(mask=False)


def test_json_form_round_trip(dialect):
    m = kvx.Message(dialect, REQUEST)
    doc = json.loads(m.to_json())
    assert doc["mti"] == "0200" and doc["fields"]["52"] == {"hex": "3F9A6B1C00112233"}
    assert doc["fields"]["2"] == {"value": "4761739001010119"}
    assert kvx.Message.from_json(dialect, m.to_json()) == m
    masked = m.to_json(mask=True)
    assert "4761739001010119" not in masked
    with pytest.raises(kvx.MessageError) as e:
        kvx.Message.from_json(dialect, masked)
    assert "masked" in str(e.value)
    for bad in ("[]", "{", '{"fields": {"x": "1"}}', '{"fields": {"52": {"value": "abc"}}}',
                '{"fields": {"52": "zz"}}'):
        with pytest.raises(kvx.MessageError):
            kvx.Message.from_json(dialect, bad)


def test_original_record():
    r = kvx.Record()
    r.setbit(0, "0200")
    r.setbit(3, "000000")
    r.setbit(41, "TERM0001")
    wire = r.pack()
    back, report = kvx.Record.unpack(wire)
    assert back.getbit(3) == "000000" and back.getbit(41) == "TERM0001" and back.getbit(11) is None
    assert report.consumed == len(wire)
    # The record's format is the built-in dialect "kvx".
    assert kvx.Message.unpack("kvx", wire)[0][41] == "TERM0001"
    with pytest.raises(kvx.UnpackError) as e:
        kvx.Record.unpack(wire[:-2])
    assert e.value.field == 41
    with pytest.raises(kvx.MessageError):
        r.setbit(1, "x")


def test_dialect_json_refusal_names_the_member():
    text = kvx.Dialect.builtin("iso87ascii").to_json().replace('"max": 19', '"max": 190', 1)
    with pytest.raises(kvx.MessageError) as e:
        kvx.Dialect.from_json(text)
    assert e.value.code == kvx.Err.DIALECT and "field 2" in str(e.value)


def test_network_header():
    base = kvx.Dialect.builtin("iso87ascii")
    with pytest.raises(kvx.MessageError) as e:
        kvx.Message(base).header = "ISO"
    assert e.value.code == kvx.Err.FIELD
    text = base.to_json().replace('"fields"', '"header": {"class": "ans", "length": "fixed", "max": 3, '
                                               '"value": "ascii"}, "fields"', 1)
    d = kvx.Dialect.from_json(text)
    m = kvx.Message(d, {0: "0800", 70: "301"})
    assert m.header is None
    m.header = "ISO"
    wire = m.pack()
    assert wire.startswith(b"ISO0800")
    back, _ = kvx.Message.unpack(d, wire)
    assert back.header == "ISO" and back.to_dict() == {0: "0800", 70: "301"}


def _lifecycle(d):
    """What a message built from a dict and one unpacked show through reads,
    changes, copies and packing, in order."""
    seen = []
    m = kvx.Message(d, REQUEST)
    wire = m.pack()
    twin = m.copy()
    seen += [wire, m.pack() == wire, len(m), list(m), 43 in m, 5 in m, m.to_dict()]
    m[11] = "654321"
    assert kvx.Message.unpack(d, m.pack())[0].to_dict() == {**REQUEST, 11: "654321"}
    seen += [m.pack(), m[11], twin.pack() == wire, twin.to_dict() == REQUEST]
    back, report = kvx.Message.unpack(d, wire + b"xx")
    seen += [report.consumed, back.to_dict(), len(back), list(back), 128 in back, back.get(12), back.mti]
    for field in (12, 1, 129, -1):  # absent, the header's number, outside 0 to 128
        with pytest.raises((KeyError, kvx.MessageError)) as e:
            back[field]
        seen.append((type(e.value), getattr(e.value, "code", None)))
    got = back.to_dict()
    got[11] = "999999"  # the caller's dict, not the message's
    same = back.copy()
    back[4] = "2000"
    back.update({41: "TERM0002", 60: "ADDED"})
    del back[43]
    changed = {k: v for k, v in {**REQUEST, 4: "000000002000", 41: "TERM0002", 60: "ADDED"}.items() if k != 43}
    assert back.to_dict() == changed == kvx.Message.unpack(d, back.pack())[0].to_dict()
    assert same.to_dict() == REQUEST
    seen += [back[11], back.to_dict(), 43 in back, 60 in back, back.pack(), same.to_dict(), same.pack() == wire]
    seen.append(kvx.Message.unpack(d, same.pack())[0] == same)
    # Values that the dialect refuses in a new message: nothing is built.
    with pytest.raises(kvx.MessageError) as e:
        kvx.Message(d, {0: "0200", 3: "00A000"})
    seen.append((e.value.code, str(e.value)))
    # Good values that cannot be packed yet (no message type).
    later = kvx.Message(d, {3: "000000", 11: "123456"})
    later[0] = "0800"
    seen += [later.to_dict(), later.pack()]
    return seen


def test_messages_without_buffers_of_their_own_behave_as_those_with(dialect, monkeypatch):
    # A message built from a dict or unpacked keeps the bytes to make its
    # buffer again until a call needs it; with a library without the one-call
    # exports every message has its buffer from the start. Both show the same.
    d = kvx.Dialect(dialect.raw)
    fast = _lifecycle(d)
    monkeypatch.setattr(kvx.message, "_build", None)
    monkeypatch.setattr(kvx.message, "_unpack_all", None)
    assert _lifecycle(kvx.Dialect(dialect.raw)) == fast


def test_messages_of_many_threads_stay_their_own(dialect):
    # The scratch message and buffers are the thread's own.
    import threading
    errors = []

    def work(k):
        try:
            for i in range(300):
                values = {**REQUEST, 11: f"{k:03d}{i:03d}", 60: "x" * (i % 7)}
                m, _ = kvx.Message.unpack(dialect, kvx.Message(dialect, values).pack())
                if m.to_dict() != values or m[11] != values[11]:
                    errors.append((k, i))
        except Exception as e:  # noqa: BLE001 - reported below
            errors.append(e)

    threads = [threading.Thread(target=work, args=(k,)) for k in range(8)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert errors == []
