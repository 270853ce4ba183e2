#pragma once

// Call sequences for the engines' kept-frame tests. Run calls the callees in order; the callees
// are 0 Ok, 1 Fail, 2 Deep (calls Ok, then fails), 3 Nest (calls Fail), 4 Calm (calls Ok).
// When Run fails, the frames past Run's must name the callees listed, whatever ran at those
// depths before.

#include <cstdint>
#include <vector>

namespace ulvo::runtime::tests {

struct KeptFrameCase {
    std::vector<uint64_t> calls;  // the callees Run calls, in order
    std::vector<uint64_t> frames; // the frames past Run's when it fails
};

inline const std::vector<KeptFrameCase> kKeptFrameCases = {
    {{1}, {1}},    {{0, 1}, {1}},    {{0, 0, 1}, {1}}, {{2}, {2}},
    {{3}, {3, 1}}, {{0, 3}, {3, 1}}, {{4, 3}, {3, 1}}, {{4, 2}, {2}},
};

} // namespace ulvo::runtime::tests
