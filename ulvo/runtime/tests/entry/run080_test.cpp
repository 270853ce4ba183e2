#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/hex.h"
#include "ulvo/runtime/common/error_result.h"
#include "ulvo/runtime/entry/entry.h"
#include "ulvo/runtime/entry/host080.h"
#include "ulvo/runtime/tests/entry/tool_result.h"
#include "ulvo/runtime/v083/interp/effort.h"
#include "ulvo/runtime/v083/state/artifact.h"
#include "ulvo/runtime/v083/state/drive.h"
#include "ulvo/runtime/zorn/bigint.h"

namespace run080_test {

namespace rt = ulvo::runtime;
namespace v8 = ulvo::runtime::v083;
namespace zorn = ulvo::runtime::zorn;
using rt::Bytes32;

// The records as the tool writes them.
struct Logic {
    Bytes32 id{};
    v8::BytecodeArtifact artifact;
    v8::MemoryDisk disk;
};
ULVO_ZORN_RECORD(Logic, ULVO_ZORN_FIELD(id), ULVO_ZORN_FIELD(artifact), ULVO_ZORN_FIELD(disk))

struct Actor {
    Bytes32 id{};
    uint64_t level = 0;
    v8::MemoryDisk disk;
};
ULVO_ZORN_RECORD(Actor, ULVO_ZORN_FIELD(id), ULVO_ZORN_FIELD(level), ULVO_ZORN_FIELD(disk))

struct Ixn {
    std::string kind = "invoke";
    uint64_t fuel_price = 1;
    uint64_t fuel_limit = 1000000;
    uint64_t volume_limit = 1000000;
    std::string callsite;
    zorn::Document calldata;
    Bytes32 hash{};
};
ULVO_ZORN_RECORD(Ixn, ULVO_ZORN_FIELD(kind), ULVO_ZORN_FIELD(fuel_price),
                 ULVO_ZORN_FIELD(fuel_limit), ULVO_ZORN_FIELD(volume_limit),
                 ULVO_ZORN_FIELD(callsite), ULVO_ZORN_FIELD(calldata), ULVO_ZORN_FIELD(hash))

struct Event {
    std::vector<Bytes32> topics;
    zorn::Document values;
    Bytes32 actor{};
    Bytes32 logic{};
};
ULVO_ZORN_RECORD(Event, ULVO_ZORN_FIELD(topics), ULVO_ZORN_FIELD(values), ULVO_ZORN_FIELD(actor),
                 ULVO_ZORN_FIELD(logic))

using Result = entry_test::ToolResult<Event>;

Bytes32 id(uint8_t b) {
    Bytes32 out{};
    out.fill(b);
    return out;
}

using entry_test::hex;

// A routine element without inputs or outputs running the given instructions.
std::shared_ptr<v8::ArtifactElement> routine(const std::string& name,
                                             std::vector<uint8_t> opcodes) {
    zorn::Zornizer fields = zorn::NewZornizer();
    fields.ZornizePacked(nullptr);
    zorn::Zornizer z = zorn::NewZornizer();
    zorn::Zornizer empty = zorn::NewZornizer();
    zorn::Zornizer io = zorn::NewZornizer();
    io.ZornizePacked(&empty);
    io.ZornizePacked(&empty);
    z.ZornizePacked(&io);
    z.ZornizeString(name);
    z.ZornizeUint(0);
    z.ZornizeInt(0);
    zorn::Zornizer access = zorn::NewZornizer();
    for (int i = 0; i < 4; ++i) {
        access.ZornizeInt(0);
    }
    z.ZornizePacked(&access);
    zorn::Zornizer code = zorn::NewZornizer();
    for (uint8_t op : opcodes) {
        zorn::Zornizer one = zorn::NewZornizer();
        one.ZornizeUint(op);
        one.ZornizeBytes(std::vector<uint8_t>{0, 0});
        code.ZornizePacked(&one);
    }
    z.ZornizePacked(&code);
    auto e = std::make_shared<v8::ArtifactElement>();
    e->Kind = 5;
    e->Data = z.Packed();
    return e;
}

Logic logic(Bytes32 lid, const std::string& name = "Counter") {
    Logic l;
    l.id = lid;
    l.artifact.Version = v8::kSupportedArtifactVersion;
    l.artifact.ArtifactKind = "logic";
    l.artifact.Directory.Name = name;
    l.artifact.Directory.Callsites = {{"Ok", 0}, {"Boom", 1}};
    l.artifact.Elements = {routine("Ok", {v8::opcode::TERM}), routine("Boom", {v8::opcode::THROW})};
    l.disk.set(0, lid, id(7), std::vector<uint8_t>{1, 2, 3});
    return l;
}

Ixn ixn(std::string callsite, uint64_t fuel_limit = 1000000) {
    Ixn i;
    i.callsite = std::move(callsite);
    i.fuel_limit = fuel_limit;
    return i;
}

// An actor's disk holds its own region, as the tool sends it.
Actor actor(Bytes32 aid, uint64_t level = 0) {
    Actor a{aid, level, {}};
    EXPECT_TRUE(a.disk.make(aid));
    return a;
}

struct Call {
    std::vector<Logic> logics{logic(id(1))};
    std::vector<Actor> actors{actor(id(2))};
    std::vector<Ixn> ixns;
    std::string origin = velk::support::to_hex(id(2));
    std::string name;
    std::string assets;
    rt::entry::PolicyMap policies;

