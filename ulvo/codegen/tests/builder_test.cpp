/*
 * Checks which instructions InstructionBuilder appends to a function and with which operands. The
 * fixture owns a register table and a function; its builders look ids up in that table and append
 * to that function, and the tests read the result through code(). Emitters of one instruction are
 * run from the macro list ULVO_SINGLE_EMITTERS, while emitters of several are compared with their
 * exact sequence, including what stays in the list when a lookup fails halfway. Since the list
 * only grows, a test that starts a new case clears it first or counts positions from its start.
 */
#include "ulvo/codegen/function/builder.h"

#include <map>

#include <gtest/gtest.h>

using namespace ulvo;
using namespace ulvo::codegen;

namespace {

using K = InstructionKind;

// Register table in memory, keyed by id. The returned pointer goes into the map and stays valid
// while other registers are added, because std::map does not move its elements. An unknown id
// gives an error, not a null pointer.
class Table : public RegisterSource {
public:
    std::map<std::uint64_t, Register> registers;

    tl::expected<const Register*, UlvoError> find_register(RegisterId id) const override {
        auto it = registers.find(id.value);
        if (it == registers.end())
            return tl::make_unexpected(UlvoError::RegisterNotFound(id.to_string()));
        return &it->second;
    }
    // Adding an id that exists already overwrites its register in place.
    void add(std::uint64_t id, Type ty = Type::U64()) {
        registers[id] = Register::new_with_var(RegisterId(id), ty, std::nullopt);
    }
};

// Registers 1 to 4 exist, with type U64, and the tests use ids from 10 up as unknown ones.
// GoogleTest creates a new fixture for each test, so neither registers nor instructions carry
// over.
struct Fixture : ::testing::Test {
    std::shared_ptr<Table> table = std::make_shared<Table>();
    Function function{FunctionId(0), "p", "f", false, std::nullopt,
                      std::nullopt,  "/", {},  {},    false};

