#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

#include "compiler/velkbrax/velkbrax.h"

namespace velkbrax {

/// A byte range of the source text, end exclusive.
struct Span {
    std::size_t begin = 0;
    std::size_t end = 0;
    friend bool operator==(const Span&, const Span&) = default;
};

/// A fault found while reading the TOML text: its message, the place it concerns, the keys
/// that lead to it and, once reading has failed, the whole source text.
struct TomlReadError {
    std::string message;
    std::optional<Span> span;
    std::vector<std::string> keys;
    std::optional<std::string> text;

    /// The five-part rendering when span and text are known, else the message and key path.
    std::string render() const;
};

/// Parses the text (a leading byte-order mark skipped) and reads the root record.
tl::expected<VelkBrax, TomlReadError> read_toml(std::string_view text);

} // namespace velkbrax
