/*
 * Converts a generic artifact to the 0.3.2 form and serializes it, and reads some of its records
 * back. Artifact032::try_from walks the elements, and Element032::try_from settles each kind
 * number and then encodes the payload, so the payloads are already bytes when the artifact itself
 * is written. Routines, methods, call fields and events can also be decoded, by position from a
 * buffer or by key from a document. Records are positional: where a record has both, write and
 * from_zorn must list the same fields in the same order.
 */
#include "ulvo/artifact/artifact032.h"
#include "support/overload.h"

#include <fmt/format.h>

namespace ulvo::artifact {

using velk::support::Overload;

namespace {

using OptionalFields = std::optional<VersionedTypeFields<Type032>>;

// A present table is wrapped so that it is written with the 0.3.2 type encoding. An absent one
// stays absent and is not turned into an empty table.
OptionalFields refer032(const std::optional<TypeFields>& table) {
    if (!table) {
        return std::nullopt;
    }
    return VersionedTypeFields<Type032>(*table);
}

std::optional<TypeFields> copy(const OptionalFields& table) {
    if (!table) {
        return std::nullopt;
    }
    return table->get();
}

/// The record's bytes in a buffer of its own.
template <class T> zorn::Bytes encode(const T& record) {
    return zorn::zornize(record);
}

/// Decodes the bytes stored under each key, in order; a missing key fails first.
template <class... T, class... K>
zorn::Result<std::tuple<T...>> read_document(const zorn::Document& doc, const K&... keys) {
    // The first failure, shared by all calls of get below. Once set it stops every later lookup,
    // so the reported error belongs to the earliest failing key in argument order. If "inputs" is
    // missing and "outputs" is malformed, the caller hears only about "inputs".
    std::optional<zorn::ZornError> error;
    auto get = [&]<class U>(std::type_identity<U>, std::string_view key) -> std::optional<U> {
        if (error) {
            return std::nullopt;
        }
        auto v = doc.get<U>(key);
        if (!v) {
            error = std::move(v.error());
            return std::nullopt;
        }
        return std::move(*v);
    };
    // Braces make the expanded calls run left to right, which the first-error rule depends on;
    // function call arguments would have no fixed order. The slots are optionals so that a failed
    // lookup can leave one empty without T needing a default constructor.
    std::tuple<std::optional<T>...> parts{get(std::type_identity<T>{}, keys)...};
    if (error) {
        return zorn::fail(std::move(*error));
    }
    // With no error recorded, get has filled every slot, so each dereference is valid. The values
    // are moved out because the optionals end with this call.
    return std::apply([](auto&... p) { return std::tuple<T...>{std::move(*p)...}; }, parts);
}

} // namespace

// The last argument of each error names the oldest form that has a number for the kind: 0.4.0 for
// extern, 0.5.0 for asset.
tl::expected<ElementKind032, VersionError> element_kind_032_try_from(ElementKind kind) {
    switch (kind) {
    case ElementKind::Extern:
        return tl::unexpected(VersionError::incompatible("extern element not supported",
                                                         Version::V0_3_2, Version::V0_4_0));
    case ElementKind::Asset:
        return tl::unexpected(VersionError::incompatible("asset element not supported",
                                                         Version::V0_3_2, Version::V0_5_0));
    // The number is carried over by cast, so the generic enum must use the ElementKind032 numbers
    // for every kind not refused above. A generic kind added later would pass through here unless
    // it gets its own case.
    default:
        return static_cast<ElementKind032>(kind);
    }
}

tl::expected<Constant032, VersionError> Constant032::try_from(const Constant& constant) {
    const Primitive* p = constant.type.primitive();
    if (!p) {
        return tl::unexpected(
            VersionError::incompatible("complex data type", Version::V0_3_2, Version::V0_4_0));
    }
    // The primitive's enumerator value is itself the encoded number, narrowed to a signed byte, so
    // renumbering the primitives would change the output.
    return Constant032{static_cast<std::int8_t>(*p), constant.value};
}

void Constant032::write(zorn::ZornWriteBuffer& buf) const {
    zorn::write_record(buf, type, value);
}

CallFields032 CallFields032::from(const CallFields& fields) {
    return CallFields032{refer032(fields.inputs), refer032(fields.outputs)};
}

CallFields CallFields032::to_generic() const {
    return CallFields{copy(inputs), copy(outputs)};
}

void CallFields032::write(zorn::ZornWriteBuffer& buf) const {
    // Both fields have the same type, so swapping them here or in from_zorn would still compile
    // and would exchange inputs and outputs on reading.
    zorn::write_record(buf, inputs, outputs);
}

zorn::Result<CallFields032> CallFields032::from_zorn(zorn::ZornBuffer& buf) {
    // The lambda runs only after a successful read; a read error passes through map unchanged.
    return zorn::read_record<OptionalFields, OptionalFields>(buf).map([](auto&& t) {
        return CallFields032{std::move(std::get<0>(t)), std::move(std::get<1>(t))};
    });
}

zorn::Result<CallFields032> CallFields032::try_from(const zorn::Document& doc) {
    return read_document<OptionalFields, OptionalFields>(doc, "inputs", "outputs")
        .map([](auto&& t) {
            return CallFields032{std::move(std::get<0>(t)), std::move(std::get<1>(t))};
        });
}

Routine032 Routine032::from(const Routine& r) {
    return Routine032{
        CallFields032::from(r.call_fields), r.name, r.point, r.endpoint, r.mode, r.instructions};
}

Routine Routine032::to_generic() const {
    return Routine{call_fields.to_generic(), name, point, endpoint, mode, instructions};
}

void Routine032::write(zorn::ZornWriteBuffer& buf) const {
    zorn::write_record(buf, call_fields, name, point, endpoint, mode, instructions);
}

namespace {
// Both readers of Routine032 end here, so they cannot differ in how they place the fields. The
// aggregate is filled by position, hence the tuple must follow the member order. Call fields, name
// and instructions are moved, the scalars copied.
template <class Tuple> Routine032 routine_of(Tuple&& t) {
    return Routine032{std::move(std::get<0>(t)),
                      std::move(std::get<1>(t)),
                      std::get<2>(t),
                      std::get<3>(t),
                      std::get<4>(t),
                      std::move(std::get<5>(t))};
}
// Does for methods what routine_of does for routines. Index 3 is the code, 4 the mutable flag and
// 6 the data type, so a change to the type list of either reader shifts these indexes.
template <class Tuple> RoutineMethod032 method_of(Tuple&& t) {
    return RoutineMethod032{std::move(std::get<0>(t)),
                            std::move(std::get<1>(t)),
                            std::get<2>(t),
                            std::get<3>(t),
                            std::get<4>(t),
                            std::move(std::get<5>(t)),
                            std::move(std::get<6>(t))};
}
} // namespace

zorn::Result<Routine032> Routine032::from_zorn(zorn::ZornBuffer& buf) {
    // The type list repeats the field order of write and decides how the bytes are taken apart.
    return zorn::read_record<CallFields032, std::string, Position, bool, Mode,
                             std::vector<Instruction>>(buf)
        .map([](auto&& t) { return routine_of(std::move(t)); });
}

zorn::Result<Routine032> Routine032::try_from(const zorn::Document& doc) {
    // Types pair up with keys by position: the third type, Position, is decoded from the third
    // key, "point". A type added in the middle needs its key at the same place.
    return read_document<CallFields032, std::string, Position, bool, Mode,
                         std::vector<Instruction>>(doc, "call_fields", "name", "point", "endpoint",
                                                   "mode", "instructions")
        .map([](auto&& t) { return routine_of(std::move(t)); });
}

RoutineMethod032 RoutineMethod032::from(const RoutineMethod& m) {
    return RoutineMethod032{
        CallFields032::from(m.call_fields),     m.name, m.point, m.code, m.mutable_, m.instructions,
        VersionedDataType<Type032>(m.data_type)};
}

RoutineMethod RoutineMethod032::to_generic() const {
    return RoutineMethod{call_fields.to_generic(), name, point, code, mutable_, instructions,
                         data_type.get()};
}

void RoutineMethod032::write(zorn::ZornWriteBuffer& buf) const {
    zorn::write_record(buf, call_fields, name, point, code, mutable_, instructions, data_type);
}

zorn::Result<RoutineMethod032> RoutineMethod032::from_zorn(zorn::ZornBuffer& buf) {
    return zorn::read_record<CallFields032, std::string, Position, std::uint8_t, bool,
                             std::vector<Instruction>, VersionedDataType<Type032>>(buf)
        .map([](auto&& t) { return method_of(std::move(t)); });
}

zorn::Result<RoutineMethod032> RoutineMethod032::try_from(const zorn::Document& doc) {
    // The key is "mutable" while the member is mutable_, because the bare word is a C++ keyword.
    return read_document<CallFields032, std::string, Position, std::uint8_t, bool,
                         std::vector<Instruction>, VersionedDataType<Type032>>(
               doc, "call_fields", "name", "point", "code", "mutable", "instructions", "data_type")
        .map([](auto&& t) { return method_of(std::move(t)); });
}

// Callable only on an rvalue, as in std::move(event).to_generic(). The name and fields are moved
// out, so the event's contents must not be relied on afterwards.
Event Event032::to_generic() && {
    return Event{std::move(name), topics, std::move(fields).take()};
}

void Event032::write(zorn::ZornWriteBuffer& buf) const {
    zorn::write_record(buf, name, topics, fields);
}

zorn::Result<Event032> Event032::from_zorn(zorn::ZornBuffer& buf) {
    return zorn::read_record<std::string, std::uint8_t, VersionedTypeFields<Type032>>(buf).map(
        [](auto&& t) {
            return Event032{std::move(std::get<0>(t)), std::get<1>(t), std::move(std::get<2>(t))};
        });
}

zorn::Result<Event032> Event032::try_from(const zorn::Document& doc) {
    return read_document<std::string, std::uint8_t, VersionedTypeFields<Type032>>(
               doc, "name", "topics", "fields")
        .map([](auto&& t) {
            return Event032{std::move(std::get<0>(t)), std::get<1>(t), std::move(std::get<2>(t))};
        });
}

void ArtifactDirectory032::write(zorn::ZornWriteBuffer& buf) const {
    zorn::write_record(buf, persistent, ephemeral, endpoints, classdefs);
}

tl::expected<Element032, VersionError> Element032::try_from(const Element& element) {
    // Checking the kind first makes an extern or asset element fail before its payload is looked
    // at, which is what allows the last visitor branch to return empty bytes.
    auto kind = element_kind_032_try_from(element.kind());
    if (!kind) {
        return tl::unexpected(std::move(kind.error()));
    }
    using R = tl::expected<zorn::Bytes, VersionError>;
    // Every branch spells out R, since std::visit needs one common return type and some branches
    // return an error while others return bytes.
    auto data = std::visit(
        Overload{
            [](const Constant& c) -> R {
                auto constant = Constant032::try_from(c);
                if (!constant) {
                    return tl::unexpected(std::move(constant.error()));
                }
                return encode(*constant);
            },
            [](const TypedefElement& t) -> R {
                return encode(VersionedDataType<Type032>(t.data_type));
            },
            [](const ClassElement& c) -> R {
                return encode(VersionedDataType<Type032>(c.data_type));
            },
            [](const EventElement& e) -> R {
                // An event element is stored as its data type alone; Event032 is not used here.
                return encode(VersionedDataType<Type032>(e.data_type));
            },
            [](const Routine& r) -> R {
                // The engine reads no other mode.
                if (r.mode != Mode::Readonly && r.mode != Mode::Persistent &&
                    r.mode != Mode::Ephemeral) {
                    return tl::unexpected(VersionError::incompatible(
                        fmt::format("routine mode {}", to_string(r.mode)), Version::V0_3_2,
                        Version::V0_4_0));
                }
                // Reached only with one of the three accepted modes. Routine032::from does no such
                // check itself.
                return encode(Routine032::from(r));
            },
            [](const RoutineMethod& m) -> R { return encode(RoutineMethod032::from(m)); },
            [](const StateDef& s) -> R { return encode(VersionedTypeFields<Type032>(s.fields)); },
            [](const auto&) -> R { return zorn::Bytes{}; }, // refused by kind above
        },
        element.data);
    if (!data) {
        return tl::unexpected(std::move(data.error()));
    }
    return Element032{*kind, element.deps, std::move(*data)};
}

void Element032::write(zorn::ZornWriteBuffer& buf) const {
    zorn::write_record(buf, kind, deps, data);
}

tl::expected<Artifact032, VersionError> Artifact032::try_from(const Artifact& artifact) {
    Artifact032 out;
    out.elements.reserve(artifact.elements.size());
    // Gives one output element per input element, in the same order. The deps and directory
    // positions are copied along without renumbering.
    for (const Element& e : artifact.elements) {
        auto converted = Element032::try_from(e);
        if (!converted) {
            return tl::unexpected(std::move(converted.error()));
        }
        out.elements.push_back(std::move(*converted));
    }
    out.modifiers = artifact.modifiers;
    // The names change here: logic state becomes persistent, actor state ephemeral, callsites
    // endpoints and classes classdefs. The artifact name and the events table have no slot in this
    // form and are dropped. The two positions share a type, as do the two tables, so a swap would
    // compile.
    out.directory =
        ArtifactDirectory032{artifact.directory.logic_state, artifact.directory.actor_state,
                             artifact.directory.callsites, artifact.directory.classes};
    return out;
}

void Artifact032::write(zorn::ZornWriteBuffer& buf) const {
    zorn::write_record(buf, version, modifiers, directory, elements);
}

zorn::Bytes Artifact032::zornize() const {
    return zorn::zornize(*this);
}

} // namespace ulvo::artifact
