#include "ulvo/runtime/v083/state/artifact.h"

#include "support/fatal.h"
#include "ulvo/runtime/common/format.h"

namespace ulvo::runtime::v083 {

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
    if (kind < 1 || kind > 9) {
        velk::support::fatal("unknown CodeElementKind variant");
    }
    return names[kind - 1];
}

uint8_t BytecodeArtifact::Kind() const {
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
    return index < Elements.size() ? Elements[index].get() : nullptr;
}

std::vector<uint64_t> BytecodeArtifact::Dependencies(uint64_t index) const {
    const ArtifactElement* e = GetElement(index);
    return e != nullptr ? e->Deps : std::vector<uint64_t>{};
}

tl::expected<ArtifactPtr, Error> DecodeArtifact(std::span<const uint8_t> bytes) {
    auto a = std::make_shared<BytecodeArtifact>();
    if (auto r = zorn::Dezornize(a.get(), bytes); !r) {
        return tl::unexpected(Error(r.error()));
    }
    return a;
}

tl::expected<zorn::Zornizer, zorn::Error> StateDef::Zornize() const {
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

tl::expected<void, zorn::Error> StateDef::Dezornize(zorn::Dezornizer& d) {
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
    auto table = std::make_shared<datatypes::TypeFields>();
    if (auto r = table->Dezornize(*pack); !r) {
        return tl::unexpected(zorn::PlainError(r.error().message()));
    }
    kind = static_cast<int64_t>(*k);
    fields = std::move(table);
    return {};
}

tl::expected<DecodedElement, Error> DecodeElement(const ArtifactElement& e) {
    switch (e.Kind) {
    case 1:
    case 2:
    case 3: {
        auto t = datatypes::Decode(e.Data);
        if (!t) {
            return tl::unexpected(std::move(t.error()));
        }
        return DecodedElement(std::move(*t));
    }
    case 7: {
        StateDef s;
        if (auto r = zorn::Dezornize(&s, e.Data); !r) {
            return tl::unexpected(Error(r.error()));
        }
        return DecodedElement(std::move(s));
    }
    case 9: {
        AssetDef a;
        if (auto r = zorn::Dezornize(&a, e.Data); !r) {
            return tl::unexpected(Error(r.error()));
        }
        return DecodedElement(std::move(a));
    }
    default:
        if (e.Kind >= 1 && e.Kind <= 9) {
            return tl::unexpected(
                Error::format("unsupported element kind %v", element_kind_string(e.Kind)));
        }
        return tl::unexpected(Error::format("unsupported element kind %v", e.Kind));
    }
}

} // namespace ulvo::runtime::v083
