#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "src/cmd/interpreter.h"
#include "src/cmd/process.h"

extern char** environ;

namespace velk::cmd {
namespace {

namespace fs = std::filesystem;

const std::string kUnknown = " is not recognized as an internal or external command,\n"
                             "operable program or batch file.\n";

struct Case {
    const char* text;
    int status;
    std::string out;
    std::string err;
};

// Runs texts in a fresh folder holding a file and a folder: through the interpreter in a
// forked copy of the test (a sanitized program takes long to start), or through `cmd`.
class Cmd : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "cmd-XXXXXX").string();
        dir_ = ::mkdtemp(pattern.data());
        saved_ = fs::current_path();
        fs::current_path(dir_);
        fs::create_directory("sub");
        std::ofstream("f.txt") << "line one\nline two\n";
        std::ofstream("sub/inner.txt") << "inner";
        ::unsetenv("MODE");
    }
    void TearDown() override {
        fs::current_path(saved_);
        fs::remove_all(dir_);
    }

    static Captured cmd(const std::vector<std::string>& args) {
        auto result = run_captured(CMD_BIN, args);
        EXPECT_TRUE(result.has_value());
        return result.value_or(Captured{});
    }
    static Captured interpret(const std::string& text) {
        auto result = run_captured([&] {
            Interpreter interpreter(Environment::from(environ));
            return exit_status(interpreter.run_text(text));
        });
        EXPECT_TRUE(result.has_value());
        return result.value_or(Captured{});
    }
    template <std::size_t N>
    static void check(const Case (&cases)[N], bool through_program = false) {
        for (const Case& c : cases) {
            const Captured r = through_program ? cmd({"/C", c.text}) : interpret(c.text);
            EXPECT_EQ(r.status, c.status) << c.text;
            EXPECT_EQ(r.out, c.out) << c.text;
            EXPECT_EQ(r.err, c.err) << c.text;
        }
    }

    fs::path dir_;

private:
    fs::path saved_;
};

TEST_F(Cmd, Echo) {
    const Case cases[] = {
        {"echo hello  world", 0, "hello  world\n", ""},
        {"ECHO   padded  ", 0, "  padded  \n", ""},
        {"echo", 0, "ECHO is on.\n", ""},
        {"echo   ", 0, "ECHO is on.\n", ""},
        {"echo.", 0, "\n", ""},
        {"echo:x& echo(y", 0, "x\ny\n", ""},
        {"echo off& echo", 0, "ECHO is off.\n", ""},
        {"echo a & echo b", 0, "a \nb\n", ""},
        {"echo \"a & b\" ^& c ^^", 0, "\"a & b\" & c ^\n", ""},
        {"", 0, "", ""},
    };
    check(cases);
}

TEST_F(Cmd, ChainsAndStatuses) {
    const Case cases[] = {
        {"exit /b 3", 3, "", ""},
        {"exit 3 & echo not reached", 3, "", ""},
        {"(echo in & exit /b 4) || echo not reached", 4, "in \n", ""},
        {"false && echo no || echo yes", 0, "yes\n", ""},
        {"true && echo ran & false", 1, "ran \n", ""},
        {"nosuch_cmd_x || echo fallback", 0, "fallback\n", "'nosuch_cmd_x'" + kUnknown},
        {"nosuch_cmd_x arg && echo no", 255, "", "'nosuch_cmd_x'" + kUnknown},
        {"false & exit", 1, "", ""},
        {"exit 256", 255, "", ""},
        {"exit -1", 255, "", ""},
        {"exit /b abc", 0, "", ""},
        {"sh -c \"kill -9 $$\"", 137, "", ""},
        {"echo a & ( echo b", 255, "", "The syntax of the command is incorrect.\n"},
        {"& echo a", 255, "", "& was unexpected at this time.\n"},
        {"echo one\r\necho two\nexit /b 5\necho three", 5, "one\ntwo\n", ""},
    };
    check(cases);
}

TEST_F(Cmd, SetAndExpansion) {
    const Case cases[] = {
        // A line is expanded before it runs; children see what `set` changed.
        {"set MODE=fast&& echo %MODE%& printenv MODE", 0, "%MODE%\nfast\n", ""},
        {"set MODE=x & printenv MODE", 0, "x \n", ""},
        {"set \"MODE=a & b\" trailing& printenv MODE", 0, "a & b\n", ""},
        {"set MODE=1\nset mode=2\necho %Mode%", 0, "2\n", ""},
        {"set MODE=1& set MODE=& printenv MODE", 1, "", ""},
        {"set VELKCMDTEST=v& set velkcmdt", 0, "VELKCMDTEST=v\n", ""},
        {"set NOPE_NAME_X", 1, "", "Environment variable NOPE_NAME_X not defined\n"},
        {"set =x", 1, "", "The syntax of the command is incorrect.\n"},
        {"set PATH=/nowhere& printf x", 255, "", "'printf'" + kUnknown},
        {"echo %%PATH%% 50%", 0, "%" + std::string(std::getenv("PATH")) + "% 50%\n", ""},
    };
    check(cases);
}

