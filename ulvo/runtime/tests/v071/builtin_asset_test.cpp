/*
 * Calls asset methods by number, as a program would, with arguments in register slots, and checks
 * outputs, exceptions and the effort charged to the meter. A call goes through argument checks to
 * the engine, and the engine's effort is then charged. Badly shaped arguments are therefore
 * refused at no cost, while a refusal by the engine itself is still paid for. Fixtures bundle the
 * engine, meter, method set and asset; calls on one fixture share its store and add to the same
 * meter.
 */
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "ulvo/runtime/tests/v071/asset_fixture.h"
#include "ulvo/runtime/v071/builtins/asset_methods.h"
#include "ulvo/runtime/v071/values/collection.h"

namespace v071_asset_test {
namespace {

using rt::RegisterPtr;
using rt::RegisterSet;
using Primitive = rt::datatypes::Primitive;

RegisterPtr u64(uint64_t v) {
    return rt::make_u64(v);
}
RegisterPtr ident(const Bytes32& v) {
    return std::make_shared<rt::MemoryIdentifier>(v);
}
RegisterPtr u256(uint64_t v) {
    return rt::MemoryU256::make(ulvo::runtime::U256(v));
}
RegisterPtr str(std::string v) {
    return rt::make_string(std::move(v));
}
RegisterPtr bytes(std::vector<uint8_t> v) {
    return rt::make_bytes(v);
}
RegisterPtr null() {
    return rt::Null::get();
}
// Builds a mapping register with declared key and value types, which the mint checks look at.
// SetKey returns an error that is empty on success, hence the negated check. EXPECT is used
// because GoogleTest's ASSERT macros cannot return from a function with a result.
RegisterPtr mapping(Primitive key, Primitive val,
                    std::vector<std::pair<RegisterPtr, RegisterPtr>> entries) {
    auto m = rt::NewMemoryMapping(key, rt::primitive_type(val), std::nullopt);
    EXPECT_TRUE(m);
    for (auto& [k, v] : entries) {
        EXPECT_FALSE((*m)->SetKey(k, v));
    }
    return *m;
}

// Slots are given explicitly so that one can be left out. A missing slot and a slot holding null
// are different inputs, and the tests use both.
RegisterSet inputs(std::vector<std::pair<uint8_t, RegisterPtr>> regs) {
    RegisterSet s;
    for (auto& [slot, r] : regs) {
        s.set(slot, r);
    }
    return s;
}

// Joins kind and text so that one comparison covers both, as in "builtin.AssetError: insufficient
// balance".
std::string what(const rt::Exception& e) {
    return e->kind + ": " + e->error;
}

// The engine starts from the sample store and the meter from zero. The clock is not set, as no
// call made here reaches the engine with a mandate.
struct Fixture {
    rt::LocalAssetEngine engine{sample_store()};
    rt::Meter meter = rt::NewMeter();
    rt::AssetMethodSet methods = rt::NewAssetMethodSet();
    rt::MemoryAsset asset{kAsset};

