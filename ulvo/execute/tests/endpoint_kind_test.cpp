// An interaction runs only an endpoint of its own kind.
#include <gtest/gtest.h>

#include "ulvo/execute/endpoint_kind.h"

namespace ulvo::execute {
namespace {

manifest::Routine routine(std::string name, std::string kind, std::string class_ = "") {
    manifest::Routine r;
    r.name = std::move(name);
    r.kind = std::move(kind);
    r.mode = "dynamic";
    r.class_ = std::move(class_);
    return r;
}

TEST(ExecuteEndpointKind, EachKindRunsOnlyItsOwn) {
    const IxnKind kinds[] = {IxnKind::Invoke, IxnKind::Deploy, IxnKind::Enlist};
    for (const std::string endpoint_kind : {"invoke", "deploy", "enlist", "interact"}) {
        for (const IxnKind kind : kinds) {
            SCOPED_TRACE(endpoint_kind + " endpoint, " + std::string(to_string(kind)));
            auto checked = check_endpoint_kind(routine("E", endpoint_kind), kind);
            EXPECT_EQ(checked.has_value(), to_string(kind) == endpoint_kind);
        }
    }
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

} // namespace
} // namespace ulvo::execute
