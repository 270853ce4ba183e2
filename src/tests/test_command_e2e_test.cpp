// velklang test --debug_ulvo as a whole process on small projects with test annotations:
// the lines it logs and its exit status.
#include <gtest/gtest.h>

#include <map>

#include "src/tests/run_velklang.h"

using namespace velk_e2e;

namespace {

// The [target.ulvo] table has to stay last. The tests that want an older engine append a line such
// as version = "0.7.1" to this text, and a TOML-style key belongs to the table opened before it.
// With another table at the end, the engine version would land in that one instead. The version
// under [velk] is a separate key and is left alone by those tests.
const std::string kBrax = "[velk]\nversion = \"0.9.4\"\n\n[module]\nname = \"counter\"\n"
                          "version = \"0.0.1\"\nlicense = []\nrepository = \"\"\nauthors = []\n"
                          "\n[target]\nos = \"TAMSK\"\narch = \"ULVO\"\n\n[target.tamsk]\n"
                          "format = \"JSON\"\noutput = \"counter\"\n\n[target.ulvo]\n"
                          "format = \"ASM\"\n";

// A total in the logic's state; Take below zero is an exception of the engine.
const std::string kCounter = "velk counter\n\n"
                             "state logic:\n    total U64\n\n"
                             "endpoint deploy Init():\n    mutate 0 -> counter.Logic.total\n\n"
                             "endpoint invoke dynamic Add(by U64) -> (total U64):\n"
                             "    mutate current <- counter.Logic.total:\n"
                             "        current += by\n        total = current\n\n"
                             "endpoint invoke dynamic Take(by U64) -> (total U64):\n"
                             "    mutate current <- counter.Logic.total:\n"
                             "        current -= by\n        total = current\n\n"
                             "endpoint pure Say(word String) -> (said String):\n"
                             "    said = word\n";

// One throwaway project folder and the means to run the tool in it. The constructor writes the
// files, test() starts a new process there, and the same Project can be run again with other
// arguments, as the sender and discovery tests do.
struct Project {
    // Declared before anything that needs it: the member is built before the constructor body
    // runs, so the folder path is available when the files are put there.
    TempDir dir{"test"};
    using Files = std::vector<std::pair<std::string, std::string>>;
    // Files are written in the order given, after velk.brax. Leaving brax out gives the current
    // engine, since kBrax names no version under [target.ulvo].
    explicit Project(const Files& files, const std::string& brax = kBrax) {
        // An empty text means no velk.brax at all, not an empty one.
        // NothingToTestEndsWithStatusOne uses this to run in a folder without a configuration.
        if (!brax.empty()) {
            put(dir.path / "velk.brax", brax);
        }
        for (const auto& [name, text] : files) {
            put(dir.path / name, text);
        }
    }
    // The arguments follow --debug_ulvo after a space, so callers pass plain options such as
    // "--fuel 700" or a module name. A test that must run without --debug_ulvo has to call
    // velklang itself.
    Outcome test(const std::string& args = "") const {
        return velklang("test --debug_ulvo " + args, "", dir.path);
    }
};

// Places the annotations after the last endpoint of kCounter, with a blank line between.
// Annotations are line comments to the module, so the endpoints are the same whatever tests are
// added, and the calls run against the one total in order.
std::string annotated(const std::string& tests) {
    return kCounter + "\n" + tests;
}

// The info lines of the test runner, without the compiler's own.
std::vector<std::string> info_lines(const std::string& out) {
    // Filters by prefix, so the remaining lines keep their order and callers can rely on back()
    // being the last thing the runner reported. The strings may be moved out because logged()
    // returns a list of its own, which the loop keeps alive until it ends.
    std::vector<std::string> kept;
    for (auto& l : logged(out, "INFO")) {
        if (!l.starts_with("Compiling module ")) {
            kept.push_back(std::move(l));
        }
    }
    return kept;
}

// The ! after > marks an expected exception instead of a result. There is no line break at the
// end, so a test can add one, or first add more characters to make the expectation differ, as
// ExpectedExceptions does with a second !.
const std::string kUnderflow = "// > !builtin.ArithmeticOverflow::subtraction overflow";

} // namespace

TEST(E2eTestCommand, PassingTestsEndWithStatusZero) {
    // Besides the plain form, the annotations cover an indented line, no space after the slashes
    // or after >, a TEST. prefix on the endpoint, and a string holding both a space and a colon.
    // The total carries over between calls: 0 after Init, 2 after Add(by: 2), 5 after Add(by: 3).
    // An expectation with nothing after > stands for a call without a result.
    Project p(
        {{"counter.velk", annotated("// < deploy Init()\n// >\n"
                                    "// < invoke Add(by: 2)\n// > total: 2\n"
                                    "    //< invoke TEST.Add(by: 3)\n//>total: 5\n"
                                    "// < invoke Say(word: \"a b:c\")\n// > said: a b:c\n")}});
    Outcome r = p.test();
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_TRUE(logged(r.err, "ERROR").empty()) << r.err;
    // The whole list is compared, so order counts too. The call is reported as written, TEST.
    // prefix included, while the spacing around < and > is evened out. Init returns nothing, so
    // its line has no => part.
    EXPECT_EQ(info_lines(r.out),
              (std::vector<std::string>{"Testing module: counter", "Test passed: deploy Init()",
                                        "Test passed: invoke Add(by: 2) => total: 2",
                                        "Test passed: invoke TEST.Add(by: 3) => total: 5",
                                        "Test passed: invoke Say(word: \"a b:c\") => said: a b:c",
                                        "4 / 4 tests passed, 0 failed"}));
}

