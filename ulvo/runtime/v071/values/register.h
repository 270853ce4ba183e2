#pragma once

// The 0.7.1 engine's register values: one base class whose capabilities are a bit mask, the
// receiver and register set of a call, the built-in method record, the interpreter's own
// values and the register constructors.
//
// The interpreter asks `can` before every operation; an operation that a value does not have
// is a fault of the caller and stops the process.

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include <tl/expected.hpp>

#include "ulvo/runtime/common/key_bytes.h"
#include "ulvo/runtime/common/method_self.h"
#include "ulvo/runtime/common/u256.h"
#include "ulvo/runtime/common/word_slots.h"
#include "ulvo/runtime/v071/datatypes/datatypes.h"
#include "ulvo/runtime/v071/exception/exception.h"
#include "ulvo/runtime/v071/storage/slot.h"
#include "ulvo/runtime/zorn/zornizer.h"

namespace ulvo::runtime::v071 {

using datatypes::DatatypePtr;
using datatypes::Kind;
using datatypes::Primitive;
using datatypes::TypeFields;
using datatypes::TypeFieldsPtr;
using datatypes::ValueSize;
using zorn::Buffer;

class Register;
using RegisterPtr = std::shared_ptr<Register>;
// A value, or the exception that took its place.
using ValueResult = tl::expected<RegisterPtr, Exception>;

inline tl::unexpected<Exception> raise(Exception e) {
    return tl::unexpected(std::move(e));
}

// The plain host form of a value, for outputs and events.
struct Plain;
using PlainList = std::vector<Plain>;
using PlainFields = std::map<std::string, Plain>;
using PlainEntries = std::vector<std::pair<Plain, Plain>>;
struct Plain {
    std::variant<std::monostate, bool, uint64_t, int64_t, U256, std::string, Buffer, Bytes32,
                 PlainList, PlainFields, PlainEntries>
        v;
    bool operator==(const Plain&) const = default;
};

// One bit a capability interface; a value's mask holds the interfaces it implements.
enum Cap : uint32_t {
    CapEncodable = 1u << 0,    // Encode
    CapMemorable = 1u << 1,    // Copy, Norm (and Encode)
    CapHashable = 1u << 2,     // Hash
    CapRecordable = 1u << 3,   // Record
    CapDispersable = 1u << 4,  // Disperse
    CapStorable = 1u << 5,     // StorageDomain, Store, Sweep
    CapGatherable = 1u << 6,   // Gather
    CapMethodable = 1u << 7,   // BuiltinMethods
    CapMergeable = 1u << 8,    // Merge
    CapSizeable = 1u << 9,     // Size
    CapSliceable = 1u << 10,   // Slice
    CapIndexable = 1u << 11,   // GetIdx, SetIdx
    CapAppendable = 1u << 12,  // Append
    CapStretchable = 1u << 13, // Grow, Shrink
    CapFieldable = 1u << 14,   // GetFld, SetFld
    CapKeyable = 1u << 15,     // DelKey, GenKey, GetKey, HasKey, SetKey
};

inline constexpr uint32_t CapsMemory = CapEncodable | CapMemorable;
// What every primitive memory value has.
inline constexpr uint32_t CapsPrimitive =
    CapsMemory | CapHashable | CapRecordable | CapDispersable | CapMethodable;
// What a storage form adds to its memory form.
inline constexpr uint32_t CapsStorage = CapStorable | CapGatherable;

struct Method;
using MethodPtr = std::shared_ptr<const Method>;
using MethodTable = std::array<MethodPtr, 256>;

class KeyRef;

class Register {
public:
    virtual ~Register() = default;

    uint32_t caps() const noexcept { return caps_; }
    bool can(uint32_t mask) const noexcept { return (caps_ & mask) == mask; }

    virtual const DatatypePtr& Type() const = 0;
    virtual ValueSize value_size() const = 0;

    // Memorable, Encodable, Hashable
    virtual RegisterPtr Copy() const;
    virtual Buffer Encode() const;
    virtual Plain Norm() const;
    virtual Bytes32 Hash() const;
    // Recordable, Dispersable
    virtual ValueResult Record(const Domain& d) const;
    virtual Exception Disperse(Register& target) const;
    // Storable, Gatherable
    virtual const Domain& StorageDomain() const;
    virtual Exception Store();
    virtual Exception Sweep();
    virtual ValueResult Gather();
    // BuiltinMethodable: a fresh table indexed by method code.
    virtual MethodTable BuiltinMethods() const;
    // Mergeable, Sizeable, Sliceable, Indexable, Appendable, Stretchable
    virtual ValueResult Merge(const Register& other) const;
    virtual uint64_t Size() const;
    virtual ValueResult Slice(uint64_t start, uint64_t stop) const;
    virtual ValueResult GetIdx(uint64_t index);
    virtual Exception SetIdx(uint64_t index, const RegisterPtr& value);
    virtual Exception Append(const RegisterPtr& value);
    virtual Exception Grow();
    virtual Exception Shrink();
    // Fieldable
    virtual ValueResult GetFld(uint8_t slot);
    virtual Exception SetFld(uint8_t slot, const RegisterPtr& value);
    // Keyable
    virtual Exception DelKey(const KeyRef& key);
    virtual ValueResult GenKey(const KeyRef& key);
    virtual ValueResult GetKey(const KeyRef& key);
    virtual tl::expected<bool, Exception> HasKey(const KeyRef& key);
    virtual Exception SetKey(const KeyRef& key, const RegisterPtr& value);

