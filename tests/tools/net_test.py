#!/usr/bin/env python3
"""kvx host, send and proxy over loopback, as processes.

Usage: net_test.py KVX LIBKVX GROUP [SCALE]
  GROUP  load | faults | shutdown | proxy | tls | batch
  SCALE  divides the load counts (sanitizer builds pass a larger one)

Every server a case starts is stopped by the case (SIGTERM, then SIGKILL
after a bound); every socket is on 127.0.0.1 with a port the system picks.
The responses of the load run are checked byte for byte against answers
computed here with the library itself (libkvx through ctypes): the dialect
calls, kvx_mac, kvx_pin_translate and kvx_dukpt_key, not the tool's code.
"""
import ctypes
import json
import os
import shutil
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import time

# Under a sanitizer build the library needs the sanitizer's runtime loaded
# first: the script runs itself again with it preloaded (the build names it
# in KVX_NET_PRELOAD), and gives the tool's processes the environment as it was.
if os.environ.get("KVX_NET_PRELOAD") and "KVX_NET_PRELOADED" not in os.environ:
    env = dict(os.environ, LD_PRELOAD=os.environ["KVX_NET_PRELOAD"], KVX_NET_PRELOADED="1",
               KVX_NET_ASAN_OPTIONS=os.environ.get("ASAN_OPTIONS", ""),
               ASAN_OPTIONS="detect_leaks=0")
    os.execve(sys.executable, [sys.executable] + sys.argv, env)
TOOL_ENV = dict(os.environ, KVX_TEST_ZPK="89ABCDEF0123456776543210FEDCBA98")
TOOL_ENV.pop("LD_PRELOAD", None)
if "KVX_NET_PRELOADED" in os.environ:
    TOOL_ENV["ASAN_OPTIONS"] = os.environ.get("KVX_NET_ASAN_OPTIONS", "")

KVX = sys.argv[1]
LIB = ctypes.CDLL(sys.argv[2])
GROUP = sys.argv[3]
SCALE = int(sys.argv[4]) if len(sys.argv) > 4 else 1
WORK = tempfile.mkdtemp(prefix="kvx-net-")
FAILED = []

DIALECT_SIZE = 5876
MESSAGE_SIZE = 19528

MAC_KEY = bytes.fromhex("0123456789ABCDEFFEDCBA9876543210")
ZONE_KEY = bytes.fromhex(TOOL_ENV["KVX_TEST_ZPK"])
OUT_KEY = bytes.fromhex("13579BDF02468ACEECA86420FDB97531")
BDK = bytes.fromhex("0123456789ABCDEFFEDCBA9876543210")
KSN = bytes.fromhex("FFFF9876543210E00001")
IMK = bytes.fromhex("0123456789ABCDEFFEDCBA9876543210")
PAN = "4761739001010010"
PIN = "1234"
OTHER_PAN = "5413330089010129"
KBPK = bytes.fromhex("89ABCDEF0123456776543210FEDCBA98")
PVK = bytes.fromhex("0123456789ABCDEFFEDCBA9876543210")
IBM_PVK = bytes.fromhex("0123456789ABCDEFFEDCBA9876543210")
DECIMALIZATION = "0123456789012345"
ECHO = [2, 3, 4, 7, 11, 12, 13, 32, 37, 41, 42, 49]


def check(condition, what):
    if not condition:
        FAILED.append(what)
        print("FAILED: " + what, flush=True)
    return condition


# --- the library, for the expected answers --------------------------------

