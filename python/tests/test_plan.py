"""Message plans and path sets against the Message forms they stand for:
random messages of every field of the built-in dialects and of
examples/dialects/network.json packed and unpacked both ways, the paths of
composite values read both ways, the refusals (naming their field or path),
and one plan and one set shared by many threads."""
import gc
import os
import random
import threading
import weakref

import pytest

import kvx
from kvx import FieldClass, LengthKind, Pad

NETWORK = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "examples", "dialects",
                       "network.json")


def network():
    with open(NETWORK, encoding="utf-8") as f:
        return kvx.Dialect.from_json(f.read())


DIALECTS = kvx.Dialect.builtin_names() + ["network"]


def dialect_named(name):
    return network() if name == "network" else kvx.Dialect.builtin(name)


_CHARS = {
    FieldClass.N: "0123456789", FieldClass.A: "ABCXYZ abc", FieldClass.S: "*#.,-/", FieldClass.AN: "AZaz09 ",
    FieldClass.AS: "AZaz*#", FieldClass.NS: "0189*#.", FieldClass.ANS: "AZaz09 *#~!{}",
    FieldClass.Z: "0123456789:;<=>?", FieldClass.ZD: "0123456789=D", FieldClass.HEX: "0123456789ABCDEFabcdef",
}


def value_for(d, field, rng):
    """A value that field `field` of `d` takes: of any length the row takes
    (shorter than a fixed length where the row pads), kept short."""
    f = d.field(field)
    most = min(f.max_length, 24)
    if f.length_kind == LengthKind.FIXED:
        n = rng.randint(1, most) if f.pad != Pad.NONE else f.max_length
    else:
        n = rng.randint(0, most)
    if f.field_class == FieldClass.B:
        return bytes(rng.randrange(256) for _ in range(n))
    if f.field_class == FieldClass.XN:
        return rng.choice("CD") + "".join(rng.choice("0123456789") for _ in range(n))
    return "".join(rng.choice(_CHARS[f.field_class]) for _ in range(n))


def without_5():
    """iso87ascii without field 5."""
    return kvx.Dialect.builtin("iso87ascii").with_field(5, kvx.FieldFormat(
        FieldClass.NONE, LengthKind.FIXED, 0, kvx.Encoding.NONE, kvx.Encoding.NONE, Pad.NONE, 0, Pad.NONE, 0))


def outcome(fn):
    """What a call gives: ("ok", result), or ("refused", code)."""
    try:
        return "ok", fn()
    except kvx.KvxError as e:
        return "refused", e.code


def shapes(d, rng, count):
    """`count` random (mti, fields) of `d`: every field it defines appears
    in some, never 64 with 128 where both travel under bit 64."""
    defined = [n for n in range(2, 129) if d.field(n).field_class != FieldClass.NONE]
    for i in range(count):
        fields = sorted(rng.sample(defined, rng.randint(0, min(len(defined), 30)))) if i else defined
        if d.bitmap_kind == kvx.BitmapKind.UNDER_64 and 64 in fields and 128 in fields:
            fields.remove(64)
        yield rng.choice(["0100", "0200", "0210", "0800", "9999"]), fields


@pytest.mark.parametrize("name", DIALECTS)
def test_plans_pack_and_unpack_as_messages_do(name):
    d = dialect_named(name)
    rng = random.Random(name)
    packed = 0
    for mti, fields in shapes(d, rng, 40):
        plan = kvx.MessagePlan(d, mti, fields)
        assert plan.fields == tuple(fields) and plan.mti == mti and plan.dialect is d
        for _ in range(3):
            values = {k: value_for(d, k, rng) for k in fields}
            want = outcome(lambda: kvx.Message(d, {0: mti, **values}).pack())
            assert outcome(lambda: plan.pack(values)) == want
            assert outcome(lambda: plan.pack(list(values.values()))) == want
            if want[0] != "ok":
                continue
            packed += 1
            wire = want[1]
            read = kvx.Message.unpack(d, wire)[0].to_dict()
            assert read.pop(0) == mti
            if d.bitmap_kind == kvx.BitmapKind.UNDER_64 and 128 in fields:
                # Field 128 travels in bit 64, which a message reads back as
                # field 64; the plan gives it as its own field 128.
                read[128] = read.pop(64)
            got = plan.unpack(wire)
            assert got == read and list(got) == fields
            assert all(type(got[k]) is type(values[k]) for k in fields)
            assert plan.unpack(wire + b"trailing") == read
            # Values read back pack again as a message packs them (padding
            # read back is not always of the field's class).
            again = outcome(lambda: kvx.Message(d, {0: mti, **got}).pack())
            assert outcome(lambda: plan.pack(got)) == outcome(lambda: plan.pack({0: mti, **got})) == again
    assert packed >= 40  # most random messages pack; the comparison is not on refusals alone


