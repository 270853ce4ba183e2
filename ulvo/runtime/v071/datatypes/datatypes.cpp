#include "ulvo/runtime/v071/datatypes/datatypes.h"

#include <utility>

#include "support/digest.h"
#include "support/fatal.h"
#include "ulvo/runtime/zorn/dezornizer.h"

namespace ulvo::runtime::v071::datatypes {

namespace {

using zorn::Dezornizer;
using zorn::Zornizer;

constexpr std::string_view kind_names[] = {"primitive", "array", "varray", "mapping",
                                           "class",     "event", "extern", "asset"};
constexpr std::string_view primitive_names[] = {"cargs",  "ptr",        "null", "bool", "bytes",
                                                "string", "identifier", "u64",  "i64",  "u256"};

// Embeds a descriptor's own encoding as one element.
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

Result<MethodTable> read_methods(Dezornizer& d) {
    MethodTable out;
    if (d.IsNull()) {
        if (auto skip = d.DezornizeAny(); !skip) {
            return pass(skip.error());
        }
        return out;
    }
    auto pairs = d.DezornizePacked();
    if (!pairs) {
        return pass(pairs.error());
    }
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
    return out;
}

// A field table read into a new table; Null leaves it without maps.
Result<TypeFieldsPtr> read_fields(Dezornizer& d) {
    auto f = std::make_shared<TypeFields>();
    if (auto r = f->Dezornize(d); !r) {
        return pass(r.error());
    }
    return TypeFieldsPtr(std::move(f));
}

Result<DatatypePtr> decode_any(Dezornizer& d) {
    auto any = d.DezornizeAny();
    if (!any) {
        return pass(any.error());
    }
    return Decode(any->bytes());
}

// An absent table compares as an empty one.
bool fields_identical(const TypeFieldsPtr& a, const TypeFieldsPtr& b) {
    if (!a || !b) {
        return (!a || a->empty()) && (!b || b->empty());
    }
    return a->identical(*b);
}

bool methods_same(const std::optional<MethodTable>& a, const std::optional<MethodTable>& b) {
    static const MethodTable none;
    return a.value_or(none) == b.value_or(none);
}

// An absent table copies as an empty one.
TypeFieldsPtr copy_fields(const TypeFieldsPtr& f) {
    return f ? TypeFieldsPtr(f->Copy()) : TypeFieldsPtr(std::make_shared<TypeFields>());
}

template <class T> const T* as(const Datatype& t) {
    return dynamic_cast<const T*>(&t);
}

} // namespace

std::string_view kind_string(Kind k) {
    auto n = static_cast<int64_t>(k);
    if (n < 0 || n > 7) {
        velk::support::fatal("unknown DatatypeKind variant");
    }
    return kind_names[n];
}

std::string_view primitive_string(int64_t p) {
    if (p < -2 || p > 7) {
        velk::support::fatal("unknown PrimitiveDatatype variant");
    }
    return primitive_names[p + 2];
}

std::string_view primitive_string(Primitive p) {
    return primitive_string(static_cast<int64_t>(p));
}

std::string access_level_string(int64_t level) {
    switch (level) {
    case 0:
        return "write";
    case 1:
        return "read";
    case 2:
        return "none";
    default:
        return "invalid access level " + std::to_string(level);
    }
}

// --- field tables ----------------------------------------------------------------------

ValueSize TypeField::value_size() const {
    if (!Type) {
        return ValueSize{Kind::Primitive, static_cast<int64_t>(Name.size()), Primitive::Null,
                         false};
    }
    return ValueSize{Type->kind(), static_cast<int64_t>(Name.size() + Type->String().size()),
                     Primitive::Null, false};
}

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
    out->index();
    return out;
}

std::string TypeFields::String() const {
    std::string out = "(";
    for (std::size_t i = 0; i < table_.size(); ++i) {
        if (i > 0) {
            out += ", ";
        }
        out += table_[i]->Type ? table_[i]->Type->String() : std::string();
    }
    out += ")";
    return out;
}

ValueSize TypeFields::value_size() const {
    int64_t size = 0;
    for (const auto& f : table_) {
        size += f->value_size().size;
    }
    for (const auto& [name, slot] : symbols_) {
        size += static_cast<int64_t>(name.size()) + 1;
    }
    return ValueSize{Kind::Mapping, size, Primitive::Null, false};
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
        if (!a.Type || !b.Type) {
            if (a.Type || b.Type) {
                return false;
            }
            continue;
        }
        if (!a.Type->identical(*b.Type)) {
            return false;
        }
    }
    return true;
}

