#include "ulvo/artifact/datatype.h"

#include <array>

#include <fmt/format.h>

#include "support/unicode.h"

namespace ulvo::artifact {

namespace {

struct PrimitiveRow {
    Primitive p;
    std::string_view text;
    std::string_view debug;
};

// Indexed by code + 2.
constexpr std::array<PrimitiveRow, 10> kPrimitives{{
    {Primitive::Cargs, "cargs", "Cargs"},
    {Primitive::Ptr, "ptr", "Ptr"},
    {Primitive::Null, "null", "Null"},
    {Primitive::Bool, "bool", "Bool"},
    {Primitive::Bytes, "bytes", "Bytes"},
    {Primitive::String, "string", "String"},
    {Primitive::Identifier, "identifier", "Identifier"},
    {Primitive::U64, "u64", "U64"},
    {Primitive::I64, "i64", "I64"},
    {Primitive::U256, "u256", "U256"},
}};

const PrimitiveRow& row(Primitive p) {
    return kPrimitives[static_cast<std::size_t>(static_cast<int>(p) + 2)];
}

UlvoError malformed(std::string_view whole) {
    return UlvoError::InvalidType(fmt::format("malformed type '{}'", whole));
}

// An optional "+" and one or more decimal digits that fit 64 bits.
std::optional<std::uint64_t> parse_size(std::string_view text) {
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
    }
    if (text.empty()) {
        return std::nullopt;
    }
    std::uint64_t n = 0;
    for (char c : text) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        const auto digit = static_cast<std::uint64_t>(c - '0');
        if (n > (UINT64_MAX - digit) / 10) {
            return std::nullopt;
        }
        n = n * 10 + digit;
    }
    return n;
}

tl::expected<DataType, UlvoError> parse(std::string_view text, std::string_view whole) {
    if (auto p = primitive_from_text(text)) {
        return DataType(*p);
    }
    if (text.starts_with("[]")) {
        auto element = parse(text.substr(2), whole);
        if (!element) {
            return element;
        }
        return DataType(DataType::Varray{std::move(*element)});
    }
    if (text.starts_with("[")) {
        const auto close = text.find(']', 1);
        if (close == std::string_view::npos) {
            return tl::unexpected(malformed(whole));
        }
        const auto size = parse_size(text.substr(1, close - 1));
        if (!size) {
            return tl::unexpected(malformed(whole));
        }
        auto element = parse(text.substr(close + 1), whole);
        if (!element) {
            return element;
        }
        return DataType(DataType::Array{std::move(*element), *size});
    }
    if (text.starts_with("map[")) {
        const auto close = text.find(']', 4);
        if (close == std::string_view::npos) {
            return tl::unexpected(malformed(whole));
        }
        auto key = parse(text.substr(4, close - 4), whole);
        if (!key) {
            return key;
        }
        if (!key->is_primitive()) {
            return tl::unexpected(UlvoError::InvalidType(fmt::format(
                "map key '{}' is not a primitive type in '{}'", text.substr(4, close - 4), whole)));
        }
        auto element = parse(text.substr(close + 1), whole);
        if (!element) {
            return element;
        }
        return DataType(DataType::Map{*key->primitive(), std::move(*element)});
    }
    return DataType::class_named(std::string(text));
}

std::string remove_all(std::string text, std::string_view what) {
    std::string out;
    out.reserve(text.size());
    std::size_t at = 0;
    for (auto hit = text.find(what); hit != std::string::npos; hit = text.find(what, at)) {
        out.append(text, at, hit - at);
        at = hit + what.size();
    }
    if (at == 0) {
        return text;
    }
    out.append(text, at);
    return out;
}

tl::expected<void, UlvoError> resolve_class(Class& reached, std::span<const Class> classes,
                                            unsigned level);

// Walks arrays, varrays and map elements down to a class, which is resolved there.
tl::expected<void, UlvoError> walk(DataType& ty, std::span<const Class> classes, unsigned level) {
    DataType* at = &ty;
    for (;;) {
        if (level > 9) {
            return tl::unexpected(UlvoError::CompilerError(
                "Recursive or too deep type definition: " + at->to_string()));
        }
        auto& v = at->value;
        if (auto* a = std::get_if<DataType::Array>(&v)) {
            at = &*a->element;
        } else if (auto* a = std::get_if<DataType::Varray>(&v)) {
            at = &*a->element;
        } else if (auto* m = std::get_if<DataType::Map>(&v)) {
            at = &*m->element;
        } else if (auto* c = std::get_if<Box<Class>>(&v)) {
            return resolve_class(**c, classes, level);
        } else {
            return {};
        }
        ++level;
    }
}