def test_a_plan_takes_its_values_as_messages_take_them():
    d = kvx.Dialect.builtin("iso87ascii")
    plan = kvx.MessagePlan(d, "0200", [3, 4, 52])
    block = bytes.fromhex("3F9A6B1C00112233")
    wire = kvx.Message(d, {0: "0200", 3: "000000", 4: "1000", 52: block}).pack()
    for values in (["000000", "1000", block], ("000000", b"1000", bytearray(block)),
                   {52: block, 4: "1000", 3: "000000"}, [b"000000", memoryview(b"1000"), block]):
        assert plan.pack(values) == wire
    assert plan.unpack(bytearray(wire)) == {3: "000000", 4: "000000001000", 52: block}
    assert kvx.MessagePlan(d, "0800", []).pack([]) == kvx.Message(d, {0: "0800"}).pack()
    assert kvx.MessagePlan(d, "0800", ()).unpack(kvx.Message(d, {0: "0800"}).pack()) == {}


@pytest.mark.parametrize("fields, mti, code, where", [
    ([4, 3], "0200", kvx.Err.FIELD, "plan field 3"),          # not ascending
    ([3, 3], "0200", kvx.Err.FIELD, "plan field 3"),
    ([3, 1], "0200", kvx.Err.FIELD, "plan field 1"),          # the header's number
    ([0], "0200", kvx.Err.FIELD, "plan field 0"),
    ([3, 129], "0200", kvx.Err.FIELD, "plan field 129"),
    ([3, 2**32 + 4], "0200", kvx.Err.FIELD, "plan field 4294967300"),  # not cut to 4
    ([3], "02A0", kvx.Err.VALUE_CLASS, "plan message type"),
    ([3], "020", kvx.Err.VALUE_LENGTH, "plan message type"),
    ([3], "02000", kvx.Err.VALUE_LENGTH, "plan message type"),
    ([3], "02\u00e900", kvx.Err.VALUE_LENGTH, "plan message type"),
    ([3], "02\u00e90", kvx.Err.VALUE_CLASS, "plan message type"),
    (list(range(2, 129)) + [128], "0200", kvx.Err.LENGTH, "plan: 128 fields"),
])
def test_plans_refused_at_prepare_name_the_field(fields, mti, code, where):
    with pytest.raises(kvx.KvxError) as e:
        kvx.MessagePlan("iso87ascii", mti, fields)
    assert e.value.code == code and str(e.value).startswith(where)


def test_plans_refused_by_the_dialect():
    iso = kvx.Dialect.builtin("iso87ascii")
    with pytest.raises(kvx.MessageError) as e:
        kvx.MessagePlan(without_5(), "0200", [3, 5])
    assert e.value.code == kvx.Err.FIELD and str(e.value).startswith("plan field 5")
    with pytest.raises(kvx.MessageError) as e:
        kvx.MessagePlan("kvx", "0200", [3, 64, 128])
    assert e.value.code == kvx.Err.SHARED_BIT and "64 and 128" in str(e.value)
    text = iso.to_json().replace('"fields"', '"header": {"class": "ans", "length": "fixed", "max": 3, '
                                              '"value": "ascii"}, "fields"', 1)
    with pytest.raises(kvx.MessageError) as e:
        kvx.MessagePlan(kvx.Dialect.from_json(text), "0200", [3])
    assert e.value.code == kvx.Err.PLAN_HEADER
    with pytest.raises(kvx.MessageError):
        kvx.MessagePlan("no-such-dialect", "0200", [3])
    with pytest.raises(TypeError):
        kvx.MessagePlan(iso, "0200", ["3"])
    with pytest.raises(TypeError):
        kvx.MessagePlan(iso, 200, [3])


