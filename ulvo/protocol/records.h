/*
 * Defines the value types that cross the wire between lab and engine. Families with several answer
 * shapes hold them in a variant called `Data`, which is written without a tag and read by trying
 * its forms in declared order. That order is therefore part of the protocol, and a form that
 * accepts more input belongs after the stricter ones. The record macros only declare the JSON
 * tables, which records.cpp defines. The specializations at the end serve the forms that are bare
 * arrays or strings, and must be seen before those tables are built.
 */
#pragma once

// The JSON records of the engine protocol, one namespace per request family. Every answer
// begins with the envelope: status, optional message, optional family data.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "ulvo/protocol/ids.h"
#include "ulvo/protocol/json.h"
#include "zorn/u256.h"

namespace ulvo::protocol {

namespace primitives {

// All three keys are required on input, so an object lacking one of them does not match this form.
struct GetEngines {
    std::string version;
    std::map<std::string, std::string> engines;
    std::string website;
    bool operator==(const GetEngines&) const = default;
    ULVO_PROTOCOL_RECORD(GetEngines)
};

/// The zorn encoding of a document, written as an array of byte values.
struct Encoded {
    // Written as numbers, for example [1,2,255], where a `ZornBytes` with the same content would
    // be "0x0102ff".
    std::vector<std::uint8_t> bytes;
    bool operator==(const Encoded&) const = default;
};
// Takes any JSON string, whatever its content, and so stops the search before `ErrorHex` is tried.
struct Decoded {
    std::string text;
    bool operator==(const Decoded&) const = default;
};
/// Hex digits of a zorn-encoded error; a string always reads back as `Decoded`.
struct ErrorHex {
    // Kept as text and not checked for hex digits, neither on reading nor on writing.
    std::string text;
    bool operator==(const ErrorHex&) const = default;
};

using Data = std::variant<GetEngines, Encoded, Decoded, ErrorHex>;

} // namespace primitives

struct PrimitivesResponse {
    std::string status;
    std::optional<std::string> message;
    // Comparison includes which form is held: an `ErrorHex` that was written and read back is a
    // `Decoded`, and the two are unequal even with the same text.
    std::optional<primitives::Data> data;
    bool operator==(const PrimitivesResponse&) const = default;
    ULVO_PROTOCOL_RECORD(PrimitivesResponse)
};

namespace environments {
struct Data {
    std::vector<std::string> environments;
    bool operator==(const Data&) const = default;
    ULVO_PROTOCOL_RECORD(Data)
};
} // namespace environments

struct EnvironmentResponse {
    std::string status;
    std::optional<std::string> message;
    // A plain record rather than a variant, so it is read directly, without trying forms on a
    // buffered value.
    std::optional<environments::Data> data;
    bool operator==(const EnvironmentResponse&) const = default;
    ULVO_PROTOCOL_RECORD(EnvironmentResponse)
};

namespace interaction {

struct InteractionRequest {
    std::string name;
    std::string callsite;
    // Required, but may hold no bytes: empty call data travels as "0x".
    ZornBytes calldata;
    std::optional<std::string> sender;
    // Each entry is an array of exactly two, such as ["a",null]; ["a"] alone is refused. A vector,
    // unlike a map, keeps the order given and any repeated name.
    std::vector<std::pair<std::string, std::optional<std::string>>> participants;
    // Empty and 0 are different here: the first is written as null, the second as the number 0.
    std::optional<std::uint64_t> fuel;
    std::optional<std::uint64_t> volume;
    bool operator==(const InteractionRequest&) const = default;
    ULVO_PROTOCOL_RECORD(InteractionRequest)
};

// The initial values serve objects built in code. On input "ok", "fuel" and "error" are all
// required, and only "output" may be left out.
struct ResultData {
    bool ok = false;
    std::uint64_t fuel = 0;
    std::optional<ZornBytes> output;
    // Not optional, so the key is present for a successful result too, with whatever text it
    // holds.
    std::string error;
    bool operator==(const ResultData&) const = default;
    ULVO_PROTOCOL_RECORD(ResultData)
};

struct InvokeDeployEnlist {
    Hash32 ixhash;
    ResultData result;
    bool operator==(const InvokeDeployEnlist&) const = default;
    ULVO_PROTOCOL_RECORD(InvokeDeployEnlist)
};

using Data = std::variant<InvokeDeployEnlist>;

// Used both inside an interaction answer and as the element of the events list, so a change to its
// keys affects both families.
struct Event {
    Hash32 ixhash;
    std::optional<Identifier> address;
    // Travels under the key "logicID", unlike the member's name.
    LogicId logic_id;
    std::vector<Hash32> topics;
    ZornBytes data;
    bool operator==(const Event&) const = default;
    ULVO_PROTOCOL_RECORD(Event)
};

struct InteractionResponse {
    std::string status;
    std::optional<std::string> message;
    // A variant of one form is written just like that form alone; a second form can be added
    // without changing the existing text.
    std::optional<Data> data;
    // This and `events` are the envelope's additions and sit beside `data`, not inside it. When
    // their keys are missing on input, these initial values stand.
    std::uint64_t fuel = 0;
    std::vector<Event> events;
    bool operator==(const InteractionResponse&) const = default;
    ULVO_PROTOCOL_RECORD(InteractionResponse)
};

/// The formatting context of an interaction answer; it carries nothing.
struct FmtContext {};

} // namespace interaction

namespace events {

using Data = std::variant<std::vector<interaction::Event>>;

struct EventsResponse {
    std::string status;
    std::optional<std::string> message;
    // An empty list and no data are different answers: the first is written as [], the second as
    // null.
    std::optional<Data> data;
    bool operator==(const EventsResponse&) const = default;
    ULVO_PROTOCOL_RECORD(EventsResponse)
};

// Empty, and a separate type from the one in `interaction`, so overloads can tell the two families
// apart.
struct FmtContext {};

} // namespace events

namespace access_control {

// `kind` decides whether `caller_set` has a meaning in `to_string`: 0 gives "any", 1 lists the
// set, and other values are reported by number. Reading does not refuse unknown kinds, nor a set
// given along with kind 0.
struct CallerConstraintData {
    std::uint8_t kind = 0;
    std::vector<std::string> caller_set;
    /// "any", "set{a, b}" or "unknown(kind=7)".
    std::string to_string() const;
    // Shows both fields as stored, whatever the kind.
    std::string debug() const;
    bool operator==(const CallerConstraintData&) const = default;
    ULVO_PROTOCOL_RECORD(CallerConstraintData)
};

struct AccessPolicyData {
    std::uint8_t resource_type = 0;
    std::string resource_id;
    std::uint8_t action_type = 0;
    // Caller and origin have the same shape and are told apart only by their keys, so swapping
    // them would compile unnoticed.
    CallerConstraintData caller_constraint;
    CallerConstraintData origin_constraint;
    /// The record name, then every field by name in declared order.
    std::string debug() const;
    bool operator==(const AccessPolicyData&) const = default;
    ULVO_PROTOCOL_RECORD(AccessPolicyData)
};

using Data = std::variant<AccessPolicyData, std::vector<AccessPolicyData>>;

/// Policies by name (target address hex followed by logic address hex).
using NamedPolicies = std::map<std::string, AccessPolicyData>;

struct AccessControlResponse {
    std::string status;
    std::optional<std::string> message;
    // Holds either one policy, written as an object, or a list of them, written as an array.
    std::optional<Data> data;
    // Sits in the envelope beside `data`, so it can be given when there is no data, and is null
    // when empty.
    std::optional<Identifier> target;
    bool operator==(const AccessControlResponse&) const = default;
    ULVO_PROTOCOL_RECORD(AccessControlResponse)
};

} // namespace access_control

namespace logic_storage {

struct GetLogicStorage {
    std::string key;
    std::string val;
    bool operator==(const GetLogicStorage&) const = default;
    ULVO_PROTOCOL_RECORD(GetLogicStorage)
};

/// A storage key: written as "0x" and 64 digits; read after every leading "0x", padded on
/// the left, refusing a non-hex character or more than 64 digits.
struct StorageKey {
    // Held as a number, so keys that differ only in leading zeros or prefix compare equal: "1f"
    // and "0x001f" are the same key.
    zorn::U256 value;
    bool operator==(const StorageKey&) const = default;
};

using Data = std::variant<GetLogicStorage, StorageKey>;

struct LogicStorageResponse {
    std::string status;
    std::optional<std::string> message;
    // An object with "key" and "val" gives `GetLogicStorage`, whose texts are kept as they came. A
    // bare string gives `StorageKey`, and fails the whole read if it is no valid key.
    std::optional<Data> data;
    bool operator==(const LogicStorageResponse&) const = default;
    ULVO_PROTOCOL_RECORD(LogicStorageResponse)
};

} // namespace logic_storage

namespace accounts {

// Both members are required, which keeps a `KeyValue` object from matching this form first.
struct AccountDetails {
    std::string kind;
    std::string name;
    bool operator==(const AccountDetails&) const = default;
    ULVO_PROTOCOL_RECORD(AccountDetails)
};

struct KeyValue {
    std::string key;
    std::string val;
    bool operator==(const KeyValue&) const = default;
    ULVO_PROTOCOL_RECORD(KeyValue)
};

using Data = std::variant<AccountDetails, KeyValue>;

struct AccountsResponse {
    std::string status;
    std::optional<std::string> message;
    // `AccountDetails` is tried before `KeyValue`; their required keys do not overlap, so
    // {"key":"a","val":"b"} falls through to the second.
    std::optional<Data> data;
    bool operator==(const AccountsResponse&) const = default;
    ULVO_PROTOCOL_RECORD(AccountsResponse)
};

} // namespace accounts

namespace memory {
/// The answer of the lab's memory commands; it never travels as JSON.
struct MemoryResponse {};
} // namespace memory

namespace users {

struct UserAddr {
    std::string username;
    // Parsed while reading, so a malformed address makes this form fail, not just the field.
    Identifier address;
    bool operator==(const UserAddr&) const = default;
    ULVO_PROTOCOL_RECORD(UserAddr)
};

using Data = std::variant<UserAddr, std::map<std::string, Identifier>>;

struct UserResponse {
    std::string status;
    std::optional<std::string> message;
    // `UserAddr` is tried first because the map accepts arbitrary names as keys. An empty object
    // lacks the required keys of `UserAddr` and reads as an empty map.
    std::optional<Data> data;
    bool operator==(const UserResponse&) const = default;
    ULVO_PROTOCOL_RECORD(UserResponse)
};

} // namespace users

namespace logics {

struct CreateLogic {
    LogicId logic_id;
    // Required on input, and the key that sets this form apart from `LogicDetails`, which also has
    // "logic_id".
    std::uint64_t consumed = 0;
    bool operator==(const CreateLogic&) const = default;
    ULVO_PROTOCOL_RECORD(CreateLogic)
};

struct CallSite {
    // Written as a JSON number, not as hex text.
    std::uint64_t ptr = 0;
    std::string kind;
    std::string sign;
    bool operator==(const CallSite&) const = default;
    ULVO_PROTOCOL_RECORD(CallSite)
};

// Every key is required when read; the initial values only matter for objects built in code.
struct LogicDetails {
    std::string name;
    bool ready = false;
    std::uint32_t edition = 0;
    std::string engine;
    LogicId logic_id;
    Identifier address;
    // The exception among the hashes: written without "0x" through `UnprefixedHex`, and read with
    // or without it.
    Hash32 manifest;
    // Call sites by name; the map sorts them, so the output order is that of the names and not of
    // `ptr`.
    std::map<std::string, CallSite> callsites;
    bool operator==(const LogicDetails&) const = default;
    ULVO_PROTOCOL_RECORD(LogicDetails)
};

struct LogicManifestId {
    LogicId logic_id;
    // Bytes of any length here, whereas the member of the same name in `LogicDetails` is a 32-byte
    // hash.
    ZornBytes manifest;
    bool operator==(const LogicManifestId&) const = default;
    ULVO_PROTOCOL_RECORD(LogicManifestId)
};

using Data = std::variant<CreateLogic, LogicDetails, std::map<std::string, LogicManifestId>>;

struct LogicResponse {
    std::string status;
    std::optional<std::string> message;
    // The forms go from strict to open: `CreateLogic`, then `LogicDetails`, then a map with
    // arbitrary keys. Details lack "consumed" and so pass on to the second form; {} satisfies
    // neither record and becomes an empty map.
    std::optional<Data> data;
    bool operator==(const LogicResponse&) const = default;
    ULVO_PROTOCOL_RECORD(LogicResponse)
};

} // namespace logics

namespace logic_manifest {

struct GetEncLogicManifest {
    std::string encoding;
    // Carried as plain text whatever `encoding` says; nothing here decodes it or checks that the
    // two agree.
    std::string content;
    bool operator==(const GetEncLogicManifest&) const = default;
    ULVO_PROTOCOL_RECORD(GetEncLogicManifest)
};

struct CompileRequest {
    std::string name;
    // Nested under its own key, as in {"name":"a","manifest":{"encoding":"b","content":"c"}}.
    GetEncLogicManifest manifest;
    bool operator==(const CompileRequest&) const = default;
    ULVO_PROTOCOL_RECORD(CompileRequest)
};

using Data = std::variant<GetEncLogicManifest>;

struct LogicManifestResponse {
    std::string status;
    std::optional<std::string> message;
    std::optional<Data> data;
    bool operator==(const LogicManifestResponse&) const = default;
    ULVO_PROTOCOL_RECORD(LogicManifestResponse)
};

} // namespace logic_manifest

namespace defaults {

struct GetFuel {
    std::uint64_t fuel = 0;
    bool operator==(const GetFuel&) const = default;
    ULVO_PROTOCOL_RECORD(GetFuel)
};

struct GetSender {
    std::string username;
    Identifier address;
    bool operator==(const GetSender&) const = default;
    ULVO_PROTOCOL_RECORD(GetSender)
};

using Data = std::variant<GetFuel, GetSender>;

struct DefaultsResponse {
    std::string status;
    std::optional<std::string> message;
    // {"fuel":5} matches `GetFuel` at once; a sender object has no "fuel" and goes on to
    // `GetSender`.
    std::optional<Data> data;
    bool operator==(const DefaultsResponse&) const = default;
    ULVO_PROTOCOL_RECORD(DefaultsResponse)
};

} // namespace defaults

} // namespace ulvo::protocol

