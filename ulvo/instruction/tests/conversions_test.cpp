#include "ulvo/instruction/conversions.h"

#include <gtest/gtest.h>

#include "ulvo/instruction/opcode.h"

using namespace ulvo;

namespace {

using Bytes = std::vector<std::uint8_t>;
using Records = std::vector<codegen::Instruction>;

constexpr Version kAll[] = {Version::V0_3_2, Version::V0_4_0, Version::V0_5_0, Version::V0_6_0,
                            Version::V0_8_0};

template <class T> std::string error_of(const tl::expected<T, UlvoError>& got) {
    return got ? std::string("no error") : got.error().message();
}

} // namespace

TEST(Conversions, FromHex) {
    struct Case {
        std::string text;
        Records records;
    } cases[] = {
        {"", {}},
        {"0201", {{2, {1}}}},
        {"0A05", {{10, {5}}}},
        {"0a05", {{10, {5}}}},
        {"72010203", {{0x72, {1, 2, 3}}}},
        {"+201", {{2, {1}}}},
        {"00010201", {{0, {}}, {1, {}}, {2, {1}}}},
        {"12051234", {{0x12, {5, 0x12, 0x34}}}},
    };
    for (const auto& c : cases) {
        auto got = from_hex(c.text, Version::V0_8_0, Version::V0_8_0);
        ASSERT_TRUE(got.has_value()) << c.text << ": " << got.error().message();
        EXPECT_EQ(*got, c.records) << c.text;
    }
}

