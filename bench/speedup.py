#!/usr/bin/env python3
"""Runs every pair of benchmarks "ours/NAME" and "ref/NAME" of the Google Benchmark programs given,
in rounds, and prints one line per pair: "speedup NAME X (min-max A-B)".

Each round runs both sides of a pair one after the other, each in a process of its own for at least
--min-time seconds after a warm-up, the order alternating from round to round and from pair to pair,
so that a slow phase of the machine or the CPU's warm-up weighs on both sides alike. The time of a
run is the CPU time of the benchmark's thread (wall time for benchmarks that use real time).

X is the reference's fastest run divided by our fastest run; A-B is the range of the rounds' own
ratios (reference / ours), which always holds X. On a virtual machine a CPU can spend minutes
sharing its core with a neighbour, and a tight loop then takes up to twice as long while another
hardly slows: the median of the rounds' ratios moved by half from run to run, while the fastest run
of each side, which such sharing can only make slower, holds. Single-threaded benchmarks run
pinned to one core, both sides of a round on the same one, and the core changes from round to
round (--core fixes it), so that one busy core cannot spoil every round. Pairs named by --one-core
run the same way although they use threads (or child processes) of their own: threads that take
turns, one waiting for the other's answer, would otherwise measure how long the machine takes to
wake a thread on another virtual CPU, which varied several-fold from run to run, more than the code.

Pairs whose benchmark runs several threads of Google Benchmark's own across the cores (threads:N,
N > 1, not named by --one-core) measure contention between cores; where the threads land makes a
run faster as well as slower, so the fastest run is a lucky outlier there, not a floor. They run
--threaded-rounds rounds (three times --rounds unless given) and X is the median of the rounds'
ratios.

A pair one of whose benchmarks prints no result is left out and named on standard error; a program
that fails makes the exit status 1.

Usage: speedup.py [--rounds N] [--threaded-rounds N] [--min-time S] [--filter REGEX] [--out DIR] [--core N]
                   [--one-core REGEX] PROGRAM...
"""
import argparse
import json
import os
import re
import statistics
import subprocess
import sys
import tempfile
import time

UNITS = {"ns": 1.0, "us": 1e3, "ms": 1e6, "s": 1e9}


class NoResult(Exception):
    """A benchmark that gave no time: its pair is left out and named at the end."""

    def __init__(self, reason, failed=False):
        super().__init__(reason)
        self.failed = failed  # the program itself failed (not only printed nothing)


def list_benchmarks(program, pattern):
    listed = subprocess.run([program, "--benchmark_list_tests=true", "--benchmark_filter=" + pattern],
                            capture_output=True, text=True)
    if listed.returncode != 0:
        raise NoResult("listing its benchmarks failed (exit code %d):\n%s" % (listed.returncode, listed.stderr),
                       failed=True)
    return [line.strip() for line in listed.stdout.splitlines() if line.strip()]


def pairs_of(names):
    """The (ours, ref) name pairs, in the programs' order."""
    present = set(names)
    return [(name, "ref/" + name[len("ours/"):]) for name in names
            if name.startswith("ours/") and "ref/" + name[len("ours/"):] in present]


def single_threaded(name):
    """A benchmark timed by its own thread's CPU time that starts no threads of its own."""
    return not re.search(r"/(real_time|manual_time|threads:\d+)(?=/|$)", name)


def across_cores(name):
    """A benchmark that runs more than one thread of Google Benchmark's own."""
    threads = re.search(r"/threads:(\d+)(?=/|$)", name)
    return bool(threads and int(threads.group(1)) > 1)


def run_one(program, name, min_time, out_dir, core=None, one_core=False):
    """Nanoseconds per iteration of one benchmark run in a process of its own.

    A single-threaded benchmark (or one named by --one-core) runs on the one core given, so that the
    process is not moved to a core whose state differs in the middle of its run."""
    out = os.path.join(out_dir, "run.json")
    if os.path.exists(out):
        os.remove(out)  # never read an earlier run's results
    pin = None
    if core is not None and (one_core or single_threaded(name)):
        pin = lambda: os.sched_setaffinity(0, {core})
    run = subprocess.run([program, "--benchmark_filter=^" + re.escape(name) + "$",
                          "--benchmark_min_time=%g" % min_time, "--benchmark_min_warmup_time=%g" % (min_time / 4),
                          "--benchmark_out=" + out, "--benchmark_out_format=json"],
                         stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True, preexec_fn=pin)
    if run.returncode != 0:
        raise NoResult("%s failed (exit code %d):\n%s" % (name, run.returncode, run.stderr), failed=True)
    text = ""
    if os.path.exists(out):
        with open(out) as f:
            text = f.read()
    # A benchmark that matched nothing or printed nothing leaves an empty file (or none).
    if not text.strip():
        raise NoResult("%s printed no results%s" % (name, (": " + run.stderr.strip()) if run.stderr.strip() else ""))
    try:
        data = json.loads(text)
    except ValueError as error:
        raise NoResult("%s wrote unreadable results (%s)" % (name, error))
    results = [b for b in data.get("benchmarks", []) if b.get("run_type") != "aggregate"]
    if len(results) != 1:
        raise NoResult("%d results for %s" % (len(results), name))
    if results[0].get("error_occurred"):
        raise NoResult("%s: %s" % (name, results[0].get("error_message", "error")))
    # The time the benchmark asked for: wall time when it names real time (its work runs in other
    # threads too) and the time it set itself when it names manual time (reported as real_time),
    # else the CPU time of its thread, which other processes of a busy machine hardly change.
    key = "real_time" if "/real_time" in name or "/manual_time" in name else "cpu_time"
    if key not in results[0]:
        raise NoResult("%s gave no %s" % (name, key))
    return results[0][key] * UNITS[results[0].get("time_unit", "ns")]


