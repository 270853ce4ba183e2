#pragma once

// The entry of the back end: a project's parsed root files to its CodegenResult, packages
// first, each compiled once, the root last against the symbols they export.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <tl/expected.hpp>

#include "compiler/velkbrax/rw/velkbrax_rw.h"
#include "compiler/velkbrax/velkbrax.h"
#include "ulvo/codegen/module/module.h"
#include "ulvo/codegen/output/codegen_result.h"
#include "ulvo/codegen/stmt/compilers.h"
#include "ulvo/errors/located_error.h"

namespace ulvo::codegen {

// What a failed run reports: the located errors of a module build or compile, or one error.
struct CodegenError {
    std::variant<LocatedErrors, UlvoError> value;

    std::string message() const;
};

class UlvoCodegen {
public:
    std::uint8_t optimization_level = 2;
    ConstructCompilers compilers = statement_compilers();
    // Reads the package sources; the front end's parser unless a test puts another in.
    velkbrax::SourceParser parse = velkbrax::parse_source;

    // The files are kept in the result; moving them in spares a copy of the syntax tree.
    tl::expected<CodegenResult, CodegenError> run(std::vector<velk::ast::VelkFile> files,
                                                  velkbrax::VelkbraxRW& store,
                                                  const velkbrax::VelkBrax& manifest,
                                                  const std::string& std_packages) const;
    tl::expected<CodegenResult, CodegenError> run_inner(const SharedFiles& files,
                                                        velkbrax::VelkbraxRW& store,
                                                        const velkbrax::VelkBrax& manifest,
                                                        const std::string& std_packages) const;

    tl::expected<Module, LocatedErrors> module(const std::vector<velk::ast::VelkFile>& files,
                                               velkbrax::VelkbraxRW& store, bool skip_imports,
                                               const velkbrax::VelkBrax& manifest,
                                               const SymbolTable* symbols,
                                               const std::string& std_packages) const;
    // The same with files that the module shares rather than copies.
    tl::expected<Module, LocatedErrors> module(SharedFiles files, velkbrax::VelkbraxRW& store,
                                               bool skip_imports,
                                               const velkbrax::VelkBrax& manifest,
                                               const SymbolTable* symbols,
                                               const std::string& std_packages) const;

    tl::expected<void, LocatedErrors>
    process_top_level_statement(Module& module, const velk::ast::VelkFile& file,
                                const velk::ast::Stmt& statement, bool skip_imports,
                                velkbrax::VelkbraxRW& store, const std::string& std_packages,
                                bool symbols_present, LocatedErrors& errors) const;
};

} // namespace ulvo::codegen
