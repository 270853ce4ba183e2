/*
 * Generates the message kinds from one macro list, which keeps an entry's name, its flag and its
 * template together. A Message pairs a kind with an optional payload, and text() puts that payload
 * into the kind's template; the free function message() does both steps in one call. The texts
 * namespace holds patterns outside the list, meant for fill(). The two routes differ: text()
 * repeats one payload in every placeholder, while fill() hands out its arguments from left to
 * right.
 */
#pragma once

// The engine's error catalogue and the plain failure texts of the environment operations.
// The lab shows these texts unchanged, so their wording (odd spelling included) is interface.

#include <cstdint>
#include <string>
#include <string_view>

namespace ulvo::engine {

// name, carries a text, display text ("{}" and "{0}" both stand for the text).
#define ULVO_ENGINE_MESSAGES(X)                                                                    \
    X(AccountNotFound, false, "account not found")                                                 \
    X(AssetAlreadyCreated, false, "asset already created")                                         \
    X(CallsiteNotFound, false, "callsite not found on logic")                                      \
    X(EmptyRequestBody, false, "empty request body")                                               \
    X(EnvironmentNotFound, false, "environment not found")                                         \
    X(ExecutionError, true, "internal error in execution: {}")                                     \
    X(InvalidAccountRequest, false,                                                                \
      "invalid account request: has to be in form <account_address>/storage/<storage_key>/"        \
      "<number>")                                                                                  \
    X(InvalidLogicsRequest, false,                                                                 \
      "invalid logics request: has to be in form <logic_name>/manifest/<encoding>")                \
    X(InvalidCallsiteKind, true, "invalid callsite kind: {}")                                      \
    X(InvalidEncoding, false, "invalid encoding")                                                  \
    X(InvalidJsonRequest, true, "invalid JSON request: {}")                                        \
    X(InvalidLength, false, "invalid length")                                                      \
    X(InvalidUser, true, "invalid user '{}': not a registered user or a compiled logic")           \
    X(UnregisteredUser, true, "invalid user '{}': not a registered user")                          \
    X(LogicAlreadyDeployed, false, "logic is already deployed")                                    \
    X(LogicNotFound, false, "logic not found")                                                     \
    X(LogicNotReady, false, "logic is not ready. must be deployed first")                          \
    X(MalformedManifest, true, "malformed manifest: {}")                                           \
    X(MissingUsername, false, "missing username")                                                  \
    X(NotImplemented, false, "not implemented")                                                    \
    X(SenderNotConfigured, false, "sender not configured for environment")                         \
    X(TooManyArguments, false, "too many arguments")                                               \
    X(UserAlreadyExists, false, "user already exists")                                             \
    X(UserNotFound, false, "user not found")                                                       \
    X(ValueNotFound, false, "value not found")                                                     \
    X(InvalidHex, true, "invalid hex: {}")                                                         \
    X(WriteLockError, true, "write lock error: {}")                                                \
    X(AccessPolicyExists, false, "access policy already exists; wipe it before granting again")    \
    X(NoMatchingAccessPolicy, false, "no matching access policy found")                            \
    X(UnknownCaller, true, "unknown caller '{}': callers must be compiled logics")                 \
    X(CallerIsUser, true,                                                                          \
      "invalid caller '{}': callers must be compiled logics, but '{0}' is a registered user")      \
    X(UnknownOrigin, true, "unknown origin '{}': origins must be registered users")                \
    X(OriginIsLogic, true,                                                                         \
      "invalid origin '{}': origins must be registered users, but '{0}' is a compiled logic")      \
    X(PolicyOwnerIsLogic, true,                                                                    \
      "invalid user '{}': access policies are owned by registered users, but '{0}' is a compiled " \
      "logic")

// Holds the payload unformatted until text() is called, so callers can still test kind() or read
// payload() without parsing a sentence.
class Message {
public:
    // The values are numbered from 0 in list order and index the table in message.cpp directly.
    // Inserting an entry in the middle renumbers the ones after it, which matters to code that
    // stores the number. One byte leaves room for 256 kinds.
    enum class Kind : std::uint8_t {
#define ULVO_ENGINE_MESSAGE_KIND(name, text, display) name,
        ULVO_ENGINE_MESSAGES(ULVO_ENGINE_MESSAGE_KIND)
#undef ULVO_ENGINE_MESSAGE_KIND
    };
    // Must equal the number of entries in the list, because it sizes the table. With a smaller
    // number the table has too many initializers and does not compile; with a larger one it
    // compiles, but ends in empty rows that belong to no kind. Raise it by one with each new
    // entry.
    static constexpr std::size_t count = 34;

