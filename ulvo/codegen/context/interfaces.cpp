// Interface definitions checked and turned into interface entities.

#include <algorithm>

#include <fmt/format.h>

#include "ulvo/codegen/context/context.h"

namespace ulvo::codegen {

namespace ast = velk::ast;

namespace {

// Fields, endpoints, arguments and returns of an interface are numbered by one byte.
constexpr std::size_t kMaxPositions = 256;

// The limit is inclusive: a count of 256 uses positions 0 to 255 and passes, 257 is refused with a
// slot overflow that names the count, the kind of list and its owner.
tl::expected<void, UlvoError> fits(std::size_t count, std::string_view what,
                                   std::string_view owner) {
    if (count > kMaxPositions) {
        return tl::unexpected(UlvoError::SlotOverflow(fmt::format("{} {} {}", count, what, owner)));
    }
    return {};
}

// Resolves declared types in order and gives up at the first one that Type::try_from refuses, so
// the caller gets either the whole list or an error, not a part of it.
tl::expected<std::vector<NamedType>, UlvoError>
named_types(const std::vector<ast::Located<ast::ArgData>>& decls) {
    std::vector<NamedType> out;
    out.reserve(decls.size());
    for (const auto& d : decls) {
        auto ty = Type::try_from(d.node.arg_type);
        if (!ty) {
            return tl::unexpected(ty.error());
        }
        out.emplace_back(d.node.name, std::move(*ty));
    }
    return out;
}

// The signatures of an endpoint or asset list; `taken` are names the list may not reuse.
tl::expected<std::vector<FunctionSignature>, UlvoError>
signatures(const ast::StmtList& list, const char* not_a_signature,
           const std::vector<FunctionSignature>* taken) {
    std::vector<FunctionSignature> out;
    for (const auto& s : list) {
        // get returns null for any other kind of statement, which is how a statement that isn't a
        // function signature is turned away with the caller's message.
        const auto* def = s.node.get<ast::StmtKind::FunctionDef>();
        if (def == nullptr) {
            return tl::unexpected(UlvoError::InvalidStatement(not_a_signature));
        }
        // A signature without a qualifier is accepted just like one marked as invokable.
        if (def->qualifier && *def->qualifier != ast::EndpointQualifier::Invoke) {
            return tl::unexpected(UlvoError::InvalidFunction(
                "only invokable endpoints are allowed in the interface"));
        }
        // Null means there is no other list to compare with, as for the endpoints, which are read
        // first. For assets the names must differ from the endpoints', since externs later writes
        // both into one endpoint list.
        if (taken != nullptr &&
            std::any_of(taken->begin(), taken->end(),
                        [&](const FunctionSignature& e) { return e.name == def->name; })) {
            return tl::unexpected(UlvoError::InvalidFunction(
                fmt::format("duplicate endpoint and asset method: {}", def->name)));
        }
        FunctionSignature sig;
        sig.name = def->name;
        sig.is_endpoint = def->is_endpoint;
        if (def->state_qualifier) {
            sig.state_qualifier = state_qualifier_from(*def->state_qualifier);
        }
        sig.is_public = true;
        // Testing the larger count covers both lists with one call: 3 arguments and 300 returns
        // are refused because of the 300. It runs before the types are resolved.
        if (auto ok = fits(std::max(def->args.size(), def->returns.size()),
                           "arguments or returns of endpoint", def->name);
            !ok) {
            return tl::unexpected(ok.error());
        }
        auto args = named_types(def->args);
        if (!args) {
            return tl::unexpected(args.error());
        }
        auto returns = named_types(def->returns);
        if (!returns) {
            return tl::unexpected(returns.error());
        }
        sig.args = std::move(*args);
        sig.returns = std::move(*returns);
        out.push_back(std::move(sig));
    }
    return out;
}

// The order of declaration is preserved because it becomes the slot number: the first field of a
// list is slot 0. Logic and actor lists are built separately, so each starts at 0 again.
tl::expected<std::vector<Field>, UlvoError> declared_fields(const ast::StmtList& list,
                                                            const char* not_a_field) {
    std::vector<Field> out;
    for (const auto& s : list) {
        const auto* def = s.node.get<ast::StmtKind::StateVarDef>();
        if (def == nullptr) {
            return tl::unexpected(UlvoError::InvalidStatement(not_a_field));
        }
        auto ty = Type::try_from(def->var_type);
        if (!ty) {
            return tl::unexpected(ty.error());
        }
        out.push_back(Field{def->name, std::move(*ty)});
    }
    return out;
}

} // namespace

// Checks the name, then the list sizes, then the contents, and appends to interfaces as the last
// step. Any failure therefore returns before an entry exists, and a half-built interface can't be
// found by name. Keep new checks above the append.
tl::expected<InterfaceId, UlvoError> Context::create_interface(const std::string& interface_name,
                                                               const ast::StmtList& logic,
                                                               const ast::StmtList& actor,
                                                               const ast::StmtList& endpoint,
                                                               const ast::StmtList& asset) {
    const CallNames& names = call_names;
    const ScopedIdent ident = ScopedIdent::from(interface_name);
    auto taken = [&](const char* what) {
        return tl::unexpected(
            UlvoError::DuplicateName(fmt::format("interface name {} {}", interface_name, what)));
    };
    // The name is looked up from the root scope, as interface names are not nested in a function.
    if (find_function(ident, ScopedIdent::root())) {
        return taken("is also a name of a function");
    }
    // The two name tests are optional callbacks. Calling an empty std::function throws, so each is
    // tested first, and one that isn't set refuses nothing.
    if (names.is_standard && names.is_standard(interface_name)) {
        return taken("is a name of a standard function");
    }
    if (names.is_reserved && names.is_reserved(interface_name)) {
        return taken("is a name of a reserved function");
    }
    if (find_class(ident)) {
        return taken("is also a name of a class");
    }
    if (find_event(ident)) {
        return taken("is also a name of an event");
    }
    // Sizes are checked before any list is read, so an oversized one is reported as an overflow
    // even if it also holds an invalid statement.
    for (auto [count, what] : {std::pair{logic.size(), "logic fields of interface"},
                               std::pair{actor.size(), "actor fields of interface"},
                               std::pair{endpoint.size(), "endpoints of interface"},
                               std::pair{asset.size(), "asset methods of interface"}}) {
        if (auto ok = fits(count, what, interface_name); !ok) {
            return tl::unexpected(ok.error());
        }
    }
    // Endpoints must be read before assets, because the asset pass compares its names with the
    // finished endpoint list.
    auto endpoints = signatures(
        endpoint, "invalid statement in endpoints, only endpoint signatures are allowed", nullptr);
    if (!endpoints) {
        return tl::unexpected(endpoints.error());
    }
    auto assets =
        signatures(asset, "invalid statement in assets, only asset endpoint signatures are allowed",
                   &*endpoints);
    if (!assets) {
        return tl::unexpected(assets.error());
    }
    auto actor_fields = declared_fields(actor, "invalid statement in actor state definition");
    if (!actor_fields) {
        return tl::unexpected(actor_fields.error());
    }
    auto logic_fields = declared_fields(logic, "invalid statement in logic state definition");
    if (!logic_fields) {
        return tl::unexpected(logic_fields.error());
    }
    // Every class an interface names must be known, as the output tables look each one up.
    auto known = [&](const Type& ty) -> tl::expected<void, UlvoError> {
        // The first unknown class ends the check with the error from class_by_name. A type that
        // depends on no class passes.
        for (const auto& name : ty.class_deps()) {
            if (auto id = class_by_name(name); !id) {
                return tl::unexpected(id.error());
            }
        }
        return {};
    };
    // The loops go through pointers to the lists to avoid copying them. They must run before the
    // lists are moved into the interface below, as a moved-from list would have nothing dependable
    // left to check.
    for (const auto* fields : {&*logic_fields, &*actor_fields}) {
        for (const auto& field : *fields) {
            if (auto ok = known(field.ty); !ok) {
                return tl::unexpected(ok.error());
            }
        }
    }
    // Arguments and returns are checked alike, for endpoints and assets, so a class named in just
    // one return value is still caught.
    for (const auto* sigs : {&*endpoints, &*assets}) {
        for (const auto& sig : *sigs) {
            for (const auto* list : {&sig.args, &sig.returns}) {
                for (const auto& [_, ty] : *list) {
                    if (auto ok = known(ty); !ok) {
                        return tl::unexpected(ok.error());
                    }
                }
            }
        }
    }
    interfaces.push_back(Interface{interface_name, std::move(*logic_fields),
                                   std::move(*actor_fields), std::move(*endpoints),
                                   std::move(*assets)});
    // The id is the position of the entry just appended, so the append must come first: the first
    // interface gets 0, the second 1.
    return InterfaceId(interfaces.size() - 1);
}

} // namespace ulvo::codegen
