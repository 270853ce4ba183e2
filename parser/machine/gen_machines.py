#!/usr/bin/env python3
"""Builds the parse machines of one grammar file (grammar.txt format).

For each machine the script writes a Bison grammar holding only the productions
reachable from the machine's start symbol, runs Bison (LALR, default reductions
only in the accepting state, no conflicts allowed), reads Bison's XML report and
writes the dense ACTION / EOF_ACTION tables, the goto arms and the production
summaries as C++. Bison rule and symbol numbers are mapped back to our production
and nonterminal numbers through the rules as written; state numbers are Bison's
with its extra final state removed.

Every number given with a machine's checks must match what the tables hold, or the
build fails. The counts of terminals, tokens, productions and nonterminals come from
the grammar file; the output is named after the grammar (--name) and lives in the
C++ namespace given with --namespace:

  <name>_grammar.h      counts, the grammar's tables, the machines and, for a grammar
                        written with forms, the builder of each production
  <name>_grammar.cpp    the grammar's tables
  <name>_<machine>_machine.cpp   one machine's ACTION / EOF_ACTION tables, goto and run ends

A form line ("form <builder> <lhs> -> <symbols>") may hold parts: an optional part in square
brackets, or a choice of alternatives in parentheses, split by "|"; parts may nest. It
stands for one production per combination of the parts' alternatives (an optional part has
two: with its symbols and without), each recording its builder and which written symbols
are present. The combinations are counted with one digit a part, the parts in the order of
their opening brackets, the first the lowest digit: combination 0 takes the first
alternative of every part, and taking alternative a of part k adds a times the product of
the counts of alternatives of the parts before k. A part within an alternative not taken
has no say, and each production comes once, from its first combination. In a grammar of
forms the productions are numbered in file order; in a grammar of numbered productions a
form line starts with the numbers of its combinations, comma-separated in combination
order, "_" for a combination that is no production of the line ("<numbers> form <builder>
..."), and its productions' step is the builder's instance for their written symbols
present, <builder><mask>.

A numbered production or accept line may end in "=> <step>", the C++ name of its reduce
step. A grammar that names steps names one for every production it writes, and --steps
gets the file for the rows of the step table, one initializer a production number; a
folded production's row is unreduced<number>. A production of one symbol whose step is
forward<...> carries that symbol on unchanged (a pass-through): the header lists them, and
the ACTION and EOF_ACTION cells that reduce by one (other than the machine's accept) are
marked: such a cell names a run slot raised by PASS_THROUGH_MARK. The slot tells where the
run of pass-throughs that the reduce starts before its terminal (the end of input counting
as one) ends, by the state below the top (see run_slots), so that a driver takes the run at
once.
"""

import argparse
import collections
import contextlib
import io
import math
import os
import re
import subprocess
import sys
import xml.etree.ElementTree as ET

# Added to the run slot that a reduce cell of a pass-through names; each machine file
# asserts that the driver's grammar_tables.h names the same value.
PASS_THROUGH_MARK = 0x4000

class Grammar:
    def __init__(self):
        self.terminal_names = {}
        self.terminal_by_name = {}
        self.tokens = {}  # variant -> (name, terminal or None)
        self.nonterminal_names = {}
        self.nonterminal_kinds = {}
        self.nonterminal_by_name = {}
        self.rules = {}  # number -> (lhs, [symbol]); symbol = ('t', i) or ('n', i)
        self.accepts = {}  # number -> (start nonterminal, accept nonterminal)
        self.folded = set()
        self.builders = []  # builder names of the form lines, in first-use order
        self.forms = {}  # number -> (builder index, written length, present mask)
        self.steps = {}  # number -> reduce step named on the production's line

    def counts(self):
        return (len(self.terminal_names), len(self.tokens), self.production_count,
                len(self.nonterminal_names))


def fail(message):
    sys.exit(f"gen_machines: {message}")


def split_symbols(text):
    return re.findall(r'"(?:[^"\\]|\\.)*"|\S+', text)


def split_step(where, text):
    """Splits "<symbols> => <step>" into the symbols' text and the step (None without one)."""
    for m in re.finditer(r'"(?:[^"\\]|\\.)*"|=>', text):
        if m.group(0) == "=>":
            step = text[m.end():].strip()
            if not step:
                fail(f"{where}: no step after '=>'")
            return text[:m.start()], step
    return text, None


