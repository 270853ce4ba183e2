/*
 * Checks how an instruction is built from an opcode byte, filled with operand bytes, encoded for a
 * generation and copied. Many tests run a table of cases and compare the exact bytes, assembly
 * text or error message. Versions, types and slots that can't be encoded come back as error
 * values, while an operand that was never placed ends the process. One test walks all instruction
 * kinds over the five generations and sends each encoding through the record and assembly
 * conversions and back.
 */
#include "ulvo/instruction/instruction.h"

#include <set>

#include <gtest/gtest.h>

#include "ulvo/instruction/conversions.h"

using namespace ulvo;

namespace {

using Bytes = std::vector<std::uint8_t>;
using K = InstructionKind;

// Oldest generation first. sample() takes its first match in this order, so the oldest generation
// that has a kind decides the sample's operands.
constexpr Version kAll[] = {Version::V0_3_2, Version::V0_4_0, Version::V0_5_0, Version::V0_6_0,
                            Version::V0_8_0};

// Opcodes that have a table row in some generation but no instruction, so from_byte refuses them.
const std::set<Opcode> kNoVariant = {Opcode::Clear, Opcode::Same,   Opcode::Exmake, Opcode::Except,
                                     Opcode::Tload, Opcode::Extern, Opcode::Hashed};

// A register already placed in a slot.
Register at(std::uint64_t slot, Type ty = Type::U64()) {
    // The id is the slot plus 100, so the two can't be confused in expected messages: at(256) is
    // reported as slot 256 of register 356.
    Register r = Register::new_with_var(RegisterId(100 + slot), ty, {});
    r.alloc = slot;
    return r;
}

// A failure is recorded without stopping the test, and the empty result then fails the caller's
// comparison too. The streamed message is evaluated only when the check fails, so error() isn't
// called on a value.
Bytes encode(const Instruction& i, Version v) {
    auto got = i.bytecode(v);
    EXPECT_TRUE(got.has_value()) << i.debug() << ": " << got.error().message();
    return got ? *got : Bytes{};
}

// Success becomes a text of its own, so an encoding that unexpectedly works fails the message
// comparison instead of reading an error that isn't there.
std::string error_of(const tl::expected<Bytes, UlvoError>& got) {
    return got ? std::string("no error") : got.error().message();
}

// An instruction of the kind, built from its template with the operand bytes 1, 2, 3, ...
// (a Pmake gets type code 5).
Instruction sample(InstructionKind kind) {
    // Six bytes limit what can be sampled: a template with more operands would read past the
    // array.
    const std::uint8_t bytes[] = {1, 2, 3, 4, 5, 6};
    for (Version v : kAll) {
        auto g = bytecode_generator(v);
        for (const auto& row : g.definition()) {
            if (kNoVariant.count(row.opcode) != 0)
                continue;
            auto i = Instruction::from_byte(row.byte, v);
            if (!i || i->kind() != kind)
                continue;
            std::vector<std::uint8_t> args(bytes, bytes + i->args().size());
            // The second byte of a Pmake is a type code, which with_args checks; 5 stands for U64.
            if (kind == K::Pmake)
                args[1] = 5;
            EXPECT_TRUE(i->with_args(args).has_value());
            // with_args sets slots but keeps the template's ids. New ids in the manner of at()
            // tell the registers apart: bytes 1 and 2 give ids 101 and 102.
            for (auto& r : i->registers())
                r = OperandRegister(RegisterId(*r.alloc() + 100), r.alloc());
            return *i;
        }
    }
    ADD_FAILURE() << "no opcode decodes to " << debug_name(kind);
    return Instruction::Term();
}

} // namespace

