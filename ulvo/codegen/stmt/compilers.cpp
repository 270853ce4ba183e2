/*
 * Builds the dispatch table from statement kinds to compile functions and leads nested bodies back
 * through it. put files a compiler under the variant position of its statement type and adds the
 * statement's location to errors that lack one. compile_body hands statements one by one to
 * compile_statement, which goes through the module's codegen into the table; compilers of
 * statements with bodies come back the same way. nested_compilers keeps one shared table, and
 * building a table also connects the reserved calls to the collection edits.
 */
#include "ulvo/codegen/stmt/compilers.h"

#include <algorithm>
#include <type_traits>
#include <variant>

#include "ulvo/codegen/expr/builtins/reserved.h"
#include "ulvo/codegen/expr/expr.h"
#include "ulvo/codegen/stmt/assign.h"
#include "ulvo/codegen/stmt/body.h"
#include "ulvo/codegen/stmt/class.h"
#include "ulvo/codegen/stmt/control.h"
#include "ulvo/codegen/stmt/edits.h"
#include "ulvo/codegen/stmt/event.h"
#include "ulvo/codegen/stmt/flow.h"
#include "ulvo/codegen/stmt/leave.h"
#include "ulvo/codegen/stmt/lower.h"
#include "ulvo/codegen/stmt/state.h"
#include "ulvo/codegen/stmt/var.h"

