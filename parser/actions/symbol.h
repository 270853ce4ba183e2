#pragma once

// The value a symbol-stack entry carries: one alternative per value kind of the grammar, in
// the kind numbering the parse tables use, so that the tables' kind of a nonterminal is the
// index of its alternative here. Kinds that only folded nonterminals carry are never on the
// stack and keep their slot as an empty placeholder; the few large records are boxed, so that
// an entry stays small.

#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <variant>
#include <vector>

#include "parser/ast/ast.h"
#include "parser/location/location.h"
#include "parser/src/token.h"

namespace velk::parser {

using ast::Expr;
using ast::Located;
using ast::Location;
using ast::Stmt;
using ast::StmtList;

/// An expression with the span of its stack entry (a state reference item).
struct SpannedExpr {
    Location start;
    Expr expr;
    Location end;
};

/// A name with the span of its identifier (a capture name).
struct SpannedName {
    Location start;
    std::string text;
    Location end;
};

/// A call argument or struct field: its written name (empty when none is written, as an
/// identifier never is) and its value.
using Argument = ast::NamedValue;

/// One line of a constant block.
struct ConstBlockData {
    Expr name;
    ast::VarType var_type;
    Expr value;
};

/// One variable declaration line: its names, type and first value. When several values
/// are written they must pair up with the names, and `paired_values` then holds them all.
struct VarBlockData {
    std::vector<std::string> names;
    std::optional<ast::VarType> var_type;
    std::optional<Expr> value;
    std::vector<Expr> paired_values;
};

/// One "else if" clause while its chain is gathered.
struct ElseIfEntry {
    Location start;
    Token else_token;
    Token if_token;
    Expr condition;
    Token colon;
    StmtList body;
};

/// The slot of a kind no reduced production carries.
struct Unreduced {};

using Value = std::variant<
    /* 0 */ Token,
    /* 1 */ Unreduced,
    /* 2 */ Unreduced,
    /* 3 */ std::vector<std::pair<Token, Expr>>,
    /* 4 */ std::vector<Expr>,
    /* 5 */ Unreduced,
    /* 6 */ std::vector<ast::NamedValue>,
    /* 7 */ Unreduced,
    /* 8 */ Unreduced,
    /* 9 */ std::vector<std::pair<Token, SpannedExpr>>,
    /* 10 */ Unreduced,
    /* 11 */ std::vector<std::pair<Token, std::pair<Expr, Expr>>>,
    /* 12 */ Unreduced,
    /* 13 */ std::vector<std::pair<Token, std::pair<std::string, Expr>>>,
    /* 14 */ Unreduced,
    /* 15 */ std::vector<std::pair<Token, SpannedName>>,
    /* 16 */ std::vector<Argument>,
    /* 17 */ Unreduced,
    /* 18 */ Unreduced,
    /* 19 */ std::vector<std::pair<Token, std::string>>,
    /* 20 */ std::vector<Located<ast::ArgData>>,
    /* 21 */ Unreduced,
    /* 22 */ Unreduced,
    /* 23 */ Expr,
    /* 24 */ std::vector<Expr>,
    /* 25 */ Unreduced,
    /* 26 */ Unreduced,
    /* 27 */ Unreduced,
    /* 28 */ Unreduced,
    /* 29 */ Unreduced,
    /* 30 */ std::vector<std::pair<ConstBlockData, Token>>,
    /* 31 */ std::vector<std::pair<VarBlockData, Token>>,
    /* 32 */ Unreduced,
    /* 33 */ Unreduced,
    /* 34 */ Stmt,
    /* 35 */ StmtList,
    /* 36 */ Unreduced,
    /* 37 */ Argument,
    /* 38 */ std::vector<Argument>,
    /* 39 */ std::pair<std::string, Expr>,
    /* 40 */ Unreduced,
    /* 41 */ Unreduced,
    /* 42 */ Located<ast::ArgData>,
    /* 43 */ std::vector<Located<ast::ArgData>>,
    /* 44 */ Unreduced,
    /* 45 */ std::vector<ElseIfEntry>,
    /* 46 */ Unreduced,
    /* 47 */ Unreduced,
    /* 48 */ Unreduced,
    /* 49 */ Unreduced,
    /* 50 */ Unreduced,
    /* 51 */ ast::VarType,
    /* 52 */ std::vector<ast::SwitchCaseData>,
    /* 53 */ ast::Box<Located<ast::CatchHandlerData>>,
    /* 54 */ std::vector<Located<ast::CatchHandlerData>>,
    /* 55 */ ast::VelkFile,
    /* 56 */ ast::VelkQualifier,
    /* 57 */ Unreduced,
    /* 58 */ Unreduced,
    /* 59 */ ast::Box<ConstBlockData>,
    /* 60 */ std::vector<ConstBlockData>,
    /* 61 */ ast::EndpointQualifier,
    /* 62 */ Unreduced,
    /* 63 */ StmtList,
    /* 64 */ ast::EndpointStateQualifier,
    /* 65 */ Unreduced,
    /* 66 */ StmtList,
    /* 67 */ Unreduced,
    /* 68 */ bool,
    /* 69 */ ast::MutateObserve,
    /* 70 */ Unreduced,
    /* 71 */ std::vector<std::pair<Expr, Expr>>,
    /* 72 */ Unreduced,
    /* 73 */ std::vector<std::pair<std::string, Expr>>,
    /* 74 */ Unreduced,
    /* 75 */ Unreduced,
    /* 76 */ ast::StateQualifier,
    /* 77 */ std::vector<Located<ast::StateField>>,
    /* 78 */ ast::SwitchCaseData,
    /* 79 */ std::vector<ast::SwitchCaseData>,
    /* 80 */ Unreduced,
    /* 81 */ Unreduced,
    /* 82 */ Unreduced,
    /* 83 */ ast::Box<VarBlockData>,
    /* 84 */ std::vector<VarBlockData>,
    /* 85 */ Unreduced,
    /* 86 */ std::optional<Stmt>>;

inline constexpr std::size_t value_kind_count = std::variant_size_v<Value>;
static_assert(value_kind_count == 87);

/// Names for the kinds the reduce steps pop and push.
namespace kind {
inline constexpr std::size_t token = 0;
inline constexpr std::size_t token_expr_list = 3; // AndTail, OrTail, ExpressionTail
inline constexpr std::size_t expr_list = 4;       // Initializer, CaptureNames
inline constexpr std::size_t named_values = 6;    // CallArguments
inline constexpr std::size_t postfix_tail = 9;    // PostfixTail
inline constexpr std::size_t map_entry_tail = 11; // MapEntryTail
inline constexpr std::size_t named_value_tail = 13;
inline constexpr std::size_t located_name_tail = 15;
inline constexpr std::size_t arguments = 16; // MakeArguments
inline constexpr std::size_t name_tail = 19;
inline constexpr std::size_t parameters = 20; // Parameters
inline constexpr std::size_t expr = 23;
inline constexpr std::size_t expr_chain = 24; // AttributeChain, SubscriptChain, FStringParts
inline constexpr std::size_t const_lines = 30;
inline constexpr std::size_t var_lines = 31;
inline constexpr std::size_t stmt = 34;       // SimpleStatement, Statement, the statements
inline constexpr std::size_t stmt_items = 35; // signature lines, state field lines, items
inline constexpr std::size_t argument = 37;
inline constexpr std::size_t argument_head = 38; // ArgumentsWithComma
inline constexpr std::size_t yield_value = 39;
// An identifier name: on the stack it stays the identifier's token (its production only
// checks it), and the steps take it as the token's text. The operators are kept the same
// way, and the steps take them from the token's kind.
inline constexpr std::size_t identifier = 40;
inline constexpr std::size_t parameter = 42;
inline constexpr std::size_t parameter_head = 43; // ParametersWithComma
inline constexpr std::size_t else_if_chain = 45;
inline constexpr std::size_t operator_ = 50;
inline constexpr std::size_t type = 51;
inline constexpr std::size_t switch_body = 52;
inline constexpr std::size_t catch_clause = 53;
inline constexpr std::size_t catch_clauses = 54;
inline constexpr std::size_t file = 55;
inline constexpr std::size_t file_qualifier = 56;
inline constexpr std::size_t cmpop = 58;
inline constexpr std::size_t const_line = 59;
inline constexpr std::size_t const_block = 60;
inline constexpr std::size_t endpoint_kind = 61;
inline constexpr std::size_t stmts = 63; // Suite, Statement and the other bodies
inline constexpr std::size_t mode = 64;
inline constexpr std::size_t stmt_lists = 66; // Statements, StatementSequence
inline constexpr std::size_t storage_class = 68;
inline constexpr std::size_t method_access = 69;
inline constexpr std::size_t map_entries = 71;
inline constexpr std::size_t return_values = 73;
inline constexpr std::size_t state_scope = 76;
inline constexpr std::size_t access_targets = 77;
inline constexpr std::size_t switch_case = 78;
inline constexpr std::size_t switch_cases = 79;
inline constexpr std::size_t unaryop = 82;
inline constexpr std::size_t var_decl = 83;
inline constexpr std::size_t var_block = 84;
// StatementOrBlank: a statement, or none for a blank line.
inline constexpr std::size_t statement_line = 86;
} // namespace kind

} // namespace velk::parser
