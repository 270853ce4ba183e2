// The session against the in-process engine: a command sequence compared as displays, random
// lines that must never bring the session down, and storage keys as the runtime derives them.
#include <random>

#include <gtest/gtest.h>

#include "compiler/velkbrax/rw/memory_rw.h"
#include "compiler/velkbrax/velkbrax.h"
#include "lab_text.h"
#include "session_fixture.h"
#include "support/digest.h"
#include "ulvo/engine/engine.h"
#include "ulvo/runtime/common/storage_key.h"
#include "velklab/parser/parse.h"
#include "velklab/src/exec_env.h"
#include "velklab/src/storagekey.h"

namespace velklab {
namespace {

using namespace velklab::testing;

const std::string kCounterSource = "velk p\n\nstate logic:\n    count U64\n\n"
                                   "endpoint deploy Init():\n    pass\n\n"
                                   "endpoint invoke Run():\n    memory n U64 = 5\n";
// A logic whose one event carries the running total as its only topic after the name.
const std::string kEventSource = "velk p\n\nevent Counted:\n    topic total U64\n\n"
                                 "state logic:\n    total U64\n\n"
                                 "endpoint deploy Init():\n    mutate 0 -> p.Logic.total\n\n"
                                 "endpoint invoke dynamic Count(by U64):\n    memory now U64\n"
                                 "    mutate current <- p.Logic.total:\n        current += by\n"
                                 "        now = current\n    emit Counted{total: now}\n";

struct EngineLab {
    std::unique_ptr<ExecutionEnvironment> env;
    std::string manifest_hex;