// A LoadPtr template holds the smallest number that needs as many bytes as its opcode writes, so
// its operand list has the right length. Byte 19 writes three bytes and gets 65536; byte 24 writes
// eight and gets 1 << 56, which with the register makes nine operands.
TEST(Instruction, FromByteGivesTemplates) {
    auto p3 = Instruction::from_byte(19, Version::V0_8_0);
    ASSERT_TRUE(p3.has_value());
    EXPECT_EQ(p3->kind(), K::LoadPtr);
    EXPECT_EQ(p3->ptr(), Ptr::Identifier(65536));
    EXPECT_EQ(p3->args(), (std::vector<ArgType>{ArgType::RegisterOperand, ArgType::ByteOperand,
                                                ArgType::ByteOperand, ArgType::ByteOperand}));
    // The pointer bytes are joined with the highest first: 1, 2, 3 become 0x010203 and replace the
    // template's number.
    ASSERT_TRUE(p3->with_args(Bytes{5, 1, 2, 3}).has_value());
    EXPECT_EQ(p3->registers()[0].alloc(), 5u);
    EXPECT_EQ(p3->ptr(), Ptr::Identifier(0x010203));

    auto p1 = Instruction::from_byte(17, Version::V0_8_0);
    EXPECT_EQ(p1->ptr(), Ptr::Identifier(0));
    EXPECT_EQ(p1->args().size(), 2u);
    auto p8 = Instruction::from_byte(24, Version::V0_8_0);
    EXPECT_EQ(p8->ptr(), Ptr::Identifier(std::uint64_t{1} << 56));
    EXPECT_EQ(p8->args().size(), 9u);

    // A byte has a meaning only together with a version: 132 is Sender on V0_8_0 but Esave on
    // V0_3_2, where Sender is 115.
    struct Case {
        Version version;
        std::uint8_t byte;
        InstructionKind kind;
    } cases[] = {
        {Version::V0_8_0, 16, K::LoadPtr0}, {Version::V0_8_0, 132, K::Sender},
        {Version::V0_3_2, 115, K::Sender},  {Version::V0_3_2, 132, K::Esave},
        {Version::V0_4_0, 159, K::Store},   {Version::V0_3_2, 16, K::Lmake},
        {Version::V0_8_0, 137, K::AcrSign}, {Version::V0_8_0, 0, K::Term},
    };
    for (const auto& c : cases) {
        auto got = Instruction::from_byte(c.byte, c.version);
        ASSERT_TRUE(got.has_value()) << int(c.byte);
        EXPECT_EQ(got->kind(), c.kind) << int(c.byte);
        // Template registers sit in slot 0 until with_args writes real slots.
        for (const auto& r : got->registers())
            EXPECT_EQ(r, Register::new_alloc(0));
    }
}

// Two refusals are told apart. A byte whose row has an opcode without an instruction is "not
// implemented", while a byte with no row at all is an invalid opcode byte. Exmake moves from byte
// 45 to 47 between generations and is refused at both.
TEST(Instruction, FromByteRefusesOpcodesWithoutInstruction) {
    struct Case {
        Version version;
        std::uint8_t byte;
        const char* message;
    } cases[] = {
        {Version::V0_8_0, 34, "not implemented: no instruction for opcode Clear"},
        {Version::V0_8_0, 35, "not implemented: no instruction for opcode Same"},
        {Version::V0_8_0, 47, "not implemented: no instruction for opcode Exmake"},
        {Version::V0_3_2, 45, "not implemented: no instruction for opcode Exmake"},
        {Version::V0_8_0, 65, "not implemented: no instruction for opcode Except"},
        {Version::V0_8_0, 146, "not implemented: no instruction for opcode Tload"},
        {Version::V0_4_0, 133, "not implemented: no instruction for opcode Extern"},
        {Version::V0_8_0, 55, "not implemented: no instruction for opcode Hashed"},
        {Version::V0_8_0, 9, "invalid opcode byte: 9"},
        {Version::V0_4_0, 160, "invalid opcode byte: 160"},
    };
    for (const auto& c : cases) {
        auto got = Instruction::from_byte(c.byte, c.version);
        ASSERT_FALSE(got.has_value()) << int(c.byte);
        EXPECT_EQ(got.error().message(), c.message);
    }
}

// Slots start at 0, so the numbers found afterwards must come from the bytes. They are handed out
// left to right, which for some instructions isn't the order that args() lists.
TEST(Instruction, WithArgsWritesOperandsInDeclaredOrder) {
    Instruction form = Instruction::Form(at(0), at(0), at(0));
    ASSERT_TRUE(form.with_args(Bytes{7, 8, 9}).has_value());
    EXPECT_EQ(form.allocated_registers().to_vector(), (std::vector<std::uint64_t>{7, 8, 9}));

    Instruction xbind = Instruction::Xbind(at(0), at(0), at(0), at(0));
    ASSERT_TRUE(xbind.with_args(Bytes{1, 2, 3, 4}).has_value());
    EXPECT_EQ(xbind.allocated_registers().to_vector(), (std::vector<std::uint64_t>{1, 2, 3, 4}));

    // Both factories have the same signature, so one loop covers them. The fourth byte becomes the
    // storage slot's id; the slot keeps its type, because a byte carries only the number.
    for (auto make : {&Instruction::Xload, &Instruction::Xaload}) {
        Instruction x = make(at(0), at(0), at(0), StorageSlot{0, Type::Bool()});
        ASSERT_TRUE(x.with_args(Bytes{1, 2, 3, 4}).has_value());
        EXPECT_EQ(x.allocated_registers().to_vector(), (std::vector<std::uint64_t>{1, 2, 3}));
        EXPECT_EQ(x.storage_slot().id, 4);
        EXPECT_EQ(x.storage_slot().ty, Type::Bool());
    }

    // Aload lists register, register, byte but takes its bytes as register, slot, register.
    Instruction aload = Instruction::Aload(at(0), StorageSlot{}, at(0));
    EXPECT_EQ(aload.args(), (std::vector<ArgType>{ArgType::RegisterOperand,
                                                  ArgType::RegisterOperand, ArgType::ByteOperand}));
    // Byte 7 goes to the storage slot and 2 to the second register. This is the order of the
    // V0_3_2 row "$&$"; the V0_4_0 row "$$&" has the slot last.
    ASSERT_TRUE(aload.with_args(Bytes{1, 7, 2}).has_value());
    EXPECT_EQ(aload.storage_slot().id, 7);
    EXPECT_EQ(aload.registers()[1].alloc(), 2u);

    Instruction getfld = Instruction::Getfld(at(0), at(0), Slot(0));
    ASSERT_TRUE(getfld.with_args(Bytes{1, 2, 3}).has_value());
    EXPECT_EQ(getfld.slot(), Slot(3));

    // Registers keep their id.
    EXPECT_EQ(getfld.registers()[0].id(), RegisterId(100));
}

