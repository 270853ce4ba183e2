// Mappings kept in storage: the entry count at the key, the value of a key whose hash is h at
// H(key "." h); keys themselves are stored nowhere.

#include "ulvo/runtime/common/sole_record.h"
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

using Place = runtime::KeyedEntries<StorageMappingRecord::Place>::Item;

// A key's place, made once a key in a view; held until the next key is placed.
Place& place_of(StorageMappingRecord& r, runtime::KeyContent&& k, const Bytes32* hash,
                const Value* key) {
    if (auto* p = r.places.find(k)) {
        return *p;
    }
    const Bytes32 h = hash != nullptr ? *hash : Hash(*key);
    return r.places.add(std::move(k), {state::MapKey{h}.Apply(r.handler.StorageKey())}, h);
}

static_assert(form_count <= 32);

uint32_t bit_of(Form f) {
    return 1u << static_cast<uint8_t>(f);
}

// The forms of a primitive whose values a key or a value of the mapping may be.
void find_forms(StorageMappingRecord& r) {
    const auto& mt = type_of(r);
    for (std::size_t i = 0; i < form_count; ++i) {
        const auto f = static_cast<Form>(i);
        const std::optional<Primitive> p = primitive_of_form(f);
        if (!p) {
            continue;
        }
        const DatatypePtr& t = datatypes::primitive(*p);
        if (datatypes::is_primitive(*t, mt.key())) {
            r.key_forms |= bit_of(f);
        }
        if (t->Equals(*mt.val())) {
            r.val_forms |= bit_of(f);
        }
    }
}

// Whether a value of a primitive form is of its type is told by the form alone; a form's bit
// is set only for a primitive form of the type.
bool is_key(const StorageMappingRecord& r, const Value& key) {
    if ((r.key_forms & bit_of(key.form())) != 0) [[likely]] {
        return true;
    }
    if (primitive_of_form(key.form())) {
        return false;
    }
    return datatypes::is_primitive(*Type(key), type_of(r).key());
}

bool is_val(const StorageMappingRecord& r, const Value& v) {
    if ((r.val_forms & bit_of(v.form())) != 0) [[likely]] {
        return true;
    }
    if (primitive_of_form(v.form())) {
        return false;
    }
    return Type(v)->Equals(*type_of(r).val());
}

Place* place_of(StorageMappingRecord& r, const Value& key) {
    if (!is_key(r, key)) {
        return nullptr;
    }
    // A bool, u64 or i64 in memory is found by its word, its content made only when first met.
    const Form f = key.form();
    if (f == Form::MemoryU64 || f == Form::MemoryI64 || f == Form::MemoryBool) [[likely]] {
        if (Place* p = r.places.find_word_again(key.as_u64())) {
            return p;
        }
    }
    return &place_of(r, KeyOf(key), nullptr, &key);
}

const Bytes32& digest_of(const Place& p) {
    return *p.digest;
}

// The key's cache entry, when it has one.
cachedStorable* cached_of(StorageMappingRecord& r, Place& p) {
    if (p.entry.cached == nullptr) {
        if (auto it = r.cache.find(digest_of(p)); it != r.cache.end()) {
            p.entry.cached = &it->second;
        }
    }
    return p.entry.cached;
}

Status keystat(StorageMappingRecord& r, Place& p) {
    if (const cachedStorable* c = cached_of(r, p)) {
        return c->class_ == cacheClass::cacheDeleted ? Status::keyCondemned : Status::keyCached;
    }
    return r.handler.StorageSlot().Exists(p.entry.at) ? Status::keyStored : Status::keyAbsent;
}

// The key's cache entry becomes c.
void cache(StorageMappingRecord& r, Place& p, cachedStorable c) {
    if (p.entry.cached != nullptr) {
        *p.entry.cached = std::move(c);
    } else {
        p.entry.cached = &(r.cache[digest_of(p)] = std::move(c));
    }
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
tl::expected<std::pair<bool, Value>, Untraced> keygen(StorageMappingRecord& r, Place& p) {
    switch (keystat(r, p)) {
    case Status::keyCondemned:
        return tl::unexpected(ExceptMapKeyCondemned);
    case Status::keyCached:
        return std::pair{false, p.entry.cached->item};
    case Status::keyStored: {
        auto v = make_entry(r, p.entry.at);
        if (!v) {
            return tl::unexpected(std::move(v.error()));
        }
        cache(r, p, {cacheClass::cacheLoaded, *v});
        return std::pair{false, std::move(*v)};
    }
    case Status::keyAbsent:
    default: {
        auto v = make_entry(r, p.entry.at);
        if (!v) {
            return tl::unexpected(std::move(v.error()));
        }
        return std::pair{true, std::move(*v)};
    }
    }
}

// The value of a checked key.
ValueResult get(StorageMappingRecord& r, Place& p) {
    switch (keystat(r, p)) {
    case Status::keyAbsent:
        return raise(ExceptMapKeyDoesNotExist);
    case Status::keyCondemned:
        return raise(ExceptMapKeyCondemned);
    case Status::keyCached:
        return p.entry.cached->item;
    case Status::keyStored:
    default: {
        auto v = make_entry(r, p.entry.at);
        if (v) {
            cache(r, p, {cacheClass::cacheLoaded, *v});
        }
        return v;
    }
    }
}

} // namespace

