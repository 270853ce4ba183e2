// Whole velk programs run by velklang test --debug_ulvo: each project under
// fixtures/semantics annotates its endpoints with calls and the outcomes the language gives
// them (operators, texts, collections, state), and every test of it must pass.
#include <gtest/gtest.h>

#include "src/tests/run_velklang.h"

using namespace velk_e2e;

namespace {

const fs::path kProjects = fs::path(VELK_SOURCE_DIR) / "src/tests/fixtures/semantics";

// Runs the project in a copy of its folder; the summary line must count every test passed.
void expect_all_pass(const std::string& project, std::size_t tests) {
    SCOPED_TRACE(project);
    TempDir dir("semantics");
    fs::copy(kProjects / project, dir.path);
    Outcome r = velklang("test --debug_ulvo", "", dir.path);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(logged(r.err, "ERROR"), std::vector<std::string>{}) << r.out;
    const auto info = logged(r.out, "INFO");
    ASSERT_FALSE(info.empty()) << r.out << r.err;
    const std::string n = std::to_string(tests);
    EXPECT_EQ(info.back(), n + " / " + n + " tests passed, 0 failed");
}

} // namespace

TEST(E2eSemantics, NumbersAndOperators) {
    expect_all_pass("numbers", 62);
}

TEST(E2eSemantics, StringsBytesAndDigests) {
    expect_all_pass("texts", 54);
}

TEST(E2eSemantics, CollectionsClassesAndControlFlow) {
    expect_all_pass("collections", 51);
}

TEST(E2eSemantics, StateEventsAndRoutines) {
    expect_all_pass("ledger", 34);
}

TEST(E2eSemantics, StoredClassesSweepsAndExceptions) {
    expect_all_pass("stores", 21);
}
