#pragma once

// Type descriptors as the engine generations share them: field tables and the descriptor
// records with their zorn forms, comparisons, copies and texts. A generation states where its
// rules differ in a small rules struct and names the templates for itself:
//
//   struct Rules {
//       using Kind = ...;       // its kind enum (Primitive .. Event, and Extern, Asset if it has
//       them) using Primitive = ...;  // its primitive enum (Cargs -2 .. U256 7) static constexpr
//       int64_t kinds;                 // 6 or 8 static constexpr AbsentTable absent;            //
//       what a table left out (Null) is static constexpr std::size_t max_decoded_fields; // most
//       fields a decoded table holds static constexpr std::string_view too_many_fields; static
//       constexpr bool wide_topics_refused;      // a topic count above 255 fails to decode static
//       constexpr bool value_sizes;              // tables report a ValueSize
//   };
//
// The templates are instantiated once, in the generation's own source file.

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ulvo/runtime/common/result.h"
#include "ulvo/runtime/zorn/zornizer.h"

namespace ulvo::runtime::zorn {
template <class Policy> class BasicDezornizer;
struct CurrentCodec;
} // namespace ulvo::runtime::zorn

namespace ulvo::runtime::descriptors {

using Bytes32 = std::array<uint8_t, 32>;
using Dezornizer = zorn::BasicDezornizer<zorn::CurrentCodec>;

// The decoder a generation reads its descriptors with: the current codec's, unless its rules
// name another (`using Decoder = ...`).
template <class G> struct decoder_of { using type = Dezornizer; };
template <class G>
requires requires {
    typename G::Decoder;
}
struct decoder_of<G> {
    using type = typename G::Decoder;
};
template <class G> using DecoderOf = typename decoder_of<G>::type;

// Optional rules, off unless a generation's rules set them:
//   signed_codes: primitive and key codes are read signed and refused outside 0..7 as
//                 unsigned numbers, so a negative code shows in the message;
//   copy_presents: a copied field table is present even when its source was left out.
template <class G> constexpr bool signed_codes() {
    if constexpr (requires { G::signed_codes; }) {
        return G::signed_codes;
    } else {
        return false;
    }
}
template <class G> constexpr bool copy_presents() {
    if constexpr (requires { G::copy_presents; }) {
        return G::copy_presents;
    } else {
        return false;
    }
}

// The interpreter's method number; class and asset method tables are keyed by it.
using MethodCode = uint8_t;
// Method code to the element pointer of the defined method implementing it.
using MethodTable = std::map<MethodCode, uint64_t>;

// What a field or method table written as Null reads back as.
enum class AbsentTable {
    // An empty field table marked absent, unequal to an empty one in structural comparisons;
    // an empty method table.
    Marked,
    // An empty table, equal to every other empty table.
    AsEmpty,
    // No table: a null field table, an absent method table.
    Null,
};

// Fatal for numbers outside the tables (kinds from 0 to `count` - 1, primitives from -2 to 7).
std::string_view kind_name(int64_t kind, int64_t count);
std::string_view primitive_name(int64_t primitive);
// The 0.3.2 names: kind 4 is "builtin" (classes and events follow it), primitive 4 "address".
std::string_view older_kind_name(int64_t kind);
std::string_view older_primitive_name(int64_t primitive);

// A generation's names: the shared tables unless its rules set `older_names`.
template <class G> std::string_view kind_name_of(int64_t kind) {
    if constexpr (requires { G::older_names; }) {
        return older_kind_name(kind);
    } else {
        return kind_name(kind, G::kinds);
    }
}
template <class G> std::string_view primitive_name_of(int64_t primitive) {
    if constexpr (requires { G::older_names; }) {
        return older_primitive_name(primitive);
    } else {
        return primitive_name(primitive);
    }
}

enum class AccessLevel : int64_t { Write = 0, Read = 1, None = 2 };
std::string access_level_string(int64_t level);

template <class Kind, class Primitive> struct BasicValueSize {
    Kind kind = Kind::Primitive;
    int64_t size = 0;
    Primitive primitive = Primitive::Null;
    bool has_primitive = false;

    bool operator==(const BasicValueSize&) const = default;
};

template <class G> class Datatype;
template <class G> using DatatypePtr = std::shared_ptr<const Datatype<G>>;
template <class G> using ValueSize = BasicValueSize<typename G::Kind, typename G::Primitive>;

template <class G> struct TypeField {
    std::string Name;
    DatatypePtr<G> Type;

    ValueSize<G> value_size() const requires G::value_sizes;
};
template <class G> using TypeFieldPtr = std::shared_ptr<const TypeField<G>>;

// Slot number to field, slots 0..count-1 without gaps, and field name to slot (a repeated name
// keeps its last slot).
template <class G> class TypeFields {
public:
    TypeFields() = default;

    std::size_t size() const noexcept { return table_.size(); }
    bool empty() const noexcept { return table_.empty(); }
    // Whether the table was built or read from a pack rather than left out.
    bool present() const noexcept requires(G::absent == AbsentTable::Marked) { return present_; }
    // The field at a slot, or null beyond the last slot.
    const TypeField<G>* at(std::size_t slot) const noexcept {
        return slot < table_.size() ? table_[slot].get() : nullptr;
    }
    std::optional<uint8_t> slot_of(std::string_view name) const;
    // The primitive of the field's type at a slot, when it is one and the slot is there: what a
    // check of a small value held in place compares with.
    std::optional<typename G::Primitive> primitive_at(std::size_t slot) const noexcept {
        return slot < primitives_.size() ? primitives_[slot] : std::nullopt;
    }
    // Fields in slot order.
    const std::vector<TypeFieldPtr<G>>& fields() const noexcept { return table_; }
    const std::map<std::string, uint8_t, std::less<>>& symbols() const noexcept { return symbols_; }

    std::shared_ptr<TypeFields> Copy() const;
    // "(" types joined by ", " ")".
    std::string String() const;
    ValueSize<G> value_size() const requires G::value_sizes;
    // Same slots, names, name index and member-by-member identical descriptors.
    bool identical(const TypeFields& other) const;

    Result<zorn::Zornizer> Zornize() const;
    // Null leaves the table as it is; an error leaves it as it was.
    Result<void> Dezornize(DecoderOf<G>& d);

    // Builds from fields in order, slots numbered from 0.
    static std::shared_ptr<TypeFields> from(std::vector<TypeField<G>> fields);

private:
    void index();

    std::vector<TypeFieldPtr<G>> table_;
    std::map<std::string, uint8_t, std::less<>> symbols_;
    std::vector<std::optional<typename G::Primitive>> primitives_;
    bool present_ = false;
};
template <class G> using TypeFieldsPtr = std::shared_ptr<const TypeFields<G>>;

template <class G> struct CallFields {
    TypeFieldsPtr<G> Inputs;
    TypeFieldsPtr<G> Outputs;
};

template <class G> struct NamedCallable {
    std::string Name;
    CallFields<G> Fields;
    int64_t Access = 0;
};

template <class G> class Datatype {
public:
    using Kind = typename G::Kind;

    virtual ~Datatype() = default;

    virtual std::vector<std::string> Classes() const { return {}; }
    virtual DatatypePtr<G> Copy() const = 0;
    virtual Result<zorn::Zornizer> Encode() const = 0;
    virtual bool Equals(const Datatype& other) const = 0;
    virtual Kind kind() const noexcept = 0;
    virtual std::string String() const = 0;
    // Member-by-member comparison, used inside structural comparisons of field tables.
    virtual bool identical(const Datatype& other) const = 0;
};

template <class G> class PrimitiveType final : public Datatype<G> {
public:
    using Kind = typename G::Kind;
    using Primitive = typename G::Primitive;

    explicit PrimitiveType(Primitive p) : prim_(p) {}
    Primitive primitive() const noexcept { return prim_; }

    DatatypePtr<G> Copy() const override;
    Result<zorn::Zornizer> Encode() const override;
    bool Equals(const Datatype<G>& other) const override;
    Kind kind() const noexcept override { return Kind::Primitive; }
    std::string String() const override {
        return std::string(primitive_name_of<G>(static_cast<int64_t>(prim_)));
    }
    bool identical(const Datatype<G>& other) const override { return Equals(other); }

private:
    Primitive prim_;
};

template <class G> class ArrayType final : public Datatype<G> {
public:
    using Kind = typename G::Kind;

    ArrayType(DatatypePtr<G> elem, uint64_t size) : elem_(std::move(elem)), size_(size) {}
    const DatatypePtr<G>& elem() const noexcept { return elem_; }
    uint64_t size() const noexcept { return size_; }

    DatatypePtr<G> Copy() const override;
    Result<zorn::Zornizer> Encode() const override;
    bool Equals(const Datatype<G>& other) const override;
    Kind kind() const noexcept override { return Kind::Array; }
    std::string String() const override;
    bool identical(const Datatype<G>& other) const override;

private:
    DatatypePtr<G> elem_;
    uint64_t size_;
};

template <class G> class VarrayType final : public Datatype<G> {
public:
    using Kind = typename G::Kind;

    explicit VarrayType(DatatypePtr<G> elem) : elem_(std::move(elem)) {}
    const DatatypePtr<G>& elem() const noexcept { return elem_; }

    DatatypePtr<G> Copy() const override;
    Result<zorn::Zornizer> Encode() const override;
    bool Equals(const Datatype<G>& other) const override;
    Kind kind() const noexcept override { return Kind::Varray; }
    std::string String() const override;
    bool identical(const Datatype<G>& other) const override;

private:
    DatatypePtr<G> elem_;
};

template <class G> class MappingType final : public Datatype<G> {
public:
    using Kind = typename G::Kind;
    using Primitive = typename G::Primitive;

    MappingType(Primitive key, DatatypePtr<G> val) : key_(key), val_(std::move(val)) {}
    Primitive key() const noexcept { return key_; }
    const DatatypePtr<G>& val() const noexcept { return val_; }

    DatatypePtr<G> Copy() const override;
    Result<zorn::Zornizer> Encode() const override;
    bool Equals(const Datatype<G>& other) const override;
    Kind kind() const noexcept override { return Kind::Mapping; }
    std::string String() const override;
    bool identical(const Datatype<G>& other) const override;

private:
    Primitive key_;
    DatatypePtr<G> val_;
};

// A descriptor the engine builds for its own context values; it has no zorn form.
template <class G> class BuiltinType final : public Datatype<G> {
public:
    using Kind = typename G::Kind;

    BuiltinType(std::string name, TypeFieldsPtr<G> fields)
        : name_(std::move(name)), fields_(std::move(fields)) {}
    const std::string& Name() const noexcept { return name_; }
    const TypeFieldsPtr<G>& fields() const noexcept { return fields_; }

    DatatypePtr<G> Copy() const override;
    // Always "builtin datatypes cannot be serialized".
    Result<zorn::Zornizer> Encode() const override;
    bool Equals(const Datatype<G>& other) const override;
    Kind kind() const noexcept override { return Kind::Builtin; }
    std::string String() const override { return "builtin." + name_; }
    bool identical(const Datatype<G>& other) const override { return Equals(other); }

private:
    std::string name_;
    TypeFieldsPtr<G> fields_;
};

template <class G> class ClassType final : public Datatype<G> {
public:
    using Kind = typename G::Kind;

    ClassType(std::string name, TypeFieldsPtr<G> fields, std::optional<MethodTable> methods)
        : name_(std::move(name)), fields_(std::move(fields)), methods_(std::move(methods)) {}
    const std::string& Name() const noexcept { return name_; }
    const TypeFieldsPtr<G>& fields() const noexcept { return fields_; }
    const std::optional<MethodTable>& methods() const noexcept { return methods_; }
    std::size_t field_count() const noexcept { return fields_ ? fields_->size() : 0; }

    DatatypePtr<G> Copy() const override;
    Result<zorn::Zornizer> Encode() const override;
    bool Equals(const Datatype<G>& other) const override;
    Kind kind() const noexcept override { return Kind::Class; }
    std::string String() const override { return name_; }
    bool identical(const Datatype<G>& other) const override { return Equals(other); }

private:
    std::string name_;
    TypeFieldsPtr<G> fields_;
    std::optional<MethodTable> methods_;
};

template <class G> class EventType final : public Datatype<G> {
public:
    using Kind = typename G::Kind;

    EventType(std::string name, uint8_t topics, TypeFieldsPtr<G> fields)
        : name_(std::move(name)), topics_(topics), fields_(std::move(fields)) {}
    const std::string& Name() const noexcept { return name_; }
    uint8_t topics() const noexcept { return topics_; }
    const TypeFieldsPtr<G>& fields() const noexcept { return fields_; }
    // BLAKE2b-256 of the zorn text of the name alone.
    Bytes32 SigHash() const;

    DatatypePtr<G> Copy() const override;
    Result<zorn::Zornizer> Encode() const override;
    bool Equals(const Datatype<G>& other) const override;
    Kind kind() const noexcept override { return Kind::Event; }
    std::string String() const override { return name_; }
    bool identical(const Datatype<G>& other) const override { return Equals(other); }

private:
    std::string name_;
    uint8_t topics_;
    TypeFieldsPtr<G> fields_;
};

template <class G> class ExternInterface final : public Datatype<G> {
public:
    using Kind = typename G::Kind;

    ExternInterface(std::string name, TypeFieldsPtr<G> logic_state, TypeFieldsPtr<G> actor_state,
                    std::vector<NamedCallable<G>> callables)
        : name_(std::move(name)), logic_state_(std::move(logic_state)),
          actor_state_(std::move(actor_state)), callables_(std::move(callables)) {}
    const std::string& Name() const noexcept { return name_; }
    const TypeFieldsPtr<G>& logic_state() const noexcept { return logic_state_; }
    const TypeFieldsPtr<G>& actor_state() const noexcept { return actor_state_; }
    const std::vector<NamedCallable<G>>& callables() const noexcept { return callables_; }

    DatatypePtr<G> Copy() const override;
    Result<zorn::Zornizer> Encode() const override;
    bool Equals(const Datatype<G>& other) const override;
    Kind kind() const noexcept override { return Kind::Extern; }
    std::string String() const override { return name_; }
    bool identical(const Datatype<G>& other) const override { return Equals(other); }

private:
    std::string name_;
    TypeFieldsPtr<G> logic_state_;
    TypeFieldsPtr<G> actor_state_;
    std::vector<NamedCallable<G>> callables_;
};

template <class G> class AssetType final : public Datatype<G> {
public:
    using Kind = typename G::Kind;

    AssetType(Bytes32 id, std::optional<MethodTable> methods)
        : id_(id), methods_(std::move(methods)) {}
    std::string_view Name() const noexcept { return "asset"; }
    const Bytes32& id() const noexcept { return id_; }
    const std::optional<MethodTable>& methods() const noexcept { return methods_; }

    DatatypePtr<G> Copy() const override;
    Result<zorn::Zornizer> Encode() const override;
    bool Equals(const Datatype<G>& other) const override;
    Kind kind() const noexcept override { return Kind::Asset; }
    std::string String() const override { return "asset"; }
    bool identical(const Datatype<G>& other) const override;

private:
    Bytes32 id_;
    std::optional<MethodTable> methods_;
};

// The package operations of a generation's descriptors.
template <class G> struct Ops {
    using Kind = typename G::Kind;
    using Primitive = typename G::Primitive;

    // The shared descriptor of each primitive.
    static const DatatypePtr<G>& primitive(Primitive p);
    // The primitive number of a descriptor, or nothing for a compound one.
    static std::optional<Primitive> primitive_of(const Datatype<G>& t);

    // The zorn form of a descriptor (always a pack); an absent descriptor is refused.
    static Result<zorn::Buffer> Encode(const Datatype<G>* t);
    static Result<DatatypePtr<G>> Decode(std::span<const uint8_t> bytes);
    // The descriptor at a decoder's next element, one nesting level below the decoder's own:
    // a descriptor nested in another, or in a larger value, counts against one depth limit.
    static Result<DatatypePtr<G>> Decode(DecoderOf<G>& d);

    // The runtime's own fixed tables only: more than 256 fields, or an event-typed field, is a
    // fatal stop.
    static TypeFieldsPtr<G> NewFields(std::vector<TypeField<G>> fields);
    static Result<std::shared_ptr<const EventType<G>>> NewEvent(std::string name, uint8_t topics,
                                                                TypeFieldsPtr<G> fields);
};

} // namespace ulvo::runtime::descriptors

