#pragma once

// The primitive values of the 0.7.1 engine (bool, identifier, u64, i64, u256, string, bytes)
// with their storage forms, and the extern and asset references.
//
// A storage form is its memory form plus a location (`Stored<M>`): every memory operation
// acts on the held value, and only Store and Sweep touch the slot. Storage forms keep no
// dirty or swept state, so Sweep can be repeated.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "ulvo/runtime/common/call_memory.h"
#include "ulvo/runtime/common/checked.h"
#include "ulvo/runtime/common/number_paths.h"
#include "ulvo/runtime/v071/values/register.h"

namespace ulvo::runtime::v071 {

// The shared descriptor of a primitive.
inline const DatatypePtr& primitive_type(Primitive p) {
    return datatypes::primitive(p);
}

// A fresh table of the built-in methods of a declarable primitive (empty for the others).
MethodTable builtin_methods(Primitive p);

// A built-in method's body as it is: its one result (or none), with no set made for it.
using MethodResult = tl::expected<builtins::SingleResult<RegisterPtr>, Exception>;
using MethodBody = MethodResult (*)(Self& self, RegisterSet& inputs);
// A method's body beside the runner that gives its result as a set: a method whose runner is
// `runner` may run `body` in its place.
struct BodyOf {
    MethodRunner runner = nullptr;
    MethodBody body = nullptr;
};
using MethodBodies = std::array<BodyOf, 256>;
// The bodies of a primitive's built-in methods by code, beside the methods builtin_methods
// gives; none for a primitive without any.
const MethodBodies& builtin_bodies(Primitive p);

// Behaviour every primitive memory value shares; `D` is the value class, `Data` what it
// holds and `P` its primitive.
template <class D, class Data, Primitive P> class PrimitiveValue : public Register {
public:
    static constexpr Primitive primitive = P;
    using data_type = Data;

    const DatatypePtr& Type() const override {
        static const DatatypePtr& type = primitive_type(P);
        return type;
    }
    const Data& data() const noexcept { return data_; }
    void set_data(Data d) { data_ = std::move(d); }

    RegisterPtr Copy() const override { return std::make_shared<D>(D::copy_data(data_)); }
    Bytes32 Hash() const override { return hash_of(this->Encode()); }
    ValueResult Record(const Domain& d) const override;
    Exception Disperse(Register& target) const override;
    MethodTable BuiltinMethods() const override { return builtin_methods(P); }

    // A memory value with the data; only storage forms pass `extra`.
    explicit PrimitiveValue(Data d, uint32_t extra = 0)
        : Register(CapsPrimitive | D::extra_caps | extra), data_(std::move(d)) {}

    static Data copy_data(const Data& d) { return d; }
    // The data of a copy written over `into`, with the room it has.
    static void copy_data_into(Data& into, const Data& d) { into = D::copy_data(d); }
    static RegisterPtr make(Data d) { return std::make_shared<D>(std::move(d)); }
    // The value becomes a copy of o, in place: only where nothing else holds it.
    void copy_from(const D& o) { D::copy_data_into(data_, o.data()); }

private:
    Data data_;
};

// The storage form of a primitive memory value `M`.
template <class M> class Stored final : public M {
public:
    Stored(const Domain& d, typename M::data_type data)
        : M(std::move(data), CapsStorage), domain_(d) {}

    const Domain& StorageDomain() const override { return domain_; }
    Exception Store() override;
    Exception Sweep() override;
    // The held value as a memory value; the slot is not read.
    ValueResult Gather() override { return RegisterPtr(std::make_shared<M>(this->data())); }

private:
    Domain domain_;
};

// "storable is not a storage <primitive>", of kind ValueError.
Exception not_a_storage(std::string_view primitive);

template <class D, class Data, Primitive P>
ValueResult PrimitiveValue<D, Data, P>::Record(const Domain& d) const {
    return RegisterPtr(std::make_shared<Stored<D>>(d, data_));
}

template <class D, class Data, Primitive P>
Exception PrimitiveValue<D, Data, P>::Disperse(Register& target) const {
    auto* s = dynamic_cast<Stored<D>*>(&target);
    if (s == nullptr) {
        return not_a_storage(datatypes::primitive_string(P));
    }
    s->set_data(data_);
    return {};
}

template <class M> Exception Stored<M>::Store() {
    if (auto e = domain_.slot->set(domain_.base, this->Encode())) {
        return UnableToStore(static_cast<int64_t>(M::primitive), e);
    }
    return {};
}

template <class M> Exception Stored<M>::Sweep() {
    if (domain_.slot->del(domain_.base)) {
        return NewException(M::sweep_failure, "failed to sweep value");
    }
    return {};
}

// --- bool and identifier ---------------------------------------------------------------

class MemoryBool : public PrimitiveValue<MemoryBool, bool, Primitive::Bool> {
public:
    using PrimitiveValue::PrimitiveValue;
    static constexpr uint32_t extra_caps = 0;
    static constexpr Builtin sweep_failure = Builtin::StorageError;

