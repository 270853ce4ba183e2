#include <gtest/gtest.h>

#include "ulvo/runtime/tests/v040/logic.h"
#include "ulvo/runtime/tests/zorn_test_util.h"

namespace {
namespace v040_machine_test_cases {

using namespace v040_test;
using zorn_test::hexs;

std::vector<std::string> root_only{"runtime.root()"};

TEST(V040Machine, EntryFailures) {
    Logic l;
    l.site("Get", callable("Get", 2, {{}, one("x", dt::Primitive::U64)}, {{0x00, {}}}));
    l.site("Take", callable("Take", 3, {one("n", dt::Primitive::U64), {}}, {{0x00, {}}}));
    struct Case {
        const char* site;
        bool logic_origin;
        const char* kind;
        const char* message;
    };
    const Case cases[] = {
        {"Get", true, "builtin.CallFailure", "logic actor cannot be bound to the action"},
        {"Mint", false, "builtin.CallFailure", "callsite 'Mint' does not exist"},
        {"Take", false, "builtin.CallFailure", "invalid inputs: missing data for 'n'"},
    };
    for (const Case& c : cases) {
        auto r = l.call(c.site, {}, c.logic_origin ? l.logic : nullptr);
        ASSERT_TRUE(r.err.has_value()) << c.message;
        EXPECT_FALSE(r.out.has_value());
        EXPECT_EQ(r.err->Kind, c.kind);
        EXPECT_EQ(r.err->Error, c.message);
        EXPECT_EQ(r.err->Trace, root_only);
    }
    auto other = v040::NewStaticActor(b32(3), st::NewDrive(l.disk, b32(3), b32(0xBB)));
    EXPECT_EQ(l.call("Get", {}, other).err->Error,
              "action actors must share storage root with logic actor");

    auto rt = v040::NewRuntime();
    EXPECT_EQ(rt->Spawn(nullptr, nullptr, nullptr).error().message(), "invalid logic: code is nil");
    EXPECT_EQ(rt->Spawn(l.art, nullptr, nullptr).error().message(), "invalid logic: actor is nil");
}

TEST(V040Machine, TermFillsOutputsAndElementsAreCached) {
    Logic l;
    l.site("Get", callable("Get", 2, {{}, one("x", dt::Primitive::U64)}, {{0x01, {}}, {0x00, {}}}));
    auto r = l.call("Get");
    ASSERT_FALSE(r.err.has_value()) << r.err->text();
    EXPECT_EQ(hexs(r.out->GetRaw("x")->bytes()), "03");
    EXPECT_EQ(l.meter.State().EffortSpent, 1u); // DEST 1, TERM 0
    EXPECT_EQ(l.machine->cached_elements(), 1u);
    EXPECT_TRUE(l.call("Get").out.has_value());
    EXPECT_EQ(l.machine->cached_elements(), 1u);
    EXPECT_TRUE(l.machine->stack().empty());
    EXPECT_EQ(l.machine->action(), nullptr);
}

TEST(V040Machine, FailuresInsideTheCallAreTraced) {
    Logic l;
    l.site("Get", callable("Get", 2, {}, {{0x01, {}}, {0x08, {1}}}));
    auto r = l.call("Get");
    ASSERT_TRUE(r.err.has_value());
    EXPECT_EQ(r.err->Kind, "builtin.RuntimeFailure");
    EXPECT_EQ(r.err->Error, "invalid instruction: undefined opcode [0x8] 0x1");
    EXPECT_EQ(r.err->Trace,
              (std::vector<std::string>{
                  "runtime.root()", "Store.Get() [0x2] ... [0x1: undefined opcode [0x8] 0x1]"}));

    // A refused charge ends the call after the instruction, which the trace shows.
    Logic poor;
    poor.meter = ulvo::runtime::v040::metering::NewMeter({ulvo::runtime::SetEffortLimit(0)});
    poor.site("Get", callable("Get", 2, {}, {{0x01, {}}}));
    auto m = poor.call("Get");
    ASSERT_TRUE(m.err.has_value());
    EXPECT_EQ(m.err->text(), "ulvo.Exception [builtin.MeterExhausted] [Revert: false]\n"
                             "error: meter exhausted\n"
                             "-| Store.Get() [0x2] ... [0x0: DEST]\n"
                             "--| runtime.root()");

    // Call-site elements that do not load.
    auto with_missing_dep = callable("Get", 2, {}, {{0x00, {}}});
    with_missing_dep.Deps = {7};
    const std::pair<v040::ArtifactElement, const char*> loads[] = {
        {with_missing_dep, "unable to load logic elements: missing element 0x7"},
        {{5, {}, {0x06}}, "unable to load logic elements: incompatible wire: "},
        {{9, {}, {0x00}},
         "unable to load logic elements: cannot load element [0x0] into engine: unsupported "
         "element kind"},
    };
    for (const auto& [element, text] : loads) {
        Logic broken;
        broken.site("Get", element);
        auto b = broken.call("Get");
        ASSERT_TRUE(b.err.has_value()) << text;
        EXPECT_EQ(b.err->Error.rfind(text, 0), 0u) << b.err->Error;
        EXPECT_EQ(b.err->Kind, "builtin.CallFailure");
    }
}

// A call that ends in a failure, with a register and an output set, leaves neither to the
// next call that runs at its depth of the call stack, at the top or called from another.
TEST(V040Machine, AFailedCallLeavesNoRegistersToTheNextCall) {
    Logic l;
    const auto u64 = dt::Primitive::U64;
    const uint8_t dirty = static_cast<uint8_t>(l.art->Elements.size());
    // r5 = a, output 1 = r5, then an undefined opcode.
    l.site("Dirty", callable("Dirty", 2, {one("a", u64), {}},
                             {{0x04, {5, 0}}, {0x05, {5, 1}}, {0x08, {1}}}));
    const uint8_t clean = static_cast<uint8_t>(l.art->Elements.size());
    // x = whether r5 is null.
    l.site("Clean", callable("Clean", 3, {{}, one("x", dt::Primitive::Bool)},
                             {{0x20, {0, 5}}, {0x05, {0, 0}}, {0x00, {}}}));
    auto through = [](uint8_t callee, bool input) {
        ulvo::runtime::Instructions code{{0x0a, {7}}, {0x11, {6, callee}}};
        if (input) {
            code.insert(code.end(), {{0x04, {3, 0}}, {0x55, {7, 0, 3}}});
        }
        code.insert(code.end(), {{0x0c, {8, 6, 7}}, {0x54, {0, 8, 0}}, {0x05, {0, 0}}});
        return code;
    };
    l.site("CallsDirty", callable("CallsDirty", 4, {one("a", u64), {}}, through(dirty, true)));
    l.site("CallsClean",
           callable("CallsClean", 5, {{}, one("x", dt::Primitive::Bool)}, through(clean, false)));
    const zn::Document a = [] {
        zn::Document d;
        d.SetRaw("a", zn::Raw(zn::Buffer{0x03, 0x05}));
        return d;
    }();
    for (const char* pair : {"Dirty", "CallsDirty"}) {
        const std::string failing = pair;
        const std::string next = failing == "Dirty" ? "Clean" : "CallsClean";
        for (int round = 0; round < 2; ++round) {
            auto f = l.call(failing.c_str(), a);
            ASSERT_TRUE(f.err.has_value()) << failing;
            EXPECT_EQ(f.err->Kind, "builtin.RuntimeFailure") << failing;
            auto r = l.call(next.c_str());
            ASSERT_FALSE(r.err.has_value()) << next << ": " << r.err->text();
            EXPECT_EQ(hexs(r.out->GetRaw("x")->bytes()), "02") << next;
        }
    }
}

TEST(V040Machine, AMethodElementOfNoDataIsNoMethod) {
    // Class C names element 1 as its __str__; that element holds a null method record.
    Logic l;
    auto cls =
        std::make_shared<const dt::ClassType>("C", dt::NewFields({}), dt::MethodTable{{8, 1}});
    auto bytes = dt::Encode(cls.get());
    ASSERT_TRUE(bytes.has_value());
    l.art->Elements.push_back(
        std::make_shared<v040::ArtifactElement>(v040::ArtifactElement{2, {}, *bytes}));
    l.art->Elements.push_back(
        std::make_shared<v040::ArtifactElement>(v040::ArtifactElement{6, {}, {0x00}}));
    EXPECT_EQ(l.run({{0x10, {1}}, {0x29, {0, 1}}, {0x48, {2, 0}}}),
              "builtin.NotImplemented: C does not implement __str__");
}

// A method call finds the method of its receiver's own type and code, whatever type it met
// before with that code: two classes of one code, a primitive of that code and a class
// without it, in turn, each at its own cost; a built-in method that fails after another ran
// at its depth names its own frame.
TEST(V040Machine, MethodCallsFindTheirReceiversOwnMethod) {
    Logic l;
    const uint8_t u64 = static_cast<uint8_t>(dt::Primitive::U64);
    const uint8_t i64 = static_cast<uint8_t>(dt::Primitive::I64);
    // Elements 0, 1 and 2 are classes A and B, whose method 16 is element 3 and 4, and C,
    // without methods; A's method gives 1, B's 2.
    const auto cls = [&](const char* name, dt::MethodTable methods) {
        auto t = std::make_shared<const dt::ClassType>(name, dt::NewFields({}), methods);
        l.art->Elements.push_back(std::make_shared<v040::ArtifactElement>(
            v040::ArtifactElement{2, {}, *dt::Encode(t.get())}));
        return t;
    };
    const auto a = cls("A", dt::MethodTable{{16, 3}});
    const auto b = cls("B", dt::MethodTable{{16, 4}});
    cls("C", dt::MethodTable{});
    for (const auto& [type, incrs] : {std::pair{a, 1}, std::pair{b, 2}}) {
        ulvo::runtime::Instructions code{{0x2a, {0, u64}}};
        for (int i = 0; i < incrs; ++i) {
            code.push_back({0x70, {0}});
        }
        code.push_back({0x05, {0, 0}});
        v040::DefinedMethod m{{dt::NewFields({}), one("n", dt::Primitive::U64)},
                              "N",
                              16,
                              16,
                              false,
                              std::move(code),
                              type};
        l.art->Elements.push_back(std::make_shared<v040::ArtifactElement>(
            v040::ArtifactElement{6, {}, m.Zornize()->Bytes()}));
    }
    // r1 = A{}, r2 = B{}, r3 = u64 4, r4 = C{}; r9 empty arguments; r10 the sum.
    const ulvo::runtime::Instructions make = {
        {0x0a, {9}},      {0x10, {5}},    {0x29, {1, 5}},    {0x11, {5, 1}}, {0x29, {2, 5}},
        {0x2a, {3, u64}}, {0x70, {3}},    {0x70, {3}},       {0x70, {3}},    {0x70, {3}},
        {0x11, {5, 2}},   {0x29, {4, 5}}, {0x2a, {10, u64}},
    };
    const auto on = [](uint8_t r) {
        return ulvo::runtime::Instructions{
            {0x0d, {6, r, 16, 9}}, {0x54, {7, 6, 0}}, {0x72, {10, 10, 7}}};
    };
    const auto program = [&](std::initializer_list<uint8_t> receivers) {
        ulvo::runtime::Instructions code = make;
        for (uint8_t r : receivers) {
            const auto call = on(r);
            code.insert(code.end(), call.begin(), call.end());
        }
        code.push_back({0x05, {10, 0}});
        return code;
    };
    struct Case {
        std::initializer_list<uint8_t> receivers;
        const char* result;
        uint64_t effort;
    };
    // Making costs 5 + 10 + 20 + 10 + 20 + 10 + 4 * 10 + 10 + 20 + 10 = 155; a call on a class
    // 30 + 10 + 20 for the call, get and add, with its method's 10 + 10 a step + 5; on the
    // primitive 30 + 10 + 20 and its method's 10; the yield 5.
    const Case cases[] = {
        {{1, 2, 3, 1, 2}, "030a", 155 + 2 * 85 + 2 * 95 + 70 + 5},
        {{3, 2, 1, 3}, "030b", 155 + 95 + 85 + 2 * 70 + 5},
        {{1, 4, 1}, "builtin.NotImplemented: C does not implement method(0x10)", 0},
        {{2, 1}, "0303", 155 + 95 + 85 + 5},
    };
    for (const Case& c : cases) {
        const uint64_t before = l.meter.State().EffortSpent;
        EXPECT_EQ(l.run(program(c.receivers), dt::Primitive::U64), c.result);
        if (c.effort != 0) {
            EXPECT_EQ(l.meter.State().EffortSpent - before, c.effort) << c.result;
        }
    }

    // u64 1 to i64, then i64 -1 to u64, which overflows in its own frame.
    l.site("Fails", callable("Fails", 9, {},
                             {{0x0a, {9}},
                              {0x2a, {1, u64}},
                              {0x70, {1}},
                              {0x0d, {2, 1, 18, 9}},
                              {0x2a, {3, i64}},
                              {0x71, {3}},
                              {0x0d, {4, 3, 18, 9}}}));
    auto r = l.call("Fails");
    ASSERT_TRUE(r.err.has_value());
    EXPECT_EQ(r.err->Error, "conversion overflow");
    ASSERT_EQ(r.err->Trace.size(), 3u);
    EXPECT_EQ(r.err->Trace[2], "i64.ToU64() [0x12]");
}

// A defined method reads its caller's arguments in place: the inputs it reads twice are the
// call's, at every limit up to what the call spends, on a machine spawned anew each time.
TEST(V040Machine, AMethodReadsItsCallersArguments) {
    Logic l;
    const uint8_t u64 = static_cast<uint8_t>(dt::Primitive::U64);
    // Element 0 is class A, whose method 17 is element 1: input 0 read, one added, read again
    // and the two added.
    auto cls =
        std::make_shared<const dt::ClassType>("A", dt::NewFields({}), dt::MethodTable{{17, 1}});
    l.art->Elements.push_back(std::make_shared<v040::ArtifactElement>(
        v040::ArtifactElement{2, {}, *dt::Encode(cls.get())}));
    v040::DefinedMethod m{
        {one("a", dt::Primitive::U64), one("n", dt::Primitive::U64)},
        "M",
        17,
        17,
        false,
        {{0x04, {0, 0}}, {0x70, {0}}, {0x04, {2, 0}}, {0x72, {3, 0, 2}}, {0x05, {3, 0}}},
        cls};
    l.art->Elements.push_back(std::make_shared<v040::ArtifactElement>(
        v040::ArtifactElement{6, {}, m.Zornize()->Bytes()}));
    // r9 the arguments, slot 0 the number 1; r1 = A{}; x = the method's n.
    const ulvo::runtime::Instructions code = {
        {0x0a, {9}},    {0x2a, {8, u64}},      {0x70, {8}},       {0x55, {9, 0, 8}}, {0x10, {5}},
        {0x29, {1, 5}}, {0x0d, {6, 1, 17, 9}}, {0x54, {7, 6, 0}}, {0x05, {7, 0}}};
    l.meter = ulvo::runtime::v040::metering::NewMeter({ulvo::runtime::SetEffortLimit(1000)});
    EXPECT_EQ(l.run(code, dt::Primitive::U64), "0303");
    const uint64_t spent = l.meter.State().EffortSpent;
    for (uint64_t fuel = 0; fuel <= spent; ++fuel) {
        l.meter = ulvo::runtime::v040::metering::NewMeter({ulvo::runtime::SetEffortLimit(fuel)});
        l.machine.reset();
        EXPECT_EQ(l.run(code, dt::Primitive::U64),
                  fuel < spent ? "builtin.MeterExhausted: meter exhausted" : "0303")
            << fuel;
    }
}

} // namespace v040_machine_test_cases
} // namespace
