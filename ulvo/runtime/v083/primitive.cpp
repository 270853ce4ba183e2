/*
 * Turns primitive values into encodings and map-key bytes, and moves them between memory and
 * storage forms. Numbers, bools, strings and identifiers are copied by value, while bytes pass a
 * shared buffer along, so slicing, recording and dispersing them copies no data. A disperse or
 * record changes just the storage object in memory; the slot is written later, by that object's
 * Store. Bare words take a parallel path through TakeWord, box and KeyRef, which puts off making a
 * register until one is needed. Where a method returns a plain Exception, an empty one means
 * success.
 */
#include "ulvo/runtime/v083/primitive.h"

#include <algorithm>
#include <bit>
#include <limits>

#include "support/fatal.h"
#include "support/hex.h"
#include "ulvo/runtime/common/call_memory.h"
#include "ulvo/runtime/common/checked.h"
#include "ulvo/runtime/common/exact_class.h"
#include "ulvo/runtime/common/text.h"
#include "ulvo/runtime/zorn/dezornizer.h"

namespace ulvo::runtime::v083 {

const Bytes32 ZeroID{};

namespace {

using zorn::WireType;

// A standalone element: its tag at offset 0 is the wire type itself.
Buffer element(WireType wire, std::span<const uint8_t> data) {
    // No length is written, so the data runs to the end of the buffer, and empty data gives the
    // tag alone.
    Buffer out;
    out.reserve(1 + data.size());
    out.push_back(static_cast<uint8_t>(wire));
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

Buffer magnitude_element(WireType wire, uint64_t v) {
    uint8_t tmp[9];
    // Rounds the bit count up to whole bytes: 300 needs 9 bits, so n is 2 and the bytes after the
    // tag are 0x01 0x2C. Zero has bit width 0, which leaves the tag alone, and the largest value
    // fills 8 bytes, so tmp needs no more than 9.
    unsigned n = (static_cast<unsigned>(std::bit_width(v)) + 7) / 8;
    tmp[0] = static_cast<uint8_t>(wire);
    for (unsigned i = 0; i < n; ++i) {
        tmp[1 + i] = static_cast<uint8_t>(v >> (8 * (n - 1 - i)));
    }
    return Buffer(tmp, tmp + 1 + n);
}

Exception out_of_bounds(const char* what) {
    return share(runtime::out_of_bounds(what));
}

template <class S, class M>
Exception disperse_into(const M& value, Register& target, const char* text) {
    // The storage classes are final, so the cast accepts S itself and nothing else: a u64 value is
    // refused by an i64 storable.
    auto* s = dynamic_cast<S*>(&target);
    if (s == nullptr) {
        return NewException(Builtin::ValueError, text);
    }
    // take sets the value but leaves the swept mark, and Store returns early on a swept value, so
    // without this check the write would be lost with no error.
    if (s->Swept()) {
        return ExceptStorableSwept;
    }
    s->take(value);
    return {};
}

template <class S, class M>
tl::expected<RegisterPtr, Exception> record(const M& value, const Domain& d) {
    // Binds the value to the domain without touching the slot; the new storage form starts out
    // unswept.
    return std::make_shared<S>(d, value);
}

template <class S, class M> bool take_word(Register& target, const M& value) {
    // The exact class is tested first because the static_cast after it is unchecked. A swept
    // target gives false here, where disperse_into gives an exception.
    if (!is_exactly<S>(target) || static_cast<S&>(target).Swept()) {
        return false;
    }
    static_cast<S&>(target).take(value);
    return true;
}

} // namespace

bool TakeWord(Register& target, Primitive kind, uint64_t w) {
    switch (kind) {
    case Primitive::Bool:
        return take_word<StorageBool>(target, MemoryBool(w != 0));
    case Primitive::U64:
        return take_word<StorageU64>(target, MemoryU64(w));
    case Primitive::I64:
        // The word carries the two's complement bits, so a word of all ones becomes -1.
        return take_word<StorageI64>(target, MemoryI64(static_cast<int64_t>(w)));
    default:
        return false;
    }
}

RegisterPtr RegisterWords::box(Primitive kind, uint64_t w) {
    switch (kind) {
    case Primitive::Bool:
        return MemoryBool::make(w != 0);
    case Primitive::I64:
        return MemoryI64::make(static_cast<int64_t>(w));
    case Primitive::Ptr:
        return std::make_shared<Pointer>(w);
    default:
        // Taken by u64 and by kinds that have no case of their own.
        return MemoryU64::make(w);
    }
}

RegisterPtr RegisterWords::box_wide(const U256& v) {
    return MemoryU256::make(v);
}

const DatatypePtr& KeyRef::Type() const {
    return reg_ != nullptr ? reg_->Type() : datatypes::primitive(kind_);
}

std::optional<Primitive> KeyRef::primitive() const {
    return reg_ != nullptr ? datatypes::primitive_of(*reg_->Type()) : kind_;
}

bool KeyRef::hashable() const {
    return reg_ == nullptr || reg_->as_hashable() != nullptr;
}

KeyBytes KeyRef::bytes() const {
    // With no register the key is a bare word, and kind_ decides how its 64 bits are read.
    if (reg_ == nullptr) {
        switch (kind_) {
        case Primitive::Bool:
            return bool_key(word_ != 0);
        case Primitive::I64:
            return i64_key(static_cast<int64_t>(word_));
        default:
            return u64_key(word_);
        }
    }
    // The primitives' encodings, written in place without a buffer.
    const Register& r = *reg_;
    if (is_exactly<MemoryString>(r)) {
        // The qualified call skips virtual dispatch, which is right only because the exact class
        // was just checked. Storage forms are other classes, so they fall through to Encode at the
        // end.
        const std::string_view t = static_cast<const MemoryString&>(r).MemoryString::Value();
        return word_key({reinterpret_cast<const uint8_t*>(t.data()), t.size()});
    }
    if (is_exactly<MemoryU64>(r)) {
        return u64_key(static_cast<const MemoryU64&>(r).MemoryU64::Value());
    }
    if (is_exactly<MemoryI64>(r)) {
        return i64_key(static_cast<const MemoryI64&>(r).MemoryI64::Value());
    }
    if (is_exactly<MemoryBool>(r)) {
        return bool_key(static_cast<const MemoryBool&>(r).MemoryBool::Value());
    }
    if (is_exactly<MemoryIdentifier>(r)) {
        return word_key(static_cast<const MemoryIdentifier&>(r).MemoryIdentifier::Value());
    }
    if (is_exactly<MemoryBytes>(r)) {
        return word_key(static_cast<const MemoryBytes&>(r).MemoryBytes::Value());
    }
    // Reached by u256 values, storage forms and other registers. One that cannot be encoded gives
    // empty key bytes, not an error.
    const Encodable* e = reg_->as_encodable();
    return e != nullptr ? KeyBytes(e->Encode()) : KeyBytes();
}

ValueResult KeyRef::detached() const {
    if (reg_ == nullptr) {
        return RegisterWords::box(kind_, word_);
    }
    // Detach needs the shared pointer, which a key made from a plain register reference does not
    // carry. Such a key may be used for a lookup but not kept.
    if (shared_ == nullptr) {
        velk::support::fatal("a map key kept from a register that is not shared");
    }
    return Detach(*shared_);
}

// --- bool ------------------------------------------------------------------------------

Exception MemoryBool::Disperse(Register& target) const {
    return disperse_into<StorageBool>(*this, target, "storable is not a storage bool");
}

tl::expected<RegisterPtr, Exception> MemoryBool::Record(const Domain& d) const {
    return record<StorageBool>(*this, d);
}

// --- bytes -----------------------------------------------------------------------------

Buffer MemoryBytes::Encode() const {
    return element(WireType::Word, Value());
}

RegisterPtr MemoryBytes::Copy() const {
    auto v = Value();
    // Copy has no way to return an exception, so the charge is forced, where Merge asks with Take
    // and can be refused. Only this value's window is charged and copied: 4 bytes for a 4-byte
    // slice of a 1000-byte buffer.
    call_memory().Force(v.size());
    return make(Buffer(v.begin(), v.end()));
}

Plain MemoryBytes::Norm() const {
    auto v = Value();
    return {Buffer(v.begin(), v.end())};
}

Exception MemoryBytes::Disperse(Register& target) const {
    // take copies the pointer, offset and length, not the bytes, so afterwards an index write
    // through either value shows in both. Record shares the buffer in the same way.
    return disperse_into<StorageBytes>(*this, target, "storable is not a storage bytes");
}

tl::expected<RegisterPtr, Exception> MemoryBytes::Record(const Domain& d) const {
    return record<StorageBytes>(*this, d);
}

ValueResult MemoryBytes::Slice(uint64_t start, uint64_t stop) const {
    // Both tests together also bound start, since start <= stop <= len_. Equal bounds are allowed
    // and give an empty slice.
    if (stop > len_ || stop < start) {
        return raise(out_of_bounds("invalid slice index"));
    }
    // Offsets add up across nested slices: [2, 6) and then [1, 3) of that gives offset 3 and
    // length 2 in the same buffer.
    return std::make_shared<MemoryBytes>(data_, off_ + start, stop - start);
}

ValueResult MemoryBytes::GetIdx(uint64_t index) {
    if (index >= len_) {
        return raise(out_of_bounds("invalid bytes index"));
    }
    // The byte goes into a buffer of its own, so unlike a slice the result does not share later
    // writes.
    return make(Buffer{(*data_)[off_ + index]});
}

Exception MemoryBytes::SetIdx(uint64_t index, const RegisterPtr& value) {
    if (index >= len_) {
        return out_of_bounds("invalid bytes index");
    }
    // A null value and one that is not bytes end in the same TypeError.
    const BytesValue* b = value ? value->as_bytes() : nullptr;
    if (b == nullptr) {
        return NewException(Builtin::TypeError, "invalid element: not bytes");
    }
    // Must come before the read of element 0, which an empty value does not have.
    if (value->value_size().size != 1) {
        return NewException(Builtin::ValueError, "invalid element: must have size of 1");
    }
    (*data_)[off_ + index] = b->Value()[0];
    return {};
}

ValueResult MemoryBytes::Merge(Register& other) const {
    const BytesValue* b = other.as_bytes();
    if (b == nullptr) {
        return raise(NewException(Builtin::TypeError, "merge value is not bytes"));
    }
    auto mine = Value();
    auto theirs = b->Value();
    // The whole result is charged before it is built, so a refusal allocates nothing and leaves
    // both inputs as they were.
    if (!call_memory().Take(mine.size() + theirs.size())) {
        return raise(ExceptCallMemoryExhausted);
    }
    Buffer out;
    out.reserve(mine.size() + theirs.size());
    out.insert(out.end(), mine.begin(), mine.end());
    out.insert(out.end(), theirs.begin(), theirs.end());
    return make(std::move(out));
}

RegisterPtr MemoryBytes::Lt(const BytesValue& o) const {
    auto a = Value();
    auto b = o.Value();
    // Unsigned byte order, with a proper prefix first: 01 02 is less than 01 02 00.
    return MemoryBool::make(std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end()));
}

RegisterPtr MemoryBytes::Gt(const BytesValue& o) const {
    auto a = Value();
    auto b = o.Value();
    // Swaps the operands instead of negating Lt, so equal values are neither less nor greater.
    return MemoryBool::make(std::lexicographical_compare(b.begin(), b.end(), a.begin(), a.end()));
}

// --- string ----------------------------------------------------------------------------

Buffer MemoryString::Encode() const {
    return element(WireType::Word, {reinterpret_cast<const uint8_t*>(v_.data()), v_.size()});
}

Exception MemoryString::Disperse(Register& target) const {
    return disperse_into<StorageString>(*this, target, "storable is not a storage string");
}

tl::expected<RegisterPtr, Exception> MemoryString::Record(const Domain& d) const {
    return record<StorageString>(*this, d);
}

ValueResult MemoryString::Slice(uint64_t start, uint64_t stop) const {
    if (stop > v_.size() || stop < start) {
        return raise(out_of_bounds("invalid slice index"));
    }
    // Characters are copied, unlike a bytes slice, so later index writes do not cross over.
    // Positions count bytes, and a cut may fall inside a multi-byte UTF-8 character.
    return make(v_.substr(start, stop - start));
}

// The byte taken as a code point, so bytes above 0x7F come out as two UTF-8 bytes.
ValueResult MemoryString::GetIdx(uint64_t index) {
    if (index >= v_.size()) {
        return raise(out_of_bounds("invalid string index"));
    }
    return make(text::byte_as_text(static_cast<uint8_t>(v_[index])));
}

Exception MemoryString::SetIdx(uint64_t index, const RegisterPtr& value) {
    if (index >= v_.size()) {
        return out_of_bounds("invalid string index");
    }
    const StringValue* s = value ? value->as_string() : nullptr;
    if (s == nullptr) {
        return NewException(Builtin::TypeError, "invalid element: not string");
    }
    // The size is in bytes, so a single character that takes two UTF-8 bytes is refused.
    if (value->value_size().size != 1) {
        return NewException(Builtin::ValueError, "invalid element: must have size of 1");
    }
    // The string is held by value, so the write stays in this object.
    v_[index] = s->Value()[0];
    return {};
}

ValueResult MemoryString::Merge(Register& other) const {
    const StringValue* s = other.as_string();
    if (s == nullptr) {
        return raise(NewException(Builtin::TypeError, "merge value is not string"));
    }
    if (!call_memory().Take(v_.size() + s->Value().size())) {
        return raise(ExceptCallMemoryExhausted);
    }
    std::string out;
    out.reserve(v_.size() + s->Value().size());
    out.append(v_);
    out.append(s->Value());
    return make(std::move(out));
}

RegisterPtr MemoryString::Lt(const StringValue& o) const {
    // Compared as unsigned bytes, so that 0xC3 sorts after 'z' even where char is signed.
    auto a = std::span(reinterpret_cast<const uint8_t*>(v_.data()), v_.size());
    auto bv = o.Value();
    auto b = std::span(reinterpret_cast<const uint8_t*>(bv.data()), bv.size());
    return MemoryBool::make(std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end()));
}

