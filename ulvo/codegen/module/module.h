#pragma once

// The compile unit of one module or package: its context, name and parsed files, with the
// module-level operations of the driver (declarations, imports, the package graph, compiling,
// byte code and the symbols it hands on).

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <tl/expected.hpp>

#include "compiler/velkbrax/project.h"
#include "compiler/velkbrax/velkbrax.h"
#include "ulvo/codegen/context/context.h"
#include "ulvo/codegen/symbols/hash.h"
#include "ulvo/codegen/symbols/symbol_table.h"
#include "ulvo/errors/located_error.h"

namespace ulvo::codegen {

class Module;

// The parsed files of a module, shared by the modules built from them and the compile result.
using SharedFiles = velkbrax::SharedFiles;

// Declares the module of a package's files, imports skipped when asked: the driver's work,
// handed down to the imports and the package graph.
using DeclareModule = std::function<tl::expected<Module, LocatedErrors>(
    SharedFiles files, const velkbrax::VelkBrax& manifest, bool skip_imports)>;

// The packages of a project's imports, each once however many import lines reach it.
struct DependencyGraph {
    struct Node {
        velkbrax::VelkBrax package;
        // The nodes its import lines reach, in import order.
        std::vector<std::size_t> imports;
    };
    // The root's node first.
    std::vector<Node> nodes;

    // One step of the walk: a node reached for the first time, after the nodes it imports, or
    // an import line that reaches a node reached before.
    struct Visit {
        std::size_t node;
        bool again = false;
    };
    // Every node once, after the packages it imports, in the order of the import lines; the
    // root last.
    std::vector<Visit> traverse() const;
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
// Compiles the body of a method whose signature is defined.
using MethodBodyCompiler = std::function<tl::expected<void, LocatedErrors>(
    Module&, ClassId, const velk::ast::StmtKind::Method&)>;

struct ConstructCompilers {
    // Indexed by the statement variant.
    std::vector<StatementCompiler> by_kind;
    // The members of classes and events, compiled before any body; unset refuses them.
    MethodDefiner define_method;
    EventMemberCompiler event_member;
    // The body of a method member of a class; unset refuses it.
    MethodBodyCompiler method_body;

    ConstructCompilers();
    void set(std::size_t kind_index, StatementCompiler compiler);
};

class Module {
public:
    explicit Module(std::string module_name);

    Context context;
    std::string name;
    SharedFiles files = std::make_shared<const std::vector<velk::ast::VelkFile>>();
    SymbolTable symbols;
    std::shared_ptr<const DependencyGraph> dependency_graph;

    tl::expected<void, UlvoError> set_velkbrax(const velkbrax::VelkBrax& manifest);
    void store_files(SharedFiles source);
    // The files whose statements are being compiled, while they are: the constants of their
    // literals refer to them in place of copies. None for a statement compiled from elsewhere.
    const SharedFiles& tree() const { return tree_; }
    // While it lives, the statements compiled are copies that die before the constants made of
    // them: their literals' constants keep copies of their own.
    class CopiedTree {
    public:
        explicit CopiedTree(Module& m) : module_(m), kept_(std::exchange(m.tree_, nullptr)) {}
        ~CopiedTree() { module_.tree_ = std::move(kept_); }
        CopiedTree(const CopiedTree&) = delete;
        CopiedTree& operator=(const CopiedTree&) = delete;

    private:
        Module& module_;
        SharedFiles kept_;
    };
    tl::expected<std::string, UlvoError> path() const;
    FilesHash hash() const { return velk_files_hash(*files); }

    // --- lookups and accessors
    std::vector<FunctionId> function_ids() const { return context.function_ids(); }
    std::vector<Function> functions() const { return context.functions; }
    tl::expected<FunctionId, UlvoError> find_function(const ScopedIdent& fn,
                                                      const ScopedIdent& scope) const {
        return context.find_function(fn, scope);
    }
    // Whether the function has a method id.
    tl::expected<bool, UlvoError> is_method(FunctionId function) const;
    tl::expected<bool, UlvoError> is_arg(FunctionId function, const Variable& var);
    tl::expected<bool, UlvoError> is_return(FunctionId function, const Variable& var);
    tl::expected<const ConstantCollection*, UlvoError> constant_by_id(std::uint64_t id) const;
    tl::expected<std::uint64_t, UlvoError> constant_id_by_name(const std::string& constant_name,
                                                               const std::string& path) const {
        return context.constant_id_by_name(constant_name, path);
    }
    tl::expected<const ConstantCollection*, UlvoError>
    constant_by_name(const std::string& constant_name, const std::string& path) const;
    std::map<std::uint64_t, std::pair<std::string, std::string>> constant_map() const {
        return context.constant_map();
    }
    std::map<std::uint64_t, output::Typedef> typedef_map() const { return context.typedef_map(); }
    std::map<std::uint64_t, output::Class> class_map() const { return context.class_map(); }
    std::map<std::uint64_t, output::Event> event_map() const { return context.event_map(); }
    // Copies of the class entities in id order.
    std::vector<Class> classes() const;
    std::vector<Extern> externs() const { return context.externs(); }
    std::vector<velkbrax::Package> packages() const { return context.imported_packages.packages(); }
    tl::expected<BlockId, UlvoError> create_block(FunctionId function) {
        return context.create_block(function);
    }
    // Label numbers come from one counter for the whole module.
    LabelId create_label() { return context.labels.create_label(); }
    // An independent copy: the register table is copied, the files and the dependency graph
    // shared.
    Module clone() const { return *this; }
    tl::expected<FunctionSignature, UlvoError> function_signature(FunctionId function) const;
    tl::expected<output::FunctionSignature, UlvoError>
    compiler_function_signature(FunctionId function) const;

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
                                             const velkbrax::Project& project,
                                             const DeclareModule& declare);

