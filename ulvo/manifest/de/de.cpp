/*
 * Turns the records filled by the manifest readers into the checked manifest model. The manifest
 * conversion first settles syntax, engine, version and kind, then converts the elements one by one
 * with that version, since instruction decoding depends on it. An element's kind text decides
 * which optional payload members are required and which have a default. Errors travel back as
 * values, and the first one ends the conversion, so no partial manifest is returned.
 */
#include "ulvo/manifest/de/de.h"

#include <fmt/format.h>

#include "ulvo/instruction/conversions.h"

namespace ulvo::manifest {

namespace {

tl::unexpected<UlvoError> refuse(std::string text) {
    return tl::unexpected(UlvoError::ManifestError(std::move(text)));
}

// An absent list and an empty one come out the same here, although the read record tells them
// apart.
std::vector<Position> deps_of(const DeserializedManifestElement& e) {
    return e.deps ? *e.deps : std::vector<Position>{};
}

// Takes the first form present in the order asm, bin, hex, and ignores the others. The chosen
// source form is stored beside the decoded instructions. A form that is present but empty still
// counts as chosen: an empty asm list gives no instructions and no error.
tl::expected<UlvoInstructions, UlvoError> code_of(const DeserializedExecutes& x, Version version) {
    UlvoInstructions out;
    // Carries only the message over, so a decoding failure reaches the caller as a manifest error.
    auto codec_error = [](const UlvoError& e) { return refuse(e.message()); };
    if (x.asm_) {
        out.asm_ = *x.asm_;
        out.instructions.reserve(x.asm_->size());
        for (const auto& line : *x.asm_) {
            auto ins = from_asm(line, version);
            if (!ins) {
                return codec_error(ins.error());
            }
            out.instructions.push_back(std::move(*ins));
        }
        return out;
    }
    if (x.bin) {
        auto ins = from_bins(*x.bin, version, version);
        if (!ins) {
            return codec_error(ins.error());
        }
        out.bin = *x.bin;
        out.instructions = std::move(*ins);
        return out;
    }
    if (x.hex) {
        if (!has_hex_prefix(*x.hex)) {
            return refuse("hex instructions must begin with 0x");
        }
        // The prefix was checked just above, so two characters can be dropped. The view avoids a
        // copy and stays valid because `x` outlives the call.
        auto ins = from_hex(std::string_view(*x.hex).substr(2), version, version);
        if (!ins) {
            return codec_error(ins.error());
        }
        out.hex = *x.hex;
        out.instructions = std::move(*ins);
        return out;
    }
    return refuse("missing 'asm', 'hex' or 'bin' instruction type");
}

// Gives nothing when the data, its mode or its fields are absent or the mode is unknown. A
// standalone state element reports these cases as errors instead.
std::optional<State> state_of(const std::optional<StateData>& data,
                              const std::vector<Position>& deps) {
    if (!data || !data->mode || !data->fields) {
        return std::nullopt;
    }
    auto mode = codegen::state_mode_try_from(*data->mode);
    if (!mode) {
        return std::nullopt;
    }
    return State{*data->fields, deps, *mode};
}

// Serves routines and methods. `method` selects the wording for a missing name, the point at which
// catches is checked, and whether mode and kind are filled in.
tl::expected<Element, UlvoError> routine_of(const DeserializedManifestElement& e, Version version,
                                            bool method) {
    const Data& d = e.data;
    if (!d.name) {
        return refuse(method ? "missing method name" : "missing routine name");
    }
    if (!d.accepts) {
        return refuse("missing accepts");
    }
    if (!d.returns) {
        return refuse("missing returns");
    }
    // The order of checks decides which error is reported. A routine lacking both catches and
    // executes reports catches; a method reports executes, and decodes its code before catches is
    // looked at.
    if (!method && !d.catches) {
        return refuse("missing catches");
    }
    if (!d.executes) {
        return refuse("missing executes");
    }
    auto code = code_of(*d.executes, version);
    if (!code) {
        return tl::unexpected(std::move(code.error()));
    }
    if (method && !d.catches) {
        return refuse("missing catches");
    }
    Routine r;
    r.name = *d.name;
    if (!method) {
        r.mode = d.mode.value_or("");
        r.kind = d.kind.value_or("");
    }
    r.deps = deps_of(e);
    r.class_ = d.class_.value_or("");
    r.mutable_ = d.mutable_.value_or(false);
    r.accepts = *d.accepts;
    r.returns = *d.returns;
    r.executes = std::move(*code);
    // Either branch above has made sure that catches is present, so it can be read here.
    r.catches = *d.catches;
    return Element{std::move(r)};
}

} // namespace

Data Data::from_str(std::string text) {
    Data d;
    d.value = std::move(text);
    return d;
}

// Leaves the record unchanged and copies what it needs. Required members are tested one at a time,
// and the first absent one names the error. Members that the chosen kind does not use are ignored.
tl::expected<Element, UlvoError> DeserializedManifestElement::to_element(Version version) const {
    const Data& d = data;
    if (kind == "state") {
        if (!d.mode) {
            return refuse("missing state mode");
        }
        auto mode = codegen::state_mode_try_from(*d.mode);
        if (!mode) {
            return refuse(fmt::format("invaild state qualifier: {}", mode.error()));
        }
        if (!d.fields) {
            return refuse("missing fields");
        }
        return Element{State{*d.fields, deps_of(*this), *mode}};
    }
    if (kind == "routine" || kind == "callable") {
        return routine_of(*this, version, false);
    }
    if (kind == "method") {
        return routine_of(*this, version, true);
    }
    if (kind == "literal" || kind == "constant") {
        // A payload given as plain text fills `value` alone, so such a literal or constant stops
        // here for want of a type.
        if (!d.type) {
            return refuse("missing field type");
        }
        if (!d.value) {
            return refuse("missing value");
        }
        return Element{Value{*d.type, *d.value}};
    }
    if (kind == "typedef") {
        // A missing value becomes empty text, not an error.
        return Element{Typedef{d.value.value_or(""), deps_of(*this)}};
    }
    if (kind == "class") {
        if (!d.name) {
            return refuse("missing class name");
        }
        if (!d.fields) {
            return refuse("missing fields");
        }
        return Element{Class{*d.name, deps_of(*this), *d.fields,
                             d.methods.value_or(std::vector<UlvoMethod>{})}};
    }
    if (kind == "event") {
        if (!d.name) {
            return refuse("missing event name");
        }
        if (!d.topics) {
            return refuse("missing topics");
        }
        if (!d.fields) {
            return refuse("missing fields");
        }
        return Element{Event{*d.name, *d.topics, *d.fields}};
    }
    if (kind == "extern" || kind == "interface") {
        if (!d.name) {
            return refuse("missing extern name");
        }
        // Both states receive the extern's own dependency list, as their data has none.
        const auto deps = deps_of(*this);
        return Element{
            Extern{*d.name, deps, state_of(d.logic, deps), state_of(d.actor, deps), d.endpoint}};
    }
    if (kind == "asset") {
        if (!d.engine) {
            return refuse("missing asset engine");
        }
        return Element{Asset{*d.engine}};
    }
    return refuse(fmt::format("invalid element kind: {}", kind));
}

tl::expected<Manifest, UlvoError> Manifest::try_from(const DeserializedManifest& read) {
    if (read.syntax != 1) {
        return refuse(
            fmt::format("unsupported syntax {}, only syntax 1 is supported", read.syntax));
    }
    if (read.engine.kind != "ULVO") {
        return refuse(
            fmt::format("unsupported engine {}, only ULVO is supported", read.engine.kind));
    }
    // Applies when the engine names no version; a version that is named but not recognised is an
    // error and does not fall back to this.
    Version version = Version::V0_8_0;
    if (read.engine.version) {
        auto v = version_try_from(*read.engine.version);
        if (!v) {
            return tl::unexpected(UlvoError::VersionError(std::move(v.error())));
        }
        version = *v;
    }
    ManifestKind kind = ManifestKind::Logic;
    // An absent kind means logic, the same as writing it out.
    if (read.kind && *read.kind != "logic") {
        if (*read.kind != "asset") {
            return refuse(fmt::format("{} is not a valid manifest kind", *read.kind));
        }
        // Needs the version settled above, including its default, so this check cannot move ahead
        // of it.
        if (version == Version::V0_3_2 || version == Version::V0_4_0) {
            return refuse("asset logics are only supported in ULVO v0.7.0 and above");
        }
        kind = ManifestKind::Asset;
    }
    Manifest out;
    out.kind = kind;
    out.version = version;
    out.elements.reserve(read.elements.size());
    // Elements keep the order in which they were read.
    for (const auto& e : read.elements) {
        auto element = e.to_element(version);
        if (!element) {
            return tl::unexpected(std::move(element.error()));
        }
        out.elements.push_back(std::move(*element));
    }
    return out;
}

} // namespace ulvo::manifest
