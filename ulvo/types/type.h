#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <tl/expected.hpp>

#include "parser/ast/ast.h"
#include "ulvo/errors/ulvo_error.h"

namespace ulvo {

// Class, event and interface types are named as the syntax tree names them.
using ScopedIdent = velk::ast::ScopedIdent;

// What an identifier names, when that is known.
enum class ResourceKind : std::uint8_t { Logic, Actor };

std::string_view debug_name(ResourceKind kind);

class Type;

// Deepest nesting of maps and arrays that a type text may hold. Types are compared, written and
// released recursively, so a crafted text must not nest past what the call stack holds; the
// syntax tree refuses deeper nesting too.
inline constexpr std::size_t max_type_depth = 1000;

namespace detail {
// Shared, immutable payload of the compound types; see type.cpp.
struct TypeNode;
struct TypeNodeHeader {
    mutable std::atomic<std::uint32_t> refs{1};
    std::size_t hash = 0;
};
void destroy(const TypeNodeHeader* node) noexcept;
} // namespace detail

// A ulvo type. Simple types are a tag; the compound ones (map, array, call arguments, named
// types) share one immutable payload between copies, so copying and hashing are cheap. The
// value still behaves as a plain value: equality is structural and the only mutation,
// add_cargs_type, copies a shared payload first.
class Type {
public:
    // In declaration order; the hash uses the ordinal, the byte code is a separate table.
    enum class Kind : std::uint8_t {
        Ptr,
        Null,
        Bool,
        Bytes,
        String,
        Fstring,
        U64,
        I64,
        U256,
        Identifier,
        Environment,
        Invocation,
        Map,
        Array,
        CallArgs,
        Class,
        Event,
        Interface,
    };

    Type() noexcept : kind_(Kind::Null) {}

    static Type Ptr() { return Type(Kind::Ptr); }
    static Type Null() { return Type(Kind::Null); }
    static Type Bool() { return Type(Kind::Bool); }
    static Type Bytes() { return Type(Kind::Bytes); }
    static Type String() { return Type(Kind::String); }
    static Type Fstring() { return Type(Kind::Fstring); }
    static Type U64() { return Type(Kind::U64); }
    static Type I64() { return Type(Kind::I64); }
    static Type U256() { return Type(Kind::U256); }
    static Type Identifier(std::optional<ResourceKind> kind = std::nullopt);
    static Type Environment() { return Type(Kind::Environment); }
    static Type Invocation() { return Type(Kind::Invocation); }
    static Type Map(Type value_type, Type index_type);
    static Type Array(std::optional<std::uint64_t> size, Type element);
    static Type CallArgs(std::vector<Type> slots = {});
    static Type Class(ScopedIdent ident);
    static Type Event(ScopedIdent ident);
    static Type Interface(ScopedIdent ident);

    // Reads a type text ("u64", "map[string]u64", "[3]bool", "pkg::Vault").
    static tl::expected<Type, UlvoError> try_from(std::string_view text);
    static tl::expected<Type, UlvoError> try_from(const char* text) {
        return try_from(std::string_view(text));
    }
    static tl::expected<Type, UlvoError> try_from(const std::string& text) {
        return try_from(std::string_view(text));
    }
    // From a type of the syntax tree; `self` has no type.
    static tl::expected<Type, UlvoError> try_from(const velk::ast::VarType& var_type);
    // The type of a one-byte code.
    static tl::expected<Type, UlvoError> try_from_code(std::uint8_t code);
    // The one-byte code of this type; compound and object types have none.
    tl::expected<std::uint8_t, UlvoError> code() const;

