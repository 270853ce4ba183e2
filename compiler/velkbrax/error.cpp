/*
 * Turns a VelkbraxError into text in two forms, a message for display and a variant name with its
 * payload for diagnostics. Each form is a function object with one overload per alternative, and
 * std::visit picks the overload from the alternative held. There is no catch-all overload, so an
 * alternative added to the variant stops the visits from compiling until both Display and Debug
 * handle it.
 */
#include "compiler/velkbrax/error.h"

#include <fmt/format.h>

#include "compiler/velkbrax/utf8.h"

namespace velkbrax {

std::string ErrorWithFile::debug() const {
    // In a fmt format string the doubled braces print as single literal ones; only the two plain
    // pairs take arguments.
    return fmt::format("ErrorWithFile {{ file_name: {}, err: {} }}", debug_quote(file_name),
                       err.debug());
}

namespace {

// Payload text goes into these messages unchanged, without debug_quote, so quotes or line breaks
// in a path or name appear as they are.
struct Display {
    std::string operator()(const VelkbraxError::FormatError& e) const {
        return "Error in velk.brax format: " + e.message;
    }
    std::string operator()(const VelkbraxError::LexicalErrors& e) const {
        std::string out;
        for (std::size_t i = 0; i < e.errors.size(); ++i) {
            if (i > 0) {
                out += ", ";
            }
            // The quotes are part of the output. Message x in file a and message y in file b give
            // "a: x", "b: y"; an empty list gives an empty string.
            out += fmt::format("\"{}: {}\"", e.errors[i].file_name, e.errors[i].err.message());
        }
        return out;
    }
    std::string operator()(const VelkbraxError::MissingModule&) const {
        return "Missing [module] section in velk.brax file";
    }
    std::string operator()(const VelkbraxError::NoFiles& e) const {
        return "No files found for module " + e.name;
    }
    std::string operator()(const VelkbraxError::ReadError& e) const {
        return fmt::format("Read error `{}`: {}", e.path, e.message);
    }
    std::string operator()(const VelkbraxError::WriteError& e) const {
        return fmt::format("Write error `{}`: {}", e.path, e.message);
    }
    std::string operator()(const VelkbraxError::CyclicDependency& e) const {
        return fmt::format("Cyclic dependency detected in velk.brax file {}, dependency {}", e.file,
                           e.dependency);
    }
    std::string operator()(const VelkbraxError::InvalidModule& e) const {
        return "Invalid module name " + e.name;
    }
    std::string operator()(const VelkbraxError::FileExists& e) const {
        return "File exists: " + e.path;
    }
};

struct Debug {
    std::string operator()(const VelkbraxError::FormatError& e) const {
        return fmt::format("FormatError({})", debug_quote(e.message));
    }
    std::string operator()(const VelkbraxError::LexicalErrors& e) const {
        // Joined as in Display, but each entry is the debug form of its ErrorWithFile and the
        // brackets are always written, so an empty list reads LexicalErrors([]).
        std::string out = "LexicalErrors([";
        for (std::size_t i = 0; i < e.errors.size(); ++i) {
            if (i > 0) {
                out += ", ";
            }
            out += e.errors[i].debug();
        }
        return out + "])";
    }
    std::string operator()(const VelkbraxError::MissingModule&) const { return "MissingModule"; }
    std::string operator()(const VelkbraxError::NoFiles& e) const {
        return fmt::format("NoFiles({})", debug_quote(e.name));
    }
    std::string operator()(const VelkbraxError::ReadError& e) const {
        return fmt::format("ReadError({}, {})", debug_quote(e.path), debug_quote(e.message));
    }
    std::string operator()(const VelkbraxError::WriteError& e) const {
        return fmt::format("WriteError({}, {})", debug_quote(e.path), debug_quote(e.message));
    }
    std::string operator()(const VelkbraxError::CyclicDependency& e) const {
        return fmt::format("CyclicDependency({}, {})", debug_quote(e.file),
                           debug_quote(e.dependency));
    }
    std::string operator()(const VelkbraxError::InvalidModule& e) const {
        return fmt::format("InvalidModule({})", debug_quote(e.name));
    }
    std::string operator()(const VelkbraxError::FileExists& e) const {
        return fmt::format("FileExists({})", debug_quote(e.path));
    }
};

} // namespace

std::string VelkbraxError::to_string() const {
    // The visitor has no state, so a temporary is enough, and the overload is resolved against the
    // alternative currently in value_.
    return std::visit(Display{}, value_);
}
std::string VelkbraxError::debug() const {
    return std::visit(Debug{}, value_);
}

} // namespace velkbrax
