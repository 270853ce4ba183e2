/*
 * Looks a message kind up in a table built from the catalogue macro and fills the row's template
 * with the payload. The fill functions serve patterns outside the table with up to two distinct
 * values. Both scan the pattern once, so braces inside an inserted value are not expanded.
 */
#include "ulvo/engine/message.h"

#include <array>

namespace ulvo::engine {

namespace {

struct Row {
    std::string_view name;
    bool carries_text;
    std::string_view display;
};

constexpr std::array<Row, Message::count> rows{{
#define ULVO_ENGINE_MESSAGE_ROW(name, text, display) {#name, text, display},
    ULVO_ENGINE_MESSAGES(ULVO_ENGINE_MESSAGE_ROW)
#undef ULVO_ENGINE_MESSAGE_ROW
}};

// Enum and table expand the same list in the same order, so the kind's number is its row:
// AccountNotFound is 0.
const Row& row(Message::Kind kind) {
    return rows[static_cast<std::size_t>(kind)];
}

// Replaces "{}" and "{0}" by the payload.
std::string substitute(std::string_view pattern, std::string_view payload) {
    std::string out;
    out.reserve(pattern.size() + 2 * payload.size());
    for (std::size_t i = 0; i < pattern.size();) {
        // Near the end compare sees a shorter piece, which cannot match, so a lone "{" is copied.
        if (pattern.compare(i, 2, "{}") == 0) {
            out += payload;
            i += 2;
        } else if (pattern.compare(i, 3, "{0}") == 0) {
            out += payload;
            i += 3;
        } else {
            out += pattern[i++];
        }
    }
    return out;
}

} // namespace

std::string Message::text() const {
    return substitute(row(kind_).display, payload_);
}

std::string_view Message::name(Kind kind) {
    return row(kind).name;
}

bool Message::carries_text(Kind kind) {
    return row(kind).carries_text;
}

std::string_view Message::display_template(Kind kind) {
    return row(kind).display;
}

std::string fill(std::string_view pattern, std::string_view a) {
    return fill(pattern, a, {});
}

std::string fill(std::string_view pattern, std::string_view a, std::string_view b) {
    std::string out;
    out.reserve(pattern.size() + a.size() + b.size());
    int used = 0;
    for (std::size_t i = 0; i < pattern.size();) {
        if (pattern.compare(i, 2, "{}") == 0) {
            // The first placeholder takes a; later ones take b.
            out += used++ == 0 ? a : b;
            i += 2;
        } else {
            out += pattern[i++];
        }
    }
    return out;
}

} // namespace ulvo::engine
