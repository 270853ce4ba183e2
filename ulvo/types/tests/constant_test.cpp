/*
 * Checks how constants are read from number text and syntax-tree literals, which type they report,
 * and how they convert, hash and print. Most tests walk a table: the loop makes its call for a
 * row, asserts that it succeeded or was refused, and only then looks at the value or the error.
 * The assert must come first, as reading the value of a refused result is undefined. Refusal texts
 * are mostly compared whole, so rewording a message means changing its rows here too.
 */
#include "ulvo/types/constant.h"

#include <optional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace ulvo {
namespace {

namespace ast = velk::ast;

// Decimal text of 2^256 - 1, the same number as all_ones. The refusal cases build on it: ending it
// in 6 instead of 5 gives the first number too large, and appending a 0 gives one far beyond the
// range.
const std::string max_u256 =
    "115792089237316195423570985008687907853269984665640564039457584007913129639935";
const zorn::U256 all_ones = zorn::U256::from_words(UINT64_MAX, UINT64_MAX, UINT64_MAX, UINT64_MAX);
// Words run from most to least significant, so the 1 in third place weighs 2^64. That is
// UINT64_MAX + 1, the smallest number that U64 can't hold.
const zorn::U256 two_to_64 = zorn::U256::from_words(0, 0, 1, 0);

// Shortens the table rows; a plain integer argument converts to zorn::U256 on the way in, as in
// u256(7).
Constant u256(zorn::U256 v) {
    return Constant::U256{v};
}

// The sign and the size pick the variant. Without a minus, a number up to 18446744073709551615 is
// U64 and the next one is U256; with a minus it is I64, even for "-0". Text with no digits, such
// as "", "-" or "0x", gives a U256 zero and not a U64. Hexadecimal text counts as a number up to
// 64 digits, and leading zeros don't widen it: 63 zeros and a 1 still give U64 1. At 66 digits it
// becomes 33 bytes.
TEST(NumberLiteral, ReadsToTheExpectedConstant) {
    struct Case {
        std::string text;
        Constant expected;
    };
    // What 33 pairs of "aB" must read to, showing that upper and lower case digits may mix within
    // one byte.
    std::vector<std::uint8_t> bytes33(33, 0xab);
    const std::vector<Case> cases{
        {"42", Constant::U64{42}},
        {"+42", Constant::U64{42}},
        {"007", Constant::U64{7}},
        {"18446744073709551615", Constant::U64{UINT64_MAX}},
        {"18446744073709551616", u256(two_to_64)},
        {"+18446744073709551616", u256(two_to_64)},
        {"-1", Constant::I64{-1}},
        {"-0", Constant::I64{0}},
        {"-9223372036854775808", Constant::I64{INT64_MIN}},
        {max_u256, u256(all_ones)},
        {"", u256(zorn::U256{})},
        {"+", u256(zorn::U256{})},
        {"-", u256(zorn::U256{})},
        {"0x", u256(zorn::U256{})},
        {"0X", u256(zorn::U256{})},
        {"0xff", Constant::U64{255}},
        {"0XFF", Constant::U64{255}},
        {"0x+ff", Constant::U64{255}},
        {"0xffffffffffffffff", Constant::U64{UINT64_MAX}},
        {"0x10000000000000000", u256(two_to_64)},
        {"0x" + std::string(63, '0') + "1", Constant::U64{1}},
        {"0x" + std::string(64, 'f'), u256(all_ones)},
        {"0x" + std::string(64, 'F'), u256(all_ones)},
        {"0x" + std::string(66, 'a') + "", Constant::Bytes{std::vector<std::uint8_t>(33, 0xaa)}},
        {"0x" +
             [] {
                 // A string constructor can only repeat a single character, so the loop builds the
                 // 66 digits from pairs. That is two more than the 64 a number may have, which
                 // makes the result Bytes.
                 std::string s;
                 for (int i = 0; i < 33; ++i) {
                     s += "aB";
                 }
                 return s;
             }(),
         Constant::Bytes{bytes33}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto got = Constant::from_number(c.text);
        // The streamed error is evaluated only when the assert fails, which is the one case where
        // got holds an error.
        ASSERT_TRUE(got) << got.error().message();
        EXPECT_EQ(*got, c.expected) << got->debug() << " vs " << c.expected.debug();
    }
}

// Covers three routes with different messages: decimal text, hexadecimal text short enough for a
// number, and longer hexadecimal text read as bytes. There is no signed variant wider than I64, so
// -9223372036854775809, one below INT64_MIN, is refused where a positive number of that size would
// be accepted. After "0x" a plus sign passes for a small number, as "0x+ff" does in the test
// above, but is an invalid digit once the value needs more than 64 bits.
TEST(NumberLiteral, RefusesBadLiterals) {
    // One digit past the longest hexadecimal number, and an odd count, so the digits can't pair up
    // into bytes.
    const std::string digits65 = std::string(65, '1');
    std::string bad66 = std::string(66, '0');
    // The even length gets past the pairing check, so the bad character itself is reported. Its
    // position counts from the first digit after "0x", hence 3 and not 5. The quote case further
    // down shows that the character is escaped in the message.
    bad66[3] = 'z';
    const std::vector<std::pair<std::string, std::string>> cases{
        {max_u256.substr(0, max_u256.size() - 1) + "6",
         "invalid type: Decimal number too large: "
         "115792089237316195423570985008687907853269984665640564039457584007913129639936"},
        {max_u256 + "0", "invalid type: Decimal number too large: " + max_u256 + "0"},
        {"0x1g", "invalid type: can't parse hex number 0x1g: invalid digit found in string"},
        {"0x-1", "invalid type: can't parse hex number 0x-1: invalid digit found in string"},
        {"0x+10000000000000000",
         "invalid type: can't parse hex number 0x+10000000000000000: invalid digit found in "
         "string"},
        {"0x" + digits65,
         "invalid type: can't parse hex number 0x" + digits65 + ": Odd number of digits"},
        // An odd length is refused before the digits are looked at.
        {"0x" + std::string(65, 'z'), "invalid type: can't parse hex number 0x" +
                                          std::string(65, 'z') + ": Odd number of digits"},
        {"0x" + bad66, "invalid type: can't parse hex number 0x" + bad66 +
                           ": Invalid character 'z' at position 3"},
        {"0x" + std::string(66, '0').replace(0, 1, "'"),
         "invalid type: can't parse hex number 0x'" + std::string(65, '0') +
             ": Invalid character '\\'' at position 0"},
        // Decimal literals are a sign and digits, nothing else.
        {"1-2", "invalid type: can't parse decimal number 1-2: invalid digit found in string"},
        {"1_000", "invalid type: can't parse decimal number 1_000: invalid digit found in string"},
        {"12 ", "invalid type: can't parse decimal number 12 : invalid digit found in string"},
        {"++1", "invalid type: can't parse decimal number ++1: invalid digit found in string"},
        {"+-1", "invalid type: can't parse decimal number +-1: invalid digit found in string"},
        {"-99999999999999999999",
         "invalid type: can't parse decimal number -99999999999999999999: number too small to "
         "fit in target type"},
        {"-9223372036854775809",
         "invalid type: can't parse decimal number -9223372036854775809: number too small to "
         "fit in target type"},
    };
    for (const auto& [text, message] : cases) {
        SCOPED_TRACE(text);
        auto got = Constant::from_number(text);
        ASSERT_FALSE(got) << got->debug();
        EXPECT_EQ(got.error().kind(), UlvoError::Kind::InvalidType);
        // message() puts "invalid type: " before the text. The conversion tests below compare with
        // errors built from the bare text, so their rows leave the prefix out.
        EXPECT_EQ(got.error().message(), message);
    }
}

// Runs each literal through both try_from overloads, directly and wrapped in a constant
// expression, and expects the same constant. None has no variant of its own and becomes empty
// Bytes.
TEST(ConstantFromSyntaxTree, EachLiteralKind) {
    struct Case {
        ast::Constant from;
        Constant expected;
    };
    const std::vector<Case> cases{
        {ast::Constant::None{}, Constant::Bytes{{}}},
        {ast::Constant::Bool{true}, Constant::Bool{true}},
        {ast::Constant::Str{"a b"}, Constant::Str{"a b"}},
        {ast::Constant::Bytes{{1, 2}}, Constant::Bytes{{1, 2}}},
        {ast::Constant::Number{"-5"}, Constant::I64{-5}},
        {ast::Constant::Superglobal{ast::Superglobal(ast::Superglobal::Sender{})},
         Constant::Superglobal{Superglobal(Superglobal::Sender{})}},
        {ast::Constant::Superglobal{ast::Superglobal(ast::Superglobal::Logic{})},
         Constant::Superglobal{Superglobal(Superglobal::Logic{""})}},
    };
    for (const auto& c : cases) {
        auto got = Constant::try_from(c.from);
        ASSERT_TRUE(got);
        EXPECT_EQ(*got, c.expected) << got->debug();
        // The expression form converts the same way.
        auto from_expr = Constant::try_from(ast::ExprKind(ast::ExprKind::Constant{c.from}));
        ASSERT_TRUE(from_expr);
        EXPECT_EQ(*from_expr, c.expected);
    }
    // A number that can't be read is refused through the expression form too, with the same
    // message that from_number gives for "0x1g".
    auto bad =
        Constant::try_from(ast::ExprKind(ast::ExprKind::Constant{ast::Constant::Number{"0x1g"}}));
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().message(),
              "invalid type: can't parse hex number 0x1g: invalid digit found in string");
}

// Two values print as nothing for different reasons: the converted Logic has an empty name, and
// None became Bytes with no bytes to write. Their types still tell them apart.
TEST(ConstantFromSyntaxTree, LogicAndNoneDisplayAsEmptyText) {
    auto logic = *Constant::try_from(
        ast::Constant(ast::Constant::Superglobal{ast::Superglobal(ast::Superglobal::Logic{})}));
    EXPECT_EQ(logic.to_string(), "");
    EXPECT_EQ(logic.ty(), Type::Identifier());
    auto none = *Constant::try_from(ast::Constant(ast::Constant::None{}));
    EXPECT_EQ(none.to_string(), "");
    EXPECT_EQ(none.ty(), Type::Bytes());
}

TEST(ConstantFromSyntaxTree, ActorKeepsItsLocatedExpression) {
    // Built by hand, since the positions are part of what is tested: equality of actors includes
    // them.
    ast::Expr who(ast::Location(1, 2), ast::Location(1, 5), ast::ExprKind::from("bob"));
    ast::Superglobal actor(ast::Superglobal::Actor{who});
    auto c = *Constant::try_from(ast::Constant(ast::Constant::Superglobal{actor}));
    const auto* sg = c.get<Constant::Superglobal>();
    ASSERT_NE(sg, nullptr);
    // The first value is the superglobal held by the constant, the second is that superglobal's
    // own variant.
    const auto* a = std::get_if<Superglobal::Actor>(&sg->value.value);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(*a->expr, who);
    EXPECT_EQ(c.ty(), Type::Identifier());
    EXPECT_EQ(c.to_string(), "Actor[bob]");
    // Only the start is compared, enough to show that the located expression is written and not
    // just its bare text.
    EXPECT_TRUE(c.debug().starts_with("Superglobal(Actor(Located {")) << c.debug();

    // Equal only with the same positions.
    ast::Expr moved(ast::Location(3, 2), ast::Location(3, 5), ast::ExprKind::from("bob"));
    auto other = *Constant::try_from(ast::Constant(
        ast::Constant::Superglobal{ast::Superglobal(ast::Superglobal::Actor{moved})}));
    EXPECT_NE(c, other);
    EXPECT_EQ(c, *Constant::try_from(ast::Constant(ast::Constant::Superglobal{actor})));
}

TEST(ConstantFromSyntaxTree, OtherExpressionsAreNotConstants) {
    // A bare name parses to an expression but is no literal; the refusal quotes it in its display
    // form.
    auto got = Constant::try_from(ast::ExprKind::from("x"));
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().kind(), UlvoError::Kind::InvalidType);
    EXPECT_EQ(got.error().message(), "invalid type: expression is not a constant: x");
    // A superglobal that is not inside a constant expression is no constant either.
    auto nested = Constant::try_from(ast::ExprKind(ast::ExprKind::SelfObj{}));
    ASSERT_FALSE(nested);
    EXPECT_TRUE(
        nested.error().message().starts_with("invalid type: expression is not a constant: "));
}

