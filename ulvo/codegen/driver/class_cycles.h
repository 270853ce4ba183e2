#pragma once

// Classes of a module that contain themselves through the types of their fields.

#include <string>
#include <vector>

#include "parser/ast/ast.h"
#include "ulvo/errors/located_error.h"

namespace ulvo::codegen {

// Appends the names a field type depends on: map values then keys, array elements, and
// unscoped type names.
void class_deps(const velk::ast::VarType& ty, std::vector<std::string>& out);

// One ClassError for each dependency that closes a cycle, placed at the class it names.
void check_class_cycles(const std::vector<velk::ast::VelkFile>& files, LocatedErrors& errors);

} // namespace ulvo::codegen
