/*
 * Runs short instruction sequences on a machine and checks the output registers, the kind, text
 * and trace of a failure, and the effort charged. Inputs come in through OBTAIN, the instructions
 * under test work on registers, and YIELD hands registers back as outputs. Most tests go through
 * the fixture, whose run pushes a root frame, invokes the code as callable "F" and pops the frame,
 * so one fixture can serve several runs. Its effort figure is the difference the run made to the
 * meter, since the meter itself keeps counting from run to run. Tests of calls register their
 * callees on the machine by pointer first. Later runs on such a fixture also meet the frames,
 * registers and tables earlier runs left, which several tests rely on.
 */
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ulvo/runtime/tests/common/kept_frame_cases.h"
#include "ulvo/runtime/tests/v083/interp/interp_fixture.h"

namespace ulvo::runtime::v083 {
namespace {

using namespace interp_test;

// Two inputs into $1 and $2, the instruction into $0, $0 out as output 0.
Instructions binary_program(uint8_t code) {
    // OBTAIN and YIELD both name the register first and the slot second: {2, 1} puts input 1 into
    // $2, and {0, 0} gives $0 out as output 0.
    return {I(op::OBTAIN, {1, 0}), I(op::OBTAIN, {2, 1}), I(code, {0, 1, 2}), I(op::YIELD, {0, 0})};
}

// One row of the table below. A null a or b stands for the null value, and kind and error are
// compared only when the run fails.
struct Case {
    uint8_t code;
    RegisterPtr a, b;
    RegisterPtr want; // null when the instruction fails
    std::string kind; // of the failure
    std::string error;
};

// Each row runs on a fixture of its own. Failure texts name registers and not inputs, so the first
// operand shows up as $1 and the second as $2.
TEST(InterpArithmetic, TableOfBinaryInstructions) {
    const U256 max256 = U256::max();
    // Rows sit at the edges of each type. 2^33 * (2^32 + 1) is 2^65 + 2^33, which cut to 64 bits
    // would pass for 2^33. Signed division rounds toward zero and the remainder takes the sign of
    // the dividend: -7 / 2 is -3, leaving -1, while 7 mod -2 is 1. The smallest i64 divided by -1
    // would be 2^63, one more than an i64 holds, so DIV and MOD both report overflow for it. Two
    // u64 are accepted by AND for their truth, but a bool with a u64 is refused.
    const std::vector<Case> cases = {
        {op::ADD, u64(2), u64(3), u64(5), "", ""},
        {op::ADD, u64(kMax), u64(1), nullptr, "builtin.ArithmeticOverflow", "addition overflow"},
        {op::ADD, i64(5), i64(-1), i64(4), "", ""},
        {op::ADD, i64(kMin), i64(-1), nullptr, "builtin.ArithmeticOverflow", "addition overflow"},
        {op::ADD, u256(max256), u256(U256(1)), nullptr, "builtin.ArithmeticOverflow",
         "addition overflow"},
        {op::SUB, u64(3), u64(5), nullptr, "builtin.ArithmeticOverflow", "subtraction overflow"},
        {op::SUB, i64(3), i64(5), i64(-2), "", ""},
        {op::MUL, u64(1ull << 33), u64((1ull << 32) + 1), nullptr, "builtin.ArithmeticOverflow",
         "multiplication overflow"},
        {op::MUL, u64(0), u64(1ull << 63), u64(0), "", ""},
        {op::MUL, i64(-3), i64(4), i64(-12), "", ""},
        {op::MUL, i64(-1), i64(kMin), nullptr, "builtin.ArithmeticOverflow",
         "multiplication overflow"},
        {op::DIV, i64(-7), i64(2), i64(-3), "", ""},
        {op::MOD, i64(-7), i64(2), i64(-1), "", ""},
        {op::MOD, i64(7), i64(-2), i64(1), "", ""},
        {op::DIV, i64(kMin), i64(-1), nullptr, "builtin.ArithmeticOverflow", "division overflow"},
        {op::MOD, i64(kMin), i64(-1), nullptr, "builtin.ArithmeticOverflow",
         "modulo division overflow"},
        {op::DIV, u64(7), u64(0), nullptr, "builtin.DivisionByZero", "division by zero"},
        {op::MOD, u256(U256(7)), u256(U256(0)), nullptr, "builtin.DivisionByZero",
         "modulo division by zero"},
        {op::BXOR, u64(6), u64(3), u64(5), "", ""},
        {op::BAND, i64(-1), i64(12), i64(12), "", ""},
        {op::BOR, u256(U256(8)), u256(U256(1)), u256(U256(9)), "", ""},
        {op::ADD, u64(1), i64(2), nullptr, "builtin.ValueError", "asymmetric values [$1, $2]"},
        {op::ADD, nullptr, nullptr, nullptr, "builtin.ValueError",
         "cannot perform add with null registers"},
        {op::ADD, boolean(true), boolean(false), nullptr, "builtin.ValueError",
         "cannot perform add with bool registers"},
        {op::AND, boolean(true), boolean(false), boolean(false), "", ""},
        {op::OR, boolean(false), boolean(true), boolean(true), "", ""},
        {op::AND, boolean(true), u64(1), nullptr, "builtin.ValueError",
         "asymmetric values [$1, $2]"},
        {op::AND, u64(2), u64(0), boolean(false), "", ""},
        {op::LT, u64(2), u64(3), boolean(true), "", ""},
        {op::GT, i64(-2), i64(3), boolean(false), "", ""},
        {op::EQ, str("a"), str("a"), boolean(true), "", ""},
        {op::EQ, u64(1), i64(1), nullptr, "builtin.ValueError", "asymmetric values [$1, $2]"},
        {op::JOIN, str("ab"), str("c"), str("abc"), "", ""},
        {op::LT, nullptr, nullptr, nullptr, "builtin.NotImplemented",
         "null does not implement __lt__"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(opcodes().opcode_text(c.code));
        Fixture f;
        // An empty pointer in a row becomes the null register here, so the instruction meets a
        // null value as its operand.
        std::vector<RegisterPtr> in = {c.a ? c.a : Null::get(), c.b ? c.b : Null::get()};
        auto o = f.run(binary_program(c.code), in);
        expect_output0(o, c.want, c.error);
        // None of these failures is a revert; the flag is true only for the REVERT instruction
        // tested further down.
        if (!o.out) {
            EXPECT_EQ(o.out.error().kind, c.kind);
            EXPECT_FALSE(o.out.error().revert);
        }
    }
}

// An arithmetic failure happens after the instruction is paid for, a type failure before it. The
// four runs share one meter, and each figure covers its own run alone.
TEST(InterpArithmetic, EffortIsChargedOnArithmeticFailureButNotOnTypeFailure) {
    Fixture f;
    // OBTAIN 7 + OBTAIN 7 + ADD 10 + YIELD 7.
    EXPECT_EQ(f.run(binary_program(op::ADD), {u64(1), u64(2)}).effort, 31u);
    // ADD is paid and then overflows, so the YIELD is not reached: 7 + 7 + 10 = 24.
    EXPECT_EQ(f.run(binary_program(op::ADD), {u64(kMax), u64(1)}).effort, 24u);
    // The mismatch of u64 and i64 is found before ADD is charged, which leaves the two OBTAINs: 7
    // + 7 = 14.
    EXPECT_EQ(f.run(binary_program(op::ADD), {u64(1), i64(1)}).effort, 14u);
    // LT costs 54 plus the built-in method's own cost of 10.
    EXPECT_EQ(f.run(binary_program(op::LT), {u64(1), u64(2)}).effort, 7u + 7 + 54 + 10 + 7);
}

// Unlike the binary table, this one compares only the text of a failure and not its kind.
TEST(InterpArithmetic, UnaryInstructions) {
    struct U {
        uint8_t code;
        RegisterPtr in;
        RegisterPtr want;
        std::string error;
    };
    // Flipping all bits of zero gives the largest value of an unsigned type but -1 for an i64.
    // DECR on a u256 of 0 overflows, whereas on an i64 of 0 it gives -1.
    const std::vector<U> cases = {
        {op::INCR, u64(kMax), nullptr, "increment overflow"},
        {op::INCR, i64(1), i64(2), ""},
        {op::DECR, i64(0), i64(-1), ""},
        {op::DECR, u256(U256(0)), nullptr, "decrement overflow"},
        {op::INCR, str("x"), nullptr, "cannot perform increment with string registers"},
        {op::BNOT, u64(0), u64(kMax), ""},
        {op::BNOT, i64(0), i64(-1), ""},
        {op::BNOT, u256(U256(0)), u256(U256::max()), ""},
        {op::BNOT, boolean(true), nullptr, "cannot perform bnot with bool registers"},
        {op::NOT, boolean(true), boolean(false), ""},
        {op::BOOL, u64(3), boolean(true), ""},
        {op::STR, u64(42), str("42"), ""},
        {op::LEN, str("abc"), u64(3), ""},
        {op::LEN, nullptr, nullptr, "null does not implement __len__"},
    };
    for (const U& c : cases) {
        SCOPED_TRACE(opcodes().opcode_text(c.code));
        Fixture f;
        Instructions code = {I(op::OBTAIN, {1, 0})};
        // INCR and DECR take one operand and change it in place, so the result is read from $1.
        // The others write to $0 and read $1.
        if (c.code == op::INCR || c.code == op::DECR) {
            code.push_back(I(c.code, {1}));
            code.push_back(I(op::YIELD, {1, 0}));
        } else {
            code.push_back(I(c.code, {0, 1}));
            code.push_back(I(op::YIELD, {0, 0}));
        }
        auto o = f.run(code, {c.in ? c.in : Null::get()});
        expect_output0(o, c.want, c.error);
    }
}

// A trace runs from the outermost frame to the innermost. The entry of a routine gives artifact,
// callable and point, then the index and operands of the instruction it stopped at.
TEST(InterpControl, TraceNamesArtifactCallableAndInstruction) {
    Fixture f;
    // The DEST only takes up a place here: it moves the failing ADD to index 3, the 0x3 in the
    // expected trace.
    auto o =
        f.run({I(op::OBTAIN, {1, 0}), I(op::OBTAIN, {2, 1}), I(op::DEST), I(op::ADD, {0, 1, 2})},
              {u64(kMax), u64(1)});
    ASSERT_FALSE(o.out);
    EXPECT_EQ(
        o.out.error().trace,
        (std::vector<std::string>{"runtime.root()", "N.F() [0x5] ... [0x3: ADD 0x0 0x1 0x2]"}));
}

// Jump targets are instruction indexes counted from 0, held in a register as a pointer, and they
// must land on a DEST.
TEST(InterpControl, JumpsAndTheirFailures) {
    Fixture f;
    // $5 = 3; JUMP over the INCR onto the DEST.
    auto ok = f.run({I(op::OBTAIN, {1, 0}), I(op::LDPTR1, {5, 4}), I(op::JUMP, {5}),
                     I(op::INCR, {1}), I(op::DEST), I(op::YIELD, {1, 0})},
                    {u64(7)});
    // LDPTR1 puts 4 into $5, the index of the DEST: OBTAIN is 0, LDPTR1 1, JUMP 2 and INCR 3. With
    // the INCR skipped the input comes out as 7; had it run, the output would be 8.
    ASSERT_TRUE(ok.out) << ok.out.error().error;
    EXPECT_EQ(norm(ok.out->get(0)), norm(u64(7)));
    // OBTAIN 7, LDPTR1 6, JUMP 4, DEST 1, YIELD 7.
    EXPECT_EQ(ok.effort, 25u);

    // The routine has two instructions, at 0 and 1, so 2 is the first index past its end.
    auto oob = f.run({I(op::LDPTR1, {5, 2}), I(op::JUMP, {5})});
    ASSERT_FALSE(oob.out);
    EXPECT_EQ(oob.out.error().error, "invalid jump: out of bounds");
    // LDPTR0 takes a register and no value, and gives pointer 0. That index is in range but holds
    // the LDPTR0 itself, which is not a DEST.
    auto nd = f.run({I(op::LDPTR0, {5}), I(op::JUMP, {5})});
    ASSERT_FALSE(nd.out);
    EXPECT_EQ(nd.out.error().error, "invalid jump: not a destination");
    // $5 is never written here. The pointer is looked at before the JUMP is charged, hence the
    // effort of 0.
    auto np = f.run({I(op::JUMP, {5})});
    ASSERT_FALSE(np.out);
    EXPECT_EQ(np.out.error().error, "not a ptr: $5");
    EXPECT_EQ(np.effort, 0u);

    // JUMPI with a false condition does not read its pointer.
    auto skip = f.run({I(op::OBTAIN, {1, 0}), I(op::JUMPI, {9, 1}), I(op::TERM)}, {boolean(false)});
    // $9 is empty, yet the run goes on to the TERM, so the condition must be looked at before the
    // pointer.
    EXPECT_TRUE(skip.out);
    // A true condition jumps; without a pointer in its destination it raises at cost 0.
    auto taken = f.run({I(op::OBTAIN, {1, 0}), I(op::LDPTR1, {5, 4}), I(op::JUMPI, {5, 1}),
                        I(op::THROW, {1}), I(op::DEST), I(op::TERM)},
                       {boolean(true)});
    // The jump lands on the DEST at index 4 and so passes over the THROW at index 3, which would
    // have ended the run with an error.
    ASSERT_TRUE(taken.out) << taken.out.error().error;
    // OBTAIN 7, LDPTR1 6, JUMPI 7, DEST 1, TERM 1.
    EXPECT_EQ(taken.effort, 22u);
    // Only the OBTAIN is paid for: 7. The missing pointer stops the JUMPI before its own 7 is
    // charged.
    auto nodest = f.run({I(op::OBTAIN, {1, 0}), I(op::JUMPI, {9, 1})}, {boolean(true)});
    ASSERT_FALSE(nodest.out);
    EXPECT_EQ(nodest.out.error().error, "not a ptr: $9");
    EXPECT_EQ(nodest.effort, 7u);
    auto pointer = f.run({I(18, {5, 1, 0}), I(op::YIELD, {5, 0})});
    ASSERT_FALSE(pointer.out);
    EXPECT_EQ(pointer.out.error().error, "does not implement encodable: $5");
}

// THROW and REVERT both turn a register into an error, with the type of the value as kind and its
// text as message. The revert flag is what tells them apart.
TEST(InterpControl, ThrowAndRevertCarryTheValueTypeAndText) {
    Fixture f;
    auto t = f.run({I(op::OBTAIN, {1, 0}), I(op::THROW, {1})}, {str("boom")});
    ASSERT_FALSE(t.out);
    EXPECT_EQ(t.out.error().kind, "string");
    EXPECT_EQ(t.out.error().error, "boom");
    EXPECT_FALSE(t.out.error().revert);
    // The THROW is charged although it ends the run: 7 for the OBTAIN and 61 for the THROW of
    // "boom".
    EXPECT_EQ(t.effort, 7u + 61);
    auto r = f.run({I(op::OBTAIN, {1, 0}), I(op::REVERT, {1})}, {u64(9)});
    ASSERT_FALSE(r.out);
    EXPECT_EQ(r.out.error().kind, "u64");
    EXPECT_EQ(r.out.error().error, "9");
    EXPECT_TRUE(r.out.error().revert);
}

// A routine holding such an instruction can still be built and started; the failure comes when the
// instruction is reached.
TEST(InterpControl, InstructionsThatCannotRunRaiseAtNoCost) {
    Fixture f;
    // The rows are a named opcode that does not run, an opcode without a name, and two known
    // opcodes with too few operands, such as ADD with two in place of three. The text repeats the
    // operands as they were given.
    const std::vector<std::pair<Instruction, std::string>> cases = {
        {I(op::VOLCAP, {0, 1, 2}), "invalid instruction: VOLCAP 0x0 0x1 0x2"},
        {I(8), "invalid instruction: undefined opcode [0x8]"},
        {I(op::ADD, {0, 1}), "invalid instruction: ADD 0x0 0x1"},
        {I(op::LDPTR8, {0, 1, 2}), "invalid instruction: LDPTR8 0x0 0x1 0x2"},
    };
    for (const auto& [ins, text] : cases) {
        auto o = f.run({ins});
        ASSERT_FALSE(o.out);
        EXPECT_EQ(o.out.error().kind, "builtin.RuntimeFailure");
        EXPECT_EQ(o.out.error().error, text);
        EXPECT_EQ(o.effort, 0u);
    }
}

// The code is a loop: the JUMP goes back to the DEST at index 2, so without a limit it would go on
// for as long as INCR could.
TEST(InterpControl, RefusedChargeEndsWithMeterExhaustedAtThatInstruction) {
    Fixture f;
    // A limit may be spent to the last unit: 7 + 6 + 1 + 6 is exactly 20 and passes, and the next
    // charge of 4 would make 24.
    f.meter.Reset({SetEffortLimit(20)});
    // OBTAIN 7, LDPTR1 6, DEST 1, INCR 6: 20 spent; the JUMP (4) is refused.
    auto o = f.run({I(op::OBTAIN, {1, 0}), I(op::LDPTR1, {5, 2}), I(op::DEST), I(op::INCR, {1}),
                    I(op::JUMP, {5})},
                   {u64(0)});
    ASSERT_FALSE(o.out);
    EXPECT_EQ(o.out.error().kind, "builtin.MeterExhausted");
    EXPECT_EQ(o.out.error().error, "meter exhausted");
    // The trace points at index 4, the JUMP whose charge was refused, and not at the INCR that
    // used up the last units.
    EXPECT_EQ(o.out.error().trace.back(), "N.F() [0x5] ... [0x4: JUMP 0x5]");
    // A refused charge adds nothing, so the meter stays at 20.
    EXPECT_EQ(f.meter.State().EffortSpent, 7u + 6 + 1 + 6);
}

// One program covers the instructions that move, test and reset registers, with $9 as the empty
// register. The order matters: the SWAP has to come between the two ISNULL tests on $9 and $1.
TEST(InterpControl, RegisterInstructions) {
    Fixture f;
    auto o = f.run({I(op::OBTAIN, {1, 0}), I(op::COPY, {2, 1}), I(op::SAME, {3, 1, 2}),
                    I(op::ISNULL, {4, 9}), I(op::SWAP, {1, 9}), I(op::ISNULL, {5, 1}),
                    I(op::TYPE, {6, 9}), I(op::PMAKE, {7, 7}), I(op::ZERO, {7}), I(op::CLEAR, {2}),
                    I(op::ISNULL, {8, 2}), I(op::YIELD, {3, 0}), I(op::YIELD, {4, 1}),
                    I(op::YIELD, {5, 2}), I(op::YIELD, {6, 3}), I(op::YIELD, {7, 4}),
                    I(op::YIELD, {8, 5})},
                   {u64(3)});
    // Outputs 0 to 5 are, in order: $1 and its copy are the same, $9 is null before the swap, $1
    // is null after it, the type found in $9, the zeroed $7, and $2 null after the CLEAR.
    ASSERT_TRUE(o.out) << o.out.error().error;
    EXPECT_EQ(norm(o.out->get(0)), norm(boolean(true)));
    EXPECT_EQ(norm(o.out->get(1)), norm(boolean(true)));
    EXPECT_EQ(norm(o.out->get(2)), norm(boolean(true)));
    // $9 was empty at the start, so "u64" here shows that the SWAP carried the input over.
    EXPECT_EQ(norm(o.out->get(3)), norm(str("u64")));
    EXPECT_EQ(norm(o.out->get(4)), norm(u256(U256(0))));
    // The terms follow the program order, ending with six YIELDs at 7: 76 + 42 = 118.
    EXPECT_EQ(norm(o.out->get(5)), norm(boolean(true)));
    // ZERO on a u256 costs 6 + 1.
    EXPECT_EQ(o.effort, 7u + 7 + 10 + 7 + 7 + 7 + 7 + 5 + 7 + 5 + 7 + 6 * 7);

    // The second operand of PMAKE is the number of a primitive type. 7 made the u256 above, and 8
    // is refused.
    auto bad = f.run({I(op::PMAKE, {0, 8})});
    ASSERT_FALSE(bad.out);
    EXPECT_EQ(bad.out.error().error, "non-declarable primitive type: 0x8");
    // $0 is empty, and ZERO needs a value whose type tells it what to reset to. Finding the text
    // at position 0 with rfind is a test for a prefix, so the rest of the message is left open.
    auto zero = f.run({I(op::ZERO, {0})});
    ASSERT_FALSE(zero.out);
    EXPECT_EQ(zero.out.error().error.rfind("cannot zero null: ", 0), 0u);
}

// Gives a new varray without elements on each call, so no two rows work on the same one. The
// result of NewMemoryRegister is used unchecked, which holds as long as the type can be made.
RegisterPtr varray_u64() {
    return *NewMemoryRegister(
        std::make_shared<datatypes::VarrayType>(datatypes::primitive(Primitive::U64)));
}
// Gives a new map without keys on each call, with string keys and u64 values.
RegisterPtr map_str_u64() {
    return *NewMemoryRegister(std::make_shared<datatypes::MappingType>(
        Primitive::String, datatypes::primitive(Primitive::U64)));
}

// Inputs: $1 a collection, $2 and $3 two more values; each program yields $0.
TEST(InterpCollections, ShapingAndElementAccess) {
    // One program without its frame: the loop below puts the loading of the inputs before body and
    // the YIELD after it. A null want means that body must fail with error.
    struct C {
        const char* name;
        Instructions body;
        std::vector<RegisterPtr> in;
        RegisterPtr want;
        std::string error;
    };
    // Many rows fix the order of checks. An i64 index into an empty varray is reported for its
    // type, not its range. A word used as a map is reported as $1 even when the key in $2 could
    // not be hashed either, and a bad key is reported before the empty $3. Growing twice gives
    // indexes 0 and 1, which is why index 1 can be set. A slice leaves out its end: "hello" from 1
    // to 3 is "el". BUILD takes field 0 of the table and puts the value into $1.
    const std::vector<C> cases = {
        {"grow, set and get",
         {I(op::GROW, {1}), I(op::GROW, {1}), I(op::SETIDX, {1, 2, 3}), I(op::GETIDX, {0, 1, 2})},
         {varray_u64(), u64(1), u64(9)},
         u64(9),
         ""},
        {"size after grow",
         {I(op::GROW, {1}), I(op::GROW, {1}), I(op::SIZE, {0, 1})},
         {varray_u64()},
         u64(2),
         ""},
        {"shrink empty", {I(op::SHRINK, {1})}, {varray_u64()}, nullptr, "varray is empty"},
        {"append wrong type",
         {I(op::APPEND, {1, 2})},
         {varray_u64(), str("x")},
         nullptr,
         "invalid varray element: not a u64"},
        {"append to u64",
         {I(op::APPEND, {1, 2})},
         {u64(1), u64(2)},
         nullptr,
         "does not implement appendable: $1"},
        {"index not u64",
         {I(op::GETIDX, {0, 1, 2})},
         {varray_u64(), i64(0)},
         nullptr,
         "not a u64: $2"},
        {"index out of range",
         {I(op::GETIDX, {0, 1, 2})},
         {varray_u64(), u64(0)},
         nullptr,
         "invalid varray index: out of bounds"},
        {"size of absent", {I(op::SIZE, {0, 9})}, {}, nullptr, "does not implement sizeable: $9"},
        {"slice", {I(op::SLICE, {0, 1, 2, 3})}, {str("hello"), u64(1), u64(3)}, str("el"), ""},
        {"slice end i64",
         {I(op::SLICE, {0, 1, 2, 3})},
         {str("hello"), u64(1), i64(3)},
         nullptr,
         "not a u64: $3"},
        {"merge strings", {I(op::MERGE, {0, 1, 2})}, {str("ab"), str("cd")}, str("abcd"), ""},
        {"merge u64",
         {I(op::MERGE, {0, 1, 2})},
         {u64(1), u64(2)},
         nullptr,
         "does not implement mergeable: $1"},
        {"encode absent", {I(op::ENCODE, {0, 9})}, {}, MemoryBytes::make({0x00}), ""},
        {"hash varray",
         {I(op::HASHED, {0, 1})},
         {varray_u64()},
         nullptr,
         "does not implement hashable: $1"},
        {"absent key",
         {I(op::GETKEY, {0, 1, 2})},
         {map_str_u64(), str("k")},
         nullptr,
         "map key does not exist"},
        {"genkey then haskey",
         {I(op::GENKEY, {4, 1, 2}), I(op::HASKEY, {0, 1, 2})},
         {map_str_u64(), str("k")},
         boolean(true),
         ""},
        {"setkey then getkey",
         {I(op::SETKEY, {1, 2, 3}), I(op::GETKEY, {0, 1, 2})},
         {map_str_u64(), str("k"), u64(5)},
         u64(5),
         ""},
        {"delkey then size",
         {I(op::SETKEY, {1, 2, 3}), I(op::DELKEY, {1, 2}), I(op::SIZE, {0, 1})},
         {map_str_u64(), str("k"), u64(5)},
         u64(0),
         ""},
        {"varray key",
         {I(op::SETKEY, {1, 2, 3})},
         {map_str_u64(), varray_u64()},
         nullptr,
         "does not implement hashable: $2"},
        {"getkey of a word",
         {I(op::GETKEY, {0, 1, 2})},
         {u64(1), u64(2)},
         nullptr,
         "does not implement keyable: $1"},
        {"genkey of a word",
         {I(op::GENKEY, {0, 1, 2})},
         {u64(1), str("k")},
         nullptr,
         "does not implement keyable: $1"},
        {"setkey of a word with a varray key",
         {I(op::SETKEY, {1, 2, 3})},
         {u64(1), varray_u64(), u64(5)},
         nullptr,
         "does not implement keyable: $1"},
        {"call arguments",
         {I(op::CARGS, {4}), I(op::SETFLD, {4, 3, 2}), I(op::GETFLD, {0, 4, 3})},
         {u64(0), u64(8)},
         u64(8),
         ""},
        {"getself outside methods",
         {I(op::GETSELF, {0})},
         {},
         nullptr,
         "cannot access self outside methods"},
        {"setself outside methods",
         {I(op::SETSELF, {0})},
         {},
         nullptr,
         "cannot access self outside methods"},
        {"build of u64",
         {I(op::CARGS, {4}), I(op::SETFLD, {4, 0, 2}), I(op::BUILD, {1, 4}), I(op::COPY, {0, 1})},
         {u64(0), u64(8)},
         u64(8),
         ""},
        {"build without arguments",
         {I(op::BUILD, {1, 2})},
         {u64(0), u64(8)},
         nullptr,
         "not a cargs: $2"},
        {"except of u64",
         {I(op::EXCEPT, {0, 1})},
         {u64(0)},
         nullptr,
         "u64 does not implement __except__"},
        {"field of u64",
         {I(op::GETFLD, {0, 1, 0})},
         {u64(0)},
         nullptr,
         "does not implement fieldable: $1"},
    };
    for (const C& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        Instructions code;
        // Input i goes to $(i + 1), which keeps $0 free for the result. Registers past the inputs,
        // such as $9, stay empty for the rows on absent values.
        for (std::size_t i = 0; i < c.in.size(); ++i) {
            code.push_back(I(op::OBTAIN, {static_cast<uint8_t>(i + 1), static_cast<uint8_t>(i)}));
        }
        code.insert(code.end(), c.body.begin(), c.body.end());
        // A row that expects a failure has to stop inside its body, before this YIELD.
        code.push_back(I(op::YIELD, {0, 0}));
        auto o = f.run(code, c.in);
        expect_output0(o, c.want, c.error);
    }
}

// The operands of CALLM are the register for the results, the receiver, the method number and the
// argument table. Results come back as a table too, so a GETFLD is needed to reach the first one.
TEST(InterpCalls, CallmRunsBuiltinMethodsInTheirOwnFrame) {
    Fixture f;
    auto ok = f.run({I(op::OBTAIN, {1, 0}), I(op::CARGS, {2}), I(op::CALLM, {3, 1, 19, 2}),
                     I(op::GETFLD, {0, 3, 0}), I(op::YIELD, {0, 0})},
                    {u64(7)});
    // Method 19 takes no arguments and gives the u64 receiver as a u256.
    ASSERT_TRUE(ok.out) << ok.out.error().error;
    EXPECT_EQ(norm(ok.out->get(0)), norm(u256(U256(7))));
    // OBTAIN 7, CARGS 6, CALLM 46 + the method's 10, GETFLD 15 + 0 (u256), YIELD 7.
    EXPECT_EQ(ok.effort, 7u + 6 + 46 + 10 + 15 + 7);

    auto bad =
        f.run({I(op::OBTAIN, {1, 0}), I(op::CARGS, {2}), I(op::CALLM, {3, 1, 18, 2})}, {u64(kMax)});
    // The largest u64 is 2^64 - 1 and an i64 ends at 2^63 - 1, so method 18 fails inside its own
    // frame. That frame adds a third entry to the trace, with the type, the method name and the
    // number in hex: 18 is 0x12.
    ASSERT_FALSE(bad.out);
    EXPECT_EQ(bad.out.error().error, "conversion overflow");
    EXPECT_EQ(
        bad.out.error().trace,
        (std::vector<std::string>{"runtime.root()", "N.F() [0x5] ... [0x2: CALLM 0x3 0x1 0x12 0x2]",
                                  "u64.ToI64() [0x12]"}));
    // The method's own 10 is charged even though the conversion fails: 7 + 6 + 46 + 10 = 69.
    EXPECT_EQ(bad.effort, 7u + 6 + 46 + 10);

    // $1 was not loaded, so the receiver is null, and the message gives method 99 in hex as 0x63.
    auto unknown = f.run({I(op::CARGS, {2}), I(op::CALLM, {3, 1, 99, 2})});
    ASSERT_FALSE(unknown.out);
    EXPECT_EQ(unknown.out.error().error, "null does not implement method(0x63)");
    // Method 19 declares no inputs, so a table with one field filled is refused instead of the
    // extra value being ignored.
    auto inputs = f.run({I(op::OBTAIN, {1, 0}), I(op::CARGS, {2}), I(op::SETFLD, {2, 0, 1}),
                         I(op::CALLM, {3, 1, 19, 2})},
                        {u64(7)});
    ASSERT_FALSE(inputs.out);
    EXPECT_EQ(inputs.out.error().error, "invalid inputs: too many values");
}

// A receiver held as a word stays in its slot, a result goes into the argument table its
// register alone holds, and a u256 copied over a value something else holds leaves that value.
TEST(InterpCalls, CallmResultsAndCopiesKeepWhatOthersHold) {
    Fixture f;
    auto o = f.run({I(op::OBTAIN, {1, 0}), I(op::CARGS, {2}), I(op::CALLM, {3, 1, 19, 2}),
                    I(op::GETFLD, {4, 3, 0}), I(op::COPY, {5, 4}), I(op::CARGS, {6}),
                    I(op::SETFLD, {6, 0, 5}), I(op::INCR, {1}), I(op::CALLM, {2, 1, 19, 2}),
                    I(op::GETFLD, {7, 2, 0}), I(op::COPY, {5, 7}), I(op::GETFLD, {0, 6, 0}),
                    I(op::YIELD, {0, 0}), I(op::YIELD, {5, 1}), I(op::YIELD, {1, 2}),
                    I(op::YIELD, {4, 3})},
                   {u64(7)});
    ASSERT_TRUE(o.out) << o.out.error().error;
    // $6 took the value of $5 while it was 7, and $5 was overwritten by a COPY afterwards. Writing
    // over the shared value in place would turn this output into 8.
    EXPECT_EQ(norm(o.out->get(0)), norm(u256(U256(7))));
    // The second CALLM wrote its results into $2, the register of its own arguments, after the
    // INCR had made the receiver 8.
    EXPECT_EQ(norm(o.out->get(1)), norm(u256(U256(8))));
    // The receiver is still a u64 after two calls that gave a u256 made from it.
    EXPECT_EQ(norm(o.out->get(2)), norm(u64(8)));
    // $4 was the source of the first COPY into $5, so it too must keep 7 when $5 changes.
    EXPECT_EQ(norm(o.out->get(3)), norm(u256(U256(7))));
}

// A method reads its inputs from the argument table itself: the table then takes the results
// in the same register, and serves the next call once emptied again; a mutable method's
// receiver takes its input.
TEST(InterpCalls, CallmReadsTheArgumentTableAsItIs) {
    // Method 3 adds its input to the receiver and method 0 sets the receiver to its input. $1 = 7
    // gives 7 + 7 = 14 in $3, then 14 + 14 = 28 in $0, and method 0 puts that 28 into $1. $2 is
    // argument table and result table for both additions, and each CARGS empties it before it is
    // filled again.
    Fixture f;
    auto o = f.run({I(op::OBTAIN, {1, 0}), I(op::CARGS, {2}), I(op::SETFLD, {2, 0, 1}),
                    I(op::CALLM, {2, 1, 3, 2}), I(op::GETFLD, {3, 2, 0}), I(op::CARGS, {2}),
                    I(op::SETFLD, {2, 0, 3}), I(op::CALLM, {2, 3, 3, 2}), I(op::GETFLD, {0, 2, 0}),
                    I(op::CARGS, {2}), I(op::SETFLD, {2, 0, 0}), I(op::CALLM, {4, 1, 0, 2}),
                    I(op::YIELD, {0, 0}), I(op::YIELD, {1, 1}), I(op::YIELD, {3, 2})},
                   {u64(7)});
    ASSERT_TRUE(o.out) << o.out.error().error;
    EXPECT_EQ(norm(o.out->get(0)), norm(u64(28)));
    EXPECT_EQ(norm(o.out->get(1)), norm(u64(28)));
    // $3 was read out of $2 before the table was emptied and reused, and must still hold the first
    // sum.
    EXPECT_EQ(norm(o.out->get(2)), norm(u64(14)));

    // The same sharing of one register when the method fails: the largest u64 added to itself.
    auto over = f.run({I(op::OBTAIN, {1, 0}), I(op::CARGS, {2}), I(op::SETFLD, {2, 0, 1}),
                       I(op::CALLM, {2, 1, 3, 2})},
                      {u64(kMax)});
    ASSERT_FALSE(over.out);
    EXPECT_EQ(over.out.error().error, "addition overflow");
}

// A callable at pointer 1 that calls itself until the stack is full.
TEST(InterpCalls, DepthStopsAt1024Frames) {
    Fixture f;
    // CALLC takes the register for the results, the pointer of the callable and the argument
    // table. R loads pointer 1, its own, and calls it with an empty table; F runs the same three
    // instructions to start the chain.
    auto self = NewDefinedCallable(
        {}, "R", 1, {}, {I(op::LDPTR1, {0, 1}), I(op::CARGS, {1}), I(op::CALLC, {2, 0, 1})});
    f.machine.AddCallable(1, self);
    auto o = f.run({I(op::LDPTR1, {0, 1}), I(op::CARGS, {1}), I(op::CALLC, {2, 0, 1})});
    ASSERT_FALSE(o.out);
    EXPECT_EQ(o.out.error().error, "max call depth reached");
    // The root frame and F count toward the limit, which leaves 1022 frames for R. Entry 0 is the
    // root, 1 is F and 2 to 1023 are R; the call that would make frame 1025 is refused.
    ASSERT_EQ(o.out.error().trace.size(), 1024u);
    EXPECT_EQ(o.out.error().trace[1], "N.F() [0x5] ... [0x2: CALLC 0x2 0x0 0x1]");
    EXPECT_EQ(o.out.error().trace[1023], "N.R() [0x1] ... [0x2: CALLC 0x2 0x0 0x1]");
}

// A frame kept from an earlier call is used again: every frame of a trace names the routine
// that runs in it, whatever ran at its depth before, also after the cache takes another
// routine at a pointer.
TEST(InterpCalls, KeptFramesNameTheRoutineThatRuns) {
    // Uses $2 for the arguments, $3 for the pointer and $4 for the results. $5 has to stay empty
    // in every routine built here, since Fail passes it as its argument table.
    const auto call = [](uint8_t ptr) {
        return Instructions{I(op::CARGS, {2}), I(op::LDPTR1, {3, ptr}), I(op::CALLC, {4, 3, 2})};
    };
    // The first routine is taken by value, so the lists that go into several callees are not
    // changed.
    const auto then = [](Instructions a, const Instructions& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    // Fail calls Ok with an empty register for its arguments; Deep calls Ok, then fails; Nest
    // calls Fail; Calm calls Ok.
    const Instructions fail = {I(op::LDPTR0, {1}), I(op::CALLC, {0, 1, 5})};
    // The place in this list is the pointer a routine is registered at, so call(0) reaches Ok and
    // call(1) reaches Fail. Reordering the list would change what the shared cases mean.
    const std::vector<std::pair<std::string, Instructions>> callees = {
        {"Ok", {I(op::TERM)}},
        {"Fail", fail},
        {"Deep", then(call(0), fail)},
        {"Nest", call(1)},
        {"Calm", then(call(0), {I(op::TERM)})},
    };
    // Makes F call the pointers in c.calls one after the other and expects the last chain to fail
    // with c.frames as the frames below F. An ASSERT that fails in here leaves the lambda only,
    // and the test goes on.
    const auto check = [&](Fixture& f, const ulvo::runtime::tests::KeptFrameCase& c,
                           const std::vector<std::string>& names) {
        Instructions code;
        for (uint64_t ptr : c.calls) {
            code = then(code, call(static_cast<uint8_t>(ptr)));
        }
        auto o = f.run(then(code, {I(op::TERM)}));
        ASSERT_FALSE(o.out);
        EXPECT_EQ(o.out.error().error, "not a cargs: $5");
        // The 2 stands for the root frame and F, which come before the frames of the case.
        ASSERT_EQ(o.out.error().trace.size(), 2 + c.frames.size());
        for (std::size_t i = 0; i < c.frames.size(); ++i) {
            // The pointers are below ten: the same in hex.
            const std::string head =
                "N." + names[c.frames[i]] + "() [0x" + std::to_string(c.frames[i]) + "]";
            // Only the start of the entry is compared, because the rest names an instruction that
            // differs between the routines.
            EXPECT_EQ(o.out.error().trace[2 + i].substr(0, head.size()), head);
        }
    };
    for (const auto& c : ulvo::runtime::tests::kKeptFrameCases) {
        SCOPED_TRACE(testing::PrintToString(c.calls));
        Fixture f;
        std::vector<std::string> names;
        for (const auto& [name, code] : callees) {
            // The size of names is the next free pointer, so pointers and names grow in step and
            // names[p] belongs to pointer p.
            f.machine.AddCallable(names.size(),
                                  NewDefinedCallable({}, name, names.size(), {}, code));
            names.push_back(name);
        }
        check(f, c, names);
        // The cache takes new routines at every pointer, under other names, and the same
        // calls run again on the frames the first run left.
        for (std::size_t i = 0; i < callees.size(); ++i) {
            // The instructions stay the same and only the name changes, so a frame that kept its
            // old routine would show up by the missing "Again".
            names[i] += "Again";
            f.machine.AddCallable(i, NewDefinedCallable({}, names[i], i, {}, callees[i].second));
        }
        check(f, c, names);
    }
}

TEST(InterpCalls, CallcPassesArgumentsAndOutputs) {
    Fixture f;
    auto u64t = datatypes::primitive(Primitive::U64);
    datatypes::CallFields fields{datatypes::NewFields({{"x", u64t}}),
                                 datatypes::NewFields({{"y", u64t}})};
    f.machine.AddCallable(
        7, NewDefinedCallable(fields, "Inc", 7, {},
                              {I(op::OBTAIN, {0, 0}), I(op::INCR, {0}), I(op::YIELD, {0, 0})}));
    // $3 = args{0: input 0}; $2 = CALLC; output 0 = $2's field 0 via CALLM? Use a second call
    // to check errors instead.
    auto o = f.run(
        {I(op::OBTAIN, {4, 0}), I(op::CARGS, {1}), I(op::LDPTR1, {0, 7}), I(op::CALLC, {2, 0, 1})},
        {u64(1)});
    // $1 is an empty table when it is passed, so Inc is refused for its field "x", although $4
    // holds the input.
    ASSERT_FALSE(o.out);
    EXPECT_EQ(o.out.error().error.rfind("invalid inputs: missing value for field", 0), 0u);
    // No callable was added at pointer 9. The failure names the pointer and the reason the lookup
    // gave.
    auto missing = f.run({I(op::CARGS, {1}), I(op::LDPTR1, {0, 9}), I(op::CALLC, {2, 0, 1})});
    ASSERT_FALSE(missing.out);
    EXPECT_EQ(missing.out.error().error, "callable 0x9 not found: could not find element at 0x9");
    // This goes to the machine directly, without the fixture and without a root frame pushed here.
    // The callable lives until the end of the full expression, so it outlasts the call. Input 41
    // comes out as 42.
    auto run = f.machine.Run(
        *NewDefinedCallable(fields, "Inc", 7, {},
                            {I(op::OBTAIN, {0, 0}), I(op::INCR, {0}), I(op::YIELD, {0, 0})}),
        [] {
            RegisterSet s;
            s.set(0, u64(41));
            return s;
        }());
    ASSERT_TRUE(run);
    EXPECT_EQ(norm(run->get(0)), norm(u64(42)));
}

// Calls take their registers and argument tables from what earlier calls gave back: a call
// sees nothing an earlier one left, whichever routine ran before it and however many registers
// that one used, and a word of the wrong type is refused as its register would be.
TEST(InterpCalls, ReusedRoomCarriesNothingOver) {
    Fixture f;
    const auto u64t = datatypes::primitive(Primitive::U64);
    const auto boolt = datatypes::primitive(Primitive::Bool);
    // Wide takes two inputs and fills registers 0 to 9; Narrow takes one and gives whether its
    // register 5 and its input 1 are empty, and its input.
    Instructions wide = {I(op::OBTAIN, {0, 0}), I(op::OBTAIN, {1, 1})};
    // Fills every register above the two inputs, among them $5, which Narrow later expects to find
    // empty.
    for (uint8_t r = 2; r < 10; ++r) {
        wide.push_back(I(op::PMAKE, {r, 5}));
    }
    // Turns $9 into an argument table with a value in it, so that the call ends with a filled
    // table as well as filled registers.
    wide.push_back(I(op::CARGS, {9}));
    wide.push_back(I(op::SETFLD, {9, 0, 0}));
    wide.push_back(I(op::YIELD, {0, 0}));
    f.machine.AddCallable(1, NewDefinedCallable({datatypes::NewFields({{"x", u64t}, {"y", u64t}}),
                                                 datatypes::NewFields({{"x", u64t}})},
                                                "Wide", 1, {}, wide));
    // Narrow tests $5 without writing to it first, so a value left from an earlier call would give
    // false. It also reads input 1, which it does not declare: a field left from the two arguments
    // for Wide would show there.
    f.machine.AddCallable(
        2, NewDefinedCallable({datatypes::NewFields({{"x", u64t}}),
                               datatypes::NewFields({{"r", boolt}, {"i", boolt}, {"x", u64t}})},
                              "Narrow", 2, {},
                              {I(op::ISNULL, {1, 5}), I(op::YIELD, {1, 0}), I(op::CARGS, {2}),
                               I(op::OBTAIN, {3, 1}), I(op::ISNULL, {3, 3}), I(op::YIELD, {3, 1}),
                               I(op::OBTAIN, {0, 0}), I(op::YIELD, {0, 2})}));
    // Wide, then Narrow through the same argument register, three times over; output 0 is
    // Narrow's first output, then its second, then its third, each turn over.
    Instructions code = {I(op::OBTAIN, {0, 0}), I(op::LDPTR1, {4, 1}), I(op::LDPTR1, {5, 2})};
    // The CARGS between the two calls has to drop field 1, which was set for Wide. Narrow's
    // results then replace its arguments in $1, and the next turn empties that table again.
    for (int turn = 0; turn < 3; ++turn) {
        code.insert(code.end(),
                    {I(op::CARGS, {1}), I(op::SETFLD, {1, 0, 0}), I(op::SETFLD, {1, 1, 0}),
                     I(op::CALLC, {2, 4, 1}), I(op::CARGS, {1}), I(op::SETFLD, {1, 0, 0}),
                     I(op::CALLC, {1, 5, 1})});
    }
    // One run per output of Narrow, all on the same fixture, so the second and third run begin
    // with room that was already used.
    for (uint8_t field : {0, 1, 2}) {
        Instructions read = code;
        read.insert(read.end(), {I(op::GETFLD, {6, 1, field}), I(op::YIELD, {6, 0})});
        auto o = f.run(read, {u64(7)});
        ASSERT_TRUE(o.out) << o.out.error().error;
        // Fields 0 and 1 say that the register and the undeclared input were empty; field 2 is the
        // argument itself.
        EXPECT_EQ(norm(o.out->get(0)), field == 2 ? norm(u64(7)) : norm(boolean(true)));
    }
    // A bool word where a u64 is wanted.
    auto o = f.run({I(op::PMAKE, {0, 1}), I(op::CARGS, {1}), I(op::SETFLD, {1, 0, 0}),
                    I(op::LDPTR1, {5, 2}), I(op::CALLC, {1, 5, 1})});
    // PMAKE with type 1 makes a bool, and Narrow wants a u64 in "x". The refusal names the field
    // by index and name.
    ASSERT_FALSE(o.out);
    EXPECT_EQ(o.out.error().error,
              "invalid inputs: type mismatch for field &0 'x'. need: u64. got: bool");
}

// A method's results become the argument table of the register they go into, a table that held
// a register: emptied, it serves the next routine call with only the arguments written since.
TEST(InterpCalls, MethodResultsTableServesTheNextCall) {
    Fixture f;
    const auto u64t = datatypes::primitive(Primitive::U64);
    const auto boolt = datatypes::primitive(Primitive::Bool);
    // Narrow gives whether its input 1 and its register 5 are empty, and its input.
    f.machine.AddCallable(
        2, NewDefinedCallable({datatypes::NewFields({{"x", u64t}}),
                               datatypes::NewFields({{"i", boolt}, {"r", boolt}, {"x", u64t}})},
                              "Narrow", 2, {},
                              {I(op::OBTAIN, {3, 1}), I(op::ISNULL, {3, 3}), I(op::YIELD, {3, 0}),
                               I(op::ISNULL, {1, 5}), I(op::YIELD, {1, 1}), I(op::OBTAIN, {0, 0}),
                               I(op::YIELD, {0, 2})}));
    // $1 changes its role step by step: results of method 19, arguments for Narrow, Narrow's three
    // results, then the method's single result again. $4 keeps a value taken out of $1 before the
    // table is emptied once more in the loop.
    const Instructions code = {I(op::OBTAIN, {0, 0}),       I(op::CARGS, {7}),
                               I(op::CALLM, {1, 0, 19, 7}), I(op::CARGS, {1}),
                               I(op::SETFLD, {1, 0, 0}),    I(op::LDPTR1, {5, 2}),
                               I(op::CALLC, {1, 5, 1}),     I(op::CARGS, {7}),
                               I(op::CALLM, {1, 0, 19, 7}), I(op::GETFLD, {4, 1, 0})};
    for (uint8_t field : {0, 1, 2}) {
        Instructions read = code;
        read.insert(read.end(),
                    {I(op::CARGS, {1}), I(op::SETFLD, {1, 0, 0}), I(op::CALLC, {1, 5, 1}),
                     I(op::GETFLD, {6, 1, field}), I(op::YIELD, {6, 0}), I(op::YIELD, {4, 1})});
        auto o = f.run(read, {u64(7)});
        ASSERT_TRUE(o.out) << o.out.error().error;
        // Field 0 is true only if input 1 was empty, so neither the old method result nor the
        // three fields of the earlier Narrow call may be left in $1.
        EXPECT_EQ(norm(o.out->get(0)), field == 2 ? norm(u64(7)) : norm(boolean(true)));
        // $4 still holds the u256 although its table was emptied and reused after the GETFLD.
        EXPECT_EQ(norm(o.out->get(1)), norm(u256(U256(7))));
    }
}

TEST(InterpEffort, Tables) {
    datatypes::ValueSize bytes{datatypes::Kind::Primitive, 100000, Primitive::Bytes, true};
    // The size of a value counts only once it is large: 100000 bytes cost 86, while 1000 bytes
    // cost 7, the same as copying a u64. The span points at the local, so changing its size is
    // enough for the second check.
    EXPECT_EQ(InstructionEffort(op::COPY, std::span(&bytes, 1)), 86u);
    bytes.size = 1000;
    EXPECT_EQ(InstructionEffort(op::COPY, std::span(&bytes, 1)), 7u);
    datatypes::ValueSize array{datatypes::Kind::Array, 12345, Primitive::Null, false};
    EXPECT_EQ(InstructionEffort(82, std::span(&array, 1)), 76u);
    EXPECT_EQ(InstructionEffort(op::TERM), 1u);
    EXPECT_EQ(InstructionEffort(146), 9u);
    // This opcode gives 0 and not an error, unlike the asset table below, which fails for a number
    // it does not know.
    EXPECT_EQ(InstructionEffort(200), 0u);
    EXPECT_EQ(*AssetEffort(2, 0), 38u);
    // For method 2 a size of 1000 adds 1 to the 38 of size 0.
    EXPECT_EQ(*AssetEffort(2, 1000), 39u);
    EXPECT_EQ(*AssetEffort(1, 1000), 38u);
    EXPECT_EQ(AssetEffort(8, 0).error().message(), "asset method 0x08 not found");
    EXPECT_EQ(element_decode_effort(100), 178u);
    EXPECT_EQ(opcodes().opcode_text(28), "VOLCAP");
    EXPECT_EQ(opcodes().opcode_text(255), "undefined opcode [0xff]");
    // Every opcode with a handler must also be defined. The reverse is not asked for, since an
    // opcode can have a name and still not run.
    int handlers = 0;
    for (int i = 0; i < 256; ++i) {
        if (NewInstructionSet()[static_cast<std::size_t>(i)] != nullptr) {
            ++handlers;
            EXPECT_TRUE(opcodes().defined(static_cast<uint8_t>(i))) << i;
        }
    }
    // Keeps the loop from passing on an empty or nearly empty table, where it would have little to
    // check.
    EXPECT_GT(handlers, 40);
}

// The fixed seed makes the programs the same on each run, because the output of mt19937 is set by
// the standard. Taking remainders instead of using the library's distributions keeps that true
// across platforms.
TEST(InterpRandom, AnyBytecodeEndsInAResultOrAnException) {
    std::mt19937 rng(83);
    std::vector<uint8_t> defined;
    for (int i = 0; i < 256; ++i) {
        if (opcodes().defined(static_cast<uint8_t>(i))) {
            defined.push_back(static_cast<uint8_t>(i));
        }
    }
    for (int round = 0; round < 300; ++round) {
        Fixture f;
        // Random jumps can form loops, and the limit is what makes such a program end.
        f.meter.Reset({SetEffortLimit(5000)});
        // Gives calls to pointer 1 something to reach, so that not every random CALLC ends as not
        // found.
        f.machine.AddCallable(1, NewDefinedCallable({}, "R", 1, {}, {I(op::TERM)}));
        Instructions code;
        const int n = 1 + static_cast<int>(rng() % 24);
        for (int i = 0; i < n; ++i) {
            // One opcode in eight is any byte, defined or not; the rest come from the defined
            // ones, so that programs get past their first instruction more often.
            const uint8_t o =
                rng() % 8 == 0 ? static_cast<uint8_t>(rng()) : defined[rng() % defined.size()];
            // Zero to five operands, whatever the opcode takes, with values 0 to 7. The small
            // range makes instructions meet in the same registers, and the free count also gives
            // malformed ones.
            std::vector<uint8_t> args(rng() % 6);
            for (auto& b : args) {
                b = static_cast<uint8_t>(rng() % 8);
            }
            code.push_back(I(o, args));
        }
        // Five inputs of different types, null included. The run also checks that the stack is
        // empty afterwards, whichever way the program ended.
        auto o = f.run(code, {u64(rng()), i64(-3), str("s"), boolean(true), Null::get()});
        if (!o.out) {
            // Which error comes out is left open, but it must have a kind and at least one trace
            // entry.
            EXPECT_FALSE(o.out.error().kind.empty());
            EXPECT_FALSE(o.out.error().trace.empty());
        }
        // Holds for failed runs too, as a charge that would pass the limit is refused without
        // being added.
        EXPECT_LE(f.meter.State().EffortSpent, 5000u);
    }
}

} // namespace
} // namespace ulvo::runtime::v083
