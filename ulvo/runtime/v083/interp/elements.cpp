// Artifact elements as the machine uses them: the zorn forms of routines, methods and
// literals, and the element cache with its typed lookups.

#include <utility>

#include "ulvo/runtime/common/routine_codec.h"
#include "ulvo/runtime/v083/interp/effort.h"
#include "ulvo/runtime/v083/interp/machine.h"
#include "ulvo/runtime/v083/state/actor.h"

namespace ulvo::runtime::v083 {

namespace {

using routine_codec::fail;
using routine_codec::read_instructions;
using G = datatypes::Rules;

tl::expected<routine_codec::RoutineHead<G>, Error> read_head(zorn::Dezornizer& pack) {
    return routine_codec::read_head<G>(pack);
}

// Reads the parts of one packed value in a fixed order: head, visibility, access levels,
// instructions. The reader advances with each call, so the steps cannot be swapped, and the first
// part that fails ends the decode. `older` changes only how the access part is read.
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
        // The older layout packs four booleans in the order Logic, Origin, Actors, Asset. A true
        // flag becomes level 0 and a false one level 1, so true, false, false, true gives 0, 1, 1,
        // 0; level 2 cannot come from this layout.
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
    // Visibility is not among the arguments of NewDefinedCallable; without this line the decoded
    // value would be lost and EncodeDefinedCallable could not write it back.
    c->Visibility = *visibility;
    return c;
}

} // namespace

// Tries the current access layout first and rereads the same bytes in the older one only if that
// fails. When both fail, the caller sees the older layout's error, not the first one.
tl::expected<std::shared_ptr<DefinedCallable>, Error>
DecodeDefinedCallable(std::span<const uint8_t> data) {
    auto current = decode_callable(data, false);
    if (current) {
        return current;
    }
    return decode_callable(data, true);
}

tl::expected<zorn::Buffer, Error> EncodeDefinedCallable(const DefinedCallable& c) {
    return routine_codec::write_routine<G>(c.Fields, c.Name, c.Point, c.Visibility, c.Access,
                                           c.Instructs.code);
}

std::shared_ptr<DefinedMethod> NewDefinedMethod(datatypes::CallFields fields, std::string name,
                                                uint64_t point, uint8_t code, bool mut,
                                                DatatypePtr datatype, Instructions code_list) {
    auto m = std::make_shared<DefinedMethod>();
    // Absent field lists become empty ones, so a method built here carries both and its readers
    // can ask for a size without a null test.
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
    // The handlers read operands by position without checks of their own and count on the routine
    // having been bound first.
    m->Instructs = BindRoutine(std::move(code_list));
    return m;
}

tl::expected<std::shared_ptr<DefinedMethod>, Error>
DecodeDefinedMethod(std::span<const uint8_t> data) {
    auto parts = routine_codec::read_method<G>(data);
    if (!parts) {
        return tl::unexpected(std::move(parts.error()));
    }
    // A null method is a success that holds a null pointer, so callers must test the pointer as
    // well as the result; decode() does this and puts an empty method in its place.
    if (!*parts) {
        return std::shared_ptr<DefinedMethod>();
    }
    auto& p = **parts;
    return NewDefinedMethod(std::move(p.head.fields), std::move(p.head.name), p.head.point, p.code,
                            p.mut, std::move(p.datatype), std::move(p.instructions));
}

tl::expected<zorn::Buffer, Error> EncodeDefinedMethod(const DefinedMethod& m) {
    return routine_codec::write_method<G>(m.Fields, m.Name, m.Point, m.Code, m.Mutable,
                                          m.Instructs.code, m.Datatype);
}

tl::expected<Literal, Error> NewLiteral(DatatypePtr type, Buffer data) {
    return Literal::New(std::move(type), std::move(data));
}

tl::expected<Literal, Error> DecodeLiteral(std::span<const uint8_t> data) {
    return routine_codec::read_literal<G>(data, NewLiteral);
}

tl::expected<zorn::Buffer, Error> EncodeLiteral(const Literal& l) {
    return routine_codec::write_literal<G>(l.Type, l.Data);
}

tl::expected<ExternDef, Error> DecodeExternDef(std::span<const uint8_t> data) {
    return routine_codec::decode_extern_def<G>(data);
}

tl::expected<zorn::Buffer, Error> EncodeExternDef(const ExternDef& d) {
    return routine_codec::encode_extern_def<G>(d);
}

