/*
 * Builds memory and storage registers from a datatype and holds the rules for passing values
 * between the two forms. NewMemoryRegister and NewStorageRegister switch on the datatype's kind:
 * primitives are decoded here through decode_primitive, while compound kinds go to their own
 * constructors. A memory register starts from encoded bytes or a default, a storage primitive from
 * what its slot holds at a base. FitIntoStorable, Detach and sweepable then work on finished
 * registers. Register sets keep values by slot number, where slot i belongs to the i-th declared
 * field.
 */
#include <optional>
#include <utility>

#include "support/digest.h"
#include "ulvo/runtime/common/disk.h"
#include "ulvo/runtime/common/exact_class.h"
#include "ulvo/runtime/common/stored_word.h"
#include "ulvo/runtime/v083/container.h"
#include "ulvo/runtime/v083/primitive.h"
#include "ulvo/runtime/zorn/bigint.h"
#include "ulvo/runtime/zorn/dezornizer.h"

namespace ulvo::runtime::v083 {

namespace dt = datatypes;
using dt::Kind;

namespace {

// The texts of a failed primitive decode differ between memory and storage registers.
struct DecodeTexts {
    const char* bytes;
    // Whether a failed identifier decode keeps the decoder's own error inside the new one. Other
    // primitives give their fixed text alone under either setting.
    bool wrap_identifier;
};
constexpr DecodeTexts memory_texts{"data does not decode to bytes", true};
constexpr DecodeTexts storage_texts{"data does not decode to a bytes", false};

// Turns a pointer to a concrete register into the base pointer that the result holds, so each case
// of zero_primitive can pass its own type.
template <class T> Result<RegisterPtr> made(std::shared_ptr<T> v) {
    return RegisterPtr(std::move(v));
}

// Reads a big integer and narrows it to 256 bits. Null gives zero; a negative value or a magnitude
// too wide is an error, so 2^256 - 1 fits while 2^256 needs a 33rd byte and fails.
// decode_primitive replaces any error from here with its own text.
Result<U256> decode_u256(zorn::Dezornizer& d) {
    auto v = d.DezornizeBigInt<zorn::BigInt>();
    if (!v) {
        return pass(v.error());
    }
    if (!*v) {
        return U256();
    }
    if (v->value().sign() < 0) {
        return pass(plain_error("u256 can't be negative"));
    }
    // The sign has been ruled out as negative by now, so the magnitude alone is the value.
    Buffer mag;
    zorn::BigIntTraits<zorn::BigInt>::magnitude(v->value(), mag);
    auto n = U256::from_be(mag);
    if (!n) {
        return pass(plain_error("overflow for 256-bit numeric"));
    }
    return *n;
}

// Decodes present bytes into a primitive's value and gives `make` of its memory form; Null
// gives its zero value. The decoder reads the bytes in place, as every value it gives is a copy.
template <class Make>
Result<RegisterPtr> decode_primitive(Primitive p, std::span<const uint8_t> bytes,
                                     const DecodeTexts& texts, const Make& make) {
    auto fail = [](std::string text) -> Result<RegisterPtr> { return pass(plain_error(text)); };
    const char* text = nullptr;
    // Picks the failure text before any decoding and turns away kinds that can't be declared. Past
    // this switch, p is one of the seven kinds listed, which the second switch relies on.
    switch (p) {
    case Primitive::Bool:
        text = "data does not decode to a boolean";
        break;
    case Primitive::Bytes:
        text = texts.bytes;
        break;
    case Primitive::String:
        text = "data does not decode to a string";
        break;
    case Primitive::Identifier:
        text = "data does not decode to an identifier";
        break;
    case Primitive::U64:
        text = "data does not decode to a u64";
        break;
    case Primitive::I64:
        text = "data does not decode to a i64";
        break;
    case Primitive::U256:
        text = "data does not decode to a u256";
        break;
    default:
        return fail("cannot generate memory register for non-declarable: " +
                    std::string(dt::primitive_string(p)));
    }
    auto d = zorn::Dezornizer::make(bytes, zorn::make_config({}), true);
    if (!d) {
        if (p == Primitive::Identifier && texts.wrap_identifier) {
            return pass(Error::wrap(text, Error(d.error())));
        }
        return fail(text);
    }
    switch (p) {
    case Primitive::Bool: {
        auto v = d->DezornizeBool();
        return v ? make(MemoryBool(*v)) : fail(text);
    }
    case Primitive::Bytes: {
        auto v = d->DezornizeBytes();
        if (!v) {
            return fail(text);
        }
        // Null decodes to no value here and becomes an empty buffer, so the register can't tell
        // Null from zero-length bytes.
        return make(MemoryBytes(*v ? std::move(**v) : Buffer{}));
    }
    case Primitive::String: {
        auto v = d->DezornizeString();
        return v ? make(MemoryString(std::move(*v))) : fail(text);
    }
    case Primitive::Identifier: {
        auto v = d->DezornizeBytes32();
        if (!v) {
            if (texts.wrap_identifier) {
                return pass(Error::wrap(text, Error(v.error())));
            }
            return fail(text);
        }
        return make(MemoryIdentifier(*v));
    }
    case Primitive::U64: {
        auto v = d->DezornizeUint64();
        return v ? make(MemoryU64(*v)) : fail(text);
    }
    case Primitive::I64: {
        auto v = d->DezornizeInt64();
        return v ? make(MemoryI64(*v)) : fail(text);
    }
    // Only U256 can get here, since the first switch has returned for every kind outside its list.
    default: {
        auto v = decode_u256(*d);
        return v ? make(MemoryU256(*v)) : fail(text);
    }
    }
}

// The memory form itself, as `decode_primitive` makes it.
constexpr auto memory_form = [](auto&& m) -> Result<RegisterPtr> {
    // The argument is a temporary built by decode_primitive, so moving from it spares a second
    // copy of byte and string contents.
    return RegisterPtr(std::make_shared<std::decay_t<decltype(m)>>(std::move(m)));
};

// Serves the case of no bytes at all, without a decoder. Bytes that hold an encoded Null go
// through decode_primitive instead and reach the same zero value there.
Result<RegisterPtr> zero_primitive(Primitive p) {
    switch (p) {
    case Primitive::Bool:
        return made(MemoryBool::make(false));
    case Primitive::Bytes:
        return made(MemoryBytes::make({}));
    case Primitive::String:
        return made(MemoryString::make({}));
    case Primitive::Identifier:
        return made(MemoryIdentifier::make(ZeroID));
    case Primitive::U64:
        return made(MemoryU64::make(0));
    case Primitive::I64:
        return made(MemoryI64::make(0));
    case Primitive::U256:
        return made(MemoryU256::make(U256()));
    default:
        return tl::unexpected(plain_error("cannot generate memory register for non-declarable: " +
                                          std::string(dt::primitive_string(p))));
    }
}

// Flattens an exception to one line for use inside another's text: kind K, error E and no revert
// give "&{K E false}". The exception must be set, as it is dereferenced.
std::string inner_record(const Exception& e) {
    return "&{" + e->kind + " " + e->error + " " + (e->revert ? "true" : "false") + "}";
}

} // namespace

// BLAKE2b with a 32-byte digest over the encoding exactly as given. Nothing is normalised first,
// so one value encoded in two ways gives two hashes.
Bytes32 hash_of(std::span<const uint8_t> encoding) {
    return velk::support::blake2b_256(encoding);
}

// Absent bytes count as null, and so does an encoded Null. Bytes that the decoder refuses to open
// give false, not an error, so false does not show that they can be decoded.
bool isNull(const std::optional<std::span<const uint8_t>>& bytes) {
    if (!bytes) {
        return true;
    }
    auto d = zorn::Dezornizer::make(*bytes, zorn::make_config({}), true);
    return d && d->IsNull();
}

// Slots match by identifier and scope, so two Slot objects for the same place compare equal. If
// either slot is null, both must be, because neither method can be called on it. The entry flag
// that NewStorageRegister puts in a domain takes no part.
bool Domain::Equal(const Domain& other) const {
    if (slot == nullptr || other.slot == nullptr) {
        return slot == other.slot && base == other.base;
    }
    return slot->Identifier() == other.slot->Identifier() && slot->scope() == other.slot->scope() &&
           base == other.base;
}

// The kind is tested before each static cast, so the cast matches the object's real class.
// Compound constructors receive the bytes unread, absent or not, and decide themselves what to do
// with them. An asset is refused whatever the bytes hold.
Result<RegisterPtr> NewMemoryRegister(const DatatypePtr& type,
                                      const std::optional<std::span<const uint8_t>>& bytes) {
    switch (type->kind()) {
    case Kind::Primitive: {
        auto p = static_cast<const dt::PrimitiveType&>(*type).primitive();
        // No bytes and an encoded Null are separate cases: the first can't fail for a declarable
        // primitive, the second still has to pass the decoder.
        if (!bytes) {
            return zero_primitive(p);
        }
        return decode_primitive(p, *bytes, memory_texts, memory_form);
    }
    case Kind::Array: {
        const auto& a = static_cast<const dt::ArrayType&>(*type);
        return NewMemoryArray(a.elem(), a.size(), bytes);
    }
    case Kind::Varray:
        return NewMemoryVarrayOfType(std::static_pointer_cast<const dt::VarrayType>(type), bytes);
    case Kind::Mapping: {
        const auto& m = static_cast<const dt::MappingType&>(*type);
        return NewMemoryMapping(m.key(), m.val(), bytes);
    }
    case Kind::Class:
        return NewMemoryClass(std::static_pointer_cast<const dt::ClassType>(type), bytes);
    case Kind::Extern:
        return NewMemoryExtern(std::static_pointer_cast<const dt::ExternInterface>(type), bytes);
    case Kind::Asset:
        return tl::unexpected(plain_error("asset can't be created as a new register"));
    default:
        return tl::unexpected(
            plain_error("unsupported datatype for memory register generation: datatypes.Kind(" +
                        std::to_string(static_cast<int64_t>(type->kind())) + ")"));
    }
}

// Builds a zero value with each field and element made. Classes and arrays recurse, and other
// kinds fall to NewMemoryRegister without bytes, so a class of a u64 and an array of two bools
// becomes {0, [false, false]}. The first part that can't be made, such as an asset field, ends the
// whole build with its error.
Result<RegisterPtr> NewExplicitZeroRegister(const DatatypePtr& type) {
    if (type->kind() == Kind::Class) {
        auto c = std::static_pointer_cast<const dt::ClassType>(type);
        std::map<uint8_t, RegisterPtr> values;
        for (std::size_t i = 0; i < c->field_count(); ++i) {
            auto v = NewExplicitZeroRegister(c->fields()->at(i)->Type);
            if (!v) {
                return v;
            }
            values.emplace(static_cast<uint8_t>(i), std::move(*v));
        }
        return NewMemoryClassFromValues(std::move(c), values);
    }
    if (type->kind() == Kind::Array) {
        const auto& a = static_cast<const dt::ArrayType&>(*type);
        std::vector<RegisterPtr> values;
        // The element count comes from the type and may be large, so a failed reservation ends the
        // build before any element is made.
        if (auto r = reserve_elements(values, a.size()); !r) {
            return pass(r.error());
        }
        for (uint64_t i = 0; i < a.size(); ++i) {
            auto v = NewExplicitZeroRegister(a.elem());
            if (!v) {
                return v;
            }
            values.push_back(std::move(*v));
        }
        return NewMemoryArrayFromValues(a.elem(), a.size(), std::move(values));
    }
    return NewMemoryRegister(type);
}

// Primitives are read from the slot and decoded at once; for compound kinds the slot, base and
// entry flag are handed on and nothing is read here. The into argument offers an existing register
// for reuse. It matters only for primitives, and may be null or point to an empty pointer.
LoadResult<RegisterPtr> NewStorageRegister(const DatatypePtr& type, Slot* slot, const U256& base,
                                           bool entry, const RegisterPtr* into) {
    Domain d{slot, base, entry};
    switch (type->kind()) {
    case Kind::Primitive: {
        auto prim = dt::primitive_of(*type);
        // The kind is checked before the read, so a primitive that can't be declared never touches
        // the slot.
        switch (*prim) {
        case Primitive::Bool:
        case Primitive::Bytes:
        case Primitive::String:
        case Primitive::Identifier:
        case Primitive::U64:
        case Primitive::I64:
        case Primitive::U256:
            break;
        default:
            return tl::unexpected(
                plain_error("cannot generate storage register for non-declarable: " +
                            std::string(dt::primitive_string(*prim))));
        }
        // Only a missing key reads as the empty value; any other failure is the slot's.
        auto read = slot->get(base, static_cast<int64_t>(*prim));
        if (!read && !IsNothingStored(read.error())) {
            return tl::unexpected(LoadError(std::move(read.error())));
        }
        // Stands in both for a missing key and for a stored value of zero length, so that each
        // decodes as Null and gives the zero value. It is static because the span below only
        // points at it.
        static constexpr uint8_t null_element[] = {0x00};
        // The span may point into read, which therefore has to stay alive and unchanged until
        // decoding is done.
        const std::span<const uint8_t> bytes =
            read && !read->empty() ? std::span<const uint8_t>(*read) : null_element;
        // The decoded value goes straight into its storage form.
        const auto stored = [&d, into](auto&& m) -> Result<RegisterPtr> {
            using S = StoragePrimitive<std::decay_t<decltype(m)>>;
            // Reuse needs the exact storage class for this value, as the static cast would be
            // wrong for any other. The register is then rebound in place and the same pointer
            // returned, so every holder of it sees the new domain and value. Otherwise a new
            // register is made.
            if (into != nullptr && *into && is_exactly<S>(**into)) {
                static_cast<S&>(**into).rebind(d, m);
                return *into;
            }
            return RegisterPtr(std::make_shared<S>(d, m));
        };
        // A short way for kinds with a one-word form, which skips the decoder. If the kind has no
        // such form, or stored_word gives nothing for these bytes, control falls through to
        // decode_primitive.
        const auto kind = stored_word_kind(*prim);
        if (const auto w = kind ? stored_word(*kind, bytes) : std::nullopt) {
            switch (*prim) {
            case Primitive::Bool:
                // Dereferencing the result without a test is sound because both paths of stored
                // return a register and never an error.
                return std::move(*stored(MemoryBool(*w != 0)));
            case Primitive::U64:
                return std::move(*stored(MemoryU64(*w)));
            default:
                // The word carries the integer's 64 bits unsigned, so a word of all ones turns
                // into -1.
                return std::move(*stored(MemoryI64(static_cast<int64_t>(*w))));
            }
        }
        auto v = decode_primitive(*prim, bytes, storage_texts, stored);
        if (!v) {
            return tl::unexpected(LoadError(std::move(v.error())));
        }
        return std::move(*v);
    }
    case Kind::Array: {
        const auto& a = static_cast<const dt::ArrayType&>(*type);
        return NewStorageArray(a.elem(), a.size(), slot, base, entry);
    }
    case Kind::Varray:
        return NewStorageVarray(static_cast<const dt::VarrayType&>(*type).elem(), slot, base,
                                entry);
    case Kind::Mapping: {
        const auto& m = static_cast<const dt::MappingType&>(*type);
        return NewStorageMapping(m.key(), m.val(), slot, base, entry);
    }
    case Kind::Class:
        return NewStorageClass(std::static_pointer_cast<const dt::ClassType>(type), slot, base,
                               entry);
    case Kind::Asset:
        return tl::unexpected(plain_error("asset can't be stored"));
    default:
        return tl::unexpected(
            plain_error("unsupported datatype for storage register generation: datatypes.Kind(" +
                        std::to_string(static_cast<int64_t>(type->kind())) + ")"));
    }
}

// Gives a value that may live at the domain. One already in storage must be bound to an equal
// domain and is never moved or copied from elsewhere; a memory value is recorded into the domain.
// The storable test comes first, so a register offering both interfaces is judged by its domain
// alone. The value must not be null.
ValueResult FitIntoStorable(const RegisterPtr& value, const Domain& domain) {
    if (Storable* s = value->as_storable()) {
        if (s->StorageDomain().Equal(domain)) {
            return value;
        }
        return raise(NewException(Builtin::StorageError, "storage domain mismatch"));
    }
    if (Recordable* r = value->as_recordable()) {
        auto rec = r->Record(domain);
        if (!rec) {
            return raise(NewException(Builtin::StorageError,
                                      "value dispersion failed: " + inner_record(rec.error())));
        }
        return std::move(*rec);
    }
    return raise(NewException(Builtin::NotImplemented, "value is not storable or recordable"));
}

// Swaps a gatherable primitive for the result of its Gather call. An empty pointer and compound
// values come back unchanged, so a compound storage register is still the same shared object
// afterwards.
ValueResult Detach(const RegisterPtr& value) {
    if (!value) {
        return value;
    }
    if (Gatherable* g = value->as_gatherable(); g && value->Type()->kind() == Kind::Primitive) {
        return g->Gather();
    }
    return value;
}

// Treats an empty pointer and the Null value alike, so callers need one test for both. Unlike
// isNull, it looks at a register and not at encoded bytes.
bool IsNull(const Register* value) {
    return value == nullptr || dt::is_primitive(*value->Type(), Primitive::Null);
}

// Adds up a type's size in bytes when it is the same for all values. No result means the size
// varies or is not defined here, which differs from a size of 0, as Null has.
std::optional<int64_t> datatypeFixedSize(const dt::Datatype& type) {
    switch (type.kind()) {
    case Kind::Primitive:
        switch (static_cast<const dt::PrimitiveType&>(type).primitive()) {
        case Primitive::Null:
            return 0;
        case Primitive::Bool:
            return 1;
        case Primitive::Identifier:
        case Primitive::U256:
            return 32;
        case Primitive::U64:
        case Primitive::I64:
        case Primitive::Ptr:
            return 8;
        default:
            return std::nullopt;
        }
    // Size times element size: four u64 elements give 4 * 8 = 32. An element without a fixed size
    // leaves the array without one, even at length 0.
    case Kind::Array: {
        const auto& a = static_cast<const dt::ArrayType&>(type);
        auto e = datatypeFixedSize(*a.elem());
        if (!e) {
            return std::nullopt;
        }
        return static_cast<int64_t>(a.size()) * *e;
    }
    // Fields are summed without padding, so a bool and an identifier give 1 + 32 = 33. One string
    // field is enough to leave the class without a fixed size, and a class with no fields gives 0.
    case Kind::Class: {
        const auto& c = static_cast<const dt::ClassType&>(type);
        int64_t sum = 0;
        for (std::size_t i = 0; i < c.field_count(); ++i) {
            auto f = datatypeFixedSize(*c.fields()->at(i)->Type);
            if (!f) {
                return std::nullopt;
            }
            sum += *f;
        }
        return sum;
    }
    default:
        return std::nullopt;
    }
}

namespace {

// Walks the children in order and stops at the first error or the first false. No children means
// true.
template <class Get> tl::expected<bool, Exception> childrenSweepable(uint64_t count, Get get) {
    for (uint64_t i = 0; i < count; ++i) {
        auto child = get(i);
        if (!child) {
            return pass(child.error());
        }
        // A child outside storage is an error and not a plain false. The test has to be made here
        // because sweepable answers true for a register that isn't storable.
        if ((*child)->as_storable() == nullptr) {
            return tl::unexpected(
                NewException(Builtin::StorageError, "container has non-storable value"));
        }
        auto ok = sweepable(**child);
        if (!ok || !*ok) {
            return ok;
        }
    }
    return true;
}

} // namespace

// Descends through classes, arrays and varrays down to their leaves. Primitives give true, so a
// false can only start in a mapping's sweepable_entries and is then passed up unchanged.
tl::expected<bool, Exception> sweepable(Register& storable) {
    Storable* s = storable.as_storable();
    // A swept container is not opened again, so its children are not loaded.
    if (s == nullptr || s->Swept()) {
        return true;
    }
    if (auto* c = dynamic_cast<StorageClass*>(&storable)) {
        return childrenSweepable(c->Size(),
                                 [c](uint64_t i) { return c->GetFld(static_cast<uint8_t>(i)); });
    }
    if (auto* a = dynamic_cast<StorageArray*>(&storable)) {
        return childrenSweepable(a->Size(), [a](uint64_t i) { return a->GetIdx(i); });
    }
    if (auto* v = dynamic_cast<StorageVarray*>(&storable)) {
        return childrenSweepable(v->length(), [v](uint64_t i) { return v->GetIdx(i); });
    }
    if (auto* m = dynamic_cast<StorageMapping*>(&storable)) {
        return m->sweepable_entries();
    }
    return true;
}

// --- receiver and register sets --------------------------------------------------------

Exception Self::Update(const RegisterPtr& value) {
    // An empty exception, as returned at the end, means success. Mutability is tested first, so an
    // immutable self reports that even if the type is wrong as well.
    if (!mutable_) {
        return NewException(Builtin::NonMutableMethod, "cannot mutate method self");
    }
    // Comparing the type pointers first spares the Equals call when both values share one type
    // object.
    if (source->Type() != value->Type() && !source->Type()->Equals(*value->Type())) {
        return NewException(Builtin::TypeError, "method self update with incompatible type");
    }
    // Only the pointer is assigned, so self and the caller hold the same register from here on.
    source = value;
    return {};
}

// Decodes a document's entries into slots in field order, looking each up by name. A missing
// document is accepted only when there are no fields. An entry holding Null is present and is
// passed on to be decoded, while an absent entry is an error.
Result<RegisterSet> NewRegisterSet(const dt::TypeFields& fields, const zorn::Document* doc) {
    RegisterSet set(fields.size());
    if (doc == nullptr) {
        if (fields.empty()) {
            return set;
        }
        return tl::unexpected(plain_error("missing input values"));
    }
    // Together with the lookup by name below, this rejects unknown entries: for fields a and b,
    // {a, b, c} fails here, and {a, c} passes here but fails for the missing b.
    if (doc->Size() > fields.size()) {
        return tl::unexpected(plain_error("too many input values"));
    }
    for (std::size_t i = 0; i < fields.size(); ++i) {
        const auto* f = fields.at(i);
        const auto* raw = doc->GetRaw(f->Name);
        if (raw == nullptr) {
            return tl::unexpected(plain_error("missing data for '" + f->Name + "'"));
        }
        auto v = NewMemoryRegister(f->Type, raw->bytes());
        if (!v) {
            return tl::unexpected(
                plain_error("malformed data for '" + f->Name + "': " + v.error().message()));
        }
        set.set(static_cast<uint8_t>(i), std::move(*v));
    }
    return set;
}

// Checks each slot against its field and, if fill is set, puts a default in place of missing or
// Null values. Filling happens during the walk, so when a later field fails, the earlier slots
// stay filled.
Result<void> RegisterSet::validate(const dt::TypeFields& fields, bool fill) {
    for (std::size_t i = 0; i < fields.size(); ++i) {
        const auto* f = fields.at(i);
        auto slot = static_cast<uint8_t>(i);
        // Made only for an error.
        auto label = [&] { return std::string("&") + std::to_string(i) + " '" + f->Name + "'"; };
        // A word is of its kind's primitive type, without the register made.
        if (const Word* w = word(slot)) {
            if (!dt::is_primitive(*f->Type, w->kind)) {
                return tl::unexpected(plain_error("type mismatch for field " + label() +
                                                  ". need: " + f->Type->String() +
                                                  ". got: " + dt::primitive(w->kind)->String()));
            }
            continue;
        }
        const RegisterPtr& r = get(slot);
        // An explicit Null is handled as if the slot were empty, so without fill it is reported as
        // missing and not as a type mismatch.
        if (IsNull(r.get())) {
            if (!fill) {
                return tl::unexpected(plain_error("missing value for field " + label()));
            }
            auto z = NewMemoryRegister(f->Type);
            if (!z) {
                return tl::unexpected(plain_error("failed to fill value for " + label() + ": " +
                                                  z.error().message()));
            }
            set(slot, std::move(*z));
            continue;
        }
        if (r->Type() != f->Type && !r->Type()->Equals(*f->Type)) {
            return tl::unexpected(plain_error("type mismatch for field " + label() + ". need: " +
                                              f->Type->String() + ". got: " + r->Type()->String()));
        }
    }
    // The loop visits declared slots only, so values beyond the last field show up in the count
    // alone.
    if (count() > fields.size()) {
        return tl::unexpected(plain_error("too many values"));
    }
    return {};
}

// Encodes the slots under their field names. One value that can't be encoded fails the whole call,
// and no partial document is returned.
tl::expected<zorn::Document, Error> RegisterSet::IntoDocument(const dt::TypeFields& fields) const {
    zorn::Document doc;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        const RegisterPtr& r = get(static_cast<uint8_t>(i));
        // An empty slot is left out of the document, not written as Null. NewRegisterSet would
        // report such a field as missing if it read the document back.
        if (!r) {
            continue;
        }
        const Encodable* e = r->as_encodable();
        if (e == nullptr) {
            // A compound storage value or an internal value has no encoding of its own.
            return tl::unexpected(
                plain_error("output value for '" + fields.at(i)->Name + "' cannot be encoded"));
        }
        doc.SetRaw(fields.at(i)->Name, zorn::Raw(e->Encode()));
    }
    return doc;
}

