#pragma once

// The direct path of number instructions on values held in place (u64, i64, u256 in memory
// form), alike in the generations whose values carry their numbers inline: the checked result
// is written over the destination register when that register holds no record (a u256 only
// over a u256), else set as a new value. The path gives way to the generic one wherever that one
// would raise or read through a storage form, so values, effort and exceptions stay its own.
//
// A generation's value V is a FormValue; its register set gives Mutable(r) (null when absent)
// and Set(r, v).
// The handlers that take these paths have generic ones beside them (held_generic.h).

#include <cstdint>
#include <type_traits>

#include "ulvo/runtime/common/checked.h"
#include "ulvo/runtime/common/datatype_codes.h"
#include "ulvo/runtime/common/form_value.h"
#include "ulvo/runtime/common/number_paths.h"
#include "ulvo/runtime/common/u256.h"

namespace ulvo::runtime::held {

// The operations are those of the direct paths.
using direct::Arith;

// f(a, b) with the numbers of x and y when both are in-place numbers of one memory form; false
// otherwise.
template <class V, class F>
[[gnu::always_inline]] inline bool visit(const V& x, const V& y, F&& f) {
    using Form = decltype(x.form());
    if (x.form() != y.form()) {
        return false;
    }
    switch (x.form()) {
    case Form::MemoryU64:
        return f(x.as_u64(), y.as_u64());
    case Form::MemoryI64:
        return f(x.as_i64(), y.as_i64());
    case Form::MemoryU256:
        return f(x.as_u256(), y.as_u256());
    default:
        return false;
    }
}

// v into register r: over the value there when that holds no record, else as a new value.
template <class V, class Set, class T>
[[gnu::always_inline]] inline void put(Set& regs, uint8_t r, const T& v) {
    using Form = decltype(V().form());
    if constexpr (std::is_same_v<T, bool>) {
        put_word<V>(regs, r, Form::MemoryBool, uint64_t{v});
    } else if constexpr (std::is_same_v<T, uint64_t>) {
        put_word<V>(regs, r, Form::MemoryU64, v);
    } else if constexpr (std::is_same_v<T, int64_t>) {
        put_word<V>(regs, r, Form::MemoryI64, static_cast<uint64_t>(v));
    } else {
        static_assert(std::is_same_v<T, U256>);
        V* slot = regs.Mutable(r);
        if (slot != nullptr && slot->form() == Form::MemoryU256) {
            slot->set_u256(v);
            return;
        }
        regs.Set(r, V::U256(v));
    }
}

// What rewrite(args...) gives where the register holds no value in place: into a register not
// written yet in this call (as every one is at its start) in place, over a record as Set writes
// it, releasing the record; false, with nothing written, where the set must grow to reach r.
// Out of line, so that the quick paths that write through rewrite keep a small frame.
template <class V, class Set, class... Args>
[[gnu::noinline]] bool rewrite_rest(Set& regs, uint8_t r, const Args&... args) {
    V v;
    v.rewrite(args...);
    // A record is in a register written already.
    if (V* slot = regs.Mutable(r); slot != nullptr && slot->object()) {
        *slot = std::move(v);
        return true;
    }
    if constexpr (requires { regs.SetPlain(r, v); }) {
        return regs.SetPlain(r, v);
    } else {
        return false;
    }
}

// The first try of rewrite and rewrite_any: over a value held in place, with no call; false,
// with nothing written, elsewhere.
template <class V, class Set, class... Args>
[[gnu::always_inline]] inline bool rewrite_in_place(Set& regs, uint8_t r, const Args&... args) {
    if constexpr (requires { regs.RewriteHeld(r, args...); }) {
        return regs.RewriteHeld(r, args...);
    } else {
        V* slot = regs.Mutable(r);
        if (slot == nullptr || slot->object()) {
            return false;
        }
        slot->rewrite(args...);
        return true;
    }
}

// What rewrite(args...) of a value gives, over register r where that holds no record (a value
// in place, or none where the set puts one in place), as put_word or put_in_place leaves it
// there; false, with nothing written, elsewhere. A quick path that writes through it alone makes
// no call, so that the runs of them need no frame; the step's handler writes the other registers.
template <class V, class Set, class... Args>
[[gnu::always_inline]] inline bool rewrite(Set& regs, uint8_t r, const Args&... args) {
    if (rewrite_in_place<V>(regs, r, args...)) [[likely]] {
        return true;
    }
    // A register not written yet in this call, as every one is at its start.
    if constexpr (requires(const V& v) {
                      regs.RewriteHeld(r, args...);
                      regs.SetPlain(r, v);
                  }) {
        V v;
        v.rewrite(args...);
        return regs.SetPlain(r, v);
    } else {
        return false;
    }
}

// rewrite, and over a record as well, which it releases out of line: false, with nothing
// written, only where the set must grow to reach r. For the loads that often write over a record
// an earlier step left; the call costs the other steps their small frame.
template <class V, class Set, class... Args>
[[gnu::always_inline]] inline bool rewrite_any(Set& regs, uint8_t r, const Args&... args) {
    if (rewrite_in_place<V>(regs, r, args...)) [[likely]] {
        return true;
    }
    return rewrite_rest<V>(regs, r, args...);
}

// How a result is written: wherever put_word puts it, or over a value held in place alone.
enum class Put { Any, Over };

// The word of form f into register r as `How` writes it: false where it is not written.
template <Put How, class V, class Set, class Form>
[[gnu::always_inline]] inline bool put_as(Set& regs, uint8_t r, Form f, uint64_t u) {
    if constexpr (How == Put::Over) {
        return rewrite<V>(regs, r, f, u);
    } else {
        put_word<V>(regs, r, f, u);
        return true;
    }
}

// The zero value of the primitive of code p into register r where a value holds it in place
// (a truth value, a u64 or an i64); false, with nothing written, for any other code, and with
// Put::Over where r holds no value in place.
template <class V, Put How = Put::Any, class Set>
[[gnu::always_inline]] inline bool put_zero(Set& regs, uint8_t r, uint8_t p) {
    using Form = decltype(V().form());
    switch (static_cast<descriptors::Primitive>(p)) {
    case descriptors::Primitive::Bool:
        return put_as<How, V>(regs, r, Form::MemoryBool, 0);
    case descriptors::Primitive::U64:
        return put_as<How, V>(regs, r, Form::MemoryU64, 0);
    case descriptors::Primitive::I64:
        return put_as<How, V>(regs, r, Form::MemoryI64, 0);
    default:
        return false;
    }
}

// The arithmetic of x and y (y is x for Incr and Decr) into register dst; false when the
// generic path must run: the operands are not in-place numbers of one form, or the operation
// fails.
template <Arith Op, class V, class Set>
[[gnu::always_inline]] inline bool arith_into(Set& regs, uint8_t dst, const V& x, const V& y) {
    return visit(x, y, [&](const auto& a, const auto& b) {
        return direct::arith_to(Op, a, b, [&](const auto& r) { put<V>(regs, dst, r); });
    });
}

// arith_into for two memory u64s alone: the handlers try it first and leave every other case
// to arith_into and the generic path, out of line, so that the common case runs in a small frame.
// With Put::Over, false also where dst holds no value in place, with nothing written.
template <Arith Op, Put How = Put::Any, class V, class Set>
[[gnu::always_inline]] inline bool u64_into(Set& regs, uint8_t dst, const V& x, const V& y) {
    using Form = decltype(x.form());
    if (x.form() != Form::MemoryU64 || y.form() != Form::MemoryU64) {
        return false;
    }
    uint64_t r;
    if (!direct::word_arith(Op, x.as_u64(), y.as_u64(), r)) {
        return false;
    }
    return put_as<How, V>(regs, dst, Form::MemoryU64, r);
}

} // namespace ulvo::runtime::held