RegisterPtr MemoryString::Gt(const StringValue& o) const {
    auto a = std::span(reinterpret_cast<const uint8_t*>(v_.data()), v_.size());
    auto bv = o.Value();
    auto b = std::span(reinterpret_cast<const uint8_t*>(bv.data()), bv.size());
    return MemoryBool::make(std::lexicographical_compare(b.begin(), b.end(), a.begin(), a.end()));
}

// --- identifier ------------------------------------------------------------------------

Buffer MemoryIdentifier::Encode() const {
    return element(WireType::Word, v_);
}

Exception MemoryIdentifier::Disperse(Register& target) const {
    return disperse_into<StorageIdentifier>(*this, target, "storable is not a storage identifier");
}

tl::expected<RegisterPtr, Exception> MemoryIdentifier::Record(const Domain& d) const {
    return record<StorageIdentifier>(*this, d);
}

RegisterPtr MemoryIdentifier::Hex() const {
    return MemoryString::make(velk::support::to_hex(v_));
}

// --- numbers ---------------------------------------------------------------------------

Buffer encode_number(uint64_t v) {
    return magnitude_element(WireType::PosInt, v);
}

Buffer encode_number(int64_t v) {
    if (v < 0) {
        // The magnitude is taken in unsigned arithmetic because negating the smallest int64_t
        // would overflow; that value comes out as 2^63, and -256 as the bytes 0x01 0x00. Values
        // from zero up share the u64 encoding.
        return magnitude_element(WireType::NegInt, uint64_t{0} - static_cast<uint64_t>(v));
    }
    return magnitude_element(WireType::PosInt, static_cast<uint64_t>(v));
}

