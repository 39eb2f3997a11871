"""The host-side example of the README's Python section, run on a request
built here as a terminal builds it (the X9.24-1:2009 A.4 transaction: KSN
FFFF9876543210E00001, PIN 1234, PAN 4012345678909)."""
import os
import re

import kvx

README = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "README.md")
BDK = bytes.fromhex("0123456789ABCDEFFEDCBA9876543210")
KSN = bytes.fromhex("FFFF9876543210E00001")
TPDU = bytes.fromhex("6000120034")


def example(marker="def reply_to"):
    with open(README, encoding="utf-8") as f:
        text = f.read()
    blocks = re.findall(r"```python\n(.*?)```", text, flags=re.S)
    return next(b for b in blocks if marker in b)


def request(pin_block, mac_ok=True):
    d = kvx.Dialect.builtin("iso87binary")
    m = kvx.Message(d, {0: "0200", 2: "4012345678909", 3: "000000", 4: "000000001000", 11: "000001",
                        41: "TERM0001", 62: KSN.hex().upper(), 52: pin_block, 64: bytes(8)})
    key = kvx.dukpt_key(bdk=BDK, ksn=KSN, usage=kvx.DukptUsage.MAC_REQUEST)
    mac = kvx.mac(kvx.MacAlgorithm.ISO9797_3, key=key, data=m.pack()[:-8], padding=kvx.Padding.METHOD_1)
    m[64] = mac if mac_ok else bytes(8)
    return kvx.write_frame(kvx.FrameFormat(kvx.FrameHeader.BINARY2, tpdu=True), m.pack(), tpdu=TPDU)


def run(received):
    sent = []
    exec(compile(example(), "README.md", "exec"), {"received": received, "send": sent.append})
    out = []
    for frame in kvx.FrameReader(kvx.FrameFormat(kvx.FrameHeader.BINARY2, tpdu=True)).feed(b"".join(sent)):
        assert frame.tpdu == kvx.tpdu_reply(TPDU)
        reply, _ = kvx.Message.unpack("iso87binary", frame.message)
        key = kvx.dukpt_key(bdk=BDK, ksn=KSN, usage=kvx.DukptUsage.MAC_RESPONSE)
        assert reply[64] == kvx.mac(kvx.MacAlgorithm.ISO9797_3, key=key, data=frame.message[:-8],
                                    padding=kvx.Padding.METHOD_1)
        out.append(reply)
    return out


def test_readme_host_example():
    good = bytes.fromhex("1B9C1845EB993A7A")  # X9.24-1:2009 A.4: PIN 1234 under the first PIN key
    pin_key = kvx.dukpt_key(bdk=BDK, ksn=KSN, usage=kvx.DukptUsage.PIN)
    wrong = kvx.pin_encrypt(kvx.PinFormat.FORMAT_0, pin="4321", pan="4012345678909", key=pin_key)
    replies = run(request(good) + request(wrong) + request(good, mac_ok=False))
    assert [r[39] for r in replies] == ["00", "55", "A0"]
    assert all(r[0] == "0210" and r[2] == "4012345678909" and r[11] == "000001" for r in replies)


def test_readme_plan_example(monkeypatch, capsys):
    # Run from the top of the source tree, as the example's path says, on
    # two messages of examples/dialects/network.json.
    monkeypatch.chdir(os.path.dirname(README))
    with open("examples/dialects/network.json", encoding="utf-8") as f:
        network = kvx.Dialect.from_json(f.read())
    received = [kvx.Message(network, {0: "0200", 4: "1000", 48: "2203001",
                                      55: bytes.fromhex("9F26081122334455667788")}),
                kvx.Message(network, {0: "0200", 4: "2000"})]
    exec(compile(example("MessagePlan"), "README.md", "exec"), {"received": received})
    assert capsys.readouterr().out.splitlines() == [
        str({"4": "000000001000", "48.22": "001", "55.9F26": bytes.fromhex("1122334455667788")}),
        str({"4": "000000002000"})]
