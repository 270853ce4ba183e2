/*
 * Checks how positions are printed, turned into bytes, range-checked and compared. Positions are
 * stored counting from zero, and only the display form counts from one.
 */
#include "parser/location/location.h"

#include <gtest/gtest.h>

namespace {

using velk::ast::Located;
using velk::ast::Location;

TEST(Location, DisplayCountsFromOne) {
    EXPECT_EQ(Location(0, 0).display(), "[1:1]");
    EXPECT_EQ(Location(2, 4).display(), "[3:5]");
    // Adding one to the largest 32-bit value must be done in a wider type, or this would wrap to
    // 0.
    EXPECT_EQ(Location(4294967295u, 4294967295u).display(), "[4294967296:4294967296]");
}

TEST(Location, DebugAndBytes) {
    std::string out;
    Location(3, 14).append_debug(out);
    EXPECT_EQ(out, "Location { row: 3, column: 14 }");
    // Appending keeps what the string already holds, so both positions appear in it.
    Location(0, 4294967295u).append_debug(out);
    EXPECT_EQ(out, "Location { row: 3, column: 14 }Location { row: 0, column: 4294967295 }");
    auto bytes = Location(0x01020304, 0xa0b0c0d0).to_bytes();
    EXPECT_EQ(bytes, (std::array<std::uint8_t, 8>{1, 2, 3, 4, 0xa0, 0xb0, 0xc0, 0xd0}));
}

TEST(Location, MakeChecksRange) {
    EXPECT_EQ(Location::make(7, 9), Location(7, 9));
    EXPECT_EQ(Location::make(4294967295u, 0), Location(4294967295u, 0));
    // 2^32 is the first value refused. The refusal ends the process, so the macro runs it in a
    // child process.
    EXPECT_EXIT(Location::make(std::size_t{1} << 32, 0), testing::ExitedWithCode(101),
                "location out of range");
}

TEST(Located, SpansCountInEquality) {
    Located<int> a(Location(1, 2), Location(1, 5), 7);
    Located<int> b = a;
    EXPECT_EQ(a, b);
    b.end_location = Location(1, 6);
    EXPECT_NE(a, b);
    // Resetting b leaves just one field different in each check.
    b = a;
    b.location = Location(0, 2);
    EXPECT_NE(a, b);
    b = a;
    b.node = 8;
    EXPECT_NE(a, b);
}

} // namespace
