#pragma once

// The JSON form's writers that the model and the manifest made while encoding share.

#include <cstddef>
#include <functional>
#include <string_view>

#include "support/files.h"
#include "support/json_writer.h"
#include "ulvo/manifest/manifest.h"

namespace ulvo::manifest {

inline constexpr std::string_view kJsonIndent = "  ";
/// How deep an element sits: in the document's object, in its element list.
inline constexpr std::size_t kElementDepth = 2;

void write_element(velk::support::JsonWriter& w, const Element& element, Position ptr);
/// The element of `routine` as `write_element` writes it, with its code taken from `code` in
/// `format` in place of the routine's own.
void write_routine_element(velk::support::JsonWriter& w, const Routine& routine, Position ptr,
                           const codegen::CompiledFunction& code, velkbrax::BinFormat format);

/// The document around `count` elements, `element(w, i)` writing element i, handed to `put`
/// in pieces. Where `ready` is given and says the next element would be waited for, what is
/// written before it goes to `put` first, and `idle` is called.
void write_document(Version version, ManifestKind kind, std::size_t count,
                    const std::function<void(velk::support::JsonWriter&, std::size_t)>& element,
                    const velk::support::TextSink& put, const std::function<bool()>& ready = {},
                    const std::function<void()>& idle = {});

} // namespace ulvo::manifest
