#pragma once

// A constant of a logic: its type and encoded value, made into a fresh register on each use.
// `Values` names a generation's `DatatypePtr` and `RegisterPtr`, makes a memory register from
// a type and bytes (`make`), copies one (`copy`) and tells a descriptor's primitive
// (`primitive_of`).

#include <cstdint>
#include <span>
#include <utility>

#include <tl/expected.hpp>

#include "ulvo/runtime/common/datatype_codes.h"
#include "ulvo/runtime/common/error.h"
#include "ulvo/runtime/common/result.h"
#include "ulvo/runtime/zorn/zornizer.h"

namespace ulvo::runtime {

template <class Values> struct BasicLiteral {
    using DatatypePtr = typename Values::DatatypePtr;
    using RegisterPtr = typename Values::RegisterPtr;

    DatatypePtr Type;
    zorn::Buffer Data;
    // The value decoded once, for a fixed-width primitive: its copy is each use's fresh value,
    // made as cheaply as a decode and counting no memory, as a decode does not.
    RegisterPtr Decoded = nullptr;

    // "invalid literal value: invalid data for type: <cause>" when the data does not fit.
    static Result<BasicLiteral> New(DatatypePtr type, zorn::Buffer data) {
        auto v = Values::make(type, std::span<const uint8_t>(data));
        if (!v) {
            return tl::unexpected(
                Error::wrap("invalid literal value: invalid data for type", v.error()));
        }
        BasicLiteral l{std::move(type), std::move(data)};
        if (fixed_width(l.Type)) {
            l.Decoded = std::move(*v);
        }
        return l;
    }

    // A fresh value each time; "malformed literal: <cause>".
    Result<RegisterPtr> IntoRegister() const {
        if (Decoded) {
            return Values::copy(*Decoded);
        }
        auto v = Values::make(Type, std::span<const uint8_t>(Data));
        if (!v) {
            return tl::unexpected(Error::wrap("malformed literal", v.error()));
        }
        return v;
    }

private:
    static bool fixed_width(const DatatypePtr& type) {
        if (!type) {
            return false;
        }
        using P = descriptors::Primitive;
        auto p = Values::primitive_of(*type);
        return p && (*p == P::Bool || *p == P::U64 || *p == P::I64 || *p == P::U256);
    }
};

} // namespace ulvo::runtime