def dense(table, what):
    """The values of a number -> value table as a list; the numbers must be 0..n-1."""
    if sorted(table) != list(range(len(table))):
        fail(f"{what} numbers are not 0 to {len(table) - 1} without gaps")
    return [table[i] for i in range(len(table))]


def expand_form(where, words):
    """Yields (symbols, present mask, written length) for each combination of the parts, in
    combination order."""
    written, inside = [], []  # per written symbol: the (part, alternative) pairs it lies in
    choices, within = [], []  # per part: its count of alternatives, the pairs it lies in
    open_parts = []  # [part, alternative, closer, first written symbol of the alternative]
    for w in words:
        if w in ("[", "("):
            within.append([(k, a) for k, a, _, _ in open_parts])
            choices.append(2 if w == "[" else 1)
            open_parts.append([len(choices) - 1, 0, "]" if w == "[" else ")", len(written)])
        elif w in ("|", "]", ")"):
            top = open_parts[-1] if open_parts else None
            if top is None or top[2] != (")" if w == "|" else w) or top[3] == len(written):
                fail(f"{where}: empty, unopened or unmatched part at '{w}'")
            if w == "|":
                choices[top[0]] += 1
                top[1] += 1
                top[3] = len(written)
            else:
                if w == ")" and top[1] == 0:
                    fail(f"{where}: a choice of one alternative")
                open_parts.pop()
        else:
            inside.append([(k, a) for k, a, _, _ in open_parts])
            written.append(w)
    if open_parts:
        fail(f"{where}: unclosed part")
    if len(written) > 32:
        fail(f"{where}: more than 32 written symbols")
    made = set()
    for combo in range(math.prod(choices)):
        digits = []
        for n in choices:
            digits.append(combo % n)
            combo //= n

        def holds(pairs):
            return all(digits[k] == a for k, a in pairs)
        if any(d != 0 and not holds(within[k]) for k, d in enumerate(digits)):
            continue  # the same production as the part's first alternative
        present = [i for i in range(len(written)) if holds(inside[i])]
        mask = sum(1 << i for i in present)
        if mask in made:
            fail(f"{where}: two combinations make the same production")
        made.add(mask)
        yield [written[i] for i in present], mask, len(written)


