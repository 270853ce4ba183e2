/*
 * Tests, splits, maps, quotes and parses byte strings, keeping no state between calls. Character
 * work walks the text through decode_utf8, which moves the position past each sequence it reads,
 * so the loops end when that position reaches the size. Parsers and converters return either the
 * value or an untraced exception; errors of number literals are built by number_error, which
 * quotes the input through append_quoted.
 */
#include "ulvo/runtime/common/text.h"

#include <cstring>

#include "support/hex.h"
#include "support/unicode.h"

namespace ulvo::runtime::text {

namespace su = velk::support;

namespace {

// Stops at the first character that fails. An empty text passes, which is why is_alpha and
// is_numeric test for emptiness themselves while is_lower and is_upper do not.
template <class Pred> bool all_chars(std::string_view s, Pred pred) {
    std::size_t pos = 0;
    while (pos < s.size()) {
        if (!pred(su::decode_utf8(s, pos))) {
            return false;
        }
    }
    return true;
}

bool is_ascii(std::string_view s) {
    for (unsigned char c : s) {
        if (c >= 0x80) {
            return false;
        }
    }
    return true;
}

// Only the ASCII path uses From and To: flipping bit 0x20 turns 'A' (0x41) into 'a' (0x61) and
// back, and the range test keeps digits and signs from being changed. One byte of 0x80 or more
// anywhere sends the whole text through Map.
template <char From, char To, class Map> std::string map_case(std::string_view s, Map map) {
    std::string out;
    if (is_ascii(s)) {
        out.resize(s.size());
        for (std::size_t i = 0; i < s.size(); ++i) {
            char c = s[i];
            out[i] = (c >= From && c <= To) ? static_cast<char>(c ^ 0x20) : c;
        }
        return out;
    }
    // Only a first guess, since the result can be longer than the text: a lone bad byte comes back
    // as U+FFFD, three bytes.
    out.reserve(s.size());
    std::size_t pos = 0;
    while (pos < s.size()) {
        su::append_utf8(out, map(su::decode_utf8(s, pos)));
    }
    return out;
}

Untraced value_error(std::string message) {
    return new_exception(kind::ValueError, std::move(message));
}

Untraced number_error(std::string_view method, std::string_view input, std::string_view what) {
    std::string m(method);
    m += ": parsing ";
    append_quoted(m, input);
    m += ": ";
    m += what;
    return value_error(std::move(m));
}

// Whether the underscores of a literal stand only between digits (the base prefix counts as
// a digit).
bool underscores_ok(std::string_view s) {
    // The last thing seen: '^' at the start, '0' for a digit or base prefix, '_' for an
    // underscore, '!' for anything else. An underscore needs '0' before it and a digit after it,
    // so "0x_1f" passes, "1__2" fails at the second underscore and "1_" fails at the final test.
    char saw = '^';
    std::size_t i = 0;
    bool hex = false;
    if (s.size() >= 2 && s[0] == '0') {
        char p = static_cast<char>(s[1] | 0x20);
        if (p == 'b' || p == 'o' || p == 'x') {
            i = 2;
            saw = '0';
            hex = p == 'x';
        }
    }
    for (; i < s.size(); ++i) {
        char c = s[i];
        char l = static_cast<char>(c | 0x20);
        if ((c >= '0' && c <= '9') || (hex && l >= 'a' && l <= 'f')) {
            saw = '0';
            continue;
        }
        if (c == '_') {
            if (saw != '0') {
                return false;
            }
            saw = '_';
            continue;
        }
        if (saw == '_') {
            return false;
        }
        saw = '!';
    }
    return saw != '_';
}

} // namespace

bool is_alpha(std::string_view s) {
    return !s.empty() && all_chars(s, su::is_letter);
}

bool is_numeric(std::string_view s) {
    return !s.empty() && all_chars(s, su::is_number);
}

bool is_lower(std::string_view s) {
    return all_chars(s, [](char32_t c) { return !su::is_letter(c) || su::is_lower(c); });
}

bool is_upper(std::string_view s) {
    return all_chars(s, [](char32_t c) { return !su::is_letter(c) || su::is_upper(c); });
}

std::size_t split_count(std::string_view s, std::string_view sep) {
    std::size_t count = 0;
    if (sep.empty()) {
        for (std::size_t pos = 0; pos < s.size(); ++count) {
            su::decode_utf8(s, pos);
        }
        return count;
    }
    for (std::size_t at = s.find(sep); at != std::string_view::npos;
         at = s.find(sep, at + sep.size())) {
        ++count;
    }
    return count + 1;
}

std::vector<std::string_view> split(std::string_view s, std::string_view sep) {
    // Count first, so the pieces take one allocation; pieces of one character are not counted.
    return split(s, sep, sep.empty() ? 0 : split_count(s, sep));
}

std::vector<std::string_view> split(std::string_view s, std::string_view sep, std::size_t count) {
    std::vector<std::string_view> out;
    out.reserve(count);
    if (sep.empty()) {
        std::size_t pos = 0;
        while (pos < s.size()) {
            std::size_t start = pos;
            su::decode_utf8(s, pos);
            out.push_back(s.substr(start, pos - start));
        }
        return out;
    }
    std::size_t start = 0;
    while (true) {
        std::size_t at = s.find(sep, start);
        // A separator at the very end leaves start equal to the size, and the last piece is then
        // empty: "a," gives "a" and "".
        if (at == std::string_view::npos) {
            out.push_back(s.substr(start));
            return out;
        }
        out.push_back(s.substr(start, at - start));
        start = at + sep.size();
    }
}

std::string to_lower(std::string_view s) {
    return map_case<'A', 'Z'>(s, su::to_lower_simple);
}

std::string to_upper(std::string_view s) {
    return map_case<'a', 'z'>(s, su::to_upper_simple);
}

std::string byte_as_text(uint8_t b) {
    // Bytes from 0x80 up take two bytes here: 0xe9 becomes c3 a9.
    std::string out;
    su::append_utf8(out, b);
    return out;
}

void append_quoted(std::string& out, std::string_view s) {
    static constexpr char digits[] = "0123456789abcdef";
    out += '"';
    std::size_t pos = 0;
    while (pos < s.size()) {
        std::size_t start = pos;
        char32_t c = su::decode_utf8(s, pos);
        // The width tells a bad byte from a real U+FFFD, which takes three bytes in UTF-8. The bad
        // byte is written by its own value, such as \xff, so it is not lost in the replacement
        // character.
        if (c == 0xfffd && pos - start == 1) {
            auto b = static_cast<unsigned char>(s[start]);
            out += "\\x";
            out += digits[b >> 4];
            out += digits[b & 15];
            continue;
        }
        // Tested before is_print, since both of these are printable and would otherwise go out
        // unescaped.
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
            continue;
        }
        if (su::is_print(c)) {
            out.append(s.substr(start, pos - start));
            continue;
        }
        switch (c) {
        case '\a':
            out += "\\a";
            continue;
        case '\b':
            out += "\\b";
            continue;
        case '\f':
            out += "\\f";
            continue;
        case '\n':
            out += "\\n";
            continue;
        case '\r':
            out += "\\r";
            continue;
        case '\t':
            out += "\\t";
            continue;
        case '\v':
            out += "\\v";
            continue;
        default:
            break;
        }
        if (c < 0x20 || c == 0x7f) {
            out += "\\x";
            out += digits[c >> 4];
            out += digits[c & 15];
        } else if (c < 0x10000) {
            out += "\\u";
            for (int sh = 12; sh >= 0; sh -= 4) {
                out += digits[(c >> sh) & 15];
            }
        } else {
            out += "\\U";
            for (int sh = 28; sh >= 0; sh -= 4) {
                out += digits[(c >> sh) & 15];
            }
        }
    }
    out += '"';
}