tl::expected<DataType, UlvoError> resolve_text(const std::string& label, const DataType& ty,
                                               std::span<const Class> classes, unsigned depth) {
    auto field = TypeField::local_from_manifest_field(label, ty.to_string(), classes, {}, depth);
    if (!field) {
        return tl::unexpected(std::move(field.error()));
    }
    return std::move(field->ty);
}

tl::expected<void, UlvoError> resolve_class(Class& reached, std::span<const Class> classes,
                                            unsigned level) {
    for (const Class& record : classes) {
        if (record.name != reached.name) {
            continue;
        }
        TypeFields fields;
        for (const auto& [slot, entry] : record.fields.table) {
            const auto& v = entry.ty.value;
            if (std::holds_alternative<Primitive>(v)) {
                fields.table.emplace(slot, entry);
            } else if (const auto* a = std::get_if<DataType::Array>(&v)) {
                auto inner = resolve_text(entry.name, *a->element, classes, level + 2);
                if (!inner) {
                    return tl::unexpected(std::move(inner.error()));
                }
                fields.table.emplace(
                    slot, TypeField{entry.name, DataType::Array{std::move(*inner), a->size}});
            } else if (const auto* a = std::get_if<DataType::Varray>(&v)) {
                auto inner = resolve_text(entry.name, *a->element, classes, level + 2);
                if (!inner) {
                    return tl::unexpected(std::move(inner.error()));
                }
                fields.table.emplace(slot,
                                     TypeField{entry.name, DataType::Varray{std::move(*inner)}});
            } else if (const auto* m = std::get_if<DataType::Map>(&v)) {
                auto inner = resolve_text(entry.name, *m->element, classes, level + 2);
                if (!inner) {
                    return tl::unexpected(std::move(inner.error()));
                }
                fields.table.emplace(
                    slot, TypeField{entry.name, DataType::Map{m->key, std::move(*inner)}});
            } else if (std::holds_alternative<Box<Class>>(v)) {
                auto inner = resolve_text(entry.name, entry.ty, classes, level + 2);
                if (!inner) {
                    return tl::unexpected(std::move(inner.error()));
                }
                fields.table.emplace(slot, TypeField{entry.name, std::move(*inner)});
            }
            // Event fields are left out.
        }
        fields.symbols = record.fields.symbols;
        reached.fields = std::move(fields);
        reached.methods = record.methods;
    }
    return {};
}

template <class Map, class Each>
void append_map(std::string& out, const Map& map, const Each& each) {
    out += '{';
    bool first = true;
    for (const auto& [k, v] : map) {
        out += first ? "" : ", ";
        first = false;
        each(k, v);
    }
    out += '}';
}

} // namespace

std::string_view to_string(Primitive p) {
    return row(p).text;
}

std::string_view debug_name(Primitive p) {
    return row(p).debug;
}

tl::expected<Primitive, UlvoError> primitive_from_code(std::int8_t code) {
    if (code < -2 || code > 7) {
        return tl::unexpected(
            UlvoError::InvalidType(fmt::format("primitive encoding is not in [-2..7]: {}", code)));
    }
    return static_cast<Primitive>(code);
}

std::optional<Primitive> primitive_from_text(std::string_view text) {
    if (text == "address") {
        return Primitive::Identifier;
    }
    for (const auto& r : kPrimitives) {
        if (r.text == text) {
            return r.p;
        }
    }
    return std::nullopt;
}

tl::expected<DataType, UlvoError> DataType::from(std::string_view text) {
    return parse(text, text);
}

void DataType::append_text(std::string& out) const {
    std::visit(
        [&](const auto& v) {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, Primitive>) {
                out += artifact::to_string(v);
            } else if constexpr (std::is_same_v<T, Array>) {
                fmt::format_to(std::back_inserter(out), "[{}]", v.size);
                v.element->append_text(out);
            } else if constexpr (std::is_same_v<T, Varray>) {
                out += "[]";
                v.element->append_text(out);
            } else if constexpr (std::is_same_v<T, Map>) {
                out += "map[";
                out += artifact::to_string(v.key);
                out += ']';
                v.element->append_text(out);
            } else {
                out += v->name;
            }
        },
        value);
}

