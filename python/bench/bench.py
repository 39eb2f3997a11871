#!/usr/bin/env python3
"""Speed of the package on one core, with the C figure beside each row.

Rows: pack + unpack of the iso87ascii 0200 request of bench/dialect_bench.cpp
(15 fields set in one call, packed, unpacked, read back in one call); the same
through a message plan prepared once (values packed, the wire read back into
values, no Message between), beside the C plan's figure; and a format 0 to
format 4 PIN translation (TDES-128 to AES-128). The C figures come from
kvx_bench (--kvx-bench PATH) when given.

Usage: python3 python/bench/bench.py [--seconds S] [--kvx-bench PATH] [--check]
"""
import argparse
import json
import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
import kvx  # noqa: E402

# The request of bench/dialect_bench.cpp in its iso87ascii lengths.
REQUEST = {
    0: "0200", 2: "4761739001010119", 3: "000000", 4: "1000", 11: "123456", 12: "103015", 13: "1220",
    22: "051", 25: "00", 35: "4761739001010119=2512201123456789", 41: "TERM0001", 42: "MERCHANT0000001",
    49: "978", 52: bytes.fromhex("3F9A6B1C00112233"), 128: bytes.fromhex("0123456789ABCDEF"),
}
GOALS = {"python_iso87ascii_0200": 100_000, "python_plan_0200": 120_000, "python_pin_translate_0_to_4": 200_000}
C_ROWS = {"python_iso87ascii_0200": "iso87ascii_0200/kvx", "python_plan_0200": "iso87ascii_floor_0200/kvx",
          "python_pin_translate_0_to_4": "kvx_pin_translate_0_to_4/kvx"}


def message_round(n: int) -> None:
    d = kvx.Dialect.builtin("iso87ascii")
    for _ in range(n):
        wire = kvx.Message(d, REQUEST).pack()
        m, _report = kvx.Message.unpack(d, wire)
        m.to_dict()


def plan_round(n: int) -> None:
    d = kvx.Dialect.builtin("iso87ascii")
    fields = [k for k in REQUEST if k]
    plan = kvx.MessagePlan(d, REQUEST[0], fields)
    values = [REQUEST[k] for k in fields]
    for _ in range(n):
        plan.unpack(plan.pack(values))


def pin_round(n: int) -> None:
    tdes = bytes.fromhex("0123456789ABCDEFFEDCBA9876543210")
    aes = bytes.fromhex("2B7E151628AED2A6ABF7158809CF4F3C")
    block = kvx.pin_encrypt(kvx.PinFormat.FORMAT_0, pin="1234", pan="4761739001010119", key=tdes)
    random = bytes(range(8))
    f0, f4 = kvx.PinFormat.FORMAT_0, kvx.PinFormat.FORMAT_4
    for _ in range(n):
        kvx.pin_translate(f0, f4, block=block, from_key=tdes, to_key=aes, pan="4761739001010119", random=random)


def rate(fn, seconds: float) -> float:
    """Calls per second: the best of five runs of about seconds / 5 each."""
    n = 1000
    while True:
        t = time.process_time()
        fn(n)
        took = time.process_time() - t
        if took > seconds / 10:
            break
        n *= 4
    n = max(1, int(n * (seconds / 5) / took))
    best = 0.0
    for _ in range(5):
        t = time.process_time()
        fn(n)
        best = max(best, n / (time.process_time() - t))
    return best


def c_rates(path: str) -> dict:
    if not path:
        return {}
    filt = "^(iso87ascii_0200|iso87ascii_floor_0200|kvx_pin_translate_0_to_4)/kvx$"
    out = subprocess.run([path, f"--benchmark_filter={filt}", "--benchmark_format=json"],
                         check=True, capture_output=True, text=True).stdout
    rates = {}
    for b in json.loads(out)["benchmarks"]:
        unit = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3}[b.get("time_unit", "ns")]
        rates[b["name"]] = 1.0 / (b["cpu_time"] * unit)
    return rates


def main() -> int:
    ap = argparse.ArgumentParser()
    ap.add_argument("--seconds", type=float, default=2.0)
    ap.add_argument("--kvx-bench", default="")
    ap.add_argument("--check", action="store_true")
    args = ap.parse_args()
    c = c_rates(args.kvx_bench)
    rows = [("python_iso87ascii_0200", "0200 pack + unpack, iso87ascii, through the package", message_round),
            ("python_plan_0200", "the same 0200 through a MessagePlan", plan_round),
            ("python_pin_translate_0_to_4", "PIN translation, format 0 (TDES) to 4 (AES)", pin_round)]
    print(f"{'row':30} {'package /s':>12} {'goal /s':>10} {'C /s':>12}  what")
    missed = False
    for name, what, fn in rows:
        r = rate(fn, args.seconds)
        cr = c.get(C_ROWS[name])
        ok = r >= GOALS[name]
        missed |= not ok
        print(f"{name:30} {r:12,.0f} {GOALS[name]:10,} {cr:12,.0f}  {what}{'' if ok else '  MISSED'}"
              if cr else f"{name:30} {r:12,.0f} {GOALS[name]:10,} {'-':>12}  {what}{'' if ok else '  MISSED'}")
    return 1 if args.check and missed else 0


if __name__ == "__main__":
    sys.exit(main())
