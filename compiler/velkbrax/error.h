/*
 * Models a failure as a std::variant over nine small structs, each carrying the data its report
 * needs. An error is made by converting one of those structs, inspected with value() or as(), and
 * turned into text by to_string() or debug(). Two errors are equal when they hold the same
 * alternative with equal fields.
 */
#pragma once

#include <string>
#include <variant>
#include <vector>

#include "compiler/velkbrax/source.h"

namespace velkbrax {

/// One front-end error together with the name of the source file it came from.
struct ErrorWithFile {
    std::string file_name;
    LexicalError err;
    std::string debug() const;
    // Written out because the nested errors are compared with same_lexical_error. The defaulted
    // comparison of LexicalErrors reaches this operator through its vector.
    friend bool operator==(const ErrorWithFile& a, const ErrorWithFile& b) {
        return a.file_name == b.file_name && same_lexical_error(a.err, b.err);
    }
};

/// The errors of the project manifest and its stores.
class VelkbraxError {
public:
    struct FormatError {
        std::string message;
        friend bool operator==(const FormatError&, const FormatError&) = default;
    };
    struct LexicalErrors {
        std::vector<ErrorWithFile> errors;
        // Vectors compare position by position, so the same errors in another order are unequal.
        friend bool operator==(const LexicalErrors&, const LexicalErrors&) = default;
    };
    struct MissingModule {
        // With no fields to compare, two values of this type are always equal.
        friend bool operator==(const MissingModule&, const MissingModule&) = default;
    };
    struct NoFiles {
        std::string name;
        friend bool operator==(const NoFiles&, const NoFiles&) = default;
    };
    struct ReadError {
        std::string path;
        std::string message;
        friend bool operator==(const ReadError&, const ReadError&) = default;
    };
    struct WriteError {
        std::string path;
        std::string message;
        friend bool operator==(const WriteError&, const WriteError&) = default;
    };
    struct CyclicDependency {
        std::string file;
        std::string dependency;
        friend bool operator==(const CyclicDependency&, const CyclicDependency&) = default;
    };
    struct InvalidModule {
        std::string name;
        friend bool operator==(const InvalidModule&, const InvalidModule&) = default;
    };
    struct FileExists {
        std::string path;
        friend bool operator==(const FileExists&, const FileExists&) = default;
    };

    using Value = std::variant<FormatError, LexicalErrors, MissingModule, NoFiles, ReadError,
                               WriteError, CyclicDependency, InvalidModule, FileExists>;

    // Not explicit, so a function returning VelkbraxError can return a bare alternative such as
    // ReadError{path, message}.
    template <class V> VelkbraxError(V v) : value_(std::move(v)) {}

    const Value& value() const { return value_; }
    // Null when another alternative is held. The pointer leads into this object, so it must not
    // outlive the error or an assignment to it.
    template <class V> const V* as() const { return std::get_if<V>(&value_); }

    /// The display text.
    std::string to_string() const;
    /// Variant name with its payload in debug form, for diagnostics.
    std::string debug() const;

    friend bool operator==(const VelkbraxError&, const VelkbraxError&) = default;

private:
    Value value_;
};

} // namespace velkbrax
