// Logic creation from inline hex, manifest files and a compiled project, over project files
// kept in memory and a scripted engine.
#include <gtest/gtest.h>

#include "compiler/velkbrax/rw/memory_rw.h"
#include "compiler/velkbrax/velkbrax.h"
#include "fake_request.h"
#include "lab_text.h"
#include "manifest_fixture.h"
#include "session_fixture.h"
#include "support/hex.h"
#include "velklab/src/exec_env.h"

namespace velklab {
namespace {

using namespace velklab::testing;
namespace proto = ulvo::protocol;
using M = proto::HttpMethod;

const std::string kSource = "velk p\n\nendpoint invoke Run():\n    memory n U64 = 5\n";

struct ProjectLab {
    std::shared_ptr<Journal> journal = std::make_shared<Journal>();
    velkbrax::VelkbraxMemoryRW* files = nullptr;
    std::unique_ptr<ExecutionEnvironment> env;

    ProjectLab() {
        auto store = std::make_unique<velkbrax::VelkbraxMemoryRW>();
        files = store.get();
        env = std::make_unique<ExecutionEnvironment>("main", std::make_unique<FakeRequest>(journal),
                                                     std::move(store),
                                                     std::make_unique<NoOpStorage>());
    }
    std::string created() const {
        return R"({"status":"success","data":{"logic_id":")" + logic_id(0xc0).to_string() +
               R"(","consumed":9}})";
    }
};

std::string hex_of(const std::string& text) {
    return "0x" + velk::support::to_hex(
                      std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

std::string body(const std::string& encoding, const std::string& content) {
    return R"({"manifest":{"content":")" + content + R"(","encoding":")" + encoding +
           R"("},"name":"Coin"})";
}

TEST(LabLogics, ManifestFiles) {
    const auto manifest = fixture_manifest();
    const std::string json = manifest.to_json();
    const std::string yaml = *manifest.to_yaml();
    const std::string zorn = *manifest.to_zorn();
    struct Case {
        std::string file, path, text, encoding, content;
    } cases[] = {
        {"./token.json", "token.json", json, "JSON", hex_of(json)},
        {"./token.json", "\"token.json\"", json, "JSON", hex_of(json)},
        {"./TOKEN.JSON", "TOKEN.JSON", json, "JSON", hex_of(json)},
        {"./token.Yaml", "token.Yaml", yaml, "YAML", hex_of(yaml)},
        {"./token.yml", "token.yml", yaml, "YML", hex_of(yaml)},
        {"./token.zorn", "token.zorn", " " + zorn + "\n", "ZORN", "0x" + zorn},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        ProjectLab lab;
        lab.files->add(c.file, c.text);
        lab.journal->answers = {lab.created()};
        auto r = lab.env->create_logic("Coin", c.path, "");
        ASSERT_TRUE(r) << r.error().display();
        ASSERT_EQ(lab.journal->sent.size(), 1u);
        EXPECT_EQ(lab.journal->sent[0],
                  (Sent{"/logics", M::Post, body(c.encoding, c.content), kEnv}));
        // the cache holds the zorn form, whatever form was sent
        auto read = c.encoding == "JSON"   ? ulvo::manifest::Manifest::from_json(c.text).value()
                    : c.encoding == "ZORN" ? manifest
                                           : ulvo::manifest::Manifest::from_yaml(c.text).value();
        EXPECT_EQ(lab.env->cache_get_enc_manifest("Coin")->bytes, read.zornize());
        EXPECT_EQ(r->get_if<CreateLogic>()->context.logic_name, "Coin");
    }
}

