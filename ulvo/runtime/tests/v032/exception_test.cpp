/*
 * Checks the exceptions that the engine raises and the error result a caller receives from them.
 * An exception starts as a kind and a message without a trace; with_revert and with_trace give a
 * changed value, and ErrorResult::from turns that into the form that is printed and encoded. The
 * shared records for common failures are read by reference, so adding a trace must leave them as
 * they are.
 */
#include <gtest/gtest.h>

#include "ulvo/runtime/tests/zorn_test_util.h"
#include "ulvo/runtime/v032/exception/exception.h"
#include "ulvo/runtime/zorn/older.h"

namespace {
namespace v032_exception_test_cases {

namespace ex = ulvo::runtime::v032::exception;
namespace v032 = ulvo::runtime::v032;
using zorn_test::hexs;

TEST(V032Exception, KindNames) {
    EXPECT_EQ(ex::Name(ex::Builtin::Ok), "builtin.Ok");
    EXPECT_EQ(ex::Name(ex::Builtin::FuelExhausted), "builtin.FuelExhausted");
    EXPECT_EQ(ex::Name(ex::Builtin::TypeError), "builtin.TypeError");
    EXPECT_EQ(ex::Name(ex::Builtin::DivisionByZero), "builtin.DivisionByZero");
    EXPECT_EQ(ex::kinds().size(), 13u);
    // The kind is kept as its full name, "builtin.AccessError", and the message is formatted from
    // its arguments: "%v" with 3 gives "3: out of bounds". Revert is off unless asked for.
    auto e = ex::NewExceptionf(ex::Builtin::AccessError, "%v: out of bounds", 3);
    EXPECT_EQ(e.kind, "builtin.AccessError");
    EXPECT_EQ(e.error, "3: out of bounds");
    EXPECT_FALSE(e.revert);
    auto s = ex::UnableToStore(ulvo::runtime::v032::datatypes::Primitive::U64);
    EXPECT_EQ(s.kind, "builtin.StorageError");
    EXPECT_EQ(s.error, "unable to store u64");
}

TEST(V032Exception, FixedRecords) {
    const std::tuple<const ex::Untraced*, const char*, const char*> cases[] = {
        {&v032::ExceptMaxCallDepth.get(), "builtin.RuntimeFailure", "max call depth reached"},
        {&v032::ExceptFuelExhausted.get(), "builtin.FuelExhausted", "fuel exhausted"},
        {&v032::ExceptBadJumpOutOfBounds.get(), "builtin.RuntimeFailure",
         "invalid jump: out of bounds"},
        {&v032::ExceptBadJumpNotADest.get(), "builtin.RuntimeFailure",
         "invalid jump: not a destination"},
        {&v032::ExceptLocalStateNotFound.get(), "builtin.ReferenceNotFound",
         "local state not found"},
        {&v032::ExceptSenderStateNotFound.get(), "builtin.ReferenceNotFound",
         "sender state not found"},
        {&v032::ExceptPartyStateNotFound.get(), "builtin.ReferenceNotFound",
         "party state not found"},
        {&v032::ExceptSlotAlreadyBorrowed.get(), "builtin.StorageError", "slot already borrowed"},
        {&v032::ExceptSlotAlreadyFreed.get(), "builtin.StorageError", "slot already freed"},
    };
    for (const auto& [e, kind, text] : cases) {
        EXPECT_EQ(e->kind, kind);
        EXPECT_EQ(e->error, text);
        EXPECT_FALSE(e->revert);
    }
    // with_trace returns a traced value of its own; the shared record still has its kind
    // afterwards and can serve the next failure.
    auto traced = v032::ExceptFuelExhausted->with_trace({"root", "inner"});
    EXPECT_EQ(traced.trace.size(), 2u);
    EXPECT_EQ(v032::ExceptFuelExhausted->kind, "builtin.FuelExhausted");
}

TEST(V032Exception, ErrorResultTextAndForm) {
    auto traced = ex::NewException(ex::Builtin::ValueError, "bad")
                      .with_revert()
                      .with_trace({"root", "inner"});
    // The trace is given outermost first and printed innermost first, with one more dash for each
    // step outwards: {"root", "inner"} prints "-| inner" and then "--| root".
    auto r = v032::ErrorResult::from(traced);
    EXPECT_EQ(r.text(), "ulvo.Exception [builtin.ValueError] [Revert: true]\n"
                        "error: bad\n"
                        "-| inner\n"
                        "--| root");
    r.Trace.clear();
    r.Revert = false;
    // Without a trace the text ends in a line break after the message, whereas with one it ends in
    // the last frame without a break.
    EXPECT_EQ(r.text(), "ulvo.Exception [builtin.ValueError] [Revert: false]\nerror: bad\n");

    // A pack of two texts, a boolean and a pack of texts, read back with the older codec.
    r.Trace = {"a"};
    auto bytes = ulvo::runtime::zorn::Zornize(r);
    ASSERT_TRUE(bytes);
    v032::ErrorResult back;
    ASSERT_TRUE(ulvo::runtime::zorn::older::Dezornize(&back, *bytes));
    EXPECT_EQ(back, r);
}

} // namespace v032_exception_test_cases
} // namespace
