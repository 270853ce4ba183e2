#pragma once

// The engine's standing exceptions: made once at start-up, shared, never changed; a failure
// returns a traced copy.

#include "ulvo/runtime/v071/exception/exception.h"

namespace ulvo::runtime::v071 {

// Shared with 0.4.0.
using namespace runtime::machine_records;

extern const Exception ExceptPureActorStorage;
extern const Exception ExceptStorageNotMutable;
extern const Exception ExceptAssetEngine;
extern const Exception ExceptAssetMethod;
extern const Exception ExceptNumberOfArguments;
extern const Exception ExceptActorNotDynamic;
extern const Exception ExceptActorNotStatic;
extern const Exception ExceptExternalLogicNotFound;
extern const Exception ExceptAssetsNotAccessible;
extern const Exception ExceptSlotsStillBorrowed;
extern const Exception ExceptNoAccess;
extern const Exception ExceptMachineNoAction;
extern const Exception ExceptLogicNotFound;

} // namespace ulvo::runtime::v071
