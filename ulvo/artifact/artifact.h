#pragma once

// The generic artifact of a logic: built from its manifest, never stored in this form, and
// written in the form of its engine version (ulvo/artifact/write.cpp).

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <tl/expected.hpp>

#include "ulvo/artifact/datatype.h"
#include "ulvo/errors/ulvo_error.h"
#include "ulvo/instruction/codegen_instruction.h"
#include "ulvo/version/version.h"
#include "zorn/codec.h"

namespace ulvo::manifest {
class Manifest;
struct Element;
struct ExternalEndpointData;
} // namespace ulvo::manifest

namespace ulvo::artifact {

using Position = std::uint64_t;
/// Names to element positions; iterated, and so written, in ascending byte order of the names.
using NameTable = std::map<std::string, Position>;

/// One instruction as the engines load it.
struct Instruction {
    std::uint8_t op = 0;
    std::optional<zorn::Bytes> args;

    /// Arguments absent when there are none.
    static Instruction from(const codegen::Instruction& compiled);
    /// Reads "op", then "args".
    static zorn::Result<Instruction> from_document(const zorn::Document& doc);

    void write(zorn::ZornWriteBuffer& buf) const;
    static zorn::Result<Instruction> from_zorn(zorn::ZornBuffer& buf);
    bool operator==(const Instruction&) const = default;
};

enum class ElementKind : std::uint8_t {
    Other = 0,
    Constant = 1,
    Typedef = 2,
    Routine = 3,
    Class = 4,
    Method = 5,
    State = 6,
    Event = 7,
    Extern = 8,
    Asset = 9,
};

/// "constant" to "event" select their kinds; any other text is `Other`.
ElementKind element_kind_from(std::string_view text);

enum class StateKind : std::uint8_t { Logic = 0, Actor = 1 };

enum class AccessLevel : std::uint8_t { Write = 0, Read = 1, None = 2 };

/// "write", "asset", "dynamic"; "read", "static"; "pure", "none". Otherwise `InvalidFunction`
/// "unknown access level {}".
tl::expected<AccessLevel, UlvoError> access_level_try_from(std::string_view text);

/// A routine's state access mode.
enum class Mode : std::uint8_t {
    Readonly = 0,
    Persistent = 1,
    Ephemeral = 2,
    Pure = 3,
    Static = 4,
    Dynamic = 5,
    Asset = 6,
};

std::string_view to_string(Mode mode);
/// The seven mode texts; otherwise `InvalidType` "invalid routine mode '{}'".
tl::expected<Mode, UlvoError> mode_try_from(std::string_view text);

struct ArtifactDirectory {
    std::optional<Position> logic_state;
    std::optional<Position> actor_state;
    std::optional<Position> asset;
    NameTable callsites;
    NameTable classes;
    NameTable events;
    NameTable externs;

    void write(zorn::ZornWriteBuffer& buf) const;
    bool operator==(const ArtifactDirectory&) const = default;
};

struct Constant {
    DataType type;
    zorn::Bytes value;

    /// The 0.3.2 engine takes primitive constants only.
    std::optional<VersionError> valid_version(Version version) const;
    bool operator==(const Constant&) const = default;
};

/// The fields a callable accepts and returns, each side absent when it has none.
struct CallFields {
    std::optional<TypeFields> inputs;
    std::optional<TypeFields> outputs;
    bool operator==(const CallFields&) const = default;
};

struct Routine {
    CallFields call_fields;
    std::string name;
    Position point = 0;
    bool endpoint = false;
    Mode mode = Mode::Readonly;
    std::vector<Instruction> instructions;
    bool operator==(const Routine&) const = default;
};

struct RoutineMethod {
    CallFields call_fields;
    std::string name;
    Position point = 0;
    std::uint8_t code = 0;
    bool mutable_ = false;
    std::vector<Instruction> instructions;
    /// The `Class` variant holding the method's class.
    DataType data_type = DataType::class_named("");
    bool operator==(const RoutineMethod&) const = default;
};

/// Four booleans, in the slot order logic, origin, actors, asset.
struct ActorAccess {
    bool logic = false;
    bool origin = false;
    bool actors = false;
    bool asset = false;

    void write(zorn::ZornWriteBuffer& buf) const;
    bool operator==(const ActorAccess&) const = default;
};

/// Four access levels in the same slot order.
struct ActorAccess060 {
    AccessLevel logic = AccessLevel::Write;
    AccessLevel origin = AccessLevel::Write;
    AccessLevel actors = AccessLevel::Write;
    AccessLevel asset = AccessLevel::Write;

    /// The levels a routine of the mode declares.
    static ActorAccess060 of(Mode mode);
    void write(zorn::ZornWriteBuffer& buf) const;
    bool operator==(const ActorAccess060&) const = default;
};

/// The form in which the newer engines take a routine.
struct Callable {
    CallFields call_fields;
    std::string name;
    Position point = 0;
    std::uint8_t visibility = 0;
    ActorAccess060 access;
    std::vector<Instruction> instructions;

