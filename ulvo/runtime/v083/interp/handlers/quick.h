// The quick paths of the frequent instructions, shared by their handlers and the fused pairs:
// each does its instruction's whole work on words held in place and gives the continuation,
// or gives none having done nothing, and the handler's generic path runs. The generic handlers
// (`GenericInstructionSet`) run no quick path of a pointer load, constant, sum or comparison.
// Apart from a comparison's method charge, a quick path touches the routine's registers alone
// and never fails; it makes no call, so that it and the pairs need no frame of their own.

#pragma once

#include <optional>

#include "ulvo/runtime/v083/interp/handlers/support.h"

namespace ulvo::runtime::v083::quick {

using namespace handler_support;
using Quick = std::optional<Continuation>;

// The instruction's direct arithmetic, if it has one.
template <uint8_t Code> constexpr std::optional<direct::Arith> direct_arith() {
    switch (Code) {
    case op::ADD:
        return direct::Arith::Add;
    case op::SUB:
        return direct::Arith::Sub;
    case op::MUL:
        return direct::Arith::Mul;
    case op::DIV:
        return direct::Arith::Div;
    case op::MOD:
        return direct::Arith::Mod;
    case op::INCR:
        return direct::Arith::Incr;
    case op::DECR:
        return direct::Arith::Decr;
    default:
        return std::nullopt;
    }
}

[[gnu::always_inline]] inline Quick dest(Callscope&, Args) {
    return Continuation::done();
}

// LDPTR1 to LDPTR8 with exactly the bytes their format names, decoded without a loop.
template <std::size_t N> [[gnu::always_inline]] inline Quick ldptr(Callscope& s, Args a) {
    if (a.size() != N + 1) [[unlikely]] {
        return std::nullopt;
    }
    uint64_t v = 0;
    for (std::size_t i = 1; i <= N; ++i) {
        v = v << 8 | a[i];
    }
    if (!s.memory.set_word_inline(a[0], Primitive::Ptr, v)) [[unlikely]] {
        return std::nullopt;
    }
    return Continuation::done();
}

// The zero of a bool, u64 or i64, as a word in place.
[[gnu::always_inline]] inline Quick pmake(Callscope& s, Args a) {
    static_assert(!priced_opcode(op::PMAKE), "the zero's path charges the base alone");
    if (const auto kind = static_cast<Primitive>(a[1]);
        (kind == Primitive::Bool || kind == Primitive::U64 || kind == Primitive::I64) &&
        s.direct_on && s.memory.set_word_inline(a[0], kind, 0)) [[likely]] {
        return Continuation::done();
    }
    return std::nullopt;
}

[[gnu::always_inline]] inline Quick jump(Callscope& s, Args a) {
    if (const Word* w = s.word(a[0]); w && w->kind == Primitive::Ptr) [[likely]] {
        return Continuation::jump_done(w->value);
    }
    return std::nullopt;
}

// A bool and a pointer held in place.
[[gnu::always_inline]] inline Quick jumpi(Callscope& s, Args a) {
    if (const Word* f = s.word(a[1]); f && f->kind == Primitive::Bool) [[likely]] {
        if (f->value == 0) {
            return Continuation::done();
        }
        if (const Word* w = s.word(a[0]); w && w->kind == Primitive::Ptr) [[likely]] {
            return Continuation::jump_done(w->value);
        }
    }
    return std::nullopt;
}

// The word of a constant decoded once, a u64, i64 or bool: its kind, or Null for none.
[[gnu::always_inline]] inline Primitive literal_word(const Register& d, uint64_t& w) {
    if (is_exactly<MemoryU64>(d)) [[likely]] {
        w = static_cast<const MemoryU64&>(d).MemoryU64::Value();
        return Primitive::U64;
    }
    if (is_exactly<MemoryI64>(d)) {
        w = static_cast<uint64_t>(static_cast<const MemoryI64&>(d).MemoryI64::Value());
        return Primitive::I64;
    }
    if (is_exactly<MemoryBool>(d)) {
        w = static_cast<const MemoryBool&>(d).MemoryBool::Value();
        return Primitive::Bool;
    }
    return Primitive::Null;
}

// The constant a loop asks for turn after turn, a u64 decoded once.
[[gnu::always_inline]] inline Quick lmake(Callscope& s, Args a) {
    if (const Word* w = s.word(a[1]); w != nullptr && w->kind == Primitive::Ptr) [[likely]] {
        if (const Literal* l = s.machine.lastLiteral(w->value)) [[likely]] {
            if (const Register* d = l->Decoded.get();
                d != nullptr && is_exactly<MemoryU64>(*d) &&
                s.memory.set_word_inline(a[0], Primitive::U64,
                                         static_cast<const MemoryU64&>(*d).MemoryU64::Value()))
                [[likely]] {
                return Continuation::done();
            }
        }
    }
    return std::nullopt;
}

// The same of a constant of any word kind, for the handler: the runs of pairs keep to the
// u64 one, which is all their loops ask for.
[[gnu::always_inline]] inline Quick lmake_word(Callscope& s, Args a) {
    if (const Word* w = s.word(a[1]); w != nullptr && w->kind == Primitive::Ptr) [[likely]] {
        if (const Literal* l = s.machine.lastLiteral(w->value)) [[likely]] {
            uint64_t v = 0;
            if (const Register* d = l->Decoded.get(); d != nullptr) [[likely]] {
                if (const Primitive k = literal_word(*d, v);
                    k != Primitive::Null && s.memory.set_word_inline(a[0], k, v)) [[likely]] {
                    return Continuation::done();
                }
            }
        }
    }
    return std::nullopt;
}

[[gnu::always_inline]] inline Quick not_(Callscope& s, Args a) {
    if (const Word* w = s.word(a[1]);
        w != nullptr && w->kind == Primitive::Bool &&
        s.memory.set_word_inline(a[0], Primitive::Bool, w->value == 0)) [[likely]] {
        return Continuation::done();
    }
    return std::nullopt;
}

// A word in place: priced by its kind, as its register would be.
[[gnu::always_inline]] inline Quick copy(Callscope& s, Args a) {
    if (const Word* w = s.word(a[1]); w != nullptr && w->kind != Primitive::Ptr) [[likely]] {
        const Primitive kind = w->kind;
        if (s.memory.set_word_inline(a[0], kind, w->value)) [[likely]] {
            return Continuation::done(word_add_on(op::COPY, kind));
        }
    }
    return std::nullopt;
}

// The word arithmetic of dst = x op y (y is x for INCR and DECR), when both are u64 words in
// place and the operation holds.
template <uint8_t Code>
[[gnu::always_inline]] inline Quick words(Callscope& s, uint8_t dst, uint8_t x, uint8_t y) {
    static_assert(!priced_opcode(Code), "the word paths charge the base alone");
    constexpr direct::Arith op = *direct_arith<Code>();
    constexpr bool one = op == direct::Arith::Incr || op == direct::Arith::Decr;
    // Each operand gives way as it is read, so that its kind check is the only test of it.
    uint64_t* p = s.memory.value_as(x, Primitive::U64);
    if (p == nullptr) [[unlikely]] {
        return std::nullopt;
    }
    const uint64_t* q = p;
    if constexpr (!one) {
        q = s.memory.value_as(y, Primitive::U64);
        if (q == nullptr) [[unlikely]] {
            return std::nullopt;
        }
    }
    if (direct::word_arith_into<op, uint64_t>(s.memory, dst, Primitive::U64, p, q)) [[likely]] {
        return Continuation::done();
    }
    return std::nullopt;
}

// The same of an instruction's operands: register 0 by the operation of 1 and 2 (INCR and
// DECR: the one register).
template <uint8_t Code> [[gnu::always_inline]] inline Quick arith(Callscope& s, Args a) {
    constexpr bool one = Code == op::INCR || Code == op::DECR;
    return words<Code>(s, a[0], a[one ? 0 : 1], a[one ? 0 : 2]);
}

// LT, GT and EQ of two u64 words, charged and bounded as the method call is. Where the charge
// needs a call, none is made: nothing is done, and the handler's path charges it. In a run,
// the method is charged ahead of the run's charges before it (`before`): only where all fit.
template <uint8_t Code>
[[gnu::always_inline]] inline Quick compare_after(Callscope& s, Args a, uint64_t before) {
    static_assert(!priced_opcode(Code), "the word path charges the base alone");
    const uint64_t* x = s.memory.value_as(a[1], Primitive::U64);
    if (x == nullptr) [[unlikely]] {
        return std::nullopt;
    }
    const uint64_t* y = s.memory.value_as(a[2], Primitive::U64);
    if (y == nullptr) [[unlikely]] {
        return std::nullopt;
    }
    const bool r = direct::compare(Code - 64, *x, *y);
    Machine& m = s.machine;
    const Method* method = m.wordComparison(Primitive::U64, Code - 64);
    if (method == nullptr || !m.CanPush() || !s.memory.settable_inline(a[0], Primitive::Bool) ||
        !m.meterComputeOpInline(method->Cost, before)) [[unlikely]] {
        return std::nullopt;
    }
    (void)s.memory.set_word_inline(a[0], Primitive::Bool, r);
    return Continuation::done();
}
template <uint8_t Code> [[gnu::always_inline]] inline Quick compare(Callscope& s, Args a) {
    return compare_after<Code>(s, a, 0);
}

// A word onto a memory varray that holds words of its kind, with room for the entry. In a
// run, the list changes ahead of the run's charges before it (`before`): only where they fit.
[[gnu::always_inline]] inline Quick append_after(Callscope& s, Args a, uint64_t before) {
    const RegisterPtr& r = s.reg(a[0]);
    if (const Word* w = s.word(a[1]);
        w != nullptr && is_exactly<MemoryVarray>(*r) && s.machine.meterRoomInline(before) &&
        static_cast<MemoryVarray&>(*r).TryAppendWord(w->kind, w->value)) [[likely]] {
        return Continuation::done();
    }
    return std::nullopt;
}
[[gnu::always_inline]] inline Quick append(Callscope& s, Args a) {
    return append_after(s, a, 0);
}

} // namespace ulvo::runtime::v083::quick
