/*
 * Checks errors and exceptions from plain text up to the records shared by the runtime. An error
 * is followed through wrapping, then kind numbers are turned into names by the kind tables, and
 * untraced records made from those kinds gain a trace or a revert flag as new values. The last
 * part counts how often lazily built records are built, through a counter that both builders
 * share, so its reads must happen in the order written. Numbers outside a kind table end the
 * process, which is why loops over a table stay within its size.
 */
#include <gtest/gtest.h>

#include "ulvo/runtime/common/error.h"
#include "ulvo/runtime/common/exception.h"
#include "ulvo/runtime/zorn/errors.h"

namespace {
namespace common_exception_test_cases {

namespace rt = ulvo::runtime;

inline constexpr rt::ErrorId ErrStorageKeyNotFound{"storage key not found"};
// Carries the same text as the id above, so a match made by text instead of by id would show up as
// a failure.
inline constexpr rt::ErrorId ErrOther{"storage key not found"};

TEST(PlainError, WrappingKeepsTextAndIdentity) {
    rt::Error base = ErrStorageKeyNotFound;
    EXPECT_EQ(base.message(), "storage key not found");
    EXPECT_TRUE(base.is(ErrStorageKeyNotFound));
    // Identity is the named error, not its text.
    EXPECT_FALSE(base.is(ErrOther));

    // Each wrap puts its text and ": " in front: the inner one gives "slot 3: storage key not
    // found", the outer one adds "read failed: ".
    rt::Error wrapped = rt::Error::wrap("read failed", rt::Error::wrap("slot 3", base));
    EXPECT_EQ(wrapped.message(), "read failed: slot 3: storage key not found");
    EXPECT_TRUE(wrapped.is(ErrStorageKeyNotFound));

    // Unlike wrap, with_cause leaves the cause out of the message, yet is() still finds the id
    // through it.
    rt::Error own = rt::Error::with_cause("no such key", base);
    EXPECT_EQ(own.message(), "no such key");
    EXPECT_TRUE(own.is(ErrStorageKeyNotFound));

    // Built from text alone, this error has no id, so equal wording is not enough for is().
    rt::Error plain("storage key not found");
    EXPECT_FALSE(plain.is(ErrStorageKeyNotFound));
    EXPECT_EQ(rt::Error::format("bad %v", 3).message(), "bad 3");
    EXPECT_EQ(rt::Error(ulvo::runtime::zorn::PlainError("codec")).message(), "codec");
}

TEST(Exceptions, KindTablesAndConstructors) {
    const rt::KindTable& k = rt::asset_generation_kinds();
    EXPECT_EQ(k.size(), 14u);
    EXPECT_EQ(k.name(0), "builtin.Ok");
    EXPECT_EQ(k.name(1), "builtin.MeterExhausted");
    EXPECT_EQ(k.name(11), "builtin.AssetError");
    EXPECT_EQ(k.name(13), "builtin.DivisionByZero");

    // A table takes bare names and numbers them by position; name() adds the "builtin." prefix.
    rt::KindTable old{"Ok", "FuelExhausted", "RuntimeFailure"};
    EXPECT_EQ(old.name(1), "builtin.FuelExhausted");
    // Kind 2 is the third name, RuntimeFailure. The two %v take "ptr" and 5 in order, and the $ is
    // ordinary text.
    rt::Untraced u = old.makef(2, "not a %v: $%v", "ptr", 5);
    EXPECT_EQ(u, (rt::Untraced{"builtin.RuntimeFailure", "not a ptr: $5", false}));

    EXPECT_EQ(rt::unable_to_store("u64", "x"),
              (rt::Untraced{"builtin.StorageError", "unable to store u64: x", false}));
    EXPECT_EQ(rt::storage_issue(rt::Error("")), (rt::Untraced{"builtin.StorageError", "", false}));
    EXPECT_EQ(rt::invalid_inputs(rt::Error("missing 0")).error, "invalid inputs: missing 0");
    EXPECT_EQ(rt::invalid_outputs(rt::Error("x")).kind, "builtin.CallFailure");
    EXPECT_EQ(rt::out_of_bounds("invalid string index").error,
              "invalid string index: out of bounds");
}

TEST(Exceptions, EarlyTablesAreTheAssetTableWithoutAssets) {
    const rt::KindTable fuel = rt::early_generation_kinds("FuelExhausted");
    const rt::KindTable meter = rt::early_generation_kinds("MeterExhausted");
    const rt::KindTable& assets = rt::asset_generation_kinds();
    // Fatal on a mismatch, because name() on a number past a shorter table would end the whole
    // test process.
    ASSERT_EQ(fuel.size(), 13u);
    ASSERT_EQ(meter.size(), 13u);
    EXPECT_EQ(fuel.name(static_cast<int64_t>(rt::EarlyBuiltin::FuelExhausted)),
              "builtin.FuelExhausted");
    EXPECT_EQ(meter.name(static_cast<int64_t>(rt::EarlyBuiltin::MeterExhausted)),
              "builtin.MeterExhausted");
    // Every other number names what the later table names, one lower past StorageError.
    const std::pair<rt::EarlyBuiltin, rt::Builtin> same[] = {
        {rt::EarlyBuiltin::Ok, rt::Builtin::Ok},
        {rt::EarlyBuiltin::RuntimeFailure, rt::Builtin::RuntimeFailure},
        {rt::EarlyBuiltin::NonMutableMethod, rt::Builtin::NonMutableMethod},
        {rt::EarlyBuiltin::StorageError, rt::Builtin::StorageError},
        {rt::EarlyBuiltin::ArithmeticOverflow, rt::Builtin::ArithmeticOverflow},
        {rt::EarlyBuiltin::DivisionByZero, rt::Builtin::DivisionByZero},
    };
    for (const auto& [early, later] : same) {
        const auto k = static_cast<int64_t>(early);
        EXPECT_EQ(fuel.name(k), assets.name(static_cast<int64_t>(later))) << k;
        // Ties the meter table to the asset table by way of the fuel table checked just above.
        EXPECT_EQ(meter.name(k), fuel.name(k)) << k;
    }
}

TEST(Exceptions, FixedRecordsNameKindsOfTheTables) {
    const rt::FixedRecord rows[] = {
        rt::fixed::MaxCallDepth,         rt::fixed::MeterExhausted,
        rt::fixed::BadJumpOutOfBounds,   rt::fixed::BadJumpNotADest,
        rt::fixed::ActorNotFound,        rt::fixed::CannotAccessSelf,
        rt::fixed::LogicStateNotDefined, rt::fixed::ActorStateNotDefined,
        rt::fixed::ParameterNotFound,    rt::fixed::ExternalLogicNotFound,
        rt::fixed::MachineNoAction,      rt::fixed::NoAccess,
        rt::fixed::MapValInvalidType,    rt::fixed::MapKeyInvalidType,
        rt::fixed::MapKeyDoesNotExist,   rt::fixed::MapKeyCondemned,
    };
    const rt::KindTable& assets = rt::asset_generation_kinds();
    // A record's kind is the full prefixed name, so it is compared with what name() returns for
    // each number from 0 to size - 1.
    for (const rt::FixedRecord& r : rows) {
        bool known = false;
        for (int64_t k = 0; k < static_cast<int64_t>(assets.size()); ++k) {
            known = known || assets.name(k) == r.kind;
        }
        EXPECT_TRUE(known) << r.kind;
    }
    EXPECT_EQ(*rt::machine_records::ExceptMaxCallDepth,
              rt::asset_generation_kinds().make(2, "max call depth reached"));
}

TEST(Exceptions, TracingCopiesTheTemplate) {
    static const rt::Untraced tmpl = rt::asset_generation_kinds().make(1, "meter exhausted");
    rt::Traced a = tmpl.with_trace({"root", "inner"});
    rt::Traced b = tmpl.with_trace({"other"});
    EXPECT_EQ(a.kind, "builtin.MeterExhausted");
    EXPECT_EQ(a.error, "meter exhausted");
    EXPECT_FALSE(a.revert);
    EXPECT_EQ(a.trace, (std::vector<std::string>{"root", "inner"}));
    EXPECT_EQ(b.trace.size(), 1u);
    EXPECT_EQ(tmpl, (rt::Untraced{"builtin.MeterExhausted", "meter exhausted", false}));

    // The revert flag is set starting from a copy and has to survive with_trace, while the
    // template, from which further exceptions are made, must still read false.
    rt::Untraced r = tmpl;
    EXPECT_TRUE(r.with_revert().with_trace({}).revert);
    EXPECT_FALSE(tmpl.revert);
}

namespace first_use {
// Counts the runs of both builders below. It starts at 0 and ends at 2, so a read of kShared or
// kHeld in an earlier test would break the counts.
int builds = 0;
// With constinit the wrapper has to be initialised at compile time, so the builder cannot run
// during program start-up; it waits for the first read.
constinit const rt::OnFirstUse<rt::Exception> kShared = rt::on_first_use<[] {
    ++builds;
    return rt::share(rt::fixed::NoAccess);
}>();
// Holds the record itself, where kShared holds a shared handle to one.
constinit const rt::OnFirstUse<rt::Untraced> kHeld = rt::on_first_use<[] {
    ++builds;
    return rt::fixed::MapKeyCondemned.untraced();
}>();
} // namespace first_use

TEST(Exceptions, RecordsAreBuiltOnFirstReadAndOnce) {
    using namespace first_use;
    EXPECT_EQ(builds, 0);
    // The conversion to rt::Exception is the first read and runs the builder.
    const rt::Exception e = kShared;
    EXPECT_EQ(builds, 1);
    // Every read is the one record: the same shared value, equal either way round.
    EXPECT_EQ(e.get(), kShared.get().get());
    EXPECT_TRUE(e == kShared);
    EXPECT_TRUE(kShared == e);
    // Sharing the same fixed record again gives a different exception: equality here goes by the
    // shared object, not by kind and text.
    EXPECT_FALSE(rt::share(rt::fixed::NoAccess) == kShared);
    EXPECT_EQ(kShared->error, "actor doesn't have access to storage");
    EXPECT_EQ((*kShared).kind, "builtin.AccessError");
    EXPECT_EQ(builds, 1);

    // Binding the reference reads kHeld for the first time, taking the count from 1 to 2. The
    // address check then shows that it refers to the held record and not to a temporary copy.
    const rt::Untraced& held = kHeld;
    EXPECT_EQ(builds, 2);
    EXPECT_EQ(&held, &kHeld.get());
    EXPECT_EQ(kHeld->error, "map key has been condemned");
    // Untraced records compare by content, so one made afresh is equal. It is made without the
    // builder, and the count stays at 2.
    EXPECT_TRUE(rt::fixed::MapKeyCondemned.untraced() == kHeld);
    EXPECT_EQ(builds, 2);
}

// The kinds run from 0 to 13, so 14 and -1 are the nearest numbers outside on either side.
// EXPECT_DEATH runs each call in a child process, so the test itself goes on.
TEST(ExceptionsDeath, UnknownKindStops) {
    EXPECT_DEATH(rt::asset_generation_kinds().name(14), "unknown builtin ErrorKind variant");
    EXPECT_DEATH(rt::asset_generation_kinds().name(-1), "unknown builtin ErrorKind variant");
}

} // namespace common_exception_test_cases
} // namespace
