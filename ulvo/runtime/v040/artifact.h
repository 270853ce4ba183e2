#pragma once

// A compiled 0.4.0 logic: its directory (name, state definitions, call sites, classes,
// events and externs by element pointer) and its elements, each a kind, its dependencies and
// its own zorn data. Literals, state and extern definitions decode here.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <tl/expected.hpp>

#include "ulvo/runtime/v040/datatypes/datatypes.h"
#include "ulvo/runtime/v040/values/value.h"
#include "ulvo/runtime/zorn/describe.h"
#include "ulvo/runtime/zorn/dezornizer.h"

namespace ulvo::runtime::v040 {

// "0.4.0" and "0.4.0-unstable".
const std::string& Version();
const std::string& VersionWithMeta();

enum class ArtifactElementKind : int64_t {
    Type = 1,
    Class = 2,
    Event = 3,
    Literal = 4,
    Callable = 5,
    Method = 6,
    State = 7,
    Extern = 8,
};
// "type" to "extern"; any other value stops with "unknown CodeElementKind variant".
std::string_view String(ArtifactElementKind k);

struct ArtifactElement {
    int64_t Kind = 0;
    std::vector<uint64_t> Deps;
    zorn::Buffer Data;
};
ULVO_ZORN_RECORD(ArtifactElement, ULVO_ZORN_FIELD(Kind), ULVO_ZORN_FIELD(Deps),
                 ULVO_ZORN_FIELD(Data))

struct ArtifactDirectory {
    std::string Name;
    std::optional<uint64_t> LogicState;
    std::optional<uint64_t> ActorState;
    std::map<std::string, uint64_t> Callsites;
    std::map<std::string, uint64_t> Classes;
    std::map<std::string, uint64_t> Events;
    std::map<std::string, uint64_t> Externs;
};
ULVO_ZORN_RECORD(ArtifactDirectory, ULVO_ZORN_FIELD(Name), ULVO_ZORN_FIELD(LogicState),
                 ULVO_ZORN_FIELD(ActorState), ULVO_ZORN_FIELD(Callsites), ULVO_ZORN_FIELD(Classes),
                 ULVO_ZORN_FIELD(Events), ULVO_ZORN_FIELD(Externs))

struct BytecodeArtifact {
    uint8_t Version = 0;
    std::vector<std::string> Modifiers;
    ArtifactDirectory Directory;
    // A slot written as null decodes to no element.
    std::vector<std::shared_ptr<ArtifactElement>> Elements;

    const std::string& Name() const { return Directory.Name; }
    std::optional<uint64_t> LookupCallsite(std::string_view name) const;
    std::optional<uint64_t> LookupClass(std::string_view name) const;
    std::optional<uint64_t> LookupEvent(std::string_view name) const;
    std::optional<uint64_t> LookupExtern(std::string_view name) const;
    std::optional<uint64_t> LookupLogicState() const { return Directory.LogicState; }
    std::optional<uint64_t> LookupActorState() const { return Directory.ActorState; }
    // Null past the last element.
    const ArtifactElement* GetElement(uint64_t ptr) const;
    // Empty past the last element.
    std::span<const uint64_t> Dependencies(uint64_t ptr) const;
    zorn::Buffer Encode() const;
};
ULVO_ZORN_RECORD(BytecodeArtifact, ULVO_ZORN_FIELD(Version), ULVO_ZORN_FIELD(Modifiers),
                 ULVO_ZORN_FIELD(Directory), ULVO_ZORN_FIELD(Elements))

using ArtifactPtr = std::shared_ptr<const BytecodeArtifact>;
// The codec's error passes unchanged.
Result<ArtifactPtr> NewBytecodeArtifact(std::span<const uint8_t> bytes);

// A constant value of a type. The data is checked against the type when the literal is made.
struct Literal {
    Literal() = default;
    Literal(datatypes::DatatypePtr type, zorn::Buffer data)
        : Type(std::move(type)), Data(std::move(data)) {}

    datatypes::DatatypePtr Type;
    zorn::Buffer Data;
    std::optional<values::Value> Held; // the decoded value, when it is held in place

    // A new value each time, so that every use has its own.
    Result<values::Value> IntoRegister() const;
    // A value held in place (one with no shared record) is decoded once, for every use to take.
    void Hold();

    // A pack of the descriptor's own encoding, then the data as a raw element.
    tl::expected<zorn::Zornizer, zorn::Error> Zornize() const;
    // Null fails with "literal is null".
    tl::expected<void, zorn::Error> Dezornize(zorn::Dezornizer& d);
};
// "invalid literal value: invalid data for type: <cause>" when the data does not fit.
Result<Literal> NewLiteral(datatypes::DatatypePtr type, zorn::Buffer data);

struct StateDef {
    int64_t kind = 0;
    datatypes::TypeFieldsPtr fields;

    // One pack: the kind, then the field table.
    tl::expected<zorn::Zornizer, zorn::Error> Zornize() const;
    // Null fails with "cannot decode null state"; a kind of 3 or more with "invalid state
    // kind".
    tl::expected<void, zorn::Error> Dezornize(zorn::Dezornizer& d);
};

struct ExternDef {
    std::string Name;
    StateDef State;
};
ULVO_ZORN_RECORD(ExternDef, ULVO_ZORN_FIELD(Name), ULVO_ZORN_FIELD(State))

} // namespace ulvo::runtime::v040
