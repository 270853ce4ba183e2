#pragma once

// The memory registers of a running routine (`common/word_slots.h`): a register holds either a
// shared value or, for a memory bool, u64, i64 or pointer, the bare word in place with no heap
// block and no count. The shared form of a word is made only when a reader asks for the
// register itself, and kept as a spare for the next while the slot holds words again.
//
// Only fast paths write words; whatever reads a register through `get` sees the same value
// that a shared form would have been, since these values never change while shared.

#include <cstddef>
#include <cstdint>

#include "ulvo/runtime/common/exact_class.h"
#include "ulvo/runtime/common/word_slots.h"
#include "ulvo/runtime/v071/values/primitive.h"

namespace ulvo::runtime::v071 {

// What a slot holds in place of a shared value: none (the shared value is the register), or
// the word of one of the four classes.
enum class Word : uint8_t { None, Bool, U64, I64, Ptr };

// The kinds of word and their shared forms.
struct RegisterWords {
    using Kind = Word;
    static constexpr Word kRegister = Word::None;
    // Makes the shared form of the word, or fills a spare of its class that only the slot holds.
    static void fill(RegisterPtr& value, Word k, uint64_t w);
    static Word read(const RegisterPtr& value, uint64_t& w) { return read_shared(*value, w); }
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
        return {v071::Kind::Primitive, size, primitive_of(k), true};
    }
};

using RegisterFile = common::WordSlots<RegisterPtr, RegisterWords>;

} // namespace ulvo::runtime::v071
