// The quick paths of the frequent instructions, shared by their handlers and the fused pairs:
// each does its instruction's whole work on registers that hold words in place and gives the
// continuation, or gives none having done nothing, and the handler's own path runs (the `_any`
// paths, which also read the word of a shared value of its class, then the generic one).
// Apart from a comparison's method charge, a quick path touches the routine's registers alone
// and never fails; the in-place paths make no call, so that they and the pairs need no frame.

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

// The value of the word of kind k that register r holds in place, or null: a shared value is
// left to the handler's own path. The quick paths run only in the quick handlers, which look
// at no switch.
[[gnu::always_inline]] inline uint64_t* held(Callscope& s, uint8_t r, Word k) {
    return s.memory.value_as(r, k);
}

// The usual LDPTR1, of one pointer byte.
[[gnu::always_inline]] inline Quick ldptr1(Callscope& s, Args a) {
    if (a.size() != 2 || !s.memory.set_word_inline(a[0], Word::Ptr, a[1])) [[unlikely]] {
        return std::nullopt;
    }
    return Continuation::done();
}

// The zero of a bool, u64 or i64, as a word in place.
[[gnu::always_inline]] inline Quick pmake(Callscope& s, Args a) {
    static_assert(!priced_opcode(op::PMAKE), "the zero's path charges the base alone");
    const auto p = static_cast<Primitive>(a[1]);
    if (const Word k = p == Primitive::Bool  ? Word::Bool
                       : p == Primitive::U64 ? Word::U64
                       : p == Primitive::I64 ? Word::I64
                                             : Word::None;
        k != Word::None && words_on(s) && s.memory.set_word_inline(a[0], k, 0)) [[likely]] {
        return Continuation::done();
    }
    return std::nullopt;
}

[[gnu::always_inline]] inline Quick jump(Callscope& s, Args a) {
    if (const uint64_t* to = held(s, a[0], Word::Ptr); to != nullptr) [[likely]] {
        return Continuation::jump_done(*to);
    }
    return std::nullopt;
}

[[gnu::always_inline]] inline Quick jumpi(Callscope& s, Args a) {
    if (const uint64_t* bit = held(s, a[1], Word::Bool); bit != nullptr) [[likely]] {
        if (*bit == 0) {
            return Continuation::done();
        }
        if (const uint64_t* to = held(s, a[0], Word::Ptr); to != nullptr) [[likely]] {
            return Continuation::jump_done(*to);
        }
    }
    return std::nullopt;
}

// A literal found before, as its word.
[[gnu::always_inline]] inline Quick lmake(Callscope& s, Args a) {
    uint64_t w = 0;
    if (const uint64_t* ptr = held(s, a[1], Word::Ptr); ptr != nullptr) [[likely]] {
        if (const Word k = s.machine.literalWord(*ptr, w);
            k != Word::None && s.memory.set_word_inline(a[0], k, w)) [[likely]] {
            return Continuation::done();
        }
    }
    return std::nullopt;
}

[[gnu::always_inline]] inline Quick not_(Callscope& s, Args a) {
    if (const uint64_t* bit = held(s, a[1], Word::Bool);
        bit != nullptr && s.memory.set_word_inline(a[0], Word::Bool, *bit == 0)) [[likely]] {
        return Continuation::done();
    }
    return std::nullopt;
}

// A word in place onto a memory varray of words of its kind that its register holds in place,
// where the entries' block has room and the call's memory takes the entry.
[[gnu::always_inline]] inline Quick append(Callscope& s, Args a) {
    if (const auto* w = s.memory.word(a[1]); w != nullptr && w->kind != Word::Ptr) [[likely]] {
        if (const RegisterPtr* seq = s.memory.held_register(a[0]);
            seq != nullptr && *seq && is_exactly<MemoryVarray>(**seq)) [[likely]] {
            auto& list = static_cast<MemoryVarray&>(**seq);
            if (list.AppendWordInRoom(RegisterWords::primitive_of(w->kind), w->value) ==
                MemoryVarray::Appended::Done) [[likely]] {
                return Continuation::done();
            }
        }
    }
    return std::nullopt;
}

// An entry of a memory varray of words that its register holds in place, at a u64 index held
// in place within its length, as its word: the word its shared form would read as. Its cost is
// the handler's own.
[[gnu::always_inline]] inline bool getidx(Callscope& s, Args a) {
    const uint64_t* i = held(s, a[2], Word::U64);
    const RegisterPtr* seq = s.memory.held_register(a[1]);
    if (i == nullptr || seq == nullptr || !*seq || !is_exactly<MemoryVarray>(**seq)) [[unlikely]] {
        return false;
    }
    const auto& list = static_cast<const MemoryVarray&>(**seq);
    const uint64_t* w = list.word_at(*i);
    if (w == nullptr) [[unlikely]] {
        return false;
    }
    s.memory.set_word(a[0], RegisterWords::of(list.word_kind()), *w);
    return true;
}

// What COPY costs for a word of each kind, priced by its source as the copy of its shared form
// is.
extern const std::array<uint64_t, 5> kCopyWordCost;

// A bool, u64 or i64 copies as its word; a pointer is no memory value.
[[gnu::always_inline]] inline Quick copy_word(Callscope& s, Args a, Word k, uint64_t w) {
    s.memory.set_word(a[0], k, w);
    return Continuation::ok(kCopyWordCost[static_cast<std::size_t>(k)]);
}

