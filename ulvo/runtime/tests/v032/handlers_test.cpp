// Register, arithmetic, context and state handlers, each through a small routine.

#include "ulvo/runtime/tests/v032/machine.h"
#include "ulvo/runtime/tests/zorn_test_util.h"
#include "ulvo/runtime/v032/values/access.h"

namespace {
namespace v032_handlers_test_cases {

using namespace v032_test;

// Opcode numbers go to the machine as they stand, so they have to agree with the instruction set
// the routine runs on. For most of them the first operand is the destination: {ADD, {0, 1, 2}}
// puts $1 plus $2 into $0. YIELD instead takes a source register and then an output slot.
constexpr uint8_t OBTAIN = 4, YIELD = 5, CONST = 16, ISNULL = 32, ZERO = 33, CLEAR = 34, SAME = 35,
                  COPY = 36, SWAP = 37, TYPEOF = 38, SERIAL = 39, DESERIAL = 40, STR = 72, LEN = 74,
                  GETIDX = 80, SETIDX = 81, AND = 96, NOT = 98, INCR = 99, ADD = 101, SUB = 102,
                  DIV = 104, MOD = 105, BNOT = 109, IXN = 112, ENV = 113, LOCAL = 114, SENDER = 115,
                  FUEL = 117, PLOAD = 128, PSAVE = 129, PFREE = 130, CALLM = 13, CARGS = 10,
                  GETFLD = 82, TERM = 0, DISPERSE = 54;

// Load slot 0 into $1, a memory copy plus one into $2, dispersed back into $1.
std::vector<Instruction> bumped(std::vector<Instruction> tail) {
    // INCR works on the copy in $2, and $1 changes only at the DISPERSE. Slot 0 is still borrowed
    // when this head ends, so the tail has to give it back with PSAVE or PFREE; otherwise the call
    // ends in "slots not returned".
    std::vector<Instruction> code = {
        {PLOAD, {1, 0}}, {COPY, {2, 1}}, {INCR, {2}}, {DISPERSE, {1, 2}}};
    code.insert(code.end(), tail.begin(), tail.end());
    return code;
}

// One routine "run" with the given code, no inputs, and one output of the given type if any.
v032::CallResult run(Machine& m, std::vector<Instruction> code, dt::DatatypePtr out = nullptr) {
    // Two kinds of failure are kept apart: an error of the call itself fails the test here, while
    // an exception raised by the routine comes back in ErrData for the caller to check. Constants
    // and typedefs must be added to the machine beforehand, as the code refers to them by element
    // pointer.
    std::vector<dt::TypeField> outs;
    if (out) {
        outs.push_back({"out", std::move(out)});
    }
    m.routine("run", {}, std::move(outs), std::move(code));
    auto r = m.call("run");
    EXPECT_TRUE(r) << r.error().message();
    return r ? std::move(*r) : v032::CallResult{};
}

// The call ended in that exception.
void expect_error(const v032::CallResult& r, const char* kind, const char* message) {
    // Guards the two dereferences below. A failed assertion returns from this helper only, so the
    // calling test goes on with its next case.
    ASSERT_TRUE(r.ErrData) << message;
    EXPECT_EQ(r.ErrData->Kind, kind);
    EXPECT_EQ(r.ErrData->Error, message);
}

std::string out_text(const v032::CallResult& r) {
    // ASSERT macros need a function that returns void, so a missing output is recorded with EXPECT
    // and the read is skipped by hand.
    const auto* raw = r.OutData->GetRaw("out");
    EXPECT_NE(raw, nullptr);
    std::string s;
    if (raw) {
        EXPECT_TRUE(ulvo::runtime::zorn::older::Dezornize(&s, raw->bytes()));
    }
    return s;
}

// Gives the encoded form, which is what both constants and outputs hold, so operands and expected
// results can be written the same way.
std::vector<uint8_t> u64_data(uint64_t v) {
    return values::Data(values::Value::U64(v));
}
std::vector<uint8_t> i64_data(int64_t v) {
    return values::Data(values::Value::I64(v));
}

// Two numbers as constants in registers 1 and 2, an operation into 0, its result yielded.
TEST(V032Handlers, ArithmeticByOperandType) {
    // The operands and the wanted result are encoded values, and cost is the fuel of the operation
    // alone, without the loading and yielding around it.
    struct Case {
        uint8_t op;
        dt::Primitive a_type;
        std::vector<uint8_t> a;
        dt::Primitive b_type;
        std::vector<uint8_t> b;
        const char* kind; // null: success, the result in `want`
        const char* message;
        std::vector<uint8_t> want;
        uint64_t cost;
    };
    using P = dt::Primitive;
    // The same 3 - 5 overflows as u64 and gives -2 as i64, and -7 mod 2 is -1, with the sign of
    // the dividend. An overflow or a division by zero still costs the operation's full fuel, so
    // the charge comes before the arithmetic; operands of different or unsupported types are
    // refused at a cost of 0.
    const std::vector<Case> cases = {
        {ADD, P::U64, u64_data(40), P::U64, u64_data(2), nullptr, "", u64_data(42), 20},
        {SUB,
         P::U64,
         u64_data(3),
         P::U64,
         u64_data(5),
         "builtin.ArithmeticOverflow",
         "subtraction overflow",
         {},
         20},
        {SUB, P::I64, i64_data(3), P::I64, i64_data(5), nullptr, "", i64_data(-2), 20},
        {DIV,
         P::U64,
         u64_data(7),
         P::U64,
         u64_data(0),
         "builtin.DivisionByZero",
         "division by zero",
         {},
         30},
        {MOD, P::I64, i64_data(-7), P::I64, i64_data(2), nullptr, "", i64_data(-1), 30},
        {ADD,
         P::U64,
         u64_data(1),
         P::I64,
         i64_data(1),
         "builtin.ValueError",
         "not symmetric: [$1, $2]",
         {},
         0},
        {ADD,
         P::String,
         {0x06},
         P::String,
         {0x06},
         "builtin.ValueError",
         "cannot perform add with string registers",
         {},
         0},
        {ADD, P::U256, {0x03, 0x01}, P::U256, {0x03, 0x02}, nullptr, "", {0x03, 0x03}, 20},
    };
    for (const Case& c : cases) {
        Machine m;
        const uint64_t a = m.constant(c.a_type, c.a);
        const uint64_t b = m.constant(c.b_type, c.b);
        // $9 holds the pointer of each constant in turn. A case that fails declares no output,
        // since its YIELD is not reached.
        auto r = run(m,
                     {ldptr(9, a),
                      {CONST, {1, 9}},
                      ldptr(9, b),
                      {CONST, {2, 9}},
                      {c.op, {0, 1, 2}},
                      {YIELD, {0, 0}}},
                     c.kind ? nullptr : prim(c.a_type));
        // Two pairs of a pointer load (10) and a CONST (20) come before the operation.
        const uint64_t before = 10 + 20 + 10 + 20;
        if (c.kind) {
            ASSERT_TRUE(r.ErrData);
            EXPECT_EQ(r.ErrData->Kind, c.kind);
            EXPECT_EQ(r.ErrData->Error, c.message);
            // The run ends at the failing operation, so the 5 for YIELD is missing here. The u64
            // overflow, for one, burns 60 + 20 = 80.
            EXPECT_EQ(r.FuelUsed, before + c.cost);
            continue;
        }
        ASSERT_FALSE(r.ErrData) << r.ErrData->text();
        const auto* raw = r.OutData->GetRaw("out");
        ASSERT_NE(raw, nullptr);
        EXPECT_EQ(std::vector<uint8_t>(raw->bytes().begin(), raw->bytes().end()), c.want);
        // A successful run also pays 5 for YIELD: for 40 + 2 that makes 60 + 20 + 5 = 85.
        EXPECT_EQ(r.FuelUsed, before + c.cost + 5);
    }
}

TEST(V032Handlers, IncrementInPlaceAndItsFailures) {
    Machine m;
    // The largest u64 is the one value that cannot be incremented. The 10 for INCR is charged
    // before the overflow is found, which makes 40 in all.
    const uint64_t max = m.constant(dt::Primitive::U64, u64_data(~uint64_t{0}));
    auto r = run(m, {ldptr(9, max), {CONST, {1, 9}}, {INCR, {1}}});
    ASSERT_TRUE(r.ErrData);
    EXPECT_EQ(r.ErrData->Error, "increment overflow");
    EXPECT_EQ(r.FuelUsed, 10u + 20u + 10u);

    Machine e;
    // Register 3 has not been written. The operand's type is checked before the charge, so nothing
    // is burnt.
    auto n = run(e, {{INCR, {3}}});
    ASSERT_TRUE(n.ErrData);
    EXPECT_EQ(n.ErrData->Error, "cannot perform increment with null registers");
    EXPECT_EQ(n.FuelUsed, 0u);
}

TEST(V032Handlers, BooleansGoThroughBoolMethods) {
    Machine m;
    const uint64_t t = m.constant(dt::Primitive::Bool, {0x02});
    const uint64_t five = m.constant(dt::Primitive::U64, u64_data(5));
    // $2 becomes not true, so the AND of true and false gives false. NOT asks one operand for its
    // boolean and AND asks two, which is where the 10 and the 20 beside the instructions' own 10
    // come from: 85 fuel altogether.
    auto r =
        run(m, {ldptr(9, t), {CONST, {1, 9}}, {NOT, {2, 1}}, {AND, {0, 1, 2}}, {YIELD, {0, 0}}},
            prim(dt::Primitive::Bool));
    ASSERT_FALSE(r.ErrData) << r.ErrData->text();
    EXPECT_EQ(r.OutData->GetRaw("out")->bytes()[0], 0x01); // false
    // Each "__bool__" burns its 10 beside the instruction's own.
    EXPECT_EQ(r.FuelUsed, 10u + 20u + (10u + 10u) + (10u + 20u) + 5u);

    Machine k;
    const uint64_t f = k.constant(dt::Primitive::U64, u64_data(5));
    (void)five;
    // $1 holds a u64 and $3 was not written. An empty register counts as a type of its own, so the
    // pair fails the symmetry check before either side is asked for a boolean.
    auto bad = run(k, {ldptr(9, f), {CONST, {1, 9}}, {CONST, {2, 9}}, {AND, {0, 1, 3}}});
    ASSERT_TRUE(bad.ErrData);
    EXPECT_EQ(bad.ErrData->Error, "not symmetric: [$1, $3]");
}

TEST(V032Handlers, RegisterMovesAndTests) {
    struct Case {
        std::vector<Instruction> code;
        dt::Primitive out;
        std::vector<uint8_t> want;
    };
    using P = dt::Primitive;
    // Registers 7 and 8 are not written before they are read, so they stand for empty ones. For
    // SWAP and CLEAR, $1 is first filled with call arguments; otherwise the ISNULL after them
    // would hold even if they did nothing. In the boolean results 0x02 is true and 0x01 false.
    const std::vector<Case> cases = {
        // ISNULL of an empty register; SAME of two empty registers.
        {{{ISNULL, {0, 7}}, {YIELD, {0, 0}}}, P::Bool, {0x02}},
        {{{SAME, {0, 7, 8}}, {YIELD, {0, 0}}}, P::Bool, {0x02}},
        // TYPEOF of an empty register and of a pointer.
        {{{TYPEOF, {0, 7}}, {YIELD, {0, 0}}}, P::String, {0x06, 'n', 'u', 'l', 'l'}},
        {{ldptr(1, 3), {TYPEOF, {0, 1}}, {YIELD, {0, 0}}}, P::String, {0x06, 'p', 't', 'r'}},
        // SERIAL of an empty register is the null element.
        {{{SERIAL, {0, 7}}, {YIELD, {0, 0}}}, P::Bytes, {0x06, 0x00}},
        // SWAP hands the null value to the other side.
        {{{CARGS, {1}}, {SWAP, {1, 7}}, {ISNULL, {0, 1}}, {YIELD, {0, 0}}}, P::Bool, {0x02}},
        // CLEAR empties a register.
        {{{CARGS, {1}}, {CLEAR, {1}}, {ISNULL, {0, 1}}, {YIELD, {0, 0}}}, P::Bool, {0x02}},
    };
    for (const Case& c : cases) {
        Machine m;
        auto r = run(m, c.code, prim(c.out));
        ASSERT_FALSE(r.ErrData) << r.ErrData->text();
        const auto* raw = r.OutData->GetRaw("out");
        ASSERT_NE(raw, nullptr);
        EXPECT_EQ(std::vector<uint8_t>(raw->bytes().begin(), raw->bytes().end()), c.want);
    }
}

TEST(V032Handlers, PointersConstantsAndDeserialisation) {
    Machine m;
    const uint64_t five = m.constant(dt::Primitive::U64, u64_data(5));
    // DESERIAL takes its type from the value already in the destination, and an empty one fails
    // with "$0 is null", as a case below shows. That is why $1 goes through ZERO, which leaves a
    // value in it, and not through CLEAR, which would empty it.
    auto r = run(m,
                 {ldptr(9, five),
                  {CONST, {1, 9}},
                  {SERIAL, {2, 1}},
                  {ZERO, {1}},
                  {DESERIAL, {1, 2}},
                  {YIELD, {1, 0}}},
                 u64());
    ASSERT_FALSE(r.ErrData) << r.ErrData->text();
    EXPECT_EQ(out_u64(r, "out"), 5u);
    EXPECT_EQ(r.FuelUsed, 10u + 20u + 20u + 5u + 20u + 5u);

    struct Case {
        std::vector<Instruction> code;
        const char* kind;
        const char* message;
    };
    // In the first case the leading operand is the register and nine bytes follow, one more than a
    // pointer holds. In the case ending in "$0 is null", SERIAL of the empty $5 first puts real
    // bytes into $1, so the run gets past the check for bytes and fails on the destination. Each
    // case has its own machine, so the routine is the only element and pointer 40 (0x28) finds
    // none.
    const std::vector<Case> cases = {
        {{Instruction{17, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}}},
         "builtin.ArithmeticOverflow",
         "pointer value exceeds 8 bytes"},
        {{ldptr(1, 40), {CONST, {0, 1}}},
         "builtin.ReferenceNotFound",
         "constant 0x28 not found: could not find element at 0x28"},
        {{{CONST, {0, 1}}}, "builtin.TypeError", "not a ptr: $1"},
        {{{CARGS, {1}}, {COPY, {0, 1}}},
         "builtin.NotImplemented",
         "does not implement memorable: $1"},
        {{{DESERIAL, {0, 1}}}, "builtin.TypeError", "not a bytes: $1"},
        {{{SERIAL, {1, 5}}, {DESERIAL, {0, 1}}}, "builtin.ValueError", "$0 is null"},
        // The routine is element 0: its own pointer read as a constant is refused.
        {{ldptr(1, 0), {CONST, {0, 1}}},
         "builtin.ReferenceNotFound",
         "constant 0x0 not found: element at 0x0 is not a constant"},
    };
    for (const Case& c : cases) {
        Machine k;
        auto f = run(k, c.code);
        expect_error(f, c.kind, c.message);
    }
}

TEST(V032Handlers, LdptrCostsByItsBytes) {
    Machine m;
    // A pointer load costs 8 and 2 more for each byte of the pointer: one byte makes 10, two make
    // 12 and none makes 8. Other tests count 10 for each load because their pointers fit one byte.
    auto r = run(m, {Instruction{17, {0, 0x2a}}, Instruction{18, {0, 1, 0}}, Instruction{17, {0}}});
    ASSERT_FALSE(r.ErrData);
    EXPECT_EQ(r.FuelUsed, 10u + 12u + 8u);
}

TEST(V032Handlers, TextIndexingAndMethods) {
    Machine m;
    const uint64_t abc = m.constant(dt::Primitive::String, {0x06, 'a', 'b', 'c'});
    const uint64_t x = m.constant(dt::Primitive::String, {0x06, 'X'});
    const uint64_t one = m.constant(dt::Primitive::U64, u64_data(1));
    // $1 is "abc", $3 the index 1 and $2 the text "X", so SETIDX gives "aXc". The copy made into
    // $5 is still held at that point, which puts the write on a text that has been copied.
    auto r = run(m,
                 {ldptr(9, abc),
                  {CONST, {1, 9}},
                  {COPY, {5, 1}},
                  ldptr(9, x),
                  {CONST, {2, 9}},
                  ldptr(9, one),
                  {CONST, {3, 9}},
                  {SETIDX, {1, 3, 2}},
                  {YIELD, {1, 0}}},
                 prim(dt::Primitive::String));
    ASSERT_FALSE(r.ErrData) << r.ErrData->text();
    EXPECT_EQ(out_text(r), "aXc");

    Machine k;
    const uint64_t s = k.constant(dt::Primitive::String, {0x06, 'a', 'b'});
    const uint64_t two = k.constant(dt::Primitive::U64, u64_data(2));
    // "ab" has the indices 0 and 1, so 2 is the first one past its end.
    auto oob =
        run(k, {ldptr(9, s), {CONST, {1, 9}}, ldptr(9, two), {CONST, {2, 9}}, {GETIDX, {0, 1, 2}}});
    ASSERT_TRUE(oob.ErrData);
    EXPECT_EQ(oob.ErrData->Kind, "builtin.AccessError");
    EXPECT_EQ(oob.ErrData->Error, "invalid string index: out of bounds");

    Machine l;
    // The largest u64 has its top bit set, so a conversion that went through a signed number would
    // print something else.
    const uint64_t n = l.constant(dt::Primitive::U64, u64_data(18446744073709551615ull));
    auto str = run(l, {ldptr(9, n), {CONST, {1, 9}}, {STR, {0, 1}}, {YIELD, {0, 0}}},
                   prim(dt::Primitive::String));
    ASSERT_FALSE(str.ErrData);
    EXPECT_EQ(out_text(str), "18446744073709551615");
}

// A primitive's built-in method runs its body as it is and puts its one result straight into
// CALLM's call arguments; with that off, every call makes its set of results. Both give the same
// results, failures, traces and fuel under every tank limit up to what the run burns, on the
// bridge's tank and on one that burns apart.
TEST(V032Handlers, MethodBodiesAsTheyAreMatchTheirSets) {
    // More opcodes, needed in this test only; the third operand of CALLM in the cases is a
    // method's code and not an opcode.
    constexpr uint8_t SETFLD = 83, PMAKE = 43, SIZEOF = 48;
    struct Case {
        const char* what;
        std::vector<Instruction> code;
        dt::Primitive out; // Null for none
    };
    // Null cannot be the type of a real output here, so it marks the cases that yield nothing:
    // most of them are expected to end in an exception, and no output field is declared for them.
    const dt::Primitive none = dt::Primitive::Null;
    // $1 the input 7 (a u64), $5 the text "u64"; CALLM is (dst, receiver, code, args).
    const std::vector<Instruction> head = {{OBTAIN, {1, 0}}, {TYPEOF, {5, 1}}};
    // The cases differ mainly in where CALLM puts its result: a new register, the receiver, its
    // own arguments, or arguments that another record still holds. Those are the places where a
    // result written straight into the arguments could overwrite something that is yet to be read.
    // The rest cover inputs, failing bodies and methods the type does not have.
    const Case cases[] = {
        {"a word result read back",
         {{CARGS, {2}}, {CALLM, {3, 1, 18, 2}}, {GETFLD, {4, 3, 0}}, {YIELD, {4, 0}}},
         dt::Primitive::I64},
        {"over its receiver",
         {{CARGS, {2}}, {CALLM, {1, 1, 19, 2}}, {GETFLD, {1, 1, 0}}, {YIELD, {1, 0}}},
         dt::Primitive::U256},
        {"over its own arguments",
         {{CARGS, {2}}, {CALLM, {2, 1, 8, 2}}, {GETFLD, {3, 2, 0}}, {YIELD, {3, 0}}},
         dt::Primitive::String},
        {"over arguments another record holds",
         {{CARGS, {2}},
          {CARGS, {6}},
          {SETFLD, {6, 0, 2}},
          {CALLM, {2, 1, 16, 2}},
          {GETFLD, {7, 6, 0}},
          {SIZEOF, {8, 7}},
          {YIELD, {8, 0}}},
         dt::Primitive::U64},
        {"with an input",
         {{CARGS, {2}},
          {SETFLD, {2, 0, 1}},
          {CALLM, {3, 1, 4, 2}},
          {GETFLD, {4, 3, 0}},
          {YIELD, {4, 0}}},
         dt::Primitive::Bool},
        {"with an input of another type",
         {{CARGS, {2}}, {SETFLD, {2, 0, 5}}, {CALLM, {3, 1, 4, 2}}},
         none},
        {"a body that fails", {{CARGS, {2}}, {CALLM, {3, 5, 30, 2}}}, none},
        {"a result without a quick check",
         {{CARGS, {2}},
          {SETFLD, {2, 0, 5}},
          {CALLM, {3, 5, 25, 2}},
          {GETFLD, {4, 3, 0}},
          {SIZEOF, {6, 4}},
          {YIELD, {6, 0}}},
         dt::Primitive::U64},
        {"a method that replaces its receiver",
         {{CARGS, {2}},
          {SETFLD, {2, 0, 1}},
          {PMAKE, {4, 5}},
          {CALLM, {3, 4, 0, 2}},
          {YIELD, {4, 0}}},
         dt::Primitive::U64},
        {"a method the type lacks", {{CARGS, {2}}, {CALLM, {3, 1, 1, 2}}}, none},
        {"twice over one record",
         {{CARGS, {2}},
          {CALLM, {3, 1, 17, 2}},
          {CALLM, {3, 1, 8, 2}},
          {GETFLD, {4, 3, 0}},
          {YIELD, {4, 0}}},
         dt::Primitive::String},
        // A receiver held by reference, read where it stands.
        {"over a text receiver",
         {{CARGS, {2}}, {CALLM, {5, 5, 28, 2}}, {GETFLD, {6, 5, 0}}, {YIELD, {6, 0}}},
         dt::Primitive::String},
        {"over a text receiver whose copy is read after",
         {{COPY, {7, 5}},
          {CARGS, {2}},
          {CALLM, {5, 5, 8, 2}},
          {CALLM, {5, 7, 3, 5}},
          {GETFLD, {6, 5, 0}},
          {YIELD, {6, 0}}},
         dt::Primitive::String},
        {"a failing body over its text receiver",
         {{CARGS, {2}}, {CALLM, {5, 5, 30, 2}}, {YIELD, {5, 0}}},
         dt::Primitive::String},
    };
    // Has the same instruction and builtin sets as the usual library and differs in the last flag,
    // which turns the direct way off. It is static, so the sets are built once and not for each of
    // the many runs below.
    static const v032::Library direct_off{v032::NewInstructionSet(), v032::NewBuiltinSet(), true,
                                          false};
    // What the run gives, and what it burnt, with `direct` on or off, on a tank of `limit`
    // (the bridge's, or one that burns apart).
    const auto run = [&](const Case& c, bool direct, bool bridge, uint64_t limit) {
        // A new machine for each run keeps fuel, registers and state from carrying over between
        // the two ways being compared.
        Machine m;
        m.lib = direct ? &library() : &direct_off;
        if (bridge) {
            // CallFuelTank is the bridge's tank and gets its limit by a refill, while LimitedTank
            // is given it when made. Both are read through the same Consumed() at the end.
            auto tank = std::make_unique<v032::drivers::CallFuelTank>();
            tank->Refill(limit);
            m.tank = std::move(tank);
        } else {
            m.tank = std::make_unique<LimitedTank>(limit);
        }
        std::vector<Instruction> code = head;
        code.insert(code.end(), c.code.begin(), c.code.end());
        std::vector<dt::TypeField> outs;
        if (c.out != none) {
            outs.push_back({"x", prim(c.out)});
        }
        m.routine("Run", {{"n", u64()}}, std::move(outs), std::move(code));
        auto r = m.call("Run", u64s({{"n", 7}}));
        // One text stands for whatever happened: an error of the call, the exception with its
        // trace, the output in hex, or nothing. The fuel burnt is appended after a last space, so
        // a difference in either part makes the texts unequal.
        std::string seen = !r              ? "call: " + r.error().message()
                           : r->ErrData    ? r->ErrData->text()
                           : c.out != none ? zorn_test::hexs(r->OutData->GetRaw("x")->bytes())
                                           : "";
        return seen + " | " + std::to_string(m.tank->Consumed());
    };
    for (const Case& c : cases) {
        const std::string whole = run(c, true, true, 100000);
        // Reads back the fuel after the last space; a text that ends in "| 85" gives 85.
        const uint64_t spent = std::stoull(whole.substr(whole.rfind(' ') + 1));
        for (bool bridge : {true, false}) {
            // Starting at an empty tank and rising by one unit, the run is cut off at each point
            // where fuel can run out, including inside the method's body. The last limit is
            // exactly what the run burns, so there it has just enough.
            for (uint64_t limit = 0; limit <= spent; ++limit) {
                EXPECT_EQ(run(c, true, bridge, limit), run(c, false, bridge, limit))
                    << c.what << " at " << limit << (bridge ? "" : " apart");
            }
        }
    }
}

TEST(V032Handlers, ContextValues) {
    Machine m;
    // The nine bytes checked below are one lead byte and eight of the number, so the tank's level
    // is large enough to need all of its 64 bits' worth of bytes.
    auto fuel = run(m, {{FUEL, {0}}, {YIELD, {0, 0}}}, prim(dt::Primitive::U256));
    ASSERT_FALSE(fuel.ErrData);
    // The unlimited tank's level, widened from 64 bits.
    EXPECT_EQ(fuel.OutData->GetRaw("out")->bytes().size(), 9u);

    // The participant's one field is its state's address; its "__addr__" gives the same.
    Machine p;
    // CARGS makes an empty set of arguments, CALLM calls method 9 of the sender with it, and
    // GETFLD takes the first result. The encoded address is a lead byte and 32 bytes, and the
    // sender's ends in 2.
    auto addr = run(
        p,
        {{SENDER, {1}}, {CARGS, {2}}, {CALLM, {3, 1, 9, 2}}, {GETFLD, {0, 3, 0}}, {YIELD, {0, 0}}},
        prim(dt::Primitive::Address));
    ASSERT_FALSE(addr.ErrData) << addr.ErrData->text();
    const auto raw = addr.OutData->GetRaw("out")->bytes();
    EXPECT_EQ(raw.size(), 33u);
    EXPECT_EQ(raw.back(), 2);

    Machine e;
    auto env = run(
        e, {{ENV, {1}}, {CARGS, {2}}, {CALLM, {3, 1, 17, 2}}, {GETFLD, {0, 3, 0}}, {YIELD, {0, 0}}},
        prim(dt::Primitive::String));
    ASSERT_FALSE(env.ErrData) << env.ErrData->text();
    EXPECT_EQ(out_text(env), "VelkCluster");

    Machine i;
    // Method codes are looked up by the receiver's type: 16 here gives the kind of the
    // interaction, which is unrelated to method 16 of a u64 in the cases above.
    auto kind = run(
        i, {{IXN, {1}}, {CARGS, {2}}, {CALLM, {3, 1, 16, 2}}, {GETFLD, {0, 3, 0}}, {YIELD, {0, 0}}},
        prim(dt::Primitive::String));
    ASSERT_FALSE(kind.ErrData) << kind.ErrData->text();
    EXPECT_EQ(out_text(kind), "invoke");

    // A participant has no slot 1 and nothing can be set.
    Machine f;
    auto slot1 = run(f, {{LOCAL, {1}}, {GETFLD, {0, 1, 1}}});
    ASSERT_TRUE(slot1.ErrData);
    EXPECT_EQ(slot1.ErrData->Error, "inaccessible field slot");
}

// One persistent u64 counter: load, increment, save; the state keeps it across calls.
TEST(V032Handlers, StateSurvivesFromCallToCall) {
    Machine m;
    m.persistent({{"count", u64()}});
    // YIELD reads $2, the memory copy that was incremented, so the output does not depend on the
    // save that follows. PSAVE then writes slot 0 and gives it back.
    m.routine("bump", {}, {{"n", u64()}}, bumped({{YIELD, {2, 0}}, {PSAVE, {1}}}));
    // PFREE gives the slot back without writing. Even a routine that only reads has to return what
    // it borrowed.
    m.routine("peek", {}, {{"n", u64()}}, {{PLOAD, {1, 0}}, {YIELD, {1, 0}}, {PFREE, {1}}});
    // The same machine serves all the calls. The first one finds nothing stored, reads the counter
    // as 0 and yields 1.
    for (uint64_t want : {1u, 2u, 3u}) {
        auto r = m.call("bump");
        ASSERT_TRUE(r);
        ASSERT_FALSE(r->ErrData) << r->ErrData->text();
        EXPECT_EQ(out_u64(*r, "n"), want);
    }
    auto p = m.call("peek");
    ASSERT_TRUE(p && !p->ErrData);
    EXPECT_EQ(out_u64(*p, "n"), 3u);
    // One field takes one storage entry, and neither the repeated saves nor the read have added
    // another.
    EXPECT_EQ(m.local.entries().size(), 1u);
}

TEST(V032Handlers, FreedAndUnreturnedSlotsDropTheirWrites) {
    Machine m;
    m.persistent({{"count", u64()}});
    // Changed, then freed instead of saved, or left borrowed: nothing reaches the state.
    m.routine("drop", {}, {{"gone", prim(dt::Primitive::Bool)}},
              bumped({{PFREE, {1}}, {ISNULL, {0, 1}}, {YIELD, {0, 0}}}));
    m.routine("leave", {}, {}, bumped({}));
    m.routine("bump", {}, {{"n", u64()}}, bumped({{YIELD, {2, 0}}, {PSAVE, {1}}}));
    auto d = m.call("drop");
    ASSERT_TRUE(d && !d->ErrData) << (d->ErrData ? d->ErrData->text() : "");
    // 0x02 is true: PFREE has also emptied $1, so the routine cannot go on using the slot it gave
    // back.
    EXPECT_EQ(d->OutData->GetRaw("gone")->bytes()[0], 0x02);
    auto l = m.call("leave");
    // The call itself succeeds and the exception arrives in its result. It is raised after the
    // last instruction, and its trace names only the root frame.
    ASSERT_TRUE(l && l->ErrData);
    EXPECT_EQ(l->ErrData->Kind, "builtin.StorageError");
    EXPECT_EQ(l->ErrData->Error, "slots not returned");
    EXPECT_EQ(l->ErrData->Trace, std::vector<std::string>{"runtime.root()"});
    auto b = m.call("bump");
    ASSERT_TRUE(b && !b->ErrData) << (b->ErrData ? b->ErrData->text() : "");
    // The counter starts from 0 again. Had either of the two earlier increments been stored, this
    // would be 2 or more.
    EXPECT_EQ(out_u64(*b, "n"), 1u);
}

// A memory value dispersed into a stored primitive and gathered back, for each primitive: of
// the field's own type it is stored and read back as it was, gathered into an empty register
// and over one that holds a value; of another type it is refused and nothing is stored.
TEST(V032Handlers, DisperseAndGatherStoredPrimitives) {
    constexpr uint8_t GATHER = 55;
    using Pr = dt::Primitive;
    struct Case {
        Pr field;
        Pr input;
        std::vector<uint8_t> data;
        const char* error;
    };
    // In the refused pairs nothing is converted, not even where the value would fit: a u64 3
    // cannot go into a u256 field, nor an i64 3 into a u64 field.
    const std::vector<Case> cases = {
        {Pr::U64, Pr::U64, u64_data(41), nullptr},
        {Pr::I64, Pr::I64, i64_data(-5), nullptr},
        {Pr::Bool, Pr::Bool, values::Data(values::Value::Bool(true)), nullptr},
        {Pr::String, Pr::String, values::Data(values::NewString("abc")), nullptr},
        {Pr::Bytes, Pr::Bytes, values::Data(values::NewBytes({1, 2})), nullptr},
        {Pr::Address, Pr::Address, values::Data(values::Value::Address(address(5))), nullptr},
        {Pr::U256, Pr::U256, values::Data(values::Value::U256(ulvo::runtime::U256(7))), nullptr},
        {Pr::U64, Pr::I64, i64_data(3), "not symmetric: [$1, $2]"},
        {Pr::I64, Pr::U64, u64_data(3), "not symmetric: [$1, $2]"},
        {Pr::String, Pr::Bytes, values::Data(values::NewBytes({1})), "not symmetric: [$1, $2]"},
        {Pr::U256, Pr::U64, u64_data(3), "not symmetric: [$1, $2]"},
    };
    for (bool over_input : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(dt::primitive_string(c.field)) + " <- " +
                         std::string(dt::primitive_string(c.input)));
            Machine m;
            m.persistent({{"f", prim(c.field)}});
            // $2 still holds the input, so gathering into it replaces a value, while $3 is empty
            // and has to receive one.
            const uint8_t to = over_input ? 2 : 3;
            m.routine("run", {{"x", prim(c.input)}}, {{"out", prim(c.field)}},
                      {{OBTAIN, {2, 0}},
                       {PLOAD, {1, 0}},
                       {DISPERSE, {1, 2}},
                       {GATHER, {to, 1}},
                       {PSAVE, {1}},
                       {YIELD, {to, 0}}});
            ulvo::runtime::zorn::Document in;
            // The input is handed over already encoded, which lets one loop serve all the
            // primitives.
            in.SetRaw("x", ulvo::runtime::zorn::Raw(c.data));
            auto r = m.call("run", std::move(in));
            ASSERT_TRUE(r) << r.error().message();
            if (c.error != nullptr) {
                expect_error(*r, "builtin.ValueError", c.error);
                // The mismatch stops the routine at DISPERSE, before PSAVE, so the borrowed slot
                // is dropped and storage stays empty.
                EXPECT_TRUE(m.local.entries().empty());
                continue;
            }
            ASSERT_FALSE(r->ErrData) << r->ErrData->text();
            const auto* out = r->OutData->GetRaw("out");
            ASSERT_NE(out, nullptr);
            EXPECT_EQ(std::vector<uint8_t>(out->bytes().begin(), out->bytes().end()), c.data);
            // The first field is stored under slot number 0, written as 32 big-endian bytes, and
            // its stored form is the same as the encoded input.
            EXPECT_EQ(m.local.entries().at(ulvo::runtime::U256(0).to_be32()), c.data);
        }
    }
}

