// Each interaction kind against each endpoint kind, on every engine generation, in the lab and
// in the test runner: only an endpoint of the interaction's own kind runs, and a refused call
// leaves the logic's state as it was.
#include <gtest/gtest.h>

#include <fstream>

#include "src/tests/run_velklang.h"

using namespace velk_e2e;

namespace endpoint_kind_e2e {

const std::string kBrax = R"brax([velk]
version = "0.9.4"

[module]
name = "k"
version = "0.0.1"
license = []
repository = ""
authors = []

[target]
os = "TAMSK"
arch = "ULVO"

[target.tamsk]
format = "JSON"
output = "k"

[lab.render]
big_int_as_hex = false
bytes_as_hex = false

[lab.config.default]
env = "main"

[lab.scripts]
kinds = [
    "register alice",
    "set default.sender alice",
    "compile k from manifest (k.json)",
    "deploy k.Bump()",
    "deploy k.Join()",
    "deploy k.Meet()",
    "observe k.Logic.total",
    "deploy k.Init()",
    "invoke k.Bump()",
    "invoke k.Init()",
    "invoke k.Join()",
    "invoke k.Meet()",
    "enlist k.Init()",
    "enlist k.Bump()",
    "enlist k.Meet()",
    "observe k.Logic.total",
    "enlist k.Join()",
    "observe k.Logic.total",
]

[target.ulvo]
format = "ASM"
)brax";

// Every endpoint that a refused call would run sets the total to a value of its own. Join is
// compiled as an invoke endpoint and made an enlist endpoint in the manifest the lab loads: the
// compiler builds no enlist endpoints.
const std::string kSource = R"(velk k

state logic:
    total U64

endpoint deploy Init():
    mutate 1 -> k.Logic.total

endpoint invoke dynamic Bump() -> (total U64):
    mutate current <- k.Logic.total:
        current += 10
        total = current

endpoint invoke dynamic Join():
    mutate 1000 -> k.Logic.total

endpoint interact dynamic Meet():
    mutate 100 -> k.Logic.total

endpoint static Total() -> (total U64):
    observe current <- k.Logic.total:
        total = current

// < deploy Init()
// >
// < invoke Bump()
// > total: 11
// < invoke Init()
// >
// < enlist Init()
// >
// < deploy Bump()
// > total: 21
// < enlist Bump()
// > total: 21
// < deploy Meet()
// >
// < invoke Meet()
// >
// < enlist Meet()
// >
// < invoke Total()
// > total: 11
)";

std::string refusal(const std::string& callsite, const std::string& kind,
                    const std::string& endpoint_kind) {
    const std::string article = endpoint_kind == "deploy" ? "a" : "an";
    return "invalid callsite '" + callsite + "': " + kind + " interactions run only " + kind +
           " endpoints, but '" + callsite + "' is " + article + " " + endpoint_kind + " endpoint";
}

struct Engine {
    std::string version; // empty: the current one
    std::string brax;
    std::string source;
};

// 0.3.2 names its state and the qualifiers of the endpoints that use it otherwise.
Engine engine(const std::string& version) {
    Engine e{version, kBrax, kSource};
    if (!version.empty()) {
        e.brax += "version = \"" + version + "\"\n";
    }
    if (version == "0.3.2") {
        for (const auto& [from, to] : std::vector<std::pair<std::string, std::string>>{
                 {"state logic:", "state persistent:"},
                 {"invoke dynamic Bump", "invoke persistent Bump"},
                 {"invoke dynamic Join", "invoke persistent Join"},
                 {"interact dynamic Meet", "interact persistent Meet"},
                 {"endpoint static Total", "endpoint invoke readonly Total"}}) {
            e.source.replace(e.source.find(from), from.size(), to);
        }
    }
    return e;
}

const char* const kVersions[] = {"", "0.7.1", "0.4.0", "0.3.2"};

// The lab's error lines, wherever it writes them, and the rest of what it printed.
struct LabOutput {
    std::vector<std::string> errors;
    std::string rest;
};

LabOutput lab_output(const Outcome& r) {
    LabOutput o;
    for (const std::string* text : {&r.out, &r.err}) {
        for (auto& l : lines(*text)) {
            if (l.starts_with("error: ")) {
                o.errors.push_back(l.substr(7));
            } else if (text == &r.out) {
                o.rest += l + "\n";
            }
        }
    }
    return o;
}

