/*
 * Checks the two texts a lexical error can give, the message for users and the debug form, and the
 * end-of-file query. Errors are made through the named factory functions, then rendered and
 * compared with the full expected text.
 */
#include "parser/ast/lexical_error.h"

#include <gtest/gtest.h>

namespace {

using ulvo::Version;
using ulvo::VersionError;
using velk::ast::LexicalError;

TEST(LexicalError, DisplayTexts) {
    struct Case {
        LexicalError error;
        const char* text;
    };
    // Most kinds put a fixed phrase before their payload, but parser_error and invalid_fstring
    // show the given text alone, so an empty parser error has an empty message. no_ending takes a
    // code point, not a byte, which is why é comes out whole. A version error shows the message of
    // the error it wraps.
    const Case cases[] = {
        {LexicalError::eof(), "end of file"},
        {LexicalError::invalid_token("x"), "invalid token: x"},
        {LexicalError::invalid_import("\"p\" as"), "invalid import: \"p\" as"},
        {LexicalError::invalid_dedent(), "invalid de-dentation"},
        {LexicalError::invalid_function("f"), "invalid function: f"},
        {LexicalError::invalid_number("12ab"), "invalid number: 12ab"},
        {LexicalError::missing_key(), "missing key"},
        {LexicalError::invalid_key("k"), "invalid key: k"},
        {LexicalError::invalid_expression_list(),
         "list of expressions can only be used at the left side of an assignment"},
        {LexicalError::list_length_mismatch(), "lists have different lenghts"},
        {LexicalError::missing_type("a"), "missing type for: a"},
        {LexicalError::missing_name("b"), "missing name for: b"},
        {LexicalError::parser_error("multiple default cases"), "multiple default cases"},
        {LexicalError::parser_error(""), ""},
        {LexicalError::invalid_fstring("missing }"), "missing }"},
        {LexicalError::invalid_escape(), "invalid escape character"},
        {LexicalError::no_ending('"'), "missing ending \""},
        {LexicalError::no_ending(U'é'), "missing ending é"},
        {LexicalError::version_error(VersionError::missing()), "version is missing"},
        {LexicalError::version_error(
             VersionError::incompatible("interface", Version::V0_4_0, Version::V0_5_0)),
         "interface is not supported in ULVO version 0.4.0, requires 0.7.1"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.error.message(), c.text);
    }
}

TEST(LexicalError, DebugAndEof) {
    EXPECT_EQ(LexicalError::eof().debug(), "Eof");
    // A string payload is quoted and escaped, so 1"a prints as "1\"a". The character payload in
    // the next check stands in single quotes, where the double quote needs no escape.
    EXPECT_EQ(LexicalError::invalid_number("1\"a").debug(), "InvalidNumber(\"1\\\"a\")");
    EXPECT_EQ(LexicalError::no_ending('"').debug(), "NoEnding('\"')");
    // The wrapped error appears by its variant name, not by its message.
    EXPECT_EQ(LexicalError::version_error(VersionError::missing()).debug(),
              "VersionError(MissingVersion)");
    EXPECT_TRUE(LexicalError::eof().is_eof());
    EXPECT_FALSE(LexicalError::invalid_escape().is_eof());
}

} // namespace
