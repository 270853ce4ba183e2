/*
 * Builds syntax tree nodes out of the pieces a grammar production has parsed: definitions,
 * statements, expressions and types. No state is kept between calls; the pieces come in as
 * arguments, are mostly moved into the new node, and go back to the caller as the result. Rules
 * that depend on the shape of a parsed piece, such as a name without a scope or a section given
 * only once, are checked here and reported as a LexicalError inside a Result. Variable and
 * parameter lists take more than one step: variable_declaration pairs names with values before
 * variable_block or variable_statement turns them into Var nodes, and fill_parameter_types spreads
 * shared types over a finished list.
 */
#include "parser/actions/actions.h"

#include <limits>

#include "parser/actions/tree_ops.h"
#include "support/fatal.h"

namespace velk::parser::actions {

namespace {

using ast::Box;
using ast::ExprKind;
using ast::StmtKind;
using ast::VarType;

// A node made in place of one of its kinds: the kind is moved once, into its slot.
template <typename Kind> Expr located(Location start, Location end, Kind&& kind) {
    return Expr(start, end, std::forward<Kind>(kind));
}

template <typename Kind> Stmt statement(Location start, Location end, Kind&& kind) {
    return Stmt(start, end, std::forward<Kind>(kind));
}

// Wraps an error so that a function can return it directly whatever value type its Result carries.
tl::unexpected<LexicalError> fail(LexicalError e) {
    return tl::unexpected(std::move(e));
}

// The identifier of a Name expression, or null for another kind. The pointer reaches into `e`, so
// it must be used before `e` is moved from or destroyed.
const ast::ScopedIdent* name_of(const Expr& e) {
    const auto* n = e.node.get<ExprKind::Name>();
    return n != nullptr ? &n->id : nullptr;
}

bool has_scope(const ast::ScopedIdent& id) {
    return id.scope.value.has_value();
}

// Text for error messages: scope "a" and name "b" give "a::b", and a name without a scope stands
// alone.
std::string scoped_display(const ast::ScopedIdent& id) {
    if (id.scope.value) {
        return *id.scope.value + "::" + id.name;
    }
    return id.name;
}

} // namespace

// ---- files and statement lists ----------------------------------------------------------

ast::VelkFile source_file(std::optional<ast::VelkQualifier> qualifier, std::string module,
                          StmtList body) {
    ast::VelkFile file;
    file.module = std::move(module);
    file.body = std::move(body);
    file.qualifier = qualifier;
    return file;
}

// ---- definitions --------------------------------------------------------------------------

Stmt class_definition(Location start, Location end, bool is_public, std::string name,
                      StmtList body) {
    return statement(start, end, StmtKind::ClassDef{std::move(name), is_public, std::move(body)});
}

Stmt event_definition(Location start, Location end, std::string name, StmtList body) {
    return statement(start, end, StmtKind::EventDef{std::move(name), std::move(body)});
}

// Endpoints share the FunctionDef node with plain functions and are told apart by `is_endpoint`.
// The caller passes no visibility flag, so `is_public` is fixed to false and `qualifier` holds
// what was written.
Stmt endpoint_definition(Location start, Location end,
                         std::optional<ast::EndpointQualifier> qualifier,
                         std::optional<ast::EndpointStateQualifier> state, std::string name,
                         Params args, Params returns, StmtList body) {
    StmtKind::FunctionDef f;
    f.name = std::move(name);
    f.is_endpoint = true;
    f.qualifier = qualifier;
    f.is_public = false;
    f.args = std::move(args);
    f.state_qualifier = state;
    f.returns = std::move(returns);
    f.body = std::move(body);
    return statement(start, end, std::move(f));
}

Stmt function_definition(Location start, Location end, bool is_public,
                         std::optional<ast::EndpointStateQualifier> state, std::string name,
                         Params args, Params returns, StmtList body) {
    // `qualifier` is not set here, because only endpoint_definition receives one.
    StmtKind::FunctionDef f;
    f.name = std::move(name);
    f.is_endpoint = false;
    f.is_public = is_public;
    f.args = std::move(args);
    f.state_qualifier = state;
    f.returns = std::move(returns);
    f.body = std::move(body);
    return statement(start, end, std::move(f));
}

// The name arrives as an expression, so its kind and scope have to be checked before a Method can
// be built from its plain text.
Result<Stmt> method_definition(Location start, Location end,
                               std::optional<ast::MutateObserve> access, Expr&& name, Params args,
                               Params returns, StmtList body) {
    const ast::ScopedIdent* id = name_of(name);
    if (id == nullptr) {
        return fail(LexicalError::invalid_token("method name is not an ExprKind::Name"));
    }
    if (has_scope(*id)) {
        return fail(LexicalError::invalid_token("scope :: is not allowed for a method name"));
    }
    StmtKind::Method m;
    m.name = id->name;
    m.args = std::move(args);
    // Without an access word the method counts as observing, so mutation has to be asked for
    // explicitly.
    m.self_mutates = access.value_or(ast::MutateObserve::Observe);
    m.returns = std::move(returns);
    m.body = std::move(body);
    return statement(start, end, std::move(m));
}

// Gives untyped parameters the type of the next typed one to their right. Walking backwards over
// (a, b: X, c, d: Y), d supplies Y to c and b supplies X to a. An untyped parameter with no typed
// one after it is an error: (a: X, b) fails with missing_type for b. An empty list passes
// unchanged.
Result<Params> fill_parameter_types(Params params) {
    // The nearest typed parameter after the current one; the list is not resized, so the
    // pointer stays valid and a type is copied only into the parameters that lack one.
    const VarType* current = nullptr;
    for (auto it = params.rbegin(); it != params.rend(); ++it) {
        if (it->node.arg_type.is<VarType::None>()) {
            if (current == nullptr) {
                return fail(LexicalError::missing_type(it->node.name));
            }
            it->node.set_type(*current);
        } else {
            current = &it->node.arg_type;
        }
    }
    return params;
}

// ---- interfaces, imports, constants, variables -------------------------------------------

Result<Stmt> interface_definition(Location start, Location end, std::string name,
                                  StmtList sections) {
    // Optionals rather than plain lists, so that a section which was present but empty still
    // counts as seen and a second one is refused.
    std::optional<StmtList> logic;
    std::optional<StmtList> actor;
    std::optional<StmtList> endpoint;
    std::optional<StmtList> asset;
    for (auto& section : sections) {
        // The sections may come in any order, since they are sorted by kind here. The bodies are
        // moved out of `section`, which is not read again.
        if (auto* state = section.node.get<StmtKind::StateDef>()) {
            if (state->qualifier == ast::StateQualifier::Logic) {
                if (logic) {
                    return fail(LexicalError::parser_error("state logic defined multiple times"));
                }
                logic = std::move(state->body);
            } else if (state->qualifier == ast::StateQualifier::Actor) {
                if (actor) {
                    return fail(LexicalError::parser_error("state actor defined multiple times"));
                }
                actor = std::move(state->body);
            } else {
                return fail(LexicalError::parser_error(
                    "only logic and actor states can be in the interface"));
            }
        } else if (auto* ep = section.node.get<StmtKind::EndpointDef>()) {
            if (endpoint) {
                return fail(LexicalError::parser_error("endpoint section defined multiple times"));
            }
            endpoint = std::move(ep->endpoints);
        } else if (auto* as = section.node.get<StmtKind::AssetDef>()) {
            if (asset) {
                return fail(LexicalError::parser_error("asset section defined multiple times"));
            }
            asset = std::move(as->endpoints);
        } else {
            return fail(LexicalError::parser_error("invalid statement in interface"));
        }
    }
    StmtKind::InterfaceDef def;
    def.name = std::move(name);
    // A section that was not written ends up as an empty list, so in the finished node it looks
    // the same as one written without entries.
    def.logic = logic ? std::move(*logic) : StmtList{};
    def.actor = actor ? std::move(*actor) : StmtList{};
    def.endpoint = endpoint ? std::move(*endpoint) : StmtList{};
    def.asset = asset ? std::move(*asset) : StmtList{};
    return statement(start, end, std::move(def));
}

// Brings both forms of import to one node kind: a bare string constant becomes an ImportedPackage
// without an alias, while entries that aliased_import already built are passed on. The order is
// kept and duplicates are not looked for. The first entry of another form ends the whole block
// with an error.
Result<Stmt> imports_block(Location start, Location end, StmtList entries) {
    StmtList body;
    body.reserve(entries.size());
    for (auto& entry : entries) {
        if (auto* e = entry.node.get<StmtKind::Expr>()) {
            const auto* c = e->value.node.get<ExprKind::Constant>();
            // Null both when the expression is not a constant and when the constant is not a
            // string, so one test covers the two cases.
            const auto* s = c != nullptr ? c->value.get<ast::Constant::Str>() : nullptr;
            if (s == nullptr) {
                return fail(LexicalError::invalid_import(expr_display(e->value.node)));
            }
            // The entry's own location is used, not that of the block, so later messages can point
            // at the single import.
            body.push_back(statement(entry.location, entry.end_location,
                                     StmtKind::ImportedPackage{std::nullopt, s->value}));
        } else if (entry.node.is<StmtKind::ImportedPackage>()) {
            body.push_back(std::move(entry));
        } else {
            return fail(
                LexicalError::invalid_import("only optionally aliased string constants allowed"));
        }
    }
    return statement(start, end, StmtKind::Imports{std::move(body)});
}

Result<Stmt> aliased_import(Location start, Location end, std::string alias, Expr&& literal) {
    const auto* c = literal.node.get<ExprKind::Constant>();
    const auto* s = c != nullptr ? c->value.get<ast::Constant::Str>() : nullptr;
    if (s == nullptr) {
        return fail(LexicalError::invalid_token("only constant strings can have an alias"));
    }
    return statement(start, end, StmtKind::ImportedPackage{std::move(alias), s->value});
}

// Without a minus sign the literal is passed through whatever its kind. With one it must be a
// number, and the sign is put in front of its text: "5" becomes "-5". The value stays text
// throughout, so no range check takes place here.
Result<Expr> constant_literal(bool minus, Expr&& literal) {
    if (!minus) {
        return literal;
    }
    const auto* c = literal.node.get<ExprKind::Constant>();
    const auto* n = c != nullptr ? c->value.get<ast::Constant::Number>() : nullptr;
    if (n == nullptr) {
        return fail(LexicalError::invalid_token(expr_display(literal.node)));
    }
    std::string text = "-" + n->value;
    // The new node keeps the location of the literal it replaces.
    return located(literal.location, literal.end_location,
                   ExprKind::Constant{ast::Constant(ast::Constant::Number{std::move(text)})});
}

// The lines carry no location of their own here, so the constants all get the start and end of the
// whole block. A block of one line is still wrapped in a SyntaxGroup.
Stmt constant_block(Location start, Location end, bool is_public,
                    std::vector<ConstBlockData> lines) {
    StmtList group;
    group.reserve(lines.size());
    for (auto& line : lines) {
        group.push_back(
            statement(start, end,
                      StmtKind::ConstantDef{std::move(line.name), is_public,
                                            std::move(line.var_type), std::move(line.value)}));
    }
    return statement(start, end, StmtKind::SyntaxGroup{std::move(group)});
}

namespace {

// The Var statements of one declaration, appended to `out`.
void append_vars(StmtList& out, Location start, Location end, bool is_generate, bool is_storage,
                 VarBlockData& data) {
    // No pairs means no value, or one value for the whole declaration, so a single Var holds all
    // the names together.
    if (data.paired_values.empty()) {
        out.push_back(statement(start, end,
                                StmtKind::Var{std::move(data.names), std::move(data.var_type),
                                              std::move(data.value), is_storage, is_generate}));
        return;
    }
    // Several names with as many values: one declaration per name, so no value is lost.
    for (std::size_t i = 0; i < data.names.size(); ++i) {
        // Relies on variable_declaration having checked that there are as many values as names;
        // indexing `paired_values` by the name's position would otherwise run past its end. The
        // type is copied, not moved, because the following names need it too.
        out.push_back(statement(start, end,
                                StmtKind::Var{{std::move(data.names[i])},
                                              data.var_type,
                                              std::move(data.paired_values[i]),
                                              is_storage,
                                              is_generate}));
    }
}

} // namespace

// The result is a SyntaxGroup even for one line, unlike variable_statement. A line with paired
// values adds several statements, so the group can grow beyond the reserved size.
Stmt variable_block(Location start, Location end, bool is_generate, bool is_storage,
                    std::vector<VarBlockData> lines) {
    StmtList group;
    group.reserve(lines.size());
    for (auto& line : lines) {
        append_vars(group, start, end, is_generate, is_storage, line);
    }
    return statement(start, end, StmtKind::SyntaxGroup{std::move(group)});
}

// Decides how values are spread over names. Two names with one value stay one declaration with a
// shared value; two names with two values are paired by position; two names with three values fail
// with list_length_mismatch. A missing or empty value list leaves the declaration without a value.
Result<VarBlockData> variable_declaration(std::vector<std::string> names,
                                          std::optional<ast::VarType> type,
                                          std::optional<std::vector<Expr>> values) {
    VarBlockData data;
    data.var_type = std::move(type);
    if (values && !values->empty()) {
        if (values->size() > 1) {
            if (values->size() != names.size()) {
                return fail(LexicalError::list_length_mismatch());
            }
            // Copied, since the next line moves the whole list into `paired_values`, where the
            // first value is needed as well.
            data.value = (*values)[0];
            data.paired_values = std::move(*values);
        } else {
            data.value = std::move((*values)[0]);
        }
    }
    // The names are moved last because the length check above still reads them.
    data.names = std::move(names);
    return data;
}

// A declaration that yields one Var is returned bare; only paired values, which yield at least
// two, need the SyntaxGroup around them.
Stmt variable_statement(Location start, Location end, bool is_generate, bool is_storage,
                        VarBlockData&& data) {
    StmtList out;
    append_vars(out, start, end, is_generate, is_storage, data);
    if (out.size() == 1) {
        return std::move(out.front());
    }
    return statement(start, end, StmtKind::SyntaxGroup{std::move(out)});
}

// ---- control flow -------------------------------------------------------------------------

Stmt if_statement(Location start, Location end, Expr&& test, StmtList body,
                  std::vector<ElseIfEntry> chain, std::optional<StmtList> orelse) {
    // Suites are never empty; the production's end stands in should one be.
    auto last_end = [end](const StmtList& l) { return l.empty() ? end : l.back().end_location; };
    StmtList pending = orelse ? std::move(*orelse) : StmtList{};
    // The end of the last statement of the last block.
    Location node_end = orelse           ? last_end(pending)
                        : !chain.empty() ? last_end(chain.back().body)
                                         : last_end(body);
    // Backwards, because a branch can only be made once the else part that it takes over is
    // complete.
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        // Read before the body is moved into the branch. A nested branch ends with its own body,
        // while the outermost node reaches to the end of the last block.
        Location branch_end = last_end(it->body);
        Stmt branch = statement(
            it->start, branch_end,
            StmtKind::If{std::move(it->condition), std::move(it->body), std::move(pending)});
        // A moved-from list has no guaranteed content, so it is replaced by a fresh one that will
        // hold just this branch.
        pending = StmtList{};
        pending.push_back(std::move(branch));
    }
    return statement(start, node_end,
                     StmtKind::If{std::move(test), std::move(body), std::move(pending)});
}

