#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

#include "support/unicode.h"

namespace velkbrax {

using velk::support::is_valid_utf8;
using velk::support::to_utf8_lossy;

/// A path as text, with every sequence that is not valid UTF-8 replaced by U+FFFD.
std::string path_text(const std::filesystem::path& path);

/// Number of code points in `text`; an ill-formed byte counts as one.
std::size_t count_chars(std::string_view text);

/// Byte offset reached by stepping over `count` code points from `from` (stops at the end).
std::size_t advance_chars(std::string_view text, std::size_t from, std::size_t count);

/// The debug form of a text: in double quotes, with quotes, backslashes,
/// control and invisible characters escaped.
std::string debug_quote(std::string_view text);

} // namespace velkbrax
