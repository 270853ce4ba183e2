/*
 * Checks the builtin methods of the runtime's memory values by their numeric codes, first the
 * shape of each type's method table and then the results and error texts of the method bodies.
 * Most cases build a receiver with a small maker, run one method through the shared call helper,
 * and read the outcome as either a value or an error string. The helper also hands back the
 * receiver as it stands after the run, because some methods replace it instead of returning a
 * value. Expected values sit mostly on edges: the largest and smallest numbers, empty input, one
 * byte too many, and text that is not valid UTF-8.
 */
#include <gtest/gtest.h>

#include "ulvo/runtime/tests/zorn_test_util.h"
#include "ulvo/runtime/v083/container.h"
#include "ulvo/runtime/v083/method.h"
#include "ulvo/runtime/v083/primitive.h"

namespace {
namespace v083_method_test_cases {

namespace rt = ulvo::runtime::v083;
namespace dt = ulvo::runtime::v083::datatypes;
using ulvo::runtime::U256;
using zorn_test::hex;
using zorn_test::hexs;

rt::MethodTable table_of(const rt::RegisterPtr& v) {
    return v->as_methodable()->BuiltinMethods();
}

// Calls a method as the interpreter does: inputs checked, body run, outputs checked.
struct Call {
    tl::expected<rt::RegisterSet, rt::Exception> out;
    // The receiver after the run. For a method that replaces its receiver this differs from the
    // pointer passed in, so tests of replacement read it here.
    rt::RegisterPtr receiver;
};

// Looks the code up in the receiver's own table, so the same number can run different methods for
// different types. Inputs fill slots from 0 in the order given. Outputs are validated only on
// success, since a failed run carries an exception instead of a register set.
Call call(const rt::RegisterPtr& recv, uint8_t code, std::vector<rt::RegisterPtr> inputs = {}) {
    auto table = table_of(recv);
    const auto& m = table[code];
    EXPECT_NE(m, nullptr) << int(code);
    rt::RegisterSet in;
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        in.set(static_cast<uint8_t>(i), inputs[i]);
    }
    EXPECT_TRUE(in.Validate(*m->Inputs, false)) << m->Name;
    // The body works on this Self, not on the caller's pointer: a replacement shows up in
    // self.source while recv in the test still names the old value.
    rt::Self self{m->Mutable, recv};
    auto out = m->Runner(self, in);
    if (out) {
        EXPECT_TRUE(out->Validate(*m->Outputs, true)) << m->Name;
    }
    return {std::move(out), self.source};
}

// Reads output slot 0 only. A failed run is reported with its message and gives null.
rt::RegisterPtr result(const Call& c) {
    EXPECT_TRUE(c.out) << (c.out ? "" : c.out.error()->error);
    return c.out ? c.out->get(0) : nullptr;
}

// Joins kind and message with one space, so expected strings read as "builtin.ValueError data too
// long for identifier". An unexpected success is reported and gives an empty string.
std::string error_of(const Call& c) {
    EXPECT_FALSE(c.out);
    return c.out ? "" : c.out.error()->kind + " " + c.out.error()->error;
}

rt::RegisterPtr bytes(std::string_view h) {
    return rt::MemoryBytes::make(hex(h));
}
// Takes raw bytes without requiring UTF-8, which lets the string tests pass sequences such as a
// lone ff.
rt::RegisterPtr str(std::string s) {
    return rt::MemoryString::make(std::move(s));
}
rt::RegisterPtr u64(uint64_t v) {
    return rt::MemoryU64::make(v);
}
rt::RegisterPtr i64(int64_t v) {
    return rt::MemoryI64::make(v);
}
rt::RegisterPtr u256(const U256& v) {
    return rt::MemoryU256::make(v);
}

TEST(Methods, TableShapes) {
    struct Row {
        const char* name;
        rt::RegisterPtr value;
        // Must be in ascending order, because it is compared as a whole with a list collected by
        // counting up from 0.
        std::vector<int> codes;
    };
    const Row rows[] = {
        {"bool", rt::MemoryBool::make(false), {0, 3, 6, 7, 8}},
        {"bytes", bytes(""), {0, 3, 4, 5, 6, 7, 8, 9, 10, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25}},
        {"identifier", rt::MemoryIdentifier::make(rt::ZeroID), {0, 6, 7, 8, 9, 10, 16, 17}},
        {"u64", u64(0), {0, 3, 4, 5, 6, 7, 8, 16, 17, 18, 19}},
        {"i64", i64(0), {0, 3, 4, 5, 6, 7, 8, 16, 17, 18, 19}},
        {"u256", u256(U256()), {0, 3, 4, 5, 6, 7, 8, 9, 16, 17, 18, 19}},
        {"string", str(""), {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 16, 17, 18,
                             19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32}},
    };
    for (const auto& r : rows) {
        auto t = table_of(r.value);
        std::vector<int> present;
        // Scans every possible code, so a method added at an unlisted code fails the test just as
        // a missing one does.
        for (int c = 0; c < 256; ++c) {
            if (t[c]) {
                present.push_back(c);
                EXPECT_EQ(t[c]->Code, c);
                EXPECT_TRUE(t[c]->Type->Equals(*r.value->Type())) << r.name;
                // Only __build__ and Set replace their receiver.
                EXPECT_EQ(t[c]->Mutable, t[c]->Name == "__build__" || t[c]->Name == "Set");
            }
        }
        EXPECT_EQ(present, r.codes) << r.name;
    }
    // Costs, names and declared fields of a few rows.
    auto b = table_of(bytes(""));
    EXPECT_EQ(b[0]->Name, "__build__");
    EXPECT_EQ(b[0]->Cost, 20u);
    EXPECT_EQ(b[17]->Name, "Set");
    EXPECT_EQ(b[17]->Cost, 15u);
    EXPECT_EQ(b[17]->Inputs->String(), "(u64, bytes)");
    EXPECT_EQ(b[20]->Cost, 30u);
    EXPECT_EQ(b[21]->Name, "Split");
    EXPECT_EQ(b[21]->Inputs->size(), 1u);
    EXPECT_EQ(b[21]->Inputs->at(0)->Name, "delim");
    EXPECT_EQ(b[21]->Outputs->String(), "([]bytes)");
    EXPECT_EQ(b[10]->Outputs->at(0)->Name, "length");
    auto n = table_of(i64(0));
    EXPECT_EQ(n[18]->Name, "ToU64");
    EXPECT_EQ(n[19]->Name, "ToU256");
    EXPECT_EQ(table_of(u64(0))[18]->Name, "ToI64");
    // Code 19 is ToI64 here but ToU256 for i64 above: these codes have no meaning shared across
    // types.
    EXPECT_EQ(table_of(u256(U256()))[19]->Name, "ToI64");
    EXPECT_EQ(table_of(str(""))[27]->Cost, 20u);
    // Storage forms answer with their memory form's table; classes and assets have none.
    auto asset = std::make_shared<rt::MemoryAsset>(rt::ZeroID);
    for (const auto& m : asset->BuiltinMethods()) {
        EXPECT_EQ(m, nullptr);
    }
    EXPECT_EQ(rt::method_code_string(9), "__id__");
    EXPECT_EQ(rt::method_code_string(0x20), "method(0x20)");
}

TEST(Methods, BytesBodies) {
    // Short input is padded on the left: 3 bytes leave 29 zero bytes, or 58 hex digits, in front.
    EXPECT_EQ(hexs(result(call(bytes("0a0b0c"), 9))->as_identifier()->Value()),
              std::string(58, '0') + "0a0b0c");
    // 66 hex digits are 33 bytes, one more than an identifier holds.
    EXPECT_EQ(error_of(call(bytes(std::string(66, 'a')), 9)),
              "builtin.ValueError data too long for identifier");
    // Bytes are read as a big-endian number, so 01 00 is 256, and no bytes at all is 0.
    EXPECT_EQ(result(call(bytes("0100"), 23))->as_u64()->Value(), 256u);
    EXPECT_EQ(result(call(bytes(""), 23))->as_u64()->Value(), 0u);
    // Nine zero bytes would still be the number 0; the limit is on length, not on value.
    EXPECT_EQ(error_of(call(bytes("000000000000000000"), 23)),
              "builtin.ArithmeticOverflow u64 size overflow");
    // Eight ff bytes fill the whole word and read as -1, while a single ff is not sign-extended
    // and stays 255.
    EXPECT_EQ(result(call(bytes("ffffffffffffffff"), 24))->as_i64()->Value(), -1);
    EXPECT_EQ(result(call(bytes("ff"), 24))->as_i64()->Value(), 255);
    EXPECT_EQ(result(call(bytes(std::string(64, 'f')), 25))->as_u256()->Value(), U256::max());
    EXPECT_EQ(error_of(call(bytes(std::string(66, 'f')), 25)),
              "builtin.ArithmeticOverflow u256 size overflow");
    EXPECT_EQ(result(call(bytes("ff"), 8))->as_string()->Value(), "\xff");
    // A proper prefix orders before the longer value.
    EXPECT_TRUE(result(call(bytes("0102"), 4, {bytes("010203")}))->as_bool()->Value());
    EXPECT_TRUE(result(call(bytes("0102"), 6, {bytes("0102")}))->as_bool()->Value());
    EXPECT_TRUE(result(call(bytes("0102"), 20, {bytes("")}))->as_bool()->Value());
    EXPECT_TRUE(result(call(bytes("010203"), 19, {bytes("0203")}))->as_bool()->Value());

    // Split reads its one input, the delimiter.
    auto pieces = result(call(bytes("612c62"), 21, {bytes("2c")}));
    auto* v = dynamic_cast<rt::MemoryVarray*>(pieces.get());
    ASSERT_NE(v, nullptr);
    ASSERT_EQ(v->Size(), 2u);
    EXPECT_EQ(hexs(v->values()[0]->as_bytes()->Value()), "61");
    EXPECT_EQ(hexs(v->values()[1]->as_bytes()->Value()), "62");
    auto none = result(call(bytes(""), 21, {bytes("")}));
    EXPECT_EQ(none->as_sizeable()->Size(), 0u);

    // Slice gives a view: a Set on it changes the receiver.
    auto recv = bytes("61626364");
    // The end index is exclusive: 1 to 3 takes the bytes at 1 and 2. Index 0 of the cut is
    // therefore index 1 of recv, which is where the Set below lands.
    auto cut = result(call(recv, 22, {u64(1), u64(3)}));
    EXPECT_EQ(hexs(cut->as_bytes()->Value()), "6263");
    auto set = call(cut, 17, {u64(0), bytes("7a")});
    ASSERT_TRUE(set.out);
    EXPECT_EQ(hexs(recv->as_bytes()->Value()), "617a6364");
    EXPECT_EQ(error_of(call(recv, 17, {u64(0), bytes("7a7a")})),
              "builtin.ValueError invalid element: must have size of 1");
    // The receiver has 4 bytes, so 4 is the first index out of bounds.
    EXPECT_EQ(error_of(call(recv, 16, {u64(4)})),
              "builtin.AccessError invalid bytes index: out of bounds");

    // __build__ makes the receiver the input itself.
    auto input = bytes("01");
    auto built = call(recv, 0, {input});
    ASSERT_TRUE(built.out);
    // Compares pointers, not contents: an equal copy of the input would fail.
    EXPECT_EQ(built.receiver, input);
}

TEST(Methods, NumberBodies) {
    constexpr int64_t i64_min = std::numeric_limits<int64_t>::min();
    constexpr int64_t i64_max = std::numeric_limits<int64_t>::max();
    EXPECT_EQ(result(call(i64(5), 3, {i64(-3)}))->as_i64()->Value(), 2);
    EXPECT_EQ(error_of(call(i64(i64_max), 3, {i64(1)})),
              "builtin.ArithmeticOverflow addition overflow");
    EXPECT_EQ(error_of(call(i64(i64_min), 3, {i64(-1)})),
              "builtin.ArithmeticOverflow addition overflow");
    EXPECT_EQ(error_of(call(u64(UINT64_MAX), 3, {u64(1)})),
              "builtin.ArithmeticOverflow addition overflow");
    EXPECT_EQ(error_of(call(u256(U256::max()), 3, {u256(U256(1))})),
              "builtin.ArithmeticOverflow addition overflow");
    EXPECT_EQ(result(call(i64(-7), 16))->as_i64()->Value(), 7);
    // The smallest i64 has no positive counterpart, so it comes back unchanged and without an
    // error.
    EXPECT_EQ(result(call(i64(i64_min), 16))->as_i64()->Value(), i64_min);
    // Unsigned values drop leading zero bytes: 0 becomes no bytes and 256 becomes two. A negative
    // i64 gives its full eight-byte two's complement form.
    EXPECT_EQ(hexs(result(call(u64(0), 17))->as_bytes()->Value()), "");
    EXPECT_EQ(hexs(result(call(u64(256), 17))->as_bytes()->Value()), "0100");
    EXPECT_EQ(hexs(result(call(i64(-1), 17))->as_bytes()->Value()), "ffffffffffffffff");
    EXPECT_EQ(hexs(result(call(u256(U256(1)), 9))->as_identifier()->Value()),
              std::string(62, '0') + "01");
    EXPECT_EQ(result(call(u256(U256(UINT64_MAX)), 18))->as_u64()->Value(), UINT64_MAX);
    // U256 takes its 64-bit words lowest first, so this is 2^64, one above the largest u64.
    EXPECT_EQ(error_of(call(u256(U256(0, 1, 0, 0)), 18)),
              "builtin.ArithmeticOverflow u64 overflow");
    EXPECT_EQ(error_of(call(u256(U256(uint64_t{1} << 63)), 19)),
              "builtin.ArithmeticOverflow i64 overflow");
    EXPECT_EQ(error_of(call(u64(uint64_t{1} << 63), 18)),
              "builtin.ArithmeticOverflow conversion overflow");
    EXPECT_EQ(error_of(call(i64(-1), 18)), "builtin.ArithmeticOverflow conversion overflow");
    // The same -1 fails with a different kind here than in the conversion to u64 above.
    EXPECT_EQ(error_of(call(i64(-1), 19)), "builtin.ValueError negative conversion to U256");
    EXPECT_EQ(result(call(i64(-12), 8))->as_string()->Value(), "-12");
    EXPECT_EQ(result(call(u256(U256::max()), 8))->as_string()->Value(),
              "115792089237316195423570985008687907853269984665640564039457584007913129639935");
    EXPECT_FALSE(result(call(u64(0), 7))->as_bool()->Value());
    EXPECT_TRUE(result(call(i64(-1), 4, {i64(0)}))->as_bool()->Value());
}

TEST(Methods, BoolAndIdentifierBodies) {
    auto t = rt::MemoryBool::make(true);
    auto f = rt::MemoryBool::make(false);
    EXPECT_FALSE(result(call(t, 3, {f}))->as_bool()->Value());
    EXPECT_EQ(result(call(f, 8))->as_string()->Value(), "false");
    auto zero = rt::MemoryIdentifier::make(rt::ZeroID);
    EXPECT_FALSE(result(call(zero, 7))->as_bool()->Value());
    rt::Bytes32 one{};
    one[31] = 1;
    auto id = rt::MemoryIdentifier::make(one);
    EXPECT_TRUE(result(call(id, 7))->as_bool()->Value());
    EXPECT_EQ(result(call(id, 10))->as_u64()->Value(), 32u);
    EXPECT_EQ(result(call(id, 8))->as_string()->Value(), std::string(63, '0') + "1");
    EXPECT_EQ(result(call(id, 17))->as_u256()->Value(), U256(1));
    EXPECT_EQ(result(call(id, 16))->as_bytes()->Value().size(), 32u);
    // A receiver that may not be replaced refuses __build__.
    auto table = table_of(id);
    rt::RegisterSet in;
    in.set(0, zero);
    // Built by hand because the call helper takes the mutable flag from the method itself, which
    // for __build__ is true. The input is a valid identifier, so the refusal comes from the flag.
    rt::Self fixed{false, id};
    auto r = table[0]->Runner(fixed, in);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error()->kind, "builtin.NonMutableMethod");
}

