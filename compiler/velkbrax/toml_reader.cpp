// Reading "velk.brax" from its TOML text. toml++ parses; the readers below walk its tree
// with the keys of every table in the order of the text and report the first fault with
// the byte range it concerns.

#include "compiler/velkbrax/toml_reader.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <sstream>

#include <fmt/format.h>
#include <toml++/toml.h>

#include "compiler/velkbrax/utf8.h"

namespace velkbrax {
namespace {

// Key under which a date-time given in place of a free table is kept.
constexpr std::string_view kDatetimeKey = "$__velk_datetime";

using Error = TomlReadError;
template <class T> using Result = tl::expected<T, Error>;
using Status = tl::expected<void, Error>;

// Starts a fault with its message alone. The span is filled in by the first caller that knows a
// place, the keys are added on the way out, and read_toml adds the text at the end.
Error make_error(std::string message) {
    return Error{std::move(message), std::nullopt, {}, std::nullopt};
}

// Keeps a span that is already set. Faults travel outward and the levels they pass offer their own
// spans, so the innermost known place wins: a wrong `env` is marked at its value, not at the whole
// `lab` table. An empty `span` leaves the place open for the next level.
void place(Error& e, const std::optional<Span>& span) {
    if (!e.span) {
        e.span = span;
    }
}

// Inserts at the front because the path is built from the inside out. A wrong `env` in
// `[lab.config.default]` collects env, default, config and lab in that order, which reads lab,
// config, default, env.
void prepend_key(Error& e, std::string_view key) {
    e.keys.insert(e.keys.begin(), std::string(key));
}

// Maps toml++ positions (lines from 1, columns in code points from 1) to byte offsets.
class Positions {
public:
    // Records where each line begins: for "a = 1\nb = 2" that is 0 and 6. Only a view is kept, so
    // the text must outlive this object, and it must be the same text that toml++ parsed or the
    // offsets will not match.
    explicit Positions(std::string_view text) : text_(text) {
        line_starts_.push_back(0);
        for (std::size_t i = 0; i < text.size(); ++i) {
            if (text[i] == '\n') {
                line_starts_.push_back(i + 1);
            }
        }
    }

    std::size_t offset(const toml::source_position& p) const {
        if (p.line == 0 || p.line > line_starts_.size()) {
            return text_.size();
        }
        const std::size_t start = line_starts_[p.line - 1];
        return advance_chars(text_, start, p.column > 0 ? p.column - 1 : 0);
    }

    std::optional<Span> span(const toml::source_region& r) const {
        if (r.begin.line == 0) {
            return std::nullopt;
        }
        const std::size_t begin = offset(r.begin);
        const std::size_t end = r.end.line == 0 ? begin : std::max(begin, offset(r.end));
        return Span{begin, end};
    }

private:
    std::string_view text_;
    std::vector<std::size_t> line_starts_;
};

enum class Kind { Table, Array, ArrayOfTables, String, Integer, Float, Boolean, Datetime };

// One value of the document; a date-time's text handed on as a string has no node.
struct Value {
    // Null when `text` is set, so kind_of or string_of must be asked before it is followed. The
    // node belongs to the parsed document, which read_toml keeps alive until the readers are done.
    const toml::node* node = nullptr;
    std::optional<Span> span;
    std::optional<std::string> text;
};

struct Entry {
    std::string_view key;
    std::optional<Span> key_span;
    Value value;
};

Kind kind_of(const Value& v) {
    if (v.text) {
        return Kind::String;
    }
    const toml::node& n = *v.node;
    switch (n.type()) {
    case toml::node_type::table:
        return Kind::Table;
    case toml::node_type::array: {
        const toml::array& a = *n.as_array();
        // `[[a]]` gives ArrayOfTables, but `a = [{ x = 1 }]` gives Array, since its table is
        // inline. std::all_of is true for no elements, so the test for empty is what makes `a =
        // []` a plain Array, a difference that enumeration_inner relies on.
        const bool tables = !a.empty() && std::all_of(a.begin(), a.end(), [](const toml::node& e) {
            return e.is_table() && !e.as_table()->is_inline();
        });
        return tables ? Kind::ArrayOfTables : Kind::Array;
    }
    case toml::node_type::string:
        return Kind::String;
    case toml::node_type::integer:
        return Kind::Integer;
    case toml::node_type::floating_point:
        return Kind::Float;
    case toml::node_type::boolean:
        return Kind::Boolean;
    default:
        return Kind::Datetime;
    }
}

// Valid for Kind::String alone, as as_string gives null for other nodes. The result points into
// `v` or the tree and must not be used after them.
std::string_view string_of(const Value& v) {
    return v.text ? std::string_view(*v.text) : std::string_view(v.node->as_string()->get());
}

std::string datetime_text(const toml::node& n) {
    std::ostringstream out;
    if (auto d = n.as_date()) {
        out << d->get();
    } else if (auto t = n.as_time()) {
        out << t->get();
    } else if (auto dt = n.as_date_time()) {
        out << dt->get();
    }
    return out.str();
}

std::string float_shown(double d) {
    if (std::isnan(d)) {
        return "NaN";
    }
    if (std::isinf(d)) {
        return d < 0 ? "-inf" : "inf";
    }
    // Fixed notation writes out all the zeros: the largest double has 309 digits before the point,
    // and the smallest need over 320 after it. All of them fit in 400 bytes, so to_chars cannot
    // run out of room. A whole number such as 1 then gets ".0", so that it does not read as an
    // integer.
    char buf[400];
    const auto res = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::fixed);
    std::string out(buf, res.ptr);
    if (out.find('.') == std::string::npos) {
        out += ".0";
    }
    return out;
}

// Date-times are called a map to agree with record_inner and named_map_inner, which accept them
// where a table is wanted.
std::string describe(const Value& v) {
    switch (kind_of(v)) {
    case Kind::String:
        return "string " + debug_quote(string_of(v));
    case Kind::Integer:
        return fmt::format("integer `{}`", v.node->as_integer()->get());
    case Kind::Float:
        return fmt::format("floating point `{}`", float_shown(v.node->as_floating_point()->get()));
    case Kind::Boolean:
        return fmt::format("boolean `{}`", v.node->as_boolean()->get());
    case Kind::Table:
    case Kind::Datetime:
        return "map";
    case Kind::Array:
    case Kind::ArrayOfTables:
        return "sequence";
    }
    return {};
}

// Leaves the span open. The simple readers place it themselves; the `_inner` functions leave that
// to their wrappers.
Error invalid_type(const Value& v, std::string_view expected) {
    return make_error(fmt::format("invalid type: {}, expected {}", describe(v), expected));
}

class Reader {
public:
    explicit Reader(const Positions& positions) : positions_(positions) {}

