/*
 * Fills a module's context with functions, variables, registers and constants, and drives the
 * compilation of its parsed files. The manifest has to be set before define_function, path and
 * compile_module, which fail without it, and the files have to be stored before compile_module
 * reads them. define_function declares the variables and goes on through create_function, which
 * checks names and assigns method ids. compile_module then hands class and event members, and
 * after them the statements, to the compilers it is given. Errors are returned as values; a broken
 * internal expectation, such as a class that was never registered, ends in a fatal stop.
 */
#include "ulvo/codegen/module/module.h"

#include <algorithm>

#include <boost/container/small_vector.hpp>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "parser/ast/forms.h"
#include "parser/ast/text.h"
#include "support/fatal.h"
#include "support/log/log.h"

namespace ulvo::codegen {

namespace ast = velk::ast;

namespace {

// The logger is fetched at the first call and kept, so the frequent trace checks below do not look
// it up by name each time.
const std::shared_ptr<spdlog::logger>& module_log() {
    static const auto log = velk::log::logger("ulvo_codegen::module");
    return log;
}

// An error that already has a location keeps it, as it is likely closer to the cause than the
// enclosing statement `at`. The file name is set on each error regardless.
LocatedErrors placed(LocatedErrors errors, const ast::Location& at, const std::string& file) {
    for (auto& e : errors.errors) {
        e = e.locate_if_none(at).set_filename(file);
    }
    return errors;
}

} // namespace

// One empty slot for each alternative of the statement variant, so a statement's variant index
// finds its compiler directly.
ConstructCompilers::ConstructCompilers() : by_kind(std::variant_size_v<ast::StmtKind::Value>) {}

void ConstructCompilers::set(std::size_t kind_index, StatementCompiler compiler) {
    // at() throws for an index outside the variant's range. Setting a kind again replaces its
    // compiler.
    by_kind.at(kind_index) = std::move(compiler);
}

Module::Module(std::string module_name) : name(std::move(module_name)) {
    // Reads the member and not the parameter, which has been moved from by now.
    context.name = name;
}

// The version is checked before the manifest is stored, so a manifest with an unreadable version
// leaves the previous one in place. A manifest that states no version is accepted.
tl::expected<void, UlvoError> Module::set_velkbrax(const velkbrax::VelkBrax& manifest) {
    if (manifest.target && manifest.target->ulvo.version) {
        auto v = version_try_from(*manifest.target->ulvo.version);
        if (!v) {
            return tl::unexpected(UlvoError::VersionError(v.error()));
        }
    }
    context.manifest = manifest;
    return {};
}

void Module::store_files(SharedFiles source) {
    files = std::move(source);
}

tl::expected<std::string, UlvoError> Module::path() const {
    if (!context.manifest) {
        return tl::unexpected(
            UlvoError::CompilerError(fmt::format("missing velk.brax in {}", name)));
    }
    return context.path();
}

namespace {

// The variables of a function's arguments then returns; most functions declare a few.
using DeclaredVariables = boost::container::small_vector<VariableId, 8>;

} // namespace

// Works in stages: a variable is made for each argument and return, qualifiers are settled, and
// the function is registered. With `symbols_present` false it ends there and returns the id.
// Otherwise it goes on to attach state, classes and events, and to emit the instructions that make
// room for the returned values.
tl::expected<FunctionId, UlvoError> Module::define_function(const ast::StmtKind::FunctionDef& def,
                                                            bool symbols_present) {
    if (!context.manifest) {
        return tl::unexpected(
            UlvoError::CompilerError(fmt::format("missing velk.brax in {}", name)));
    }
    // Classes and events are noted here first because the function they belong to does not exist
    // until create_function has run.
    std::vector<ClassId> noted_classes;
    std::vector<EventId> noted_events;
    std::vector<NamedType> args;
    std::vector<NamedType> returns;
    args.reserve(def.args.size());
    returns.reserve(def.returns.size());
    DeclaredVariables vars;
    vars.reserve(def.args.size() + def.returns.size());
    const bool traced = module_log()->should_log(spdlog::level::trace);
    // Builds and registers the variable of one declaration.
    auto declare = [&](const ast::Located<ast::ArgData>& decl, bool is_return,
                       std::vector<NamedType>& out) -> tl::expected<void, UlvoError> {
        if (decl.node.name == name) {
            return tl::unexpected(UlvoError::InvalidArgument(
                is_return ? "return name can't be the same as module name"
                          : "argument name can't be the same as module name"));
        }
        const auto* atomic = decl.node.arg_type.get<ast::VarType::Atomic>();
        // The variable is made in the table once its value is known.
        std::optional<Value> value;
        bool named = false;
        bool resolved = false;
        if (atomic != nullptr) {
            // Classes are tried before events, so a class wins if both have the name.
            if (auto id = context.find_class(atomic->id)) {
                value = Value::Class(atomic->id);
                noted_classes.push_back(*id);
                named = true;
            } else if (is_return || !traced) {
                // With tracing on, an argument skips this lookup and is resolved by
                // value_from_vartype below; a return is looked up here either way.
                if (auto ev = context.find_event(atomic->id)) {
                    value = Value::Event(atomic->id);
                    // Events are noted for the function only when it returns them; one that is
                    // merely an argument type is not recorded.
                    if (is_return) {
                        noted_events.push_back(*ev);
                    }
                    named = true;
                }
            }
        }
        if (!named) {
            // A name whose lookups missed is not looked up again, but under trace logging,
            // for the trace lines of the lookups.
            if (atomic != nullptr && !traced) {
                // The class and event lookups have both missed, so a scalar is the one thing a
                // single name can still be.
                if (auto kind = context.scalar_kind(atomic->id)) {
                    value.emplace(*kind);
                    resolved = true;
                }
            } else if (auto built = context.value_from_vartype(decl.node.arg_type)) {
                value = std::move(*built);
                resolved = true;
            }
            if (!resolved) {
                // A declaration-only definition cannot see the classes of the imports yet: a
                // type that does not resolve stands for the classes it names.
                auto declared = Type::try_from(decl.node.arg_type);
                // Once symbols are present an unresolved type is an error. Before that, a single
                // name is taken for a class, and a composite type is built from its parts as
                // written.
                if (symbols_present || !declared) {
                    return tl::unexpected(UlvoError::InvalidType(ast::to_text(decl.node.arg_type)));
                }
                value = atomic != nullptr ? Value::Class(atomic->id) : Value::from(*declared);
            }
        }
        Type ty = value ? value->ty() : Type::Null();
        if (resolved) {
            for (const auto& dep : ty.class_deps()) {
                auto id = context.class_by_name(dep);
                if (!id) {
                    return tl::unexpected(id.error());
                }
                noted_classes.push_back(*id);
            }
        }
        // `ty` was read before this because `value` is moved from here. Arguments are declared
        // before returns, so `vars` holds them in that order, and the index arithmetic further
        // down depends on it.
        vars.push_back(context.variables.emplace(decl.node.name, std::move(value)));
        out.emplace_back(decl.node.name, std::move(ty));
        return {};
    };
    for (const auto& decl : def.args) {
        if (auto done = declare(decl, false, args); !done) {
            return tl::unexpected(done.error());
        }
    }
    for (const auto& decl : def.returns) {
        if (auto done = declare(decl, true, returns); !done) {
            return tl::unexpected(done.error());
        }
    }
    // Each list is limited on its own: 256 arguments together with 256 returns pass, 257 of either
    // do not.
    if (def.args.size() > 256 || def.returns.size() > 256) {
        return tl::unexpected(
            UlvoError::SlotOverflow(fmt::format("{} arguments and {} returns of function {}",
                                                def.args.size(), def.returns.size(), def.name)));
    }

    std::optional<Qualifier> qualifier;
    if (def.qualifier) {
        // The cast relies on the parser's qualifier and this enum being numbered alike; adding or
        // moving a value in one needs the same change in the other.
        qualifier = static_cast<Qualifier>(*def.qualifier);
    } else if (def.is_endpoint) {
        // An endpoint written without a qualifier is an Invoke. A plain function is left with
        // none.
        qualifier = Qualifier::Invoke;
    }
    std::optional<StateQualifier> level;
    if (def.state_qualifier) {
        // A written state qualifier wins. The defaults below apply to Deploy and Enlist alone: a
        // Deploy without one is Persistent under 0.3.2 and Dynamic under other versions.
        level = state_qualifier_from(*def.state_qualifier);
    } else if (qualifier == Qualifier::Deploy || qualifier == Qualifier::Enlist) {
        if (context.ulvo_version() == Version::V0_3_2) {
            level = qualifier == Qualifier::Deploy ? StateQualifier::Persistent
                                                   : StateQualifier::Ephemeral;
        } else {
            level = StateQualifier::Dynamic;
        }
    }
    // Taken before `args` is moved into create_function. The last loop uses it as the index in
    // `vars` of the first return.
    const std::size_t arg_count = args.size();
    auto id = create_function(context.path(), def.name, def.is_endpoint, level, "/",
                              std::move(args), std::move(returns), qualifier, def.is_public);
    if (!id || !symbols_present) {
        return id;
    }

    // The declarations as the function holds them, in the order of `vars`.
    auto declared = [this, &id](std::size_t k) -> const NamedType& {
        // Fetched from the table at each call, so no reference is held while the context is being
        // changed. With two arguments and one return, k = 1 gives args[1] and k = 2 gives
        // returns[0].
        const Function& f = context.functions[id->number()];
        return k < f.args.size() ? f.args[k] : f.returns[k - f.args.size()];
    };
    for (std::size_t k = 0; k < vars.size(); ++k) {
        if (auto entered = context.enter_declared(*id, k, vars[k]); !entered) {
            return tl::unexpected(entered.error());
        }
    }
    // Stands after the early return above, so the refusal applies to full definitions and not to
    // declaration-only ones.
    if (qualifier == Qualifier::Enlist) {
        return tl::unexpected(UlvoError::InvalidFunction("enlist endpoints are not supported"));
    }
    Function& f = context.functions[id->number()];
    // Persistent requires a logic state and also takes in the actor state if there is one, while
    // Ephemeral requires and gets the actor state alone. Dynamic, or no level, adds no storage
    // context and asks for no state.
    if (level == StateQualifier::Persistent) {
        if (!context.logic_state) {
            return tl::unexpected(UlvoError::MissingState(fmt::format(
                "function {} mutates logic state, but there is no logic state defined", def.name)));
        }
        f.add_storage_context(StorageContext::Persistent());
        if (context.actor_state) {
            f.add_storage_context(StorageContext::Ephemeral());
        }
    } else if (level == StateQualifier::Ephemeral) {
        if (!context.actor_state) {
            return tl::unexpected(UlvoError::MissingState(fmt::format(
                "function {} mutates actor state, but there is no actor state defined", def.name)));
        }
        f.add_storage_context(StorageContext::Ephemeral());
    }
    for (ClassId c : noted_classes) {
        f.add_class(c);
    }
    for (EventId e : noted_events) {
        f.add_event(e);
    }
    // Starts at the first return: arguments arrive with their values, while a returned value that
    // is neither primitive nor an event needs memory made for it.
    for (std::size_t k = arg_count; k < vars.size(); ++k) {
        const Type ty = declared(k).second;
        if (ty.is_primitive() || ty.is(Type::Kind::Event)) {
            continue;
        }
        // This register is tied to the return's variable, so later uses of the name find the
        // memory made here. The pointer registers below belong to no variable.
        RegisterId reg = create_register(ty, vars[k]);
        tl::expected<void, UlvoError> made;
        if (ty.is(Type::Kind::Class)) {
            auto cls = context.class_by_name(ty.ident());
            if (!cls) {
                return tl::unexpected(cls.error());
            }
            RegisterId ptr = create_register(Type::Ptr(), std::nullopt);
            made = ins(*id).class_make(reg, ptr, *cls);
        } else {
            // A type that is not a class has no make instruction under its own name and needs a
            // type definition first, registered for this function.
            auto td = context.add_typedef(ty, true, id->number());
            if (!td) {
                velk::support::fatal(fmt::format("type definition of return {}: {}",
                                                 declared(k).first, td.error().message()));
            }
            // Goes to the context directly, so unlike the registers made through the module this
            // one leaves no trace line.
            RegisterId ptr = context.create_register(Type::Ptr(), std::nullopt);
            made = ins(*id).typedef_make(reg, ptr, *td);
        }
        if (!made) {
            return tl::unexpected(made.error());
        }
    }
    return id;
}

// `function_context` is "/" for a plain function and the class name for a method. Both name checks
// run before emplace_function, so a refused duplicate leaves the context unchanged.
tl::expected<FunctionId, UlvoError>
Module::create_function(const std::string& function_path, const std::string& function_name,
                        bool is_endpoint, std::optional<StateQualifier> state_qualifier,
                        const std::string& function_context, std::vector<NamedType> args,
                        std::vector<NamedType> returns, std::optional<Qualifier> qualifier,
                        bool is_public) {
    if (context.defines_function(ScopedIdent::from(function_name),
                                 ScopedIdent::from(function_context))) {
        return tl::unexpected(UlvoError::DuplicateName(
            function_context == "/"
                ? fmt::format("function '{}'", function_name)
                : fmt::format("method '{}' in class '{}'", function_name, function_context)));
    }
    // Arguments and returns share one set of names: an argument `x` and a return `x` clash. The
    // views point into the strings of `args` and `returns`, so `seen` must not be used once those
    // lists are moved below.
    boost::container::small_vector<std::string_view, 8> seen;
    seen.reserve(args.size() + returns.size());
    for (const auto* list : {&args, &returns}) {
        for (const auto& [n, ty] : *list) {
            if (std::find(seen.begin(), seen.end(), n) != seen.end()) {
                return tl::unexpected(UlvoError::DuplicateName(n));
            }
            seen.push_back(n);
        }
    }
    FunctionId id = context.emplace_function(function_path, function_name, is_endpoint, qualifier,
                                             state_qualifier, function_context, std::move(args),
                                             std::move(returns), is_public);
    if (function_context != "/") {
        // Special methods have fixed ids, supplied by a hook that may be unset; without it each
        // method is numbered by count.
        std::optional<std::uint8_t> dunder;
        if (context.call_names.dunder_id) {
            dunder = context.call_names.dunder_id(function_name);
        }
        if (dunder) {
            context.functions[id.number()].method_id = MethodId(*dunder);
        } else {
            const std::size_t count = functions_in_context(function_context);
            // The limit and the base of 15 belong together: a count of 240 gives id 255, the
            // largest value a byte can hold. Changing one means changing the other.
            if (count > 240) {
                return tl::unexpected(UlvoError::ClassError("too many methods"));
            }
            context.functions[id.number()].method_id = MethodId(15 + count);
        }
    }
    // The first block has to exist before instructions can be added, which define_function does
    // soon after this returns.
    if (auto block = context.create_block(id); !block) {
        return tl::unexpected(block.error());
    }
    const auto& log = module_log();
    if (log->should_log(spdlog::level::trace)) {
        log->trace("Created function {}:{}", id.number(),
                   context.functions[id.number()].full_name());
    }
    return id;
}

// Adds the trace line around the context's own create_register. The level is tested first, so the
// type's text is built only when it will be logged.
RegisterId Module::create_register(const Type& ty, std::optional<VariableId> var) {
    RegisterId id = context.create_register(ty, var);
    const auto& log = module_log();
    if (log->should_log(spdlog::level::trace)) {
        log->trace("Created register {}, type {}, var {}", id.number(), ty.to_string(),
                   var ? var->debug() : std::string("None"));
    }
    return id;
}

VariableId Module::create_variable(const std::string& variable_name, std::optional<Value> value) {
    const auto& log = module_log();
    const bool trace = log->should_log(spdlog::level::trace);
    // The text has to be taken before the value is moved into the table, and only when tracing, so
    // that ordinary runs do not pay for it.
    std::string shown = trace && value ? value->debug() : std::string("None");
    VariableId id = context.variables.create_variable(variable_name, std::move(value));
    if (trace) {
        log->trace("Created variable {}:{}, value {}", id.number(), variable_name, shown);
    }
    return id;
}

VariableId Module::create_temp_variable(std::optional<Value> value) {
    const auto& log = module_log();
    const bool trace = log->should_log(spdlog::level::trace);
    std::string shown = trace && value ? value->debug() : std::string("None");
    VariableId id = context.variables.create_temp_variable(std::move(value));
    if (trace) {
        // The caller gave no name for a temporary, so the one to log is read back from the new
        // variable.
        log->trace("Created temporary variable {}:{}, value {}", id.number(),
                   (*context.variable(id))->name, shown);
    }
    return id;
}

VariableId Module::register_variable(Variable variable) {
    return context.variables.register_variable(std::move(variable));
}

// For callers that already hold the id of an existing function. An unknown function is fatal here,
// which lets them chain an instruction straight onto the result.
InstructionBuilder Module::ins(FunctionId function) {
    auto b = context.ins(function);
    if (!b) {
        velk::support::fatal(b.error().message());
    }
    return std::move(*b);
}

tl::expected<void, UlvoError> Module::drop_last_block(FunctionId function) {
    return context.drop_last_block(function);
}

tl::expected<void, UlvoError> Module::generate_yields(FunctionId function) {
    return context.generate_yields(function);
}

// Everything that can be refused about the target, the value and its type is checked before
// add_constant, so those errors leave the constant table untouched.
tl::expected<void, LocatedErrors> Module::add_global_constant(const ast::StmtKind::ConstantDef& def,
                                                              const Constant& constant,
                                                              const Variable& bound) {
    const auto* target = def.name.node.get<ast::ExprKind::Name>();
    if (target == nullptr) {
        return tl::unexpected(
            LocatedErrors(UlvoError::InvalidType(
                              fmt::format("{} is not a constant name", ast::to_text(def.name.node)))
                              .locate(def.name.location)));
    }
    // A constant belongs to the module that defines it, so its name has to be plain; `a::B` is
    // refused.
    if (target->id.scope.value) {
        return tl::unexpected(LocatedErrors(
            UlvoError::InvalidScope(
                fmt::format("constant name can't have a scope {}::", *target->id.scope.value))
                .locate(def.name.location)));
    }
    // A superglobal has no value of its own to number among the constants.
    if (constant.is<Constant::Superglobal>()) {
        return tl::unexpected(
            LocatedErrors(UlvoError::InvalidType(
                              fmt::format("{} is not a constant", ast::to_text(def.value.node)))
                              .locate(def.value.location)));
    }
    // The declared type decides: the constant that gets stored is `typed`, the value converted to
    // the type of `bound`, and not `constant` itself.
    auto typed = constant.set_type(bound.ty());
    if (!typed) {
        return tl::unexpected(LocatedErrors(UlvoError::InvalidType(
            fmt::format("constant {} declared as type {}, {} is of type {}", target->id.name,
                        bound.ty().to_string(), constant.to_string(), constant.ty().to_string()))));
    }
    auto own = path();
    if (!own) {
        return tl::unexpected(LocatedErrors(std::move(own.error())));
    }
    std::uint64_t id = context.add_constant(*typed, *own);
    // Naming is a second step because it needs the id that add_constant returns. Both use the
    // module's own path, which constant_by_name also takes to find the constant.
    if (auto named = context.set_constant_name(id, target->id.name, *own); !named) {
        return tl::unexpected(LocatedErrors(named.error().locate(def.name.location)));
    }
    return {};
}

tl::expected<bool, UlvoError> Module::is_method(FunctionId function) const {
    auto f = context.function(function);
    if (!f) {
        return tl::unexpected(f.error());
    }
    // create_function sets a method id for functions of a class and none for those of the context
    // "/", so having one is what marks a method.
    return (*f)->method_id.has_value();
}

namespace {

// A variable has an id only once it is in the table. Asking whether an unregistered one is an
// argument or a return has no answer, so this stops the compiler.
VariableId assigned(const Variable& var) {
    if (!var.assigned_id) {
        velk::support::fatal(fmt::format("variable {} has no id", var.name));
    }
    return *var.assigned_id;
}

} // namespace

tl::expected<bool, UlvoError> Module::is_arg(FunctionId function, const Variable& var) {
    return context.is_arg(function, assigned(var));
}

tl::expected<bool, UlvoError> Module::is_return(FunctionId function, const Variable& var) {
    return context.is_return(function, assigned(var));
}

// Ids are positions in the table, so with three constants 0 to 2 are valid. The pointer leads into
// the module's own table and is not the caller's to free.
tl::expected<const ConstantCollection*, UlvoError> Module::constant_by_id(std::uint64_t id) const {
    if (id >= context.constants.size()) {
        return tl::unexpected(
            UlvoError::CompilerError(fmt::format("constant with ID {} doesn't exist", id)));
    }
    return &context.constants[id];
}

tl::expected<const ConstantCollection*, UlvoError>
Module::constant_by_name(const std::string& constant_name, const std::string& path) const {
    auto id = context.constant_id_by_name(constant_name, path);
    if (!id) {
        return tl::unexpected(id.error());
    }
    // An unknown name is the user's error and was returned above. An id outside the table means
    // the name index and the table disagree, which no input should cause, hence the fatal stop.
    if (*id >= context.constants.size()) {
        velk::support::fatal(
            fmt::format("constant {} has id {} outside the table", constant_name, *id));
    }
    return &context.constants[*id];
}

// Returns copies, so changes made to them do not reach the module.
std::vector<Class> Module::classes() const {
    std::vector<Class> out;
    for (const auto& [id, c] : context.classes.all()) {
        out.push_back(c);
    }
    return out;
}

tl::expected<FunctionSignature, UlvoError> Module::function_signature(FunctionId function) const {
    auto f = context.function(function);
    if (!f) {
        return tl::unexpected(f.error());
    }
    return context.function_signature(**f);
}

tl::expected<output::FunctionSignature, UlvoError>
Module::compiler_function_signature(FunctionId function) const {
    auto f = context.function(function);
    if (!f) {
        return tl::unexpected(f.error());
    }
    return context.compiler_function_signature(**f);
}

// Runs two passes over the files: class methods and event members first, then each statement as a
// whole. Within a pass, errors are collected and the work goes on, so one run reports as many as
// it can; the second pass starts only if the first had none.
tl::expected<void, LocatedErrors> Module::compile_module(const ConstructCompilers& compilers) {
    if (!context.manifest) {
        return tl::unexpected(
            LocatedErrors(UlvoError::CompilerError(fmt::format("missing velk.brax in {}", name))));
    }
    const auto& manifest = *context.manifest;
    // The checks on state apply only if the manifest states a version and the module compiles for
    // 0.3.2.
    if (manifest.target && manifest.target->ulvo.version &&
        context.ulvo_version() == Version::V0_3_2) {
        if (context.logic_state) {
            if (manifest.package) {
                return tl::unexpected(
                    LocatedErrors(UlvoError::InvalidPackage("package can't have a state")));
            }
            // A logic state needs at least one Deploy function. An actor state alone does not ask
            // for one.
            bool deploy = false;
            for (const auto& f : context.functions) {
                deploy = deploy || f.qualifier == Qualifier::Deploy;
            }
            if (!deploy) {
                return tl::unexpected(LocatedErrors(UlvoError::MissingDeploy()));
            }
        }
        if (context.actor_state && manifest.package) {
            return tl::unexpected(
                LocatedErrors(UlvoError::InvalidPackage("package can't have a state")));
        }
    }
    LocatedErrors errors;
    const std::string folder = context.path();
    for (const auto& file : *files) {
        for (const auto& statement : file.body) {
            if (const auto* cls = statement.node.get<ast::StmtKind::ClassDef>()) {
                // Classes have to be registered before this method is called; a definition in the
                // files without its entry in the context is fatal.
                auto id = context.class_by_name(ScopedIdent::from(cls->name));
                if (!id) {
                    velk::support::fatal(fmt::format("class {} was not registered", cls->name));
                }
                for (const auto& member : cls->body) {
                    const auto* method = member.node.get<ast::StmtKind::Method>();
                    if (method == nullptr) {
                        continue;
                    }
                    // Starts out as an error, so a missing compiler is reported for each method
                    // and not silently passed over.
                    tl::expected<void, LocatedErrors> done = tl::unexpected(
                        LocatedErrors(UlvoError::NotImplemented("method definition")));
                    if (compilers.define_method) {
                        done = compilers.define_method(*this, *id, folder, *method);
                    }
                    if (!done) {
                        errors.append(
                            placed(std::move(done.error()), member.location, file.file_name));
                    }
                }
            } else if (const auto* ev = statement.node.get<ast::StmtKind::EventDef>()) {
                auto id = context.event_by_name(ScopedIdent::from(ev->name));
                if (!id) {
                    velk::support::fatal(fmt::format("event {} was not registered", ev->name));
                }
                for (const auto& member : ev->body) {
                    // Topics and fields are the members handed on, with the flag telling them
                    // apart. Members of other kinds are skipped without an error.
                    const bool topic = member.node.is<ast::StmtKind::Topic>();
                    if (!topic && !member.node.is<ast::StmtKind::Field>()) {
                        continue;
                    }
                    tl::expected<void, UlvoError> done =
                        tl::unexpected(UlvoError::NotImplemented("event member"));
                    if (compilers.event_member) {
                        done = compilers.event_member(*this, *id, member, topic);
                    }
                    if (!done) {
                        errors.push_back(
                            done.error().locate(member.location).set_filename(file.file_name));
                    }
                }
            }
        }
    }
    // Stops before the second pass, so statements are not compiled against methods and events that
    // failed to define.
    if (!errors.empty()) {
        return tl::unexpected(std::move(errors));
    }
    // Held here, so that the files outlive a compiler that replaces the module's.
    const SharedFiles source = files;
    // Set only while statements are being compiled. The loop collects errors and does not return
    // early, so the reset after it is reached on failure too.
    tree_ = source;
    for (const auto& file : *source) {
        for (const auto& statement : file.body) {
            if (auto done = compile(compilers, statement); !done) {
                errors.append(placed(std::move(done.error()), statement.location, file.file_name));
            }
        }
    }
    tree_.reset();
    if (!errors.empty()) {
        return tl::unexpected(std::move(errors));
    }
    return {};
}

} // namespace ulvo::codegen
