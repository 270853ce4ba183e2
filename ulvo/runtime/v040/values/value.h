#pragma once

// Register values of the 0.4.0 engine. A `Value` names its record (`Form`) and holds bool,
// u64, i64, u256 and identifiers in place; strings, byte strings, composites and storage forms
// live in shared records, so an in-place change is seen by every holder. What a value can do
// is a row of the per-form capability table.

#include <array>
#include <bitset>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include <tl/expected.hpp>

#include "ulvo/runtime/common/form_value.h"
#include "ulvo/runtime/common/method_self.h"
#include "ulvo/runtime/common/present_registers.h"
#include "ulvo/runtime/common/u256.h"
#include "ulvo/runtime/v040/datatypes/datatypes.h"
#include "ulvo/runtime/v040/events/message.h"
#include "ulvo/runtime/v040/exception/exception.h"
#include "ulvo/runtime/v040/storage/key.h"
#include "ulvo/runtime/v040/storage/slot.h"
#include "ulvo/runtime/zorn/zornizer.h"

namespace ulvo::runtime::v040::values {

using datatypes::DatatypePtr;
using datatypes::Primitive;
using datatypes::TypeFields;
using exception::Exception;
using storage::Domain;
using storage::Slot;
using zorn::Buffer;

enum class Form : uint8_t {
    Null,
    Pointer,
    Callargs,
    MemoryBool,
    MemoryU64,
    MemoryI64,
    MemoryU256,
    MemoryString,
    MemoryBytes,
    MemoryIdentifier,
    MemoryArray,
    MemoryVarray,
    MemoryMapping,
    MemoryClass,
    StorageBool,
    StorageU64,
    StorageI64,
    StorageU256,
    StorageString,
    StorageBytes,
    StorageIdentifier,
    StorageArray,
    StorageVarray,
    StorageMapping,
    StorageClass,
    Event,
};
inline constexpr std::size_t form_count = static_cast<std::size_t>(Form::Event) + 1;

// One bit an interface.
enum Cap : uint32_t {
    Encodable = 1u << 0,
    Memorable = 1u << 1,
    Hashable = 1u << 2,
    Recordable = 1u << 3,
    Dispersable = 1u << 4,
    Storable = 1u << 5,
    Gatherable = 1u << 6,
    Sizeable = 1u << 7,
    Sliceable = 1u << 8,
    Indexable = 1u << 9,
    Appendable = 1u << 10,
    Stretchable = 1u << 11,
    Fieldable = 1u << 12,
    Keyable = 1u << 13,
    Mergeable = 1u << 14,
    BuiltinMethodable = 1u << 15,
    IsBool = 1u << 16,
    IsU64 = 1u << 17,
    IsI64 = 1u << 18,
    IsU256 = 1u << 19,
    IsString = 1u << 20,
    IsBytes = 1u << 21,
    IsIdentifier = 1u << 22,
};

namespace detail {
inline constexpr uint32_t memory = Encodable | Memorable;
inline constexpr uint32_t primitive =
    memory | Hashable | Recordable | Dispersable | BuiltinMethodable;
inline constexpr uint32_t text = primitive | Sizeable | Sliceable | Indexable | Mergeable;
inline constexpr uint32_t stored = Storable | Gatherable;
inline constexpr uint32_t table[form_count] = {
    memory,                                                  // Null
    0,                                                       // Pointer
    Sizeable | Fieldable,                                    // Callargs
    primitive | IsBool,                                      // MemoryBool
    primitive | IsU64,                                       // MemoryU64
    primitive | IsI64,                                       // MemoryI64
    primitive | IsU256,                                      // MemoryU256
    text | IsString,                                         // MemoryString
    text | IsBytes,                                          // MemoryBytes
    primitive | IsIdentifier,                                // MemoryIdentifier
    memory | Dispersable | Sizeable | Sliceable | Indexable, // MemoryArray
    memory | Dispersable | Sizeable | Sliceable | Indexable | Appendable | Stretchable |
        Mergeable,                                                   // MemoryVarray
    memory | Dispersable | Sizeable | Keyable | Mergeable,           // MemoryMapping
    memory | Dispersable | Sizeable | Fieldable | BuiltinMethodable, // MemoryClass
    primitive | IsBool | stored,                                     // StorageBool
    primitive | IsU64 | stored,                                      // StorageU64
    primitive | IsI64 | stored,                                      // StorageI64
    primitive | IsU256 | stored,                                     // StorageU256
    text | IsString | stored,                                        // StorageString
    text | IsBytes | stored,                                         // StorageBytes
    primitive | IsIdentifier | stored,                               // StorageIdentifier
    stored | Sizeable | Indexable,                                   // StorageArray
    stored | Sizeable | Indexable | Appendable | Stretchable,        // StorageVarray
    Storable | Sizeable | Keyable,                                   // StorageMapping
    stored | Sizeable | Fieldable | BuiltinMethodable,               // StorageClass
    Encodable,                                                       // Event
};
} // namespace detail

constexpr uint32_t caps(Form f) {
    return detail::table[static_cast<std::size_t>(f)];
}
// The storage form of a primitive memory form and back.
constexpr bool is_storage_primitive(Form f) {
    return f >= Form::StorageBool && f <= Form::StorageIdentifier;
}
constexpr Form storage_form(Form memory) {
    return static_cast<Form>(static_cast<uint8_t>(memory) + 11);
}
constexpr Form memory_form(Form storage) {
    return static_cast<Form>(static_cast<uint8_t>(storage) - 11);
}
static_assert(storage_form(Form::MemoryIdentifier) == Form::StorageIdentifier);

// A record held by reference: texts, byte strings, composites, storage forms, call arguments.
using Object = runtime::HeldRecord;

class Value : public FormValue<Value, Form, caps, Form::MemoryIdentifier> {
public:
    static Value Identifier(const Bytes32& id) { return word(id); }
    const Bytes32& as_identifier() const noexcept { return as_word(); }
};
static_assert(sizeof(Value) == 64);

// A value, or the exception that took its place.
using ValueResult = tl::expected<Value, Exception>;
inline tl::unexpected<Exception> raise(Exception e) {
    return tl::unexpected(std::move(e));
}

inline constexpr Bytes32 ZeroID{};
extern const runtime::U256 Zero256;

using runtime::ExceptMapKeyCondemned;
using runtime::ExceptMapKeyDoesNotExist;
using runtime::ExceptMapKeyInvalidType;
using runtime::ExceptMapValInvalidType;

// --- records -------------------------------------------------------------------------------

struct StringRecord final : Object {
    explicit StringRecord(std::string v) : val(std::move(v)) {}
    std::string val;
};

using runtime::BytesRecord;

// The storage form of a primitive: where it lives, and the cached memory value.
struct StorageRecord final : Object {
    StorageRecord(const Domain& d, Value v) : domain(d), cached(std::move(v)) {}
    void fill(const Domain& d, Value&& v) {
        domain = d;
        cached = std::move(v);
    }
    Domain domain;
    Value cached;
};

// One touched element of a storage composite: loaded (Read), to be stored (Write) or to be
// swept (Delete) by the composite's Store.
struct Cached {
    storage::Op kind = storage::Op::Read;
    Value item;
};

// Hands a composite's touched elements on: Write entries are stored, Delete entries swept.
// The first exception ends the walk.
Exception Store(const Value& v);
Exception Sweep(const Value& v);
template <class Cache> Exception StoreCache(const Cache& cache) {
    for (const auto& [at, c] : cache) {
        Exception e = c.kind == storage::Op::Write    ? Store(c.item)
                      : c.kind == storage::Op::Delete ? Sweep(c.item)
                                                      : nullptr;
        if (e) {
            return e;
        }
    }
    return nullptr;
}

// An event message as a register value.
struct EventRecord final : Object {
    explicit EventRecord(events::Message m) : msg(std::move(m)), type(msg.datatype) {}
    events::Message msg;
    DatatypePtr type; // the message's descriptor, as a register's type
};

Value NewString(std::string text);
// A present byte string over a new buffer.
Value NewBytes(Buffer bytes);
Value AbsentBytes();
Value NewCallargs();
Value NewEventValue(events::Message m);

// The memory value under a primitive storage form, else the value itself.
inline const Value& memory_of(const Value& v) {
    return is_storage_primitive(v.form()) ? v.ref<StorageRecord>().cached : v;
}

// --- the shared operations -------------------------------------------------------------

const DatatypePtr& Type(const Value& v);
// The primitive type of a value whose form names one, memory or storage; else none. Inline:
// every method call on a primitive reads it.
inline std::optional<Primitive> PrimitiveOfForm(Form f) {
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
        return std::nullopt;
    }
}
// True for an absent value (null) and for a value of the null type.
bool IsNull(const Value* v);
// Encodable: the zorn bytes.
Buffer Encode(const Value& v);
// Hashable: BLAKE2b-256 of the encoding.
Bytes32 Hash(const Value& v);
// Memorable: an independent memory value of equal content.
Value Copy(const Value& v);
// Recordable: the storage form at the domain, nothing read or written.
ValueResult Record(const Value& v, const Domain& d);
// The same into `into`: over the record it holds when that is a primitive's storage form no
// other value shares.
void RecordInto(Value& into, const Value& v, const Domain& d);
// Dispersable: this value into the cached value of a storage form of its own kind.
Exception Disperse(const Value& v, const Value& storable);
// Storable and Gatherable.
const Domain& StorageDomain(const Value& v);
Exception Store(const Value& v);
Exception Sweep(const Value& v);
ValueResult Gather(const Value& v);