def read_grammar(path):
    g = Grammar()
    pending = []
    next_form = 0
    unnumbered_forms = False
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
            text, step = split_step(where, line)
            words = text.split()
            if len(words) != 4:
                fail(f"{where}: expected 'accept <number> <start> <name>'")
            if step is not None:
                g.steps[int(words[1])] = step
            pending.append(("accept", where, int(words[1]), words[2], words[3]))
        elif head == "form" or (len(words) > 1 and words[1] == "form"
                                and re.fullmatch(r"(\d+|_)(,(\d+|_))*", head)):
            numbers = None
            if head != "form":
                numbers = [None if n == "_" else int(n) for n in head.split(",")]
                words = words[1:]
            if len(words) < 4 or words[3] != "->":
                fail(f"{where}: expected '[<numbers>] form <builder> <name> -> <symbols>'")
            builder = words[1]
            if builder not in g.builders:
                g.builders.append(builder)
            rhs = split_symbols(line.split("->", 1)[1])
            if rhs == ["%empty"]:
                rhs = []
            combinations = list(expand_form(where, rhs))
            if numbers is not None and len(numbers) != len(combinations):
                fail(f"{where}: {len(numbers)} numbers for {len(combinations)} combinations")
            for n, (syms, mask, length) in enumerate(combinations):
                if numbers is None:
                    number = next_form
                    next_form += 1
                    unnumbered_forms = True
                elif numbers[n] is None:
                    continue  # no production of this line
                else:
                    number = numbers[n]
                    g.steps[number] = f"{builder}<{mask:#x}>"
                g.forms[number] = (g.builders.index(builder), length, mask)
                pending.append(("rule", where, number, words[2], syms or ["%empty"]))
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
            rhs, step = split_step(where, line.split("->", 1)[1])
            if step is not None:
                g.steps[int(head)] = step
            pending.append(("rule", where, int(head), words[1], split_symbols(rhs)))
        else:
            fail(f"{where}: unknown line")

    g.terminal_names = dense(g.terminal_names, "terminal")
    g.tokens = dense(g.tokens, "token")
    g.nonterminal_kinds = dense(g.nonterminal_kinds, "nonterminal")
    g.nonterminal_names = dense(g.nonterminal_names, "nonterminal")
    if unnumbered_forms and any(e[0] == "rule" and e[2] not in g.forms for e in pending):
        fail("a grammar is written either with numbered productions or with forms")
    if g.steps:
        unnamed = [e[2] for e in pending if e[2] not in g.steps]
        if unnamed:
            fail(f"production {unnamed[0]} names no step")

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

    g.production_count = max(set(g.rules) | g.folded) + 1
    for p in range(g.production_count):
        written = p in g.rules
        if written == (p in g.folded):
            fail(f"production {p} must be either written or folded")
    terminal_tokens = collections.Counter(t for _, t in g.tokens if t is not None)
    if (sorted(terminal_tokens) != list(range(len(g.terminal_names)))
            or max(terminal_tokens.values()) != 1):
        fail("every terminal needs exactly one token variant")
    if (len(g.terminal_names) > 256 or len(g.nonterminal_names) > 256
            or g.production_count > PASS_THROUGH_MARK):
        fail(f"the table types hold at most 256 terminals and nonterminals, "
             f"{PASS_THROUGH_MARK} productions")
    g.pass_throughs = {p for p, step in g.steps.items()
                       if re.fullmatch(r"forward<[^<>]*>", step) and len(g.rules[p][1]) == 1}
    for p in sorted(g.pass_throughs):
        lhs, [(kind, s)] = g.rules[p]
        carried = g.nonterminal_kinds[s] if kind == "n" else 0
        if carried != g.nonterminal_kinds[lhs]:
            fail(f"production {p} forwards a symbol of kind {carried} as kind "
                 f"{g.nonterminal_kinds[lhs]}")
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
    terminals = len(g.terminal_names)
    with open(path, "w", encoding="utf-8") as out:
        out.write("%define lr.type lalr\n")
        out.write("%define lr.default-reduction accepting\n")
        out.write("%expect 0\n")
        out.write("%token " + " ".join(f"t{i}" for i in range(terminals)) + "\n")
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
    terminals = len(g.terminal_names)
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
    for st in states:
        for tr in st.iter("transition"):
            if tr.get("symbol") == "$end":
                final = int(tr.get("state"))
    if final is None:
        fail(f"{machine}: no accepting state")
    renumber = {}
    for st in states:
        n = int(st.get("number"))
        if n != final:
            renumber[n] = len(renumber)
    count = len(renumber)

    action = [0] * (count * terminals)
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
                    action[s * terminals + int(sym[1:])] = renumber[target] + 1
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
                index = s * terminals + int(sym[1:])
            if cell[index] != 0:
                fail(f"{machine}: two actions in state {n} on {sym}")
            cell[index] = -(p + 1)
        if st.find("solved-conflicts") is not None and len(st.find("solved-conflicts")):
            fail(f"{machine}: conflict solved in state {n}")
    if renumber.get(0) != 0:
        fail(f"{machine}: start state is not state 0")
    return count, action, eof, goto_pairs


def goto_arms(g, goto_pairs):
    arms = []
    exceptions = []
    stats = {"single": 0, "defaults": 0, "pairs": 0, "exceptions": {}}
    for nt in range(len(g.nonterminal_names)):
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


def goto_columns(g, machine, count, action, arms, exceptions):
    """The goto table unpacked, as GotoIndex reads it: per nonterminal its first exception
    state, default, span of states and where its targets start. Fails unless every shift
    and goto target is a state of the machine, so a parse never leaves the tables."""
    for v in action:
        if v - 1 >= count:
            fail(f"{machine}: shift to state {v - 1} past the {count} states")
    columns, targets = [], []
    for default, first, n in arms:
        start = len(targets)
        run = exceptions[first:first + n]
        for t in [default] + [t for _, t in run]:
            if not 0 <= t < count:
                fail(f"{machine}: goto to state {t} past the {count} states")
        if not run:
            columns.append((0, default, 0, start))
            continue
        lo, hi = run[0][0], run[-1][0]
        by_state = {}
        for s, t in run:
            by_state.setdefault(s, t)
        targets.extend(by_state.get(s, default) for s in range(lo, hi + 1))
        columns.append((lo, default, hi - lo + 1, start))
    for p, (lhs, _) in g.rules.items():
        if not 0 <= lhs < len(g.nonterminal_names):
            fail(f"{machine}: production {p} has no nonterminal")
    return columns, targets


