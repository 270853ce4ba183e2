/*
 * Checks that routines, routine methods and constants survive encoding and decoding. Each test
 * fills a value, encodes it, decodes the bytes and compares the fields that came back. The routine
 * and method tests also decode a lone null, which must give an empty value instead of an error.
 * Constants go one step further, because their type and data are only checked against each other
 * when they are turned into a register.
 */
#include <gtest/gtest.h>

#include "ulvo/runtime/tests/zorn_test_util.h"
#include "ulvo/runtime/v032/routine.h"

namespace {
namespace v032_routine_test_cases {

namespace v032 = ulvo::runtime::v032;
namespace dt = ulvo::runtime::v032::datatypes;
using ulvo::runtime::Instruction;
using zorn_test::hex;
using zorn_test::hexs;

TEST(V032Routine, RoutinesRoundTrip) {
    v032::Routine r;
    r.CallFields.Inputs = dt::NewFields({{"a", dt::primitive(dt::Primitive::U64)}});
    r.CallFields.Outputs = dt::NewFields({});
    r.Name = "main";
    r.Point = 7;
    r.Endpoint = true;
    r.Mode = ulvo::runtime::v032::state::Mode::Persistent;
    r.Instructs = {Instruction{101, {1, 2, 3}}, Instruction{0, {}}};
    auto back = v032::Routine::Decode(r.Encode());
    ASSERT_TRUE(back) << back.error().message();
    EXPECT_EQ(back->Name, "main");
    EXPECT_EQ(back->Point, 7u);
    EXPECT_TRUE(back->Endpoint);
    EXPECT_EQ(back->Mode, ulvo::runtime::v032::state::Mode::Persistent);
    EXPECT_EQ(back->Instructs, r.Instructs);
    EXPECT_EQ(back->CallFields.Inputs->String(), "(u64)");
    // Outputs was set to a field set without fields, which must come back as such and not as null,
    // since the next line dereferences it.
    ASSERT_TRUE(back->CallFields.Outputs);
    EXPECT_EQ(back->CallFields.Outputs->size(), 0u);

    auto empty = v032::Routine::Decode(hex("00"));
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->Instructs.empty());
    // 0305 is the number 5, not an encoded routine, so decoding must fail.
    EXPECT_FALSE(v032::Routine::Decode(hex("0305")));
}

TEST(V032Routine, MethodsCarryTheirType) {
    v032::RoutineMethod m;
    m.CallFields.Inputs = dt::NewFields({});
    m.CallFields.Outputs = dt::NewFields({{"s", dt::primitive(dt::Primitive::String)}});
    m.Name = "str";
    m.Point = 3;
    m.Code = 8;
    m.Mutable = true;
    m.Datatype = std::make_shared<dt::ClassType>("C", dt::NewFields({}), dt::MethodTable{{8, 4}});
    m.Instructs = {Instruction{0, {}}};
    auto bytes = m.Encode();
    ASSERT_TRUE(bytes);
    auto back = v032::RoutineMethod::Decode(*bytes);
    ASSERT_TRUE(back) << back.error().message();
    EXPECT_EQ(back->Code, 8);
    EXPECT_TRUE(back->Mutable);
    EXPECT_EQ(back->Datatype->String(), "C");
    EXPECT_EQ(back->CallFields.Outputs->String(), "(string)");

    auto empty = v032::RoutineMethod::Decode(hex("00"));
    ASSERT_TRUE(empty);
    // A method decoded from null has no datatype, so the pointer needs a check before use.
    EXPECT_FALSE(empty->Datatype);
}

TEST(V032Routine, Constants) {
    struct Case {
        int64_t type;
        const char* data;
        // Holds the hex of the register's data on success, or the full error message on failure.
        const char* want;
    };
    const Case cases[] = {
        {5, "0309", "0309"},
        {3, "06686921", "06686921"},
        {5, "06", "malformed constant: data does not decode to a u64"},
        {0, "00", "malformed constant: cannot generate memory register for non-declarable: null"},
        {9, "00", "malformed constant: invalid primitive type value: 9"},
    };
    for (const auto& c : cases) {
        v032::Constant k{c.type, hex(c.data)};
        auto bytes = ulvo::runtime::zorn::Zornize(k);
        ASSERT_TRUE(bytes);
        auto back = v032::Constant::Decode(*bytes);
        // Decoding succeeds even for the malformed cases: type 9 passes here and is refused by
        // IntoRegister below.
        ASSERT_TRUE(back);
        auto v = back->IntoRegister();
        EXPECT_EQ(v ? hexs(ulvo::runtime::v032::values::Data(*v)) : v.error().message(), c.want);
    }
}

} // namespace v032_routine_test_cases
} // namespace