TEST(Conversions, FromHexErrors) {
    struct Case {
        std::string text;
        const char* message;
    } cases[] = {
        {"0", "invalid ULVO instructions: Invalid hex string length: must be even"},
        {"020", "invalid ULVO instructions: Invalid hex string length: must be even"},
        {"02", "invalid ULVO instructions: Insufficient hex characters for instruction arguments "
               "at position 0"},
        {"0001020", "invalid ULVO instructions: Invalid hex string length: must be even"},
        {"000102", "invalid ULVO instructions: Insufficient hex characters for instruction "
                   "arguments at position 4"},
        {"zz", "invalid ULVO instructions: Invalid hex opcode at position 0: invalid digit found "
               "in string"},
        {"020102zz", "invalid ULVO instructions: Invalid hex argument at position 6: invalid "
                     "digit found in string"},
        {"0x02", "invalid ULVO instructions: Invalid hex opcode at position 0: invalid digit "
                 "found in string"},
        {"2+", "invalid ULVO instructions: Invalid hex opcode at position 0: invalid digit found "
               "in string"},
        // Text is read byte by byte: a character outside ASCII is a bad digit where it starts.
        {"\u00e9", "invalid ULVO instructions: Invalid hex opcode at position 0: invalid digit "
                   "found in string"},
        {"02\u00e9", "invalid ULVO instructions: Invalid hex argument at position 2: invalid "
                     "digit found in string"},
        {"0\u00e90", "invalid ULVO instructions: Invalid hex opcode at position 0: invalid digit "
                     "found in string"},
        {"09", "invalid opcode byte: 9"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(error_of(from_hex(c.text, Version::V0_8_0, Version::V0_8_0)), c.message)
            << c.text;
}

TEST(Conversions, FromBins) {
    EXPECT_EQ(from_bins(Bytes{}, Version::V0_8_0, Version::V0_8_0), Records{});
    EXPECT_EQ(from_bins(Bytes{0x72, 1, 2, 3, 0}, Version::V0_8_0, Version::V0_8_0),
              (Records{{0x72, {1, 2, 3}}, {0, {}}}));
    EXPECT_EQ(error_of(from_bins(Bytes{0x72, 1, 2}, Version::V0_8_0, Version::V0_8_0)),
              "invalid ULVO instructions: Insufficient bytes for instruction arguments at "
              "position 0");
    EXPECT_EQ(error_of(from_bins(Bytes{0, 0, 0x02}, Version::V0_8_0, Version::V0_8_0)),
              "invalid ULVO instructions: Insufficient bytes for instruction arguments at "
              "position 2");
    EXPECT_EQ(error_of(from_bins(Bytes{9}, Version::V0_8_0, Version::V0_8_0)),
              "invalid opcode byte: 9");
    // The same byte is another operation in another generation: FUEL in 0.3.2, DIV later.
    EXPECT_EQ(from_bins(Bytes{0x75, 1}, Version::V0_3_2, Version::V0_3_2), (Records{{0x75, {1}}}));
    EXPECT_EQ(error_of(from_bins(Bytes{0x75, 1}, Version::V0_8_0, Version::V0_8_0)),
              "invalid ULVO instructions: Insufficient bytes for instruction arguments at "
              "position 0");
}

TEST(Conversions, RenumbersForTheTargetGeneration) {
    EXPECT_EQ(from_bins(Bytes{0x06, 1, 2, 0x65, 1, 2, 3}, Version::V0_3_2, Version::V0_8_0),
              (Records{{0x8e, {1, 2}}, {0x72, {1, 2, 3}}}));
    EXPECT_EQ(from_hex("8e0102", Version::V0_8_0, Version::V0_4_0), (Records{{0x8e, {1, 2}}}));
    // An operation the target lacks is refused instead of given a byte.
    EXPECT_EQ(error_of(from_bins(Bytes{0x75, 1}, Version::V0_3_2, Version::V0_8_0)),
              "not implemented in ULVO v0.8.0, implemented in v0.3.2");
    EXPECT_EQ(error_of(from_hex("a001", Version::V0_8_0, Version::V0_4_0)),
              "not implemented in ULVO v0.4.0, implemented in v0.8.0");
}

TEST(Conversions, IntoAsm) {
    auto lines = into_asm(Records{{0x12, {5, 0x12, 0x34}}, {0, {}}, {0x0d, {1, 2, 0xab, 3}}},
                          Version::V0_8_0);
    ASSERT_TRUE(lines.has_value());
    EXPECT_EQ(*lines, (std::vector<std::string>{"LDPTR2 $5 0x1234", "TERM", "CALLM $1 $2 &ab $3"}));

    EXPECT_EQ(error_of(into_asm(Records{{0, {}}, {0x72, {1, 2}}}, Version::V0_8_0)),
              "invalid ULVO instructions: Mismatched argument count for instruction 1: expected "
              "3, got 2");
    EXPECT_EQ(error_of(into_asm(Records{{9, {}}}, Version::V0_8_0)), "invalid opcode byte: 9");
}

TEST(Conversions, FromAsm) {
    EXPECT_EQ(from_asm("jump $a", Version::V0_8_0), (codegen::Instruction{2, {0x0a}}));
    // Missing operands are not detected here.
    EXPECT_EQ(from_asm("JUMP", Version::V0_8_0), (codegen::Instruction{2, {}}));
    EXPECT_EQ(from_asm("psave $1", Version::V0_3_2), (codegen::Instruction{129, {1}}));
    EXPECT_EQ(error_of(from_asm("psave $1", Version::V0_8_0)),
              "invalid assembly instruction: psave $1");
    EXPECT_EQ(error_of(from_asm("ADD $1 $2 $3 $4", Version::V0_8_0)),
              "invalid assembly instruction: too many arguments in ADD $1 $2 $3 $4");
}

// Every row of every table: records -> assembly -> records gives the records back.
TEST(Conversions, EveryRowRoundTripsThroughAssembly) {
    for (Version v : kAll) {
        Records records;
        for (const auto& row : bytecode_generator(v).definition()) {
            codegen::Instruction record{row.byte, {}};
            for (std::size_t i = 0; i < row.arg_list.size(); ++i)
                record.args.push_back(static_cast<std::uint8_t>(row.byte + i));
            // A literal whose leading byte is zero still fills its width.
            if (row.arg_list.size() > 2 && row.arg_list[1] == '0')
                record.args[1] = 0;
            records.push_back(record);
        }
        auto lines = into_asm(records, v);
        ASSERT_TRUE(lines.has_value()) << lines.error().message();
        Records back;
        for (const auto& line : *lines) {
            auto record = from_asm(line, v);
            ASSERT_TRUE(record.has_value()) << line << ": " << record.error().message();
            back.push_back(*record);
        }
        EXPECT_EQ(back, records) << to_string(v);

        Bytes bytes;
        for (const auto& r : records) {
            bytes.push_back(r.op);
            bytes.insert(bytes.end(), r.args.begin(), r.args.end());
        }
        EXPECT_EQ(from_bins(bytes, v, v), records);
        std::string hex;
        for (auto b : bytes)
            hex += fmt::format("{:02X}", b);
        EXPECT_EQ(from_hex(hex, v, v), records);
    }
}

TEST(Conversions, RecordDebugForm) {
    EXPECT_EQ((codegen::Instruction{2, {1, 10}}.debug()), "Instruction { op: 2, args: [1, 10] }");
    EXPECT_EQ((codegen::Instruction::from_bytes(Bytes{0x72, 1, 2, 3})),
              (codegen::Instruction{0x72, {1, 2, 3}}));
}

// Operand bytes read alike held in place and on the heap, across the boundary and through
// copies, moves and growth.
TEST(Conversions, OperandBytesInPlaceAndOnTheHeap) {
    using codegen::OperandBytes;
    for (std::size_t n : {std::size_t{0}, std::size_t{1}, OperandBytes::kInline,
                          OperandBytes::kInline + 1, std::size_t{300}}) {
        std::vector<std::uint8_t> want(n);
        for (std::size_t i = 0; i < n; ++i)
            want[i] = static_cast<std::uint8_t>(i * 7 + 1);
        OperandBytes a(want);
        EXPECT_EQ(std::vector<std::uint8_t>(a), want) << n;
        OperandBytes b = a;
        EXPECT_EQ(b, a) << n;
        OperandBytes c = std::move(b);
        EXPECT_EQ(c, a) << n;
        EXPECT_TRUE(b.empty()) << n;
        c = c;
        EXPECT_EQ(std::vector<std::uint8_t>(c), want) << n;
        c.push_back(9);
        want.push_back(9);
        EXPECT_EQ(std::vector<std::uint8_t>(c), want) << n;
        c.resize(n + 3);
        want.resize(n + 3);
        EXPECT_EQ(std::vector<std::uint8_t>(c), want) << n;
        c.resize(1);
        want.resize(1);
        EXPECT_EQ(std::vector<std::uint8_t>(c), want) << n;
        b = a;
        EXPECT_EQ(b, a) << n;
    }
    EXPECT_NE(OperandBytes({1, 2}), OperandBytes({1, 2, 3}));
}
