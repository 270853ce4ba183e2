// The router against a scripted engine: one row per command form, from the typed line to
// the requests sent, the answer or error, and the name cache afterwards.
#include <gtest/gtest.h>
#include <spdlog/sinks/ringbuffer_sink.h>
#include <spdlog/spdlog.h>

#include "lab_text.h"
#include "manifest_fixture.h"
#include "session_fixture.h"
#include "support/hex.h"
#include "support/log/log.h"
#include "ulvo/codegen/context/zornize.h"
#include "velklab/parser/parse.h"
#include "velklab/src/exec_env.h"
#include "velklab/src/storagekey.h"

namespace velklab {
namespace {

using namespace velklab::testing;
namespace proto = ulvo::protocol;
using M = proto::HttpMethod;

const std::string kOk = R"({"status":"success"})";
const std::string kNo = R"({"status":"failure","message":"e"})";

template <class T> std::size_t index_of() {
    return ActionVariant(std::in_place_type<T>).index();
}

/// The cache every row starts from: user al, sender se, logic Token, memory variable mv.
struct Lab : Session {
    Lab() {
        env.cache_add_user("al", ident(0xa1));
        env.cache_add_user("se", ident(0x5e));
        (void)env.cache_add_sender("se");
        env.cache_add_logic("Token", logic_id(0x70), {fixture_manifest().zornize()});
        (void)env.insert_mem_value("mv", "0xab");
    }
    tl::expected<ActionSchema, LabError> run(std::string_view line) {
        auto cmd = parse(line);
        if (!cmd) {
            ADD_FAILURE() << line << ": " << cmd.error();
            return tl::unexpected(LabError::message(cmd.error()));
        }
        return env.router(std::move(*cmd));
    }
};

const std::string kToken = logic_id(0x70).to_string();
const std::string kTokenAddress = logic_id(0x70).identifier().to_string();

using CacheAfter = std::vector<std::pair<std::string, std::optional<Kind>>>;

struct Row {
    std::string line;
    std::vector<std::string> answers;
    std::vector<Sent> sent;
    /// The variant built; unused for an error row.
    std::size_t variant = 0;
    /// The display text, or empty when the row does not check it.
    std::string display{};
    /// The error's display text for a failing row.
    std::string error{};
    CacheAfter cache{};
};

void check(const Row& row) {
    SCOPED_TRACE(row.line);
    Lab lab;
    for (const auto& a : row.answers) {
        lab.journal->answers.emplace_back(a);
    }
    auto result = lab.run(row.line);
    if (!row.error.empty()) {
        ASSERT_FALSE(result) << result->display();
        EXPECT_EQ(result.error().display(), row.error);
    } else {
        ASSERT_TRUE(result) << result.error().display();
        EXPECT_EQ(result->value().index(), row.variant);
        if (!row.display.empty()) {
            EXPECT_EQ(result->display(), row.display);
        }
    }
    EXPECT_EQ(lab.journal->sent, row.sent);
    EXPECT_TRUE(lab.journal->answers.empty()) << "an answer was left unread";
    for (const auto& [name, kind] : row.cache) {
        EXPECT_EQ(lab.env.kind(name), kind) << name;
    }
}

TEST(LabRouter, ReadsAndListings) {
    const Row rows[] = {
        {"users", {kNo}, {{"/users", M::Get, "", kEnv}}, index_of<GetUsers>()},
        {"logics", {kNo}, {{"/logics", M::Get, "", kEnv}}, index_of<GetLogics>(), red("error: e")},
        {"engines",
         {R"({"status":"success","data":{"version":"1","engines":{"ULVO":"0.8.3"},"website":"w"}})"},
         {{"/", M::Get, "", kEnv}},
         index_of<GetEngines>(),
         G + "ULVO 0.8.3" + Z + "\n"},
        {"get default.basefuel",
         {kNo},
         {{"/defaults/fuel", M::Get, "", kEnv}},
         index_of<GetDefaultFuel>(),
         red("error: e")},
        {"get default.sender",
         {kNo},
         {{"/defaults/sender", M::Get, "", kEnv}},
         index_of<GetDefaultSender>()},
        {"get al", {kNo}, {{"/users/al", M::Get, "", kEnv}}, index_of<GetUsersDetails>()},
        {"get se", {kNo}, {{"/users/se", M::Get, "", kEnv}}, index_of<GetUsersDetails>()},
        {"get Token", {kNo}, {{"/logics/Token", M::Get, "", kEnv}}, index_of<GetLogicDetails>()},
        // the suffix of a plain name is not used
        {"get Token.counter",
         {kNo},
         {{"/logics/Token", M::Get, "", kEnv}},
         index_of<GetLogicDetails>()},
        {"get mv", {}, {}, index_of<GetMemVar>(), G + "mv" + Z + ": 0xab"},
        {"get events", {kNo}, {{"/events", M::Get, "", kEnv}}, index_of<GetEventsByFilter>()},
        {"get events.Transfer from Token",
         {kNo},
         {{"/events?name=Transfer&logicid=" + kToken, M::Get, "", kEnv}},
         index_of<GetEventsByFilter>()},
        {"get storage_mutate",
         {kNo},
         {{"/access/storage_mutate", M::Get, R"({"logic":null,"participant":null})", kEnv}},
         index_of<GetStorageMutate>()},
    };
    for (const auto& row : rows) {
        check(row);
    }
}

TEST(LabRouter, SetsAndWipes) {
    const CacheAfter untouched{
        {"al", Kind::Users}, {"se", Kind::Sender}, {"Token", Kind::Logics}, {"mv", Kind::Memory}};
    const Row rows[] = {
        {"set default.basefuel 100",
         {kOk},
         {{"/defaults/fuel", M::Post, R"({"fuel":100})", kEnv}},
         index_of<SetDefaultFuel>(),
         "default " + G + "basefuel" + Z + " is set to " + G + "100" + Z},
        {"set default.basefuel +7",
         {kOk},
         {{"/defaults/fuel", M::Post, R"({"fuel":7})", kEnv}},
         index_of<SetDefaultFuel>()},
        {"set default.basefuel 18446744073709551615",
         {kOk},
         {{"/defaults/fuel", M::Post, R"({"fuel":18446744073709551615})", kEnv}},
         index_of<SetDefaultFuel>()},
        {"set default.sender al",
         {kOk},
         {{"/defaults/sender", M::Post, R"({"username":"al"})", kEnv}},
         index_of<SetDefaultSender>(),
         {},
         {},
         {{"al", Kind::Sender}, {"se", Kind::Users}}},
        {"set default.sender al",
         {kNo},
         {{"/defaults/sender", M::Post, R"({"username":"al"})", kEnv}},
         index_of<SetDefaultSender>(),
         {},
         {},
         untouched},
        {"set counter 7",
         {},
         {},
         index_of<GetMemVar>(),
         G + "counter" + Z + ": 7",
         {},
         {{"counter", Kind::Memory}}},
        {"wipe default.sender",
         {kOk},
         {{"/defaults/sender", M::Delete, "", kEnv}},
         index_of<WipeDefaultSender>(),
         {},
         {},
         {{"se", Kind::Users}}},
        {"wipe users",
         {kOk},
         {{"/users", M::Delete, "", kEnv}},
         index_of<WipeUsers>(),
         green("All Users Wiped !!!"),
         {},
         {{"al", std::nullopt}, {"se", std::nullopt}, {"Token", Kind::Logics}}},
        {"wipe users.sender",
         {kNo},
         {{"/users", M::Delete, "", kEnv}},
         index_of<WipeUsers>(),
         {},
         {},
         untouched},
        {"wipe logics",
         {kOk},
         {{"/logics", M::Delete, "", kEnv}},
         index_of<WipeLogics>(),
         {},
         {},
         {{"Token", std::nullopt}, {"al", Kind::Users}}},
        {"wipe Token",
         {kOk},
         {{"/logics/Token", M::Delete, "", kEnv}},
         index_of<WipeLogicDetails>(),
         green("Logic Wiped!"),
         {},
         {{"Token", std::nullopt}}},
        {"wipe al",
         {kOk},
         {{"/users/al", M::Delete, "", kEnv}},
         index_of<WipeUsersDetails>(),
         G + "al" + Z + " user Wiped!",
         {},
         {{"al", std::nullopt}}},
        {"wipe mv",
         {},
         {},
         index_of<WipeMemVar>(),
         red("mv var wiped!"),
         {},
         {{"mv", std::nullopt}}},
        {"wipe storage_mutate through Token",
         {kNo},
         {{"/access/storage_mutate", M::Delete, R"({"logic":"Token","participant":null})", kEnv}},
         index_of<WipeStorageMutate>()},
    };
    for (const auto& row : rows) {
        check(row);
    }
}

TEST(LabRouter, RegisterCompileAndLocalCommands) {
    const std::string bob =
        R"({"status":"success","data":{"username":"bob","address":")" + hexrep("b2", 32) + R"("}})";
    const std::string created = R"({"status":"success","data":{"logic_id":")" +
                                logic_id(0xc0).to_string() + R"(","consumed":9}})";
    const Row rows[] = {
        {"register bob",
         {bob},
         {{"/users", M::Post, R"({"username":"bob"})", kEnv}},
         index_of<RegisterUser>(),
         {},
         {},
         {{"bob", Kind::Users}}},
        {"register bob as 0x1f",
         {kNo},
         {{"/users", M::Post, R"({"address":"0x1f","username":"bob"})", kEnv}},
         index_of<RegisterUser>(),
         red("error: e"),
         {},
         {{"bob", std::nullopt}}},
        {"compile Coin from manifest (0xab12)",
         {created},
         {{"/logics", M::Post,
           R"({"manifest":{"content":"0xab12","encoding":"ZORN"},"name":"Coin"})", kEnv}},
         index_of<CreateLogic>(),
         {},
         {},
         {{"Coin", Kind::Logics}}},
        {"compile Coin from manifest (0xab12)",
         {kNo},
         {{"/logics", M::Post,
           R"({"manifest":{"content":"0xab12","encoding":"ZORN"},"name":"Coin"})", kEnv}},
         index_of<CreateLogic>(),
         red("error: e"),
         {},
         {{"Coin", std::nullopt}}},
        {"storagekey 0", {}, {}, index_of<GetStorageKey>()},
        {"errdecode 0x0xab", {}, {}, index_of<ErrDecode>()},
        {"errdecode mv from engine2", {}, {}, index_of<ErrDecode>()},
        {"docencode 0x01", {}, {}, index_of<DocEncode>()},
        {"docdecode 0x", {}, {}, index_of<DocDecode>()},
    };
    for (const auto& row : rows) {
        check(row);
    }
    Lab lab;
    lab.journal->answers = {created};
    ASSERT_TRUE(lab.run("compile Coin from manifest (0xab12)"));
    EXPECT_EQ(lab.env.cache_get_enc_manifest("Coin")->bytes,
              (std::vector<std::uint8_t>{0xab, 0x12}));
    EXPECT_EQ(lab.env.cache_logic_id("Coin"), logic_id(0xc0));
    // errdecode keeps "0X" and what follows the leading "0x"s
    for (auto [line, text] : {std::pair{"errdecode 0x0xab", "ab"},
                              {"errdecode 0Xab", "0Xab"},
                              {"errdecode mv from engine2", "ab"},
                              {"errdecode a0x", "a0x"}}) {
        auto r = lab.run(line);
        ASSERT_TRUE(r) << line;
        const auto& data = r->get_if<ErrDecode>()->response.data;
        ASSERT_TRUE(data);
        EXPECT_EQ(std::get<proto::primitives::ErrorHex>(*data).text, text) << line;
    }
}

