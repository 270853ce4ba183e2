// The lab end to end on a pseudo-terminal: a project with a logic, two starts of
// `velklab lab start` sharing a home folder, and the same lines as a lab script.
#include <gtest/gtest.h>

#include <regex>

#include "src/tests/lab_pty.h"
#include "src/tests/run_velklang.h"

using namespace velk_e2e;
using namespace std::chrono_literals;

namespace {

const std::string kLines[] = {
    "register alice",
    "register bob",
    "set default.sender alice",
    "compile tally",
    "deploy tally.Init()",
    "invoke tally.Count(by: 2)",
    "observe tally.Logic.total",
    "get events of tally",
    "users",
    "logics",
};

std::string project_brax() {
    std::string brax = slurp(fs::path(VELK_EXAMPLES_DIR) / "tally" / "velk.brax");
    std::string scripts = "\n[lab.render]\nbig_int_as_hex = false\nbytes_as_hex = false\n\n"
                          "[lab.config.default]\nenv = \"main\"\n\n[lab.scripts]\ngate = [";
    for (std::size_t i = 0; i < std::size(kLines); ++i) {
        scripts += (i ? ", \"" : "\"") + kLines[i] + "\"";
    }
    return brax + scripts + "]\n";
}

// Colour codes, readline's invisible-prompt marks and carriage returns removed.
std::string plain(const std::string& screen) {
    static const std::regex codes("\x1b\\[[0-9;?]*[A-Za-z]|[\x01\x02\r]");
    return std::regex_replace(screen, codes, "");
}

struct Session {
    Pty pty;
    Session(const fs::path& project, const fs::path& home)
        : pty(VELKLANG_BIN, {"lab", "start"}, {"HOME=" + home.string(), "TERM=dumb"}, project) {}
    bool line(const std::string& text) {
        pty.send(text + "\r");
        return pty.wait_for(">>> ", 30s);
    }
};

TEST(E2eLabGate, TwoStartsShareTheSnapshotAndTheScriptAgrees) {
    TempDir dir("lab_gate");
    const fs::path project = dir.path / "project";
    const fs::path home = dir.path / "home";
    put(project / "velk.brax", project_brax());
    fs::copy_file(fs::path(VELK_EXAMPLES_DIR) / "tally" / "tally.velk", project / "tally.velk");
    fs::create_directories(home);

    std::string first_text;
    {
        Session s(project, home);
        ASSERT_TRUE(s.pty.started());
        ASSERT_TRUE(s.pty.wait_for(">>> ", 30s)) << plain(s.pty.screen());
        for (const auto& l : kLines) {
            ASSERT_TRUE(s.line(l)) << l << "\n" << plain(s.pty.screen());
        }
        s.pty.send("exit\r");
        EXPECT_EQ(s.pty.finish(30s), 0);
        first_text = plain(s.pty.screen());
    }
    EXPECT_NE(first_text.find("persistence: enabled (new session)"), std::string::npos);
    EXPECT_NE(first_text.find("Exiting..."), std::string::npos);
    EXPECT_EQ(first_text.find("error: "), std::string::npos) << first_text;
    const fs::path snaps = home / ".velk" / "lab" / "environment" / "main";
    ASSERT_TRUE(fs::exists(snaps));
    EXPECT_FALSE(listing(snaps).empty());

    {
        Session s(project, home);
        ASSERT_TRUE(s.pty.wait_for(">>> ", 30s)) << plain(s.pty.screen());
        ASSERT_TRUE(s.line("users"));
        ASSERT_TRUE(s.line("logics"));
        ASSERT_TRUE(s.line("observe tally.Logic.total"));
        ASSERT_TRUE(s.line("invoke tally.Count(by: 3)"));
        s.pty.send("\x04");
        EXPECT_EQ(s.pty.finish(30s), 0);
        const std::string text = plain(s.pty.screen());
        EXPECT_TRUE(std::regex_search(
            text, std::regex(R"(restored snapshot from \d{4}-\d\d-\d\d \d\d:\d\d:\d\d)")))
            << text;
        EXPECT_NE(text.find("alice"), std::string::npos);
        EXPECT_NE(text.find("bob"), std::string::npos);
        EXPECT_NE(text.find("tally"), std::string::npos);
        EXPECT_NE(text.find("CTRL-D"), std::string::npos);
        EXPECT_EQ(text.find("error: "), std::string::npos) << text;
    }

    // The same lines as a script on a fresh home.
    const fs::path other = dir.path / "home2";
    fs::create_directories(other);
    Outcome r = velklang("lab run gate --no-color", "HOME=" + shell_word(other.string()), project);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err.find("error: "), std::string::npos) << r.err;
    EXPECT_EQ(r.out.find('\x1b'), std::string::npos);
}

} // namespace
