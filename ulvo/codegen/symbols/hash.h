#pragma once

#include <span>

#include "parser/ast/ast.h"
#include "support/digest.h"

namespace ulvo::codegen {

using FilesHash = velk::support::Digest32;

// BLAKE2b-256 over the byte forms of the files, in order.
FilesHash velk_files_hash(std::span<const velk::ast::VelkFile> files);

} // namespace ulvo::codegen
