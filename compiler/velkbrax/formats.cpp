#include "compiler/velkbrax/formats.h"

namespace velkbrax {
namespace {

constexpr std::array<std::string_view, 3> kBinTexts{"BIN", "ASM", "HEX"};
constexpr std::array<std::string_view, 3> kBinValues{"bin", "asm", "hex"};
constexpr std::array<std::string_view, 3> kManifestTexts{"YAML", "JSON", "ZORN"};
constexpr std::array<std::string_view, 3> kManifestValues{"yaml", "json", "zorn"};

template <class E>
std::optional<E> find(const std::array<std::string_view, 3>& names, std::string_view text) {
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (names[i] == text) {
            return static_cast<E>(i);
        }
    }
    return std::nullopt;
}

} // namespace

std::string_view to_text(BinFormat format) {
    return kBinTexts.at(static_cast<std::size_t>(format));
}
std::string_view to_text(ManifestFormat format) {
    return kManifestTexts.at(static_cast<std::size_t>(format));
}
std::string_view display(ManifestFormat format) {
    return kManifestValues.at(static_cast<std::size_t>(format));
}
std::string_view cli_value(BinFormat format) {
    return kBinValues.at(static_cast<std::size_t>(format));
}
std::string_view cli_value(ManifestFormat format) {
    return display(format);
}

std::optional<BinFormat> bin_format_from_text(std::string_view text) {
    return find<BinFormat>(kBinTexts, text);
}
std::optional<ManifestFormat> manifest_format_from_text(std::string_view text) {
    return find<ManifestFormat>(kManifestTexts, text);
}
std::optional<BinFormat> bin_format_from_cli(std::string_view value) {
    return find<BinFormat>(kBinValues, value);
}
std::optional<ManifestFormat> manifest_format_from_cli(std::string_view value) {
    return find<ManifestFormat>(kManifestValues, value);
}

} // namespace velkbrax
