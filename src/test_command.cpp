// Runs tests written as comments in module sources, where `// <` lines hold calls and `// >` lines
// hold expected results. do_test picks the modules, test_module compiles one and pairs its lines
// by position, and run_tests strips the tags, executes the calls in one run through run_manifest
// and judges each record with verify_execution. Outputs are matched to tests by index, so refused
// calls must return to their places before judging. A Stop outcome ends the whole command, while
// Failed lets later modules run. The macro must precede pcre2.h, which uses it to choose the 8-bit
// functions.
#define PCRE2_CODE_UNIT_WIDTH 8
#include "src/test_command.h"

#include <algorithm>
#include <filesystem>
#include <memory>
#include <set>
#include <span>

#include <fmt/format.h>
#include <pcre2.h>
#include <spdlog/spdlog.h>

#include "compiler/velkbrax/rw/file_rw.h"
#include "compiler/velkbrax/velkbrax.h"
#include "src/compile_command.h"
#include "src/packages.h"
#include "support/fatal.h"
#include "support/hex.h"
#include "support/log/log.h"
#include "support/unicode.h"
#include "ulvo/artifact/artifact.h"
#include "ulvo/codegen/driver/driver.h"
#include "ulvo/execute/run.h"
#include "ulvo/execute/test_calls.h"
#include "ulvo/version/version.h"

namespace velk::cli {

namespace {

using ulvo::execute::CallException;
using ulvo::execute::CallOutput;

// A fixed pattern, compiled once, matched with Unicode classes.
class Pattern {
public:
    using Groups = std::vector<std::pair<std::size_t, std::size_t>>;

    // A pattern that does not compile is fatal, as the patterns are fixed in the code and no input
    // can correct them.
    explicit Pattern(std::string_view pattern, bool multiline = false) {
        pcre2_compile_context* context = pcre2_compile_context_create(nullptr);
        // Fixes the newline to LF, so `^` in multiline mode and `.` do not depend on how the
        // library was built.
        pcre2_set_newline(context, PCRE2_NEWLINE_LF);
        int error = 0;
        PCRE2_SIZE offset = 0;
        // PCRE2_MATCH_INVALID_UTF lets text with broken UTF-8 be searched; otherwise pcre2_match
        // would report an error, which search treats as fatal.
        const std::uint32_t options =
            PCRE2_UTF | PCRE2_UCP | PCRE2_MATCH_INVALID_UTF | (multiline ? PCRE2_MULTILINE : 0u);
        code_ = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(), options,
                              &error, &offset, context);
        pcre2_compile_context_free(context);
        if (code_ == nullptr) {
            support::fatal(fmt::format("test pattern {} does not compile", pattern));
        }
    }
    ~Pattern() { pcre2_code_free(code_); }
    // The object owns the compiled code, and a copy would free it a second time.
    Pattern(const Pattern&) = delete;
    Pattern& operator=(const Pattern&) = delete;

    // The (start, end) of the whole match and of each group; an unset group is (npos, npos).
    std::optional<Groups> search(std::string_view text, std::size_t from = 0) const {
        // The match data is freed on each return path, and sizing it from the pattern leaves room
        // for all its groups.
        std::unique_ptr<pcre2_match_data, decltype(&pcre2_match_data_free)> match(
            pcre2_match_data_create_from_pattern(code_, nullptr), pcre2_match_data_free);
        // The search starts at `from` inside the whole text, so the offsets found count from the
        // start of the text and not from `from`. parse_vars relies on this.
        const int rc = pcre2_match(code_, reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(),
                                   from, 0, match.get(), nullptr);
        if (rc == PCRE2_ERROR_NOMATCH) {
            return std::nullopt;
        }
        if (rc < 0) {
            support::fatal(fmt::format("test pattern match failed with code {}", rc));
        }
        const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(match.get());
        Groups out;
        // The count is one more than the number of groups. Entry 0 is the whole match, and a group
        // that took no part keeps its place, so indexes stay fixed.
        for (std::uint32_t i = 0; i < pcre2_get_ovector_count(match.get()); ++i) {
            const bool set = ov[2 * i] != PCRE2_UNSET;
            out.emplace_back(set ? ov[2 * i] : std::string::npos,
                             set ? ov[2 * i + 1] : std::string::npos);
        }
        return out;
    }