TEST(ConstantType, EachVariant) {
    // One array literal serves all the Complex rows, even the map one, because ty() goes by the
    // stored type and doesn't look at the expression.
    ast::ExprKind literal = ast::ExprKind::from("[1, 2]");
    // Array and map types are reported as they were given, while a Complex of the named type Vault
    // reports Null. A superglobal reports the plain Identifier type, the same as an Identifier
    // constant.
    const std::vector<std::pair<Constant, Type>> cases{
        {Constant::Bool{true}, Type::Bool()},
        {Constant::Str{"s"}, Type::String()},
        {Constant::Bytes{{}}, Type::Bytes()},
        {Constant::Identifier{{}}, Type::Identifier()},
        {Constant::U64{1}, Type::U64()},
        {Constant::I64{-1}, Type::I64()},
        {u256(all_ones), Type::U256()},
        {Constant::Complex{*Type::try_from("[2]u64"), literal}, *Type::try_from("[2]u64")},
        {Constant::Complex{*Type::try_from("map[string]u64"), literal},
         *Type::try_from("map[string]u64")},
        {Constant::Complex{*Type::try_from("Vault"), literal}, Type::Null()},
        {Constant::Superglobal{Superglobal(Superglobal::Sender{})}, Type::Identifier()},
    };
    for (const auto& [constant, type] : cases) {
        EXPECT_EQ(constant.ty(), type) << constant.debug();
    }
}

