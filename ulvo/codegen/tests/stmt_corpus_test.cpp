// Every project of the corpus compiles end to end; a project with an "errors.txt" fails with
// exactly the located errors it lists.

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "compiler/velkbrax/rw/file_rw.h"
#include "compiler/velkbrax/velkbrax.h"
#include "ulvo/codegen/driver/driver.h"

using namespace ulvo::codegen;
namespace fs = std::filesystem;

namespace {

// Collects the projects of both groups; a directory counts when it holds velk.brax. The group name
// is not passed on, because the presence of errors.txt decides later which outcome a project must
// have.
std::vector<fs::path> projects() {
    std::vector<fs::path> out;
    for (const char* group : {"ok", "fail"}) {
        const fs::path root = fs::path(VELK_CORPUS_DIR) / group;
        for (const auto& entry : fs::directory_iterator(root)) {
            if (fs::exists(entry.path() / "velk.brax")) {
                out.push_back(entry.path());
            }
        }
    }
    // Directory iteration order is unspecified, so sorting keeps the order of the run stable.
    std::sort(out.begin(), out.end());
    return out;
}

std::string trimmed(std::string text) {
    // Drops newlines and spaces at the end, so a final newline in errors.txt does not upset the
    // comparison; newlines between errors stay.
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) {
        text.pop_back();
    }
    return text;
}

TEST(Corpus, EveryProjectCompilesOrFailsAsListed) {
    const auto all = projects();
    // With an empty corpus the loop below would pass without checking a project.
    ASSERT_FALSE(all.empty());
    for (const auto& dir : all) {
        SCOPED_TRACE(dir.string());
        velkbrax::VelkbraxFileRW store;
        auto manifest = velkbrax::VelkBrax::read(store, dir);
        ASSERT_TRUE(manifest) << manifest.error().to_string();
        auto files = manifest->velk_files(store);
        ASSERT_TRUE(files) << files.error().to_string();
        UlvoCodegen codegen;
        const auto loaded = velkbrax::Project::load(store, *manifest, *files, "");
        auto result = codegen.run(*files, loaded, *manifest);
        const fs::path expected = dir / "errors.txt";
        if (!fs::exists(expected)) {
            ASSERT_TRUE(result) << result.error().message();
            EXPECT_FALSE(result->functions.entries.empty());
            continue;
        }
        auto text = velkbrax::read_text_file(expected);
        ASSERT_TRUE(text) << text.error();
        ASSERT_FALSE(result) << "compiled, expected: " << *text;
        // The whole text is compared, so an extra, missing or reordered error fails the project.
        EXPECT_EQ(result.error().message(), trimmed(*text));
    }
}

} // namespace
