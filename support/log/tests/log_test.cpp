#include "support/log/log.h"

#include <gtest/gtest.h>
#include <spdlog/logger.h>

#include <chrono>
#include <future>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using namespace velk::log;
using spdlog::level::level_enum;
namespace lv = spdlog::level;

TEST(LogFilter, LevelByTarget) {
    struct Case {
        const char* filter;
        const char* target;
        level_enum expected;
    } cases[] = {
        {"info", "velk", lv::info},
        {"DEBUG", "velk::testing", lv::debug},
        {"", "velk", lv::off},
        {"velk=debug", "velk", lv::debug},
        {"velk=debug", "other", lv::off},
        // Longest matching prefix decides, whatever the order.
        {"velk::testing=trace,velk=warn", "velk::testing", lv::trace},
        {"velk=warn,velk::testing=trace", "velk", lv::warn},
        {"warn,velklab=error", "velklab::velklab", lv::err},
        {"velk", "velk", lv::trace},
        {"bogus=loud,info", "velk", lv::info},
        {" off , velk = error ", "velk", lv::err},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Filter::parse(c.filter).level_for(c.target), c.expected)
            << c.filter << " / " << c.target;
}

TEST(LogFormat, LineWithAndWithoutColour) {
    const char* t = "2026-11-02 07:43:21";
    EXPECT_EQ(format_line(lv::err, "boom", false, t), "2026-11-02 07:43:21 ERROR - boom");
    EXPECT_EQ(format_line(lv::info, "hi", false, t), "2026-11-02 07:43:21 INFO - hi");
    struct Case {
        level_enum level;
        const char* expected;
    } cases[] = {
        {lv::err, "2026-11-02 07:43:21 \x1b[1m\x1b[31mERROR\x1b[0m - m"},
        {lv::warn, "2026-11-02 07:43:21 \x1b[33mWARN\x1b[0m - m"},
        {lv::info, "2026-11-02 07:43:21 \x1b[32mINFO\x1b[0m - m"},
        {lv::debug, "2026-11-02 07:43:21 \x1b[34mDEBUG\x1b[0m - m"},
        {lv::trace, "2026-11-02 07:43:21 \x1b[36mTRACE\x1b[0m - m"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(format_line(c.level, "m", true, t), c.expected);
}

TEST(LogUtf8, Validation) {
    EXPECT_TRUE(is_valid_utf8("info"));
    EXPECT_TRUE(is_valid_utf8("d\xc3\xa9"
                              "bug"));
    EXPECT_TRUE(is_valid_utf8("\xf0\x9f\x98\x80"));
    EXPECT_FALSE(is_valid_utf8("\xff"));
    EXPECT_FALSE(is_valid_utf8("\xc3"));         // truncated
    EXPECT_FALSE(is_valid_utf8("\xc0\xaf"));     // overlong
    EXPECT_FALSE(is_valid_utf8("\xed\xa0\x80")); // surrogate
}

// A target's logger is one object however its name reaches the lookup, and a name buffer used
// again for another target finds that target's logger, also past the recent ones kept.
TEST(LogTargets, OneLoggerPerTarget) {
    const auto a = logger("velk::testing::a");
    std::string name = "velk::testing::a";
    EXPECT_EQ(logger(name), a);
    EXPECT_EQ(a->name(), "velk::testing::a");
    name = "velk::testing::b";
    const auto b = logger(name);
    EXPECT_NE(b, a);
    EXPECT_EQ(b->name(), "velk::testing::b");
    for (int i = 0; i < 20; ++i) {
        EXPECT_EQ(logger("velk::testing::t" + std::to_string(i))->name(),
                  "velk::testing::t" + std::to_string(i));
    }
    EXPECT_EQ(logger("velk::testing::a"), a);
    EXPECT_EQ(logger(name), b);
}

namespace {
// The lines written to standard output, each without its time stamp.
std::vector<std::string> untimed_lines(const std::string& out) {
    std::vector<std::string> lines;
    std::size_t at = 0;
    for (std::size_t nl; (nl = out.find('\n', at)) != std::string::npos; at = nl + 1) {
        const std::string line = out.substr(at, nl - at);
        lines.push_back(line.size() > 20 ? line.substr(20) : line);
    }
    return lines;
}
} // namespace

// A held line keeps its place before every later line, waits for a text finished on another
// thread, and a second held line or a settle writes the first; settling with none held writes
// nothing.
TEST(LogLater, HeldLineKeepsItsPlace) {
    const auto log = logger("velk::testing::later");
    ASSERT_TRUE(log->should_log(lv::info));
    std::promise<std::string> text;
    std::shared_future<std::string> ready = text.get_future().share();
    std::thread worker([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        text.set_value("first");
    });
    testing::internal::CaptureStdout();
    log_later(log, lv::info, [ready] { return ready.get(); });
    log->info("second");
    log_later(log, lv::info, [] { return std::string("third"); });
    log_later(log, lv::info, [] { return std::string("fourth"); });
    settle();
    settle();
    // Below the logger's level the text is never made.
    log_later(log, lv::debug, []() -> std::string { throw std::logic_error("made"); });
    settle();
    const std::string out = testing::internal::GetCapturedStdout();
    worker.join();
    EXPECT_EQ(untimed_lines(out), (std::vector<std::string>{"INFO - first", "INFO - second",
                                                            "INFO - third", "INFO - fourth"}));
}

// While a hold lives, this thread's lines are counted and not written, also when holds nest;
// a held line stays held, and other threads still write.
TEST(Quiet, CountsTheLinesItHoldsBack) {
    const auto log = logger("velk::testing::quiet");
    ASSERT_TRUE(log->should_log(lv::info));
    testing::internal::CaptureStdout();
    log_later(log, lv::info, [] { return std::string("held"); });
    {
        const Quiet outer;
        log->info("dropped");
        {
            const Quiet inner;
            log->warn("dropped too");
            EXPECT_EQ(inner.dropped(), 1U);
        }
        std::thread([&] { log->info("other thread"); }).join();
        EXPECT_EQ(outer.dropped(), 2U);
    }
    EXPECT_EQ(Quiet().dropped(), 0U);
    log->info("after");
    settle();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(untimed_lines(out),
              (std::vector<std::string>{"INFO - held", "INFO - other thread", "INFO - after"}));
}
