// Storage keys, access control, memory variables and primitives.

#include "support/hex.h"
#include "support/unicode.h"
#include "ulvo/execute/typed_decode.h"
#include "velklab/aesthetics/colours.h"
#include "velklab/res_handlers/formatters.h"
#include "velklab/res_handlers/payload_text.h"
#include "velklab/src/numbers.h"

namespace velklab {

using aesthetics::GREEN;
using aesthetics::RED;
using aesthetics::RESET;
using detail::cat;
using detail::data_as;
using detail::error_line;
using detail::error_or;
using detail::green;
using detail::red;
using detail::succeeded;
using detail::text_or_empty;
namespace storage = proto::logic_storage;
namespace access = proto::access_control;
namespace primitives = proto::primitives;

namespace {

// Big-endian order puts the most significant byte first, so the hex reads as the number is
// normally written.
std::string key_text(const zorn::U256& key) {
    auto bytes = key.to_be_bytes();
    return "0x" + velk::support::to_hex(bytes);
}

} // namespace

// ---- Storage keys -----------------------------------------------------------------------

std::string format(const GetStorageKey& a) {
    // Only the data is looked at. This answer is built locally and has no context to draw on.
    if (const auto* key = data_as<storage::StorageKey>(a.response.data)) {
        return green(key_text(key->value));
    }
    return red("No storage key data available");
}

std::string format(const GetObserveStorageKey& a) {
    if (const auto* kv = data_as<storage::GetLogicStorage>(a.response.data)) {
        std::string digits;
        digits.reserve(kv->val.size());
        // Drops every "0x" in the value, not just a leading one: "0x0a0x0b" becomes "0a0b". On a
        // match the inner ++i and the loop's own step together pass both characters. At the last
        // character compare sees only one, so it can't match and the character is kept.
        for (std::size_t i = 0; i < kv->val.size(); ++i) {
            if (kv->val.compare(i, 2, "0x") == 0) {
                ++i;
            } else {
                digits += kv->val[i];
            }
        }
        // When the remaining text isn't valid hex, an empty byte list goes to try_dezornize, the
        // same fallback that render_error_hex uses.
        auto bytes = strict_hex(digits);
        return green(ulvo::execute::try_dezornize(bytes ? *bytes : std::vector<std::uint8_t>{}));
    }
    // Reached whenever the data isn't a stored value, whatever the status says; the message, if
    // there is one, explains why.
    return error_or(a.response.message, "No logic storage information available");
}

// ---- Access control ---------------------------------------------------------------------

namespace {

// Ends a grant line in both the list and the single form below, so the two keep the same wording.
// It begins with the colon, and callers put nothing after it.
std::string policy_tail(const access::AccessPolicyData& p) {
    return cat({": caller=", GREEN, p.caller_constraint.to_string(), RESET, ", origin=", GREEN,
                p.origin_constraint.to_string(), RESET});
}

} // namespace

// The data comes in two shapes: a list of policies, printed under a heading, or one policy,
// printed as a sentence. The status is checked first, so a failure never reaches either form.
std::string format(const GetStorageMutate& a) {
    const auto& r = a.response;
    // A view into the context's string. It stays valid because the answer outlives this call.
    auto target = text_or_empty(a.context.target);
    if (!succeeded(r.status)) {
        return error_or(r.message, "An error occurred while getting storage_mutate access");
    }
    if (const auto* list = data_as<std::vector<access::AccessPolicyData>>(r.data)) {
        // An empty list is a valid answer meaning no grants, so it gets its own text, distinct
        // from the one for missing data at the end.
        if (list->empty()) {
            return cat({RED, "no storage_mutate grants found on ", target, RESET});
        }
        detail::Lines lines;
        lines.add(cat({GREEN, "storage_mutate", RESET, " grants on ", GREEN, target, RESET, ":"}));
        for (const auto& p : *list) {
            lines.add(cat({"  through logic ", GREEN, p.resource_id, RESET, policy_tail(p)}));
        }
        return lines.take();
    }
    if (const auto* p = data_as<access::AccessPolicyData>(r.data)) {
        return cat({GREEN, "storage_mutate", RESET, " through logic ", GREEN, p->resource_id, RESET,
                    " on ", GREEN, target, RESET, policy_tail(*p)});
    }
    return red("No storage_mutate information available");
}

// The logic name and the target are taken from the context; the response supplies only the status
// and the error message.
std::string format(const GrantStorageMutate& a) {
    if (succeeded(a.response.status)) {
        return cat({GREEN, "storage_mutate", RESET, " granted through logic ", GREEN,
                    text_or_empty(a.context.logic_name), RESET, " on ", GREEN,
                    text_or_empty(a.context.target), RESET});
    }
    return error_or(a.response.message, "Failed to grant storage_mutate access");
}

std::string format(const WipeStorageMutate& a) {
    if (succeeded(a.response.status)) {
        return cat({GREEN, "storage_mutate", RESET, " access through logic ", GREEN,
                    text_or_empty(a.context.logic_name), RESET, " on ", GREEN,
                    text_or_empty(a.context.target), RESET, " is wiped"});
    }
    return error_or(a.response.message, "Failed to wipe storage_mutate access");
}

// ---- Memory -----------------------------------------------------------------------------

std::string format(const GetMemVar& a) {
    return cat({GREEN, text_or_empty(a.memory.name), RESET, ": ", text_or_empty(a.memory.value)});
}

// Copies the record into a GetMemVar, so setting a variable prints exactly what reading it would.
// A change to that format changes both.
std::string format(const SetMemVar& a) {
    return format(GetMemVar{a.memory});
}

// Only the name is printed; a value still held in the record is not shown.
std::string format(const WipeMemVar& a) {
    return cat({RED, text_or_empty(a.memory.name), " var wiped!", RESET});
}

// ---- Primitives -------------------------------------------------------------------------

std::string format(const GetEngines& a) {
    if (const auto* e = data_as<primitives::GetEngines>(a.response.data)) {
        std::string out;
        for (const auto& [name, text] : e->engines) {
            // Each entry brings its own line feed, the last one included, whereas text built with
            // Lines has them only between lines. No engines gives an empty text.
            out += cat({GREEN, name, " ", text, RESET, "\n"});
        }
        return out;
    }
    if (a.response.message) {
        // Written out here because error_line uses a lowercase prefix.
        return cat({RED, "Error: ", *a.response.message, RESET});
    }
    return red("No engine information available");
}

std::string format(const DocEncode& a) {
    if (const auto* e = data_as<primitives::Encoded>(a.response.data)) {
        return green("0x" + velk::support::to_hex(e->bytes));
    }
    return red("No encoded data available");
}

std::string format(const DocDecode& a) {
    if (const auto* d = data_as<primitives::Decoded>(a.response.data)) {
        return green(d->text);
    }
    return red("No decoded data available");
}

// Decodes by hand rather than through strict_hex, so that the text can say what was wrong and at
// which position. No "0x" prefix is removed here.
std::string format(const ErrDecode& a) {
    const auto* e = data_as<primitives::ErrorHex>(a.response.data);
    if (e == nullptr) {
        return red("No error data available");
    }
    // Surrounding white space goes first, so it counts neither towards the length check nor
    // towards the positions reported below.
    std::string_view text = velk::support::trim_white_space(e->text);
    // Checked before the digits, so a text with both an odd length and a bad character reports the
    // length. It also ensures that the loop below ends on a complete byte.
    if (text.size() % 2 != 0) {
        return cat({RED, "ERROR failed to convert response output to bytes: ",
                    "Odd number of digits", RESET});
    }
    std::vector<std::uint8_t> bytes;
    bytes.reserve(text.size() / 2);
    for (std::size_t i = 0; i < text.size(); ++i) {
        int v = velk::support::hex_digit_value(static_cast<unsigned char>(text[i]));
        if (v < 0) {
            return cat(
                {RED, "ERROR failed to convert response output to bytes: ",
                 velk::support::invalid_character_text(static_cast<unsigned char>(text[i]), i),
                 RESET});
        }
        // An even position pushes the high half of a byte and the odd one after it shifts that up
        // and adds the low half. For "1f" the byte is first 1, then 1 * 16 + 15 = 31. Position 0
        // is even, so back() always has an element to work on.
        if (i % 2 == 1) {
            bytes.back() = static_cast<std::uint8_t>(bytes.back() << 4 | v);
        } else {
            bytes.push_back(static_cast<std::uint8_t>(v));
        }
    }
    return green(ulvo::execute::try_dezornize(bytes));
}

// ---- Silent answers ---------------------------------------------------------------------

std::string format(const NoOutput&) {
    // ActionSchema::display passes whichever kind is held to format through std::visit, so even a
    // kind that prints nothing needs an overload. The empty text is the whole answer.
    return {};
}
// Prints nothing, but the record stays reachable through ActionSchema::value and get_if.
std::string format(const GetEncLogicManifest&) {
    return {};
}

} // namespace velklab
