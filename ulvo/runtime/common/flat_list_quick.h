#pragma once

// The quick paths of GETIDX and APPEND on a memory list whose entries are unboxed, alike in the
// generations that keep them so (flat_list_v0.h): a present entry read at a memory u64 index is
// written into the destination as put_word writes a word, and an element of the entries' own
// form is appended once the call memory has taken its entry. Every other case, each one that
// would raise among them, is left to the generic path, so values, effort and exceptions stay
// its own. The generic handlers of GETIDX and APPEND run neither path.
//
// `entries(list)` gives the FlatEntries of a memory list value.

#include <cstdint>

#include "ulvo/runtime/common/call_memory.h"
#include "ulvo/runtime/common/form_value.h"

namespace ulvo::runtime::quick_list {

// list[index] into register dst of the register set; false when the generic path must run.
template <class Value, class Set, class Entries>
[[gnu::always_inline]] inline bool get_index(Set& regs, uint8_t dst, const Value& list,
                                             const Value& index, Entries entries) {
    using Form = decltype(list.form());
    if ((list.form() != Form::MemoryArray && list.form() != Form::MemoryVarray) ||
        index.form() != Form::MemoryU64) {
        return false;
    }
    const auto& e = entries(list);
    uint64_t w = 0;
    if (!e.word_at(index.as_u64(), w)) {
        return false;
    }
    put_word<Value>(regs, dst, e.form(), w);
    return true;
}

// v appended to the memory varray `list`; false, with nothing changed, when the generic path
// must run (it then refuses a full call memory the same way).
template <class Value, class Entries>
[[gnu::always_inline]] inline bool append(const Value& list, const Value& v, Entries entries) {
    using Form = decltype(list.form());
    if (list.form() != Form::MemoryVarray) {
        return false;
    }
    auto& e = entries(list);
    if (!e.flat() || v.form() != e.form() || !call_memory().TakeEntries(1)) {
        return false;
    }
    e.push_word(v);
    return true;
}

// append with no call, for the runs of steps: false also, with nothing changed, where the
// element would not go in unboxed into the room the entries have, which the generic path grows.
template <class Value, class Entries>
[[gnu::always_inline]] inline bool append_in_room(const Value& list, const Value& v,
                                                  Entries entries) {
    using Form = decltype(list.form());
    if (list.form() != Form::MemoryVarray) {
        return false;
    }
    auto& e = entries(list);
    if (!e.word_fits(v) || !call_memory().TakeEntries(1)) {
        return false;
    }
    e.push_fitted(v);
    return true;
}

} // namespace ulvo::runtime::quick_list
