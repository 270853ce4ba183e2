/*
 * Turns paths into text and steps through UTF-8 by code point, with counting built on the same
 * stepping, so counts and offsets agree.
 */
#include "compiler/velkbrax/utf8.h"

#include <cstdint>

#include "support/unicode.h"

namespace velkbrax {

using velk::support::utf8_sequence_length;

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
        const std::size_t len = utf8_sequence_length(text, pos, bad);
        // A length of 0 marks ill-formed input, where bad gives the step instead. For "aé" the
        // offsets run 0, 1, 3.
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
