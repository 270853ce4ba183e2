/*
 * Looks up, builds and prints compile errors. One constexpr table, expanded from the variant list
 * in the header, gives the name, payload shape and message template of a kind. with_text and the
 * getters for a single shape end in fatal on a mismatch, whereas text() answers with an empty
 * view. write_message and debug both visit the payload: the first fills the template, the second
 * prints the name and the raw values.
 */
#include "ulvo/errors/ulvo_error.h"

#include <array>
#include <ostream>

#include <fmt/format.h>

#include "support/fatal.h"
#include "support/unicode.h"

namespace ulvo {

UlvoError::UlvoError(const UlvoError&) = default;
UlvoError::UlvoError(UlvoError&&) noexcept = default;
UlvoError& UlvoError::operator=(const UlvoError&) = default;
UlvoError& UlvoError::operator=(UlvoError&&) noexcept = default;
UlvoError::~UlvoError() = default;
bool UlvoError::operator==(const UlvoError&) const = default;

namespace {

struct VariantInfo {
    std::string_view name;
    UlvoErrorPayload payload;
    std::string_view message;
};

// Expanded from the same list as UlvoError::Kind, so the entry at index n belongs to the
// enumerator with value n. info() depends on that order.
constexpr std::array variants{
#define ULVO_ERROR_INFO(name, payload, message)                                                    \
    VariantInfo{#name, UlvoErrorPayload::payload, message},
    ULVO_ERROR_VARIANTS(ULVO_ERROR_INFO)
#undef ULVO_ERROR_INFO
};

const VariantInfo& info(UlvoError::Kind kind) {
    return variants[static_cast<std::size_t>(kind)];
}

// Writes `tmpl` with each "{}" replaced by the next of `values`.
template <std::size_t N>
void fill(std::string& out, std::string_view tmpl, const std::array<std::string_view, N>& values) {
    // Only the rest of the template is searched, so a "{}" inside a carried value is copied as
    // plain text. For "array length mismatch: expected {}, actual {}" with 3 and 5, two rounds
    // insert the numbers and the third finds no mark and ends.
    std::size_t next = 0;
    while (true) {
        auto at = tmpl.find("{}");
        // Once the values run out, further marks stay in the text as they are.
        if (at == std::string_view::npos || next == N) {
            out.append(tmpl);
            return;
        }
        out.append(tmpl.substr(0, at));
        out.append(values[next++]);
        tmpl.remove_prefix(at + 2);
    }
}

} // namespace

UlvoErrorPayload UlvoError::payload_of(Kind kind) {
    return info(kind).payload;
}

std::string_view UlvoError::name(Kind kind) {
    return info(kind).name;
}

UlvoError UlvoError::with_text(Kind kind, std::string text) {
    if (payload_of(kind) != UlvoErrorPayload::Text) {
        velk::support::fatal(fmt::format("{} does not carry a text", name(kind)));
    }
    return {kind, std::move(text)};
}

std::string_view UlvoError::text() const {
    // Texts is a type of its own, so a two-text variant also gives the empty view. The view points
    // into this error and must not outlive it.
    if (const auto* s = std::get_if<std::string>(&payload_)) {
        return *s;
    }
    return {};
}

std::uint8_t UlvoError::byte() const {
    if (const auto* b = std::get_if<std::uint8_t>(&payload_)) {
        return *b;
    }
    // No return follows, so this relies on fatal not coming back.
    velk::support::fatal(fmt::format("{} does not carry a byte", name(kind_)));
}

std::pair<std::size_t, std::size_t> UlvoError::counts() const {
    if (const auto* c = std::get_if<Counts>(&payload_)) {
        return {c->expected, c->actual};
    }
    velk::support::fatal(fmt::format("{} does not carry counts", name(kind_)));
}

std::pair<std::string_view, std::string_view> UlvoError::texts() const {
    if (const auto* t = std::get_if<Texts>(&payload_)) {
        return {t->first, t->second};
    }
    velk::support::fatal(fmt::format("{} does not carry two texts", name(kind_)));
}

const ::ulvo::VersionError& UlvoError::version_error() const {
    if (const auto* v = std::get_if<::ulvo::VersionError>(&payload_)) {
        return *v;
    }
    velk::support::fatal(fmt::format("{} does not carry a version error", name(kind_)));
}

void UlvoError::write_message(std::string& out) const {
    std::string_view tmpl = info(kind_).message;
    struct Writer {
        std::string& out;
        std::string_view tmpl;
        void operator()(std::monostate) const { out.append(tmpl); }
        void operator()(const std::string& text) const {
            fill(out, tmpl, std::array<std::string_view, 1>{text});
        }
        void operator()(std::uint8_t byte) const {
            // Converts to a number, so byte 10 appears as 10 and not as a line feed. The string
            // must stay alive until fill returns, since the array holds only views.
            auto digits = std::to_string(byte);
            fill(out, tmpl, std::array<std::string_view, 1>{digits});
        }
        void operator()(const Counts& c) const {
            auto expected = std::to_string(c.expected);
            auto actual = std::to_string(c.actual);
            fill(out, tmpl, std::array<std::string_view, 2>{expected, actual});
        }
        void operator()(const Texts& t) const {
            fill(out, tmpl, std::array<std::string_view, 2>{t.first, t.second});
        }
        // The version error brings its own wording, so the template is not used.
        void operator()(const ::ulvo::VersionError& e) const { out.append(e.message()); }
    };
    std::visit(Writer{out, tmpl}, payload_);
}

std::string UlvoError::message() const {
    std::string out;
    write_message(out);
    return out;
}

std::string UlvoError::debug() const {
    std::string out(name(kind_));
    struct Writer {
        std::string& out;
        // A variant without values prints its bare name, such as MissingDeploy; InvalidArrayLength
        // with 3 and 5 prints InvalidArrayLength(3, 5).
        void operator()(std::monostate) const {}
        void operator()(const std::string& text) const {
            out += '(';
            velk::support::append_debug_str(out, text);
            out += ')';
        }
        void operator()(std::uint8_t byte) const { out += fmt::format("({})", byte); }
        void operator()(const Counts& c) const {
            out += fmt::format("({}, {})", c.expected, c.actual);
        }
        void operator()(const Texts& t) const {
            out += '(';
            velk::support::append_debug_str(out, t.first);
            out += ", ";
            velk::support::append_debug_str(out, t.second);
            out += ')';
        }
        void operator()(const ::ulvo::VersionError& e) const {
            out += '(';
            out += e.debug();
            out += ')';
        }
    };
    std::visit(Writer{out}, payload_);
    return out;
}

std::ostream& operator<<(std::ostream& os, const UlvoError& error) {
    return os << error.message();
}

} // namespace ulvo