TEST(E2eEndpointKind, TheLabRunsOnlyTheInteractionsOwnKind) {
    for (const char* version : kVersions) {
        SCOPED_TRACE(std::string("engine ") + (*version ? version : "current"));
        const Engine e = engine(version);
        TempDir dir("endpoint_kind_lab");
        const fs::path project = dir.path / "k";
        const fs::path home = dir.path / "home";
        put(project / "velk.brax", e.brax);
        put(project / "k.velk", e.source);
        fs::create_directories(home);
        const std::string env = "HOME=" + shell_word(home.string());
        Outcome compiled = velklang("compile", env, project);
        ASSERT_EQ(compiled.status, 0) << compiled.err;
        std::string manifest = slurp(project / "k.json");
        const std::size_t join = manifest.find("\"name\": \"Join\"");
        ASSERT_NE(join, std::string::npos) << manifest;
        const std::string invoke = "\"kind\": \"invoke\"";
        const std::size_t kind = manifest.find(invoke, join);
        ASSERT_NE(kind, std::string::npos) << manifest;
        manifest.replace(kind, invoke.size(), "\"kind\": \"enlist\"");
        put(project / "k.json", manifest);

        const LabOutput r =
            lab_output(velklang("lab run kinds --no-persist --no-color --debug", env, project));
        EXPECT_EQ(r.errors, (std::vector<std::string>{
                                refusal("Bump", "deploy", "invoke"),
                                refusal("Join", "deploy", "enlist"),
                                refusal("Meet", "deploy", "interact"),
                                "value not found",
                                refusal("Init", "invoke", "deploy"),
                                refusal("Join", "invoke", "enlist"),
                                refusal("Meet", "invoke", "interact"),
                                refusal("Init", "enlist", "deploy"),
                                refusal("Bump", "enlist", "invoke"),
                                refusal("Meet", "enlist", "interact"),
                            }))
            << r.rest;
        // No refused deploy deployed the logic or set its total; no refused call changed the
        // total of 11; the enlist endpoint runs for an enlist.
        const char* const shown[] = {
            "deploy k.Init()\nExecution Complete!",
            "invoke k.Bump()\nExecution Complete!",
            "Execution Outputs ||| total:11\n",
            "invoke k.Init()\ninvoke k.Join()\ninvoke k.Meet()\nenlist k.Init()\n"
            "enlist k.Bump()\nenlist k.Meet()\nobserve k.Logic.total\n11\n",
            "enlist k.Join()\nExecution Complete!",
            "observe k.Logic.total\n1000\n",
        };
        std::size_t at = 0;
        for (const char* part : shown) {
            at = r.rest.find(part, at);
            ASSERT_NE(at, std::string::npos) << part << "\n" << r.rest;
        }
    }
}

TEST(E2eEndpointKind, TestCallsOfAnotherKindFailAndRunNothing) {
    for (const char* version : kVersions) {
        SCOPED_TRACE(std::string("engine ") + (*version ? version : "current"));
        const Engine e = engine(version);
        TempDir dir("endpoint_kind_test");
        put(dir.path / "velk.brax", e.brax);
        put(dir.path / "k.velk", e.source);
        Outcome r = velklang("test --debug_ulvo", "", dir.path);
        EXPECT_EQ(r.status, 1) << r.out << r.err;
        EXPECT_EQ(logged(r.err, "ERROR"),
                  (std::vector<std::string>{
                      "Test failed: invoke Init() => " + refusal("Init", "invoke", "deploy"),
                      "Test failed: enlist Init() => " + refusal("Init", "enlist", "deploy"),
                      "Test failed: deploy Bump() => " + refusal("Bump", "deploy", "invoke"),
                      "Test failed: enlist Bump() => " + refusal("Bump", "enlist", "invoke"),
                      "Test failed: deploy Meet() => " + refusal("Meet", "deploy", "interact"),
                      "Test failed: invoke Meet() => " + refusal("Meet", "invoke", "interact"),
                      "Test failed: enlist Meet() => " + refusal("Meet", "enlist", "interact"),
                  }))
            << r.err;
        const auto info = logged(r.out, "INFO");
        ASSERT_GE(info.size(), 2u) << r.out;
        // The total the calls after the refused ones read is still the one of the calls that ran.
        EXPECT_EQ(info[info.size() - 2], "Test passed: invoke Total() => total: 11") << r.out;
        EXPECT_EQ(info.back(), "3 / 10 tests passed, 7 failed") << r.out;
    }
}

TEST(E2eEndpointKind, ARunOfRefusedCallsOnlyFails) {
    TempDir dir("endpoint_kind_only");
    put(dir.path / "velk.brax", kBrax);
    const std::string source = kSource.substr(0, kSource.find("// <"));
    put(dir.path / "k.velk", source + "// < invoke Init()\n// >\n");
    Outcome r = velklang("test --debug_ulvo", "", dir.path);
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_EQ(logged(r.err, "ERROR"),
              std::vector<std::string>{"Test failed: invoke Init() => " +
                                       refusal("Init", "invoke", "deploy")});
    EXPECT_EQ(logged(r.out, "INFO").back(), "0 / 1 tests passed, 1 failed") << r.out;
}

// The example's logic in the lab: its deploy routine cannot be run again to wipe the total, and
// its count cannot deploy it.
TEST(E2eEndpointKind, TheExampleKeepsItsTotal) {
    TempDir dir("endpoint_kind_tally");
    const fs::path project = dir.path / "tally";
    const fs::path home = dir.path / "home";
    fs::copy(fs::path(VELK_EXAMPLES_DIR) / "tally", project);
    fs::create_directories(home);
    // A script of its own beside the example's, in the table of scripts that ends its file.
    std::ofstream(project / "velk.brax", std::ios::app)
        << "again = [\"register alice\", \"set default.sender alice\", \"compile tally\", "
           "\"deploy tally.Count(by: 7)\", \"observe tally.Logic.total\", "
           "\"deploy tally.Init()\", \"invoke tally.Count(by: 5)\", \"invoke tally.Init()\", "
           "\"observe tally.Logic.total\"]\n";
    const LabOutput r = lab_output(velklang("lab run again --no-persist --no-color --debug",
                                            "HOME=" + shell_word(home.string()), project));
    EXPECT_EQ(r.errors,
              (std::vector<std::string>{refusal("Count", "deploy", "invoke"), "value not found",
                                        refusal("Init", "invoke", "deploy")}))
        << r.rest;
    EXPECT_NE(r.rest.find("Execution Outputs ||| entry:map[count:5 total:5]\n"
                          "Execution Logs:"),
              std::string::npos)
        << r.rest;
    EXPECT_TRUE(r.rest.ends_with("invoke tally.Init()\nobserve tally.Logic.total\n5\n")) << r.rest;
}

} // namespace endpoint_kind_e2e
