/*
 * Models each command's answer as its own type and gathers them in one variant, which ActionSchema
 * wraps. Most kinds pair a protocol record with a context of names the lab supplies. An engine's
 * JSON text goes through deserialize_json, which fills only the record; the caller then sets the
 * context through value() or get_if() before display() picks the formatter. Kinds made locally are
 * passed straight to the constructor.
 */
#pragma once

// The answer of one lab command: which kind it is, the record the engine (or a local
// procedure) produced, and the names the lab adds for printing.

#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include <tl/expected.hpp>

#include "ulvo/protocol/records.h"
#include "velklab/res_handlers/errors.h"

namespace velklab {

namespace proto = ulvo::protocol;

// The context fields are optional because decoding leaves them unset. Most formatters print a
// missing text as empty.
struct UsersContext {
    std::optional<std::string> username;
};
struct LogicsContext {
    std::optional<std::string> logic_name;
};
struct DefaultsContext {
    // SetDefaultFuel prints this value on success, and 0 when it is absent.
    std::optional<std::uint64_t> fuel;
    std::optional<std::string> sender;
};
struct EnvironmentContext {
    // Besides naming the environment in messages, this picks the entry that GetEnvList marks with
    // a star.
    std::optional<std::string> env_name;
    std::optional<std::string> config;
};
struct AccessContext {
    std::optional<std::string> logic_name;
    std::optional<std::string> target;
};
// Lets kinds without extra names still fit the Answer template, and so stay decodable.
struct NoContext {};

/// A memory variable as the lab shows it; never decoded from an engine answer.
struct MemoryRecord {
    std::optional<std::string> name;
    std::optional<std::string> value;
};

// The two aliases are what DecodableAnswer looks for, and they let deserialize_json find the
// record type from the kind alone.
template <class Ctx, class Rec> struct Answer {
    using Context = Ctx;
    using Response = Rec;
    Ctx context{};
    Rec response{};
};

using UsersAnswer = Answer<UsersContext, proto::users::UserResponse>;
using LogicsAnswer = Answer<LogicsContext, proto::logics::LogicResponse>;
using DefaultsAnswer = Answer<DefaultsContext, proto::defaults::DefaultsResponse>;
using EnvironmentAnswer = Answer<EnvironmentContext, proto::EnvironmentResponse>;
using AccessAnswer = Answer<AccessContext, proto::access_control::AccessControlResponse>;
using StorageAnswer = Answer<NoContext, proto::logic_storage::LogicStorageResponse>;
using PrimitivesAnswer = Answer<NoContext, proto::PrimitivesResponse>;

// Several kinds share one record type, so each gets its own struct. That is what lets overload
// resolution choose a formatter and lets get_if tell the kinds apart; plain aliases would be the
// same type.
struct GetUsersDetails : UsersAnswer {};
struct GetUsers : UsersAnswer {};
struct WipeUsers : UsersAnswer {};
struct WipeUsersDetails : UsersAnswer {};
struct RegisterUser : UsersAnswer {};
struct GetLogics : LogicsAnswer {};
struct GetLogicDetails : LogicsAnswer {};
struct CreateLogic : LogicsAnswer {};
struct WipeLogicDetails : LogicsAnswer {};
struct WipeLogics : LogicsAnswer {};
struct GetDefaultSender : DefaultsAnswer {};
struct WipeDefaultSender : DefaultsAnswer {};
struct SetDefaultSender : DefaultsAnswer {};
struct GetDefaultFuel : DefaultsAnswer {};
struct SetDefaultFuel : DefaultsAnswer {};
struct GetEnvList : EnvironmentAnswer {};
struct SetEnvDetails : EnvironmentAnswer {};
struct WipeEnvDetails : EnvironmentAnswer {};
struct GetEventsByFilter : Answer<NoContext, proto::events::EventsResponse> {};
struct InvokeDeployEnlist : Answer<NoContext, proto::interaction::InteractionResponse> {};
struct NoOutput {};
/// Built locally; its data is the storage key.
struct GetStorageKey {
    // Held directly instead of through Answer, so this kind has no Context alias and doesn't
    // satisfy DecodableAnswer.
    proto::logic_storage::LogicStorageResponse response;
};
struct GetObserveStorageKey : StorageAnswer {};
struct GrantStorageMutate : AccessAnswer {};
struct WipeStorageMutate : AccessAnswer {};
struct GetStorageMutate : AccessAnswer {};
struct GetEncLogicManifest : Answer<NoContext, proto::logic_manifest::LogicManifestResponse> {};
struct GetEngines : PrimitivesAnswer {};
struct DocEncode : PrimitivesAnswer {};
struct DocDecode : PrimitivesAnswer {};
struct ErrDecode : PrimitivesAnswer {};
struct GetMemVar {
    MemoryRecord memory;
};
struct SetMemVar {
    MemoryRecord memory;
};
struct WipeMemVar {
    MemoryRecord memory;
};

using ActionVariant =
    std::variant<GetUsersDetails, GetUsers, WipeUsers, WipeUsersDetails, RegisterUser, GetLogics,
                 GetLogicDetails, CreateLogic, WipeLogicDetails, WipeLogics, GetDefaultSender,
                 WipeDefaultSender, SetDefaultSender, GetDefaultFuel, SetDefaultFuel, GetEnvList,
                 SetEnvDetails, WipeEnvDetails, GetEventsByFilter, InvokeDeployEnlist, NoOutput,
                 GetStorageKey, GetObserveStorageKey, GrantStorageMutate, WipeStorageMutate,
                 GetStorageMutate, GetEncLogicManifest, GetEngines, DocEncode, DocDecode, ErrDecode,
                 GetMemVar, SetMemVar, WipeMemVar>;

/// A variant that an engine answer decodes into: one whose record is a protocol record.
template <class V>
concept DecodableAnswer = requires {
    typename V::Context;
    typename V::Response;
    V::Response::json_record();
}
&&std::derived_from<V, Answer<typename V::Context, typename V::Response>>;

// Holds exactly one kind of answer. There is no default constructor, so an instance starts from a
// concrete answer.
class ActionSchema {
public:
    // The constraint keeps this template from taking another ActionSchema, which would otherwise
    // win over the copy constructor for a non-const argument. It isn't explicit, so an answer
    // converts implicitly.
    template <class V>
    requires std::is_constructible_v<ActionVariant, V&&> ActionSchema(V&& v)
        : value_(std::forward<V>(v)) {}

