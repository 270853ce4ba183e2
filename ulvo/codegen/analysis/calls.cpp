/*
 * Walks statement bodies to find the calls they make and the state qualifier those calls demand.
 * Two helpers feed the walks: one lists a statement's own expressions, the other its nested
 * bodies, and the callers recurse over both. Interface calls are judged in two passes, first
 * binding variables to interface names, then matching the receivers of method calls against them.
 * Calls to the module's own functions are resolved in one walk that learns class-typed variables
 * as it goes. Levels are combined with std::max, so they can only rise.
 */
#include "ulvo/codegen/analysis/calls.h"

#include <algorithm>
#include <type_traits>
#include <unordered_map>

#include "ulvo/codegen/context/context.h"

namespace ulvo::codegen {

namespace ast = velk::ast;

namespace {

using E = ast::ExprKind;
using S = ast::StmtKind;

// Calls f on each sub-expression, in the order the method-call search visits them. The
// visitor holds only `f`, so that making it for each node costs one word.
template <class F> struct SubexprVisit {
    // Refers to the caller's callable, so the visitor must not outlive the visit it is built for.
    F& f;

    void list(const std::vector<ast::Expr>& v) const {
        for (const auto& e : v) {
            f(e.node);
        }
    }
    void opt(const std::optional<ast::Box<ast::Expr>>& e) const {
        if (e) {
            f((*e)->node);
        }
    }

    // In receiver.method(args) the call sits in attr, so the receiver is visited before the call
    // and its arguments.
    void operator()(const E::Attribute& x) const {
        f(x.value->node);
        f(x.attr->node);
    }
    void operator()(const E::BoolOp& x) const { list(x.values); }
    void operator()(const E::BinOp& x) const {
        f(x.left->node);
        f(x.right->node);
    }
    void operator()(const E::Compare& x) const {
        f(x.left->node);
        f(x.right->node);
    }
    void operator()(const E::UnaryOp& x) const { f(x.operand->node); }
    // The callee goes first, then outputs, then argument values. This order decides the order of
    // entries in MethodCalls when calls are nested.
    void operator()(const E::Call& x) const {
        f(x.func->node);
        list(x.outputs);
        for (const auto& a : x.args) {
            f(a.value.node);
        }
    }
    void operator()(const E::Subscript& x) const { list(x.index); }
    void operator()(const E::Array& x) const { list(x.elts); }
    void operator()(const E::Map& x) const {
        for (const auto& [k, v] : x.elts) {
            f(k.node);
            f(v.node);
        }
    }
    void operator()(const E::Slice& x) const {
        opt(x.lower);
        opt(x.upper);
    }
    void operator()(const E::Make& x) const { list(x.arguments); }
    void operator()(const E::Build& x) const { list(x.arguments); }
    void operator()(const E::Dezornize& x) const { f(x.argument->node); }
    void operator()(const E::Struct& x) const {
        for (const auto& field : x.fields) {
            f(field.value.node);
        }
    }
    void operator()(const E::Haskey& x) const { f(x.value->node); }
    void operator()(const E::Fstr& x) const { list(x.chunks); }
    // The true branch comes before the test, so a method call found in it is also listed before
    // one in the test.
    void operator()(const E::If& x) const {
        f(x.true_expr->node);
        f(x.test->node);
        f(x.false_expr->node);
    }
    void operator()(const E::Builtins& x) const { f(x.call->node); }
    void operator()(const E::AssetCall& x) const { f(x.call->node); }
    void operator()(const E::Environment& x) const { opt(x.call); }
    void operator()(const E::Invocation& x) const { opt(x.call); }
    // Catches leaves such as names and any kind without an overload above. A new expression kind
    // with children compiles without complaint and lands here, which hides its sub-expressions
    // from both walks until it gets its own overload.
    template <class T> void operator()(const T&) const {}
};

// Goes down one level only. The recursion comes from f, which calls back into the search that
// passed it.
template <class F> void each_subexpr(const ast::ExprKind& expr, F&& f) {
    ast::visit(SubexprVisit<std::remove_reference_t<F>>{f}, expr);
}

// Gives null for anything but a name, and also for a name that carries a scope. The pointer leads
// into the syntax tree and is good only as long as that node is.
const std::string* plain_name(const ast::ExprKind& expr) {
    const auto* n = expr.get<E::Name>();
    return n != nullptr && !n->id.scope.value ? &n->id.name : nullptr;
}

// The call of a plain name, with that name.
std::pair<const E::Call*, const std::string*> plain_call(const ast::ExprKind& expr) {
    const auto* c = expr.get<E::Call>();
    if (c == nullptr) {
        return {nullptr, nullptr};
    }
    const std::string* name = plain_name(c->func->node);
    // Both halves are null together, so a caller may test either one.
    return {name ? c : nullptr, name};
}

// receiver.method(...) with both names plain.
std::optional<std::pair<const std::string*, const E::Call*>>
method_call(const ast::ExprKind& expr) {
    const auto* a = expr.get<E::Attribute>();
    if (a == nullptr) {
        return std::nullopt;
    }
    // For token.send(x), value is the name token and attr is the call send(x). A receiver that is
    // itself an attribute or a call has no plain name and gives nullopt.
    const std::string* receiver = plain_name(a->value->node);
    auto [call, method] = plain_call(a->attr->node);
    if (receiver == nullptr || call == nullptr) {
        return std::nullopt;
    }
    // The method name stays inside the call. plain_call has already shown that func is a Name,
    // which is why callers dereference get<E::Name>() without a null check.
    return std::pair{receiver, call};
}

// Recognises a binding such as v = Iface(...), meaning a plain call whose name the context knows
// as an interface. Any other value gives null. Callers copy the name into their map at once.
const std::string* interface_of_call(const Context& context, const ast::ExprKind& value) {
    auto [call, name] = plain_call(value);
    if (call == nullptr) {
        return nullptr;
    }
    auto iface = context.interface(*name);
    return iface ? &(*iface)->name : nullptr;
}

// Turns what an endpoint declares into what its caller needs. No qualifier, Readonly and Static
// all ask for Static, Pure asks for Readonly, and the remaining qualifiers ask for Dynamic.
StateQualifier endpoint_level(const std::optional<StateQualifier>& q) {
    if (!q) {
        return StateQualifier::Static;
    }
    switch (*q) {
    case StateQualifier::Readonly:
    case StateQualifier::Static:
        return StateQualifier::Static;
    case StateQualifier::Pure:
        return StateQualifier::Readonly;
    default:
        return StateQualifier::Dynamic;
    }
}

// Walks a body's statements and every call they make, nested calls included.
class CallWalk {
public:
    // Keeps references to context and scope, so both must outlive the walk. Only class-typed
    // receivers are recorded, and of two with the same name the later one wins.
    CallWalk(const Context& context, const ScopedIdent& scope,
             const std::vector<NamedType>& receivers)
        : context_(context), scope_(scope) {
        for (const auto& [name, ty] : receivers) {
            if (ty.is(Type::Kind::Class)) {
                classes_.insert_or_assign(name, ty.ident());
            }
        }
    }

