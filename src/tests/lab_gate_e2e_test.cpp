// The lab end to end on a pseudo-terminal: a project with a logic, two starts of
// `velklang lab start` sharing a home folder, and the same lines as a lab script. Each run's
// whole output, without colours, is compared with the text expected here.
#include <gtest/gtest.h>

#include <map>
#include <regex>

#include "src/tests/lab_pty.h"
#include "src/tests/run_velklang.h"

using namespace velk_e2e;
using namespace std::chrono_literals;

namespace {

// Generous for a loaded machine under the sanitizers; the waits end on the prompt.
constexpr auto kWait = 120s;
const std::string kPrompt = ">>> ";

// A line typed and what it prints. `${kind.name}` stands for a value the run chooses
// (addresses, hashes, dates): its first occurrence takes the text of its kind's pattern found
// there, and every later one must repeat that text.
struct Step {
    std::string line;
    std::string answer;
};

const std::vector<Step> kFirst = {
    {"register alice", "user alice registered with address: 0x${hex.alice}"},
    {"register bob", "user bob registered with address: 0x${hex.bob}"},
    {"set default.sender alice", "default sender is set to alice"},
    {"compile tally",
     "${date.compile} INFO - Compiling module tally:0.0.1 from ${path.brax} with hash ${hex.brax}\n"
     "logic 'tally' [0x${hex.tally}] compiled with 700 FUEL"},
    {"deploy tally.Init()", "Execution Complete! [378 FUEL] [0x${hex.init}]\n"
                            "Execution Outputs ||| "},
    {"invoke tally.Count(by: 2)", "Execution Complete! [1250 FUEL] [0x${hex.count2}]\n"
                                  "Execution Outputs ||| entry:map[count:2 total:2]\n"
                                  "Execution Logs:\n"
                                  ">> [0x${hex.tally}] total:2\n"
                                  " Topics Hashes:\n"
                                  " 1: 0x${hex.total2}"},
    {"observe tally.Logic.total", "2"},
    {"get events from tally", "Event No. 0\n"
                              " IxHash: 0x${hex.count2}\n"
                              " Address: 0x${hex.tally}\n"
                              " LogicId: 0x${head.tally}${hex.tally}\n"
                              " Event Name Hash: 0x${hex.counted}\n"
                              " Topics Hashes:\n"
                              " 1: 0x${hex.total2}\n"
                              ">>  total:2"},
    {"users", "alice [0x${hex.alice}]\n"
              "bob [0x${hex.bob}]"},
    {"logics", "[0] tally [0x${hex.tally}]"},
};

// The second start sees the first one's names and values.
const std::vector<Step> kSecond = {
    {"users", "alice [0x${hex.alice}]\n"
              "bob [0x${hex.bob}]"},
    {"logics", "[0] tally [0x${hex.tally}]"},
    {"observe tally.Logic.total", "2"},
    {"invoke tally.Count(by: 3)", "Execution Complete! [1208 FUEL] [0x${hex.count3}]\n"
                                  "Execution Outputs ||| entry:map[count:3 total:5]\n"
                                  "Execution Logs:\n"
                                  ">> [0x${hex.tally}] total:5\n"
                                  " Topics Hashes:\n"
                                  " 1: 0x${hex.total5}"},
};

const std::map<std::string, std::regex> kKinds = {
    {"hex", std::regex("[0-9a-f]{64}")},
    {"head", std::regex("[0-9a-f]{6}")},
    {"date", std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d)")},
};

using Bindings = std::map<std::string, std::string>;

// The expected text with its placeholders filled from `actual`, walking both from the start;
// the walk stops at the first difference, whose placeholders then stay unfilled, so comparing
// the result with `actual` shows where the two part.
std::string fill(const std::string& expected, const std::string& actual, Bindings& values) {
    std::size_t e = 0;
    std::size_t a = 0;
    while (e < expected.size()) {
        const std::size_t open = expected.find("${", e);
        const std::string literal = expected.substr(e, open - e);
        if (actual.compare(a, literal.size(), literal) != 0 || open == std::string::npos) {
            break;
        }
        a += literal.size();
        const std::size_t close = expected.find('}', open);
        const std::string name = expected.substr(open + 2, close - open - 2);
        e = close + 1;
        if (auto known = values.find(name); known != values.end()) {
            if (actual.compare(a, known->second.size(), known->second) != 0) {
                break;
            }
            a += known->second.size();
            continue;
        }
        const auto kind = kKinds.find(name.substr(0, name.find('.')));
        std::smatch m;
        if (kind == kKinds.end() ||
            !std::regex_search(actual.cbegin() + static_cast<std::ptrdiff_t>(a), actual.cend(), m,
                               kind->second, std::regex_constants::match_continuous)) {
            break;
        }
        values[name] = m.str();
        a += m.str().size();
    }
    std::string out;
    for (std::size_t i = 0; i < expected.size();) {
        const std::size_t open = expected.find("${", i);
        out += expected.substr(i, open - i);
        if (open == std::string::npos) {
            break;
        }
        const std::size_t close = expected.find('}', open);
        const auto v = values.find(expected.substr(open + 2, close - open - 2));
        out += v != values.end() ? v->second : expected.substr(open, close - open + 1);
        i = close + 1;
    }
    return out;
}

std::string banner(const std::string& persistence) {
    const std::string rule(48, '=');
    return rule + "\n" +
           R"( __   __ ___  _     _  __ _       _    ___
 \ \ / /| __|| |   | |/ /| |     /_\  | _ )
  \ V / | _| | |__ | ' < | |__  / _ \ | _ \
   \_/  |___||____||_|\_\|____|/_/ \_\|___/)" +
           "\n" + rule +
           "\n"
           "environment: main\n"
           "persistence: " +
           persistence +
           "\n"
           "documentation: https://velklang.dev/docs/lab\n"
           "starting velklab repl ... (use ctrl-c to stop)\n" +
           rule + "\n";
}

