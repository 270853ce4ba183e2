// velklang compile as a whole process: where the manifest file goes, what --ast and --debug
// print, and how a manifest that cannot be written ends the run.
#include <algorithm>
#include <regex>

#include <gtest/gtest.h>

#include "src/tests/run_velklang.h"

using namespace velk_e2e;

namespace {

std::string brax(const std::string& format, const std::string& output,
                 const std::string& ulvo = "format = \"ASM\"\n") {
    return "[velk]\nversion = \"0.9.4\"\n\n[module]\nname = \"tally\"\nversion = \"0.0.1\"\n"
           "license = []\nrepository = \"\"\nauthors = []\n\n[target]\nos = \"TAMSK\"\n"
           "arch = \"ULVO\"\n\n[target.tamsk]\nformat = \"" +
           format + "\"\noutput = \"" + output + "\"\n\n[target.ulvo]\n" + ulvo;
}

const std::string kSource = "velk tally\n\n"
                            "state logic:\n    total U64\n\n"
                            "endpoint invoke dynamic Add(by U64):\n"
                            "    mutate current <- tally.Logic.total:\n"
                            "        current += by\n\n"
                            "endpoint static Total() -> (total U64):\n"
                            "    observe current <- tally.Logic.total:\n"
                            "        total = current\n";

struct Project {
    TempDir dir{"compile_out"};
    Project(const std::string& brax_text, const std::string& source) {
        put(dir.path / "velk.brax", brax_text);
        put(dir.path / "tally.velk", source);
    }
    std::vector<std::string> files() const { return listing(dir.path); }
};

// Standard output without the log lines that share it.
std::string printed(const std::string& out) {
    const std::regex log_line("\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d [A-Z]+ - .*");
    std::string kept;
    for (const auto& l : lines(out)) {
        if (!std::regex_match(l, log_line)) {
            kept += l + "\n";
        }
    }
    return kept;
}

std::vector<std::string> sorted(std::vector<std::string> names) {
    std::sort(names.begin(), names.end());
    return names;
}

// Nesting as deep as the parser takes in an endpoint: a sum of that many terms, a body of
// that many ifs.
constexpr int kDeepestSum = 998;
constexpr int kDeepestIfs = 997;

std::string deep_endpoint(const std::string& body) {
    return kSource + "\nendpoint pure Deep() -> (r U64):\n" + body;
}

std::string deep_sum(int terms) {
    std::string body = "    memory x U64 = 1";
    for (int i = 1; i < terms; ++i) {
        body += " + 1";
    }
    return deep_endpoint(body + "\n    r = x\n");
}

// `levels` statements each in the body of the one before, the one at level i opened by
// `head(i)`; the innermost sets y. One more blank a level keeps the source of a deep body small.
template <class Head> std::string deep_bodies(int levels, Head head) {
    std::string body = "    memory y U64 = 0\n";
    std::string indent = "    ";
    for (int i = 0; i < levels; ++i, indent += " ") {
        body += indent + head(i) + "\n";
    }
    return deep_endpoint(body + indent + "y = 1\n    r = y\n");
}

std::string deep_ifs(int levels) {
    return deep_bodies(levels, [](int) { return std::string("if y < 1:"); });
}

std::string deep_loops(int levels) {
    return deep_bodies(levels, [](int i) { return "for i" + std::to_string(i) + " in range(1):"; });
}

bool only_lower_hex(const std::string& text) {
    return !text.empty() && text.find_first_not_of("0123456789abcdef") == std::string::npos;
}

} // namespace

