// The walk over a module's statements: top-level checks, state-qualifier inference, and the
// placement rules and dispatch of body statements.

#include <algorithm>
#include <iterator>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "parser/ast/forms.h"
#include "support/fatal.h"
#include "support/log/log.h"
#include "ulvo/codegen/analysis/calls.h"
#include "ulvo/codegen/analysis/effects.h"
#include "ulvo/codegen/entities/reserved_names.h"
#include "ulvo/codegen/module/module.h"

namespace ulvo::codegen {

namespace ast = velk::ast;
using S = ast::StmtKind;

namespace {

LocatedErrors at(const UlvoError& e, const ast::Stmt& statement) {
    return LocatedErrors(e.locate(statement.location));
}

// Errors without a place get the statement's.
LocatedErrors placed(LocatedErrors errors, const ast::Stmt& statement) {
    for (auto& e : errors.errors) {
        e = e.locate_if_none(statement.location);
    }
    return errors;
}

StateQualifier level_of(ast::EndpointStateQualifier q) {
    return state_qualifier_from(q);
}

bool is_before(Version v, Version w) {
    return static_cast<std::uint8_t>(v) < static_cast<std::uint8_t>(w);
}

// The declared level a function without a state qualifier has, and the one its body needs
// when nothing stronger is found.
StateQualifier default_level(Version v) {
    return is_before(v, Version::V0_6_0) ? StateQualifier::Static : StateQualifier::Pure;
}

UlvoError requires_message(const std::string& name, StateQualifier declared,
                           StateQualifier required) {
    return UlvoError::InvalidFunction(
        fmt::format("function '{}' is declared as '{}', but it requires state qualifier '{}'", name,
                    to_string(declared), to_string(required)));
}

} // namespace

// --- top level

tl::expected<void, LocatedErrors> Module::compile(const ConstructCompilers& compilers,
                                                  const ast::Stmt& statement) {
    const Version version = context.ulvo_version();
    // The front end's refusal reaches the catalogue as an opaque error, known by its text.
    if (auto bad = statement.node.valid_version(version)) {
        return tl::unexpected(LocatedErrors::from_error(*bad));
    }
    const auto& node = statement.node;
    if (const auto* group = node.get<S::SyntaxGroup>()) {
        LocatedErrors errors;
        for (const auto& member : group->statements) {
            if (auto done = compile(compilers, member); !done) {
                errors.append(std::move(done.error()));
            }
        }
        if (!errors.empty()) {
            return tl::unexpected(std::move(errors));
        }
        return {};
    }
    // The members of a class or event body, without a function; the first failure ends it.
    auto members = [&](const auto& id, BodyOwner::Kind kind,
                       const ast::StmtList& body) -> tl::expected<void, LocatedErrors> {
        if (!id) {
            return tl::unexpected(at(id.error(), statement));
        }
        for (const auto& member : body) {
            if (auto done = codegen(compilers, std::nullopt, BodyOwner{kind, id->number()}, member);
                !done) {
                return done;
            }
        }
        return {};
    };
    if (const auto* cls = node.get<S::ClassDef>()) {
        return members(context.class_by_name(ScopedIdent{cls->name, {}}), BodyOwner::Kind::Class,
                       cls->body);
    }
    if (const auto* ev = node.get<S::EventDef>()) {
        return members(context.event_by_name(ScopedIdent::from(ev->name)), BodyOwner::Kind::Event,
                       ev->body);
    }
    if (const auto* state = node.get<S::StateDef>()) {
        const bool logic = state->qualifier == ast::StateQualifier::Persistent ||
                           state->qualifier == ast::StateQualifier::Logic;
        const StorageContext storage =
            logic ? StorageContext::Persistent() : StorageContext::Ephemeral();
        for (const auto& member : state->body) {
            if (auto done = codegen_storage(member, storage); !done) {
                return done;
            }
        }
        return {};
    }
    if (const auto* iface = node.get<S::InterfaceDef>()) {
        if (iface->name == name) {
            return tl::unexpected(at(
                UlvoError::NotImplemented("state interface name can't be the same as logic name"),
                statement));
        }
        if (context.interface(iface->name)) {
            return tl::unexpected(
                at(UlvoError::DuplicateName(fmt::format("interface {}", iface->name)), statement));
        }
        if (context.find_function(ScopedIdent::from(iface->name), ScopedIdent::root())) {
            return tl::unexpected(
                at(UlvoError::DuplicateName(fmt::format("interface and function {}", iface->name)),
                   statement));
        }
        auto made = context.create_interface(iface->name, iface->logic, iface->actor,
                                             iface->endpoint, iface->asset);
        if (!made) {
            return tl::unexpected(LocatedErrors(made.error()));
        }
        return {};
    }
    if (const auto* def = node.get<S::FunctionDef>()) {
        return compile_function(compilers, statement, *def);
    }
    if (node.is<S::ConstantDef>() || node.is<S::Imports>()) {
        return {};
    }
    return tl::unexpected(
        at(UlvoError::InvalidFunction(fmt::format(
               "statement {} can't be used at the top level of the module", ast::debug(node))),
           statement));
}

tl::expected<void, LocatedErrors> Module::compile_function(const ConstructCompilers& compilers,
                                                           const ast::Stmt& statement,
                                                           const S::FunctionDef& def) {
    if (reserved::from_string(def.name)) {
        return tl::unexpected(
            at(UlvoError::InvalidFunction(fmt::format("'{}' is a reserved function'", def.name)),
               statement));
    }
    auto id = context.find_function(ScopedIdent::from(def.name), ScopedIdent::root());
    if (!id) {
        return tl::unexpected(at(id.error(), statement));
    }
    auto checked = context.ulvo_version() == Version::V0_3_2
                       ? check_fixed_qualifier(statement, def, *id)
                       : check_inferred_qualifier(statement, def, *id);
    if (!checked) {
        return checked;
    }
    // Whatever the body makes is the function's own; it is given back once the body is
    // compiled, however the compile ends.
    const Context::TableMark mark = context.table_mark();
    // The body grows in the kept room, which the function's code so far moves into.
    {
        auto& code = context.functions[id->number()].instructions;
        body_room_.clear();
        std::move(code.begin(), code.end(), std::back_inserter(body_room_));
        code.swap(body_room_);
    }
    LocatedErrors errors;
    for (const auto& inner : def.body) {
        if (auto done = codegen(compilers, std::optional<FunctionId>(*id), BodyOwner{}, inner);
            !done) {
            errors.append(std::move(done.error()));
        }
    }
    auto yields = generate_yields(*id);
    // The body is complete: its list waits for encoding without growth room, and the room
    // is kept for the next body.
    {
        auto& code = context.functions[id->number()].instructions;
        code.swap(body_room_);
        code = std::vector<ulvo::Instruction>(std::make_move_iterator(body_room_.begin()),
                                              std::make_move_iterator(body_room_.end()));
        body_room_.clear();
    }
    context.release_function(*id, mark);
    if (!yields) {
        return tl::unexpected(LocatedErrors(yields.error()));
    }
    if (!errors.empty()) {
        return tl::unexpected(std::move(errors));
    }
    return {};
}

tl::expected<void, LocatedErrors> Module::check_inferred_qualifier(const ast::Stmt& statement,
                                                                   const S::FunctionDef& def,
                                                                   FunctionId id) {
    const Version version = context.ulvo_version();
    const StateQualifier declared =
        def.state_qualifier ? level_of(*def.state_qualifier) : default_level(version);
    const StateQualifier interfaces = interface_calls_qualifier(context, def.body);
    const StateQualifier own = mutates(statement.node);
    static const std::vector<NamedType> none;
    auto f = context.function(id);
    auto calls = are_calls_mutating(context, def.body, ScopedIdent::root(), f ? (*f)->args : none);
    if (!calls) {
        return tl::unexpected(LocatedErrors(calls.error()));
    }
    const bool reads = observes(statement.node);
    const StateQualifier level = std::max({*calls, own, interfaces});
    StateQualifier required = default_level(version);
    if (level > StateQualifier::Pure) {
        required = StateQualifier::Dynamic;
    } else if (version == Version::V0_4_0 && emits(statement.node)) {
        required = StateQualifier::Dynamic;
    } else if (interfaces == StateQualifier::Static || reads) {
        required = StateQualifier::Static;
    } else if (level == StateQualifier::Static) {
        required = StateQualifier::Static;
    }
    const bool exempt = def.qualifier == ast::EndpointQualifier::Deploy ||
                        def.qualifier == ast::EndpointQualifier::Enlist ||
                        (!def.qualifier && declared == StateQualifier::Asset);
    if (exempt || declared == required) {
        return {};
    }
    return tl::unexpected(at(requires_message(def.name, declared, required), statement));
}

tl::expected<void, LocatedErrors> Module::check_fixed_qualifier(const ast::Stmt& statement,
                                                                const S::FunctionDef& def,
                                                                FunctionId id) {
    auto f = context.function_mut(id);
    if (!f) {
        return tl::unexpected(at(f.error(), statement));
    }
    if (def.state_qualifier == ast::EndpointStateQualifier::Asset) {
        return tl::unexpected(
            at(UlvoError::VersionError(ulvo::VersionError{ulvo::VersionError::IncompatibleVersion{
                   "assets not available", Version::V0_3_2, Version::V0_5_0}}),
               statement));
    }
    StateQualifier declared = StateQualifier::Readonly;
    if (def.state_qualifier) {
        declared = level_of(*def.state_qualifier);
    } else if (def.qualifier == ast::EndpointQualifier::Enlist) {
        declared = StateQualifier::Ephemeral;
    } else if (def.qualifier == ast::EndpointQualifier::Deploy) {
        declared = StateQualifier::Persistent;
    }
    (*f)->state_qualifier = declared;
    if ((*f)->qualifier == Qualifier::Deploy || (*f)->qualifier == Qualifier::Enlist) {
        return {};
    }
    auto calls = are_calls_mutating(context, def.body, ScopedIdent::root(), (*f)->args);
    if (!calls) {
        return tl::unexpected(LocatedErrors(calls.error()));
    }
    const StateQualifier needed = std::max(mutates(statement.node), *calls);
    auto fail = [&](UlvoError e) -> tl::expected<void, LocatedErrors> {
        return tl::unexpected(at(e, statement));
    };
    switch (declared) {
    case StateQualifier::Readonly:
        if (needed == StateQualifier::Readonly) {
            return {};
        }
        return fail(UlvoError::InvalidFunction(fmt::format(
            "function '{}' is not declared as {}, but it mutates state: add '{}' qualifier "
            "before the name",
            def.name, to_string(needed), to_string(needed))));
    case StateQualifier::Ephemeral:
        if (needed == StateQualifier::Ephemeral) {
            return {};
        }
        if (needed == StateQualifier::Persistent) {
            return fail(requires_message(def.name, declared, needed));
        }
        return fail(UlvoError::InvalidFunction(fmt::format(
            "function '{}' is declared as ephemeral, but it has no 'mutate' statements of "
            "ephemeral state: remove 'ephemeral' qualifier before the name",
            def.name)));
    case StateQualifier::Persistent:
        if (needed == StateQualifier::Persistent) {
            return {};
        }
        return fail(UlvoError::InvalidFunction(fmt::format(
            "function '{}' is declared as persistent, but it has no 'mutate' statements of "
            "persistent state: remove 'persistent' qualifier before the name",
            def.name)));
    default:
        if (needed <= declared) {
            return {};
        }
        return fail(requires_message(def.name, declared, needed));
    }
}

// --- bodies

tl::expected<void, LocatedErrors> Module::codegen(const ConstructCompilers& compilers,
                                                  FunctionId function, BodyOwner owner,
                                                  const ast::Stmt& statement) {
    return codegen(compilers, std::optional<FunctionId>(function), owner, statement);
}

tl::expected<void, LocatedErrors> Module::codegen(const ConstructCompilers& compilers,
                                                  std::optional<FunctionId> function,
                                                  BodyOwner owner, const ast::Stmt& statement) {
    const auto& node = statement.node;
    if (owner.kind == BodyOwner::Kind::Event) {
        if (!node.is<S::Field>() && !node.is<S::Topic>()) {
            const EventId id(owner.id);
            if (auto ev = context.event(id)) {
                return tl::unexpected(at(UlvoError::EventError(fmt::format(
                                             "invalid statement in event {}", (*ev)->name)),
                                         statement));
            }
            return tl::unexpected(LocatedErrors(
                UlvoError::EventError(fmt::format("event not found EventId({})", id.number()))));
        }
    } else if (owner.kind == BodyOwner::Kind::Function) {
        if (!function) {
            return tl::unexpected(
                at(UlvoError::InvalidFunction("function ID has to be set"), statement));
        }
    } else if (!node.is<S::Method>() && !node.is<S::Field>()) {
        if (!function) {
            return tl::unexpected(
                at(UlvoError::ClassError("invalid statement in class"), statement));
        }
        auto f = context.function(*function);
        if (!f) {
            return tl::unexpected(LocatedErrors(f.error()));
        }
        if (!(*f)->method_id) {
            return tl::unexpected(
                at(UlvoError::ClassError("statement can't be used in class"), statement));
        }
        const Version version = context.ulvo_version();
        if (version != Version::V0_3_2 && (node.is<S::MutateInto>() || node.is<S::MutateOpen>() ||
                                           node.is<S::Observe>() || node.is<S::Emit>())) {
            return tl::unexpected(at(
                UlvoError::VersionError(ulvo::VersionError{ulvo::VersionError::IncompatibleVersion{
                    "observe, mutate or emit can't be used inside method", version,
                    Version::V0_3_2}}),
                statement));
        }
    }
    return dispatch(compilers, function, owner, statement);
}

tl::expected<void, LocatedErrors> Module::dispatch(const ConstructCompilers& compilers,
                                                   std::optional<FunctionId> function,
                                                   BodyOwner owner, const ast::Stmt& statement) {
    const auto& node = statement.node;
    if (node.is<S::Field>() || node.is<S::Topic>()) {
        return {};
    }
    // A pass does nothing unless a stand-in compiler was put in for it.
    if (node.is<S::Pass>() && !compilers.by_kind.at(node.value.index())) {
        return {};
    }
    if (const auto* method = node.get<S::Method>()) {
        if (mutates(node) != StateQualifier::Readonly) {
            return tl::unexpected(
                at(UlvoError::InvalidFunction("methods can't mutate state"), statement));
        }
        if (owner.kind != BodyOwner::Kind::Class) {
            return tl::unexpected(LocatedErrors(
                UlvoError::ClassError("method statement outside of class definition")));
        }
        if (!compilers.method_body) {
            return tl::unexpected(at(UlvoError::NotImplemented("statement Method"), statement));
        }
        auto done = compilers.method_body(*this, ClassId(owner.id), *method);
        if (!done) {
            return tl::unexpected(placed(std::move(done.error()), statement));
        }
        return {};
    }
    const bool definition =
        node.is<S::ClassDef>() || node.is<S::EventDef>() || node.is<S::StateDef>() ||
        node.is<S::InterfaceDef>() || node.is<S::EndpointDef>() || node.is<S::AssetDef>() ||
        node.is<S::FunctionDef>() || node.is<S::StateVarDef>() || node.is<S::ConstantDef>() ||
        node.is<S::Imports>() || node.is<S::ImportedPackage>() || node.is<S::Invoke>() ||
        node.is<S::Deploy>() || node.is<S::Enlist>();
    if (definition) {
        return tl::unexpected(at(UlvoError::InvalidStatement(fmt::format(
                                     "statement not implemented yet: {}", ast::debug(statement))),
                                 statement));
    }
    if (node.is<S::Try>()) {
        return tl::unexpected(at(UlvoError::NotImplemented(fmt::format(
                                     "try is not implemented yet: {}", ast::debug(statement))),
                                 statement));
    }
    if (!function) {
        velk::support::fatal("a body statement reached its compiler without a function");
    }
    const auto& compiler = compilers.by_kind.at(node.value.index());
    if (!compiler) {
        std::string dump = ast::debug(node);
        return tl::unexpected(at(
            UlvoError::NotImplemented(fmt::format("statement {}", dump.substr(0, dump.find(' ')))),
            statement));
    }
    auto done = compiler(*this, *function, owner, statement);
    if (!done) {
        return tl::unexpected(placed(std::move(done.error()), statement));
    }
    return {};
}

// --- state definitions

namespace {

// A map key, at any depth of the type, that reads as a class name but names no class or
// event: a field of that type would reach the manifest with its key unresolved.
tl::expected<void, UlvoError> known_map_keys(const Context& context, const ast::VarType& ty) {
    using V = ast::VarType;
    for (const V* cur = &ty;;) {
        if (const auto* map = cur->get<V::Map>()) {
            if (const auto* key = map->index_type->get<V::Atomic>()) {
                auto index = Type::try_from(key->id.name);
                if (index && index->is(Type::Kind::Class) && !context.find_class(key->id) &&
                    !context.find_event(key->id)) {
                    return tl::unexpected(UlvoError::InvalidType(key->id.name));
                }
            }
            cur = &*map->value_type;
        } else if (const auto* array = cur->get<V::Array>()) {
            cur = &*array->element;
        } else {
            return {};
        }
    }
}

} // namespace

tl::expected<void, LocatedErrors> Module::codegen_storage(const ast::Stmt& statement,
                                                          const StorageContext& storage) {
    const auto* def = statement.node.get<S::StateVarDef>();
    if (def == nullptr) {
        const std::string dump = ast::debug(statement);
        auto log = velk::log::logger("ulvo_codegen::compiler");
        if (log->should_log(spdlog::level::err)) {
            log->error("Storage StmtKind not implemented {}", dump);
        }
        return tl::unexpected(
            at(UlvoError::NotImplemented(fmt::format("Storage {}", dump)), statement));
    }
    auto var = context.variable_from_vartype(def->name, def->var_type);
    if (!var) {
        return tl::unexpected(at(var.error(), statement));
    }
    if (auto keys = known_map_keys(context, def->var_type); !keys) {
        return tl::unexpected(at(keys.error(), statement));
    }
    context.variables.register_variable(std::move(*var));
    if (auto defined = context.def_storage_var(def->name, def->var_type, storage); !defined) {
        return tl::unexpected(at(defined.error(), statement));
    }
    return {};
}

} // namespace ulvo::codegen