TEST(E2eTestCommand, FailingTestsEndWithStatusOne) {
    // After Init the total is 0, and Add(by: 2) makes it 2 where 3 is expected. Take(by: 9) then
    // goes below zero and raises an exception where a result is expected. Only the deploy passes,
    // which gives 1 of 3.
    Project p({{"counter.velk", annotated("// < deploy Init()\n// >\n"
                                          "// < invoke Add(by: 2)\n// > total: 3\n"
                                          "// < invoke Take(by: 9)\n// > total: 0\n")}});
    Outcome r = p.test();
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    const auto errors = logged(r.err, "ERROR");
    ASSERT_EQ(errors.size(), 2u) << r.err;
    // The two kinds of failure are worded differently: a wrong result is "Test failed" with the
    // actual value, an exception where a result was expected is "Exception when running command".
    // The second is matched by its beginning, which leaves the engine's wording open.
    EXPECT_EQ(errors[0], "Test failed: invoke Add(by: 2) => total: 2");
    EXPECT_TRUE(errors[1].starts_with("Exception when running command: invoke Take(by: 9) => "))
        << errors[1];
    EXPECT_EQ(info_lines(r.out).back(), "1 / 3 tests passed, 2 failed");
}

TEST(E2eTestCommand, ExpectedExceptions) {
    // The total is 0 throughout the two Take calls. The first underflow matches its expectation.
    // The second raises the same exception, but the extra ! in the expected text makes it differ,
    // so the text must match to its end. The last call succeeds where an exception is expected.
    // With the deploy that makes 2 passed and 2 failed.
    Project p({{"counter.velk", annotated("// < deploy Init()\n// >\n"
                                          "// < invoke Take(by: 1)\n" +
                                          kUnderflow +
                                          "\n"
                                          "// < invoke Take(by: 1)\n" +
                                          kUnderflow +
                                          "!\n"
                                          "// < invoke Add(by: 1)\n" +
                                          kUnderflow + "\n")}});
    Outcome r = p.test();
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    const auto info = info_lines(r.out);
    EXPECT_EQ(info.back(), "2 / 4 tests passed, 2 failed") << r.out;
    const auto errors = logged(r.err, "ERROR");
    ASSERT_EQ(errors.size(), 2u) << r.err;
    // An exception that differs from an expected exception counts as "Test failed", not as
    // "Exception when running command". The actual exception is printed here without the leading
    // !, which belongs to the notation of expectations.
    EXPECT_TRUE(errors[0].starts_with("Test failed: invoke Take(by: 1) => "
                                      "builtin.ArithmeticOverflow::subtraction overflow"))
        << errors[0];
    // The total is 1, so the two failed Take calls before it left the state at 0.
    EXPECT_EQ(errors[1], "Test failed: invoke Add(by: 1) => total: 1");
}

// The same project built for an older engine runs its tests there.
TEST(E2eTestCommand, OlderEngineGenerationsRunTheTests) {
    // 0.4.0 has no pure endpoints; state written by one call is read by the next.
    const std::string text = annotated("// < deploy Init()\n// >\n"
                                       "// < invoke Add(by: 2)\n// > total: 2\n"
                                       "// < invoke Add(by: 3)\n// > total: 5\n"
                                       "// < invoke Take(by: 9)\n" +
                                       kUnderflow +
                                       "\n"
                                       "// < invoke Say(word: \"hi\")\n// > said: hi\n");
    using Words = std::vector<std::pair<std::string, std::string>>;
    // Pairs of text to find and text to put in its place, applied to the source one after the
    // other. The endpoint name is part of the phrase, so the replacement hits the declaration and
    // not an annotation.
    const Words no_pure{{"endpoint pure Say", "endpoint invoke Say"}};
    // 0.3.2 also names its state and the qualifiers of the endpoints that change it otherwise.
    Words words_032 = no_pure;
    // These come on top of the replacement for Say, so 0.3.2 gets four in all. The annotations
    // need no change, because they name a call as invoke Add or invoke Take without the qualifier.
    words_032.insert(words_032.end(), {{"state logic:", "state persistent:"},
                                       {"invoke dynamic Add", "invoke persistent Add"},
                                       {"invoke dynamic Take", "invoke persistent Take"}});
    for (const auto& [version, words] : std::vector<std::pair<std::string, Words>>{
             {"0.7.1", no_pure}, {"0.4.0", no_pure}, {"0.3.2", words_032}}) {
        std::string source = text;
        for (const auto& [from, to] : words) {
            // Replaces the first occurrence only. Each phrase has to be present in the source: if
            // find() returned npos, replace() would throw std::out_of_range. Rewording kCounter
            // therefore means changing these pairs too.
            source.replace(source.find(from), from.size(), to);
        }
        Project p({{"counter.velk", source}}, kBrax + "version = \"" + version + "\"\n");
        Outcome r = p.test();
        EXPECT_EQ(r.status, 0) << version << r.out << r.err;
        // Five calls: the deploy, Add to 2, Add to 5, Take(by: 9) with the expected underflow, and
        // Say. The 5 shows that the second Add read what the first one stored.
        EXPECT_EQ(info_lines(r.out).back(), "5 / 5 tests passed, 0 failed")
            << version << r.out << r.err;
    }
}

