/*
 * Encodes the primitive values and carries out their indexing, slicing, merging and conversions.
 * The index, slice and element checks come before the data is read or changed, so a refused
 * operation leaves the value as it was. Strings own their text and each result is a copy, while
 * bytes values can share one buffer, so a write through one view shows in the others. Storage
 * forms inherit these operations and change only the held value; the slot follows when Store
 * writes the encoding.
 */
#include "ulvo/runtime/v071/values/primitive.h"

#include <algorithm>

#include "support/hex.h"
#include "ulvo/runtime/common/call_memory.h"
#include "ulvo/runtime/common/u256_zorn.h"
#include "ulvo/runtime/v071/values/decode.h"
#include "ulvo/runtime/zorn/dezornizer.h"

namespace ulvo::runtime::v071 {

namespace dt = datatypes;

Exception not_a_storage(std::string_view primitive) {
    return NewExceptionf(Builtin::ValueError, "storable is not a storage %v", primitive);
}

namespace {

// Writes the bytes as one element. Identifiers, bytes values and both words of an extern go
// through here, which keeps their encodings alike.
Buffer word(std::span<const uint8_t> bytes) {
    zorn::Zornizer z;
    z.ZornizeBytes(bytes);
    return z.Bytes();
}

Exception index_out_of_bounds(std::string_view what) {
    return share(out_of_bounds(what));
}

// The first test keeps stop - start from wrapping below zero in the callers. With length 5, (5, 5)
// is a valid empty slice, while (4, 2) and (3, 6) are refused.
bool in_slice(uint64_t start, uint64_t stop, uint64_t length) {
    return start <= stop && stop <= length;
}

} // namespace

Buffer MemoryIdentifier::Encode() const {
    return word(data());
}

std::shared_ptr<MemoryString> MemoryIdentifier::Hex() const {
    return std::make_shared<MemoryString>(velk::support::to_hex(data()));
}

// The template declares Encode without a body, so a further number type in MemoryInt needs a
// specialisation like these three.
template <> Buffer MemoryInt<uint64_t>::Encode() const {
    zorn::Zornizer z;
    z.ZornizeUint(Value());
    return z.Bytes();
}
template <> Buffer MemoryInt<int64_t>::Encode() const {
    zorn::Zornizer z;
    z.ZornizeInt(Value());
    return z.Bytes();
}
template <> Buffer MemoryInt<U256>::Encode() const {
    zorn::Zornizer z;
    zornize_u256(z, Value());
    return z.Bytes();
}

ValueResult U64ToI64(const MemoryU64& v) {
    auto r = u64_to_i64(v.Value());
    if (!r) {
        return raise(share(std::move(r.error())));
    }
    return MemoryI64::make(*r);
}

ValueResult I64ToU64(const MemoryI64& v) {
    auto r = i64_to_u64(v.Value());
    if (!r) {
        return raise(share(std::move(r.error())));
    }
    return MemoryU64::make(*r);
}

// --- string ----------------------------------------------------------------------------

Buffer MemoryString::Encode() const {
    zorn::Zornizer z;
    z.ZornizeString(data());
    return z.Bytes();
}

ValueResult MemoryString::Merge(const Register& other) const {
    if (primitive_of(other) != Primitive::String) {
        return raise(NewException(Builtin::TypeError, "merge value is not string"));
    }
    const std::string& theirs = static_cast<const MemoryString&>(other).data();
    // The call's memory is charged for the joined size before the text is built, so a refused
    // merge allocates nothing.
    if (!call_memory().Take(data().size() + theirs.size())) {
        return raise(ExceptCallMemoryExhausted);
    }
    return make_string(data() + theirs);
}

ValueResult MemoryString::GetIdx(uint64_t index) {
    if (index >= data().size()) {
        return raise(index_out_of_bounds("invalid string index"));
    }
    // The character whose code point is the byte's value.
    auto b = static_cast<uint8_t>(data()[index]);
    std::string out;
    if (b < 0x80) {
        out.push_back(static_cast<char>(b));
    } else {
        // Two-byte UTF-8 for 0x80 to 0xff: 0xe9 gives 0xc0 | 3 = 0xc3, then 0x80 | 0x29 = 0xa9.
        out.push_back(static_cast<char>(0xc0 | (b >> 6)));
        out.push_back(static_cast<char>(0x80 | (b & 0x3f)));
    }
    return make_string(std::move(out));
}

Exception MemoryString::SetIdx(uint64_t index, const RegisterPtr& value) {
    if (index >= data().size()) {
        return index_out_of_bounds("invalid string index");
    }
    if (!value || primitive_of(*value) != Primitive::String) {
        return NewException(Builtin::TypeError, "invalid element: not string");
    }
    const auto& e = static_cast<const MemoryString&>(*value).data();
    // Size counts bytes, not characters, so a character of two UTF-8 bytes is refused.
    if (e.size() != 1) {
        return NewException(Builtin::ValueError, "invalid element: must have size of 1");
    }
    std::string next = data();
    next[index] = e[0];
    set_data(std::move(next));
    return {};
}

ValueResult MemoryString::Slice(uint64_t start, uint64_t stop) const {
    if (!in_slice(start, stop, data().size())) {
        return raise(index_out_of_bounds("invalid slice index"));
    }
    return make_string(data().substr(start, stop - start));
}

// --- bytes -----------------------------------------------------------------------------

Buffer MemoryBytes::Encode() const {
    // Value() is an empty span for an absent and for an empty buffer alike, so the pointer is
    // tested to keep the two apart in the encoding, and in the hash made from it.
    if (!data().buffer) {
        return Buffer{0x00};
    }
    return word(Value());
}

Plain MemoryBytes::Norm() const {
    auto b = Value();
    return {Buffer(b.begin(), b.end())};
}

bool MemoryBytes::Lt(const MemoryBytes& o) const {
    auto a = Value();
    auto b = o.Value();
    // Bytes compare unsigned and a prefix comes first: {0x7f} is below {0x80}, and {1} is below
    // {1, 0}.
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end());
}

