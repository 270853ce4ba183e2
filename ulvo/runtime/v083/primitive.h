#pragma once

// The primitive values in memory form, their storage forms, and the extern and asset values.

#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "ulvo/runtime/common/call_memory.h"
#include "ulvo/runtime/common/checked.h"
#include "ulvo/runtime/common/exact_class.h"
#include "ulvo/runtime/v083/value.h"

namespace ulvo::runtime::v083 {

// Shared parts of every primitive memory value: its descriptor, size record, digest, and the
// capabilities they all have.
template <Primitive P>
class PrimitiveBase : public Register,
                      public Memorable,
                      public Hashable,
                      public Dispersable,
                      public Recordable,
                      public BuiltinMethodable {
public:
    static constexpr Primitive primitive = P;

    const DatatypePtr& Type() const override {
        static const DatatypePtr& type = datatypes::primitive(P);
        return type;
    }
    Encodable* as_encodable() override { return this; }
    Memorable* as_memorable() override { return this; }
    Hashable* as_hashable() override { return this; }
    Dispersable* as_dispersable() override { return this; }
    Recordable* as_recordable() override { return this; }
    BuiltinMethodable* as_methodable() override { return this; }
    Bytes32 Hash() const override { return hash_of(Encode()); }
    MethodTable BuiltinMethods() const override;
};

template <> MethodTable PrimitiveBase<Primitive::Bool>::BuiltinMethods() const;
template <> MethodTable PrimitiveBase<Primitive::Bytes>::BuiltinMethods() const;
template <> MethodTable PrimitiveBase<Primitive::String>::BuiltinMethods() const;
template <> MethodTable PrimitiveBase<Primitive::Identifier>::BuiltinMethods() const;
template <> MethodTable PrimitiveBase<Primitive::U64>::BuiltinMethods() const;
template <> MethodTable PrimitiveBase<Primitive::I64>::BuiltinMethods() const;
template <> MethodTable PrimitiveBase<Primitive::U256>::BuiltinMethods() const;

class MemoryBool : public PrimitiveBase<Primitive::Bool>, public BoolValue {
public:
    explicit MemoryBool(bool v = false) : v_(v) {}
    static std::shared_ptr<MemoryBool> make(bool v) { return std::make_shared<MemoryBool>(v); }

    bool Value() const override { return v_; }
    const BoolValue* as_bool() const override { return this; }
    ValueSize value_size() const override {
        return {datatypes::Kind::Primitive, 1, Primitive::Bool, true};
    }
    Buffer Encode() const override { return Buffer{static_cast<uint8_t>(v_ ? 0x02 : 0x01)}; }
    RegisterPtr Copy() const override { return make(v_); }
    Plain Norm() const override { return {v_}; }
    Exception Disperse(Register& target) const override;
    tl::expected<RegisterPtr, Exception> Record(const Domain& d) const override;

    // Only for a value nothing else holds.
    void set_data(bool v) { v_ = v; }

