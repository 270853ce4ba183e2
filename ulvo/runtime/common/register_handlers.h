#pragma once

// The handlers of the register instructions (is-null, zero, clear, same, copy, swap, type) as
// the generations whose memory holds `Value`s share them, written against an adapter R:
//   types   Scope (the call scope), Value
//   values  reg (a register that is set), memorable (the flag of a value that may be copied),
//           zero_of (the zero value of a value's type), value_error (the ValueError of a text),
//           type_name (its type's name as a string)

#include <cstdint>
#include <span>
#include <utility>

#include "ulvo/runtime/common/form_value.h"
#include "ulvo/runtime/common/loop.h"
#include "ulvo/runtime/common/op_handler.h"
#include "ulvo/runtime/common/quick_special.h"

namespace ulvo::runtime::handlers {

// `IsNull`, `Type` and `Copy` are found in the namespace of `Value`.
template <class R> struct RegisterOps {
    using Scope = typename R::Scope;
    using Value = typename R::Value;
    using Args = std::span<const uint8_t>;

    static Continuation is_null(Scope& s, Args a) {
        s.memory.Set(a[0], Value::Bool(IsNull(s.memory.Find(a[1]))));
        return Continuation::done();
    }

    // A value without a zero value is refused and the register kept.
    static Continuation zero(Scope& s, Args a) {
        auto z = R::zero_of(R::reg(s, a[0]));
        if (!z) {
            return s.raise(0, R::value_error(z.error().message()));
        }
        s.memory.Set(a[0], std::move(*z));
        return Continuation::done();
    }

    static Continuation clear(Scope& s, Args a) {
        s.memory.Unset(a[0]);
        return Continuation::done();
    }

    static Continuation same(Scope& s, Args a) {
        const bool same = Type(R::reg(s, a[1]))->Equals(*Type(R::reg(s, a[2])));
        s.memory.Set(a[0], Value::Bool(same));
        return Continuation::done();
    }

    // A memorable bool or number held in place is its own copy; any other value takes the
    // path out of line.
    static Continuation copy(Scope& s, Args a) {
        const Value& v = R::reg(s, a[1]);
        if (v.has(R::memorable) && quick::kind_of(v.form()) != quick::Kind::None) [[likely]] {
            put_in_place(s.memory, a[0], v);
            return Continuation::done();
        }
        return copy_rest(s, a);
    }
    [[gnu::noinline]] static Continuation copy_rest(Scope& s, Args a) {
        const Value& v = R::reg(s, a[1]);
        if (!v.has(R::memorable)) {
            return s.lacks("memorable", a[1]);
        }
        if (quick::kind_of(v.form()) != quick::Kind::None) {
            put_in_place(s.memory, a[0], v);
            return Continuation::done();
        }
        s.memory.Set(a[0], Copy(v));
        return Continuation::done();
    }

    static Continuation swap(Scope& s, Args a) {
        Value first = R::reg(s, a[0]);
        Value second = R::reg(s, a[1]);
        s.memory.Set(a[0], std::move(second));
        s.memory.Set(a[1], std::move(first));
        return Continuation::done();
    }

    static Continuation type(Scope& s, Args a) {
        s.memory.Set(a[0], R::type_name(R::reg(s, a[1])));
        return Continuation::done();
    }
};

} // namespace ulvo::runtime::handlers

// Defines the opcode table's register handlers that are these ops as they stand, in the namespace
// of a generation that declares them in `ops` against its `CallScope`: `Ops` names its
// RegisterOps and `type_handler` its handler of the type name.
#define ULVO_REGISTER_HANDLERS(Ops, type_handler)                                                  \
    ULVO_OP_HANDLER(opISNULL, Ops::is_null)                                                        \
    ULVO_OP_HANDLER(opZERO, Ops::zero)                                                             \
    ULVO_OP_HANDLER(opCLEAR, Ops::clear)                                                           \
    ULVO_OP_HANDLER(opSAME, Ops::same)                                                             \
    ULVO_OP_HANDLER(opCOPY, Ops::copy)                                                             \
    ULVO_OP_HANDLER(opSWAP, Ops::swap)                                                             \
    ULVO_OP_HANDLER(type_handler, Ops::type)
