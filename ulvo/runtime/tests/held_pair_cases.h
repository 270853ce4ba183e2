#pragma once

// Routines of the instruction pairs that the generations holding values in place (0.4.0, 0.3.2)
// run as one step, in a generation's numbering, among the instructions they meet, and the check
// that each runs as its steps run one by one: the same outputs, exceptions, traces and effort
// under every budget from none to the whole run, with the pair's first or second failing,
// taking the generic path or jumping wrong.

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "ulvo/runtime/common/held_steps.h"
#include "ulvo/runtime/common/instruction.h"

namespace held_pairs {

using ulvo::runtime::Instruction;
using ulvo::runtime::Instructions;

// An input of a routine, of the type it is declared with.
struct In {
    enum class Kind { U64, I64, Bool, Text } kind = Kind::U64;
    uint64_t u = 0;
    int64_t i = 0;
    bool b = false;
    std::string s;
};
inline In u64(uint64_t v) {
    return {.kind = In::Kind::U64, .u = v, .s = {}};
}
inline In i64(int64_t v) {
    return {.kind = In::Kind::I64, .i = v, .s = {}};
}
inline In boolean(bool v) {
    return {.kind = In::Kind::Bool, .b = v, .s = {}};
}
inline In text(std::string v) {
    return {.kind = In::Kind::Text, .s = std::move(v)};
}
using Inputs = std::vector<In>;

// The input as a value of a generation's Value V, a text made by `text`.
template <class V, class Text> V value(const In& in, Text text) {
    switch (in.kind) {
    case In::Kind::U64:
        return V::U64(in.u);
    case In::Kind::I64:
        return V::I64(in.i);
    case In::Kind::Bool:
        return V::Bool(in.b);
    case In::Kind::Text:
        return text(in.s);
    }
    return V::U64(0);
}

// A routine: its code and output type; its inputs are declared as each run's values are.
struct Case {
    std::string name;
    Instructions code;
    In::Kind out;
    std::vector<Inputs> inputs;
};

// What a run gives: the output's bytes, the failure's text and trace, the effort spent.
struct Seen {
    std::string out;
    std::string error;
    std::vector<std::string> trace;
    uint64_t spent = 0;
    bool operator==(const Seen&) const = default;
};
inline std::ostream& operator<<(std::ostream& o, const Seen& s) {
    o << "out " << s.out << " error " << s.error << " spent " << s.spent;
    for (const std::string& t : s.trace) {
        o << "\n  " << t;
    }
    return o;
}

// The opcodes the routines use, in a generation's numbering; `constant` is LMAKE or CONST.
struct Opcodes {
    uint8_t DEST, JUMP, JUMPI, LDPTR1, constant, COPY, LT, GT, EQ, NOT, INCR, DECR, ADD, SUB, MUL,
        MOD, PMAKE;

