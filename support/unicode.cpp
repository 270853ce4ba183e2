/*
 * Classifies, case-maps, trims, converts and escapes Unicode text. Classes and case mappings
 * settle ASCII by comparison and search sorted tables for the rest. Malformed bytes are treated in
 * two ways: decode_utf8 yields U+FFFD and steps one byte, and trimming, UTF-32 conversion and
 * debug strings build on it; utf8_sequence_length measures a whole ill-formed prefix, and
 * validation and lossy repair build on that, with ascii_end skipping the plain runs between calls.
 */
#include "support/unicode.h"

#include <algorithm>
#include <cstdint>

#include "support/unicode_data.h"
#include "support/words.h"

namespace velk::support {

namespace {

// Finds the first range that starts after c, so only the one before it can hold c. With ranges
// 10-20 and 30-40, c = 25 stops at the second and fails 25 <= 20. Ranges must be sorted and
// disjoint, with last included; an empty table gives false.
bool in_ranges(const CodePointRange* ranges, std::size_t count, char32_t c) {
    const CodePointRange* end = ranges + count;
    const CodePointRange* it = std::upper_bound(
        ranges, end, c, [](char32_t v, const CodePointRange& r) { return v < r.first; });
    return it != ranges && c <= (it - 1)->last;
}

// The map must be sorted by from. The search may stop at a larger entry, hence the equality test;
// a character without an entry maps to itself.
char32_t map_case(const CaseMapping* map, std::size_t count, char32_t c) {
    const CaseMapping* end = map + count;
    const CaseMapping* it =
        std::lower_bound(map, end, c, [](const CaseMapping& m, char32_t v) { return m.from < v; });
    return it != end && it->from == c ? it->to : c;
}

} // namespace

// False for the double quote and backslash too: append_debug_char deals with those before it asks.
bool debug_escaped(char32_t c) {
    if (c >= 0x20 && c < 0x7f) {
        return false;
    }
    return in_ranges(debug_escaped_ranges, debug_escaped_range_count, c);
}

bool is_letter(char32_t c) {
    if (c < 0x80) {
        // Setting bit 0x20 folds upper case onto lower: 'A' 0x41 becomes 0x61. The neighbours stay
        // out, '@' becoming 0x60 and '[' 0x7b.
        return (c | 0x20) >= 'a' && (c | 0x20) <= 'z';
    }
    return in_ranges(letter_ranges, letter_range_count, c);
}

bool is_number(char32_t c) {
    if (c < 0x80) {
        return c >= '0' && c <= '9';
    }
    return in_ranges(number_ranges, number_range_count, c);
}

bool is_upper(char32_t c) {
    if (c < 0x80) {
        return c >= 'A' && c <= 'Z';
    }
    return in_ranges(upper_ranges, upper_range_count, c);
}

bool is_lower(char32_t c) {
    if (c < 0x80) {
        return c >= 'a' && c <= 'z';
    }
    return in_ranges(lower_ranges, lower_range_count, c);
}

bool is_print(char32_t c) {
    if (c < 0x80) {
        return c >= 0x20 && c < 0x7f;
    }
    return in_ranges(print_ranges, print_range_count, c);
}

char32_t to_upper_simple(char32_t c) {
    if (c < 0x80) {
        return c >= 'a' && c <= 'z' ? c - 0x20 : c;
    }
    return map_case(upper_mappings, upper_mapping_count, c);
}

char32_t to_lower_simple(char32_t c) {
    if (c < 0x80) {
        return c >= 'A' && c <= 'Z' ? c + 0x20 : c;
    }
    return map_case(lower_mappings, lower_mapping_count, c);
}

bool is_white_space(char32_t c) {
    if (c < 0x80) {
        return c == ' ' || (c >= 0x09 && c <= 0x0d);
    }
    return in_ranges(white_space_ranges, white_space_range_count, c);
}

// The result is a view into text, whose bytes must outlive it. Malformed bytes decode to U+FFFD,
// which is no white space, so they stop the trimming.
std::string_view trim_white_space(std::string_view text) {
    // These starting values leave first at or past end when no other character is found, which
    // gives the empty view.
    std::size_t first = text.size();
    std::size_t end = 0;
    for (std::size_t pos = 0; pos < text.size();) {
        const std::size_t at = pos;
        if (!is_white_space(decode_utf8(text, pos))) {
            // For " a b " the 'a' sets first to 1 and end to 2, then the 'b' moves end to 4, so
            // three bytes are kept.
            first = std::min(first, at);
            end = pos;
        }
    }
    return first < end ? text.substr(first, end - first) : std::string_view{};
}

void append_utf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        // For U+00E9, 0xe9 >> 6 is 3 and gives 0xc3; the low six bits, 0x29, give 0xa9.
        out += static_cast<char>(0xc0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3f));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xe0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3f));
        out += static_cast<char>(0x80 | (c & 0x3f));
    } else {
        out += static_cast<char>(0xf0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3f));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3f));
        out += static_cast<char>(0x80 | (c & 0x3f));
    }
}

