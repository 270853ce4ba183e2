/*
 * Holds a mapping as a table of entries found by key content and reads or writes it as a flat pack
 * of keys and values. Most lookups have two stages: held_find tries the key without making its
 * content and may settle a hit or a sure miss, and otherwise key_of checks the key's type and
 * makes the content for a full search. MapSet settles key, value and call memory before it changes
 * the table. MapData sorts its output by key.
 */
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

// What finds the key's entry, when its type is the mapping's key primitive.
std::optional<runtime::KeyContent> key_of(const Value& m, const Value& key) {
    // A key of the key type's own memory form passes as it is.
    if (static_cast<uint8_t>(key.form()) == rec(m).key_form) [[likely]] {
        return KeyOf(key);
    }
    // A value of a primitive form is of that primitive; the others name their type.
    const std::optional<Primitive> p = primitive_of_form(key.form());
    // On a mapping keyed by address, a MemoryBool key names another primitive and gives nullopt,
    // which the callers turn into ExceptMapKeyInvalidType.
    if (p ? *p != type_of(m).key() : !datatypes::is_primitive(*Type(key), type_of(m).key())) {
        return std::nullopt;
    }
    return KeyOf(key);
}

using Item = runtime::KeyedEntries<MappingRecord::Entry>::Item;

// The entry of a key of the key type's own memory form, found with no content made; where
// that finds none, `absent` tells whether the mapping surely has no entry of the key.
Item* held_find(const Value& m, const Value& key, bool& absent) {
    absent = false;
    if (static_cast<uint8_t>(key.form()) != rec(m).key_form) {
        // Null with absent still false means undecided, not missing. A key of the wrong type ends
        // here too, so callers must go on to key_of, which reports it.
        return nullptr;
    }
    return rec(m).entries.find_held<Form::MemoryAddress, &Value::as_address>(key, absent);
}

// The check a set makes of its value: of the value type, and memorable.
Raised check_value(const Value& m, const Value& v) {
    // Every value of that form has the value type and is memorable.
    if (static_cast<uint8_t>(v.form()) == rec(m).val_form) [[likely]] {
        return std::nullopt;
    }
    // A value type that matches no primitive form leaves val_form at kNoForm, so values of such a
    // mapping are checked here in full.
    if (!Type(v)->Equals(*type_of(m).val())) {
        return ExceptMapValInvalidType;
    }
    if (!v.has(Memorable)) {
        return NewException(Err::NotImplemented, "map value must be memorable");
    }
    return std::nullopt;
}

// A fresh default of the value type: one that holds no record is decoded once per mapping and
// copied after, any other decoded each time.
Result<Value> default_of(const Value& m) {
    const MappingRecord& r = rec(m);
    if (r.held_default) {
        return *r.held_default;
    }
    auto def = NewMemoryRegister(type_of(m).val(), std::nullopt);
    // Only a default without a record behind it may be kept. One with a record would be shared by
    // its readers, and a change through one would show up in the others. A failed decode is not
    // kept, so the next call tries again.
    if (def && def->object() == nullptr) {
        r.held_default = *def;
    }
    return def;
}

Value make(DatatypePtr type) {
    return Value::Ref(Form::MemoryMapping, std::make_shared<MappingRecord>(std::move(type)));
}

MapKeyForm key_form(const Value& k, std::span<const uint8_t> enc) {
    return map_key_form<Form::MemoryAddress, &Value::as_address>(memory_of(k), enc);
}

} // namespace

MappingRecord::MappingRecord(DatatypePtr t) : TypedRecord(std::move(t)) {
    const auto& mt = static_cast<const datatypes::MappingType&>(*type);
    // Walks the forms by their numeric value, so a primitive form must lie between MemoryBool and
    // MemoryU256 to get the short path. The kNoForm tests keep the first match.
    for (auto f = static_cast<uint8_t>(Form::MemoryBool);
         f <= static_cast<uint8_t>(Form::MemoryU256); ++f) {
        const std::optional<Primitive> p = primitive_of_form(static_cast<Form>(f));
        if (!p) {
            continue;
        }
        if (key_form == kNoForm && *p == mt.key()) {
            key_form = f;
        }
        // Asks for Memorable as well as the type, because check_value lets a value of this form
        // through without testing either. The key form needs no such test.
        if (val_form == kNoForm && (caps(static_cast<Form>(f)) & Memorable) != 0 &&
            datatypes::primitive(*p)->Equals(*mt.val())) {
            val_form = f;
        }
    }
}

// Makes the content without checking the key against a mapping; key_of is the checked way to it.
runtime::KeyContent KeyOf(const Value& key) {
    return runtime::KeyContent::of<Form::MemoryAddress, &Value::as_address>(memory_of(key));
}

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
        // A null pack means an empty mapping, just as no data does.
        if (pack.error().is(zorn::ErrorKind::NullPack)) {
            return m;
        }
        return pass(pack.error());
    }
    auto& r = rec(m);
    // Keys and values alternate in one flat pack, so four items make two entries.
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
        // Made before kv is moved into the entry. The entry goes in with put and not add, since a
        // pack may repeat a key and add is kept for keys known to be missing.
        const runtime::KeyContent c = KeyOf(*kv);
        r.entries.put(c, {std::move(*kv), std::move(*vv)});
    }
    return m;
}