// --- registers, construction ---------------------------------------------------------------

// A memory value of the type: its default without data, else decoded from the bytes.
Result<Value> NewMemoryRegister(const DatatypePtr& type,
                                std::optional<std::span<const uint8_t>> data);
// The same inside a composite's decode, `depth` levels down.
Result<Value> NewMemoryElement(const DatatypePtr& type,
                               std::optional<std::span<const uint8_t>> data, int depth);
// A storage value's construction failure: a plain error of the value, or the exception of a
// failed slot read (a storage issue or the storage meter), which passes on as it is.
using LoadError = std::variant<Error, Exception>;
// The exception a caller raises: the read's own, or `kind` with the error's text.
Exception ToException(const LoadError& e, exception::Builtin kind);

// The storage form of the type at (slot, base), read once from the slot. Only a missing key
// starts at the default; any other failed read is refused with the read's exception, so that
// a later store cannot overwrite data it failed to read.
tl::expected<Value, LoadError> NewStorageRegister(const DatatypePtr& type, Slot* slot,
                                                  const runtime::U256& base);
// A storage value at the domain: a storage value already there, or a recorded primitive.
ValueResult FitIntoStorable(const Value& v, Slot* slot, const runtime::U256& base);

class RegisterSet : public PresentRegisters<Value, Form::Callargs> {
public:
    // Each field's register against its type; with `fill`, missing ones get their default.
    Result<void> Validate(const TypeFields& fields, bool fill);
    // As Validate without filling; nothing changes.
    Result<void> Validate(const TypeFields& fields) const;
    // Field name to the encoding of its register, for the fields that have one.
    zorn::Document IntoDocument(const TypeFields& fields) const;
};

// Call arguments by slot, handed to the callee as its inputs; an empty slot reads as null.
struct CallargsRecord final : Object {
    RegisterSet args;

    // Emptied for reuse, its registers' storage kept.
    void recycle() { args.Clear(); }
};

// A routine's inputs from call data: one entry per field, none more.
Result<RegisterSet> NewRegisterSet(const TypeFields& fields, const zorn::Document* doc);

// The receiver of a method call.
using Self = builtins::ReceiverOf<Value, Exception, &Type>;

} // namespace ulvo::runtime::v040::values
