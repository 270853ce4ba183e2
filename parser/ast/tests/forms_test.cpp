/*
 * Builds small syntax trees with the tree helpers and compares their three renderings with
 * complete expected results: the debug text, the byte form of a file and the JSON form. Debug and
 * JSON cases are mostly rows of a table, rendered while the table is built and compared in a loop
 * afterwards. The byte tests take the output apart by position, so they depend on the order in
 * which a file's pieces are written. A change to a field's name, order or spelling in any form
 * shows up here as a text mismatch.
 */
#include "parser/ast/forms.h"

#include <gtest/gtest.h>

#include "parser/ast/tests/tree_helpers.h"

namespace {

using namespace velk::ast;
using namespace velk::ast::testing;

// Each located node prints its start, its end and then the node itself, so spans appear at every
// level of nesting. Variants with named fields print in braces, while others, such as Array and
// Atomic, print their values by position in parentheses.
TEST(DebugForm, WorkedExamples) {
    EXPECT_EQ(debug(at(2, 8, 2, 12, boolean(true))),
              "Located { location: Location { row: 2, column: 8 }, end_location: Location { row: "
              "2, column: 12 }, node: Constant(Bool(true)) }");
    StmtKind incr = StmtKind::Incr{at(7, 4, 7, 9, name("count")), false};
    EXPECT_EQ(debug(incr), "Incr { target: Located { location: Location { row: 7, column: 4 }, "
                           "end_location: Location { row: 7, column: 9 }, node: Name { id: "
                           "ScopedIdent { name: \"count\", scope: Scope(None) } } }, "
                           "is_generate: false }");
    // The missing array size still takes its place in the output as None, ahead of the element
    // type.
    VarType arr = VarType::Array{std::nullopt, atomic("u64")};
    EXPECT_EQ(debug(arr), "Array(None, Atomic(ScopedIdent { name: \"u64\", scope: Scope(None) }))");
}

TEST(DebugForm, ValueRules) {
    struct Case {
        std::string got;
        // A plain pointer is enough here because the expected texts are string literals, which
        // live as long as the program.
        const char* want;
    };
    // A missing type and the type None are different values: this one prints "var_type: None", the
    // next one "var_type: Some(None)". Merging the two would lose whether a type was written at
    // all.
    StmtKind absent_type = StmtKind::Var{{"a"}, std::nullopt, std::nullopt, false, false};
    StmtKind none_type =
        StmtKind::Var{{"a", "b"}, VarType(VarType::None{}), here(num("1")), true, false};
    // The state qualifier is optional and so prints inside Some, while self_mutates is a plain
    // value and prints bare as Observe.
    StmtKind method = StmtKind::Method{
        "m", {}, EndpointStateQualifier::Readonly, MutateObserve::Observe, {}, {}, {}};
    ExprKind actor = ExprKind::Constant{
        Constant(Constant::Superglobal{Superglobal(Superglobal::Actor{here(name("owner"))})})};
    const Case cases[] = {
        {debug(absent_type),
         "Var { names: [\"a\"], var_type: None, value: None, is_storage_pointer: false, "
         "is_generate: false }"},
        {debug(none_type),
         "Var { names: [\"a\", \"b\"], var_type: Some(None), value: Some(Located { location: "
         "Location { row: 0, column: 0 }, end_location: Location { row: 0, column: 0 }, node: "
         "Constant(Number(\"1\")) }), is_storage_pointer: true, is_generate: false }"},
        {debug(ExprKind(ExprKind::Constant{Constant(Constant::None{})})), "Constant(None)"},
        {debug(Constant(Constant::Bytes{{1, 255}})), "Bytes([1, 255])"},
        {debug(sender()), "Constant(Superglobal(Sender))"},
        {debug(actor),
         "Constant(Superglobal(Actor(Located { location: Location { row: 0, column: 0 }, "
         "end_location: Location { row: 0, column: 0 }, node: Name { id: ScopedIdent { name: "
         "\"owner\", scope: Scope(None) } } })))"},
        {debug(method),
         "Method { name: \"m\", args: [], state_qualifier: Some(Readonly), self_mutates: "
         "Observe, returns: [], catches: [], body: [] }"},
        {debug(StmtKind(StmtKind::StateDef{StateQualifier::Persistent, {}})),
         "StateDef { qualifier: Persistent, body: [] }"},
        {debug(ScopedIdent::from("a::b::c")),
         "ScopedIdent { name: \"c\", scope: Scope(Some(\"a::b\")) }"},
        {debug(StmtKind(StmtKind::Pass{})), "Pass"},
        {debug(ExprKind(ExprKind::SelfObj{})), "SelfObj"},
        {debug(StmtKind(StmtKind::Return{{{"r", here(str("a\"\\\n'é\xc2\xa0"))}}})),
         "Return { targetvalues: [(\"r\", Located { location: Location { row: 0, column: 0 }, "
         "end_location: Location { row: 0, column: 0 }, node: Constant(Str(\"a\\\"\\\\\\n'é\\u{a0}"
         "\")) })] }"},
        {debug(VarType(VarType::Map{atomic("Bool"), atomic("U64")})),
         "Map { value_type: Atomic(ScopedIdent { name: \"Bool\", scope: Scope(None) }), "
         "index_type: Atomic(ScopedIdent { name: \"U64\", scope: Scope(None) }) }"},
        {debug(StmtKind(StmtKind::Try{{}, {}, {}})), "Try { body: [], catch: [], finally: [] }"},
        {debug(SwitchCaseData{true, {}, {}}),
         "SwitchCaseData { default: true, case: [], body: [] }"},
    };
    for (const auto& c : cases) {
        // The left side is a std::string, so this compares characters and not pointers. A failed
        // row does not stop the loop, and the printed texts tell which row it was.
        EXPECT_EQ(c.got, c.want);
    }
}

// Writes each byte as two lower-case hex digits, high half first, so 0x6d becomes "6d" and the
// length is always twice the number of bytes.
std::string hex(const std::vector<std::uint8_t>& b) {
    static const char* d = "0123456789abcdef";
    std::string s;
    for (auto x : b) {
        // The elements are unsigned bytes, so the shift gives 0 to 15 and stays inside the digit
        // table.
        s += d[x >> 4];
        s += d[x & 15];
    }
    return s;
}

TEST(ByteForm, WorkedExample) {
    VelkFile file{"demo", {}, "demo.velk", std::nullopt};
    file.body.push_back(stmt(3, 4, 3, 8, StmtKind::Pass{}));
    auto bytes = file.to_bytes();
    // 4 bytes of module name, 16 of span, 4 of "Pass", 9 of file name and 1 for the qualifier make
    // 34.
    EXPECT_EQ(bytes.size(), 34u);
    // The rows follow the order of writing: module name, start row and column, end row and column,
    // node text, file name, qualifier. Each span number takes four bytes with the highest first,
    // so row 3 is 00000003. A missing qualifier is the byte 00.
    EXPECT_EQ(hex(bytes), "64656d6f"
                          "0000000300000004"
                          "0000000300000008"
                          "50617373"
                          "64656d6f2e76656c6b"
                          "00");
}

TEST(ByteForm, EdgeCases) {
    // With no names and no statements only the qualifier byte is left, so even an empty file gives
    // one byte.
    EXPECT_EQ(VelkFile{}.to_bytes(), (std::vector<std::uint8_t>{0}));
    // The extra parentheses keep the macro from splitting its arguments at the commas inside the
    // braces. Package is written as 1 and Asset, below, as 2, which leaves 0 for no qualifier.
    EXPECT_EQ((VelkFile{"m", {}, "f", VelkQualifier::Package}.to_bytes()),
              (std::vector<std::uint8_t>{'m', 'f', 1}));
    EXPECT_EQ((VelkFile{"", {}, "", VelkQualifier::Asset}.to_bytes()),
              (std::vector<std::uint8_t>{2}));
    // No boundaries between the pieces.
    EXPECT_EQ((VelkFile{"ab", {}, "c", {}}.to_bytes()), (VelkFile{"a", {}, "bc", {}}.to_bytes()));
    // Nested spans go in as decimal text, the top-level span only in binary.
    VelkFile file{"", {}, "", {}};
    file.body.push_back(stmt(1, 2, 1, 9, StmtKind::Expr{at(1, 3, 1, 4, name("x"))}));
    auto bytes = file.to_bytes();
    // Cuts off the 16 span bytes in front and the qualifier byte at the end. Module and file name
    // must stay empty in this test, or their bytes would end up in the tail as well.
    std::string tail(bytes.begin() + 16, bytes.end() - 1);
    EXPECT_EQ(tail, debug(file.body[0].node));
    EXPECT_NE(tail.find("row: 1, column: 3"), std::string::npos);
    // Column 2 is the start of the statement itself, so finding it here would mean that the outer
    // span had leaked into the text.
    EXPECT_EQ(tail.find("column: 2"), std::string::npos);
}

TEST(JsonForm, DemoDocument) {
    VelkFile file{"demo", {}, "demo.velk", std::nullopt};
    file.body.push_back(stmt(2, 4, 2, 8, StmtKind::Pass{}));
    // A variant without data is written as a bare string, here "Pass", and a missing qualifier as
    // null, so the key is present either way.
    EXPECT_EQ(to_json(file), R"({
  "module": "demo",
  "body": [
    {
      "location": {
        "row": 2,
        "column": 4
      },
      "end_location": {
        "row": 2,
        "column": 8
      },
      "node": "Pass"
    }
  ],
  "file_name": "demo.velk",
  "qualifier": null
})");
    // The same file is changed in place, so the second text differs only in the node and the
    // qualifier. A variant with data becomes an object whose single key is the variant's name, and
    // an empty list stays on one line as [].
    file.body[0].node = StmtKind::ClassDef{"A", false, {}};
    file.qualifier = VelkQualifier::Package;
    EXPECT_EQ(to_json(file), R"({
  "module": "demo",
  "body": [
    {
      "location": {
        "row": 2,
        "column": 4
      },
      "end_location": {
        "row": 2,
        "column": 8
      },
      "node": {
        "ClassDef": {
          "name": "A",
          "is_public": false,
          "body": []
        }
      }
    }
  ],
  "file_name": "demo.velk",
  "qualifier": "Package"
})");
}

