/*
 * Pins the builtin method tables of the primitive kinds and the behaviour of selected bodies. One
 * helper flattens a table into a line of text, so a changed code, name, cost or mutability shows
 * up as a string difference. Another looks a record up by code, wraps the receiver in a Self, runs
 * the body and returns the receiver together with the encoded output or the error text. The
 * remaining tests use Self directly where they need the live output value instead of its encoding.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "ulvo/runtime/tests/v040/logic.h"
#include "ulvo/runtime/tests/zorn_test_util.h"
#include "ulvo/runtime/v040/values/list.h"
#include "ulvo/runtime/v040/values/methods.h"
#include "ulvo/runtime/v040/values/text.h"

using namespace v040_test;
namespace vals = ulvo::runtime::v040::values;
using vals::Value;
using zorn_test::hexs;

namespace {

// code:name:cost, with "*" after a method that may replace its receiver.
std::string layout(dt::Primitive p) {
    std::string out;
    const vals::MethodTable t = vals::BuiltinMethods(p);
    // Unfilled slots are skipped, so gaps such as 11 to 15 leave no trace in the text. A filled
    // slot must carry its own index as Code, because callers find a method by position.
    for (std::size_t code = 0; code < t.size(); ++code) {
        if (const auto& m = t[code]) {
            EXPECT_EQ(m->Code, code);
            EXPECT_TRUE(m->Type->Equals(*dt::primitive(p)));
            out += (out.empty() ? "" : " ") + std::to_string(code) + ":" + m->Name + ":" +
                   std::to_string(m->Cost) + (m->Mutable ? "*" : "");
        }
    }
    return out;
}

TEST(V040Methods, TablesOfEveryKind) {
    // The run of codes that U64, I64, U256 and Bytes have in common. Bool lacks the two orderings
    // 4 and 5, and Identifier also lacks __join__, so those kinds are spelled out in full, as is
    // String, which adds 1 and 2.
    const std::string shared = "0:__build__:20* 3:__join__:20 4:__lt__:10 5:__gt__:10 "
                               "6:__eq__:10 7:__bool__:10 8:__str__:10";
    EXPECT_EQ(layout(dt::Primitive::Bool),
              "0:__build__:20* 3:__join__:20 6:__eq__:10 7:__bool__:10 8:__str__:10");
    EXPECT_EQ(layout(dt::Primitive::U64),
              shared + " 16:Abs:10 17:ToBytes:10 18:ToI64:10 19:ToU256:10");
    EXPECT_EQ(layout(dt::Primitive::I64),
              shared + " 16:Abs:10 17:ToBytes:10 18:ToU64:10 19:ToU256:10");
    EXPECT_EQ(layout(dt::Primitive::U256),
              shared + " 9:__id__:10 16:Abs:10 17:ToBytes:10 18:ToU64:10 19:ToI64:10");
    EXPECT_EQ(layout(dt::Primitive::Identifier),
              "0:__build__:20* 6:__eq__:10 7:__bool__:10 8:__str__:10 9:__id__:10 10:__len__:10 "
              "16:ToBytes:10 17:ToU256:10");
    EXPECT_EQ(layout(dt::Primitive::Bytes),
              shared + " 9:__id__:10 10:__len__:10 16:Get:10 17:Set:15* 18:HasPrefix:10 "
                       "19:HasSuffix:10 20:Contains:30 21:Split:30 22:Slice:30 23:ToU64:10 "
                       "24:ToI64:10 25:ToU256:10");
    EXPECT_EQ(layout(dt::Primitive::String),
              "0:__build__:20* 1:__except__:20 2:__event__:20 3:__join__:20 4:__lt__:10 "
              "5:__gt__:10 6:__eq__:10 7:__bool__:10 8:__str__:10 9:__id__:10 10:__len__:10 "
              "16:Get:10 17:Set:15* 18:IsAlpha:10 19:IsNumeric:10 20:IsLower:10 21:IsUpper:10 "
              "22:HasPrefix:10 23:HasSuffix:10 24:Contains:30 25:Split:30 26:Slice:30 "
              "27:ToLower:20 28:ToUpper:20 29:ToBytes:10 30:ToU64:10 31:ToI64:10 32:ToU256:10");
    // Null has no filled slot, so the loop appends nothing.
    EXPECT_EQ(layout(dt::Primitive::Null), "");
}

// Registers are numbered from 0 in list order: the first value is the method's argument 0.
vals::RegisterSet args(std::initializer_list<Value> vs) {
    vals::RegisterSet s;
    uint8_t i = 0;
    for (const Value& v : vs) {
        s.Set(i++, v);
    }
    return s;
}

// Runs a method straight from its record: the receiver after the call, and the first output
// as its encoding or "kind: message".
struct Ran {
    Value self;
    std::string out;
};
// The code must name a filled slot of p's table, since the record is used without a check. The
// receiver is read from self.source after the call, on failure too, which lets a test see whether
// a failed method left it alone. A method that sets no register 0 reports "none".
Ran run(dt::Primitive p, uint8_t code, Value recv, vals::RegisterSet in = {}) {
    const auto t = vals::BuiltinMethods(p);
    vals::Self self{t[code]->Mutable, std::move(recv)};
    auto r = t[code]->Run(self, in);
    if (!r) {
        return {self.source, r.error()->kind + ": " + r.error()->error};
    }
    return {self.source, r->Find(0) ? hexs(vals::Encode(r->Get(0))) : "none"};
}

TEST(V040Methods, BodiesReadThisGenerationsValues) {
    const auto u64 = dt::Primitive::U64, i64 = dt::Primitive::I64, u256 = dt::Primitive::U256,
               str = dt::Primitive::String, bytes = dt::Primitive::Bytes;
    const int64_t min64 = std::numeric_limits<int64_t>::min();
    struct Case {
        dt::Primitive p;
        uint8_t code;
        Value recv;
        vals::RegisterSet in;
        std::string out;
    };
    // Expected outputs start with a lead byte: 03 for a non-negative number, 04 for a negative
    // one, 06 for text or bytes. So -5 as a string is 06 2d 35, the characters "-" and "5", and
    // ToBytes of -1 is eight ff bytes. __len__ counts bytes, not characters: the accented letter
    // takes two, giving 6. __id__ left-pads to 32 bytes, so "0xff" becomes 31 zero bytes and ff.
    // The conversions fail just past their range: 2^63 for I64, 2^64 or nine bytes for U64.
    const Case cases[] = {
        {i64, 8, Value::I64(-5), {}, "062d35"},
        {i64, 16, Value::I64(min64), {}, "048000000000000000"},
        {i64, 16, Value::I64(-7), {}, "0307"},
        {i64, 18, Value::I64(-1), {}, "builtin.ArithmeticOverflow: conversion overflow"},
        {i64, 19, Value::I64(-1), {}, "builtin.ValueError: negative conversion to U256"},
        {u64,
         18,
         Value::U64(uint64_t{1} << 63),
         {},
         "builtin.ArithmeticOverflow: conversion overflow"},
        {u64, 3, Value::U64(~uint64_t{0}), args({Value::U64(1)}),
         "builtin.ArithmeticOverflow: addition overflow"},
        {i64, 17, Value::I64(-1), {}, "06ffffffffffffffff"},
        {u64, 17, Value::U64(0), {}, "06"},
        {u256, 9, Value::U256(ulvo::runtime::U256(1)), {}, "06" + std::string(62, '0') + "01"},
        {u256,
         18,
         Value::U256(ulvo::runtime::U256(1) << 64),
         {},
         "builtin.ArithmeticOverflow: u64 overflow"},
        {str, 7, vals::NewString(""), {}, "01"},
        {str, 10, vals::NewString("h\xc3\xa9llo"), {}, "0306"},
        {str, 9, vals::NewString("0xff"), {}, "06" + std::string(62, '0') + "ff"},
        {bytes,
         23,
         vals::NewBytes(zn::Buffer(9, 1)),
         {},
         "builtin.ArithmeticOverflow: u64 size overflow"},
    };
    for (const Case& c : cases) {
        // The kind and code are cast to int because a uint8_t would be streamed as a character.
        EXPECT_EQ(run(c.p, c.code, c.recv, c.in).out, c.out) << int(c.p) << " " << int(c.code);
    }

    // A string's __event__ is a log message.
    const auto t = vals::BuiltinMethods(str);
    // The flag is false because __event__ is not marked as mutating in the String table.
    vals::Self self{false, vals::NewString("hi")};
    vals::RegisterSet none;
    auto ev = t[2]->Run(self, none);
    ASSERT_TRUE(ev.has_value());
    // The form is asserted first, since the next line reads the value as an EventRecord.
    ASSERT_EQ(ev->Get(0).form(), vals::Form::Event);
    EXPECT_EQ(ev->Get(0).ref<vals::EventRecord>().msg.Name(), "ulvo.Log");
}

TEST(V040Methods, MutatingMethodsReplaceTheReceiver) {
    // __build__ replaces the receiver; Set changes the text in place and keeps it on failure.
    auto built = run(dt::Primitive::U64, 0, Value::U64(3), args({Value::U64(9)}));
    // A mutating method gives its result through the receiver alone: the 3 is gone, 9 stands in
    // its place, and no output register is set.
    EXPECT_EQ(built.out, "none");
    EXPECT_EQ(built.self.as_u64(), 9u);

    auto set = run(dt::Primitive::String, 17, vals::NewString("hello"),
                   args({Value::U64(0), vals::NewString("J")}));
    EXPECT_EQ(set.out, "none");
    EXPECT_EQ(vals::TextSize(set.self), 5u);
    // Index 0 takes "J", so 68 (h) becomes 4a (J) and the other four bytes stay.
    EXPECT_EQ(hexs(vals::Encode(set.self)), "064a656c6c6f");

    auto wide = run(dt::Primitive::String, 17, vals::NewString("hello"),
                    args({Value::U64(0), vals::NewString("JJ")}));
    // Set takes exactly one byte. "JJ" is refused before anything is written, and the receiver
    // still encodes as "hello".
    EXPECT_EQ(wide.out, "builtin.ValueError: invalid element: must have size of 1");
    EXPECT_EQ(hexs(vals::Encode(wide.self)), "0668656c6c6f");
}

TEST(V040Methods, SplitGivesAVarrayOfPieces) {
    auto r = run(dt::Primitive::Bytes, 21, vals::NewBytes({'a', ',', 'b', ',', ',', 'c'}),
                 args({vals::NewBytes({','})}));
    // Four pieces: a, b, an empty one and c.
    std::vector<std::optional<Value>> pieces;
    // Two separators in a row enclose an empty piece that must be kept. strlen gives 0 for it,
    // which makes an empty buffer.
    for (const char* p : {"a", "b", "", "c"}) {
        pieces.emplace_back(vals::NewBytes(zn::Buffer(p, p + std::strlen(p))));
    }
    // The expected list is built as a varray of bytes and encoded the same way, so the comparison
    // covers the order and content of the pieces without a fixed hex string.
    auto want = vals::NewMemoryVarrayFromValues(dt::primitive(dt::Primitive::Bytes), pieces);
    EXPECT_EQ(r.out, hexs(vals::Encode(*want)));

    const auto t = vals::BuiltinMethods(dt::Primitive::String);
    vals::Self self{false, vals::NewString("")};
    vals::RegisterSet in = args({vals::NewString(",")});
    // Split is code 25 for String but 21 for Bytes; codes from 16 up are specific to the kind.
    auto split = t[25]->Run(self, in);
    ASSERT_TRUE(split.has_value());
    const Value& v = split->Get(0);
    // The element type follows the receiver: a string splits into []string, not []bytes.
    EXPECT_EQ(vals::Type(v)->String(), "[]string");
    EXPECT_EQ(v.ref<vals::ListRecord>().entries.size(), 1u);
}

} // namespace