// Needs pos < s.size(). Every path moves pos forward, so callers' loops end; after a bad sequence
// it moves by one, and the next byte is tried as a lead.
char32_t decode_utf8(std::string_view s, std::size_t& pos) {
    constexpr char32_t bad = 0xfffd;
    auto b = static_cast<unsigned char>(s[pos]);
    if (b < 0x80) {
        ++pos;
        return b;
    }
    std::size_t len;
    char32_t c;
    char32_t min;
    // 0xc0 and 0xc1 could begin only overlong forms, so they fall to the last branch with stray
    // continuation bytes and 0xf5 upward.
    if (b >= 0xc2 && b < 0xe0) {
        len = 2, c = b & 0x1f, min = 0x80;
    } else if (b >= 0xe0 && b < 0xf0) {
        len = 3, c = b & 0x0f, min = 0x800;
    } else if (b >= 0xf0 && b < 0xf5) {
        len = 4, c = b & 0x07, min = 0x10000;
    } else {
        ++pos;
        return bad;
    }
    if (pos + len > s.size()) {
        ++pos;
        return bad;
    }
    for (std::size_t k = 1; k < len; ++k) {
        auto n = static_cast<unsigned char>(s[pos + k]);
        if ((n & 0xc0) != 0x80) {
            ++pos;
            return bad;
        }
        c = (c << 6) | (n & 0x3f);
    }
    // min catches overlong forms: e0 80 af gives 0x2f, below 0x800. The upper bound is needed
    // because a lead of 0xf4 can reach 0x13ffff.
    if (c < min || c > 0x10ffff || (c >= 0xd800 && c < 0xe000)) {
        ++pos;
        return bad;
    }
    pos += len;
    return c;
}

std::u32string to_utf32(std::string_view utf8) {
    std::u32string out;
    // Each character takes at least one byte, so this is room enough.
    out.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size();) {
        out += decode_utf8(utf8, i);
    }
    return out;
}

std::string to_utf8(std::u32string_view chars) {
    std::string out;
    out.reserve(chars.size());
    for (char32_t c : chars) {
        append_utf8(out, c);
    }
    return out;
}

void append_debug_char(std::string& out, char32_t c) {
    switch (c) {
    case '"':
        out += "\\\"";
        return;
    case '\\':
        out += "\\\\";
        return;
    case 0:
        out += "\\0";
        return;
    case '\t':
        out += "\\t";
        return;
    case '\n':
        out += "\\n";
        return;
    case '\r':
        out += "\\r";
        return;
    default:
        break;
    }
    if (!debug_escaped(c)) {
        append_utf8(out, c);
        return;
    }
    static constexpr char digits[] = "0123456789abcdef";
    out += "\\u{";
    // Six hex digits cover 0x10ffff. Leading zeros are skipped, but never the last digit: 0x301
    // starts at shift 8 and gives 301.
    int shift = 20;
    while (shift > 0 && ((c >> shift) & 0xf) == 0) {
        shift -= 4;
    }
    for (; shift >= 0; shift -= 4) {
        out += digits[(c >> shift) & 0xf];
    }
    out += '}';
}

void append_debug_str(std::string& out, std::string_view utf8) {
    out += '"';
    std::size_t i = 0;
    while (i < utf8.size()) {
        // Runs of plain ASCII go out in one piece.
        std::size_t start = i;
        while (i < utf8.size()) {
            auto b = static_cast<unsigned char>(utf8[i]);
            // Bytes from 0x80 up end the run, so a multi-byte character reaches decode_utf8 at its
            // lead.
            if (b < 0x20 || b >= 0x7f || b == '"' || b == '\\') {
                break;
            }
            ++i;
        }
        out.append(utf8.data() + start, i - start);
        if (i < utf8.size()) {
            append_debug_char(out, decode_utf8(utf8, i));
        }
    }
    out += '"';
}

