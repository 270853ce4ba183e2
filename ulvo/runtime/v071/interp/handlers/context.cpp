// The running action's context and events.

#include "ulvo/runtime/v071/interp/handlers/support.h"

namespace ulvo::runtime::v071 {

namespace {

using namespace handler_support;

// --- context and events ------------------------------------------------------------------

tl::expected<const Action*, Traced> running_action(Callscope& s) {
    // Callers dereference the result with no null check of their own, so a missing action has to
    // leave here as an error. The pointer is borrowed from the machine's action and must not be
    // kept beyond the handler.
    if (!s.machine.action()) {
        return tl::unexpected(s.machine.trace(ExceptMachineNoAction));
    }
    return s.machine.action().get();
}

// Goes through the value's string method, so the register need not hold a string itself. The cast
// is unchecked and relies on callMethodStr yielding a MemoryString. The text is returned by value
// and outlives that register.
tl::expected<std::string, Traced> read_str(Callscope& s, uint8_t r) {
    auto v = s.callMethodStr(r);
    if (!v) {
        return tl::unexpected(std::move(v.error()));
    }
    return static_cast<const MemoryString&>(**v).Value();
}

RegisterPtr make_id(const Bytes32& id) {
    return std::make_shared<MemoryIdentifier>(id);
}

// The name is read before the action is looked up, so when both fail the name's error is the one
// raised. The destination a[0] is written last, so a raise leaves it as it was.
Continuation opACNPARAM(Callscope& s, Args a) {
    auto name = read_str(s, a[1]);
    if (!name) {
        return raise(s, 0, std::move(name.error()));
    }
    auto act = running_action(s);
    if (!act) {
        return raise(s, 0, std::move(act.error()));
    }
    auto it = (*act)->Parameters().find(*name);
    if (it == (*act)->Parameters().end()) {
        return raise(s, 0, ExceptParameterNotFound);
    }
    s.set(a[0], make_bytes(it->second));
    return ok(s, op::ACNPARAM, a);
}

Continuation opACRPARAM(Callscope& s, Args a) {
    auto id = read_id(s, a[1]);
    if (!id) {
        return raise(s, 0, std::move(id.error()));
    }
    // Level 2 is also what opCALLX falls back to for a scope with no access record.
    auto actor = s.machine.FindActor(2, *id);
    if (!actor) {
        return raise(s, 0, std::move(actor.error()));
    }
    auto name = read_str(s, a[2]);
    if (!name) {
        return raise(s, 0, std::move(name.error()));
    }
    auto p = (*actor)->ParameterGet(*name);
    if (!p) {
        return raise(s, 0, ExceptParameterNotFound);
    }
    s.set(a[0], make_bytes(*p));
    return ok(s, op::ACRPARAM, a);
}

// An identifier that matches nothing gives false rather than an exception; only an operand that
// can't be read as an identifier raises. The checks stop at the first match, starting with the
// running logic itself, which needs no runtime lookup.
Continuation opACREXIST(Callscope& s, Args a) {
    auto id = read_id(s, a[1]);
    if (!id) {
        return raise(s, 0, std::move(id.error()));
    }
    const bool has = *id == s.machine.LogicActor()->Identifier() ||
                     s.machine.runtime().machine(*id) != nullptr ||
                     s.machine.runtime().actor(*id) != nullptr;
    s.set(a[0], make_bool(has));
    return ok(s, op::ACREXIST, a);
}

Continuation opLOGIC(Callscope& s, Args a) {
    s.set(a[0], make_id(s.machine.LogicActor()->Identifier()));
    return ok(s, op::LOGIC, a);
}

// Field is fixed at compile time: opORIGIN passes &Action::Origin, so the call below becomes
// act->Origin(). The opcode comes in separately because the effort is charged by code, not by
// accessor.
template <const Bytes32& (Action::*Field)() const>
Continuation action_id(Callscope& s, Args a, uint8_t code) {
    auto act = running_action(s);
    if (!act) {
        return raise(s, 0, std::move(act.error()));
    }
    s.set(a[0], make_id(((**act).*Field)()));
    return ok(s, code, a);
}

Continuation opORIGIN(Callscope& s, Args a) {
    return action_id<&Action::Origin>(s, a, op::ORIGIN);
}
Continuation opCALLER(Callscope& s, Args a) {
    return action_id<&Action::Caller>(s, a, op::CALLER);
}
Continuation opACTIONID(Callscope& s, Args a) {
    return action_id<&Action::Identifier>(s, a, op::ACTIONID);
}

Continuation opXBIND(Callscope& s, Args a) {
    auto ptr = s.getAsPointer(a[1]);
    if (!ptr) {
        return raise(s, 0, std::move(ptr.error()));
    }
    // The pointer must name an extern definition in the running code. The lookup's own message is
    // folded into the ReferenceNotFound exception, so the cause stays visible.
    auto def = s.machine.lookupExternDef(*ptr);
    if (!def) {
        return raise(
            s, 0,
            s.machine.trace(new_exceptionf(kind::ReferenceNotFound, "extern %#x not found: %v",
                                           *ptr, def.error().message())));
    }
    auto id = read_id(s, a[2]);
    if (!id) {
        return raise(s, 0, std::move(id.error()));
    }
    auto origin = read_id(s, a[3]);
    if (!origin) {
        return raise(s, 0, std::move(origin.error()));
    }
    // Both identifiers must resolve to actors before anything is bound, but just their identifiers
    // go into the extern. opCALLX looks the origin up again when the call is made.
    auto logic = s.machine.FindActor(2, *id);
    if (!logic) {
        return raise(s, 0, std::move(logic.error()));
    }
    auto owner = s.machine.FindActor(2, *origin);
    if (!owner) {
        return raise(s, 0, std::move(owner.error()));
    }
    s.set(a[0], std::make_shared<MemoryExtern>((*def)->Interface(), (*logic)->Identifier(),
                                               (*owner)->Identifier()));
    return ok(s, op::XBIND, a);
}

Continuation opTIMESTAMP(Callscope& s, Args a) {
    s.set(a[0], make_u64(s.machine.runtime().timestamp()));
    return ok(s, op::TIMESTAMP, a);
}

// Here a[0] is an input, the recipient's identifier, and no register is written.
Continuation opEMIT(Callscope& s, Args a) {
    auto id = read_id(s, a[0]);
    if (!id) {
        return raise(s, 0, std::move(id.error()));
    }
    // The cast gives null for a register of any other class, which is raised as "not an event". On
    // success the pointer shares ownership of the message, so the register keeps its value when
    // the pointer is moved into Emit.
    auto message = std::dynamic_pointer_cast<const Message>(s.reg(a[1]));
    if (!message) {
        return raise(s, 0, s.machine.trace(not_a("event", a[1])));
    }
    auto actor = s.machine.FindActor(2, *id);
    if (!actor) {
        return raise(s, 0, std::move(actor.error()));
    }
    // Reached once every operand has been checked, so an instruction that raises emits nothing.
    // The running logic comes first, the recipient second.
    s.machine.runtime().Emit(s.machine.LogicActor()->Identifier(), (*actor)->Identifier(),
                             std::move(message));
    return ok(s, op::EMIT, a);
}

} // namespace

// Each line defines the constant that handlers.h declares under the same mnemonic. None of these
// opcodes has a quick variant, so there are no ULVO_071_QUICK lines.
ULVO_071_HANDLER(ACNPARAM, opACNPARAM)
ULVO_071_HANDLER(ACRPARAM, opACRPARAM)
ULVO_071_HANDLER(ACREXIST, opACREXIST)
ULVO_071_HANDLER(LOGIC, opLOGIC)
ULVO_071_HANDLER(ORIGIN, opORIGIN)
ULVO_071_HANDLER(XBIND, opXBIND)
ULVO_071_HANDLER(ACTIONID, opACTIONID)
ULVO_071_HANDLER(TIMESTAMP, opTIMESTAMP)
ULVO_071_HANDLER(CALLER, opCALLER)
ULVO_071_HANDLER(EMIT, opEMIT)

} // namespace ulvo::runtime::v071
