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

using zorn::detail::PackSize;

// The Pack of a scope's persistent entries, key then value, each a Word.
PackSize entries_size(const DiskEntries& entries) {
    PackSize size;
    entries.for_each([&](const Bytes32& key, DiskEntries::Value value) {
        size.add(zorn::WireType::Word, key.size());
        size.add(zorn::WireType::Word, value.size());
    });
    return size;
}

// The tag of an element whose data starts `offset` bytes into its compound's.
uint8_t* put_tag(uint8_t* out, uint64_t offset, zorn::WireType wire) {
    return zorn::put_varint(out, (offset << 4) | static_cast<uint64_t>(wire));
}

// The data of the Pack element that `size` measured: its load tag, the tags, the entries.
uint8_t* write_entries(uint8_t* out, const DiskEntries& entries, const PackSize& size) {
    out = zorn::put_varint(out, size.header());
    uint8_t* body = out + size.tags;
    uint64_t offset = 0;
    entries.for_each([&](const Bytes32& key, DiskEntries::Value value) {
        out = put_tag(out, offset, zorn::WireType::Word);
        std::memcpy(body, key.data(), key.size());
        body += key.size();
        offset += key.size();
        out = put_tag(out, offset, zorn::WireType::Word);
        if (!value.empty()) {
            std::memcpy(body, value.data(), value.size());
        }
        body += value.size();
        offset += value.size();
    });
    return body;
}

void append_entries(std::string& out, const DiskScope::Entries& entries) {
    entries.for_each([&](const Bytes32& key, DiskEntries::Value value) {
        out += format("\t\t[%#x]: %v\n", std::span<const uint8_t>(key), value);
    });
}

} // namespace

const DiskEntries::Entry* DiskEntries::look_up(const Bytes32& key) const {
    const uint32_t place =
        index_.find(key_mix(key), [&](uint32_t p) { return same_key(at(p).key, key); });
    if (place == PositionIndex::kNone) {
        return nullptr;
    }
    last_ = place;
    return &at(place);
}

void DiskEntries::reindex() {
    index_.clear();
    const auto hash_of = [&](uint32_t p) { return key_mix(at(p).key); };
    const std::size_t n = size();
    for (std::size_t p = 0; p < n; ++p) {
        index_.add(hash_of(static_cast<uint32_t>(p)), static_cast<uint32_t>(p), hash_of);
    }
}

std::optional<DiskEntries::Value> DiskEntries::find(const Bytes32& key) const {
    const Entry* e = locate(key);
    return e != nullptr ? std::optional<Value>(view(*e)) : std::nullopt;
}

std::size_t DiskEntries::append(Value value) {
    const std::size_t at = bytes_.size();
    const std::less<const uint8_t*> before;
    if (!value.empty() && !before(value.data(), bytes_.data()) &&
        before(value.data(), bytes_.data() + bytes_.size())) {
        // A view of this buffer: growing it may move what it points at.
        const auto from = static_cast<std::size_t>(value.data() - bytes_.data());
        bytes_.resize(at + value.size());
        std::memmove(bytes_.data() + at, bytes_.data() + from, value.size());
    } else {
        bytes_.insert(bytes_.end(), value.begin(), value.end());
    }
    return at;
}

DiskEntries::Stored DiskEntries::set(const Bytes32& key, Value value) {
    if (Entry* e = locate(key)) {
        const Stored s{false, e->length};
        if (value.size() <= e->length) {
            copy_bytes(bytes_.data() + e->offset, value.data(), value.size());
        } else {
            e->offset = append(value);
        }
        dead_ += s.previous;
        dead_ -= value.size() <= s.previous ? value.size() : 0;
        e->length = value.size();
        if (dead_ > 4096 && dead_ > bytes_.size() / 2) {
            compact();
        }
        return s;
    }
    const std::size_t offset = append(value);
    added_.push_back(Entry{key, offset, value.size()});
    last_ = static_cast<uint32_t>(size() - 1);
    index_.add(key_mix(key), last_, [&](uint32_t p) { return key_mix(at(p).key); });
    // Merged once they outnumber the rest: each entry moves a few times over many additions.
    if (added_.size() > 64 && added_.size() > main_.size()) {
        merge();
    }
    return Stored{true, 0};
}