    ValueSize value_size() const override { return {Kind::Primitive, 1, Primitive::Bool, true}; }
    Buffer Encode() const override { return Buffer{uint8_t(data() ? 0x02 : 0x01)}; }
    Plain Norm() const override { return {data()}; }

    bool Value() const noexcept { return data(); }
    bool Not() const noexcept { return !data(); }
    // The other value is read only when it decides.
    bool And(const MemoryBool& other) const noexcept { return data() && other.data(); }
    bool Or(const MemoryBool& other) const noexcept { return data() || other.data(); }
};

inline constexpr Bytes32 ZeroID{};

class MemoryString;

class MemoryIdentifier : public PrimitiveValue<MemoryIdentifier, Bytes32, Primitive::Identifier> {
public:
    using PrimitiveValue::PrimitiveValue;
    static constexpr uint32_t extra_caps = 0;
    static constexpr Builtin sweep_failure = Builtin::StorageError;

    ValueSize value_size() const override {
        return {Kind::Primitive, 32, Primitive::Identifier, true};
    }
    Buffer Encode() const override;
    Plain Norm() const override { return {data()}; }

    const Bytes32& Value() const noexcept { return data(); }
    // The 64 lowercase hex digits, without prefix.
    std::shared_ptr<MemoryString> Hex() const;
};

// --- integers --------------------------------------------------------------------------

template <class T> struct IntTraits;
template <> struct IntTraits<uint64_t> {
    static constexpr Primitive primitive = Primitive::U64;
    static constexpr int64_t size = 8;
    static constexpr Builtin sweep_failure = Builtin::StorageError;
};
template <> struct IntTraits<int64_t> {
    static constexpr Primitive primitive = Primitive::I64;
    static constexpr int64_t size = 8;
    static constexpr Builtin sweep_failure = Builtin::StorageError;
};
template <> struct IntTraits<U256> {
    static constexpr Primitive primitive = Primitive::U256;
    static constexpr int64_t size = 32;
    static constexpr Builtin sweep_failure = Builtin::RuntimeFailure;
};

// u64, i64 and u256: one family with the same operations. The operations never change their
// receiver; those that can fail give the exception in place of a value.
template <class T>
class MemoryInt : public PrimitiveValue<MemoryInt<T>, T, IntTraits<T>::primitive> {
    using Base = PrimitiveValue<MemoryInt<T>, T, IntTraits<T>::primitive>;

public:
    using Base::Base;
    static constexpr uint32_t extra_caps = 0;
    static constexpr Builtin sweep_failure = IntTraits<T>::sweep_failure;

    ValueSize value_size() const override {
        return {Kind::Primitive, IntTraits<T>::size, IntTraits<T>::primitive, true};
    }
    Buffer Encode() const override;
    Plain Norm() const override { return {this->data()}; }

    const T& Value() const noexcept { return this->data(); }

