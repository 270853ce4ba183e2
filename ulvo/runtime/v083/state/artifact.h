#pragma once

// The runtime's record of a bytecode artifact: the directory that names the logic's
// routines, classes, events, externs and states by element index, and the elements, each a
// kind, its dependencies and its zorn data. State and asset definitions and type
// descriptors decode here; routines, methods and literals belong to the interpreter.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <tl/expected.hpp>

#include "ulvo/runtime/common/disk.h"
#include "ulvo/runtime/v083/datatypes.h"
#include "ulvo/runtime/zorn/describe.h"
#include "ulvo/runtime/zorn/dezornizer.h"

namespace ulvo::runtime::v083 {

using ArtifactVersion = uint8_t;
inline constexpr ArtifactVersion kSupportedArtifactVersion = 3;

enum class ArtifactKind : uint8_t { Logic = 1, Asset = 2 };
// "logic", "asset"; any other value stops with "unknown ArtifactKind variant".
std::string_view artifact_kind_string(uint8_t kind);
// "unknown ArtifactKind" for any other name.
tl::expected<uint8_t, Error> artifact_kind_from(std::string_view name);

// 1 typedef .. 9 asset; others stop with "unknown CodeElementKind variant".
std::string_view element_kind_string(int64_t kind);

struct ArtifactElement {
    int64_t Kind = 0;
    std::vector<uint64_t> Deps;
    std::vector<uint8_t> Data;
};
ULVO_ZORN_RECORD(ArtifactElement, ULVO_ZORN_FIELD(Kind), ULVO_ZORN_FIELD(Deps),
                 ULVO_ZORN_FIELD(Data))

struct ArtifactDirectory {
    std::string Name;
    std::optional<uint64_t> LogicState;
    std::optional<uint64_t> ActorState;
    std::optional<uint64_t> Asset;
    std::map<std::string, uint64_t> Callsites;
    std::map<std::string, uint64_t> Classes;
    std::map<std::string, uint64_t> Events;
    std::map<std::string, uint64_t> Externs;
};
ULVO_ZORN_RECORD(ArtifactDirectory, ULVO_ZORN_FIELD(Name), ULVO_ZORN_FIELD(LogicState),
                 ULVO_ZORN_FIELD(ActorState), ULVO_ZORN_FIELD(Asset), ULVO_ZORN_FIELD(Callsites),
                 ULVO_ZORN_FIELD(Classes), ULVO_ZORN_FIELD(Events), ULVO_ZORN_FIELD(Externs))

struct BytecodeArtifact {
    ArtifactVersion Version = 0;
    std::string ArtifactKind;
    std::vector<std::string> Modifiers;
    ArtifactDirectory Directory;
    std::vector<std::shared_ptr<ArtifactElement>> Elements;

    const std::string& Name() const { return Directory.Name; }
    ArtifactVersion GetVersion() const { return Version; }
    // The kind named by the text; 0 for a text that names none.
    uint8_t Kind() const;
    std::optional<uint64_t> LookupCallsite(std::string_view name) const;
    std::optional<uint64_t> LookupLogicState() const { return Directory.LogicState; }
    std::optional<uint64_t> LookupActorState() const { return Directory.ActorState; }
    std::optional<uint64_t> LookupAsset() const { return Directory.Asset; }
    // Null past the last element.
    const ArtifactElement* GetElement(uint64_t index) const;
    std::vector<uint64_t> Dependencies(uint64_t index) const;
};
ULVO_ZORN_RECORD(BytecodeArtifact, ULVO_ZORN_FIELD(Version), ULVO_ZORN_FIELD(ArtifactKind),
                 ULVO_ZORN_FIELD(Modifiers), ULVO_ZORN_FIELD(Directory), ULVO_ZORN_FIELD(Elements))

using ArtifactPtr = std::shared_ptr<const BytecodeArtifact>;
tl::expected<ArtifactPtr, Error> DecodeArtifact(std::span<const uint8_t> bytes);

struct StateDef {
    int64_t kind = 0;
    datatypes::TypeFieldsPtr fields;

    // One pack: the kind, then the fields table. Null leaves the record as it is; a kind
    // above 2 fails with "invalid state kind".
    tl::expected<zorn::Zornizer, zorn::Error> Zornize() const;
    tl::expected<void, zorn::Error> Dezornize(zorn::Dezornizer& d);
};

struct AssetDef {
    Bytes32 AssetID{};
    std::string Engine;
};
ULVO_ZORN_RECORD(AssetDef, ULVO_ZORN_FIELD(AssetID), ULVO_ZORN_FIELD(Engine))

using DecodedElement = std::variant<datatypes::DatatypePtr, StateDef, AssetDef>;

// Type descriptors (kinds 1 to 3), state (7) and asset (9) definitions; other kinds fail
// with "unsupported element kind %v".
tl::expected<DecodedElement, Error> DecodeElement(const ArtifactElement& e);

} // namespace ulvo::runtime::v083
