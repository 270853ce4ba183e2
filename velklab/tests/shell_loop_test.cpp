// The shell's start and loop with a scripted line editor over a real in-process engine.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <sstream>

#include <sys/stat.h>

#include <spdlog/sinks/ringbuffer_sink.h>
#include <spdlog/spdlog.h>

#include "lab_text.h"
#include "shell_project.h"
#include "shell_scripted_editor.h"
#include "support/log/log.h"
#include "support/tests/fifo_guard.h"
#include "velklab/aesthetics/colours.h"
#include "velklab/src/file_storage.h"
#include "velklab/src/shell.h"

namespace velklab {
namespace {

using namespace velklab::testing;
namespace fs = std::filesystem;

// Runs the shell's start against the temporary project with captured streams and scripted reads.
// What the shell asked of its editor stays in the journal after the editor is gone, so a test can
// check prompts, history and saves once the run has returned.
class ShellLoop : public ShellProject {
protected:
    struct Run {
        tl::expected<void, std::string> result;
        std::string out;
        std::string err;
    };

    // Plays one whole shell session and returns its result with both output texts. Each call
    // replaces the journal, so look at one run's journal before starting the next. A script
    // without an exit line still ends, because the scripted editor answers end of input once its
    // reads run out.
    Run run(std::vector<ReadResult> reads, PersistenceOptions options = {},
            std::optional<std::string> env = std::nullopt, bool with_home = true,
            ExecutionEnvironment* session = nullptr) {
        journal = std::make_shared<EditorJournal>();
        journal->reads.assign(reads.begin(), reads.end());
        std::ostringstream out, err;
        ShellConsole console{
            out, err,
            [j = journal]() -> tl::expected<std::unique_ptr<LineEditor>, std::string> {
                // The editor shares the journal instead of owning it, so the records outlive the
                // editor that the shell receives.
                return std::make_unique<ScriptedEditor>(j);
            },
            [this, with_home]() -> std::optional<fs::path> {
                if (with_home) {
                    return home;
                }
                return std::nullopt;
            }};
        auto result = start("default", env, std::nullopt, options, session, console);
        return {std::move(result), out.str(), err.str()};
    }

    // Counts files by extension. A missing folder counts as zero, since building a directory
    // iterator on it would throw; this lets tests assert that nothing was stored even where the
    // folder was never made.
    std::size_t snapshot_count(const std::string& env = "main") const {
        if (!fs::exists(snapshots(env))) {
            return 0;
        }
        std::size_t n = 0;
        for (const auto& e : fs::directory_iterator(snapshots(env))) {
            n += e.path().extension() == ".snap";
        }
        return n;
    }

