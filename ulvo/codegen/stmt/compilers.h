#pragma once

// The statement compilers of the back end, one per statement kind that can stand in a body.

#include "ulvo/codegen/module/module.h"

namespace ulvo::codegen {

// Every statement compiler built so far, indexed by statement kind.
ConstructCompilers statement_compilers();

} // namespace ulvo::codegen
