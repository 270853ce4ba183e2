// Class values, in memory and in storage.

#include <utility>

#include "ulvo/runtime/common/call_memory.h"
#include "ulvo/runtime/v071/values/collection.h"
#include "ulvo/runtime/zorn/dezornizer.h"

namespace ulvo::runtime::v071 {

namespace dt = datatypes;

uint8_t field_count(const dt::ClassType& type) {
    return static_cast<uint8_t>(type.field_count());
}

namespace {

// The slot must already be known to exist: callers here bound it by the field count or by
// `values_.size()`, and `StorageClass::get` leaves that check to its own callers.
const dt::TypeField& field_at(const dt::ClassType& type, uint8_t slot) {
    return *type.fields()->at(slot);
}

Exception invalid_field(uint8_t slot) {
    return NewExceptionf(Builtin::AccessError, "invalid class field: &%v", unsigned{slot});
}

Exception field_type_error(const dt::TypeField& f) {
    return NewExceptionf(Builtin::TypeError, "invalid field value: not a %v", f.Type->String());
}

// The size of a class by slot: a present field's own size, else its type's fixed size.
template <class Present> int64_t class_size(const dt::ClassType& type, Present present) {
    // An absent field whose type has no fixed size adds nothing. With a present field of size 10,
    // an absent one of fixed size 8 and an absent one of no fixed size, the sum is 18.
    int64_t size = 0;
    for (unsigned s = 0; s < field_count(type); ++s) {
        if (const Register* v = present(static_cast<uint8_t>(s))) {
            size += v->value_size().size;
        } else if (auto [fixed, ok] = datatypeFixedSize(field_at(type, s).Type.get()); ok) {
            size += fixed;
        }
    }
    return size;
}

} // namespace

// --- memory ----------------------------------------------------------------------------

MemoryClass::MemoryClass(std::shared_ptr<const dt::ClassType> type, std::vector<RegisterPtr> values)
    : Register(CapsMemory | CapDispersable | CapFieldable | CapSizeable | CapMethodable),
      type_(std::move(type)), values_(std::move(values)) {
    // Pads a short list with empty pointers and cuts a long one, so `values_` has one entry per
    // slot. The methods below rely on this when they use `values_.size()` as the bound for slots.
    values_.resize(field_count(descriptor()));
}

ValueSize MemoryClass::value_size() const {
    auto size = class_size(descriptor(), [&](uint8_t s) { return values_[s].get(); });
    return {Kind::Class, size, Primitive::Null, false};
}

RegisterPtr MemoryClass::Copy() const {
    // The entries are charged before the new list is reserved. Copy returns a bare register, so it
    // has no way to report a refusal to its caller.
    call_memory().Force(values_.size() * kEntryBytes);
    std::vector<RegisterPtr> values;
    values.reserve(values_.size());
    for (const auto& v : values_) {
        // Each field copies itself, so the two classes share no field register. An absent field
        // stays absent and is not turned into a zero value.
        values.push_back(v ? v->Copy() : nullptr);
    }
    return std::make_shared<MemoryClass>(
        std::static_pointer_cast<const dt::ClassType>(type_->Copy()), std::move(values));
}

Buffer MemoryClass::Encode() const {
    zorn::Document doc;
    for (std::size_t s = 0; s < values_.size(); ++s) {
        // Absent fields are left out of the document altogether; `decodeSlotted` then gives no
        // entry for them, and they are absent again after a round trip.
        if (values_[s]) {
            doc.SetRaw(field_at(descriptor(), static_cast<uint8_t>(s)).Name,
                       zorn::Raw(values_[s]->Encode()));
        }
    }
    return doc.Bytes();
}

Plain MemoryClass::Norm() const {
    PlainFields out;
    for (std::size_t s = 0; s < values_.size(); ++s) {
        if (values_[s]) {
            out.insert_or_assign(field_at(descriptor(), static_cast<uint8_t>(s)).Name,
                                 values_[s]->Norm());
        }
    }
    return {std::move(out)};
}

ValueResult MemoryClass::GetFld(uint8_t slot) {
    if (slot >= values_.size()) {
        return raise(invalid_field(slot));
    }
    // A present field is handed out by reference, so a change made through the result is a change
    // of the class.
    if (values_[slot]) {
        return values_[slot];
    }
    // An absent field reads as a new zero value that is not put into `values_`. The field stays
    // absent for Encode and Disperse, and a change to the returned register reaches the class only
    // through SetFld.
    auto zero = NewMemoryRegister(field_at(descriptor(), slot).Type);
    if (!zero) {
        return raise(NewException(Builtin::ValueError, zero.error().message()));
    }
    return std::move(*zero);
}

Exception MemoryClass::SetFld(uint8_t slot, const RegisterPtr& value) {
    if (slot >= values_.size()) {
        return invalid_field(slot);
    }
    if (call_memory().Full()) {
        return ExceptCallMemoryExhausted;
    }
    const auto& f = field_at(descriptor(), slot);
    if (!value || !value->Type()->Equals(*f.Type)) {
        return field_type_error(f);
    }
    // The type check cannot tell a memory form from a storage form, since both carry the same
    // type; the capability decides that.
    if (!value->can(CapMemorable)) {
        return NewException(Builtin::NotImplemented, "invalid field value: must be memorable");
    }
    // Keeps the pointer itself, not a copy: the caller and the class share the value from here on.
    values_[slot] = value;
    return {};
}

Exception MemoryClass::Disperse(Register& target) const {
    auto* t = dynamic_cast<StorageClass*>(&target);
    if (t == nullptr) {
        return NewException(Builtin::ValueError, "storable is not a storage class");
    }
    if (!t->Type()->Equals(*type_)) {
        return NewException(Builtin::TypeError, "storable class must be the same type");
    }
    for (std::size_t s = 0; s < values_.size(); ++s) {
        const RegisterPtr& v = values_[s];
        // Absent fields leave the target's own fields alone. A class holding slots 0 and 2 but not
        // 1 writes those two, and whatever storage has for slot 1 remains.
        if (!v) {
            continue;
        }
        auto slot = static_cast<uint8_t>(s);
        if (!v->can(CapDispersable)) {
            return NewExceptionf(Builtin::StorageError, "class has non-dispersable value at %v", s);
        }
        auto field = t->get(slot);
        if (!field) {
            return std::move(field.error());
        }
        if (auto e = v->Disperse(**field)) {
            return e;
        }
        // `get` does not cache what it loads, so without this mark the filled register would be
        // dropped and Store would never visit it. Marking comes after the field's Disperse
        // succeeds; fields marked before a later failure stay marked.
        t->mark_written(slot, std::move(*field));
    }
    return {};
}

// --- storage ---------------------------------------------------------------------------

StorageClass::StorageClass(std::shared_ptr<const dt::ClassType> type, const Domain& d)
    : Register(CapsStorage | CapFieldable | CapSizeable | CapMethodable), type_(std::move(type)),
      domain_(d) {}

// The count comes from the type; the one stored at the base key is not read back.
uint64_t StorageClass::Size() const {
    return field_count(descriptor());
}

ValueSize StorageClass::value_size() const {
    auto size = class_size(descriptor(), [&](uint8_t s) -> const Register* {
        // Only written fields are in the cache. A field that was merely read counts at its type's
        // fixed size, if it has one.
        auto it = cache_.find(s);
        return it == cache_.end() ? nullptr : it->second.item.get();
    });
    return {Kind::Class, size, Primitive::Null, false};
}

ValueResult StorageClass::get(uint8_t slot) {
    // A written field is found here first, so reads see it before Store has run.
    if (auto it = cache_.find(slot); it != cache_.end()) {
        return it->second.item;
    }
    // Each field has its own key, derived from its slot and the class's base key. SetFld must
    // derive it the same way, or a written field would land where later reads do not look.
    auto v = NewStorageRegister(field_at(descriptor(), slot).Type, domain_.slot,
                                ClassField{slot}.ApplyOn(domain_.base));
    if (!v) {
        return raise(NewException(Builtin::ValueError, v.error().message()));
    }
    return std::move(*v);
}

ValueResult StorageClass::GetFld(uint8_t slot) {
    if (slot >= Size()) {
        return raise(invalid_field(slot));
    }
    return get(slot);
}

Exception StorageClass::SetFld(uint8_t slot, const RegisterPtr& value) {
    if (slot >= Size()) {
        return NewExceptionf(Builtin::AccessError, "invalid field slot: &%v", unsigned{slot});
    }
    const auto& f = field_at(descriptor(), slot);
    if (!value || !value->Type()->Equals(*f.Type)) {
        return field_type_error(f);
    }
    // The value is fitted to a storage form bound to the field's own key before it is cached,
    // because Store later calls Store on the cached item itself.
    auto fitted =
        FitIntoStorable(value, Domain{domain_.slot, ClassField{slot}.ApplyOn(domain_.base)});
    if (!fitted) {
        return std::move(fitted.error());
    }
    mark_written(slot, std::move(*fitted));
    return {};
}

ValueResult StorageClass::Gather() {
    std::vector<RegisterPtr> values;
    for (unsigned s = 0; s < Size(); ++s) {
        // Reading through GetFld makes pending writes part of the gathered class.
        auto v = GetFld(static_cast<uint8_t>(s));
        if (!v) {
            return v;
        }
        if (!(*v)->can(CapGatherable)) {
            return raise(NewException(Builtin::StorageError, "class has non-gatherable value"));
        }
        auto m = (*v)->Gather();
        if (!m) {
            return m;
        }
        // Values are pushed in slot order with none skipped, since MemoryClass takes a value's
        // position as its slot.
        values.push_back(std::move(*m));
    }
    return RegisterPtr(std::make_shared<MemoryClass>(
        std::static_pointer_cast<const dt::ClassType>(type_), std::move(values)));
}

Exception StorageClass::Store() {
    // Entries come in only through `mark_written`, so each is a write and its kind needs no check.
    // The map visits slots in ascending order, stops at the first failure and keeps its entries,
    // so a second Store writes them again.
    for (auto& [slot, c] : cache_) {
        if (auto e = c.item->Store()) {
            return e;
        }
    }
    return {};
}

Exception StorageClass::Sweep() {
    // Works in two passes: every field is loaded and checked before one is swept, so a refused
    // field leaves the whole class in place.
    std::vector<RegisterPtr> fields;
    for (unsigned s = 0; s < Size(); ++s) {
        auto v = GetFld(static_cast<uint8_t>(s));
        if (!v) {
            return std::move(v.error());
        }
        if (!(*v)->can(CapStorable)) {
            return NewException(Builtin::StorageError, "class has non-storable value");
        }
        // A storage mapping with a nonzero size is such a value, and it blocks the sweep of the
        // class around it.
        if ((*v)->holds_entries()) {
            return NewException(Builtin::TypeError, "unable to sweep inner value");
        }
        fields.push_back(std::move(*v));
    }
    for (auto& f : fields) {
        (void)f->Sweep();
    }
    // The base key goes last, and its removal alone decides the result; what the fields' sweeps
    // return is not passed on. With the key gone, NewStorageClass treats the class as new and
    // writes the count again.
    if (auto e = domain_.slot->del(domain_.base)) {
        return NewExceptionf(Builtin::StorageError, "failed to sweep base key: %v", e->error);
    }
    return {};
}

// --- constructors ----------------------------------------------------------------------

Result<std::map<uint8_t, RegisterPtr>> decodeSlotted(std::span<const uint8_t> bytes,
                                                     const TypeFields& fields) {
    std::map<uint8_t, RegisterPtr> out;
    auto d = zorn::NewDezornizer(bytes);
    if (!d) {
        return pass(d.error());
    }
    auto doc = d->DezornizeDocument();
    if (!doc) {
        return pass(doc.error());
    }
    // A null document is not an error: it gives no slots, so all fields of the class are absent.
    if (!*doc) {
        return out;
    }
    for (const auto& [name, raw] : (*doc)->entries()) {
        // Entries are matched by name, so their order in the document does not matter. One unknown
        // name fails the whole decoding, while a field missing from the document simply gets no
        // entry.
        auto slot = fields.slot_of(name);
        if (!slot) {
            return tl::unexpected(
                Error::format("invalid data for field '%v': no such field", name));
        }
        auto v = NewMemoryRegister(fields.at(*slot)->Type, raw.bytes());
        if (!v) {
            return pass(std::move(v.error()));
        }
        out.insert_or_assign(*slot, std::move(*v));
    }
    return out;
}

Result<RegisterPtr> NewMemoryClass(std::shared_ptr<const dt::ClassType> type,
                                   const std::optional<std::span<const uint8_t>>& bytes) {
    // Without bytes each field starts absent, which GetFld reads as a zero value.
    std::vector<RegisterPtr> values(field_count(*type));
    if (bytes) {
        // Stands in for a type that has no field list, so that any named entry is reported as an
        // unknown field instead of a null pointer being followed.
        static const TypeFields none;
        auto slotted = decodeSlotted(*bytes, type->fields() ? *type->fields() : none);
        if (!slotted) {
            return tl::unexpected(std::move(slotted.error()));
        }
        for (auto& [slot, v] : *slotted) {
            if (slot < values.size()) {
                values[slot] = std::move(v);
            }
        }
    }
    return RegisterPtr(std::make_shared<MemoryClass>(std::move(type), std::move(values)));
}

Result<RegisterPtr> NewStorageClass(std::shared_ptr<const dt::ClassType> type, Slot* slot,
                                    const U256& base) {
    // The base key serves as the mark that the class exists. Only its presence is asked for; a
    // stored count is not compared with the type's.
    auto has = stored_in_slot(slot, base);
    if (!has) {
        return tl::unexpected(Error(has.error()->error));
    }
    // A read-only slot cannot take the count; the class reads as it is all the same.
    if (!*has && slot->IsMutable()) {
        // A new class of three fields gets the number 3 stored here, while its fields' keys are
        // left untouched. If the write is refused, no class is returned.
        if (auto e = slot->set(base, encode_u64(field_count(*type)))) {
            return tl::unexpected(Error::format("failed to store class size: %v", e->error));
        }
    }
    return RegisterPtr(std::make_shared<StorageClass>(std::move(type), Domain{slot, base}));
}

} // namespace ulvo::runtime::v071
