// Calls of builtins, routines and methods, with their outputs as call arguments.

#include "ulvo/runtime/v032/handlers/call_reads.h"
#include "ulvo/runtime/v032/handlers/handlers.h"
#include "ulvo/runtime/v032/instance.h"

namespace ulvo::runtime::v032 {

using Err = exception::Builtin;
using exception::NewException;
using exception::NewExceptionf;

namespace {

// a[1] holds the builtin's pointer, a[2] the call arguments, and a[0] receives the outputs. The
// pointer is resolved before the arguments are looked at, so when both are wrong the exception is
// about the pointer.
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
    return Calls::results(s, a[0], s.rt->Execute(*b, **args));
}

Continuation opCALLR(CallScope& s, std::span<const uint8_t> a) {
    auto ptr = s.getAsPointer(a[1]);
    if (!ptr) {
        return s.raise(0, std::move(ptr.error()));
    }
    // Null here means not cached yet, not missing: the full lookup decides that and supplies the
    // reason quoted in the exception.
    const BoundRoutine* r = s.rt->Cached<BoundRoutine>(*ptr);
    if (r == nullptr) [[unlikely]] {
        auto found = s.rt->LookupRoutine(*ptr);
        if (!found) {
            return s.raise(0, NewExceptionf(Err::ReferenceNotFound, "routine %#x not found: %v",
                                            *ptr, found.error().message()));
        }
        // `r` is used after `found` has gone out of scope, so the routine must be kept alive by
        // another owner until the call ends.
        r = found->get();
    }
    if (r->def.Endpoint) {
        return s.raise(0, NewException(Err::RuntimeFailure, "cannot call an endpoint routine"));
    }
    auto args = s.getAsCallargs(a[2]);
    if (!args) {
        return s.raise(0, std::move(args.error()));
    }
    return Calls::results(s, a[0], s.rt->Execute(*r, **args));
}

Continuation opCALLM(CallScope& s, std::span<const uint8_t> a) {
    // The arguments come first here, since both ways of calling below need them.
    auto args = s.getAsCallargs(a[3]);
    if (!args) {
        return s.raise(0, std::move(args.error()));
    }
    // A built-in method's one result goes straight into the call arguments of a[0].
    if (auto c = s.callBody(a[1], a[2], **args,
                            [&](Value* one) { Calls::one_result(s, a[0], one); })) [[likely]] {
        return *c;
    }
    // Reached when `callBody` returned no outcome. It must not have run the method in that case,
    // or the method's effects would happen twice.
    return Calls::results(s, a[0], s.callMethod(a[1], a[2], **args));
}

} // namespace

// The family's handlers, by the names the opcode table gives them.
ULVO_OP_HANDLER(opCALLB, v032::opCALLB)
ULVO_OP_HANDLER(opCALLR, v032::opCALLR)
ULVO_OP_HANDLER(opCALLM, v032::opCALLM)

} // namespace ulvo::runtime::v032