class Lib:
    def __init__(self):
        self.dialect = ctypes.create_string_buffer(DIALECT_SIZE)
        assert LIB.kvx_dialect_builtin(b"iso87ascii", self.dialect) == 0
        self.msg = ctypes.create_string_buffer(MESSAGE_SIZE)
        self.out = ctypes.create_string_buffer(MESSAGE_SIZE)
        self.buf = ctypes.create_string_buffer(65536)

    def unpack(self, data, into):
        return LIB.kvx_msg_unpack(self.dialect, data, len(data), into, None)

    def get(self, message, field):
        n = LIB.kvx_msg_get(self.dialect, message, field, self.buf, 65536)
        return None if n < 0 else self.buf.raw[:n]

    def set(self, message, field, value):
        rc = LIB.kvx_msg_set(self.dialect, message, field, value, len(value))
        assert rc == 0, (field, rc)

    def pack(self, message):
        n = LIB.kvx_msg_pack(self.dialect, message, self.buf, 65536)
        assert n > 0, n
        return self.buf.raw[:n]

    def mac(self, key, data):
        out = ctypes.create_string_buffer(16)
        assert LIB.kvx_mac(3, 1, key, len(key), data, len(data), out) == 8
        return out.raw[:8]

    def pin_block(self, key, pin, pan):
        out = ctypes.create_string_buffer(16)
        assert LIB.kvx_pin_encrypt(0, pin.encode(), pan.encode(), key, len(key), None, 0, out) == 8
        return out.raw[:8]

    def translate(self, from_key, block, to_key, pan):
        out = ctypes.create_string_buffer(16)
        n = LIB.kvx_pin_translate(0, from_key, len(from_key), block, 0, to_key, len(to_key), pan.encode(),
                                  None, 0, out)
        assert n == 8, n
        return out.raw[:8]

    def pvv(self, pin, pan=PAN, pvki=1):
        out = ctypes.create_string_buffer(5)
        assert LIB.kvx_pvv(PVK, len(PVK), pan.encode(), pvki, pin.encode(), out) == 4
        return out.value.decode()

    def ibm3624_offset(self, pin, pan=PAN):
        out = ctypes.create_string_buffer(13)
        n = LIB.kvx_ibm3624_offset(IBM_PVK, len(IBM_PVK), pan[:16].ljust(16, "F").encode(), DECIMALIZATION.encode(),
                                   pin.encode(), len(pin), out)
        assert n == len(pin), n
        return out.value.decode()

    def tr31(self, key, usage, mode, kbpk=KBPK):
        """A TR-31 version B block of `key` with `usage` and `mode` under `kbpk`."""
        header = ("B0000" + usage + "T" + mode + "00N0000").encode()
        out = ctypes.create_string_buffer(200)
        n = LIB.kvx_tr31_wrap(kbpk, len(kbpk), header, len(header), key, len(key), 0, None, 0, out, 200)
        assert n > 0, n
        return out.value.decode()

    def dukpt_pin_key(self, bdk, ksn):
        out = ctypes.create_string_buffer(16)
        assert LIB.kvx_dukpt_key(bdk, ksn, 1, out) == 16
        return out.raw

    def icc(self, good=True):
        """Field 55 of a Visa CVN 10 card and what the host must answer in
        tag 91 for response code 00: the ARQC and ARPC from the library's
        EMV calls, the master key straight from the IMK (option A, PSN 00)."""
        tlv = bytes.fromhex("9F0206000000001000" "9F0306000000000000" "9F1A020840" "95050000000000"
                            "5F2A020840" "9A03261221" "9C0100" "9F370411223344" "82021800" "9F36020001"
                            "9F100706010A03A00000")
        data = ctypes.create_string_buffer(65)
        n = LIB.kvx_emv_cryptogram_data(1, tlv, len(tlv), data, 65)
        assert n > 0, n
        mk = ctypes.create_string_buffer(16)
        assert LIB.kvx_emv_master_key(1, IMK, 16, PAN.encode(), None, mk) == 16
        arqc = ctypes.create_string_buffer(8)
        assert LIB.kvx_emv_cryptogram(mk, 16, 1, data, n, arqc) == 8
        cryptogram = arqc.raw if good else bytes(8)
        arpc = ctypes.create_string_buffer(8)
        assert LIB.kvx_emv_arpc(1, mk, 16, cryptogram, b"00", 2, None, 0, arpc) == 8
        return tlv + bytes.fromhex("9F2608") + cryptogram, bytes.fromhex("910A") + arpc.raw + b"00"

    def with_mac(self, message, key):
        """Packs `message` with field 64 the retail MAC of the bytes before it."""
        self.set(message, 64, b"\0" * 8)
        packed = self.pack(message)
        self.set(message, 64, self.mac(key, packed[:-16]))
        return self.pack(message)

    def expected(self, request):
        """The response the rules of this test give to `request`."""
        req = ctypes.create_string_buffer(MESSAGE_SIZE)
        assert self.unpack(request, req) == len(request)
        resp = self.out
        LIB.kvx_msg_clear(resp)
        self.set(resp, 0, b"0210")
        for f in ECHO:
            v = self.get(req, f)
            if v is not None:
                self.set(resp, f, v)
        terminal = self.get(req, 41)
        mac_ok = self.get(req, 64) == self.mac(MAC_KEY, request[:-16])
        block = bytes(self.get(req, 52))
        code = b"00"
        if not mac_ok:
            code = b"A0"
        elif terminal == b"TERM0001":
            self.set(resp, 52, self.translate(ZONE_KEY, block, OUT_KEY, PAN))
        elif terminal == b"TERM0002":
            ksn = bytes.fromhex(self.get(req, 62).decode())
            self.set(resp, 52, self.translate(self.dukpt_pin_key(BDK, ksn), block, OUT_KEY, PAN))
        elif terminal == b"TERM0003":
            self.set(resp, 38, b"AUTH01")
        elif terminal == b"TERM0004":
            code = b"51"
        elif terminal == b"TERM0007":
            self.set(resp, 38, b"AUTH07")
        self.set(resp, 39, code)
        return self.with_mac(resp, MAC_KEY)


L = Lib()


def write(path, text, mode=0o644):
    with open(path, "w") as f:
        f.write(text)
    os.chmod(path, mode)
    return path


def keys_file(with_kbpk=True, **changes):
    """The keys file; the PIN verification keys are TR-31 blocks under its
    "kbpk" (or, without it, under KVX_KBPK), one inline, one in a file.
    `changes` replace or (None) remove roles."""
    ibm = write(os.path.join(WORK, "ibm.tr31"), L.tr31(IBM_PVK, "V1", "V") + "\n", 0o600)
    keys = {
        "mac": {"key": MAC_KEY.hex(), "algorithm": "retail"},
        "pin-zone": {"key": "env:KVX_TEST_ZPK"},
        "pin-out": {"key": "file:" + write(os.path.join(WORK, "out.key"), OUT_KEY.hex() + "\n", 0o600)},
        "bdk": {"key": BDK.hex()},
        "imk": {"key": IMK.hex()},
        "pin-reference": {"pin": PIN},
        "pvk-pvv": {"key": "tr31:" + L.tr31(PVK, "V2", "C")},
        "pvk-ibm3624": {"key": "tr31:file:" + ibm},
    }
    if with_kbpk:
        keys["kbpk"] = {"key": KBPK.hex()}
    for role, value in changes.items():
        keys.pop(role.replace("_", "-"), None)
        if value is not None:
            keys[role.replace("_", "-")] = value
    return write(os.path.join(WORK, "keys.json"), json.dumps(keys), 0o600)