TEST(ConstantHash, EqualConstantsHashEqual) {
    // Each constant is made twice, apart, so that no payload is shared between the two.
    const auto make = [] {
        // Bytes left out of a braced identifier are zero, so {7} is a full 32-byte value with 7 in
        // front.
        return std::vector<Constant>{
            Constant::Bool{true},
            Constant::Str{"text"},
            Constant::Bytes{{1, 2, 3}},
            Constant::Identifier{{7}},
            Constant::U64{42},
            Constant::I64{-42},
            u256(two_to_64),
            Constant::Complex{*Type::try_from("[2]u64"), ast::ExprKind::from("[1, 2]")},
            Constant::Superglobal{Superglobal(Superglobal::Logic{"vault"})},
        };
    };
    const auto a = make();
    const auto b = make();
    for (std::size_t i = 0; i < a.size(); ++i) {
        // Equality is asserted first: if the two weren't equal, their hashes would be free to
        // differ and the next check would mean nothing.
        ASSERT_EQ(a[i], b[i]) << a[i].debug();
        EXPECT_EQ(a[i].hash(), b[i].hash()) << a[i].debug();
    }
}

// Literals of one type in other places are other values: their hashes keep them apart, so that
// a table of many literals finds each without comparing it with the others.
TEST(ConstantHash, LiteralsOfOneTypeInOtherPlacesHashApart) {
    const Type ty = *Type::try_from("[2]u64");
    std::set<std::size_t> hashes;
    constexpr std::uint32_t kLiterals = 64;
    for (std::uint32_t row = 0; row < kLiterals; ++row) {
        // Starts without elements; the loop below adds two, placed at columns 10 and 14 of the
        // current row.
        ast::ExprKind::Array literal{2, ast::VarType::Atomic{ScopedIdent::from("U64")}, {}};
        for (std::uint32_t column : {10u, 14u}) {
            // Each element is the number 10 and each literal has the same type, so the row alone
            // tells the 64 literals apart. A hash that ignored positions would leave a single
            // entry in the set.
            literal.elts.push_back(ast::Expr{
                ast::Location(row, column), ast::Location(row, column + 2),
                ast::ExprKind::Constant{ast::Constant(ast::Constant::Number{"10"})}});
        }
        hashes.insert(Constant(Constant::Complex{ty, ast::ExprKind(std::move(literal))}).hash());
    }
    // A set drops duplicates, so one collision among the 64 hashes is enough to make its size fall
    // short.
    EXPECT_EQ(hashes.size(), kLiterals);
}

