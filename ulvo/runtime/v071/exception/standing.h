#pragma once

// The engine's standing exceptions: made once at start-up, shared, never changed; a failure
// returns a traced copy.

#include "ulvo/runtime/v071/exception/exception.h"

namespace ulvo::runtime::v071 {

extern const Exception ExceptPureActorStorage;
extern const Exception ExceptStorageNotMutable;
extern const Exception ExceptAssetEngine;
extern const Exception ExceptAssetMethod;
extern const Exception ExceptNumberOfArguments;
extern const Exception ExceptMaxCallDepth;
extern const Exception ExceptMeterExhausted;
extern const Exception ExceptActorNotFound;
extern const Exception ExceptActorNotDynamic;
extern const Exception ExceptActorNotStatic;
extern const Exception ExceptCannotAccessSelf;
extern const Exception ExceptLogicStateNotDefined;
extern const Exception ExceptActorStateNotDefined;
extern const Exception ExceptExternalLogicNotFound;
extern const Exception ExceptParameterNotFound;
extern const Exception ExceptAssetsNotAccessible;
extern const Exception ExceptSlotsStillBorrowed;
extern const Exception ExceptNoAccess;
extern const Exception ExceptMachineNoAction;
extern const Exception ExceptLogicNotFound;
extern const Exception ExceptBadJumpOutOfBounds;
extern const Exception ExceptBadJumpNotADest;

} // namespace ulvo::runtime::v071
