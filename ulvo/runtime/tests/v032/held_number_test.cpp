// The in-place number path against the generic one: the same routines over boundary and
// random operands give the same value or exception and the same fuel either way.

#include <random>
#include <span>

#include "ulvo/runtime/common/call_memory.h"
#include "ulvo/runtime/common/held_number.h"
#include "ulvo/runtime/tests/held_paths.h"
#include "ulvo/runtime/tests/v032/machine.h"
#include "ulvo/runtime/v032/values/access.h"
#include "ulvo/runtime/v032/values/list.h"

namespace {
namespace v032_held_number_test {

using namespace v032_test;
namespace held = ulvo::runtime::held;

constexpr uint8_t YIELD = 5, CONST = 16, INCR = 99, DECR = 100, ADD = 101, SUB = 102, MUL = 103,
                  DIV = 104, MOD = 105;

using held_paths::same_either_way;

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
std::string outcome(const ulvo::runtime::Result<v032::CallResult>& r, uint64_t before) {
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
std::string run(Machine& m, const Op& op) {
    const uint64_t before = m.tank->Consumed();
    return outcome(m.call(std::to_string(op.code)), before);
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
        Machine quick, generic;
        generic.lib = &generic_library();
        routines(quick, a, b, ops);
        routines(generic, a, b, ops);
        for (const Op& o : ops) {
            EXPECT_EQ(run(quick, o), run(generic, o)) << "op " << int(o.code);
        }
    }
}

// Arithmetic with a stored u64 (the persistent count, loaded as its storage form) on either
// side, or both, or as the destination, against the generic path under every fuel limit: the
// stored zero and an input a of the case's type. An i64 input is asymmetric to the count.
TEST(V032HeldNumber, StoredOperandsSameAsTheGenericPath) {
    constexpr uint8_t OBTAIN = 4, PLOAD = 128, PFREE = 130;
    // The count into 1, a into 2, then the case's steps; 1 freed and 3 yielded.
    const std::vector<Instruction> head{{PLOAD, {1, 0}}, {OBTAIN, {2, 0}}};
    struct Case {
        std::string what;
        std::vector<Instruction> code;
    };
    const std::vector<Case> cases = {
        {"stored + memory", {{ADD, {3, 1, 2}}}},
        {"memory + stored", {{ADD, {3, 2, 1}}}},
        {"stored + stored", {{ADD, {3, 1, 1}}}},
        {"stored - memory", {{SUB, {3, 1, 2}}}},
        {"memory - stored", {{SUB, {3, 2, 1}}}},
        {"stored * memory", {{MUL, {3, 1, 2}}}},
        {"memory / stored", {{DIV, {3, 2, 1}}}},
        {"stored / memory", {{DIV, {3, 1, 2}}}},
        {"memory % stored", {{MOD, {3, 2, 1}}}},
        {"into the stored register", {{ADD, {1, 1, 2}}, {ADD, {3, 1, 2}}}},
    };
    const uint64_t max = ~uint64_t{0};
    const values::Value inputs[] = {values::Value::U64(0), values::Value::U64(7),
                                    values::Value::U64(max), values::Value::I64(-3)};
    const dt::DatatypePtr u64t = dt::primitive(dt::Primitive::U64);
    for (const values::Value& a : inputs) {
        for (const Case& c : cases) {
            std::vector<Instruction> code = held_paths::then(head, c.code);
            code.push_back({PFREE, {1}});
            code.push_back({YIELD, {3, 0}});
            ulvo::runtime::zorn::Document in;
            in.SetRaw("a", ulvo::runtime::zorn::Raw(values::Data(a)));
            // The outcome and fuel of one call on a fresh instance, whose tank holds `fuel`.
            auto once = [&](bool quick, uint64_t fuel) {
                Machine m;
                if (!quick) {
                    m.lib = &generic_library();
                }
                if (fuel != max) {
                    m.tank = std::make_unique<v032_test::LimitedTank>(fuel);
                }
                m.persistent({{"count", u64t}});
                m.routine("run", {{"a", values::Type(a)}}, {{"out", values::Type(a)}}, code);
                return outcome(m.call("run", in), 0);
            };
            const std::string what =
                c.what + " a " + values::Type(a)->String() + " " + std::to_string(a.as_u64());
            const std::string full =
                same_either_way([&](bool quick) { return once(quick, max); }, what);
            const uint64_t fuel = std::stoull(full.substr(full.rfind('@') + 1));
            for (uint64_t f = 0; f <= fuel; ++f) {
                same_either_way([&](bool quick) { return once(quick, f); },
                                what + " with fuel " + std::to_string(f));
            }
        }
    }
}

// The quick GETIDX and APPEND of lists with unboxed entries against the generic path: a list a
// in register 1 and b in register 2, the instructions, then register 3 yielded; the same result
// and fuel either way, under tanks that refuse each of the call's charges and under call
// memory bounds around the entries taken.
TEST(V032HeldNumber, ListIndexAndAppendSameAsTheGenericPath) {
    using values::Value;
    constexpr uint8_t OBTAIN = 4, COPY = 36, SIZEOF = 48, GROW = 49, APPEND = 52, GETIDX = 80;
    const auto u64t = u64(), i64t = prim(dt::Primitive::I64), boolt = prim(dt::Primitive::Bool),
               u256t = prim(dt::Primitive::U256);
    auto varray = [](const dt::DatatypePtr& e) { return std::make_shared<dt::VarrayType>(e); };
    auto list = [](const dt::DatatypePtr& e, std::vector<Value> items) {
        std::vector<std::optional<Value>> entries(items.begin(), items.end());
        return values::Data(*values::NewMemoryVarrayFromValues(e, std::move(entries)));
    };
    const uint64_t max = ~uint64_t{0};
    const auto u = list(u64t, {Value::U64(1), Value::U64(max), Value::U64(9)});
    const auto b2 = list(boolt, {Value::Bool(true), Value::Bool(false)});
    const auto i2 = list(i64t, {Value::I64(-1), Value::I64(7)});
    const auto w = list(u256t, {Value::U256(U256(5))});
    const dt::DatatypePtr array = std::make_shared<dt::ArrayType>(u64t, 3);
    // The last entry into register 3.
    const std::vector<Instruction> last{{SIZEOF, {4, 1}}, {DECR, {4}}, {GETIDX, {3, 1, 4}}};
    using held_paths::then;
    struct Case {
        const char* what;
        dt::DatatypePtr ta, tb, tx;
        std::vector<uint8_t> a;
        Value b;
        std::vector<Instruction> code;
    };
    const Case cases[] = {
        {"read", varray(u64t), u64t, u64t, u, Value::U64(1), {{GETIDX, {3, 1, 2}}}},
        {"read the first", varray(u64t), u64t, u64t, u, Value::U64(0), {{GETIDX, {3, 1, 2}}}},
        {"read at the size", varray(u64t), u64t, u64t, u, Value::U64(3), {{GETIDX, {3, 1, 2}}}},
        {"read at the largest index",
         varray(u64t),
         u64t,
         u64t,
         u,
         Value::U64(max),
         {{GETIDX, {3, 1, 2}}}},
        {"read by an i64", varray(u64t), i64t, u64t, u, Value::I64(1), {{GETIDX, {3, 1, 2}}}},
        {"read by nothing", varray(u64t), u64t, u64t, u, Value::U64(1), {{GETIDX, {3, 1, 9}}}},
        {"read over the list",
         varray(u64t),
         u64t,
         u64t,
         u,
         Value::U64(2),
         {{GETIDX, {1, 1, 2}}, {COPY, {3, 1}}}},
        {"read over the index",
         varray(u64t),
         u64t,
         u64t,
         u,
         Value::U64(2),
         {{GETIDX, {2, 1, 2}}, {COPY, {3, 2}}}},
        {"read an array", array, u64t, u64t, u, Value::U64(2), {{GETIDX, {3, 1, 2}}}},
        {"read bools", varray(boolt), u64t, boolt, b2, Value::U64(1), {{GETIDX, {3, 1, 2}}}},
        {"read i64s", varray(i64t), u64t, i64t, i2, Value::U64(0), {{GETIDX, {3, 1, 2}}}},
        {"read boxed u256s", varray(u256t), u64t, u256t, w, Value::U64(0), {{GETIDX, {3, 1, 2}}}},
        {"read an absent entry", varray(u64t), u64t, u64t, u, Value::U64(0),
         then({{GROW, {1}}}, last)},
        {"read past an absent entry",
         varray(u64t),
         u64t,
         u64t,
         u,
         Value::U64(1),
         {{GROW, {1}}, {GETIDX, {3, 1, 2}}}},
        {"append, then read it", varray(u64t), u64t, u64t, u, Value::U64(max),
         then({{APPEND, {1, 2}}}, last)},
        {"append after an absent entry", varray(u64t), u64t, u64t, u, Value::U64(4),
         then({{GROW, {1}}, {APPEND, {1, 2}}}, last)},
        {"append a bool", varray(boolt), boolt, boolt, b2, Value::Bool(true),
         then({{APPEND, {1, 2}}}, last)},
        {"append an i64 to u64s", varray(u64t), i64t, u64t, u, Value::I64(4),
         then({{APPEND, {1, 2}}}, last)},
        {"append a u64 to bools", varray(boolt), u64t, boolt, b2, Value::U64(1),
         then({{APPEND, {1, 2}}}, last)},
        {"append the list to itself",
         varray(u64t),
         u64t,
         u64t,
         u,
         Value::U64(1),
         {{APPEND, {1, 1}}}},
        {"append to an array", array, u64t, u64t, u, Value::U64(1), {{APPEND, {1, 2}}}},
        {"append a u256", varray(u256t), u256t, u256t, w, Value::U256(U256(9)),
         then({{APPEND, {1, 2}}}, last)},
    };
    for (const Case& c : cases) {
        std::vector<Instruction> code{{OBTAIN, {1, 0}}, {OBTAIN, {2, 1}}};
        code.insert(code.end(), c.code.begin(), c.code.end());
        code.push_back({YIELD, {3, 0}});
        ulvo::runtime::zorn::Document in;
        in.SetRaw("a", ulvo::runtime::zorn::Raw(c.a));
        in.SetRaw("b", ulvo::runtime::zorn::Raw(values::Data(c.b)));
        // The outcome and fuel of one call on a fresh instance, whose tank holds `fuel`.
        auto once = [&](bool quick, uint64_t fuel) {
            Machine m;
            if (!quick) {
                m.lib = &generic_library();
            }
            if (fuel != max) {
                m.tank = std::make_unique<v032_test::LimitedTank>(fuel);
            }
            m.routine("run", {{"a", c.ta}, {"b", c.tb}}, {{"out", c.tx}}, code);
            return outcome(m.call("run", in), 0);
        };
        auto both = [&](uint64_t fuel, const std::string& where) {
            return same_either_way([&](bool quick) { return once(quick, fuel); }, c.what + where);
        };
        const std::string full = both(max, "");
        const uint64_t fuel = std::stoull(full.substr(full.rfind('@') + 1));
        // Every cost is a multiple of 5: each charge refused one unit short.
        for (uint64_t short_of = 5; short_of <= fuel; short_of += 5) {
            both(short_of - 1, " with fuel " + std::to_string(short_of - 1));
        }
        for (uint64_t entries = 0; entries <= 8; ++entries) {
            ulvo::runtime::ScopedCallMemoryBound bound(entries * ulvo::runtime::kEntryBytes);
            both(max, " in " + std::to_string(entries) + " entries");
        }
    }
}

} // namespace v032_held_number_test
} // namespace
