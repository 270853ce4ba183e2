/*
 * Carries out the shared operations on register values by switching on the value's form. Encode,
 * Hash and Copy first replace a primitive storage form by its cached memory value, while lists,
 * mappings and classes go to functions of their own. For primitives, Record pairs a memory value
 * with a domain, Disperse replaces the cached value, Store writes its encoding to the slot, and
 * Gather reads the cache, not the slot. Callers must check capabilities first: an operation the
 * form lacks is fatal, whereas a failed slot write or delete returns an exception.
 */
#include "ulvo/runtime/v040/values/value.h"

#include <array>

#include "ulvo/runtime/v040/values/class.h"
#include "ulvo/runtime/v040/values/list.h"
#include "ulvo/runtime/v040/values/mapping.h"

#include "support/digest.h"
#include "support/fatal.h"
#include "ulvo/runtime/common/call_memory.h"
#include "ulvo/runtime/common/sole_record.h"
#include "ulvo/runtime/common/text.h"

namespace ulvo::runtime::v040::values {

using exception::Builtin;
using exception::NewException;

// The header's extern declaration gives this constant external linkage; a const at namespace scope
// would otherwise be local to this unit.
const runtime::U256 Zero256{};

namespace {

// Does not return, so the default branches that call it need no result of their own.
[[noreturn]] void missing(const char* op) {
    velk::support::fatal(std::string("value has no ") + op);
}

Primitive primitive_of_form(Form f) {
    // Storage primitives sit 11 places after their memory forms, so StorageBool, 14, becomes
    // MemoryBool, 3, and one set of cases serves both.
    switch (is_storage_primitive(f) ? memory_form(f) : f) {
    case Form::Null:
        return Primitive::Null;
    case Form::Pointer:
        return Primitive::Ptr;
    case Form::Callargs:
        return Primitive::Cargs;
    case Form::MemoryBool:
        return Primitive::Bool;
    case Form::MemoryU64:
        return Primitive::U64;
    case Form::MemoryI64:
        return Primitive::I64;
    case Form::MemoryU256:
        return Primitive::U256;
    case Form::MemoryString:
        return Primitive::String;
    case Form::MemoryBytes:
        return Primitive::Bytes;
    case Form::MemoryIdentifier:
        return Primitive::Identifier;
    default:
        missing("primitive type");
    }
}

// A top-level element: its tag (offset 0) and its data.
Buffer element(uint8_t wire, std::span<const uint8_t> data) {
    Buffer out;
    out.reserve(data.size() + 1);
    out.push_back(wire);
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

// The magnitude is written big-endian in as few bytes as it needs: tag 0x03 with 300 gives 03 01
// 2C. The sign lives in the tag alone.
Buffer integer(uint8_t wire, uint64_t magnitude) {
    std::array<uint8_t, 8> be{};
    return element(wire, std::span<const uint8_t>(be.data(), text::minimal_be(magnitude, be)));
}

// The new record has its own offset and length over the same buffer. Moving the source's window
// later leaves this one alone, but a byte written in place shows through both.
Value bytes_window(const BytesRecord& b) {
    auto r = std::make_shared<BytesRecord>();
    r->buf = b.buf;
    r->off = b.off;
    r->len = b.len;
    return Value::Ref(Form::MemoryBytes, std::move(r));
}

} // namespace

Value NewString(std::string text) {
    return Value::Ref(Form::MemoryString, std::make_shared<StringRecord>(std::move(text)));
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

Value NewEventValue(events::Message m) {
    return Value::Ref(Form::Event, std::make_shared<EventRecord>(std::move(m)));
}

// Composites and events keep their descriptor in the record, so for them the returned reference
// must not outlive that record.
const DatatypePtr& Type(const Value& v) {
    if (v.form() == Form::Event) {
        return v.ref<EventRecord>().type;
    }
    if (v.form() == Form::MemoryArray || v.form() == Form::MemoryVarray) {
        return v.ref<ListRecord>().type;
    }
    switch (v.form()) {
    case Form::MemoryMapping:
        return v.ref<MappingRecord>().type;
    case Form::MemoryClass:
        return v.ref<ClassRecord>().type;
    case Form::StorageArray:
    case Form::StorageVarray:
        return v.ref<StorageListRecord>().type;
    case Form::StorageMapping:
        return v.ref<StorageMappingRecord>().type;
    case Form::StorageClass:
        return v.ref<StorageClassRecord>().type;
    default:
        break;
    }
    return datatypes::primitive(primitive_of_form(v.form()));
}

// An absent byte string is not null here, although Encode gives it the same byte as null.
bool IsNull(const Value* v) {
    return v == nullptr || v->form() == Form::Null;
}

Buffer Encode(const Value& value) {
    const Value& v = memory_of(value);
    switch (v.form()) {
    case Form::Null:
        return Buffer{0x00};
    case Form::MemoryBool:
        return Buffer{uint8_t(v.as_bool() ? 0x02 : 0x01)};
    case Form::MemoryU64:
        return integer(0x03, v.as_u64());
    case Form::MemoryI64: {
        const int64_t i = v.as_i64();
        // Negating as unsigned avoids signed overflow at the lowest value: -5 gives 5, and the
        // minimum gives 2 to the power 63.
        const uint64_t mag = i < 0 ? uint64_t{0} - static_cast<uint64_t>(i) : uint64_t(i);
        return integer(i < 0 ? 0x04 : 0x03, mag);
    }
    case Form::MemoryU256:
        return element(0x03, v.as_u256().to_be_minimal());
    case Form::MemoryString: {
        const std::string& s = v.ref<StringRecord>().val;
        return element(
            0x06, std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(s.data()), s.size()));
    }
    case Form::MemoryBytes: {
        const auto& b = v.ref<BytesRecord>();
        // A present but empty byte string gives the lone tag 06 and an absent one gives 00, so the
        // two stay distinct.
        return b.present() ? element(0x06, b.bytes()) : Buffer{0x00};
    }
    case Form::MemoryIdentifier:
        return element(0x06, v.as_identifier());
    case Form::Event:
        return v.ref<EventRecord>().msg.Encode();
    case Form::MemoryArray:
    case Form::MemoryVarray:
        return EncodeList(v.ref<ListRecord>());
    case Form::MemoryMapping:
        return EncodeMapping(v.ref<MappingRecord>());
    case Form::MemoryClass:
        return EncodeClass(v.ref<ClassRecord>());
    default:
        missing("Encode");
    }
}

// Values with equal encodings hash alike whatever their kind: the string and the byte string "ab"
// are both 06 61 62, and u64 5 and i64 5 are both 03 05.
Bytes32 Hash(const Value& v) {
    return velk::support::blake2b_256(Encode(v));
}

// Copy cannot return an exception, so it charges memory with Force, where Merge uses Take and can
// refuse. For text, lists and mappings the charge comes before the copying.
Value Copy(const Value& value) {
    const Value& v = memory_of(value);
    switch (v.form()) {
    case Form::MemoryString:
        call_memory().Force(v.ref<StringRecord>().val.size());
        return NewString(v.ref<StringRecord>().val);
    case Form::MemoryBytes: {
        auto b = v.ref<BytesRecord>().bytes();
        call_memory().Force(b.size());
        return NewBytes(Buffer(b.begin(), b.end()));
    }
    case Form::MemoryArray:
    case Form::MemoryVarray:
        call_memory().Force(v.ref<ListRecord>().entries.size() * kEntryBytes);
        return CopyList(v.form(), v.ref<ListRecord>());
    case Form::MemoryMapping:
        call_memory().Force(v.ref<MappingRecord>().entries.size() * kEntryBytes);
        return CopyMapping(v.ref<MappingRecord>());
    case Form::MemoryClass:
        return CopyClass(v.ref<ClassRecord>());
    case Form::Null:
    case Form::MemoryBool:
    case Form::MemoryU64:
    case Form::MemoryI64:
    case Form::MemoryU256:
    case Form::MemoryIdentifier:
        // These are held inside the value itself, so returning it is already an independent copy.
        return v;
    default:
        missing("Copy");
    }
}

void RecordInto(Value& into, const Value& v, const Domain& d) {
    if (!v.has(Recordable)) {
        missing("Record");
    }
    const Value& m = memory_of(v);
    Value cached = m;
    // A string gets a record of its own, so a later in-place change to the source does not reach
    // the cache. Byte strings get only their own window and still share the buffer.
    if (m.form() == Form::MemoryString) {
        cached = NewString(m.ref<StringRecord>().val);
    } else if (m.form() == Form::MemoryBytes) {
        cached = bytes_window(m.ref<BytesRecord>());
    }
    const Form f = storage_form(cached.form());
    runtime::put_record<StorageRecord>(into, f, is_storage_primitive(into.form()), d,
                                       std::move(cached));
}

ValueResult Record(const Value& v, const Domain& d) {
    Value r;
    RecordInto(r, v, d);
    return r;
}

Exception Disperse(const Value& v, const Value& storable) {
    if (!v.has(Dispersable)) {
        missing("Disperse");
    }
    // Composites are handed on before the code below, which treats the target as a StorageRecord
    // and would misread a composite's record.
    switch (v.form()) {
    case Form::MemoryArray:
    case Form::MemoryVarray:
        return DisperseList(v, storable);
    case Form::MemoryMapping:
        return DisperseMapping(v, storable);
    case Form::MemoryClass:
        return DisperseClass(v, storable);
    default:
        break;
    }
    const Value& m = memory_of(v);
    // The kinds must match exactly: a u64 is refused by a storage i64 whatever its number. This
    // check is also what makes the StorageRecord access below valid.
    if (storable.form() != storage_form(m.form())) {
        return exception::NewExceptionf(Builtin::ValueError, "storable is not a storage %v",
                                        datatypes::primitive_string(primitive_of_form(m.form())));
    }
    // Text is written into the record the cache already holds. Assigning the value instead would
    // make the cache and the source share one record. Nothing reaches the slot until Store.
    Value& cached = storable.ref<StorageRecord>().cached;
    if (m.form() == Form::MemoryString) {
        cached.ref<StringRecord>().val = m.ref<StringRecord>().val;
    } else if (m.form() == Form::MemoryBytes) {
        auto& to = cached.ref<BytesRecord>();
        const auto& from = m.ref<BytesRecord>();
        to.buf = from.buf;
        to.off = from.off;
        to.len = from.len;
    } else {
        cached = m;
    }
    return nullptr;
}

const Domain& StorageDomain(const Value& v) {
    switch (v.form()) {
    case Form::StorageArray:
    case Form::StorageVarray:
        return v.ref<StorageListRecord>().domain;
    case Form::StorageMapping:
        return v.ref<StorageMappingRecord>().domain;
    case Form::StorageClass:
        return v.ref<StorageClassRecord>().domain;
    default:
        break;
    }
    // Composite domains live in other record types and were returned above; of the remaining
    // forms, only storage primitives have a domain.
    if (!is_storage_primitive(v.form())) {
        missing("StorageDomain");
    }
    return v.ref<StorageRecord>().domain;
}

namespace {

Exception store_primitive(const Value& v) {
    if (!is_storage_primitive(v.form())) {
        missing("Store");
    }
    const auto& r = v.ref<StorageRecord>();
    // A failed write is wrapped in an exception that names the primitive type and carries the
    // slot's own exception as its cause.
    const auto put = [&](std::span<const uint8_t> encoding) -> Exception {
        if (Exception e = r.domain.slot->set(r.domain.base, encoding)) {
            return exception::UnableToStore(primitive_of_form(v.form()), e);
        }
        return nullptr;
    };
    // A bool or a 64-bit number is written in place.
    uint8_t e[9];
    // Nine bytes are enough for the tag and the eight bytes of the largest 64-bit number. Other
    // kinds go through Encode, which allocates a buffer.
    switch (r.cached.form()) {
    case Form::MemoryBool:
        e[0] =
            static_cast<uint8_t>(r.cached.as_bool() ? zorn::WireType::True : zorn::WireType::False);
        return put({e, 1});
    case Form::MemoryU64:
        return put({e, zorn::integer_element(r.cached.as_u64(), e)});
    case Form::MemoryI64:
        return put({e, zorn::integer_element(r.cached.as_i64(), e)});
    default:
        return put(Encode(r.cached));
    }
}

// Deletes the slot's entry but leaves the cached value alone, so a Gather afterwards still returns
// it.
Exception sweep_primitive(const Value& v) {
    if (!is_storage_primitive(v.form())) {
        missing("Sweep");
    }
    const auto& r = v.ref<StorageRecord>();
    if (r.domain.slot->del(r.domain.base)) {
        // The exception from the slot is replaced by a fixed message, and its kind depends on the
        // form: u256 and string give RuntimeFailure, the other primitives StorageError.
        const bool runtime_kind = v.form() == Form::StorageU256 || v.form() == Form::StorageString;
        return NewException(runtime_kind ? Builtin::RuntimeFailure : Builtin::StorageError,
                            "failed to sweep value");
    }
    return nullptr;
}

// Returns the cached value, including one set by Disperse and not yet stored. A string is copied
// so that changing the result in place leaves the cache as it was.
ValueResult gather_primitive(const Value& v) {
    if (!is_storage_primitive(v.form())) {
        missing("Gather");
    }
    const Value& c = v.ref<StorageRecord>().cached;
    if (c.form() == Form::MemoryString) {
        return NewString(c.ref<StringRecord>().val);
    }
    if (c.form() == Form::MemoryBytes) {
        return bytes_window(c.ref<BytesRecord>());
    }
    return c;
}

} // namespace

// StoreCache calls this for each Write entry of a composite, so elements that are composites
// themselves are stored by the same dispatch.
Exception Store(const Value& v) {
    return by_storage_form(v, StorageListStore, StorageMapStore, StorageClassStore,
                           store_primitive);
}

Exception Sweep(const Value& v) {
    return by_storage_form(v, StorageListSweep, StorageMapSweep, StorageClassSweep,
                           sweep_primitive);
}

// A storage mapping is not gatherable: it takes the primitive's way, which refuses it.
ValueResult Gather(const Value& v) {
    return by_storage_form(v, StorageListGather, gather_primitive, StorageClassGather,
                           gather_primitive);
}

} // namespace ulvo::runtime::v040::values
