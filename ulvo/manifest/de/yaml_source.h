#pragma once

// The YAML side of the manifest's record tables: each field's JSON reader class is mapped to
// the YAML reader of the same value (`YamlRead`, in ulvo/manifest/de/yaml.h), so the one
// table of a record serves both sources.

#include "support/json_reader.h"
#include "ulvo/manifest/de/yaml_error.h"

namespace ulvo::manifest {

class YamlReader;
template <class JsonReaderClass> struct YamlRead;

struct YamlSource {
    template <class Rec> using Read = YamlResult<void> (*)(YamlReader&, Rec&);
    template <class Rec, auto Member, class R> static constexpr Read<Rec> bind() {
        return [](YamlReader& y, Rec& out) -> YamlResult<void> {
            return YamlRead<R>::read(y, out.*Member);
        };
    }
};

/// The table of a manifest record, read from JSON and from YAML.
template <class Rec> using ManifestRecord = velk::support::JsonRecord<Rec, YamlSource>;
template <class Rec> using ManifestField = velk::support::JsonField<Rec, YamlSource>;

/// A declared key of a manifest record (see `velk::support::json_field`).
template <auto Member, class Reader = void> constexpr auto manifest_field(std::string_view key) {
    return velk::support::json_field<Member, Reader, YamlSource>(key);
}

} // namespace ulvo::manifest