    // The asset comes from the fixture, not from a register. Calls act for the holder unless a
    // test names another origin, and a null access table restricts nobody.
    tl::expected<RegisterSet, rt::Exception> call(uint8_t code, const RegisterSet& in,
                                                  const Bytes32& origin = kHolder,
                                                  const rt::AccessTable* acl = nullptr) {
        return rt::ExecuteAssetMethod(methods, &engine, meter, asset, code, in, acl, origin);
    }
    uint64_t spent() const { return meter.State().EffortSpent; }
};

TEST(V071AssetMethods, RefusalsBeforeTheEngine) {
    struct Case {
        uint8_t code;
        RegisterSet in;
        const char* want;
    };
    const Bytes32 b = kOther;
    // The number of registers is checked first, then their types from the lowest slot up. For
    // method 1, two registers are too few; three without slot 3 pass the count and fail as a bad
    // amount. With several bad slots the lowest is reported, so a wrong token id hides a missing
    // amount.
    const Case cases[] = {
        {1, inputs({{0, u64(0)}, {2, ident(b)}}),
         "builtin.AssetError: invalid number of arguments"},
        {1, inputs({{0, u64(0)}, {1, ident(b)}, {2, ident(b)}}),
         "builtin.TypeError: invalid amount type"},
        {1, inputs({{0, u256(0)}, {1, str("x")}, {2, ident(b)}}),
         "builtin.TypeError: invalid tokenID type"},
        {1, inputs({{0, u64(0)}, {1, str("x")}, {2, ident(b)}, {3, u256(1)}}),
         "builtin.TypeError: invalid benefactorID type"},
        {1, inputs({{0, u64(0)}, {2, null()}, {3, u256(1)}}),
         "builtin.TypeError: invalid beneficiaryID type"},
        {2,
         inputs({{0, u64(0)},
                 {1, ident(b)},
                 {2, u256(1)},
                 {3, mapping(Primitive::U64, Primitive::Bytes, {{u64(1), bytes({1})}})}}),
         "builtin.TypeError: invalid metadata type"},
        {2,
         inputs({{0, u64(0)},
                 {1, ident(b)},
                 {2, u256(1)},
                 {3, mapping(Primitive::String, Primitive::String, {{str("k"), str("v")}})}}),
         "builtin.TypeError: invalid metadata type"},
        {2, inputs({{0, u64(0)}, {1, ident(b)}, {2, u256(1)}, {3, bytes({})}}),
         "builtin.TypeError: invalid metadata type"},
        {3, inputs({{0, u64(0)}}), "builtin.AssetError: invalid number of arguments"},
        {4, inputs({{0, u64(0)}, {1, ident(b)}, {2, u256(1)}, {3, u256(1)}}),
         "builtin.TypeError: invalid expiresAt type"},
        {5, inputs({{0, u64(0)}, {1, null()}}), "builtin.TypeError: invalid beneficiaryID type"},
        {7, inputs({{0, u64(0)}, {1, null()}, {2, ident(b)}, {3, u256(1)}}),
         "builtin.TypeError: invalid benefactorID type"},
        {16, inputs({{0, u64(0)}}), "builtin.AssetError: invalid number of arguments"},
        {17, inputs({{0, u64(0)}, {1, str("x")}}), "builtin.TypeError: invalid address type"},
        {17, inputs({{0, str("x")}, {1, str("x")}}), "builtin.TypeError: invalid tokenID type"},
        {24, inputs({{0, bytes({1})}, {1, bytes({1})}}), "builtin.TypeError: invalid key type"},
        {25, inputs({{0, str("k")}, {1, str("v")}}), "builtin.TypeError: invalid val type"},
        {28, inputs({{0, u256(1)}, {1, str("k")}, {2, bytes({})}}),
         "builtin.TypeError: invalid token type"},
        {8, inputs({}), "builtin.AssetError: invalid asset method"},
        {0, inputs({}), "builtin.AssetError: invalid asset method"},
        {32, inputs({}), "builtin.AssetError: invalid asset method"},
    };
    for (const Case& c : cases) {
        Fixture f;
        auto r = f.call(c.code, c.in);
        ASSERT_FALSE(r) << int(c.code) << " " << c.want;
        EXPECT_EQ(what(r.error()), c.want) << int(c.code);
        // A refused argument is an ordinary exception, not a revert.
        EXPECT_FALSE(r.error()->revert);
        // The checks come before the engine runs, so nothing may have been charged.
        EXPECT_EQ(f.spent(), 0u) << int(c.code);
    }
}

TEST(V071AssetMethods, TransfersDebitTheOrigin) {
    // No benefactor, an absent one and a null one all draw on the origin's balance.
    const RegisterSet shapes[] = {
        inputs({{0, u64(0)}, {2, ident(kOther)}, {3, u256(10)}}),
        inputs({{0, u64(0)}, {1, null()}, {2, ident(kOther)}, {3, u256(10)}}),
        inputs({{0, u64(0)}, {1, ident(Bytes32{})}, {2, ident(kOther)}, {3, u256(10)}}),
    };
    // Each shape gets its own fixture; on a shared one the balance would keep falling and the
    // efforts would add up.
    for (const RegisterSet& in : shapes) {
        Fixture f;
        auto r = f.call(1, in);
        ASSERT_TRUE(r) << what(r.error());
        // A transfer succeeds without writing any output register.
        EXPECT_EQ(r->count(), 0u);
        EXPECT_EQ(f.spent(), 38u);
        // The origin is the holder, whose balance must now be 50 - 10 = 40. Reading it is a
        // metered call too.
        auto bal = f.call(17, inputs({{0, u64(0)}, {1, ident(kHolder)}}));
        ASSERT_TRUE(bal);
        EXPECT_EQ(static_cast<const rt::MemoryU256&>(*bal->get(0)).Value(),
                  ulvo::runtime::U256(40));
        // Both calls charge the same meter: 38 for the transfer and 26 for the balance, 64 in all.
        EXPECT_EQ(f.spent(), 38u + 26u);
    }
    // The engine's refusal is an asset error and its effort is still charged.
    Fixture f;
    // 51 is one more than the holder has. The arguments are well formed, so the call does reach
    // the engine.
    auto r = f.call(1, inputs({{0, u64(0)}, {2, ident(kOther)}, {3, u256(51)}}));
    ASSERT_FALSE(r);
    EXPECT_EQ(what(r.error()), "builtin.AssetError: insufficient balance");
    EXPECT_EQ(f.spent(), 38u);
}

TEST(V071AssetMethods, MintMetadataShapes) {
    // The return type is spelled out so that the lambda gives a reference; a deduced type would be
    // a copy, and the seeding below would be lost.
    auto object = [](Fixture& f) -> as::AssetObject& {
        return f.engine.store().objects.at(kHolder).at(kAsset);
    };
    struct Case {
        RegisterSet in;
        std::optional<as::Metadata> want; // the token's static metadata afterwards
    };
    // The key "a" has an empty value, which must be kept as an entry and not dropped.
    const RegisterPtr meta = mapping(Primitive::String, Primitive::Bytes,
                                     {{str("b"), bytes({2})}, {str("a"), bytes({})}});
    // A missing or null slot 3 keeps the metadata already there. A mapping replaces all of it,
    // even when empty: "x" disappears and is not merged with "a" and "b".
    const Case cases[] = {
        {inputs({{0, u64(0)}, {1, ident(kHolder)}, {2, u256(1)}}), as::Metadata{{"x", {9}}}},
        {inputs({{0, u64(0)}, {1, ident(kHolder)}, {2, u256(1)}, {3, null()}}),
         as::Metadata{{"x", {9}}}},
        {inputs({{0, u64(0)},
                 {1, ident(kHolder)},
                 {2, u256(1)},
                 {3, mapping(Primitive::String, Primitive::Bytes, {})}}),
         as::Metadata{}},
        {inputs({{0, u64(0)}, {1, ident(kHolder)}, {2, u256(1)}, {3, meta}}),
         as::Metadata{{"a", {}}, {"b", {2}}}},
    };
    for (const Case& c : cases) {
        Fixture f;
        // Seeded before the mint so that kept and replaced metadata can be told apart.
        object(f).TokenStaticMetaData[0] = as::Metadata{{"x", {9}}};
        // The manager has to be the origin, since the engine refuses mints by others.
        auto r = f.call(2, c.in, kManager);
        ASSERT_TRUE(r) << what(r.error());
        EXPECT_EQ(object(f).TokenStaticMetaData.at(0), *c.want);
        // The mint of 1 onto 50 must take effect whatever the shape of the metadata.
        EXPECT_EQ(object(f).Balance.at(0), BigInt(51));
    }
}

TEST(V071AssetMethods, ReadersGiveOneOutput) {
    Fixture f;
    // Stores the value that method 26 reads back below. It needs the manager as origin, and must
    // come before the loop, whose cases share this fixture.
    ASSERT_TRUE(f.call(24, inputs({{0, str("k")}, {1, bytes({7, 7})}}), kManager));
    struct Case {
        uint8_t code;
        RegisterSet in;
        rt::Plain want;
    };
    const Case cases[] = {
        {16, {}, {std::string("TOK")}},
        {17, inputs({{0, u64(0)}, {1, ident(kManager)}}), {ulvo::runtime::U256(50)}},
        {18, {}, {kOther}},
        {19, {}, {kManager}},
        {20, {}, {uint64_t{18}}},
        {21, {}, {ulvo::runtime::U256(1000)}},
        {22, {}, {ulvo::runtime::U256(100)}},
        {23, {}, {false}},
        {26, inputs({{0, str("k")}}), {rt::Buffer{7, 7}}},
    };
    for (const Case& c : cases) {
        auto r = f.call(c.code, c.in);
        ASSERT_TRUE(r) << int(c.code) << " " << what(r.error());
        // Stops the test before slot 0 is read if the output is missing.
        ASSERT_EQ(r->count(), 1u);
        EXPECT_EQ(r->get(0)->Norm(), c.want) << int(c.code);
    }
    // The decimals come as a u64.
    EXPECT_NE(dynamic_cast<const rt::MemoryU64*>(f.call(20, {})->get(0).get()), nullptr);
    // An absent supply reads as 0.
    f.engine.store().assets.at(kAsset).maxSupply.reset();
    // The output cannot tell an absent maximum from a maximum of 0.
    EXPECT_EQ(f.call(21, {})->get(0)->Norm(), rt::Plain{ulvo::runtime::U256(0)});
}

TEST(V071AssetMethods, EngineAndMeter) {
    Fixture f;
    // The method and its inputs are valid, so only the null engine can cause this refusal.
    auto none =
        rt::ExecuteAssetMethod(f.methods, nullptr, f.meter, f.asset, 16, {}, nullptr, kHolder);
    ASSERT_FALSE(none);
    EXPECT_EQ(what(none.error()), "builtin.AssetError: missing asset engine");
    EXPECT_EQ(f.spent(), 0u);

    // Effort the meter cannot pay ends the method with the meter's exception.
    f.meter = rt::NewMeter({rt::SetEffortLimit(30)});
    auto poor = f.call(1, inputs({{0, u64(0)}, {2, ident(kOther)}, {3, u256(1)}}));
    ASSERT_FALSE(poor);
    EXPECT_EQ(what(poor.error()), "builtin.MeterExhausted: meter exhausted");
    // An effort that does not fit is not charged in part, which leaves the whole limit for the
    // cheaper call below.
    EXPECT_EQ(f.spent(), 0u);
    EXPECT_TRUE(f.call(16, {})); // 22 still fits
    EXPECT_EQ(f.spent(), 22u);
}

} // namespace
} // namespace v071_asset_test
