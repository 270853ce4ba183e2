/*
 * Binds the members of each protocol record to their JSON keys and so instantiates the readers and
 * writers behind `to_json` and `from_json`. The key texts and their order here are the wire
 * format: renaming a member changes nothing outside, while changing a string does. The rest is
 * text that the tables cannot produce: the display and debug forms of access policies, and the hex
 * form of `StorageKey`, which bypasses the record machinery.
 */
#include "ulvo/protocol/records.h"

#include "support/hex.h"
#include "support/unicode.h"

namespace ulvo::protocol {

namespace primitives {
// Stands inside the nested namespace because the macro takes the bare record name; this also lets
// several families have a type called `Data`.
ULVO_PROTOCOL_DEFINE(GetEngines, field<&GetEngines::version>("version"),
                     field<&GetEngines::engines>("engines"), field<&GetEngines::website>("website"))
} // namespace primitives

// The envelope repeated by every response: "status" is required, while "message" and "data" are
// optional members, so they may be missing on input and are written as null when empty.
ULVO_PROTOCOL_DEFINE(PrimitivesResponse, field<&PrimitivesResponse::status>("status"),
                     field<&PrimitivesResponse::message>("message"),
                     field<&PrimitivesResponse::data>("data"))

namespace environments {
// The only `Data` that is a record itself; in the other families the name stands for a variant,
// which needs no declaration.
ULVO_PROTOCOL_DEFINE(Data, field<&Data::environments>("environments"))
} // namespace environments

ULVO_PROTOCOL_DEFINE(EnvironmentResponse, field<&EnvironmentResponse::status>("status"),
                     field<&EnvironmentResponse::message>("message"),
                     field<&EnvironmentResponse::data>("data"))

namespace interaction {
// For a request, "sender", "fuel" and "volume" may be missing, but "participants" must be present
// even if it is an empty array. In `InteractionResponse`, "fuel" and "events" use `with_default`:
// an answer without them reads as 0 and an empty list, yet both keys are always written.
ULVO_PROTOCOL_DEFINE(InteractionRequest, field<&InteractionRequest::name>("name"),
                     field<&InteractionRequest::callsite>("callsite"),
                     field<&InteractionRequest::calldata>("calldata"),
                     field<&InteractionRequest::sender>("sender"),
                     field<&InteractionRequest::participants>("participants"),
                     field<&InteractionRequest::fuel>("fuel"),
                     field<&InteractionRequest::volume>("volume"))
ULVO_PROTOCOL_DEFINE(ResultData, field<&ResultData::ok>("ok"), field<&ResultData::fuel>("fuel"),
                     field<&ResultData::output>("output"), field<&ResultData::error>("error"))
ULVO_PROTOCOL_DEFINE(InvokeDeployEnlist, field<&InvokeDeployEnlist::ixhash>("ixhash"),
                     field<&InvokeDeployEnlist::result>("result"))
ULVO_PROTOCOL_DEFINE(Event, field<&Event::ixhash>("ixhash"), field<&Event::address>("address"),
                     field<&Event::logic_id>("logicID"), field<&Event::topics>("topics"),
                     field<&Event::data>("data"))
ULVO_PROTOCOL_DEFINE(InteractionResponse, field<&InteractionResponse::status>("status"),
                     field<&InteractionResponse::message>("message"),
                     field<&InteractionResponse::data>("data"),
                     with_default<&InteractionResponse::fuel>("fuel"),
                     with_default<&InteractionResponse::events>("events"))
} // namespace interaction

namespace events {
ULVO_PROTOCOL_DEFINE(EventsResponse, field<&EventsResponse::status>("status"),
                     field<&EventsResponse::message>("message"),
                     field<&EventsResponse::data>("data"))
} // namespace events

namespace access_control {
// "caller_set" may be absent, as in {"kind":0}, which reads as an empty set. "kind" has no such
// default and must be given.
ULVO_PROTOCOL_DEFINE(CallerConstraintData, field<&CallerConstraintData::kind>("kind"),
                     with_default<&CallerConstraintData::caller_set>("caller_set"))
ULVO_PROTOCOL_DEFINE(AccessPolicyData, field<&AccessPolicyData::resource_type>("resource_type"),
                     field<&AccessPolicyData::resource_id>("resource_id"),
                     field<&AccessPolicyData::action_type>("action_type"),
                     field<&AccessPolicyData::caller_constraint>("caller_constraint"),
                     field<&AccessPolicyData::origin_constraint>("origin_constraint"))
ULVO_PROTOCOL_DEFINE(AccessControlResponse, field<&AccessControlResponse::status>("status"),
                     field<&AccessControlResponse::message>("message"),
                     field<&AccessControlResponse::data>("data"),
                     field<&AccessControlResponse::target>("target"))

std::string CallerConstraintData::to_string() const {
    // Only kind 1 looks at `caller_set`; for other kinds its content does not show in the text.
    switch (kind) {
    case 0:
        return "any";
    case 1: {
        std::string out = "set{";
        // Callers are joined in stored order and without quoting; an empty set gives "set{}".
        for (std::size_t i = 0; i < caller_set.size(); ++i) {
            out += i == 0 ? "" : ", ";
            out += caller_set[i];
        }
        return out + "}";
    }
    // `std::to_string` promotes the `std::uint8_t` to an integer, so the kind appears as digits
    // and not as a character.
    default:
        return "unknown(kind=" + std::to_string(kind) + ")";
    }
}

namespace {
// Appends to the caller's string rather than returning one. An empty list gives "[]", and the
// separator goes before every item but the first.
void append_quoted_list(std::string& out, const std::vector<std::string>& items) {
    out += '[';
    for (std::size_t i = 0; i < items.size(); ++i) {
        out += i == 0 ? "" : ", ";
        // Unlike `to_string`, each item goes through the debug form, so the limits of an item stay
        // visible.
        velk::support::append_debug_str(out, items[i]);
    }
    out += ']';
}
} // namespace

// Prints `caller_set` for every kind, for example "CallerConstraintData { kind: 0, caller_set: []
// }".
std::string CallerConstraintData::debug() const {
    std::string out = "CallerConstraintData { kind: " + std::to_string(kind) + ", caller_set: ";
    append_quoted_list(out, caller_set);
    return out + " }";
}

// The text is put together by hand, so a field added to the struct must be added here too. Both
// constraints nest their own `debug()` text.
std::string AccessPolicyData::debug() const {
    return "AccessPolicyData { resource_type: " + std::to_string(resource_type) +
           ", resource_id: " + velk::support::debug_str(resource_id) +
           ", action_type: " + std::to_string(action_type) +
           ", caller_constraint: " + caller_constraint.debug() +
           ", origin_constraint: " + origin_constraint.debug() + " }";
}
} // namespace access_control

namespace logic_storage {
// Covers only the record form of the storage data; `StorageKey` is a bare string with its own
// reader and writer at the end.
ULVO_PROTOCOL_DEFINE(GetLogicStorage, field<&GetLogicStorage::key>("key"),
                     field<&GetLogicStorage::val>("val"))
ULVO_PROTOCOL_DEFINE(LogicStorageResponse, field<&LogicStorageResponse::status>("status"),
                     field<&LogicStorageResponse::message>("message"),
                     field<&LogicStorageResponse::data>("data"))
} // namespace logic_storage

namespace accounts {
// The two data forms share no key, so an object complete for one lacks the required keys of the
// other.
ULVO_PROTOCOL_DEFINE(AccountDetails, field<&AccountDetails::kind>("kind"),
                     field<&AccountDetails::name>("name"))
ULVO_PROTOCOL_DEFINE(KeyValue, field<&KeyValue::key>("key"), field<&KeyValue::val>("val"))
ULVO_PROTOCOL_DEFINE(AccountsResponse, field<&AccountsResponse::status>("status"),
                     field<&AccountsResponse::message>("message"),
                     field<&AccountsResponse::data>("data"))
} // namespace accounts

namespace users {
ULVO_PROTOCOL_DEFINE(UserAddr, field<&UserAddr::username>("username"),
                     field<&UserAddr::address>("address"))
ULVO_PROTOCOL_DEFINE(UserResponse, field<&UserResponse::status>("status"),
                     field<&UserResponse::message>("message"), field<&UserResponse::data>("data"))
} // namespace users

namespace logics {
// The key for `logic_id` differs by record: "logic_id" in `CreateLogic` and `LogicDetails`, but
// "logicID" in `LogicManifestId`. Likewise "manifest" is 64 digits without a prefix in
// `LogicDetails`, and "0x" text of any length in `LogicManifestId`.
ULVO_PROTOCOL_DEFINE(CreateLogic, field<&CreateLogic::logic_id>("logic_id"),
                     field<&CreateLogic::consumed>("consumed"))
ULVO_PROTOCOL_DEFINE(CallSite, field<&CallSite::ptr>("ptr"), field<&CallSite::kind>("kind"),
                     field<&CallSite::sign>("sign"))
ULVO_PROTOCOL_DEFINE(LogicDetails, field<&LogicDetails::name>("name"),
                     field<&LogicDetails::ready>("ready"), field<&LogicDetails::edition>("edition"),
                     field<&LogicDetails::engine>("engine"),
                     field<&LogicDetails::logic_id>("logic_id"),
                     field<&LogicDetails::address>("address"),
                     field<&LogicDetails::manifest, UnprefixedHex>("manifest"),
                     field<&LogicDetails::callsites>("callsites"))
ULVO_PROTOCOL_DEFINE(LogicManifestId, field<&LogicManifestId::logic_id>("logicID"),
                     field<&LogicManifestId::manifest>("manifest"))
ULVO_PROTOCOL_DEFINE(LogicResponse, field<&LogicResponse::status>("status"),
                     field<&LogicResponse::message>("message"), field<&LogicResponse::data>("data"))
} // namespace logics

namespace logic_manifest {
// `CompileRequest` nests a whole `GetEncLogicManifest` under "manifest", so its encoding travels
// with its content.
ULVO_PROTOCOL_DEFINE(GetEncLogicManifest, field<&GetEncLogicManifest::encoding>("encoding"),
                     field<&GetEncLogicManifest::content>("content"))
ULVO_PROTOCOL_DEFINE(CompileRequest, field<&CompileRequest::name>("name"),
                     field<&CompileRequest::manifest>("manifest"))
ULVO_PROTOCOL_DEFINE(LogicManifestResponse, field<&LogicManifestResponse::status>("status"),
                     field<&LogicManifestResponse::message>("message"),
                     field<&LogicManifestResponse::data>("data"))
} // namespace logic_manifest

namespace defaults {
// `GetFuel` needs "fuel" and `GetSender` needs "username" and "address"; these required keys are
// what tells the two forms apart.
ULVO_PROTOCOL_DEFINE(GetFuel, field<&GetFuel::fuel>("fuel"))
ULVO_PROTOCOL_DEFINE(GetSender, field<&GetSender::username>("username"),
                     field<&GetSender::address>("address"))
ULVO_PROTOCOL_DEFINE(DefaultsResponse, field<&DefaultsResponse::status>("status"),
                     field<&DefaultsResponse::message>("message"),
                     field<&DefaultsResponse::data>("data"))
} // namespace defaults

} // namespace ulvo::protocol

