#pragma once

// The standard library's built-in callables: SHA-256, SHA3-256 (under the name "Keccak256")
// and BLAKE2b-256 digests as u256 numbers, and the signature check that asks the runtime's
// cryptography service.

#include <array>
#include <cstdint>
#include <string>

#include <tl/expected.hpp>

#include "ulvo/runtime/v083/interp/machine.h"

namespace ulvo::runtime::v083 {

struct BuiltinCallable {
    datatypes::CallFields Fields;
    std::string Name;
    uint64_t Cost = 0;
    uint64_t Point = 0;
    tl::expected<RegisterSet, Exception> (*runner)(Machine& m, RegisterSet& inputs) = nullptr;

    // Under a frame of its own: the cost charged first, then the runner.
    tl::expected<RegisterSet, Traced> call(Machine& m, RegisterSet& inputs) const;
};

// By code: 0 "SHA256", 1 "Keccak256", 2 "BLAKE2b", 3 "SignatureVerify".
const std::array<BuiltinCallable, 4>& StandardCallables();

} // namespace ulvo::runtime::v083
