// The lab commands through the built velklang, in a project folder with HOME of its own.
#include <gtest/gtest.h>

#include "src/tests/run_velklang.h"

using namespace velk_e2e;

namespace {

const std::string kBrax = R"([velk]
version = "0.9.4"

[module]
name = "tally"
version = "0.0.1"
license = []
repository = ""
authors = []

[target]
os = "TAMSK"
arch = "ULVO"

[target.tamsk]
format = "YAML"
output = "tally"

[target.ulvo]
format = "ASM"

[lab.render]
big_int_as_hex = false
bytes_as_hex = false

[lab.config.default]
env = "main"

[lab.scripts]
broken = ["bogus one", "bogus two"]
listing = ["engines", "users", "logics"]
setup = ["register alice"]
who = ["users"]
odd = ["register a?b", "register c#d", "users"]
)";

struct LabProject {
    TempDir dir{"lab"};
    fs::path project = dir.path / "project";
    fs::path home = dir.path / "home";
    LabProject() {
        put(project / "velk.brax", kBrax);
        fs::create_directories(home);
    }
    Outcome lab(const std::string& args, const std::string& input = "",
                const std::string& env = "") const {
        return velklang("lab " + args, "HOME=" + shell_word(home.string()) + " " + env, project,
                        input);
    }
    fs::path snapshots() const { return home / ".velk" / "lab" / "environment" / "main"; }
    std::size_t snapshot_count() const {
        return fs::exists(snapshots()) ? listing(snapshots()).size() : 0;
    }
};

// A copy of the example project, beside an empty home folder.
struct ExampleProject {
    TempDir dir;
    fs::path project = dir.path / "tally";
    fs::path home = dir.path / "home";
    explicit ExampleProject(const std::string& name) : dir(name) {
        fs::copy(fs::path(VELK_EXAMPLES_DIR) / "tally", project);
        fs::create_directories(home);
    }
    Outcome lab(const std::string& args, const std::string& input = "",
                const std::string& env = "") const {
        return velklang("lab " + args, "HOME=" + shell_word(home.string()) + " " + env, project,
                        input);
    }
};

TEST(E2eLab, UnknownBackendEndsBeforeAnySession) {
    LabProject p;
    for (const char* sub : {"start --storage db", "init --storage db", "run broken --storage db"}) {
        Outcome r = p.lab(sub);
        EXPECT_EQ(r.status, 1) << sub;
        EXPECT_EQ(
            logged(r.err, "ERROR"),
            std::vector<std::string>{"unknown storage backend 'db'. Supported backends: file"})
            << sub;
        EXPECT_EQ(p.snapshot_count(), 0u);
    }
}

TEST(E2eLab, MissingScriptIsReportedWithStatusOne) {
    LabProject p;
    Outcome r = p.lab("run nothing");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "error: no script exist by name nothing\n");
    EXPECT_EQ(p.snapshot_count(), 0u);
}

TEST(E2eLab, FailuresOfTheSessionAreOneReport) {
    LabProject p;
    Outcome r = p.lab("start --config nope");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(logged(r.err, "ERROR"),
              std::vector<std::string>{
                  "Error starting velklab: error: failed to read lab config nope from velk.brax"});
    Outcome list = p.lab("env list --config nope");
    EXPECT_EQ(list.status, 1);
    EXPECT_EQ(logged(list.err, "ERROR").size(), 1u);
}

