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
    // A fresh disk of the sender holds no area of the logic, and the 0.7.1 drive refuses to read
    // an area it does not hold, so every load of the sender's state fails; a swept number is
    // written back by the closing store, as on 0.4.0.
    const std::string kNoArea = "// > !builtin.ValueError::external scope not found";
    expect_all_pass(
        "stores", 39, "0.7.1",
        {{"endpoint invoke pure Spin", "endpoint invoke Spin"},
         {"// < invoke Drop()\n// > n: 0", "// < invoke Drop()\n// > n: 1"},
         {"by: 3)\n// > score: 3", "by: 3)\n" + kNoArea},
         {"// > was: false n: 1", kNoArea},
         {"// > was: true n: 1", kNoArea},
         {"// > was: false n: 2", kNoArea},
         {"// < invoke Unsee(k: 4)\n// > n: 1", "// < invoke Unsee(k: 4)\n" + kNoArea}});
}