// What one call writes to the sender's own state the next call reads, on an older engine too.
TEST(E2eTestCommand, SenderStateOfOneCallIsReadByTheNext) {
    // Keep and Last are called twice with different values. The first round (4) shows that the
    // write reaches the next call, the second (6) that a later write replaces the earlier value
    // instead of the first one being read again. With the deploy this makes five tests.
    const std::string source = "velk counter\n\n"
                               "state logic:\n    total U64\n\n"
                               "state actor:\n    last U64\n\n"
                               "endpoint deploy Init():\n    mutate 0 -> counter.Logic.total\n\n"
                               "endpoint invoke dynamic Keep(by U64):\n"
                               "    mutate by -> counter.Sender.last\n\n"
                               "endpoint invoke static Last() -> (last U64):\n"
                               "    observe step <- counter.Sender.last:\n"
                               "        last = step\n\n"
                               "// < deploy Init()\n// >\n"
                               "// < invoke Keep(by: 4)\n// >\n"
                               "// < invoke Last()\n// > last: 4\n"
                               "// < invoke Keep(by: 6)\n// >\n"
                               "// < invoke Last()\n// > last: 6\n";
    // The empty string stands for the current engine: kBrax is then used as it is, with no version
    // line under [target.ulvo].
    for (const std::string version : {"", "0.7.1", "0.4.0"}) {
        Project p({{"counter.velk", source}},
                  version.empty() ? kBrax : kBrax + "version = \"" + version + "\"\n");
        Outcome r = p.test();
        EXPECT_EQ(r.status, 0) << version << "\n" << r.out << r.err;
        EXPECT_EQ(info_lines(r.out).back(), "5 / 5 tests passed, 0 failed") << version << "\n"
                                                                            << r.out << r.err;
    }
}

// On the current engine one meter serves every call of a run: once the calls have spent it,
// the later ones fail too, and the run's report ends with a line that says so. Exhaustions the
// tests expect, and an engine that meters each call alone, get no such line.
TEST(E2eTestCommand, SharedMeterRunningOutIsExplained) {
    // Written as an expectation, with the leading !. In an expected slot it turns running out of
    // effort into a passed test, and such a call is not counted in the closing line.
    const std::string exhausted =
        "!builtin.MeterExhausted::compute effort exhausted by storage operation";
    // With 700 fuel the deploy and Add(by: 2) succeed and the two later calls run out. Row one
    // expects totals, so 2 pass and 2 are counted. Row two expects the first exhaustion, so 3 pass
    // and 1 is counted. Row three expects both but has a wrong first total, 3 instead of 2, so its
    // one failure has nothing to do with effort and no line is due.
    struct Case {
        std::string version;
        std::string fuel;
        std::vector<std::string> expected; // of Add(by: 2), Add(by: 3), Add(by: 4)
        // Includes the deploy, so it is out of 4 although expected lists three calls.
        std::size_t passed;
        // The number the closing line must give, or 0 when there must be no such line. It can be
        // lower than the number of failures: the last row fails all four calls and still has 0,
        // because that engine meters each call alone.
        std::size_t out_of_effort;
    } cases[] = {
        // 700 is enough for the deploy and the first count only.
        {"", "700", {"total: 2", "total: 5", "total: 9"}, 2, 2},
        {"", "700", {"total: 2", exhausted, "total: 9"}, 3, 1},
        {"", "700", {"total: 3", exhausted, exhausted}, 3, 0},
        // Each call alone runs out of 40.
        {"0.7.1", "40", {"total: 2", "total: 5", "total: 9"}, 0, 0},
    };
    for (const auto& c : cases) {
        std::string tests = "// < deploy Init()\n// >\n";
        // Produces Add(by: 2), Add(by: 3) and Add(by: 4), whose running totals are 2, 5 and 9 when
        // nothing runs out.
        for (std::size_t i = 0; i < 3; ++i) {
            tests +=
                "// < invoke Add(by: " + std::to_string(i + 2) + ")\n// > " + c.expected[i] + "\n";
        }
        const std::string brax =
            c.version.empty() ? kBrax : kBrax + "version = \"" + c.version + "\"\n";
        Project p({{"counter.velk", annotated(tests)}}, brax);
        Outcome r = p.test("--fuel " + c.fuel);
        const std::string failed = std::to_string(4 - c.passed);
        // Set up after the run so that the tool's output is part of the trace. Any check below
        // that fails then shows which row it was and what was printed.
        SCOPED_TRACE(c.version + " " + c.expected[0] + ", " + c.expected[1] + ", " + c.expected[2] +
                     "\n" + r.out + r.err);
        EXPECT_EQ(r.status, 1);
        const auto errors = logged(r.err, "ERROR");
        // One error line per failed call, of either kind. The count also has to hold before
        // errors.back() is used below.
        ASSERT_EQ(errors.size(), 4 - c.passed);
        // The last count always runs out; unless that was expected, its failure line stays as
        // it is.
        if (c.expected[2] != exhausted) {
            EXPECT_TRUE(
                errors.back().starts_with("Exception when running command: invoke Add(by: 4) "
                                          "=> builtin.MeterExhausted::"))
                << errors.back();
        }
        const auto info = info_lines(r.out);
        // Makes sure that info.size() - 2 further down is a valid index; with fewer lines the
        // unsigned subtraction would wrap.
        ASSERT_GE(info.size(), 2u);
        const std::string summary =
            std::to_string(c.passed) + " / 4 tests passed, " + failed + " failed";
        // Without a closing line the summary itself must be last. That is how the absence of the
        // line is checked.
        if (c.out_of_effort == 0) {
            EXPECT_EQ(info.back(), summary);
            continue;
        }
        // The explanation comes after the summary, so the summary moves to the last place but one.
        EXPECT_EQ(info[info.size() - 2], summary);
        EXPECT_EQ(info.back(), std::to_string(c.out_of_effort) +
                                   " of the failed calls ran out of effort: the calls of a test "
                                   "run share one meter of " +
                                   c.fuel + " fuel; --fuel raises it");
    }
}

