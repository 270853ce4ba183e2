#pragma once

// The compile state of one module: its entity tables and the operations the statement and
// expression compilers call for names, variables, registers, blocks, storage, constants and
// type definitions.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include <tl/expected.hpp>

#include "compiler/velkbrax/velkbrax.h"
#include "parser/ast/ast.h"
#include "ulvo/codegen/context/constant_index.h"
#include "ulvo/codegen/entities/class.h"
#include "ulvo/codegen/entities/value.h"
#include "ulvo/codegen/entities/variable.h"
#include "ulvo/codegen/function/builder.h"
#include "ulvo/codegen/function/function.h"
#include "ulvo/codegen/output/codegen_result.h"
#include "ulvo/errors/ulvo_error.h"
#include "ulvo/types/constant.h"
#include "ulvo/types/typedef.h"
#include "ulvo/version/version.h"

namespace ulvo::codegen {

// One imported package as the importing module sees it.
struct ImportedPackage {
    velkbrax::PackageType path;
    std::string name;
};

struct ImportedPackages {
    std::vector<ImportedPackage> list;

    // Recorded under the alias, else the import path's last segment.
    void add_package(const std::string& import_path, const std::optional<std::string>& alias,
                     velkbrax::PackageType path);
    tl::expected<const ImportedPackage*, UlvoError> import_by_name(const std::string& name) const;
    std::vector<velkbrax::Package> packages() const;
};

// The first element number of each kind in the manifest's one numbering.
struct ElementBases {
    std::uint64_t constants = 0;
    std::uint64_t typedefs = 0;
    std::uint64_t classes = 0;
    std::uint64_t events = 0;
    std::uint64_t states = 0;
    std::uint64_t externs = 0;
    std::uint64_t routines = 0;

    // Running sums of the counts, in manifest order.
    static ElementBases from_counts(std::uint64_t constants, std::uint64_t typedefs,
                                    std::uint64_t classes, std::uint64_t events,
                                    std::uint64_t states, std::uint64_t externs);
    bool operator==(const ElementBases&) const = default;
};

// The level of the same name as the source's state qualifier.
StateQualifier state_qualifier_from(velk::ast::EndpointStateQualifier q);

// How an assignment treats stored values.
enum class AssignKind : std::uint8_t {
    // Assignments, definitions, yields, returns and state sections.
    Plain = 0,
    // Writes a value into the storage its target stands for.
    Disperse = 1,
    // Reads a stored value into a plain variable.
    Gather = 2,
};

// What the module needs of the call compiler's name tables; an empty entry knows no name.
struct CallNames {
    std::function<bool(const std::string&)> is_standard;
    std::function<bool(const std::string&)> is_reserved;
    // The standard function id of a dunder method name.
    std::function<std::optional<std::uint8_t>(const std::string&)> dunder_id;
};

// The call compiler's own tables; every new Context starts with them.
CallNames builtin_call_names();

// A (name, type, variable) triple of a function definition's arguments or returns.
struct DeclaredVariable {
    std::string name;
    Type ty;
    VariableId var;
};

// The routine number of each full name with path, the first function's of that name: the
// functions' hashes and their positions by hash. The functions outlive it, unchanged.
struct RoutineNumbers {
    std::span<const Function> functions;
    std::vector<std::size_t> hashes;
    HashSlots slots;
};

// Places the registers of a module's functions in slots and resolves their pointers, one
// function at a time, with the routine numbers and element bases of the whole module.
class RegisterAllocator {
public:
    // The functions' records stay where they are, their names unchanged, for as long as the
    // allocator or a copy of it places code.
    RegisterAllocator(const std::vector<Function>& functions, const ElementBases& bases);
    // A copy shares the routine table and has working tables of its own, so that copies can
    // place different functions at the same time.
    RegisterAllocator(const RegisterAllocator& other);
    void allocate(Function& function);

private:
    // The slot of a register id, handed out on first use.
    std::uint64_t slot_of(std::uint64_t id);

    ElementBases bases_;
    std::shared_ptr<const RoutineNumbers> routines_;
    // The function's labels and the index of their Dest, by label; of one label, the last.
    std::vector<std::pair<LabelId, std::size_t>> labels_;
    // The slots by register id from the function's lowest, kUnplaced where none is given yet,
    // for a function whose ids lie close together; `spread_` for one whose ids do not.
    static constexpr std::uint32_t kUnplaced = ~std::uint32_t{0};
    std::vector<std::uint32_t> dense_;
    std::uint64_t lowest_ = 0;
    std::uint32_t placed_ = 0;
    bool close_ = false;
    SlotMap spread_;
};

class Context {
public:
    Context();
    // A deep copy: the register table gets a handle of its own.
    Context(const Context& other);
    Context& operator=(const Context& other);
    Context(Context&&) noexcept = default;
    Context& operator=(Context&&) noexcept = default;

