#pragma once

#include <cstdint>
#include <string_view>

namespace velk::parser {

// Width of a run of indentation blanks: 1 per space, 8 per tab. Any other character is a
// fault of the caller and stops the process.
std::uint32_t indent_len(std::u32string_view blanks);

} // namespace velk::parser
