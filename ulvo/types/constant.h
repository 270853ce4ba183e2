#pragma once

#include <array>
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <fmt/format.h>
#include <tl/expected.hpp>

#include "parser/ast/ast.h"
#include "ulvo/errors/ulvo_error.h"
#include "ulvo/types/superglobal.h"
#include "ulvo/types/type.h"
#include "zorn/u256.h"

namespace ulvo {

// A typed constant value: a literal of the source or of call data, fitted to a type.
struct Constant {
    struct Bool {
        bool value;
        bool operator==(const Bool&) const = default;
    };
    struct Str {
        std::string value;
        bool operator==(const Str&) const = default;
    };
    struct Bytes {
        std::vector<std::uint8_t> value;
        bool operator==(const Bytes&) const = default;
    };
    struct Identifier {
        std::array<std::uint8_t, 32> value;
        bool operator==(const Identifier&) const = default;
    };
    struct U64 {
        std::uint64_t value;
        bool operator==(const U64&) const = default;
    };
    struct I64 {
        std::int64_t value;
        bool operator==(const I64&) const = default;
    };
    struct U256 {
        zorn::U256 value;
        bool operator==(const U256&) const = default;
    };
    // An array or map literal whose parts are all literals, kept as its type and expression:
    // the expression where it stands in the tree compiled, or a copy of its own.
    struct Complex {
        Type ty;
        std::shared_ptr<const velk::ast::ExprKind> expr;

        Complex(Type type, std::shared_ptr<const velk::ast::ExprKind> in_tree);
        Complex(Type type, const velk::ast::ExprKind& literal);
        // Equal types and equal expressions, wherever each is kept.
        bool operator==(const Complex& other) const;
    };
    struct Superglobal {
        ulvo::Superglobal value;
        bool operator==(const Superglobal&) const = default;
    };
    using Value = std::variant<Bool, Str, Bytes, Identifier, U64, I64, U256, Complex, Superglobal>;

    Value value;

    template <typename T>
    requires std::is_constructible_v<Value, T&&> Constant(T&& v) : value(std::forward<T>(v)) {}
    // Defined once in the library: the variant's copies and moves are costly to instantiate.
    Constant(const Constant&);
    Constant(Constant&&) noexcept;
    Constant& operator=(const Constant&);
    Constant& operator=(Constant&&) noexcept;
    ~Constant();

    // From a literal of the syntax tree.
    static tl::expected<Constant, UlvoError> try_from(const velk::ast::Constant& constant);
    // From an expression, which must be a constant literal.
    static tl::expected<Constant, UlvoError> try_from(const velk::ast::ExprKind& expr);
    // Reads the source text of a number literal: decimal, or hexadecimal after "0x".
    static tl::expected<Constant, UlvoError> from_number(std::string_view text);

    template <typename T> bool is() const { return std::holds_alternative<T>(value); }
    template <typename T> const T* get() const { return std::get_if<T>(&value); }

    Type ty() const;
    // This constant converted to `target`; only numbers convert to another type.
    tl::expected<Constant, UlvoError> set_type(const Type& target) const;
    // `set_type` where its refusal is not wanted: nothing, and no error text made.
    std::optional<Constant> converted_to(const Type& target) const;

    std::string to_string() const;
    std::string debug() const;

    bool operator==(const Constant&) const;
    // Equal constants hash equal.
    std::size_t hash() const noexcept;
};

// The constant of a numeric or identifier type made from a numeric constant.
tl::expected<Constant, UlvoError> type_to_constant(const Type& type, Constant constant);

// One entry of a module's constant table: a distinct value and the names it was declared as.
struct ConstantCollection {
    std::vector<std::string> names;
    Constant ty;
    // The folder of the project whose module declared the value.
    std::string path;

    bool operator==(const ConstantCollection&) const = default;
    std::string debug() const;
};

std::ostream& operator<<(std::ostream& os, const Constant& constant);

} // namespace ulvo

template <> struct fmt::formatter<ulvo::Constant> : fmt::formatter<std::string_view> {
    template <typename Ctx> auto format(const ulvo::Constant& c, Ctx& ctx) const {
        return fmt::formatter<std::string_view>::format(c.to_string(), ctx);
    }
};
