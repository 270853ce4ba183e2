#pragma once

#include <cstdint>
#include <string_view>

namespace velk::cli {

// The code and manifest formats as the command line names them.
enum class BinFormat : std::uint8_t { BIN, ASM, HEX };
enum class ManifestFormat : std::uint8_t { YAML, JSON, ZORN };

} // namespace velk::cli
