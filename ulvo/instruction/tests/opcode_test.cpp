/*
 * Pins down the opcode tables of the five generations and the assembly text that relies on them.
 * Each table is checked as a whole, then single rows are compared where generations differ. The
 * later tests parse and print lines: the mnemonic picks a row, and its pattern says how to read
 * the operands, with $ for a register, & for a slot and a run of 0 for one number. Bad text gives
 * an error value, but asking for the byte of an opcode the table lacks ends the process.
 */
#include "ulvo/instruction/opcode.h"

#include <set>

#include <gtest/gtest.h>

#include "ulvo/instruction/asm_text.h"

using namespace ulvo;

namespace {
// The order matters: the row counts and the has columns below are matched to it by index.
constexpr Version kAll[] = {Version::V0_3_2, Version::V0_4_0, Version::V0_5_0, Version::V0_6_0,
                            Version::V0_8_0};
using Bytes = std::vector<std::uint8_t>;
} // namespace

TEST(OpcodeTables, OneTablePerGenerationWithItsRowCount) {
    // rows[i] belongs to kAll[i], so adding or removing a table row means changing its count here.
    const std::size_t rows[] = {94, 103, 106, 106, 108};
    for (std::size_t i = 0; i < 5; ++i) {
        auto generator = new_bytecode_generator(kAll[i]);
        ASSERT_TRUE(generator.has_value());
        EXPECT_EQ(generator->version(), kAll[i]);
        auto table = generator->definition();
        EXPECT_EQ(table.size(), rows[i]) << to_string(kAll[i]);
        // Strictly rising bytes rule out two rows with the same byte, and this set rules out a
        // repeated opcode. Together they let a byte and an opcode each name one row, so to_u8 and
        // opcode_from can be inverses.
        std::set<Opcode> opcodes;
        for (std::size_t r = 0; r < table.size(); ++r) {
            if (r > 0) {
                EXPECT_LT(table[r - 1].byte, table[r].byte);
            }
            EXPECT_TRUE(opcodes.insert(table[r].opcode).second);
            // Operand patterns use only the three known kinds.
            EXPECT_EQ(table[r].arg_list.find_first_not_of("$&0"), std::string_view::npos);
            EXPECT_EQ(generator->to_u8(table[r].opcode), table[r].byte);
            EXPECT_EQ(generator->opcode_from(table[r].byte), table[r].opcode);
        }
    }
}

// Byte, mnemonic and pattern can each change without the others. CallX stays at byte 14 but goes
// from "$&$" to "$$$" to "$$&$", while Lmake keeps "$$" and moves from byte 16, as CONST, to 43.
TEST(OpcodeTables, RowsThatDifferBetweenGenerations) {
    struct Case {
        Version version;
        Opcode op;
        int byte;
        const char* mnemonic;
        const char* pattern;
    } cases[] = {
        {Version::V0_3_2, Opcode::Emit, 6, "EMIT", "$$"},
        {Version::V0_4_0, Opcode::Emit, 142, "EMIT", "$$"},
        {Version::V0_3_2, Opcode::Throw, 7, "THROW", "$"},
        {Version::V0_8_0, Opcode::Throw, 6, "THROW", "$"},
        {Version::V0_3_2, Opcode::CallC, 12, "CALLR", "$$$"},
        {Version::V0_4_0, Opcode::CallC, 12, "CALLC", "$$$"},
        {Version::V0_3_2, Opcode::CallX, 14, "CALLE", "$&$"},
        {Version::V0_4_0, Opcode::CallX, 14, "CALLX", "$$$"},
        {Version::V0_5_0, Opcode::CallX, 14, "CALLX", "$$&$"},
        {Version::V0_3_2, Opcode::Lmake, 16, "CONST", "$$"},
        {Version::V0_6_0, Opcode::Lmake, 43, "LMAKE", "$$"},
        {Version::V0_3_2, Opcode::Form, 40, "DESERIAL", "$$"},
        {Version::V0_4_0, Opcode::Form, 39, "FORM", "$$$"},
        {Version::V0_3_2, Opcode::Aload, 131, "ELOAD", "$&$"},
        {Version::V0_4_0, Opcode::Aload, 145, "ALOAD", "$$&"},
        {Version::V0_3_2, Opcode::Store, 129, "PSAVE", "$"},
        {Version::V0_8_0, Opcode::Store, 159, "STORE", "$"},
        {Version::V0_6_0, Opcode::Volcap, 28, "VOLCAP", "$"},
        {Version::V0_8_0, Opcode::Volcap, 28, "VOLCAP", "$$$"},
        {Version::V0_6_0, Opcode::Volavl, 29, "VOLAVL", "$"},
        {Version::V0_8_0, Opcode::Volres, 29, "VOLRES", "$$$$"},
        {Version::V0_5_0, Opcode::Xbind, 133, "XBIND", "$$$"},
        {Version::V0_6_0, Opcode::Xbind, 133, "XBIND", "$$$$"},
        {Version::V0_4_0, Opcode::Extern, 133, "EXTERN", "$$"},
        {Version::V0_8_0, Opcode::Ldptr8, 24, "LDPTR8", "$00000000"},
        {Version::V0_3_2, Opcode::Disperse, 54, "DISPERSE", "$$"},
        {Version::V0_8_0, Opcode::Disperse, 155, "DISPER", "$$"},
        {Version::V0_3_2, Opcode::Logic, 114, "LOCAL", "$"},
        {Version::V0_8_0, Opcode::Origin, 132, "ORIGIN", "$"},
        // The runtimes of every generation read three registers for SAME.
        {Version::V0_3_2, Opcode::Same, 35, "SAME", "$$$"},
        {Version::V0_8_0, Opcode::Same, 35, "SAME", "$$$"},
    };
    for (const auto& c : cases) {
        auto g = bytecode_generator(c.version);
        SCOPED_TRACE(std::string(debug_name(c.op)) + " on " + std::string(to_string(c.version)));
        // This has to stop the test: to_u8 on an opcode the table lacks would end the whole
        // process.
        ASSERT_TRUE(g.has(c.op));
        EXPECT_EQ(g.to_u8(c.op), c.byte);
        EXPECT_EQ(g.as_str(c.op), c.mnemonic);
        EXPECT_EQ(g.arg_list(c.op), c.pattern);
    }
}

