// velklang compile as a whole process on small projects written into scratch folders.
#include <gtest/gtest.h>

#include "src/tests/run_velklang.h"

using namespace velk_e2e;

namespace {

// Apart from the copied example, projects are built from text pieces: kModule plus target() makes
// velk.brax, kDeclarations or a case's own source makes tally.velk, and Project puts both on disk.
// The tests then run the command in the project folder or its parent and compare the exit status,
// the log lines and the files left behind. The pieces are joined by plain concatenation, so each
// has to end with a line break. The module name, the source file and the default output all use
// the name tally, which is why the tests look for tally.json.
const std::string kModule = "[velk]\nversion = \"0.9.4\"\n\n[module]\nname = \"tally\"\n"
                            "version = \"0.0.1\"\nlicense = []\nrepository = \"\"\nauthors = []\n";

// The ulvo argument is raw TOML placed last, under [target.ulvo], so a case can add further keys
// such as a version line there. The other arguments land inside quotes and are not escaped.
std::string target(const std::string& format = "JSON", const std::string& output = "tally",
                   const std::string& ulvo = "format = \"ASM\"\n",
                   const std::string& arch = "ULVO") {
    return "\n[target]\nos = \"TAMSK\"\narch = \"" + arch + "\"\n\n[target.tamsk]\nformat = \"" +
           format + "\"\noutput = \"" + output + "\"\n\n[target.ulvo]\n" + ulvo;
}

const std::string kDeclarations = "velk tally\n\nclass Entry:\n    field count U64\n\n"
                                  "event Counted:\n    topic total U64\n\n"
                                  "state logic:\n    total U64\n";

// An empty string leaves that file out altogether, which is how the missing velk.brax and missing
// source cases are made; it does not write an empty file.
struct Project {
    TempDir dir{"compile"};
    Project(const std::string& brax, const std::string& source) {
        if (!brax.empty()) {
            put(dir.path / "velk.brax", brax);
        }
        if (!source.empty()) {
            put(dir.path / "tally.velk", source);
        }
    }
    std::vector<std::string> files() const { return listing(dir.path); }
};

} // namespace

// Each failure logs its error lines, prints nothing on standard output, writes nothing (a
// manifest from before stays as it was) and ends with status 1.
TEST(E2eCompile, FailuresLogTheirLinesAndWriteNothing) {
    struct Case {
        const char* what;
        std::string brax;
        std::string source;
        std::string args;
        // Compared as a whole list, so both the order and the number of lines matter. A message of
        // several lines takes one element per line, while under --ast the same lines are joined
        // with ", " into a single {"errors": [...]} line.
        std::vector<std::string> errors;
    } cases[] = {
        {"ast and debug",
         kModule + target(),
         kDeclarations,
         "--ast --debug",
         {"Can't use both --ast and --debug together"}},
        {"ast and a debug name",
         kModule + target(),
         kDeclarations,
         "--ast --debug=f",
         {"Can't use both --ast and --debug together"}},
        {"no velk.brax",
         "",
         "",
         "",
         {"Read error `.`: Read error `./velk.brax`: No such file or directory"}},
        {"malformed velk.brax",
         "garbage [\n",
         "",
         "",
         {"Error in velk.brax format: TOML parse error at line 1, column 9", "  |", "1 | garbage [",
          "  |         ^", "Error while parsing key-value pair: expected '=', saw '['"}},
        {"malformed velk.brax, ast form",
         "garbage [\n",
         "",
         "--ast",
         {"{\"errors\": [Error in velk.brax format: TOML parse error at line 1, column 9,   |, "
          "1 | garbage [,   |         ^, Error while parsing key-value pair: expected '=', saw "
          "'[']}"}},
        {"no module",
         "[velk]\nversion = \"1\"\n" + target(),
         kDeclarations,
         "",
         {"Missing [module] section in velk.brax file"}},
        {"no target", kModule, kDeclarations, "", {"no [target] section in the velk.brax file"}},
        {"arch in lower case",
         kModule + target("JSON", "tally", "format = \"ASM\"\n", "ulvo"),
         kDeclarations,
         "",
         {"only ULVO target architecture is supported, requested 'ulvo'"}},
        {"no sources", kModule + target(), "", "", {"No files found for module tally"}},
        {"unparsable source",
         kModule + target(),
         "velk tally\n\nendpoint Init():\n",
         "",
         {"\"tally.velk: Unrecognized EOF found at [4:1]", "Expected one of Indent\""}},
        {"compile error",
         kModule + target(),
         kDeclarations,
         "",
         {"invalid module: no endpoints in module"}},
        {"compile error, ast form",
         kModule + target(),
         kDeclarations,
         "--ast",
         {"{\"errors\": [invalid module: no endpoints in module]}"}},
        {"invalid version",
         kModule + target("JSON", "tally", "format = \"ASM\"\nversion = \"9.9\"\n"),
         kDeclarations,
         "",
         {"invalid version: 9.9"}},
    };
    for (const auto& c : cases) {
        Project p(c.brax, c.source);
        // This is the file a successful run would write, and it has to exist before the listing
        // below is taken, or the later comparison would not include it.
        put(p.dir.path / "tally.json", "old");
        const auto before = p.files();
        Outcome r = velklang("compile " + c.args, "", p.dir.path);
        EXPECT_EQ(r.status, 1) << c.what;
        // Standard output also carries INFO log lines, so it can't be compared with an empty
        // string. The absence of a brace shows that no JSON document was printed, also under
        // --ast.
        EXPECT_EQ(r.out.find('{'), std::string::npos) << c.what << ": " << r.out;
        EXPECT_EQ(logged(r.err, "ERROR"), c.errors) << c.what << ": " << r.err;
        EXPECT_EQ(p.files(), before) << c.what;
        // The listing compares names, so an overwritten manifest shows up just here, in the
        // content.
        EXPECT_EQ(slurp(p.dir.path / "tally.json"), "old") << c.what;
    }
}