TEST(LabRouter, Interactions) {
    const Row rows[] = {
        {"invoke Token.Transfer(0x0102) as al with bob/read, carol fuel 50",
         {kNo},
         {{"/interact/logic/invoke", M::Post,
           R"({"calldata":"0x0102","callsite":"Transfer","fuel":50,"name":"Token",)"
           R"("participants":[["bob","read"],["carol",null]],"sender":"al"})",
           kEnv}},
         index_of<InvokeDeployEnlist>()},
        {"deploy Token.Setup(0x)",
         {kNo},
         {{"/interact/logic/deploy", M::Post,
           R"({"calldata":"0x","callsite":"Setup","fuel":null,"name":"Token",)"
           R"("participants":[],"sender":null})",
           kEnv}},
         index_of<InvokeDeployEnlist>()},
        {"enlist Token.Join(0xzz) with al/write",
         {kNo},
         {{"/interact/logic/enlist", M::Post,
           R"({"calldata":"0xzz","callsite":"Join","fuel":null,"name":"Token",)"
           R"("participants":[["al","write"]],"sender":null})",
           kEnv}},
         index_of<InvokeDeployEnlist>()},
        {"create Token(0x01) as se",
         {kNo},
         {{"/interact/logic/create_asset", M::Post,
           R"({"calldata":"0x01","callsite":"CreateAsset","fuel":null,"name":"Token",)"
           R"("participants":[],"sender":"se"})",
           kEnv}},
         index_of<InvokeDeployEnlist>()},
        // positional values have no names
        {"invoke Token.Transfer(1, 2)",
         {},
         {},
         0,
         {},
         R + R + "Failed to parse calldata: missing name for: 1" + Z + Z},
        {"create Token(3)",
         {},
         {},
         0,
         {},
         R + R + "Failed to parse calldata: missing name for: 3" + Z + Z},
        {"grant storage_mutate to callers(any) origins(al, bob) through Token",
         {kNo},
         {{"/access/storage_mutate", M::Post,
           R"({"caller":{"kind":"any"},"logic":"Token","origin":{"kind":"set","set":["al","bob"]},)"
           R"("participant":null})",
           kEnv}},
         index_of<GrantStorageMutate>()},
        {"grant storage_mutate to callers() origins(any) through Token as al",
         {kNo},
         {{"/access/storage_mutate", M::Post,
           R"({"caller":{"kind":"set","set":[]},"logic":"Token","origin":{"kind":"any"},)"
           R"("participant":"al"})",
           kEnv}},
         index_of<GrantStorageMutate>()},
    };
    for (const auto& row : rows) {
        check(row);
    }
}

