// The interaction, the environment, the logic's and the sender's states, and the fuel left.

#include "ulvo/runtime/v032/values/context.h"
#include "ulvo/runtime/v032/handlers/handlers.h"
#include "ulvo/runtime/v032/instance.h"

namespace ulvo::runtime::v032 {

namespace {

Continuation opIXN(CallScope& s, std::span<const uint8_t> a) {
    s.memory.Set(a[0], values::NewInteraction(*s.rt->GetIxnDriver()));
    return Continuation::done();
}

Continuation opENV(CallScope& s, std::span<const uint8_t> a) {
    s.memory.Set(a[0], values::NewEnvironment(s.rt->GetEnvDriver()));
    return Continuation::done();
}

template <state::Driver* (Instance::*Get)() const, const OnFirstUse<Untraced>& Missing>
Continuation participant(CallScope& s, std::span<const uint8_t> a) {
    state::Driver* d = (s.rt->*Get)();
    if (d == nullptr) {
        return s.raise(0, Missing);
    }
    s.memory.Set(a[0], values::NewParticipant(*d));
    return Continuation::done();
}

// The level before this instruction's own cost is burnt.
Continuation opFUEL(CallScope& s, std::span<const uint8_t> a) {
    s.memory.Set(a[0], Value::U256(U256(s.rt->FuelLevel())));
    return Continuation::done();
}

} // namespace

// The family's handlers, by the names the opcode table gives them.
ULVO_OP_HANDLER(opIXN, v032::opIXN)
ULVO_OP_HANDLER(opENV, v032::opENV)
ULVO_OP_HANDLER(opLOCAL, participant<&Instance::GetLocalDriver, ExceptLocalStateNotFound>)
ULVO_OP_HANDLER(opSENDER, participant<&Instance::GetSenderDriver, ExceptSenderStateNotFound>)
ULVO_OP_HANDLER(opFUEL, v032::opFUEL)

} // namespace ulvo::runtime::v032