// A member of an explicit specialization is defined without a `template <>` line of its own.
void ulvo::protocol::JsonWrite<ulvo::protocol::logic_storage::StorageKey>::write(
    JsonWriter& w, const logic_storage::StorageKey& v) {
    // Big-endian bytes put the most significant digits first and keep leading zeros: 31 is written
    // as "0x", 62 zeros and "1f".
    w.string(prefixed_hex(v.value.to_be_bytes()));
}

velk::support::JsonResult<void>
velk::support::JsonRead<ulvo::protocol::logic_storage::StorageKey>::read(
    JsonReader& r, ulvo::protocol::logic_storage::StorageKey& v) {
    auto text = r.read_string();
    if (!text) {
        return json_fail(std::move(text.error()));
    }
    // A view that is only shortened from the front; `text` has to outlive it.
    std::string_view digits = *text;
    // Strips the lowercase prefix repeatedly, so "0x0x1f" leaves "1f". "0X" is not stripped, and
    // its X is then refused as a digit.
    while (digits.starts_with("0x")) {
        digits.remove_prefix(2);
    }
    // Must come before `pad` is computed, since the unsigned subtraction would wrap for longer
    // input.
    if (digits.size() > 64) {
        return json_fail(r.error("storage key of more than 64 digits"));
    }
    // Zeroed because the loop only sets bits with OR and never touches the padded front. An empty
    // string or a lone "0x" therefore reads as zero.
    std::array<std::uint8_t, 32> bytes{};
    const std::size_t pad = 64 - digits.size();
    for (std::size_t i = 0; i < digits.size(); ++i) {
        // The cast keeps characters above 127 from becoming negative where `char` is signed.
        const int d = hex_digit_value(static_cast<unsigned char>(digits[i]));
        if (d < 0) {
            return json_fail(r.error("invalid character in storage key"));
        }
        // Position among all 64 digits, where even ones are the high half of a byte. For "1f",
        // `pad` is 62: the 1 lands at 62 and puts 0x10 into byte 31, the f at 63 adds 0x0f, giving
        // 0x1f. An odd count works too: "abc" starts at 61, the low half of byte 30.
        const std::size_t at = pad + i;
        bytes[at / 2] |= static_cast<std::uint8_t>(at % 2 == 0 ? d << 4 : d);
    }
    // Assigned only after every digit has been accepted, so a refused key leaves `v` unchanged.
    v.value = zorn::U256::from_be_bytes(bytes);
    return {};
}
