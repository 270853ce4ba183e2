// The in-place number path against the generic one: the same programs over boundary and random
// operands give the same value or exception and the same effort either way.

#include <gtest/gtest.h>

#include <random>
#include <span>

#include "ulvo/runtime/common/call_memory.h"
#include "ulvo/runtime/tests/held_paths.h"
#include "ulvo/runtime/tests/v040/logic.h"
#include "ulvo/runtime/tests/zorn_test_util.h"
#include "ulvo/runtime/v040/values/list.h"

namespace v040_held_number_test {

using namespace v040_test;
using ulvo::runtime::Instruction;
using zorn_test::hexs;

using held_paths::same_either_way;

// A zorn integer: tag 3 for a magnitude of zero or more, 4 for a negative one.
std::vector<uint8_t> integer(bool negative, const std::vector<uint8_t>& be) {
    std::vector<uint8_t> out{static_cast<uint8_t>(negative ? 0x04 : 0x03)};
    std::size_t i = 0;
    // Leading zero bytes are dropped, so a number has one encoding whatever width it came in: 256
    // becomes 03 01 00, and zero is the tag 03 alone.
    while (i < be.size() && be[i] == 0) {
        ++i;
    }
    out.insert(out.end(), be.begin() + static_cast<std::ptrdiff_t>(i), be.end());
    return out;
}
// The eight bytes of v, highest first: 258 gives six zero bytes, then 01 and 02. The padding is
// removed later by integer.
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
    // The magnitude is taken by unsigned subtraction, because negating the smallest i64 would
    // overflow. For that value the result is 2^63, and for -3 it is 3, encoded as 04 03.
    const uint64_t m = v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
    return integer(v < 0, word(m));
}
std::vector<uint8_t> u256(uint64_t hi, uint64_t lo) {
    std::vector<uint8_t> be = word(hi);
    for (int k = 0; k < 2; ++k) {
        // hi and lo are the top and bottom 64 bits of a 32-byte number, and the 16 bytes between
        // them are zero. When hi is all ones they are filled with ff instead, so u256(max, max) is
        // the largest u256, while u256(1, 0) is 2^192.
        be.insert(be.end(), 8, hi == ~uint64_t{0} ? 0xff : 0);
    }
    auto l = word(lo);
    be.insert(be.end(), l.begin(), l.end());
    return integer(false, be);
}

// One operation under test. A unary one names a single register, which it both reads and writes.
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
        // A unary operation runs twice on register 3, which holds a, and never uses b: INCR takes
        // 7 to 8 and then 9.
        if (op.unary) {
            code.push_back({op.code, {3}});
            code.push_back({op.code, {3}});
        } else {
            // With a of 7 and b of 2, ADD puts 9 into register 3 and then, reading that register
            // as an operand too, 11. The second step covers a destination that is also a source.
            code.push_back({op.code, {3, 1, 2}});
            code.push_back({op.code, {3, 3, 2}});
        }
        code.push_back({0x05, {3, 0}});
        const std::string name = std::to_string(op.code);
        l.site(name.c_str(), callable(name, l.art->Elements.size(), f, code));
    }
}

// The output or "kind: message" of the operation's site, and the effort of the call, on the
// quick handlers or the generic ones.
std::string run(Logic& l, const zn::Document& in, const Op& op, bool quick) {
    // The meter keeps counting across the runs made on one Logic, so the effort of this call is
    // the difference between its readings before and after.
    const uint64_t before = l.meter.State().EffortSpent;
    // The action is named by the opcode, which is the name sites gave the call site, so sites must
    // have run on l with this operation first.
    auto a = v040::NewAction(l.sender, std::to_string(op.code), in);
    auto r = l.spawned(quick).Call(*a);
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
    // Each pair goes through all seven operations, though it is chosen for one or two: max + 1 and
    // 0 - 1 leave the range, 2^32 * 2^32 is one past the largest u64, the smallest i64 divided by
    // -1 has no i64 result, and -7 with 2 shows how quotient and remainder treat signs. For the
    // last pair, the first product 2^192 * (2^64 - 1) still fits a u256 and the second does not.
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
        // Shifting by 0 to 63 bits spreads the operands over all widths; unshifted draws would
        // nearly always be huge, and their products would nearly always overflow.
        cases.push_back(
            {dt::Primitive::U64, u64(rng() >> (rng() % 64)), u64(rng() >> (rng() % 64))});
        // The shift is done on the signed value and keeps its sign, so small negative operands
        // come up as well as large ones.
        cases.push_back({dt::Primitive::I64, i64(static_cast<int64_t>(rng()) >> (rng() % 64)),
                         i64(static_cast<int64_t>(rng()) >> (rng() % 64))});
        cases.push_back(
            {dt::Primitive::U256, u256(rng() % 3, rng()), u256(0, rng() >> (rng() % 64))});
    }
    for (const Operands& c : cases) {
        // A new Logic for each pair, because the sites are named by opcode alone and their fields
        // have the type of the pair.
        Logic l;
        sites(l, c.t, ops);
        zn::Document in;
        in.SetRaw("a", zn::Raw(c.a));
        in.SetRaw("b", zn::Raw(c.b));
        for (const Op& o : ops) {
            EXPECT_EQ(run(l, in, o, true), run(l, in, o, false))
                << "op " << int(o.code) << " a " << hexs(c.a) << " b " << hexs(c.b);
        }
    }
}

