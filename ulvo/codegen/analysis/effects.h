#pragma once

// What a body does with state, read off the syntax tree: whether it emits events, how strongly
// it changes state, whether it reads state, and which calls it makes.

#include <string_view>
#include <vector>

#include "parser/ast/ast.h"
#include "ulvo/codegen/function/function.h"
#include "ulvo/version/version.h"

namespace ulvo::codegen {

// The level of an asset method: Dynamic for those that change the asset, Static for those
// that read it, Pure for any other name and for every name before engine 0.5.0.
StateQualifier asset_qualifier(std::string_view method, Version version);

// Expressions never emit.
bool emits(const velk::ast::StmtKind& statement);
bool emits(const velk::ast::StmtList& body);

StateQualifier mutates(const velk::ast::ExprKind& expr);
StateQualifier mutates(const velk::ast::StmtKind& statement);
StateQualifier mutates(const velk::ast::StmtList& body);

bool observes(const velk::ast::ExprKind& expr);
bool observes(const velk::ast::StmtKind& statement);
bool observes(const velk::ast::StmtList& body);

// Persistent when a field is on the logic itself, Ephemeral for actors only, Readonly for none.
StateQualifier state_level(const std::vector<velk::ast::Located<velk::ast::StateField>>& fields);

// The call expressions of the statements, in order.
std::vector<velk::ast::ExprKind> body_calls(const velk::ast::StmtList& body);

} // namespace ulvo::codegen
