#include "ulvo/runtime/common/disk.h"

#include <algorithm>

#include "ulvo/runtime/common/format.h"

namespace ulvo::runtime {

namespace {

// The first eight bytes of a key as a big-endian number: ordered as the bytes are.
uint64_t leading(const Bytes32& key) {
    uint64_t v = 0;
    for (std::size_t i = 0; i < 8; ++i) {
        v = v << 8 | key[i];
    }
    return v;
}

// The entries in ascending key order: by their leading bytes, and by the whole key only where
// those are the same.
template <class Map> std::vector<const typename Map::value_type*> sorted(const Map& m) {
    std::vector<std::pair<uint64_t, const typename Map::value_type*>> keyed;
    keyed.reserve(m.size());
    for (const auto& e : m) {
        keyed.emplace_back(leading(e.first), &e);
    }
    std::sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
        return a.first != b.first ? a.first < b.first : a.second->first < b.second->first;
    });
    std::vector<const typename Map::value_type*> out;
    out.reserve(keyed.size());
    for (const auto& [lead, e] : keyed) {
        out.push_back(e);
    }
    return out;
}

void append_entries(std::string& out, const DiskScope::Entries& entries) {
    for (const auto& [key, value] : entries) {
        out += format("\t\t[%#x]: %v\n", std::span<const uint8_t>(key),
                      std::span<const uint8_t>(value));
    }
}

} // namespace

bool IsNothingStored(const Exception& e) {
    return e && e->kind == kind::StorageError &&
           (e->error == ErrStorageKeyNotFound.text || e->error == ErrExternalScopeNotFound.text);
}

tl::expected<std::vector<uint8_t>, Error> DiskTable::get(const Bytes32& area, int64_t scope,
                                                         const Bytes32& key) const {
    auto region = data.find(area);
    if (region == data.end()) {
        return tl::unexpected(Error(ErrExternalScopeNotFound));
    }
    const DiskScope::Entries* entries = region->second.internal(scope);
    if (entries == nullptr) {
        return tl::unexpected(Error(ErrStorageKeyNotFound));
    }
    auto it = entries->find(key);
    if (it == entries->end()) {
        return tl::unexpected(Error(ErrStorageKeyNotFound));
    }
    return it->second;
}

tl::expected<zorn::Zornizer, zorn::Error> DiskTable::Zornize() const {
    zorn::Zornizer z = zorn::NewZornizer();
    for (const auto* scope : sorted(data)) {
        zorn::Zornizer inner = zorn::NewZornizer();
        for (const auto* entry : sorted(scope->second.persistent)) {
            inner.ZornizeBytes(entry->first);
            inner.ZornizeBytes(entry->second);
        }
        z.ZornizeBytes(scope->first);
        z.ZornizePacked(&inner);
    }
    return z;
}

tl::expected<void, zorn::Error> DiskTable::Dezornize(zorn::Dezornizer& d) {
    if (d.IsNull()) {
        return tl::unexpected(
            zorn::PlainError("cannot decode null object into storage.MemoryDisk"));
    }
    auto outer = d.DezornizePacked();
    if (!outer) {
        return tl::unexpected(std::move(outer.error()));
    }
    data.clear();
    while (!outer->Done()) {
        auto scope = outer->DezornizeBytes32();
        if (!scope) {
            return tl::unexpected(std::move(scope.error()));
        }
        auto inner = outer->DezornizePacked();
        if (!inner) {
            return tl::unexpected(std::move(inner.error()));
        }
        DiskScope& s = data[*scope];
        s = DiskScope{};
        while (!inner->Done()) {
            auto key = inner->DezornizeBytes32();
            if (!key) {
                return tl::unexpected(std::move(key.error()));
            }
            auto value = inner->DezornizeBytes();
            if (!value) {
                return tl::unexpected(std::move(value.error()));
            }
            s.persistent[*key] = std::move(*value).value_or(std::vector<uint8_t>{});
        }
    }
    return {};
}

std::string DiskTable::String() const {
    std::string out;
    for (const auto& [scope, tables] : data) {
        out += format("[%#x]:\n", std::span<const uint8_t>(scope));
        out += "\tpersistent\n";
        append_entries(out, tables.persistent);
        out += "\ttransient\n";
        append_entries(out, tables.transient);
    }
    return out;
}

} // namespace ulvo::runtime
