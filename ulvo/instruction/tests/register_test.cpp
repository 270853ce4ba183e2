/*
 * Exercises registers: their construction, their one-word optional fields, slot allocation, their
 * marks, equality and debug text. Allocation goes through a SlotMap that the caller owns and
 * passes to successive calls, so the slot a register gets depends on the ids that map has already
 * seen. The register itself is left alone and a copy carries the slot. Marks collect in a set of
 * characteristics, which the storage and self queries then read.
 */
#include "ulvo/register/register.h"

#include <gtest/gtest.h>

using namespace ulvo;

namespace {
Register reg(std::uint64_t id) {
    return Register::new_with_var(RegisterId(id), Type::U64(), {});
}
} // namespace

TEST(Register, Constructors) {
    Register r = Register::new_with_var(RegisterId(4), Type::Bool(), VariableId(2));
    EXPECT_EQ(r.id, RegisterId(4));
    EXPECT_EQ(r.ty, Type::Bool());
    EXPECT_EQ(r.var, VariableId(2));
    EXPECT_FALSE(r.alloc || r.constant || r.parent || r.ephemeral_address || r.sweep_source ||
                 r.swept_flag);
    EXPECT_TRUE(r.characteristics.empty());

    Register p = Register::new_alloc(7);
    EXPECT_EQ(p.id, RegisterId(0));
    EXPECT_EQ(p.alloc, 7u);
    EXPECT_EQ(p.ty, Type::Null());
    EXPECT_FALSE(p.var);
}

// The optional numbers and ids of a register take one word each, and read as optionals: the
// all-ones number is the one that stands for none.
TEST(Register, OptionalFieldsInOneWord) {
    EXPECT_EQ(sizeof(WordOptional<RegisterId>), sizeof(RegisterId));
    // An upper bound on the whole record, so a new field that pushes it past 128 bytes fails here.
    EXPECT_LE(sizeof(Register), 128u);

    WordOptional<RegisterId> link;
    EXPECT_FALSE(link.has_value());
    EXPECT_EQ(link, std::nullopt);
    EXPECT_EQ(link.to_optional(), std::nullopt);
    EXPECT_THROW((void)link.value(), std::bad_optional_access);
    EXPECT_EQ(link.value_or(RegisterId(4)), RegisterId(4));
    // Zero is an ordinary id, so emptiness has to be asked through has_value() and not by
    // comparing the number with zero.
    link = RegisterId(0);
    EXPECT_TRUE(link.has_value());
    EXPECT_EQ(link->number(), 0u);
    EXPECT_EQ(link, RegisterId(0));
    EXPECT_FALSE(link == RegisterId(1));
    // Conversion to and from std::optional keeps both states: a held id here, and the empty state
    // after the reset below.
    std::optional<RegisterId> plain = link;
    EXPECT_EQ(plain, RegisterId(0));
    EXPECT_EQ(WordOptional<RegisterId>(plain), link);
    EXPECT_EQ(link, plain);
    link.reset();
    EXPECT_FALSE(link);
    EXPECT_FALSE(link == plain);
    EXPECT_TRUE(link == std::optional<RegisterId>());
    // The largest id below the mark is kept.
    link = RegisterId(~std::uint64_t{0} - 1);
    EXPECT_EQ(*link, RegisterId(~std::uint64_t{0} - 1));
}

TEST(Register, AllocateHandsOutSlotsInOrderOfFirstUse) {
    SlotMap slots;
    std::vector<std::uint64_t> got;
    // Every pass builds a new register, so the second 7 finds slot 0 again by its id, not by
    // object identity: 7 takes 0, 3 takes 1, 7 gets 0, 9 takes 2.
    for (std::uint64_t id : {7, 3, 7, 9})
        got.push_back(*reg(id).allocate(slots).alloc);
    EXPECT_EQ(got, (std::vector<std::uint64_t>{0, 1, 0, 2}));

    SlotMap fresh;
    EXPECT_EQ(reg(9).allocate(fresh).alloc, 0u);
}

TEST(Register, AllocateHasNoUpperLimit) {
    SlotMap slots;
    // Going to 300 passes 255, so a slot squeezed into one byte would be noticed.
    for (std::uint64_t id = 0; id < 300; ++id)
        EXPECT_EQ(reg(1000 + id).allocate(slots).alloc, id);
    EXPECT_EQ(slots.size(), 300u);
}