// Conversions that succeed, mostly at the edge of the target's range: INT64_MAX is the largest
// value that goes from U64 to I64, and UINT64_MAX the largest from U256 to U64. Bytes and
// Identifier are reached from U256 only, both as 32 bytes.
TEST(ConstantSetType, Converts) {
    std::array<std::uint8_t, 32> one{};
    // Most significant byte first: the number 1 sits in the last of the 32 bytes.
    one[31] = 1;
    std::array<std::uint8_t, 32> ones;
    // The array is declared without initial values, so it must be filled before the table copies
    // it.
    ones.fill(0xff);
    struct Case {
        Constant from;
        Type to;
        Constant expected;
    };
    const std::vector<Case> cases{
        {Constant::U64{5}, Type::I64(), Constant::I64{5}},
        {Constant::U64{INT64_MAX}, Type::I64(), Constant::I64{INT64_MAX}},
        {Constant::U64{UINT64_MAX}, Type::U256(), u256(UINT64_MAX)},
        {Constant::I64{0}, Type::U64(), Constant::U64{0}},
        {Constant::I64{INT64_MAX}, Type::U256(), u256(INT64_MAX)},
        {u256(UINT64_MAX), Type::U64(), Constant::U64{UINT64_MAX}},
        {u256(INT64_MAX), Type::I64(), Constant::I64{INT64_MAX}},
        {u256(1), Type::Bytes(), Constant::Bytes{{one.begin(), one.end()}}},
        {u256(1), Type::Identifier(), Constant::Identifier{one}},
        {u256(all_ones), Type::Identifier(), Constant::Identifier{ones}},
        // The same type gives a copy, whatever the variant.
        {Constant::Bool{true}, Type::Bool(), Constant::Bool{true}},
        {Constant::Str{"abc"}, Type::String(), Constant::Str{"abc"}},
        {Constant::Superglobal{Superglobal(Superglobal::Sender{})}, Type::Identifier(),
         Constant::Superglobal{Superglobal(Superglobal::Sender{})}},
    };
    for (const auto& c : cases) {
        auto got = c.from.set_type(c.to);
        ASSERT_TRUE(got) << c.from.debug() << " to " << c.to.debug() << ": "
                         << got.error().message();
        // Compares variant as well as value: U64{5} and I64{5} are different constants.
        EXPECT_EQ(*got, c.expected) << got->debug();
        // The conversion without refusal text converts alike.
        EXPECT_EQ(c.from.converted_to(c.to), std::optional<Constant>(c.expected)) << got->debug();
    }
}

