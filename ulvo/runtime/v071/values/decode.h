#pragma once

// Element readers of the 0.7.1 values' zorn forms.

#include <array>
#include <cstdint>

#include <tl/expected.hpp>

#include "ulvo/runtime/common/u256.h"
#include "ulvo/runtime/v071/datatypes/datatypes.h"
#include "ulvo/runtime/zorn/dezornizer.h"

namespace ulvo::runtime::v071 {

// A word of exactly 32 bytes.
tl::expected<std::array<uint8_t, 32>, zorn::Error> read_bytes32(zorn::Dezornizer& d);

// An integer of any size: Null is zero; "u256 can't be negative" below zero and "overflow
// for 256-bit numeric" above 2^256 - 1.
tl::expected<U256, zorn::Error> read_u256(zorn::Dezornizer& d);

// Visits the elements of a pack in groups of `N`, each element as its own encoding; Null has
// none. The first error, of the codec or of `visit`, ends the walk.
template <std::size_t N, class Visit>
Result<void> each_element(std::span<const uint8_t> bytes, Visit visit) {
    auto d = zorn::NewDezornizer(bytes);
    if (!d) {
        return pass(d.error());
    }
    if (d->IsNull()) {
        return {};
    }
    auto pack = d->DezornizePacked();
    if (!pack) {
        return pass(pack.error());
    }
    while (!pack->Done()) {
        std::array<zorn::Any, N> group;
        for (auto& e : group) {
            auto any = pack->DezornizeAny();
            if (!any) {
                return pass(any.error());
            }
            e = std::move(*any);
        }
        if (auto r = visit(group); !r) {
            return r;
        }
    }
    return {};
}

} // namespace ulvo::runtime::v071