TEST(V032Handlers, StateProtocolFailures) {
    struct Case {
        std::vector<Instruction> code;
        const char* kind;
        const char* message;
    };
    // Fields a and b take slots 0 and 1, so slot 2 is the first out of bounds. The second PLOAD
    // asks for slot 0 while $1 still has it. After the first PSAVE, $1 still refers to the slot,
    // so the second PSAVE is refused because the slot was already given back.
    const std::vector<Case> cases = {
        {{{PLOAD, {1, 2}}}, "builtin.AccessError", "persistent state field: out of bounds"},
        {{{PLOAD, {1, 0}}, {PLOAD, {2, 0}}}, "builtin.StorageError", "slot already borrowed"},
        {{{PLOAD, {1, 0}}, {PSAVE, {1}}, {PSAVE, {1}}},
         "builtin.StorageError",
         "slot already freed"},
        {{{CARGS, {1}}, {PSAVE, {1}}}, "builtin.NotImplemented", "does not implement storable: $1"},
    };
    for (const Case& c : cases) {
        Machine m;
        m.persistent({{"a", u64()}, {"b", u64()}});
        auto r = run(m, c.code);
        expect_error(r, c.kind, c.message);
    }
    // No persistent state was declared, and that has a message of its own instead of counting as a
    // slot out of bounds.
    Machine none;
    auto r = run(none, {{PLOAD, {1, 0}}});
    ASSERT_TRUE(r.ErrData);
    EXPECT_EQ(r.ErrData->Error, "logic has no persistent state");
}