    // Texts given here replace the encoded records.
    std::optional<std::string> logics_text, actors_text, ixns_text, access_text;

    struct Out {
        std::string result, logic_states, actor_states, asset_store;
    };
    Out run() const {
        const std::string l = logics_text.value_or(hex(logics));
        const std::string a = actors_text.value_or(hex(actors));
        const std::string i = ixns_text.value_or(hex(ixns));
        const std::string p = access_text.value_or(hex(policies));
        return_result_050* b = Run080(l.c_str(), a.c_str(), i.c_str(), origin.c_str(), name.c_str(),
                                      assets.c_str(), p.c_str());
        Out o{b->result, b->logic_states, b->actor_states, b->asset_store};
        ReleaseResult050(b);
        return o;
    }
};

std::vector<Result> results(const std::string& text) {
    auto bytes = velk::support::from_hex(text);
    std::vector<Result> out;
    if (!bytes) {
        ADD_FAILURE() << text;
        return out;
    }
    auto r = zorn::Dezornize(&out, *bytes);
    EXPECT_TRUE(r) << r.error().text();
    return out;
}

std::string disks_hex(const Call& c, bool logics) {
    zorn::Zornizer z = zorn::NewZornizer();
    if (logics) {
        for (const Logic& l : c.logics) {
            (void)z.ZornizeAny(zorn::Any(l.disk.Zornize()->Bytes()));
        }
    } else {
        for (const Actor& a : c.actors) {
            (void)z.ZornizeAny(zorn::Any(a.disk.Zornize()->Bytes()));
        }
    }
    return velk::support::to_hex(z.Packed());
}

TEST(Run080, GoodCallsShareOneMeterAndStampTheOlderVersion) {
    Call c;
    c.ixns = {ixn("Ok"), ixn("Ok", 1)};
    auto out = c.run();
    auto rs = results(out.result);
    ASSERT_EQ(rs.size(), 2u) << out.result;
    for (const Result& r : rs) {
        EXPECT_EQ(r.version, "0.7.1");
        EXPECT_FALSE(r.err) << r.err->Error;
        EXPECT_TRUE(r.events.empty());
    }
    // The second interaction's own limit is ignored and its fuel is the call's total.
    EXPECT_GT(rs[0].fuel, 0u);
    EXPECT_GT(rs[1].fuel, rs[0].fuel);
    EXPECT_EQ(out.logic_states, disks_hex(c, true));
    EXPECT_EQ(out.actor_states, disks_hex(c, false));
    EXPECT_EQ(out.asset_store, "0e2f0e1e0f0f");
}

TEST(Run080, ExceptionsStayInTheirResultAndLeaveStorageAsItWas) {
    Call c;
    c.ixns = {ixn("Boom"), ixn("Nope"), ixn("Ok")};
    auto out = c.run();
    auto rs = results(out.result);
    ASSERT_EQ(rs.size(), 3u) << out.result;
    ASSERT_TRUE(rs[0].err);
    EXPECT_FALSE(rs[0].err->Kind.empty());
    ASSERT_TRUE(rs[1].err);
    EXPECT_EQ(rs[1].err->Error, "callsite 'Nope' does not exist");
    EXPECT_FALSE(rs[2].err);
    EXPECT_EQ(out.logic_states, disks_hex(c, true));
}

TEST(Run080, TheLimitOfTheFirstInteractionBindsTheCall) {
    Call c;
    c.ixns = {ixn("Ok", 0), ixn("Ok")};
    auto rs = results(c.run().result);
    ASSERT_EQ(rs.size(), 2u);
    ASSERT_TRUE(rs[0].err);
    ASSERT_TRUE(rs[1].err);
    EXPECT_EQ(rs[1].err->Kind, rs[0].err->Kind);
}

TEST(Run080, LogicNameChoosesTheLastMatchingTarget) {
    Call c;
    c.logics = {logic(id(1), "A"), logic(id(3), "B"), logic(id(4), "B")};
    // Only the third logic knows "Only".
    c.logics[2].artifact.Directory.Callsites["Only"] = 0;
    c.name = "B";
    c.ixns = {ixn("Only")};
    auto rs = results(c.run().result);
    ASSERT_EQ(rs.size(), 1u);
    EXPECT_FALSE(rs[0].err) << rs[0].err->Error;
    c.name = "";
    rs = results(c.run().result);
    ASSERT_EQ(rs.size(), 1u);
    EXPECT_TRUE(rs[0].err) << "the first logic is the target";
}

TEST(Run080, Refusals) {
    std::string zero_id = "[0";
    for (int i = 1; i < 32; ++i) {
        zero_id += " 0";
    }
    zero_id += "]";
    struct Case {
        const char* name;
        std::function<void(Call&)> change;
        std::string text; // the whole result text, or its prefix when `prefix`
        bool prefix;
        bool states; // the states as they came in
    } cases[] = {
        {"logics not hex", [](Call& c) { c.logics_text = "zz"; }, "Logics decode: ", true, false},
        {"logics not records", [](Call& c) { c.logics_text = "01"; }, "Dezornize logics: ", true,
         false},
        {"no logics", [](Call& c) { c.logics.clear(); }, "Missing logics", false, false},
        {"actors odd", [](Call& c) { c.actors_text = "0"; }, "Actors decode: Odd number of digits",
         false, false},
        {"actors not records", [](Call& c) { c.actors_text = "01"; }, "Dezornize actors: ", true,
         false},
        {"asset store not hex", [](Call& c) { c.assets = "0x00"; }, "Asset store decode: ", true,
         true},
        {"asset store not a store", [](Call& c) { c.assets = "01"; },
         "Dezornize asset store: ", true, true},
        {"ixns not hex", [](Call& c) { c.ixns_text = "g0"; }, "Ixns decode: ", true, true},
        {"ixns not records", [](Call& c) { c.ixns_text = "01"; }, "Ixns dezornize: ", true, true},
        {"no ixns", [](Call& c) { c.ixns.clear(); }, "No interactions to run", false, true},
        {"short origin", [](Call& c) { c.origin.resize(62); },
         "Invalid origin identifier, expected 32 bytes, got 31", false, true},
        {"origin not hex", [](Call& c) { c.origin[5] = 'g'; }, "Invalid origin identifier: ", true,
         true},
        {"zero logic", [](Call& c) { c.logics[0].id = Bytes32{}; },
         "Spawn logic " + zero_id + " error: cannot create drive with zero identifier", false,
         true},
        {"old artifact", [](Call& c) { c.logics[0].artifact.Version = 2; }, "Spawn logic [1 1 ",
         true, true},
        {"access not hex", [](Call& c) { c.access_text = ""; }, "Access control dezornize: ", true,
         true},
        {"access not a map", [](Call& c) { c.access_text = "01"; },
         "Access control dezornize: ", true, true},
        {"access odd", [](Call& c) { c.access_text = "0"; }, "Access control decode: ", true, true},
        {"zero dynamic actor", [](Call& c) { c.actors[0].id = Bytes32{}; },
         "Create dynamic actor " + zero_id + " error: cannot create drive with zero identifier",
         false, true},
        {"zero static actor",
         [](Call& c) {
             c.actors[0].id = Bytes32{};
             c.actors[0].level = 1;
         },
         "Create static actor " + zero_id + " error: cannot create drive with zero identifier",
         false, true},
    };
    for (const Case& k : cases) {
        Call c;
        c.ixns = {ixn("Ok")};
        k.change(c);
        auto out = c.run();
        if (k.prefix) {
            EXPECT_EQ(out.result.substr(0, k.text.size()), k.text) << k.name << ": " << out.result;
            EXPECT_GT(out.result.size(), k.text.size()) << k.name;
        } else {
            EXPECT_EQ(out.result, k.text) << k.name;
        }
        if (k.states) {
            EXPECT_EQ(out.logic_states, disks_hex(c, true)) << k.name;
            EXPECT_EQ(out.actor_states, disks_hex(c, false)) << k.name;
        } else {
            EXPECT_TRUE(out.actor_states.empty()) << k.name;
        }
        EXPECT_TRUE(out.asset_store.empty()) << k.name;
    }
}

TEST(Run080, PureActorNeedsNoIdentifierAndNullArgumentsAreEmptyTexts) {
    Call c;
    c.actors.push_back(actor(id(9), 2));
    c.actors.back().id = Bytes32{};
    c.ixns = {ixn("Ok")};
    const auto out = c.run();
    EXPECT_EQ(results(out.result).size(), 1u);
    // The pure actor's empty disk comes back as it went, with the others' disks.
    EXPECT_EQ(out.actor_states, disks_hex(c, false));

    return_result_050* b = Run080(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(std::string(b->result).substr(0, 18), "Dezornize logics: ");
    EXPECT_STREQ(b->logic_states, "");
    ReleaseResult050(b);
    ReleaseResult050(nullptr);
}

} // namespace run080_test
