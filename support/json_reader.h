#pragma once

// The JSON pull reader: one pass over a text or a file, no document tree.
//
// Errors carry the reader's texts and, for faults in the input, "at line L column C". The
// column counts bytes from 1 and names the last character consumed, or the next one when the
// fault was found by looking at it; 0 when nothing of the line was reached.
//
// Records are declared once as a table of keys (`JsonRecord`) and read by one procedure,
// `read_record`, from an object (keys in any order, undeclared keys dropped, a declared key
// given twice refused, the first missing required key reported) or from an array of the
// values in declared order. Values are read by `JsonRead<T>` readers:
//
//     struct Engine {
//         std::string kind;
//         std::vector<std::string> flags;
//         std::optional<std::string> version;
//         static const velk::support::JsonRecord<Engine>& json_record();
//     };
//     const JsonRecord<Engine>& Engine::json_record() {
//         static constexpr JsonField<Engine> fields[] = {
//             json_field<&Engine::kind>("kind"), json_field<&Engine::flags>("flags"),
//             json_field<&Engine::version>("version")};
//         static constexpr JsonRecord<Engine> record{"Engine", fields};
//         return record;
//     }
//     auto engine = velk::support::json_from_text<Engine>(text);
//
// A field of type std::optional is optional (absent or null gives none); `json_default`
// fields keep their initial value when absent, also at the end of a short array form; every
// other field is required. A field may name its own reader class (a struct with
// `static JsonResult<void> read(JsonReader&, T&)`), such as `JsonUsize` for machine-word
// integers. Untagged unions are read with `read_untagged`, which tries readers in order on
// the buffered value.

#include <array>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include <tl/expected.hpp>

namespace velk::support {

/// A reader error: its text and, when found in the input, a position (line 0: none).
struct JsonError {
    std::string text;
    std::size_t line = 0;
    std::size_t column = 0;

    bool has_position() const { return line != 0; }
    /// "{text} at line {line} column {column}", or the text alone without a position.
    std::string to_string() const;
    bool operator==(const JsonError&) const = default;
};

template <class T> using JsonResult = tl::expected<T, JsonError>;

inline tl::unexpected<JsonError> json_fail(JsonError error) {
    return tl::unexpected(std::move(error));
}

/// A JSON number as read: an unsigned or a negative integer when it is written without
/// fraction and exponent and fits 64 bits, a floating point number otherwise (-0 included).
struct JsonNumber {
    enum class Kind : std::uint8_t { U64, I64, F64 };
    Kind kind = Kind::U64;
    std::uint64_t u = 0;
    std::int64_t i = 0;
    double f = 0;

    /// "integer `5`", "integer `-5`", "floating point `1.0`".
    std::string describe() const;
    bool operator==(const JsonNumber&) const = default;
};

class JsonReader {
public:
    static constexpr int kDepthBudget = 128;

    /// Reads a text (or bytes); strings must be valid UTF-8.
    explicit JsonReader(std::string_view text, int depth_budget = kDepthBudget);
    /// Reads an open file through a buffer of `buffer_size` bytes; the file stays open.
    explicit JsonReader(std::FILE* file, std::size_t buffer_size = 64 * 1024,
                        int depth_budget = kDepthBudget);

    JsonReader(const JsonReader&) = delete;
    JsonReader& operator=(const JsonReader&) = delete;

    /// Skips white space; the next character, or -1 at the end of the input.
    int peek();
    /// Consumes the character that `peek` gave.
    void eat() { ++cur_; }

    /// An error at the last character consumed, or at the next one.
    JsonError error(std::string text) const;
    JsonError peek_error(std::string text) const;
    /// An error without position, such as a record's own (positioned by the enclosing read).
    static JsonError custom(std::string text) { return {std::move(text), 0, 0}; }
    /// Gives an error without position the position reached.
    JsonError fix(JsonError e) const;
    /// The invalid-type error for the value ahead: scalars are read to describe them,
    /// "sequence" and "map" are not entered. A malformed value gives its syntax error.
    JsonError invalid_type(std::string_view expected);
    static JsonError invalid_value(std::string_view found, std::string_view expected);
    static JsonError invalid_length(std::size_t length, std::string_view expected);

