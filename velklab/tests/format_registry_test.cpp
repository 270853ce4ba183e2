// Users, logics, defaults and environments as the lab prints them.
#include <gtest/gtest.h>

#include "lab_text.h"
#include "session_fixture.h"
#include "velklab/res_handlers/formatters.h"

namespace velklab {
namespace {

using namespace velklab::testing;
namespace users = proto::users;
namespace logics = proto::logics;
namespace defaults = proto::defaults;

/// A logic id of one repeated byte after the prefix byte 0x01.
proto::LogicId prefixed_logic_id(std::uint8_t b) {
    // The rest of the id keeps the repeated byte, so text that wrongly includes the first byte
    // differs visibly from text that leaves it out.
    auto id = logic_id(b);
    id.bytes[0] = 0x01;
    return id;
}

// Builds an answer of type V with a default context; rows that need a user, logic or sender name
// add it afterwards. V is named by the caller while Data is deduced from the argument, which is
// why the tests pass a typed empty optional such as nodata: a bare {} would give the compiler
// nothing to deduce from.
template <class V, class Data>
V answer(std::string status, std::optional<std::string> message, std::optional<Data> data) {
    V v;
    v.response.status = std::move(status);
    v.response.message = std::move(message);
    // Without data the response field stays as V's default left it, which the tables treat as no
    // data.
    if (data) {
        v.response.data = std::move(*data);
    }
    return v;
}

const std::optional<std::string> none;
const std::string A1 = hexrep("a1", 32);
const std::string B2 = hexrep("b2", 32);

TEST(LabFormatUsers, Table) {
    using Map = std::map<std::string, proto::Identifier>;
    using Data = users::Data;
    // The record and the map are two alternatives of the same Data type. Handing an action the
    // alternative it doesn't expect is how the table reaches the wrong-format messages.
    auto rec = std::optional<Data>(users::UserAddr{"al", ident(0xa1)});
    auto map = [](Map m) { return std::optional<Data>(std::move(m)); };
    auto nodata = std::optional<Data>();
    // The context says bo while the record says al, so a row shows which source is printed: a
    // successful registration takes the name from the record, and the already-exists message takes
    // it from the context.
    auto named = [](RegisterUser r) {
        r.context.username = "bo";
        return r;
    };
    auto wiped = [](WipeUsersDetails r) {
        r.context.username = "bo";
        return r;
    };
    // ActionSchema lets one table hold answers of different types, each printed through display().
    // User names sort by byte value, capitals first: Bob comes before alice, where an order that
    // ignored case would reverse them. Listing and looking up users print their data even under a
    // failure status. Wiping all users ignores the message x, while wiping one user reports the
    // message gone.
    struct Case {
        ActionSchema answer;
        std::string text;
    } cases[] = {
        {answer<GetUsers>("success", none, map({})), red("no users registered")},
        {answer<GetUsers>("success", none, map({{"bob", ident(0xb2)}, {"Alice", ident(0xa1)}})),
         G + "Alice" + Z + " [" + A1 + "]\n" + G + "bob" + Z + " [" + B2 + "]"},
        {answer<GetUsers>("success", none, map({{"alice", ident(0xa1)}, {"Bob", ident(0xb2)}})),
         G + "Bob" + Z + " [" + B2 + "]\n" + G + "alice" + Z + " [" + A1 + "]"},
        // status and message are not consulted
        {answer<GetUsers>("failure", "no", map({{"a", ident(0xa1)}})),
         G + "a" + Z + " [" + A1 + "]"},
        {answer<GetUsers>("success", none, rec), red("Unexpected data format for get users")},
        {answer<GetUsers>("success", none, nodata), red("Unexpected data format for get users")},
        {answer<GetUsersDetails>("failure", none, rec), G + "al" + Z + " [" + A1 + "]"},
        {answer<GetUsersDetails>("success", none, nodata), red("user not found")},
        {answer<GetUsersDetails>("success", none, map({})),
         red("Unexpected data format for get user details")},
        {answer<WipeUsers>("success", none, nodata), green("All Users Wiped !!!")},
        {answer<WipeUsers>("failure", "x", nodata), red("Failed to wipe all users")},
        {wiped(answer<WipeUsersDetails>("success", none, nodata)), G + "bo" + Z + " user Wiped!"},
        {answer<WipeUsersDetails>("success", none, nodata), G + Z + " user Wiped!"},
        {answer<WipeUsersDetails>("failure", none, nodata), red("Failed to wipe user")},
        {answer<WipeUsersDetails>("failure", "gone", nodata), red("error: gone")},
        {named(answer<RegisterUser>("success", none, rec)),
         "user " + green("al") + " registered with address: " + green(A1)},
        {named(answer<RegisterUser>("success", none, nodata)), red("user bo already exists")},
        {answer<RegisterUser>("success", none, map({})), red("user  already exists")},
        {named(answer<RegisterUser>("failure", "taken", rec)), red("error: taken")},
        {answer<RegisterUser>("failure", none, rec), red("error: ")},
    };
    for (const auto& c : cases) {
        // The expected text doubles as the failure message, because it is what tells one row from
        // another.
        EXPECT_EQ(c.answer.display(), c.text) << c.text;
    }
}

// Everything but the call sites is fixed, so rows built from this differ in the endpoint list and
// in whatever is derived from it. The id, address and manifest have different fill bytes to keep
// them apart in the text.
logics::LogicDetails details(std::map<std::string, logics::CallSite> sites) {
    logics::LogicDetails d;
    d.name = "Coin";
    d.ready = true;
    d.edition = 3;
    d.engine = "ULVO";
    d.logic_id = prefixed_logic_id(0xa1);
    d.address = ident(0xb2);
    d.manifest.bytes.fill(0xcc);
    d.callsites = std::move(sites);
    return d;
}

TEST(LabFormatLogics, Table) {
    using Map = std::map<std::string, logics::LogicManifestId>;
    using Data = logics::Data;
    auto map = [](Map m) { return std::optional<Data>(std::move(m)); };
    // The second member is left empty, since the listing is expected to print the name and the id
    // and nothing else.
    auto entry = [](std::uint8_t b) { return logics::LogicManifestId{prefixed_logic_id(b), {}}; };
    auto nodata = std::optional<Data>();
    // Carries no logic name; the name printed for a new logic has to come from the context, which
    // named fills in. Without it the quotes in the text are empty.
    auto created = std::optional<Data>(logics::CreateLogic{prefixed_logic_id(0xa1), 1234});
    auto named = [](CreateLogic c) {
        c.context.logic_name = "Coin";
        return c;
    };
    // The full id is 35 bytes: 01 and then 34 times a1. hexrep puts its own 0x in front, so
    // substr(2) cuts that off before the digits are joined. The details print this full form,
    // while the list and the creation text show 32 bytes of a1 without the leading 01.
    const std::string lid = "0x01" + hexrep("a1", 34).substr(2);
    const std::string head = "===== [ " + G + "Coin" + Z + " ] [Address: " + B2 + "]\n" +
                             "[Edition: 3] [Logic ID: " + lid + "]\n" +
                             "[Engine: ULVO] [Manifest: " + hexrep("cc", 32) + "]\n";
    // Ready is constant here because details() always sets it. The other two flags aren't set by
    // details() either, yet they change between rows that differ in call sites alone, so they must
    // be derived from the sites.
    auto flags = [](bool p, bool e) {
        return "[Ready: " + G + "true" + Z + "] [Persistent: " + G + (p ? "true" : "false") + Z +
               "] [Ephemeral: " + G + (e ? "true" : "false") + Z + "]\n===== [" + G + "Endpoints" +
               Z + "]\n";
    };
    // Call sites print in name order with a running index: Balance, Join, Seed become 0, 1, 2,
    // although their stored numbers are 3, 2, 1. An empty logic list gives the same text under
    // success and failure unless a message is present. Details are still printed under a failure
    // without a message, and a message replaces them.
    struct Case {
        ActionSchema answer;
        std::string text;
    } cases[] = {
        {answer<GetLogics>("success", none, map({})), red("no logics compiled")},
        {answer<GetLogics>("failure", none, map({})), red("no logics compiled")},
        {answer<GetLogics>("failure", "down", map({})), red("error: down")},
        {answer<GetLogics>("success", none, map({{"b", entry(0xb2)}, {"B", entry(0xa1)}})),
         "[0] " + G + "B" + Z + " [" + A1 + "]\n[1] " + G + "b" + Z + " [" + B2 + "]"},
        {answer<GetLogics>("success", none, nodata), red("No logic data available")},
        {answer<GetLogics>("success", none, created), red("No logic data available")},
        {answer<GetLogicDetails>("success", none, std::optional<Data>(details({}))),
         head + flags(false, false) + "====="},
        {answer<GetLogicDetails>(
             "success", none,
             std::optional<Data>(details({{"Seed", {1, "deploy", "(supply u64)"}},
                                          {"Join", {2, "enlist", "()"}},
                                          {"Balance", {3, "invoke", "() -> (b u64)"}}}))),
         head + flags(true, true) + "[0] invoke Balance() -> (b u64)\n[1] enlist Join()\n" +
             "[2] deploy Seed(supply u64)\n====="},
        {answer<GetLogicDetails>("failure", none, std::optional<Data>(details({}))),
         head + flags(false, false) + "====="},
        {answer<GetLogicDetails>("failure", "x", std::optional<Data>(details({}))),
         red("error: x")},
        {answer<GetLogicDetails>("success", none, nodata), red("No logic details available")},
        {named(answer<CreateLogic>("success", none, created)),
         "logic " + G + "'Coin'" + Z + " [" + A1 + "] compiled with " + G + "1234" + Z + " FUEL"},
        {answer<CreateLogic>("success", none, created),
         "logic " + G + "''" + Z + " [" + A1 + "] compiled with " + G + "1234" + Z + " FUEL"},
        {named(answer<CreateLogic>("success", none, nodata)), red("Failed to create logic")},
        {named(answer<CreateLogic>("failure", "bad", created)), red("error: bad")},
        {answer<WipeLogicDetails>("success", none, nodata), green("Logic Wiped!")},
        {answer<WipeLogicDetails>("failure", "Oops", nodata),
         red("error: Failed to wipe logicOops")},
        {answer<WipeLogicDetails>("failure", none, nodata), red("Failed to wipe logic")},
        {answer<WipeLogics>("success", none, nodata), green("All Logics Wiped !!!")},
        {answer<WipeLogics>("failure", none, nodata), red("error: ")},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.answer.display(), c.text) << c.text;
    }
}

TEST(LabFormatDefaults, Table) {
    using Data = defaults::Data;
    // Fuel and sender are alternatives of one Data type, so each also serves as the wrong shape
    // for the other getter.
    auto fuel = std::optional<Data>(defaults::GetFuel{5000});
    // The identifier is filler: the expected texts show the name alone. An empty name is a case of
    // its own and counts as a sender that isn't configured.
    auto sender = [](std::string name) {
        return std::optional<Data>(defaults::GetSender{std::move(name), ident(1)});
    };
    auto nodata = std::optional<Data>();
    // The set answers carry no data, so the printed amount has to come from the context. A context
    // left at its default prints 0.
    auto with_fuel = [](SetDefaultFuel s) {
        s.context.fuel = 77;
        return s;
    };
    auto with_sender = [](SetDefaultSender s) {
        s.context.sender = "al";
        return s;
    };
    auto is = [](std::string what, std::string value) {
        return "default " + G + what + Z + " is set to " + G + value + Z;
    };
    // Getters check the status before the data: a failure with valid fuel attached still gives an
    // error, in general words or with the message if there is one. Under success, data of the
    // wrong alternative reads as missing information, as sender("al") does for the fuel getter.
    struct Case {
        ActionSchema answer;
        std::string text;
    } cases[] = {
        {answer<GetDefaultFuel>("success", none, fuel), is("basefuel", "5000")},
        {answer<GetDefaultFuel>("success", none, sender("al")),
         red("No default fuel information available")},
        {answer<GetDefaultFuel>("failure", none, fuel),
         red("An error occurred while getting default fuel")},
        {answer<GetDefaultFuel>("failure", "e", fuel), red("error: e")},
        {with_fuel(answer<SetDefaultFuel>("success", none, nodata)), is("basefuel", "77")},
        {answer<SetDefaultFuel>("success", none, nodata), is("basefuel", "0")},
        {answer<SetDefaultFuel>("failure", none, nodata), red("Failed to set default basefuel")},
        {answer<SetDefaultFuel>("failure", "e", nodata), red("error: e")},
        {answer<GetDefaultSender>("success", none, sender("al")), is("sender", "al")},
        {answer<GetDefaultSender>("success", none, sender("")),
         red("default sender is not configured for environment")},
        {answer<GetDefaultSender>("success", none, fuel),
         red("No default sender information available")},
        {answer<GetDefaultSender>("failure", none, nodata),
         red("An error occurred while getting default sender")},
        {answer<GetDefaultSender>("failure", "e", nodata), red("error: e")},
        {with_sender(answer<SetDefaultSender>("success", none, nodata)), is("sender", "al")},
        {answer<SetDefaultSender>("failure", none, nodata), red("Failed to set default sender")},
        {answer<SetDefaultSender>("failure", "e", nodata), red("error: e")},
        {answer<WipeDefaultSender>("success", none, nodata),
         "default " + G + "sender" + Z + " is unset"},
        {answer<WipeDefaultSender>("failure", none, nodata), red("Failed to unset default sender")},
        {answer<WipeDefaultSender>("failure", "e", nodata), red("error: e")},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.answer.display(), c.text) << c.text;
    }
}

