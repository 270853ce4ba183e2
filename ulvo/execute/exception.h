#pragma once

// The exception record of a failed call: class, error text, revert flag and call trace. The
// call record always carries a trace list; the utility record may have none.

#include <optional>
#include <string>
#include <vector>

#include "zorn/codec.h"
#include "zorn/document.h"

namespace ulvo::execute {

struct CallException {
    std::string cls;
    std::string error;
    bool revert = false;
    std::vector<std::string> trace;

    void write(zorn::ZornWriteBuffer& buf) const;
    // A Null trace reads as an empty one.
    static zorn::Result<CallException> from_zorn(zorn::ZornBuffer& buf);
    zorn::Document to_document() const;
    static zorn::Result<CallException> try_from(const zorn::Document& doc);
    // Exception { class: "..", error: "..", revert: false, trace: [".."] }
    std::string debug_string() const;

    bool operator==(const CallException&) const = default;
};

struct UtilException {
    std::string cls;
    std::string error;
    bool revert = false;
    std::optional<std::vector<std::string>> trace;

    void write(zorn::ZornWriteBuffer& buf) const;
    // A Null trace, or none at the end of the pack, reads as absent.
    static zorn::Result<UtilException> from_zorn(zorn::ZornBuffer& buf);
    static zorn::Result<UtilException> dezornize(zorn::ByteView bytes);
    zorn::Document to_document() const;
    static zorn::Result<UtilException> try_from(const zorn::Document& doc);
    // "ulvo.Exception [C] [Revert: false]\n", "error: E\n", then the trace innermost first.
    std::string display() const;

    bool operator==(const UtilException&) const = default;
};

} // namespace ulvo::execute