// Opcodes come and go, and their bytes are reused. Volavl is gone on V0_8_0, where byte 29 is
// Volres, and Extern exists on V0_4_0 alone, with its byte 133 being Xbind on V0_5_0.
TEST(OpcodeTables, WhatEachGenerationLacks) {
    struct Case {
        Opcode op;
        bool has[5];
    } cases[] = {
        {Opcode::Fuel, {true, false, false, false, false}},
        {Opcode::Party, {true, false, false, false, false}},
        {Opcode::Ldptr0, {false, true, true, true, true}},
        {Opcode::Pform, {false, true, true, true, true}},
        {Opcode::Extern, {false, true, false, false, false}},
        {Opcode::Xload, {false, true, false, false, false}},
        {Opcode::Volavl, {false, true, true, true, false}},
        {Opcode::Asset, {false, false, true, true, true}},
        {Opcode::Caller, {false, false, true, true, true}},
        {Opcode::AcrSign, {false, false, false, false, true}},
        {Opcode::Volpay, {false, false, false, false, true}},
    };
    for (const auto& c : cases)
        for (std::size_t i = 0; i < 5; ++i)
            EXPECT_EQ(bytecode_generator(kAll[i]).has(c.op), c.has[i])
                << debug_name(c.op) << " on " << to_string(kAll[i]);
}

// Bytes 9, 15 and 255 have no row in any of the five tables. An unknown byte is an ordinary error
// value.
TEST(OpcodeTables, ByteLookups) {
    for (Version v : kAll) {
        for (int byte : {9, 15, 255}) {
            auto got = bytecode_generator(v).opcode_from(static_cast<std::uint8_t>(byte));
            ASSERT_FALSE(got.has_value());
            EXPECT_EQ(got.error().message(), "invalid opcode byte: " + std::to_string(byte));
        }
    }
    // Byte 16 is Lmake on the oldest generation and Ldptr0 on the later ones, so decoding with the
    // wrong table gives another opcode instead of an error.
    EXPECT_EQ(bytecode_generator(Version::V0_3_2).opcode_from(16), Opcode::Lmake);
    EXPECT_EQ(bytecode_generator(Version::V0_4_0).opcode_from(16), Opcode::Ldptr0);
    EXPECT_EQ(bytecode_generator(Version::V0_8_0).opcode_from(16), Opcode::Ldptr0);
}

// Unlike an unknown byte, an opcode without a row exits with code 101, so the call runs in a death
// test.
TEST(OpcodeTables, MissingDefinitionIsAnInternalFault) {
    EXPECT_EXIT(bytecode_generator(Version::V0_4_0).to_u8(Opcode::Asset),
                testing::ExitedWithCode(101), "Missing definition for opcode Asset");
}

