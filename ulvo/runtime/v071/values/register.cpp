/*
 * Turns encoded bytes and slot contents into registers and checks register sets against field
 * tables. The two factories switch on the datatype's kind: primitives are decoded here, with a
 * domain making the difference between memory and storage form, while collections, classes and
 * externs go to their own constructors. The base class's versions of the operations end in a fatal
 * error, so callers test a capability with can() before they call. Sets are built from a document
 * or filled with zero values slot by slot, where a slot number is the field's position. Decoding
 * and set errors return as Error, runtime failures as Exception.
 */
#include "ulvo/runtime/v071/values/register.h"

#include <algorithm>
#include <utility>

#include "support/digest.h"
#include "support/fatal.h"
#include "ulvo/runtime/common/disk.h"
#include "ulvo/runtime/common/exact_class.h"
#include "ulvo/runtime/common/u256_zorn.h"
#include "ulvo/runtime/v071/values/collection.h"
#include "ulvo/runtime/v071/values/decode.h"
#include "ulvo/runtime/v071/values/primitive.h"
#include "ulvo/runtime/zorn/dezornizer.h"

namespace ulvo::runtime::v071 {

namespace dt = datatypes;

// --- operations a value lacks ----------------------------------------------------------

namespace {
// Being noreturn, it lets the bodies below end without a return although they have result types. A
// caller stays clear of them by testing the capability first, as FitIntoStorable and register_key
// do.
[[noreturn]] void lacks(const char* op) {
    velk::support::fatal(std::string("register does not implement ") + op);
}
} // namespace

RegisterPtr Register::Copy() const {
    lacks("Copy");
}
Buffer Register::Encode() const {
    lacks("Encode");
}
Plain Register::Norm() const {
    lacks("Norm");
}
Bytes32 Register::Hash() const {
    lacks("Hash");
}
ValueResult Register::Record(const Domain&) const {
    lacks("Record");
}
Exception Register::Disperse(Register&) const {
    lacks("Disperse");
}
const Domain& Register::StorageDomain() const {
    lacks("StorageDomain");
}
Exception Register::Store() {
    lacks("Store");
}
Exception Register::Sweep() {
    lacks("Sweep");
}
ValueResult Register::Gather() {
    lacks("Gather");
}
MethodTable Register::BuiltinMethods() const {
    lacks("BuiltinMethods");
}
ValueResult Register::Merge(const Register&) const {
    lacks("Merge");
}
uint64_t Register::Size() const {
    lacks("Size");
}
ValueResult Register::Slice(uint64_t, uint64_t) const {
    lacks("Slice");
}
ValueResult Register::GetIdx(uint64_t) {
    lacks("GetIdx");
}
Exception Register::SetIdx(uint64_t, const RegisterPtr&) {
    lacks("SetIdx");
}
Exception Register::Append(const RegisterPtr&) {
    lacks("Append");
}
Exception Register::Grow() {
    lacks("Grow");
}
Exception Register::Shrink() {
    lacks("Shrink");
}
ValueResult Register::GetFld(uint8_t) {
    lacks("GetFld");
}
Exception Register::SetFld(uint8_t, const RegisterPtr&) {
    lacks("SetFld");
}
Exception Register::DelKey(const KeyRef&) {
    lacks("DelKey");
}
ValueResult Register::GenKey(const KeyRef&) {
    lacks("GenKey");
}
ValueResult Register::GetKey(const KeyRef&) {
    lacks("GetKey");
}
tl::expected<bool, Exception> Register::HasKey(const KeyRef&) {
    lacks("HasKey");
}
Exception Register::SetKey(const KeyRef&, const RegisterPtr&) {
    lacks("SetKey");
}

std::optional<Primitive> primitive_of(const Register& r) {
    // Decided by the type, so a memory value and its storage form give the same answer.
    return dt::primitive_of(*r.Type());
}

// --- readers ---------------------------------------------------------------------------

tl::expected<Bytes32, zorn::Error> read_bytes32(zorn::Dezornizer& d) {
    auto b = d.DezornizeBytes();
    if (!b) {
        return tl::unexpected(std::move(b.error()));
    }
    Bytes32 out{};
    // Null bytes count as length 0 and are refused here like any wrong length. The identifier
    // primitive accepts Null only because its decoder tests for it before coming here.
    std::size_t n = *b ? (*b)->size() : 0;
    if (n != out.size()) {
        return tl::unexpected(zorn::IncompatibleValueError(
            "expected 32 bytes for identifier, got " + std::to_string(n)));
    }
    std::copy((*b)->begin(), (*b)->end(), out.begin());
    return out;
}

tl::expected<U256, zorn::Error> read_u256(zorn::Dezornizer& d) {
    auto v = d.DezornizeBigInt<IntMagnitude>();
    if (!v) {
        return tl::unexpected(std::move(v.error()));
    }
    if (!*v) {
        return U256();
    }
    std::span<const uint8_t> mag = (*v)->magnitude;
    // Leading zeros are dropped before the sign and size are judged. So 00 00 05 is 5, a negative
    // zero is accepted as 0, and a longer magnitude whose extra bytes are zeros still fits in 256
    // bits.
    while (!mag.empty() && mag.front() == 0) {
        mag = mag.subspan(1);
    }
    if ((*v)->negative && !mag.empty()) {
        return tl::unexpected(zorn::PlainError("u256 can't be negative"));
    }
    auto n = U256::from_be(mag);
    if (!n) {
        return tl::unexpected(zorn::PlainError("overflow for 256-bit numeric"));
    }
    return *n;
}

Bytes32 hash_of(std::span<const uint8_t> encoding) {
    return velk::support::blake2b_256(encoding);
}

tl::expected<std::optional<Buffer>, Exception> read_slot(Slot* slot, const U256& key) {
    auto got = slot->get(key);
    if (!got) {
        // Three outcomes: the stored bytes, an empty optional for a key with nothing stored, or
        // the exception of a failed read. Callers must keep the last two apart, since only a
        // missing key may stand for a zero value.
        if (IsNothingStored(got.error())) {
            return std::optional<Buffer>();
        }
        return tl::unexpected(std::move(got.error()));
    }
    return std::optional<Buffer>(std::move(*got));
}

tl::expected<bool, Exception> stored_in_slot(Slot* slot, const U256& key) {
    auto has = slot->has(key);
    // The nothing-stored error answers the question with false; other errors go back to the caller
    // as they came.
    if (!has && IsNothingStored(has.error())) {
        return false;
    }
    return has;
}

// --- primitives from bytes -------------------------------------------------------------

namespace {

// The texts of a failed decode differ between memory and storage registers.
struct DecodeTexts {
    const char* bytes;
    bool with_cause; // identifier: the codec's text follows
    const char* non_declarable;
};
constexpr DecodeTexts memory_texts{"data does not decode to bytes", true,
                                   "cannot generate memory register for non-declarable: %v"};
constexpr DecodeTexts storage_texts{"data does not decode to a bytes", false,
                                    "cannot generate storage register for non-declarable: %v"};

bool declarable(Primitive p) {
    // Relies on the order of the enumerators. A primitive placed between Bool and U256 becomes
    // declarable at once, and then needs its case in zero_primitive and decode_primitive.
    return p >= Primitive::Bool && p <= Primitive::U256;
}

Result<RegisterPtr> zero_primitive(Primitive p) {
    switch (p) {
    case Primitive::Bool:
        return make_bool(false);
    case Primitive::Bytes:
        // An empty buffer, not an absent one: this zero value encodes as empty bytes, while a
        // bytes value decoded from Null encodes as Null again.
        return make_bytes({});
    case Primitive::String:
        return make_string({});
    case Primitive::Identifier:
        return RegisterPtr(std::make_shared<MemoryIdentifier>(ZeroID));
    case Primitive::U64:
        return make_u64(0);
    case Primitive::I64:
        return MemoryI64::make(0);
    case Primitive::U256:
        return MemoryU256::make(U256());
    default:
        return tl::unexpected(Error::format(memory_texts.non_declarable, dt::primitive_string(p)));
    }
}

// The held data of a primitive decoded from present bytes; Null gives the zero value.
template <class M, class Read>
Result<typename M::data_type> decode_as(std::span<const uint8_t> bytes, const char* text,
                                        bool with_cause, Read read) {
    auto fail = [&](const zorn::Error& e) -> Result<typename M::data_type> {
        if (with_cause) {
            return tl::unexpected(Error::wrap(text, Error(e)));
        }
        return tl::unexpected(Error(text));
    };
    auto d = zorn::NewDezornizer(bytes);
    if (!d) {
        return fail(d.error());
    }
    auto v = read(*d);
    if (!v) {
        return fail(v.error());
    }
    return std::move(*v);
}

// Decodes into the memory value, or with a domain into its storage form.
template <class M, class Read>
Result<RegisterPtr> decode_into(std::span<const uint8_t> bytes, const char* text, bool with_cause,
                                const Domain* domain, Read read) {
    auto v = decode_as<M>(bytes, text, with_cause, read);
    if (!v) {
        return tl::unexpected(std::move(v.error()));
    }
    if (domain != nullptr) {
        return RegisterPtr(std::make_shared<Stored<M>>(*domain, std::move(*v)));
    }
    return RegisterPtr(std::make_shared<M>(std::move(*v)));
}

Result<RegisterPtr> decode_primitive(Primitive p, std::span<const uint8_t> bytes,
                                     const DecodeTexts& texts, const Domain* domain) {
    using D = zorn::Dezornizer;
    switch (p) {
    case Primitive::Bool:
        return decode_into<MemoryBool>(bytes, "data does not decode to a boolean", false, domain,
                                       [](D& d) { return d.DezornizeBool(); });
    case Primitive::Bytes:
        return decode_into<MemoryBytes>(
            bytes, texts.bytes, false, domain, [](D& d) -> tl::expected<BytesView, zorn::Error> {
                auto v = d.DezornizeBytes();
                if (!v) {
                    return tl::unexpected(std::move(v.error()));
                }
                // The absent buffer keeps Null distinct from empty bytes, so the value encodes as
                // it was read.
                if (!*v) {
                    return BytesView{};
                }
                // The size is taken before the vector is moved away, as afterwards it would read
                // 0.
                std::size_t n = (*v)->size();
                return BytesView{std::make_shared<std::vector<uint8_t>>(std::move(**v)), 0, n};
            });
    case Primitive::String:
        return decode_into<MemoryString>(bytes, "data does not decode to a string", false, domain,
                                         [](D& d) { return d.DezornizeString(); });
    case Primitive::Identifier:
        return decode_into<MemoryIdentifier>(bytes, "data does not decode to an identifier",
                                             texts.with_cause, domain,
                                             [](D& d) -> tl::expected<Bytes32, zorn::Error> {
                                                 // read_bytes32 would refuse Null as 0 bytes long, so
                                                 // the zero identifier is given before it is asked.
                                                 if (d.IsNull()) {
                                                     return ZeroID;
                                                 }
                                                 return read_bytes32(d);
                                             });
    case Primitive::U64:
        return decode_into<MemoryU64>(bytes, "data does not decode to a u64", false, domain,
                                      [](D& d) { return d.DezornizeUint64(); });
    case Primitive::I64:
        return decode_into<MemoryI64>(bytes, "data does not decode to a i64", false, domain,
                                      [](D& d) { return d.DezornizeInt64(); });
    case Primitive::U256:
        return decode_into<MemoryU256>(bytes, "data does not decode to a u256", false, domain,
                                       [](D& d) { return read_u256(d); });
    default:
        return tl::unexpected(Error::format(texts.non_declarable, dt::primitive_string(p)));
    }
}

std::string kind_text(Kind k) {
    return "datatypes.Kind(" + std::to_string(static_cast<int64_t>(k)) + ")";
}

std::string record_text(const Exception& e) {
    // For kind K, text T and no revert this gives &{K T false}. The exception must be set, as it
    // is dereferenced.
    return "&{" + e->kind + " " + e->error + " " + (e->revert ? "true" : "false") + "}";
}

} // namespace

Result<RegisterPtr> NewMemoryRegister(const DatatypePtr& type,
                                      const std::optional<std::span<const uint8_t>>& bytes) {
    // The kind is what makes each static cast below valid. The type itself must not be null.
    switch (type->kind()) {
    case Kind::Primitive: {
        auto p = static_cast<const dt::PrimitiveType&>(*type).primitive();
        // Absent bytes give the zero value, whereas bytes that hold Null still go through the
        // decoder.
        if (!bytes || !declarable(p)) {
            return zero_primitive(p);
        }
        return decode_primitive(p, *bytes, memory_texts, nullptr);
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
    case Kind::Asset: {
        constexpr const char* text = "data does not decode to an asset identifier";
        // An asset has no zero value to fall back on: absent bytes are passed on as empty input.
        // The identifier stands bare, not in a pack as for an extern.
        auto d = zorn::NewDezornizer(bytes ? *bytes : std::span<const uint8_t>());
        if (!d) {
            return tl::unexpected(Error::wrap(text, Error(d.error())));
        }
        auto id = read_bytes32(*d);
        if (!id) {
            return tl::unexpected(Error::wrap(text, Error(id.error())));
        }
        return RegisterPtr(std::make_shared<MemoryAsset>(*id));
    }
    default:
        return tl::unexpected(Error("unsupported datatype for memory register generation: " +
                                    kind_text(type->kind())));
    }
}

Result<RegisterPtr> NewStorageRegister(const DatatypePtr& type, Slot* slot, const U256& base) {
    switch (type->kind()) {
    case Kind::Primitive: {
        auto p = static_cast<const dt::PrimitiveType&>(*type).primitive();
        // Refused before the slot is read, so an undeclarable type costs no storage access.
        // Externs and assets have no case in this switch and end in the default error.
        if (!declarable(p)) {
            return tl::unexpected(
                Error::format(storage_texts.non_declarable, dt::primitive_string(p)));
        }
        // Only a missing key reads as the zero value; another failure is no value at all.
        auto read = read_slot(slot, base);
        if (!read) {
            return tl::unexpected(Error(read.error()->error));
        }
        // A missing key and an empty entry both become the single byte of Null, which the decoder
        // turns into the zero value. For bytes that is a value with an absent buffer.
        Buffer bytes = *read && !(*read)->empty() ? std::move(**read) : Buffer{0x00};
        // The register keeps this domain with its plain slot pointer, so the slot must outlive
        // later Store and Sweep calls.
        Domain d{slot, base};
        return decode_primitive(p, bytes, storage_texts, &d);
    }
    case Kind::Array: {
        const auto& a = static_cast<const dt::ArrayType&>(*type);
        return NewStorageArray(a.elem(), a.size(), slot, base);
    }
    case Kind::Varray:
        return NewStorageVarray(static_cast<const dt::VarrayType&>(*type).elem(), slot, base);
    case Kind::Mapping: {
        const auto& m = static_cast<const dt::MappingType&>(*type);
        return NewStorageMapping(m.key(), m.val(), slot, base);
    }
    case Kind::Class:
        return NewStorageClass(std::static_pointer_cast<const dt::ClassType>(type), slot, base);
    default:
        return tl::unexpected(Error("unsupported datatype for storage register generation: " +
                                    kind_text(type->kind())));
    }
}

ValueResult FitIntoStorable(const RegisterPtr& value, const Domain& domain) {
    // Tested before recording, because a primitive's storage form inherits Record as well: one
    // bound to another place must be refused, not given a second form at this domain. On a match
    // the same register is returned, not a copy.
    if (value && value->can(CapStorable)) {
        if (value->StorageDomain().Equal(domain)) {
            return value;
        }
        return raise(NewException(Builtin::StorageError, "storage domain mismatch"));
    }
    if (value && value->can(CapRecordable)) {
        auto rec = value->Record(domain);
        if (!rec) {
            return raise(NewException(Builtin::StorageError,
                                      "value dispersion failed: " + record_text(rec.error())));
        }
        return std::move(*rec);
    }
    // A null value ends here too, since it passes neither test above.
    return raise(NewException(Builtin::NotImplemented, "value is not storable or recordable"));
}

bool IsNull(const Register* value) {
    // A missing pointer and a register of type Null count as the same, which is how
    // RegisterSet::check treats either as a value to fill in.
    return value == nullptr || dt::is_primitive(*value->Type(), Primitive::Null);
}

std::pair<int64_t, bool> datatypeFixedSize(const dt::Datatype* type) {
    if (type == nullptr) {
        return {0, false};
    }
    switch (type->kind()) {
    case Kind::Primitive:
        switch (static_cast<const dt::PrimitiveType&>(*type).primitive()) {
        case Primitive::Null:
            return {0, true};
        case Primitive::Bool:
            return {1, true};
        case Primitive::Identifier:
        case Primitive::U256:
            return {32, true};
        case Primitive::U64:
        case Primitive::I64:
        case Primitive::Ptr:
            return {8, true};
        default:
            return {0, false};
        }
    case Kind::Array: {
        const auto& a = static_cast<const dt::ArrayType&>(*type);
        // The element decides: an array of 4 u64 is 8 * 4 = 32 bytes, and 3 of those arrays are
        // 96. An element without a fixed size leaves the whole array without one.
        auto [size, fixed] = datatypeFixedSize(a.elem().get());
        if (!fixed) {
            return {0, false};
        }
        return {size * static_cast<int64_t>(a.size()), true};
    }
    case Kind::Class: {
        const auto& c = static_cast<const dt::ClassType&>(*type);
        int64_t sum = 0;
        bool fixed = true;
        if (c.fields()) {
            for (const auto& f : c.fields()->fields()) {
                // The sum goes on past a field without fixed size, so the number is then partial:
                // u64, string and bool give {9, false}. Use it only when the flag is true. A class
                // without fields gives {0, true}.
                auto [size, ok] = datatypeFixedSize(f->Type.get());
                if (ok) {
                    sum += size;
                } else {
                    fixed = false;
                }
            }
        }
        return {sum, fixed};
    }
    default:
        return {0, false};
    }
}

// --- map keys ----------------------------------------------------------------------------

std::optional<Primitive> KeyRef::primitive() const {
    return reg_ != nullptr ? primitive_of(*reg_) : RegisterWords::primitive_of(kind_);
}

bool KeyRef::hashable() const {
    // A key held as a word has no register to ask and counts as hashable.
    return reg_ == nullptr || reg_->can(CapHashable);
}

namespace {

// The encoding of a key given as a register: the primitives' written in place. Out of the way
// of a key held as a word.
[[gnu::noinline]] KeyBytes register_key(const Register& r) {
    // Only the exact memory class takes a short path; a storage form is a class of its own and
    // goes to Encode at the end, as u256 does. Each short path must write the same bytes as
    // Encode, or one key would be found under two entries depending on its form.
    if (is_exactly<MemoryString>(r)) {
        const std::string& t = static_cast<const MemoryString&>(r).Value();
        return word_key({reinterpret_cast<const uint8_t*>(t.data()), t.size()});
    }
    if (is_exactly<MemoryBool>(r)) {
        return bool_key(static_cast<const MemoryBool&>(r).Value());
    }
    if (is_exactly<MemoryU64>(r)) {
        return u64_key(static_cast<const MemoryU64&>(r).Value());
    }
    if (is_exactly<MemoryI64>(r)) {
        return i64_key(static_cast<const MemoryI64&>(r).Value());
    }
    if (is_exactly<MemoryIdentifier>(r)) {
        return word_key(static_cast<const MemoryIdentifier&>(r).Value());
    }
    // Without a buffer the value must be encoded as Null by Encode; word_key would write empty
    // bytes instead, a different key.
    if (is_exactly<MemoryBytes>(r) && static_cast<const MemoryBytes&>(r).data().buffer) {
        return word_key(static_cast<const MemoryBytes&>(r).Value());
    }
    // A register that cannot be encoded gives an empty key here, because the base class's Encode
    // is fatal.
    return r.can(CapEncodable) ? KeyBytes(r.Encode()) : KeyBytes();
}

} // namespace

KeyBytes KeyRef::bytes() const {
    if (reg_ == nullptr) {
        switch (kind_) {
        case Word::Bool:
            return bool_key(word_ != 0);
        case Word::I64:
            // The word holds the number's 64 bits, so the cast brings the sign back:
            // 0xffffffffffffffff is -1.
            return i64_key(static_cast<int64_t>(word_));
        default:
            return u64_key(word_);
        }
    }
    return register_key(*reg_);
}

RegisterPtr KeyRef::kept() const {
    if (reg_ == nullptr) {
        RegisterPtr v;
        RegisterWords::fill(v, kind_, word_);
        return v;
    }
    // A plain reference cannot extend the register's life, so keeping it would risk a dangling
    // key; the run stops instead.
    if (shared_ == nullptr) {
        velk::support::fatal("a map key kept from a register that is not shared");
    }
    return *shared_;
}

// --- receiver and register sets --------------------------------------------------------

Exception Self::Update(const RegisterPtr& value) {
    // Asked first, so an immutable receiver gives this exception even for a null or mistyped
    // value.
    if (!mutable_) {
        return NewException(Builtin::NonMutableMethod, "cannot mutate method self");
    }
    if (!value || !source->Type()->Equals(*value->Type())) {
        return NewException(Builtin::TypeError, "method self update with incompatible type");
    }
    // The pointer is replaced, not the contents, so others who hold the old register still see its
    // old value.
    source = value;
    return {};
}

bool RegisterSet::fits(const TypeFields& fields) const {
    // A quick test in which true is final and false only means that check must look closer: types
    // are compared by pointer, and fields that are not primitives are turned away even when they
    // would match.
    const auto& table = fields.fields();
    const std::size_t n = table.size();
    for (std::size_t i = 0; i < n; ++i) {
        const auto slot = static_cast<uint8_t>(i);
        if (const auto* w = word(slot)) {
            if (fields.primitive_at(i) != RegisterWords::primitive_of(w->kind)) {
                return false;
            }
            continue;
        }
        const RegisterPtr& r = get(slot);
        const auto p = fields.primitive_at(i);
        // Null is kept out because check counts a Null value as missing rather than as a match.
        if (!r || r->Type() != table[i]->Type || !p || *p == Primitive::Null) {
            return false;
        }
    }
    for (std::size_t i = n; i < slots(); ++i) {
        if (present(static_cast<uint8_t>(i))) {
            return false;
        }
    }
    return true;
}

Result<void> RegisterSet::check(const TypeFields& fields, bool fill) {
    if (fits(fields)) {
        return {};
    }
    const auto& table = fields.fields();
    for (std::size_t i = 0; i < table.size(); ++i) {
        auto slot = static_cast<uint8_t>(i);
        const auto& f = *table[i];
        // A word is of its kind's primitive type, without the shared value made.
        if (const auto* w = word(slot)) {
            const DatatypePtr& t = primitive_type(RegisterWords::primitive_of(w->kind));
            if (t != f.Type && !t->Equals(*f.Type)) {
                return tl::unexpected(
                    Error::format("type mismatch for field &%v '%v'. need: %v. got: %v", i, f.Name,
                                  f.Type->String(), t->String()));
            }
            continue;
        }
        const RegisterPtr& r = get(slot);
        if (IsNull(r.get())) {
            if (!fill) {
                return tl::unexpected(Error::format("missing value for field &%v '%v'", i, f.Name));
            }
            // Called without bytes, the factory gives a primitive's zero value. Slots filled
            // before a later field fails stay filled.
            auto zero = NewMemoryRegister(f.Type);
            if (!zero) {
                return tl::unexpected(Error::wrap(
                    format("failed to fill value for &%v '%v'", i, f.Name), zero.error()));
            }
            set(slot, std::move(*zero));
            continue;
        }
        if (r->Type() != f.Type && !r->Type()->Equals(*f.Type)) {
            return tl::unexpected(
                Error::format("type mismatch for field &%v '%v'. need: %v. got: %v", i, f.Name,
                              f.Type->String(), r->Type()->String()));
        }
    }
    // By now the slots of the table are occupied, so a higher count means a value beyond it: 2
    // fields with slots 0, 1 and 5 set count 3.
    if (count() > table.size()) {
        return tl::unexpected(Error("too many values"));
    }
    return {};
}

Result<zorn::Document> RegisterSet::IntoDocument(const TypeFields& fields) const {
    zorn::Document doc;
    const auto& table = fields.fields();
    for (std::size_t i = 0; i < table.size(); ++i) {
        const RegisterPtr& r = get(static_cast<uint8_t>(i));
        // An empty slot leaves its field out of the document without an error, so run check first
        // where a value is required.
        if (!r) {
            continue;
        }
        if (!r->can(CapEncodable)) {
            return tl::unexpected(Error::format("register for field '%v' cannot be encoded: %v",
                                                table[i]->Name, r->Type()->String()));
        }
        doc.SetRaw(table[i]->Name, zorn::Raw(r->Encode()));
    }
    return doc;
}

Result<RegisterSet> NewRegisterSet(const TypeFields& fields, const zorn::Document* doc) {
    RegisterSet set;
    if (doc == nullptr) {
        if (fields.empty()) {
            return set;
        }
        return tl::unexpected(Error("missing input values"));
    }
    // Together with the lookup by name below this refuses unknown names: for fields a and b, a
    // document with a and c has the right size but fails at b.
    if (doc->Size() > fields.size()) {
        return tl::unexpected(Error("too many input values"));
    }
    const auto& table = fields.fields();
    for (std::size_t i = 0; i < table.size(); ++i) {
        const auto& f = *table[i];
        const zorn::Raw* raw = doc->GetRaw(f.Name);
        if (raw == nullptr) {
            return tl::unexpected(Error::format("missing data for '%v'", f.Name));
        }
        auto v = NewMemoryRegister(f.Type, raw->bytes());
        if (!v) {
            return tl::unexpected(
                Error::wrap(format("malformed data for '%v'", f.Name), v.error()));
        }
        // The slot is the field's position in the table, not the place of its entry in the
        // document.
        set.set(static_cast<uint8_t>(i), std::move(*v));
    }
    return set;
}

// --- internal values -------------------------------------------------------------------

const RegisterPtr& Null::get() {
    static const RegisterPtr null = std::make_shared<Null>();
    return null;
}

const DatatypePtr& Null::Type() const {
    return primitive_type(Primitive::Null);
}

const DatatypePtr& Pointer::Type() const {
    return primitive_type(Primitive::Ptr);
}

const DatatypePtr& Callargs::Type() const {
    return primitive_type(Primitive::Cargs);
}

ValueSize Callargs::value_size() const {
    int64_t size = 0;
    for (std::size_t i = 0; i < args_.slots(); ++i) {
        const auto slot = static_cast<uint8_t>(i);
        // The kind alone tells a word's size, so no register is needed for it. Empty slots add
        // nothing.
        if (const Word* w = args_.word(slot)) {
            size += RegisterWords::size_of(w->kind).size;
        } else if (const RegisterPtr& r = args_.get(slot)) {
            size += r->value_size().size;
        }
    }
    return {Kind::Varray, size, Primitive::Null, false};
}

ValueResult Callargs::GetFld(uint8_t slot) {
    const RegisterPtr& r = args_.get(slot);
    // Callers get the Null register for an empty slot, never a null pointer.
    if (!r) {
        return Null::get();
    }
    return r;
}

Exception Callargs::SetFld(uint8_t slot, const RegisterPtr& value) {
    // A null pointer is stored as Null, and the value's type is not checked against any field.
    args_.set(slot, value ? value : Null::get());
    return {};
}

} // namespace ulvo::runtime::v071