std::string DataType::to_string() const {
    std::string out;
    append_text(out);
    return out;
}

void DataType::append_debug(std::string& out) const {
    std::visit(
        [&](const auto& v) {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, Primitive>) {
                out += "Primitive(";
                out += debug_name(v);
                out += ')';
            } else if constexpr (std::is_same_v<T, Array>) {
                out += "Array(";
                v.element->append_debug(out);
                fmt::format_to(std::back_inserter(out), ", {})", v.size);
            } else if constexpr (std::is_same_v<T, Varray>) {
                out += "Varray(";
                v.element->append_debug(out);
                out += ')';
            } else if constexpr (std::is_same_v<T, Map>) {
                out += "Map { key: Primitive(";
                out += debug_name(v.key);
                out += "), element: ";
                v.element->append_debug(out);
                out += " }";
            } else if constexpr (std::is_same_v<T, Box<Class>>) {
                out += "Class(";
                v->append_debug(out);
                out += ')';
            } else {
                out += "Event(";
                v->append_debug(out);
                out += ')';
            }
        },
        value);
}

std::string DataType::debug() const {
    std::string out;
    append_debug(out);
    return out;
}

tl::expected<TypeField, UlvoError>
TypeField::local_from_manifest_field(std::string_view label, std::string_view type_text,
                                     std::span<const Class> classes, std::span<const Event> events,
                                     unsigned depth) {
    const std::string text = remove_all(remove_all(std::string(type_text), "class."), "event.");
    auto ty = DataType::from(text);
    if (!ty) {
        return tl::unexpected(std::move(ty.error()));
    }
    if (const Class* c = ty->class_()) {
        const Event* found = nullptr;
        for (const Event& e : events) {
            if (e.name == c->name) {
                found = &e;
            }
        }
        if (found) {
            ty = DataType(*found);
        }
    }
    if (auto walked = walk(*ty, classes, depth); !walked) {
        return tl::unexpected(std::move(walked.error()));
    }
    return TypeField{std::string(label), std::move(*ty)};
}

void TypeField::append_debug(std::string& out) const {
    out += "TypeField { name: ";
    velk::support::append_debug_str(out, name);
    out += ", ty: ";
    ty.append_debug(out);
    out += " }";
}

std::optional<std::string> TypeFields::name(std::uint8_t slot) const {
    for (const auto& [n, s] : symbols) {
        if (s == slot) {
            return n;
        }
    }
    return std::nullopt;
}

void TypeFields::add_field(std::uint8_t slot, TypeField field) {
    auto name = field.name;
    table.insert_or_assign(slot, std::move(field));
    symbols.insert_or_assign(std::move(name), slot);
}

void TypeFields::append_debug(std::string& out) const {
    out += "TypeFields { table: ";
    append_map(out, table, [&](std::uint8_t slot, const TypeField& f) {
        fmt::format_to(std::back_inserter(out), "{}: ", slot);
        f.append_debug(out);
    });
    out += ", symbols: ";
    append_map(out, symbols, [&](const std::string& n, std::uint8_t slot) {
        velk::support::append_debug_str(out, n);
        fmt::format_to(std::back_inserter(out), ": {}", slot);
    });
    out += " }";
}

std::string TypeFields::debug() const {
    std::string out;
    append_debug(out);
    return out;
}

void Class::append_debug(std::string& out) const {
    out += "Class { name: ";
    velk::support::append_debug_str(out, name);
    out += ", fields: ";
    fields.append_debug(out);
    out += ", methods: ";
    append_map(out, methods, [&](std::uint8_t code, std::uint64_t ptr) {
        fmt::format_to(std::back_inserter(out), "{}: {}", code, ptr);
    });
    out += " }";
}

std::string Class::debug() const {
    std::string out;
    append_debug(out);
    return out;
}

void Event::append_debug(std::string& out) const {
    out += "Event { name: ";
    velk::support::append_debug_str(out, name);
    fmt::format_to(std::back_inserter(out), ", topics: {}, fields: ", topics);
    fields.append_debug(out);
    out += " }";
}

std::string Event::debug() const {
    std::string out;
    append_debug(out);
    return out;
}

} // namespace ulvo::artifact
