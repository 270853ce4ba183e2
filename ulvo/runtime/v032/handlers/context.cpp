// The interaction, the environment, the logic's and the sender's states, and the fuel left.

#include "ulvo/runtime/v032/values/context.h"
#include "ulvo/runtime/v032/instance.h"

namespace ulvo::runtime::v032 {

namespace {

Continuation opIXN(CallScope& s, std::span<const uint8_t> a) {
    s.memory.Set(a[0], values::NewInteraction(*s.rt->GetIxnDriver()));
    return Continuation::ok(30);
}

Continuation opENV(CallScope& s, std::span<const uint8_t> a) {
    s.memory.Set(a[0], values::NewEnvironment(s.rt->GetEnvDriver()));
    return Continuation::ok(30);
}

template <state::Driver* (Instance::*Get)() const, const Untraced& Missing>
Continuation participant(CallScope& s, std::span<const uint8_t> a) {
    state::Driver* d = (s.rt->*Get)();
    if (d == nullptr) {
        return s.raise(0, Missing);
    }
    s.memory.Set(a[0], values::NewParticipant(*d));
    return Continuation::ok(30);
}

// The level before this instruction's own cost is burnt.
Continuation opFUEL(CallScope& s, std::span<const uint8_t> a) {
    s.memory.Set(a[0], Value::U256(U256(s.rt->FuelLevel())));
    return Continuation::ok(10);
}

} // namespace

void AddContextHandlers(InstructionSet& t) {
    t[112] = opIXN;
    t[113] = opENV;
    t[114] = participant<&Instance::GetLocalDriver, ExceptLocalStateNotFound>;
    t[115] = participant<&Instance::GetSenderDriver, ExceptSenderStateNotFound>;
    t[117] = opFUEL;
}

} // namespace ulvo::runtime::v032
