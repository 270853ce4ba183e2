/*
 * Keeps memory mappings: builds them from encoded data, answers keyed reads and writes, merges,
 * copies and encodes them. A lookup first tries the key as held, by its form alone, and makes a
 * KeyContent only when that attempt gives no answer. Writes check the key, then the value, then
 * the call's memory budget, and touch the entries last, so a refusal leaves the mapping unchanged.
 * An entry may lack its value; reads fill in the value type's default, and encoding writes Null
 * for it.
 */
#include "ulvo/runtime/v040/values/mapping.h"

#include <tuple>
#include <vector>

#include "ulvo/runtime/common/call_memory.h"
#include "ulvo/runtime/common/map_key_form.h"
#include "ulvo/runtime/v040/values/list.h"
#include "ulvo/runtime/v040/values/text.h"

namespace ulvo::runtime::v040::values {

using exception::Builtin;
using exception::NewException;

namespace {

// The record is shared through the Value, so a const Value still gives a mutable record, and a
// write here shows in every Value that refers to it.
MappingRecord& record(const Value& v) {
    return v.ref<MappingRecord>();
}

// The cast tests nothing at run time: `t` must already be a mapping descriptor, as the one
// NewMemoryMapping makes is.
const datatypes::MappingType& mapping_type(const DatatypePtr& t) {
    return static_cast<const datatypes::MappingType&>(*t);
}

// A key of the key type's own memory form passes the check as it is.
tl::expected<runtime::KeyContent, Exception> key_of(const MappingRecord& m, const Value& key) {
    if (static_cast<uint8_t>(key.form()) == m.key_form) [[likely]] {
        return KeyOf(key);
    }
    return KeyCheck(m.key(), key);
}

// The check a set makes of its value: of the value type, and memorable.
Exception check_value(const MappingRecord& m, const Value& val) {
    // Every value of that form has the value type and is memorable.
    if (static_cast<uint8_t>(val.form()) == m.val_form) [[likely]] {
        return nullptr;
    }
    if (!Type(val)->Equals(*m.val_type())) {
        return ExceptMapValInvalidType;
    }
    if (!val.has(Memorable)) {
        return NewException(Builtin::NotImplemented, "map value must be memorable");
    }
    return nullptr;
}

// A fresh default of the value type: one that holds no record is decoded once per mapping and
// copied after, any other decoded each time.
Result<Value> default_of(const MappingRecord& m) {
    if (m.held_default) {
        return *m.held_default;
    }
    auto def = NewMemoryRegister(m.val_type(), std::nullopt);
    // A default with a record must not be held: entries filled from it would share that one
    // record, and a change through one would show in the others.
    if (def && def->object() == nullptr) {
        m.held_default = *def;
    }
    return def;
}

// An absent value is read as a default without being stored, so the entry stays absent; MapGenKey
// is the call that stores it. A default that fails to decode comes back as a ValueError exception.
ValueResult value_of(const MappingRecord& m, const MappingRecord::Entry& e) {
    if (e.val) {
        return *e.val;
    }
    auto def = default_of(m);
    if (!def) {
        return raise(NewException(Builtin::ValueError, def.error().message()));
    }
    return std::move(*def);
}

using Item = runtime::KeyedEntries<MappingRecord::Entry>::Item;

// The entry of a key of the key type's own memory form, found with no content made; where
// that finds none, `absent` tells whether the mapping surely has no entry of the key.
Item* held_find(MappingRecord& m, const Value& key, bool& absent) {
    // Three outcomes: an item; null with `absent` true, which settles that there is no entry; null
    // with `absent` false, which settles nothing, so the caller must go on through key_of. A key
    // of another form ends in the third, with its type still unchecked.
    absent = false;
    if (static_cast<uint8_t>(key.form()) != m.key_form) {
        return nullptr;
    }
    return m.entries.find_held<Form::MemoryIdentifier, &Value::as_identifier>(key, absent);
}

MapKeyForm key_form(const Value& k, std::span<const uint8_t> enc) {
    return map_key_form<Form::MemoryIdentifier, &Value::as_identifier>(memory_of(k), enc);
}

} // namespace

Exception KeyCheck(Primitive key_type, const Value& key, runtime::KeyContent& out) {
    // Only a value of a primitive form has a primitive type.
    const std::optional<Primitive> p = PrimitiveOfForm(key.form());
    if (!p || *p != key_type) {
        return ExceptMapKeyInvalidType;
    }
    // Written only after the type test, so a refused key leaves `out` untouched.
    KeyOf(key, out);
    return nullptr;
}

tl::expected<runtime::KeyContent, Exception> KeyCheck(Primitive key_type, const Value& key) {
    runtime::KeyContent k;
    if (Exception e = KeyCheck(key_type, key, k)) {
        return tl::unexpected(std::move(e));
    }
    return k;
}

void KeyOf(const Value& key, runtime::KeyContent& out) {
    out.assign<Form::MemoryIdentifier, &Value::as_identifier>(memory_of(key));
}

runtime::KeyContent KeyOf(const Value& key) {
    return runtime::KeyContent::of<Form::MemoryIdentifier, &Value::as_identifier>(memory_of(key));
}

// Walks the forms from MemoryBool to MemoryIdentifier, both included, and keeps the first match
// for each half. A value type that equals no primitive, such as a mapping, leaves the second half
// at kNoForm, and check_value then compares types in full.
std::pair<uint8_t, uint8_t> KeyValForms(Primitive key, const DatatypePtr& val, uint32_t val_caps) {
    std::pair<uint8_t, uint8_t> out{MappingRecord::kNoForm, MappingRecord::kNoForm};
    for (auto f = static_cast<uint8_t>(Form::MemoryBool);
         f <= static_cast<uint8_t>(Form::MemoryIdentifier); ++f) {
        const std::optional<Primitive> p = PrimitiveOfForm(static_cast<Form>(f));
        if (!p) {
            continue;
        }
        if (out.first == MappingRecord::kNoForm && *p == key) {
            out.first = f;
        }
        // The caps are part of the match because check_value skips its own Memorable test for a
        // value of this form.
        if (out.second == MappingRecord::kNoForm &&
            (caps(static_cast<Form>(f)) & val_caps) == val_caps &&
            datatypes::primitive(*p)->Equals(*val)) {
            out.second = f;
        }
    }
    return out;
}

MappingRecord::MappingRecord(DatatypePtr t) : type(std::move(t)) {
    // Runs in the body because key() and val_type() read `type`, which the initializer list has
    // set by then.
    std::tie(key_form, val_form) = KeyValForms(key(), val_type(), Memorable);
}

Primitive MappingRecord::key() const {
    return mapping_type(type).key();
}
const DatatypePtr& MappingRecord::val_type() const {
    return mapping_type(type).val();
}

Result<Value> NewMemoryMapping(Primitive key, const DatatypePtr& val,
                               std::optional<std::span<const uint8_t>> data, int depth) {
    auto rec =
        std::make_shared<MappingRecord>(std::make_shared<const datatypes::MappingType>(key, val));
    if (data) {
        auto pack = OpenPack(*data, depth);
        if (!pack) {
            return tl::unexpected(std::move(pack.error()));
        }
        if (*pack) {
            // Done is asked once per pair, so a key with no value after it goes on to a second
            // DezornizeAny instead of ending the loop. Any error drops the partly filled record.
            while (!(*pack)->Done()) {
                Value kv[2];
                for (int i = 0; i < 2; ++i) {
                    auto any = (*pack)->DezornizeAny();
                    if (!any) {
                        return tl::unexpected(Error(any.error().message()));
                    }
                    // The element decodes one level deeper than this mapping, so nested data
                    // counts towards the limit OpenPack applies.
                    auto v = NewMemoryElement(i == 0 ? datatypes::primitive(key) : val,
                                              any->bytes(), depth + 1);
                    if (!v) {
                        return tl::unexpected(std::move(v.error()));
                    }
                    kv[i] = std::move(*v);
                }
                if (!kv[0].has(Hashable)) {
                    return tl::unexpected(Error(std::string("key is not hashable")));
                }
                // The content must be taken before the next line moves the key out of kv[0].
                const runtime::KeyContent k = KeyOf(kv[0]);
                rec->entries.put(k, {std::move(kv[0]), std::move(kv[1])});
            }
        }
    }
    return Value::Ref(Form::MemoryMapping, std::move(rec));
}

uint64_t MapSize(const Value& map) {
    return record(map).entries.size();
}

ValueResult MapGetKey(const Value& map, const Value& key) {
    MappingRecord& m = record(map);
    bool absent = false;
    if (const Item* it = held_find(m, key, absent)) {
        return value_of(m, it->entry);
    }
    if (absent) {
        return raise(ExceptMapKeyDoesNotExist);
    }
    auto k = key_of(m, key);
    if (!k) {
        return raise(k.error());
    }
    const auto* it = m.entries.find(*k);
    if (it == nullptr) {
        return raise(ExceptMapKeyDoesNotExist);
    }
    return value_of(m, it->entry);
}

tl::expected<std::pair<bool, Value>, Exception> MapGenKey(const Value& map, const Value& key) {
    MappingRecord& m = record(map);
    bool absent = false;
    Item* it = held_find(m, key, absent);
    // The content, made only where a lookup needs it or an entry is added.
    tl::expected<runtime::KeyContent, Exception> k;
    // Afterwards `k` holds a content whenever `it` is null, which the add below relies on. A key
    // reported absent already has the key type's form, so it needs no KeyCheck.
    if (it == nullptr && !absent) {
        k = key_of(m, key);
        if (!k) {
            return tl::unexpected(k.error());
        }
        it = m.entries.find(*k);
    } else if (it == nullptr) {
        k = KeyOf(key);
    }
    if (it != nullptr && it->entry.val) {
        return std::pair{false, *it->entry.val};
    }
    // Only a new entry is charged; filling the absent value of an existing one takes nothing here.
    if (it == nullptr && !call_memory().TakeEntries(1)) {
        return tl::unexpected(ExceptCallMemoryExhausted);
    }
    auto def = default_of(m);
    if (!def) {
        return tl::unexpected(NewException(Builtin::ValueError, def.error().message()));
    }
    // An entry that was there without a value is filled in place and still reported as made, with
    // true.
    if (it != nullptr) {
        it->entry.key = key;
        it->entry.val = *def;
    } else {
        m.entries.add(std::move(*k), {key, *def});
    }
    return std::pair{true, std::move(*def)};
}

Exception MapSetKey(const Value& map, const Value& key, const Value& val) {
    MappingRecord& m = record(map);
    bool absent = false;
    Item* at = held_find(m, key, absent);
    // The content, made only where a lookup needs it or an entry is added.
    tl::expected<runtime::KeyContent, Exception> k;
    if (at == nullptr && !absent) {
        k = key_of(m, key);
        if (!k) {
            return k.error();
        }
    }
    // Comes after the key check, so when both key and value are of the wrong type the key's
    // exception is the one returned.
    if (Exception e = check_value(m, val)) {
        return e;
    }
    if (at == nullptr && !absent) {
        at = m.entries.find(*k);
    } else if (at == nullptr) {
        k = KeyOf(key);
    }
    // The budget is told whether the key already has an entry, and is asked before anything is
    // written.
    if (!call_memory().TakeKey(at != nullptr)) {
        return ExceptCallMemoryExhausted;
    }
    if (at != nullptr) {
        at->entry.key = key;
        at->entry.val = val;
    } else {
        m.entries.add(std::move(*k), {key, val});
    }
    return nullptr;
}

// An entry whose value is absent counts as present, and no default is decoded for it.
tl::expected<bool, Exception> MapHasKey(const Value& map, const Value& key) {
    MappingRecord& m = record(map);
    bool absent = false;
    if (held_find(m, key, absent) != nullptr) {
        return true;
    }
    if (absent) {
        return false;
    }
    auto k = key_of(m, key);
    if (!k) {
        return tl::unexpected(k.error());
    }
    return m.entries.contains(*k);
}

Exception MapDelKey(const Value& map, const Value& key) {
    // The lookup supplies the exceptions for a key of the wrong type and for a missing one. It
    // also reads the value, so an absent value whose default cannot be decoded stops the deletion.
    if (auto v = MapGetKey(map, key); !v) {
        return v.error();
    }
    // KeyOf checks no type; the lookup above has already proved the key's.
    record(map).entries.erase(KeyOf(key));
    return nullptr;
}

ValueResult MapMerge(const Value& map, const Value& other) {
    if (other.form() != Form::MemoryMapping) {
        return raise(NewException(Builtin::ValueError, "merge insert must be a memory map"));
    }
    // Charged on the sum of both sizes before any copying: 3 entries merged with 2 take 5, even
    // where keys coincide.
    if (!call_memory().TakeEntries(record(map).entries.size() + record(other).entries.size())) {
        return raise(ExceptCallMemoryExhausted);
    }
    Value out = CopyMapping(record(map));
    // Entries go into the copy, so neither operand gains or loses any. The stored hash and digest
    // are passed along, and put is used rather than add because a key may be in both mappings.
    record(other).entries.each([&](const auto& item) {
        record(out).entries.put(item.key, item.hash, item.entry, item.digest);
    });
    return out;
}

// Each row points at an entry inside `m`, so `m` must not change until the packing ends. Two
// entries, the second with an absent value, give four elements: key, value, key, Null.
Buffer EncodeMapping(const MappingRecord& m) {
    struct Row {
        const MappingRecord::Entry* e;
        Buffer key;
    };
    std::vector<Row> rows;
    rows.reserve(m.entries.size());
    m.entries.each([&](const auto& item) {
        rows.push_back({&item.entry, Encode(item.entry.key)});
    });
    // Sorting by key form makes the bytes independent of the order in which the entries are
    // walked.
    sort_by_map_key(rows.begin(), rows.end(),
                    [](const Row& r) { return key_form(r.e->key, r.key); });
    zorn::Zornizer z;
    for (const Row& r : rows) {
        (void)z.ZornizeAny(zorn::Any(r.key));
        if (r.e->val) {
            (void)z.ZornizeAny(zorn::Any(Encode(*r.e->val)));
        } else {
            z.ZornizeNull();
        }
    }
    return z.Packed();
}

Value CopyMapping(const MappingRecord& m) {
    auto rec = std::make_shared<MappingRecord>(m.type->Copy());
    m.entries.each([&](const auto& item) {
        const MappingRecord::Entry& e = item.entry;
        // Source keys are distinct, so add suffices, and the stored hash and digest save computing
        // them again. Absent values stay absent in the copy.
        rec->entries.add(item.key, item.hash,
                         {Copy(e.key), e.val ? std::optional<Value>(Copy(*e.val)) : std::nullopt},
                         item.digest);
    });
    return Value::Ref(Form::MemoryMapping, std::move(rec));
}

} // namespace ulvo::runtime::v040::values
