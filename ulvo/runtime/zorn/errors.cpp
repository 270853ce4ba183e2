#include "ulvo/runtime/zorn/errors.h"

namespace ulvo::runtime::zorn {

namespace {

const std::string& empty_text() {
    static const std::string empty;
    return empty;
}

std::string_view condition_text(ErrorKind kind) {
    switch (kind) {
    case ErrorKind::NilValue:
        return "nil value";
    case ErrorKind::ObjectNotPtr:
        return "object not a pointer";
    case ErrorKind::ObjectNotSettable:
        return "object is not settable";
    case ErrorKind::InsufficientWire:
        return "insufficient data in wire for decode";
    case ErrorKind::MaxDepthExceeded:
        return "maximum nesting depth exceeded";
    case ErrorKind::VarintTerminated:
        return "varint terminated prematurely";
    case ErrorKind::VarintOverflow:
        return "varint overflows 64-bit integer";
    case ErrorKind::NullPack:
        return "null pack element";
    default:
        return {};
    }
}

} // namespace

Error::Error(ErrorKind kind, std::string message)
    : kind_(kind), detail_(std::make_shared<Detail>(Detail{std::move(message), nullptr})) {}

Error::Error(ErrorKind kind, std::string message, Error cause)
    : kind_(kind), detail_(std::make_shared<Detail>(Detail{
                       std::move(message), std::make_shared<const Error>(std::move(cause))})) {}

const std::string& Error::message() const noexcept {
    return detail_ ? detail_->message : empty_text();
}

bool Error::is(ErrorKind kind) const noexcept {
    for (const Error* e = this; e != nullptr; e = e->cause()) {
        if (e->kind_ == kind) {
            return true;
        }
        // A failed record field is never the nil-value condition, whatever its cause: a
        // Null field must not read as "leave the target unchanged".
        if (e->kind_ == ErrorKind::StructField && kind == ErrorKind::NilValue) {
            return false;
        }
    }
    return false;
}

std::string Error::text() const {
    std::string out;
    for (const Error* e = this; e != nullptr; e = e->cause()) {
        switch (e->kind_) {
        case ErrorKind::MalformedTag:
            out += "malformed tag: ";
            out += e->message();
            return out;
        case ErrorKind::IncompatibleWire:
            out += "incompatible wire: ";
            out += e->message();
            return out;
        case ErrorKind::IncompatibleValue:
            out += "incompatible value error: ";
            out += e->message();
            return out;
        case ErrorKind::StructField:
            out += "incompatible wire: struct field [";
            out += e->message();
            out += "]: ";
            break; // the cause follows
        case ErrorKind::Wrapped:
            out += e->message();
            break;
        case ErrorKind::Plain:
            out += e->message();
            return out;
        default:
            out += condition_text(e->kind_);
            return out;
        }
    }
    return out;
}

Error MalformedTagError(std::string message) {
    return Error(ErrorKind::MalformedTag, std::move(message));
}

Error IncompatibleWireError(std::string message) {
    return Error(ErrorKind::IncompatibleWire, std::move(message));
}

Error IncompatibleValueError(std::string message) {
    return Error(ErrorKind::IncompatibleValue, std::move(message));
}

Error StructFieldError(std::string field, Error cause) {
    return Error(ErrorKind::StructField, std::move(field), std::move(cause));
}

Error WrapError(std::string prefix, Error cause) {
    return Error(ErrorKind::Wrapped, std::move(prefix), std::move(cause));
}

Error PlainError(std::string text) {
    return Error(ErrorKind::Plain, std::move(text));
}

Error VarintError(VarintFault fault) {
    ErrorKind kind =
        fault == VarintFault::Terminated ? ErrorKind::VarintTerminated : ErrorKind::VarintOverflow;
    // The message shows the varint fault; the cause keeps it for identity tests.
    return Error(ErrorKind::MalformedTag, std::string(condition_text(kind)), Error(kind));
}

std::string IncompatibleWireType(WireType found, std::initializer_list<WireType> expected) {
    std::string out = "unexpected wiretype '";
    out += wire_name(found);
    out += "'. expected one of: {";
    bool first = true;
    for (WireType w : expected) {
        if (!first) {
            out += ", ";
        }
        first = false;
        out += wire_name(w);
    }
    out += '}';
    return out;
}

std::string UnsupportedTypeError(std::string_view type, std::string_view kind) {
    std::string out = "unsupported type: ";
    out += type;
    out += " [";
    out += kind;
    out += ']';
    return out;
}

} // namespace ulvo::runtime::zorn