ValueResult MemoryBytes::Merge(const Register& other) const {
    if (primitive_of(other) != Primitive::Bytes) {
        return raise(NewException(Builtin::TypeError, "merge value is not bytes"));
    }
    auto a = Value();
    auto b = static_cast<const MemoryBytes&>(other).Value();
    if (!call_memory().Take(a.size() + b.size())) {
        return raise(ExceptCallMemoryExhausted);
    }
    auto buf = std::make_shared<std::vector<uint8_t>>();
    buf->reserve(a.size() + b.size());
    buf->insert(buf->end(), a.begin(), a.end());
    buf->insert(buf->end(), b.begin(), b.end());
    // Read before the move: the initialiser list runs left to right, so buf is already empty when
    // its last member is set.
    std::size_t n = buf->size();
    return RegisterPtr(std::make_shared<MemoryBytes>(BytesView{std::move(buf), 0, n}));
}

ValueResult MemoryBytes::GetIdx(uint64_t index) {
    if (index >= data().length) {
        return raise(index_out_of_bounds("invalid bytes index"));
    }
    uint8_t b = Value()[index];
    // The span points at a local byte, and make_bytes copies it into a new buffer before it goes.
    return make_bytes(std::span<const uint8_t>(&b, 1));
}

Exception MemoryBytes::SetIdx(uint64_t index, const RegisterPtr& value) {
    // An absent buffer has length 0, so this test also keeps the write below from a null pointer.
    if (index >= data().length) {
        return index_out_of_bounds("invalid bytes index");
    }
    if (!value || primitive_of(*value) != Primitive::Bytes) {
        return NewException(Builtin::TypeError, "invalid element: not bytes");
    }
    auto e = static_cast<const MemoryBytes&>(*value).Value();
    if (e.size() != 1) {
        return NewException(Builtin::ValueError, "invalid element: must have size of 1");
    }
    // In place: every view on the buffer sees the change.
    (*data().buffer)[data().start + index] = e[0];
    return {};
}

ValueResult MemoryBytes::Slice(uint64_t start, uint64_t stop) const {
    if (!in_slice(start, stop, data().length)) {
        return raise(index_out_of_bounds("invalid slice index"));
    }
    // The new view holds the same buffer, without a copy. Offsets count from this view: with start
    // 2 and length 6, Slice(1, 4) gives start 3 and length 3.
    BytesView v = data();
    v.start += start;
    v.length = stop - start;
    return RegisterPtr(std::make_shared<MemoryBytes>(std::move(v)));
}

// --- extern and asset ------------------------------------------------------------------

MemoryExtern::MemoryExtern(std::shared_ptr<const dt::ExternInterface> type, const Bytes32& id,
                           const Bytes32& origin)
    : Register(CapsMemory), type_(std::move(type)), id_(id), origin_(origin) {}

RegisterPtr MemoryExtern::Copy() const {
    // The cast holds because the constructor accepts nothing but an ExternInterface.
    return std::make_shared<MemoryExtern>(
        std::static_pointer_cast<const dt::ExternInterface>(type_->Copy()), id_, origin_);
}

Buffer MemoryExtern::Encode() const {
    zorn::Document doc;
    auto type = dt::Encode(type_.get());
    // A descriptor built by the decoder always encodes.
    doc.SetRaw("datatype", zorn::Raw(type ? std::move(*type) : Buffer{0x00}));
    doc.SetRaw("identifier", zorn::Raw(word(id_)));
    doc.SetRaw("origin", zorn::Raw(word(origin_)));
    return doc.Bytes();
}

Result<RegisterPtr> NewMemoryExtern(std::shared_ptr<const dt::ExternInterface> type,
                                    const std::optional<std::span<const uint8_t>>& bytes) {
    auto d = zorn::NewDezornizer(bytes ? *bytes : std::span<const uint8_t>());
    if (!d) {
        return pass(d.error());
    }
    auto pack = d->DezornizePacked();
    if (!pack) {
        return pass(pack.error());
    }
    auto id = read_bytes32(*pack);
    if (!id) {
        return pass(id.error());
    }
    // Both reads advance the same pack, and both words are 32 bytes, so a swapped order would go
    // unnoticed.
    auto origin = read_bytes32(*pack);
    if (!origin) {
        return pass(origin.error());
    }
    return RegisterPtr(std::make_shared<MemoryExtern>(std::move(type), *id, *origin));
}

const DatatypePtr& MemoryAsset::Type() const {
    static const DatatypePtr type = std::make_shared<dt::AssetType>(ZeroID, std::nullopt);
    return type;
}

} // namespace ulvo::runtime::v071