    Type(const Type& other) noexcept
        : kind_(other.kind_), resource_(other.resource_), node_(other.node_) {
        retain();
    }
    Type(Type&& other) noexcept
        : kind_(other.kind_), resource_(other.resource_), node_(other.node_) {
        other.node_ = nullptr;
        other.kind_ = Kind::Null;
        other.resource_ = 0;
    }
    Type& operator=(const Type& other) noexcept {
        Type copy(other);
        swap(copy);
        return *this;
    }
    Type& operator=(Type&& other) noexcept {
        Type moved(std::move(other));
        swap(moved);
        return *this;
    }
    ~Type() { release(); }

    void swap(Type& other) noexcept {
        std::swap(kind_, other.kind_);
        std::swap(resource_, other.resource_);
        std::swap(node_, other.node_);
    }

    Kind kind() const { return kind_; }
    bool is(Kind kind) const { return kind_ == kind; }

    // Payload accessors; asking a type of another kind is an internal fault.
    std::optional<ResourceKind> resource_kind() const;
    const Type& value_type() const;
    const Type& index_type() const;
    std::optional<std::uint64_t> array_size() const;
    const Type& element_type() const;
    std::span<const Type> slots() const;
    const ScopedIdent& ident() const;

    // Display text: lower case, without kind prefixes.
    std::string to_string() const;
    // `classified` adds the "class.", "event." and "interface." prefixes; `version` is the
    // ordinal of the target engine version, 0 writing identifiers as "address".
    std::string fmt_classified(bool classified, std::uint8_t version) const;
    void append_classified(std::string& out, bool classified, std::uint8_t version) const;
    std::string to_classified_string(std::uint8_t version) const;
    // Language syntax, as compile errors show types.
    std::string to_velk_string() const;
    std::string debug() const;

    // The offered type when this type (the target) takes it; else TypeMismatch.
    tl::expected<Type, UlvoError> can_accept(const Type& offered) const;
    // The class a map value or array element (followed to the bottom) names, if any.
    std::vector<ScopedIdent> class_deps() const;
    bool is_primitive() const;
    // Appends a slot to call arguments; other types are left alone.
    void add_cargs_type(const Type& slot);
    Type slot_type(std::uint8_t slot) const;

    std::size_t hash() const noexcept;
    bool operator==(const Type& other) const noexcept;

private:
    explicit Type(Kind kind) noexcept : kind_(kind) {}
    Type(Kind kind, detail::TypeNode* node) noexcept;

    const detail::TypeNode& node() const;

    void retain() const noexcept {
        if (node_ != nullptr) {
            node_->refs.fetch_add(1, std::memory_order_relaxed);
        }
    }
    void release() noexcept {
        if (node_ != nullptr && node_->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) {
            detail::destroy(node_);
        }
        node_ = nullptr;
    }

    Kind kind_;
    // 0 for no resource kind, else the kind plus one.
    std::uint8_t resource_ = 0;
    detail::TypeNodeHeader* node_ = nullptr;
};

// Folds `value` into the hash `seed`: the 64-bit variant of the usual hash_combine.
constexpr std::size_t hash_mix(std::size_t seed, std::size_t value) {
    return seed ^ (value + 0x9e3779b97f4a7c15ULL + (seed << 12) + (seed >> 4));
}

// The syntax tree's form of a type. Pointers, null and call arguments all become None, formatted
// text becomes String, and the resource kind and the kind of a named type are lost.
velk::ast::VarType to_var_type(const Type& type);

// A named, typed member of a class or an interface.
struct Field {
    std::string name;
    Type ty;

    bool operator==(const Field&) const = default;
    std::string debug() const;
};

std::ostream& operator<<(std::ostream& os, const Type& type);

} // namespace ulvo

template <> struct std::hash<ulvo::Type> {
    std::size_t operator()(const ulvo::Type& type) const noexcept { return type.hash(); }
};

template <> struct fmt::formatter<ulvo::Type> : fmt::formatter<std::string_view> {
    template <typename Ctx> auto format(const ulvo::Type& t, Ctx& ctx) const {
        return fmt::formatter<std::string_view>::format(t.to_string(), ctx);
    }
};
