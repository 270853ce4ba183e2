/*
 * Keeps a class value in memory as a sparse map from slot to value, and turns it to and from a
 * document keyed by field name. NewMemoryClass fills the map through decodeSlotted, ClassSet adds
 * to it, and ClassGet makes up a zero value for a slot that has no entry. The type's field table
 * links names, slots and types, and both accessors check the slot against ClassFieldCount before
 * they touch that table.
 */
#include "ulvo/runtime/v032/values/class.h"

#include "ulvo/runtime/common/call_memory.h"
#include "ulvo/runtime/common/format.h"
#include "ulvo/runtime/zorn/older.h"

namespace ulvo::runtime::v032::values {

using exception::NewException;
using exception::NewExceptionf;
using Err = exception::Builtin;

namespace {

ClassRecord& rec(const Value& c) {
    return c.ref<ClassRecord>();
}

// Both forms of a class.
const TypeFields* fields_of(const Value& c) {
    // Goes through the TypedRecord base, so it also serves a class whose record is not a
    // ClassRecord, which rec requires. The pointer may be null, and callers allow for that.
    return static_cast<const datatypes::ClassType&>(*c.ref<TypedRecord>().type).fields().get();
}

Value make(DatatypePtr type) {
    return Value::Ref(Form::MemoryClass, std::make_shared<ClassRecord>(std::move(type)));
}

} // namespace

Result<std::map<uint8_t, Value>> decodeSlotted(std::span<const uint8_t> data,
                                               const TypeFields* fields) {
    zorn::Document doc;
    if (auto r = zorn::older::Dezornize(&doc, data); !r) {
        return pass(r.error());
    }
    std::map<uint8_t, Value> out;
    for (const auto& [name, raw] : doc.entries()) {
        // Without a field table no name has a slot, so a document with an entry fails while an
        // empty one gives an empty map.
        auto slot = fields ? fields->slot_of(name) : std::nullopt;
        if (!slot) {
            return tl::unexpected(
                plain_error(format("invalid data for field '%v': no such field", name)));
        }
        auto v = NewMemoryRegister(fields->at(*slot)->Type, raw.bytes());
        if (!v) {
            return tl::unexpected(v.error());
        }
        out.insert_or_assign(*slot, std::move(*v));
    }
    return out;
}

Result<Value> NewMemoryClass(const DatatypePtr& type,
                             std::optional<std::span<const uint8_t>> data) {
    Value c = make(type);
    if (data) {
        auto values = decodeSlotted(*data, fields_of(c));
        if (!values) {
            return tl::unexpected(values.error());
        }
        rec(c).values = std::move(*values);
    }
    return c;
}

uint8_t ClassFieldCount(const Value& c) {
    const TypeFields* f = fields_of(c);
    return static_cast<uint8_t>(f ? f->size() : 0);
}

ValueResult ClassGet(const Value& c, uint8_t slot) {
    // A null field table counts as 0 fields, so this test also guards the at() further down. With
    // 3 fields, slots 0 to 2 pass and slot 3 raises.
    if (slot >= ClassFieldCount(c)) {
        return raise(NewExceptionf(Err::AccessError, "invalid class field: &%v", slot));
    }
    const auto& values = rec(c).values;
    if (auto it = values.find(slot); it != values.end()) {
        return it->second;
    }
    auto zero = NewMemoryRegister(fields_of(c)->at(slot)->Type, std::nullopt);
    if (!zero) {
        return raise(NewException(Err::ValueError, zero.error().message()));
    }
    return std::move(*zero);
}

Raised ClassSet(const Value& c, uint8_t slot, const Value& v) {
    if (slot >= ClassFieldCount(c)) {
        return NewExceptionf(Err::AccessError, "invalid field slot: &%v", slot);
    }
    const DatatypePtr& t = fields_of(c)->at(slot)->Type;
    if (!t->Equals(*Type(v))) {
        return NewExceptionf(Err::TypeError, "invalid field value: not a %v", t->String());
    }
    if (!v.has(Memorable)) {
        return NewException(Err::NotImplemented, "invalid field value: must be memorable");
    }
    // Asked after the type checks, so a wrong value is reported as such even when memory is full.
    // Replacing a slot that is already set is refused as well.
    if (call_memory().Full()) {
        return call_memory_exhausted();
    }
    rec(c).values.insert_or_assign(slot, v);
    return std::nullopt;
}

Value ClassCopy(const Value& c) {
    Value out = make(rec(c).type->Copy());
    for (const auto& [slot, v] : rec(c).values) {
        rec(out).values.emplace(slot, Copy(v));
    }
    return out;
}

Buffer ClassData(const Value& c) {
    zorn::Document doc;
    const TypeFields* f = fields_of(c);
    // Unset fields write no entry, so decodeSlotted leaves them unset when it reads the bytes
    // back.
    for (const auto& [slot, v] : rec(c).values) {
        doc.SetRaw(f->at(slot)->Name, zorn::Raw(Data(v)));
    }
    return doc.Bytes();
}

} // namespace ulvo::runtime::v032::values
