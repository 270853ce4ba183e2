// The quick special methods against the built-in method bodies of both engines that take
// them, over operands at the edges of u64, i64 and u256 and a few seeded random ones.

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "ulvo/runtime/common/quick_special.h"
#include "ulvo/runtime/v032/values/methods.h"
#include "ulvo/runtime/v040/values/methods.h"

namespace {

namespace quick = ulvo::runtime::quick;
using ulvo::runtime::U256;

constexpr uint8_t kCodes[] = {4, 5, 6, 7}; // __lt__, __gt__, __eq__, __bool__

// These values also serve as the i64 operands after a cast. 0x7fffffffffffffff and
// 0x8000000000000000 then become the largest and smallest int64_t, and the last two edges become
// -2 and -1.
std::vector<uint64_t> u64_pool() {
    std::vector<uint64_t> v = {0,
                               1,
                               2,
                               0x7fffffffffffffff,
                               0x8000000000000000,
                               std::numeric_limits<uint64_t>::max() - 1,
                               std::numeric_limits<uint64_t>::max()};
    std::mt19937_64 rng(49);
    for (int i = 0; i < 6; ++i) {
        v.push_back(rng());
    }
    return v;
}

// 2^192 - 1 and 2^192 are both in the list: the smaller one has the larger low words, so a
// comparison that does not start from the top word gets this pair wrong.
std::vector<U256> u256_pool() {
    std::vector<U256> v = {
        U256(0),          U256(1),     U256(std::numeric_limits<uint64_t>::max()),
        U256(0, 1, 0, 0), U256::max(), U256(~0ull, ~0ull, ~0ull, 0),
        U256(0, 0, 0, 1)};
    std::mt19937_64 rng(50);
    for (int i = 0; i < 6; ++i) {
        v.push_back(U256(rng(), rng(), rng(), rng()));
    }
    return v;
}

// A policy that allows every quick method and counts what it spends.
struct Allow {
    quick::Costs costs_;
    uint64_t spent = 0;
    const quick::Costs& costs() const { return costs_; }
    bool room() const { return true; }
    bool affords(uint64_t) const { return true; }
    bool spend(uint64_t cost) {
        spent += cost;
        return true;
    }
};

// Every pair of values of one kind, every code: the quick answer, and the one the engines take
// with its method's cost spent, is the method body's first output, and none exactly where the
// kind has no such method.
template <class Vals, class Table>
void agree(const Table& table, quick::Kind kind, const std::vector<typename Vals::Value>& pool) {
    using Value = typename Vals::Value;
    using P = typename Vals::Primitive;
    // The costs are read from the engine's own methods. Primitives other than the one under test
    // get null, because `table` holds the methods of this kind alone.
    Allow allow{quick::Costs::read<P>([&](P p, uint8_t code) {
        return p == quick::primitive_of<P>(kind) ? table[code].get() : nullptr;
    })};
    for (uint8_t code : kCodes) {
        const auto& m = table[code];
        for (const Value& x : pool) {
            for (const Value& y : pool) {
                // special() is given y even for code 7, while try_special below gets null for it.
                // Their answers must still match, so y cannot influence that code.
                const std::optional<bool> q = quick::special(code, kind, x, &y);
                const uint64_t before = allow.spent;
                const std::optional<bool> t =
                    quick::try_special(allow, code, x, code == 7 ? nullptr : &y);
                // Two empty optionals compare equal, so this also covers codes without a method.
                EXPECT_EQ(t, q) << int(code);
                // A missing answer must cost nothing, since the cost is added only when a method
                // exists and was answered.
                EXPECT_EQ(allow.spent - before, m && t ? m->Cost : 0) << int(code);
                // Must come before the method is run: m is null here, and the only thing left to
                // check is that the quick path gives no answer either.
                if (!m) {
                    EXPECT_FALSE(q.has_value()) << int(code);
                    continue;
                }
                typename Vals::Self self{m->Mutable, x};
                typename Vals::RegisterSet in;
                // Code 7 looks only at the receiver, so its register set stays empty.
                if (code != 7) {
                    in.Set(0, y);
                }
                auto out = m->Run(self, in);
                // A failed ASSERT returns from agree(), so neither optional is dereferenced while
                // empty.
                ASSERT_TRUE(out.has_value()) << int(code);
                ASSERT_TRUE(q.has_value()) << int(code);
                EXPECT_EQ(*q, out->Get(0).as_bool()) << int(code);
            }
        }
    }
}

// Builds the operand lists once for an engine's Value type, then runs each kind against that
// engine's method table. The primitive and the quick::Kind in a call below must name the same
// type, or the costs would be read for the wrong one.
template <class Vals> void every_kind() {
    using Value = typename Vals::Value;
    using P = typename Vals::Primitive;
    std::vector<Value> bools = {Value::Bool(false), Value::Bool(true)};
    std::vector<Value> u64s, i64s, u256s;
    for (uint64_t n : u64_pool()) {
        u64s.push_back(Value::U64(n));
        i64s.push_back(Value::I64(static_cast<int64_t>(n)));
    }
    for (const U256& n : u256_pool()) {
        u256s.push_back(Value::U256(n));
    }
    // Among in-place values, one form is one type, and another form another type.
    for (const auto* xs : {&bools, &u64s, &i64s, &u256s}) {
        for (const auto* ys : {&bools, &u64s, &i64s, &u256s}) {
            // First against last gives two different values within one list, such as false and
            // true, so a match has to come from the type and not from equal contents.
            const Value& x = xs->front();
            const Value& y = ys->back();
            EXPECT_EQ(quick::same_in_place(x, y), Vals::Type(x)->Equals(*Vals::Type(y)));
        }
    }
    agree<Vals>(Vals::BuiltinMethods(P::Bool), quick::Kind::Bool, bools);
    agree<Vals>(Vals::BuiltinMethods(P::U64), quick::Kind::U64, u64s);
    agree<Vals>(Vals::BuiltinMethods(P::I64), quick::Kind::I64, i64s);
    agree<Vals>(Vals::BuiltinMethods(P::U256), quick::Kind::U256, u256s);
}

// Gives the templates above one set of names for an engine. V032 has the same members, so anything
// new that agree() or every_kind() uses must be added to both.
struct V040 {
    using Value = ulvo::runtime::v040::values::Value;
    using Self = ulvo::runtime::v040::values::Self;
    using RegisterSet = ulvo::runtime::v040::values::RegisterSet;
    using Primitive = ulvo::runtime::v040::datatypes::Primitive;
    static auto BuiltinMethods(Primitive p) {
        // The full qualification is needed: a plain BuiltinMethods(p) would find this member
        // itself. The same goes for Type.
        return ulvo::runtime::v040::values::BuiltinMethods(p);
    }
    static const auto& Type(const Value& v) { return ulvo::runtime::v040::values::Type(v); }
};
struct V032 {
    using Value = ulvo::runtime::v032::values::Value;
    using Self = ulvo::runtime::v032::values::Self;
    using RegisterSet = ulvo::runtime::v032::values::RegisterSet;
    using Primitive = ulvo::runtime::v032::datatypes::Primitive;
    static auto BuiltinMethods(Primitive p) {
        return ulvo::runtime::v032::values::BuiltinMethods(p);
    }
    static const auto& Type(const Value& v) { return ulvo::runtime::v032::values::Type(v); }
};

TEST(QuickSpecial, AgreesWithTheMethodBodiesOf040) {
    every_kind<V040>();
}

TEST(QuickSpecial, AgreesWithTheMethodBodiesOf032) {
    every_kind<V032>();
}

} // namespace
