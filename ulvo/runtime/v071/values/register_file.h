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

inline Word RegisterWords::read(const RegisterPtr& value, uint64_t& w) {
    return read_shared(*value, w);
}

inline Word RegisterWords::read_shared(const Register& v, uint64_t& w) {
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

using RegisterFile = common::WordSlots<RegisterPtr, RegisterWords>;

} // namespace ulvo::runtime::v071
