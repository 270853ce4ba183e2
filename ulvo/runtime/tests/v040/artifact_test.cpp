/*
 * Encodes artifacts and their elements, decodes them again and checks that nothing is lost and
 * that malformed input is refused with a known message. The helpers form and read carry a value to
 * bytes and back, and read returns the decoder's result so a test can look at its error. Most
 * checks work on that round trip; where a constructor would refuse the bad value first, the bytes
 * are put together by hand.
 */
#include <gtest/gtest.h>

#include "ulvo/runtime/tests/zorn_test_util.h"
#include "ulvo/runtime/v040/artifact.h"
#include "ulvo/runtime/v040/callable.h"

namespace {
namespace v040_artifact_test_cases {

namespace v040 = ulvo::runtime::v040;
namespace dt = ulvo::runtime::v040::datatypes;
namespace zn = ulvo::runtime::zorn;
using zorn_test::hex;
using zorn_test::hexs;

namespace v040_artifact_test {

// A failed encoding is recorded as a test failure and yields an empty buffer, so the test goes on
// to its next check.
template <class T> zn::Buffer form(const T& v) {
    auto z = v.Zornize();
    EXPECT_TRUE(z.has_value());
    return z ? z->Bytes() : zn::Buffer{};
}

template <class T> tl::expected<void, zn::Error> read(T& v, const zn::Buffer& bytes) {
    auto d = zn::NewDezornizer(bytes);
    EXPECT_TRUE(d.has_value());
    return v.Dezornize(*d);
}

// The kind is not checked here, which lets a test encode an invalid one and see the decoder refuse
// it.
v040::StateDef state(int64_t kind) {
    return {kind, dt::NewFields({{"count", dt::primitive(dt::Primitive::U64)}})};
}

TEST(V040Artifact, DecodeAndLookups) {
    EXPECT_EQ(v040::Version(), "0.4.0");
    EXPECT_EQ(v040::VersionWithMeta(), "0.4.0-unstable");
    EXPECT_EQ(v040::String(v040::ArtifactElementKind::Extern), "extern");

    v040::BytecodeArtifact a;
    a.Version = 1;
    a.Directory.Name = "Counter";
    a.Directory.LogicState = 1;
    a.Directory.Callsites["Get"] = 0;
    // The first element depends on element 1, the state added next. The directory entries above
    // are positions in this list, so the order of these two pushes matters.
    a.Elements.push_back(
        std::make_shared<v040::ArtifactElement>(v040::ArtifactElement{5, {1}, {0x00}}));
    a.Elements.push_back(
        std::make_shared<v040::ArtifactElement>(v040::ArtifactElement{7, {}, form(state(0))}));

    auto back = v040::NewBytecodeArtifact(a.Encode());
    ASSERT_TRUE(back.has_value()) << back.error().message();
    const v040::BytecodeArtifact& b = **back;
    EXPECT_EQ(b.Name(), "Counter");
    EXPECT_EQ(b.LookupCallsite("Get"), 0u);
    EXPECT_FALSE(b.LookupCallsite("Set").has_value());
    EXPECT_EQ(b.LookupLogicState(), 1u);
    EXPECT_FALSE(b.LookupActorState().has_value());
    EXPECT_EQ(b.Dependencies(0).size(), 1u);
    // With two elements, index 2 is one past the end: the lookup gives a null pointer and the
    // dependencies come back empty, neither being a failure.
    EXPECT_EQ(b.GetElement(2), nullptr);
    EXPECT_TRUE(b.Dependencies(2).empty());
    EXPECT_EQ(b.Encode(), a.Encode());

    v040::StateDef s;
    ASSERT_TRUE(read(s, b.GetElement(1)->Data));
    EXPECT_EQ(s.fields->String(), "(u64)");
    EXPECT_FALSE(v040::NewBytecodeArtifact(hex("06")).has_value());
}

TEST(V040Artifact, StateAndExternForms) {
    v040::StateDef s;
    // Kind 3 can be encoded but not decoded, while kind 2 below is accepted. The same s is read
    // into again after both failures.
    EXPECT_EQ(read(s, form(state(3))).error().message(), "invalid state kind");
    EXPECT_EQ(read(s, hex("00")).error().message(), "cannot decode null state");
    ASSERT_TRUE(read(s, form(state(2))));
    EXPECT_EQ(s.kind, 2);

    v040::ExternDef e{"Token", state(1)};
    auto bytes = zn::Zornize(e);
    ASSERT_TRUE(bytes.has_value());
    v040::ExternDef back;
    ASSERT_TRUE(zn::Dezornize(&back, *bytes));
    EXPECT_EQ(back.Name, "Token");
    EXPECT_EQ(back.State.kind, 1);
    EXPECT_TRUE(back.State.fields->identical(*e.State.fields));
}

TEST(V040Artifact, EmptyFieldTablesAreWrittenAsNull) {
    // A state of no fields: its kind, then the empty table as a null.
    EXPECT_EQ(hexs(form(v040::StateDef{0, dt::NewFields({})})), "0e2f0300");

    // A callable without inputs or outputs: its fields are a pack of two nulls.
    v040::DefinedCallable c{{}, "F", 0, 0, {}, {}};
    auto d = zn::NewDezornizer(form(c));
    ASSERT_TRUE(d.has_value());
    // The callable is itself a pack whose first item is the fields, so one pack is opened and one
    // item taken from it.
    auto pack = d->DezornizePacked();
    ASSERT_TRUE(pack.has_value());
    auto fields = pack->DezornizeAny();
    ASSERT_TRUE(fields.has_value());
    EXPECT_EQ(hexs(fields->bytes()), "0e2f0000");
    v040::DefinedCallable back;
    ASSERT_TRUE(read(back, form(c)));
    // The nulls come back as empty tables, not null pointers, so a reader can ask for their size
    // without a check.
    EXPECT_TRUE(back.Fields.Inputs->empty());
    EXPECT_TRUE(back.Fields.Outputs->empty());
}

TEST(V040Artifact, Literals) {
    auto u64 = dt::primitive(dt::Primitive::U64);
    auto bad = v040::NewLiteral(u64, hex("06"));
    ASSERT_FALSE(bad.has_value());
    EXPECT_EQ(bad.error().message(),
              "invalid literal value: invalid data for type: data does not decode to a u64");

    auto lit = v040::NewLiteral(dt::primitive(dt::Primitive::String), hex("066869"));
    ASSERT_TRUE(lit.has_value());
    v040::Literal back;
    ASSERT_TRUE(read(back, form(*lit)));
    EXPECT_TRUE(back.Type->Equals(*lit->Type));
    EXPECT_EQ(hexs(back.Data), "066869");
    // The failed read leaves the earlier literal in place, since back is still used below and
    // gives the same text.
    EXPECT_EQ(read(back, hex("00")).error().message(), "literal is null");

    // Every use gets a value of its own.
    auto one = *back.IntoRegister(), two = *back.IntoRegister();
    one.ref<v040::values::StringRecord>().val = "xx";
    EXPECT_EQ(hexs(v040::values::Encode(two)), "066869");

    // A literal whose data does not fit its type does not decode.
    zn::Zornizer inner = zn::NewZornizer();
    // The type goes in first and then the data, all inside an outer pack. It is built by hand
    // because NewLiteral refuses this pair.
    ASSERT_TRUE(inner.ZornizeAny(zn::Any(*dt::Encode(u64.get()))));
    inner.ZornizeRaw(zn::Raw(hex("06")));
    zn::Zornizer outer = zn::NewZornizer();
    outer.ZornizePacked(&inner);
    auto r = read(back, outer.Bytes());
    ASSERT_FALSE(r.has_value());
    // rfind with position 0 tests only for a prefix, leaving the rest of the message open.
    EXPECT_EQ(r.error().message().rfind("invalid literal value: invalid data for type: ", 0), 0u);
}

} // namespace v040_artifact_test

} // namespace v040_artifact_test_cases
} // namespace
