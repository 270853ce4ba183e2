#pragma once

// What the built-in call families share: compiling an argument, making registers, emitting
// through the function's builder, and the call-record lowering (CARGS, one SETFLD per value,
// the call, one GETFLD per result) with its output and argument checks.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <tl/expected.hpp>

#include "parser/ast/ast.h"
#include "ulvo/codegen/expr/expr.h"
#include "ulvo/codegen/expr/fail.h"
#include "ulvo/codegen/function/builder.h"
#include "ulvo/codegen/module/module.h"
#include "ulvo/errors/located_error.h"
#include "ulvo/types/type.h"

namespace ulvo::codegen {

using Exprs = std::vector<velk::ast::Expr>;
using Registers = RegisterIdList;

namespace lowering {

// The value registers of one expression, compiled with no receiver unless given.
tl::expected<Registers, LocatedErrors>
compile(Module& module, FunctionId function, const ScopedIdent& scope, const velk::ast::Expr& expr,
        std::span<const Type> expected, const ExprFlags& flags,
        std::optional<RegisterId> receiver = std::nullopt);
// The single value of an expression; other counts fail as require_one does, at `location`.
tl::expected<RegisterId, LocatedErrors>
compile_one(Module& module, FunctionId function, const ScopedIdent& scope,
            const velk::ast::Expr& expr, std::span<const Type> expected, const ExprFlags& flags,
            const velk::ast::Location& location, std::optional<RegisterId> receiver = std::nullopt);

RegisterId new_register(Module& module, const Type& ty);
tl::expected<Type, LocatedErrors> type_of(Module& module, RegisterId reg);
tl::expected<void, LocatedErrors> set_type(Module& module, RegisterId reg, const Type& ty);

// Runs `body` with the function's builder. The builder shares the register table only while
// `body` runs, so no register may be made inside it.
template <class Body>
tl::expected<void, LocatedErrors> emit(Module& module, FunctionId function, Body&& body);

// The builder of one function over the module's register table.
tl::expected<InstructionBuilder, LocatedErrors> builder(Module& module, FunctionId function);

template <class Body>
tl::expected<void, LocatedErrors> emit(Module& module, FunctionId function, Body&& body) {
    auto b = builder(module, function);
    if (!b) {
        return tl::unexpected(std::move(b.error()));
    }
    tl::expected<void, UlvoError> done = body(*b);
    if (!done) {
        return fail(done.error());
    }
    return {};
}

// How the output checks word their messages: one result among many, or the single value of
// an invocation function.
enum class OutputForm : std::uint8_t { Many, Single };

// The outputs, when given, must name the results in order.
tl::expected<void, LocatedErrors> check_outputs(std::string_view function_name,
                                                std::span<const NamedType> results,
                                                const Exprs& outputs, OutputForm form);

// A value with the name it was passed under (empty for a positional argument).
struct NamedRegister {
    std::string name;
    RegisterId reg;
};

// The count, names (when given) and types of argument values against a declaration; the
// checks of the environment functions and the type methods, none located.
tl::expected<void, LocatedErrors> validate_values(Module& module, std::string_view function_name,
                                                  std::span<const NamedType> declared,
                                                  const std::vector<NamedRegister>& values);

// One declared slot of a call record; an empty slot takes no argument and stays unset.
struct RecordSlot {
    std::string name;
    Type ty;
    bool empty = false;
};

// CARGS A, then the arguments compiled in order with every slot type expected, counted and
// type-checked against the filled slots, one SETFLD per value at its slot's position; A gets
// the collected type. `count_text` takes the name, the number of filled slots and of values.
tl::expected<RegisterId, LocatedErrors> fill_record(Module& module, FunctionId function,
                                                    const ScopedIdent& scope,
                                                    std::string_view function_name,
                                                    std::span<const RecordSlot> slots,
                                                    const Exprs& args, std::string_view count_text);

// One register per result read out of R with GETFLD, in order; R gets the collected type.
tl::expected<Registers, LocatedErrors> read_results(Module& module, FunctionId function,
                                                    RegisterId results,
                                                    std::span<const NamedType> declared);

} // namespace lowering
} // namespace ulvo::codegen