namespace ulvo::codegen {

namespace ast = velk::ast;
using S = ast::StmtKind;

namespace {

// The position of T among the statement variants.
template <typename T, std::size_t I = 0> constexpr std::size_t kind_index() {
    // The recursion walks up from I = 0: for the third alternative, 0 and 1 do not match and 2 is
    // returned. The comparison is with the Slot around T, as that is what the variant stores. A T
    // outside the variant does not compile, because the index runs past the last alternative.
    if constexpr (std::is_same_v<std::variant_alternative_t<I, ast::StmtKind::Value>,
                                 ast::Slot<T, ast::StmtKind::Value>>) {
        return I;
    } else {
        return kind_index<T, I + 1>();
    }
}

template <typename T, typename F> void put(ConstructCompilers& table, F compile) {
    // The entry dereferences get<T>() untested, so it may be called just for a statement that
    // really holds a T; filing it under T's own variant index is what ties the two together.
    table.set(kind_index<T>(),
              [compile](Module& m, FunctionId f, BodyOwner owner,
                        const ast::Stmt& s) -> tl::expected<void, LocatedErrors> {
                  auto done = compile(m, f, owner, s, *s.node.get<T>());
                  if (!done) {
                      // LocatedErrors is built from whatever error type the compiler returns,
                      // which lets the lambdas below return either UlvoError or LocatedErrors. A
                      // location set deeper down is kept.
                      return tl::unexpected(LocatedErrors(done.error()).locate_if_none(s.location));
                  }
                  return {};
              });
}

tl::expected<void, LocatedErrors> group(Module& m, FunctionId f, BodyOwner owner, const ast::Stmt&,
                                        const S::SyntaxGroup& g) {
    // The parts of one source statement: the first failure ends it. The declarations of one
    // statement check all their names first.
    const bool declarations =
        !g.statements.empty() &&
        std::all_of(g.statements.begin(), g.statements.end(),
                    [](const ast::Stmt& s) { return s.node.get<S::Var>() != nullptr; });
    // The emptiness test matters because all_of is true for an empty list, and check_group would
    // then be called with nothing. One statement that is not a Var, such as an assignment beside
    // two declarations, turns the group check off.
    if (declarations) {
        if (auto checked = var::check_group(m, f, g.statements); !checked) {
            return checked;
        }
    }
    // Unlike compile_body, nothing after a failure is compiled: if the second of three parts
    // fails, the third is skipped.
    for (const auto& inner : g.statements) {
        if (auto done = stmt::compile_statement(m, f, owner, inner); !done) {
            return done;
        }
    }
    return {};
}

// Nothing but a success, or the errors, of an edit that gives no value.
tl::expected<RegisterIdList, LocatedErrors> no_value(tl::expected<void, LocatedErrors> done) {
    if (!done) {
        return tl::unexpected(std::move(done.error()));
    }
    return RegisterIdList{};
}

// The reserved calls append, popend, remove and sweep reach the collection edits through these
// hooks; they are set once, the first time statement compilers are made.
void hook_collection_edits() {
    // The initializer of a function-local static runs once, also under concurrent first calls, so
    // later tables do not set the hooks again.
    static const bool hooked = [] {
        using reserved::CallContext;
        auto& hooks = reserved::delegates();
        // These wrappers take module, function and scope from the call context, where the
        // statement forms take the scope from the body owner; both end in the same codegen
        // functions. The append, remove and sweep hooks return an empty register list.
        hooks.append = [](const CallContext& c, const ast::Expr& array, const ast::Expr& element,
                          bool disperse) {
            return no_value(
                append::codegen(c.module, c.function, c.scope, array, element, disperse));
        };
        // popend can give a value, so its register list is passed on as it is; result_used tells
        // it whether the popped element must be read at all.
        hooks.popend = [](const CallContext& c, const std::vector<ast::NamedValue>& args,
                          bool sweep,
                          bool result_used) -> tl::expected<RegisterIdList, LocatedErrors> {
            return popend::codegen(c.module, c.function, c.scope, c.receiver, args, sweep,
                                   result_used);
        };
        hooks.remove = [](const CallContext& c, const ast::Expr& map, const ast::Expr& key,
                          bool sweep) {
            return no_value(remove::codegen(c.module, c.function, c.scope, map, key, sweep));
        };
        hooks.sweep = [](const CallContext& c, const ast::Expr& value) {
            return no_value(sweep::codegen(c.module, c.function, c.scope, value));
        };
        return true;
    }();
    (void)hooked;
}

} // namespace

ConstructCompilers statement_compilers() {
    hook_collection_edits();
    ConstructCompilers table;
    put<S::SyntaxGroup>(table, group);
    put<S::Pass>(table,
                 [](Module&, FunctionId, BodyOwner, const ast::Stmt&,
                    const S::Pass&) -> tl::expected<void, UlvoError> { return {}; });
    put<S::Break>(table, [](Module& m, FunctionId f, BodyOwner, const ast::Stmt&, const S::Break&) {
        return control::codegen(m, f, control::Kind::Break);
    });
    put<S::Continue>(table,
                     [](Module& m, FunctionId f, BodyOwner, const ast::Stmt&, const S::Continue&) {
                         return control::codegen(m, f, control::Kind::Continue);
                     });
    put<S::Var>(table,
                [](Module& m, FunctionId f, BodyOwner owner, const ast::Stmt& s,
                   const S::Var& d) -> tl::expected<void, LocatedErrors> {
                    const std::optional<StorageContext> storage =
                        d.is_storage_pointer ? std::optional(StorageContext::Persistent())
                                             : std::nullopt;
                    if (d.value) {
                        return var::var_assign(m, f, stmt::scope_of(m, owner), d.names, d.var_type,
                                               *d.value, storage, d.is_generate);
                    }
                    // Without a value, a given type leads to var_def and a missing one to
                    // var::var, which is told so by nullopt. Their errors get the statement's
                    // location here, while var_assign returns its own.
                    auto done = d.var_type ? var::var_def(m, f, d.names, *d.var_type, storage)
                                           : var::var(m, f, d.names, std::nullopt, storage);
                    if (!done) {
                        return tl::unexpected(at(done.error(), s.location));
                    }
                    return {};
                });
    // Scope and owner both go along: the scope is for the expressions of the statement, while the
    // owner is needed to compile the nested bodies. Switch, For, MutateOpen and Observe do the
    // same for their bodies.
    put<S::If>(table, [](Module& m, FunctionId f, BodyOwner owner, const ast::Stmt&,
                         const S::If& d) {
        return if_codegen::codegen(m, f, stmt::scope_of(m, owner), owner, d.test, d.body, d.orelse);
    });
    put<S::Switch>(
        table, [](Module& m, FunctionId f, BodyOwner owner, const ast::Stmt&, const S::Switch& d) {
            return switch_codegen::codegen(m, f, stmt::scope_of(m, owner), owner, d.value, d.cases,
                                           d.default_body);
        });
    put<S::For>(table,
                [](Module& m, FunctionId f, BodyOwner owner, const ast::Stmt&, const S::For& d) {
                    return for_codegen::codegen(m, f, stmt::scope_of(m, owner), owner, d.targets,
                                                d.iter, d.body);
                });
    put<S::Return>(
        table, [](Module& m, FunctionId f, BodyOwner owner, const ast::Stmt&, const S::Return& d) {
            return return_codegen::codegen(m, f, stmt::scope_of(m, owner), d.targetvalues);
        });
    put<S::Yield>(
        table, [](Module& m, FunctionId f, BodyOwner owner, const ast::Stmt&, const S::Yield& d) {
            return yield_codegen::codegen(m, f, stmt::scope_of(m, owner), d.target, d.value);
        });
    put<S::Throw>(
        table, [](Module& m, FunctionId f, BodyOwner owner, const ast::Stmt&, const S::Throw& d) {
            return throw_codegen::codegen(m, f, stmt::scope_of(m, owner), d.exception);
        });
    put<S::Revert>(
        table, [](Module& m, FunctionId f, BodyOwner owner, const ast::Stmt&, const S::Revert& d) {
            return revert_codegen::codegen(m, f, stmt::scope_of(m, owner), d.exception);
        });
    // Assign, Disperse and Gather share one function and differ in the AssignKind. Assign passes
    // its is_generate flag on, while the other two give false.
    put<S::Assign>(
        table, [](Module& m, FunctionId f, BodyOwner owner, const ast::Stmt&, const S::Assign& d) {
            return assign::assign(m, f, stmt::scope_of(m, owner), d.targets, d.values, std::nullopt,
                                  AssignKind::Plain, d.is_generate);
        });
    put<S::Disperse>(table, [](Module& m, FunctionId f, BodyOwner owner, const ast::Stmt&,
                               const S::Disperse& d) {
        return assign::assign(m, f, stmt::scope_of(m, owner), d.targets, d.sources, std::nullopt,
                              AssignKind::Disperse, false);
    });
    put<S::Gather>(
        table, [](Module& m, FunctionId f, BodyOwner owner, const ast::Stmt&, const S::Gather& d) {
            return assign::assign(m, f, stmt::scope_of(m, owner), d.targets, d.sources,
                                  std::nullopt, AssignKind::Gather, false);
        });
    put<S::AugAssign>(table, [](Module& m, FunctionId f, BodyOwner owner, const ast::Stmt&,
                                const S::AugAssign& d) {
        return assign::aug_assign(m, f, stmt::scope_of(m, owner), d.target, d.op, d.value,
                                  std::nullopt, d.is_generate);
    });
    // The bool picks the direction: true counts up, and Decr passes false to the same function.
    put<S::Incr>(
        table, [](Module& m, FunctionId f, BodyOwner owner, const ast::Stmt&, const S::Incr& d) {
            return assign::incr(m, f, stmt::scope_of(m, owner), d.target, true, d.is_generate);
        });
    put<S::Decr>(
        table, [](Module& m, FunctionId f, BodyOwner owner, const ast::Stmt&, const S::Decr& d) {
            return assign::incr(m, f, stmt::scope_of(m, owner), d.target, false, d.is_generate);
        });
    put<S::MutateInto>(table, [](Module& m, FunctionId f, BodyOwner owner, const ast::Stmt&,
                                 const S::MutateInto& d) {
        return state::mutate_into(m, f, stmt::scope_of(m, owner), d.state_targets, d.sources,
                                  d.payer);
    });
    put<S::MutateOpen>(table, [](Module& m, FunctionId f, BodyOwner owner, const ast::Stmt&,
                                 const S::MutateOpen& d) {
        return state::mutate_open(m, f, stmt::scope_of(m, owner), owner, d.state_sources, d.targets,
                                  d.payer, d.body);
    });
    put<S::Observe>(
        table, [](Module& m, FunctionId f, BodyOwner owner, const ast::Stmt&, const S::Observe& d) {
            return state::observe(m, f, stmt::scope_of(m, owner), owner, d.state_sources, d.targets,
                                  d.body);
        });
    put<S::Append>(
        table, [](Module& m, FunctionId f, BodyOwner owner, const ast::Stmt&, const S::Append& d) {
            return append::codegen(m, f, stmt::scope_of(m, owner), d.varr, d.element, d.dispersed);
        });
    put<S::Remove>(
        table, [](Module& m, FunctionId f, BodyOwner owner, const ast::Stmt&, const S::Remove& d) {
            return remove::codegen(m, f, stmt::scope_of(m, owner), d.map, d.key, d.is_sweepable);
        });
    put<S::Sweep>(
        table, [](Module& m, FunctionId f, BodyOwner owner, const ast::Stmt&, const S::Sweep& d) {
            return sweep::codegen(m, f, stmt::scope_of(m, owner), d.obj);
        });
    put<S::Emit>(table,
                 [](Module& m, FunctionId f, BodyOwner owner, const ast::Stmt&, const S::Emit& d) {
                     return emit::codegen(m, f, stmt::scope_of(m, owner), d.value, d.address);
                 });
    put<S::Expr>(table,
                 [](Module& m, FunctionId f, BodyOwner owner, const ast::Stmt&, const S::Expr& d) {
                     return expr::codegen(m, f, stmt::scope_of(m, owner), ExprFlags{}, d.value);
                 });
    // Methods and event members are set as separate members of the table, since they are compiled
    // for a class or event id and not as statements of a function body. define_method has to run
    // before method_body, which finds the function by name.
    table.method_body = [](Module& m, ClassId cls, const S::Method& d) {
        return class_::method_body(m, cls, d.name, d.body);
    };
    table.define_method = [](Module& m, ClassId cls, const std::string& path, const S::Method& d) {
        return class_::define_method(m, cls, path, d.name, false, d.state_qualifier, d.self_mutates,
                                     d.args, d.returns, true);
    };
    table.event_member = [](Module& m, EventId id, const ast::Stmt& member,
                            bool topic) -> tl::expected<void, UlvoError> {
        // A Topic is registered as a topic even when the flag is false; a Field follows the flag,
        // so topic = true makes it a topic too.
        if (const auto* t = member.node.get<S::Topic>()) {
            return event::field_or_topic(m, id, t->name, t->topic_type, true);
        }
        // The caller must pass a Topic or a Field, as the pointer is dereferenced without a test.
        const auto& f = *member.node.get<S::Field>();
        return event::field_or_topic(m, id, f.name, f.field_type, topic);
    };
    return table;
}

namespace stmt {

const ConstructCompilers& nested_compilers() {
    // Built on the first call and kept for the life of the program. Building the table does not
    // call nested_compilers; the entries reach it when they run, so this initialization does not
    // re-enter itself.
    static const ConstructCompilers table = statement_compilers();
    return table;
}

tl::expected<void, LocatedErrors> compile_statement(Module& module, FunctionId function,
                                                    BodyOwner owner, const ast::Stmt& s) {
    auto done = module.codegen(nested_compilers(), function, owner, s);
    if (!done) {
        // In nested statements the innermost location is set first and the outer one does not
        // overwrite it: a failing part of a group keeps its own place, not the group's.
        return tl::unexpected(done.error().locate_if_none(s.location));
    }
    return {};
}

tl::expected<void, LocatedErrors> compile_body(Module& module, FunctionId function, BodyOwner owner,
                                               const ast::StmtList& body) {
    LocatedErrors errors;
    for (const auto& s : body) {
        // If statements 1 and 3 of 4 fail, 2 and 4 are still compiled, and the errors of 1 come
        // before those of 3. An empty body succeeds.
        if (auto done = compile_statement(module, function, owner, s); !done) {
            errors.append(std::move(done.error()));
        }
    }
    if (!errors.empty()) {
        return tl::unexpected(std::move(errors));
    }
    return {};
}

} // namespace stmt

} // namespace ulvo::codegen
