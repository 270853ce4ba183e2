// Conversions between ulvo types and the syntax tree's type expressions.

#include <array>

#include "ulvo/types/type.h"

namespace ulvo {

namespace {

namespace ast = velk::ast;

// Kept apart from the table for type text because the syntax tree spells these names with capitals
// and no case folding is applied.
struct AtomicName {
    std::string_view name;
    Type (*make)();
};

// Compared exactly, letter case included; the scope is not looked at.
const std::array<AtomicName, 10> atomic_names{{
    {"Ptr", &Type::Ptr},
    {"Null", &Type::Null},
    {"Bool", &Type::Bool},
    {"Bytes", &Type::Bytes},
    {"String", &Type::String},
    {"U64", &Type::U64},
    {"I64", &Type::I64},
    {"U256", &Type::U256},
    {"Address", [] { return Type::Identifier(); }},
    {"Identifier", [] { return Type::Identifier(); }},
}};

// The scope is left at its default, since try_from recognises built-in types by name alone.
ast::VarType atomic(std::string name) {
    return ast::VarType::Atomic{ast::ScopedIdent{std::move(name), ast::Scope()}};
}

} // namespace

// Recurses through maps and arrays, and an error from a nested type is returned unchanged, the
// value type's before the index type's.
tl::expected<Type, UlvoError> Type::try_from(const ast::VarType& var_type) {
    if (const auto* a = var_type.get<ast::VarType::Atomic>()) {
        for (const auto& named : atomic_names) {
            if (a->id.name == named.name) {
                return named.make();
            }
        }
        // A name not in the table is taken as a class, and its scope is kept.
        return Type::Class(a->id);
    }
    if (var_type.is<ast::VarType::SelfObj>()) {
        return tl::unexpected(UlvoError::InvalidType("self can't be converted to a type"));
    }
    // to_var_type writes None for pointers and call arguments too, so both come back from here as
    // Null.
    if (var_type.is<ast::VarType::None>()) {
        return Type::Null();
    }
    if (const auto* m = var_type.get<ast::VarType::Map>()) {
        auto value = try_from(*m->value_type);
        if (!value) {
            return value;
        }
        auto index = try_from(*m->index_type);
        if (!index) {
            return index;
        }
        return Type::Map(std::move(*value), std::move(*index));
    }
    // The branches above return for the other forms, so the type is taken to be an array. A new
    // form of VarType needs its own branch before this line.
    const auto& array = *var_type.get<ast::VarType::Array>();
    auto element = try_from(*array.element);
    if (!element) {
        return element;
    }
    return Type::Array(array.size, std::move(*element));
}

ast::VarType to_var_type(const Type& type) {
    // Has no default case, so compilers can warn when a new kind is not handled.
    switch (type.kind()) {
    case Type::Kind::Ptr:
    case Type::Kind::Null:
    case Type::Kind::CallArgs:
        return ast::VarType::None{};
    case Type::Kind::Bool:
        return atomic("Bool");
    case Type::Kind::Bytes:
        return atomic("Bytes");
    case Type::Kind::String:
    case Type::Kind::Fstring:
        return atomic("String");
    case Type::Kind::U64:
        return atomic("U64");
    case Type::Kind::I64:
        return atomic("I64");
    case Type::Kind::U256:
        return atomic("U256");
    case Type::Kind::Identifier:
        return atomic("Identifier");
    case Type::Kind::Environment:
        return atomic("Environment");
    case Type::Kind::Invocation:
        return atomic("Invocation");
    case Type::Kind::Map:
        return ast::VarType::Map{to_var_type(type.value_type()), to_var_type(type.index_type())};
    case Type::Kind::Array:
        return ast::VarType::Array{type.array_size(), to_var_type(type.element_type())};
    case Type::Kind::Class:
    case Type::Kind::Event:
    case Type::Kind::Interface:
        // The kind is dropped here: an event named pkg::Paid is read back by try_from as a class.
        return ast::VarType::Atomic{type.ident()};
    }
    // Reached only by a value outside the enum, as each kind returns above.
    return ast::VarType::None{};
}

} // namespace ulvo
