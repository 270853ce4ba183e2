// Field paths through a manifest's state and classes.
#include <gtest/gtest.h>

#include "manifest_fixture.h"
#include "velklab/aesthetics/colours.h"
#include "velklab/src/class_graph.h"

namespace velklab {
namespace {

TEST(LabClassGraph, ExtractClassName) {
    struct Case {
        std::string type;
        std::optional<std::string> name;
    } cases[] = {
        {"class.Person", "Person"},       {"map[identifier]class.Person", "Person"},
        {"[]class.Person", "Person"},     {"[4]class.Person", "Person"},
        {"map[class.Key]u64", "u64"},     {"u64", std::nullopt},
        {"map[string]u64", std::nullopt}, {"class.", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(extract_class_name(c.type), c.name) << c.type;
    }
}

TEST(LabClassGraph, BuildKeepsTheLaterStateAndLinks) {
    auto g = ClassGraph::build_from_manifest(testing::fixture_manifest());
    ASSERT_EQ(g.persistent_fields.size(), 8u);
    EXPECT_EQ(g.persistent_fields[0].label, "supply");
    EXPECT_EQ(g.persistent_fields[2].linked_class, "Person");
    EXPECT_EQ(g.persistent_fields[1].linked_class, std::nullopt);
    EXPECT_EQ(g.classes.at("Person")[2].linked_class, "Pet");
    EXPECT_EQ(g.ephemeral_fields[1].linked_class, "Person");
    EXPECT_EQ(g.persistent_fields[2].debug(),
              "FieldInfo { label: \"people\", slot: 2, field_type: \"map[string]class.Person\", "
              "linked_class: Some(\"Person\") }");
    EXPECT_EQ(g.persistent_fields[0].debug(),
              "FieldInfo { label: \"supply\", slot: 0, field_type: \"u64\", linked_class: None }");
}

TEST(LabClassGraph, ResolvePaths) {
    auto g = ClassGraph::build_from_manifest(testing::fixture_manifest());
    using P = std::vector<std::string>;
    struct Case {
        bool persistent;
        P path;
        std::string out; // slot in decimal or the error text
    } cases[] = {
        {true, {"supply"}, "0"},
        {true, {"people", "age"}, "1"},
        {true, {"crowd", "pet", "kind"}, "0"},
        {true, {"owner", "pet"}, "2"},
        {false, {"me", "age"}, "1"},
        {false, {"spendable"}, "0"},
        {true, {"ghost"}, "4"}, // one name: the slot even though Ghost is missing
        {true, {}, "ClassGraph invalid field path"},
        {true, {"old"}, "no field named old"},
        {true, {"Supply"}, "no field named Supply"},
        {false, {"supply"}, "no field named supply"},
        {true, {"people", "height"}, "no field named height"},
        {true, {"balances", "x"}, "class not found: no linked class"},
        {true, {"ghost", "x"}, "class not found: Ghost"},
        {true, {"keyed", "x"}, "class not found: u64"},
        {true, {"people", "age", "x"}, "class not found: no linked class"},
    };
    for (const auto& c : cases) {
        auto slot = g.resolve_field_slots(c.persistent, c.path);
        std::string got =
            slot ? std::to_string(*slot) : aesthetics::remove_aesthetics(slot.error().display());
        EXPECT_EQ(got, c.out) << c.out;
    }
    ClassGraph bare;
    bare.persistent_fields = {{"a", 3, "class.A", "A"}, {"b", 4, "u64", std::nullopt}};
    EXPECT_EQ(bare.resolve_field_slots(true, {"a", "x"}).error().first(), "A");
    EXPECT_EQ(bare.resolve_field_slots(true, {"b", "x"}).error().first(), "no linked class");
}

} // namespace
} // namespace velklab
