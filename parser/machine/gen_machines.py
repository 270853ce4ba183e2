#!/usr/bin/env python3
"""Builds the velk parse machines from grammar.txt.

For each machine the script writes a Bison grammar holding only the productions
reachable from the machine's start symbol, runs Bison (LALR, default reductions
only in the accepting state, no conflicts allowed), reads Bison's XML report and
writes the dense ACTION / EOF_ACTION tables, the goto arms and the production
summaries as C++. Bison rule and symbol numbers are mapped back to our production
and nonterminal numbers through the rules as written; state numbers are Bison's
with its extra final state removed.

Every number given with --check must match what the tables hold, or the build fails.
"""

import argparse
import collections
import os
import re
import subprocess
import sys
import xml.etree.ElementTree as ET

TERMINALS = 118
TOKEN_VARIANTS = 123
PRODUCTIONS = 659
NONTERMINALS = 217


class Grammar:
    def __init__(self):
        self.terminal_names = [None] * TERMINALS
        self.terminal_by_name = {}
        self.tokens = [None] * TOKEN_VARIANTS  # (name, terminal or None)
        self.nonterminal_names = [None] * NONTERMINALS
        self.nonterminal_kinds = [None] * NONTERMINALS
        self.nonterminal_by_name = {}
        self.rules = {}  # number -> (lhs, [symbol]); symbol = ('t', i) or ('n', i)
        self.accepts = {}  # number -> (start nonterminal, accept nonterminal)
        self.folded = set()


def fail(message):
    sys.exit(f"gen_machines: {message}")


def split_symbols(text):
    return re.findall(r'"(?:[^"\\]|\\.)*"|\S+', text)


def read_grammar(path):
    g = Grammar()
    pending = []
    for lineno, raw in enumerate(open(path, encoding="utf-8"), 1):
        line = raw.strip()
        if not line or line.startswith("#"):
            continue
        where = f"{path}:{lineno}"
        words = line.split()
        head = words[0]
        if head == "terminal":
            index, name = int(words[1]), line.split(None, 2)[2]
            g.terminal_names[index] = name
            g.terminal_by_name[name] = index
        elif head == "token":
            variant, name, target = int(words[1]), words[2], words[3]
            g.tokens[variant] = (name, None if target == "none" else int(target))
        elif head == "nonterminal":
            number, name, kind = int(words[1]), words[2], int(words[3])
            g.nonterminal_names[number] = name
            g.nonterminal_kinds[number] = kind
            g.nonterminal_by_name[name] = number
        elif head == "accept":
            pending.append(("accept", where, int(words[1]), words[2], words[3]))
        elif head == "folded":
            for part in words[1:]:
                if "-" in part:
                    a, b = map(int, part.split("-"))
                    g.folded.update(range(a, b + 1))
                else:
                    g.folded.add(int(part))
        elif head.isdigit():
            if len(words) < 3 or words[2] != "->":
                fail(f"{where}: expected '<number> <name> -> <symbols>'")
            rhs = line.split("->", 1)[1]
            pending.append(("rule", where, int(head), words[1], split_symbols(rhs)))
        else:
            fail(f"{where}: unknown line")

    if None in g.terminal_names:
        fail("terminal table incomplete")
    if None in g.tokens:
        fail("token table incomplete")
    if None in g.nonterminal_names:
        fail("nonterminal table incomplete")

    def symbol(where, word):
        if word in g.terminal_by_name:
            return ("t", g.terminal_by_name[word])
        if word in g.nonterminal_by_name:
            return ("n", g.nonterminal_by_name[word])
        fail(f"{where}: unknown symbol {word}")

    for entry in pending:
        if entry[0] == "rule":
            _, where, number, lhs, words = entry
            if number in g.rules:
                fail(f"{where}: production {number} written twice")
            syms = [] if words == ["%empty"] else [symbol(where, w) for w in words]
            g.rules[number] = (symbol(where, lhs)[1], syms)
        else:
            _, where, number, start, name = entry
            start_nt, accept_nt = symbol(where, start)[1], symbol(where, name)[1]
            g.accepts[number] = (start_nt, accept_nt)
            # Seen from the other machine, an accept production is an ordinary one.
            g.rules[number] = (accept_nt, [("n", start_nt)])

    for p in range(PRODUCTIONS):
        written = p in g.rules
        if written == (p in g.folded):
            fail(f"production {p} must be either written or folded")
    terminal_tokens = collections.Counter(t for _, t in g.tokens if t is not None)
    if sorted(terminal_tokens) != list(range(TERMINALS)) or max(terminal_tokens.values()) != 1:
        fail("every terminal needs exactly one token variant")
    return g


