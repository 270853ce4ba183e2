#pragma once

#include <string>

#include "parser/ast/ast.h"
#include "ulvo/types/constant.h"
#include "zorn/bytes.h"
#include "zorn/error.h"

namespace ulvo::codegen {

// The zorn encoding of a constant expression (a literal, a signed literal, or an array, map
// or struct literal of them), by its literal form alone.
zorn::Result<zorn::Bytes> zornize_expr(const velk::ast::ExprKind& expr);

// "0x" and the lower-case hex of the constant's zorn encoding; superglobals encode as their
// text. A complex constant whose expression does not encode is an internal fault.
std::string zornize_constant(const Constant& constant);

} // namespace ulvo::codegen