    /// The value rules. Each skips white space first; the value ahead must be of its kind.
    JsonResult<std::string> read_string(std::string_view expected = "a string");
    JsonResult<void> read_string_into(std::string& out, std::string_view expected = "a string");
    JsonResult<bool> read_bool(std::string_view expected = "a boolean");
    /// Any number; other values fail with the invalid-type error for `expected`.
    JsonResult<JsonNumber> read_number(std::string_view expected);
    /// An integer in [0, max] by the number rules, `expected` naming the width.
    JsonResult<std::uint64_t> read_unsigned(std::uint64_t max, std::string_view expected);
    /// True after a literal null; false (nothing consumed) before any other value.
    JsonResult<bool> read_null();

    /// The literal after its first character, which the caller has eaten.
    JsonResult<void> read_literal_rest(std::string_view rest);
    /// A string after its opening quote, which the caller has eaten; `out` may be null.
    JsonResult<void> read_string_rest(std::string* out);
    /// A number whose first character ('-' or a digit) is next.
    JsonResult<JsonNumber> read_number_rest();

    /// Compounds. `enter` takes one unit of the depth budget and eats the opening bracket
    /// that `peek` gave; `leave` gives the unit back. Between them, `next_key` gives each
    /// member's key (false at the closing brace, not yet consumed), `colon` the colon after it;
    /// `next_element` tells whether an element follows (false at the closing bracket).
    JsonResult<void> enter();
    void leave() { ++depth_; }
    JsonResult<bool> next_key(std::string& key, bool& first);
    JsonResult<void> colon();
    JsonResult<bool> next_element(bool& first);
    /// The closing brace or bracket, with the separator errors of a surplus member.
    JsonResult<void> end_object();
    JsonResult<void> end_array();
    /// After a failure inside a compound: takes its closing character when it is next and
    /// positions an error that has no position yet there.
    JsonError close_after_error(char closer, JsonError e);
    /// Runs `body` inside a compound already entered and leaves it: after a failure with the
    /// error positioned at the closing character, else reading that character.
    template <class Body> JsonResult<void> inside(char closer, Body&& body) {
        if (auto b = body(); !b) {
            leave();
            return json_fail(close_after_error(closer, std::move(b.error())));
        }
        leave();
        return closer == '}' ? end_object() : end_array();
    }

    /// Reads any well-formed value and drops it; nesting takes no depth budget.
    JsonResult<void> skip_value();
    /// The text of the next value, for reading it again; nesting takes depth budget.
    JsonResult<std::string> capture_value();
    /// Only white space may follow: "trailing characters" otherwise.
    JsonResult<void> finish();

    int depth_left() const { return depth_; }
    /// The file could not be read: the system's error text, without position.
    const std::optional<JsonError>& io_error() const { return io_error_; }

private:
    int peek_raw() { return cur_ != end_ ? static_cast<unsigned char>(*cur_) : slow_peek(); }
    int slow_peek();
    bool refill();
    std::size_t offset() const { return base_ + static_cast<std::size_t>(cur_ - start_); }
    JsonResult<void> skip(bool count_depth);
    // The separator before the next member or element: false at the closing character.
    JsonResult<bool> next_item(bool& first, char closer, const char* eof, const char* expected);
    JsonResult<void> read_escape(std::string* out);
    JsonResult<std::uint16_t> read_hex4();

