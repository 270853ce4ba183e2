/*
 * Checks how a declaration is recognised in source text and how the file and memory stores find,
 * read and write files. The file store tests lay out a temporary folder, call the store, then
 * compare the folder or the returned error with what is expected. Store calls return results that
 * test true on success and otherwise hold an error, whose kind is picked out with as<>. No state
 * is shared between tests, so they can run in any order.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <sys/stat.h>

#include "compiler/velkbrax/rw/declaration.h"
#include "compiler/velkbrax/rw/file_rw.h"
#include "compiler/velkbrax/rw/memory_rw.h"
#include "compiler/velkbrax/tests/temp_dir.h"
#include "compiler/velkbrax/velkbrax.h"
#include "support/files.h"
#include "support/unicode.h"

namespace velkbrax {
namespace {

using testing::TempDir;
using Form = Declaration::Form;

// Sets the path alone: source_files searches the folder of that path, and the manifest itself need
// not exist.
VelkBrax manifest_at(const std::filesystem::path& file) {
    VelkBrax m;
    m.file_path = file.string();
    return m;
}

TEST(Declarations, WhichLinesDeclareTheName) {
    // The flags are the expected answers of the three forms. A module line satisfies Module and
    // ModuleOrAsset, an asset line the latter alone.
    struct Case {
        const char* text;
        bool module_or_asset, package, module;
    };
    // A match needs velk at the very start of a line, white space that may include a line break,
    // then the name ending where a word ends. In "x velk main\nvelk  \n  main" the first line
    // fails and the match spans the other two.
    const Case cases[] = {
        {"velk main", true, false, true},
        {"velk  main", true, false, true},
        {"velk\tmain\n", true, false, true},
        {"velk asset main", true, false, false},
        {"velk package main", false, true, false},
        {"velk mainx", false, false, false},
        {"velk main2", false, false, false},
        {"velk main;", true, false, true},
        {"velk\nmain", true, false, true},
        {"// comment\n// more\nvelk main\n", true, false, true},
        {" velk main", false, false, false},
        {"\xEF\xBB\xBFvelk main", false, false, false},
        {"velk\xC2\xA0main", true, false, true},    // no-break space is white space
        {"velk main\xC3\xA9", false, false, false}, // a Unicode letter continues the word
        {"\xFF\nvelk main", true, false, true},     // ill-formed bytes elsewhere do no harm
        {"", false, false, false},
        // Lines that begin with "velk" without declaring come first.
        {"velkmain\nvelk mainy\nvelk main", true, false, true},
        {"velk main_\nvelk package main\n", false, true, false},
        {"x velk main\nvelk  \n  main", true, false, true},
        {"velk\n", false, false, false},
        {"\nvelk asset main", true, false, false},
    };
    for (const auto& c : cases) {
        const std::string_view text = c.text;
        // Told the text is valid UTF-8 when it is, the search finds the same.
        const bool known[] = {false, velk::support::is_valid_utf8(text)};
        for (const bool valid : known) {
            SCOPED_TRACE(valid);
            EXPECT_EQ(Declaration(Form::ModuleOrAsset, "main").found_in(text, valid),
                      c.module_or_asset)
                << c.text;
            EXPECT_EQ(Declaration(Form::Package, "main").found_in(text, valid), c.package)
                << c.text;
            EXPECT_EQ(Declaration(Form::Module, "main").found_in(text, valid), c.module) << c.text;
        }
        EXPECT_EQ(Declaration(Form::Module, "main").found_in(text), c.module) << c.text;
    }
}

TEST(Declarations, NameIsMatchedLiterally) {
    const std::tuple<const char*, const char*, bool> cases[] = {
        {"a.b", "velk a.b", true},  {"a.b", "velk axb", false},  {"m+", "velk mmm", false},
        {"(x", "velk (x", true},    {"x|velk", "velk y", false}, {".*", "velk anything", false},
        {"a\\", "velk a\\", false}, {"a b", "velk a b", true},
    };
    for (const auto& [name, text, found] : cases) {
        EXPECT_EQ(Declaration(Form::ModuleOrAsset, name).found_in(text), found) << name;
    }
}

TEST(FileStore, SourceDiscovery) {
    TempDir dir;
    dir.put("b.velk", "velk demo\n");
    dir.put("a.velk", "// a\nvelk asset demo\n");
    dir.put("c.velk", "velk other\n");
    // The suffix is matched with case and must come last, so this file and notes.velk.txt are
    // passed over though both declare demo.
    dir.put("Main.VELK", "velk demo\n");
    dir.put("notes.velk.txt", "velk demo\n");
    // A name that is nothing but the suffix counts as a source, although std::filesystem sees no
    // extension in it.
    dir.put(".velk", "velk demo\n");
    dir.put(".hidden.velk", "velk package demo\n");
    std::filesystem::create_directory(dir / "sub");
    dir.put("sub/d.velk", "velk demo\n");
    VelkbraxFileRW store;
    const VelkBrax m = manifest_at(dir / "velk.brax");
    auto files = store.source_files(m, "demo", false);
    ASSERT_TRUE(files) << files.error().to_string();
    EXPECT_EQ(*files, (SourceFiles{{".velk", "velk demo\n"},
                                   {"a.velk", "// a\nvelk asset demo\n"},
                                   {"b.velk", "velk demo\n"}}));
    auto package = store.source_files(m, "demo", true);
    EXPECT_EQ(*package, (SourceFiles{{".hidden.velk", "velk package demo\n"}}));
}

TEST(FileStore, SourceDiscoveryRelativeToTheStoreFolder) {
    TempDir dir;
    std::filesystem::create_directory(dir / "proj");
    dir.put("proj/main.velk", "velk main\n");
    VelkbraxFileRW store;
    // The manifest's relative path is resolved against this folder, not against the working
    // directory of the process.
    ASSERT_TRUE(store.set_current_dir(dir.path()));
    auto files = store.source_files(manifest_at("proj/velk.brax"), "main", false);
    ASSERT_TRUE(files);
    EXPECT_EQ(files->size(), 1u);
    // This folder holds just proj, and finding no source is a success with an empty list.
    auto none = store.source_files(manifest_at("velk.brax"), "main", false);
    EXPECT_TRUE(none && none->empty());
}

TEST(FileStore, SourceDiscoveryFailures) {
    TempDir dir;
    VelkbraxFileRW store;
    const VelkBrax m = manifest_at(dir / "velk.brax");
    // ASSERT macros return from this lambda alone, so the test around it goes on after a failure.
    // One bad entry must fail the whole search, even with a.velk being a good source.
    const auto read_error = [&](const std::string& name) {
        auto r = store.source_files(m, "demo", false);
        ASSERT_FALSE(r) << name;
        const auto* e = r.error().as<VelkbraxError::ReadError>();
        ASSERT_NE(e, nullptr) << name;
        EXPECT_EQ(e->path, (dir / name).string()) << name;
    };
    dir.put("a.velk", "velk demo\n");
    std::filesystem::create_directory(dir / "lib.velk");
    read_error("lib.velk");
    // Removed before the next case, or that search could fail on this entry instead.
    std::filesystem::remove(dir / "lib.velk");
    // A FIFO must fail like a folder rather than block waiting for a writer.
    ASSERT_EQ(mkfifo((dir / "pipe.velk").c_str(), 0600), 0);
    read_error("pipe.velk");
    std::filesystem::remove(dir / "pipe.velk");
    // Declares demo, but the stray byte makes the text ill-formed UTF-8, which is an error and not
    // a reason to skip the file.
    dir.put("bad.velk", "velk demo \xFF\n");
    read_error("bad.velk");

    auto missing = store.source_files(manifest_at(dir / "nowhere/velk.brax"), "demo", false);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().as<VelkbraxError::ReadError>()->path, (dir / "nowhere").string());
}

TEST(FileStore, WriteRefusesOrReplaces) {
    TempDir dir;
    VelkbraxFileRW store;
    const auto file = dir / "velk.brax";
    ASSERT_TRUE(store.write(file, "one", false));
    EXPECT_EQ(dir.get("velk.brax"), "one");
    auto refused = store.write(file, "two", false);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), VelkbraxError(VelkbraxError::FileExists{file.string()}));
    EXPECT_EQ(dir.get("velk.brax"), "one");

    // 0640 is neither the usual mode of a new file, 0644, nor that of a private temporary file,
    // 0600.
    ASSERT_EQ(chmod(file.c_str(), 0640), 0);
    ASSERT_TRUE(store.write(file, "three", true));
    EXPECT_EQ(dir.get("velk.brax"), "three");
    struct stat st {};
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u); // a replaced file keeps its permissions
    // No temporary file is left beside it.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);

    for (bool overwrite : {false, true}) {
        auto missing = store.write(dir / "no/velk.brax", "x", overwrite);
        ASSERT_FALSE(missing);
        EXPECT_NE(missing.error().as<VelkbraxError::WriteError>(), nullptr) << overwrite;
    }
}

// A project that ships its output name as a link to a file outside it: the write replaces the
// link in the project and leaves the file it named alone, whatever the link's form.
TEST(FileStore, WriteAtALinkReplacesTheLinkNotItsTarget) {
    TempDir project;
    TempDir outside;
    outside.put("victim", "keep me");
    ASSERT_EQ(chmod((outside / "victim").c_str(), 0600), 0);
    // The first link names a file that exists, the others names not created here. Writing through
    // the last would create outside/missing, which is checked after the loop.
    const std::filesystem::path links[] = {outside / "victim", "../victim-nowhere",
                                           outside / "missing"};
    for (const auto& link : links) {
        // Clears the regular file left by the previous round, since create_symlink fails on a name
        // in use. Removing nothing, as in the first round, is no error.
        std::filesystem::remove(project / "tally.yaml");
        std::filesystem::create_symlink(link, project / "tally.yaml");
        VelkbraxFileRW store;
        ASSERT_TRUE(store.write(project / "tally.yaml", "manifest", true)) << link;
        EXPECT_FALSE(std::filesystem::is_symlink(project / "tally.yaml")) << link;
        EXPECT_EQ(project.get("tally.yaml"), "manifest") << link;
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(project.path()), {}), 1)
            << link;
    }
    EXPECT_EQ(outside.get("victim"), "keep me");
    EXPECT_FALSE(std::filesystem::exists(outside / "missing"));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(outside.path()), {}), 1);
}

// A write killed before its rename leaves its temporary file; the next write of the name
// removes those nobody holds, and nothing else.
TEST(FileStore, WriteRemovesTemporaryFilesOfDeadWrites) {
    TempDir dir;
    const std::vector<std::string> stale = {".tally.yaml.0123456789ab.tmp",
                                            ".tally.yaml.ffffffffffff.tmp"};
    // Each name breaks the pattern in one place: uppercase digits, eleven digits instead of
    // twelve, another target, no digits, no leading dot.
    const std::vector<std::string> kept = {
        ".tally.yaml.0123456789AB.tmp", // not of the pattern
        ".tally.yaml.0123456789a.tmp",  ".tally.json.0123456789ab.tmp", ".tally.yaml.tmp",
        "tally.yaml.0123456789ab.tmp",
    };
    for (const auto& name : stale) {
        dir.put(name, "torn");
    }
    for (const auto& name : kept) {
        dir.put(name, "other");
    }
    // Has the prefix and suffix of a stale file but is still held, like a write in progress, so it
    // must stay in scope until the last check.
    auto live = velk::support::TempFile::create(dir.path(), ".tally.yaml.", ".tmp");
    ASSERT_TRUE(live);
    VelkbraxFileRW store;
    ASSERT_TRUE(store.write(dir / "tally.yaml", "manifest", true));
    EXPECT_EQ(dir.get("tally.yaml"), "manifest");
    for (const auto& name : stale) {
        EXPECT_FALSE(std::filesystem::exists(dir / name)) << name;
    }
    for (const auto& name : kept) {
        EXPECT_EQ(dir.get(name), "other") << name;
    }
    EXPECT_TRUE(std::filesystem::exists(live->path()));
}

TEST(FileStore, FoldersAndAbsolutePaths) {
    TempDir dir;
    std::filesystem::create_directories(dir / "sub/sub");
    dir.put("sub/velk.brax", "text");
    VelkbraxFileRW store;
    EXPECT_EQ(store.current_dir(), std::nullopt);
    ASSERT_TRUE(store.set_current_dir(dir.path()));
    ASSERT_TRUE(store.set_current_dir("sub"));
    // Resolved against the folder set just before, so the two steps end in sub/sub; resolved from
    // the first folder, both would end in sub.
    ASSERT_TRUE(store.set_current_dir("sub"));
    // The store reports paths with links resolved, so the expected ones need the same in case the
    // temporary folder is reached through a link.
    const std::string canonical = std::filesystem::canonical(dir.path()).string();
    EXPECT_EQ(store.current_dir(), canonical + "/sub/sub");

    auto failed = store.set_current_dir("missing");
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().as<VelkbraxError::ReadError>()->path, "missing");
    EXPECT_EQ(store.current_dir(), canonical + "/sub/sub");

    EXPECT_EQ(store.absolute_path("../velk.brax"), canonical + "/sub/velk.brax");
    EXPECT_EQ(store.read_velk_brax("../velk.brax"), "text");
    auto missing = store.read_velk_brax("velk.brax");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().as<VelkbraxError::ReadError>()->path, "velk.brax");
    // Here the error holds the resolved path, while the one for the missing file repeats the
    // argument.
    auto folder = store.read_velk_brax("..");
    ASSERT_FALSE(folder);
    EXPECT_EQ(folder.error().as<VelkbraxError::ReadError>()->path, canonical + "/sub");
    store.reset_current_dir();
    EXPECT_EQ(store.current_dir(), std::nullopt);
}

TEST(MemoryStore, KeysAndLookups) {
    // A relative path gains ./ unless it already starts with ./ or ../, and an absolute one is
    // unchanged. A lone dot has no slash, so it gains the prefix too.
    const std::pair<const char*, const char*> keys[] = {
        {"src/a.velk", "./src/a.velk"},
        {"./a.velk", "./a.velk"},
        {"../a.velk", "../a.velk"},
        {"", "./"},
        {".", "./."},
        {"/abs/a", "/abs/a"},
    };
    for (const auto& [path, key] : keys) {
        EXPECT_EQ(memory_path(path), key) << path;
    }
    VelkbraxMemoryRW store;
    // Written texts are kept apart from added ones: this write succeeds, yet reading fails until
    // add supplies the text.
    ASSERT_TRUE(store.write("velk.brax", "written", false));
    auto lookup = store.read_velk_brax("velk.brax");
    ASSERT_FALSE(lookup);
    EXPECT_EQ(lookup.error(), VelkbraxError(VelkbraxError::ReadError{"./velk.brax", "not found"}));
    store.add("velk.brax", "added");
    EXPECT_EQ(store.read_velk_brax("velk.brax"), "added");
    EXPECT_EQ(store.write("velk.brax", "again", false).error(),
              VelkbraxError(VelkbraxError::FileExists{"velk.brax"}));
    EXPECT_TRUE(store.write("velk.brax", "again", true));
    EXPECT_EQ(store.absolute_path("x/y"), "x/y");
    EXPECT_EQ(store.current_dir(), std::nullopt);
    // Unlike the file store, this one accepts a folder that does not exist.
    ASSERT_TRUE(store.set_current_dir("any/thing"));
    EXPECT_EQ(store.current_dir(), "any/thing");
}

// Both stores write a text given in pieces as the pieces in order, new or replacing.
TEST(Stores, TextInPieces) {
    // Called afresh for each write, so it must yield the same pieces every time. The empty piece
    // must not end the text.
    const velk::support::TextPieces pieces = [](const velk::support::TextSink& put) {
        for (const char* piece : {"one ", "", "two ", "three"}) {
            put(piece);
        }
    };
    TempDir dir;
    VelkbraxFileRW files;
    VelkbraxMemoryRW memory;
    // The first round creates the files and the second replaces them; appending would leave the
    // text twice.
    for (bool overwrite : {false, true}) {
        ASSERT_TRUE(files.write_pieces(dir / "m.json", pieces, overwrite)) << overwrite;
        EXPECT_EQ(dir.get("m.json"), "one two three") << overwrite;
        ASSERT_TRUE(memory.write_pieces("m.json", pieces, overwrite)) << overwrite;
        EXPECT_EQ(memory.files().at("m.json"), "one two three") << overwrite;
    }
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

TEST(MemoryStore, SourceDiscovery) {
    VelkbraxMemoryRW store;
    store.add("b.velk", "velk main\n");
    // Found from the top folder as well: this store searches subfolders, which the file store
    // leaves alone, and returns the bare name a.velk.
    store.add("deep/x/a.velk", "velk main\n");
    store.add("c.velk", "velk asset main\n");
    store.add("p.velk", "velk package main\n");
    store.add("other/velk.txt", "velk main\n");
    // Keeps its absolute key, which is not under the ./ of a relative manifest, so the search
    // misses it.
    store.add("/abs/z.velk", "velk main\n");
    auto files = store.source_files(manifest_at("velk.brax"), "main", false);
    ASSERT_TRUE(files);
    EXPECT_EQ(*files, (SourceFiles{{"a.velk", "velk main\n"}, {"b.velk", "velk main\n"}}));
    EXPECT_EQ(*store.source_files(manifest_at("velk.brax"), "main", true),
              (SourceFiles{{"p.velk", "velk package main\n"}}));
    EXPECT_EQ(store.source_files(manifest_at("deep/velk.brax"), "main", false)->size(), 1u);
}

} // namespace
} // namespace velkbrax