// Separates the default case from the others. The remaining cases keep their order, but where the
// default stood among them is not recorded.
Result<Stmt> switch_statement(Location start, Location end, Expr&& value,
                              std::vector<ast::SwitchCaseData> cases) {
    std::vector<ast::SwitchCaseData> kept;
    kept.reserve(cases.size());
    std::optional<StmtList> default_body;
    for (auto& c : cases) {
        if (!c.default_) {
            // The optional itself is tested, not its content, so a second default is refused even
            // when the first had an empty body.
            kept.push_back(std::move(c));
        } else if (default_body) {
            return fail(LexicalError::parser_error(
                "multiple default cases in switch statement are not allowed"));
        } else {
            default_body = std::move(c.body);
        }
    }
    return statement(start, end,
                     StmtKind::Switch{std::move(value), std::move(kept), std::move(default_body)});
}

// Written as an ordinary call to a function named "append", with no outputs; `dispersed` is the
// flag in the Call that the caller decides.
Stmt append_statement(Location start, Location end, bool dispersed,
                      std::vector<ast::NamedValue> args) {
    ExprKind::Call c{Box<Expr>(located(start, end, ExprKind::from("append"))),
                     {},
                     std::move(args),
                     false,
                     dispersed};
    return statement(start, end, StmtKind::Expr{located(start, end, std::move(c))});
}