    // Whether the value is a storage mapping that holds entries, which cannot be swept
    // from inside another collection.
    virtual bool holds_entries() const { return false; }

protected:
    explicit Register(uint32_t caps) : caps_(caps) {}
    Register(const Register&) = default;
    Register& operator=(const Register&) = default;

private:
    uint32_t caps_;
};

// The primitive of a register's type, when it is one.
std::optional<Primitive> primitive_of(const Register& r);

// The receiver of a built-in method call.
struct Self {
    bool mutable_ = false;
    RegisterPtr source;

    // Replaces the receiver with a value of its own type, when the method may.
    Exception Update(const RegisterPtr& value);
};

// What a slot holds in place of a shared value: none (the shared value is the register), or
// the word of one of the four classes.
enum class Word : uint8_t { None, Bool, U64, I64, Ptr };

// The kinds of word and their shared forms.
struct RegisterWords {
    using Kind = Word;
    static constexpr Word kRegister = Word::None;
    // Makes the shared form of the word, or fills a spare of its class that only the slot holds.
    static void fill(RegisterPtr& value, Word k, uint64_t w);
    // The word of a shared value of one of the four memory classes exactly (`register_file.h`).
    static Word read(const RegisterPtr& value, uint64_t& w);
    static Word read_shared(const Register& v, uint64_t& w);
    // A memory u256 is held in place in a routine's memory and register sets too, with no word.
    using Wide = U256;
    static RegisterPtr box_wide(const U256& v);
    // The primitive of the kind's values.
    static constexpr Primitive primitive_of(Word k) {
        switch (k) {
        case Word::Bool:
            return Primitive::Bool;
        case Word::U64:
            return Primitive::U64;
        case Word::I64:
            return Primitive::I64;
        case Word::Ptr:
            return Primitive::Ptr;
        case Word::None:
            break;
        }
        return Primitive::Null;
    }

    // The kind of the words of a primitive, `Word::None` for one held in no word.
    static constexpr Word of(Primitive p) {
        for (Word k : {Word::Bool, Word::U64, Word::I64, Word::Ptr}) {
            if (primitive_of(k) == p) {
                return k;
            }
        }
        return Word::None;
    }

    // What a value of the kind measures, as its shared form would.
    static constexpr ValueSize size_of(Word k) {
        const int64_t size = k == Word::None ? 0 : k == Word::Bool ? 1 : 8;
        return {v071::Kind::Primitive, size, primitive_of(k), true};
    }
};

// A map key as a caller gives it: a register, or a bool, u64 or i64 held as a word, whose
// shared value is made only where a map keeps the key.
class KeyRef {
public:
    KeyRef(const RegisterPtr& r) : shared_(&r), reg_(r.get()) {}
    KeyRef(const Register& r) : reg_(&r) {}
    KeyRef(Word kind, uint64_t w) : kind_(kind), word_(w) {}

    bool is_word() const { return reg_ == nullptr; }
    // The word's kind and value, for a word key.
    Word word_kind() const { return kind_; }
    uint64_t word() const { return word_; }
    // The primitive of the key's type, if it is one.
    std::optional<Primitive> primitive() const;
    // Whether the key can name an entry.
    bool hashable() const;
    // Its zorn encoding.
    KeyBytes bytes() const;
    // The key as a map keeps it: its register, or the shared value of its word. Only for a key
    // given as a shared register or a word.
    RegisterPtr kept() const;

private:
    const RegisterPtr* shared_ = nullptr;
    const Register* reg_ = nullptr;
    Word kind_ = Word::None;
    uint64_t word_ = 0;
};

// A call's inputs or outputs by slot; an empty slot holds no value, and a memory bool, u64,
// i64 or pointer may be held as its word in place, as in a routine's memory.
class RegisterSet : public common::WordSlots<RegisterPtr, RegisterWords> {
public:
    using WordSlots::WordSlots;