    std::shared_ptr<EditorJournal> journal;
};

const std::string kBrown(aesthetics::BROWN);
const std::string kYellow(aesthetics::YELLOW);
const std::string kBlue(aesthetics::BLUE);

// Reads in binary mode so that the bytes compared later are exactly those on disk.
std::string contents(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Cuts the banner's persistence line without its line end. An output without that line gives an
// empty string, which then fails the comparison instead of throwing from substr.
std::string persistence_line(const std::string& out) {
    auto at = out.find("persistence: ");
    return at == std::string::npos ? "" : out.substr(at, out.find('\n', at) - at);
}

TEST_F(ShellLoop, EachOrderlyEndStoresFirst) {
    struct Case {
        ReadResult read;
        std::string text;
    };
    const Case cases[] = {{line("exit"), "Exiting...\n"},
                          {line("EXIT"), "Exiting...\n"},
                          {line("Exit"), "Exiting...\n"},
                          {interrupted(), "CTRL-C Exiting...\n"},
                          {end_of_input(), "CTRL-D\n"}};
    for (const Case& c : cases) {
        // Each case starts without snapshots. Otherwise an earlier case's file would satisfy the
        // count of one below, or push it to two, and the start would report a restore.
        fs::remove_all(snapshots());
        Run r = run({c.read});
        ASSERT_TRUE(r.result) << r.result.error();
        EXPECT_EQ(r.err, "");
        ASSERT_GE(r.out.size(), c.text.size());
        // Compares only the end of the output, as the banner comes before it. The size assertion
        // above keeps the subtraction from wrapping around.
        EXPECT_EQ(r.out.substr(r.out.size() - c.text.size()), c.text) << c.text;
        EXPECT_EQ(snapshot_count(), 1u) << c.text;
        // A single prompt proves that the first read ended the loop.
        EXPECT_EQ(journal->prompts, std::vector<std::string>{kYellow + ">>> " + Z});
        EXPECT_EQ(journal->saved, std::vector<std::string>{(home / ".velk/lab/hist").string()});
        EXPECT_EQ(journal->limit, 500u);
        // The last set_helper call must have passed null: the editor holds a plain pointer to the
        // helper and must not keep it past the session.
        EXPECT_TRUE(journal->helper_cleared);
    }
}

TEST_F(ShellLoop, BannerShowsThePersistence) {
    Run first = run({line("exit")});
    EXPECT_EQ(persistence_line(first.out), "persistence: " + G + "enabled" + Z + " (new session)");
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(first.out.rfind(kBrown + std::string(48, '=') + "\n", 0), 0u);
    EXPECT_NE(first.out.find("environment: " + G + "main" + Z + "\n"), std::string::npos);
    EXPECT_NE(first.out.find("starting " + kBrown + "velklab" + Z +
                             " repl ... (use ctrl-c to stop)\n" + kBrown + std::string(48, '=') +
                             Z + "\n"),
              std::string::npos);

    // The stored snapshot, renamed to an older second, is what the next start restores.
    ASSERT_EQ(snapshot_count(), 1u);
    // Snapshot names resolve to whole seconds, so two quick runs could write the same name. Moving
    // the first file to a past date keeps the second run's store apart from it, and gives the
    // banner a known time: 20200102T030405 is shown as 2020-01-02 03:04:05.
    fs::rename(fs::directory_iterator(snapshots())->path(), snapshots() / "20200102T030405.snap");
    Run second = run({line("exit")});
    EXPECT_EQ(persistence_line(second.out), "persistence: " + G + "enabled" + Z +
                                                " (restored snapshot from " + kBlue +
                                                "2020-01-02 03:04:05" + Z + ")");
    // The renamed file plus the one the second run stored on exit.
    EXPECT_EQ(snapshot_count(), 2u);

    // The third option asks for a new session: the two stored snapshots are not restored, yet
    // persistence stays enabled.
    Run fresh = run({line("exit")}, {std::nullopt, false, true});
    EXPECT_EQ(persistence_line(fresh.out), "persistence: " + G + "enabled" + Z + " (new session)");

    Run off = run({line("exit")}, {std::nullopt, true, false});
    EXPECT_EQ(persistence_line(off.out), "persistence: " + kYellow + "disabled" + Z);
    // A bound and not an exact count: the fresh run may have stored in the same second as the
    // second run and so replaced its file, leaving two files instead of three.
    EXPECT_LE(snapshot_count(), 3u);
    const auto before = snapshot_count();
    // An interrupt stores in the normal case, so it is tried with persistence off as well.
    run({interrupted()}, {std::nullopt, true, false});
    EXPECT_EQ(snapshot_count(), before);
}

TEST_F(ShellLoop, LinesThatRunAndLinesThatDoNot) {
    Run r =
        run({line(""), line("bogus words"), line("  "), line("get"), line(" exit"), line("exit")},
            {std::nullopt, true, false});
    ASSERT_TRUE(r.result);
    // Every line read goes into the history unchanged, including blank ones and the one with a
    // leading space.
    EXPECT_EQ(journal->history,
              (std::vector<std::string>{"", "bogus words", "  ", "get", " exit", "exit"}));
    // " exit" is run like any line and does not end the loop.
    EXPECT_EQ(journal->prompts.size(), 6u);
    // The lines that ran and failed: one red error line each on standard error.
    std::istringstream errs(r.err);
    std::string one;
    int count = 0;
    while (std::getline(errs, one)) {
        // Counts lines that begin with the error prefix, so an error text that spans several lines
        // is counted once.
        if (one.rfind(R + "error: " + Z, 0) == 0) {
            ++count;
        }
    }
    // A lower bound: "bogus words", "get" and " exit" must each report an error, while the test
    // leaves open what the blank lines do.
    EXPECT_GE(count, 3) << r.err;
    // Nothing but the banner and the exit text on standard output.
    const std::string tail = kBrown + std::string(48, '=') + Z + "\nExiting...\n";
    ASSERT_GE(r.out.size(), tail.size());
    // The banner's closing rule must be followed directly by the exit text, which shows that no
    // line wrote to standard output in between.
    EXPECT_EQ(r.out.substr(r.out.size() - tail.size()), tail);
}

// Unlike an interrupt or end of input, a failed read must not store the session. The history is
// still saved, and the start itself still counts as successful.
TEST_F(ShellLoop, ReadErrorEndsWithoutStoring) {
    Run r = run({read_error("boom")});
    ASSERT_TRUE(r.result);
    EXPECT_EQ(r.err, "error: boom\n");
    EXPECT_EQ(snapshot_count(), 0u);
    EXPECT_EQ(journal->saved.size(), 1u);
}

// An environment the engine does not list is not a start failure: the result is a success, the
// message goes to standard error, and the shell leaves before the banner, the first prompt and any
// save.
TEST_F(ShellLoop, UnavailableEnvironmentEndsQuietly) {
    Run r = run({line("exit")}, {}, std::string("dev"));
    ASSERT_TRUE(r.result);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "environment " + R + "`dev`" + Z + " unavailable\n");
    EXPECT_TRUE(journal->prompts.empty());
    EXPECT_TRUE(journal->saved.empty());
    EXPECT_EQ(snapshot_count("dev"), 0u);
}

// A newer snapshot that cannot be restored, whatever its damage, is skipped with a warning
// that names its file and is left as it is; the session goes on from the newest sound one.
TEST_F(ShellLoop, DamagedSnapshotsAreSkippedAndKept) {
    // Leaves one sound snapshot that contains a user the later runs can recognise in their
    // listing.
    ASSERT_TRUE(run({line("register alice"), line("exit")}).result);
    std::vector<fs::path> stored;
    for (const auto& e : fs::directory_iterator(snapshots())) {
        stored.push_back(e.path());
    }
    ASSERT_FALSE(stored.empty());
    // The names are fixed-width timestamps, so sorting by text is sorting by time and the last
    // entry is the newest.
    std::sort(stored.begin(), stored.end());
    // Dated one second before the first damaged file, so that all seven damaged entries are newer
    // and have to be passed over before this one is reached.
    fs::rename(stored.back(), snapshots() / "20200101T000000.snap");
    for (std::size_t i = 0; i + 1 < stored.size(); ++i) {
        fs::remove(stored[i]);
    }
    // The literal is split because a hex escape takes in all the hex digits that follow it;
    // joined, the "0" of the version would become part of the escape.
    const std::string header("VLAB\x05"
                             "0.9.4");
    const std::vector<std::pair<std::string, std::string>> damaged = {
        {"20200101T000001.snap", "VLAB"},                         // bad magic
        {"20200101T000002.snap", header + "\x0e\x1f\x06garbage"}, // the engine cannot decode it
        {"20200101T000003.snap", header + "\x01"},                // not a lab snapshot
        {"20200101T000004.snap", header},                         // no payload at all
    };
    for (const auto& [name, bytes] : damaged) {
        // The temporary stream is closed at the end of the statement, so the bytes are on disk
        // before the shell starts.
        std::ofstream(snapshots() / name, std::ios::binary) << bytes;
    }
    fs::create_directory(snapshots() / "20200101T000005.snap"); // cannot be read as a file
    const fs::path huge = snapshots() / "20200101T000006.snap";
    std::ofstream(huge, std::ios::binary) << header;
    // Grows the file to one byte over the limit without the test having to write that many bytes.
    // The limit is 268435456, so the warning must name 268435457.
    fs::resize_file(huge, FileStorage::kMaxFileBytes + 1);
    const fs::path fifo = snapshots() / "20200101T000007.snap"; // would hold a read for ever
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);