Buffer encode_number(const U256& v) {
    return element(WireType::PosInt, v.to_be_minimal());
}

template <class T, Primitive P, class View>
Exception MemoryNumber<T, P, View>::Disperse(Register& target) const {
    // Built once for each number type; being static, it keeps the pointer from c_str valid.
    static const std::string text =
        "storable is not a storage " + std::string(datatypes::primitive_string(P));
    return disperse_into<StoragePrimitive<MemoryNumber>>(*this, target, text.c_str());
}

template <class T, Primitive P, class View>
tl::expected<RegisterPtr, Exception> MemoryNumber<T, P, View>::Record(const Domain& d) const {
    return record<StoragePrimitive<MemoryNumber>>(*this, d);
}

// Disperse and Record are defined in this source file, and the header declares these
// instantiations extern, so another number type needs a line in both places.
template class MemoryNumber<uint64_t, Primitive::U64, U64Value>;
template class MemoryNumber<int64_t, Primitive::I64, I64Value>;
template class MemoryNumber<U256, Primitive::U256, U256Value>;

// --- extern and asset ------------------------------------------------------------------

Buffer MemoryExtern::Encode() const {
    zorn::Document doc;
    auto t = datatypes::Encode(type_.get());
    // A datatype that fails to encode is written as the single byte 0x00, since Encode cannot
    // report an error.
    doc.SetRaw("datatype", zorn::Raw(t ? std::move(*t) : Buffer{0x00}));
    doc.SetRaw("identifier", zorn::Raw(element(WireType::Word, identifier_)));
    doc.SetRaw("origin", zorn::Raw(element(WireType::Word, origin_)));
    return doc.Bytes();
}