TEST(LabRouter, Observe) {
    Lab keys;
    auto key_of = [&](std::uint8_t slot) {
        auto k = keys.env.get_storagekey(slot, std::nullopt);
        const auto& data = *k->get_if<GetStorageKey>()->response.data;
        return key_hex(std::get<proto::logic_storage::StorageKey>(data).value);
    };
    auto storage = [](const std::string& actor, const std::string& key) {
        return Sent{"/accounts/" + actor + "/storage/" + kToken + "/" + key, M::Get, "", kEnv};
    };
    const std::string al = ident(0xa1).to_string();
    const Row rows[] = {
        {"observe Token.Logic.supply",
         {kNo},
         {storage(kTokenAddress, key_of(0))},
         index_of<GetObserveStorageKey>()},
        {"observe Token.Logic.0x01",
         {kNo},
         {storage(kTokenAddress, "0x01")},
         index_of<GetObserveStorageKey>()},
        {"observe Token.Sender.spendable",
         {kNo},
         {storage(ident(0x5e).to_string(), key_of(0))},
         index_of<GetObserveStorageKey>()},
        {"observe Token.al.0xff", {kNo}, {storage(al, "0xff")}, index_of<GetObserveStorageKey>()},
        {"observe Token.Token.0xff",
         {kNo},
         {storage(kTokenAddress, "0xff")},
         index_of<GetObserveStorageKey>()},
        {"observe Token." + hexrep("0c", 32) + ".0xff",
         {kNo},
         {storage(hexrep("0c", 32), "0xff")},
         index_of<GetObserveStorageKey>()},
    };
    for (const auto& row : rows) {
        check(row);
    }
}

