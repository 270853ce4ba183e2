#pragma once

// The frequent instruction pairs of the generations whose registers hold their values in place
// and whose instructions cost alike (0.4.0 and 0.3.2), run as one step (fused_pairs): a pointer
// loaded for the JUMP or constant that reads it, a sum, count or DEST before a sum, a count, a
// COPY or a pointer load. Each step's quick path does its instruction's whole work or gives none
// having done nothing; none of them charges anything or fails. NOT, JUMPI and the comparisons
// charge a method before their own cost, and pay no more as pairs than apart: they run as their
// own.
//
// Written against an adapter R:
//   types   Scope (the call scope, with its `memory`), Value
//   values  reg (a register), memorable (the flag of a value that may be copied),
//           constant (the constant or literal at a pointer held in place, or null),
//           op_rows (the opcode table), handler_set (a new handler table)

#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "ulvo/runtime/common/form_value.h"
#include "ulvo/runtime/common/fused_pairs.h"
#include "ulvo/runtime/common/held_number.h"
#include "ulvo/runtime/common/loop.h"
#include "ulvo/runtime/common/op_info.h"
#include "ulvo/runtime/common/quick_special.h"

namespace ulvo::runtime::held_steps {

using Args = std::span<const uint8_t>;
using Quick = std::optional<Continuation>;

template <class R> struct Steps {
    using Scope = typename R::Scope;
    using Value = typename R::Value;
    using Form = decltype(Value().form());

    [[gnu::always_inline]] static Quick dest(Scope&, Args) { return Continuation::ok(1); }

    // The usual load of a one-byte pointer.
    [[gnu::always_inline]] static Quick ldptr1(Scope& s, Args a) {
        if (a.size() != 2) [[unlikely]] {
            return std::nullopt;
        }
        put_word<Value>(s.memory, a[0], Form::Pointer, a[1]);
        return Continuation::ok(10);
    }

    [[gnu::always_inline]] static Quick jump(Scope& s, Args a) {
        if (const Value& t = R::reg(s, a[0]); t.form() == Form::Pointer) [[likely]] {
            return Continuation::jump(10, t.as_u64());
        }
        return std::nullopt;
    }

    // LMAKE or CONST of a value held in place.
    [[gnu::always_inline]] static Quick constant(Scope& s, Args a) {
        if (const Value& p = R::reg(s, a[1]); p.form() == Form::Pointer) [[likely]] {
            if (const Value* v = R::constant(s, p.as_u64())) [[likely]] {
                put_in_place(s.memory, a[0], *v);
                return Continuation::ok(20);
            }
        }
        return std::nullopt;
    }

    // A memorable bool or number held in place is its own copy.
    [[gnu::always_inline]] static Quick copy(Scope& s, Args a) {
        const Value& v = R::reg(s, a[1]);
        if (v.has(R::memorable) && quick::kind_of(v.form()) != quick::Kind::None) [[likely]] {
            put_in_place(s.memory, a[0], v);
            return Continuation::ok(5);
        }
        return std::nullopt;
    }

    // INCR and DECR of a memory u64.
    template <held::Arith Op> [[gnu::always_inline]] static Quick step(Scope& s, Args a) {
        const Value& x = R::reg(s, a[0]);
        if (held::u64_into<Op>(s.memory, a[0], x, x)) [[likely]] {
            return Continuation::ok(10);
        }
        return std::nullopt;
    }

    // ADD and SUB of two memory u64s.
    template <held::Arith Op> [[gnu::always_inline]] static Quick arith(Scope& s, Args a) {
        if (held::u64_into<Op>(s.memory, a[0], R::reg(s, a[1]), R::reg(s, a[2]))) [[likely]] {
            return Continuation::ok(20);
        }
        return std::nullopt;
    }
};

// The opcodes of the pairs in a generation's numbering; `constant` is LMAKE or CONST.
struct Codes {
    uint8_t DEST, JUMP, LDPTR1, constant, COPY, INCR, DECR, ADD, SUB;
};

// The traits of fused_pairs for a generation. Each opcode is bound with its table cost, which
// a first's quick success costs.
template <class R, Codes C> struct Pairs {
    using Scope = typename R::Scope;
    using S = Steps<R>;

    static constexpr std::array<uint64_t, 256> kBase = [] {
        std::array<uint64_t, 256> t{};
        for (const OpInfo& o : R::op_rows) {
            t[o.code] = o.cost;
        }
        return t;
    }();

    static constexpr fused_pairs::QuickPaths<Scope> quick = [] {
        fused_pairs::QuickPaths<Scope> t{};
        t[C.DEST] = S::dest;
        t[C.JUMP] = S::jump;
        t[C.LDPTR1] = S::ldptr1;
        t[C.constant] = S::constant;
        t[C.COPY] = S::copy;
        t[C.INCR] = S::template step<held::Arith::Incr>;
        t[C.DECR] = S::template step<held::Arith::Decr>;
        t[C.ADD] = S::template arith<held::Arith::Add>;
        t[C.SUB] = S::template arith<held::Arith::Sub>;
        return t;
    }();
    static const InstructionSet<Scope>& handlers() {
        static const InstructionSet<Scope> t = R::handler_set();
        return t;
    }
    static uint64_t base(uint8_t op) { return kBase[op]; }

    template <uint8_t Op, std::size_t N> using F = fused_pairs::First<Op, N>;
    using FirstRows = fused_pairs::Firsts<F<C.LDPTR1, 2>, F<C.DEST, 0>, F<C.INCR, 1>, F<C.DECR, 1>,
                                          F<C.ADD, 3>, F<C.SUB, 3>>;
    using SecondCodes =
        fused_pairs::Seconds<C.JUMP, C.constant, C.INCR, C.DECR, C.ADD, C.SUB, C.COPY, C.LDPTR1>;
};

} // namespace ulvo::runtime::held_steps