TEST(LabLogics, RefusedBeforeSending) {
    struct Case {
        std::string name, manifest, velk, file, text, error;
    } cases[] = {
        {"Coin", "token.txt", "", "./token.txt", "x", red("Unsupported file format")},
        {"Coin", "token", "", "./token", "x", red("Unsupported file format")},
        {"Coin", ".json", "", "./.json", "{}", red("Unsupported file format")},
        {"Coin", "bad.json", "", "./bad.json", "{", {}},
        {"Coin", "gone.json", "", "", "",
         red("Failed to fetch file " +
             velkbrax::VelkbraxError(velkbrax::VelkbraxError::ReadError{"./gone.json", "not found"})
                 .to_string() +
             " manifest file_path gone.json")},
        {"Coin", "bad.zorn", "", "./bad.zorn", "zz\n", {}},
        // a relative name without a folder has no parent in a store that keeps paths as given
        {"Coin", "", "", "", "", red("Invalid velk.brax path parent")},
        {"Coin", "", "./none/velk.brax", "", "", {}},
        {"al", "0xab", "", "", "",
         red("var name al already used in Users. Please use another name")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.manifest + "|" + c.velk);
        ProjectLab lab;
        lab.env->cache_add_user("al", ident(1));
        if (!c.file.empty()) {
            lab.files->add(c.file, c.text);
        }
        auto r = lab.env->create_logic(c.name, c.manifest, c.velk);
        ASSERT_FALSE(r);
        if (!c.error.empty()) {
            EXPECT_EQ(r.error().display(), c.error);
        }
        EXPECT_TRUE(lab.journal->sent.empty());
    }
    ProjectLab lab;
    lab.files->add("./bad.json", "{");
    auto bad = lab.env->create_logic("Coin", "bad.json", "");
    EXPECT_EQ(bad.error().kind(), LabErrorKind::DeserializationError);
    EXPECT_TRUE(bad.error().first().starts_with("Failed to deserialize json manifest: "));
}

TEST(LabLogics, CompiledProject) {
    ProjectLab lab;
    lab.files->add("./p/velk.brax", kBrax);
    lab.files->add("./p/p.velk", kSource);
    lab.journal->answers = {lab.created(), lab.created()};
    auto project = velkbrax::VelkBrax::read(*lab.files, "./p");
    ASSERT_TRUE(project);
    auto hex = lab.env->compile_velkbrax(*project);
    ASSERT_TRUE(hex) << hex.error().display();
    auto m = ulvo::manifest::Manifest::from_zorn(*hex);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->zornize(), *velk::support::from_hex(*hex));

    auto r = lab.env->create_logic("Coin", "", "\"./p/velk.brax\"");
    ASSERT_TRUE(r) << r.error().display();
    EXPECT_EQ(lab.journal->sent[0].body, body("ZORN", "0x" + *hex));
    // "from manifest" with no path and a velk path given: the project wins
    ASSERT_TRUE(lab.env->cache_delete_logic("Coin"));
    ASSERT_TRUE(lab.env->create_logic("Coin", "0xab", "./p/velk.brax"));
    EXPECT_EQ(lab.journal->sent[1].body, body("ZORN", "0x" + *hex));
}

TEST(LabLogics, CompileRefusals) {
    ProjectLab lab;
    auto with = [&](std::string brax) {
        lab.files->add("./q/velk.brax", std::move(brax));
        lab.files->add("./q/p.velk", kSource);
        return velkbrax::VelkBrax::read(*lab.files, "./q");
    };
    std::string lower = kBrax;
    lower.replace(lower.find("\"ULVO\""), 6, "\"ulvo\"");
    auto p = with(lower);
    if (p && p->target && p->target->arch == "ulvo") {
        EXPECT_EQ(lab.env->compile_velkbrax(*p).error().display(),
                  red("FAILED to compile only ULVO target architecture is supported, requested "
                      "'ulvo'"));
    }
    auto bad_version = with(kBrax + "version = \"9.9.9\"\n");
    if (bad_version) { // the project reader may refuse the version itself
        auto refused = lab.env->compile_velkbrax(*bad_version);
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error().kind(), LabErrorKind::CompileFailed);
    }
    auto no_target = *with(kBrax);
    no_target.target.reset();
    EXPECT_EQ(lab.env->compile_velkbrax(no_target).error().display(),
              red("FAILED to compile no [target] section in the velk.brax file"));
}

TEST(LabLogics, AnswersThatCacheNothing) {
    for (const std::string& answer :
         {std::string(R"({"status":"success"})"), std::string(R"({"status":"failure"})")}) {
        ProjectLab lab;
        lab.journal->answers = {answer};
        auto r = lab.env->create_logic("Coin", "0xab12", "");
        ASSERT_TRUE(r);
        EXPECT_EQ(lab.env->kind("Coin"), std::nullopt);
        EXPECT_EQ(r->get_if<CreateLogic>()->context.logic_name.has_value(),
                  answer.find("success") != std::string::npos);
    }
}

} // namespace
} // namespace velklab