    // --- the package graph
    // Declares each package the module imports, directly or through other packages, once, to
    // follow its imports; a package that imports itself is refused.
    tl::expected<void, UlvoError> build_dependency_graph(const velkbrax::Project& project,
                                                         const DeclareModule& declare);
    // The graph's walk; none without imports.
    std::vector<DependencyGraph::Visit> traverse() const;

    // --- compiling
    tl::expected<void, LocatedErrors> compile_module(const ConstructCompilers& compilers);
    // One top-level statement: its version, the definition checks, the state-qualifier checks
    // of functions and the code of every body it holds.
    tl::expected<void, LocatedErrors> compile(const ConstructCompilers& compilers,
                                              const velk::ast::Stmt& statement);
    // Compiles one statement of a body with its construct compiler.
    tl::expected<void, LocatedErrors> codegen(const ConstructCompilers& compilers,
                                              FunctionId function, BodyOwner owner,
                                              const velk::ast::Stmt& statement);
    // The same where class and event members have no function: checks that the statement
    // may stand in the body before it is dispatched.
    tl::expected<void, LocatedErrors> codegen(const ConstructCompilers& compilers,
                                              std::optional<FunctionId> function, BodyOwner owner,
                                              const velk::ast::Stmt& statement);
    // One member of a state definition becomes a storage variable.
    tl::expected<void, LocatedErrors> codegen_storage(const velk::ast::Stmt& statement,
                                                      const StorageContext& storage);

    // --- dependency tables, each read off the compiled module
    NumberLists constant_dependencies(std::uint64_t offset) const;
    std::unordered_map<std::string, std::vector<StateKind>> state_dependencies() const;
    NumberLists typedef_dependencies() const;
    NumberLists class_dependencies() const;
    NumberLists event_dependencies() const;
    NumberLists nested_classes() const;
    tl::expected<std::vector<std::uint64_t>, UlvoError> state_classes() const;
    NumberLists routine_call_dependencies() const;
    // The interfaces each routine reaches state through, one id per interface state context;
    // not part of the compile result.
    tl::expected<NumberLists, UlvoError> interface_dependencies() const;
    NumberLists interface_classes() const;
    std::vector<Constant> constants() const;
    // The nine tables in their order.
    tl::expected<Dependencies, UlvoError> dependencies() const;

    // --- symbols
    // What the module hands on: the symbols it received, then its constants, own classes,
    // functions and type definitions, tagged with `own`, its files' hash. The entities it
    // received come again, marked, where the received table is kept in full.
    SymbolTable symbol_table(const FilesHash& own) const;
    // Takes in the table's symbols as entities of the module, but those handed on again. A
    // package takes in the functions of another package when it imports it: its code names
    // no others.
    void update_symbol_table(const SymbolTable& table);

private:
    tl::expected<void, LocatedErrors> compile_function(const ConstructCompilers& compilers,
                                                       const velk::ast::Stmt& statement,
                                                       const velk::ast::StmtKind::FunctionDef& def);
    tl::expected<void, LocatedErrors>
    check_inferred_qualifier(const velk::ast::Stmt& statement,
                             const velk::ast::StmtKind::FunctionDef& def, FunctionId id);
    tl::expected<void, LocatedErrors>
    check_fixed_qualifier(const velk::ast::Stmt& statement,
                          const velk::ast::StmtKind::FunctionDef& def, FunctionId id);
    tl::expected<void, LocatedErrors> dispatch(const ConstructCompilers& compilers,
                                               std::optional<FunctionId> function, BodyOwner owner,
                                               const velk::ast::Stmt& statement);

    SharedFiles tree_;
    // The list a function body is built in, its room kept from one body to the next.
    std::vector<ulvo::Instruction> body_room_;
    // How many of the constants, functions and type definitions were received at first.
    struct Received {
        std::size_t constants = 0;
        std::size_t functions = 0;
        std::size_t typedefs = 0;
    };
    Received received_;
    // Whether each package the module imports was declared, or the message of its failure to
    // declare, by the package's manifest path.
    std::map<std::string, tl::expected<void, std::string>> declared_imports_;
    // The received functions a package has not taken in yet, and which functions it took in
    // later, by id.
    std::optional<ReceivedFunctions> untaken_;
    std::vector<bool> taken_in_;
    void take_in_functions(const std::string& path);
    // The functions of a class context, those not taken in counted.
    std::size_t functions_in_context(const std::string& function_context) const;
};

} // namespace ulvo::codegen