    tl::expected<StateQualifier, UlvoError> run(const ast::StmtList& body) {
        walk(body);
        return level_;
    }

private:
    void walk(const ast::StmtList& body) {
        for (const auto& s : body) {
            // Must come before the expressions and the nested bodies, so that a method call on the
            // variable in any later statement finds its class.
            note_declaration(s.node);
            for (const ast::Expr* e : stmt_direct_exprs(s.node)) {
                expr(e->node);
            }
            // stmt_direct_exprs leaves the payer out for both mutate statements, so calls inside a
            // payer expression are reached only through these two checks.
            if (const auto* m = s.node.get<S::MutateInto>(); m && m->payer) {
                expr(m->payer->node);
            }
            if (const auto* m = s.node.get<S::MutateOpen>(); m && m->payer) {
                expr(m->payer->node);
            }
            for (const ast::StmtList* child : child_bodies(s.node)) {
                walk(*child);
            }
        }
    }

    void note_declaration(const ast::StmtKind& s) {
        const auto* var = s.get<S::Var>();
        if (var == nullptr || !var->var_type || var->names.empty()) {
            return;
        }
        // Only a single named type that the context knows as a class is recorded. Other
        // declarations leave the map alone, and front() below relies on the empty check above.
        const auto* atomic = var->var_type->get<ast::VarType::Atomic>();
        if (atomic != nullptr && context_.find_class(atomic->id)) {
            classes_.insert_or_assign(var->names.front(), atomic->id);
        }
    }

    void expr(const ast::ExprKind& e) {
        // Has to be tried first and has to return. Falling through to the generic descent would
        // hand the inner call to this function as a plain one, and method m of a class would be
        // looked up as a function m in the module scope.
        if (auto m = method_call(e)) {
            auto it = classes_.find(*m->first);
            if (it != classes_.end()) {
                const auto* method = m->second->func->node.get<E::Name>();
                // The method is looked up under its own name with the scope of the class, inside a
                // scope made of the class name alone. For method m of class C from scope s, that
                // is {m, s} in {C, no scope}.
                resolve(ScopedIdent{method->id.name, it->second.scope},
                        ScopedIdent{it->second.name, ast::Scope()});
            }
            arguments(*m->second);
            return;
        }
        if (const auto* call = e.get<E::Call>()) {
            // Takes scoped names as well as plain ones, since the whole id is passed to the
            // lookup.
            if (const auto* name = call->func->node.get<E::Name>()) {
                resolve(name->id, scope_);
            } else {
                // A callee that is not a name is an expression of its own and may hold further
                // calls.
                expr(call->func->node);
            }
            arguments(*call);
            return;
        }
        each_subexpr(e, [&](const ast::ExprKind& sub) { expr(sub); });
    }