    std::string name;
    std::optional<velkbrax::VelkBrax> manifest;
    bool logic_state = false;
    bool actor_state = false;
    CallNames call_names;

    ClassFactory classes;
    EventFactory events;
    LabelFactory labels;
    std::vector<Interface> interfaces;
    std::vector<ConstantCollection> constants;
    std::vector<Typedef> typedefs;
    std::vector<Function> functions;
    VariableFactory variables;
    BlockFactory blocks;
    ImportedPackages imported_packages;
    Storage persistent_storage;
    Storage ephemeral_storage;
    std::unordered_map<VariableId, Storage> interface_storages;

    // --- paths and scopes
    // The manifest's path without trailing "/velk.brax"; empty without a manifest.
    const std::string& path() const;
    // The path of the package a scope names; the module's own path without a scope.
    tl::expected<const std::string*, UlvoError> scope_to_file(const velk::ast::Scope& scope) const;
    // The module's engine version: V0_8_0 unless the manifest names one.
    Version ulvo_version() const;

    // --- classes, events, interfaces
    tl::expected<ClassId, UlvoError> create_class(const std::string& class_name,
                                                  const std::string& class_path, bool is_public);
    tl::expected<EventId, UlvoError> create_event(const std::string& event_name,
                                                  const std::string& event_path);
    tl::expected<ClassId, UlvoError> class_by_name(const ScopedIdent& ident) const;
    tl::expected<EventId, UlvoError> event_by_name(const ScopedIdent& ident) const;
    // The same lookups where only a hit matters: a miss (or an unknown scope) builds no
    // error text.
    std::optional<ClassId> find_class(const ScopedIdent& ident) const;
    std::optional<EventId> find_event(const ScopedIdent& ident) const;
    tl::expected<const Class*, UlvoError> class_(ClassId id) const;
    tl::expected<Class*, UlvoError> class_mut(ClassId id);
    tl::expected<const Event*, UlvoError> event(EventId id) const;
    tl::expected<Event*, UlvoError> event_mut(EventId id);
    tl::expected<void, UlvoError> add_class_field(ClassId id, const std::string& field,
                                                  const Type& ty);
    tl::expected<Slot, UlvoError> class_field_slot(ClassId id, const std::string& field) const;
    tl::expected<Type, UlvoError> class_field_type(ClassId id, Slot slot) const;
    tl::expected<void, UlvoError> add_event_field_or_topic(EventId id, const std::string& member,
                                                           const Type& ty, bool topic);
    tl::expected<Slot, UlvoError> event_field_slot(EventId id, const std::string& member) const;
    tl::expected<Type, UlvoError> event_field_type(EventId id, Slot slot) const;
    tl::expected<std::vector<Type>, UlvoError> event_all_types(EventId id) const;
    tl::expected<InterfaceId, UlvoError> interface_id(const std::string& interface_name) const;
    tl::expected<const Interface*, UlvoError> interface(const std::string& interface_name) const;
    // Checks an interface definition and appends it; nothing is appended on failure.
    tl::expected<InterfaceId, UlvoError> create_interface(const std::string& interface_name,
                                                          const velk::ast::StmtList& logic,
                                                          const velk::ast::StmtList& actor,
                                                          const velk::ast::StmtList& endpoint,
                                                          const velk::ast::StmtList& asset);

    // --- constants and type definitions
    // Equal values share an entry only when they were registered under the same path.
    std::uint64_t add_constant(const Constant& constant, const std::string& constant_path);
    tl::expected<void, UlvoError> set_constant_name(std::uint64_t number,
                                                    const std::string& constant_name,
                                                    const std::string& constant_path);
    tl::expected<std::uint64_t, UlvoError>
    constant_id_by_name(const std::string& constant_name, const std::string& constant_path) const;
    // The same lookup where a miss needs no error.
    std::optional<std::uint64_t> find_constant(const std::string& constant_name,
                                               const std::string& constant_path) const;
    // False when find_constant can neither find a constant, as none has a name, nor log.
    bool may_find_constant() const;
    void assign_constant(RegisterId reg, std::uint64_t number);
    tl::expected<TypedefId, UlvoError> add_typedef(const Type& ty, bool record,
                                                   std::uint64_t function);