    /// Decodes an answer text as the variant's record, with an empty context.
    template <DecodableAnswer V>
    static tl::expected<ActionSchema, LabError> deserialize_json(std::string_view text) {
        // A parse failure comes back as a LabError in the expected, not as an exception from this
        // function.
        auto record = velk::support::json_from_text<typename V::Response>(text);
        if (!record) {
            return tl::unexpected(decode_failure(record.error()));
        }
        // The kind is chosen by the caller through V, not detected from the text, so kinds that
        // share a record type decode the same text equally well.
        V v;
        v.response = std::move(*record);
        return ActionSchema(std::move(v));
    }

    /// The formatter's text, nothing added.
    std::string display() const;

    const ActionVariant& value() const { return value_; }
    ActionVariant& value() { return value_; }
    // Gives null when another kind is held. The pointer refers into this object, so it must not be
    // used after the object is gone or has been given a different kind.
    template <class V> V* get_if() { return std::get_if<V>(&value_); }
    template <class V> const V* get_if() const { return std::get_if<V>(&value_); }

private:
    // Doesn't depend on V, so its body can stay out of the header while the decoding template
    // calls it.
    static LabError decode_failure(const velk::support::JsonError& error);

    ActionVariant value_;
};

std::ostream& operator<<(std::ostream& out, const ActionSchema& answer);

} // namespace velklab
