// Artifact elements as the machine uses them: the zorn forms of routines, methods and
// literals, and the element cache with its typed lookups.

#include <utility>

#include "ulvo/runtime/v083/interp/effort.h"
#include "ulvo/runtime/v083/interp/machine.h"
#include "ulvo/runtime/v083/state/actor.h"

namespace ulvo::runtime::v083 {

namespace {

template <class E> tl::unexpected<Error> fail(E&& e) {
    if constexpr (std::is_same_v<std::decay_t<E>, Error>) {
        return tl::unexpected(std::forward<E>(e));
    } else {
        return tl::unexpected(Error(e));
    }
}

tl::expected<datatypes::CallFields, Error> read_call_fields(zorn::Dezornizer& d) {
    auto cf = d.DezornizePacked();
    if (!cf) {
        return fail(cf.error());
    }
    datatypes::CallFields fields;
    for (datatypes::TypeFieldsPtr* f : {&fields.Inputs, &fields.Outputs}) {
        auto t = std::make_shared<datatypes::TypeFields>();
        if (auto r = t->Dezornize(*cf); !r) {
            return tl::unexpected(std::move(r.error()));
        }
        *f = std::move(t);
    }
    return fields;
}

tl::expected<void, Error> write_call_fields(zorn::Zornizer& z, const datatypes::CallFields& f) {
    zorn::Zornizer cf = zorn::NewZornizer();
    for (const datatypes::TypeFieldsPtr& t : {f.Inputs, f.Outputs}) {
        auto table = (t ? *t : datatypes::TypeFields()).Zornize();
        if (!table) {
            return tl::unexpected(std::move(table.error()));
        }
        cf.ZornizePacked(&*table);
    }
    z.ZornizePacked(&cf);
    return {};
}

tl::expected<Instructions, Error> read_instructions(zorn::Dezornizer& d) {
    auto ins = d.DezornizePacked();
    if (!ins) {
        return fail(ins.error());
    }
    Instructions code;
    while (!ins->Done()) {
        auto one = ins->DezornizePacked();
        if (!one) {
            return fail(one.error());
        }
        auto op = one->DezornizeUint8();
        if (!op) {
            return fail(op.error());
        }
        auto args = one->DezornizeBytes();
        if (!args) {
            return fail(args.error());
        }
        code.push_back(Instruction{*op, args->value_or(Buffer{})});
    }
    return code;
}

void write_instructions(zorn::Zornizer& z, const Instructions& code) {
    zorn::Zornizer list = zorn::NewZornizer();
    for (const Instruction& i : code) {
        zorn::Zornizer one = zorn::NewZornizer();
        one.ZornizeUint(i.Op);
        one.ZornizeBytes(i.Args);
        list.ZornizePacked(&one);
    }
    z.ZornizePacked(&list);
}

tl::expected<void, Error> write_datatype(zorn::Zornizer& z, const DatatypePtr& t) {
    auto bytes = datatypes::Encode(t.get());
    if (!bytes) {
        return tl::unexpected(std::move(bytes.error()));
    }
    if (auto r = z.ZornizeAny(zorn::Any(std::move(*bytes))); !r) {
        return fail(r.error());
    }
    return {};
}

tl::expected<DatatypePtr, Error> read_datatype(zorn::Dezornizer& d) {
    auto any = d.DezornizeAny();
    if (!any) {
        return fail(any.error());
    }
    return datatypes::Decode(any->bytes());
}

// What routines and methods begin with: their call fields, name and point.
struct RoutineHead {
    datatypes::CallFields fields;
    std::string name;
    uint64_t point = 0;
};
tl::expected<RoutineHead, Error> read_head(zorn::Dezornizer& pack) {
    auto fields = read_call_fields(pack);
    if (!fields) {
        return tl::unexpected(std::move(fields.error()));
    }
    auto name = pack.DezornizeString();
    if (!name) {
        return fail(name.error());
    }
    auto point = pack.DezornizeUint64();
    if (!point) {
        return fail(point.error());
    }
    return RoutineHead{std::move(*fields), std::move(*name), *point};
}

tl::expected<std::shared_ptr<DefinedCallable>, Error> decode_callable(std::span<const uint8_t> data,
                                                                      bool older) {
    auto d = zorn::NewDezornizer(data);
    if (!d) {
        return fail(d.error());
    }
    auto pack = d->DezornizePacked();
    if (!pack) {
        return fail(pack.error());
    }
    auto head = read_head(*pack);
    if (!head) {
        return tl::unexpected(std::move(head.error()));
    }
    auto visibility = pack->DezornizeInt64();
    if (!visibility) {
        return fail(visibility.error());
    }
    DynamicAccess access;
    if (older) {
        auto flags = pack->DezornizePacked();
        if (!flags) {
            return fail(flags.error());
        }
        for (int64_t* level : {&access.Logic, &access.Origin, &access.Actors, &access.Asset}) {
            auto b = flags->DezornizeBool();
            if (!b) {
                return fail(b.error());
            }
            *level = *b ? 0 : 1;
        }
    } else if (auto r = DezornizeDynamicAccess(access, *pack); !r) {
        return fail(r.error());
    }
    auto code = read_instructions(*pack);
    if (!code) {
        return tl::unexpected(std::move(code.error()));
    }
    auto c = NewDefinedCallable(std::move(head->fields), std::move(head->name), head->point, access,
                                std::move(*code));
    c->Visibility = *visibility;
    return c;
}

} // namespace

tl::expected<std::shared_ptr<DefinedCallable>, Error>
DecodeDefinedCallable(std::span<const uint8_t> data) {
    auto current = decode_callable(data, false);
    if (current) {
        return current;
    }
    return decode_callable(data, true);
}

tl::expected<zorn::Buffer, Error> EncodeDefinedCallable(const DefinedCallable& c) {
    zorn::Zornizer z = zorn::NewZornizer();
    if (auto r = write_call_fields(z, c.Fields); !r) {
        return tl::unexpected(std::move(r.error()));
    }
    z.ZornizeString(c.Name);
    z.ZornizeUint(c.Point);
    z.ZornizeInt(c.Visibility);
    if (auto r = z.ZornizeAny(zorn::Any(ZornizeDynamicAccess(c.Access))); !r) {
        return fail(r.error());
    }
    write_instructions(z, c.Instructs.code);
    return z.Packed();
}

std::shared_ptr<DefinedMethod> NewDefinedMethod(datatypes::CallFields fields, std::string name,
                                                uint64_t point, uint8_t code, bool mut,
                                                DatatypePtr datatype, Instructions code_list) {
    auto m = std::make_shared<DefinedMethod>();
    if (!fields.Inputs) {
        fields.Inputs = datatypes::NewFields({});
    }
    if (!fields.Outputs) {
        fields.Outputs = datatypes::NewFields({});
    }
    m->Fields = std::move(fields);
    m->Name = std::move(name);
    m->Point = point;
    m->Code = code;
    m->Mutable = mut;
    m->Datatype = std::move(datatype);
    m->Instructs = BoundRoutine(NewInstructionSet(), opcodes(), std::move(code_list));
    return m;
}

tl::expected<std::shared_ptr<DefinedMethod>, Error>
DecodeDefinedMethod(std::span<const uint8_t> data) {
    auto d = zorn::NewDezornizer(data);
    if (!d) {
        return fail(d.error());
    }
    if (d->IsNull()) {
        return std::shared_ptr<DefinedMethod>();
    }
    auto pack = d->DezornizePacked();
    if (!pack) {
        return fail(pack.error());
    }
    auto head = read_head(*pack);
    if (!head) {
        return tl::unexpected(std::move(head.error()));
    }
    auto code = pack->DezornizeUint8();
    if (!code) {
        return fail(code.error());
    }
    auto mut = pack->DezornizeBool();
    if (!mut) {
        return fail(mut.error());
    }
    auto ins = read_instructions(*pack);
    if (!ins) {
        return tl::unexpected(std::move(ins.error()));
    }
    auto type = read_datatype(*pack);
    if (!type) {
        return tl::unexpected(std::move(type.error()));
    }
    return NewDefinedMethod(std::move(head->fields), std::move(head->name), head->point, *code,
                            *mut, std::move(*type), std::move(*ins));
}

tl::expected<zorn::Buffer, Error> EncodeDefinedMethod(const DefinedMethod& m) {
    zorn::Zornizer z = zorn::NewZornizer();
    if (auto r = write_call_fields(z, m.Fields); !r) {
        return tl::unexpected(std::move(r.error()));
    }
    z.ZornizeString(m.Name);
    z.ZornizeUint(m.Point);
    z.ZornizeUint(m.Code);
    z.ZornizeBool(m.Mutable);
    write_instructions(z, m.Instructs.code);
    if (auto r = write_datatype(z, m.Datatype); !r) {
        return tl::unexpected(std::move(r.error()));
    }
    return z.Packed();
}

tl::expected<Literal, Error> NewLiteral(DatatypePtr type, Buffer data) {
    if (auto v = NewMemoryRegister(type, std::span<const uint8_t>(data)); !v) {
        return tl::unexpected(
            Error::wrap("invalid literal value: invalid data for type", v.error()));
    }
    return Literal{std::move(type), std::move(data)};
}

Result<RegisterPtr> Literal::IntoRegister() const {
    auto v = NewMemoryRegister(Type, std::span<const uint8_t>(Data));
    if (!v) {
        return tl::unexpected(Error::wrap("malformed literal", v.error()));
    }
    return v;
}

tl::expected<Literal, Error> DecodeLiteral(std::span<const uint8_t> data) {
    auto d = zorn::NewDezornizer(data);
    if (!d) {
        return fail(d.error());
    }
    if (d->IsNull()) {
        return tl::unexpected(Error("literal is null"));
    }
    auto pack = d->DezornizePacked();
    if (!pack) {
        return fail(pack.error());
    }
    auto type = read_datatype(*pack);
    if (!type) {
        return tl::unexpected(std::move(type.error()));
    }
    auto raw = pack->DezornizeRaw();
    if (!raw) {
        return fail(raw.error());
    }
    return NewLiteral(std::move(*type), Buffer(raw->bytes().begin(), raw->bytes().end()));
}

tl::expected<zorn::Buffer, Error> EncodeLiteral(const Literal& l) {
    zorn::Zornizer z = zorn::NewZornizer();
    if (auto r = write_datatype(z, l.Type); !r) {
        return tl::unexpected(std::move(r.error()));
    }
    z.ZornizeRaw(zorn::Raw(l.Data.empty() ? Buffer{0x00} : l.Data));
    return z.Packed();
}

namespace {

tl::expected<std::optional<StateDef>, Error> read_state(zorn::Dezornizer& d) {
    auto any = d.DezornizeAny();
    if (!any) {
        return fail(any.error());
    }
    auto inner = zorn::NewDezornizer(any->bytes());
    if (!inner) {
        return fail(inner.error());
    }
    if (inner->IsNull()) {
        return std::nullopt;
    }
    StateDef def;
    if (auto r = zorn::Dezornize(&def, any->bytes()); !r) {
        return fail(r.error());
    }
    return def;
}

tl::expected<void, Error> write_state(zorn::Zornizer& z, const std::optional<StateDef>& s) {
    if (!s) {
        z.ZornizeNull();
        return {};
    }
    auto w = s->Zornize();
    if (!w) {
        return fail(w.error());
    }
    if (auto r = z.ZornizeAny(zorn::Any(w->Bytes())); !r) {
        return fail(r.error());
    }
    return {};
}

} // namespace

std::shared_ptr<const datatypes::ExternInterface> ExternDef::Interface() const {
    return std::make_shared<datatypes::ExternInterface>(Name, Logic ? Logic->fields : nullptr,
                                                        Actor ? Actor->fields : nullptr, Callables);
}

tl::expected<ExternDef, Error> DecodeExternDef(std::span<const uint8_t> data) {
    auto d = zorn::NewDezornizer(data);
    if (!d) {
        return fail(d.error());
    }
    ExternDef def;
    if (d->IsNull()) {
        return def;
    }
    auto pack = d->DezornizePacked();
    if (!pack) {
        return fail(pack.error());
    }
    auto name = pack->DezornizeString();
    if (!name) {
        return fail(name.error());
    }
    def.Name = std::move(*name);
    for (std::optional<StateDef>* s : {&def.Logic, &def.Actor}) {
        auto st = read_state(*pack);
        if (!st) {
            return tl::unexpected(std::move(st.error()));
        }
        *s = std::move(*st);
    }
    auto list = pack->DezornizePacked();
    if (!list) {
        return fail(list.error());
    }
    while (!list->Done()) {
        auto one = list->DezornizePacked();
        if (!one) {
            return fail(one.error());
        }
        auto fields = read_call_fields(*one);
        if (!fields) {
            return tl::unexpected(std::move(fields.error()));
        }
        auto cname = one->DezornizeString();
        if (!cname) {
            return fail(cname.error());
        }
        auto access = one->DezornizeInt64();
        if (!access) {
            return fail(access.error());
        }
        def.Callables.push_back({std::move(*cname), std::move(*fields), *access});
    }
    return def;
}

tl::expected<zorn::Buffer, Error> EncodeExternDef(const ExternDef& d) {
    zorn::Zornizer z = zorn::NewZornizer();
    z.ZornizeString(d.Name);
    for (const auto* s : {&d.Logic, &d.Actor}) {
        if (auto r = write_state(z, *s); !r) {
            return tl::unexpected(std::move(r.error()));
        }
    }
    zorn::Zornizer list = zorn::NewZornizer();
    for (const datatypes::NamedCallable& c : d.Callables) {
        zorn::Zornizer one = zorn::NewZornizer();
        if (auto r = write_call_fields(one, c.Fields); !r) {
            return tl::unexpected(std::move(r.error()));
        }
        one.ZornizeString(c.Name);
        one.ZornizeInt(c.Access);
        list.ZornizePacked(&one);
    }
    z.ZornizePacked(&list);
    return z.Packed();
}

// --- the element cache --------------------------------------------------------------------

namespace {

tl::expected<Element, Error> decode(const ArtifactElement& e) {
    switch (e.Kind) {
    case 4: {
        auto l = DecodeLiteral(e.Data);
        if (!l) {
            return tl::unexpected(std::move(l.error()));
        }
        return Element(std::move(*l));
    }
    case 5: {
        auto c = DecodeDefinedCallable(e.Data);
        if (!c) {
            return tl::unexpected(std::move(c.error()));
        }
        return Element(std::shared_ptr<const DefinedCallable>(std::move(*c)));
    }
    case 6: {
        auto m = DecodeDefinedMethod(e.Data);
        if (!m) {
            return tl::unexpected(std::move(m.error()));
        }
        if (!*m) {
            // A null method element: an empty method that runs nothing.
            *m = NewDefinedMethod({}, "", 0, 0, false, datatypes::primitive(Primitive::Null), {});
        }
        return Element(std::shared_ptr<const DefinedMethod>(std::move(*m)));
    }
    case 8: {
        auto x = DecodeExternDef(e.Data);
        if (!x) {
            return tl::unexpected(std::move(x.error()));
        }
        return Element(std::move(*x));
    }
    default: {
        auto d = DecodeElement(e);
        if (!d) {
            return tl::unexpected(std::move(d.error()));
        }
        return std::visit([](auto&& v) { return Element(std::move(v)); }, std::move(*d));
    }
    }
}

} // namespace

void Machine::AddCallable(uint64_t ptr, std::shared_ptr<const DefinedCallable> c) {
    elements_.insert_or_assign(ptr, Element(std::move(c)));
}

void Machine::AddElement(uint64_t index, Element e) {
    elements_.insert_or_assign(index, std::move(e));
}

tl::expected<const Element*, Error> Machine::loadElement(uint64_t index) {
    auto it = elements_.find(index);
    if (it != elements_.end()) {
        return &it->second;
    }
    const ArtifactElement* e = code_ ? code_->GetElement(index) : nullptr;
    if (e == nullptr) {
        return tl::unexpected(Error::format("could not find element at %#x", index));
    }
    if (!meterComputeOp(element_decode_effort(e->Data.size()))) {
        return tl::unexpected(Error(ErrMeterExhausted));
    }
    auto d = decode(*e);
    if (!d) {
        return tl::unexpected(
            Error::wrap(format("cannot load element [%#x] into engine", index), d.error()));
    }
    return &elements_.emplace(index, std::move(*d)).first->second;
}

tl::expected<std::shared_ptr<const DefinedCallable>, Error> Machine::findCallsite() {
    if (!action_) {
        return tl::unexpected(Error("machine has no action"));
    }
    const std::string& name = action_->Callsite();
    auto index = code_ ? code_->LookupCallsite(name) : std::nullopt;
    if (!index) {
        return tl::unexpected(Error::format("callsite '%v' does not exist", name));
    }
    if (auto e = loadElement(*index); !e) {
        return tl::unexpected(Error::wrap("unable to load logic elements", e.error()));
    }
    for (uint64_t dep : code_->Dependencies(*index)) {
        if (auto e = loadElement(dep); !e) {
            return tl::unexpected(Error::wrap("unable to load logic elements", e.error()));
        }
    }
    auto c = lookupDefinedCallable(*index);
    if (!c) {
        return tl::unexpected(Error::wrap("callable not found for callsite", c.error()));
    }
    return c;
}

namespace {

// The element at the index when it has the shape T, else "element is not <what>".
template <class T>
tl::expected<const T*, Error> typed(Machine& m, uint64_t index, std::string_view what) {
    auto e = m.loadElement(index);
    if (!e) {
        return tl::unexpected(std::move(e.error()));
    }
    const T* v = std::get_if<T>(*e);
    if (v == nullptr) {
        return tl::unexpected(Error::format("element is not %v", what));
    }
    return v;
}

} // namespace

tl::expected<std::shared_ptr<const DefinedCallable>, Error>
Machine::lookupDefinedCallable(uint64_t ptr) {
    return typed<std::shared_ptr<const DefinedCallable>>(*this, ptr, "a callable")
        .map([](const auto* c) { return *c; });
}

tl::expected<const Literal*, Error> Machine::lookupLiteral(uint64_t ptr) {
    return typed<Literal>(*this, ptr, "a literal");
}

tl::expected<DatatypePtr, Error> Machine::lookupTypedef(uint64_t ptr) {
    return typed<DatatypePtr>(*this, ptr, "a datatype").map([](const auto* t) { return *t; });
}

tl::expected<const ExternDef*, Error> Machine::lookupExternDef(uint64_t ptr) {
    return typed<ExternDef>(*this, ptr, "an extern definition");
}

namespace {

template <class T> const T* load_as(Machine& m, std::optional<uint64_t> index) {
    if (!index) {
        return nullptr;
    }
    auto e = m.loadElement(*index);
    return e ? std::get_if<T>(*e) : nullptr;
}

} // namespace

const StateDef* Machine::lookupLogicStateDef() {
    return code_ ? load_as<StateDef>(*this, code_->LookupLogicState()) : nullptr;
}

const StateDef* Machine::lookupActorStateDef() {
    return code_ ? load_as<StateDef>(*this, code_->LookupActorState()) : nullptr;
}

const AssetDef* Machine::lookupAssetDef() {
    return code_ ? load_as<AssetDef>(*this, code_->LookupAsset()) : nullptr;
}

} // namespace ulvo::runtime::v083