// --- internal values -------------------------------------------------------------------

const RegisterPtr& Null::get() {
    // One shared instance, made on first use and kept for the rest of the program, so returning a
    // reference to it is valid.
    static const RegisterPtr null = std::make_shared<Null>();
    return null;
}

const DatatypePtr& Null::Type() const {
    return dt::primitive(Primitive::Null);
}

const DatatypePtr& Pointer::Type() const {
    return dt::primitive(Primitive::Ptr);
}

const DatatypePtr& Callargs::Type() const {
    return dt::primitive(Primitive::Cargs);
}

// Adds up the sizes of the arguments, taking a word's size from its kind without asking for a
// register. Empty slots add nothing.
ValueSize Callargs::value_size() const {
    int64_t size = 0;
    for (std::size_t i = 0; i < args_.slots(); ++i) {
        const auto slot = static_cast<uint8_t>(i);
        if (const Word* w = args_.word(slot)) {
            size += RegisterWords::size(w->kind).size;
        } else if (const RegisterPtr& r = args_.get(slot)) {
            size += r->value_size().size;
        }
    }
    return {Kind::Varray, size, Primitive::Null, false};
}

uint64_t Callargs::Size() const {
    return args_.count();
}

// An empty slot reads as the shared Null, so callers get a usable register and never an empty
// pointer.
ValueResult Callargs::GetFld(uint8_t slot) {
    const RegisterPtr& r = args_.get(slot);
    return r ? r : Null::get();
}

// The value is detached before it is stored. If that fails, neither the slot nor has_null_ has
// changed.
Exception Callargs::SetFld(uint8_t slot, const RegisterPtr& value) {
    auto d = Detach(value);
    if (!d) {
        return d.error();
    }
    // Must run before the move below, which would leave the pointer empty and make each value look
    // null. The flag is only ever raised here: storing Null and then 5 in the same slot leaves it
    // true.
    has_null_ = has_null_ || IsNull(d->get());
    args_.set(slot, std::move(*d));
    return {};
}

} // namespace ulvo::runtime::v083
