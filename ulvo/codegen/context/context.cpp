/*
 * Holds what code generation knows of one module and answers lookups in it: classes, events,
 * constants, type definitions, functions, registers, variables, blocks and state fields. A lookup
 * by scoped name first turns the scope into a file path, the module's own when there is no scope,
 * and then searches under that path. A function keeps a list of open blocks, blocks map names to
 * variable ids, and registers are bound to variables, so a function comes first, then its
 * outermost block, then its declarations. The indexes over constants and functions are caches that
 * catch up when the length of their table has changed.
 */
#include "ulvo/codegen/context/context.h"
#include "ulvo/codegen/context/scopes.h"

#include <algorithm>
#include <array>
#include <cctype>

#include <boost/container/small_vector.hpp>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "parser/ast/forms.h"
#include "parser/ast/text.h"
#include "support/fatal.h"
#include "support/log/log.h"
#include "ulvo/codegen/entities/reserved_names.h"
#include "ulvo/codegen/entities/standard_functions.h"
#include "ulvo/codegen/output/full_name.h"

namespace ulvo::codegen {

namespace {

constexpr std::string_view kModuleTarget = "ulvo_codegen::module";
// Positions of state fields, arguments and returns are written as one byte.
constexpr std::size_t kMaxPositions = 256;

// Fetched once: the lookups ask for it on every step.
const std::shared_ptr<spdlog::logger>& module_log() {
    static const auto log = velk::log::logger(kModuleTarget);
    return log;
}

std::string display(const ScopedIdent& ident) {
    return velk::ast::to_text(ident);
}

// The hash the function index keeps a function by: of its context and name, read where they
// lie. Neither holds a ':' or a '/' but the context "/", so the full name with path spells
// them apart and the path is left to the match; a module's functions share one.
std::size_t function_hash(std::string_view context, std::string_view name) {
    return TextHash().take(context).take("/").take(name).value();
}

} // namespace

// --- imported packages

void ImportedPackages::add_package(const std::string& import_path,
                                   const std::optional<std::string>& alias,
                                   velkbrax::PackageType path) {
    std::string name;
    if (alias) {
        name = *alias;
    } else {
        // Without an alias the last segment becomes the name: "a/b/token" gives "token" and
        // "token" gives itself. A path that ends in a slash, such as "a/b/", is kept whole,
        // because nothing follows the slash.
        auto slash = import_path.rfind('/');
        name = slash == std::string::npos || slash + 1 == import_path.size()
                   ? import_path
                   : import_path.substr(slash + 1);
    }
    list.push_back(ImportedPackage{std::move(path), std::move(name)});
}

tl::expected<const ImportedPackage*, UlvoError>
ImportedPackages::import_by_name(const std::string& name) const {
    // Names are not compared when packages are added, so of two packages with one name the one
    // added first is found. scope_to_file scans the list in the same order and agrees with this.
    for (const auto& p : list) {
        if (p.name == name) {
            return &p;
        }
    }
    return tl::unexpected(UlvoError::ImportError(fmt::format("import `{}` not found", name)));
}

std::vector<velkbrax::Package> ImportedPackages::packages() const {
    std::vector<velkbrax::Package> out;
    out.reserve(list.size());
    for (const auto& p : list) {
        out.push_back(velkbrax::Package{p.name, p.path});
    }
    return out;
}

// Lays the groups of elements end to end in one numbering, each base being the base before it plus
// the size of that group. With 3 constants, 2 typedefs, 1 class, 4 events, 1 state and 2 externs,
// the typedefs start at 3, classes at 5, events at 6, states at 10, externs at 11 and routines at
// 13. Pointer resolution adds these bases to numbers within a group, so a change of order here
// moves what the pointers mean.
ElementBases ElementBases::from_counts(std::uint64_t constants, std::uint64_t typedefs,
                                       std::uint64_t classes, std::uint64_t events,
                                       std::uint64_t states, std::uint64_t externs) {
    ElementBases b;
    b.constants = 0;
    b.typedefs = constants;
    b.classes = b.typedefs + typedefs;
    b.events = b.classes + classes;
    b.states = b.events + events;
    b.externs = b.states + states;
    b.routines = b.externs + externs;
    return b;
}

// The name tests a new context starts with. They are stored as callables in the context, and a
// copied context takes over those of its source instead of these.
CallNames builtin_call_names() {
    CallNames names;
    names.is_standard = [](const std::string& n) {
        return standard::standard_function_id_by_name(n).has_value();
    };
    names.is_reserved = [](const std::string& n) { return reserved::from_string(n).has_value(); };
    names.dunder_id = [](const std::string& n) {
        return standard::standard_function_id_by_dunder(n);
    };
    return names;
}

// --- the context

Context::Context() : call_names(builtin_call_names()) {
    // The register table is held through a shared pointer that the methods below follow without a
    // null check, so an empty table is put in place at once.
    reset_registers(RegisterFactory());
}

// The members are listed by hand, so a member added to Context is missing from copies until it is
// added here. The constant index, the function index, the counts by context and the cached path
// are left out on purpose of being caches: they start empty and fill again on first use. Received
// code is copied as pointers, so both contexts share the same constant instruction lists.
Context::Context(const Context& other)
    : name(other.name), manifest(other.manifest), logic_state(other.logic_state),
      actor_state(other.actor_state), call_names(other.call_names), classes(other.classes),
      events(other.events), labels(other.labels), interfaces(other.interfaces),
      constants(other.constants), typedefs(other.typedefs), functions(other.functions),
      variables(other.variables), blocks(other.blocks), imported_packages(other.imported_packages),
      persistent_storage(other.persistent_storage), ephemeral_storage(other.ephemeral_storage),
      interface_storages(other.interface_storages), received_code_(other.received_code_) {
    // The copy gets a register table of its own. Sharing the pointer would raise its use count,
    // and register_mut and create_register treat a count above one as fatal.
    reset_registers(*other.registers_);
}

Context& Context::operator=(const Context& other) {
    if (this != &other) {
        // The whole copy is made before anything in this context changes, so an exception thrown
        // while copying leaves it as it was.
        Context copy(other);
        *this = std::move(copy);
    }
    return *this;
}

// Gives the manifest's file path with each trailing "/velk.brax" removed: "/a/b/velk.brax" gives
// "/a/b". Without a manifest the path is empty. The result is cached next to the text it was cut
// from, and a changed file path rewrites the cached string in place, so a reference handed out
// earlier then shows the new path.
const std::string& Context::path() const {
    static const std::string none;
    if (!manifest) {
        return none;
    }
    // A copy or a new manifest starts from empty texts, whose path is the empty one.
    if (path_source_ != manifest->file_path) {
        path_source_ = manifest->file_path;
        // The view looks into path_source_ and not into the manifest; the source has to be stored
        // before the suffix is cut.
        std::string_view p = path_source_;
        constexpr std::string_view suffix = "/velk.brax";
        while (p.size() >= suffix.size() && p.ends_with(suffix)) {
            p.remove_suffix(suffix.size());
        }
        path_.assign(p);
    }
    return path_;
}

// An ident without a scope belongs to the module's own file. Otherwise the scope has to equal the
// name of an import, which is its alias or the last segment of its path. The pointer returned
// leads into the cached path or into the import list, so it must not be kept across a change of
// either.
tl::expected<const std::string*, UlvoError>
Context::scope_to_file(const velk::ast::Scope& scope) const {
    if (!scope.value) {
        return &path();
    }
    const auto& log = module_log();
    log->debug("Looking for scope {}", *scope.value);
    for (const auto& p : imported_packages.list) {
        if (p.name == *scope.value) {
            if (log->should_log(spdlog::level::debug)) {
                log->debug("Found path {}", p.path.debug());
            }
            return &p.path.location;
        }
    }
    log->debug("invalid scope");
    return tl::unexpected(UlvoError::InvalidScope(*scope.value));
}

// Falls back to V0_8_0 when the manifest, its target or the version is absent. A version that is
// present but cannot be read is fatal and not an error, so manifests have to be checked before
// they reach the context.
Version Context::ulvo_version() const {
    if (!manifest || !manifest->target || !manifest->target->ulvo.version) {
        return Version::V0_8_0;
    }
    auto v = version_try_from(*manifest->target->ulvo.version);
    if (!v) {
        velk::support::fatal(
            fmt::format("unchecked engine version in manifest: {}", v.error().message()));
    }
    return *v;
}

// --- classes and events

tl::expected<ClassId, UlvoError> Context::create_class(const std::string& class_name,
                                                       const std::string& class_path,
                                                       bool is_public) {
    const auto& log = module_log();
    if (log->should_log(spdlog::level::trace)) {
        log->trace("Creating class {}::{}", class_path, class_name);
    }
    // Classes are told apart by path and name together, so two files can each define a class of
    // the same name.
    if (classes.find(class_path, class_name) != nullptr) {
        return tl::unexpected(
            UlvoError::DuplicateName(fmt::format("class {} defined twice", class_name)));
    }
    return classes.create(class_name, class_path, is_public);
}

tl::expected<EventId, UlvoError> Context::create_event(const std::string& event_name,
                                                       const std::string& event_path) {
    // Only the same name under the same path is a duplicate, as for classes.
    if (events.find(event_path, event_name) != nullptr) {
        return tl::unexpected(
            UlvoError::DuplicateName(fmt::format("event {} defined twice", event_name)));
    }
    return events.create(event_name, event_path);
}

namespace {

// A class or event of the ident's file, and the file; a scope that names no import gives
// its error.
template <typename Factory>
auto entity_by_name(const Context& ctx, const Factory& entities, const ScopedIdent& ident)
    -> tl::expected<std::pair<decltype(entities.find("", "")), const std::string*>, UlvoError> {
    auto file = ctx.scope_to_file(ident.scope);
    if (!file) {
        return tl::unexpected(file.error());
    }
    // A null pointer here means the file is known but has no such entry, while an error means the
    // scope itself did not resolve. The file is returned in both resolved cases, because
    // named_lookup needs it for its message.
    const auto* found = entities.find(**file, ident.name);
    return std::pair{found, *file};
}

} // namespace

namespace {

// A lookup whose miss is an error: "<kind> not found" with the name resolved to its file.
template <typename Id, typename Factory, typename MakeError>
tl::expected<Id, UlvoError> named_lookup(const Context& ctx, const Factory& entities,
                                         const ScopedIdent& ident, std::string_view kind,
                                         MakeError&& make_error) {
    auto found = entity_by_name(ctx, entities, ident);
    if (!found) {
        return tl::unexpected(found.error());
    }
    if (const auto* entity = found->first) {
        return entity->id;
    }
    // The message carries the file the scope led to and not the import name written in the source,
    // so a miss shows where the search took place.
    ScopedIdent resolved{ident.name, velk::ast::Scope(*found->second)};
    const auto& log = module_log();
    if (log->should_log(spdlog::level::trace)) {
        std::string title(kind);
        // The kind must not be empty, as its first letter is raised here. The cast to unsigned
        // char is needed because toupper is undefined for negative values other than EOF.
        title[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(title[0])));
        log->trace("{} {} not found in {} {}s", title, velk::ast::debug(resolved), entities.size(),
                   kind);
    }
    return tl::unexpected(
        make_error(fmt::format("{} not found {}", kind, velk::ast::debug(resolved))));
}

} // namespace

