#pragma once

// How an exception leaves a call: the four fields of the traced exception, with its text form
// and its zorn form (a pack of two words, a boolean and a pack of words).

#include <string>
#include <vector>

#include "ulvo/runtime/common/exception.h"
#include "ulvo/runtime/zorn/describe.h"

namespace ulvo::runtime {

struct ErrorResult {
    std::string Kind;
    std::string Error;
    bool Revert = false;
    std::vector<std::string> Trace;

    static ErrorResult from(const Traced& t) { return {t.kind, t.error, t.revert, t.trace}; }
    static ErrorResult from(Traced&& t) {
        return {std::move(t.kind), std::move(t.error), t.revert, std::move(t.trace)};
    }

    // "ulvo.Exception [%v] [Revert: %v]", "error: %v", then the trace innermost first, entry i
    // of n after n - i hyphens and "| "; no line break after the last.
    std::string text() const;

    bool operator==(const ErrorResult&) const = default;
};
ULVO_ZORN_RECORD(ErrorResult, ULVO_ZORN_FIELD(Kind), ULVO_ZORN_FIELD(Error),
                 ULVO_ZORN_FIELD(Revert), ULVO_ZORN_FIELD(Trace))

} // namespace ulvo::runtime
