#pragma once

// The engine's register values: the interfaces every value kind answers, the receiver and
// register set of a call, and the register constructors.
//
// Each capability is an interface of its own; a register hands out the ones it implements
// through its `as_*` queries, which stay null for the others.

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include <tl/expected.hpp>

#include "ulvo/runtime/common/key_bytes.h"
#include "ulvo/runtime/common/method_self.h"
#include "ulvo/runtime/common/word_slots.h"
#include "ulvo/runtime/v083/datatypes.h"
#include "ulvo/runtime/v083/exception.h"
#include "ulvo/runtime/v083/storage.h"
#include "ulvo/runtime/zorn/zornizer.h"

namespace ulvo::runtime::v083 {

using datatypes::DatatypePtr;
using datatypes::Primitive;
using datatypes::TypeFieldsPtr;
using datatypes::ValueSize;
using zorn::Buffer;

class Register;
using RegisterPtr = std::shared_ptr<Register>;
// A value or the exception that took its place.
using ValueResult = tl::expected<RegisterPtr, Exception>;

inline tl::unexpected<Exception> raise(Exception e) {
    return tl::unexpected(std::move(e));
}
inline tl::unexpected<Exception> pass(Exception e) {
    return tl::unexpected(std::move(e));
}

// The plain nested form of a value, for outputs, events and key order.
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

class Storable;

// --- capabilities ----------------------------------------------------------------------

class Encodable {
public:
    virtual Buffer Encode() const = 0;

protected:
    ~Encodable() = default;
};

class Memorable : public Encodable {
public:
    virtual RegisterPtr Copy() const = 0;
    virtual Plain Norm() const = 0;

protected:
    ~Memorable() = default;
};

class Hashable {
public:
    virtual Bytes32 Hash() const = 0;

protected:
    ~Hashable() = default;
};

class Sizeable {
public:
    virtual uint64_t Size() const = 0;

protected:
    ~Sizeable() = default;
};

class Sliceable {
public:
    virtual ValueResult Slice(uint64_t start, uint64_t stop) const = 0;

protected:
    ~Sliceable() = default;
};

class Indexable {
public:
    virtual ValueResult GetIdx(uint64_t index) = 0;
    virtual Exception SetIdx(uint64_t index, const RegisterPtr& value) = 0;

protected:
    ~Indexable() = default;
};

class Appendable {
public:
    virtual Exception Append(const RegisterPtr& value) = 0;

protected:
    ~Appendable() = default;
};

class Stretchable {
public:
    virtual Exception Grow() = 0;
    virtual Exception Shrink() = 0;

protected:
    ~Stretchable() = default;
};

class Mergeable {
public:
    virtual ValueResult Merge(Register& other) const = 0;

protected:
    ~Mergeable() = default;
};

class Fieldable {
public:
    virtual ValueResult GetFld(uint8_t slot) = 0;
    virtual Exception SetFld(uint8_t slot, const RegisterPtr& value) = 0;

protected:
    ~Fieldable() = default;
};

struct GenKeyResult {
    bool created = false;
    RegisterPtr value;
    Exception error;
};

// A map key as a caller gives it: a register, or a bool, u64 or i64 held as a word, whose
// register is made only where a map keeps the key.
class KeyRef {
public:
    KeyRef(const RegisterPtr& r) : shared_(&r), reg_(r.get()) {}
    KeyRef(Register& r) : reg_(&r) {}
    KeyRef(Primitive kind, uint64_t w) : kind_(kind), word_(w) {}