// A miss here builds an error text. find_class answers the same question without one, for callers
// that merely want to know whether the name is a class.
tl::expected<ClassId, UlvoError> Context::class_by_name(const ScopedIdent& ident) const {
    return named_lookup<ClassId>(*this, classes, ident, "class",
                                 [](std::string m) { return UlvoError::ClassError(std::move(m)); });
}

tl::expected<EventId, UlvoError> Context::event_by_name(const ScopedIdent& ident) const {
    return named_lookup<EventId>(*this, events, ident, "event",
                                 [](std::string m) { return UlvoError::EventError(std::move(m)); });
}

namespace {

// The id a lookup where only a hit matters finds. Under trace logging the full lookup runs,
// for its trace line.
template <typename Id, typename Factory, typename Full>
std::optional<Id> quiet_lookup(const Context& ctx, const Factory& entities,
                               const ScopedIdent& ident, Full&& full) {
    if (module_log()->should_log(spdlog::level::trace)) {
        auto id = full();
        return id ? std::optional<Id>(*id) : std::nullopt;
    }
    // An empty table finds nothing, whatever file the scope names.
    if (entities.size() == 0) {
        return std::nullopt;
    }
    auto found = entity_by_name(ctx, entities, ident);
    // An unresolved scope and a missing entry both become nullopt, so a caller that has to tell
    // them apart needs the full lookup.
    if (!found || found->first == nullptr) {
        return std::nullopt;
    }
    return found->first->id;
}

} // namespace

std::optional<ClassId> Context::find_class(const ScopedIdent& ident) const {
    return quiet_lookup<ClassId>(*this, classes, ident, [&] { return class_by_name(ident); });
}

std::optional<EventId> Context::find_event(const ScopedIdent& ident) const {
    return quiet_lookup<EventId>(*this, events, ident, [&] { return event_by_name(ident); });
}

tl::expected<const Class*, UlvoError> Context::class_(ClassId id) const {
    if (const auto* c = classes.get(id)) {
        return c;
    }
    return tl::unexpected(UlvoError::ClassError(fmt::format("class not found {}", id.debug())));
}

tl::expected<Class*, UlvoError> Context::class_mut(ClassId id) {
    if (auto* c = classes.get(id)) {
        return c;
    }
    return tl::unexpected(UlvoError::ClassError(fmt::format("class not found {}", id.debug())));
}

tl::expected<const Event*, UlvoError> Context::event(EventId id) const {
    if (const auto* e = events.get(id)) {
        return e;
    }
    return tl::unexpected(UlvoError::EventError(fmt::format("event not found {}", id.debug())));
}

