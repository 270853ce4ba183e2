#pragma once

#include <cstdint>
#include <new>
#include <stdexcept>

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

} // namespace ulvo::runtime::common