RULES = {
    "rules": [
        {"name": "zone", "match": {"mti": "0200", "terminal": "TERM0001"},
         "checks": {"mac": "A0", "pin": {"mode": "translate", "key": "zone", "fail": "55"}}, "responseMac": True},
        {"name": "dukpt", "match": {"mti": "0200", "terminal": "TERM0002"},
         "checks": {"mac": "A0", "pin": {"mode": "translate", "key": "dukpt", "ksnField": 62, "fail": "55"}},
         "responseMac": True},
        {"name": "verify", "match": {"mti": "0200", "terminal": "TERM0003", "fields": {"52": True}},
         "checks": {"mac": "A0", "pin": {"mode": "verify", "key": "zone", "fail": "55"}},
         "fields": {"38": "AUTH01"}, "responseMac": True},
        {"name": "pvv", "match": {"mti": "0200", "terminal": "TERM0007"},
         "checks": {"mac": "A0", "pin": {"verify": "pvv", "key": "zone", "pvki": 1, "pvvField": 62, "fail": "55",
                                         "blockFail": "81"}},
         "fields": {"38": "AUTH07"}, "responseMac": True},
        {"name": "ibm3624", "match": {"mti": "0200", "terminal": "TERM0008"},
         "checks": {"mac": "A0", "pin": {"verify": "ibm3624", "key": "dukpt", "ksnField": 62, "validationData": "pan",
                                         "decimalization": DECIMALIZATION, "offset": L.ibm3624_offset(PIN), "fail": "55"}},
         "responseMac": True},
        {"name": "chip echo", "match": {"terminal": "TERM0005"}, "echo": [2, 11, 41, 55]},
        {"name": "pvv table", "match": {"terminal": "TERM0010"},
         "checks": {"mac": "A0", "pin": {"verify": "pvv", "key": "zone", "fail": "55",
                                         "pvvTable": {PAN: L.pvv(PIN), OTHER_PAN: L.pvv("9999", OTHER_PAN)}}}},
        {"name": "offset table", "match": {"terminal": "TERM0011"},
         "checks": {"mac": "A0", "pin": {"verify": "ibm3624", "key": "zone", "validationData": "pan", "fail": "55",
                                         "offsetTable": {PAN: L.ibm3624_offset(PIN),
                                                         OTHER_PAN: L.ibm3624_offset("9999", OTHER_PAN)}}}},
        {"name": "decline", "match": {"amount": {"min": 100000}, "currency": "840"},
         "checks": {"mac": "A0"}, "responseCode": "51", "responseMac": True},
        {"name": "arqc", "match": {"terminal": "TERM0006"},
         "checks": {"arqc": {"profile": "visa-cvn10", "fail": "05"}}, "echo": [11, 41]},
        {"name": "drop", "match": {"mti": "0400"}, "action": "drop"},
        {"name": "close", "match": {"terminal": "TERM0099"}, "action": "close"},
    ]
}


def request(terminal, amount="000000001000", extra=None):
    fields = {"2": PAN, "3": "000000", "4": amount, "11": "000000", "41": terminal,
              "42": "MERCHANT0000001", "49": "840", "64": "0000000000000000"}
    if terminal in ("TERM0002", "TERM0008"):
        fields["52"] = L.pin_block(L.dukpt_pin_key(BDK, KSN), PIN, PAN).hex().upper()
        fields["62"] = KSN.hex().upper()
    else:
        fields["52"] = L.pin_block(ZONE_KEY, PIN, PAN).hex().upper()
    fields.update(extra or {})
    return {"mti": "0200", "fields": fields}


class Server:
    """A kvx host or proxy process and the address it listens on."""

    def __init__(self, args, env=None):
        self.out = open(os.path.join(WORK, "server-%d.out" % time.monotonic_ns()), "w+")
        full_env = dict(TOOL_ENV)
        full_env.update(env or {})
        self.proc = subprocess.Popen([KVX] + args, stdout=self.out, stderr=subprocess.STDOUT, env=full_env)
        self.address = None
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline and self.address is None:
            self.out.seek(0)
            for line in self.out.read().splitlines():
                if line.startswith("listening "):
                    self.address = line.split()[1]
            if self.proc.poll() is not None:
                break
            time.sleep(0.02)
        if self.address is None:
            self.stop()
            self.out.seek(0)
            raise RuntimeError("the server did not start: " + self.out.read())
        host, port = self.address.rsplit(":", 1)
        self.port = int(port)

    def stop(self, sig=signal.SIGTERM, bound=20):
        if self.proc.poll() is None:
            self.proc.send_signal(sig)
            try:
                self.proc.wait(bound)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
                check(False, "the server did not stop within %d s of the signal" % bound)
        return self.proc.returncode


def host(extra=(), echo=False, rules=True, log=None):
    args = ["host", "--listen", "127.0.0.1:0", "--frame", "binary2"]
    if echo:
        args += ["--echo"]
    else:
        args += ["--dialect", "iso87ascii", "--keys", keys_file()]
        if rules:
            args += ["--rules", write(os.path.join(WORK, "rules.json"), json.dumps(RULES))]
    if log:
        args += ["--log", log]
    return Server(args + list(extra))


def send(address, requests, extra=(), timeout=120):
    path = write(os.path.join(WORK, "requests.jsonl"), "".join(json.dumps(r) + "\n" for r in requests))
    args = [KVX, "send", "--connect", address, "--dialect", "iso87ascii", "--frame", "binary2", "--json", path,
            "--keys", keys_file()] + list(extra)
    return subprocess.run(args, capture_output=True, text=True, timeout=timeout, env=TOOL_ENV)


def frame(message):
    return struct.pack(">H", len(message)) + message


def read_frame(sock):
    head = b""
    while len(head) < 2:
        chunk = sock.recv(2 - len(head))
        if not chunk:
            return None
        head += chunk
    n = struct.unpack(">H", head)[0]
    body = b""
    while len(body) < n:
        chunk = sock.recv(n - len(body))
        if not chunk:
            return None
        body += chunk
    return body


def packed_request(terminal="TERM0001", stan="000001", extra=None):
    req = request(terminal, extra=dict({"11": stan}, **(extra or {})))
    m = ctypes.create_string_buffer(MESSAGE_SIZE)
    LIB.kvx_msg_clear(m)
    L.set(m, 0, req["mti"].encode())
    for f, v in req["fields"].items():
        f = int(f)
        if f in (52, 64):
            L.set(m, f, bytes.fromhex(v))
        else:
            L.set(m, f, v.encode())
    return L.with_mac(m, MAC_KEY)


def connect(port):
    s = socket.create_connection(("127.0.0.1", port), timeout=10)
    s.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    return s


def closed_by_peer(sock, bound=15):
    sock.settimeout(bound)
    try:
        return sock.recv(1) == b""
    except (ConnectionResetError, BrokenPipeError):
        return True
    except socket.timeout:
        return False


