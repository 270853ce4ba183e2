#pragma once

// The grammar actions: the node builders and input checks that the reduce steps call. Each
// takes the values of its production (moved in) and the span it needs, and returns the
// node or the LexicalError that ends the parse.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <tl/expected.hpp>

#include "parser/actions/symbol.h"
#include "parser/ast/ast.h"
#include "parser/ast/lexical_error.h"

namespace velk::parser::actions {

using ast::LexicalError;
template <typename T> using Result = tl::expected<T, LexicalError>;
using Params = std::vector<Located<ast::ArgData>>;

// Files and statement lists.
ast::VelkFile source_file(std::optional<ast::VelkQualifier> qualifier, std::string module,
                          StmtList body);

// Definitions.
Stmt class_definition(Location start, Location end, bool is_public, std::string name,
                      StmtList body);
Stmt event_definition(Location start, Location end, std::string name, StmtList body);
Stmt endpoint_definition(Location start, Location end,
                         std::optional<ast::EndpointQualifier> qualifier,
                         std::optional<ast::EndpointStateQualifier> state, std::string name,
                         Params args, Params returns, StmtList body);
Stmt function_definition(Location start, Location end, bool is_public,
                         std::optional<ast::EndpointStateQualifier> state, std::string name,
                         Params args, Params returns, StmtList body);
Result<Stmt> method_definition(Location start, Location end,
                               std::optional<ast::MutateObserve> access, Expr&& name, Params args,
                               Params returns, StmtList body);
// Gives every untyped parameter the type of the nearest typed parameter after it.
Result<Params> fill_parameter_types(Params params);

// Interfaces, imports, constants and variable blocks.
Result<Stmt> interface_definition(Location start, Location end, std::string name,
                                  StmtList sections);
Result<Stmt> imports_block(Location start, Location end, StmtList entries);
Result<Stmt> aliased_import(Location start, Location end, std::string alias, Expr&& literal);
// The literal of a constant, with a written "-" folded into its number.
Result<Expr> constant_literal(bool minus, Expr&& literal);
Stmt constant_block(Location start, Location end, bool is_public,
                    std::vector<ConstBlockData> lines);
Stmt variable_block(Location start, Location end, bool is_generate, bool is_storage,
                    std::vector<VarBlockData> lines);
Result<VarBlockData> variable_declaration(std::vector<std::string> names,
                                          std::optional<ast::VarType> type,
                                          std::optional<std::vector<Expr>> values);
// A one-line declaration: one Var, or a group of them when names and values pair up.
Stmt variable_statement(Location start, Location end, bool is_generate, bool is_storage,
                        VarBlockData&& data);

// Control flow.
Stmt if_statement(Location start, Location end, Expr&& test, StmtList body,
                  std::vector<ElseIfEntry> chain, std::optional<StmtList> orelse);
Result<Stmt> switch_statement(Location start, Location end, Expr&& value,
                              std::vector<ast::SwitchCaseData> cases);
Stmt append_statement(Location start, Location end, bool dispersed,
                      std::vector<ast::NamedValue> args);

// State access.
Result<std::vector<Located<ast::StateField>>> state_fields(std::vector<SpannedExpr> items);
// The plain local names of a block mutate or an observe.
Result<std::vector<std::string>> local_names(std::vector<Expr> exprs);

// Assignment statements.
std::vector<Expr> expression_list(Expr&& first, std::vector<std::pair<Token, Expr>> tail);
Result<Stmt> assignment(Location start, Location end, bool is_generate, std::vector<Expr> targets,
                        std::optional<std::vector<Expr>> values);

// Operators.
Expr bool_op(Location start, Location end, ast::Boolop op, Expr&& first,
             std::vector<std::pair<Token, Expr>> tail);
ast::ExprKind::BinOp bin_op(Expr&& left, ast::Operator op, Expr&& right);
ast::ExprKind::UnaryOp unary_op(ast::Unaryop op, Expr&& operand);
ast::ExprKind::Compare compare(Expr&& left, ast::Cmpop op, Expr&& right);

// Atoms and collections.
Result<Expr> array_literal(Location start, Location end, std::optional<Expr>&& size,
                           ast::VarType&& element, std::optional<std::vector<Expr>> elements);
Result<Expr> braced_literal(Location start, Location end, std::optional<Expr>&& name,
                            std::vector<Argument> fields);
Expr map_literal(Location start, Location end, ast::VarType&& key, ast::VarType&& value,
                 std::vector<std::pair<Expr, Expr>> entries);
// Gives each unnamed argument that is a plain name without a scope that name, in place.
void name_arguments(std::vector<Argument>& args);

// Postfix expressions and calls.
Result<Expr> postfix_chain(Location start, Location end, std::optional<std::vector<Expr>> outputs,
                           Expr&& atom, std::vector<Expr> chain,
                           std::optional<std::vector<ast::NamedValue>> args, bool haskey);
Expr call(Location start, Location end, Expr&& func, std::vector<Expr> outputs,
          std::vector<ast::NamedValue> args, bool sweepable);

// Names and types.
Result<ast::VarType> atomic_type(Expr&& name);
Result<ast::VarType> bracket_type(bool is_map, std::optional<Expr>&& key, ast::VarType&& inner);
// The value of a size literal: one or more decimal digits within 64 bits.
std::optional<std::uint64_t> read_size(std::string_view digits);

} // namespace velk::parser::actions
