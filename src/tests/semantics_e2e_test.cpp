// Whole velk programs run by velklang test --debug_ulvo: each project under
// fixtures/semantics annotates its endpoints with calls and the outcomes the language gives
// them (operators, texts, collections, state), and every test of it must pass.
#include <gtest/gtest.h>

#include <algorithm>

#include "src/tests/run_velklang.h"

using namespace velk_e2e;

namespace {

const fs::path kProjects = fs::path(VELK_SOURCE_DIR) / "src/tests/fixtures/semantics";

using Edits = std::vector<std::pair<std::string, std::string>>;

// Replaces the one occurrence of each text; a text that is missing fails the test.
void edit(const fs::path& file, const Edits& edits) {
    std::string text = slurp(file);
    for (const auto& [from, to] : edits) {
        const auto at = text.find(from);
        ASSERT_NE(at, std::string::npos) << from;
        text.replace(at, from.size(), to);
    }
    put(file, text);
}

// Runs the project in a copy of its folder; the summary line must count every test passed.
// Gives the events the run logged, in order. With an engine version, the project targets it:
// its pure endpoints become invoke endpoints, and the edits change what that engine does
// differently.
std::vector<std::string> expect_all_pass(const std::string& project, std::size_t tests,
                                         const std::string& version = "", const Edits& edits = {}) {
    SCOPED_TRACE(project + " " + version);
    TempDir dir("semantics");
    fs::copy(kProjects / project, dir.path);
    if (!version.empty()) {
        const fs::path source = dir.path / (project + ".velk");
        std::string text = slurp(source);
        for (std::size_t at = 0; (at = text.find("\nendpoint pure ", at)) != std::string::npos;) {
            text.replace(at, 15, "\nendpoint invoke ");
        }
        put(source, text);
        edit(source, edits);
        edit(dir.path / "velk.brax",
             {{"format = \"ASM\"\n", "format = \"ASM\"\nversion = \"" + version + "\"\n"}});
    }
    Outcome r = velklang("test --debug_ulvo", "", dir.path);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(logged(r.err, "ERROR"), std::vector<std::string>{}) << r.out;
    const auto info = logged(r.out, "INFO");
    std::vector<std::string> events;
    for (const auto& l : info) {
        if (l.starts_with(">>> ")) {
            events.push_back(l);
        }
    }
    const std::string n = std::to_string(tests);
    EXPECT_FALSE(info.empty()) << r.out << r.err;
    if (!info.empty()) {
        EXPECT_EQ(info.back(), n + " / " + n + " tests passed, 0 failed");
    }
    return events;
}

} // namespace

TEST(E2eSemantics, NumbersAndOperators) {
    expect_all_pass("numbers", 63);
}

TEST(E2eSemantics, StringsBytesAndDigests) {
    expect_all_pass("texts", 66);
}

TEST(E2eSemantics, CollectionsClassesAndControlFlow) {
    expect_all_pass("collections", 56);
}

TEST(E2eSemantics, StateEventsAndRoutines) {
    // Only the calls that get to their emit statements report events; topics show as values.
    EXPECT_EQ(expect_all_pass("ledger", 37),
              (std::vector<std::string>{R"(>>> {"amount": "10", "note": "spend"})",
                                        R"(>>> {"amount": "70", "note": "spend"})",
                                        R"(>>> {"amount": "9", "note": "spend"})",
                                        R"(>>> {"text": "hi"})", R"(>>> {"text": "hi!"})"}));
}

TEST(E2eSemantics, StoredClassesSweepsAndExceptions) {
    expect_all_pass("stores", 39);
}

// The older engines run the projects of plain values; their endpoints cannot be pure.
TEST(E2eSemantics, NumbersOnOlderEngines) {
    // The 0.7.1 engine gives no rule for Abs of the smallest i64; the later and the older
    // ones keep it negative.
    expect_all_pass("numbers", 63, "0.7.1", {{"    a = x.Abs()\n", "    a = x\n"}});
    expect_all_pass("numbers", 63, "0.4.0");
    expect_all_pass("numbers", 63, "0.3.2");
}

