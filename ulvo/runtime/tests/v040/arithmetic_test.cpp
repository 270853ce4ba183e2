/*
 * Runs four-instruction programs through the engine and compares both the outcome and the effort
 * spent. run_op wraps one operation in a call site that loads the inputs a and b, applies the
 * operation and yields register 3; the case tables supply the types, encoded operands and expected
 * figures. Effort is compared even when a case fails, since it shows how far the call got before
 * it stopped. Another test writes a result over one of its own operands, and the last covers the
 * logical operations, which first ask each operand for its truth value.
 */
#include <gtest/gtest.h>

#include "ulvo/runtime/tests/v040/logic.h"
#include "ulvo/runtime/tests/zorn_test_util.h"

namespace {
namespace v040_arithmetic_test_cases {

using namespace v040_test;
using ulvo::runtime::Instruction;
using zorn_test::hex;
using zorn_test::hexs;

constexpr uint8_t ADD = 0x72, SUB = 0x73, MUL = 0x74, DIV = 0x75, MOD = 0x76, BAND = 0x64,
                  BXOR = 0x63, BNOT = 0x66, INCR = 0x70;

// Inputs a and b (registers 1 and 2), one instruction, then register 3 yielded as x of type
// tx: x's encoding or "kind: message", and the effort spent.
std::pair<std::string, uint64_t> run_op(dt::Primitive ta, dt::Primitive tb, const char* a,
                                        const char* b, const Instruction& op, dt::Primitive tx) {
    // A new Logic for each run gives a new meter, so EffortSpent is the cost of this one program.
    Logic l;
    v040::CallFields f{dt::NewFields({{"a", dt::primitive(ta)}, {"b", dt::primitive(tb)}}),
                       one("x", tx)};
    // 0x04 takes a register and an input position, and 0x05 takes a register and an output
    // position. The operation under test must therefore write register 3, or fail, for the yield
    // to mean anything.
    l.site("Run", callable("Run", 1, f, {{0x04, {1, 0}}, {0x04, {2, 1}}, op, {0x05, {3, 0}}}));
    zn::Document in;
    in.SetRaw("a", zn::Raw(hex(a)));
    in.SetRaw("b", zn::Raw(hex(b)));
    auto r = l.call("Run", in);
    std::string got = r.err ? r.err->Kind + ": " + r.err->Error : hexs(r.out->GetRaw("x")->bytes());
    return {got, l.meter.State().EffortSpent};
}

TEST(V040Arithmetic, Programs) {
    const auto u64 = dt::Primitive::U64, i64 = dt::Primitive::I64, u256 = dt::Primitive::U256,
               str = dt::Primitive::String, boolean = dt::Primitive::Bool;
    struct Case {
        dt::Primitive ta, tb;
        const char *a, *b;
        Instruction op;
        const char* result; // x, or "kind: message"
        uint64_t effort;
    };
    // The tables keep pointers from c_str(), so these two strings must be declared before the
    // cases and outlive them. This one is 2^64 - 1 as a u64, so adding 1 overflows.
    const std::string max64 = "03ffffffffffffffff";
    // 64 hex digits make 32 bytes, so this is 2^256 - 1, and doubling it overflows u256.
    const std::string max256 = "03" + std::string(64, 'f');
    // The two loads cost 10 together and the yield 5. An ADD that works spends 10 + 20 + 5 = 35,
    // one that overflows has paid for itself but not the yield and stops at 30, and one refused
    // for its operand types stops at 10. Registers 8 and 9 are never set: a u64 with a null is
    // asymmetric, while two nulls pass that check and fail as null registers. For i64, -(2^63 - 1)
    // - 1 gives -2^63, which still fits.
    const Case cases[] = {
        {u64,
         u64,
         max64.c_str(),
         "0301",
         {ADD, {3, 1, 2}},
         "builtin.ArithmeticOverflow: addition overflow",
         30},
        {i64, i64, "0305", "0403", {ADD, {3, 1, 2}}, "0302", 35},
        {u64,
         u64,
         "0302",
         "0303",
         {SUB, {3, 1, 2}},
         "builtin.ArithmeticOverflow: subtraction overflow",
         30},
        {u64,
         i64,
         "0302",
         "0303",
         {ADD, {3, 1, 2}},
         "builtin.ValueError: asymmetric values [$1, $2]",
         10},
        {u64,
         u64,
         "0302",
         "0303",
         {ADD, {3, 1, 9}},
         "builtin.ValueError: asymmetric values [$1, $9]",
         10},
        {u64,
         u64,
         "0302",
         "0303",
         {ADD, {3, 8, 9}},
         "builtin.ValueError: cannot perform add with null registers",
         10},
        {str,
         str,
         "0661",
         "0662",
         {ADD, {3, 1, 2}},
         "builtin.ValueError: cannot perform add with string registers",
         10},
        {boolean,
         boolean,
         "02",
         "01",
         {BAND, {3, 1, 2}},
         "builtin.ValueError: cannot perform band with bool registers",
         10},
        {i64, i64, "047fffffffffffffff", "0301", {SUB, {3, 1, 2}}, "048000000000000000", 35},
        {i64, i64, "0405", "03", {DIV, {3, 1, 2}}, "builtin.DivisionByZero: division by zero", 40},
        {u64,
         u64,
         "0307",
         "03",
         {MOD, {3, 1, 2}},
         "builtin.DivisionByZero: modulo division by zero",
         40},
        {u256,
         u256,
         max256.c_str(),
         "0302",
         {MUL, {3, 1, 2}},
         "builtin.ArithmeticOverflow: multiplication overflow",
         40},
        {u256, u256, "0307", "0302", {DIV, {3, 1, 2}}, "0303", 45},
        {u64, u64, "0306", "0303", {BXOR, {3, 1, 2}}, "0305", 35},
        {i64, i64, "0305", "0305", {BNOT, {3, 1}}, "0406", 35},
        {u64,
         u64,
         "0305",
         "0305",
         {INCR, {9}},
         "builtin.ValueError: cannot perform increment with null registers",
         10},
        {u64,
         u64,
         max64.c_str(),
         "03",
         {INCR, {1}},
         "builtin.ArithmeticOverflow: increment overflow",
         20},
    };
    for (const Case& c : cases) {
        // An arithmetic result has the type of its operands, so ta also serves as the type of x.
        // Cases that fail stop before the yield.
        EXPECT_EQ(run_op(c.ta, c.tb, c.a, c.b, c.op, c.ta),
                  std::pair(std::string(c.result), c.effort));
    }
}

TEST(V040Arithmetic, DestinationMayBeASourceAndStorageFormsCount) {
    Logic l;
    auto u64 = dt::Primitive::U64;
    v040::CallFields f{dt::NewFields({{"a", dt::primitive(u64)}, {"b", dt::primitive(u64)}}),
                       one("x", u64)};
    // Register 1 is both an operand and the destination, and is then yielded: 2 + 3 must give 5,
    // so both operands have to be read before the result is written.
    l.site("Run", callable("Run", 1, f,
                           {{0x04, {1, 0}}, {0x04, {2, 1}}, {ADD, {1, 1, 2}}, {0x05, {1, 0}}}));
    zn::Document in;
    in.SetRaw("a", zn::Raw(hex("0302")));
    in.SetRaw("b", zn::Raw(hex("0303")));
    auto r = l.call("Run", in);
    ASSERT_FALSE(r.err.has_value()) << r.err->text();
    EXPECT_EQ(hexs(r.out->GetRaw("x")->bytes()), "0305");
}

// Inputs a and b, one logical instruction into register 3, yielded as the bool x. Each truth
// value costs its __bool__ (10), left one first.
TEST(V040Arithmetic, LogicalOnTruthValues) {
    const auto u64 = dt::Primitive::U64, str = dt::Primitive::String, boolean = dt::Primitive::Bool;
    constexpr uint8_t AND = 0x60, OR = 0x61, NOT = 0x62;
    struct Case {
        dt::Primitive ta, tb;
        const char *a, *b;
        Instruction op;
        const char* result;
        uint64_t effort;
    };
    // An AND or OR that works spends 10 on loads, 20 on two truth values, 10 on itself and 5 on
    // the yield, 45 in all; NOT asks for one truth value and spends 35. Operands of different
    // types are refused before any truth value is taken, so that case stops at 10. Two nulls are
    // alike in type and fail later, when null has no __bool__.
    const Case cases[] = {
        {boolean, boolean, "02", "01", {AND, {3, 1, 2}}, "01", 45},
        {u64, u64, "03", "0305", {OR, {3, 1, 2}}, "02", 45},
        {u64, u64, "03", "03", {OR, {3, 1, 2}}, "01", 45},
        {boolean,
         u64,
         "02",
         "0305",
         {AND, {3, 1, 2}},
         "builtin.ValueError: asymmetric values [$1, $2]",
         10},
        {u64, u64, "03", "03", {NOT, {3, 1}}, "02", 35},
        {str, str, "06", "06", {NOT, {3, 2}}, "02", 35},
        {u64,
         u64,
         "03",
         "03",
         {NOT, {3, 9}},
         "builtin.NotImplemented: null does not implement __bool__",
         10},
        {u64,
         u64,
         "03",
         "03",
         {AND, {3, 8, 9}},
         "builtin.NotImplemented: null does not implement __bool__",
         10},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(run_op(c.ta, c.tb, c.a, c.b, c.op, boolean),
                  std::pair(std::string(c.result), c.effort));
    }
}

} // namespace v040_arithmetic_test_cases
} // namespace
