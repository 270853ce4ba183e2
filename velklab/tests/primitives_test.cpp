// Call data, documents and hex texts: named values resolved from the cache before encoding.
#include <gtest/gtest.h>

#include "lab_text.h"
#include "parser/actions/grammar.h"
#include "session_fixture.h"
#include "support/hex.h"
#include "ulvo/codegen/context/zornize.h"
#include "velklab/src/cmd_procs/procedures.h"
#include "velklab/src/exec_env.h"

namespace velklab {
namespace {

using namespace velklab::testing;
namespace ast = velk::ast;

ast::Expr at(ast::ExprKind kind) {
    return ast::Expr(ast::Location{}, ast::Location{}, std::move(kind));
}
ast::Expr bytes(std::vector<std::uint8_t> b) {
    return at(ast::ExprKind{ast::ExprKind::Constant{ast::Constant::Bytes{std::move(b)}}});
}
ast::Expr str(std::string s) {
    return at(ast::ExprKind{ast::ExprKind::Constant{ast::Constant::Str{std::move(s)}}});
}

/// The encoding of a struct literal built by hand, one field.
std::vector<std::uint8_t> document(const std::string& name, ast::Expr value) {
    ast::ExprKind::Struct st;
    st.fields.push_back(ast::NamedValue{name, std::move(value)});
    return *ulvo::codegen::zornize_expr(ast::ExprKind{std::move(st)});
}

std::vector<std::uint8_t> repeated(std::uint8_t b, std::size_t n) {
    return std::vector<std::uint8_t>(n, b);
}

TEST(LabPrimitives, HexToBytes) {
    struct Case {
        std::string in;
        tl::expected<std::vector<std::uint8_t>, std::string> out;
    } cases[] = {
        {"", std::vector<std::uint8_t>{}},
        {"0x", std::vector<std::uint8_t>{}},
        {"0x0aFf", std::vector<std::uint8_t>{0x0a, 0xff}},
        {"0aff", std::vector<std::uint8_t>{0x0a, 0xff}},
        {"+f", std::vector<std::uint8_t>{0x0f}}, // the integer reader's leading plus
        {"0x0", tl::unexpected(std::string("Hex string must have an even number of characters"))},
        {"abc", tl::unexpected(std::string("Hex string must have an even number of characters"))},
        {"0X00", tl::unexpected(std::string("invalid digit found in string"))},
        {"0g", tl::unexpected(std::string("invalid digit found in string"))},
        {"f+", tl::unexpected(std::string("invalid digit found in string"))},
        {"++", tl::unexpected(std::string("invalid digit found in string"))},
        {"\xc3\xa9", tl::unexpected(std::string("invalid digit found in string"))},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(hex_to_bytes(c.in), c.out) << c.in;
    }
}

TEST(LabPrimitives, NamedValuesFromTheCache) {
    Session s;
    s.env.cache_add_user("al", ident(0xa1));
    s.env.cache_add_logic("Token", logic_id(0x70), {});
    for (auto [key, value] :
         {std::pair{"n", "42"}, {"h", "0x0xAB"}, {"w", "hello"}, {"odd", "AbC"}, {"blank", "0x"}}) {
        ASSERT_TRUE(s.env.insert_mem_value(key, value));
    }
    struct Case {
        std::string calldata;
        std::vector<std::uint8_t> want;
    } cases[] = {
        {"{to: al}", document("to", bytes(repeated(0xa1, 32)))},
        {"{to: Token}", document("to", bytes(repeated(0x70, 32)))},
        {"{v: n}", document("v", bytes({0x42}))},
        {"{v: h}", document("v", bytes({0xab}))},
        {"{v: blank}", document("v", bytes({}))},
        {"{v: w}", document("v", str("hello"))},
        {"{v: odd}", document("v", str("AbC"))},
        {"{v: \"al\"}", document("v", str("al"))},
    };
    for (const auto& c : cases) {
        auto got = s.env.parse_zornize_ast(c.calldata);
        ASSERT_TRUE(got) << c.calldata << ": " << got.error().display();
        EXPECT_EQ(*got, c.want) << c.calldata;
    }
}

TEST(LabPrimitives, WhereNamesAreResolved) {
    Session s;
    s.env.cache_add_user("al", ident(0xa1));
    auto resolved = [&](std::string_view text) {
        return s.env.identified_named_values(velk::parser::parse_expr(text).value());
    };
    // a bare name at the top, in an array or a map stays; a struct inside an array resolves
    auto top = resolved("al");
    EXPECT_TRUE(std::holds_alternative<ast::ExprKind::Name>(top.node.value));
    auto in_array = resolved("{xs: {al, {who: al}}}");
    const auto& field = in_array.node.get<ast::ExprKind::Struct>()->fields[0];
    const auto& elts = field.value.node.get<ast::ExprKind::Array>()->elts;
    EXPECT_TRUE(std::holds_alternative<ast::ExprKind::Name>(elts[0].node.value));
    const auto& inner = elts[1].node.get<ast::ExprKind::Struct>()->fields[0];
    EXPECT_EQ(inner.value.node, bytes(repeated(0xa1, 32)).node);
    // a scoped name is left alone
    auto scoped = resolved("{v: x::al}");
    const auto& v = scoped.node.get<ast::ExprKind::Struct>()->fields[0].value;
    EXPECT_TRUE(std::holds_alternative<ast::ExprKind::Name>(v.node.value));
}

TEST(LabPrimitives, CallDataFailures) {
    Session s;
    auto unknown = s.env.parse_zornize_ast("{to: nobody}");
    ASSERT_FALSE(unknown);
    EXPECT_EQ(unknown.error().kind(), LabErrorKind::CallDataError);
    EXPECT_NE(unknown.error().first().find("names/identifiers can't be zornized"),
              std::string::npos)
        << unknown.error().first();
    auto positional = s.env.parse_zornize_ast("{7, 8}");
    ASSERT_FALSE(positional);
    EXPECT_EQ(positional.error().display(), red("Failed to parse calldata: missing name for: 7"));
    auto broken = s.env.parse_zornize_ast("{a: ");
    ASSERT_FALSE(broken);
    EXPECT_TRUE(broken.error().first().starts_with("Failed to parse calldata: "));
}

TEST(LabPrimitives, Documents) {
    Session s;
    ASSERT_TRUE(s.env.insert_mem_value("doc", "{v: \"x\"}"));
    ASSERT_TRUE(s.env.insert_mem_value("hx", "0x0a0b"));
    auto encoded = s.env.docencode("doc");
    ASSERT_TRUE(encoded);
    EXPECT_EQ(encoded->display(), green("0x" + velk::support::to_hex(document("v", str("x")))));
    auto direct = s.env.docencode("{v: \"x\"}");
    ASSERT_TRUE(direct);
    EXPECT_EQ(direct->display(), encoded->display());
    auto refused = s.env.docencode("{1}");
    ASSERT_FALSE(refused);
    // the call-data error's whole display, colours included, is the message
    EXPECT_EQ(refused.error().display(), red(red("Failed to parse calldata: missing name for: 1")));

    auto decoded = s.env.docdecode("hx");
    ASSERT_TRUE(decoded);
    EXPECT_EQ(s.env.docdecode("0x0a0b")->display(), decoded->display());
    EXPECT_TRUE(s.env.docdecode("0x"));
    EXPECT_EQ(s.env.docdecode("0x0a0").error().display(),
              red("Hex string must have an even number of characters"));
    EXPECT_EQ(s.env.docdecode("0xzz").error().kind(), LabErrorKind::DecodeError);
}

} // namespace
} // namespace velklab
