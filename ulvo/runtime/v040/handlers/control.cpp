// Flow, frame input and output, defined calls, pointers, meter readings and whole-register
// operations.

#include "ulvo/runtime/common/call_handlers.h"
#include "ulvo/runtime/common/register_handlers.h"
#include "ulvo/runtime/v040/handlers/handlers.h"
#include "ulvo/runtime/v040/machine.h"
#include "ulvo/runtime/v040/opcode/opcode.h"
#include "ulvo/runtime/v040/quick.h"

namespace ulvo::runtime::v040 {

using exception::Builtin;
using exception::NewException;
using exception::NewExceptionf;
using values::Form;
using values::Value;

namespace {

const Value& reg(const CallScope& s, uint8_t r) {
    return s.memory.Get(r);
}

// Supplies the shared CallOps template with this version's scope, value and record types. The
// capability in output_cap and the word in output_word belong together and should be changed
// together.
struct CallReads {
    using Scope = CallScope;
    using Value = values::Value;
    using Set = values::RegisterSet;
    using Record = values::CallargsRecord;
    static constexpr Form callargs = Form::Callargs;
    static constexpr uint32_t output_cap = values::Encodable;
    static constexpr const char* output_word = "encodable";
    // Call arguments are obtained from the machine and their register sets are handed back to it
    // through recycle, so the machine manages both ends of their use.
    static Value make(CallScope& s) { return s.machine->new_callargs(); }
    static void recycle(CallScope& s, Set& set) { s.machine->recycle(set); }
};
using Calls = handlers::CallOps<CallReads>;

Continuation opTERM(CallScope&, std::span<const uint8_t>) {
    return Continuation::term();
}

// Running it changes no register and does not alter the flow.
Continuation opDEST(CallScope&, std::span<const uint8_t>) {
    return Continuation::done();
}

Continuation opJUMP(CallScope& s, std::span<const uint8_t> a) {
    const Value& target = reg(s, a[0]);
    if (target.form() != Form::Pointer) {
        return s.not_a("ptr", a[0]);
    }
    // The pointer's number goes into the continuation as it stands; this handler tests only the
    // form of the register.
    return Continuation::jump_done(target.as_u64());
}

// The condition first; the target is read only when it holds.
// The jump once the condition is known; not taken, it costs nothing.
Continuation jump_if(CallScope& s, std::span<const uint8_t> a, bool taken) {
    if (!taken) {
        return Continuation::ok(0);
    }
    // A register of the wrong form in a[0] is therefore refused only when the jump is taken; with
    // a false condition the same instruction passes.
    const Value& target = reg(s, a[0]);
    if (target.form() != Form::Pointer) [[unlikely]] {
        return s.not_a("ptr", a[0]);
    }
    return Continuation::jump_done(target.as_u64());
}

// The general way to get the condition, for values that quick_common gives no answer for.
[[gnu::noinline]] Continuation jumpi_call(CallScope& s, std::span<const uint8_t> a) {
    auto cond = s.callMethodBool(a[1]);
    if (!cond) {
        // The error from callMethodBool is already traced, so it goes to Continuation::raise
        // directly and not through s.raise, which takes exceptions that have no trace yet.
        return Continuation::raise(s.raised, 0, std::move(cond.error()));
    }
    return jump_if(s, a, *cond);
}

Continuation opJUMPI(CallScope& s, std::span<const uint8_t> a) {
    // The optional has three outcomes: true and false are both final answers for jump_if, and only
    // an empty one leads to jumpi_call. The test must stay on the optional itself, not on the bool
    // inside it.
    if (std::optional<bool> taken = quick_common(s, opcode::Bool, s.memory.Get(a[1]), nullptr))
        [[likely]] {
        return jump_if(s, a, *taken);
    }
    return jumpi_call(s, a);
}

// A custom kind named by the value's type, with the value's text as the message.
template <bool Revert> Continuation raise_value(CallScope& s, std::span<const uint8_t> a) {
    std::string kind = values::Type(reg(s, a[0]))->String();
    auto text = s.callMethodStr(a[0]);
    // If getting the text fails, that failure is raised in place of the custom exception, and its
    // kind and the Revert flag play no part.
    if (!text) {
        return Continuation::raise(s.raised, 0, std::move(text.error()));
    }
    // The exception is built by hand and not through s.raise, because the revert flag has to be
    // set before trace takes it.
    Untraced e = runtime::new_exception(kind, std::move(*text));
    e.revert = Revert;
    return raised_done(s.raised, s.machine->trace(e));
}

// A CALLB or CALLC (dst, callable, arguments) whose callable is not a pointer or whose
// arguments are not call arguments, refused as the first of the two that fails.
[[gnu::noinline]] Continuation call_not_a(CallScope& s, std::span<const uint8_t> a) {
    // Must be called only when at least one operand is wrong: if the pointer is fine, the
    // arguments are blamed without another test.
    if (reg(s, a[1]).form() != Form::Pointer) {
        return s.not_a("ptr", a[1]);
    }
    return s.not_a("cargs", a[2]);
}

// A defined callable not yet in the machine's cache.
[[gnu::noinline]] Continuation callc_lookup(CallScope& s, std::span<const uint8_t> a,
                                            uint64_t ptr, const values::RegisterSet& args) {
    // The slow path of opCALLC. It receives the pointer and arguments already checked and
    // unpacked, and finishes through Calls::results just as the cached path does.
    auto c = s.machine->lookupDefinedCallable(ptr);
    if (!c || !*c) {
        // Reaching this point with c set means the lookup succeeded but returned null, so the
        // element exists as something other than a callable.
        const std::string why = c ? "element is not a callable" : c.error().message();
        return s.raise(0, NewExceptionf(Builtin::ReferenceNotFound, "callable %#v not found: %v",
                                        ptr, why));
    }
    return Calls::results(s, a[0], s.machine->call(**c, args));
}

[[gnu::noinline]] Continuation builtin_not_found(CallScope& s, uint64_t ptr) {
    return s.raise(0, NewExceptionf(Builtin::ReferenceNotFound, "builtin %#x not found", ptr));
}

// The pointer and the call arguments are read inline; either of another form is refused out
// of line.
Continuation opCALLC(CallScope& s, std::span<const uint8_t> a) {
    const Value& ptr = reg(s, a[1]);
    const Value& args = reg(s, a[2]);
    // Both forms are tested before as_u64 and ref are used below, since those read the value
    // according to its form.
    if (ptr.form() != Form::Pointer || args.form() != Form::Callargs) [[unlikely]] {
        return call_not_a(s, a);
    }
    const values::RegisterSet& set = args.ref<values::CallargsRecord>().args;
    if (const BoundCallable* c = s.machine->cached<BoundCallable>(ptr.as_u64())) [[likely]] {
        return Calls::results(s, a[0], s.machine->call(*c, set));
    }
    return callc_lookup(s, a, ptr.as_u64(), set);
}

Continuation opCALLB(CallScope& s, std::span<const uint8_t> a) {
    const Value& ptr = reg(s, a[1]);
    const Value& args = reg(s, a[2]);
    if (ptr.form() != Form::Pointer || args.form() != Form::Callargs) [[unlikely]] {
        return call_not_a(s, a);
    }
    // Built-ins are found in the runtime's standard library table and not among the machine's
    // cached elements, so the same pointer number can mean different things to CALLB and CALLC.
    const BuiltinCallable* c = s.machine->runtime().stdlib.callable(ptr.as_u64());
    if (c == nullptr) [[unlikely]] {
        return builtin_not_found(s, ptr.as_u64());
    }
    return Calls::results(s, a[0], s.machine->call(*c, args.ref<values::CallargsRecord>().args));
}

Continuation opCALLM(CallScope& s, std::span<const uint8_t> a) {
    const Value& args = reg(s, a[3]);
    if (args.form() != Form::Callargs) {
        return s.not_a("cargs", a[3]);
    }
    const values::RegisterSet& in = args.ref<values::CallargsRecord>().args;
    // A built-in method's one result goes straight into the call arguments of a[0].
    if (auto c = s.callBody(a[1], a[2], in, [&](Value* one) { Calls::one_result(s, a[0], one); }))
        [[likely]] {
        // callBody has already dealt with the call and its result, so its continuation is returned
        // unchanged and callMethod must not run as well.
        return *c;
    }
    // An empty optional from callBody means the call has not been made, and the general method
    // call takes over with the same arguments.
    return Calls::results(s, a[0], s.callMethod(a[1], a[2], in));
}

Continuation opLDPTR0(CallScope& s, std::span<const uint8_t> a) {
    runtime::put_word<Value>(s.memory, a[0], Form::Pointer, 0);
    return Continuation::done();
}

[[gnu::noinline]] Continuation pointer_overflow(CallScope& s) {
    return s.raise(0, NewException(Builtin::ArithmeticOverflow, "pointer value exceeds 8 bytes"));
}

// A pointer of more than one byte.
[[gnu::noinline]] Continuation ldptr_wide(CallScope& s, std::span<const uint8_t> a) {
    // Byte 0 is the destination register, so decoding starts at byte 1. A pointer that ptrdecode
    // cannot fit into 64 bits comes back empty and is raised as an overflow.
    auto p = ptrdecode(a.subspan(1));
    if (!p) [[unlikely]] {
        return pointer_overflow(s);
    }
    runtime::put_word<Value>(s.memory, a[0], Form::Pointer, *p);
    // The cost is taken from the operand size with the register byte included: a pointer of three
    // bytes gives pointer_load_cost(4).
    return Continuation::ok(pointer_load_cost(a.size()));
}

Continuation opLDPTRX(CallScope& s, std::span<const uint8_t> a) {
    // Most pointers a routine loads are jump targets of one byte.
    if (a.size() == 2) [[likely]] {
        // With one pointer byte no decoding is needed, as the byte is the value: 0x2A loads
        // pointer 42. The size of 2 passed below follows the same rule as in ldptr_wide, one
        // register byte plus one pointer byte.
        runtime::put_word<Value>(s.memory, a[0], Form::Pointer, a[1]);
        return Continuation::ok(pointer_load_cost(2));
    }
    return ldptr_wide(s, a);
}

// One body for the four meter handlers, which differ only in the function given as Read. It is a
// template argument, so each handler is its own instance.
template <uint64_t (*Read)(const metering::Meter&)>
Continuation meter_reading(CallScope& s, std::span<const uint8_t> a) {
    const metering::Meter* m = s.machine->meter();
    // A machine may run without a meter, and then all four readings raise an exception rather than
    // return zero.
    if (m == nullptr) {
        return s.raise(0, ExceptMeterNotAvailable);
    }
    // Settling has to come before Read, so that the figure is taken from the meter after the
    // budget has been settled and not before.
    s.machine->budget().Settle();
    s.memory.Set(a[0], Value::U64(Read(*m)));
    return Continuation::done();
}
uint64_t effort_cap(const metering::Meter& m) {
    return m.limits().effort;
}
uint64_t effort_available(const metering::Meter& m) {
    return m.EffortAvailable();
}
uint64_t volume_cap(const metering::Meter& m) {
    return m.limits().volume;
}
uint64_t volume_available(const metering::Meter& m) {
    return m.VolumeAvailable();
}

// Supplies the shared RegisterOps template with this version's register access, capability, zero
// values, errors and type names.
struct RegisterReads {
    using Scope = CallScope;
    using Value = values::Value;
    static constexpr auto memorable = values::Memorable;
    static const Value& reg(const CallScope& s, uint8_t r) { return s.memory.Get(r); }
    // Builds the zero from the value's type alone, so the value's content is not used. A type
    // without a zero value gives an error in the Result.
    static Result<Value> zero_of(const Value& v) {
        return values::NewMemoryRegister(values::Type(v), std::nullopt);
    }
    static auto value_error(std::string m) {
        return NewException(Builtin::ValueError, std::move(m));
    }
    static Value type_name(const Value& v) { return values::NewString(values::Type(v)->String()); }
};
using Registers = handlers::RegisterOps<RegisterReads>;

} // namespace

// The family's handlers, by the names the opcode table gives them.
ULVO_OP_HANDLER(opTERM, v040::opTERM)
ULVO_OP_HANDLER(opDEST, v040::opDEST)
ULVO_OP_HANDLER(opJUMP, v040::opJUMP)
ULVO_OP_HANDLER(opJUMPI, v040::opJUMPI)
ULVO_CALL_HANDLERS(Calls, raise_value)
ULVO_OP_HANDLER(opCALLB, v040::opCALLB)
ULVO_OP_HANDLER(opCALLC, v040::opCALLC)
ULVO_OP_HANDLER(opCALLM, v040::opCALLM)
ULVO_OP_HANDLER(opLDPTR0, v040::opLDPTR0)
ULVO_OP_HANDLER(opEFFCAP, meter_reading<effort_cap>)
ULVO_OP_HANDLER(opEFFAVL, meter_reading<effort_available>)
ULVO_OP_HANDLER(opVOLCAP, meter_reading<volume_cap>)
ULVO_OP_HANDLER(opVOLAVL, meter_reading<volume_available>)
ULVO_REGISTER_HANDLERS(Registers, opTYPE)
ULVO_OP_HANDLER(opLDPTRX, v040::opLDPTRX)

} // namespace ulvo::runtime::v040