// The output name gets the format's name appended unless it already ends with it.
TEST(E2eCompileOutput, FileNameFromOutputAndFormat) {
    struct Case {
        std::string format;
        std::string output;
        std::string args;
        std::string file;
    } cases[] = {
        {"JSON", "tally", "", "tally.json"},
        {"JSON", "tally.json", "", "tally.json"},
        {"JSON", "tallyjson", "", "tallyjson"},
        {"JSON", "tally.yaml", "", "tally.yaml.json"},
        {"JSON", "..tally", "", "..tally.json"},
        {"YAML", "out", "", "out.yaml"},
        {"ZORN", "out", "", "out.zorn"},
        {"YAML", "out", "--fileform json", "out.json"},
        {"JSON", "out.json", "--fileform zorn", "out.json.zorn"},
    };
    for (const auto& c : cases) {
        Project p(brax(c.format, c.output), kSource);
        Outcome r = velklang("compile " + c.args, "", p.dir.path);
        EXPECT_EQ(r.status, 0) << c.output << ": " << r.err;
        EXPECT_EQ(printed(r.out), "") << c.output;
        EXPECT_EQ(p.files(), sorted({c.file, "tally.velk", "velk.brax"}))
            << c.output << " " << c.args;
        const std::string text = slurp(p.dir.path / c.file);
        if (c.file.ends_with("zorn")) {
            EXPECT_TRUE(only_lower_hex(text)) << text;
        } else if (c.file.ends_with("json")) {
            EXPECT_EQ(text.rfind("{\n  \"syntax\": 1,\n", 0), 0u) << text;
        } else {
            EXPECT_EQ(text.rfind("syntax: 1\n", 0), 0u) << text;
        }
    }
}

// Every form of one project reads back as the same manifest.
TEST(E2eCompileOutput, FormsAgreeAndCodeFormOverride) {
    Project p(brax("JSON", "tally"), kSource);
    std::vector<std::string> hex;
    for (const std::string form : {"yaml", "json", "zorn"}) {
        ASSERT_EQ(velklang("compile --fileform " + form, "", p.dir.path).status, 0) << form;
        Outcome r = velklang("manifest tally." + form, "", p.dir.path);
        ASSERT_EQ(r.status, 0) << form << ": " << r.err;
        hex.push_back(r.out);
    }
    EXPECT_EQ(hex[0], hex[1]);
    EXPECT_EQ(hex[1], hex[2]);

    // The code form of the command line beats the project's.
    ASSERT_EQ(velklang("compile --codeform hex", "", p.dir.path).status, 0);
    EXPECT_NE(slurp(p.dir.path / "tally.json").find("\"hex\": \"0x"), std::string::npos);
    ASSERT_EQ(velklang("compile", "", p.dir.path).status, 0);
    EXPECT_NE(slurp(p.dir.path / "tally.json").find("\"asm\": ["), std::string::npos);
}

TEST(E2eCompileOutput, AstDocument) {
    // A good project: the document with no errors, and the manifest is still written.
    Project good(brax("JSON", "tally"), kSource);
    Outcome ok = velklang("compile --ast", "", good.dir.path);
    ok.out = printed(ok.out);
    EXPECT_EQ(ok.status, 0) << ok.err;
    EXPECT_EQ(ok.out.rfind("{\n  \"ast\": [\n    {\n", 0), 0u) << ok.out;
    EXPECT_TRUE(ok.out.ends_with("\n  ],\n  \"errors\": []\n}\n")) << ok.out;
    EXPECT_EQ(ok.out.find("location"), std::string::npos);
    EXPECT_NE(ok.out.find("\"name\": \"Total\""), std::string::npos) << ok.out;
    EXPECT_TRUE(fs::is_regular_file(good.dir.path / "tally.json"));
}

// Trees as deep as the parser allows print whole; one level more is the parser's error.
TEST(E2eCompileOutput, AstDocumentOfDeepTrees) {
    struct Case {
        std::string what;
        std::string source;
        std::string node;
        std::size_t nodes;
    } cases[] = {
        {"41 terms", deep_sum(41), "\"BinOp\"", 40},
        {"30 ifs", deep_ifs(30), "\"If\"", 30},
        {"deepest sum", deep_sum(kDeepestSum), "\"BinOp\"", kDeepestSum - 1},
    };
    for (const auto& c : cases) {
        Project p(brax("JSON", "tally"), c.source);
        Outcome r = velklang("compile --ast", "", p.dir.path);
        const std::string out = printed(r.out);
        EXPECT_EQ(r.status, 0) << c.what << ": " << r.err;
        EXPECT_TRUE(out.ends_with("\n  ],\n  \"errors\": []\n}\n")) << c.what;
        std::size_t found = 0;
        for (auto at = out.find(c.node); at != std::string::npos; at = out.find(c.node, at + 1)) {
            ++found;
        }
        EXPECT_EQ(found, c.nodes) << c.what;
        EXPECT_TRUE(fs::is_regular_file(p.dir.path / "tally.json")) << c.what;
    }
    for (const auto& source : {deep_sum(kDeepestSum + 1), deep_ifs(kDeepestIfs + 1)}) {
        Project p(brax("JSON", "tally"), source);
        Outcome r = velklang("compile --ast", "", p.dir.path);
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_EQ(printed(r.out), "");
        EXPECT_EQ(logged(r.err, "ERROR"),
                  std::vector<std::string>{
                      "{\"errors\": [\"tally.velk: nesting too deep: more than 1000 levels\"]}"})
            << r.err;
        EXPECT_EQ(p.files(), sorted({"tally.velk", "velk.brax"}));
    }
}

