/*
 * Works out from the syntax tree alone which state qualifier a body needs, whether it reads state
 * and whether it emits. The three questions recurse through statement lists and single statements,
 * and the first two go on into expressions; levels are joined with max, flags with a logical or.
 * Among expressions only asset calls contribute a level of their own, taken from the method name,
 * while mutate statements take theirs from the actors of their state fields. Called functions are
 * not looked up: a plain call counts as Readonly and as reading nothing, and its arguments are not
 * searched.
 */
#include "ulvo/codegen/analysis/effects.h"

#include <algorithm>
#include <array>

#include "ulvo/codegen/analysis/overload.h"

namespace ulvo::codegen {

namespace ast = velk::ast;

namespace {

using E = ast::ExprKind;
using S = ast::StmtKind;
using Q = StateQualifier;

// Names are compared exactly, case included. The array size must follow the list: a name too many
// does not compile, but a name too few compiles and leaves an empty entry at the end.
constexpr std::array<std::string_view, 13> kChanging = {"Transfer",
                                                        "TransferFrom",
                                                        "Mint",
                                                        "MintWithMetadata",
                                                        "Burn",
                                                        "Approve",
                                                        "Revoke",
                                                        "Lockup",
                                                        "Release",
                                                        "SetStaticMetadata",
                                                        "SetDynamicMetadata",
                                                        "SetStaticTokenMetadata",
                                                        "SetDynamicTokenMetadata"};
// Searched only after kChanging, so a name put in both lists would count as changing.
constexpr std::array<std::string_view, 12> kReading = {"Symbol",
                                                       "BalanceOf",
                                                       "Creator",
                                                       "Manager",
                                                       "Decimals",
                                                       "MaxSupply",
                                                       "CirculatingSupply",
                                                       "EnableEvents",
                                                       "GetStaticMetadata",
                                                       "GetDynamicMetadata",
                                                       "GetStaticTokenMetadata",
                                                       "GetDynamicTokenMetadata"};

// Relies on StateQualifier comparing from weaker to stronger, so reordering its enumerators
// changes each result here. It works on values, whereas std::max returns a reference to one of its
// arguments.
Q max(Q a, Q b) {
    return std::max(a, b);
}

// The level of an asset call and whether it reads state.
std::pair<Q, bool> asset_call(const E::AssetCall& a) {
    // The wrapped expression may be something other than a call, or a call whose callee is not a
    // name. Both leave name null and end in the next check.
    const auto* call = a.call->node.get<E::Call>();
    const auto* name = call ? call->func->node.get<E::Name>() : nullptr;
    if (name == nullptr || name->id.scope.value) {
        return {Q::Pure, false};
    }
    // The version is fixed, so the answer for versions below 0.5.0 never applies on this path.
    Q level = asset_qualifier(name->id.name, Version::V0_8_0);
    // A changing method counts as reading too: Mint gives {Dynamic, true}, BalanceOf gives
    // {Static, true}, and a name in neither table gives {Pure, false}.
    return {level, level != Q::Pure};
}

// Starts at Readonly, so an empty list is Readonly and adds nothing when joined with another
// level.
Q level(const std::vector<ast::Expr>& list) {
    Q out = Q::Readonly;
    for (const auto& e : list) {
        out = max(out, mutates(e.node));
    }
    return out;
}
// False for an empty list. The search stops at the first expression that reads state.
bool seen(const std::vector<ast::Expr>& list) {
    return std::any_of(list.begin(), list.end(),
                       [](const ast::Expr& e) { return observes(e.node); });
}
// An absent expression gives Readonly, the same floor as an empty list, so callers can join
// optional parts without testing for them.
Q level(const std::optional<ast::Box<ast::Expr>>& e) {
    return e ? mutates((*e)->node) : Q::Readonly;
}
bool seen(const std::optional<ast::Box<ast::Expr>>& e) {
    return e && observes((*e)->node);
}
// The same rule for optionals that hold the expression directly and not in a Box. The shared name
// lets the visitors below treat both forms alike.
Q level(const std::optional<ast::Expr>& e) {
    return e ? mutates(e->node) : Q::Readonly;
}
bool seen(const std::optional<ast::Expr>& e) {
    return e && observes(e->node);
}

} // namespace

// Below 0.5.0 the answer is Pure whatever the name. From 0.5.0 on, Transfer gives Dynamic, Symbol
// gives Static, and an unlisted name gives Pure.
StateQualifier asset_qualifier(std::string_view method, Version version) {
    if (version < Version::V0_5_0) {
        return Q::Pure;
    }
    if (std::find(kChanging.begin(), kChanging.end(), method) != kChanging.end()) {
        return Q::Dynamic;
    }
    if (std::find(kReading.begin(), kReading.end(), method) != kReading.end()) {
        return Q::Static;
    }
    return Q::Pure;
}

// The strongest level among the sub-expressions visited. A BinOp with a constant on the left and
// an asset call to Burn on the right gives max(Readonly, Dynamic), which is Dynamic. A kind
// without its own lambda falls to the generic one, so a new expression kind counts as Readonly
// until it is added here.
StateQualifier mutates(const ast::ExprKind& expr) {
    return ast::visit(
        Overload{
            [](const E::BoolOp& x) { return level(x.values); },
            [](const E::BinOp& x) { return max(mutates(x.left->node), mutates(x.right->node)); },
            [](const E::UnaryOp& x) { return mutates(x.operand->node); },
            [](const E::Compare& x) { return max(mutates(x.left->node), mutates(x.right->node)); },
            [](const E::Attribute& x) {
                return max(mutates(x.value->node), mutates(x.attr->node));
            },
            [](const E::Subscript& x) { return level(x.index); },
            [](const E::Array& x) { return level(x.elts); },
            [](const E::Map& x) {
                Q out = Q::Readonly;
                for (const auto& [k, v] : x.elts) {
                    out = max(out, mutates(v.node));
                }
                return out;
            },
            [](const E::Slice& x) { return max(level(x.lower), level(x.upper)); },
            [](const E::Make& x) { return level(x.arguments); },
            [](const E::Build& x) { return level(x.arguments); },
            [](const E::Dezornize& x) { return mutates(x.argument->node); },
            [](const E::If& x) {
                return max(mutates(x.true_expr->node), mutates(x.false_expr->node));
            },
            [](const E::Builtins& x) { return mutates(x.call->node); },
            [](const E::Environment& x) { return level(x.call); },
            [](const E::Invocation& x) { return level(x.call); },
            [](const E::AssetCall& x) { return asset_call(x).first; },
            // Calls, names, constants, struct literals, self, haskey, f-strings.
            [](const auto&) { return Q::Readonly; },
        },
        expr);
}

// Shares its source of truth with mutates: asset_call supplies the level there and the flag here,
// so a change to the method tables moves both answers. The logical or stops at the first hit,
// which cannot change the result because the visit has no side effects.
bool observes(const ast::ExprKind& expr) {
    return ast::visit(
        Overload{
            [](const E::BoolOp& x) { return seen(x.values); },
            [](const E::BinOp& x) { return observes(x.left->node) || observes(x.right->node); },
            [](const E::UnaryOp& x) { return observes(x.operand->node); },
            [](const E::Compare& x) { return observes(x.left->node) || observes(x.right->node); },
            [](const E::Attribute& x) { return observes(x.value->node) || observes(x.attr->node); },
            [](const E::Subscript& x) { return seen(x.index); },
            [](const E::Array& x) { return seen(x.elts); },
            [](const E::Map& x) {
                // Keys and values both count, so a map reads state if either half of any entry
                // does.
                return std::any_of(x.elts.begin(), x.elts.end(), [](const auto& kv) {
                    return observes(kv.first.node) || observes(kv.second.node);
                });
            },
            [](const E::Slice& x) { return seen(x.lower) || seen(x.upper); },
            [](const E::Make& x) { return seen(x.arguments); },
            [](const E::Build& x) { return seen(x.arguments); },
            [](const E::Dezornize& x) { return observes(x.argument->node); },
            [](const E::If& x) {
                return observes(x.true_expr->node) || observes(x.false_expr->node);
            },
            [](const E::Builtins& x) { return observes(x.call->node); },
            [](const E::Environment& x) { return seen(x.call); },
            [](const E::Invocation& x) { return seen(x.call); },
            [](const E::AssetCall& x) { return asset_call(x).second; },
            [](const auto&) { return false; },
        },
        expr);
}

// Ranks a mutate statement by who owns its state fields. No fields gives Readonly, at least one
// field with a logic actor gives Persistent, and fields without any such actor give Ephemeral.
StateQualifier state_level(const std::vector<ast::Located<ast::StateField>>& fields) {
    if (fields.empty()) {
        return Q::Readonly;
    }
    for (const auto& f : fields) {
        // One logic actor settles the whole list: of three fields where only the last has one, the
        // result is still Persistent.
        if (f.node.actor.node.is_logic()) {
            return Q::Persistent;
        }
    }
    return Q::Ephemeral;
}

// False for an empty body. This and the overload for one statement call each other, going one
// nesting level deeper each time.
bool emits(const ast::StmtList& body) {
    return std::any_of(body.begin(), body.end(), [](const ast::Stmt& s) { return emits(s.node); });
}

// The strongest statement decides for the body, and an empty body is Readonly.
StateQualifier mutates(const ast::StmtList& body) {
    Q out = Q::Readonly;
    for (const auto& s : body) {
        out = max(out, mutates(s.node));
    }
    return out;
}

bool observes(const ast::StmtList& body) {
    return std::any_of(body.begin(), body.end(),
                       [](const ast::Stmt& s) { return observes(s.node); });
}

// Asks whether an emit statement appears in the tree, not whether it will run, so an emit in a
// branch that is never taken still counts. Events emitted by called functions are not seen,
// because expressions are not searched at all.
bool emits(const ast::StmtKind& statement) {
    return ast::visit(Overload{
                          [](const S::SyntaxGroup& x) { return emits(x.statements); },
                          [](const S::FunctionDef& x) { return emits(x.body); },
                          [](const S::Method& x) { return emits(x.body); },
                          [](const S::MutateOpen& x) { return emits(x.body); },
                          [](const S::Observe& x) { return emits(x.body); },
                          [](const S::Try& x) {
                              // Any of the parts may run, so an emit in a catch or in finally
                              // counts as much as one in the body.
                              return emits(x.body) ||
                                     std::any_of(
                                         x.catch_.begin(), x.catch_.end(),
                                         [](const auto& c) { return emits(c.node.body); }) ||
                                     emits(x.finally);
                          },
                          [](const S::Emit&) { return true; },
                          [](const S::If& x) { return emits(x.body) || emits(x.orelse); },
                          [](const S::Switch& x) {
                              // The default body is optional and must be tested before it is
                              // dereferenced.
                              return (x.default_body && emits(*x.default_body)) ||
                                     std::any_of(x.cases.begin(), x.cases.end(),
                                                 [](const auto& c) { return emits(c.body); });
                          },
                          [](const S::For& x) { return emits(x.body); },
                          [](const auto&) { return false; },
                      },
                      statement);
}

// Each kind of statement joins the levels of the parts named in its lambda. Kinds without one fall
// to the generic lambda and give Readonly, so a new statement that can change state needs its own
// entry here.
StateQualifier mutates(const ast::StmtKind& statement) {
    return ast::visit(
        Overload{
            [](const S::SyntaxGroup& x) { return mutates(x.statements); },
            [](const S::FunctionDef& x) { return mutates(x.body); },
            [](const S::Method& x) { return mutates(x.body); },
            [](const S::MutateInto& x) {
                // The state targets set the level and the payer can raise it. A missing payer
                // gives Readonly, which leaves the decision to the fields.
                return max(state_level(x.state_targets), level(x.payer));
            },
            [](const S::MutateOpen& x) {
                return max(state_level(x.state_sources), level(x.payer));
            },
            [](const S::Observe& x) { return mutates(x.body); },
            [](const S::Disperse& x) { return level(x.sources); },
            [](const S::Gather& x) { return level(x.sources); },
            [](const S::Sweep& x) { return mutates(x.obj.node); },
            [](const S::Var& x) { return level(x.value); },
            [](const S::Throw& x) { return mutates(x.exception.node); },
            [](const S::Revert& x) { return mutates(x.exception.node); },
            [](const S::Try& x) {
                // Body, finally and each catch are joined, since the qualifier has to cover
                // whichever of them runs.
                Q out = max(mutates(x.body), mutates(x.finally));
                for (const auto& c : x.catch_) {
                    out = max(out, mutates(c.node.body));
                }
                return out;
            },
            [](const S::Emit& x) { return max(mutates(x.value.node), level(x.address)); },
            [](const S::Assign& x) { return level(x.values); },
            [](const S::AugAssign& x) { return mutates(x.value.node); },
            [](const S::If& x) {
                return max(mutates(x.test.node), max(mutates(x.body), mutates(x.orelse)));
            },
            [](const S::Switch& x) {
                // The switched value, the case labels, the case bodies and the default all count,
                // so a changing asset call in a single label is enough to raise the whole
                // statement.
                Q out = mutates(x.value.node);
                for (const auto& c : x.cases) {
                    out = max(out, max(level(c.case_), mutates(c.body)));
                }
                if (x.default_body) {
                    out = max(out, mutates(*x.default_body));
                }
                return out;
            },
            [](const S::For& x) { return mutates(x.body); },
            [](const S::Expr& x) { return mutates(x.value.node); },
            [](const S::Return& x) {
                // Each entry pairs a name with a value, and only the value is an expression that
                // can raise the level. A return without values stays Readonly.
                Q out = Q::Readonly;
                for (const auto& [name, value] : x.targetvalues) {
                    out = max(out, mutates(value.node));
                }
                return out;
            },
            [](const S::Yield& x) { return mutates(x.value.node); },
            [](const S::Append& x) { return max(mutates(x.varr.node), mutates(x.element.node)); },
            [](const S::Remove& x) { return max(mutates(x.map.node), mutates(x.key.node)); },
            [](const auto&) { return Q::Readonly; },
        },
        statement);
}

// An observe block answers true by itself, even when its body is empty. For the other kinds the
// answer comes from their expressions and nested bodies, and a kind without its own lambda counts
// as reading nothing.
bool observes(const ast::StmtKind& statement) {
    return ast::visit(
        Overload{
            [](const S::SyntaxGroup& x) { return observes(x.statements); },
            [](const S::FunctionDef& x) { return observes(x.body); },
            [](const S::Method& x) { return observes(x.body); },
            [](const S::MutateInto& x) { return seen(x.sources) || seen(x.payer); },
            [](const S::MutateOpen& x) { return observes(x.body) || seen(x.payer); },
            [](const S::Observe&) { return true; },
            [](const S::Disperse& x) { return seen(x.sources); },
            [](const S::Gather& x) { return seen(x.sources); },
            [](const S::Sweep& x) { return observes(x.obj.node); },
            [](const S::Var& x) { return seen(x.value); },
            [](const S::Throw& x) { return observes(x.exception.node); },
            [](const S::Revert& x) { return observes(x.exception.node); },
            [](const S::Try& x) {
                // A read in any part is enough, including a catch that may never run.
                return observes(x.body) ||
                       std::any_of(x.catch_.begin(), x.catch_.end(),
                                   [](const auto& c) { return observes(c.node.body); }) ||
                       observes(x.finally);
            },
            [](const S::Assign& x) { return seen(x.values); },
            [](const S::AugAssign& x) { return observes(x.value.node); },
            [](const S::If& x) {
                return observes(x.test.node) || observes(x.body) || observes(x.orelse);
            },
            [](const S::Switch& x) {
                // The cheap single parts are tested before the loop over the cases. The default
                // must be checked for presence before it is dereferenced.
                if ((x.default_body && observes(*x.default_body)) || observes(x.value.node)) {
                    return true;
                }
                // A case also counts when only its labels read state and its body does not.
                return std::any_of(x.cases.begin(), x.cases.end(),
                                   [](const auto& c) { return seen(c.case_) || observes(c.body); });
            },
            [](const S::For& x) { return observes(x.body); },
            [](const S::Expr& x) { return observes(x.value.node); },
            [](const S::Return& x) {
                // The names in the pairs are skipped; only the returned values are searched.
                return std::any_of(x.targetvalues.begin(), x.targetvalues.end(),
                                   [](const auto& tv) { return observes(tv.second.node); });
            },
            [](const S::Yield& x) { return observes(x.value.node); },
            [](const S::Append& x) { return observes(x.varr.node) || observes(x.element.node); },
            [](const S::Remove& x) { return observes(x.map.node) || observes(x.key.node); },
            // Emit reads nothing by this rule.
            [](const auto&) { return false; },
        },
        statement);
}

// Joins the calls reported by each statement in statement order, and repeats are kept. What counts
// as a call, and how deep the search goes, is decided by calls() on the statement.
std::vector<ast::ExprKind> body_calls(const ast::StmtList& body) {
    std::vector<ast::ExprKind> out;
    for (const auto& s : body) {
        auto calls = s.node.calls();
        // calls is a local that is thrown away after this step, so its elements are moved out,
        // which avoids copying whole expression trees. Nothing may read them from calls
        // afterwards.
        out.insert(out.end(), std::make_move_iterator(calls.begin()),
                   std::make_move_iterator(calls.end()));
    }
    return out;
}

} // namespace ulvo::codegen