Result<Value> NewStorageMapping(const DatatypePtr& type, SlotDriver& slot, const U256& key,
                                FuelTank& tank) {
    auto r = std::make_shared<StorageMappingRecord>(type, StorageHandler(slot, key, tank));
    find_forms(*r);
    auto n = detail::ReadCount(r->handler);
    if (!n) {
        return tl::unexpected(n.error());
    }
    r->size = n->value_or(0);
    return Value::Ref(Form::StorageMapping, std::move(r));
}

tl::expected<bool, Untraced> StorageMapHas(const Value& m, const Value& key) {
    auto& r = rec(m);
    Place* p = place_of(r, key);
    if (p == nullptr) {
        return tl::unexpected(ExceptMapKeyInvalidType);
    }
    const Status st = keystat(r, *p);
    return st == Status::keyStored || st == Status::keyCached;
}

tl::expected<std::pair<bool, Value>, Untraced> StorageMapGen(const Value& m, const Value& key) {
    auto& r = rec(m);
    Place* p = place_of(r, key);
    if (p == nullptr) {
        return tl::unexpected(ExceptMapKeyInvalidType);
    }
    return keygen(r, *p);
}

ValueResult StorageMapGet(const Value& m, const Value& key) {
    auto& r = rec(m);
    Place* p = place_of(r, key);
    if (p == nullptr) {
        return raise(ExceptMapKeyInvalidType);
    }
    return get(r, *p);
}

Raised StorageMapSet(const Value& m, const Value& key, const Value& v) {
    auto& r = rec(m);
    Place* p = place_of(r, key);
    if (p == nullptr) {
        return ExceptMapKeyInvalidType;
    }
    if (!is_val(r, v)) {
        return ExceptMapValInvalidType;
    }
    const Status st = keystat(r, *p);
    if (st == Status::keyCondemned) {
        return ExceptMapKeyCondemned;
    }
    if (p->entry.cached != nullptr && !v.has(Storable) && v.has(Recordable)) {
        // A memory value over the entry already cached, in the record it holds when that is
        // the cache's alone, else in the spare.
        cachedStorable& c = *p->entry.cached;
        runtime::trade_for_spare(c.item, r.spare);
        RecordInto(c.item, v,
                   StorageHandler(r.handler.StorageSlot(), p->entry.at, r.handler.FuelDriver()));
        c.class_ = cacheClass::cacheModified;
    } else {
        auto fitted =
            FitIntoStorable(v, r.handler.StorageSlot(), p->entry.at, r.handler.FuelDriver());
        if (!fitted) {
            return std::move(fitted.error());
        }
        cache(r, *p, {cacheClass::cacheModified, std::move(*fitted)});
    }
    if (st == Status::keyAbsent) {
        ++r.delta;
    }
    return std::nullopt;
}

Raised StorageMapDel(const Value& m, const Value& key) {
    auto& r = rec(m);
    Place* p = place_of(r, key);
    if (p == nullptr) {
        return ExceptMapKeyInvalidType;
    }
    auto v = get(r, *p);
    if (!v) {
        return std::move(v.error());
    }
    cache(r, *p, {cacheClass::cacheDeleted, std::move(*v)});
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
                              Place& p = place_of(t, KeyOf(item.entry.key), &h, nullptr);
                              auto e = keygen(t, p);
                              if (!e) {
                                  failed = std::move(e.error());
                                  return false;
                              }
                              if (auto x = DisperseInto(v, e->second)) {
                                  failed = std::move(x);
                                  return false;
                              }
                              cache(t, p, {cacheClass::cacheModified, std::move(e->second)});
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