    // The payload is taken by value and moved, so a temporary string costs no copy. Being
    // explicit, the constructor keeps a bare Kind from turning into a Message by itself. A kind
    // whose template has no placeholder keeps its payload, but text() does not show it.
    explicit Message(Kind kind, std::string payload = {})
        : kind_(kind), payload_(std::move(payload)) {}

    Kind kind() const {
        return kind_;
    }
    // The reference points into this Message and must not outlive it.
    const std::string& payload() const {
        return payload_;
    }
    // The display text with the payload in every placeholder.
    std::string text() const;

    // The row of a variant: its name, whether it carries a text, its template.
    static std::string_view name(Kind kind);
    // Reports the flag from the list. text() does not consult it: whether the payload appears
    // depends on the placeholders in the template alone, so flag and template have to be kept in
    // step by hand.
    static bool carries_text(Kind kind);
    // Views a string literal, so the result stays valid for the whole run of the program. The
    // placeholders are still in it, for example "invalid hex: {}".
    static std::string_view display_template(Kind kind);

private:
    Kind kind_;
    std::string payload_;
};

// The display text of a variant.
inline std::string message(Message::Kind kind, std::string payload = {}) {
    // Example: UnknownCaller with the payload "nobody" gives "unknown caller 'nobody': callers
    // must be compiled logics".
    return Message(kind, std::move(payload)).text();
}

// Failure texts of the environment operations that are not catalogue messages.
namespace texts {
// These patterns use "{}" only. fill() does not know the "{0}" form and would copy it as it
// stands.
inline constexpr std::string_view user_exists = "user {} already exists";
inline constexpr std::string_view logic_exists = "logic {} already exists";
inline constexpr std::string_view account_exists = "account {} already exists";
inline constexpr std::string_view invalid_logic = "invalid logic '{}'";
inline constexpr std::string_view expected_32_bytes = "expected 32-byte hex number";
inline constexpr std::string_view slice_to_array = "could not convert slice to array";
inline constexpr std::string_view calldata_not_document =
    "could not decode calldata into zorn document";
inline constexpr std::string_view too_many_inputs =
    "invalid calldata for callsite '{}': too many input values";
// Takes two values in this order: the callsite, then the input whose data is missing. Swapping the
// arguments of fill() still compiles, but names the wrong thing in each place.
inline constexpr std::string_view missing_input =
    "invalid calldata for callsite '{}': missing data for '{}'";
// Ends in "decode to " with a trailing space, so the filled text is the start of a sentence that
// still needs its last part appended.
inline constexpr std::string_view malformed_input =
    "invalid calldata for callsite '{}': malformed data for '{}': data does not decode to ";
inline constexpr std::string_view unknown_participant = "unknown participant {}";
inline constexpr std::string_view asset_not_document =
    "could not decode asset description into zorn document";
// The asset creation tests expect this text for a decimals value of the wrong type as well as for
// a bad symbol.
inline constexpr std::string_view asset_symbol = "could not decode asset symbol";
inline constexpr std::string_view asset_manager = "could not decode asset manager";
inline constexpr std::string_view asset_max_supply = "could not decode max_supply symbol";
inline constexpr std::string_view asset_enable_events = "could not decode enable_events symbol";
inline constexpr std::string_view asset_unknown_parameter = "unknown asset descriptor parameter {}";
inline constexpr std::string_view missing_symbol = "missing symbol definition";
inline constexpr std::string_view missing_decimals = "missing decimals definition";
inline constexpr std::string_view too_many_decimals = "too many decimals";
inline constexpr std::string_view missing_manager = "missing manager definition";
inline constexpr std::string_view missing_max_supply = "missing max_supply definition";
inline constexpr std::string_view missing_enable_events = "missing enable_events definition";
inline constexpr std::string_view snapshot_undecodable =
    "failed to decode environment snapshot: {}";
// The logic comes first and the decoding error second; the descriptor text below keeps the same
// order.
inline constexpr std::string_view manifest_undecodable =
    "failed to decode manifest for logic '{}': {}";
inline constexpr std::string_view descriptor_undecodable =
    "failed to decode asset descriptor for '{}': {}";
inline constexpr std::string_view disk_undecodable = "failed to decode disk: {}";
inline constexpr std::string_view asset_object_undecodable = "failed to decode asset object: {}";
} // namespace texts

// Fills the "{}" placeholders of a text in order.
std::string fill(std::string_view pattern, std::string_view a);
// The two-value form does the work, and the one-value form calls it with an empty b. A pattern
// with two placeholders filled with one value therefore loses the second placeholder and shows
// nothing in its place.
std::string fill(std::string_view pattern, std::string_view a, std::string_view b);

} // namespace ulvo::engine