TEST(E2eCompile, ProjectPathsAndPackageLocation) {
    // One project serves all the cases, since each run stops at the missing endpoint before a
    // manifest is written.
    Project p(kModule + target(), kDeclarations);
    const fs::path parent = p.dir.path.parent_path();
    const std::string name = p.dir.path.filename().string();
    struct Case {
        std::string args;
        fs::path cwd;
        std::string folder;
        std::string packages;
    } cases[] = {
        {"", p.dir.path, ".", "/home/u/.velk/pkg/"},
        {shell_word(name), parent, name, "/home/u/.velk/pkg/"},
        {shell_word(name + "/"), parent, name, "/home/u/.velk/pkg/"},
        {shell_word(name + "/velk.brax"), parent, name, "/home/u/.velk/pkg/"},
        {shell_word(name + "//velk.brax") + " --pkg lib", parent, name, "lib/"},
        {"--pkg lib/", p.dir.path, ".", "lib/"},
        {"--pkg 'lib\\'", p.dir.path, ".", "lib\\/"},
        {"--pkg ''", p.dir.path, ".", "/"},
    };
    for (const auto& c : cases) {
        // The second argument holds environment settings. Without VELK_LOG=debug the lines checked
        // below may not appear, and a fixed HOME makes the default package location predictable.
        Outcome r = velklang("compile " + c.args, "VELK_LOG=debug HOME=/home/u", c.cwd);
        auto debug = logged(r.err, "DEBUG");
        // An assertion rather than an expectation, because the next lines index the first two
        // elements; further debug lines are allowed.
        ASSERT_GE(debug.size(), 2u) << c.args << ": " << r.err;
        EXPECT_EQ(debug[0], "Standard packages location: " + c.packages) << c.args;
        EXPECT_EQ(debug[1], c.folder) << c.args;
        // The same project is read each time: it fails at the same compile error.
        EXPECT_EQ(logged(r.err, "ERROR"),
                  std::vector<std::string>{"invalid module: no endpoints in module"})
            << c.args;
    }
}

// The example project compiles in each file form to the output the target names, and --debug
// lists the instructions of one endpoint.
TEST(E2eCompile, ExampleProjectCompilesInEveryForm) {
    TempDir dir("example");
    // With default options fs::copy takes the files directly in the folder but not its subfolders.
    // Working on a copy keeps the manifests out of the examples.
    fs::copy(fs::path(VELK_EXAMPLES_DIR) / "tally", dir.path / "tally");
    const fs::path project = dir.path / "tally";
    // Each form has its own extension, so the manifests pile up side by side and tally.json is
    // still there for the check after the loop.
    for (const std::string form : {"yaml", "json", "zorn"}) {
        Outcome r = velklang("compile --fileform " + form, "", project);
        EXPECT_EQ(r.status, 0) << form << ": " << r.err;
        EXPECT_TRUE(logged(r.err, "ERROR").empty()) << form << ": " << r.err;
        EXPECT_TRUE(fs::is_regular_file(project / ("tally." + form))) << form;
    }
    EXPECT_NE(slurp(project / "tally.json").find("\"Count\""), std::string::npos);

    Outcome debug = velklang("compile --debug Count --fileform json", "", project);
    EXPECT_EQ(debug.status, 0) << debug.err;
    // Matches the end of a listing header, where the endpoint's name is followed by a digest in
    // parentheses. The EMIT check then shows that instructions were listed too.
    EXPECT_NE(debug.out.find("://Count ("), std::string::npos) << debug.out;
    EXPECT_NE(debug.out.find("EMIT"), std::string::npos) << debug.out;
}

