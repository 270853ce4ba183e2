#pragma once

// What an asset operation pays through: its effort by asset method code and size, and the
// volume of the metadata it stores.

#include <cstdint>

#include <tl/expected.hpp>

#include "ulvo/runtime/common/disk.h"
#include "ulvo/runtime/common/error.h"

namespace ulvo::runtime::asset {

class Payer {
public:
    virtual ~Payer() = default;
    // The effort of the operation of this asset method code on `size` bytes.
    virtual tl::expected<void, Error> Effort(uint8_t code, uint64_t size) = 0;
    // Metadata of `size` bytes stored in place of `old` bytes, under (first, second).
    virtual tl::expected<void, Error> Volume(uint64_t /*size*/, uint64_t /*old*/,
                                             const Bytes32& /*first*/, const Bytes32& /*second*/) {
        return {};
    }
};

} // namespace ulvo::runtime::asset
