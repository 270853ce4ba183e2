// The module's dependency tables: which routine, class, state and interface refers to which
// element.

#include <set>

#include <fmt/format.h>

#include "support/fatal.h"
#include "ulvo/codegen/module/module.h"

namespace ulvo::codegen {

namespace {

// The result keeps the order of `ids` and any repeats, so the tables built on it list an element
// as often as the function holds it.
template <class Id> std::vector<std::uint64_t> numbers(const std::vector<Id>& ids) {
    std::vector<std::uint64_t> out;
    out.reserve(ids.size());
    for (const auto& id : ids) {
        out.push_back(id.number());
    }
    return out;
}

// Entry i belongs to `ctx.functions[i]`. per_function and dependencies() pair the two by index, so
// no entry may be skipped or reordered here.
std::vector<std::string> full_names(const Context& ctx) {
    std::vector<std::string> out;
    out.reserve(ctx.functions.size());
    for (const auto& f : ctx.functions) {
        out.push_back(f.full_name_with_path());
    }
    return out;
}

// One entry per function, keyed by its full name with path (`names`, in function order), a
// later function of the same full name replacing an earlier one.
template <class List, class F>
std::unordered_map<std::string, List>
per_function(const Context& ctx, const std::vector<std::string>& names, F&& value) {
    std::unordered_map<std::string, List> out;
    out.reserve(names.size());
    for (std::size_t i = 0; i < ctx.functions.size(); ++i) {
        out.insert_or_assign(names[i], value(ctx.functions[i]));
    }
    return out;
}

// The shorthand for tables of numbers: it works out the names itself. state_dependencies needs
// another list type and so calls the longer form with its own names.
template <class F> NumberLists per_function(const Context& ctx, F&& value) {
    return per_function<std::vector<std::uint64_t>>(ctx, full_names(ctx), value);
}

// What each per-function table holds of one function.
std::vector<std::uint64_t> typedef_numbers(const Function& f) {
    return numbers(f.typedefs);
}
std::vector<std::uint64_t> class_numbers(const Function& f) {
    return numbers(f.classes);
}
std::vector<std::uint64_t> event_numbers(const Function& f) {
    return numbers(f.events);
}
std::vector<std::uint64_t> call_numbers(const Function& f) {
    return numbers(f.routine_calls);
}

// The version decides only how a storage context is named. A function holding a persistent and
// then an ephemeral context gives {Persistent, Ephemeral} when `v032` is true and {Logic, Actor}
// when it is false. Contexts of another kind, such as those of interfaces, add nothing, so the
// result can be shorter than `storage_contexts`.
std::vector<StateKind> state_kinds(const Function& f, bool v032) {
    std::vector<StateKind> kinds;
    for (const auto& c : f.storage_contexts) {
        if (c.kind() == StorageContext::Kind::Persistent) {
            kinds.push_back(v032 ? StateKind::Persistent : StateKind::Logic);
        } else if (c.kind() == StorageContext::Kind::Ephemeral) {
            kinds.push_back(v032 ? StateKind::Ephemeral : StateKind::Actor);
        }
    }
    return kinds;
}

// Appends to `out` without clearing it, so a caller can gather the classes of several types in one
// list; a class met twice is listed twice. A name that does not resolve stops the compiler instead
// of returning an error, so this may run only once the classes of the module's types are
// registered.
void class_ids(const Context& ctx, const Type& ty, std::vector<std::uint64_t>& out) {
    for (const auto& name : ty.class_deps()) {
        auto id = ctx.class_by_name(name);
        if (!id) {
            velk::support::fatal(
                fmt::format("dependency on an unresolved class: {}", id.error().message()));
        }
        out.push_back(id->number());
    }
}

} // namespace

// An offset of 0 gives the same lists that dependencies() stores for each routine.
NumberLists Module::constant_dependencies(std::uint64_t offset) const {
    return per_function(context,
                        [&](const Function& f) { return f.constants_with_offset(offset); });
}

std::unordered_map<std::string, std::vector<StateKind>> Module::state_dependencies() const {
    // Read once, outside the per-function callback, since the version belongs to the module and
    // not to a function.
    const bool v032 = context.ulvo_version() == Version::V0_3_2;
    return per_function<std::vector<StateKind>>(
        context, full_names(context), [&](const Function& f) { return state_kinds(f, v032); });
}

NumberLists Module::typedef_dependencies() const {
    return per_function(context, typedef_numbers);
}

NumberLists Module::class_dependencies() const {
    return per_function(context, class_numbers);
}

NumberLists Module::event_dependencies() const {
    return per_function(context, event_numbers);
}

// Keyed by the class name. A class whose fields name no class gets no entry, unlike the
// per-function tables, which store an empty list; a reader has to take a missing key as "none".
NumberLists Module::nested_classes() const {
    NumberLists out;
    for (const auto& [number, c] : context.classes.all()) {
        std::vector<std::uint64_t> ids;
        for (const auto& field : c.fields) {
            class_ids(context, field.ty, ids);
        }
        if (!ids.empty()) {
            out.insert_or_assign(c.name, std::move(ids));
        }
    }
    return out;
}

// The classes of both states go into one list without a mark of where they came from, those of the
// persistent state first. A class used in both appears twice. A failed lookup of a storage or a
// variable is returned, while an unresolved class is fatal inside class_ids.
tl::expected<std::vector<std::uint64_t>, UlvoError> Module::state_classes() const {
    std::vector<std::uint64_t> out;
    for (const auto& sc : {StorageContext::Persistent(), StorageContext::Ephemeral()}) {
        auto storage = context.storage(sc);
        if (!storage) {
            return tl::unexpected(storage.error());
        }
        for (VariableId var : (*storage)->variables) {
            auto v = context.variable(var);
            if (!v) {
                return tl::unexpected(v.error());
            }
            class_ids(context, (*v)->ty(), out);
        }
    }
    return out;
}

NumberLists Module::routine_call_dependencies() const {
    return per_function(context, call_numbers);
}

// Written as a loop of its own because a lookup can fail half way, and the callback of
// per_function has no way to return an error.
tl::expected<NumberLists, UlvoError> Module::interface_dependencies() const {
    const std::vector<std::string> names = full_names(context);
    NumberLists out;
    out.reserve(names.size());
    for (std::size_t i = 0; i < context.functions.size(); ++i) {
        // Stored even when it stays empty, so a function that touches no interface still has its
        // entry.
        std::vector<std::uint64_t> ids;
        for (const auto& c : context.functions[i].storage_contexts) {
            if (!c.is_interface()) {
                continue;
            }
            auto var = context.variable(c.variable());
            if (!var) {
                return tl::unexpected(var.error());
            }
            const Type ty = (*var)->ty();
            // The id below is looked up by the text of the type, which names an interface only if
            // the type is one; anything else ends in a mismatch error here.
            if (!ty.is(Type::Kind::Interface)) {
                return tl::unexpected(UlvoError::TypeMismatch(
                    fmt::format("expected bound interface, passed {}", ty.to_string())));
            }
            auto id = context.interface_id(ty.to_string());
            if (!id) {
                return tl::unexpected(id.error());
            }
            ids.push_back(id->number());
        }
        out.insert_or_assign(names[i], std::move(ids));
    }
    return out;
}

// Gathers classes from the state fields and from the arguments and returns of endpoints and
// assets. An interface that names no class still gets an entry, with an empty list.
NumberLists Module::interface_classes() const {
    NumberLists out;
    for (const auto& i : context.interfaces) {
        std::vector<std::uint64_t> ids;
        for (const auto* fields : {&i.logic, &i.actor}) {
            for (const auto& f : *fields) {
                class_ids(context, f.ty, ids);
            }
        }
        for (const auto* sigs : {&i.endpoints, &i.assets}) {
            for (const auto& sig : *sigs) {
                for (const auto* list : {&sig.args, &sig.returns}) {
                    for (const auto& [name, ty] : *list) {
                        class_ids(context, ty, ids);
                    }
                }
            }
        }
        // The same class tends to turn up in several signatures. The set drops the repeats and
        // sorts the numbers: {5, 2, 5} becomes {2, 5}.
        std::set<std::uint64_t> distinct(ids.begin(), ids.end());
        out.insert_or_assign(i.name, std::vector<std::uint64_t>(distinct.begin(), distinct.end()));
    }
    return out;
}

// The position in the result is the constant's id, the same index that constant_by_id takes, so
// the order has to stay that of the table.
std::vector<Constant> Module::constants() const {
    std::vector<Constant> out;
    out.reserve(context.constants.size());
    for (const auto& c : context.constants) {
        out.push_back(c.ty);
    }
    return out;
}

tl::expected<Dependencies, UlvoError> Module::dependencies() const {
    // The same tables as the functions above give one by one, in one entry per name.
    std::vector<std::string> names = full_names(context);
    const bool v032 = context.ulvo_version() == Version::V0_3_2;
    Dependencies d;
    d.routines.reserve(names.size());
    for (std::size_t i = 0; i < context.functions.size(); ++i) {
        const Function& f = context.functions[i];
        // Each name is used once, so it can be moved out of `names`; the vector must not be read
        // after this loop.
        d.routines.insert_or_assign(std::move(names[i]),
                                    RoutineDependencies{f.constants_with_offset(0),
                                                        state_kinds(f, v032), typedef_numbers(f),
                                                        class_numbers(f), event_numbers(f),
                                                        call_numbers(f)});
    }
    d.nested_classes = nested_classes();
    // The one table here that can fail with an error. `d` is then dropped whole, so a caller never
    // gets it partly filled.
    auto states = state_classes();
    if (!states) {
        return tl::unexpected(states.error());
    }
    d.state_classes = std::move(*states);
    d.interface_classes = interface_classes();
    return d;
}

} // namespace ulvo::codegen