    RegisterPtr Not() const { return make(!v_); }
    RegisterPtr And(const BoolValue& o) const { return make(v_ && o.Value()); }
    RegisterPtr Or(const BoolValue& o) const { return make(v_ || o.Value()); }

protected:
    void assign(const MemoryBool& o) { v_ = o.v_; }
    void reset() { v_ = false; }

private:
    bool v_;
};

// Bytes held by reference: slices share them, and an index write is seen by every value
// that shares them.
class MemoryBytes : public PrimitiveBase<Primitive::Bytes>,
                    public BytesValue,
                    public Sizeable,
                    public Sliceable,
                    public Indexable,
                    public Mergeable {
public:
    MemoryBytes() = default;
    explicit MemoryBytes(Buffer bytes)
        : data_(std::make_shared<Buffer>(std::move(bytes))), len_(data_->size()) {}
    MemoryBytes(std::shared_ptr<Buffer> data, std::size_t off, std::size_t len)
        : data_(std::move(data)), off_(off), len_(len) {}
    static std::shared_ptr<MemoryBytes> make(Buffer bytes) {
        return std::make_shared<MemoryBytes>(std::move(bytes));
    }

    std::span<const uint8_t> Value() const override {
        return data_ ? std::span<const uint8_t>(data_->data() + off_, len_)
                     : std::span<const uint8_t>();
    }
    const BytesValue* as_bytes() const override { return this; }
    Sizeable* as_sizeable() override { return this; }
    Sliceable* as_sliceable() override { return this; }
    Indexable* as_indexable() override { return this; }
    Mergeable* as_mergeable() override { return this; }

    ValueSize value_size() const override {
        return {datatypes::Kind::Primitive, static_cast<int64_t>(len_), Primitive::Bytes, true};
    }
    Buffer Encode() const override;
    RegisterPtr Copy() const override;
    Plain Norm() const override;
    Exception Disperse(Register& target) const override;
    tl::expected<RegisterPtr, Exception> Record(const Domain& d) const override;

    uint64_t Size() const override { return len_; }
    ValueResult Slice(uint64_t start, uint64_t stop) const override;
    ValueResult GetIdx(uint64_t index) override;
    Exception SetIdx(uint64_t index, const RegisterPtr& value) override;
    ValueResult Merge(Register& other) const override;
    RegisterPtr Lt(const BytesValue& o) const;
    RegisterPtr Gt(const BytesValue& o) const;

protected:
    void assign(const MemoryBytes& o) {
        data_ = o.data_;
        off_ = o.off_;
        len_ = o.len_;
    }
    void reset() {
        data_.reset();
        off_ = len_ = 0;
    }

private:
    std::shared_ptr<Buffer> data_;
    std::size_t off_ = 0;
    std::size_t len_ = 0;
};

class MemoryString : public PrimitiveBase<Primitive::String>,
                     public StringValue,
                     public Sizeable,
                     public Sliceable,
                     public Indexable,
                     public Mergeable {
public:
    MemoryString() = default;
    explicit MemoryString(std::string v) : v_(std::move(v)) {}
    static std::shared_ptr<MemoryString> make(std::string v) {
        return std::make_shared<MemoryString>(std::move(v));
    }

    std::string_view Value() const override { return v_; }
    const StringValue* as_string() const override { return this; }
    Sizeable* as_sizeable() override { return this; }
    Sliceable* as_sliceable() override { return this; }
    Indexable* as_indexable() override { return this; }
    Mergeable* as_mergeable() override { return this; }

    ValueSize value_size() const override {
        return {datatypes::Kind::Primitive, static_cast<int64_t>(v_.size()), Primitive::String,
                true};
    }
    Buffer Encode() const override;
    RegisterPtr Copy() const override {
        call_memory().Force(v_.size());
        return make(v_);
    }
    Plain Norm() const override { return {v_}; }
    Exception Disperse(Register& target) const override;
    tl::expected<RegisterPtr, Exception> Record(const Domain& d) const override;

    uint64_t Size() const override { return v_.size(); }
    ValueResult Slice(uint64_t start, uint64_t stop) const override;
    ValueResult GetIdx(uint64_t index) override;
    Exception SetIdx(uint64_t index, const RegisterPtr& value) override;
    ValueResult Merge(Register& other) const override;
    RegisterPtr Lt(const StringValue& o) const;
    RegisterPtr Gt(const StringValue& o) const;

protected:
    void assign(const MemoryString& o) { v_ = o.v_; }
    void reset() { v_.clear(); }

private:
    std::string v_;
};

// The all-zero identifier.
extern const Bytes32 ZeroID;

class MemoryIdentifier : public PrimitiveBase<Primitive::Identifier>, public IdentifierValue {
public:
    explicit MemoryIdentifier(const Bytes32& v = ZeroID) : v_(v) {}
    static std::shared_ptr<MemoryIdentifier> make(const Bytes32& v) {
        return std::make_shared<MemoryIdentifier>(v);
    }

    const Bytes32& Value() const override { return v_; }
    const IdentifierValue* as_identifier() const override { return this; }
    ValueSize value_size() const override {
        return {datatypes::Kind::Primitive, 32, Primitive::Identifier, true};
    }
    Buffer Encode() const override;
    RegisterPtr Copy() const override { return make(v_); }
    Plain Norm() const override { return {v_}; }
    Exception Disperse(Register& target) const override;
    tl::expected<RegisterPtr, Exception> Record(const Domain& d) const override;

