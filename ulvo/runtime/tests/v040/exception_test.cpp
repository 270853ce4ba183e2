/*
 * Pins the exact text and flags carried by the v040 engine's exceptions: the builtin kind names
 * and their numbers, the shared templates, and what the constructor helpers build. The templates
 * are reached by reference, so a separate test checks that adding a trace or a revert mark gives a
 * new value and leaves the template as it was.
 */
#include <gtest/gtest.h>

#include "ulvo/runtime/v040/exception/exception.h"
#include "ulvo/runtime/v040/storage/slot.h"

namespace v040 = ulvo::runtime::v040;
namespace ex = ulvo::runtime::v040::exception;
using ulvo::runtime::Untraced;

namespace {

TEST(V040Exceptions, KindNamesFollowTheEngineTable) {
    const std::pair<ex::Builtin, const char*> cases[] = {
        {ex::Builtin::Ok, "builtin.Ok"},
        {ex::Builtin::StorageError, "builtin.StorageError"},
        // No asset kind in this engine: the numbers after StorageError are one lower.
        {ex::Builtin::ArithmeticOverflow, "builtin.ArithmeticOverflow"},
        {ex::Builtin::DivisionByZero, "builtin.DivisionByZero"},
    };
    for (const auto& [k, name] : cases) {
        EXPECT_EQ(ex::Name(k), name);
    }
    EXPECT_EQ(static_cast<int>(ex::Builtin::DivisionByZero), 12);
    EXPECT_EQ(ex::kinds().size(), 13u);
    // DivisionByZero is 12 and the table has 13 names, so 13 is the first number past the end;
    // looking it up has to end the process with this message.
    EXPECT_DEATH(ex::kinds().name(13), "unknown builtin ErrorKind variant");
}

TEST(V040Exceptions, Templates) {
    const std::tuple<const ex::Exception*, const char*, const char*> cases[] = {
        {&v040::ExceptMaxCallDepth.get(), "builtin.RuntimeFailure", "max call depth reached"},
        {&v040::ExceptMeterExhausted.get(), "builtin.MeterExhausted", "meter exhausted"},
        {&v040::ExceptCannotAccessActors.get(), "builtin.AccessError",
         "cannot access actor outside callable"},
        {&v040::ExceptExternNotDefined.get(), "builtin.ReferenceNotFound",
         "extern not defined on action"},
        {&v040::ExceptActorsMustShareRoot.get(), "builtin.CallFailure",
         "action actors must share storage root with logic actor"},
        {&v040::ExceptAccessorSlotsNotReturned.get(), "builtin.StorageError",
         "accessor slots not returned"},
        {&v040::ExceptBadJumpNotADest.get(), "builtin.RuntimeFailure",
         "invalid jump: not a destination"},
        {&v040::storage::ExceptMeterExhausted.get(), "builtin.MeterExhausted",
         "storage meter exhausted"},
        {&v040::storage::ExceptCannotReleaseExternal.get(), "builtin.StorageError",
         "cannot release external slot"},
    };
    for (const auto& [e, kind, message] : cases) {
        // The first dereference goes through the pointer in the table to the exception, the second
        // to the error it holds, so kind, message and flag are compared together.
        EXPECT_EQ(**e, (Untraced{kind, message, false})) << message;
    }
}

TEST(V040Exceptions, RaisingAndRevertingLeaveTheTemplate) {
    const ex::Exception& t = v040::ExceptMeterExhausted;
    auto traced = ex::WithTrace(t, {"outer", "inner"});
    EXPECT_EQ(traced.kind, "builtin.MeterExhausted");
    EXPECT_EQ(traced.trace.size(), 2u);
    auto reverted = ex::WithRevert(t);
    EXPECT_TRUE(reverted->revert);
    // The mark goes on the returned exception alone; a template that kept it would look reverted
    // wherever it is raised next.
    EXPECT_FALSE(t->revert);
    EXPECT_FALSE(ex::WithTrace(t, {}).revert);
}

TEST(V040Exceptions, Constructors) {
    auto cause = ex::NewException(ex::Builtin::ValueError, "x");
    // The cause's ValueError kind is dropped: its message x is joined to the prefix, and the
    // result is a StorageError.
    EXPECT_EQ(*ex::UnableToStore(v040::datatypes::Primitive::U64, cause),
              (Untraced{"builtin.StorageError", "unable to store u64: x", false}));
    EXPECT_EQ(*ex::StorageIssue(ulvo::runtime::Error("")),
              (Untraced{"builtin.StorageError", "", false}));
    EXPECT_EQ(ex::InvalidInputs(ulvo::runtime::Error("bad"))->error, "invalid inputs: bad");
    EXPECT_EQ(ex::InvalidOutputs(ulvo::runtime::Error("bad"))->kind, "builtin.CallFailure");
    EXPECT_EQ(ex::OutOfBounds("index 4")->error, "index 4: out of bounds");
    // The dollar sign is plain text, %v prints 3 in decimal, and %#x prints 255 as ff with the 0x
    // prefix.
    EXPECT_EQ(ex::NewExceptionf(ex::Builtin::TypeError, "$%v is %#x", 3, 255u)->error,
              "$3 is 0xff");
}

} // namespace
