#pragma once

// Exceptions of the 0.4.0 engine: the thirteen built-in kinds of the generations before assets
// and the shared constructors. An absent record is success; fixed records are made once and
// handed out as they are.

#include <cstdint>
#include <string>
#include <string_view>

#include "ulvo/runtime/common/error.h"
#include "ulvo/runtime/common/exception.h"
#include "ulvo/runtime/v040/datatypes/datatypes.h"

namespace ulvo::runtime::v040::exception {

using runtime::Exception;
using runtime::share;
using runtime::Traced;
using runtime::Untraced;

using Builtin = runtime::EarlyBuiltin;

const KindTable& kinds();
// "builtin." and the table name; fatal outside the table.
inline const std::string& Name(Builtin k) {
    return kinds().name(static_cast<int64_t>(k));
}

inline Untraced untraced(Builtin k, std::string message) {
    return kinds().make(static_cast<int64_t>(k), std::move(message));
}
inline Exception NewException(Builtin k, std::string message) {
    return share(untraced(k, std::move(message)));
}
template <class... A> Exception NewExceptionf(Builtin k, std::string_view fmt, const A&... a) {
    return NewException(k, format(fmt, a...));
}

// StorageError "unable to store <primitive>: <cause's message>"; fatal for a primitive
// outside the name table.
Exception UnableToStore(datatypes::Primitive p, const Exception& cause);
// StorageError with the error's text unchanged.
Exception StorageIssue(const Error& e);
Exception StorageIssue(std::string text);
// CallFailure "invalid inputs: %v" / "invalid outputs: %v".
Exception InvalidInputs(const Error& e);
Exception InvalidOutputs(const Error& e);
// AccessError "%v: out of bounds".
Exception OutOfBounds(std::string_view subject);

// A copy with the revert flag set; the record given stays as it is.
Exception WithRevert(const Exception& e);
// The raised form; the record given (often a shared template) stays as it is.
inline Traced WithTrace(const Exception& e, std::vector<std::string> trace) {
    return e->with_trace(std::move(trace));
}

} // namespace ulvo::runtime::v040::exception

namespace ulvo::runtime::v040 {

// The fixed records shared with 0.7.1.
using namespace runtime::machine_records;

// The machine's own fixed records.
extern const OnFirstUse<exception::Exception> ExceptCannotAccessActors;
extern const OnFirstUse<exception::Exception> ExceptMeterNotAvailable;
extern const OnFirstUse<exception::Exception> ExceptExternNotDefined;
extern const OnFirstUse<exception::Exception> ExceptLogicActorInAction;
extern const OnFirstUse<exception::Exception> ExceptActorsMustShareRoot;
extern const OnFirstUse<exception::Exception> ExceptAccessorSlotsNotReturned;

} // namespace ulvo::runtime::v040
