#pragma once

// Class methods: their declaration and their body.

#include <optional>
#include <string>
#include <vector>

#include <tl/expected.hpp>

#include "parser/ast/ast.h"
#include "ulvo/codegen/module/module.h"

namespace ulvo::codegen::class_ {

using Decls = std::vector<velk::ast::Located<velk::ast::ArgData>>;

// Declares the method: its function in the class's context with "self", the parameters and
// named results, the storage its state qualifier asks for, and made compound results.
tl::expected<void, LocatedErrors>
define_method(Module& module, std::optional<ClassId> cls, const std::string& module_path,
              const std::string& name, bool is_endpoint,
              std::optional<velk::ast::EndpointStateQualifier> state_qualifier,
              velk::ast::MutateObserve self_mutates, const Decls& params, const Decls& results,
              bool is_public);

// Compiles the body, then writes a changed self back and yields the named results.
tl::expected<void, LocatedErrors> method_body(Module& module, ClassId cls, const std::string& name,
                                              const velk::ast::StmtList& body);

} // namespace ulvo::codegen::class_
