#pragma once

// The routines of a logic: defined callables (call sites and the routines they call) and
// defined methods (routines of a class), with their declared inputs and outputs and their
// instructions, in the zorn forms the compiler writes.

#include <cstdint>
#include <string>

#include <tl/expected.hpp>

#include "ulvo/runtime/common/instruction.h"
#include "ulvo/runtime/v040/action.h"
#include "ulvo/runtime/v040/datatypes/datatypes.h"
#include "ulvo/runtime/zorn/dezornizer.h"

namespace ulvo::runtime::v040 {

// The declared inputs and outputs, by register number.
struct CallFields {
    datatypes::TypeFieldsPtr Inputs = datatypes::NewFields({});
    datatypes::TypeFieldsPtr Outputs = datatypes::NewFields({});

    // A pack of the two field tables.
    tl::expected<void, zorn::Error> write(zorn::Zornizer& z) const;
    tl::expected<void, zorn::Error> read(zorn::Dezornizer& d);
};

struct DefinedCallable {
    CallFields Fields;
    std::string Name;
    uint64_t Point = 0;
    int64_t Visibility = 0;
    DynamicAccess Access;
    Instructions Instructs;

    // A pack of the fields, name, point, visibility, access and instructions.
    tl::expected<zorn::Zornizer, zorn::Error> Zornize() const;
    // Null leaves the callable as it is.
    tl::expected<void, zorn::Error> Dezornize(zorn::Dezornizer& d);
};

struct DefinedMethod {
    CallFields Fields;
    std::string Name;
    uint64_t Point = 0;
    uint8_t Code = 0;
    bool Mutable = false;
    Instructions Instructs;
    datatypes::DatatypePtr Datatype;

    // As a callable, with the code and mutability after the point, and the datatype's own
    // encoding last.
    tl::expected<zorn::Zornizer, zorn::Error> Zornize() const;
    // Null leaves the method as it is.
    tl::expected<void, zorn::Error> Dezornize(zorn::Dezornizer& d);
};

} // namespace ulvo::runtime::v040
