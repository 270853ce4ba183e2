/*
 * Runs small bytecode routines through the runtime's interpreter and checks what comes back: error
 * text and kind, trace, effort spent, outputs, events and stored data. A test puts routines and
 * other elements into a World, which numbers them from 0 as they are added, and then calls a
 * routine by name. Those numbers are written into the bytecode as LDPTR operands, so the order of
 * the add and element calls matters. Operands are raw bytes for registers, slots and literals,
 * with the destination register first where an instruction has one. Inputs and outputs are fields
 * named a, b, c and so on in slot order.
 */
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/hex.h"
#include "ulvo/runtime/tests/common/kept_frame_cases.h"
#include "ulvo/runtime/tests/v071/interp.h"
#include "ulvo/runtime/v071/effort/effort.h"
#include "ulvo/runtime/v071/opcode/opcode.h"

namespace {
namespace v071_interp_test_cases {

namespace v071_interp_test {

using namespace v071_test;
namespace op = rt::opcode;
using ulvo::runtime::U256;

// The operand bytes go in as given, with no check against what the opcode needs. The loop test
// relies on this to build an ADD with one operand and an LDPTR8 with too many.
Instruction I(uint8_t code, std::vector<uint8_t> args = {}) {
    return Instruction{code, std::move(args)};
}

// Each case is run as the routine of a fresh World, and the effort is compared on failure as well
// as on success. That pins down not just which error comes out but whether the failing instruction
// had been paid for by then.
TEST(V071Loop, EndingsJumpsAndBadInstructions) {
    struct Case {
        const char* what;
        Instructions code;
        std::string error;
        // Written as a sum where several instructions are paid for. The expected figures put DEST
        // at 1, JUMP at 4, and a pointer load at 5 plus one for each value byte after the
        // register.
        uint64_t effort;
    };
    // Jump targets are instruction indexes, not byte offsets. With two instructions, target 2 is
    // one past the last and out of bounds; target 0 is in bounds but holds the LDPTR0, which is no
    // DEST. In the good jump, target 3 skips the TERM at index 2, so the sum is 6 + 4 + 1 for the
    // load, the jump and the DEST. A bad jump is still paid for, while an undefined opcode, short
    // operands or a nine-byte pointer value cost nothing.
    const std::vector<Case> cases = {
        {"empty code", {}, "", 0},
        {"term", {I(op::TERM)}, "", 1},
        {"end without term", {I(op::DEST), I(op::DEST)}, "", 2},
        {"jump past the end",
         {I(op::LDPTR1, {0, 2}), I(op::JUMP, {0})},
         "invalid jump: out of bounds",
         6 + 4},
        {"jump onto no dest",
         {I(op::LDPTR0, {0}), I(op::JUMP, {0})},
         "invalid jump: not a destination",
         5 + 4},
        {"jump onto a dest",
         {I(op::LDPTR1, {0, 3}), I(op::JUMP, {0}), I(op::TERM), I(op::DEST)},
         "",
         6 + 4 + 1},
        {"undefined opcode", {I(8)}, "invalid instruction: undefined opcode [0x8]", 0},
        {"short operands", {I(op::ADD, {1})}, "invalid instruction: ADD 0x1", 0},
        {"pointer register only", {I(op::LDPTR3, {0})}, "", 5},
        {"pointer too wide",
         {I(op::LDPTR8, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9})},
         "pointer value exceeds 8 bytes",
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        World w;
        w.add({.code = c.code});
        auto r = w.call("Run");
        EXPECT_EQ(error_of(r), c.error);
        EXPECT_EQ(r.meterState.EffortSpent, c.effort);
    }
}

// The three instructions cost 1 each, so a limit of 3 is used up exactly and still succeeds, which
// shows that reaching the limit is allowed and passing it is not. With 2, both DESTs are paid and
// the TERM at index 0x2 is the one that can't be, which is the position the trace has to name.
TEST(V071Loop, MeterLimitAtTheLastInstruction) {
    for (uint64_t limit : {3u, 2u}) {
        World w("A", limit);
        w.add({.code = {I(op::DEST), I(op::DEST), I(op::TERM)}});
        auto r = w.call("Run");
        if (limit == 3) {
            EXPECT_FALSE(r.err);
            continue;
        }
        // An ASSERT rather than an EXPECT, because the lines below read through r.err and must not
        // run without it.
        ASSERT_TRUE(r.err);
        EXPECT_EQ(r.err->Kind, "builtin.MeterExhausted");
        EXPECT_EQ(r.err->Error, "meter exhausted");
        EXPECT_EQ(r.err->Trace,
                  (std::vector<std::string>{"runtime.root()", "A.Run() [0x0] ... [0x2: TERM]"}));
    }
}

// Both calls fail before an instruction runs. An unknown callsite is noticed with the root frame
// already in place, so its trace holds that one entry and no routine. The second call names a real
// routine that declares one input but passes no value for it.
TEST(V071Loop, CallFailuresBeforeTheRoutine) {
    World w;
    w.add({.code = {I(op::TERM)}, .inputs = {prim(Primitive::U64)}});
    auto missing = w.call("Nope");
    ASSERT_TRUE(missing.err);
    EXPECT_EQ(missing.err->Kind, "builtin.CallFailure");
    EXPECT_EQ(missing.err->Error, "callsite 'Nope' does not exist");
    EXPECT_EQ(missing.err->Trace, std::vector<std::string>{"runtime.root()"});
    auto no_input = w.call("Run");
    EXPECT_EQ(error_of(no_input), "invalid inputs: missing data for 'a'");
}

// OBTAIN a, OBTAIN b, the operation into register 0, YIELD it.
Instructions binary_routine(uint8_t code) {
    // OBTAIN takes a register and an input slot, YIELD a register and an output slot. The inputs
    // land in $1 and $2, which is why the expected errors for mixed types name those two
    // registers.
    return {I(op::OBTAIN, {1, 0}), I(op::OBTAIN, {2, 1}), I(code, {0, 1, 2}), I(op::YIELD, {0, 0})};
}

rt::RegisterPtr i64(int64_t v) {
    return rt::MemoryI64::make(v);
}
rt::RegisterPtr u256(uint64_t v) {
    return rt::MemoryU256::make(U256(v));
}

TEST(V071Arithmetic, OperationsTypesAndCharges) {
    constexpr uint64_t kMaxU64 = std::numeric_limits<uint64_t>::max();
    constexpr int64_t kMinI64 = std::numeric_limits<int64_t>::min();
    struct Case {
        uint8_t code;
        rt::RegisterPtr a, b;
        // Empty when the operation is expected to fail. The check below then looks at the effort
        // instead of an output.
        std::optional<rt::Plain> result;
        std::string error;
        bool charged; // the instruction itself is paid for
    };
    // Signed division rounds toward zero: -7 / 2 gives -3, and the remainder is -7 - (-3 * 2) =
    // -1. The smallest i64 divided by -1 would be 2^63, one more than an i64 holds, so it
    // overflows; divided by 0 it must report the zero divisor instead. Errors that depend on the
    // values come after the charge, while unsuitable or mismatched types are turned down before
    // it.
    const std::vector<Case> cases = {
        {op::ADD, i64(5), i64(-3), rt::Plain{int64_t{2}}, "", true},
        {op::ADD, rt::make_u64(kMaxU64), rt::make_u64(1), {}, "addition overflow", true},
        {op::SUB, rt::make_u64(1), rt::make_u64(2), {}, "subtraction overflow", true},
        {op::MUL,
         rt::make_u64(uint64_t{1} << 63),
         rt::make_u64(3),
         {},
         "multiplication overflow",
         true},
        {op::MUL, i64(-9), i64(0), rt::Plain{int64_t{0}}, "", true},
        {op::DIV, i64(-7), i64(2), rt::Plain{int64_t{-3}}, "", true},
        {op::MOD, i64(-7), i64(2), rt::Plain{int64_t{-1}}, "", true},
        {op::DIV, i64(kMinI64), i64(-1), {}, "division overflow", true},
        {op::DIV, i64(kMinI64), i64(0), {}, "division by zero", true},
        {op::MOD, u256(5), u256(0), {}, "modulo division by zero", true},
        {op::BXOR, rt::make_u64(6), rt::make_u64(3), rt::Plain{uint64_t{5}}, "", true},
        {op::ADD,
         rt::make_bool(true),
         rt::make_bool(true),
         {},
         "cannot perform add with bool registers",
         false},
        {op::ADD, rt::make_u64(1), i64(1), {}, "asymmetric values [$1, $2]", false},
        {op::AND, rt::make_bool(true), rt::make_bool(false), rt::Plain{false}, "", true},
        {op::OR, rt::make_bool(true), rt::make_bool(false), rt::Plain{true}, "", true},
        {op::AND, rt::make_bool(true), rt::make_u64(1), {}, "asymmetric values [$1, $2]", false},
    };
    // What the routine has spent once both operands are loaded. It serves as the baseline for
    // telling whether the operation was charged too.
    const uint64_t obtains = 2 * rt::InstructionEffort(op::OBTAIN);
    for (const Case& c : cases) {
        SCOPED_TRACE(rt::OpCodeString(c.code) + " " + c.error);
        World w;
        const auto out =
            (c.code == op::AND || c.code == op::OR) ? prim(Primitive::Bool) : c.a->Type();
        w.add({.code = binary_routine(c.code),
               .inputs = {c.a->Type(), c.b->Type()},
               .outputs = {out}});
        auto r = w.call("Run", {c.a, c.b});
        EXPECT_EQ(error_of(r), c.error);
        if (c.result) {
            EXPECT_EQ(World::output(r, "a", out), c.result);
        } else {
            // The failing operation is the third instruction, so the total is the two OBTAINs
            // alone if it was refused unpaid, and higher if it was paid for first. For example,
            // adding two bools must leave the total at the baseline, while 1 - 2 on u64 must go
            // above it.
            EXPECT_EQ(r.meterState.EffortSpent > obtains, c.charged);
        }
    }
}

// The routines take no inputs and make their own operand, so a register that was not written can
// be tested as well. The output is compared where a result is given, and the error text in each
// case.
TEST(V071Arithmetic, OneOperandOperations) {
    struct Case {
        Instructions code;
        dt::DatatypePtr type;
        std::optional<rt::Plain> result;
        std::string error;
    };
    // PMAKE fills a register with the zero value of a primitive type, and its second operand
    // selects the type: the expected results show 1 giving a bool, 5 a u64 and 6 an i64. Starting
    // from zero, DECR gives -1 for an i64 but overflows for a u64, and BNOT turns a u64 zero into
    // the largest u64. The INCR case leaves out PMAKE, so it meets a null register.
    const std::vector<Case> cases = {
        {{I(op::INCR, {0}), I(op::YIELD, {0, 0})},
         prim(Primitive::U64),
         {},
         "cannot perform increment with null registers"},
        {{I(op::PMAKE, {0, 6}), I(op::DECR, {0}), I(op::YIELD, {0, 0})},
         prim(Primitive::I64),
         rt::Plain{int64_t{-1}},
         ""},
        {{I(op::PMAKE, {0, 5}), I(op::DECR, {0})}, prim(Primitive::U64), {}, "decrement overflow"},
        {{I(op::PMAKE, {1, 5}), I(op::BNOT, {0, 1}), I(op::YIELD, {0, 0})},
         prim(Primitive::U64),
         rt::Plain{std::numeric_limits<uint64_t>::max()},
         ""},
        {{I(op::PMAKE, {1, 1}), I(op::BNOT, {0, 1})},
         prim(Primitive::Bool),
         {},
         "cannot perform bnot with bool registers"},
        {{I(op::PMAKE, {1, 1}), I(op::NOT, {0, 1}), I(op::YIELD, {0, 0})},
         prim(Primitive::Bool),
         rt::Plain{true},
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        World w;
        w.add({.code = c.code, .outputs = {c.type}});
        auto r = w.call("Run");
        EXPECT_EQ(error_of(r), c.error);
        if (c.result) {
            EXPECT_EQ(World::output(r, "a", c.type), c.result);
        }
    }
}

// Looks at the kind, text and revert flag an exception carries. A thrown value gives the kind from
// its type, so the string input appears as kind "string", while failures raised by the interpreter
// have "builtin." kinds.
TEST(V071Control, ThrowRevertAndOperandFailures) {
    struct Case {
        Instructions code;
        std::string kind;
        std::string error;
        bool revert = false;
    };
    // The cases that fail on an operand depend on a register holding the wrong thing or nothing.
    // $0 is still empty at the false JUMPI, so reading it as a destination would fail before the
    // THROW; with the condition turned true by NOT, the empty $5 is read and refused. Run is the
    // single element, at 0, so pointer 9 finds nothing. In the last case the pointer is a good one
    // and the fault lies in $2, which no CARGS has filled.
    const std::vector<Case> cases = {
        {{I(op::OBTAIN, {0, 0}), I(op::THROW, {0})}, "string", "boom"},
        {{I(op::OBTAIN, {0, 0}), I(op::REVERT, {0})}, "string", "boom", true},
        // A false condition does not read the destination.
        {{I(op::PMAKE, {1, 1}), I(op::JUMPI, {0, 1}), I(op::OBTAIN, {0, 0}), I(op::THROW, {0})},
         "string",
         "boom"},
        {{I(op::PMAKE, {1, 1}), I(op::NOT, {1, 1}), I(op::JUMPI, {5, 1})},
         "builtin.TypeError",
         "not a ptr: $5"},
        {{I(op::LDPTR0, {0}), I(op::YIELD, {0, 0})},
         "builtin.NotImplemented",
         "does not implement encodable: $0"},
        {{I(op::LDPTR1, {1, 7}), I(op::CARGS, {2}), I(op::CALLB, {0, 1, 2})},
         "builtin.ReferenceNotFound",
         "builtin 0x7 not found"},
        {{I(op::LDPTR1, {1, 9}), I(op::CARGS, {2}), I(op::CALLC, {0, 1, 2})},
         "builtin.ReferenceNotFound",
         "callable 0x9 not found: could not find element at 0x9"},
        {{I(op::LDPTR0, {1}), I(op::CALLC, {0, 1, 2})}, "builtin.TypeError", "not a cargs: $2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        World w;
        // The string input is declared for the whole table, although several of the routines don't
        // read it. This lets one call line serve all the cases.
        w.add({.code = c.code, .inputs = {prim(Primitive::String)}});
        auto r = w.call("Run", {rt::make_string("boom")});
        ASSERT_TRUE(r.err);
        EXPECT_EQ(r.err->Kind, c.kind);
        EXPECT_EQ(r.err->Error, c.error);
        EXPECT_EQ(r.err->Revert, c.revert);
    }
}

// A routine call takes its arguments from a table: CARGS makes it, SETFLD fills a slot from a
// register, CALLC passes it along with the pointer in another register, and GETFLD takes an output
// from the result.
TEST(V071Control, RoutineCallsPassArgumentsAndOutputs) {
    World w;
    // Double(a) = a + a; Run(a) = Double(a) + 1.
    const uint64_t dbl =
        w.add({.name = "Double",
               .code = {I(op::OBTAIN, {1, 0}), I(op::ADD, {0, 1, 1}), I(op::YIELD, {0, 0})},
               .inputs = {prim(Primitive::U64)},
               .outputs = {prim(Primitive::U64)},
               .callsite = false});
    // For an input of 4, $1 is 4, slot 0 of the table in $2 is 4, and the result in $4 carries 8
    // in slot 0. That goes to $0, and INCR makes it the expected 9. The pointer is cast to a byte
    // because LDPTR1 is given one value byte.
    w.add({.code = {I(op::OBTAIN, {1, 0}), I(op::CARGS, {2}), I(op::SETFLD, {2, 0, 1}),
                    I(op::LDPTR1, {3, uint8_t(dbl)}), I(op::CALLC, {4, 3, 2}),
                    I(op::GETFLD, {0, 4, 0}), I(op::INCR, {0}), I(op::YIELD, {0, 0})},
           .inputs = {prim(Primitive::U64)},
           .outputs = {prim(Primitive::U64)}});
    auto r = w.call("Run", {rt::make_u64(4)});
    EXPECT_EQ(error_of(r), "");
    EXPECT_EQ(World::output(r, "a", prim(Primitive::U64)), rt::Plain{uint64_t{9}});
    // Missing arguments fail the inner input check.
    World bare;
    const uint64_t inner = bare.add({.name = "Double",
                                     .code = {I(op::TERM)},
                                     .inputs = {prim(Primitive::U64)},
                                     .callsite = false});
    // The table is made but left empty before the call. The inner routine would do nothing but
    // end, so the error has to come from checking its inputs.
    bare.add(
        {.code = {I(op::CARGS, {2}), I(op::LDPTR1, {3, uint8_t(inner)}), I(op::CALLC, {4, 3, 2})}});
    EXPECT_EQ(error_of(bare.call("Run")), "invalid inputs: missing value for field &0 'a'");
}

// Argument slots set in any order, or set again, reach the routine by slot, the last value of
// each slot winning.
TEST(V071Control, ArgumentSlotsInAnyOrder) {
    struct Case {
        std::vector<std::pair<uint8_t, uint8_t>> slots; // argument slot, register
        uint64_t difference;                            // a - b of the callee
    };
    // $1 = 10, $5 = 3, $6 = 1.
    const std::vector<Case> cases = {
        {{{0, 1}, {1, 5}}, 7},
        {{{1, 5}, {0, 1}}, 7},
        {{{1, 1}, {0, 1}, {1, 5}}, 7},
        {{{0, 5}, {1, 6}, {0, 1}, {1, 1}, {1, 6}}, 9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.slots));
        World w;
        // Subtraction is used because it depends on the order of its operands: arguments landing
        // in each other's slots would overflow the u64 or give another number, where a sum would
        // hide the mistake.
        const uint64_t sub = w.add({.name = "Sub",
                                    .code = {I(op::OBTAIN, {1, 0}), I(op::OBTAIN, {2, 1}),
                                             I(op::SUB, {0, 1, 2}), I(op::YIELD, {0, 0})},
                                    .inputs = {prim(Primitive::U64), prim(Primitive::U64)},
                                    .outputs = {prim(Primitive::U64)},
                                    .callsite = false});
        Instructions code = {I(op::OBTAIN, {1, 0}), I(op::OBTAIN, {5, 1}), I(op::OBTAIN, {6, 2}),
                             I(op::CARGS, {2})};
        // Emits one SETFLD for each pair, in the order listed. In the last case slot 0 goes from 3
        // to 10, and slot 1 goes from 1 to 10 and back to 1, so the callee computes 10 - 1 = 9.
        // Had the first write to a slot won, it would compute 3 - 1 = 2.
        for (const auto& [slot, reg] : c.slots) {
            code.push_back(I(op::SETFLD, {2, slot, reg}));
        }
        code.insert(code.end(), {I(op::LDPTR1, {3, uint8_t(sub)}), I(op::CALLC, {4, 3, 2}),
                                 I(op::GETFLD, {0, 4, 0}), I(op::YIELD, {0, 0})});
        w.add({.code = code,
               .inputs = {prim(Primitive::U64), prim(Primitive::U64), prim(Primitive::U64)},
               .outputs = {prim(Primitive::U64)}});
        auto r = w.call("Run", {rt::make_u64(10), rt::make_u64(3), rt::make_u64(1)});
        EXPECT_EQ(error_of(r), "");
        EXPECT_EQ(World::output(r, "a", prim(Primitive::U64)), rt::Plain{c.difference});
    }
}

// A frame kept from an earlier call is used again: every frame of a trace names the routine
// that runs in it, whatever ran at its depth before.
TEST(V071Control, KeptFramesNameTheRoutineThatRuns) {
    // Calls the routine at the pointer with an empty argument table. It writes $2, $3 and $4 and
    // leaves $5 alone, so $5 is still empty when the failing code after it uses $5 as its table.
    const auto call = [](uint64_t ptr) {
        return Instructions{I(op::CARGS, {2}), I(op::LDPTR1, {3, uint8_t(ptr)}),
                            I(op::CALLC, {4, 3, 2})};
    };
    // Joins two pieces of code. The first is taken by value and extended, so the caller's copy is
    // not changed.
    const auto then = [](Instructions a, const Instructions& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    // Fail raises "not a cargs: $5"; Deep calls Ok, then fails; Nest calls Fail; Calm calls Ok.
    const Instructions fail = {I(op::LDPTR0, {1}), I(op::CALLC, {0, 1, 5})};
    // The position in this list is the pointer of the routine, so Ok must stay at 0 and Fail at 1
    // for the calls made by Deep, Nest and Calm. The kept-frame cases use the same numbers, both
    // for the routines to call and for the frames expected in the trace.
    const std::vector<std::pair<std::string, Instructions>> callees = {
        {"Ok", {I(op::TERM)}},
        {"Fail", fail},
        {"Deep", then(call(0), fail)},
        {"Nest", call(1)},
        {"Calm", then(call(0), {I(op::TERM)})},
    };
    for (const auto& c : ulvo::runtime::tests::kKeptFrameCases) {
        SCOPED_TRACE(testing::PrintToString(c.calls));
        World w;
        for (const auto& [name, code] : callees) {
            w.add({.name = name, .code = code, .callsite = false});
        }
        Instructions code;
        for (uint64_t ptr : c.calls) {
            code = then(code, call(ptr));
        }
        // Run goes in after the callees so that they keep pointers 0 to 4. Added first, it would
        // shift each of them by one and the hard-coded calls would reach the wrong routine.
        w.add({.code = then(code, {I(op::TERM)})});
        auto r = w.call("Run");
        ASSERT_TRUE(r.err);
        EXPECT_EQ(r.err->Error, "not a cargs: $5");
        // The trace starts with the root and Run, followed by the frames the case expects. The
        // size is asserted first because the loop indexes into the trace.
        ASSERT_EQ(r.err->Trace.size(), 2 + c.frames.size());
        for (std::size_t i = 0; i < c.frames.size(); ++i) {
            // The pointers are below ten: the same in hex.
            const std::string head =
                "A." + callees[c.frames[i]].first + "() [0x" + std::to_string(c.frames[i]) + "]";
            // Just the start of the entry is compared, since the rest gives the instruction where
            // the frame stopped, which differs between the routines.
            EXPECT_EQ(r.err->Trace[2 + i].substr(0, head.size()), head);
        }
    }
}

// The argument table goes to the routine as it is: a slot set from an empty register holds a
// null, which is missing where a field wants it and one value too many past the fields.
TEST(V071Control, NullArgumentsReachTheInputCheck) {
    struct Case {
        const char* what;
        std::vector<std::pair<uint8_t, uint8_t>> slots; // argument slot, register
        std::string error;
    };
    const std::vector<Case> cases = {
        {"the one field", {{0, 1}}, ""},
        {"the field from an empty register",
         {{0, 9}},
         "invalid inputs: missing value for field &0 'a'"},
        {"a null past the fields", {{0, 1}, {1, 9}}, "invalid inputs: too many values"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        World w;
        const uint64_t inner = w.add({.name = "Inner",
                                      .code = {I(op::TERM)},
                                      .inputs = {prim(Primitive::U64)},
                                      .callsite = false});
        // $1 gets a u64 and $9 is never written, so a slot set from $9 holds a null. In the third
        // case the table has two entries for one declared field, and the null in the second is
        // counted as a value rather than dropped.
        Instructions code = {I(op::PMAKE, {1, 5}), I(op::CARGS, {2})};
        for (const auto& [slot, reg] : c.slots) {
            code.push_back(I(op::SETFLD, {2, slot, reg}));
        }
        code.push_back(I(op::LDPTR1, {3, uint8_t(inner)}));
        code.push_back(I(op::CALLC, {4, 3, 2}));
        w.add({.code = code});
        EXPECT_EQ(error_of(w.call("Run")), c.error);
    }
}

// Calls take their registers and argument tables from what earlier calls gave back: a call
// sees nothing an earlier one left, whichever routine ran before it and however many registers
// that one used, and a word of the wrong type is refused as its value would be.
TEST(V071Control, ReusedRoomCarriesNothingOver) {
    const auto u64t = prim(Primitive::U64);
    const auto boolt = prim(Primitive::Bool);
    // Wide takes two inputs and fills registers 0 to 9; Narrow takes one and gives whether its
    // register 5 and its input 1 are empty, and its input. Their pointers, in $4 and $5.
    const auto callees = [&](World& w) {
        // Leaves something in the places Narrow looks at later: $5 holds a value and input slot 1
        // is filled. If room given back by this call kept its contents, Narrow would find one of
        // them not empty.
        Instructions wide = {I(op::OBTAIN, {0, 0}), I(op::OBTAIN, {1, 1})};
        for (uint8_t r = 2; r < 10; ++r) {
            wide.push_back(I(op::PMAKE, {r, 5}));
        }
        wide.insert(wide.end(),
                    {I(op::CARGS, {9}), I(op::SETFLD, {9, 0, 0}), I(op::YIELD, {0, 0})});
        const uint64_t at = w.add({.name = "Wide",
                                   .code = wide,
                                   .inputs = {u64t, u64t},
                                   .outputs = {u64t},
                                   .callsite = false});
        // Declares one input, yet asks for input slot 1 with OBTAIN. That must give an empty
        // register, not a failure and not the second argument Wide was given. ISNULL turns the
        // emptiness into a bool that can be yielded.
        w.add({.name = "Narrow",
               .code = {I(op::ISNULL, {1, 5}), I(op::YIELD, {1, 0}), I(op::CARGS, {2}),
                        I(op::OBTAIN, {3, 1}), I(op::ISNULL, {3, 3}), I(op::YIELD, {3, 1}),
                        I(op::OBTAIN, {0, 0}), I(op::YIELD, {0, 2})},
               .inputs = {u64t},
               .outputs = {boolt, boolt, u64t},
               .callsite = false});
        // Relies on Narrow being added straight after Wide, so that its pointer is the next one.
        // The two loads go at the start of the caller's code and stay valid, since the code that
        // follows doesn't write $4 or $5.
        return Instructions{I(op::LDPTR1, {4, uint8_t(at)}), I(op::LDPTR1, {5, uint8_t(at + 1)})};
    };
    // Wide, then Narrow through the same argument register, three times over; the output is
    // one of Narrow's, by the field read at the end.
    for (uint8_t field : {0, 1, 2}) {
        SCOPED_TRACE(static_cast<int>(field));
        World w;
        Instructions code = callees(w);
        code.push_back(I(op::OBTAIN, {0, 0}));
        for (int turn = 0; turn < 3; ++turn) {
            // Wide is given the input twice and its result goes to $2. $1 is then made into a new
            // table for Narrow, whose result replaces that table in $1, so the CARGS at the start
            // of the next turn is needed before slots can be set again. After the third turn $1
            // holds Narrow's outputs, ready for the GETFLD below.
            code.insert(code.end(),
                        {I(op::CARGS, {1}), I(op::SETFLD, {1, 0, 0}), I(op::SETFLD, {1, 1, 0}),
                         I(op::CALLC, {2, 4, 1}), I(op::CARGS, {1}), I(op::SETFLD, {1, 0, 0}),
                         I(op::CALLC, {1, 5, 1})});
        }
        // One output field is read per run, because the type of Run's own output depends on it:
        // two bools that must be true, and then the input 7 passed through unchanged.
        code.insert(code.end(), {I(op::GETFLD, {6, 1, field}), I(op::YIELD, {6, 0})});
        const auto out = field == 2 ? u64t : boolt;
        w.add({.code = code, .inputs = {u64t}, .outputs = {out}});
        auto r = w.call("Run", {rt::make_u64(7)});
        EXPECT_EQ(error_of(r), "");
        EXPECT_EQ(World::output(r, "a", out),
                  field == 2 ? rt::Plain{uint64_t{7}} : rt::Plain{true});
    }
    // A bool word where a u64 is wanted.
    World w;
    Instructions code = callees(w);
    // PMAKE leaves a bool in $0, which is passed to Narrow where it declares a u64. No call has
    // run before this one in this World, so the refusal comes from the type check alone.
    code.insert(code.end(), {I(op::PMAKE, {0, 1}), I(op::CARGS, {1}), I(op::SETFLD, {1, 0, 0}),
                             I(op::CALLC, {1, 5, 1})});
    w.add({.code = code});
    EXPECT_EQ(error_of(w.call("Run")),
              "invalid inputs: type mismatch for field &0 'a'. need: u64. got: bool");
}

TEST(V071Depth, RecursionStopsAtTheFrameLimit) {
    World w;
    // Pointer 0 is this routine itself, so each call opens another frame until the limit stops it.
    w.add({.code = {I(op::LDPTR1, {1, 0}), I(op::CARGS, {2}), I(op::CALLC, {0, 1, 2})}});
    auto r = w.call("Run");
    ASSERT_TRUE(r.err);
    EXPECT_EQ(r.err->Error, "max call depth reached");
    // The root counts towards the limit, so the trace at the moment of failure has exactly as many
    // entries as the limit allows frames.
    EXPECT_EQ(r.err->Trace.size(), ulvo::runtime::CallStack::kMaxDepth);
    // Every frame is gone afterwards: the next call is top-level again.
    EXPECT_EQ(w.runtime().depth(), 0u);
    EXPECT_TRUE(w.runtime().machines()[0]->stack().empty());
}

// A built-in that writes one key into the running logic's disk.
tl::expected<rt::RegisterSet, rt::Exception> write_key(rt::Machine& m, rt::RegisterSet&) {
    // The write goes through the storage accessor of the running logic's actor, not straight to
    // the disk the test inspects. Whether the key reaches that disk is therefore decided by how
    // the call ends. The returned set is empty because the built-in declares no outputs.
    const auto& disk = m.LogicActor()->accessor()->storage()->disk();
    disk->set(m.LogicActor()->Identifier(), rt::kPersistent, ident(0x77),
              std::vector<uint8_t>{1, 2, 3});
    return rt::RegisterSet{};
}

TEST(V071Runtime, FailedCallLeavesNoStorageBehind) {
    for (bool fails : {false, true}) {
        SCOPED_TRACE(fails);
        World w;
        // The built-in is called first and the THROW, if wanted, comes after it. The failing run
        // has therefore already written its key, and the test is about taking the write back
        // rather than never making it.
        Instructions code = {I(op::LDPTR1, {1, 5}), I(op::CARGS, {2}), I(op::CALLB, {0, 1, 2})};
        if (fails) {
            code.push_back(I(op::OBTAIN, {3, 0}));
            code.push_back(I(op::THROW, {3}));
        }
        w.add({.code = code, .inputs = {prim(Primitive::String)}});
        w.load();
        rt::BuiltinCallable b;
        b.Fields = {fields({}), fields({})};
        b.Name = "write";
        b.Cost = 3;
        b.Point = 5;
        b.runner = write_key;
        // The map key has to equal the 5 loaded by LDPTR1, as that is what CALLB looks up. The
        // world is loaded beforehand and the call below uses the same runtime, so the entry is
        // there when the routine runs.
        w.runtime().standardLib().callables.emplace(5, b);
        auto r = w.call("Run", {rt::make_string("no")});
        EXPECT_EQ(r.err.has_value(), fails);
        // The key must be present after the successful run and absent after the failed one, so the
        // two runs have opposite expectations.
        EXPECT_EQ(w.logic_disk()->get(World::kLogic, rt::kPersistent, ident(0x77)).has_value(),
                  !fails);
    }
}

// The artifact comes from encoding and decoding the world's own logic, so it is acceptable in
// itself. The first two refusals differ just in the identifier passed last: one belongs to the
// logic already loaded, the other to the user.
TEST(V071Runtime, SpawnRefusals) {
    World w;
    w.add({.code = {I(op::TERM)}});
    rt::Runtime& r = w.load();
    auto art = rt::DecodeArtifact(w.assembler().encode());
    ASSERT_TRUE(art);
    auto drive = std::make_shared<rt::Drive>(World::kLogic, std::make_shared<rt::MemoryDisk>());
    EXPECT_EQ(r.Spawn(*art, drive, nullptr, World::kLogic).error().message(),
              "runtime already contains logic with the same identifier");
    EXPECT_EQ(r.Spawn(*art, drive, nullptr, World::kUser).error().message(),
              "runtime already contains actor with the same identifier");
    // A copy is changed so that the decoded artifact keeps its version. The identifier used with
    // it is not taken, which lets the spawn get as far as the version check.
    auto old = std::make_shared<rt::BytecodeArtifact>(**art);
    old->Version = 2;
    EXPECT_EQ(r.Spawn(old, drive, nullptr, ident(0x30)).error().message(),
              "invalid logic: artifact version 2 can't run on ULVO engine 3");
    // None of the three refused spawns may leave a machine behind, so the one from load() is still
    // alone.
    EXPECT_EQ(r.machines().size(), 1u);
    auto none = r.Call(ident(0x44), nullptr);
    EXPECT_EQ(error_of(none), "logic not found");
    // No logic was found to run, so there is not even a root frame. This differs from an unknown
    // callsite in a logic that exists, where the root is listed.
    EXPECT_TRUE(none.err->Trace.empty());
    EXPECT_EQ(rt::Version(), "0.7.1");
    EXPECT_EQ(rt::VersionWithMeta(), "0.7.1-unstable");
}

} // namespace v071_interp_test

namespace v071_interp_test {

// The logic calls itself from outside through CALLX, so the same machine has two actions at once.
// The outer one has to be back in place when the nested call returns.
TEST(V071External, NestedCallIntoTheSameLogicKeepsTheOuterAction) {
    World w;
    auto x = iface("Inner");
    w.add({.name = "Inner", .code = {I(op::ORIGIN, {0}), I(op::TERM)}});
    // ORIGIN, CALLER and ACTIONID are read after the CALLX on purpose: read earlier, they would
    // say nothing about what the nested call left behind. The origin and the caller must both
    // still be the user, and the action identifier must not be null, so its ISNULL output is
    // false.
    w.add({.code = {I(op::OBTAIN, {1, 0}), I(op::CARGS, {2}), I(op::CALLX, {3, 1, 0, 2}),
                    I(op::ORIGIN, {0}), I(op::CALLER, {4}), I(op::ACTIONID, {5}),
                    I(op::YIELD, {0, 0}), I(op::YIELD, {4, 1}), I(op::ISNULL, {6, 5}),
                    I(op::YIELD, {6, 2})},
           .inputs = {x},
           .outputs = {prim(Primitive::Identifier), prim(Primitive::Identifier),
                       prim(Primitive::Bool)}});
    auto r = w.call_encoded("Run", {extern_data(World::kLogic, World::kUser)});
    ASSERT_EQ(error_of(r), "");
    const auto id = prim(Primitive::Identifier);
    EXPECT_EQ(World::output(r, "a", id), rt::Plain{World::kUser});
    EXPECT_EQ(World::output(r, "b", id), rt::Plain{World::kUser});
    EXPECT_EQ(World::output(r, "c", prim(Primitive::Bool)), rt::Plain{false});
}

// The interface lists one callable, so index 1 has nothing behind it and the call is refused
// without being charged. With index 0 the nested routine runs and throws, and its exception is
// wrapped in the text of the outer error.
TEST(V071External, FailuresOfTheNestedCall) {
    struct Case {
        uint8_t index;
        Instructions inner;
        std::string prefix;
        bool charged;
    };
    const std::vector<Case> cases = {
        {1, {I(op::TERM)}, "external logic not found", false},
        {0,
         {I(op::PMAKE, {0, 3}), I(op::THROW, {0})},
         "error in external call: ulvo.Exception [string] [Revert: false]\nerror: \n",
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.prefix);
        World w;
        auto x = iface("Inner");
        w.add({.name = "Inner", .code = c.inner});
        w.add({.code = {I(op::OBTAIN, {1, 0}), I(op::CARGS, {2}), I(op::CALLX, {3, 1, c.index, 2})},
               .inputs = {x}});
        auto r = w.call_encoded("Run", {extern_data(World::kLogic, World::kUser)});
        ASSERT_TRUE(r.err);
        EXPECT_EQ(r.err->Error.substr(0, c.prefix.size()), c.prefix);
        // The limit of 20 separates the two outcomes: the OBTAIN and CARGS before a refused CALLX
        // stay at or below it, while a nested call that really ran goes above it.
        EXPECT_EQ(r.meterState.EffortSpent > 20, c.charged);
    }
}

// An argument without an encoding of its own goes into the call data in the generic form: a
// pointer as its number, which the callee's u64 input reads.
TEST(V071External, PointerArgumentsTravelAsNumbers) {
    World w;
    const auto u64 = prim(Primitive::U64);
    auto x = iface("Inner", {u64}, {u64});
    w.add({.name = "Inner",
           .code = {I(op::OBTAIN, {0, 0}), I(op::YIELD, {0, 0})},
           .inputs = {u64},
           .outputs = {u64}});
    // The value in $4 is a pointer, not a u64. Yielding a pointer directly is refused as not
    // encodable, but as an argument it is written as the number 7, read as a u64 by Inner and
    // returned as one, which Run can then yield.
    w.add({.code = {I(op::OBTAIN, {1, 0}), I(op::CARGS, {2}), I(op::LDPTR1, {4, 7}),
                    I(op::SETFLD, {2, 0, 4}), I(op::CALLX, {3, 1, 0, 2}), I(op::GETFLD, {5, 3, 0}),
                    I(op::YIELD, {5, 0})},
           .inputs = {x},
           .outputs = {u64}});
    auto r = w.call_encoded("Run", {extern_data(World::kLogic, World::kUser)});
    ASSERT_EQ(error_of(r), "");
    EXPECT_EQ(World::output(r, "a", u64), rt::Plain{uint64_t{7}});
}

// Shows that calling into another logic does not start a new depth count. The first logic does
// nothing but call the second, which then recurses until the limit is reached.
TEST(V071Depth, FramesAcrossLogicsShareOneLimit) {
    World w;
    const rt::Bytes32 kOther = ident(0x11);
    auto x = iface("Run");
    w.add({.code = {I(op::OBTAIN, {1, 0}), I(op::CARGS, {2}), I(op::CALLX, {3, 1, 0, 2})},
           .inputs = {x}});
    Assembler other("B");
    {
        // World's add builds routines for its own logic, so the one for the second logic is put
        // together by hand. It is that logic's first element, which makes the pointer 0 in its
        // code a call to itself, and it must be entered among the callsites to be found from
        // outside.
        auto c = rt::NewDefinedCallable(
            {fields({}), fields({})}, "Run", 0, {},
            {I(op::LDPTR1, {1, 0}), I(op::CARGS, {2}), I(op::CALLC, {0, 1, 2})});
        other.directory().Callsites["Run"] =
            other.element(rt::element::Callable, *rt::EncodeDefinedCallable(*c));
    }
    w.spawn(other, kOther);
    auto r = w.call_encoded("Run", {extern_data(kOther, World::kUser)});
    ASSERT_TRUE(r.err);
    const std::string& text = r.err->Error;
    // The nested failure arrives as text inside the outer error, so its trace is checked by
    // searching that text.
    EXPECT_NE(text.find("error: max call depth reached\n"), std::string::npos);
    // The other logic got what the first left of the limit: its root and 1021 routine frames.
    EXPECT_NE(text.find("\n" + std::string(1022, '-') + "| runtime.root()"), std::string::npos);
    // Rules out a longer run of dashes, which the search above would not notice. The first logic
    // holds two frames, its root and Run, and the second holds 1022, so the two together make
    // 1024.
    EXPECT_EQ(text.find(std::string(1023, '-')), std::string::npos);
    EXPECT_EQ(w.runtime().depth(), 0u);
}

} // namespace v071_interp_test

namespace v071_interp_test {

// Here the extern is made inside the bytecode: XBIND joins an extern definition, a logic
// identifier and an actor identifier into a value that CALLX accepts. In the other external tests
// it arrives as encoded input.
TEST(V071External, BoundExternsCallTheirLogic) {
    World w;
    rt::ExternDef def;
    def.Name = "Self";
    def.Callables = {{"Inner", {fields({}), fields({prim(Primitive::U64)})}, 0}};
    const uint64_t inner =
        w.add({.name = "Inner",
               .code = {I(op::PMAKE, {0, 5}), I(op::INCR, {0}), I(op::YIELD, {0, 0})},
               .outputs = {prim(Primitive::U64)}});
    const uint64_t ext = w.assembler().element(rt::element::Interface, *rt::EncodeExternDef(def));
    // LOGIC supplies the running logic's own identifier, so the bound extern leads back to this
    // logic and its Inner routine. Inner increments a zero u64, which gives the expected 1.
    w.add({.code = {I(op::LDPTR1, {1, uint8_t(ext)}), I(op::LOGIC, {2}), I(op::ORIGIN, {3}),
                    I(op::XBIND, {0, 1, 2, 3}), I(op::CARGS, {4}), I(op::CALLX, {5, 0, 0, 4}),
                    I(op::GETFLD, {6, 5, 0}), I(op::YIELD, {6, 0})},
           .outputs = {prim(Primitive::U64)}});
    auto r = w.call("Run");
    ASSERT_EQ(error_of(r), "");
    EXPECT_EQ(World::output(r, "a", prim(Primitive::U64)), rt::Plain{uint64_t{1}});

    World bad;
    // Pointer 0 is the routine being run, a callable element and not an extern definition, so
    // XBIND must refuse it by kind even though the element exists. The check below confirms that
    // the routine really is at 0.
    const uint64_t self =
        bad.add({.code = {I(op::LDPTR0, {1}), I(op::LOGIC, {2}), I(op::XBIND, {0, 1, 2, 2})}});
    EXPECT_EQ(self, 0u);
    (void)inner;
    EXPECT_EQ(error_of(bad.call("Run")),
              "extern 0x0 not found: element is not an extern definition");
}

} // namespace v071_interp_test

namespace v071_interp_test {

// A method element of the class with the given outputs and code.
uint64_t method(World& w, const dt::DatatypePtr& cls, uint8_t code,
                std::vector<dt::DatatypePtr> outputs, Instructions body) {
    rt::DefinedMethod m;
    m.Fields = {fields({}), fields(std::move(outputs))};
    m.Name = rt::MethodCodeString(code);
    // Taken before the element is appended, when the number of elements equals the pointer the new
    // one will get.
    m.Point = w.assembler().artifact().Elements.size();
    m.Code = code;
    m.Datatype = cls;
    m.Instructs = rt::BoundRoutine(rt::NewInstructionSet(), rt::opcodes(), std::move(body));
    return w.assembler().element(rt::element::Method, *rt::EncodeDefinedMethod(m));
}

// The class names its methods by element pointer, so the class and its two methods have to be
// added in the order that table expects. The interpreter itself calls the methods here: __str__
// for the text of a thrown value, and __bool__ for a JUMPI condition.
TEST(V071Methods, ClassMethodsAnswerTheProtocol) {
    World w;
    // Elements: 0 the routine, 1 the class, 2 its __str__, 3 its __bool__.
    auto cls = std::make_shared<const dt::ClassType>("Point", fields({prim(Primitive::U64)}),
                                                     dt::MethodTable{{8, 2}, {7, 3}});
    // A true input jumps past the THROW to ask the value for its bool.
    w.add({.code = {I(op::LDPTR1, {1, 1}), I(op::MAKE, {0, 1}), I(op::OBTAIN, {2, 0}),
                    I(op::LDPTR1, {3, 6}), I(op::JUMPI, {3, 2}), I(op::THROW, {0}), I(op::DEST),
                    I(op::JUMPI, {3, 0})},
           .inputs = {prim(Primitive::Bool)}});
    w.assembler().element(rt::element::Class, *dt::Encode(cls.get()));
    // Yields the type name of its receiver, so the error text can be "Point" just when THROW has
    // gone through this method.
    method(w, cls, 8, {prim(Primitive::String)},
           {I(op::GETSELF, {1}), I(op::TYPE, {0, 1}), I(op::YIELD, {0, 0})});
    // A __bool__ that answers with a number.
    method(w, cls, 7, {prim(Primitive::U64)}, {I(op::TERM)});
    // With a false input the JUMPI at index 4 falls through to the THROW at 5. With a true one it
    // jumps to the DEST at 6, and the JUMPI at 7 then uses the Point value as its condition. The
    // __bool__ it calls ends without yielding anything, so no bool comes back.
    auto thrown = w.call("Run", {rt::make_bool(false)});
    ASSERT_TRUE(thrown.err);
    EXPECT_EQ(thrown.err->Kind, "Point");
    EXPECT_EQ(thrown.err->Error, "Point");
    // The last entry must be Run itself, which shows that the frame used for __str__ is gone again
    // by the time the trace is taken.
    EXPECT_EQ(thrown.err->Trace.back().substr(0, 13), "A.Run() [0x0]");
    auto wrong = w.call("Run", {rt::make_bool(true)});
    ASSERT_TRUE(wrong.err);
    EXPECT_EQ(wrong.err->Kind, "builtin.TypeError");
    EXPECT_EQ(wrong.err->Error, "__bool__ gives no output of the expected kind");
}

// A receiver held as a word is read afresh at each call and stays a word its register's
// next step reads; a method that replaces its receiver leaves the register it read alone.
TEST(V071Methods, WordReceiversAreReadAtEachCall) {
    const auto u64t = prim(Primitive::U64);
    World w;
    // $1 the input, called twice with a step between; $8 a copy that __build__ replaces with
    // $1's value; $1 steps on after.
    w.add({.code = {I(op::OBTAIN, {1, 0}), I(op::OBTAIN, {8, 0}), I(op::CARGS, {2}),
                    I(op::CALLM, {3, 1, 18, 2}), I(op::GETFLD, {4, 3, 0}), I(op::INCR, {1}),
                    I(op::CARGS, {2}), I(op::CALLM, {5, 1, 19, 2}), I(op::GETFLD, {6, 5, 0}),
                    I(op::CARGS, {2}), I(op::SETFLD, {2, 0, 1}), I(op::CALLM, {7, 8, 0, 2}),
                    I(op::INCR, {1}), I(op::YIELD, {4, 0}), I(op::YIELD, {6, 1}),
                    I(op::YIELD, {1, 2}), I(op::YIELD, {8, 3})},
           .inputs = {u64t},
           .outputs = {prim(Primitive::I64), prim(Primitive::U256), u64t, u64t}});
    // $1 and $8 both start at 7. The first method reads 7; after an INCR the second reads 8, so a
    // receiver remembered from the first call would show up here. __build__ then sets $8 to 8, and
    // the last INCR takes $1 to 9 while $8 stays at 8, which shows that the two registers don't
    // share a value.
    auto r = w.call("Run", {rt::make_u64(7)});
    ASSERT_EQ(error_of(r), "");
    EXPECT_EQ(World::output(r, "a", prim(Primitive::I64)), rt::Plain{int64_t{7}});
    EXPECT_EQ(World::output(r, "b", prim(Primitive::U256)), rt::Plain{U256(8)});
    EXPECT_EQ(World::output(r, "c", u64t), rt::Plain{uint64_t{9}});
    EXPECT_EQ(World::output(r, "d", u64t), rt::Plain{uint64_t{8}});
}

} // namespace v071_interp_test

namespace v071_interp_test {

// The length comes from an input, so a caller could ask for any size. Zero is allowed, and 2^20 +
// 1 is one more than the stated limit of 1048576 and is refused. The mapping case uses a harmless
// length, so its error can come just from the type.
TEST(V071Values, VariableArraysAreBoundedBeforeTheyAreMade) {
    struct Case {
        dt::DatatypePtr type;
        uint64_t length;
        std::string error;
    };
    const auto u64 = prim(Primitive::U64);
    const dt::DatatypePtr varray = std::make_shared<const dt::VarrayType>(u64);
    const dt::DatatypePtr mapping = std::make_shared<const dt::MappingType>(Primitive::U64, u64);
    const std::vector<Case> cases = {
        {varray, 0, ""},
        {varray, 3, ""},
        {varray, (uint64_t{1} << 20) + 1, "varray length 1048577 exceeds 1048576"},
        {mapping, 1, "typedef 0x1 is not a varray"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        World w;
        w.add({.code = {I(op::OBTAIN, {2, 0}), I(op::LDPTR1, {1, 1}), I(op::VMAKE, {0, 1, 2}),
                        I(op::SIZE, {3, 0}), I(op::YIELD, {3, 0})},
               .inputs = {u64},
               .outputs = {u64}});
        // The second element added, after Run, which is what the pointer 1 loaded before VMAKE
        // refers to. SIZE then reads the length back from the array that was made.
        w.assembler().element(rt::element::Typedef, *dt::Encode(c.type.get()));
        auto r = w.call("Run", {rt::make_u64(c.length)});
        EXPECT_EQ(error_of(r), c.error);
        if (c.error.empty()) {
            EXPECT_EQ(World::output(r, "a", u64), rt::Plain{c.length});
        }
    }
}

} // namespace v071_interp_test

namespace v071_interp_test {

TEST(V071Events, NestedCallsAddTheirEventsToTheTopLevelLog) {
    const rt::Bytes32 kOther = ident(0x11);
    auto event = *dt::NewEvent("Ping", 0, fields({}));
    auto x = iface("Run");
    World w;
    Instructions outer = emit_ping();
    // The external call is placed after the outer logic's own event. That order fixes the log: the
    // outer event comes first and the nested one second.
    for (const Instruction& i : std::vector<Instruction>{I(op::OBTAIN, {1, 0}), I(op::CARGS, {6}),
                                                         I(op::CALLX, {7, 1, 0, 6})}) {
        outer.push_back(i);
    }
    w.add({.code = outer, .inputs = {x}});
    w.assembler().element(rt::element::Event, *dt::Encode(event.get()));
    Assembler other("B");
    {
        auto c = rt::NewDefinedCallable({fields({}), fields({})}, "Run", 0, {}, emit_ping());
        other.directory().Callsites["Run"] =
            other.element(rt::element::Callable, *rt::EncodeDefinedCallable(*c));
        // The event is needed in this logic too, since pointers are looked up among the elements
        // of the logic that is running. Both logics hold it right after their routine, at 1, and
        // run the same emit_ping code.
        other.element(rt::element::Event, *dt::Encode(event.get()));
    }
    w.spawn(other, kOther);
    auto r = w.call_encoded("Run", {extern_data(kOther, World::kUser)});
    ASSERT_EQ(error_of(r), "");
    // Entries carry the logic that emitted them, so the two differ there, while the actor is the
    // user in both, even for the event raised inside the nested call.
    ASSERT_EQ(r.log.size(), 2u);
    EXPECT_EQ(r.log[0].LogicID, World::kLogic);
    EXPECT_EQ(r.log[1].LogicID, kOther);
    EXPECT_EQ(r.log[0].ActorID, World::kUser);
    EXPECT_EQ(r.log[1].ActorID, World::kUser);
    // A failed call keeps the events emitted before its failure.
    World f;
    Instructions failing = emit_ping();
    failing.push_back(I(op::PMAKE, {9, 3}));
    failing.push_back(I(op::THROW, {9}));
    f.add({.code = failing});
    f.assembler().element(rt::element::Event, *dt::Encode(event.get()));
    auto failed = f.call("Run");
    EXPECT_TRUE(failed.err);
    // Events behave differently here from storage writes, which a failed call takes back.
    EXPECT_EQ(failed.log.size(), 1u);
}

// EVMAKE takes every argument the table holds, a null one included: a null is not hashable.
TEST(V071Events, EventArgumentsMustAllBeHashable) {
    // The event declares two fields, but the table may hold fewer values when EVMAKE runs: leaving
    // the second out is accepted. What counts is whether the values that are in the table can be
    // hashed.
    auto event = *dt::NewEvent("Pair", 0, fields({prim(Primitive::U64), prim(Primitive::U64)}));
    struct Case {
        const char* what;
        std::vector<uint8_t> second; // the register set into argument slot 1, if any
        std::string error;
    };
    const std::vector<Case> cases = {
        {"both present", {6}, ""},
        {"second left out", {}, ""},
        {"second set from an empty register", {9}, "does not implement hashable: $1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Instructions code = {I(op::CARGS, {2}), I(op::PMAKE, {6, 5}), I(op::SETFLD, {2, 0, 6})};
        // An empty list means that slot 1 is never set, which is not the same as setting it from
        // the empty $9. In the second case the table holds a null there, and the "$1" in the error
        // is the argument slot, not the register.
        if (!c.second.empty()) {
            code.push_back(I(op::SETFLD, {2, 1, c.second[0]}));
        }
        code.push_back(I(op::LDPTR1, {3, 1}));
        code.push_back(I(op::EVMAKE, {4, 3, 2}));
        World w;
        w.add({.code = code});
        w.assembler().element(rt::element::Event, *dt::Encode(event.get()));
        EXPECT_EQ(error_of(w.call("Run")), c.error);
    }
}

} // namespace v071_interp_test

namespace v071_interp_test {

// The SHA-256 routine of the standard library through CALLB: its digest as a u256, its cost of 50
// on top of the instructions; a data argument of the wrong kind fails the input check.
TEST(V071Builtins, HashThroughBytecode) {
    // The hash routine is at pointer 0 of the standard library, which is why LDPTR0 is enough.
    // CALLB looks its pointer up there and not among the logic's own elements, where 0 would be
    // this routine.
    const Instructions code = {I(op::OBTAIN, {1, 0}),    I(op::CARGS, {2}),
                               I(op::SETFLD, {2, 0, 1}), I(op::LDPTR0, {3}),
                               I(op::CALLB, {4, 3, 2}),  I(op::GETFLD, {0, 4, 0}),
                               I(op::YIELD, {0, 0})};
    World w;
    w.add({.code = code, .inputs = {prim(Primitive::Bytes)}, .outputs = {prim(Primitive::U256)}});
    const std::vector<uint8_t> abc = {'a', 'b', 'c'};
    auto r = w.call("Run", {rt::make_bytes(abc)});
    ASSERT_EQ(error_of(r), "");
    const auto digest = World::output(r, "a", prim(Primitive::U256));
    ASSERT_TRUE(digest);
    const auto& v = std::get<U256>(digest->v);
    // The number is turned back into 32 bytes with the highest first, so the bytes of the digest
    // appear in their usual order.
    EXPECT_EQ(velk::support::to_hex(v.to_be32()),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    // The routine's cost is counted: one unit less and the call runs out of effort.
    EXPECT_GT(r.meterState.EffortSpent, 50u);
    // The limit is set from what the successful run spent, so the test keeps working if the price
    // of an instruction changes.
    World tight("A", r.meterState.EffortSpent - 1);
    tight.add(
        {.code = code, .inputs = {prim(Primitive::Bytes)}, .outputs = {prim(Primitive::U256)}});
    auto short_of = tight.call("Run", {rt::make_bytes(abc)});
    ASSERT_TRUE(short_of.err);
    EXPECT_EQ(short_of.err->Kind, "builtin.MeterExhausted");

    // Passes the same three letters as a string. They must be refused because of their type,
    // although the content would hash just as well.
    World wrong;
    wrong.add(
        {.code = code, .inputs = {prim(Primitive::String)}, .outputs = {prim(Primitive::U256)}});
    auto bad = wrong.call("Run", {rt::make_string("abc")});
    EXPECT_NE(error_of(bad).find("invalid inputs"), std::string::npos) << error_of(bad);
}

} // namespace v071_interp_test

} // namespace v071_interp_test_cases
} // namespace