// The closing hint names the meter that ran out: effort and --fuel, or volume and --volume.
TEST(E2eTestCommand, SharedMeterHintNamesTheMeterThatRanOut) {
    // Both texts start after the number, and the table puts the count in front: "4" + volume reads
    // "4 of the failed calls ran out of volume: ...". The limit in the text is that of the option
    // given, 700 or 1.
    const std::string effort = " of the failed calls ran out of effort: the calls of a test run "
                               "share one meter of 700 fuel; --fuel raises it";
    const std::string volume = " of the failed calls ran out of volume: the calls of a test run "
                               "share one meter of 1 volume; --volume raises it";
    // The hints are listed in the order they are printed, effort before volume. An empty list
    // demands that no hint appears, and status tells apart the two reasons for that: a run that
    // passes (0), and a run that fails on an engine whose meters are not shared (1).
    struct Case {
        std::string version;
        std::string args;
        std::vector<std::string> hints;
        int status;
    } cases[] = {
        {"", "--volume 1", {"4" + volume}, 1},
        {"", "--fuel 700", {"2" + effort}, 1},
        // The writes find no volume; the reads after them no effort.
        {"", "--fuel 700 --volume 1", {"2" + effort, "2" + volume}, 1},
        {"", "--volume 10000", {}, 0},
        // Neither meter is shared there, and the tool's volume limit does not reach it.
        {"0.7.1", "--volume 1", {}, 0},
        {"0.7.1", "--fuel 40 --volume 1", {}, 1},
    };
    const std::string tests = "// < deploy Init()\n// >\n"
                              "// < invoke Add(by: 2)\n// > total: 2\n"
                              "// < invoke Add(by: 3)\n// > total: 5\n"
                              "// < invoke Add(by: 4)\n// > total: 9\n";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version + " " + c.args);
        const std::string brax =
            c.version.empty() ? kBrax : kBrax + "version = \"" + c.version + "\"\n";
        Project p({{"counter.velk", annotated(tests)}}, brax);
        Outcome r = p.test(c.args);
        auto info = info_lines(r.out);
        ASSERT_FALSE(info.empty()) << r.out << r.err;
        std::vector<std::string> hints;
        // Takes the hints off the end of the output one at a time. They come off last to first, so
        // each is inserted at the front to restore the printed order, which the comparison below
        // also checks. The empty() test comes first because back() needs at least one line.
        while (!info.empty() &&
               info.back().find(" of the failed calls ran out of ") != std::string::npos) {
            hints.insert(hints.begin(), info.back());
            info.pop_back();
        }
        EXPECT_EQ(hints, c.hints) << r.out << r.err;
        EXPECT_EQ(r.status, c.status) << r.out << r.err;
    }
}