def figure(ratio):
    """Three significant digits: two decimals made 0.034 and 0.036 look a third apart."""
    return ("%#.3g" % ratio).rstrip(".")


def label_of(name):
    # The run settings Google Benchmark appends (fixed iterations, the timer) are no part of the name.
    rest = re.sub(r"/(iterations:\d+|real_time|manual_time)(?=/|$)", "", name[len("ours/"):])
    return rest.replace("/", "_").replace(":", "")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--threaded-rounds", type=int,
                        help="rounds of pairs whose threads run across cores (default: three times --rounds)")
    parser.add_argument("--min-time", type=float, default=0.5)
    parser.add_argument("--filter", default=".")
    parser.add_argument("--out", help="folder for a JSON file of every measured time")
    parser.add_argument("--core", type=int,
                        help="the one core of single-threaded benchmarks (default: each core this may use in turn)")
    parser.add_argument("--one-core", metavar="REGEX",
                        help="pairs (their names without ours/) to run on one core although they use threads")
    parser.add_argument("programs", nargs="+")
    args = parser.parse_args()

    work = []  # (program, ours, ref)
    missing = {}  # (program, ours or None) -> NoResult
    for program in args.programs:
        try:
            names = list_benchmarks(program, args.filter)
        except NoResult as error:
            missing[(program, None)] = error
            continue
        for ours, ref in pairs_of(names):
            work.append((program, ours, ref))
    if not work and not missing:
        print("no ours/ref pairs match %r" % args.filter, file=sys.stderr)
        return 1

    one_core_pattern = re.compile(args.one_core) if args.one_core else None
    on_one_core = lambda ours: bool(one_core_pattern and one_core_pattern.search(ours[len("ours/"):]))
    contended = lambda ours: across_cores(ours) and not on_one_core(ours)
    threaded_rounds = args.threaded_rounds if args.threaded_rounds is not None else 3 * args.rounds
    rounds_of = lambda ours: threaded_rounds if contended(ours) else args.rounds
    cores = [args.core] if args.core is not None else sorted(os.sched_getaffinity(0))
    times = {(program, ours): {"ours": [], "ref": []} for program, ours, _ in work}
    seconds = {(program, ours): 0.0 for program, ours, _ in work}  # what each pair costs a run
    with tempfile.TemporaryDirectory() as scratch:
        all_rounds = max([rounds_of(ours) for _, ours, _ in work], default=0)
        for round_index in range(all_rounds):
            for pair_index, (program, ours, ref) in enumerate(work):
                if (program, ours) in missing or round_index >= rounds_of(ours):
                    continue
                sides = [("ours", ours), ("ref", ref)]
                if (round_index + pair_index) % 2:
                    sides.reverse()
                core = cores[(round_index + pair_index) % len(cores)]
                started = time.monotonic()
                try:
                    measured = {side: run_one(program, name, args.min_time, scratch, core, on_one_core(ours))
                                for side, name in sides}
                except NoResult as error:
                    missing[(program, ours)] = error
                    continue
                for side in ("ours", "ref"):
                    times[(program, ours)][side].append(measured[side])
                seconds[(program, ours)] += time.monotonic() - started
            print("round %d of %d done" % (round_index + 1, all_rounds), file=sys.stderr, flush=True)

    lines = []
    for program, ours, _ in work:
        if (program, ours) in missing:
            continue
        measured = times[(program, ours)]
        ratios = [r / o for r, o in zip(measured["ref"], measured["ours"]) if o > 0]
        label = label_of(ours)
        if not ratios:
            missing[(program, ours)] = NoResult("our time was 0 in every round")
            continue
        fastest = {"ours": min(o for o in measured["ours"] if o > 0), "ref": min(measured["ref"])}
        print("%-40s ours %12.1f ns  ref %12.1f ns  (fastest of %d rounds; medians %.1f and %.1f ns, %s)"
              % (label, fastest["ours"], fastest["ref"], len(ratios), statistics.median(measured["ours"]),
                 statistics.median(measured["ref"]), os.path.basename(program)))
        # Either way X lies between the smallest and the largest of the rounds' ratios: the round of
        # our fastest run has a ratio of at least ref/ours of the fastest runs, the round of the
        # reference's fastest run one of at most that.
        speedup = statistics.median(ratios) if contended(ours) else fastest["ref"] / fastest["ours"]
        lines.append("speedup %s %s (min-max %s-%s)"
                     % (label, figure(speedup), figure(min(ratios)), figure(max(ratios))))
    if args.out:
        os.makedirs(args.out, exist_ok=True)
        with open(os.path.join(args.out, "times.json"), "w") as f:
            json.dump([{"program": os.path.basename(p), "pair": label_of(o), "seconds": round(seconds[(p, o)], 1),
                        **times[(p, o)]}
                       for p, o, _ in work if (p, o) not in missing], f, indent=1)
    for (program, ours), error in missing.items():
        what = label_of(ours) if ours else "every pair"
        print("no result for %s (%s): %s" % (what, os.path.basename(program), error), file=sys.stderr)
    if lines:
        print("\n".join(lines))
    # A program that failed fails the run; a benchmark that only printed nothing does not.
    return 1 if any(error.failed for error in missing.values()) else 0

if __name__ == "__main__":
    sys.exit(main())
