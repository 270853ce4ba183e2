// What the 0.7.1 instruction handlers share: the pricing of a completed instruction, the
// raising of a failure, call-argument tables and the number adapter of the direct paths.

#pragma once

#include <algorithm>
#include <typeinfo>
#include <utility>

#include "ulvo/runtime/common/number_paths.h"
#include "ulvo/runtime/v071/effort/effort.h"
#include "ulvo/runtime/v071/interp/handlers/handlers.h"
#include "ulvo/runtime/v071/interp/machine.h"
#include "ulvo/runtime/v071/opcode/opcode.h"
#include "ulvo/runtime/v071/runtime.h"
#include "ulvo/runtime/v071/values/collection.h"
#include "ulvo/runtime/v071/values/primitive.h"

namespace ulvo::runtime::v071::handler_support {

using Args = std::span<const uint8_t>;
namespace op = opcode;

// Most opcodes cost their base alone, without a look at their operands.
[[gnu::always_inline]] inline uint64_t effort_of(const Callscope& s, uint8_t code, Args a) {
    if (!priced_opcode(code)) [[likely]] {
        return kEffort.base(code);
    }
    return opcodeEffortValue(s, code, a);
}

// A success at the instruction's cost: the base the loop has bound for it, with what an
// operand adds for a priced opcode.
[[gnu::always_inline]] inline Continuation ok(Callscope& s, uint8_t code, Args a) {
    if (!priced_opcode(code)) [[likely]] {
        return Continuation::done();
    }
    return Continuation::ok(opcodeEffortValue(s, code, a));
}

// Whether the routine runs on the quick handlers, words in registers among them; on the
// generic ones every register holds a shared value and every instruction takes the generic
// path.
[[gnu::always_inline]] inline bool words_on(const Callscope& s) {
    return s.words;
}

// The word of register r when it is a u64 or i64 and r2's is one of the same kind.
[[gnu::always_inline]] inline Word integer_words(const Callscope& s, uint8_t r, uint8_t r2,
                                                 uint64_t& x, uint64_t& y) {
    const Word k = s.word(r, x);
    return (k == Word::U64 || k == Word::I64) && s.word(r2, y) == k ? k : Word::None;
}

inline Continuation raise(Callscope& s, uint64_t cost, Traced t) {
    return s.fail(cost, std::move(t));
}

inline Continuation raise(Callscope& s, uint64_t cost, const Exception& e) {
    return s.fail(cost, s.machine.trace(e));
}

inline Untraced not_implemented(std::string_view what, uint64_t r) {
    return new_exceptionf(kind::NotImplemented, "does not implement %v: $%v", what, r);
}

inline Untraced not_a(std::string_view what, uint8_t r) {
    return new_exceptionf(kind::TypeError, "not a %v: $%v", what, r);
}

// The arguments of a call table as a register set by slot, in room the machine lends. A slot set
// from an empty register holds a null and stays an argument: the checks of the callee count it.
inline RegisterSet from_callargs(Machine& m, Callargs* args) {
    RegisterSet set;
    set.lend_from(m.registers());
    if (args == nullptr) {
        return set;
    }
    const RegisterSet& from = args->Set();
    for (std::size_t i = 0; i < from.slots(); ++i) {
        const auto slot = static_cast<uint8_t>(i);
        if (const auto* w = from.word(slot)) {
            set.set_word(slot, w->kind, w->value);
        } else if (const RegisterPtr& v = from.get(slot)) {
            set.set(slot, v);
        }
    }
    return set;
}

// A call's outputs into register r as call arguments: the set itself becomes the table's (a
// table that r alone holds, else one the machine hands out), and what the table held goes back
// to the machine with the set.
inline void take_outputs(Callscope& s, uint8_t r, RegisterSet& out) {
    Callargs* c = Machine::SoleArgs(s.memory.held_register(r));
    if (c == nullptr) {
        RegisterPtr t = s.machine.TakeArgs();
        c = static_cast<Callargs*>(t.get());
        s.set(r, std::move(t));
    }
    c->Swap(out);
    s.machine.recycle(out);
}

// A bool register's value, else its bool method's.
inline tl::expected<bool, Traced> as_bool(Callscope& s, uint8_t r) {
    static const auto* const boolean = primitive_type(Primitive::Bool).get();
    uint64_t w = 0;
    if (words_on(s) && s.word(r, w) == Word::Bool) [[likely]] {
        return w != 0;
    }
    const Register& v = *s.reg(r);
    if (v.Type().get() == boolean || primitive_of(v) == Primitive::Bool) {
        return static_cast<const MemoryBool&>(v).Value();
    }
    auto b = s.callMethodBool(r);
    if (!b) {
        return tl::unexpected(std::move(b.error()));
    }
    return static_cast<const MemoryBool&>(**b).Value();
}

// The number adapter of the direct paths.
struct Numbers {
    using Bool = MemoryBool;
    using U64 = MemoryU64;
    static uint64_t u64(const Register& r) { return static_cast<const MemoryU64&>(r).Value(); }
    // A number of either form has its primitive's shared descriptor.
    template <class F> static bool visit(const Register& x, const Register& y, F&& f) {
        // Two memory u64s, the common case: their class has the one u64 type.
        if (is_exactly<MemoryU64>(x) && is_exactly<MemoryU64>(y)) [[likely]] {
            return read<MemoryU64>(x, y, f);
        }
        const auto* t = x.Type().get();
        if (t != y.Type().get()) {
            return false;
        }
        if (t == type_of<MemoryU64>()) {
            return read<MemoryU64>(x, y, f);
        }
        if (t == type_of<MemoryI64>()) {
            return read<MemoryI64>(x, y, f);
        }
        return t == type_of<MemoryU256>() && read<MemoryU256>(x, y, f);
    }
    template <class M> static const datatypes::Datatype* type_of() {
        static const auto* const type = primitive_type(M::primitive).get();
        return type;
    }
    // The standard library of the runtime: looked up each time, by the primitive of M, which
    // is that of x's type.
    template <class M> static const Method* method(Machine& m, const Register&, uint8_t code) {
        return m.lookupPrimitiveMethod(M::primitive, code);
    }
    template <class M, class F> static bool read(const Register& x, const Register& y, F& f) {
        return f(std::type_identity<M>{}, static_cast<const M&>(x).Value(),
                 static_cast<const M&>(y).Value());
    }
};

inline tl::expected<Bytes32, Traced> read_id(Callscope& s, uint8_t r) {
    auto v = s.callMethodID(r);
    if (!v) {
        return tl::unexpected(std::move(v.error()));
    }
    return static_cast<const MemoryIdentifier&>(**v).Value();
}

} // namespace ulvo::runtime::v071::handler_support