    // 64 lowercase hex digits, no prefix.
    RegisterPtr Hex() const;

protected:
    void assign(const MemoryIdentifier& o) { v_ = o.v_; }
    void reset() { v_ = ZeroID; }

private:
    Bytes32 v_;
};

// The zorn integer forms: PosInt or NegInt with the big-endian magnitude, no leading zeros.
Buffer encode_number(uint64_t v);
Buffer encode_number(int64_t v);
Buffer encode_number(const U256& v);

// A number held by value, with the typed view `View` of its primitive. Every arithmetic
// failure is an exception; nothing wraps.
template <class T, Primitive P, class View>
class MemoryNumber : public PrimitiveBase<P>, public View {
public:
    using Held = std::conditional_t<std::is_same_v<T, U256>, const T&, T>;

    MemoryNumber() = default;
    explicit MemoryNumber(Held v) : v_(v) {}
    static std::shared_ptr<MemoryNumber> make(Held v) { return std::make_shared<MemoryNumber>(v); }

    Held Value() const override { return v_; }
    // Only for a value nothing else holds.
    void set_data(Held v) { v_ = v; }
    const U64Value* as_u64() const override { return view<U64Value>(); }
    const I64Value* as_i64() const override { return view<I64Value>(); }
    const U256Value* as_u256() const override { return view<U256Value>(); }
    ValueSize value_size() const override {
        return {datatypes::Kind::Primitive, P == Primitive::U256 ? 32 : 8, P, true};
    }
    Buffer Encode() const override { return encode_number(v_); }
    RegisterPtr Copy() const override { return make(v_); }
    Plain Norm() const override { return {v_}; }
    Exception Disperse(Register& target) const override;
    tl::expected<RegisterPtr, Exception> Record(const Domain& d) const override;

protected:
    void assign(const MemoryNumber& o) { v_ = o.v_; }
    void reset() { v_ = T(); }

private:
    template <class V> const V* view() const {
        if constexpr (std::is_same_v<V, View>) {
            return this;
        } else {
            return nullptr;
        }
    }

