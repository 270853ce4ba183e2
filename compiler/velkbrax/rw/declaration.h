#pragma once

#include <memory>
#include <string_view>

namespace velkbrax {

/// Finds the line that declares a module or package in a source text. The name is matched
/// literally: no character of it acts as pattern syntax.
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

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace velkbrax
