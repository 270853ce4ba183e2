#pragma once

// The direct paths of the number instructions, alike in every generation with call scopes:
// arithmetic on two numbers of one type without a fresh boxed result, and the comparisons
// LT, GT and EQ (the number methods of codes 4, 5 and 6) without the method call. A direct
// path gives way to the generic one wherever that one raises, so values, effort and
// exceptions stay the generic path's.
//
// The generation's number adapter `N` provides
//     template <class F> static bool visit(const Register& x, const Register& y, F&& f);
// which, when x and y are numbers of one type (the same `Type()`), calls
// f(std::type_identity<M>{}, a, b) with their values and the memory class M of that type, and
// returns what f returns (else false);
//     template <class M> static const Method* method(Machine&, const Register& x, uint8_t code);
// the built-in method a comparison calls on x, a number of class M; and `using Bool`, the
// memory bool class.
// Memory classes have `make(v)` and `set_data(v)`. The scope provides `memory`, `reg(r)`,
// `set(r, v)` and `machine`, whose `CanPush()` and `meterComputeOp(cost)` are those of a
// method call.

#include <concepts>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <type_traits>
#include <typeinfo>
#include <utility>

#include "ulvo/runtime/common/checked.h"
#include "ulvo/runtime/common/exact_class.h"
#include "ulvo/runtime/common/u256.h"

