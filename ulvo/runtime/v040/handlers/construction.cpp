// New values from type definitions, primitive codes, literals and call arguments.

#include <limits>

#include "ulvo/runtime/common/held_number.h"
#include "ulvo/runtime/v040/handlers/handlers.h"
#include "ulvo/runtime/v040/machine.h"
#include "ulvo/runtime/v040/opcode/opcode.h"
#include "ulvo/runtime/v040/values/list.h"

namespace ulvo::runtime::v040 {

using exception::Builtin;
using exception::NewException;
using exception::NewExceptionf;
using values::Form;
using values::Value;

namespace {

// The largest varray VMAKE makes; beyond it nothing is allocated.
constexpr uint64_t max_vmake_length = uint64_t{1} << 20;

// The type definition a pointer register names, or the continuation that failed.
tl::expected<datatypes::DatatypePtr, Continuation> typedef_of(CallScope& s, uint8_t r) {
    // Callers get either a type that is not null or a continuation they must return at once, since
    // the exception has already been raised here.
    const Value& p = s.memory.Get(r);
    if (p.form() != Form::Pointer) {
        return tl::unexpected(s.not_a("ptr", r));
    }
    auto t = s.machine->lookupTypedef(p.as_u64());
    // The lookup can fail in two ways: it may return an error, handled here with its own message,
    // or succeed with a null pointer, handled next. Both end as ReferenceNotFound, and only the
    // text after the colon differs.
    if (!t) {
        return tl::unexpected(
            s.raise(0, NewExceptionf(Builtin::ReferenceNotFound, "typedef %#x not found: %v",
                                     p.as_u64(), t.error().message())));
    }
    if (!*t) {
        // Loaded before as another kind of element.
        return tl::unexpected(s.raise(
            0, NewExceptionf(Builtin::ReferenceNotFound, "typedef %#x not found: %v", p.as_u64(),
                             format("element at %#x is not a typedef", p.as_u64()))));
    }
    return std::move(*t);
}

// Only bool to u256 can be declared.
tl::expected<datatypes::DatatypePtr, Continuation> primitive_of(CallScope& s, uint8_t code) {
    // This range check is what makes the cast below valid. Codes 1 to 7 are turned straight into
    // the enum, while 0 and 8, for example, raise a TypeError that shows the code.
    if (code < 1 || code > 7) {
        return tl::unexpected(
            s.raise(0, NewExceptionf(Builtin::TypeError, "non-declarable primitive type: %#x",
                                     uint64_t{code})));
    }
    return datatypes::primitive(static_cast<datatypes::Primitive>(code));
}

// A value of the type decoded from the bytes in register r.
Continuation form(CallScope& s, uint8_t dst, const datatypes::DatatypePtr& type, uint8_t r) {
    // memory_of is applied first, and the form check is made on what it returns. The check must
    // come before ref, which reads the value as a BytesRecord.
    const Value& data = values::memory_of(s.memory.Get(r));
    if (data.form() != Form::MemoryBytes) {
        return s.not_a("bytes", r);
    }
    // Bytes that do not decode as the type raise a TypeError, and dst keeps its old value because
    // Set runs only on success.
    auto v = values::NewMemoryRegister(type, data.ref<values::BytesRecord>().bytes());
    if (!v) {
        return s.raise(0, NewExceptionf(Builtin::TypeError, "register value not created: %v",
                                        v.error().message()));
    }
    s.memory.Set(dst, std::move(*v));
    return Continuation::done();
}

// The zero value; a type without one (an event) is refused rather than written.
Continuation make(CallScope& s, uint8_t dst, const datatypes::DatatypePtr& type) {
    // Passing nullopt in place of bytes is what asks for the zero value; form calls the same
    // function with data.
    auto v = values::NewMemoryRegister(type, std::nullopt);
    if (!v) {
        return s.raise(0, NewExceptionf(Builtin::TypeError, "register value not created: %v",
                                        v.error().message()));
    }
    s.memory.Set(dst, std::move(*v));
    return Continuation::done();
}

// Here a[1] is a register holding a typedef pointer and a[2] one holding the bytes. The type is
// resolved first, so a bad pointer is reported before the bytes are looked at.
Continuation opFORM(CallScope& s, std::span<const uint8_t> a) {
    auto t = typedef_of(s, a[1]);
    if (!t) {
        return std::move(t.error());
    }
    return form(s, a[0], *t, a[2]);
}

// Unlike opFORM, a[1] is the primitive code itself and not a register number.
Continuation opPFORM(CallScope& s, std::span<const uint8_t> a) {
    auto t = primitive_of(s, a[1]);
    if (!t) {
        return std::move(t.error());
    }
    return form(s, a[0], *t, a[2]);
}

Continuation opMAKE(CallScope& s, std::span<const uint8_t> a) {
    auto t = typedef_of(s, a[1]);
    if (!t) {
        return std::move(t.error());
    }
    return make(s, a[0], *t);
}

Continuation opPMAKE(CallScope& s, std::span<const uint8_t> a) {
    // The common case writes the zero value directly. A false is not yet an error: the code goes
    // through primitive_of below, which either finds the type or raises the exception for a code
    // that cannot be declared.
    if (held::put_zero<Value>(s.memory, a[0], a[1])) [[likely]] {
        return Continuation::done();
    }
    auto t = primitive_of(s, a[1]);
    if (!t) {
        return std::move(t.error());
    }
    return make(s, a[0], *t);
}

// LMAKE of a literal not yet cached or not held in place.
[[gnu::noinline]] Continuation lmake_decoded(CallScope& s, std::span<const uint8_t> a) {
    // Reads the register as a pointer with no check of its own; opLMAKE has already refused other
    // forms, and a new caller would have to do the same.
    const Value& p = s.memory.Get(a[1]);
    auto lit = s.machine->lookupLiteral(p.as_u64());
    // The order matters, as *lit may only be read once lit is known to hold a result. A result
    // that holds null means the pointer names an element of another kind.
    if (!lit || !*lit) {
        const std::string why =
            lit ? format("element at %#x is not a literal", p.as_u64()) : lit.error().message();
        return s.raise(0, NewExceptionf(Builtin::ReferenceNotFound, "literal %#v not found: %v",
                                        p.as_u64(), why));
    }
    // A literal that exists but cannot be turned into a register value is a ValueError, as opposed
    // to the ReferenceNotFound raised for a missing one.
    auto v = (*lit)->IntoRegister();
    if (!v) {
        return s.raise(0, NewException(Builtin::ValueError, v.error().message()));
    }
    s.memory.Set(a[0], std::move(*v));
    return Continuation::done();
}

Continuation opLMAKE(CallScope& s, std::span<const uint8_t> a) {
    const Value& p = s.memory.Get(a[1]);
    if (p.form() != Form::Pointer) [[unlikely]] {
        return s.not_a("ptr", a[1]);
    }
    // Both conditions are needed: cached returns null for a literal it does not have, and a cached
    // literal may still have an empty Held. Either case takes the slower path through
    // lookupLiteral and IntoRegister.
    if (const Literal* lit = s.machine->cached<Literal>(p.as_u64()); lit != nullptr && lit->Held)
        [[likely]] {
        runtime::put_in_place(s.memory, a[0], *lit->Held);
        return Continuation::done();
    }
    return lmake_decoded(s, a);
}

// The cost, the row's and 5 an entry, is checked against the bound and the meter before
// anything is made.
Continuation opVMAKE(CallScope& s, std::span<const uint8_t> a) {
    auto t = typedef_of(s, a[1]);
    if (!t) {
        return std::move(t.error());
    }
    // The kind must be settled before the static_cast to VarrayType further down, which makes no
    // check at run time.
    if ((*t)->kind() != datatypes::Kind::Varray) {
        return s.raise(0, NewExceptionf(Builtin::TypeError, "typedef %#x is not a varray",
                                        s.memory.Get(a[1]).as_u64()));
    }
    const Value& len = values::memory_of(s.memory.Get(a[2]));
    if (len.form() != Form::MemoryU64) {
        return s.not_a("u64", a[2]);
    }
    const uint64_t n = len.as_u64();
    // A length of 1048576 is accepted and 1048577 is refused. The bound also keeps the
    // multiplication below from overflowing, since the largest product is 5242880.
    if (n > max_vmake_length) {
        return s.raise(0, NewExceptionf(Builtin::ValueError, "varray length %v exceeds %v", n,
                                        max_vmake_length));
    }
    const uint64_t entries = 5 * n;
    // The check covers the whole price, but done is later given only the part for the entries. For
    // a length of 3, entries is 15: affords is asked for the row's cost plus 15, and done gets 15.
    // A length of 0 needs just the row's cost.
    if (!s.machine->affords(opcode::cost_of(opcode::code_of("VMAKE")) + entries)) {
        return s.raise(0, ExceptMeterExhausted);
    }
    const auto& elem = static_cast<const datatypes::VarrayType&>(**t).elem();
    // The vector holds n empty optionals, so the varray gets its length from n while no entry is
    // given a value here.
    auto v = values::NewMemoryVarrayFromValues(elem, std::vector<std::optional<Value>>(n));
    s.memory.Set(a[0], std::move(*v));
    return Continuation::done(entries);
}

Continuation opEVMAKE(CallScope& s, std::span<const uint8_t> a) {
    auto t = typedef_of(s, a[1]);
    if (!t) {
        return std::move(t.error());
    }
    // Guards the static_pointer_cast to EventType below, which would accept any type without
    // complaint.
    if ((*t)->kind() != datatypes::Kind::Event) {
        return s.raise(0, NewExceptionf(Builtin::TypeError, "typedef %#x is not an event",
                                        s.memory.Get(a[1]).as_u64()));
    }
    const Value& args = s.memory.Get(a[2]);
    if (args.form() != Form::Callargs) {
        return s.not_a("cargs", a[2]);
    }
    const values::RegisterSet& set = args.ref<values::CallargsRecord>().args;
    // The counter is wider than a byte on purpose: a uint8_t would wrap from 255 to 0 and the loop
    // would never end. Positions with no value give null and are skipped. The others must be
    // hashable, even those the event has no field for, because the hash callback in
    // NewEventMessage does not test this.
    for (unsigned p = 0; p < 256; ++p) {
        const Value* v = set.Find(static_cast<uint8_t>(p));
        if (v != nullptr && !v->has(values::Hashable)) {
            return s.lacks("hashable", static_cast<uint8_t>(p));
        }
    }
    auto type = std::static_pointer_cast<const datatypes::EventType>(*t);
    auto msg = NewEventMessage(type, set);
    // The error inside msg is not passed on; whatever the cause, the exception carries this one
    // text.
    if (!msg) {
        return s.raise(0, NewException(Builtin::ValueError, "invalid values for event"));
    }
    s.memory.Set(a[0], values::NewEventValue(std::move(*msg)));
    return Continuation::done();
}

} // namespace

// Joins the shared message builder to this version's values. The builder gets the signature hash,
// topics and fields of the type, a lookup by argument position that may return null, and Ops for
// all it has to ask of a value or field. The values must be hashable, as opEVMAKE ensures before
// it calls.
Result<events::Message> NewEventMessage(const events::EventTypePtr& type,
                                        const values::RegisterSet& values) {
    struct Ops {
        std::string_view name(const datatypes::TypeFieldPtr& f) const { return f->Name; }
        Bytes32 hash(const Value& v) const { return values::Hash(v); }
        // Types are compared by structure through Equals, not by pointer, so two separately built
        // descriptions of one type can match.
        bool same_type(const Value& v, const datatypes::TypeFieldPtr& f) const {
            return values::Type(v)->Equals(*f->Type);
        }
        std::string field_type_text(const datatypes::TypeFieldPtr& f) const {
            return f->Type->String();
        }
        std::string value_type_text(const Value& v) const { return values::Type(v)->String(); }
        zorn::Buffer encode(const Value& v) const { return values::Encode(v); }
    };
    // Stands in for the field list of an event type that has no field table, so such an event is
    // built as one without fields.
    static const std::vector<datatypes::TypeFieldPtr> none;
    const auto& fields = type->fields() ? type->fields()->fields() : none;
    auto body = runtime::NewEventMessage(
        type->SigHash(), type->topics(), fields, [&](uint8_t p) { return values.Find(p); }, Ops{});
    if (!body) {
        return tl::unexpected(std::move(body.error()));
    }
    // The type is kept beside the body, and opEMIT later reads the topics from that body to work
    // out its cost.
    return events::Message{type, std::move(*body)};
}

// The family's handlers, by the names the opcode table gives them.
ULVO_OP_HANDLER(opFORM, v040::opFORM)
ULVO_OP_HANDLER(opPFORM, v040::opPFORM)
ULVO_OP_HANDLER(opMAKE, v040::opMAKE)
ULVO_OP_HANDLER(opPMAKE, v040::opPMAKE)
ULVO_OP_HANDLER(opLMAKE, v040::opLMAKE)
ULVO_OP_HANDLER(opVMAKE, v040::opVMAKE)
ULVO_OP_HANDLER(opEVMAKE, v040::opEVMAKE)

} // namespace ulvo::runtime::v040