// Arithmetic with a stored u64 (the logic state's count, read as its storage form) on either
// side, or both, or as the destination, against the generic path under every fuel limit: the
// stored zero and an input a of the case's type. An i64 input is asymmetric to the count.
TEST(V040HeldNumber, StoredOperandsSameAsTheGenericPath) {
    constexpr uint8_t ADD = 0x72, SUB = 0x73, MUL = 0x74, DIV = 0x75, MOD = 0x76;
    // The count into 1, a into 2, then the case's steps; 1 given back and 3 yielded.
    const std::vector<Instruction> head{{0x90, {1, 0}}, {0x04, {2, 0}}};
    struct Case {
        std::string what;
        std::vector<Instruction> code;
    };
    // The count is zero, so with an a of 7 "stored - memory" falls below zero, and "memory /
    // stored" and "memory % stored" divide by zero. The last case puts 0 + 7 into register 1,
    // which held the count, and then adds 7 + 7 into register 3, so the second step reads what the
    // first one wrote.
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
    struct Input {
        dt::Primitive t;
        std::vector<uint8_t> a;
    };
    const Input inputs[] = {{dt::Primitive::U64, u64(0)},
                            {dt::Primitive::U64, u64(7)},
                            {dt::Primitive::U64, u64(max)},
                            {dt::Primitive::I64, i64(-3)}};
    const auto u64t = dt::primitive(dt::Primitive::U64);
    for (const Input& in : inputs) {
        for (const Case& c : cases) {
            Logic l;
            v040::StateDef state{0, dt::NewFields({{"count", u64t}})};
            auto z = state.Zornize();
            ASSERT_TRUE(z.has_value());
            // The state goes in before the call site is added, because the directory names it by
            // index 0 just below.
            l.art->Elements.push_back(
                std::make_shared<v040::ArtifactElement>(v040::ArtifactElement{7, {}, z->Bytes()}));
            l.art->Directory.LogicState = 0;
            // The output x has the type of the input a rather than that of the count, so the -3
            // input pairs an i64 with the stored u64.
            v040::CallFields f{dt::NewFields({{"a", dt::primitive(in.t)}}), one("x", in.t)};
            v040::DefinedCallable run{
                std::move(f), "Run", 1, 0, {true, false, false}, held_paths::then(head, c.code)};
            run.Instructs.push_back({0x9e, {1}});
            run.Instructs.push_back({0x05, {3, 0}});
            auto rz = run.Zornize();
            ASSERT_TRUE(rz.has_value());
            l.site("Run", {5, {}, rz->Bytes()});
            zn::Document data;
            data.SetRaw("a", zn::Raw(in.a));
            auto once = [&](bool quick, uint64_t fuel) {
                const uint64_t before = l.meter.State().EffortSpent;
                auto r = l.spawned(quick).Call(*v040::NewAction(l.sender, "Run", data), fuel);
                std::string got =
                    r.err ? r.err->Kind + ": " + r.err->Error : hexs(r.out->GetRaw("x")->bytes());
                return got + " @" + std::to_string(l.meter.State().EffortSpent - before);
            };
            const std::string what = c.what + " a " + hexs(in.a);
            // The first run has no practical fuel limit; it compares the complete calls, and its
            // text also tells how much effort a complete call takes.
            const std::string full =
                same_either_way([&](bool quick) { return once(quick, max); }, what);
            // The effort is the number after the last @, searched from the end so that an @ in an
            // exception's message would not be mistaken for it.
            const uint64_t effort = std::stoull(full.substr(full.rfind('@') + 1));
            // Limits from nothing up to the full effort cut the call short at successive points. A
            // path that charged the same total in another order, or did its work before charging
            // for it, could agree on the full run and still differ here.
            for (uint64_t fuel = 0; fuel <= effort; ++fuel) {
                same_either_way([&](bool quick) { return once(quick, fuel); },
                                what + " at fuel " + std::to_string(fuel));
            }
        }
    }
}