// On the older engines --fuel bounds every call: a loop that fits runs to its end, one that
// needs more, or has no end for any fuel, stops with the engine's exhaustion.
TEST(E2eTestCommand, FuelBoundsLoopsOnOlderEngines) {
    // Count adds 1 in each round, so its result equals n. The module has no deploy endpoint and no
    // state, so a run consists of a single call and the summary is out of 1.
    const std::string spin = "velk counter\n\n"
                             "endpoint invoke Count(n U64) -> (t U64):\n"
                             "    memory s U64 = 0\n"
                             "    for i in range(n):\n"
                             "        s += 1\n"
                             "    t = s\n\n";
    // The two engines name the same condition differently, so the expected exception depends on
    // the version. The keys also serve as the list of versions to run.
    const std::map<std::string, std::string> exhausted{
        {"0.4.0", "!builtin.MeterExhausted::meter exhausted"},
        {"0.3.2", "!builtin.FuelExhausted::fuel exhausted"}};
    struct Row {
        std::string fuel;
        std::string n;
        std::string outcome; // empty: the engine's exhaustion
    };
    // Five rounds fit into 100000 fuel, a million do not fit into 1000. 18446744073709551615 is
    // the largest U64, a count no run could finish, so the stop has to come from the fuel. The
    // last row shows that --fuel 0 is a real limit and not a way to switch it off: even a loop of
    // no rounds is stopped.
    const Row rows[] = {
        {"100000", "5", "t: 5"},
        {"1000", "1000000", ""},
        {"100000", "18446744073709551615", ""},
        {"0", "0", ""},
    };
    for (const auto& [version, stop] : exhausted) {
        for (const Row& row : rows) {
            SCOPED_TRACE(version + " fuel " + row.fuel + " n " + row.n);
            const std::string expected = row.outcome.empty() ? stop : row.outcome;
            Project p({{"counter.velk",
                        spin + "// < invoke Count(n: " + row.n + ")\n// > " + expected + "\n"}},
                      kBrax + "version = \"" + version + "\"\n");
            Outcome r = p.test("--fuel " + row.fuel);
            // The status is 0 in the exhausted rows as well, because the exhaustion is what the
            // annotation expects there.
            EXPECT_EQ(r.status, 0) << r.out << r.err;
            ASSERT_FALSE(info_lines(r.out).empty()) << r.out << r.err;
            EXPECT_EQ(info_lines(r.out).back(), "1 / 1 tests passed, 0 failed") << r.out << r.err;
        }
    }
}

TEST(E2eTestCommand, CountMismatchStopsWithStatusOne) {
    // Three calls but two expectations: the first Add has none. Pairing them in order would hold
    // Add against the result of a later call, so the counts must agree first.
    Project p({{"counter.velk", annotated("// < deploy Init()\n// >\n// < invoke Add(by: 2)\n"
                                          "// < invoke Add(by: 2)\n// > total: 2\n")}});
    Outcome r = p.test();
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_EQ(logged(r.err, "ERROR"),
              (std::vector<std::string>{"Number of test invocations (<) 3 doesn't match the "
                                        "number of expected outpust (>) 2"}));
    // Neither a passed line nor a summary appears: the run stops at the count, before it reports
    // on any call.
    EXPECT_EQ(info_lines(r.out), (std::vector<std::string>{"Testing module: counter"}));
}

TEST(E2eTestCommand, SenderAddresses) {
    Project p({{"counter.velk", annotated("// < deploy Init()\n// >\n")}});
    const std::string kShort = "invalid sender address, has to be 32-byte hex";
    // A bare address has 64 hex digits, and a prefixed one 66 characters. Upper case is accepted
    // in the digits and in the 0X prefix. 66 characters without a prefix get the longer message,
    // since that length suggests a prefix was meant. The last row has the right length and prefix
    // but ends in z, so the digits are checked and not just the length.
    struct Case {
        std::string sender;
        int status;
        std::string error;
    } cases[] = {
        {std::string(64, 'A'), 0, ""},
        {"0X" + std::string(64, 'b'), 0, ""},
        {std::string(65, 'a'), 1, kShort},
        {std::string(66, 'a'), 1, kShort + ", optionally prepended with 0x"},
        {std::string(200, 'a'), 1, kShort},
        {"0x" + std::string(63, 'a') + "z", 1, kShort},
    };
    for (const Case& c : cases) {
        // One project serves all rows, because nothing but the argument changes between the runs.
        Outcome r = p.test("--sender " + c.sender);
        EXPECT_EQ(r.status, c.status) << c.sender << r.err;
        EXPECT_EQ(logged(r.err, "ERROR"),
                  c.error.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.error})
            << c.sender;
    }
}