// A pointer that is still a label counts as one byte, so args() lists two operands, and with_args
// replaces the label with the number it reads.
TEST(Instruction, WithArgsPointerAndTypeCode) {
    Instruction load = Instruction::LoadPtr(at(0), Ptr::Label(LabelId(3)));
    EXPECT_EQ(load.args().size(), 2u);
    ASSERT_TRUE(load.with_args(Bytes{4, 9}).has_value());
    EXPECT_EQ(load.ptr(), Ptr::Identifier(9));

    Instruction pmake = Instruction::Pmake(at(0, Type::Null()));
    ASSERT_TRUE(pmake.with_args(Bytes{2, 5}).has_value());
    EXPECT_EQ(pmake.registers()[0].alloc(), 2u);
    EXPECT_EQ(pmake.made_type(), Type::U64());

    // with_args is all or nothing. Type code 9 is refused, so the valid first byte 3 isn't kept
    // either: the register stays in slot 2 and the type stays U64.
    auto bad = pmake.with_args(Bytes{3, 9});
    ASSERT_FALSE(bad.has_value());
    EXPECT_EQ(bad.error().message(), "invalid type: 9 is not a primitive type number");
    EXPECT_EQ(pmake.registers()[0].alloc(), 2u);
    EXPECT_EQ(pmake.made_type(), Type::U64());
}

// Too few or too many bytes must leave the instruction as it was. Dest expects none although it
// carries a label, because the label isn't among its operand bytes.
TEST(Instruction, WithArgsRefusesAWrongByteCount) {
    struct Case {
        Instruction instruction;
        Bytes bytes;
        const char* message;
    } cases[] = {
        {Instruction::Add(at(1), at(2), at(3)),
         {1, 2},
         "array length mismatch: expected 3, actual 2"},
        {Instruction::Add(at(1), at(2), at(3)),
         {1, 2, 3, 4},
         "array length mismatch: expected 3, actual 4"},
        {Instruction::Term(), {1}, "array length mismatch: expected 0, actual 1"},
        {Instruction::Dest(LabelId(1)), {1}, "array length mismatch: expected 0, actual 1"},
    };
    for (auto& c : cases) {
        Instruction before = c.instruction;
        auto got = c.instruction.with_args(c.bytes);
        ASSERT_FALSE(got.has_value());
        EXPECT_EQ(got.error().message(), c.message);
        EXPECT_EQ(c.instruction, before);
    }
    Instruction dest = Instruction::Dest(LabelId(1));
    EXPECT_TRUE(dest.with_args(Bytes{}).has_value());
    EXPECT_EQ(dest.label(), LabelId(1));
}

