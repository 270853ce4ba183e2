#pragma once

// The two operands of a binary instruction, which must be of one type, as every generation's
// call scope reads them.

#include <cstdint>
#include <utility>

#include <tl/expected.hpp>

#include "ulvo/runtime/common/exception.h"

namespace ulvo::runtime {

// The registers of `a` and `b`, or the traced ValueError "asymmetric values [$a, $b]".
template <class Scope>
auto symmetric_values(Scope& s, uint8_t a, uint8_t b)
    -> tl::expected<std::pair<std::decay_t<decltype(s.reg(a))>, std::decay_t<decltype(s.reg(b))>>,
                    Traced> {
    const auto& x = s.reg(a);
    const auto& y = s.reg(b);
    if (x->Type() != y->Type() && !x->Type()->Equals(*y->Type())) {
        return tl::unexpected(s.machine.trace(
            new_exceptionf(kind::ValueError, "asymmetric values [$%v, $%v]", a, b)));
    }
    return std::pair{x, y};
}

} // namespace ulvo::runtime
