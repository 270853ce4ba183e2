#include "src/compile_command.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/spdlog.h>

#include "parser/actions/grammar.h"

namespace velk::cli {
namespace {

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
        remove_fields(v);
        EXPECT_EQ(v.to_compact(), c.out) << c.in;
    }
}

TEST(AstDocument, PrettyTreesThenErrors) {
    auto file = parser::parse("velk tally\n\nstate logic:\n    total U64\n");
    ASSERT_TRUE(file);
    const std::string doc = ast_document({*file}, {});
    EXPECT_EQ(doc.rfind("{\n  \"ast\": [\n    {\n", 0), 0u) << doc;
    EXPECT_TRUE(doc.ends_with("\n  ],\n  \"errors\": []\n}\n")) << doc;
    for (const char* gone : {"\"location\"", "\"end_location\"", "\"node\""}) {
        EXPECT_EQ(doc.find(gone), std::string::npos) << gone << " in " << doc;
    }
    EXPECT_NE(doc.find("\"total\""), std::string::npos) << doc;

    EXPECT_EQ(
        ast_document({}, {"first", "", "third"}),
        "{\n  \"ast\": [],\n  \"errors\": [\n    \"first\",\n    \"\",\n    \"third\"\n  ]\n}\n");
}

// The JSON form nests several levels for each level of the tree: trees as deep as the
// parser takes still make a document.
TEST(AstDocument, TreesAsDeepAsTheParserTakes) {
    auto sum = [](int terms) {
        std::string text = "velk tally\n\nfunction f() -> (r U64):\n    r = 1";
        for (int i = 1; i < terms; ++i) {
            text += " + 1";
        }
        return text + "\n";
    };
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
        EXPECT_EQ(parser::parse(c.deeper).error().message(),
                  "nesting too deep: more than 1000 levels")
            << c.node;
        auto file = parser::parse(c.deepest);
        ASSERT_TRUE(file) << c.node;
        const std::string doc = ast_document({*file}, {});
        std::size_t found = 0;
        for (auto at = doc.find(c.node); at != std::string::npos; at = doc.find(c.node, at + 1)) {
            ++found;
        }
        EXPECT_EQ(found, c.nodes) << c.node;
    }
}

TEST(InstructionListing, DigestsAndNameFilter) {
    const AsmFunctions functions{
        {"tally//Count", {{0, "ZERO $1"}, {1, "RETURN"}}},
        {"tally//Entry//Count", {}},
        {"tally//Total", {{0, "ZERO $1"}, {0x1a, "RETURN"}}},
    };
    // Digests from a separate SipHash-1-3 implementation over the count, then each line's
    // index, text and a 0xFF byte.
    const std::string count = "# tally//Count (a794ee6321a20467)\n0: ZERO $1\n1: RETURN\n";
    const std::string method = "# tally//Entry//Count (bd60acb658c79e45)\n";
    EXPECT_EQ(instruction_listing(functions, std::string("Count")), count + method);
    EXPECT_EQ(instruction_listing(functions, std::nullopt),
              count + method + "# tally//Total (2d0eab18ef223cf3)\n0: ZERO $1\n1a: RETURN\n");
    EXPECT_EQ(instruction_listing(functions, std::string("tally//Count")), "");
    EXPECT_EQ(instruction_listing(functions, std::string("Nothing")), "");
    // Pieces split at "//" from the left, so a third slash opens the last piece.
    const AsmFunctions slashes{{"tally///Count", {}}};
    EXPECT_EQ(instruction_listing(slashes, std::string("/Count")),
              "# tally///Count (bd60acb658c79e45)\n");
    EXPECT_EQ(instruction_listing(slashes, std::string("Count")), "");
}

TEST(WriteManifestFile, FailureIsLoggedAndLeavesNothing) {
    namespace fs = std::filesystem;
    const fs::path dir = fs::temp_directory_path() / ("velk_write_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    std::ostringstream log;
    auto sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(log);
    sink->set_pattern("%l: %v");
    auto previous = spdlog::default_logger();
    spdlog::set_default_logger(std::make_shared<spdlog::logger>("test", sink));

    EXPECT_EQ(write_manifest_file(dir / "missing" / "m.json", "{}"), 1);
    std::ofstream(dir / "plain") << "x";
    EXPECT_EQ(write_manifest_file(dir / "plain" / "m.json", "{}"), 1);
    EXPECT_EQ(log.str(),
              "error: file error: No such file or directory\nerror: file error: Not a directory\n");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);

    // An existing file is replaced whole.
    std::ofstream(dir / "m.yaml") << "an older and longer text";
    EXPECT_EQ(write_manifest_file(dir / "m.yaml", "new"), 0);
    std::ifstream in(dir / "m.yaml");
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

    spdlog::set_default_logger(previous);
    fs::remove_all(dir);
}

} // namespace
} // namespace velk::cli
