#pragma once

// Register values of the 0.3.2 engine. A `Value` names its kind (`Form`) and holds booleans,
// numbers and addresses in place; strings, byte strings, containers, storage forms and call
// arguments live in shared records, so a change in place is seen by every holder. What a
// value can do is its form's row of the capability table.

#include <array>
#include <bitset>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <tl/expected.hpp>

#include "ulvo/runtime/common/form_value.h"
#include "ulvo/runtime/common/method_self.h"
#include "ulvo/runtime/common/present_registers.h"
#include "ulvo/runtime/common/u256.h"
#include "ulvo/runtime/v032/datatypes/datatypes.h"
#include "ulvo/runtime/v032/exception/exception.h"
#include "ulvo/runtime/v032/state/storage.h"
#include "ulvo/runtime/zorn/zornizer.h"

namespace ulvo::runtime::v032::values {

using datatypes::DatatypePtr;
using datatypes::Primitive;
using datatypes::TypeFields;
using exception::Untraced;
using state::Bytes;
using state::FuelTank;
using state::SlotDriver;
using state::StorageHandler;
using zorn::Buffer;

enum class Form : uint8_t {
    Null,
    Pointer,
    Callargs,
    MemoryBool,
    MemoryBytes,
    MemoryString,
    MemoryAddress,
    MemoryU64,
    MemoryI64,
    MemoryU256,
    MemoryArray,
    MemoryVarray,
    MemoryMapping,
    MemoryClass,
    StorageBool,
    StorageBytes,
    StorageString,
    StorageAddress,
    StorageU64,
    StorageI64,
    StorageU256,
    StorageArray,
    StorageVarray,
    StorageMapping,
    StorageClass,
    Environment,
    Interaction,
    Participant,
    Event,
};
inline constexpr std::size_t form_count = static_cast<std::size_t>(Form::Event) + 1;

// One bit an interface.
enum Cap : uint32_t {
    Memorable = 1u << 0,
    Hashable = 1u << 1,
    Recordable = 1u << 2,
    Dispersable = 1u << 3,
    Storable = 1u << 4,
    Gatherable = 1u << 5,
    Mergeable = 1u << 6,
    Sweepable = 1u << 7,
    Sizeable = 1u << 8,
    Sliceable = 1u << 9,
    Stretchable = 1u << 10,
    Fieldable = 1u << 11,
    Indexable = 1u << 12,
    Appendable = 1u << 13,
    Keyable = 1u << 14,
    BuiltinMethodable = 1u << 15,
    IsBool = 1u << 16,
    IsBytes = 1u << 17,
    IsString = 1u << 18,
    IsU64 = 1u << 19,
    IsI64 = 1u << 20,
    IsU256 = 1u << 21,
    IsAddress = 1u << 22,
};

namespace detail {
inline constexpr uint32_t primitive =
    Memorable | Hashable | Recordable | Dispersable | BuiltinMethodable;
inline constexpr uint32_t text = primitive | Indexable | Sliceable | Mergeable | Sizeable;
inline constexpr uint32_t stored = Gatherable | Storable | Sweepable;
inline constexpr uint32_t table[form_count] = {
    Memorable,                                                  // Null
    0,                                                          // Pointer
    Fieldable | Sizeable,                                       // Callargs
    primitive | IsBool,                                         // MemoryBool
    text | IsBytes,                                             // MemoryBytes
    text | IsString,                                            // MemoryString
    primitive | IsAddress,                                      // MemoryAddress
    primitive | IsU64,                                          // MemoryU64
    primitive | IsI64,                                          // MemoryI64
    primitive | IsU256,                                         // MemoryU256
    Indexable | Sliceable | Sizeable | Dispersable | Memorable, // MemoryArray
    Appendable | Stretchable | Indexable | Sliceable | Mergeable | Sizeable | Dispersable |
        Memorable,                                                      // MemoryVarray
    Keyable | Mergeable | Sizeable | Dispersable | Memorable,           // MemoryMapping
    Fieldable | Sizeable | BuiltinMethodable | Dispersable | Memorable, // MemoryClass
    primitive | IsBool | stored,                                        // StorageBool
    text | IsBytes | stored,                                            // StorageBytes
    text | IsString | stored,                                           // StorageString
    primitive | IsAddress | stored,                                     // StorageAddress
    primitive | IsU64 | stored,                                         // StorageU64
    primitive | IsI64 | stored,                                         // StorageI64
    primitive | IsU256 | stored,                                        // StorageU256
    Indexable | Sizeable | stored,                                      // StorageArray
    Appendable | Stretchable | Indexable | Sizeable | stored,           // StorageVarray
    Keyable | Sizeable | Storable | Sweepable,                          // StorageMapping
    Fieldable | Sizeable | BuiltinMethodable | stored,                  // StorageClass
    BuiltinMethodable | Memorable,                                      // Environment
    BuiltinMethodable | Memorable | Hashable,                           // Interaction
    Fieldable | Sizeable | BuiltinMethodable,                           // Participant
    Memorable,                                                          // Event
};
} // namespace detail

constexpr uint32_t caps(Form f) {
    return detail::table[static_cast<std::size_t>(f)];
}
inline constexpr uint8_t storage_offset =
    static_cast<uint8_t>(Form::StorageBool) - static_cast<uint8_t>(Form::MemoryBool);
constexpr bool is_storage_primitive(Form f) {
    return f >= Form::StorageBool && f <= Form::StorageU256;
}
constexpr Form storage_form(Form memory) {
    return static_cast<Form>(static_cast<uint8_t>(memory) + storage_offset);
}
constexpr Form memory_form(Form storage) {
    return static_cast<Form>(static_cast<uint8_t>(storage) - storage_offset);
}
static_assert(storage_form(Form::MemoryU256) == Form::StorageU256);
static_assert(storage_form(Form::MemoryClass) == Form::StorageClass);

// A record held by reference.
using Object = runtime::HeldRecord;

class Value : public FormValue<Value, Form, caps, Form::MemoryAddress> {
public:
    static Value Address(const Bytes32& a) { return word(a); }
    const Bytes32& as_address() const noexcept { return as_word(); }
};
static_assert(sizeof(Value) == 64);

// A value, or the exception raised in its place.
using ValueResult = tl::expected<Value, Untraced>;
inline tl::unexpected<Untraced> raise(Untraced e) {
    return tl::unexpected(std::move(e));
}
// None on success.
using Raised = std::optional<Untraced>;

extern const runtime::U256 Zero256;
inline constexpr Bytes32 ZeroAddress{};

extern const OnFirstUse<Untraced> ExceptMapValInvalidType;
extern const OnFirstUse<Untraced> ExceptMapKeyInvalidType;
extern const OnFirstUse<Untraced> ExceptMapKeyDoesNotExist;
extern const OnFirstUse<Untraced> ExceptMapKeyCondemned;

// --- records -------------------------------------------------------------------------------

using runtime::BytesRecord;

// A string's bytes, held in its record: a new string takes one allocation, and a short one
// nothing beyond it. Byte strings keep their windows on a shared buffer.
struct TextRecord final : Object {
    explicit TextRecord(std::string_view t) : text(t) {}
    std::string text;
};

// A record that carries its own descriptor: containers, classes, context values, events.
struct TypedRecord : Object {
    explicit TypedRecord(DatatypePtr t) : type(std::move(t)) {}
    DatatypePtr type;
};

// The storage form of a primitive: where it lives and the held memory value.
struct StorageRecord final : Object {
    StorageRecord(StorageHandler h, Value v) : handler(h), held(std::move(v)) {}
    void fill(const StorageHandler& h, Value&& v) {
        handler = h;
        held = std::move(v);
    }
    StorageHandler handler;
    Value held;
};

Value NewString(std::string_view text);
// A byte string over a new buffer.
Value NewBytes(Buffer bytes);
// A byte string without a buffer, as a zorn null reads.
Value AbsentBytes();
Value NewCallargs();
// A string as a new object of the same text, so that a storage form and a memory value never
// share one; any other value as it is (byte strings share their bytes on purpose).
Value OwnText(const Value& m);

inline std::span<uint8_t> bytes_of(const Value& v) {
    if (v.form() == Form::MemoryString) {
        std::string& t = v.ref<TextRecord>().text;
        return {reinterpret_cast<uint8_t*>(t.data()), t.size()};
    }
    return v.ref<BytesRecord>().bytes();
}
inline std::string_view text_of(const Value& v) {
    auto b = bytes_of(v);
    return {reinterpret_cast<const char*>(b.data()), b.size()};
}
// The memory value under a primitive storage form, else the value itself.
inline const Value& memory_of(const Value& v) {
    return is_storage_primitive(v.form()) ? v.ref<StorageRecord>().held : v;
}

// --- shared operations ---------------------------------------------------------------------

const DatatypePtr& Type(const Value& v);

namespace detail {

// The primitive type of a form, none for the typed records.
constexpr std::optional<Primitive> primitive_switch(Form f) {
    switch (f) {
    case Form::Null:
        return Primitive::Null;
    case Form::Pointer:
        return Primitive::Ptr;
    case Form::Callargs:
        return Primitive::Cargs;
    case Form::MemoryBool:
    case Form::StorageBool:
        return Primitive::Bool;
    case Form::MemoryBytes:
    case Form::StorageBytes:
        return Primitive::Bytes;
    case Form::MemoryString:
    case Form::StorageString:
        return Primitive::String;
    case Form::MemoryAddress:
    case Form::StorageAddress:
        return Primitive::Address;
    case Form::MemoryU64:
    case Form::StorageU64:
        return Primitive::U64;
    case Form::MemoryI64:
    case Form::StorageI64:
        return Primitive::I64;
    case Form::MemoryU256:
    case Form::StorageU256:
        return Primitive::U256;
    default:
        return std::nullopt;
    }
}

// The same by table: types are asked for on every call's checks.
inline constexpr int8_t kNoPrimitive = 127;
inline constexpr auto kFormPrimitive = [] {
    std::array<int8_t, 256> t{};
    for (std::size_t i = 0; i < t.size(); ++i) {
        const auto p = primitive_switch(static_cast<Form>(i));
        t[i] = p ? static_cast<int8_t>(*p) : kNoPrimitive;
    }
    return t;
}();

} // namespace detail

// The primitive of a value of a primitive form, memory or storage; nothing for the others.
// Inline: every method call and type check reads it.
inline std::optional<Primitive> primitive_of_form(Form f) {
    const int8_t p = detail::kFormPrimitive[static_cast<uint8_t>(f)];
    return p == detail::kNoPrimitive ? std::nullopt
                                     : std::optional<Primitive>(static_cast<Primitive>(p));
}
// True for an absent register and for a register of the null type.
bool IsNull(const Value* v);
// Memorable: the zorn bytes.
Buffer Data(const Value& v);
// Hashable: BLAKE2b-256 of the zorn bytes.
Bytes32 Hash(const Value& v);
// Memorable: an independent memory value of equal content.
Value Copy(const Value& v);
// Recordable: the storage form bound to the handler, nothing read or written.
ValueResult Record(const Value& v, const StorageHandler& h);
// The same for a recordable value, into `into`: over the record it holds when that is a
// primitive's storage form no other value shares.
void RecordInto(Value& into, const Value& v, const StorageHandler& h);
// Storable.
const StorageHandler& Handler(const Value& v);
Raised Store(const Value& v);
Raised Sweep(const Value& v);
ValueResult Gather(const Value& v);

// --- construction --------------------------------------------------------------------------

// A memory value of the type: its zero value without data (as distinct from empty data),
// else decoded from the bytes.
Result<Value> NewMemoryRegister(const DatatypePtr& type,
                                std::optional<std::span<const uint8_t>> data);
// The storage form of the type at the key of the slot, read once from the slot.
Result<Value> NewStorageRegister(const DatatypePtr& type, SlotDriver& slot, const U256& key,
                                 FuelTank& tank);
// The register as a storage value at the key: a storage value already there, or a recorded
// memory value.
ValueResult FitIntoStorable(const Value& v, SlotDriver& slot, const U256& key, FuelTank& tank);

using RegisterSet = PresentRegisters<Value, Form::Callargs>;

// Checks each field's register against its type; with `fill`, a missing one gets its zero.
Result<void> Validate(RegisterSet& set, const TypeFields* fields, bool fill);
// As Validate without filling; nothing changes.
Result<void> Validate(const RegisterSet& set, const TypeFields* fields);
// A routine's inputs from call data, possibly absent.
Result<RegisterSet> NewRegisterSet(const TypeFields* fields, const zorn::Document* doc);

// Call arguments by position; an empty position reads as null.
struct CallargsRecord final : Object {
    RegisterSet args;

    // Emptied for reuse, its registers' storage kept.
    void recycle() { args.Clear(); }
};

// The receiver of a method call.
using Self = builtins::ReceiverOf<Value, Raised, &Type>;

} // namespace ulvo::runtime::v032::values
