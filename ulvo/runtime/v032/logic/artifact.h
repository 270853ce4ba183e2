#pragma once

// The compiled logic as the 0.3.2 engine receives it: a flat list of elements addressed by
// their index, with a directory naming the callable endpoints and the state elements.

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ulvo/runtime/common/artifact.h"
#include "ulvo/runtime/common/result.h"
#include "ulvo/runtime/zorn/describe.h"

namespace ulvo::runtime::v032::logic {

enum class ElementKind : int64_t {
    Constant = 1,
    Typedef = 2,
    Routine = 3,
    Class = 4,
    Method = 5,
    State = 6,
    Event = 7,
};
// Fatal outside 1..7.
std::string_view String(ElementKind k);

// A kind, the pointers of the elements it depends on, and its payload.
using Element = runtime::ArtifactElement;

struct ArtifactDirectory {
    std::optional<uint64_t> Persistent;
    std::optional<uint64_t> Ephemeral;
    std::map<std::string, uint64_t> Endpoints;
    std::map<std::string, uint64_t> Classdefs;

    bool operator==(const ArtifactDirectory&) const = default;
};
ULVO_ZORN_RECORD(ArtifactDirectory, ULVO_ZORN_FIELD(Persistent), ULVO_ZORN_FIELD(Ephemeral),
                 ULVO_ZORN_FIELD(Endpoints), ULVO_ZORN_FIELD(Classdefs))

// What the instance asks of a logic.
class Driver {
public:
    virtual ~Driver() = default;
    virtual std::optional<uint64_t> Callsite(std::string_view name) const = 0;
    virtual std::optional<uint64_t> Classdef(std::string_view name) const = 0;
    virtual std::span<const uint64_t> Dependencies(uint64_t ptr) const = 0;
    virtual const Element* GetElement(uint64_t ptr) const = 0;
    virtual const Element* EphemeralState() const = 0;
    virtual const Element* PersistentState() const = 0;
};

struct Artifact final : Driver {
    uint8_t Version = 0;
    std::vector<std::string> Modifiers;
    ArtifactDirectory Directory;
    std::vector<Element> Elements;

    std::optional<uint64_t> Callsite(std::string_view name) const override;
    std::optional<uint64_t> Classdef(std::string_view name) const override;
    // Empty past the last element.
    std::span<const uint64_t> Dependencies(uint64_t ptr) const override;
    // Null past the last element.
    const Element* GetElement(uint64_t ptr) const override;
    const Element* EphemeralState() const override;
    const Element* PersistentState() const override;

    // Fatal when the codec refuses it.
    zorn::Buffer Encode() const;
};
ULVO_ZORN_RECORD(Artifact, ULVO_ZORN_FIELD(Version), ULVO_ZORN_FIELD(Modifiers),
                 ULVO_ZORN_FIELD(Directory), ULVO_ZORN_FIELD(Elements))

// Decoded with the older codec; the codec's error unchanged.
Result<Artifact> NewArtifact(std::span<const uint8_t> bytes);

} // namespace ulvo::runtime::v032::logic
