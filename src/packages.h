#pragma once

#include <optional>
#include <string>

namespace velk::cli {

/// Where the standard packages are found: the given folder with a "/" appended unless it
/// already ends with one, else ".velk/pkg/" in the user's home folder, else the empty text.
std::string std_packages_location(const std::optional<std::string>& pkg);

} // namespace velk::cli
