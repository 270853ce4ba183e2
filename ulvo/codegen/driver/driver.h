#pragma once

// The entry of the back end: a project's parsed root files to its CodegenResult, packages
// first, each compiled once, the root last against the symbols they export. The packages come
// read and parsed in the project: the back end reads no file.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <tl/expected.hpp>

#include "compiler/velkbrax/project.h"
#include "compiler/velkbrax/velkbrax.h"
#include "support/stack.h"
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
    // Whether the result keeps the parsed files; without, they are given back once the module
    // is compiled, before its functions are encoded.
    bool keep_files = true;
    // Where each function's code goes as it is encoded, instead of into the result; not owned.
    CodeTaker* code_taker = nullptr;
    // The stack the compile runs on, on a thread of its own: room for a tree as deep as the
    // parser takes. Where it cannot be had, the run fails with a compiler error.
    std::size_t stack_bytes = velk::support::kDeepStack;

    // The files are kept in the result; moving them in spares a copy of the syntax tree.
    tl::expected<CodegenResult, CodegenError> run(std::vector<velk::ast::VelkFile> files,
                                                  const velkbrax::Project& project,
                                                  const velkbrax::VelkBrax& manifest) const;
    tl::expected<CodegenResult, CodegenError> run_inner(SharedFiles files,
                                                        const velkbrax::Project& project,
                                                        const velkbrax::VelkBrax& manifest) const;

    tl::expected<Module, LocatedErrors> module(const std::vector<velk::ast::VelkFile>& files,
                                               const velkbrax::Project& project, bool skip_imports,
                                               const velkbrax::VelkBrax& manifest,
                                               const SymbolTable* symbols) const;
    // The same with files that the module shares rather than copies.
    tl::expected<Module, LocatedErrors> module(SharedFiles files, const velkbrax::Project& project,
                                               bool skip_imports,
                                               const velkbrax::VelkBrax& manifest,
                                               const SymbolTable* symbols) const;

    // `module` over the project's packages, without symbols, for the imports and the tree.
    DeclareModule declarer(const velkbrax::Project& project) const;

    tl::expected<void, LocatedErrors>
    process_top_level_statement(Module& module, const velk::ast::VelkFile& file,
                                const velk::ast::Stmt& statement, bool skip_imports,
                                const velkbrax::Project& project, bool symbols_present,
                                LocatedErrors& errors) const;
};

} // namespace ulvo::codegen
