#pragma once

// Built-in method tables of the primitive values, and the names of method codes.

#include <array>
#include <cstdint>
#include <string>

#include <tl/expected.hpp>

#include "ulvo/runtime/common/method_code.h"
#include "ulvo/runtime/common/method_self.h"
#include "ulvo/runtime/v083/value.h"

namespace ulvo::runtime::v083 {

using runtime::method_code_string;

// A built-in method's body as it is: its one result (or none), with no set made for it.
using MethodResult = tl::expected<builtins::SingleResult<RegisterPtr>, Exception>;
using MethodBody = MethodResult (*)(Self& self, RegisterSet& inputs);
using MethodBodies = std::array<MethodBody, 256>;

// The bodies of a primitive's built-in methods by code, beside the methods BuiltinMethods gives;
// none for a primitive without any.
const MethodBodies& BuiltinBodies(Primitive p);

} // namespace ulvo::runtime::v083
