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

// The memory u256 of a slot of a routine's memory or a register set: held in place, or by a
// shared value of the exact memory class; null for anything else (a storage u256 among them).
[[gnu::always_inline]] inline const U256* memory_u256(const RegisterFile& set, uint8_t r) {
    if (const U256* v = set.wide(r)) {
        return v;
    }
    if (const RegisterPtr* p = set.held_register(r);
        p != nullptr && *p && is_exactly<MemoryU256>(**p)) {
        return &static_cast<const MemoryU256&>(**p).Value();
    }
    return nullptr;
}
// A memory u256 into a slot: over the memory u256 there that nothing else holds, else in place
// in the slot, with no value made. v is a copy, since it may be read from the slot.
[[gnu::always_inline]] inline void put_memory_u256(RegisterFile& set, uint8_t r, const U256 v) {
    if (const RegisterPtr* p = set.held_register(r);
        p != nullptr && *p && p->use_count() == 1 && is_exactly<MemoryU256>(**p)) {
        static_cast<MemoryU256&>(**p).set_data(v);
        return;
    }
    set.set_wide(r, v);
}

} // namespace ulvo::runtime::v071
