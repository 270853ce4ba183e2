#pragma once

// Instruction emission for the statement compilers.

#include "ulvo/codegen/function/builder.h"
#include "ulvo/codegen/module/module.h"

namespace ulvo::codegen::stmt {

// An emitter appending to the function, reading the module's register table. The table
// refuses new registers while an emitter shares it: keep one only for the emission at hand.
// The function must exist.
InstructionBuilder emitter(Module& module, FunctionId function);

} // namespace ulvo::codegen::stmt
