/*
 * Turns a held answer into text by sending it to its format overload, and writes that same text to
 * streams.
 */
#include "velklab/res_handlers/schemas.h"

#include <ostream>

#include "velklab/res_handlers/formatters.h"

namespace velklab {

// Changing the number of kinds stops the build here; a new kind also needs a format overload.
static_assert(std::variant_size_v<ActionVariant> == 34);
// These kinds lack the Context and Response aliases, so deserialize_json can't be instantiated for
// them.
static_assert(!DecodableAnswer<GetMemVar> && !DecodableAnswer<SetMemVar> &&
              !DecodableAnswer<WipeMemVar> && !DecodableAnswer<NoOutput>);

LabError ActionSchema::decode_failure(const velk::support::JsonError& error) {
    return LabError(LabErrorKind::DeserializationError,
                    "Failed to deserialize: " + error.to_string());
}

std::string ActionSchema::display() const {
    return std::visit([](const auto& v) { return format(v); }, value_);
}

std::ostream& operator<<(std::ostream& out, const ActionSchema& answer) {
    return out << answer.display();
}

} // namespace velklab
