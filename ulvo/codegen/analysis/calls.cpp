#include "ulvo/codegen/analysis/calls.h"

#include <algorithm>
#include <unordered_map>

#include "ulvo/codegen/context/context.h"

#include "ulvo/codegen/analysis/overload.h"

namespace ulvo::codegen {

namespace ast = velk::ast;

namespace {

using E = ast::ExprKind;
using S = ast::StmtKind;

// Calls f on each sub-expression, in the order the method-call search visits them.
template <class F> void each_subexpr(const ast::ExprKind& expr, F&& f) {
    auto list = [&](const std::vector<ast::Expr>& v) {
        for (const auto& e : v) {
            f(e.node);
        }
    };
    auto opt = [&](const std::optional<ast::Box<ast::Expr>>& e) {
        if (e) {
            f((*e)->node);
        }
    };
    ast::visit(Overload{
                   [&](const E::Attribute& x) {
                       f(x.value->node);
                       f(x.attr->node);
                   },
                   [&](const E::BoolOp& x) { list(x.values); },
                   [&](const E::BinOp& x) {
                       f(x.left->node);
                       f(x.right->node);
                   },
                   [&](const E::Compare& x) {
                       f(x.left->node);
                       f(x.right->node);
                   },
                   [&](const E::UnaryOp& x) { f(x.operand->node); },
                   [&](const E::Call& x) {
                       f(x.func->node);
                       list(x.outputs);
                       for (const auto& a : x.args) {
                           f(a.value.node);
                       }
                   },
                   [&](const E::Subscript& x) { list(x.index); },
                   [&](const E::Array& x) { list(x.elts); },
                   [&](const E::Map& x) {
                       for (const auto& [k, v] : x.elts) {
                           f(k.node);
                           f(v.node);
                       }
                   },
                   [&](const E::Slice& x) {
                       opt(x.lower);
                       opt(x.upper);
                   },
                   [&](const E::Make& x) { list(x.arguments); },
                   [&](const E::Build& x) { list(x.arguments); },
                   [&](const E::Dezornize& x) { f(x.argument->node); },
                   [&](const E::Struct& x) {
                       for (const auto& field : x.fields) {
                           f(field.value.node);
                       }
                   },
                   [&](const E::Haskey& x) { f(x.value->node); },
                   [&](const E::Fstr& x) { list(x.chunks); },
                   [&](const E::If& x) {
                       f(x.true_expr->node);
                       f(x.test->node);
                       f(x.false_expr->node);
                   },
                   [&](const E::Builtins& x) { f(x.call->node); },
                   [&](const E::AssetCall& x) { f(x.call->node); },
                   [&](const E::Environment& x) { opt(x.call); },
                   [&](const E::Invocation& x) { opt(x.call); },
                   [&](const auto&) {},
               },
               expr);
}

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
    return {name ? c : nullptr, name};
}

// receiver.method(...) with both names plain.
std::optional<std::pair<const std::string*, const E::Call*>>
method_call(const ast::ExprKind& expr) {
    const auto* a = expr.get<E::Attribute>();
    if (a == nullptr) {
        return std::nullopt;
    }
    const std::string* receiver = plain_name(a->value->node);
    auto [call, method] = plain_call(a->attr->node);
    if (receiver == nullptr || call == nullptr) {
        return std::nullopt;
    }
    return std::pair{receiver, call};
}

const std::string* interface_of_call(const Context& context, const ast::ExprKind& value) {
    auto [call, name] = plain_call(value);
    if (call == nullptr) {
        return nullptr;
    }
    auto iface = context.interface(*name);
    return iface ? &(*iface)->name : nullptr;
}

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
            note_declaration(s.node);
            for (const ast::Expr* e : stmt_direct_exprs(s.node)) {
                expr(e->node);
            }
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
        const auto* atomic = var->var_type->get<ast::VarType::Atomic>();
        if (atomic != nullptr && context_.find_class(atomic->id)) {
            classes_.insert_or_assign(var->names.front(), atomic->id);
        }
    }

    void expr(const ast::ExprKind& e) {
        if (auto m = method_call(e)) {
            auto it = classes_.find(*m->first);
            if (it != classes_.end()) {
                const auto* method = m->second->func->node.get<E::Name>();
                resolve(ScopedIdent{method->id.name, it->second.scope},
                        ScopedIdent{it->second.name, ast::Scope()});
            }
            arguments(*m->second);
            return;
        }
        if (const auto* call = e.get<E::Call>()) {
            if (const auto* name = call->func->node.get<E::Name>()) {
                resolve(name->id, scope_);
            } else {
                expr(call->func->node);
            }
            arguments(*call);
            return;
        }
        each_subexpr(e, [&](const ast::ExprKind& sub) { expr(sub); });
    }

    void arguments(const E::Call& call) {
        for (const auto& o : call.outputs) {
            expr(o.node);
        }
        for (const auto& a : call.args) {
            expr(a.value.node);
        }
    }

    void resolve(const ScopedIdent& fn, const ScopedIdent& scope) {
        const Function* f = context_.defined_function(fn, scope);
        if (f != nullptr && f->state_qualifier) {
            level_ = std::max(level_, *f->state_qualifier);
        }
    }

    const Context& context_;
    const ScopedIdent& scope_;
    std::unordered_map<std::string, ScopedIdent> classes_;
    StateQualifier level_ = StateQualifier::Readonly;
};

} // namespace

