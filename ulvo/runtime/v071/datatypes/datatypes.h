#pragma once

// Type descriptors of the 0.7.1 engine: every register, value, field, call input and storage
// slot carries one. Descriptors are immutable once built and shared by reference. Unlike the
// current generation's, an absent field or method table counts as an empty one everywhere.

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <tl/expected.hpp>

#include "ulvo/runtime/common/error.h"
#include "ulvo/runtime/zorn/errors.h"
#include "ulvo/runtime/zorn/zornizer.h"

namespace ulvo::runtime::zorn {
template <class Policy> class BasicDezornizer;
struct CurrentCodec;
} // namespace ulvo::runtime::zorn

namespace ulvo::runtime::v071 {

// Constructors and decoders report plain errors: the text is all there is.
template <class T> using Result = tl::expected<T, Error>;

inline Error plain_error(std::string text) {
    return Error(std::move(text));
}
// Passes an error on: a codec error keeps its text.
inline tl::unexpected<Error> pass(const zorn::Error& e) {
    return tl::unexpected(Error(e));
}
inline tl::unexpected<Error> pass(Error e) {
    return tl::unexpected(std::move(e));
}

using Bytes32 = std::array<uint8_t, 32>;

namespace datatypes {

enum class Kind : int64_t {
    Primitive = 0,
    Array = 1,
    Varray = 2,
    Mapping = 3,
    Class = 4,
    Event = 5,
    Extern = 6,
    Asset = 7,
};

enum class Primitive : int64_t {
    Cargs = -2,
    Ptr = -1,
    Null = 0,
    Bool = 1,
    Bytes = 2,
    String = 3,
    Identifier = 4,
    U64 = 5,
    I64 = 6,
    U256 = 7,
};

// Fatal for numbers outside the tables; descriptors built by the constructors or by Decode
// never hold one.
std::string_view kind_string(Kind k);
std::string_view primitive_string(Primitive p);
std::string_view primitive_string(int64_t p);

enum class AccessLevel : int64_t { Write = 0, Read = 1, None = 2 };
std::string access_level_string(int64_t level);

// The interpreter's method number; class and asset method tables are keyed by it.
using MethodCode = uint8_t;
// Method code to the element pointer of the defined method implementing it.
using MethodTable = std::map<MethodCode, uint64_t>;

struct ValueSize {
    Kind kind = Kind::Primitive;
    int64_t size = 0;
    Primitive primitive = Primitive::Null;
    bool has_primitive = false;

    bool operator==(const ValueSize&) const = default;
};

class Datatype;
using DatatypePtr = std::shared_ptr<const Datatype>;

struct TypeField {
    std::string Name;
    DatatypePtr Type;

    ValueSize value_size() const;
};
using TypeFieldPtr = std::shared_ptr<const TypeField>;

// Slot number to field, slots 0..count-1 without gaps, and field name to slot. A table read
// from a zorn Null is empty. Decoded tables hold at most 255 fields, so a slot fits a byte.
class TypeFields {
public:
    TypeFields() = default;

    std::size_t size() const noexcept { return table_.size(); }
    bool empty() const noexcept { return table_.empty(); }
    // The field at a slot, or null beyond the last slot.
    const TypeField* at(std::size_t slot) const noexcept {
        return slot < table_.size() ? table_[slot].get() : nullptr;
    }
    std::optional<uint8_t> slot_of(std::string_view name) const;
    // Fields in slot order.
    const std::vector<TypeFieldPtr>& fields() const noexcept { return table_; }
    const std::map<std::string, uint8_t, std::less<>>& symbols() const noexcept { return symbols_; }

    std::shared_ptr<TypeFields> Copy() const;
    // "(" types joined by ", " ")".
    std::string String() const;
    ValueSize value_size() const;
    bool identical(const TypeFields& other) const;

    Result<zorn::Zornizer> Zornize() const;
    Result<void> Dezornize(zorn::BasicDezornizer<zorn::CurrentCodec>& d);

