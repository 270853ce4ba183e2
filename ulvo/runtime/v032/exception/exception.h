#pragma once

// Exceptions of the 0.3.2 engine: the thirteen built-in kinds of the generations before assets
// (FuelExhausted in place of the later meter kind), the constructors and the engine's nine
// fixed records.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "ulvo/runtime/common/error_result.h"
#include "ulvo/runtime/common/exception.h"
#include "ulvo/runtime/v032/datatypes/datatypes.h"

namespace ulvo::runtime::v032::exception {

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

inline Untraced NewException(Builtin k, std::string message) {
    return kinds().make(static_cast<int64_t>(k), std::move(message));
}
template <class... A> Untraced NewExceptionf(Builtin k, std::string_view fmt, const A&... a) {
    return kinds().makef(static_cast<int64_t>(k), fmt, a...);
}

// StorageError "unable to store <primitive>"; fatal for a primitive outside the name table.
Untraced UnableToStore(datatypes::Primitive p);

} // namespace ulvo::runtime::v032::exception

namespace ulvo::runtime::v032 {

using runtime::ErrorResult;

// The engine's fixed records; raisers copy them and attach the trace.
extern const OnFirstUse<exception::Untraced> ExceptMaxCallDepth;
extern const OnFirstUse<exception::Untraced> ExceptFuelExhausted;
extern const OnFirstUse<exception::Untraced> ExceptBadJumpOutOfBounds;
extern const OnFirstUse<exception::Untraced> ExceptBadJumpNotADest;
extern const OnFirstUse<exception::Untraced> ExceptLocalStateNotFound;
extern const OnFirstUse<exception::Untraced> ExceptSenderStateNotFound;
extern const OnFirstUse<exception::Untraced> ExceptPartyStateNotFound;
extern const OnFirstUse<exception::Untraced> ExceptSlotAlreadyBorrowed;
extern const OnFirstUse<exception::Untraced> ExceptSlotAlreadyFreed;

} // namespace ulvo::runtime::v032