// A folder with nothing to test is a failed run, so a step run in the wrong folder fails.
TEST(E2eTestCommand, NothingToTestEndsWithStatusOne) {
    const Project::Files empty_folder;
    // In turn: no files, a comment only, an empty file, a file named just .velk beside a full
    // module in a .txt file, and an endpoint without the line that declares its module. The fourth
    // shows that the extension decides which files are looked at, the fifth that code alone does
    // not make a module.
    const Project::Files cases[] = {
        empty_folder,
        {{"notes.velk", "// nothing here\n"}},
        {{"empty.velk", ""}},
        {{".velk", ""}, {"counter.txt", kCounter}},
        {{"counter.velk", "endpoint pure Id(a U64) -> (b U64):\n    b = a\n"}},
    };
    // Run with and without velk.brax. The error must be the same, so a missing configuration is
    // not what gets reported in a folder with nothing to test.
    for (const std::string& brax : {kBrax, std::string()}) {
        for (const auto& files : cases) {
            Project p(files, brax);
            SCOPED_TRACE((files.empty() ? "no files" : files.front().first) +
                         (brax.empty() ? ", no velk.brax" : ""));
            Outcome r = p.test();
            EXPECT_EQ(r.status, 1) << r.out << r.err;
            // The message holds the resolved path. fs::canonical follows symbolic links, so the
            // comparison also works where the temporary folder is reached through one.
            EXPECT_EQ(logged(r.err, "ERROR"),
                      (std::vector<std::string>{"No module found to test in " +
                                                fs::canonical(p.dir.path).string() +
                                                ": no .velk file there declares one"}));
            EXPECT_TRUE(info_lines(r.out).empty()) << r.out;
        }
    }
}

TEST(E2eTestCommand, DiscoveryAndModules) {
    // A module without annotations is compiled, and has no tests.
    Project bare(Project::Files{{"counter.velk", kCounter}});
    Outcome r = bare.test();
    // A module without tests is a success, unlike a folder without a module, which ends with
    // status 1.
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(info_lines(r.out),
              (std::vector<std::string>{"Testing module: counter", "no tests in module"}));

    // A call and its expectation in different files form one test.
    Project split({{"a.velk", annotated("// < deploy Init()\n// >\n// < invoke Add(by: 4)\n")},
                   {"b.velk", "velk counter\n\n// > total: 4\n"}});
    // b.velk repeats the module declaration and adds nothing but an expectation. a.velk alone has
    // two calls and one expectation, which would be a count mismatch; taken together the counts
    // agree.
    r = split.test();
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(info_lines(r.out).back(), "2 / 2 tests passed, 0 failed");

    // A name after the options selects a module. The bare project has just counter, so asking for
    // other is an error even though there is something to test.
    r = bare.test("other");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(logged(r.err, "ERROR"),
              (std::vector<std::string>{"No files found for module other"}));
}

// The declared name is matched literally when the module's files are looked for: characters
// that mean something in a pattern find only the file that declares that very name.
TEST(E2eTestCommand, ModuleNameMatchedLiterally) {
    // Read as a regular expression, the first name would have an opening bracket without its
    // partner, and x+ would also fit the xx in b.velk. Both files define Id, so taking them
    // together would give the module that endpoint twice.
    Project p(Project::Files{
        {"a.velk", "velk counter // (x+\n\nendpoint pure Id(a U64) -> (b U64):\n    b = a\n"},
        {"b.velk", "velk counter // (xx\n\nendpoint pure Id(a U64) -> (b U64):\n    b = a\n"}});
    Outcome r = p.test();
    const auto info = info_lines(r.out);
    ASSERT_GE(info.size(), 2u) << r.out << r.err;
    EXPECT_EQ(info[0], "Testing module: counter // (x");
    EXPECT_EQ(info[1], "no tests in module");
    EXPECT_EQ(r.status, 0) << r.err;
}

TEST(E2eTestCommand, WithoutDebugUlvoTheGateStays) {
    Project p({{"counter.velk", annotated("// < deploy Init()\n// >\n")}});
    // Calls velklang directly, because Project::test() adds --debug_ulvo. The project itself has a
    // valid test, so the missing option is the one reason for the failure.
    Outcome r = velklang("test", "", p.dir.path);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(logged(r.err, "ERROR"),
              (std::vector<std::string>{"Test functionality is not yet implemented."}));
}

TEST(E2eTestCommand, ExampleProjectTestsPass) {
    TempDir dir("example_tests");
    // Works on a copy, so the run does not touch the example folder in the source tree. Without
    // copy_options::recursive, fs::copy takes the files directly inside a folder and leaves out
    // its subfolders.
    fs::copy(fs::path(VELK_EXAMPLES_DIR) / "tally", dir.path / "tally");
    Outcome r = velklang("test --debug_ulvo", "", dir.path / "tally");
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_TRUE(logged(r.err, "ERROR").empty()) << r.err;
    const auto info = info_lines(r.out);
    ASSERT_FALSE(info.empty()) << r.out;
    // The number of tests is left open, so the example can gain tests without a change here.
    EXPECT_TRUE(info.back().ends_with("tests passed, 0 failed")) << info.back();
}

