#pragma once

#include <cstdint>
#include <new>
#include <stdexcept>

#include "ulvo/runtime/common/call_memory.h"

namespace ulvo::runtime::common {

// Room for n entries in v. Sizes come from decoded descriptors: one that memory cannot hold
// gives false rather than ending the process.
template <class V> bool try_reserve(V& v, uint64_t n) noexcept {
    try {
        v.reserve(n);
        return true;
    } catch (const std::length_error&) {
    } catch (const std::bad_alloc&) {
    }
    return false;
}

// Room for n entries in v, each counted against the call's memory first.
template <class V> bool try_reserve_counted(V& v, uint64_t n) noexcept {
    return call_memory().TakeEntries(n, sizeof(typename V::value_type)) && try_reserve(v, n);
}

} // namespace ulvo::runtime::common
