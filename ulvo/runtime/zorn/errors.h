#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>

#include "ulvo/runtime/zorn/varint.h"
#include "ulvo/runtime/zorn/wiretype.h"

namespace ulvo::runtime::zorn {

enum class ErrorKind : uint8_t {
    // Error types that carry a message.
    MalformedTag,      // "malformed tag: <message>"
    IncompatibleWire,  // "incompatible wire: <message>"
    IncompatibleValue, // "incompatible value error: <message>"
    StructField,       // a record field that failed, with its cause
    Wrapped,           // "<prefix><cause>", keeping the cause for identity tests
    Plain,             // the message as it is
    // Fixed conditions.
    NilValue,
    ObjectNotPtr,
    ObjectNotSettable,
    InsufficientWire,
    MaxDepthExceeded,
    VarintTerminated,
    VarintOverflow,
    NullPack,
};

// An error of the runtime codec. Copying is cheap: the message and cause are shared.
// Identity tests (`is`) look through wrapping: an error is what its kind says and,
// transitively, what its cause is.
class Error {
public:
    explicit Error(ErrorKind kind) : kind_(kind) {}
    Error(ErrorKind kind, std::string message);
    Error(ErrorKind kind, std::string message, Error cause);

    ErrorKind kind() const noexcept { return kind_; }
    // The message of a message-carrying error, the field label of a StructField error, the
    // prefix of a Wrapped one; empty for fixed conditions.
    const std::string& message() const noexcept;
    const Error* cause() const noexcept { return detail_ ? detail_->cause.get() : nullptr; }

    bool is(ErrorKind kind) const noexcept;
    std::string text() const;

private:
    struct Detail {
        std::string message;
        std::shared_ptr<const Error> cause;
    };
    ErrorKind kind_;
    std::shared_ptr<const Detail> detail_;
};

Error MalformedTagError(std::string message);
Error IncompatibleWireError(std::string message);
Error IncompatibleValueError(std::string message);
// A record field read failure; `field` is "Record.field <type>".
Error StructFieldError(std::string field, Error cause);
// "<prefix><cause text>", with the cause kept for identity tests.
Error WrapError(std::string prefix, Error cause);
Error PlainError(std::string text);
// A malformed varint reported as a malformed tag.
Error VarintError(VarintFault fault);

// "unexpected wiretype '<found>'. expected one of: {<a>, <b>}"
std::string IncompatibleWireType(WireType found, std::initializer_list<WireType> expected);
// "unsupported type: <type> [<kind>]"
std::string UnsupportedTypeError(std::string_view type, std::string_view kind);

} // namespace ulvo::runtime::zorn