    const DatatypePtr& Type() const;
    bool is_word() const { return reg_ == nullptr; }
    // The word's kind and value, for a word key.
    Primitive word_kind() const { return kind_; }
    uint64_t word() const { return word_; }
    // The primitive of the key's type, if it is one.
    std::optional<Primitive> primitive() const;
    // Whether the key can name an entry.
    bool hashable() const;
    // Its zorn encoding.
    KeyBytes bytes() const;
    // The key as a map keeps it: its register detached, or the register of its word. Only for
    // a key given as a shared register or a word.
    ValueResult detached() const;

private:
    const RegisterPtr* shared_ = nullptr;
    Register* reg_ = nullptr;
    Primitive kind_ = Primitive::Null;
    uint64_t word_ = 0;
};

class Keyable {
public:
    virtual Exception DelKey(const KeyRef& key) = 0;
    virtual GenKeyResult GenKey(const KeyRef& key) = 0;
    virtual ValueResult GetKey(const KeyRef& key) = 0;
    virtual tl::expected<bool, Exception> HasKey(const KeyRef& key) = 0;
    virtual Exception SetKey(const KeyRef& key, const RegisterPtr& value) = 0;

protected:
    ~Keyable() = default;
};

class Dispersable {
public:
    virtual Exception Disperse(Register& target) const = 0;

protected:
    ~Dispersable() = default;
};

class Recordable {
public:
    virtual tl::expected<std::shared_ptr<Register>, Exception> Record(const Domain& d) const = 0;

protected:
    ~Recordable() = default;
};

class Storable {
public:
    virtual bool Dirty() const = 0;
    virtual const Domain& StorageDomain() const = 0;
    virtual Exception Store() = 0;
    virtual Exception Sweep() = 0;
    virtual bool Swept() const = 0;

protected:
    ~Storable() = default;
};

class Gatherable {
public:
    virtual ValueResult Gather() = 0;

protected:
    ~Gatherable() = default;
};

struct Method;
using MethodPtr = std::shared_ptr<const Method>;
using MethodTable = std::array<MethodPtr, 256>;

class BuiltinMethodable {
public:
    // A fresh table indexed by method code; empty entries have no method.
    virtual MethodTable BuiltinMethods() const = 0;

protected:
    ~BuiltinMethodable() = default;
};

// Typed views: the memory and storage forms of a primitive answer them alike.
class BoolValue {
public:
    virtual bool Value() const = 0;

protected:
    ~BoolValue() = default;
};
class BytesValue {
public:
    virtual std::span<const uint8_t> Value() const = 0;

protected:
    ~BytesValue() = default;
};
class StringValue {
public:
    virtual std::string_view Value() const = 0;

protected:
    ~StringValue() = default;
};
class IdentifierValue {
public:
    virtual const Bytes32& Value() const = 0;

protected:
    ~IdentifierValue() = default;
};
class U64Value {
public:
    virtual uint64_t Value() const = 0;

protected:
    ~U64Value() = default;
};
class I64Value {
public:
    virtual int64_t Value() const = 0;

protected:
    ~I64Value() = default;
};
class U256Value {
public:
    virtual const U256& Value() const = 0;

protected:
    ~U256Value() = default;
};

// --- registers -------------------------------------------------------------------------

class Register {
public:
    virtual ~Register() = default;

    virtual const DatatypePtr& Type() const = 0;
    virtual ValueSize value_size() const = 0;

    virtual Encodable* as_encodable() { return nullptr; }
    virtual Memorable* as_memorable() { return nullptr; }
    virtual Hashable* as_hashable() { return nullptr; }
    virtual Sizeable* as_sizeable() { return nullptr; }
    virtual Sliceable* as_sliceable() { return nullptr; }
    virtual Indexable* as_indexable() { return nullptr; }
    virtual Appendable* as_appendable() { return nullptr; }
    virtual Stretchable* as_stretchable() { return nullptr; }
    virtual Mergeable* as_mergeable() { return nullptr; }
    virtual Fieldable* as_fieldable() { return nullptr; }
    virtual Keyable* as_keyable() { return nullptr; }
    virtual Dispersable* as_dispersable() { return nullptr; }
    virtual Recordable* as_recordable() { return nullptr; }
    virtual Storable* as_storable() { return nullptr; }
    virtual Gatherable* as_gatherable() { return nullptr; }
    virtual BuiltinMethodable* as_methodable() { return nullptr; }

    virtual const BoolValue* as_bool() const { return nullptr; }
    virtual const BytesValue* as_bytes() const { return nullptr; }
    virtual const StringValue* as_string() const { return nullptr; }
    virtual const IdentifierValue* as_identifier() const { return nullptr; }
    virtual const U64Value* as_u64() const { return nullptr; }
    virtual const I64Value* as_i64() const { return nullptr; }
    virtual const U256Value* as_u256() const { return nullptr; }

    const Encodable* as_encodable() const { return const_cast<Register*>(this)->as_encodable(); }
    const Memorable* as_memorable() const { return const_cast<Register*>(this)->as_memorable(); }
    const Hashable* as_hashable() const { return const_cast<Register*>(this)->as_hashable(); }
    const Sizeable* as_sizeable() const { return const_cast<Register*>(this)->as_sizeable(); }
    const Storable* as_storable() const { return const_cast<Register*>(this)->as_storable(); }
};

// The receiver of a built-in method call.
struct Self {
    bool mutable_ = false;
    RegisterPtr source;

