#include "ulvo/runtime/v032/values/value.h"

#include <array>
#include <cstddef>
#include <optional>
#include <utility>

#include "support/digest.h"
#include "support/fatal.h"
#include "ulvo/runtime/common/call_memory.h"
#include "ulvo/runtime/common/format.h"
#include "ulvo/runtime/common/sole_record.h"
#include "ulvo/runtime/common/stored_word.h"
#include "ulvo/runtime/common/u256_zorn.h"
#include "ulvo/runtime/v032/values/class.h"
#include "ulvo/runtime/v032/values/context.h"
#include "ulvo/runtime/v032/values/list.h"
#include "ulvo/runtime/v032/values/mapping.h"
#include "ulvo/runtime/v032/values/storage.h"
#include "ulvo/runtime/zorn/older.h"

namespace ulvo::runtime::v032::values {

using exception::Builtin;
using exception::NewException;
using exception::NewExceptionf;

const runtime::U256 Zero256{};

constinit const OnFirstUse<Untraced> ExceptMapValInvalidType =
    on_first_use<[] { return fixed::MapValInvalidType.untraced(); }>();
constinit const OnFirstUse<Untraced> ExceptMapKeyInvalidType =
    on_first_use<[] { return fixed::MapKeyInvalidType.untraced(); }>();
constinit const OnFirstUse<Untraced> ExceptMapKeyDoesNotExist =
    on_first_use<[] { return fixed::MapKeyDoesNotExist.untraced(); }>();
constinit const OnFirstUse<Untraced> ExceptMapKeyCondemned =
    on_first_use<[] { return fixed::MapKeyCondemned.untraced(); }>();

namespace {

Result<void> fail(std::string text) {
    return tl::unexpected(plain_error(std::move(text)));
}

const DatatypePtr& prim(Primitive p) {
    return datatypes::primitive(p);
}

// The primitive memory value of `p` decoded from zorn bytes; the codec's error on failure.
tl::expected<Value, zorn::Error> decode_primitive(Primitive p, std::span<const uint8_t> data) {
    namespace older = zorn::older;
    switch (p) {
    case Primitive::Bool: {
        bool b = false;
        if (auto r = older::Dezornize(&b, data); !r) {
            return tl::unexpected(std::move(r.error()));
        }
        return Value::Bool(b);
    }
    case Primitive::Bytes: {
        auto d = older::NewDezornizer(data);
        if (!d) {
            return tl::unexpected(std::move(d.error()));
        }
        auto b = d->DezornizeBytes();
        if (!b) {
            return tl::unexpected(std::move(b.error()));
        }
        return *b ? NewBytes(std::move(**b)) : AbsentBytes();
    }
    case Primitive::String: {
        std::string s;
        if (auto r = older::Dezornize(&s, data); !r) {
            return tl::unexpected(std::move(r.error()));
        }
        return NewString(s);
    }
    case Primitive::Address: {
        Bytes32 a{};
        if (auto r = older::Dezornize(&a, data); !r) {
            return tl::unexpected(std::move(r.error()));
        }
        return Value::Address(a);
    }
    case Primitive::U64: {
        uint64_t v = 0;
        if (auto r = older::Dezornize(&v, data); !r) {
            return tl::unexpected(std::move(r.error()));
        }
        return Value::U64(v);
    }
    case Primitive::I64: {
        int64_t v = 0;
        if (auto r = older::Dezornize(&v, data); !r) {
            return tl::unexpected(std::move(r.error()));
        }
        return Value::I64(v);
    }
    case Primitive::U256: {
        auto d = older::NewDezornizer(data);
        if (!d) {
            return tl::unexpected(std::move(d.error()));
        }
        auto v = dezornize_u256(*d);
        if (!v) {
            return tl::unexpected(std::move(v.error()));
        }
        return Value::U256(*v);
    }
    default:
        velk::support::fatal("decode of a non-declarable primitive");
    }
}

Value zero_primitive(Primitive p) {
    switch (p) {
    case Primitive::Bool:
        return Value::Bool(false);
    case Primitive::Bytes:
        return NewBytes({});
    case Primitive::String:
        return NewString("");
    case Primitive::Address:
        return Value::Address(ZeroAddress);
    case Primitive::U64:
        return Value::U64(0);
    case Primitive::I64:
        return Value::I64(0);
    case Primitive::U256:
        return Value::U256(Zero256);
    default:
        velk::support::fatal("zero of a non-declarable primitive");
    }
}

bool declarable(Primitive p) {
    return p >= Primitive::Bool && p <= Primitive::U256;
}

// The name the storage failure texts give a primitive ("a boolean", "a bytes", ...).
std::string storage_noun(Primitive p) {
    return p == Primitive::Bool ? "boolean" : std::string(datatypes::primitive_string(p));
}

std::string memory_noun(Primitive p) {
    switch (p) {
    case Primitive::Bool:
        return "a boolean";
    case Primitive::Bytes:
        return "bytes";
    case Primitive::Address:
        return "an address";
    default:
        return "a " + std::string(datatypes::primitive_string(p));
    }
}

} // namespace

Value NewString(std::string_view text) {
    return Value::Ref(Form::MemoryString, std::make_shared<TextRecord>(text));
}

Value NewBytes(Buffer bytes) {
    return Value::Ref(Form::MemoryBytes, BytesRecord::over(std::move(bytes)));
}

Value AbsentBytes() {
    return Value::Ref(Form::MemoryBytes, std::make_shared<BytesRecord>());
}

Value NewCallargs() {
    return Value::Ref(Form::Callargs, std::make_shared<CallargsRecord>());
}

Value OwnText(const Value& m) {
    return m.form() == Form::MemoryString ? NewString(text_of(m)) : m;
}

const DatatypePtr& Type(const Value& v) {
    if (const std::optional<Primitive> p = primitive_of_form(v.form())) {
        return prim(*p);
    }
    return v.ref<TypedRecord>().type;
}

bool IsNull(const Value* v) {
    if (v == nullptr) {
        return true;
    }
    // A form of a primitive is null exactly when it is the null form.
    if (const std::optional<Primitive> p = primitive_of_form(v->form())) {
        return *p == Primitive::Null;
    }
    return Type(*v)->Equals(*prim(Primitive::Null));
}

namespace {

// The encoding of a bool or a 64-bit number, written at `e`; else none.
std::optional<std::span<const uint8_t>> word_data(const Value& m, uint8_t (&e)[9]) {
    switch (m.form()) {
    case Form::MemoryBool:
        e[0] = static_cast<uint8_t>(m.as_bool() ? zorn::WireType::True : zorn::WireType::False);
        return std::span<const uint8_t>(e, 1);
    case Form::MemoryU64:
        return std::span<const uint8_t>(e, zorn::integer_element(m.as_u64(), e));
    case Form::MemoryI64:
        return std::span<const uint8_t>(e, zorn::integer_element(m.as_i64(), e));
    default:
        return std::nullopt;
    }
}

// The bool or 64-bit number of primitive p that word_data writes as exactly these bytes; else
// none, and the bytes take the codec's way.
std::optional<Value> data_word(Primitive p, std::span<const uint8_t> data) {
    const auto kind = runtime::stored_word_kind(p);
    const auto w = kind ? runtime::stored_word(*kind, data) : std::nullopt;
    if (!w) {
        return std::nullopt;
    }
    return p == Primitive::Bool  ? Value::Bool(*w != 0)
           : p == Primitive::U64 ? Value::U64(*w)
                                 : Value::I64(static_cast<int64_t>(*w));
}

} // namespace

Buffer Data(const Value& v) {
    const Value& m = memory_of(v);
    // A bool or a 64-bit number is written in place, then copied once.
    uint8_t e[9];
    if (const auto word = word_data(m, e)) {
        return Buffer(word->begin(), word->end());
    }
    zorn::Zornizer z;
    switch (m.form()) {
    case Form::Null:
        return Buffer{0x00};
    case Form::MemoryBytes:
        if (!m.ref<BytesRecord>().present()) {
            return Buffer{0x00};
        }
        z.ZornizeBytes(bytes_of(m));
        break;
    case Form::MemoryString:
        z.ZornizeString(text_of(m));
        break;
    case Form::MemoryAddress:
        z.ZornizeBytes(m.as_address());
        break;
    case Form::MemoryU256:
        zornize_u256(z, m.as_u256());
        break;
    case Form::Environment:
    case Form::Interaction:
        return Buffer{};
    case Form::Participant: {
        zorn::Document d;
        zorn::Zornizer a;
        a.ZornizeBytes(m.ref<ParticipantRecord>().driver->Address());
        d.SetRaw("addr", zorn::Raw(a.Bytes()));
        return d.Bytes();
    }
    case Form::Event:
        return m.ref<EventRecord>().data.Bytes();
    case Form::MemoryArray:
    case Form::MemoryVarray:
        return ListData(m);
    case Form::MemoryMapping:
        return MapData(m);
    case Form::MemoryClass:
        return ClassData(m);
    default:
        velk::support::fatal("value kind without a memory form");
    }
    return z.Bytes();
}

Bytes32 Hash(const Value& v) {
    if (v.form() == Form::Interaction) {
        return v.ref<InteractionRecord>().driver->Hash();
    }
    return velk::support::blake2b_256(Data(v));
}

Value Copy(const Value& v) {
    const Value& m = memory_of(v);
    switch (m.form()) {
    case Form::MemoryBytes:
    case Form::MemoryString: {
        // Always present, also for an absent byte string.
        auto b = bytes_of(m);
        call_memory().Force(b.size());
        if (m.form() == Form::MemoryString) {
            return NewString(text_of(m));
        }
        return Value::Ref(m.form(), BytesRecord::over(Buffer(b.begin(), b.end())));
    }
    case Form::Environment:
        return NewEnvironment(*m.ref<EnvironmentRecord>().driver);
    case Form::Interaction:
        return NewInteraction(*m.ref<InteractionRecord>().driver);
    case Form::Event:
        return CopyEvent(m);
    case Form::MemoryArray:
    case Form::MemoryVarray:
        call_memory().Force(ListSize(m) * kEntryBytes);
        return ListCopy(m);
    case Form::MemoryMapping:
        call_memory().Force(MapSize(m) * kEntryBytes);
        return MapCopy(m);
    case Form::MemoryClass:
        return ClassCopy(m);
    default:
        return m;
    }
}

void RecordInto(Value& into, const Value& v, const StorageHandler& h) {
    Value held = OwnText(memory_of(v));
    const Form f = storage_form(held.form());
    runtime::put_record<StorageRecord>(into, f, is_storage_primitive(into.form()), h,
                                       std::move(held));
}

// A storage form records the value it holds.
ValueResult Record(const Value& v, const StorageHandler& h) {
    if (!v.has(Recordable)) {
        return raise(NewException(Builtin::NotImplemented, "value is not recordable"));
    }
    Value r;
    RecordInto(r, v, h);
    return r;
}

const StorageHandler& Handler(const Value& v) {
    if (is_storage_primitive(v.form())) {
        return v.ref<StorageRecord>().handler;
    }
    if (IsStorageContainer(v)) {
        return v.ref<StorageContainer>().handler;
    }
    velk::support::fatal("storage handler of a value without storage form");
}

namespace {

Raised store_primitive(const Value& v) {
    const auto& r = v.ref<StorageRecord>();
    // A bool or a 64-bit number is written from its place, the rest through its buffer.
    uint8_t e[9];
    const auto word = word_data(r.held, e);
    if (!(word ? r.handler.SlotWrite(*word) : r.handler.SlotWrite(Data(r.held)))) {
        return exception::UnableToStore(*datatypes::primitive_of(*Type(v)));
    }
    return std::nullopt;
}

Raised sweep_primitive(const Value& v) {
    return Handler(v).Sweep();
}

ValueResult gather_primitive(const Value& v) {
    return OwnText(v.ref<StorageRecord>().held);
}

} // namespace

Raised Store(const Value& v) {
    return by_storage_form(v, StorageListStore, StorageMapStore, StorageClassStore,
                           store_primitive);
}

Raised Sweep(const Value& v) {
    return by_storage_form(v, StorageListSweep, StorageMapSweep, StorageClassSweep,
                           sweep_primitive);
}

// A storage mapping is not gatherable: it takes the primitive's way.
ValueResult Gather(const Value& v) {
    return by_storage_form(v, StorageListGather, gather_primitive, StorageClassGather,
                           gather_primitive);
}

Result<Value> NewMemoryRegister(const DatatypePtr& type,
                                std::optional<std::span<const uint8_t>> data) {
    using datatypes::Kind;
    switch (type->kind()) {
    case Kind::Primitive: {
        const Primitive p = *datatypes::primitive_of(*type);
        if (!declarable(p)) {
            return tl::unexpected(
                plain_error(format("cannot generate memory register for non-declarable: %v",
                                   datatypes::primitive_string(p))));
        }
        if (!data) {
            return zero_primitive(p);
        }
        auto v = decode_primitive(p, *data);
        if (!v) {
            std::string text = "data does not decode to " + memory_noun(p);
            if (p == Primitive::Address) {
                text += ": " + v.error().message();
            }
            return tl::unexpected(plain_error(std::move(text)));
        }
        return std::move(*v);
    }
    case Kind::Array: {
        const auto& a = static_cast<const datatypes::ArrayType&>(*type);
        return NewMemoryArray(a.elem(), a.size(), data);
    }
    case Kind::Varray:
        return NewMemoryVarrayOfType(std::static_pointer_cast<const datatypes::VarrayType>(type),
                                     data);
    case Kind::Mapping: {
        const auto& m = static_cast<const datatypes::MappingType&>(*type);
        return NewMemoryMapping(m.key(), m.val(), data);
    }
    case Kind::Class:
        return NewMemoryClass(type, data);
    default:
        return tl::unexpected(plain_error(
            format("unsupported datatype for memory register generation: datatypes.Kind(%d)",
                   static_cast<int64_t>(type->kind()))));
    }
}

Result<Value> NewStorageRegister(const DatatypePtr& type, SlotDriver& slot, const U256& key,
                                 FuelTank& tank) {
    using datatypes::Kind;
    auto stored = slot.Read(key);
    static const Buffer null_element{0x00};
    std::span<const uint8_t> data =
        stored && !stored->empty() ? std::span<const uint8_t>(*stored) : null_element;
    StorageHandler h(slot, key, tank);
    switch (type->kind()) {
    case Kind::Primitive: {
        const Primitive p = *datatypes::primitive_of(*type);
        if (!declarable(p)) {
            return tl::unexpected(
                plain_error(format("cannot generate storage register for non-declarable: %v",
                                   datatypes::primitive_string(p))));
        }
        // A word stored as the store writes it is read without the codec.
        std::optional<Value> word = data_word(p, data);
        if (!word) {
            auto v = decode_primitive(p, data);
            if (!v) {
                return tl::unexpected(plain_error("data does not decode to a " + storage_noun(p)));
            }
            word = std::move(*v);
        }
        // The slot keeps the record, to be filled again once the value is let go.
        const Form f = storage_form(word->form());
        return runtime::kept_record<StorageRecord, Value>(slot.kept(), f, h, std::move(*word));
    }
    case Kind::Array:
        return NewStorageArray(type, slot, key, tank);
    case Kind::Varray:
        return NewStorageVarray(type, slot, key, tank);
    case Kind::Mapping:
        return NewStorageMapping(type, slot, key, tank);
    case Kind::Class:
        return NewStorageClass(type, h);
    default:
        return tl::unexpected(plain_error(
            format("unsupported datatype for storage register generation: datatypes.Kind(%d)",
                   static_cast<int64_t>(type->kind()))));
    }
}

ValueResult FitIntoStorable(const Value& v, SlotDriver& slot, const U256& key, FuelTank& tank) {
    if (v.has(Storable)) {
        if (auto e = Handler(v).StorageMatch(slot.Address(), key)) {
            return raise(std::move(*e));
        }
        return v;
    }
    if (v.has(Recordable)) {
        auto r = Record(v, StorageHandler(slot, key, tank));
        if (!r) {
            const Untraced& e = r.error();
            return raise(NewExceptionf(Builtin::StorageError,
                                       "value dispersion failed: &{%v %v %v}", e.kind, e.error,
                                       e.revert));
        }
        return r;
    }
    return raise(NewException(Builtin::NotImplemented, "value is not storable or recordable"));
}

namespace fields_check {

// Each field's register against its type; `fill(i, field)` gives a missing register its
// zero, or refuses with the error.
template <class Fill>
Result<void> check(const RegisterSet& set, const TypeFields* fields, Fill fill) {
    const std::size_t n = fields ? fields->size() : 0;
    for (std::size_t i = 0; i < n; ++i) {
        const auto& f = *fields->at(i);
        const auto pos = static_cast<uint8_t>(i);
        const Value* reg = set.Find(pos);
        if (IsNull(reg)) {
            if (auto ok = fill(i, f); !ok) {
                return ok;
            }
            reg = set.Find(pos);
        }
        if (const DatatypePtr& t = Type(*reg); t != f.Type && !t->Equals(*f.Type)) {
            return fail(format("type mismatch for field &%v '%v'. need: %v. got: %v", i, f.Name,
                               f.Type->String(), Type(*reg)->String()));
        }
    }
    if (static_cast<uint8_t>(set.Size()) > static_cast<uint8_t>(n)) {
        return fail("too many values");
    }
    return {};
}

} // namespace fields_check

Result<void> Validate(RegisterSet& set, const TypeFields* fields, bool fill) {
    if (!fill) {
        return Validate(std::as_const(set), fields);
    }
    return fields_check::check(set, fields, [&](std::size_t i, const auto& f) -> Result<void> {
        auto zero = NewMemoryRegister(f.Type, std::nullopt);
        if (!zero) {
            return fail(
                format("failed to fill value for &%v '%v': %v", i, f.Name, zero.error().message()));
        }
        set.Set(static_cast<uint8_t>(i), std::move(*zero));
        return {};
    });
}

Result<void> Validate(const RegisterSet& set, const TypeFields* fields) {
    return fields_check::check(set, fields, [](std::size_t i, const auto& f) -> Result<void> {
        return fail(format("missing value for field &%v '%v'", i, f.Name));
    });
}

Result<RegisterSet> NewRegisterSet(const TypeFields* fields, const zorn::Document* doc) {
    const std::size_t n = fields ? fields->size() : 0;
    if (doc == nullptr && n != 0) {
        return tl::unexpected(plain_error("missing input values"));
    }
    if (doc != nullptr && doc->Size() > n) {
        return tl::unexpected(plain_error("too many input value"));
    }
    RegisterSet set;
    for (std::size_t i = 0; i < n; ++i) {
        const auto& f = *fields->at(i);
        const zorn::Raw* raw = doc->GetRaw(f.Name);
        if (raw == nullptr) {
            return tl::unexpected(plain_error(format("missing data for '%v'", f.Name)));
        }
        auto v = NewMemoryRegister(f.Type, raw->bytes());
        if (!v) {
            return tl::unexpected(
                plain_error(format("malformed data for '%v': %v", f.Name, v.error().message())));
        }
        set.Set(static_cast<uint8_t>(i), std::move(*v));
    }
    return set;
}

} // namespace ulvo::runtime::v032::values