    Fixture() {
        for (std::uint64_t id = 1; id <= 4; ++id)
            table->add(id);
    }
    // Each call makes a new builder, but they share the table and the function, so consecutive
    // calls build up one list.
    InstructionBuilder builder() { return InstructionBuilder(function, table); }
    std::vector<Instruction>& code() { return function.instructions; }
};

// Keeps the instruction's own operand order, which can differ from the order of the emitter's
// arguments, as it does for Jumpi.
std::vector<std::uint64_t> operand_ids(const Instruction& i) {
    std::vector<std::uint64_t> out;
    for (const auto& r : i.registers())
        out.push_back(r.id().value);
    return out;
}

std::vector<K> kinds(const std::vector<Instruction>& code) {
    std::vector<K> out;
    for (const Instruction& i : code)
        out.push_back(i.kind());
    return out;
}

struct BuilderTest : Fixture {
    // Emits into an empty list and checks the one instruction against the argument kinds.
    template <class F> void check(const char* name, K variant, std::string_view shape, F emit) {
        code().clear();
        ASSERT_TRUE(emit()) << name;
        ASSERT_EQ(code().size(), 1u) << name;
        const Instruction& got = code()[0];
        EXPECT_EQ(got.kind(), variant) << name;
        // The shape has one letter per argument: R for a register, S for a slot and T for a
        // storage slot. Registers are expected to count up from 1, so RRSR wants the operands 1,
        // 2, 3 and slot 7. The shape None contains none of these capitals and wants no operands.
        std::vector<std::uint64_t> want;
        for (char c : shape)
            if (c == 'R')
                want.push_back(want.size() + 1);
        EXPECT_EQ(operand_ids(got), want) << name;
        if (shape.find('S') != std::string_view::npos) {
            EXPECT_EQ(got.slot(), Slot(7)) << name;
        }
        if (shape.find('T') != std::string_view::npos) {
            EXPECT_EQ(got.storage_slot(), (StorageSlot{9, Type::String()})) << name;
        }
    }
};

// Every single-instruction emitter appends its variant with the arguments as operands in order.
TEST_F(BuilderTest, SingleEmittersPassArgumentsThrough) {
    const RegisterId r1(1), r2(2), r3(3), r4(4);
    // The slot values here must agree with those that check() compares against, and the macros
    // below must pass the registers in rising order, starting from r1.
    const Slot s(7);
    const StorageSlot ss{9, Type::String()};
#define CALL_None
#define CALL_R r1
#define CALL_RR r1, r2
#define CALL_RRR r1, r2, r3
#define CALL_RRRR r1, r2, r3, r4
#define CALL_RS r1, s
#define CALL_RRS r1, r2, s
#define CALL_RSR r1, s, r2
#define CALL_RRSR r1, r2, s, r3
#define CALL_RT r1, ss
#define CALL_RTR r1, ss, r2
#define CALL_RRT r1, r2, ss
#define CALL_RRRT r1, r2, r3, ss
// The shape selects the argument list by token pasting and also reaches check() as text. For RSR
// the call becomes builder().name(r1, s, r2). A shape new to the emitter list needs its own CALL_
// macro, or the test does not compile.
#define CHECK(name, variant, shape)                                                                \
    check(#name, K::variant, #shape, [&] { return builder().name(CALL_##shape); });
    ULVO_SINGLE_EMITTERS(CHECK)
#undef CHECK
}

TEST_F(BuilderTest, OperandsAreCopiesTakenAtEmission) {
    // One register may fill all three operands; each position gets its own copy.
    ASSERT_TRUE(builder().add(RegisterId(1), RegisterId(1), RegisterId(1)));
    ASSERT_EQ(code().size(), 1u);
    EXPECT_EQ(operand_ids(code()[0]), (std::vector<std::uint64_t>{1, 1, 1}));
    ASSERT_TRUE(builder().pmake(RegisterId(1)));
    // Changes to the table after emission must not reach instructions already in the list: the
    // operands still have no alloc, and the Pmake still reports the U64 it saw when it was
    // emitted.
    table->registers[1].ty = Type::String();
    table->registers[1].alloc = 7;
    for (const auto& r : code()[0].registers())
        EXPECT_FALSE(r.alloc().has_value());
    EXPECT_EQ(code()[1].made_type(), Type::U64());
}

TEST_F(BuilderTest, UnknownRegisterNamesTheFirstInArgumentOrder) {
    // Arguments are looked up from left to right and the first miss is reported, so with 10 and 30
    // both unknown the error names 10. A failed lookup here appends nothing, which the final check
    // confirms for all three calls together.
    auto got = builder().add(RegisterId(1), RegisterId(20), RegisterId(3));
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().message(), "register not found: 20");
    got = builder().merge(RegisterId(10), RegisterId(2), RegisterId(30));
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().message(), "register not found: 10");
    got = builder().merge(RegisterId(1), RegisterId(2), RegisterId(30));
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().message(), "register not found: 30");
    EXPECT_TRUE(code().empty());
}

TEST_F(BuilderTest, NegatedComparisonsNegateInPlace) {
    struct Case {
        tl::expected<void, UlvoError> (InstructionBuilder::*emit)(RegisterId, RegisterId,
                                                                  RegisterId);
        K first;
    };
    // The result register serves as both source and target of the Not, so the caller supplies no
    // extra register. For gte on 1, 2, 3 the list is Lt 1 2 3, then Not 1 1.
    for (Case c : {Case{&InstructionBuilder::gte, K::Lt}, Case{&InstructionBuilder::lte, K::Gt},
                   Case{&InstructionBuilder::neq, K::Eq}}) {
        code().clear();
        auto b = builder();
        ASSERT_TRUE((b.*c.emit)(RegisterId(1), RegisterId(2), RegisterId(3)));
        ASSERT_EQ(kinds(code()), (std::vector<K>{c.first, K::Not}));
        EXPECT_EQ(operand_ids(code()[0]), (std::vector<std::uint64_t>{1, 2, 3}));
        EXPECT_EQ(operand_ids(code()[1]), (std::vector<std::uint64_t>{1, 1}));
    }
}

