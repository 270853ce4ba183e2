/*
 * Turns a list of member pointers into two matching tables, one for reading and one for writing,
 * and supplies the per-type code that both rely on. `field` pairs the two halves for one key,
 * `declare` splits them into parallel arrays, and the define macro exposes these as
 * `json_record()` and `json_writes()`. `to_json` enters at `JsonWrite<T>`, whose record form walks
 * both tables by index and recurses through the member types. `from_json` hands the text to the
 * support reader, which finds the forms for hex identities, pairs and variants as `JsonRead`
 * specializations at the end.
 */
#pragma once

// One declaration per record drives both its compact JSON writer and its reader:
//
//     struct Event {
//         Hash32 ixhash;
//         std::optional<Identifier> address;
//         ULVO_PROTOCOL_RECORD(Event)
//     };
//     ULVO_PROTOCOL_DEFINE(Event, field<&Event::ixhash>("ixhash"),
//                          field<&Event::address>("address"))   // in the .cpp
//
// Writing: keys in declared order, absent optional values as null. Reading: the shared
// record rules of support/json_reader.h. Untagged unions are std::variant, written bare and
// read form by form.

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "support/hex.h"
#include "support/json_reader.h"
#include "support/json_writer.h"
#include "ulvo/protocol/ids.h"

namespace ulvo::protocol {

using velk::support::JsonError;
using velk::support::JsonReader;
using velk::support::JsonResult;
using velk::support::JsonWriter;

// Left undefined on purpose of the dispatch: a member type without a matching specialization fails
// to compile instead of being written in some fallback form.
template <class T> struct JsonWrite;

template <class Rec> using WriteFn = void (*)(JsonWriter&, const Rec&);

// Both halves of one key. They are built from the same member pointer, so the value read and the
// value written cannot belong to different members.
template <class Rec> struct Field {
    velk::support::JsonField<Rec> read;
    WriteFn<Rec> write;
};

template <class Rec, std::size_t N> struct Declaration {
    std::string_view name;
    // `reads[i]` and `writes[i]` describe the same key; the record writer relies on this shared
    // index.
    std::array<velk::support::JsonField<Rec>, N> reads;
    std::array<WriteFn<Rec>, N> writes;
};

// A type counts as a record only when it has both tables; the return type of `json_writes()` must
// match exactly, not merely convert.
template <class T>
concept ProtocolRecord = velk::support::JsonRecordType<T> && requires {
    { T::json_writes() } -> std::same_as<std::span<const WriteFn<T>>>;
};

/// A declared key; required unless the member is optional.
template <auto Member, class Reader = void>
constexpr Field<decltype(velk::support::detail::member_class(Member))> field(std::string_view key) {
    using C = decltype(velk::support::detail::member_class(Member));
    using M = decltype(velk::support::detail::member_type(Member));
    // The lambda captures nothing, because `Member` and `Reader` are template arguments, and so it
    // converts to the plain function pointer that `WriteFn` asks for.
    return {velk::support::json_field<Member, Reader>(key), [](JsonWriter& w, const C& v) {
                // A `Reader` that also has a fitting `write`, such as `UnprefixedHex`, decides the
                // output form. With `void`, or a reader that can only read, the member's own type
                // decides.
                if constexpr (requires { Reader::write(w, v.*Member); }) {
                    Reader::write(w, v.*Member);
                } else {
                    JsonWrite<M>::write(w, v.*Member);
                }
            }};
}

/// A key whose absence keeps the member's initial value.
template <auto Member, class Reader = void>
constexpr Field<decltype(velk::support::detail::member_class(Member))>
with_default(std::string_view key) {
    // Only the read half is replaced. The writer from `field` stays, so the key is still written
    // when the member holds its default.
    auto f = field<Member, Reader>(key);
    f.read = velk::support::json_default<Member, Reader>(key);
    return f;
}

// Both packs expand in argument order, which fixes the key order of the output and keeps the two
// arrays aligned.
template <class Rec, class... F>
constexpr Declaration<Rec, sizeof...(F)> declare(std::string_view name, F... fields) {
    return {name, {fields.read...}, {fields.write...}};
}

// Goes inside the struct and only declares; each record using it needs one matching
// `ULVO_PROTOCOL_DEFINE` in a source file.
#define ULVO_PROTOCOL_RECORD(T)                                                                    \
    static const ::velk::support::JsonRecord<T>& json_record();                                    \
    static std::span<const ::ulvo::protocol::WriteFn<T>> json_writes();

// `T` is pasted into a variable name and turned into the record's name text, so it must be a bare
// identifier and the macro must stand in the record's own namespace. The commas in `field<&A::b,
// UnprefixedHex>("b")` do no harm, since the variadic part puts the pieces together again. The
// declaration has static storage, so the span returned by `json_writes()` stays valid for the
// whole run.
#define ULVO_PROTOCOL_DEFINE(T, ...)                                                               \
    namespace {                                                                                    \
    constexpr auto T##_declaration = ::ulvo::protocol::declare<T>(#T, __VA_ARGS__);                \
    }                                                                                              \
    const ::velk::support::JsonRecord<T>& T::json_record() {                                       \
        static constexpr ::velk::support::JsonRecord<T> record{T##_declaration.name,               \
                                                               T##_declaration.reads};             \
        return record;                                                                             \
    }                                                                                              \
    std::span<const ::ulvo::protocol::WriteFn<T>> T::json_writes() {                               \
        return T##_declaration.writes;                                                             \
    }

// ---- Writers ---------------------------------------------------------------------------

template <> struct JsonWrite<std::string> {
    static void write(JsonWriter& w, const std::string& v) { w.string(v); }
};

template <> struct JsonWrite<bool> {
    static void write(JsonWriter& w, bool v) { w.boolean(v); }
};

// `std::is_unsigned_v<bool>` is true, so `bool` is kept out by name. The braces permit widening
// only. A `std::uint8_t` of 200 is written as the number 200, not as a character.
template <class U>
requires std::is_unsigned_v<U> &&(!std::is_same_v<U, bool>)struct JsonWrite<U> {
    static void write(JsonWriter& w, U v) { w.number(std::uint64_t{v}); }
};

// Matches by shape: a static `from_str` and a `to_string` returning a string. The body also needs
// a `bytes` member. `CallerConstraintData` has `to_string` but no `from_str`, so it is written as
// a record instead.
template <class T>
requires requires(const T& v) {
    {T::from_str(std::string_view{})};
    { v.to_string() } -> std::same_as<std::string>;
}
struct JsonWrite<T> {
    // Hex digits need no escaping: the quoted text is built once and written as it is.
    static void write(JsonWriter& w, const T& v) {
        // Reused by later calls on the same thread to spare allocations; `assign` drops the
        // previous text first. Empty bytes give "0x" in quotes.
        thread_local std::string quoted;
        quoted.assign("\"0x");
        velk::support::append_hex(quoted, v.bytes);
        quoted += '"';
        w.raw(quoted);
    }
};

template <class T> struct JsonWrite<std::optional<T>> {
    static void write(JsonWriter& w, const std::optional<T>& v) {
        if (v) {
            JsonWrite<T>::write(w, *v);
        } else {
            // The record writer has already put out the key, so a value must follow even when
            // there is none.
            w.null();
        }
    }
};

template <class T> struct JsonWrite<std::vector<T>> {
    static void write(JsonWriter& w, const std::vector<T>& v) {
        w.begin_array();
        for (const auto& item : v) {
            JsonWrite<T>::write(w, item);
        }
        w.end_array();
    }
};

// `std::map` iterates in sorted key order, so equal maps give identical text whatever the order of
// insertion.
template <class T> struct JsonWrite<std::map<std::string, T>> {
    static void write(JsonWriter& w, const std::map<std::string, T>& v) {
        w.begin_object();
        for (const auto& [key, item] : v) {
            w.key(key);
            JsonWrite<T>::write(w, item);
        }
        w.end_object();
    }
};

// A pair becomes an array of two: "a" with an empty optional is written as ["a",null].
template <class A, class B> struct JsonWrite<std::pair<A, B>> {
    static void write(JsonWriter& w, const std::pair<A, B>& v) {
        w.begin_array();
        JsonWrite<A>::write(w, v.first);
        JsonWrite<B>::write(w, v.second);
        w.end_array();
    }
};

template <ProtocolRecord T> struct JsonWrite<T> {
    static void write(JsonWriter& w, const T& v) {
        const auto& fields = T::json_record().fields;
        const auto writes = T::json_writes();
        w.begin_object();
        // Keys come from the read table and values from the write table, joined by position alone.
        for (std::size_t i = 0; i < fields.size(); ++i) {
            w.key(fields[i].key);
            writes[i](w, v);
        }
        w.end_object();
    }
};

/// An untagged union: the bare value of its form.
template <class... Forms> struct JsonWrite<std::variant<Forms...>> {
    // Nothing in the output tells which form was held, so the reader has to find it again by
    // trying the forms in order.
    static void write(JsonWriter& w, const std::variant<Forms...>& v) {
        std::visit(
            [&](const auto& form) { JsonWrite<std::decay_t<decltype(form)>>::write(w, form); }, v);
    }
};

/// The compact JSON text of a value.
template <class T> std::string to_json(const T& value) {
    // Declared before the writer, which is built on it and fills it.
    std::string out;
    JsonWriter w(out);
    JsonWrite<T>::write(w, value);
    return out;
}

/// A value from a whole JSON text.
template <class T> JsonResult<T> from_json(std::string_view text) {
    return velk::support::json_from_text<T>(text);
}

// ---- Readers ---------------------------------------------------------------------------

/// A JSON string parsed with `T::from_str`; its error text is positioned where the string ends.
template <class T> struct JsonFromStr {
    static JsonResult<void> read(JsonReader& r, T& out) {
        auto text = r.read_string();
        if (!text) {
            return velk::support::json_fail(std::move(text.error()));
        }
        auto v = T::from_str(*text);
        if (!v) {
            return velk::support::json_fail(r.error(std::move(v.error())));
        }
        // Reached only after a successful parse, so a failed read leaves `out` as it was.
        out = std::move(*v);
        return {};
    }
};

/// A 32-byte hash written as 64 digits without "0x"; read as a `Hash32` text.
struct UnprefixedHex {
    // Named as the `Reader` argument of `field`, this changes one key only; other `Hash32` members
    // keep their "0x". Reading takes both spellings because `Hash32::from_str` treats the prefix
    // as optional.
    static void write(JsonWriter& w, const Hash32& v) { w.string(velk::support::to_hex(v.bytes)); }
    static JsonResult<void> read(JsonReader& r, Hash32& out) {
        return JsonFromStr<Hash32>::read(r, out);
    }
};

} // namespace ulvo::protocol

namespace velk::support {

// Reading is enabled type by type here, while the hex writer matches by shape. A new identity type
// that is to be read needs its own specialization.
template <>
struct JsonRead<ulvo::protocol::Hash32> : ulvo::protocol::JsonFromStr<ulvo::protocol::Hash32> {};
template <>
struct JsonRead<ulvo::protocol::Identifier>
    : ulvo::protocol::JsonFromStr<ulvo::protocol::Identifier> {};
template <>
struct JsonRead<ulvo::protocol::LogicId> : ulvo::protocol::JsonFromStr<ulvo::protocol::LogicId> {};
template <>
struct JsonRead<ulvo::protocol::ZornBytes>
    : ulvo::protocol::JsonFromStr<ulvo::protocol::ZornBytes> {};

// Reads straight into `out`, so `out.first` may already be changed when the second element fails.
template <class A, class B> struct JsonRead<std::pair<A, B>> {
    static JsonResult<void> read(JsonReader& r, std::pair<A, B>& out) {
        const int c = r.peek();
        if (c == -1) {
            return json_fail(r.peek_error("EOF while parsing a value"));
        }
        if (c != '[') {
            return json_fail(r.invalid_type("a tuple of size 2"));
        }
        if (auto e = r.enter(); !e) {
            return e;
        }
        // Lives outside the loop so that both `next_element` calls work on the same flag.
        bool first = true;
        auto body = [&]() -> JsonResult<void> {
            for (int i = 0; i < 2; ++i) {
                auto more = r.next_element(first);
                if (!more) {
                    return json_fail(std::move(more.error()));
                }
                if (!*more) {
                    // `i` is the number of elements already read: [] reports length 0 and ["a"]
                    // reports length 1.
                    return json_fail(JsonReader::invalid_length(i, "a tuple of size 2"));
                }
                auto v =
                    i == 0 ? JsonRead<A>::read(r, out.first) : JsonRead<B>::read(r, out.second);
                if (!v) {
                    return v;
                }
            }
            return {};
        };
        // The body takes exactly two elements; what follows them, up to the closing bracket, is
        // left to `inside`.
        return r.inside(']', body);
    }
};

/// An untagged union named "Data": its forms tried in order on the buffered value.
template <class... Forms> struct JsonRead<std::variant<Forms...>> {
    static JsonResult<void> read(JsonReader& r, std::variant<Forms...>& out) {
        // Attempts are made on this local value, so `out` changes only once a form has matched.
        std::variant<Forms...> got;
        // One lambda per form, expanded in declared order. `emplace` builds a fresh form for each
        // attempt, so nothing half-read by a failed form remains. It also requires every form to
        // be a distinct, default-constructible type.
        auto index = read_untagged(r, "Data", [&](JsonReader& sub) -> JsonResult<void> {
            return JsonRead<Forms>::read(sub, got.template emplace<Forms>());
        }...);
        if (!index) {
            return json_fail(r.fix(std::move(index.error())));
        }
        out = std::move(got);
        return {};
    }
};

} // namespace velk::support
