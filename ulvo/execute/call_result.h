#pragma once

// Call results as the runtime library returns them, and the outputs the test runner shows.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <tl/expected.hpp>

#include "ulvo/execute/events.h"
#include "ulvo/execute/exception.h"
#include "ulvo/execute/interaction.h"
#include "ulvo/manifest/manifest.h"
#include "ulvo/version/version.h"

namespace ulvo::execute {

struct CallResult {
    Version version = Version::V0_8_0;
    std::uint64_t fuel = 0;
    std::optional<zorn::Document> output;
    std::optional<CallException> exception;
    VersionedEvents events;

    void write(zorn::ZornWriteBuffer& buf) const;
    // The version text chooses the events' form.
    static zorn::Result<CallResult> from_zorn(zorn::ZornBuffer& buf);
};

zorn::Result<std::vector<CallResult>> dezornize_results(zorn::ByteView bytes);
zorn::Bytes zornize_results(const std::vector<CallResult>& results);

struct CallOutput {
    std::string interaction;
    std::string outputs;
    std::string error_data;
    std::optional<CallException> exception;
    std::uint64_t fuel = 0;
    Version version = Version::V0_8_0;
    VersionedEvents events;
    // Why the call was refused before it ran; such a call has no exception and no outputs.
    std::optional<std::string> refusal;

    // The call ran and raised an exception.
    bool failed() const { return exception.has_value(); }
    // Three lines, each ending in a line feed; two for a refused call.
    std::string text() const;
};

// "{kind} {callsite}({name}:{value}, ...)" with the values as the untyped reading shows them.
std::string interaction_text(const IxnWithHash& ixn);

// The outputs of one runtime call, or the text that stands in their place: a text of the
// library that is no hex comes back unchanged.
tl::expected<std::vector<CallOutput>, std::string>
parse_run_result(const std::string& result, const manifest::Manifest& manifest,
                 const std::vector<IxnWithHash>& ixns);

} // namespace ulvo::execute