    // Leaves func out, because expr deals with the callee before it comes here.
    void arguments(const E::Call& call) {
        for (const auto& o : call.outputs) {
            expr(o.node);
        }
        for (const auto& a : call.args) {
            expr(a.value.node);
        }
    }

    void resolve(const ScopedIdent& fn, const ScopedIdent& scope) {
        // A name that gives no function, or a function without a qualifier, leaves the level as it
        // is.
        const Function* f = context_.defined_function(fn, scope);
        if (f != nullptr && f->state_qualifier) {
            level_ = std::max(level_, *f->state_qualifier);
        }
    }

    const Context& context_;
    const ScopedIdent& scope_;
    // One flat map for the whole body. A class variable declared in a nested body stays known
    // after that body, and a later declaration of the same name replaces the earlier one.
    std::unordered_map<std::string, ScopedIdent> classes_;
    // The floor of the result: a body in which no call resolves to a qualified function gives
    // Readonly.
    StateQualifier level_ = StateQualifier::Readonly;
};

} // namespace

namespace {

// The visitors of the two lists below hold only the list they fill, so that making one for
// each statement costs one word.
struct ChildBodiesVisit {
    ChildBodies& out;

    void operator()(const S::SyntaxGroup& x) const { out.push_back(&x.statements); }
    void operator()(const S::MutateOpen& x) const { out.push_back(&x.body); }
    void operator()(const S::Observe& x) const { out.push_back(&x.body); }
    void operator()(const S::Try& x) const {
        out.push_back(&x.body);
        out.push_back(&x.finally);
        for (const auto& c : x.catch_) {
            out.push_back(&c.node.body);
        }
    }
    // orelse is listed even when it is empty. Callers only loop over the lists, so an empty one
    // adds nothing.
    void operator()(const S::If& x) const {
        out.push_back(&x.body);
        out.push_back(&x.orelse);
    }
    void operator()(const S::Switch& x) const {
        for (const auto& c : x.cases) {
            out.push_back(&c.body);
        }
        if (x.default_body) {
            out.push_back(&*x.default_body);
        }
    }
    void operator()(const S::For& x) const { out.push_back(&x.body); }
    // Statements without an overload report no nested bodies. FunctionDef and Method are among
    // them, so walks built on child_bodies do not enter nested definitions.
    template <class T> void operator()(const T&) const {}
};

struct DirectExprsVisit {
    DirectExprs& out;

    void list(const std::vector<ast::Expr>& v) const {
        for (const auto& e : v) {
            out.push_back(&e);
        }
    }

