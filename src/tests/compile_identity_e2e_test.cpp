// What `velklang compile` writes and prints for the fixture projects, byte for byte against
// the recorded files under src/tests/golden/: the manifest in each format, the instruction
// listings, the --ast document and the errors of the projects that fail. Run with
// VELK_RECORD_GOLDEN=1 to record them anew after an intended change.
#include <cstdlib>
#include <regex>
#include <set>

#include <gtest/gtest.h>

#include "bench/compile_project.h"
#include "src/tests/run_velklang.h"

using namespace velk_e2e;

namespace {

const fs::path kSource = VELK_SOURCE_DIR;
const fs::path kGolden = kSource / "src/tests/golden";

struct Fixture {
    std::string name;
    // The folder copied whole, so that relative imports between its projects still resolve,
    // and the project inside it.
    fs::path root;
    fs::path project;
};

std::vector<Fixture> fixtures() {
    const fs::path corpus = kSource / "ulvo/codegen/tests/corpus";
    const fs::path semantics = kSource / "src/tests/fixtures/semantics";
    std::vector<Fixture> out{{"tally", kSource / "examples", "tally"}};
    for (const auto* group : {"ok", "fail"}) {
        std::set<std::string> names;
        for (const auto& e : fs::directory_iterator(corpus / group)) {
            names.insert(e.path().filename().string());
        }
        for (const auto& n : names) {
            out.push_back({"corpus_" + n, corpus, fs::path(group) / n});
        }
    }
    out.push_back({"corpus_mathlib", corpus, "packages/mathlib"});
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(semantics)) {
        names.insert(e.path().filename().string());
    }
    for (const auto& n : names) {
        out.push_back({"semantics_" + n, semantics, n});
    }
    return out;
}

// The log lines with their time stamps removed and the temporary folder named "<tmp>", the
// other lines as they are.
std::string untimed(const std::string& text, const fs::path& tmp) {
    static const std::regex stamp("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d ");
    const std::string folder = tmp.string();
    std::string out;
    for (auto l : lines(text)) {
        for (std::size_t at; (at = l.find(folder)) != std::string::npos;) {
            l.replace(at, folder.size(), "<tmp>");
        }
        out += std::regex_replace(l, stamp, "") + "\n";
    }
    return out;
}

// One run: the status, what it printed and the files it wrote into the project folder.
std::string record(const fs::path& tmp, const fs::path& dir, const std::string& args) {
    std::set<std::string> before;
    for (const auto& e : fs::directory_iterator(dir)) {
        before.insert(e.path().filename().string());
    }
    const auto r = velklang("compile " + args, "", dir);
    std::string out = "status " + std::to_string(r.status) + "\n== stdout\n" + untimed(r.out, tmp) +
                      "== stderr\n" + untimed(r.err, tmp);
    std::set<std::string> written;
    for (const auto& e : fs::directory_iterator(dir)) {
        if (!before.contains(e.path().filename().string())) {
            written.insert(e.path().filename().string());
        }
    }
    for (const auto& name : written) {
        out += "== file " + name + "\n" + slurp(dir / name);
        fs::remove_all(dir / name);
    }
    return out;
}

struct Run {
    const char* file;
    const char* args;
};

// Each manifest format with the project's code form, the other code forms in JSON, the
// listings with and without the optimizer, and the syntax tree.
const Run kRuns[] = {
    {"manifest.yaml.txt", "-f yaml"},       {"manifest.json.txt", "-f json"},
    {"manifest.zorn.txt", "-f zorn"},       {"manifest.bin.txt", "-f json -c bin"},
    {"manifest.hex.txt", "-f json -c hex"}, {"listing.txt", "--debug"},
    {"listing_o0.txt", "--debug -O 0"},     {"ast.txt", "--ast"},
};

class CompileIdentity : public ::testing::TestWithParam<Fixture> {};

TEST_P(CompileIdentity, OutputsMatchTheRecordedOnes) {
    const auto& f = GetParam();
    TempDir tmp("identity");
    fs::copy(f.root, tmp.path / "root", fs::copy_options::recursive);
    const fs::path dir = tmp.path / "root" / f.project;
    const bool recording = std::getenv("VELK_RECORD_GOLDEN") != nullptr;
    for (const auto& run : kRuns) {
        const std::string got = record(tmp.path, dir, run.args);
        const fs::path golden = kGolden / f.name / run.file;
        if (recording) {
            put(golden, got);
            continue;
        }
        ASSERT_TRUE(fs::exists(golden)) << golden;
        EXPECT_EQ(got, slurp(golden)) << f.name << ": compile " << run.args;
    }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, CompileIdentity, ::testing::ValuesIn(fixtures()),
                         [](const auto& info) { return info.param.name; });

// The generated project of the compile benchmarks, a module large enough to span many
// functions and registers: its JSON manifest and listing.
TEST(CompileIdentityLarge, GeneratedProjectMatchesTheRecordedOne) {
    TempDir tmp("identity_large");
    const auto project = velk::bench::project_source(240);
    put(tmp.path / "scale.velk", project.velk);
    put(tmp.path / "velk.brax", velk::bench::project_brax());
    const std::string got = record(tmp.path, tmp.path, "") + record(tmp.path, tmp.path, "--debug");
    const fs::path golden = kGolden / "generated" / "scale.txt";
    if (std::getenv("VELK_RECORD_GOLDEN") != nullptr) {
        put(golden, got);
        return;
    }
    ASSERT_TRUE(fs::exists(golden)) << golden;
    EXPECT_EQ(got, slurp(golden));
}

} // namespace
