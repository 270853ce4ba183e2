#pragma once

// Readable texts of the zorn payloads in answers.

#include <string>
#include <string_view>

#include "ulvo/protocol/ids.h"

namespace velklab {

/// The BLAKE2b-256 digest of 0x06 "builtin.Log": the first topic of a built-in log event.
const ulvo::protocol::Hash32& builtin_log_topic();

/// Every leading "map[" removed, then every trailing "]".
std::string unwrap_event_text(std::string text);
/// "map[" and the last "]" removed from a longer text of that shape, else one trailing "]".
std::string unwrap_output_text(std::string text);
/// The rendered bytes of an error's hex text after every leading "0x"; no bytes when the
/// rest is not whole hex.
std::string render_error_hex(std::string_view error);

} // namespace velklab