tl::expected<Zornizer, Error> TypeFields::Zornize() const {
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
        if (auto skip = d.DezornizeAny(); !skip) {
            return pass(skip.error());
        }
        return {};
    }
    auto pack = d.DezornizePacked();
    if (!pack) {
        return pass(pack.error());
    }
    std::vector<TypeFieldPtr> fields;
    while (!pack->Done()) {
        // Slots are one byte and counts are compared as one: a longer table would wrap.
        if (fields.size() == max_decoded_fields) {
            return tl::unexpected(plain_error("cannot have more than 255 fields for FieldTable"));
        }
        auto name = pack->DezornizeString();
        if (!name) {
            return pass(name.error());
        }
        auto type = decode_any(*pack);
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
    if (fields.size() > 256) {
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
    return t.kind() == Kind::Primitive && static_cast<const PrimitiveType&>(t).primitive() == p;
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
    return other.kind() == Kind::Primitive &&
           static_cast<const PrimitiveType&>(other).prim_ == prim_;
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

bool ArrayType::identical(const Datatype& other) const {
    const auto* o = as<ArrayType>(other);
    return o && size_ == o->size_ && elem_->identical(*o->elem_);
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

bool VarrayType::identical(const Datatype& other) const {
    const auto* o = as<VarrayType>(other);
    return o && elem_->identical(*o->elem_);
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

bool MappingType::identical(const Datatype& other) const {
    const auto* o = as<MappingType>(other);
    return o && key_ == o->key_ && val_->identical(*o->val_);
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
    return name_ == o.name_ && fields_identical(fields_, o.fields_) &&
           methods_same(methods_, o.methods_);
}

Bytes32 EventType::SigHash() const {
    Zornizer z;
    z.ZornizeString(name_);
    auto bytes = z.Bytes();
    return velk::support::blake2b_256(bytes);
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

DatatypePtr ExternInterface::Copy() const {
    std::vector<NamedCallable> callables;
    callables.reserve(callables_.size());
    for (const auto& c : callables_) {
        callables.push_back(NamedCallable{
            c.Name, CallFields{copy_fields(c.Fields.Inputs), copy_fields(c.Fields.Outputs)},
            c.Access});
    }
    return std::make_shared<ExternInterface>(name_, copy_fields(logic_state_),
                                             copy_fields(actor_state_), std::move(callables));
}

Result<Zornizer> ExternInterface::Encode() const {
    Zornizer z;
    z.ZornizeUint(static_cast<uint64_t>(Kind::Extern));
    z.ZornizeString(name_);
    if (auto r = embed_fields(z, logic_state_); !r) {
        return pass(r.error());
    }
    if (auto r = embed_fields(z, actor_state_); !r) {
        return pass(r.error());
    }
    Zornizer list;
    for (const auto& c : callables_) {
        Zornizer rec;
        rec.ZornizeString(c.Name);
        Zornizer fields;
        if (auto r = embed_fields(fields, c.Fields.Inputs); !r) {
            return pass(r.error());
        }
        if (auto r = embed_fields(fields, c.Fields.Outputs); !r) {
            return pass(r.error());
        }
        rec.ZornizePacked(&fields);
        rec.ZornizeInt(c.Access);
        list.ZornizePacked(&rec);
    }
    z.ZornizePacked(&list);
    return z;
}

bool ExternInterface::Equals(const Datatype& other) const {
    if (other.kind() != Kind::Extern) {
        return false;
    }
    const auto& o = static_cast<const ExternInterface&>(other);
    if (name_ != o.name_ || !fields_identical(logic_state_, o.logic_state_) ||
        !fields_identical(actor_state_, o.actor_state_) ||
        callables_.size() != o.callables_.size()) {
        return false;
    }
    for (std::size_t i = 0; i < callables_.size(); ++i) {
        const auto& a = callables_[i];
        const auto& b = o.callables_[i];
        if (a.Name != b.Name || a.Access != b.Access ||
            !fields_identical(a.Fields.Inputs, b.Fields.Inputs) ||
            !fields_identical(a.Fields.Outputs, b.Fields.Outputs)) {
            return false;
        }
    }
    return true;
}

DatatypePtr AssetType::Copy() const {
    return std::make_shared<AssetType>(Bytes32{}, std::nullopt);
}

Result<Zornizer> AssetType::Encode() const {
    Zornizer z;
    z.ZornizeUint(static_cast<uint64_t>(Kind::Asset));
    z.ZornizeBytes(id_);
    write_methods(z, methods_);
    return z;
}

bool AssetType::Equals(const Datatype& other) const {
    return other.kind() == Kind::Asset;
}

bool AssetType::identical(const Datatype& other) const {
    const auto* o = as<AssetType>(other);
    return o && id_ == o->id_ && methods_same(methods_, o->methods_);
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

Result<DatatypePtr> Decode(std::span<const uint8_t> bytes) {
    auto top = zorn::NewDezornizer(bytes);
    if (!top) {
        return pass(top.error());
    }
    if (top->IsNull()) {
        return primitive(Primitive::Null);
    }
    auto d = top->DezornizePacked();
    if (!d) {
        return pass(d.error());
    }
    auto kind = d->DezornizeUint64();
    if (!kind) {
        return pass(kind.error());
    }
    auto fail = [](auto e) -> Result<DatatypePtr> { return pass(std::move(e)); };
    switch (*kind) {
    case 0: {
        auto p = d->DezornizeUint8();
        if (!p) {
            return fail(std::move(p.error()));
        }
        if (*p >= 8) {
            return fail(plain_error("invalid primitive type value: " + std::to_string(*p)));
        }
        return primitive(static_cast<Primitive>(*p));
    }
    case 1: {
        auto elem = decode_any(*d);
        if (!elem) {
            return elem;
        }
        auto size = d->DezornizeUint64();
        if (!size) {
            return fail(std::move(size.error()));
        }
        return DatatypePtr(std::make_shared<ArrayType>(std::move(*elem), *size));
    }
    case 2: {
        auto elem = decode_any(*d);
        if (!elem) {
            return elem;
        }
        return DatatypePtr(std::make_shared<VarrayType>(std::move(*elem)));
    }
    case 3: {
        auto key = d->DezornizeUint8();
        if (!key) {
            return fail(std::move(key.error()));
        }
        if (*key > 7) {
            return fail(plain_error("invalid key type: " + std::to_string(*key)));
        }
        auto val = decode_any(*d);
        if (!val) {
            return val;
        }
        return DatatypePtr(
            std::make_shared<MappingType>(static_cast<Primitive>(*key), std::move(*val)));
    }
    case 4: {
        auto name = d->DezornizeString();
        if (!name) {
            return fail(std::move(name.error()));
        }
        auto fields = read_fields(*d);
        if (!fields) {
            return fail(std::move(fields.error()));
        }
        auto methods = read_methods(*d);
        if (!methods) {
            return fail(std::move(methods.error()));
        }
        return DatatypePtr(
            std::make_shared<ClassType>(std::move(*name), std::move(*fields), std::move(*methods)));
    }
    case 5: {
        auto name = d->DezornizeString();
        if (!name) {
            return fail(std::move(name.error()));
        }
        auto topics = d->DezornizeUint64();
        if (!topics) {
            return fail(std::move(topics.error()));
        }
        if (*topics > 255) {
            return fail(plain_error("more than 256 topics"));
        }
        auto fields = read_fields(*d);
        if (!fields) {
            return fail(std::move(fields.error()));
        }
        return DatatypePtr(std::make_shared<EventType>(
            std::move(*name), static_cast<uint8_t>(*topics), std::move(*fields)));
    }
    case 6: {
        auto name = d->DezornizeString();
        if (!name) {
            return fail(std::move(name.error()));
        }
        auto logic = read_fields(*d);
        if (!logic) {
            return fail(std::move(logic.error()));
        }
        auto actor = read_fields(*d);
        if (!actor) {
            return fail(std::move(actor.error()));
        }
        std::vector<NamedCallable> callables;
        if (d->IsNull()) {
            if (auto skip = d->DezornizeAny(); !skip) {
                return fail(std::move(skip.error()));
            }
        } else {
            auto list = d->DezornizePacked();
            if (!list) {
                return fail(std::move(list.error()));
            }
            while (!list->Done()) {
                auto rec = list->DezornizePacked();
                if (!rec) {
                    return fail(std::move(rec.error()));
                }
                NamedCallable c;
                auto cname = rec->DezornizeString();
                if (!cname) {
                    return fail(std::move(cname.error()));
                }
                c.Name = std::move(*cname);
                if (!rec->IsNull()) {
                    auto cf = rec->DezornizePacked();
                    if (!cf) {
                        return fail(std::move(cf.error()));
                    }
                    auto in = read_fields(*cf);
                    if (!in) {
                        return fail(std::move(in.error()));
                    }
                    auto out = read_fields(*cf);
                    if (!out) {
                        return fail(std::move(out.error()));
                    }
                    c.Fields = CallFields{std::move(*in), std::move(*out)};
                } else if (auto skip = rec->DezornizeAny(); !skip) {
                    return fail(std::move(skip.error()));
                }
                auto access = rec->DezornizeInt64();
                if (!access) {
                    return fail(std::move(access.error()));
                }
                c.Access = *access;
                callables.push_back(std::move(c));
            }
        }
        return DatatypePtr(std::make_shared<ExternInterface>(
            std::move(*name), std::move(*logic), std::move(*actor), std::move(callables)));
    }
    case 7: {
        auto id = d->DezornizeBytes32();
        if (!id) {
            return fail(std::move(id.error()));
        }
        auto methods = read_methods(*d);
        if (!methods) {
            return fail(std::move(methods.error()));
        }
        return DatatypePtr(std::make_shared<AssetType>(*id, std::move(*methods)));
    }
    default:
        return fail(plain_error("unrecognized datatype kind: " + std::to_string(*kind)));
    }
}

Result<std::shared_ptr<const EventType>> NewEvent(std::string name, uint8_t topics,
                                                  TypeFieldsPtr fields) {
    if (topics > 4) {
        return tl::unexpected(plain_error("topics must be less than 4"));
    }
    std::size_t count = fields ? fields->size() : 0;
    if (count < topics) {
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

} // namespace ulvo::runtime::v071::datatypes
