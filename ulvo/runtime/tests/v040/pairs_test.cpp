// The instruction pairs 0.4.0 runs as one step against the same instructions run one by one,
// under every limit of the meter and of the call's own fuel.

#include <gtest/gtest.h>

#include "ulvo/runtime/tests/held_pair_cases.h"
#include "ulvo/runtime/tests/v040/logic.h"
#include "ulvo/runtime/tests/zorn_test_util.h"
#include "ulvo/runtime/v040/opcode/opcode.h"
#include "ulvo/runtime/v040/values/text.h"

namespace v040_pairs_test {

using namespace v040_test;
using held_pairs::In;

constexpr held_pairs::Opcodes kCodes{.DEST = 0x01,
                                     .JUMP = 0x02,
                                     .JUMPI = 0x03,
                                     .LDPTR1 = 0x11,
                                     .constant = 0x2b,
                                     .COPY = 0x24,
                                     .LT = 0x44,
                                     .GT = 0x45,
                                     .EQ = 0x46,
                                     .NOT = 0x62,
                                     .INCR = 0x70,
                                     .DECR = 0x71,
                                     .ADD = 0x72,
                                     .SUB = 0x73,
                                     .MUL = 0x74,
                                     .MOD = 0x76,
                                     .PMAKE = 0x2a};

dt::Primitive primitive(In::Kind k) {
    switch (k) {
    case In::Kind::U64:
        return dt::Primitive::U64;
    case In::Kind::I64:
        return dt::Primitive::I64;
    case In::Kind::Bool:
        return dt::Primitive::Bool;
    case In::Kind::Text:
        return dt::Primitive::String;
    }
    return dt::Primitive::Null;
}

v040::values::Value value(const In& in) {
    return held_pairs::value<v040::values::Value>(
        in, [](const std::string& t) { return v040::values::NewString(t); });
}

const std::shared_ptr<v040::Runtime>& runtime(bool fused) {
    return runtime_with<&v040::Runtime::fuse_pairs>(fused);
}

// The case's routine as the logic's one call site, after the u64 literal 3, run under the
// budget as the meter's limit (`meter`) or as the call's fuel.
held_pairs::Seen run(const held_pairs::Case& c, const held_pairs::Inputs& in, bool fused,
                     uint64_t budget, bool meter) {
    Logic l;
    v040::Literal three{dt::primitive(dt::Primitive::U64),
                        v040::values::Encode(v040::values::Value::U64(3))};
    auto lit = three.Zornize();
    EXPECT_TRUE(lit.has_value());
    l.art->Elements.push_back(
        std::make_shared<v040::ArtifactElement>(v040::ArtifactElement{4, {}, lit->Bytes()}));
    std::vector<dt::TypeField> fields;
    zn::Document data;
    for (std::size_t i = 0; i < in.size(); ++i) {
        const std::string name = "i" + std::to_string(i);
        fields.push_back({name, dt::primitive(primitive(in[i].kind))});
        data.SetRaw(name, zn::Raw(v040::values::Encode(value(in[i]))));
    }
    v040::CallFields f{dt::NewFields(std::move(fields)), one("x", primitive(c.out))};
    l.site("Run", callable("Run", 1, std::move(f), c.code));
    // The type []u64 at 2, for the cases of this generation alone.
    l.art->Elements.push_back(std::make_shared<v040::ArtifactElement>(v040::ArtifactElement{
        1,
        {},
        *dt::Encode(
            std::make_shared<const dt::VarrayType>(dt::primitive(dt::Primitive::U64)).get())}));
    const uint64_t kMax = std::numeric_limits<uint64_t>::max();
    l.meter.Reset({ulvo::runtime::SetEffortLimit(meter ? budget : kMax)});
    l.machine = *runtime(fused)->Spawn(l.art, l.logic, &l.meter);
    auto a = v040::NewAction(l.sender, "Run", std::move(data));
    EXPECT_TRUE(a.has_value());
    const v040::CallResult r = l.machine->Call(*a, meter ? kMax : budget);
    held_pairs::Seen s;
    s.spent = l.meter.State().EffortSpent;
    if (r.err) {
        s.error = r.err->text();
        s.trace = r.err->Trace;
    } else if (const zn::Raw* x = r.out->GetRaw("x")) {
        s.out = zorn_test::hexs(x->bytes());
    }
    return s;
}

TEST(V040Pairs, RunAsTheirStepsUnderEveryMeterLimit) {
    held_pairs::expect_pairs_as_steps(
        held_pairs::cases(kCodes),
        [](const held_pairs::Case& c, const held_pairs::Inputs& in, bool fused, uint64_t budget) {
            return run(c, in, fused, budget, true);
        });
}

TEST(V040Pairs, RunAsTheirStepsUnderEveryFuelLimit) {
    held_pairs::expect_pairs_as_steps(
        held_pairs::cases(kCodes),
        [](const held_pairs::Case& c, const held_pairs::Inputs& in, bool fused, uint64_t budget) {
            return run(c, in, fused, budget, false);
        });
}

// The list a range builds, its count left tested, its element appended and both counted:
// none, some, more than its first room holds, and an element of another type, which the APPEND
// refuses.
const std::vector<held_pairs::Case> kLists = [] {
    auto I = [](uint8_t op, std::vector<uint8_t> args = {}) {
        return ulvo::runtime::Instruction{op, std::move(args)};
    };
    const held_pairs::Opcodes& c = kCodes;
    constexpr uint8_t OBTAIN = 0x04, YIELD = 0x05, MAKE = 0x29, SIZE = 0x30, APPEND = 0x34;
    return std::vector<held_pairs::Case>{
        {"range list",
         {I(OBTAIN, {2, 0}), I(OBTAIN, {4, 1}), I(OBTAIN, {5, 2}), I(c.LDPTR1, {3, 2}),
          I(MAKE, {3, 3}), I(c.DEST), I(c.EQ, {6, 2, 5}), I(c.LDPTR1, {7, 14}), I(c.JUMPI, {7, 6}),
          I(APPEND, {3, 4}), I(c.INCR, {4}), I(c.DECR, {2}), I(c.LDPTR1, {7, 5}), I(c.JUMP, {7}),
          I(c.DEST), I(SIZE, {4, 3}), I(YIELD, {4, 0})},
         In::Kind::U64,
         {{held_pairs::u64(0), held_pairs::u64(0), held_pairs::u64(0)},
          {held_pairs::u64(3), held_pairs::u64(0), held_pairs::u64(0)},
          {held_pairs::u64(6), held_pairs::u64(0), held_pairs::u64(0)},
          {held_pairs::u64(2), held_pairs::i64(0), held_pairs::u64(0)}}}};
}();

TEST(V040Pairs, ListsRunAsTheirStepsUnderEveryLimit) {
    for (const bool meter : {true, false}) {
        held_pairs::expect_pairs_as_steps(
            kLists, [meter](const held_pairs::Case& c, const held_pairs::Inputs& in, bool fused,
                            uint64_t budget) { return run(c, in, fused, budget, meter); });
    }
}

TEST(V040Pairs, TheWalkOfAListRunsInPairs) {
    const v040::HandlerTable set = v040::NewInstructionSet();
    EXPECT_EQ(held_pairs::fused_steps<v040::CallScope>(set, v040::opcode::opcodes(),
                                                       held_pairs::walk(kCodes), v040::BaseCost,
                                                       v040::FusedPair),
              held_pairs::kWalkPairs);
}

// Runs start at the test with its DEST, its comparison, its NOT and its pointer load, at the
// constant's pointer, at DEST before the count and at the count; pairs at the sum and at the
// jump's pointer.
TEST(V040Pairs, TheWalkOfAListRunsInRuns) {
    const v040::HandlerTable set = v040::NewInstructionSet();
    EXPECT_EQ(held_pairs::fused_steps<v040::CallScope>(set, v040::opcode::opcodes(),
                                                       held_pairs::walk(kCodes), v040::BaseCost,
                                                       v040::FusedRun),
              (std::vector<std::size_t>{0, 1, 2, 3, 5, 7, 9, 10, 11}));
}

} // namespace v040_pairs_test
