#include "compiler/velkbrax/utf8.h"

#include <cstdint>

#include "support/unicode.h"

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
    // The house debug form, so texts read the same in every component's messages.
    return velk::support::debug_str(text);
}

} // namespace velkbrax
