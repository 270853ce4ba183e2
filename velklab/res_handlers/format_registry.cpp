// Users, logics, defaults and environments.

#include <algorithm>
#include <vector>

#include "velklab/aesthetics/colours.h"
#include "velklab/res_handlers/formatters.h"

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
namespace users = proto::users;
namespace logics = proto::logics;
namespace defaults = proto::defaults;

namespace detail {

std::string red(std::string_view text) {
    return aesthetics::paint(RED, text);
}
std::string green(std::string_view text) {
    return aesthetics::paint(GREEN, text);
}

// With no message the text is the bare "error: " prefix. Callers that want a fuller sentence in
// that case use error_or.
std::string error_line(const std::optional<std::string>& message) {
    return cat({RED, "error: ", message ? std::string_view(*message) : "", RESET});
}

std::string error_or(const std::optional<std::string>& message, std::string_view fallback) {
    return message ? error_line(message) : red(fallback);
}

} // namespace detail

namespace {

// cat takes views, and address.to_string() is a temporary. It lives until the end of the full
// expression, by which time cat has copied the characters into its own string.
std::string user_line(std::string_view name, const proto::Identifier& address) {
    return cat({GREEN, name, RESET, " [", address.to_string(), "]"});
}

} // namespace

// ---- Users ------------------------------------------------------------------------------

std::string format(const GetUsers& a) {
    using Map = std::map<std::string, proto::Identifier>;
    // The data alone decides here; status and message are not read. data_as gives null both for
    // absent data and for data of another shape, so the two share one error text.
    const auto* map = data_as<Map>(a.response.data);
    if (map == nullptr) {
        return red("Unexpected data format for get users");
    }
    if (map->empty()) {
        return red("no users registered");
    }
    detail::Lines lines; // the map holds its names in byte order
    for (const auto& [name, address] : *map) {
        lines.add(user_line(name, address));
    }
    return lines.take();
}

// Absent data and data of the wrong shape are told apart: the first means the user was not found,
// the second that the answer isn't a single user record. The status plays no part.
std::string format(const GetUsersDetails& a) {
    if (!a.response.data) {
        return red("user not found");
    }
    if (const auto* user = data_as<users::UserAddr>(a.response.data)) {
        return user_line(user->username, user->address);
    }
    return red("Unexpected data format for get user details");
}

std::string format(const WipeUsers& a) {
    return succeeded(a.response.status) ? green("All Users Wiped !!!")
                                        : red("Failed to wipe all users");
}

// The name comes from the context, which the lab fills in, not from the response. Without a
// username the sentence prints with an empty name.
std::string format(const WipeUsersDetails& a) {
    if (succeeded(a.response.status)) {
        return cat({GREEN, text_or_empty(a.context.username), RESET, " user Wiped!"});
    }
    return error_or(a.response.message, "Failed to wipe user");
}

// Three outcomes: a failed status prints the error line, a user record prints the new address, and
// success without such a record is reported as a name that already exists.
std::string format(const RegisterUser& a) {
    if (!succeeded(a.response.status)) {
        return error_line(a.response.message);
    }
    if (const auto* user = data_as<users::UserAddr>(a.response.data)) {
        return cat({"user ", GREEN, user->username, RESET, " registered with address: ", GREEN,
                    user->address.to_string(), RESET});
    }
    return cat({RED, "user ", text_or_empty(a.context.username), " already exists", RESET});
}

// ---- Logics -----------------------------------------------------------------------------

std::string format(const GetLogics& a) {
    // A failure without a message falls through, so the data check below chooses the text.
    if (!succeeded(a.response.status) && a.response.message) {
        return error_line(a.response.message);
    }
    using Map = std::map<std::string, logics::LogicManifestId>;
    const auto* map = data_as<Map>(a.response.data);
    if (map == nullptr) {
        return red("No logic data available");
    }
    if (map->empty()) {
        return red("no logics compiled");
    }
    detail::Lines lines;
    // The number is the entry's position in the map's name order, counted from 0. It is not a
    // stored identifier, and a new name that sorts earlier shifts the ones after it.
    std::size_t index = 0;
    for (const auto& [name, entry] : *map) {
        lines.add(cat({"[", std::to_string(index++), "] ", GREEN, name, RESET, " [",
                       entry.logic_id.identifier().to_string(), "]"}));
    }
    return lines.take();
}

