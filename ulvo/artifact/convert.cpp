// A logic manifest becomes a generic artifact.

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "support/hex.h"
#include "support/log/log.h"
#include "support/overload.h"
#include "ulvo/artifact/artifact.h"
#include "ulvo/manifest/manifest.h"

namespace ulvo::artifact {

using velk::support::Overload;

namespace {

constexpr std::string_view kTarget = "ulvo_artifact::artifact::convert";

using Fields = std::vector<manifest::UlvoTypeField>;

/// A field table under the manifest's slots.
tl::expected<TypeFields, UlvoError> slotted(const Fields& fields, std::span<const Class> classes,
                                            std::span<const Event> events) {
    TypeFields out;
    for (const auto& f : fields) {
        auto field = TypeField::from_manifest_field(f.label, f.field_type, classes, events);
        if (!field) {
            return tl::unexpected(std::move(field.error()));
        }
        out.add_field(f.slot, std::move(*field));
    }
    return out;
}

/// A field table under the positions in the list; positions are one byte.
tl::expected<TypeFields, UlvoError> positioned(const Fields& fields, std::string_view what,
                                               std::string_view name,
                                               std::span<const Class> classes,
                                               std::span<const Event> events) {
    if (fields.size() > 256) {
        return tl::unexpected(UlvoError::CompilerError(
            fmt::format("{}: {} {} has more than 256 fields",
                        zorn::ZornError::integer_overflow().to_string(), what, name)));
    }
    TypeFields out;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        auto field =
            TypeField::from_manifest_field(fields[i].label, fields[i].field_type, classes, events);
        if (!field) {
            return tl::unexpected(std::move(field.error()));
        }
        out.add_field(static_cast<std::uint8_t>(i), std::move(*field));
    }
    return out;
}

/// A side of a routine's call fields: absent when it lists no field.
tl::expected<std::optional<TypeFields>, UlvoError>
side(const Fields& fields, std::span<const Class> classes, std::span<const Event> events) {
    if (fields.empty()) {
        return std::nullopt;
    }
    auto table = slotted(fields, classes, events);
    if (!table) {
        return tl::unexpected(std::move(table.error()));
    }
    return std::optional<TypeFields>(std::move(*table));
}

tl::expected<CallFields, UlvoError> call_fields(const manifest::Routine& r,
                                                std::span<const Class> classes,
                                                std::span<const Event> events) {
    auto inputs = side(r.accepts, classes, events);
    if (!inputs) {
        return tl::unexpected(std::move(inputs.error()));
    }
    auto outputs = side(r.returns, classes, events);
    if (!outputs) {
        return tl::unexpected(std::move(outputs.error()));
    }
    return CallFields{std::move(*inputs), std::move(*outputs)};
}

std::vector<Instruction> instructions(const manifest::Routine& r) {
    std::vector<Instruction> out;
    out.reserve(r.executes.instructions.size());
    for (const auto& ins : r.executes.instructions) {
        out.push_back(Instruction::from(ins));
    }
    return out;
}

StateKind state_kind(codegen::StateMode mode) {
    return mode == codegen::StateMode::Persistent || mode == codegen::StateMode::Logic
               ? StateKind::Logic
               : StateKind::Actor;
}

tl::expected<StateDef, UlvoError>
state_def(const manifest::State& s, std::span<const Class> classes, std::span<const Event> events) {
    auto fields = slotted(s.fields, classes, events);
    if (!fields) {
        return tl::unexpected(std::move(fields.error()));
    }
    return StateDef{state_kind(s.mode), std::move(*fields)};
}

tl::expected<std::optional<StateDef>, UlvoError>
optional_state(const std::optional<manifest::State>& s, std::span<const Class> classes,
               std::span<const Event> events) {
    if (!s) {
        return std::nullopt;
    }
    auto def = state_def(*s, classes, events);
    if (!def) {
        return tl::unexpected(std::move(def.error()));
    }
    return std::optional<StateDef>(std::move(*def));
}

/// "0x" and hex pairs in either case; positions count from the first digit.
tl::expected<zorn::Bytes, UlvoError> constant_value(const std::string& text) {
    if (!text.starts_with("0x")) {
        return tl::unexpected(UlvoError::CompilerError("missing 0x prefix of a constant: " + text));
    }
    const std::string_view digits = std::string_view(text).substr(2);
    auto invalid = [](std::string reason) {
        return tl::unexpected(
            UlvoError::CompilerError("invalid hex value of the constant: " + reason));
    };
    if (digits.size() % 2 != 0) {
        return invalid("Odd number of digits");
    }
    zorn::Bytes out(digits.size() / 2);
    for (std::size_t i = 0; i < digits.size(); ++i) {
        const auto c = static_cast<unsigned char>(digits[i]);
        const int v = velk::support::hex_digit_value(c);
        if (v < 0) {
            return invalid(velk::support::invalid_character_text(c, i));
        }
        out[i / 2] = static_cast<std::uint8_t>(i % 2 == 0 ? v << 4 : out[i / 2] | v);
    }
    return out;
}

/// The first code under which any class lists the position.
std::optional<std::uint8_t> method_code(std::span<const Class> classes, Position at) {
    for (const Class& c : classes) {
        for (const auto& [code, ptr] : c.methods) {
            if (ptr == at) {
                return code;
            }
        }
    }
    return std::nullopt;
}

std::string class_list_debug(std::span<const Class> classes) {
    std::string out = "[";
    for (std::size_t i = 0; i < classes.size(); ++i) {
        out += i ? ", " : "";
        classes[i].append_debug(out);
    }
    out += ']';
    return out;
}

struct Context {
    std::vector<Class> classes;
    std::vector<Event> events;
};

tl::expected<ElementData, UlvoError> convert(const manifest::Element& element, Position at,
                                             const Context& cx) {
    const std::span<const Class> classes = cx.classes;
    const std::span<const Event> events = cx.events;
    using R = tl::expected<ElementData, UlvoError>;
    return std::visit(
        Overload{
            [&](const manifest::State& s) -> R {
                auto def = state_def(s, classes, events);
                if (!def) {
                    return tl::unexpected(std::move(def.error()));
                }
                return ElementData(std::move(*def));
            },
            [&](const manifest::Routine& r) -> R {
                auto fields = call_fields(r, classes, events);
                if (!fields) {
                    return tl::unexpected(std::move(fields.error()));
                }
                if (r.class_.empty()) {
                    auto mode = mode_try_from(r.mode);
                    if (!mode) {
                        return tl::unexpected(std::move(mode.error()));
                    }
                    return ElementData(Routine{std::move(*fields), r.name, at, r.kind != "internal",
                                               *mode, instructions(r)});
                }
                if (auto log = velk::log::logger(kTarget); log->should_log(spdlog::level::trace)) {
                    log->trace("classes: {}", class_list_debug(classes));
                }
                const auto code = method_code(classes, at);
                if (!code) {
                    return tl::unexpected(UlvoError::CompilerError(
                        fmt::format("no method code found in classes for element {}", at)));
                }
                const Class* owner = nullptr;
                for (const Class& c : classes) {
                    if (c.name == r.class_) {
                        owner = &c;
                        break;
                    }
                }
                if (!owner) {
                    return tl::unexpected(
                        UlvoError::CompilerError(fmt::format("class {} not found", r.class_)));
                }
                return ElementData(RoutineMethod{std::move(*fields), r.name, at, *code, r.mutable_,
                                                 instructions(r), DataType(*owner)});
            },
            [&](const manifest::Value& v) -> R {
                auto type = DataType::from(v.type);
                if (!type) {
                    return tl::unexpected(std::move(type.error()));
                }
                auto value = constant_value(v.value);
                if (!value) {
                    return tl::unexpected(std::move(value.error()));
                }
                return ElementData(Constant{std::move(*type), std::move(*value)});
            },
            [&](const manifest::Typedef& t) -> R {
                auto field = TypeField::from_manifest_field("", t.value, classes, events);
                if (!field) {
                    return tl::unexpected(std::move(field.error()));
                }
                return ElementData(TypedefElement{std::move(field->ty)});
            },
            [&](const manifest::Class&) -> R {
                auto c = class_try_from_manifest_element(element, classes, events);
                if (!c) {
                    return tl::unexpected(std::move(c.error()));
                }
                return ElementData(ClassElement{DataType(std::move(*c))});
            },
            [&](const manifest::Event&) -> R {
                auto e = event_try_from_manifest_element(element, classes, events);
                if (!e) {
                    return tl::unexpected(std::move(e.error()));
                }
                return ElementData(EventElement{DataType(std::move(*e))});
            },
            [&](const manifest::Extern& x) -> R {
                auto logic = optional_state(x.logic, classes, events);
                if (!logic) {
                    return tl::unexpected(std::move(logic.error()));
                }
                auto actor = optional_state(x.actor, classes, events);
                if (!actor) {
                    return tl::unexpected(std::move(actor.error()));
                }
                std::vector<ExternalCallable> callables;
                if (x.endpoint) {
                    callables.reserve(x.endpoint->size());
                    for (const auto& ep : *x.endpoint) {
                        auto c = ExternalCallable::try_from(ep, classes, events);
                        if (!c) {
                            return tl::unexpected(std::move(c.error()));
                        }
                        callables.push_back(std::move(*c));
                    }
                }
                return ElementData(
                    ExternDef{x.name, std::move(*logic), std::move(*actor), std::move(callables)});
            },
            [&](const manifest::Asset& a) -> R {
                return ElementData(AssetDef{{}, a.engine});
            },
        },
        element.value);
}

ArtifactDirectory directory_of(const std::vector<manifest::Element>& elements) {
    ArtifactDirectory d;
    for (Position at = 0; at < elements.size(); ++at) {
        std::visit(Overload{
                       [&](const manifest::State& s) {
                           auto& slot = state_kind(s.mode) == StateKind::Logic ? d.logic_state
                                                                               : d.actor_state;
                           if (!slot) {
                               slot = at;
                           }
                       },
                       [&](const manifest::Routine& r) {
                           if (r.class_.empty() && r.kind != "internal") {
                               d.callsites.insert_or_assign(r.name, at);
                           }
                       },
                       [&](const manifest::Class& c) { d.classes.insert_or_assign(c.name, at); },
                       [&](const manifest::Event& e) { d.events.insert_or_assign(e.name, at); },
                       [&](const manifest::Extern& x) { d.externs.insert_or_assign(x.name, at); },
                       [&](const manifest::Asset&) {
                           if (!d.asset) {
                               d.asset = at;
                           }
                       },
                       [](const auto&) {},
                   },
                   elements[at].value);
    }
    return d;
}

} // namespace

