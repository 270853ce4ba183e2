// Manifests read from YAML: element data in its three forms, and the document's entry.

#include <cerrno>
#include <cstring>

#include "ulvo/manifest/de/de.h"
#include "ulvo/manifest/de/yaml.h"
#include "ulvo/manifest/de/yaml_scalar.h"

namespace ulvo::manifest {

using Type = YamlEvent::Type;
using Tag = YamlEvent::Tag;

// Null input, whether an empty node or a null scalar, succeeds and leaves the default data. Text
// goes through `Data::from_str`, a mapping is read field by field, and anything else is an invalid
// type.
YamlResult<void> YamlRead<velk::support::JsonRead<Data>>::read(YamlReader& y, Data& out) {
    out = Data{};
    return y.node([&](const YamlEvent& ev) -> YamlResult<void> {
        if (ev.type == Type::Empty) {
            return {};
        }
        // This comes before the shape is looked at, so a local tag is refused on a mapping or a
        // scalar alike.
        if (ev.tag == Tag::Local) {
            return tl::unexpected(YamlReadError::invalid_type("enum", "data"));
        }
        if (ev.type == Type::MappingStart || ev.type == Type::SequenceStart) {
            if (auto e = y.enter(ev); !e) {
                return e;
            }
            if (ev.type == Type::SequenceStart) {
                y.leave();
                return tl::unexpected(YamlReadError::invalid_type("sequence", "data"));
            }
            detail::YamlEntries entries(y);
            std::uint64_t seen = 0;
            // The result is held rather than returned at once, so that `leave` pairs with `enter`
            // after a failed read too.
            auto r = velk::support::read_entries(entries, Data::json_record().fields, out, seen);
            y.leave();
            return r;
        }
        const auto text = y.text(ev);
        const bool plain_untagged = ev.tag == Tag::None && ev.style == YamlEvent::Style::Plain;
        // Only a plain untagged scalar is classified: quoted "5" is text, while bare 5 is an
        // integer and falls through to the refusal below.
        const bool is_text =
            ev.tag == Tag::Str || ev.tag == Tag::Other ||
            (ev.tag == Tag::None && !plain_untagged) ||
            (plain_untagged && classify_plain(text).kind == PlainScalar::Kind::Text);
        if (is_text) {
            out = Data::from_str(std::string(text));
            return {};
        }
        auto found = y.describe(ev);
        if (!found) {
            return tl::unexpected(std::move(found.error()));
        }
        // Null is told by its description, in the words `PlainScalar::describe` uses, so the
        // wording matters here.
        if (*found == "unit value") {
            return {};
        }
        return tl::unexpected(YamlReadError::invalid_type(*found, "data"));
    });
}

namespace {

YamlResult<Manifest> read_manifest_yaml(std::string_view input) {
    DeserializedManifest read;
    auto r = read_yaml_document(input, [&](YamlReader& y) {
        return YamlRead<velk::support::JsonRead<DeserializedManifest>>::read(y, read);
    });
    if (!r) {
        return tl::unexpected(std::move(r.error()));
    }
    // Conversion runs only on a completely read document, and its error becomes a YAML error so
    // that callers see one error type.
    auto manifest = Manifest::try_from(read);
    if (!manifest) {
        return tl::unexpected(YamlReadError::message(manifest.error().message()));
    }
    return std::move(*manifest);
}

} // namespace

YamlResult<Manifest> Manifest::from_yaml(std::string_view text) {
    return read_manifest_yaml(text);
}

YamlResult<Manifest> Manifest::from_yaml_bytes(std::span<const std::uint8_t> bytes) {
    return read_manifest_yaml(
        std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

// Closes `file` after reading, also when the read failed, so the caller must not use or close it
// afterwards.
YamlResult<Manifest> Manifest::from_yaml_file(std::FILE* file) {
    std::string text;
    char buf[64 * 1024];
    std::size_t n = 0;
    // `fread` gives 0 both at the end and on an error, so the loop can't tell them apart; `ferror`
    // does that below.
    while ((n = std::fread(buf, 1, sizeof buf, file)) != 0) {
        text.append(buf, n);
    }
    // Both are saved before `fclose`, which ends the stream and may change `errno`.
    const bool failed = std::ferror(file) != 0;
    const int err = errno;
    std::fclose(file);
    if (failed) {
        return tl::unexpected(
            YamlReadError::of(YamlReadError::Kind::Io, std::strerror(err != 0 ? err : EIO)));
    }
    return read_manifest_yaml(text);
}

} // namespace ulvo::manifest
