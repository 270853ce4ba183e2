#pragma once

// The levels that a body needs because of the calls it makes: of the module's own functions
// and methods, and of the endpoints and asset methods of interfaces.

#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include <boost/container/small_vector.hpp>
#include <tl/expected.hpp>

#include "parser/ast/ast.h"
#include "ulvo/codegen/function/function.h"
#include "ulvo/errors/ulvo_error.h"

namespace ulvo::codegen {

class Context;

// (receiver name, method name), in the order found; repeats stay.
using MethodCalls = std::vector<std::pair<std::string, std::string>>;
// Variable name to the name of the interface it was last bound to.
using InterfaceVars = std::unordered_map<std::string, std::string>;

// Held in place up to a few: the walks over every statement of every body ask for them.
using ChildBodies = boost::container::small_vector<const velk::ast::StmtList*, 4>;
using DirectExprs = boost::container::small_vector<const velk::ast::Expr*, 4>;

// The nested bodies of a statement: try body, finally, then each catch; switch cases, then
// the default.
ChildBodies child_bodies(const velk::ast::StmtKind& statement);
// The statement's own expressions, not those of its nested bodies.
DirectExprs stmt_direct_exprs(const velk::ast::StmtKind& statement);

void method_calls_in_expr(const velk::ast::ExprKind& expr, MethodCalls& out);
void collect_method_calls(const velk::ast::StmtList& body, MethodCalls& out);
void collect_interface_vars(const Context& context, const velk::ast::StmtList& body,
                            InterfaceVars& out);

// Readonly, Static or Dynamic.
StateQualifier interface_calls_qualifier(const Context& context, const velk::ast::StmtList& body);

// The strongest level among the module functions the body calls, calls inside call arguments
// included. A method call x.m() is resolved in the class of x, known from `receivers` (the
// function's declarations) or from a class-typed declaration in the body; a receiver of
// unknown class is passed over. FunctionNotFound only for a lookup that gives an id outside
// the function table.
tl::expected<StateQualifier, UlvoError>
are_calls_mutating(const Context& context, const velk::ast::StmtList& body,
                   const ScopedIdent& scope, const std::vector<NamedType>& receivers = {});

} // namespace ulvo::codegen
