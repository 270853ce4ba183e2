// The snapshot file store in a temporary folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <thread>

#include <sys/stat.h>

#include "support/files.h"
#include "support/tests/fifo_guard.h"
#include "velklab/src/file_storage.h"

namespace velklab {
namespace {

namespace fs = std::filesystem;
using ErrorKind = StorageError::Kind;

// The folder's name holds the process id and the test's name, so tests running side by side do not
// share files.
class FileStorageTest : public ::testing::Test {
protected:
    void SetUp() override {
        base = fs::temp_directory_path() /
               ("velklab_fs_" + std::to_string(::getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Clears what a killed run with the same process id may have left. The folder is not
        // created again, so a test starts without one.
        fs::remove_all(base);
    }
    void TearDown() override { fs::remove_all(base); }

    // Writes past the store, so a test can plant files that save would not produce. An empty env
    // puts the file into the base folder itself.
    void put(const std::string& env, const std::string& name, const std::string& bytes) {
        fs::create_directories(base / env);
        std::ofstream(base / env / name, std::ios::binary) << bytes;
    }
    // Fixes the clock, and with it the id of the snapshot that a save writes.
    FileStorage at(std::int64_t seconds) {
        return FileStorage(base, [seconds] { return seconds; });
    }

    fs::path base;
};

// A snapshot file is the magic, one length byte, the version and then the payload: 4 + 1 + 5 = 10
// bytes ahead of the payload here. The literal is split because \x05 would otherwise take the
// following 0 as a further hex digit.
std::string snap(const std::string& payload) {
    return std::string("VLAB\x05"
                       "0.9.4") +
           payload;
}
Payload bytes(std::string_view s) {
    return Payload(s.begin(), s.end());
}
// Reads the file without the store; a file that can't be opened gives an empty string.
std::string contents(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// An environment that was not saved yet is no error: reads come back empty and clear succeeds. A
// folder holding just other files counts as empty too.
TEST_F(FileStorageTest, MissingFolderIsEmpty) {
    FileStorage store(base);
    EXPECT_EQ(store.load("main").value(), std::nullopt);
    EXPECT_TRUE(store.list_snapshots("main").value().empty());
    EXPECT_EQ(store.load_snapshot("main", "20240101T000000").value(), std::nullopt);
    EXPECT_TRUE(store.clear("main"));
    put("main", "notes.txt", "hello");
    EXPECT_EQ(store.load("main").value(), std::nullopt);
}

TEST_F(FileStorageTest, SaveWritesHeaderAndPayloadUnderTheId) {
    struct Case {
        std::int64_t seconds;
        const char* file;
    };
    // A time before 1970 is clamped to 0, so -5 lands on the same file as 0. The other two rows
    // are a leap day and the last second of a year.
    for (const Case& c :
         {Case{0, "19700101T000000.snap"}, Case{-5, "19700101T000000.snap"},
          Case{951782400, "20000229T000000.snap"}, Case{1735689599, "20241231T235959.snap"}}) {
        ASSERT_TRUE(at(c.seconds).save("main", bytes("\x0e\x1f\x06")));
        std::ifstream in(base / "main" / c.file, std::ios::binary);
        ASSERT_TRUE(in) << c.file;
        std::string got((std::istreambuf_iterator<char>(in)), {});
        EXPECT_EQ(got, snap("\x0e\x1f\x06")) << c.file;
    }
    // Nothing but the snapshot files is left behind.
    std::size_t count = 0;
    for (const auto& e : fs::directory_iterator(base / "main")) {
        EXPECT_EQ(e.path().extension(), ".snap");
        ++count;
    }
    // Four saves but three files, since 0 and -5 share a name.
    EXPECT_EQ(count, 3u);
}

TEST_F(FileStorageTest, NewestFirstAndLoadReadsOnlyTheNewest) {
    put("main", "20240101T000000.snap", snap("old"));
    put("main", "20240102T000000.snap", snap("new"));
    FileStorage store(base);
    auto list = store.list_snapshots("main").value();
    ASSERT_EQ(list.size(), 2u);
    // The size is that of the whole file: 10 bytes of header and 3 of payload. The time is worked
    // out from the id, not taken from the file system.
    EXPECT_EQ(list[0], (SnapshotInfo{"20240102T000000", "main", 13, 1704153600}));
    EXPECT_EQ(list[1].id, "20240101T000000");
    EXPECT_EQ(store.load("main").value(), bytes("new"));
    EXPECT_EQ(store.load_snapshot("main", "20240101T000000").value(), bytes("old"));

    // Ids are ordered as text, so "zzz" ranks above the digits and becomes the newest, though it
    // has no date and gets the time 0. The other two are not listed: the extension must be lower
    // case, and ".snap" has no id before it.
    put("main", "zzz.snap", snap("z"));
    put("main", "UPPER.SNAP", snap("u"));
    put("main", ".snap", snap("dot"));
    list = store.list_snapshots("main").value();
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].id, "zzz");
    EXPECT_EQ(list[0].created_at, 0u);
    EXPECT_EQ(store.load("main").value(), bytes("z"));

    // This one ranks newest and ends right after the magic. load reports the damage and does not
    // fall back to an older snapshot.
    put("main", "zzzz.snap", "VLAB");
    auto damaged = store.load("main");
    ASSERT_FALSE(damaged);
    EXPECT_EQ(damaged.error(),
              (StorageError{ErrorKind::Serialization, "invalid snapshot: bad magic"}));
}

// Ids count whole seconds, so a second save within the same second replaces the first.
TEST_F(FileStorageTest, SameSecondReplacesAndTemporaryFilesAreNeverListed) {
    auto store = at(1704067200);
    ASSERT_TRUE(store.save("main", bytes("first")));
    ASSERT_TRUE(store.save("main", bytes("second")));
    // A torn write of an earlier attempt, left under its temporary name.
    put("main", ".20240101T000001.tmp", "VL");
    auto list = store.list_snapshots("main").value();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].id, "20240101T000000");
    // 10 bytes of header and the 6 of "second".
    EXPECT_EQ(list[0].size_bytes, 16u);
    EXPECT_EQ(store.load("main").value(), bytes("second"));
}

// Sessions of one environment saving in the same second: each save writes a file of its own
// and renames it whole, so the newest snapshot is always one of the payloads, complete.
TEST_F(FileStorageTest, RacingSavesInOneSecondLeaveOneWholeSnapshot) {
    // The payloads differ in both letter and length, so a file mixed from two writes would equal
    // neither.
    const Payload a(200000, 'a');
    const Payload b(300000, 'b');
    auto saver = [this](const Payload& payload, bool& all_saved) {
        // Each thread has a store of its own, with the same fixed clock, so both aim at one file
        // name.
        FileStorage store(base, [] { return std::int64_t{1704067200}; });
        all_saved = true;
        for (int i = 0; i < 20; ++i) {
            // The save stands left of the &&, so it still runs after an earlier one has failed.
            all_saved = store.save("main", payload).has_value() && all_saved;
        }
    };
    bool a_saved = false;
    bool b_saved = false;
    // std::thread copies its arguments unless they are wrapped. Each flag belongs to one thread
    // and is read after the join, so no lock is needed.
    std::thread first(saver, std::cref(a), std::ref(a_saved));
    std::thread second(saver, std::cref(b), std::ref(b_saved));
    first.join();
    second.join();
    EXPECT_TRUE(a_saved);
    EXPECT_TRUE(b_saved);
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(base / "main")) {
        names.push_back(e.path().filename().string());
    }
    // The exact list also shows that 40 saves left no temporary file behind.
    EXPECT_EQ(names, std::vector<std::string>{"20240101T000000.snap"});
    auto loaded = FileStorage(base).load("main");
    ASSERT_TRUE(loaded);
    ASSERT_TRUE(*loaded);
    EXPECT_TRUE(**loaded == a || **loaded == b) << (*loaded)->size();
}

