// The special-method instructions, the method receiver, and element access by index, field
// number and key.

#include "ulvo/runtime/common/flat_list_quick.h"
#include "ulvo/runtime/common/held_number.h"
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
    auto v = s.callMethodFirst(a[1], Code, {}, Cap);
    if (!v) {
        return failed(s, std::move(v.error()));
    }
    s.memory.Set(a[0], std::move(*v));
    return Continuation::ok(10);
}

// The method call of `binary`, after the symmetry check where `check` asks for it.
template <uint8_t Code, uint32_t Cap>
[[gnu::noinline]] Continuation binary_call(CallScope& s, std::span<const uint8_t> a, bool check) {
    if (check) {
        if (exception::Exception e = s.getSymmetricValues(a[1], a[2])) {
            return s.raise(0, e);
        }
    }
    values::RegisterSet in;
    in.Set(0, s.memory.Get(a[2]));
    auto v = s.callMethodFirst(a[1], Code, std::move(in), Cap);
    if (!v) {
        return failed(s, std::move(v.error()));
    }
    s.memory.Set(a[0], std::move(*v));
    return Continuation::ok(10);
}

// dst = output slot 0 of the method of `Code` on left, given the right value.
template <uint8_t Code, uint32_t Cap>
[[gnu::noinline]] Continuation binary_rest(CallScope& s, std::span<const uint8_t> a) {
    const Value& y = s.memory.Get(a[2]);
    // Two in-place values of one form are symmetric without a type lookup.
    if (!quick::same_in_place(s.memory.Get(a[1]), y)) {
        return binary_call<Code, Cap>(s, a, true);
    }
    if constexpr (Code >= opcode::Lt && Code <= opcode::Eq) {
        if (std::optional<bool> q = quick_special(s, a[1], Code, &y)) [[likely]] {
            held::put<Value>(s.memory, a[0], *q);
            return Continuation::ok(10);
        }
    }
    return binary_call<Code, Cap>(s, a, false);
}

template <uint8_t Code, uint32_t Cap>
Continuation binary(CallScope& s, std::span<const uint8_t> a) {
    if constexpr (Code >= opcode::Lt && Code <= opcode::Eq) {
        if (std::optional<bool> q = quick_common(s, Code, s.memory.Get(a[1]), &s.memory.Get(a[2])))
            [[likely]] {
            held::put<Value>(s.memory, a[0], *q);
            return Continuation::ok(10);
        }
    }
    return binary_rest<Code, Cap>(s, a);
}

Continuation opBUILD(CallScope& s, std::span<const uint8_t> a) {
    const Value& args = s.memory.Get(a[1]);
    if (args.form() != Form::Callargs) {
        return s.not_a("cargs", a[1]);
    }
    auto out = s.callMethod(a[0], opcode::Build, args.ref<values::CallargsRecord>().args);
    if (!out) {
        return failed(s, std::move(out.error()));
    }
    return Continuation::ok(10);
}

Continuation opGETSELF(CallScope& s, std::span<const uint8_t> a) {
    if (!s.selfio) {
        return s.raise(0, ExceptCannotAccessSelf);
    }
    s.memory.Set(a[0], s.selfio->source);
    return Continuation::ok(20);
}

Continuation opSETSELF(CallScope& s, std::span<const uint8_t> a) {
    if (!s.selfio) {
        return s.raise(0, ExceptCannotAccessSelf);
    }
    if (exception::Exception e = s.selfio->Update(s.memory.Get(a[0]))) {
        return s.raise(0, e);
    }
    return Continuation::ok(20);
}

// The collection's capability, then (for indices) a u64 index.
bool indexable(CallScope& s, uint8_t coll, uint8_t index, Continuation& c) {
    if (!s.memory.Get(coll).has(values::Indexable)) {
        c = s.lacks("indexable", coll);
        return false;
    }
    if (!values::Type(s.memory.Get(index))
             ->Equals(*datatypes::primitive(datatypes::Primitive::U64))) {
        c = s.not_a("u64", index);
        return false;
    }
    return true;
}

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
    return Continuation::ok(10);
}

Continuation opGETIDX(CallScope& s, std::span<const uint8_t> a) {
    if (quick_list::get_index(s.memory, a[0], s.memory.Get(a[1]), s.memory.Get(a[2]),
                              values::ListEntries)) [[likely]] {
        return Continuation::ok(10);
    }
    return getidx_rest(s, a);
}