std::vector<std::string> typed(const std::vector<Step>& steps) {
    std::vector<std::string> out;
    for (const auto& s : steps) {
        out.push_back(s.line);
    }
    return out;
}

// What the shell shows for the steps, each answer after the prompt its line was typed at.
std::string transcript(const std::vector<Step>& steps) {
    std::string out;
    for (const auto& s : steps) {
        out += kPrompt + s.answer + "\n";
    }
    return out;
}

// The example's project file, its lab sections included, with the script "gate" of the first
// start's lines added to its scripts.
std::string project_brax() {
    std::string brax = slurp(fs::path(VELK_EXAMPLES_DIR) / "tally" / "velk.brax");
    std::string script = "gate = [";
    for (std::size_t i = 0; i < kFirst.size(); ++i) {
        script += (i ? ", \"" : "\"") + kFirst[i].line + "\"";
    }
    script += "]\n";
    const std::string table = "[lab.scripts]\n";
    std::size_t at = brax.find(table);
    if (at == std::string::npos) {
        brax += "\n" + table;
        at = brax.size() - table.size();
    }
    return brax.insert(at + table.size(), script);
}

// A project with the tally logic and its lab script, beside an empty home folder.
struct LabProject {
    TempDir dir;
    fs::path project = dir.path / "project";
    fs::path home = dir.path / "home";

    explicit LabProject(const std::string& name) : dir(name) {
        put(project / "velk.brax", project_brax());
        fs::copy_file(fs::path(VELK_EXAMPLES_DIR) / "tally" / "tally.velk", project / "tally.velk");
        fs::create_directories(home);
    }

    // `velklang lab start` in the project, on a terminal of its own.
    Pty start() const {
        return Pty(VELKLANG_BIN, {"lab", "start"},
                   {"HOME=" + home.string(), "TERM=dumb", "INPUTRC=/dev/null"}, project);
    }
};

// Types the steps at the prompts of a lab start and ends it with `last` ("exit\r" or Ctrl-D);
// gives the status and the screen without what the terminal added.
std::pair<int, std::string> drive(const LabProject& lab, const std::vector<Step>& steps,
                                  const std::string& last) {
    Pty pty = lab.start();
    std::vector<std::string> lines = typed(steps);
    if (last == "exit\r") {
        lines.push_back("exit");
    }
    if (!pty.started()) {
        return {-1, pty.failure()};
    }
    if (!pty.wait_for(kPrompt, kWait)) {
        return {-1, terminal_text(pty.screen(), kPrompt, lines)};
    }
    for (const auto& s : steps) {
        pty.send(s.line + "\r");
        if (!pty.wait_for(kPrompt, kWait)) {
            return {-1, terminal_text(pty.screen(), kPrompt, lines)};
        }
    }
    pty.send(last);
    const int status = pty.finish(kWait);
    return {status, terminal_text(pty.screen(), kPrompt, lines)};
}