def measure(g, accept, productions, count, action, eof, goto_pairs, stats):
    terminals = len(g.terminal_names)
    shifts = sum(1 for v in action if v > 0)
    reduces = sum(1 for v in action if v < 0)
    used = {-v - 1 for v in action if v < 0} | {-v - 1 for v in eof if v < 0}
    used_terminals = {i % terminals for i, v in enumerate(action) if v != 0}
    result = {
        "states": count,
        "shifts": shifts,
        "reduces": reduces,
        "eof_states": sum(1 for v in eof if v != 0),
        "productions": len(used),
        "terminals": len(used_terminals),
        "nonterminals": len({g.rules[p][0] for p in productions}),
        "goto_pairs": stats["pairs"],
        "goto_nonterminals": len(goto_pairs),
        "goto_single": stats["single"],
        "goto_defaults": stats["defaults"],
    }
    for nt, n in stats["exceptions"].items():
        result[f"goto_exceptions_{nt}"] = n
    return result, used


@contextlib.contextmanager
def generated_file(path):
    """A generated file written only where its text changes, so that what includes it is not
    rebuilt for a grammar edit that leaves it as it was."""
    out = io.StringIO()
    yield out
    text = out.getvalue()
    try:
        with open(path, encoding="utf-8", newline="") as old:
            if old.read() == text:
                return
    except FileNotFoundError:
        pass
    with open(path, "w", encoding="utf-8", newline="") as new:
        new.write(text)


def c_array(values, per_line=24):
    lines = []
    for i in range(0, len(values), per_line):
        lines.append("    " + ", ".join(str(v) for v in values[i:i + per_line]) + ",")
    return "\n".join(lines)


def open_namespace(out, namespace):
    out.write(f"namespace {namespace} {{\n\n")


def close_namespace(out, namespace):
    out.write(f"}} // namespace {namespace}\n")


def generated_note(out, name):
    out.write(f"// Generated by parser/machine/gen_machines.py from the {name} grammar; do not edit.\n")