constexpr uint8_t MAKE = 42, PMAKE = 43, VMAKE = 44, SIZEOF = 48, GROW = 49, SHRINK = 50,
                  APPEND = 52, MERGE = 53, HASKEY = 84, GENKEY = 85, GETKEY = 86, SETKEY = 87,
                  DELKEY = 88, GETSELF = 89;

// MAKE and VMAKE take a type through the pointer of a typedef element, which this adds and
// returns. The type must be one that can be encoded, as the result is dereferenced unchecked;
// builtin types are not.
uint64_t typedef_of(Machine& m, const dt::DatatypePtr& t) {
    return m.add(v032::logic::ElementKind::Typedef, *dt::Encode(t.get()));
}

// map[u64]string: entered as 10, 2, 7, written in key order; deleting and testing keys.
TEST(V032Handlers, MemoryMappings) {
    Machine m;
    const auto map =
        std::make_shared<dt::MappingType>(dt::Primitive::U64, prim(dt::Primitive::String));
    const uint64_t t = typedef_of(m, map);
    const uint64_t k10 = m.constant(dt::Primitive::U64, u64_data(10));
    const uint64_t k2 = m.constant(dt::Primitive::U64, u64_data(2));
    const uint64_t k7 = m.constant(dt::Primitive::U64, u64_data(7));
    const uint64_t v = m.constant(dt::Primitive::String, {0x06, 'v'});
    // $9 is reused for each pointer, and the one text in $2 is stored under all three keys. The
    // keys go in as 10, 2, 7, so an encoding that kept the order of insertion would be noticed
    // below.
    auto r = run(m,
                 {ldptr(9, t),
                  {MAKE, {1, 9}},
                  ldptr(9, v),
                  {CONST, {2, 9}},
                  ldptr(9, k10),
                  {CONST, {3, 9}},
                  {SETKEY, {1, 3, 2}},
                  ldptr(9, k2),
                  {CONST, {4, 9}},
                  {SETKEY, {1, 4, 2}},
                  ldptr(9, k7),
                  {CONST, {5, 9}},
                  {SETKEY, {1, 5, 2}},
                  {SERIAL, {0, 1}},
                  {YIELD, {0, 0}}},
                 prim(dt::Primitive::Bytes));
    ASSERT_FALSE(r.ErrData) << r.ErrData->text();
    // The serialised bytes are a word holding the pack 2, "v", 7, "v", 10, "v".
    std::vector<uint8_t> word;
    ASSERT_TRUE(ulvo::runtime::zorn::older::Dezornize(&word, r.OutData->GetRaw("out")->bytes()));
    auto d = ulvo::runtime::zorn::older::NewDezornizer(word);
    ASSERT_TRUE(d);
    auto pack = d->DezornizePacked();
    ASSERT_TRUE(pack);
    std::vector<uint64_t> keys;
    // The pack has no count or separators to go by, so keys and values are read in turn until it
    // is used up.
    while (!pack->Done()) {
        keys.push_back(*pack->DezornizeUint());
        EXPECT_EQ(*pack->DezornizeString(), "v");
    }
    EXPECT_EQ(keys, (std::vector<uint64_t>{2, 7, 10}));
    auto back = values::NewMemoryRegister(map, word);
    ASSERT_TRUE(back) << back.error().message();
    // Decoding the bytes and encoding them again gives the same bytes, so the form does not depend
    // on how the map was filled.
    EXPECT_EQ(values::Data(*back), word);

    struct Case {
        std::vector<Instruction> tail;
        const char* kind;
        const char* message;
    };
    // Each tail starts with an empty map in $1, a text in $2 and the u64 key 1 in $3. So {GETKEY,
    // {0, 1, 3}} has a key of the right type that is absent, {GETKEY, {0, 1, 2}} offers a text as
    // a key, and {GETKEY, {0, 2, 3}} looks for a key in the text itself.
    const std::vector<Case> cases = {
        {{{GETKEY, {0, 1, 3}}}, "builtin.AccessError", "map key does not exist"},
        {{{GETKEY, {0, 1, 2}}}, "builtin.TypeError", "invalid map key"},
        {{{GETKEY, {0, 2, 3}}}, "builtin.NotImplemented", "does not implement keyable: $2"},
        {{{CARGS, {6}}, {GETKEY, {0, 1, 6}}},
         "builtin.NotImplemented",
         "does not implement hashable: $6"},
        {{{SETKEY, {1, 3, 3}}}, "builtin.TypeError", "invalid map value"},
    };
    for (const Case& c : cases) {
        Machine k;
        const uint64_t tk = typedef_of(k, map);
        const uint64_t key = k.constant(dt::Primitive::U64, u64_data(1));
        const uint64_t text = k.constant(dt::Primitive::String, {0x06});
        std::vector<Instruction> code = {ldptr(9, tk),    {MAKE, {1, 9}}, ldptr(9, text),
                                         {CONST, {2, 9}}, ldptr(9, key),  {CONST, {3, 9}}};
        code.insert(code.end(), c.tail.begin(), c.tail.end());
        auto f = run(k, code);
        expect_error(f, c.kind, c.message);
    }

    // GENKEY always costs 30 on a memory mapping; HASKEY 15; DELKEY of a missing key is fine.
    Machine g;
    const uint64_t tg = typedef_of(g, map);
    const uint64_t key = g.constant(dt::Primitive::U64, u64_data(1));
    auto gen = run(g,
                   {ldptr(9, tg),
                    {MAKE, {1, 9}},
                    ldptr(9, key),
                    {CONST, {3, 9}},
                    {GENKEY, {4, 1, 3}},
                    {HASKEY, {5, 1, 3}},
                    {DELKEY, {1, 3}},
                    {YIELD, {5, 0}}},
                   prim(dt::Primitive::Bool));
    ASSERT_FALSE(gen.ErrData) << gen.ErrData->text();
    // 0x01 is false: HASKEY ran after GENKEY, so making the key does not enter it into the map.
    EXPECT_EQ(gen.OutData->GetRaw("out")->bytes()[0], 0x01);
    EXPECT_EQ(gen.FuelUsed, 10u + 20u + 10u + 20u + 30u + 15u + 20u + 5u);
}