// Only the first word counts, after leading blanks: "Add" with one operand of three is accepted.
// The name must belong to the generation, so V0_3_2 knows PSAVE but not STORE, and V0_4_0 the
// reverse.
TEST(OpcodeTables, MnemonicsInAnyCase) {
    // The overlong sequences carry the bits of plain ASCII: c1 85 holds 0x45, an E, while c0 a0
    // and e0 80 a0 hold 0x20, a space. A lax decoder would read ASSET and ADD from them.
    struct Case {
        Version version;
        const char* line;
        std::optional<Opcode> op;
    } cases[] = {
        {Version::V0_3_2, "PSAVE $1", Opcode::Store},
        {Version::V0_3_2, "STORE $1", std::nullopt},
        {Version::V0_4_0, "STORE $1", Opcode::Store},
        {Version::V0_4_0, "PSAVE $1", std::nullopt},
        {Version::V0_8_0, "add $1 $2 $3", Opcode::Add},
        {Version::V0_8_0, "  Add\t$1", Opcode::Add},
        {Version::V0_8_0, "ADD\u00a0$1", Opcode::Add},
        // Upper-case mapping of the long s is plain S.
        {Version::V0_8_0, "\u017ftore $1", Opcode::Store},
        // Full mapping: the sharp s upper-cases to two letters.
        {Version::V0_8_0, "a\u00dfet $1", Opcode::Asset},
        // Overlong encodings are malformed, neither a letter nor a blank.
        {Version::V0_8_0, "ASS\xc1\x85T $1", std::nullopt},
        {Version::V0_8_0, "ADD\xc0\xa0$1", std::nullopt},
        {Version::V0_8_0, "ADD\xe0\x80\xa0$1", std::nullopt},
        {Version::V0_8_0, "ADDX $1", std::nullopt},
        {Version::V0_8_0, "", std::nullopt},
        {Version::V0_8_0, " \t ", std::nullopt},
        {Version::V0_8_0, "\xff", std::nullopt},
    };
    for (const auto& c : cases) {
        auto got = bytecode_generator(c.version).opcode_from_asm(c.line);
        if (c.op) {
            EXPECT_EQ(got, *c.op) << c.line;
        } else {
            ASSERT_FALSE(got.has_value()) << c.line;
            // The error holds the whole line as given, not just the unknown word.
            EXPECT_EQ(got.error(), UlvoError::InvalidAssembly(c.line));
        }
    }
}

// Fewer operands than the pattern has are accepted: "ADD $1" gives one byte and "JUMP" none.
// Numbers after $ and & are hex, so &20 is 0x20. In "0a5" the letter after the 0 is skipped like
// an x, so the value is 5, not 0xa5.
TEST(OpcodeTables, AssemblyOperands) {
    struct Case {
        const char* line;
        Bytes bytes;
    } cases[] = {
        {"add $1 $2 $3", {1, 2, 3}},
        {"ADD $ff $10 $0", {0xff, 0x10, 0}},
        {"ADD $+5", {5}},
        {"ADD $1", {1}},
        {"JUMP", {}},
        {"YIELD $1 &20", {1, 0x20}},
        {"LDPTR2 $5 0x1234", {5, 0x12, 0x34}},
        {"LDPTR1 $1 0a5", {1, 5}},
        {"LDPTR1 $1 0x0", {1, 0}},
        // A literal fills its whole width, so the operand bytes line up with the pattern.
        {"LDPTR3 $5 0x1234", {5, 0, 0x12, 0x34}},
        {"LDPTR8 $5 0xffffffffffffffff", {5, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff}},
    };
    for (const auto& c : cases) {
        auto got = bytecode_generator(Version::V0_8_0).args(c.line);
        ASSERT_TRUE(got.has_value()) << c.line << ": " << got.error().message();
        EXPECT_EQ(*got, c.bytes) << c.line;
    }
}

