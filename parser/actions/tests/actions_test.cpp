#include <gtest/gtest.h>

#include "parser/actions/grammar.h"
#include "parser/ast/forms.h"

namespace velk::parser {
namespace {

TEST(Smoke, ParsesHeader) {
    auto f = parse_source("velk demo\n");
    ASSERT_TRUE(f) << f.error().message();
    EXPECT_EQ(f->module, "demo");
}

} // namespace
} // namespace velk::parser