// The deepest trees compile on every road under a 1 MB stack, as small as the main thread's
// stack may be elsewhere; `env` runs the command that follows its settings.
TEST(E2eCompileOutput, DeepTreesOnASmallStack) {
    const std::string small_stack = "prlimit --stack=1048576";
    struct Case {
        std::string what;
        std::string source;
        std::string args;
        int status;
        std::string shows;
    } cases[] = {
        {"deepest ifs", deep_ifs(kDeepestIfs), "compile --debug Deep", 0, "# "},
        {"deepest ifs", deep_ifs(kDeepestIfs), "compile --ast", 0, "\"errors\": []"},
        {"deepest ifs", deep_ifs(kDeepestIfs), "test --debug_ulvo --fuel 100000000", 0,
         "1 / 1 tests passed, 0 failed"},
        {"deepest sum", deep_sum(kDeepestSum), "compile --debug Deep", 0, "# "},
        {"loops", deep_loops(250), "compile", 1,
         "can't use more than 256 registers: 1003 registers in function //Deep"},
    };
    for (const auto& c : cases) {
        Project p(brax("JSON", "tally"), c.source + "\n// < invoke Deep()\n// > r: 1\n");
        Outcome r = velklang(c.args, small_stack, p.dir.path);
        EXPECT_EQ(r.status, c.status) << c.what << ", " << c.args << ": " << r.err;
        EXPECT_NE((r.out + r.err).find(c.shows), std::string::npos)
            << c.what << ", " << c.args << ": " << r.out << r.err;
    }
}

TEST(E2eCompileOutput, DebugListing) {
    Project p(brax("JSON", "tally"), kSource);
    auto headers = [](const std::string& out) {
        std::vector<std::string> names;
        for (const auto& line : lines(out)) {
            if (line.starts_with("# ")) {
                // The full name starts with the project's absolute folder.
                const auto at = line.rfind("//");
                names.push_back(line.substr(at + 2, line.find(" (") - at - 2));
            }
        }
        return names;
    };
    struct Case {
        std::string args;
        std::vector<std::string> functions;
    } cases[] = {
        {"--debug", {"Add", "Total"}},
        {"--debug Total", {"Total"}},
        {"--debug=Add", {"Add"}},
        {"--debug Nothing", {}},
    };
    for (const auto& c : cases) {
        fs::remove(p.dir.path / "tally.json");
        Outcome r = velklang("compile " + c.args, "", p.dir.path);
        EXPECT_EQ(r.status, 0) << c.args << ": " << r.err;
        EXPECT_EQ(headers(printed(r.out)), c.functions) << c.args << ": " << r.out;
        // The listing goes with a written manifest.
        EXPECT_TRUE(fs::is_regular_file(p.dir.path / "tally.json")) << c.args;
        for (const auto& line : lines(printed(r.out))) {
            if (!line.starts_with("# ")) {
                EXPECT_NE(line.find(": "), std::string::npos) << line;
            }
        }
    }
    // Each header carries a digest of its lines in lowercase hexadecimal.
    const std::string once = printed(velklang("compile --debug Total", "", p.dir.path).out);
    const std::string header = lines(once).at(0);
    const auto open = header.find(" (");
    ASSERT_NE(open, std::string::npos);
    EXPECT_TRUE(only_lower_hex(header.substr(open + 2, header.size() - open - 3))) << header;
    EXPECT_EQ(printed(velklang("compile --debug Total", "", p.dir.path).out), once);
}

