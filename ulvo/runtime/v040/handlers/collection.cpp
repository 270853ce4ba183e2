// Sizes, stretching, slicing, appending, merging, encoding and hashing of whole values.

#include "ulvo/runtime/common/flat_list_quick.h"
#include "ulvo/runtime/common/held_generic.h"
#include "ulvo/runtime/v040/handlers/handlers.h"
#include "ulvo/runtime/v040/machine.h"
#include "ulvo/runtime/v040/values/access.h"
#include "ulvo/runtime/v040/values/list.h"

namespace ulvo::runtime::v040 {

using exception::Builtin;
using exception::NewExceptionf;
using values::Value;

namespace {

// Compares the value's type and not its form, which is why opSLICE still goes through memory_of
// before it reads the number.
bool is_u64(const Value& v) {
    return values::Type(v)->Equals(*datatypes::primitive(datatypes::Primitive::U64));
}

// The operand bytes are register numbers: a[0] receives the result and a[1] holds the value
// measured.
Continuation opSIZE(CallScope& s, std::span<const uint8_t> a) {
    const Value& v = s.memory.Get(a[1]);
    if (!v.has(values::Sizeable)) {
        return s.lacks("sizeable", a[1]);
    }
    // The size is worked out before Set runs, so a[0] and a[1] may be the same register.
    s.memory.Set(a[0], Value::U64(values::SizeOf(v)));
    return Continuation::done();
}

// Changes the value in place: a[0] is the only operand, and nothing is written back to the
// register afterwards.
Continuation opGROW(CallScope& s, std::span<const uint8_t> a) {
    const Value& v = s.memory.Get(a[0]);
    if (!v.has(values::Stretchable)) {
        return s.lacks("stretchable", a[0]);
    }
    if (auto e = values::Grow(v)) {
        return s.raise(0, e);
    }
    return Continuation::done();
}

Continuation opSHRINK(CallScope& s, std::span<const uint8_t> a) {
    const Value& v = s.memory.Get(a[0]);
    if (!v.has(values::Stretchable)) {
        return s.lacks("stretchable", a[0]);
    }
    // As with opGROW, the exception decides the outcome: an empty one counts as success, a set one
    // is raised.
    if (auto e = values::Shrink(v)) {
        return s.raise(0, e);
    }
    return Continuation::done();
}

Continuation opSLICE(CallScope& s, std::span<const uint8_t> a) {
    const Value& v = s.memory.Get(a[1]);
    if (!v.has(values::Sliceable)) {
        return s.lacks("sliceable", a[1]);
    }
    // Both bounds are checked before either is read, a[2] first, so with two wrong operands the
    // refusal names a[2].
    for (uint8_t r : {a[2], a[3]}) {
        if (!is_u64(s.memory.Get(r))) {
            return s.not_a("u64", r);
        }
    }
    // The handler does not compare the bounds with each other or with the size. An error from
    // SliceOf is raised as it comes, and a[0] is then left untouched.
    auto out = values::SliceOf(v, values::memory_of(s.memory.Get(a[2])).as_u64(),
                               values::memory_of(s.memory.Get(a[3])).as_u64());
    if (!out) {
        return s.raise(0, out.error());
    }
    s.memory.Set(a[0], std::move(*out));
    return Continuation::done();
}

// The complete append, registered on its own as the generic handler of opAPPEND, so it has to make
// the capability check itself and cannot count on opAPPEND having run first.
[[gnu::noinline]] Continuation append_rest(CallScope& s, std::span<const uint8_t> a) {
    const Value& v = s.memory.Get(a[0]);
    if (!v.has(values::Appendable)) {
        return s.lacks("appendable", a[0]);
    }
    if (auto e = values::Append(v, s.memory.Get(a[1]))) {
        return s.raise(0, e);
    }
    return Continuation::done();
}

// Tries the quick list append and hands over to append_rest when that returns false. A false is
// therefore no error, but it must mean that nothing was appended, because append_rest starts again
// from the registers.
Continuation opAPPEND(CallScope& s, std::span<const uint8_t> a) {
    if (quick_list::append(s.memory.Get(a[0]), s.memory.Get(a[1]), values::ListEntries))
        [[likely]] {
        return Continuation::done();
    }
    return append_rest(s, a);
}

// The types first, so two values of other types are refused even when neither merges.
Continuation opMERGE(CallScope& s, std::span<const uint8_t> a) {
    if (exception::Exception e = s.getSymmetricValues(a[1], a[2])) {
        return s.raise(0, e);
    }
    const Value& v = s.memory.Get(a[1]);
    if (!v.has(values::Mergeable)) {
        return s.lacks("mergeable", a[1]);
    }
    // Only the first operand is refused for not being mergeable. A second one that has the same
    // type but lacks the capability is passed on as an empty Value, and MergeOf decides what comes
    // of it.
    const Value& other = s.memory.Get(a[2]);
    auto out = values::MergeOf(v, other.has(values::Mergeable) ? other : Value());
    if (!out) {
        return s.raise(0, out.error());
    }
    s.memory.Set(a[0], std::move(*out));
    return Continuation::done();
}

Continuation opENCODE(CallScope& s, std::span<const uint8_t> a) {
    const Value& v = s.memory.Get(a[1]);
    if (!v.has(values::Encodable)) {
        return s.lacks("encodable", a[1]);
    }
    // The encoding is wrapped as a new bytes value, so the result has the bytes type whatever the
    // type of a[1].
    s.memory.Set(a[0], values::NewBytes(values::Encode(v)));
    return Continuation::done();
}

Continuation opHASHED(CallScope& s, std::span<const uint8_t> a) {
    const Value& v = s.memory.Get(a[1]);
    if (!v.has(values::Hashable)) {
        return s.lacks("hashable", a[1]);
    }
    // The hash is stored as an identifier value, not as bytes.
    s.memory.Set(a[0], Value::Identifier(values::Hash(v)));
    return Continuation::done();
}

} // namespace

// The family's handlers, by the names the opcode table gives them.
ULVO_OP_HANDLER(opSIZE, v040::opSIZE)
ULVO_OP_HANDLER(opGROW, v040::opGROW)
ULVO_OP_HANDLER(opSHRINK, v040::opSHRINK)
ULVO_OP_HANDLER(opSLICE, v040::opSLICE)
ULVO_OP_HANDLER(opAPPEND, v040::opAPPEND)
ULVO_OP_HANDLER(opMERGE, v040::opMERGE)
ULVO_OP_HANDLER(opENCODE, v040::opENCODE)
ULVO_OP_HANDLER(opHASHED, v040::opHASHED)
ULVO_GENERIC_HANDLER(opAPPEND, append_rest)

} // namespace ulvo::runtime::v040