    auto log = velk::log::logger("velklab::velklab");
    // Room for 32 messages is ample for the two warnings expected from each of seven files; a
    // smaller ring would drop the oldest ones. The bare message pattern lets the texts be compared
    // whole.
    auto sink = std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(32);
    sink->set_pattern("%v");
    log->sinks().push_back(sink);
    Run second;
    // Opening a FIFO for reading waits until somebody opens it for writing, so the run goes
    // through a guard that is given the path.
    EXPECT_TRUE(velk::support::testing::ends_without_waiting({fifo}, [&] {
        second = run({line("users"), line("exit")});
    }));
    const auto warnings = sink->last_formatted();
    // The logger is shared and outlives the test, so the sink comes off before the next assertion
    // that could return early.
    log->sinks().pop_back();
    ASSERT_TRUE(second.result);
    EXPECT_EQ(persistence_line(second.out), "persistence: " + G + "enabled" + Z +
                                                " (restored snapshot from " + kBlue +
                                                "2020-01-01 00:00:00" + Z + ")");
    EXPECT_NE(second.out.find("alice"), std::string::npos) << second.out;
    // Newest first, each skip after the reason its file failed.
    std::vector<std::string> skipped;
    std::vector<std::string> reasons;
    for (std::string w : warnings) {
        // Drops the line end that the formatter adds. For a text of line ends alone the search
        // gives npos, which wraps to 0 here and empties the string.
        w.erase(w.find_last_not_of('\n') + 1);
        if (w.starts_with("Skipped snapshot ")) {
            skipped.push_back(w);
        } else if (w.starts_with("Failed to load snapshot: ") ||
                   w.starts_with("Failed to restore snapshot: ")) {
            // Reason and skip must alternate. The first reason arrives at 0 and 0, its skip makes
            // that 0 reasons ahead of the next, at 1 and 1; two reasons in a row would compare 1
            // with 0 and fail.
            EXPECT_EQ(reasons.size(), skipped.size()) << w;
            reasons.push_back(w);
        }
    }
    std::vector<std::string> want;
    // Counts down from 7 because the newest file is tried first.
    for (int i = 7; i >= 1; --i) {
        want.push_back("Skipped snapshot " +
                       (snapshots() / ("20200101T00000" + std::to_string(i) + ".snap")).string() +
                       ", which cannot be restored; it is left as it is");
    }
    EXPECT_EQ(skipped, want);
    EXPECT_EQ(reasons.size(), want.size());
    ASSERT_GE(reasons.size(), 2u);
    // Index 0 belongs to the FIFO at second 7 and index 1 to the oversized file at second 6. The
    // other reasons are only counted, so their wording can change without touching this test.
    EXPECT_EQ(reasons[0], "Failed to load snapshot: storage backend error: not a regular file");
    EXPECT_EQ(reasons[1], "Failed to load snapshot: serialization error: invalid snapshot: "
                          "268435457 bytes exceed the limit of 268435456 bytes");
    for (const auto& [name, bytes] : damaged) {
        EXPECT_EQ(contents(snapshots() / name), bytes) << name;
    }
    EXPECT_TRUE(fs::is_directory(snapshots() / "20200101T000005.snap"));
    EXPECT_EQ(fs::file_size(huge), FileStorage::kMaxFileBytes + 1);

