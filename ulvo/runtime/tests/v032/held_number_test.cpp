// The in-place number path against the generic one: the same routines over boundary and
// random operands give the same value or exception and the same fuel either way.

#include <random>
#include <span>

#include "ulvo/runtime/common/held_number.h"
#include "ulvo/runtime/tests/v032/machine.h"
#include "ulvo/runtime/v032/values/access.h"

namespace {
namespace v032_held_number_test {

using namespace v032_test;
namespace held = ulvo::runtime::held;

constexpr uint8_t YIELD = 5, CONST = 16, INCR = 99, DECR = 100, ADD = 101, SUB = 102, MUL = 103,
                  DIV = 104, MOD = 105;

struct Paths {
    explicit Paths(bool on) { held::enabled = on; }
    ~Paths() { held::enabled = true; }
};

struct Op {
    uint8_t code;
    bool unary;
};

// A routine per operation, named by its opcode: a and b as constants in registers 1 and 2, a
// also in 3, so that the first result overwrites a value of its own form; the operation on
// (3, 1, 2), then on (3, 3, 2); register 3 yielded.
void routines(Machine& m, const values::Value& a, const values::Value& b, std::span<const Op> ops) {
    const dt::DatatypePtr t = values::Type(a);
    const auto p = *dt::primitive_of(*t);
    const uint64_t ca = m.constant(p, values::Data(a));
    const uint64_t cb = m.constant(p, values::Data(b));
    for (const Op& op : ops) {
        std::vector<Instruction> code{ldptr(9, ca),    {CONST, {1, 9}}, ldptr(9, cb),
                                      {CONST, {2, 9}}, ldptr(9, ca),    {CONST, {3, 9}}};
        if (op.unary) {
            code.push_back({op.code, {3}});
            code.push_back({op.code, {3}});
        } else {
            code.push_back({op.code, {3, 1, 2}});
            code.push_back({op.code, {3, 3, 2}});
        }
        code.push_back({YIELD, {3, 0}});
        m.routine(std::to_string(op.code), {}, {{"out", t}}, std::move(code));
    }
}

// The output or "kind: message" of the operation's routine, and the fuel the call burnt (the
// tank counts every call's).
std::string run(Machine& m, const Op& op) {
    const uint64_t before = m.tank->Consumed();
    auto r = m.call(std::to_string(op.code));
    if (!r) {
        return "error: " + r.error().message();
    }
    std::string got;
    if (r->ErrData) {
        got = r->ErrData->Kind + ": " + r->ErrData->Error;
    } else {
        for (uint8_t byte : r->OutData->GetRaw("out")->bytes()) {
            got += std::to_string(byte) + ".";
        }
    }
    return got + " @" + std::to_string(r->FuelUsed - before);
}

TEST(V032HeldNumber, SameAsTheGenericPath) {
    using values::Value;
    const Op ops[] = {{ADD, false}, {SUB, false}, {MUL, false}, {DIV, false},
                      {MOD, false}, {INCR, true}, {DECR, true}};
    const uint64_t max = ~uint64_t{0};
    const int64_t imin = std::numeric_limits<int64_t>::min(),
                  imax = std::numeric_limits<int64_t>::max();
    const U256 top = ~U256(0);
    std::vector<std::pair<Value, Value>> cases = {
        {Value::U64(max), Value::U64(1)},
        {Value::U64(0), Value::U64(1)},
        {Value::U64(7), Value::U64(0)},
        {Value::U64(1ull << 32), Value::U64(1ull << 32)},
        {Value::I64(imin), Value::I64(-1)},
        {Value::I64(imax), Value::I64(1)},
        {Value::I64(-7), Value::I64(2)},
        {Value::I64(5), Value::I64(0)},
        {Value::U256(top), Value::U256(U256(1))},
        {Value::U256(U256(0)), Value::U256(U256(1))},
        {Value::U256(U256(9)), Value::U256(U256(0))},
        {Value::U256(U256(0, 0, 0, max >> 1)), Value::U256(U256(max))},
    };
    std::mt19937_64 rng(49);
    for (int k = 0; k < 4; ++k) {
        cases.push_back({Value::U64(rng() >> (rng() % 64)), Value::U64(rng() >> (rng() % 64))});
        cases.push_back({Value::I64(static_cast<int64_t>(rng()) >> (rng() % 64)),
                         Value::I64(static_cast<int64_t>(rng()) >> (rng() % 64))});
        cases.push_back(
            {Value::U256(U256(rng(), rng(), rng() % 2 ? rng() : 0, rng() % 2 ? max : 0)),
             Value::U256(U256(rng() >> (rng() % 64)))});
    }
    for (const auto& [a, b] : cases) {
        Machine m;
        routines(m, a, b, ops);
        for (const Op& o : ops) {
            std::string generic;
            {
                Paths off(false);
                generic = run(m, o);
            }
            EXPECT_EQ(run(m, o), generic) << "op " << int(o.code);
        }
    }
}

} // namespace v032_held_number_test
} // namespace