// ---- state access -------------------------------------------------------------------------

Result<std::vector<Located<ast::StateField>>> state_fields(std::vector<SpannedExpr> items) {
    std::vector<Located<ast::StateField>> out;
    out.reserve(items.size());
    for (auto& item : items) {
        std::vector<Expr> parts = attribute_parts(item.expr);
        if (parts.size() != 3) {
            return fail(LexicalError::invalid_token(
                "mutate/observe require format <logic_name>.<actor>.<field_name>"));
        }
        const ast::ScopedIdent* logic = name_of(parts[0]);
        if (logic == nullptr) {
            return fail(LexicalError::invalid_token("expected logic name"));
        }
        if (has_scope(*logic)) {
            return fail(LexicalError::invalid_token("scope :: is not allowed for a logic name"));
        }
        const ast::ScopedIdent* field = name_of(parts[2]);
        if (field == nullptr) {
            return fail(LexicalError::invalid_token("expected field name"));
        }
        if (has_scope(*field)) {
            return fail(
                LexicalError::invalid_token("scope :: is not allowed for a storage field name"));
        }
        // `logic` and `field` point into `parts`, so the checks have to be finished before the
        // parts are moved out here. The location is that of the item, not of its expression.
        out.push_back(Located<ast::StateField>(
            item.start, item.end,
            ast::StateField{std::move(parts[0]), std::move(parts[1]), std::move(parts[2])}));
    }
    return out;
}