def check_records(path, count):
    """Every line of a --record file: the request and the library's answer."""
    lines = open(path).read().splitlines()
    check(len(lines) == count, "%d exchanges recorded, expected %d" % (len(lines), count))
    wrong = 0
    for line in lines:
        req, resp = (bytes.fromhex(x) for x in line.split())
        if L.expected(req) != resp:
            wrong += 1
            if wrong <= 3:
                print("  response differs for request %s:\n  got      %s\n  expected %s"
                      % (req.hex(), resp.hex(), L.expected(req).hex()))
    check(wrong == 0, "%d of %d responses differ from the library's answer" % (wrong, len(lines)))


# --- the groups ------------------------------------------------------------

def load_requests():
    # One request for each rule of the load runs (every check among them).
    return [request("TERM0001"), request("TERM0002"), request("TERM0003"),
            request("TERM0004", amount="000000500000"), request("TERM0007", extra={"62": L.pvv(PIN)}),
            request("TERM0008")]


def group_load():
    # 50 connections x 2,000 requests over rules with every check; under
    # ThreadSanitizer SCALE makes it smaller, as that build runs several times slower.
    per = 2000 // SCALE
    log = os.path.join(WORK, "host.log")
    h = host(["--workers", "4"], log=log)
    try:
        requests = load_requests()
        record = os.path.join(WORK, "record.txt")
        r = send(h.address, requests, ["--count", str(50 * per), "--connections", "50", "--fill", "11,7,12,13",
                                       "--record", record, "--timeout", "30000"])
        check(r.returncode == 0, "send exits 0 after the load run: " + r.stderr)
        check("answered %d, timed out 0, unmatched 0, unanswered on closed connections 0" % (50 * per) in r.stdout,
              "every request answered and matched: " + r.stdout)
        check_records(record, 50 * per)
        # A wrong PIN fails its check with the rule's code; a wrong MAC too.
        wrong_pin = request("TERM0003", extra={"52": L.pin_block(ZONE_KEY, "9999", PAN).hex().upper()})
        # The ARQC of field 55 checked, the ARPC in tag 91 of the response's.
        icc, tag91 = L.icc()
        r = send(h.address, [request("TERM0006", extra={"55": icc.hex()})], ["--output", "json", "--unmask"])
        answer = json.loads(r.stdout)["fields"]
        check(answer.get("39") == "00" and answer.get("55") == tag91.hex().upper(),
              "a good ARQC gets 00 and the ARPC: " + r.stdout + r.stderr)
        r = send(h.address, [request("TERM0006", extra={"55": L.icc(good=False)[0].hex()})], ["--output", "json"])
        answer = json.loads(r.stdout)["fields"]
        check(answer.get("39") == "05" and "55" not in answer, "a wrong ARQC gets the rule's code: " + r.stdout)
        # A PAN carried in tag 5A of field 55 (request and echoed response) is
        # masked in send's output, as in the host's log (checked below), and
        # shown only with --unmask.
        chip = (icc + bytes.fromhex("5A08" + PAN)).hex().upper()
        masked = "5A08" + "*" * 16
        for output in ([], ["--output", "json"]):
            r = send(h.address, [request("TERM0005", extra={"55": chip})], output)
            check(r.returncode == 0 and PAN not in r.stdout and masked in r.stdout,
                  "send masks the PAN in tag 5A of field 55: " + r.stdout + r.stderr)
        r = send(h.address, [request("TERM0005", extra={"55": chip})], ["--output", "json", "--unmask"])
        check(json.loads(r.stdout)["fields"].get("55") == chip, "--unmask shows field 55 whole: " + r.stdout)
        r = send(h.address, [wrong_pin], ["--output", "json"])
        check(json.loads(r.stdout)["fields"].get("39") == "55", "a wrong PIN gets 55: " + r.stdout + r.stderr)
        # PVV and IBM 3624 checks: the right PIN verifies, a wrong one gets the
        # rule's code, a block or PVV that cannot be checked its blockFail.
        wrong_zone = L.pin_block(ZONE_KEY, "9999", PAN).hex().upper()
        wrong_dukpt = L.pin_block(L.dukpt_pin_key(BDK, KSN), "1235", PAN).hex().upper()
        good_pvv = L.pvv(PIN)
        cases = [
            ("the right PIN against its PVV", request("TERM0007", extra={"62": good_pvv}), "00"),
            ("a wrong PIN against the PVV", request("TERM0007", extra={"52": wrong_zone, "62": good_pvv}), "55"),
            ("the PIN against another PIN's PVV", request("TERM0007", extra={"62": L.pvv("9999")}), "55"),
            ("a block that does not decode", request("TERM0007", extra={"52": "00" * 8, "62": good_pvv}), "81"),
            ("a PVV field that is not 4 digits", request("TERM0007", extra={"62": "12A4"}), "81"),
            ("no PVV field", request("TERM0007"), "81"),
            ("the right PIN against its IBM 3624 offset", request("TERM0008"), "00"),
            ("a wrong PIN against the offset", request("TERM0008", extra={"52": wrong_dukpt}), "55"),
            ("a block under another key", request("TERM0008", extra={"52": "1234567890ABCDEF"}), "81"),
        ]
        # PVV and offset tables: each card's own value, looked up by its PAN;
        # a card the table does not list cannot be checked.
        other = L.pin_block(ZONE_KEY, "9999", OTHER_PAN).hex().upper()
        unlisted = "4111111111111111"
        for terminal, kind in (("TERM0010", "PVV"), ("TERM0011", "offset")):
            cases += [
                ("the right PIN against its %s in the table" % kind, request(terminal), "00"),
                ("a wrong PIN against the %s table" % kind, request(terminal, extra={"52": wrong_zone}), "55"),
                ("another card's PIN against its own %s" % kind, request(terminal, extra={"2": OTHER_PAN, "52": other}),
                 "00"),
                ("a card the %s table does not list" % kind,
                 request(terminal, extra={"2": unlisted, "52": L.pin_block(ZONE_KEY, PIN, unlisted).hex().upper()}),
                 "81"),
            ]
        for what, req, code in cases:
            r = send(h.address, [req], ["--output", "json"])
            got = json.loads(r.stdout)["fields"].get("39") if r.stdout else None
            check(got == code, "%s gets %s, not %s: %s" % (what, code, got, r.stdout + r.stderr))
        path = write(os.path.join(WORK, "bad-mac.jsonl"), json.dumps(request("TERM0001")) + "\n")
        r = subprocess.run([KVX, "send", "--connect", h.address, "--dialect", "iso87ascii", "--frame", "binary2",
                            "--json", path, "--output", "json"], capture_output=True, text=True, timeout=60,
                           env=TOOL_ENV)
        check(json.loads(r.stdout)["fields"].get("39") == "A0", "a wrong MAC gets A0: " + r.stdout + r.stderr)
        # Dropped and closed requests: unanswered, and send says so.
        r = send(h.address, [dict(request("TERM0001"), mti="0400")], ["--timeout", "300"])
        check(r.returncode == 1 and "1 timed out" in r.stderr, "a dropped request times out: " + r.stderr)
        r = send(h.address, [request("TERM0099")], ["--timeout", "5000"])
        check(r.returncode == 1 and "1 on closed connections" in r.stderr, "a closing rule hangs up: " + r.stderr)
    finally:
        check(h.stop() == 0, "the host exits 0 on SIGTERM")
    text = open(log).read()
    check(PAN not in text and "476173******0010" in text, "the log masks the card number")
    check("5A08" + "*" * 16 in text, "the log masks the PAN in tag 5A of field 55")
    check(L.pin_block(ZONE_KEY, PIN, PAN).hex().upper() not in text, "the log hides the PIN block")
    first = json.loads(text.splitlines()[0])
    check(first.get("checks", {}).get("mac") == "ok" and "rule" in first and "us" in first,
          "a log line names the rule, the checks and the time: " + text.splitlines()[0])