tl::expected<Event*, UlvoError> Context::event_mut(EventId id) {
    if (auto* e = events.get(id)) {
        return e;
    }
    return tl::unexpected(UlvoError::EventError(fmt::format("event not found {}", id.debug())));
}

// The lambda runs only when the class exists; otherwise the error of class_mut is passed on
// unchanged. The other field methods of classes and events below chain in the same way.
tl::expected<void, UlvoError> Context::add_class_field(ClassId id, const std::string& field,
                                                       const Type& ty) {
    return class_mut(id).and_then([&](Class* c) { return c->add_field(field, ty); });
}

tl::expected<Slot, UlvoError> Context::class_field_slot(ClassId id,
                                                        const std::string& field) const {
    return class_(id).and_then([&](const Class* c) { return c->field_slot(field); });
}

tl::expected<Type, UlvoError> Context::class_field_type(ClassId id, Slot slot) const {
    return class_(id).and_then([&](const Class* c) { return c->field_type(slot); });
}

tl::expected<void, UlvoError> Context::add_event_field_or_topic(EventId id,
                                                                const std::string& member,
                                                                const Type& ty, bool topic) {
    return event_mut(id).and_then(
        [&](Event* e) { return e->add_field_or_topic(member, ty, topic); });
}

tl::expected<Slot, UlvoError> Context::event_field_slot(EventId id,
                                                        const std::string& member) const {
    return event(id).and_then([&](const Event* e) { return e->field_or_topic_slot(member); });
}

tl::expected<Type, UlvoError> Context::event_field_type(EventId id, Slot slot) const {
    return event(id).and_then([&](const Event* e) { return e->field_type(slot); });
}

// The types come in the order of fields_and_topics, with topics and plain fields mixed as they are
// stored there.
tl::expected<std::vector<Type>, UlvoError> Context::event_all_types(EventId id) const {
    return event(id).map([](const Event* e) {
        std::vector<Type> out;
        for (const auto& m : e->fields_and_topics) {
            out.push_back(m.field.ty);
        }
        return out;
    });
}

// An InterfaceId is the position in the list of interfaces, so removing or reordering entries
// would change what ids already handed out refer to. Names are searched without a path, and the
// first match is taken.
tl::expected<InterfaceId, UlvoError>
Context::interface_id(const std::string& interface_name) const {
    for (std::size_t i = 0; i < interfaces.size(); ++i) {
        if (interfaces[i].name == interface_name) {
            return InterfaceId(i);
        }
    }
    return tl::unexpected(UlvoError::InterfaceError(interface_name));
}

tl::expected<const Interface*, UlvoError>
Context::interface(const std::string& interface_name) const {
    for (const auto& i : interfaces) {
        if (i.name == interface_name) {
            return &i;
        }
    }
    return tl::unexpected(UlvoError::InterfaceError(interface_name));
}

// --- constants and type definitions

std::uint64_t Context::add_constant(const Constant& constant, const std::string& constant_path) {
    // Equal constants share one entry within a path, while the same value under two paths gets two
    // entries. The number returned is the position in the table and ends up in pointers, so
    // entries must keep their places.
    if (auto found = constant_index_.find_value(constants, constant, constant_path)) {
        return *found;
    }
    const auto& log = module_log();
    if (log->should_log(spdlog::level::debug)) {
        log->debug("Adding constant {}:{} with path {}", constants.size(), constant.to_string(),
                   constant_path);
    }
    // A new entry starts without names; set_constant_name adds them. The constant index is not
    // told, as it notices the longer table at its next lookup.
    constants.push_back(ConstantCollection{{}, constant, constant_path});
    return constants.size() - 1;
}

// Gives an existing entry one more name. An entry can have several: if A and B are both 5 in one
// file, add_constant returns the same number for both, and the entry ends up with the names A and
// B. The entry has to exist already, so add_constant comes first.
tl::expected<void, UlvoError> Context::set_constant_name(std::uint64_t number,
                                                         const std::string& constant_name,
                                                         const std::string& constant_path) {
    const auto& log = module_log();
    log->debug("Setting constant {}:{}/{}", number, constant_name, constant_path);
    if (number >= constants.size()) {
        return tl::unexpected(
            UlvoError::CompilerError(fmt::format("constant with ID {} doesn't exist", number)));
    }
    // A name that is already taken under this path is an error in the module's own file. Under
    // another path the call succeeds and leaves the table as it is, so the names of an imported
    // file can be set again.
    if (find_constant(constant_name, constant_path)) {
        if (constant_path == path()) {
            return tl::unexpected(
                UlvoError::DuplicateName(fmt::format("constant '{}'", constant_name)));
        }
        return {};
    }
    auto& entry = constants[number];
    if (log->should_log(spdlog::level::debug)) {
        log->debug("Adding to existing names: ({})", fmt::join(entry.names, ", "));
    }
    entry.names.push_back(constant_name);
    // Adding a name does not change the length of the table, which is all the index watches, so it
    // has to be told or find_constant would miss the name.
    constant_index_.named(constants, number, constant_name);
    if (entry.path != constant_path) {
        return tl::unexpected(UlvoError::CompilerError(
            fmt::format("constant's {} path {} doesn't match the path in call {}", constant_name,
                        entry.path, constant_path)));
    }
    return {};
}

std::optional<std::uint64_t> Context::find_constant(const std::string& constant_name,
                                                    const std::string& constant_path) const {
    const auto& log = module_log();
    if (log->should_log(spdlog::level::debug)) {
        log->debug("Looking for a constant {} in a file {}", constant_name, constant_path);
    }
    if (auto found = constant_index_.find_name(constants, constant_name, constant_path)) {
        return found;
    }
    // Listing all constants walks the whole table, so the text is built just when it will be
    // logged.
    if (log->should_log(spdlog::level::debug)) {
        std::string all;
        for (std::size_t i = 0; i < constants.size(); ++i) {
            all += i == 0 ? "" : ", ";
            all += fmt::format("{}({})", fmt::join(constants[i].names, ", "),
                               constants[i].ty.to_string());
        }
        log->debug("Constant not found in {}", all);
    }
    return std::nullopt;
}

// Lets a caller skip find_constant while no constant has a name. Under debug logging the answer is
// true regardless, so that the lookup still runs and writes its lines.
bool Context::may_find_constant() const {
    return module_log()->should_log(spdlog::level::debug) || constant_index_.has_names(constants);
}

tl::expected<std::uint64_t, UlvoError>
Context::constant_id_by_name(const std::string& constant_name,
                             const std::string& constant_path) const {
    if (auto found = find_constant(constant_name, constant_path)) {
        return *found;
    }
    return tl::unexpected(
        UlvoError::VariableNotFound(fmt::format("constant {} not found", constant_name)));
}

// The register has to exist, and a missing one is fatal. The number is stored as given, so it has
// to be one that add_constant returned.
void Context::assign_constant(RegisterId reg, std::uint64_t number) {
    auto r = register_mut(reg);
    if (!r) {
        velk::support::fatal(
            fmt::format("constant {} assigned to a missing register {}", number, reg.number()));
    }
    (*r)->constant = number;
}