// Union forms that are no records of their own.
template <> struct ulvo::protocol::JsonWrite<ulvo::protocol::primitives::Encoded> {
    static void write(JsonWriter& w, const primitives::Encoded& v) {
        // Hands over to the vector writer, which puts out one number per byte.
        JsonWrite<std::vector<std::uint8_t>>::write(w, v.bytes);
    }
};
template <> struct ulvo::protocol::JsonWrite<ulvo::protocol::primitives::Decoded> {
    static void write(JsonWriter& w, const primitives::Decoded& v) { w.string(v.text); }
};
template <> struct ulvo::protocol::JsonWrite<ulvo::protocol::primitives::ErrorHex> {
    // Written as it stands: no "0x" is added.
    static void write(JsonWriter& w, const primitives::ErrorHex& v) { w.string(v.text); }
};
template <> struct velk::support::JsonRead<ulvo::protocol::primitives::Encoded> {
    static JsonResult<void> read(JsonReader& r, ulvo::protocol::primitives::Encoded& v) {
        return JsonRead<std::vector<std::uint8_t>>::read(r, v.bytes);
    }
};
template <> struct velk::support::JsonRead<ulvo::protocol::primitives::Decoded> {
    static JsonResult<void> read(JsonReader& r, ulvo::protocol::primitives::Decoded& v) {
        return r.read_string_into(v.text);
    }
};
// The variant reader needs a `JsonRead` for each of its forms, so this one must exist even though
// `Decoded` takes the strings first.
template <> struct velk::support::JsonRead<ulvo::protocol::primitives::ErrorHex> {
    static JsonResult<void> read(JsonReader& r, ulvo::protocol::primitives::ErrorHex& v) {
        return r.read_string_into(v.text);
    }
};
// Only declared here, with the bodies in records.cpp. The declarations must be visible wherever a
// `StorageKey` is read or written, because a specialization has to be declared before its first
// use.
template <> struct ulvo::protocol::JsonWrite<ulvo::protocol::logic_storage::StorageKey> {
    static void write(JsonWriter& w, const logic_storage::StorageKey& v);
};
template <> struct velk::support::JsonRead<ulvo::protocol::logic_storage::StorageKey> {
    static JsonResult<void> read(JsonReader& r, ulvo::protocol::logic_storage::StorageKey& v);
};