@pytest.mark.parametrize("values, error, code, where", [
    (["00000000", "1000", bytes(8)], kvx.MessageError, kvx.Err.VALUE_LENGTH, "pack field 3"),
    (["000000", "10A0", bytes(8)], kvx.MessageError, kvx.Err.VALUE_CLASS, "pack field 4"),
    (["000000", "1000", bytes(7)], kvx.MessageError, kvx.Err.VALUE_LENGTH, "pack field 52"),
    (["000000", "10\u20ac0", bytes(8)], kvx.MessageError, kvx.Err.VALUE_CLASS, "pack field 4"),
    (["000000", "1000", "3F9A6B1C"], TypeError, None, "field 52 is b"),
    (["000000", 1000, bytes(8)], TypeError, None, "field 4: a value is str or bytes"),
    (["000000", "1000"], kvx.MessageError, kvx.Err.PLAN_SHAPE, "pack: 2 values for 3 fields"),
    ({3: "000000", 4: "1000"}, kvx.MessageError, kvx.Err.PLAN_SHAPE, "pack field 52"),
    ({3: "000000", 4: "1000", 52: bytes(8), 11: "1"}, kvx.MessageError, kvx.Err.PLAN_SHAPE, "pack field 11"),
    ({0: "0210", 3: "000000", 4: "1000", 52: bytes(8)}, kvx.MessageError, kvx.Err.PLAN_SHAPE, "pack field 0"),
    ("000000", TypeError, None, "the values are"),
])
def test_values_refused_by_a_plan_name_the_field(values, error, code, where):
    plan = kvx.MessagePlan("iso87ascii", "0200", [3, 4, 52])
    good = plan.pack(["000000", "1000", bytes(8)])
    with pytest.raises(error) as e:
        plan.pack(values)
    assert getattr(e.value, "code", None) == code and where in str(e.value)
    if code is not None:
        assert str(e.value).startswith(where)
    assert plan.pack(["000000", "1000", bytes(8)]) == good  # the plan is as it was


def test_a_plan_refuses_the_message_a_message_cannot_pack():
    # The bound of the library's own format, as kvx_msg_pack refuses it.
    d = kvx.Dialect.builtin("kvx")
    fields = [n for n in range(2, 129) if d.field(n).length_kind == LengthKind.LLL][:3]
    values = {k: "1" * d.field(k).max_length for k in fields}
    with pytest.raises(kvx.MessageError) as want:
        kvx.Message(d, {0: "0200", **values}).pack()
    with pytest.raises(kvx.MessageError) as e:
        kvx.MessagePlan(d, "0200", fields).pack(values)
    assert e.value.code == want.value.code == kvx.Err.BOUND and str(e.value) == "pack: " + want.value.text


def test_wire_refused_by_a_plan_says_where():
    d = kvx.Dialect.builtin("iso87ascii")
    plan = kvx.MessagePlan(d, "0200", [3, 4, 11])
    wire = kvx.Message(d, {0: "0200", 3: "000000", 4: "1000", 11: "000001"}).pack()
    binary = kvx.Message("iso87binary", {0: "0200", 3: "000000", 4: "1000", 11: "000001"}).pack()
    for cut in (b"", wire[:3], wire[:20], wire[:-1], binary):  # the last of another dialect
        with pytest.raises(kvx.UnpackError) as want:
            kvx.Message.unpack(d, cut)
        with pytest.raises(kvx.UnpackError) as e:
            plan.unpack(cut)
        assert e.value.code == kvx.Err.UNPACK
        assert (e.value.field, e.value.offset, repr(e.value.report)) == \
            (want.value.field, want.value.offset, repr(want.value.report))
    others = [
        ({0: "0210", 3: "000000", 4: "1000", 11: "000001"}, "unpack: message type 0210, the plan's is 0200"),
        ({0: "0200", 3: "000000", 4: "1000", 11: "000001", 41: "T1"}, "unpack field 41: not in the plan"),
        ({0: "0200", 3: "000000", 11: "000001"}, "unpack field 4: absent"),
        ({0: "0200", 3: "000000", 4: "1000", 11: "000001", 70: "301"}, "unpack field 70: not in the plan"),
    ]
    for values, where in others:
        with pytest.raises(kvx.MessageError) as e:
            plan.unpack(kvx.Message(d, values).pack())
        assert e.value.code == kvx.Err.PLAN_SHAPE and str(e.value).startswith(where)


def test_a_plan_keeps_its_dialect():
    d = kvx.Dialect(kvx.Dialect.builtin("iso87binary").raw)
    gone = weakref.ref(d)
    plan = kvx.MessagePlan(d, "0800", [11, 70])
    wire = kvx.Message(d, {0: "0800", 11: "000001", 70: "301"}).pack()
    del d
    gc.collect()
    assert gone() is plan.dialect
    assert plan.pack(["000001", "301"]) == wire and plan.unpack(wire) == {11: "000001", 70: "301"}


# ----------------------------------------------------------------------------
# Paths
# ----------------------------------------------------------------------------

def lvar(digits, value):
    """`value` behind its length in `digits` ASCII digits."""
    return f"{len(value):0{digits}d}".encode() + value if isinstance(value, bytes) else \
        f"{len(value):0{digits}d}" + value


