/*
 * Renders an exception as text: a header, then the trace from its last entry back.
 */
#include "ulvo/runtime/common/error_result.h"

#include "ulvo/runtime/common/format.h"

namespace ulvo::runtime {

std::string ErrorResult::text() const {
    std::string out = format("ulvo.Exception [%v] [Revert: %v]\nerror: %v\n", Kind, Revert, Error);
    const std::size_t n = Trace.size();
    for (std::size_t i = n; i-- > 0;) {
        // With n = 2, Trace[1] gets one hyphen and Trace[0] two.
        out.append(n - i, '-');
        out += "| ";
        out += Trace[i];
        if (i != 0) {
            out += '\n';
        }
    }
    return out;
}

} // namespace ulvo::runtime
