#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace velk::cmd {

/// The arguments a program receives from the text after its name, split as the standard C
/// runtime of that system splits a command line: blanks separate, double quotes group and
/// are dropped, `""` inside quotes is one quote, and backslashes are literal unless they
/// precede a quote (2n of them give n and a quoting quote, 2n+1 give n and a literal quote).
std::vector<std::string> split_arguments(std::string_view text);

/// The words of a built-in command's text: split at the interpreter's delimiters outside
/// double quotes, with the quotes dropped.
std::vector<std::string> split_words(std::string_view text);

} // namespace velk::cmd