TEST(E2eSemantics, TextsOnOlderEngines) {
    expect_all_pass("texts", 66, "0.7.1");
    expect_all_pass("texts", 66, "0.4.0");
    // 0.3.2 names the identifier primitive "address".
    expect_all_pass("texts", 66, "0.3.2",
                    {{"!builtin.NotImplemented::identifier does not implement __lt__",
                      "!builtin.NotImplemented::address does not implement __lt__"}});
}

TEST(E2eSemantics, CollectionsOnOlderEngines) {
    expect_all_pass("collections", 56, "0.7.1");
    expect_all_pass("collections", 56, "0.4.0");
    // Removing a missing key from a map in memory is no failure on 0.3.2.
    expect_all_pass(
        "collections", 56, "0.3.2",
        {{"// < invoke Forget(k: \"x\")\n// > !builtin.AccessError::map key does not exist",
          "// < invoke Forget(k: \"x\")\n// > n: 2 has: true"}});
}

TEST(E2eSemantics, StateOnTheEngineOf040) {
    // 0.4.0 knows no caller of the invocation and no actor methods; an endpoint that emits is
    // dynamic. Its meter has no limit (a call spends within its fuel), and its inbox is never
    // emptied: every call reports all the events of the logic so far, and none sent to the
    // sender.
    const auto events = expect_all_pass(
        "ledger", 34, "0.4.0",
        {{R"(endpoint invoke Who() -> (same Bool, text String, bytes U64):
    memory c Identifier = Invocation.Caller()
    same = c == Sender
    text = String(c)
    bytes = len(c.ToBytes())

// < invoke Who()
// > same: true text: 0202020202020202020202020202020202020202020202020202020202020202 bytes: 32

)",
          ""},
         {"// > effort_capacity: 100000", "// > effort_capacity: 18446744073709551615"},
         {"endpoint invoke Tell", "endpoint invoke dynamic Tell"},
         {R"(// Every actor of the run has signed; only the sender exists.
endpoint invoke Actors(who Identifier) -> (exists Bool, has_signed Bool, me Bool):
    exists = Actor(who).Exists()
    has_signed = Actor(Sender).HasSigned()
    me = Actor(Sender).Exists()

// < invoke Actors(who: 0x0100000000000000000000000000000000000000000000000000000000000002)
// > exists: false has_signed: true me: true
// < invoke Actors(who: 0x0202020202020202020202020202020202020202020202020202020202020202)
// > exists: true has_signed: true me: true
)",
          ""}});
    ASSERT_GE(events.size(), 4u);
    EXPECT_EQ(std::vector<std::string>(events.end() - 4, events.end()),
              (std::vector<std::string>{R"(>>> {"amount": "10", "note": "spend"})",
                                        R"(>>> {"amount": "70", "note": "spend"})",
                                        R"(>>> {"amount": "9", "note": "spend"})",
                                        R"(>>> {"text": "hi!"})"}));
    EXPECT_EQ(std::count(events.begin(), events.end(), R"(>>> {"text": "hi"})"), 0);

    // A swept number keeps its value in the register, and the closing store writes it back.
    // The long Spin exhausts the effort its one call may spend.
    expect_all_pass("stores", 39, "0.4.0",
                    {{"endpoint invoke pure Spin", "endpoint invoke Spin"},
                     {"// < invoke Drop()\n// > n: 0", "// < invoke Drop()\n// > n: 1"}});
}

TEST(E2eSemantics, StoresOnTheEngineOf071) {
    // A fresh disk of the sender holds no area of the logic yet: its actor state reads as
    // nothing stored. A swept number is written back by the closing store, as on 0.4.0.
    expect_all_pass("stores", 39, "0.7.1",
                    {{"endpoint invoke pure Spin", "endpoint invoke Spin"},
                     {"// < invoke Drop()\n// > n: 0", "// < invoke Drop()\n// > n: 1"}});
}