// Reduces name expressions to their plain text, keeping order and duplicates. An empty list gives
// an empty result.
Result<std::vector<std::string>> local_names(std::vector<Expr> exprs) {
    std::vector<std::string> names;
    names.reserve(exprs.size());
    for (auto& e : exprs) {
        auto* n = e.node.get<ExprKind::Name>();
        if (n == nullptr) {
            return fail(LexicalError::invalid_token(expr_debug(e)));
        }
        if (has_scope(n->id)) {
            return fail(
                LexicalError::invalid_token("scope :: is not allowed for a local variable"));
        }
        names.push_back(std::move(n->id.name));
    }
    return names;
}

// ---- assignments --------------------------------------------------------------------------

std::vector<Expr> expression_list(Expr&& first, std::vector<std::pair<Token, Expr>> tail) {
    std::vector<Expr> out;
    out.reserve(tail.size() + 1);
    out.push_back(std::move(first));
    for (auto& [token, e] : tail) {
        out.push_back(std::move(e));
    }
    return out;
}

// With values this is an assignment. Without them a single target is just an expression used as a
// statement, and several targets have no meaning, so they are an error.
Result<Stmt> assignment(Location start, Location end, bool is_generate, std::vector<Expr> targets,
                        std::optional<std::vector<Expr>> values) {
    if (values) {
        return statement(start, end,
                         StmtKind::Assign{std::move(targets), std::move(*values), is_generate});
    }
    if (targets.size() == 1) {
        return statement(start, end, StmtKind::Expr{std::move(targets.front())});
    }
    return fail(LexicalError::invalid_expression_list());
}