tl::expected<bool, Untraced> MapHas(const Value& m, const Value& key) {
    bool absent = false;
    if (held_find(m, key, absent) != nullptr) {
        return true;
    }
    // A sure miss needs no type check: held_find sets absent only for a key of the mapping's own
    // key form.
    if (absent) {
        return false;
    }
    auto k = key_of(m, key);
    if (!k) {
        return tl::unexpected(ExceptMapKeyInvalidType);
    }
    return rec(m).entries.contains(*k);
}

tl::expected<std::pair<bool, Value>, Untraced> MapGen(const Value& m, const Value& key) {
    bool absent = false;
    if (const Item* it = held_find(m, key, absent)) {
        return std::pair{true, it->entry.val};
    }
    if (!absent) {
        auto k = key_of(m, key);
        if (!k) {
            return tl::unexpected(ExceptMapKeyInvalidType);
        }
        if (const auto* it = rec(m).entries.find(*k)) {
            return std::pair{true, it->entry.val};
        }
    }
    // Reached when the key has no entry. The default is handed out but not inserted, so the size
    // stays the same. The flag is true here as on a hit, so it does not tell whether the key was
    // there; MapHas does.
    auto fresh = default_of(m);
    if (!fresh) {
        return tl::unexpected(NewException(Err::ValueError, fresh.error().message()));
    }
    return std::pair{true, std::move(*fresh)};
}

ValueResult MapGet(const Value& m, const Value& key) {
    bool absent = false;
    if (const Item* it = held_find(m, key, absent)) {
        return it->entry.val;
    }
    // Unlike MapGen, a missing key raises here and no default is made.
    if (absent) {
        return raise(ExceptMapKeyDoesNotExist);
    }
    auto k = key_of(m, key);
    if (!k) {
        return raise(ExceptMapKeyInvalidType);
    }
    const auto* it = rec(m).entries.find(*k);
    if (it == nullptr) {
        return raise(ExceptMapKeyDoesNotExist);
    }
    return it->entry.val;
}

Raised MapSet(const Value& m, const Value& key, const Value& v) {
    bool absent = false;
    Item* at = held_find(m, key, absent);
    // The content, made only where a lookup needs it or an entry is added.
    std::optional<runtime::KeyContent> k;
    // The key's type is settled before the value is checked, so when both are wrong the key error
    // is the one raised.
    if (at == nullptr && !absent) {
        k = key_of(m, key);
        if (!k) {
            return ExceptMapKeyInvalidType;
        }
    }
    if (Raised e = check_value(m, v)) {
        return e;
    }
    auto& r = rec(m);
    // Three cases meet here. A hit from held_find needs no content. An undecided key has k from
    // key_of and is searched for now. A sure miss has no k yet, and as its form already proved the
    // type, KeyOf makes it directly for the add below.
    if (at == nullptr && !absent) {
        at = r.entries.find(*k);
    } else if (at == nullptr) {
        k = KeyOf(key);
    }
    // Call memory is told whether the key is already there. This comes before the table is
    // touched, so a refusal leaves the mapping unchanged.
    if (!call_memory().TakeKey(at != nullptr)) {
        return call_memory_exhausted();
    }
    if (at != nullptr) {
        // The key value is replaced along with the mapped one. Its content is the same, so the
        // entry is still found under it.
        at->entry.key = key;
        at->entry.val = v;
    } else {
        r.entries.add(std::move(*k), {key, v});
    }
    return std::nullopt;
}

Raised MapDel(const Value& m, const Value& key) {
    auto k = key_of(m, key);
    if (!k) {
        return ExceptMapKeyInvalidType;
    }
    // Deleting a key that has no entry is not an error; only a key of the wrong type raises.
    rec(m).entries.erase(*k);
    return std::nullopt;
}

uint64_t MapSize(const Value& m) {
    return rec(m).entries.size();
}

Value MapCopy(const Value& m) {
    const auto& src = rec(m);
    Value out = make(src.type->Copy());
    auto& r = rec(out);
    src.entries.each([&](const auto& item) {
        // Content, hash and digest are reused, since a copied key has the same content. Only the
        // key and value themselves go through Copy.
        r.entries.add(item.key, item.hash, {Copy(item.entry.key), Copy(item.entry.val)},
                      item.digest);
    });
    return out;
}

ValueResult MapMerge(const Value& m, const Value& other) {
    if (other.form() != Form::MemoryMapping) {
        return raise(NewException(Err::ValueError, "merge insert must be a memory map"));
    }
    // Takes the sum of both sizes, even when a key is in both: 3 and 2 take 5.
    if (!call_memory().TakeEntries(MapSize(m) + MapSize(other))) {
        return raise(call_memory_exhausted());
    }
    Value out = MapCopy(m);
    auto& r = rec(out);
    // Entries of the other mapping go in without Copy, while those of the first were copied by
    // MapCopy. put is used because a key may already be there.
    rec(other).entries.each(
        [&](const auto& item) { r.entries.put(item.key, item.hash, item.entry, item.digest); });
    return out;
}

Buffer MapData(const Value& m) {
    const auto& r = rec(m);
    // Keeps the encoded key, needed both for sorting and for output, with pointers into the table.
    // They hold because nothing changes the table before the pack is written.
    struct Entry {
        Buffer key;
        const Value* k;
        const Value* v;
    };
    std::vector<Entry> entries;
    entries.reserve(r.entries.size());
    r.entries.each([&](const auto& item) {
        entries.push_back({Data(item.entry.key), &item.entry.key, &item.entry.val});
    });
    // Sorting makes the bytes follow the keys and not the order in which the table visits its
    // entries.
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
