#pragma once

// The shell's way into the session's router.

#include <tl/expected.hpp>

#include "velklab/src/exec_env.h"

namespace velklab {

tl::expected<ActionSchema, LabError> route_command(ExecutionEnvironment& session,
                                                   const Located<Cmd>& cmd);

} // namespace velklab
