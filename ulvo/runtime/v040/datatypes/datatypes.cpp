#include "ulvo/runtime/v040/datatypes/datatypes.h"

#include <utility>

#include "support/digest.h"
#include "support/fatal.h"
#include "ulvo/runtime/zorn/dezornizer.h"

namespace ulvo::runtime::v040::datatypes {

namespace {

using zorn::Zornizer;

constexpr std::string_view kind_names[] = {"primitive", "array", "varray",
                                           "mapping",   "class", "event"};
constexpr std::string_view primitive_names[] = {"cargs",  "ptr",        "null", "bool", "bytes",
                                                "string", "identifier", "u64",  "i64",  "u256"};

// Writes a descriptor's own encoding as one element.
Result<void> embed_type(Zornizer& z, const DatatypePtr& t) {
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
Result<void> embed_fields(Zornizer& z, const TypeFieldsPtr& f) {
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

void write_methods(Zornizer& z, const std::optional<MethodTable>& m) {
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

Result<void> skip(Dezornizer& d) {
    if (auto r = d.DezornizeAny(); !r) {
        return pass(r.error());
    }
    return {};
}

Result<std::optional<MethodTable>> read_methods(Dezornizer& d) {
    if (d.IsNull()) {
        if (auto r = skip(d); !r) {
            return pass(r.error());
        }
        return std::optional<MethodTable>();
    }
    auto pairs = d.DezornizePacked();
    if (!pairs) {
        return pass(pairs.error());
    }
    MethodTable out;
    while (!pairs->Done()) {
        auto code = pairs->DezornizeUint8();
        if (!code) {
            return pass(code.error());
        }
        auto ptr = pairs->DezornizeUint64();
        if (!ptr) {
            return pass(ptr.error());
        }
        out.insert_or_assign(*code, *ptr);
    }
    return std::optional<MethodTable>(std::move(out));
}

// Null gives an absent table.
Result<TypeFieldsPtr> read_fields(Dezornizer& d) {
    if (d.IsNull()) {
        if (auto r = skip(d); !r) {
            return pass(r.error());
        }
        return TypeFieldsPtr();
    }
    auto f = std::make_shared<TypeFields>();
    if (auto r = f->Dezornize(d); !r) {
        return pass(r.error());
    }
    return TypeFieldsPtr(std::move(f));
}

bool fields_identical(const TypeFieldsPtr& a, const TypeFieldsPtr& b) {
    if (!a || !b) {
        return !a && !b;
    }
    return a->identical(*b);
}

TypeFieldsPtr copy_fields(const TypeFieldsPtr& f) {
    return f ? TypeFieldsPtr(f->Copy()) : TypeFieldsPtr();
}

Result<DatatypePtr> decode_packed(Dezornizer& d) {
    auto kind = d.DezornizeUint64();
    if (!kind) {
        return pass(kind.error());
    }
    switch (*kind) {
    case 0: {
        auto p = d.DezornizeUint8();
        if (!p) {
            return pass(p.error());
        }
        if (*p > 7) {
            return pass(plain_error("invalid primitive type value: " + std::to_string(*p)));
        }
        return primitive(static_cast<Primitive>(*p));
    }
    case 1: {
        auto elem = Decode(d);
        if (!elem) {
            return elem;
        }
        auto size = d.DezornizeUint64();
        if (!size) {
            return pass(size.error());
        }
        return DatatypePtr(std::make_shared<ArrayType>(std::move(*elem), *size));
    }
    case 2: {
        auto elem = Decode(d);
        if (!elem) {
            return elem;
        }
        return DatatypePtr(std::make_shared<VarrayType>(std::move(*elem)));
    }
    case 3: {
        auto key = d.DezornizeUint8();
        if (!key) {
            return pass(key.error());
        }
        if (*key > 7) {
            return pass(plain_error("invalid key type: " + std::to_string(*key)));
        }
        auto val = Decode(d);
        if (!val) {
            return val;
        }
        return DatatypePtr(
            std::make_shared<MappingType>(static_cast<Primitive>(*key), std::move(*val)));
    }
    case 4: {
        auto name = d.DezornizeString();
        if (!name) {
            return pass(name.error());
        }
        auto fields = read_fields(d);
        if (!fields) {
            return pass(fields.error());
        }
        auto methods = read_methods(d);
        if (!methods) {
            return pass(methods.error());
        }
        return DatatypePtr(
            std::make_shared<ClassType>(std::move(*name), std::move(*fields), std::move(*methods)));
    }
    case 5: {
        auto name = d.DezornizeString();
        if (!name) {
            return pass(name.error());
        }
        auto topics = d.DezornizeUint64();
        if (!topics) {
            return pass(topics.error());
        }
        auto fields = read_fields(d);
        if (!fields) {
            return pass(fields.error());
        }
        // Only the low byte of the stored count counts.
        return DatatypePtr(std::make_shared<EventType>(
            std::move(*name), static_cast<uint8_t>(*topics & 0xff), std::move(*fields)));
    }
    default:
        return pass(plain_error("unrecognized datatype kind: " + std::to_string(*kind)));
    }
}

} // namespace

std::string_view kind_string(Kind k) {
    auto n = static_cast<int64_t>(k);
    if (n < 0 || n > 5) {
        velk::support::fatal("unknown DatatypeKind variant");
    }
    return kind_names[n];
}

std::string_view primitive_string(Primitive p) {
    auto n = static_cast<int64_t>(p);
    if (n < -2 || n > 7) {
        velk::support::fatal("unknown PrimitiveDatatype variant");
    }
    return primitive_names[n + 2];
}

// --- field tables ----------------------------------------------------------------------

std::optional<uint8_t> TypeFields::slot_of(std::string_view name) const {
    auto it = symbols_.find(name);
    if (it == symbols_.end()) {
        return std::nullopt;
    }
    return it->second;
}

void TypeFields::index() {
    symbols_.clear();
    for (std::size_t i = 0; i < table_.size(); ++i) {
        symbols_.insert_or_assign(table_[i]->Name, static_cast<uint8_t>(i));
    }
}

std::shared_ptr<TypeFields> TypeFields::from(std::vector<TypeField> fields) {
    auto out = std::make_shared<TypeFields>();
    out->table_.reserve(fields.size());
    for (auto& f : fields) {
        out->table_.push_back(std::make_shared<const TypeField>(std::move(f)));
    }
    out->index();
    return out;
}

std::shared_ptr<TypeFields> TypeFields::Copy() const {
    auto out = std::make_shared<TypeFields>();
    out->table_.reserve(table_.size());
    for (const auto& f : table_) {
        out->table_.push_back(std::make_shared<const TypeField>(
            TypeField{f->Name, f->Type ? f->Type->Copy() : f->Type}));
    }
    out->symbols_ = symbols_;
    return out;
}

std::string TypeFields::String() const {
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

bool TypeFields::identical(const TypeFields& other) const {
    if (table_.size() != other.table_.size() || symbols_ != other.symbols_) {
        return false;
    }
    for (std::size_t i = 0; i < table_.size(); ++i) {
        const TypeField& a = *table_[i];
        const TypeField& b = *other.table_[i];
        if (a.Name != b.Name) {
            return false;
        }
        if (!a.Type || !b.Type ? (a.Type || b.Type) : !a.Type->Equals(*b.Type)) {
            return false;
        }
    }
    return true;
}

Result<Zornizer> TypeFields::Zornize() const {
    Zornizer z;
    for (const auto& f : table_) {
        z.ZornizeString(f->Name);
        if (auto r = embed_type(z, f->Type); !r) {
            return pass(r.error());
        }
    }
    return z;
}

Result<void> TypeFields::Dezornize(Dezornizer& d) {
    if (d.IsNull()) {
        return skip(d);
    }
    auto pack = d.DezornizePacked();
    if (!pack) {
        return pass(pack.error());
    }
    std::vector<TypeFieldPtr> fields;
    while (!pack->Done()) {
        // Slots are numbered by a byte.
        if (fields.size() == max_fields) {
            return tl::unexpected(plain_error("cannot have more than 256 fields for FieldTable"));
        }
        auto name = pack->DezornizeString();
        if (!name) {
            return pass(name.error());
        }
        auto type = Decode(*pack);
        if (!type) {
            return pass(type.error());
        }
        fields.push_back(std::make_shared<const TypeField>(TypeField{std::move(*name), *type}));
    }
    table_ = std::move(fields);
    index();
    return {};
}

TypeFieldsPtr NewFields(std::vector<TypeField> fields) {
    if (fields.size() > max_fields) {
        velk::support::fatal("cannot have more than 256 fields for FieldTable");
    }
    for (const auto& f : fields) {
        if (f.Type && f.Type->kind() == Kind::Event) {
            velk::support::fatal("cannot have event in type field");
        }
    }
    return TypeFields::from(std::move(fields));
}

// --- descriptors -----------------------------------------------------------------------

const DatatypePtr& primitive(Primitive p) {
    static const DatatypePtr table[] = {
        std::make_shared<PrimitiveType>(Primitive::Cargs),
        std::make_shared<PrimitiveType>(Primitive::Ptr),
        std::make_shared<PrimitiveType>(Primitive::Null),
        std::make_shared<PrimitiveType>(Primitive::Bool),
        std::make_shared<PrimitiveType>(Primitive::Bytes),
        std::make_shared<PrimitiveType>(Primitive::String),
        std::make_shared<PrimitiveType>(Primitive::Identifier),
        std::make_shared<PrimitiveType>(Primitive::U64),
        std::make_shared<PrimitiveType>(Primitive::I64),
        std::make_shared<PrimitiveType>(Primitive::U256),
    };
    auto n = static_cast<int64_t>(p);
    if (n < -2 || n > 7) {
        velk::support::fatal("unknown PrimitiveDatatype variant");
    }
    return table[n + 2];
}

std::optional<Primitive> primitive_of(const Datatype& t) {
    if (t.kind() != Kind::Primitive) {
        return std::nullopt;
    }
    return static_cast<const PrimitiveType&>(t).primitive();
}

bool is_primitive(const Datatype& t, Primitive p) {
    return primitive_of(t) == p;
}

DatatypePtr PrimitiveType::Copy() const {
    return datatypes::primitive(prim_);
}

Result<Zornizer> PrimitiveType::Encode() const {
    Zornizer z;
    z.ZornizeUint(static_cast<uint64_t>(Kind::Primitive));
    z.ZornizeInt(static_cast<int64_t>(prim_));
    return z;
}

bool PrimitiveType::Equals(const Datatype& other) const {
    return is_primitive(other, prim_);
}

DatatypePtr ArrayType::Copy() const {
    return std::make_shared<ArrayType>(elem_->Copy(), size_);
}

Result<Zornizer> ArrayType::Encode() const {
    Zornizer z;
    z.ZornizeUint(static_cast<uint64_t>(Kind::Array));
    if (auto r = embed_type(z, elem_); !r) {
        return pass(r.error());
    }
    z.ZornizeUint(size_);
    return z;
}

bool ArrayType::Equals(const Datatype& other) const {
    if (other.kind() != Kind::Array) {
        return false;
    }
    const auto& o = static_cast<const ArrayType&>(other);
    return size_ == o.size_ && elem_->Equals(*o.elem_);
}

std::string ArrayType::String() const {
    return "[" + std::to_string(size_) + "]" + elem_->String();
}

DatatypePtr VarrayType::Copy() const {
    return std::make_shared<VarrayType>(elem_->Copy());
}

Result<Zornizer> VarrayType::Encode() const {
    Zornizer z;
    z.ZornizeUint(static_cast<uint64_t>(Kind::Varray));
    if (auto r = embed_type(z, elem_); !r) {
        return pass(r.error());
    }
    return z;
}

bool VarrayType::Equals(const Datatype& other) const {
    return other.kind() == Kind::Varray &&
           elem_->Equals(*static_cast<const VarrayType&>(other).elem_);
}

std::string VarrayType::String() const {
    return "[]" + elem_->String();
}

DatatypePtr MappingType::Copy() const {
    return std::make_shared<MappingType>(key_, val_->Copy());
}

Result<Zornizer> MappingType::Encode() const {
    Zornizer z;
    z.ZornizeUint(static_cast<uint64_t>(Kind::Mapping));
    z.ZornizeInt(static_cast<int64_t>(key_));
    if (auto r = embed_type(z, val_); !r) {
        return pass(r.error());
    }
    return z;
}

bool MappingType::Equals(const Datatype& other) const {
    if (other.kind() != Kind::Mapping) {
        return false;
    }
    const auto& o = static_cast<const MappingType&>(other);
    return key_ == o.key_ && val_->Equals(*o.val_);
}

std::string MappingType::String() const {
    return "map[" + std::string(primitive_string(key_)) + "]" + val_->String();
}

DatatypePtr ClassType::Copy() const {
    return std::make_shared<ClassType>(name_, copy_fields(fields_), methods_);
}

Result<Zornizer> ClassType::Encode() const {
    Zornizer z;
    z.ZornizeUint(static_cast<uint64_t>(Kind::Class));
    z.ZornizeString(name_);
    if (auto r = embed_fields(z, fields_); !r) {
        return pass(r.error());
    }
    write_methods(z, methods_);
    return z;
}

bool ClassType::Equals(const Datatype& other) const {
    if (other.kind() != Kind::Class) {
        return false;
    }
    const auto& o = static_cast<const ClassType&>(other);
    return name_ == o.name_ && fields_identical(fields_, o.fields_) && methods_ == o.methods_;
}

Bytes32 EventType::SigHash() const {
    Zornizer z;
    z.ZornizeString(name_);
    return velk::support::blake2b_256(z.Bytes());
}

DatatypePtr EventType::Copy() const {
    return std::make_shared<EventType>(name_, topics_, copy_fields(fields_));
}

Result<Zornizer> EventType::Encode() const {
    Zornizer z;
    z.ZornizeUint(static_cast<uint64_t>(Kind::Event));
    z.ZornizeString(name_);
    z.ZornizeUint(topics_);
    if (auto r = embed_fields(z, fields_); !r) {
        return pass(r.error());
    }
    return z;
}

bool EventType::Equals(const Datatype& other) const {
    if (other.kind() != Kind::Event) {
        return false;
    }
    const auto& o = static_cast<const EventType&>(other);
    return name_ == o.name_ && topics_ == o.topics_ && fields_identical(fields_, o.fields_);
}

// --- package functions -----------------------------------------------------------------

Result<zorn::Buffer> Encode(const Datatype* t) {
    if (t == nullptr) {
        return tl::unexpected(plain_error("cannot encode nil datatype"));
    }
    auto z = t->Encode();
    if (!z) {
        return pass(z.error());
    }
    return z->Bytes();
}

Result<DatatypePtr> Decode(Dezornizer& d) {
    if (d.IsNull()) {
        if (auto r = skip(d); !r) {
            return pass(r.error());
        }
        return primitive(Primitive::Null);
    }
    auto inner = d.DezornizePacked();
    if (!inner) {
        return pass(inner.error());
    }
    return decode_packed(*inner);
}

Result<DatatypePtr> Decode(std::span<const uint8_t> bytes) {
    auto top = zorn::NewDezornizer(bytes);
    if (!top) {
        return pass(top.error());
    }
    return Decode(*top);
}

Result<std::shared_ptr<const EventType>> NewEvent(std::string name, uint8_t topics,
                                                  TypeFieldsPtr fields) {
    if (topics > 4) {
        return tl::unexpected(plain_error("topics must be less than 4"));
    }
    if ((fields ? fields->size() : 0) < topics) {
        return tl::unexpected(plain_error("insufficient fields for topic count"));
    }
    if (fields) {
        for (const auto& f : fields->fields()) {
            if (!f->Type || f->Type->kind() != Kind::Primitive) {
                return tl::unexpected(plain_error("cannot have non-primitive in event type field"));
            }
        }
    }
    return std::make_shared<const EventType>(std::move(name), topics, std::move(fields));
}

} // namespace ulvo::runtime::v040::datatypes
