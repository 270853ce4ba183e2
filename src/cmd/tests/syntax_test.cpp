#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "src/cmd/arguments.h"
#include "src/cmd/expand.h"
#include "src/cmd/syntax.h"

namespace velk::cmd {
namespace {

struct Case {
    const char* line;
    const char* tree; // describe() of the parsed line
};

std::string parsed(const char* line) {
    auto tree = parse(line);
    return tree ? describe(tree->get()) : "error: " + tree.error().message;
}

template <std::size_t N> void expect_trees(const Case (&cases)[N]) {
    for (const Case& c : cases) {
        EXPECT_EQ(parsed(c.line), c.tree) << c.line;
    }
}

TEST(CmdSyntax, ChainsAndGroups) {
    const Case cases[] = {
        {"", ""},
        {"  \t ", ""},
        {"echo a", "[echo a]"},
        {"echo a & echo b", "{[echo a ] & [echo b]}"},
        {"echo a&echo b&", "{[echo a] & [echo b]}"},
        {"a && b || c", "{[a ] && [b ] || [c]}"},
        {"a & b && c", "{[a ] & [b ] && [c]}"},
        {"a | b && c", "{{[a ] | [b ]} && [c]}"},
        {"a | b | c", "{[a ] | [b ] | [c]}"},
        {"a || b | c & d", "{[a ] || {[b ] | [c ]} & [d]}"},
        {"(a & b) && c", "{({[a ] & [b]}) && [c]}"},
        {"( (a) )", "(([a]))"},
        {"()", "()"},
        {"echo )", "[echo )]"},
        {"(echo (x) & echo y)", "{([echo (x]) & [echo y)]}"},
        {"@echo off", "[echo off]"},
        {"rem a & b | c", "rem"},
        {"echo a & REM. b & c", "{[echo a ] & rem}"},
        {"remark", "[remark]"},
        {"set MODE=fast&& echo x", "{[set MODE=fast] && [echo x]}"},
    };
    expect_trees(cases);
}

TEST(CmdSyntax, QuotesAndEscapes) {
    const Case cases[] = {
        {"echo \"a & b | c\" & d", "{[echo \"a & b | c\" ] & [d]}"},
        {"echo a^&b ^| c", "[echo a&b | c]"},
        {"echo ^\"a & b", "{[echo \"a ] & [b]}"},
        {"echo \"^&\"", "[echo \"^&\"]"},
        {"echo \"open & still", "[echo \"open & still]"},
        {"echo a^", "[echo a]"},
        {"echo ^^", "[echo ^]"},
        {"echo \"a > b\" 2^>c", "[echo \"a > b\" 2>c]"},
    };
    expect_trees(cases);
}

TEST(CmdSyntax, Redirections) {
    const Case cases[] = {
        {"echo a > out.txt", "[echo a ] 1>out.txt"},
        {"echo a>>out.txt", "[echo a] 1>>out.txt"},
        {"sort < \"in put\"", "[sort ] 0<in put"},
        {"x 2>nul", "[x ] 2>nul"},
        {"x >f 2>&1", "[x  ] 1>f 2>&1"},
        {"echo err>&2", "[echo err] 1>&2"},
        {"echo 1>f", "[echo ] 1>f"},
        {"echo a1>f", "[echo a1] 1>f"},
        {"echo ^1>f", "[echo 1] 1>f"},
        {">f echo hi", "[ echo hi] 1>f"},
        {"(a & b) >f 2>nul & c", "{({[a ] & [b]}) 1>f 2>nul & [c]}"},
        {"x >f^&g", "[x ] 1>f&g"},
    };
    expect_trees(cases);
}

TEST(CmdSyntax, IfForms) {
    const Case cases[] = {
        {"if errorlevel 2 echo x", "if errorlevel 2 then [echo x]"},
        {"if not errorlevel 1 echo a & echo b", "if not errorlevel 1 then {[echo a ] & [echo b]}"},
        {"if exist \"my file\" type x", "if exist my file then [type x]"},
        {"if exist @f @echo x", "if exist @f then [echo x]"},
        {"if /I \"a\"==\"A\" echo same", "if /i \"a\"==\"A\" then [echo same]"},
        {"if a == b echo x", "if a==b then [echo x]"},
        {"if \"a b\"==\"a b\" (echo y) else (echo n) & echo after",
         "{if \"a b\"==\"a b\" then ([echo y]) else ([echo n]) & [echo after]}"},
        {"if a==b (echo y) else echo n & echo m",
         "if a==b then ([echo y]) else {[echo n ] & [echo m]}"},
        {"if a==b echo y else echo n", "if a==b then [echo y else echo n]"},
        {"echo a && if exist f echo b", "{[echo a ] && if exist f then [echo b]}"},
        {"(if a==a echo in) & echo out", "{(if a==a then [echo in]) & [echo out]}"},
    };
    expect_trees(cases);
}

TEST(CmdSyntax, NestingIsBounded) {
    const auto nested = [](int n) { return std::string(n, '(') + "echo x" + std::string(n, ')'); };
    EXPECT_EQ(parsed(nested(200).c_str()), nested(200).replace(200, 6, "[echo x]"));
    EXPECT_EQ(parsed(nested(100000).c_str()), "error: The syntax of the command is incorrect.");
    std::string ifs;
    for (int i = 0; i < 100000; ++i) {
        ifs += "if a==a ";
    }
    EXPECT_EQ(parsed((ifs + "echo x").c_str()), "error: The syntax of the command is incorrect.");
    // Long lists and pipelines are flat, not deep.
    std::string list = "echo x";
    for (int i = 0; i < 5000; ++i) {
        list += i % 2 == 0 ? " & echo x" : " | sort";
    }
    EXPECT_TRUE(parse(list).has_value());
}

TEST(CmdSyntax, Refusals) {
    const Case cases[] = {
        {"& echo a", "error: & was unexpected at this time."},
        {"echo a && && b", "error: && was unexpected at this time."},
        {"echo a | | b", "error: | was unexpected at this time."},
        {"echo a &&", "error: The syntax of the command is incorrect."},
        {"echo a |", "error: The syntax of the command is incorrect."},
        {"(echo a", "error: The syntax of the command is incorrect."},
        {"(echo a))", "error: ) was unexpected at this time."},
        {"(echo a) b", "error: b was unexpected at this time."},
        {"(rem x) & echo y", "error: The syntax of the command is incorrect."},
        {"echo a >", "error: The syntax of the command is incorrect."},
        {"echo a 2>& x", "error: The syntax of the command is incorrect."},
        {"if", "error: The syntax of the command is incorrect."},
        {"if exist", "error: The syntax of the command is incorrect."},
        {"if exist f", "error: The syntax of the command is incorrect."},
        {"if errorlevel x echo", "error: x was unexpected at this time."},
        {"if ==fast echo", "error: echo was unexpected at this time."},
        {"if a=b echo", "error: echo was unexpected at this time."},
        {"if a", "error: The syntax of the command is incorrect."},
        {"if a== echo", "error: The syntax of the command is incorrect."},
        {"if a==b (echo y) else", "error: The syntax of the command is incorrect."},
    };
    expect_trees(cases);
}

TEST(CmdExpansion, CommandLineRules) {
    char a[] = "MODE=fast";
    char b[] = "Path=/bin";
    char c[] = "EMPTY=";
    char* entries[] = {a, b, c, nullptr};
    const Environment env = Environment::from(entries);
    const Case cases[] = {
        {"echo %MODE%", "echo fast"},         {"echo %mode%-%PATH%", "echo fast-/bin"},
        {"echo %UNSET%", "echo %UNSET%"},     {"echo %UNSET%MODE%", "echo %UNSETfast"},
        {"echo %%MODE%%", "echo %fast%"},     {"echo %%", "echo %%"},
        {"echo 100% sure", "echo 100% sure"}, {"echo [%EMPTY%]", "echo []"},
        {"%MODE%%MODE%", "fastfast"},         {"echo %MODE", "echo %MODE"},
        {"echo ^%MODE^%", "echo ^%MODE^%"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(expand(c.line, env), c.tree) << c.line;
    }
}

TEST(CmdArguments, SplitAsTheRuntimeDoes) {
    const struct {
        const char* text;
        std::vector<std::string> args;
    } cases[] = {
        {"", {}},
        {"  a  b\tc ", {"a", "b", "c"}},
        {"--fuel=10 x,y;z", {"--fuel=10", "x,y;z"}},
        {"\"a b\" c", {"a b", "c"}},
        {"a\"b c\"d", {"ab cd"}},
        {"\"\" x", {"", "x"}},
        {"\"a\"\"b\"", {"a\"b"}},
        {"a\\\"b", {"a\"b"}},
        {"a\\\\\"b c\"", {"a\\b c"}},
        {"C:\\dir\\ x\\\\", {"C:\\dir\\", "x\\\\"}},
        {"\"open to the end", {"open to the end"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(split_arguments(c.text), c.args) << c.text;
    }
    EXPECT_EQ(split_words(" a,\"b c\";d=e  \"\""),
              (std::vector<std::string>{"a", "b c", "d", "e", ""}));
}

TEST(CmdEnvironment, NamesIgnoreCase) {
    char a[] = "Path=/bin";
    char b[] = "PATH=/usr/bin";
    char* entries[] = {a, b, nullptr};
    Environment env = Environment::from(entries);
    EXPECT_EQ(*env.find("PATH"), "/usr/bin");
    EXPECT_EQ(*env.find("path"), "/bin");
    env.set("mode", "x");
    env.set("MODE", "y");
    EXPECT_EQ(env.entries(), (std::vector<std::string>{"Path=/bin", "PATH=/usr/bin", "mode=y"}));
    env.remove("PaTh");
    EXPECT_EQ(env.entries(), (std::vector<std::string>{"mode=y"}));
    EXPECT_EQ(env.find("path"), nullptr);
}

} // namespace
} // namespace velk::cmd