    T v_{};
};

using MemoryU64 = MemoryNumber<uint64_t, Primitive::U64, U64Value>;
using MemoryI64 = MemoryNumber<int64_t, Primitive::I64, I64Value>;
using MemoryU256 = MemoryNumber<U256, Primitive::U256, U256Value>;
extern template class MemoryNumber<uint64_t, Primitive::U64, U64Value>;
extern template class MemoryNumber<int64_t, Primitive::I64, I64Value>;
extern template class MemoryNumber<U256, Primitive::U256, U256Value>;

// The memory u256 of a slot of a call's memory or register set: held in place, or by a
// register of the exact memory class; null for anything else (a storage u256 among them).
[[gnu::always_inline]] inline const U256*
memory_u256(const common::WordSlots<RegisterPtr, RegisterWords>& set, uint8_t r) {
    if (const U256* v = set.wide(r)) {
        return v;
    }
    if (const RegisterPtr* p = set.held_register(r);
        p != nullptr && *p && is_exactly<MemoryU256>(**p)) {
        return &static_cast<const MemoryU256&>(**p).MemoryU256::Value();
    }
    return nullptr;
}
// A memory u256 into a slot: over the memory u256 register there that nothing else holds, else
// in place in the slot, with no register made. v is a copy, since it may be read from the slot.
[[gnu::always_inline]] inline void
put_memory_u256(common::WordSlots<RegisterPtr, RegisterWords>& set, uint8_t r, const U256 v) {
    if (const RegisterPtr* p = set.held_register(r);
        p != nullptr && *p && p->use_count() == 1 && is_exactly<MemoryU256>(**p)) {
        static_cast<MemoryU256&>(**p).set_data(v);
        return;
    }
    set.set_wide(r, v);
}

// A value written into a register of the exact memory class M that nothing else holds, in
// place; false, with nothing changed, for any other register.
template <class M, class V> [[gnu::always_inline]] inline bool set_in_place(RegisterPtr& r, V v) {
    if (r && r.use_count() == 1 && is_exactly<M>(*r)) [[likely]] {
        static_cast<M&>(*r).set_data(v);
        return true;
    }
    return false;
}

// A word of a bool, u64 or i64 kind written into a register of that kind's exact memory class
// that nothing else holds, in place; false, with nothing changed, for any other register.
[[gnu::always_inline]] inline bool set_word_in_place(RegisterPtr& r, Primitive kind, uint64_t w) {
    switch (kind) {
    case Primitive::Bool:
        return set_in_place<MemoryBool>(r, w != 0);
    case Primitive::U64:
        return set_in_place<MemoryU64>(r, w);
    case Primitive::I64:
        return set_in_place<MemoryI64>(r, static_cast<int64_t>(w));
    default:
        return false;
    }
}

// The storage form of a primitive: its current value, bound to a domain. It answers every
// operation of the memory form on that value.
template <class M> class StoragePrimitive final : public M, public Storable, public Gatherable {
public:
    StoragePrimitive(const Domain& d, const M& value) : M(value), domain_(d) {}

    Storable* as_storable() override { return this; }
    Gatherable* as_gatherable() override { return this; }

    // The memory form's own copy: a byte string gets fresh bytes, so a change made through the
    // copy never reaches the stored value.
    RegisterPtr Copy() const override { return M::Copy(); }
    ValueResult Gather() override { return Copy(); }
    bool Dirty() const override { return false; }
    const Domain& StorageDomain() const override { return domain_; }
    bool Swept() const override { return swept_; }

    Exception Store() override {
        if (swept_) {
            return {};
        }
        constexpr auto p = static_cast<int64_t>(M::primitive);
        Exception e;
        if constexpr (M::primitive == Primitive::Bool || M::primitive == Primitive::U64 ||
                      M::primitive == Primitive::I64) {
            // A word's encoding, written in place.
            const KeyBytes b = KeyRef(M::primitive, static_cast<uint64_t>(M::Value())).bytes();
            e = domain_.slot->set(domain_.base, b.view(), p);
        } else {
            e = domain_.slot->set(domain_.base, this->Encode(), p);
        }
        if (e) {
            return UnableToStore(p, e);
        }
        return {};
    }

    Exception Sweep() override {
        if (swept_) {
            return {};
        }
        if (domain_.slot->del(domain_.base, static_cast<int64_t>(M::primitive))) {
            return NewException(sweep_failure_kind(), "failed to sweep value");
        }
        this->reset();
        swept_ = true;
        return {};
    }

    // The current value becomes the memory value's.
    void take(const M& value) { this->assign(value); }
    // Bound to another domain with another value, as one made there with it would be.
    void rebind(const Domain& d, const M& value) {
        this->assign(value);
        domain_ = d;
        swept_ = false;
    }

private:
    static constexpr Builtin sweep_failure_kind() {
        return M::primitive == Primitive::U256 || M::primitive == Primitive::String
                   ? Builtin::RuntimeFailure
                   : Builtin::StorageError;
    }

    Domain domain_;
    bool swept_ = false;
};

// A bool, u64 or i64 word into the storage form of its kind, in place, as a disperse of the
// word's memory form does; false, with nothing changed, for any other target and a swept one.
bool TakeWord(Register& target, Primitive kind, uint64_t w);

using StorageBool = StoragePrimitive<MemoryBool>;
using StorageBytes = StoragePrimitive<MemoryBytes>;
using StorageString = StoragePrimitive<MemoryString>;
using StorageIdentifier = StoragePrimitive<MemoryIdentifier>;
using StorageU64 = StoragePrimitive<MemoryU64>;
using StorageI64 = StoragePrimitive<MemoryI64>;
using StorageU256 = StoragePrimitive<MemoryU256>;

// --- arithmetic --------------------------------------------------------------------------

// Two-operand operations read the operand through its typed view, so memory and storage
// forms mix freely; results are new memory values.
namespace arith {

template <class T> auto make_number(const T& v) {
    if constexpr (std::is_same_v<T, uint64_t>) {
        return MemoryU64::make(v);
    } else if constexpr (std::is_same_v<T, int64_t>) {
        return MemoryI64::make(v);
    } else {
        return MemoryU256::make(v);
    }
}

template <class T> ValueResult checked_value(Checked<T> r) {
    if (!r) {
        return raise(share(std::move(r.error())));
    }
    return make_number<T>(*r);
}

template <class T> ValueResult Add(const T& a, const T& b) {
    return checked_value(checked_add(a, b));
}
template <class T> ValueResult Sub(const T& a, const T& b) {
    return checked_value(checked_sub(a, b));
}
template <class T> ValueResult Mul(const T& a, const T& b) {
    return checked_value(checked_mul(a, b));
}
template <class T> ValueResult Div(const T& a, const T& b) {
    return checked_value(checked_div(a, b));
}
template <class T> ValueResult Mod(const T& a, const T& b) {
    return checked_value(checked_mod(a, b));
}
template <class T> ValueResult Incr(const T& a) {
    return checked_value(checked_incr(a));
}
template <class T> ValueResult Decr(const T& a) {
    return checked_value(checked_decr(a));
}
inline ValueResult ToI64(uint64_t a) {
    return checked_value(u64_to_i64(a));
}
inline ValueResult ToU64(int64_t a) {
    return checked_value(i64_to_u64(a));
}

// Comparisons (signed for i64) and bit operations (two's complement for i64, all 256 bits
// for u256) never fail.
template <class T> RegisterPtr Eq(const T& a, const T& b) {
    return MemoryBool::make(a == b);
}
template <class T> RegisterPtr Lt(const T& a, const T& b) {
    return MemoryBool::make(a < b);
}
template <class T> RegisterPtr Gt(const T& a, const T& b) {
    return MemoryBool::make(a > b);
}
template <class T> RegisterPtr Band(const T& a, const T& b) {
    return make_number<T>(a & b);
}
template <class T> RegisterPtr Bor(const T& a, const T& b) {
    return make_number<T>(a | b);
}
template <class T> RegisterPtr Bxor(const T& a, const T& b) {
    return make_number<T>(a ^ b);
}
template <class T> RegisterPtr Bnot(const T& a) {
    return make_number<T>(~a);
}
} // namespace arith

// --- extern and asset --------------------------------------------------------------------

class MemoryExtern final : public Register, public Memorable {
public:
    MemoryExtern(std::shared_ptr<const datatypes::ExternInterface> type, const Bytes32& id,
                 const Bytes32& origin)
        : type_(std::move(type)), dtype_(type_), identifier_(id), origin_(origin) {}