    void operator()(const S::Sweep& x) const { out.push_back(&x.obj); }
    void operator()(const S::Throw& x) const { out.push_back(&x.exception); }
    void operator()(const S::Revert& x) const { out.push_back(&x.exception); }
    void operator()(const S::Incr& x) const { out.push_back(&x.target); }
    void operator()(const S::Decr& x) const { out.push_back(&x.target); }
    void operator()(const S::Expr& x) const { out.push_back(&x.value); }
    void operator()(const S::Yield& x) const { out.push_back(&x.value); }
    void operator()(const S::If& x) const { out.push_back(&x.test); }
    void operator()(const S::For& x) const { out.push_back(&x.iter); }
    void operator()(const S::Var& x) const {
        if (x.value) {
            out.push_back(&*x.value);
        }
    }
    void operator()(const S::AugAssign& x) const {
        out.push_back(&x.target);
        out.push_back(&x.value);
    }
    void operator()(const S::Append& x) const {
        out.push_back(&x.varr);
        out.push_back(&x.element);
    }
    void operator()(const S::Remove& x) const {
        out.push_back(&x.map);
        out.push_back(&x.key);
    }
    void operator()(const S::Emit& x) const {
        out.push_back(&x.value);
        if (x.address) {
            out.push_back(&*x.address);
        }
    }
    void operator()(const S::Disperse& x) const { list(x.sources); }
    void operator()(const S::Gather& x) const { list(x.sources); }
    void operator()(const S::MutateInto& x) const { list(x.sources); }
    void operator()(const S::Assign& x) const {
        list(x.targets);
        list(x.values);
    }
    // Gives the switched value and the labels of each case. The case bodies and the default come
    // from child_bodies instead, so a walk that uses both helpers sees each part once.
    void operator()(const S::Switch& x) const {
        out.push_back(&x.value);
        for (const auto& c : x.cases) {
            list(c.case_);
        }
    }
    void operator()(const S::Return& x) const {
        for (const auto& tv : x.targetvalues) {
            out.push_back(&tv.second);
        }
    }
    // SyntaxGroup and Try are among those that end here with an empty list; their contents are
    // reached through child_bodies.
    template <class T> void operator()(const T&) const {}
};

} // namespace

// The list holds pointers into the statement, not copies, so the tree must stay alive and
// unchanged while the result is in use.
ChildBodies child_bodies(const ast::StmtKind& statement) {
    ChildBodies out;
    ast::visit(ChildBodiesVisit{out}, statement);
    return out;
}

DirectExprs stmt_direct_exprs(const ast::StmtKind& statement) {
    DirectExprs out;
    ast::visit(DirectExprsVisit{out}, statement);
    return out;
}

// For a.f(b.g(x)) this adds (a, f), then goes down into the arguments and adds (b, g). The inner
// f(...) is a Call and not an Attribute, so the method is not listed twice.
void method_calls_in_expr(const ast::ExprKind& expr, MethodCalls& out) {
    if (auto m = method_call(expr)) {
        out.emplace_back(*m->first, m->second->func->node.get<E::Name>()->id.name);
    }
    each_subexpr(expr, [&](const ast::ExprKind& sub) { method_calls_in_expr(sub, out); });
}

void collect_method_calls(const ast::StmtList& body, MethodCalls& out) {
    for (const auto& s : body) {
        for (const ast::Expr* e : stmt_direct_exprs(s.node)) {
            method_calls_in_expr(e->node, out);
        }
        for (const ast::StmtList* child : child_bodies(s.node)) {
            collect_method_calls(*child, out);
        }
    }
}

// Bindings from the whole body, nested ones included, go into one map keyed by variable name, and
// a binding met later replaces an earlier one.
void collect_interface_vars(const Context& context, const ast::StmtList& body, InterfaceVars& out) {
    for (const auto& s : body) {
        if (const auto* var = s.node.get<S::Var>()) {
            if (var->value && !var->names.empty()) {
                if (const std::string* iface = interface_of_call(context, var->value->node)) {
                    out.insert_or_assign(var->names.front(), *iface);
                }
            }
        } else if (const auto* assign = s.node.get<S::Assign>()) {
            // Targets and values are paired by position, up to the shorter list. With a, b =
            // IA(x), IB(y) both names are bound; with a, b = f() there is one value, so only a is
            // looked at.
            const std::size_t n = std::min(assign->targets.size(), assign->values.size());
            for (std::size_t i = 0; i < n; ++i) {
                const std::string* target = plain_name(assign->targets[i].node);
                const std::string* iface =
                    target ? interface_of_call(context, assign->values[i].node) : nullptr;
                if (iface != nullptr) {
                    out.insert_or_assign(*target, *iface);
                }
            }
        }
        for (const ast::StmtList* child : child_bodies(s.node)) {
            collect_interface_vars(context, *child, out);
        }
    }
}

StateQualifier interface_calls_qualifier(const Context& context, const ast::StmtList& body) {
    if (context.interfaces.empty()) {
        return StateQualifier::Readonly; // no variable can be bound to an interface
    }
    InterfaceVars vars;
    collect_interface_vars(context, body, vars);
    if (vars.empty()) {
        return StateQualifier::Readonly; // no call can reach an interface
    }
    // Runs after all bindings are known, so a binding counts for calls on that name anywhere in
    // the body, whatever their order.
    MethodCalls calls;
    collect_method_calls(body, calls);
    StateQualifier out = StateQualifier::Readonly;
    for (const auto& [receiver, method] : calls) {
        auto bound = vars.find(receiver);
        if (bound == vars.end()) {
            continue;
        }
        auto iface = context.interface(bound->second);
        if (!iface) {
            continue;
        }
        auto named = [&](const FunctionSignature& sig) { return sig.name == method; };
        const auto& assets = (*iface)->assets;
        const auto& endpoints = (*iface)->endpoints;
        StateQualifier level = StateQualifier::Readonly;
        // Assets are tried first, so a name that is both an asset method and an endpoint counts as
        // Dynamic. A name in neither list leaves the level at Readonly.
        if (std::any_of(assets.begin(), assets.end(), named)) {
            level = StateQualifier::Dynamic;
        } else if (auto e = std::find_if(endpoints.begin(), endpoints.end(), named);
                   e != endpoints.end()) {
            level = endpoint_level(e->state_qualifier);
        }
        out = std::max(out, level);
    }
    return out;
}

tl::expected<StateQualifier, UlvoError>
are_calls_mutating(const Context& context, const ast::StmtList& body, const ScopedIdent& scope,
                   const std::vector<NamedType>& receivers) {
    // The walker is a temporary that lives until this expression ends, so its references stay
    // valid, and each body starts with a fresh level and class map.
    return CallWalk(context, scope, receivers).run(body);
}

} // namespace ulvo::codegen