    static Callable from(const Routine& routine);
    bool operator==(const Callable&) const = default;
};

struct StateDef {
    StateKind kind = StateKind::Logic;
    TypeFields fields;
    bool operator==(const StateDef&) const = default;
};

struct ExternalCallable {
    CallFields call_fields;
    std::string name;
    AccessLevel access = AccessLevel::Write;

    static tl::expected<ExternalCallable, UlvoError>
    try_from(const manifest::ExternalEndpointData& endpoint, std::span<const Class> classes,
             std::span<const Event> events);
    bool operator==(const ExternalCallable&) const = default;
};

struct ExternDef {
    std::string name;
    std::optional<StateDef> logic;
    std::optional<StateDef> actor;
    std::vector<ExternalCallable> callables;
    bool operator==(const ExternDef&) const = default;
};

struct AssetDef {
    zorn::Array32 asset_id{};
    std::string engine;

    AssetDef with_engine(std::string_view text) const;
    void write(zorn::ZornWriteBuffer& buf) const;
    bool operator==(const AssetDef&) const = default;
};

/// The payloads that carry a data type alone.
struct TypedefElement {
    DataType data_type;
    bool operator==(const TypedefElement&) const = default;
};
/// Always the `Class` variant.
struct ClassElement {
    DataType data_type;
    bool operator==(const ClassElement&) const = default;
};
/// Always the `Event` variant.
struct EventElement {
    DataType data_type;
    bool operator==(const EventElement&) const = default;
};

/// An element's payload; the element kind number is the variant's position plus 1.
using ElementData = std::variant<Constant, TypedefElement, Routine, ClassElement, RoutineMethod,
                                 StateDef, EventElement, ExternDef, AssetDef>;

struct Element {
    std::vector<Position> deps;
    ElementData data;

    ElementKind kind() const { return static_cast<ElementKind>(data.index() + 1); }
    bool operator==(const Element&) const = default;
};

/// The class of a manifest class payload, its fields under their list positions and resolved
/// against the classes and events; "element is not a class" for another payload.
tl::expected<Class, UlvoError> class_try_from_manifest_element(const manifest::Element& element,
                                                               std::span<const Class> classes,
                                                               std::span<const Event> events);
/// The same for events: "element is not an event".
tl::expected<Event, UlvoError> event_try_from_manifest_element(const manifest::Element& element,
                                                               std::span<const Class> classes,
                                                               std::span<const Event> events);

class Artifact {
public:
    Version version = Version::V0_8_0;
    std::string name;
    std::string kind;
    std::optional<std::vector<std::string>> modifiers;
    ArtifactDirectory directory;
    std::vector<Element> elements;

    /// The artifact of a manifest, or the first error met.
    static tl::expected<Artifact, UlvoError> try_from(const manifest::Manifest& manifest);

    /// For an asset artifact, stamps the id into every asset element; then a copy.
    Artifact with_logic_id(const zorn::Array32& logic_id);

    /// Writes the form of the artifact's engine version at the buffer's current position.
    /// An artifact that the form cannot carry writes nothing and gives the version error.
    [[nodiscard]] tl::expected<void, VersionError> write(zorn::ZornWriteBuffer& buf) const;
    /// The bytes `write` gives in a fresh buffer.
    [[nodiscard]] tl::expected<zorn::Bytes, VersionError> zornize() const;

    bool operator==(const Artifact&) const = default;
};

} // namespace ulvo::artifact

template <> struct zorn::Codec<ulvo::artifact::AccessLevel> {
    /// Its number as an unsigned 16-bit integer.
    static void write(ZornWriteBuffer& buf, ulvo::artifact::AccessLevel level) {
        Codec<std::uint16_t>::write(buf, static_cast<std::uint16_t>(level));
    }
    /// 0, 1, 2; otherwise "invalid access level {}".
    static Result<ulvo::artifact::AccessLevel> from_zorn(ZornBuffer& buf);
};

template <> struct zorn::Codec<ulvo::artifact::Mode> {
    /// Its text as a Word.
    static void write(ZornWriteBuffer& buf, ulvo::artifact::Mode mode) {
        detail::write_word(buf, as_bytes(ulvo::artifact::to_string(mode)));
    }
    /// A text the mode conversion refuses gives `ParseStringError`.
    static Result<ulvo::artifact::Mode> from_zorn(ZornBuffer& buf);
};

template <> struct zorn::Codec<ulvo::artifact::StateKind> {
    static void write(ZornWriteBuffer& buf, ulvo::artifact::StateKind kind) {
        Codec<std::uint8_t>::write(buf, static_cast<std::uint8_t>(kind));
    }
};

template <> struct zorn::Codec<ulvo::artifact::ElementKind> {
    static void write(ZornWriteBuffer& buf, ulvo::artifact::ElementKind kind) {
        Codec<std::uint8_t>::write(buf, static_cast<std::uint8_t>(kind));
    }
};
