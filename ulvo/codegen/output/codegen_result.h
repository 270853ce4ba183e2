#pragma once

// What a compilation hands back: the root module's functions, states, constants, type
// definitions, classes, events, externs and dependency tables, as plain records.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include <tl/expected.hpp>

#include "parser/ast/ast.h"
#include "ulvo/codegen/output/full_name.h"
#include "ulvo/instruction/codegen_instruction.h"
#include "ulvo/types/ids.h"
#include "ulvo/types/type.h"

// The output records sit apart from the compiler's own types of the same short names
// (FunctionSignature, Class, Event, Field, Typedef, StateField).
namespace ulvo::codegen::output {

using codegen::Instruction;

struct Field {
    std::string name;
    velk::ast::VarType ty;

    // From a compiler field: the name and the syntax-tree form of the type.
    static Field from(std::string_view name, const Type& ty);
    static Field from(const ::ulvo::Field& field) { return from(field.name, field.ty); }

    std::string debug() const;
    bool operator==(const Field&) const = default;
};

struct FunctionSignature {
    std::string path;
    std::string name;
    std::optional<velk::ast::EndpointQualifier> qualifier;
    std::optional<velk::ast::EndpointStateQualifier> state_qualifier;
    std::string context;
    bool method_mutates = false;
    std::vector<Field> args;
    std::vector<Field> returns;
    bool is_public = false;

    // path ":" context "/" name; the slash stays when the context is empty.
    std::string full_name_with_path() const;

    bool operator==(const FunctionSignature&) const = default;
};

struct CompiledFunction {
    std::vector<std::uint8_t> bytecode;
    // One assembly line per instruction, numbered from 0.
    std::vector<std::pair<std::uint64_t, std::string>> asm_;
    std::vector<Instruction> instructions;

    bool operator==(const CompiledFunction&) const = default;
};

// The compiled functions in function id order; names may repeat, lookups take the first.
struct CompiledFunctions {
    std::vector<std::pair<FunctionSignature, CompiledFunction>> entries;

    const std::pair<FunctionSignature, CompiledFunction>* find(std::string_view full_name) const;
    const std::vector<std::pair<std::uint64_t, std::string>>*
    asm_(std::string_view full_name) const;
    const std::vector<std::uint8_t>* bytecode(std::string_view full_name) const;

    bool operator==(const CompiledFunctions&) const = default;
};

enum class StateMode : std::uint8_t { Persistent, Ephemeral, Logic, Actor };

std::string_view to_string(StateMode mode);
// Reads the mode text in any letter case; the error is the message text.
tl::expected<StateMode, std::string> state_mode_try_from(std::string_view text);

// The kinds of state a routine touches, numbered as the state modes.
enum class StateKind : std::uint8_t { Persistent, Ephemeral, Logic, Actor };

std::string_view to_string(StateKind kind);

struct StateField {
    std::string name;
    velk::ast::VarType ty;
    std::uint8_t slot = 0;

    bool operator==(const StateField&) const = default;
};

struct State {
    StateMode mode = StateMode::Logic;
    std::vector<StateField> fields;

    bool operator==(const State&) const = default;
};

struct ExternalEndpoint {
    std::string name;
    std::string mode;
    std::vector<Field> accepts;
    std::vector<Field> returns;

    bool operator==(const ExternalEndpoint&) const = default;
};

struct Extern {
    std::string name;
    State logic;
    State actor;
    // The endpoints, then the asset endpoints (mode "asset").
    std::vector<ExternalEndpoint> endpoints;
    std::vector<ExternalEndpoint> asset_endpoints;

    bool operator==(const Extern&) const = default;
};

struct Class {
    std::string name;
    std::vector<Field> fields;
    std::vector<std::pair<std::string, MethodId>> methods;

    std::string debug() const;
    bool operator==(const Class&) const = default;
};

struct Event {
    std::string name;
    // Topics first, then fields, in slot order.
    std::vector<Field> fields;
    std::uint8_t topics = 0;

    bool operator==(const Event&) const = default;
};

struct Typedef {
    // The type text with kind prefixes for the module's engine version.
    std::string name;
    std::vector<std::uint64_t> classes;

    bool operator==(const Typedef&) const = default;
};

using NumberLists = std::unordered_map<std::string, std::vector<std::uint64_t>>;

// The entities one routine touches, by kind.
struct RoutineDependencies {
    std::vector<std::uint64_t> constants;
    std::vector<StateKind> states;
    std::vector<std::uint64_t> typedefs;
    std::vector<std::uint64_t> classes;
    std::vector<std::uint64_t> events;
    std::vector<std::uint64_t> routine_calls;

    bool operator==(const RoutineDependencies&) const = default;
};

// Which routine (by full name with path) touches which entity, and which class, state and
// interface refers to which class; readers look keys up.
struct Dependencies {
    std::unordered_map<std::string, RoutineDependencies> routines;
    NumberLists nested_classes;
    std::vector<std::uint64_t> state_classes;
    NumberLists interface_classes;

    bool operator==(const Dependencies&) const = default;
};

struct CodegenResult {
    std::string module;
    // The root files as parsed, shared with the caller's modules.
    std::shared_ptr<const std::vector<velk::ast::VelkFile>> files;
    CompiledFunctions functions;
    std::vector<State> states;
    // Constant number to (type text, value text).
    std::map<std::uint64_t, std::pair<std::string, std::string>> constants;
    std::map<std::uint64_t, Typedef> typedefs;
    std::map<std::uint64_t, Class> classes;
    std::map<std::uint64_t, Event> events;
    std::vector<Extern> externs;
    Dependencies dependencies;
    bool is_asset = false;
};

// The forms of a function's code that are made when it is encoded.
struct CodeForms {
    bool bytecode = true;
    bool asm_ = true;
    bool instructions = true;
};

// Takes each function's code where it is encoded, in place of the result: the result then
// holds the functions' signatures only.
class CodeTaker {
public:
    virtual ~CodeTaker() = default;
    // The forms `take` reads; the others are left empty in the code it is given.
    virtual CodeForms forms() const { return {}; }
    // Once, before any code is taken, with the whole result but the code (every function's
    // code empty). The frame stays as it is until the last `take`.
    virtual void begin(const CodegenResult& frame) = 0;
    // The code of the frame's function `k`, once for each function whose code is made. Calls
    // come from several threads at once, each with a `k` of its own.
    virtual void take(std::size_t k, CompiledFunction&& code) = 0;
    // In place of `take`, once for each function whose code is not made, as its optimizer's or
    // encoder's error fails the result: no code that a taker waits for is to come.
    virtual void not_made(std::size_t /*k*/) {}
};

} // namespace ulvo::codegen::output

namespace ulvo::codegen {
// The records whose names the compiler does not use are also reachable directly.
using output::CodeForms;
using output::CodegenResult;
using output::CodeTaker;
using output::CompiledFunction;
using output::CompiledFunctions;
using output::Dependencies;
using output::Extern;
using output::ExternalEndpoint;
using output::NumberLists;
using output::RoutineDependencies;
using output::State;
using output::state_mode_try_from;
using output::StateKind;
using output::StateMode;
using output::to_string;
} // namespace ulvo::codegen
