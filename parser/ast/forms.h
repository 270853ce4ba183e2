#pragma once

// Debug form (one line, the canonical rendering that the package fingerprint hashes) and JSON
// form of syntax-tree values, both driven by the field lists of the records.

#include <charconv>
#include <concepts>
#include <cstring>
#include <string>
#include <string_view>

#include "parser/ast/ast.h"
#include "support/json_writer.h"
#include "support/unicode.h"

namespace velk::ast {

// JSON names of the fieldless enumerations (three are written in lower case).
std::string_view json_name(VelkQualifier v);
std::string_view json_name(Boolop v);
std::string_view json_name(Operator v);
std::string_view json_name(Unaryop v);
std::string_view json_name(Cmpop v);
std::string_view json_name(StateQualifier v);
std::string_view json_name(EndpointStateQualifier v);
std::string_view json_name(EndpointQualifier v);
std::string_view json_name(MutateObserve v);

namespace detail {

template <typename T>
concept FieldRecord = requires {
    T::form;
};
template <typename T>
concept VariantNode = requires(const T& t) {
    typename T::Value;
    t.value.index();
};
template <typename T>
concept TreeEnum = std::is_enum_v<T>;

template <typename T> struct IsVector : std::false_type {};
template <typename T> struct IsVector<std::vector<T>> : std::true_type {};
template <typename T> struct IsOptional : std::false_type {};
template <typename T> struct IsOptional<std::optional<T>> : std::true_type {};
template <> struct IsOptional<OptionalText> : std::true_type {};
template <typename T> struct IsPair : std::false_type {};
template <typename A, typename B> struct IsPair<std::pair<A, B>> : std::true_type {};
template <typename T> struct IsLocated : std::false_type {};
template <typename T> struct IsLocated<Located<T>> : std::true_type {};

// The debug form is written onto `Out`: a std::string, or a writer with `+=` of a character and
// of a string view and a `scratch()` string for the quoted texts.
template <typename Out, typename T> void debug_into(Out& out, const T& v);

inline void debug_str_into(std::string& out, std::string_view text) {
    support::append_debug_str(out, text);
}
// True when the debug form of the text is the text itself in quotes (plain ASCII, no quote or
// backslash).
inline bool plain_debug_text(std::string_view text) {
    for (const char ch : text) {
        const auto b = static_cast<unsigned char>(ch);
        if (b < 0x20 || b >= 0x7f || b == '"' || b == '\\') {
            return false;
        }
    }
    return true;
}
template <typename Out> void debug_str_into(Out& out, std::string_view text) {
    if (plain_debug_text(text)) {
        out += '"';
        out += text;
        out += '"';
        return;
    }
    std::string& quoted = out.scratch();
    quoted.clear();
    support::append_debug_str(quoted, text);
    out += std::string_view(quoted);
}

// A writer that hands out room to write into directly: `room(n)` gives at least n bytes to
// fill (n up to a few hundred), and `wrote(n)` takes n of them.
template <typename Out>
concept RoomWriter = requires(Out& out, std::size_t n) {
    { out.room(n) } -> std::same_as<char*>;
    out.wrote(n);
};

// The debug form of a span, "Located { location: Location { row: R, column: C }, end_location:
// Location { row: R, column: C }, node: ", written at once.
template <RoomWriter Out>
void located_head_into(Out& out, const Location& start, const Location& end) {
    constexpr std::string_view head = "Located { location: Location { row: ";
    constexpr std::string_view column = ", column: ";
    constexpr std::string_view middle = " }, end_location: Location { row: ";
    constexpr std::string_view tail = " }, node: ";
    constexpr std::size_t widest =
        head.size() + middle.size() + 2 * column.size() + tail.size() + 4 * 10;
    char* const begin = out.room(widest);
    char* p = begin;
    const auto put = [&p](std::string_view text) {
        std::memcpy(p, text.data(), text.size());
        p += text.size();
    };
    // Rows and columns are mostly below 100.
    const auto number = [&p](std::uint32_t v) {
        if (v < 10) {
            *p++ = static_cast<char>('0' + v);
        } else if (v < 100) {
            p[0] = static_cast<char>('0' + v / 10);
            p[1] = static_cast<char>('0' + v % 10);
            p += 2;
        } else {
            p = std::to_chars(p, p + 10, v).ptr;
        }
    };
    put(head);
    number(start.row);
    put(column);
    number(start.column);
    put(middle);
    number(end.row);
    put(column);
    number(end.column);
    put(tail);
    out.wrote(static_cast<std::size_t>(p - begin));
}

template <typename Out, typename T> void debug_fields_into(Out& out, const T& v) {
    if constexpr (T::form == Form::Unit) {
        out += T::type_name;
    } else if constexpr (T::form == Form::Tuple) {
        out += T::type_name;
        out += '(';
        bool first = true;
        T::each_field(v, [&](const char*, const auto& m) {
            if (!first) {
                out += ", ";
            }
            first = false;
            debug_into(out, m);
        });
        out += ')';
    } else {
        out += T::type_name;
        out += " { ";
        bool first = true;
        T::each_field(v, [&](const char* name, const auto& m) {
            if (!first) {
                out += ", ";
            }
            first = false;
            out += std::string_view(name);
            out += ": ";
            debug_into(out, m);
        });
        out += " }";
    }
}

template <typename Out, typename T> void debug_into(Out& out, const T& v) {
    if constexpr (std::is_same_v<T, std::string>) {
        debug_str_into(out, v);
    } else if constexpr (std::is_same_v<T, bool>) {
        out += v ? "true" : "false";
    } else if constexpr (std::is_integral_v<T>) {
        char digits[24];
        out += std::string_view(digits, std::to_chars(digits, digits + sizeof digits, v).ptr);
    } else if constexpr (TreeEnum<T>) {
        out += enum_name(v);
    } else if constexpr (std::is_same_v<T, Location>) {
        v.append_debug(out);
    } else if constexpr (std::is_same_v<T, ScopedIdent> && RoomWriter<Out>) {
        // Most names are plain and unscoped: their form is written at once.
        if (!v.scope.value && v.name.size() <= 256 && plain_debug_text(v.name)) {
            constexpr std::string_view head = "ScopedIdent { name: \"";
            constexpr std::string_view tail = "\", scope: Scope(None) }";
            char* const begin = out.room(head.size() + v.name.size() + tail.size());
            char* p = begin;
            std::memcpy(p, head.data(), head.size());
            p += head.size();
            std::memcpy(p, v.name.data(), v.name.size());
            p += v.name.size();
            std::memcpy(p, tail.data(), tail.size());
            p += tail.size();
            out.wrote(static_cast<std::size_t>(p - begin));
        } else {
            debug_fields_into(out, v);
        }
    } else if constexpr (IsLocated<T>::value && RoomWriter<Out>) {
        located_head_into(out, v.location, v.end_location);
        debug_into(out, v.node);
        out += " }";
    } else if constexpr (IsLocated<T>::value) {
        out += "Located { location: ";
        v.location.append_debug(out);
        out += ", end_location: ";
        v.end_location.append_debug(out);
        out += ", node: ";
        debug_into(out, v.node);
        out += " }";
    } else if constexpr (IsVector<T>::value) {
        out += '[';
        bool first = true;
        for (const auto& e : v) {
            if (!first) {
                out += ", ";
            }
            first = false;
            debug_into(out, e);
        }
        out += ']';
    } else if constexpr (IsOptional<T>::value) {
        if (v) {
            out += "Some(";
            debug_into(out, *v);
            out += ')';
        } else {
            out += "None";
        }
    } else if constexpr (IsBox<T>::value) {
        debug_into(out, *v);
    } else if constexpr (IsPair<T>::value) {
        out += '(';
        debug_into(out, v.first);
        out += ", ";
        debug_into(out, v.second);
        out += ')';
    } else if constexpr (VariantNode<T>) {
        ast::visit([&](const auto& alt) { debug_fields_into(out, alt); }, v);
    } else {
        static_assert(FieldRecord<T>, "no debug form for this type");
        debug_fields_into(out, v);
    }
}

template <typename T> void json_into(support::JsonWriter& w, const T& v);

template <typename T> void write_json_object(support::JsonWriter& w, const T& v) {
    w.begin_object();
    T::each_field(v, [&](const char* name, const auto& m) {
        w.key(name);
        json_into(w, m);
    });
    w.end_object();
}

template <typename T> void write_json_variant(support::JsonWriter& w, const T& alt) {
    if constexpr (T::form == Form::Unit) {
        w.string(T::type_name);
    } else {
        w.begin_object();
        w.key(T::type_name);
        if constexpr (T::form == Form::Record) {
            write_json_object(w, alt);
        } else {
            int members = 0;
            T::each_field(alt, [&](const char*, const auto&) { ++members; });
            if (members > 1) {
                w.begin_array();
            }
            T::each_field(alt, [&](const char*, const auto& m) { json_into(w, m); });
            if (members > 1) {
                w.end_array();
            }
        }
        w.end_object();
    }
}

template <typename T> void json_into(support::JsonWriter& w, const T& v) {
    if constexpr (std::is_same_v<T, std::string>) {
        w.string(v);
    } else if constexpr (std::is_same_v<T, bool>) {
        w.boolean(v);
    } else if constexpr (std::is_integral_v<T>) {
        w.number(static_cast<std::uint64_t>(v));
    } else if constexpr (TreeEnum<T>) {
        w.string(json_name(v));
    } else if constexpr (std::is_same_v<T, Location>) {
        w.begin_object();
        w.key("row");
        w.number(v.row);
        w.key("column");
        w.number(v.column);
        w.end_object();
    } else if constexpr (IsLocated<T>::value) {
        w.begin_object();
        w.key("location");
        json_into(w, v.location);
        w.key("end_location");
        json_into(w, v.end_location);
        w.key("node");
        json_into(w, v.node);
        w.end_object();
    } else if constexpr (IsVector<T>::value) {
        w.begin_array();
        for (const auto& e : v) {
            json_into(w, e);
        }
        w.end_array();
    } else if constexpr (IsOptional<T>::value) {
        if (v) {
            json_into(w, *v);
        } else {
            w.null();
        }
    } else if constexpr (IsBox<T>::value) {
        json_into(w, *v);
    } else if constexpr (IsPair<T>::value) {
        w.begin_array();
        json_into(w, v.first);
        json_into(w, v.second);
        w.end_array();
    } else if constexpr (std::is_same_v<T, Scope>) {
        json_into(w, v.value);
    } else if constexpr (VariantNode<T>) {
        ast::visit([&](const auto& alt) { write_json_variant(w, alt); }, v);
    } else {
        static_assert(FieldRecord<T>, "no JSON form for this type");
        write_json_object(w, v);
    }
}

} // namespace detail

// Appends the debug form of any tree value, Location or Located node.
template <typename T> void append_debug(std::string& out, const T& v) {
    detail::debug_into(out, v);
}
template <typename T> std::string debug(const T& v) {
    std::string out;
    detail::debug_into(out, v);
    return out;
}

// Writes the JSON form of any tree value through the writer.
template <typename T> void write_json(support::JsonWriter& w, const T& v) {
    detail::json_into(w, v);
}

// The JSON document of a file, through the writer (pretty or compact).
void write_json(support::JsonWriter& w, const VelkFile& file);
// The document pretty-printed with the given indent text, without a final line feed.
std::string to_json(const VelkFile& file, std::string_view indent = "  ");

} // namespace velk::ast
