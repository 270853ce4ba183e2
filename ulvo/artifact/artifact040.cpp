/*
 * Converts a generic artifact to the 0.4.0 form and supplies the payload encoders that newer forms
 * reuse. For each element, Element040::try_from settles the kind, asks encode_shared_040 for the
 * payload, and encodes routines and externs itself when that returns nothing. Small wrapper
 * structs change how a single field is written, for raw values and for optional field tables. An
 * asset element is the one thing that makes the conversion fail.
 */
#include "ulvo/artifact/artifact040.h"
#include "support/overload.h"

namespace ulvo::artifact {

using velk::support::Overload;

namespace {

std::optional<VersionedTypeFields<Type040>> refer040(const std::optional<TypeFields>& table) {
    if (!table) {
        return std::nullopt;
    }
    return VersionedTypeFields<Type040>(*table);
}

/// Raw: the bytes as an already encoded value.
struct RawBytes {
    // A reference, so the wrapper must not outlive the bytes. Literal::write creates it as a
    // temporary that lives until write_record returns.
    const zorn::Bytes& bytes;
    void write(zorn::ZornWriteBuffer& buf) const {
        buf.write_tag(zorn::WireType::Raw);
        buf.write_body(bytes);
    }
};

// Puts off the 0.4.0 type encoding until the record is written, so StateDef040 can hold the
// generic table. An absent table still writes a Null tag, because skipping it would leave the
// positional record one value short.
struct OptionalVersionedFields {
    const std::optional<TypeFields>& fields;
    void write(zorn::ZornWriteBuffer& buf) const {
        if (fields) {
            write_type_fields<Type040>(buf, *fields);
        } else {
            buf.write_tag(zorn::WireType::Null);
        }
    }
};

} // namespace

// Mapped case by case because the numbers differ from those of 0.3.2: a constant moves from 1 to
// 4, a routine from 3 to 5, a state from 6 to 7. A cast as in element_kind_032_try_from would give
// wrong kinds.
tl::expected<ElementKind040, VersionError> element_kind_040_try_from(ElementKind kind) {
    switch (kind) {
    case ElementKind::Typedef:
        return ElementKind040::Type;
    case ElementKind::Class:
        return ElementKind040::Class;
    case ElementKind::Event:
        return ElementKind040::Event;
    case ElementKind::Constant:
        return ElementKind040::Literal;
    case ElementKind::Routine:
        return ElementKind040::Callable;
    case ElementKind::Method:
        return ElementKind040::Method;
    case ElementKind::State:
        return ElementKind040::State;
    case ElementKind::Extern:
        return ElementKind040::Extern;
    case ElementKind::Asset:
        return tl::unexpected(VersionError::incompatible("asset element not supported",
                                                         Version::V0_4_0, Version::V0_5_0));
    // Leaves the switch to return Other, 0. With no default case, a compiler that checks enum
    // switches can point out a kind that is not handled.
    case ElementKind::Other:
        break;
    }
    return ElementKind040::Other;
}

// Has no failure case, whereas Constant032::try_from refuses a type that is not primitive.
Literal Literal::from(const Constant& constant) {
    return Literal{VersionedDataType<Type040>(constant.type), constant.value};
}

void Literal::write(zorn::ZornWriteBuffer& buf) const {
    zorn::write_record(buf, type, RawBytes{value});
}

CallFields040 CallFields040::from(const CallFields& fields) {
    return CallFields040{refer040(fields.inputs), refer040(fields.outputs)};
}

void CallFields040::write(zorn::ZornWriteBuffer& buf) const {
    zorn::write_record(buf, inputs, outputs);
}

// Any level other than write becomes false, so the exact level cannot be recovered from the
// result. With logic at write and the other two at a different level, the flags are true, false,
// false.
ActorAccess040 ActorAccess040::from(const ActorAccess060& a) {
    return ActorAccess040{a.logic == AccessLevel::Write, a.origin == AccessLevel::Write,
                          a.actors == AccessLevel::Write};
}

void ActorAccess040::write(zorn::ZornWriteBuffer& buf) const {
    zorn::write_record(buf, logic, origin, actors);
}

Callable040 Callable040::from(const Callable& c) {
    return Callable040{CallFields040::from(c.call_fields), c.name,        c.point, c.visibility,
                       ActorAccess040::from(c.access),     c.instructions};
}

Callable040 Callable040::from_routine(const Routine& r) {
    return Callable040{CallFields040::from(r.call_fields),
                       r.name,
                       r.point,
                       static_cast<std::uint8_t>(r.endpoint ? 1 : 0),
                       ActorAccess040::from(ActorAccess060::of(r.mode)),
                       r.instructions};
}

void Callable040::write(zorn::ZornWriteBuffer& buf) const {
    zorn::write_record(buf, call_fields, name, point, visibility, access, instructions);
}

Method Method::from(const RoutineMethod& m) {
    return Method{
        CallFields040::from(m.call_fields),     m.name, m.point, m.code, m.mutable_, m.instructions,
        VersionedDataType<Type040>(m.data_type)};
}

void Method::write(zorn::ZornWriteBuffer& buf) const {
    zorn::write_record(buf, call_fields, name, point, code, mutable_, instructions, data_type);
}

// Turns an empty table into an absent one, so a state without fields is written as Null. Call
// fields behave differently: refer040 keeps a table that is present but empty.
StateDef040 StateDef040::from(const StateDef& def) {
    StateDef040 out{def.kind, std::nullopt};
    if (!def.fields.empty()) {
        out.fields = def.fields;
    }
    return out;
}

void StateDef040::write(zorn::ZornWriteBuffer& buf) const {
    zorn::write_record(buf, kind, OptionalVersionedFields{fields});
}

ExternDef040 ExternDef040::from(const ExternDef& def) {
    // A missing logic state is not marked as missing. The default StateDef040 has kind Logic and
    // no fields, so it encodes the same as a logic state with an empty table.
    return ExternDef040{def.name, def.logic ? StateDef040::from(*def.logic) : StateDef040{}};
}

void ExternDef040::write(zorn::ZornWriteBuffer& buf) const {
    zorn::write_record(buf, name, state);
}

void ArtifactDirectory040::write(zorn::ZornWriteBuffer& buf) const {
    // The last four fields are all name tables, so a changed order would compile and put names in
    // the wrong table.
    zorn::write_record(buf, name, logic_state, actor_state, callsites, classes, events, externs);
}

// An empty result means that the payload's layout depends on the form, not that encoding failed;
// the caller must then encode it. Routines, externs and assets are in that group. The 0.5.0 and
// later forms call this too, so a changed layout here changes their output as well.
std::optional<zorn::Bytes> encode_shared_040(const ElementData& data) {
    return std::visit(Overload{
                          [](const Constant& c) -> std::optional<zorn::Bytes> {
                              return zorn::zornize(Literal::from(c));
                          },
                          [](const TypedefElement& t) -> std::optional<zorn::Bytes> {
                              return zorn::zornize(VersionedDataType<Type040>(t.data_type));
                          },
                          [](const ClassElement& c) -> std::optional<zorn::Bytes> {
                              return zorn::zornize(VersionedDataType<Type040>(c.data_type));
                          },
                          [](const EventElement& e) -> std::optional<zorn::Bytes> {
                              return zorn::zornize(VersionedDataType<Type040>(e.data_type));
                          },
                          [](const RoutineMethod& m) -> std::optional<zorn::Bytes> {
                              return zorn::zornize(Method::from(m));
                          },
                          [](const StateDef& s) -> std::optional<zorn::Bytes> {
                              // Keeps the state's kind next to its fields, while the 0.3.2 element
                              // holds the fields alone.
                              return zorn::zornize(StateDef040::from(s));
                          },
                          [](const auto&) -> std::optional<zorn::Bytes> { return std::nullopt; },
                      },
                      data);
}

tl::expected<Element040, VersionError> Element040::try_from(const Element& element) {
    auto kind = element_kind_040_try_from(element.kind());
    if (!kind) {
        return tl::unexpected(std::move(kind.error()));
    }
    auto data = encode_shared_040(element.data);
    // The return below dereferences data, so every payload that passes the kind check must be
    // encoded either by the shared visitor or by a branch here. Assets need no branch because
    // their kind was refused above.
    if (!data) {
        if (const auto* r = std::get_if<Routine>(&element.data)) {
            data = zorn::zornize(Callable040::from_routine(*r));
        } else if (const auto* x = std::get_if<ExternDef>(&element.data)) {
            data = zorn::zornize(ExternDef040::from(*x));
        }
    }
    return Element040{*kind, element.deps, std::move(*data)};
}

void Element040::write(zorn::ZornWriteBuffer& buf) const {
    zorn::write_record(buf, kind, deps, data);
}

tl::expected<Artifact040, VersionError> Artifact040::try_from(const Artifact& artifact) {
    Artifact040 out;
    out.elements.reserve(artifact.elements.size());
    for (const Element& e : artifact.elements) {
        auto converted = Element040::try_from(e);
        if (!converted) {
            return tl::unexpected(std::move(converted.error()));
        }
        out.elements.push_back(std::move(*converted));
    }
    out.modifiers = artifact.modifiers;
    const ArtifactDirectory& d = artifact.directory;
    // The artifact's name is stored in the directory in this form. The generic directory's asset
    // position has no slot and is dropped, and the closing empty braces are the externs table.
    out.directory = ArtifactDirectory040{
        artifact.name, d.logic_state, d.actor_state, d.callsites, d.classes, d.events, {}};
    return out;
}

void Artifact040::write(zorn::ZornWriteBuffer& buf) const {
    // The element payloads were encoded during try_from, so writing only has to frame them and
    // meets no unsupported kind.
    zorn::write_record(buf, version, modifiers, directory, elements);
}

zorn::Bytes Artifact040::zornize() const {
    return zorn::zornize(*this);
}

} // namespace ulvo::artifact
