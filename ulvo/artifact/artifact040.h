#pragma once

// The artifact form that engine 0.4.0 loads (version byte 2), and the element records that the
// newer forms reuse.

#include <optional>
#include <string>
#include <vector>

#include "ulvo/artifact/artifact.h"
#include "ulvo/artifact/versioned.h"

namespace ulvo::artifact {

enum class ElementKind040 : std::uint8_t {
    Other = 0,
    Type = 1,
    Class = 2,
    Event = 3,
    Literal = 4,
    Callable = 5,
    Method = 6,
    State = 7,
    Extern = 8,
};

/// The asset kind has no number here.
tl::expected<ElementKind040, VersionError> element_kind_040_try_from(ElementKind kind);

/// A constant of any type; its value is written as Raw.
struct Literal {
    VersionedDataType<Type040> type;
    zorn::Bytes value;

    static Literal from(const Constant& constant);
    void write(zorn::ZornWriteBuffer& buf) const;
};

struct CallFields040 {
    std::optional<VersionedTypeFields<Type040>> inputs;
    std::optional<VersionedTypeFields<Type040>> outputs;

    static CallFields040 from(const CallFields& fields);
    void write(zorn::ZornWriteBuffer& buf) const;
};

/// True where the level is write; the asset slot is not carried.
struct ActorAccess040 {
    bool logic = false;
    bool origin = false;
    bool actors = false;

    static ActorAccess040 from(const ActorAccess060& access);
    void write(zorn::ZornWriteBuffer& buf) const;
};

struct Callable040 {
    CallFields040 call_fields;
    std::string name;
    Position point = 0;
    std::uint8_t visibility = 0;
    ActorAccess040 access;
    std::vector<Instruction> instructions;

    static Callable040 from(const Callable& callable);
    void write(zorn::ZornWriteBuffer& buf) const;
};

/// The method record of this and the newer forms, written as `RoutineMethod040`.
struct Method {
    CallFields040 call_fields;
    std::string name;
    Position point = 0;
    std::uint8_t code = 0;
    bool mutable_ = false;
    std::vector<Instruction> instructions;
    VersionedDataType<Type040> data_type;

    static Method from(const RoutineMethod& method);
    void write(zorn::ZornWriteBuffer& buf) const;
};

/// A state's kind and its fields, absent when it has none.
struct StateDef040 {
    StateKind kind = StateKind::Logic;
    std::optional<TypeFields> fields;

    static StateDef040 from(const StateDef& def);
    void write(zorn::ZornWriteBuffer& buf) const;
};

/// An extern's name and logic state; its actor state and endpoints are not carried.
struct ExternDef040 {
    std::string name;
    StateDef040 state;

    static ExternDef040 from(const ExternDef& def);
    void write(zorn::ZornWriteBuffer& buf) const;
};

struct ArtifactDirectory040 {
    std::string name;
    std::optional<Position> logic_state;
    std::optional<Position> actor_state;
    NameTable callsites;
    NameTable classes;
    NameTable events;
    /// Always empty.
    NameTable externs;

    void write(zorn::ZornWriteBuffer& buf) const;
};

struct Element040 {
    ElementKind040 kind = ElementKind040::Other;
    std::vector<Position> deps;
    zorn::Bytes data;

    static tl::expected<Element040, VersionError> try_from(const Element& element);
    void write(zorn::ZornWriteBuffer& buf) const;
};

struct Artifact040 {
    std::uint8_t version = 2;
    std::optional<std::vector<std::string>> modifiers;
    ArtifactDirectory040 directory;
    std::vector<Element040> elements;

    /// Fails on the first asset element.
    static tl::expected<Artifact040, VersionError> try_from(const Artifact& artifact);
    void write(zorn::ZornWriteBuffer& buf) const;
    zorn::Bytes zornize() const;
};

} // namespace ulvo::artifact

template <> struct zorn::Codec<ulvo::artifact::ElementKind040> {
    static void write(ZornWriteBuffer& buf, ulvo::artifact::ElementKind040 kind) {
        Codec<std::uint8_t>::write(buf, static_cast<std::uint8_t>(kind));
    }
};
