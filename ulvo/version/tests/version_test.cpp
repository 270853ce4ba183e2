/*
 * Compares the accepted version texts, the text and debug name of a generation and the wording of
 * the error forms with literals. The tests share no state and go through the public functions
 * alone, so a changed message, mapping or enum value shows up as a failed comparison.
 */
#include "ulvo/version/version.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

namespace {

using ulvo::Version;
using ulvo::VersionError;

TEST(Version, AcceptedTextsAndDisplay) {
    struct Case {
        const char* text;
        Version version;
        const char* shown;
    };
    // Several texts fold into one generation and the shown text is that of its runtime, so "0.6.1"
    // becomes V0_6_0 and prints as "0.7.1".
    const Case cases[] = {
        {"0.3.2", Version::V0_3_2, "0.3.2"}, {"0.4.0", Version::V0_4_0, "0.4.0"},
        {"0.5.0", Version::V0_5_0, "0.7.1"}, {"0.6.0", Version::V0_6_0, "0.7.1"},
        {"0.6.1", Version::V0_6_0, "0.7.1"}, {"0.7.0", Version::V0_6_0, "0.7.1"},
        {"0.7.1", Version::V0_6_0, "0.7.1"}, {"0.8.0", Version::V0_8_0, "0.8.0"},
        {"0.8.1", Version::V0_8_0, "0.8.0"}, {"0.8.2", Version::V0_8_0, "0.8.0"},
        {"0.8.3", Version::V0_8_0, "0.8.0"},
    };
    for (const auto& c : cases) {
        auto v = ulvo::version_try_from(c.text);
        // ASSERT leaves the test on failure; with EXPECT the next lines would dereference an empty
        // result.
        ASSERT_TRUE(v.has_value()) << c.text;
        EXPECT_EQ(*v, c.version) << c.text;
        EXPECT_EQ(ulvo::to_string(*v), c.shown) << c.text;
        EXPECT_EQ(fmt::format("{}", *v), c.shown);
    }
}

// The match is exact: a space at either end or a missing or extra number part is refused, and the
// error keeps the input unchanged.
TEST(Version, RejectedTextsKeepTheirText) {
    for (std::string text :
         {"0.8.4", "0.5.1", "V0_8_0", "0.8", "0.8.0.0", " 0.8.0", "", "0.8.0 "}) {
        auto v = ulvo::version_try_from(text);
        ASSERT_FALSE(v.has_value()) << text;
        EXPECT_EQ(v.error(), VersionError::invalid(text));
        EXPECT_EQ(v.error().message(), "invalid version: " + text);
    }
}

TEST(Version, OrderAndDebugNames) {
    EXPECT_LT(Version::V0_3_2, Version::V0_4_0);
    EXPECT_LT(Version::V0_6_0, Version::V0_8_0);
    EXPECT_EQ(static_cast<int>(Version::V0_8_0), 4);
    EXPECT_EQ(ulvo::debug_name(Version::V0_5_0), "V0_5_0");
}

TEST(VersionError, Messages) {
    // The versions print through to_string, so a required V0_5_0 reads 0.7.1.
    EXPECT_EQ(VersionError::incompatible("interface", Version::V0_4_0, Version::V0_5_0).message(),
              "interface is not supported in ULVO version 0.4.0, requires 0.7.1");
    EXPECT_EQ(VersionError::missing().message(), "version is missing");
    EXPECT_EQ(VersionError::invalid("").message(), "invalid version: ");
}

TEST(VersionError, DebugForm) {
    EXPECT_EQ(VersionError::invalid("0.9").debug(), "InvalidVersion(\"0.9\")");
    EXPECT_EQ(VersionError::incompatible("x", Version::V0_4_0, Version::V0_8_0).debug(),
              "IncompatibleVersion { msg: \"x\", current: V0_4_0, required: V0_8_0 }");
    EXPECT_EQ(VersionError::missing().debug(), "MissingVersion");
}

} // namespace