TEST_F(Cmd, FoldersFilesAndIf) {
    const std::string here = fs::canonical(dir_).string();
    const Case cases[] = {
        {"cd", 0, here + "\n", ""},
        {"cd sub && cd & type inner.txt", 0, here + "/sub\ninner", ""},
        {"chdir /d \"sub\" & cd..& cd", 0, here + "\n", ""},
        {"cd nowhere", 1, "", "The system cannot find the path specified.\n"},
        {"cd f.txt", 1, "", "The directory name is invalid.\n"},
        {"type f.txt", 0, "line one\nline two\n", ""},
        {"type missing.txt", 1, "", "The system cannot find the file specified.\n"},
        {"type sub", 1, "", "Access is denied.\n"},
        {"if exist f.txt echo yes", 0, "yes\n", ""},
        {"if not exist \"no file\" echo none & echo also", 0, "none \nalso\n", ""},
        {"if exist nope echo a & echo b", 0, "", ""},
        {"if /i \"A\"==\"a\" echo same", 0, "same\n", ""},
        {"if \"A\"==\"a\" (echo same) else (echo differ)", 0, "differ\n", ""},
        {"if a==a (echo yes) else (echo no)", 0, "yes\n", ""},
        {"nosuch_cmd_x 2>nul & if errorlevel 9009 echo high", 0, "high\n", ""},
        {"if errorlevel 1 echo never", 0, "", ""},
        {"false & if not errorlevel 2 echo low", 0, "low\n", ""},
        {"rem & exit 4", 0, "", ""},
    };
    check(cases);
}

TEST_F(Cmd, RedirectionsAndPipes) {
    const Case cases[] = {
        {"echo a>o.txt& echo b >>o.txt& type o.txt", 0, "a\nb \n", ""},
        {"echo 1>o.txt& type o.txt", 0, "ECHO is on.\n", ""},
        {"echo err>&2& echo out", 0, "out\n", "err\n"},
        {"(echo a& echo b 1>&2) 2>&1 >nul", 0, "b \n", ""},
        {"(echo a& nosuch_cmd_x) >o.txt 2>&1 & type o.txt", 0, "a\n'nosuch_cmd_x'" + kUnknown, ""},
        {"nosuch_cmd_x 2>NUL", 255, "", ""},
        {"echo x > nodir/o.txt", 1, "", "The system cannot find the path specified.\n"},
        {"sort < missing.txt", 1, "", "The system cannot find the file specified.\n"},
        {"(echo b& echo a) > u.txt & sort < u.txt", 0, "a\nb\n", ""},
        {">made.txt & if exist made.txt echo made", 0, "made\n", ""},
        {"(echo b& echo a) | sort", 0, "a\nb\n", ""},
        {"type f.txt | sort -r | head -n 1", 0, "line two\n", ""},
        {"echo x | false", 1, "", ""},
        {"false | echo ok", 0, "ok\n", ""},
        {"cd sub | cd", 0, fs::canonical(dir_).string() + "\n", ""},
    };
    check(cases);
}

TEST_F(Cmd, ExternalPrograms) {
    const Case cases[] = {
        {"printf [%s] \"a b\" --x=1 \"\" c\\\"d", 0, "[a b][--x=1][][c\"d]", ""},
        {"printf.exe [%s] x", 0, "[x]", ""},
        // Names are case-sensitive here; a dropped suffix does not change that.
        {"SH.cmd -c \"exit 7\"", 255, "", "'SH.cmd'" + kUnknown},
        {"sh.cmd -c \"exit 7\"", 7, "", ""},
        {"\"/bin/sh\" -c \"echo $0\"", 0, "/bin/sh\n", ""},
        {"./f.txt", 255, "", "'./f.txt'" + kUnknown},
        {"\"no such\" x", 255, "", "'\"no such\"'" + kUnknown},
    };
    check(cases);
}

TEST_F(Cmd, TheProgram) {
    const Case cases[] = {
        {"echo a & echo b>&2 & exit /b 3", 3, "a \n", "b \n"},
        {"nosuch_cmd_x", 255, "", "'nosuch_cmd_x'" + kUnknown},
        {"exit 512", 255, "", ""},
        {"set MODE=piped& (echo b& echo a) | sort & printenv MODE", 0, "a\nb\npiped\n", ""},
    };
    check(cases, true);
    EXPECT_EQ(cmd({"/c", "echo", "a", "b"}).out, "a b\n");
    const Captured usage = cmd({"echo", "a"});
    EXPECT_EQ(usage.status, 1);
    EXPECT_EQ(usage.err, "usage: cmd /C TEXT\n");
    const auto absent = run_captured("/nonexistent/cmd", {"/C", "echo"});
    ASSERT_FALSE(absent.has_value());
    EXPECT_EQ(absent.error(), std::errc::no_such_file_or_directory);
}

} // namespace
} // namespace velk::cmd