// Keeps one definition for each type: a type already listed gives its existing number. With
// `record` set the id is also added to the function's own list, whether the type was new or known.
// `function` is read only in that case, which is why def_storage_var can pass 0 for it.
tl::expected<TypedefId, UlvoError> Context::add_typedef(const Type& ty, bool record,
                                                        std::uint64_t function) {
    std::optional<std::size_t> found;
    for (std::size_t i = 0; i < typedefs.size(); ++i) {
        if (typedefs[i].name == ty) {
            found = i;
            break;
        }
    }
    if (!found) {
        Typedef def{ty, {}};
        // The classes a type mentions are resolved to ids when it is first added. They have to
        // exist in the context by then, as an unknown one is fatal.
        for (const auto& name : ty.class_deps()) {
            auto id = class_by_name(name);
            if (!id) {
                velk::support::fatal(fmt::format("type definition {} names an unknown class: {}",
                                                 ty.to_string(), id.error().message()));
            }
            def.classes.push_back(*id);
        }
        typedefs.push_back(std::move(def));
        found = typedefs.size() - 1;
    }
    TypedefId id(*found);
    if (record) {
        if (function >= functions.size()) {
            return tl::unexpected(UlvoError::FunctionNotFound(std::to_string(function)));
        }
        functions[function].add_typedef(id);
    }
    return id;
}

// --- functions

tl::expected<FunctionId, UlvoError> Context::find_function(const ScopedIdent& fn,
                                                           const ScopedIdent& scope) const {
    const auto& log = module_log();
    const bool trace = log->should_log(spdlog::level::trace);
    // With no functions nothing can match, so the scope is not resolved and the call goes on to
    // the not-found errors below. Under trace logging it is resolved anyway, for the file in the
    // trace line.
    if (trace || !functions.empty()) {
        // A class of an imported package keeps its methods under that package's path.
        auto file = scope_to_file(scope.scope.value ? scope.scope : fn.scope);
        if (!file) {
            return tl::unexpected(file.error());
        }
        if (trace) {
            log->trace("Finding function {} in context {}: {}:{}/{}", display(fn), display(scope),
                       **file, scope.name, fn.name);
        }
        if (const Function* f = indexed_function(**file, scope.name, fn.name)) {
            return f->id;
        }
    }
    // The root scope stands for a plain function. Any other scope names a class, so the miss is
    // reported as an unknown method of it.
    if (scope == ScopedIdent::root()) {
        return tl::unexpected(UlvoError::FunctionNotFound(display(fn)));
    }
    return tl::unexpected(UlvoError::ClassError(
        fmt::format("unknown method {} on class {}", display(fn), display(scope))));
}

// Searches as find_function does, but a miss and an unresolved scope both give null and no error
// text is built. The pointer leads into the vector of functions, so it must not be used after a
// function has been added.
const Function* Context::defined_function(const ScopedIdent& fn, const ScopedIdent& scope) const {
    if (module_log()->should_log(spdlog::level::trace)) {
        // The full lookup, for its trace line.
        auto id = find_function(fn, scope);
        return id ? &functions[id->number()] : nullptr;
    }
    if (functions.empty()) {
        return nullptr;
    }
    auto file = scope_to_file(scope.scope.value ? scope.scope : fn.scope);
    return file ? indexed_function(**file, scope.name, fn.name) : nullptr;
}

// Finds a function through an index by hash of context and name. function_hashes_ has one hash for
// each function taken in, so its length tells where the new ones begin: with 10 hashes and 12
// functions, numbers 10 and 11 are added. A function's context and name must not change once it is
// taken in, or its stored hash no longer leads to it. If the function table has become shorter,
// the index is dropped and built again.
const Function* Context::indexed_function(std::string_view path, std::string_view context,
                                          std::string_view name) const {
    if (function_hashes_.size() > functions.size()) {
        function_hashes_.clear();
        function_slots_.clear();
    }
    if (function_hashes_.size() < functions.size()) {
        const std::size_t from = function_hashes_.size();
        for (std::size_t i = from; i < functions.size(); ++i) {
            function_hashes_.push_back(function_hash(functions[i].context, functions[i].name));
        }
        // Made again in number order, so that of two functions of one name the first is met
        // first.
        function_slots_.add(function_hashes_, from, 2 * functions.size());
    }
    const std::size_t hash = function_hash(context, name);
    const auto number = function_slots_.find(hash, [&](std::size_t i) {
        // The stored hash is compared first, so the strings are read only where it agrees. The
        // path is not part of the hash and therefore has to be compared here.
        const Function& f = functions[i];
        return function_hashes_[i] == hash && f.name == name && f.context == context &&
               f.path == path;
    });
    return number ? &functions[*number] : nullptr;
}

tl::unexpected<UlvoError> Context::no_function(FunctionId id) {
    return tl::unexpected(UlvoError::FunctionNotFound(std::to_string(id.number())));
}

// Ids are positions, so they are simply counted up: three functions give 0, 1 and 2. The trace
// line goes to a logger of its own and not to the one the other lookups use.
std::vector<FunctionId> Context::function_ids() const {
    auto log = velk::log::logger("ulvo_codegen::module::function");
    if (log->should_log(spdlog::level::trace)) {
        std::string all;
        for (std::size_t i = 0; i < functions.size(); ++i) {
            all += i == 0 ? "" : ", ";
            all +=
                fmt::format("{}:{}", functions[i].id.number(), functions[i].full_name_with_path());
        }
        log->trace("Functions: {}", all);
    }
    std::vector<FunctionId> ids;
    ids.reserve(functions.size());
    for (std::size_t i = 0; i < functions.size(); ++i) {
        ids.emplace_back(i);
    }
    return ids;
}

// The id is the position the function takes in the vector, whatever id it came with; access by
// id.number() depends on that. No check for an existing function of the same name is made here, as
// create_function_from_signature does that before calling.
FunctionId Context::create_function(Function&& function) {
    FunctionId id(functions.size());
    function.id = id;
    functions.push_back(std::move(function));
    return id;
}

// A signature whose path, context and name are already known replaces the instructions of that
// function and keeps its id, so references to it stay good. Its arguments, returns and qualifiers
// stay as they were. Any other signature adds a new function.
FunctionId Context::create_function_from_signature(const FunctionSignature& signature,
                                                   std::vector<ulvo::Instruction> instructions) {
    if (const Function* found =
            indexed_function(signature.path, signature.context, signature.name)) {
        // The index returns a const pointer, so the distance from the start of the vector is used
        // to reach the same element for writing.
        Function& f = functions[static_cast<std::size_t>(found - functions.data())];
        f.instructions = std::move(instructions);
        // Received code is preferred to the function's own instructions when code is read, so an
        // old entry left here would hide the list just set.
        if (f.id.number() < received_code_.size()) {
            received_code_[f.id.number()].reset();
        }
        return f.id;
    }
    Function f(FunctionId(functions.size()), signature.path, signature.name, signature.is_endpoint,
               signature.qualifier, signature.state_qualifier, signature.context, signature.args,
               signature.returns, signature.is_public);
    f.method_mutates = signature.method_mutates;
    f.instructions = std::move(instructions);
    return create_function(std::move(f));
}

