#include "ulvo/runtime/v032/values/mapping.h"

#include <algorithm>
#include <vector>

#include "ulvo/runtime/common/call_memory.h"
#include "ulvo/runtime/common/map_key_form.h"
#include "ulvo/runtime/v032/values/text.h"
#include "ulvo/runtime/zorn/older.h"

namespace ulvo::runtime::v032::values {

using exception::NewException;
using Err = exception::Builtin;

namespace {

MappingRecord& rec(const Value& m) {
    return m.ref<MappingRecord>();
}

const datatypes::MappingType& type_of(const Value& m) {
    return static_cast<const datatypes::MappingType&>(*rec(m).type);
}

// The key's hash, when its type is the mapping's key primitive.
std::optional<Bytes32> hash_of(const Value& m, const Value& key) {
    if (!datatypes::is_primitive(*Type(key), type_of(m).key())) {
        return std::nullopt;
    }
    return Hash(key);
}

Value make(DatatypePtr type) {
    return Value::Ref(Form::MemoryMapping, std::make_shared<MappingRecord>(std::move(type)));
}

MapKeyForm key_form(const Value& k, std::span<const uint8_t> enc) {
    return map_key_form<Form::MemoryAddress, &Value::as_address>(memory_of(k), enc);
}

} // namespace

Result<Value> NewMemoryMapping(Primitive key, const DatatypePtr& val,
                               std::optional<std::span<const uint8_t>> data) {
    Value m = make(std::make_shared<const datatypes::MappingType>(key, val));
    if (!data) {
        return m;
    }
    auto d = zorn::older::NewDezornizer(*data);
    if (!d) {
        return pass(d.error());
    }
    auto pack = d->DezornizePacked();
    if (!pack) {
        if (pack.error().is(zorn::ErrorKind::NullPack)) {
            return m;
        }
        return pass(pack.error());
    }
    auto& r = rec(m);
    while (!pack->Done()) {
        auto k = pack->DezornizeAny();
        if (!k) {
            return pass(k.error());
        }
        auto v = pack->DezornizeAny();
        if (!v) {
            return pass(v.error());
        }
        auto kv = NewMemoryRegister(datatypes::primitive(key), k->bytes());
        if (!kv) {
            return tl::unexpected(kv.error());
        }
        auto vv = NewMemoryRegister(val, v->bytes());
        if (!vv) {
            return tl::unexpected(vv.error());
        }
        if (!kv->has(Hashable)) {
            return tl::unexpected(plain_error("key is not hashable"));
        }
        const Bytes32 h = Hash(*kv);
        r.keymap.insert_or_assign(h, std::move(*kv));
        r.valmap.insert_or_assign(h, std::move(*vv));
    }
    return m;
}

tl::expected<bool, Untraced> MapHas(const Value& m, const Value& key) {
    auto h = hash_of(m, key);
    if (!h) {
        return tl::unexpected(ExceptMapKeyInvalidType);
    }
    return rec(m).keymap.contains(*h);
}

tl::expected<std::pair<bool, Value>, Untraced> MapGen(const Value& m, const Value& key) {
    auto h = hash_of(m, key);
    if (!h) {
        return tl::unexpected(ExceptMapKeyInvalidType);
    }
    const auto& vals = rec(m).valmap;
    if (auto it = vals.find(*h); it != vals.end()) {
        return std::pair{true, it->second};
    }
    auto fresh = NewMemoryRegister(type_of(m).val(), std::nullopt);
    if (!fresh) {
        return tl::unexpected(NewException(Err::ValueError, fresh.error().message()));
    }
    return std::pair{true, std::move(*fresh)};
}

ValueResult MapGet(const Value& m, const Value& key) {
    auto h = hash_of(m, key);
    if (!h) {
        return raise(ExceptMapKeyInvalidType);
    }
    const auto& vals = rec(m).valmap;
    auto it = vals.find(*h);
    if (it == vals.end()) {
        return raise(ExceptMapKeyDoesNotExist);
    }
    return it->second;
}

Raised MapSet(const Value& m, const Value& key, const Value& v) {
    auto h = hash_of(m, key);
    if (!h) {
        return ExceptMapKeyInvalidType;
    }
    if (!Type(v)->Equals(*type_of(m).val())) {
        return ExceptMapValInvalidType;
    }
    if (!v.has(Memorable)) {
        return NewException(Err::NotImplemented, "map value must be memorable");
    }
    auto& r = rec(m);
    if (!call_memory().TakeKey(r.keymap.contains(*h))) {
        return call_memory_exhausted();
    }
    r.keymap.insert_or_assign(*h, key);
    r.valmap.insert_or_assign(*h, v);
    return std::nullopt;
}

Raised MapDel(const Value& m, const Value& key) {
    auto h = hash_of(m, key);
    if (!h) {
        return ExceptMapKeyInvalidType;
    }
    auto& r = rec(m);
    r.keymap.erase(*h);
    r.valmap.erase(*h);
    return std::nullopt;
}

uint64_t MapSize(const Value& m) {
    return rec(m).keymap.size();
}

Value MapCopy(const Value& m) {
    const auto& src = rec(m);
    Value out = make(src.type->Copy());
    auto& r = rec(out);
    for (const auto& [h, k] : src.keymap) {
        r.keymap.emplace(h, Copy(k));
    }
    for (const auto& [h, v] : src.valmap) {
        r.valmap.emplace(h, Copy(v));
    }
    return out;
}

ValueResult MapMerge(const Value& m, const Value& other) {
    if (other.form() != Form::MemoryMapping) {
        return raise(NewException(Err::ValueError, "merge insert must be a memory map"));
    }
    if (!call_memory().TakeEntries(MapSize(m) + MapSize(other))) {
        return raise(call_memory_exhausted());
    }
    Value out = MapCopy(m);
    auto& r = rec(out);
    for (const auto& [h, k] : rec(other).keymap) {
        r.keymap.insert_or_assign(h, k);
    }
    for (const auto& [h, v] : rec(other).valmap) {
        r.valmap.insert_or_assign(h, v);
    }
    return out;
}

Buffer MapData(const Value& m) {
    const auto& r = rec(m);
    struct Entry {
        Buffer key;
        const Value* k;
        const Value* v;
    };
    std::vector<Entry> entries;
    entries.reserve(r.keymap.size());
    for (const auto& [h, k] : r.keymap) {
        entries.push_back({Data(k), &k, &r.valmap.at(h)});
    }
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        return compare_map_keys(key_form(*a.k, a.key), key_form(*b.k, b.key)) < 0;
    });
    zorn::Zornizer z;
    for (const Entry& e : entries) {
        (void)z.ZornizeAny(zorn::Any(e.key));
        (void)z.ZornizeAny(zorn::Any(Data(*e.v)));
    }
    return z.Packed();
}

} // namespace ulvo::runtime::v032::values
