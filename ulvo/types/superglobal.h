#pragma once

#include <iosfwd>
#include <string>
#include <variant>

#include "parser/ast/ast.h"

namespace ulvo {

// The compiled form of a superglobal value: the sender, an actor or the logic.
struct Superglobal {
    struct Sender {
        bool operator==(const Sender&) const = default;
    };
    // Compared with the expression's start and end positions.
    struct Actor {
        velk::ast::Box<velk::ast::Expr> expr;
        bool operator==(const Actor&) const = default;
    };
    struct Logic {
        std::string name;
        bool operator==(const Logic&) const = default;
    };
    using Value = std::variant<Sender, Actor, Logic>;

    Value value;

    template <typename T>
    requires std::is_constructible_v<Value, T&&> Superglobal(T&& v) : value(std::forward<T>(v)) {}

    // The syntax tree's Logic names no logic: it becomes Logic with the empty name.
    static Superglobal from(const velk::ast::Superglobal& superglobal);

    std::string to_string() const;
    std::string debug() const;

    bool operator==(const Superglobal&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Superglobal& superglobal);

} // namespace ulvo