// A manifest that cannot reach its file fails the run and leaves no partial file.
TEST(E2eCompileOutput, UnwritableOutputFails) {
    struct Case {
        std::string output;
        std::string error;
        std::vector<std::string> files;
    } cases[] = {
        {std::string(300, 'x'), "file error: File name too long", {"tally.velk", "velk.brax"}},
        // The name is taken by a folder.
        {"taken", "", {"taken.json", "tally.velk", "velk.brax"}},
    };
    for (const auto& c : cases) {
        Project p(brax("JSON", c.output), kSource);
        if (c.output == "taken") {
            fs::create_directories(p.dir.path / "taken.json");
        }
        Outcome r = velklang("compile", "", p.dir.path);
        EXPECT_EQ(r.status, 1) << c.output;
        auto errors = logged(r.err, "ERROR");
        ASSERT_EQ(errors.size(), 1u) << c.output << ": " << r.err;
        if (c.error.empty()) {
            EXPECT_EQ(errors[0].rfind("file error: ", 0), 0u) << errors[0];
        } else {
            EXPECT_EQ(errors[0], c.error);
        }
        EXPECT_EQ(p.files(), c.files) << c.output;
        if (c.output == "taken") {
            EXPECT_TRUE(fs::is_empty(p.dir.path / "taken.json"));
        }
    }
}

// An output name that is not a plain file name in the project folder is refused before
// anything is compiled or written, here or anywhere else.
TEST(E2eCompileOutput, OutputOutsideTheProjectIsRefused) {
    TempDir outside("compile_outside");
    const fs::path abs = outside.path / "abs";
    struct Case {
        std::string output; // as written in the TOML string
        std::string shown;
        std::string args;
    } cases[] = {
        {"../escaped", "\"../escaped\"", ""},
        {"../escaped", "\"../escaped\"", "--ast"},
        {"../p/tally", "\"../p/tally\"", ""},
        {"..\\\\escaped", "\"..\\\\escaped\"", ""},
        {abs.string(), "\"" + abs.string() + "\"", ""},
        {"a\\u0000b", "\"a\\0b\"", ""},
        {"..", "\"..\"", ""},
        {".", "\".\"", ""},
        // Folders inside the project are refused as well.
        {"sub/tally", "\"sub/tally\"", ""},
        {"missing/tally", "\"missing/tally\"", ""},
        {"velk.brax/tally", "\"velk.brax/tally\"", ""},
    };
    for (const auto& c : cases) {
        // The project lies in a folder of its own, so that a file beside it would show.
        TempDir around("compile_around");
        const fs::path project = around.path / "p";
        put(project / "velk.brax", brax("JSON", c.output));
        put(project / "tally.velk", kSource);
        fs::create_directories(project / "sub");
        Outcome r = velklang("compile " + c.args, "", project);
        EXPECT_EQ(r.status, 1) << c.output;
        EXPECT_EQ(printed(r.out), "") << c.output;
        const std::string error =
            "the [target.tamsk] output must be a plain file name in the project folder, found " +
            c.shown;
        EXPECT_EQ(
            logged(r.err, "ERROR"),
            std::vector<std::string>{c.args.empty() ? error : "{\"errors\": [" + error + "]}"})
            << c.output << ": " << r.err;
        EXPECT_EQ(listing(project), sorted({"sub", "tally.velk", "velk.brax"})) << c.output;
        EXPECT_TRUE(fs::is_empty(project / "sub")) << c.output;
        EXPECT_EQ(listing(around.path), std::vector<std::string>{"p"}) << c.output;
        EXPECT_TRUE(fs::is_empty(outside.path)) << c.output;
    }
}

// The engine version of the target decides the manifest's engine, 0.8.0 when none is given.
TEST(E2eCompileOutput, EngineVersions) {
    struct Case {
        std::string version;
        std::string engine;
    } cases[] = {
        {"", "engine:\n  kind: ULVO\n  flags: []\n  version: 0.8.0\n"},
        {"version = \"0.7.1\"\n", "engine:\n  kind: ULVO\n  flags: []\n  version: 0.7.1\n"},
    };
    for (const auto& c : cases) {
        Project p(brax("YAML", "tally", "format = \"ASM\"\n" + c.version), kSource);
        Outcome r = velklang("compile", "", p.dir.path);
        EXPECT_EQ(r.status, 0) << c.version << ": " << r.err;
        const std::string text = slurp(p.dir.path / "tally.yaml");
        EXPECT_NE(text.find(c.engine), std::string::npos) << c.version << ": " << text;
    }
}
