// An interaction runs only an endpoint of its own kind; the test calls refused for it before
// the runtime, and their places among the outputs of the calls that ran.
#include <gtest/gtest.h>

#include "ulvo/execute/endpoint_kind.h"
#include "ulvo/execute/test_calls.h"

namespace ulvo::execute {
namespace {

// An empty class makes a plain routine, and a class name makes it a method of that class.
manifest::Routine routine(std::string name, std::string kind, std::string class_ = "") {
    manifest::Routine r;
    r.name = std::move(name);
    r.kind = std::move(kind);
    r.mode = "dynamic";
    r.class_ = std::move(class_);
    return r;
}

// Of the twelve pairs tried, the three with equal names pass. An "interact" endpoint matches none
// of the three interaction kinds, so each of them is refused for it.
TEST(ExecuteEndpointKind, EachKindRunsOnlyItsOwn) {
    const IxnKind kinds[] = {IxnKind::Invoke, IxnKind::Deploy, IxnKind::Enlist};
    for (const std::string endpoint_kind : {"invoke", "deploy", "enlist", "interact"}) {
        for (const IxnKind kind : kinds) {
            // Names the pair in a failure message, since the expectation below is the same line
            // for all twelve.
            SCOPED_TRACE(endpoint_kind + " endpoint, " + std::string(to_string(kind)));
            auto checked = check_endpoint_kind(routine("E", endpoint_kind), kind);
            EXPECT_EQ(checked.has_value(), to_string(kind) == endpoint_kind);
        }
    }
    // The whole message is compared, including the article, which follows the endpoint's kind: "a
    // deploy" but "an invoke" and "an interact".
    struct Case {
        std::string endpoint_kind;
        IxnKind kind;
        std::string refusal;
    } cases[] = {
        {"deploy", IxnKind::Invoke,
         "invalid callsite 'E': invoke interactions run only invoke endpoints, but 'E' is a "
         "deploy endpoint"},
        {"invoke", IxnKind::Deploy,
         "invalid callsite 'E': deploy interactions run only deploy endpoints, but 'E' is an "
         "invoke endpoint"},
        {"interact", IxnKind::Enlist,
         "invalid callsite 'E': enlist interactions run only enlist endpoints, but 'E' is an "
         "interact endpoint"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(check_endpoint_kind(routine("E", c.endpoint_kind), c.kind).error(), c.refusal);
    }
}

// Price 1, no limits and no arguments, the same defaults parse_interactions uses. With empty call
// data the text form ends in "()", which the comparisons below rely on.
IxnWithHash ixn(IxnKind kind, std::string callsite) {
    return IxnWithHash::from(Ixn{kind, 1, 0, 0, std::move(callsite), {}});
}

// Sets nothing but the interaction text, which serves as a marker to follow an output's place
// through put_back.
CallOutput ran(std::string interaction) {
    CallOutput out;
    out.interaction = std::move(interaction);
    return out;
}

// Follows eight calls through both steps. Calls 0, 2, 5 and 6 name an endpoint of another kind and
// are taken out; 1, 3, 4 and 7 stay. The outputs of those that ran are then merged with the
// refused ones.
TEST(ExecuteEndpointKind, RefusedTestCallsFailInTheirPlaces) {
    manifest::Manifest m;
    // The refused outputs must carry the manifest's version, which is checked further down.
    m.version = Version::V0_4_0;
    // A method and an internal routine of the name come first: the endpoint is the plain one.
    for (manifest::Routine r :
         {routine("Init", "invoke", "Box"), routine("Init", "internal"), routine("Init", "deploy"),
          routine("Count", "invoke"), routine("Join", "enlist"), routine("Meet", "interact")}) {
        m.elements.push_back(manifest::Element{std::move(r)});
    }
    std::vector<IxnWithHash> ixns{
        ixn(IxnKind::Invoke, "Init"),  ixn(IxnKind::Deploy, "Init"), ixn(IxnKind::Deploy, "Count"),
        ixn(IxnKind::Invoke, "Count"), ixn(IxnKind::Enlist, "Join"), ixn(IxnKind::Invoke, "Join"),
        ixn(IxnKind::Invoke, "Meet"),  ixn(IxnKind::Invoke, "Nope"),
    };
    // Copied beforehand because take_refused changes the list: this call moves from index 3 to
    // index 1, and its hash must arrive there unaltered.
    const IxnWithHash count = ixns[3];
    const RefusedCalls refused = take_refused(ixns, m);

    // The kept interactions go to the runtime unchanged, in order; a callsite that is no
    // endpoint is left for the runtime to answer.
    std::vector<std::string> kept;
    for (const IxnWithHash& i : ixns) {
        kept.push_back(interaction_text(i));
    }
    EXPECT_EQ(kept, (std::vector<std::string>{"deploy Init()", "invoke Count()", "enlist Join()",
                                              "invoke Nope()"}));
    EXPECT_EQ(ixns[1].hash, count.hash);

    ASSERT_EQ(refused.outputs.size(), 4u);
    // The first number is the place among all eight calls, not among the refused ones; put_back
    // depends on that.
    const std::pair<std::size_t, std::string> expected[] = {
        {0, "invalid callsite 'Init': invoke interactions run only invoke endpoints, but 'Init' "
            "is a deploy endpoint"},
        {2, "invalid callsite 'Count': deploy interactions run only deploy endpoints, but "
            "'Count' is an invoke endpoint"},
        {5, "invalid callsite 'Join': invoke interactions run only invoke endpoints, but 'Join' "
            "is an enlist endpoint"},
        {6, "invalid callsite 'Meet': invoke interactions run only invoke endpoints, but 'Meet' "
            "is an interact endpoint"},
    };
    // A refusal is kept apart from a runtime failure: failed() is false, nothing was output and no
    // fuel was used, although the text form below still opens with "Execution Failed!".
    for (std::size_t i = 0; i < 4; ++i) {
        const auto& [at, out] = refused.outputs[i];
        EXPECT_EQ(at, expected[i].first);
        EXPECT_EQ(out.refusal, expected[i].second);
        EXPECT_FALSE(out.failed());
        EXPECT_TRUE(out.outputs.empty());
        EXPECT_EQ(out.fuel, 0u);
        EXPECT_EQ(out.version, Version::V0_4_0);
    }
    EXPECT_EQ(refused.outputs[0].second.text(),
              "Execution Failed! [invoke Init()]\nRefused: " + expected[0].second + "\n");

    // Four outputs for the four kept calls. Merged, a takes place 1, b and c take 3 and 4, and d
    // takes 7, with the refused calls at 0, 2, 5 and 6.
    std::vector<CallOutput> outs{ran("a"), ran("b"), ran("c"), ran("d")};
    refused.put_back(outs);
    std::vector<std::string> order;
    for (const CallOutput& o : outs) {
        order.push_back(o.interaction);
    }
    EXPECT_EQ(order, (std::vector<std::string>{"invoke Init()", "a", "deploy Count()", "b", "c",
                                               "invoke Join()", "invoke Meet()", "d"}));

    // Fewer outputs than calls ran: the refused ones still come back, none lost.
    std::vector<CallOutput> fewer{ran("a")};
    refused.put_back(fewer);
    EXPECT_EQ(fewer.size(), 5u);
    EXPECT_EQ(fewer[1].interaction, "a");
    EXPECT_EQ(fewer[4].interaction, "invoke Meet()");
}

} // namespace
} // namespace ulvo::execute