// Two forms of refusal. Between number types, Bytes and the plain identifier, the message names
// the value and the target, either because the value doesn't fit, as -1 for U64, or because the
// pair has no conversion, as U64 to Bytes. Other sources and targets get the longer ending about
// numeric types. An identifier with a resource kind falls in the second group, though the plain
// one accepts a U256. Values appear in display form, so a U256 shows as const_U256 whatever its
// number.
TEST(ConstantSetType, RefusesWhatDoesNotFit) {
    // The addition is done unsigned because INT64_MAX + 1 would overflow as a signed number. The
    // result, 2^63, is the first value too large for I64.
    const zorn::U256 two_to_63 = zorn::U256(static_cast<std::uint64_t>(INT64_MAX) + 1);
    const std::vector<std::tuple<Constant, Type, std::string>> cases{
        {Constant::I64{-1}, Type::U64(), "-1 can't be converted to U64"},
        {Constant::I64{INT64_MIN}, Type::U256(), "-9223372036854775808 can't be converted to U256"},
        {Constant::U64{static_cast<std::uint64_t>(INT64_MAX) + 1}, Type::I64(),
         "U64(9223372036854775808) can't be converted to I64"},
        {u256(two_to_63), Type::I64(), "const_U256 can't be converted to I64"},
        {u256(two_to_64), Type::U64(), "const_U256 can't be converted to U64"},
        {Constant::U64{1}, Type::Bytes(), "U64(1) can't be converted to Bytes"},
        {Constant::I64{-1}, Type::Bytes(), "-1 can't be converted to Bytes"},
        {Constant::U64{1}, Type::Identifier(), "U64(1) can't be converted to identifier"},
        {Constant::I64{-1}, Type::Identifier(), "-1 can't be converted to identifier"},
        {Constant::Str{"abc"}, Type::U64(),
         "abc can't be converted to u64, only numeric types can be converted"},
        {Constant::Bool{true}, Type::String(),
         "true can't be converted to string, only numeric types can be converted"},
        {Constant::Bytes{{10, 255}}, Type::U256(),
         "0aff can't be converted to u256, only numeric types can be converted"},
        {u256(1), Type::Identifier(ResourceKind::Actor),
         "const_U256 can't be converted to identifier, only numeric types can be converted"},
        {Constant::U64{1}, Type::String(),
         "U64(1) can't be converted to string, only numeric types can be converted"},
        {Constant::U64{1}, *Type::try_from("[2]u64"),
         "U64(1) can't be converted to [2]u64, only numeric types can be converted"},
    };
    for (const auto& [from, to, message] : cases) {
        auto got = from.set_type(to);
        ASSERT_FALSE(got) << message;
        EXPECT_EQ(got.error(), UlvoError::InvalidType(message));
        // converted_to must refuse the same rows, with an empty optional in place of the error.
        EXPECT_FALSE(from.converted_to(to)) << message;
    }
}

