#pragma once

#include <filesystem>
#include <optional>

namespace velk::support {

/// HOME when set, else the account's home folder; none when neither is known.
std::optional<std::filesystem::path> home_folder();

} // namespace velk::support
