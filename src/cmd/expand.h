#pragma once

#include <string>
#include <string_view>

#include "src/cmd/environment.h"

namespace velk::cmd {

/// Replaces each `%NAME%` of a command line by the variable's value. As on the interpreter's
/// own command line (not in a batch file), a name that is not set stays as typed, `%%` is not
/// an escape, and scanning resumes at the closing `%` of an unset name.
std::string expand(std::string_view line, const Environment& env);

} // namespace velk::cmd
