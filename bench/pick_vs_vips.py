#!/usr/bin/python3
"""A pick of a 12, 24 and 96 MP photo-like PNG beside vipsthumbnail.

Runs BUILD/bench/leapwick_pick_bench (Google Benchmark, see bench/pick_bench.cpp)
and prints, for each size, the game's time from the dialog's answer to the
preview's pixels and the memory a pick adds, beside `vipsthumbnail FILE -s
200x200!` (time and whole peak RSS), with the goals: at most 100 ms + 1.5 x
vipsthumbnail's time, at most 60 MB.

Usage: pick_vs_vips.py BUILD_DIR [--repetitions N] [--json FILE]
A measurement, not a test: it never fails on a slow machine.
"""
import argparse
import json
import os
import subprocess
import sys


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("build")
    ap.add_argument("--repetitions", type=int, default=3)
    ap.add_argument("--json")
    args = ap.parse_args()
    out = args.json or os.path.join(args.build, "bench-pick.json")
    subprocess.run([os.path.join(args.build, "bench", "leapwick_pick_bench"),
                    f"--benchmark_repetitions={args.repetitions}", "--benchmark_min_time=0.5",
                    f"--benchmark_out={out}", "--benchmark_out_format=json"],
                   check=True, stdout=subprocess.DEVNULL)
    with open(out) as f:
        runs = json.load(f)["benchmarks"]
    # Medians of the repetitions, keyed by (case, photo index).
    med = {}
    for r in runs:
        if r.get("aggregate_name") == "median":
            name, arg = r["run_name"].split("/")[:2]
            med[(name, int(arg.split(":")[1]))] = r
    print(f"{'photo':>20} {'pick ms':>8} {'vips ms':>8} {'goal ms':>8} {'pick MB':>8} {'vips MB':>8} {'goal MB':>8}")
    for i, mp in enumerate((12, 24, 96)):
        p, v = med.get(("Pick", i)), med.get(("Vips", i))
        if not p or not v:
            continue
        pick_ms, vips_ms = p["real_time"], v["real_time"]
        print(f"{str(mp) + ' MP ' + p.get('label', ''):>20} {pick_ms:8.0f} {vips_ms:8.0f} {100 + 1.5 * vips_ms:8.0f} "
              f"{p['peak_MB']:8.1f} {v['peak_MB']:8.1f} {60:8d}")


if __name__ == "__main__":
    sys.exit(main())
