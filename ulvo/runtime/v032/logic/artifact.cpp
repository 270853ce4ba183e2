#include "ulvo/runtime/v032/logic/artifact.h"

#include "support/fatal.h"
#include "ulvo/runtime/zorn/older.h"

namespace ulvo::runtime::v032::logic {

namespace {

constexpr std::string_view kind_names[] = {"constant", "typedef", "routine", "class",
                                           "method",   "state",   "event"};

std::optional<uint64_t> find(const std::map<std::string, uint64_t>& m, std::string_view name) {
    auto it = m.find(std::string(name));
    if (it == m.end()) {
        return std::nullopt;
    }
    return it->second;
}

} // namespace

std::string_view String(ElementKind k) {
    auto n = static_cast<int64_t>(k);
    if (n < 1 || n > 7) {
        velk::support::fatal("unknown ElementKind variant");
    }
    return kind_names[n - 1];
}

std::optional<uint64_t> Artifact::Callsite(std::string_view name) const {
    return find(Directory.Endpoints, name);
}

std::optional<uint64_t> Artifact::Classdef(std::string_view name) const {
    return find(Directory.Classdefs, name);
}

std::span<const uint64_t> Artifact::Dependencies(uint64_t ptr) const {
    const Element* e = GetElement(ptr);
    return e ? std::span<const uint64_t>(e->Deps) : std::span<const uint64_t>();
}

const Element* Artifact::GetElement(uint64_t ptr) const {
    return ptr < Elements.size() ? &Elements[ptr] : nullptr;
}

const Element* Artifact::EphemeralState() const {
    return Directory.Ephemeral ? GetElement(*Directory.Ephemeral) : nullptr;
}

const Element* Artifact::PersistentState() const {
    return Directory.Persistent ? GetElement(*Directory.Persistent) : nullptr;
}

zorn::Buffer Artifact::Encode() const {
    auto b = zorn::Zornize(*this);
    if (!b) {
        velk::support::fatal("artifact encode failed");
    }
    return std::move(*b);
}

Result<Artifact> NewArtifact(std::span<const uint8_t> bytes) {
    Artifact a;
    if (auto r = zorn::older::Dezornize(&a, bytes); !r) {
        return pass(r.error());
    }
    return a;
}

} // namespace ulvo::runtime::v032::logic