// The bound holds both ways: a file above it is refused before it is read, and a save above it
// writes nothing, so what is written can always be read back.
// A FIFO or a device named like the newest snapshot is refused at once, as a damaged file
// is; the older snapshots still read.
TEST_F(FileStorageTest, OnlyRegularFilesAreRead) {
    put("main", "20240101T000000.snap", snap("older"));
    // Opening a FIFO for reading normally blocks until a writer comes. The year 2099 makes it rank
    // above the good snapshot, so load has to deal with it.
    ASSERT_EQ(::mkfifo((base / "main" / "20990101T000000.snap").c_str(), 0600), 0);
    // The link leads to a device that has no end, so reading it as a file would not finish. It
    // ranks newest of the three.
    fs::create_symlink("/dev/zero", base / "main" / "20990101T000001.snap");
    FileStorage store(base);
    const bool ended =
        velk::support::testing::ends_without_waiting({base / "main" / "20990101T000000.snap"}, [&] {
            const StorageError refused{ErrorKind::Backend, "not a regular file"};
            auto newest = store.load("main");
            // Inside the lambda a failed ASSERT leaves just the lambda, so the check on ended
            // below still runs.
            ASSERT_FALSE(newest);
            EXPECT_EQ(newest.error(), refused);
            for (const char* id : {"20990101T000000", "20990101T000001"}) {
                auto one = store.load_snapshot("main", id);
                ASSERT_FALSE(one) << id;
                EXPECT_EQ(one.error(), refused) << id;
            }
            // Listing goes by name and still counts the FIFO and the link; they are refused when
            // read.
            EXPECT_EQ(store.list_snapshots("main").value().size(), 3u);
            EXPECT_EQ(store.load_snapshot("main", "20240101T000000").value(), bytes("older"));
        });
    EXPECT_TRUE(ended) << "a read waited on the FIFO";
}

