#pragma once

// The runtime's record of a bytecode artifact, as the generations that run artifact version 3
// read it: the directory that names the logic's routines, classes, events, externs and states
// by element index, and the elements, each a kind, its dependencies and its zorn data; with
// the state and asset definitions whose forms do not depend on a generation's values.

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

#include "ulvo/runtime/common/error.h"
#include "ulvo/runtime/zorn/describe.h"
#include "ulvo/runtime/zorn/dezornizer.h"
#include "ulvo/runtime/zorn/zornizer.h"

namespace ulvo::runtime {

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
    // An element stored as null is absent: found by `GetElement`'s index, but null.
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

// A state definition over a generation's field table: one pack of the kind, then the fields.
template <class Fields> struct StateDefOf {
    int64_t kind = 0;
    std::shared_ptr<const Fields> fields;

    tl::expected<zorn::Zornizer, zorn::Error> Zornize() const {
        zorn::Zornizer z = zorn::NewZornizer();
        z.ZornizeUint(static_cast<uint64_t>(kind));
        if (fields) {
            auto f = fields->Zornize();
            if (!f) {
                return tl::unexpected(zorn::PlainError(f.error().message()));
            }
            z.ZornizePacked(&*f);
        } else {
            z.ZornizeNull();
        }
        zorn::Zornizer outer = zorn::NewZornizer();
        outer.ZornizePacked(&z);
        return outer;
    }
    // Null leaves the record as it is; a kind above 2 fails with "invalid state kind".
    tl::expected<void, zorn::Error> Dezornize(zorn::Dezornizer& d) {
        if (d.IsNull()) {
            return {};
        }
        auto pack = d.DezornizePacked();
        if (!pack) {
            return tl::unexpected(std::move(pack.error()));
        }
        auto k = pack->DezornizeUint64();
        if (!k) {
            return tl::unexpected(std::move(k.error()));
        }
        if (*k > 2) {
            return tl::unexpected(zorn::PlainError("invalid state kind"));
        }
        auto table = std::make_shared<Fields>();
        if (auto r = table->Dezornize(*pack); !r) {
            return tl::unexpected(zorn::PlainError(r.error().message()));
        }
        kind = static_cast<int64_t>(*k);
        fields = std::move(table);
        return {};
    }
};

struct AssetDef {
    std::array<uint8_t, 32> AssetID{};
    std::string Engine;
};
ULVO_ZORN_RECORD(AssetDef, ULVO_ZORN_FIELD(AssetID), ULVO_ZORN_FIELD(Engine))

// The names the generations with assets take into their own namespace whole.
namespace artifact_names {
using runtime::artifact_kind_from;
using runtime::artifact_kind_string;
using runtime::ArtifactDirectory;
using runtime::ArtifactElement;
using runtime::ArtifactKind;
using runtime::ArtifactPtr;
using runtime::ArtifactVersion;
using runtime::AssetDef;
using runtime::BytecodeArtifact;
using runtime::DecodeArtifact;
using runtime::element_kind_string;
using runtime::kSupportedArtifactVersion;
} // namespace artifact_names

} // namespace ulvo::runtime
