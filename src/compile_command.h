#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <tl/expected.hpp>

#include "parser/ast/ast.h"
#include "src/cli.h"
#include "support/files.h"
#include "support/json_value.h"

namespace velk::cli {

/// velklang compile: the project's manifest file, with the syntax-tree and instruction
/// printouts on the way; returns the exit status.
int run_compile(const VelkCommand::Compile& args);

/// Drops source positions and flattens "node" wrappers, at every depth.
void remove_fields(support::JsonValue& value);

/// The syntax-tree document: {"ast": [files...], "errors": [texts...]}, pretty, with a
/// final line feed; made on a stack of its own, and where none can be had, the reason.
tl::expected<std::string, std::string> ast_document(const std::vector<ast::VelkFile>& files,
                                                    const std::vector<std::string>& errors);

using AsmFunctions = std::map<std::string, std::vector<std::pair<std::uint64_t, std::string>>>;

/// The instruction listing of the functions (all, or those whose last "//" piece is
/// `only`), each headed by its name and the SipHash-1-3 digest of its lines.
std::string instruction_listing(const AsmFunctions& functions,
                                const std::optional<std::string>& only);

/// Replaces the file with the text in one step; a failure logs "file error: " with the
/// system's text and gives status 1, leaving the old file, or none, in place.
int write_manifest_file(const std::filesystem::path& file, std::string_view text);
/// The same for a text given in pieces.
int write_manifest_file(const std::filesystem::path& file, const support::TextPieces& text);

} // namespace velk::cli
