/*
 * Decides which kind of value a plain YAML scalar spells, and words that value for error messages.
 * `classify_plain` tries the forms in a fixed order, null, boolean, zero-led digits, integer, then
 * floating point, and what fits none stays text. The order carries meaning, since the
 * floating-point form would also accept plain integers and zero-led digits. The parsers share no
 * state and write their output only on success, so a failed attempt leaves the caller's value as
 * it was.
 */
#include "ulvo/manifest/de/yaml_scalar.h"

#include <charconv>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "support/hex.h"
#include "support/json_reader.h"
#include "support/unicode.h"

namespace ulvo::manifest {

namespace {

std::string u128_text(YamlU128 v) {
    char buf[48];
    char* p = buf + sizeof buf;
    // Digits are written from the back, and the test at the end gives "0" for zero. The largest
    // value has 39 digits, which fit the buffer.
    do {
        *--p = static_cast<char>('0' + static_cast<int>(v % 10));
        v /= 10;
    } while (v != 0);
    return std::string(p, buf + sizeof buf);
}

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

} // namespace

bool null_word(std::string_view t) {
    return t.empty() || t == "~" || t == "null" || t == "Null" || t == "NULL";
}

int bool_word(std::string_view t) {
    if (t == "true" || t == "True" || t == "TRUE") {
        return 1;
    }
    if (t == "false" || t == "False" || t == "FALSE") {
        return 0;
    }
    return -1;
}

bool integer_form(std::string_view t, YamlU128& out) {
    unsigned base = 10;
    // "0x1F" goes on as "1F" in base 16. The prefixes are lower case only: "0X1F" falls to the
    // next branch and is refused, as is "010", while a lone "0" passes both.
    if (t.size() >= 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'o' || t[1] == 'b')) {
        base = t[1] == 'x' ? 16 : t[1] == 'o' ? 8 : 2;
        t.remove_prefix(2);
    } else if (t.size() > 1 && t[0] == '0') {
        return false;
    }
    if (t.empty()) {
        return false;
    }
    YamlU128 v = 0;
    const YamlU128 max = ~YamlU128{0};
    for (char c : t) {
        const int v16 = velk::support::hex_digit_value(static_cast<unsigned char>(c));
        const auto d = static_cast<unsigned>(v16);
        if (v16 < 0 || d >= base) {
            return false;
        }
        // Tests for overflow before multiplying. The maximum ends in 455: with digit 5 the
        // quotient ends in 145, so a `v` equal to it still fits; with digit 6 it ends in 144 and
        // the same `v` is refused.
        if (v > (max - d) / base) {
            return false;
        }
        v = v * base + d;
    }
    out = v;
    return true;
}

bool float_form(std::string_view t, double& out) {
    static constexpr std::string_view kPosInf[] = {".inf",  ".Inf",  ".INF",
                                                   "+.inf", "+.Inf", "+.INF"};
    static constexpr std::string_view kNegInf[] = {"-.inf", "-.Inf", "-.INF"};
    for (auto w : kPosInf) {
        if (t == w) {
            out = std::numeric_limits<double>::infinity();
            return true;
        }
    }
    for (auto w : kNegInf) {
        if (t == w) {
            out = -std::numeric_limits<double>::infinity();
            return true;
        }
    }
    if (t == ".nan" || t == ".NaN" || t == ".NAN") {
        out = std::numeric_limits<double>::quiet_NaN();
        return true;
    }
    // `from_chars` takes no leading plus, so it is dropped here. Without the second check "+-1"
    // would then read as -1.
    if (!t.empty() && t[0] == '+') {
        t.remove_prefix(1);
        if (!t.empty() && (t[0] == '+' || t[0] == '-')) {
            return false;
        }
    }
    // [-] digits [. digits] [(e|E) [+|-] digits], at least one mantissa digit.
    std::size_t i = 0;
    if (i < t.size() && t[i] == '-') {
        ++i;
    }
    // Counts digits on both sides of the point, so "5." and ".5" pass but "." and "-" do not.
    std::size_t digits = 0;
    while (i < t.size() && is_digit(t[i])) {
        ++i;
        ++digits;
    }
    if (i < t.size() && t[i] == '.') {
        ++i;
        while (i < t.size() && is_digit(t[i])) {
            ++i;
            ++digits;
        }
    }
    if (digits == 0) {
        return false;
    }
    if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
        ++i;
        if (i < t.size() && (t[i] == '+' || t[i] == '-')) {
            ++i;
        }
        std::size_t exp = 0;
        while (i < t.size() && is_digit(t[i])) {
            ++i;
            ++exp;
        }
        if (exp == 0) {
            return false;
        }
    }
    if (i != t.size()) {
        return false;
    }
    double v = 0;
    // The scan above has already kept out words such as "inf", which `from_chars` would accept. A
    // value out of range, such as "1e400", is refused and so ends as text.
    auto res = std::from_chars(t.data(), t.data() + t.size(), v);
    if (res.ec != std::errc{} || res.ptr != t.data() + t.size() || !std::isfinite(v)) {
        return false;
    }
    out = v;
    return true;
}

