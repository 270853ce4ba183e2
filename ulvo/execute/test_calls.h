#pragma once

// The calls of test annotations as interactions: each named argument zornized and adjusted
// to the type the manifest declares for it.

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include <tl/expected.hpp>

#include "ulvo/execute/call_result.h"
#include "ulvo/execute/interaction.h"
#include "ulvo/manifest/manifest.h"

namespace ulvo::execute {

// One interaction per call, in order, with fuel price 1 and no fuel or volume limit.
tl::expected<std::vector<IxnWithHash>, std::string>
parse_interactions(const std::vector<std::string>& calls, const manifest::Manifest& manifest);

// The calls refused before the runtime, each as its failed output at its place among all calls.
struct RefusedCalls {
    std::vector<std::pair<std::size_t, CallOutput>> outputs;

    // Puts the refused outputs among the outputs of the calls that ran.
    void put_back(std::vector<CallOutput>& ran) const;
};

// Takes out of `ixns` every interaction whose endpoint is of another kind than the interaction.
RefusedCalls take_refused(std::vector<IxnWithHash>& ixns, const manifest::Manifest& manifest);

} // namespace ulvo::execute
