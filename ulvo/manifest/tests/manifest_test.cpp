/*
 * Checks the in-memory manifest: listing elements, finding routines by name, adding up cost and
 * fuel, rewriting routine code between formats, and quoting hex scalars in YAML text. Tests start
 * from the shared sample or from a small manifest built in place out of bare routine records.
 * Lookups and conversions return a value or an error, and the tests pin the exact message where
 * callers see one. Conversion edits the manifest in place, so state left by one call is what the
 * next call sees.
 */
#include <gtest/gtest.h>

#include "ulvo/manifest/tests/fixture.h"

namespace ulvo::manifest {
namespace {

using testing::code;
using testing::kCode;
using testing::sample;
using velkbrax::BinFormat;

// Fields not set here keep their defaults, so a test fills in mode, accepts, returns or executes
// just where its result depends on them.
Routine routine(std::string name, std::string cls, std::string kind) {
    Routine r;
    r.name = std::move(name);
    r.class_ = std::move(cls);
    r.kind = std::move(kind);
    return r;
}

TEST(Manifest, ElementsAndNames) {
    Manifest m = sample();
    auto list = m.manifest_elements();
    ASSERT_EQ(list.size(), m.elements.size());
    for (std::size_t i = 0; i < list.size(); ++i) {
        EXPECT_EQ(list[i].ptr, i);
    }
    // A position comes from the element's place in the manifest, so an element converted on its
    // own has none.
    EXPECT_FALSE(ManifestElement::from(m.elements[0]).ptr);
    EXPECT_EQ(list[0].kind, "literal");
    EXPECT_TRUE(list[0].deps.empty());
    EXPECT_EQ(list[3].kind, "event");
    EXPECT_TRUE(list[3].deps.empty());
    EXPECT_EQ(list[2].deps, std::vector<Position>{2});
    EXPECT_EQ(list[2].class_name(), "Token");
    EXPECT_EQ(list[3].event_name(), "Moved");
    EXPECT_EQ(list[5].extern_name(), "IToken");
    EXPECT_EQ(list[7].kind, "callable");
    EXPECT_EQ(list[8].kind, "method");
    EXPECT_EQ(list[7].endpoint_name(), "Seed");
    EXPECT_FALSE(list[8].endpoint_name());
    EXPECT_FALSE(list[9].endpoint_name());
    // The kind is matched by exact case: "Internal" is not taken for "internal", so this routine
    // still has an endpoint name.
    auto other_case = ManifestElement::from(Element{routine("f", "", "Internal")});
    EXPECT_EQ(other_case.endpoint_name(), "f");
}

TEST(Manifest, RoutineAndEndpointLookups) {
    Manifest m;
    // Three routines share the name "f". The plain lookup returns the first in element order,
    // while the endpoint lookup passes over the one with a class and the internal one and lands on
    // the third.
    auto first = routine("f", "C", "invoke");
    first.mode = "first";
    m.elements = {Element{first}, Element{routine("f", "", "internal")},
                  Element{routine("f", "", "invoke")}};
    std::get<Routine>(m.elements[2].value).accepts = {{0, "a", "u64"}, {1, "a", "bool"}};
    EXPECT_EQ(m.routine("f")->mode, "first");
    EXPECT_EQ(m.endpoint("f")->kind, "invoke");
    EXPECT_EQ(m.endpoint("f")->class_, "");
    EXPECT_EQ(m.routine("g").error().message(),
              "function not found: routine g not found in manifest");
    EXPECT_EQ(m.endpoint("g").error().message(),
              "function not found: endpoint g not found in manifest");
    // Arguments are looked up on the endpoint, not on the first routine of that name, which has
    // none here. With two arguments named "a" the first one, u64, wins.
    auto ty = m.routine_argument_type_by_name("f", "a");
    ASSERT_TRUE(ty);
    EXPECT_EQ(*ty, Type::try_from("u64").value());
    EXPECT_EQ(m.routine_argument_type_by_name("f", "b").error().message(), "invalid argument b");
    EXPECT_EQ(m.routine_argument_type_by_name("g", "a").error().message(),
              "function not found: endpoint g not found in manifest");
}

TEST(Manifest, CompileCostAndFuel) {
    Manifest m;
    EXPECT_EQ(m.compute_fuel(), 100u);
    Routine r = routine("f", "", "invoke");
    r.executes = code({0, 0, 0}, BinFormat::BIN);
    r.accepts = {{0, "a", "u8"}, {1, "b", "u8"}};
    r.returns = {{0, "c", "u8"}};
    m.elements = {Element{r},
                  Element{State{{{0, "a", "u8"}, {1, "b", "u8"}, {2, "c", "u8"}, {3, "d", "u8"}},
                                {},
                                StateMode::Persistent}}};
    EXPECT_EQ(m.elements[0].compile_cost(), 60u);
    // An empty manifest already costs 100; the routine adds 60, which leaves 60 for the state with
    // four fields.
    EXPECT_EQ(m.compute_fuel(), 220u);
    struct Case {
        std::string cls, kind;
        UlvoInstructions code;
        std::uint64_t cost;
    };
    // Expected costs are written as sums to keep their parts apart. The row with a class begins at
    // 15 and the rows without one at 10; the last two rows stay at that 10.
    const Case cases[] = {
        {"", "deploy", code({0, 0}, BinFormat::HEX), 10 + 10 + 14},
        {"C", "enlist", code({0, 0}, BinFormat::ASM), 15 + 10 + 20},
        {"", "interact", {{0}, {}, {}, {}}, 10},
        {"", "internal", {}, 10},
    };
    for (const auto& c : cases) {
        Routine x = routine("x", c.cls, c.kind);
        x.executes = c.code;
        EXPECT_EQ((Element{x}.compile_cost()), c.cost) << c.kind;
    }
    EXPECT_EQ((Element{Extern{"X",
                              {},
                              State{{{0, "a", "u8"}}, {}, StateMode::Logic},
                              State{{{0, "a", "u8"}, {1, "b", "u8"}}, {}, StateMode::Actor},
                              std::nullopt}})
                  .compile_cost(),
              50u);
    EXPECT_EQ((Element{Event{"E", 0, {{0, "a", "u8"}}}}.compile_cost()), 25u);
    EXPECT_EQ((Element{Class{"C", {}, {}, {}}}.compile_cost()), 10u);
}

TEST(Manifest, Kinds) {
    EXPECT_EQ(manifest_kind_try_from("asset").value(), ManifestKind::Asset);
    // Kind names are case-sensitive and to_string gives the lowercase spelling, so its output can
    // be parsed back.
    EXPECT_EQ(manifest_kind_try_from("Logic").error().message(),
              "manifest error: Logic is not a valid manifest kind");
    EXPECT_EQ(to_string(ManifestKind::Logic), "logic");
}

TEST(Manifest, ConvertCodeFormats) {
    // Collects code from routines alone, so an index into the result counts routines, not manifest
    // elements.
    auto codes = [](const Manifest& m) {
        std::vector<UlvoInstructions> out;
        for (const auto& e : m.elements) {
            if (const auto* r = std::get_if<Routine>(&e.value)) {
                out.push_back(r->executes);
            }
        }
        return out;
    };
    const auto hex = code(kCode, BinFormat::HEX).hex;
    const auto asm_ = code(kCode, BinFormat::ASM).asm_;
    for (auto target : {BinFormat::BIN, BinFormat::HEX, BinFormat::ASM}) {
        // A fresh sample per target is needed because the conversion overwrites the code it starts
        // from.
        Manifest m = sample();
        // Element 0 is a literal, and a conversion must leave anything that is not a routine
        // untouched.
        const auto before = m.elements[0];
        ASSERT_TRUE(m.convert_ulvo_instruct(target));
        EXPECT_EQ(m.elements[0], before);
        for (const auto& c : codes(m)) {
            // After a conversion the code exists in the target form alone; a stale copy in another
            // form would disagree with later edits.
            switch (target) {
            case BinFormat::BIN:
                EXPECT_EQ(c.bin, kCode);
                EXPECT_TRUE(c.hex.empty() && c.asm_.empty());
                break;
            case BinFormat::HEX:
                EXPECT_EQ(c.hex, hex);
                EXPECT_TRUE(c.bin.empty() && c.asm_.empty());
                break;
            case BinFormat::ASM:
                EXPECT_EQ(c.asm_, asm_);
                EXPECT_TRUE(c.bin.empty() && c.hex.empty());
                break;
            }
        }
        // A rewritten routine has no instructions left; one already in the format keeps them.
        auto counts = codes(m);
        // The first three routines of the sample start out as BIN, HEX and ASM in that order. For
        // target HEX, for example, counts[1] keeps its instructions while counts[0] and counts[2]
        // lose theirs.
        EXPECT_EQ(counts[0].instructions.empty(), target != BinFormat::BIN);
        EXPECT_EQ(counts[1].instructions.empty(), target != BinFormat::HEX);
        EXPECT_EQ(counts[2].instructions.empty(), target != BinFormat::ASM);
    }
    // Routines already in the target format or without code are left as they are.
    Manifest m;
    Routine r = routine("f", "", "invoke");
    // A prefix with no digits counts as no code. It is not turned into an empty byte list for BIN,
    // so the same manifest can serve both targets.
    r.executes = {{}, "0x", {}, {}};
    m.elements = {Element{r}};
    for (auto target : {BinFormat::BIN, BinFormat::HEX}) {
        ASSERT_TRUE(m.convert_ulvo_instruct(target));
        EXPECT_EQ(std::get<Routine>(m.elements[0].value).executes.hex, "0x");
    }
    // Bad code stops the conversion; the failing routine keeps its code, decoded from hex.
    Manifest bad;
    Routine good = routine("g", "", "invoke");
    good.executes = code(kCode, BinFormat::BIN);
    Routine broken = routine("b", "", "invoke");
    broken.executes.hex = "0x7201";
    bad.elements = {Element{good}, Element{broken}};
    auto res = bad.convert_ulvo_instruct(BinFormat::ASM);
    ASSERT_FALSE(res);
    EXPECT_EQ(res.error().message(),
              "manifest error: invalid ULVO instructions: Insufficient bytes for instruction "
              "arguments at position 0");
    // There is no rollback: the routine ahead of the failing one has already been rewritten to
    // ASM, so after an error the manifest can hold mixed formats.
    EXPECT_FALSE(std::get<Routine>(bad.elements[0].value).executes.asm_.empty());
    EXPECT_EQ(std::get<Routine>(bad.elements[1].value).executes.bin,
              (std::vector<std::uint8_t>{0x72, 1}));
    EXPECT_TRUE(std::get<Routine>(bad.elements[1].value).executes.hex.empty());
    // The prefix is taken in either case.
    Manifest upper;
    Routine u = routine("u", "", "invoke");
    // substr(2) drops the lowercase prefix, so the digits are the same and the prefix alone
    // differs.
    u.executes.hex = "0X" + hex.substr(2);
    upper.elements = {Element{u}};
    ASSERT_TRUE(upper.convert_ulvo_instruct(BinFormat::BIN));
    EXPECT_EQ(std::get<Routine>(upper.elements[0].value).executes.bin, kCode);
    // Hex text must carry its prefix and decode.
    for (std::string text : {"7201020300", "0x72g"}) {
        Manifest h;
        Routine x = routine("x", "", "invoke");
        x.executes.hex = text;
        h.elements = {Element{x}};
        EXPECT_FALSE(h.convert_ulvo_instruct(BinFormat::BIN)) << text;
    }
}

TEST(Manifest, YamlHexQuoting) {
    // Quotes go around a hex scalar that is the whole value after a key or a dash, with the line
    // break left outside. Underscores count as part of the number and an uppercase prefix is kept.
    // A bare prefix, a non-hex digit, text in front of the number, or a line with neither key nor
    // dash leaves the input as it was.
    const std::pair<std::string, std::string> cases[] = {
        {"  value: 0x0a1b\n", "  value: '0x0a1b'\n"},
        {"- 0XFF", "- '0XFF'"},
        {"value: 0x\n", "value: 0x\n"},
        {"value: 0x12g4\n", "value: 0x12g4\n"},
        {"value: two 0x12\n", "value: two 0x12\n"},
        {"v: 0x00_ff\nw: 1\n", "v: '0x00_ff'\nw: 1\n"},
        {" 0x12\n", " 0x12\n"},
        {"", ""},
    };
    for (const auto& [in, want] : cases) {
        EXPECT_EQ(quote_yaml_hex(in), want) << in;
    }
}

} // namespace
} // namespace ulvo::manifest
