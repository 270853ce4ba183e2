#include "ulvo/errors/located_error.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace ulvo {
namespace {

const UlvoError duplicate_x = UlvoError::DuplicateName("x");

TEST(LocatedError, TextWithAndWithoutPositionAndFileName) {
    struct Case {
        LocatedError error;
        std::string message;
    };
    const std::vector<Case> cases{
        {duplicate_x.locate({4, 0}).set_filename("a.velk"),
         "a.velk: duplicate name: x at line 5 column 1"},
        {duplicate_x.locate({4, 0}), "duplicate name: x at line 5 column 1"},
        // Row 0, column 0 is no position: the file name is then not written either.
        {duplicate_x.locate({0, 0}), "duplicate name: x"},
        {duplicate_x.locate({0, 0}).set_filename("a.velk"), "duplicate name: x"},
        {duplicate_x.locate({0, 7}), "duplicate name: x at line 1 column 8"},
        {duplicate_x.locate({0, 0}).locate_if_none({0, 0}), "duplicate name: x at line 1 column 1"},
        {duplicate_x.locate({UINT32_MAX, UINT32_MAX}),
         "duplicate name: x at line 4294967296 column 4294967296"},
        {UlvoError::MissingDeploy().locate({1, 2}).set_filename("m.velk"),
         "m.velk: missing deploy function at line 2 column 3"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.error.message(), c.message);
    }
}

TEST(LocatedError, LocateIfNoneKeepsAnExistingPositionAndSetFilenameReplaces) {
    auto e = duplicate_x.locate({4, 0}).set_filename("a.velk");
    auto again = e.locate_if_none({9, 9}).set_filename("b.velk");
    EXPECT_EQ(again.location, (Location{4, 0}));
    EXPECT_EQ(again.message(), "b.velk: duplicate name: x at line 5 column 1");
    EXPECT_EQ(again.set_filename("").message(), "duplicate name: x at line 5 column 1");
    // The receivers are unchanged.
    EXPECT_EQ(e.file_name, "a.velk");
}

TEST(LocatedError, DebugForm) {
    EXPECT_EQ(duplicate_x.locate({4, 0}).set_filename("a.velk").debug(),
              "LocatedError { location: Some(Location { row: 4, column: 0 }), error: "
              "DuplicateName(\"x\"), file_name: \"a.velk\" }");
    EXPECT_EQ(LocatedErrors(UlvoError::MissingSource()).debug(),
              "LocatedErrors([LocatedError { location: None, error: MissingSource, file_name: "
              "\"\" }])");
    EXPECT_EQ(LocatedErrors().debug(), "LocatedErrors([])");
}

TEST(LocatedErrors, TextIsOneLinePerError) {
    LocatedErrors list;
    EXPECT_EQ(list.message(), "");
    list.push_back(duplicate_x.locate({4, 0}).set_filename("a.velk"));
    list.push_back(UlvoError::NotMutable("y").locate({0, 0}));
    EXPECT_EQ(list.message(), "a.velk: duplicate name: x at line 5 column 1\ny is not mutable");
    // An import error that carries a whole list spans several lines.
    LocatedErrors outer(UlvoError::ImportError(list.message()));
    EXPECT_EQ(outer.message(), "import error: a.velk: duplicate name: x at line 5 column 1\n"
                               "y is not mutable");
}

TEST(LocatedErrors, LocateIfNoneGivesThePositionOnlyToErrorsWithout) {
    LocatedErrors list;
    list.push_back(LocatedError{std::nullopt, UlvoError::InvalidType("a"), "f.velk"});
    list.push_back(UlvoError::InvalidType("b").locate({1, 1}));
    list.push_back(LocatedError{std::nullopt, UlvoError::InvalidType("c"), ""});
    auto located = list.locate_if_none({2, 3});
    ASSERT_EQ(located.size(), 3u);
    EXPECT_EQ(located.message(), "f.velk: invalid type: a at line 3 column 4\n"
                                 "invalid type: b at line 2 column 2\n"
                                 "invalid type: c at line 3 column 4");
    EXPECT_FALSE(list.errors[0].location.has_value());
}

TEST(LocatedErrors, BecomesItsFirstError) {
    LocatedErrors list;
    EXPECT_EQ(list.to_ulvo_error().message(), "compiler error: LocatedErrors is empty");
    EXPECT_EQ(LocatedErrors().to_ulvo_error(), UlvoError::CompilerError("LocatedErrors is empty"));
    list.push_back(duplicate_x.locate({4, 0}).set_filename("a.velk"));
    list.push_back(UlvoError::NotMutable("y").locate({1, 0}));
    EXPECT_EQ(list.to_ulvo_error().message(), "duplicate name: x");
    EXPECT_EQ(list.size(), 2u);
    EXPECT_EQ(std::move(list).to_ulvo_error(), duplicate_x);
}

TEST(LocatedErrors, MadeFromOneErrorOrAForeignErrorText) {
    LocatedErrors from_error(duplicate_x);
    ASSERT_EQ(from_error.size(), 1u);
    EXPECT_FALSE(from_error.errors[0].location);
    EXPECT_EQ(from_error.errors[0].file_name, "");

    auto located = duplicate_x.locate({4, 0}).set_filename("a.velk");
    EXPECT_EQ(LocatedErrors(located).errors, std::vector<LocatedError>{located});

    auto foreign = LocatedErrors::from_error_text("bad thing");
    EXPECT_EQ(foreign.message(), "invalid version: bad thing");
    EXPECT_EQ(foreign.to_ulvo_error(), UlvoError::VersionError(VersionError::invalid("bad thing")));
    EXPECT_EQ(LocatedErrors::from_error(UlvoError::NotMutable("x")).message(),
              "invalid version: x is not mutable");
}

TEST(LocatedErrors, AppendKeepsOrder) {
    LocatedErrors a(UlvoError::InvalidType("1"));
    LocatedErrors b;
    b.push_back(UlvoError::InvalidType("2").locate({0, 1}));
    b.push_back(UlvoError::InvalidType("3").locate({0, 2}));
    a.append(std::move(b));
    a.append(LocatedErrors());
    EXPECT_EQ(a.message(), "invalid type: 1\ninvalid type: 2 at line 1 column 2\n"
                           "invalid type: 3 at line 1 column 3");
}

} // namespace
} // namespace ulvo