std::string debug_char_literal(char32_t c) {
    std::string out = "'";
    if (c == '\'') {
        out += "\\'";
    } else if (c == '"') {
        // Added directly, since append_debug_char would put a backslash before it.
        out += '"';
    } else {
        append_debug_char(out, c);
    }
    out += '\'';
    return out;
}

std::string debug_str(std::string_view utf8) {
    std::string out;
    append_debug_str(out, utf8);
    return out;
}

// Length of the well-formed sequence at `pos`, or 0 with `bad` set to the length of
// the ill-formed prefix that is replaced as one unit.
std::size_t utf8_sequence_length(std::string_view s, std::size_t pos, std::size_t& bad) {
    const auto b0 = static_cast<unsigned char>(s[pos]);
    // Also set when a length is returned, so bad has a meaning only with a result of 0.
    bad = 1;
    if (b0 < 0x80) {
        return 1;
    }
    std::size_t len = 0;
    // Bounds for the second byte alone, which rule out bad values without decoding: after 0xE0
    // anything below 0xA0 is overlong, after 0xED anything above 0x9F is a surrogate, and after
    // 0xF4 anything above 0x8F passes 0x10FFFF.
    unsigned char lo = 0x80;
    unsigned char hi = 0xBF;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        len = 2;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        len = 3;
        if (b0 == 0xE0) {
            lo = 0xA0;
        } else if (b0 == 0xED) {
            hi = 0x9F;
        }
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        len = 4;
        if (b0 == 0xF0) {
            lo = 0x90;
        } else if (b0 == 0xF4) {
            hi = 0x8F;
        }
    } else {
        return 0;
    }
    for (std::size_t i = 1; i < len; ++i) {
        if (pos + i >= s.size()) {
            bad = i;
            return 0;
        }
        const auto b = static_cast<unsigned char>(s[pos + i]);
        const unsigned char min = i == 1 ? lo : 0x80;
        const unsigned char max = i == 1 ? hi : 0xBF;
        if (b < min || b > max) {
            // The offending byte is left out of the prefix, as it may begin a sequence itself: in
            // e2 82 62 the check fails at i = 2, and 62 is kept.
            bad = i;
            return 0;
        }
    }
    return len;
}

namespace {
// The end of the run of ASCII bytes that begins at `pos`, eight bytes at a time.
std::size_t ascii_end(std::string_view bytes, std::size_t pos) {
    // A word is loaded only where eight bytes remain. The byte loop below finishes the tail, or
    // finds the exact end within the word that stopped this one.
    while (pos + 8 <= bytes.size() && !words::any_high(words::load(bytes.data() + pos))) {
        pos += 8;
    }
    while (pos < bytes.size() && static_cast<unsigned char>(bytes[pos]) < 0x80) {
        ++pos;
    }
    return pos;
}
} // namespace

bool is_valid_utf8(std::string_view bytes) {
    std::size_t pos = ascii_end(bytes, 0);
    while (pos < bytes.size()) {
        std::size_t bad = 0;
        const std::size_t len = utf8_sequence_length(bytes, pos, bad);
        if (len == 0) {
            return false;
        }
        pos = ascii_end(bytes, pos + len);
    }
    return true;
}

std::string to_utf8_lossy(std::string_view bytes) {
    std::size_t pos = ascii_end(bytes, 0);
    // Text that is all ASCII is copied whole here, and the loop does not run.
    std::string out(bytes.substr(0, pos));
    while (pos < bytes.size()) {
        std::size_t bad = 0;
        const std::size_t len = utf8_sequence_length(bytes, pos, bad);
        if (len == 0) {
            out += "\xEF\xBF\xBD";
            // bad is at least 1, so the loop moves on.
            pos += bad;
        } else {
            out.append(bytes.substr(pos, len));
            pos += len;
        }
        const std::size_t end = ascii_end(bytes, pos);
        out.append(bytes.substr(pos, end - pos));
        pos = end;
    }
    return out;
}

} // namespace velk::support
