#pragma once

// The handlers that move values into and out of a call (OBTAIN, YIELD, CARGS) and the results
// of a call, as the generations whose call arguments are a record of registers share them,
// written against an adapter R:
//   types   Scope (the call scope: memory, inputs, outputs, raised, lacks), Value, Set (a
//           register set), Record (the call-arguments record, with its `args`)
//   values  callargs (the record's form), output_cap and output_word (what YIELD asks of a
//           value, and its name), make(Scope&) (a new empty record as a value, from the
//           machine's records), recycle(Scope&, Set&) (a set's storage back to the machine's
//           pool)

#include <cstdint>
#include <span>
#include <utility>

#include <tl/expected.hpp>

#include "ulvo/runtime/common/form_value.h"
#include "ulvo/runtime/common/loop.h"
#include "ulvo/runtime/common/op_handler.h"
#include "ulvo/runtime/common/op_info.h"

namespace ulvo::runtime::handlers {

template <class R> struct CallOps {
    using Scope = typename R::Scope;
    using Value = typename R::Value;
    using Set = typename R::Set;
    using Args = std::span<const uint8_t>;

    // The arguments of a call-arguments value, else null.
    static Set* args_of(const Value& v) {
        return v.form() == R::callargs ? &v.template ref<typename R::Record>().args : nullptr;
    }

    static Continuation obtain(Scope& s, Args a) {
        put_value(s.memory, a[0], s.inputs->Get(a[1]));
        return Continuation::done();
    }

    static Continuation yield(Scope& s, Args a) {
        const Value& v = s.memory.Get(a[0]);
        if (!v.has(R::output_cap)) {
            return s.lacks(R::output_word, a[0]);
        }
        put_value(s.outputs, a[1], v);
        return Continuation::done();
    }

    static Continuation cargs(Scope& s, Args a) {
        // A record that only this register holds is emptied for reuse: nothing else can tell.
        const Value& old = s.memory.Get(a[0]);
        if (old.form() == R::callargs && old.object().use_count() == 1) {
            old.template ref<typename R::Record>().args.Clear();
            return Continuation::done();
        }
        s.memory.Set(a[0], R::make(s));
        return Continuation::done();
    }

    // A call's one result (null for none) into dst as call arguments, as `results` puts a set
    // that holds it alone, with no set made: in the record that only dst holds, else in a new
    // one.
    static void one_result(Scope& s, uint8_t dst, Value* v) {
        const Value& old = s.memory.Get(dst);
        if (old.form() == R::callargs && old.object().use_count() == 1) {
            Set& args = old.template ref<typename R::Record>().args;
            args.Clear();
            if (v) {
                args.Set(0, std::move(*v));
            }
            return;
        }
        Value result = R::make(s);
        if (v) {
            result.template ref<typename R::Record>().args.Set(0, std::move(*v));
        }
        s.memory.Set(dst, std::move(result));
    }

    // A call's results into dst as call arguments; whatever the call raised costs the call's
    // own.
    static Continuation results(Scope& s, uint8_t dst, tl::expected<Set, Traced>&& out) {
        if (!out) {
            return raised_done(s.raised, std::move(out.error()));
        }
        // A record that only dst holds takes the results in place.
        const Value& old = s.memory.Get(dst);
        if (old.form() == R::callargs && old.object().use_count() == 1) {
            Set& args = old.template ref<typename R::Record>().args;
            R::recycle(s, args);
            args = std::move(*out);
            return Continuation::done();
        }
        // The new record's own storage goes back to the pool the results drew theirs from.
        Value result = R::make(s);
        Set& args = result.template ref<typename R::Record>().args;
        R::recycle(s, args);
        args = std::move(*out);
        s.memory.Set(dst, std::move(result));
        return Continuation::done();
    }
};

} // namespace ulvo::runtime::handlers

// Defines the opcode table's handlers that are these ops as they stand, with THROW and REVERT,
// in the namespace of a generation that declares them in `ops` against its `CallScope`: `Ops`
// names its CallOps and `raise` its `template <bool Revert>` raise of the value in a[0].
#define ULVO_CALL_HANDLERS(Ops, raise)                                                             \
    ULVO_OP_HANDLER(opOBTAIN, Ops::obtain)                                                         \
    ULVO_OP_HANDLER(opYIELD, Ops::yield)                                                           \
    ULVO_OP_HANDLER(opTHROW, raise<false>)                                                         \
    ULVO_OP_HANDLER(opREVERT, raise<true>)                                                         \
    ULVO_OP_HANDLER(opCARGS, Ops::cargs)
