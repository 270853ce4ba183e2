/*
 * Defines the exceptions that recur with fixed text, so that failure paths share one object
 * instead of composing a message each time. Each constant carries its maker as a template
 * argument, a lambda without captures.
 */
#include "ulvo/runtime/v071/exception/standing.h"

namespace ulvo::runtime::v071 {

// The constinit keyword makes the compiler reject any initialiser that would have to run at
// start-up, so other units' static initialisers can refer to these constants whatever the order.
constinit const OnFirstUse<Exception> ExceptPureActorStorage = on_first_use<[] {
    return NewException(Builtin::AccessError, "pure actor can't access storage");
}>();
constinit const OnFirstUse<Exception> ExceptStorageNotMutable =
    on_first_use<[] { return NewException(Builtin::AccessError, "storage is not mutable"); }>();
constinit const OnFirstUse<Exception> ExceptAssetEngine =
    on_first_use<[] { return NewException(Builtin::AssetError, "missing asset engine"); }>();
constinit const OnFirstUse<Exception> ExceptAssetMethod =
    on_first_use<[] { return NewException(Builtin::AssetError, "invalid asset method"); }>();
// Handed to the argument check of the asset methods as the exception for a wrong input count.
constinit const OnFirstUse<Exception> ExceptNumberOfArguments =
    on_first_use<[] { return NewException(Builtin::AssetError, "invalid number of arguments"); }>();
constinit const OnFirstUse<Exception> ExceptActorNotDynamic = on_first_use<[] {
    return NewException(Builtin::AccessError, "cannot access actor dynamically");
}>();
constinit const OnFirstUse<Exception> ExceptActorNotStatic = on_first_use<[] {
    return NewException(Builtin::AccessError, "cannot access actor statically");
}>();
// Kind and text come from a shared fixed record, as for ExceptNoAccess and ExceptMachineNoAction
// below, so a change of wording belongs there.
constinit const OnFirstUse<Exception> ExceptExternalLogicNotFound =
    on_first_use<[] { return share(fixed::ExternalLogicNotFound); }>();
constinit const OnFirstUse<Exception> ExceptAssetsNotAccessible =
    on_first_use<[] { return NewException(Builtin::AccessError, "assets are not accessible"); }>();
constinit const OnFirstUse<Exception> ExceptSlotsStillBorrowed =
    on_first_use<[] { return NewException(Builtin::StorageError, "slots still borrowed"); }>();
constinit const OnFirstUse<Exception> ExceptNoAccess =
    on_first_use<[] { return share(fixed::NoAccess); }>();
constinit const OnFirstUse<Exception> ExceptMachineNoAction =
    on_first_use<[] { return share(fixed::MachineNoAction); }>();
constinit const OnFirstUse<Exception> ExceptLogicNotFound =
    on_first_use<[] { return NewException(Builtin::ReferenceNotFound, "logic not found"); }>();

} // namespace ulvo::runtime::v071
