#pragma once

// An interaction runs only an endpoint of its own kind: a deploy only a deploy endpoint, an
// invoke only an invoke endpoint, an enlist only an enlist endpoint.

#include <string>

#include <tl/expected.hpp>

#include "ulvo/execute/interaction.h"
#include "ulvo/manifest/records.h"

namespace ulvo::execute {

// The refusal, naming the endpoint, its kind and the interaction's kind, when they differ.
tl::expected<void, std::string> check_endpoint_kind(const manifest::Routine& endpoint,
                                                    IxnKind kind);

} // namespace ulvo::execute
