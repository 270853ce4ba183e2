#pragma once

// The standard library's built-in callables: SHA-256, SHA3-256 (under the name "Keccak256")
// and BLAKE2b-256 digests as u256 numbers, and the signature check that asks the runtime's
// cryptography service.

#include "ulvo/runtime/v083/interp/machine.h"

namespace ulvo::runtime::v083 {

// By code, which is also each callable's point: 0 "SHA256", 1 "Keccak256", 2 "BLAKE2b",
// 3 "SignatureVerify".
const BuiltinLibrary& StandardCallables();

} // namespace ulvo::runtime::v083
