#!/usr/bin/python3
"""Print Google Benchmark results as ratios to the floor case of the same run.

Usage: ratios.py RESULTS.json [--markdown]
The floor is BM_Floor_FillAndBlitFullWidth: fill the 900 x 600 window surface
and blit one full-width picture. Times are CPU times (the cases timed by hand
measure their thread's CPU time), so a busy machine does not inflate them.
With repetitions, medians are used and the spread (lowest to highest
repetition) is shown beside them.
"""
import json
import re
import sys

FLOOR = "BM_Floor_FillAndBlitFullWidth"


def load(path):
    with open(path) as f:
        data = json.load(f)
    runs = {}
    for b in data["benchmarks"]:
        if b.get("error_occurred"):
            raise SystemExit(f"ratios: {b['name']} failed: {b.get('error_message')}")
        name = b.get("run_name", b["name"])
        scale = {"ns": 1e-3, "us": 1.0, "ms": 1e3, "s": 1e6}[b.get("time_unit", "ns")]
        entry = runs.setdefault(name, {"reps": []})
        t = b["real_time"] if "/manual_time" in name else b["cpu_time"]
        if b.get("run_type") == "aggregate":
            entry[b["aggregate_name"]] = t * scale
        else:
            entry["reps"].append(t * scale)
            entry.setdefault("counters", {k: v for k, v in b.items() if k.endswith("_per_frame")})
    for e in runs.values():
        e.setdefault("median", sorted(e["reps"])[len(e["reps"]) // 2] if e["reps"] else float("nan"))
    return data.get("context", {}), runs


def main():
    if len(sys.argv) < 2:
        raise SystemExit(__doc__)
    context, runs = load(sys.argv[1])
    markdown = "--markdown" in sys.argv
    floor = next((v["median"] for k, v in runs.items() if k.split("/")[0] == FLOOR), None)
    if not floor:
        raise SystemExit("ratios: no floor case in the results")
    rows = []
    for name, e in runs.items():
        reps = e["reps"]
        spread = f"{min(reps):.1f}..{max(reps):.1f}" if len(reps) > 1 else ""
        extra = ", ".join(f"{k}={v:.3f}" for k, v in e.get("counters", {}).items())
        rows.append((re.sub(r"/(manual_time|iterations:\d+)", "", name), f"{e['median']:.2f}", spread, f"{e['median'] / floor:.3g}", extra))
    head = ("case", "median CPU us", "spread us", "x floor", "")
    if markdown:
        print("| " + " | ".join(head[:4]) + " |")
        print("|---|---:|---:|---:|")
        for r in rows:
            print("| " + " | ".join(r[:4]) + " |")
        return
    print(f"In-process cases, {context.get('date', '')[:10]} ({context.get('num_cpus', '?')} CPUs at "
          f"{context.get('mhz_per_cpu', '?')} MHz); ratios to {FLOOR}")
    widths = [max(len(r[i]) for r in rows + [head]) for i in range(5)]
    for r in [head] + rows:
        print("  " + "  ".join(v.ljust(w) if i in (0, 4) else v.rjust(w) for i, (v, w) in enumerate(zip(r, widths))).rstrip())


if __name__ == "__main__":
    main()