    bool found_in(std::string_view text) const { return search(text).has_value(); }

private:
    pcre2_code* code_ = nullptr;
};

// Unicode white space off both ends.
std::string_view trim(std::string_view s) {
    // Walks by code point and notes the byte where the first visible character starts and the byte
    // after the last one. For " a b " these are 1 and 4, which gives the three bytes "a b". The
    // result is a view into the given text and must not outlive it.
    std::size_t pos = 0;
    std::size_t first = std::string_view::npos;
    std::size_t last = 0;
    while (pos < s.size()) {
        const std::size_t at = pos;
        const char32_t c = support::decode_utf8(s, pos);
        // Forces progress when the decoder leaves pos where it was; the loop would not end
        // otherwise.
        if (pos == at) {
            ++pos;
        }
        if (!support::is_white_space(c)) {
            if (first == std::string_view::npos) {
                first = at;
            }
            // Moves on with each visible character, so white space between two of them stays in
            // the result.
            last = pos;
        }
    }
    return first == std::string_view::npos ? std::string_view() : s.substr(first, last - first);
}

// A text with n newlines gives n + 1 pieces: "a\n" gives "a" and an empty piece, and the empty
// text gives one empty piece. A carriage return stays in its piece. The pieces are views into the
// text.
std::vector<std::string_view> split_lf(std::string_view text) {
    std::vector<std::string_view> out;
    std::size_t start = 0;
    while (true) {
        const std::size_t nl = text.find('\n', start);
        if (nl == std::string_view::npos) {
            out.push_back(text.substr(start));
            return out;
        }
        out.push_back(text.substr(start, nl - start));
        start = nl + 1;
    }
}

std::string remove_leading(const Pattern& pattern, std::string text) {
    // Removes only a match that begins at the first byte, and only once; a match further in leaves
    // the text as it is.
    if (auto m = pattern.search(text); m && (*m)[0].first == 0) {
        text.erase(0, (*m)[0].second);
    }
    return text;
}

// The debug notation of a text: double quotes, escapes inside.
std::string debug_quoted(std::string_view s) {
    return support::debug_str(s);
}

// Two pairs come out as [("a:", "1"), ("b:", "2")], and no pairs as [].
std::string vars_debug(const testing::Vars& vars) {
    std::string out = "[";
    for (std::size_t i = 0; i < vars.size(); ++i) {
        out += (i ? ", (" : "(") + debug_quoted(vars[i].first) + ", " +
               debug_quoted(vars[i].second) + ")";
    }
    return out + "]";
}

// Two entries come out as Some(["f", "g"]), and an empty trace as Some([]).
std::string trace_debug(const std::vector<std::string>& trace) {
    std::string out = "Some([";
    for (std::size_t i = 0; i < trace.size(); ++i) {
        out += (i ? ", " : "") + debug_quoted(trace[i]);
    }
    return out + "])";
}

// The logger is made on first use and then shared by all tests of the run.
const std::shared_ptr<spdlog::logger>& test_log() {
    static const auto log = velk::log::logger("velk::testing");
    return log;
}

} // namespace

