#pragma once

// The YAML reader: the events of one document, the reader state that the record readers
// share (position, alias jumps, nesting budget, node path) and the value readers, one for
// each JSON reader class of the record tables.

#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/json_reader.h"
#include "ulvo/manifest/de/yaml_error.h"
#include "ulvo/manifest/de/yaml_source.h"

namespace ulvo::manifest {

struct YamlEvent {
    enum class Type : std::uint8_t {
        Scalar,
        Alias,
        SequenceStart,
        SequenceEnd,
        MappingStart,
        MappingEnd,
        Empty,
    };
    enum class Style : std::uint8_t { Plain, SingleQuoted, DoubleQuoted, Literal, Folded };
    enum class Tag : std::uint8_t { None, Null, Bool, Int, Float, Str, Local, Other };

    Type type = Type::Empty;
    Style style = Style::Plain;
    Tag tag = Tag::None;
    std::uint32_t text_begin = 0; // scalar text in the document's text store
    std::uint32_t text_size = 0;
    std::uint32_t link = 0; // alias: its anchored event; start: its end event (0: not read)
    YamlMark mark;
};

/// The events of the first document, as collected; `failure` ended the collection.
struct YamlDocument {
    std::vector<YamlEvent> events;
    std::string texts;
    std::optional<YamlReadError> failure;

    std::string_view text(const YamlEvent& e) const {
        return std::string_view(texts).substr(e.text_begin, e.text_size);
    }
};

class YamlReader {
public:
    static constexpr int kDepthBudget = 128;
    static constexpr std::uint64_t kJumpsPerEvent = 100;

    explicit YamlReader(const YamlDocument& doc) : doc_(doc) {}
    YamlReader(const YamlReader&) = delete;
    YamlReader& operator=(const YamlReader&) = delete;

    /// Reads one node: `f` gets its first event (an alias is followed to its anchored node)
    /// with the position just past it, and reads the rest of the node. An unlocated message
    /// is located at the node.
    template <class F> YamlResult<void> node(F&& f) {
        const YamlEvent* ev = take();
        if (ev == nullptr) {
            return tl::unexpected(past_end());
        }
        if (ev->type != YamlEvent::Type::Alias) {
            return located(f(*ev), *ev);
        }
        if (auto j = jump(*ev); !j) {
            return j;
        }
        const std::size_t back = pos_;
        pos_ = ev->link;
        const YamlEvent& target = doc_.events[pos_++];
        auto r = located(f(target), target);
        pos_ = back;
        return r;
    }

    /// The next node's first event, an alias followed, without taking it.
    const YamlEvent* peek_node() const;
    /// The next event, taken; null past the collected events.
    const YamlEvent* take() { return pos_ < doc_.events.size() ? &doc_.events[pos_++] : nullptr; }
    const YamlEvent* peek() const {
        return pos_ < doc_.events.size() ? &doc_.events[pos_] : nullptr;
    }
    /// Skips a whole node without following aliases or taking budget.
    YamlResult<void> skip();

    /// Takes one level of the nesting budget for the mapping or sequence at `start`.
    YamlResult<void> enter(const YamlEvent& start);
    void leave() { ++budget_; }

    /// The document's parse failure, or the end of input.
    YamlReadError past_end() const;
    std::string_view text(const YamlEvent& e) const { return doc_.text(e); }

    /// The found-part of the node: its class, or the error of a tag its text does not fit.
    YamlResult<std::string> describe(const YamlEvent& e) const;
    /// "invalid type: {found}, expected {expected}" (or the tag's error).
    YamlReadError invalid_type(const YamlEvent& e, std::string_view expected) const;
    /// A plain scalar with an empty text, whatever its tag, or the empty node.
    static bool empty_node(const YamlEvent& e) {
        return e.type == YamlEvent::Type::Empty ||
               (e.type == YamlEvent::Type::Scalar && e.style == YamlEvent::Style::Plain &&
                e.text_size == 0);
    }

    const NodePath& path() const { return *path_; }
    /// Runs `f` with the path extended by a key or an index.
    template <class F> YamlResult<void> under(const NodePath& step, F&& f) {
        const NodePath* outer = path_;
        path_ = &step;
        auto r = f();
        path_ = outer;
        return r;
    }

private:
    YamlResult<void> located(YamlResult<void> r, const YamlEvent& at) const {
        if (!r) {
            r.error().locate(*path_, at.mark);
        }
        return r;
    }
    YamlResult<void> jump(const YamlEvent& alias);