    // What the session stored is now the newest, and the next start reads it directly.
    Run third = run({line("users"), line("exit")});
    EXPECT_NE(third.out.find("alice"), std::string::npos) << third.out;
    // The banner must no longer name the old sound snapshot, since the second run stored a newer
    // one on exit.
    EXPECT_EQ(persistence_line(third.out).find("2020-01-01"), std::string::npos);
    EXPECT_TRUE(fs::exists(snapshots() / "20200101T000001.snap"));
}

TEST_F(ShellLoop, HistoryWithAndWithoutHome) {
    // Without a home the snapshot folder is given explicitly, so persistence stays on and the run
    // concerns the history alone. The shell must then neither set a limit nor load or save, and
    // must not complain.
    Run none = run({line("exit")}, {std::string((root / "snaps").string()), false, false},
                   std::nullopt, false);
    ASSERT_TRUE(none.result);
    EXPECT_EQ(none.err, "");
    EXPECT_EQ(journal->limit, std::nullopt);
    EXPECT_TRUE(journal->loaded.empty());
    EXPECT_TRUE(journal->saved.empty());

    // A home whose history folder cannot be made: reported, and the shell goes on.
    std::ofstream(home / ".velk") << "a file";
    Run blocked = run({line("exit")}, {std::nullopt, true, false});
    ASSERT_TRUE(blocked.result);
    const std::string text = R + "Error creating directories for history file." + Z + "\n";
    // The message is expected exactly twice in one run.
    EXPECT_EQ(blocked.err, text + text);
    EXPECT_NE(blocked.out.find("Exiting..."), std::string::npos);

    fs::remove(home / ".velk");
    // Built by hand and not through run(), which makes its own journal and offers no way to make
    // the save fail before the shell starts.
    auto j = std::make_shared<EditorJournal>();
    j->reads = {end_of_input()};
    j->fail_save = true;
    std::ostringstream out, err;
    ShellConsole console{out, err,
                         [j]() -> tl::expected<std::unique_ptr<LineEditor>, std::string> {
                             return std::make_unique<ScriptedEditor>(j);
                         },
                         [this]() -> std::optional<fs::path> { return home; }};
    EXPECT_TRUE(start("default", std::nullopt, std::nullopt, {std::nullopt, true, false}, nullptr,
                      console));
    // The fixed message is the whole error output: neither the editor's reason "denied" nor the
    // ordinary "No such file" of the first load is shown, and the start still succeeds.
    EXPECT_EQ(err.str(), R + "error: saving history" + Z + "\n");
}

// A FIFO or device at the history file's name would hold the shell in its open: it is
// ignored with a warning, neither loaded nor saved, and the shell runs.
TEST_F(ShellLoop, HistoryThatIsNoRegularFileIsIgnored) {
    const fs::path hist = home / ".velk/lab/hist";
    // The parent folders are made first, as mkfifo creates only the last part of a path.
    fs::create_directories(hist.parent_path());
    ASSERT_EQ(::mkfifo(hist.c_str(), 0600), 0);
    auto log = velk::log::logger("velklab::velklab");
    auto sink = std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(8);
    sink->set_pattern("%v");
    log->sinks().push_back(sink);
    Run r;
    EXPECT_TRUE(velk::support::testing::ends_without_waiting({hist}, [&] {
        r = run({line("exit")}, {std::nullopt, true, false});
    }));
    const auto warnings = sink->last_formatted();
    log->sinks().pop_back();
    ASSERT_TRUE(r.result);
    EXPECT_NE(r.out.find("Exiting..."), std::string::npos);
    EXPECT_TRUE(journal->loaded.empty());
    EXPECT_TRUE(journal->saved.empty());
    // One warning covers both the skipped load and the skipped save.
    ASSERT_EQ(warnings.size(), 1u);
    // The line end belongs to the formatted text here, as this test does not strip it.
    EXPECT_EQ(warnings[0], "Ignored history file " + hist.string() + ": not a regular file\n");
}

TEST_F(ShellLoop, StartFailuresAreReturned) {
    std::ostringstream out, err;
    ShellConsole broken{out,
                        err,
                        []() -> tl::expected<std::unique_ptr<LineEditor>, std::string> {
                            return tl::unexpected(std::string("no terminal"));
                        },
                        {}};
    EXPECT_EQ(start("default", std::nullopt, std::nullopt, {}, nullptr, broken).error(),
              "no terminal");
    // Replaces the fixture's project file with one without any lab section, so the default
    // configuration cannot be found. That failure is returned to the caller before anything is
    // printed or a history is saved.
    write_brax(kBraxHead + kBraxTarget);
    Run r = run({line("exit")});
    EXPECT_EQ(r.result.error(), "error: failed to read lab config default from velk.brax");
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(journal->saved.empty());
}

TEST_F(ShellLoop, GivenSessionIsUsedAndLeftToTheCaller) {
    auto session = create_exec_env("default", std::nullopt, std::nullopt, {});
    ASSERT_TRUE(session);
    session->skip_persist = true;
    // The shell gets a pointer into the expected value, so the test keeps ownership and can
    // inspect the session after the run.
    Run r = run({line("exit")}, {}, std::nullopt, true, &*session);
    ASSERT_TRUE(r.result);
    EXPECT_FALSE(session->suppress);
    EXPECT_EQ(snapshot_count(), 1u); // stored on exit whatever skip_persist says
    EXPECT_EQ(session->name(), "main");
}

} // namespace
} // namespace velklab
