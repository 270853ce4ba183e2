#pragma once

// The zorn forms of the routine elements every generation's artifacts carry: call fields,
// instruction lists and embedded type descriptors, and the head and access levels of a
// routine, over the generation's descriptors `G`.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include <tl/expected.hpp>

#include "ulvo/runtime/common/action.h"
#include "ulvo/runtime/common/artifact.h"
#include "ulvo/runtime/common/descriptors.h"
#include "ulvo/runtime/common/error.h"
#include "ulvo/runtime/common/instruction.h"
#include "ulvo/runtime/zorn/zornizer.h"

namespace ulvo::runtime::routine_codec {

template <class E> tl::unexpected<Error> fail(E&& e) {
    if constexpr (std::is_same_v<std::decay_t<E>, Error>) {
        return tl::unexpected(std::forward<E>(e));
    } else {
        return tl::unexpected(Error(e));
    }
}

// A pack of the input and output field tables, each in the descriptors' own form.
template <class G>
tl::expected<descriptors::CallFields<G>, Error> read_call_fields(zorn::Dezornizer& d) {
    auto cf = d.DezornizePacked();
    if (!cf) {
        return fail(cf.error());
    }
    descriptors::CallFields<G> fields;
    for (descriptors::TypeFieldsPtr<G>* f : {&fields.Inputs, &fields.Outputs}) {
        auto t = std::make_shared<descriptors::TypeFields<G>>();
        if (auto r = t->Dezornize(*cf); !r) {
            return tl::unexpected(std::move(r.error()));
        }
        *f = std::move(t);
    }
    return fields;
}

template <class G>
tl::expected<void, Error> write_call_fields(zorn::Zornizer& z,
                                            const descriptors::CallFields<G>& f) {
    zorn::Zornizer cf = zorn::NewZornizer();
    for (const descriptors::TypeFieldsPtr<G>& t : {f.Inputs, f.Outputs}) {
        auto table = (t ? *t : descriptors::TypeFields<G>()).Zornize();
        if (!table) {
            return tl::unexpected(std::move(table.error()));
        }
        cf.ZornizePacked(&*table);
    }
    z.ZornizePacked(&cf);
    return {};
}

// A pack of instructions, each a pack of the opcode and the operand bytes.
tl::expected<Instructions, Error> read_instructions(zorn::Dezornizer& d);
void write_instructions(zorn::Zornizer& z, const Instructions& code);

// A type descriptor embedded as its already-encoded bytes.
template <class G>
tl::expected<void, Error> write_datatype(zorn::Zornizer& z, const descriptors::DatatypePtr<G>& t) {
    auto bytes = descriptors::Ops<G>::Encode(t.get());
    if (!bytes) {
        return tl::unexpected(std::move(bytes.error()));
    }
    if (auto r = z.ZornizeAny(zorn::Any(std::move(*bytes))); !r) {
        return fail(r.error());
    }
    return {};
}

template <class G>
tl::expected<descriptors::DatatypePtr<G>, Error> read_datatype(zorn::Dezornizer& d) {
    auto any = d.DezornizeAny();
    if (!any) {
        return fail(any.error());
    }
    return descriptors::Ops<G>::Decode(any->bytes());
}

// What routines and methods begin with: their call fields, name and point.
template <class G> struct RoutineHead {
    descriptors::CallFields<G> fields;
    std::string name;
    uint64_t point = 0;
};
template <class G> tl::expected<RoutineHead<G>, Error> read_head(zorn::Dezornizer& pack) {
    auto fields = read_call_fields<G>(pack);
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
    return RoutineHead<G>{std::move(*fields), std::move(*name), *point};
}

// A routine element: head, visibility, access levels and instructions. The older form holds
// four access flags, true for write (0) and false for read (1).
template <class G> struct RoutineParts {
    RoutineHead<G> head;
    int64_t visibility = 0;
    DynamicAccess access;
    Instructions code;
};
tl::expected<void, Error> read_access(zorn::Dezornizer& pack, DynamicAccess& access, bool older);

template <class G>
tl::expected<RoutineParts<G>, Error> read_routine(std::span<const uint8_t> data, bool older) {
    auto d = zorn::NewDezornizer(data);
    if (!d) {
        return fail(d.error());
    }
    auto pack = d->DezornizePacked();
    if (!pack) {
        return fail(pack.error());
    }
    auto head = read_head<G>(*pack);
    if (!head) {
        return tl::unexpected(std::move(head.error()));
    }
    RoutineParts<G> parts;
    parts.head = std::move(*head);
    auto visibility = pack->DezornizeInt64();
    if (!visibility) {
        return fail(visibility.error());
    }
    parts.visibility = *visibility;
    if (auto r = read_access(*pack, parts.access, older); !r) {
        return tl::unexpected(std::move(r.error()));
    }
    auto code = read_instructions(*pack);
    if (!code) {
        return tl::unexpected(std::move(code.error()));
    }
    parts.code = std::move(*code);
    return parts;
}

// The same form written: the access levels as a pack of four signed integers.
template <class G>
tl::expected<zorn::Buffer, Error>
write_routine(const descriptors::CallFields<G>& fields, const std::string& name, uint64_t point,
              int64_t visibility, const DynamicAccess& access, const Instructions& code) {
    zorn::Zornizer z = zorn::NewZornizer();
    if (auto r = write_call_fields<G>(z, fields); !r) {
        return tl::unexpected(std::move(r.error()));
    }
    z.ZornizeString(name);
    z.ZornizeUint(point);
    z.ZornizeInt(visibility);
    zorn::Zornizer levels = zorn::NewZornizer();
    for (int64_t level : {access.Logic, access.Origin, access.Actors, access.Asset}) {
        levels.ZornizeInt(level);
    }
    z.ZornizePacked(&levels);
    write_instructions(z, code);
    return z.Packed();
}

// A class method element: head, method code, mutability, instructions and receiver type.
// A null element gives none.
template <class G> struct MethodParts {
    RoutineHead<G> head;
    uint8_t code = 0;
    bool mut = false;
    Instructions instructions;
    descriptors::DatatypePtr<G> datatype;
};

// A routine of a logic as an engine holds it, its instructions in the engine's bound form.
template <class G, class Bound> struct DefinedCallableOf {
    descriptors::CallFields<G> Fields;
    std::string Name;
    uint64_t Point = 0;
    int64_t Visibility = 0;
    DynamicAccess Access;
    Bound Instructs;
};

// A method of one of a logic's classes as an engine holds it.
template <class G, class Bound> struct DefinedMethodOf {
    descriptors::CallFields<G> Fields;
    std::string Name;
    uint64_t Point = 0;
    uint8_t Code = 0;
    bool Mutable = false;
    descriptors::DatatypePtr<G> Datatype;
    Bound Instructs;
};
template <class G>
tl::expected<std::optional<MethodParts<G>>, Error> read_method(std::span<const uint8_t> data) {
    auto d = zorn::NewDezornizer(data);
    if (!d) {
        return fail(d.error());
    }
    if (d->IsNull()) {
        return std::nullopt;
    }
    auto pack = d->DezornizePacked();
    if (!pack) {
        return fail(pack.error());
    }
    auto head = read_head<G>(*pack);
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
    auto type = read_datatype<G>(*pack);
    if (!type) {
        return tl::unexpected(std::move(type.error()));
    }
    return MethodParts<G>{std::move(*head), *code, *mut, std::move(*ins), std::move(*type)};
}

template <class G>
tl::expected<zorn::Buffer, Error>
write_method(const descriptors::CallFields<G>& fields, const std::string& name, uint64_t point,
             uint8_t code, bool mut, const Instructions& instructions,
             const descriptors::DatatypePtr<G>& datatype) {
    zorn::Zornizer z = zorn::NewZornizer();
    if (auto r = write_call_fields<G>(z, fields); !r) {
        return tl::unexpected(std::move(r.error()));
    }
    z.ZornizeString(name);
    z.ZornizeUint(point);
    z.ZornizeUint(code);
    z.ZornizeBool(mut);
    write_instructions(z, instructions);
    if (auto r = write_datatype<G>(z, datatype); !r) {
        return tl::unexpected(std::move(r.error()));
    }
    return z.Packed();
}

// A literal element: a pack of the type descriptor and the value as a raw element. `make`
// (type, bytes) checks the value and builds the generation's literal.
template <class G, class Make>
auto read_literal(std::span<const uint8_t> data, Make&& make)
    -> decltype(make(descriptors::DatatypePtr<G>(), zorn::Buffer())) {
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
    auto type = read_datatype<G>(*pack);
    if (!type) {
        return tl::unexpected(std::move(type.error()));
    }
    auto raw = pack->DezornizeRaw();
    if (!raw) {
        return fail(raw.error());
    }
    return make(std::move(*type), zorn::Buffer(raw->bytes().begin(), raw->bytes().end()));
}

// Absent data is written as the zorn null.
template <class G>
tl::expected<zorn::Buffer, Error> write_literal(const descriptors::DatatypePtr<G>& type,
                                                const zorn::Buffer& data) {
    zorn::Zornizer z = zorn::NewZornizer();
    if (auto r = write_datatype<G>(z, type); !r) {
        return tl::unexpected(std::move(r.error()));
    }
    z.ZornizeRaw(zorn::Raw(data.empty() ? zorn::Buffer{0x00} : data));
    return z.Packed();
}

// Another logic's interface as a logic declares it: its name, its two optional state
// definitions and its callables, each a pack of call fields, name and access level.
template <class G> struct ExternDefOf {
    using StateDef = StateDefOf<descriptors::TypeFields<G>>;
    std::string Name;
    std::optional<StateDef> Logic;
    std::optional<StateDef> Actor;
    std::vector<descriptors::NamedCallable<G>> Callables;

    // The interface an extern value of this definition has.
    std::shared_ptr<const descriptors::ExternInterface<G>> Interface() const {
        return std::make_shared<descriptors::ExternInterface<G>>(
            Name, Logic ? Logic->fields : nullptr, Actor ? Actor->fields : nullptr, Callables);
    }
};

template <class S> tl::expected<std::optional<S>, Error> read_state(zorn::Dezornizer& d) {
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
    S def;
    if (auto r = zorn::Dezornize(&def, any->bytes()); !r) {
        return fail(r.error());
    }
    return def;
}

template <class S>
tl::expected<void, Error> write_state(zorn::Zornizer& z, const std::optional<S>& s) {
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

// A null element is an empty definition.
template <class G>
tl::expected<ExternDefOf<G>, Error> decode_extern_def(std::span<const uint8_t> data) {
    using StateDef = typename ExternDefOf<G>::StateDef;
    auto d = zorn::NewDezornizer(data);
    if (!d) {
        return fail(d.error());
    }
    ExternDefOf<G> def;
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
        auto st = read_state<StateDef>(*pack);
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
        auto fields = read_call_fields<G>(*one);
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

template <class G> tl::expected<zorn::Buffer, Error> encode_extern_def(const ExternDefOf<G>& d) {
    zorn::Zornizer z = zorn::NewZornizer();
    z.ZornizeString(d.Name);
    for (const auto* s : {&d.Logic, &d.Actor}) {
        if (auto r = write_state(z, *s); !r) {
            return tl::unexpected(std::move(r.error()));
        }
    }
    zorn::Zornizer list = zorn::NewZornizer();
    for (const descriptors::NamedCallable<G>& c : d.Callables) {
        zorn::Zornizer one = zorn::NewZornizer();
        if (auto r = write_call_fields<G>(one, c.Fields); !r) {
            return tl::unexpected(std::move(r.error()));
        }
        one.ZornizeString(c.Name);
        one.ZornizeInt(c.Access);
        list.ZornizePacked(&one);
    }
    z.ZornizePacked(&list);
    return z.Packed();
}

} // namespace ulvo::runtime::routine_codec
