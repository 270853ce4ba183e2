#pragma once

// The calls of test annotations as interactions: each named argument zornized and adjusted
// to the type the manifest declares for it.

#include <string>
#include <vector>

#include <tl/expected.hpp>

#include "ulvo/execute/interaction.h"
#include "ulvo/manifest/manifest.h"

namespace ulvo::execute {

// One interaction per call, in order, with fuel price 1 and no fuel or volume limit.
tl::expected<std::vector<IxnWithHash>, std::string>
parse_interactions(const std::vector<std::string>& calls, const manifest::Manifest& manifest);

} // namespace ulvo::execute
