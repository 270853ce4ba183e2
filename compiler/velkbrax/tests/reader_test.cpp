/*
 * Feeds manifest texts to the reader and compares the resulting records and error texts exactly.
 * Tests that call `VelkBrax::try_from` see an error's full display, with a prefix and the quoted
 * source line, while those that call `read_toml` look at the bare message or the span. A text
 * needs a [velk] table to read, so most cases join a small one on. The side it goes on matters: a
 * root-level key has to stand before the first header, or it would belong to that header's table.
 */
#include <gtest/gtest.h>

#include "compiler/velkbrax/toml_reader.h"
#include "compiler/velkbrax/velkbrax.h"

namespace velkbrax {
namespace {

const std::string kVelk = "[velk]\nversion = \"1\"\n";

// EXPECT is used because gtest's ASSERT macros need a function that returns void. If the text
// reads after all, an empty error is returned, so `error()` is not called on a success.
TomlReadError failure(const std::string& text) {
    auto r = read_toml(text);
    EXPECT_FALSE(r) << text;
    return r ? TomlReadError{} : r.error();
}

TEST(Reader, EmptyTextNeedsVelk) {
    auto r = VelkBrax::try_from("");
    ASSERT_FALSE(r);
    // The quoted line is empty, yet it keeps the blank after its bar and still gets one caret.
    EXPECT_EQ(r.error().to_string(), "Error in velk.brax format: "
                                     "TOML parse error at line 1, column 1\n"
                                     "  |\n"
                                     "1 | \n"
                                     "  | ^\n"
                                     "missing field `velk`\n");
}

// These compare the whole rendering, so blanks, carets and line ends all count.
TEST(Reader, RenderingPointsAtTheFault) {
    struct Case {
        std::string text;
        std::string rendering;
    };
    const Case cases[] = {
        // A wrong value: line, column and one caret per byte of the value.
        {"[module]\nname = \"m\"\nversion = 1\n",
         "TOML parse error at line 3, column 11\n  |\n3 | version = 1\n  |           ^\n"
         "invalid type: integer `1`, expected a string\n"},
        {kVelk + "[module]\nlicense = \"MIT\"\n",
         "TOML parse error at line 4, column 11\n  |\n4 | license = \"MIT\"\n  |           ^^^^^\n"
         "invalid type: string \"MIT\", expected a sequence\n"},
        // A missing key points at the table's header.
        {"[velk]\nother = 1\n",
         "TOML parse error at line 1, column 1\n  |\n1 | [velk]\n  | ^^^^^^\n"
         "missing field `version`\n"},
        // Columns count characters, carets count bytes.
        {"module = { name = \"\xC3\xBC\", version = 1 }\n" + kVelk,
         "TOML parse error at line 1, column 34\n  |\n1 | module = { name = \"\xC3\xBC\", "
         "version = 1 }\n  |                                  ^\n"
         "invalid type: integer `1`, expected a string\n"},
        // A tab is one character; the caret line still uses blanks.
        {kVelk + "[module]\n\tname = 1\n",
         "TOML parse error at line 4, column 9\n  |\n4 | \tname = 1\n  |         ^\n"
         "invalid type: integer `1`, expected a string\n"},
        // A carriage return stays on the quoted line.
        {kVelk + "[module]\r\nname = 1\r\n",
         "TOML parse error at line 4, column 8\n  |\n4 | name = 1\r\n  |        ^\n"
         "invalid type: integer `1`, expected a string\n"},
        // One caret per byte of a multi-byte character inside the span.
        {kVelk + "[module]\nlicense = \"\xC3\xBC\"\n",
         "TOML parse error at line 4, column 11\n  |\n4 | license = \"\xC3\xBC\"\n"
         "  |           ^^^^\ninvalid type: string \"\xC3\xBC\", expected a sequence\n"},
        // A span that runs past its line gets carets up to the line's end only.
        {kVelk + "[module]\nlicense = \"\"\"\nab\ncd\"\"\"\n",
         "TOML parse error at line 4, column 11\n  |\n4 | license = \"\"\"\n  |           ^^^\n"
         "invalid type: string \"ab\\ncd\", expected a sequence\n"},
        // The gutter grows with the line number.
        {kVelk + std::string(8, '\n') + "[target]\nos = 5\n",
         "TOML parse error at line 12, column 6\n   |\n12 | os = 5\n   |      ^\n"
         "invalid type: integer `5`, expected a string\n"},
    };
    for (const auto& c : cases) {
        auto r = VelkBrax::try_from(c.text);
        ASSERT_FALSE(r) << c.text;
        EXPECT_EQ(r.error().to_string(), "Error in velk.brax format: " + c.rendering) << c.text;
    }
}

TEST(Reader, RenderingWithoutPositionShowsTheKeyPath) {
    // The source text "x" is there but no span, so nothing can be quoted and the keys joined by
    // dots are shown instead.
    const TomlReadError e{"missing field `env`", std::nullopt, {"lab", "config", "dev"}, "x"};
    EXPECT_EQ(e.render(), "missing field `env`\nin `lab.config.dev`\n");
    // The reverse case: a span without source text falls back to the message, and an empty key
    // list adds no `in` line.
    EXPECT_EQ((TomlReadError{"m", Span{0, 1}, {}, std::nullopt}).render(), "m\n");
}

// A repeated key, an unclosed header and an unclosed string. The parser's own wording is left
// open; just the frame around it is checked.
TEST(Reader, SyntaxFaultsUseTheParsersMessage) {
    for (const char* text : {"[velk]\nversion = \"1\"\nversion = \"2\"\n", "[velk\n", "a = \"\n"}) {
        auto r = VelkBrax::try_from(text);
        ASSERT_FALSE(r) << text;
        const std::string shown = r.error().to_string();
        // `rfind` with position 0 can match only at the start, which makes this a prefix test.
        EXPECT_EQ(shown.rfind("Error in velk.brax format: TOML parse error at line ", 0), 0u);
        // The bar followed by a blank matches the caret line; the empty gutter line has a line
        // break right after its bar.
        EXPECT_NE(shown.find("\n  | "), std::string::npos) << shown;
    }
}

TEST(Reader, VelkAloneAndByteOrderMark) {
    // The elements are all `std::string` because the loop deduces one type for the braced list. In
    // the last text the surplus second element is skipped, although it is an integer.
    for (const std::string& text : {kVelk, "\xEF\xBB\xBF" + kVelk, std::string("velk = [\"1\"]"),
                                    std::string("velk = [\"1\", 2]")}) {
        auto r = VelkBrax::try_from(text);
        ASSERT_TRUE(r) << r.error().to_string();
        // Comparing against a record with just the version set also shows that no other section
        // was filled in.
        VelkBrax expected;
        expected.velk.version = "1";
        EXPECT_EQ(*r, expected);
    }
}

TEST(Reader, RootAndLanguageTables) {
    // Key names are case-sensitive, so [Velk] does not count as `velk`. A date-time is treated as
    // a table without known keys, hence a missing field and not a wrong type. Floats are shown
    // with a fraction even when whole, as in `3.0`. Texts with another root-level key put it ahead
    // of `kVelk`.
    const std::pair<std::string, std::string> cases[] = {
        {"[Velk]\nversion = \"1\"\n", "missing field `velk`"},
        {"[velk]\n", "missing field `version`"},
        {"velk = []", "invalid length 0, expected struct VelkbraxVelk with 1 element"},
        {"velk = \"1\"", "invalid type: string \"1\", expected struct VelkbraxVelk"},
        {"velk = 3.0", "invalid type: floating point `3.0`, expected struct VelkbraxVelk"},
        {"velk = 1e20",
         "invalid type: floating point `100000000000000000000.0`, expected struct VelkbraxVelk"},
        {"velk = nan", "invalid type: floating point `NaN`, expected struct VelkbraxVelk"},
        {"velk = -inf", "invalid type: floating point `-inf`, expected struct VelkbraxVelk"},
        {"velk = true", "invalid type: boolean `true`, expected struct VelkbraxVelk"},
        {"velk = 1979-05-27", "missing field `version`"},
        {"velk = { version = 1 }", "invalid type: integer `1`, expected a string"},
        {"velk = \"a\\\"b\\\\c\\td\\u0001\"",
         "invalid type: string \"a\\\"b\\\\c\\td\\u{1}\", expected struct VelkbraxVelk"},
        // Invisible characters beyond the controls: white space, combining marks, private use.
        {"velk = \"a\\u00A0b\\u0301\\uE000\\u200B\xC3\xA9\"",
         "invalid type: string \"a\\u{a0}b\\u{301}\\u{e000}\\u{200b}\xC3\xA9\", expected struct "
         "VelkbraxVelk"},
        {std::string("dependencies = 5"
                     "\n") +
             kVelk,
         "invalid type: integer `5`, expected a map"},
        {std::string("dependencies = [1]"
                     "\n") +
             kVelk,
         "invalid type: sequence, expected a map"},
        {std::string("scripts = { a = 1 }"
                     "\n") +
             kVelk,
         "invalid type: integer `1`, expected a string"},
        {std::string("scripts = [\"x\"]"
                     "\n") +
             kVelk,
         "invalid type: sequence, expected a map"},
        {std::string("scripts = \"x\""
                     "\n") +
             kVelk,
         "invalid type: string \"x\", expected a map"},
    };
    for (const auto& [text, message] : cases) {
        EXPECT_EQ(failure(text).message, message) << text;
    }
}

TEST(Reader, UnknownKeysAreSkippedWhateverTheyHold) {
    // `edition` lands inside [velk], because that header is still open at the end of `kVelk`. The
    // other unknown names sit at the root, in [package] and in its targets, where `Supported`
    // fails to match for its capital.
    auto r = VelkBrax::try_from(kVelk + "edition = [1, {a = 2}]\n"
                                        "[tools]\nx = 1979-05-27\n"
                                        "[package]\nname = \"p\"\nversion = \"1\"\nlicense = []\n"
                                        "repository = \"\"\nauthors = []\nedition = 2021\n"
                                        "[package.targets]\nSupported = 1\n");
    ASSERT_TRUE(r) << r.error().to_string();
    EXPECT_EQ(r->package->targets, VelkbraxPackageTargets{});
}

TEST(Reader, PackageTable) {
    // Holds the five fields other than `targets`, so a case that appends a bad `targets` can fail
    // on nothing else.
    const std::string full = "name = \"p\"\nversion = \"1\"\nlicense = [\"MIT\"]\n"
                             "repository = \"r\"\nauthors = [\"me\"]\n";
    const std::pair<std::string, std::string> failures[] = {
        {"[package]\nname = \"p\"\nversion = \"1\"\nlicense = \"MIT\"\n",
         "invalid type: string \"MIT\", expected a sequence"},
        {"[package]\nversion = 2\n", "invalid type: integer `2`, expected a string"},
        {"[package]\nname = \"p\"\n", "missing field `version`"},
        {"package = [\"p\", \"1\", [], \"r\", []]\n",
         "invalid length 5, expected struct VelkbraxPackage with 6 elements"},
        {"[package]\n" + full + "targets = { supported = \"x\" }",
         "invalid type: string \"x\", expected a sequence"},
        {"[package]\n" + full + "[package.targets]\nunsupported = [1]",
         "invalid type: integer `1`, expected a string"},
        {"[package]\n" + full + "targets = []",
         "invalid length 0, expected struct VelkbraxPackageTargets with 2 elements"},
        {"[package]\n" + full + "targets = 1",
         "invalid type: integer `1`, expected struct VelkbraxPackageTargets"},
    };
    for (const auto& [text, message] : failures) {
        // A text starting with `package =` has to go before `kVelk`; behind it the key would
        // become `velk.package` and be skipped as unknown.
        const bool root_key = text.rfind("package =", 0) == 0;
        EXPECT_EQ(failure(root_key ? text + kVelk : kVelk + text).message, message) << text;
    }
    // An empty table and a date-time both give default targets. By position the first list is
    // `supported` and the second `unsupported`; by name either may be left out.
    const std::pair<std::string, VelkbraxPackageTargets> targets[] = {
        {"targets = {}", {}},
        {"targets = 1979-05-27", {}},
        {"targets = [[\"a\"], []]", {{{"a"}}, {{}}}},
        {"[package.targets]\nsupported = [\"x\"]", {{{"x"}}, std::nullopt}},
    };
    for (const auto& [text, expected] : targets) {
        auto r = VelkBrax::try_from(kVelk + "[package]\n" + full + text);
        ASSERT_TRUE(r) << text << r.error().to_string();
        EXPECT_EQ(*r->package, (VelkbraxPackage{"p", "1", {"MIT"}, "r", {"me"}, expected})) << text;
    }
    // A package read by position needs all six values.
    auto r = VelkBrax::try_from("package = [\"p\", \"1\", [], \"r\", [], {}, 7]\n" + kVelk);
    ASSERT_TRUE(r);
    // The sixth value, an empty table, gives default targets, and the seventh is ignored.
    EXPECT_EQ(r->package->targets, VelkbraxPackageTargets{});
}

TEST(Reader, FreeTables) {
    auto r = VelkBrax::try_from(kVelk +
                                "[dependencies]\nb = 1\na = { path = \"../a\", n = [1.5, true] }\n"
                                "[scripts]\nbuild = 'make \"all\"'\n");
    ASSERT_TRUE(r) << r.error().to_string();
    using T = TomlValue::Table;
    // Values keep their TOML type, so `1` stays an integer and `1.5` a float. The order of keys in
    // the text has no effect on the comparison.
    EXPECT_EQ(
        *r->dependencies,
        (T{{"a", TomlValue{T{{"n", TomlValue{TomlValue::Array{TomlValue{1.5}, TomlValue{true}}}},
                             {"path", TomlValue{std::string("../a")}}}}},
           {"b", TomlValue{std::int64_t{1}}}}));
    // A single-quoted TOML string is literal, so the inner double quotes arrive unchanged.
    EXPECT_EQ(r->scripts->at("build"), "make \"all\"");

    // A date-time in place of either table is kept as one entry holding its text.
    auto d = VelkBrax::try_from("dependencies = 1979-05-27\nscripts = 07:32:00\n" + kVelk);
    ASSERT_TRUE(d) << d.error().to_string();
    // The size is asserted first because `begin()` of an empty map must not be dereferenced.
    ASSERT_EQ(d->dependencies->size(), 1u);
    EXPECT_EQ(d->dependencies->begin()->second, TomlValue{std::string("1979-05-27")});
    ASSERT_EQ(d->scripts->size(), 1u);
    EXPECT_EQ(d->scripts->begin()->second, "07:32:00");
    // The key of that entry is not spelled out here, only required to be the same in both tables.
    EXPECT_EQ(d->scripts->begin()->first, d->dependencies->begin()->first);
}

// Keys joined by "." from `count` copies of "a".
std::string dotted(std::size_t count) {
    std::string out = "a";
    // Starts at 1 because `out` already holds the first key: a count of 3 gives `a.a.a`, and 0
    // would still give `a`.
    for (std::size_t i = 1; i < count; ++i) {
        out += ".a";
    }
    return out;
}

TEST(Reader, DeepNestingIsRefusedBeforeParsing) {
    const std::string too_deep =
        "Error while parsing: tables and arrays nested deeper than 256 levels";
    struct Case {
        const char* what;
        std::string text;
        bool reads;
    };
    // Each key segment and each array adds a level. `dependencies` plus 255 keys makes 256 and
    // reads, one more is refused. In the last case `dependencies`, `x`, 253 keys and one array
    // make 256; the second array in the case before it makes 257. The mixed case reaches 1 + 1 + 1
    // + 200 + 100 = 303.
    const Case cases[] = {
        {"header at the limit", "[dependencies." + dotted(255) + "]\n", true},
        {"header past the limit", "[dependencies." + dotted(256) + "]\n", false},
        {"header far past the limit", "[dependencies." + dotted(50000) + "]\n", false},
        {"array of tables", "[[dependencies." + dotted(50000) + "]]\n", false},
        {"dotted key at the limit", "[dependencies]\n" + dotted(255) + " = 1\n", true},
        {"dotted key past the limit", "[dependencies]\n" + dotted(256) + " = 1\n", false},
        {"dotted key at the root", "dependencies." + dotted(50000) + " = 1\n", false},
        {"dotted keys in inline tables",
         "[dependencies]\nx = [1, { " + dotted(200) + " = { " + dotted(100) + " = 2 } }]\n", false},
        {"array elements one level deeper", "[dependencies]\nx = { " + dotted(253) + " = [[1]] }\n",
         false},
        {"an array at the limit", "[dependencies]\nx = { " + dotted(253) + " = [1] }\n", true},
    };
    for (const auto& c : cases) {
        // `kVelk` goes last so that the dotted key at the root really is at the root.
        auto r = read_toml(c.text + kVelk);
        if (c.reads) {
            EXPECT_TRUE(r) << c.what << ": " << r.error().message;
        } else {
            ASSERT_FALSE(r) << c.what;
            EXPECT_EQ(r.error().message, too_deep) << c.what;
            // The refusal carries a position, so it can be rendered like other faults.
            EXPECT_TRUE(r.error().span) << c.what;
        }
    }
    // Dots of values, strings, comments and quoted keys are no nesting.
    const std::string dots(600, '.');
    // 600 numbers with a dot each, well over 256, would be refused if dots in values or sibling
    // elements were counted.
    std::string flat = "[dependencies]\nf = [1.5";
    for (int i = 1; i < 600; ++i) {
        flat += ", 1.5";
    }
    flat += "]\n";
    // The string ends in an escaped quote, which must not be taken for the closing one.
    flat += "s = \"" + dots + "\\\"\"\n";
    flat += "l = '" + dots + "'\n";
    // Five quotes close this string: the first two are content and the last three end it. The line
    // break right after the opening quotes is dropped.
    flat += "m = \"\"\"\n" + dots + "\"\"\"\"\"\n";
    // The same with single quotes, followed by a comment full of dots.
    flat += "n = '''" + dots + "''''' # " + dots + "\n";
    flat += "\"" + dots + "\" = 07:32:00.5\n";
    flat += "t = [\n  1.5, # " + dots + "\n  2.5,\n]\n";
    flat += "u = { \"" + dots + "\" = 1.5 }\n";
    auto r = read_toml(flat + kVelk);
    ASSERT_TRUE(r) << r.error().render();
    // Checking the contents shows that the quotes next to the closing ones were kept.
    EXPECT_EQ(r->dependencies->at("m"), TomlValue{dots + "\"\""});
    EXPECT_EQ(r->dependencies->at("n"), TomlValue{dots + "''"});
    EXPECT_EQ(r->dependencies->at("s"), TomlValue{dots + "\""});
}

TEST(Reader, FirstFaultInTextOrderWins) {
    // Faults of present values come before missing keys, earlier ones before later ones.
    EXPECT_EQ(failure(kVelk + "[module]\nversion = 1\nauthors = 2\n").message,
              "invalid type: integer `1`, expected a string");
    // The same two faults in swapped order swap the report. The module also lacks its name, yet
    // that is not mentioned.
    EXPECT_EQ(failure(kVelk + "[module]\nauthors = 2\nversion = 1\n").message,
              "invalid type: integer `2`, expected a sequence");
    // The order holds across sections too: [module] is written first, so its fault hides the one
    // in [velk].
    EXPECT_EQ(failure("[module]\nname = 1\n[velk]\nversion = 2\n").message,
              "invalid type: integer `1`, expected a string");
}

} // namespace
} // namespace velkbrax