std::optional<std::size_t> DiskEntries::erase(const Bytes32& key) {
    Entry* e = locate(key);
    if (e == nullptr) {
        return std::nullopt;
    }
    const std::size_t length = e->length;
    dead_ += length;
    const std::less<const Entry*> before;
    if (!before(e, added_.data()) && before(e, added_.data() + added_.size())) {
        // The last added entry takes its place.
        const auto hash_of = [&](uint32_t p) { return key_mix(at(p).key); };
        const auto j = static_cast<std::size_t>(e - added_.data());
        const auto place = static_cast<uint32_t>(main_.size() + j);
        const auto last = static_cast<uint32_t>(size() - 1);
        index_.erase(hash_of(place), place, hash_of);
        if (place != last) {
            index_.move(hash_of(last), last, place);
            added_[j] = added_.back();
        }
        added_.pop_back();
    } else {
        main_.erase(main_.begin() + (e - main_.data()));
        reindex();
    }
    if (empty()) {
        bytes_.clear();
        dead_ = 0;
    }
    return length;
}

std::vector<const DiskEntries::Entry*> DiskEntries::added_in_order() const {
    std::vector<const Entry*> out;
    out.reserve(added_.size());
    for (const Entry& e : added_) {
        out.push_back(&e);
    }
    std::sort(out.begin(), out.end(),
              [](const Entry* a, const Entry* b) { return key_before(a->key, b->key); });
    return out;
}

void DiskEntries::merge() {
    const auto key_order = [](const Entry& a, const Entry& b) { return key_before(a.key, b.key); };
    std::sort(added_.begin(), added_.end(), key_order);
    std::vector<Entry> all;
    all.reserve(main_.size() + added_.size());
    std::merge(main_.begin(), main_.end(), added_.begin(), added_.end(), std::back_inserter(all),
               key_order);
    main_ = std::move(all);
    added_.clear();
    reindex();
}

void DiskEntries::compact() {
    std::vector<uint8_t> live;
    live.reserve(bytes_.size() - dead_);
    for (std::vector<Entry>* index : {&main_, &added_}) {
        for (Entry& e : *index) {
            const std::size_t at = live.size();
            live.insert(live.end(), bytes_.begin() + static_cast<std::ptrdiff_t>(e.offset),
                        bytes_.begin() + static_cast<std::ptrdiff_t>(e.offset + e.length));
            e.offset = at;
        }
    }
    bytes_ = std::move(live);
    dead_ = 0;
}

void DiskEntries::clear() {
    bytes_.clear();
    dead_ = 0;
    main_.clear();
    added_.clear();
    index_.clear();
}

void DiskEntries::reserve(std::size_t encoded) {
    main_.reserve(encoded / 32);
    bytes_.reserve(encoded);
}

void DiskEntries::end_read() {
    if (!added_.empty()) {
        merge();
    }
    if (std::adjacent_find(main_.begin(), main_.end(), [](const Entry& a, const Entry& b) {
            return !key_before(a.key, b.key);
        }) == main_.end()) {
        reindex();
        return;
    }
    std::stable_sort(main_.begin(), main_.end(),
                     [](const Entry& a, const Entry& b) { return key_before(a.key, b.key); });
    std::size_t kept = 0;
    for (const Entry& e : main_) {
        if (kept > 0 && main_[kept - 1].key == e.key) {
            dead_ += main_[kept - 1].length;
            main_[kept - 1] = e;
        } else {
            main_[kept++] = e;
        }
    }
    main_.resize(kept);
    reindex();
}

bool DiskEntries::operator==(const DiskEntries& other) const {
    if (size() != other.size()) {
        return false;
    }
    std::vector<std::pair<const Bytes32*, Value>> mine;
    mine.reserve(size());
    for_each([&](const Bytes32& key, Value value) { mine.emplace_back(&key, value); });
    std::size_t at = 0;
    bool same = true;
    other.for_each([&](const Bytes32& key, Value value) {
        const auto& [k, v] = mine[at++];
        same = same && *k == key && std::equal(v.begin(), v.end(), value.begin(), value.end());
    });
    return same;
}

