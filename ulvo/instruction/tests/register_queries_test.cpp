/*
 * Checks what instructions report about the registers they use, and how slots are rewritten in
 * them. A table pairs instructions with expected reads, writes and uses, and runs these past the
 * separate queries and the combined split. The remaining tests build small instructions, rewrite a
 * slot and compare the operand list afterwards. Registers come from two helpers, one giving a slot
 * and one leaving it out, because the queries pass over a missing slot while rewriting a
 * destination depends on it.
 */
#include "ulvo/instruction/instruction.h"

#include <gtest/gtest.h>

using namespace ulvo;

namespace {

using Slots = std::vector<std::uint64_t>;

Register at(std::uint64_t slot) {
    Register r = Register::new_with_var(RegisterId(slot), Type::U64(), {});
    r.alloc = slot;
    return r;
}

Register bare() {
    return Register::new_with_var(RegisterId(99), Type::U64(), {});
}

// Keeps one entry per operand, so positions stay comparable; a register without a slot shows as
// the all-ones number instead of being dropped.
Slots slots_of(const Instruction& i) {
    Slots out;
    for (const auto& r : i.registers())
        out.push_back(r.alloc().value_or(~std::uint64_t{0}));
    return out;
}

} // namespace

TEST(RegisterQueries, ReadsWritesAndUses) {
    struct Case {
        Instruction instruction;
        // Lists are compared in order. For Add(3, 1, 2), `uses` is {3, 1, 2}: operand order,
        // neither sorted nor reads before writes. A register both read and written, such as slot 5
        // in Volavl, is in both lists but once in `uses`.
        Slots reads, writes, uses;
    } cases[] = {
        {Instruction::Add(at(3), at(1), at(2)), {1, 2}, {3}, {3, 1, 2}},
        {Instruction::Incr(at(4)), {4}, {}, {4}},
        {Instruction::Setidx(at(1), at(2), at(3)), {1, 2, 3}, {}, {1, 2, 3}},
        {Instruction::Setfld(at(1), Slot(9), at(2)), {1, 2}, {}, {1, 2}},
        {Instruction::Emit(at(1), at(2)), {1, 2}, {}, {1, 2}},
        {Instruction::Jumpi(at(1), at(2)), {1, 2}, {}, {1, 2}},
        {Instruction::CallB(at(5), at(6), at(7)), {5, 6, 7}, {5}, {5, 6, 7}},
        {Instruction::Volavl(at(5)), {5}, {5}, {5}},
        {Instruction::Volres(at(1), at(2), at(3), at(4)), {3, 4}, {1, 2}, {1, 2, 3, 4}},
        {Instruction::Disperse(at(7), at(8)), {8}, {}, {7, 8}},
        {Instruction::Delkey(at(7), at(8)), {8}, {}, {7, 8}},
        {Instruction::CallM(at(1), at(2), Slot(0), at(3)), {2, 3}, {1}, {1, 2, 3}},
        {Instruction::Xbind(at(1), at(2), at(3), at(4)), {2, 3, 4}, {1}, {1, 2, 3, 4}},
        {Instruction::LoadPtr(at(6), Ptr::Identifier(1)), {}, {6}, {6}},
        {Instruction::Aload(at(1), StorageSlot{3, Type::U64()}, at(2)), {2}, {1}, {1, 2}},
        {Instruction::Xaload(at(1), at(2), at(3), StorageSlot{}), {2, 3}, {1}, {1, 2, 3}},
        {Instruction::Sender(at(2)), {}, {2}, {2}},
        {Instruction::Term(), {}, {}, {}},
        {Instruction::Dest(LabelId(1)), {}, {}, {}},
        // A slot used twice is listed twice; a register without a slot is left out.
        {Instruction::Add(at(1), at(1), at(1)), {1, 1}, {1}, {1, 1, 1}},
        {Instruction::Add(bare(), at(1), bare()), {1}, {}, {1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(debug_name(c.instruction.kind())));
        EXPECT_EQ(c.instruction.source_registers().to_vector(), c.reads);
        EXPECT_EQ(c.instruction.destination_registers().to_vector(), c.writes);
        EXPECT_EQ(c.instruction.allocated_registers().to_vector(), c.uses);
        // The combined split must agree with the two separate queries, down to order and
        // duplicates.
        RegisterSlots reads, writes;
        c.instruction.split_registers(reads, writes);
        EXPECT_EQ(reads.to_vector(), c.reads);
        EXPECT_EQ(writes.to_vector(), c.writes);
    }
}

TEST(RegisterQueries, ReplaceRegister) {
    Instruction add = Instruction::Add(at(1), at(1), at(2));
    // Both operands in slot 1 change, destination and source alike; the result tells whether a
    // match was found.
    EXPECT_TRUE(add.replace_register(1, 5));
    EXPECT_EQ(slots_of(add), (Slots{5, 5, 2}));
    EXPECT_FALSE(add.replace_register(9, 3));
    EXPECT_EQ(slots_of(add), (Slots{5, 5, 2}));

    Instruction mixed = Instruction::Add(bare(), at(1), at(2));
    EXPECT_TRUE(mixed.replace_register(2, 4));
    EXPECT_FALSE(mixed.registers()[0].alloc().has_value());

    Instruction term = Instruction::Term();
    EXPECT_FALSE(term.replace_register(0, 1));
    // Operands other than registers are untouched.
    Instruction getfld = Instruction::Getfld(at(1), at(2), Slot(1));
    // The register slot replaced here has the same number as the field's Slot(1), so a match on
    // the bare number would show up below.
    EXPECT_TRUE(getfld.replace_register(1, 3));
    EXPECT_EQ(getfld.slot(), Slot(1));
}

TEST(RegisterQueries, ReplaceDestination) {
    Instruction add = Instruction::Add(at(1), at(1), at(2));
    // The source in slot 1 stays, unlike with replace_register.
    add.replace_destination(1, 5);
    EXPECT_EQ(slots_of(add), (Slots{5, 1, 2}));

    Instruction volres = Instruction::Volres(at(1), at(1), at(1), at(2));
    // Volres writes its first two operands, so both become 7, while the third is a read and keeps
    // slot 1.
    volres.replace_destination(1, 7);
    EXPECT_EQ(slots_of(volres), (Slots{7, 7, 1, 2}));

    // Disperse lists no destination, yet its first register is rewritten.
    Instruction disperse = Instruction::Disperse(at(7), at(8));
    disperse.replace_destination(7, 9);
    EXPECT_EQ(slots_of(disperse), (Slots{9, 8}));
    Instruction delkey = Instruction::Delkey(at(7), at(8));
    // Delkey has the same query lists as Disperse in the table above, yet keeps its first
    // register, so those lists do not tell which operands this call rewrites.
    delkey.replace_destination(7, 9);
    EXPECT_EQ(slots_of(delkey), (Slots{7, 8}));

    Instruction setidx = Instruction::Setidx(at(1), at(2), at(3));
    setidx.replace_destination(1, 4);
    EXPECT_EQ(slots_of(setidx), (Slots{1, 2, 3}));

    // Registers that are only read may lack a slot.
    Instruction copy = Instruction::Copy(at(1), bare());
    copy.replace_destination(1, 2);
    EXPECT_EQ(copy.registers()[0].alloc(), 2u);
}

TEST(RegisterQueries, ReplaceDestinationNeedsSlots) {
    Instruction copy = Instruction::Copy(bare(), at(1));
    // The call ends the process, so it runs in a child that must exit with 101 and print the text.
    // The source does have slot 1; it is the destination's missing slot that counts.
    EXPECT_EXIT(copy.replace_destination(1, 2), testing::ExitedWithCode(101),
                "register without allocated slot");
}