    const char* start_ = nullptr;
    const char* cur_ = nullptr;
    const char* end_ = nullptr;
    std::size_t base_ = 0;       // offset of start_ in the whole input
    std::size_t line_ = 1;       // lines consumed, from 1
    std::size_t line_start_ = 0; // offset just after the last line feed consumed
    int depth_;
    std::FILE* file_ = nullptr;
    std::vector<char> buffer_;
    std::optional<JsonError> io_error_;
    // capture_value: bytes of the value from earlier buffers of a file.
    bool capturing_ = false;
    const char* capture_from_ = nullptr;
    std::string capture_;
    std::string scratch_;
};

// ---- Record declarations --------------------------------------------------------------

template <class T> struct JsonRead;

/// The source set of a record table read from JSON only. A table may name a second source
/// (`Also`): each field then also holds that source's reader of the same member, made by
/// `Also::bind<Rec, Member, Reader>()` from the field's JSON reader class, so one table
/// serves both sources.
struct JsonOnly {
    template <class Rec> using Read = std::nullptr_t;
    template <class Rec, auto Member, class Reader> static constexpr Read<Rec> bind() {
        return nullptr;
    }
};

template <class Rec, class Also = JsonOnly> struct JsonField {
    std::string_view key;
    bool required;
    // Kept when the key is absent, also after the values of a short array form.
    bool defaulted;
    JsonResult<void> (*read)(JsonReader&, Rec&);
    typename Also::template Read<Rec> read_also = {};
};

template <class Rec, class Also = JsonOnly> struct JsonRecord {
    std::string_view name;
    std::span<const JsonField<Rec, Also>> fields;
};

namespace detail {
template <class C, class M> C member_class(M C::*);
template <class C, class M> M member_type(M C::*);
template <class T> struct IsOptional : std::false_type {};
template <class T> struct IsOptional<std::optional<T>> : std::true_type {};
template <class T, class Rec> struct IsRecordOf : std::false_type {};
template <class Rec, class Also>
struct IsRecordOf<const JsonRecord<Rec, Also>&, Rec> : std::true_type {};
} // namespace detail

/// A declared key read into `Member` by `Reader` (by default the member type's JsonRead).
template <auto Member, class Reader = void, class Also = JsonOnly>
constexpr JsonField<decltype(detail::member_class(Member)), Also> json_field(std::string_view key) {
    using C = decltype(detail::member_class(Member));
    using M = decltype(detail::member_type(Member));
    using R = std::conditional_t<std::is_void_v<Reader>, JsonRead<M>, Reader>;
    return {key, !detail::IsOptional<M>::value, false,
            [](JsonReader& r, C& out) -> JsonResult<void> { return R::read(r, out.*Member); },
            Also::template bind<C, Member, R>()};
}

/// A key whose absence keeps the member's initial value.
template <auto Member, class Reader = void, class Also = JsonOnly>
constexpr JsonField<decltype(detail::member_class(Member)), Also>
json_default(std::string_view key) {
    auto f = json_field<Member, Reader, Also>(key);
    f.required = false;
    f.defaulted = true;
    return f;
}

std::string json_record_expectation(std::string_view name);
std::string json_record_array_expectation(std::string_view name, std::size_t count);

/// The common record rules over the entries of a mapping, for any source. `src` gives each
/// entry's key (`next_key`: false after the last), skips an undeclared key's value
/// (`skip_value`), reads a declared one (`read_value`) and makes the duplicate error
/// (`duplicate`); a declared key given twice is refused before its value is read. Gives the
/// set of fields seen, one bit each.
template <class Rec, class Also, class Source>
auto read_entries(Source& src, std::span<const JsonField<Rec, Also>> fields, Rec& out,
                  std::uint64_t& seen) -> decltype(src.skip_value()) {
    using Result = decltype(src.skip_value());
    seen = 0;
    std::string_view key;
    for (;;) {
        auto more = src.next_key(key);
        if (!more) {
            return tl::unexpected(std::move(more.error()));
        }
        if (!*more) {
            return Result{};
        }
        std::size_t i = 0;
        while (i < fields.size() && fields[i].key != key) {
            ++i;
        }
        if (i == fields.size()) {
            if (auto s = src.skip_value(); !s) {
                return s;
            }
            continue;
        }
        if (seen & (std::uint64_t{1} << i)) {
            return tl::unexpected(src.duplicate(key));
        }
        seen |= std::uint64_t{1} << i;
        if (auto v = src.read_value(fields[i], out); !v) {
            return v;
        }
    }
}

/// The first required field not in `seen`, or nullptr.
template <class Rec, class Also>
const JsonField<Rec, Also>* first_missing(std::span<const JsonField<Rec, Also>> fields,
                                          std::uint64_t seen) {
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (fields[i].required && !(seen & (std::uint64_t{1} << i))) {
            return &fields[i];
        }
    }
    return nullptr;
}

namespace detail {
// The JSON side of `read_entries`: the colon is read after the duplicate check.
class JsonEntries {
public:
    explicit JsonEntries(JsonReader& r) : r_(r) {}
    JsonResult<bool> next_key(std::string_view& key) {
        auto more = r_.next_key(key_, first_);
        if (more && *more) {
            key = key_;
        }
        return more;
    }
    JsonResult<void> skip_value() {
        if (auto s = r_.colon(); !s) {
            return s;
        }
        return r_.skip_value();
    }
    template <class Rec, class Also>
    JsonResult<void> read_value(const JsonField<Rec, Also>& field, Rec& out) {
        if (auto s = r_.colon(); !s) {
            return s;
        }
        return field.read(r_, out);
    }
    static JsonError duplicate(std::string_view key) {
        return JsonReader::custom("duplicate field `" + std::string(key) + "`");
    }

private:
    JsonReader& r_;
    std::string key_;
    bool first_ = true;
};
} // namespace detail

