#pragma once

// The standard library's hash and signature built-ins, as rows for the interpreter to wrap in
// its built-in callables: 0 "SHA256", 1 "Keccak256" (SHA3-256), 2 "BLAKE2b" (BLAKE2b-256),
// each giving the digest as a u256, and 3 "SignatureVerify", which asks the runtime's
// signature service.

#include <cstdint>
#include <span>
#include <string_view>

#include <tl/expected.hpp>

#include "ulvo/runtime/common/cryptography.h"
#include "ulvo/runtime/v071/values/register.h"

namespace ulvo::runtime::v071 {

using runtime::Cryptography;

// Gives the outputs by slot or an untraced exception; the caller has checked the inputs
// against the declared fields, charged the cost and traces what fails. `service` is the
// runtime's signature service, absent when none was set.
using CryptoRunner = tl::expected<RegisterSet, Exception> (*)(Cryptography* service,
                                                              const RegisterSet& inputs);

struct CryptoBuiltin {
    uint64_t point;
    std::string_view name;
    uint64_t cost;
    TypeFieldsPtr inputs;
    TypeFieldsPtr outputs;
    CryptoRunner run;
};

// The four rows by point.
std::span<const CryptoBuiltin> CryptographyBuiltins();

} // namespace ulvo::runtime::v071