def bitmap(size, bits):
    """The bitmap of `size` bytes with `bits` set (1 the high bit of the first byte)."""
    n = sum(1 << (8 * size - b) for b in bits)
    return n.to_bytes(size, "big")


# Composite values of examples/dialects/network.json written by hand, each
# with a subfield its table has no row for (TLV tag 99, BER-TLV tag 9F27).
F43 = "KVX TEST SHOP".ljust(25) + "PARIS".ljust(13) + "FR"
F48 = "0103ABC" + "2203001" + "9902ZZ" + "4006" + "12" + lvar(2, "XY")
F55 = bytes.fromhex("5A084761739001010119" "9F2701" "80" "9F2608" "1122334455667788")
F127_25 = bitmap(16, [2, 3, 4]).hex().upper().encode() + b"ABCD" + lvar(2, b"hello") + lvar(2, b"77" + lvar(2, b"AB"))
F127_40 = bytes.fromhex("9F1A020978")
F127 = bitmap(8, [2, 3, 25, 40]) + lvar(6, b"text") + b"123456" + lvar(6, F127_25) + lvar(6, F127_40)
COMPOSITE = {0: "0200", 4: "1000", 43: F43, 48: F48, 55: F55, 127: F127}

PATHS = ["4", "43", "43.1", "43.2", "43.3", "48.01", "48.02", "48.22", "48.40", "48.40.1", "48.40.2", "48.99",
         "55", "55.5A", "55.9F26", "55.9F27", "55.9F1A", "127.2", "127.3", "127.25", "127.25.2", "127.25.3",
         "127.25.4", "127.25.4.1", "127.25.4.2", "127.25.100", "127.40", "127.40.9F1A", "127.40.5A", "11",
         "48.22", "55.9f26", "0"]


def test_paths_read_by_a_set_as_by_a_message():
    d = network()
    m = kvx.Message(d, COMPOSITE)
    want = {
        "4": "000000001000", "43": F43, "43.1": "KVX TEST SHOP".ljust(25), "43.2": "PARIS".ljust(13), "43.3": "FR",
        "48.01": "ABC", "48.22": "001", "48.40": "1202XY", "48.40.1": "12", "48.40.2": "XY", "48.99": "ZZ",
        "55": F55, "55.5A": bytes.fromhex("4761739001010119"), "55.9F26": bytes.fromhex("1122334455667788"),
        "55.9F27": b"\x80", "127.2": "text", "127.3": "123456", "127.25": F127_25, "127.25.2": "ABCD",
        "127.25.3": "hello", "127.25.4": "77" + lvar(2, "AB"), "127.25.4.1": "77", "127.25.4.2": "AB",
        "127.40": F127_40, "127.40.9F1A": b"\x09\x78", "55.9f26": bytes.fromhex("1122334455667788"), "0": "0200",
    }
    assert m.get_paths(PATHS) == want
    assert list(m.get_paths(PATHS)) == [p for p in dict.fromkeys(PATHS) if p in want]
    assert {p: m.get_path(p) for p in PATHS if m.get_path(p) is not None} == want
    assert m.get_path("11") is None and m.get_path("48.02", "none") == "none"
    paths = kvx.PathSet(d, PATHS)
    assert len(paths) == len(PATHS) and paths.paths == PATHS and paths.dialect is d
    assert paths.read(m) == want
    for order in (list(reversed(PATHS)), sorted(PATHS), PATHS[5:9]):
        assert kvx.PathSet(d, order).read(m) == m.get_paths(order)
    # The same message unpacked, and built value by value.
    wire = m.pack()
    assert paths.read(kvx.Message.unpack(d, wire)[0]) == want
    step = kvx.Message(d)
    for k, v in COMPOSITE.items():
        step[k] = v
    assert paths.read(step) == want
    assert paths.read(kvx.Message(d, {0: "0800"})) == {"0": "0800"}
    assert kvx.PathSet(d, []).read(m) == {} == m.get_paths([])


@pytest.mark.parametrize("name", DIALECTS)
def test_sets_of_fields_read_as_field_reads(name):
    d = dialect_named(name)
    rng = random.Random(name)
    for mti, fields in shapes(d, rng, 10):
        values = {k: value_for(d, k, rng) for k in fields}
        try:
            m, _ = kvx.Message.unpack(d, kvx.Message(d, {0: mti, **values}).pack())
        except kvx.KvxError:
            continue
        asked = sorted(rng.sample(range(2, 129), 40), key=lambda _: rng.random()) + ["0"]
        paths = [str(k) for k in asked]
        paths = [p for p in paths if d.field(int(p)).field_class != FieldClass.NONE or p == "0"]
        want = {p: m[int(p)] for p in paths if int(p) in m}
        assert kvx.PathSet(d, paths).read(m) == m.get_paths(paths) == want