// ---- operators ----------------------------------------------------------------------------

Expr bool_op(Location start, Location end, ast::Boolop op, Expr&& first,
             std::vector<std::pair<Token, Expr>> tail) {
    return located(start, end,
                   ExprKind::BoolOp{op, expression_list(std::move(first), std::move(tail))});
}

ExprKind::BinOp bin_op(Expr&& left, ast::Operator op, Expr&& right) {
    return ExprKind::BinOp{Box<Expr>(std::move(left)), op, Box<Expr>(std::move(right))};
}

ExprKind::UnaryOp unary_op(ast::Unaryop op, Expr&& operand) {
    return ExprKind::UnaryOp{op, Box<Expr>(std::move(operand))};
}

ExprKind::Compare compare(Expr&& left, ast::Cmpop op, Expr&& right) {
    return ExprKind::Compare{Box<Expr>(std::move(left)), op, Box<Expr>(std::move(right))};
}

// ---- atoms and collections ----------------------------------------------------------------

std::optional<std::uint64_t> read_size(std::string_view digits) {
    if (digits.empty()) {
        return std::nullopt;
    }
    std::uint64_t value = 0;
    constexpr std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
    for (char ch : digits) {
        if (ch < '0' || ch > '9') {
            return std::nullopt;
        }
        const auto d = static_cast<std::uint64_t>(ch - '0');
        // Tests for overflow before multiplying, as unsigned arithmetic would wrap silently. With
        // `value` at 1844674407370955161, the digit 5 still fits and gives the largest 64-bit
        // number, while 6 lowers the bound to 1844674407370955160 and is refused.
        if (value > (max - d) / 10) {
            return std::nullopt;
        }
        value = value * 10 + d;
    }
    return value;
}

