#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <tl/expected.hpp>

#include "ulvo/errors/ulvo_error.h"
#include "ulvo/types/type.h"

namespace ulvo::codegen {

// What a declared variable holds, as far as the compiler needs it: the kind and its type
// details. The payload is always the zero of its kind, so only the kind is kept for scalars.
class Value {
public:
    enum class Kind : std::uint8_t {
        Ptr,
        Null,
        Bool,
        Bytes,
        String,
        U64,
        I64,
        U256,
        Identifier,
        Map,
        Array,
        Class,
        Event,
        Invocation,
        Environment,
        Interface,
    };

    Value() = default;
    explicit Value(Kind kind) : kind_(kind) {}
    static Value Map(Type value_type, Type index_type);
    static Value Array(std::optional<std::uint64_t> size, Type element);
    static Value Class(ScopedIdent name);
    static Value Event(ScopedIdent name);
    static Value Interface(ScopedIdent name);

    // The zero value of a type.
    static Value from(const Type& ty);
    // The zero value of a scalar type name ("U64", "Bool", ...), else InvalidType.
    static tl::expected<Value, UlvoError> try_from(std::string_view name);

    Kind kind() const { return kind_; }
    Type ty() const;

    // Map: value type; Array: element type.
    const Type& value_type() const { return first_; }
    const Type& index_type() const { return second_; }
    const Type& element_type() const { return first_; }
    std::optional<std::uint64_t> size() const { return size_; }
    const ScopedIdent& name() const { return name_; }

    std::string debug() const;
    bool operator==(const Value&) const = default;

private:
    Kind kind_ = Kind::Null;
    Type first_;
    Type second_;
    std::optional<std::uint64_t> size_;
    ScopedIdent name_;
};

} // namespace ulvo::codegen