/// Reads one record by its declaration (the common record rules).
template <class Rec, class Also>
JsonResult<void> read_record(JsonReader& r, const JsonRecord<Rec, Also>& decl, Rec& out) {
    const int c = r.peek();
    if (c == -1) {
        return json_fail(r.peek_error("EOF while parsing a value"));
    }
    const auto& fields = decl.fields;
    if (c == '{') {
        if (auto e = r.enter(); !e) {
            return e;
        }
        std::uint64_t seen = 0;
        detail::JsonEntries entries(r);
        if (auto e = r.inside('}', [&] { return read_entries(entries, fields, out, seen); }); !e) {
            return e;
        }
        if (const auto* missing = first_missing(fields, seen)) {
            return json_fail(r.error("missing field `" + std::string(missing->key) + "`"));
        }
        return {};
    }
    if (c == '[') {
        if (auto e = r.enter(); !e) {
            return e;
        }
        bool first = true;
        auto body = [&]() -> JsonResult<void> {
            for (std::size_t i = 0; i < fields.size(); ++i) {
                auto more = r.next_element(first);
                if (!more) {
                    return json_fail(std::move(more.error()));
                }
                if (!*more) {
                    for (std::size_t j = i; j < fields.size(); ++j) {
                        if (!fields[j].defaulted) {
                            return json_fail(JsonReader::invalid_length(
                                j, json_record_array_expectation(decl.name, fields.size())));
                        }
                    }
                    return {};
                }
                if (auto v = fields[i].read(r, out); !v) {
                    return v;
                }
            }
            return {};
        };
        return r.inside(']', body);
    }
    return json_fail(r.invalid_type(json_record_expectation(decl.name)));
}

/// A record type: one that declares `static const JsonRecord<T, Also>& json_record()`.
template <class T>
concept JsonRecordType = requires {
    T::json_record();
}
&&detail::IsRecordOf<decltype(T::json_record()), T>::value;

// ---- Value readers -------------------------------------------------------------------

template <class T>
requires JsonRecordType<T>
struct JsonRead<T> {
    static JsonResult<void> read(JsonReader& r, T& out) {
        return read_record(r, T::json_record(), out);
    }
};

template <> struct JsonRead<std::string> {
    static JsonResult<void> read(JsonReader& r, std::string& out) {
        return r.read_string_into(out);
    }
};

template <> struct JsonRead<bool> {
    static JsonResult<void> read(JsonReader& r, bool& out) {
        auto v = r.read_bool();
        if (!v) {
            return json_fail(std::move(v.error()));
        }
        out = *v;
        return {};
    }
};

namespace detail {
template <class U> constexpr std::string_view unsigned_name() {
    if constexpr (sizeof(U) == 1) {
        return "u8";
    } else if constexpr (sizeof(U) == 2) {
        return "u16";
    } else if constexpr (sizeof(U) == 4) {
        return "u32";
    } else {
        return "u64";
    }
}
} // namespace detail

/// An unsigned integer of a width by the number rules; `Name` is its expectation.
template <class U, class Name> struct JsonUnsigned {
    static JsonResult<void> read(JsonReader& r, U& out) {
        auto v = r.read_unsigned(std::numeric_limits<U>::max(), Name::text);
        if (!v) {
            return json_fail(std::move(v.error()));
        }
        out = static_cast<U>(*v);
        return {};
    }
};

template <class U>
requires std::is_unsigned_v<U> &&(!std::is_same_v<U, bool>)struct JsonRead<U> {
    struct Name {
        static constexpr std::string_view text = detail::unsigned_name<U>();
    };
    static JsonResult<void> read(JsonReader& r, U& out) {
        return JsonUnsigned<U, Name>::read(r, out);
    }
};

/// A 64-bit position or count read with the machine-word expectation "usize".
struct JsonUsize {
    struct Name {
        static constexpr std::string_view text = "usize";
    };
    static JsonResult<void> read(JsonReader& r, std::uint64_t& out) {
        return JsonUnsigned<std::uint64_t, Name>::read(r, out);
    }
};

