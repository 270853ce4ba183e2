// The module context's entities as output records.

#include <fmt/format.h>

#include "support/fatal.h"
#include "ulvo/codegen/context/context.h"
#include "ulvo/codegen/context/zornize.h"

namespace ulvo::codegen {

namespace {

// A field's number is its position in the list, the same number load_storage_var computes as the
// slot of an interface field, so reordering the list renumbers the fields. The cast to one byte
// loses nothing for interface fields, because create_interface refuses lists of more than 256 and
// that leaves positions 0 to 255.
output::State state_of(output::StateMode mode, const std::vector<Field>& fields) {
    output::State state;
    state.mode = mode;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        state.fields.push_back(output::StateField{fields[i].name, to_var_type(fields[i].ty),
                                                  static_cast<std::uint8_t>(i)});
    }
    return state;
}

// Order is kept, so an argument or a return value stays at its declared position in the record.
std::vector<output::Field> fields_of(const std::vector<NamedType>& list) {
    std::vector<output::Field> out;
    out.reserve(list.size());
    for (const auto& [name, ty] : list) {
        out.push_back(output::Field::from(name, ty));
    }
    return out;
}

ExternalEndpoint endpoint_of(const FunctionSignature& sig, std::string mode) {
    return ExternalEndpoint{sig.name, std::move(mode), fields_of(sig.args), fields_of(sig.returns)};
}

// The caller chooses what a missing state qualifier reads as: externs passes "static",
// external_endpoints passes "readonly". A qualifier on the signature overrides either.
std::string mode_or(const FunctionSignature& sig, std::string_view fallback) {
    return std::string(sig.state_qualifier ? to_string(*sig.state_qualifier) : fallback);
}

} // namespace

// Keys are positions in the constants list. Superglobals are left out without renumbering the
// rest: with three constants of which the second is a superglobal, the keys are 0 and 2.
std::map<std::uint64_t, std::pair<std::string, std::string>> Context::constant_map() const {
    std::map<std::uint64_t, std::pair<std::string, std::string>> out;
    for (std::size_t i = 0; i < constants.size(); ++i) {
        const auto& c = constants[i].ty;
        if (c.is<Constant::Superglobal>()) {
            continue;
        }
        out.emplace(i, std::pair{c.ty().to_string(), zornize_constant(c)});
    }
    return out;
}

std::map<std::uint64_t, output::Class> Context::class_map() const {
    std::map<std::uint64_t, output::Class> out;
    for (const auto& [id, c] : classes.all()) {
        output::Class rec;
        rec.name = c.name;
        for (const auto& f : c.fields) {
            rec.fields.push_back(output::Field::from(f));
        }
        rec.methods = c.methods;
        out.emplace(id, std::move(rec));
    }
    return out;
}

// Topics stay in the field list and are counted as well: members flagged topic, plain, topic give
// three fields and add 2 to topics.
std::map<std::uint64_t, output::Event> Context::event_map() const {
    std::map<std::uint64_t, output::Event> out;
    for (const auto& [id, e] : events.all()) {
        output::Event rec;
        rec.name = e.name;
        for (const auto& m : e.fields_and_topics) {
            rec.fields.push_back(output::Field::from(m.field));
            rec.topics = static_cast<std::uint8_t>(rec.topics + (m.is_topic ? 1 : 0));
        }
        out.emplace(id, std::move(rec));
    }
    return out;
}

// Keys are positions in the typedefs list. The name is rendered for the language version in use,
// and classes are listed by number, not by name.
std::map<std::uint64_t, output::Typedef> Context::typedef_map() const {
    const auto version = static_cast<std::uint8_t>(ulvo_version());
    std::map<std::uint64_t, output::Typedef> out;
    for (std::size_t i = 0; i < typedefs.size(); ++i) {
        output::Typedef rec;
        rec.name = typedefs[i].name.to_classified_string(version);
        for (ClassId c : typedefs[i].classes) {
            rec.classes.push_back(c.number());
        }
        out.emplace(i, std::move(rec));
    }
    return out;
}

std::vector<Extern> Context::externs() const {
    std::vector<Extern> out;
    out.reserve(interfaces.size());
    for (const auto& i : interfaces) {
        Extern rec;
        rec.name = i.name;
        rec.logic = state_of(output::StateMode::Logic, i.logic);
        rec.actor = state_of(output::StateMode::Actor, i.actor);
        for (const auto& sig : i.endpoints) {
            rec.endpoints.push_back(endpoint_of(sig, mode_or(sig, "static")));
        }
        // Asset signatures are written twice: here after the plain endpoints, with the mode
        // "asset", and below in asset_endpoints with their own state qualifier. Two endpoints and
        // one asset give three entries in endpoints and one in asset_endpoints.
        for (const auto& sig : i.assets) {
            rec.endpoints.push_back(endpoint_of(sig, "asset"));
        }
        for (const auto& sig : i.assets) {
            rec.asset_endpoints.push_back(endpoint_of(sig, mode_or(sig, "static")));
        }
        out.push_back(std::move(rec));
    }
    return out;
}

// An unknown interface gives an empty list, not an error, so the caller can't tell it from an
// interface without endpoints. Asset methods are not included.
std::vector<ExternalEndpoint> Context::external_endpoints(const std::string& interface_name) const {
    std::vector<ExternalEndpoint> out;
    auto found = interface(interface_name);
    if (!found) {
        return out;
    }
    for (const auto& sig : (*found)->endpoints) {
        out.push_back(endpoint_of(sig, mode_or(sig, "readonly")));
    }
    return out;
}

std::vector<output::StateField> Context::state_fields(const StorageContext& context) const {
    std::vector<output::StateField> out;
    auto s = storage(context);
    // A context without storage has no fields to report, which is not an error here.
    if (!s) {
        return out;
    }
    const std::string prefix = context.prefix();
    for (std::size_t i = 0; i < (*s)->variables.size(); ++i) {
        // A storage holds variable ids, not variables, so each id must resolve in the variable
        // table. One that doesn't means the two tables disagree, and that ends the run.
        auto var = variables.variable((*s)->variables[i]);
        if (!var) {
            velk::support::fatal(
                fmt::format("storage lists unknown {}", (*s)->variables[i].debug()));
        }
        std::string_view name = (*var)->name;
        // Strips repeated prefixes, so with the prefix "p." the name "p.p.x" comes out as "x". The
        // empty test is needed for the loop to end: every name starts with an empty prefix, and
        // removing it takes nothing away.
        while (!prefix.empty() && name.starts_with(prefix)) {
            name.remove_prefix(prefix.size());
        }
        out.push_back(output::StateField{std::string(name), to_var_type((*var)->ty()),
                                         static_cast<std::uint8_t>(i)});
    }
    return out;
}

} // namespace ulvo::codegen
