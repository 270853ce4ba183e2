/*
 * Converts the two format enums to text and back by position: a variant's numeric value is its
 * index in a table, so each table must keep the enum's order. BinFormat::HEX is 2 and gives "hex",
 * and looking up "hex" stops at index 2 and gives HEX.
 */
#include "compiler/velkbrax/formats.h"

namespace velkbrax {
namespace {

constexpr std::array<std::string_view, 3> kBinValues{"bin", "asm", "hex"};
constexpr std::array<std::string_view, 3> kManifestValues{"yaml", "json", "zorn"};

} // namespace

std::string_view to_text(BinFormat format) {
    // at() throws std::out_of_range for a value past the last variant.
    return kBinFormatTexts.at(static_cast<std::size_t>(format));
}
std::string_view to_text(ManifestFormat format) {
    return kManifestFormatTexts.at(static_cast<std::size_t>(format));
}
std::string_view display(ManifestFormat format) {
    return kManifestValues.at(static_cast<std::size_t>(format));
}
std::string_view cli_value(BinFormat format) {
    return kBinValues.at(static_cast<std::size_t>(format));
}
std::string_view cli_value(ManifestFormat format) {
    // Shares the display table, so a change to the display text also changes the command-line
    // value.
    return display(format);
}

std::optional<ManifestFormat> manifest_format_from_text(std::string_view text) {
    return variant_named<ManifestFormat>(kManifestFormatTexts, text);
}
std::optional<BinFormat> bin_format_from_cli(std::string_view value) {
    return variant_named<BinFormat>(kBinValues, value);
}
std::optional<ManifestFormat> manifest_format_from_cli(std::string_view value) {
    return variant_named<ManifestFormat>(kManifestValues, value);
}

} // namespace velkbrax
