#define PCRE2_CODE_UNIT_WIDTH 8
#include "compiler/velkbrax/rw/declaration.h"

#include <string>

#include <fmt/format.h>
#include <pcre2.h>

#include "support/fatal.h"

namespace velkbrax {

struct Declaration::Impl {
    pcre2_code* code = nullptr;
    pcre2_match_data* match = nullptr;
    ~Impl() {
        pcre2_match_data_free(match);
        pcre2_code_free(code);
    }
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
    const std::string pattern = head + literal(name) + "\\b";
    pcre2_compile_context* context = pcre2_compile_context_create(nullptr);
    pcre2_set_newline(context, PCRE2_NEWLINE_LF);
    int error = 0;
    PCRE2_SIZE offset = 0;
    impl_->code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(),
                                PCRE2_MULTILINE | PCRE2_UTF | PCRE2_UCP | PCRE2_MATCH_INVALID_UTF,
                                &error, &offset, context);
    pcre2_compile_context_free(context);
    if (impl_->code == nullptr) {
        // A name that is not valid UTF-8 is the only way here; such a name declares nothing.
        return;
    }
    impl_->match = pcre2_match_data_create_from_pattern(impl_->code, nullptr);
}

Declaration::~Declaration() = default;

bool Declaration::found_in(std::string_view text) const {
    if (impl_->code == nullptr) {
        return false;
    }
    const int rc = pcre2_match(impl_->code, reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(),
                               0, 0, impl_->match, nullptr);
    if (rc < 0 && rc != PCRE2_ERROR_NOMATCH) {
        velk::support::fatal(fmt::format("declaration match failed with code {}", rc));
    }
    return rc >= 0;
}

} // namespace velkbrax
