/*
 * Turns expression and type trees into one line of prefix text by recursion. The overload for
 * expressions tests the node's kind branch by branch, calls itself for the children and hands
 * embedded types to the overload for types. Runs of expressions go through a shared helper that
 * adds the parentheses. Locations never reach the text, so trees that differ only in their spans
 * give the same string.
 */
#include "parser/actions/tests/test_util.h"

#include <array>

namespace velk::parser::testing {

namespace {

using ast::ExprKind;

// Presence of the scope decides, not its length: a present but empty scope with the name x gives
// ::x, an absent one gives x.
std::string scoped(const ast::ScopedIdent& id) {
    return id.scope.value ? *id.scope.value + "::" + id.name : id.name;
}

// The head is a copy that grows in place. Without items the result is the head alone in
// parentheses, so an empty Fstr gives (f).
std::string list(std::string head, const std::vector<ast::Expr>& items) {
    for (const auto& i : items) {
        head += " " + shape(i);
    }
    return "(" + head + ")";
}

} // namespace

std::string shape(const ast::VarType& t) {
    if (const auto* a = t.get<ast::VarType::Atomic>()) {
        return scoped(a->id);
    }
    if (t.is<ast::VarType::SelfObj>()) {
        return "Self";
    }
    if (t.is<ast::VarType::None>()) {
        return "None";
    }
    if (const auto* m = t.get<ast::VarType::Map>()) {
        // The key type is printed first although the struct stores the value type first: key a and
        // value b give Map[a]b.
        return "Map[" + shape(*m->index_type) + "]" + shape(*m->value_type);
    }
    // Array is the one alternative left after the tests above, which is why the pointer is used
    // without a check. Size 3 of T gives [3]T, no size gives []T.
    const auto* a = t.get<ast::VarType::Array>();
    return "[" + (a->size ? std::to_string(*a->size) : std::string()) + "]" + shape(*a->element);
}

std::string shape(const ast::Expr& e) {
    // The three tables are indexed by the enumerator's number, so they must follow the declaration
    // order of Operator, Cmpop and Unaryop. Operator::Bor is 5 and picks "|"; an enumerator
    // inserted before it would shift the symbols after it.
    static constexpr std::array<const char*, 8> ops{"+", "-", "*", "/", "%", "|", "&", "^"};
    static constexpr std::array<const char*, 6> cmps{"==", "!=", "<", "<=", ">", ">="};
    static constexpr std::array<const char*, 4> unary{"!", "+", "-", "~"};
    const ExprKind& k = e.node;
    if (const auto* n = k.get<ExprKind::Name>()) {
        return scoped(n->id);
    }
    if (const auto* c = k.get<ExprKind::Constant>()) {
        const ast::Constant& v = c->value;
        if (const auto* num = v.get<ast::Constant::Number>()) {
            return num->value;
        }
        if (const auto* s = v.get<ast::Constant::Str>()) {
            return "\"" + s->value + "\"";
        }
        if (const auto* b = v.get<ast::Constant::Bool>()) {
            return b->value ? "true" : "false";
        }
        if (const auto* bytes = v.get<ast::Constant::Bytes>()) {
            std::string out = "bytes:";
            for (auto byte : bytes->value) {
                static constexpr char hex[] = "0123456789abcdef";
                // High half first, two digits for each byte: 10 gives 0 and then a, so "0a".
                out += hex[byte >> 4];
                out += hex[byte & 15];
            }
            return out;
        }
        if (const auto* g = v.get<ast::Constant::Superglobal>()) {
            if (std::holds_alternative<ast::Superglobal::Sender>(g->value.value)) {
                return "Sender";
            }
            if (std::holds_alternative<ast::Superglobal::Logic>(g->value.value)) {
                return "Logic";
            }
            // Sender and Logic are ruled out above, so std::get finds Actor here and does not
            // throw.
            return "(Actor " + shape(*std::get<ast::Superglobal::Actor>(g->value.value).expr) + ")";
        }
        return "None";
    }
    if (const auto* b = k.get<ExprKind::BinOp>()) {
        return std::string("(") + ops[static_cast<int>(b->op)] + " " + shape(*b->left) + " " +
               shape(*b->right) + ")";
    }
    if (const auto* c = k.get<ExprKind::Compare>()) {
        return std::string("(") + cmps[static_cast<int>(c->ops)] + " " + shape(*c->left) + " " +
               shape(*c->right) + ")";
    }
    if (const auto* u = k.get<ExprKind::UnaryOp>()) {
        return std::string("(") + unary[static_cast<int>(u->op)] + " " + shape(*u->operand) + ")";
    }
    if (const auto* b = k.get<ExprKind::BoolOp>()) {
        // One node holds the whole run of operands, so three of them print flat as (&& a b c),
        // while nested nodes keep their own parentheses.
        return list(b->op == ast::Boolop::And ? "&&" : "||", b->values);
    }
    if (const auto* a = k.get<ExprKind::Attribute>()) {
        return "(. " + shape(*a->value) + " " + shape(*a->attr) + ")";
    }
    if (const auto* c = k.get<ExprKind::Call>()) {
        std::string out = "(call " + shape(*c->func);
        // The two arrows fence the outputs off from the arguments: output x and argument a of f
        // give (call f -> x <- a), and without outputs (call f a).
        if (!c->outputs.empty()) {
            out += " ->";
            for (const auto& o : c->outputs) {
                out += " " + shape(o);
            }
            out += " <-";
        }
        for (const auto& a : c->args) {
            out += " " + (a.name.empty() ? std::string() : a.name + "=") + shape(a.value);
        }
        if (c->is_sweepable) {
            out += " sweep";
        }
        if (c->is_dispersible) {
            out += " disperse";
        }
        return out + ")";
    }
    if (const auto* s = k.get<ExprKind::Subscript>()) {
        return list("[] " + s->map, s->index);
    }
    if (const auto* s = k.get<ExprKind::Slice>()) {
        // The first dereference opens the optional, the second the box. An absent bound still
        // takes its place, so a slice with only the upper bound 3 gives (: _ 3).
        return "(: " + (s->lower ? shape(**s->lower) : std::string("_")) + " " +
               (s->upper ? shape(**s->upper) : std::string("_")) + ")";
    }
    if (const auto* a = k.get<ExprKind::Array>()) {
        // Size and element type appear only when the node carries them, which keeps (array 1 2)
        // distinct from (array size=2 1 2).
        std::string head = "array";
        if (a->declared_size) {
            head += " size=" + std::to_string(*a->declared_size);
        }
        if (a->element_type) {
            head += " of=" + shape(*a->element_type);
        }
        return list(head, a->elts);
    }
    if (const auto* m = k.get<ExprKind::Map>()) {
        std::string out = "(map " + shape(*m->index_type) + " " + shape(*m->value_type);
        for (const auto& [key, value] : m->elts) {
            out += " " + shape(key) + ":" + shape(value);
        }
        return out + ")";
    }
    if (const auto* s = k.get<ExprKind::Struct>()) {
        std::string out = "(struct " + (s->name ? scoped(*s->name) : std::string("_"));
        for (const auto& f : s->fields) {
            out += " " + f.name + "=" + shape(f.value);
        }
        return out + ")";
    }
    if (const auto* m = k.get<ExprKind::Make>()) {
        return list("make " + (m->var_type ? shape(*m->var_type) : std::string("_")), m->arguments);
    }
    if (const auto* d = k.get<ExprKind::Dezornize>()) {
        return "(dezornize " + shape(d->var_type) + " " + shape(*d->argument) + ")";
    }
    if (k.is<ExprKind::SelfObj>()) {
        return "self";
    }
    if (const auto* h = k.get<ExprKind::Haskey>()) {
        return "(? " + shape(*h->value) + ")";
    }
    if (const auto* f = k.get<ExprKind::Fstr>()) {
        return list("f", f->chunks);
    }
    if (const auto* i = k.get<ExprKind::If>()) {
        // Printed with the test first, unlike the struct, which stores the true value before the
        // test.
        return "(if " + shape(*i->test) + " " + shape(*i->true_expr) + " " + shape(*i->false_expr) +
               ")";
    }
    if (const auto* b = k.get<ExprKind::Builtins>()) {
        return "(Builtins " + shape(*b->call) + ")";
    }
    if (const auto* a = k.get<ExprKind::AssetCall>()) {
        return "(asset " + shape(*a->call) + ")";
    }
    if (const auto* en = k.get<ExprKind::Environment>()) {
        return "(Environment" + (en->call ? " " + shape(**en->call) : std::string()) + ")";
    }
    if (const auto* in = k.get<ExprKind::Invocation>()) {
        return "(Invocation" + (in->call ? " " + shape(**in->call) : std::string()) + ")";
    }
    // A kind without a branch above, such as Build, ends here.
    return "?";
}

} // namespace velk::parser::testing
