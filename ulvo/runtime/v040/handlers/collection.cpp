// Sizes, stretching, slicing, appending, merging, encoding and hashing of whole values.

#include "ulvo/runtime/common/flat_list_quick.h"
#include "ulvo/runtime/v040/machine.h"
#include "ulvo/runtime/v040/values/access.h"
#include "ulvo/runtime/v040/values/list.h"

namespace ulvo::runtime::v040 {

using exception::Builtin;
using exception::NewExceptionf;
using values::Value;

namespace {

bool is_u64(const Value& v) {
    return values::Type(v)->Equals(*datatypes::primitive(datatypes::Primitive::U64));
}

Continuation opSIZE(CallScope& s, std::span<const uint8_t> a) {
    const Value& v = s.memory.Get(a[1]);
    if (!v.has(values::Sizeable)) {
        return s.lacks("sizeable", a[1]);
    }
    s.memory.Set(a[0], Value::U64(values::SizeOf(v)));
    return Continuation::ok(20);
}

Continuation opGROW(CallScope& s, std::span<const uint8_t> a) {
    const Value& v = s.memory.Get(a[0]);
    if (!v.has(values::Stretchable)) {
        return s.lacks("stretchable", a[0]);
    }
    if (auto e = values::Grow(v)) {
        return s.raise(0, e);
    }
    return Continuation::ok(10);
}

Continuation opSHRINK(CallScope& s, std::span<const uint8_t> a) {
    const Value& v = s.memory.Get(a[0]);
    if (!v.has(values::Stretchable)) {
        return s.lacks("stretchable", a[0]);
    }
    if (auto e = values::Shrink(v)) {
        return s.raise(0, e);
    }
    return Continuation::ok(5);
}

Continuation opSLICE(CallScope& s, std::span<const uint8_t> a) {
    const Value& v = s.memory.Get(a[1]);
    if (!v.has(values::Sliceable)) {
        return s.lacks("sliceable", a[1]);
    }
    for (uint8_t r : {a[2], a[3]}) {
        if (!is_u64(s.memory.Get(r))) {
            return s.not_a("u64", r);
        }
    }
    auto out = values::SliceOf(v, values::memory_of(s.memory.Get(a[2])).as_u64(),
                               values::memory_of(s.memory.Get(a[3])).as_u64());
    if (!out) {
        return s.raise(0, out.error());
    }
    s.memory.Set(a[0], std::move(*out));
    return Continuation::ok(30);
}

[[gnu::noinline]] Continuation append_rest(CallScope& s, std::span<const uint8_t> a) {
    const Value& v = s.memory.Get(a[0]);
    if (!v.has(values::Appendable)) {
        return s.lacks("appendable", a[0]);
    }
    if (auto e = values::Append(v, s.memory.Get(a[1]))) {
        return s.raise(0, e);
    }
    return Continuation::ok(20);
}

Continuation opAPPEND(CallScope& s, std::span<const uint8_t> a) {
    if (quick_list::append(s.memory.Get(a[0]), s.memory.Get(a[1]), values::ListEntries))
        [[likely]] {
        return Continuation::ok(20);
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
    const Value& other = s.memory.Get(a[2]);
    auto out = values::MergeOf(v, other.has(values::Mergeable) ? other : Value());
    if (!out) {
        return s.raise(0, out.error());
    }
    s.memory.Set(a[0], std::move(*out));
    return Continuation::ok(30);
}

Continuation opENCODE(CallScope& s, std::span<const uint8_t> a) {
    const Value& v = s.memory.Get(a[1]);
    if (!v.has(values::Encodable)) {
        return s.lacks("encodable", a[1]);
    }
    s.memory.Set(a[0], values::NewBytes(values::Encode(v)));
    return Continuation::ok(20);
}

Continuation opHASHED(CallScope& s, std::span<const uint8_t> a) {
    const Value& v = s.memory.Get(a[1]);
    if (!v.has(values::Hashable)) {
        return s.lacks("hashable", a[1]);
    }
    s.memory.Set(a[0], Value::Identifier(values::Hash(v)));
    return Continuation::ok(10);
}

} // namespace

void AddCollectionHandlers(HandlerTable& t) {
    t[0x30] = opSIZE;
    t[0x31] = opGROW;
    t[0x32] = opSHRINK;
    t[0x33] = opSLICE;
    t[0x34] = opAPPEND;
    t[0x35] = opMERGE;
    t[0x36] = opENCODE;
    t[0x37] = opHASHED;
}

} // namespace ulvo::runtime::v040
