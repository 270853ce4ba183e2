#!/usr/bin/env python3
"""Runs the engine suite benchmark on one or more velklang binaries and prints its tables.

Each round runs every row once on each binary in turn (A B A B ...), so that the binaries meet
the same load on the shared machine; a cell of the table is the median over the rounds of the
row's ratio to lua5.4 (net CPU time of `velklang test --debug_ulvo` over that of `lua5.4` on the
same program, each the difference of a large and a small run). Under each engine's column: the
geometric mean and the worst row. A row whose result was wrong or whose run failed shows
"fail", with its output below the table.

    bench/engine_suite.py /work/baseline/velklang build/release/src/velklang --rounds 5

With --callgrind TOP, each row instead runs once with velklang under callgrind: the
instructions a turn takes (big run minus small run, over the turns between them) and the TOP
functions by their own instructions per turn.

    bench/engine_suite.py --callgrind 12 --filter 'BM_Suite/call/0.8.3' /work/baseline/velklang
"""

import argparse
import json
import math
import os
import re
import statistics
import subprocess
import sys
import tempfile

ENGINES = ["0.8.3", "0.7.1", "0.4.0", "0.3.2"]
ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def rows_of(bench, pattern):
    out = subprocess.run([bench, "--benchmark_list_tests", "--benchmark_filter=" + pattern],
                         check=True, capture_output=True, text=True).stdout
    return [r for r in out.split() if r.startswith("BM_Suite/")]


def run_row(bench, velklang, row, **extra):
    """The row's benchmark record, run on `velklang`."""
    env = dict(os.environ, VELKLANG_BIN=velklang, **extra)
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


def self_costs(path):
    """Instructions spent in each function itself, from a callgrind output file, and the number
    of calls to malloc."""
    names, costs, fn, callee, mallocs, after_call = {}, {}, None, None, 0, False
    with open(path) as f:
        for line in f:
            if line.startswith(("fn=", "cfn=")):
                # A name is given once, with its number; later lines give the number alone.
                m = re.match(r"c?fn=(?:\((\d+)\))? ?(.*)", line.rstrip("\n"))
                if m.group(2) and m.group(1):
                    names[m.group(1)] = m.group(2)
                name = names.get(m.group(1), m.group(2))
                if line.startswith("fn="):
                    fn = name
                else:
                    callee = name
            elif line.startswith("calls="):
                after_call = True
                if callee == "malloc":
                    mallocs += int(line[6:].split()[0])
            elif line[:1].isdigit() or line[:1] in "+-*":
                if not after_call and fn is not None:
                    words = line.split()
                    if len(words) > 1:
                        costs[fn] = costs.get(fn, 0) + int(words[1])
                after_call = False
    return costs, mallocs


def short(name):
    """A function's name without its return type, parameters, inner template arguments and the
    runtime's namespace; long template arguments are cut."""
    name = name.replace("(anonymous namespace)::", "").replace("ulvo::runtime::", "")
    name = re.sub(r" \[clone [^]]*\]", "", name)
    out, angle, paren, inside = [], 0, 0, 0
    for c in name:
        if c == "(":
            paren += 1
            if paren == 1 and angle == 0:
                out.append("()")
        elif c == ")":
            paren -= 1
        elif paren:
            pass
        elif c == "<":
            angle += 1
            if angle == 1:
                out.append(c)
                inside = 0
            elif angle == 2 and inside <= 40:
                out.append("<..>")
        elif c == ">":
            angle -= 1
            if angle == 0:
                out.append(c)
        elif angle == 0:
            out.append(c)
        elif angle == 1:
            inside += 1
            if inside <= 40:
                out.append(c)
            elif inside == 41:
                out.append("..")
    text = "".join(out)
    qualifier = re.search(r"( const)?( &&?)?$", text).group(0)
    text = text[:len(text) - len(qualifier)]
    # The return type ends at the last blank outside the template arguments.
    depth, cut = 0, 0
    for i, c in enumerate(text):
        depth += (c == "<") - (c == ">")
        if c == " " and depth == 0 and not text[:i].endswith("operator"):
            cut = i + 1
    return text[cut:] + qualifier


def callgrind(bench, velklang, row, top, out):
    """Instructions per turn of the row (big run minus small run) and its top functions."""
    with tempfile.TemporaryDirectory() as tmp:
        rec = run_row(bench, velklang, row, VELK_SUITE_WRAP="valgrind --tool=callgrind "
                      "--callgrind-out-file=%s/callgrind.%%p" % tmp)
        if rec.get("error_occurred"):
            out.write("\n%s failed:\n%s\n" % (row, rec.get("error_message")))
            return
        runs = sorted((self_costs(os.path.join(tmp, f)) for f in os.listdir(tmp)),
                      key=lambda c: sum(c[0].values()))
    (small, small_mallocs), (big, big_mallocs) = runs[0], runs[-1]
    turns = rec["turns"]
    per_turn = (sum(big.values()) - sum(small.values())) / turns
    out.write("\n%s on %s: %.0f instructions and %.1f mallocs per turn (%d turns between the "
              "runs)\n\n" % ("/".join(row.split("/")[1:3]), velklang, per_turn,
                              (big_mallocs - small_mallocs) / turns, turns))
    diff = sorted(((big.get(f, 0) - small.get(f, 0)) / turns, f) for f in big)
    for cost, f in reversed(diff[-top:]):
        if cost >= 0.5:
            out.write("%10.0f  %s\n" % (cost, short(f)))


def main():
    ap = argparse.ArgumentParser(description=__doc__,
                                 formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("velklang", nargs="+", help="velklang binaries, run in turn")
    ap.add_argument("--rounds", type=int, default=3)
    ap.add_argument("--filter", default="BM_Suite/",
                    help="benchmark filter, e.g. 'BM_Suite/(call|fib)/'")
    ap.add_argument("--bench",
                    default=os.path.join(ROOT, "build/bench/bench/velk_engine_suite_bench"))
    ap.add_argument("--turns", action="store_true", help="also print ns per turn")
    ap.add_argument("--json", help="write every run's records to this file")
    ap.add_argument("--callgrind", type=int, metavar="TOP",
                    help="instead of timing, count each row's instructions under callgrind and "
                    "print the TOP functions by their own instructions per turn")
    args = ap.parse_args()

    binaries = [os.path.abspath(b) for b in args.velklang]
    rows = rows_of(args.bench, args.filter)
    if not rows:
        sys.exit("no rows match " + args.filter)
    if args.callgrind:
        for row in rows:
            for b in binaries:
                callgrind(args.bench, b, row, args.callgrind, sys.stdout)
                sys.stdout.flush()
        return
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
