#pragma once

#include <filesystem>
#include <optional>

namespace velk::support {

/// The user's home folder: HOME when set, else the account's entry; none without either.
std::optional<std::filesystem::path> home_folder();

} // namespace velk::support
