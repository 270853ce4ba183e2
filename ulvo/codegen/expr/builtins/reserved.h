#pragma once

// The reserved call names: fuel, typeof, merge and zornize compile here to one instruction
// each; range and the collection edits are compiled by their own compilers, reached through
// the hooks below.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

#include "ulvo/codegen/entities/reserved_names.h"
#include "ulvo/codegen/expr/builtins/lowering.h"

namespace ulvo::codegen {

namespace reserved {

// The arguments of codegen_expr a reserved call is compiled with.
struct CallContext {
    Module& module;
    FunctionId function;
    const ScopedIdent& scope;
    std::optional<RegisterId> receiver;
    std::span<const Type> expected;
    const ExprFlags& flags;
};

// The compilers of range and of the collection edits, set by the components that own them.
struct Delegates {
    // receiver, the call's arguments, expected types, the call expression
    std::function<tl::expected<Registers, LocatedErrors>(
        const CallContext&, const std::vector<velk::ast::NamedValue>&, const velk::ast::Expr&)>
        range;
    // first and second argument, is_dispersible
    std::function<tl::expected<Registers, LocatedErrors>(const CallContext&, const velk::ast::Expr&,
                                                         const velk::ast::Expr&, bool)>
        append;
    // the call's arguments, is_sweepable, whether the value is used
    std::function<tl::expected<Registers, LocatedErrors>(
        const CallContext&, const std::vector<velk::ast::NamedValue>&, bool, bool)>
        popend;
    // first and second argument, is_sweepable
    std::function<tl::expected<Registers, LocatedErrors>(const CallContext&, const velk::ast::Expr&,
                                                         const velk::ast::Expr&, bool)>
        remove;
    // the first argument
    std::function<tl::expected<Registers, LocatedErrors>(const CallContext&,
                                                         const velk::ast::Expr&)>
        sweep;
};

// The process-wide hooks; set once at start-up, before any compilation.
Delegates& delegates();

// A reserved call: the argument count is checked before anything is compiled.
tl::expected<Registers, LocatedErrors> codegen(ReservedFunction f, const velk::ast::Expr& call,
                                               const CallContext& context);

} // namespace reserved

} // namespace ulvo::codegen
