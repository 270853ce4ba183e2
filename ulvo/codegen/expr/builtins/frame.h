#pragma once

// What the built-in families need of the expression compiler: its flags and a way to compile
// an argument. The compiler installs itself with `expression_compiler()`; until it has, every
// argument compiles to a NotImplemented error.

#include <functional>
#include <optional>
#include <span>
#include <vector>

#include <tl/expected.hpp>

#include "parser/ast/ast.h"
#include "ulvo/errors/located_error.h"
#include "ulvo/types/ids.h"
#include "ulvo/types/type.h"

namespace ulvo::codegen {

class Module;

using Registers = std::vector<RegisterId>;

namespace lowering {

// The modes of an expression's compilation.
struct ExprFlags {
    bool for_write = false;
    bool presence_test = false;
    bool hex_bytes = false;
    bool value_discarded = false;
    bool bare_invocation = false;
};

using ExpressionCompiler = std::function<tl::expected<Registers, LocatedErrors>(
    const velk::ast::Expr& expr, Module& module, FunctionId function, const ScopedIdent& scope,
    std::optional<RegisterId> receiver, std::span<const Type> expected, const ExprFlags& flags)>;

// Set once at start-up, before any compilation.
ExpressionCompiler& expression_compiler();

} // namespace lowering
} // namespace ulvo::codegen
