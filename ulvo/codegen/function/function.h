#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <tl/expected.hpp>

#include "ulvo/common/ids.h"
#include "ulvo/common/ptr.h"
#include "ulvo/errors/ulvo_error.h"
#include "ulvo/instruction/instruction.h"
#include "ulvo/types/type.h"

namespace ulvo::codegen {

/// The call kind of an endpoint.
enum class Qualifier : std::uint8_t { Invoke, Interact, Deploy, Enlist };

/// How a routine touches state; a later value is a stronger level.
enum class StateQualifier : std::uint8_t {
    Readonly,
    Static,
    Pure,
    Asset,
    Dynamic,
    Ephemeral,
    Persistent,
};

/// "invoke", "interact", ...
std::string_view to_string(Qualifier q);
/// "readonly", "static", ...
std::string_view to_string(StateQualifier q);
/// The variant name, e.g. "Invoke".
std::string_view debug_name(Qualifier q);
std::string_view debug_name(StateQualifier q);

/// A named, typed argument or return value.
using NamedType = std::pair<std::string, Type>;

/// A routine's interface without its body.
struct FunctionSignature {
    std::string path;
    std::string name;
    bool is_endpoint = false;
    std::optional<Qualifier> qualifier;
    std::optional<StateQualifier> state_qualifier;
    /// The class name for a method, "/" for a top-level function.
    std::string context;
    bool method_mutates = false;
    std::vector<NamedType> args;
    std::vector<NamedType> returns;
    bool is_public = false;

    std::string debug() const;
    friend bool operator==(const FunctionSignature&, const FunctionSignature&) = default;
};

/// What the name lookups of a function need of its module: its blocks and what each declares.
class BlockScopes {
public:
    virtual ~BlockScopes() = default;
    /// The enclosing block, none for a function's outermost block; BlockNotFound when the
    /// module has no such block.
    virtual tl::expected<std::optional<BlockId>, UlvoError> parent(BlockId block) const = 0;
    /// The variable the block itself declares under the name, none when it declares none.
    virtual tl::expected<std::optional<VariableId>, UlvoError>
    declared(BlockId block, std::string_view name) const = 0;
    /// Appends the variables the block itself declares, ascending, to `out`.
    virtual tl::expected<void, UlvoError> declared_into(BlockId block,
                                                        std::vector<VariableId>& out) const = 0;
};

/// A routine's code, shared by the symbols that hand it on and the modules that receive it.
using SharedCode = std::shared_ptr<const std::vector<Instruction>>;

/// The compiler's record of one routine while it is compiled: its signature and its body.
struct Function : FunctionSignature {
    FunctionId id;

    std::optional<MethodId> method_id;
    /// The receiver's register once the body has changed one of its fields.
    std::optional<RegisterId> self_register;
    bool self_mutated = false;
    /// The register that holds the asset object once the body has fetched it.
    std::optional<RegisterId> asset_register;

    /// Open blocks, outermost first.
    std::vector<BlockId> blocks;
    // Entities the body uses, in order of first use, without repeats.
    std::vector<std::uint64_t> constants;
    std::vector<StorageContext> storage_contexts;
    std::vector<TypedefId> typedefs;
    std::vector<ClassId> classes;
    std::vector<EventId> events;
    std::vector<FunctionId> routine_calls;

    std::vector<Instruction> instructions;

    Function() = default;
    Function(FunctionId id, std::string path, std::string name, bool is_endpoint,
             std::optional<Qualifier> qualifier, std::optional<StateQualifier> state_qualifier,
             std::string context, std::vector<NamedType> args, std::vector<NamedType> returns,
             bool is_public);

    void add_block(BlockId block);
    /// The innermost open block; calling it with none open is an internal fault.
    BlockId last_block() const {
        if (blocks.empty()) {
            no_open_block();
        }
        return blocks.back();
    }

    void add_class(ClassId id);
    void add_event(EventId id);
    void add_typedef(TypedefId id);
    void add_constant(std::uint64_t index);
    void add_routine_call(FunctionId id);
    void add_storage_context(const StorageContext& context);

    /// Every recorded constant index plus the offset, in recorded order.
    std::vector<std::uint64_t> constants_with_offset(std::uint64_t offset) const;

    /// The variables visible in the innermost block: its own ascending, then each enclosing
    /// block's outwards. A block the module lacks is an internal fault.
    std::vector<VariableId> variables(const BlockScopes& scopes) const;
    /// The visible variable of that name; the innermost declaration wins. IgnoredValue for
    /// "_", VariableNotFound when no open block declares it, lookup errors unchanged.
    tl::expected<VariableId, UlvoError> variable_id_by_name(const BlockScopes& scopes,
                                                            std::string_view name) const;

    /// context "/" name
    std::string full_name() const;
    /// path ":" context "/" name
    std::string full_name_with_path() const;

    /// Optimizes the instructions: level 0 keeps them, 1 reuses registers, 2 and above also
    /// fold copies and remove disposable instructions. RegisterOverflow "{} registers" at any
    /// level when more than 256 registers remain; the instructions then stay as they were.
    tl::expected<void, UlvoError> optimize_bytecode(std::uint8_t level);

private:
    [[noreturn]] void no_open_block() const;
};

} // namespace ulvo::codegen
