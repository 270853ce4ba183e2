#pragma once

// Facts of the running interaction (invocation functions) and of the engine (environment
// functions). Each record says for which engine generations it applies and how it lowers:
// on 0.3.2 a method of the invocation or environment object, later an instruction of its own.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

#include "ulvo/codegen/expr/builtins/lowering.h"
#include "ulvo/version/version.h"

namespace ulvo::codegen {

// The generations a record applies to, one bit per Version.
using VersionSet = std::uint8_t;
constexpr VersionSet version_bit(Version v) {
    return static_cast<VersionSet>(1u << static_cast<unsigned>(v));
}
constexpr bool has_version(VersionSet set, Version v) {
    return (set & version_bit(v)) != 0;
}

// How a record produces its values: the method of the object on 0.3.2, else the instruction
// written with the result registers, then the argument values.
struct ValueEmitter {
    std::optional<std::uint8_t> object_method;
    tl::expected<void, UlvoError> (*instruction)(InstructionBuilder&, const Registers& results,
                                                 const Registers& args) = nullptr;
};

namespace invocation {

struct InvocationFunction {
    std::string name;
    std::string output;
    Type ty;
    VersionSet versions = 0;
    std::vector<NamedType> args;
    ValueEmitter emit;
};

const std::vector<InvocationFunction>& invocation_functions();

tl::expected<void, LocatedErrors> validate_args(Module& module, const InvocationFunction& f,
                                                const std::vector<lowering::NamedRegister>& values);

// Without a name: the invocation object itself. The result is one register.
tl::expected<Registers, LocatedErrors> codegen(Module& module, FunctionId function,
                                               const ScopedIdent& scope,
                                               std::optional<std::string_view> name,
                                               const std::vector<velk::ast::NamedValue>& args,
                                               const Exprs& outputs);

} // namespace invocation

namespace environment {

struct EnvironmentFunction {
    std::string name;
    VersionSet versions = 0;
    std::vector<NamedType> args;
    std::vector<NamedType> returns;
    ValueEmitter emit;
};

const std::vector<EnvironmentFunction>& environment_functions();

tl::expected<void, LocatedErrors> validate_args(Module& module, const EnvironmentFunction& f,
                                                const std::vector<lowering::NamedRegister>& values);

tl::expected<Registers, LocatedErrors> codegen(Module& module, FunctionId function,
                                               const ScopedIdent& scope, std::string_view name,
                                               const std::vector<velk::ast::NamedValue>& args,
                                               const Exprs& outputs);

} // namespace environment

} // namespace ulvo::codegen
