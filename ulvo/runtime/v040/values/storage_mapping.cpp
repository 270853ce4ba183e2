// Mappings kept in storage, and dispersing memory mappings into them.

#include "ulvo/runtime/v040/values/list.h"
#include "ulvo/runtime/v040/values/mapping.h"

namespace ulvo::runtime::v040::values {

using exception::Builtin;
using exception::NewException;
using exception::NewExceptionf;

namespace {

StorageMappingRecord& record(const Value& v) {
    return v.ref<StorageMappingRecord>();
}

const datatypes::MappingType& mapping_type(const DatatypePtr& t) {
    return static_cast<const datatypes::MappingType&>(*t);
}

enum class Status { Absent, Stored, Condemned, Cached };

// Only a missing key is absent; a failed presence test is the slot's exception.
tl::expected<Status, Exception> keystat(StorageMappingRecord& m, const Bytes32& h) {
    if (auto it = m.cache.find(h); it != m.cache.end()) {
        return it->second.kind == storage::Op::Delete ? Status::Condemned : Status::Cached;
    }
    auto has = m.domain.slot->has(m.entry_key(h));
    if (!has) {
        return tl::unexpected(has.error());
    }
    return *has ? Status::Stored : Status::Absent;
}

// The entry's storage value, cached as read.
ValueResult load(StorageMappingRecord& m, const Bytes32& h) {
    auto v = NewStorageRegister(m.val_type(), m.domain.slot, m.entry_key(h));
    if (!v) {
        return raise(ToException(v.error(), Builtin::StorageError));
    }
    m.cache[h] = {storage::Op::Read, *v};
    return std::move(*v);
}

tl::expected<std::pair<bool, Value>, Exception> keygen(StorageMappingRecord& m, const Bytes32& h) {
    auto st = keystat(m, h);
    if (!st) {
        return tl::unexpected(st.error());
    }
    if (*st == Status::Condemned) {
        return tl::unexpected(ExceptMapKeyCondemned);
    }
    if (*st == Status::Cached) {
        return std::pair{false, m.cache[h].item};
    }
    auto v = load(m, h);
    if (!v) {
        return tl::unexpected(v.error());
    }
    if (*st == Status::Absent) {
        ++m.delta;
    }
    return std::pair{*st == Status::Absent, std::move(*v)};
}

} // namespace

const DatatypePtr& StorageMappingRecord::key_type() const {
    return datatypes::primitive(mapping_type(type).key());
}
const DatatypePtr& StorageMappingRecord::val_type() const {
    return mapping_type(type).val();
}

tl::expected<Value, LoadError> NewStorageMapping(Primitive key, const DatatypePtr& val, Slot* slot,
                                                 const runtime::U256& base) {
    auto has = slot->has(base);
    if (!has) {
        return tl::unexpected(LoadError(has.error()));
    }
    uint64_t n = 0;
    if (*has) {
        auto stored = slot->get(base);
        if (!stored) {
            return tl::unexpected(LoadError(stored.error()));
        }
        auto c = DecodeCount(*stored);
        if (!c) {
            return tl::unexpected(LoadError(std::move(c.error())));
        }
        n = *c;
    } else if (Exception e = slot->set(base, Encode(Value::U64(0)))) {
        return tl::unexpected(
            LoadError(Error::format("failed to write mapping size: %v", e->error)));
    }
    return Value::Ref(
        Form::StorageMapping,
        std::make_shared<StorageMappingRecord>(
            Domain{slot, base}, n, std::make_shared<const datatypes::MappingType>(key, val)));
}

uint64_t StorageMapSize(const Value& map) {
    return record(map).count();
}

ValueResult StorageMapGetKey(const Value& map, const Value& key) {
    StorageMappingRecord& m = record(map);
    auto h = KeyHash(m.key_type(), key);
    if (!h) {
        return raise(h.error());
    }
    auto st = keystat(m, *h);
    if (!st) {
        return raise(st.error());
    }
    switch (*st) {
    case Status::Absent:
        return raise(ExceptMapKeyDoesNotExist);
    case Status::Condemned:
        return raise(ExceptMapKeyCondemned);
    case Status::Cached:
        return m.cache[*h].item;
    default:
        return load(m, *h);
    }
}

tl::expected<std::pair<bool, Value>, Exception> StorageMapGenKey(const Value& map,
                                                                 const Value& key) {
    StorageMappingRecord& m = record(map);
    auto h = KeyHash(m.key_type(), key);
    if (!h) {
        return tl::unexpected(h.error());
    }
    return keygen(m, *h);
}

Exception StorageMapSetKey(const Value& map, const Value& key, const Value& val) {
    StorageMappingRecord& m = record(map);
    auto h = KeyHash(m.key_type(), key);
    if (!h) {
        return h.error();
    }
    if (!Type(val)->Equals(*m.val_type())) {
        return ExceptMapValInvalidType;
    }
    auto st = keystat(m, *h);
    if (!st) {
        return st.error();
    }
    if (*st == Status::Condemned) {
        return ExceptMapKeyCondemned;
    }
    auto fit = FitIntoStorable(val, m.domain.slot, m.entry_key(*h));
    if (!fit) {
        return fit.error();
    }
    m.cache[*h] = {storage::Op::Write, std::move(*fit)};
    if (*st == Status::Absent) {
        ++m.delta;
    }
    return nullptr;
}

tl::expected<bool, Exception> StorageMapHasKey(const Value& map, const Value& key) {
    StorageMappingRecord& m = record(map);
    auto h = KeyHash(m.key_type(), key);
    if (!h) {
        return tl::unexpected(h.error());
    }
    auto st = keystat(m, *h);
    if (!st) {
        return tl::unexpected(st.error());
    }
    return *st == Status::Stored || *st == Status::Cached;
}

Exception StorageMapDelKey(const Value& map, const Value& key) {
    auto v = StorageMapGetKey(map, key);
    if (!v) {
        return v.error();
    }
    StorageMappingRecord& m = record(map);
    m.cache[Hash(key)] = {storage::Op::Delete, std::move(*v)};
    --m.delta;
    return nullptr;
}

Exception StorageMapStore(const Value& map) {
    StorageMappingRecord& m = record(map);
    if (m.delta != 0) {
        if (Exception e = m.domain.slot->set(m.domain.base, Encode(Value::U64(m.count())))) {
            return NewExceptionf(Builtin::StorageError, "failed to store updated mapping size: %v",
                                 e->error);
        }
    }
    return StoreCache(m.cache);
}

Exception StorageMapSweep(const Value& map) {
    StorageMappingRecord& m = record(map);
    if (m.count() != 0) {
        return NewException(Builtin::ValueError, "map is not empty");
    }
    if (Exception e = m.domain.slot->del(m.domain.base)) {
        return NewExceptionf(Builtin::StorageError, "failed to sweep base key: %v", e->error);
    }
    return nullptr;
}

Exception DisperseMapping(const Value& map, const Value& target) {
    const MappingRecord& src = map.ref<MappingRecord>();
    if (!Type(target)->Equals(*src.type)) {
        return NewException(Builtin::TypeError, "storage map must have the same type");
    }
    if (target.form() != Form::StorageMapping) {
        return NewException(Builtin::ValueError, "storable is not a storage map");
    }
    StorageMappingRecord& t = record(target);
    for (const auto& [h, e] : src.entries) {
        Value v;
        if (e.val) {
            v = *e.val;
        } else {
            auto def = NewMemoryRegister(src.val_type(), std::nullopt);
            if (!def) {
                return NewException(Builtin::ValueError, def.error().message());
            }
            v = std::move(*def);
        }
        if (!v.has(Dispersable)) {
            return NewException(Builtin::StorageError, "mapping has non-dispersable values");
        }
        auto el = keygen(t, h);
        if (!el) {
            return el.error();
        }
        if (Exception x = Disperse(v, el->second)) {
            return x;
        }
        t.cache[h].kind = storage::Op::Write;
    }
    return nullptr;
}

} // namespace ulvo::runtime::v040::values
