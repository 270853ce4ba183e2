#include "velklab/src/shell_route.h"

namespace velklab {

tl::expected<ActionSchema, LabError> route_command(ExecutionEnvironment&, const Located<Cmd>&) {
    return tl::unexpected(LabError(LabErrorKind::NotImplemented, "router"));
}

} // namespace velklab
