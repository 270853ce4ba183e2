// Mappings kept in storage: the entry count at the key, the value of a key whose hash is h at
// H(key "." h); keys themselves are stored nowhere.

#include "ulvo/runtime/v032/values/access.h"
#include "ulvo/runtime/v032/values/mapping.h"
#include "ulvo/runtime/v032/values/storage.h"

namespace ulvo::runtime::v032::values {

using exception::Builtin;
using exception::NewException;

namespace {

StorageMappingRecord& rec(const Value& m) {
    return m.ref<StorageMappingRecord>();
}

const datatypes::MappingType& type_of(const StorageMappingRecord& r) {
    return static_cast<const datatypes::MappingType&>(*r.type);
}

enum class Status { keyAbsent, keyStored, keyCondemned, keyCached };

// A key's hash and the storage key of its entry, made once a key in a view.
struct Name {
    Bytes32 h;
    U256 at;
};

Name name_of(StorageMappingRecord& r, const runtime::KeyContent& k, const Bytes32* hash,
             const Value* key) {
    if (const auto* p = r.places.find(k)) {
        return {*p->digest, p->entry};
    }
    const Bytes32 h = hash != nullptr ? *hash : Hash(*key);
    const U256 at = state::MapKey{h}.Apply(r.handler.StorageKey());
    r.places.put(k, at, h);
    return {h, at};
}

std::optional<Name> name_of(StorageMappingRecord& r, const Value& key) {
    if (!datatypes::is_primitive(*Type(key), type_of(r).key())) {
        return std::nullopt;
    }
    return name_of(r, KeyOf(key), nullptr, &key);
}

// `cached` is set to the key's cache entry, when it has one.
Status keystat(StorageMappingRecord& r, const Name& n, cachedStorable*& cached) {
    if (auto it = r.cache.find(n.h); it != r.cache.end()) {
        cached = &it->second;
        return it->second.class_ == cacheClass::cacheDeleted ? Status::keyCondemned
                                                             : Status::keyCached;
    }
    return r.handler.StorageSlot().Exists(n.at) ? Status::keyStored : Status::keyAbsent;
}

ValueResult make_entry(const StorageMappingRecord& r, const U256& at) {
    const auto& hd = r.handler;
    auto v = NewStorageRegister(type_of(r).val(), hd.StorageSlot(), at, hd.FuelDriver());
    if (!v) {
        return raise(NewException(Builtin::StorageError, v.error().message()));
    }
    return std::move(*v);
}

// The entry's element, made when the key has none (then neither cached nor counted).
tl::expected<std::pair<bool, Value>, Untraced> keygen(StorageMappingRecord& r, const Name& n) {
    cachedStorable* cached = nullptr;
    switch (keystat(r, n, cached)) {
    case Status::keyCondemned:
        return tl::unexpected(ExceptMapKeyCondemned);
    case Status::keyCached:
        return std::pair{false, cached->item};
    case Status::keyStored: {
        auto v = make_entry(r, n.at);
        if (!v) {
            return tl::unexpected(std::move(v.error()));
        }
        r.cache[n.h] = {cacheClass::cacheLoaded, *v};
        return std::pair{false, std::move(*v)};
    }
    case Status::keyAbsent:
    default: {
        auto v = make_entry(r, n.at);
        if (!v) {
            return tl::unexpected(std::move(v.error()));
        }
        return std::pair{true, std::move(*v)};
    }
    }
}

} // namespace

Result<Value> NewStorageMapping(const DatatypePtr& type, SlotDriver& slot, const U256& key,
                                FuelTank& tank) {
    auto r = std::make_shared<StorageMappingRecord>(type, StorageHandler(slot, key, tank));
    auto n = detail::ReadCount(r->handler);
    if (!n) {
        return tl::unexpected(n.error());
    }
    r->size = n->value_or(0);
    return Value::Ref(Form::StorageMapping, std::move(r));
}

tl::expected<bool, Untraced> StorageMapHas(const Value& m, const Value& key) {
    auto& r = rec(m);
    auto n = name_of(r, key);
    if (!n) {
        return tl::unexpected(ExceptMapKeyInvalidType);
    }
    cachedStorable* cached = nullptr;
    const Status st = keystat(r, *n, cached);
    return st == Status::keyStored || st == Status::keyCached;
}

tl::expected<std::pair<bool, Value>, Untraced> StorageMapGen(const Value& m, const Value& key) {
    auto& r = rec(m);
    auto n = name_of(r, key);
    if (!n) {
        return tl::unexpected(ExceptMapKeyInvalidType);
    }
    return keygen(r, *n);
}

ValueResult StorageMapGet(const Value& m, const Value& key) {
    auto& r = rec(m);
    auto n = name_of(r, key);
    if (!n) {
        return raise(ExceptMapKeyInvalidType);
    }
    cachedStorable* cached = nullptr;
    switch (keystat(r, *n, cached)) {
    case Status::keyAbsent:
        return raise(ExceptMapKeyDoesNotExist);
    case Status::keyCondemned:
        return raise(ExceptMapKeyCondemned);
    case Status::keyCached:
        return cached->item;
    case Status::keyStored:
    default: {
        auto v = make_entry(r, n->at);
        if (v) {
            r.cache[n->h] = {cacheClass::cacheLoaded, *v};
        }
        return v;
    }
    }
}

Raised StorageMapSet(const Value& m, const Value& key, const Value& v) {
    auto& r = rec(m);
    auto n = name_of(r, key);
    if (!n) {
        return ExceptMapKeyInvalidType;
    }
    if (!Type(v)->Equals(*type_of(r).val())) {
        return ExceptMapValInvalidType;
    }
    cachedStorable* cached = nullptr;
    const Status st = keystat(r, *n, cached);
    if (st == Status::keyCondemned) {
        return ExceptMapKeyCondemned;
    }
    auto fitted = FitIntoStorable(v, r.handler.StorageSlot(), n->at, r.handler.FuelDriver());
    if (!fitted) {
        return std::move(fitted.error());
    }
    cachedStorable c{cacheClass::cacheModified, std::move(*fitted)};
    if (cached != nullptr) {
        *cached = std::move(c);
    } else {
        r.cache[n->h] = std::move(c);
    }
    if (st == Status::keyAbsent) {
        ++r.delta;
    }
    return std::nullopt;
}

Raised StorageMapDel(const Value& m, const Value& key) {
    auto v = StorageMapGet(m, key);
    if (!v) {
        return std::move(v.error());
    }
    auto& r = rec(m);
    r.cache[name_of(r, key)->h] = {cacheClass::cacheDeleted, std::move(*v)};
    --r.delta;
    return std::nullopt;
}

Raised StorageMapDisperse(const Value& memory, const Value& target) {
    if (target.form() != Form::StorageMapping) {
        return NewException(Builtin::ValueError, "storable is not a storage map");
    }
    auto& t = rec(target);
    const auto& src = memory.ref<MappingRecord>();
    if (!src.type->Equals(*t.type)) {
        return NewException(Builtin::TypeError, "storage map must have the same type");
    }
    Raised failed;
    src.entries.by_digest([](const MappingRecord::Entry& e) { return Hash(e.key); },
                          [&](const Bytes32& h, const auto& item) {
                              const Value& v = item.entry.val;
                              if (!v.has(Dispersable)) {
                                  failed = NewException(Builtin::StorageError,
                                                        "mapping has non-dispersable values");
                                  return false;
                              }
                              auto e = keygen(t, name_of(t, KeyOf(item.entry.key), &h, nullptr));
                              if (!e) {
                                  failed = std::move(e.error());
                                  return false;
                              }
                              if (auto x = DisperseInto(v, e->second)) {
                                  failed = std::move(x);
                                  return false;
                              }
                              t.cache[h] = {cacheClass::cacheModified, std::move(e->second)};
                              if (e->first) {
                                  ++t.delta;
                              }
                              return true;
                          });
    return failed;
}

Raised StorageMapStore(const Value& m) {
    auto& r = rec(m);
    // A changed count is written also when it fell to zero, so the old count does not return.
    if (r.delta != 0 ||
        (r.count() != 0 && !r.handler.StorageSlot().Exists(r.handler.StorageKey()))) {
        if (!detail::WriteCount(r.handler, r.count())) {
            return NewException(Builtin::StorageError, "failed to store updated mapping size");
        }
    }
    return detail::WalkCache(r.cache);
}

Raised StorageMapSweep(const Value& m) {
    auto& r = rec(m);
    if (r.count() != 0) {
        return NewException(Builtin::RuntimeFailure, "map is not empty");
    }
    if (!r.handler.SlotSweep()) {
        return NewException(Builtin::RuntimeFailure, "failed to sweep base key");
    }
    return std::nullopt;
}

} // namespace ulvo::runtime::v032::values
