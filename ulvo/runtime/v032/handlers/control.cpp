// Flow, routine inputs and outputs, events, throws and call arguments.

#include "ulvo/runtime/v032/handlers/call_reads.h"
#include "ulvo/runtime/v032/handlers/handlers.h"
#include "ulvo/runtime/v032/instance.h"
#include "ulvo/runtime/v032/opcode/opcode.h"
#include "ulvo/runtime/v032/values/context.h"

namespace ulvo::runtime::v032 {

using Err = exception::Builtin;
using exception::NewException;
using values::Form;

namespace {

Continuation opTERM(CallScope&, std::span<const uint8_t>) {
    return Continuation::term();
}

Continuation opDEST(CallScope&, std::span<const uint8_t>) {
    return Continuation::done();
}

// The jump to the target in register a[0] when that is no pointer: it raises.
[[gnu::noinline]] Continuation not_a_pointer(CallScope& s, std::span<const uint8_t> a) {
    auto p = s.getAsPointer(a[0]);
    if (!p) {
        return s.raise(0, std::move(p.error()));
    }
    return Continuation::jump_done(*p);
}

Continuation opJUMP(CallScope& s, std::span<const uint8_t> a) {
    if (const Value& t = s.reg(a[0]); t.form() == values::Form::Pointer) [[likely]] {
        return Continuation::jump_done(t.as_u64());
    }
    return not_a_pointer(s, a);
}

// The condition first; the target is read only when it holds.

// The jump once the condition is known.
Continuation jump_if(CallScope& s, std::span<const uint8_t> a, bool taken) {
    if (!taken) {
        return Continuation::ok(0);
    }
    if (const Value& t = s.reg(a[0]); t.form() == values::Form::Pointer) [[likely]] {
        return Continuation::jump_done(t.as_u64());
    }
    return not_a_pointer(s, a);
}

[[gnu::noinline]] Continuation jumpi_call(CallScope& s, std::span<const uint8_t> a) {
    auto cond = s.callMethodBool(a[1]);
    if (!cond) {
        return s.raise(0, std::move(cond.error()));
    }
    return jump_if(s, a, *cond);
}

Continuation opJUMPI(CallScope& s, std::span<const uint8_t> a) {
    if (std::optional<bool> taken = s.quickCommon(opcode::Bool, s.reg(a[1]), nullptr)) [[likely]] {
        return jump_if(s, a, *taken);
    }
    return jumpi_call(s, a);
}

// The address first: it must name a state the engine holds, then the event.
Continuation opEMIT(CallScope& s, std::span<const uint8_t> a) {
    auto address = s.callMethodAddr(a[1]);
    if (!address) {
        return s.raise(0, std::move(address.error()));
    }
    if (!s.rt->HasStateDriver(*address)) {
        return s.raise(0, NewException(Err::ValueError, "invalid address"));
    }
    const Value event = s.reg(a[0]);
    if (event.form() != Form::Event) {
        return s.not_a("event", a[0]);
    }
    if (auto e = s.emit(event, *address)) {
        return s.raise(0, std::move(*e));
    }
    return Continuation::done(10 * event.ref<values::EventRecord>().topics.size());
}

// The value's type names the kind and its "__str__" gives the message.
template <bool Revert> Continuation raise_value(CallScope& s, std::span<const uint8_t> a) {
    std::string kind = values::Type(s.reg(a[0]))->String();
    auto text = s.callMethodStr(a[0]);
    if (!text) {
        return s.raise(0, std::move(text.error()));
    }
    Untraced e = runtime::new_exception(kind, std::move(*text));
    e.revert = Revert;
    return s.raise_done(e);
}

} // namespace

// The family's handlers, by the names the opcode table gives them.
ULVO_OP_HANDLER(opTERM, v032::opTERM)
ULVO_OP_HANDLER(opDEST, v032::opDEST)
ULVO_OP_HANDLER(opJUMP, v032::opJUMP)
ULVO_OP_HANDLER(opJUMPI, v032::opJUMPI)
ULVO_CALL_HANDLERS(Calls, raise_value)
ULVO_OP_HANDLER(opEMIT, v032::opEMIT)

} // namespace ulvo::runtime::v032