// Operand bytes printed into a line: lower-case hex without leading zeros, a "0" run read
// as one big-endian number; missing bytes end the line, or are left out of a run's number.
TEST(OpcodeTables, AssemblyOperandText) {
    struct Case {
        const char* pattern;
        Bytes bytes;
        const char* text;
        // What append_operands returns: zero if it knew the pattern's characters, otherwise the
        // unknown one. For "$x$" it stops at the x, and the $1 already written stays in the line.
        char bad;
    } cases[] = {
        {"", {}, "", '\0'},
        {"$$$", {1, 0x2a, 0}, " $1 $2a $0", '\0'},
        {"$&", {0xff, 0x10}, " $ff &10", '\0'},
        {"$0", {5, 0}, " $5 0x0", '\0'},
        {"$00", {5, 0x01, 0x00}, " $5 0x100", '\0'},
        {"$000", {5, 0, 0x12, 0xab}, " $5 0x12ab", '\0'},
        {"$00000000",
         {5, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff},
         " $5 0xffffffffffffffff",
         '\0'},
        {"$00000000", {5, 0x80, 0, 0, 0, 0, 0, 0, 1}, " $5 0x8000000000000001", '\0'},
        {"$$$", {1}, " $1", '\0'},
        {"$00", {1, 2}, " $1 0x2", '\0'},
        {"$x$", {1, 2}, " $1", 'x'},
    };
    for (const auto& c : cases) {
        std::string line = "OP";
        // Bytes 0x01, 0x00 in a run give 0x100. When "$00" gets only {1, 2}, the run has one byte
        // and prints 0x2, not 0x200.
        EXPECT_EQ(asm_text::append_operands(line, c.pattern, c.bytes), c.bad) << c.pattern;
        EXPECT_EQ(line, std::string("OP") + c.text) << c.pattern;
    }
}

// After $ the digits stand bare, so $0x1f is refused, and $100 is 256, one more than a byte holds.
// A literal is measured against its whole run: 0x100 is too large for LDPTR1. 0x10000000000000000
// is 2 to the 64th and already fails as a number. One literal fills the run, so in "0x12 0x34" the
// second is one too many.
TEST(OpcodeTables, AssemblyOperandErrors) {
    struct Case {
        const char* line;
        const char* message;
    } cases[] = {
        {"ADD $1 $2 $3 $4", "invalid assembly instruction: too many arguments in ADD $1 $2 $3 $4"},
        {"ADD $", "invalid assembly instruction: malformed argument: $"},
        {"ADD &1 $2 $3", "invalid assembly instruction: expected $ argument type, found &1"},
        {"ADD $0x1f", "invalid assembly instruction: invalid number in argument: $0x1f"},
        {"ADD $g", "invalid assembly instruction: invalid number in argument: $g"},
        {"ADD $-1", "invalid assembly instruction: invalid number in argument: $-1"},
        {"LDPTR1 $1 05", "invalid assembly instruction: invalid number in argument: 05"},
        {"LDPTR1 $1 0x",
         "invalid assembly instruction: invalid hexadecimal number in argument: 0x"},
        {"LDPTR8 $1 0x10000000000000000",
         "invalid assembly instruction: invalid hexadecimal number in argument: "
         "0x10000000000000000"},
        // A second character outside ASCII is no digit.
        {"LDPTR1 $1 0\u00e9", "invalid assembly instruction: invalid number in argument: 0\u00e9"},
        // Values wider than their operand.
        {"ADD $100 $1 $2", "invalid assembly instruction: argument too large: $100"},
        {"YIELD $1 &1ff", "invalid assembly instruction: argument too large: &1ff"},
        {"LDPTR1 $1 0x100", "invalid assembly instruction: argument too large: 0x100"},
        {"LDPTR2 $5 0x12 0x34",
         "invalid assembly instruction: too many arguments in LDPTR2 $5 0x12 0x34"},
        {"NOPE $1", "invalid assembly instruction: NOPE $1"},
    };
    for (const auto& c : cases) {
        auto got = bytecode_generator(Version::V0_8_0).args(c.line);
        ASSERT_FALSE(got.has_value()) << c.line;
        EXPECT_EQ(got.error().message(), c.message);
        // All these faults share one kind, so only the message tells them apart.
        EXPECT_EQ(got.error().kind(), UlvoError::Kind::InvalidAssembly);
    }
}

// The highest byte comes first and leading zeros are dropped, but 0 still gives one byte. Zeros
// further in stay: 0x10000 gives 1, 0, 0.
TEST(OpcodeTables, IntToVec) {
    EXPECT_EQ(int_to_vec(0), Bytes{0});
    EXPECT_EQ(int_to_vec(0x1234), (Bytes{0x12, 0x34}));
    EXPECT_EQ(int_to_vec(0x10000), (Bytes{1, 0, 0}));
    // With parentheses this is eight bytes of 0xff; braces would make a vector of the two values 8
    // and 0xff.
    EXPECT_EQ(int_to_vec(~std::uint64_t{0}), Bytes(8, 0xff));
}