    const DatatypePtr& Type() const override { return dtype_; }
    ValueSize value_size() const override { return {datatypes::Kind::Extern, 0, {}, false}; }
    Encodable* as_encodable() override { return this; }
    Memorable* as_memorable() override { return this; }
    Buffer Encode() const override;
    RegisterPtr Copy() const override;
    Plain Norm() const override { return {identifier_}; }
    const Bytes32& Identifier() const { return identifier_; }
    const Bytes32& Origin() const { return origin_; }

private:
    std::shared_ptr<const datatypes::ExternInterface> type_;
    DatatypePtr dtype_;
    Bytes32 identifier_;
    Bytes32 origin_;
};

Result<RegisterPtr> NewMemoryExtern(std::shared_ptr<const datatypes::ExternInterface> type,
                                    const std::optional<std::span<const uint8_t>>& bytes);

// An asset's identifier; records and disperses as that identifier.
class MemoryAsset final : public Register,
                          public Memorable,
                          public Hashable,
                          public Dispersable,
                          public Recordable,
                          public BuiltinMethodable,
                          public IdentifierValue {
public:
    explicit MemoryAsset(const Bytes32& id) : id_(id) {}

    const DatatypePtr& Type() const override;
    ValueSize value_size() const override { return {datatypes::Kind::Asset, 0, {}, false}; }
    Encodable* as_encodable() override { return this; }
    Memorable* as_memorable() override { return this; }
    Hashable* as_hashable() override { return this; }
    Dispersable* as_dispersable() override { return this; }
    Recordable* as_recordable() override { return this; }
    BuiltinMethodable* as_methodable() override { return this; }
    const IdentifierValue* as_identifier() const override { return this; }

    const Bytes32& Value() const override { return id_; }
    // An empty document, whatever the identifier.
    Buffer Encode() const override;
    RegisterPtr Copy() const override { return std::make_shared<MemoryAsset>(id_); }
    Plain Norm() const override { return {}; }
    Bytes32 Hash() const override { return MemoryIdentifier(id_).Hash(); }
    Exception Disperse(Register& target) const override {
        return MemoryIdentifier(id_).Disperse(target);
    }
    tl::expected<RegisterPtr, Exception> Record(const Domain& d) const override {
        return MemoryIdentifier(id_).Record(d);
    }
    MethodTable BuiltinMethods() const override { return {}; }
    const std::optional<datatypes::MethodTable>& DefinedMethods() const;

private:
    Bytes32 id_;
};

} // namespace ulvo::runtime::v083
