#pragma once

// Small helpers of the command procedures: memory keys typed as strings, participants shown
// by user name, and caller constraints as request JSON.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

#include "support/json_value.h"
#include "ulvo/protocol/ids.h"
#include "velklab/parser/ast.h"

namespace velklab {

class ExecutionEnvironment;

/// Hex text, "0x" first or not, to bytes; the reader's message when it is no hex.
tl::expected<std::vector<std::uint8_t>, std::string> hex_to_bytes(std::string_view text);

/// The text inside String("...") (ten characters at least), else the text unchanged.
std::string_view strip_key(std::string_view text);

/// The first cached user holding the identifier, else the identifier's text; without an
/// identifier, the participant text.
std::optional<std::string> participant_name(const ExecutionEnvironment& env,
                                            const std::optional<ulvo::protocol::Identifier>& id,
                                            const std::optional<std::string>& participant);

/// The text as a JSON string, or null.
velk::support::JsonValue json_or_null(const std::optional<std::string>& text);

/// {"kind":"any"} or {"kind":"set","set":[...]}.
velk::support::JsonValue caller_constraint_json(const CallerConstraint& constraint);

} // namespace velklab