TEST(LabFormatEnvironments, Table) {
    using Data = proto::environments::Data;
    // Data here is a plain struct around the names, so there is no wrong alternative to test, just
    // present or absent.
    auto list = [](std::vector<std::string> names) {
        return std::optional<Data>(Data{std::move(names)});
    };
    auto nodata = std::optional<Data>();
    // Takes the answer as auto so that one helper serves the list, create and delete answers. Both
    // context fields are optional, and the list row sets just the name of the current environment.
    auto env = [](auto a, std::optional<std::string> name, std::optional<std::string> config) {
        a.context.env_name = std::move(name);
        a.context.config = std::move(config);
        return a;
    };
    // The star marks an exact match with the context's name: with main current, mainx gets none,
    // and with no name set nothing is marked. The list ignores status and message. An empty list
    // prints as an empty string, while absent data is an error. A failed delete without a message
    // says that the environment doesn't exist; with one, the message is shown instead.
    struct Case {
        ActionSchema answer;
        std::string text;
    } cases[] = {
        {env(answer<GetEnvList>("failure", "x", list({"main", "dev", "mainx"})), "main", none),
         " main" + G + "*" + Z + "\n dev\n mainx"},
        {answer<GetEnvList>("success", none, list({"main", "dev"})), " main\n dev"},
        {answer<GetEnvList>("success", none, list({})), ""},
        {answer<GetEnvList>("success", none, nodata),
         red("Unexpected data format for environment list")},
        {env(answer<SetEnvDetails>("success", none, nodata), "dev", "lab"),
         "environment " + G + "dev" + Z + " created on " + G + "lab" + Z + " config"},
        {answer<SetEnvDetails>("failure", none, nodata), red("Failed to create environment")},
        {answer<SetEnvDetails>("failure", "not implemented", nodata),
         red("error: not implemented")},
        {env(answer<WipeEnvDetails>("success", none, nodata), "dev", "lab"),
         "environment " + G + "dev" + Z + " deleted from " + G + "lab" + Z + " config"},
        {env(answer<WipeEnvDetails>("failure", none, nodata), "dev", "lab"),
         red("environment dev doesn't exist")},
        {env(answer<WipeEnvDetails>("failure", "e", nodata), "dev", "lab"), red("error: e")},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.answer.display(), c.text) << c.text;
    }
}

} // namespace
} // namespace velklab
