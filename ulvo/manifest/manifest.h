#pragma once

// The logic manifest: built from a compile result, queried by the tool, the engine and the
// artifact builder, written as pretty JSON and as zorn, read back from both by one conversion.

#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <tl/expected.hpp>

#include "compiler/velkbrax/formats.h"
#include "support/files.h"
#include "support/json_reader.h"
#include "ulvo/codegen/output/codegen_result.h"
#include "ulvo/errors/ulvo_error.h"
#include "ulvo/manifest/de/yaml_error.h"
#include "ulvo/manifest/records.h"
#include "ulvo/types/type.h"
#include "ulvo/version/version.h"
#include "zorn/buffer.h"
#include "zorn/error.h"
#include "zorn/write_buffer.h"

namespace ulvo::manifest {

struct DeserializedManifest;

enum class ManifestKind : std::uint8_t { Logic, Asset };

/// "logic" or "asset".
std::string_view to_string(ManifestKind kind);
/// Exactly "logic" or "asset"; otherwise "{} is not a valid manifest kind".
tl::expected<ManifestKind, UlvoError> manifest_kind_try_from(std::string_view text);

/// The engine record of the written forms.
struct Engine {
    std::string kind;
    std::vector<std::string> flags;
    std::optional<std::string> version;

    /// Kind "ULVO", no flags, the version's display text.
    static Engine of(Version version);
    static const ManifestRecord<Engine>& json_record();
    bool operator==(const Engine&) const = default;
};

/// An element with its position, as written and exchanged.
struct ManifestElement {
    std::optional<Position> ptr;
    std::vector<Position> deps;
    std::string kind;
    Element data;

    /// No position; the variant's deps and kind text.
    static ManifestElement from(const Element& element);

    std::optional<std::string> class_name() const;
    std::optional<std::string> event_name() const;
    std::optional<std::string> extern_name() const;
    /// The name of a routine without a class whose kind is not exactly "internal".
    std::optional<std::string> endpoint_name() const;

    bool operator==(const ManifestElement&) const = default;
};

/// The kind text of an element: "state", "callable" or "method", "literal", "typedef",
/// "class", "event", "interface", "asset".
std::string_view kind_text(const Element& element);
/// The kind text of a routine: "method" for a class's, else "callable".
std::string_view kind_text(const Routine& routine);
/// The hex text of a routine's code: "0x" and its bytes.
std::string code_hex(std::span<const std::uint8_t> bytes);

using JsonError = velk::support::JsonError;

class Manifest {
public:
    std::string root_module;
    codegen::CompiledFunctions compiled_functions;
    std::vector<Element> elements;
    std::vector<std::string> class_names;
    std::vector<std::string> event_names;
    ManifestKind kind = ManifestKind::Logic;
    Version version = Version::V0_8_0;

    bool operator==(const Manifest&) const = default;

    /// The elements numbered by position from 0.
    std::vector<ManifestElement> manifest_elements() const;

    const Routine* find_routine(std::string_view name) const;
    /// The first routine of the name, whatever its class and kind.
    tl::expected<Routine, UlvoError> routine(std::string_view name) const;
    /// The first routine of the name without a class and of a kind other than "internal".
    tl::expected<Routine, UlvoError> endpoint(std::string_view name) const;
    tl::expected<Type, UlvoError> routine_argument_type_by_name(std::string_view endpoint_name,
                                                                std::string_view arg) const;
    std::map<std::string, std::vector<std::pair<std::uint64_t, std::string>>> asm_functions() const;
    /// The manifest text of a type, classified against the compiled classes and events.
    std::string classify(const velk::ast::VarType& type) const;
    std::uint64_t compute_fuel() const;

    /// The manifest of the one compile result, with its code in `format`.
    static tl::expected<Manifest, UlvoError>
    generate_from(std::span<const codegen::CodegenResult> results, velkbrax::BinFormat format,
                  Version version);
    /// The same, taking the compiled functions from the result instead of copying them; the
    /// other members of the result are left as they are.
    static tl::expected<Manifest, UlvoError>
    generate_from(codegen::CodegenResult&& result, velkbrax::BinFormat format, Version version);
    /// The same for a result that is not used after: each routine takes its code from the
    /// result as it is made, so the code is never held twice, and the manifest keeps no compiled
    /// functions (`asm_functions` is empty). On an error the result is left in part.
    static tl::expected<Manifest, UlvoError>
    generate_taking(codegen::CodegenResult&& result, velkbrax::BinFormat format, Version version);

    /// Checks a read manifest and builds the model from it.
    static tl::expected<Manifest, UlvoError> try_from(const DeserializedManifest& read);

    // Zorn form.
    void write(zorn::ZornWriteBuffer& buf) const;
    zorn::Bytes zornize() const;
    static zorn::Result<Manifest> from_zorn(zorn::ZornBuffer& buf);
    static zorn::Result<Manifest> dezornize(zorn::ByteView bytes);

