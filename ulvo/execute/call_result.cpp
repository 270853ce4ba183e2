/*
 * Reads and writes call results in their zorn form and turns a runtime answer into outputs fit for
 * display. An answer arrives as hex text, is decoded into a list of results, and each result is
 * paired by position with the interaction that was run. The manifest then supplies the labels and
 * types needed to decode the output values. The version inside each result decides how its events
 * are read, so writing and reading must keep the same field order.
 */
#include "ulvo/execute/call_result.h"

#include <cstdio>
#include <iostream>

#include "support/hex.h"
#include <spdlog/spdlog.h>

#include "support/log/log.h"
#include "support/unicode.h"
#include "ulvo/execute/typed_decode.h"

namespace ulvo::execute {

namespace {

// The version as a result record carries it.
std::string_view result_version_text(Version v) {
    return to_string(v);
}

// Reads a list of one event form and wraps it in the variant, so that the branches that pick a
// form share one result type.
template <class E> zorn::Result<VersionedEvents> read_events(zorn::ZornBuffer& buf) {
    return zorn::from_zorn<std::vector<E>>(buf).map(
        [](std::vector<E>&& v) { return VersionedEvents(std::move(v)); });
}

// Escapes as the debug form does, without the surrounding quotes.
std::string escaped(const std::string& s) {
    const std::string q = velk::support::debug_str(s);
    std::string out;
    out.reserve(q.size());
    // Starting at 1 and stopping one short drops the surrounding quotes. Writing i + 1 < size
    // rather than i < size - 1 avoids unsigned wraparound on an empty string. Single quotes gain a
    // backslash here, so it's becomes it\'s.
    for (std::size_t i = 1; i + 1 < q.size(); ++i) {
        if (q[i] == '\'') {
            out += '\\';
        }
        out += q[i];
    }
    return out;
}

// Accepts whole bytes only: "0a1" fails for its odd length and "0g" for its digit, while an empty
// text passes.
bool is_hex_text(const std::string& s) {
    if (s.size() % 2 != 0) {
        return false;
    }
    // Unsigned, so that bytes above 127 don't turn negative where char is signed.
    for (unsigned char c : s) {
        if (velk::support::hex_digit_value(c) < 0) {
            return false;
        }
    }
    return true;
}

} // namespace

void CallResult::write(zorn::ZornWriteBuffer& buf) const {
    buf.write_pack();
    buf.write_load();
    // The version goes first because the reader needs it to choose the event form before it
    // reaches the events.
    zorn::write(buf, std::string(result_version_text(version)));
    zorn::write(buf, fuel);
    zorn::write(buf, output);
    zorn::write(buf, exception);
    // Writes the list held by the variant without saying which form it is. The version is the
    // reader's only clue, so the two must agree.
    std::visit([&](const auto& list) { zorn::write(buf, list); }, events);
    buf.repack();
}

zorn::Result<CallResult> CallResult::from_zorn(zorn::ZornBuffer& buf) {
    if (auto entered = zorn::enter_pack(buf); !entered) {
        return zorn::fail(std::move(entered.error()));
    }
    CallResult r;
    auto text = zorn::from_zorn<std::string>(buf);
    if (!text) {
        return zorn::fail(std::move(text.error()));
    }
    // An unknown version text fails the read here, as a zorn error, before any later field is
    // touched.
    auto version = version_try_from(*text);
    if (!version) {
        return zorn::fail(zorn::ZornError::text_error(version.error().message()));
    }
    r.version = *version;
    auto fuel = zorn::from_zorn<std::uint64_t>(buf);
    if (!fuel) {
        return zorn::fail(std::move(fuel.error()));
    }
    r.fuel = *fuel;
    auto output = zorn::from_zorn<std::optional<zorn::Document>>(buf);
    if (!output) {
        return zorn::fail(std::move(output.error()));
    }
    r.output = std::move(*output);
    auto exception = zorn::from_zorn<std::optional<CallException>>(buf);
    if (!exception) {
        return zorn::fail(std::move(exception.error()));
    }
    r.exception = std::move(*exception);
    // Every version other than the two named reads the newest form, so the default V0_8_0 takes
    // UlvoEvent050. A version with another event layout needs its own branch here.
    zorn::Result<VersionedEvents> events =
        r.version == Version::V0_3_2   ? read_events<UlvoEvent032>(buf)
        : r.version == Version::V0_4_0 ? read_events<UlvoEvent040>(buf)
                                       : read_events<UlvoEvent050>(buf);
    if (!events) {
        return zorn::fail(std::move(events.error()));
    }
    r.events = std::move(*events);
    buf.leave_compound();
    return r;
}

zorn::Result<std::vector<CallResult>> dezornize_results(zorn::ByteView bytes) {
    auto buf = zorn::ZornBuffer::try_from(bytes);
    if (!buf) {
        return zorn::fail(std::move(buf.error()));
    }
    return zorn::from_zorn<std::vector<CallResult>>(*buf);
}

zorn::Bytes zornize_results(const std::vector<CallResult>& results) {
    auto buf = zorn::ZornWriteBuffer::with_capacity(256);
    zorn::write(buf, results);
    return std::move(buf).output();
}

// A refusal is tested before an exception, and success is what remains when neither is set. A
// successful call without outputs still prints the outputs line, with nothing after the bars.
std::string CallOutput::text() const {
    if (refusal) {
        return "Execution Failed! [" + interaction + "]\nRefused: " + *refusal + "\n";
    }
    if (exception) {
        return "Execution Failed! [" + interaction + "]\nException: " + exception->debug_string() +
               "\nError Data: " + error_data + "\n";
    }
    return "Command successful! [" + interaction + "]\nExecution Complete! [" +
           std::to_string(fuel) + " FUEL]\nExecution Outputs ||| " + outputs + "\n";
}

std::string interaction_text(const IxnWithHash& ixn) {
    // Arguments a and b holding 1 and 2 on callsite Pay give "Pay(a:1, b:2)" after the kind; no
    // arguments leave "Pay()".
    std::string out = std::string(to_string(ixn.kind)) + " " + ixn.callsite + "(";
    bool first = true;
    for (const auto& [name, value] : ixn.calldata.entries()) {
        out += (first ? "" : ", ") + name + ":" + try_dezornize(value);
        first = false;
    }
    return out + ")";
}

tl::expected<std::vector<CallOutput>, std::string>
parse_run_result(const std::string& result, const manifest::Manifest& manifest,
                 const std::vector<IxnWithHash>& ixns) {
    static const auto log = velk::log::logger("execute_data::call");
    log->debug("Result: {}", result);
    // Must precede the from_hex call below, whose result is dereferenced without a test.
    if (!is_hex_text(result)) {
        std::cerr << result << "\n";
        return tl::unexpected(result);
    }
    const auto bytes = *velk::support::from_hex(result);
    auto results = dezornize_results(bytes);
    if (!results) {
        const std::string why = results.error().to_string();
        std::cerr << why << "\n";
        // Shows the undecodable bytes in decimal, so hex 010a prints as [1, 10]; they are also
        // printed as text, but only if they form valid UTF-8.
        std::string list = "[";
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            list += (i ? ", " : "") + std::to_string(bytes[i]);
        }
        std::cout << "Result: " << list << "]\n";
        const std::string_view as_text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        if (velk::support::is_valid_utf8(as_text)) {
            std::cout << "Result string: " << as_text << "\n";
        }
        return tl::unexpected(why);
    }
    // The loop below indexes both lists with the same i, so unequal lengths would pair results
    // with the wrong interactions or read past the end.
    if (results->size() != ixns.size()) {
        return tl::unexpected(std::to_string(results->size()) + " results but " +
                              std::to_string(ixns.size()) + " interactions passed");
    }
    std::vector<CallOutput> outs;
    for (std::size_t i = 0; i < results->size(); ++i) {
        CallResult& r = (*results)[i];
        const IxnWithHash& ixn = ixns[i];
        CallOutput o;
        o.interaction = interaction_text(ixn);
        o.fuel = r.fuel;
        o.version = r.version;
        o.events = r.events;
        // Any exception fails the call, also one without an error text.
        if (r.exception) {
            o.exception = r.exception;
            // The exception is encoded again as hex for the error data line, and the entry ends
            // here: an output in the same result isn't shown.
            o.error_data = velk::support::to_hex(zorn::zornize(*r.exception));
            outs.push_back(std::move(o));
            continue;
        }
        // With no output there is nothing to decode, so the call counts as successful with empty
        // outputs and no routine is looked up.
        if (!r.output) {
            outs.push_back(std::move(o));
            continue;
        }
        const manifest::Routine* found = nullptr;
        for (const manifest::Element& e : manifest.elements) {
            const auto* routine = std::get_if<manifest::Routine>(&e.value);
            if (routine == nullptr || routine->name != ixn.callsite) {
                continue;
            }
            // Only for a V0_3_2 manifest must the kind match as well as the name; a namesake of
            // another kind is passed over and the search goes on. For other versions the first
            // routine with the name is taken.
            if (manifest.version == Version::V0_3_2 && routine->kind != to_string(ixn.kind)) {
                log->debug("Routine {} kind '{}' doesn't match interaction kind '{}'",
                           routine->name, routine->kind, to_string(ixn.kind));
                continue;
            }
            found = routine;
            break;
        }
        if (found == nullptr) {
            continue;
        }
        log->debug("Results of routine {}({})", found->name, found->kind);
        std::string text;
        // The manifest's declared returns drive the loop, so they set the order, and a value in
        // the result that isn't declared doesn't appear. Returns a and b with only a = 1 present
        // give "a: 1 b: <missing>".
        for (const manifest::UlvoTypeField& f : found->returns) {
            const zorn::Bytes* value = nullptr;
            if (auto it = r.output->entries().find(f.label); it != r.output->entries().end()) {
                value = &it->second;
            }
            // A declared output the result lacks shows as missing rather than ending the run.
            const std::string shown = value ? dezornize_field(f.field_type, *value) : "<missing>";
            text += (text.empty() ? "" : " ") + f.label + ": " + escaped(shown);
        }
        o.outputs = std::move(text);
        outs.push_back(std::move(o));
    }
    return outs;
}

} // namespace ulvo::execute
