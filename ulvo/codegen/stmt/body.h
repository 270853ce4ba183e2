#pragma once

// Statements inside statements: nested bodies go back through the statement dispatch.

#include <tl/expected.hpp>

#include "parser/ast/ast.h"
#include "ulvo/codegen/module/module.h"

namespace ulvo::codegen::stmt {

// The table nested statements are dispatched through.
const ConstructCompilers& nested_compilers();

// One statement through the dispatch; errors without a location get the statement's.
tl::expected<void, LocatedErrors> compile_statement(Module& module, FunctionId function,
                                                    BodyOwner owner, const velk::ast::Stmt& s);

// Every statement in order, also after a failure; the errors of all, in statement order.
tl::expected<void, LocatedErrors> compile_body(Module& module, FunctionId function, BodyOwner owner,
                                               const velk::ast::StmtList& body);

} // namespace ulvo::codegen::stmt