ChildBodies child_bodies(const ast::StmtKind& statement) {
    ChildBodies out;
    ast::visit(Overload{
                   [&](const S::SyntaxGroup& x) { out.push_back(&x.statements); },
                   [&](const S::MutateOpen& x) { out.push_back(&x.body); },
                   [&](const S::Observe& x) { out.push_back(&x.body); },
                   [&](const S::Try& x) {
                       out.push_back(&x.body);
                       out.push_back(&x.finally);
                       for (const auto& c : x.catch_) {
                           out.push_back(&c.node.body);
                       }
                   },
                   [&](const S::If& x) {
                       out.push_back(&x.body);
                       out.push_back(&x.orelse);
                   },
                   [&](const S::Switch& x) {
                       for (const auto& c : x.cases) {
                           out.push_back(&c.body);
                       }
                       if (x.default_body) {
                           out.push_back(&*x.default_body);
                       }
                   },
                   [&](const S::For& x) { out.push_back(&x.body); },
                   [&](const auto&) {},
               },
               statement);
    return out;
}

DirectExprs stmt_direct_exprs(const ast::StmtKind& statement) {
    DirectExprs out;
    auto list = [&](const std::vector<ast::Expr>& v) {
        for (const auto& e : v) {
            out.push_back(&e);
        }
    };
    ast::visit(Overload{
                   [&](const S::Sweep& x) { out.push_back(&x.obj); },
                   [&](const S::Throw& x) { out.push_back(&x.exception); },
                   [&](const S::Revert& x) { out.push_back(&x.exception); },
                   [&](const S::Incr& x) { out.push_back(&x.target); },
                   [&](const S::Decr& x) { out.push_back(&x.target); },
                   [&](const S::Expr& x) { out.push_back(&x.value); },
                   [&](const S::Yield& x) { out.push_back(&x.value); },
                   [&](const S::If& x) { out.push_back(&x.test); },
                   [&](const S::For& x) { out.push_back(&x.iter); },
                   [&](const S::Var& x) {
                       if (x.value) {
                           out.push_back(&*x.value);
                       }
                   },
                   [&](const S::AugAssign& x) {
                       out.push_back(&x.target);
                       out.push_back(&x.value);
                   },
                   [&](const S::Append& x) {
                       out.push_back(&x.varr);
                       out.push_back(&x.element);
                   },
                   [&](const S::Remove& x) {
                       out.push_back(&x.map);
                       out.push_back(&x.key);
                   },
                   [&](const S::Emit& x) {
                       out.push_back(&x.value);
                       if (x.address) {
                           out.push_back(&*x.address);
                       }
                   },
                   [&](const S::Disperse& x) { list(x.sources); },
                   [&](const S::Gather& x) { list(x.sources); },
                   [&](const S::MutateInto& x) { list(x.sources); },
                   [&](const S::Assign& x) {
                       list(x.targets);
                       list(x.values);
                   },
                   [&](const S::Switch& x) {
                       out.push_back(&x.value);
                       for (const auto& c : x.cases) {
                           list(c.case_);
                       }
                   },
                   [&](const S::Return& x) {
                       for (const auto& tv : x.targetvalues) {
                           out.push_back(&tv.second);
                       }
                   },
                   [&](const auto&) {},
               },
               statement);
    return out;
}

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

void collect_interface_vars(const Context& context, const ast::StmtList& body, InterfaceVars& out) {
    for (const auto& s : body) {
        if (const auto* var = s.node.get<S::Var>()) {
            if (var->value && !var->names.empty()) {
                if (const std::string* iface = interface_of_call(context, var->value->node)) {
                    out.insert_or_assign(var->names.front(), *iface);
                }
            }
        } else if (const auto* assign = s.node.get<S::Assign>()) {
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
    return CallWalk(context, scope, receivers).run(body);
}

} // namespace ulvo::codegen
