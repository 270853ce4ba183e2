#include <gtest/gtest.h>

#include <set>
#include <string>

#include "ulvo/runtime/v071/effort/effort.h"
#include "ulvo/runtime/v071/exception/standing.h"
#include "ulvo/runtime/v071/opcode/opcode.h"

namespace {
namespace v071_tables_test {

namespace rt = ulvo::runtime::v071;
namespace dt = rt::datatypes;
using dt::Kind;
using dt::Primitive;

TEST(V071Standing, RecordsAndTheirTexts) {
    struct Case {
        const rt::Exception& e;
        const char* kind;
        const char* error;
    };
    const Case cases[] = {
        {rt::ExceptPureActorStorage, "builtin.AccessError", "pure actor can't access storage"},
        {rt::ExceptMaxCallDepth, "builtin.RuntimeFailure", "max call depth reached"},
        {rt::ExceptMeterExhausted, "builtin.MeterExhausted", "meter exhausted"},
        {rt::ExceptNoAccess, "builtin.AccessError", "actor doesn't have access to storage"},
        {rt::ExceptSlotsStillBorrowed, "builtin.StorageError", "slots still borrowed"},
        {rt::ExceptNumberOfArguments, "builtin.AssetError", "invalid number of arguments"},
        {rt::ExceptBadJumpNotADest, "builtin.RuntimeFailure", "invalid jump: not a destination"},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(c.e);
        EXPECT_EQ(c.e->kind, c.kind);
        EXPECT_EQ(c.e->error, c.error);
        EXPECT_FALSE(c.e->revert);
    }
    // Two failures with one record give two traced copies; the record keeps no trace.
    auto a = rt::ExceptActorNotFound->with_trace({"a"});
    auto b = rt::ExceptActorNotFound->with_trace({"b"});
    EXPECT_NE(a, b);
    EXPECT_EQ(rt::UnableToStore(static_cast<int64_t>(Primitive::U64),
                                rt::NewException(rt::Builtin::ValueError, "x"))
                  ->error,
              "unable to store u64: x");
    EXPECT_EQ(rt::StorageIssue("")->kind, "builtin.StorageError");
}

TEST(V071Catalogue, RowsNamesAndUndefinedCodes) {
    EXPECT_EQ(rt::catalogue().size(), 104u);
    std::set<int> undefined;
    for (int op = 0; op < 256; ++op) {
        if (rt::metadata(static_cast<uint8_t>(op)) == nullptr) {
            undefined.insert(op);
        }
    }
    EXPECT_EQ(undefined.size(), 152u);
    for (int op : {8,  9,   15,  25,  30,  31,  45,  47,  56,  63,  75,  79,  91,
                   95, 103, 111, 119, 127, 137, 141, 143, 146, 149, 154, 161, 255}) {
        EXPECT_TRUE(undefined.count(op)) << op;
    }
    struct Name {
        uint8_t op;
        const char* text;
    };
    for (auto [op, text] :
         {Name{0, "TERM"}, Name{17, "LDPTR1"}, Name{136, "CALLER"}, Name{160, "ASSET"},
          Name{8, "undefined opcode [0x8]"}, Name{255, "undefined opcode [0xff]"}}) {
        EXPECT_EQ(rt::OpCodeString(op), text);
    }
    EXPECT_EQ(rt::MethodCodeString(10), "__len__");
    EXPECT_EQ(rt::MethodCodeString(11), "method(0xb)");
    EXPECT_EQ(rt::MethodCodeString(255), "method(0xff)");

    for (uint8_t op = rt::opcode::LDPTR1; op <= rt::opcode::LDPTR8; ++op) {
        EXPECT_EQ(rt::metadata(op)->pattern, "$X");
        EXPECT_EQ(rt::metadata(op)->arg, op - rt::opcode::LDPTR1 + 2);
    }
    EXPECT_EQ(rt::metadata(rt::opcode::GETFLD)->pattern, "$$&");
    EXPECT_EQ(rt::metadata(rt::opcode::SETFLD)->pattern, "$&$");
    const auto getkey = rt::metadata(rt::opcode::GETKEY)->effort;
    EXPECT_EQ(getkey.size(), 2u);
    EXPECT_EQ(getkey[0], 0);
    EXPECT_EQ(getkey[1], 2);
    // Every pattern covers the operand count, "$X" standing for n + 1 bytes.
    for (const rt::OpcodeMetadata& r : rt::catalogue()) {
        if (r.pattern != "$X") {
            EXPECT_EQ(r.pattern.size(), r.arg) << r.str;
        }
        EXPECT_EQ(rt::opcodes().args(r.code), r.arg);
        EXPECT_EQ(rt::opcodes().name(r.code), r.str);
    }
}

dt::ValueSize prim(Primitive p, int64_t size = 0) {
    return {Kind::Primitive, size, p, true};
}
dt::ValueSize of_kind(Kind k, int64_t size = 0) {
    return {k, size, Primitive::Null, false};
}

TEST(V071Effort, InstructionCosts) {
    struct Case {
        uint8_t op;
        std::vector<dt::ValueSize> values;
        uint64_t cost;
    };
    const Case cases[] = {
        {rt::opcode::TERM, {}, 1},
        {rt::opcode::DEST, {}, 1},
        {rt::opcode::CALLX, {}, 234},
        {rt::opcode::THROW, {prim(Primitive::String, 100)}, 61},
        {rt::opcode::REVERT, {}, 61},
        {rt::opcode::VOLCAP, {}, 5},
        {rt::opcode::VOLAVL, {}, 6},
        {rt::opcode::COPY, {prim(Primitive::Bool)}, 7},
        {rt::opcode::COPY, {prim(Primitive::Identifier)}, 8},
        {rt::opcode::COPY, {prim(Primitive::String, 1000)}, 7},
        {rt::opcode::COPY, {prim(Primitive::String, 10000)}, 14},
        {rt::opcode::COPY, {prim(Primitive::Ptr)}, 7},
        {rt::opcode::ZERO, {of_kind(Kind::Array, 5)}, 31},
        {rt::opcode::ZERO, {of_kind(Kind::Array, 5000)}, 31},
        {rt::opcode::ZERO, {of_kind(Kind::Mapping)}, 7},
        {rt::opcode::ZERO, {of_kind(Kind::Varray)}, 6},
        {rt::opcode::ZERO, {of_kind(Kind::Class)}, 6},
        {rt::opcode::GETIDX, {prim(Primitive::Null)}, 10},
        {rt::opcode::GETIDX, {prim(Primitive::Bool)}, 9},
        // Only the first counted value adds.
        {rt::opcode::GETKEY, {prim(Primitive::Bool), of_kind(Kind::Array)}, 25},
        {rt::opcode::GETKEY, {of_kind(Kind::Array), prim(Primitive::Bool)}, 91},
        // An opcode without add-ons ignores its values; an undefined one costs nothing.
        {rt::opcode::ADD, {of_kind(Kind::Array, 1 << 20)}, 10},
        {8, {}, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(rt::InstructionEffort(c.op, c.values), c.cost) << rt::OpCodeString(c.op);
    }
}

TEST(V071Effort, AssetCosts) {
    struct Case {
        uint8_t code;
        uint64_t size;
        uint64_t cost;
    };
    for (auto [code, size, cost] :
         {Case{0x02, 0, 38}, Case{0x02, 1000000, 854}, Case{0x01, 0, 38}, Case{0x01, 1 << 30, 38},
          Case{0x17, 0, 22}, Case{0x1F, 1000, 27}}) {
        auto e = rt::AssetEffort(code, size);
        ASSERT_TRUE(e) << int(code);
        EXPECT_EQ(*e, cost) << int(code);
    }
    auto missing = rt::AssetEffort(0x08, 0);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message(), "asset method 0x08 not found");
}

} // namespace v071_tables_test
} // namespace
