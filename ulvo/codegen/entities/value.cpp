/*
 * Converts declared types and scalar type names into compile-time zero values, and turns those
 * values back into types or text. The ways in are from, for a full type, and try_from, for a bare
 * name. Kinds share the payload fields: first_ is a map's value type or an array's element type,
 * and name_ serves classes, events and interfaces. The default equality compares every field, so
 * each named constructor fills just those its kind uses and leaves the others at their defaults.
 */
#include "ulvo/codegen/entities/value.h"

#include <array>

#include "parser/ast/forms.h"

namespace ulvo::codegen {

// Both parameters are types, so swapping them at a call still compiles; the value type comes first
// here, in from and in ty.
Value Value::Map(Type value_type, Type index_type) {
    Value v(Kind::Map);
    v.first_ = std::move(value_type);
    v.second_ = std::move(index_type);
    return v;
}

Value Value::Array(std::optional<std::uint64_t> size, Type element) {
    Value v(Kind::Array);
    v.first_ = std::move(element);
    v.size_ = size;
    return v;
}

Value Value::Class(ScopedIdent name) {
    Value v(Kind::Class);
    v.name_ = std::move(name);
    return v;
}

Value Value::Event(ScopedIdent name) {
    Value v(Kind::Event);
    v.name_ = std::move(name);
    return v;
}

Value Value::Interface(ScopedIdent name) {
    Value v(Kind::Interface);
    v.name_ = std::move(name);
    return v;
}

// Two types are folded into others: CallArgs becomes Null and Fstring becomes String, so ty() on
// the value made from an Fstring gives String.
Value Value::from(const Type& ty) {
    switch (ty.kind()) {
    case Type::Kind::Ptr:
        return Value(Kind::Ptr);
    case Type::Kind::Null:
    case Type::Kind::CallArgs:
        return Value(Kind::Null);
    case Type::Kind::Bool:
        return Value(Kind::Bool);
    case Type::Kind::Bytes:
        return Value(Kind::Bytes);
    case Type::Kind::String:
    case Type::Kind::Fstring:
        return Value(Kind::String);
    case Type::Kind::U64:
        return Value(Kind::U64);
    case Type::Kind::I64:
        return Value(Kind::I64);
    case Type::Kind::U256:
        return Value(Kind::U256);
    case Type::Kind::Identifier:
        return Value(Kind::Identifier);
    case Type::Kind::Environment:
        return Value(Kind::Environment);
    case Type::Kind::Invocation:
        return Value(Kind::Invocation);
    case Type::Kind::Map:
        return Map(ty.value_type(), ty.index_type());
    case Type::Kind::Array:
        return Array(ty.array_size(), ty.element_type());
    case Type::Kind::Class:
        return Class(ty.ident());
    case Type::Kind::Event:
        return Event(ty.ident());
    case Type::Kind::Interface:
        return Interface(ty.ident());
    }
    return Value(Kind::Null);
}

// Matching is exact and case-sensitive: "U64" is found, "u64" ends as InvalidType. Names of kinds
// that carry details, such as Map or Class, fail too, since a bare name gives no element type or
// identifier.
tl::expected<Value, UlvoError> Value::try_from(std::string_view name) {
    // The extent must equal the number of entries: a larger one would add pairs of an empty name
    // and kind 0, and an empty name would then pass as Ptr.
    static constexpr std::array<std::pair<std::string_view, Kind>, 9> kNames{{
        {"Ptr", Kind::Ptr},
        {"U64", Kind::U64},
        {"I64", Kind::I64},
        {"Null", Kind::Null},
        {"Bool", Kind::Bool},
        {"U256", Kind::U256},
        {"Bytes", Kind::Bytes},
        {"String", Kind::String},
        {"Identifier", Kind::Identifier},
    }};
    for (const auto& [text, kind] : kNames) {
        if (text == name) {
            return Value(kind);
        }
    }
    return tl::unexpected(UlvoError::InvalidType(std::string(name)));
}

Type Value::ty() const {
    switch (kind_) {
    case Kind::Ptr:
        return Type::Ptr();
    case Kind::Null:
        return Type::Null();
    case Kind::Bool:
        return Type::Bool();
    case Kind::Bytes:
        return Type::Bytes();
    case Kind::String:
        return Type::String();
    case Kind::U64:
        return Type::U64();
    case Kind::I64:
        return Type::I64();
    case Kind::U256:
        return Type::U256();
    case Kind::Identifier:
        return Type::Identifier();
    case Kind::Map:
        return Type::Map(first_, second_);
    case Kind::Array:
        return Type::Array(size_, first_);
    case Kind::Class:
        return Type::Class(name_);
    case Kind::Event:
        return Type::Event(name_);
    case Kind::Invocation:
        return Type::Invocation();
    case Kind::Environment:
        return Type::Environment();
    case Kind::Interface:
        return Type::Interface(name_);
    }
    return Type::Null();
}

std::string Value::debug() const {
    // Indexed by the enumerator's number, so the names must stay in the declaration order of Kind:
    // U64 is number 5 and picks the sixth entry.
    static constexpr std::string_view kNames[] = {
        "Ptr",        "Null", "Bool",  "Bytes", "String", "U64",        "I64",         "U256",
        "Identifier", "Map",  "Array", "Class", "Event",  "Invocation", "Environment", "Interface"};
    std::string out(kNames[static_cast<std::size_t>(kind_)]);
    switch (kind_) {
    case Kind::Ptr:
    case Kind::U64:
    case Kind::I64:
    case Kind::U256:
    case Kind::Identifier:
        out += "(0)";
        break;
    case Kind::Bool:
        out += "(false)";
        break;
    case Kind::Bytes:
        out += "([])";
        break;
    case Kind::String:
        out += "(\"\")";
        break;
    case Kind::Map:
        out +=
            " { value_type: " + first_.debug() + ", index_type: " + second_.debug() + ", map: {} }";
        break;
    case Kind::Array:
        out += '(';
        out += size_ ? "Some(" + std::to_string(*size_) + ")" : "None";
        out += ", " + first_.debug() + ")";
        break;
    case Kind::Class:
    case Kind::Event:
    case Kind::Interface:
        out += '(' + velk::ast::debug(name_) + ')';
        break;
    // Null, Invocation and Environment have no payload to show and print as the bare name.
    default:
        break;
    }
    return out;
}

} // namespace ulvo::codegen