std::string format(const GetLogicDetails& a) {
    // As in GetLogics, only a failure that brings a message ends here; otherwise the presence of
    // details decides.
    if (!succeeded(a.response.status) && a.response.message) {
        return error_line(a.response.message);
    }
    const auto* d = data_as<logics::LogicDetails>(a.response.data);
    if (d == nullptr) {
        return red("No logic details available");
    }
    // Neither flag is read from the record; both are derived from the callsites. One "deploy" site
    // is enough for persistent and one "enlist" site for ephemeral, so a logic with a deploy but
    // no enlist shows Persistent true and Ephemeral false. With no callsites both stay false.
    bool persistent = false;
    bool ephemeral = false;
    for (const auto& [name, site] : d->callsites) {
        persistent = persistent || site.kind == "deploy";
        ephemeral = ephemeral || site.kind == "enlist";
    }
    // The views point at string literals, which last for the whole program, so they can be
    // returned and passed to cat without owning anything.
    auto flag = [](bool b) { return b ? std::string_view("true") : std::string_view("false"); };
    detail::Lines lines;
    lines.add(
        cat({"===== [ ", GREEN, d->name, RESET, " ] [Address: ", d->address.to_string(), "]"}));
    lines.add(cat(
        {"[Edition: ", std::to_string(d->edition), "] [Logic ID: ", d->logic_id.to_string(), "]"}));
    lines.add(cat({"[Engine: ", d->engine, "] [Manifest: ", d->manifest.to_string(), "]"}));
    lines.add(cat({"[Ready: ", GREEN, flag(d->ready), RESET, "] [Persistent: ", GREEN,
                   flag(persistent), RESET, "] [Ephemeral: ", GREEN, flag(ephemeral), RESET, "]"}));
    lines.add(cat({"===== [", GREEN, "Endpoints", RESET, "]"}));
    std::size_t index = 0;
    // The signature follows the name with no separator, so any spacing or brackets must come from
    // site.sign itself. The index restarts at 0 for each logic.
    for (const auto& [name, site] : d->callsites) {
        lines.add(cat({"[", std::to_string(index++), "] ", site.kind, " ", name, site.sign}));
    }
    lines.add("=====");
    return lines.take();
}

// The printed name is the one in the context, while the id and the fuel consumed come from the
// response. Success without a CreateLogic record ends in the last, red line.
std::string format(const CreateLogic& a) {
    if (!succeeded(a.response.status)) {
        return error_line(a.response.message);
    }
    if (const auto* c = data_as<logics::CreateLogic>(a.response.data)) {
        return cat({"logic ", GREEN, "'", text_or_empty(a.context.logic_name), "'", RESET, " [",
                    c->logic_id.identifier().to_string(), "] compiled with ", GREEN,
                    std::to_string(c->consumed), RESET, " FUEL"});
    }
    return red("Failed to create logic");
}

std::string format(const WipeLogicDetails& a) {
    if (succeeded(a.response.status)) {
        return green("Logic Wiped!");
    }
    if (a.response.message) {
        return cat({RED, "error: Failed to wipe logic", *a.response.message, RESET});
    }
    return red("Failed to wipe logic");
}

// The success text is fixed; on failure the response's message is passed on through error_line.
std::string format(const WipeLogics& a) {
    return succeeded(a.response.status) ? green("All Logics Wiped !!!")
                                        : error_line(a.response.message);
}

// ---- Defaults ---------------------------------------------------------------------------

namespace {

// Getters and setters share this sentence, so reading a default and changing it print the same
// text. The result owns its characters, which lets callers pass a temporary such as
// std::to_string(...) as the value.
std::string default_is(std::string_view what, std::string_view value) {
    return cat({"default ", GREEN, what, RESET, " is set to ", GREEN, value, RESET});
}

} // namespace

