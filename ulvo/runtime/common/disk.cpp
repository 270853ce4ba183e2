#include "ulvo/runtime/common/disk.h"

#include <algorithm>
#include <functional>
#include <iterator>

#include "ulvo/runtime/common/format.h"

namespace ulvo::runtime {

namespace {

// The entries in ascending key order: by their leading bytes, and by the whole key only where
// those are the same.
template <class Map> std::vector<const typename Map::value_type*> sorted(const Map& m) {
    std::vector<std::pair<uint64_t, const typename Map::value_type*>> keyed;
    keyed.reserve(m.size());
    for (const auto& e : m) {
        keyed.emplace_back(key_leading(e.first), &e);
    }
    std::sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
        return a.first != b.first ? a.first < b.first
                                  : key_before(a.second->first, b.second->first);
    });
    std::vector<const typename Map::value_type*> out;
    out.reserve(keyed.size());
    for (const auto& [lead, e] : keyed) {
        out.push_back(e);
    }
    return out;
}

void append_entries(std::string& out, const DiskScope::Entries& entries) {
    entries.for_each([&](const DiskEntries::value_type& e) {
        out += format("\t\t[%#x]: %v\n", std::span<const uint8_t>(e.first),
                      std::span<const uint8_t>(e.second));
    });
}

bool key_less(const DiskEntries::value_type& e, const Bytes32& key) {
    return key_before(e.first, key);
}

template <class Vector> auto find_in(Vector& v, const Bytes32& key) {
    auto it = std::lower_bound(v.begin(), v.end(), key, key_less);
    return it != v.end() && it->first == key ? it : v.end();
}

} // namespace

DiskEntries::iterator DiskEntries::find(const Bytes32& key) {
    if (auto it = find_in(main_, key); it != main_.end() || added_.empty()) {
        return it;
    }
    auto at = added_at_.find(key);
    return at != added_at_.end() ? added_.begin() + static_cast<std::ptrdiff_t>(at->second)
                                 : main_.end();
}

DiskEntries::const_iterator DiskEntries::find(const Bytes32& key) const {
    if (auto it = find_in(main_, key); it != main_.end() || added_.empty()) {
        return it;
    }
    auto at = added_at_.find(key);
    return at != added_at_.end() ? added_.begin() + static_cast<std::ptrdiff_t>(at->second)
                                 : main_.end();
}

std::pair<DiskEntries::iterator, bool> DiskEntries::try_emplace(const Bytes32& key) {
    if (auto it = find(key); it != end()) {
        return {it, false};
    }
    added_at_.emplace(key, added_.size());
    added_.emplace_back(key, std::vector<uint8_t>{});
    // Merged once they outnumber the rest: each entry moves a few times over many additions.
    if (added_.size() > 64 && added_.size() > main_.size()) {
        merge();
        return {find_in(main_, key), true};
    }
    return {added_.end() - 1, true};
}

void DiskEntries::erase(iterator it) {
    const value_type* p = &*it;
    const std::less<const value_type*> before;
    if (!before(p, added_.data()) && before(p, added_.data() + added_.size())) {
        const auto at = static_cast<std::size_t>(p - added_.data());
        added_at_.erase(added_[at].first);
        if (at + 1 != added_.size()) {
            added_[at] = std::move(added_.back());
            added_at_[added_[at].first] = at;
        }
        added_.pop_back();
    } else {
        main_.erase(main_.begin() + (p - main_.data()));
    }
}

std::vector<const DiskEntries::value_type*> DiskEntries::added_in_order() const {
    std::vector<const value_type*> out;
    out.reserve(added_.size());
    for (const value_type& e : added_) {
        out.push_back(&e);
    }
    std::sort(out.begin(), out.end(),
              [](auto* a, auto* b) { return key_before(a->first, b->first); });
    return out;
}

void DiskEntries::erase(const Bytes32& key) {
    if (auto it = find(key); it != end()) {
        erase(it);
    }
}

void DiskEntries::merge() {
    std::sort(added_.begin(), added_.end(), [](const value_type& a, const value_type& b) {
        return key_before(a.first, b.first);
    });
    added_at_.clear();
    std::vector<value_type> all;
    all.reserve(main_.size() + added_.size());
    std::merge(std::make_move_iterator(main_.begin()), std::make_move_iterator(main_.end()),
               std::make_move_iterator(added_.begin()), std::make_move_iterator(added_.end()),
               std::back_inserter(all), [](const value_type& a, const value_type& b) {
                   return key_before(a.first, b.first);
               });
    main_ = std::move(all);
    added_.clear();
}

void DiskEntries::assign(std::vector<value_type> entries) {
    added_.clear();
    added_at_.clear();
    const auto key_order = [](const value_type& a, const value_type& b) {
        return key_before(a.first, b.first);
    };
    if (std::adjacent_find(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
            return !key_before(a.first, b.first);
        }) != entries.end()) {
        std::stable_sort(entries.begin(), entries.end(), key_order);
        std::size_t kept = 0;
        for (auto& e : entries) {
            if (kept > 0 && entries[kept - 1].first == e.first) {
                entries[kept - 1].second = std::move(e.second);
            } else {
                if (&entries[kept] != &e) {
                    entries[kept] = std::move(e);
                }
                ++kept;
            }
        }
        entries.resize(kept);
    }
    main_ = std::move(entries);
}

bool DiskEntries::operator==(const DiskEntries& other) const {
    if (size() != other.size()) {
        return false;
    }
    std::vector<const value_type*> mine;
    mine.reserve(size());
    for_each([&](const value_type& e) { mine.push_back(&e); });
    std::size_t at = 0;
    bool same = true;
    other.for_each([&](const value_type& e) { same = same && *mine[at++] == e; });
    return same;
}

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
        scope->second.persistent.for_each([&](const DiskEntries::value_type& e) {
            inner.ZornizeBytes(e.first);
            inner.ZornizeBytes(e.second);
        });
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
        std::vector<DiskEntries::value_type> entries;
        while (!inner->Done()) {
            auto key = inner->DezornizeBytes32();
            if (!key) {
                s.persistent.assign(std::move(entries));
                return tl::unexpected(std::move(key.error()));
            }
            auto value = inner->DezornizeBytes();
            if (!value) {
                s.persistent.assign(std::move(entries));
                return tl::unexpected(std::move(value.error()));
            }
            entries.emplace_back(*key, std::move(*value).value_or(std::vector<uint8_t>{}));
        }
        s.persistent.assign(std::move(entries));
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