    // Replaces the receiver with a value of its own type, when the method may.
    Exception Update(const RegisterPtr& value);
};

// The small values held unboxed, one word each, in a call's memory (bool, u64, i64 and
// pointer) and in a varray (the first three): the register of a word, made when a generic
// path asks for one.
struct RegisterWords {
    using Kind = Primitive;
    static constexpr Primitive kRegister = Primitive::Null;
    static RegisterPtr box(Primitive kind, uint64_t w);
    // A memory u256 is held in place in a call's memory and register sets too, with no word.
    using Wide = U256;
    static RegisterPtr box_wide(const U256& v);
    // The size record of a word's register, without making it.
    static constexpr ValueSize size(Primitive kind) {
        switch (kind) {
        case Primitive::Bool:
            return {datatypes::Kind::Primitive, 1, Primitive::Bool, true};
        case Primitive::I64:
        case Primitive::Ptr:
            return {datatypes::Kind::Primitive, 8, kind, true};
        default:
            return {datatypes::Kind::Primitive, 8, Primitive::U64, true};
        }
    }
};

// A call's inputs or outputs by slot; a bool, u64, i64 or pointer is held as a word in place,
// as in a call's memory.
class RegisterSet : public common::WordSlots<RegisterPtr, RegisterWords> {
public:
    using WordSlots::WordSlots;