TEST(LabRouter, FailuresSendNothing) {
    const CacheAfter untouched{
        {"al", Kind::Users}, {"se", Kind::Sender}, {"Token", Kind::Logics}, {"mv", Kind::Memory}};
    const std::string fuel = red("failed to parse fuel value to u64");
    const std::string insufficient = red("Insufficient arguments for observe command. Expected "
                                         "format: <logic_name>.Sender.<field_name>");
    struct Case {
        std::string line, error;
    } cases[] = {
        {"get default", red("missing sender or basefuel")},
        {"get default.mylabel", red("missing sender or basefuel")},
        {"set default.mylabel 5", red("missing sender or basefuel")},
        {"wipe default", red("missing sender")},
        {"set counter.x 5",
         red("Invalid syntax: setting suffix is not supported with memory vars `set MEM_VAR "
             "value`")},
        {"set default.basefuel 1e3", fuel},
        {"set default.basefuel 18446744073709551616", fuel},
        {"set mv 1", red("var name mv already used in Memory. Please use another name")},
        {"set al 1", red("var name al already used in Users. Please use another name")},
        {"get nobody", red("var nobody not found!")},
        {"wipe nobody", red("var nobody not found!")},
        {"register al", red("user already exists: al")},
        {"register se", red("user already exists: se")},
        {"compile al", red("var name al already used in Users. Please use another name")},
        {"compile Token from manifest (0xzz)",
         red("var name Token already used in Logics. Please use another name")},
        {"compile Coin from manifest (0xzz)", {}},
        {"get a?b", red("var a?b not found!")},
        {"observe Token", insufficient},
        {"observe Token.Logic", insufficient},
        {"observe Nope.Logic.supply", red("Wrong logic name: Nope")},
        {"observe Token.carol.supply", red("user not found: carol")},
        {"observe Token.Logic.nope", {}},
        {"observe Token.0xab.supply", {}},
        {"docdecode 0x0", red("Hex string must have an even number of characters")},
        {"docdecode 0X00", red("invalid digit found in string")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        Lab lab;
        auto r = lab.run(c.line);
        ASSERT_FALSE(r);
        if (!c.error.empty()) {
            EXPECT_EQ(r.error().display(), c.error);
        }
        EXPECT_TRUE(lab.journal->sent.empty());
        for (const auto& [name, kind] : untouched) {
            EXPECT_EQ(lab.env.kind(name), kind) << name;
        }
    }
}

TEST(LabRouter, ObserveWithoutAManifest) {
    Lab lab;
    lab.env.cache_add_logic("Bare", logic_id(0x71), {});
    auto r = lab.run("observe Bare.Logic.supply");
    ASSERT_FALSE(r);
    EXPECT_NE(
        r.error().display().find(
            " Manifest couldn't be found on server for logic name Bare. Recompile this logic"),
        std::string::npos);
    // a raw key needs no manifest
    lab.journal->answers = {kNo};
    ASSERT_TRUE(lab.run("observe Bare.Logic.0x01"));
    EXPECT_EQ(lab.journal->sent.size(), 1u);
}

TEST(LabRouter, CallDataConversion) {
    namespace ast = velk::ast;
    auto document = [](std::vector<ast::NamedValue> fields) {
        ast::ExprKind::Struct st;
        st.fields = std::move(fields);
        return "0x" + velk::support::to_hex(*ulvo::codegen::zornize_expr(ast::ExprKind{st}));
    };
    ast::Expr address(ast::Location{}, ast::Location{},
                      ast::ExprKind{ast::ExprKind::Constant{
                          ast::Constant::Bytes{std::vector<std::uint8_t>(32, 0xa1)}}});
    struct Case {
        std::string line, calldata;
    } cases[] = {
        {"invoke Token.Run()", document({})},
        {"invoke Token.Run(to: al)", document({ast::NamedValue{"to", address}})},
        {"invoke Token.Run(0x)", "0x"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        Lab lab;
        lab.journal->answers = {kNo};
        ASSERT_TRUE(lab.run(c.line));
        ASSERT_EQ(lab.journal->sent.size(), 1u);
        EXPECT_NE(lab.journal->sent[0].body.find(R"("calldata":")" + c.calldata + "\""),
                  std::string::npos)
            << lab.journal->sent[0].body;
    }
    Lab lab;
    auto upper = lab.run("invoke Token.Run(0X01)");
    ASSERT_FALSE(upper);
    EXPECT_EQ(upper.error().kind(), LabErrorKind::InteractionError);
    EXPECT_TRUE(lab.journal->sent.empty());
}

TEST(LabRouter, AccessParticipantNames) {
    auto answer = [](const std::string& target) {
        return R"({"status":"success")" +
               (target.empty() ? std::string() : R"(,"target":")" + target + "\"") + "}";
    };
    struct Case {
        std::string line, answer;
        std::optional<std::string> logic, shown;
    } cases[] = {
        {"get storage_mutate as bob", answer(ident(0xa1).to_string()), std::nullopt, "al"},
        {"get storage_mutate through Token", answer(ident(0x99).to_string()), "Token",
         ident(0x99).to_string()},
        {"get storage_mutate as bob", answer(""), std::nullopt, "bob"},
        {"get storage_mutate", answer(""), std::nullopt, std::nullopt},
        {"wipe storage_mutate through Token as se", answer(""), "Token", "se"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        Lab lab;
        lab.journal->answers = {c.answer};
        auto r = lab.run(c.line);
        ASSERT_TRUE(r) << r.error().display();
        const AccessContext* ctx = nullptr;
        if (const auto* g = r->get_if<GetStorageMutate>()) {
            ctx = &g->context;
        } else if (const auto* w = r->get_if<WipeStorageMutate>()) {
            ctx = &w->context;
        }
        ASSERT_NE(ctx, nullptr);
        EXPECT_EQ(ctx->logic_name, c.logic);
        EXPECT_EQ(ctx->target, c.shown);
    }
}

TEST(LabRouter, RouterDataAtDebugOnly) {
    auto log = velk::log::logger("velklab::cmd_procs");
    auto sink = std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(8);
    sink->set_pattern("%v");
    log->sinks().push_back(sink);
    const auto level = log->level();
    log->set_level(spdlog::level::debug);
    Lab lab;
    lab.journal->answers = {kNo, kNo};
    ASSERT_TRUE(lab.run("logics"));
    auto lines = sink->last_formatted();
    log->set_level(spdlog::level::info);
    ASSERT_TRUE(lab.run("logics"));
    const auto after = sink->last_formatted();
    log->sinks().pop_back();
    log->set_level(level);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(lines[0].starts_with("router data: ")) << lines[0];
    EXPECT_TRUE(lines[1].starts_with("Making request to: /logics")) << lines[1];
    EXPECT_EQ(after.size(), 2u); // nothing more at info
}

TEST(LabRouter, ConvertDefIsRefused) {
    Lab lab;
    Located<Cmd> cmd;
    const ExprKind json{ExprKind::Encoding{true, false, false}};
    cmd.node.value = Cmd::ConvertDef{json, Located<ExprKind>(Location{}, Location{}, json)};
    auto r = lab.env.router(std::move(cmd));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().display(), red("conversion of manifest not imeplmented"));
    EXPECT_TRUE(lab.journal->sent.empty());
}

} // namespace
} // namespace velklab
