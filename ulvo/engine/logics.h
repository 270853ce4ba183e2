#pragma once

// Logic ids as the engine makes them, the manifest encodings it names and routine signatures.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "ulvo/engine/environment.h"

namespace ulvo::engine {

// Byte 0 the flags (0x08 persistent, 0x04 ephemeral, 0x02 third, 0x01 asset), bytes 1-2 the
// edition in big-endian order, then the address.
LogicId new_logic_id_v0(bool persistent, bool ephemeral, bool third, bool asset,
                        std::uint16_t edition, const Address& address);

enum class ManifestFormat : std::uint8_t { Yaml, Json, Zorn };

// "YAML", "JSON" or "ZORN" in any letter case.
std::optional<ManifestFormat> manifest_format(std::string_view text);
std::string_view to_string(ManifestFormat format);

// "(a u64, b string) -> (ok bool)".
std::string signature(const manifest::Routine& routine);

} // namespace ulvo::engine