// A save killed before its rename leaves its temporary file; the next save removes those of
// the pattern that no writer holds, of this and of earlier versions, and nothing else.
TEST_F(FileStorageTest, SaveRemovesTemporaryFilesOfDeadSaves) {
    // The pattern is a dot, a snapshot id, a dot, a run of letters and digits and then .tmp. The
    // run may be 6 or 12 long.
    const std::vector<std::string> stale = {".20240101T000000.a1B2c3.tmp",
                                            ".20240101T000000.0123456789ab.tmp",
                                            ".20231231T235959.ZZZZZZ.tmp"};
    // Each name misses the pattern in one way: no random part, no id, a hyphen in the random part,
    // a finished snapshot, a longer extension.
    const std::vector<std::string> kept = {".20240101T000001.tmp", ".notes.a1B2c3.tmp",
                                           ".20240101T000000.a1-2c3.tmp", "20240101T000000.snap",
                                           ".20240101T000000.a1B2c3.tmpx"};
    for (const auto& name : stale) {
        put("main", name, "VL");
    }
    for (const auto& name : kept) {
        put("main", name, snap("kept"));
    }
    // Its name fits the pattern, so what protects it is being held open. The variable must stay in
    // scope until the checks are done.
    auto live = velk::support::TempFile::create(base / "main", ".20240101T000002.", ".tmp");
    ASSERT_TRUE(live);
    // One second after the kept snapshot 20240101T000000, so the new file ranks newest and the
    // load at the end finds it.
    ASSERT_TRUE(at(1704067201).save("main", bytes("new")));
    for (const auto& name : stale) {
        EXPECT_FALSE(fs::exists(base / "main" / name)) << name;
    }
    for (const auto& name : kept) {
        EXPECT_TRUE(fs::exists(base / "main" / name)) << name;
    }
    EXPECT_TRUE(fs::exists(live->path()));
    // Loading does not depend on the clock: a store set to 0 still finds a snapshot from 2024.
    EXPECT_EQ(at(0).load("main").value(), bytes("new"));
}