// Adds a function whose code is shared and not copied: its own instruction list stays empty and
// the pointer is kept under its id. own_code has to be called before such a function's
// instructions are read or changed directly. Null or empty code is not stored, and the function
// then simply has no instructions.
FunctionId Context::receive_function(const FunctionSignature& signature, SharedCode code) {
    // The empty list also clears code that an earlier function of the same signature had, received
    // code included.
    const FunctionId id = create_function_from_signature(signature, {});
    if (code && !code->empty()) {
        // The list reaches only as far as the highest id that received code, and ids between get
        // null pointers. Readers therefore check both the length and the pointer.
        if (received_code_.size() <= id.number()) {
            received_code_.resize(id.number() + 1);
        }
        received_code_[id.number()] = std::move(code);
    }
    return id;
}

// Copies received code into the function, after which its instructions can be changed without
// touching the shared list. Register allocation and the optimizer call this first for that reason.
// Moving the pointer out leaves the entry null, so a second call does nothing and keeps the
// changes made in between.
void Context::own_code(FunctionId id) {
    if (id.number() < received_code_.size() && received_code_[id.number()]) {
        const SharedCode code = std::move(received_code_[id.number()]);
        functions[id.number()].instructions = *code;
    }
}

// Hands on received code without copying it. A function's own instructions are copied into a new
// list instead, so later changes to the function do not reach the holder. A function without
// instructions gives null, which receive_function accepts.
SharedCode Context::shared_code(FunctionId id) const {
    if (id.number() < received_code_.size() && received_code_[id.number()]) {
        return received_code_[id.number()];
    }
    const auto& own = functions[id.number()].instructions;
    return own.empty() ? nullptr : std::make_shared<const std::vector<ulvo::Instruction>>(own);
}

// Resolves the type as a variable of that type would be, with class and event names looked up in
// this context. When only a declaration is wanted, a type that fails there gets a second reading
// from its syntax alone. If that fails too, the error of the first attempt is the one reported.
tl::expected<Type, UlvoError> Context::member_type(const std::string& member,
                                                   const velk::ast::VarType& declared,
                                                   bool declaration_only) const {
    auto var = variable_from_vartype(member, declared);
    if (var) {
        return var->ty();
    }
    if (declaration_only) {
        if (auto ty = Type::try_from(declared)) {
            return ty;
        }
    }
    return tl::unexpected(std::move(var.error()));
}

// Records a method's signature on its class and creates no function for it. All arguments and
// returns are resolved before the class is written to, so a refused declaration leaves its list of
// signatures unchanged.
tl::expected<void, UlvoError> Context::add_method_signature(
    ClassId id, const std::string& method_path, const std::string& method_name, bool method_mutates,
    const std::vector<velk::ast::Located<velk::ast::ArgData>>& args,
    const std::vector<velk::ast::Located<velk::ast::ArgData>>& returns, bool declaration_only) {
    const auto& log = module_log();
    if (log->should_log(spdlog::level::trace)) {
        std::vector<std::string> a, r;
        for (const auto& x : args) {
            a.push_back(x.node.name);
        }
        for (const auto& x : returns) {
            r.push_back(x.node.name);
        }
        log->trace("Method {}:{}({}) -> ({})", method_path, method_name, fmt::join(a, ", "),
                   fmt::join(r, ", "));
    }
    auto cls = class_(id);
    if (!cls) {
        return tl::unexpected(cls.error());
    }
    FunctionSignature sig;
    sig.path = method_path;
    sig.name = method_name;
    sig.context = (*cls)->name;
    // The qualifier is the same for each method recorded here; whether the method changes its
    // object is carried by method_mutates alone.
    sig.state_qualifier = StateQualifier::Readonly;
    sig.method_mutates = method_mutates;
    sig.is_public = true;
    // A declaration whose type does not resolve is refused: dropping it would shift the
    // positions of the declarations after it.
    for (auto [decls, out] : {std::pair{&args, &sig.args}, std::pair{&returns, &sig.returns}}) {
        // A position has to fit in one byte, so 256 declarations with positions 0 to 255 pass and
        // a 257th is refused. Arguments and returns are counted apart.
        if (decls->size() > kMaxPositions) {
            return tl::unexpected(UlvoError::SlotOverflow(
                fmt::format("{} declarations of method {}", decls->size(), method_name)));
        }
        for (const auto& decl : *decls) {
            if (decl.node.arg_type.is<velk::ast::VarType::SelfObj>()) {
                // The method's definition refuses it, located at the declaration.
                continue;
            }
            auto ty = member_type(decl.node.name, decl.node.arg_type, declaration_only);
            if (!ty) {
                return tl::unexpected(std::move(ty.error()));
            }
            out->emplace_back(decl.node.name, std::move(*ty));
        }
    }
    auto target = class_mut(id);
    if (!target) {
        return tl::unexpected(target.error());
    }
    (*target)->method_signatures.push_back(std::move(sig));
    return {};
}

tl::expected<MethodId, UlvoError> Context::method_by_name(ClassId id,
                                                          const std::string& method_name) const {
    auto cls = class_(id);
    if (!cls) {
        return tl::unexpected(cls.error());
    }
    for (const auto& [n, m] : (*cls)->methods) {
        if (n == method_name) {
            return m;
        }
    }
    return tl::unexpected(UlvoError::FunctionNotFound(
        fmt::format("method `{}` not found in class `{}`", method_name, (*cls)->name)));
}

// Counts functions by context and remembers how many it has counted. With 10 counted and 12
// present, only the last two are added to the tally. A function's context must therefore stay the
// same once counted. A table that has become shorter starts the count over, and an unknown context
// gives 0.
std::size_t Context::functions_in_context(std::string_view function_context) const {
    if (context_counted_ > functions.size()) {
        context_counts_.clear();
        context_counted_ = 0;
    }
    for (; context_counted_ < functions.size(); ++context_counted_) {
        ++context_counts_[functions[context_counted_].context];
    }
    const auto found = context_counts_.find(function_context);
    return found == context_counts_.end() ? 0 : found->second;
}

FunctionSignature Context::function_signature(const Function& f) const {
    return f;
}

namespace {
using EndpointState = velk::ast::EndpointStateQualifier;
// The parser's state qualifier for each of ours, in the order of ours.
constexpr std::array kEndpointStates{EndpointState::Readonly,  EndpointState::Static,
                                     EndpointState::Pure,      EndpointState::Asset,
                                     EndpointState::Dynamic,   EndpointState::Ephemeral,
                                     EndpointState::Persistent};
} // namespace