// A module that imports nothing is declared once: an error both declarations find is still
// logged without the module's compile line, one only the compile finds after it.
TEST(E2eCompile, DeclarationErrorsKeepTheirPlace) {
    struct Case {
        const char* what;
        std::string source;
        bool compile_line;
        std::string error;
    } cases[] = {
        {"a function defined twice",
         "velk tally\n\nfunction f(a U64) -> (r U64):\n    r = a\n\n"
         "function f(a U64) -> (r U64):\n    r = a\n",
         false, "tally.velk: duplicate name: function 'f' at line 6 column 1"},
        {"an argument type that names nothing",
         "velk tally\n\nfunction f(a Unknown) -> (r U64):\n    r = 1\n\n"
         "endpoint pure Run(a U64) -> (r U64):\n    r = a\n",
         true, "tally.velk: invalid type: Unknown at line 3 column 1"},
    };
    for (const auto& c : cases) {
        Project p(kModule + target(), c.source);
        Outcome r = velklang("compile", "", p.dir.path);
        EXPECT_EQ(r.status, 1) << c.what;
        // The progress line goes to standard output while errors go to standard error, so the two
        // are searched separately. The tally:0.0.1 part comes from the name and version in
        // kModule.
        EXPECT_EQ(r.out.find("INFO - Compiling module tally:0.0.1") != std::string::npos,
                  c.compile_line)
            << c.what << ": " << r.out;
        // Exactly one error is expected. The duplicate function source has no endpoint either, yet
        // that must not be reported as well.
        EXPECT_EQ(logged(r.err, "ERROR"), std::vector<std::string>{c.error}) << c.what;
    }
}

// A state field's type that names nothing is refused at the field, wherever the name stands in
// it: the value, an element, or the key of a map at any depth. Keys naming a class, an event or
// a primitive still compile.
TEST(E2eCompile, StateFieldTypesThatNameNothingAreRefusedAtTheField) {
    // When both the key and the value are unknown, the value is the one named: Map[Blah]Other
    // reports Other, and Blah is not mentioned.
    struct Case {
        const char* type;
        const char* refused; // the name the error shows, if any
    } cases[] = {
        {"Blah", "Blah"},
        {"Map[U64]Blah", "Blah"},
        {"[]Blah", "Blah"},
        {"Map[Blah]Bool", "Blah"},
        {"[]Map[Blah]Bool", "Blah"},
        {"[3]Map[Blah]U64", "Blah"},
        {"Map[U64]Map[Blah]Bool", "Blah"},
        {"Map[Blah]Other", "Other"},
        {"Map[Entry]Bool", nullptr},
        {"Map[Counted]Bool", nullptr},
        {"Map[u64]Map[Identifier]Bool", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        // The field continues the state block that kDeclarations leaves open. The endpoint is
        // needed for the accepted types, which would otherwise fail for having none.
        Project p(kModule + target(), kDeclarations + "    junk " + c.type +
                                          "\n\nendpoint pure Run(a U64) -> (r U64):\n"
                                          "    r = a\n");
        put(p.dir.path / "tally.json", "old");
        const auto before = p.files();
        Outcome r = velklang("compile", "", p.dir.path);
        if (c.refused == nullptr) {
            EXPECT_EQ(r.status, 0) << r.err;
            // A successful compile replaces the old manifest, so the checks that nothing changed
            // apply to the refused types alone.
            continue;
        }
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(logged(r.err, "ERROR"),
                  std::vector<std::string>{std::string("tally.velk: invalid type: ") + c.refused +
                                           " at line 11 column 5"})
            << r.err;
        EXPECT_EQ(p.files(), before);
        EXPECT_EQ(slurp(p.dir.path / "tally.json"), "old");
    }
}
