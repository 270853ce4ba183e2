/*
 * Checks how manifests are read and written and how their source files are found and parsed,
 * through both the file store and the memory store. File tests work in a TempDir, and those that
 * depend on the process's working folder enter it with InFolder. Discovery is tested twice: with a
 * stub parser, which isolates ordering, naming and error collection, and with the real front end,
 * whose trees and errors are compared with direct parse_source calls.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include "compiler/velkbrax/rw/file_rw.h"
#include "compiler/velkbrax/rw/memory_rw.h"
#include "compiler/velkbrax/tests/temp_dir.h"
#include "compiler/velkbrax/velkbrax.h"

namespace velkbrax {
namespace {

using testing::TempDir;

const std::string kModule = "[velk]\nversion = \"1\"\n[module]\nname = \"demo\"\nversion = \"1\"\n"
                            "license = []\nrepository = \"\"\nauthors = []\n";
// Has no [velk] table, so it can follow kModule without defining that table twice. Tests of a
// package alone put [velk] in front themselves.
const std::string kPackage = "[package]\nname = \"pkg\"\nversion = \"1\"\nlicense = []\n"
                             "repository = \"\"\nauthors = []\n";

// Runs a block with the process's working folder set to `dir`, restoring it afterwards.
class InFolder {
public:
    // The old folder is saved before the change. Declare the object after the TempDir it enters:
    // it is then destroyed first and leaves the folder before the TempDir goes. The working folder
    // belongs to the whole process, so tests using this cannot share one with parallel threads.
    explicit InFolder(const std::filesystem::path& dir) : saved_(std::filesystem::current_path()) {
        std::filesystem::current_path(dir);
    }
    ~InFolder() { std::filesystem::current_path(saved_); }

private:
    std::filesystem::path saved_;
};

TEST(ReadManifest, Checks) {
    TempDir dir;
    VelkbraxFileRW store;
    const auto error_of = [&](const std::string& text) {
        dir.put("velk.brax", text);
        auto r = VelkBrax::read(store, dir.path());
        EXPECT_FALSE(r) << text;
        // Calling error() on a result that holds a value is not allowed, so an unexpected success
        // yields a filler error. EXPECT_FALSE has already recorded the failure by then.
        return r ? VelkbraxError(VelkbraxError::MissingModule{}) : r.error();
    };
    EXPECT_EQ(error_of("[velk]\nversion = \"1\"\n"), VelkbraxError(VelkbraxError::MissingModule{}));
    EXPECT_EQ(error_of(kModule + kPackage).to_string(),
              "Invalid module name velk.brax file can't have both [module] and [package] sections");
    // This text is valid TOML with a number where a string belongs, the next is broken TOML; both
    // must end as FormatError.
    EXPECT_NE(error_of("[module]\nname = 1\n").as<VelkbraxError::FormatError>(), nullptr);
    EXPECT_NE(error_of("[velk\n").as<VelkbraxError::FormatError>(), nullptr);
    // try_from makes neither check.
    auto both = VelkBrax::try_from(kModule + kPackage);
    ASSERT_TRUE(both);
    EXPECT_TRUE(both->file_path.empty());
}

TEST(ReadManifest, MissingFileNamesTheFolderAsPassed) {
    TempDir dir;
    VelkbraxFileRW store;
    const std::string folder = (dir / "nothing").string() + "/";
    auto r = VelkBrax::read(store, folder);
    ASSERT_FALSE(r);
    const auto* e = r.error().as<VelkbraxError::ReadError>();
    ASSERT_NE(e, nullptr);
    // The path keeps the trailing slash the caller passed, while the message names the manifest
    // file inside that folder.
    EXPECT_EQ(e->path, folder);
    EXPECT_EQ(e->message, "Read error `" + (dir / "nothing/velk.brax").string() +
                              "`: No such file or directory");

    // The store has no folder of its own, so the empty path depends on the process's folder.
    // Entering the empty TempDir makes sure no manifest is found there.
    InFolder in(dir.path());
    auto empty = VelkBrax::read(store, "");
    ASSERT_FALSE(empty);
    // rfind with position 0 can match just at the start, so this is a prefix test. The backticks
    // enclose the empty path as passed.
    EXPECT_EQ(empty.error().to_string().rfind("Read error ``: ", 0), 0u);
}

TEST(ReadManifest, RecordsTheAbsolutePath) {
    TempDir dir;
    std::filesystem::create_directory(dir / "proj");
    dir.put("proj/velk.brax", kModule);
    VelkbraxFileRW store;
    // From here "proj" is looked up in the temporary folder, not in the process's.
    ASSERT_TRUE(store.set_current_dir(dir.path()));
    auto r = VelkBrax::read(store, "proj");
    ASSERT_TRUE(r) << r.error().to_string();
    // The temporary folder may itself be reached through a link, so the expected path is made
    // canonical too.
    const auto canonical = std::filesystem::canonical(dir / "proj");
    EXPECT_EQ(r->file_path, (canonical / "velk.brax").string());
    EXPECT_EQ(r->folder(), canonical.string());
}

TEST(WriteManifest, NewThenReplace) {
    TempDir dir;
    // A new manifest has the relative path "./velk.brax", so the working folder decides where it
    // is written.
    InFolder in(dir.path());
    VelkbraxFileRW store;
    auto m = VelkBrax::new_("demo", false);
    ASSERT_TRUE(m->write(store, false));
    const std::string absolute = (std::filesystem::canonical(dir.path()) / "velk.brax").string();
    // After a successful write the manifest holds the absolute path in place of the relative one.
    EXPECT_EQ(m->file_path, absolute);
    EXPECT_EQ(dir.get("velk.brax"), to_toml(*m));

    auto again = VelkBrax::new_("other", false);
    auto refused = again->write(store, false);
    ASSERT_FALSE(refused);
    // A refused write reports the path as the manifest had it and leaves file_path relative.
    EXPECT_EQ(refused.error(), VelkbraxError(VelkbraxError::FileExists{"./velk.brax"}));
    EXPECT_EQ(again->file_path, "./velk.brax");

    m->module->name = "renamed";
    // The manifest now has an absolute path, and overwriting replaces the file that refused the
    // second manifest.
    ASSERT_TRUE(m->write(store, true));
    auto back = VelkBrax::read(store, m->folder());
    ASSERT_TRUE(back);
    EXPECT_EQ(back->module->name, "renamed");
}

TEST(WriteManifest, ThroughTheMemoryStore) {
    VelkbraxMemoryRW store;
    auto m = VelkBrax::new_("demo", true);
    ASSERT_TRUE(m->write(store, false));
    EXPECT_EQ(store.files().at("./velk.brax"), to_toml(*m));
    // In memory the path is still "./velk.brax" after the first write, so the second one meets its
    // own entry and is refused, equal text or not.
    EXPECT_EQ(m->write(store, false).error(),
              VelkbraxError(VelkbraxError::FileExists{"./velk.brax"}));
}

// A stand-in parser: refuses texts holding "broken" and marks the trees it makes.
tl::expected<VelkFile, LexicalError> refuse_broken(std::string_view text) {
    if (text.find("broken") != std::string_view::npos) {
        return tl::unexpected(LexicalError::parser_error("unexpected token"));
    }
    VelkFile file;
    file.module = "stub";
    // velk_files has to replace this with the name the store found, which the checks on file_name
    // would otherwise catch.
    file.file_name = "set by the parser";
    return file;
}

TEST(VelkFiles, ThroughAnInjectedParser) {
    VelkbraxMemoryRW store;
    auto m = *VelkBrax::try_from(kModule);
    // try_from leaves file_path empty, and the store derives the folder to search from it.
    m.file_path = "velk.brax";
    // A valid manifest without sources is an error that names the module, not an empty list.
    EXPECT_EQ(m.velk_files(store).error(), VelkbraxError(VelkbraxError::NoFiles{"demo"}));

    // Added in reverse, so the order expected below comes from sorting.
    store.add("b.velk", "velk demo\n");
    store.add("a.velk", "velk demo\nok\n");
    auto files = m.velk_files(store, refuse_broken);
    ASSERT_TRUE(files);
    ASSERT_EQ(files->size(), 2u);
    EXPECT_EQ((*files)[0].file_name, "a.velk");
    EXPECT_EQ((*files)[1].file_name, "b.velk");
    EXPECT_EQ((*files)[0].module, "stub");

    // The declaration pattern needs just a word boundary after the name, so this line still
    // declares "demo" and the file reaches the parser. Both bad files must be reported, in name
    // order, and the two good ones left out.
    store.add("d.velk", "velk demo broken\n");
    store.add("c.velk", "velk demo\nbroken\n");
    auto failed = m.velk_files(store, refuse_broken);
    ASSERT_FALSE(failed);
    const auto refused = LexicalError::parser_error("unexpected token");
    EXPECT_EQ(failed.error(), VelkbraxError(VelkbraxError::LexicalErrors{
                                  {{"c.velk", refused}, {"d.velk", refused}}}));
}

// Writes a module project "demo" with the given sources and returns its manifest.
VelkBrax demo_project(const TempDir& dir,
                      std::initializer_list<std::pair<const char*, const char*>> sources) {
    dir.put("velk.brax", kModule);
    for (const auto& [name, text] : sources) {
        dir.put(name, text);
    }
    VelkbraxFileRW store;
    auto m = VelkBrax::read(store, dir.path());
    if (!m) {
        // ASSERT macros return without a value and cannot be used in a function that returns one,
        // so the failure is added by hand.
        ADD_FAILURE() << m.error().to_string();
        return {};
    }
    // Its file_path is absolute, so callers can use it with a fresh store that has no folder set.
    return *m;
}

const char* const kMain = "velk demo\n\nconst LIMIT u64 = 100\n\nclass Point:\n    field x u64\n";
// The declaration stands on the second line, after a comment, so the search has to look past the
// first.
const char* const kUtil = "// helpers\nvelk asset demo\n\nclass Marker\n";

TEST(VelkFiles, ParsesAModuleWithTheFrontEnd) {
    TempDir dir;
    // "other.velk" declares another name and "notes.txt" has the wrong ending, so neither may
    // appear. "util.velk" is written before "main.velk" but must come after it.
    const auto m = demo_project(dir, {{"util.velk", kUtil},
                                      {"main.velk", kMain},
                                      {"other.velk", "velk other\n\nclass Marker\n"},
                                      {"notes.txt", "velk demo\n"}});
    VelkbraxFileRW store;
    auto files = m.velk_files(store);
    ASSERT_TRUE(files) << files.error().to_string();
    ASSERT_EQ(files->size(), 2u);
    // Each tree is the parser's own, with only the bare file name set.
    const std::pair<const char*, const char*> expected[] = {{"main.velk", kMain},
                                                            {"util.velk", kUtil}};
    for (std::size_t i = 0; i < 2; ++i) {
        const VelkFile& file = (*files)[i];
        auto direct = parse_source(expected[i].second);
        ASSERT_TRUE(direct);
        EXPECT_TRUE(direct->file_name.empty());
        // With the same name set, both trees must serialise to the same bytes.
        direct->file_name = expected[i].first;
        EXPECT_EQ(file.file_name, expected[i].first);
        EXPECT_EQ(file.module, "demo");
        EXPECT_EQ(file.to_bytes(), direct->to_bytes()) << file.file_name;
    }
    // The constant and the class of kMain.
    EXPECT_EQ((*files)[0].body.size(), 2u);
    EXPECT_FALSE((*files)[0].qualifier);
    EXPECT_EQ((*files)[1].qualifier, velk::ast::VelkQualifier::Asset);
}

TEST(VelkFiles, ParsesAPackageWithTheFrontEnd) {
    TempDir dir;
    dir.put("velk.brax", "[velk]\nversion = \"1\"\n" + kPackage);
    dir.put("lib.velk", "velk package pkg\n\nconst ONE u64 = 1\n");
    VelkbraxFileRW store;
    auto m = VelkBrax::read(store, dir.path());
    ASSERT_TRUE(m) << m.error().to_string();
    auto files = m->velk_files(store);
    ASSERT_TRUE(files) << files.error().to_string();
    ASSERT_EQ(files->size(), 1u);
    EXPECT_EQ(files->front().file_name, "lib.velk");
    EXPECT_EQ(files->front().module, "pkg");
    EXPECT_EQ(files->front().qualifier, velk::ast::VelkQualifier::Package);
}

TEST(VelkFiles, ASyntaxErrorIsReportedWithItsFile) {
    TempDir dir;
    // The constant in "bad.velk" lacks its "=", so the parser stops at the number.
    const auto m =
        demo_project(dir, {{"main.velk", kMain}, {"bad.velk", "velk demo\n\nconst X u64 100\n"}});
    VelkbraxFileRW store;
    auto files = m.velk_files(store);
    ASSERT_FALSE(files);
    const auto* errors = files.error().as<VelkbraxError::LexicalErrors>();
    ASSERT_NE(errors, nullptr);
    ASSERT_EQ(errors->errors.size(), 1u);
    EXPECT_EQ(errors->errors[0].file_name, "bad.velk");
    EXPECT_EQ(files.error().to_string(),
              "\"bad.velk: Unrecognized token `Int(\"100\")` found at [3:13]:[3:16]\n"
              "Expected one of \"::\" or \"=\"\"");
    // The debug form escapes the quotes and the line break that to_string prints as they are.
    EXPECT_EQ(files.error().debug(),
              "LexicalErrors([ErrorWithFile { file_name: \"bad.velk\", err: ParserError("
              "\"Unrecognized token `Int(\\\"100\\\")` found at [3:13]:[3:16]\\n"
              "Expected one of \\\"::\\\" or \\\"=\\\"\") }])");
}

TEST(VelkFiles, EveryFailingFileIsReportedInDiscoveryOrder) {
    TempDir dir;
    // The class has no name, so the unexpected token is the line break: "class" fills columns 1 to
    // 5, and the break runs from [3:6] to [4:1].
    const char* const unnamed = "velk demo\n\nclass\n";
    // The body opens at 8 spaces and falls back to 4, a level that was not opened before.
    const char* const dedent = "velk demo\n\nclass Point:\n        field x u64\n    field y u64\n";
    const char* const number = "velk demo\n\nconst X u64 = 12ab\n";
    const auto m = demo_project(
        dir, {{"c.velk", unnamed}, {"main.velk", kMain}, {"B.velk", dedent}, {"_a.velk", number}});
    VelkbraxFileRW store;
    auto files = m.velk_files(store);
    ASSERT_FALSE(files);
    // Byte order: upper case, then the underscore, then lower case; the file that parsed is
    // left out.
    std::vector<ErrorWithFile> expected;
    const std::pair<const char*, const char*> failing[] = {
        {"B.velk", dedent}, {"_a.velk", number}, {"c.velk", unnamed}};
    for (const auto& [name, text] : failing) {
        // The expected errors come from parsing the same texts directly, so this comparison does
        // not depend on their wording; the strings below pin that.
        auto direct = parse_source(text);
        ASSERT_FALSE(direct) << name;
        expected.push_back({name, direct.error()});
    }
    EXPECT_EQ(files.error(), VelkbraxError(VelkbraxError::LexicalErrors{expected}));
    EXPECT_EQ(files.error().to_string(),
              "\"B.velk: invalid de-dentation\", \"_a.velk: invalid number: 12ab\", "
              "\"c.velk: Unrecognized token `NewLine` found at [3:6]:[4:1]\n"
              "Expected one of identifier\"");
}

TEST(VelkFiles, ChoosesTheName) {
    VelkbraxMemoryRW store;
    store.add("a.velk", "velk demo\n");
    store.add("p.velk", "velk package pkg\n");
    // try_from accepts both sections, which read would refuse. The module's name is then the one
    // searched for, so "p.velk" is not returned.
    auto both = *VelkBrax::try_from(kModule + kPackage);
    both.file_path = "velk.brax";
    auto files = both.velk_files(store);
    ASSERT_TRUE(files);
    ASSERT_EQ(files->size(), 1u);
    EXPECT_EQ(files->front().file_name, "a.velk");

    auto package = *VelkBrax::try_from("[velk]\nversion = \"1\"\n" + kPackage);
    package.file_path = "velk.brax";
    EXPECT_EQ(package.velk_files(store)->front().file_name, "p.velk");

    // No file_path is set here, and the missing sections are what gets reported.
    auto neither = *VelkBrax::try_from("[velk]\nversion = \"1\"\n");
    EXPECT_EQ(neither.velk_files(store).error(), VelkbraxError(VelkbraxError::MissingModule{}));
}

} // namespace
} // namespace velkbrax