// type_to_constant follows other rules than set_type. An identifier target, with or without a
// resource kind, yields a U256 and not an Identifier: U64{7} becomes u256(7). Range limits are
// tried on both sides, such as INT64_MAX and the number after it for I64.
TEST(TypeToConstant, Table) {
    const zorn::U256 two_to_63 = zorn::U256(static_cast<std::uint64_t>(INT64_MAX) + 1);
    struct Case {
        Type type;
        Constant from;
        // Holds either the constant or the bare refusal text, so that one table covers both
        // outcomes.
        tl::expected<Constant, std::string> expected;
    };
    // Returns the wrapper that converts to the failed state of the expected field; a plain string
    // would not convert to it.
    auto fail = [](std::string text) { return tl::unexpected(std::move(text)); };
    const std::vector<Case> cases{
        {Type::U64(), Constant::U64{7}, Constant::U64{7}},
        {Type::U64(), Constant::I64{-3}, fail("negative constant can't be assigned to U64")},
        {Type::U64(), Constant::I64{3}, fail("negative constant can't be assigned to U64")},
        {Type::U64(), u256(UINT64_MAX), Constant::U64{UINT64_MAX}},
        {Type::U64(), u256(two_to_64), fail("U256 constant doesn't fit U64 target")},
        {Type::U64(), Constant::Str{"x"}, fail("negative constant can't be assigned to U64")},
        {Type::I64(), Constant::U64{INT64_MAX}, Constant::I64{INT64_MAX}},
        {Type::I64(), Constant::U64{static_cast<std::uint64_t>(INT64_MAX) + 1},
         fail("constant doesn't fit into I64")},
        {Type::I64(), Constant::I64{-3}, Constant::I64{-3}},
        {Type::I64(), u256(INT64_MAX), Constant::I64{INT64_MAX}},
        {Type::I64(), u256(two_to_63), fail("constant doesn't fit into I64")},
        {Type::I64(), Constant::Bool{true}, fail("negative constant can't be assigned to I64")},
        {Type::U256(), Constant::U64{7}, u256(7)},
        {Type::U256(), Constant::I64{-1}, fail("negative constant can't be assigned to U256")},
        {Type::U256(), u256(all_ones), u256(all_ones)},
        {Type::U256(), Constant::Bytes{{}}, fail("negative constant can't be assigned to U256")},
        {Type::Identifier(), Constant::U64{7}, u256(7)},
        {Type::Identifier(ResourceKind::Logic), u256(all_ones), u256(all_ones)},
        {Type::Identifier(), Constant::I64{-1},
         fail("negative constant can't be assigned to Identifier")},
        {Type::Identifier(), Constant::Str{"x"},
         fail("negative constant can't be assigned to Identifier")},
        {Type::String(), Constant::U64{1},
         fail("constant can't be created from non-numeric type: string")},
        {*Type::try_from("map[string]u64"), Constant::U64{1},
         fail("constant can't be created from non-numeric type: map[string]u64")},
    };
    for (const auto& c : cases) {
        auto got = type_to_constant(c.type, c.from);
        if (c.expected) {
            ASSERT_TRUE(got) << c.type.debug() << " " << got.error().message();
            EXPECT_EQ(*got, *c.expected);
        } else {
            ASSERT_FALSE(got) << c.type.debug() << " " << got->debug();
            // Refusals here are of the InvalidTarget kind, where set_type gives InvalidType, so
            // comparing whole errors checks the kind too.
            EXPECT_EQ(got.error(), UlvoError::InvalidTarget(c.expected.error()));
        }
    }
}