TEST(E2eLab, ScriptErrorsAreAlwaysPrintedAndPlainWithNoColor) {
    LabProject p;
    Outcome r = p.lab("run broken --suppress --no-color --debug");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out.find('\x1b'), std::string::npos) << r.out;
    EXPECT_EQ(r.err.find('\x1b'), std::string::npos) << r.err;
    // Each line is printed before it runs; suppressed results hide no errors.
    auto out = lines(r.out);
    EXPECT_EQ(std::count(out.begin(), out.end(), "bogus one"), 1);
    EXPECT_EQ(std::count(out.begin(), out.end(), "bogus two"), 1);
    auto errs = lines(r.err);
    EXPECT_EQ(std::count_if(errs.begin(), errs.end(),
                            [](const std::string& l) { return l.rfind("error: ", 0) == 0; }),
              2);
    // One snapshot after the script.
    EXPECT_EQ(p.snapshot_count(), 1u);

    Outcome coloured = p.lab("run broken --no-persist", "", "VELK_LOG_STYLE=always");
    EXPECT_NE(coloured.err.find("\x1b[31merror: \x1b[0m"), std::string::npos) << coloured.err;
    EXPECT_EQ(p.snapshot_count(), 1u);
}

// Each line is printed before its result; suppression hides every result but the last.
TEST(E2eLab, SuppressHidesAllResultsButTheLast) {
    LabProject p;
    Outcome all = p.lab("run listing --debug --no-color --no-persist");
    EXPECT_EQ(all.status, 0) << all.err;
    EXPECT_EQ(all.out, "engines\nULVO [v0.8.3]\n\nusers\nno users registered\nlogics\n"
                       "no logics compiled\n");
    Outcome quiet = p.lab("run listing --debug --no-color --no-persist -s");
    EXPECT_EQ(quiet.status, 0) << quiet.err;
    EXPECT_EQ(quiet.out, "engines\nusers\nlogics\nno logics compiled\n");
    EXPECT_EQ(quiet.err, "");
}

TEST(E2eLab, EnvironmentCommands) {
    LabProject p;
    Outcome list = p.lab("env list");
    EXPECT_EQ(list.status, 0) << list.err;
    EXPECT_NE(list.out.find("main"), std::string::npos) << list.out;

    // The in-process engine neither creates nor deletes environments: its refusal is an error.
    for (const char* args : {"env create qa", "env delete qa", "env delete main"}) {
        Outcome r = p.lab(args);
        EXPECT_EQ(r.status, 1) << args;
        EXPECT_EQ(r.out, "") << args;
        EXPECT_EQ(r.err, "error: not implemented\n") << args;
    }
    const std::string brax = slurp(p.project / "velk.brax");
    EXPECT_EQ(brax, kBrax);

    // Replacing with an environment the engine refused leaves velk.brax as it was, so the
    // lab still starts on it.
    Outcome replaced = p.lab("env create qa --replace");
    EXPECT_EQ(replaced.status, 1);
    EXPECT_EQ(replaced.out, "");
    EXPECT_EQ(lines(replaced.err).front(), "error: not implemented");
    EXPECT_EQ(logged(replaced.err, "ERROR"),
              std::vector<std::string>{
                  "ERROR: environment qa was not created, velk.brax left unchanged"});
    EXPECT_EQ(slurp(p.project / "velk.brax"), brax);
    Outcome after = p.lab("run listing --no-color --no-persist -s");
    EXPECT_EQ(after.status, 0) << after.err;
    EXPECT_EQ(after.out, "no logics compiled\n");
    EXPECT_EQ(logged(after.err, "ERROR"), std::vector<std::string>{});

    Outcome unknown = p.lab("env create qa --replace --config other");
    EXPECT_EQ(unknown.status, 1);
    // The session is built from the same configuration first, so its absence ends there.
    EXPECT_EQ(logged(unknown.err, "ERROR"),
              std::vector<std::string>{
                  "Error starting velklab: error: failed to read lab config other from velk.brax"});
    // The env commands never store a snapshot.
    EXPECT_FALSE(fs::exists(p.home / ".velk" / "lab" / "environment"));
}

