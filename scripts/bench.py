#!/usr/bin/env python3
"""Runs kvx_bench with repetitions and prints a table of medians and ratios.

Every row pairs an export ("<row>/kvx") with its baseline ("<row>/openssl",
"<row>/floor" or "<row>/loop") from the same run; the ratio is the export's
median CPU time over the baseline's, set against the goal for that row. A row
may have several baselines, one per way of doing the same work
("<row>/openssl_low", "<row>/openssl_evp"): the fastest of them counts. Each
row's two benchmarks run together with their repetitions in random order, so
load from elsewhere falls on both sides; the ratio of the fastest
repetitions is printed too, as a check on noise.

Usage: scripts/bench.py [--repetitions N] [--min-time S] [--filter REGEX]
                        [--json FILE] [--check] PATH/TO/kvx_bench
--check exits with status 1 when a row misses its goal or a check failed.
"""
import argparse
import json
import os
import platform
import re
import statistics
import subprocess
import sys
import time

SIDES = ("kvx", "openssl", "floor", "loop", "baseline")

# Largest ratio (export over baseline) that each row may show, by the row's
# leading name.
GOALS = [
    (r"^kvx_(EDES|UDES|ETransKey|UTransKey|GetEWorkKey|GetWorkKey)$", 1.1),
    (r"^kvx_(MulDesMac|GenMac)$", 1.2),
    (r"^KVX_Kivex_CardDes", 1.5),
    (r"^(KVX_Kivex_UserDes|KVX_GenerateWorkingKey)", 1.0),
    (r"^(pack|unpack|unpack_n)_0200$", 2.0),
    (r"^dialect_(pack|unpack)_0200$", 1.3),
    (r"^iso87ascii_0200$", 1.5),
    (r"^iso87ascii_floor_0200$", 3.0),
    (r"^subfields_read_by_path$", 1.5),
    (r"^kvx_(AscToBcd|BcdToAsc|trim|IntToHex|HexToInt)$", 1.5),
    (r"^kvx_dukpt_(key|aes_key)$", 1.3),
    (r"^kvx_pin_(encrypt|translate)_", 1.3),
    (r"^kvx_(tdes_ecb|aes_ecb)_one_block$", 1.2),
    (r"^kvx_mac_(retail|cmac_aes)$", 1.2),
    (r"^kvx_mac_retail_prepared$", 1.2),
    (r"^kvx_aes_(ecb|cbc)_(en|de)crypt_64k$", 1.11),  # at least 0.9x EVP's bytes per second
    (r"^kvx_emv_host_check$", 1.2),
    (r"^kvx_(cvv|pin_verify_pvv_format0)$", 1.2),
    (r"^kvx_tr31_unwrap_[bd]$", 1.2),
]