tl::expected<Class, UlvoError> class_try_from_manifest_element(const manifest::Element& element,
                                                               std::span<const Class> classes,
                                                               std::span<const Event> events) {
    const auto* c = std::get_if<manifest::Class>(&element.value);
    if (!c) {
        return tl::unexpected(UlvoError::CompilerError("element is not a class"));
    }
    auto fields = positioned(c->fields, "class", c->name, classes, events);
    if (!fields) {
        return tl::unexpected(std::move(fields.error()));
    }
    Class out{c->name, std::move(*fields), {}};
    for (const auto& m : c->methods) {
        out.methods.insert_or_assign(m.code, m.ptr);
    }
    return out;
}

tl::expected<Event, UlvoError> event_try_from_manifest_element(const manifest::Element& element,
                                                               std::span<const Class> classes,
                                                               std::span<const Event> events) {
    const auto* e = std::get_if<manifest::Event>(&element.value);
    if (!e) {
        return tl::unexpected(UlvoError::CompilerError("element is not an event"));
    }
    auto fields = positioned(e->fields, "event", e->name, classes, events);
    if (!fields) {
        return tl::unexpected(std::move(fields.error()));
    }
    return Event{e->name, e->topics, std::move(*fields)};
}

tl::expected<ExternalCallable, UlvoError>
ExternalCallable::try_from(const manifest::ExternalEndpointData& endpoint,
                           std::span<const Class> classes, std::span<const Event> events) {
    auto inputs = slotted(endpoint.accepts, classes, events);
    if (!inputs) {
        return tl::unexpected(std::move(inputs.error()));
    }
    auto outputs = slotted(endpoint.returns, classes, events);
    if (!outputs) {
        return tl::unexpected(std::move(outputs.error()));
    }
    auto access = access_level_try_from(endpoint.mode);
    if (!access) {
        return tl::unexpected(std::move(access.error()));
    }
    return ExternalCallable{CallFields{std::move(*inputs), std::move(*outputs)}, endpoint.name,
                            *access};
}

