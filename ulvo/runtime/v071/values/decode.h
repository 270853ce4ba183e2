#pragma once

// Element readers of the 0.7.1 values' zorn forms.

#include <array>
#include <cstdint>

#include <tl/expected.hpp>

#include "ulvo/runtime/common/u256.h"
#include "ulvo/runtime/zorn/dezornizer.h"

namespace ulvo::runtime::v071 {

// A word of exactly 32 bytes.
tl::expected<std::array<uint8_t, 32>, zorn::Error> read_bytes32(zorn::Dezornizer& d);

// An integer of any size: Null is zero; "u256 can't be negative" below zero and "overflow
// for 256-bit numeric" above 2^256 - 1.
tl::expected<U256, zorn::Error> read_u256(zorn::Dezornizer& d);

} // namespace ulvo::runtime::v071
