// Classes kept in storage: the field count at the key, field s at H(key) + s.

#include "support/fatal.h"
#include "ulvo/runtime/v032/values/access.h"
#include "ulvo/runtime/v032/values/class.h"
#include "ulvo/runtime/v032/values/storage.h"

namespace ulvo::runtime::v032::values {

using exception::Builtin;
using exception::NewException;
using exception::NewExceptionf;

namespace {

// Gives a mutable record even from a const Value, which is how the functions below change the
// cache through a const handle.
StorageClassRecord& rec(const Value& c) {
    return c.ref<StorageClassRecord>();
}

// The slot must be one the class type has. Callers compare it with ClassFieldCount, loop below
// that count, or take it from a memory class of the same type.
const datatypes::TypeField& field(const StorageClassRecord& r, uint8_t slot) {
    return *static_cast<const datatypes::ClassType&>(*r.type).fields()->at(slot);
}

// The field's storage form: the cached one, else made anew and not cached.
ValueResult get(const StorageClassRecord& r, uint8_t slot) {
    // A cached field is a pending change, so it must win over a fresh view of the slot, which
    // would not show it.
    if (auto it = r.cache.find(slot); it != r.cache.end()) {
        return it->second.item;
    }
    const auto& h = r.handler;
    auto v = NewStorageRegister(field(r, slot).Type, h.StorageSlot(),
                                state::ClassField{slot}.Apply(h.StorageKey()), h.FuelDriver());
    if (!v) {
        return raise(NewException(Builtin::ValueError, v.error().message()));
    }
    return std::move(*v);
}

} // namespace

// Nothing is read from the slot here, so this cannot fail and returns a plain Value where the list
// constructors return a Result.
Value NewStorageClass(const DatatypePtr& type, const StorageHandler& h) {
    return Value::Ref(Form::StorageClass, std::make_shared<StorageClassRecord>(type, h));
}

ValueResult StorageClassGet(const Value& c, uint8_t slot) {
    // Slots count from 0: with three fields, 2 is the last one and 3 is refused.
    if (slot >= ClassFieldCount(c)) {
        return raise(NewExceptionf(Builtin::AccessError, "invalid class field: &%v", slot));
    }
    return get(rec(c), slot);
}

Raised StorageClassSet(const Value& c, uint8_t slot, const Value& v) {
    if (slot >= ClassFieldCount(c)) {
        return NewExceptionf(Builtin::AccessError, "invalid field slot: &%v", slot);
    }
    auto& r = rec(c);
    const DatatypePtr& t = field(r, slot).Type;
    // Compared before fitting, so a value of another type never reaches the field's key.
    if (!t->Equals(*Type(v))) {
        return NewExceptionf(Builtin::TypeError, "invalid field value: not a %v", t->String());
    }
    const auto& h = r.handler;
    auto fitted = FitIntoStorable(v, h.StorageSlot(), state::ClassField{slot}.Apply(h.StorageKey()),
                                  h.FuelDriver());
    if (!fitted) {
        return std::move(fitted.error());
    }
    // Runs only once the value has been fitted, so a refused set leaves an earlier pending change
    // in place. The slot itself is written by StorageClassStore.
    r.cache[slot] = {cacheClass::cacheModified, std::move(*fitted)};
    return std::nullopt;
}

Raised StorageClassDisperse(const Value& memory, const Value& target) {
    if (target.form() != Form::StorageClass) {
        return NewException(Builtin::ValueError, "storable is not a storage class");
    }
    auto& t = rec(target);
    const auto& m = memory.ref<ClassRecord>();
    if (!m.type->Equals(*t.type)) {
        return NewException(Builtin::TypeError, "storable class must be the same type");
    }
    // Walks only the fields the memory class holds; one it lacks leaves the target's field as it
    // is.
    for (const auto& [slot, v] : m.values) {
        if (!v.has(Dispersable)) {
            return NewExceptionf(Builtin::StorageError, "class has non-dispersable value at %v",
                                 slot);
        }
        // Starts from the pending form if there is one, so a dispersal adds to earlier changes of
        // that field.
        auto f = get(t, slot);
        if (!f) {
            return std::move(f.error());
        }
        if (auto x = DisperseInto(v, *f)) {
            return x;
        }
        // Since get does not cache, the field must be entered here or Store would not see it. A
        // refusal at slot 2 leaves slots 0 and 1 already marked as modified.
        t.cache[slot] = {cacheClass::cacheModified, std::move(*f)};
    }
    return std::nullopt;
}

ValueResult StorageClassGather(const Value& c) {
    auto& r = rec(c);
    auto out = std::make_shared<ClassRecord>(r.type);
    const uint8_t n = ClassFieldCount(c);
    for (uint8_t s = 0; s < n; ++s) {
        // Reads through the cache, so the memory copy includes changes not yet stored.
        auto f = get(r, s);
        if (!f) {
            return f;
        }
        if (!f->has(Gatherable)) {
            return raise(NewException(Builtin::StorageError, "class has non-gatherable value"));
        }
        auto g = Gather(*f);
        if (!g) {
            return g;
        }
        out->values.emplace(s, std::move(*g));
    }
    return Value::Ref(Form::MemoryClass, std::move(out));
}

Raised StorageClassSweep(const Value& c) {
    auto& r = rec(c);
    const uint8_t n = ClassFieldCount(c);
    // The fields are collected and checked in a first pass and swept in a second, so a field that
    // fails a check stops the call before anything is swept.
    std::vector<Value> fields;
    fields.reserve(n);
    for (uint8_t s = 0; s < n; ++s) {
        auto f = get(r, s);
        if (!f) {
            return std::move(f.error());
        }
        if (!f->has(Sweepable)) {
            return NewException(Builtin::StorageError, "class has non-gatherable value");
        }
        // The count includes pending changes: a mapping stored with 2 entries of which both were
        // deleted counts 2 - 2 = 0 and passes.
        if (f->form() == Form::StorageMapping && f->ref<StorageMappingRecord>().count() != 0) {
            return NewException(Builtin::TypeError, "unable to sweep inner value");
        }
        fields.push_back(std::move(*f));
    }
    // A refusal further down is reported, not passed over.
    for (const Value& f : fields) {
        if (auto x = Sweep(f)) {
            return x;
        }
    }
    // The base key goes last, so the field count is still there when sweeping a field fails.
    if (!r.handler.SlotSweep()) {
        return NewException(Builtin::RuntimeFailure, "failed to sweep base key");
    }
    return std::nullopt;
}

Raised StorageClassStore(const Value& c) {
    auto& r = rec(c);
    // The count depends only on the type, so it is written once, when the key does not exist yet;
    // later stores leave it alone.
    if (!r.handler.StorageSlot().Exists(r.handler.StorageKey())) {
        if (!detail::WriteCount(r.handler, ClassFieldCount(c))) {
            return NewException(Builtin::StorageError, "failed to store class size");
        }
    }
    // No function here marks a field as deleted, so such an entry means a broken cache. The check
    // precedes the walk, so no field is stored before it is found.
    for (const auto& [_, e] : r.cache) {
        if (e.class_ == cacheClass::cacheDeleted) {
            velk::support::fatal("classes cannot be deleted");
        }
    }
    return detail::WalkCache(r.cache);
}

} // namespace ulvo::runtime::v032::values