TEST(V032Handlers, VariableArrays) {
    Machine m;
    const auto va = std::make_shared<dt::VarrayType>(u64());
    const uint64_t t = typedef_of(m, va);
    const uint64_t three = m.constant(dt::Primitive::U64, u64_data(3));
    // The length goes 3 from VMAKE, 4 after GROW, 3 after SHRINK and 4 after APPEND. Merging the
    // array with itself then gives 8, which also shows that one register can serve as both
    // operands.
    auto r = run(m,
                 {ldptr(9, t),
                  ldptr(8, three),
                  {CONST, {2, 8}},
                  {VMAKE, {1, 9, 2}},
                  {GROW, {1}},
                  {SHRINK, {1}},
                  {APPEND, {1, 2}},
                  {MERGE, {3, 1, 1}},
                  {SIZEOF, {0, 3}},
                  {YIELD, {0, 0}}},
                 u64());
    ASSERT_FALSE(r.ErrData) << r.ErrData->text();
    EXPECT_EQ(out_u64(r, "out"), 8u);
    // The 25 belongs to VMAKE: 10 and 5 for each of the three entries.
    EXPECT_EQ(r.FuelUsed, 10u + 10u + 20u + 25u + 10u + 5u + 20u + 30u + 20u + 5u);

    struct Case {
        std::vector<Instruction> code;
        const char* kind;
        const char* message;
    };
    // Primitive codes 0 (null) and 8 lie just outside the range 1 to 7 that PMAKE accepts. Pointer
    // 30 (0x1e) is past the elements of a machine that holds only the routine.
    const std::vector<Case> cases = {
        {{{PMAKE, {0, 8}}}, "builtin.TypeError", "undeclarable primitive type: 0x8"},
        {{{PMAKE, {0, 0}}}, "builtin.TypeError", "undeclarable primitive type: 0x0"},
        {{{PMAKE, {1, 5}}, {APPEND, {1, 1}}},
         "builtin.NotImplemented",
         "does not implement appendable: $1"},
        {{ldptr(9, 30), {MAKE, {0, 9}}},
         "builtin.ReferenceNotFound",
         "typedef 0x1e not found: could not find element at 0x1e"},
    };
    for (const Case& c : cases) {
        Machine k;
        auto f = run(k, c.code);
        expect_error(f, c.kind, c.message);
    }
}

