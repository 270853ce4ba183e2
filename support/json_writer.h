#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace velk::support {

// Streaming JSON writer straight into a text, without a document tree.
//
// Compact (empty indent): {"a":1,"b":[true,null]}
// Pretty (indent text given): every member or element on its own line, indented by the indent
// text repeated once per depth, ": " after keys, "{}" and "[]" for empty containers, no
// final line feed.
//
// The caller keeps the calls well-formed (key before each object member, balanced begin/end).
class JsonWriter {
public:
    explicit JsonWriter(std::string& out, std::string_view indent = {});
    // A writer of one value that sits `depth` levels deep in a pretty document: its lines are
    // indented as they would be there, and the text takes the place of a `raw` value.
    JsonWriter(std::string& out, std::string_view indent, std::size_t depth);

    void begin_object();
    void end_object();
    void begin_array();
    void end_array();
    void key(std::string_view k);

    void string(std::string_view s);
    // The texts as `string` writes them one after another, made in one piece when none needs
    // escaping.
    void strings(std::span<const std::string> items);
    void number(std::uint64_t v);
    void number(std::int64_t v);
    void number(std::uint32_t v) { number(std::uint64_t{v}); }
    // The shortest text that reads back to v, ".0" after a whole number. JSON has no
    // infinity or NaN: those are refused (false) and nothing is written.
    [[nodiscard]] bool number(double v);
    void boolean(bool v);
    void null();
    // A value already in JSON form, written as given.
    void raw(std::string_view json);

    // Appends s in double quotes with JSON escaping: \" \\ \b \t \n \f \r, other characters
    // below 32 as \u00xx; everything else (non-ASCII, 127) unchanged.
    static void append_quoted(std::string& out, std::string_view s);

private:
    // The bytes of `s` before the first that needs escaping.
    static std::size_t word_scan(std::string_view s);
    void before_value();
    void open(char c);
    void close(char c);
    // The line break before a member, after a comma when `comma`: its text, and writing it.
    std::string_view line_break(bool comma);
    void newline_indent(bool comma);

    std::string& out_;
    std::string indent_;
    // ",\n", then indent_ repeated as deep as the writer has been so far.
    std::string indents_;
    bool pretty_;
    // The levels the writer's value sits in, below the containers it opened itself.
    std::size_t base_depth_ = 0;
    bool after_key_ = false;
    // One entry per open container: whether it has a member yet.
    std::vector<char> has_member_;
};

} // namespace velk::support