// --- the element cache --------------------------------------------------------------------

namespace {

// Turns an element into its cached form by its kind number: 4 is a literal, 5 a callable, 6 a
// method, 8 an extern definition, and other kinds go to DecodeElement. The cache and the meter are
// left to loadElement, which does both around this call.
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

// Must run just before the element at the index is replaced. It moves a callable or method out and
// leaves a null pointer in the map entry, so the caller has to assign a new element at once, as
// AddCallable and AddElement do.
void Machine::retire(uint64_t index) {
    defs_.forget();
    auto it = elements_.find(index);
    if (it == elements_.end()) {
        return;
    }
    // Routines are parked in retired_ rather than destroyed because callableAt hands out raw
    // pointers, and one may still be in use when its element is replaced.
    if (std::holds_alternative<std::shared_ptr<const DefinedCallable>>(it->second) ||
        std::holds_alternative<std::shared_ptr<const DefinedMethod>>(it->second)) {
        retired_.push_back(std::move(it->second));
    }
}

void Machine::AddCallable(uint64_t ptr, std::shared_ptr<const DefinedCallable> c) {
    retire(ptr);
    // Emptied on each change of an element, so that no method entry from before the change is used
    // after it.
    methods_.clear();
    elements_.insert_or_assign(ptr, Element(std::move(c)));
}

void Machine::AddElement(uint64_t index, Element e) {
    retire(index);
    methods_.clear();
    elements_.insert_or_assign(index, std::move(e));
}

// Returns the element from the cache, or decodes and caches it on first use. Decoding is paid for
// once: a second load of the same index finds the element and meters nothing. A failed decode is
// not cached, so asking again charges again.
tl::expected<const Element*, Error> Machine::loadElement(uint64_t index) {
    if (const Element* found = last_.find(elements_, index)) [[likely]] {
        return found;
    }
    const ArtifactElement* e = code_ ? code_->GetElement(index) : nullptr;
    if (e == nullptr) {
        return tl::unexpected(Error::format("could not find element at %#x", index));
    }
    // The charge depends on the encoded size and is taken before decoding, so a caller without
    // enough effort does not get the work done.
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
    // Dependencies are loaded before the run, so one that is absent or cannot be decoded fails the
    // call here and not midway, and their decoding effort is charged up front. code_ is not null
    // here, since an index was found through it.
    for (uint64_t dep : code_->Dependencies(*index)) {
        if (auto e = loadElement(dep); !e) {
            return tl::unexpected(Error::wrap("unable to load logic elements", e.error()));
        }
    }
    // The element is already cached, so this adds no decoding charge; what it adds is the test
    // that the element is a callable.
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

// Returns a shared copy, so the callable stays alive for as long as the caller holds it, even if
// its element is replaced meanwhile.
tl::expected<std::shared_ptr<const DefinedCallable>, Error>
Machine::lookupDefinedCallable(uint64_t ptr) {
    return typed<std::shared_ptr<const DefinedCallable>>(*this, ptr, "a callable")
        .map([](const auto* c) { return *c; });
}

// Spares the reference count of lookupDefinedCallable; the raw pointer outlives a replacement
// because retire keeps the old callable.
tl::expected<const DefinedCallable*, Error> Machine::callableAt(uint64_t ptr) {
    return typed<std::shared_ptr<const DefinedCallable>>(*this, ptr, "a callable")
        .map([](const auto* c) { return c->get(); });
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

// Null covers three cases alike: no index, a load that failed (running out of effort included),
// and an element of another type. The error is dropped, so callers cannot tell these apart.
template <class T> const T* load_as(Machine& m, std::optional<uint64_t> index) {
    if (!index) {
        return nullptr;
    }
    auto e = m.loadElement(*index);
    return e ? std::get_if<T>(*e) : nullptr;
}

} // namespace

const StateDef* Machine::loadLogicStateDef() {
    return code_ ? load_as<StateDef>(*this, code_->LookupLogicState()) : nullptr;
}

const StateDef* Machine::loadActorStateDef() {
    return code_ ? load_as<StateDef>(*this, code_->LookupActorState()) : nullptr;
}

const AssetDef* Machine::loadAssetDef() {
    return code_ ? load_as<AssetDef>(*this, code_->LookupAsset()) : nullptr;
}

} // namespace ulvo::runtime::v083
