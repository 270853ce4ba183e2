#pragma once

// A generated velk module for the parse benchmarks and the tree-identity tests: imports,
// constants, state fields, classes with fields and methods, events and many functions and
// endpoints whose bodies mix the statement and expression kinds of everyday code. The text
// depends only on the unit count.

#include <string>

namespace velk::bench {

namespace detail {

inline void unit_into(std::string& out, int i) {
    const std::string n = std::to_string(i);
    const std::string k = std::to_string(i % 7 + 1);
    out += "const LIMIT" + n + " u64 = " + std::to_string(i * 13 + 5) + "\n";
    out += "pub const:\n    LOW" + n + " I64 = -" + k + "\n    TAG" + n + " String = \"t" + n +
           "\"\n\n";
    out += "state persistent:\n    total" + n + " u64\n    owners" + n +
           " Map[Identifier][]Identifier\n\n";
    out += "state actor:\n    balance" + n + " u64\n    seen" + n + " Map[u64]Bool\n\n";
    out +=
        "pub class Point" + n + ":\n    field x u64\n    field y u64\n    field tag lib::Unit\n\n";
    out += "method mutate shift" + n + "(self, by u64) -> (moved u64):\n";
    out += "    self.x += by * " + k + "\n";
    out += "    moved = self.x - self.y\n\n";
    out += "event Moved" + n + ":\n    topic who Identifier\n    topic amount [4]u64\n\n";
    out += "endpoint invoke dynamic Transfer" + n +
           "(to, from Identifier, amount u64) -> (ok Bool):\n";
    out += "    // move the balance between two actors\n";
    out += "    mutate b <- Ledger.Sender.balance" + n + ":\n";
    out += "        b -= amount\n";
    out += "    mutate c <- Ledger.Actor(to).balance" + n + ":\n";
    out += "        c += amount\n";
    out += "    emit Moved" + n + "{who: to, amount: [4]u64{amount, 0, 0, " + k + "}}\n";
    out += "    ok = true\n\n";
    out += "pub function static helper" + n + "(a, b u64, xs []u64) -> (sum u64):\n";
    out += "    sum = a + b * " + k + " - (a / 3) % 2\n";
    out += "    memory acc u64 = 0\n";
    out += "    for i, x in xs:\n";
    out += "        if x > LIMIT" + n + " && i != 0 || !(x == b):\n";
    out += "            acc += x\n";
    out += "        else if x <= 2:\n";
    out += "            continue\n";
    out += "        else:\n";
    out += "            acc = acc | (x & 0xFF) ^ 1\n";
    out += "    switch acc % 3:\n";
    out += "        case 0:\n            sum += 1\n";
    out += "        case 1, 2:\n            sum -= 1\n";
    out += "        default:\n            pass\n";
    out += "    return sum acc\n\n";
    out += "endpoint invoke Query" + n + "(k u64) -> (a, b u64):\n";
    out += "    observe t, o <- Ledger.Sender.total" + n + ", Ledger.Sender.owners" + n + ":\n";
    out += "        a = t + k\n";
    out += "    p = Point" + n + "{x: a, y: k}\n";
    out += "    m = Map[u64]Bytes{1: 0x02, " + k + ": 0x03}\n";
    out += "    (r1, r2) <- lib::pair(a, k: " + k + ")\n";
    out += "    note = f\"query {k} gave {a + r1}\"\n";
    out += "    b = helper" + n + "(a, r2, make([]u64, 2, 3))\n";
    out += "    if p.shift" + n + "(b)? :\n        b++\n";
    out += "    return (a: a, b: b)\n\n";
}

} // namespace detail

/// A module of `units` generated sections (about 66 lines each).
inline std::string generated_module(int units) {
    std::string out = "velk package bench\n\nimports:\n    \"std\"\n    math \"pkg/math\"\n\n";
    for (int i = 0; i < units; ++i) {
        detail::unit_into(out, i);
    }
    return out;
}

/// A module of at least `lines` lines of everyday logic: functions with arithmetic, an `if`
/// and a loop, and endpoints calling them (13 lines a pair).
inline std::string calls_module(int lines) {
    std::string out = "velk package bench\n\n";
    int written = 2;
    for (int i = 0; written < lines; ++i) {
        const std::string n = std::to_string(i);
        const std::string k = std::to_string(i % 9 + 2);
        out += "function static work" + n + "(a, b u64, xs []u64) -> (r u64):\n";
        out += "    r = a * " + k + " + b / 2 - (a % 7)\n";
        out += "    for x in xs:\n";
        out += "        r += x * " + k + " + 1\n";
        out += "    if r > a + b:\n";
        out += "        r = r - (a & 0xFF)\n";
        out += "    else:\n";
        out += "        r = r + b * 3\n\n";
        out += "endpoint invoke Run" + n + "(k u64) -> (out u64):\n";
        out += "    out = work" + n + "(k, k + " + k + ", make([]u64, 2, 3))\n";
        out += "    out += work" + n + "(out, 2, make([]u64, 1, 1))\n\n";
        written += 13;
    }
    return out;
}

} // namespace velk::bench