    // Builds from fields in order, slots numbered from 0.
    static std::shared_ptr<TypeFields> from(std::vector<TypeField> fields);

private:
    void index();

    std::vector<TypeFieldPtr> table_;
    std::map<std::string, uint8_t, std::less<>> symbols_;
};
using TypeFieldsPtr = std::shared_ptr<const TypeFields>;

// Field tables read from artifacts hold fewer fields than this.
inline constexpr std::size_t max_decoded_fields = 255;

// The runtime's own fixed tables only: more than 256 fields, or an event-typed field, is a
// fatal stop.
TypeFieldsPtr NewFields(std::vector<TypeField> fields);

struct CallFields {
    TypeFieldsPtr Inputs;
    TypeFieldsPtr Outputs;
};

struct NamedCallable {
    std::string Name;
    CallFields Fields;
    int64_t Access = 0;
};

class Datatype {
public:
    virtual ~Datatype() = default;

    virtual std::vector<std::string> Classes() const { return {}; }
    virtual DatatypePtr Copy() const = 0;
    virtual Result<zorn::Zornizer> Encode() const = 0;
    virtual bool Equals(const Datatype& other) const = 0;
    virtual Kind kind() const noexcept = 0;
    virtual std::string String() const = 0;
    // Member-by-member comparison, used inside structural comparisons of field tables.
    virtual bool identical(const Datatype& other) const = 0;
};

class PrimitiveType final : public Datatype {
public:
    explicit PrimitiveType(Primitive p) : prim_(p) {}
    Primitive primitive() const noexcept { return prim_; }

    DatatypePtr Copy() const override;
    Result<zorn::Zornizer> Encode() const override;
    bool Equals(const Datatype& other) const override;
    Kind kind() const noexcept override { return Kind::Primitive; }
    std::string String() const override { return std::string(primitive_string(prim_)); }
    bool identical(const Datatype& other) const override { return Equals(other); }

private:
    Primitive prim_;
};

// The shared descriptor of each primitive.
const DatatypePtr& primitive(Primitive p);
// The primitive number of a descriptor, or nothing for a compound one.
std::optional<Primitive> primitive_of(const Datatype& t);
bool is_primitive(const Datatype& t, Primitive p);

class ArrayType final : public Datatype {
public:
    ArrayType(DatatypePtr elem, uint64_t size) : elem_(std::move(elem)), size_(size) {}
    const DatatypePtr& elem() const noexcept { return elem_; }
    uint64_t size() const noexcept { return size_; }

    DatatypePtr Copy() const override;
    Result<zorn::Zornizer> Encode() const override;
    bool Equals(const Datatype& other) const override;
    Kind kind() const noexcept override { return Kind::Array; }
    std::string String() const override;
    bool identical(const Datatype& other) const override;

private:
    DatatypePtr elem_;
    uint64_t size_;
};

class VarrayType final : public Datatype {
public:
    explicit VarrayType(DatatypePtr elem) : elem_(std::move(elem)) {}
    const DatatypePtr& elem() const noexcept { return elem_; }

    DatatypePtr Copy() const override;
    Result<zorn::Zornizer> Encode() const override;
    bool Equals(const Datatype& other) const override;
    Kind kind() const noexcept override { return Kind::Varray; }
    std::string String() const override;
    bool identical(const Datatype& other) const override;

private:
    DatatypePtr elem_;
};

class MappingType final : public Datatype {
public:
    MappingType(Primitive key, DatatypePtr val) : key_(key), val_(std::move(val)) {}
    Primitive key() const noexcept { return key_; }
    const DatatypePtr& val() const noexcept { return val_; }

    DatatypePtr Copy() const override;
    Result<zorn::Zornizer> Encode() const override;
    bool Equals(const Datatype& other) const override;
    Kind kind() const noexcept override { return Kind::Mapping; }
    std::string String() const override;
    bool identical(const Datatype& other) const override;

private:
    Primitive key_;
    DatatypePtr val_;
};

class ClassType final : public Datatype {
public:
    ClassType(std::string name, TypeFieldsPtr fields, std::optional<MethodTable> methods)
        : name_(std::move(name)), fields_(std::move(fields)), methods_(std::move(methods)) {}
    const std::string& Name() const noexcept { return name_; }
    const TypeFieldsPtr& fields() const noexcept { return fields_; }
    const std::optional<MethodTable>& methods() const noexcept { return methods_; }
    std::size_t field_count() const noexcept { return fields_ ? fields_->size() : 0; }

