// The optimizer reads the operands once and keeps its table in step as the passes change the
// list: slot numberings that take the table's other roads (gaps, slots past a word's reach,
// sparse numbers) and deletions that move labels must come out as they always have.
#include "ulvo/codegen/function/optimize.h"

#include <string>

#include <gtest/gtest.h>

#include "ulvo/codegen/tests/optimize_code.h"

using namespace ulvo;
using namespace ulvo::codegen;
using namespace ulvo::codegen::test_code;

namespace {

// Kinds, slots and pointer targets, one instruction after another.
std::string rendered(const List& list) {
    std::string out;
    for (const Instruction& i : list) {
        out += debug_name(i.kind());
        for (std::uint64_t s : i.allocated_registers())
            out += " " + std::to_string(s);
        if (i.kind() == K::LoadPtr)
            out += " @" + std::to_string(i.ptr().number());
        out += "; ";
    }
    return out;
}

using Numbering = std::uint64_t (*)(std::uint64_t);

// A fold, a pair of negations with a self-copy between them, and an unread value.
List fold_and_pairs(Numbering s) {
    return {
        Instruction::Obtain(R(s(0)), Slot(0)),       Instruction::Band(R(s(1)), R(s(0)), R(s(0))),
        Instruction::Copy(R(s(2)), R(s(1))),         Instruction::Not(R(s(2)), R(s(2))),
        Instruction::Copy(R(s(3)), R(s(3))),         Instruction::Not(R(s(2)), R(s(2))),
        Instruction::Bor(R(s(4)), R(s(0)), R(s(0))), Instruction::Yield(R(s(2)), Slot(0))};
}

// A loop whose self-copy goes, so that both labels move.
List loop_with_copy(Numbering s) {
    return {Instruction::Obtain(R(s(0)), Slot(0)),
            Instruction::Obtain(R(s(1)), Slot(1)),
            Instruction::Dest(LabelId(0)),
            Instruction::Eq(R(s(2)), R(s(0)), R(s(1))),
            Instruction::LoadPtr(R(s(3)), Ptr::Identifier(11)),
            Instruction::Jumpi(R(s(3)), R(s(2))),
            Instruction::Copy(R(s(4)), R(s(4))),
            Instruction::Incr(R(s(0))),
            Instruction::LoadPtr(R(s(5)), Ptr::Identifier(2)),
            Instruction::Jump(R(s(5))),
            Instruction::Bnot(R(s(6)), R(s(1))),
            Instruction::Dest(LabelId(1)),
            Instruction::Yield(R(s(0)), Slot(0))};
}

TEST(OptimizeTableTest, NumberingsAndMovedLabels) {
    struct Case {
        const char* what;
        List (*code)(Numbering);
        Numbering numbering;
        const char* want;
    };
    const Case cases[] = {
        {"dense", fold_and_pairs, [](std::uint64_t r) { return r; },
         "Obtain 0; Band 1 0 0; Yield 1; "},
        {"with gaps", fold_and_pairs, [](std::uint64_t r) { return 2 * r + 1; },
         "Obtain 0; Band 2 0 0; Yield 2; "},
        {"past 256", fold_and_pairs, [](std::uint64_t r) { return 300 + r; },
         "Obtain 0; Band 2 0 0; Yield 2; "},
        {"sparse", fold_and_pairs, [](std::uint64_t r) { return 1000 * r + 7; },
         "Obtain 0; Band 2 0 0; Yield 2; "},
        {"loop, dense", loop_with_copy, [](std::uint64_t r) { return r; },
         "Obtain 0; Obtain 1; Dest; Eq 2 0 1; LoadPtr 3 @10; Jumpi 3 2; Incr 0; LoadPtr 2 @2; "
         "Jump 2; Bnot 1 1; Dest; Yield 0; "},
        {"loop, with gaps", loop_with_copy, [](std::uint64_t r) { return 2 * r + 1; },
         "Obtain 0; Obtain 1; Dest; Eq 2 0 1; LoadPtr 3 @10; Jumpi 3 2; Incr 0; LoadPtr 4 @2; "
         "Jump 4; Bnot 1 1; Dest; Yield 0; "},
        {"loop, past 256", loop_with_copy, [](std::uint64_t r) { return 300 + r; },
         "Obtain 0; Obtain 1; Dest; Eq 2 0 1; LoadPtr 3 @10; Jumpi 3 2; Incr 0; LoadPtr 5 @2; "
         "Jump 5; Bnot 1 1; Dest; Yield 0; "},
        {"loop, sparse", loop_with_copy, [](std::uint64_t r) { return 1000 * r + 7; },
         "Obtain 0; Obtain 1; Dest; Eq 2 0 1; LoadPtr 3 @10; Jumpi 3 2; Incr 0; LoadPtr 5 @2; "
         "Jump 5; Bnot 1 1; Dest; Yield 0; "},
    };
    for (const Case& c : cases) {
        List list = c.code(c.numbering);
        auto done = optimize_in_place(list, 2);
        ASSERT_TRUE(done) << c.what << ": " << done.error().message();
        EXPECT_EQ(rendered(list), c.want) << c.what;
        // Level 0 only counts, whatever the numbering.
        List kept = c.code(c.numbering);
        const List before = kept;
        EXPECT_TRUE(optimize_in_place(kept, 0)) << c.what;
        EXPECT_EQ(kept, before) << c.what;
        EXPECT_EQ(count_registers(before), c.code == fold_and_pairs ? 5u : 7u) << c.what;
    }
}

} // namespace