// A failed status and a successful answer without a fuel record get different texts, so the two
// cases can be told apart in the output.
std::string format(const GetDefaultFuel& a) {
    if (!succeeded(a.response.status)) {
        return error_or(a.response.message, "An error occurred while getting default fuel");
    }
    if (const auto* f = data_as<defaults::GetFuel>(a.response.data)) {
        return default_is("basefuel", std::to_string(f->fuel));
    }
    return red("No default fuel information available");
}

std::string format(const SetDefaultFuel& a) {
    if (succeeded(a.response.status)) {
        // Echoes the value held in the context rather than one read back from the response. An
        // absent fuel prints as 0.
        return default_is("basefuel", std::to_string(a.context.fuel.value_or(0)));
    }
    return error_or(a.response.message, "Failed to set default basefuel");
}

std::string format(const GetDefaultSender& a) {
    if (!succeeded(a.response.status)) {
        return error_or(a.response.message, "An error occurred while getting default sender");
    }
    if (const auto* s = data_as<defaults::GetSender>(a.response.data)) {
        // An empty username in a successful answer stands for a sender that was never set. It is
        // caught here so that the sentence below isn't printed with a blank value.
        if (s->username.empty()) {
            return red("default sender is not configured for environment");
        }
        return default_is("sender", s->username);
    }
    return red("No default sender information available");
}

// Like the fuel setter, this prints the context's sender and doesn't look at the response data.
std::string format(const SetDefaultSender& a) {
    if (succeeded(a.response.status)) {
        return default_is("sender", text_or_empty(a.context.sender));
    }
    return error_or(a.response.message, "Failed to set default sender");
}

// The success sentence names no old value, because neither the context nor the data is consulted.
std::string format(const WipeDefaultSender& a) {
    if (succeeded(a.response.status)) {
        return cat({"default ", GREEN, "sender", RESET, " is unset"});
    }
    return error_or(a.response.message, "Failed to unset default sender");
}

// ---- Environments -----------------------------------------------------------------------

std::string format(const GetEnvList& a) {
    // This record's data is a single type rather than a variant, so a presence check is enough and
    // data_as isn't used. The status is not read.
    if (!a.response.data) {
        return red("Unexpected data format for environment list");
    }
    // An empty list of environments gives an empty text, not an error.
    detail::Lines lines;
    for (const auto& name : a.response.data->environments) {
        // The reference is to the shared output buffer, and the pieces appended below form one
        // line. They must all be added before the next call to next().
        auto& line = lines.next();
        line += ' ';
        line += name;
        // The optional is tested before it is dereferenced. With env_name "test", the names "main"
        // and "test" print as " main" and " test*", the star in green. Without a name in the
        // context no entry is marked.
        if (a.context.env_name && name == *a.context.env_name) {
            line += GREEN;
            line += '*';
            line += RESET;
        }
    }
    return lines.take();
}

// Both names come from the context, so an absent one leaves a gap between the colour codes instead
// of failing.
std::string format(const SetEnvDetails& a) {
    if (succeeded(a.response.status)) {
        return cat({"environment ", GREEN, text_or_empty(a.context.env_name), RESET, " created on ",
                    GREEN, text_or_empty(a.context.config), RESET, " config"});
    }
    return error_or(a.response.message, "Failed to create environment");
}

// A failure without a message is taken to mean that the environment doesn't exist, and the text
// then names it from the context. With a message, that message is shown instead.
std::string format(const WipeEnvDetails& a) {
    if (succeeded(a.response.status)) {
        return cat({"environment ", GREEN, text_or_empty(a.context.env_name), RESET,
                    " deleted from ", GREEN, text_or_empty(a.context.config), RESET, " config"});
    }
    if (a.response.message) {
        return error_line(a.response.message);
    }
    return cat({RED, "environment ", text_or_empty(a.context.env_name), " doesn't exist", RESET});
}

} // namespace velklab
