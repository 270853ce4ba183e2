#!/usr/bin/env python3
"""Runs the engine suite benchmark on one or more velklang binaries and prints its tables.

Each round runs every row once on each binary in turn (A B A B ...), so that the binaries meet
the same load on the shared machine; a cell of the table is the median over the rounds of the
row's ratio to lua5.4 (net CPU time of `velklang test --debug_ulvo` over that of `lua5.4` on the
same program, each the difference of a large and a small run). Under each engine's column: the
geometric mean and the worst row. A row whose result was wrong or whose run failed shows
"fail", with its output below the table.

    bench/engine_suite.py /work/baseline/velklang build/release/src/velklang --rounds 5
"""

import argparse
import json
import math
import os
import re
import statistics
import subprocess
import sys

ENGINES = ["0.8.3", "0.7.1", "0.4.0", "0.3.2"]
ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def rows_of(bench, pattern):
    out = subprocess.run([bench, "--benchmark_list_tests", "--benchmark_filter=" + pattern],
                         check=True, capture_output=True, text=True).stdout
    return [r for r in out.split() if r.startswith("BM_Suite/")]


def run_row(bench, velklang, row):
    """The row's benchmark record, run on `velklang`."""
    env = dict(os.environ, VELKLANG_BIN=velklang)
    r = subprocess.run([bench, "--benchmark_format=json",
                        "--benchmark_filter=^" + re.escape(row) + "$"],
                       env=env, capture_output=True, text=True)
    try:
        records = json.loads(r.stdout)["benchmarks"]
    except (ValueError, KeyError):
        return {"error_occurred": True, "error_message": r.stdout + r.stderr}
    return records[0] if records else {"error_occurred": True, "error_message": "no record"}


def cell(runs):
    if any(r.get("error_occurred") for r in runs):
        return None
    return statistics.median(r["x_lua"] for r in runs)


def fmt(x):
    return "fail" if x is None else "%.1fx" % x


def table(results, programs, label, out):
    out.write("\n%s\n\n" % label)
    out.write("| program | " + " | ".join(ENGINES) + " |\n")
    out.write("|---" * (len(ENGINES) + 1) + "|\n")
    for p in programs:
        cells = []
        for e in ENGINES:
            runs = results.get((p, e))
            cells.append("-" if runs is None else fmt(cell(runs)))
        out.write("| %s | %s |\n" % (p, " | ".join(cells)))
    means, worsts = [], []
    for e in ENGINES:
        xs = [(cell(results[(p, e)]), p) for p in programs if (p, e) in results]
        ok = [(x, p) for x, p in xs if x is not None]
        means.append("%.2fx" % math.exp(sum(math.log(x) for x, _ in ok) / len(ok)) if ok else "-")
        worst = max(ok) if ok else None
        worsts.append("%.1fx %s" % worst if worst else "-")
    out.write("| geomean | %s |\n" % " | ".join(means))
    out.write("| worst | %s |\n" % " | ".join(worsts))


def turn_table(results, programs, label, out):
    """Median net ns per turn of each engine and of Lua."""
    out.write("\n%s, ns per turn (velklang; lua5.4 in the last column)\n\n" % label)
    out.write("| program | " + " | ".join(ENGINES) + " | lua5.4 |\n")
    out.write("|---" * (len(ENGINES) + 2) + "|\n")
    for p in programs:
        cells, lua = [], []
        for e in ENGINES:
            runs = results.get((p, e))
            if runs is None or any(r.get("error_occurred") for r in runs):
                cells.append("-")
                continue
            cells.append("%.0f" % statistics.median(r["ns_per_turn"] for r in runs))
            lua += [r["lua_ns_per_turn"] for r in runs]
        lua_cell = "%.0f" % statistics.median(lua) if lua else "-"
        out.write("| %s | %s | %s |\n" % (p, " | ".join(cells), lua_cell))


def main():
    ap = argparse.ArgumentParser(description=__doc__,
                                 formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("velklang", nargs="+", help="velklang binaries, run in turn")
    ap.add_argument("--rounds", type=int, default=3)
    ap.add_argument("--filter", default="BM_Suite/",
                    help="benchmark filter, e.g. 'BM_Suite/(call|fib)/'")
    ap.add_argument("--bench", default=os.path.join(ROOT, "build/bench/bench/velk_engine_suite_bench"))
    ap.add_argument("--turns", action="store_true", help="also print ns per turn")
    ap.add_argument("--json", help="write every run's records to this file")
    args = ap.parse_args()

    binaries = [os.path.abspath(b) for b in args.velklang]
    rows = rows_of(args.bench, args.filter)
    if not rows:
        sys.exit("no rows match " + args.filter)
    programs = list(dict.fromkeys(r.split("/")[1] for r in rows))
    results = [dict() for _ in binaries]
    for k in range(args.rounds):
        for row in rows:
            _, p, e = row.split("/")[:3]
            for b, res in zip(binaries, results):
                res.setdefault((p, e), []).append(run_row(args.bench, b, row))
        print("round %d of %d done" % (k + 1, args.rounds), file=sys.stderr)

    out = sys.stdout
    for b, res in zip(binaries, results):
        label = "%s: ratio to lua5.4, median of %d rounds" % (b, args.rounds)
        table(res, programs, label, out)
        if args.turns:
            turn_table(res, programs, b, out)
    if len(binaries) > 1:
        out.write("\nchange against %s (median ratio over median ratio)\n\n" % binaries[0])
        out.write("| program | binary | " + " | ".join(ENGINES) + " |\n")
        out.write("|---" * (len(ENGINES) + 2) + "|\n")
        for p in programs:
            for b, res in zip(binaries[1:], results[1:]):
                cells = []
                for e in ENGINES:
                    a, z = results[0].get((p, e)), res.get((p, e))
                    a, z = (cell(a) if a else None), (cell(z) if z else None)
                    cells.append("%.2f" % (z / a) if a and z else "-")
                out.write("| %s | %s | %s |\n" % (p, b, " | ".join(cells)))
    for b, res in zip(binaries, results):
        for (p, e), runs in res.items():
            for r in runs:
                if r.get("error_occurred"):
                    out.write("\nfail: %s %s on %s:\n%s\n" % (p, e, b, r.get("error_message")))
                    break
    if args.json:
        with open(args.json, "w") as f:
            json.dump({b: {"%s/%s" % k: v for k, v in res.items()}
                       for b, res in zip(binaries, results)}, f, indent=1)


if __name__ == "__main__":
    main()