// VMAKE pays for its length before making the entries: a length the tank cannot pay, even
// one whose price wraps, makes nothing.
TEST(V032Handlers, VmakeChecksItsFuelFirst) {
    // At 5 an entry, 1000 entries cost more than the tank holds. The second length is 2^64 / 5
    // rounded up, whose price is 2^64 + 4 and wraps to 4: a check on the wrapped number would let
    // it through and then try to make that many entries.
    for (uint64_t n : {uint64_t{1000}, ~uint64_t{0} / 5 + 1, ~uint64_t{0}}) {
        Machine m;
        m.tank = std::make_unique<LimitedTank>(1000);
        const uint64_t t = typedef_of(m, std::make_shared<dt::VarrayType>(u64()));
        const uint64_t len = m.constant(dt::Primitive::U64, u64_data(n));
        auto r = run(m, {ldptr(9, t), ldptr(8, len), {CONST, {2, 8}}, {VMAKE, {1, 9, 2}}});
        ASSERT_TRUE(r.ErrData);
        EXPECT_EQ(r.ErrData->Kind, "builtin.FuelExhausted") << n;
        // Two pointer loads and a CONST make 40. The refused VMAKE adds nothing, and the rest of
        // the 1000 stays in the tank.
        EXPECT_EQ(r.FuelUsed, 40u);
    }
}

