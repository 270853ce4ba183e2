/*
 * Decodes a bytecode artifact and answers lookups on it, by name through the directory and by
 * index into the elements. Name lookups yield an index, which GetElement turns into a pointer
 * owned by the artifact.
 */
#include "ulvo/runtime/common/artifact.h"

#include "support/fatal.h"

namespace ulvo::runtime {

std::string_view artifact_kind_string(uint8_t kind) {
    switch (kind) {
    case 1:
        return "logic";
    case 2:
        return "asset";
    default:
        velk::support::fatal("unknown ArtifactKind variant");
    }
}

tl::expected<uint8_t, Error> artifact_kind_from(std::string_view name) {
    if (name == "logic") {
        return 1;
    }
    if (name == "asset") {
        return 2;
    }
    return tl::unexpected(Error("unknown ArtifactKind"));
}

std::string_view element_kind_string(int64_t kind) {
    static constexpr std::string_view names[] = {"typedef", "class",     "event",
                                                 "literal", "callable",  "method",
                                                 "state",   "interface", "asset"};
    // Checked before the table is indexed, as kinds count from 1: kind 1 reads names[0] and kind 9
    // reads names[8].
    if (kind < 1 || kind > 9) {
        velk::support::fatal("unknown CodeElementKind variant");
    }
    return names[kind - 1];
}

uint8_t BytecodeArtifact::Kind() const {
    // The 0 for an unknown name must not go on to artifact_kind_string, which stops on it.
    return artifact_kind_from(ArtifactKind).value_or(0);
}

std::optional<uint64_t> BytecodeArtifact::LookupCallsite(std::string_view name) const {
    auto it = Directory.Callsites.find(std::string(name));
    if (it == Directory.Callsites.end()) {
        return std::nullopt;
    }
    return it->second;
}

const ArtifactElement* BytecodeArtifact::GetElement(uint64_t index) const {
    // Null means either an index past the end or an element stored as null.
    return index < Elements.size() ? Elements[index].get() : nullptr;
}

std::vector<uint64_t> BytecodeArtifact::Dependencies(uint64_t index) const {
    const ArtifactElement* e = GetElement(index);
    // Direct dependencies only, as a copy; a missing element looks the same as one without any.
    return e != nullptr ? e->Deps : std::vector<uint64_t>{};
}

tl::expected<ArtifactPtr, Error> DecodeArtifact(std::span<const uint8_t> bytes) {
    auto a = std::make_shared<BytecodeArtifact>();
    if (auto r = zorn::Dezornize(a.get(), bytes); !r) {
        // The partly filled record is dropped on failure, so callers get a fully decoded artifact
        // or an error.
        return tl::unexpected(Error(r.error()));
    }
    return a;
}

} // namespace ulvo::runtime