    // --- functions
    tl::expected<FunctionId, UlvoError> find_function(const ScopedIdent& fn,
                                                      const ScopedIdent& scope) const;
    // The same lookup where only a hit matters: a miss builds no error.
    const Function* defined_function(const ScopedIdent& fn, const ScopedIdent& scope) const;
    bool defines_function(const ScopedIdent& fn, const ScopedIdent& scope) const {
        return defined_function(fn, scope) != nullptr;
    }
    // Inline: nearly every step of a body's compile asks for its function.
    tl::expected<Function*, UlvoError> function_mut(FunctionId id) {
        if (id.number() >= functions.size()) {
            return no_function(id);
        }
        return &functions[id.number()];
    }
    tl::expected<const Function*, UlvoError> function(FunctionId id) const {
        if (id.number() >= functions.size()) {
            return no_function(id);
        }
        return &functions[id.number()];
    }
    std::vector<FunctionId> function_ids() const;
    // Taken by reference, so that the record is moved once, into the table.
    FunctionId create_function(Function&& function);
    // The same for a record made in the table, from the arguments of Function's constructor
    // after the id.
    template <class... Args> FunctionId emplace_function(Args&&... args) {
        FunctionId id(functions.size());
        functions.emplace_back(id, std::forward<Args>(args)...);
        return id;
    }
    FunctionId create_function_from_signature(const FunctionSignature& signature,
                                              std::vector<ulvo::Instruction> instructions);
    // The same for a received function, whose code stays shared with the symbol that brought
    // it until `own_code` copies it in.
    FunctionId receive_function(const FunctionSignature& signature, SharedCode code);
    // Copies a received function's shared code into its own list, to be placed and optimized.
    void own_code(FunctionId id);
    // The function's code as a shared list: the received one, or a copy of its own; none
    // where it has no code.
    SharedCode shared_code(FunctionId id) const;
    tl::expected<void, UlvoError> add_method_signature(
        ClassId id, const std::string& method_path, const std::string& method_name,
        bool method_mutates, const std::vector<velk::ast::Located<velk::ast::ArgData>>& args,
        const std::vector<velk::ast::Located<velk::ast::ArgData>>& returns, bool declaration_only);
    // The type of a declared class member or method argument. A build that only declares,
    // without the symbols of the packages compiled before it, cannot see their classes: a
    // type name that does not resolve stands there for a class of that name.
    tl::expected<Type, UlvoError> member_type(const std::string& member,
                                              const velk::ast::VarType& declared,
                                              bool declaration_only) const;
    tl::expected<MethodId, UlvoError> method_by_name(ClassId id,
                                                     const std::string& method_name) const;
    std::size_t functions_in_context(std::string_view function_context) const;
    FunctionSignature function_signature(const Function& function) const;
    output::FunctionSignature compiler_function_signature(const Function& function) const;

