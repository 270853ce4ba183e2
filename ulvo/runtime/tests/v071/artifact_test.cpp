/*
 * Checks that artifacts and their elements survive encoding and decoding, and that unknown kinds
 * are refused. The Assembler appends elements and hands back their positions, which the directory
 * then uses as pointers. Decoding goes in two steps: first the artifact as a whole, then a single
 * element's data according to its kind.
 */
#include <gtest/gtest.h>

#include "ulvo/runtime/tests/v071/assembler.h"
#include "ulvo/runtime/tests/zorn_test_util.h"

namespace {

namespace rt = ulvo::runtime::v071;
namespace dt = rt::datatypes;
namespace zorn = ulvo::runtime::zorn;
using v071_test::Assembler;
using zorn_test::hexs;

// Builds a new object on each call, so identical has to compare names and types, not pointers.
dt::TypeFieldsPtr fields() {
    return dt::TypeFields::from({{"count", dt::primitive(dt::Primitive::U64)},
                                 {"name", dt::primitive(dt::Primitive::String)}});
}

TEST(V071Artifact, DirectoryAndElementsRoundTrip) {
    Assembler a("Counter");
    const uint64_t state = a.record(rt::element::State, rt::StateDef{0, fields()});
    const uint64_t gap = a.absent();
    a.directory().LogicState = state;
    a.directory().Callsites["Get"] = gap;
    a.artifact().Modifiers = {"pure"};

    auto art = rt::DecodeArtifact(a.encode());
    ASSERT_TRUE(art) << art.error().message();
    const rt::BytecodeArtifact& got = **art;
    EXPECT_EQ(got.GetVersion(), 3);
    EXPECT_EQ(got.Name(), "Counter");
    EXPECT_EQ(got.Kind(), 1);
    EXPECT_EQ(got.LookupLogicState(), state);
    // The state element is the first one appended, so its pointer is 0. A missing entry therefore
    // has to be an empty result, as zero is a valid pointer.
    EXPECT_FALSE(got.LookupActorState());
    EXPECT_FALSE(got.LookupAsset());
    EXPECT_EQ(got.LookupCallsite("Get"), gap);
    EXPECT_FALSE(got.LookupCallsite("get"));
    // A null entry and the pointer one past the end are both absent.
    EXPECT_EQ(got.GetElement(gap), nullptr);
    EXPECT_EQ(got.GetElement(got.Elements.size()), nullptr);
    EXPECT_TRUE(got.Dependencies(got.Elements.size()).empty());
    EXPECT_EQ(hexs(*zorn::Zornize(got)), hexs(a.encode()));

    auto decoded = rt::DecodeElement(*got.GetElement(state));
    ASSERT_TRUE(decoded) << decoded.error().message();
    const auto& def = std::get<rt::StateDef>(*decoded);
    EXPECT_EQ(def.kind, 0);
    ASSERT_TRUE(def.fields);
    EXPECT_TRUE(def.fields->identical(*fields()));
}

TEST(V071Artifact, KindsByName) {
    struct Case {
        const char* text;
        uint8_t kind;
    };
    // Names are matched with case, and an unknown or empty one gives kind 0 instead of an error.
    for (auto [text, kind] : {Case{"logic", 1}, Case{"asset", 2}, Case{"Asset", 0}, Case{"", 0}}) {
        Assembler a("A", text);
        EXPECT_EQ(a.artifact().Kind(), kind) << text;
    }
    EXPECT_EQ(rt::element_kind_string(rt::element::Interface), "interface");
    EXPECT_DEATH(rt::artifact_kind_string(3), "unknown ArtifactKind variant");
    EXPECT_DEATH(rt::element_kind_string(0), "unknown CodeElementKind variant");
}

TEST(V071Artifact, StateDefinitionKinds) {
    for (int64_t kind : {0, 1, 2, 3}) {
        // Encoding accepts kind 3 as well; the range 0 to 2 is enforced only on decoding, so an
        // invalid definition can be written but not read back.
        auto bytes = zorn::Zornize(rt::StateDef{kind, fields()});
        ASSERT_TRUE(bytes);
        rt::StateDef def;
        auto r = zorn::Dezornize(&def, *bytes);
        if (kind <= 2) {
            EXPECT_TRUE(r) << kind;
            EXPECT_EQ(def.kind, kind);
        } else {
            ASSERT_FALSE(r);
            EXPECT_EQ(r.error().message(), "invalid state kind");
            EXPECT_FALSE(def.fields) << "a refused definition stays unset";
        }
    }
}

TEST(V071Artifact, AccessLevelsAndAssetDefinitions) {
    const rt::DynamicAccess levels{0, 1, 2, 0};
    auto bytes = zorn::Zornize(levels);
    ASSERT_TRUE(bytes);
    // Starts with different levels, so a decode that left them untouched would fail the
    // comparison.
    rt::DynamicAccess back{2, 2, 2, 2};
    ASSERT_TRUE(zorn::Dezornize(&back, *bytes));
    EXPECT_EQ(back, levels);
    EXPECT_EQ(hexs(*zorn::Zornize(back)), hexs(*bytes));

    rt::AssetDef def;
    def.AssetID.fill(0xab);
    def.Engine = "local";
    auto asset = rt::DecodeAssetDef(*zorn::Zornize(def));
    ASSERT_TRUE(asset) << asset.error().message();
    EXPECT_EQ(asset->AssetID, def.AssetID);
    EXPECT_EQ(asset->Engine, "local");

    struct Case {
        int64_t kind;
        const char* error;
    };
    // A known kind that has no decoder is reported by name, while 0 and 12 are reported as
    // numbers. Asking element_kind_string for the name of kind 0 would end the process, as
    // KindsByName shows.
    for (auto [kind, error] :
         {Case{rt::element::Callable, "unsupported element kind callable"},
          Case{0, "unsupported element kind 0"}, Case{12, "unsupported element kind 12"}}) {
        rt::ArtifactElement e;
        e.Kind = kind;
        auto d = rt::DecodeElement(e);
        ASSERT_FALSE(d);
        EXPECT_EQ(d.error().message(), error);
    }
}

} // namespace
