/*
 * Tests the parts of the compile command from the inside out: the clean-up of the syntax tree's
 * JSON, the document made of trees and errors, the instruction listing, the writing of the
 * manifest file, and run_compile on a small project. The tests that write work in a temporary
 * folder named after the process and remove it at the end. Those that check messages replace
 * spdlog's default logger for their duration, and one also injects disk failures through
 * support::UseDiskCalls.
 */
#include "src/compile_command.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/spdlog.h>

#include "parser/actions/grammar.h"
#include "parser/ast/ast.h"
#include "support/tests/failing_disk.h"

namespace velk::cli {
namespace {

// Text that does not parse is recorded as a failure and gives a default value, so the result is
// never dereferenced while empty.
support::JsonValue json(std::string_view text) {
    auto v = support::parse_json_value(text);
    EXPECT_TRUE(v) << text;
    return v ? *v : support::JsonValue();
}

TEST(RemoveFields, DropsPositionsAndFlattensNodes) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {R"({"location":[1,2],"end_location":[1,3],"a":1})", R"({"a":1})"},
        // An object node's members move up; a member of the same key is replaced.
        {R"({"node":{"Name":{"id":"x"},"a":2},"a":1})", R"({"Name":{"id":"x"},"a":2})"},
        // Any other node becomes a member named by its compact text without quotes.
        {R"({"node":"Pass"})", R"({"Pass":null})"},
        {R"({"node":["a",1]})", R"({"[a,1]":null})"},
        {R"({"node":null,"b":true})", R"({"b":true,"null":null})"},
        // Moved members and list elements are cleaned too, at every depth.
        {R"([{"node":{"inner":{"location":0,"node":{"k":[{"end_location":1}]}}}}])",
         R"([{"inner":{"k":[{}]}}])"},
        {R"("text")", R"("text")"},
    };
    for (const auto& c : cases) {
        auto v = json(c.in);
        // Works in place: v itself loses its position members and has its nodes flattened.
        remove_fields(v);
        EXPECT_EQ(v.to_compact(), c.out) << c.in;
    }
}

TEST(AstDocument, PrettyTreesThenErrors) {
    auto file = parser::parse("velk tally\n\nstate logic:\n    total U64\n");
    // Stops the test on a parse error, since file is dereferenced next.
    ASSERT_TRUE(file);
    const std::string doc = ast_document({*file}, {}).value();
    // rfind with start position 0 can match only at the very beginning, so this checks how the
    // document starts.
    EXPECT_EQ(doc.rfind("{\n  \"ast\": [\n    {\n", 0), 0u) << doc;
    EXPECT_TRUE(doc.ends_with("\n  ],\n  \"errors\": []\n}\n")) << doc;
    for (const char* gone : {"\"location\"", "\"end_location\"", "\"node\""}) {
        // The quotes are part of the searched text, so a longer key that merely contains one of
        // these words does not count.
        EXPECT_EQ(doc.find(gone), std::string::npos) << gone << " in " << doc;
    }
    EXPECT_NE(doc.find("\"total\""), std::string::npos) << doc;

    // Without trees the list is still written, as an empty one, and an empty error text keeps its
    // place between the others.
    EXPECT_EQ(
        ast_document({}, {"first", "", "third"}),
        "{\n  \"ast\": [],\n  \"errors\": [\n    \"first\",\n    \"\",\n    \"third\"\n  ]\n}\n");
}