    // --- variables, registers and blocks
    std::shared_ptr<RegisterFactory> registers() const { return registers_; }
    // The table itself, for reads that hold no share of it.
    const RegisterFactory& registers_table() const { return *registers_; }
    // Change access requires that no instruction builder shares the table.
    tl::expected<Register*, UlvoError> register_mut(RegisterId id);
    tl::expected<const Register*, UlvoError> register_(RegisterId id) const {
        return registers_->find(id);
    }
    RegisterId create_register(const Type& ty, std::optional<VariableId> var);
    tl::expected<void, UlvoError> set_register_var(RegisterId reg, VariableId var);
    tl::expected<void, UlvoError> remove_register_var(RegisterId reg);
    std::optional<RegisterId> register_by_variable(VariableId var) const;
    // The registers bound to the variables visible in the innermost block of the function,
    // ascending, into `out`, which keeps its room.
    void collect_visible_registers(const Function& function, std::vector<RegisterId>& out) const;
    tl::expected<BlockId, UlvoError> create_block(FunctionId function);
    // Closes the innermost block: bindings made inside it are dropped, except those of
    // return variables.
    tl::expected<void, UlvoError> drop_last_block(FunctionId function);
    tl::expected<const Block*, UlvoError> block(BlockId id) const;
    tl::expected<Block*, UlvoError> block_mut(BlockId id);
    tl::expected<const Variable*, UlvoError> variable(VariableId id) const;
    tl::expected<Variable*, UlvoError> variable_mut(VariableId id);
    tl::expected<void, UlvoError> set_self_mutable(RegisterId reg, bool may_change);
    // Argument and return positions, as recorded when the variable was entered.
    tl::expected<bool, UlvoError> is_arg(FunctionId function, VariableId var);
    std::optional<std::uint8_t> arg_ptr(FunctionId function, VariableId var);
    tl::expected<bool, UlvoError> is_return(FunctionId function, VariableId var);
    std::optional<std::uint8_t> return_ptr(FunctionId function, VariableId var);
    // The registers recorded by the sections in force, innermost first.
    tl::expected<std::vector<RegisterId>, UlvoError> mutating(BlockId id) const;
    tl::expected<std::vector<RegisterId>, UlvoError> observing(BlockId id) const;
    // Class names that name events become event types.
    Type classify(const Type& ty) const;
    bool is_simple(const Type& ty) const;
    bool type_contains_map(const Type& ty) const;
    tl::expected<Variable*, UlvoError> variable_by_name(FunctionId function,
                                                        const std::string& variable_name);
    // The same lookup where only a hit matters: a miss builds no error.
    Variable* find_variable(FunctionId function, std::string_view variable_name);
    bool variable_exists(FunctionId function, const std::string& variable_name);
    // The kind of a named type that names no class or event: the scalar of that name;
    // InvalidType for a scoped name.
    tl::expected<Value::Kind, UlvoError> scalar_kind(const ScopedIdent& ident) const;
    // The zero value of a declared type; none for the `none` type.
    tl::expected<std::optional<Value>, UlvoError>
    value_from_vartype(const velk::ast::VarType& ty) const;
    tl::expected<Variable, UlvoError> variable_from_vartype(const std::string& variable_name,
                                                            const velk::ast::VarType& ty) const;
    tl::expected<Variable, UlvoError> variable_from_arg(const velk::ast::ArgData& arg) const;
    // Enters the variable under the name in the function's innermost block. Entered in the
    // outermost block under the name of one of the function's arguments or results, the
    // variable becomes that argument or result, for is_arg, is_return and their positions.
    tl::expected<void, UlvoError> enter_variable(FunctionId function, const std::string& name,
                                                 VariableId var);
    // The same for the k-th of the function's declarations, arguments then results, whose
    // names the function holds without repeats.
    tl::expected<void, UlvoError> enter_declared(FunctionId function, std::size_t k,
                                                 VariableId var);
    // A variable for each declaration, entered in the function's current block.
    tl::expected<std::vector<DeclaredVariable>, UlvoError>
    declare_variables(FunctionId function,
                      const std::vector<velk::ast::Located<velk::ast::ArgData>>& decls);

    // --- code
    // A builder for the function; it shares the register table for as long as it lives.
    tl::expected<InstructionBuilder, UlvoError> ins(FunctionId function);
    // The register that holds the variable's value, made and initialised on first use.
    tl::expected<RegisterId, UlvoError> use_var(FunctionId function, VariableId var);
    // The variable takes the value of the register.
    tl::expected<void, UlvoError> set_var(FunctionId function, VariableId var, RegisterId value,
                                          AssignKind kind);
    // The variable takes one slot of a call-argument object.
    tl::expected<void, UlvoError> set_var_slot(FunctionId function, VariableId var,
                                               RegisterId object, Slot slot);
    // Yields of the compound return values, in declaration order.
    tl::expected<void, UlvoError> generate_yields(FunctionId function);

    // --- state storage
    tl::expected<const Storage*, UlvoError> storage(const StorageContext& context) const;
    tl::expected<Storage*, UlvoError> storage_mut(const StorageContext& context);
    tl::expected<VariableId, UlvoError> def_storage_var(const std::string& field,
                                                        const velk::ast::VarType& ty,
                                                        const StorageContext& context);
    tl::expected<VariableId, UlvoError> storage_variable(const std::string& field,
                                                         const StorageContext& context) const;
    tl::expected<std::uint8_t, UlvoError> storage_variable_id(VariableId var,
                                                              const StorageContext& context) const;
    tl::expected<void, UlvoError> load_storage_var(FunctionId function, const std::string& field,
                                                   RegisterId destination,
                                                   std::optional<RegisterId> identifier,
                                                   const StorageContext& context,
                                                   std::optional<RegisterId> payer);
    tl::expected<void, UlvoError> set_storage_var(FunctionId function, RegisterId reg,
                                                  std::optional<RegisterId> identifier,
                                                  const StorageContext& context);
    tl::expected<void, UlvoError> set_var_storage_pointer(VariableId var,
                                                          const StorageContext& context);
    tl::expected<void, UlvoError> set_storable(RegisterId reg, const StorageContext& context);
    tl::expected<void, UlvoError> unset_storable(RegisterId reg);
    // Succeeds when no block of the chain has loaded the field.
    tl::expected<void, UlvoError> is_state_loaded(BlockId id,
                                                  const velk::ast::StateField& field) const;
    tl::expected<void, UlvoError> set_state_load(BlockId id, const velk::ast::StateField& field);
    tl::expected<void, UlvoError> mark_swept(FunctionId function, VariableId var);
    tl::expected<bool, UlvoError> is_swept_in_current_block(FunctionId function,
                                                            VariableId var) const;
    // Defines the storage variables of the interface the variable holds.
    tl::expected<void, UlvoError> init_bound_interface(VariableId var);

