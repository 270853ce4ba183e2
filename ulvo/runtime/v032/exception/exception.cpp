#include "ulvo/runtime/v032/exception/exception.h"

namespace ulvo::runtime::v032::exception {

const KindTable& kinds() {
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

const exception::Untraced ExceptMaxCallDepth = fixed::MaxCallDepth.untraced();
const exception::Untraced ExceptFuelExhausted =
    NewException(Builtin::FuelExhausted, "fuel exhausted");
const exception::Untraced ExceptBadJumpOutOfBounds = fixed::BadJumpOutOfBounds.untraced();
const exception::Untraced ExceptBadJumpNotADest = fixed::BadJumpNotADest.untraced();
const exception::Untraced ExceptLocalStateNotFound =
    NewException(Builtin::ReferenceNotFound, "local state not found");
const exception::Untraced ExceptSenderStateNotFound =
    NewException(Builtin::ReferenceNotFound, "sender state not found");
const exception::Untraced ExceptPartyStateNotFound =
    NewException(Builtin::ReferenceNotFound, "party state not found");
const exception::Untraced ExceptSlotAlreadyBorrowed =
    NewException(Builtin::StorageError, "slot already borrowed");
const exception::Untraced ExceptSlotAlreadyFreed =
    NewException(Builtin::StorageError, "slot already freed");

} // namespace ulvo::runtime::v032
