/*
 * Feeds hand-built manifests to Artifact::try_from and compares the elements, directory and error
 * messages that come out. The passing cases go through build, the failing ones call try_from
 * directly and read the error. Records are read by element position with std::get, so the checks
 * depend on the order in which sample() lists its elements. The last tests leave conversion aside
 * and check the text lookups for modes, access levels and element kinds, and the version rule of
 * constants.
 */
#include <gtest/gtest.h>

#include "ulvo/artifact/artifact.h"
#include "ulvo/artifact/tests/fixture.h"

namespace ulvo::artifact {
namespace {

using testing::sample;

// Uses EXPECT because an ASSERT cannot return a value from a function that is not void. The error
// message is streamed only when the check fails, so error() is not read on a successful result.
// After a failure the caller goes on with a default artifact.
Artifact build(const manifest::Manifest& m) {
    auto a = Artifact::try_from(m);
    EXPECT_TRUE(a) << a.error().message();
    return a ? std::move(*a) : Artifact{};
}

TEST(Convert, EmptyManifest) {
    manifest::Manifest m;
    const Artifact a = build(m);
    EXPECT_TRUE(a.elements.empty());
    EXPECT_EQ(a.directory, ArtifactDirectory{});
    // The kind and version checked here are what a default manifest yields, as nothing was set on
    // it.
    EXPECT_EQ(a.kind, "logic");
    EXPECT_EQ(a.modifiers, std::nullopt);
    EXPECT_EQ(a.version, Version::V0_8_0);
}

TEST(Convert, DirectoryAndElementKinds) {
    const Artifact a = build(sample(Version::V0_8_0));
    EXPECT_EQ(a.name, "sample");
    const ArtifactDirectory& d = a.directory;
    // Directory entries are element positions: the persistent state at 4 is the logic state and
    // the ephemeral one at 5 is the actor state.
    EXPECT_EQ(d.logic_state, 4u);
    EXPECT_EQ(d.actor_state, 5u);
    EXPECT_EQ(d.asset, 10u);
    // Only Seed, a deploy routine, is a callsite. The method get at 7 and the internal helper at 8
    // are routines in the manifest too, but are not listed.
    EXPECT_EQ(d.callsites, (NameTable{{"Seed", 6}}));
    EXPECT_EQ(d.classes, (NameTable{{"Token", 2}}));
    EXPECT_EQ(d.events, (NameTable{{"Moved", 3}}));
    EXPECT_EQ(d.externs, (NameTable{{"IToken", 9}}));

    std::vector<ElementKind> kinds;
    for (const auto& e : a.elements) {
        kinds.push_back(e.kind());
    }
    using K = ElementKind;
    // The manifest has one routine type, yet position 7 becomes a Method because its routine names
    // a class, while 6 and 8 stay Routine.
    EXPECT_EQ(kinds,
              (std::vector<K>{K::Constant, K::Typedef, K::Class, K::Event, K::State, K::State,
                              K::Routine, K::Method, K::Routine, K::Extern, K::Asset}));
    EXPECT_EQ(a.elements[1].deps, (std::vector<Position>{2}));
    EXPECT_EQ(a.elements[6].deps, (std::vector<Position>{0, 4}));
    EXPECT_TRUE(a.elements[3].deps.empty());
}

TEST(Convert, Records) {
    const Artifact a = build(sample(Version::V0_8_0));
    const auto& constant = std::get<Constant>(a.elements[0].data);
    // The constant's text is 0x0305: the two digit pairs after the prefix become the bytes 3 and
    // 5.
    EXPECT_EQ(constant.value, (zorn::Bytes{3, 5}));
    EXPECT_EQ(constant.type, DataType(Primitive::U64));

    // Class fields go under their list positions, not the manifest's slots.
    const Class* token = std::get<ClassElement>(a.elements[2].data).data_type.class_();
    ASSERT_NE(token, nullptr);
    // The manifest gives "a" slot 5 and "tags" slot 1. In list order they land at 0 and 1, so
    // sorting by manifest slot would swap them.
    EXPECT_EQ(token->fields.table.at(0).name, "a");
    EXPECT_EQ(token->fields.table.at(1).ty, DataType::from("[]string").value());
    // The artifact's map goes from method code to element position, the reverse of the manifest's
    // pairs. Both numbers are 7 here, so this line cannot show the direction; the MethodCodes test
    // does.
    EXPECT_EQ(token->methods, (std::map<std::uint8_t, std::uint64_t>{{7, 7}}));

    const auto& typedef_ = std::get<TypedefElement>(a.elements[1].data).data_type;
    const auto& map = std::get<DataType::Map>(typedef_.value);
    // The typedef text holds just the name class.Token. Its element must equal the complete class,
    // with fields and methods, and not a class with a name alone.
    EXPECT_EQ(*map.element, DataType(*token));

    const Event* moved = std::get<EventElement>(a.elements[3].data).data_type.event();
    ASSERT_NE(moved, nullptr);
    EXPECT_EQ(moved->topics, 1);
    // The manifest text is "address", which parses to the Identifier primitive.
    EXPECT_EQ(moved->fields.table.at(0).ty, DataType(Primitive::Identifier));

    // State fields keep their slots and resolve classes.
    const auto& state = std::get<StateDef>(a.elements[4].data);
    EXPECT_EQ(state.kind, StateKind::Logic);
    EXPECT_EQ(state.fields.table.at(4).ty, DataType(*token));
    EXPECT_EQ(std::get<StateDef>(a.elements[5].data).kind, StateKind::Actor);

    const auto& seed = std::get<Routine>(a.elements[6].data);
    EXPECT_TRUE(seed.endpoint);
    // The point equals the routine's own element position, the same number the directory holds for
    // Seed.
    EXPECT_EQ(seed.point, 6u);
    EXPECT_EQ(seed.mode, Mode::Dynamic);
    EXPECT_EQ(seed.instructions, (std::vector<Instruction>{{0x72, zorn::Bytes{1, 2}}, {0, {}}}));
    EXPECT_EQ(seed.call_fields.inputs->table.at(0).name, "n");

    const auto& helper = std::get<Routine>(a.elements[8].data);
    EXPECT_FALSE(helper.endpoint);
    // Without accepted or returned fields a routine keeps default call fields. The extern endpoint
    // below differs, as it has an outputs side even when that is empty.
    EXPECT_EQ(helper.call_fields, CallFields{});

    const auto& get = std::get<RoutineMethod>(a.elements[7].data);
    // The code comes from Token's method table, whose entry for position 7 carries code 7.
    EXPECT_EQ(get.code, 7);
    EXPECT_TRUE(get.mutable_);
    EXPECT_EQ(get.data_type, DataType(*token));
    EXPECT_FALSE(get.call_fields.inputs);

    // Extern endpoints have both sides, empty or not.
    const auto& x = std::get<ExternDef>(a.elements[9].data);
    EXPECT_EQ(x.logic->kind, StateKind::Logic);
    EXPECT_FALSE(x.actor);
    // Must stop the test on a mismatch, since the next lines index the first callable.
    ASSERT_EQ(x.callables.size(), 1u);
    EXPECT_EQ(x.callables[0].access, AccessLevel::Write);
    EXPECT_TRUE(x.callables[0].call_fields.outputs);
    EXPECT_TRUE(x.callables[0].call_fields.outputs->empty());

    EXPECT_EQ(std::get<AssetDef>(a.elements[10].data), (AssetDef{{}, "1.0.0"}));
}

TEST(Convert, DirectoryKeepsFirstStatesAndLastNames) {
    manifest::Manifest m;
    using manifest::Element;
    m.elements = {
        Element{manifest::State{{}, {}, codegen::StateMode::Persistent}},
        Element{manifest::State{{}, {}, codegen::StateMode::Logic}},
        Element{manifest::Event{"E", 0, {}}},
        Element{manifest::Event{"E", 0, {}}},
        Element{testing::routine("r", "pure", "invoke", "", {}, {})},
        Element{testing::routine("r", "pure", "x", "", {}, {})},
    };
    const Artifact a = build(m);
    // Both states count as logic states, and the first one, at 0, is kept. Names work the other
    // way: the events at 2 and 3 share the name E and 3 remains.
    EXPECT_EQ(a.directory.logic_state, 0u);
    EXPECT_EQ(a.directory.actor_state, std::nullopt);
    EXPECT_EQ(a.directory.events, (NameTable{{"E", 3}}));
    // The second routine's kind is the unknown text "x", yet it still counts as a callsite and
    // replaces position 4 with 5.
    EXPECT_EQ(a.directory.callsites, (NameTable{{"r", 5}}));
}

TEST(Convert, MethodCodes) {
    manifest::Manifest m;
    using manifest::Element;
    // The routine at position 2 is the method. Class A lists code 3 for that position and class B
    // lists code 1, while the routine itself names B. A also gives code 4 to positions 5 and 9.
    m.elements = {
        Element{manifest::Class{"A", {}, {}, {{2, 3}, {5, 4}, {9, 4}}}},
        Element{manifest::Class{"B", {}, {}, {{2, 1}}}},
        Element{testing::routine("m", "", "", "B", {}, {})},
    };
    // The class list's order decides before the codes' order; a later same code wins.
    const Artifact a = build(m);
    // The code is looked up by position across the classes, so A's entry is met first and gives 3.
    // The data type follows the routine's class name and is B.
    EXPECT_EQ(std::get<RoutineMethod>(a.elements[2].data).code, 3);
    EXPECT_EQ(std::get<RoutineMethod>(a.elements[2].data).data_type.class_()->name, "B");
    EXPECT_EQ(std::get<ClassElement>(a.elements[0].data).data_type.class_()->methods,
              (std::map<std::uint8_t, std::uint64_t>{{3, 2}, {4, 9}}));
}

TEST(Convert, AssetManifestGainsAnAssetElement) {
    auto m = sample(Version::V0_6_0, manifest::ManifestKind::Asset);
    // From 0.5.0 on sample() ends with an asset element. Removing it leaves ten elements, so the
    // eleventh found below was added by the conversion.
    m.elements.pop_back();
    Artifact a = build(m);
    EXPECT_EQ(a.kind, "asset");
    ASSERT_EQ(a.elements.size(), m.elements.size() + 1);
    EXPECT_EQ(a.elements.back(), (Element{{}, AssetDef{}}));
    // The added element is not entered in the directory, unlike an asset that the manifest lists
    // itself.
    EXPECT_EQ(a.directory.asset, std::nullopt);

    zorn::Array32 id;
    id.fill(0xab);
    const Artifact stamped = a.with_logic_id(id);
    EXPECT_EQ(std::get<AssetDef>(stamped.elements.back().data).asset_id, id);
    // The artifact the call was made on must equal the returned one, so the id is expected in
    // both.
    EXPECT_EQ(stamped, a);

    Artifact logic = build(sample(Version::V0_6_0));
    const Artifact copy = logic.with_logic_id(id);
    // This artifact also ends with an asset element, but its kind is logic, so the id is not
    // stamped.
    EXPECT_EQ(std::get<AssetDef>(copy.elements.back().data).asset_id, zorn::Array32{});
}

TEST(Convert, Constants) {
    struct Case {
        std::string value;
        std::optional<zorn::Bytes> bytes;
        std::string error;
    };
    // Digits may be in either case but the prefix may not: 0x0A passes and 0X0a fails. The bare
    // prefix gives no bytes. An odd digit count has its own message, as with the three digits of
    // 0x0a1. Positions count from after the prefix, so the second x of 0x0x12 is at 1. Byte c3 is
    // reported as the character with that code, which takes the two bytes c3 83 in UTF-8.
    const Case cases[] = {
        {"0x0A", zorn::Bytes{10}, ""},
        {"0x0a", zorn::Bytes{10}, ""},
        {"0x", zorn::Bytes{}, ""},
        {"0X0a", std::nullopt, "compiler error: missing 0x prefix of a constant: 0X0a"},
        {"0", std::nullopt, "compiler error: missing 0x prefix of a constant: 0"},
        {"0x0a1", std::nullopt,
         "compiler error: invalid hex value of the constant: Odd number of digits"},
        {"0x0g", std::nullopt,
         "compiler error: invalid hex value of the constant: Invalid character 'g' at position 1"},
        {"0x0x12", std::nullopt,
         "compiler error: invalid hex value of the constant: Invalid character 'x' at position 1"},
        {"0x0\t", std::nullopt,
         "compiler error: invalid hex value of the constant: Invalid character '\\t' at position "
         "1"},
        {"0x0\xc3", std::nullopt,
         "compiler error: invalid hex value of the constant: Invalid character '\xc3\x83' at "
         "position 1"},
    };
    for (const auto& c : cases) {
        manifest::Manifest m;
        m.elements = {manifest::Element{manifest::Value{"bytes", c.value}}};
        auto a = Artifact::try_from(m);
        if (c.bytes) {
            ASSERT_TRUE(a) << c.value;
            EXPECT_EQ(std::get<Constant>(a->elements[0].data).value, *c.bytes);
        } else {
            ASSERT_FALSE(a) << c.value;
            EXPECT_EQ(a.error().message(), c.error);
        }
    }
}

TEST(Convert, Failures) {
    using manifest::Element;
    using manifest::Manifest;
    struct Case {
        std::string name;
        std::vector<Element> elements;
        std::string error;
    };
    // Makes 257 fields, one more than the 256 slots a one-byte number can address. They all carry
    // manifest slot 0, so the limit can only come from their count in the list.
    std::vector<manifest::UlvoTypeField> many;
    for (int i = 0; i < 257; ++i) {
        many.push_back({0, "f" + std::to_string(i), "u64"});
    }
    // Some cases fix which check comes first. In "class not found" class A does hold a code for
    // position 1, so the code lookup succeeds and the name B is what fails. In "field before mode"
    // both the mode and a field type are bad, and the field is reported. The map key message shows
    // Token without its prefix, because "class." is removed before the text is parsed.
    const std::vector<Case> cases{
        {"routine mode",
         {Element{testing::routine("r", "Readonly", "invoke", "", {}, {})}},
         "invalid type: invalid routine mode 'Readonly'"},
        {"no method code",
         {Element{manifest::Class{"A", {}, {}, {}}},
          Element{testing::routine("m", "", "", "A", {}, {})}},
         "compiler error: no method code found in classes for element 1"},
        {"class not found",
         {Element{manifest::Class{"A", {}, {}, {{1, 0}}}},
          Element{testing::routine("m", "", "", "B", {}, {})}},
         "compiler error: class B not found"},
        {"access level",
         {Element{manifest::Extern{
             "X",
             {},
             std::nullopt,
             std::nullopt,
             std::vector<manifest::ExternalEndpointData>{{"e", "writes", {}, {}}}}}},
         "invalid function: unknown access level writes"},
        {"field before mode",
         {Element{testing::routine("r", "bad", "invoke", "", {{0, "x", "[3u64"}}, {})}},
         "invalid type: malformed type '[3u64'"},
        {"map key",
         {Element{manifest::State{
             {{0, "m", "map[class.Token]u64"}}, {}, codegen::StateMode::Persistent}}},
         "invalid type: map key 'Token' is not a primitive type in 'map[Token]u64'"},
        {"constant type",
         {Element{manifest::Value{"map[u64", "0x00"}}},
         "invalid type: malformed type 'map[u64'"},
        {"class fields",
         {Element{manifest::Class{"Big", {}, many, {}}}},
         "compiler error: integer overflow: class Big has more than 256 fields"},
        {"event fields",
         {Element{manifest::Event{"Big", 0, many}}},
         "compiler error: integer overflow: event Big has more than 256 fields"},
        {"recursive class",
         {Element{manifest::Class{"Node", {}, {{0, "next", "class.Node"}}, {}}}},
         "compiler error: Recursive or too deep type definition: Node"},
    };
    for (const auto& c : cases) {
        Manifest m;
        m.elements = c.elements;
        auto a = Artifact::try_from(m);
        // Stops the test on an unexpected success, because error() may be read only from a failed
        // result.
        ASSERT_FALSE(a) << c.name;
        EXPECT_EQ(a.error().message(), c.error) << c.name;
    }
    // 256 class fields fit.
    many.pop_back();
    Manifest m;
    m.elements = {Element{manifest::Class{"Full", {}, many, {}}}};
    auto full = Artifact::try_from(m);
    ASSERT_TRUE(full);
    // All 256 fields share manifest slot 0, so finding 256 entries also proves that list
    // positions, 0 to 255, are the keys.
    EXPECT_EQ(
        std::get<ClassElement>(full->elements[0].data).data_type.class_()->fields.table.size(),
        256u);
}

TEST(Convert, ClassOfAManifestElement) {
    const manifest::Element event{manifest::Event{"E", 0, {}}};
    // A converter given an element of the wrong kind returns an error; the class and event lists
    // play no part and stay empty.
    EXPECT_EQ(class_try_from_manifest_element(event, {}, {}).error().message(),
              "compiler error: element is not a class");
    const manifest::Element cls{manifest::Class{"C", {}, {}, {}}};
    EXPECT_EQ(event_try_from_manifest_element(cls, {}, {}).error().message(),
              "compiler error: element is not an event");
}

TEST(Artifact, SharedTexts) {
    // Access levels accept mode words as well as their own, so several texts share a level:
    // dynamic and asset mean Write, none and pure mean None. Matching is case-sensitive, and
    // "Write" is refused.
    EXPECT_EQ(access_level_try_from("dynamic").value(), AccessLevel::Write);
    EXPECT_EQ(access_level_try_from("asset").value(), AccessLevel::Write);
    EXPECT_EQ(access_level_try_from("static").value(), AccessLevel::Read);
    EXPECT_EQ(access_level_try_from("none").value(), AccessLevel::None);
    EXPECT_EQ(access_level_try_from("pure").value(), AccessLevel::None);
    EXPECT_EQ(access_level_try_from("Write").error().message(),
              "invalid function: unknown access level Write");
    EXPECT_EQ(mode_try_from("readonly").value(), Mode::Readonly);
    EXPECT_FALSE(mode_try_from("readOnly"));
    // Checks that the printed text of these modes reads back as the same mode, so to_string and
    // mode_try_from must change together.
    for (auto mode : {Mode::Readonly, Mode::Persistent, Mode::Ephemeral, Mode::Pure, Mode::Static,
                      Mode::Dynamic, Mode::Asset}) {
        EXPECT_EQ(mode_try_from(to_string(mode)).value(), mode);
    }
    EXPECT_EQ(element_kind_from("event"), ElementKind::Event);
    // Elements can have the kinds Extern and Asset, but this text lookup does not know those words
    // and gives Other for them.
    EXPECT_EQ(element_kind_from("extern"), ElementKind::Other);
    EXPECT_EQ(element_kind_from("asset"), ElementKind::Other);
    EXPECT_EQ(element_kind_from("Event"), ElementKind::Other);
}

TEST(Artifact, ConstantVersions) {
    const Constant array{DataType::from("[2]u64").value(), {}};
    auto e = array.valid_version(Version::V0_3_2);
    // valid_version returns the error, if there is one, so a set result means refusal and an empty
    // one means the version is accepted.
    ASSERT_TRUE(e);
    EXPECT_EQ(e->message(),
              "complex data types is not supported in ULVO version 0.3.2, requires 0.4.0");
    EXPECT_FALSE(array.valid_version(Version::V0_4_0));
    EXPECT_FALSE((Constant{Primitive::U64, {}}).valid_version(Version::V0_3_2));
    // Checked while compiling: if Constant stops meeting the Validate concept, the build breaks
    // before a test can run.
    static_assert(Validate<Constant>);
}

} // namespace
} // namespace ulvo::artifact
