// The quick paths of the frequent instructions, shared by their handlers and the fused pairs:
// each does its instruction's whole work on registers that hold words and gives the
// continuation, or gives none having done nothing, and the handler's generic path runs.
// Apart from a comparison's method charge, a quick path touches the routine's registers alone
// and never fails.

#pragma once

#include <array>
#include <optional>

#include "ulvo/runtime/v071/interp/handlers/support.h"

namespace ulvo::runtime::v071::quick {

using namespace handler_support;
using Quick = std::optional<Continuation>;

[[gnu::always_inline]] inline Quick dest(Callscope&, Args) {
    return Continuation::done();
}

// The usual LDPTR1, of one pointer byte.
[[gnu::always_inline]] inline Quick ldptr1(Callscope& s, Args a) {
    if (a.size() != 2 || !words_on()) [[unlikely]] {
        return std::nullopt;
    }
    s.memory.set_word(a[0], Word::Ptr, a[1]);
    return Continuation::done();
}

[[gnu::always_inline]] inline Quick jump(Callscope& s, Args a) {
    uint64_t to = 0;
    if (words_on() && s.word(a[0], to) == Word::Ptr) [[likely]] {
        return Continuation::jump_done(to);
    }
    return std::nullopt;
}

[[gnu::always_inline]] inline Quick jumpi(Callscope& s, Args a) {
    uint64_t bit = 0;
    uint64_t to = 0;
    if (words_on() && s.word(a[1], bit) == Word::Bool) [[likely]] {
        if (bit == 0) {
            return Continuation::done();
        }
        if (s.word(a[0], to) == Word::Ptr) [[likely]] {
            return Continuation::jump_done(to);
        }
    }
    return std::nullopt;
}

// The literal last made, again.
[[gnu::always_inline]] inline Quick lmake(Callscope& s, Args a) {
    uint64_t ptr = 0;
    uint64_t w = 0;
    if (words_on() && s.word(a[1], ptr) == Word::Ptr) [[likely]] {
        if (const Word k = s.machine.lastLiteralWord(ptr, w); k != Word::None) [[likely]] {
            s.memory.set_word(a[0], k, w);
            return Continuation::done();
        }
    }
    return std::nullopt;
}

[[gnu::always_inline]] inline Quick not_(Callscope& s, Args a) {
    uint64_t w = 0;
    if (words_on() && s.word(a[1], w) == Word::Bool) [[likely]] {
        s.memory.set_word(a[0], Word::Bool, w == 0);
        return Continuation::done();
    }
    return std::nullopt;
}

// What COPY costs for a word of each kind, priced by its source as the copy of its shared form
// is.
extern const std::array<uint64_t, 5> kCopyWordCost;

// A bool, u64 or i64 copies as its word; a pointer is no memory value.
[[gnu::always_inline]] inline Quick copy(Callscope& s, Args a) {
    uint64_t w = 0;
    if (const Word k = words_on() ? s.word(a[1], w) : Word::None; k != Word::None && k != Word::Ptr)
        [[likely]] {
        s.memory.set_word(a[0], k, w);
        return Continuation::ok(kCopyWordCost[static_cast<std::size_t>(k)]);
    }
    return std::nullopt;
}

// The operation on two words of the kind (u64 or i64) into register dst; false where it fails
// and the generic path must raise.
[[gnu::always_inline]] inline bool words_into(Callscope& s, uint8_t dst, Word k, uint64_t x,
                                              uint64_t y, direct::Arith op) {
    if (k == Word::U64) {
        uint64_t r;
        if (!direct::word_arith(op, x, y, r)) {
            return false;
        }
        s.memory.set_word(dst, k, r);
        return true;
    }
    int64_t r;
    if (!direct::word_arith(op, static_cast<int64_t>(x), static_cast<int64_t>(y), r)) {
        return false;
    }
    s.memory.set_word(dst, k, static_cast<uint64_t>(r));
    return true;
}

// The words of its operands, two u64s or two i64s (INCR and DECR: the one register), into
// register 0 by the operation.
template <direct::Arith Op> [[gnu::always_inline]] inline Quick arith(Callscope& s, Args a) {
    constexpr bool one = Op == direct::Arith::Incr || Op == direct::Arith::Decr;
    uint64_t p = 0;
    uint64_t q = 0;
    if (words_on()) [[likely]] {
        const Word k = integer_words(s, a[one ? 0 : 1], a[one ? 0 : 2], p, q);
        if (k != Word::None && words_into(s, a[0], k, p, q, Op)) [[likely]] {
            return Continuation::done();
        }
    }
    return std::nullopt;
}

// LT, GT and EQ of two u64 or two i64 words, charged and bounded as the method call is.
template <uint8_t MethodCode> [[gnu::always_inline]] inline Quick compare(Callscope& s, Args a) {
    uint64_t p = 0;
    uint64_t q = 0;
    const Word k = words_on() ? integer_words(s, a[1], a[2], p, q) : Word::None;
    if (k == Word::None) [[unlikely]] {
        return std::nullopt;
    }
    const Machine& m = s.machine;
    const Method* method =
        m.lookupPrimitiveMethod(k == Word::U64 ? Primitive::U64 : Primitive::I64, MethodCode);
    if (method == nullptr || !m.CanPush() || !s.meter.Charge(method->Cost)) [[unlikely]] {
        return std::nullopt;
    }
    const bool r = k == Word::U64 ? direct::compare(MethodCode, p, q)
                                  : direct::compare(MethodCode, static_cast<int64_t>(p),
                                                    static_cast<int64_t>(q));
    s.memory.set_word(a[0], Word::Bool, r);
    return Continuation::done();
}

} // namespace ulvo::runtime::v071::quick
