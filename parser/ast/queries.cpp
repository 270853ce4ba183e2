/*
 * Answers questions about syntax nodes without changing them: which calls an expression or
 * statement contains, whether an expression is a literal, whether a node fits a language version,
 * which parts an attribute chain has, and what a constant becomes under its declared type. The
 * call search is a set of overloads that hand one output vector down the tree, statements passing
 * their expressions on to the expression overloads. A version check looks at one node, not its
 * children, and returns the first mismatch or nothing. The nodes returned are copies, so they
 * outlive the tree they came from.
 */
#include "parser/ast/queries.h"
#include "support/overload.h"

#include <cctype>

namespace velk::ast {

namespace {

using velk::support::Overload;

// Declared ahead because the small overloads below and the main one call each other.
void collect(const ExprKind& e, std::vector<ExprKind>& out);
void collect(const Expr& e, std::vector<ExprKind>& out) {
    collect(e.node, out);
}
void collect(const std::vector<Expr>& v, std::vector<ExprKind>& out) {
    for (const auto& e : v) {
        collect(e.node, out);
    }
}
void collect(const std::optional<Box<Expr>>& e, std::vector<ExprKind>& out) {
    if (e) {
        collect((*e)->node, out);
    }
}

// Appends the outermost calls in visiting order. A call is copied whole and not entered, so for
// f(g(x)) the result holds f(g(x)) alone, and g is found only by searching that call's arguments.
// The search recurses once per nesting level and so relies on the parser's limit on tree depth.
void collect(const ExprKind& e, std::vector<ExprKind>& out) {
    using E = ExprKind;
    // Each expression kind has its own line, leaves included, with no catch-all as in the
    // statement search below.
    ast::visit(Overload{
                   [&](const E::Call&) { out.push_back(e); },
                   [&](const E::BoolOp& x) { collect(x.values, out); },
                   [&](const E::BinOp& x) {
                       collect(*x.left, out);
                       collect(*x.right, out);
                   },
                   [&](const E::Compare& x) {
                       collect(*x.left, out);
                       collect(*x.right, out);
                   },
                   [&](const E::UnaryOp& x) { collect(*x.operand, out); },
                   [&](const E::Attribute& x) {
                       collect(*x.value, out);
                       collect(*x.attr, out);
                   },
                   [&](const E::Subscript& x) { collect(x.index, out); },
                   [&](const E::Array& x) { collect(x.elts, out); },
                   [&](const E::Map& x) {
                       for (const auto& [k, v] : x.elts) {
                           collect(k, out);
                           collect(v, out);
                       }
                   },
                   [&](const E::Slice& x) {
                       collect(x.lower, out);
                       collect(x.upper, out);
                   },
                   [&](const E::Make& x) { collect(x.arguments, out); },
                   [&](const E::Build& x) { collect(x.arguments, out); },
                   [&](const E::Dezornize& x) { collect(*x.argument, out); },
                   [&](const E::Struct& x) {
                       for (const auto& f : x.fields) {
                           collect(f.value, out);
                       }
                   },
                   [&](const E::Haskey& x) { collect(*x.value, out); },
                   [&](const E::Fstr& x) { collect(x.chunks, out); },
                   [&](const E::If& x) {
                       // The value for the true case comes first, so its calls precede those of
                       // the test in the result.
                       collect(*x.true_expr, out);
                       collect(*x.test, out);
                       collect(*x.false_expr, out);
                   },
                   [&](const E::Builtins& x) { collect(*x.call, out); },
                   [&](const E::AssetCall& x) { collect(*x.call, out); },
                   [&](const E::Environment& x) { collect(x.call, out); },
                   [&](const E::Invocation& x) { collect(x.call, out); },
                   [&](const E::Name&) {},
                   [&](const E::Constant&) {},
                   [&](const E::SelfObj&) {},
               },
               e);
}

// Statement lists call this overload and it calls them for nested bodies, so one of the two has to
// be declared first.
void collect(const StmtKind& s, std::vector<ExprKind>& out);
void collect(const StmtList& body, std::vector<ExprKind>& out) {
    for (const auto& s : body) {
        collect(s.node, out);
    }
}
void collect(const std::optional<Expr>& e, std::vector<ExprKind>& out) {
    if (e) {
        collect(e->node, out);
    }
}

// Walks a statement's expressions and nested bodies into the same vector. A kind with no line of
// its own falls to the catch-all at the end and adds nothing, without any error, so a new kind
// that holds expressions needs a line here.
void collect(const StmtKind& s, std::vector<ExprKind>& out) {
    using S = StmtKind;
    ast::visit(Overload{
                   [&](const S::SyntaxGroup& x) { collect(x.statements, out); },
                   [&](const S::Method& x) { collect(x.body, out); },
                   [&](const S::MutateInto& x) {
                       collect(x.sources, out);
                       collect(x.payer, out);
                   },
                   [&](const S::MutateOpen& x) {
                       collect(x.body, out);
                       collect(x.payer, out);
                   },
                   [&](const S::Observe& x) { collect(x.body, out); },
                   [&](const S::Disperse& x) { collect(x.sources, out); },
                   [&](const S::Gather& x) { collect(x.sources, out); },
                   [&](const S::Sweep& x) { collect(x.obj, out); },
                   [&](const S::Var& x) { collect(x.value, out); },
                   [&](const S::Throw& x) { collect(x.exception, out); },
                   [&](const S::Revert& x) { collect(x.exception, out); },
                   [&](const S::Try& x) {
                       collect(x.body, out);
                       // Handlers are searched between the guarded body and the final block, which
                       // keeps the calls in that order in the result.
                       for (const auto& c : x.catch_) {
                           collect(c.node.body, out);
                       }
                       collect(x.finally, out);
                   },
                   [&](const S::Emit& x) {
                       collect(x.value, out);
                       collect(x.address, out);
                   },
                   [&](const S::Assign& x) {
                       collect(x.targets, out);
                       collect(x.values, out);
                   },
                   [&](const S::AugAssign& x) {
                       collect(x.target, out);
                       collect(x.value, out);
                   },
                   [&](const S::If& x) {
                       collect(x.test, out);
                       collect(x.body, out);
                       collect(x.orelse, out);
                   },
                   [&](const S::Switch& x) {
                       collect(x.value, out);
                       for (const auto& c : x.cases) {
                           collect(c.case_, out);
                           collect(c.body, out);
                       }
                       // The default body is optional and comes after all the cases, whatever its
                       // place in the source.
                       if (x.default_body) {
                           collect(*x.default_body, out);
                       }
                   },
                   [&](const S::For& x) {
                       collect(x.iter, out);
                       collect(x.body, out);
                   },
                   [&](const S::Expr& x) { collect(x.value, out); },
                   [&](const S::Yield& x) { collect(x.value, out); },
                   [&](const S::Return& x) {
                       for (const auto& [name, value] : x.targetvalues) {
                           collect(value, out);
                       }
                   },
                   [&](const S::Append& x) {
                       collect(x.varr, out);
                       collect(x.element, out);
                   },
                   [&](const S::Remove& x) {
                       collect(x.map, out);
                       collect(x.key, out);
                   },
                   // Definitions are not searched, nor the calls of invoke, deploy, enlist.
                   [&](const auto&) {},
               },
               s);
}

// The version in use goes first and the one the construct needs second. Both have the same type,
// so swapping them would compile and give a misleading message.
LexicalError incompatible(std::string msg, ulvo::Version current, ulvo::Version required) {
    return LexicalError::version_error(
        ulvo::VersionError::incompatible(std::move(msg), current, required));
}

// Accepts lower-case digits only; the caller lowers the text first.
bool is_hex_digit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
}

// Reads a number's text as hex, two digits to a byte. "0x1F" is lowered to "0x1f", loses its
// prefix and gives one byte, 1 * 16 + 15 = 31. An odd count of digits or a character that is not
// hex gives no value, while a text with no digits left gives an empty vector. The prefix is not
// required, so "12" gives the byte 18.
std::optional<std::vector<std::uint8_t>> hex_bytes(std::string_view number) {
    std::string t(number);
    for (char& c : t) {
        // The cast to unsigned char matters: std::tolower has undefined behaviour for a negative
        // char other than EOF.
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    // A view into the local copy, so dropping the prefix moves no characters; `t` has to stay
    // alive and unchanged while it is read.
    std::string_view rest = t;
    while (rest.substr(0, 2) == "0x") {
        rest.remove_prefix(2);
    }
    if (rest.size() % 2 != 0) {
        return std::nullopt;
    }
    std::vector<std::uint8_t> out;
    out.reserve(rest.size() / 2);
    // Correct only for characters that passed is_hex_digit, which is why both digits are checked
    // before it is called.
    auto value = [](char c) { return c <= '9' ? c - '0' : c - 'a' + 10; };
    for (std::size_t i = 0; i < rest.size(); i += 2) {
        if (!is_hex_digit(rest[i]) || !is_hex_digit(rest[i + 1])) {
            return std::nullopt;
        }
        out.push_back(static_cast<std::uint8_t>(value(rest[i]) * 16 + value(rest[i + 1])));
    }
    return out;
}

} // namespace

// Called on a call, this returns just that call.
std::vector<ExprKind> ExprKind::calls() const {
    std::vector<ExprKind> out;
    collect(*this, out);
    return out;
}

std::vector<ExprKind> StmtKind::calls() const {
    std::vector<ExprKind> out;
    collect(*this, out);
    return out;
}

// Arrays and maps are literals when all their parts are, so empty ones count. A minus counts
// whatever its operand is, and the other unary operators do not. Kinds not named here, structs
// among them, are not literals.
bool ExprKind::is_literal() const {
    return ast::visit(Overload{
                          [](const Constant&) { return true; },
                          [](const UnaryOp& x) { return x.op == Unaryop::USub; },
                          [](const Array& x) {
                              for (const auto& e : x.elts) {
                                  if (!e.node.is_literal()) {
                                      return false;
                                  }
                              }
                              return true;
                          },
                          [](const Map& x) {
                              for (const auto& [k, v] : x.elts) {
                                  if (!k.node.is_literal() || !v.node.is_literal()) {
                                      return false;
                                  }
                              }
                              return true;
                          },
                          [](const auto&) { return false; },
                      },
                      *this);
}

// True just for a constant that holds the logic superglobal; the null test on `sg` keeps other
// constants from being dereferenced.
bool ExprKind::is_logic() const {
    const auto* c = get<Constant>();
    if (!c) {
        return false;
    }
    const auto* sg = c->value.get<ast::Constant::Superglobal>();
    return sg && std::holds_alternative<Superglobal::Logic>(sg->value.value);
}

// An environment expression without a call is accepted in V0_3_2 alone. Children are not checked,
// so a caller has to ask each node in turn.
std::optional<LexicalError> ExprKind::valid_version(ulvo::Version version) const {
    if (const auto* env = get<Environment>()) {
        if (version != ulvo::Version::V0_3_2 && !env->call) {
            return incompatible("Default Environment without func call", version,
                                ulvo::Version::V0_3_2);
        }
    }
    return std::nullopt;
}

// Checks state definitions, interfaces and functions; other statements fit every version. Versions
// are compared by name, not by order, so a version added later takes the path of those not named
// in a test.
std::optional<LexicalError> StmtKind::valid_version(ulvo::Version v) const {
    using ulvo::Version;
    if (const auto* state = get<StateDef>()) {
        auto q = state->qualifier;
        // Splits the state qualifiers in two groups: persistent and ephemeral pass in V0_3_2 only,
        // the rest in every version but that one.
        bool old_kind = q == StateQualifier::Persistent || q == StateQualifier::Ephemeral;
        if (v != Version::V0_3_2 && old_kind) {
            return incompatible(q == StateQualifier::Persistent ? "persistent" : "ephemeral", v,
                                Version::V0_3_2);
        }
        if (v == Version::V0_3_2 && !old_kind) {
            // Anything that is neither old nor logic is reported as "actor", so a further
            // qualifier would need its own text here.
            return incompatible(q == StateQualifier::Logic ? "logic" : "actor", Version::V0_3_2,
                                Version::V0_4_0);
        }
        return std::nullopt;
    }
    if (is<InterfaceDef>()) {
        if (v == Version::V0_3_2 || v == Version::V0_4_0) {
            return incompatible("interface", v, Version::V0_5_0);
        }
        return std::nullopt;
    }
    const auto* fn = get<FunctionDef>();
    if (!fn) {
        return std::nullopt;
    }
    // Comes before the state qualifier tests, so an endpoint that fails both is reported for its
    // missing qualifier.
    if (v == Version::V0_3_2 && fn->is_endpoint && !fn->qualifier) {
        return incompatible("missing qualifier in endpoint", Version::V0_3_2, Version::V0_4_0);
    }
    if (!fn->state_qualifier) {
        return std::nullopt;
    }
    using Q = EndpointStateQualifier;
    Q q = *fn->state_qualifier;
    if (v == Version::V0_3_2 && (q == Q::Dynamic || q == Q::Static)) {
        return incompatible(q == Q::Dynamic ? "dynamic" : "static", Version::V0_3_2,
                            Version::V0_4_0);
    }
    if (q == Q::Pure) {
        if (v == Version::V0_3_2) {
            return incompatible("pure", Version::V0_3_2, Version::V0_5_0);
        }
        if (v == Version::V0_4_0 || v == Version::V0_5_0) {
            return incompatible("pure", v, Version::V0_6_0);
        }
    }
    // The reverse of the tests above: these three are accepted in V0_3_2 alone. The condition lets
    // no other qualifier in, which is what allows the message to end in a plain "readonly".
    if (v != Version::V0_3_2 && (q == Q::Persistent || q == Q::Ephemeral || q == Q::Readonly)) {
        const char* msg = q == Q::Persistent  ? "persistent"
                          : q == Q::Ephemeral ? "ephemeral"
                                              : "readonly";
        return incompatible(msg, v, Version::V0_3_2);
    }
    return std::nullopt;
}

// Splits a chain at its attribute nodes, whichever side they nest on. An expression that is not an
// attribute gives a single part.
std::vector<Box<Expr>> attrs_to_vec(const Expr& expr) {
    std::vector<Box<Expr>> out;
    // An explicit stack keeps long chains off the call stack; the right part is visited
    // after the left.
    std::vector<const Expr*> todo{&expr};
    while (!todo.empty()) {
        const Expr* e = todo.back();
        todo.pop_back();
        if (const auto* a = e->node.get<ExprKind::Attribute>()) {
            // Pushed first so that it is popped last. For a.b.c held as (a.b).c, the stack goes
            // from c and a.b to c, b and a, and the parts come out as a, b, c.
            todo.push_back(a->attr.get());
            todo.push_back(a->value.get());
        } else {
            out.emplace_back(*e);
        }
    }
    return out;
}

// Rebuilds a value whose form depends on its declared type and returns a plain copy of any other.
// Values that already carry a name, a size or an element type are left as they are.
Expr set_constant_type(const Expr& value, const VarType& declared) {
    auto located = [&](ExprKind k) {
        return Expr(value.location, value.end_location, std::move(k));
    };
    const ExprKind& v = value.node;
    if (const auto* atomic = declared.get<VarType::Atomic>()) {
        if (atomic->id.name == "Bytes") {
            if (const auto* c = v.get<ExprKind::Constant>()) {
                if (const auto* n = c->value.get<Constant::Number>()) {
                    // Under Bytes a number's text is read as hex. If that fails, the number is
                    // returned unchanged and no error is raised here, so the result may still be a
                    // Number.
                    if (auto bytes = hex_bytes(n->value)) {
                        return located(
                            ExprKind::Constant{Constant(Constant::Bytes{std::move(*bytes)})});
                    }
                    return value;
                }
            }
        }
        // A struct without a name takes the declared one; its fields are copied without being
        // fitted to types of their own.
        if (const auto* s = v.get<ExprKind::Struct>(); s && !s->name) {
            return located(ExprKind::Struct{atomic->id, s->fields});
        }
        // An empty array with no type of its own may stand for a struct without fields, so under
        // an atomic type it becomes one. The opposite case is handled below for array types.
        if (const auto* a = v.get<ExprKind::Array>();
            a && !a->declared_size && !a->element_type && a->elts.empty()) {
            return located(ExprKind::Struct{atomic->id, {}});
        }
        return value;
    }
    if (const auto* arr = declared.get<VarType::Array>()) {
        if (const auto* a = v.get<ExprKind::Array>(); a && !a->declared_size && !a->element_type) {
            std::vector<Expr> elts;
            elts.reserve(a->elts.size());
            for (const auto& e : a->elts) {
                // Each element is fitted to the element type in turn, so nested arrays get their
                // types at every level. With an array of Bytes, the elements 0x01 and 0x02 each
                // become a Bytes constant and keep their own spans.
                elts.push_back(set_constant_type(e, *arr->element));
            }
            return located(ExprKind::Array{arr->size, *arr->element, std::move(elts)});
        }
        // An empty struct without a name becomes an empty array that carries the declared size and
        // element type. One with fields is returned unchanged.
        if (const auto* s = v.get<ExprKind::Struct>(); s && !s->name && s->fields.empty()) {
            return located(ExprKind::Array{arr->size, *arr->element, {}});
        }
    }
    return value;
}

} // namespace velk::ast
