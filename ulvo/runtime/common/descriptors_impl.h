/*
 * Turns type descriptors into their zorn encoding and back, and copies, compares and prints them,
 * with the details set by the generation parameter G. Reading starts at Ops::Decode, which opens
 * one element and hands its contents to decode_packed; that reads a kind number, then the parts of
 * that kind, and calls Ops::Decode again for nested types. Each Encode writes the same parts in
 * the same order, so the two sides must change together. G::absent decides how a missing field or
 * method table is read, copied and compared. TypeFields keeps a name index and a list of
 * primitives beside its table, and index() must run whenever the table is replaced.
 */
#pragma once

// The bodies of the shared descriptor templates. Only a generation's descriptor source includes
// this, to instantiate them for its rules (see instantiate_descriptors at the end).

#include <string>
#include <utility>

#include "support/digest.h"
#include "support/fatal.h"
#include "ulvo/runtime/common/descriptors.h"
#include "ulvo/runtime/zorn/dezornizer.h"

namespace ulvo::runtime::descriptors::detail {

using zorn::Zornizer;

template <class G> using Decoder = DecoderOf<G>;

// Reads one element and drops its value. Callers use it to step over a Null, so that the next read
// starts at the element after it.
template <class D> Result<void> skip(D& d) {
    if (auto r = d.DezornizeAny(); !r) {
        return pass(r.error());
    }
    return {};
}

// The next element opened as a pack, or nothing for a Null. A decoder that cannot look ahead
// tells a Null by its refusal to open it.
template <class D> Result<std::optional<D>> open_or_null(D& d) {
    if constexpr (requires { d.IsNull(); }) {
        if (d.IsNull()) {
            if (auto r = skip(d); !r) {
                return pass(r.error());
            }
            return std::optional<D>();
        }
    }
    auto pack = d.DezornizePacked();
    if (!pack) {
        if constexpr (!requires { d.IsNull(); }) {
            if (pack.error().is(zorn::ErrorKind::NullPack)) {
                return std::optional<D>();
            }
        }
        return pass(pack.error());
    }
    return std::optional<D>(std::move(*pack));
}

// A one-byte unsigned number.
template <class D> Result<uint8_t> read_u8(D& d) {
    // The choice is made at compile time by what the decoder offers: a reader of its own for one
    // byte, or the generic Dezornize, which takes its target type from the pointer.
    if constexpr (requires { d.DezornizeUint8(); }) {
        auto v = d.DezornizeUint8();
        if (!v) {
            return pass(v.error());
        }
        return *v;
    } else {
        uint8_t v = 0;
        if (auto r = d.Dezornize(&v); !r) {
            return pass(r.error());
        }
        return v;
    }
}

// A primitive or key code, refused outside 0..7 with `what` and the code read.
template <class G, class D> Result<int64_t> read_code(D& d, std::string_view what) {
    if constexpr (signed_codes<G>()) {
        auto v = d.DezornizeInt();
        if (!v) {
            return pass(v.error());
        }
        // The cast lets one comparison refuse both ends of the range: -1 becomes
        // 18446744073709551615, which is above 7. The message still prints the signed value that
        // was read.
        if (static_cast<uint64_t>(*v) > 7) {
            return pass(plain_error(std::string(what) + std::to_string(*v)));
        }
        return *v;
    } else {
        auto v = read_u8(d);
        if (!v) {
            return pass(v.error());
        }
        if (*v > 7) {
            return pass(plain_error(std::string(what) + std::to_string(*v)));
        }
        return static_cast<int64_t>(*v);
    }
}

// Embeds a descriptor's own encoding as one element.
template <class G> Result<void> embed_type(Zornizer& z, const DatatypePtr<G>& t) {
    if (!t) {
        return tl::unexpected(plain_error("cannot encode nil datatype"));
    }
    auto inner = t->Encode();
    if (!inner) {
        return pass(inner.error());
    }
    z.embed(*inner);
    return {};
}

// Null for an absent or empty table.
template <class G> Result<void> embed_fields(Zornizer& z, const TypeFieldsPtr<G>& f) {
    if (!f) {
        z.ZornizeNull();
        return {};
    }
    auto inner = f->Zornize();
    if (!inner) {
        return pass(inner.error());
    }
    z.embed(*inner);
    return {};
}

// Codes and pointers alternate in one flat pack with no count: a table that maps 1 to 40 is
// written as 1, 40. A table that is present but empty gives an empty pack, while an absent one
// gives Null.
inline void write_methods(Zornizer& z, const std::optional<MethodTable>& m) {
    if (!m) {
        z.ZornizeNull();
        return;
    }
    Zornizer pairs;
    for (const auto& [code, ptr] : *m) {
        pairs.ZornizeUint(code);
        pairs.ZornizeUint(ptr);
    }
    z.ZornizePacked(&pairs);
}

// Reads the pairs that write_methods wrote, until the pack is done. Null comes back as an absent
// table only where G::absent is Null; in the other generations it becomes a present, empty table,
// so there the difference between absent and empty is lost on reading.
template <class G> Result<std::optional<MethodTable>> read_methods(Decoder<G>& d) {
    auto pairs = open_or_null(d);
    if (!pairs) {
        return pass(pairs.error());
    }
    if (!*pairs) {
        if constexpr (G::absent == AbsentTable::Null) {
            return std::optional<MethodTable>();
        } else {
            return std::optional<MethodTable>(MethodTable{});
        }
    }
    MethodTable out;
    while (!(*pairs)->Done()) {
        auto code = read_u8(**pairs);
        if (!code) {
            return pass(code.error());
        }
        auto ptr = (*pairs)->DezornizeUint();
        if (!ptr) {
            return pass(ptr.error());
        }
        // If a code occurs twice, the later pointer replaces the earlier one: pairs 1, 40, 1, 50
        // leave 1 mapped to 50.
        out.insert_or_assign(*code, *ptr);
    }
    return std::optional<MethodTable>(std::move(out));
}

// A field table read into a new table, or left out as the generation's rule says.
template <class G> Result<TypeFieldsPtr<G>> read_fields(Decoder<G>& d) {
    // Only in this mode does a Null give a null pointer. In the others TypeFields::Dezornize meets
    // the Null and returns success without touching the new table, so the caller gets a non-null
    // pointer to a table with no fields.
    if constexpr (G::absent == AbsentTable::Null) {
        if (d.IsNull()) {
            if (auto r = skip(d); !r) {
                return pass(r.error());
            }
            return TypeFieldsPtr<G>();
        }
    }
    auto f = std::make_shared<TypeFields<G>>();
    if (auto r = f->Dezornize(d); !r) {
        return pass(r.error());
    }
    return TypeFieldsPtr<G>(std::move(f));
}

// A callable's input or output table: where tables left out are marked, Null gives none at all.
template <class G> Result<TypeFieldsPtr<G>> read_callable_fields(Decoder<G>& d) {
    // This test has to come before read_fields, which in Marked mode would turn the same Null into
    // a table object. Class, event and state tables call read_fields directly and so do get that
    // object.
    if constexpr (G::absent == AbsentTable::Marked) {
        if (d.IsNull()) {
            if (auto r = skip(d); !r) {
                return pass(r.error());
            }
            return TypeFieldsPtr<G>();
        }
    }
    return read_fields<G>(d);
}

// Under AsEmpty a null pointer and a table with no fields count as the same. In the other modes a
// null pointer matches only another null pointer. When both are set, TypeFields::identical
// decides.
template <class G> bool fields_identical(const TypeFieldsPtr<G>& a, const TypeFieldsPtr<G>& b) {
    if (!a || !b) {
        if constexpr (G::absent == AbsentTable::AsEmpty) {
            return (!a || a->empty()) && (!b || b->empty());
        } else {
            return !a && !b;
        }
    }
    return a->identical(*b);
}

// Under AsEmpty an absent method table equals an empty one. Otherwise std::optional's own
// comparison applies, in which an absent table equals only another absent one.
template <class G>
bool methods_same(const std::optional<MethodTable>& a, const std::optional<MethodTable>& b) {
    if constexpr (G::absent == AbsentTable::AsEmpty) {
        // Compared where they are: value_or would copy both tables.
        static const MethodTable none;
        return (a ? *a : none) == (b ? *b : none);
    } else {
        return a == b;
    }
}

// A set table is copied through TypeFields::Copy. For a null pointer the generation decides:
// from({}) gives an empty table marked present, because it runs index(); the AsEmpty case gives a
// new table on which index() has not run; the rest keep the null pointer.
template <class G> TypeFieldsPtr<G> copy_fields(const TypeFieldsPtr<G>& f) {
    if (f) {
        return TypeFieldsPtr<G>(f->Copy());
    }
    if constexpr (copy_presents<G>()) {
        return TypeFieldsPtr<G>(TypeFields<G>::from({}));
    } else if constexpr (G::absent == AbsentTable::AsEmpty) {
        return TypeFieldsPtr<G>(std::make_shared<TypeFields<G>>());
    } else {
        return TypeFieldsPtr<G>();
    }
}

// Gives null when the object is not a T, so the identical methods test the pointer before they use
// it. The Equals methods go by kind() and a static_cast instead.
template <class T, class G> const T* as(const Datatype<G>& t) {
    return dynamic_cast<const T*>(&t);
}

// Expects a decoder already inside the descriptor's pack, standing at the kind number. Every
// successful return holds a non-null descriptor, which the element types rely on, since their
// Copy, Equals and String follow the pointer without a test.
template <class G> Result<DatatypePtr<G>> decode_packed(Decoder<G>& d) {
    using Kind = typename G::Kind;
    using Primitive = typename G::Primitive;
    using Ops = descriptors::Ops<G>;
    using R = Result<DatatypePtr<G>>;
    auto kind = d.DezornizeUint();
    if (!kind) {
        return pass(kind.error());
    }
    const uint64_t k = *kind;
    // Compares as plain numbers, so a kind read from the input that matches no enumerator falls
    // through to the errors at the end without being cast to Kind.
    auto is = [k](Kind want) { return k == static_cast<uint64_t>(want); };
    if (is(Kind::Primitive)) {
        auto p = read_code<G>(d, "invalid primitive type value: ");
        if (!p) {
            return pass(p.error());
        }
        // read_code lets only 0 to 7 through, which is within the range Ops::primitive accepts, so
        // a bad code ends as an error here and does not reach the fatal call there.
        return Ops::primitive(static_cast<Primitive>(*p));
    }
    if (is(Kind::Array)) {
        auto elem = Ops::Decode(d);
        if (!elem) {
            return elem;
        }
        auto size = d.DezornizeUint();
        if (!size) {
            return pass(size.error());
        }
        return R(std::make_shared<ArrayType<G>>(std::move(*elem), *size));
    }
    if (is(Kind::Varray)) {
        auto elem = Ops::Decode(d);
        if (!elem) {
            return elem;
        }
        return R(std::make_shared<VarrayType<G>>(std::move(*elem)));
    }
    if (is(Kind::Mapping)) {
        auto key = read_code<G>(d, "invalid key type: ");
        if (!key) {
            return pass(key.error());
        }
        auto val = Ops::Decode(d);
        if (!val) {
            return val;
        }
        return R(std::make_shared<MappingType<G>>(static_cast<Primitive>(*key), std::move(*val)));
    }
    if (is(Kind::Class)) {
        auto name = d.DezornizeString();
        if (!name) {
            return pass(name.error());
        }
        auto fields = read_fields<G>(d);
        if (!fields) {
            return pass(fields.error());
        }
        auto methods = read_methods<G>(d);
        if (!methods) {
            return pass(methods.error());
        }
        return R(std::make_shared<ClassType<G>>(std::move(*name), std::move(*fields),
                                                std::move(*methods)));
    }
    if (is(Kind::Event)) {
        auto name = d.DezornizeString();
        if (!name) {
            return pass(name.error());
        }
        auto topics = d.DezornizeUint();
        if (!topics) {
            return pass(topics.error());
        }
        // EventType keeps the count in one byte, so 255 is the largest value that survives
        // unchanged. A generation that refuses wide counts stops at 256; in the others a count of
        // 258 is stored as 2.
        if (G::wide_topics_refused && *topics > 255) {
            return pass(plain_error("more than 256 topics"));
        }
        auto fields = read_fields<G>(d);
        if (!fields) {
            return pass(fields.error());
        }
        // Where wide counts are not refused, only the low byte counts.
        return R(std::make_shared<EventType<G>>(
            std::move(*name), static_cast<uint8_t>(*topics & 0xff), std::move(*fields)));
    }
    // Tests only for Extern, but the block also uses Kind::Asset, so a generation that has Extern
    // must have Asset too or it will not compile. Its decoder must also offer IsNull and
    // DezornizeBytes32.
    if constexpr (requires { Kind::Extern; }) {
        if (is(Kind::Extern)) {
            auto name = d.DezornizeString();
            if (!name) {
                return pass(name.error());
            }
            auto logic = read_fields<G>(d);
            if (!logic) {
                return pass(logic.error());
            }
            auto actor = read_fields<G>(d);
            if (!actor) {
                return pass(actor.error());
            }
            std::vector<NamedCallable<G>> callables;
            // A Null list and an empty pack both give no callables. Encode writes the empty pack.
            if (d.IsNull()) {
                if (auto r = skip(d); !r) {
                    return pass(r.error());
                }
            } else {
                auto list = d.DezornizePacked();
                if (!list) {
                    return pass(list.error());
                }
                while (!list->Done()) {
                    auto rec = list->DezornizePacked();
                    if (!rec) {
                        return pass(rec.error());
                    }
                    NamedCallable<G> c;
                    auto cname = rec->DezornizeString();
                    if (!cname) {
                        return pass(cname.error());
                    }
                    c.Name = std::move(*cname);
                    // A record is a name, one pack with inputs then outputs, and an access number.
                    // A Null in place of the pack leaves both tables as NamedCallable sets them at
                    // construction. It must still be skipped, or DezornizeInt would read the Null
                    // as the access number.
                    if (!rec->IsNull()) {
                        auto cf = rec->DezornizePacked();
                        if (!cf) {
                            return pass(cf.error());
                        }
                        auto in = read_callable_fields<G>(*cf);
                        if (!in) {
                            return pass(in.error());
                        }
                        auto out = read_callable_fields<G>(*cf);
                        if (!out) {
                            return pass(out.error());
                        }
                        c.Fields = CallFields<G>{std::move(*in), std::move(*out)};
                    } else if (auto r = skip(*rec); !r) {
                        return pass(r.error());
                    }
                    auto access = rec->DezornizeInt();
                    if (!access) {
                        return pass(access.error());
                    }
                    c.Access = *access;
                    callables.push_back(std::move(c));
                }
            }
            return R(std::make_shared<ExternInterface<G>>(std::move(*name), std::move(*logic),
                                                          std::move(*actor), std::move(callables)));
        }
        if (is(Kind::Asset)) {
            auto id = d.DezornizeBytes32();
            if (!id) {
                return pass(id.error());
            }
            auto methods = read_methods<G>(d);
            if (!methods) {
                return pass(methods.error());
            }
            return R(std::make_shared<AssetType<G>>(*id, std::move(*methods)));
        }
    }
    // A kind of the table that has no zorn form is named; any other by its number.
    if (k < static_cast<uint64_t>(G::kinds)) {
        return pass(plain_error("unrecognized datatype kind: " +
                                std::string(kind_name_of<G>(static_cast<int64_t>(k)))));
    }
    return pass(plain_error("unrecognized datatype kind: " + std::to_string(k)));
}

} // namespace ulvo::runtime::descriptors::detail

