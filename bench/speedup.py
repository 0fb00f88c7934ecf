#!/usr/bin/env python3
"""Runs every pair of benchmarks "ours/NAME" and "ref/NAME" of the Google Benchmark programs given,
in rounds, and prints one line per pair: "speedup NAME X (min-max A-B)".

Each round runs both sides of a pair one after the other, each in a process of its own for at least
--min-time seconds after a warm-up, the order alternating from round to round and from pair to pair,
so that a slow phase of the machine or the CPU's warm-up weighs on both sides alike. The ratio of a
round is reference time / our time (CPU time of the benchmark's thread, wall time for benchmarks
that use real time); X is the median of the rounds' ratios, A-B their range.

Usage: speedup.py [--rounds N] [--min-time S] [--filter REGEX] [--out DIR] PROGRAM...
"""
import argparse
import json
import os
import re
import statistics
import subprocess
import sys
import tempfile

UNITS = {"ns": 1.0, "us": 1e3, "ms": 1e6, "s": 1e9}


def list_benchmarks(program, pattern):
    listed = subprocess.run([program, "--benchmark_list_tests=true", "--benchmark_filter=" + pattern],
                            check=True, capture_output=True, text=True).stdout
    return [line.strip() for line in listed.splitlines() if line.strip()]


def pairs_of(names):
    """The (ours, ref) name pairs, in the programs' order."""
    present = set(names)
    return [(name, "ref/" + name[len("ours/"):]) for name in names
            if name.startswith("ours/") and "ref/" + name[len("ours/"):] in present]


def run_one(program, name, min_time, out_dir):
    """Nanoseconds per iteration (real time) of one benchmark run in a process of its own."""
    out = os.path.join(out_dir, "run.json")
    run = subprocess.run([program, "--benchmark_filter=^" + re.escape(name) + "$",
                          "--benchmark_min_time=%g" % min_time, "--benchmark_min_warmup_time=%g" % (min_time / 4),
                          "--benchmark_out=" + out, "--benchmark_out_format=json"],
                         stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    if run.returncode != 0:
        raise RuntimeError("%s %s failed (exit code %d):\n%s" % (program, name, run.returncode, run.stderr))
    with open(out) as f:
        results = [b for b in json.load(f).get("benchmarks", []) if b.get("run_type") != "aggregate"]
    if len(results) != 1:
        raise RuntimeError("%s: %d results for %s" % (program, len(results), name))
    # The time the benchmark asked for: wall time when it names real time (its work runs in other
    # threads too), else the CPU time of its thread, which other processes of a busy machine
    # hardly change.
    key = "real_time" if "/real_time" in name else "cpu_time"
    return results[0][key] * UNITS[results[0].get("time_unit", "ns")]


def label_of(name):
    rest = name[len("ours/"):]
    return rest.replace("/real_time", "").replace("/", "_").replace(":", "")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--min-time", type=float, default=0.5)
    parser.add_argument("--filter", default=".")
    parser.add_argument("--out", help="folder for a JSON file of every measured time")
    parser.add_argument("programs", nargs="+")
    args = parser.parse_args()

    work = []  # (program, ours, ref)
    for program in args.programs:
        for ours, ref in pairs_of(list_benchmarks(program, args.filter)):
            work.append((program, ours, ref))
    if not work:
        print("no ours/ref pairs match %r" % args.filter, file=sys.stderr)
        return 1

    times = {(program, ours): {"ours": [], "ref": []} for program, ours, _ in work}
    with tempfile.TemporaryDirectory() as scratch:
        for round_index in range(args.rounds):
            for pair_index, (program, ours, ref) in enumerate(work):
                sides = [("ours", ours), ("ref", ref)]
                if (round_index + pair_index) % 2:
                    sides.reverse()
                for side, name in sides:
                    times[(program, ours)][side].append(run_one(program, name, args.min_time, scratch))
            print("round %d of %d done" % (round_index + 1, args.rounds), file=sys.stderr, flush=True)

    lines = []
    for program, ours, _ in work:
        measured = times[(program, ours)]
        ratios = [r / o for r, o in zip(measured["ref"], measured["ours"]) if o > 0]
        label = label_of(ours)
        print("%-40s ours %12.1f ns  ref %12.1f ns  (medians of %d rounds, %s)"
              % (label, statistics.median(measured["ours"]), statistics.median(measured["ref"]),
                 len(ratios), os.path.basename(program)))
        lines.append("speedup %s %.2f (min-max %.2f-%.2f)"
                     % (label, statistics.median(ratios), min(ratios), max(ratios)))
    if args.out:
        os.makedirs(args.out, exist_ok=True)
        with open(os.path.join(args.out, "times.json"), "w") as f:
            json.dump([{"program": os.path.basename(p), "pair": label_of(o), **times[(p, o)]}
                       for p, o, _ in work], f, indent=1)
    print("\n".join(lines))
    return 0


if __name__ == "__main__":
    sys.exit(main())
