#pragma once

#include <string_view>

namespace velk::support {

/// Stops the process for an internal fault that correct operation never reaches:
/// the message goes to standard error and the process ends with status 101.
[[noreturn]] void fatal(std::string_view message);

} // namespace velk::support