TEST(V032Handlers, SelfOutsideMethods) {
    Machine m;
    // "run" is a plain routine and not a method, so it has no receiver to fetch.
    auto r = run(m, {{GETSELF, {0}}});
    ASSERT_TRUE(r.ErrData);
    EXPECT_EQ(r.ErrData->Error, "cannot retrieve self outside method calls");
}

constexpr uint8_t SETFLD = 83, THROW = 7, SETSELF = 90, BUILD = 64;

// A class "Point" {x u64, y u64} whose "__str__" is a method of the logic giving "pt".
struct PointLogic {
    // The order in which elements are added matters: the text is element 0, the method element 1
    // and the class element 2. Anything a test adds has to come after construction, or the pointer
    // in the class table would be wrong.
    Machine m;
    std::shared_ptr<dt::ClassType> type;
    uint64_t type_ptr = 0;

    PointLogic() {
        // The method's element comes first, so its pointer is known to the class table.
        const uint64_t text = m.constant(dt::Primitive::String, {0x06, 'p', 't'});
        // Maps method code 8 to element 1, before that element exists. Code and Point in the
        // method below have to repeat the same two numbers.
        type = std::make_shared<dt::ClassType>("Point", dt::NewFields({{"x", u64()}, {"y", u64()}}),
                                               dt::MethodTable{{8, 1}});
        v032::RoutineMethod str;
        str.CallFields.Inputs = dt::NewFields({});
        str.CallFields.Outputs = dt::NewFields({{"s", prim(dt::Primitive::String)}});
        str.Name = "__str__";
        str.Point = 1;
        str.Code = 8;
        str.Datatype = type;
        // The method's registers are its own: it loads the pointer into $0 and the text into $1,
        // whatever the caller keeps there.
        str.Instructs = {ldptr(0, text), {CONST, {1, 0}}, {YIELD, {1, 0}}};
        m.add(v032::logic::ElementKind::Method, *str.Encode());
        // The class is encoded with its method table, so the type that MAKE builds from this
        // pointer finds "__str__" in the logic.
        type_ptr = m.add(v032::logic::ElementKind::Class, *dt::Encode(type.get()));
    }
};