@pytest.mark.parametrize("path, code", [
    ("48.2", kvx.Err.PATH), ("x", kvx.Err.PATH), ("48..22", kvx.Err.PATH), ("48.2\u00e9", kvx.Err.PATH),
    ("48.22\0", kvx.Err.PATH), ("4.1", kvx.Err.NOT_COMPOSITE), ("48.22.1", kvx.Err.NOT_COMPOSITE),
    ("43.9", kvx.Err.SUBFIELD), ("127.26", kvx.Err.SUBFIELD), ("1234", kvx.Err.PATH),
])
def test_paths_refused_name_the_path(path, code):
    d = network()
    m = kvx.Message(d, COMPOSITE)
    for call in (lambda: kvx.PathSet(d, ["4", path, "48.22"]), lambda: m.get_paths(["4", path]),
                 lambda: m.get_path(path)):
        with pytest.raises(kvx.KvxError) as e:
            call()
        assert e.value.code == code and repr(path) in str(e.value)


def test_path_sets_refuse_what_get_paths_refuses():
    d = network()
    with pytest.raises(kvx.ArgumentError) as e:
        kvx.PathSet(d, ["4"] * 257)
    assert e.value.code == kvx.Err.LENGTH
    with pytest.raises(kvx.ArgumentError) as e:
        kvx.Message(d, COMPOSITE).get_paths(["4"] * 257)
    assert e.value.code == kvx.Err.LENGTH
    assert len(kvx.PathSet(d, ["4"] * 256).read(kvx.Message(d, COMPOSITE))) == 1
    # A field the dialect does not define.
    with pytest.raises(kvx.MessageError) as e:
        kvx.PathSet(without_5(), ["4", "5"])
    assert e.value.code == kvx.Err.FIELD and str(e.value).startswith("path set path '5'")
    with pytest.raises(TypeError):
        kvx.PathSet(d, [48])
    with pytest.raises(TypeError):
        kvx.PathSet(d, ["4"]).read(COMPOSITE)
    # A value that does not read under its table: the same path named both ways.
    broken = kvx.Message(d, {**COMPOSITE, 48: "0199"})
    paths = ["4", "48.22"]
    with pytest.raises(kvx.SubfieldError) as want:
        broken.get_paths(paths)
    with pytest.raises(kvx.SubfieldError) as e:
        kvx.PathSet(d, paths).read(broken)
    assert e.value.code == want.value.code == kvx.Err.COMPOSITE and str(e.value) == str(want.value)
    assert "'48.22'" in str(e.value)


def test_a_set_reads_messages_of_its_dialect_alone():
    paths = kvx.PathSet(network(), ["4", "48.22"])
    iso = kvx.Message("iso87ascii", {0: "0200", 4: "1000", 48: b"2203001"})
    with pytest.raises(kvx.SubfieldError) as e:
        paths.read(iso)
    assert e.value.code == kvx.Err.PATH_SET and "'" not in str(e.value)
    # Another dialect object of the same rows is the same dialect to a set.
    same = kvx.Message(network(), {0: "0200", 4: "1000", 48: "2203001"})
    assert paths.read(same) == {"4": "000000001000", "48.22": "001"}


def test_plans_and_sets_shared_by_threads():
    d = network()
    plan = kvx.MessagePlan(d, "0200", [4, 11, 48, 55, 127])
    paths = kvx.PathSet(d, ["11", "48.22", "48.40.2", "55.9F26", "127.25.3"])
    errors = []

    def work(k):
        try:
            for i in range(300):
                stan = f"{k:03d}{i:03d}"
                values = [f"{i}", stan, "2203" + stan[3:] + "4006" + "12" + lvar(2, stan[:2]), F55, F127]
                wire = plan.pack(values)
                got = plan.unpack(wire)
                m, _ = kvx.Message.unpack(d, wire)
                read = paths.read(m)
                if got[11] != stan or got != {f: v for f, v in m.to_dict().items() if f} or \
                        read != {"11": stan, "48.22": stan[3:], "48.40.2": stan[:2],
                                 "55.9F26": bytes.fromhex("1122334455667788"), "127.25.3": "hello"}:
                    errors.append((k, i))
        except Exception as e:  # noqa: BLE001 - reported below
            errors.append(e)

    threads = [threading.Thread(target=work, args=(k,)) for k in range(8)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert errors == []
