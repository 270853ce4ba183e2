/*
 * Hands a parsed command unchanged to the session's router and returns its answer.
 */
#include "velklab/src/shell_route.h"

namespace velklab {

tl::expected<ActionSchema, LabError> route_command(ExecutionEnvironment& env,
                                                   const Located<Cmd>& cmd) {
    return env.router(cmd);
}

} // namespace velklab