namespace testing {

// The marker has to go first, because the other two patterns are anchored at the start of what it
// leaves. "// > Execution Outputs ||| a: 1" becomes "Execution Outputs ||| a: 1" and then "a: 1".
// A line without any of the three tags comes back unchanged.
std::string strip_test_prefix(std::string_view line) {
    static const Pattern marker("^\\s*//\\s*[<>]\\s*");
    static const Pattern outputs("^Execution Outputs \\|\\|\\| \\s*");
    static const Pattern data("^Error Data: \\s*");
    return remove_leading(data, remove_leading(outputs, remove_leading(marker, std::string(line))));
}

// Returns trimmed copies that still carry their `// <` or `// >`; strip_test_prefix takes that off
// later. A marker other than '<' selects the expectation lines. The pattern is anchored, so a
// marker that follows code on the same line does not count.
std::vector<std::string> annotation_lines(std::string_view text, char marker) {
    static const Pattern call("^\\s*//\\s*<");
    static const Pattern expect("^\\s*//\\s*>");
    const Pattern& pattern = marker == '<' ? call : expect;
    std::vector<std::string> out;
    for (std::string_view piece : split_lf(text)) {
        const std::string_view line = trim(piece);
        if (pattern.found_in(line)) {
            out.emplace_back(line);
        }
    }
    return out;
}

std::vector<std::string> lines_containing(std::string_view text, std::string_view literal) {
    std::vector<std::string> out;
    for (std::string_view piece : split_lf(text)) {
        const std::string_view line = trim(piece);
        // A plain search for the literal anywhere in the line, so characters special to patterns
        // have no meaning here.
        if (line.find(literal) != std::string_view::npos) {
            out.emplace_back(line);
        }
    }
    return out;
}

// Splits "a: 1 b: x y" into ("a:", "1") and ("b:", "x y"). A name is a run of non-space characters
// ending in a colon, and its value is whatever follows up to the next name, so values may contain
// spaces. Names and values are first put on lines of their own and then read back in twos.
tl::expected<Vars, std::string> parse_vars(std::string_view text) {
    static const Pattern name("([^\\s]+):(\\s*)");
    std::string marked;
    std::size_t pos = 0;
    // Each match takes at least one character and a colon, so pos grows and the loop ends. For the
    // example above, marked becomes "\na\n1 \nb\nx y".
    while (auto m = name.search(text, pos)) {
        const auto [start, end] = (*m)[0];
        const auto [g_start, g_end] = (*m)[1];
        marked.append(text.substr(pos, start - pos));
        marked += '\n';
        marked.append(text.substr(g_start, g_end - g_start));
        marked += '\n';
        pos = end;
    }
    marked.append(text.substr(pos));
    std::vector<std::string> pieces;
    // The outer trim drops the empty line before the first name, which would shift names and
    // values by one. The inner trim takes off the space left after a value, as in "1 ".
    for (std::string_view piece : split_lf(trim(marked))) {
        pieces.emplace_back(trim(piece));
    }
    // An empty value between two names survives as an empty piece, but at the end the trim cuts it
    // off: "a: 1 b:" leaves "a", "1" and "b", and the error names "b:". An empty text still gives
    // one piece and is refused too.
    if (pieces.size() % 2 != 0) {
        return tl::unexpected(
            fmt::format("last name '{}' has no expected value", pieces.back() + ":"));
    }
    Vars out;
    for (std::size_t i = 0; i < pieces.size(); i += 2) {
        out.emplace_back(pieces[i] + ":", pieces[i + 1]);
    }
    return out;
}

// The order of the values does not matter, but their number does, and repeated names are compared
// as separate entries. Values are compared as text, so "1" and "01" differ.
tl::expected<void, std::string> compare_vars(const Vars& returned, const Vars& expected) {
    if (returned.size() != expected.size()) {
        return tl::unexpected(fmt::format("{} values returned {} expected: {}", returned.size(),
                                          expected.size(), vars_debug(expected)));
    }
    // The sort works on copies, by name and then by value, so "b: 2 a: 1" lines up with "a: 1 b:
    // 2" and the loop can compare index by index.
    Vars a = returned;
    Vars b = expected;
    std::sort(a.begin(), a.end());
    std::sort(b.begin(), b.end());
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i].first != b[i].first) {
            return tl::unexpected(
                fmt::format("name {} in output, {} expected", a[i].first, b[i].first));
        }
        if (a[i].second != b[i].second) {
            return tl::unexpected(fmt::format("name {} has value {} in output, {} expected",
                                              a[i].first, a[i].second, b[i].second));
        }
    }
    return {};
}

// Gives back the notation that parse_expected_error reads, such as "!m.Err::text"; without an
// error part the "::" is left out too.
std::string ExpectedException::display() const {
    return "!" + cls + (error ? "::" + *error : std::string());
}

