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
const std::string kPackage = "[package]\nname = \"pkg\"\nversion = \"1\"\nlicense = []\n"
                             "repository = \"\"\nauthors = []\n";

// Runs a block with the process's working folder set to `dir`, restoring it afterwards.
class InFolder {
public:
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
        return r ? VelkbraxError(VelkbraxError::MissingModule{}) : r.error();
    };
    EXPECT_EQ(error_of("[velk]\nversion = \"1\"\n"), VelkbraxError(VelkbraxError::MissingModule{}));
    EXPECT_EQ(error_of(kModule + kPackage).to_string(),
              "Invalid module name velk.brax file can't have both [module] and [package] sections");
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
    EXPECT_EQ(e->path, folder);
    EXPECT_EQ(e->message, "Read error `" + (dir / "nothing/velk.brax").string() +
                              "`: No such file or directory");

    InFolder in(dir.path());
    auto empty = VelkBrax::read(store, "");
    ASSERT_FALSE(empty);
    EXPECT_EQ(empty.error().to_string().rfind("Read error ``: ", 0), 0u);
}

TEST(ReadManifest, RecordsTheAbsolutePath) {
    TempDir dir;
    std::filesystem::create_directory(dir / "proj");
    dir.put("proj/velk.brax", kModule);
    VelkbraxFileRW store;
    ASSERT_TRUE(store.set_current_dir(dir.path()));
    auto r = VelkBrax::read(store, "proj");
    ASSERT_TRUE(r) << r.error().to_string();
    const auto canonical = std::filesystem::canonical(dir / "proj");
    EXPECT_EQ(r->file_path, (canonical / "velk.brax").string());
    EXPECT_EQ(r->folder(), canonical.string());
}

TEST(WriteManifest, NewThenReplace) {
    TempDir dir;
    InFolder in(dir.path());
    VelkbraxFileRW store;
    auto m = VelkBrax::new_("demo", false);
    ASSERT_TRUE(m->write(store, false));
    const std::string absolute = (std::filesystem::canonical(dir.path()) / "velk.brax").string();
    EXPECT_EQ(m->file_path, absolute);
    EXPECT_EQ(dir.get("velk.brax"), to_toml(*m));

    auto again = VelkBrax::new_("other", false);
    auto refused = again->write(store, false);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), VelkbraxError(VelkbraxError::FileExists{"./velk.brax"}));
    EXPECT_EQ(again->file_path, "./velk.brax");

    m->module->name = "renamed";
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
    EXPECT_EQ(m->write(store, false).error(),
              VelkbraxError(VelkbraxError::FileExists{"./velk.brax"}));
}

tl::expected<VelkFile, LexicalError> refuse_broken(std::string_view text) {
    if (text.find("broken") != std::string_view::npos) {
        return tl::unexpected(LexicalError{"unexpected token"});
    }
    return VelkFile{"", std::string(text)};
}

TEST(VelkFiles, ParsesEveryFoundFile) {
    VelkbraxMemoryRW store;
    auto m = *VelkBrax::try_from(kModule);
    m.file_path = "velk.brax";
    EXPECT_EQ(m.velk_files(store).error(), VelkbraxError(VelkbraxError::NoFiles{"demo"}));

    store.add("b.velk", "velk demo\n");
    store.add("a.velk", "velk demo\nok\n");
    auto files = m.velk_files(store, refuse_broken);
    ASSERT_TRUE(files);
    ASSERT_EQ(files->size(), 2u);
    EXPECT_EQ((*files)[0].file_name, "a.velk");
    EXPECT_EQ((*files)[1].file_name, "b.velk");

    store.add("d.velk", "velk demo broken\n");
    store.add("c.velk", "velk demo\nbroken\n");
    auto failed = m.velk_files(store, refuse_broken);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(),
              VelkbraxError(VelkbraxError::LexicalErrors{
                  {{"c.velk", {"unexpected token"}}, {"d.velk", {"unexpected token"}}}}));
}

TEST(VelkFiles, ChoosesTheName) {
    VelkbraxMemoryRW store;
    store.add("a.velk", "velk demo\n");
    store.add("p.velk", "velk package pkg\n");
    auto both = *VelkBrax::try_from(kModule + kPackage);
    both.file_path = "velk.brax";
    auto files = both.velk_files(store);
    ASSERT_TRUE(files);
    ASSERT_EQ(files->size(), 1u);
    EXPECT_EQ(files->front().file_name, "a.velk");

    auto package = *VelkBrax::try_from("[velk]\nversion = \"1\"\n" + kPackage);
    package.file_path = "velk.brax";
    EXPECT_EQ(package.velk_files(store)->front().file_name, "p.velk");

    auto neither = *VelkBrax::try_from("[velk]\nversion = \"1\"\n");
    EXPECT_EQ(neither.velk_files(store).error(), VelkbraxError(VelkbraxError::MissingModule{}));
}

} // namespace
} // namespace velkbrax
