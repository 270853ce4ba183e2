/*
 * Routes the log lines of the tool's targets into one shared sink that prints them as timed,
 * optionally coloured text. A lookup goes through a small per-thread cache first, then a
 * mutex-guarded state that builds the sink and the loggers on demand, each logger taking its level
 * from the parsed filter. The sink can hold one line whose text comes later, and writes it before
 * the next line it prints, so order survives a slow text. Per-thread counters let a scope swallow
 * its own thread's lines without touching other threads. Installing starts over with a new sink
 * and new loggers, which makes cached ones stale.
 */
#include "support/log/log.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <map>
#include <mutex>
#include <optional>

#include <spdlog/sinks/base_sink.h>
#include <spdlog/spdlog.h>
#include <unistd.h>

namespace velk::log {

namespace {

std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// Matches whole names regardless of ASCII case and leaves `out` untouched when it returns false.
bool parse_level(std::string_view text, spdlog::level::level_enum& out) {
    static const std::pair<const char*, spdlog::level::level_enum> names[] = {
        {"off", spdlog::level::off},     {"error", spdlog::level::err},
        {"warn", spdlog::level::warn},   {"info", spdlog::level::info},
        {"debug", spdlog::level::debug}, {"trace", spdlog::level::trace},
    };
    std::string l = lower(text);
    for (const auto& [name, level] : names)
        if (l == name) {
            out = level;
            return true;
        }
    return false;
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix(1);
    return s;
}

struct Style {
    const char* on;
    const char* name;
};

Style style_of(spdlog::level::level_enum level) {
    switch (level) {
    case spdlog::level::err:
    case spdlog::level::critical:
        return {"\x1b[1m\x1b[31m", "ERROR"};
    case spdlog::level::warn:
        return {"\x1b[33m", "WARN"};
    case spdlog::level::info:
        return {"\x1b[32m", "INFO"};
    case spdlog::level::debug:
        return {"\x1b[34m", "DEBUG"};
    default:
        return {"\x1b[36m", "TRACE"};
    }
}

std::string local_time(spdlog::log_clock::time_point when) {
    std::time_t now = spdlog::log_clock::to_time_t(when);
    std::tm tm{};
    localtime_r(&now, &tm);
    // The format yields 19 characters for a four-digit year, so the buffer has room to spare.
    char buf[32];
    std::size_t n = std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
    return std::string(buf, n);
}

// The lines of this thread that a `Quiet` holds back: how deep the holds nest, and how many.
thread_local std::size_t quiet_depth = 0;
thread_local std::size_t quiet_dropped = 0;

// Info lines go to standard output, every other level to standard error.
class ToolSink final : public spdlog::sinks::base_sink<std::mutex> {
public:
    explicit ToolSink(bool colour) : colour_(colour) {}
    // A line still held when the last owner lets go of the sink is written here rather than lost.
    ~ToolSink() override { write_held(); }

    void hold(spdlog::level::level_enum level, spdlog::log_clock::time_point when,
              std::function<std::string()> text) {
        std::lock_guard lock(mutex_);
        // There is one slot, so an earlier line must go out before the new one takes it; this may
        // wait for the earlier text.
        write_held();
        held_ = Held{level, when, std::move(text)};
    }
    void settle() {
        std::lock_guard lock(mutex_);
        write_held();
    }
    void plain() {
        std::lock_guard lock(mutex_);
        colour_ = false;
    }

protected:
    void sink_it_(const spdlog::details::log_msg& msg) override {
        // Checked before the held line is touched: a swallowed line must not push the held one
        // out.
        if (quiet_depth != 0) {
            ++quiet_dropped;
            return;
        }
        write_held();
        write(msg.level, {msg.payload.data(), msg.payload.size()}, msg.time);
    }
    void flush_() override {
        // Loggers here flush after each line, swallowed ones included, so without this check a
        // swallowed line would still release the held one.
        if (quiet_depth != 0)
            return;
        write_held();
        std::fflush(stdout);
        std::fflush(stderr);
    }

private:
    struct Held {
        spdlog::level::level_enum level;
        spdlog::log_clock::time_point when;
        std::function<std::string()> text;
    };