Continuation opSETIDX(CallScope& s, std::span<const uint8_t> a) {
    Continuation c;
    if (!indexable(s, a[0], a[1], c)) {
        return c;
    }
    if (auto e = values::SetIdx(s.memory.Get(a[0]), s.memory.Get(a[1]), s.memory.Get(a[2]))) {
        return s.raise(0, e);
    }
    return Continuation::ok(20);
}

static_assert((values::caps(Form::Callargs) & values::Fieldable) != 0);

Continuation opGETFLD(CallScope& s, std::span<const uint8_t> a) {
    const Value& obj = s.memory.Get(a[1]);
    // Call arguments give the slot's value, null when it has none.
    if (obj.form() == Form::Callargs) [[likely]] {
        runtime::put_value(s.memory, a[0], obj.ref<values::CallargsRecord>().args.Get(a[2]));
        return Continuation::ok(10);
    }
    if (!obj.has(values::Fieldable)) {
        return s.lacks("fieldable", a[1]);
    }
    auto v = values::GetFld(obj, a[2]);
    if (!v) {
        return s.raise(0, v.error());
    }
    s.memory.Set(a[0], std::move(*v));
    return Continuation::ok(10);
}

Continuation opSETFLD(CallScope& s, std::span<const uint8_t> a) {
    const Value& obj = s.memory.Get(a[0]);
    if (obj.form() == Form::Callargs) [[likely]] {
        runtime::put_value(obj.ref<values::CallargsRecord>().args, a[1], s.memory.Get(a[2]));
        return Continuation::ok(20);
    }
    if (!obj.has(values::Fieldable)) {
        return s.lacks("fieldable", a[0]);
    }
    if (auto e = values::SetFld(obj, a[1], s.memory.Get(a[2]))) {
        return s.raise(0, e);
    }
    return Continuation::ok(20);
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
    s.memory.Set(a[0], Value::Bool(*v));
    return Continuation::ok(15);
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
    s.memory.Set(a[0], std::move(v->second));
    return Continuation::ok(v->first ? 30 : 20);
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
    s.memory.Set(a[0], std::move(*v));
    return Continuation::ok(20);
}

Continuation opSETKEY(CallScope& s, std::span<const uint8_t> a) {
    Continuation c;
    if (!keyable(s, a[0], a[1], c)) {
        return c;
    }
    if (auto e = values::SetKey(s.memory.Get(a[0]), s.memory.Get(a[1]), s.memory.Get(a[2]))) {
        return s.raise(0, e);
    }
    return Continuation::ok(30);
}

Continuation opDELKEY(CallScope& s, std::span<const uint8_t> a) {
    Continuation c;
    if (!keyable(s, a[0], a[1], c)) {
        return c;
    }
    if (auto e = values::DelKey(s.memory.Get(a[0]), s.memory.Get(a[1]))) {
        return s.raise(0, e);
    }
    return Continuation::ok(20);
}

} // namespace

void AddMethodHandlers(HandlerTable& t) {
    using namespace opcode;
    t[0x40] = opBUILD;
    t[0x41] = unary<Except, values::IsString>;
    t[0x42] = unary<Event, 0>;
    t[0x43] = binary<Join, 0>;
    t[0x44] = binary<Lt, values::IsBool>;
    t[0x45] = binary<Gt, values::IsBool>;
    t[0x46] = binary<Eq, values::IsBool>;
    t[0x47] = unary<Bool, values::IsBool>;
    t[0x48] = unary<Str, values::IsString>;
    t[0x49] = unary<Id, values::IsIdentifier>;
    t[0x4a] = unary<Len, values::IsU64>;
    t[0x50] = opGETSELF;
    t[0x51] = opSETSELF;
    t[0x52] = opGETIDX;
    t[0x53] = opSETIDX;
    t[0x54] = opGETFLD;
    t[0x55] = opSETFLD;
    t[0x56] = opHASKEY;
    t[0x57] = opGENKEY;
    t[0x58] = opGETKEY;
    t[0x59] = opSETKEY;
    t[0x5a] = opDELKEY;
}

} // namespace ulvo::runtime::v040