# What the codec rows time on the export side.
LABELS = {
    "kvx_mac_retail_many": "retail MACs of 8 messages in one kvx_mac_prepared_many call (baseline: one kvx_mac_prepared call each)",
    "kvx_pin_many": "16 PIN translations (format 0 to 0) in one kvx_pin_translate_prepared_many call (baseline: one kvx_pin_translate_prepared call each)",
    "pack_0200": "0200 pack: kvx_clearbit + 15 kvx_setbit + kvx_isotostr",
    "unpack_0200": "0200 unpack: kvx_strtoiso + 15 kvx_getbit",
    "unpack_n_0200": "0200 unpack: kvx_strtoiso_n + 15 kvx_getbit",
    "dialect_pack_0200": "0200 pack, dialect kvx (baseline: the exports)",
    "dialect_unpack_0200": "0200 unpack, dialect kvx (baseline: kvx_strtoiso_n + 15 kvx_getbit)",
    "iso87ascii_0200": "0200 pack + unpack, iso87ascii (baseline: dialect kvx)",
    "iso87ascii_floor_0200": "0200 pack + unpack, iso87ascii, through a message plan (kvx_msg_plan_pack + "
                             "kvx_msg_plan_unpack, what a host that wants speed calls; baseline: the same written "
                             "by hand, straight-line)",
    "iso87ascii_fields_0200": "0200 pack + unpack, iso87ascii, field by field (15 kvx_msg_set, kvx_msg_pack, "
                              "kvx_msg_unpack, 15 kvx_msg_get; baseline: the floor; no goal)",
    "subfields_read_by_path": "unpack + kvx_msg_get_path_set of 15 paths prepared once outside the loop, TLV 48 and bitmap 127 (baseline: plain fields, memcpy at known offsets)",
    "subfields_get_paths": "unpack + kvx_msg_get_paths of 15 paths, TLV 48 and bitmap 127 (baseline: plain fields, memcpy at known offsets)",
    "subfields_get_path_each": "unpack + 15 kvx_msg_get_path, TLV 48 and bitmap 127 (baseline: plain fields, memcpy at known offsets)",
    "KVX_GenerateWorkingKey_cell_path": "KVX_GenerateWorkingKey, input with a non-hex digit",
    "kvx_dukpt_key": "kvx_dukpt_key, PIN key, counter with 10 one bits",
    "kvx_dukpt_aes_key": "kvx_dukpt_aes_key, AES-128 PIN key, counter with 16 one bits",
    "kvx_pin_encrypt_format0_tdes16": "kvx_pin_encrypt, format 0, 16-byte TDES key",
    "kvx_pin_encrypt_format4_aes128": "kvx_pin_encrypt, format 4, AES-128, caller's random bytes",
    "kvx_pin_translate_0_to_4": "kvx_pin_translate, format 0 (TDES-128) to 4 (AES-128)",
    "pin_encrypt_format4_own_random": "kvx_pin_encrypt, format 4, AES-128, library's random bytes (baseline RAND_bytes)",
    "kvx_tdes_ecb_one_block": "kvx_tdes_ecb, one block, fresh 16-byte key",
    "kvx_aes_ecb_one_block": "kvx_aes_ecb, one block, fresh 16-byte key",
    "kvx_mac_retail": "kvx_mac algorithm 3, padding 1, 16-byte key",
    "kvx_mac_retail_prepared": "kvx_mac_prepared algorithm 3, padding 1, 16-byte key prepared once",
    "kvx_mac_cmac_aes": "kvx_mac CMAC, AES-128",
    "kvx_aes_ecb_encrypt_64k": "kvx_aes_ecb encrypt, 64 KB, AES-128",
    "kvx_aes_ecb_decrypt_64k": "kvx_aes_ecb decrypt, 64 KB, AES-128",
    "kvx_aes_cbc_encrypt_64k": "kvx_aes_cbc encrypt, 64 KB, AES-128 (serial)",
    "kvx_aes_cbc_decrypt_64k": "kvx_aes_cbc decrypt, 64 KB, AES-128",
    "kvx_emv_host_check": "EMV ARQC check: master key, session key, CVN 18 data from 26 objects, check, ARPC",
    "kvx_cvv": "kvx_cvv, 16-byte key",
    "kvx_pin_verify_pvv_format0": "kvx_pin_verify_pvv, format 0, 16-byte keys",
    "kvx_tr31_unwrap_b": "kvx_tr31_unwrap, version B, 16-byte key, TDES-128 KBPK",
    "kvx_tr31_unwrap_d": "kvx_tr31_unwrap, version D, 16-byte key, AES-256 KBPK",
}

UNIT_NS = {"ns": 1.0, "us": 1e3, "ms": 1e6, "s": 1e9}


def goal_for(row):
    head = row.split("/")[0]
    for pattern, goal in GOALS:
        if re.search(pattern, head):
            return goal
    return None


def sort_key(row):
    """Rows in the order of GOALS, then by name and numeric argument."""
    parts = row.split("/")
    head = parts[0]
    group = next((i for i, (pattern, _) in enumerate(GOALS) if re.search(pattern, head)), len(GOALS))
    args = [int(p) if p.isdigit() else 0 for p in parts[1:]]
    return (group, head, args)


def label_for(row):
    parts = row.split("/")
    label = LABELS.get(parts[0], parts[0])
    if len(parts) > 1:
        unit = "chars" if parts[0] in ("kvx_AscToBcd", "kvx_BcdToAsc", "kvx_trim") else "bytes"
        label += " (%s %s)" % ("/".join(parts[1:]), unit)
    return label


def is_side(part):
    """A side's name, or a baseline's with the way it works after "_"."""
    return part in SIDES or part.split("_")[0] in SIDES[1:]


def split_name(name):
    parts = name.split("/")
    for i, part in enumerate(parts):
        if is_side(part):
            return "/".join(parts[:i] + parts[i + 1:]), part
    return name, None


def cpu_model():
    try:
        with open("/proc/cpuinfo") as f:
            for line in f:
                if line.startswith("model name"):
                    return line.split(":", 1)[1].strip()
    except OSError:
        pass
    return platform.processor() or "unknown CPU"


