#include "ulvo/runtime/v071/exception/standing.h"

namespace ulvo::runtime::v071 {

const Exception ExceptPureActorStorage =
    NewException(Builtin::AccessError, "pure actor can't access storage");
const Exception ExceptStorageNotMutable =
    NewException(Builtin::AccessError, "storage is not mutable");
const Exception ExceptAssetEngine = NewException(Builtin::AssetError, "missing asset engine");
const Exception ExceptAssetMethod = NewException(Builtin::AssetError, "invalid asset method");
const Exception ExceptNumberOfArguments =
    NewException(Builtin::AssetError, "invalid number of arguments");
const Exception ExceptMaxCallDepth =
    NewException(Builtin::RuntimeFailure, "max call depth reached");
const Exception ExceptMeterExhausted = NewException(Builtin::MeterExhausted, "meter exhausted");
const Exception ExceptActorNotFound = NewException(Builtin::ReferenceNotFound, "actor not found");
const Exception ExceptActorNotDynamic =
    NewException(Builtin::AccessError, "cannot access actor dynamically");
const Exception ExceptActorNotStatic =
    NewException(Builtin::AccessError, "cannot access actor statically");
const Exception ExceptCannotAccessSelf =
    NewException(Builtin::AccessError, "cannot access self outside methods");
const Exception ExceptLogicStateNotDefined =
    NewException(Builtin::ReferenceNotFound, "logic state not defined");
const Exception ExceptActorStateNotDefined =
    NewException(Builtin::ReferenceNotFound, "actor state not defined");
const Exception ExceptExternalLogicNotFound =
    NewException(Builtin::ReferenceNotFound, "external logic not found");
const Exception ExceptParameterNotFound =
    NewException(Builtin::ReferenceNotFound, "parameter not found");
const Exception ExceptAssetsNotAccessible =
    NewException(Builtin::AccessError, "assets are not accessible");
const Exception ExceptSlotsStillBorrowed =
    NewException(Builtin::StorageError, "slots still borrowed");
const Exception ExceptNoAccess =
    NewException(Builtin::AccessError, "actor doesn't have access to storage");
const Exception ExceptMachineNoAction = NewException(Builtin::AccessError, "machine has no action");
const Exception ExceptLogicNotFound = NewException(Builtin::ReferenceNotFound, "logic not found");
const Exception ExceptBadJumpOutOfBounds =
    NewException(Builtin::RuntimeFailure, "invalid jump: out of bounds");
const Exception ExceptBadJumpNotADest =
    NewException(Builtin::RuntimeFailure, "invalid jump: not a destination");

} // namespace ulvo::runtime::v071
