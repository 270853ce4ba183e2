// The special-method instructions, the method receiver, and element access by index, field
// number and key.

#include "ulvo/runtime/common/flat_list_quick.h"
#include "ulvo/runtime/common/held_generic.h"
#include "ulvo/runtime/common/held_number.h"
#include "ulvo/runtime/v040/handlers/handlers.h"
#include "ulvo/runtime/v040/machine.h"
#include "ulvo/runtime/v040/opcode/opcode.h"
#include "ulvo/runtime/v040/quick.h"
#include "ulvo/runtime/v040/values/access.h"
#include "ulvo/runtime/v040/values/list.h"

namespace ulvo::runtime::v040 {

using exception::Builtin;
using exception::NewExceptionf;
using values::Form;
using values::Value;

namespace {

Continuation failed(CallScope& s, Traced t) {
    return Continuation::raise(s.raised, 0, std::move(t));
}

// dst = output slot 0 of the method of `Code` on the source, with no inputs.
template <uint8_t Code, uint32_t Cap> Continuation unary(CallScope& s, std::span<const uint8_t> a) {
    // A nonzero Cap makes callMethodFirst refuse a first output without that capability. opEVENT
    // passes 0 and so takes a value of whatever kind the method gives.
    auto v = s.callMethodFirst(a[1], Code, {}, Cap);
    if (!v) {
        return failed(s, std::move(v.error()));
    }
    // The destination is written only after the call succeeded, so a[0] may name the same register
    // as the source a[1].
    s.memory.Set(a[0], std::move(*v));
    return Continuation::done();
}

// The method call of `binary`, after the symmetry check where `check` asks for it.
template <uint8_t Code, uint32_t Cap>
[[gnu::noinline]] Continuation binary_call(CallScope& s, std::span<const uint8_t> a, bool check) {
    // The check comes before the method is looked up, so operands of two types raise the asymmetry
    // error even where the left type lacks the method.
    if (check) {
        if (exception::Exception e = s.getSymmetricValues(a[1], a[2])) {
            return s.raise(0, e);
        }
    }
    // The left value is the receiver and the right one travels as input slot 0, so swapping the
    // operands can select another type's method.
    values::RegisterSet in;
    in.Set(0, s.memory.Get(a[2]));
    auto v = s.callMethodFirst(a[1], Code, std::move(in), Cap);
    if (!v) {
        return failed(s, std::move(v.error()));
    }
    s.memory.Set(a[0], std::move(*v));
    return Continuation::done();
}

// dst = output slot 0 of the method of `Code` on left, given the right value.
template <uint8_t Code, uint32_t Cap>
[[gnu::noinline]] Continuation binary_rest(CallScope& s, std::span<const uint8_t> a) {
    const Value& y = s.memory.Get(a[2]);
    // Two in-place values of one form are symmetric without a type lookup.
    if (!quick::same_in_place(s.memory.Get(a[1]), y)) {
        // A failed in-place test proves nothing about the types: one value may lie in memory and
        // the other in storage. The full symmetry check has to decide.
        return binary_call<Code, Cap>(s, a, true);
    }
    // Codes outside Lt to Eq, tested at compile time, drop this block, since the quick answer can
    // only be a bool. An empty q means no quick answer was found, not false.
    if constexpr (Code >= opcode::Lt && Code <= opcode::Eq) {
        if (std::optional<bool> q = quick_special(s, a[1], Code, &y)) [[likely]] {
            held::put<Value>(s.memory, a[0], *q);
            return Continuation::done();
        }
    }
    // The in-place test above has already shown the operands symmetric, so the check is left out
    // here.
    return binary_call<Code, Cap>(s, a, false);
}

// Comparisons are tried in three stages: the common quick cases here, then quick_special in
// binary_rest, then the real method call in binary_call. The later two are kept out of line so
// that this handler stays small.
template <uint8_t Code, uint32_t Cap>
Continuation binary(CallScope& s, std::span<const uint8_t> a) {
    if constexpr (Code >= opcode::Lt && Code <= opcode::Eq) {
        if (std::optional<bool> q = quick_common(s, Code, s.memory.Get(a[1]), &s.memory.Get(a[2])))
            [[likely]] {
            held::put<Value>(s.memory, a[0], *q);
            return Continuation::done();
        }
    }
    return binary_rest<Code, Cap>(s, a);
}

// The receiver is a[0] itself and the returned outputs are dropped. What the method built reaches
// a[0] only through run_method, which writes the receiver back when the method is mutable.
Continuation opBUILD(CallScope& s, std::span<const uint8_t> a) {
    const Value& args = s.memory.Get(a[1]);
    if (args.form() != Form::Callargs) {
        return s.not_a("cargs", a[1]);
    }
    auto out = s.callMethod(a[0], opcode::Build, args.ref<values::CallargsRecord>().args);
    if (!out) {
        return failed(s, std::move(out.error()));
    }
    return Continuation::done();
}

// selfio is filled only while a defined method runs, so a callable's scope raises here.
Continuation opGETSELF(CallScope& s, std::span<const uint8_t> a) {
    if (!s.selfio) {
        return s.raise(0, ExceptCannotAccessSelf);
    }
    s.memory.Set(a[0], s.selfio->source);
    return Continuation::done();
}

// This changes the receiver held in the scope, not the caller's register. The caller sees it once
// the method has returned, its outputs have passed and the method is mutable.
Continuation opSETSELF(CallScope& s, std::span<const uint8_t> a) {
    if (!s.selfio) {
        return s.raise(0, ExceptCannotAccessSelf);
    }
    if (exception::Exception e = s.selfio->Update(s.memory.Get(a[0]))) {
        return s.raise(0, e);
    }
    return Continuation::done();
}

// The collection's capability, then (for indices) a u64 index.
bool indexable(CallScope& s, uint8_t coll, uint8_t index, Continuation& c) {
    if (!s.memory.Get(coll).has(values::Indexable)) {
        c = s.lacks("indexable", coll);
        return false;
    }
    // Types are compared rather than forms, so a u64 index is accepted in each form that has that
    // type.
    if (!values::Type(s.memory.Get(index))
             ->Equals(*datatypes::primitive(datatypes::Primitive::U64))) {
        c = s.not_a("u64", index);
        return false;
    }
    return true;
}

// On false, c holds the exception to return; on true it is left untouched. The map is tested
// before the key, so when both are unfit the error names the map.
bool keyable(CallScope& s, uint8_t map, uint8_t key, Continuation& c) {
    if (!s.memory.Get(map).has(values::Keyable)) {
        c = s.lacks("keyable", map);
        return false;
    }
    if (!s.memory.Get(key).has(values::Hashable)) {
        c = s.lacks("hashable", key);
        return false;
    }
    return true;
}

// The full path, also bound as the generic opGETIDX. It repeats none of the quick path's
// assumptions and makes each check itself.
[[gnu::noinline]] Continuation getidx_rest(CallScope& s, std::span<const uint8_t> a) {
    Continuation c;
    if (!indexable(s, a[1], a[2], c)) {
        return c;
    }
    auto v = values::GetIdx(s.memory.Get(a[1]), s.memory.Get(a[2]));
    if (!v) {
        return s.raise(0, v.error());
    }
    s.memory.Set(a[0], std::move(*v));
    return Continuation::done();
}

// get_index writes a[0] itself when it returns true. When it returns false the work is still to be
// done, errors included.
Continuation opGETIDX(CallScope& s, std::span<const uint8_t> a) {
    if (quick_list::get_index(s.memory, a[0], s.memory.Get(a[1]), s.memory.Get(a[2]),
                              values::ListEntries)) [[likely]] {
        return Continuation::done();
    }
    return getidx_rest(s, a);
}

// Here a[0] is the collection, a[1] the index and a[2] the new value, so the operands stand one
// place earlier than in opGETIDX.
Continuation opSETIDX(CallScope& s, std::span<const uint8_t> a) {
    Continuation c;
    if (!indexable(s, a[0], a[1], c)) {
        return c;
    }
    if (auto e = values::SetIdx(s.memory.Get(a[0]), s.memory.Get(a[1]), s.memory.Get(a[2]))) {
        return s.raise(0, e);
    }
    return Continuation::done();
}

// opGETFLD and opSETFLD handle call arguments before testing for Fieldable. This keeps that
// shortcut from admitting a form the test would refuse.
static_assert((values::caps(Form::Callargs) & values::Fieldable) != 0);

// a[2] is the slot number itself, not a register: operands 5, 1, 3 put slot 3 of the value in
// register 1 into register 5.
Continuation opGETFLD(CallScope& s, std::span<const uint8_t> a) {
    const Value& obj = s.memory.Get(a[1]);
    // Call arguments give the slot's value, null when it has none.
    if (obj.form() == Form::Callargs) [[likely]] {
        runtime::put_value(s.memory, a[0], obj.ref<values::CallargsRecord>().args.Get(a[2]));
        return Continuation::done();
    }
    if (!obj.has(values::Fieldable)) {
        return s.lacks("fieldable", a[1]);
    }
    auto v = values::GetFld(obj, a[2]);
    if (!v) {
        return s.raise(0, v.error());
    }
    s.memory.Set(a[0], std::move(*v));
    return Continuation::done();
}

Continuation opSETFLD(CallScope& s, std::span<const uint8_t> a) {
    const Value& obj = s.memory.Get(a[0]);
    if (obj.form() == Form::Callargs) [[likely]] {
        // The write goes into the record the value refers to, not into a copy. This is why
        // Machine::run copies an input set that holds call arguments before the callee reads it.
        runtime::put_value(obj.ref<values::CallargsRecord>().args, a[1], s.memory.Get(a[2]));
        return Continuation::done();
    }
    if (!obj.has(values::Fieldable)) {
        return s.lacks("fieldable", a[0]);
    }
    if (auto e = values::SetFld(obj, a[1], s.memory.Get(a[2]))) {
        return s.raise(0, e);
    }
    return Continuation::done();
}

Continuation opHASKEY(CallScope& s, std::span<const uint8_t> a) {
    Continuation c;
    if (!keyable(s, a[1], a[2], c)) {
        return c;
    }
    auto v = values::HasKey(s.memory.Get(a[1]), s.memory.Get(a[2]));
    if (!v) {
        return s.raise(0, v.error());
    }
    // A key that is not there is an ordinary false; only an error from HasKey raises.
    s.memory.Set(a[0], Value::Bool(*v));
    return Continuation::done();
}

// 10 more when the entry is made.
Continuation opGENKEY(CallScope& s, std::span<const uint8_t> a) {
    Continuation c;
    if (!keyable(s, a[1], a[2], c)) {
        return c;
    }
    auto v = values::GenKey(s.memory.Get(a[1]), s.memory.Get(a[2]));
    if (!v) {
        return s.raise(0, v.error());
    }
    // Only the second half of the pair is moved out, so the flag in the first half can still be
    // read below.
    s.memory.Set(a[0], std::move(v->second));
    // A key made costs 10 more.
    return Continuation::done(v->first ? 10 : 0);
}

Continuation opGETKEY(CallScope& s, std::span<const uint8_t> a) {
    Continuation c;
    if (!keyable(s, a[1], a[2], c)) {
        return c;
    }
    auto v = values::GetKey(s.memory.Get(a[1]), s.memory.Get(a[2]));
    if (!v) {
        return s.raise(0, v.error());
    }
    // Reached only when the lookup gave a value; an error leaves a[0] as it was.
    s.memory.Set(a[0], std::move(*v));
    return Continuation::done();
}

// The map is a[0], the key a[1] and the value a[2]. The value gets no check here, so a refusal of
// it comes from SetKey.
Continuation opSETKEY(CallScope& s, std::span<const uint8_t> a) {
    Continuation c;
    if (!keyable(s, a[0], a[1], c)) {
        return c;
    }
    if (auto e = values::SetKey(s.memory.Get(a[0]), s.memory.Get(a[1]), s.memory.Get(a[2]))) {
        return s.raise(0, e);
    }
    return Continuation::done();
}

// Nothing is written to a register: success leaves only the change in the map.
Continuation opDELKEY(CallScope& s, std::span<const uint8_t> a) {
    Continuation c;
    if (!keyable(s, a[0], a[1], c)) {
        return c;
    }
    if (auto e = values::DelKey(s.memory.Get(a[0]), s.memory.Get(a[1]))) {
        return s.raise(0, e);
    }
    return Continuation::done();
}

} // namespace

// The family's handlers, by the names the opcode table gives them.
ULVO_OP_HANDLER(opBUILD, v040::opBUILD)
ULVO_OP_HANDLER(opEXCEPT, unary<opcode::Except, values::IsString>)
ULVO_OP_HANDLER(opEVENT, unary<opcode::Event, 0>)
ULVO_OP_HANDLER(opJOIN, binary<opcode::Join, 0>)
ULVO_OP_HANDLER(opLT, binary<opcode::Lt, values::IsBool>)
ULVO_OP_HANDLER(opGT, binary<opcode::Gt, values::IsBool>)
ULVO_OP_HANDLER(opEQ, binary<opcode::Eq, values::IsBool>)
ULVO_OP_HANDLER(opBOOL, unary<opcode::Bool, values::IsBool>)
ULVO_OP_HANDLER(opSTR, unary<opcode::Str, values::IsString>)
ULVO_OP_HANDLER(opID, unary<opcode::Id, values::IsIdentifier>)
ULVO_OP_HANDLER(opLEN, unary<opcode::Len, values::IsU64>)
ULVO_OP_HANDLER(opGETSELF, v040::opGETSELF)
ULVO_OP_HANDLER(opSETSELF, v040::opSETSELF)
ULVO_OP_HANDLER(opGETIDX, v040::opGETIDX)
ULVO_OP_HANDLER(opSETIDX, v040::opSETIDX)
ULVO_OP_HANDLER(opGETFLD, v040::opGETFLD)
ULVO_OP_HANDLER(opSETFLD, v040::opSETFLD)
ULVO_OP_HANDLER(opHASKEY, v040::opHASKEY)
ULVO_OP_HANDLER(opGENKEY, v040::opGENKEY)
ULVO_OP_HANDLER(opGETKEY, v040::opGETKEY)
ULVO_OP_HANDLER(opSETKEY, v040::opSETKEY)
ULVO_OP_HANDLER(opDELKEY, v040::opDELKEY)
ULVO_GENERIC_HANDLER(opGETIDX, getidx_rest)

} // namespace ulvo::runtime::v040