def reachable_rules(g, start, accept):
    by_lhs = collections.defaultdict(list)
    for p, (lhs, _) in g.rules.items():
        if p not in g.accepts:
            by_lhs[lhs].append(p)
    seen, order, todo = {start}, [], [start]
    while todo:
        nt = todo.pop()
        for p in by_lhs[nt]:
            order.append(p)
            for kind, s in g.rules[p][1]:
                if kind == "n" and s not in seen:
                    seen.add(s)
                    todo.append(s)
    return sorted(order)


def bison_name(sym):
    kind, index = sym
    return f"{kind}{index}"


def run_bison(g, machine, start, productions, workdir, bison):
    path = os.path.join(workdir, f"{machine}.y")
    with open(path, "w", encoding="utf-8") as out:
        out.write("%define lr.type lalr\n")
        out.write("%define lr.default-reduction accepting\n")
        out.write("%expect 0\n")
        out.write("%token " + " ".join(f"t{i}" for i in range(TERMINALS)) + "\n")
        out.write(f"%start n{start}\n%%\n")
        for p in productions:
            lhs, rhs = g.rules[p]
            body = " ".join(bison_name(s) for s in rhs) if rhs else "%empty"
            out.write(f"n{lhs}: {body} ; /* {p} */\n")
    xml_path = os.path.join(workdir, f"{machine}.xml")
    result = subprocess.run(
        [bison, "-Wall", "-Werror", f"--xml={xml_path}", "-o", os.path.join(workdir, f"{machine}.tab.c"), path],
        capture_output=True, text=True)
    if result.returncode != 0:
        fail(f"bison failed on {path}:\n{result.stderr}")
    return ET.parse(xml_path).getroot()


def build_tables(g, machine, accept, productions, root):
    # Bison rule i (i >= 1) is the i-th production written; check it against the XML.
    rule_map = {}
    for rule in root.iter("rule"):
        number = int(rule.get("number"))
        lhs = rule.find("lhs").text
        rhs = [s.text for s in rule.find("rhs").findall("symbol")]
        if number == 0:
            continue
        p = productions[number - 1]
        want_lhs, want_rhs = g.rules[p]
        if lhs != f"n{want_lhs}" or rhs != [bison_name(s) for s in want_rhs]:
            fail(f"{machine}: bison rule {number} does not match production {p}")
        if rule.get("usefulness") != "useful":
            fail(f"{machine}: production {p} is useless")
        rule_map[number] = p

    states = root.find("automaton").findall("state")
    final = None
    accepting = None
    for st in states:
        for tr in st.iter("transition"):
            if tr.get("symbol") == "$end":
                accepting, final = int(st.get("number")), int(tr.get("state"))
    if final is None:
        fail(f"{machine}: no accepting state")
    renumber = {}
    for st in states:
        n = int(st.get("number"))
        if n != final:
            renumber[n] = len(renumber)
    count = len(renumber)

    action = [0] * (count * TERMINALS)
    eof = [0] * count
    goto_pairs = collections.defaultdict(dict)
    for st in states:
        n = int(st.get("number"))
        if n == final:
            continue
        s = renumber[n]
        for tr in st.iter("transition"):
            sym, target = tr.get("symbol"), int(tr.get("state"))
            if tr.get("type") == "shift":
                if sym == "$end":
                    eof[s] = -(accept + 1)
                else:
                    action[s * TERMINALS + int(sym[1:])] = renumber[target] + 1
            else:
                goto_pairs[int(sym[1:])][s] = renumber[target]
        for red in st.iter("reduction"):
            if red.get("enabled") != "true":
                fail(f"{machine}: conflict in state {n}")
            sym, rule = red.get("symbol"), red.get("rule")
            if rule == "accept" or sym == "$default":
                fail(f"{machine}: unexpected default reduction in state {n}")
            p = rule_map[int(rule)]
            if sym == "$end":
                cell = eof
                index = s
            else:
                cell = action
                index = s * TERMINALS + int(sym[1:])
            if cell[index] != 0:
                fail(f"{machine}: two actions in state {n} on {sym}")
            cell[index] = -(p + 1)
        if st.find("solved-conflicts") is not None and len(st.find("solved-conflicts")):
            fail(f"{machine}: conflict solved in state {n}")
    if renumber.get(0) != 0:
        fail(f"{machine}: start state is not state 0")
    return count, action, eof, goto_pairs


