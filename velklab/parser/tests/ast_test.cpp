/*
 * Pins the text that the command tree's helpers produce: access level names, the JSON list of
 * participants and the debug form of commands. The expected strings are compared whole, so a
 * change in field order, spacing or escaping fails here.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "velklab/parser/ast.h"

namespace velklab {
namespace {

// The three valid names must survive a round trip through try_from and text().
TEST(LabAccessLevel, TryFromIsExactAndCaseSensitive) {
    EXPECT_EQ(AccessLevel::try_from("write")->text(), "write");
    EXPECT_EQ(AccessLevel::try_from("read")->text(), "read");
    EXPECT_EQ(AccessLevel::try_from("none")->text(), "none");
    // Near misses are refused without trimming or case folding, and the error repeats the input
    // unchanged; for "" it ends right after the colon and space.
    for (const char* bad : {"Read", "WRITE", "", " read", "xyz"}) {
        auto r = AccessLevel::try_from(bad);
        ASSERT_FALSE(r) << bad;
        EXPECT_EQ(r.error(), std::string("invalid access level: ") + bad);
    }
}

// Each participant becomes a pair of name and level, with null for a missing level.
TEST(LabCommandTree, ParticipantsJson) {
    EXPECT_EQ(participants_json({}), "[]");
    const std::vector<Participant> two{{"alice", AccessLevel{AccessLevel::Read{}}},
                                       {"bob", std::nullopt}};
    EXPECT_EQ(participants_json(two), R"([["alice","read"],["bob",null]])");
    const std::vector<Participant> quoted{{"a\"b", AccessLevel{AccessLevel::None{}}},
                                          {"c", AccessLevel{AccessLevel::Write{}}}};
    // Inside the raw string the backslash is literal, so a quote in a name must come out escaped.
    EXPECT_EQ(participants_json(quoted), R"([["a\"b","none"],["c","write"]])");
}

// Optional fields print as Some(...) or None, while a variant without data prints its bare name.
TEST(LabCommandTree, DebugForms) {
    const Location zero;
    EXPECT_EQ(debug(Located<Cmd>{
                  zero, zero,
                  Cmd{Cmd::Get{GetPrefix{GetPrefix::Default{}}, GetSuffix{GetSuffix::Sender{}}}}}),
              "Located { location: Location { row: 0, column: 0 }, end_location: Location { "
              "row: 0, column: 0 }, node: Get { prefix: Default, suffix: Some(Sender) } }");
    EXPECT_EQ(debug(Cmd{Cmd::Users{}}), "Users");
    // The call data holds a real tab, which must print as the two characters \t. The empty braces
    // after "q" are a missing level, and the plain 5 fills an optional, hence Some(5).
    EXPECT_EQ(debug(Cmd{Cmd::Invoke{"a",
                                    "b",
                                    "x\ty",
                                    std::nullopt,
                                    {{"p", AccessLevel{AccessLevel::Write{}}}, {"q", {}}},
                                    5}}),
              "Invoke { logic: \"a\", callsite: \"b\", calldata: \"x\\ty\", sender: None, "
              "participants: [(\"p\", Some(Write)), (\"q\", None)], fuel: Some(5) }");
    // A map key keeps the quotes it was given, so they show up escaped within the printed string.
    EXPECT_EQ(debug(Cmd{Cmd::StorageKey{
                  7, std::vector<StorageKeyElement>{{StorageKeyElement::Arridx{"0"}},
                                                    {StorageKeyElement::Mapkey{"\"k\""}}}}}),
              "StorageKey { slot: 7, keys: Some([Arridx(\"0\"), Mapkey(\"\\\"k\\\"\")]) }");
    EXPECT_EQ(
        debug(Cmd{Cmd::Get{GetPrefix{GetPrefix::Events{EventsFilter{
                               "t", std::nullopt, std::nullopt, std::vector<std::string>{"*"}}}},
                           std::nullopt}}),
        "Get { prefix: Events(EventsFilter { logic_id: Some(\"t\"), ix_hash: None, addr: "
        "None, topics: Some([\"*\"]) }), suffix: None }");
    // An empty caller set stays distinct from Any and prints as Set([]).
    EXPECT_EQ(debug(Cmd{Cmd::Grant{"L", std::nullopt, CallerConstraint{CallerConstraint::Any{}},
                                   CallerConstraint{CallerConstraint::Set{{}}}}}),
              "Grant { logic: \"L\", participant: None, caller: Any, origin: Set([]) }");
    // The manifest prints as a bare node, the value with its location around it; the flags left
    // out of CodeForm's braces print as false.
    EXPECT_EQ(debug(Cmd{Cmd::ConvertDef{ExprKind{ExprKind::Encoding{true, false, false}},
                                        {zero, zero, ExprKind{ExprKind::CodeForm{}}}}}),
              "ConvertDef { manifest: Encoding { json: true, yaml: false, zorn: false }, value: "
              "Located { location: Location { row: 0, column: 0 }, end_location: Location { row: "
              "0, column: 0 }, node: CodeForm { bin: false, hex: false, asm: false } } }");
}

} // namespace
} // namespace velklab