    // Those of the pairs.
    constexpr ulvo::runtime::held_steps::Codes pairs() const {
        return {DEST, JUMP, LDPTR1, constant, COPY, INCR, DECR, ADD, SUB, MUL, MOD, PMAKE};
    }
};

// The routines, for elements laid out as: the u64 constant 3 at 0, then the routine at 1.
inline std::vector<Case> cases(const Opcodes& c) {
    constexpr uint8_t TERM = 0, OBTAIN = 4, YIELD = 5;
    constexpr uint8_t kThree = 0, kRoutine = 1, kMissing = 200;
    // Primitive codes of PMAKE.
    constexpr uint8_t kBool = 1, kText = 3, kU64 = 5, kI64 = 6, kU256 = 7;
    const uint64_t kTop = std::numeric_limits<uint64_t>::max();
    auto I = [](uint8_t op, std::vector<uint8_t> args = {}) {
        return Instruction{op, std::move(args)};
    };
    using K = In::Kind;
    return {
        // $1 counted down to $2: from below it underflows in a pair's second; an i64 takes
        // the comparison's generic path.
        {"count down",
         {I(OBTAIN, {1, 0}), I(OBTAIN, {2, 1}), I(c.DEST), I(c.EQ, {3, 1, 2}), I(c.LDPTR1, {4, 9}),
          I(c.JUMPI, {4, 3}), I(c.DECR, {1}), I(c.LDPTR1, {4, 2}), I(c.JUMP, {4}), I(c.DEST),
          I(YIELD, {1, 0})},
         K::U64,
         {{u64(0), u64(0)}, {u64(3), u64(0)}, {u64(1), u64(5)}, {i64(2), i64(0)}}},
        // A condition of every kind: its NOT before a loaded pointer, then the jump.
        {"branch",
         {I(OBTAIN, {1, 0}), I(c.LDPTR1, {2, 6}), I(c.JUMPI, {2, 1}), I(c.NOT, {1, 1}),
          I(c.LDPTR1, {3, 6}), I(c.JUMP, {3}), I(c.DEST), I(YIELD, {1, 0})},
         K::Bool,
         {{boolean(true)}, {boolean(false)}, {u64(0)}, {u64(2)}, {text("")}, {text("a")}}},
        // JUMPIs between pointer loads: not taken, taken, taken to a target that is no
        // pointer, on a condition that is no bool.
        {"jumps between loads",
         {I(OBTAIN, {1, 0}), I(OBTAIN, {4, 1}), I(OBTAIN, {7, 2}), I(c.LDPTR1, {2, 9}),
          I(c.JUMPI, {2, 7}), I(c.LDPTR1, {5, 9}), I(c.JUMPI, {4, 1}), I(c.LDPTR1, {6, 1}), I(TERM),
          I(c.DEST), I(YIELD, {1, 0})},
         K::Bool,
         {{boolean(false), u64(0), boolean(false)},
          {boolean(false), u64(0), boolean(true)},
          {boolean(true), u64(0), boolean(false)},
          {u64(1), u64(0), boolean(false)}}},
        {"branch on its pointer",
         {I(c.LDPTR1, {1, 3}), I(c.JUMPI, {1, 1}), I(TERM), I(c.DEST), I(YIELD, {1, 0})},
         K::U64,
         {{}}},
        {"jump to no destination",
         {I(c.LDPTR1, {1, 3}), I(c.JUMP, {1}), I(TERM), I(TERM)},
         K::U64,
         {{}}},
        // JUMPs through the pointer loaded before them, as a pair and at a run's end, each to
        // the DEST of a run, and one through a register other than the one loaded: $1 counted
        // down to $2, then yielded from past the last jump.
        {"loaded jumps",
         {I(OBTAIN, {1, 0}), I(OBTAIN, {2, 1}), I(c.LDPTR1, {5, 22}), I(c.DEST),
          I(c.EQ, {3, 1, 2}), I(c.LDPTR1, {4, 15}), I(c.JUMPI, {4, 3}), I(c.LDPTR1, {4, 10}),
          I(c.JUMP, {4}), I(TERM), I(c.DEST), I(c.DECR, {1}), I(c.LDPTR1, {4, 3}), I(c.JUMP, {4}),
          I(TERM), I(c.DEST), I(YIELD, {2, 0}), I(c.LDPTR1, {4, 19}), I(c.JUMP, {5}), I(c.DEST),
          I(YIELD, {3, 0}), I(TERM), I(c.DEST), I(YIELD, {1, 0})},
         K::U64,
         {{u64(2), u64(0)}, {u64(0), u64(0)}, {u64(0), u64(1)}, {i64(1), i64(0)}}},
        {"jump out of bounds",
         {I(OBTAIN, {2, 0}), I(c.LDPTR1, {1, 200}), I(c.JUMPI, {1, 2}), I(TERM),
          I(c.LDPTR1, {1, 201}), I(c.JUMP, {1})},
         K::U64,
         {{boolean(true)}, {boolean(false)}}},
        // The constant's first make, then the one kept, into the pointer's register; an
        // element that is no constant; one that is missing.
        {"constants",
         {I(c.LDPTR1, {1, kThree}), I(c.constant, {2, 1}), I(c.LDPTR1, {1, kThree}),
          I(c.constant, {1, 1}), I(c.ADD, {3, 1, 2}), I(YIELD, {3, 0})},
         K::U64,
         {{}}},
        {"no constant", {I(c.LDPTR1, {4, kRoutine}), I(c.constant, {5, 4})}, K::U64, {{}}},
        {"missing constant", {I(c.LDPTR1, {4, kMissing}), I(c.constant, {5, 4})}, K::U64, {{}}},
        // A pointer of more bytes than one as a first and as a second.
        {"pointer widths",
         {I(c.DEST), I(c.LDPTR1, {1, 0, 4}), I(c.JUMP, {1}), I(TERM), I(c.DEST),
          I(c.LDPTR1, {2, 9}), I(YIELD, {2, 0})},
         K::U64,
         {{}}},
        // Overflow in the first, then in the second; a count of an i64 and of a text.
        {"counts",
         {I(OBTAIN, {1, 0}), I(c.DEST), I(c.INCR, {1}), I(c.INCR, {1}), I(c.DECR, {1}),
          I(c.COPY, {2, 1}), I(YIELD, {2, 0})},
         K::U64,
         {{u64(0)}, {u64(kTop - 1)}, {u64(kTop)}, {i64(-1)}, {text("a")}}},
        {"compare and copy",
         {I(OBTAIN, {1, 0}), I(OBTAIN, {2, 1}), I(c.LT, {3, 1, 2}), I(c.COPY, {4, 3}),
          I(c.GT, {5, 1, 2}), I(c.LDPTR1, {6, 9}), I(c.EQ, {7, 1, 2}), I(c.NOT, {8, 7}),
          I(c.COPY, {9, 8}), I(YIELD, {4, 0})},
         K::Bool,
         {{u64(1), u64(2)},
          {u64(2), u64(2)},
          {i64(-1), i64(2)},
          {u64(1), i64(1)},
          {text("a"), text("b")}}},
        // Zeros made as a pair's first and second, of each kind held in place, over a number
        // and over a text: a remainder by zero, overflow in the count after one and in the sum
        // before one; a u256 and a text take the generic path, as a second after a remainder
        // and as a first.
        {"zeros",
         {I(OBTAIN, {1, 0}), I(OBTAIN, {2, 0}), I(c.DEST), I(c.PMAKE, {2, kU64}), I(c.INCR, {2}),
          I(c.ADD, {3, 1, 2}), I(c.PMAKE, {4, kBool}), I(c.MOD, {5, 3, 1}), I(c.PMAKE, {6, kU256}),
          I(c.PMAKE, {7, kText}), I(c.INCR, {3}), I(c.PMAKE, {3, kI64}), I(c.DEST),
          I(c.PMAKE, {8, kI64}), I(c.COPY, {9, 8}), I(YIELD, {5, 0})},
         K::U64,
         {{u64(5)}, {u64(0)}, {u64(kTop - 1)}, {u64(kTop)}, {i64(1)}, {text("a")}}},
        // A zero of no primitive that can be declared raises where it is made.
        {"undeclarable zero",
         {I(c.DEST), I(c.PMAKE, {1, kU64}), I(c.PMAKE, {2, 0}), I(c.INCR, {1}), I(YIELD, {1, 0})},
         K::U64,
         {{}}},
        // A pointer is no memory value to copy.
        {"copy of a pointer",
         {I(c.LDPTR1, {1, 1}), I(c.COPY, {2, 1}), I(YIELD, {2, 0})},
         K::U64,
         {{}}},
        // Sums after DEST and after a sum: overflow in the first, then in the second.
        {"sums",
         {I(OBTAIN, {1, 0}), I(c.DEST), I(c.ADD, {2, 1, 1}), I(c.ADD, {2, 2, 1}),
          I(c.SUB, {3, 2, 1}), I(c.SUB, {3, 3, 2}), I(YIELD, {3, 0})},
         K::U64,
         {{u64(0)}, {u64(1)}, {u64(kTop / 3)}, {u64(kTop / 2)}, {u64(kTop)}, {i64(4)}}},
        // Remainders after DEST and after a remainder, a constant's remainder copied, a DEST
        // after a DEST before a product and its sum: the divisor is zero, the product
        // overflows, the numbers are no u64s.
        {"remainders",
         {I(OBTAIN, {1, 0}), I(OBTAIN, {2, 1}), I(c.DEST), I(c.MOD, {3, 1, 2}), I(c.MOD, {3, 3, 2}),
          I(c.LDPTR1, {5, kThree}), I(c.constant, {5, 5}), I(c.MOD, {6, 1, 5}), I(c.COPY, {7, 6}),
          I(c.DEST), I(c.DEST), I(c.MUL, {7, 7, 1}), I(c.ADD, {7, 7, 2}), I(YIELD, {7, 0})},
         K::U64,
         {{u64(7), u64(3)}, {u64(7), u64(0)}, {u64(kTop - 1), u64(kTop)}, {i64(7), i64(3)},
          {text("a"), u64(1)}}},
        // Overflow in the sum before its copy; the copy of a number and of a register.
        {"sum and copy",
         {I(OBTAIN, {1, 0}), I(c.ADD, {2, 1, 1}), I(c.COPY, {3, 2}), I(c.INCR, {3}), I(c.DECR, {3}),
          I(c.SUB, {4, 3, 1}), I(c.COPY, {5, 1}), I(c.SUB, {6, 5, 3}), I(c.LDPTR1, {7, 1}),
          I(YIELD, {3, 0})},
         K::U64,
         {{u64(0)}, {u64(kTop / 2)}, {u64(kTop / 2 + 1)}, {i64(5)}}},
        // The walk of a list as it is compiled: its test after DEST, with its NOT, then the
        // sum and the count; an i64 bound takes the comparison's generic path.
        {"walk",
         {I(OBTAIN, {4, 0}), I(OBTAIN, {2, 1}), I(OBTAIN, {0, 1}), I(c.DEST), I(c.LT, {5, 2, 4}),
          I(c.NOT, {5, 5}), I(c.LDPTR1, {6, 16}), I(c.JUMPI, {6, 5}), I(c.LDPTR1, {5, kThree}),
          I(c.constant, {5, 5}), I(c.ADD, {5, 0, 5}), I(c.COPY, {0, 5}), I(c.DEST), I(c.INCR, {2}),
          I(c.LDPTR1, {6, 3}), I(c.JUMP, {6}), I(c.DEST), I(YIELD, {0, 0})},
         K::U64,
         {{u64(0), u64(0)}, {u64(3), u64(0)}, {u64(2), u64(1)}, {i64(2), i64(0)}}},
        // A loop whose steps write their results over texts in its first turn and over what
        // they wrote after: the test, its NOT and its pointer, the sum and its copy; then a
        // pointer over the sum, a text still where the loop ran no turn, and the jump through it.
        {"results over texts",
         {I(OBTAIN, {1, 0}),  I(OBTAIN, {2, 1}),  I(OBTAIN, {3, 2}),   I(OBTAIN, {4, 2}),
          I(OBTAIN, {5, 2}),  I(OBTAIN, {6, 2}),  I(OBTAIN, {7, 2}),   I(c.DEST),
          I(c.LT, {3, 2, 1}), I(c.NOT, {4, 3}),   I(c.LDPTR1, {5, 19}), I(c.JUMPI, {5, 4}),
          I(c.ADD, {6, 2, 1}), I(c.COPY, {7, 6}), I(c.DEST),           I(c.INCR, {2}),
          I(c.LDPTR1, {5, 7}), I(c.JUMP, {5}),    I(TERM),             I(c.DEST),
          I(c.LDPTR1, {6, 22}), I(c.JUMP, {6}),   I(c.DEST),           I(YIELD, {7, 0})},
         K::U64,
         {{u64(3), u64(0), text("a")}, {u64(0), u64(0), text("a")}, {u64(2), u64(1), text("")}}},
        // Each held step of a run writing over a text in the loop's first turn, releasing it,
        // and over its own result after: a pointer and its constant, a zero, counts, arithmetic,
        // a copy, the test and the jump's pointer; numbers of another type give way in the sum.
        {"writes over texts",
         {I(OBTAIN, {1, 0}),        I(OBTAIN, {2, 1}),   I(OBTAIN, {3, 2}),
          I(OBTAIN, {4, 2}),        I(OBTAIN, {5, 2}),   I(OBTAIN, {6, 2}),
          I(OBTAIN, {7, 2}),        I(OBTAIN, {8, 2}),   I(OBTAIN, {9, 2}),
          I(c.DEST),                I(c.LDPTR1, {3, kThree}), I(c.constant, {3, 3}),
          I(c.PMAKE, {4, kU64}),    I(c.INCR, {4}),      I(c.ADD, {5, 3, 2}),
          I(c.MUL, {6, 5, 4}),      I(c.COPY, {7, 6}),   I(c.INCR, {2}),
          I(c.LT, {8, 2, 1}),       I(c.LDPTR1, {9, 9}), I(c.JUMPI, {9, 8}),
          I(YIELD, {7, 0})},
         K::U64,
         {{u64(2), u64(0), text("a")},
          {u64(0), u64(0), text("a")},
          {u64(3), u64(1), text("")},
          {i64(2), i64(0), text("a")}}},
        // Tests without DEST and without NOT, of each comparison: on u64s, on i64s, on values
        // of two types, on texts; a NOT of a number and of a text before its jump.
        {"tests",
         {I(OBTAIN, {1, 0}),    I(OBTAIN, {2, 1}),  I(c.GT, {3, 1, 2}), I(c.NOT, {3, 3}),
          I(c.LDPTR1, {4, 6}),  I(c.JUMPI, {4, 3}), I(c.DEST),          I(c.EQ, {3, 1, 2}),
          I(c.LDPTR1, {4, 10}), I(c.JUMPI, {4, 3}), I(c.DEST),          I(c.LT, {3, 2, 1}),
          I(c.LDPTR1, {4, 14}), I(c.JUMPI, {4, 3}), I(c.DEST),          I(c.NOT, {5, 1}),
          I(c.LDPTR1, {4, 18}), I(c.JUMPI, {4, 5}), I(c.DEST),          I(YIELD, {3, 0})},
         K::Bool,
         {{u64(1), u64(2)},
          {u64(2), u64(2)},
          {u64(3), u64(2)},
          {i64(-1), i64(2)},
          {u64(1), i64(1)},
          {text("a"), text("b")}}},
        // A test whose jump reads another register than the pointer loaded: taken there, it
        // holds no pointer; a test whose pointer is loaded over its condition.
        {"tests on other registers",
         {I(OBTAIN, {1, 0}), I(OBTAIN, {2, 1}), I(OBTAIN, {6, 2}), I(c.DEST), I(c.EQ, {3, 1, 2}),
          I(c.LDPTR1, {5, 8}), I(c.JUMPI, {6, 3}), I(c.DEST), I(c.DEST), I(c.LT, {3, 1, 2}),
          I(c.LDPTR1, {3, 12}), I(c.JUMPI, {3, 3}), I(c.DEST), I(YIELD, {1, 0})},
         K::U64,
         {{u64(1), u64(1), u64(0)}, {u64(1), u64(2), u64(0)}, {u64(2), u64(1), u64(0)}}},
        // Tests whose jumps read a pointer loaded before them, after DEST and without.
        {"tests on a pointer loaded before",
         {I(OBTAIN, {1, 0}), I(OBTAIN, {2, 1}), I(c.LDPTR1, {9, 8}), I(c.DEST), I(c.LT, {3, 1, 2}),
          I(c.JUMPI, {9, 3}), I(c.GT, {3, 1, 2}), I(c.JUMPI, {9, 3}), I(c.DEST), I(YIELD, {3, 0})},
         K::Bool,
         {{u64(1), u64(2)},
          {u64(2), u64(1)},
          {u64(2), u64(2)},
          {i64(1), i64(2)},
          {text("a"), text("a")}}},
    };
}

// run(case, inputs, fused, budget) -> Seen: each case's runs fused against its steps run one
// by one, under no budget and every budget below what the whole run spends.
template <class Run> void expect_pairs_as_steps(const std::vector<Case>& all, Run run) {
    const uint64_t kMax = std::numeric_limits<uint64_t>::max();
    for (const Case& c : all) {
        SCOPED_TRACE(c.name);
        for (std::size_t n = 0; n < c.inputs.size(); ++n) {
            SCOPED_TRACE(n);
            const Seen apart = run(c, c.inputs[n], false, kMax);
            ASSERT_EQ(run(c, c.inputs[n], true, kMax), apart);
            for (uint64_t budget = 0; budget < apart.spent; ++budget) {
                SCOPED_TRACE(budget);
                ASSERT_EQ(run(c, c.inputs[n], true, budget), run(c, c.inputs[n], false, budget));
            }
        }
    }
}

// The walk of a list that `for i in range(n)` compiles to, and its steps that begin a pair:
// the constant's pointer, the sum, DEST, the count and the jump's pointer.
inline Instructions walk(const Opcodes& c) {
    auto I = [](uint8_t op, std::vector<uint8_t> args = {}) {
        return Instruction{op, std::move(args)};
    };
    return {I(c.DEST),          I(c.LT, {5, 2, 4}),  I(c.NOT, {5, 5}),      I(c.LDPTR1, {6, 32}),
            I(c.JUMPI, {6, 5}), I(c.LDPTR1, {5, 0}), I(c.constant, {5, 5}), I(c.ADD, {5, 0, 5}),
            I(c.COPY, {0, 5}),  I(c.DEST),           I(c.INCR, {2}),        I(c.LDPTR1, {6, 19}),
            I(c.JUMP, {6})};
}
inline const std::vector<std::size_t> kWalkPairs = {5, 7, 9, 10, 11};

// The steps of the code bound to a pair's handler.
template <class Scope, class Set, class Ops, class Base, class Fuse>
std::vector<std::size_t> fused_steps(const Set& set, const Ops& ops, Instructions code, Base base,
                                     Fuse fuse) {
    const ulvo::runtime::BoundCode<Scope> bound(set, ops, code, base, fuse);
    std::vector<std::size_t> at;
    for (std::size_t i = 0; i < code.size(); ++i) {
        if (bound.steps()[i].run != set[code[i].Op]) {
            at.push_back(i);
        }
    }
    return at;
}

} // namespace held_pairs