    // Checks each field's register; with `fill` an absent one becomes its zero value.
    [[gnu::always_inline]] tl::expected<void, Error> Validate(const datatypes::TypeFields& fields,
                                                              bool fill) {
        // No fields and no registers, as a call of a routine without inputs or outputs
        // has: nothing to check.
        if (fields.empty() && slots() == 0) {
            return {};
        }
        if (fits(fields)) [[likely]] {
            return {};
        }
        return validate(fields, fill);
    }
    // words_fit, where a field's slot may hold a register of the field's very type as well: a
    // value of that type, such as a built-in's result, needs no walk of its own.
    [[gnu::always_inline]] bool fits(const datatypes::TypeFields& fields) const {
        const std::size_t n = fields.size();
        for (std::size_t i = 0; i < n; ++i) {
            const auto slot = static_cast<uint8_t>(i);
            if (const Word* w = word(slot)) {
                if (fields.primitive_at(i) != w->kind) {
                    return false;
                }
                continue;
            }
            const RegisterPtr* r = held_register(slot);
            // A null is missing however it is declared.
            if (r == nullptr || !*r || (*r)->Type() != fields.fields()[i]->Type ||
                fields.primitive_at(i) == Primitive::Null) {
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
    // Whether each field's slot holds a word of the field's primitive type and no slot past
    // them holds anything: the check passes with nothing to fill.
    [[gnu::always_inline]] bool words_fit(const datatypes::TypeFields& fields) const {
        const std::size_t n = fields.size();
        for (std::size_t i = 0; i < n; ++i) {
            const Word* w = word(static_cast<uint8_t>(i));
            if (w == nullptr || fields.primitive_at(i) != w->kind) {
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
    tl::expected<zorn::Document, Error> IntoDocument(const datatypes::TypeFields& fields) const;

private:
    tl::expected<void, Error> validate(const datatypes::TypeFields& fields, bool fill);
};

Result<RegisterSet> NewRegisterSet(const datatypes::TypeFields& fields, const zorn::Document* doc);

using MethodRunner = tl::expected<RegisterSet, Exception> (*)(Self& self, RegisterSet& inputs);

struct Method : builtins::MethodRecordOf<MethodRunner, DatatypePtr, TypeFieldsPtr> {};

// --- constructors and storage rules ----------------------------------------------------

// A memory value of the type: its zero value when the bytes are absent.
Result<RegisterPtr> NewMemoryRegister(const DatatypePtr& type,
                                      const std::optional<std::span<const uint8_t>>& bytes);
inline Result<RegisterPtr> NewMemoryRegister(const DatatypePtr& type) {
    return NewMemoryRegister(type, std::nullopt);
}
// The zero value with every class field and array element present.
Result<RegisterPtr> NewExplicitZeroRegister(const DatatypePtr& type);
// Why a storage value could not be made: the constructor's plain error, or the exception of a
// failed storage access, which callers pass on unchanged.
struct LoadError {
    LoadError(Error e) : error(std::move(e)) {}
    LoadError(Exception e) : error(e->error), storage(std::move(e)) {}

    // The storage exception, or the plain error as an exception of `kind`.
    Exception as(Builtin kind) const {
        return storage ? storage : NewException(kind, error.message());
    }
    const std::string& message() const { return error.message(); }

    Error error;
    Exception storage;
};
template <class T> using LoadResult = tl::expected<T, LoadError>;

// A storage value bound to {slot, base, entry}. A primitive is read in place into `into`, a
// register that nothing else reads, when that holds the storage form of the same primitive.
LoadResult<RegisterPtr> NewStorageRegister(const DatatypePtr& type, Slot* slot, const U256& base,
                                           bool entry, const RegisterPtr* into = nullptr);

// The storable that the value becomes at the domain.
ValueResult FitIntoStorable(const RegisterPtr& value, const Domain& domain);
// A primitive storage value becomes its memory copy; every other value stays as it is.
ValueResult Detach(const RegisterPtr& value);
bool IsNull(const Register* value);

// Whether a storable may be swept: every child of a container may, and a mapping is empty.
tl::expected<bool, Exception> sweepable(Register& storable);
// The fixed encoded size of a type, when it has one.
std::optional<int64_t> datatypeFixedSize(const datatypes::Datatype& type);

// Absent bytes, or a zorn Null.
bool isNull(const std::optional<std::span<const uint8_t>>& bytes);

// BLAKE2b-256 of an encoding.
Bytes32 hash_of(std::span<const uint8_t> encoding);

// --- internal values -------------------------------------------------------------------

class Null final : public Register, public Memorable {
public:
    static const RegisterPtr& get();
    const DatatypePtr& Type() const override;
    ValueSize value_size() const override {
        return {datatypes::Kind::Primitive, 0, Primitive::Null, true};
    }
    Encodable* as_encodable() override { return this; }
    Memorable* as_memorable() override { return this; }
    Buffer Encode() const override { return Buffer{0x00}; }
    RegisterPtr Copy() const override { return get(); }
    Plain Norm() const override { return {}; }
};

class Pointer final : public Register {
public:
    explicit Pointer(uint64_t v) : value(v) {}
    const DatatypePtr& Type() const override;
    ValueSize value_size() const override {
        return {datatypes::Kind::Primitive, 8, Primitive::Ptr, true};
    }
    uint64_t value;
};

// The arguments of a call by field slot. A bool, u64, i64 or pointer is held as a word in
// place, so that arguments pass from a routine's memory to a call's inputs and back without a
// register made for them.
class Callargs final : public Register, public Sizeable, public Fieldable {
public:
    using Word = RegisterSet::Word;

    const DatatypePtr& Type() const override;
    ValueSize value_size() const override;
    Sizeable* as_sizeable() override { return this; }
    Fieldable* as_fieldable() override { return this; }
    uint64_t Size() const override;
    ValueResult GetFld(uint8_t slot) override;
    Exception SetFld(uint8_t slot, const RegisterPtr& value) override;
    // The word of the slot, or null when it holds a register or nothing.
    const Word* word(uint8_t slot) const { return args_.word(slot); }
    // Sets the slot to a word: SetFld of its register, without the register.
    void SetWord(uint8_t slot, Primitive kind, uint64_t value) {
        args_.set_word(slot, kind, value);
    }
    // The slots that were set, in slot order: a word or a register each.
    const RegisterSet& slots() const noexcept { return args_; }
    // The slots as a call's inputs, to be read and not changed.
    RegisterSet& Set() noexcept { return args_; }
    // The slots become those of `set`, which takes these.
    void Swap(RegisterSet& set) noexcept {
        args_.swap(set);
        has_null_ = false;
    }
    // Whether a slot was set to a null value, which a call's inputs leave out.
    bool has_null() const noexcept { return has_null_; }
    // No slot set, as a new table; the room stays for the next call's arguments.
    void Clear() noexcept {
        args_.clear();
        has_null_ = false;
    }
    // Whether a machine holds the table too, to hand it out again once no register does.
    bool held() const noexcept { return held_; }
    void Hold() noexcept { held_ = true; }

private:
    RegisterSet args_;
    bool has_null_ = false;
    bool held_ = false;
};

} // namespace ulvo::runtime::v083
