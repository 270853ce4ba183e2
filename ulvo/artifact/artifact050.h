/*
 * Describes both generations with one set of templates whose parameter G supplies the access
 * record and a compile-time switch. ArtifactOf holds ElementOf values with encoded payloads, while
 * CallableOf and ExternDefOf are the payload records that vary with G. Call fields and states are
 * reused from the 0.4.0 form. The aliases at the end name the two sets.
 */
#pragma once

// The artifact forms of engines 0.5.0 and 0.6.x to 0.8.x. They share their outline and differ
// only in how a callable's access and an extern's endpoints are written.

#include <optional>
#include <string>
#include <vector>

#include "ulvo/artifact/artifact040.h"

namespace ulvo::artifact {

// There is no zero and no Other. Numbers 1 to 8 agree with ElementKind040 under partly different
// names: Type is Typedef here, and Extern is Interface.
enum class ElementKind050 : std::uint8_t {
    Typedef = 1,
    Class = 2,
    Event = 3,
    Literal = 4,
    Callable = 5,
    Method = 6,
    State = 7,
    Interface = 8,
    Asset = 9,
};

ElementKind050 element_kind_050_from(ElementKind kind);

/// Four booleans, true where the level is write.
struct ActorAccess050 {
    bool logic = false;
    bool origin = false;
    bool actors = false;
    bool asset = false;

    static ActorAccess050 from(const ActorAccess060& access);
    void write(zorn::ZornWriteBuffer& buf) const;
};

/// The two generations: the access record of a callable, and whether an endpoint carries its
/// access level.
struct Gen050 {
    using Access = ActorAccess050;
    // Tells ExternalEndpointOf::write to leave the access level out.
    static constexpr bool endpoint_access = false;
    static Access access(const ActorAccess060& a) { return ActorAccess050::from(a); }
};
struct Gen060 {
    using Access = ActorAccess060;
    static constexpr bool endpoint_access = true;
    // The generic access record is written as it stands, so levels other than write survive,
    // unlike the booleans of Gen050.
    static Access access(const ActorAccess060& a) { return a; }
};

template <class G> struct CallableOf {
    CallFields040 call_fields;
    std::string name;
    Position point = 0;
    std::uint8_t visibility = 0;
    // The one member whose type depends on G; G::access produces it from the generic record.
    typename G::Access access;
    std::vector<Instruction> instructions;

    static CallableOf from(const Callable& c) {
        return CallableOf{CallFields040::from(c.call_fields),
                          c.name,
                          c.point,
                          c.visibility,
                          G::access(c.access),
                          c.instructions};
    }
    void write(zorn::ZornWriteBuffer& buf) const {
        zorn::write_record(buf, call_fields, name, point, visibility, access, instructions);
    }
};

template <class G> struct ExternalEndpointOf {
    CallFields040 call_fields;
    std::string name;
    AccessLevel access = AccessLevel::Write;

    static ExternalEndpointOf from(const ExternalCallable& c) {
        return ExternalEndpointOf{CallFields040::from(c.call_fields), c.name, c.access};
    }
    void write(zorn::ZornWriteBuffer& buf) const {
        // Settled at compile time: Gen060 writes three fields and Gen050 two. The access member is
        // filled in both cases, so for Gen050 the level is held but does not reach the output.
        if constexpr (G::endpoint_access) {
            zorn::write_record(buf, call_fields, name, access);
        } else {
            zorn::write_record(buf, call_fields, name);
        }
    }
};

// Carries the actor state and the callables, which ExternDef040 leaves out. Either state may be
// absent.
template <class G> struct ExternDefOf {
    std::string name;
    std::optional<StateDef040> logic;
    std::optional<StateDef040> actor;
    std::vector<ExternalEndpointOf<G>> callables;

    static ExternDefOf from(const ExternDef& def);
    void write(zorn::ZornWriteBuffer& buf) const {
        zorn::write_record(buf, name, logic, actor, callables);
    }
};

struct ArtifactDirectory050 {
    std::string name;
    std::optional<Position> logic_state;
    std::optional<Position> actor_state;
    // The slot that the 0.4.0 directory lacks. It is written between the actor state and the
    // callsites, so every later field sits one place further on than in that form.
    std::optional<Position> asset;
    NameTable callsites;
    NameTable classes;
    NameTable events;
    /// Always empty.
    NameTable externs;

    void write(zorn::ZornWriteBuffer& buf) const {
        zorn::write_record(buf, name, logic_state, actor_state, asset, callsites, classes, events,
                           externs);
    }
};

template <class G> struct ElementOf {
    // Zero is not a valid kind here, so the default is the lowest one. ElementOf::from always
    // replaces it.
    ElementKind050 kind = ElementKind050::Typedef;
    std::vector<Position> deps;
    zorn::Bytes data;

    static ElementOf from(const Element& element);
    void write(zorn::ZornWriteBuffer& buf) const {
        // Cast by hand to one byte, where the older kinds go through a Codec specialization.
        zorn::write_record(buf, static_cast<std::uint8_t>(kind), deps, data);
    }
};

template <class G> struct ArtifactOf {
    /// 0 to 3 by engine version; 0.6.x to 0.8.x share 3.
    std::uint8_t version = 3;
    std::string kind;
    std::optional<std::vector<std::string>> modifiers;
    ArtifactDirectory050 directory;
    std::vector<ElementOf<G>> elements;

    static ArtifactOf from(const Artifact& artifact);
    void write(zorn::ZornWriteBuffer& buf) const {
        // The artifact's kind comes second, between version and modifiers; the older forms have no
        // such field, so the records do not line up.
        zorn::write_record(buf, version, kind, modifiers, directory, elements);
    }
    zorn::Bytes zornize() const { return zorn::zornize(*this); }
};

using Callable050 = CallableOf<Gen050>;
using Callable060 = CallableOf<Gen060>;
using ExternalEndpoint050 = ExternalEndpointOf<Gen050>;
using ExternalEndpoint060 = ExternalEndpointOf<Gen060>;
using ExternDef050 = ExternDefOf<Gen050>;
using ExternDef060 = ExternDefOf<Gen060>;
using Element050 = ElementOf<Gen050>;
using Element060 = ElementOf<Gen060>;
using Artifact050 = ArtifactOf<Gen050>;
using Artifact060 = ArtifactOf<Gen060>;

// Stops other files from instantiating these templates, whose from members have no body in the
// header. CallableOf and ExternalEndpointOf are defined entirely in their classes and need no
// entry.
extern template struct ExternDefOf<Gen050>;
extern template struct ExternDefOf<Gen060>;
extern template struct ElementOf<Gen050>;
extern template struct ElementOf<Gen060>;
extern template struct ArtifactOf<Gen050>;
extern template struct ArtifactOf<Gen060>;

} // namespace ulvo::artifact