namespace {

// Null unless the expression is a numeric constant; the pointer is valid as long as `e` is left in
// place.
const ast::Constant::Number* number_of(const Expr& e) {
    const auto* c = e.node.get<ExprKind::Constant>();
    return c != nullptr ? c->value.get<ast::Constant::Number>() : nullptr;
}

} // namespace

Result<Expr> array_literal(Location start, Location end, std::optional<Expr>&& size,
                           ast::VarType&& element, std::optional<std::vector<Expr>> elements) {
    std::optional<std::uint64_t> declared;
    if (size) {
        const auto* n = number_of(*size);
        if (n != nullptr) {
            declared = read_size(n->value);
        }
        // Reached both by a size that is not a number and by one that read_size refuses, such as
        // "-1". Leaving the size out is allowed and stays nullopt in the node.
        if (!declared) {
            return fail(LexicalError::invalid_key(expr_display(size->node)));
        }
    }
    std::vector<Expr> elts;
    if (elements) {
        elts.reserve(elements->size());
        for (const auto& e : *elements) {
            elts.push_back(fit_constant_to_type(e, element));
        }
    }
    // `element` can be moved only now, since the loop above fits the constants to it.
    return located(start, end, ExprKind::Array{declared, std::move(element), std::move(elts)});
}

// Tells apart the two meanings of braces. Without a name in front, and with at least one field and
// none of them named, {1, 2} is an array. Everything else is a struct, including empty braces and
// a mix such as {a, b: 1}, where a is short for a field a with the value a.
Result<Expr> braced_literal(Location start, Location end, std::optional<Expr>&& name,
                            std::vector<Argument> fields) {
    bool any_named = false;
    for (const auto& f : fields) {
        any_named = any_named || !f.name.empty();
    }
    if (!name && !fields.empty() && !any_named) {
        std::vector<Expr> elts;
        elts.reserve(fields.size());
        for (auto& f : fields) {
            elts.push_back(std::move(f.value));
        }
        return located(start, end, ExprKind::Array{std::nullopt, std::nullopt, std::move(elts)});
    }
    std::optional<ast::ScopedIdent> id;
    if (name) {
        const ast::ScopedIdent* n = name_of(*name);
        if (n == nullptr) {
            return fail(LexicalError::parser_error("struct name is not an identifier"));
        }
        id = *n;
    }
    // The fields become the struct's values in place: an unnamed one takes its name's text.
    for (auto& [field_name, value] : fields) {
        if (!field_name.empty()) {
            continue;
        }
        // Only a plain name can stand for its own field name; for a value such as a number there
        // is nothing to take the name from.
        if (const ast::ScopedIdent* n = name_of(value)) {
            field_name = n->name;
        } else {
            return fail(LexicalError::missing_name(expr_display(value.node)));
        }
    }
    return located(start, end, ExprKind::Struct{std::move(id), std::move(fields)});
}

Expr map_literal(Location start, Location end, ast::VarType&& key, ast::VarType&& value,
                 std::vector<std::pair<Expr, Expr>> entries) {
    std::vector<std::pair<Expr, Expr>> elts;
    elts.reserve(entries.size());
    for (auto& [k, v] : entries) {
        // The values are fitted to the declared value type, the keys are taken as they are. This
        // must happen before `value` is moved into the node below.
        Expr fitted = fit_constant_to_type(v, value);
        elts.emplace_back(std::move(k), std::move(fitted));
    }
    return located(start, end,
                   ExprKind::Map{Box<VarType>(std::move(value)), Box<VarType>(std::move(key)),
                                 std::move(elts)});
}

// Fills in the names of arguments that are themselves plain names, so passing x counts as x: x.
// Unlike braced_literal, it leaves other unnamed arguments, and scoped names, without a name
// instead of failing.
void name_arguments(std::vector<Argument>& args) {
    for (auto& arg : args) {
        if (!arg.name.empty()) {
            continue;
        }
        if (const ast::ScopedIdent* n = name_of(arg.value); n != nullptr && !has_scope(*n)) {
            arg.name = n->name;
        }
    }
}

// ---- postfix expressions and calls --------------------------------------------------------

