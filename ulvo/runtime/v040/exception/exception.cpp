/*
 * Provides this engine's table of exception kinds, the constructors that word common failures, and
 * six fixed records. The constructors hand back shared records, either through share or through
 * NewException, which looks the kind up in the table from kinds().
 */
#include "ulvo/runtime/v040/exception/exception.h"

namespace ulvo::runtime::v040::exception {

const KindTable& kinds() {
    static const KindTable table = early_generation_kinds("MeterExhausted");
    return table;
}

Exception UnableToStore(datatypes::Primitive p, const Exception& cause) {
    // A null cause has no record to read, so empty text stands in for its message.
    return share(unable_to_store(datatypes::primitive_string(p),
                                 cause ? std::string_view(cause->error) : std::string_view()));
}

Exception StorageIssue(const Error& e) {
    return share(storage_issue(e));
}

Exception StorageIssue(std::string text) {
    return NewException(Builtin::StorageError, std::move(text));
}

Exception InvalidInputs(const Error& e) {
    return share(invalid_inputs(e));
}

Exception InvalidOutputs(const Error& e) {
    return share(invalid_outputs(e));
}

Exception OutOfBounds(std::string_view subject) {
    return share(out_of_bounds(subject));
}

Exception WithRevert(const Exception& e) {
    // A record may have many holders, the fixed ones above all, so the flag is set on a copy that
    // is then shared as a new record. The exception given must not be null, as it is dereferenced
    // here.
    Untraced copy = *e;
    return share(std::move(copy.with_revert()));
}

} // namespace ulvo::runtime::v040::exception

namespace ulvo::runtime::v040 {

using exception::Builtin;
using exception::NewException;

// constinit makes the compiler reject any run-time initialisation of the wrapper, so start-up code
// in other units can refer to it in any order. The exception itself is made by the lambda on first
// use.
constinit const OnFirstUse<exception::Exception> ExceptCannotAccessActors = on_first_use<[] {
    return NewException(Builtin::AccessError, "cannot access actor outside callable");
}>();
constinit const OnFirstUse<exception::Exception> ExceptMeterNotAvailable =
    on_first_use<[] { return NewException(Builtin::ReferenceNotFound, "meter not available"); }>();
constinit const OnFirstUse<exception::Exception> ExceptExternNotDefined = on_first_use<[] {
    return NewException(Builtin::ReferenceNotFound, "extern not defined on action");
}>();
constinit const OnFirstUse<exception::Exception> ExceptLogicActorInAction = on_first_use<[] {
    return NewException(Builtin::CallFailure, "logic actor cannot be bound to the action");
}>();
constinit const OnFirstUse<exception::Exception> ExceptActorsMustShareRoot = on_first_use<[] {
    return NewException(Builtin::CallFailure,
                        "action actors must share storage root with logic actor");
}>();
constinit const OnFirstUse<exception::Exception> ExceptAccessorSlotsNotReturned = on_first_use<[] {
    return NewException(Builtin::StorageError, "accessor slots not returned");
}>();

} // namespace ulvo::runtime::v040
