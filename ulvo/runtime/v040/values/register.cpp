/*
 * Turns encoded bytes or a storage slot into runtime values by type, and fits values and whole
 * sets of registers to their declared types. Memory values go through NewMemoryElement, which
 * decodes primitives here and hands containers to their own constructors. NewStorageRegister reads
 * the slot first, decodes a primitive and wraps it in a record bound to its slot and base key,
 * while containers are opened lazily from the same place. Register sets build on the memory path:
 * a document becomes one register per field, and validation checks types and can fill gaps with
 * defaults.
 */
#include <cstdint>
#include <utility>

#include "ulvo/runtime/common/sole_record.h"
#include "ulvo/runtime/common/stored_word.h"
#include "ulvo/runtime/common/u256_zorn.h"
#include "ulvo/runtime/v040/values/class.h"
#include "ulvo/runtime/v040/values/list.h"
#include "ulvo/runtime/v040/values/mapping.h"
#include "ulvo/runtime/v040/values/value.h"
#include "ulvo/runtime/zorn/dezornizer.h"

namespace ulvo::runtime::v040::values {

using datatypes::Kind;
using exception::Builtin;
using exception::NewException;

namespace {

// Memory and storage registers name their failures a little differently.
struct DecodeTexts {
    // Error text for bytes that fail to decode.
    const char* bytes;
    // When true, the identifier error carries the decoder's own message; when false it is a fixed
    // text.
    bool identifier_cause;
    // Takes the primitive's name as its one argument.
    const char* non_declarable;
    // Takes the number of the datatype's kind, not its name.
    const char* unsupported;
};
constexpr DecodeTexts memory_texts{"data does not decode to bytes", true,
                                   "cannot generate memory register for non-declarable: %v",
                                   "unsupported datatype for memory register generation: "
                                   "datatypes.Kind(%d)"};
constexpr DecodeTexts storage_texts{"data does not decode to a bytes", false,
                                    "cannot generate storage register for non-declarable: %v",
                                    "unsupported datatype for storage register generation: "
                                    "datatypes.Kind(%d)"};

// Makes an error from the text alone. The second argument is whatever result failed at the call;
// its cause does not reach the message.
template <class T> tl::unexpected<Error> fail(const char* text, const T&) {
    return tl::unexpected(Error(std::string(text)));
}

// Decodes one primitive, or gives its default when `data` is empty as an optional. Present data
// that holds no bytes is not the same as no data: it goes to the decoder.
Result<Value> decode_primitive(Primitive p, std::optional<std::span<const uint8_t>> data,
                               const DecodeTexts& texts) {
    // These three can't be declared, so they are refused before the data is looked at, even when a
    // default is asked for.
    switch (p) {
    case Primitive::Null:
    case Primitive::Ptr:
    case Primitive::Cargs:
        return tl::unexpected(Error::format(texts.non_declarable, datatypes::primitive_string(p)));
    default:
        break;
    }
    // No data means the type's zero value: false, 0, empty bytes or string, ZeroID. Bytes come out
    // empty here, not absent, unlike an encoded null further down.
    if (!data) {
        switch (p) {
        case Primitive::Bool:
            return Value::Bool(false);
        case Primitive::Bytes:
            return NewBytes({});
        case Primitive::String:
            return NewString({});
        case Primitive::Identifier:
            return Value::Identifier(ZeroID);
        case Primitive::U64:
            return Value::U64(0);
        case Primitive::I64:
            return Value::I64(0);
        default:
            return Value::U256(Zero256);
        }
    }
    // Identifiers are decoded straight into a fixed 32-byte value, without the Dezornizer the
    // other primitives share.
    if (p == Primitive::Identifier) {
        Bytes32 id = ZeroID;
        if (auto r = zorn::Dezornize(&id, *data); !r) {
            if (!texts.identifier_cause) {
                return fail("data does not decode to an identifier", r);
            }
            return tl::unexpected(Error::format("data does not decode to an identifier: %v",
                                                Error(r.error()).message()));
        }
        return Value::Identifier(id);
    }
    // Read in place: every value read is a copy.
    auto d = zorn::Dezornizer::make(*data, zorn::make_config({}), true);
    switch (p) {
    // With no decoder, `v` holds a placeholder false so that one check can cover both failures;
    // that false is never returned.
    case Primitive::Bool: {
        auto v = d ? d->DezornizeBool() : tl::expected<bool, zorn::Error>(false);
        if (!d || !v) {
            return fail("data does not decode to a boolean", v);
        }
        return Value::Bool(*v);
    }
    case Primitive::Bytes: {
        if (!d) {
            return fail(texts.bytes, d);
        }
        auto v = d->DezornizeBytes();
        if (!v) {
            return fail(texts.bytes, v);
        }
        // An encoded null yields an absent value, which stays distinct from bytes of length zero.
        return *v ? NewBytes(std::move(**v)) : AbsentBytes();
    }
    case Primitive::String: {
        if (!d) {
            return fail("data does not decode to a string", d);
        }
        auto v = d->DezornizeString();
        if (!v) {
            return fail("data does not decode to a string", v);
        }
        return NewString(std::move(*v));
    }
    case Primitive::U64: {
        if (!d) {
            return fail("data does not decode to a u64", d);
        }
        auto v = d->DezornizeUint64();
        if (!v) {
            return fail("data does not decode to a u64", v);
        }
        return Value::U64(*v);
    }
    case Primitive::I64: {
        if (!d) {
            return fail("data does not decode to a i64", d);
        }
        auto v = d->DezornizeInt64();
        if (!v) {
            return fail("data does not decode to a i64", v);
        }
        return Value::I64(*v);
    }
    // U256 is what remains, since the non-declarable primitives and identifiers have already
    // returned.
    default: {
        if (!d) {
            return fail("data does not decode to a u256", d);
        }
        auto v = dezornize_u256(*d);
        if (!v) {
            return fail("data does not decode to a u256", v);
        }
        return Value::U256(*v);
    }
    }
}

// A stored value: a word read in place where it can be, else decoded.
Result<Value> decode_stored(Primitive p, std::span<const uint8_t> data) {
    // The last arm takes any remaining primitive with a word kind as an i64, so a new word kind
    // needs its own arm here. The cast keeps the bits: a word of 18446744073709551615 reads as the
    // i64 value -1.
    const auto kind = runtime::stored_word_kind(p);
    if (const auto w = kind ? runtime::stored_word(*kind, data) : std::nullopt) {
        return p == Primitive::Bool  ? Value::Bool(*w != 0)
               : p == Primitive::U64 ? Value::U64(*w)
                                     : Value::I64(static_cast<int64_t>(*w));
    }
    // Both a primitive without a word kind and data that can't be read as a word end up here, so
    // malformed words get the usual decode errors.
    return decode_primitive(p, data, storage_texts);
}

Result<Value> unsupported(const datatypes::Datatype& t, const DecodeTexts& texts) {
    return tl::unexpected(Error::format(texts.unsupported, static_cast<int64_t>(t.kind())));
}

} // namespace

// Builds a memory value of any supported type. Primitives are settled first and ignore `depth`;
// containers receive it unchanged, so counting the nesting is left to their constructors.
Result<Value> NewMemoryElement(const DatatypePtr& type,
                               std::optional<std::span<const uint8_t>> data, int depth) {
    if (auto p = datatypes::primitive_of(*type)) {
        return decode_primitive(*p, data, memory_texts);
    }
    switch (type->kind()) {
    case datatypes::Kind::Array: {
        const auto& a = static_cast<const datatypes::ArrayType&>(*type);
        return NewMemoryArray(a.elem(), a.size(), data, depth);
    }
    case datatypes::Kind::Varray:
        return NewMemoryVarrayOfType(std::static_pointer_cast<const datatypes::VarrayType>(type),
                                     data, depth);
    case datatypes::Kind::Mapping: {
        const auto& m = static_cast<const datatypes::MappingType&>(*type);
        return NewMemoryMapping(m.key(), m.val(), data, depth);
    }
    case datatypes::Kind::Class:
        return NewMemoryClass(type, data, depth);
    default:
        return unsupported(*type, memory_texts);
    }
}

// A register is the outermost value, so its nesting starts at 0.
Result<Value> NewMemoryRegister(const DatatypePtr& type,
                                std::optional<std::span<const uint8_t>> data) {
    return NewMemoryElement(type, data, 0);
}

// An exception that is already one keeps its own kind; `kind` is used only for a plain error. So a
// slot failure met while loading a list element stays the slot's exception, though the list asks
// for ValueError.
Exception ToException(const LoadError& e, Builtin kind) {
    if (const auto* x = std::get_if<Exception>(&e)) {
        return *x;
    }
    return NewException(kind, std::get<Error>(e).message());
}

// Opens the value of `type` kept at `base`. The slot is read before the type is examined, so a
// slot failure is reported for containers too, although they don't use the data read here.
tl::expected<Value, LoadError> NewStorageRegister(const DatatypePtr& type, Slot* slot,
                                                  const runtime::U256& base) {
    // Static, so the span taken from it below never outlives its bytes.
    static const Buffer null_data{0x00};
    auto stored = slot->get(base);
    // A missing key is not a failure: it means the value was never written, and reading goes on
    // with the null record.
    if (!stored && !storage::is_missing_key(stored.error())) {
        return tl::unexpected(LoadError(stored.error()));
    }
    // The span borrows from `stored`, which must stay alive until the decoding below is done. An
    // empty record is treated like a missing one.
    std::span<const uint8_t> data = stored && !stored->empty()
                                        ? std::span<const uint8_t>(*stored)
                                        : std::span<const uint8_t>(null_data);
    auto p = datatypes::primitive_of(*type);
    // Containers keep their contents under further keys, so they get the slot and base and load
    // their parts when asked.
    if (!p) {
        switch (type->kind()) {
        case Kind::Array: {
            const auto& a = static_cast<const datatypes::ArrayType&>(*type);
            return NewStorageArray(a.elem(), a.size(), slot, base);
        }
        case Kind::Varray:
            return NewStorageVarray(static_cast<const datatypes::VarrayType&>(*type).elem(), slot,
                                    base);
        case Kind::Mapping: {
            const auto& m = static_cast<const datatypes::MappingType&>(*type);
            return NewStorageMapping(m.key(), m.val(), slot, base);
        }
        case Kind::Class:
            return NewStorageClass(type, slot, base);
        default:
            break;
        }
        auto e = unsupported(*type, storage_texts);
        return tl::unexpected(LoadError(std::move(e.error())));
    }
    // The result is still a memory value; it becomes a storage value when it is wrapped in the
    // record below.
    auto v = decode_stored(*p, data);
    if (!v) {
        return tl::unexpected(LoadError(std::move(v.error())));
    }
    // The slot keeps the record, to be filled again once the value is let go.
    const Form f = storage_form(v->form());
    return runtime::kept_record<StorageRecord, Value>(slot->kept(), f, Domain{slot, base},
                                                      std::move(*v));
}

// Gives the value that may be kept at `base` of `slot`. A storage value is accepted only when it
// already belongs there: an element opened at index 2 can't be put at index 3, as their domains
// differ. A memory value is recorded into the domain instead.
ValueResult FitIntoStorable(const Value& v, Slot* slot, const runtime::U256& base) {
    if (v.has(Storable)) {
        if (StorageDomain(v).Equal(Domain{slot, base})) {
            return v;
        }
        return raise(NewException(Builtin::StorageError, "storage domain mismatch"));
    }
    if (v.has(Recordable)) {
        return Record(v, Domain{slot, base});
    }
    return raise(NewException(Builtin::NotImplemented, "value is not storable or recordable"));
}

namespace fields_check {

// Each field's register against its type; `fill(r, field)` gives a missing register its
// default, or refuses with the error.
template <class Fill>
Result<void> check(const RegisterSet& set, const TypeFields& fields, Fill fill) {
    // Register numbers are field positions, so the order of `fields` decides which register is
    // checked against which type.
    for (std::size_t slot = 0; slot < fields.size(); ++slot) {
        const auto& field = *fields.at(slot);
        const auto r = static_cast<uint8_t>(slot);
        // After a successful fill the register must hold a value, because it is read back and
        // type-checked just below, defaults included.
        if (IsNull(set.Find(r))) {
            if (auto ok = fill(r, slot, field); !ok) {
                return ok;
            }
        }
        const DatatypePtr& got = Type(set.Get(r));
        // Comparing the pointers first skips the structural comparison when both sides share one
        // type object.
        if (got != field.Type && !got->Equals(*field.Type)) {
            return tl::unexpected(
                Error::format("type mismatch for field &%v '%v'. need: %v. got: %v", slot,
                              field.Name, field.Type->String(), got->String()));
        }
    }
    // By now each field has its register, so a larger set holds values that belong to no field.
    // With two fields and registers 0, 1 and 5, both fields pass and this test refuses the set.
    if (set.Size() > fields.size()) {
        return tl::unexpected(Error(std::string("too many values")));
    }
    return {};
}

} // namespace fields_check

Result<void> RegisterSet::Validate(const TypeFields& fields, bool fill) {
    if (!fill) {
        // The const view selects the overload that refuses missing values and can't alter the set.
        return std::as_const(*this).Validate(fields);
    }
    return fields_check::check(
        *this, fields, [&](uint8_t r, std::size_t slot, const auto& field) -> Result<void> {
            auto def = NewMemoryRegister(field.Type, std::nullopt);
            if (!def) {
                return tl::unexpected(Error::format("failed to fill value for &%v '%v': %v", slot,
                                                    field.Name, def.error().message()));
            }
            // Defaults are written as the walk goes, so when a later field fails, the earlier ones
            // stay filled.
            Set(r, std::move(*def));
            return {};
        });
}

Result<void> RegisterSet::Validate(const TypeFields& fields) const {
    return fields_check::check(
        *this, fields, [](uint8_t, std::size_t slot, const auto& field) -> Result<void> {
            return tl::unexpected(
                Error::format("missing value for field &%v '%v'", slot, field.Name));
        });
}

// Encodes registers under their field names. A field without a register is left out rather than
// written as null, and NewRegisterSet would refuse such a document for the missing name.
zorn::Document RegisterSet::IntoDocument(const TypeFields& fields) const {
    zorn::Document doc;
    for (std::size_t slot = 0; slot < fields.size(); ++slot) {
        if (const Value* v = Find(static_cast<uint8_t>(slot))) {
            doc.SetRaw(fields.at(slot)->Name, zorn::Raw(Encode(*v)));
        }
    }
    return doc;
}

// Decodes a document into registers by field name. A null document is accepted only when there are
// no fields.
Result<RegisterSet> NewRegisterSet(const TypeFields& fields, const zorn::Document* doc) {
    RegisterSet set;
    if (doc == nullptr) {
        if (fields.empty()) {
            return set;
        }
        return tl::unexpected(Error(std::string("missing input values")));
    }
    // Together with the lookup below this also catches unknown names: when the document has no
    // more entries than there are fields and each distinct field name is found, no entry is left
    // over.
    if (doc->Size() > fields.size()) {
        return tl::unexpected(Error(std::string("too many input value")));
    }
    for (std::size_t slot = 0; slot < fields.size(); ++slot) {
        const auto& field = *fields.at(slot);
        const zorn::Raw* raw = doc->GetRaw(field.Name);
        // A name that isn't there is an error, while a name whose raw value is absent gets the
        // type's default.
        if (raw == nullptr) {
            return tl::unexpected(Error::format("missing data for '%v'", field.Name));
        }
        auto v = NewMemoryRegister(field.Type,
                                   raw->absent() ? std::nullopt : std::optional(raw->bytes()));
        if (!v) {
            return tl::unexpected(
                Error::format("malformed data for '%v': %v", field.Name, v.error().message()));
        }
        set.Set(static_cast<uint8_t>(slot), std::move(*v));
    }
    return set;
}

} // namespace ulvo::runtime::v040::values
