#pragma once

// A small generic JSON value, read with the JSON reader: objects are ordered by key (a later
// member of the same key replaces an earlier one), numbers keep their integer or floating
// point kind. Used where a document must be edited as a whole.

#include <map>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "support/json_reader.h"
#include "support/json_writer.h"

namespace velk::support {

class JsonValue {
public:
    using Array = std::vector<JsonValue>;
    using Object = std::map<std::string, JsonValue, std::less<>>;
    using Value = std::variant<std::nullptr_t, bool, JsonNumber, std::string, Array, Object>;

    JsonValue() : value_(nullptr) {}
    // Built in place from an alternative, without a temporary variant moved in.
    template <class T>
    requires(!std::is_same_v<std::remove_cvref_t<T>, JsonValue> &&
             std::is_constructible_v<Value, T&&>) JsonValue(T&& v)
        : value_(std::forward<T>(v)) {}

    bool is_null() const { return std::holds_alternative<std::nullptr_t>(value_); }
    const bool* as_bool() const { return std::get_if<bool>(&value_); }
    const JsonNumber* as_number() const { return std::get_if<JsonNumber>(&value_); }
    const std::string* as_string() const { return std::get_if<std::string>(&value_); }
    Array* as_array() { return std::get_if<Array>(&value_); }
    const Array* as_array() const { return std::get_if<Array>(&value_); }
    Object* as_object() { return std::get_if<Object>(&value_); }
    const Object* as_object() const { return std::get_if<Object>(&value_); }
    const Value& value() const { return value_; }

    /// Writes the value; `false` when it holds a number the writer refuses (not finite).
    bool write(JsonWriter& w) const;
    /// Compact text, as JsonWriter writes it without indent.
    std::string to_compact() const;

    bool operator==(const JsonValue&) const = default;

private:
    Value value_;
};

template <> struct JsonRead<JsonValue> {
    static JsonResult<void> read(JsonReader& r, JsonValue& out);
};

/// A whole text as one value (then only white space).
JsonResult<JsonValue> parse_json_value(std::string_view text);

} // namespace velk::support
