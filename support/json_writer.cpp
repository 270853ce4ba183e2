#include "support/json_writer.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>

#include <fmt/format.h>

#include "support/words.h"

namespace velk::support {

namespace {

// The bytes a JSON string cannot hold as they are.
constexpr std::array<bool, 256> needs_escape = [] {
    std::array<bool, 256> t{};
    for (std::size_t c = 0; c < 0x20; ++c) {
        t[c] = true;
    }
    t['"'] = true;
    t['\\'] = true;
    return t;
}();

// Whether any of the eight bytes at `p` needs escaping: a byte below 0x20, '"' or '\\'. Exact
// for the word as a whole; bytes from 0x80 up never count.
bool word_needs_escape(const char* p) {
    const std::uint64_t w = words::load(p);
    return words::any_below(w, 0x20) | words::any_equal(w, '"') | words::any_equal(w, '\\');
}

// The bytes of `s` before the first that needs escaping.
std::size_t word_scan(std::string_view s) {
    // The bytes are passed over eight at a time, the last eight of a long enough text as one
    // word; from the first word that holds one, they are looked at one by one.
    const std::size_t n = s.size();
    std::size_t i = 0;
    if (n >= 4 && n < 8) {
        // A short text, most keys and names among them: its first four bytes and its last
        // four, which overlap, make one word.
        char both[8];
        std::memcpy(both, s.data(), 4);
        std::memcpy(both + 4, s.data() + n - 4, 4);
        if (!word_needs_escape(both)) {
            return n;
        }
    }
    while (n - i >= 8 && !word_needs_escape(s.data() + i)) {
        i += 8;
    }
    if (n - i < 8 && n >= 8 && !word_needs_escape(s.data() + n - 8)) {
        return n;
    }
    while (i < n && !needs_escape[static_cast<unsigned char>(s[i])]) {
        ++i;
    }
    return i;
}

// Whether nothing in `s` needs escaping; the short texts a document is made of are looked at
// without a call, in words that overlap where the text is no multiple of eight long.
[[gnu::always_inline]] inline bool plain(std::string_view s) {
    const std::size_t n = s.size();
    const char* p = s.data();
    if (n >= 8 && n <= 16) {
        return !(word_needs_escape(p) || word_needs_escape(p + n - 8));
    }
    if (n >= 4 && n < 8) {
        char both[8];
        std::memcpy(both, p, 4);
        std::memcpy(both + 4, p + n - 4, 4);
        return !word_needs_escape(both);
    }
    if (n < 4) {
        bool any = false;
        for (std::size_t i = 0; i < n; ++i) {
            any |= needs_escape[static_cast<unsigned char>(p[i])];
        }
        return !any;
    }
    if (n <= 32) {
        return !(word_needs_escape(p) || word_needs_escape(p + 8) ||
                 word_needs_escape(p + n - 16) || word_needs_escape(p + n - 8));
    }
    return word_scan(s) == n;
}

// Copies `text` to `at` and returns its end; the short texts a document is made of are copied
// without a call.
[[gnu::always_inline]] inline char* put_text(char* at, std::string_view text) {
    const char* from = text.data();
    const std::size_t n = text.size();
    if (n >= 8 && n <= 16) {
        std::memcpy(at, from, 8);
        std::memcpy(at + n - 8, from + n - 8, 8);
    } else if (n >= 4 && n < 8) {
        std::memcpy(at, from, 4);
        std::memcpy(at + n - 4, from + n - 4, 4);
    } else if (n < 4) {
        for (std::size_t i = 0; i < n; ++i) {
            at[i] = from[i];
        }
    } else {
        std::memcpy(at, from, n);
    }
    return at + n;
}

// The most that is made on the stack before it is added to the text in one piece.
constexpr std::size_t kStage = 128;

} // namespace

JsonWriter::JsonWriter(std::string& out, std::string_view indent)
    : out_(out), indent_(indent), pretty_(!indent.empty()) {}

JsonWriter::JsonWriter(std::string& out, std::string_view indent, std::size_t depth)
    : JsonWriter(out, indent) {
    base_depth_ = depth;
}

void JsonWriter::grow_indents(std::size_t width) {
    if (indents_.empty()) {
        indents_ = ",\n";
    }
    // Room for a few levels more, so that a document going deeper grows it seldom.
    indents_.reserve(width + 4 * indent_.size());
    while (indents_.size() < width) {
        indents_ += indent_;
    }
}

void JsonWriter::before_value() {
    if (const std::string_view before = lead(); !before.empty()) {
        out_.append(before);
    }
}

void JsonWriter::put_quoted(std::string_view before, std::string_view s, std::string_view after) {
    const std::size_t size = before.size() + s.size() + 2 + after.size();
    if (size > kStage || !plain(s)) {
        out_.append(before);
        append_quoted(out_, s);
        out_.append(after);
        return;
    }
    // Nothing to escape, the common case: what goes before, the quoted text and what follows
    // made here and added in one piece.
    char stage[kStage];
    char* p = put_text(stage, before);
    *p++ = '"';
    p = put_text(p, s);
    *p++ = '"';
    put_text(p, after);
    out_.append(stage, size);
}

void JsonWriter::put_char(std::string_view before, char c) {
    if (before.size() >= kStage) {
        out_.append(before);
        out_ += c;
        return;
    }
    char stage[kStage];
    *put_text(stage, before) = c;
    out_.append(stage, before.size() + 1);
}

void JsonWriter::open(char c) {
    put_char(lead(), c);
    has_member_.push_back(false);
}

void JsonWriter::close(char c) {
    bool had = has_member_.back();
    has_member_.pop_back();
    put_char(had && pretty_ ? line_break(false) : std::string_view(), c);
}

void JsonWriter::begin_object() {
    open('{');
}
void JsonWriter::end_object() {
    close('}');
}
void JsonWriter::begin_array() {
    open('[');
}
void JsonWriter::end_array() {
    close(']');
}

void JsonWriter::key(std::string_view k) {
    put_quoted(lead(), k, colon());
    after_key_ = true;
}

void JsonWriter::string(std::string_view s) {
    put_quoted(lead(), s, {});
}

[[gnu::always_inline]] inline bool JsonWriter::put_member(std::string_view before,
                                                          std::string_view k,
                                                          std::string_view value, bool quoted) {
    const std::size_t quotes = quoted ? 4 : 2;
    const std::size_t size = before.size() + k.size() + colon().size() + value.size() + quotes;
    if (size > kStage || !plain(k) || (quoted && !plain(value))) {
        return false;
    }
    char stage[kStage];
    char* p = put_text(stage, before);
    *p++ = '"';
    p = put_text(p, k);
    *p++ = '"';
    p = put_text(p, colon());
    if (quoted) {
        *p++ = '"';
    }
    p = put_text(p, value);
    if (quoted) {
        *p = '"';
    }
    out_.append(stage, size);
    return true;
}

void JsonWriter::member(std::string_view k, std::string_view s) {
    const std::string_view before = lead();
    if (!put_member(before, k, s, true)) {
        put_quoted(before, k, colon());
        append_quoted(out_, s);
    }
}

void JsonWriter::member(std::string_view k, std::uint64_t v) {
    const fmt::format_int digits(v);
    const std::string_view text(digits.data(), digits.size());
    const std::string_view before = lead();
    if (!put_member(before, k, text, false)) {
        put_quoted(before, k, colon());
        out_.append(text);
    }
}

template <class Text> void JsonWriter::put_strings(std::span<const Text> items) {
    std::size_t size = 0;
    for (const std::string_view s : items) {
        if (!plain(s)) {
            for (const std::string_view each : items) {
                string(each);
            }
            return;
        }
        size += s.size() + 2;
    }
    if (items.empty()) {
        return;
    }
    // What goes between two of them; the first follows what went before. Both are of one
    // depth, so the indent text is not grown between the two and the first view stays good.
    const std::string_view between = has_member_.empty() ? std::string_view()
                                     : pretty_           ? line_break(true)
                                                         : std::string_view(",");
    std::string_view first;
    if (after_key_) {
        after_key_ = false;
    } else if (!has_member_.empty()) {
        const bool comma = has_member_.back();
        has_member_.back() = true;
        first = pretty_ ? line_break(comma) : comma ? between : std::string_view();
    }
    size += first.size() + (items.size() - 1) * between.size();
    const std::size_t at = out_.size();
    out_.resize(at + size);
    char* p = out_.data() + at;
    auto put = [&p](std::string_view text) { p = put_text(p, text); };
    for (std::size_t i = 0; i < items.size(); ++i) {
        put(i == 0 ? first : between);
        *p++ = '"';
        put(items[i]);
        *p++ = '"';
    }
}

void JsonWriter::strings(std::span<const std::string> items) {
    put_strings(items);
}

void JsonWriter::strings(std::span<const std::string_view> items) {
    put_strings(items);
}

void JsonWriter::number(std::uint64_t v) {
    const fmt::format_int text(v);
    put_digits({text.data(), text.size()});
}

void JsonWriter::number(std::int64_t v) {
    const fmt::format_int text(v);
    put_digits({text.data(), text.size()});
}

void JsonWriter::put_digits(std::string_view digits) {
    const std::string_view before = lead();
    const std::size_t size = before.size() + digits.size();
    if (size > kStage) {
        out_.append(before);
        out_.append(digits);
        return;
    }
    char stage[kStage];
    put_text(put_text(stage, before), digits);
    out_.append(stage, size);
}

bool JsonWriter::number(double v) {
    if (!std::isfinite(v)) {
        return false;
    }
    before_value();
    const std::size_t start = out_.size();
    fmt::format_to(std::back_inserter(out_), "{}", v);
    if (out_.find_first_of(".e", start) == std::string::npos) {
        out_ += ".0";
    }
    return true;
}

void JsonWriter::boolean(bool v) {
    before_value();
    out_.append(v ? std::string_view("true") : std::string_view("false"));
}

void JsonWriter::null() {
    before_value();
    out_.append(std::string_view("null"));
}

void JsonWriter::raw(std::string_view json) {
    before_value();
    out_ += json;
}

void JsonWriter::append_quoted(std::string& out, std::string_view s) {
    static constexpr char digits[] = "0123456789abcdef";
    std::size_t start = 0;
    const std::size_t n = s.size();
    std::size_t i = word_scan(s);
    if (i == n) {
        // Nothing to escape, the common case: the quotes and the text in one step.
        const std::size_t at = out.size();
        out.append(n + 2, '"');
        if (n != 0) {
            std::memcpy(out.data() + at + 1, s.data(), n);
        }
        return;
    }
    out += '"';
    for (; i < n; ++i) {
        auto c = static_cast<unsigned char>(s[i]);
        if (!needs_escape[c]) {
            continue;
        }
        out.append(s.data() + start, i - start);
        start = i + 1;
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\f':
            out += "\\f";
            break;
        case '\r':
            out += "\\r";
            break;
        default:
            out += "\\u00";
            out += digits[c >> 4];
            out += digits[c & 0xf];
        }
    }
    out.append(s.data() + start, s.size() - start);
    out += '"';
}

} // namespace velk::support