TEST_F(BuilderTest, Jumps) {
    // A jump first loads its label into a register that the caller supplies, so the old content of
    // that register is lost: register 1 for jump, register 2 for jumpi.
    ASSERT_TRUE(builder().jump(RegisterId(1), LabelId(5)));
    ASSERT_TRUE(builder().jumpi(RegisterId(1), RegisterId(2), LabelId(6)));
    // Register 1 receives the negation of register 2 and register 3 the label, then Jumpi tests
    // register 1. The condition in register 2 is only read.
    ASSERT_TRUE(builder().jump_if_false(RegisterId(1), RegisterId(2), RegisterId(3), LabelId(7)));
    ASSERT_TRUE(builder().dest(LabelId(7)));
    ASSERT_EQ(kinds(code()), (std::vector<K>{K::LoadPtr, K::Jump, K::LoadPtr, K::Jumpi, K::Not,
                                             K::LoadPtr, K::Jumpi, K::Dest}));
    EXPECT_EQ(code()[0].ptr(), Ptr::Label(LabelId(5)));
    EXPECT_EQ(operand_ids(code()[0]), (std::vector<std::uint64_t>{1}));
    // The target register comes first in JUMPI, the condition second.
    EXPECT_EQ(operand_ids(code()[2]), (std::vector<std::uint64_t>{2}));
    EXPECT_EQ(operand_ids(code()[3]), (std::vector<std::uint64_t>{2, 1}));
    EXPECT_EQ(operand_ids(code()[4]), (std::vector<std::uint64_t>{1, 2}));
    EXPECT_EQ(code()[5].ptr(), Ptr::Label(LabelId(7)));
    EXPECT_EQ(operand_ids(code()[6]), (std::vector<std::uint64_t>{3, 1}));
    EXPECT_EQ(code()[7].label(), LabelId(7));
}

TEST_F(BuilderTest, CompositeKeepsWhatPrecededTheFailingLookup) {
    // Registers are looked up one instruction at a time, so the Not on 1 and 2 is already in the
    // list when 30 fails. A caller can't take an error to mean that the list is unchanged.
    auto got = builder().jump_if_false(RegisterId(1), RegisterId(2), RegisterId(30), LabelId(0));
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().message(), "register not found: 30");
    EXPECT_EQ(kinds(code()), (std::vector<K>{K::Not}));

    code().clear();
    // Register 10 is an operand of the Not, the first instruction, so this failure comes before
    // anything is appended.
    got = builder().jump_if_false(RegisterId(10), RegisterId(2), RegisterId(3), LabelId(0));
    ASSERT_FALSE(got);
    EXPECT_TRUE(code().empty());

    // The pointer goes into register 2 before Make looks up register 10, so a LoadPtr stays behind
    // even though the unknown register is the first argument.
    got = builder().class_make(RegisterId(10), RegisterId(2), ClassId(4));
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().message(), "register not found: 10");
    ASSERT_EQ(kinds(code()), (std::vector<K>{K::LoadPtr}));
    EXPECT_EQ(code()[0].ptr(), Ptr::Class(ClassId(4)));
}

