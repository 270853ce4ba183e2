// The tables of the manifest's reader records, read from JSON and from YAML.

#include "ulvo/manifest/de/de.h"
#include "ulvo/manifest/de/yaml.h"

namespace ulvo::manifest {

using velk::support::JsonList;
using velk::support::JsonOptional;
using velk::support::JsonUsize;

// Member pointers are fixed at compile time, but keys are plain text: a misspelt key still
// compiles and simply no longer matches the manifest. Here the key "type" fills `field_type`.
const ManifestRecord<UlvoTypeField>& UlvoTypeField::json_record() {
    static constexpr ManifestField<UlvoTypeField> fields[] = {
        manifest_field<&UlvoTypeField::slot>("slot"),
        manifest_field<&UlvoTypeField::label>("label"),
        manifest_field<&UlvoTypeField::field_type>("type")};
    // Static storage keeps the returned reference valid after the call, and constexpr means that
    // no start-up order between source files matters.
    static constexpr ManifestRecord<UlvoTypeField> record{"UlvoTypeField", fields};
    return record;
}

const ManifestRecord<UlvoMethod>& UlvoMethod::json_record() {
    // `ptr` names its number reader explicitly, while `code` takes the default for its type.
    // Dropping JsonUsize would change how the number is read.
    static constexpr ManifestField<UlvoMethod> fields[] = {
        manifest_field<&UlvoMethod::ptr, JsonUsize>("ptr"),
        manifest_field<&UlvoMethod::code>("code")};
    static constexpr ManifestRecord<UlvoMethod> record{"UlvoMethod", fields};
    return record;
}

const ManifestRecord<ExternalEndpointData>& ExternalEndpointData::json_record() {
    using X = ExternalEndpointData;
    // A member added to the struct is not read until it has a line in this table as well.
    static constexpr ManifestField<X> fields[] = {
        manifest_field<&X::name>("name"), manifest_field<&X::mode>("mode"),
        manifest_field<&X::accepts>("accepts"), manifest_field<&X::returns>("returns")};
    static constexpr ManifestRecord<X> record{"ExternalEndpointData", fields};
    return record;
}

// The conversion compares `kind` with the engine name and parses `version` when present; the table
// itself checks neither.
const ManifestRecord<Engine>& Engine::json_record() {
    static constexpr ManifestField<Engine> fields[] = {manifest_field<&Engine::kind>("kind"),
                                                       manifest_field<&Engine::flags>("flags"),
                                                       manifest_field<&Engine::version>("version")};
    static constexpr ManifestRecord<Engine> record{"Engine", fields};
    return record;
}

const ManifestRecord<DeserializedExecutes>& DeserializedExecutes::json_record() {
    // All three forms are listed, so input may fill more than one. The order here does not set the
    // precedence; the conversion does, trying asm before bin.
    static constexpr ManifestField<DeserializedExecutes> fields[] = {
        manifest_field<&DeserializedExecutes::bin>("bin"),
        manifest_field<&DeserializedExecutes::asm_>("asm"),
        manifest_field<&DeserializedExecutes::hex>("hex")};
    static constexpr ManifestRecord<DeserializedExecutes> record{"DeserializedExecutes", fields};
    return record;
}

const ManifestRecord<StateData>& StateData::json_record() {
    // The same table serves an extern's logic and actor parts.
    static constexpr ManifestField<StateData> fields[] = {
        manifest_field<&StateData::mode>("mode"), manifest_field<&StateData::fields>("fields")};
    static constexpr ManifestRecord<StateData> record{"StateData", fields};
    return record;
}

const ManifestRecord<Data>& Data::json_record() {
    // One table covers the payloads of all element kinds, so it cannot tell that a key is out of
    // place for a kind. A class with a `topics` key, for example, has it stored here and then
    // ignored by the conversion. Keys follow the manifest's spelling, so `class_` and `mutable_`
    // lose their underscore.
    static constexpr ManifestField<Data> fields[] = {
        manifest_field<&Data::mode>("mode"),         manifest_field<&Data::fields>("fields"),
        manifest_field<&Data::name>("name"),         manifest_field<&Data::kind>("kind"),
        manifest_field<&Data::class_>("class"),      manifest_field<&Data::mutable_>("mutable"),
        manifest_field<&Data::accepts>("accepts"),   manifest_field<&Data::returns>("returns"),
        manifest_field<&Data::catches>("catches"),   manifest_field<&Data::executes>("executes"),
        manifest_field<&Data::type>("type"),         manifest_field<&Data::value>("value"),
        manifest_field<&Data::methods>("methods"),   manifest_field<&Data::topics>("topics"),
        manifest_field<&Data::logic>("logic"),       manifest_field<&Data::actor>("actor"),
        manifest_field<&Data::endpoint>("endpoint"), manifest_field<&Data::engine>("engine")};
    static constexpr ManifestRecord<Data> record{"Data", fields};
    return record;
}

// The element's kind and its payload are separate fields, and nothing here ties one to the other;
// to_element does that later.
const ManifestRecord<DeserializedManifestElement>& DeserializedManifestElement::json_record() {
    using E = DeserializedManifestElement;
    using Deps = JsonOptional<std::vector<std::uint64_t>, JsonList<std::uint64_t, JsonUsize>>;
    // The dependency reader is built in layers to match the member's type: the optional outside,
    // the list within it, and JsonUsize for the numbers. Naming JsonUsize alone would not fit,
    // since the reader given here has to handle the whole member.
    static constexpr ManifestField<E> fields[] = {
        manifest_field<&E::ptr, JsonUsize>("ptr"), manifest_field<&E::deps, Deps>("deps"),
        manifest_field<&E::kind>("kind"), manifest_field<&E::data>("data")};
    static constexpr ManifestRecord<E> record{"DeserializedManifestElement", fields};
    return record;
}

// The top of the nesting: `engine` and `elements` are records with tables of their own. The limits
// on syntax, engine and kind are applied in Manifest::try_from, after reading.
const ManifestRecord<DeserializedManifest>& DeserializedManifest::json_record() {
    using M = DeserializedManifest;
    static constexpr ManifestField<M> fields[] = {
        manifest_field<&M::syntax>("syntax"), manifest_field<&M::engine>("engine"),
        manifest_field<&M::kind>("kind"), manifest_field<&M::elements>("elements")};
    static constexpr ManifestRecord<M> record{"DeserializedManifest", fields};
    return record;
}

} // namespace ulvo::manifest