    // The checked operation the direct paths run too (INCR and DECR ignore `o`).
    ValueResult Arith(direct::Arith op, const MemoryInt& o) const {
        return wrap(direct::arith(op, Value(), o.Value()));
    }
    ValueResult Add(const MemoryInt& o) const { return Arith(direct::Arith::Add, o); }
    ValueResult Sub(const MemoryInt& o) const { return Arith(direct::Arith::Sub, o); }
    ValueResult Mul(const MemoryInt& o) const { return Arith(direct::Arith::Mul, o); }
    ValueResult Div(const MemoryInt& o) const { return Arith(direct::Arith::Div, o); }
    ValueResult Mod(const MemoryInt& o) const { return Arith(direct::Arith::Mod, o); }
    ValueResult Incr() const { return Arith(direct::Arith::Incr, *this); }
    ValueResult Decr() const { return Arith(direct::Arith::Decr, *this); }
    RegisterPtr Bxor(const MemoryInt& o) const { return make(T(Value() ^ o.Value())); }
    RegisterPtr Band(const MemoryInt& o) const { return make(T(Value() & o.Value())); }
    RegisterPtr Bor(const MemoryInt& o) const { return make(T(Value() | o.Value())); }
    RegisterPtr Bnot() const { return make(T(~Value())); }
    bool Gt(const MemoryInt& o) const { return Value() > o.Value(); }
    bool Lt(const MemoryInt& o) const { return Value() < o.Value(); }
    bool Eq(const MemoryInt& o) const { return Value() == o.Value(); }

    static RegisterPtr make(T v) { return std::make_shared<MemoryInt>(v); }

private:
    static ValueResult wrap(Checked<T> r) {
        if (!r) {
            return raise(share(std::move(r.error())));
        }
        return make(*r);
    }
};

using MemoryU64 = MemoryInt<uint64_t>;
using MemoryI64 = MemoryInt<int64_t>;
using MemoryU256 = MemoryInt<U256>;
using StorageU64 = Stored<MemoryU64>;
using StorageI64 = Stored<MemoryI64>;
using StorageU256 = Stored<MemoryU256>;
using StorageBool = Stored<MemoryBool>;
using StorageIdentifier = Stored<MemoryIdentifier>;

// The conversions between the two 64-bit types: "conversion overflow" out of range.
ValueResult U64ToI64(const MemoryU64& v);
ValueResult I64ToU64(const MemoryI64& v);

// --- string and bytes ------------------------------------------------------------------

class MemoryString : public PrimitiveValue<MemoryString, std::string, Primitive::String> {
public:
    using PrimitiveValue::PrimitiveValue;
    static constexpr uint32_t extra_caps = CapMergeable | CapSizeable | CapSliceable | CapIndexable;
    static constexpr Builtin sweep_failure = Builtin::RuntimeFailure;

    static void copy_data_into(std::string& into, const std::string& d) {
        call_memory().Force(d.size());
        into = d;
    }
    static std::string copy_data(const std::string& d) {
        std::string out;
        copy_data_into(out, d);
        return out;
    }
    ValueSize value_size() const override {
        return {Kind::Primitive, static_cast<int64_t>(data().size()), Primitive::String, true};
    }
    Buffer Encode() const override;
    Plain Norm() const override { return {data()}; }

    const std::string& Value() const noexcept { return data(); }
    uint64_t Size() const override { return data().size(); }
    bool Lt(const MemoryString& o) const { return data() < o.data(); }
    bool Gt(const MemoryString& o) const { return data() > o.data(); }
    ValueResult Merge(const Register& other) const override;
    ValueResult GetIdx(uint64_t index) override;
    Exception SetIdx(uint64_t index, const RegisterPtr& value) override;
    ValueResult Slice(uint64_t start, uint64_t stop) const override;
};

// A view on a byte buffer that other bytes values may share; no buffer at all is the value
// decoded from Null, which reads as empty but encodes as Null.
struct BytesView {
    std::shared_ptr<std::vector<uint8_t>> buffer;
    std::size_t start = 0;
    std::size_t length = 0;