    DatatypePtr Copy() const override;
    Result<zorn::Zornizer> Encode() const override;
    bool Equals(const Datatype& other) const override;
    Kind kind() const noexcept override { return Kind::Class; }
    std::string String() const override { return name_; }
    bool identical(const Datatype& other) const override { return Equals(other); }

private:
    std::string name_;
    TypeFieldsPtr fields_;
    std::optional<MethodTable> methods_;
};

class EventType final : public Datatype {
public:
    EventType(std::string name, uint8_t topics, TypeFieldsPtr fields)
        : name_(std::move(name)), topics_(topics), fields_(std::move(fields)) {}
    const std::string& Name() const noexcept { return name_; }
    uint8_t topics() const noexcept { return topics_; }
    const TypeFieldsPtr& fields() const noexcept { return fields_; }
    // BLAKE2b-256 of the zorn text of the name alone.
    Bytes32 SigHash() const;

    DatatypePtr Copy() const override;
    Result<zorn::Zornizer> Encode() const override;
    bool Equals(const Datatype& other) const override;
    Kind kind() const noexcept override { return Kind::Event; }
    std::string String() const override { return name_; }
    bool identical(const Datatype& other) const override { return Equals(other); }

private:
    std::string name_;
    uint8_t topics_;
    TypeFieldsPtr fields_;
};

class ExternInterface final : public Datatype {
public:
    ExternInterface(std::string name, TypeFieldsPtr logic_state, TypeFieldsPtr actor_state,
                    std::vector<NamedCallable> callables)
        : name_(std::move(name)), logic_state_(std::move(logic_state)),
          actor_state_(std::move(actor_state)), callables_(std::move(callables)) {}
    const std::string& Name() const noexcept { return name_; }
    const TypeFieldsPtr& logic_state() const noexcept { return logic_state_; }
    const TypeFieldsPtr& actor_state() const noexcept { return actor_state_; }
    const std::vector<NamedCallable>& callables() const noexcept { return callables_; }

    DatatypePtr Copy() const override;
    Result<zorn::Zornizer> Encode() const override;
    bool Equals(const Datatype& other) const override;
    Kind kind() const noexcept override { return Kind::Extern; }
    std::string String() const override { return name_; }
    bool identical(const Datatype& other) const override { return Equals(other); }

private:
    std::string name_;
    TypeFieldsPtr logic_state_;
    TypeFieldsPtr actor_state_;
    std::vector<NamedCallable> callables_;
};

class AssetType final : public Datatype {
public:
    AssetType(Bytes32 id, std::optional<MethodTable> methods)
        : id_(id), methods_(std::move(methods)) {}
    std::string_view Name() const noexcept { return "asset"; }
    const Bytes32& id() const noexcept { return id_; }
    const std::optional<MethodTable>& methods() const noexcept { return methods_; }

    DatatypePtr Copy() const override;
    Result<zorn::Zornizer> Encode() const override;
    bool Equals(const Datatype& other) const override;
    Kind kind() const noexcept override { return Kind::Asset; }
    std::string String() const override { return "asset"; }
    bool identical(const Datatype& other) const override;

private:
    Bytes32 id_;
    std::optional<MethodTable> methods_;
};

// The zorn form of a descriptor (always a pack); an absent descriptor is refused.
Result<zorn::Buffer> Encode(const Datatype* t);
Result<DatatypePtr> Decode(std::span<const uint8_t> bytes);

Result<std::shared_ptr<const EventType>> NewEvent(std::string name, uint8_t topics,
                                                  TypeFieldsPtr fields);

} // namespace datatypes
} // namespace ulvo::runtime::v071
