/*
 * Measures indentation by adding up fixed widths, with no rounding up to tab stops: a space then a
 * tab gives 9, and an empty run gives 0.
 */
#include "parser/src/readers.h"

#include <string>

#include "support/fatal.h"
#include "support/unicode.h"

namespace velk::parser {

std::uint32_t indent_len(std::u32string_view blanks) {
    std::uint32_t width = 0;
    for (char32_t c : blanks) {
        if (c == ' ') {
            width += 1;
        } else if (c == '\t') {
            width += 8;
        } else {
            std::string msg;
            support::append_utf8(msg, c);
            msg += " is not a valid indentation character";
            support::fatal(msg);
        }
    }
    return width;
}

} // namespace velk::parser
