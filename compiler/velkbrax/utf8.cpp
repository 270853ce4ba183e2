#include "compiler/velkbrax/utf8.h"

#include <cstdint>

#include <fmt/format.h>

namespace velkbrax {
namespace {

// Length of the well-formed sequence at `pos`, or 0 with `bad` set to the length of
// the ill-formed prefix that is replaced as one unit.
std::size_t sequence_length(std::string_view s, std::size_t pos, std::size_t& bad) {
    const auto b0 = static_cast<unsigned char>(s[pos]);
    bad = 1;
    if (b0 < 0x80) {
        return 1;
    }
    std::size_t len = 0;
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
            bad = i;
            return 0;
        }
    }
    return len;
}

char32_t decode(std::string_view s, std::size_t pos, std::size_t len) {
    const auto b0 = static_cast<unsigned char>(s[pos]);
    if (len == 1) {
        return b0;
    }
    char32_t cp = b0 & (0xFF >> (len + 1));
    for (std::size_t i = 1; i < len; ++i) {
        cp = (cp << 6) | (static_cast<unsigned char>(s[pos + i]) & 0x3F);
    }
    return cp;
}

bool is_invisible(char32_t cp) {
    return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F) || cp == 0xAD ||
           (cp >= 0x200B && cp <= 0x200F) || (cp >= 0x2028 && cp <= 0x202E) ||
           (cp >= 0x2060 && cp <= 0x2064) || cp == 0xFEFF;
}

} // namespace

bool is_valid_utf8(std::string_view bytes) {
    std::size_t pos = 0;
    while (pos < bytes.size()) {
        std::size_t bad = 0;
        const std::size_t len = sequence_length(bytes, pos, bad);
        if (len == 0) {
            return false;
        }
        pos += len;
    }
    return true;
}

std::string to_utf8_lossy(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    std::size_t pos = 0;
    while (pos < bytes.size()) {
        std::size_t bad = 0;
        const std::size_t len = sequence_length(bytes, pos, bad);
        if (len == 0) {
            out += "\xEF\xBF\xBD";
            pos += bad;
        } else {
            out.append(bytes.substr(pos, len));
            pos += len;
        }
    }
    return out;
}

std::string path_text(const std::filesystem::path& path) {
    return to_utf8_lossy(path.native());
}

std::size_t count_chars(std::string_view text) {
    std::size_t n = 0;
    std::size_t pos = 0;
    while (pos < text.size()) {
        pos = advance_chars(text, pos, 1);
        ++n;
    }
    return n;
}

std::size_t advance_chars(std::string_view text, std::size_t from, std::size_t count) {
    std::size_t pos = from;
    while (count > 0 && pos < text.size()) {
        std::size_t bad = 0;
        const std::size_t len = sequence_length(text, pos, bad);
        pos += len == 0 ? bad : len;
        --count;
    }
    return pos;
}

std::string debug_quote(std::string_view text) {
    std::string out = "\"";
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t bad = 0;
        const std::size_t len = sequence_length(text, pos, bad);
        if (len == 0) {
            out += "\\u{fffd}";
            pos += bad;
            continue;
        }
        const char32_t cp = decode(text, pos, len);
        switch (cp) {
        case U'\\':
            out += "\\\\";
            break;
        case U'"':
            out += "\\\"";
            break;
        case U'\t':
            out += "\\t";
            break;
        case U'\r':
            out += "\\r";
            break;
        case U'\n':
            out += "\\n";
            break;
        case U'\0':
            out += "\\0";
            break;
        default:
            if (is_invisible(cp)) {
                out += fmt::format("\\u{{{:x}}}", static_cast<std::uint32_t>(cp));
            } else {
                out.append(text.substr(pos, len));
            }
        }
        pos += len;
    }
    out += '"';
    return out;
}

} // namespace velkbrax