def run_once(args, pattern):
    command = [
        args.bench,
        "--benchmark_format=json",
        "--benchmark_repetitions=%d" % args.repetitions,
        "--benchmark_enable_random_interleaving=true",
        "--benchmark_min_time=%g" % args.min_time,
    ]
    if pattern:
        command.append("--benchmark_filter=%s" % pattern)
    result = subprocess.run(command, stdout=subprocess.PIPE, universal_newlines=True)
    if result.returncode != 0:
        sys.exit("bench.py: %s exited with %d" % (args.bench, result.returncode))
    return json.loads(result.stdout)


def run(args):
    """Each row's export and baseline in a run of their own, their repetitions
    interleaved, so both meet the same state of a shared machine."""
    command = [args.bench, "--benchmark_list_tests=true"]
    if args.filter:
        command.append("--benchmark_filter=%s" % args.filter)
    names = subprocess.run(command, stdout=subprocess.PIPE, universal_newlines=True,
                           check=True).stdout.split()
    rows = {}
    for name in names:
        rows.setdefault(split_name(name)[0], []).append(name)
    data = None
    for members in rows.values():
        pattern = "^(%s)$" % "|".join(re.escape(name) for name in members)
        part = run_once(args, pattern)
        if data is None:
            data = part
        else:
            data["benchmarks"].extend(part.get("benchmarks", []))
    return data or {"benchmarks": []}


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("bench", help="path to kvx_bench")
    parser.add_argument("--repetitions", type=int, default=20)
    parser.add_argument("--min-time", type=float, default=0.05, help="seconds per repetition")
    parser.add_argument("--filter", help="regular expression of benchmarks to run")
    parser.add_argument("--json", help="also write the raw results here")
    parser.add_argument("--check", action="store_true", help="fail when a goal is missed")
    args = parser.parse_args()

    started = time.strftime("%Y-%m-%d %H:%M UTC", time.gmtime())
    data = run(args)
    if args.json:
        with open(args.json, "w") as f:
            json.dump(data, f, indent=1)

    samples, errors, order = {}, [], []
    for bench in data.get("benchmarks", []):
        if bench.get("error_occurred"):
            errors.append("%s: %s" % (bench.get("run_name", bench["name"]), bench.get("error_message")))
            continue
        if bench.get("run_type", "iteration") != "iteration":
            continue
        row, side = split_name(bench["run_name"])
        ns = bench["cpu_time"] * UNIT_NS[bench.get("time_unit", "ns")]
        if row not in samples:
            samples[row] = {}
            order.append(row)
        samples[row].setdefault(side, []).append(ns)
    medians = {row: {side: statistics.median(v) for side, v in sides.items()} for row, sides in samples.items()}
    minima = {row: {side: min(v) for side, v in sides.items()} for row, sides in samples.items()}

    context = data.get("context", {})
    print("kvx_bench, %s: %s, %s CPUs, load average %s; %d repetitions, median CPU time"
          % (started, cpu_model(), context.get("num_cpus", os.cpu_count()),
             " ".join("%.2f" % x for x in context.get("load_avg", [])) or "n/a",
             args.repetitions))
    print()
    print("| Row | kvx (ns) | Baseline | Baseline (ns) | Ratio | Goal | | Ratio of minima |")
    print("|---|---:|---|---:|---:|---:|---|---:|")
    missed, unpaired = [], []
    for row in sorted(order, key=sort_key):
        sides = medians[row]
        if "kvx" not in sides or len(sides) < 2:
            unpaired.append(row)
            continue
        base = min((s for s in sides if s != "kvx"), key=lambda s: sides[s])
        ratio = sides["kvx"] / sides[base]
        goal = goal_for(row)
        verdict = "" if goal is None else ("ok" if ratio <= goal else "MISSED")
        if verdict == "MISSED":
            missed.append(row)
        print("| %s | %.1f | %s | %.1f | %.2f | %s | %s | %.2f |"
              % (label_for(row), sides["kvx"], base, sides[base], ratio,
                 "" if goal is None else "%.1f" % goal, verdict,
                 minima[row]["kvx"] / minima[row][base]))
    for row in unpaired:
        for ns in medians[row].values():
            print("| %s | %.1f | none | | | | | |" % (label_for(row), ns))
    print()
    for error in errors:
        print("check failed: " + error)
    if missed:
        print("goals missed: " + ", ".join(missed))
    return 1 if args.check and (missed or errors) else 0


if __name__ == "__main__":
    sys.exit(main())