Expr call(Location start, Location end, Expr&& func, std::vector<Expr> outputs,
          std::vector<ast::NamedValue> args, bool sweepable) {
    return located(start, end,
                   ExprKind::Call{Box<Expr>(std::move(func)), std::move(outputs), std::move(args),
                                  sweepable, false});
}

// Builds an attribute access, or a call on its last attribute. For a.b.c(x) the atom is a and the
// chain is [b, c]: c is wrapped in a Call with x, a.b becomes the object, and the result is an
// Attribute joining the two. The Call therefore sits inside the outer Attribute, not around it.
Result<Expr> postfix_chain(Location start, Location end, std::optional<std::vector<Expr>> outputs,
                           Expr&& atom, std::vector<Expr> chain,
                           std::optional<std::vector<ast::NamedValue>> args, bool haskey) {
    if (chain.empty()) {
        // The grammar's chains hold at least one attribute.
        support::fatal("attribute chain without attributes");
    }
    // Outputs make sense only for a call, so without an argument list they are refused. An empty
    // argument list is still present and counts as a call.
    if (outputs && !args) {
        const ast::ScopedIdent* last = name_of(chain.back());
        if (last != nullptr) {
            return fail(LexicalError::invalid_function("can't call " + scoped_display(*last) +
                                                       " without ()"));
        }
        return fail(LexicalError::invalid_function("can't call function without ()"));
    }
    Expr attr = std::move(chain.back());
    // The last attribute is taken off so that the loop below nests only those before it.
    chain.pop_back();
    if (args) {
        attr = call(start, end, std::move(attr),
                    outputs ? std::move(*outputs) : std::vector<Expr>{}, std::move(*args), false);
    }
    // The object: the atom, then every attribute but the last, nested to the left. Built in
    // a loop so that long chains cost no recursion.
    Expr object = std::move(atom);
    for (auto& part : chain) {
        // The locations are copied out first because `object` and `part` are moved in the next
        // statement. Each inner node spans from the start of the atom to the end of its own
        // attribute.
        Location s = object.location;
        Location e = part.end_location;
        object = located(
            s, e, ExprKind::Attribute{Box<Expr>(std::move(object)), Box<Expr>(std::move(part))});
    }
    Expr node = located(
        start, end, ExprKind::Attribute{Box<Expr>(std::move(object)), Box<Expr>(std::move(attr))});
    // The wrapper goes around the complete access and shares its location.
    if (haskey) {
        return located(start, end, ExprKind::Haskey{Box<Expr>(std::move(node))});
    }
    return node;
}

// ---- names and types ----------------------------------------------------------------------

Result<ast::VarType> atomic_type(Expr&& name) {
    auto* n = name.node.get<ExprKind::Name>();
    if (n == nullptr) {
        return fail(LexicalError::parser_error("scoped identifier is not a name"));
    }
    return VarType(VarType::Atomic{std::move(n->id)});
}

// Reads the two bracketed forms of a type. A map needs a key that is a name without a scope. An
// array may leave the key out, which gives no size, or give a number: "8" yields an Array of size
// 8. A name as an array size is an error.
Result<ast::VarType> bracket_type(bool is_map, std::optional<Expr>&& key, ast::VarType&& inner) {
    if (is_map) {
        if (!key) {
            return fail(LexicalError::missing_key());
        }
        auto* n = key->node.get<ExprKind::Name>();
        if (n == nullptr) {
            return fail(LexicalError::invalid_key(expr_display(key->node)));
        }
        if (has_scope(n->id)) {
            return fail(LexicalError::invalid_key("scope :: is not allowed in a map"));
        }
        // As in map_literal, the value type goes in first and the key type second.
        return VarType(VarType::Map{Box<VarType>(std::move(inner)),
                                    Box<VarType>(VarType(VarType::Atomic{std::move(n->id)}))});
    }
    if (!key) {
        return VarType(VarType::Array{std::nullopt, Box<VarType>(std::move(inner))});
    }
    if (const auto* number = number_of(*key)) {
        std::optional<std::uint64_t> size = read_size(number->value);
        if (!size) {
            // The text is a number but not a usable size, for instance because it is too large for
            // 64 bits.
            return fail(LexicalError::invalid_key(number->value));
        }
        return VarType(VarType::Array{size, Box<VarType>(std::move(inner))});
    }
    return fail(LexicalError::invalid_key(expr_display(key->node)));
}

} // namespace velk::parser::actions
