#pragma once

// The frequent instruction pairs of the generations whose registers hold their values in place
// and whose instructions cost alike (0.4.0 and 0.3.2), run as one step (fused_pairs): a pointer
// loaded for the JUMP or constant that reads it, arithmetic, a count, a zero made or DEST before
// arithmetic, a count, a COPY, a DEST, a zero made or a pointer load. Each step's quick path does
// its instruction's whole work or gives none having done nothing; none of them charges anything or
// fails, and each costs its opcode's own, from its row. NOT, JUMPI and the comparisons charge a
// method before their own cost, and pay no more as pairs than apart: they run as their own, or in
// the covered runs below, which check their charges first. A quick path writes its result only
// over a register that holds no record (held::rewrite), so that it makes no call and a run needs
// no frame; into any other register its step runs its handler. A pointer or constant load writes
// over a record too (held::rewrite_any), releasing it out of line.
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
#include <string_view>

#include "ulvo/runtime/common/flat_list_quick.h"
#include "ulvo/runtime/common/form_value.h"
#include "ulvo/runtime/common/fused_pairs.h"
#include "ulvo/runtime/common/held_number.h"
#include "ulvo/runtime/common/loop.h"
#include "ulvo/runtime/common/method_code.h"
#include "ulvo/runtime/common/op_info.h"
#include "ulvo/runtime/common/quick_special.h"

