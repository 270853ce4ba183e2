// Calls of builtins, routines and methods, with their outputs as call arguments.

#include "ulvo/runtime/v032/instance.h"

namespace ulvo::runtime::v032 {

using Err = exception::Builtin;
using exception::NewException;
using exception::NewExceptionf;

namespace {

// A call's outputs into dst; whatever the callee raised costs the full 30.
Continuation results(CallScope& s, uint8_t dst, tl::expected<RegisterSet, Traced>&& out) {
    if (!out) {
        return s.raise(30, std::move(out.error()));
    }
    // A call-arguments record that only dst holds takes the results in place.
    const Value& old = s.reg(dst);
    if (old.form() == values::Form::Callargs && old.object().use_count() == 1) {
        RegisterSet& args = old.ref<values::CallargsRecord>().args;
        s.rt->Recycle(args);
        args = std::move(*out);
        return Continuation::ok(30);
    }
    Value result = values::NewCallargs();
    result.ref<values::CallargsRecord>().args = std::move(*out);
    s.memory.Set(dst, std::move(result));
    return Continuation::ok(30);
}

Continuation opCALLB(CallScope& s, std::span<const uint8_t> a) {
    auto ptr = s.getAsPointer(a[1]);
    if (!ptr) {
        return s.raise(0, std::move(ptr.error()));
    }
    const Builtin* b = s.rt->LookupBuiltin(*ptr);
    if (b == nullptr) {
        return s.raise(0, NewExceptionf(Err::ReferenceNotFound, "builtin %#x not found", *ptr));
    }
    auto args = s.getAsCallargs(a[2]);
    if (!args) {
        return s.raise(0, std::move(args.error()));
    }
    return results(s, a[0], s.rt->Execute(*b, **args));
}

Continuation opCALLR(CallScope& s, std::span<const uint8_t> a) {
    auto ptr = s.getAsPointer(a[1]);
    if (!ptr) {
        return s.raise(0, std::move(ptr.error()));
    }
    const BoundRoutine* r = s.rt->Cached<BoundRoutine>(*ptr);
    if (r == nullptr) [[unlikely]] {
        auto found = s.rt->LookupRoutine(*ptr);
        if (!found) {
            return s.raise(0, NewExceptionf(Err::ReferenceNotFound, "routine %#x not found: %v",
                                            *ptr, found.error().message()));
        }
        r = found->get();
    }
    if (r->def.Endpoint) {
        return s.raise(0, NewException(Err::RuntimeFailure, "cannot call an endpoint routine"));
    }
    auto args = s.getAsCallargs(a[2]);
    if (!args) {
        return s.raise(0, std::move(args.error()));
    }
    return results(s, a[0], s.rt->Execute(*r, **args));
}

Continuation opCALLM(CallScope& s, std::span<const uint8_t> a) {
    auto args = s.getAsCallargs(a[3]);
    if (!args) {
        return s.raise(0, std::move(args.error()));
    }
    RegisterSet in = **args;
    return results(s, a[0], s.callMethod(a[1], a[2], std::move(in)));
}

} // namespace

void AddCallHandlers(InstructionSet& t) {
    t[11] = opCALLB;
    t[12] = opCALLR;
    t[13] = opCALLM;
}

} // namespace ulvo::runtime::v032