TEST(Register, SlotsSurviveGrowthAndClearStartsOver) {
    SlotMap slots;
    // Ids far apart and close together, past several growths of the table.
    std::vector<std::uint64_t> ids;
    // Odd positions give small ids such as 1 and 3; even ones give wide ids such as 2^20 for 0 and
    // 2^41 + 2^20 for 2. No id occurs twice, so position i expects slot i.
    for (std::uint64_t i = 0; i < 500; ++i)
        ids.push_back(i % 2 ? i : (i << 40) + (1 << 20));
    for (std::uint64_t i = 0; i < ids.size(); ++i)
        ASSERT_EQ(slots.slot_of(ids[i]), i);
    // The second pass asks for the same ids once the table has grown: the slots must be unchanged
    // and the size must stay 500.
    for (std::uint64_t i = 0; i < ids.size(); ++i)
        ASSERT_EQ(slots.slot_of(ids[i]), i) << ids[i];
    EXPECT_EQ(slots.size(), ids.size());

    slots.clear();
    EXPECT_EQ(slots.size(), 0u);
    // This id had slot 3 before the clear; numbering restarts at 0 and follows the new order of
    // requests.
    EXPECT_EQ(slots.slot_of(ids[3]), 0u);
    EXPECT_EQ(slots.slot_of(ids[0]), 1u);
    EXPECT_EQ(slots.slot_of(ids[3]), 0u);
}

TEST(Register, AllocateKeepsValueFieldsAndDropsLinks) {
    Register r = Register::new_with_var(RegisterId(5), Type::String(), VariableId(1));
    r.constant = 3;
    r.parent = Parent{RegisterId(2), RegisterId(3), Slot(1)};
    r.set_storable(StorageContext::Ephemeral());
    r.ephemeral_address = RegisterId(8);
    r.sweep_source = RegisterId(9);
    r.swept_flag = RegisterId(10);
    const Register before = r;

    // The map starts with id 1 in slot 0, so id 5 receives the next slot, 1.
    SlotMap slots{{1, 0}};
    Register a = r.allocate(slots);
    EXPECT_EQ(a.alloc, 1u);
    EXPECT_EQ(a.id, r.id);
    EXPECT_EQ(a.ty, r.ty);
    EXPECT_EQ(a.var, r.var);
    EXPECT_EQ(a.constant, r.constant);
    EXPECT_EQ(a.parent, r.parent);
    EXPECT_EQ(a.storage_context(), StorageContext::Ephemeral());
    EXPECT_FALSE(a.ephemeral_address || a.sweep_source || a.swept_flag);
    // allocate works on a copy: the original still has its links and no slot.
    EXPECT_EQ(r, before);
}

TEST(Register, StorableMarks) {
    Register r = reg(1);
    r.unset_storable();
    EXPECT_TRUE(r.characteristics.empty());

    r.set_storable(StorageContext::InterfaceActor(VariableId(4)));
    EXPECT_EQ(r.storage_context(), StorageContext::InterfaceActor(VariableId(4)));
    r.set_storable(StorageContext::InterfaceActor(VariableId(4)));
    EXPECT_EQ(r.characteristics.size(), 1u);

    r.set_storable(StorageContext::Persistent());
    r.set_self_mutable(true);
    // Storage marks add up instead of replacing one another: InterfaceActor, Persistent and the
    // self mark make three. Setting the same context twice above added nothing.
    EXPECT_EQ(r.characteristics.size(), 3u);
    // Removes both storage contexts at once and leaves the self mark in place.
    r.unset_storable();
    EXPECT_EQ(r.storage_context(), std::nullopt);
    EXPECT_TRUE(r.is_self_mutable());
}

TEST(Register, SelfMarks) {
    Register r = reg(1);
    EXPECT_FALSE(r.is_self());
    // The argument tells mutability; even false marks the register as self.
    r.set_self_mutable(false);
    EXPECT_TRUE(r.is_self());
    EXPECT_FALSE(r.is_self_mutable());
    r.set_self_mutable(true);
    EXPECT_TRUE(r.is_self());
    EXPECT_TRUE(r.is_self_mutable());
    // Both flags are members now.
    EXPECT_EQ(r.characteristics.size(), 2u);
}

TEST(Register, CharacteristicsCompareAsSets) {
    Register a = reg(1);
    Register b = reg(1);
    a.set_self_mutable(true);
    a.set_storable(StorageContext::Persistent());
    b.set_storable(StorageContext::Persistent());
    b.set_self_mutable(true);
    EXPECT_EQ(a, b);
    // The false mark joins the true one, so b now has one member more than a.
    b.set_self_mutable(false);
    EXPECT_NE(a, b);
}

TEST(Register, DebugFormListsTheFields) {
    Register r = Register::new_alloc(2);
    r.set_storable(StorageContext::InterfaceLogic(VariableId(1)));
    std::string text = r.debug();
    // Searching backwards from position 0 can match only at the start, which makes this a prefix
    // test.
    EXPECT_EQ(text.rfind("Register { id: RegisterId(0), alloc: Some(2), ty: ", 0), 0u) << text;
    EXPECT_NE(text.find("characteristics: {Storable(InterfaceLogic(VariableId(1)))}"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("swept_flag: None }"), std::string::npos) << text;
}