namespace ulvo::runtime::descriptors {

// --- field tables ----------------------------------------------------------------------

template <class G> ValueSize<G> TypeField<G>::value_size() const requires G::value_sizes {
    using Kind = typename G::Kind;
    using Primitive = typename G::Primitive;
    if (!Type) {
        return ValueSize<G>{Kind::Primitive, static_cast<int64_t>(Name.size()), Primitive::Null,
                            false};
    }
    return ValueSize<G>{Type->kind(), static_cast<int64_t>(Name.size() + Type->String().size()),
                        Primitive::Null, false};
}

template <class G> std::optional<uint8_t> TypeFields<G>::slot_of(std::string_view name) const {
    auto it = symbols_.find(name);
    if (it == symbols_.end()) {
        return std::nullopt;
    }
    return it->second;
}

// Rebuilds everything derived from table_ and marks the table present. primitives_ runs parallel
// to table_, with nullopt for a missing or non-primitive type. With duplicate names the last slot
// wins. Slots are cast to one byte, so entry 256 would be filed as slot 0; callers must keep the
// table to 256 entries at most.
template <class G> void TypeFields<G>::index() {
    present_ = true;
    symbols_.clear();
    primitives_.clear();
    for (std::size_t i = 0; i < table_.size(); ++i) {
        symbols_.insert_or_assign(table_[i]->Name, static_cast<uint8_t>(i));
        const DatatypePtr<G>& t = table_[i]->Type;
        primitives_.push_back(t ? Ops<G>::primitive_of(*t) : std::nullopt);
    }
}

// Takes the fields over as they are and does not limit their number. NewFields checks the count
// before it calls this; other callers must keep to the same limit.
template <class G>
std::shared_ptr<TypeFields<G>> TypeFields<G>::from(std::vector<TypeField<G>> fields) {
    auto out = std::make_shared<TypeFields>();
    out->table_.reserve(fields.size());
    for (auto& f : fields) {
        out->table_.push_back(std::make_shared<const TypeField<G>>(std::move(f)));
    }
    out->index();
    return out;
}

template <class G> std::shared_ptr<TypeFields<G>> TypeFields<G>::Copy() const {
    auto out = std::make_shared<TypeFields>();
    out->table_.reserve(table_.size());
    for (const auto& f : table_) {
        // Each field gets a new object with a copied type, and a missing type stays missing.
        // Primitive types are not duplicated, since their Copy returns the shared instance.
        out->table_.push_back(std::make_shared<const TypeField<G>>(
            TypeField<G>{f->Name, f->Type ? f->Type->Copy() : f->Type}));
    }
    out->index();
    // index() has just marked the copy present. Where presence is tracked and copying does not
    // create it, the source's flag must be put back, or a copy of a left-out table would no longer
    // be identical to its original.
    if constexpr (G::absent == AbsentTable::Marked && !copy_presents<G>()) {
        out->present_ = present_;
        if (!present_) {
            out->symbols_.clear();
        }
    }
    return out;
}

// Prints types only, without field names. A missing type leaves its place empty, so three fields
// with the middle type missing print like "(X, , Y)".
template <class G> std::string TypeFields<G>::String() const {
    std::string out = "(";
    for (std::size_t i = 0; i < table_.size(); ++i) {
        if (i > 0) {
            out += ", ";
        }
        if (table_[i]->Type) {
            out += table_[i]->Type->String();
        }
    }
    out += ")";
    return out;
}

// Names are counted twice: once with their field, and once for the symbol index, with one more
// byte for the slot. A single field "to" of size 9 gives 9 + 2 + 1 = 12. Duplicate names share one
// index entry.
template <class G> ValueSize<G> TypeFields<G>::value_size() const requires G::value_sizes {
    int64_t size = 0;
    for (const auto& f : table_) {
        size += f->value_size().size;
    }
    for (const auto& [name, slot] : symbols_) {
        size += static_cast<int64_t>(name.size()) + 1;
    }
    return ValueSize<G>{G::Kind::Mapping, size, G::Primitive::Null, false};
}

template <class G> bool TypeFields<G>::identical(const TypeFields& other) const {
    // Only Marked generations tell a left-out table from an empty one, so only there does the flag
    // matter. In the others two tables with no fields are identical whatever their flags say.
    if constexpr (G::absent == AbsentTable::Marked) {
        if (present_ != other.present_) {
            return false;
        }
    }
    if (table_.size() != other.table_.size() || symbols_ != other.symbols_) {
        return false;
    }
    for (std::size_t i = 0; i < table_.size(); ++i) {
        const TypeField<G>& a = *table_[i];
        const TypeField<G>& b = *other.table_[i];
        if (a.Name != b.Name) {
            return false;
        }
        // If either type is missing, the fields differ exactly when the other one is set; two
        // missing types match. If both are set they are compared with identical, not Equals, which
        // matters for types such as AssetType where the two disagree.
        if (!a.Type || !b.Type ? (a.Type || b.Type) : !a.Type->identical(*b.Type)) {
            return false;
        }
    }
    return true;
}

// Writes name, type, name, type with no count, as Dezornize reads them until the pack is done. One
// field without a type makes the whole table fail.
template <class G> Result<zorn::Zornizer> TypeFields<G>::Zornize() const {
    zorn::Zornizer z;
    for (const auto& f : table_) {
        z.ZornizeString(f->Name);
        if (auto r = detail::embed_type<G>(z, f->Type); !r) {
            return pass(r.error());
        }
    }
    return z;
}

// The fields gather in a local vector and replace table_ only once the whole pack has been read,
// so an error leaves the old contents in place. A Null also leaves them, index() is not run, and
// the call succeeds.
template <class G> Result<void> TypeFields<G>::Dezornize(DecoderOf<G>& d) {
    auto opened = detail::open_or_null(d);
    if (!opened) {
        return pass(opened.error());
    }
    if (!*opened) {
        return {};
    }
    auto& pack = *opened;
    std::vector<TypeFieldPtr<G>> fields;
    while (!pack->Done()) {
        // Slots are one byte: a longer table would wrap them.
        if (fields.size() == G::max_decoded_fields) {
            return tl::unexpected(plain_error(std::string(G::too_many_fields)));
        }
        auto name = pack->DezornizeString();
        if (!name) {
            return pass(name.error());
        }
        auto type = Ops<G>::Decode(*pack);
        if (!type) {
            return pass(type.error());
        }
        fields.push_back(
            std::make_shared<const TypeField<G>>(TypeField<G>{std::move(*name), *type}));
    }
    table_ = std::move(fields);
    index();
    return {};
}

// --- descriptors -----------------------------------------------------------------------

template <class G> DatatypePtr<G> PrimitiveType<G>::Copy() const {
    return Ops<G>::primitive(prim_);
}

template <class G> Result<zorn::Zornizer> PrimitiveType<G>::Encode() const {
    zorn::Zornizer z;
    z.ZornizeUint(static_cast<uint64_t>(Kind::Primitive));
    z.ZornizeInt(static_cast<int64_t>(prim_));
    return z;
}

template <class G> bool PrimitiveType<G>::Equals(const Datatype<G>& other) const {
    return other.kind() == Kind::Primitive &&
           static_cast<const PrimitiveType&>(other).prim_ == prim_;
}

template <class G> DatatypePtr<G> ArrayType<G>::Copy() const {
    return std::make_shared<ArrayType>(elem_->Copy(), size_);
}

template <class G> Result<zorn::Zornizer> ArrayType<G>::Encode() const {
    zorn::Zornizer z;
    z.ZornizeUint(static_cast<uint64_t>(Kind::Array));
    if (auto r = detail::embed_type<G>(z, elem_); !r) {
        return pass(r.error());
    }
    z.ZornizeUint(size_);
    return z;
}

// Equals goes down through the element's Equals, and identical through its identical. Two arrays
// of 3 assets with different ids are therefore equal here but not identical.
template <class G> bool ArrayType<G>::Equals(const Datatype<G>& other) const {
    if (other.kind() != Kind::Array) {
        return false;
    }
    const auto& o = static_cast<const ArrayType&>(other);
    return size_ == o.size_ && elem_->Equals(*o.elem_);
}

template <class G> bool ArrayType<G>::identical(const Datatype<G>& other) const {
    const auto* o = detail::as<ArrayType>(other);
    return o && size_ == o->size_ && elem_->identical(*o->elem_);
}

// Sizes print from the outside in: an array of 2 arrays of 3 begins "[2][3]".
template <class G> std::string ArrayType<G>::String() const {
    return std::string("[") + std::to_string(size_) + "]" + elem_->String();
}

template <class G> DatatypePtr<G> VarrayType<G>::Copy() const {
    return std::make_shared<VarrayType>(elem_->Copy());
}

template <class G> Result<zorn::Zornizer> VarrayType<G>::Encode() const {
    zorn::Zornizer z;
    z.ZornizeUint(static_cast<uint64_t>(Kind::Varray));
    if (auto r = detail::embed_type<G>(z, elem_); !r) {
        return pass(r.error());
    }
    return z;
}

template <class G> bool VarrayType<G>::Equals(const Datatype<G>& other) const {
    return other.kind() == Kind::Varray &&
           elem_->Equals(*static_cast<const VarrayType&>(other).elem_);
}

template <class G> bool VarrayType<G>::identical(const Datatype<G>& other) const {
    const auto* o = detail::as<VarrayType>(other);
    return o && elem_->identical(*o->elem_);
}

template <class G> std::string VarrayType<G>::String() const {
    return "[]" + elem_->String();
}

template <class G> DatatypePtr<G> MappingType<G>::Copy() const {
    return std::make_shared<MappingType>(key_, val_->Copy());
}

template <class G> Result<zorn::Zornizer> MappingType<G>::Encode() const {
    zorn::Zornizer z;
    z.ZornizeUint(static_cast<uint64_t>(Kind::Mapping));
    z.ZornizeInt(static_cast<int64_t>(key_));
    if (auto r = detail::embed_type<G>(z, val_); !r) {
        return pass(r.error());
    }
    return z;
}

template <class G> bool MappingType<G>::Equals(const Datatype<G>& other) const {
    if (other.kind() != Kind::Mapping) {
        return false;
    }
    const auto& o = static_cast<const MappingType&>(other);
    return key_ == o.key_ && val_->Equals(*o.val_);
}

template <class G> bool MappingType<G>::identical(const Datatype<G>& other) const {
    const auto* o = detail::as<MappingType>(other);
    return o && key_ == o->key_ && val_->identical(*o->val_);
}

template <class G> std::string MappingType<G>::String() const {
    return "map[" + std::string(primitive_name_of<G>(static_cast<int64_t>(key_))) + "]" +
           val_->String();
}

template <class G> DatatypePtr<G> BuiltinType<G>::Copy() const {
    return std::make_shared<BuiltinType>(name_, detail::copy_fields<G>(fields_));
}

// Fails on purpose, and the error travels up through embed_type and embed_fields, so a class or
// array that contains a builtin cannot be encoded either.
template <class G> Result<zorn::Zornizer> BuiltinType<G>::Encode() const {
    return tl::unexpected(plain_error("builtin datatypes cannot be serialized"));
}

template <class G> bool BuiltinType<G>::Equals(const Datatype<G>& other) const {
    if (other.kind() != Kind::Builtin) {
        return false;
    }
    const auto& o = static_cast<const BuiltinType&>(other);
    return name_ == o.name_ && detail::fields_identical<G>(fields_, o.fields_);
}

template <class G> DatatypePtr<G> ClassType<G>::Copy() const {
    return std::make_shared<ClassType>(name_, detail::copy_fields<G>(fields_), methods_);
}

template <class G> Result<zorn::Zornizer> ClassType<G>::Encode() const {
    zorn::Zornizer z;
    z.ZornizeUint(static_cast<uint64_t>(Kind::Class));
    z.ZornizeString(name_);
    if (auto r = detail::embed_fields<G>(z, fields_); !r) {
        return pass(r.error());
    }
    detail::write_methods(z, methods_);
    return z;
}

// The address test saves a deep walk when a class is compared with itself. Fields are compared
// through TypeFields::identical, so two classes whose asset fields have different ids are unequal,
// although the bare asset types are Equal.
template <class G> bool ClassType<G>::Equals(const Datatype<G>& other) const {
    if (&other == this) {
        return true;
    }
    if (other.kind() != Kind::Class) {
        return false;
    }
    const auto& o = static_cast<const ClassType&>(other);
    return name_ == o.name_ && detail::fields_identical<G>(fields_, o.fields_) &&
           detail::methods_same<G>(methods_, o.methods_);
}

// The BLAKE2b-256 hash covers the zorn encoding of the name, not its raw characters. Topics and
// fields do not enter it, so events with the same name share one hash.
template <class G> Bytes32 EventType<G>::SigHash() const {
    zorn::Zornizer z;
    z.ZornizeString(name_);
    return velk::support::blake2b_256(z.Bytes());
}

template <class G> DatatypePtr<G> EventType<G>::Copy() const {
    return std::make_shared<EventType>(name_, topics_, detail::copy_fields<G>(fields_));
}

template <class G> Result<zorn::Zornizer> EventType<G>::Encode() const {
    zorn::Zornizer z;
    z.ZornizeUint(static_cast<uint64_t>(Kind::Event));
    z.ZornizeString(name_);
    z.ZornizeUint(topics_);
    if (auto r = detail::embed_fields<G>(z, fields_); !r) {
        return pass(r.error());
    }
    return z;
}

template <class G> bool EventType<G>::Equals(const Datatype<G>& other) const {
    if (other.kind() != Kind::Event) {
        return false;
    }
    const auto& o = static_cast<const EventType&>(other);
    return name_ == o.name_ && topics_ == o.topics_ &&
           detail::fields_identical<G>(fields_, o.fields_);
}

template <class G> DatatypePtr<G> ExternInterface<G>::Copy() const {
    using detail::copy_fields;
    std::vector<NamedCallable<G>> callables;
    callables.reserve(callables_.size());
    for (const auto& c : callables_) {
        callables.push_back(NamedCallable<G>{
            c.Name,
            CallFields<G>{copy_fields<G>(c.Fields.Inputs), copy_fields<G>(c.Fields.Outputs)},
            c.Access});
    }
    return std::make_shared<ExternInterface>(name_, copy_fields<G>(logic_state_),
                                             copy_fields<G>(actor_state_), std::move(callables));
}

// Absent tables are written as Null in their places instead of being left out, because
// decode_packed tells logic from actor state, and inputs from outputs, by position alone.
template <class G> Result<zorn::Zornizer> ExternInterface<G>::Encode() const {
    using detail::embed_fields;
    zorn::Zornizer z;
    z.ZornizeUint(static_cast<uint64_t>(Kind::Extern));
    z.ZornizeString(name_);
    if (auto r = embed_fields<G>(z, logic_state_); !r) {
        return pass(r.error());
    }
    if (auto r = embed_fields<G>(z, actor_state_); !r) {
        return pass(r.error());
    }
    zorn::Zornizer list;
    for (const auto& c : callables_) {
        zorn::Zornizer rec;
        rec.ZornizeString(c.Name);
        // Inputs and outputs share a pack of their own inside the record. It is written even when
        // both tables are absent, and then holds two Nulls.
        zorn::Zornizer fields;
        if (auto r = embed_fields<G>(fields, c.Fields.Inputs); !r) {
            return pass(r.error());
        }
        if (auto r = embed_fields<G>(fields, c.Fields.Outputs); !r) {
            return pass(r.error());
        }
        rec.ZornizePacked(&fields);
        rec.ZornizeInt(c.Access);
        list.ZornizePacked(&rec);
    }
    z.ZornizePacked(&list);
    return z;
}

template <class G> bool ExternInterface<G>::Equals(const Datatype<G>& other) const {
    using detail::fields_identical;
    if (other.kind() != Kind::Extern) {
        return false;
    }
    const auto& o = static_cast<const ExternInterface&>(other);
    if (name_ != o.name_ || !fields_identical<G>(logic_state_, o.logic_state_) ||
        !fields_identical<G>(actor_state_, o.actor_state_) ||
        callables_.size() != o.callables_.size()) {
        return false;
    }
    // Callables are compared by position, so the same set in another order is unequal. The size
    // test above keeps o.callables_[i] within bounds.
    for (std::size_t i = 0; i < callables_.size(); ++i) {
        const auto& a = callables_[i];
        const auto& b = o.callables_[i];
        if (a.Name != b.Name || a.Access != b.Access ||
            !fields_identical<G>(a.Fields.Inputs, b.Fields.Inputs) ||
            !fields_identical<G>(a.Fields.Outputs, b.Fields.Outputs)) {
            return false;
        }
    }
    return true;
}

template <class G> DatatypePtr<G> AssetType<G>::Copy() const {
    return std::make_shared<AssetType>(Bytes32{}, std::nullopt);
}

template <class G> Result<zorn::Zornizer> AssetType<G>::Encode() const {
    zorn::Zornizer z;
    z.ZornizeUint(static_cast<uint64_t>(Kind::Asset));
    z.ZornizeBytes(id_);
    detail::write_methods(z, methods_);
    return z;
}

// Any two assets are equal, whatever their ids and methods; identical is the comparison that looks
// at both.
template <class G> bool AssetType<G>::Equals(const Datatype<G>& other) const {
    return other.kind() == Kind::Asset;
}

template <class G> bool AssetType<G>::identical(const Datatype<G>& other) const {
    const auto* o = detail::as<AssetType>(other);
    return o && id_ == o->id_ && detail::methods_same<G>(methods_, o->methods_);
}

// --- package operations ----------------------------------------------------------------

template <class G> const DatatypePtr<G>& Ops<G>::primitive(Primitive p) {
    using P = PrimitiveType<G>;
    static const auto table = [] {
        std::array<DatatypePtr<G>, 10> out;
        for (int64_t i = 0; i < 10; ++i) {
            out[static_cast<std::size_t>(i)] = std::make_shared<P>(static_cast<Primitive>(i - 2));
        }
        return out;
    }();
    auto n = static_cast<int64_t>(p);
    if (n < -2 || n > 7) {
        velk::support::fatal("unknown PrimitiveDatatype variant");
    }
    return table[static_cast<std::size_t>(n + 2)];
}

// The kind test must come first, since the static_cast is valid only for a PrimitiveType.
template <class G> std::optional<typename G::Primitive> Ops<G>::primitive_of(const Datatype<G>& t) {
    if (t.kind() != Kind::Primitive) {
        return std::nullopt;
    }
    return static_cast<const PrimitiveType<G>&>(t).primitive();
}

template <class G> Result<zorn::Buffer> Ops<G>::Encode(const Datatype<G>* t) {
    if (t == nullptr) {
        return tl::unexpected(plain_error("cannot encode nil datatype"));
    }
    auto z = t->Encode();
    if (!z) {
        return pass(z.error());
    }
    return z->Bytes();
}

// Consumes one element. A Null gives the shared Null primitive, not a null pointer, so a
// successful result can be followed without a test.
template <class G> Result<DatatypePtr<G>> Ops<G>::Decode(DecoderOf<G>& d) {
    auto inner = detail::open_or_null(d);
    if (!inner) {
        return pass(inner.error());
    }
    if (!*inner) {
        return primitive(Primitive::Null);
    }
    return detail::decode_packed<G>(**inner);
}

template <class G> Result<DatatypePtr<G>> Ops<G>::Decode(std::span<const uint8_t> bytes) {
    auto top = DecoderOf<G>::make(bytes, zorn::WireConfig{});
    if (!top) {
        return pass(top.error());
    }
    return Decode(*top);
}

template <class G> TypeFieldsPtr<G> Ops<G>::NewFields(std::vector<TypeField<G>> fields) {
    // Slots are one byte, so 256 fields fill slots 0 to 255 and a 257th would wrap to 0. Breaking
    // this limit or passing an event as a field type is fatal, not a returned error, so callers
    // must check beforehand.
    if (fields.size() > 256) {
        velk::support::fatal("cannot have more than 256 fields for FieldTable");
    }
    for (const auto& f : fields) {
        if (f.Type && f.Type->kind() == Kind::Event) {
            velk::support::fatal("cannot have event in type field");
        }
    }
    return TypeFields<G>::from(std::move(fields));
}

template <class G>
Result<std::shared_ptr<const EventType<G>>> Ops<G>::NewEvent(std::string name, uint8_t topics,
                                                             TypeFieldsPtr<G> fields) {
    if (topics > 4) {
        return tl::unexpected(plain_error("topics must be less than 4"));
    }
    // A null table counts as zero fields, so it goes only with zero topics. Two topics with one
    // field are refused.
    if ((fields ? fields->size() : 0) < topics) {
        return tl::unexpected(plain_error("insufficient fields for topic count"));
    }
    if (fields) {
        for (const auto& f : fields->fields()) {
            // A field with no type is refused along with the non-primitive ones, and this applies
            // to every field, not only to as many as there are topics.
            if (!f->Type || f->Type->kind() != Kind::Primitive) {
                return tl::unexpected(plain_error("cannot have non-primitive in event type field"));
            }
        }
    }
    return std::make_shared<const EventType<G>>(std::move(name), topics, std::move(fields));
}

} // namespace ulvo::runtime::descriptors
