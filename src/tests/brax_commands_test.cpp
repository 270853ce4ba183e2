/*
 * Drives brax_init, brax_init_package and brax_run in-process and checks the exit status, the
 * velk.brax file they leave or read, and what they print or log. These functions work on the
 * current folder, so the fixture changes two pieces of process-wide state, the working folder and
 * the default spdlog logger, and puts both back after each test. Init problems are read from the
 * log, run problems from captured standard error. Tests of scripts first write a manifest with put
 * and then call run, which gathers the status and both streams.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/spdlog.h>

#include "compiler/velkbrax/utf8.h"
#include "compiler/velkbrax/velkbrax.h"
#include "src/brax_commands.h"

namespace velk::cli {
namespace {

namespace fs = std::filesystem;

// Each test runs in a fresh temporary folder made the working folder, with error log lines
// collected as plain messages.
class BraxCommands : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp overwrites the X's in place, so the pattern has to be a mutable string of its
        // own.
        std::string pattern = (fs::temp_directory_path() / "brax-XXXXXX").string();
        dir_ = mkdtemp(pattern.data());
        // Must be read before the move below, since TearDown returns to it.
        saved_ = fs::current_path();
        fs::current_path(dir_);
        // The sink keeps a reference to log_, so this logger must not stay the default once the
        // fixture is gone.
        auto sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(log_);
        // Only level and message are written, with no time stamp, so tests can compare the log
        // with exact text.
        sink->set_pattern("%l: %v");
        previous_ = spdlog::default_logger();
        spdlog::set_default_logger(std::make_shared<spdlog::logger>("test", sink));
    }
    void TearDown() override {
        spdlog::set_default_logger(previous_);
        // The process leaves the temporary folder before it is deleted; otherwise the next test's
        // current_path() would ask for a folder that no longer exists.
        fs::current_path(saved_);
        fs::remove_all(dir_);
    }

    static std::string read(const fs::path& p) {
        // A missing file reads as the empty string, not as an error.
        std::ifstream in(p, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    static void put(const fs::path& p, const std::string& text) {
        // The temporary stream closes at the end of the statement, so the text is in the file
        // before the next call reads it.
        std::ofstream(p, std::ios::binary) << text;
    }
    std::string log() const { return log_.str(); }

    struct Run {
        int status;
        std::string out;
        std::string err;
    };
    // The capture works on the file descriptors, so it also takes in what child processes of the
    // script write. Both captures are ended before any check runs, which keeps failure messages
    // out of them.
    static Run run(const std::string& script) {
        ::testing::internal::CaptureStdout();
        ::testing::internal::CaptureStderr();
        const int status = brax_run(script);
        std::string out = ::testing::internal::GetCapturedStdout();
        std::string err = ::testing::internal::GetCapturedStderr();
        return {status, std::move(out), std::move(err)};
    }

    fs::path dir_;

private:
    fs::path saved_;
    std::ostringstream log_;
    std::shared_ptr<spdlog::logger> previous_;
};

// The text ends inside the [scripts] table, so a test can append one more script line to it.
const std::string kScripts = "[velk]\nversion = \"1\"\n[module]\nname = \"m\"\nversion = \"1\"\n"
                             "license = []\nrepository = \"\"\nauthors = []\n[scripts]\n"
                             "quiet = \"true\"\n"
                             "fail = \"echo out& echo err>&2& exit 3\"\n"
                             "where = \"cd\"\n"
                             "chain = \"echo building & set MODE=fast&& echo %MODE%& "
                             "nosuch_tool_x && echo never || echo recovered\"\n"
                             "missing = \"nosuch_tool_x --flag\"\n";

TEST_F(BraxCommands, InitWritesTheNewModuleManifest) {
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(brax_init("Demo", false), 0);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    auto expected = velkbrax::VelkBrax::new_("Demo", false);
    expected->set_ulvo_version("0.8.3");
    EXPECT_EQ(read("velk.brax"), velkbrax::to_toml(*expected));
    // The comparison above uses the library's own serializer; this literal text also pins the form
    // on disk.
    EXPECT_NE(read("velk.brax").find("format = \"ASM\"\nversion = \"0.8.3\"\n"), std::string::npos);
    EXPECT_EQ(log(), "");
}

TEST_F(BraxCommands, InitRefusesAnExistingFileUnlessForced) {
    ASSERT_EQ(brax_init("first", false), 0);
    const std::string before = read("velk.brax");
    EXPECT_EQ(brax_init("second", false), 1);
    EXPECT_EQ(log(), "error: Error creating velk.brax file: File exists: ./velk.brax\n");
    EXPECT_EQ(read("velk.brax"), before);

    // Force lets a package manifest replace the module manifest that stands there.
    EXPECT_EQ(brax_init_package("second", true), 0);
    EXPECT_NE(read("velk.brax").find("[package]\nname = \"second\"\n"), std::string::npos);
    // The bracket is left open so that [target] and tables below it, such as [target.ulvo], would
    // both be found.
    EXPECT_EQ(read("velk.brax").find("[target"), std::string::npos);
}

TEST_F(BraxCommands, InitRefusesAnInvalidName) {
    EXPECT_EQ(brax_init("1x", false), 1);
    // Force does not skip the name check, and a package name is refused with the same "module
    // name" wording.
    EXPECT_EQ(brax_init_package("a-b", true), 1);
    EXPECT_EQ(log(), "error: Error creating velk.brax file: Invalid module name 1x\n"
                     "error: Error creating velk.brax file: Invalid module name a-b\n");
    EXPECT_FALSE(fs::exists("velk.brax"));
}

// Three states in turn: no manifest, a manifest without scripts, and scripts without the one asked
// for. The last two give the same message.
TEST_F(BraxCommands, RunReportsManifestAndScriptProblems) {
    const Run missing = run("quiet");
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.err, "Failed to read velkbrax scripts: Read error `.`: Read error "
                           "`./velk.brax`: No such file or directory\n");

    put("velk.brax", "[velk]\nversion = \"1\"\n[package]\nname = \"p\"\nversion = \"1\"\n"
                     "license = []\nrepository = \"\"\nauthors = []\n");
    const Run no_scripts = run("quiet");
    EXPECT_EQ(no_scripts.status, 1);
    EXPECT_EQ(no_scripts.out, "");
    EXPECT_EQ(no_scripts.err, "No scripts exist\n");

    put("velk.brax", kScripts);
    const Run unknown = run("build");
    EXPECT_EQ(unknown.status, 1);
    EXPECT_EQ(unknown.out, "");
    EXPECT_EQ(unknown.err, "No scripts exist\n");
}

TEST_F(BraxCommands, RunPrintsTheScriptOutput) {
    put("velk.brax", kScripts);
    const Run quiet = run("quiet");
    EXPECT_EQ(quiet.status, 0);
    // The script prints nothing; the one line break is added after its output. In the next case
    // the folder's own line break and the added one make two.
    EXPECT_EQ(quiet.out, "\n");
    EXPECT_EQ(quiet.err, "");

    const Run where = run("where");
    EXPECT_EQ(where.status, 0);
    EXPECT_EQ(where.out, fs::canonical(dir_).string() + "\n\n");
}

TEST_F(BraxCommands, RunReportsAFailingScript) {
    put("velk.brax", kScripts);
    const Run fail = run("fail");
    // The script's exit status 3 comes back as 1, and what it wrote before failing is still shown
    // on both streams.
    EXPECT_EQ(fail.status, 1);
    EXPECT_EQ(fail.out, "out\n\n");
    EXPECT_EQ(fail.err, "Failed to execute script: echo out& echo err>&2& exit 3\n"
                        "Stderr: err\n\n");

    // An unknown command's status is not a multiple of 256, yet never reads as success.
    const Run missing = run("missing");
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.out, "\n");
    EXPECT_EQ(missing.err, "Failed to execute script: nosuch_tool_x --flag\n"
                           "Stderr: 'nosuch_tool_x' is not recognized as an internal or external "
                           "command,\noperable program or batch file.\n\n");
}

TEST_F(BraxCommands, RunSpeaksTheWindowsCommandLanguage) {
    put("velk.brax", kScripts);
    ::unsetenv("MODE");
    // The line is expanded before it runs, so `set` shows only in later lines and children.
    const Run chain = run("chain");
    EXPECT_EQ(chain.status, 0) << chain.err;
    // The blank before & belongs to echo's text. %MODE% stays as written because MODE was unset
    // when the line was expanded. The unknown tool fails, so && skips "never" and || prints
    // "recovered".
    EXPECT_EQ(chain.out, "building \n%MODE%\nrecovered\n\n");
    // The unknown tool inside the chain failed, but the script as a whole succeeded, so no error
    // text is shown.
    EXPECT_EQ(chain.err, "");
}

TEST_F(BraxCommands, RunWorksInAFolderWhoseNameIsNotText) {
    // The folder's name is not UTF-8, so its text form names no folder.
    const fs::path odd = dir_ / "\xFF\xFE";
    fs::create_directory(odd);
    fs::current_path(odd);
    put("velk.brax", kScripts);
    const Run where = run("where");
    EXPECT_EQ(where.status, 0) << where.err;
    // What the script printed is shown as text.
    EXPECT_EQ(where.out, velkbrax::to_utf8_lossy(fs::canonical(odd).string()) + "\n\n");
}

TEST_F(BraxCommands, RunNeverCutsAScriptAtANulByte) {
    // A script that cannot be passed whole is not run in part.
    put("velk.brax", kScripts + "nul = \"echo ran\\u0000; rm velk.brax\"\n");
    // The call ends its process with status 101, so it runs in a child process. Both share the
    // folder, so the file check below would notice if the part after the NUL had run.
    EXPECT_EXIT(brax_run("nul"), ::testing::ExitedWithCode(101), "failed to execute process");
    EXPECT_TRUE(fs::exists("velk.brax"));
}

} // namespace
} // namespace velk::cli
