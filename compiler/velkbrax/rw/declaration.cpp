#define PCRE2_CODE_UNIT_WIDTH 8
#include "compiler/velkbrax/rw/declaration.h"

#include <optional>
#include <string>

#include <fmt/format.h>
#include <pcre2.h>

#include "support/fatal.h"
#include "support/unicode.h"

namespace velkbrax {

struct Declaration::Impl {
    // The pattern compiled in one mode, with its match data.
    struct Compiled {
        pcre2_code* code = nullptr;
        pcre2_match_data* match = nullptr;
        Compiled() = default;
        Compiled(const Compiled&) = delete;
        Compiled& operator=(const Compiled&) = delete;
        ~Compiled() {
            pcre2_match_data_free(match);
            pcre2_code_free(code);
        }
    };

    std::string pattern;
    // Compiled on first use: [0] for texts of any bytes, [1] for valid UTF-8 texts.
    std::optional<Compiled> modes[2];
};

namespace {

// Every ASCII character other than a letter, digit or underscore is written as a hex escape,
// so the name can never open a group, a class or a quantifier.
std::string literal(std::string_view name) {
    std::string out;
    for (char ch : name) {
        const auto c = static_cast<unsigned char>(ch);
        const bool word =
            (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
        if (word || c >= 0x80) {
            out += ch;
        } else {
            out += fmt::format("\\x{{{:02x}}}", c);
        }
    }
    return out;
}

} // namespace

Declaration::Declaration(Form form, std::string_view name) : impl_(std::make_unique<Impl>()) {
    const char* head = form == Form::Package         ? "^velk\\s+package\\s+"
                       : form == Form::ModuleOrAsset ? "^velk(\\s+asset)?\\s+"
                                                     : "^velk\\s+";
    impl_->pattern = head + literal(name) + "\\b";
}

Declaration::~Declaration() = default;

bool Declaration::found_in(std::string_view text) const {
    return found_in(text, velk::support::is_valid_utf8(text));
}

bool Declaration::found_in(std::string_view text, bool valid_utf8) const {
    if (!valid_utf8) {
        // The matcher keeps a match inside the valid stretches of the text.
        return matches(false, text, 0, 0);
    }
    // Every match begins a line with "velk": the matcher tries only such lines, from there.
    for (std::size_t line = 0; line < text.size();) {
        if (text.compare(line, 4, "velk") == 0 &&
            matches(true, text, line, PCRE2_ANCHORED | PCRE2_NO_UTF_CHECK)) {
            return true;
        }
        const std::size_t end = text.find('\n', line);
        if (end == std::string_view::npos) {
            break;
        }
        line = end + 1;
    }
    return false;
}

bool Declaration::matches(bool valid_utf8, std::string_view text, std::size_t from,
                          std::uint32_t options) const {
    std::optional<Impl::Compiled>& mode = impl_->modes[valid_utf8 ? 1 : 0];
    if (!mode) {
        mode.emplace();
        pcre2_compile_context* context = pcre2_compile_context_create(nullptr);
        pcre2_set_newline(context, PCRE2_NEWLINE_LF);
        int error = 0;
        PCRE2_SIZE offset = 0;
        // Without PCRE2_MATCH_INVALID_UTF a match may skip checking the text.
        const std::uint32_t any_bytes = valid_utf8 ? 0 : PCRE2_MATCH_INVALID_UTF;
        mode->code = pcre2_compile(
            reinterpret_cast<PCRE2_SPTR>(impl_->pattern.data()), impl_->pattern.size(),
            PCRE2_MULTILINE | PCRE2_UTF | PCRE2_UCP | any_bytes, &error, &offset, context);
        pcre2_compile_context_free(context);
        if (mode->code != nullptr) {
            mode->match = pcre2_match_data_create_from_pattern(mode->code, nullptr);
        }
    }
    if (mode->code == nullptr) {
        // A name that is not valid UTF-8 is the only way here; such a name declares nothing.
        return false;
    }
    const int rc = pcre2_match(mode->code, reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(),
                               from, options, mode->match, nullptr);
    if (rc < 0 && rc != PCRE2_ERROR_NOMATCH) {
        velk::support::fatal(fmt::format("declaration match failed with code {}", rc));
    }
    return rc >= 0;
}

} // namespace velkbrax
