#include "support/json_reader.h"

#include <cerrno>
#include <charconv>
#include <cstring>

#include <fmt/format.h>

#include "support/hex.h"
#include "support/unicode.h"

namespace velk::support {

std::string JsonError::to_string() const {
    if (!has_position()) {
        return text;
    }
    return fmt::format("{} at line {} column {}", text, line, column);
}

std::string JsonNumber::describe() const {
    switch (kind) {
    case Kind::U64:
        return fmt::format("integer `{}`", u);
    case Kind::I64:
        return fmt::format("integer `{}`", i);
    case Kind::F64:
        break;
    }
    // The shortest digits that read back to the value, never in exponent form.
    char buf[400];
    auto res = std::to_chars(buf, buf + sizeof buf, f, std::chars_format::fixed);
    std::string text(buf, res.ptr);
    if (text.find('.') == std::string::npos) {
        text += ".0";
    }
    return "floating point `" + text + "`";
}

std::string json_record_expectation(std::string_view name) {
    return fmt::format("struct {}", name);
}

std::string json_record_array_expectation(std::string_view name, std::size_t count) {
    return fmt::format("struct {} with {} element{}", name, count, count == 1 ? "" : "s");
}

JsonReader::JsonReader(std::string_view text, int depth_budget)
    : start_(text.data()), cur_(text.data()), end_(text.data() + text.size()),
      depth_(depth_budget) {}

JsonReader::JsonReader(std::FILE* file, std::size_t buffer_size, int depth_budget)
    : depth_(depth_budget), file_(file), buffer_(buffer_size == 0 ? 1 : buffer_size) {
    start_ = cur_ = end_ = buffer_.data();
}

bool JsonReader::refill() {
    if (file_ == nullptr || io_error_) {
        return false;
    }
    if (capturing_) {
        capture_.append(capture_from_, end_);
    }
    base_ += static_cast<std::size_t>(end_ - start_);
    const std::size_t n = std::fread(buffer_.data(), 1, buffer_.size(), file_);
    start_ = cur_ = buffer_.data();
    end_ = start_ + n;
    capture_from_ = start_;
    if (n == 0) {
        if (std::ferror(file_)) {
            io_error_ = custom(std::strerror(errno != 0 ? errno : EIO));
        }
        return false;
    }
    return true;
}

int JsonReader::slow_peek() {
    if (!refill()) {
        return -1;
    }
    return static_cast<unsigned char>(*cur_);
}

int JsonReader::peek() {
    for (;;) {
        int c = peek_raw();
        switch (c) {
        case '\n':
            ++cur_;
            ++line_;
            line_start_ = offset();
            break;
        case ' ':
        case '\t':
        case '\r':
            ++cur_;
            break;
        default:
            return c;
        }
    }
}

JsonError JsonReader::error(std::string text) const {
    return {std::move(text), line_, offset() - line_start_};
}

JsonError JsonReader::peek_error(std::string text) const {
    const std::size_t column = offset() - line_start_;
    return {std::move(text), line_, cur_ != end_ ? column + 1 : column};
}

JsonError JsonReader::fix(JsonError e) const {
    if (!e.has_position()) {
        e.line = line_;
        e.column = offset() - line_start_;
    }
    return e;
}

JsonError JsonReader::invalid_value(std::string_view found, std::string_view expected) {
    return custom(fmt::format("invalid value: {}, expected {}", found, expected));
}

JsonError JsonReader::invalid_length(std::size_t length, std::string_view expected) {
    return custom(fmt::format("invalid length {}, expected {}", length, expected));
}

JsonError JsonReader::invalid_type(std::string_view expected) {
    auto type_error = [&](std::string_view found) {
        return error(fmt::format("invalid type: {}, expected {}", found, expected));
    };
    const int c = peek();
    switch (c) {
    case 'n':
        eat();
        if (auto e = read_literal_rest("ull"); !e) {
            return e.error();
        }
        return type_error("null");
    case 't':
        eat();
        if (auto e = read_literal_rest("rue"); !e) {
            return e.error();
        }
        return type_error("boolean `true`");
    case 'f':
        eat();
        if (auto e = read_literal_rest("alse"); !e) {
            return e.error();
        }
        return type_error("boolean `false`");
    case '"': {
        eat();
        std::string s;
        if (auto e = read_string_rest(&s); !e) {
            return e.error();
        }
        std::string found = "string ";
        append_debug_str(found, s);
        return type_error(found);
    }
    case '[':
        return type_error("sequence");
    case '{':
        return type_error("map");
    default:
        if (c == '-' || (c >= '0' && c <= '9')) {
            auto n = read_number_rest();
            if (!n) {
                return n.error();
            }
            return type_error(n->describe());
        }
        return peek_error("expected value");
    }
}

JsonResult<void> JsonReader::read_literal_rest(std::string_view rest) {
    for (char want : rest) {
        const int c = peek_raw();
        if (c == -1) {
            return json_fail(error("EOF while parsing a value"));
        }
        ++cur_;
        if (c != static_cast<unsigned char>(want)) {
            return json_fail(error("expected ident"));
        }
    }
    return {};
}

JsonResult<std::uint16_t> JsonReader::read_hex4() {
    std::uint16_t v = 0;
    bool bad = false;
    for (int k = 0; k < 4; ++k) {
        const int c = peek_raw();
        if (c == -1) {
            return json_fail(error("EOF while parsing a string"));
        }
        ++cur_;
        const int d = hex_digit_value(static_cast<unsigned char>(c));
        if (d < 0) {
            bad = true;
        }
        v = static_cast<std::uint16_t>((v << 4) | (d < 0 ? 0 : d));
    }
    if (bad) {
        return json_fail(error("invalid escape"));
    }
    return v;
}

JsonResult<void> JsonReader::read_escape(std::string* out) {
    const int c = peek_raw();
    if (c == -1) {
        return json_fail(error("EOF while parsing a string"));
    }
    ++cur_;
    char plain = 0;
    switch (c) {
    case '"':
        plain = '"';
        break;
    case '\\':
        plain = '\\';
        break;
    case '/':
        plain = '/';
        break;
    case 'b':
        plain = '\b';
        break;
    case 'f':
        plain = '\f';
        break;
    case 'n':
        plain = '\n';
        break;
    case 'r':
        plain = '\r';
        break;
    case 't':
        plain = '\t';
        break;
    case 'u':
        break;
    default:
        return json_fail(error("invalid escape"));
    }
    if (plain != 0) {
        if (out) {
            *out += plain;
        }
        return {};
    }
    auto n1 = read_hex4();
    if (!n1) {
        return json_fail(std::move(n1.error()));
    }
    char32_t cp = *n1;
    if (cp >= 0xDC00 && cp <= 0xDFFF) {
        return json_fail(error("lone leading surrogate in hex escape"));
    }
    if (cp >= 0xD800 && cp <= 0xDBFF) {
        for (char want : {'\\', 'u'}) {
            const int next = peek_raw();
            if (next == -1) {
                return json_fail(error("EOF while parsing a string"));
            }
            ++cur_;
            if (next != want) {
                return json_fail(error("unexpected end of hex escape"));
            }
        }
        auto n2 = read_hex4();
        if (!n2) {
            return json_fail(std::move(n2.error()));
        }
        if (*n2 < 0xDC00 || *n2 > 0xDFFF) {
            return json_fail(error("lone leading surrogate in hex escape"));
        }
        cp = 0x10000 + ((cp - 0xD800) << 10) + (*n2 - 0xDC00);
    }
    if (out) {
        append_utf8(*out, cp);
    }
    return {};
}

namespace {
// Characters that end a plain run inside a string.
constexpr std::array<bool, 256> kStringStop = [] {
    std::array<bool, 256> t{};
    for (int i = 0; i < 0x20; ++i) {
        t[i] = true;
    }
    t['"'] = true;
    t['\\'] = true;
    for (int i = 0x80; i < 0x100; ++i) {
        t[i] = true;
    }
    return t;
}();
} // namespace

JsonResult<void> JsonReader::read_string_rest(std::string* out) {
    // Skipped strings are still checked, UTF-8 included, through the scratch text.
    std::string& text = out ? *out : scratch_;
    text.clear();
    bool high = false;
    for (;;) {
        const char* run = cur_;
        while (cur_ != end_ && !kStringStop[static_cast<unsigned char>(*cur_)]) {
            ++cur_;
        }
        text.append(run, cur_);
        const int c = peek_raw();
        if (c == -1) {
            return json_fail(error("EOF while parsing a string"));
        }
        if (!kStringStop[static_cast<unsigned char>(c)]) {
            continue; // the buffer ended inside a plain run
        }
        ++cur_;
        if (c == '"') {
            break;
        }
        if (c == '\\') {
            if (auto e = read_escape(&text); !e) {
                return e;
            }
        } else if (c >= 0x80) {
            high = true;
            text += static_cast<char>(c);
        } else {
            return json_fail(
                error("control character (\\u0000-\\u001F) found while parsing a string"));
        }
    }
    if (high && !is_valid_utf8(text)) {
        return json_fail(error("invalid unicode code point"));
    }
    return {};
}

JsonResult<JsonNumber> JsonReader::read_number_rest() {
    char digits[64];
    std::string long_text;
    std::size_t n = 0;
    auto put = [&](char c) {
        if (n < sizeof digits) {
            digits[n++] = c;
        } else {
            if (long_text.empty()) {
                long_text.assign(digits, n);
            }
            long_text += c;
        }
    };
    auto is_digit = [](int c) { return c >= '0' && c <= '9'; };
    bool negative = false;
    if (peek_raw() == '-') {
        negative = true;
        ++cur_;
        put('-');
    }
    int c = peek_raw();
    if (c == -1) {
        return json_fail(error("EOF while parsing a value"));
    }
    ++cur_;
    if (!is_digit(c)) {
        return json_fail(error("invalid number"));
    }
    put(static_cast<char>(c));
    // Significant integer digits and the exponent decide overflow from underflow.
    long long int_digits = c == '0' ? 0 : 1;
    bool fits = true;
    std::uint64_t significand = static_cast<std::uint64_t>(c - '0');
    if (c == '0') {
        if (is_digit(peek_raw())) {
            return json_fail(peek_error("invalid number"));
        }
    } else {
        while (is_digit(c = peek_raw())) {
            ++cur_;
            put(static_cast<char>(c));
            ++int_digits;
            const auto d = static_cast<std::uint64_t>(c - '0');
            if (significand > (std::numeric_limits<std::uint64_t>::max() - d) / 10) {
                fits = false;
            } else {
                significand = significand * 10 + d;
            }
        }
    }
    bool is_float = false;
    long long leading_frac_zeros = 0;
    bool frac_nonzero = false;
    if (peek_raw() == '.') {
        is_float = true;
        ++cur_;
        put('.');
        c = peek_raw();
        if (!is_digit(c)) {
            return json_fail(c == -1 ? peek_error("EOF while parsing a value")
                                     : peek_error("invalid number"));
        }
        while (is_digit(c = peek_raw())) {
            ++cur_;
            put(static_cast<char>(c));
            if (c != '0') {
                frac_nonzero = true;
            } else if (!frac_nonzero) {
                ++leading_frac_zeros;
            }
        }
    }
    long long exponent = 0;
    c = peek_raw();
    if (c == 'e' || c == 'E') {
        is_float = true;
        ++cur_;
        put('e');
        c = peek_raw();
        bool exp_negative = false;
        if (c == '+' || c == '-') {
            exp_negative = c == '-';
            ++cur_;
            put(static_cast<char>(c));
        }
        c = peek_raw();
        if (c == -1) {
            return json_fail(error("EOF while parsing a value"));
        }
        ++cur_;
        if (!is_digit(c)) {
            return json_fail(error("invalid number"));
        }
        put(static_cast<char>(c));
        exponent = c - '0';
        while (is_digit(c = peek_raw())) {
            ++cur_;
            put(static_cast<char>(c));
            if (exponent < 1'000'000'000) {
                exponent = exponent * 10 + (c - '0');
            }
        }
        if (exp_negative) {
            exponent = -exponent;
        }
    }
    JsonNumber out;
    if (!is_float && fits) {
        if (!negative) {
            out.kind = JsonNumber::Kind::U64;
            out.u = significand;
            return out;
        }
        if (significand != 0 && significand <= std::uint64_t{1} << 63) {
            out.kind = JsonNumber::Kind::I64;
            out.i = static_cast<std::int64_t>(0 - significand);
            return out;
        }
    }
    out.kind = JsonNumber::Kind::F64;
    const char* first = long_text.empty() ? digits : long_text.data();
    const char* last = long_text.empty() ? digits + n : long_text.data() + long_text.size();
    auto res = std::from_chars(first, last, out.f);
    if (res.ec == std::errc::result_out_of_range) {
        const bool zero = int_digits == 0 && !frac_nonzero;
        // The decimal exponent of the leading digit tells overflow from underflow.
        const long long magnitude =
            int_digits > 0 ? int_digits - 1 + exponent : exponent - leading_frac_zeros - 1;
        if (!zero && magnitude > 0) {
            return json_fail(error("number out of range"));
        }
        out.f = negative ? -0.0 : 0.0;
    } else if (res.ec != std::errc{}) {
        return json_fail(error("invalid number"));
    }
    return out;
}

JsonResult<std::string> JsonReader::read_string(std::string_view expected) {
    std::string out;
    if (auto e = read_string_into(out, expected); !e) {
        return json_fail(std::move(e.error()));
    }
    return out;
}

JsonResult<void> JsonReader::read_string_into(std::string& out, std::string_view expected) {
    const int c = peek();
    if (c == -1) {
        return json_fail(peek_error("EOF while parsing a value"));
    }
    if (c != '"') {
        return json_fail(invalid_type(expected));
    }
    eat();
    return read_string_rest(&out);
}

JsonResult<bool> JsonReader::read_bool(std::string_view expected) {
    const int c = peek();
    if (c == -1) {
        return json_fail(peek_error("EOF while parsing a value"));
    }
    if (c == 't' || c == 'f') {
        eat();
        if (auto e = read_literal_rest(c == 't' ? "rue" : "alse"); !e) {
            return json_fail(std::move(e.error()));
        }
        return c == 't';
    }
    return json_fail(invalid_type(expected));
}

JsonResult<JsonNumber> JsonReader::read_number(std::string_view expected) {
    const int c = peek();
    if (c == -1) {
        return json_fail(peek_error("EOF while parsing a value"));
    }
    if (c == '-' || (c >= '0' && c <= '9')) {
        return read_number_rest();
    }
    return json_fail(invalid_type(expected));
}

JsonResult<std::uint64_t> JsonReader::read_unsigned(std::uint64_t max, std::string_view expected) {
    auto n = read_number(expected);
    if (!n) {
        return json_fail(std::move(n.error()));
    }
    switch (n->kind) {
    case JsonNumber::Kind::U64:
        if (n->u <= max) {
            return n->u;
        }
        return json_fail(fix(invalid_value(n->describe(), expected)));
    case JsonNumber::Kind::I64:
        return json_fail(fix(invalid_value(n->describe(), expected)));
    case JsonNumber::Kind::F64:
        break;
    }
    return json_fail(error(fmt::format("invalid type: {}, expected {}", n->describe(), expected)));
}

JsonResult<bool> JsonReader::read_null() {
    const int c = peek();
    if (c != 'n') {
        return false;
    }
    eat();
    if (auto e = read_literal_rest("ull"); !e) {
        return json_fail(std::move(e.error()));
    }
    return true;
}

JsonResult<void> JsonReader::enter() {
    if (--depth_ == 0) {
        ++depth_;
        return json_fail(peek_error("recursion limit exceeded"));
    }
    eat();
    return {};
}

JsonResult<bool> JsonReader::next_key(std::string& key, bool& first) {
    int c = peek();
    if (c == '}') {
        return false;
    }
    if (c == ',' && !first) {
        eat();
        c = peek();
    } else if (c == -1) {
        return json_fail(peek_error("EOF while parsing an object"));
    } else if (first) {
        first = false;
    } else {
        return json_fail(peek_error("expected `,` or `}`"));
    }
    if (c == '}') {
        return json_fail(peek_error("trailing comma"));
    }
    if (c == -1) {
        return json_fail(peek_error("EOF while parsing a value"));
    }
    if (c != '"') {
        return json_fail(peek_error("key must be a string"));
    }
    eat();
    if (auto e = read_string_rest(&key); !e) {
        return json_fail(std::move(e.error()));
    }
    return true;
}

JsonResult<void> JsonReader::colon() {
    const int c = peek();
    if (c == ':') {
        eat();
        return {};
    }
    return json_fail(c == -1 ? peek_error("EOF while parsing an object")
                             : peek_error("expected `:`"));
}

JsonResult<bool> JsonReader::next_element(bool& first) {
    int c = peek();
    if (c == ']') {
        return false;
    }
    if (c == ',' && !first) {
        eat();
        c = peek();
    } else if (c == -1) {
        return json_fail(peek_error("EOF while parsing a list"));
    } else if (first) {
        first = false;
    } else {
        return json_fail(peek_error("expected `,` or `]`"));
    }
    if (c == ']') {
        return json_fail(peek_error("trailing comma"));
    }
    if (c == -1) {
        return json_fail(peek_error("EOF while parsing a value"));
    }
    return true;
}

JsonResult<void> JsonReader::end_object() {
    const int c = peek();
    if (c == '}') {
        eat();
        return {};
    }
    if (c == ',') {
        return json_fail(peek_error("trailing comma"));
    }
    return json_fail(c == -1 ? peek_error("EOF while parsing an object")
                             : peek_error("trailing characters"));
}

JsonResult<void> JsonReader::end_array() {
    int c = peek();
    if (c == ']') {
        eat();
        return {};
    }
    if (c == ',') {
        eat();
        c = peek();
        return json_fail(c == ']' ? peek_error("trailing comma")
                                  : peek_error("trailing characters"));
    }
    return json_fail(c == -1 ? peek_error("EOF while parsing a list")
                             : peek_error("trailing characters"));
}

JsonError JsonReader::close_after_error(char closer, JsonError e) {
    if (e.has_position()) {
        return e;
    }
    int c = peek();
    if (c == closer) {
        eat();
    } else if (closer == ']' && c == ',') {
        eat();
        peek();
    }
    return fix(std::move(e));
}

JsonResult<void> JsonReader::skip(bool count_depth) {
    const int c = peek();
    switch (c) {
    case -1:
        return json_fail(peek_error("EOF while parsing a value"));
    case 'n':
        eat();
        return read_literal_rest("ull");
    case 't':
        eat();
        return read_literal_rest("rue");
    case 'f':
        eat();
        return read_literal_rest("alse");
    case '"':
        eat();
        return read_string_rest(nullptr);
    case '[':
    case '{': {
        // Dropped values may nest without limit, so the open compounds are counted here
        // rather than by recursion.
        if (count_depth) {
            if (auto e = enter(); !e) {
                return e;
            }
        } else {
            eat();
        }
        std::vector<char> open{static_cast<char>(c)};
        std::vector<bool> firsts{true};
        std::string key;
        while (!open.empty()) {
            bool first = firsts.back();
            JsonResult<bool> more = open.back() == '{' ? next_key(key, first) : next_element(first);
            firsts.back() = first;
            if (!more) {
                return json_fail(std::move(more.error()));
            }
            if (!*more) {
                eat();
                if (count_depth) {
                    leave();
                }
                open.pop_back();
                firsts.pop_back();
                continue;
            }
            if (open.back() == '{') {
                if (auto e = colon(); !e) {
                    return e;
                }
            }
            const int v = peek();
            if (v == '[' || v == '{') {
                if (count_depth) {
                    if (auto e = enter(); !e) {
                        return e;
                    }
                } else {
                    eat();
                }
                open.push_back(static_cast<char>(v));
                firsts.push_back(true);
            } else if (auto s = skip(false); !s) {
                return s;
            }
        }
        return {};
    }
    default:
        if (c == '-' || (c >= '0' && c <= '9')) {
            auto n = read_number_rest();
            if (!n && n.error().text != "number out of range") {
                return json_fail(std::move(n.error()));
            }
            return {};
        }
        return json_fail(peek_error("expected value"));
    }
}

JsonResult<void> JsonReader::skip_value() {
    return skip(false);
}

JsonResult<std::string> JsonReader::capture_value() {
    peek();
    capturing_ = true;
    capture_.clear();
    capture_from_ = cur_;
    const int depth = depth_;
    auto s = skip(true);
    capturing_ = false;
    if (!s) {
        depth_ = depth;
        return json_fail(std::move(s.error()));
    }
    std::string out = std::move(capture_);
    out.append(capture_from_, cur_);
    return out;
}

JsonResult<void> JsonReader::finish() {
    if (peek() != -1) {
        return json_fail(peek_error("trailing characters"));
    }
    return {};
}

} // namespace velk::support