bool leading_zero_digits(std::string_view t) {
    if (!t.empty() && (t[0] == '+' || t[0] == '-')) {
        t.remove_prefix(1);
    }
    // The length is taken without the sign: "-0" is no match, "-00" is. "0.5" and "0x10" fail on a
    // later character.
    if (t.size() < 2 || t[0] != '0') {
        return false;
    }
    for (char c : t) {
        if (c < '0' || c > '9') {
            return false;
        }
    }
    return true;
}

PlainScalar classify_plain(std::string_view t) {
    PlainScalar s;
    if (null_word(t)) {
        s.kind = PlainScalar::Kind::Null;
        return s;
    }
    if (const int b = bool_word(t); b >= 0) {
        s.kind = PlainScalar::Kind::Bool;
        s.boolean = b == 1;
        return s;
    }
    // Must come before the floating-point attempt, which would turn "007" into 7.
    if (leading_zero_digits(t)) {
        return s;
    }
    std::string_view digits = t;
    bool negative = false;
    if (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) {
        negative = digits[0] == '-';
        digits.remove_prefix(1);
    }
    YamlU128 mag = 0;
    if (integer_form(digits, mag)) {
        const YamlU128 i128_min_mag = YamlU128{1} << 127;
        // A negative integer reaches down to -2^127, a positive one up to 2^128 - 1. Decimal
        // digits beyond that go on to the floating-point form; overlong "0x" digits end as text.
        if (!negative || mag <= i128_min_mag) {
            s.kind = PlainScalar::Kind::Int;
            s.negative = negative; // "-0" too: no unsigned reader takes a sign
            s.magnitude = mag;
            return s;
        }
    }
    if (float_form(t, s.number)) {
        s.kind = PlainScalar::Kind::Float;
        return s;
    }
    return s;
}

// Refuses "-0" as well, because the sign flag is tested rather than the value.
bool PlainScalar::as_u64(std::uint64_t& out) const {
    if (kind != Kind::Int || negative || magnitude > std::numeric_limits<std::uint64_t>::max()) {
        return false;
    }
    out = static_cast<std::uint64_t>(magnitude);
    return true;
}

std::string PlainScalar::describe(std::string_view text) const {
    switch (kind) {
    case Kind::Null:
        return "unit value";
    case Kind::Bool:
        return boolean ? "boolean `true`" : "boolean `false`";
    case Kind::Int: {
        // Zero loses its sign here, so "-0" is described as integer `0`.
        const std::string digits =
            fmt::format("{}{}", negative && magnitude != 0 ? "-" : "", u128_text(magnitude));
        // The 64-bit range is signed for negatives and unsigned otherwise: 18446744073709551615 is
        // given bare, one more gets "as u128".
        const bool fits = negative ? magnitude <= (YamlU128{1} << 63)
                                   : magnitude <= std::numeric_limits<std::uint64_t>::max();
        if (fits) {
            return fmt::format("integer `{}`", digits);
        }
        return fmt::format("integer `{}` as {}", digits, negative ? "i128" : "u128");
    }
    case Kind::Float:
        if (std::isnan(number)) {
            return "floating point `NaN`";
        }
        if (std::isinf(number)) {
            return number > 0 ? "floating point `inf`" : "floating point `-inf`";
        }
        // Finite numbers are worded by the JSON reader's own description, so both sources report
        // them alike.
        return velk::support::JsonNumber{velk::support::JsonNumber::Kind::F64, 0, 0, number}
            .describe();
    case Kind::Text:
        break;
    }
    return describe_string(text);
}

std::string describe_string(std::string_view text) {
    std::string out = "string ";
    velk::support::append_debug_str(out, text);
    return out;
}

} // namespace ulvo::manifest