// The JSON form nests several levels for each level of the tree: trees as deep as the
// parser takes still make a document.
TEST(AstDocument, TreesAsDeepAsTheParserTakes) {
    // A sum of n terms is n - 1 nested BinOp nodes, so sum(998) gives the 997 that the table
    // expects.
    auto sum = [](int terms) {
        std::string text = "velk tally\n\nfunction f() -> (r U64):\n    r = 1";
        for (int i = 1; i < terms; ++i) {
            text += " + 1";
        }
        return text + "\n";
    };
    // Each level is indented one blank more than the one around it, which is enough to nest it; n
    // levels give n If nodes.
    auto ifs = [](int levels) {
        std::string text = "velk tally\n\nfunction f() -> (r U64):\n";
        std::string indent = "    ";
        for (int i = 0; i < levels; ++i, indent += " ") {
            text += indent + "if r < 1:\n";
        }
        return text + indent + "r = 1\n";
    };
    struct Case {
        std::string deepest;
        std::string deeper;
        std::string node;
        std::size_t nodes;
    } cases[] = {
        {sum(998), sum(999), "\"BinOp\"", 997},
        {ifs(997), ifs(998), "\"If\"", 997},
    };
    for (const auto& c : cases) {
        // One term or one level more is refused, so each pair of texts marks the parser's limit
        // from both sides. If that limit changes, the lengths and node counts in the table must
        // change with it.
        EXPECT_EQ(parser::parse(c.deeper).error().message(),
                  "nesting too deep: more than 1000 levels")
            << c.node;
        auto file = parser::parse(c.deepest);
        ASSERT_TRUE(file) << c.node;
        const std::string doc = ast_document({*file}, {}).value();
        std::size_t found = 0;
        // Counts every occurrence by searching on from one character past the last hit; a document
        // cut short at some depth would give too few.
        for (auto at = doc.find(c.node); at != std::string::npos; at = doc.find(c.node, at + 1)) {
            ++found;
        }
        EXPECT_EQ(found, c.nodes) << c.node;
    }
}

TEST(InstructionListing, DigestsAndNameFilter) {
    // Line numbers are printed in hexadecimal without a prefix, so 0x1a appears as 1a in the
    // listing below. A function without lines still gets its heading.
    const AsmFunctions functions{
        {"tally//Count", {{0, "ZERO $1"}, {1, "RETURN"}}},
        {"tally//Entry//Count", {}},
        {"tally//Total", {{0, "ZERO $1"}, {0x1a, "RETURN"}}},
    };
    // Digests from a separate SipHash-1-3 implementation over the count, then each line's
    // index, text and a 0xFF byte.
    const std::string count = "# tally//Count (a794ee6321a20467)\n0: ZERO $1\n1: RETURN\n";
    const std::string method = "# tally//Entry//Count (bd60acb658c79e45)\n";
    // The filter is compared with the last piece of the name, so Count picks both tally//Count and
    // tally//Entry//Count.
    EXPECT_EQ(instruction_listing(functions, std::string("Count")), count + method);
    EXPECT_EQ(instruction_listing(functions, std::nullopt),
              count + method + "# tally//Total (2d0eab18ef223cf3)\n0: ZERO $1\n1a: RETURN\n");
    // A full name matches nothing, because no last piece contains the separator.
    EXPECT_EQ(instruction_listing(functions, std::string("tally//Count")), "");
    EXPECT_EQ(instruction_listing(functions, std::string("Nothing")), "");
    // Pieces split at "//" from the left, so a third slash opens the last piece.
    const AsmFunctions slashes{{"tally///Count", {}}};
    // The name splits into "tally" and "/Count", so the slash belongs to the last piece. The
    // digest equals that of tally//Entry//Count above: both have no lines, and the name is not
    // part of the digest.
    EXPECT_EQ(instruction_listing(slashes, std::string("/Count")),
              "# tally///Count (bd60acb658c79e45)\n");
    EXPECT_EQ(instruction_listing(slashes, std::string("Count")), "");
}

