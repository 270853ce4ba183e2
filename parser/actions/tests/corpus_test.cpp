/*
 * Parses each fixture source as a whole file and compares the debug text of its top-level
 * statements, line by line, with a stored expected file, so a change in any tree shows up at the
 * statement it affects.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "parser/actions/grammar.h"
#include "parser/ast/forms.h"

namespace velk::parser {
namespace {

std::string read_fixture(const std::string& name) {
    std::ifstream in(std::string(VELK_SOURCE_DIR) + "/parser/actions/tests/fixtures/" + name,
                     std::ios::binary);
    // An ASSERT cannot be used in a function that returns a value, so a missing file is recorded
    // as a failure and reading goes on.
    EXPECT_TRUE(in) << "missing fixture " << name;
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Each fixture holds small velk files covering the statement and definition kinds; the
// expected file holds the debug form of each top-level statement, one a line.
class Corpus : public ::testing::TestWithParam<const char*> {};

TEST_P(Corpus, ParsesToTheExpectedTrees) {
    const std::string name = GetParam();
    auto file = parse(read_fixture(name + ".velk"));
    ASSERT_TRUE(file) << file.error().message();
    EXPECT_TRUE(file->file_name.empty());
    std::string got;
    for (const auto& s : file->body) {
        got += ast::debug(s) + "\n";
    }
    const std::string expected = read_fixture(name + ".expected");
    std::istringstream got_lines(got);
    std::istringstream want_lines(expected);
    std::string g;
    std::string w;
    int line = 1;
    // The expected lines drive the loop: running out of parsed statements stops it, and the check
    // after it catches surplus ones.
    while (std::getline(want_lines, w)) {
        ASSERT_TRUE(std::getline(got_lines, g)) << "statement " << line << " missing";
        EXPECT_EQ(g, w) << "statement " << line;
        ++line;
    }
    EXPECT_FALSE(std::getline(got_lines, g)) << "more statements than expected";
}

INSTANTIATE_TEST_SUITE_P(Fixtures, Corpus,
                         ::testing::Values("definitions", "statements", "expressions"));

} // namespace
} // namespace velk::parser