    std::span<const uint8_t> bytes() const {
        return buffer ? std::span<const uint8_t>(buffer->data() + start, length)
                      : std::span<const uint8_t>();
    }
    static BytesView of(std::span<const uint8_t> b) {
        return {std::make_shared<std::vector<uint8_t>>(b.begin(), b.end()), 0, b.size()};
    }
};

class MemoryBytes : public PrimitiveValue<MemoryBytes, BytesView, Primitive::Bytes> {
public:
    using PrimitiveValue::PrimitiveValue;
    static constexpr uint32_t extra_caps = CapMergeable | CapSizeable | CapSliceable | CapIndexable;
    static constexpr Builtin sweep_failure = Builtin::StorageError;

    // A fresh buffer; an absent one stays absent.
    static BytesView copy_data(const BytesView& d) {
        call_memory().Force(d.length);
        return d.buffer ? BytesView::of(d.bytes()) : BytesView{};
    }

    ValueSize value_size() const override {
        return {Kind::Primitive, static_cast<int64_t>(data().length), Primitive::Bytes, true};
    }
    Buffer Encode() const override;
    Plain Norm() const override;

    std::span<const uint8_t> Value() const noexcept { return data().bytes(); }
    uint64_t Size() const override { return data().length; }
    bool Lt(const MemoryBytes& o) const;
    bool Gt(const MemoryBytes& o) const { return o.Lt(*this); }
    ValueResult Merge(const Register& other) const override;
    ValueResult GetIdx(uint64_t index) override;
    Exception SetIdx(uint64_t index, const RegisterPtr& value) override;
    ValueResult Slice(uint64_t start, uint64_t stop) const override;
};

using StorageString = Stored<MemoryString>;
using StorageBytes = Stored<MemoryBytes>;

inline RegisterPtr make_bool(bool v) {
    return std::make_shared<MemoryBool>(v);
}
inline RegisterPtr make_u64(uint64_t v) {
    return std::make_shared<MemoryU64>(v);
}
inline RegisterPtr make_string(std::string v) {
    return std::make_shared<MemoryString>(std::move(v));
}
inline RegisterPtr make_bytes(std::span<const uint8_t> v) {
    return std::make_shared<MemoryBytes>(BytesView::of(v));
}

// --- extern and asset ------------------------------------------------------------------

class MemoryExtern final : public Register {
public:
    MemoryExtern(std::shared_ptr<const datatypes::ExternInterface> type, const Bytes32& id,
                 const Bytes32& origin);

    const DatatypePtr& Type() const override { return type_; }
    ValueSize value_size() const override { return {Kind::Extern, 0, Primitive::Null, false}; }
    RegisterPtr Copy() const override;
    Buffer Encode() const override;
    Plain Norm() const override { return {id_}; }

    const Bytes32& Identifier() const noexcept { return id_; }
    const Bytes32& Origin() const noexcept { return origin_; }

private:
    DatatypePtr type_;
    Bytes32 id_;
    Bytes32 origin_;
};

// From a pack whose first two elements are 32-byte words: the identifier, then the origin.
Result<RegisterPtr> NewMemoryExtern(std::shared_ptr<const datatypes::ExternInterface> type,
                                    const std::optional<std::span<const uint8_t>>& bytes);

class MemoryAsset final : public Register {
public:
    explicit MemoryAsset(const Bytes32& id) : Register(CapsPrimitive), id_(id) {}

    // The asset descriptor of a zero id and no method table, whatever the value.
    const DatatypePtr& Type() const override;
    ValueSize value_size() const override { return {Kind::Asset, 0, Primitive::Null, false}; }
    RegisterPtr Copy() const override { return std::make_shared<MemoryAsset>(ZeroID); }
    // An empty document.
    Buffer Encode() const override { return Buffer{0x0d, 0x0f}; }
    Plain Norm() const override { return {}; }
    Bytes32 Hash() const override { return MemoryIdentifier(id_).Hash(); }
    ValueResult Record(const Domain& d) const override { return MemoryIdentifier(id_).Record(d); }
    Exception Disperse(Register& target) const override {
        return MemoryIdentifier(id_).Disperse(target);
    }
    MethodTable BuiltinMethods() const override { return {}; }

    const Bytes32& Value() const noexcept { return id_; }

private:
    Bytes32 id_;
};

} // namespace ulvo::runtime::v071
