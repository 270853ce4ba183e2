/*
 * Declares records that mirror the generic ones but hold their types in the 0.3.2 encoding. Whole
 * artifacts and elements are converted only from the generic form, while call fields, routines,
 * methods and events can be read back and turned into generic values. The structs are aggregates
 * filled by position, so reordering members affects the code that builds them.
 */
#pragma once

// The artifact form that engine 0.3.2 loads: version byte 1, two state pointers, endpoint and
// class tables, and elements with the 0.3.2 kind numbers and type encoding.

#include <optional>
#include <string>
#include <vector>

#include "ulvo/artifact/artifact.h"
#include "ulvo/artifact/versioned.h"

namespace ulvo::artifact {

// The numbers are part of the encoded form and must stay fixed. They are not those of
// ElementKind040: a routine is 3 here and 5 there.
enum class ElementKind032 : std::uint8_t {
    Other = 0,
    Constant = 1,
    Typedef = 2,
    Routine = 3,
    Class = 4,
    Method = 5,
    State = 6,
    Event = 7,
};

/// Extern and asset kinds have no number here.
tl::expected<ElementKind032, VersionError> element_kind_032_try_from(ElementKind kind);

struct Constant032 {
    std::int8_t type = 0;
    zorn::Bytes value;

    /// A constant of a primitive type only.
    static tl::expected<Constant032, VersionError> try_from(const Constant& constant);
    void write(zorn::ZornWriteBuffer& buf) const;
};

struct CallFields032 {
    std::optional<VersionedTypeFields<Type032>> inputs;
    std::optional<VersionedTypeFields<Type032>> outputs;

    static CallFields032 from(const CallFields& fields);
    /// A full copy of each present table.
    CallFields to_generic() const;

    void write(zorn::ZornWriteBuffer& buf) const;
    static zorn::Result<CallFields032> from_zorn(zorn::ZornBuffer& buf);
    /// "inputs", "outputs"; both keys are required.
    static zorn::Result<CallFields032> try_from(const zorn::Document& doc);
};

struct Routine032 {
    CallFields032 call_fields;
    std::string name;
    Position point = 0;
    bool endpoint = false;
    Mode mode = Mode::Readonly;
    std::vector<Instruction> instructions;

    // Does not check the mode. Element032::try_from lets only readonly, persistent and ephemeral
    // through, and a caller that converts a routine directly gets no such check.
    static Routine032 from(const Routine& routine);
    Routine to_generic() const;

    void write(zorn::ZornWriteBuffer& buf) const;
    static zorn::Result<Routine032> from_zorn(zorn::ZornBuffer& buf);
    // All six keys must be present. The call fields sit under the one key "call_fields", not under
    // separate input and output keys.
    static zorn::Result<Routine032> try_from(const zorn::Document& doc);
};

// Compared with Routine032, a code byte and a mutable flag take the place of the endpoint flag and
// mode, and a data type follows the instructions.
struct RoutineMethod032 {
    CallFields032 call_fields;
    std::string name;
    Position point = 0;
    std::uint8_t code = 0;
    bool mutable_ = false;
    std::vector<Instruction> instructions;
    VersionedDataType<Type032> data_type;

    static RoutineMethod032 from(const RoutineMethod& method);
    RoutineMethod to_generic() const;

    void write(zorn::ZornWriteBuffer& buf) const;
    static zorn::Result<RoutineMethod032> from_zorn(zorn::ZornBuffer& buf);
    static zorn::Result<RoutineMethod032> try_from(const zorn::Document& doc);
};

// Read from bytes or a document, then handed over as a generic Event by the consuming to_generic.
struct Event032 {
    std::string name;
    std::uint8_t topics = 0;
    VersionedTypeFields<Type032> fields;

    Event to_generic() &&;

    void write(zorn::ZornWriteBuffer& buf) const;
    static zorn::Result<Event032> from_zorn(zorn::ZornBuffer& buf);
    static zorn::Result<Event032> try_from(const zorn::Document& doc);
};

struct ArtifactDirectory032 {
    // Left empty when the artifact has no logic state; ephemeral does the same for the actor
    // state.
    std::optional<Position> persistent;
    std::optional<Position> ephemeral;
    NameTable endpoints;
    NameTable classdefs;

    void write(zorn::ZornWriteBuffer& buf) const;
};

struct Element032 {
    ElementKind032 kind = ElementKind032::Other;
    std::vector<Position> deps;
    // The payload, already encoded in the layout that kind implies: a Constant032 for a constant,
    // a Routine032 for a routine, a bare field table for a state, whose own state kind is not
    // kept.
    zorn::Bytes data;

    static tl::expected<Element032, VersionError> try_from(const Element& element);
    void write(zorn::ZornWriteBuffer& buf) const;
};

struct Artifact032 {
    // try_from does not assign it, so this default is what gets written, as the first field.
    std::uint8_t version = 1;
    std::optional<std::vector<std::string>> modifiers;
    ArtifactDirectory032 directory;
    std::vector<Element032> elements;

    /// The first element the form cannot carry fails the whole conversion.
    static tl::expected<Artifact032, VersionError> try_from(const Artifact& artifact);
    void write(zorn::ZornWriteBuffer& buf) const;
    zorn::Bytes zornize() const;
};

} // namespace ulvo::artifact

// Lets write_record take the enum directly and fixes its encoding as an unsigned byte. Only
// writing is defined.
template <> struct zorn::Codec<ulvo::artifact::ElementKind032> {
    static void write(ZornWriteBuffer& buf, ulvo::artifact::ElementKind032 kind) {
        Codec<std::uint8_t>::write(buf, static_cast<std::uint8_t>(kind));
    }
};
