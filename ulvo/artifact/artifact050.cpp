/*
 * Converts a generic artifact to the 0.5.0 and later forms, with one body for both generations
 * through the parameter G. No step refuses an element, so the functions return plain values where
 * the older forms return an expected. Payloads that encode_shared_040 covers are taken from it,
 * and the others go through records that may depend on G.
 */
#include "ulvo/artifact/artifact050.h"
#include "support/overload.h"

namespace ulvo::artifact {

using velk::support::Overload;

namespace {

// Keeps a missing state missing, where ExternDef040 puts a default logic state in its place.
std::optional<StateDef040> state_of(const std::optional<StateDef>& def) {
    if (!def) {
        return std::nullopt;
    }
    return StateDef040::from(*def);
}

// A separate scale from the fixed 1 and 2 of the older forms: 0.3.2 gives 0, 0.5.0 gives 2, and
// both 0.6.0 and 0.8.0 give 3.
std::uint8_t version_number(Version v) {
    switch (v) {
    case Version::V0_3_2:
        return 0;
    case Version::V0_4_0:
        return 1;
    case Version::V0_5_0:
        return 2;
    case Version::V0_6_0:
    case Version::V0_8_0:
        break;
    }
    return 3;
}

} // namespace

ElementKind050 element_kind_050_from(ElementKind kind) {
    switch (kind) {
    case ElementKind::Typedef:
        return ElementKind050::Typedef;
    case ElementKind::Class:
        return ElementKind050::Class;
    case ElementKind::Event:
        return ElementKind050::Event;
    case ElementKind::Constant:
        return ElementKind050::Literal;
    case ElementKind::Routine:
        return ElementKind050::Callable;
    case ElementKind::Method:
        return ElementKind050::Method;
    case ElementKind::State:
        return ElementKind050::State;
    case ElementKind::Extern:
        return ElementKind050::Interface;
    case ElementKind::Asset:
    // The form has no number for Other, so it shares the asset's result, 9.
    case ElementKind::Other:
        break;
    }
    return ElementKind050::Asset;
}

ActorAccess050 ActorAccess050::from(const ActorAccess060& a) {
    return ActorAccess050{a.logic == AccessLevel::Write, a.origin == AccessLevel::Write,
                          a.actors == AccessLevel::Write, a.asset == AccessLevel::Write};
}

void ActorAccess050::write(zorn::ZornWriteBuffer& buf) const {
    zorn::write_record(buf, logic, origin, actors, asset);
}

template <class G> ExternDefOf<G> ExternDefOf<G>::from(const ExternDef& def) {
    ExternDefOf out{def.name, state_of(def.logic), state_of(def.actor), {}};
    out.callables.reserve(def.callables.size());
    for (const auto& c : def.callables) {
        out.callables.push_back(ExternalEndpointOf<G>::from(c));
    }
    return out;
}

template <class G> ElementOf<G> ElementOf<G>::from(const Element& element) {
    auto data = encode_shared_040(element.data);
    if (!data) {
        data = std::visit(
            Overload{
                [](const Routine& r) { return zorn::zornize(CallableOf<G>::from_routine(r)); },
                [](const ExternDef& x) { return zorn::zornize(ExternDefOf<G>::from(x)); },
                [](const AssetDef& a) { return zorn::zornize(a); },
                [](const auto&) { return zorn::Bytes{}; }, // encoded above
            },
            element.data);
    }
    return ElementOf{element_kind_050_from(element.kind()), element.deps, std::move(*data)};
}

template <class G> ArtifactOf<G> ArtifactOf<G>::from(const Artifact& artifact) {
    ArtifactOf out;
    out.kind = artifact.kind;
    out.modifiers = artifact.modifiers;
    const ArtifactDirectory& d = artifact.directory;
    out.directory = ArtifactDirectory050{artifact.name, d.logic_state, d.actor_state, d.asset,
                                         d.callsites,   d.classes,     d.events,      {}};
    out.elements.reserve(artifact.elements.size());
    for (const Element& e : artifact.elements) {
        out.elements.push_back(ElementOf<G>::from(e));
    }
    // Taken from the artifact and not from G. An artifact of version 0.5.0 converted as
    // Artifact060 would carry version 2 with the 0.6.0 access records, so the caller must choose
    // the matching form.
    out.version = version_number(artifact.version);
    return out;
}

// The from members are defined in this source file, so other files can link only to the
// instantiations listed here. A new generation needs its lines here and in the header's extern
// list.
template struct ExternDefOf<Gen050>;
template struct ExternDefOf<Gen060>;
template struct ElementOf<Gen050>;
template struct ElementOf<Gen060>;
template struct ArtifactOf<Gen050>;
template struct ArtifactOf<Gen060>;

} // namespace ulvo::artifact
