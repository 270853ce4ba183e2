/*
 * Turns an error into text in two forms: a message for people, and the kind's name with its
 * payload for diagnostics. Both switch on the stored kind and use only the fields that kind fills
 * in. The stream operator joins the two, so a change to either also shows there.
 */
#include "zorn/error.h"

#include <ostream>

#include <fmt/format.h>

namespace zorn {

// Gives `text()` something to refer to when an error holds no text. The string is a function-local
// static, built on first use, so the reference stays valid after the error itself is gone.
const std::string& ZornError::no_text() {
    static const std::string empty;
    return empty;
}

namespace {

std::string_view kind_name(ZornError::Kind kind) {
    using K = ZornError::Kind;
    switch (kind) {
    case K::ZornError:
        return "ZornError";
    case K::ParseStringError:
        return "ParseStringError";
    case K::ParseBytesError:
        return "ParseBytesError";
    case K::IntegerOverflow:
        return "IntegerOverflow";
    case K::WireTypeError:
        return "WireTypeError";
    case K::VarintOverflow:
        return "VarintOverflow";
    case K::ArraySizeMismatch:
        return "ArraySizeMismatch";
    case K::BufferEnd:
        return "BufferEnd";
    case K::UnexpectedWiretype:
        return "UnexpectedWiretype";
    case K::EnumIndex:
        return "EnumIndex";
    case K::MissingDocumentField:
        return "MissingDocumentField";
    }
    // Reached only if the value matches no enumerator; the switch has no default, which lets
    // compilers warn when a new kind lacks a case.
    return "ZornError";
}

std::string quoted(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            // The cast matters where `char` is signed: byte 0xC3 would be -61, below 0x20, and be
            // escaped as a control character. With it, bytes from 0x80 up, such as those of UTF-8
            // text, are copied unchanged.
            if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
                out += fmt::format("\\u{{{:x}}}", static_cast<unsigned>(c));
            } else {
                out += c;
            }
        }
    }
    out += '"';
    return out;
}

} // namespace

std::string ZornError::to_string() const {
    switch (kind_) {
    case Kind::ZornError:
        return fmt::format("error parsing Zorn buffer: {}", text());
    case Kind::ParseStringError:
        return "error parsing Zorn buffer into string";
    case Kind::ParseBytesError:
        return "error parsing Zorn buffer into bytes";
    case Kind::IntegerOverflow:
        return "integer overflow";
    case Kind::WireTypeError:
        return "wrong wiretype value";
    case Kind::VarintOverflow:
        return "varint too long";
    case Kind::ArraySizeMismatch:
        return "array size mismatch";
    case Kind::BufferEnd:
        return "buffer end reached, not enough data";
    case Kind::UnexpectedWiretype:
        return fmt::format("unexpected wiretype {} instead of {}", zorn::to_string(found_),
                           zorn::to_string(expected_));
    case Kind::EnumIndex:
        return fmt::format("unexpected variant index {}", index_);
    case Kind::MissingDocumentField:
        return fmt::format("missing field in document: {}", text());
    }
    return {};
}

std::string ZornError::debug_string() const {
    std::string name(kind_name(kind_));
    switch (kind_) {
    case Kind::ZornError:
    case Kind::MissingDocumentField:
        return name + "(" + quoted(text()) + ")";
    case Kind::UnexpectedWiretype:
        return fmt::format("{}({}, {})", name, zorn::to_string(found_), zorn::to_string(expected_));
    case Kind::EnumIndex:
        return fmt::format("{}({})", name, index_);
    // The remaining kinds carry no payload, so the name says everything.
    default:
        return name;
    }
}

// An `enum_index(7)` error prints as `EnumIndex(7) "unexpected variant index 7"`.
std::ostream& operator<<(std::ostream& out, const ZornError& error) {
    return out << error.debug_string() << " \"" << error.to_string() << '"';
}

} // namespace zorn