    const YamlDocument& doc_;
    std::size_t pos_ = 0;
    std::uint64_t jumps_ = 0;
    int budget_ = kDepthBudget;
    const NodePath root_;
    const NodePath* path_ = &root_;
};

/// Collects the first document of `input` and reads its root node with `read_root`; then
/// checks the document's parse state and that no further document follows.
YamlResult<void> read_yaml_document(std::string_view input,
                                    const std::function<YamlResult<void>(YamlReader&)>& read_root);

// ---- The value readers --------------------------------------------------------------

/// The record rules over a mapping (an empty plain scalar is a mapping without entries).
template <class Rec, class Also>
YamlResult<void> read_yaml_record(YamlReader& y, const velk::support::JsonRecord<Rec, Also>& decl,
                                  Rec& out);

namespace detail {

class YamlEntries {
public:
    explicit YamlEntries(YamlReader& y) : y_(y) {}
    YamlResult<bool> next_key(std::string_view& key);
    YamlResult<void> skip_value() { return y_.skip(); }
    template <class Rec, class Also>
    YamlResult<void> read_value(const velk::support::JsonField<Rec, Also>& field, Rec& out) {
        const NodePath step{&y_.path(), key_};
        return y_.under(step, [&] { return field.read_also(y_, out); });
    }
    static YamlReadError duplicate(std::string_view key) {
        return YamlReadError::duplicate_field(key);
    }

private:
    YamlReader& y_;
    std::string_view key_;
};

YamlResult<void> read_text(YamlReader& y, std::string& out);
YamlResult<void> read_flag(YamlReader& y, bool& out);
YamlResult<void> read_unsigned(YamlReader& y, std::uint64_t max, std::string_view name,
                               std::uint64_t& out);
/// True (the node taken) when the next node is a null form; a null tag on another text fails.
YamlResult<bool> read_null(YamlReader& y);
/// A sequence, or an empty plain scalar for an empty list; `item` reads item i.
YamlResult<void> read_sequence(YamlReader& y, const std::function<YamlResult<void>()>& item);

template <class T, class Item> YamlResult<void> read_list(YamlReader& y, std::vector<T>& out) {
    out.clear();
    return read_sequence(y, [&]() -> YamlResult<void> {
        out.emplace_back();
        return YamlRead<Item>::read(y, out.back());
    });
}

template <class T, class Inner>
YamlResult<void> read_optional(YamlReader& y, std::optional<T>& out) {
    auto null = read_null(y);
    if (!null) {
        return tl::unexpected(std::move(null.error()));
    }
    if (*null) {
        out.reset();
        return {};
    }
    out.emplace();
    if (auto v = YamlRead<Inner>::read(y, *out); !v) {
        out.reset();
        return v;
    }
    return {};
}

} // namespace detail

template <class Rec, class Also>
YamlResult<void> read_yaml_record(YamlReader& y, const velk::support::JsonRecord<Rec, Also>& decl,
                                  Rec& out) {
    return y.node([&](const YamlEvent& ev) -> YamlResult<void> {
        std::uint64_t seen = 0;
        if (!YamlReader::empty_node(ev)) {
            if (ev.type != YamlEvent::Type::MappingStart) {
                return tl::unexpected(
                    y.invalid_type(ev, velk::support::json_record_expectation(decl.name)));
            }
            if (auto e = y.enter(ev); !e) {
                return e;
            }
            detail::YamlEntries entries(y);
            auto r = velk::support::read_entries(entries, decl.fields, out, seen);
            y.leave();
            if (!r) {
                return r;
            }
        }
        if (const auto* missing = velk::support::first_missing(decl.fields, seen)) {
            return tl::unexpected(YamlReadError::missing_field(missing->key));
        }
        return {};
    });
}

// A record type's table.
template <class T>
requires velk::support::JsonRecordType<T>
struct YamlRead<velk::support::JsonRead<T>> {
    static YamlResult<void> read(YamlReader& y, T& out) {
        return read_yaml_record(y, T::json_record(), out);
    }
};

template <> struct YamlRead<velk::support::JsonRead<std::string>> {
    static YamlResult<void> read(YamlReader& y, std::string& out) {
        return detail::read_text(y, out);
    }
};

template <> struct YamlRead<velk::support::JsonRead<bool>> {
    static YamlResult<void> read(YamlReader& y, bool& out) { return detail::read_flag(y, out); }
};

template <class U, class Name> struct YamlRead<velk::support::JsonUnsigned<U, Name>> {
    static YamlResult<void> read(YamlReader& y, U& out) {
        std::uint64_t v = 0;
        if (auto r = detail::read_unsigned(y, std::numeric_limits<U>::max(), Name::text, v); !r) {
            return r;
        }
        out = static_cast<U>(v);
        return {};
    }
};

template <class U>
requires std::is_unsigned_v<U> &&
    (!std::is_same_v<U, bool>)struct YamlRead<velk::support::JsonRead<U>>
    : YamlRead<velk::support::JsonUnsigned<U, typename velk::support::JsonRead<U>::Name>> {
};

template <>
struct YamlRead<velk::support::JsonUsize>
    : YamlRead<velk::support::JsonUnsigned<std::uint64_t, velk::support::JsonUsize::Name>> {};

template <class T, class Item> struct YamlRead<velk::support::JsonList<T, Item>> {
    static YamlResult<void> read(YamlReader& y, std::vector<T>& out) {
        return detail::read_list<T, Item>(y, out);
    }
};

template <class T>
struct YamlRead<velk::support::JsonRead<std::vector<T>>>
    : YamlRead<velk::support::JsonList<T, velk::support::JsonRead<T>>> {};

template <class T, class Inner> struct YamlRead<velk::support::JsonOptional<T, Inner>> {
    static YamlResult<void> read(YamlReader& y, std::optional<T>& out) {
        return detail::read_optional<T, Inner>(y, out);
    }
};

template <class T>
struct YamlRead<velk::support::JsonRead<std::optional<T>>>
    : YamlRead<velk::support::JsonOptional<T, velk::support::JsonRead<T>>> {};

} // namespace ulvo::manifest
