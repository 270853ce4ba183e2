// The plain editor that serves input which is not a terminal.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "support/tests/fifo_guard.h"
#include "velklab/src/line_editor.h"

namespace velklab {
namespace {

std::string written(std::FILE* f) {
    std::fflush(f);
    std::rewind(f);
    std::string out;
    for (int c; (c = std::fgetc(f)) != EOF;) {
        out.push_back(static_cast<char>(c));
    }
    return out;
}

// No key binding acts on the bytes: an escape followed by digits is no repeat count, and a
// line is exactly what stood before its line feed.
TEST(PlainEditor, LinesAreTheBytesAsGiven) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const std::string input = "users\x1b"
                              "9999999x\n"
                              "\x01\x0b\ttab\x7f\n"
                              "\n"
                              "last without a line feed";
    ASSERT_EQ(::write(fds[1], input.data(), input.size()), static_cast<ssize_t>(input.size()));
    ::close(fds[1]);
    std::FILE* out = std::tmpfile();
    ASSERT_NE(out, nullptr);
    {
        auto editor = make_plain_editor(fds[0], out);
        ASSERT_TRUE(editor) << editor.error();
        EXPECT_EQ(make_plain_editor(fds[0], out).error(), "the line editor is already in use");
        using K = ReadResult::Kind;
        const std::vector<std::pair<K, std::string>> want = {
            {K::Line, "users\x1b"
                      "9999999x"},
            {K::Line, "\x01\x0b\ttab\x7f"},
            {K::Line, ""},
            {K::Line, "last without a line feed"},
            {K::End, ""},
            {K::End, ""},
        };
        for (const auto& [kind, text] : want) {
            ReadResult r = (*editor)->read_line("> ");
            EXPECT_EQ(r.kind, kind) << text;
            EXPECT_EQ(r.text, text);
        }
        // Each read shows the prompt; nothing of the input is echoed.
        std::string prompts;
        for (std::size_t i = 0; i < want.size(); ++i) {
            prompts += "> ";
        }
        EXPECT_EQ(written(out), prompts);
    }
    ::close(fds[0]);
    std::fclose(out);
}

// Ctrl-C ends a read that waits for input as interrupted, as on a terminal.
TEST(PlainEditor, InterruptEndsTheWait) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    std::FILE* out = std::tmpfile();
    ASSERT_NE(out, nullptr);
    {
        auto editor = make_plain_editor(fds[0], out);
        ASSERT_TRUE(editor) << editor.error();
        std::atomic<bool> done{false};
        // Sent until the read has ended, so a signal before the wait began is no hang.
        std::thread ctrl_c([&] {
            for (int i = 0; i < 500 && !done; ++i) {
                ::kill(::getpid(), SIGINT);
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        });
        ReadResult r = (*editor)->read_line("> ");
        done = true;
        ctrl_c.join();
        EXPECT_EQ(r.kind, ReadResult::Kind::Interrupted);
        EXPECT_EQ(written(out), "> \n");
    }
    ::close(fds[0]);
    ::close(fds[1]);
    std::fclose(out);
}

// The history is read from and written to a regular file only: a FIFO or a device there is
// refused at once instead of holding the editor in its open.
TEST(PlainEditor, HistoryOnlyInRegularFiles) {
    std::string pattern = (std::filesystem::temp_directory_path() / "velk-hist-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    const std::filesystem::path dir = pattern;
    const std::filesystem::path fifo = dir / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    { std::ofstream(dir / "earlier") << "from the file\n"; }
    std::FILE* out = std::tmpfile();
    ASSERT_NE(out, nullptr);
    {
        auto editor = make_plain_editor(0, out);
        ASSERT_TRUE(editor) << editor.error();
        const bool ended = velk::support::testing::ends_without_waiting({fifo}, [&] {
            const std::filesystem::path refused[] = {fifo, "/dev/null"};
            for (const auto& path : refused) {
                auto loaded = (*editor)->history_load(path);
                ASSERT_FALSE(loaded) << path;
                EXPECT_EQ(loaded.error(), "not a regular file");
                auto saved = (*editor)->history_save(path);
                ASSERT_FALSE(saved) << path;
                EXPECT_EQ(saved.error(), "not a regular file");
            }
        });
        EXPECT_TRUE(ended) << "the history waited on the FIFO";
        ASSERT_TRUE((*editor)->history_load(dir / "earlier"));
        (*editor)->history_add("typed");
        ASSERT_TRUE((*editor)->history_save(dir / "saved"));
        std::ifstream in(dir / "saved");
        const std::string text{std::istreambuf_iterator<char>(in), {}};
        EXPECT_NE(text.find("from the file\ntyped\n"), std::string::npos) << text;
    }
    std::fclose(out);
    std::filesystem::remove_all(dir);
}

} // namespace
} // namespace velklab
