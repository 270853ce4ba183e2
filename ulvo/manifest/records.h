#pragma once

// The element records of a logic manifest.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "ulvo/codegen/output/codegen_result.h"
#include "ulvo/instruction/codegen_instruction.h"
#include "ulvo/manifest/de/yaml_source.h"

namespace ulvo::manifest {

using Position = std::uint64_t;
using codegen::StateMode;

/// A field of a state, class or event, or an argument or result.
struct UlvoTypeField {
    std::uint8_t slot = 0;
    std::string label;
    std::string field_type;

    std::string debug() const;
    static const ManifestRecord<UlvoTypeField>& json_record();
    bool operator==(const UlvoTypeField&) const = default;
};

/// A class method: the position of the routine that implements it (0 when none) and its code.
struct UlvoMethod {
    Position ptr = 0;
    std::uint8_t code = 0;
    static const ManifestRecord<UlvoMethod>& json_record();
    bool operator==(const UlvoMethod&) const = default;
};

struct ExternalEndpointData {
    std::string name;
    std::string mode;
    std::vector<UlvoTypeField> accepts;
    std::vector<UlvoTypeField> returns;
    static const ManifestRecord<ExternalEndpointData>& json_record();
    bool operator==(const ExternalEndpointData&) const = default;
};

/// A routine's code. The filled one of `bin`, `hex` ("0x" and lowercase digits) and `asm_`
/// is its code format; `instructions` is never written to a text form.
struct UlvoInstructions {
    std::vector<std::uint8_t> bin;
    std::string hex;
    std::vector<std::string> asm_;
    std::vector<codegen::Instruction> instructions;

    std::string debug() const;
    bool operator==(const UlvoInstructions&) const = default;
};

/// Whether a routine's hex text starts with its two-character prefix, "0x" or "0X"; the readers
/// drop those two characters unread and refuse any other start rather than lose two digits.
inline bool has_hex_prefix(const std::string& hex) {
    return hex.size() >= 2 && hex[0] == '0' && (hex[1] == 'x' || hex[1] == 'X');
}

struct State {
    std::vector<UlvoTypeField> fields;
    std::vector<Position> deps;
    StateMode mode = StateMode::Persistent;
    bool operator==(const State&) const = default;
};

struct Routine {
    std::string name;
    std::string mode;
    std::string kind;
    std::vector<Position> deps;
    std::string class_;
    bool mutable_ = false;
    std::vector<UlvoTypeField> accepts;
    std::vector<UlvoTypeField> returns;
    UlvoInstructions executes;
    std::vector<std::string> catches;

    std::string debug() const;
    bool operator==(const Routine&) const = default;
};

/// A constant: its type text and its value text.
struct Value {
    std::string type;
    std::string value;
    bool operator==(const Value&) const = default;
};

/// A type definition: the defined type's text and the classes it refers to.
struct Typedef {
    std::string value;
    std::vector<Position> deps;
    bool operator==(const Typedef&) const = default;
};

struct Class {
    std::string name;
    std::vector<Position> deps;
    std::vector<UlvoTypeField> fields;
    std::vector<UlvoMethod> methods;
    bool operator==(const Class&) const = default;
};

struct Event {
    std::string name;
    std::uint8_t topics = 0;
    std::vector<UlvoTypeField> fields;
    bool operator==(const Event&) const = default;
};

struct Extern {
    std::string name;
    std::vector<Position> deps;
    std::optional<State> logic;
    std::optional<State> actor;
    std::optional<std::vector<ExternalEndpointData>> endpoint;
    bool operator==(const Extern&) const = default;
};

struct Asset {
    std::string engine = "1.0.0";
    bool operator==(const Asset&) const = default;
};

/// One element's payload, in the variant order State, Routine, constant, type definition,
/// Class, Event, Extern, Asset.
struct Element {
    using Variant = std::variant<State, Routine, Value, Typedef, Class, Event, Extern, Asset>;
    Variant value;

    /// The cost the engine charges for loading the element.
    std::uint64_t compile_cost() const;
    /// The variant's dependency list; empty for constants, events and assets.
    const std::vector<Position>* deps() const;

    bool operator==(const Element&) const = default;
};

} // namespace ulvo::manifest