TEST(Methods, StringBodies) {
    EXPECT_FALSE(result(call(str(""), 18))->as_bool()->Value());
    EXPECT_TRUE(result(call(str(""), 20))->as_bool()->Value());
    EXPECT_TRUE(result(call(str("123"), 20))->as_bool()->Value());
    EXPECT_TRUE(result(call(str("\xc2\xbd"), 19))->as_bool()->Value());
    EXPECT_FALSE(result(call(str("\xff"), 18))->as_bool()->Value());
    // The invalid byte ff becomes the replacement character, ef bf bd, while its neighbours are
    // upper-cased. The literal is split because b would otherwise be read as part of the hex
    // escape.
    EXPECT_EQ(result(call(str("a\xff"
                              "b"),
                          28))
                  ->as_string()
                  ->Value(),
              "A\xef\xbf\xbd"
              "B");
    // The empty piece between the two adjacent commas is kept, giving 4.
    auto pieces = result(call(str("a,b,,c"), 25, {str(",")}));
    EXPECT_EQ(pieces->as_sizeable()->Size(), 4u);
    EXPECT_EQ(result(call(str(""), 25, {str("")}))->as_sizeable()->Size(), 0u);
    // An empty delimiter splits by character, not by byte: c3 a9 is one character, so three bytes
    // give 2 pieces.
    EXPECT_EQ(result(call(str("\xc3\xa9"
                              "a"),
                          25, {str("")}))
                  ->as_sizeable()
                  ->Size(),
              2u);
    EXPECT_EQ(hexs(result(call(str("0x01"), 9))->as_identifier()->Value()),
              std::string(62, '0') + "01");
    EXPECT_EQ(error_of(call(str("0X01"), 9)), "builtin.ValueError string hex decode failed");
    // The prefix picks the base: 0x10 is 16 and a leading 0 means octal, so 017 is 15. Underscores
    // between digits are accepted.
    EXPECT_EQ(result(call(str("0x10"), 30))->as_u64()->Value(), 16u);
    EXPECT_EQ(result(call(str("017"), 30))->as_u64()->Value(), 15u);
    EXPECT_EQ(result(call(str("1_000"), 30))->as_u64()->Value(), 1000u);
    // The text is parsed as unsigned and its bits are then taken as signed, so 2^64 - 1 gives -1
    // while a written minus sign is a syntax error.
    EXPECT_EQ(result(call(str("18446744073709551615"), 31))->as_i64()->Value(), -1);
    EXPECT_TRUE(error_of(call(str("-1"), 31)).ends_with("invalid syntax"));
    EXPECT_TRUE(error_of(call(str("18446744073709551616"), 30)).ends_with("value out of range"));
    EXPECT_EQ(result(call(str("0x0"), 32))->as_u256()->Value(), U256());
    EXPECT_EQ(error_of(call(str("0x00"), 32)),
              "builtin.ValueError hex number with leading zero digits");
    auto set = call(str("\xc3\xa9"), 17, {u64(0), str("z")});
    ASSERT_TRUE(set.out);
    // Set counts bytes: it replaces c3 and leaves a9 on its own, which is no longer valid UTF-8.
    EXPECT_EQ(set.receiver->as_string()->Value(), "z\xa9");
    // Indexing also picks one byte, c3, but returns it as the character U+00C3, whose UTF-8 form
    // is c3 83.
    EXPECT_EQ(result(call(str("\xc3\xa9"), 16, {u64(0)}))->as_string()->Value(), "\xc3\x83");
}

} // namespace v083_method_test_cases
} // namespace
