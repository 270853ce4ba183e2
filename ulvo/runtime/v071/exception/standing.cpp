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
const Exception ExceptActorNotDynamic =
    NewException(Builtin::AccessError, "cannot access actor dynamically");
const Exception ExceptActorNotStatic =
    NewException(Builtin::AccessError, "cannot access actor statically");
const Exception ExceptExternalLogicNotFound = share(fixed::ExternalLogicNotFound);
const Exception ExceptAssetsNotAccessible =
    NewException(Builtin::AccessError, "assets are not accessible");
const Exception ExceptSlotsStillBorrowed =
    NewException(Builtin::StorageError, "slots still borrowed");
const Exception ExceptNoAccess = share(fixed::NoAccess);
const Exception ExceptMachineNoAction = share(fixed::MachineNoAction);
const Exception ExceptLogicNotFound = NewException(Builtin::ReferenceNotFound, "logic not found");

} // namespace ulvo::runtime::v071