TEST(V032Handlers, ClassFieldsAndMethods) {
    PointLogic p;
    const uint64_t seven = p.m.constant(dt::Primitive::U64, u64_data(7));
    // y is set to 7, then x is read as 0 from the new object, so ADD gives 0 + 7 and x becomes 7
    // as well. GETFLD takes destination, object and slot; SETFLD takes object, slot and value.
    auto r = run(p.m,
                 {ldptr(9, p.type_ptr),
                  {MAKE, {1, 9}},
                  ldptr(9, seven),
                  {CONST, {2, 9}},
                  {SETFLD, {1, 1, 2}},
                  {GETFLD, {3, 1, 0}},
                  {ADD, {4, 3, 2}},
                  {SETFLD, {1, 0, 4}},
                  {SERIAL, {0, 1}},
                  {YIELD, {0, 0}}},
                 prim(dt::Primitive::Bytes));
    ASSERT_FALSE(r.ErrData) << r.ErrData->text();
    std::vector<uint8_t> word;
    ASSERT_TRUE(ulvo::runtime::zorn::older::Dezornize(&word, r.OutData->GetRaw("out")->bytes()));
    // The bytes carry only the field values, so they are decoded against the class type. Reading
    // the fields by slot then shows both writes.
    auto back = values::NewMemoryRegister(p.type, word);
    ASSERT_TRUE(back) << back.error().message();
    EXPECT_EQ(values::memory_of(*values::FieldGet(*back, 0)).as_u64(), 7u);
    EXPECT_EQ(values::memory_of(*values::FieldGet(*back, 1)).as_u64(), 7u);

    // THROW names the class and takes the text of its own "__str__", which runs in its frame.
    PointLogic t;
    auto thrown = run(t.m, {ldptr(9, t.type_ptr), {MAKE, {1, 9}}, {THROW, {1}}});
    ASSERT_TRUE(thrown.ErrData);
    EXPECT_EQ(thrown.ErrData->Kind, "Point");
    EXPECT_EQ(thrown.ErrData->Error, "pt");
    EXPECT_FALSE(thrown.ErrData->Revert);

    struct Case {
        std::vector<Instruction> tail;
        const char* kind;
        const char* message;
    };
    // The class has slots 0 and 1, and a read and a write of slot 2 fail with different messages.
    // $3 is empty in the first three cases: {SETFLD, {1, 2, 3}} still complains about the slot, so
    // the slot is checked before the value, and at the valid slot 0 the empty value is refused as
    // "not a u64".
    const std::vector<Case> cases = {
        {{{GETFLD, {0, 1, 2}}}, "builtin.AccessError", "invalid class field: &2"},
        {{{SETFLD, {1, 2, 3}}}, "builtin.AccessError", "invalid field slot: &2"},
        {{{SETFLD, {1, 0, 3}}}, "builtin.TypeError", "invalid field value: not a u64"},
        {{{CARGS, {3}}, {BUILD, {1, 3}}},
         "builtin.NotImplemented",
         "Point does not implement __build__"},
    };
    for (const Case& c : cases) {
        PointLogic k;
        std::vector<Instruction> code = {ldptr(9, k.type_ptr), {MAKE, {1, 9}}};
        code.insert(code.end(), c.tail.begin(), c.tail.end());
        auto f = run(k.m, code);
        expect_error(f, c.kind, c.message);
    }
}

} // namespace v032_handlers_test_cases
} // namespace
