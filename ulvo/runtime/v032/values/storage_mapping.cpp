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

std::optional<Bytes32> hash_of(const StorageMappingRecord& r, const Value& key) {
    if (!datatypes::is_primitive(*Type(key), type_of(r).key())) {
        return std::nullopt;
    }
    return Hash(key);
}

U256 entry_key(const StorageMappingRecord& r, const Bytes32& h) {
    return state::MapKey{h}.Apply(r.handler.StorageKey());
}

// `at` gets the entry's key when the cache does not answer.
Status keystat(const StorageMappingRecord& r, const Bytes32& h, std::optional<U256>& at) {
    if (auto it = r.cache.find(h); it != r.cache.end()) {
        return it->second.class_ == cacheClass::cacheDeleted ? Status::keyCondemned
                                                             : Status::keyCached;
    }
    at = entry_key(r, h);
    return r.handler.StorageSlot().Exists(*at) ? Status::keyStored : Status::keyAbsent;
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
tl::expected<std::pair<bool, Value>, Untraced> keygen(StorageMappingRecord& r, const Bytes32& h) {
    std::optional<U256> at;
    switch (keystat(r, h, at)) {
    case Status::keyCondemned:
        return tl::unexpected(ExceptMapKeyCondemned);
    case Status::keyCached:
        return std::pair{false, r.cache.find(h)->second.item};
    case Status::keyStored: {
        auto v = make_entry(r, *at);
        if (!v) {
            return tl::unexpected(std::move(v.error()));
        }
        r.cache[h] = {cacheClass::cacheLoaded, *v};
        return std::pair{false, std::move(*v)};
    }
    case Status::keyAbsent:
    default: {
        auto v = make_entry(r, *at);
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
    auto h = hash_of(r, key);
    if (!h) {
        return tl::unexpected(ExceptMapKeyInvalidType);
    }
    std::optional<U256> at;
    const Status st = keystat(r, *h, at);
    return st == Status::keyStored || st == Status::keyCached;
}

tl::expected<std::pair<bool, Value>, Untraced> StorageMapGen(const Value& m, const Value& key) {
    auto& r = rec(m);
    auto h = hash_of(r, key);
    if (!h) {
        return tl::unexpected(ExceptMapKeyInvalidType);
    }
    return keygen(r, *h);
}

ValueResult StorageMapGet(const Value& m, const Value& key) {
    auto& r = rec(m);
    auto h = hash_of(r, key);
    if (!h) {
        return raise(ExceptMapKeyInvalidType);
    }
    std::optional<U256> at;
    switch (keystat(r, *h, at)) {
    case Status::keyAbsent:
        return raise(ExceptMapKeyDoesNotExist);
    case Status::keyCondemned:
        return raise(ExceptMapKeyCondemned);
    case Status::keyCached:
        return r.cache.find(*h)->second.item;
    case Status::keyStored:
    default: {
        auto v = make_entry(r, *at);
        if (v) {
            r.cache[*h] = {cacheClass::cacheLoaded, *v};
        }
        return v;
    }
    }
}

Raised StorageMapSet(const Value& m, const Value& key, const Value& v) {
    auto& r = rec(m);
    auto h = hash_of(r, key);
    if (!h) {
        return ExceptMapKeyInvalidType;
    }
    if (!Type(v)->Equals(*type_of(r).val())) {
        return ExceptMapValInvalidType;
    }
    std::optional<U256> at;
    const Status st = keystat(r, *h, at);
    if (st == Status::keyCondemned) {
        return ExceptMapKeyCondemned;
    }
    if (!at) {
        at = entry_key(r, *h);
    }
    auto fitted = FitIntoStorable(v, r.handler.StorageSlot(), *at, r.handler.FuelDriver());
    if (!fitted) {
        return std::move(fitted.error());
    }
    r.cache[*h] = {cacheClass::cacheModified, std::move(*fitted)};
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
    r.cache[Hash(key)] = {cacheClass::cacheDeleted, std::move(*v)};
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
    for (const auto& [h, v] : src.valmap) {
        if (!v.has(Dispersable)) {
            return NewException(Builtin::StorageError, "mapping has non-dispersable values");
        }
        auto e = keygen(t, h);
        if (!e) {
            return std::move(e.error());
        }
        if (auto x = DisperseInto(v, e->second)) {
            return x;
        }
        t.cache[h] = {cacheClass::cacheModified, std::move(e->second)};
        if (e->first) {
            ++t.delta;
        }
    }
    return std::nullopt;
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
