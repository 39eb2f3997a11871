#!/usr/bin/env python3
"""The network rows of `make bench`: kvx host answering kvx send on loopback.

Rows (each the median of --runs runs of --count requests over 8 connections,
at each host worker count of --workers; each row's figure is that of its
fastest worker count):
  echo   kvx host --echo: answers each frame with itself, decoding nothing;
         the floor, and kvx send's own speed (goal: >= 100,000 requests a
         second, so that send measures the host and not itself)
  full   kvx host unpacking each request, checking its retail MAC,
         translating its PIN block, packing the response and computing its
         MAC (goal: >= 0.5x the echo's requests a second)
  cmac   the same with AES CMAC for both MACs (a comparison, no goal)
The echo runs fastest with fewer workers than the full host on this kind of
machine, so each row is taken at its own best worker count: the floor is the
fastest echo measured, not one slowed by a worker count that suits the
full host.
Usage: scripts/bench_net.py [--count N] [--runs N] [--workers 4,8] [--check] PATH/TO/kvx
--check exits 1 when a row misses its goal.
"""
import argparse
import json
import os
import re
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

ZPK = "89ABCDEF0123456776543210FEDCBA98"
OUT = "13579BDF02468ACEECA86420FDB97531"
MAC = "0123456789ABCDEFFEDCBA9876543210"
PAN = "4761739001010010"


def start_host(kvx, args):
    out = tempfile.TemporaryFile(mode="w+")
    proc = subprocess.Popen([kvx, "host", "--listen", "127.0.0.1:0", "--frame", "binary2"] + args,
                            stdout=out, stderr=subprocess.STDOUT)
    for _ in range(500):
        out.seek(0)
        m = re.search(r"listening (\S+)", out.read())
        if m:
            return proc, m.group(1)
        if proc.poll() is not None:
            break
        time.sleep(0.01)
    proc.kill()
    out.seek(0)
    sys.exit("bench_net: the host did not start: " + out.read())


def stop(proc):
    proc.send_signal(signal.SIGTERM)
    try:
        proc.wait(20)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait()


def run_send(kvx, address, requests, keys, count):
    r = subprocess.run([kvx, "send", "--connect", address, "--dialect", "iso87ascii", "--frame", "binary2",
                        "--json", requests, "--keys", keys, "--count", str(count), "--connections", "8",
                        "--fill", "11"], capture_output=True, text=True, timeout=600)
    if r.returncode != 0:
        sys.exit("bench_net: kvx send failed: " + r.stderr + r.stdout)
    rate = float(re.search(r": (\d+) requests a second", r.stdout).group(1))
    p99 = float(re.search(r"p99 ([\d.]+)", r.stdout).group(1))
    return rate, p99


def check_answer(kvx, address, requests, keys):
    """One request first: the full host must answer 00 (every check passed),
    or the row would time a host that skips work after a failed check."""
    r = subprocess.run([kvx, "send", "--connect", address, "--dialect", "iso87ascii", "--frame", "binary2",
                        "--json", requests, "--keys", keys, "--output", "json"],
                       capture_output=True, text=True, timeout=60)
    try:
        code = json.loads(r.stdout)["fields"].get("39")
    except (ValueError, KeyError):
        code = None
    if r.returncode != 0 or code != "00":
        sys.exit("bench_net: the host did not answer 00: " + r.stdout + r.stderr)


def main():
    work = tempfile.mkdtemp(prefix="kvx-bench-net-")
    try:
        return run(work)
    finally:
        shutil.rmtree(work, ignore_errors=True)  # the keys files with it