def refused_host(keys, rules, env=None):
    """kvx host started with `keys` and `rules`, which it should refuse: its
    result, or, should it listen instead, its output once stopped (killed
    after 10 s by subprocess.run) with returncode None."""
    args = [KVX, "host", "--listen", "127.0.0.1:0", "--frame", "binary2", "--dialect", "iso87ascii", "--keys", keys,
            "--rules", rules]
    try:
        return subprocess.run(args, capture_output=True, text=True, timeout=10, env=dict(TOOL_ENV, **(env or {})))
    except subprocess.TimeoutExpired as e:
        out = e.stdout.decode() if isinstance(e.stdout, bytes) else (e.stdout or "")
        return subprocess.CompletedProcess(args, None, out, "it did not refuse them: " + out)


def group_faults():
    log = os.path.join(WORK, "host.log")
    good = frame(packed_request())
    h = host(["--max", "512", "--read-timeout", "3000"], log=log)
    try:
        # A client that drops in the middle of a frame.
        s = connect(h.port)
        s.sendall(good[:20])
        s.close()
        # A garbage header (binary2 takes any two bytes, so use a too-long one)
        # and an oversized frame: each connection closed, nothing answered.
        s = connect(h.port)
        s.sendall(b"\xff\xff" + b"x" * 100)
        check(closed_by_peer(s), "a frame above --max closes its connection")
        s.close()
        # A message that cannot be unpacked: without "unpackable" in the
        # rules, the connection is closed.
        s = connect(h.port)
        s.sendall(frame(b"0200ZZZZ"))
        check(closed_by_peer(s), "an unpackable message closes its connection")
        s.close()
        # A sender writing one byte every 100 ms: answered while the frame
        # arrives within the read timeout ...
        s = connect(h.port)
        other = connect(h.port)
        short = frame(packed_request(stan="000003"))
        for i, b in enumerate(short[:25]):
            s.sendall(bytes([b]))
            if i == 5:
                # ... and the others carry on meanwhile.
                other.sendall(good)
                check(read_frame(other) is not None, "another connection is answered during a slow sender")
            time.sleep(0.1)
        # ... and closed once the frame takes longer than that.
        check(closed_by_peer(s, 10), "a frame slower than --read-timeout closes its connection")
        s.close()
        other.close()
        # After all that the host still answers.
        s = connect(h.port)
        s.sendall(good)
        answer = read_frame(s)
        check(answer is not None and answer == L.expected(packed_request()),
              "the host answers exactly after the faults")
        s.close()
    finally:
        check(h.stop() == 0, "the host exits 0 on SIGTERM")
    text = open(log).read()
    for fault in ("in the middle of a frame", "above the maximum", "cannot be unpacked", "read timeout"):
        check(fault in text, "the log notes the fault: " + fault)
    # Under ASCII length headers: a header that is not a length closes its
    # connection; with "unpackable" in the rules, such a message gets its
    # response.
    rules = dict(RULES, unpackable={"mti": "0810", "fields": {"39": "30"}})
    args = ["host", "--listen", "127.0.0.1:0", "--frame", "ascii4", "--dialect", "iso87ascii", "--keys",
            keys_file(), "--rules", write(os.path.join(WORK, "rules2.json"), json.dumps(rules))]
    h = Server(args)
    try:
        s = connect(h.port)
        s.sendall(b"0X12" + b"x" * 20)
        check(closed_by_peer(s), "a garbage length header closes its connection")
        s.close()
        s = connect(h.port)
        s.sendall(b"0008" + b"0200ZZZZ")
        s.settimeout(10)
        head = s.recv(4)
        body = s.recv(int(head)) if head.isdigit() else b""
        check(body.startswith(b"0810") and b"30" in body, "an unpackable message gets the rules' error response")
        s.close()
    finally:
        h.stop()
    # A keys file others can read is refused.
    path = keys_file()
    os.chmod(path, 0o644)
    r = subprocess.run([KVX, "host", "--listen", "127.0.0.1:0", "--frame", "binary2", "--dialect", "iso87ascii",
                        "--keys", path], capture_output=True, text=True, timeout=20, env=TOOL_ENV)
    check(r.returncode == 1 and "readable by its owner alone" in r.stderr, "an open keys file is refused")
    # Key blocks that do not fit their role, or that nothing unwraps, are
    # refused before the host listens, naming the role and not the key.
    rules = write(os.path.join(WORK, "rules.json"), json.dumps(RULES))
    bad = [
        ("a PIN zone key block of MAC usage", {"pin_zone": {"key": "tr31:" + L.tr31(ZONE_KEY, "M3", "C")}},
         {}, "\"pin-zone\" \"key\": the key block's usage is M3"),
        ("a PVV key of IBM 3624 usage", {"pvk_pvv": {"key": "tr31:" + L.tr31(PVK, "V1", "C")}},
         {}, "\"pvk-pvv\" \"key\": the key block's usage is V1"),
        ("a response MAC key that only verifies", {"response_mac": {"key": "tr31:" + L.tr31(MAC_KEY, "M3", "V")}},
         {}, "\"response-mac\" \"key\": the key block's mode of use is V"),
        ("a block under another KBPK", {"kbpk": {"key": OUT_KEY.hex()}}, {}, "the key block was refused"),
        ("a block with no KBPK at all", {"kbpk": None}, {}, "give the keys file a \"kbpk\" or the KVX_KBPK setting"),
        ("a block file that is not there", {"pvk_ibm3624": {"key": "tr31:file:" + os.path.join(WORK, "none")}},
         {}, "\"pvk-ibm3624\" \"key\": the file cannot be opened"),
    ]
    for what, changes, env, message in bad:
        path = keys_file(**changes)
        r = refused_host(path, rules, env)
        check(r.returncode == 1 and message in r.stderr and "listening" not in r.stdout,
              "%s is refused: %s" % (what, r.stderr))
        check(ZONE_KEY.hex().upper() not in r.stderr.upper() and PVK.hex().upper() not in r.stderr.upper(),
              "the refusal of %s shows no key" % what)
    # A rule that names a check's key the file does not have is refused too.
    r = refused_host(keys_file(pvk_pvv=None), rules)
    check(r.returncode == 1 and "needs \"pvk-pvv\" in the keys file" in r.stderr, "a PVV check without its key: "
          + r.stderr)
    # PIN checks that cannot work are refused when the rules are read.
    pvv = {"verify": "pvv", "key": "zone", "pvv": "1234"}
    for what, pin, message in [
        ("a PVV check with no PVV", {"verify": "pvv", "key": "zone"}, "takes one of \"pvv\", \"pvvField\""),
        ("a PVV check with two", dict(pvv, pvvField=62), "takes one of \"pvv\", \"pvvField\""),
        ("a PVV and a PVV table", dict(pvv, pvvTable={PAN: "1234"}), "takes one of \"pvv\", \"pvvField\""),
        ("a PVV table with a short PAN", {"verify": "pvv", "key": "zone", "pvvTable": {"12345": "1234"}},
         "has a PAN that is not 12 to 19 digits"),
        ("a PVV table with a 5-digit PVV", {"verify": "pvv", "key": "zone", "pvvTable": {PAN: "12345"}},
         "PVVs must be 4 digits"),
        ("an empty offset table", {"verify": "ibm3624", "key": "zone", "offsetTable": {}, "validationData": "pan"},
         "must be an object of PANs and their offsets"),
        ("a PVV of 3 digits", dict(pvv, pvv="123"), "\"pvv\" must be 4 digits"),
        ("a PVKI of 10", dict(pvv, pvki=10), "\"pvki\" must be 0 to 9"),
        ("verify with translate", dict(pvv, mode="translate"), "\"verify\" goes with \"mode\": \"verify\""),
        ("an IBM 3624 check without validation data", {"verify": "ibm3624", "key": "zone", "offset": "1234"},
         "takes \"validationData\""),
        ("a short decimalization table", {"verify": "ibm3624", "key": "zone", "offset": "1234",
                                          "validationData": "pan", "decimalization": "0123"}, "must be 16 digits"),
        ("an offset of 3 digits", {"verify": "ibm3624", "key": "zone", "offset": "123", "validationData": "pan"},
         "\"offset\" must be 4 to 12 digits"),
    ]:
        bad_rules = write(os.path.join(WORK, "bad-rules.json"), json.dumps({"rules": [{"checks": {"pin": pin}}]}))
        r = refused_host(keys_file(), bad_rules)
        check(r.returncode == 1 and message in r.stderr, "%s is refused: %s" % (what, r.stderr))
    # Without "kbpk" the blocks are unwrapped under KVX_KBPK: the PVV and
    # IBM 3624 checks verify with keys read that way, and the zone key can
    # be a block as well.
    path = keys_file(with_kbpk=False, pin_zone={"key": "tr31:" + L.tr31(ZONE_KEY, "P0", "D")})
    h = Server(["host", "--listen", "127.0.0.1:0", "--frame", "binary2", "--dialect", "iso87ascii", "--keys", path,
                "--rules", rules], env={"KVX_KBPK": "env:KVX_TEST_KBPK", "KVX_TEST_KBPK": KBPK.hex()})
    try:
        for what, req in [("zone", request("TERM0001")), ("pvv", request("TERM0007", extra={"62": L.pvv(PIN)})),
                          ("ibm3624", request("TERM0008"))]:
            r = send(h.address, [req], ["--output", "json"])
            got = json.loads(r.stdout)["fields"].get("39") if r.stdout else None
            check(got == "00", "the %s rule answers 00 with keys unwrapped under KVX_KBPK: %s" % (what, r.stdout + r.stderr))
    finally:
        check(h.stop() == 0, "the host exits 0 on SIGTERM")


