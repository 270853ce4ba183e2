/*
 * Puts a sample artifact through encoding and decoding and checks what its lookups answer for
 * present and absent entries. One builder supplies the expected value, the encoded bytes and the
 * variant with a bad state pointer, so the assertions on indices depend on the order of its
 * elements. A separate table checks the text of element kinds.
 */
#include <gtest/gtest.h>

#include "ulvo/runtime/tests/zorn_test_util.h"
#include "ulvo/runtime/v032/logic/artifact.h"

namespace lg = ulvo::runtime::v032::logic;
using zorn_test::hex;
using zorn_test::hexs;

namespace {

// Element 0 depends on 1 and 2, and element 1 is the kind 6 one that Directory.Persistent points
// to. Ephemeral stays unset, which is why EphemeralState() later gives null.
lg::Artifact sample() {
    lg::Artifact a;
    a.Version = 1;
    a.Modifiers = {"m"};
    a.Directory.Persistent = 1;
    a.Directory.Endpoints = {{"run", 0}};
    a.Directory.Classdefs = {{"C", 2}};
    a.Elements = {
        {3, {1, 2}, {0x0e, 0x0f}},
        {6, {}, {0x00}},
        {4, {}, {}},
    };
    return a;
}

TEST(V032Artifact, RoundTripAndLookups) {
    auto bytes = sample().Encode();
    auto a = lg::NewArtifact(bytes);
    ASSERT_TRUE(a) << a.error().message();
    EXPECT_EQ(a->Version, 1);
    EXPECT_EQ(a->Modifiers, std::vector<std::string>{"m"});
    EXPECT_EQ(a->Directory, sample().Directory);
    EXPECT_EQ(a->Encode(), bytes);

    EXPECT_EQ(a->Callsite("run"), 0u);
    EXPECT_FALSE(a->Callsite("walk"));
    EXPECT_EQ(a->Classdef("C"), 2u);
    ASSERT_NE(a->GetElement(0), nullptr);
    EXPECT_EQ(a->GetElement(0)->Kind, 3);
    EXPECT_EQ(a->GetElement(0)->Data, (std::vector<uint8_t>{0x0e, 0x0f}));
    EXPECT_EQ(a->GetElement(3), nullptr);
    EXPECT_EQ(a->GetElement(UINT64_MAX), nullptr);
    EXPECT_EQ(std::vector<uint64_t>(a->Dependencies(0).begin(), a->Dependencies(0).end()),
              (std::vector<uint64_t>{1, 2}));
    // Element 1 exists without dependencies and element 9 does not exist; both give an empty
    // range, so callers cannot tell them apart here.
    EXPECT_TRUE(a->Dependencies(1).empty());
    EXPECT_TRUE(a->Dependencies(9).empty());
    ASSERT_NE(a->PersistentState(), nullptr);
    EXPECT_EQ(a->PersistentState()->Kind, 6);
    EXPECT_EQ(a->EphemeralState(), nullptr);

    // A state pointer past the elements finds nothing.
    auto far = sample();
    // With three elements, 3 is the first index past the end. Decoding accepts it, and only the
    // lookup comes back empty.
    far.Directory.Ephemeral = 3;
    EXPECT_EQ(lg::NewArtifact(far.Encode())->EphemeralState(), nullptr);

    EXPECT_FALSE(lg::NewArtifact(hex("")));
    EXPECT_FALSE(lg::NewArtifact(hex("0305")));
}

TEST(V032Artifact, ElementKindTexts) {
    const std::pair<lg::ElementKind, const char*> cases[] = {
        {lg::ElementKind::Constant, "constant"}, {lg::ElementKind::Typedef, "typedef"},
        {lg::ElementKind::Routine, "routine"},   {lg::ElementKind::Class, "class"},
        {lg::ElementKind::Method, "method"},     {lg::ElementKind::State, "state"},
        {lg::ElementKind::Event, "event"},
    };
    for (const auto& [k, text] : cases) {
        EXPECT_EQ(lg::String(k), text);
    }
}

} // namespace