// The quick GETIDX and APPEND of lists with unboxed entries against the generic path: a list a
// in register 1 and b in register 2, the instructions, then register 3 yielded as x; the same
// result and effort either way, under every fuel limit up to the call's effort and under call
// memory bounds around the entries taken.
TEST(V040HeldNumber, ListIndexAndAppendSameAsTheGenericPath) {
    namespace vl = v040::values;
    constexpr uint8_t COPY = 0x24, SIZE = 0x30, GROW = 0x31, APPEND = 0x34, GETIDX = 0x52,
                      DECR = 0x71;
    const auto u64t = dt::primitive(dt::Primitive::U64), i64t = dt::primitive(dt::Primitive::I64),
               boolt = dt::primitive(dt::Primitive::Bool),
               u256t = dt::primitive(dt::Primitive::U256);
    auto varray = [](const dt::DatatypePtr& e) {
        return std::make_shared<const dt::VarrayType>(e);
    };
    auto list = [](const dt::DatatypePtr& e, std::vector<vl::Value> items) {
        // Wrapping the items as optionals makes them all present entries; the cases that need an
        // absent one add it with GROW.
        std::vector<std::optional<vl::Value>> entries(items.begin(), items.end());
        return hexs(vl::Encode(*vl::NewMemoryVarrayFromValues(e, std::move(entries))));
    };
    const uint64_t max = ~uint64_t{0};
    // Three entries, so 2 is the last valid index and 3 is the first one past the end.
    const std::string u = list(u64t, {vl::Value::U64(1), vl::Value::U64(max), vl::Value::U64(9)});
    const std::string b3 = list(boolt, {vl::Value::Bool(true), vl::Value::Bool(false)});
    const std::string i3 = list(i64t, {vl::Value::I64(-1), vl::Value::I64(7)});
    const std::string w = list(u256t, {vl::Value::U256(ulvo::runtime::U256(5))});
    auto enc = [](const vl::Value& v) { return hexs(vl::Encode(v)); };
    const dt::DatatypePtr array =
        std::make_shared<const dt::ArrayType>(u64t, 3); // the encoding of u fits it
    // The last entry into register 3.
    const std::vector<Instruction> last{{SIZE, {4, 1}}, {DECR, {4}}, {GETIDX, {3, 1, 4}}};
    using held_paths::then;
    // One program: ta, tb and tx are the types of the inputs a and b and of the output x, while a
    // and b are the encoded inputs in hex. The code runs between loading the inputs and yielding
    // register 3.
    struct Case {
        const char* what;
        dt::DatatypePtr ta, tb, tx;
        std::string a, b;
        std::vector<Instruction> code;
    };
    // The cases aim at the places where a quick handler must give way or take care. Register 9 is
    // never written, so "read by nothing" has no index. "Read over the list" and "read over the
    // index" write the result onto an operand, which must not be lost before the read is done;
    // COPY then brings it to register 3. Others use a wrong index or element type, a fixed array,
    // or boxed u256 entries, which have no unboxed form here.
    const Case cases[] = {
        {"read", varray(u64t), u64t, u64t, u, enc(vl::Value::U64(1)), {{GETIDX, {3, 1, 2}}}},
        {"read the first",
         varray(u64t),
         u64t,
         u64t,
         u,
         enc(vl::Value::U64(0)),
         {{GETIDX, {3, 1, 2}}}},
        {"read at the size",
         varray(u64t),
         u64t,
         u64t,
         u,
         enc(vl::Value::U64(3)),
         {{GETIDX, {3, 1, 2}}}},
        {"read at the largest index",
         varray(u64t),
         u64t,
         u64t,
         u,
         enc(vl::Value::U64(max)),
         {{GETIDX, {3, 1, 2}}}},
        {"read by an i64",
         varray(u64t),
         i64t,
         u64t,
         u,
         enc(vl::Value::I64(1)),
         {{GETIDX, {3, 1, 2}}}},
        {"read by nothing",
         varray(u64t),
         u64t,
         u64t,
         u,
         enc(vl::Value::U64(1)),
         {{GETIDX, {3, 1, 9}}}},
        {"read over the list",
         varray(u64t),
         u64t,
         u64t,
         u,
         enc(vl::Value::U64(2)),
         {{GETIDX, {1, 1, 2}}, {COPY, {3, 1}}}},
        {"read over the index",
         varray(u64t),
         u64t,
         u64t,
         u,
         enc(vl::Value::U64(2)),
         {{GETIDX, {2, 1, 2}}, {COPY, {3, 2}}}},
        {"read an array", array, u64t, u64t, u, enc(vl::Value::U64(2)), {{GETIDX, {3, 1, 2}}}},
        {"read bools",
         varray(boolt),
         u64t,
         boolt,
         b3,
         enc(vl::Value::U64(1)),
         {{GETIDX, {3, 1, 2}}}},
        {"read i64s", varray(i64t), u64t, i64t, i3, enc(vl::Value::U64(0)), {{GETIDX, {3, 1, 2}}}},
        {"read boxed u256s",
         varray(u256t),
         u64t,
         u256t,
         w,
         enc(vl::Value::U64(0)),
         {{GETIDX, {3, 1, 2}}}},
        {"read an absent entry", varray(u64t), u64t, u64t, u, enc(vl::Value::U64(0)),
         then({{GROW, {1}}}, last)},
        {"read past an absent entry",
         varray(u64t),
         u64t,
         u64t,
         u,
         enc(vl::Value::U64(1)),
         {{GROW, {1}}, {GETIDX, {3, 1, 2}}}},
        {"append, then read it", varray(u64t), u64t, u64t, u, enc(vl::Value::U64(max)),
         then({{APPEND, {1, 2}}}, last)},
        {"append after an absent entry", varray(u64t), u64t, u64t, u, enc(vl::Value::U64(4)),
         then({{GROW, {1}}, {APPEND, {1, 2}}}, last)},
        {"append a bool", varray(boolt), boolt, boolt, b3, enc(vl::Value::Bool(true)),
         then({{APPEND, {1, 2}}}, last)},
        {"append an i64 to u64s", varray(u64t), i64t, u64t, u, enc(vl::Value::I64(4)),
         then({{APPEND, {1, 2}}}, last)},
        {"append a u64 to bools", varray(boolt), u64t, boolt, b3, enc(vl::Value::U64(1)),
         then({{APPEND, {1, 2}}}, last)},
        {"append the list to itself",
         varray(u64t),
         u64t,
         u64t,
         u,
         enc(vl::Value::U64(1)),
         {{APPEND, {1, 1}}}},
        {"append to an array", array, u64t, u64t, u, enc(vl::Value::U64(1)), {{APPEND, {1, 2}}}},
        {"append a u256", varray(u256t), u256t, u256t, w,
         enc(vl::Value::U256(ulvo::runtime::U256(9))), then({{APPEND, {1, 2}}}, last)},
    };
    for (const Case& c : cases) {
        Logic l;
        v040::CallFields f{dt::NewFields({{"a", c.ta}, {"b", c.tb}}), dt::NewFields({{"x", c.tx}})};
        std::vector<Instruction> code{{0x04, {1, 0}}, {0x04, {2, 1}}};
        code.insert(code.end(), c.code.begin(), c.code.end());
        code.push_back({0x05, {3, 0}});
        l.site("Run", callable("Run", l.art->Elements.size(), f, code));
        zn::Document in;
        in.SetRaw("a", zn::Raw(zorn_test::hex(c.a)));
        in.SetRaw("b", zn::Raw(zorn_test::hex(c.b)));
        auto once = [&](bool quick, uint64_t fuel) {
            const uint64_t before = l.meter.State().EffortSpent;
            auto r = l.spawned(quick).Call(*v040::NewAction(l.sender, "Run", in), fuel);
            std::string got =
                r.err ? r.err->Kind + ": " + r.err->Error : hexs(r.out->GetRaw("x")->bytes());
            return got + " @" + std::to_string(l.meter.State().EffortSpent - before);
        };
        // Both results are dropped. This comes before the comparisons and before a memory bound is
        // set, so that the one-time work falls inside neither.
        once(true, max); // spawns both machines and loads the routine
        once(false, max);
        auto both = [&](uint64_t fuel, const std::string& where) {
            return same_either_way([&](bool quick) { return once(quick, fuel); }, c.what + where);
        };
        const std::string full = both(max, "");
        const uint64_t effort = std::stoull(full.substr(full.rfind('@') + 1));
        // Fuel can run out between any two charges of the program, for example after GROW but
        // before APPEND, and both paths must then stop with the same exception and the same effort
        // spent.
        for (uint64_t fuel = 0; fuel <= effort; ++fuel) {
            both(fuel, " at fuel " + std::to_string(fuel));
        }
        // The longest list here reaches five entries, three of u with one grown and one appended,
        // so bounds of 0 to 8 entries lie on both sides of what the lists hold. The bound is a
        // scoped object and ends with each round, so the bounds do not add up.
        for (uint64_t entries = 0; entries <= 8; ++entries) {
            ulvo::runtime::ScopedCallMemoryBound bound(entries * ulvo::runtime::kEntryBytes);
            both(max, " in " + std::to_string(entries) + " entries");
        }
    }
}

} // namespace v040_held_number_test
