// Hand-assembled 0.4.0 logics run end to end through Run040: the texts in, the block decoded
// with the runtime codec.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ulvo/runtime/tests/entry/run040_call.h"
#include "ulvo/runtime/tests/zorn_test_util.h"

namespace run040_test {
namespace {

namespace v040 = ulvo::runtime::v040;
namespace dt = ulvo::runtime::v040::datatypes;
using ulvo::runtime::Instructions;
using zorn_test::hexs;

constexpr uint8_t OBTAIN = 0x04, YIELD = 0x05, THROW = 0x06, REVERT = 0x07, ADD = 0x72, DIV = 0x75;

// Builds an artifact one call site at a time and turns it into a Call. An element's position in
// art.Elements is its pointer, so elements may be appended but not reordered once something refers
// to them.
struct Gate {
    v040::BytecodeArtifact art;

    Gate() { art.Directory.Name = "Gate"; }
    Gate& site(const char* name, v040::CallFields fields, Instructions code) {
        // The size is read before the push, so the directory entry and the pointer given to
        // callable both equal the index the new element is about to take.
        art.Directory.Callsites[name] = art.Elements.size();
        art.Elements.push_back(std::make_shared<v040::ArtifactElement>(
            v040_test::callable(name, art.Elements.size(), std::move(fields), std::move(code))));
        return *this;
    }
    // Leaves the artifact untouched, so one Gate can serve several calls, as the state test does
    // to run a second call on the same logic.
    Call call(std::vector<Ixn> ixns) const {
        Call c;
        c.artifact = artifact_hex(art);
        c.ixns = hex(ixns);
        return c;
    }
};

// Inputs a and b take slots 0 and 1 and the output x slot 0; the OBTAIN and YIELD operands below
// refer to those slots.
v040::CallFields two_in_one_out(dt::Primitive p) {
    return {dt::NewFields({{"a", dt::primitive(p)}, {"b", dt::primitive(p)}}),
            dt::NewFields({{"x", dt::primitive(p)}})};
}

// Values are the hex of encoded data and go in raw, unchecked: "0302" is the u64 2. A test can
// therefore also pass data that does not fit the declared type.
zorn::Document doc(std::initializer_list<std::pair<const char*, const char*>> entries) {
    zorn::Document d;
    for (const auto& [k, v] : entries) {
        d.SetRaw(k, zorn::Raw(zorn_test::hex(v)));
    }
    return d;
}

Gate arithmetic() {
    const auto u64 = dt::Primitive::U64;
    Gate g;
    // OBTAIN takes a register and an input slot, YIELD a register and an output slot. The
    // arithmetic instruction writes register 3 from registers 1 and 2.
    g.site("Add", two_in_one_out(u64),
           {{OBTAIN, {1, 0}}, {OBTAIN, {2, 1}}, {ADD, {3, 1, 2}}, {YIELD, {3, 0}}});
    g.site("Divide", two_in_one_out(u64),
           {{OBTAIN, {1, 0}}, {OBTAIN, {2, 1}}, {DIV, {3, 1, 2}}, {YIELD, {3, 0}}});
    const v040::CallFields text_in{dt::NewFields({{"s", dt::primitive(dt::Primitive::String)}}),
                                   dt::NewFields({})};
    // THROW and REVERT name the register that holds the message text, so the caller's string ends
    // up as the error.
    g.site("Throw", text_in, {{OBTAIN, {1, 0}}, {THROW, {1}}});
    g.site("Revert", text_in, {{OBTAIN, {1, 0}}, {REVERT, {1}}});
    return g;
}

// Gives one comparable string for each outcome, so a failed expectation shows the error itself
// instead of an empty optional.
std::string output(const Result& r, const char* label) {
    if (!r.out) {
        return r.err ? r.err->Kind + ": " + r.err->Error : "no output";
    }
    auto v = r.out->GetRaw(label);
    return v ? hexs(v->bytes()) : "missing";
}

TEST(V040Gate, PureCallableOutputs) {
    const Out out = arithmetic().call({ixn("Add", doc({{"a", "0302"}, {"b", "0303"}}))}).run();
    auto rs = results(out.result);
    ASSERT_EQ(rs.size(), 1u) << out.result;
    EXPECT_EQ(rs[0].version, "0.4.0");
    EXPECT_EQ(rs[0].fuel, 0u);
    EXPECT_FALSE(rs[0].err.has_value());
    EXPECT_EQ(output(rs[0], "x"), "0305");
}

// An exception stays inside its interaction's result; the later interactions still run.
TEST(V040Gate, ExceptionsStayInTheirResults) {
    // The hex inputs are 06 followed by "oops" and by "undo", then a divisor of zero ("03" with no
    // magnitude), then a value with the text lead byte 06 where a u64 is due. "Missing" names no
    // call site, and the last Add is valid.
    const Out out = arithmetic()
                        .call({ixn("Throw", doc({{"s", "066f6f7073"}})),
                               ixn("Revert", doc({{"s", "06756e646f"}})),
                               ixn("Divide", doc({{"a", "0302"}, {"b", "03"}})),
                               ixn("Add", doc({{"a", "0601"}, {"b", "0303"}})), ixn("Missing"),
                               ixn("Add", doc({{"a", "0301"}, {"b", "0301"}}))})
                        .run();
    auto rs = results(out.result);
    ASSERT_EQ(rs.size(), 6u) << out.result;
    struct Want {
        const char* kind;
        const char* error;
        bool revert;
    };
    // Holds the five failures in order; the sixth interaction succeeds and is checked after the
    // loop. Both fields are matched as prefixes, so the empty one accepts any message and the full
    // texts are compared separately.
    const Want want[] = {
        {"string", "oops", false},
        {"string", "undo", true},
        {"builtin.DivisionByZero", "", false},
        {"builtin.CallFailure", "invalid inputs: ", false},
        {"builtin.CallFailure", "callsite 'Missing'", false},
    };
    for (std::size_t i = 0; i < std::size(want); ++i) {
        // Stops the test here when there is no error, since the lines below dereference it.
        ASSERT_TRUE(rs[i].err.has_value()) << i;
        EXPECT_FALSE(rs[i].out.has_value()) << i;
        EXPECT_TRUE(rs[i].err->Kind.starts_with(want[i].kind)) << i << ": " << rs[i].err->Kind;
        EXPECT_TRUE(rs[i].err->Error.starts_with(want[i].error)) << i << ": " << rs[i].err->Error;
        EXPECT_EQ(rs[i].err->Revert, want[i].revert) << i;
    }
    // The failure mid-call is traced through the call site.
    EXPECT_EQ(rs[2].err->text(),
              "ulvo.Exception [builtin.DivisionByZero] [Revert: false]\nerror: division by "
              "zero\n-| Gate.Divide() [0x1] ... [0x2: DIV 0x3 0x1 0x2]\n--| runtime.root()");
    EXPECT_EQ(rs[3].err->Error,
              "invalid inputs: malformed data for 'a': data does not decode to a u64");
    EXPECT_EQ(rs[4].err->Kind + ": " + rs[4].err->Error,
              "builtin.CallFailure: callsite 'Missing' does not exist");
    EXPECT_EQ(output(rs[5], "x"), "0302");
}

// A logic with state: element 0 the logic state (count u64), 1 the actor state (seen u64), 2
// the event Moved (no topic, one u64 field), 3 the extern Token (supply u64); the call sites
// follow.
Gate stateful() {
    const auto u64 = dt::primitive(dt::Primitive::U64);
    Gate g;
    // Appends at the next position. The bytecode below holds these positions as literals: Emit
    // loads pointer 2 for Moved and Supply loads 3 for Token, so inserting or reordering an
    // element means changing the code as well.
    auto element = [&](int64_t kind, zorn::Buffer data) {
        g.art.Elements.push_back(
            std::make_shared<v040::ArtifactElement>(v040::ArtifactElement{kind, {}, data}));
    };
    element(7, zorn_of(v040::StateDef{0, dt::NewFields({{"count", u64}})}));
    element(7, zorn_of(v040::StateDef{1, dt::NewFields({{"seen", u64}})}));
    element(
        1,
        *dt::Encode(
            std::make_shared<const dt::EventType>("Moved", 0, dt::NewFields({{"a", u64}})).get()));
    element(8, zorn_of(v040::ExternDef{"Token", {0, dt::NewFields({{"supply", u64}})}}));
    // The directory has to repeat the positions of the two state elements above.
    g.art.Directory.LogicState = 0;
    g.art.Directory.ActorState = 1;
    const v040::CallFields count_out{dt::NewFields({}), dt::NewFields({{"x", u64}})};
    // The first flag grants dynamic access to the logic, the second to the origin. A site given
    // empty braces has neither.
    const v040::DynamicAccess logic{true, false, false}, origin{false, true, false};
    auto site = [&](const char* name, v040::CallFields f, v040::DynamicAccess access,
                    Instructions code) {
        // As in Gate::site, the position is taken before element() appends, and the callable
        // stores the same number as its own pointer.
        g.art.Directory.Callsites[name] = g.art.Elements.size();
        v040::DefinedCallable c{std::move(f), name,           g.art.Elements.size(), 0,
                                access,       std::move(code)};
        element(5, zorn_of(c));
    };
    // count += 1, stored, yielded.
    site(
        "Bump", count_out, logic,
        {{0x90, {0, 0}}, {0x9c, {1, 0}}, {0x70, {1}}, {0x9b, {0, 1}}, {0x9f, {0}}, {0x05, {1, 0}}});
    // The sender's seen += 1 through its actor state: only a dynamic sender may store it.
    const Instructions seen = {{0x84, {2}},    {0x91, {0, 2, 0}}, {0x9c, {1, 0}}, {0x70, {1}},
                               {0x9b, {0, 1}}, {0x9f, {0}},       {0x05, {1, 0}}};
    // Visit and VisitStatic share one body and differ only in access, so a different outcome can
    // come from nothing but the origin flag.
    site("Visit", count_out, origin, seen);
    site("VisitStatic", count_out, {}, seen);
    // One Moved event on the logic's inbox.
    site("Emit", {}, logic,
         {{0x11, {1, 2}}, {0x0a, {2}}, {0x2e, {3, 1, 2}}, {0x83, {4}}, {0x8e, {4, 3}}});
    // Token's supply, read through the sender.
    site("Supply", count_out, {},
         {{0x84, {1}}, {0x11, {2, 3}}, {0x93, {0, 1, 2, 0}}, {0x9c, {4, 0}}, {0x05, {4, 0}}});
    // The sender's identifier.
    site("Who",
         {dt::NewFields({}), dt::NewFields({{"x", dt::primitive(dt::Primitive::Identifier)}})}, {},
         {{0x84, {0}}, {0x05, {0, 0}}});
    return g;
}

// State written in one interaction is read in the next, comes back in the disk under the
// fixed root, and, sent again, carries on.
// Each interaction spends within its own FuelLimit: a loop without an end stops there.
TEST(V040Gate, EachInteractionSpendsWithinItsFuelLimit) {
    Gate g = arithmetic();
    // DEST sits at instruction 0, LDPTR1 puts pointer 0 in register 0, and JUMP goes back there,
    // so only the meter can end the loop.
    g.site("Spin", {}, {{0x01, {}}, {0x11, {0, 0}}, {0x02, {0}}});
    const Out out = g.call({ixn("Spin"), ixn("Add", doc({{"a", "0302"}, {"b", "0303"}}))}).run();
    auto rs = results(out.result);
    ASSERT_EQ(rs.size(), 2u) << out.result;
    ASSERT_TRUE(rs[0].err.has_value());
    EXPECT_EQ(rs[0].err->Error, "meter exhausted");
    // The exhausted loop takes nothing from its neighbour: 2 + 3 still gives 0305.
    EXPECT_EQ(output(rs[1], "x"), "0305");
}

// The count starts unset and reads as 0, so two Bumps yield 1 and 2 and the stored entry ends as
// 0302.
TEST(V040Gate, StateAcrossInteractionsAndCalls) {
    Gate g = stateful();
    const Out first = g.call({ixn("Bump"), ixn("Bump")}).run();
    auto rs = results(first.result);
    ASSERT_EQ(rs.size(), 2u) << first.result;
    EXPECT_EQ(output(rs[0], "x"), "0301");
    EXPECT_EQ(output(rs[1], "x"), "0302");
    const ScopeMap disk = scopes(first.logic_state);
    // Asserted because at() on the following lines would throw for an absent root.
    ASSERT_TRUE(disk.contains(fixed_root()));
    ASSERT_EQ(disk.at(fixed_root()).size(), 1u);
    EXPECT_EQ(hexs(disk.at(fixed_root()).begin()->second), "0302");

    Call again = g.call({ixn("Bump")});
    // Handing the first call's state back is what makes the next Bump yield 3; a call without it
    // would start again at 1.
    again.logic_state = first.logic_state;
    const Out second = again.run();
    rs = results(second.result);
    ASSERT_EQ(rs.size(), 1u) << second.result;
    EXPECT_EQ(output(rs[0], "x"), "0303");
}

// Each interaction's record carries the events it published, none of the earlier ones.
TEST(V040Gate, EachInteractionCarriesItsOwnEvents) {
    const Out out =
        stateful().call({ixn("Emit"), ixn("Bump"), ixn("Emit"), ixn("Emit"), ixn("Bump")}).run();
    auto rs = results(out.result);
    ASSERT_EQ(rs.size(), 5u) << out.result;
    // Indexed by interaction: 1 for each Emit, 0 for each Bump. Events that carried over would
    // make the later counts grow.
    const std::size_t published[] = {1, 0, 1, 1, 0};
    for (std::size_t i = 0; i < rs.size(); ++i) {
        // The streamed text is evaluated only when the expectation fails, so err is not
        // dereferenced on success.
        EXPECT_FALSE(rs[i].err) << rs[i].err->text();
        ASSERT_EQ(rs[i].events.size(), published[i]) << i;
        for (const auto& e : rs[i].events) {
            // One topic is present even though Moved declares none of its own.
            EXPECT_EQ(e.topics.size(), 1u);
        }
    }
}

// A callable with dynamic access to the origin makes the sender dynamic; without it the
// sender is static and cannot store.
TEST(V040Gate, DynamicSenderStoresItsState) {
    const Out out = stateful().call({ixn("Visit"), ixn("VisitStatic"), ixn("Visit")}).run();
    auto rs = results(out.result);
    ASSERT_EQ(rs.size(), 3u) << out.result;
    EXPECT_EQ(output(rs[0], "x"), "0301");
    EXPECT_TRUE(rs[1].err) << output(rs[1], "x");
    // The second Visit yields 2, not 3: the refused static visit in between left the sender's seen
    // at 1.
    EXPECT_EQ(output(rs[2], "x"), "0302");
    const ScopeMap sender = scopes(out.sender_state);
    ASSERT_TRUE(sender.contains(fixed_root()));
    // A single entry, as seen is the only field written to the sender.
    EXPECT_EQ(sender.at(fixed_root()).size(), 1u);
}

TEST(V040Gate, ExternReadAndSenderIdentifier) {
    Call c = stateful().call({ixn("Supply"), ixn("Who")});
    // The extern's state is supplied with the call: 03 07 is the encoded supply, which Supply must
    // return unchanged as 0307.
    c.externs = hex(std::vector<Extern>{
        {"Token", zorn_of(ScopeMap{{filled(4), {{Bytes32{}, {0x03, 0x07}}}}})}});
    c.sender = "ab";
    const Out out = c.run();
    auto rs = results(out.result);
    ASSERT_EQ(rs.size(), 2u) << out.result;
    EXPECT_EQ(output(rs[0], "x"), "0307");
    // The one-byte sender is padded with zeros on the right to 32 bytes: ab and 31 zero bytes,
    // after the lead byte 06.
    EXPECT_EQ(output(rs[1], "x"), "06ab" + std::string(62, '0'));
}

} // namespace
} // namespace run040_test