// Each call's event is shown once, after that call, on every generation that runs the example:
// a later call shows none of the earlier calls' events again.
TEST(E2eTestCommand, ExampleEventsFollowTheirOwnCall) {
    // Each >>> line stands right after the call that raised the event. Adding 18446744073709551615
    // to a total of 5 overflows U64; that call shows no event, and the next two lines prove it
    // changed nothing: Total is still 5 and Last still 3. Event lines are not counted as tests,
    // hence 6 of 6.
    const std::vector<std::string> expected = {
        "Testing module: tally",
        "Test passed: deploy Init()",
        "Test passed: invoke Count(by: 2) => entry: map[count:2] map[total:2]",
        ">>> {\"total\": \"2\"}",
        "Test passed: invoke Count(by: 3) => entry: map[count:3] map[total:5]",
        ">>> {\"total\": \"5\"}",
        "Test passed: invoke Count(by: 18446744073709551615) => "
        "!builtin.ArithmeticOverflow::addition overflow",
        "Test passed: invoke Total() => total: 5",
        "Test passed: invoke Last() => count: 3",
        "6 / 6 tests passed, 0 failed",
    };
    for (const std::string version : {"", "0.7.1", "0.4.0"}) {
        SCOPED_TRACE(version);
        TempDir dir("example_events");
        const fs::path project = dir.path / "tally";
        fs::copy(fs::path(VELK_EXAMPLES_DIR) / "tally", project);
        if (!version.empty()) {
            std::string brax = slurp(project / "velk.brax");
            const std::string target = "[target.ulvo]\n";
            // Without the header, find() would give npos and the insert position below would be
            // meaningless, so the test stops here.
            ASSERT_NE(brax.find(target), std::string::npos);
            // The example has its own velk.brax, whose last table is not known here. The version
            // line therefore goes right below the [target.ulvo] header instead of at the end of
            // the file.
            brax.insert(brax.find(target) + target.size(), "version = \"" + version + "\"\n");
            put(project / "velk.brax", brax);
        }
        Outcome r = velklang("test --debug_ulvo", "", project);
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_EQ(info_lines(r.out), expected) << r.out;
    }
}

// On 0.3.2 the sender used as a value is its identifier, as Identifier(Sender) gives it: a map
// key, a result, a comparison and a stored value all work. What ran before compiles as before:
// Identifier(Sender) with its one conversion, the sender's own state reached through the sender,
// and a sender's value left unread to nothing.
TEST(E2eTestCommand, SenderIsAnIdentifierOnTheOldestEngine) {
    // Grows to 0x and 64 digits, the full form of a 32-byte address. Who and Converted must return
    // exactly this text, and Same is called with it once and once with a different address.
    std::string sender = "0x";
    for (int i = 0; i < 32; ++i) {
        sender += "02"; // the runner's sender
    }
    const std::string other = "0x" + std::string(64, '1');
    // Init stores the sender both as a map key and as a value. Had, Owner and the first Same find
    // it equal later, which relies on all calls of the run having the same sender. The annotations
    // stand between the endpoints and run in file order, so Init comes first. They make nine
    // tests, two of them for Same.
    const std::string source = "velk counter\n\n"
                               "state persistent:\n    seen Map[Identifier]Bool\n"
                               "    owner Identifier\n\n"
                               "state ephemeral:\n    last U64\n\n"
                               "endpoint deploy persistent Init():\n"
                               "    mutate seen <- counter.Logic.seen:\n"
                               "        seen[Sender] = true\n"
                               "    mutate Sender -> counter.Logic.owner\n\n"
                               "// < deploy Init()\n// >\n\n"
                               "endpoint invoke Had() -> (had Bool):\n"
                               "    observe seen <- counter.Logic.seen:\n"
                               "        had = seen[Sender]?\n\n"
                               "// < invoke Had()\n// > had: true\n\n"
                               "endpoint invoke Who() -> (who Identifier):\n"
                               "    who = Sender\n\n"
                               "// < invoke Who()\n// > who: " +
                               sender +
                               "\n\n"
                               "endpoint invoke Same(w Identifier) -> (same Bool):\n"
                               "    same = w == Sender\n\n"
                               "// < invoke Same(w: " +
                               sender + ")\n// > same: true\n// < invoke Same(w: " + other +
                               ")\n// > same: false\n\n"
                               "endpoint invoke Owner() -> (same Bool):\n"
                               "    observe owner <- counter.Logic.owner:\n"
                               "        same = owner == Identifier(Sender)\n\n"
                               "// < invoke Owner()\n// > same: true\n\n"
                               "endpoint invoke Converted() -> (who Identifier):\n"
                               "    who = Identifier(Sender)\n\n"
                               "// < invoke Converted()\n// > who: " +
                               sender +
                               "\n\n"
                               "endpoint invoke Unread():\n"
                               "    memory me Identifier = Sender\n\n"
                               "// < invoke Unread()\n// >\n\n"
                               "endpoint invoke ephemeral Mark(by U64):\n"
                               "    mutate by -> counter.Sender.last\n\n"
                               "// < invoke Mark(by: 4)\n// >\n";
    Project p({{"counter.velk", source}}, kBrax + "version = \"0.3.2\"\n");
    Outcome r = p.test();
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(logged(r.err, "ERROR"), std::vector<std::string>{}) << r.err;
    ASSERT_FALSE(info_lines(r.out).empty()) << r.out;
    EXPECT_EQ(info_lines(r.out).back(), "9 / 9 tests passed, 0 failed");

    // The listing expected for each endpoint. Who and Converted each have one instruction between
    // SENDER and YIELD, so an explicit Identifier(Sender) is not converted twice. In Mark, ELOAD
    // and ESAVE take $0 straight from SENDER with no conversion between. Unread must produce no
    // instructions.
    const std::map<std::string, std::vector<std::string>> listings = {
        {"Who", {"0: SENDER $0", "1: GETFLD $0 $0 &0", "2: YIELD $0 &0"}},
        {"Converted", {"0: SENDER $0", "1: ADDR $0 $0", "2: YIELD $0 &0"}},
        {"Unread", {}},
        // The sender's own state is reached through the sender itself.
        {"Mark",
         {"0: SENDER $0", "1: ELOAD $1 &0 $0", "2: OBTAIN $2 &0", "3: DISPERSE $1 $2",
          "4: ESAVE $1 $0"}},
    };
    for (const auto& [endpoint, want] : listings) {
        Outcome listed = velklang("compile --debug " + endpoint, "", p.dir.path);
        EXPECT_EQ(listed.status, 0) << listed.err;
        std::vector<std::string> code;
        // The numbered instruction lines, "0: SENDER $0" and so on.
        for (const auto& l : lines(listed.out)) {
            // The index of the first character that is not a lower-case hex digit. For "0: SENDER
            // $0" it is 1 and ": " follows, so the line is kept. 0 means the line has no number in
            // front, npos that it consists of digits alone; both are dropped.
            const auto digits = l.find_first_not_of("0123456789abcdef");
            if (digits != 0 && digits != std::string::npos && l.compare(digits, 2, ": ") == 0) {
                code.push_back(l);
            }
        }
        EXPECT_EQ(code, want) << endpoint << "\n" << listed.out;
    }
}

