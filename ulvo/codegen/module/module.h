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

// Defines the signature of one method of a class; its body is compiled with the class.
using MethodDefiner = std::function<tl::expected<void, LocatedErrors>(
    Module&, ClassId, const std::string& path, const velk::ast::StmtKind::Method&)>;
// Adds one field or topic statement to an event.
using EventMemberCompiler =
    std::function<tl::expected<void, UlvoError>(Module&, EventId, const velk::ast::Stmt&, bool)>;

struct ConstructCompilers {
    // Indexed by the statement variant.
    std::vector<StatementCompiler> by_kind;
    // The members of classes and events, compiled before any body; unset refuses them.
    MethodDefiner define_method;
    EventMemberCompiler event_member;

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
    // Makes the function with its duplicate checks, method id and first block.
    tl::expected<FunctionId, UlvoError>
    create_function(const std::string& function_path, const std::string& function_name,
                    bool is_endpoint, std::optional<StateQualifier> state_qualifier,
                    const std::string& function_context, std::vector<NamedType> args,
                    std::vector<NamedType> returns, std::optional<Qualifier> qualifier,
                    bool is_public);
    RegisterId create_register(const Type& ty, std::optional<VariableId> var);
    VariableId create_variable(const std::string& variable_name, std::optional<Value> value);
    VariableId create_temp_variable(std::optional<Value> value);
    VariableId register_variable(Variable variable);
    // A builder sharing the register table; an unknown function is an internal fault.
    InstructionBuilder ins(FunctionId function);
    tl::expected<void, UlvoError> drop_last_block(FunctionId function);
    tl::expected<void, UlvoError> generate_yields(FunctionId function);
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

    // --- dependency tables, each read off the compiled module
    NumberLists constant_dependencies(std::uint64_t offset) const;
    std::unordered_map<std::string, std::vector<StateKind>> state_dependencies() const;
    NumberLists typedef_dependencies() const;
    NumberLists class_dependencies() const;
    NumberLists event_dependencies() const;
    NumberLists nested_classes() const;
    tl::expected<std::vector<std::uint64_t>, UlvoError> state_classes() const;
    NumberLists routine_call_dependencies() const;
    NumberLists interface_classes() const;
    std::vector<Constant> constants() const;
    // The nine tables in their order.
    tl::expected<Dependencies, UlvoError> dependencies() const;

    // --- symbols
    SymbolTable symbol_table() const;
    void update_symbol_table(const SymbolTable& table);
};

} // namespace ulvo::codegen