// "20240131T235959.snap" as the banner shows its id.
std::string snapshot_label(const std::string& file) {
    return file.substr(0, 4) + "-" + file.substr(4, 2) + "-" + file.substr(6, 2) + " " +
           file.substr(9, 2) + ":" + file.substr(11, 2) + ":" + file.substr(13, 2);
}

// Without a pseudo-terminal no shell starts: say so at once instead of waiting for a prompt.
class E2eLabGate : public ::testing::Test {
protected:
    void SetUp() override {
        if (const std::string why = Pty::check_available(); !why.empty()) {
            FAIL() << why;
        }
    }
};

TEST_F(E2eLabGate, TwoStartsShareTheSnapshotAndTheScriptAgrees) {
    const LabProject lab("lab_gate");
    const fs::path& project = lab.project;
    const fs::path& home = lab.home;
    const std::string brax = (fs::canonical(project) / "velk.brax").string();

    Bindings values{{"path.brax", brax}};
    {
        const auto [status, text] = drive(lab, kFirst, "exit\r");
        EXPECT_EQ(status, 0);
        EXPECT_EQ(
            fill(banner("enabled (new session)") + transcript(kFirst) + kPrompt + "Exiting...\n",
                 text, values),
            text);
    }

    // The history holds every line typed, "exit" included; the next start adds to it.
    const fs::path history = home / ".velk" / "lab" / "hist";
    std::string typed_lines;
    for (const auto& l : typed(kFirst)) {
        typed_lines += l + "\n";
    }
    typed_lines += "exit\n";
    EXPECT_EQ(slurp(history), typed_lines);

    const fs::path snaps = home / ".velk" / "lab" / "environment" / "main";
    ASSERT_TRUE(fs::exists(snaps));
    const std::vector<std::string> files = listing(snaps);
    ASSERT_FALSE(files.empty());
    for (const auto& f : files) {
        EXPECT_TRUE(std::regex_match(f, std::regex(R"(\d{8}T\d{6}\.snap)"))) << f;
    }

    {
        const auto [status, text] = drive(lab, kSecond, "\x04");
        EXPECT_EQ(status, 0);
        const std::string restored =
            "enabled (restored snapshot from " + snapshot_label(files.back()) + ")";
        EXPECT_EQ(fill(banner(restored) + transcript(kSecond) + kPrompt + "CTRL-D\n", text, values),
                  text);
    }
    for (const auto& l : typed(kSecond)) {
        typed_lines += l + "\n";
    }
    EXPECT_EQ(slurp(history), typed_lines);

    // The same lines as a script on a fresh home: the answers alone, on standard output.
    const fs::path other = lab.dir.path / "home2";
    fs::create_directories(other);
    Outcome r = velklang("lab run gate --no-color", "HOME=" + shell_word(other.string()), project);
    EXPECT_EQ(r.status, 0);
    std::string answers;
    for (const auto& s : kFirst) {
        answers += s.answer + "\n";
    }
    Bindings fresh{{"path.brax", brax}};
    EXPECT_EQ(fill(answers, r.out, fresh), r.out);
    EXPECT_EQ(r.err, "");
}

// Completion on the real line editor: names after "get" in their display form, file names
// for a line that holds a "/".
TEST_F(E2eLabGate, CompletionListsNamesAndFileNames) {
    const LabProject lab("lab_complete");
    Pty pty = lab.start();
    ASSERT_TRUE(pty.wait_for(kPrompt, kWait));
    for (const std::string line : {"register alice", "register bob"}) {
        pty.send(line + "\r");
        ASSERT_TRUE(pty.wait_for(kPrompt, kWait)) << pty.screen();
    }
    // A second tab lists the candidates, then the editor shows the line again.
    pty.send("get \t\t");
    ASSERT_TRUE(pty.wait_for("bob\x1b[0m]", kWait)) << pty.screen();
    ASSERT_TRUE(pty.wait_for(kPrompt, kWait)) << pty.screen();
    pty.send("\x15"
             "compile ./\t\t");
    ASSERT_TRUE(pty.wait_for("velk.brax", kWait)) << pty.screen();
    ASSERT_TRUE(pty.wait_for(kPrompt, kWait)) << pty.screen();
    pty.send("\x15"
             "exit\r");
    EXPECT_EQ(pty.finish(kWait), 0);
    const std::string text = terminal_text(pty.screen(), kPrompt, {});
    // The cache gives the names in no fixed order.
    EXPECT_TRUE(std::regex_search(
        text, std::regex("\n(\\[alice\\]  \\[bob\\]|\\[bob\\]  \\[alice\\])\n" + kPrompt + "get ")))
        << text;
    EXPECT_TRUE(std::regex_search(
        text, std::regex("\ntally\\.velk +velk\\.brax *\n" + kPrompt + "compile \\./")))
        << text;
}

