#pragma once

// A constant of a logic: its type and encoded value, made into a fresh register on each use.
// `Values` names a generation's `DatatypePtr` and `RegisterPtr` and makes a memory register
// from a type and bytes (`make`).

#include <cstdint>
#include <span>
#include <utility>

#include <tl/expected.hpp>

#include "ulvo/runtime/common/error.h"
#include "ulvo/runtime/common/result.h"
#include "ulvo/runtime/zorn/zornizer.h"

namespace ulvo::runtime {

template <class Values> struct BasicLiteral {
    using DatatypePtr = typename Values::DatatypePtr;
    using RegisterPtr = typename Values::RegisterPtr;

    DatatypePtr Type;
    zorn::Buffer Data;

    // "invalid literal value: invalid data for type: <cause>" when the data does not fit.
    static Result<BasicLiteral> New(DatatypePtr type, zorn::Buffer data) {
        if (auto v = Values::make(type, std::span<const uint8_t>(data)); !v) {
            return tl::unexpected(
                Error::wrap("invalid literal value: invalid data for type", v.error()));
        }
        return BasicLiteral{std::move(type), std::move(data)};
    }

    // A fresh value each time; "malformed literal: <cause>".
    Result<RegisterPtr> IntoRegister() const {
        auto v = Values::make(Type, std::span<const uint8_t>(Data));
        if (!v) {
            return tl::unexpected(Error::wrap("malformed literal", v.error()));
        }
        return v;
    }
};

} // namespace ulvo::runtime