// Declares (how = extern, in the generation's header) or instantiates (how empty, once in its
// source, after including descriptors_impl.h) the templates for a generation's rules. At global
// scope.
#define ULVO_DESCRIPTOR_TEMPLATES(how, G)                                                          \
    how template struct ulvo::runtime::descriptors::TypeField<G>;                                  \
    how template class ulvo::runtime::descriptors::TypeFields<G>;                                  \
    how template class ulvo::runtime::descriptors::PrimitiveType<G>;                               \
    how template class ulvo::runtime::descriptors::ArrayType<G>;                                   \
    how template class ulvo::runtime::descriptors::VarrayType<G>;                                  \
    how template class ulvo::runtime::descriptors::MappingType<G>;                                 \
    how template class ulvo::runtime::descriptors::ClassType<G>;                                   \
    how template class ulvo::runtime::descriptors::EventType<G>;                                   \
    how template struct ulvo::runtime::descriptors::Ops<G>
// The same for the builtin descriptor of generations that have it.
#define ULVO_DESCRIPTOR_TEMPLATES_BUILTIN(how, G)                                                  \
    how template class ulvo::runtime::descriptors::BuiltinType<G>
// The same for the extern and asset descriptors of generations that have them.
#define ULVO_DESCRIPTOR_TEMPLATES_EXTERN_ASSET(how, G)                                             \
    how template class ulvo::runtime::descriptors::ExternInterface<G>;                             \
    how template class ulvo::runtime::descriptors::AssetType<G>