namespace ulvo::runtime::held_steps {

using Args = std::span<const uint8_t>;
using Quick = std::optional<Continuation>;

template <class R> struct Steps {
    using Scope = typename R::Scope;
    using Value = typename R::Value;
    using Form = decltype(Value().form());

    [[gnu::always_inline]] static Quick dest(Scope&, Args) { return Continuation::done(); }

    // The usual load of a one-byte pointer.
    [[gnu::always_inline]] static Quick ldptr1(Scope& s, Args a) {
        if (a.size() != 2) [[unlikely]] {
            return std::nullopt;
        }
        if (held::rewrite_any<Value>(s.memory, a[0], Form::Pointer, uint64_t{a[1]})) [[likely]] {
            return Continuation::done();
        }
        return std::nullopt;
    }

    [[gnu::always_inline]] static Quick jump(Scope& s, Args a) {
        if (const Value& t = R::reg(s, a[0]); t.form() == Form::Pointer) [[likely]] {
            return Continuation::jump_done(t.as_u64());
        }
        return std::nullopt;
    }

    // LMAKE or CONST of a value held in place.
    [[gnu::always_inline]] static Quick constant(Scope& s, Args a) {
        if (const Value& p = R::reg(s, a[1]); p.form() == Form::Pointer) [[likely]] {
            if (const Value* v = R::constant(s, p.as_u64());
                v != nullptr && held::rewrite_any<Value>(s.memory, a[0], *v)) [[likely]] {
                return Continuation::done();
            }
        }
        return std::nullopt;
    }

    // PMAKE of a primitive whose zero is held in place.
    [[gnu::always_inline]] static Quick zero(Scope& s, Args a) {
        if (held::put_zero<Value, held::Put::Over>(s.memory, a[0], a[1])) [[likely]] {
            return Continuation::done();
        }
        return std::nullopt;
    }

    // A memorable bool or number held in place is its own copy.
    [[gnu::always_inline]] static Quick copy(Scope& s, Args a) {
        const Value& v = R::reg(s, a[1]);
        if (v.has(R::memorable) && quick::kind_of(v.form()) != quick::Kind::None &&
            held::rewrite<Value>(s.memory, a[0], v)) [[likely]] {
            return Continuation::done();
        }
        return std::nullopt;
    }

    // INCR and DECR of a memory u64.
    template <held::Arith Op> [[gnu::always_inline]] static Quick step(Scope& s, Args a) {
        const Value& x = R::reg(s, a[0]);
        if (held::u64_into<Op, held::Put::Over>(s.memory, a[0], x, x)) [[likely]] {
            return Continuation::done();
        }
        return std::nullopt;
    }

    // ADD, SUB, MUL and MOD of two memory u64s.
    template <held::Arith Op> [[gnu::always_inline]] static Quick arith(Scope& s, Args a) {
        if (held::u64_into<Op, held::Put::Over>(s.memory, a[0], R::reg(s, a[1]), R::reg(s, a[2])))
            [[likely]] {
            return Continuation::done();
        }
        return std::nullopt;
    }
};

// The opcodes of the pairs in a generation's numbering; `constant` is LMAKE or CONST.
struct Codes {
    uint8_t DEST, JUMP, LDPTR1, constant, COPY, INCR, DECR, ADD, SUB, MUL, MOD, PMAKE;
};
// The codes as a generation's rows number them, its literal load named `constant`.
template <const auto& rows> constexpr Codes codes_in(std::string_view constant) {
    return {.DEST = code_of(rows, "DEST"),
            .JUMP = code_of(rows, "JUMP"),
            .LDPTR1 = code_of(rows, "LDPTR1"),
            .constant = code_of(rows, constant),
            .COPY = code_of(rows, "COPY"),
            .INCR = code_of(rows, "INCR"),
            .DECR = code_of(rows, "DECR"),
            .ADD = code_of(rows, "ADD"),
            .SUB = code_of(rows, "SUB"),
            .MUL = code_of(rows, "MUL"),
            .MOD = code_of(rows, "MOD"),
            .PMAKE = code_of(rows, "PMAKE")};
}

// The traits of fused_pairs for a generation. Each opcode is bound with its table cost, which
// a first's quick success costs.
template <class R, Codes C> struct Pairs {
    using Reads = R;
    static constexpr Codes codes = C;
    using Scope = typename R::Scope;
    using S = Steps<R>;

    static constexpr std::array<uint64_t, 256> kBase = [] {
        std::array<uint64_t, 256> t{};
        for (const auto& o : R::op_rows) {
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
        t[C.MUL] = S::template arith<held::Arith::Mul>;
        t[C.MOD] = S::template arith<held::Arith::Mod>;
        t[C.PMAKE] = S::zero;
        return t;
    }();
    static const InstructionSet<Scope>& handlers() {
        static const InstructionSet<Scope> t = R::handler_set();
        return t;
    }
    static constexpr uint64_t base(uint8_t op) { return kBase[op]; }

    template <uint8_t Op, std::size_t N> using F = fused_pairs::First<Op, N>;
    using FirstRows =
        fused_pairs::Firsts<F<C.LDPTR1, 2>, F<C.DEST, 0>, F<C.INCR, 1>, F<C.DECR, 1>, F<C.ADD, 3>,
                            F<C.SUB, 3>, F<C.MUL, 3>, F<C.MOD, 3>, F<C.PMAKE, 2>>;
    using SecondCodes = fused_pairs::Seconds<C.JUMP, C.constant, C.INCR, C.DECR, C.ADD, C.SUB,
                                             C.MUL, C.MOD, C.COPY, C.LDPTR1, C.DEST, C.PMAKE>;
};

// The opcodes of the covered runs; the comparisons' method codes are those of every generation.
struct CoveredCodes {
    uint8_t JUMPI, LT, GT, EQ, NOT, APPEND;
};
template <const auto& rows> constexpr CoveredCodes covered_codes_in() {
    return {.JUMPI = code_of(rows, "JUMPI"),
            .LT = code_of(rows, "LT"),
            .GT = code_of(rows, "GT"),
            .EQ = code_of(rows, "EQ"),
            .NOT = code_of(rows, "NOT"),
            .APPEND = code_of(rows, "APPEND")};
}

// Runs whose steps charge more than their base or take call memory, beside the pairs P: truth
// tests ([DEST] a comparison of two u64s, [its NOT], [a pointer load] and the JUMPI on the bool,
// or NOT or a pointer load alone before the JUMPI), and the building of a range's list (its test,
// the APPEND, the counts and the jump back). Each comparison, NOT and JUMPI charges its quick
// method before its own cost. A covered run is taken only where the call stack has a frame's room
// and the lent count covers the most that all its steps may charge, so that none of them is
// refused in either order; the loop then charges the steps done as one, which it never refuses,
// and never charges them apart. Where the count does not cover them the first runs alone, as
// does every step after it. A row with no comparison, NOT or JUMPI (counts, sums, an append)
// runs as fused_pairs' runs do, unchecked: each of its steps but the last costs its base.
// `Rows` are the covered rows a generation takes whole; the row shapes below them may be joined
// into others (`in`).
//
// The adapter R gives besides: costs (the quick method costs), room (the call stack can take a
// frame), lends (the count lent to the call has n left, with nothing charged) and entries (the
// FlatEntries of a memory list value).
template <class P, CoveredCodes T> struct Covered {
    using R = typename P::Reads;
    static constexpr Codes C = P::codes;
    static constexpr Codes codes = C;
    using Scope = typename R::Scope;
    using Value = typename R::Value;
    using Form = decltype(Value().form());
    using Run = typename BoundCode<Scope>::Run;

    static constexpr uint8_t method_of(uint8_t op) {
        return op == T.LT ? method_code::kLt : op == T.GT ? method_code::kGt : method_code::kEq;
    }

    // Quick paths that charge nothing: what they give includes their method's cost beside their
    // opcode's own, which the run's check covers.
    template <uint8_t Op> [[gnu::always_inline]] static Quick compare(Scope& s, Args a) {
        constexpr uint8_t code = method_of(Op);
        const Value& x = R::reg(s, a[1]);
        const Value& y = R::reg(s, a[2]);
        const quick::Costs::Entry& m = R::costs(s).at(quick::Kind::U64, code);
        if (x.form() != Form::MemoryU64 || y.form() != Form::MemoryU64 || !m.present) {
            return std::nullopt;
        }
        const bool r = code == method_code::kLt   ? x.as_u64() < y.as_u64()
                       : code == method_code::kGt ? x.as_u64() > y.as_u64()
                                                  : x.as_u64() == y.as_u64();
        // A loop's test often writes over a record its body left in the register: the write
        // takes the call there.
        put_word<Value>(s.memory, a[0], Form::MemoryBool, uint64_t{r});
        return Continuation::done(m.cost);
    }
    [[gnu::always_inline]] static const quick::Costs::Entry* truth(Scope& s, const Value& v) {
        const quick::Costs::Entry& m = R::costs(s).at(quick::Kind::Bool, method_code::kBool);
        return v.form() == Form::MemoryBool && m.present ? &m : nullptr;
    }
    [[gnu::always_inline]] static Quick not_(Scope& s, Args a) {
        const Value& v = R::reg(s, a[1]);
        const quick::Costs::Entry* m = truth(s, v);
        if (m == nullptr) {
            return std::nullopt;
        }
        put_word<Value>(s.memory, a[0], Form::MemoryBool, uint64_t{!v.as_bool()});
        return Continuation::done(m->cost);
    }
    // A taken jump to a register that holds no pointer raises: the JUMPI runs alone then.
    [[gnu::always_inline]] static Quick jumpi(Scope& s, Args a) {
        const Value& v = R::reg(s, a[1]);
        const quick::Costs::Entry* m = truth(s, v);
        if (m == nullptr) {
            return std::nullopt;
        }
        // Not taken, it costs its method alone.
        if (!v.as_bool()) {
            return Continuation::ok(m->cost);
        }
        const Value& t = R::reg(s, a[0]);
        if (t.form() != Form::Pointer) {
            return std::nullopt;
        }
        Continuation c = Continuation::jump_done(t.as_u64());
        c.consumed = m->cost;
        return c;
    }
    // An element appended where the call memory takes its entry and the list has room for it;
    // else nothing is changed, and the APPEND runs alone to refuse it or to grow the list.
    [[gnu::always_inline]] static Quick append(Scope& s, Args a) {
        if (quick_list::append_in_room(R::reg(s, a[0]), R::reg(s, a[1]), R::entries)) {
            return Continuation::done();
        }
        return std::nullopt;
    }

    static constexpr fused_pairs::QuickPaths<Scope> quick = [] {
        fused_pairs::QuickPaths<Scope> t = P::quick;
        t[T.LT] = compare<T.LT>;
        t[T.GT] = compare<T.GT>;
        t[T.EQ] = compare<T.EQ>;
        t[T.NOT] = not_;
        t[T.JUMPI] = jumpi;
        t[T.APPEND] = append;
        return t;
    }();
    static const InstructionSet<Scope>& handlers() { return P::handlers(); }
    static constexpr uint64_t base(uint8_t op) { return P::base(op); }

    // The most a step charges: its base, and a test's method.
    template <class Step> static uint64_t most(Scope& s) {
        constexpr uint8_t op = Step::op;
        if constexpr (op == T.LT || op == T.GT || op == T.EQ) {
            return P::kBase[op] + R::costs(s).at(quick::Kind::U64, method_of(op)).cost;
        } else if constexpr (op == T.NOT || op == T.JUMPI) {
            return P::kBase[op] + R::costs(s).at(quick::Kind::Bool, method_code::kBool).cost;
        } else {
            return P::kBase[op];
        }
    }

    template <class First, class... Seconds> static Continuation run(Scope& s, Args a) {
        const Args first = a.first(First::n);
        if (!R::room(s) || !R::lends(s, (most<First>(s) + ... + most<Seconds>(s)))) [[unlikely]] {
            return fused_pairs::first_alone<Covered>(s, first, First::op);
        }
        const Quick c = fused_pairs::run_quick<quick[First::op]>(s, first);
        if (!c) [[unlikely]] {
            return fused_pairs::first_alone<Covered>(s, first, First::op);
        }
        std::size_t at = First::n;
        Continuation last = *c;
        // The loop adds the first's base to what the seconds cost.
        uint64_t seconds = c->cost(base(First::op)) - base(First::op);
        unsigned extra = 0;
        (fused_pairs::then<Covered, Seconds>(s, a, 0, at, last, seconds, extra) && ...);
        return fused_pairs::finished(*c, seconds, last, extra, sizeof...(Seconds));
    }

    template <uint8_t Op, std::size_t N> using F = fused_pairs::First<Op, N>;
    template <uint8_t Op, std::size_t N> using Then = fused_pairs::Then<Op, N>;
    template <class... Rows> using RunRows = fused_pairs::RunRows<Rows...>;
    template <class... Rows> using RunOf = fused_pairs::RunOf<Rows...>;
    using Load = Then<C.LDPTR1, 2>;
    using Jumpi = Then<T.JUMPI, 2>;
    using Not = Then<T.NOT, 2>;
    // The longer of two rows with the same start comes first.
    // A comparison, [its NOT], tested by a JUMPI on a pointer loaded after them, from the DEST
    // of a loop's test or without.
    template <uint8_t Cmp, class... N>
    using Test = RunOf<F<C.DEST, 0>, Then<Cmp, 3>, N..., Load, Jumpi>;
    template <uint8_t Cmp, class... N> using Tested = RunOf<F<Cmp, 3>, N..., Load, Jumpi>;
    template <uint8_t Cmp>
    using Tests = RunRows<Test<Cmp, Not>, Test<Cmp>, Tested<Cmp, Not>, Tested<Cmp>>;
    // The same, and the JUMPI on a pointer loaded before the test.
    template <uint8_t Cmp>
    using Compares = RunRows<Test<Cmp, Not>, Test<Cmp>, RunOf<F<C.DEST, 0>, Then<Cmp, 3>, Jumpi>,
                             Tested<Cmp, Not>, Tested<Cmp>, RunOf<F<Cmp, 3>, Jumpi>>;
    // A count, a pair of counts or a DEST with one, then a JUMP back; an element appended and
    // counted.
    template <uint8_t Count>
    using Counts = fused_pairs::CountsOf<Count, C.INCR, C.DECR, C.DEST, C.LDPTR1, C.JUMP>;
    using Append = fused_pairs::AppendedOf<T.APPEND, C.INCR, C.DECR, C.LDPTR1, C.JUMP>;
    // A constant loaded, summed and copied.
    template <uint8_t Sum> using Sums = fused_pairs::SumsOf<Sum, C.LDPTR1, C.constant, C.COPY>;
    using Rows = typename fused_pairs::Joined<
        Compares<T.LT>, Compares<T.GT>, Compares<T.EQ>, RunRows<Append>,
        RunRows<RunOf<F<T.NOT, 2>, Load, Jumpi>, RunOf<F<C.LDPTR1, 2>, Jumpi>>>::type;

    // A row with no step that charges a method needs no check.
    template <class First, class... Seconds> static constexpr bool charges_method() {
        constexpr auto method = [](uint8_t op) {
            return op == T.LT || op == T.GT || op == T.EQ || op == T.NOT || op == T.JUMPI;
        };
        return method(First::op) || (method(Seconds::op) || ...);
    }
    template <class First, class... Seconds>
    static InstructionFunc<Scope> handler(fused_pairs::RunOf<First, Seconds...> row) {
        if constexpr (charges_method<First, Seconds...>()) {
            return run<First, Seconds...>;
        } else {
            return fused_pairs::run_handler<Covered>(row);
        }
    }
    template <class... Rows> static Run in(std::span<const Instruction> from, RunRows<Rows...>) {
        Run r;
        const auto make = [](auto row) { return handler(row); };
        ((fused_pairs::matches<Covered>(from, Rows{}) &&
          (r = fused_pairs::bound_run<Covered>(from, Rows{}, handler(Rows{}), make), true)) ||
         ...);
        return r;
    }
    // The covered run that starts at the first of `from`, or none.
    static Run at(std::span<const Instruction> from) { return in(from, Rows{}); }
};

} // namespace ulvo::runtime::held_steps
