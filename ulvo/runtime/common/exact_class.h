#pragma once

// A fast-path guard on a value's dynamic class.

#include <typeinfo>

namespace ulvo::runtime {

// Whether v's class is exactly M, by the identity of the two type records. In one program a
// class has one record, so this agrees with typeid equality, without the name comparison that
// equality makes whenever the classes differ. Only for guards of fast paths: a miss must only
// ever send the value down the general path.
template <class M, class V> [[gnu::always_inline]] inline bool is_exactly(const V& v) {
    return &typeid(v) == &typeid(M);
}

} // namespace ulvo::runtime