// The example's lab script as `make demo` runs it, in a copy of the example: each line is
// shown before its answer, the answers carry the session's numbers, and the home folder stays
// empty.
TEST(E2eLab, ExampleTourRunsAndLeavesNothingBehind) {
    const ExampleProject example("lab_tour");
    const fs::path& home = example.home;
    Outcome r = example.lab("run tour --debug --no-persist --no-color");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(logged(r.err, "ERROR"), std::vector<std::string>{}) << r.err;
    // Each line as the script shows it, then key parts of its answer, in the session's order.
    const char* const shown[] = {
        "register alice\n",
        "user alice registered with address: 0x",
        "register bob\n",
        "user bob registered with address: 0x",
        "set default.sender alice\n",
        "default sender is set to alice",
        "compile tally\n",
        "logic 'tally' [0x",
        "deploy tally.Init()\n",
        "Execution Complete!",
        "invoke tally.Count(by: 2)\n",
        "Execution Outputs ||| entry:map[count:2 total:2]\n",
        "invoke tally.Count(by: 3) as bob\n",
        "Execution Outputs ||| entry:map[count:3 total:5]\n",
        "invoke tally.Total()\n",
        "Execution Outputs ||| total:5\n",
        "invoke tally.Last()\n",
        "Execution Outputs ||| count:2\n",
        "invoke tally.Last() as bob\n",
        "Execution Outputs ||| count:3\n",
        "get events from tally\n",
        "Event No. 0\n",
        ">>  total:2\n",
        "Event No. 1\n",
        ">>  total:5\n",
        "observe tally.Logic.total\n5\n",
    };
    std::size_t at = 0;
    for (const char* part : shown) {
        at = r.out.find(part, at);
        ASSERT_NE(at, std::string::npos) << part << "\n" << r.out;
    }
    EXPECT_EQ(listing(home), std::vector<std::string>{});
}

