// Runs the built velklang and checks what it prints where, and its exit status.
#include <gtest/gtest.h>

#include <regex>

#include "src/tests/run_velklang.h"

using namespace velk_e2e;

TEST(E2eVersion, PrintsBannerThenThreeLines) {
    Outcome r = velklang("version");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    auto ls = lines(r.out);
    // Indexes 0 to 9 are the banner, whose text is not compared; the build line is ls[10]. ASSERT
    // ends the test here on another count, before an index can run past the vector.
    ASSERT_EQ(ls.size(), 13u);
    EXPECT_TRUE(std::regex_match(
        ls[10], std::regex(R"(build [0-9a-f]{8} \d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ linux/\S+)")))
        << ls[10];
    EXPECT_EQ(ls[11], "ULVO 0.8.3");
    EXPECT_EQ(ls[12], "Velk 0.9.4");

    // Either spelling drops the ten banner lines, so the build line moves from index 10 to 0.
    for (const char* flag : {"-s", "--suppress-banner"}) {
        Outcome s = velklang(std::string("version ") + flag);
        EXPECT_EQ(s.status, 0);
        auto sl = lines(s.out);
        ASSERT_EQ(sl.size(), 3u);
        EXPECT_EQ(sl[0].rfind("build ", 0), 0u);
        EXPECT_EQ(sl[1], "ULVO 0.8.3");
    }
}

// Each row pins the exit status and which stream stays empty: help goes to standard output with 0,
// refused arguments to standard error with 2, and test, accepted but not implemented, gives 1.
TEST(E2eStatus, StreamsAndStatuses) {
    struct Case {
        const char* args;
        int status;
        bool out_empty;
        bool err_empty;
    } cases[] = {
        {"", 2, true, false},
        {"brax", 2, true, false},
        {"lab", 2, true, false},
        {"lab env", 2, true, false},
        {"--help", 0, false, true},
        {"help", 0, false, true},
        {"brax help", 0, false, true},
        {"help bogus", 2, true, false},
        {"compile -O 256", 2, true, false},
        {"--version", 2, true, false},
        {"test", 1, true, false},
    };
    for (const auto& c : cases) {
        Outcome r = velklang(c.args);
        EXPECT_EQ(r.status, c.status) << c.args;
        EXPECT_EQ(r.out.empty(), c.out_empty) << c.args << ": " << r.out;
        EXPECT_EQ(r.err.empty(), c.err_empty) << c.args << ": " << r.err;
    }
}

TEST(E2eLog, ErrorLineFormatWithAndWithoutColour) {
    // regex_match must consume the whole stream, final newline included, so a second log line or a
    // stray colour code fails the test.
    const std::regex plain(
        R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d ERROR - Test functionality is not yet implemented\.\n)");
    // The last setting relies on a shell to expand printf to the single byte 0xFF, which is not
    // valid UTF-8; the error line must still appear unchanged.
    for (const char* env :
         {"", "VELK_LOG_STYLE=never", "NO_COLOR=1", "VELK_LOG=\"$(printf '\\377')\""}) {
        Outcome r = velklang("test", env);
        EXPECT_EQ(r.status, 1) << env;
        EXPECT_TRUE(r.out.empty()) << env;
        EXPECT_TRUE(std::regex_match(r.err, plain)) << env << ": " << r.err;
    }
    Outcome coloured = velklang("test", "VELK_LOG_STYLE=always");
    // Only the level word is wrapped: bold, red, then reset. This literal is not raw, so \x1b
    // becomes the escape byte itself.
    const std::regex colour(
        "\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d \x1b\\[1m\x1b\\[31mERROR\x1b\\[0m - Test "
        "functionality is not yet implemented\\.\n");
    EXPECT_TRUE(std::regex_match(coloured.err, colour)) << coloured.err;
    // The filter decides: "off" hides the error line but the status stays.
    Outcome off = velklang("test", "VELK_LOG=off");
    EXPECT_EQ(off.status, 1);
    EXPECT_EQ(off.err, "");
}

// A script name that the project does not hold fails the same way whether the manifest has a
// [scripts] section or none (as the example has none).
TEST(E2eStatus, BraxRunOfAScriptThatDoesNotExist) {
    TempDir dir("brax_run");
    fs::copy(fs::path(VELK_EXAMPLES_DIR) / "tally", dir.path / "tally");
    const fs::path with_scripts = dir.path / "scripts";
    // This second manifest is the example's text plus a [scripts] table; the leading newline keeps
    // the header on a line of its own.
    put(with_scripts / "velk.brax",
        slurp(dir.path / "tally" / "velk.brax") + "\n[scripts]\nhello = \"echo hello\"\n");
    struct Case {
        fs::path project;
        const char* script;
        int status;
        const char* out;
        const char* err;
    } cases[] = {
        {dir.path / "tally", "nope", 1, "", "No scripts exist\n"},
        {with_scripts, "nope", 1, "", "No scripts exist\n"},
        {with_scripts, "hello", 0, "hello\n\n", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.project.filename().string() + " " + c.script);
        Outcome r = velklang(std::string("brax run ") + c.script, "", c.project);
        EXPECT_EQ(r.status, c.status);
        // Output is compared exactly: for hello, echo ends its line and one more newline follows.
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, c.err);
    }
}
