// The manifests of the compiler's fixture projects: JSON to zorn to JSON unchanged, in each
// code form; YAML back to the same manifest; every code form converted into every other.

#include <algorithm>
#include <filesystem>
#include <string>
#include <variant>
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

// One compiled fixture project. The result is kept whole because the tests make manifests from it
// repeatedly, once per code format.
struct Project {
    fs::path dir;
    codegen::CodegenResult result;
    // Stays 0.8.0 where the project's target names no version.
    Version version = Version::V0_8_0;
};

// Compiles every project of the corpus once.
const std::vector<Project>& corpus() {
    // Filled on the first call and shared by later ones, so a project that fails to compile is
    // reported in the test that calls first and is missing from the list for the others.
    static const std::vector<Project> projects = [] {
        std::vector<fs::path> dirs;
        for (const auto& entry : fs::directory_iterator(fs::path(VELK_CORPUS_DIR) / "ok")) {
            dirs.push_back(entry.path());
        }
        // Directory iteration has no specified order; sorting gives the same project order on each
        // run.
        std::sort(dirs.begin(), dirs.end());
        std::vector<Project> out;
        for (const auto& dir : dirs) {
            velkbrax::VelkbraxFileRW store;
            auto brax = velkbrax::VelkBrax::read(store, dir);
            // An ASSERT macro returns no value and would not compile in this lambda, so EXPECT
            // records the failure and the project is skipped. The streamed error is evaluated only
            // when the check fails.
            EXPECT_TRUE(brax) << dir << ": " << brax.error().to_string();
            if (!brax) {
                continue;
            }
            auto files = brax->velk_files(store);
            EXPECT_TRUE(files) << dir << ": " << files.error().to_string();
            if (!files) {
                continue;
            }
            codegen::UlvoCodegen codegen;
            const auto loaded = velkbrax::Project::load(store, *brax, *files, "");
            auto result = codegen.run(*files, loaded, *brax);
            EXPECT_TRUE(result) << dir << ": " << result.error().message();
            if (!result) {
                continue;
            }
            Project p{dir, std::move(*result)};
            if (brax->target && brax->target->ulvo.version) {
                p.version = version_try_from(*brax->target->ulvo.version).value();
            }
            out.push_back(std::move(p));
        }
        return out;
    }();
    return projects;
}

Manifest generate(const Project& p, velkbrax::BinFormat format) {
    // The span holds exactly one result, since generate_from refuses none or several. This
    // overload copies the compiled functions, which leaves p usable for the next format. After a
    // failure the caller gets an empty manifest.
    auto made = Manifest::generate_from(std::span(&p.result, 1), format, p.version);
    EXPECT_TRUE(made) << made.error().message();
    return made ? std::move(*made) : Manifest{};
}

TEST(CorpusRoundTrip, JsonZornJson) {
    // With an empty corpus the loop would pass without checking a thing.
    ASSERT_FALSE(corpus().empty());
    for (const auto& p : corpus()) {
        SCOPED_TRACE(p.dir.string());
        for (auto format : velkbrax::kBinFormats) {
            const std::string json = generate(p, format).to_json();
            auto read = Manifest::from_json(json);
            ASSERT_TRUE(read) << read.error().to_string();
            // The zorn is made from the manifest read from JSON, not from the generated one, so a
            // loss in either reader shows in the last comparison.
            auto hex = read->to_zorn();
            ASSERT_TRUE(hex) << hex.error().to_string();
            auto back = Manifest::from_zorn(*hex);
            ASSERT_TRUE(back) << back.error().to_string();
            EXPECT_EQ(back->to_json(), json);
        }
    }
}

TEST(CorpusRoundTrip, YamlReadsBackTheSameManifest) {
    for (const auto& p : corpus()) {
        SCOPED_TRACE(p.dir.string());
        for (auto format : velkbrax::kBinFormats) {
            const Manifest made = generate(p, format);
            auto yaml = made.to_yaml();
            ASSERT_TRUE(yaml) << yaml.error().to_string();
            auto read = Manifest::from_yaml(*yaml);
            ASSERT_TRUE(read) << read.error().to_string() << "\n" << *yaml;
            // Texts are compared, not manifests: the generated one also holds compiled functions,
            // which the JSON text does not carry.
            EXPECT_EQ(read->to_json(), made.to_json());
            EXPECT_EQ(read->to_yaml().value(), *yaml);
        }
    }
}

// A manifest read back in one code form and converted to another is the manifest generated in
// that form. A routine without code keeps its form ("0x" is too short to decode into bytes),
// except that assembly decodes the "0x" into no bytes and so ends with every form empty.
TEST(CorpusRoundTrip, CodeFormsConvertIntoEachOther) {
    for (const auto& p : corpus()) {
        SCOPED_TRACE(p.dir.string());
        for (auto from : velkbrax::kBinFormats) {
            const Manifest source = generate(p, from);
            for (auto to : velkbrax::kBinFormats) {
                // Read anew for each target, since the conversion changes the manifest in place.
                auto read = Manifest::from_json(source.to_json());
                ASSERT_TRUE(read) << read.error().to_string();
                auto converted = read->convert_ulvo_instruct(to);
                ASSERT_TRUE(converted) << converted.error().message();
                Manifest expected = generate(p, to);
                for (std::size_t i = 0; i < expected.elements.size(); ++i) {
                    auto* r = std::get_if<Routine>(&expected.elements[i].value);
                    // Without code, generated and converted forms differ: from HEX to BIN the
                    // converted routine keeps "0x" where the generated one is empty, and from BIN
                    // to HEX it stays empty where the generated one has "0x". Index i names the
                    // same routine in both manifests, as both come from one result.
                    if (r && r->executes.instructions.empty()) {
                        r->executes = to == velkbrax::BinFormat::ASM
                                          ? UlvoInstructions{}
                                          : std::get<Routine>(source.elements[i].value).executes;
                    }
                }
                EXPECT_EQ(read->to_json(), expected.to_json())
                    << static_cast<int>(from) << " to " << static_cast<int>(to);
            }
        }
    }
}

} // namespace
} // namespace ulvo::manifest
