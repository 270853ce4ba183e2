#pragma once

// Conversions named after their target type ("U64", "I64", "U256", "Bytes"), carried out by
// the source type's standard method, and the methods the compiler defines on actor
// identifiers, one instruction each.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

#include "ulvo/codegen/expr/builtins/lowering.h"

namespace ulvo::codegen {

namespace typeconv {

struct TypeConvFunction {
    std::string name;
    std::vector<Type> from;
    std::string method;
    Type to;
};

// The first conversion of the name that, when a source type is given, accepts it.
std::optional<TypeConvFunction> typeconv_function(std::string_view name,
                                                  const std::optional<Type>& from = std::nullopt);
bool is_typeconv_function(std::string_view name);
// True for "String" and "Bytes": the conversions that may be called without an argument.
bool is_allowed_without_arguements(std::string_view name);

// A conversion call with its argument, or none.
tl::expected<RegisterId, LocatedErrors> codegen(Module& module, FunctionId function,
                                                const ScopedIdent& scope, std::string_view name,
                                                const velk::ast::Expr* argument);
// The value converted to the conversion's target type; the register itself when it has it.
tl::expected<RegisterId, LocatedErrors> codegen_convert(Module& module, FunctionId function,
                                                        const ScopedIdent& scope,
                                                        std::string_view name, RegisterId value);

} // namespace typeconv

namespace type_methods {

// The instruction a defined method compiles to.
enum class MethodInstruction : std::uint8_t { Acrexist, Acrsign, Acrparam };

struct TypeMethod {
    Type ty;
    std::string name;
    std::vector<NamedType> args;
    std::vector<NamedType> returns;
    MethodInstruction instruction;

    // The call on the registers given: the object first, then the argument values.
    tl::expected<Registers, LocatedErrors> codegen(Module& module, FunctionId function,
                                                   const Registers& registers) const;
};

std::optional<TypeMethod> defined_method(const Type& ty, std::string_view name);

tl::expected<void, LocatedErrors> validate_args(Module& module, const TypeMethod& method,
                                                const Registers& registers);
RegisterId create_return_register(Module& module, const TypeMethod& method);

} // namespace type_methods

} // namespace ulvo::codegen