// A script runs to its end whatever its lines do; it ends with status 1 when it is missing or
// any line failed: a line that does not parse, a call that raises, a user that does not exist.
TEST(E2eLab, ScriptStatusTellsWhetherEveryLineSucceeded) {
    const ExampleProject example("lab_status");
    const std::string setup = R"x("register alice", "set default.sender alice", "compile tally", )x"
                              R"x("deploy tally.Init()", "invoke tally.Count(by: 2)", )x";
    std::ofstream(example.project / "velk.brax", std::ios::app)
        << "good = [" << setup << R"x("observe tally.Logic.total"])x"
        << "\n"
        << "unknown = [" << setup << R"x("bogus", "observe tally.Logic.total"])x"
        << "\n"
        << "raises = [" << setup
        << R"x("invoke tally.Count(by: 18446744073709551615)", "observe tally.Logic.total"])x"
        << "\n"
        << "nobody = [" << setup << R"x("invoke tally.Total() as nobody", )x"
        << R"x("observe tally.Logic.total"])x"
        << "\n"
        << "no_sender = [\"set default.sender nobody\", \"users\"]\n";
    struct Case {
        std::string args;
        int status;
        std::string error; // the start of the one error line, if any
    } cases[] = {
        {"run good", 0, ""},
        {"run good --suppress", 0, ""},
        {"run unknown", 1, "error: "},
        {"run raises", 1, "error: "},
        {"run nobody", 1, "error: "},
        {"run no_sender", 1, "error: "},
        // The raised call's answer is a result, hidden as the others; the status still tells.
        {"run raises --suppress", 1, ""},
        {"run nosuch", 1, "error: no script exist by name nosuch"},
        // The shell that follows the script does not hide its failure.
        {"run raises -x", 1, "error: "},
        {"run good -x", 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        Outcome r = example.lab(c.args + " --no-persist", "exit\n");
        EXPECT_EQ(r.status, c.status) << r.out << r.err;
        // A refused request or a raised call is an answer, on standard output.
        std::vector<std::string> errors;
        for (const auto& l : lines(r.out + r.err)) {
            if (l.starts_with("error: ")) {
                errors.push_back(l);
            }
        }
        if (c.error.empty()) {
            EXPECT_EQ(errors, std::vector<std::string>{}) << r.err;
        } else {
            ASSERT_EQ(errors.size(), 1u) << r.err;
            EXPECT_TRUE(errors[0].starts_with(c.error)) << errors[0];
        }
        // Every script that exists ran to its last line.
        if (c.args.find("nosuch") == std::string::npos && c.args != "run no_sender") {
            const auto out = lines(r.out);
            EXPECT_NE(std::find(out.begin(), out.end(), "2"), out.end()) << r.out;
        }
    }
}

// The lab's lines take the tool's colour rule on each output: plain where the output is no
// terminal, coloured where the style says always, and plain with --no-color whatever the style,
// log lines included.
TEST(E2eLab, ColoursFollowTheToolsRuleOnEveryLine) {
    LabProject p;
    // A damaged newest snapshot makes every restore warn.
    put(p.snapshots() / "20990101T000000.snap", "VLAB\x05");
    const std::string missing = "error: no script exist by name nosuch";
    struct Case {
        std::string env;
        std::string args;
        bool coloured;
    } cases[] = {
        {"", "run nosuch", false},
        {"", "run who", false},
        {"NO_COLOR=1", "run who", false},
        {"VELK_LOG_STYLE=always", "run nosuch", true},
        {"VELK_LOG_STYLE=always", "run who", true},
        {"VELK_LOG_STYLE=always", "env create qa", true},
        {"", "env delete qa", false},
        {"VELK_LOG_STYLE=always", "run nosuch --no-color", false},
        {"VELK_LOG_STYLE=always", "run who --no-color", false},
        {"VELK_LOG_STYLE=always NO_COLOR=1", "run who --no-color", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.env + " " + c.args);
        Outcome r = p.lab(c.args, "", c.env);
        const std::string all = r.out + r.err;
        EXPECT_EQ(all.find('\x1b') != std::string::npos, c.coloured) << all;
        if (c.args.starts_with("run nosuch")) {
            EXPECT_EQ(r.err, c.coloured ? "\x1b[31m" + missing + "\x1b[0m\n" : missing + "\n");
        } else if (c.args.starts_with("run who")) {
            EXPECT_EQ(r.out, c.coloured ? "\x1b[31mno users registered\x1b[0m\n"
                                        : "no users registered\n");
            EXPECT_NE(r.err.find(c.coloured ? "\x1b[33mWARN\x1b[0m - Skipped snapshot "
                                            : " WARN - Skipped snapshot "),
                      std::string::npos)
                << r.err;
        } else {
            EXPECT_EQ(r.err, c.coloured ? "\x1b[31merror: not implemented\x1b[0m\n"
                                        : "error: not implemented\n");
        }
    }
}

// The answers that lab init shows inside its log lines take the colour rule of those lines:
// plain where the output is piped or NO_COLOR is set, red only where the style says always.
TEST(E2eLab, InitShowsAnswersByTheRuleOfItsLogLines) {
    const ExampleProject example("lab_init");
    Outcome first = example.lab("init");
    ASSERT_EQ(first.status, 0) << first.err;
    EXPECT_EQ(logged(first.out, "INFO").size(), 4u) << first.out; // three commands, one compile
    const std::string exists = "user already exists: default_user";
    const std::string used = "var name tally already used in Logics. Please use another name";
    for (const char* env : {"", "NO_COLOR=1", "VELK_LOG_STYLE=never"}) {
        SCOPED_TRACE(env);
        Outcome again = example.lab("init", "", env);
        EXPECT_EQ(again.status, 0) << again.err;
        EXPECT_EQ((again.out + again.err).find('\x1b'), std::string::npos) << again.out;
        const auto info = logged(again.out, "INFO");
        EXPECT_NE(
            std::find(info.begin(), info.end(),
                      "init: 'register default_user' skipped, already set up (" + exists + ")"),
            info.end())
            << again.out;
        EXPECT_NE(std::find(info.begin(), info.end(),
                            "init: 'compile tally' skipped, already set up (" + used + ")"),
                  info.end())
            << again.out;
    }
    Outcome coloured = example.lab("init", "", "VELK_LOG_STYLE=always");
    EXPECT_NE(coloured.out.find("skipped, already set up (\x1b[31m" + exists + "\x1b[0m)"),
              std::string::npos)
        << coloured.out;

    // A command that fails outright is logged by the same rule.
    LabProject p;
    Outcome failed = p.lab("init");
    EXPECT_EQ(failed.status, 0) << failed.err;
    EXPECT_EQ(failed.err.find('\x1b'), std::string::npos) << failed.err;
    EXPECT_EQ(
        logged(failed.err, "ERROR"),
        std::vector<std::string>{
            "init: 'compile tally' failed: FAILED to compile No files found for module tally"});
}

// An environment the engine does not hold: one message and status 1, whichever command, and
// nothing stored.
TEST(E2eLab, UnknownEnvironmentIsOneErrorAndStatusOne) {
    LabProject p;
    for (const char* sub : {"start -e nope", "init -e nope", "run listing -e nope",
                            "run listing --env nope --no-persist"}) {
        Outcome r = p.lab(sub);
        EXPECT_EQ(r.status, 1) << sub;
        EXPECT_EQ(r.err, "environment `nope` unavailable\n") << sub;
        EXPECT_EQ(r.out, "") << sub;
    }
    EXPECT_FALSE(fs::exists(p.home / ".velk" / "lab" / "environment"));
}

// A user name that no request path can carry is refused when it is registered, with the
// error that every later use of it would give.
TEST(E2eLab, NamesThatNoPathCarriesAreRefusedAtRegistration) {
    LabProject p;
    Outcome r = p.lab("run odd --no-color --no-persist");
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(r.err, "error: invalid name for a request path: a?b\n"
                     "error: invalid name for a request path: c#d\n");
    EXPECT_EQ(r.out, "no users registered\n");
}

// Input that is not a terminal is read as plain lines: no key binding turns an escape and
// digits into a repeat count.
TEST(E2eLab, PipedInputIsReadAsPlainLines) {
    struct Case {
        std::string input;
        std::string shown; // on standard output
        std::string ending;
    };
    const Case cases[] = {
        {"users\x1b"
         "9999999x\nexit\n",
         "", "Exiting...\n"},
        {"users\nexit\n", "no users registered", "Exiting...\n"},
        {"users", "no users registered", "CTRL-D\n"},
    };
    LabProject p;
    for (const Case& c : cases) {
        Outcome r = p.lab("start --no-persist", c.input);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_LT(r.out.size(), 4096u);
        EXPECT_NE(r.out.find(c.shown), std::string::npos) << r.out;
        ASSERT_GE(r.out.size(), c.ending.size());
        EXPECT_EQ(r.out.substr(r.out.size() - c.ending.size()), c.ending);
    }
}

// The newest snapshot damaged, the one beside it far too large to read: both are skipped with
// a warning naming their files and left as they are, and the session goes on from the older
// sound snapshot instead of starting empty.
TEST(E2eLab, UnreadableNewestSnapshotsFallBackToTheNewestSoundOne) {
    LabProject p;
    ASSERT_EQ(p.lab("run setup --no-color").status, 0);
    ASSERT_EQ(p.snapshot_count(), 1u);
    const fs::path dir = p.snapshots();
    fs::rename(dir / listing(dir).front(), dir / "20200101T000000.snap");
    const std::string damaged = std::string("VLAB\x05"
                                            "0.9.4") +
                                "\x0e\x1f\x06garbage";
    put(dir / "20200101T000002.snap", damaged);
    put(dir / "20200101T000001.snap", "VLAB\x05");
    const fs::path huge = dir / "20200101T000003.snap";
    put(huge, "VLAB");
    fs::resize_file(huge, std::uintmax_t{1} << 30);

    Outcome r = p.lab("run who --no-color");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("alice"), std::string::npos) << r.out;
    auto skipped = [&](const char* id) {
        return "Skipped snapshot " + (dir / (std::string(id) + ".snap")).string() +
               ", which cannot be restored; it is left as it is";
    };
    const auto warnings = logged(r.err, "WARN");
    ASSERT_EQ(warnings.size(), 6u) << r.err;
    EXPECT_EQ(warnings[0], "Failed to load snapshot: serialization error: invalid snapshot: "
                           "1073741824 bytes exceed the limit of 268435456 bytes");
    EXPECT_EQ(warnings[1], skipped("20200101T000003"));
    EXPECT_EQ(warnings[2].rfind("Failed to restore snapshot: failed to decode environment "
                                "snapshot: ",
                                0),
              0u)
        << warnings[2];
    EXPECT_EQ(warnings[3], skipped("20200101T000002"));
    EXPECT_EQ(warnings[4],
              "Failed to load snapshot: serialization error: invalid snapshot: truncated version");
    EXPECT_EQ(warnings[5], skipped("20200101T000001"));
    EXPECT_EQ(slurp(dir / "20200101T000002.snap"), damaged);
    EXPECT_EQ(slurp(dir / "20200101T000001.snap"), "VLAB\x05");
    EXPECT_EQ(fs::file_size(huge), std::uintmax_t{1} << 30);
    // The script's session was stored beside them, as the newest.
    EXPECT_EQ(p.snapshot_count(), 5u);
    Outcome again = p.lab("run who --no-color");
    EXPECT_NE(again.out.find("alice"), std::string::npos) << again.out;
    EXPECT_EQ(logged(again.err, "WARN"), std::vector<std::string>{});
}