// A save leaves the newest snapshots up to the bound, its own always among them; entries that
// are not the store's own snapshot files are neither counted nor removed.
TEST_F(FileStorageTest, SaveKeepsTheNewestSnapshotsUpToTheBound) {
    const std::int64_t start = 1704067200;
    put("main", "notes.txt", "notes");
    put("main", "zzz.snap", snap("z"));
    put("main", "2023.snap", snap("year"));
    put("main", "19990101T000000.SNAP", snap("upper"));
    put("", "outside", snap("outside"));
    // This folder and the link below bear proper snapshot names older than those saved here. If
    // names alone decided, they would be the first to be removed.
    fs::create_directories(base / "main" / "19990101T000000.snap");
    fs::create_symlink(base / "outside", base / "main" / "19990101T000001.snap");
    const std::vector<std::string> foreign = {"notes.txt",
                                              "zzz.snap",
                                              "2023.snap",
                                              "19990101T000000.SNAP",
                                              "19990101T000000.snap",
                                              "19990101T000001.snap"};
    // Takes the planted entries out and leaves what the saves made. The ids have a fixed width, so
    // sorting by name is sorting by time.
    auto own = [&] {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(base / "main")) {
            const std::string name = e.path().filename().string();
            if (std::find(foreign.begin(), foreign.end(), name) == foreign.end()) {
                names.push_back(name);
            }
        }
        std::sort(names.begin(), names.end());
        return names;
    };
    const std::size_t bound = FileStorage::kKeptSnapshots;
    // Two saves more than the bound, so the snapshots of the first two seconds must be gone; the
    // expected list therefore starts at i = 2.
    for (std::size_t i = 0; i < bound + 2; ++i) {
        ASSERT_TRUE(at(start + static_cast<std::int64_t>(i)).save("main", bytes("p")));
    }
    std::vector<std::string> newest;
    for (std::size_t i = 2; i < bound + 2; ++i) {
        newest.push_back(snapshot_id(static_cast<std::uint64_t>(start) + i) + ".snap");
    }
    EXPECT_EQ(own(), newest);

    // A clock set back: the file just saved stays, though older than all the others.
    ASSERT_TRUE(at(start - 60).save("main", bytes("back")));
    // For the moment there is one file more than the bound: the newest ones up to the bound, and
    // the older one just saved.
    std::vector<std::string> with_back = newest;
    with_back.insert(with_back.begin(),
                     snapshot_id(static_cast<std::uint64_t>(start - 60)) + ".snap");
    EXPECT_EQ(own(), with_back);
    ASSERT_TRUE(at(start + 100).save("main", bytes("p")));
    // The next save ends that exception: the set-back file goes, and so does the oldest of the
    // rest to make room for the new one.
    newest.erase(newest.begin());
    newest.push_back(snapshot_id(static_cast<std::uint64_t>(start + 100)) + ".snap");
    EXPECT_EQ(own(), newest);

    for (const auto& name : foreign) {
        // symlink_status looks at the entry itself; plain exists would follow the link and answer
        // for its target.
        EXPECT_TRUE(fs::exists(fs::symlink_status(base / "main" / name))) << name;
    }
    EXPECT_EQ(contents(base / "main" / "2023.snap"), snap("year"));
    // The link's target must be untouched as well, not just the link.
    EXPECT_EQ(contents(base / "outside"), snap("outside"));
    EXPECT_TRUE(fs::is_symlink(base / "main" / "19990101T000001.snap"));
}

// The limit of 16 counts the header: 10 + 6 bytes of "sixbyt" just fit, and the 7 of "seven!!"
// make 17.
TEST_F(FileStorageTest, SnapshotsAboveTheBoundAreRefused) {
    FileStorage store(
        base, [] { return std::int64_t{1704067200}; }, 16);
    const std::string refused = "invalid snapshot: 17 bytes exceed the limit of 16 bytes";
    ASSERT_TRUE(store.save("main", bytes("sixbyt")));
    EXPECT_EQ(store.load("main").value(), bytes("sixbyt"));
    auto big = store.save("main", bytes("seven!!"));
    ASSERT_FALSE(big);
    EXPECT_EQ(big.error(), (StorageError{ErrorKind::Serialization, refused}));
    // The refused save has cost nothing: the earlier snapshot still loads, and the next check
    // finds no second file in the folder.
    EXPECT_EQ(store.load("main").value(), bytes("sixbyt"));
    EXPECT_EQ(std::distance(fs::directory_iterator(base / "main"), fs::directory_iterator{}), 1);

    // Planted by hand, since save would refuse it. Being the newest, it is met by load as well as
    // by the read by id.
    put("main", "20240101T000001.snap", snap("seven!!"));
    for (auto got : {store.load("main"), store.load_snapshot("main", "20240101T000001")}) {
        ASSERT_FALSE(got);
        EXPECT_EQ(got.error(), (StorageError{ErrorKind::Serialization, refused}));
    }

    // The default bound, on a sparse file that would not fit in memory if it were read.
    put("main", "20240101T000002.snap", snap(""));
    // Growing the file leaves a hole, so it takes hardly any disk space. At 256 MiB plus one byte
    // it is the smallest size refused.
    fs::resize_file(base / "main" / "20240101T000002.snap", FileStorage::kMaxFileBytes + 1);
    auto huge = FileStorage(base).load("main");
    ASSERT_FALSE(huge);
    EXPECT_EQ(huge.error().kind, ErrorKind::Serialization);
    EXPECT_EQ(huge.error().message,
              "invalid snapshot: 268435457 bytes exceed the limit of 268435456 bytes");
}