// Reads "!m.Err::some text" as class "m.Err" and error "some text". The class group is lazy, so it
// stops at the first "::" and any later one belongs to the error. A text without "::" does not
// match and is refused.
tl::expected<ExpectedException, std::string> parse_expected_error(std::string_view text) {
    static const Pattern pattern("\\!\\s*(?P<class>.*?)(?P<error>::.*)");
    if (text.empty() || text.front() != '!') {
        return tl::unexpected(std::string("expected error has to start with !"));
    }
    auto m = pattern.search(text);
    if (!m) {
        return tl::unexpected(std::string("missing expected exception"));
    }
    const auto [c_start, c_end] = (*m)[1];
    const auto [e_start, e_end] = (*m)[2];
    // "!::text" matches with an empty class, which the pattern alone does not rule out.
    if (c_start == c_end) {
        return tl::unexpected(std::string("missing expected exception class"));
    }
    // The second group includes the "::", hence the two bytes skipped. The error is set even when
    // nothing follows them, and then it equals only an empty error.
    return ExpectedException{std::string(text.substr(c_start, c_end - c_start)),
                             std::string(text.substr(e_start + 2, e_end - e_start - 2))};
}

// Each trace entry is indented four spaces deeper than the one before: "m.Err::text", then "-> f",
// then "    -> g".
std::string exception_display(const CallException& e) {
    std::string out = e.cls + "::" + e.error;
    for (std::size_t i = 0; i < e.trace.size(); ++i) {
        out.append("\n").append(4 * i, ' ').append("-> ").append(e.trace[i]);
    }
    return out;
}

tl::expected<std::vector<std::string>, std::string> discover_modules(const std::string& folder) {
    static const Pattern declaration("^velk\\s+(.*)\\b", true);
    std::vector<std::string> names;
    std::error_code ec;
    // The error-code form reports a folder that cannot be opened as a value instead of throwing.
    std::filesystem::directory_iterator it(folder, ec);
    if (ec) {
        return tl::unexpected(fmt::format("file error reading {}: {}", folder, ec.message()));
    }
    // An entry that cannot be read ends the listing instead of stopping the tool.
    for (; !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.ends_with(".velk")) {
            names.push_back(name);
        }
    }
    // Directory order is unspecified; sorting the file names makes modules run in the same order
    // each time.
    std::sort(names.begin(), names.end());
    std::vector<std::string> modules;
    for (const std::string& name : names) {
        auto text = velkbrax::read_text_file(std::filesystem::path(folder) / name);
        if (!text) {
            return tl::unexpected(fmt::format("file error reading {}: {}", name, text.error()));
        }
        if (auto m = declaration.search(*text)) {
            const auto [start, end] = (*m)[1];
            std::string module = text->substr(start, end - start);
            // Several files may declare the same module, which must be tested once. The first file
            // in name order decides its position.
            if (std::find(modules.begin(), modules.end(), module) == modules.end()) {
                modules.push_back(std::move(module));
            }
        }
    }
    return modules;
}

// Accepts 64 hex digits, or 66 characters when they start with "0x" or "0X", which make 32 bytes.
tl::expected<std::optional<std::array<std::uint8_t, 32>>, std::string>
sanitize_address(std::string_view text) {
    static const std::string kShort = "invalid sender address, has to be 32-byte hex";
    if (text.empty()) {
        // This is a success that holds no address, and run_manifest then uses its default sender.
        return std::nullopt;
    }
    std::string_view digits = text;
    if (text.size() == 66) {
        if (text[0] != '0' || (text[1] != 'x' && text[1] != 'X')) {
            return tl::unexpected(kShort + ", optionally prepended with 0x");
        }
        digits = text.substr(2);
    } else if (text.size() != 64) {
        return tl::unexpected(kShort);
    }
    std::array<std::uint8_t, 32> out{};
    // The length alone does not make the text hex, so a failed decode is still refused here.
    if (!support::from_hex_exact(digits, out)) {
        return tl::unexpected(kShort);
    }
    return out;
}

// Only parses the calls and sets their limits; nothing is executed here.
tl::expected<std::vector<ulvo::execute::IxnWithHash>, std::string>
run_interactions(const std::vector<std::string>& calls, const ulvo::manifest::Manifest& manifest,
                 std::uint64_t fuel, std::uint64_t volume) {
    namespace ex = ulvo::execute;
    auto ixns = ex::parse_interactions(calls, manifest);
    if (!ixns) {
        return ixns;
    }
    // The hashes stay those of the parsed interactions.
    for (ex::IxnWithHash& x : *ixns) {
        // Each interaction carries the full limits; they are not divided by the number of calls.
        x.fuel_limit = fuel;
        x.volume_limit = volume;
    }
    return ixns;
}

