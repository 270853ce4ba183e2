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
    // Begins another value of that kind at `depth` in the same text, as a writer made anew
    // would; the room of its line breaks and levels is kept.
    void restart(std::size_t depth) {
        base_depth_ = depth;
        after_key_ = false;
        has_member_.clear();
    }

    void begin_object();
    void end_object();
    void begin_array();
    void end_array();
    void key(std::string_view k);

    void string(std::string_view s);
    // A member as `key` and then `string` or `number` write it, in one piece.
    void member(std::string_view k, std::string_view s);
    void member(std::string_view k, std::uint64_t v);
    // The texts as `string` writes them one after another, made in one piece when none needs
    // escaping.
    void strings(std::span<const std::string> items);
    void strings(std::span<const std::string_view> items);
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
    // How deep the next value sits: the depth a writer of that value apart is made with.
    std::size_t depth() const { return base_depth_ + has_member_.size(); }

    // Appends s in double quotes with JSON escaping: \" \\ \b \t \n \f \r, other characters
    // below 32 as \u00xx; everything else (non-ASCII, 127) unchanged.
    static void append_quoted(std::string& out, std::string_view s);

private:
    // What goes before a value: nothing after a key or at the top, else the line break
    // (pretty) or the comma (compact), which it counts as written.
    std::string_view lead() {
        if (after_key_) {
            after_key_ = false;
            return {};
        }
        if (has_member_.empty()) {
            return {};
        }
        const bool comma = has_member_.back();
        has_member_.back() = true;
        if (pretty_) {
            return line_break(comma);
        }
        return comma ? std::string_view(",") : std::string_view();
    }
    void before_value();
    // `before`, then `s` quoted, then `after`.
    void put_quoted(std::string_view before, std::string_view s, std::string_view after);
    void put_digits(std::string_view digits);
    // `before` and then the character `c`.
    void put_char(std::string_view before, char c);
    // `before`, the key `k` and `value`, quoted or as it stands, staged and added in one piece;
    // false, with nothing written, where it does not fit or something needs escaping.
    bool put_member(std::string_view before, std::string_view k, std::string_view value,
                    bool quoted);
    std::string_view colon() const {
        return pretty_ ? std::string_view(": ") : std::string_view(":");
    }
    template <class Text> void put_strings(std::span<const Text> items);
    void open(char c);
    void close(char c);
    // The line break before a member, after a comma when `comma`: a comma, a line feed and the
    // indent text repeated once per depth, kept between calls: deep documents would otherwise
    // pay one append per level on every line.
    std::string_view line_break(bool comma) {
        const std::size_t width = 2 + (base_depth_ + has_member_.size()) * indent_.size();
        if (indents_.size() < width) {
            grow_indents(width);
        }
        const std::size_t skip = comma ? 0 : 1;
        return {indents_.data() + skip, width - skip};
    }
    void grow_indents(std::size_t width);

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