namespace ulvo::runtime::direct {

enum class Arith : uint8_t { Add, Sub, Mul, Div, Mod, Incr, Decr };

// u64 and i64 without building an exception: false where the checked operation fails, and the
// generic path then raises its exception.
template <Word64 T> [[gnu::always_inline]] inline bool word_arith(Arith op, T x, T y, T& r) {
    switch (op) {
    case Arith::Add:
        return !__builtin_add_overflow(x, y, &r);
    case Arith::Sub:
        return !__builtin_sub_overflow(x, y, &r);
    case Arith::Mul:
        return !__builtin_mul_overflow(x, y, &r);
    case Arith::Incr:
        return !__builtin_add_overflow(x, T{1}, &r);
    case Arith::Decr:
        return !__builtin_sub_overflow(x, T{1}, &r);
    case Arith::Div:
    case Arith::Mod:
        break;
    }
    if (y == 0 || (std::is_signed_v<T> && y == T(-1) && x == std::numeric_limits<T>::min())) {
        return false;
    }
    r = op == Arith::Div ? x / y : x % y;
    return true;
}

// The operation on words p and q of the kind of T into register `dst` of `memory` as a word of
// kind `k` (INCR and DECR: p changed in place); false where it fails or dst takes no word inline.
template <Arith Op, Word64 T, class Memory, class Kind>
[[gnu::always_inline]] inline bool word_arith_into(Memory& memory, uint8_t dst, Kind k, uint64_t* p,
                                                   const uint64_t* q) {
    constexpr bool one = Op == Arith::Incr || Op == Arith::Decr;
    T r;
    if (!word_arith(Op, static_cast<T>(*p), static_cast<T>(*q), r)) {
        return false;
    }
    if constexpr (one) {
        *p = static_cast<uint64_t>(r);
        return true;
    } else {
        return memory.set_word_inline(dst, k, static_cast<uint64_t>(r));
    }
}

// u256 the same way: false where the checked operation fails, with r then unspecified.
[[gnu::always_inline]] inline bool u256_arith(Arith op, const U256& x, const U256& y, U256& r) {
    switch (op) {
    case Arith::Add:
        return !add_overflow(x, y, r);
    case Arith::Sub:
        return !sub_overflow(x, y, r);
    case Arith::Mul:
        return !mul_overflow(x, y, r);
    case Arith::Incr:
        return !add_overflow(x, U256(1), r);
    case Arith::Decr:
        return !sub_overflow(x, U256(1), r);
    case Arith::Div:
    case Arith::Mod:
        break;
    }
    if (y.is_zero()) {
        return false;
    }
    auto [q, m] = divmod(x, y);
    r = op == Arith::Div ? q : m;
    return true;
}

// The u256 arithmetic of registers x and y (y is x for INCR and DECR) of `memory` into dst, when
// both hold memory u256s, in place or in their registers: the result is written in place, with
// no register made. False, with nothing written, when the generic path must run. The set's own
// memory_u256 and put_memory_u256 read and write the registers.
template <class Memory>
[[gnu::always_inline]] inline bool u256_into(Memory& memory, uint8_t dst, uint8_t x, uint8_t y,
                                             Arith op) {
    const U256* p = memory_u256(memory, x);
    const U256* q = x == y ? p : memory_u256(memory, y);
    U256 r;
    if (p == nullptr || q == nullptr || !u256_arith(op, *p, *q, r)) {
        return false;
    }
    put_memory_u256(memory, dst, r);
    return true;
}

template <class T> Checked<T> arith(Arith op, const T& x, const T& y) {
    switch (op) {
    case Arith::Add:
        return checked_add(x, y);
    case Arith::Sub:
        return checked_sub(x, y);
    case Arith::Mul:
        return checked_mul(x, y);
    case Arith::Div:
        return checked_div(x, y);
    case Arith::Mod:
        return checked_mod(x, y);
    case Arith::Incr:
        return checked_incr(x);
    case Arith::Decr:
        break;
    }
    return checked_decr(x);
}

// LT, GT and EQ by method code (4, 5, 6); i64 compares signed.
template <class T> bool compare(uint8_t code, const T& x, const T& y) {
    return code == 4 ? x < y : code == 5 ? x > y : x == y;
}

// The result of op on x and y handed to `put`; false, with nothing handed, when the operation
// fails. u64 and i64 take the way without a checked result.
template <class T, class Put>
[[gnu::always_inline]] inline bool arith_to(Arith op, const T& x, const T& y, Put&& put) {
    if constexpr (Word64<T>) {
        T r;
        if (!word_arith(op, x, y, r)) {
            return false;
        }
        put(r);
    } else if constexpr (std::is_same_v<T, U256>) {
        U256 r;
        if (!u256_arith(op, x, y, r)) {
            return false;
        }
        put(r);
    } else {
        auto r = arith(op, x, y);
        if (!r) {
            return false;
        }
        put(std::move(*r));
    }
    return true;
}

// Whether the scope's memory holds values of memory class M as words in place
// (`common/word_slots.h`): the scope then names their kind, `Scope::word_kind<M>()`.
template <class M, class Scope>
concept WordClass = requires {
    Scope::template word_kind<M>();
};

// The value of class M (exactly) that register r alone holds, which may change in place since
// nothing else can see it; null otherwise.
template <class M, class Scope> [[gnu::always_inline]] inline M* sole(Scope& s, uint8_t r) {
    // A word in place is no value of a class.
    if (s.memory.word(r) != nullptr) {
        return nullptr;
    }
    const auto& p = s.memory.get(r);
    return p && p.use_count() == 1 && is_exactly<M>(*p) ? static_cast<M*>(p.get()) : nullptr;
}

// Writes v into register r: in place when r alone holds a memory value of class M, otherwise
// as a new M.
template <class M, class Scope, class V>
[[gnu::always_inline]] inline void put(Scope& s, uint8_t r, V&& v) {
    if constexpr (WordClass<M, Scope>) {
        s.memory.set_word(r, Scope::template word_kind<M>(), static_cast<uint64_t>(v));
        return;
    }
    if (M* m = sole<M>(s, r)) {
        m->set_data(std::forward<V>(v));
        return;
    }
    s.set(r, M::make(std::forward<V>(v)));
}

// Writes pointer v into register r: in place when r alone holds a pointer of class P.
template <class P, class Scope>
[[gnu::always_inline]] inline void put_pointer(Scope& s, uint8_t r, uint64_t v) {
    if constexpr (WordClass<P, Scope>) {
        s.memory.set_word(r, Scope::template word_kind<P>(), v);
        return;
    }
    const auto& p = s.memory.get(r);
    if (p && p.use_count() == 1 && is_exactly<P>(*p)) [[likely]] {
        static_cast<P&>(*p).value = v;
        return;
    }
    s.set(r, std::make_shared<P>(v));
}

// The arithmetic of x and y (y is x for INCR and DECR) into dst; false when the generic path
// must run: operands not numbers of one type, or the operation fails.
template <class N, class Scope, class Register>
bool arith_into(Scope& s, uint8_t dst, const Register& x, const Register& y, Arith op) {
    return N::visit(
        x, y,
        [&]<class M>(std::type_identity<M>, const auto& a, const auto& b)
            __attribute__((always_inline)) {
                return arith_to(op, a, b,
                                [&](auto&& r) { put<M>(s, dst, std::forward<decltype(r)>(r)); });
            });
}

// arith_into for two registers of the exact memory u64 class N::U64 alone (N::u64 reads one):
// inline, so that the common case runs in the handler's own small frame and every other case
// goes to arith_into and the generic path out of line.
template <class N, class Scope, class Register>
[[gnu::always_inline]] inline bool u64_into(Scope& s, uint8_t dst, const Register& x,
                                            const Register& y, Arith op) {
    using U = typename N::U64;
    if (!is_exactly<U>(x) || !is_exactly<U>(y)) {
        return false;
    }
    uint64_t r;
    if (!word_arith(op, N::u64(x), N::u64(y), r)) {
        return false;
    }
    put<U>(s, dst, r);
    return true;
}

// arith_into for two registers of the exact memory class M, read without a virtual call, so
// that a wide number takes no walk over the forms; false where arith_into would be, or where
// either is of another class and arith_into must look.
template <class M, class Scope, class Register>
[[gnu::always_inline]] inline bool exact_into(Scope& s, uint8_t dst, const Register& x,
                                              const Register& y, Arith op) {
    if (!is_exactly<M>(x) || !is_exactly<M>(y)) {
        return false;
    }
    const auto into = [&](auto&& r) __attribute__((always_inline)) {
        put<M>(s, dst, std::forward<decltype(r)>(r));
    };
    return arith_to(op, static_cast<const M&>(x).M::Value(), static_cast<const M&>(y).M::Value(),
                    into);
}

// exact_into for the registers a and b (b is a for INCR and DECR) as the scope's memory holds
// them, with no register made for a word: false at once where either holds a word.
template <class M, class Scope>
[[gnu::always_inline]] inline bool exact_regs_into(Scope& s, uint8_t dst, uint8_t a, uint8_t b,
                                                   Arith op) {
    const auto* x = s.memory.held_register(a);
    const auto* y = s.memory.held_register(b);
    return x != nullptr && y != nullptr && *x && *y && exact_into<M>(s, dst, **x, **y, op);
}

// The comparison of registers a and b into dst, charged and bounded as the method call is;
// false when the generic path must run, which then raises what the call would.
template <class N, class Scope>
bool compare_into(Scope& s, uint8_t dst, uint8_t a, uint8_t b, uint8_t code) {
    const auto& x = *s.reg(a);
    return N::visit(
        x, *s.reg(b),
        [&]<class M>(std::type_identity<M>, const auto& p, const auto& q)
            __attribute__((always_inline)) {
                const auto* m = N::template method<M>(s.machine, x, code);
                if (m == nullptr || !s.machine.CanPush() || !s.machine.meterComputeOp(m->Cost)) {
                    return false;
                }
                put<typename N::Bool>(s, dst, compare(code, p, q));
                return true;
            });
}

// compare_into for x and y of the exact memory u64 class N::U64, inline; false exactly where
// compare_into would be.
template <class N, class Scope, class Register>
[[gnu::always_inline]] inline bool u64_compare_into(Scope& s, uint8_t dst, const Register& x,
                                                    const Register& y, uint8_t code) {
    const auto* m = N::template method<typename N::U64>(s.machine, x, code);
    if (m == nullptr || !s.machine.CanPush() || !s.machine.meterComputeOp(m->Cost)) {
        return false;
    }
    put<typename N::Bool>(s, dst, compare(code, N::u64(x), N::u64(y)));
    return true;
}

// The word paths, for a scope whose memory holds words: the adapter N also reads the word of
// a slot, held in place or read from a register of an exact memory class,
//     static std::optional<Word> word(Scope&, uint8_t r);
// names the kinds `kU64` and `kI64`, and gives the comparison method of a kind,
//     static const Method* word_method(Machine&, Kind, uint8_t code).

// The arithmetic of the words in registers a and b (b is a for INCR and DECR) into dst, as a
// word; false when the generic path must run.
template <class N, class Scope>
[[gnu::always_inline]] inline bool word_arith_into(Scope& s, uint8_t dst, uint8_t a, uint8_t b,
                                                   Arith op) {
    const auto x = N::word(s, a);
    // INCR and DECR read one register.
    const auto y = a == b ? x : N::word(s, b);
    if (!x || !y || x->kind != y->kind) {
        return false;
    }
    if (x->kind == N::kU64) {
        uint64_t r;
        if (!word_arith(op, x->value, y->value, r)) {
            return false;
        }
        s.memory.set_word(dst, N::kU64, r);
        return true;
    }
    if (x->kind == N::kI64) {
        int64_t r;
        if (!word_arith(op, static_cast<int64_t>(x->value), static_cast<int64_t>(y->value), r)) {
            return false;
        }
        s.memory.set_word(dst, N::kI64, static_cast<uint64_t>(r));
        return true;
    }
    return false;
}

// The comparison of the words in registers a and b into dst, charged and bounded as the method
// call is: true when done; false when the generic path must run, which then raises what the
// call would; none when the words are not numbers of one kind, and another direct path may.
template <class N, class Scope>
[[gnu::always_inline]] inline std::optional<bool>
word_compare_into(Scope& s, uint8_t dst, uint8_t a, uint8_t b, uint8_t code) {
    const auto x = N::word(s, a);
    const auto y = N::word(s, b);
    if (!x || !y || x->kind != y->kind || (x->kind != N::kU64 && x->kind != N::kI64)) {
        return std::nullopt;
    }
    const auto* m = N::word_method(s.machine, x->kind, code);
    if (m == nullptr || !s.machine.CanPush() || !s.machine.meterComputeOp(m->Cost)) {
        return false;
    }
    const bool r = x->kind == N::kU64 ? compare(code, x->value, y->value)
                                      : compare(code, static_cast<int64_t>(x->value),
                                                static_cast<int64_t>(y->value));
    put<typename N::Bool>(s, dst, r);
    return true;
}

} // namespace ulvo::runtime::direct