// Names a generation's descriptors in its own namespace: put inside that namespace, after its
// rules struct G and its Kind and Primitive enums. Gives MethodCode, MethodTable, Datatype,
// DatatypePtr, TypeField(Ptr), TypeFields(Ptr), PrimitiveType, ArrayType, VarrayType,
// MappingType, ClassType, EventType, Ops, and the package functions kind_string,
// primitive_string, primitive, primitive_of, is_primitive, NewFields, Encode, Decode (of bytes,
// and of a decoder's next element, counted one nesting level below it) and NewEvent.
#define ULVO_DESCRIPTOR_NAMES(G)                                                                   \
    using ::ulvo::runtime::descriptors::MethodCode;                                                \
    using ::ulvo::runtime::descriptors::MethodTable;                                               \
    using Datatype = ::ulvo::runtime::descriptors::Datatype<G>;                                    \
    using DatatypePtr = ::ulvo::runtime::descriptors::DatatypePtr<G>;                              \
    using TypeField = ::ulvo::runtime::descriptors::TypeField<G>;                                  \
    using TypeFieldPtr = ::ulvo::runtime::descriptors::TypeFieldPtr<G>;                            \
    using TypeFields = ::ulvo::runtime::descriptors::TypeFields<G>;                                \
    using TypeFieldsPtr = ::ulvo::runtime::descriptors::TypeFieldsPtr<G>;                          \
    using PrimitiveType = ::ulvo::runtime::descriptors::PrimitiveType<G>;                          \
    using ArrayType = ::ulvo::runtime::descriptors::ArrayType<G>;                                  \
    using VarrayType = ::ulvo::runtime::descriptors::VarrayType<G>;                                \
    using MappingType = ::ulvo::runtime::descriptors::MappingType<G>;                              \
    using ClassType = ::ulvo::runtime::descriptors::ClassType<G>;                                  \
    using EventType = ::ulvo::runtime::descriptors::EventType<G>;                                  \
    using Ops = ::ulvo::runtime::descriptors::Ops<G>;                                              \
    inline std::string_view kind_string(Kind k) {                                                  \
        return ::ulvo::runtime::descriptors::kind_name_of<G>(static_cast<int64_t>(k));             \
    }                                                                                              \
    inline std::string_view primitive_string(Primitive p) {                                        \
        return ::ulvo::runtime::descriptors::primitive_name_of<G>(static_cast<int64_t>(p));        \
    }                                                                                              \
    inline const DatatypePtr& primitive(Primitive p) {                                             \
        return Ops::primitive(p);                                                                  \
    }                                                                                              \
    inline std::optional<Primitive> primitive_of(const Datatype& t) {                              \
        return Ops::primitive_of(t);                                                               \
    }                                                                                              \
    inline bool is_primitive(const Datatype& t, Primitive p) {                                     \
        return Ops::primitive_of(t) == p;                                                          \
    }                                                                                              \
    inline TypeFieldsPtr NewFields(std::vector<TypeField> fields) {                                \
        return Ops::NewFields(std::move(fields));                                                  \
    }                                                                                              \
    inline ::ulvo::runtime::Result<::ulvo::runtime::zorn::Buffer> Encode(const Datatype* t) {      \
        return Ops::Encode(t);                                                                     \
    }                                                                                              \
    inline ::ulvo::runtime::Result<DatatypePtr> Decode(std::span<const uint8_t> bytes) {           \
        return Ops::Decode(bytes);                                                                 \
    }                                                                                              \
    inline ::ulvo::runtime::Result<DatatypePtr> Decode(                                            \
        ::ulvo::runtime::descriptors::DecoderOf<G>& d) {                                           \
        return Ops::Decode(d);                                                                     \
    }                                                                                              \
    inline ::ulvo::runtime::Result<std::shared_ptr<const EventType>> NewEvent(                     \
        std::string name, uint8_t topics, TypeFieldsPtr fields) {                                  \
        return Ops::NewEvent(std::move(name), topics, std::move(fields));                          \
    }                                                                                              \
    static_assert(true)
// The names of the value-size report, call signatures, access levels and the extern and asset
// descriptors, for generations that have them.
#define ULVO_DESCRIPTOR_NAMES_CALLABLES(G)                                                         \
    using ::ulvo::runtime::descriptors::access_level_string;                                       \
    using ::ulvo::runtime::descriptors::AccessLevel;                                               \
    using ValueSize = ::ulvo::runtime::descriptors::ValueSize<G>;                                  \
    using CallFields = ::ulvo::runtime::descriptors::CallFields<G>;                                \
    using NamedCallable = ::ulvo::runtime::descriptors::NamedCallable<G>;                          \
    using ExternInterface = ::ulvo::runtime::descriptors::ExternInterface<G>;                      \
    using AssetType = ::ulvo::runtime::descriptors::AssetType<G>;                                  \
    inline std::string_view primitive_string(int64_t p) {                                          \
        return ::ulvo::runtime::descriptors::primitive_name(p);                                    \
    }                                                                                              \
    static_assert(true)
