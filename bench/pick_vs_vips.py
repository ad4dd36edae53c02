#!/usr/bin/python3
"""A pick of a 12, 24 and 96 MP photo-like PNG beside vipsthumbnail, and
interlaced photos beside plain ones.

Runs BUILD/bench/leapwick_pick_bench (Google Benchmark, see bench/pick_bench.cpp)
and prints two tables.

- For each plain photo, the game's time from the dialog's answer to the
  preview's pixels and the memory a pick adds, beside `vipsthumbnail FILE -s
  200x200!` (time and whole peak RSS), with the goals: at most 100 ms + 1.5 x
  vipsthumbnail's time, at most 60 MB.
- For the 24 and 96 MP photos, interlaced beside plain: the pick (dialog gone
  -> preview) and the runner (Return -> play) at two factors, with the goals:
  the interlaced time at most 2 x the plain time + 300 ms, its peak memory at
  most the size of the pictures made + 60 MB.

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
    # Medians of the repetitions, keyed by (case, its arguments).
    med = {}
    for r in runs:
        if r.get("aggregate_name") == "median":
            name, *args = r["run_name"].split("/")
            med[(name, *(int(a.split(":")[1]) for a in args if ":" in a))] = r
    print(f"{'photo':>20} {'pick ms':>8} {'vips ms':>8} {'goal ms':>8} {'pick MB':>8} {'vips MB':>8} {'goal MB':>8}")
    for i, mp in enumerate((12, 24, 96)):
        p, v = med.get(("Pick", i)), med.get(("Vips", i))
        if not p or not v:
            continue
        pick_ms, vips_ms = p["real_time"], v["real_time"]
        print(f"{str(mp) + ' MP ' + p.get('label', ''):>20} {pick_ms:8.0f} {vips_ms:8.0f} {100 + 1.5 * vips_ms:8.0f} "
              f"{p['peak_MB']:8.1f} {v['peak_MB']:8.1f} {60:8d}")

    print()
    print(f"{'interlaced vs plain':>26} {'plain ms':>9} {'interl. ms':>10} {'goal ms':>8} {'met':>4} "
          f"{'out MB':>7} {'peak MB':>8} {'goal MB':>8} {'met':>4}")
    # (label, plain key, interlaced key): photos 1 and 2 are plain, 3 and 4 the same interlaced.
    rows = []
    for mp, plain, inter, big in ((24, 1, 3, 500), (96, 2, 4, 400)):
        rows.append((f"{mp} MP pick", ("Pick", plain), ("Pick", inter)))
        for f in (30, big):
            rows.append((f"{mp} MP runner at {f / 1000:g}", ("Runner", plain, f), ("Runner", inter, f)))
    for label, pk, ik in rows:
        p, i = med.get(pk), med.get(ik)
        if not p or not i:
            continue
        goal_ms = 2 * p["real_time"] + 300
        goal_mb = i["out_MB"] + 60
        print(f"{label:>26} {p['real_time']:9.0f} {i['real_time']:10.0f} {goal_ms:8.0f} "
              f"{'yes' if i['real_time'] <= goal_ms else 'NO':>4} {i['out_MB']:7.1f} {i['peak_MB']:8.1f} "
              f"{goal_mb:8.1f} {'yes' if i['peak_MB'] <= goal_mb else 'NO':>4}")


if __name__ == "__main__":
    sys.exit(main())