// What every engine generation does alike: `?` kept in a variable, a failed call that keeps no
// write of a block that ended before it failed, and the actor state of a fresh sender.
// 0.3.2 names the two states by their lifetime, marks an endpoint by the state it changes and
// knows no static endpoints; a call there changes one state only.
const Edits kMendsOn032 = {
    {"state logic:", "state persistent:"},
    {"state actor:", "state ephemeral:"},
    {"endpoint invoke dynamic Put", "endpoint invoke persistent Put"},
    {"endpoint invoke dynamic Score", "endpoint invoke ephemeral Score"},
    {"endpoint invoke dynamic AddThenFail", "endpoint invoke persistent AddThenFail"},
    {"    mutate s <- mends.Sender.score:\n        s += n\n", ""},
    {"endpoint static Has", "endpoint invoke Has"},
    {"endpoint static MyScore", "endpoint invoke MyScore"},
    {"endpoint static Count", "endpoint invoke Count"},
};

TEST(E2eSemantics, MendsOnEveryEngine) {
    expect_all_pass("mends", 9);
    expect_all_pass("mends", 9, "0.7.1");
    expect_all_pass("mends", 9, "0.4.0");
    expect_all_pass("mends", 9, "0.3.2", kMendsOn032);
}

// Two senders of one logic in the lab, with a snapshot restore between two scripts: each sees
// only its own actor state, and a failed call changes no state.
TEST(E2eSemantics, EachSenderKeepsItsOwnStateInTheLab) {
    for (const std::string version : {"0.4.0", "0.3.2"}) {
        SCOPED_TRACE(version);
        TempDir dir("senders");
        const fs::path project = dir.path / "project";
        const fs::path home = dir.path / "home";
        fs::copy(kProjects / "mends", project);
        fs::create_directories(home);
        edit(project / "mends.velk", version == "0.3.2" ? kMendsOn032 : Edits{});
        edit(project / "velk.brax",
             {{"format = \"ASM\"\n",
               "format = \"ASM\"\nversion = \"" + version +
                   "\"\n\n[lab.render]\nbig_int_as_hex = false\nbytes_as_hex = false\n\n"
                   "[lab.config.default]\nenv = \"main\"\n\n[lab.scripts]\n"
                   "first = [\"register alice\", \"register bob\", \"set default.sender alice\", "
                   "\"compile mends\", \"deploy mends.Init()\", \"invoke mends.Score(by: 3)\", "
                   "\"invoke mends.MyScore() as bob\", \"invoke mends.Score(by: 5) as bob\", "
                   "\"invoke mends.MyScore()\"]\n"
                   "second = [\"invoke mends.MyScore() as bob\", \"invoke mends.MyScore()\", "
                   "\"invoke mends.AddThenFail(n: 10) as bob\", \"invoke mends.Score(by: 1) as "
                   "bob\", \"invoke mends.MyScore()\", \"invoke mends.Count() as bob\"]\n"}});
        // The outputs of the calls that returned, and the number that failed.
        auto outputs = [&](const std::string& script) {
            Outcome r = velklang("lab run " + script + " --no-color",
                                 "HOME=" + shell_word(home.string()), project);
            std::vector<std::string> found;
            std::size_t failed = 0;
            for (const auto& l : lines(r.out + r.err)) {
                if (l.starts_with("Execution Outputs ||| ")) {
                    found.push_back(l.substr(22));
                } else if (l.starts_with("error: ")) {
                    ++failed;
                }
            }
            // A script with a failed line runs to its end, then ends with status 1.
            EXPECT_EQ(r.status, failed == 0 ? 0 : 1) << r.out << r.err;
            return std::pair(found, failed);
        };
        using Seen = std::pair<std::vector<std::string>, std::size_t>;
        EXPECT_EQ(outputs("first"), Seen({"", "score:3", "score:0", "score:5", "score:3"}, 0));
        EXPECT_EQ(outputs("second"),
                  Seen({"score:5", "score:3", "score:6", "score:3", "has:false n:3 score:6"}, 1));
    }
}
