#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace velkbrax {

/// The form in which the code of every compiled routine is carried in a logic manifest.
enum class BinFormat : std::uint8_t { BIN, ASM, HEX };

/// The encoding in which a compiled logic manifest is written to its file.
enum class ManifestFormat : std::uint8_t { YAML, JSON, ZORN };

inline constexpr std::array<BinFormat, 3> kBinFormats{BinFormat::BIN, BinFormat::ASM,
                                                      BinFormat::HEX};
inline constexpr std::array<ManifestFormat, 3> kManifestFormats{
    ManifestFormat::YAML, ManifestFormat::JSON, ManifestFormat::ZORN};

/// The variant whose name, in a list of names in variant order, is the text.
template <class E, std::size_t N>
std::optional<E> variant_named(const std::array<std::string_view, N>& names,
                               std::string_view text) {
    for (std::size_t i = 0; i < N; ++i) {
        if (names[i] == text) {
            return static_cast<E>(i);
        }
    }
    return std::nullopt;
}

/// Text in "velk.brax", in variant order.
inline constexpr std::array<std::string_view, 3> kBinFormatTexts{"BIN", "ASM", "HEX"};
inline constexpr std::array<std::string_view, 3> kManifestFormatTexts{"YAML", "JSON", "ZORN"};

/// Text in "velk.brax": "BIN", "ASM", "HEX" / "YAML", "JSON", "ZORN".
std::string_view to_text(BinFormat format);
std::string_view to_text(ManifestFormat format);

/// Display text of a manifest format: "yaml", "json", "zorn".
std::string_view display(ManifestFormat format);

/// Command-line values, lower case, in variant order.
std::string_view cli_value(BinFormat format);
std::string_view cli_value(ManifestFormat format);

/// Exact, case-sensitive lookups.
std::optional<ManifestFormat> manifest_format_from_text(std::string_view text);
std::optional<BinFormat> bin_format_from_cli(std::string_view value);
std::optional<ManifestFormat> manifest_format_from_cli(std::string_view value);

} // namespace velkbrax