// A call whose values double past the call memory bound ends with the engine's exception,
// not with the host refusing memory; the next call runs as ever.
TEST(E2eTestCommand, CallMemoryIsBounded) {
    // Each round doubles the value. Double starts with 1 element, so 3 rounds give 8; Text starts
    // with 2 characters, so 3 rounds give 16; 40 rounds would need 2^40 times the start. Cut(n:
    // 25) builds 2^25 commas, about 33.5 million characters, which split into one part more than
    // that.
    const std::string doubling = "velk counter\n\n"
                                 "endpoint invoke Double(n U64) -> (size U64):\n"
                                 "    memory xs []U64 = []U64{1}\n"
                                 "    for i in range(n):\n"
                                 "        xs = merge(xs, xs)\n"
                                 "    size = len(xs)\n\n"
                                 "endpoint invoke Text(n U64) -> (size U64):\n"
                                 "    memory s String = \"ab\"\n"
                                 "    for i in range(n):\n"
                                 "        s = s + s\n"
                                 "    size = len(s)\n\n"
                                 "endpoint invoke Cut(n U64) -> (size U64):\n"
                                 "    memory s String = \",\"\n"
                                 "    for i in range(n):\n"
                                 "        s = s + s\n"
                                 "    memory parts []String = s.Split(\",\")\n"
                                 "    size = len(parts)\n\n";
    // Starts with a line break because it is added straight after an invoke line, which it ends.
    const std::string exhausted = "\n// > !builtin.RuntimeFailure::call memory exhausted\n";
    // 0.8.3 and 0.7.1 already charge effort for long texts; the older ones do not.
    for (const auto& [version, call] : std::vector<std::pair<std::string, std::string>>{
             {"", "Double"}, {"0.7.1", "Double"}, {"0.4.0", "Text"}, {"0.3.2", "Text"}}) {
        SCOPED_TRACE(version + " " + call);
        // The small call comes after the exhausted one on purpose: it passes only if the memory
        // used by the failed call no longer counts.
        const std::string tests = "// < invoke " + call + "(n: 40)" + exhausted + "// < invoke " +
                                  call + "(n: 3)\n// > size: " + (call == "Double" ? "8" : "16") +
                                  "\n";
        // Splitting a text that fits into more pieces than fit.
        const std::string cut = call == "Text" ? "// < invoke Cut(n: 25)" + exhausted : "";
        Project p({{"counter.velk", doubling + tests + cut}},
                  version.empty() ? kBrax : kBrax + "version = \"" + version + "\"\n");
        Outcome r = p.test();
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        ASSERT_FALSE(info_lines(r.out).empty()) << r.out << r.err;
        // Two calls for Double; Text has the Cut call as a third.
        const std::string count = cut.empty() ? "2" : "3";
        EXPECT_EQ(info_lines(r.out).back(), count + " / " + count + " tests passed, 0 failed")
            << r.out << r.err;
    }
}
