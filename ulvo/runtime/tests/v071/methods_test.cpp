/*
 * Checks the built-in method tables of the primitive types, both their layout and what their
 * runners return or refuse. The layout test flattens a table into one string, or counts its filled
 * slots, and compares that with a fixed expectation. The runner test sends each case through
 * call(), which finds a method by slot in the receiver's own table, validates, runs and turns any
 * outcome into a string, so values and errors are compared alike. Splitting, in-place change and
 * events call the runner directly, because they need the output register or the Self afterwards.
 */
#include <gtest/gtest.h>

#include <limits>

#include "ulvo/runtime/tests/zorn_test_util.h"
#include "ulvo/runtime/v071/events/message.h"
#include "ulvo/runtime/v071/values/collection.h"
#include "ulvo/runtime/v071/values/primitive.h"

namespace {

namespace rt = ulvo::runtime::v071;
namespace dt = rt::datatypes;
using rt::Primitive;
using rt::RegisterPtr;
using ulvo::runtime::U256;
using zorn_test::hex;
using zorn_test::hexs;

// Slots, names and costs of every table, as one line per method.
std::string layout(Primitive p) {
    std::string out;
    auto table = rt::builtin_methods(p);
    for (std::size_t code = 0; code < table.size(); ++code) {
        // Empty slots are skipped but keep their number, so gaps stay visible in the string: for
        // bool, slot 0 is followed by slot 3.
        if (const auto& m = table[code]) {
            // Callers find a method by its index in the table, so the code stored in the method
            // has to agree with that index.
            EXPECT_EQ(m->Code, code);
            EXPECT_TRUE(m->Type->Equals(*dt::primitive(p)));
            // One entry reads slot, name, cost, then "m" if the method is mutable, then inputs and
            // outputs: "0:__build__:20m(bool)()" is slot 0, cost 20, mutable, one bool in and
            // nothing out.
            out += std::to_string(code) + ":" + m->Name + ":" + std::to_string(m->Cost) +
                   (m->Mutable ? "m" : "") + m->Inputs->String() + m->Outputs->String() + " ";
        }
    }
    return out;
}

TEST(V071Methods, TableLayouts) {
    EXPECT_EQ(layout(Primitive::Bool), "0:__build__:20m(bool)() 3:__join__:20(bool)(bool) "
                                       "6:__eq__:10(bool)(bool) 7:__bool__:10()(bool) "
                                       "8:__str__:10()(string) ");
    EXPECT_EQ(layout(Primitive::U64),
              "0:__build__:20m(u64)() 3:__join__:20(u64)(u64) 4:__lt__:10(u64)(bool) "
              "5:__gt__:10(u64)(bool) 6:__eq__:10(u64)(bool) 7:__bool__:10()(bool) "
              "8:__str__:10()(string) 16:Abs:10()(u64) 17:ToBytes:10()(bytes) "
              "18:ToI64:10()(i64) 19:ToU256:10()(u256) ");
    struct Count {
        Primitive p;
        std::size_t methods;
    };
    // These tables are held by their number of filled slots alone, so adding or dropping a method
    // means changing the count here.
    for (auto [p, n] :
         {Count{Primitive::Identifier, 8}, Count{Primitive::I64, 11}, Count{Primitive::U256, 12},
          Count{Primitive::Bytes, 19}, Count{Primitive::String, 28}}) {
        auto table = rt::builtin_methods(p);
        EXPECT_EQ(std::count_if(table.begin(), table.end(), [](auto& m) { return m != nullptr; }),
                  static_cast<std::ptrdiff_t>(n))
            << dt::primitive_string(p);
    }
    auto str = rt::builtin_methods(Primitive::String);
    EXPECT_EQ(str[2]->Name, "__event__");
    EXPECT_TRUE(str[2]->Outputs->at(0)->Type->Equals(*rt::Log()));
    EXPECT_EQ(str[17]->Name, "Set");
    EXPECT_EQ(str[17]->Cost, 15u);
    EXPECT_TRUE(str[17]->Mutable);
    // The split method; the tests below reach it by this slot number, so moving it breaks them
    // too.
    EXPECT_EQ(str[25]->Outputs->String(), "([]string)");
    EXPECT_EQ(rt::builtin_methods(Primitive::U64)[9], nullptr);
    // Every call builds an independent table.
    EXPECT_NE(rt::builtin_methods(Primitive::U64)[0], rt::builtin_methods(Primitive::U64)[0]);
}

// Runs a method as the interpreter does: inputs checked without filling, outputs with.
std::string call(const RegisterPtr& recv, uint8_t code, std::vector<RegisterPtr> inputs = {}) {
    auto m = recv->BuiltinMethods()[code];
    if (!m) {
        return "no method";
    }
    // Inputs take positions 0, 1, 2 and so on in the order given, matching the order of the
    // method's declared inputs.
    rt::RegisterSet in;
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        in.set(static_cast<uint8_t>(i), inputs[i]);
    }
    // This has to come before the runner, which gets the set as already checked. The case with two
    // delimiters for slot 25 ends here with "too many values".
    if (auto v = in.Validate(*m->Inputs, false); !v) {
        return "invalid inputs: " + v.error().message();
    }
    // Self takes the method's own mutable flag, so a method that isn't declared mutable is run
    // without it.
    rt::Self self{m->Mutable, recv};
    auto out = m->Runner(self, in);
    if (!out) {
        return out.error()->kind + ": " + out.error()->error;
    }
    if (auto v = out->Validate(*m->Outputs, true); !v) {
        return "invalid outputs: " + v.error().message();
    }
    // Just output 0 is reported; a method that leaves it unset gives "none".
    return out->get(0) ? hexs(out->get(0)->Encode()) : "none";
}