TEST_F(BuilderTest, PointerLoadsAndTheirConsumers) {
    const RegisterId r1(1), r2(2), r3(3), r4(4);
    auto b = builder();
    // These emitters take the pointer register as their second argument, load it, and then append
    // the instruction that reads it. Entry i of the table below therefore describes positions 2i
    // and 2i + 1.
    ASSERT_TRUE(b.cnst(r1, r2, 3));
    ASSERT_TRUE(b.class_make(r1, r2, ClassId(4)));
    ASSERT_TRUE(b.typedef_make(r1, r2, TypedefId(5)));
    ASSERT_TRUE(b.typedef_vmake(r1, r2, r3, TypedefId(6)));
    ASSERT_TRUE(b.evmake(r1, r2, r3, EventId(7)));
    ASSERT_TRUE(b.callr(r1, r2, "", r3));
    ASSERT_TRUE(b.xbind(r1, r2, InterfaceId(8), r3, r4));
    struct Want {
        Ptr ptr;
        K consumer;
        std::vector<std::uint64_t> operands;
    };
    const Want want[] = {
        {Ptr::Constant(3), K::Lmake, {1, 2}},
        {Ptr::Class(ClassId(4)), K::Make, {1, 2}},
        {Ptr::TypeDef(TypedefId(5)), K::Make, {1, 2}},
        {Ptr::TypeDef(TypedefId(6)), K::Vmake, {1, 2, 3}},
        {Ptr::Event(EventId(7)), K::Evmake, {1, 2, 3}},
        {Ptr::Routine(""), K::CallC, {1, 2, 3}},
        {Ptr::Interface(InterfaceId(8)), K::Xbind, {1, 2, 3, 4}},
    };
    ASSERT_EQ(code().size(), 2 * std::size(want));
    for (std::size_t i = 0; i < std::size(want); ++i) {
        const Instruction& load = code()[2 * i];
        const Instruction& use = code()[2 * i + 1];
        ASSERT_EQ(load.kind(), K::LoadPtr);
        EXPECT_EQ(operand_ids(load), (std::vector<std::uint64_t>{2}));
        EXPECT_EQ(load.ptr(), want[i].ptr) << i;
        EXPECT_EQ(use.kind(), want[i].consumer) << i;
        EXPECT_EQ(operand_ids(use), want[i].operands) << i;
    }

    // The builder appends to the function's own list, so it can go on after the list is cleared.
    code().clear();
    // loadconstptr makes an Identifier pointer, while cnst above makes a Constant one, though both
    // take a plain number.
    ASSERT_TRUE(b.loadconstptr(r1, 2));
    ASSERT_TRUE(b.loadptr(r1, VariableId(9)));
    EXPECT_EQ(code()[0].ptr(), Ptr::Identifier(2));
    EXPECT_EQ(code()[1].ptr(), Ptr::Variable(VariableId(9)));
}

TEST_F(BuilderTest, ReturnYieldsThenTerminatesForEverySlot) {
    // The counter is wider than the slot on purpose of the bound: a std::uint8_t would wrap from
    // 255 to 0 and the loop would not end.
    for (unsigned s = 0; s < 256; ++s) {
        code().clear();
        ASSERT_TRUE(builder().return_(RegisterId(1), Slot(static_cast<std::uint8_t>(s))));
        ASSERT_EQ(kinds(code()), (std::vector<K>{K::Yield, K::Term}));
        EXPECT_EQ(code()[0].slot().value, s);
    }
}

TEST_F(BuilderTest, EmittersWithoutRegistersNeedNoTable) {
    // With no registers in the table a lookup would fail, so success shows that these emitters do
    // none.
    auto empty = std::make_shared<Table>();
    InstructionBuilder b(function, empty);
    EXPECT_TRUE(b.dest(LabelId(0)));
    EXPECT_TRUE(b.term());
    EXPECT_TRUE(b.ins(Instruction::Term()));
    EXPECT_EQ(kinds(code()), (std::vector<K>{K::Dest, K::Term, K::Term}));
    // Operations the target lacks are appended all the same.
    table->add(1);
    EXPECT_TRUE(builder().invocation(RegisterId(1)));
    EXPECT_EQ(code().back().kind(), K::Invocation);
}

TEST_F(BuilderTest, BuilderHoldsTheTableWhileAlive) {
    EXPECT_EQ(table.use_count(), 1);
    {
        // The builder keeps a shared_ptr of its own, so the table lives at least as long as the
        // builder, and the count falls back when the block ends.
        auto b = builder();
        EXPECT_EQ(table.use_count(), 2);
    }
    EXPECT_EQ(table.use_count(), 1);
}

} // namespace