// The first byte is the opcode in that generation's table, and the rest follow the row's pattern,
// which can reorder or drop operands. Emit(1, 2) is written 1, 2 on V0_3_2 but 2, 1 on V0_4_0.
// CallX with 1, 2, slot 3 and 4 loses the slot on V0_4_0, giving 1, 2, 4, and the second register
// on V0_3_2, giving 1, 3, 4.
TEST(Instruction, EncodesPerGeneration) {
    struct Case {
        // A LoadPtr takes the shortest opcode that fits its number, at byte 0x10 plus the width.
        // 0x1234 needs two bytes and gives 0x12, all ones needs eight and gives 0x18, and 0 still
        // takes one byte, so it gives 0x11.
        Instruction instruction;
        Version version;
        Bytes bytes;
        // Operands are printed in hex and in the order they are written, so slot 10 reads as $a.
        // The name follows the generation too: Esave prints as STORE on V0_4_0.
        const char* assembly;
    } cases[] = {
        {Instruction::Add(at(1), at(2), at(10)),
         Version::V0_8_0,
         {0x72, 1, 2, 0x0a},
         "ADD $1 $2 $a"},
        {Instruction::Add(at(1), at(2), at(10)),
         Version::V0_3_2,
         {0x65, 1, 2, 0x0a},
         "ADD $1 $2 $a"},
        {Instruction::LoadPtr(at(3), Ptr::Identifier(0)),
         Version::V0_8_0,
         {0x11, 3, 0},
         "LDPTR1 $3 0x0"},
        {Instruction::LoadPtr(at(5), Ptr::Identifier(0x1234)),
         Version::V0_8_0,
         {0x12, 5, 0x12, 0x34},
         "LDPTR2 $5 0x1234"},
        {Instruction::LoadPtr(at(5), Ptr::Identifier(~std::uint64_t{0})),
         Version::V0_3_2,
         {0x18, 5, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff},
         "LDPTR8 $5 0xffffffffffffffff"},
        {Instruction::Emit(at(1), at(2)), Version::V0_3_2, {0x06, 1, 2}, "EMIT $1 $2"},
        {Instruction::Emit(at(1), at(2)), Version::V0_4_0, {0x8e, 2, 1}, "EMIT $2 $1"},
        {Instruction::Emit(at(1), at(2)), Version::V0_8_0, {0x8e, 2, 1}, "EMIT $2 $1"},
        {Instruction::Esave(at(3), at(4)), Version::V0_3_2, {0x84, 3, 4}, "ESAVE $3 $4"},
        {Instruction::Esave(at(3), at(4)), Version::V0_4_0, {0x9f, 3}, "STORE $3"},
        {Instruction::Efree(at(3), at(4)), Version::V0_6_0, {0x9e, 3}, "DUMP $3"},
        {Instruction::Aload(at(1), StorageSlot{7, Type::U64()}, at(2)),
         Version::V0_3_2,
         {0x83, 1, 7, 2},
         "ELOAD $1 &7 $2"},
        {Instruction::Aload(at(1), StorageSlot{7, Type::U64()}, at(2)),
         Version::V0_4_0,
         {0x91, 1, 2, 7},
         "ALOAD $1 $2 &7"},
        {Instruction::Xbind(at(1), at(2), at(3), at(4)),
         Version::V0_5_0,
         {0x85, 1, 2, 3},
         "XBIND $1 $2 $3"},
        {Instruction::Xbind(at(1), at(2), at(3), at(4)),
         Version::V0_6_0,
         {0x85, 1, 2, 3, 4},
         "XBIND $1 $2 $3 $4"},
        {Instruction::Volcap(at(1), at(2), at(3)), Version::V0_4_0, {0x1c, 1}, "VOLCAP $1"},
        {Instruction::CallM(at(1), at(2), Slot(3), at(4)),
         Version::V0_3_2,
         {0x0d, 1, 2, 3, 4},
         "CALLM $1 $2 &3 $4"},
        {Instruction::CallX(at(1), at(2), Slot(3), at(4)),
         Version::V0_8_0,
         {0x0e, 1, 2, 3, 4},
         "CALLX $1 $2 &3 $4"},
        {Instruction::CallX(at(1), at(2), Slot(3), at(4)),
         Version::V0_4_0,
         {0x0e, 1, 2, 4},
         "CALLX $1 $2 $4"},
        {Instruction::CallX(at(1), at(2), Slot(3), at(4)),
         Version::V0_3_2,
         {0x0e, 1, 3, 4},
         "CALLE $1 &3 $4"},
        {Instruction::Form(at(1), at(2), at(3)), Version::V0_3_2, {0x28, 1, 2}, "DESERIAL $1 $2"},
        {Instruction::Form(at(1), at(2), at(3)), Version::V0_4_0, {0x27, 1, 2, 3}, "FORM $1 $2 $3"},
        {Instruction::Pmake(at(4, Type::String())), Version::V0_8_0, {0x2a, 4, 3}, "PMAKE $4 &3"},
        {Instruction::Setfld(at(1), Slot(2), at(3)),
         Version::V0_8_0,
         {0x55, 1, 2, 3},
         "SETFLD $1 &2 $3"},
        {Instruction::Sender(at(1)), Version::V0_3_2, {0x73, 1}, "SENDER $1"},
        {Instruction::Sender(at(1)), Version::V0_8_0, {0x84, 1}, "ORIGIN $1"},
        {Instruction::Dest(LabelId(4)), Version::V0_8_0, {0x01}, "DEST"},
        {Instruction::Term(), Version::V0_8_0, {0x00}, "TERM"},
    };
    for (const auto& c : cases) {
        // The checks are shared by all cases, so the trace is what tells which instruction and
        // generation failed.
        SCOPED_TRACE(c.instruction.debug() + " on " + std::string(to_string(c.version)));
        EXPECT_EQ(encode(c.instruction, c.version), c.bytes);
        auto line = c.instruction.assembly(c.version);
        ASSERT_TRUE(line.has_value());
        EXPECT_EQ(*line, c.assembly);
    }
}

