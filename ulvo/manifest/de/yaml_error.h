#pragma once

// The one error record of the YAML codec, and the node path its messages carry.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <tl/expected.hpp>

namespace ulvo::manifest {

/// A place in the input, every count from 0.
struct YamlMark {
    std::size_t index = 0;
    std::size_t line = 0;
    std::size_t column = 0;
    bool operator==(const YamlMark&) const = default;
};

/// The path of the node being read: a chain of key and index steps kept on the stack.
struct NodePath {
    static constexpr std::size_t kKey = static_cast<std::size_t>(-1);
    const NodePath* parent = nullptr; // null for the root
    std::string_view key;
    std::size_t index = kKey;

    /// "." for the root, else "a.b[2].c".
    std::string to_string() const;
};

class YamlReadError {
public:
    enum class Kind : std::uint8_t {
        Message,
        Parse,
        UnknownAnchor,
        RecursionLimit,
        RepetitionLimit,
        MoreThanOneDocument,
        EndOfInput,
        Io,
    };

    static YamlReadError message(std::string text) { return of(Kind::Message, std::move(text)); }
    static YamlReadError invalid_type(std::string_view found, std::string_view expected);
    static YamlReadError invalid_value(std::string_view found, std::string_view expected);
    static YamlReadError missing_field(std::string_view key);
    static YamlReadError duplicate_field(std::string_view key);
    static YamlReadError parse(std::string problem, YamlMark mark, std::string context,
                               YamlMark context_mark);
    static YamlReadError at(Kind kind, YamlMark mark) {
        YamlReadError e = of(kind);
        e.mark = mark;
        return e;
    }
    static YamlReadError of(Kind kind, std::string text = {}) {
        YamlReadError e;
        e.kind = kind;
        e.text = std::move(text);
        return e;
    }

    /// Gives an unlocated message the path and the position of the node it arose at.
    void locate(const NodePath& path, YamlMark mark);

    Kind kind = Kind::Message;
    std::string text; // the message, the parser's problem or the system's text
    std::optional<std::string> path;
    std::optional<YamlMark> mark;
    std::string context; // the parser's context, if any
    YamlMark context_mark;
    bool located = false;

    std::string to_string() const;
    bool operator==(const YamlReadError&) const = default;
};

template <class T> using YamlResult = tl::expected<T, YamlReadError>;

} // namespace ulvo::manifest
