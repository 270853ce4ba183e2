#pragma once

// velklang test --debug_ulvo: the modules of the current folder compiled, the calls of their
// test annotations run on the built-in engine, each outcome checked against its expectation.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <tl/expected.hpp>

#include "src/cli.h"
#include "ulvo/execute/call_result.h"
#include "ulvo/manifest/manifest.h"

namespace velk::cli {

/// The test command's body once --debug_ulvo is given; returns the exit status: 1 when a
/// module could not be tested, a test failed or got no outcome, or the numbers of calls and
/// expectations differ.
int do_test(const VelkCommand::Test& args);

namespace testing {

/// Names with their colon, and trimmed values, in written order.
using Vars = std::vector<std::pair<std::string, std::string>>;

/// Removes an annotation marker ("// <", "// >") and the call-output tags.
std::string strip_test_prefix(std::string_view line);
/// The trimmed lines that are call annotations (`marker` '<') or expectations ('>').
std::vector<std::string> annotation_lines(std::string_view text, char marker);
/// The trimmed lines of the text that contain the literal.
std::vector<std::string> lines_containing(std::string_view text, std::string_view literal);

tl::expected<Vars, std::string> parse_vars(std::string_view text);
tl::expected<void, std::string> compare_vars(const Vars& returned, const Vars& expected);

struct ExpectedException {
    std::string cls;
    std::optional<std::string> error;
    /// "!class" and "::error" when an error is expected.
    std::string display() const;
};
tl::expected<ExpectedException, std::string> parse_expected_error(std::string_view text);

/// "class::error", then one line per trace entry, each indented four blanks deeper.
std::string exception_display(const ulvo::execute::CallException& e);

/// The module names that the ".velk" files of the folder declare, each once, in file-name
/// order; the error names a file that cannot be read.
tl::expected<std::vector<std::string>, std::string> discover_modules(const std::string& folder);

/// No address for the empty text, else the 32 bytes of 64 hex digits with an optional "0x".
tl::expected<std::optional<std::array<std::uint8_t, 32>>, std::string>
sanitize_address(std::string_view text);

/// The interactions of the calls with the fuel and volume limits of the run; each keeps the
/// hash of its parsed form.
tl::expected<std::vector<ulvo::execute::IxnWithHash>, std::string>
run_interactions(const std::vector<std::string>& calls, const ulvo::manifest::Manifest& manifest,
                 std::uint64_t fuel, std::uint64_t volume);

/// Every call of one module in one runtime call against empty storage.
tl::expected<std::vector<ulvo::execute::CallOutput>, std::string>
run_manifest(const ulvo::manifest::Manifest& manifest, const std::vector<std::string>& calls,
             std::uint64_t fuel, std::uint64_t volume,
             const std::optional<std::array<std::uint8_t, 32>>& sender);

/// Checks one call's outcome against its expected text; logs the verdict of a passed test.
tl::expected<void, std::string> verify_execution(const std::string& call,
                                                 const ulvo::execute::CallOutput& output,
                                                 const std::string& expected);

struct TestPair {
    std::string call;
    std::string expected;
};

struct TestTally {
    std::size_t passed = 0;
    std::size_t total = 0;
    bool failed() const { return passed != total; }
};

/// Runs and reports the tests of one module. The error is a stop of the whole command (a
/// bad sender, a failed runtime call); failed tests are counted in the tally.
tl::expected<TestTally, std::string> run_tests(const ulvo::manifest::Manifest& manifest,
                                               const std::vector<TestPair>& pairs,
                                               std::uint64_t fuel, std::uint64_t volume,
                                               const std::string& sender);

} // namespace testing

} // namespace velk::cli