RegisterPtr MemoryExtern::Copy() const {
    // The cast is unchecked and relies on an extern type's Copy giving an extern type again.
    return std::make_shared<MemoryExtern>(
        std::static_pointer_cast<const datatypes::ExternInterface>(type_->Copy()), identifier_,
        origin_);
}

Result<RegisterPtr> NewMemoryExtern(std::shared_ptr<const datatypes::ExternInterface> type,
                                    const std::optional<std::span<const uint8_t>>& bytes) {
    // Null input is valid and gives a value whose identifier and origin are both zero.
    if (isNull(bytes)) {
        return std::make_shared<MemoryExtern>(std::move(type), ZeroID, ZeroID);
    }
    auto d = zorn::NewDezornizer(*bytes);
    if (!d) {
        return pass(d.error());
    }
    auto pack = d->DezornizePacked();
    if (!pack) {
        return pass(pack.error());
    }
    // Filled in pack order, identifier and then origin. They start as zeros, so a null entry
    // leaves its id zero.
    Bytes32 ids[2]{};
    for (Bytes32& id : ids) {
        auto b = pack->DezornizeBytes();
        if (!b) {
            return pass(b.error());
        }
        if (*b) {
            // A present entry must have exactly 32 bytes; a shorter one is not padded, and a
            // longer one would overrun id in the copy below.
            if ((*b)->size() != id.size()) {
                return pass(plain_error("identifier must have 32 bytes"));
            }
            std::copy((*b)->begin(), (*b)->end(), id.begin());
        }
    }
    return std::make_shared<MemoryExtern>(std::move(type), ids[0], ids[1]);
}

const DatatypePtr& MemoryAsset::Type() const {
    // One descriptor serves all assets, so it holds ZeroID and not this asset's identifier. It is
    // static because a reference to it is returned.
    static const DatatypePtr type = std::make_shared<datatypes::AssetType>(ZeroID, std::nullopt);
    return type;
}

Buffer MemoryAsset::Encode() const {
    return zorn::Document().Bytes();
}

const std::optional<datatypes::MethodTable>& MemoryAsset::DefinedMethods() const {
    static const std::optional<datatypes::MethodTable> none;
    return none;
}

} // namespace ulvo::runtime::v083