def group_shutdown():
    # SIGTERM during load: every request answered or its connection closed,
    # no response half-written (send's frame reader would count a cut frame
    # as lost, and the records must be whole).
    log = os.path.join(WORK, "host.log")
    h = host(["--workers", "2"], log=log)
    record = os.path.join(WORK, "record.txt")
    path = write(os.path.join(WORK, "requests.jsonl"), json.dumps(request("TERM0001")) + "\n")
    sender = subprocess.Popen([KVX, "send", "--connect", h.address, "--dialect", "iso87ascii", "--frame", "binary2",
                               "--json", path, "--keys", keys_file(), "--count", str(200000 // SCALE),
                               "--connections", "8", "--fill", "11", "--record", record, "--rate", "20000"],
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, env=TOOL_ENV)
    # Stop once the load is under way: the log has grown (packing the
    # requests before the first is sent takes a while in sanitizer builds).
    deadline = time.monotonic() + 60
    while time.monotonic() < deadline and (not os.path.exists(log) or os.path.getsize(log) < 200000):
        time.sleep(0.05)
    started = time.monotonic()
    rc = h.stop(bound=15)
    check(rc == 0, "the host exits 0 after SIGTERM under load")
    check(time.monotonic() - started < 12, "the host stops within its grace period")
    out, err = sender.communicate(timeout=60)
    check(sender.returncode == 1, "send exits 1: the rest went unanswered: " + err)
    lines = open(record).read().splitlines()
    check(len(lines) > 0, "some requests were answered before the stop")
    bad = sum(1 for line in lines if L.expected(bytes.fromhex(line.split()[0])) != bytes.fromhex(line.split()[1]))
    check(bad == 0, "every response before the stop is whole and exact")
    check("timed out 0" in out and "unmatched 0" in out, "nothing timed out or unmatched: the rest was closed: " + out)


def group_proxy():
    log = os.path.join(WORK, "proxy.log")
    h = host(echo=False)
    try:
        p = Server(["proxy", "--listen", "127.0.0.1:0", "--connect", h.address, "--dialect", "iso87ascii", "--frame",
                    "binary2", "--log", log])
    except BaseException:
        h.stop()
        raise
    try:
        count = 5000 // SCALE
        requests = [request("TERM0001"), request("TERM0002")]
        direct, through = os.path.join(WORK, "direct.txt"), os.path.join(WORK, "through.txt")
        r1 = send(h.address, requests, ["--count", str(count), "--connections", "4", "--fill", "11",
                                        "--record", direct])
        r2 = send(p.address, requests, ["--count", str(count), "--connections", "4", "--fill", "11",
                                        "--record", through])
        check(r1.returncode == 0 and r2.returncode == 0, "send through the proxy is answered: " + r2.stderr)
        check(sorted(open(direct).read().splitlines()) == sorted(open(through).read().splitlines()),
              "the proxy changes no byte either way")
    finally:
        p.stop()
        h.stop()
    lines = [json.loads(x) for x in open(log).read().splitlines()]
    check(sum(1 for x in lines if x.get("direction") == "request") == count, "the proxy logs every request")
    responses = [x for x in lines if x.get("direction") == "response"]
    check(len(responses) == count and all("ms" in x for x in responses),
          "the proxy logs every response with its latency")
    check(PAN not in open(log).read(), "the proxy's log masks the card number")
    # Card data under other dialects, in send's output (text and JSON) and the
    # proxy's log: a card number in a card-data subfield (48.02 of the network
    # example), a PAN in tag 5A of field 55 carried as hex text (the kvx
    # dialect), and one in a BER-TLV field (112 of the network example) whose
    # value does not read as a list (5A says 10 bytes, 8 follow), shown by its
    # length alone.
    network = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "examples", "dialects",
                           "network.json")
    cases = [("a card-data subfield", network, {"48": "0216" + OTHER_PAN}, OTHER_PAN, "*" * 8),
             ("tag 5A in hex text", "kvx", {"55": "5A08" + PAN}, PAN, "*" * 8),
             ("a BER-TLV field that does not read", network, {"112": "5A0A" + PAN}, PAN,
              "(10 bytes, not BER-TLV)")]
    e = host(echo=True)
    try:
        for what, dialect, fields, secret, shown in cases:
            plog = os.path.join(WORK, "proxy-mask.log")
            q = Server(["proxy", "--listen", "127.0.0.1:0", "--connect", e.address, "--dialect", dialect, "--frame",
                        "binary2", "--log", plog])
            try:
                path = write(os.path.join(WORK, "mask.jsonl"),
                             json.dumps({"mti": "0100", "fields": dict(fields, **{"3": "000000"})}) + "\n")
                for output in ([], ["--output", "json"]):
                    r = subprocess.run([KVX, "send", "--connect", q.address, "--dialect", dialect, "--frame", "binary2",
                                        "--json", path] + output, capture_output=True, text=True, timeout=60,
                                       env=TOOL_ENV)
                    check(r.returncode == 0 and secret not in r.stdout and shown in r.stdout,
                          "send masks %s: %s" % (what, r.stdout + r.stderr))
            finally:
                q.stop()
            check(secret not in open(plog).read(), "the proxy's log masks %s" % what)
    finally:
        e.stop()


