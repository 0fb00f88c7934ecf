#!/usr/bin/env python3
"""Pairs "ours/NAME" with "ref/NAME" results and prints "speedup NAME X" (X = ref / ours)."""
import json
import sys


def main(paths):
    times = {}
    for path in paths:
        with open(path) as f:
            text = f.read()
        # A program whose benchmarks the filter left out writes no results.
        if not text.strip():
            continue
        data = json.loads(text)
        for b in data.get("benchmarks", []):
            if b.get("run_type") == "aggregate" and b.get("aggregate_name") != "mean":
                continue
            name = b.get("run_name", b["name"])
            side, _, rest = name.partition("/")
            if side not in ("ours", "ref") or not rest:
                continue
            # Normalise to ns per iteration.
            unit = {"ns": 1.0, "us": 1e3, "ms": 1e6, "s": 1e9}[b.get("time_unit", "ns")]
            times.setdefault(rest, {})[side] = b["real_time"] * unit
    for rest in sorted(times):
        pair = times[rest]
        if "ours" in pair and "ref" in pair and pair["ours"] > 0:
            label = rest.replace("/real_time", "").replace("/", "_").replace(":", "")
            print(f"speedup {label} {pair['ref'] / pair['ours']:.2f}")


if __name__ == "__main__":
    main(sys.argv[1:])