    // --- register allocation and code
    void allocate_registers(const ElementBases& bases);
    tl::expected<void, UlvoError> optimize_bytecode(std::uint8_t level);
    // One function's part of optimize_bytecode: a RegisterOverflow names the function.
    tl::expected<void, UlvoError> optimize_function(FunctionId id, std::uint8_t level);
    // Where the register, variable and block tables stand: the ids the next entries get.
    struct TableMark {
        RegisterId registers;
        VariableId variables;
        BlockId blocks;
    };
    TableMark table_mark() const;
    // Once a function's body is compiled nothing reads its registers, variables and blocks:
    // those made since the mark (taken before the body), the blocks it still has open with
    // the variables they declare, and the registers its code names that were made with the
    // function are dropped, so that the compile holds the tables of one function at a time.
    // Storage variables stay. The ids keep their meaning: a lookup of a dropped one fails as
    // one of an unknown id does. Nothing may share the register table meanwhile.
    void release_function(FunctionId function, const TableMark& since);
    // Once the module's code is compiled nothing reads its registers and blocks: they are
    // dropped, so that encoding the code does not add to the compile's peak.
    void drop_compile_tables();
    tl::expected<std::vector<std::uint8_t>, UlvoError> bytecode(std::uint64_t function) const;

    // --- output records
    std::map<std::uint64_t, std::pair<std::string, std::string>> constant_map() const;
    std::map<std::uint64_t, output::Class> class_map() const;
    std::map<std::uint64_t, output::Event> event_map() const;
    std::map<std::uint64_t, output::Typedef> typedef_map() const;
    std::vector<Extern> externs() const;
    std::vector<ExternalEndpoint> external_endpoints(const std::string& interface_name) const;
    std::vector<output::StateField> state_fields(const StorageContext& context) const;

private:
    // FunctionNotFound with the id in decimal.
    static tl::unexpected<UlvoError> no_function(FunctionId id);
    // Emits through a builder that is gone before the caller touches registers again.
    template <class F> tl::expected<void, UlvoError> emit(FunctionId function, F&& body);
    tl::expected<void, UlvoError> make_compound(FunctionId function, RegisterId target,
                                                const Type& ty);

    // The first function of each full name with path, by the parts of that name. Filled
    // lazily from `functions` (which callers may extend) and never copied: a copy builds its
    // own.
    const Function* indexed_function(std::string_view path, std::string_view context,
                                     std::string_view name) const;
    // The hash of each indexed function's context and name, by function number.
    mutable std::vector<std::size_t> function_hashes_;
    // The function numbers by those hashes. A name is never kept: a hit is confirmed against
    // the function's own parts.
    mutable HashSlots function_slots_;
    // The number of functions of each context, counted from `functions` up to
    // `context_counted_`, which callers may extend. Never copied: a copy counts its own.
    mutable std::unordered_map<std::string, std::size_t, NameHash, std::equal_to<>> context_counts_;
    mutable std::size_t context_counted_ = 0;
    // The lookups of `constants`, which callers may extend; an entry's names change only
    // through set_constant_name. Never copied: a copy builds its own.
    mutable ConstantIndex constant_index_;
    // `path()` as made from the manifest path `path_source_`, made again when that changes.
    mutable std::string path_source_;
    mutable std::string path_;

    // Makes a fresh register table with the adapter builders read it through, in one block:
    // a builder holds the adapter by the table's own count.
    void reset_registers(RegisterFactory table);

    std::shared_ptr<RegisterFactory> registers_;
    const RegisterSource* register_source_ = nullptr;
    // The shared code of the received functions not yet copied in, by function number.
    std::vector<SharedCode> received_code_;
};

template <class F> tl::expected<void, UlvoError> Context::emit(FunctionId function, F&& body) {
    auto f = function_mut(function);
    if (!f) {
        return tl::unexpected(f.error());
    }
    // Non-owning: the builder is gone before the table changes again.
    InstructionBuilder b(**f, std::shared_ptr<const RegisterSource>(
                                  std::shared_ptr<const RegisterSource>(), register_source_));
    return body(b);
}

} // namespace ulvo::codegen
