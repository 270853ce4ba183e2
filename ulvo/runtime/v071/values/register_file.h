#pragma once

// The memory registers of a running routine. A register holds either a shared value or, for
// a memory bool, u64, i64 or pointer, the bare word in place with no heap block and no count.
// The shared form of a word is made only when a reader asks for the register itself; it is
// kept as a spare while the slot holds words again and nothing else holds it, so that the next
// ask fills it in place.
//
// Only fast paths write words; whatever reads a register through `get` sees the same value
// that a shared form would have been, since these values never change while shared.

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "ulvo/runtime/common/exact_class.h"
#include "ulvo/runtime/v071/values/primitive.h"

namespace ulvo::runtime::v071 {

// What a slot holds in place of a shared value: none (the shared value is the register), or
// the word of one of the four classes.
enum class Word : uint8_t { None, Bool, U64, I64, Ptr };

class RegisterFile {
public:
    // The register as a shared value, made from the word when it holds one; empty when absent.
    [[gnu::always_inline]] const RegisterPtr& get(uint8_t r) const {
        if (r >= slots_.size()) {
            return kNone;
        }
        Slot& s = slots_[r];
        if (s.word != Word::None) [[unlikely]] {
            box(s);
        }
        return s.value;
    }
    [[gnu::always_inline]] void set(uint8_t r, RegisterPtr v) {
        Slot& s = at(r);
        s.value = std::move(v);
        s.word = Word::None;
    }
    // Puts v in the slot and gives back what it held.
    RegisterPtr exchange(uint8_t r, RegisterPtr v) {
        Slot& s = at(r);
        if (s.word != Word::None) {
            box(s);
        }
        return std::exchange(s.value, std::move(v));
    }
    void unset(uint8_t r) {
        if (r < slots_.size()) {
            slots_[r].value.reset();
            slots_[r].word = Word::None;
        }
    }

    // The kind of word the slot holds in place (none for a shared value or an absent slot).
    [[gnu::always_inline]] Word held(uint8_t r) const {
        return r < slots_.size() ? slots_[r].word : Word::None;
    }
    // The word of a slot that holds one in place.
    [[gnu::always_inline]] uint64_t word(uint8_t r) const { return slots_[r].bits; }
    // The word of the register, in place or read from a shared value of exactly one of the
    // four memory classes; none otherwise.
    [[gnu::always_inline]] Word read(uint8_t r, uint64_t& w) const {
        if (r >= slots_.size()) {
            return Word::None;
        }
        const Slot& s = slots_[r];
        if (s.word != Word::None) [[likely]] {
            w = s.bits;
            return s.word;
        }
        return s.value ? read_shared(*s.value, w) : Word::None;
    }
    // Writes the word in place.
    [[gnu::always_inline]] void put(uint8_t r, Word k, uint64_t w) {
        Slot& s = at(r);
        if (s.word != k) [[unlikely]] {
            if (s.value) {
                settle(s, k);
            } else {
                s.word = k;
            }
        }
        s.bits = w;
    }

    // The word of a shared value of one of the four memory classes exactly.
    static Word read_shared(const Register& v, uint64_t& w) {
        if (is_exactly<MemoryU64>(v)) {
            w = static_cast<const MemoryU64&>(v).Value();
            return Word::U64;
        }
        if (is_exactly<MemoryBool>(v)) {
            w = static_cast<const MemoryBool&>(v).Value();
            return Word::Bool;
        }
        if (is_exactly<Pointer>(v)) {
            w = static_cast<const Pointer&>(v).value;
            return Word::Ptr;
        }
        if (is_exactly<MemoryI64>(v)) {
            w = static_cast<uint64_t>(static_cast<const MemoryI64&>(v).Value());
            return Word::I64;
        }
        return Word::None;
    }
    // The primitive of the kind's values.
    static Primitive primitive_of(Word k) {
        switch (k) {
        case Word::Bool:
            return Primitive::Bool;
        case Word::U64:
            return Primitive::U64;
        case Word::I64:
            return Primitive::I64;
        case Word::Ptr:
            return Primitive::Ptr;
        case Word::None:
            break;
        }
        return Primitive::Null;
    }

    // What a value of the kind measures, as its shared form would.
    static ValueSize size_of(Word k) {
        const int64_t size = k == Word::None ? 0 : k == Word::Bool ? 1 : 8;
        return {Kind::Primitive, size, primitive_of(k), true};
    }

private:
    struct Slot {
        // With a word: none, or the spare shared form that only this slot holds.
        RegisterPtr value;
        uint64_t bits = 0;
        Word word = Word::None;
    };

    [[gnu::always_inline]] Slot& at(uint8_t r) {
        if (r >= slots_.size()) [[unlikely]] {
            grow(r);
        }
        return slots_[r];
    }
    [[gnu::noinline]] void grow(uint8_t r) { slots_.resize(std::size_t{r} + 1); }
    // Makes the shared form of the slot's word the register.
    [[gnu::noinline]] static void box(Slot& s);
    // The slot about to hold words of kind k: a spare of another class, or a shared value that
    // something else holds, is let go.
    [[gnu::noinline]] static void settle(Slot& s, Word k);

    static inline const RegisterPtr kNone{};

    // `get` makes shared forms on a const file: the value a reader sees does not change.
    mutable std::vector<Slot> slots_;
};

} // namespace ulvo::runtime::v071