    explicit EngineLab(const std::string& source = kCounterSource) {
        auto files = std::make_unique<velkbrax::VelkbraxMemoryRW>();
        files->add("./p/velk.brax", kBrax);
        files->add("./p/p.velk", source);
        auto project = velkbrax::VelkBrax::read(*files, "./p");
        env = std::make_unique<ExecutionEnvironment>(
            "main", std::make_unique<ulvo::engine::Engine>(), std::move(files),
            std::make_unique<NoOpStorage>());
        if (project) {
            if (auto hex = env->compile_velkbrax(*project)) {
                manifest_hex = *hex;
            }
        }
    }
    tl::expected<ActionSchema, LabError> run(std::string_view line) {
        auto cmd = parse(line);
        if (!cmd) {
            return tl::unexpected(LabError::message(cmd.error()));
        }
        return env->router(std::move(*cmd));
    }
    std::string shown(std::string_view line) {
        auto r = run(line);
        return r ? r->display() : r.error().display();
    }
};

TEST(LabEngineSession, ASequenceOfCommands) {
    EngineLab lab;
    ASSERT_FALSE(lab.manifest_hex.empty());

    const std::string registered = lab.shown("register al");
    auto al = lab.env->cache_user_address("al");
    ASSERT_TRUE(al) << registered;
    EXPECT_EQ(registered,
              "user " + green("al") + " registered with address: " + green(al->to_string()));
    EXPECT_EQ(lab.shown("register al"), red("user already exists: al"));

    const std::string sender = "default " + G + "sender" + Z + " is set to " + G + "al" + Z;
    EXPECT_EQ(lab.shown("set default.sender al"), sender);
    EXPECT_EQ(lab.env->kind("al"), Kind::Sender);
    EXPECT_EQ(lab.shown("get default.sender"), sender);

    const std::string compiled =
        lab.shown("compile Coin from manifest (0x" + lab.manifest_hex + ")");
    auto id = lab.env->cache_logic_id("Coin");
    ASSERT_TRUE(id) << compiled;
    EXPECT_TRUE(compiled.starts_with("logic " + G + "'Coin'" + Z + " [" +
                                     id->identifier().to_string() + "] compiled with " + G))
        << compiled;
    EXPECT_EQ(lab.env->cache_get_enc_manifest("Coin")->to_string(), "0x" + lab.manifest_hex);

    const std::string details = lab.shown("get Coin");
    EXPECT_TRUE(details.starts_with("===== [ " + G + "Coin" + Z +
                                    " ] [Address: " + id->identifier().to_string() + "]\n"))
        << details;
    EXPECT_NE(details.find("invoke Run()"), std::string::npos) << details;

    const std::string granted =
        lab.shown("grant storage_mutate to callers(any) origins(al) through Coin as al");
    EXPECT_EQ(granted, G + "storage_mutate" + Z + " granted through logic " + G + "Coin" + Z +
                           " on " + G + "al" + Z);
    EXPECT_EQ(lab.shown("get events"), red("No events found"));
    EXPECT_EQ(lab.shown("set x 10"), G + "x" + Z + ": 10");
    EXPECT_EQ(lab.shown("wipe x"), red("x var wiped!"));
    EXPECT_EQ(lab.shown("wipe Coin"), green("Logic Wiped!"));
    EXPECT_EQ(lab.env->kind("Coin"), std::nullopt);
    EXPECT_EQ(lab.shown("wipe users"), green("All Users Wiped !!!"));
    EXPECT_EQ(lab.env->kind("al"), std::nullopt);
}

// The lab numbers the topics of a query from the first one after the event's name hash, the
// engine counts from the name hash: both must agree on which topic a list position means.
TEST(LabEngineSession, EventQueriesFindWhatTheEngineStored) {
    EngineLab lab(kEventSource);
    ASSERT_FALSE(lab.manifest_hex.empty());
    (void)lab.run("register al");
    (void)lab.run("set default.sender al");
    (void)lab.run("compile Coin from manifest (0x" + lab.manifest_hex + ")");
    ASSERT_TRUE(lab.env->cache_logic_id("Coin"));
    ASSERT_TRUE(lab.shown("deploy Coin.Init()").starts_with("Execution Complete!"));
    const std::string counted = lab.shown("invoke Coin.Count(by: 2)");
    ASSERT_NE(counted.find("Execution Logs:"), std::string::npos) << counted;

    const std::string none = red("No events found");
    struct Case {
        std::string line;
        bool found;
    } cases[] = {
        {"get events", true},
        {"get events.Counted", true},
        {"get events.Other", false},
        {"get events from Coin on Coin", true},
        {"get events from al", false},
        {"get events with {2}", true},
        {"get events with {*}", true},
        {"get events with {3}", false},
        {"get events with {*, 2}", false},
        {"get events.Counted from Coin with {2}", true},
    };
    for (const auto& c : cases) {
        const std::string shown = lab.shown(c.line);
        if (c.found) {
            EXPECT_TRUE(shown.starts_with("Event No. " + green("0"))) << c.line << ": " << shown;
            EXPECT_EQ(shown.find("Event No. " + green("1")), std::string::npos) << c.line;
        } else {
            EXPECT_EQ(shown, none) << c.line;
        }
    }
}

TEST(LabEngineSession, RandomLinesNeverBringItDown) {
    EngineLab lab;
    (void)lab.run("register al");
    (void)lab.run("compile Coin from manifest (0x" + lab.manifest_hex + ")");
    const std::vector<std::string> words = {"get",
                                            "set",
                                            "wipe",
                                            "users",
                                            "logics",
                                            "engines",
                                            "register",
                                            "compile",
                                            "errdecode",
                                            "storagekey",
                                            "invoke",
                                            "deploy",
                                            "enlist",
                                            "create",
                                            "docencode",
                                            "docdecode",
                                            "observe",
                                            "grant",
                                            "storage_mutate",
                                            "default",
                                            "events",
                                            "sender",
                                            "basefuel",
                                            "from",
                                            "of",
                                            "on",
                                            "with",
                                            "as",
                                            "fuel",
                                            "manifest",
                                            "velk",
                                            "through",
                                            "to",
                                            "callers",
                                            "origins",
                                            "any",
                                            "idx",
                                            "fld",
                                            "key",
                                            "builtin",
                                            "Log",
                                            ".",
                                            ",",
                                            "(",
                                            ")",
                                            "{",
                                            "}",
                                            "*",
                                            "/",
                                            "al",
                                            "Coin",
                                            "Logic",
                                            "Sender",
                                            "count",
                                            "Run",
                                            "Init",
                                            "0x",
                                            "0x0a",
                                            "0xzz",
                                            "0X1",
                                            "7",
                                            "+3",
                                            "-1",
                                            "255",
                                            "256",
                                            "a?b",
                                            "x#y",
                                            "\"q\"",
                                            "read",
                                            "write",
                                            "none",
                                            "String(\"k\")",
                                            "(x: 1)",
                                            "()",
                                            "(1, 2)",
                                            "(to: al)"};
    std::mt19937 rng(20261216);
    std::uniform_int_distribution<std::size_t> pick(0, words.size() - 1);
    std::uniform_int_distribution<int> length(1, 8);
    int routed = 0;
    for (int i = 0; i < 600; ++i) {
        std::string line;
        for (int n = length(rng); n > 0; --n) {
            line += words[pick(rng)];
            if (rng() % 3 != 0) {
                line += ' ';
            }
        }
        auto cmd = parse(line);
        if (!cmd) {
            continue;
        }
        ++routed;
        auto r = lab.env->router(std::move(*cmd));
        // either way the result prints
        EXPECT_FALSE((r ? r->display() : r.error().display()).empty() && !r) << line;
    }
    EXPECT_GT(routed, 10); // most random lines are refused by the grammar
}

TEST(LabEngineSession, StorageKeysAgreeWithTheRuntime) {
    namespace rt = ulvo::runtime;
    auto runtime_key = [](std::uint8_t slot, const std::vector<StorageKeyElementUlvo>& steps) {
        std::vector<rt::KeyStep> out;
        for (const auto& s : steps) {
            if (const auto* a = std::get_if<ArrayIndex>(&s)) {
                out.push_back(rt::ArrayIndex{a->index});
            } else if (const auto* f = std::get_if<ClassField>(&s)) {
                out.push_back(rt::ClassField{f->slot});
            } else {
                rt::MapKey m{};
                auto digest = velk::support::blake2b_256(std::get<MapKey>(s).bytes);
                std::copy(digest.begin(), digest.end(), m.hash.begin());
                out.push_back(m);
            }
        }
        return rt::NewKey(slot, out).to_be32();
    };
    auto map = [](std::string_view text) { return MapKey{map_key_bytes(text, {})}; };
    const std::vector<std::pair<std::uint8_t, std::vector<StorageKeyElementUlvo>>> cases = {
        {0, {}},
        {255, {}},
        {3, {ArrayIndex{0}}},
        {3, {ArrayIndex{UINT64_MAX}}},
        {1, {ClassField{255}}},
        {2, {map("7")}},
        {2, {map("bob"), ClassField{1}, ArrayIndex{4}}},
        {9, {map("0x10"), map("-5"), ArrayIndex{2}, ClassField{0}}},
    };
    for (const auto& [slot, steps] : cases) {
        EXPECT_EQ(generate_storage_key(slot, steps).to_be_bytes(), runtime_key(slot, steps))
            << int(slot) << " with " << steps.size() << " steps";
    }
}

} // namespace
} // namespace velklab
