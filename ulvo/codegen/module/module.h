#pragma once

// The compile unit of one module or package: its context, name and parsed files, with the
// module-level operations of the driver (declarations, imports, the package tree, compiling,
// byte code and the symbols it hands on).

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <tl/expected.hpp>

#include "compiler/velkbrax/rw/velkbrax_rw.h"
#include "compiler/velkbrax/velkbrax.h"
#include "ulvo/codegen/context/context.h"
#include "ulvo/codegen/module/hash.h"
#include "ulvo/codegen/symbols/symbol_table.h"
#include "ulvo/errors/located_error.h"

namespace ulvo::codegen {

class Module;
class UlvoCodegen;

// One occurrence of a package in the tree of a project's imports.
struct DependencyTree {
    velkbrax::VelkBrax package;
    std::vector<std::shared_ptr<DependencyTree>> children;
    std::weak_ptr<DependencyTree> parent;

    static std::shared_ptr<DependencyTree> new_(const velkbrax::VelkBrax& manifest);
    // Every package before the packages that import it, the node itself last.
    std::vector<std::shared_ptr<DependencyTree>> traverse() const;
};

// Which function body a statement belongs to.
struct BodyOwner {
    enum class Kind : std::uint8_t { Function, Class, Event };
    Kind kind = Kind::Function;
    std::uint64_t id = 0;
};

// The compiler of one statement kind inside a body. The statement and expression compilers
// register themselves here; a kind without an entry is refused as not implemented.
using StatementCompiler = std::function<tl::expected<void, LocatedErrors>(
    Module&, FunctionId, BodyOwner, const velk::ast::Stmt&)>;

struct ConstructCompilers {
    // Indexed by the statement variant.
    std::vector<StatementCompiler> by_kind;

    ConstructCompilers();
    void set(std::size_t kind_index, StatementCompiler compiler);
};

class Module {
public:
    explicit Module(std::string module_name);

    Context context;
    std::string name;
    std::vector<velk::ast::VelkFile> files;
    SymbolTable symbols;
    std::shared_ptr<DependencyTree> dependency_tree;

    tl::expected<void, UlvoError> set_velkbrax(const velkbrax::VelkBrax& manifest);
    void store_files(const std::vector<velk::ast::VelkFile>& source);
    tl::expected<std::string, UlvoError> path() const;
    FilesHash hash() const { return velk_files_hash(files); }

    // --- declarations
    tl::expected<FunctionId, UlvoError> define_function(const velk::ast::StmtKind::FunctionDef& def,
                                                        bool symbols_present);
    tl::expected<void, LocatedErrors>
    add_global_constant(const velk::ast::StmtKind::ConstantDef& def, const Constant& constant,
                        const Variable& bound);
    tl::expected<void, UlvoError> add_import(const std::string& import_path,
                                             const std::optional<std::string>& alias,
                                             velkbrax::VelkbraxRW& store,
                                             const std::string& std_packages,
                                             const UlvoCodegen& codegen);

    // --- the package tree
    tl::expected<void, UlvoError> build_dependency_tree(velkbrax::VelkbraxRW& store,
                                                        const std::string& std_packages,
                                                        const UlvoCodegen& codegen);
    std::vector<std::shared_ptr<DependencyTree>> traverse() const;
    void check_unused_dependencies(const std::vector<velkbrax::Package>& dependencies) const;

    // --- compiling
    tl::expected<void, LocatedErrors> compile_module(const ConstructCompilers& compilers);
    // Compiles one statement of a body with its construct compiler.
    tl::expected<void, LocatedErrors> codegen(const ConstructCompilers& compilers,
                                              FunctionId function, BodyOwner owner,
                                              const velk::ast::Stmt& statement);
    tl::expected<void, UlvoError> generate_bytecode(std::uint8_t level, std::uint64_t constants,
                                                    std::uint64_t typedefs, std::uint64_t classes,
                                                    std::uint64_t events, std::uint64_t states,
                                                    std::uint64_t externs);

    // --- symbols
    SymbolTable symbol_table() const;
    void update_symbol_table(const SymbolTable& table);
};

} // namespace ulvo::codegen