TEST(WriteManifestFile, FailureIsLoggedAndLeavesNothing) {
    namespace fs = std::filesystem;
    // The process id keeps test runs at the same time apart; a folder left by an earlier process
    // with the same id is cleared first.
    const fs::path dir = fs::temp_directory_path() / ("velk_write_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    std::ostringstream log;
    auto sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(log);
    sink->set_pattern("%l: %v");
    auto previous = spdlog::default_logger();
    spdlog::set_default_logger(std::make_shared<spdlog::logger>("test", sink));

    // A missing parent folder is not created; the write fails instead.
    EXPECT_EQ(write_manifest_file(dir / "missing" / "m.json", "{}"), 1);
    std::ofstream(dir / "plain") << "x";
    // Here the parent exists but is a plain file, which gives the second of the two messages.
    EXPECT_EQ(write_manifest_file(dir / "plain" / "m.json", "{}"), 1);
    EXPECT_EQ(log.str(),
              "error: file error: No such file or directory\nerror: file error: Not a directory\n");
    // Only the file "plain" may be left, so neither failure has left a partial or temporary file
    // behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);

    // An existing file is replaced whole.
    std::ofstream(dir / "m.yaml") << "an older and longer text";
    EXPECT_EQ(write_manifest_file(dir / "m.yaml", "new"), 0);
    std::ifstream in(dir / "m.yaml");
    // The new text is shorter than the old one, so a leftover tail would show here.
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "new");

    // A text in pieces is written whole, in order; where the folder is missing, nothing is.
    const support::TextPieces pieces = [](const support::TextSink& put) {
        for (const char* piece : {"{", "", "\"a\": 1", "}"}) {
            put(piece);
        }
    };
    EXPECT_EQ(write_manifest_file(dir / "m.json", pieces), 0);
    std::ifstream json(dir / "m.json");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(json), {}), "{\"a\": 1}");
    EXPECT_EQ(write_manifest_file(dir / "missing" / "m.json", pieces), 1);
    EXPECT_FALSE(fs::exists(dir / "missing"));

    // The sink refers to the local log, so the previous logger must be back before this function
    // returns.
    spdlog::set_default_logger(previous);
    fs::remove_all(dir);
}

// A project of one module with one endpoint, whose manifest is written as JSON.
void write_tally(const std::filesystem::path& dir) {
    // The output name "tally" gives the file its stem, so the tests look for tally.json, or for
    // tally.yaml when they override the format.
    std::ofstream(dir / "velk.brax")
        << "[velk]\nversion = \"0.9.4\"\n\n[module]\nname = \"tally\"\nversion = \"0.0.1\"\n"
           "license = []\nrepository = \"\"\nauthors = []\n\n[target]\nos = \"TAMSK\"\n"
           "arch = \"ULVO\"\n\n[target.tamsk]\nformat = \"JSON\"\noutput = \"tally\"\n\n"
           "[target.ulvo]\nformat = \"ASM\"\n";
    std::ofstream(dir / "tally.velk") << "velk tally\n\nstate logic:\n    total U64\n\n"
                                         "endpoint static Total() -> (total U64):\n"
                                         "    observe current <- tally.Logic.total:\n"
                                         "        total = current\n";
}

