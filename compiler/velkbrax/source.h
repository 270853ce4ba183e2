#pragma once

#include <string>
#include <string_view>

#include <tl/expected.hpp>

namespace velkbrax {

/// One source file as the project store found it: its bare name and its whole text.
struct SourceFile {
    std::string name;
    std::string text;
    friend bool operator==(const SourceFile&, const SourceFile&) = default;
};

/// Placeholder for the parsed syntax tree of one file until the parser is linked:
/// it holds the file's name and text.
struct VelkFile {
    std::string file_name;
    std::string text;
    friend bool operator==(const VelkFile&, const VelkFile&) = default;
};

/// Placeholder for the front end's error of one file: its display text.
struct LexicalError {
    std::string message;
    std::string to_string() const { return message; }
    std::string debug() const;
    friend bool operator==(const LexicalError&, const LexicalError&) = default;
};

/// Parses the whole text of one source file; the one place that calls the parser.
using SourceParser = tl::expected<VelkFile, LexicalError> (*)(std::string_view text);
tl::expected<VelkFile, LexicalError> parse_source(std::string_view text);

} // namespace velkbrax
