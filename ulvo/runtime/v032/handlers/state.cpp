// Borrowing state slots into registers, and saving or freeing them.

#include "ulvo/runtime/v032/handlers/handlers.h"
#include "ulvo/runtime/v032/instance.h"

namespace ulvo::runtime::v032 {

using Err = exception::Builtin;
using exception::NewException;

namespace {

using FieldsGetter = const std::optional<state::Fields>& (Instance::*)() const;

// The logic's own driver, or the one of the participant whose "__addr__" register r gives.
tl::expected<state::Driver*, Traced> local(CallScope& s, std::span<const uint8_t>) {
    // The operands are not looked at. The parameter is there so that this function and party share
    // the type DriverOf.
    state::Driver* d = s.rt->GetLocalDriver();
    if (d == nullptr) {
        return tl::unexpected(s.trace(ExceptLocalStateNotFound));
    }
    return d;
}
// R is the operand byte that names the address register: 2 for opELOAD, where byte 1 is the slot,
// and 1 for opESAVE and opEFREE. The address comes from a method call, so a class of the logic may
// run code of its own here, and what that raises is passed on already traced.
template <std::size_t R>
tl::expected<state::Driver*, Traced> party(CallScope& s, std::span<const uint8_t> a) {
    auto address = s.callMethodAddr(a[R]);
    if (!address) {
        return tl::unexpected(std::move(address.error()));
    }
    state::Driver* d = s.rt->GetStateDriver(*address);
    if (d == nullptr) {
        return tl::unexpected(s.trace(ExceptPartyStateNotFound));
    }
    return d;
}

using DriverOf = tl::expected<state::Driver*, Traced> (*)(CallScope&, std::span<const uint8_t>);

// Operand a[0] is the target register and a[1] the slot number itself. The field table is
// consulted before the driver, so a slot that the logic does not declare raises before an address
// method is run or a slot is borrowed.
template <FieldsGetter Fields, const char* Missing, const char* Subject, DriverOf Get>
Continuation load(CallScope& s, std::span<const uint8_t> a) {
    // Empty when the logic has no such state, and also when its field table could not be decoded.
    const auto& fields = (s.rt->*Fields)();
    if (!fields) {
        return s.raise(0, NewException(Err::ReferenceNotFound, Missing));
    }
    // A state without a table inside has no fields, so every slot number is out of bounds.
    const datatypes::TypeField* f = fields->inner ? fields->inner->at(a[1]) : nullptr;
    if (f == nullptr) {
        return s.raise(0, runtime::out_of_bounds(Subject));
    }
    auto driver = Get(s, a);
    if (!driver) {
        return s.raise(0, std::move(driver.error()));
    }
    auto slot = (*driver)->Borrow(a[1]);
    if (!slot) {
        return s.raise(0, ExceptSlotAlreadyBorrowed);
    }
    // The register carries the slot, its base key and the fuel driver with it. release reads the
    // slot and the fuel driver back from the value, so save and free need no slot operand.
    auto v = values::NewStorageRegister(f->Type, **slot, (*slot)->BaseKey(), s.rt->GetFuelDriver());
    if (!v) {
        return s.raise(0, NewException(Err::ValueError, v.error().message()));
    }
    s.memory.Set(a[0], std::move(*v));
    return Continuation::done();
}

// Both ways out of a borrow: Save writes the value to its slot and returns the slot, and the other
// form frees the slot and empties the register.
template <bool Save, DriverOf Get> Continuation release(CallScope& s, std::span<const uint8_t> a) {
    // Held by its register until the last use below.
    const Value& v = s.reg(a[0]);
    if (!v.has(values::Storable)) {
        return s.lacks("storable", a[0]);
    }
    auto driver = Get(s, a);
    if (!driver) {
        return s.raise(0, std::move(driver.error()));
    }
    state::Driver& d = **driver;
    const state::StorageHandler& h = values::Handler(v);
    // The slot number comes from the value and the driver from the operands, so the two checks
    // that follow must show that they belong together.
    const uint8_t slot = h.StorageSlot().Slot();
    if (!d.IsBorrowed(slot)) {
        return s.raise(0, ExceptSlotAlreadyFreed);
    }
    // Slot numbers repeat from one participant to the next: slot 3 may be borrowed at both. The
    // borrow test alone would let a value of one pass at the other, so the value is matched with
    // the driver's address too.
    if (auto e = h.StorageMatch(d.Address(), h.StorageSlot().BaseKey())) {
        return s.raise(0, *e);
    }
    if constexpr (Save) {
        // The value must be stored before the slot goes back to the driver, since Return is given
        // the slot as the value left it.
        if (auto e = values::Store(v)) {
            return s.raise(0, *e);
        }
        if (!d.Return(h.StorageSlot(), h.FuelDriver()).status) {
            return s.raise(0,
                           NewException(Err::FuelExhausted, "insufficient fuel for storage save"));
        }
    } else {
        if (!d.Free(h.StorageSlot(), h.FuelDriver())) {
            return s.raise(0,
                           NewException(Err::FuelExhausted, "insufficient fuel for storage free"));
        }
        // Last, because `v` and `h` refer into this register and h is still used by Free.
        s.memory.Unset(a[0]);
    }
    return Continuation::done();
}

// Named arrays, because a string literal cannot be a template argument.
constexpr char no_persistent[] = "logic has no persistent state";
constexpr char no_ephemeral[] = "logic has no ephemeral state";
constexpr char persistent_field[] = "persistent state field";
constexpr char ephemeral_field[] = "ephemeral state field";

} // namespace

// The family's handlers, by the names the opcode table gives them.
ULVO_OP_HANDLER(opPLOAD,
                load<&Instance::GetPersistentStateFields, no_persistent, persistent_field, local>)
ULVO_OP_HANDLER(opPSAVE, release<true, local>)
ULVO_OP_HANDLER(opPFREE, release<false, local>)
ULVO_OP_HANDLER(opELOAD,
                load<&Instance::GetEphemeralStateFields, no_ephemeral, ephemeral_field, party<2>>)
ULVO_OP_HANDLER(opESAVE, release<true, party<1>>)
ULVO_OP_HANDLER(opEFREE, release<false, party<1>>)

} // namespace ulvo::runtime::v032