// The index in kEndpointStates is used as the value of our enum, so the array has to follow the
// order of StateQualifier: a match at index 2 becomes the qualifier with value 2. A parser
// qualifier that is not in the array becomes Dynamic.
StateQualifier state_qualifier_from(EndpointState q) {
    for (std::size_t i = 0; i < kEndpointStates.size(); ++i) {
        if (kEndpointStates[i] == q) {
            return static_cast<StateQualifier>(i);
        }
    }
    return StateQualifier::Dynamic;
}

namespace {
// The way back: our value is the index into the same array. A value beyond its end becomes
// Dynamic, as in the other direction.
EndpointState to_endpoint(StateQualifier q) {
    const auto i = static_cast<std::size_t>(q);
    return i < kEndpointStates.size() ? kEndpointStates[i] : EndpointState::Dynamic;
}

std::vector<output::Field> to_fields(const std::vector<NamedType>& list) {
    std::vector<output::Field> out;
    out.reserve(list.size());
    for (const auto& [n, t] : list) {
        // Made in place: a field moved in would move its name and type once more.
        out.emplace_back(n, to_var_type(t));
    }
    return out;
}
} // namespace

output::FunctionSignature Context::compiler_function_signature(const Function& f) const {
    output::FunctionSignature s;
    s.path = f.path;
    s.name = f.name;
    if (f.qualifier) {
        // This cast goes by number, so the two qualifier enums have to keep their members in the
        // same order. The state qualifier goes through the table instead.
        s.qualifier = static_cast<velk::ast::EndpointQualifier>(*f.qualifier);
    }
    if (f.state_qualifier) {
        s.state_qualifier = to_endpoint(*f.state_qualifier);
    }
    s.context = f.context;
    s.method_mutates = f.method_mutates;
    s.args = to_fields(f.args);
    s.returns = to_fields(f.returns);
    s.is_public = f.is_public;
    return s;
}

// --- registers, variables, blocks

tl::expected<Register*, UlvoError> Context::register_mut(RegisterId id) {
    // An instruction builder holds a second pointer to the register table while it shares it. A
    // change now would alter the table under the builder, so any count other than one is fatal.
    if (registers_.use_count() != 1) {
        velk::support::fatal("register table changed while an instruction builder shares it");
    }
    return registers_->register_mut(id);
}

RegisterId Context::create_register(const Type& ty, std::optional<VariableId> var) {
    if (registers_.use_count() != 1) {
        velk::support::fatal("register created while an instruction builder shares the table");
    }
    // A variable is held by at most one register, which is what lets register_by_variable give a
    // single answer. A second register for it is fatal here, while set_register_var reports the
    // same case as an error.
    if (var) {
        if (auto holder = registers_->register_by_variable(*var)) {
            velk::support::fatal(fmt::format("variable {} is already held by register {}",
                                             var->number(), holder->number()));
        }
    }
    return registers_->create_register(ty, var);
}

// Binding fails whenever the variable has a register, even if that is the one passed in. To move a
// variable to another register, remove_register_var has to be called on its holder first.
tl::expected<void, UlvoError> Context::set_register_var(RegisterId reg, VariableId var) {
    if (auto holder = registers_->register_by_variable(var)) {
        return tl::unexpected(UlvoError::CompilerError(fmt::format(
            "variable {} is already held by register {}", var.number(), holder->number())));
    }
    auto r = register_mut(reg);
    if (!r) {
        return tl::unexpected(r.error());
    }
    registers_->bind(**r, var);
    return {};
}

// The register stays in the table and loses only its variable, which can then be bound to another
// register.
tl::expected<void, UlvoError> Context::remove_register_var(RegisterId reg) {
    auto r = register_mut(reg);
    if (!r) {
        return tl::unexpected(r.error());
    }
    registers_->bind(**r, std::nullopt);
    return {};
}

std::optional<RegisterId> Context::register_by_variable(VariableId var) const {
    return registers_->register_by_variable(var);
}

// Fills the caller's list with the registers of the variables declared in the function's open
// blocks, in ascending order of id. A variable that has no register yet is left out. The list is
// cleared first, so its old content is lost but its room is used again.
void Context::collect_visible_registers(const Function& function,
                                        std::vector<RegisterId>& out) const {
    out.clear();
    // Room for every visible variable first, so that the list is not grown step by step.
    boost::container::small_vector<const Block*, 8> chain;
    std::size_t declared = 0;
    for_each_open_block(blocks, function, [&](const Block& b) {
        chain.push_back(&b);
        declared += b.variables_by_name.size();
    });
    // The count covers every declared variable, and a variable has at most one register, so the
    // list cannot outgrow this room.
    out.reserve(declared);
    const RegisterFactory& table = *registers_;
    for (const Block* b : chain) {
        for (const auto& entry : b->variables_by_name) {
            if (auto reg = table.register_by_variable(entry.second)) {
                out.push_back(*reg);
            }
        }
    }
    // Most blocks see a few registers, which an insertion in place puts in order fastest.
    if (out.size() > 16) {
        std::sort(out.begin(), out.end());
        return;
    }
    // Each register moves left past the larger ones before it: in 5, 9, 7 the 9 shifts one place
    // right and 7 is written at position 1, giving 5, 7, 9.
    for (std::size_t i = 1; i < out.size(); ++i) {
        const RegisterId reg = out[i];
        std::size_t at = i;
        for (; at > 0 && reg < out[at - 1]; --at) {
            out[at] = out[at - 1];
        }
        out[at] = reg;
    }
}

// Opens a new innermost block in the function. The visible registers are collected and the parent
// is read while the enclosing block is still the last one; the new block is added to the function
// after that. Added earlier, it would become its own parent, and the walk in find_variable would
// not end for an undeclared name.
tl::expected<BlockId, UlvoError> Context::create_block(FunctionId function) {
    auto f = function_mut(function);
    if (!f) {
        return tl::unexpected(f.error());
    }
    // A reused block keeps the room of its list of inherited registers.
    BlockId id = blocks.create_block({});
    // The first block of a function has no parent and inherits no registers. It is the one in
    // which enter_variable looks for arguments and returns.
    if (!(*f)->blocks.empty()) {
        auto b = blocks.block(id);
        collect_visible_registers(**f, (*b)->inherited_registers);
        (*b)->parent = (*f)->last_block();
    }
    (*f)->add_block(id);
    return id;
}