[[gnu::always_inline]] inline Quick copy(Callscope& s, Args a) {
    if (const auto* w = s.memory.word(a[1]);
        w != nullptr && w->kind != Word::Ptr && s.memory.set_word_inline(a[0], w->kind, w->value))
        [[likely]] {
        return Continuation::ok(kCopyWordCost[static_cast<std::size_t>(w->kind)]);
    }
    return std::nullopt;
}

// The same of a word read from a shared value of its class too.
[[gnu::always_inline]] inline Quick copy_any(Callscope& s, Args a) {
    uint64_t w = 0;
    if (const Word k = s.word(a[1], w); k != Word::None && k != Word::Ptr) [[likely]] {
        return copy_word(s, a, k, w);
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

// Two u64 words in place (INCR and DECR: the one register, changed in place) into register 0
// by the operation.
template <direct::Arith Op> [[gnu::always_inline]] inline Quick arith(Callscope& s, Args a) {
    constexpr bool one = Op == direct::Arith::Incr || Op == direct::Arith::Decr;
    // Each operand gives way as it is read, so that its kind check is the only test of it.
    uint64_t* p = held(s, a[one ? 0 : 1], Word::U64);
    if (p == nullptr) [[unlikely]] {
        return std::nullopt;
    }
    const uint64_t* q = p;
    if constexpr (!one) {
        q = held(s, a[2], Word::U64);
        if (q == nullptr) [[unlikely]] {
            return std::nullopt;
        }
    }
    if (direct::word_arith_into<Op, uint64_t>(s.memory, a[0], Word::U64, p, q)) [[likely]] {
        return Continuation::done();
    }
    return std::nullopt;
}

// The same of two u64 or two i64 words, in place or read from shared values of their class.
template <direct::Arith Op> [[gnu::always_inline]] inline Quick arith_any(Callscope& s, Args a) {
    constexpr bool one = Op == direct::Arith::Incr || Op == direct::Arith::Decr;
    uint64_t p = 0;
    uint64_t q = 0;
    const Word k = integer_words(s, a[one ? 0 : 1], a[one ? 0 : 2], p, q);
    if (k != Word::None && words_into(s, a[0], k, p, q, Op)) [[likely]] {
        return Continuation::done();
    }
    return std::nullopt;
}

// The comparison of words x and y of kind k (u64 or i64) into register dst, charged and bounded
// as the method call is. Inline, it is done with no call at all, or not done, and only where
// the meter has room for `pending` besides its method's charge.
template <uint8_t MethodCode, bool Inline>
[[gnu::always_inline]] inline Quick compare_words(Callscope& s, uint8_t dst, Word k, uint64_t x,
                                                  uint64_t y, uint64_t pending = 0) {
    const Machine& m = s.machine;
    const Method* method = m.wordComparison(k, MethodCode);
    if (method == nullptr || !m.CanPush()) [[unlikely]] {
        return std::nullopt;
    }
    if constexpr (Inline) {
        const uint64_t room = s.meter.UnlockedRoom();
        if (!s.memory.settable_inline(dst, Word::Bool) || pending > room ||
            method->Cost > room - pending) [[unlikely]] {
            return std::nullopt;
        }
        (void)s.meter.ChargeUnlocked(method->Cost);
    } else if (!s.meter.Charge(method->Cost)) [[unlikely]] {
        return std::nullopt;
    }
    const bool r = k == Word::U64 ? direct::compare(MethodCode, x, y)
                                  : direct::compare(MethodCode, static_cast<int64_t>(x),
                                                    static_cast<int64_t>(y));
    if constexpr (Inline) {
        (void)s.memory.set_word_inline(dst, Word::Bool, r);
    } else {
        s.memory.set_word(dst, Word::Bool, r);
    }
    return Continuation::done();
}

// LT, GT and EQ of two u64 words in place; after steps that have yet to charge `pending`, only
// where the meter has room for that first.
template <uint8_t MethodCode>
[[gnu::always_inline]] inline Quick compare_after(Callscope& s, Args a, uint64_t pending) {
    const uint64_t* x = held(s, a[1], Word::U64);
    if (x == nullptr) [[unlikely]] {
        return std::nullopt;
    }
    const uint64_t* y = held(s, a[2], Word::U64);
    if (y == nullptr) [[unlikely]] {
        return std::nullopt;
    }
    return compare_words<MethodCode, true>(s, a[0], Word::U64, *x, *y, pending);
}
template <uint8_t MethodCode> [[gnu::always_inline]] inline Quick compare(Callscope& s, Args a) {
    return compare_after<MethodCode>(s, a, 0);
}

// The same of two u64 or two i64 words, in place or read from shared values of their class.
template <uint8_t MethodCode>
[[gnu::always_inline]] inline Quick compare_any(Callscope& s, Args a) {
    uint64_t p = 0;
    uint64_t q = 0;
    const Word k = integer_words(s, a[1], a[2], p, q);
    if (k == Word::None) [[unlikely]] {
        return std::nullopt;
    }
    return compare_words<MethodCode, false>(s, a[0], k, p, q);
}

} // namespace ulvo::runtime::v071::quick
