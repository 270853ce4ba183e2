#pragma once

// The engine's standing exceptions: made once at start-up, shared, never changed; a failure
// returns a traced copy.

#include "ulvo/runtime/v071/exception/exception.h"

namespace ulvo::runtime::v071 {

// Shared with 0.4.0.
using namespace runtime::machine_records;

extern const OnFirstUse<Exception> ExceptPureActorStorage;
extern const OnFirstUse<Exception> ExceptStorageNotMutable;
extern const OnFirstUse<Exception> ExceptAssetEngine;
extern const OnFirstUse<Exception> ExceptAssetMethod;
extern const OnFirstUse<Exception> ExceptNumberOfArguments;
extern const OnFirstUse<Exception> ExceptActorNotDynamic;
extern const OnFirstUse<Exception> ExceptActorNotStatic;
extern const OnFirstUse<Exception> ExceptExternalLogicNotFound;
extern const OnFirstUse<Exception> ExceptAssetsNotAccessible;
extern const OnFirstUse<Exception> ExceptSlotsStillBorrowed;
extern const OnFirstUse<Exception> ExceptNoAccess;
extern const OnFirstUse<Exception> ExceptMachineNoAction;
extern const OnFirstUse<Exception> ExceptLogicNotFound;

} // namespace ulvo::runtime::v071