tl::expected<Artifact, UlvoError> Artifact::try_from(const manifest::Manifest& m) {
    Artifact out;
    out.directory = directory_of(m.elements);

    Context cx;
    for (const auto& e : m.elements) {
        if (std::holds_alternative<manifest::Class>(e.value)) {
            if (auto c = class_try_from_manifest_element(e, {}, {})) {
                cx.classes.push_back(std::move(*c));
            }
        } else if (std::holds_alternative<manifest::Event>(e.value)) {
            if (auto ev = event_try_from_manifest_element(e, {}, {})) {
                cx.events.push_back(std::move(*ev));
            }
        }
    }

    out.elements.reserve(m.elements.size() + 1);
    for (Position at = 0; at < m.elements.size(); ++at) {
        const manifest::Element& e = m.elements[at];
        auto data = convert(e, at, cx);
        if (!data) {
            return tl::unexpected(std::move(data.error()));
        }
        const auto* deps = e.deps();
        out.elements.push_back(Element{deps ? *deps : std::vector<Position>{}, std::move(*data)});
    }
    if (m.kind == manifest::ManifestKind::Asset) {
        out.elements.push_back(Element{{}, AssetDef{}});
    }
    out.name = m.root_module;
    out.kind = std::string(manifest::to_string(m.kind));
    out.version = m.version;
    return out;
}

} // namespace ulvo::artifact