def run(work):
    ap = argparse.ArgumentParser()
    ap.add_argument("--count", type=int, default=400000)
    ap.add_argument("--runs", type=int, default=5)
    ap.add_argument("--workers", default="4,8", help="host worker counts to try, comma-separated")
    ap.add_argument("--check", action="store_true")
    ap.add_argument("kvx")
    args = ap.parse_args()
    keys = os.path.join(work, "keys.json")
    cmac_keys = os.path.join(work, "cmac-keys.json")
    for path, algorithm in ((keys, "retail"), (cmac_keys, "cmac-aes")):
        with open(path, "w") as f:
            json.dump({"mac": {"key": MAC, "algorithm": algorithm}, "pin-zone": {"key": ZPK},
                       "pin-out": {"key": OUT}}, f)
        os.chmod(path, 0o600)
    rules = os.path.join(work, "rules.json")
    with open(rules, "w") as f:
        json.dump({"rules": [{"name": "full", "checks": {"mac": "A0", "pin": {"mode": "translate", "fail": "55"}},
                              "responseMac": True}]}, f)
    block = subprocess.run([args.kvx, "pin", "encode", "--format", "0", "--key", ZPK, "--pan", PAN, "--pin", "1234"],
                           capture_output=True, text=True, check=True).stdout.strip()
    requests = os.path.join(work, "requests.json")
    with open(requests, "w") as f:
        json.dump({"mti": "0200", "fields": {"2": PAN, "3": "000000", "4": "000000001000", "11": "000000",
                                             "41": "TERM0001", "42": "MERCHANT0000001", "49": "840", "52": block,
                                             "64": "0000000000000000"}}, f)
    counts = [int(n) for n in args.workers.split(",")]
    rows = {}      # name -> (requests/s, p99 ms, workers) at its fastest worker count
    measured = []  # (name, workers, requests/s, p99 ms)
    for name, host_args, send_keys in (
            ("echo", ["--echo"], keys),
            ("full", ["--dialect", "iso87ascii", "--keys", keys, "--rules", rules], keys),
            ("cmac", ["--dialect", "iso87ascii", "--keys", cmac_keys, "--rules", rules], cmac_keys)):
        for n in counts:
            rates, p99s = [], []
            for _ in range(args.runs):
                proc, address = start_host(args.kvx, host_args + ["--workers", str(n)])
                try:
                    if name != "echo":
                        check_answer(args.kvx, address, requests, send_keys)
                    rate, p99 = run_send(args.kvx, address, requests, send_keys, args.count)
                finally:
                    stop(proc)
                rates.append(rate)
                p99s.append(p99)
            got = (statistics.median(rates), statistics.median(p99s), n)
            measured.append((name, n, got[0], got[1]))
            if name not in rows or got[0] > rows[name][0]:
                rows[name] = got
    echo, full, cmac = rows["echo"], rows["full"], rows["cmac"]
    ratio = full[0] / echo[0]
    print("\nkvx host and kvx send on loopback, 8 connections, %d requests a run, median of %d runs"
          % (args.count, args.runs))
    print("%-30s %8s %12s %9s" % ("row", "workers", "requests/s", "p99 ms"))
    for name, n, rate, p99 in measured:
        print("%-30s %8d %12.0f %9.3f" % (name, n, rate, p99))
    print("%-58s %8s %12s %9s  %s" % ("row (at its fastest worker count)", "workers", "requests/s", "p99 ms", "goal"))
    ok_send = echo[0] >= 100000
    ok_full = ratio >= 0.5
    print("%-58s %8d %12.0f %9.3f  send >= 100,000/s: %s" % ("host --echo (the floor; kvx send's own speed)",
                                                              echo[2], echo[0], echo[1],
                                                              "met" if ok_send else "MISSED"))
    print("%-58s %8d %12.0f %9.3f  >= 0.5x echo: %.2fx %s" % ("host: unpack, retail MAC check, PIN translation, pack, MAC",
                                                               full[2], full[0], full[1], ratio,
                                                               "met" if ok_full else "MISSED"))
    print("%-58s %8d %12.0f %9.3f  (comparison: %.2fx echo)" % ("  the same with AES CMAC for both MACs", cmac[2],
                                                                cmac[0], cmac[1], cmac[0] / echo[0]))
    if args.check and not (ok_send and ok_full):
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
