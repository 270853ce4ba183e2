// Whole velk programs run by velklang test --debug_ulvo: each project under
// fixtures/semantics annotates its endpoints with calls and the outcomes the language gives
// them (operators, texts, collections, state), and every test of it must pass.
#include <gtest/gtest.h>

#include "src/tests/run_velklang.h"

using namespace velk_e2e;

namespace {

const fs::path kProjects = fs::path(VELK_SOURCE_DIR) / "src/tests/fixtures/semantics";

// Runs the project in a copy of its folder; the summary line must count every test passed.
// Gives the events the run logged, in order.
std::vector<std::string> expect_all_pass(const std::string& project, std::size_t tests) {
    SCOPED_TRACE(project);
    TempDir dir("semantics");
    fs::copy(kProjects / project, dir.path);
    Outcome r = velklang("test --debug_ulvo", "", dir.path);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(logged(r.err, "ERROR"), std::vector<std::string>{}) << r.out;
    const auto info = logged(r.out, "INFO");
    std::vector<std::string> events;
    for (const auto& l : info) {
        if (l.starts_with(">>> ")) {
            events.push_back(l);
        }
    }
    const std::string n = std::to_string(tests);
    EXPECT_FALSE(info.empty()) << r.out << r.err;
    if (!info.empty()) {
        EXPECT_EQ(info.back(), n + " / " + n + " tests passed, 0 failed");
    }
    return events;
}

} // namespace

TEST(E2eSemantics, NumbersAndOperators) {
    expect_all_pass("numbers", 63);
}

TEST(E2eSemantics, StringsBytesAndDigests) {
    expect_all_pass("texts", 66);
}

TEST(E2eSemantics, CollectionsClassesAndControlFlow) {
    expect_all_pass("collections", 56);
}

TEST(E2eSemantics, StateEventsAndRoutines) {
    // Only the calls that get to their emit statements report events; topics show as values.
    EXPECT_EQ(expect_all_pass("ledger", 37),
              (std::vector<std::string>{R"(>>> {"amount": "10", "note": "spend"})",
                                        R"(>>> {"amount": "70", "note": "spend"})",
                                        R"(>>> {"amount": "9", "note": "spend"})",
                                        R"(>>> {"text": "hi"})", R"(>>> {"text": "hi!"})"}));
}

TEST(E2eSemantics, StoredClassesSweepsAndExceptions) {
    expect_all_pass("stores", 39);
}