bool IsNothingStored(const Exception& e) {
    return e && e->kind == kind::StorageError &&
           (e->error == ErrStorageKeyNotFound.text || e->error == ErrExternalScopeNotFound.text);
}

const DiskScope* DiskRegions::look_up(const Bytes32& root) const {
    auto it = const_cast<Map&>(map_).find(root);
    if (it == map_.end()) {
        return nullptr;
    }
    last_ = &*it;
    return &it->second;
}

tl::expected<std::span<const uint8_t>, Error> DiskTable::get(const Bytes32& area, int64_t scope,
                                                             const Bytes32& key) const {
    const DiskScope* region = data.region(area);
    if (region == nullptr) {
        return tl::unexpected(Error(ErrExternalScopeNotFound));
    }
    const DiskScope::Entries* entries = region->internal(scope);
    if (entries == nullptr) {
        return tl::unexpected(Error(ErrStorageKeyNotFound));
    }
    auto value = entries->find(key);
    if (!value) {
        return tl::unexpected(Error(ErrStorageKeyNotFound));
    }
    return *value;
}

tl::expected<zorn::Zornizer, zorn::Error> DiskTable::Zornize() const {
    zorn::Zornizer z = zorn::NewZornizer();
    for (const auto* scope : sorted(data)) {
        zorn::Zornizer inner = zorn::NewZornizer();
        scope->second.persistent.for_each([&](const Bytes32& key, DiskEntries::Value value) {
            inner.ZornizeBytes(key);
            inner.ZornizeBytes(value);
        });
        z.ZornizeBytes(scope->first);
        z.ZornizePacked(&inner);
    }
    return z;
}

DiskZornForm::DiskZornForm(const DiskTable* table) {
    if (table == nullptr) {
        return;
    }
    scopes_ = sorted(table->data);
    entries_.reserve(scopes_.size());
    for (const auto* scope : scopes_) {
        entries_.push_back(entries_size(scope->second.persistent));
        all_.add(zorn::WireType::Word, scope->first.size());
        all_.add(zorn::WireType::Pack, entries_.back().total());
    }
}

uint8_t* DiskZornForm::write(uint8_t* out) const {
    if (scopes_.empty()) {
        return out;
    }
    out = zorn::put_varint(out, all_.header());
    uint8_t* body = out + all_.tags;
    uint64_t offset = 0;
    for (std::size_t i = 0; i < scopes_.size(); ++i) {
        const auto& [scope, tables] = *scopes_[i];
        out = put_tag(out, offset, zorn::WireType::Word);
        std::memcpy(body, scope.data(), scope.size());
        body += scope.size();
        offset += scope.size();
        out = put_tag(out, offset, zorn::WireType::Pack);
        body = write_entries(body, tables.persistent, entries_[i]);
        offset += entries_[i].total();
    }
    return body;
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
        // Each entry holds a 32-byte key; the values take at most what is left.
        s.persistent.reserve(inner->RemainingData());
        zorn::Buffer scratch;
        while (!inner->Done()) {
            std::span<const uint8_t> key_bytes;
            std::span<const uint8_t> value_bytes;
            if (inner->NextWordPair(sizeof(Bytes32), key_bytes, value_bytes)) [[likely]] {
                s.persistent.read(key_bytes.data(), value_bytes);
                continue;
            }
            // Anything else, a fault included, takes the typed reads.
            auto key = inner->DezornizeBytes32();
            if (!key) {
                s.persistent.end_read();
                return tl::unexpected(std::move(key.error()));
            }
            auto value = inner->DezornizeBytesView(scratch);
            if (!value) {
                s.persistent.end_read();
                return tl::unexpected(std::move(value.error()));
            }
            s.persistent.read(*key, value->value_or(DiskEntries::Value{}));
        }
        s.persistent.end_read();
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