// Executes all calls in a single ex::run against one logic and one actor. On success the outputs
// stand in the order of the calls, which run_tests depends on when it indexes them. An error means
// that the run as a whole gave no results, while the failure of one call is recorded in its own
// output.
tl::expected<std::vector<CallOutput>, std::string>
run_manifest(const ulvo::manifest::Manifest& manifest, const std::vector<std::string>& calls,
             std::uint64_t fuel, std::uint64_t volume,
             const std::optional<std::array<std::uint8_t, 32>>& sender) {
    namespace ex = ulvo::execute;
    if (calls.empty()) {
        return tl::unexpected(std::string("no commands to run"));
    }
    auto ixns = run_interactions(calls, manifest, fuel, volume);
    if (!ixns) {
        return tl::unexpected(std::move(ixns.error()));
    }
    // A call of an endpoint of another kind never reaches the runtime; it fails in its place.
    const ex::RefusedCalls refused = ex::take_refused(*ixns, manifest);
    std::array<std::uint8_t, 32> address;
    // A fixed default keeps runs repeatable, and it differs from the logic's own id of 0x01 bytes
    // set below.
    address.fill(0x02);
    if (sender) {
        address = *sender;
    }
    // Built ahead of the check for an empty list, so a manifest that cannot become an artifact is
    // an error even when all calls were refused.
    auto artifact = ulvo::artifact::Artifact::try_from(manifest);
    if (!artifact) {
        return tl::unexpected(artifact.error().message());
    }
    std::array<std::uint8_t, 32> logic_id;
    logic_id.fill(0x01);
    std::vector<ex::LogicWithDisk> logics;
    logics.push_back(
        ex::LogicWithDisk{std::make_shared<const ulvo::artifact::Artifact>(std::move(*artifact)),
                          logic_id, ex::MemoryDisk::make(logic_id)});
    std::vector<ex::ActorWithDisk> actors;
    actors.push_back(ex::ActorWithDisk{address, ulvo::artifact::AccessLevel::Write,
                                       ex::MemoryDisk::make(address)});
    // calls was not empty, but all of them may have been refused; their records are then the
    // complete answer and the engine is not started.
    if (ixns->empty()) {
        std::vector<CallOutput> outputs;
        refused.put_back(outputs);
        return outputs;
    }
    auto result = ex::run(logics, actors, *ixns, std::nullopt, ex::AccessControl{});
    if (!result) {
        return tl::unexpected(std::move(result.error()));
    }
    static const auto runtime_log = velk::log::logger("velk::ulvo_runtime");
    runtime_log->trace(
        "Ulvo returns: result({}), instance({}), sender state({})", result->result.size() / 2,
        result->logic_bytes ? result->logic_bytes->size() : result->logic_states.size() / 2,
        result->actor_bytes ? result->actor_bytes->size() : result->actor_states.size() / 2);
    // The result is read against the interactions that really ran. The refused ones go in only
    // after that, which makes output j belong to call j again.
    auto outputs = ex::parse_run_result(result->result, manifest, *ixns);
    if (outputs) {
        refused.put_back(*outputs);
    }
    return outputs;
}

