// The in-place number path against the generic one: the same programs over boundary and random
// operands give the same value or exception and the same effort either way.

#include <gtest/gtest.h>

#include <random>
#include <span>

#include "ulvo/runtime/common/held_number.h"
#include "ulvo/runtime/tests/v040/logic.h"
#include "ulvo/runtime/tests/zorn_test_util.h"

namespace v040_held_number_test {

using namespace v040_test;
using ulvo::runtime::Instruction;
using zorn_test::hexs;

namespace held = ulvo::runtime::held;

struct Paths {
    explicit Paths(bool on) { held::enabled = on; }
    ~Paths() { held::enabled = true; }
};

// A zorn integer: tag 3 for a magnitude of zero or more, 4 for a negative one.
std::vector<uint8_t> integer(bool negative, const std::vector<uint8_t>& be) {
    std::vector<uint8_t> out{static_cast<uint8_t>(negative ? 0x04 : 0x03)};
    std::size_t i = 0;
    while (i < be.size() && be[i] == 0) {
        ++i;
    }
    out.insert(out.end(), be.begin() + static_cast<std::ptrdiff_t>(i), be.end());
    return out;
}
std::vector<uint8_t> word(uint64_t v) {
    std::vector<uint8_t> be;
    for (int shift = 56; shift >= 0; shift -= 8) {
        be.push_back(static_cast<uint8_t>(v >> shift));
    }
    return be;
}
std::vector<uint8_t> u64(uint64_t v) {
    return integer(false, word(v));
}
std::vector<uint8_t> i64(int64_t v) {
    const uint64_t m = v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
    return integer(v < 0, word(m));
}
std::vector<uint8_t> u256(uint64_t hi, uint64_t lo) {
    std::vector<uint8_t> be = word(hi);
    for (int k = 0; k < 2; ++k) {
        be.insert(be.end(), 8, hi == ~uint64_t{0} ? 0xff : 0);
    }
    auto l = word(lo);
    be.insert(be.end(), l.begin(), l.end());
    return integer(false, be);
}

struct Op {
    uint8_t code;
    bool unary;
};

// A call site per operation, named by its opcode: a and b into registers 1 and 2, a also into
// 3, so that the first result overwrites a value of its own form; then the operation on
// (3, 1, 2) and again on (3, 3, 2); register 3 yielded.
void sites(Logic& l, dt::Primitive t, std::span<const Op> ops) {
    for (const Op& op : ops) {
        v040::CallFields f{dt::NewFields({{"a", dt::primitive(t)}, {"b", dt::primitive(t)}}),
                           one("x", t)};
        std::vector<Instruction> code{{0x04, {1, 0}}, {0x04, {2, 1}}, {0x04, {3, 0}}};
        if (op.unary) {
            code.push_back({op.code, {3}});
            code.push_back({op.code, {3}});
        } else {
            code.push_back({op.code, {3, 1, 2}});
            code.push_back({op.code, {3, 3, 2}});
        }
        code.push_back({0x05, {3, 0}});
        const std::string name = std::to_string(op.code);
        l.site(name.c_str(), callable(name, l.art->Elements.size(), f, code));
    }
}

// The output or "kind: message" of the operation's site, and the effort of the call.
std::string run(Logic& l, const zn::Document& in, const Op& op) {
    const uint64_t before = l.meter.State().EffortSpent;
    auto r = l.call(std::to_string(op.code).c_str(), in);
    std::string got = r.err ? r.err->Kind + ": " + r.err->Error : hexs(r.out->GetRaw("x")->bytes());
    return got + " @" + std::to_string(l.meter.State().EffortSpent - before);
}

TEST(V040HeldNumber, SameAsTheGenericPath) {
    constexpr uint8_t ADD = 0x72, SUB = 0x73, MUL = 0x74, DIV = 0x75, MOD = 0x76, INCR = 0x70,
                      DECR = 0x71;
    const Op ops[] = {{ADD, false}, {SUB, false}, {MUL, false}, {DIV, false},
                      {MOD, false}, {INCR, true}, {DECR, true}};
    const uint64_t max = ~uint64_t{0};
    const int64_t imin = std::numeric_limits<int64_t>::min(),
                  imax = std::numeric_limits<int64_t>::max();
    struct Operands {
        dt::Primitive t;
        std::vector<uint8_t> a, b;
    };
    std::vector<Operands> cases = {
        {dt::Primitive::U64, u64(max), u64(1)},
        {dt::Primitive::U64, u64(0), u64(1)},
        {dt::Primitive::U64, u64(7), u64(0)},
        {dt::Primitive::U64, u64(1ull << 32), u64(1ull << 32)},
        {dt::Primitive::I64, i64(imin), i64(-1)},
        {dt::Primitive::I64, i64(imax), i64(1)},
        {dt::Primitive::I64, i64(-7), i64(2)},
        {dt::Primitive::I64, i64(5), i64(0)},
        {dt::Primitive::U256, u256(max, max), u256(0, 1)},
        {dt::Primitive::U256, u256(0, 0), u256(0, 1)},
        {dt::Primitive::U256, u256(0, 9), u256(0, 0)},
        {dt::Primitive::U256, u256(1, 0), u256(0, max)},
    };
    std::mt19937_64 rng(49);
    for (int k = 0; k < 4; ++k) {
        cases.push_back(
            {dt::Primitive::U64, u64(rng() >> (rng() % 64)), u64(rng() >> (rng() % 64))});
        cases.push_back({dt::Primitive::I64, i64(static_cast<int64_t>(rng()) >> (rng() % 64)),
                         i64(static_cast<int64_t>(rng()) >> (rng() % 64))});
        cases.push_back(
            {dt::Primitive::U256, u256(rng() % 3, rng()), u256(0, rng() >> (rng() % 64))});
    }
    for (const Operands& c : cases) {
        Logic l;
        sites(l, c.t, ops);
        zn::Document in;
        in.SetRaw("a", zn::Raw(c.a));
        in.SetRaw("b", zn::Raw(c.b));
        for (const Op& o : ops) {
            std::string generic;
            {
                Paths off(false);
                generic = run(l, in, o);
            }
            EXPECT_EQ(run(l, in, o), generic)
                << "op " << int(o.code) << " a " << hexs(c.a) << " b " << hexs(c.b);
        }
    }
}

} // namespace v040_held_number_test