// On a terminal the lab's lines, its log lines and its prompt are coloured, unless NO_COLOR is
// set or --no-color is given.
TEST_F(E2eLabGate, ColoursOnATerminalFollowTheToolsRule) {
    const LabProject lab("lab_colours");
    const std::regex colour("\x1b\\[[0-9;]*m");
    const std::string missing = "error: no script exist by name nosuch";
    struct Case {
        std::vector<std::string> args;
        std::string env;
        bool coloured;
        int status;
    } cases[] = {
        {{"lab", "run", "nosuch"}, "", true, 1},
        {{"lab", "run", "nosuch"}, "NO_COLOR=1", false, 1},
        {{"lab", "run", "nosuch", "--no-color"}, "", false, 1},
        {{"lab", "run", "gate", "--no-persist"}, "", true, 0},
        {{"lab", "run", "gate", "--no-persist"}, "NO_COLOR=1", false, 0},
        {{"lab", "run", "gate", "--no-persist", "--no-color"}, "", false, 0},
        {{"lab", "run", "gate", "--no-persist", "--no-color", "-x"}, "", false, 0},
        {{"lab", "start"}, "", true, 0},
        {{"lab", "start"}, "NO_COLOR=1", false, 0},
    };
    for (const Case& c : cases) {
        std::string shown;
        for (const auto& a : c.args) {
            shown += a + " ";
        }
        SCOPED_TRACE(shown + c.env);
        std::vector<std::string> env{"HOME=" + lab.home.string(), "TERM=dumb", "INPUTRC=/dev/null"};
        if (!c.env.empty()) {
            env.push_back(c.env);
        }
        Pty pty(VELKLANG_BIN, c.args, env, lab.project);
        ASSERT_TRUE(pty.started()) << pty.failure();
        const bool shell = c.args[1] == "start" || c.args.back() == "-x";
        if (shell) {
            ASSERT_TRUE(pty.wait_for(kPrompt, kWait)) << pty.screen();
            pty.send("exit\r");
        }
        EXPECT_EQ(pty.finish(kWait), c.status) << pty.screen();
        const std::string& screen = pty.screen();
        EXPECT_EQ(std::regex_search(screen, colour), c.coloured) << screen;
        if (c.args.size() > 2 && c.args[2] == "nosuch") {
            EXPECT_NE(screen.find(c.coloured ? "\x1b[31m" + missing + "\x1b[0m" : missing + "\r\n"),
                      std::string::npos)
                << screen;
        } else if (c.args[1] == "run") {
            // The compiler's log line.
            EXPECT_NE(screen.find(c.coloured ? "\x1b[32mINFO\x1b[0m - Compiling module "
                                             : " INFO - Compiling module "),
                      std::string::npos)
                << screen;
        }
        if (shell) {
            EXPECT_NE(screen.find(c.coloured ? "\x1b[33m>>> \x1b[0m" : ">>> "), std::string::npos)
                << screen;
        }
    }
}

// Ctrl-C at the prompt, through the terminal's signal, ends the shell after storing.
TEST_F(E2eLabGate, CtrlCEndsTheShellAfterStoring) {
    const LabProject lab("lab_ctrl_c");
    Pty pty = lab.start();
    ASSERT_TRUE(pty.wait_for(kPrompt, kWait));
    pty.send("\x03");
    EXPECT_EQ(pty.finish(kWait), 0);
    EXPECT_EQ(terminal_text(pty.screen(), kPrompt, {}),
              banner("enabled (new session)") + kPrompt + "\nCTRL-C Exiting...\n");
    EXPECT_FALSE(listing(lab.home / ".velk" / "lab" / "environment" / "main").empty());
}

} // namespace