def openssl(*args):
    subprocess.run(["openssl"] + list(args), cwd=WORK, check=True, capture_output=True)


def group_tls():
    # A throwaway CA, a server certificate for 127.0.0.1 and a client one.
    openssl("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", "ca.key", "-out", "ca.pem", "-days", "1",
            "-subj", "/CN=kvx test CA")
    for name, ext in (("server", "subjectAltName=IP:127.0.0.1"), ("client", "extendedKeyUsage=clientAuth")):
        openssl("req", "-newkey", "rsa:2048", "-nodes", "-keyout", name + ".key", "-out", name + ".csr", "-subj",
                "/CN=kvx test " + name)
        write(os.path.join(WORK, name + ".ext"), ext + "\n")
        openssl("x509", "-req", "-in", name + ".csr", "-CA", "ca.pem", "-CAkey", "ca.key", "-CAcreateserial",
                "-out", name + ".pem", "-days", "1", "-extfile", name + ".ext")
    w = lambda n: os.path.join(WORK, n)
    h = host(["--tls", "--tls-cert", w("server.pem"), "--tls-key", w("server.key"), "--tls-ca", w("ca.pem")])
    client = ["--tls", "--tls-ca", w("ca.pem"), "--tls-cert", w("client.pem"), "--tls-key", w("client.key")]
    try:
        record = w("record.txt")
        r = send(h.address, [request("TERM0001")], client + ["--count", str(2000 // SCALE), "--connections", "4",
                                                              "--fill", "11", "--record", record])
        check(r.returncode == 0, "send and host over TLS with client certificates: " + r.stderr)
        check_records(record, 2000 // SCALE)
        r = send(h.address, [request("TERM0001")], ["--tls", "--tls-ca", w("ca.pem"), "--timeout", "3000"])
        check(r.returncode == 1, "a client without a certificate is refused")
        r = send(h.address, [request("TERM0001")], ["--tls", "--tls-ca", w("client.pem"), "--timeout", "3000"])
        check(r.returncode == 1 and "TLS" in r.stderr, "a server the CA did not sign is refused: " + r.stderr)
        # The proxy: TLS from the client, TLS to the host.
        p = Server(["proxy", "--listen", "127.0.0.1:0", "--connect", h.address, "--dialect", "iso87ascii",
                    "--frame", "binary2", "--tls", "--tls-cert", w("server.pem"), "--tls-key", w("server.key"),
                    "--upstream-tls", "--upstream-ca", w("ca.pem"), "--upstream-cert", w("client.pem"),
                    "--upstream-key", w("client.key")])
        try:
            r = send(p.address, [request("TERM0002")], ["--tls", "--tls-ca", w("ca.pem"), "--count", "200",
                                                         "--fill", "11", "--record", record])
            check(r.returncode == 0, "TLS through the proxy both ways: " + r.stderr)
            check_records(record, 200)
        finally:
            p.stop()
    finally:
        h.stop()


def pipelined(h, frames, delayed_ms=400):
    """Everything a host answers to `frames` written in one piece on a new
    connection, read until it closes or nothing more comes within
    `delayed_ms` past the last byte: the bytes, and whether it closed."""
    s = connect(h.port)
    try:
        s.sendall(b"".join(frames))
        got = b""
        s.settimeout(delayed_ms / 1000.0 + 1.0)
        while True:
            try:
                chunk = s.recv(65536)
            except socket.timeout:
                return got, False
            except (ConnectionResetError, BrokenPipeError):
                return got, True
            if not chunk:
                return got, True
            got += chunk
    finally:
        s.close()


def group_batch():
    # Without a log the host answers the frames of a read in batches (the
    # MACs of several requests computed together): the load run's responses
    # checked byte for byte as in the load group, and pipelined runs of
    # answers, delays, drops, closes and a bad header answered exactly as by
    # a host that keeps a log (one frame at a time).
    per = 2000 // SCALE
    h = host(["--workers", "4"])
    try:
        requests = load_requests()
        record = os.path.join(WORK, "record.txt")
        r = send(h.address, requests, ["--count", str(20 * per), "--connections", "20", "--fill", "11,7,12,13",
                                       "--record", record, "--timeout", "30000"])
        check(r.returncode == 0, "send exits 0 after the load run: " + r.stderr)
        check_records(record, 20 * per)
    finally:
        check(h.stop() == 0, "the host exits 0 on SIGTERM")
    rules = {"rules": [
        {"name": "slow", "match": {"terminal": "TERM0021"}, "checks": {"mac": "A0"}, "delayMs": 300,
         "responseMac": True},
        {"name": "drop", "match": {"terminal": "TERM0022"}, "action": "drop"},
        {"name": "close", "match": {"terminal": "TERM0099"}, "action": "close"},
        {"name": "full", "checks": {"mac": "A0", "pin": {"mode": "translate", "fail": "55"}}, "responseMac": True},
    ]}
    path = write(os.path.join(WORK, "batch-rules.json"), json.dumps(rules))
    good = [frame(packed_request("TERM0001", "%06d" % i)) for i in range(12)]
    bad_mac = bytearray(packed_request("TERM0001", "000100"))
    bad_mac[-1] ^= 1
    unpackable = frame(b"0200" + b"\xff" * 20)
    runs = {
        "twelve answers": good,
        "a delay among answers": good[:3] + [frame(packed_request("TERM0021", "000050"))] + good[3:9],
        "a drop, a wrong MAC and one that cannot be unpacked": [good[0], frame(packed_request("TERM0022")), good[1],
                                                                 frame(bytes(bad_mac)), unpackable, good[2]],
        "a close in the middle": good[:5] + [frame(packed_request("TERM0099"))] + good[5:10],
        "a bad header after answers": good[:4] + [b"\xff\xff" + b"x" * 10],
        # The PIN translations of a batch are made together: a wrong PIN
        # (translated all the same), a block that does not open and one
        # under another PAN each keep the answer they get alone.
        "PIN blocks that fail among good ones": good[:3] + [
            frame(packed_request("TERM0001", "000201", {"52": L.pin_block(ZONE_KEY, "9999", PAN).hex().upper()})),
            frame(packed_request("TERM0001", "000202", {"52": "00112233445566FF"})),
            frame(packed_request("TERM0001", "000203", {"52": L.pin_block(ZONE_KEY, "1234", "4000001234567899")
                                                        .hex().upper()}))] + good[3:9],
    }
    answers = {}
    for logged in (True, False):
        h = Server(["host", "--listen", "127.0.0.1:0", "--frame", "binary2", "--max", "4096", "--dialect",
                    "iso87ascii", "--keys", keys_file(), "--rules", path]
                   + (["--log", os.path.join(WORK, "batch-host.log")] if logged else []))
        try:
            for what, frames in runs.items():
                answers.setdefault(what, []).append(pipelined(h, frames))
        finally:
            check(h.stop() == 0, "the host exits 0 on SIGTERM")
    for what, (one_by_one, batched) in answers.items():
        check(one_by_one == batched, "%s: answered as one frame at a time (%d bytes, closed %s), not %d bytes, "
              "closed %s" % (what, len(one_by_one[0]), one_by_one[1], len(batched[0]), batched[1]))
        check(len(batched[0]) > 0, "%s: answered" % what)


def main():
    try:
        {"load": group_load, "faults": group_faults, "shutdown": group_shutdown, "proxy": group_proxy,
         "tls": group_tls, "batch": group_batch}[GROUP]()
    finally:
        shutil.rmtree(WORK, ignore_errors=True)
    print("%s: %s" % (GROUP, "failed: %d" % len(FAILED) if FAILED else "passed"))
    return 1 if FAILED else 0


if __name__ == "__main__":
    sys.exit(main())