// A save leaves the ten newest snapshot files of the environment, its own among them, and
// never touches what is not a snapshot file; behind a damaged newest file the restore still
// finds the one before it.
TEST(E2eLab, SnapshotsAreBoundedAndTheFallbackKeepsOne) {
    LabProject p;
    std::ofstream(p.project / "velk.brax", std::ios::app) << "bob = [\"register bob\"]\n";
    ASSERT_EQ(p.lab("run setup --no-color").status, 0);
    const fs::path dir = p.snapshots();
    ASSERT_EQ(listing(dir).size(), 1u);
    const fs::path first = dir / listing(dir).front();
    // Eleven earlier saves of alice alone.
    std::vector<std::string> earlier;
    for (int i = 0; i <= 10; ++i) {
        earlier.push_back("20200101T0000" + std::string(i < 10 ? "0" : "") + std::to_string(i) +
                          ".snap");
        fs::copy_file(first, dir / earlier.back());
    }
    fs::remove(first);
    put(dir / "notes.txt", "mine");
    fs::create_directory(dir / "20000101T000000.snap");

    Outcome bob = p.lab("run bob --no-color");
    ASSERT_EQ(bob.status, 0) << bob.err;
    auto names = listing(dir);
    ASSERT_EQ(names.size(), 12u) << ::testing::PrintToString(names);
    EXPECT_EQ(names[0], "20000101T000000.snap");
    // The two oldest saves went; the nine after them stay, below the new one.
    EXPECT_EQ(std::vector<std::string>(names.begin() + 1, names.begin() + 10),
              std::vector<std::string>(earlier.begin() + 2, earlier.end()));
    const std::string newest = names[10];
    EXPECT_GT(newest, earlier.back());
    EXPECT_EQ(names[11], "notes.txt");
    EXPECT_EQ(slurp(dir / "notes.txt"), "mine");

    put(dir / newest, "VLAB\x05");
    Outcome who = p.lab("run who --no-color");
    EXPECT_EQ(who.status, 0) << who.err;
    EXPECT_NE(who.out.find("alice"), std::string::npos) << who.out;
    EXPECT_EQ(who.out.find("bob"), std::string::npos) << who.out;
    EXPECT_EQ(logged(who.err, "WARN").back(),
              "Skipped snapshot " + (dir / newest).string() +
                  ", which cannot be restored; it is left as it is");
}

} // namespace
