/*
 * Turns the parser's superglobal into the compiled form and prints that form as display or debug
 * text. The alternatives are tested one by one, and the last return of each function takes the one
 * left over.
 */
#include "ulvo/types/superglobal.h"

#include <ostream>

#include "support/unicode.h"
#include "ulvo/types/expr_text.h"

namespace ulvo {

Superglobal Superglobal::from(const velk::ast::Superglobal& superglobal) {
    namespace ast = velk::ast;
    if (const auto* actor = std::get_if<ast::Superglobal::Actor>(&superglobal.value)) {
        return Actor{actor->expr};
    }
    if (std::holds_alternative<ast::Superglobal::Sender>(superglobal.value)) {
        return Sender{};
    }
    return Logic{};
}

std::string Superglobal::to_string() const {
    if (const auto* actor = std::get_if<Actor>(&value)) {
        // Prints the bare expression, while debug() prints the located one with its positions.
        return "Actor[" + expr_text(actor->expr->node) + "]";
    }
    if (const auto* logic = std::get_if<Logic>(&value)) {
        return logic->name;
    }
    return "Sender";
}

std::string Superglobal::debug() const {
    if (const auto* actor = std::get_if<Actor>(&value)) {
        return "Actor(" + expr_debug(*actor->expr) + ")";
    }
    if (const auto* logic = std::get_if<Logic>(&value)) {
        std::string out = "Logic(";
        // Quotes the name, so an empty one still shows in debug text.
        velk::support::append_debug_str(out, logic->name);
        out += ')';
        return out;
    }
    return "Sender";
}

std::ostream& operator<<(std::ostream& os, const Superglobal& superglobal) {
    return os << superglobal.to_string();
}

} // namespace ulvo
