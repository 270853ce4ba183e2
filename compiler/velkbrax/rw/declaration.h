#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

namespace velkbrax {

/// Finds the line that declares a module or package in a source text. The name is matched
/// literally: no character of it acts as pattern syntax. The matcher is compiled on first
/// use, so one declaration serves one thread at a time.
class Declaration {
public:
    enum class Form {
        Package,       // velk package NAME
        ModuleOrAsset, // velk NAME or velk asset NAME
        Module,        // velk NAME
    };

    Declaration(Form form, std::string_view name);
    ~Declaration();
    Declaration(const Declaration&) = delete;
    Declaration& operator=(const Declaration&) = delete;

    /// Whether a line of `text` begins with the declaration.
    bool found_in(std::string_view text) const;
    /// The same, `valid_utf8` telling whether the text is known to be valid UTF-8.
    bool found_in(std::string_view text, bool valid_utf8) const;

private:
    bool matches(bool valid_utf8, std::string_view text, std::size_t from,
                 std::uint32_t options) const;

    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace velkbrax
