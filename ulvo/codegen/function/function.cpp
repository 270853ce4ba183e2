#include "ulvo/codegen/function/function.h"

#include <algorithm>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "support/fatal.h"
#include "support/log/log.h"
#include "ulvo/codegen/function/optimize.h"
#include "ulvo/codegen/output/full_name.h"

namespace ulvo::codegen {

namespace {

constexpr std::string_view kQualifierText[] = {"invoke", "interact", "deploy", "enlist"};
constexpr std::string_view kQualifierName[] = {"Invoke", "Interact", "Deploy", "Enlist"};
constexpr std::string_view kStateText[] = {"readonly", "static",    "pure",      "asset",
                                           "dynamic",  "ephemeral", "persistent"};
constexpr std::string_view kStateName[] = {"Readonly", "Static",    "Pure",      "Asset",
                                           "Dynamic",  "Ephemeral", "Persistent"};

template <class T> void add_once(std::vector<T>& list, const T& entry) {
    if (std::find(list.begin(), list.end(), entry) == list.end()) {
        // Room for a few at once: a body uses a few of each, and growing one by one costs an
        // allocation each time.
        if (list.capacity() == 0)
            list.reserve(4);
        list.push_back(entry);
    }
}

std::string quoted(std::string_view text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    return out + '"';
}

template <class T, class F> std::string optional_debug(const std::optional<T>& v, F name) {
    return v ? fmt::format("Some({})", name(*v)) : "None";
}

std::string pairs_debug(const std::vector<NamedType>& list) {
    std::string out = "[";
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (i > 0)
            out += ", ";
        out += fmt::format("({}, {})", quoted(list[i].first), list[i].second.debug());
    }
    return out + "]";
}

} // namespace

std::string_view to_string(Qualifier q) {
    return kQualifierText[static_cast<std::size_t>(q)];
}

std::string_view to_string(StateQualifier q) {
    return kStateText[static_cast<std::size_t>(q)];
}

std::string_view debug_name(Qualifier q) {
    return kQualifierName[static_cast<std::size_t>(q)];
}

std::string_view debug_name(StateQualifier q) {
    return kStateName[static_cast<std::size_t>(q)];
}

std::string FunctionSignature::debug() const {
    auto qname = [](Qualifier q) { return debug_name(q); };
    auto sname = [](StateQualifier q) { return debug_name(q); };
    return fmt::format("FunctionSignature {{ path: {}, name: {}, is_endpoint: {}, qualifier: {}, "
                       "state_qualifier: {}, context: {}, method_mutates: {}, args: {}, "
                       "returns: {}, is_public: {} }}",
                       quoted(path), quoted(name), is_endpoint, optional_debug(qualifier, qname),
                       optional_debug(state_qualifier, sname), quoted(context), method_mutates,
                       pairs_debug(args), pairs_debug(returns), is_public);
}

Function::Function(FunctionId id, std::string path, std::string name, bool is_endpoint,
                   std::optional<Qualifier> qualifier,
                   std::optional<StateQualifier> state_qualifier, std::string context,
                   std::vector<NamedType> args, std::vector<NamedType> returns, bool is_public)
    : FunctionSignature{.path = std::move(path),
                        .name = std::move(name),
                        .is_endpoint = is_endpoint,
                        .qualifier = qualifier,
                        .state_qualifier = state_qualifier,
                        .context = std::move(context),
                        .args = std::move(args),
                        .returns = std::move(returns),
                        .is_public = is_public},
      id(id) {}

void Function::add_block(BlockId block) {
    // Room for a few nested blocks at once, rather than growing one by one.
    if (blocks.capacity() == 0) {
        blocks.reserve(4);
    }
    blocks.push_back(block);
}

void Function::no_open_block() const {
    velk::support::fatal("function " + full_name() + " has no open block");
}

void Function::add_class(ClassId id) {
    add_once(classes, id);
}

void Function::add_event(EventId id) {
    add_once(events, id);
}

void Function::add_typedef(TypedefId id) {
    add_once(typedefs, id);
}

void Function::add_constant(std::uint64_t index) {
    add_once(constants, index);
}

void Function::add_routine_call(FunctionId id) {
    add_once(routine_calls, id);
}

void Function::add_storage_context(const StorageContext& context) {
    add_once(storage_contexts, context);
}

std::vector<std::uint64_t> Function::constants_with_offset(std::uint64_t offset) const {
    std::vector<std::uint64_t> out;
    out.reserve(constants.size());
    for (std::uint64_t c : constants)
        out.push_back(c + offset);
    return out;
}

std::vector<VariableId> Function::variables(const BlockScopes& scopes) const {
    std::vector<VariableId> out;
    // Room for what most bodies see at once, so that the list is not grown block by block.
    out.reserve(16);
    std::optional<BlockId> block = last_block();
    while (block) {
        auto own = scopes.declared_into(*block, out);
        auto parent = scopes.parent(*block);
        if (!own || !parent)
            velk::support::fatal(fmt::format("visible variables of {}: {}", full_name(),
                                             (!own ? own.error() : parent.error()).message()));
        block = *parent;
    }
    return out;
}

tl::expected<VariableId, UlvoError> Function::variable_id_by_name(const BlockScopes& scopes,
                                                                  std::string_view name) const {
    if (name == "_")
        return tl::make_unexpected(UlvoError::IgnoredValue("_"));
    BlockId block = last_block();
    for (;;) {
        auto found = scopes.declared(block, name);
        if (!found)
            return tl::make_unexpected(std::move(found.error()));
        if (*found) {
            auto log = velk::log::logger("ulvo_codegen::function");
            if (log->should_log(spdlog::level::trace))
                log->trace("Variable named {} found with id={} in block {}", name, (*found)->value,
                           block.to_string());
            return **found;
        }
        auto parent = scopes.parent(block);
        if (!parent)
            return tl::make_unexpected(std::move(parent.error()));
        if (!*parent)
            return tl::make_unexpected(UlvoError::VariableNotFound(std::string(name)));
        block = **parent;
    }
}

std::string Function::full_name() const {
    std::string out;
    out.reserve(context.size() + name.size() + 1);
    out += context;
    out += '/';
    out += name;
    return out;
}

std::string Function::full_name_with_path() const {
    return codegen::full_name_with_path(path, context, name);
}

tl::expected<void, UlvoError> Function::optimize_bytecode(std::uint8_t level) {
    return optimize_in_place(instructions, level);
}

} // namespace ulvo::codegen