def goto_arms(goto_pairs):
    arms = []
    exceptions = []
    stats = {"single": 0, "defaults": 0, "pairs": 0, "exceptions": {}}
    for nt in range(NONTERMINALS):
        pairs = goto_pairs.get(nt, {})
        if not pairs:
            arms.append((0, len(exceptions), 0))
            continue
        stats["pairs"] += len(pairs)
        freq = collections.Counter(pairs.values())
        best = max(freq.values())
        default = min(t for t, c in freq.items() if c == best)
        others = sorted((s, t) for s, t in pairs.items() if t != default)
        if others:
            stats["defaults"] += 1
        else:
            stats["single"] += 1
        stats["exceptions"][nt] = len(others)
        arms.append((default, len(exceptions), len(others)))
        exceptions.extend(others)
    return arms, exceptions, stats


def measure(count, action, eof, goto_pairs, stats):
    shifts = sum(1 for v in action if v > 0)
    reduces = sum(1 for v in action if v < 0)
    used = {-v - 1 for v in action if v < 0} | {-v - 1 for v in eof if v < 0}
    terminals = {i % TERMINALS for i, v in enumerate(action) if v != 0}
    result = {
        "states": count,
        "shifts": shifts,
        "reduces": reduces,
        "eof_states": sum(1 for v in eof if v != 0),
        "productions": len(used),
        "terminals": len(terminals),
        "goto_pairs": stats["pairs"],
        "goto_nonterminals": len(goto_pairs),
        "goto_single": stats["single"],
        "goto_defaults": stats["defaults"],
    }
    for nt, n in stats["exceptions"].items():
        result[f"goto_exceptions_{nt}"] = n
    return result, used


def c_array(values, per_line=24):
    lines = []
    for i in range(0, len(values), per_line):
        lines.append("    " + ", ".join(str(v) for v in values[i:i + per_line]) + ",")
    return "\n".join(lines)


def write_machine(path, g, machine, accept, count, action, eof, arms, exceptions):
    ident = f"{machine}_machine"
    with open(path, "w", encoding="utf-8") as out:
        out.write("// Generated by parser/machine/gen_machines.py from grammar.txt; do not edit.\n")
        out.write('#include "parser/machine/tables.h"\n\n')
        out.write("namespace velk::parser {\nnamespace {\n\n")
        out.write(f"const std::int16_t action[{len(action)}] = {{\n{c_array(action)}\n}};\n\n")
        out.write(f"const std::int16_t eof_action[{len(eof)}] = {{\n{c_array(eof)}\n}};\n\n")
        flat = [x for arm in arms for x in arm]
        out.write(f"const GotoArm goto_arms[{len(arms)}] = {{\n")
        for default, first, n in arms:
            out.write(f"    {{{default}, {first}, {n}}},\n")
        out.write("};\n\n")
        size = max(1, len(exceptions))
        out.write(f"const GotoException goto_exceptions[{size}] = {{\n")
        for s, t in exceptions or [(0, 0)]:
            out.write(f"    {{{s}, {t}}},\n")
        out.write("};\n\n} // namespace\n\n")
        del flat
        out.write(f"const MachineTables {ident}_tables = {{\n")
        out.write(f'    "{machine}", {count}, {accept}, action, eof_action, goto_arms, goto_exceptions,\n')
        out.write("};\n\n} // namespace velk::parser\n")


