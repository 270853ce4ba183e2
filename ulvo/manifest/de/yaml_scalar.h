#pragma once

// What a plain YAML scalar reads as: null, boolean, integer, floating point number or text.

#include <cstdint>
#include <string>
#include <string_view>

namespace ulvo::manifest {

__extension__ typedef unsigned __int128 YamlU128;

struct PlainScalar {
    enum class Kind : std::uint8_t { Null, Bool, Int, Float, Text };
    Kind kind = Kind::Text;
    bool boolean = false;
    bool negative = false; // Int: the magnitude is below 0
    YamlU128 magnitude = 0;
    double number = 0; // Float

    /// Int: the value, when it is not negative and fits 64 bits.
    bool as_u64(std::uint64_t& out) const;
    /// "unit value", "boolean `true`", "integer `5`", "integer `{}` as u128" beyond 64 bits
    /// (i128 when negative), "floating point `1.5`"; text gives `string "..."`.
    std::string describe(std::string_view text) const;
};

/// The forms of a plain untagged scalar: the null words and the empty text, the boolean
/// words, integers of 128 bits (optional sign, decimal or "0x", "0o", "0b"), finite decimal
/// numbers and the infinity and not-a-number words. A digit string of two or more digits
/// that begins with 0 is text.
PlainScalar classify_plain(std::string_view text);
/// A digit string of two or more digits that begins with 0, with an optional sign.
bool leading_zero_digits(std::string_view text);

/// Integer forms without any sign.
bool integer_form(std::string_view text, YamlU128& out);
/// The floating-point forms (finite decimals, ".inf", ".nan" words).
bool float_form(std::string_view text, double& out);
bool null_word(std::string_view text);
/// "true", "True", "TRUE" (1), "false", "False", "FALSE" (0), else -1.
int bool_word(std::string_view text);

/// `string "..."` with the text's escapes.
std::string describe_string(std::string_view text);

} // namespace ulvo::manifest
