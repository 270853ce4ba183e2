#pragma once

// The signature service a host may hand to a runtime.

#include <cstdint>
#include <span>

#include <tl/expected.hpp>

#include "ulvo/runtime/common/error.h"

namespace ulvo::runtime {

class Cryptography {
public:
    virtual ~Cryptography() = default;
    // Whether the signature over the data is valid for the key.
    virtual tl::expected<bool, Error> AuthenticateSignature(std::span<const uint8_t> data,
                                                            std::span<const uint8_t> signature,
                                                            std::span<const uint8_t> key) = 0;
    // Whether the bytes have the form of a signature.
    virtual bool IsSignature(std::span<const uint8_t> signature) = 0;
};

} // namespace ulvo::runtime