def c_string(text):
    return '"' + text.replace("\\", "\\\\").replace('"', '\\"') + '"'


def write_grammar(path, g):
    with open(path, "w", encoding="utf-8") as out:
        out.write("// Generated by parser/machine/gen_machines.py from grammar.txt; do not edit.\n")
        out.write('#include "parser/machine/tables.h"\n\n')
        out.write("namespace velk::parser {\n\n")
        out.write(f"const std::string_view terminal_names[{TERMINALS}] = {{\n")
        for name in g.terminal_names:
            out.write(f"    {c_string(name)},\n")
        out.write("};\n\n")
        terms = [t if t is not None else 0 for _, t in g.tokens]
        valid = [1 if t is not None else 0 for _, t in g.tokens]
        out.write(f"const std::uint8_t token_terminal[{TOKEN_VARIANTS}] = {{\n{c_array(terms)}\n}};\n\n")
        out.write(f"const std::uint8_t token_valid[{TOKEN_VARIANTS}] = {{\n{c_array(valid)}\n}};\n\n")
        out.write(f"const std::uint8_t nonterminal_kinds[{NONTERMINALS}] = {{\n{c_array(g.nonterminal_kinds)}\n}};\n\n")
        rhs, summaries = [], []
        for p in range(PRODUCTIONS):
            if p in g.rules:
                lhs, syms = g.rules[p]
                summaries.append((len(syms), lhs, len(rhs), 1))
                rhs.extend(s if k == "t" else TERMINALS + s for k, s in syms)
            else:
                summaries.append((0, 0, len(rhs), 0))
        out.write(f"const std::uint16_t production_rhs[{len(rhs)}] = {{\n{c_array(rhs)}\n}};\n\n")
        out.write(f"const ProductionSummary production_summaries[{PRODUCTIONS}] = {{\n")
        for length, lhs, first, written in summaries:
            out.write(f"    {{{length}, {lhs}, {first}, {'true' if written else 'false'}}},\n")
        out.write("};\n\n} // namespace velk::parser\n")


def parse_checks(text):
    checks = {}
    for item in filter(None, text.split(",")):
        key, value = item.split("=")
        checks[key.strip()] = int(value)
    return checks


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--grammar", required=True)
    ap.add_argument("--bison", required=True)
    ap.add_argument("--out", required=True, help="folder for the generated C++")
    ap.add_argument("--work", required=True, help="folder for the Bison files")
    ap.add_argument("--machine", action="append", default=[],
                    help="name:accept-production:check=value,...")
    args = ap.parse_args()

    g = read_grammar(args.grammar)
    os.makedirs(args.out, exist_ok=True)
    os.makedirs(args.work, exist_ok=True)
    write_grammar(os.path.join(args.out, "grammar_tables.cpp"), g)

    for spec in args.machine:
        machine, accept, checks = spec.split(":", 2)
        accept = int(accept)
        if accept not in g.accepts:
            fail(f"{machine}: {accept} is no accept production")
        start = g.accepts[accept][0]
        productions = reachable_rules(g, start, accept)
        root = run_bison(g, machine, start, productions, args.work, args.bison)
        count, action, eof, goto_pairs = build_tables(g, machine, accept, productions, root)
        arms, exceptions, stats = goto_arms(goto_pairs)
        measured, used = measure(count, action, eof, goto_pairs, stats)
        if accept not in used:
            fail(f"{machine}: the accept production is never used")
        report = ", ".join(f"{k}={v}" for k, v in measured.items() if not k.startswith("goto_exceptions_"))
        print(f"gen_machines: {machine}: {report}")
        wrong = [f"{k}: expected {v}, generated {measured.get(k)}"
                 for k, v in parse_checks(checks).items() if measured.get(k) != v]
        if wrong:
            fail(f"{machine} machine differs from its stated counts:\n  " + "\n  ".join(wrong))
        write_machine(os.path.join(args.out, f"{machine}_machine.cpp"), g, machine, accept,
                      count, action, eof, arms, exceptions)


if __name__ == "__main__":
    main()