TEST_F(FileStorageTest, DescribeNamesTheSnapshotFile) {
    FileStorage store(base);
    EXPECT_EQ(store.describe("main", "20240101T000000"),
              (base / "main" / "20240101T000000.snap").string());
    // A name that is not one plain component is not joined into a path; the bare id is given back
    // instead.
    EXPECT_EQ(store.describe("../x", "20240101T000000"), "20240101T000000");
}

TEST_F(FileStorageTest, DecodeSnapshotTable) {
    struct Case {
        std::string in;
        std::optional<std::string> error;
        std::string version;
        std::string payload;
    };
    // The magic and the length byte are checked together, so a bare "VLAB" is bad magic, not a
    // truncated version. Length 0 gives an empty version. 0xc8 announces 200 bytes where 3 follow.
    // A version byte that is not UTF-8 becomes the replacement character, ef bf bd, and does not
    // fail the read.
    const Case cases[] = {
        {"", "invalid snapshot: bad magic", "", ""},
        {"VLAB", "invalid snapshot: bad magic", "", ""},
        {"VLAC\x00", "invalid snapshot: bad magic", "", ""},
        {std::string("VLAB\0", 5), std::nullopt, "", ""},
        {"VLAB\xc8"
         "abc",
         "invalid snapshot: truncated version", "", ""},
        {"VLAB\x02"
         "\xff"
         "a\x0e",
         std::nullopt,
         "\xef\xbf\xbd"
         "a",
         "\x0e"},
        {snap("payload"), std::nullopt, "0.9.4", "payload"},
    };
    for (const Case& c : cases) {
        auto got = decode_snapshot(bytes(c.in));
        if (c.error) {
            ASSERT_FALSE(got) << c.in;
            EXPECT_EQ(got.error().to_string(), "serialization error: " + *c.error);
        } else {
            ASSERT_TRUE(got) << c.in;
            EXPECT_EQ(got->first, c.version);
            EXPECT_EQ(got->second, bytes(c.payload));
        }
    }
}

// Unlike the tidying done by save, clear also takes files that are not the store's own, but it
// stays within the one environment.
TEST_F(FileStorageTest, ClearRemovesTheFolderWithEverything) {
    put("main", "notes.txt", "x");
    put("main", "20240101T000000.snap", snap(""));
    put("other", "20240101T000000.snap", snap(""));
    FileStorage store(base);
    ASSERT_TRUE(store.clear("main"));
    EXPECT_FALSE(fs::exists(base / "main"));
    EXPECT_TRUE(fs::exists(base / "other"));
}

TEST_F(FileStorageTest, EnvironmentMustBeOnePlainComponent) {
    // Lies next to the store's root, just where "../victim" would lead if the name were joined to
    // the path unchecked.
    put("victim", "20240101T000000.snap", snap("keep"));
    fs::create_directories(base / "inner");
    FileStorage store(base / "inner");
    // The last name holds a NUL byte, at which a C path would end; the explicit length of 3 keeps
    // the literal from being cut there.
    for (const std::string& name : std::vector<std::string>{"", ".", "..", "../victim", "/tmp",
                                                            "a/b", std::string("a\0b", 3)}) {
        // Generic, because the five calls return different result types.
        auto check = [&](const auto& result) {
            ASSERT_FALSE(result) << name;
            EXPECT_EQ(result.error().kind, ErrorKind::Backend) << name;
        };
        check(store.save(name, bytes("x")));
        check(store.load(name));
        check(store.list_snapshots(name));
        check(store.load_snapshot(name, "20240101T000000"));
        check(store.clear(name));
    }
    EXPECT_TRUE(fs::exists(base / "victim" / "20240101T000000.snap"));
    // Not even the refused saves have created a folder: the name is checked before the disk is
    // touched.
    EXPECT_TRUE(fs::is_empty(base / "inner"));
    // Names that merely look odd are still plain components.
    EXPECT_TRUE(store.save("..x", bytes("x")));
    EXPECT_TRUE(store.save("main env", bytes("x")));
}