def run_slots(g, machine, count, action, eof, goto_pairs, passes):
    """Where the runs of pass-through reduces end. A run starts at a marked cell, whose
    production carries the symbol on top on as its left side, and goes on while the cell of
    the goto from the state below (which the run leaves alone) on the same terminal is marked:
    it ends in the goto of its last production's left side from the state below. The ends of
    the runs from one production and terminal, by state below, make a row; a run slot is a
    production with one of its rows. The states below that give the same end in every row
    share a class (class 0: the states no run is taken over, whose ends are never read), and
    the rows are laid out one after the other, one end a class.

    Returns the slot of each marked (production, terminal) pair, each slot's (production,
    first entry of its row), the class of each state, the entries of a row and the rows."""
    terminals = len(g.terminal_names)

    def cell(s, t):
        return action[s * terminals + t] if t < terminals else eof[s]

    def passed(v):
        return -v - 1 if v < 0 and -v - 1 in passes else None

    entered_from = collections.defaultdict(list)
    for i, v in enumerate(action):
        if v > 0:
            entered_from[v - 1].append(i // terminals)
    for targets in goto_pairs.values():
        for below, s in targets.items():
            entered_from[s].append(below)
    ends = collections.defaultdict(dict)  # (production, terminal) -> {state below: end}
    for s in range(count):
        for t in range(terminals + 1):
            p = passed(cell(s, t))
            for below in entered_from[s] if p is not None else ():
                q = p
                while q is not None:
                    top = goto_pairs[g.rules[q][0]][below]
                    q = passed(cell(top, t))
                ends[(p, t)][below] = top
    rows = {}  # a row's ends -> its number
    row_of = {pair: rows.setdefault(tuple(sorted(e.items())), len(rows))
              for pair, e in sorted(ends.items())}
    row_ends = [dict(row) for row in rows]
    classes = {}  # a class's ends in every row -> its number
    state_class = [0] * count
    for b in sorted({b for e in ends.values() for b in e}):
        column = tuple(row.get(b, 0) for row in row_ends)
        state_class[b] = classes.setdefault(column, len(classes) + 1)
    width = len(classes) + 1
    table = [0] * max(1, len(rows) * width)
    for number, row in enumerate(row_ends):
        for b, end in row.items():
            table[number * width + state_class[b]] = end
    slots = {}  # (production, first entry of its row) -> slot
    slot_of = {(p, t): slots.setdefault((p, number * width), len(slots))
               for (p, t), number in row_of.items()}
    return slot_of, list(slots), state_class, width, table


def write_machine(path, g, name, namespace, machine, accept, count, action, eof, goto_pairs, arms,
                  exceptions):
    with generated_file(path) as out:
        generated_note(out, name)
        out.write(f'#include "{g.header}"\n\n')
        open_namespace(out, namespace)
        out.write(f"static_assert(::velk::parser::pass_through_mark == {PASS_THROUGH_MARK}, "
                  f"\"the cells are marked as the driver reads them\");\n\n")
        out.write("namespace {\n\n")
        terminals = len(g.terminal_names)
        passes = g.pass_throughs - {accept}
        slot_of, slots, state_class, classes, ends = run_slots(g, machine, count, action, eof,
                                                               goto_pairs, passes)
        if len(slots) >= PASS_THROUGH_MARK:
            fail(f"{machine}: {len(slots)} run slots, more than the cells can name")

        def marked(v, terminal):
            if v >= 0 or -v - 1 not in passes:
                return v
            return -(slot_of[(-v - 1, terminal)] + 1) - PASS_THROUGH_MARK
        # Column by column: the states a token meets while it is reduced over lie close.
        columns = [marked(action[s * terminals + t], t) for t in range(terminals)
                   for s in range(count)]
        eof = [marked(v, terminals) for v in eof]
        out.write(f"const std::int16_t action[{len(columns)}] = {{\n{c_array(columns)}\n}};\n\n")
        out.write(f"const std::int16_t eof_action[{len(eof)}] = {{\n{c_array(eof)}\n}};\n\n")
        out.write(f"const ::velk::parser::RunSlot run_slots[{max(1, len(slots))}] = {{\n")
        for production, first in slots or [(0, 0)]:
            out.write(f"    {{{first}, {production}}},\n")
        out.write("};\n\n")
        out.write(f"const std::uint16_t run_classes[{count}] = {{\n{c_array(state_class)}\n}};\n\n")
        out.write(f"const std::int16_t run_ends[{len(ends)}] = {{\n{c_array(ends)}\n}};\n\n")
        out.write(f"const ::velk::parser::GotoArm goto_arms[{len(arms)}] = {{\n")
        for default, first, n in arms:
            out.write(f"    {{{default}, {first}, {n}}},\n")
        out.write("};\n\n")
        size = max(1, len(exceptions))
        out.write(f"const ::velk::parser::GotoException goto_exceptions[{size}] = {{\n")
        for s, t in exceptions or [(0, 0)]:
            out.write(f"    {{{s}, {t}}},\n")
        out.write("};\n\n")
        columns, targets = goto_columns(g, machine, count, action, arms, exceptions)
        out.write(f"const ::velk::parser::GotoIndex::Column goto_columns[{len(columns)}] = {{\n")
        for first, default, n, start in columns:
            out.write(f"    {{{first}, {default}, {n}, {start}}},\n")
        out.write("};\n\n")
        # A spare entry at the end, which a lookup in a column without targets reads.
        targets.append(0)
        out.write(f"const std::int16_t goto_targets[{len(targets)}] = {{\n{c_array(targets)}\n}};\n\n")
        out.write(f"constinit const ::velk::parser::GotoIndex goto_index(goto_columns, {len(columns)}, goto_targets);\n\n")
        out.write("} // namespace\n\n")
        out.write(f"const ::velk::parser::MachineTables {machine}_machine_tables = {{\n")
        out.write(f'    &{name}_grammar, "{machine}", {count}, {accept}, action, eof_action, goto_arms,\n')
        out.write(f"    goto_exceptions, &goto_index, run_slots, {len(slots)}, run_classes, {classes},\n")
        out.write(f"    run_ends, {len(ends)},\n}};\n\n")
        close_namespace(out, namespace)


def c_string(text):
    return '"' + text.replace("\\", "\\\\").replace('"', '\\"') + '"'


def write_header(path, g, name, namespace, machines):
    terminals, tokens, productions, nonterminals = g.counts()
    with generated_file(path) as out:
        out.write("#pragma once\n\n")
        generated_note(out, name)
        out.write('\n#include <cstdint>\n#include <string_view>\n\n#include "parser/machine/grammar_tables.h"\n\n')
        open_namespace(out, namespace)
        out.write(f"inline constexpr std::size_t terminal_count = {terminals};\n")
        out.write(f"inline constexpr std::size_t token_variant_count = {tokens};\n")
        out.write(f"inline constexpr std::size_t production_count = {productions};\n")
        out.write(f"inline constexpr std::size_t nonterminal_count = {nonterminals};\n\n")
        for machine, accept in machines:
            out.write(f"inline constexpr std::uint16_t {machine}_accept_production = {accept};\n")
        out.write(f"\nextern const ::velk::parser::GrammarTables {name}_grammar;\n")
        for machine, _ in machines:
            out.write(f"extern const ::velk::parser::MachineTables {machine}_machine_tables;\n")
        out.write("\nextern const std::string_view terminal_names[terminal_count];\n")
        out.write("extern const std::uint8_t token_terminal[token_variant_count];\n")
        out.write("extern const std::uint8_t token_valid[token_variant_count];\n")
        out.write("/// The symbol variant each nonterminal carries (terminals carry variant 0).\n")
        out.write("extern const std::uint8_t nonterminal_kinds[nonterminal_count];\n")
        out.write("/// Right sides, one symbol an entry: a terminal index, or terminal_count + nonterminal.\n")
        out.write("extern const std::uint16_t production_rhs[];\n")
        out.write("extern const ::velk::parser::ProductionSummary production_summaries[production_count];\n")
        if g.steps:
            flags = [1 if p in g.pass_throughs else 0 for p in range(productions)]
            out.write("/// Per production: its step carries its one symbol on unchanged (a pass-through).\n")
            out.write(f"inline constexpr bool pass_through_productions[production_count] = {{\n{c_array(flags)}\n}};\n")
        if g.forms and not g.steps:
            out.write("\n/// The builders of the form lines, in the order the grammar first names them.\n")
            out.write("enum class Builder : std::uint8_t {\n")
            for b in g.builders:
                out.write(f"    {b},\n")
            out.write("};\n\n")
            out.write("/// Per production: its builder and which symbols of its form line are present.\n")
            out.write("struct ProductionForm {\n    Builder builder;\n    std::uint8_t written;\n")
            out.write("    std::uint32_t present; // bit i: written symbol i is on the right side\n};\n\n")
            out.write("extern const ProductionForm production_forms[production_count];\n")
        out.write("\n")
        close_namespace(out, namespace)


def write_grammar(path, g, name, namespace):
    terminals, tokens, productions, nonterminals = g.counts()
    with generated_file(path) as out:
        generated_note(out, name)
        out.write(f'#include "{g.header}"\n\n')
        open_namespace(out, namespace)
        out.write(f"const std::string_view terminal_names[{terminals}] = {{\n")
        for t in g.terminal_names:
            out.write(f"    {c_string(t)},\n")
        out.write("};\n\n")
        terms = [t if t is not None else 0 for _, t in g.tokens]
        valid = [1 if t is not None else 0 for _, t in g.tokens]
        out.write(f"const std::uint8_t token_terminal[{tokens}] = {{\n{c_array(terms)}\n}};\n\n")
        out.write(f"const std::uint8_t token_valid[{tokens}] = {{\n{c_array(valid)}\n}};\n\n")
        out.write(f"const std::uint8_t nonterminal_kinds[{nonterminals}] = {{\n{c_array(g.nonterminal_kinds)}\n}};\n\n")
        rhs, summaries = [], []
        for p in range(productions):
            if p in g.rules:
                lhs, syms = g.rules[p]
                summaries.append((len(syms), lhs, len(rhs), 1))
                rhs.extend(s if k == "t" else terminals + s for k, s in syms)
            else:
                summaries.append((0, 0, len(rhs), 0))
        out.write(f"const std::uint16_t production_rhs[{max(1, len(rhs))}] = {{\n{c_array(rhs or [0])}\n}};\n\n")
        out.write(f"const ::velk::parser::ProductionSummary production_summaries[{productions}] = {{\n")
        for length, lhs, first, written in summaries:
            out.write(f"    {{{length}, {lhs}, {first}, {'true' if written else 'false'}}},\n")
        out.write("};\n\n")
        if g.forms and not g.steps:
            out.write(f"const ProductionForm production_forms[{productions}] = {{\n")
            for p in range(productions):
                builder, length, mask = g.forms.get(p, (None, 0, 0))
                b = g.builders[builder] if builder is not None else g.builders[0]
                out.write(f"    {{Builder::{b}, {length}, {mask:#x}}},\n")
            out.write("};\n\n")
        out.write(f"const ::velk::parser::GrammarTables {name}_grammar = {{\n")
        out.write(f'    "{name}", {terminals}, {tokens}, {productions}, {nonterminals}, terminal_names,\n')
        out.write("    token_terminal, token_valid, nonterminal_kinds, production_rhs, production_summaries,\n};\n\n")
        close_namespace(out, namespace)


def write_steps(path, g, name):
    with generated_file(path) as out:
        generated_note(out, name)
        out.write("// The reduce step of each production, by number.\n")
        for p in range(g.production_count):
            if p in g.steps:
                out.write(f"/* {p} {g.nonterminal_names[g.rules[p][0]]} */ &{g.steps[p]},\n")
            else:
                out.write(f"/* {p} */ &unreduced<{p}>,\n")


def parse_checks(text):
    checks = {}
    for item in filter(None, text.split(",")):
        key, value = item.split("=")
        checks[key.strip()] = int(value)
    return checks


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--grammar", required=True)
    ap.add_argument("--name", required=True, help="the grammar's name: output files and tables")
    ap.add_argument("--namespace", required=True, help="C++ namespace of the generated code")
    ap.add_argument("--include", required=True, help="the generated header as sources include it")
    ap.add_argument("--bison", required=True)
    ap.add_argument("--out", required=True, help="folder for the generated C++")
    ap.add_argument("--work", required=True, help="folder for the Bison files")
    ap.add_argument("--steps", help="file for the step table's rows, for a grammar naming steps")
    ap.add_argument("--machine", action="append", default=[],
                    help="name:accept-production:check=value,...")
    args = ap.parse_args()

    g = read_grammar(args.grammar)
    g.header = args.include
    if bool(g.steps) != bool(args.steps):
        fail("--steps goes with a grammar that names its steps, and only with one")
    os.makedirs(args.out, exist_ok=True)
    os.makedirs(args.work, exist_ok=True)

    machines = []
    for spec in args.machine:
        machine, accept, checks = spec.split(":", 2)
        accept = int(accept)
        if accept not in g.accepts:
            fail(f"{machine}: {accept} is no accept production")
        start = g.accepts[accept][0]
        productions = reachable_rules(g, start, accept)
        root = run_bison(g, machine, start, productions, args.work, args.bison)
        count, action, eof, goto_pairs = build_tables(g, machine, accept, productions, root)
        arms, exceptions, stats = goto_arms(g, goto_pairs)
        measured, used = measure(g, accept, productions, count, action, eof, goto_pairs, stats)
        if accept not in used:
            fail(f"{machine}: the accept production is never used")
        report = ", ".join(f"{k}={v}" for k, v in measured.items() if not k.startswith("goto_exceptions_"))
        print(f"gen_machines: {args.name} {machine}: {report}")
        wrong = [f"{k}: expected {v}, generated {measured.get(k)}"
                 for k, v in parse_checks(checks).items() if measured.get(k) != v]
        if wrong:
            fail(f"{machine} machine differs from its stated counts:\n  " + "\n  ".join(wrong))
        write_machine(os.path.join(args.out, f"{args.name}_{machine}_machine.cpp"), g, args.name,
                      args.namespace, machine, accept, count, action, eof, goto_pairs, arms,
                      exceptions)
        machines.append((machine, accept))
    write_header(os.path.join(args.out, f"{args.name}_grammar.h"), g, args.name, args.namespace, machines)
    write_grammar(os.path.join(args.out, f"{args.name}_grammar.cpp"), g, args.name, args.namespace)
    if args.steps:
        write_steps(args.steps, g, args.name)


if __name__ == "__main__":
    main()
