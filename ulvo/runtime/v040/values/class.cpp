/*
 * Builds, reads, changes, encodes and moves class values in their memory and storage forms. A
 * memory class is a map from field number to value, decoded from a document and encoded back to
 * one. A storage class is a view on a slot: a set field goes into the record's cache, and
 * StorageClassStore later stores the cached writes. DisperseClass carries a memory class into a
 * storage class, and StorageClassGather goes the other way. Field numbers are checked against
 * ClassSize before the descriptor is consulted, because the field lookup relies on that.
 */
#include "ulvo/runtime/v040/values/class.h"

#include "ulvo/runtime/common/call_memory.h"
#include "ulvo/runtime/v040/values/list.h"
#include "ulvo/runtime/v040/values/mapping.h"
#include "ulvo/runtime/zorn/dezornizer.h"

namespace ulvo::runtime::v040::values {

using exception::Builtin;
using exception::NewException;
using exception::NewExceptionf;

namespace {

// The descriptor must have a field table and slot must be below the field count; callers check the
// range first so that a bad number becomes an access exception.
const datatypes::TypeField& field(const DatatypePtr& type, uint8_t slot) {
    return *ClassTypeOf(type).fields()->at(slot);
}

Exception invalid_field(const char* what, uint8_t slot) {
    return NewExceptionf(Builtin::AccessError, "invalid %v: &%v", what, slot);
}

Exception check_type(const DatatypePtr& type, uint8_t slot, const Value& v) {
    const DatatypePtr& want = field(type, slot).Type;
    if (!Type(v)->Equals(*want)) {
        return NewExceptionf(Builtin::TypeError, "invalid field value: not a %v", want->String());
    }
    return nullptr;
}

// A field of a storage class: the one set in this call, else a fresh storage value.
ValueResult storage_field(StorageClassRecord& c, uint8_t f) {
    // The cached item has to win, since a value made afresh from the slot would not show what was
    // set earlier in the call. A fresh value is not added to the cache, so merely reading a field
    // gives StorageClassStore nothing to write.
    if (auto it = c.cache.find(f); it != c.cache.end()) {
        return it->second.item;
    }
    auto v = NewStorageRegister(field(c.type, f).Type, c.domain.slot, c.field_key(f));
    if (!v) {
        return raise(ToException(v.error(), Builtin::ValueError));
    }
    return std::move(*v);
}

} // namespace

// The cast is unchecked: type must already be known to describe a class.
const datatypes::ClassType& ClassTypeOf(const DatatypePtr& type) {
    return static_cast<const datatypes::ClassType&>(*type);
}

uint8_t ClassSize(const DatatypePtr& type) {
    return static_cast<uint8_t>(ClassTypeOf(type).field_count());
}

// Data names only the fields that have a value, and the others stay missing. For a class with
// fields a, b and c, a document holding just b fills values[1] and nothing else.
Result<Value> NewMemoryClass(const DatatypePtr& type, std::optional<std::span<const uint8_t>> data,
                             int depth) {
    auto rec = std::make_shared<ClassRecord>(type);
    if (data) {
        // The nesting limit is tested only when there is data, as only decoding can recurse
        // through nested input; each field is then decoded one level deeper.
        if (auto ok = CheckNesting(depth); !ok) {
            return tl::unexpected(std::move(ok.error()));
        }
        auto d = zorn::NewDezornizer(*data);
        if (!d) {
            return tl::unexpected(Error(d.error().message()));
        }
        auto doc = d->DezornizeDocument();
        if (!doc) {
            return tl::unexpected(Error(doc.error().message()));
        }
        if (*doc) {
            const auto& fields = ClassTypeOf(type).fields();
            for (const auto& [name, raw] : (*doc)->entries()) {
                // A name the class does not declare fails the whole decode rather than being
                // skipped, and so does any name when the descriptor has no field table.
                auto slot = fields ? fields->slot_of(name) : std::nullopt;
                if (!slot || *slot >= ClassSize(type)) {
                    return tl::unexpected(
                        Error::format("invalid data for field '%v': no such field", name));
                }
                auto v = NewMemoryElement(fields->at(*slot)->Type,
                                          raw.absent() ? std::nullopt : std::optional(raw.bytes()),
                                          depth + 1);
                if (!v) {
                    return tl::unexpected(std::move(v.error()));
                }
                rec->values[*slot] = std::move(*v);
            }
        }
    }
    return Value::Ref(Form::MemoryClass, std::move(rec));
}

tl::expected<Value, LoadError> NewStorageClass(const DatatypePtr& type, Slot* slot,
                                               const runtime::U256& base) {
    auto has = slot->has(base);
    if (!has) {
        return tl::unexpected(LoadError(has.error()));
    }
    // The stored count marks the class as present: a class of three fields puts an encoded 3 at
    // the base key. When the key exists it is left as it is and not read back. The write goes into
    // the slot's buffer, so it reaches the drive only if the slot is saved.
    if (!*has) {
        if (Exception e = slot->set(base, Encode(Value::U64(ClassSize(type))))) {
            return tl::unexpected(
                LoadError(Error::format("failed to store class size: %v", e->error)));
        }
    }
    return Value::Ref(Form::StorageClass,
                      std::make_shared<StorageClassRecord>(Domain{slot, base}, type));
}

ValueResult ClassGetFld(const Value& cls, uint8_t slot) {
    if (cls.form() == Form::StorageClass) {
        auto& c = cls.ref<StorageClassRecord>();
        if (slot >= ClassSize(c.type)) {
            return raise(invalid_field("class field", slot));
        }
        return storage_field(c, slot);
    }
    const auto& c = cls.ref<ClassRecord>();
    if (slot >= ClassSize(c.type)) {
        return raise(invalid_field("class field", slot));
    }
    if (auto it = c.values.find(slot); it != c.values.end()) {
        return it->second;
    }
    // The default is handed out without being put into values, so the field stays missing and
    // EncodeClass still leaves it out until ClassSetFld stores something.
    auto def = NewMemoryRegister(field(c.type, slot).Type, std::nullopt);
    if (!def) {
        return raise(NewException(Builtin::ValueError, def.error().message()));
    }
    return std::move(*def);
}

Exception ClassSetFld(const Value& cls, uint8_t slot, const Value& v) {
    if (cls.form() == Form::StorageClass) {
        auto& c = cls.ref<StorageClassRecord>();
        if (slot >= ClassSize(c.type)) {
            return invalid_field("field slot", slot);
        }
        if (Exception e = check_type(c.type, slot, v)) {
            return e;
        }
        // The value is fitted to the field's own key before the cache is touched, so a value that
        // does not fit leaves any earlier entry in place. Setting a field twice keeps only the
        // last entry.
        auto fit = FitIntoStorable(v, c.domain.slot, c.field_key(slot));
        if (!fit) {
            return fit.error();
        }
        c.cache[slot] = {storage::Op::Write, std::move(*fit)};
        return nullptr;
    }
    auto& c = cls.ref<ClassRecord>();
    if (slot >= ClassSize(c.type)) {
        return invalid_field("class field", slot);
    }
    if (Exception e = check_type(c.type, slot, v)) {
        return e;
    }
    if (!v.has(Memorable)) {
        return NewException(Builtin::NotImplemented, "invalid field value: must be memorable");
    }
    // All the checks come before the assignment, so a refused value leaves the class as it was.
    // Call memory is asked last because a field set for the first time adds a map node.
    if (call_memory().Full()) {
        return ExceptCallMemoryExhausted;
    }
    c.values[slot] = v;
    return nullptr;
}

// Missing fields are not written as defaults; they are simply not in the document, and
// NewMemoryClass leaves them missing again when it decodes the result.
Buffer EncodeClass(const ClassRecord& c) {
    zorn::Document doc;
    for (const auto& [slot, v] : c.values) {
        doc.SetRaw(field(c.type, slot).Name, zorn::Raw(Encode(v)));
    }
    return doc.Bytes();
}

// The descriptor and each held value are copied, so the new class does not share its field map
// with the old one. Missing fields stay missing.
Value CopyClass(const ClassRecord& c) {
    auto rec = std::make_shared<ClassRecord>(c.type->Copy());
    for (const auto& [slot, v] : c.values) {
        rec->values[slot] = Copy(v);
    }
    return Value::Ref(Form::MemoryClass, std::move(rec));
}

// Only fields that have a value in the source are carried over. With values at 0 and 2, field 1 of
// the target keeps what it had. A failure partway leaves the fields before it already dispersed
// and cached.
Exception DisperseClass(const Value& cls, const Value& target) {
    if (target.form() != Form::StorageClass) {
        return NewException(Builtin::ValueError, "storable is not a storage class");
    }
    const auto& src = cls.ref<ClassRecord>();
    auto& t = target.ref<StorageClassRecord>();
    if (!t.type->Equals(*src.type)) {
        return NewException(Builtin::TypeError, "storable class must be the same type");
    }
    for (const auto& [slot, v] : src.values) {
        if (!v.has(Dispersable)) {
            return NewExceptionf(Builtin::StorageError, "class has non-dispersable value at %v",
                                 slot);
        }
        auto el = storage_field(t, slot);
        if (!el) {
            return el.error();
        }
        if (Exception e = Disperse(v, *el)) {
            return e;
        }
        // storage_field may have returned a fresh value that the target does not hold, so it is
        // cached as a write here; otherwise StorageClassStore would pass over it.
        t.cache[slot] = {storage::Op::Write, std::move(*el)};
    }
    return nullptr;
}

// Only cached fields are visited, in ascending field number, and entries that are not writes are
// skipped. The cache is kept, so storing again goes through the same fields again.
Exception StorageClassStore(const Value& cls) {
    for (const auto& [slot, c] : cls.ref<StorageClassRecord>().cache) {
        if (c.kind == storage::Op::Delete) {
            return NewException(Builtin::StorageError, "classes cannot be deleted");
        }
        if (c.kind == storage::Op::Write) {
            if (Exception e = Store(c.item)) {
                return e;
            }
        }
    }
    return nullptr;
}

Exception StorageClassSweep(const Value& cls) {
    auto& c = cls.ref<StorageClassRecord>();
    std::vector<Value> fields;
    // This first pass only collects and checks the fields. An unsuitable one, such as a mapping
    // that still has entries, is therefore refused before any field is swept.
    for (unsigned f = 0; f < ClassSize(c.type); ++f) {
        auto v = ClassGetFld(cls, static_cast<uint8_t>(f));
        if (!v) {
            return v.error();
        }
        if (!v->has(Storable)) {
            return NewException(Builtin::StorageError, "class has non-storable value");
        }
        if (v->form() == Form::StorageMapping && StorageMapSize(*v) != 0) {
            return NewException(Builtin::TypeError, "unable to sweep inner value");
        }
        fields.push_back(std::move(*v));
    }
    for (const Value& v : fields) {
        (void)Sweep(v);
    }
    // The base key goes last. With it gone, NewStorageClass finds the class missing and writes the
    // field count anew.
    if (Exception e = c.domain.slot->del(c.domain.base)) {
        return NewExceptionf(Builtin::StorageError, "failed to sweep base key: %v", e->error);
    }
    return nullptr;
}

ValueResult StorageClassGather(const Value& cls) {
    const auto& c = cls.ref<StorageClassRecord>();
    auto rec = std::make_shared<ClassRecord>(c.type);
    for (unsigned f = 0; f < ClassSize(c.type); ++f) {
        // Reading through ClassGetFld means fields set in this call are gathered from the cache,
        // even before they are stored. Every field gets an entry in the result, unlike a decoded
        // class, which may have gaps.
        auto v = ClassGetFld(cls, static_cast<uint8_t>(f));
        if (!v) {
            return v;
        }
        if (!v->has(Gatherable)) {
            return raise(NewException(Builtin::StorageError, "class has non-gatherable value"));
        }
        auto m = Gather(*v);
        if (!m) {
            return m;
        }
        rec->values[static_cast<uint8_t>(f)] = std::move(*m);
    }
    return Value::Ref(Form::MemoryClass, std::move(rec));
}

} // namespace ulvo::runtime::v040::values
