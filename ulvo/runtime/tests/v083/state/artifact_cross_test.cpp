// Artifacts written by the tool's artifact builder, loaded with the runtime's own loader and
// run: the two sides must agree on every byte of the 0.8 form.

#include <gtest/gtest.h>

#include "ulvo/artifact/artifact.h"
#include "ulvo/manifest/manifest.h"
#include "ulvo/runtime/tests/v083/state/test_context.h"
#include "ulvo/runtime/v083/interp/effort.h"
#include "ulvo/runtime/v083/primitive.h"
#include "ulvo/runtime/v083/state/runtime.h"

namespace v083_state_test {
namespace {

namespace m = ulvo::manifest;
namespace op = v8::opcode;
using P = v8::Primitive;

const rt::Bytes32 kLogic = id(5);
const rt::Bytes32 kUser = id(1);

// The kind is fixed to "invoke", so a routine of another kind has its field overwritten after this
// returns, as "helper" does below.
m::Routine routine(std::string name, std::string mode, std::vector<m::UlvoTypeField> accepts,
                   std::vector<m::UlvoTypeField> returns,
                   std::vector<ulvo::codegen::Instruction> code) {
    m::Routine r;
    r.name = std::move(name);
    r.mode = std::move(mode);
    r.kind = "invoke";
    r.accepts = std::move(accepts);
    r.returns = std::move(returns);
    r.executes.instructions = std::move(code);
    return r;
}

// Logic state (count u64, book map[string]u64, pt class.Point), the class Point, an event
// and three endpoints: "double" (pure), "bump" (persistent) and the internal "helper".
m::Manifest sample_manifest() {
    // Elements are addressed by their position, so the order of the push_back calls is part of the
    // fixture: class 0, state 1, event 2, then the routines at 3, 4 and 5. Inserting one earlier
    // shifts the positions asserted below and the class position that the state depends on.
    m::Manifest man;
    man.version = ulvo::Version::V0_8_0;
    man.elements.push_back(
        m::Element{m::Class{"Point", {}, {{0, "x", "u64"}, {1, "y", "u64"}}, {}}});
    // The {0} after the fields names the class at position 0 as a dependency, needed because the
    // field "pt" is of that class.
    man.elements.push_back(m::Element{
        m::State{{{0, "count", "u64"}, {1, "book", "map[string]u64"}, {2, "pt", "class.Point"}},
                 {0},
                 m::StateMode::Persistent}});
    man.elements.push_back(m::Element{m::Event{"Moved", 1, {{0, "who", "string"}}}});
    // OBTAIN puts input slot 0 into register 1, ADD writes the register added to itself into
    // register 2, and YIELD hands register 2 to output slot 0. With x = 21 the output y is 42.
    man.elements.push_back(m::Element{routine(
        "double", "pure", {{0, "x", "u64"}}, {{0, "y", "u64"}},
        {{op::OBTAIN, {1, 0}}, {op::ADD, {2, 1, 1}}, {op::YIELD, {2, 0}}, {op::TERM, {}}})});
    // Register 0 stands for state slot 0, "count", and register 1 for its plain value. GATHER
    // takes the value out, INCR raises it in place, DISPER puts it back into register 0, and STORE
    // writes that to storage; without STORE the new count would not outlast the call.
    man.elements.push_back(m::Element{routine("bump", "persistent", {}, {},
                                              {{op::LLOAD, {0, 0}},
                                               {op::GATHER, {1, 0}},
                                               {op::INCR, {1}},
                                               {op::DISPER, {0, 1}},
                                               {op::STORE, {0}},
                                               {op::TERM, {}}})});
    auto helper = routine("helper", "pure", {}, {}, {{op::TERM, {}}});
    helper.kind = "internal";
    man.elements.push_back(m::Element{std::move(helper)});
    return man;
}

// Takes the manifest through the builder to bytes and back through the runtime's decoder. The name
// is set before encoding so that it travels in the bytes. The result is null when decoding fails,
// so each test asserts on it before using it.
v8::ArtifactPtr load(const m::Manifest& man) {
    auto art = ulvo::artifact::Artifact::try_from(man);
    EXPECT_TRUE(art) << art.error().message();
    art->name = "Cross";
    auto bytes = art->zornize();
    EXPECT_TRUE(bytes);
    auto loaded = v8::DecodeArtifact(*bytes);
    EXPECT_TRUE(loaded) << loaded.error().message();
    return loaded ? *loaded : nullptr;
}

TEST(ArtifactCross, DirectoryAndElementsDecode) {
    auto art = load(sample_manifest());
    ASSERT_NE(art, nullptr);
    EXPECT_EQ(art->GetVersion(), v8::kSupportedArtifactVersion);
    EXPECT_EQ(art->Kind(), static_cast<uint8_t>(v8::ArtifactKind::Logic));
    EXPECT_EQ(art->Name(), "Cross");
    EXPECT_EQ(art->LookupLogicState(), std::optional<uint64_t>(1));
    EXPECT_EQ(art->LookupActorState(), std::nullopt);
    EXPECT_EQ(art->LookupCallsite("double"), std::optional<uint64_t>(3));
    EXPECT_EQ(art->LookupCallsite("bump"), std::optional<uint64_t>(4));
    // The internal routine can't be looked up as a callsite, yet it is still stored, which is why
    // the element count below is six and not five.
    EXPECT_EQ(art->LookupCallsite("helper"), std::nullopt);
    EXPECT_EQ(art->Directory.Classes.at("Point"), 0u);
    EXPECT_EQ(art->Directory.Events.at("Moved"), 2u);
    ASSERT_EQ(art->Elements.size(), 6u);
    EXPECT_EQ(art->Dependencies(1), std::vector<uint64_t>{0});

    auto cls = v8::DecodeElement(*art->GetElement(0));
    ASSERT_TRUE(cls) << cls.error().message();
    // This is a reference into the decoded element, which has to stay alive until the type
    // comparison at the end of the test.
    const auto& point = std::get<v8::DatatypePtr>(*cls);
    EXPECT_EQ(point->kind(), v8::datatypes::Kind::Class);
    EXPECT_EQ(point->String(), "Point");

    auto state = v8::DecodeElement(*art->GetElement(1));
    ASSERT_TRUE(state) << state.error().message();
    const auto& def = std::get<v8::StateDef>(*state);
    EXPECT_EQ(def.kind, 0);
    ASSERT_EQ(def.fields->size(), 3u);
    // The manifest writes the last type as "class.Point", but the decoded type prints only the
    // class name.
    const std::pair<const char*, const char*> fields[] = {
        {"count", "u64"}, {"book", "map[string]u64"}, {"pt", "Point"}};
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(def.fields->at(i)->Name, fields[i].first);
        EXPECT_EQ(def.fields->at(i)->Type->String(), fields[i].second);
    }
    // A matching name is not enough: the type resolved inside the state must equal the one decoded
    // from the class element.
    EXPECT_TRUE(def.fields->at(2)->Type->Equals(*point));
}

TEST(ArtifactCross, BuiltRoutinesRunOnTheRuntime) {
    auto art = load(sample_manifest());
    ASSERT_NE(art, nullptr);
    // The logic and the user each get a disk of their own, and both are prepared for this logic's
    // identifier before any call. The count is later read from the logic's disk.
    auto disk = std::make_shared<v8::MemoryDisk>();
    auto user_disk = std::make_shared<v8::MemoryDisk>();
    ASSERT_TRUE(disk->make(kLogic));
    ASSERT_TRUE(user_disk->make(kLogic));
    TestContext ctx;
    v8::Runtime r = v8::NewRuntime(1);
    ASSERT_TRUE(r.Spawn(kLogic, art, std::make_shared<v8::Drive>(kLogic, disk)));
    r.AddActor(
        *v8::NewDynamicActor(true, std::make_shared<v8::Drive>(kUser, user_disk), &ctx, {}, kUser));

    // Inputs are passed by name and already encoded, so the key has to match the name "x" in the
    // routine's accepted fields.
    rt::zorn::Document in;
    in.SetRaw("x", rt::zorn::Raw(v8::MemoryU64::make(21)->Encode()));
    auto doubled =
        r.Call(&ctx, *v8::NewAction("double", std::move(in), {}, kUser), nullptr, kLogic);
    ASSERT_TRUE(doubled.Ok()) << doubled.err->Kind << " " << doubled.err->Error;
    ASSERT_TRUE(doubled.out);
    const auto* y = doubled.out->GetRaw("y");
    ASSERT_NE(y, nullptr);
    EXPECT_EQ(v8::Buffer(y->bytes().begin(), y->bytes().end()), v8::MemoryU64::make(42)->Encode());

    // The first call finds no stored count and starts from zero; the second must see what the
    // first stored. A final 2 therefore shows that the value is kept between calls, while 1 would
    // mean each call started afresh.
    for (int i = 0; i < 2; ++i) {
        auto bumped = r.Call(&ctx, *v8::NewAction("bump", {}, {}, kUser), nullptr, kLogic);
        ASSERT_TRUE(bumped.Ok()) << bumped.err->Kind << " " << bumped.err->Error;
    }
    // The storage key id(0, 0) belongs to "count", the field in slot 0.
    auto count = disk->get(0, kLogic, id(0, 0));
    ASSERT_TRUE(count);
    EXPECT_EQ(v8::Buffer(count->begin(), count->end()), v8::MemoryU64::make(2)->Encode());

    // The routine is present in the artifact, but a call from outside must be refused because its
    // kind is internal.
    auto internal = r.Call(&ctx, *v8::NewAction("helper", {}, {}, kUser), nullptr, kLogic);
    EXPECT_FALSE(internal.Ok());
}

} // namespace
} // namespace v083_state_test
