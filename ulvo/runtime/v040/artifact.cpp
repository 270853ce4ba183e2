/*
 * Turns bytes into an artifact and back, resolves names to elements, and converts literals and
 * state definitions to and from packs. A name goes through one of the directory's maps to a
 * pointer, and that pointer is an index into Elements. A literal read from a pack goes through
 * NewLiteral, so its data is checked just as when it is made directly. Both Dezornize methods
 * assign to their object only after the last part has been read, so a failed decode leaves it as
 * it was.
 */
#include "ulvo/runtime/v040/artifact.h"

#include "support/fatal.h"

namespace ulvo::runtime::v040 {

const std::string& Version() {
    // Built on the first call and kept, so the returned reference stays valid for callers that
    // store it.
    static const std::string v = format("%d.%d.%d", 0, 4, 0);
    return v;
}

const std::string& VersionWithMeta() {
    static const std::string v = Version() + "-unstable";
    return v;
}

std::string_view String(ArtifactElementKind k) {
    static constexpr std::string_view names[] = {"type",     "class",  "event", "literal",
                                                 "callable", "method", "state", "extern"};
    const auto i = static_cast<int64_t>(k);
    // Kinds count from 1 and the table from 0: Literal is 4 and reads names[3]. The range check
    // keeps the index within 0 to 7.
    if (i < 1 || i > 8) {
        velk::support::fatal("unknown CodeElementKind variant");
    }
    return names[i - 1];
}

namespace {
std::optional<uint64_t> find(const std::map<std::string, uint64_t>& m, std::string_view name) {
    // The map's default ordering compares only std::string keys, so the view is copied into one
    // for the search.
    auto it = m.find(std::string(name));
    // An optional keeps a missing name apart from pointer 0, which is a valid index.
    return it == m.end() ? std::nullopt : std::optional(it->second);
}
} // namespace

std::optional<uint64_t> BytecodeArtifact::LookupCallsite(std::string_view name) const {
    return find(Directory.Callsites, name);
}
std::optional<uint64_t> BytecodeArtifact::LookupClass(std::string_view name) const {
    return find(Directory.Classes, name);
}
std::optional<uint64_t> BytecodeArtifact::LookupEvent(std::string_view name) const {
    return find(Directory.Events, name);
}
std::optional<uint64_t> BytecodeArtifact::LookupExtern(std::string_view name) const {
    return find(Directory.Externs, name);
}

const ArtifactElement* BytecodeArtifact::GetElement(uint64_t ptr) const {
    // A slot decoded from null also gives null, so a caller cannot tell it from a pointer past the
    // end. The artifact keeps ownership of the element returned.
    return ptr < Elements.size() ? Elements[ptr].get() : nullptr;
}

std::span<const uint64_t> BytecodeArtifact::Dependencies(uint64_t ptr) const {
    const ArtifactElement* e = GetElement(ptr);
    // The span views the element's own list and must not outlive the artifact.
    return e ? std::span<const uint64_t>(e->Deps) : std::span<const uint64_t>();
}

zorn::Buffer BytecodeArtifact::Encode() const {
    auto b = zorn::Zornize(*this);
    if (!b) {
        velk::support::fatal("artifact encode failed");
    }
    return std::move(*b);
}

Result<ArtifactPtr> NewBytecodeArtifact(std::span<const uint8_t> bytes) {
    auto a = std::make_shared<BytecodeArtifact>();
    // The artifact is mutable only while it is filled here; the return converts it to a pointer to
    // const. On failure the partly filled object is dropped with a.
    if (auto r = zorn::Dezornize(a.get(), bytes); !r) {
        return pass(r.error());
    }
    return a;
}

Result<Literal> NewLiteral(datatypes::DatatypePtr type, zorn::Buffer data) {
    // The register built here is thrown away, as only its success matters. The type and data may
    // be moved only after this check, which still reads both.
    if (auto v = values::NewMemoryRegister(type, std::span<const uint8_t>(data)); !v) {
        return pass(Error::wrap("invalid literal value: invalid data for type", v.error()));
    }
    return Literal{std::move(type), std::move(data)};
}

Result<values::Value> Literal::IntoRegister() const {
    if (Held) {
        return *Held;
    }
    auto v = values::NewMemoryRegister(Type, std::span<const uint8_t>(Data));
    if (!v) {
        return pass(Error::wrap("malformed literal", v.error()));
    }
    return v;
}

void Literal::Hold() {
    // A failed decode leaves Held empty, so a later IntoRegister decodes again and reports the
    // error. Values with an object are left out because copies of Held would share it. Held is
    // written without a lock, so this must run before other threads use the literal.
    if (auto v = IntoRegister(); v && !v->object()) {
        Held = std::move(*v);
    }
}

tl::expected<zorn::Zornizer, zorn::Error> Literal::Zornize() const {
    auto t = datatypes::Encode(Type.get());
    if (!t) {
        return tl::unexpected(zorn::PlainError(t.error().message()));
    }
    zorn::Zornizer inner = zorn::NewZornizer();
    // The descriptor is already encoded, so it goes in as one ready element. It must precede the
    // data, since Dezornize reads them in this order.
    if (auto r = inner.ZornizeAny(zorn::Any(std::move(*t))); !r) {
        return tl::unexpected(std::move(r.error()));
    }
    inner.ZornizeRaw(zorn::Raw(std::span<const uint8_t>(Data)));
    zorn::Zornizer outer = zorn::NewZornizer();
    outer.ZornizePacked(&inner);
    return outer;
}

tl::expected<void, zorn::Error> Literal::Dezornize(zorn::Dezornizer& d) {
    if (d.IsNull()) {
        return tl::unexpected(zorn::PlainError("literal is null"));
    }
    auto pack = d.DezornizePacked();
    if (!pack) {
        return tl::unexpected(std::move(pack.error()));
    }
    // Decode takes the descriptor from the pack itself, which leaves the raw data as the next
    // element.
    auto type = datatypes::Decode(*pack);
    if (!type) {
        return tl::unexpected(zorn::PlainError(type.error().message()));
    }
    auto raw = pack->DezornizeRaw();
    if (!raw) {
        return tl::unexpected(std::move(raw.error()));
    }
    // The new literal replaces the whole object, so a value held from earlier contents is dropped
    // too.
    auto lit = NewLiteral(std::move(*type), std::move(*raw).release());
    if (!lit) {
        return tl::unexpected(zorn::PlainError(lit.error().message()));
    }
    *this = std::move(*lit);
    return {};
}

tl::expected<zorn::Zornizer, zorn::Error> StateDef::Zornize() const {
    zorn::Zornizer z = zorn::NewZornizer();
    z.ZornizeUint(static_cast<uint64_t>(kind));
    if (fields) {
        auto f = fields->Zornize();
        if (!f) {
            return tl::unexpected(zorn::PlainError(f.error().message()));
        }
        z.embed(*f); // an empty table is a null
    } else {
        // The null holds the table's place, so the pack has its second element even without
        // fields.
        z.ZornizeNull();
    }
    zorn::Zornizer outer = zorn::NewZornizer();
    outer.ZornizePacked(&z);
    return outer;
}

tl::expected<void, zorn::Error> StateDef::Dezornize(zorn::Dezornizer& d) {
    if (d.IsNull()) {
        return tl::unexpected(zorn::PlainError("cannot decode null state"));
    }
    auto pack = d.DezornizePacked();
    if (!pack) {
        return tl::unexpected(std::move(pack.error()));
    }
    auto k = pack->DezornizeUint64();
    if (!k) {
        return tl::unexpected(std::move(k.error()));
    }
    // The check is made on the unsigned number, so 2 passes, 3 fails, and the later cast to a
    // signed kind cannot change the value.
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

} // namespace ulvo::runtime::v040
