// Interaction results and events.

#include "support/digest.h"
#include "support/hex.h"
#include "ulvo/execute/typed_decode.h"
#include "velklab/aesthetics/colours.h"
#include "velklab/res_handlers/formatters.h"
#include "velklab/res_handlers/payload_text.h"
#include "velklab/src/numbers.h"

namespace velklab {

using aesthetics::CYAN;
using aesthetics::GREEN;
using aesthetics::MAGENTA;
using aesthetics::RED;
using aesthetics::RESET;
using detail::cat;
using detail::red;
using detail::succeeded;
namespace interaction = proto::interaction;

// The digest is worked out on the first call and kept in a static local. Later calls return a
// reference to the same object, which stays valid until the program ends, so callers can compare
// topics against it cheaply.
const proto::Hash32& builtin_log_topic() {
    static const proto::Hash32 topic = [] {
        // The literal is split because a hex escape takes in as many hex digits as follow it.
        // Written as one piece, the "b" of "builtin" would become part of the escape and change
        // the preimage.
        std::string preimage = "\x06"
                               "builtin.Log";
        proto::Hash32 h;
        h.bytes = velk::support::blake2b_256(velk::support::as_bytes(preimage));
        return h;
    }();
    return topic;
}

std::string unwrap_event_text(std::string text) {
    std::size_t start = 0;
    // compare clamps its length at the end of the text, so a tail shorter than four characters
    // just fails to match. For "map[map[a:1]]" start ends at 8.
    while (text.compare(start, 4, "map[") == 0) {
        start += 4;
    }
    std::size_t end = text.size();
    // Stopping at start keeps end - start from wrapping around when nothing lies between the
    // brackets: "map[]" gives start 4, end 4 and an empty text.
    while (end > start && text[end - 1] == ']') {
        --end;
    }
    return text.substr(start, end - start);
}

std::string unwrap_output_text(std::string text) {
    // Removes one layer only, unlike unwrap_event_text. "map[a:1]" has 8 characters, so 8 - 5 = 3
    // are kept from offset 4, giving "a:1". The size check comes first so that the subtraction
    // can't wrap.
    if (text.size() > 4 && text.starts_with("map[") && text.ends_with(']')) {
        return text.substr(4, text.size() - 5);
    }
    if (text.ends_with(']')) {
        text.pop_back();
    }
    return text;
}

std::string render_error_hex(std::string_view error) {
    // Repeated prefixes go one by one, so "0x0x01" leaves "01". Only the view shrinks; the
    // caller's text is untouched.
    while (error.starts_with("0x")) {
        error.remove_prefix(2);
    }
    auto bytes = strict_hex(error);
    return ulvo::execute::try_dezornize(bytes ? *bytes : std::vector<std::uint8_t>{});
}

namespace {

// Starts at 1 because topic 0 is the event's name hash, which the callers treat on its own. The
// printed number is the topic's index in the list, and a list of zero or one topics adds no lines.
void topic_lines(detail::Lines& lines, const std::vector<proto::Hash32>& topics) {
    for (std::size_t i = 1; i < topics.size(); ++i) {
        lines.add(cat({" ", std::to_string(i), CYAN, ": ", topics[i].to_string(), RESET}));
    }
}

// Shared by the failed, errored and completed outcomes of an interaction. With no events it adds
// nothing, not even the heading.
void execution_logs(detail::Lines& lines, const std::vector<interaction::Event>& events) {
    if (events.empty()) {
        return;
    }
    lines.add("Execution Logs:");
    for (const auto& e : events) {
        std::string text = unwrap_event_text(ulvo::execute::try_dezornize(e.data.bytes));
        // An event without an address still prints its brackets, with nothing between them.
        std::string address = e.address ? e.address->to_string() : std::string();
        // The empty check must stay first, since front() on an empty vector is undefined
        // behaviour.
        if (!e.topics.empty() && e.topics.front() == builtin_log_topic()) {
            lines.add(cat(
                {">> ", MAGENTA, "builtin.Log", RESET, " [", GREEN, address, RESET, "] ", text}));
        } else {
            lines.add(cat({">> [", GREEN, address, RESET, "] ", text}));
        }
        if (e.topics.size() > 1) {
            lines.add(" Topics Hashes:");
            topic_lines(lines, e.topics);
        }
    }
}

} // namespace

// Checks run from the outside in: the response status, then the presence of data, then the error
// inside the call result. Only when these pass is the call reported as complete.
std::string format(const InvokeDeployEnlist& a) {
    const auto& r = a.response;
    detail::Lines lines;
    if (!succeeded(r.status)) {
        lines.add(r.message ? detail::error_line(r.message) : red("An error occurred"));
        // A failed response may still have used fuel. Zero is left out rather than printed as "0
        // FUEL".
        if (r.fuel != 0) {
            lines.add(cat({"[", GREEN, std::to_string(r.fuel), " FUEL", RESET, "]"}));
        }
        execution_logs(lines, r.events);
        return lines.take();
    }
    if (!r.data) {
        return red("No interaction data available");
    }
    // std::get throws std::bad_variant_access when the data holds another alternative, so this
    // line relies on a successful interaction response carrying this record.
    const auto& call = std::get<interaction::InvokeDeployEnlist>(*r.data);
    // A response whose status is "success" can still carry an error from the call itself, so this
    // check is separate from the status check above.
    if (!call.result.error.empty()) {
        lines.add(cat({RED, "error: ", render_error_hex(call.result.error), RESET}));
        execution_logs(lines, r.events);
        return lines.take();
    }
    lines.add(cat({"Execution Complete! [", GREEN, std::to_string(call.result.fuel), " FUEL", RESET,
                   "] [", GREEN, call.ixhash.to_string(), RESET, "]"}));
    if (call.result.output) {
        std::string out =
            unwrap_output_text(ulvo::execute::try_dezornize(call.result.output->bytes));
        lines.add(cat({"Execution Outputs ||| ", GREEN, out, RESET}));
    }
    execution_logs(lines, r.events);
    return lines.take();
}

// No events is reported in red as its own case, apart from a failed request and from a response
// without data.
std::string format(const GetEventsByFilter& a) {
    const auto& r = a.response;
    if (!succeeded(r.status)) {
        return r.message ? detail::error_line(r.message) : red("An error occurred");
    }
    if (!r.data) {
        return red("No event data available");
    }
    const auto& events = std::get<std::vector<interaction::Event>>(*r.data);
    if (events.empty()) {
        return red("No events found");
    }
    detail::Lines lines;
    for (std::size_t i = 0; i < events.size(); ++i) {
        const auto& e = events[i];
        if (i != 0) {
            // Adding an empty line leaves a blank row between events. Skipping it for event 0
            // keeps the text from starting with one.
            lines.add("");
        }
        lines.add(cat({"Event No. ", GREEN, std::to_string(i), RESET}));
        lines.add(cat({" IxHash: ", GREEN, e.ixhash.to_string(), RESET}));
        lines.add(
            cat({" Address: ", GREEN, e.address ? e.address->to_string() : std::string(), RESET}));
        lines.add(cat({" LogicId: ", GREEN, e.logic_id.to_string(), RESET}));
        if (!e.topics.empty()) {
            // next() starts a line and hands back the whole output buffer, so the optional tag
            // below lands on the same line. It has to be appended before the next add(), which
            // begins a new one.
            auto& line = lines.next();
            line += cat({" Event Name Hash: ", GREEN, e.topics.front().to_string(), RESET});
            if (e.topics.front() == builtin_log_topic()) {
                line += cat({" [", MAGENTA, "builtin.Log", RESET, "]"});
            }
            lines.add(" Topics Hashes:");
            topic_lines(lines, e.topics);
        }
        lines.add(cat({GREEN, ">> ", RESET, " ",
                       unwrap_event_text(ulvo::execute::try_dezornize(e.data.bytes))}));
    }
    return lines.take();
}

} // namespace velklab
