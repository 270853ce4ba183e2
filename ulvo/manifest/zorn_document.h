#pragma once

// The document forms of the manifest's zorn records: one entry per field, keyed by the field's
// name, holding that field's standalone zorn bytes. The manifest itself is only ever read and
// written as packs; these conversions belong to the records' zorn interface.

#include <string_view>

#include "ulvo/manifest/de/de.h"
#include "ulvo/manifest/manifest.h"
#include "zorn/document.h"

namespace ulvo::manifest {

zorn::Document to_document(const Engine& engine);
/// "mode", "fields"; the dependencies travel with the element.
zorn::Document to_document(const State& state);
zorn::Document to_document(const Event& event);
zorn::Document to_document(const Asset& asset);
zorn::Document to_document(const UlvoTypeField& field);
/// "bin", "hex", "asm".
zorn::Document to_document(const UlvoInstructions& code);
/// A routine record, or a method record when the routine has a class.
zorn::Document to_document(const Routine& routine);
zorn::Document to_document(const Class& class_);
zorn::Document to_document(const UlvoMethod& method);
/// The type under "field_type".
zorn::Document to_document(const Value& constant);
zorn::Document to_document(const Extern& extern_);
zorn::Document to_document(const ExternalEndpointData& endpoint);
/// "ptr", "deps", "kind", "data".
zorn::Document to_document(const ManifestElement& element);
/// The layout of the manifest's version: "syntax", "engine", then "kind" for the newer one,
/// and "elements".
zorn::Document to_document(const Manifest& manifest);

/// The records read back from their documents with the readers of their pack forms. Every key
/// must be there, also those of optional members; a missing one is `MissingDocumentField`.
zorn::Result<Engine> engine_from_document(const zorn::Document& doc);
zorn::Result<UlvoTypeField> type_field_from_document(const zorn::Document& doc);
zorn::Result<UlvoMethod> method_field_from_document(const zorn::Document& doc);
zorn::Result<ExternalEndpointData> endpoint_from_document(const zorn::Document& doc);
/// All three code forms as they stand, empty ones included.
zorn::Result<UlvoInstructions> code_from_document(const zorn::Document& doc);
/// An element's data record by its kind text, filled as the element reader fills it from the
/// pack form ("state", "routine" or "callable", "method", "constant" or "literal", "class",
/// "event", "extern" or "interface", "asset").
zorn::Result<Data> data_from_document(const zorn::Document& doc, std::string_view kind);

} // namespace ulvo::manifest
