#pragma once

// The artifact's own data types: primitives, arrays, maps, classes and events, parsed from the
// type texts of a manifest and resolved against the logic's classes and events.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include <tl/expected.hpp>

#include "ulvo/errors/ulvo_error.h"

namespace ulvo::artifact {

/// A one-byte signed primitive code.
enum class Primitive : std::int8_t {
    Cargs = -2,
    Ptr = -1,
    Null = 0,
    Bool = 1,
    Bytes = 2,
    String = 3,
    Identifier = 4,
    U64 = 5,
    I64 = 6,
    U256 = 7,
};

/// The type text printed for the primitive ("identifier" for `Identifier`).
std::string_view to_string(Primitive p);
/// The variant name ("U64").
std::string_view debug_name(Primitive p);
/// Codes -2 to 7; otherwise "primitive encoding is not in [-2..7]: {}".
tl::expected<Primitive, UlvoError> primitive_from_code(std::int8_t code);
/// The primitive a whole type text names ("address" included), if any.
std::optional<Primitive> primitive_from_text(std::string_view text);

/// An owned, separately allocated value that copies deeply. A moved-from box is empty and may
/// only be assigned or destroyed.
template <class T> class Box {
public:
    Box(T value) : ptr_(std::make_unique<T>(std::move(value))) {}
    Box(const Box& other) : ptr_(std::make_unique<T>(*other.ptr_)) {}
    Box(Box&&) noexcept = default;
    Box& operator=(const Box& other) {
        if (this != &other) {
            ptr_ = std::make_unique<T>(*other.ptr_);
        }
        return *this;
    }
    Box& operator=(Box&&) noexcept = default;

    T& operator*() { return *ptr_; }
    const T& operator*() const { return *ptr_; }
    T* operator->() { return ptr_.get(); }
    const T* operator->() const { return ptr_.get(); }

    friend bool operator==(const Box& a, const Box& b) { return *a.ptr_ == *b.ptr_; }

private:
    std::unique_ptr<T> ptr_;
};

struct Class;
struct Event;

/// A data type. A map's key is always a primitive: no engine reads any other key, so no other
/// key can be built.
struct DataType {
    struct Array {
        Box<DataType> element;
        std::uint64_t size = 0;
        bool operator==(const Array&) const = default;
    };
    struct Varray {
        Box<DataType> element;
        bool operator==(const Varray&) const = default;
    };
    struct Map {
        Primitive key;
        Box<DataType> element;
        bool operator==(const Map&) const = default;
    };
    /// The variant order is the kind number of the newer encodings.
    using Variant = std::variant<Primitive, Array, Varray, Map, Box<Class>, Box<Event>>;

    Variant value;

    DataType(Primitive p) : value(p) {}
    DataType(Array a) : value(std::move(a)) {}
    DataType(Varray a) : value(std::move(a)) {}
    DataType(Map m) : value(std::move(m)) {}
    DataType(Class c);
    DataType(Event e);

    /// An unresolved class: the name alone.
    static DataType class_named(std::string name);

    /// Parses a type text. Malformed bracket texts ("[3u64", "[x]u64", "map[u64") and a map key
    /// that is not a primitive fail with `InvalidType`.
    static tl::expected<DataType, UlvoError> from(std::string_view text);

    bool is_primitive() const { return std::holds_alternative<Primitive>(value); }
    const Primitive* primitive() const { return std::get_if<Primitive>(&value); }
    const Class* class_() const;
    const Event* event() const;
    Class* class_();

    /// The type text: "u64", "[3]bool", "[]string", "map[string]u64", a class or event name.
    std::string to_string() const;
    void append_text(std::string& out) const;
    /// Structural debug form: Primitive(U64), Varray(...), Map { key: ..., element: ... }.
    std::string debug() const;
    void append_debug(std::string& out) const;

    bool operator==(const DataType&) const;
};

struct TypeField {
    std::string name;
    DataType ty;

    /// A field named `label` whose type text is parsed and resolved against the classes and
    /// events, starting at nesting level `depth`.
    static tl::expected<TypeField, UlvoError>
    local_from_manifest_field(std::string_view label, std::string_view type_text,
                              std::span<const Class> classes, std::span<const Event> events,
                              unsigned depth);
    static tl::expected<TypeField, UlvoError> from_manifest_field(std::string_view label,
                                                                  std::string_view type_text,
                                                                  std::span<const Class> classes,
                                                                  std::span<const Event> events) {
        return local_from_manifest_field(label, type_text, classes, events, 0);
    }

    void append_debug(std::string& out) const;
    bool operator==(const TypeField&) const = default;
};

/// Fields by slot, and slots by name.
struct TypeFields {
    std::map<std::uint8_t, TypeField> table;
    std::map<std::string, std::uint8_t, std::less<>> symbols;

    /// The first name in name order recorded for the slot.
    std::optional<std::string> name(std::uint8_t slot) const;
    /// Puts the field at the slot and records its name there; names of replaced fields stay.
    void add_field(std::uint8_t slot, TypeField field);

    bool empty() const { return table.empty(); }
    void append_debug(std::string& out) const;
    std::string debug() const;
    bool operator==(const TypeFields&) const = default;
};

struct Class {
    std::string name;
    TypeFields fields;
    std::map<std::uint8_t, std::uint64_t> methods;

    void append_debug(std::string& out) const;
    std::string debug() const;
    bool operator==(const Class&) const = default;
};

struct Event {
    std::string name;
    std::uint8_t topics = 0;
    TypeFields fields;

    void append_debug(std::string& out) const;
    std::string debug() const;
    bool operator==(const Event&) const = default;
};

inline DataType::DataType(Class c) : value(Box<Class>(std::move(c))) {}
inline DataType::DataType(Event e) : value(Box<Event>(std::move(e))) {}
inline DataType DataType::class_named(std::string name) {
    return DataType(Class{std::move(name), {}, {}});
}
inline const Class* DataType::class_() const {
    const auto* c = std::get_if<Box<Class>>(&value);
    return c ? &**c : nullptr;
}
inline Class* DataType::class_() {
    auto* c = std::get_if<Box<Class>>(&value);
    return c ? &**c : nullptr;
}
inline const Event* DataType::event() const {
    const auto* e = std::get_if<Box<Event>>(&value);
    return e ? &**e : nullptr;
}
inline bool DataType::operator==(const DataType& other) const {
    return value == other.value;
}

} // namespace ulvo::artifact
