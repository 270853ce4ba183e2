// The manifests of the compiler's fixture projects: JSON to zorn to JSON unchanged, in each
// code form.

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "compiler/velkbrax/formats.h"
#include "compiler/velkbrax/rw/file_rw.h"
#include "compiler/velkbrax/velkbrax.h"
#include "ulvo/codegen/driver/driver.h"
#include "ulvo/manifest/manifest.h"
#include "ulvo/version/version.h"

namespace ulvo::manifest {
namespace {

namespace fs = std::filesystem;

TEST(CorpusRoundTrip, JsonZornJson) {
    std::vector<fs::path> projects;
    for (const auto& entry : fs::directory_iterator(fs::path(VELK_CORPUS_DIR) / "ok")) {
        projects.push_back(entry.path());
    }
    std::sort(projects.begin(), projects.end());
    ASSERT_FALSE(projects.empty());
    for (const auto& dir : projects) {
        SCOPED_TRACE(dir.string());
        velkbrax::VelkbraxFileRW store;
        auto brax = velkbrax::VelkBrax::read(store, dir);
        ASSERT_TRUE(brax) << brax.error().to_string();
        auto files = brax->velk_files(store);
        ASSERT_TRUE(files) << files.error().to_string();
        codegen::UlvoCodegen codegen;
        auto result = codegen.run(*files, store, *brax, "");
        ASSERT_TRUE(result) << result.error().message();
        Version version = Version::V0_8_0;
        if (brax->target && brax->target->ulvo.version) {
            version = version_try_from(*brax->target->ulvo.version).value();
        }
        for (auto format : velkbrax::kBinFormats) {
            auto made = Manifest::generate_from(std::span(&*result, 1), format, version);
            ASSERT_TRUE(made) << made.error().message();
            const std::string json = made->to_json();
            auto read = Manifest::from_json(json);
            ASSERT_TRUE(read) << read.error().to_string();
            auto hex = read->to_zorn();
            ASSERT_TRUE(hex) << hex.error().to_string();
            auto back = Manifest::from_zorn(*hex);
            ASSERT_TRUE(back) << back.error().to_string();
            EXPECT_EQ(back->to_json(), json);
        }
    }
}

} // namespace
} // namespace ulvo::manifest
