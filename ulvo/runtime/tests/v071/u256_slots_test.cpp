// Memory u256s held in place in a routine's registers, against the generic handlers, which
// hold each one as a shared value: the same outputs, charges and exceptions under meters that
// stop the call anywhere, where the value is shared with a copy, a list, a call-argument table
// or the outputs, and where generic paths read it.

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ulvo/runtime/tests/v071/interp.h"

namespace {
namespace v071_u256_slots_test {

using namespace v071_test;
namespace op = rt::opcode;
using ulvo::runtime::U256;

Instruction I(uint8_t code, std::vector<uint8_t> args = {}) {
    return Instruction{code, std::move(args)};
}

TEST(V071U256Slots, HeldInPlaceMatchesTheGenericPath) {
    const dt::DatatypePtr u256 = prim(Primitive::U256);
    const dt::DatatypePtr flag = prim(Primitive::Bool);
    const dt::DatatypePtr list = std::make_shared<const dt::VarrayType>(u256);
    // $1 and $2 the inputs; $3 their sum and $4 a copy of it, both held in place; $9 the
    // pointer of the constant 2^192 + 3.
    const Instructions start = {I(op::OBTAIN, {1, 0}), I(op::OBTAIN, {2, 1}), I(op::ADD, {3, 1, 2}),
                                I(op::COPY, {4, 3}), I(op::LDPTR1, {9, 2})};
    const struct {
        const char* name;
        Instructions tail;
        std::vector<dt::DatatypePtr> out;
    } cases[] = {
        // a = b; b = b + 1: the copy keeps the old value.
        {"copy then change the source",
         {I(op::INCR, {3}), I(op::ADD, {3, 3, 2}), I(op::YIELD, {4, 0}), I(op::YIELD, {3, 1})},
         {u256, u256}},
        {"copy then change the copy",
         {I(op::DECR, {4}), I(op::MUL, {4, 4, 2}), I(op::YIELD, {3, 0}), I(op::YIELD, {4, 1})},
         {u256, u256}},
        {"copy of an input",
         {I(op::COPY, {5, 1}), I(op::INCR, {5}), I(op::COPY, {1, 5}), I(op::INCR, {1}),
          I(op::YIELD, {5, 0}), I(op::YIELD, {1, 1}), I(op::YIELD, {2, 2})},
         {u256, u256, u256}},
        {"onto itself",
         {I(op::COPY, {3, 3}), I(op::ADD, {3, 3, 3}), I(op::SUB, {4, 4, 4}), I(op::YIELD, {3, 0}),
          I(op::YIELD, {4, 1})},
         {u256, u256}},
        // A list holds the value: a later change of the register is not the list's.
        {"held by a list",
         {I(op::LDPTR1, {6, 1}), I(op::MAKE, {6, 6}), I(op::APPEND, {6, 3}), I(op::APPEND, {6, 4}),
          I(op::INCR, {3}), I(op::MUL, {4, 4, 2}), I(op::PMAKE, {7, 5}), I(op::GETIDX, {8, 6, 7}),
          I(op::INCR, {7}), I(op::GETIDX, {5, 6, 7}), I(op::ADD, {8, 8, 5}), I(op::YIELD, {8, 0}),
          I(op::YIELD, {3, 1}), I(op::YIELD, {4, 2}), I(op::YIELD, {6, 3})},
         {u256, u256, u256, list}},
        {"held by a call-argument table",
         {I(op::CARGS, {6}), I(op::SETFLD, {6, 0, 3}), I(op::SETFLD, {6, 1, 3}), I(op::INCR, {3}),
          I(op::GETFLD, {7, 6, 0}), I(op::INCR, {7}), I(op::GETFLD, {8, 6, 1}),
          I(op::YIELD, {7, 0}), I(op::YIELD, {8, 1}), I(op::YIELD, {3, 2})},
         {u256, u256, u256}},
        {"yielded then changed",
         {I(op::YIELD, {3, 0}), I(op::INCR, {3}), I(op::YIELD, {3, 1}), I(op::COPY, {3, 4}),
          I(op::ADD, {3, 3, 2}), I(op::YIELD, {4, 2})},
         {u256, u256, u256}},
        {"comparisons",
         {I(op::LT, {5, 3, 4}), I(op::EQ, {6, 3, 4}), I(op::INCR, {4}), I(op::GT, {7, 4, 3}),
          I(op::LT, {8, 1, 4}), I(op::YIELD, {5, 0}), I(op::YIELD, {6, 1}), I(op::YIELD, {7, 2}),
          I(op::YIELD, {8, 3})},
         {flag, flag, flag, flag}},
        {"constants",
         {I(op::LMAKE, {3, 9}), I(op::LMAKE, {5, 9}), I(op::MUL, {5, 5, 2}), I(op::ADD, {3, 3, 5}),
          I(op::LMAKE, {9, 9}), I(op::YIELD, {3, 0}), I(op::YIELD, {9, 1})},
         {u256, u256}},
        {"words and registers over it",
         {I(op::PMAKE, {3, 5}), I(op::INCR, {3}), I(op::COPY, {3, 4}), I(op::CARGS, {4}),
          I(op::ADD, {4, 3, 2}), I(op::SWAP, {3, 4}), I(op::YIELD, {3, 0}), I(op::YIELD, {4, 1})},
         {u256, u256}},
        {"mixed with a word",
         {I(op::PMAKE, {5, 5}), I(op::ADD, {6, 3, 5}), I(op::YIELD, {6, 0})},
         {u256}},
        {"division and remainder",
         {I(op::DIV, {5, 3, 2}), I(op::MOD, {6, 3, 1}), I(op::SUB, {3, 3, 2}), I(op::DIV, {7, 4, 3}),
          I(op::YIELD, {5, 0}), I(op::YIELD, {6, 1}), I(op::YIELD, {7, 2})},
         {u256, u256, u256}},
    };
    const U256 top = U256::max();
    const std::pair<U256, U256> operands[] = {
        {U256(7), U256(5)},
        {U256(0), U256(0)},
        {top, U256(0)},
        {top - U256(1), U256(1)},
        {U256(0, 0, 1, 0), U256(0, 0, 1, 0)},
        {U256(9, 0, 0, 1), U256(2)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Instructions code = start;
        code.insert(code.end(), c.tail.begin(), c.tail.end());
        World w;
        w.add({.code = code, .inputs = {u256, u256}, .outputs = c.out});
        w.assembler().element(rt::element::Typedef, *dt::Encode(list.get()));
        const rt::RegisterPtr constant = rt::MemoryU256::make(U256(3, 0, 0, 1));
        auto literal = rt::NewLiteral(constant->Type(), constant->Encode());
        ASSERT_TRUE(literal);
        w.assembler().element(rt::element::Literal, *rt::EncodeLiteral(*literal));
        w.load();
        for (const auto& [x, y] : operands) {
            SCOPED_TRACE(x.decimal() + " " + y.decimal());
            const std::vector<rt::RegisterPtr> in = {rt::MemoryU256::make(x),
                                                     rt::MemoryU256::make(y)};
            const Seen full = call(w, false, 1'000'000, in);
            ASSERT_EQ(call(w, true, 1'000'000, in), full);
            for (uint64_t limit = 0; limit < full.meter.EffortSpent; ++limit) {
                SCOPED_TRACE(limit);
                EXPECT_EQ(call(w, true, limit, in), call(w, false, limit, in));
            }
        }
    }
}

} // namespace v071_u256_slots_test
} // namespace