// Looks a name up from the innermost open block outwards. An unknown function, an undeclared name
// and "_" all give null, so a caller that needs the reason uses variable_by_name.
Variable* Context::find_variable(FunctionId function, std::string_view variable_name) {
    if (function.number() >= functions.size() || variable_name == "_") {
        return nullptr;
    }
    const Function& f = functions[function.number()];
    // Variable lookups are traced under a logger of their own, apart from module_log. It is
    // fetched once, because this runs for each name a body reads.
    static const auto function_log = velk::log::logger("ulvo_codegen::function");
    std::optional<VariableId> id;
    if (function_log->should_log(spdlog::level::trace)) {
        // The full lookup, for its trace line.
        if (auto full = f.variable_id_by_name(BlockScopesOf(blocks), variable_name)) {
            id = *full;
        }
    } else {
        // The innermost block that declares the name, the name hashed once for the chain.
        const HashedName name(variable_name);
        for (std::optional<BlockId> at = f.last_block(); at && !id;) {
            auto b = blocks.block(*at);
            if (!b) {
                return nullptr;
            }
            if (auto it = (*b)->variables_by_name.find(name); it != (*b)->variables_by_name.end()) {
                id = it->second;
            }
            // The walk goes on to the parent and stops once an id is found, so an inner
            // declaration hides an outer one of the same name. It also ends at the outermost
            // block, which has no parent.
            at = (*b)->parent;
        }
    }
    if (!id) {
        return nullptr;
    }
    auto v = variables.variable_mut(*id);
    return v ? *v : nullptr;
}

tl::expected<Variable*, UlvoError> Context::variable_by_name(FunctionId function,
                                                             const std::string& variable_name) {
    if (Variable* found = find_variable(function, variable_name)) {
        return found;
    }
    // The failing path: the full lookup, for its error.
    auto f = function_mut(function);
    if (!f) {
        return tl::unexpected(f.error());
    }
    auto id = (*f)->variable_id_by_name(BlockScopesOf(blocks), variable_name);
    if (!id) {
        return tl::unexpected(id.error());
    }
    return variables.variable_mut(*id);
}

// "_" is said to exist although find_variable gives null for it, so a true answer does not promise
// a variable that can be read.
bool Context::variable_exists(FunctionId function, const std::string& variable_name) {
    if (variable_name == "_") {
        return true;
    }
    return find_variable(function, variable_name) != nullptr;
}

// Scalar types belong to no file, so a scope in front of the name makes it an invalid type even if
// the name alone would be one.
tl::expected<Value::Kind, UlvoError> Context::scalar_kind(const ScopedIdent& ident) const {
    if (ident.scope.value) {
        return tl::unexpected(UlvoError::InvalidType(display(ident)));
    }
    auto value = Value::try_from(ident.name);
    if (!value) {
        return tl::unexpected(value.error());
    }
    return value->kind();
}

// Turns a declared type into a value of that type, calling itself for the contents of maps and
// arrays. There are three outcomes: a value, an empty optional where the declaration holds none,
// and an error. A plain name is tried as a class, then as an event, then as a scalar, so a class
// takes precedence over the others of its name.
tl::expected<std::optional<Value>, UlvoError>
Context::value_from_vartype(const velk::ast::VarType& ty) const {
    using V = velk::ast::VarType;
    if (const auto* atomic = ty.get<V::Atomic>()) {
        if (find_class(atomic->id)) {
            return Value::Class(atomic->id);
        }
        if (find_event(atomic->id)) {
            return Value::Event(atomic->id);
        }
        auto kind = scalar_kind(atomic->id);
        if (!kind) {
            return tl::unexpected(kind.error());
        }
        // The value is built from its kind inside an optional inside the result, and the two
        // in_place tags say which layer each argument is for.
        return tl::expected<std::optional<Value>, UlvoError>(tl::in_place, std::in_place, *kind);
    }
    if (ty.is<V::SelfObj>()) {
        module_log()->error("compiler error: can't create a variable from 'self'");
        return tl::unexpected(UlvoError::NotImplemented("can't create a variable from 'self'"));
    }
    if (ty.is<V::None>()) {
        return std::optional<Value>();
    }
    // The type of a declaration's value, Null where it holds none.
    auto type_of = [](const std::optional<Value>& v) { return v ? v->ty() : Type::Null(); };
    if (const auto* map = ty.get<V::Map>()) {
        // A key has to be a single name, so a map or an array as key is an invalid type. Keys are
        // read by Type::try_from on the bare name and not looked up among the classes and events
        // of this context.
        const auto* key = map->index_type->get<V::Atomic>();
        if (key == nullptr) {
            return tl::unexpected(UlvoError::InvalidType(velk::ast::to_text(*map->index_type)));
        }
        if (key->id.scope.value) {
            return tl::unexpected(UlvoError::InvalidScope("map keys can't have scope"));
        }
        auto inner = value_from_vartype(*map->value_type);
        if (!inner) {
            return tl::unexpected(inner.error());
        }
        auto index = Type::try_from(key->id.name);
        if (!index) {
            return tl::unexpected(index.error());
        }
        // The value type comes first and the key type second. For a map from K to V the call is
        // Map(V, K).
        return Value::Map(type_of(*inner), *index);
    }
    // Array is the one alternative left at this point. If VarType gains another without a branch
    // above, std::get throws here.
    const auto& array = std::get<V::Array>(ty.value);
    auto inner = value_from_vartype(*array.element);
    if (!inner) {
        return tl::unexpected(inner.error());
    }
    return Value::Array(array.size, type_of(*inner));
}

tl::expected<Variable, UlvoError>
Context::variable_from_vartype(const std::string& variable_name,
                               const velk::ast::VarType& ty) const {
    // One result made in place and returned on every path, so that the variable is not moved.
    tl::expected<Variable, UlvoError> out(tl::in_place, variable_name, std::nullopt);
    auto value = value_from_vartype(ty);
    if (value) {
        out->value = std::move(*value);
    } else {
        out = tl::unexpected(std::move(value.error()));
    }
    return out;
}

tl::expected<Variable, UlvoError> Context::variable_from_arg(const velk::ast::ArgData& arg) const {
    return variable_from_vartype(arg.name, arg.arg_type);
}

// Creates a variable for each declaration, in order, and enters it in the function's innermost
// block. The function needs an open block already, and this is checked before any variable is
// made. An error partway leaves the variables entered before it in place.
tl::expected<std::vector<DeclaredVariable>, UlvoError>
Context::declare_variables(FunctionId function,
                           const std::vector<velk::ast::Located<velk::ast::ArgData>>& decls) {
    if (decls.size() > kMaxPositions) {
        return tl::unexpected(
            UlvoError::SlotOverflow(fmt::format("{} arguments or returns", decls.size())));
    }
    auto f = function_mut(function);
    if (!f) {
        return tl::unexpected(f.error());
    }
    if (auto block = blocks.block((*f)->last_block()); !block) {
        return tl::unexpected(block.error());
    }
    std::vector<DeclaredVariable> out;
    for (const auto& decl : decls) {
        auto var = variable_from_arg(decl.node);
        if (!var) {
            return tl::unexpected(var.error());
        }
        // The type is read before the variable is moved into the table, as the moved one can no
        // longer be asked.
        Type ty = var->ty();
        VariableId id = variables.register_variable(std::move(*var));
        if (auto entered = enter_variable(function, decl.node.name, id); !entered) {
            return tl::unexpected(entered.error());
        }
        out.push_back(DeclaredVariable{decl.node.name, std::move(ty), id});
    }
    return out;
}

