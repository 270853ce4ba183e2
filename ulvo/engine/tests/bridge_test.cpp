// A logic compiled by the project's compiler, run through the real bridge: deployed and invoked
// through the environment, its disks written back, and the environment through a snapshot.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include <spdlog/sinks/ringbuffer_sink.h>
#include <spdlog/spdlog.h>
#include <unistd.h>

#include "compiler/velkbrax/formats.h"
#include "compiler/velkbrax/rw/file_rw.h"
#include "compiler/velkbrax/velkbrax.h"
#include "support/hex.h"
#include "support/log/log.h"
#include "ulvo/codegen/driver/driver.h"
#include "ulvo/engine/engine.h"
#include "ulvo/engine/tests/fixture.h"
#include "ulvo/execute/run.h"

namespace ulvo::engine {
namespace {

using namespace testing;
using execute::IxnKind;

std::string read_text(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A fixture project compiled for the engine its velk.brax names, or for `engine` from a copy
// of it whose target names that engine instead (for 0.3.2 in that engine's own words), its
// source changed further by `edit`.
manifest::Manifest compiled_project(const std::filesystem::path& project, const std::string& name,
                                    const std::string& engine, Version version,
                                    const std::function<void(std::string&)>& edit) {
    namespace fs = std::filesystem;
    fs::path dir = project;
    if (!engine.empty()) {
        dir = fs::temp_directory_path() /
              ("velk_" + name + "_" + engine + "_" + std::to_string(::getpid()));
        fs::create_directories(dir);
        std::string source = read_text(project / (name + ".velk"));
        if (version == Version::V0_3_2) {
            // That engine names its states and endpoint qualifiers in words of its own.
            for (const auto& [from, to] :
                 {std::pair{"state logic:", "state persistent:"},
                  {"state actor:", "state ephemeral:"},
                  {"invoke dynamic Step", "invoke persistent Step"},
                  {"endpoint static Total", "endpoint invoke readonly Total"}}) {
                source.replace(source.find(from), std::string_view(from).size(), to);
            }
        }
        if (edit) {
            edit(source);
        }
        std::ofstream(dir / (name + ".velk")) << source;
        std::string brax = read_text(project / "velk.brax");
        brax.replace(brax.find("version = \"0.8.3\""), 17, "version = \"" + engine + "\"");
        std::ofstream(dir / "velk.brax") << brax;
    }
    velkbrax::VelkbraxFileRW store;
    auto brax = velkbrax::VelkBrax::read(store, dir.string());
    EXPECT_TRUE(brax) << brax.error().to_string();
    auto files = brax->velk_files(store);
    EXPECT_TRUE(files) << files.error().to_string();
    codegen::UlvoCodegen codegen;
    const auto loaded = velkbrax::Project::load(store, *brax, *files, "");
    auto result = codegen.run(*files, loaded, *brax);
    EXPECT_TRUE(result) << result.error().message();
    auto made = manifest::Manifest::generate_from(std::span(&*result, 1), velkbrax::BinFormat::BIN,
                                                  version);
    EXPECT_TRUE(made) << made.error().message();
    if (!engine.empty()) {
        fs::remove_all(dir);
    }
    return std::move(*made);
}

manifest::Manifest compiled_counter(const std::string& engine = "",
                                    Version version = Version::V0_8_0,
                                    const std::function<void(std::string&)>& edit = {}) {
    return compiled_project(VELK_COUNTER_DIR, "counter", engine, version, edit);
}

std::uint64_t output_u64(const std::string& result, const std::string& label) {
    auto results = call_results(result);
    EXPECT_TRUE(results && results->size() == 1);
    EXPECT_FALSE(results->at(0).exception) << results->at(0).exception->error;
    EXPECT_TRUE(results->at(0).output);
    auto v = results->at(0).output->get<std::uint64_t>(label);
    EXPECT_TRUE(v) << v.error().to_string();
    return v.value_or(0);
}

TEST(RealBridge, DeployInvokeSnapshot) {
    Environment env;
    register_user(env, "alice", addr(1));
    register_user(env, "bob", addr(2));
    env.set_default_sender("alice");
    add_logic(env, "counter", logic_id(5, 0x08), compiled_counter(), false);
    const Array32 target = addr(5).bytes;
    const RunFn run = execute::run;

    auto deployed = env.execute(IxnKind::Deploy, request("counter", "Init", doc({})), target, run);
    ASSERT_TRUE(deployed) << deployed.error();
    ASSERT_FALSE(is_error(*deployed)) << *deployed;
    env.logic_mut("counter")->deployed = true;
    const MemoryDisk after_deploy = env.disks.at(addr(5));
    const MemoryDisk::Owner* own = after_deploy.find(target);
    ASSERT_NE(own, nullptr);
    EXPECT_FALSE(after_deploy.slots(*own).empty());

    auto step = request("counter", "Step", doc({{"by", zorn::zornize(std::uint64_t{5})}}));
    auto stepped = env.execute(IxnKind::Invoke, step, target, run);
    ASSERT_TRUE(stepped) << stepped.error();
    EXPECT_EQ(output_u64(*stepped, "now"), 15u);
    EXPECT_NE(env.disks.at(addr(5)), after_deploy);
    EXPECT_TRUE(env.disks.contains(addr(1)));
    EXPECT_TRUE(env.disks.contains(addr(2)));

    // The state is read back from the written disks.
    auto total = env.execute(IxnKind::Invoke, request("counter", "Total", doc({})), target, run);
    ASSERT_TRUE(total) << total.error();
    EXPECT_EQ(output_u64(*total, "total"), 15u);

    const zorn::Bytes bytes = env.to_snapshot_bytes();
    Environment restored;
    ASSERT_TRUE(restored.restore_from_snapshot_bytes(bytes));
    EXPECT_EQ(restored.disks, env.disks);
    // The manifest travels in its zorn form, which carries no compile-only members.
    const Logic& before = *env.logic("counter");
    const Logic& after = *restored.logic("counter");
    EXPECT_EQ(after.manifest.zornize(), before.manifest.zornize());
    EXPECT_EQ(after.logic_id, before.logic_id);
    EXPECT_TRUE(after.deployed);
    EXPECT_EQ(restored.users, env.users);
    EXPECT_EQ(restored.accounts, env.accounts);
    auto again = restored.execute(IxnKind::Invoke, step, target, run);
    ASSERT_TRUE(again) << again.error();
    EXPECT_EQ(output_u64(*again, "now"), 20u);
}

// A 0.4.0 or 0.3.2 logic keeps its state in the logic: the environment sends back what the
// last call returned, so each call reads what the one before it wrote.
TEST(RealBridge, OlderGenerationStateSurvivesBetweenCalls) {
    for (const auto& [engine, version] :
         {std::pair{"0.4.0", Version::V0_4_0}, std::pair{"0.3.2", Version::V0_3_2}}) {
        SCOPED_TRACE(engine);
        Environment env;
        register_user(env, "alice", addr(1));
        env.set_default_sender("alice");
        add_logic(env, "counter", logic_id(6, 0x08), compiled_counter(engine, version), false);
        const Array32 target = addr(6).bytes;
        const RunFn run = execute::run;

        auto deployed =
            env.execute(IxnKind::Deploy, request("counter", "Init", doc({})), target, run);
        ASSERT_TRUE(deployed) << deployed.error();
        ASSERT_FALSE(is_error(*deployed)) << *deployed;
        env.logic_mut("counter")->deployed = true;
        EXPECT_FALSE(env.logic("counter")->logic_state.empty());

        auto step = request("counter", "Step", doc({{"by", zorn::zornize(std::uint64_t{5})}}));
        for (std::uint64_t now : {15u, 20u}) {
            auto stepped = env.execute(IxnKind::Invoke, step, target, run);
            ASSERT_TRUE(stepped) << stepped.error();
            EXPECT_EQ(output_u64(*stepped, "now"), now);
        }
        auto total =
            env.execute(IxnKind::Invoke, request("counter", "Total", doc({})), target, run);
        ASSERT_TRUE(total) << total.error();
        EXPECT_EQ(output_u64(*total, "total"), 20u);
    }
}

// The 0.3.2 states come back as state drivers: the logic's under its identifier, the
// sender's under its address with the sender's own slot; events in the 0.3.2 form.
TEST(RealBridge, StatesAndEventsOf032Logics) {
    Environment env;
    register_user(env, "alice", addr(1));
    env.set_default_sender("alice");
    const auto with_event = [](std::string& source) {
        source.insert(source.find("endpoint deploy"), "event Stepped:\n    field by U64\n\n");
        source.insert(source.find("    mutate by ->"), "    emit Stepped{by: by}\n");
    };
    add_logic(env, "counter", logic_id(6, 0x08),
              compiled_counter("0.3.2", Version::V0_3_2, with_event), false);
    const Array32 target = addr(6).bytes;
    const RunFn run = execute::run;
    ASSERT_TRUE(env.execute(IxnKind::Deploy, request("counter", "Init", doc({})), target, run));
    env.logic_mut("counter")->deployed = true;
    auto step = request("counter", "Step", doc({{"by", zorn::zornize(std::uint64_t{7})}}));
    auto stepped = env.execute(IxnKind::Invoke, step, target, run);
    ASSERT_TRUE(stepped) << stepped.error();
    EXPECT_EQ(output_u64(*stepped, "now"), 17u);
    auto results = call_results(*stepped);
    ASSERT_TRUE(results && results->size() == 1);
    const auto* events = std::get_if<std::vector<execute::UlvoEvent032>>(&results->at(0).events);
    ASSERT_TRUE(events != nullptr && events->size() == 1) << *stepped;
    EXPECT_EQ(events->at(0).address, target);
    EXPECT_EQ(events->at(0).data.get<std::uint64_t>("by").value_or(0), 7u);

    auto read = [](const std::string& text) {
        auto bytes = velk::support::from_hex(text);
        EXPECT_TRUE(bytes) << text;
        auto s = zorn::dezornize<StateDriver>(bytes ? *bytes : zorn::Bytes{});
        EXPECT_TRUE(s) << text;
        return s ? *s : StateDriver{};
    };
    const StateDriver logic = read(env.logic("counter")->logic_state);
    EXPECT_EQ(logic.address, target);
    EXPECT_EQ(logic.logic_id, "counter");
    EXPECT_EQ(logic.data.size(), 1u);
    const StateDriver sender = read(env.logic("counter")->sender_state);
    EXPECT_EQ(sender.address, addr(1).bytes);
    ASSERT_EQ(sender.data.size(), 1u);
    EXPECT_EQ(zorn::dezornize<std::uint64_t>(sender.data.begin()->second).value_or(0), 7u);
}

// One session through the engine and the real bridge, per generation: every text the bridge
// sends to the runtime library and reads back (as the driver logs them at trace level), every
// answer, and the environment's snapshot at the end, each line against the recording made
// beside this file. With VELK_RECORD_BRIDGE_TEXTS set the recording is written instead. (0.4.0
// is left out: the sender state it returns files each lent logic's disk under an identifier
// made anew on every call.)
struct Session {
    std::string engine;
    Version version;
    std::string fixture;                                    // "roster" or "counter"
    std::vector<std::pair<std::string, std::string>> calls; // kind and body
};

std::string interaction_body(const std::string& name, const std::string& callsite,
                             const zorn::Document& args, const std::string& sender = "") {
    return "{\"name\":\"" + name + "\",\"callsite\":\"" + callsite + "\",\"calldata\":\"0x" +
           velk::support::to_hex(zorn::zornize(args)) + "\",\"participants\":[]" +
           (sender.empty() ? "" : ",\"sender\":\"" + sender + "\"") + "}";
}

// The engine's environment "main": users alice (the default sender) and bob, the logic under
// test, and a second logic, passed along with every call.
void set_up_main(Engine& engine, const std::string& name, const manifest::Manifest& target) {
    auto env = engine.environment("main");
    ASSERT_TRUE(env);
    (*env)->with_write([&](Environment& e) {
        register_user(e, "alice", addr(1));
        register_user(e, "bob", addr(2));
        e.set_default_sender("alice");
        add_logic(e, name, logic_id(5, 0x08), target, false);
        add_logic(e, "other", logic_id(7, 0x08), compiled_counter(), true);
    });
}

std::vector<std::string> session_lines(const Session& s) {
    const manifest::Manifest target =
        s.fixture == "roster" ? compiled_project(VELK_ROSTER_DIR, "roster", s.engine, s.version, {})
                              : compiled_counter(s.engine, s.version);
    Engine engine;
    set_up_main(engine, s.fixture, target);

    auto log = velk::log::logger("ulvo_execute::run");
    const auto sinks = log->sinks();
    const auto level = log->level();
    log->set_level(spdlog::level::trace);
    std::vector<std::string> lines;
    protocol::Headers headers{{std::string(protocol::kEnvironmentHeader), "main"}};
    for (const auto& [kind, body] : s.calls) {
        auto ring = std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(64);
        ring->set_pattern("%v");
        log->sinks() = {ring};
        auto answer = engine.make_request("/interact/logic/" + kind, protocol::HttpMethod::Post,
                                          body, headers);
        for (std::string& l : ring->last_formatted()) {
            l.pop_back();
            // One line of the recording per logged line.
            std::string flat;
            for (char c : l) {
                flat += c == '\n' ? std::string("\\n") : std::string(1, c);
            }
            lines.push_back(std::move(flat));
        }
        lines.push_back("Answer: " + (answer ? *answer : "request error: " + answer.error().text));
    }
    log->set_level(level);
    log->sinks() = sinks;
    auto snapshot = engine.snapshot_state("main");
    EXPECT_TRUE(snapshot);
    lines.push_back("Snapshot: " + velk::support::to_hex(snapshot.value_or(zorn::Bytes{})));
    return lines;
}

// The counter's source with an endpoint that reads the sender's last step.
void with_last(std::string& source) {
    source += "\nendpoint static Last() -> (last U64):\n"
              "    observe step <- counter.Sender.last:\n"
              "        last = step\n";
}

// The output of one call to the counter of environment "main"; an answer without one fails the
// test.
zorn::Document counter_output(Engine& engine, const std::string& kind, const std::string& callsite,
                              const zorn::Document& args, const std::string& sender) {
    const protocol::Headers headers{{std::string(protocol::kEnvironmentHeader), "main"}};
    auto answer = engine.make_request("/interact/logic/" + kind, protocol::HttpMethod::Post,
                                      interaction_body("counter", callsite, args, sender), headers);
    EXPECT_TRUE(answer) << answer.error().text;
    const std::string text = answer.value_or("");
    const std::string key = "\"output\":\"0x";
    const auto at = text.find(key);
    if (at == std::string::npos) {
        ADD_FAILURE() << text;
        return zorn::Document{};
    }
    const auto begin = at + key.size();
    auto bytes = velk::support::from_hex(text.substr(begin, text.find('"', begin) - begin));
    auto out = zorn::dezornize<zorn::Document>(bytes.value_or(zorn::Bytes{}));
    EXPECT_TRUE(out) << text;
    return out.value_or(zorn::Document{});
}

// A 0.4.0 sender's own state outlives the call that wrote it: through the engine each sender
// reads back its own last step, with another logic lent on every call, and so does a fresh
// environment restored from the snapshot.
TEST(RealBridge, SenderStateOf040LogicSurvivesBetweenCalls) {
    Engine engine;
    set_up_main(engine, "counter", compiled_counter("0.4.0", Version::V0_4_0, with_last));
    const auto call = [&](const std::string& kind, const std::string& callsite,
                          const zorn::Document& args, const std::string& sender) {
        return counter_output(engine, kind, callsite, args, sender);
    };
    const auto last = [&](const std::string& sender) {
        return call("invoke", "Last", doc({}), sender).get<std::uint64_t>("last").value_or(0);
    };
    const auto step = [&](std::uint64_t by, const std::string& sender) {
        call("invoke", "Step", doc({{"by", zorn::zornize(by)}}), sender);
    };

    call("deploy", "Init", doc({}), "");
    step(5, "alice");
    step(2, "bob");
    EXPECT_EQ(last("alice"), 5u);
    EXPECT_EQ(last("bob"), 2u);
    step(3, "alice");
    EXPECT_EQ(last("alice"), 3u);
    EXPECT_EQ(last("bob"), 2u);

    auto snapshot = engine.snapshot_state("main");
    ASSERT_TRUE(snapshot);
    Environment restored;
    ASSERT_TRUE(restored.restore_from_snapshot_bytes(*snapshot));
    for (const auto& [sender, want] : {std::pair{"alice", 3u}, std::pair{"bob", 2u}}) {
        SCOPED_TRACE(sender);
        auto read = restored.execute(IxnKind::Invoke, request("counter", "Last", doc({}), sender),
                                     addr(5).bytes, execute::run);
        ASSERT_TRUE(read) << read.error();
        EXPECT_EQ(output_u64(*read, "last"), want);
    }
}

// A 0.4.0 sender's kept state holds its own scope and only the scopes of the logics lent to its
// last call: call after call it keeps the size of the first, and so does the text a snapshot
// keeps. A snapshot whose state grew with the lent scopes of many calls still restores, its
// values read back, and the state shrinks back to the size of one call's.
TEST(RealBridge, KeptSenderStateOf040LogicStaysTheSizeOfOneCall) {
    using Scopes =
        std::unordered_map<Array32, std::unordered_map<Array32, Bytes, zorn::ByteArrayHash>,
                           zorn::ByteArrayHash>;
    Engine engine;
    set_up_main(engine, "counter", compiled_counter("0.4.0", Version::V0_4_0, with_last));
    auto env = engine.environment("main");
    ASSERT_TRUE(env);
    const auto scopes = [](const std::string& text) {
        auto s = decode_hex_zorn<Scopes>(text);
        EXPECT_TRUE(s) << text;
        return s ? s->size() : 0;
    };
    // Alice's kept state and the one a snapshot keeps.
    const auto kept = [](const Environment& e) {
        const Logic* l = e.logic("counter");
        auto own = l->sender_states.find(addr(1));
        return std::pair{own == l->sender_states.end() ? std::string() : own->second,
                         l->sender_state};
    };
    const auto step = [&](std::uint64_t by) {
        counter_output(engine, "invoke", "Step", doc({{"by", zorn::zornize(by)}}), "alice");
    };

    counter_output(engine, "deploy", "Init", doc({}), "");
    step(1);
    const std::string first = (*env)->with_read(kept).first;
    // The lent logic's scope beside the sender's own.
    ASSERT_GT(scopes(first), 1u);
    for (std::uint64_t by = 2; by <= 5; ++by) {
        SCOPED_TRACE(by);
        step(by);
        const auto [now, snapshot_text] = (*env)->with_read(kept);
        EXPECT_EQ(scopes(now), scopes(first));
        EXPECT_EQ(now.size(), first.size());
        EXPECT_EQ(snapshot_text, now);
        const auto read = counter_output(engine, "invoke", "Last", doc({}), "alice");
        EXPECT_EQ(read.get<std::uint64_t>("last").value_or(0), by);
    }

    // As a snapshot from before each sender's slots were written back keeps it: the state grown
    // by lent scopes under names no call binds again, no sender's slots in the accounts.
    Environment old = (*env)->with_read([](const Environment& e) { return e; });
    Logic& l = *old.logic_mut("counter");
    auto grown = decode_hex_zorn<Scopes>(l.sender_state);
    ASSERT_TRUE(grown);
    for (std::uint8_t i = 0; i < 4; ++i) {
        Array32 lent{};
        Array32 slot{};
        lent.fill(static_cast<std::uint8_t>(0xa0 + i));
        slot.fill(i);
        (*grown)[lent][slot] = zorn::zornize(std::uint64_t{i});
    }
    l.sender_state = velk::support::to_hex(zorn::zornize(*grown));
    l.sender_states.clear();
    old.accounts.at(addr(1)).storage.clear();

    Environment restored;
    ASSERT_TRUE(restored.restore_from_snapshot_bytes(old.to_snapshot_bytes()));
    EXPECT_EQ(scopes(kept(restored).first), scopes(first) + 4);
    auto read = restored.execute(IxnKind::Invoke, request("counter", "Last", doc({}), "alice"),
                                 addr(5).bytes, execute::run);
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ(output_u64(*read, "last"), 5u);
    EXPECT_EQ(scopes(kept(restored).first), scopes(first));
    EXPECT_EQ(kept(restored).first.size(), first.size());
}

TEST(RealBridge, EntryPointTextsAndAnswersAsRecorded) {
    const auto u64 = [](std::uint64_t v) { return zorn::zornize(v); };
    const std::vector<std::pair<std::string, std::string>> roster_calls{
        {"deploy", interaction_body("roster", "Init", doc({}))},
        {"invoke", interaction_body("roster", "Put", doc({{"key", u64(1)}, {"value", u64(10)}}))},
        {"invoke",
         interaction_body("roster", "Put", doc({{"key", u64(2)}, {"value", u64(20)}}), "bob")},
        {"invoke", interaction_body("roster", "Get", doc({{"key", u64(2)}}))},
        {"invoke", interaction_body("roster", "Get", doc({{"key", u64(3)}}))},
    };
    const std::vector<std::pair<std::string, std::string>> counter_calls{
        {"deploy", interaction_body("counter", "Init", doc({}))},
        {"invoke", interaction_body("counter", "Step", doc({{"by", u64(5)}}))},
        {"invoke", interaction_body("counter", "Step", doc({{"by", u64(2)}}), "bob")},
        {"invoke", interaction_body("counter", "Total", doc({}))},
    };
    const std::vector<Session> sessions{
        {"", Version::V0_8_0, "roster", roster_calls},
        {"0.7.1", Version::V0_6_0, "roster", roster_calls},
        {"0.3.2", Version::V0_3_2, "counter", counter_calls},
    };
    const bool record = std::getenv("VELK_RECORD_BRIDGE_TEXTS") != nullptr;
    for (const Session& s : sessions) {
        const std::string name = s.engine.empty() ? "0.8.3" : s.engine;
        SCOPED_TRACE(name);
        const std::vector<std::string> lines = session_lines(s);
        const std::filesystem::path file =
            std::filesystem::path(VELK_BRIDGE_TEXTS_DIR) / (name + ".txt");
        if (record) {
            std::ofstream out(file);
            for (const std::string& l : lines) {
                out << l << "\n";
            }
            continue;
        }
        std::ifstream in(file);
        ASSERT_TRUE(in) << file;
        std::vector<std::string> want;
        for (std::string l; std::getline(in, l);) {
            want.push_back(std::move(l));
        }
        ASSERT_EQ(lines.size(), want.size());
        for (std::size_t i = 0; i < lines.size(); ++i) {
            EXPECT_EQ(lines[i], want[i]) << "line " << i + 1;
        }
    }
}

} // namespace
} // namespace ulvo::engine