// Judges one call in a fixed order: refusal, exception, no values, values. Success is an empty
// result and failure carries the text to log. The checks must stay in this order, because each one
// relies on the cases above it having returned.
tl::expected<void, std::string> verify_execution(const std::string& call, const CallOutput& output,
                                                 const std::string& expected) {
    // The verdict comes from the call's record, never from its display text, so a returned
    // text cannot pose as a failure or a second output.
    const bool expects_exception = !expected.empty() && expected.front() == '!';
    // Comes before the look at the expectation, so a refused call fails even when an exception was
    // expected.
    if (output.refusal) {
        return tl::unexpected(fmt::format("Test failed: {} => {}", call, *output.refusal));
    }
    if (output.failed()) {
        const CallException& e = *output.exception;
        if (!expects_exception) {
            return tl::unexpected(fmt::format(
                "Exception when running command: {} => {}::{} trace {}  revert {}", call, e.cls,
                e.error, trace_debug(e.trace), e.revert ? "true" : "false"));
        }
        auto want = parse_expected_error(expected);
        if (!want) {
            return tl::unexpected(std::move(want.error()));
        }
        // Class and error must both be equal as text; the trace and the revert flag play no part
        // in the verdict.
        if (want->cls == e.cls && (!want->error || *want->error == e.error)) {
            test_log()->info("Test passed: {} => {}", call, want->display());
            return {};
        }
        return tl::unexpected(fmt::format("Test failed: {} => {}\nexpected => {}", call,
                                          exception_display(e), want->display()));
    }
    // The values text as the trimmed output line holds it after its tag.
    const std::string values(trim(output.outputs));
    // A call that returned nothing passes only against an empty expectation. One that expected an
    // exception also ends here and is reported as empty.
    if (values.empty()) {
        if (expected.empty()) {
            test_log()->info("Test passed: {}", call);
            return {};
        }
        return tl::unexpected(
            fmt::format("Test failed: {} => (empty)\nexpected => {}", call, expected));
    }
    // The call returned values although an exception was expected, so it fails either way; parsing
    // only decides which message is given.
    if (expects_exception) {
        auto want = parse_expected_error(expected);
        if (!want) {
            return tl::unexpected(std::move(want.error()));
        }
        return tl::unexpected(fmt::format("Test failed: {} => {}\nexpected exception => {}", call,
                                          values, want->display()));
    }
    auto returned = parse_vars(values);
    if (!returned) {
        return tl::unexpected(fmt::format("Error parsing output in test `{}`: {}, {}", call, values,
                                          returned.error()));
    }
    auto want = parse_vars(expected);
    if (!want) {
        return tl::unexpected(std::move(want.error()));
    }
    // Both sides went through parse_vars, so "a:  1" equals "a: 1", and the order of the names is
    // free.
    if (auto same = compare_vars(*returned, *want); !same) {
        return tl::unexpected(fmt::format("Test failed: {} => {}\n{}", call, values, same.error()));
    }
    test_log()->info("Test passed: {} => {}", call, values);
    return {};
}

// Logs a verdict for each pair and returns the counts. Failed tests are part of a normal result;
// the error return is for a bad sender or a run that gave no outputs.
tl::expected<TestTally, std::string> run_tests(const ulvo::manifest::Manifest& manifest,
                                               const std::vector<TestPair>& pairs,
                                               std::uint64_t fuel, std::uint64_t volume,
                                               const std::string& sender) {
    const auto& log = test_log();
    TestTally tally;
    tally.total = pairs.size();
    // Returns early because run_manifest treats an empty list of calls as an error, while a module
    // without tests is a valid one.
    if (pairs.empty()) {
        log->info("no tests in module");
        return tally;
    }
    std::vector<std::string> calls;
    calls.reserve(pairs.size());
    for (const TestPair& p : pairs) {
        std::string call = strip_test_prefix(p.call);
        // Removes each "TEST.", five characters long, so "TEST.add(1)" is run as "add(1)". The
        // search restarts at the front after each removal and ends when none is left.
        for (std::size_t at; (at = call.find("TEST.")) != std::string::npos;) {
            call.erase(at, 5);
        }
        calls.push_back(std::move(call));
    }
    auto address = sanitize_address(sender);
    if (!address) {
        return tl::unexpected(std::move(address.error()));
    }
    auto outputs = run_manifest(manifest, calls, fuel, volume, *address);
    if (!outputs) {
        return tl::unexpected(std::move(outputs.error()));
    }
    // Both kinds of exhaustion arrive under this one class and differ only in the error text,
    // which decides the counter below.
    constexpr std::string_view kMeterExhausted = "builtin.MeterExhausted";
    constexpr std::string_view kVolumeExhausted = "storage meter exhausted";
    std::size_t out_of_effort = 0;
    std::size_t out_of_volume = 0;
    for (std::size_t j = 0; j < pairs.size(); ++j) {
        // Stripped afresh from the pair, so the log shows the call as it was written, with "TEST."
        // still in it.
        const std::string call = strip_test_prefix(pairs[j].call);
        const std::string expected = strip_test_prefix(pairs[j].expected);
        // A test without an output is not added to passed, so it counts as failed in the total.
        if (j >= outputs->size()) {
            log->error("no call results for test {}", call);
            continue;
        }
        const CallOutput& out = (*outputs)[j];
        if (auto verdict = verify_execution(call, out, expected)) {
            ++tally.passed;
        } else {
            log->error("{}", verdict.error());
            if (out.failed() && out.exception->cls == kMeterExhausted) {
                // The conditional picks one of the two counters itself, and the increment applies
                // to that one.
                ++(out.exception->error == kVolumeExhausted ? out_of_volume : out_of_effort);
            }
        }
        // Events are logged whether the test passed or not, and the generic lambda handles each
        // form that the variant can hold.
        std::visit(
            [&](const auto& events) {
                for (const auto& e : events) {
                    log->info("{}", ulvo::execute::event_text(e.values()));
                }
            },
            out.events);
    }
    log->info("{} / {} tests passed, {} failed", tally.passed, tally.total,
              tally.total - tally.passed);
    // The current engine gives all calls of the run one effort meter and one storage meter, so
    // costly calls starve the rest.
    if (manifest.version == ulvo::Version::V0_8_0) {
        if (out_of_effort > 0) {
            log->info("{} of the failed calls ran out of effort: the calls of a test run share one "
                      "meter of {} fuel; --fuel raises it",
                      out_of_effort, fuel);
        }
        if (out_of_volume > 0) {
            log->info("{} of the failed calls ran out of volume: the calls of a test run share "
                      "one meter of {} volume; --volume raises it",
                      out_of_volume, volume);
        }
    }
    return tally;
}

} // namespace testing

