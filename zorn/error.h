#pragma once

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>

#include <tl/expected.hpp>

#include "zorn/wire_type.h"

namespace zorn {

/// The one error type of the codec. Each kind has one fixed message (`to_string`);
/// `debug_string` gives the kind's name with its payload.
class ZornError {
public:
    enum class Kind : std::uint8_t {
        ZornError,
        ParseStringError,
        ParseBytesError,
        IntegerOverflow,
        WireTypeError,
        VarintOverflow,
        ArraySizeMismatch,
        BufferEnd,
        UnexpectedWiretype,
        EnumIndex,
        MissingDocumentField,
    };

    /// A malformation described by its own text ("error parsing Zorn buffer: {}").
    static ZornError text_error(std::string text) { return {Kind::ZornError, std::move(text)}; }
    static ZornError parse_string_error() { return ZornError{Kind::ParseStringError}; }
    static ZornError parse_bytes_error() { return ZornError{Kind::ParseBytesError}; }
    static ZornError integer_overflow() { return ZornError{Kind::IntegerOverflow}; }
    static ZornError wiretype_error() { return ZornError{Kind::WireTypeError}; }
    static ZornError varint_overflow() { return ZornError{Kind::VarintOverflow}; }
    static ZornError array_size_mismatch() { return ZornError{Kind::ArraySizeMismatch}; }
    static ZornError buffer_end() { return ZornError{Kind::BufferEnd}; }
    static ZornError unexpected_wiretype(WireType found, WireType expected) {
        ZornError e{Kind::UnexpectedWiretype};
        e.found_ = found;
        e.expected_ = expected;
        return e;
    }
    static ZornError enum_index(std::uint8_t index) {
        ZornError e{Kind::EnumIndex};
        e.index_ = index;
        return e;
    }
    static ZornError missing_document_field(std::string key) {
        return {Kind::MissingDocumentField, std::move(key)};
    }

    // Copies carry their own text.
    ZornError(const ZornError& other)
        : kind_(other.kind_), found_(other.found_), expected_(other.expected_),
          index_(other.index_),
          text_(other.text_ ? std::make_unique<std::string>(*other.text_) : nullptr) {}
    ZornError(ZornError&&) noexcept = default;
    ZornError& operator=(const ZornError& other) {
        if (this != &other) {
            *this = ZornError(other);
        }
        return *this;
    }
    ZornError& operator=(ZornError&&) noexcept = default;
    ~ZornError() = default;

    Kind kind() const { return kind_; }
    /// The text of `ZornError` or the key of `MissingDocumentField`; empty otherwise.
    const std::string& text() const { return text_ ? *text_ : no_text(); }
    WireType found() const { return found_; }
    WireType expected() const { return expected_; }
    std::uint8_t index() const { return index_; }

    /// Compound readers tell the normal end of a compound from a failure by this.
    bool is_buffer_end() const { return kind_ == Kind::BufferEnd; }

    std::string to_string() const;
    std::string debug_string() const;

    bool operator==(const ZornError& other) const {
        return kind_ == other.kind_ && found_ == other.found_ && expected_ == other.expected_ &&
               index_ == other.index_ && text() == other.text();
    }

private:
    explicit ZornError(Kind kind) : kind_(kind) {}
    ZornError(Kind kind, std::string text)
        : kind_(kind), text_(std::make_unique<std::string>(std::move(text))) {}

    static const std::string& no_text();

    Kind kind_;
    WireType found_ = WireType::Null;
    WireType expected_ = WireType::Null;
    std::uint8_t index_ = 0;
    // Held apart so that an error, and every result that may hold one, stays small: most
    // kinds carry no text, and results are built on every read.
    std::unique_ptr<std::string> text_;
};

std::ostream& operator<<(std::ostream& out, const ZornError& error);

template <class T> using Result = tl::expected<T, ZornError>;

/// A `Result<void>` that succeeded, built by its default constructor: `Result<void>{}` is a
/// value-initialisation, which first zeroes the whole result.
inline Result<void> success() {
    Result<void> done;
    return done;
}

inline tl::unexpected<ZornError> fail(ZornError error) {
    return tl::unexpected(std::move(error));
}

} // namespace zorn
