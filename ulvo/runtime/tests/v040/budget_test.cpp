// A call's charges taken from one count that its fuel and the meter lend, against each charge
// made on both as it comes: the same results, traces, refusals and meter figures under every
// budget of the call's fuel and of the meter, for routines that nest calls, read the meter,
// charge storage and refuse a charge made inside a handler.

#include <gtest/gtest.h>

#include <limits>

#include "ulvo/runtime/tests/v040/logic.h"
#include "ulvo/runtime/tests/zorn_test_util.h"

namespace {
namespace v040_budget_test {

using namespace v040_test;
using Code = ulvo::runtime::Instructions;
using zorn_test::hex;
using zorn_test::hexs;

constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();

template <class T> zn::Buffer form(const T& v) {
    auto z = v.Zornize();
    EXPECT_TRUE(z.has_value());
    return z ? z->Bytes() : zn::Buffer{};
}

const std::shared_ptr<v040::Runtime>& runtime(bool lend) {
    return runtime_with<&v040::Runtime::lend_budget>(lend);
}

// Elements: 0 the logic state (count u64), 1 the type []u64, 2 the literal u64 3, 3 Inc (its
// input plus one), 4 Avl (the effort available); the call site Run follows, with the outputs
// x and y.
struct Budgeted : Logic {
    explicit Budgeted(const Code& code) {
        const auto u64 = dt::primitive(dt::Primitive::U64);
        v040::StateDef state{0, dt::NewFields({{"count", u64}})};
        add({7, {}, form(state)});
        art->Directory.LogicState = 0;
        add({1, {}, *dt::Encode(std::make_shared<const dt::VarrayType>(u64).get())});
        add({4, {}, form(v040::Literal{u64, hex("0303")})});
        add(callable("Inc", 3, {one("y", dt::Primitive::U64), one("z", dt::Primitive::U64)},
                     {{0x04, {0, 0}}, {0x70, {0}}, {0x05, {0, 0}}}));
        add(callable("Avl", 4, {dt::NewFields({}), one("z", dt::Primitive::U64)},
                     {{0x1b, {0}}, {0x05, {0, 0}}}));
        v040::DefinedCallable c{{dt::NewFields({}), dt::NewFields({{"x", u64}, {"y", u64}})},
                                "Run",
                                5,
                                0,
                                {true, false, false},
                                code};
        site("Run", {5, {}, form(c)});
    }
    void add(v040::ArtifactElement e) {
        art->Elements.push_back(std::make_shared<v040::ArtifactElement>(std::move(e)));
    }
};

const Code kRoutines[] = {
    // Two nested calls of Inc on 3.
    {{0x11, {4, 2}},
     {0x2b, {1, 4}},
     {0x11, {5, 3}},
     {0x0a, {7}},
     {0x55, {7, 0, 1}},
     {0x0c, {8, 5, 7}},
     {0x0c, {8, 5, 8}},
     {0x54, {3, 8, 0}},
     {0x05, {3, 0}}},
    // The meter read here and in a nested call.
    {{0x1b, {1}},
     {0x11, {5, 4}},
     {0x0a, {7}},
     {0x0c, {8, 5, 7}},
     {0x54, {2, 8, 0}},
     {0x1d, {3}},
     {0x1a, {4}},
     {0x1b, {6}},
     {0x05, {1, 0}},
     {0x05, {2, 1}}},
    // A count loaded, raised, stored, then the meter read.
    {{0x90, {0, 0}},
     {0x9c, {1, 0}},
     {0x70, {1}},
     {0x9b, {0, 1}},
     {0x9f, {0}},
     {0x1d, {2}},
     {0x1b, {3}},
     {0x05, {1, 0}},
     {0x05, {3, 1}}},
    // Counting to 3 with a quick comparison and a jump back.
    {{0x11, {4, 2}},
     {0x2b, {1, 4}},
     {0x24, {0, 1}},
     {0x21, {0}},
     {0x01, {}},
     {0x70, {0}},
     {0x44, {2, 0, 1}},
     {0x11, {6, 4}},
     {0x03, {6, 2}},
     {0x05, {0, 0}}},
    // A varray of 3, whose cost is checked before it is made.
    {{0x11, {4, 2}},
     {0x2b, {2, 4}},
     {0x11, {3, 1}},
     {0x2c, {0, 3, 2}},
     {0x30, {5, 0}},
     {0x1b, {6}},
     {0x05, {5, 0}},
     {0x05, {6, 1}}},
    // A thrown text, whose cost is charged before it is raised.
    {{0x1a, {1}}, {0x26, {2, 1}}, {0x06, {2}}},
};

// Everything a run of two calls shows: each call's outputs or failure with its trace, and the
// meter after it.
std::string run(const Code& code, bool lend, uint64_t fuel, uint64_t limit) {
    Budgeted l(code);
    l.meter.Reset({ulvo::runtime::SetEffortLimit(limit)});
    l.machine = *runtime(lend)->Spawn(l.art, l.logic, &l.meter);
    std::string seen;
    for (int round = 0; round < 2; ++round) {
        auto a = v040::NewAction(l.sender, "Run", {});
        const v040::CallResult r = l.machine->Call(*a, fuel);
        if (r.err) {
            seen += r.err->text();
        } else {
            seen += hexs(r.out->GetRaw("x")->bytes()) + " " + hexs(r.out->GetRaw("y")->bytes());
        }
        const auto st = l.meter.State();
        seen += " | " + std::to_string(st.EffortSpent) + " " + std::to_string(st.VolumeOccupied) +
                " " + std::to_string(l.meter.EffortAvailable()) + "\n";
    }
    return seen;
}

uint64_t whole_run(const Code& code) {
    Budgeted l(code);
    l.machine = *runtime(false)->Spawn(l.art, l.logic, &l.meter);
    auto a = v040::NewAction(l.sender, "Run", {});
    l.machine->Call(*a);
    return l.meter.State().EffortSpent;
}

TEST(V040Budget, OneCountSpendsAndRefusesAsBoth) {
    for (std::size_t i = 0; i < std::size(kRoutines); ++i) {
        const Code& code = kRoutines[i];
        const uint64_t whole = whole_run(code);
        ASSERT_GT(whole, 0u) << i;
        for (uint64_t b = 0; b <= whole + 1; ++b) {
            // The call's fuel alone, the meter alone, and the two crossing over the calls.
            for (const auto& [fuel, limit] :
                 {std::pair{b, kMax}, std::pair{kMax, b}, std::pair{b, whole + b / 2}}) {
                EXPECT_EQ(run(code, true, fuel, limit), run(code, false, fuel, limit))
                    << "routine " << i << ", fuel " << fuel << ", limit " << limit;
            }
        }
    }
}

// The figures of the whole runs, as each charge made on both gives them.
TEST(V040Budget, WholeRuns) {
    const char* const expected[] = {
        "0305 03 | 180 0 18446744073709551435\n"
        "0305 03 | 360 0 18446744073709551255\n",
        // The first reading before anything is charged, the nested one after 20.
        "03ffffffffffffffff 03ffffffffffffffeb | 95 0 18446744073709551520\n"
        "03ffffffffffffffa0 03ffffffffffffff8c | 190 0 18446744073709551425\n",
        "0301 03ffffffffffffff74 | 154 34 18446744073709551461\n"
        "0302 03fffffffffffffed6 | 312 68 18446744073709551303\n",
        "0303 03 | 218 0 18446744073709551397\n"
        "0303 03 | 436 0 18446744073709551179\n",
        "0303 03ffffffffffffffaa | 100 0 18446744073709551515\n"
        "0303 03ffffffffffffff46 | 200 0 18446744073709551415\n",
        "ulvo.Exception [string] [Revert: false]\nerror: u64\n"
        "-| Store.Run() [0x5] ... [0x2: THROW 0x2]\n--| runtime.root() | 45 0 "
        "18446744073709551570\n"
        "ulvo.Exception [string] [Revert: false]\nerror: u64\n"
        "-| Store.Run() [0x5] ... [0x2: THROW 0x2]\n--| runtime.root() | 90 0 "
        "18446744073709551525\n",
    };
    for (std::size_t i = 0; i < std::size(kRoutines); ++i) {
        for (const bool lend : {true, false}) {
            EXPECT_EQ(run(kRoutines[i], lend, kMax, kMax), expected[i]) << i << " " << lend;
        }
    }
}

} // namespace v040_budget_test
} // namespace