// Renders any value that has a write_json overload, without the line breaks and indentation that
// to_json adds. This lets the table below test single nodes without wrapping them in a file.
std::string compact(const auto& v) {
    std::string out;
    velk::support::JsonWriter w(out);
    write_json(w, v);
    return out;
}

TEST(JsonForm, ValueRules) {
    struct Case {
        std::string got;
        // This has to own its text: the rows joined with at0 are temporary strings, and a pointer
        // into one would dangle once the row was built.
        std::string want;
    };
    ExprKind cmp = ExprKind::Compare{here(name("a")), Cmpop::NotEq, here(num("1"))};
    // The initialisers follow the field order true_expr, test, false_expr, so the condition is the
    // middle one: this is true when t holds, else false.
    ExprKind cond = ExprKind::If{here(boolean(true)), here(name("t")), here(boolean(false))};
    StmtKind method = StmtKind::Method{
        "m", {}, EndpointStateQualifier::Readonly, MutateObserve::Mutate, {}, {}, {}};
    // A located node at the origin, up to its node value.
    const std::string at0 =
        R"({"location":{"row":0,"column":0},"end_location":{"row":0,"column":0},"node":)";
    // The prefix at0 leaves its object open, so each row using it adds the node value and one more
    // closing brace. Spelling depends on the type: state and mutation qualifiers are lower case
    // ("readonly", "mutate", "ephemeral"), unlike in the debug form, while operators keep their
    // names ("NotEq", "BitNot"). In the Str row the expected text is a raw literal, so its
    // backslashes are JSON's own: the backslash in the value is doubled and the newline becomes
    // \n.
    const Case cases[] = {
        {compact(boolean(true)), R"({"Constant":{"Bool":true}})"},
        {compact(VarType(VarType::Array{std::nullopt, atomic("u64")})),
         R"({"Array":[null,{"Atomic":{"name":"u64","scope":null}}]})"},
        {compact(VarType(VarType::Array{3, VarType(VarType::SelfObj{})})),
         R"({"Array":[3,"SelfObj"]})"},
        {compact(sender()), R"({"Constant":{"Superglobal":"Sender"}})"},
        {compact(StmtKind(StmtKind::Pass{})), R"("Pass")"},
        {compact(ScopedIdent::from("pkg::T")), R"({"name":"T","scope":"pkg"})"},
        {compact(cmp), "{\"Compare\":{\"left\":" + at0 +
                           "{\"Name\":{\"id\":{\"name\":\"a\","
                           "\"scope\":null}}}},\"ops\":\"NotEq\",\"right\":" +
                           at0 + "{\"Constant\":{\"Number\":\"1\"}}}}}"},
        {compact(cond),
         "{\"If\":{\"true_expr\":" + at0 + "{\"Constant\":{\"Bool\":true}}},\"test\":" + at0 +
             "{\"Name\":{\"id\":{\"name\":\"t\",\"scope\":null}}}},\"false_expr\":" + at0 +
             "{\"Constant\":{\"Bool\":false}}}}}"},
        {compact(VarType(VarType::Map{atomic("Bool"), atomic("U64")})),
         R"({"Map":{"value_type":{"Atomic":{"name":"Bool","scope":null}},"index_type":{"Atomic":{"name":"U64","scope":null}}}})"},
        {compact(Constant(Constant::Bytes{{0, 16, 255}})), R"({"Bytes":[0,16,255]})"},
        {compact(Constant(Constant::None{})), R"("None")"},
        {compact(method),
         R"({"Method":{"name":"m","args":[],"state_qualifier":"readonly","self_mutates":"mutate","returns":[],"catches":[],"body":[]}})"},
        {compact(StmtKind(StmtKind::StateDef{StateQualifier::Ephemeral, {}})),
         R"({"StateDef":{"qualifier":"ephemeral","body":[]}})"},
        {compact(StmtKind(StmtKind::ImportedPackage{std::nullopt, "std"})),
         R"({"ImportedPackage":{"alias":null,"name":"std"}})"},
        {compact(str("q\"b\\n\n")), R"({"Constant":{"Str":"q\"b\\n\n"}})"},
        {compact(ExprKind(ExprKind::UnaryOp{Unaryop::BitNot, here(num("2"))})),
         "{\"UnaryOp\":{\"op\":\"BitNot\",\"operand\":" + at0 +
             "{\"Constant\":{\"Number\":\"2\"}}}}}"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.got, c.want);
    }
}

} // namespace