TEST_F(FileStorageTest, FailingBackendCarriesTheSystemText) {
    // A regular file stands where the store expects its root, so no folder can be made beneath it.
    put("", "plainfile", "x");
    FileStorage store(base / "plainfile");
    auto saved = store.save("main", bytes("x"));
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error().kind, ErrorKind::Backend);
    // The wording comes from the system and may vary, so the test asks for some text and for the
    // fixed prefix. rfind with position 0 tests for a prefix.
    EXPECT_FALSE(saved.error().message.empty());
    EXPECT_EQ(saved.error().to_string().rfind("storage backend error: ", 0), 0u);
}

TEST(SnapshotIds, AgreeWithTheCivilCalendar) {
    using namespace std::chrono;
    // The fixed seed gives the same times on each run, so a failure can be repeated.
    std::mt19937_64 rng(7);
    std::uniform_int_distribution<std::int64_t> any(0, 253402300799); // up to 9999-12-31
    // Edges of a minute and a day, both sides of the start of 29 February 2000, and 1 March 2100,
    // a century year without a leap day.
    std::vector<std::int64_t> times = {0,         59,        86399,      86400,
                                       951782399, 951782400, 4107542400, 253402300799};
    for (int i = 0; i < 2000; ++i) {
        times.push_back(any(rng));
    }
    for (std::int64_t t : times) {
        const sys_seconds tp{seconds{t}};
        const auto day = floor<days>(tp);
        const year_month_day ymd{day};
        const hh_mm_ss hms{tp - day};
        char want[32];
        std::snprintf(want, sizeof want, "%04d%02u%02uT%02ld%02ld%02ld", int(ymd.year()),
                      unsigned(ymd.month()), unsigned(ymd.day()), long(hms.hours().count()),
                      long(hms.minutes().count()), long(hms.seconds().count()));
        const std::string id = snapshot_id(static_cast<std::uint64_t>(t));
        ASSERT_EQ(id, want) << t;
        // The way back must give the same second, so an id loses nothing of the time it was made
        // from.
        ASSERT_EQ(snapshot_created_at(id), static_cast<std::uint64_t>(t)) << id;
    }
}

TEST(SnapshotIds, CreatedAtAndDisplayTable) {
    struct Case {
        std::string id;
        std::uint64_t created_at;
        std::string shown;
    };
    // Fields are added up without range checks: hour 99 adds 99 * 3600 seconds, and "+1" reads as
    // 1, giving 3600 + 60 + 1 = 3661. Unreadable ids and years before 1970 give 0. The display
    // needs exactly 15 bytes and is a mere cutting of the text; in the last row the first cut,
    // after byte 4, would split the two-byte é, so the id is shown as it is.
    const Case cases[] = {
        {"20240229T120000", 1709208000, "2024-02-29 12:00:00"},
        {"20241301T000000", 1735689600, "2024-13-01 00:00:00"}, // month 13: all twelve months
        {"20240100T000000", 1704067200, "2024-01-00 00:00:00"}, // day 0
        {"20240101T990000", 1704067200 + 99 * 3600, "2024-01-01 99:00:00"},
        {"+024+1+1T+1+1+1", 3661, "+024-+1-+1 +1:+1:+1"}, // plus signs; year 24 adds none
        {"abcdefghTijklmn", 0, "abcd-ef-gh ij:kl:mn"},
        {"19690101T000000", 0, "1969-01-01 00:00:00"},
        {"20240101X000000", 0, "2024-01-01 00:00:00"}, // byte 8 is left out of the display
        {"2024010T000000", 0, "2024010T000000"},
        {"20240101T0000000", 0, "20240101T0000000"},
        {"abc", 0, "abc"},
        {"202\xc3\xa9"
         "101T000000",
         0,
         "202\xc3\xa9"
         "101T000000"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(snapshot_created_at(c.id), c.created_at) << c.id;
        EXPECT_EQ(format_snapshot_id(c.id), c.shown) << c.id;
    }
}

TEST(SnapshotIds, DefaultPathUnderHome) {
    const char* old = std::getenv("HOME");
    // Copied before setenv, which may invalidate the pointer from getenv. HOME belongs to the
    // whole process, so it is put back, or unset if it was missing, for the tests that follow.
    std::string saved = old ? old : "";
    ::setenv("HOME", "/home/someone", 1);
    EXPECT_EQ(default_path(), fs::path("/home/someone/.velk/lab/environment"));
    if (old) {
        ::setenv("HOME", saved.c_str(), 1);
    } else {
        ::unsetenv("HOME");
    }
}

} // namespace
} // namespace velklab