/// A list whose items are read by `Item` ("a sequence" otherwise).
template <class T, class Item = JsonRead<T>> struct JsonList {
    static JsonResult<void> read(JsonReader& r, std::vector<T>& out) {
        const int c = r.peek();
        if (c == -1) {
            return json_fail(r.peek_error("EOF while parsing a value"));
        }
        if (c != '[') {
            return json_fail(r.invalid_type("a sequence"));
        }
        if (auto e = r.enter(); !e) {
            return e;
        }
        out.clear();
        bool first = true;
        return r.inside(']', [&]() -> JsonResult<void> {
            for (;;) {
                auto more = r.next_element(first);
                if (!more) {
                    return json_fail(std::move(more.error()));
                }
                if (!*more) {
                    return {};
                }
                out.emplace_back();
                if (auto v = Item::read(r, out.back()); !v) {
                    return v;
                }
            }
        });
    }
};

template <class T> struct JsonRead<std::vector<T>> : JsonList<T> {};

/// An object of text keys to values read by `Item` ("a map" otherwise); a key given again
/// replaces the earlier value.
template <class V, class Item = JsonRead<V>> struct JsonMap {
    template <class Map> static JsonResult<void> read(JsonReader& r, Map& out) {
        const int c = r.peek();
        if (c == -1) {
            return json_fail(r.peek_error("EOF while parsing a value"));
        }
        if (c != '{') {
            return json_fail(r.invalid_type("a map"));
        }
        if (auto e = r.enter(); !e) {
            return e;
        }
        out.clear();
        std::string key;
        bool first = true;
        return r.inside('}', [&]() -> JsonResult<void> {
            for (;;) {
                auto more = r.next_key(key, first);
                if (!more) {
                    return json_fail(std::move(more.error()));
                }
                if (!*more) {
                    return {};
                }
                if (auto colon = r.colon(); !colon) {
                    return colon;
                }
                V value{};
                if (auto v = Item::read(r, value); !v) {
                    return v;
                }
                out.insert_or_assign(key, std::move(value));
            }
        });
    }
};

template <class V, class C, class A>
struct JsonRead<std::map<std::string, V, C, A>> : JsonMap<V> {};

/// Null gives none; any other value is read by `Inner`.
template <class T, class Inner = JsonRead<T>> struct JsonOptional {
    static JsonResult<void> read(JsonReader& r, std::optional<T>& out) {
        auto null = r.read_null();
        if (!null) {
            return json_fail(std::move(null.error()));
        }
        if (*null) {
            out.reset();
            return {};
        }
        out.emplace();
        if (auto v = Inner::read(r, *out); !v) {
            out.reset();
            return v;
        }
        return {};
    }
};

template <class T> struct JsonRead<std::optional<T>> : JsonOptional<T> {};

/// Untagged union: buffers the value, then tries each attempt (a callable taking a reader
/// over the buffered value) in order and gives the index of the first that reads it whole.
/// When none does: "data did not match any variant of untagged enum {name}".
template <class... Attempts>
JsonResult<std::size_t> read_untagged(JsonReader& r, std::string_view name,
                                      Attempts&&... attempts) {
    auto raw = r.capture_value();
    if (!raw) {
        return json_fail(std::move(raw.error()));
    }
    std::size_t index = 0;
    bool found = false;
    auto attempt = [&](auto& fn) {
        if (found) {
            return;
        }
        JsonReader sub(*raw, r.depth_left());
        auto ok = fn(sub);
        if (ok && sub.finish()) {
            found = true;
        } else {
            ++index;
        }
    };
    (attempt(attempts), ...);
    if (!found) {
        return json_fail(JsonReader::custom("data did not match any variant of untagged enum " +
                                            std::string(name)));
    }
    return index;
}

/// Reads a T from a whole text: the value, then only white space.
template <class T, class Reader = JsonRead<T>> JsonResult<T> json_from_text(std::string_view text) {
    JsonReader r(text);
    T out{};
    if (auto v = Reader::read(r, out); !v) {
        return json_fail(std::move(v.error()));
    }
    if (auto f = r.finish(); !f) {
        return json_fail(std::move(f.error()));
    }
    return out;
}

} // namespace velk::support
