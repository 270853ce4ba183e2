#pragma once

#include "support/overload.h"

namespace ulvo::codegen {

using velk::support::Overload;

} // namespace ulvo::codegen