    void write(spdlog::level::level_enum level, std::string_view message,
               spdlog::log_clock::time_point when) {
        std::string line = format_line(level, message, colour_, local_time(when));
        line += '\n';
        std::FILE* out = level == spdlog::level::info ? stdout : stderr;
        // Standard output is emptied first so that lines keep their order when both streams end in
        // the same place.
        if (out == stderr)
            std::fflush(stdout);
        std::fwrite(line.data(), 1, line.size(), out);
        std::fflush(out);
    }
    // Caller holds the mutex.
    void write_held() {
        if (!held_)
            return;
        // The slot is emptied before the text is made, so a text that throws is not tried again.
        // The text runs under the sink's mutex and must not log through this sink itself.
        Held held = std::move(*held_);
        held_.reset();
        write(held.level, held.text(), held.when);
    }

    bool colour_;
    std::optional<Held> held_;
};

// The mutex guards all fields but `generation`, which `logger` reads without it.
struct State {
    // Raised by every install, which makes the loggers anew.
    std::atomic<std::uint64_t> generation{0};
    std::mutex mutex;
    std::shared_ptr<spdlog::sinks::sink> sink;
    Filter filter;
    // The transparent comparison lets a string view be looked up without building a string.
    std::map<std::string, std::shared_ptr<spdlog::logger>, std::less<>> loggers;
    bool installed = false;
};

State& state() {
    static State s;
    return s;
}

// Caller holds the state's mutex.
void ensure_sink(State& s) {
    if (s.sink)
        return;
    const char* filter = std::getenv(kFilterVariable);
    s.filter = Filter::parse(filter && is_valid_utf8(filter) ? filter : "info");
    s.sink = std::make_shared<ToolSink>(colour_from_environment());
}

std::shared_ptr<spdlog::logger> make_logger(State& s, std::string_view target) {
    auto it = s.loggers.find(target);
    if (it != s.loggers.end())
        return it->second;
    auto l = std::make_shared<spdlog::logger>(std::string(target), s.sink);
    l->set_level(s.filter.level_for(target));
    // Trace is the lowest level, so each line that gets logged also flushes the sink.
    l->flush_on(spdlog::level::trace);
    s.loggers.emplace(std::string(target), l);
    return l;
}

} // namespace

// For " off , velk = error " the parts are "off", stored with an empty target, and "velk = error",
// stored as velk at error. A lone word that is no level, such as "velk", becomes a target at
// trace, as does "velk=", while "bogus=loud" is dropped.
Filter Filter::parse(std::string_view text) {
    Filter f;
    while (!text.empty()) {
        std::size_t comma = text.find(',');
        std::string_view part = trim(text.substr(0, comma));
        text = comma == std::string_view::npos ? std::string_view{} : text.substr(comma + 1);
        if (part.empty())
            continue;
        std::size_t eq = part.find('=');
        spdlog::level::level_enum level;
        if (eq == std::string_view::npos) {
            if (parse_level(part, level))
                f.directives_.push_back({"", level});
            else
                f.directives_.push_back({std::string(part), spdlog::level::trace});
            continue;
        }
        std::string_view target = trim(part.substr(0, eq));
        std::string_view value = trim(part.substr(eq + 1));
        if (value.empty()) {
            f.directives_.push_back({std::string(target), spdlog::level::trace});
        } else if (parse_level(value, level)) {
            f.directives_.push_back({std::string(target), level});
        }
    }
    return f;
}

spdlog::level::level_enum Filter::level_for(std::string_view target) const {
    const Directive* best = nullptr;
    // Prefixes are compared as plain text, so "velk" also matches "velklab::velklab". With `>=`
    // the later of two equally long targets wins: "info,debug" gives debug.
    for (const auto& d : directives_)
        if (target.substr(0, d.target.size()) == d.target &&
            (!best || d.target.size() >= best->target.size()))
            best = &d;
    return best ? best->level : spdlog::level::off;
}

// An explicit style beats NO_COLOR, and an empty NO_COLOR counts as unset. Any other style value
// falls through to the terminal check.
bool colour_from_environment(int fd) {
    const char* style = std::getenv(kStyleVariable);
    std::string s = style ? lower(style) : "auto";
    if (s == "always")
        return true;
    if (s == "never")
        return false;
    const char* no_colour = std::getenv("NO_COLOR");
    if (no_colour && *no_colour)
        return false;
    return isatty(fd) == 1;
}

bool colour_from_environment() {
    return colour_from_environment(STDERR_FILENO);
}

void install() {
    State& s = state();
    std::lock_guard lock(s.mutex);
    if (s.installed)
        return;
    const char* filter = std::getenv(kFilterVariable);
    if (!filter || !is_valid_utf8(filter))
        setenv(kFilterVariable, "info", 1);
    // A lookup before the install may already have built a sink and loggers; dropping both makes
    // `ensure_sink` read the environment again.
    s.sink.reset();
    s.loggers.clear();
    ensure_sink(s);
    spdlog::set_default_logger(make_logger(s, "velk"));
    s.installed = true;
    // Raised last, so that a thread seeing the new number misses its cached loggers and goes to
    // the rebuilt map.
    s.generation.fetch_add(1, std::memory_order_release);
}

std::shared_ptr<spdlog::logger> logger(std::string_view target) {
    State& s = state();
    // The loggers this thread asked for last: the compiler asks for the same few targets on
    // every step, and a lookup under the lock costs more than the step's own work.
    struct Recent {
        std::string target;
        std::shared_ptr<spdlog::logger> logger;
        std::uint64_t generation = 0;
    };
    thread_local std::array<Recent, 8> recent;
    thread_local std::size_t next = 0;
    const std::uint64_t generation = s.generation.load(std::memory_order_acquire);
    for (const Recent& r : recent) {
        // Unused slots carry generation 0, the same as before any install, so the null check is
        // what rules them out.
        if (r.logger && r.generation == generation && r.target == target) {
            return r.logger;
        }
    }
    std::shared_ptr<spdlog::logger> l;
    {
        std::lock_guard lock(s.mutex);
        ensure_sink(s);
        l = make_logger(s, target);
    }
    // The number was read before the lock. If an install came in between, the entry is filed under
    // the old number and simply looked up again next time.
    recent[next] = Recent{std::string(target), l, generation};
    // The slots are reused in turn: a ninth target takes the place of the first.
    next = (next + 1) % recent.size();
    return l;
}

void log_later(const std::shared_ptr<spdlog::logger>& logger, spdlog::level::level_enum level,
               std::function<std::string()> text) {
    if (!logger->should_log(level))
        return;
    const auto& sinks = logger->sinks();
    // Only a logger whose single sink is the tool's own can hold a line, as the slot lives in that
    // sink.
    auto* tool = sinks.size() == 1 ? dynamic_cast<ToolSink*>(sinks.front().get()) : nullptr;
    if (tool == nullptr || !tool->should_log(level)) {
        // Passing the text as an argument keeps braces in it from being read as format fields.
        logger->log(level, "{}", text());
        return;
    }
    tool->hold(level, spdlog::log_clock::now(), std::move(text));
}

// The thread's count is never reset; each scope remembers where it began. If an outer scope drops
// one line and an inner one another, the inner reports 1 and the outer 2. A scope must end on the
// thread that began it, since both counters are per thread.
Quiet::Quiet() : start_(quiet_dropped) {
    ++quiet_depth;
}

Quiet::~Quiet() {
    --quiet_depth;
}

std::size_t Quiet::dropped() const {
    return quiet_dropped - start_;
}

void settle() {
    // Only the pointer is copied under the state's lock. Writing may wait for a text from another
    // thread, which must still be able to look up loggers meanwhile.
    std::shared_ptr<spdlog::sinks::sink> sink;
    {
        State& s = state();
        std::lock_guard lock(s.mutex);
        sink = s.sink;
    }
    if (auto* tool = dynamic_cast<ToolSink*>(sink.get()))
        tool->settle();
}

// Changes the sink that existing loggers share, so they lose colour too. It has to follow the
// first `install`, which builds a new sink with colour decided by the environment.
void disable_colour() {
    State& s = state();
    std::lock_guard lock(s.mutex);
    ensure_sink(s);
    if (auto* tool = dynamic_cast<ToolSink*>(s.sink.get()))
        tool->plain();
}

std::string format_line(spdlog::level::level_enum level, std::string_view message, bool colour,
                        std::string_view local_time) {
    Style style = style_of(level);
    std::string line;
    // The largest addition is a coloured ERROR: 9 bytes to switch on, 5 for the name, 4 to reset
    // and 4 for separators make 22, leaving room for the line feed the sink appends.
    line.reserve(local_time.size() + message.size() + 24);
    line += local_time;
    line += ' ';
    if (colour)
        line += style.on;
    line += style.name;
    if (colour)
        line += "\x1b[0m";
    line += " - ";
    line += message;
    return line;
}

} // namespace velk::log
