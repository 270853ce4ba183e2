/*
 * Converts parts of an artifact between texts, enum values and zorn bytes. Mode and element texts
 * are matched by their position in arrays that follow the enum order, so array and enum must
 * change together. The write methods pass their fields to write_record in a fixed order, while the
 * mode and access level readers turn an unknown value into an error. Callable::from reshapes a
 * Routine, taking its access levels from ActorAccess060::of.
 */
#include "ulvo/artifact/artifact.h"

#include <array>

#include <fmt/format.h>

namespace ulvo::artifact {

namespace {

// In the numeric order of Mode: to_string indexes it with the enum value and mode_try_from casts
// the index back, so "ephemeral" at 2 is Mode::Ephemeral.
constexpr std::array<std::string_view, 7> kModeTexts{"readonly", "persistent", "ephemeral", "pure",
                                                     "static",   "dynamic",    "asset"};

} // namespace

Instruction Instruction::from(const codegen::Instruction& compiled) {
    Instruction out{compiled.op, std::nullopt};
    // Empty arguments stay absent instead of becoming a present but empty value; the defaulted ==
    // tells the two apart.
    if (!compiled.args.empty()) {
        out.args = compiled.args;
    }
    return out;
}

void Instruction::write(zorn::ZornWriteBuffer& buf) const {
    zorn::write_record(buf, op, args);
}

zorn::Result<Instruction> Instruction::from_zorn(zorn::ZornBuffer& buf) {
    return zorn::read_record<std::uint8_t, std::optional<zorn::Bytes>>(buf).map([](auto&& t) {
        return Instruction{std::get<0>(t), std::move(std::get<1>(t))};
    });
}

zorn::Result<Instruction> Instruction::from_document(const zorn::Document& doc) {
    auto op = doc.get<std::uint8_t>("op");
    if (!op) {
        return zorn::fail(std::move(op.error()));
    }
    auto args = doc.get<std::optional<zorn::Bytes>>("args");
    if (!args) {
        return zorn::fail(std::move(args.error()));
    }
    return Instruction{*op, std::move(*args)};
}

ElementKind element_kind_from(std::string_view text) {
    static constexpr std::array<std::string_view, 7> kTexts{
        "constant", "typedef", "routine", "class", "method", "state", "event"};
    for (std::size_t i = 0; i < kTexts.size(); ++i) {
        if (kTexts[i] == text) {
            // The 1 skips Other, which is 0: "class" at index 3 gives 4, Class. Extern and Asset
            // have no text here, so "asset" yields Other.
            return static_cast<ElementKind>(i + 1);
        }
    }
    return ElementKind::Other;
}

tl::expected<AccessLevel, UlvoError> access_level_try_from(std::string_view text) {
    // Some mode names are accepted too, but "readonly", "persistent" and "ephemeral" end in the
    // error.
    if (text == "write" || text == "asset" || text == "dynamic") {
        return AccessLevel::Write;
    }
    if (text == "read" || text == "static") {
        return AccessLevel::Read;
    }
    if (text == "pure" || text == "none") {
        return AccessLevel::None;
    }
    return tl::unexpected(UlvoError::InvalidFunction(fmt::format("unknown access level {}", text)));
}

std::string_view to_string(Mode mode) {
    return kModeTexts[static_cast<std::size_t>(mode)];
}

tl::expected<Mode, UlvoError> mode_try_from(std::string_view text) {
    for (std::size_t i = 0; i < kModeTexts.size(); ++i) {
        if (kModeTexts[i] == text) {
            return static_cast<Mode>(i);
        }
    }
    return tl::unexpected(UlvoError::InvalidType(fmt::format("invalid routine mode '{}'", text)));
}

void ArtifactDirectory::write(zorn::ZornWriteBuffer& buf) const {
    zorn::write_record(buf, logic_state, actor_state, asset, callsites, classes, events, externs);
}

std::optional<VersionError> Constant::valid_version(Version version) const {
    if (version == Version::V0_3_2 && !type.is_primitive()) {
        return VersionError::incompatible("complex data types", Version::V0_3_2, Version::V0_4_0);
    }
    return std::nullopt;
}

void ActorAccess::write(zorn::ZornWriteBuffer& buf) const {
    zorn::write_record(buf, logic, origin, actors, asset);
}

ActorAccess060 ActorAccess060::of(Mode mode) {
    using L = AccessLevel;
    // Origin is Write in every mode; only Ephemeral and Dynamic give Write for actors, and only
    // Asset gives it for the asset slot. Pure still reads actors.
    switch (mode) {
    case Mode::Readonly:
    case Mode::Static:
        return {L::Read, L::Write, L::Read, L::Read};
    case Mode::Persistent:
        return {L::Write, L::Write, L::Read, L::Read};
    case Mode::Ephemeral:
    case Mode::Dynamic:
        return {L::Write, L::Write, L::Write, L::Read};
    case Mode::Pure:
        return {L::None, L::Write, L::Read, L::None};
    case Mode::Asset:
        return {L::Write, L::Write, L::Read, L::Write};
    }
    // Reached only by a value outside the enumerators; the member defaults then give Write in all
    // four slots, so a new mode needs its own case above.
    return {};
}

void ActorAccess060::write(zorn::ZornWriteBuffer& buf) const {
    zorn::write_record(buf, logic, origin, actors, asset);
}

Callable Callable::from(const Routine& routine) {
    // Filled by position, so the order must follow the members of Callable; an endpoint gets
    // visibility 1, another routine 0.
    return Callable{routine.call_fields,
                    routine.name,
                    routine.point,
                    static_cast<std::uint8_t>(routine.endpoint ? 1 : 0),
                    ActorAccess060::of(routine.mode),
                    routine.instructions};
}

AssetDef AssetDef::with_engine(std::string_view text) const {
    return AssetDef{asset_id, std::string(text)};
}

void AssetDef::write(zorn::ZornWriteBuffer& buf) const {
    zorn::write_record(buf, asset_id, engine);
}

Artifact Artifact::with_logic_id(const zorn::Array32& logic_id) {
    // The ids change in this artifact as well as in the returned copy; for another kind, asset
    // elements keep theirs.
    if (kind == "asset") {
        for (Element& e : elements) {
            if (auto* a = std::get_if<AssetDef>(&e.data)) {
                a->asset_id = logic_id;
            }
        }
    }
    return *this;
}

} // namespace ulvo::artifact

namespace zorn {

Result<ulvo::artifact::AccessLevel> Codec<ulvo::artifact::AccessLevel>::from_zorn(ZornBuffer& buf) {
    auto n = Codec<std::uint16_t>::from_zorn(buf);
    if (!n) {
        return fail(std::move(n.error()));
    }
    // Checked before the cast because None, 2, is the highest level: 3 gives an error, not an enum
    // value without a name.
    if (*n > 2) {
        return fail(ZornError::text_error(fmt::format("invalid access level {}", *n)));
    }
    return static_cast<ulvo::artifact::AccessLevel>(*n);
}

Result<ulvo::artifact::Mode> Codec<ulvo::artifact::Mode>::from_zorn(ZornBuffer& buf) {
    auto text = Codec<std::string>::from_zorn(buf);
    if (!text) {
        return fail(std::move(text.error()));
    }
    auto mode = ulvo::artifact::mode_try_from(*text);
    // The error from mode_try_from, which quotes the refused text, is dropped here for the codec's
    // own.
    if (!mode) {
        return fail(ZornError::parse_string_error());
    }
    return *mode;
}

} // namespace zorn