std::string quoted(std::string_view s) {
    std::string out;
    append_quoted(out, s);
    return out;
}

Checked<uint64_t> read_u64_literal(std::string_view s0, std::string_view method) {
    if (s0.empty()) {
        return tl::unexpected(number_error(method, s0, "invalid syntax"));
    }
    std::string_view s = s0;
    unsigned base = 10;
    if (s[0] == '0') {
        // A prefix counts only with something after it. "0x" alone goes the octal way, where 'x'
        // stands for 33 and is refused as a digit; "0" alone leaves no digits and gives 0.
        char p = s.size() >= 3 ? static_cast<char>(s[1] | 0x20) : 0;
        if (p == 'b' || p == 'o' || p == 'x') {
            base = p == 'b' ? 2 : (p == 'o' ? 8 : 16);
            s.remove_prefix(2);
        } else {
            base = 8;
            s.remove_prefix(1);
        }
    }
    constexpr uint64_t max = ~0ull;
    // The smallest n whose product with base no longer fits 64 bits. For base 10 it is
    // 1844674407370955162; the n one below it still multiplies to 18446744073709551610, after
    // which a digit of 6 or more wraps and is caught by n1 < n.
    const uint64_t cutoff = max / base + 1;
    bool underscores = false;
    uint64_t n = 0;
    for (char c : s) {
        unsigned d;
        char l = static_cast<char>(c | 0x20);
        if (c == '_') {
            underscores = true;
            continue;
        } else if (c >= '0' && c <= '9') {
            d = static_cast<unsigned>(c - '0');
        } else if (l >= 'a' && l <= 'z') {
            d = static_cast<unsigned>(l - 'a' + 10);
        } else {
            return tl::unexpected(number_error(method, s0, "invalid syntax"));
        }
        if (d >= base) {
            return tl::unexpected(number_error(method, s0, "invalid syntax"));
        }
        if (n >= cutoff) {
            return tl::unexpected(number_error(method, s0, "value out of range"));
        }
        n *= base;
        uint64_t n1 = n + d;
        if (n1 < n) {
            return tl::unexpected(number_error(method, s0, "value out of range"));
        }
        n = n1;
    }
    // Checked against s0, prefix included, so that an underscore right after 0x is allowed. It
    // comes after the loop, so a bad digit or an overflow is reported first.
    if (underscores && !underscores_ok(s0)) {
        return tl::unexpected(number_error(method, s0, "invalid syntax"));
    }
    return n;
}