    Value value(const toml::node& n) const { return Value{&n, positions_.span(n.source()), {}}; }

    // The entries of a table in the order of the text.
    std::vector<Entry> entries(const Value& v) const {
        // toml++ keeps a table sorted by key, so the entries are paired with the offset of their
        // key and sorted again. With `b = 1` above `a = 2` the result is b, a, and a fault in b is
        // met first. Keys without a place go last.
        std::vector<std::pair<std::size_t, Entry>> keyed;
        for (const auto& [key, node] : *v.node->as_table()) {
            const auto key_span = positions_.span(key.source());
            const std::size_t order = key_span ? key_span->begin : SIZE_MAX;
            keyed.emplace_back(order, Entry{key.str(), key_span, value(node)});
        }
        std::stable_sort(keyed.begin(), keyed.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        std::vector<Entry> out;
        out.reserve(keyed.size());
        for (auto& [order, e] : keyed) {
            out.push_back(std::move(e));
        }
        return out;
    }

    std::vector<Value> elements(const Value& v) const {
        std::vector<Value> out;
        for (const toml::node& e : *v.node->as_array()) {
            out.push_back(value(e));
        }
        return out;
    }

    Result<std::string> text(const Value& v) const {
        if (kind_of(v) != Kind::String) {
            auto e = invalid_type(v, "a string");
            place(e, v.span);
            return tl::unexpected(std::move(e));
        }
        return std::string(string_of(v));
    }

    Result<bool> boolean(const Value& v) const {
        if (kind_of(v) != Kind::Boolean) {
            auto e = invalid_type(v, "a boolean");
            place(e, v.span);
            return tl::unexpected(std::move(e));
        }
        return v.node->as_boolean()->get();
    }

    // Both kinds of array are let in, so `[[supported]]` is refused at its first element, as a map
    // where a string is wanted. Reading stops at the first element that is not a string; an empty
    // array gives an empty list.
    Result<std::vector<std::string>> text_list(const Value& v) const {
        const Kind k = kind_of(v);
        if (k != Kind::Array && k != Kind::ArrayOfTables) {
            auto e = invalid_type(v, "a sequence");
            place(e, v.span);
            return tl::unexpected(std::move(e));
        }
        std::vector<std::string> out;
        for (const Value& element : elements(v)) {
            auto t = text(element);
            if (!t) {
                return tl::unexpected(std::move(t.error()));
            }
            out.push_back(std::move(*t));
        }
        return out;
    }

    // The position in a `fields` array is both the index handed to `read_field` and the place in
    // the array form of the record. Reordering such a list means changing the matching switch as
    // well.
    struct Field {
        std::string_view key;
        bool required;
    };

    // One record by the common scheme: a table by keys, an array by position, a date-time
    // as a table of one unknown key; `read_field(record, index, value)` fills one field.
    template <class Rec, std::size_t N, class ReadField>
    Result<Rec> record(const Value& v, std::string_view name, std::string_view positional,
                       const std::array<Field, N>& fields, ReadField read_field) const {
        // The inner function can fail without a place, for instance on a missing field, and the
        // fault is then put on the whole record. A span set by a field stays as it is.
        auto r = record_inner<Rec>(v, name, positional, fields, read_field);
        if (!r) {
            place(r.error(), v.span);
        }
        return r;
    }

    template <class E, std::size_t N>
    Result<E> enumeration(const Value& v, const std::array<std::string_view, N>& names) const {
        auto r = enumeration_inner<E>(v, names);
        if (!r) {
            place(r.error(), v.span);
        }
        return r;
    }

    // Copies a value of any shape, so the result does not point into the toml++ tree. No branch
    // returns an error, which is why the recursive calls are dereferenced unchecked; a branch that
    // can fail would have to change them.
    Result<TomlValue> generic(const Value& v) const {
        switch (kind_of(v)) {
        case Kind::String:
            return TomlValue{std::string(string_of(v))};
        case Kind::Integer:
            return TomlValue{v.node->as_integer()->get()};
        case Kind::Float:
            return TomlValue{v.node->as_floating_point()->get()};
        case Kind::Boolean:
            return TomlValue{v.node->as_boolean()->get()};
        case Kind::Datetime:
            return TomlValue{TomlDatetime{datetime_text(*v.node)}};
        case Kind::Array:
        case Kind::ArrayOfTables: {
            TomlValue::Array out;
            for (const Value& e : elements(v)) {
                out.push_back(*generic(e));
            }
            return TomlValue{std::move(out)};
        }
        case Kind::Table: {
            TomlValue::Table out;
            for (const Entry& e : entries(v)) {
                out.emplace(std::string(e.key), *generic(e.value));
            }
            return TomlValue{std::move(out)};
        }
        }
        return TomlValue{};
    }

    // A free table keyed by name; `read_entry(value)` reads one entry's value. A date-time
    // stands for a table holding its text under a reserved key.
    template <class T, class ReadEntry>
    Result<std::map<std::string, T>> named_map(const Value& v, ReadEntry read_entry) const {
        auto r = named_map_inner<T>(v, read_entry);
        if (!r) {
            place(r.error(), v.span);
        }
        return r;
    }

    // A configuration is a table or an array in field order: `default = ["main", "a", "b", "c"]`
    // sets env, auth, storage and storage_path. Two strings are too few even though three fields
    // are optional, and give "invalid length 2, expected struct VelkbraxLabConfig with 4
    // elements".
    Result<VelkbraxLabConfig> lab_config(const Value& v) const {
        static constexpr std::array<Field, 4> fields{
            {{"env", true}, {"auth", false}, {"storage", false}, {"storage_path", false}}};
        return record<VelkbraxLabConfig>(
            v, "VelkbraxLabConfig", "struct VelkbraxLabConfig with 4 elements", fields,
            [this](VelkbraxLabConfig& c, std::size_t i, const Value& f) -> Status {
                auto t = text(f);
                if (!t) {
                    return tl::unexpected(std::move(t.error()));
                }
                switch (i) {
                case 0:
                    c.env = std::move(*t);
                    break;
                case 1:
                    c.auth = std::move(*t);
                    break;
                case 2:
                    c.storage = std::move(*t);
                    break;
                default:
                    c.storage_path = std::move(*t);
                    break;
                }
                return {};
            });
    }

    Result<std::map<std::string, VelkbraxLabConfig>> lab_config_table(const Value& v) const {
        auto r = lab_config_table_inner(v);
        if (!r) {
            place(r.error(), v.span);
        }
        return r;
    }

private:
    template <class Rec, std::size_t N, class ReadField>
    Result<Rec> record_inner(const Value& v, std::string_view name, std::string_view positional,
                             const std::array<Field, N>& fields, ReadField& read_field) const {
        Rec rec{};
        std::array<bool, N> seen{};
        switch (kind_of(v)) {
        case Kind::Table:
            // Of several wrong values the one written first is reported. Missing fields are looked
            // for after the loop, so they come up only once the values present have been read
            // without a fault.
            for (const Entry& e : entries(v)) {
                std::size_t i = 0;
                while (i < N && fields[i].key != e.key) {
                    ++i;
                }
                // An unknown key is passed over, and its value is not looked at.
                if (i == N) {
                    continue;
                }
                if (seen[i]) {
                    return tl::unexpected(make_error(fmt::format("duplicate field `{}`", e.key)));
                }
                if (auto s = read_field(rec, i, e.value); !s) {
                    Error err = std::move(s.error());
                    place(err, e.value.span ? e.value.span : e.key_span);
                    prepend_key(err, e.key);
                    return tl::unexpected(std::move(err));
                }
                seen[i] = true;
            }
            break;
        // No field has been seen, so the check below reports the first required one as missing. A
        // record without required fields, as in `targets = 1979-05-27`, passes with its default
        // values.
        case Kind::Datetime:
            break;
        case Kind::Array:
        case Kind::ArrayOfTables: {
            // Fields are read one by one before the length is known to suffice, so a wrong first
            // element is reported ahead of a short array. Optional fields need an element too.
            // Faults in this form add no index to the key path.
            const auto items = elements(v);
            for (std::size_t i = 0; i < N; ++i) {
                if (i >= items.size()) {
                    return tl::unexpected(make_error(
                        fmt::format("invalid length {}, expected {}", items.size(), positional)));
                }
                if (auto s = read_field(rec, i, items[i]); !s) {
                    Error err = std::move(s.error());
                    place(err, items[i].span);
                    return tl::unexpected(std::move(err));
                }
            }
            // Returns here because `seen` is not kept for arrays, and the check below would report
            // the first required field as missing.
            return rec;
        }
        default:
            return tl::unexpected(invalid_type(v, fmt::format("struct {}", name)));
        }
        // Follows the order of `fields`, not of the text: a `[target]` with neither `os` nor
        // `arch` reports `os`.
        for (std::size_t i = 0; i < N; ++i) {
            if (fields[i].required && !seen[i]) {
                return tl::unexpected(make_error(fmt::format("missing field `{}`", fields[i].key)));
            }
        }
        return rec;
    }

    template <class E, std::size_t N>
    Result<E> enumeration_inner(const Value& v,
                                const std::array<std::string_view, N>& names) const {
        const auto unknown = [&](std::string_view offered) {
            std::string list;
            for (std::size_t i = 0; i < N; ++i) {
                list += fmt::format("{}`{}`", i ? ", " : "", names[i]);
            }
            return make_error(
                fmt::format("unknown variant `{}`, expected one of {}", offered, list));
        };
        // A choice is written as a string, `format = "YAML"`, or as a table whose single key is
        // the name, `format = { YAML = {} }`.
        const Kind kind = kind_of(v);
        if (kind == Kind::String) {
            if (auto e = variant_named<E>(names, string_of(v))) {
                return *e;
            }
            return tl::unexpected(unknown(string_of(v)));
        }
        if (kind != Kind::Table) {
            return tl::unexpected(make_error("wanted string or table"));
        }
        const auto es = entries(v);
        if (es.empty()) {
            return tl::unexpected(make_error("wanted exactly 1 element, found 0 elements"));
        }
        if (es.size() > 1) {
            return tl::unexpected(make_error("wanted exactly 1 element, more than 1 element"));
        }
        const Entry& entry = es.front();
        const auto variant = variant_named<E>(names, entry.key);
        if (!variant) {
            Error err = unknown(entry.key);
            place(err, entry.key_span);
            return tl::unexpected(std::move(err));
        }
        // In the table form the name carries no data, so its value must be an empty table or an
        // empty array. Other values become a fault at that value, or at the key if the value has
        // no place.
        const Value& inner = entry.value;
        const auto fail = [&](std::string message) {
            Error err = make_error(std::move(message));
            place(err, inner.span ? inner.span : entry.key_span);
            return tl::unexpected(std::move(err));
        };
        switch (kind_of(inner)) {
        case Kind::Table:
            if (!inner.node->as_table()->empty()) {
                return fail("expected empty table");
            }
            return *variant;
        case Kind::Array:
            if (!inner.node->as_array()->empty()) {
                return fail("expected empty table");
            }
            return *variant;
        case Kind::ArrayOfTables:
            return fail("expected empty array");
        case Kind::String:
            return fail("expected table, found string");
        case Kind::Integer:
            return fail("expected table, found integer");
        case Kind::Float:
            return fail("expected table, found float");
        case Kind::Boolean:
            return fail("expected table, found boolean");
        case Kind::Datetime:
            return fail("expected table, found datetime");
        }
        return *variant;
    }

    template <class T, class ReadEntry>
    Result<std::map<std::string, T>> named_map_inner(const Value& v, ReadEntry& read_entry) const {
        std::map<std::string, T> out;
        const auto add = [&](std::string_view key, const std::optional<Span>& key_span,
                             const Value& value) -> Status {
            auto r = read_entry(value);
            if (!r) {
                Error err = std::move(r.error());
                place(err, value.span ? value.span : key_span);
                prepend_key(err, key);
                return tl::unexpected(std::move(err));
            }
            out.insert_or_assign(std::string(key), std::move(*r));
            return {};
        };
        switch (kind_of(v)) {
        case Kind::Table:
            for (const Entry& e : entries(v)) {
                if (auto s = add(e.key, e.key_span, e.value); !s) {
                    return tl::unexpected(std::move(s.error()));
                }
            }
            return out;
        case Kind::Datetime: {
            // Passed on without a node, so the entry reader sees a string. `scripts = 1979-05-27`
            // thus becomes one script, while under `lab` the same value is refused, because
            // text_list wants a sequence.
            const Value text{nullptr, v.span, datetime_text(*v.node)};
            if (auto s = add(kDatetimeKey, v.span, text); !s) {
                return tl::unexpected(std::move(s.error()));
            }
            return out;
        }
        default:
            return tl::unexpected(invalid_type(v, "a map"));
        }
    }

    Result<std::map<std::string, VelkbraxLabConfig>> lab_config_table_inner(const Value& v) const {
        switch (kind_of(v)) {
        case Kind::Table:
            return named_map<VelkbraxLabConfig>(v,
                                                [this](const Value& e) { return lab_config(e); });
        case Kind::Datetime: {
            // The date-time's text is read as the one configuration, which refuses a text.
            auto r = lab_config(Value{nullptr, v.span, datetime_text(*v.node)});
            // `r` is bound to hold an error, since record_inner refuses Kind::String, so it is
            // valid to read error() without a check.
            return tl::unexpected(std::move(r.error()));
        }
        default:
            return tl::unexpected(invalid_type(v, "a map"));
        }
    }

    // A reference, so the Positions object must outlive the reader; read_toml declares it first.
    const Positions& positions_;
};

// Adapts a field reader that yields a value into one that stores it.
template <class T, class Store> Status store_into(Result<T> r, Store store) {
    if (!r) {
        return tl::unexpected(std::move(r.error()));
    }
    store(std::move(*r));
    return {};
}

// Neither list is required, so a bare `[package.targets]` is accepted.
Result<VelkbraxPackageTargets> read_targets(const Reader& rd, const Value& v) {
    static constexpr std::array<Reader::Field, 2> fields{
        {{"supported", false}, {"unsupported", false}}};
    return rd.record<VelkbraxPackageTargets>(
        v, "VelkbraxPackageTargets", "struct VelkbraxPackageTargets with 2 elements", fields,
        [&](VelkbraxPackageTargets& t, std::size_t i, const Value& f) {
            return store_into(rd.text_list(f), [&](auto x) {
                (i == 0 ? t.supported : t.unsupported) = std::move(x);
            });
        });
}

// All fields but `targets` must be written even when they say nothing, so a package without a
// licence still needs `license = []`. The case numbers follow the order of `fields`, and `default`
// stands for the last index.
Result<VelkbraxPackage> read_package(const Reader& rd, const Value& v) {
    static constexpr std::array<Reader::Field, 6> fields{{{"name", true},
                                                          {"version", true},
                                                          {"license", true},
                                                          {"repository", true},
                                                          {"authors", true},
                                                          {"targets", false}}};
    return rd.record<VelkbraxPackage>(
        v, "VelkbraxPackage", "struct VelkbraxPackage with 6 elements", fields,
        [&](VelkbraxPackage& p, std::size_t i, const Value& f) -> Status {
            switch (i) {
            case 0:
                return store_into(rd.text(f), [&](auto x) { p.name = std::move(x); });
            case 1:
                return store_into(rd.text(f), [&](auto x) { p.version = std::move(x); });
            case 2:
                return store_into(rd.text_list(f), [&](auto x) { p.license = std::move(x); });
            case 3:
                return store_into(rd.text(f), [&](auto x) { p.repository = std::move(x); });
            case 4:
                return store_into(rd.text_list(f), [&](auto x) { p.authors = std::move(x); });
            default:
                return store_into(read_targets(rd, f), [&](auto x) { p.targets = std::move(x); });
            }
        });
}

Result<VelkbraxModule> read_module(const Reader& rd, const Value& v) {
    static constexpr std::array<Reader::Field, 5> fields{{{"name", true},
                                                          {"version", true},
                                                          {"license", true},
                                                          {"repository", true},
                                                          {"authors", true}}};
    return rd.record<VelkbraxModule>(
        v, "VelkbraxModule", "struct VelkbraxModule with 5 elements", fields,
        [&](VelkbraxModule& m, std::size_t i, const Value& f) -> Status {
            switch (i) {
            case 0:
                return store_into(rd.text(f), [&](auto x) { m.name = std::move(x); });
            case 1:
                return store_into(rd.text(f), [&](auto x) { m.version = std::move(x); });
            case 2:
                return store_into(rd.text_list(f), [&](auto x) { m.license = std::move(x); });
            case 3:
                return store_into(rd.text(f), [&](auto x) { m.repository = std::move(x); });
            default:
                return store_into(rd.text_list(f), [&](auto x) { m.authors = std::move(x); });
            }
        });
}

Result<VelkbraxTargetTamsk> read_tamsk(const Reader& rd, const Value& v) {
    static constexpr std::array<Reader::Field, 2> fields{{{"format", true}, {"output", true}}};
    return rd.record<VelkbraxTargetTamsk>(
        v, "VelkbraxTargetTamsk", "struct VelkbraxTargetTamsk with 2 elements", fields,
        [&](VelkbraxTargetTamsk& t, std::size_t i, const Value& f) -> Status {
            if (i == 0) {
                return store_into(rd.enumeration<ManifestFormat>(f, kManifestFormatTexts),
                                  [&](auto x) { t.format = x; });
            }
            return store_into(rd.text(f), [&](auto x) { t.output = std::move(x); });
        });
}

// `version` is optional, so the section of a new module, which holds `format` alone, can be read
// back.
Result<VelkbraxTargetUlvo> read_ulvo(const Reader& rd, const Value& v) {
    static constexpr std::array<Reader::Field, 2> fields{{{"format", true}, {"version", false}}};
    return rd.record<VelkbraxTargetUlvo>(
        v, "VelkbraxTargetUlvo", "struct VelkbraxTargetUlvo with 2 elements", fields,
        [&](VelkbraxTargetUlvo& u, std::size_t i, const Value& f) -> Status {
            if (i == 0) {
                return store_into(rd.enumeration<BinFormat>(f, kBinFormatTexts),
                                  [&](auto x) { u.format = x; });
            }
            return store_into(rd.text(f), [&](auto x) { u.version = std::move(x); });
        });
}

// Both sub-tables are required: `[target]` without `[target.ulvo]` fails with "missing field
// `ulvo`", marked at the `target` value.
Result<VelkbraxTarget> read_target(const Reader& rd, const Value& v) {
    static constexpr std::array<Reader::Field, 4> fields{
        {{"os", true}, {"arch", true}, {"tamsk", true}, {"ulvo", true}}};
    return rd.record<VelkbraxTarget>(
        v, "VelkbraxTarget", "struct VelkbraxTarget with 4 elements", fields,
        [&](VelkbraxTarget& t, std::size_t i, const Value& f) -> Status {
            switch (i) {
            case 0:
                return store_into(rd.text(f), [&](auto x) { t.os = std::move(x); });
            case 1:
                return store_into(rd.text(f), [&](auto x) { t.arch = std::move(x); });
            case 2:
                return store_into(read_tamsk(rd, f), [&](auto x) { t.tamsk = std::move(x); });
            default:
                return store_into(read_ulvo(rd, f), [&](auto x) { t.ulvo = std::move(x); });
            }
        });
}

Result<VelkbraxLabRenderConfig> read_render(const Reader& rd, const Value& v) {
    static constexpr std::array<Reader::Field, 2> fields{
        {{"big_int_as_hex", true}, {"bytes_as_hex", true}}};
    return rd.record<VelkbraxLabRenderConfig>(
        v, "VelkbraxLabRenderConfig", "struct VelkbraxLabRenderConfig with 2 elements", fields,
        [&](VelkbraxLabRenderConfig& r, std::size_t i, const Value& f) {
            return store_into(rd.boolean(f),
                              [&](bool x) { (i == 0 ? r.big_int_as_hex : r.bytes_as_hex) = x; });
        });
}

// `config` is required but may be empty, so a manifest with a `lab` section needs at least a bare
// `[lab.config]`. The scripts here map a name to a list of strings, unlike the top-level ones,
// whose values are single strings.
Result<VelkbraxLab> read_lab(const Reader& rd, const Value& v) {
    static constexpr std::array<Reader::Field, 3> fields{
        {{"render", true}, {"config", true}, {"scripts", false}}};
    return rd.record<VelkbraxLab>(
        v, "VelkbraxLab", "struct VelkbraxLab with 3 elements", fields,
        [&](VelkbraxLab& lab, std::size_t i, const Value& f) -> Status {
            switch (i) {
            case 0:
                return store_into(read_render(rd, f), [&](auto x) { lab.render = x; });
            case 1:
                return store_into(rd.lab_config_table(f),
                                  [&](auto x) { lab.config = std::move(x); });
            default:
                return store_into(rd.named_map<std::vector<std::string>>(
                                      f, [&](const Value& e) { return rd.text_list(e); }),
                                  [&](auto x) { lab.scripts = std::move(x); });
            }
        });
}

// Only `velk` is required, and its absence is noticed after the sections present have been read: a
// manifest with no `[velk]` and a wrong `[package]` reports the package. An absent section leaves
// its field untouched.
Result<VelkBrax> read_root(const Reader& rd, const Value& v) {
    static constexpr std::array<Reader::Field, 7> fields{{{"velk", true},
                                                          {"package", false},
                                                          {"module", false},
                                                          {"target", false},
                                                          {"dependencies", false},
                                                          {"lab", false},
                                                          {"scripts", false}}};
    return rd.record<VelkBrax>(
        v, "VelkBrax", "struct VelkBrax with 7 elements", fields,
        [&](VelkBrax& m, std::size_t i, const Value& f) -> Status {
            switch (i) {
            case 0: {
                static constexpr std::array<Reader::Field, 1> velk{{{"version", true}}};
                return store_into(rd.record<VelkbraxVelk>(
                                      f, "VelkbraxVelk", "struct VelkbraxVelk with 1 element", velk,
                                      [&](VelkbraxVelk& k, std::size_t, const Value& x) {
                                          return store_into(rd.text(x), [&](auto t) {
                                              k.version = std::move(t);
                                          });
                                      }),
                                  [&](auto x) { m.velk = std::move(x); });
            }
            case 1:
                return store_into(read_package(rd, f), [&](auto x) { m.package = std::move(x); });
            case 2:
                return store_into(read_module(rd, f), [&](auto x) { m.module = std::move(x); });
            case 3:
                return store_into(read_target(rd, f), [&](auto x) { m.target = std::move(x); });
            // Entries of any shape are kept. generic cannot fail, so the one fault left is a
            // `dependencies` value that is neither a table nor a date-time.
            case 4:
                return store_into(
                    rd.named_map<TomlValue>(f, [&](const Value& e) { return rd.generic(e); }),
                    [&](auto x) { m.dependencies = std::move(x); });
            case 5:
                return store_into(read_lab(rd, f), [&](auto x) { m.lab = std::move(x); });
            default:
                return store_into(
                    rd.named_map<std::string>(f, [&](const Value& e) { return rd.text(e); }),
                    [&](auto x) { m.scripts = std::move(x); });
            }
        });
}

// Deepest nesting of tables and arrays that a manifest may hold. toml++ bounds the nesting
// of inline values but not that of dotted keys and headers, and both its tree and the
// readers here recurse once per level, so a deeper document is refused before parsing.
constexpr std::size_t kMaxDepth = 256;

// Where the text first nests deeper than kMaxDepth, found by a scan that knows only strings,
// comments, brackets, dots and "=": the depth of a header is its number of keys; a pair
// lies one key deeper per dot of its key than the table it is in; an array's elements lie
// one deeper than the array. Dots of values (floats, times) and of quoted keys do not count.
std::optional<std::size_t> too_deep(std::string_view t) {
    // An open bracket with the depth of the value it belongs to. A comma uses it to undo what a
    // nested value did: in `x = [{ a = 1 }, 2]` the `a` lies at 3, and the comma brings the next
    // element back to 1 + 1 = 2.
    struct Frame {
        char kind;
        std::size_t depth;
    };
    std::vector<Frame> open;
    std::size_t table_depth = 0; // the table of the last header
    std::size_t base = 0;        // the table the current key belongs to
    std::size_t dots = 0;        // dots of the current key or header
    std::size_t value_depth = 0; // depth of the value being read
    // Decides what a character means: `[` starts a header at LineStart but an array in Value. For
    // `[a.b]` followed by `c.d = [1]`, the table lies at 2, the value at 2 + 1 + 1 = 4 and the
    // array's element at 5.
    enum class At { LineStart, Header, Key, Value } at = At::LineStart;
    const auto deeper = [](std::size_t depth) { return depth > kMaxDepth; };
    const std::size_t n = t.size();
    for (std::size_t i = 0; i < n; ++i) {
        const char c = t[i];
        if (c == '"' || c == '\'') {
            const std::string_view triple = c == '"' ? "\"\"\"" : "'''";
            const bool multi = t.substr(i, 3) == triple;
            if (at == At::LineStart) {
                at = At::Key;
                base = table_depth;
                dots = 0;
            }
            std::size_t j = i + (multi ? 3 : 1);
            // Runs to the closing quotes, the end of the text or, in a single-line string, the
            // line feed. In double quotes a backslash takes the next character with it, so an
            // escaped quote does not close the string; single quotes know no escapes.
            while (j < n && (multi || t[j] != '\n') &&
                   (multi ? t.substr(j, 3) != triple : t[j] != c)) {
                // An escape never carries a single-line string past its line.
                j += c == '"' && t[j] == '\\' && (multi || t.substr(j + 1, 1) != "\n") ? 2 : 1;
            }
            // `j` can stand one past the end when the text stops after a backslash, hence
            // std::min. Stepping back by one lets the loop's ++i land on the line feed, which is
            // then handled like any other.
            if (j >= n || t[j] == '\n') {
                // Unclosed: the line feed, if any, is left to the loop.
                i = std::min(n, j) - 1;
                continue;
            }
            if (multi) {
                // Up to two quotes right before the closing three belong to the text.
                for (int extra = 0; extra < 2 && j + 3 < n && t[j + 3] == c; ++extra) {
                    ++j;
                }
                // Moves from the first closing quote to the last. For `"""a""""`, whose text ends
                // in a quote of its own, `j` goes from 4 to 5 above and to 7 here, the last of the
                // eight characters.
                j += 2;
            }
            i = j;
            continue;
        }
        switch (c) {
        case '#':
            // Stops before the line feed so that it still ends the line. Brackets and quotes in a
            // comment are not counted.
            while (i + 1 < n && t[i + 1] != '\n') {
                ++i;
            }
            break;
        case '\n':
            // The number of keys is known once the line is over: three keys have two dots, so 2 +
            // 1 = 3. Keys on the following lines start from this depth until the next header.
            if (at == At::Header) {
                table_depth = dots + 1;
                if (deeper(table_depth)) {
                    return i;
                }
            }
            // Inside open brackets the state is kept, which lets an array run over several lines.
            if (open.empty()) {
                at = At::LineStart;
            }
            break;
        case ' ':
        case '\t':
        case '\r':
            break;
        case '[':
            // The second bracket of `[[a]]` matches neither branch, as the state is Header by
            // then, so it adds no depth.
            if (at == At::LineStart) {
                at = At::Header;
                dots = 0;
            } else if (at == At::Value) {
                if (deeper(value_depth + 1)) {
                    return i;
                }
                open.push_back({'[', value_depth});
                ++value_depth;
            }
            break;
        case '{':
            // Braces add no depth of their own; the keys inside do, counted from the value that
            // holds them. In `x = { y = 1 }`, x lies at 1 and y at 1 + 0 + 1 = 2.
            if (at == At::Value) {
                open.push_back({'{', value_depth});
                at = At::Key;
                base = value_depth;
                dots = 0;
            }
            break;
        case ']':
        case '}':
            // Header brackets were not pushed and so must not pop. The test for empty keeps a
            // stray closing bracket from popping an empty vector.
            if (at != At::Header && !open.empty()) {
                open.pop_back();
                at = At::Value;
            }
            break;
        case ',':
            if (!open.empty() && open.back().kind == '{') {
                at = At::Key;
                base = open.back().depth;
                dots = 0;
            } else if (!open.empty()) {
                at = At::Value;
                value_depth = open.back().depth + 1;
            }
            break;
        case '.':
            if (at == At::Header || at == At::Key) {
                ++dots;
            }
            break;
        case '=':
            if (at == At::Key) {
                at = At::Value;
                value_depth = base + dots + 1;
                if (deeper(value_depth)) {
                    return i;
                }
            }
            break;
        default:
            if (at == At::LineStart) {
                at = At::Key;
                base = table_depth;
                dots = 0;
            }
            break;
        }
    }
    // A header on the last line may lack the line feed that triggers the check above, so it is
    // checked here.
    if (at == At::Header && deeper(dots + 1)) {
        return n;
    }
    return std::nullopt;
}

std::size_t digits(std::size_t n) {
    std::size_t d = 1;
    while (n >= 10) {
        n /= 10;
        ++d;
    }
    return d;
}

} // namespace

std::string TomlReadError::render() const {
    // Errors from read_toml carry both span and text and get the marked line. The short form
    // serves those that lack either one and shows the key path instead: the keys lab and config
    // give "in `lab.config`".
    if (!span || !text) {
        std::string out = message + "\n";
        if (!keys.empty()) {
            std::string path;
            for (std::size_t i = 0; i < keys.size(); ++i) {
                path += (i ? "." : "") + keys[i];
            }
            out += "in `" + path + "`\n";
        }
        return out;
    }
    const std::string_view t = *text;
    const std::size_t start = std::min(span->begin, t.size());
    const std::size_t line =
        1 + static_cast<std::size_t>(std::count(t.begin(), t.begin() + start, '\n'));
    const std::size_t line_start = start == 0 ? 0 : [&] {
        // Searching from start - 1 assigns a fault on a line feed to the line it ends. At 0 the
        // subtraction would wrap around, hence the separate case.
        const auto nl = t.rfind('\n', start - 1);
        return nl == std::string_view::npos ? 0 : nl + 1;
    }();
    const std::size_t line_end = std::min(t.find('\n', line_start), t.size());
    const std::string_view line_text = t.substr(line_start, line_end - line_start);
    const std::size_t column = 1 + count_chars(t.substr(line_start, start - line_start));
    const std::string gutter(digits(line) + 1, ' ');
    const std::size_t room = line_text.size() >= column - 1 ? line_text.size() - (column - 1) : 0;
    // At least one caret is drawn, even for the empty span of a syntax fault. `room` cuts a span
    // that runs on to later lines; in the example above it is 5 - 4 = 1. The inner std::min keeps
    // the subtraction from wrapping if `end` lies before `begin`.
    const std::size_t carets =
        std::max<std::size_t>(1, std::min(span->end - std::min(span->end, span->begin), room));
    return fmt::format("TOML parse error at line {}, column {}\n{}|\n{} | {}\n{}|{}{}\n{}\n", line,
                       column, gutter, line, line_text, gutter, std::string(column, ' '),
                       std::string(carets, '^'), message);
}

tl::expected<VelkBrax, TomlReadError> read_toml(std::string_view text) {
    // Drops a UTF-8 byte order mark. Offsets are counted without it from here on, and the errors
    // carry the same shortened text, so the two fit together.
    if (text.substr(0, 3) == "\xEF\xBB\xBF") {
        text.remove_prefix(3);
    }
    const Positions positions(text);
    if (const auto at = too_deep(text)) {
        return tl::unexpected(TomlReadError{
            fmt::format("Error while parsing: tables and arrays nested deeper than {} levels",
                        kMaxDepth),
            Span{*at, *at},
            {},
            std::string(text)});
    }
    toml::table document;
    // toml++ throws on bad syntax here. The exception is turned into an ordinary error, so callers
    // check one kind of result; the span is empty because just the beginning of the reported
    // region is used.
    try {
        document = toml::parse(text);
    } catch (const toml::parse_error& e) {
        const std::size_t at = positions.offset(e.source().begin);
        return tl::unexpected(
            TomlReadError{std::string(e.description()), Span{at, at}, {}, std::string(text)});
    }
    const Reader reader(positions);
    auto manifest = read_root(reader, Value{&document, Span{0, 0}, {}});
    if (!manifest) {
        // The readers deal in offsets and do not hold the text, so it is added here for render. It
        // is copied because the error may outlive the caller's view.
        manifest.error().text = std::string(text);
        return tl::unexpected(std::move(manifest.error()));
    }
    return manifest;
}

} // namespace velkbrax
