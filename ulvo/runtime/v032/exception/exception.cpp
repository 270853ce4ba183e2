/*
 * Builds the table that the header's constructors make exceptions from, and defines the engine's
 * nine fixed records. Three of them (call depth and the two bad jumps) are untraced copies of
 * records shared through `fixed`; the other six are made here with `NewException`. Each is a
 * `constinit` object holding a recipe, so no record depends on the order in which translation
 * units initialise their statics.
 */
#include "ulvo/runtime/v032/exception/exception.h"

namespace ulvo::runtime::v032::exception {

const KindTable& kinds() {
    // Being local to the function, the table is built by the first call, whichever record or
    // handler makes it, and later calls share it by reference.
    static const KindTable table = early_generation_kinds("FuelExhausted");
    return table;
}

Untraced UnableToStore(datatypes::Primitive p) {
    return NewExceptionf(Builtin::StorageError, "unable to store %v",
                         datatypes::primitive_string(p));
}

} // namespace ulvo::runtime::v032::exception

namespace ulvo::runtime::v032 {

using exception::Builtin;
using exception::NewException;

constinit const OnFirstUse<exception::Untraced> ExceptMaxCallDepth =
    on_first_use<[] { return fixed::MaxCallDepth.untraced(); }>();
constinit const OnFirstUse<exception::Untraced> ExceptFuelExhausted =
    on_first_use<[] { return NewException(Builtin::FuelExhausted, "fuel exhausted"); }>();
constinit const OnFirstUse<exception::Untraced> ExceptBadJumpOutOfBounds =
    on_first_use<[] { return fixed::BadJumpOutOfBounds.untraced(); }>();
constinit const OnFirstUse<exception::Untraced> ExceptBadJumpNotADest =
    on_first_use<[] { return fixed::BadJumpNotADest.untraced(); }>();
constinit const OnFirstUse<exception::Untraced> ExceptLocalStateNotFound = on_first_use<[] {
    return NewException(Builtin::ReferenceNotFound, "local state not found");
}>();
constinit const OnFirstUse<exception::Untraced> ExceptSenderStateNotFound = on_first_use<[] {
    return NewException(Builtin::ReferenceNotFound, "sender state not found");
}>();
constinit const OnFirstUse<exception::Untraced> ExceptPartyStateNotFound = on_first_use<[] {
    return NewException(Builtin::ReferenceNotFound, "party state not found");
}>();
constinit const OnFirstUse<exception::Untraced> ExceptSlotAlreadyBorrowed =
    on_first_use<[] { return NewException(Builtin::StorageError, "slot already borrowed"); }>();
constinit const OnFirstUse<exception::Untraced> ExceptSlotAlreadyFreed =
    on_first_use<[] { return NewException(Builtin::StorageError, "slot already freed"); }>();

} // namespace ulvo::runtime::v032
