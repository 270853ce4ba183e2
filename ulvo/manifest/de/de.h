/*
 * Declares plain records with the shape of a manifest as written, where optional members keep "not
 * given" apart from "given but empty". Readers fill them through the field tables that the
 * json_record functions return, or from a Zorn buffer. Rules between members are left to the
 * conversion, so a filled record may still be refused.
 */
#pragma once

// The reader records every manifest reader fills, and their conversion into the model.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <tl/expected.hpp>

#include "support/json_reader.h"
#include "ulvo/errors/ulvo_error.h"
#include "ulvo/manifest/de/yaml_source.h"
#include "ulvo/manifest/manifest.h"
#include "ulvo/manifest/records.h"
#include "zorn/buffer.h"
#include "zorn/error.h"

namespace ulvo::manifest {

// The three forms are alternatives, but the record can hold several or none; the conversion picks
// one.
struct DeserializedExecutes {
    std::optional<std::vector<std::uint8_t>> bin;
    std::optional<std::vector<std::string>> asm_;
    std::optional<std::string> hex;

    static const ManifestRecord<DeserializedExecutes>& json_record();
    bool operator==(const DeserializedExecutes&) const = default;
};

struct StateData {
    std::optional<std::string> mode;
    std::optional<std::vector<UlvoTypeField>> fields;

    static const ManifestRecord<StateData>& json_record();
    bool operator==(const StateData&) const = default;
};

/// An element's payload as read: the keys of every element kind, each optional.
struct Data {
    std::optional<std::string> mode;
    std::optional<std::vector<UlvoTypeField>> fields;
    std::optional<std::string> name;
    // The payload's own kind, copied into a routine. It is separate from the element's `kind`,
    // which selects the conversion.
    std::optional<std::string> kind;
    // The underscore is there because the plain word is a C++ keyword; the manifest key is written
    // without it.
    std::optional<std::string> class_;
    std::optional<bool> mutable_;
    std::optional<std::vector<UlvoTypeField>> accepts;
    std::optional<std::vector<UlvoTypeField>> returns;
    std::optional<std::vector<std::string>> catches;
    std::optional<DeserializedExecutes> executes;
    std::optional<std::string> type;
    std::optional<std::string> value;
    std::optional<std::vector<UlvoMethod>> methods;
    std::optional<std::uint8_t> topics;
    std::optional<StateData> logic;
    std::optional<StateData> actor;
    std::optional<std::vector<ExternalEndpointData>> endpoint;
    std::optional<std::string> engine;

    /// Every member absent but `value`, which holds the text.
    static Data from_str(std::string text);
    static const ManifestRecord<Data>& json_record();
    bool operator==(const Data&) const = default;
};

struct DeserializedManifestElement {
    std::uint64_t ptr = 0;
    // Equality tells an absent list from an empty one, while the conversion treats them alike.
    std::optional<std::vector<std::uint64_t>> deps;
    std::string kind;
    Data data;

    // The version matters for elements that carry instructions, as it is handed on to their
    // decoder.
    tl::expected<Element, UlvoError> to_element(Version version) const;
    static const ManifestRecord<DeserializedManifestElement>& json_record();
    static zorn::Result<DeserializedManifestElement> from_zorn(zorn::ZornBuffer& buf);
    bool operator==(const DeserializedManifestElement&) const = default;
};

struct DeserializedManifest {
    // Zero until read, a value the conversion refuses because it accepts 1 alone.
    std::uint16_t syntax = 0;
    Engine engine;
    std::optional<std::string> kind;
    std::vector<DeserializedManifestElement> elements;

    static const ManifestRecord<DeserializedManifest>& json_record();
    static zorn::Result<DeserializedManifest> from_zorn(zorn::ZornBuffer& buf);
    bool operator==(const DeserializedManifest&) const = default;
};

} // namespace ulvo::manifest

// Specialised next to the type so that code including this header sees it before the general
// template could be used for Data.
template <> struct velk::support::JsonRead<ulvo::manifest::Data> {
    static JsonResult<void> read(JsonReader& r, ulvo::manifest::Data& out);
};

// Element data: a map of the union's keys, a text (the `value`) or null.
template <> struct ulvo::manifest::YamlRead<velk::support::JsonRead<ulvo::manifest::Data>> {
    static YamlResult<void> read(YamlReader& y, Data& out);
};
