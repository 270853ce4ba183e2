#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <sys/file.h>
#include <sys/stat.h>

#include "support/files.h"
#include "support/tests/failing_disk.h"
#include "support/tests/fifo_guard.h"

namespace velk::support {
namespace {

namespace fs = std::filesystem;

class Folder : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "velk-files-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir = pattern;
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    void put(const std::string& name, const std::string& text) const {
        std::ofstream(dir / name, std::ios::binary) << text;
    }
    std::string get(const std::string& name) const {
        std::ifstream in(dir / name, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const auto& e : fs::directory_iterator(dir)) {
            out.push_back(e.path().filename().string());
        }
        std::sort(out.begin(), out.end());
        return out;
    }

    fs::path dir;
};

// Only a regular file is opened for reading; a FIFO without a writer, a device or a folder
// is refused at once, also behind a link.
TEST_F(Folder, OnlyRegularFilesAreOpened) {
    put("plain", "text");
    fs::create_directory(dir / "folder");
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    fs::create_symlink(dir / "plain", dir / "to-plain");
    fs::create_symlink(dir / "fifo", dir / "to-fifo");
    const std::string missing = std::strerror(ENOENT);
    const std::string folder = std::strerror(EISDIR);
    struct Case {
        fs::path path;
        std::string open_error;   // empty: opened
        std::string absent_error; // of regular_or_absent; empty: fine
    } cases[] = {
        {dir / "plain", "", ""},
        {dir / "to-plain", "", ""},
        {dir / "missing", missing, ""},
        {dir / "folder", folder, folder},
        {dir / "fifo", "not a regular file", "not a regular file"},
        {dir / "to-fifo", "not a regular file", "not a regular file"},
        {"/dev/null", "not a regular file", "not a regular file"},
    };
    const bool ended = testing::ends_without_waiting({dir / "fifo"}, [&] {
        for (const Case& c : cases) {
            auto opened = open_regular_file(c.path);
            EXPECT_EQ(opened ? std::string() : opened.error(), c.open_error) << c.path;
            if (opened) {
                char buf[8];
                EXPECT_EQ(::read(opened->get(), buf, sizeof buf), 4) << c.path;
            }
            auto usable = regular_or_absent(c.path);
            EXPECT_EQ(usable ? std::string() : usable.error(), c.absent_error) << c.path;
        }
    });
    EXPECT_TRUE(ended) << "an open waited on the FIFO";
}

TEST_F(Folder, TempFileReplacesTheNameItselfOrLeavesNothing) {
    put("target", "old");
    put("elsewhere", "kept");
    fs::create_symlink(dir / "elsewhere", dir / "link");
    for (const std::string target : {"target", "link", "new"}) {
        auto temp = TempFile::create(dir, "." + target + ".", ".tmp");
        ASSERT_TRUE(temp) << std::strerror(temp.error());
        const std::string name = temp->path().filename().string();
        EXPECT_EQ(name.size(), target.size() + 2 + 12 + 4) << name;
        ASSERT_EQ(write_all(temp->fd(), "new text"), 0);
        ASSERT_EQ(temp->commit(dir / target), 0);
        EXPECT_FALSE(fs::is_symlink(dir / target)) << target;
        EXPECT_EQ(get(target), "new text") << target;
    }
    EXPECT_EQ(get("elsewhere"), "kept");
    {
        auto dropped = TempFile::create(dir, ".dropped.", ".tmp");
        ASSERT_TRUE(dropped);
        EXPECT_TRUE(fs::exists(dropped->path()));
    }
    EXPECT_EQ(names(), (std::vector<std::string>{"elsewhere", "link", "new", "target"}));
}

// Pieces written through the file, over several of the stretches it hands to the disk and
// across their ends, empty ones among them, arrive whole and in order.
TEST_F(Folder, TempFileWritesPiecesInOrder) {
    std::string expected;
    auto temp = TempFile::create(dir, ".pieces.", ".tmp");
    ASSERT_TRUE(temp);
    const int err = temp->write([&](const TextSink& put) {
        for (int i = 0; i < 1500; ++i) {
            const std::string piece(static_cast<std::size_t>(997 + i % 13), char('a' + i % 26));
            expected += piece;
            put(piece);
            if (i % 100 == 99) {
                put("");
            }
        }
        put("");
        expected += "end";
        put("end");
    });
    ASSERT_EQ(err, 0);
    ASSERT_EQ(temp->commit(dir / "pieces"), 0);
    EXPECT_EQ(get("pieces"), expected);
}

// A failed write or sync of any kind fails the replacement, though every later call succeeds:
// the target keeps its old text and no temporary file is left. Only the folder's sync comes
// after the rename, which it cannot undo, and still fails it.
TEST_F(Folder, EveryFailedWriteOrSyncFailsTheCommit) {
    using testing::FailingDisk;
    using Call = FailingDisk::Call;
    // Three megabytes in 300 pieces, written as a writer that waits for each piece does:
    // stretches are handed to the disk, and what is written is handed on as it waits.
    const std::string piece(10000, 'x');
    TempFile* writing = nullptr;
    const TextPieces text = [&](const TextSink& put) {
        for (int i = 0; i < 300; ++i) {
            put(piece);
            writing->hand_written();
        }
    };
    struct Case {
        Call failing;
        int after; // calls of the kind that succeed first
        bool renamed;
    } cases[] = {
        {Call::Write, 0, false},     {Call::Write, 150, false},    {Call::WriteBack, 0, false},
        {Call::WriteBack, 2, false}, {Call::WriteBack, 40, false}, {Call::FileSync, 0, false},
        {Call::FolderSync, 0, true},
    };
    for (const Case& c : cases) {
        const auto what = ::testing::Message()
                          << "call " << static_cast<int>(c.failing) << " after " << c.after;
        put("target", "old");
        FailingDisk disk(c.failing, c.after);
        {
            const UseDiskCalls use(disk);
            auto temp = TempFile::create(dir, ".target.", ".tmp");
            ASSERT_TRUE(temp) << what;
            writing = &*temp;
            int err = temp->write(text);
            if (err == 0) {
                err = temp->commit(dir / "target");
            }
            EXPECT_EQ(err, EIO) << what;
        }
        EXPECT_EQ(disk.seen(c.failing), c.after + 1) << what << ": nothing more is tried";
        EXPECT_EQ(get("target").size(), c.renamed ? piece.size() * 300 : 3) << what;
        EXPECT_EQ(names(), std::vector<std::string>{"target"}) << what;
    }
}

// A temporary file whose writer is gone (nobody holds its lock) is removed; one a writer
// holds is kept and still commits, and nothing outside the pattern is touched.
TEST_F(Folder, SweepRemovesOnlyTemporaryFilesNoWriterHolds) {
    const auto own = [](std::string_view name) {
        return name.starts_with(".out.") && name.ends_with(".tmp");
    };
    put(".out.0123456789ab.tmp", "left by a killed writer");
    put(".out.notmine", "other");
    put("elsewhere", "kept");
    fs::create_symlink(dir / "elsewhere", dir / ".out.link.tmp");
    ASSERT_EQ(::mkfifo((dir / ".out.fifo.tmp").c_str(), 0600), 0);
    auto live = TempFile::create(dir, ".out.", ".tmp");
    ASSERT_TRUE(live);
    const std::string live_name = live->path().filename().string();
    // A file another process holds locked counts as live too.
    put(".out.held.tmp", "held");
    FileDescriptor held(::open((dir / ".out.held.tmp").c_str(), O_RDONLY | O_CLOEXEC));
    ASSERT_EQ(::flock(held.get(), LOCK_EX | LOCK_NB), 0);

    const bool ended = testing::ends_without_waiting({dir / ".out.fifo.tmp"},
                                                     [&] { remove_stale_temp_files(dir, own); });
    EXPECT_TRUE(ended);
    std::vector<std::string> want = {".out.fifo.tmp", ".out.held.tmp", ".out.link.tmp",
                                     ".out.notmine",  "elsewhere",     live_name};
    std::sort(want.begin(), want.end());
    EXPECT_EQ(names(), want);
    EXPECT_EQ(get("elsewhere"), "kept");
    ASSERT_EQ(write_all(live->fd(), "whole"), 0);
    EXPECT_EQ(live->commit(dir / "out"), 0);
    EXPECT_EQ(get("out"), "whole");
}

// Writers and sweeps in one folder at once: every write lands whole, and no sweep ever takes
// a file a writer is still working on.
TEST_F(Folder, SweepsNeverTakeALiveWriter) {
    const auto own = [](std::string_view name) { return name.starts_with(".race."); };
    std::atomic<bool> stop{false};
    std::thread sweeper([&] {
        while (!stop) {
            remove_stale_temp_files(dir, own);
        }
    });
    int failures = 0;
    for (int i = 0; i < 100; ++i) {
        auto temp = TempFile::create(dir, ".race.", ".tmp");
        if (!temp || write_all(temp->fd(), std::to_string(i)) != 0 ||
            temp->commit(dir / "target") != 0) {
            ++failures;
        }
    }
    stop = true;
    sweeper.join();
    EXPECT_EQ(failures, 0);
    EXPECT_EQ(get("target"), "99");
    EXPECT_EQ(names(), std::vector<std::string>{"target"});
}

} // namespace
} // namespace velk::support
