// Completion of command lines, as a table.
#include <gtest/gtest.h>

#include "velklab/src/helper_context.h"
#include "velklab/src/utils_printer.h"

namespace velklab {
namespace {

Candidate word(const std::string& w) {
    return {w, w};
}
Candidate logic(const std::string& n) {
    return {format_completer_logic(n), n};
}
Candidate user(const std::string& n) {
    return {format_completer_user(n), n};
}

TEST(HelperContext, CompletesByTheTextBeforeTheCursor) {
    HelperContext helper;
    // "alice" is both a logic and a user name.
    helper.update({"token", "alice", "tally"}, {"alice", "bob", "tom"});
    struct Case {
        std::string line;
        std::size_t cursor;
        Completion want;
    };
    const std::vector<Case> cases = {
        {"",
         0,
         {0,
          {word("compile"), word("invoke"), word("deploy"), word("enlist"), word("get"),
           word("wipe")}}},
        {"co", 2, {0, {word("compile")}}},
        {"en", 2, {0, {word("enlist")}}},
        {"ge", 2, {0, {word("get")}}},
        {"x", 1, {1, {}}},
        {"Get", 3, {3, {}}},
        {"get",
         3,
         {3,
          {logic("token"), user("alice"), logic("tally"), user("alice"), user("bob"),
           user("tom")}}},
        {"get ",
         4,
         {4,
          {logic("token"), user("alice"), logic("tally"), user("alice"), user("bob"),
           user("tom")}}},
        {"wipe t", 6, {5, {logic("token"), logic("tally"), user("tom")}}},
        {"getx a", 6, {5, {user("alice"), user("alice")}}},
        {"deploy ", 7, {7, {logic("token"), logic("alice"), logic("tally")}}},
        {"deployx t", 9, {8, {logic("token"), logic("tally")}}},
        {"invoke ta", 9, {7, {logic("tally")}}},
        {"enlist q", 8, {7, {}}},
        // Only the text before the cursor counts.
        {"invoke tally.run", 9, {7, {logic("tally")}}},
        {"co  trailing", 2, {0, {word("compile")}}},
        {"wipe", 2, {0, {word("wipe")}}},
        {"",
         5,
         {0,
          {word("compile"), word("invoke"), word("deploy"), word("enlist"), word("get"),
           word("wipe")}}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(helper.complete(c.line, c.cursor), c.want) << '"' << c.line << '"';
    }
}

TEST(HelperContext, PathsGoToFileNameCompletion) {
    HelperContext helper;
    helper.update({"token"}, {"bob"});
    for (std::string line : {"/", "./", "invoke ./a", "compile src/x"}) {
        Completion c = helper.complete(line, line.size());
        EXPECT_TRUE(c.file_names) << line;
        EXPECT_TRUE(c.candidates.empty()) << line;
    }
    // A slash after the cursor is not looked at.
    EXPECT_FALSE(helper.complete("get a/b", 5).file_names);
}

TEST(HelperContext, UpdateReplacesBothLists) {
    HelperContext helper;
    EXPECT_EQ(helper.commands(),
              (std::vector<std::string>{"compile", "invoke", "deploy", "enlist", "get", "wipe"}));
    helper.update({"a"}, {"b"});
    helper.update({"c"}, {});
    EXPECT_EQ(helper.complete("get ", 4), (Completion{4, {logic("c")}}));
    EXPECT_EQ(format_completer_user("bob"), "[\x1b[34mbob\x1b[0m]");
    EXPECT_EQ(format_completer_logic("t"), "\x1b[38;5;94mt\x1b[0m");
}

} // namespace
} // namespace velklab