namespace {

// Failed is remembered while the remaining modules still run; Stop ends the command at once with
// the given status.
enum class ModuleOutcome { Tested, Failed, Stop };

struct ModuleRun {
    ModuleOutcome outcome;
    int status = 0; // for Stop
};

// Takes one module from configuration to verdicts: read or make the configuration, parse, compile,
// generate the manifest, collect the annotations, run them. A source that does not parse or a
// failed test gives Failed, and the other errors give Stop.
ModuleRun test_module(const VelkCommand::Test& args, const std::string& module,
                      const std::string& std_packages) {
    spdlog::info("Testing module: {}", module);
    velkbrax::VelkbraxFileRW store;
    auto brax = velkbrax::VelkBrax::read(store, ".");
    if (!brax) {
        // Without a readable configuration in the folder, one is made from the module name, so
        // loose source files can be tested too.
        brax = velkbrax::VelkBrax::new_(module, false);
        if (!brax) {
            spdlog::error("{}", brax.error().to_string());
            return {ModuleOutcome::Stop, 1};
        }
    }
    if (!brax->module) {
        spdlog::error("Missing [module] section in velk.brax");
        return {ModuleOutcome::Stop, 1};
    }
    // The folder may hold several modules under one configuration, so its name is replaced by the
    // module under test before sources are looked up.
    brax->module->name = module;
    auto sources = store.source_files(*brax, module, false);
    if (!sources) {
        spdlog::error("Error reading source files: {}", sources.error().to_string());
        return {ModuleOutcome::Stop, 1};
    }
    if (sources->empty()) {
        spdlog::error("No files found for module {}", module);
        return {ModuleOutcome::Stop, 1};
    }
    std::vector<ast::VelkFile> files;
    bool unparsed = false;
    for (const auto& source : *sources) {
        auto file = velkbrax::parse_source(source.text);
        if (!file) {
            spdlog::error("{}", file.error().message());
            // Goes on to the next source, so one run reports the parse errors of all files before
            // the module is given up.
            unparsed = true;
            continue;
        }
        // parse_source received only the text, so the name has to be added here.
        file->file_name = source.name;
        files.push_back(std::move(*file));
    }
    if (unparsed) {
        return {ModuleOutcome::Failed};
    }
    ulvo::codegen::UlvoCodegen codegen;
    codegen.optimization_level = args.optimize;
    // Must come before codegen.run, which takes files by move and leaves nothing in it to load
    // from.
    const auto loaded = velkbrax::Project::load(store, *brax, files, std_packages);
    auto compiled = codegen.run(std::move(files), loaded, *brax);
    if (!compiled) {
        const std::string text = compiled.error().message();
        // A message of several lines becomes one log record per line.
        for (std::string_view piece : split_lf(text)) {
            spdlog::error("{}", piece);
        }
        return {ModuleOutcome::Stop, 1};
    }
    // Used unless the configuration names a version; a named one that is not recognised stops the
    // run instead of falling back to this.
    ulvo::Version version = ulvo::Version::V0_8_0;
    if (brax->target && brax->target->ulvo.version) {
        auto v = ulvo::version_try_from(*brax->target->ulvo.version);
        if (!v) {
            spdlog::error("{}", v.error().message());
            return {ModuleOutcome::Stop, 1};
        }
        version = *v;
    }
    auto manifest = ulvo::manifest::Manifest::generate_from(std::move(*compiled),
                                                            velkbrax::BinFormat::BIN, version);
    if (!manifest) {
        spdlog::error("{}", manifest.error().message());
        return {ModuleOutcome::Stop, 1};
    }
    if (args.debug) {
        // The listing goes to stdout as exact bytes, apart from the log records.
        const std::string listing = instruction_listing(manifest->asm_functions(), *args.debug);
        std::fwrite(listing.data(), 1, listing.size(), stdout);
        std::fflush(stdout);
    }
    std::vector<std::string> calls;
    std::vector<std::string> expected;
    // Calls and expectations are gathered separately over all sources, and the k-th call belongs
    // to the k-th expectation. Position alone ties them together, so each source has to keep its
    // own calls and expectations equal in number and in the same order.
    for (const auto& source : *sources) {
        for (auto& line : testing::annotation_lines(source.text, '<')) {
            calls.push_back(std::move(line));
        }
        for (auto& line : testing::annotation_lines(source.text, '>')) {
            expected.push_back(std::move(line));
        }
    }
    // Also guards the loop below, which reads expected[i] for each index of calls.
    if (calls.size() != expected.size()) {
        spdlog::error("Number of test invocations (<) {} doesn't match the number of expected "
                      "outpust (>) {}",
                      calls.size(), expected.size());
        // Unpaired tests are a failed run: no later module is tested.
        return {ModuleOutcome::Stop, 1};
    }
    std::vector<testing::TestPair> pairs;
    pairs.reserve(calls.size());
    for (std::size_t i = 0; i < calls.size(); ++i) {
        pairs.push_back({calls[i], expected[i]});
    }
    // An error here means that the tests could not be run at all, so it stops the command; failed
    // tests come back inside the tally.
    auto tally = testing::run_tests(*manifest, pairs, args.fuel, args.volume, args.sender);
    if (!tally) {
        static const auto log = velk::log::logger("velk::testing");
        log->error("{}", tally.error());
        return {ModuleOutcome::Stop, 1};
    }
    return {tally->failed() ? ModuleOutcome::Failed : ModuleOutcome::Tested};
}

} // namespace