namespace {

// Records the variable as the declaration at `at` of the function's arguments (or results,
// `decls`): positions count only up to a declaration that names no variable ("_"). False
// when the table holds no such variable.
bool declare_at(VariableFactory& variables, FunctionId function, VariableId var, bool result,
                const std::vector<NamedType>& decls, std::size_t at) {
    Variable* v = variables.lookup(var);
    if (v == nullptr) {
        return false;
    }
    const auto unnamed = [](const NamedType& d) { return d.first == "_"; };
    // In the declarations (a, _, b), a has position 0 and b has none, because "_" stands before
    // it. The declaration at position 0 has nothing before it and is counted in any case.
    const bool counted =
        std::none_of(decls.begin(), decls.begin() + static_cast<std::ptrdiff_t>(at), unnamed);
    v->declaration = Declaration{
        function, result,
        counted ? std::optional<std::uint8_t>(static_cast<std::uint8_t>(at)) : std::nullopt};
    return true;
}

// Where a declaration stands: among the results or the arguments, at that position.
struct DeclaredPlace {
    bool result = false;
    std::size_t at = 0;
};

// Enters the variable under the name in the function's innermost block. Entered in the
// outermost one at a declaration's place, the variable becomes that argument or result.
tl::expected<void, UlvoError> enter_at(BlockFactory& blocks, VariableFactory& variables,
                                       FunctionId function, const Function& f,
                                       const std::string& name, VariableId var,
                                       std::optional<DeclaredPlace> place) {
    auto block = blocks.block(f.last_block());
    if (!block) {
        return tl::unexpected(block.error());
    }
    (*block)->add_var(name, var);
    // "_" is never looked up, so it names no argument or result.
    if (!place || f.blocks.size() != 1 || name == "_") {
        // The name has been entered all the same. In a nested block the variable is a local one,
        // even if it has the name of an argument.
        return {};
    }
    const std::vector<NamedType>& decls = place->result ? f.returns : f.args;
    if (!declare_at(variables, function, var, place->result, decls, place->at)) {
        return tl::unexpected(variables.variable_mut(var).error());
    }
    return {};
}

} // namespace

// Enters a variable whose place among the declarations is not known and finds it by name.
// Arguments are searched before returns, so a name that occurs in both is taken as the argument.
tl::expected<void, UlvoError> Context::enter_variable(FunctionId function, const std::string& name,
                                                      VariableId var) {
    auto f = function_mut(function);
    if (!f) {
        return tl::unexpected(f.error());
    }
    std::optional<DeclaredPlace> place;
    // With more than one block open enter_at ignores the place, so the search is skipped.
    if ((*f)->blocks.size() == 1) {
        for (const bool result : {false, true}) {
            const std::vector<NamedType>& decls = result ? (*f)->returns : (*f)->args;
            const auto it = std::find_if(decls.begin(), decls.end(),
                                         [&](const NamedType& d) { return d.first == name; });
            if (it != decls.end()) {
                place = DeclaredPlace{result, static_cast<std::size_t>(it - decls.begin())};
                break;
            }
        }
    }
    return enter_at(blocks, variables, function, **f, name, var, place);
}

// Here the caller knows the place, and k counts arguments and returns in one row: with 2 arguments
// and 1 return, k of 0 and 1 are the arguments and k of 2 is return 0. This tells an argument and
// a return of the same name apart, which enter_variable cannot. A k past the last return makes
// at() throw.
tl::expected<void, UlvoError> Context::enter_declared(FunctionId function, std::size_t k,
                                                      VariableId var) {
    auto f = function_mut(function);
    if (!f) {
        return tl::unexpected(f.error());
    }
    const bool result = k >= (*f)->args.size();
    const std::size_t at = result ? k - (*f)->args.size() : k;
    const std::string& name = (result ? (*f)->returns : (*f)->args).at(at).first;
    return enter_at(blocks, variables, function, **f, name, var, DeclaredPlace{result, at});
}

// --- storage

tl::expected<const Storage*, UlvoError> Context::storage(const StorageContext& context) const {
    switch (context.kind()) {
    case StorageContext::Kind::Persistent:
        return &persistent_storage;
    case StorageContext::Kind::Ephemeral:
        return &ephemeral_storage;
    default:
        break;
    }
    // Any other context is that of an interface, which is known by the variable holding it. Its
    // storage has to be entered in interface_storages before it can be found here.
    auto it = interface_storages.find(context.variable());
    if (it == interface_storages.end()) {
        return tl::unexpected(UlvoError::InterfaceError(
            fmt::format("interface in variable {} not found", context.variable().number())));
    }
    return &it->second;
}

// Uses the const lookup and takes the const off its result. That is allowed because the storages
// are members of this context and the method itself is not const.
tl::expected<Storage*, UlvoError> Context::storage_mut(const StorageContext& context) {
    auto s = std::as_const(*this).storage(context);
    if (!s) {
        return tl::unexpected(s.error());
    }
    return const_cast<Storage*>(*s);
}

// Defines a state field as a variable named by the context's prefix followed by the field;
// storage_variable builds the same text to find it again. The variable's type is resolved before
// it is registered, so a field with an unknown type adds nothing to the tables.
tl::expected<VariableId, UlvoError> Context::def_storage_var(const std::string& field,
                                                             const velk::ast::VarType& ty,
                                                             const StorageContext& context) {
    std::string full = context.prefix() + field;
    if (auto s = storage(context)) {
        if ((*s)->variable(variables, full)) {
            return tl::unexpected(UlvoError::DuplicateName(full));
        }
        // Slots are written as one byte.
        if ((*s)->variables.size() >= kMaxPositions) {
            return tl::unexpected(UlvoError::SlotOverflow(fmt::format(
                "state field {}: {} storage holds 256 fields", field, context.to_string())));
        }
    }
    auto var = variable_from_vartype(full, ty);
    if (!var) {
        return tl::unexpected(var.error());
    }
    VariableId id = variables.register_variable(std::move(*var));
    auto s = storage_mut(context);
    if (!s) {
        return tl::unexpected(s.error());
    }
    (*s)->add_var(id);
    auto v = variables.variable_mut(id);
    (*v)->storage_context = context;
    Type vt = (*v)->ty();
    // Types other than primitives and classes need an entry among the type definitions. A state
    // field belongs to no function, so nothing is recorded on one and the 0 is not read.
    if (!vt.is_primitive() && !vt.is(Type::Kind::Class)) {
        if (auto t = add_typedef(vt, false, 0); !t) {
            return tl::unexpected(t.error());
        }
    }
    return id;
}

// Looks for the prefixed name, but a miss is reported with the bare field name the caller passed
// in.
tl::expected<VariableId, UlvoError> Context::storage_variable(const std::string& field,
                                                              const StorageContext& context) const {
    auto s = storage(context);
    if (!s) {
        return tl::unexpected(s.error());
    }
    auto id = (*s)->variable(variables, context.prefix() + field);
    if (!id) {
        return tl::unexpected(UlvoError::StorageFieldNotFound(field));
    }
    return *id;
}

} // namespace ulvo::codegen