    // Checks each field's register; with `fill` an empty slot gets its zero value.
    [[gnu::always_inline]] Result<void> Validate(const TypeFields& fields, bool fill) {
        // No fields and no registers: nothing to check, nothing to fill.
        if (fields.fields().empty() && slots() == 0) [[likely]] {
            return {};
        }
        if (words_fit(fields)) [[likely]] {
            return {};
        }
        return check(fields, fill);
    }
    // Whether each field's slot holds a word of the field's primitive type and no slot past
    // them holds anything: the check passes with nothing to fill.
    [[gnu::always_inline]] bool words_fit(const TypeFields& fields) const {
        const std::size_t n = fields.size();
        for (std::size_t i = 0; i < n; ++i) {
            const auto* w = word(static_cast<uint8_t>(i));
            if (w == nullptr || fields.primitive_at(i) != RegisterWords::primitive_of(w->kind)) {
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
    // Field name to encoded register, leaving out empty slots.
    Result<zorn::Document> IntoDocument(const TypeFields& fields) const;

private:
    // Whether the check passes with nothing to fill, as words_fit tells, a slot also passing
    // with a value of the field's very type when that is a primitive other than null.
    bool fits(const TypeFields& fields) const;
    Result<void> check(const TypeFields& fields, bool fill);
};

// A call's inputs from call data: every field must be given.
Result<RegisterSet> NewRegisterSet(const TypeFields& fields, const zorn::Document* doc);

using MethodRunner = tl::expected<RegisterSet, Exception> (*)(Self& self, RegisterSet& inputs);

struct Method : builtins::MethodRecordOf<MethodRunner, DatatypePtr, TypeFieldsPtr> {};

// --- constructors and storage rules ----------------------------------------------------

// A memory value of the type: its zero value when no bytes are given.
Result<RegisterPtr> NewMemoryRegister(const DatatypePtr& type,
                                      const std::optional<std::span<const uint8_t>>& bytes);
inline Result<RegisterPtr> NewMemoryRegister(const DatatypePtr& type) {
    return NewMemoryRegister(type, std::nullopt);
}
// The storage value of the type at {slot, base}, loaded from the slot.
Result<RegisterPtr> NewStorageRegister(const DatatypePtr& type, Slot* slot, const U256& base);

// The register as a storage value bound to the domain.
ValueResult FitIntoStorable(const RegisterPtr& value, const Domain& domain);
bool IsNull(const Register* value);

// The fixed encoded size of a type, and whether it is fixed.
std::pair<int64_t, bool> datatypeFixedSize(const datatypes::Datatype* type);

// BLAKE2b-256 of an encoding.
Bytes32 hash_of(std::span<const uint8_t> encoding);

// A read through a slot: the stored bytes, or none where nothing is stored (a missing key, or
// an area the disk does not hold yet); any other failure passes on.
tl::expected<std::optional<Buffer>, Exception> read_slot(Slot* slot, const U256& key);
// The slot's presence test, with nothing stored read as absent as above.
tl::expected<bool, Exception> stored_in_slot(Slot* slot, const U256& key);

// --- internal values -------------------------------------------------------------------

class Null final : public Register {
public:
    Null() : Register(CapsMemory) {}
    static const RegisterPtr& get();
    const DatatypePtr& Type() const override;
    ValueSize value_size() const override { return {Kind::Primitive, 0, Primitive::Null, true}; }
    Buffer Encode() const override { return Buffer{0x00}; }
    RegisterPtr Copy() const override { return get(); }
    Plain Norm() const override { return {}; }
};

class Pointer final : public Register {
public:
    explicit Pointer(uint64_t v) : Register(0), value(v) {}
    const DatatypePtr& Type() const override;
    ValueSize value_size() const override { return {Kind::Primitive, 8, Primitive::Ptr, true}; }
    uint64_t value;
};

// The arguments of a call by field slot, nulls included. A memory bool, u64, i64 or pointer is
// held as its word in place, so that arguments pass from a routine's memory to a call's inputs
// and back without a shared value made for them.
class Callargs final : public Register {
public:
    using Word = RegisterSet::Word;

    Callargs() : Register(CapSizeable | CapFieldable) {}
    const DatatypePtr& Type() const override;
    ValueSize value_size() const override;
    uint64_t Size() const override { return args_.count(); }
    ValueResult GetFld(uint8_t slot) override;
    Exception SetFld(uint8_t slot, const RegisterPtr& value) override;
    // The word of the slot, or null when it holds a shared value or nothing.
    const Word* word(uint8_t slot) const { return args_.word(slot); }
    // Sets the slot to a word: SetFld of its shared value, without the value.
    void SetWord(uint8_t slot, v071::Word kind, uint64_t value) {
        args_.set_word(slot, kind, value);
    }
    // The slots that were set, in slot order: a call's inputs as they are.
    RegisterSet& Set() noexcept { return args_; }
    // The slots become those of `set`, which takes these.
    void Swap(RegisterSet& set) noexcept { args_.swap(set); }
    // No slot set, as a new table; the room stays for the next call's arguments.
    void Clear() noexcept { args_.clear(); }
    // Whether a machine holds the table too, to hand it out again once no register does.
    bool held() const noexcept { return held_; }
    void Hold() noexcept { held_ = true; }

private:
    RegisterSet args_;
    bool held_ = false;
};

} // namespace ulvo::runtime::v071