// A manifest that may not have reached the disk whole fails the compile with the file error,
// in every form it is written in; the old manifest stays, unless the folder's sync failed after
// the rename.
TEST(RunCompile, AFailedWriteOrSyncFailsTheCompile) {
    namespace fs = std::filesystem;
    const fs::path dir =
        fs::temp_directory_path() / ("velk_compile_sync_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    write_tally(dir);
    std::ostringstream log;
    auto sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(log);
    sink->set_pattern("%l: %v");
    auto previous = spdlog::default_logger();
    spdlog::set_default_logger(std::make_shared<spdlog::logger>("test", sink));
    // Lower levels are silenced so that the log holds the one error line and can be compared
    // exactly.
    spdlog::set_level(spdlog::level::err);

    using support::testing::FailingDisk;
    using Call = FailingDisk::Call;
    const std::pair<Call, const char*> calls[] = {
        {Call::Write, "write"}, {Call::FileSync, "file sync"}, {Call::FolderSync, "folder sync"}};
    const std::pair<ManifestFormat, const char*> forms[] = {{ManifestFormat::JSON, "tally.json"},
                                                            {ManifestFormat::YAML, "tally.yaml"}};
    for (const auto& [call, what] : calls) {
        for (const auto& [form, name] : forms) {
            // Known old content is put in place before each run, so the check afterwards can tell
            // whether the file was replaced.
            std::ofstream(dir / name) << "old";
            VelkCommand::Compile args{};
            args.brax_path = dir.string();
            args.optimize = 2;
            args.manifest_format_override = form;
            // This folder is never created, and the list of remaining files below shows that the
            // compile does not create it either.
            args.pkg = (dir / "pkg").string();
            // The log is shared by all six runs, so it is emptied before each.
            log.str("");
            FailingDisk disk(call);
            int status = 0;
            {
                // The failing disk is in use only inside this block, so the test's own reading and
                // writing go to the real one.
                const support::UseDiskCalls use(disk);
                status = run_compile(args);
            }
            EXPECT_EQ(status, 1) << what << " " << name;
            EXPECT_EQ(log.str(), "error: file error: Input/output error\n") << what << " " << name;
            std::ifstream in(dir / name);
            const std::string text{std::istreambuf_iterator<char>(in), {}};
            // Compares two truths: after a failed write or file sync the text must still be "old",
            // and after a failed folder sync it must not be.
            EXPECT_EQ(text == "old", call != Call::FolderSync) << what << " " << name;
        }
    }
    // Besides the project's two files only the two manifests may remain; a temporary file left by
    // a failed write would make the list longer.
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(dir)) {
        left.push_back(e.path().filename().string());
    }
    // The order in which a folder's entries are listed is unspecified.
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left,
              (std::vector<std::string>{"tally.json", "tally.velk", "tally.yaml", "velk.brax"}));

    spdlog::set_level(spdlog::level::info);
    spdlog::set_default_logger(previous);
    fs::remove_all(dir);
}

// Each compile makes its trees in an arena of its own, released as it ends: compiles one after
// another in a process, the manifest streamed on the pool or made whole, write the same
// manifests, and a tree made outside them, before the first, stays whole.
TEST(RunCompile, CompilesOneAfterAnotherInAProcess) {
    namespace fs = std::filesystem;
    const fs::path dir =
        fs::temp_directory_path() / ("velk_compile_again_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    write_tally(dir);
    // Makes the name x inside 50 nested Not operators. Each call gives an equal tree, so a fresh
    // one can serve as the measure for the one kept across the compiles.
    auto tree = [] {
        using ast::Expr;
        using ast::ExprKind;
        using ast::Location;
        Expr e(Location(0, 0), Location(0, 1), ExprKind::from("x"));
        for (int i = 0; i < 50; ++i) {
            e = Expr(Location(0, 0), Location(0, 1),
                     ExprKind(ExprKind::UnaryOp{ast::Unaryop::Not, ast::Box<Expr>(std::move(e))}));
        }
        return e;
    };
    const ast::Expr outside = tree();
    const std::pair<ManifestFormat, const char*> forms[] = {{ManifestFormat::JSON, "tally.json"},
                                                            {ManifestFormat::YAML, "tally.yaml"}};
    std::map<std::string, std::string> first;
    for (int round = 0; round < 3; ++round) {
        for (const auto& [form, name] : forms) {
            VelkCommand::Compile args{};
            args.brax_path = dir.string();
            args.optimize = 2;
            args.manifest_format_override = form;
            args.pkg = (dir / "pkg").string();
            ASSERT_EQ(run_compile(args), 0) << round << " " << name;
            std::ifstream in(dir / name);
            const std::string text{std::istreambuf_iterator<char>(in), {}};
            EXPECT_FALSE(text.empty()) << name;
            // try_emplace stores the text only when the name is new and otherwise returns the
            // stored one. Round 0 thus compares a manifest with itself, and rounds 1 and 2 compare
            // theirs with round 0.
            EXPECT_EQ(first.try_emplace(name, text).first->second, text) << round << " " << name;
        }
    }
    // Checked after all six compiles: had one of them released or reused the memory of this tree,
    // it would no longer equal a new one.
    EXPECT_TRUE(outside == tree());
    fs::remove_all(dir);
}

} // namespace
} // namespace velk::cli