TEST(ConstantText, DisplayAndDebug) {
    std::array<std::uint8_t, 32> id{};
    // Marking the first and last bytes shows the order of the hexadecimal text: "ab", then 60
    // zeros for the 30 bytes between, then "01".
    id[0] = 0xab;
    id[31] = 0x01;
    // Each row holds a constant, its display text and its debug text. The two forms differ by
    // variant: U64 displays with its name, I64 as the bare number, and U256 as a fixed word that
    // hides the value, which only debug() writes out. Bytes display as two digits each, so 0x0a
    // gives "0a", but are listed in decimal in debug text.
    const std::vector<std::tuple<Constant, std::string, std::string>> cases{
        {Constant::Bool{true}, "true", "Bool(true)"},
        {Constant::Bool{false}, "false", "Bool(false)"},
        {Constant::Str{"a b"}, "a b", "Str(\"a b\")"},
        {Constant::Bytes{{0x0a, 0xff}}, "0aff", "Bytes([10, 255])"},
        {Constant::Bytes{{}}, "", "Bytes([])"},
        {Constant::Identifier{id}, "ab" + std::string(60, '0') + "01", ""},
        {Constant::U64{5}, "U64(5)", "U64(5)"},
        {Constant::I64{-5}, "-5", "I64(-5)"},
        {Constant::I64{5}, "5", "I64(5)"},
        {u256(all_ones), "const_U256", "U256(" + max_u256 + ")"},
        {u256(0), "const_U256", "U256(0)"},
        {Constant::Complex{*Type::try_from("map[string]u64"), ast::ExprKind::from("m")},
         "map[string]u64", ""},
        {Constant::Superglobal{Superglobal(Superglobal::Sender{})}, "Sender",
         "Superglobal(Sender)"},
        {Constant::Superglobal{Superglobal(Superglobal::Logic{"vault"})}, "vault",
         "Superglobal(Logic(\"vault\"))"},
    };
    for (const auto& [constant, display, debug] : cases) {
        EXPECT_EQ(constant.to_string(), display);
        // The fmt formatter must agree with to_string().
        EXPECT_EQ(fmt::format("{}", constant), display);
        // An empty debug text means that the row doesn't check it, not that nothing is expected.
        if (!debug.empty()) {
            EXPECT_EQ(constant.debug(), debug);
        }
    }
}

TEST(ConstantText, ComplexDebugShowsTypeThenExpression) {
    Constant c = Constant::Complex{*Type::try_from("map[string]u64"), ast::ExprKind::from("m")};
    // The type comes first and in its debug form; the text of the expression after it is left
    // unchecked.
    EXPECT_TRUE(c.debug().starts_with("Complex(Map { value_type: U64, index_type: String }, "))
        << c.debug();
}

TEST(ConstantCollection, CopyAndDebug) {
    ConstantCollection c{{"A", "B"}, Constant::U64{1}, "/p"};
    ConstantCollection copy = c;
    // Changes the original after the copy was taken, so a copy that shared the names would show
    // three of them instead of two.
    c.names.push_back("C");
    EXPECT_EQ(copy.names.size(), 2u);
    EXPECT_EQ(copy.debug(),
              "ConstantCollection { names: [\"A\", \"B\"], ty: U64(1), path: \"/p\" }");
}

} // namespace
} // namespace ulvo