RegisterPtr str(std::string s) {
    return rt::make_string(std::move(s));
}
RegisterPtr bytes(std::string_view h) {
    return rt::make_bytes(hex(h));
}
// Expected encoding of a string: the tag 06 and then the raw bytes, so text("hi") is "066869".
std::string text(std::string_view s) {
    return "06" +
           hexs(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(s.data()), s.size()));
}
// Expected encoding of an identifier whose last digits are given, left-padded with zeros to 64 hex
// digits (32 bytes). The argument must not exceed 64 digits, since the padding length is an
// unsigned subtraction.
std::string id_tail(std::string_view last) {
    return "06" + std::string(64 - last.size(), '0') + std::string(last);
}

TEST(V071Methods, Runners) {
    using I = std::numeric_limits<int64_t>;
    auto u64 = [](uint64_t v) { return rt::make_u64(v); };
    auto i64 = [](int64_t v) { return rt::MemoryI64::make(v); };
    auto u256 = [](uint64_t v) { return rt::MemoryU256::make(U256(v)); };
    // One set byte at each end of the identifier shows the byte order: first_one becomes a U256 of
    // 01 and 62 zero digits, so byte 0 is the most significant, while last_one counts as 1.
    rt::Bytes32 last_one{};
    last_one[31] = 1;
    rt::Bytes32 first_one{};
    first_one[0] = 1;
    auto ident = [](const rt::Bytes32& b) { return std::make_shared<rt::MemoryIdentifier>(b); };
    struct Case {
        RegisterPtr recv;
        uint8_t code;
        std::vector<RegisterPtr> in;
        std::string want;
    };
    // In the wanted strings the first byte is a type tag: 03 for a non-negative integer, 04 for a
    // negative one followed by its magnitude, 06 for bytes and text, and 01 or 02 alone for false
    // or true. Zero has no payload, so "0x0" gives "03". Slot 30 takes the base from the prefix:
    // "0x1F" is 31, "017" is octal 15, and "1_000" is 1000, hex 3e8. Limits are tried from both
    // sides: eight ff bytes read as -1, nine overflow.
    const std::vector<Case> cases = {
        {u64(std::numeric_limits<uint64_t>::max()),
         3,
         {u64(1)},
         "builtin.ArithmeticOverflow: addition overflow"},
        {str("ab"), 3, {str("cd")}, text("abcd")},
        {i64(-42), 8, {}, text("-42")},
        {bytes("6869"), 8, {}, text("hi")},
        {u256(0), 7, {}, "01"},
        {str(""), 7, {}, "01"},
        {i64(-1), 17, {}, "06ffffffffffffffff"},
        {i64(0), 17, {}, "06"},
        {i64(1), 17, {}, "0601"},
        {i64(-1), 19, {}, "builtin.ValueError: negative conversion to U256"},
        {i64(-1), 18, {}, "builtin.ArithmeticOverflow: conversion overflow"},
        {i64(I::min()), 16, {}, "builtin.ArithmeticOverflow: abs overflow"},
        {i64(-5), 16, {}, "0305"},
        {u256(1), 9, {}, id_tail("01")},
        {bytes(std::string(66, 'a')), 9, {}, "builtin.ValueError: data too long for identifier"},
        {bytes("ab"), 9, {}, id_tail("ab")},
        {bytes("ff"), 24, {}, "03ff"},
        {bytes("ffffffffffffffff"), 24, {}, "0401"},
        {bytes("ffffffffffffffffff"), 24, {}, "builtin.ArithmeticOverflow: i64 size overflow"},
        {str("0xabc"), 9, {}, "builtin.ValueError: string hex decode failed"},
        {str("0X01"), 9, {}, "builtin.ValueError: string hex decode failed"},
        {str("01"), 9, {}, id_tail("01")},
        {str("0x1F"), 30, {}, "031f"},
        {str("017"), 30, {}, "030f"},
        {str("1_000"), 30, {}, "0303e8"},
        {str("0x0"), 32, {}, "03"},
        {str("0x01"), 32, {}, "builtin.ValueError: hex number with leading zero digits"},
        {str("0x"), 32, {}, "builtin.ValueError: hex string \"0x\""},
        {str("1"), 32, {}, "builtin.ValueError: hex string without 0x prefix"},
        {str(""), 20, {}, "02"},
        {str(""), 18, {}, "01"},
        {str("abc1"), 20, {}, "02"},
        {str("aBc"), 20, {}, "01"},
        {str("123"), 19, {}, "02"},
        {str("12a"), 19, {}, "01"},
        {ident(rt::ZeroID), 7, {}, "01"},
        {ident(last_one), 7, {}, "02"},
        {ident(last_one), 10, {}, "0320"},
        {ident(first_one), 17, {}, "0301" + std::string(62, '0')},
        {rt::make_bool(true), 8, {}, text("true")},
        {str("x"), 25, {str(","), str(",")}, "invalid inputs: too many values"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(call(c.recv, c.code, c.in), c.want)
            << c.recv->Type()->String() << " method " << int(c.code);
    }
    auto empty = call(str(""), 30);
    EXPECT_TRUE(empty.ends_with("invalid syntax")) << empty;
    // This is 2^64, one more than a u64 can hold. The check is on the end of the message, leaving
    // its beginning free.
    auto big = call(str("18446744073709551616"), 30);
    EXPECT_TRUE(big.ends_with("value out of range")) << big;
}

TEST(V071Methods, SplitAndMutation) {
    // Runs the split method of the receiver, slot 25 for strings and 21 otherwise, and returns the
    // list. The result is used unchecked, so it suits just those splits that are expected to
    // succeed.
    auto pieces = [](const RegisterPtr& recv, const RegisterPtr& delim) {
        rt::RegisterSet in;
        in.set(0, delim);
        rt::Self self{false, recv};
        auto out =
            recv->BuiltinMethods()[recv->Type()->String() == "string" ? 25 : 21]->Runner(self, in);
        return out->get(0);
    };
    auto parts = pieces(str("a,b,,c"), str(","));
    ASSERT_EQ(parts->Size(), 4u);
    // Adjacent delimiters leave an empty piece: the parts are a, b, nothing and c, and index 2 is
    // a bare tag.
    EXPECT_EQ(hexs((*parts->GetIdx(2))->Encode()), "06");
    // The text has six bytes but five UTF-8 characters, so 5 pieces show that it is cut by
    // character and not by byte.
    EXPECT_EQ(pieces(str("h\xc3\xa9llo"), str(""))->Size(), 5u);
    EXPECT_EQ(pieces(str(""), str(""))->Size(), 0u);

    // Bytes pieces are views on the receiver's buffer.
    auto recv = bytes("01ff02");
    auto bparts = pieces(recv, bytes("ff"));
    // SetIdx gives a true value on failure. After the write the receiver is 09ff02, and the first
    // piece, cut before the write, must now read 09 instead of 01.
    ASSERT_FALSE(recv->SetIdx(0, bytes("09")));
    EXPECT_EQ(hexs((*bparts->GetIdx(0))->Encode()), "0609");

    // "Set" changes the receiver and hands it back through Self.
    auto s = str("abc");
    rt::RegisterSet in;
    in.set(0, rt::make_u64(1));
    in.set(1, str("X"));
    rt::Self self{true, s};
    ASSERT_TRUE(s->BuiltinMethods()[17]->Runner(self, in));
    EXPECT_EQ(hexs(self.source->Encode()), text("aXc"));

    // "__event__" gives a log message of the text.
    rt::RegisterSet none;
    rt::Self ev{false, str("hi")};
    auto out = ev.source->BuiltinMethods()[2]->Runner(ev, none);
    ASSERT_TRUE(out);
    // The cast is unchecked and relies on output 0 being a message, which the layout test pins
    // through the declared Log type.
    const auto& msg = static_cast<const rt::Message&>(*out->get(0));
    EXPECT_EQ(msg.Name(), "ulvo.Log");
    EXPECT_TRUE(msg.body().Topics.empty());
}

} // namespace