    // Text forms.
    std::string to_json() const;
    /// The text of `to_json` in pieces.
    void write_json(const velk::support::TextSink& put) const;
    static tl::expected<Manifest, JsonError> from_json(std::string_view text);
    static tl::expected<Manifest, JsonError> from_json_bytes(std::span<const std::uint8_t> bytes);
    /// Reads an open file through a buffer and closes it.
    static tl::expected<Manifest, JsonError> from_json_file(std::FILE* file);
    /// The YAML text, its short hex words quoted.
    YamlResult<std::string> to_yaml() const;
    static YamlResult<Manifest> from_yaml(std::string_view text);
    static YamlResult<Manifest> from_yaml_bytes(std::span<const std::uint8_t> bytes);
    /// Reads an open file to its end and closes it.
    static YamlResult<Manifest> from_yaml_file(std::FILE* file);
    /// Lowercase hex of the zorn encoding, without prefix.
    tl::expected<std::string, zorn::ZornError> to_zorn() const;
    /// Every "0x" removed, trimmed, hex-decoded, then read as zorn.
    static zorn::Result<Manifest> from_zorn(std::string_view hex_text);
    tl::expected<std::string, UlvoError> convert_format(velkbrax::ManifestFormat format) const;
    /// The text of `convert_format` in pieces: the form is made now, with its error, and its
    /// last step (YAML's quoting, zorn's hex) is taken piece by piece as the text is written,
    /// so that the finished text is never held whole.
    tl::expected<velk::support::TextPieces, UlvoError>
    format_pieces(velkbrax::ManifestFormat format) const;
    /// Moves every routine's code into `format`.
    tl::expected<void, UlvoError> convert_ulvo_instruct(velkbrax::BinFormat format);
};

/// A manifest in the JSON form made while the code is encoded: each routine's element text is
/// written on the thread that encoded its code, as `Manifest::generate_taking` and
/// `Manifest::write_json` would write it, and the document around them at the end, or, where
/// another thread streams it, as far as it is made.
class JsonManifestTaker final : public codegen::CodeTaker {
public:
    JsonManifestTaker(velkbrax::BinFormat format, Version version);
    ~JsonManifestTaker() override;
    /// Whether the making of a manifest writes trace lines, which a taker would not write in
    /// their order: a traced making is left to `Manifest::generate_taking`.
    static bool traced();
    JsonManifestTaker(JsonManifestTaker&&) noexcept;
    JsonManifestTaker& operator=(JsonManifestTaker&&) noexcept;

    void begin(const codegen::CodegenResult& frame) override;
    codegen::CodeForms forms() const override;
    /// Where another thread streams the text, a routine far ahead of the one the writer waits
    /// for waits until the writer comes near: the takers take in function order, none holding
    /// up the take of a function before its own.
    void take(std::size_t k, codegen::CompiledFunction&& code) override;
    /// The making fails: `stream_json` stops, and no `take` waits for it.
    void not_made(std::size_t k) override;
    /// Once every function's code is taken, with the result the frame became: the error
    /// `generate_taking` gives for it, or none.
    tl::expected<void, UlvoError> finish(const codegen::CodegenResult& result);
    /// The text of `Manifest::write_json`, once, after a `finish` without error.
    void write_json(const velk::support::TextSink& put);
    /// The same text, once, from another thread while the manifest is made: each element as
    /// soon as it and all before it are made, waiting for it; before a wait, what is made goes
    /// to `put` and `idle` is called. False where the making is abandoned or its outline
    /// failed, and the text is not whole.
    bool stream_json(const velk::support::TextSink& put, const std::function<void()>& idle = {});
    /// Ends the making before its finish, or after a finish that failed: `stream_json` stops.
    void abandon();

private:
    struct Parts;
    std::unique_ptr<Parts> parts_;
};

/// The id of the first of the classes of each name, in id order.
using ClassIdsByName = std::map<std::string, std::uint64_t, std::less<>>;
ClassIdsByName class_ids_by_name(const std::map<std::uint64_t, codegen::output::Class>& classes);

/// Records `position` as the method pointer of `routine` under its class's method code: the
/// first class of the routine's class name, found in `by_name`, made from `classes`.
tl::expected<void, UlvoError>
update_method_ptr_map(std::map<std::string, Position, std::less<>>& method_ptrs,
                      const std::map<std::uint64_t, codegen::output::Class>& classes,
                      const ClassIdsByName& by_name, const Routine& routine, Position position);

/// The YAML writer's text, before `to_yaml` quotes its hex words.
YamlResult<std::string> write_manifest_yaml(const Manifest& manifest);

/// Wraps hex words that end a mapping or list-item line of YAML text in single quotes.
std::string quote_yaml_hex(std::string_view yaml);

} // namespace ulvo::manifest