// bytecode() and assembly() must refuse with the same message, compared whole, so the version
// names are part of the expected result. A table row alone doesn't make an instruction encodable:
// V0_8_0 has a VOLCAP row, yet Volcap is refused there.
TEST(Instruction, RefusedPerGeneration) {
    struct Case {
        Instruction instruction;
        Version version;
        const char* message;
    } cases[] = {
        {Instruction::Caller(at(1)), Version::V0_3_2,
         "not implemented in ULVO v0.3.2, implemented in v0.7.1"},
        {Instruction::Caller(at(1)), Version::V0_4_0,
         "not implemented in ULVO v0.4.0, implemented in v0.7.1"},
        {Instruction::Volcap(at(1), at(2), at(3)), Version::V0_8_0,
         "not implemented in ULVO v0.8.0, implemented in v0.7.1"},
        {Instruction::Volavl(at(1)), Version::V0_3_2,
         "not implemented in ULVO v0.3.2, implemented in v0.4.0"},
        {Instruction::Fuel(at(1)), Version::V0_4_0,
         "not implemented in ULVO v0.4.0, implemented in v0.3.2"},
        {Instruction::Timestamp(at(1)), Version::V0_3_2,
         "not implemented in ULVO v0.3.2, implemented in v0.4.0"},
        {Instruction::Xload(at(1), at(2), at(3), StorageSlot{}), Version::V0_8_0,
         "not implemented in ULVO v0.8.0, implemented in v0.4.0"},
        {Instruction::Acrexist(at(1), at(2)), Version::V0_6_0,
         "not implemented in ULVO v0.7.1, implemented in v0.8.0"},
        {Instruction::Volres(at(1), at(2), at(3), at(4)), Version::V0_4_0,
         "not implemented in ULVO v0.4.0, implemented in v0.8.0"},
        // Operations the generation's table lacks, though no refusal names them.
        {Instruction::LoadPtr0(at(1)), Version::V0_3_2,
         "not implemented in ULVO v0.3.2, implemented in v0.4.0"},
        {Instruction::Pform(at(1), Slot(0), at(2)), Version::V0_3_2,
         "not implemented in ULVO v0.3.2, implemented in v0.4.0"},
        {Instruction::Asset(at(1)), Version::V0_4_0,
         "not implemented in ULVO v0.4.0, implemented in v0.7.1"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(error_of(c.instruction.bytecode(c.version)), c.message) << c.instruction.debug();
        auto line = c.instruction.assembly(c.version);
        ASSERT_FALSE(line.has_value());
        EXPECT_EQ(line.error().message(), c.message);
    }
    // Acnparam is refused on all five generations. The versions in the message can differ, so only
    // its first 23 characters, the fixed part, are compared.
    for (Version v : kAll)
        EXPECT_EQ(error_of(Instruction::Acnparam(at(1), at(2)).bytecode(v)).substr(0, 23),
                  "not implemented in ULVO");
}

// A slot is written as one byte, so 0 to 255 fit and 256 is the first to be refused. The message
// gives both the slot and the register's id.
TEST(Instruction, SlotsAboveOneByteAreRefused) {
    Instruction ok = Instruction::Copy(at(255), at(0));
    EXPECT_EQ(encode(ok, Version::V0_8_0), (Bytes{0x24, 0xff, 0}));

    Instruction add = Instruction::Add(at(1), at(256), at(3));
    EXPECT_EQ(error_of(add.bytecode(Version::V0_8_0)),
              "can't use more than 256 registers: slot 256 of register 356");
    Instruction load = Instruction::LoadPtr(at(300), Ptr::Identifier(1));
    EXPECT_EQ(error_of(load.bytecode(Version::V0_8_0)).substr(0, 34),
              "can't use more than 256 registers:");

    // Operands that a generation does not write do not matter.
    Instruction volcap = Instruction::Volcap(at(1), at(999), at(999));
    // The V0_6_0 pattern for VOLCAP is "$", so only slot 1 is written and the two slots 999 cause
    // no refusal.
    EXPECT_EQ(encode(volcap, Version::V0_6_0), (Bytes{0x1c, 1}));

    // One bad instruction fails the whole function, and the bytes of the Jump before it aren't
    // returned.
    std::vector<Instruction> function{Instruction::Jump(at(1)), add, Instruction::Term()};
    auto code = bytecode_from_instructions(function, Version::V0_8_0);
    ASSERT_FALSE(code.has_value());
    EXPECT_EQ(code.error().kind(), UlvoError::Kind::RegisterOverflow);
}

// Pmake writes its type as a one-byte code, such as 3 for String. A Map has no such code.
TEST(Instruction, PmakeNeedsAPrimitiveType) {
    Instruction pmake = Instruction::Pmake(at(1, Type::Map(Type::U64(), Type::String())));
    auto got = pmake.bytecode(Version::V0_8_0);
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(got.error().kind(), UlvoError::Kind::InvalidType);
}

// An operand without a place isn't reported as an error value: the process exits with code 101, so
// each call runs in a death test. The expected text is a regular expression matched against the
// error output, hence the escaped parentheses.
TEST(Instruction, UnallocatedOperandsAreInternalFaults) {
    Register bare = Register::new_with_var(RegisterId(3), Type::U64(), {});
    EXPECT_EXIT((void)Instruction::Jump(bare).bytecode(Version::V0_8_0),
                testing::ExitedWithCode(101), "register without allocated slot: RegisterId\\(3\\)");
    // The register has a slot here, so it is the pointer, still a reference to constant 2, that
    // ends the run.
    EXPECT_EXIT((void)Instruction::LoadPtr(at(1), Ptr::Constant(2)).bytecode(Version::V0_8_0),
                testing::ExitedWithCode(101),
                "LoadPtr instruction without allocated pointer: Constant\\(2\\)");
}

// A Term encodes as 0x00 and is left out only in last place. Term, Dest, Term gives 0x00, 0x01:
// the first one stays because code follows it. A list with nothing but a Term gives no code, like
// an empty list.
TEST(Instruction, FunctionBytecodeDropsOnlyAFinalTerm) {
    using List = std::vector<Instruction>;
    struct Case {
        List list;
        Bytes bytes;
    } cases[] = {
        {{}, {}},
        {{Instruction::Term()}, {}},
        {{Instruction::Jump(at(1)), Instruction::Term()}, {0x02, 1}},
        {{Instruction::Term(), Instruction::Dest(LabelId(0)), Instruction::Term()}, {0x00, 0x01}},
        {{Instruction::Term(), Instruction::Jump(at(2))}, {0x00, 0x02, 2}},
    };
    for (const auto& c : cases) {
        auto got = bytecode_from_instructions(c.list, Version::V0_8_0);
        ASSERT_TRUE(got.has_value());
        EXPECT_EQ(*got, c.bytes);
    }
    // The refused instruction's own message is passed on, although the Jump before it can be
    // encoded.
    List refused{Instruction::Jump(at(1)), Instruction::Caller(at(1))};
    EXPECT_EQ(bytecode_from_instructions(refused, Version::V0_3_2).error().message(),
              "not implemented in ULVO v0.3.2, implemented in v0.7.1");
}

// Every variant on every generation: what the encoder writes is exactly what the table's
// pattern says, and it survives bytes -> records -> assembly -> records.
TEST(Instruction, EncodingMatchesTheTablesOnEveryGeneration) {
    // Counts the successful encodings. Refusals skip the checks below, so without the lower bound
    // at the end an encoder that refused everything would pass.
    std::size_t encoded = 0;
    for (std::size_t k = 0; k < kInstructionKindCount; ++k) {
        auto kind = static_cast<InstructionKind>(k);
        // The operand count of a LoadPtr depends on its number, so it is built directly: 0x0203
        // takes two bytes. Other kinds come from a template.
        Instruction instruction = kind == K::LoadPtr
                                      ? Instruction::LoadPtr(at(1), Ptr::Identifier(0x0203))
                                      : sample(kind);
        for (Version v : kAll) {
            SCOPED_TRACE(std::string(debug_name(kind)) + " on " + std::string(to_string(v)));
            auto bytes = instruction.bytecode(v);
            // A generation may lack the operation, but that is the one failure allowed. A slot or
            // type error would point to a bad sample or encoder.
            if (!bytes) {
                EXPECT_EQ(bytes.error().kind(), UlvoError::Kind::NotImplementedInUlvoVersion);
                continue;
            }
            ++encoded;
            auto g = bytecode_generator(v);
            auto op = g.opcode_from((*bytes)[0]);
            ASSERT_TRUE(op.has_value());
            // A pattern has one character per operand byte, so its length is the size less the
            // opcode byte. The nine characters of "$00000000" stand for one slot and eight pointer
            // bytes.
            EXPECT_EQ(bytes->size() - 1, g.arg_list(*op).size());

            // The bytes are read back under the generation that wrote them and must make exactly
            // one record.
            auto records = from_bins(*bytes, v, v);
            ASSERT_TRUE(records.has_value()) << records.error().message();
            ASSERT_EQ(records->size(), 1u);
            auto lines = into_asm(*records, v);
            ASSERT_TRUE(lines.has_value()) << lines.error().message();
            EXPECT_EQ(lines->at(0), *instruction.assembly(v));
            auto back = from_asm(lines->at(0), v);
            ASSERT_TRUE(back.has_value()) << back.error().message();
            // Closes the loop: the record parsed from the text must equal the one read from the
            // bytes.
            EXPECT_EQ(*back, records->at(0));
        }
    }
    EXPECT_GT(encoded, 400u);
}

// registers() and ptr() hand out references, so an edit through a copy would reach the first
// instruction if the two shared any operand.
TEST(Instruction, CopiesAreDeep) {
    Instruction a = Instruction::LoadPtr(at(1), Ptr::Routine("/main"));
    Instruction b = a;
    b.registers()[0].set_alloc(7);
    b.ptr() = Ptr::Routine("/other");
    EXPECT_EQ(a.registers()[0].alloc(), 1u);
    EXPECT_EQ(a.ptr().routine(), "/main");
    EXPECT_FALSE(a == b);

    // A type with parts of its own must be copied as well. Only copy is assigned to, so a changed
    // make.made_type() would mean that both share one type.
    const Instruction make = Instruction::Pmake(at(2, Type::Map(Type::U64(), Type::String())));
    Instruction copy = make;
    EXPECT_EQ(copy, make);
    copy = Instruction::Pmake(at(2, Type::Map(Type::U64(), Type::Bool())));
    EXPECT_EQ(make.made_type(), Type::Map(Type::U64(), Type::String()));
    EXPECT_FALSE(copy == make);
}

// Copies and moves between instructions whose extra operand differs (none, label, storage
// slot, pointer) leave each side with its own operand intact.
TEST(Instruction, CopiesAndMovesAcrossOperandKinds) {
    const StorageSlot ss{7, Type::Map(Type::U64(), Type::String())};
    // The two Dest and the two LoadPtr entries differ only in their extra operand. The
    // 41-character routine name is too long for the in-place buffer of common std::string
    // implementations, so copying it involves heap memory.
    const std::vector<Instruction> all = {
        Instruction::Add(at(1), at(2), at(3)),
        Instruction::Dest(LabelId(4)),
        Instruction::Dest(),
        Instruction::Lload(at(1), ss),
        Instruction::LoadPtr(at(2), Ptr::Routine("/a/long/routine/name/beyond/short/strings")),
        Instruction::LoadPtr(at(2), Ptr::Identifier(300)),
    };
    // Six by six gives 36 pairs, including an instruction assigned over an equal one.
    for (const Instruction& from : all) {
        for (const Instruction& onto : all) {
            Instruction copied = onto;
            copied = from;
            EXPECT_EQ(copied, from) << onto.debug() << " <- " << from.debug();
            EXPECT_EQ(copied.debug(), from.debug());
            // The list is const, so the move needs a copy of its own to take from.
            Instruction source = from;
            Instruction moved = onto;
            moved = std::move(source);
            EXPECT_EQ(moved, from) << onto.debug() << " <- " << from.debug();
            Instruction built(std::move(moved));
            EXPECT_EQ(built, from);
        }
    }
    // Editing the copy must leave the list's entry at 7. The inequalities that follow show that
    // equality compares the extra operand too, not just kind and registers.
    Instruction changed = all[3];
    changed.storage_slot().id = 8;
    EXPECT_EQ(all[3].storage_slot().id, 7);
    EXPECT_FALSE(changed == all[3]);
    EXPECT_FALSE(all[1] == all[2]);
    EXPECT_FALSE(all[4] == all[5]);
}

// A register's slot in an instruction reads as an optional number.
TEST(Instruction, AllocSlotReadsAsOptional) {
    // Empty, zero and 1 << 40 must stay distinct: zero is a real slot, and 1 << 40 doesn't fit in
    // 32 bits.
    const AllocSlot none;
    const AllocSlot zero(std::uint64_t{0});
    const AllocSlot big(std::uint64_t{1} << 40);
    EXPECT_FALSE(none.has_value());
    EXPECT_TRUE(zero.has_value());
    EXPECT_EQ(*big, std::uint64_t{1} << 40);
    EXPECT_EQ(none.value_or(9), 9u);
    EXPECT_EQ(zero.value_or(9), 0u);
    EXPECT_TRUE(none == std::nullopt);
    EXPECT_FALSE(zero == std::nullopt);
    // Even the largest 64-bit number must not compare equal to an empty slot.
    EXPECT_FALSE(none == ~std::uint64_t{0});
    EXPECT_TRUE(zero == 0u);
    EXPECT_FALSE(zero == none);
    EXPECT_TRUE(none == std::optional<std::uint64_t>());
    EXPECT_TRUE(zero == std::optional<std::uint64_t>(0));
    EXPECT_FALSE(none == std::optional<std::uint64_t>(0));
    EXPECT_EQ(AllocSlot(std::optional<std::uint64_t>()), none);
    EXPECT_EQ(big.to_optional(), std::optional<std::uint64_t>(std::uint64_t{1} << 40));
    EXPECT_EQ(none.to_optional(), std::nullopt);
}

// An instruction keeps of each register only what encoding and optimizing read (its id and
// slot, and the type a Pmake makes), so that the code of a large module stays small; the
// register itself is not changed by it.
TEST(Instruction, HoldsRegistersCompactly) {
    // These are upper bounds, not exact sizes. Id and slot share eight bytes, so both have a
    // limit, which the end of this test checks.
    EXPECT_LE(sizeof(OperandRegister), 8u);
    EXPECT_LE(sizeof(Instruction), 64u);
    Register r = at(3);
    // The storage context and parent set here aren't kept, so the instruction equals one built
    // from a plain at(3).
    r.set_storable(StorageContext::Persistent());
    r.parent = Parent{RegisterId(7), RegisterId(8), std::nullopt};
    const Instruction i = Instruction::Copy(r, at(4));
    EXPECT_EQ(i.registers()[0].id(), r.id);
    EXPECT_EQ(i.registers()[0].alloc(), r.alloc);
    EXPECT_EQ(i, Instruction::Copy(at(3), at(4)));
    EXPECT_EQ(r.storage_context(), StorageContext::Persistent());
    EXPECT_EQ(Instruction::Pmake(r).made_type(), r.ty);

    // The largest numbers an operand holds, and a register without a slot.
    const OperandRegister top(RegisterId(0xfffffffe), std::uint64_t{0xfffffffe});
    EXPECT_EQ(top.id(), RegisterId(0xfffffffe));
    EXPECT_EQ(top.alloc(), std::uint64_t{0xfffffffe});
    EXPECT_FALSE(OperandRegister(RegisterId(1), std::nullopt).alloc().has_value());
    // Slot 0xffffffff is refused although it fits in 32 bits, and so is an id of 1 << 32. Both end
    // the process rather than being cut down to a smaller number.
    EXPECT_DEATH((void)OperandRegister(RegisterId(1), std::uint64_t{0xffffffff}), "beyond");
    EXPECT_DEATH((void)OperandRegister(RegisterId(std::uint64_t{1} << 32), std::nullopt), "beyond");
}

// A register prints only its id and slot, and an optional value prints as Some(...) or None. Pmake
// also prints the type it makes.
TEST(Instruction, DebugForm) {
    EXPECT_EQ(Instruction::Term().debug(), "Term");
    EXPECT_EQ(Instruction::Dest(LabelId(3)).debug(), "Dest(Some(LabelId(3)))");
    EXPECT_EQ(Instruction::Dest().debug(), "Dest(None)");
    EXPECT_EQ(Instruction::Yield(at(1), Slot(2)).debug(),
              "Yield(Register { id: RegisterId(101), alloc: Some(1) }, Slot(2))");
    EXPECT_EQ(
        Instruction::Copy(at(1), Register::new_with_var(RegisterId(7), Type::U64(), {})).debug(),
        "Copy(Register { id: RegisterId(101), alloc: Some(1) }, Register { id: "
        "RegisterId(7), alloc: None })");
    EXPECT_EQ(Instruction::Pmake(at(0)).debug(),
              "Pmake(Register { id: RegisterId(100), alloc: Some(0) }, " + Type::U64().debug() +
                  ")");
}

// The answer depends on the kind alone, never on the operands. Kinds in neither list, such as Term
// and Caller, aren't pinned down here, so a change to them goes unnoticed by this test.
TEST(Instruction, SideEffects) {
    // Calls, key generation, loads, stores, gathers, emits, asset operations and what can
    // raise must stay; plain computations and moves may go when nothing reads them.
    for (K kind : {K::CallB,  K::CallC,  K::CallM,  K::CallX,  K::Genkey,   K::Lload, K::Aload,
                   K::Xlload, K::Xaload, K::Store,  K::Gather, K::Disperse, K::Emit,  K::Asset,
                   K::Add,    K::Div,    K::Incr,   K::Getkey, K::Form,     K::Eq,    K::Not,
                   K::Yield,  K::Jumpi,  K::Setfld, K::Volres})
        EXPECT_TRUE(has_side_effect(kind)) << debug_name(kind);
    for (K kind : {K::Copy, K::Swap, K::LoadPtr, K::Make, K::Pmake, K::Cargs, K::Isnull, K::Band,
                   K::Bnot, K::Typeof, K::Logic, K::Sender, K::Obtain, K::Getfld})
        EXPECT_FALSE(has_side_effect(kind)) << debug_name(kind);
}