// Returns 0 only when each chosen module was tested without a failure. A named module skips the
// search of the current folder.
int do_test(const VelkCommand::Test& args) {
    std::vector<std::string> modules;
    if (args.module.empty()) {
        auto found = testing::discover_modules(".");
        if (!found) {
            spdlog::error("{}", found.error());
            return 1;
        }
        modules = std::move(*found);
        // A run in the wrong folder must not pass for one whose tests all passed.
        if (modules.empty()) {
            // The error-code form keeps a failing lookup from throwing while another error is
            // being reported; the message then says ".".
            std::error_code ec;
            const auto folder = std::filesystem::current_path(ec);
            spdlog::error("No module found to test in {}: no .velk file there declares one",
                          ec ? std::string(".") : folder.string());
            return 1;
        }
    } else {
        modules.push_back(args.module);
    }
    // Worked out once, as it depends on the arguments and not on the module.
    const std::string std_packages = std_packages_location(args.pkg);
    spdlog::debug("Standard packages location: {}", std_packages);
    bool failed = false;
    for (const std::string& module : modules) {
        const ModuleRun run = test_module(args, module, std_packages);
        // Modules after this one are not tested, and earlier results no longer affect the status.
        if (run.outcome == ModuleOutcome::Stop) {
            return run.status;
        }
        // Once set, the flag stays set, so a later module that passes cannot hide an earlier
        // failure.
        failed = failed || run.outcome == ModuleOutcome::Failed;
    }
    return failed ? 1 : 0;
}

} // namespace velk::cli
