// The text tools of the test command: annotation markers, name/value lists, expected
// exceptions, sender addresses and the verdict on one call's outcome.
#include <gtest/gtest.h>

#include "src/test_command.h"

namespace velk::cli::testing {
namespace {

using ulvo::execute::CallException;
using ulvo::execute::CallOutput;

// Markers are stripped only at the start of the text: `//>a: 1` gives `a: 1`, while `invoke F() //
// < x` stays whole because code comes before the slashes. Blanks around the marker go, those at
// the end of the text stay.
TEST(TestCommandText, StripTestPrefix) {
    struct Case {
        std::string in;
        std::string out;
    } cases[] = {
        {"  //  <  invoke F()  ", "invoke F()  "},
        {"//>a: 1", "a: 1"},
        {"invoke F() // < x", "invoke F() // < x"},
        {"Execution Outputs |||   a: 1", "a: 1"},
        {"Error Data: 0a0b", "0a0b"},
        {"plain", "plain"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(strip_test_prefix(c.in), c.out) << c.in;
    }
}

TEST(TestCommandText, AnnotationLines) {
    const std::string text = "velk m\n  // < invoke A()\r\n//>\nx = 1 // < invoke B()\n"
                             "//\t<invoke C()\n// > a: 1\n";
    EXPECT_EQ(annotation_lines(text, '<'),
              (std::vector<std::string>{"// < invoke A()", "//\t<invoke C()"}));
    // A bare `//>` counts as a line of its own, though it carries no text.
    EXPECT_EQ(annotation_lines(text, '>'), (std::vector<std::string>{"//>", "// > a: 1"}));
    EXPECT_EQ(lines_containing("", "x"), std::vector<std::string>{});
    // Lines come back trimmed, so ` a x ` is returned as `a x`.
    EXPECT_EQ(lines_containing(" a x \n b \n", "x"), std::vector<std::string>{"a x"});
}

// A folder that cannot be listed is an error, not a folder without modules.
TEST(TestCommandDiscovery, UnlistableFolderIsAnError) {
    auto found = discover_modules("/nonexistent-velk-folder");
    ASSERT_FALSE(found);
    // `rfind` with position 0 matches only at the start, so the system's own error text after the
    // prefix is left open.
    EXPECT_EQ(found.error().rfind("file error reading /nonexistent-velk-folder: ", 0), 0u)
        << found.error();
}

// A name keeps its colon and runs to the last colon of its word: `b:c:d e` gives name `b:c:` and
// value `d e`. Words without a colon belong to the value before them. A colon that stands alone
// starts no name, so `a : 1` is read as one name without a value.
TEST(TestCommandText, ParseVars) {
    struct Case {
        std::string text;
        Vars vars;
        std::string error;
    } cases[] = {
        {"a: 1 b: 2", {{"a:", "1"}, {"b:", "2"}}, ""},
        {"a:1", {{"a:", "1"}}, ""},
        {"a: two words", {{"a:", "two words"}}, ""},
        {"a: x b:c:d e", {{"a:", "x"}, {"b:c:", "d e"}}, ""},
        {"a : 1", {}, "last name 'a : 1:' has no expected value"},
        {"nothing", {}, "last name 'nothing:' has no expected value"},
        {"", {}, "last name ':' has no expected value"},
        {"a: 1 b:", {}, "last name 'b:' has no expected value"},
    };
    for (const Case& c : cases) {
        auto got = parse_vars(c.text);
        if (c.error.empty()) {
            // The streamed text is evaluated only when the assertion fails, so `error()` is not
            // called on a result that holds a value. ASSERT rather than EXPECT, because the next
            // line dereferences the result.
            ASSERT_TRUE(got) << c.text << ": " << got.error();
            EXPECT_EQ(*got, c.vars) << c.text;
        } else {
            ASSERT_FALSE(got) << c.text;
            EXPECT_EQ(got.error(), c.error) << c.text;
        }
    }
}

TEST(TestCommandText, CompareVars) {
    const Vars ab{{"a:", "1"}, {"b:", "2"}};
    EXPECT_TRUE(compare_vars(ab, {{"b:", "2"}, {"a:", "1"}}));
    // Order is ignored even where a name occurs twice, so a lookup by name alone would not be
    // enough.
    EXPECT_TRUE(compare_vars({{"a:", "2"}, {"a:", "1"}}, {{"a:", "1"}, {"a:", "2"}}));
    // A different count is reported as such, before names or values are compared.
    EXPECT_EQ(compare_vars(ab, {{"a:", "1"}}).error(),
              "2 values returned 1 expected: [(\"a:\", \"1\")]");
    // With `a:` equal on both sides, the first names that differ are `b:` and `c:`.
    EXPECT_EQ(compare_vars(ab, {{"a:", "1"}, {"c:", "2"}}).error(),
              "name b: in output, c: expected");
    // Values are compared as text, not as numbers: `1` and `01` differ.
    EXPECT_EQ(compare_vars(ab, {{"a:", "01"}, {"b:", "2"}}).error(),
              "name a: has value 1 in output, 01 expected");
}

TEST(TestCommandText, ParseExpectedError) {
    // The class ends at the first `::` and the rest stays whole, so `E::F` is one error name. The
    // blank after `!` is dropped and does not come back in `display()`.
    auto two = parse_expected_error("! C::E::F");
    ASSERT_TRUE(two);
    EXPECT_EQ(two->cls, "C");
    EXPECT_EQ(two->error, "E::F");
    EXPECT_EQ(two->display(), "!C::E::F");
    // An empty error name is accepted as long as the `::` is there; without it, as in `!C` below,
    // parsing fails.
    EXPECT_EQ(parse_expected_error("!C::")->error, "");
    EXPECT_EQ(parse_expected_error("!::E").error(), "missing expected exception class");
    EXPECT_EQ(parse_expected_error("!C").error(), "missing expected exception");
    EXPECT_EQ(parse_expected_error("C::E").error(), "expected error has to start with !");
    EXPECT_EQ(parse_expected_error("").error(), "expected error has to start with !");
}

// Each trace entry is indented four blanks more than the one before it: 0, 4, then 8. The `true`
// of the second exception leaves no mark in the text.
TEST(TestCommandText, ExceptionDisplay) {
    EXPECT_EQ(exception_display(CallException{"C", "E", false, {}}), "C::E");
    EXPECT_EQ(exception_display(CallException{"C", "E", true, {"a", "b", "c"}}),
              "C::E\n-> a\n    -> b\n        -> c");
}

TEST(TestCommandText, SanitizeAddress) {
    const std::string lower(64, 'a');
    const std::string upper(64, 'A');
    auto a = sanitize_address(lower);
    // The result is an expected that holds an optional: first that parsing succeeded, then that an
    // address is there.
    ASSERT_TRUE(a && *a);
    EXPECT_EQ((**a)[31], 0xaa);
    EXPECT_EQ(*sanitize_address(upper), *a);
    // A capital `0X` is accepted too, although `from_hex` in support/hex.cpp strips only `0x`.
    EXPECT_EQ(*sanitize_address("0X" + lower), *a);
    // Empty text is no error: it yields an optional without an address.
    EXPECT_FALSE(*sanitize_address(""));
    // The hint about 0x is added only for 66 characters that do not start with the prefix. 65, 130
    // or 4096 characters, or a wrong digit at the right length, get the short text.
    const std::string kShort = "invalid sender address, has to be 32-byte hex";
    struct Case {
        std::string text;
        std::string error;
    } cases[] = {
        {std::string(65, 'a'), kShort},
        {std::string(66, 'a'), kShort + ", optionally prepended with 0x"},
        {"0x" + std::string(63, 'a') + "g", kShort},
        {std::string(63, 'a') + "g", kShort},
        {std::string(130, 'a'), kShort},
        {std::string(4096, 'f'), kShort},
    };
    for (const Case& c : cases) {
        auto got = sanitize_address(c.text);
        ASSERT_FALSE(got) << c.text;
        EXPECT_EQ(got.error(), c.error) << c.text.size();
    }
}

// The limits are set on every interaction; the hash stays that of the parsed form, whose
// limits are 0.
TEST(TestCommandRun, LimitsOnEveryInteractionHashOfTheParsedForm) {
    ulvo::manifest::Manifest m;
    // The two limits differ, so swapping them would fail the checks below.
    auto ixns = run_interactions({"deploy Init()", "invoke A()", "invoke B()"}, m, 500, 70);
    ASSERT_TRUE(ixns) << ixns.error();
    // The size is checked first, since the loop would pass on an empty list without testing
    // anything.
    ASSERT_EQ(ixns->size(), 3u);
    for (const auto& x : *ixns) {
        EXPECT_EQ(x.fuel_limit, 500u);
        EXPECT_EQ(x.volume_limit, 70u);
        // Rebuilds the parsed form from the interaction's own kind, callsite and calldata, with
        // zeros in place of 500 and 70.
        EXPECT_EQ(x.hash, (ulvo::execute::Ixn{x.kind, 1, 0, 0, x.callsite, x.calldata}.hash()));
    }
    EXPECT_EQ(run_manifest(m, {}, 1, 1, std::nullopt).error(), "no commands to run");
}

// Joins the pairs into one output line, such as `a: 1 b: 2`. No pairs leave `outputs` empty, which
// the messages show as `(empty)`.
CallOutput returned(std::vector<std::pair<std::string, std::string>> values) {
    CallOutput o;
    for (const auto& [k, v] : values) {
        o.outputs += (o.outputs.empty() ? "" : " ") + k + ": " + v;
    }
    return o;
}

// The one trace entry `t` appears in both message forms: as `-> t` under a mismatch and as
// `Some(["t"])` for an exception nobody expected.
CallOutput thrown(std::string cls, std::string error) {
    CallOutput o;
    o.exception = CallException{std::move(cls), std::move(error), false, {"t"}};
    return o;
}

// Expected text that starts with `!` is read as an exception, other text as values. A malformed
// `!C` is reported as such whatever the call did. Nothing returned and nothing expected passes,
// although `parse_vars` rejects empty text; once values were returned, that same empty text is an
// error.
TEST(TestCommandVerdict, OutcomesAgainstExpectations) {
    const std::string call = "invoke F()";
    struct Case {
        const char* what;
        CallOutput out;
        std::string expected;
        std::string error; // empty: passes
    } cases[] = {
        {"nothing, nothing expected", returned({}), "", ""},
        {"nothing, values expected", returned({}), "a: 1",
         "Test failed: invoke F() => (empty)\nexpected => a: 1"},
        {"values in another order", returned({{"a", "1"}, {"b", "2"}}), "b: 2 a: 1", ""},
        {"values, nothing expected", returned({{"a", "1"}}), "",
         "last name ':' has no expected value"},
        {"wrong value", returned({{"a", "1"}}), "a: 2",
         "Test failed: invoke F() => a: 1\nname a: has value 1 in output, 2 expected"},
        {"a returned text that looks like a failure", returned({{"s", "Execution Failed! x"}}),
         "s: Execution Failed! x", ""},
        {"a returned text that looks like two outputs",
         returned({{"s", "Execution Outputs ||| a: 1"}}), "s: Execution Outputs ||| a: 1", ""},
        // The values text is the trimmed output line, as the messages show it.
        {"a value that ends with a blank", returned({{"s", "a "}}), "s: b",
         "Test failed: invoke F() => s: a\nname s: has value a in output, b expected"},
        {"a class value", returned({{"e", "map[count:2] map[total:2]"}}),
         "e: map[count:2] map[total:2]", ""},
        {"values, exception expected", returned({{"a", "1"}}), "!C::E",
         "Test failed: invoke F() => a: 1\nexpected exception => !C::E"},
        {"nothing, exception expected", returned({}), "!C::E",
         "Test failed: invoke F() => (empty)\nexpected => !C::E"},
        {"values, exception without error", returned({{"a", "1"}}), "!C",
         "missing expected exception"},
        {"same exception", thrown("C", "E"), "!C::E", ""},
        {"other error", thrown("C", "E"), "!C::X",
         "Test failed: invoke F() => C::E\n-> t\nexpected => !C::X"},
        {"exception, exception without error", thrown("C", "E"), "!C",
         "missing expected exception"},
        {"exception, values expected", thrown("C", "E"), "a: 1",
         "Exception when running command: invoke F() => C::E trace Some([\"t\"])  revert false"},
        {"exception, nothing expected", thrown("C", ""), "",
         "Exception when running command: invoke F() => C:: trace Some([\"t\"])  revert false"},
    };
    for (const Case& c : cases) {
        auto got = verify_execution(call, c.out, c.expected);
        if (c.error.empty()) {
            EXPECT_TRUE(got) << c.what << ": " << got.error();
        } else {
            ASSERT_FALSE(got) << c.what;
            EXPECT_EQ(got.error(), c.error) << c.what;
        }
    }
}

} // namespace
} // namespace velk::cli::testing
