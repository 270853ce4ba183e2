#include "ulvo/instruction/asm_text.h"

#include <cstdint>
#include <cstring>

#include "support/unicode.h"

namespace ulvo::asm_text {

namespace {

// Malformed UTF-8 (overlong forms included) decodes as U+FFFD, one byte at a time, so it
// never counts as white space or as a letter.
char32_t decode(std::string_view s, std::size_t at, std::size_t& length) {
    auto b = static_cast<unsigned char>(s[at]);
    if (b < 0x80) {
        length = 1;
        return b;
    }
    std::size_t next = at;
    char32_t c = velk::support::decode_utf8(s, next);
    length = next - at;
    return c;
}

bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0d) || c == 0x20 || c == 0x85 || c == 0xa0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200a) || c == 0x2028 || c == 0x2029 || c == 0x202f ||
           c == 0x205f || c == 0x3000;
}

} // namespace

std::vector<std::string_view> split_words(std::string_view line) {
    std::vector<std::string_view> words;
    std::size_t start = std::string_view::npos;
    std::size_t at = 0;
    while (at < line.size()) {
        std::size_t length;
        char32_t c = decode(line, at, length);
        if (is_white_space(c)) {
            if (start != std::string_view::npos)
                words.push_back(line.substr(start, at - start));
            start = std::string_view::npos;
        } else if (start == std::string_view::npos) {
            start = at;
        }
        at += length;
    }
    if (start != std::string_view::npos)
        words.push_back(line.substr(start));
    return words;
}

std::string_view first_word(std::string_view line) {
    std::size_t at = 0;
    std::size_t start = std::string_view::npos;
    while (at < line.size()) {
        std::size_t length;
        char32_t c = decode(line, at, length);
        if (is_white_space(c)) {
            if (start != std::string_view::npos)
                return line.substr(start, at - start);
        } else if (start == std::string_view::npos) {
            start = at;
        }
        at += length;
    }
    return start == std::string_view::npos ? std::string_view() : line.substr(start);
}

std::string ascii_upper(std::string_view word) {
    std::string out;
    out.reserve(word.size());
    std::size_t at = 0;
    while (at < word.size()) {
        std::size_t length;
        char32_t c = decode(word, at, length);
        at += length;
        if (c < 0x80) {
            out += static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
            continue;
        }
        // The few non-ASCII letters whose upper-case mapping is ASCII.
        switch (c) {
        case 0xdf: // sharp s
            out += "SS";
            break;
        case 0x131: // dotless i
            out += 'I';
            break;
        case 0x17f: // long s
            out += 'S';
            break;
        case 0xfb00:
            out += "FF";
            break;
        case 0xfb01:
            out += "FI";
            break;
        case 0xfb02:
            out += "FL";
            break;
        case 0xfb03:
            out += "FFI";
            break;
        case 0xfb04:
            out += "FFL";
            break;
        case 0xfb05:
        case 0xfb06:
            out += "ST";
            break;
        default:
            return {};
        }
    }
    return out;
}

namespace {

// Writes the lower-case hex digits of `value` at `at`, no leading zeros ("0" for zero), and
// returns the end.
char* put_hex(char* at, std::uint64_t value) {
    char digits[16];
    std::size_t n = 0;
    do {
        digits[n++] = "0123456789abcdef"[value & 0xf];
        value >>= 4;
    } while (value != 0);
    while (n > 0)
        *at++ = digits[--n];
    return at;
}

// The same for one byte.
char* put_hex_byte(char* at, std::uint8_t value) {
    static constexpr char digits[] = "0123456789abcdef";
    if (value >= 0x10)
        *at++ = digits[value >> 4];
    *at++ = digits[value & 0xf];
    return at;
}

} // namespace

namespace {

// The most one pattern character adds: " 0x" and sixteen digits, for a run of "0" bytes.
constexpr std::size_t kLongest = 3 + 16;

// Writes the operands at `at`, which has room for kLongest bytes a pattern character, and
// returns the end; `bad` gets the first pattern character not known, or '\0'.
char* put_operands(char* at, std::string_view pattern, std::span<const std::uint8_t> args,
                   char& bad) {
    bad = '\0';
    std::size_t next = 0;
    std::size_t i = 0;
    while (i < pattern.size()) {
        char c = pattern[i];
        if (c == '$' || c == '&') {
            if (next >= args.size())
                return at;
            *at++ = ' ';
            *at++ = c;
            at = put_hex_byte(at, args[next++]);
            ++i;
        } else if (c == '0') {
            std::uint64_t value = 0;
            while (i < pattern.size() && pattern[i] == '0') {
                if (next < args.size())
                    value = value << 8 | args[next++];
                ++i;
            }
            *at++ = ' ';
            *at++ = '0';
            *at++ = 'x';
            at = put_hex(at, value);
        } else {
            bad = c;
            return at;
        }
    }
    return at;
}

} // namespace

char append_operands(std::string& line, std::string_view pattern,
                     std::span<const std::uint8_t> args) {
    const std::size_t start = line.size();
    line.resize(start + kLongest * pattern.size());
    char bad;
    const char* end = put_operands(line.data() + start, pattern, args, bad);
    line.resize(static_cast<std::size_t>(end - line.data()));
    return bad;
}

void assign_line(std::string& line, std::string_view mnemonic, std::string_view pattern,
                 std::span<const std::uint8_t> args, char& bad) {
    // Made in one piece where it fits the buffer, as nearly every line does.
    char buffer[192];
    if (mnemonic.size() + kLongest * pattern.size() > sizeof buffer) {
        line.assign(mnemonic);
        bad = append_operands(line, pattern, args);
        return;
    }
    std::memcpy(buffer, mnemonic.data(), mnemonic.size());
    const char* end = put_operands(buffer + mnemonic.size(), pattern, args, bad);
    line.assign(buffer, static_cast<std::size_t>(end - buffer));
}

std::string line_of(std::string_view mnemonic, std::string_view pattern,
                    std::span<const std::uint8_t> args, char& bad) {
    std::string line;
    assign_line(line, mnemonic, pattern, args, bad);
    return line;
}

} // namespace ulvo::asm_text