Checked<U256> read_u256_hex(std::string_view s) {
    if (s.empty()) {
        return tl::unexpected(value_error("empty hex string"));
    }
    if (s.size() < 2 || s[0] != '0' || (s[1] != 'x' && s[1] != 'X')) {
        return tl::unexpected(value_error("hex string without 0x prefix"));
    }
    if (s.size() == 2) {
        return tl::unexpected(value_error("hex string \"0x\""));
    }
    // The length test lets "0x0" through as zero, while "0x01" is refused.
    if (s.size() > 3 && s[2] == '0') {
        return tl::unexpected(value_error("hex number with leading zero digits"));
    }
    // 66 is the two prefix characters and 64 digits, so from_hex below can fail only on a
    // character that is no hex digit.
    if (s.size() > 66) {
        return tl::unexpected(value_error("hex number > 256 bits"));
    }
    std::optional<U256> v = U256::from_hex(s.substr(2));
    if (!v) {
        return tl::unexpected(value_error("invalid hex string"));
    }
    return *v;
}

Checked<std::array<uint8_t, 32>> hex_to_id(std::string_view s, std::string_view too_long) {
    auto bytes = su::from_hex(s);
    if (!bytes) {
        return tl::unexpected(value_error("string hex decode failed"));
    }
    std::array<uint8_t, 32> id{};
    const std::size_t n = bytes->size();
    if (n > 32) {
        return tl::unexpected(value_error(std::string(too_long)));
    }
    // An empty vector may have a null data pointer, which memcpy must not be given even for zero
    // bytes; the id then stays all zero.
    if (n != 0) {
        std::memcpy(id.data() + (32 - n), bytes->data(), n);
    }
    return id;
}

Checked<std::array<uint8_t, 32>> bytes_to_id(std::span<const uint8_t> b,
                                             std::string_view too_long) {
    if (b.size() > 32) {
        return tl::unexpected(value_error(std::string(too_long)));
    }
    std::array<uint8_t, 32> id{};
    if (!b.empty()) {
        std::memcpy(id.data() + (32 - b.size()), b.data(), b.size());
    }
    return id;
}

namespace {
// Callers pass at most 8 bytes, as a ninth would push the first out at the top. No bytes give 0.
uint64_t be_word(std::span<const uint8_t> b) {
    uint64_t v = 0;
    for (uint8_t x : b) {
        v = v << 8 | x;
    }
    return v;
}
} // namespace

Checked<uint64_t> bytes_to_u64(std::span<const uint8_t> b) {
    if (b.size() > 8) {
        return tl::unexpected(new_exception(kind::ArithmeticOverflow, "u64 size overflow"));
    }
    return be_word(b);
}

Checked<int64_t> bytes_to_i64(std::span<const uint8_t> b) {
    if (b.size() > 8) {
        return tl::unexpected(new_exception(kind::ArithmeticOverflow, "i64 size overflow"));
    }
    // Shorter input is not sign-extended: one byte ff is 255, while eight bytes ff are -1.
    return static_cast<int64_t>(be_word(b));
}

Checked<U256> bytes_to_u256(std::span<const uint8_t> b) {
    std::optional<U256> v = U256::from_be(b);
    if (!v) {
        return tl::unexpected(new_exception(kind::ArithmeticOverflow, "u256 size overflow"));
    }
    return *v;
}

std::vector<uint8_t> minimal_be(uint64_t v) {
    std::array<uint8_t, 8> be{};
    const std::size_t n = minimal_be(v, be);
    return std::vector<uint8_t>(be.begin(), be.begin() + static_cast<std::ptrdiff_t>(n));
}

std::size_t minimal_be(uint64_t v, std::span<uint8_t, 8> out) {
    // Zero is split off because __builtin_clzll has no defined result for it. For 256 there are 55
    // leading zero bits, so 9 bits in use and (9 + 7) / 8 = 2 bytes, 01 00. Places of out from n
    // on keep what they held.
    const int n = v == 0 ? 0 : (64 - __builtin_clzll(v) + 7) / 8;
    for (int i = 0; i < n; ++i) {
        out[static_cast<std::size_t>(i)] = static_cast<uint8_t>(v >> (8 * (n - 1 - i)));
    }
    return static_cast<std::size_t>(n);
}

} // namespace ulvo::runtime::text
