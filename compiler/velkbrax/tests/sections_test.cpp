/*
 * Tests the reader one section at a time: module, target with its two sub-tables, the binary
 * format value, and lab with its render and config tables. Cases are small documents put together
 * from valid fragments plus the piece under test. `expect_failures` compares the bare error
 * message, and `read_ok` returns the record for comparison. Both append the [velk] table at the
 * end, which leaves a case free to begin with root-level keys. A struct can be written as a table
 * or as an array by position, and both forms are covered.
 */
#include <gtest/gtest.h>

#include "compiler/velkbrax/toml_reader.h"
#include "compiler/velkbrax/velkbrax.h"

namespace velkbrax {
namespace {

const std::string kVelkTable = "[velk]\nversion = \"1\"\n";
const std::string kModuleTable = "[module]\nname = \"m\"\nversion = \"1\"\nlicense = []\n"
                                 "repository = \"\"\nauthors = []\n";
// The fragments from here on are valid by themselves, so a case that adds them fails only for what
// it leaves out or gets wrong elsewhere. Each opens its own header, so keys appended after one
// belong to that table.
const std::string kTamsk = "[target.tamsk]\nformat = \"YAML\"\noutput = \"o\"\n";
const std::string kUlvo = "[target.ulvo]\nformat = \"ASM\"\n";
const std::string kRender = "[lab.render]\nbig_int_as_hex = true\nbytes_as_hex = false\n";
const std::string kConfig = "[lab.config.default]\nenv = \"main\"\n";

struct Case {
    std::string text; // a root-level part first, then the tables
    // The bare message, without the position or the quoted source line.
    std::string message;
};

// Root-level keys must come before the first header, so each case is its own document
// with the [velk] table appended.
void expect_failures(const std::vector<Case>& cases) {
    for (const auto& c : cases) {
        // The line break ends texts such as `module = []` that have none; without it the [velk]
        // header would land on the same line and break the syntax.
        auto r = read_toml(c.text + "\n" + kVelkTable);
        if (r) {
            // Recording the failure and moving on lets the remaining cases run, and `error()` is
            // not touched on a success.
            ADD_FAILURE() << "read: " << c.text;
            continue;
        }
        EXPECT_EQ(r.error().message, c.message) << c.text;
    }
}

// Cannot use ASSERT because it returns a value. After a failed read it hands back a default record
// whose sections are absent, so callers check a section before they dereference it in a loop.
VelkBrax read_ok(const std::string& text) {
    auto r = read_toml(text + "\n" + kVelkTable);
    // The conditional keeps `error()` from being called on a result that holds a value.
    EXPECT_TRUE(r) << text << "\n" << (r ? "" : r.error().render());
    return r ? *r : VelkBrax{};
}

// Missing fields are reported in the order name, version, license, repository, authors. With only
// name and repository present the message therefore names `version`, although license is missing
// too.
TEST(ModuleSection, Failures) {
    // A wrong value wins over missing keys, as with `authors = [1]`. Read by position, an array
    // that is too short gives its length. `[[module]]` is an array holding one table, so that
    // table stands where the name is expected and the message speaks of a map. A date-time counts
    // as a table without known keys, hence the missing `name`.
    expect_failures({
        {"[module]\nname = \"m\"\nversion = \"1\"\nlicense = []\nauthors = []\n",
         "missing field `repository`"},
        {"[module]\nname = \"m\"\nversion = \"1\"\nlicense = \"MIT\"\nrepository = \"\"\nauthors = "
         "[]\n",
         "invalid type: string \"MIT\", expected a sequence"},
        {"[module]\nname = \"m\"\nauthors = [1]\n", "invalid type: integer `1`, expected a string"},
        {"[module]\nName = \"m\"\nversion = \"1\"\nlicense = []\nrepository = \"\"\nauthors = []\n",
         "missing field `name`"},
        {"[module]\nname = \"m\"\nrepository = \"\"\n", "missing field `version`"},
        {"[module]\nversion = 1\n", "invalid type: integer `1`, expected a string"},
        {"module = [\"m\", \"1\"]",
         "invalid length 2, expected struct VelkbraxModule with 5 elements"},
        {"module = []", "invalid length 0, expected struct VelkbraxModule with 5 elements"},
        {"[[module]]\nname = \"m\"\n", "invalid type: map, expected a string"},
        {"module = \"m\"", "invalid type: string \"m\", expected struct VelkbraxModule"},
        {"module = true", "invalid type: boolean `true`, expected struct VelkbraxModule"},
        {"module = 5", "invalid type: integer `5`, expected struct VelkbraxModule"},
        {"module = 1979-05-27", "missing field `name`"},
        {"module = {}", "missing field `name`"},
    });
}

TEST(ModuleSection, FormsThatRead) {
    // Listed in positional order, which is also the order the array form below has to follow.
    const VelkbraxModule expected{"m", "1", {"MIT"}, "r", {"a", "b"}};
    // The first text has the keys reversed and an unknown `description` of another type; the last
    // has a sixth element. Neither affects the result.
    for (const std::string& text :
         {std::string("[module]\nauthors = [\"a\", \"b\"]\nrepository = \"r\"\ndescription = 1\n"
                      "license = [\"MIT\"]\nversion = \"1\"\nname = \"m\"\n"),
          std::string("module = { name = \"m\", version = \"1\", license = [\"MIT\"], "
                      "repository = \"r\", authors = [\"a\", \"b\"] }"),
          std::string("module = [\"m\", \"1\", [\"MIT\"], \"r\", [\"a\", \"b\"], 1979-05-27]")}) {
        EXPECT_EQ(read_ok(text).module, expected) << text;
    }
    // A document without the section is valid and leaves the module absent.
    EXPECT_FALSE(read_ok("").module);
}

TEST(TargetSection, Failures) {
    // Again faults in present values come first: `os = 5` is reported although `arch` and `ulvo`
    // are missing. For `arch` the date-time stands in place of a string, and there it is called a
    // map. `[[target]]` fails at `os`, the first position, which receives the whole table.
    expect_failures({
        {"[target]\n" + kTamsk + kUlvo, "missing field `os`"},
        {"[target]\nos = \"T\"\narch = \"U\"\n" + kTamsk, "missing field `ulvo`"},
        {"[target]\nos = \"T\"\n" + kUlvo, "missing field `arch`"},
        {"[target]\n", "missing field `os`"},
        {"[target]\nos = 5\n" + kTamsk, "invalid type: integer `5`, expected a string"},
        {"[target]\nos = \"T\"\narch = 1979-05-27\n", "invalid type: map, expected a string"},
        {"target = 5", "invalid type: integer `5`, expected struct VelkbraxTarget"},
        {"target = true", "invalid type: boolean `true`, expected struct VelkbraxTarget"},
        {"target = \"ULVO\"", "invalid type: string \"ULVO\", expected struct VelkbraxTarget"},
        {"target = 1979-05-27", "missing field `os`"},
        {"target = [\"T\", \"U\"]",
         "invalid length 2, expected struct VelkbraxTarget with 4 elements"},
        {"target = []", "invalid length 0, expected struct VelkbraxTarget with 4 elements"},
        {"[[target]]\nos = \"T\"\n", "invalid type: map, expected a string"},
    });
}

TEST(TargetSection, FormsThatRead) {
    // The empty `os` is intended: a key that is present with an empty string counts as given.
    const VelkbraxTarget expected{"", "x86", {ManifestFormat::JSON, "out"}, {BinFormat::HEX, {}}};
    // The header form puts `ulvo` before `tamsk` and adds an unknown key and table. `OS = 1` is
    // unknown as well, since names are case-sensitive. The array form mixes styles, with `tamsk`
    // by position and `ulvo` as a table, and its fifth element is ignored.
    for (const std::string& text : {
             std::string("[target]\narch = \"x86\"\nos = \"\"\nOS = 1\n[target.extra]\na = 1\n"
                         "[target.ulvo]\nformat = \"HEX\"\n[target.tamsk]\noutput = \"out\"\n"
                         "format = \"JSON\"\n"),
             std::string("target = { os = \"\", arch = \"x86\", tamsk = { format = \"JSON\", "
                         "output = \"out\" }, ulvo = { format = \"HEX\" } }"),
             std::string("target = [\"\", \"x86\", [\"JSON\", \"out\"], { format = \"HEX\" }, 5]"),
         }) {
        EXPECT_EQ(read_ok(text).target, expected) << text;
    }
}

TEST(TamskTable, Failures) {
    // Complete except for `tamsk`, so an appended [target.tamsk] header is the one thing under
    // test.
    const std::string head = "[target]\nos = \"T\"\narch = \"U\"\n" + kUlvo;
    // Cases with `tamsk = ...` spell out [target] themselves, because after `head` the key would
    // fall into [target.ulvo]. They have no `ulvo`, but the fault inside `tamsk` is met first. In
    // the `[[target.tamsk]]` case the table is read as the format at position one; a table there
    // must hold a single key and this one has two.
    expect_failures({
        {"[target]\nos = \"T\"\narch = \"U\"\ntamsk = [\"YAML\"]\n",
         "invalid length 1, expected struct VelkbraxTargetTamsk with 2 elements"},
        {"[target]\nos = \"T\"\narch = \"U\"\ntamsk = []\n",
         "invalid length 0, expected struct VelkbraxTargetTamsk with 2 elements"},
        {head + "[target.tamsk]\nformat = \"json\"\noutput = \"o\"\n",
         "unknown variant `json`, expected one of `YAML`, `JSON`, `ZORN`"},
        {head + "[target.tamsk]\noutput = \"o\"\n", "missing field `format`"},
        {head + "[target.tamsk]\nformat = \"JSON\"\nOUTPUT = \"o\"\n", "missing field `output`"},
        {head + "[target.tamsk]\n", "missing field `format`"},
        {head + "[target.tamsk]\nformat = \"JSON\"\noutput = 5\n",
         "invalid type: integer `5`, expected a string"},
        {"[target]\nos = \"T\"\narch = \"U\"\ntamsk = 3\n",
         "invalid type: integer `3`, expected struct VelkbraxTargetTamsk"},
        {"[target]\nos = \"T\"\narch = \"U\"\ntamsk = \"x\"\n",
         "invalid type: string \"x\", expected struct VelkbraxTargetTamsk"},
        {"[target]\nos = \"T\"\narch = \"U\"\ntamsk = 1979-05-27\n", "missing field `format`"},
        {head + "[[target.tamsk]]\nformat = \"JSON\"\noutput = \"o\"\n",
         "wanted exactly 1 element, more than 1 element"},
    });
}

TEST(UlvoTable, Failures) {
    // The mirror image of the head above: here `ulvo` is the part left out.
    const std::string head = "[target]\nos = \"T\"\narch = \"U\"\n" + kTamsk;
    // By name the version may be absent, but the array form needs both elements, so `["ASM"]`
    // fails with length 1. For `[[target.ulvo]]` the first table is read as the format, its single
    // key being the variant name. Thus `format` is an unknown variant, while `BIN = {}` is
    // accepted and the error moves on to the missing second element. With a second table present,
    // that one is found where the version string belongs.
    expect_failures({
        {head + "[target.ulvo]\nversion = \"0.8.3\"\n", "missing field `format`"},
        {head + "[target.ulvo]\n", "missing field `format`"},
        {head + "[target.ulvo]\nFormat = \"BIN\"\n", "missing field `format`"},
        {head + "[target.ulvo]\nversion = 83\n", "invalid type: integer `83`, expected a string"},
        {"[target]\nos = \"T\"\narch = \"U\"\nulvo = [\"ASM\"]\n",
         "invalid length 1, expected struct VelkbraxTargetUlvo with 2 elements"},
        {"[target]\nos = \"T\"\narch = \"U\"\nulvo = []\n",
         "invalid length 0, expected struct VelkbraxTargetUlvo with 2 elements"},
        {"[target]\nos = \"T\"\narch = \"U\"\nulvo = [\"ASM\", 5]\n",
         "invalid type: integer `5`, expected a string"},
        {"[target]\nos = \"T\"\narch = \"U\"\nulvo = \"BIN\"\n",
         "invalid type: string \"BIN\", expected struct VelkbraxTargetUlvo"},
        {"[target]\nos = \"T\"\narch = \"U\"\nulvo = 2\n",
         "invalid type: integer `2`, expected struct VelkbraxTargetUlvo"},
        {"[target]\nos = \"T\"\narch = \"U\"\nulvo = 1979-05-27\n", "missing field `format`"},
        {head + "[[target.ulvo]]\nformat = \"BIN\"\n",
         "unknown variant `format`, expected one of `BIN`, `ASM`, `HEX`"},
        {head + "[[target.ulvo]]\nformat = \"BIN\"\nversion = \"1\"\n",
         "wanted exactly 1 element, more than 1 element"},
        {head + "[[target.ulvo]]\nBIN = {}\n",
         "invalid length 1, expected struct VelkbraxTargetUlvo with 2 elements"},
        {head + "[[target.ulvo]]\nBIN = {}\n[[target.ulvo]]\n",
         "invalid type: map, expected a string"},
    });
}

TEST(BinFormatValue, Failures) {
    // Ends with the [target.ulvo] header open, so each text below is a key of that table. The last
    // text opens deeper headers instead.
    const std::string head = "[target]\nos = \"T\"\narch = \"U\"\n" + kTamsk + "[target.ulvo]\n";
    // A format is either a string or a table with a single key naming the variant, whose value
    // must be an empty table or array. Variant names are matched exactly, so `bin` and `hex` are
    // unknown. The number of keys is checked too: none and two give different messages. A filled
    // array written inline is reported as `expected empty table`, one made of `[[...]]` headers as
    // `expected empty array`.
    const std::pair<std::string, std::string> cases[] = {
        {"format = \"bin\"", "unknown variant `bin`, expected one of `BIN`, `ASM`, `HEX`"},
        {"format = \"\"", "unknown variant ``, expected one of `BIN`, `ASM`, `HEX`"},
        {"format = {}", "wanted exactly 1 element, found 0 elements"},
        {"format = { HEX = {}, BIN = {} }", "wanted exactly 1 element, more than 1 element"},
        {"format = { HEX = 1 }", "expected table, found integer"},
        {"format = { HEX = \"x\" }", "expected table, found string"},
        {"format = { HEX = 1.5 }", "expected table, found float"},
        {"format = { HEX = true }", "expected table, found boolean"},
        {"format = { HEX = 1979-05-27 }", "expected table, found datetime"},
        {"format = { HEX = [1] }", "expected empty table"},
        {"format = { HEX = { a = 1 } }", "expected empty table"},
        {"format = { hex = {} }", "unknown variant `hex`, expected one of `BIN`, `ASM`, `HEX`"},
        {"format = 1", "wanted string or table"},
        {"format = true", "wanted string or table"},
        {"format = [\"HEX\"]", "wanted string or table"},
        {"format = 1979-05-27", "wanted string or table"},
        {"[target.ulvo.format]\n[[target.ulvo.format.HEX]]\n", "expected empty array"},
    };
    for (const auto& [text, message] : cases) {
        auto r = read_toml(head + text + "\n" + kVelkTable);
        ASSERT_FALSE(r) << text;
        EXPECT_EQ(r.error().message, message) << text;
    }
    // The keys lead from the root to the failing value.
    EXPECT_EQ(read_toml(head + "format = \"bin\"\n" + kVelkTable).error().keys,
              (std::vector<std::string>{"target", "ulvo", "format"}));
    // An unknown variant given as a key points at the key.
    const std::string text = head + "format = { hex = {} }\n" + kVelkTable;
    // `auto` takes its own copy of the error. A reference would dangle, because the result of
    // `read_toml` is gone at the end of the statement.
    const auto e = read_toml(text).error();
    // The span counts bytes and its end is exclusive, so end minus begin is the length: 3 for
    // `hex`.
    EXPECT_EQ(text.substr(e.span->begin, e.span->end - e.span->begin), "hex");
}

TEST(BinFormatValue, FormsThatRead) {
    const std::string head = "[target]\nos = \"T\"\narch = \"U\"\n" + kTamsk;
    // The variant may be a string or a key holding an empty table or an empty array, and the empty
    // table may also be written with headers. The last text shows that the order of the two keys
    // is free.
    const std::pair<std::string, BinFormat> cases[] = {
        {"[target.ulvo]\nformat = \"BIN\"\n", BinFormat::BIN},
        {"[target.ulvo]\nformat = { HEX = {} }\n", BinFormat::HEX},
        {"[target.ulvo]\nformat = { HEX = [] }\n", BinFormat::HEX},
        {"[target.ulvo.format]\n[target.ulvo.format.HEX]\n", BinFormat::HEX},
        {"[target.ulvo]\nversion = \"0.8.3\"\nformat = \"ASM\"\n", BinFormat::ASM},
    };
    for (const auto& [text, format] : cases) {
        const VelkBrax m = read_ok(head + text);
        // Guards the dereference below, since a failed read comes back as a record without a
        // target.
        ASSERT_TRUE(m.target) << text;
        EXPECT_EQ(m.target->ulvo.format, format) << text;
    }
    // An absent version and an empty one are kept apart: the first gives no value, the second
    // below gives an empty string.
    EXPECT_EQ(read_ok(head + "[target.ulvo]\nformat = \"HEX\"\n").target->ulvo.version,
              std::nullopt);
    EXPECT_EQ(
        read_ok(head + "[target.ulvo]\nversion = \"\"\nformat = \"BIN\"\n").target->ulvo.version,
        "");
    // `ulvo` is given inside [target], so `kTamsk` with its own header has to follow it. The third
    // element is ignored.
    EXPECT_EQ(
        read_ok("[target]\nos = \"T\"\narch = \"U\"\nulvo = [\"ASM\", \"0.8.3\", 7]\n" + kTamsk)
            .target->ulvo,
        (VelkbraxTargetUlvo{BinFormat::ASM, "0.8.3"}));
    // Unknown sub-tables, here `x` below `tamsk` and `extra` below `ulvo`, are skipped and leave
    // the known values alone.
    EXPECT_EQ(
        read_ok(head + "[target.tamsk.x]\n[target.ulvo]\nformat = \"ASM\"\n[target.ulvo.extra]\n")
            .target->tamsk.format,
        ManifestFormat::YAML);
}

// `render` and `config` are required. `scripts` is optional by name, but the array form still
// needs three elements.
TEST(LabSection, Failures) {
    // Reopening [lab] after its sub-tables is valid TOML, so that case fails on the value of
    // `scripts` alone. A date-time given for `scripts` becomes a map with one entry holding its
    // text, and that text is not the list a script needs. In the `[[lab]]` case the single table
    // is accepted as `render`, which leaves an array of length 1.
    expect_failures({
        {"[lab]\n", "missing field `render`"},
        {kRender, "missing field `config`"},
        {"[lab]\nRender = 1\n" + kConfig, "missing field `render`"},
        {kRender + kConfig + "[lab.scripts]\na = \"x\"\n",
         "invalid type: string \"x\", expected a sequence"},
        {kRender + kConfig + "[lab.scripts]\na = [1]\n",
         "invalid type: integer `1`, expected a string"},
        {kRender + kConfig + "[lab]\nscripts = []\n", "invalid type: sequence, expected a map"},
        {"[lab]\nscripts = 1979-05-27\n" + kRender + kConfig,
         "invalid type: string \"1979-05-27\", expected a sequence"},
        {"lab = 5", "invalid type: integer `5`, expected struct VelkbraxLab"},
        {"lab = true", "invalid type: boolean `true`, expected struct VelkbraxLab"},
        {"lab = \"x\"", "invalid type: string \"x\", expected struct VelkbraxLab"},
        {"lab = 1979-05-27", "missing field `render`"},
        {"lab = [[true, false], {}]",
         "invalid length 2, expected struct VelkbraxLab with 3 elements"},
        {"lab = []", "invalid length 0, expected struct VelkbraxLab with 3 elements"},
        {"[[lab]]\nbig_int_as_hex = true\nbytes_as_hex = false\n",
         "invalid length 1, expected struct VelkbraxLab with 3 elements"},
    });
}

TEST(LabSection, FormsThatRead) {
    // Three of the four configuration fields are absent here, which suits the texts that write
    // `env` alone.
    VelkbraxLab expected{{true, false}, {{"default", {"main", {}, {}, {}}}}, std::nullopt};
    expected.scripts =
        std::map<std::string, std::vector<std::string>>{{"test-toggle", {"a", "b", "c"}}};
    // The same content as headers, as an inline table with its keys reversed, as an array with a
    // surplus fourth element, and with a quoted `render` key, which equals the bare one.
    for (const std::string& text : {
             "[lab]\nextra = [1]\n" + kRender + kConfig +
                 "[lab.scripts]\ntest-toggle = [\"a\", \"b\", \"c\"]\n",
             std::string(
                 "lab = { scripts = { test-toggle = [\"a\", \"b\", \"c\"] }, config = { default = "
                 "{ env = \"main\" } }, render = { bytes_as_hex = false, big_int_as_hex = true } "
                 "}"),
             std::string("lab = [[true, false], { default = [\"main\", \"\", \"\", \"\"] }, "
                         "{ test-toggle = [\"a\", \"b\", \"c\"] }, 4]"),
             "[lab]\n\"render\" = { big_int_as_hex = true, bytes_as_hex = false }\n" + kConfig +
                 "[lab.scripts]\ntest-toggle = [\"a\", \"b\", \"c\"]\n",
         }) {
        VelkBrax m = read_ok(text);
        ASSERT_TRUE(m.lab) << text;
        VelkbraxLab want = expected;
        // The array form cannot leave fields out, so its three empty strings are read as present
        // and empty. The expected record has to be adjusted for that text.
        if (text.rfind("lab = [", 0) == 0) {
            want.config["default"] = {"main", "", "", ""};
        }
        EXPECT_EQ(*m.lab, want) << text;
    }
    // A [lab.config] header without entries satisfies the required field and gives an empty map,
    // while the scripts, not mentioned at all, stay absent.
    const VelkBrax bare = read_ok(kRender + "[lab.config]\n");
    EXPECT_TRUE(bare.lab->config.empty());
    EXPECT_FALSE(bare.lab->scripts);
    const VelkBrax empty_scripts = read_ok(kRender + "[lab.config]\n[lab.scripts]\n");
    // An empty [lab.scripts] table is present but empty, unlike the missing one above. The
    // presence test comes first so that the dereference is valid.
    EXPECT_TRUE(empty_scripts.lab->scripts && empty_scripts.lab->scripts->empty());
    EXPECT_FALSE(read_ok("").lab);
}

TEST(LabRender, Failures) {
    // Both flags are required and must be real booleans; the string "true" and the integers 0 and
    // 1 are refused. Other spellings such as `big-int-as-hex` are unknown keys, so the field still
    // counts as missing. Texts without `kConfig` fail on `render` before the missing `config` is
    // noticed. In `[[lab.render]]` the table itself stands where the first flag is expected.
    expect_failures({
        {"[lab.render]\n" + kConfig, "missing field `big_int_as_hex`"},
        {"[lab.render]\nbig_int_as_hex = true\n" + kConfig, "missing field `bytes_as_hex`"},
        {"[lab.render]\nbytes_as_hex = true\n" + kConfig, "missing field `big_int_as_hex`"},
        {"[lab.render]\nBig_Int_As_Hex = true\nbig-int-as-hex = true\nbytes_as_hex = true\n",
         "missing field `big_int_as_hex`"},
        {"[lab.render]\nbig_int_as_hex = \"true\"\n",
         "invalid type: string \"true\", expected a boolean"},
        {"[lab.render]\nbig_int_as_hex = true\nbytes_as_hex = 1\n",
         "invalid type: integer `1`, expected a boolean"},
        {"[lab.render]\nbig_int_as_hex = true\nbytes_as_hex = [true]\n",
         "invalid type: sequence, expected a boolean"},
        {"[lab.render]\nbytes_as_hex = 0\n", "invalid type: integer `0`, expected a boolean"},
        {"[lab]\nrender = []\n",
         "invalid length 0, expected struct VelkbraxLabRenderConfig with 2 elements"},
        {"[lab]\nrender = [true]\n",
         "invalid length 1, expected struct VelkbraxLabRenderConfig with 2 elements"},
        {"[lab]\nrender = [1, false]\n", "invalid type: integer `1`, expected a boolean"},
        {"[[lab.render]]\n", "invalid type: map, expected a boolean"},
        {"[lab]\nrender = true\n",
         "invalid type: boolean `true`, expected struct VelkbraxLabRenderConfig"},
        {"[lab]\nrender = 16\n",
         "invalid type: integer `16`, expected struct VelkbraxLabRenderConfig"},
        {"[lab]\nrender = 1.5\n",
         "invalid type: floating point `1.5`, expected struct VelkbraxLabRenderConfig"},
        {"[lab]\nrender = 1979-05-27\n", "missing field `big_int_as_hex`"},
    });
    // Calls `read_toml` directly because the keys and the span are under test here, not the
    // message.
    const std::string text =
        "[lab.render]\nbig_int_as_hex = true\nbytes_as_hex = 1\n\n" + kVelkTable;
    const auto e = read_toml(text).error();
    EXPECT_EQ(e.keys, (std::vector<std::string>{"lab", "render", "bytes_as_hex"}));
    // The span covers the value alone, without the key or the equals sign.
    EXPECT_EQ(text.substr(e.span->begin, e.span->end - e.span->begin), "1");
}

TEST(LabRender, FormsThatRead) {
    // The first flag of the record is `big_int_as_hex`, the second `bytes_as_hex`. The arrays
    // `[true, false]` and `[false, true]` together would reveal a swapped order. Surplus elements
    // may have other types, and dotted keys work like a header.
    const std::pair<std::string, VelkbraxLabRenderConfig> cases[] = {
        {"[lab.render]\nbytes_as_hex = false\nbig_int_as_hex = true\n[lab.render.colours]\n",
         {true, false}},
        {"[lab]\nrender.big_int_as_hex = true\nrender.bytes_as_hex = false\n", {true, false}},
        {"[lab]\nrender = [true, false, \"x\", 7]\n", {true, false}},
        {"[lab]\nrender = [false, true]\n", {false, true}},
    };
    for (const auto& [text, render] : cases) {
        // The lab section needs a `config`, and an empty table is enough for that.
        const VelkBrax m = read_ok(text + "[lab.config]\n");
        ASSERT_TRUE(m.lab) << text;
        EXPECT_EQ(m.lab->render, render) << text;
    }
}

TEST(LabConfig, Failures) {
    // `env` is required and the other three fields are optional by name, yet the array form needs
    // four elements. In `["a", 1]` the wrong type at the second position is met before the length.
    // A date-time for `dev` lacks `env`; one for `config` becomes a map with one entry, whose text
    // is no configuration. The last case lists `b` before `a` and expects the fault of `b`, so
    // text order decides and not the order of the names.
    expect_failures({
        {kRender + "[lab.config.dev]\nstorage = \"file\"\n", "missing field `env`"},
        {kRender + "[lab.config.dev]\nEnv = \"x\"\n", "missing field `env`"},
        {kRender + "[lab.config.dev]\n", "missing field `env`"},
        {kRender + "[lab.config.dev]\nenv = 5\n", "invalid type: integer `5`, expected a string"},
        {kRender + "[lab.config.dev]\nauth = true\n",
         "invalid type: boolean `true`, expected a string"},
        {kRender + "[lab.config]\ndev = []\n",
         "invalid length 0, expected struct VelkbraxLabConfig with 4 elements"},
        {kRender + "[lab.config]\ndev = [\"a\", \"b\", \"c\"]\n",
         "invalid length 3, expected struct VelkbraxLabConfig with 4 elements"},
        {kRender + "[lab.config]\ndev = [\"a\", 1]\n",
         "invalid type: integer `1`, expected a string"},
        {kRender + "[lab.config]\ndev = \"main\"\n",
         "invalid type: string \"main\", expected struct VelkbraxLabConfig"},
        {kRender + "[lab.config]\ndev = 16\n",
         "invalid type: integer `16`, expected struct VelkbraxLabConfig"},
        {kRender + "[lab.config]\ndev = 1.5\n",
         "invalid type: floating point `1.5`, expected struct VelkbraxLabConfig"},
        {kRender + "[lab.config]\ndev = 1979-05-27\n", "missing field `env`"},
        {kRender + "[[lab.config.dev]]\nenv = \"x\"\n", "invalid type: map, expected a string"},
        {"[lab]\nconfig = 1979-05-27\n" + kRender,
         "invalid type: string \"1979-05-27\", expected struct VelkbraxLabConfig"},
        {"[lab]\nconfig = \"x\"\n" + kRender, "invalid type: string \"x\", expected a map"},
        {"[lab]\nconfig = []\n" + kRender, "invalid type: sequence, expected a map"},
        {"[[lab.config]]\n" + kRender, "invalid type: sequence, expected a map"},
        {kRender + "[lab.config.b]\nenv = 1\n[lab.config.a]\nenv = 2\n",
         "invalid type: integer `1`, expected a string"},
    });
    const std::string text = kRender + "[lab.config.dev]\nenv = 5\n\n" + kVelkTable;
    // The freely chosen name `dev` is part of the path, just like the fixed field names.
    EXPECT_EQ(read_toml(text).error().keys,
              (std::vector<std::string>{"lab", "config", "dev", "env"}));
    const std::string dt = "[lab]\nconfig = 1979-05-27\n" + kRender + "\n" + kVelkTable;
    const auto e = read_toml(dt).error();
    // The path stops at `config`: the key of the entry made from the date-time does not appear in
    // the text and is not listed.
    EXPECT_EQ(e.keys, (std::vector<std::string>{"lab", "config"}));
    EXPECT_EQ(dt.substr(e.span->begin, e.span->end - e.span->begin), "1979-05-27");
}

TEST(LabConfig, FormsThatRead) {
    // Configuration names are free text, so a quoted name with a blank works. The [lab.config]
    // header may follow its own sub-tables. For `extra`, both the hyphenated `storage-path` and
    // the sub-table `sub` are unknown and skipped.
    const VelkBrax m = read_ok(
        kRender +
        "[lab.config.default]\nenv = \"main\"\n"
        "[lab.config.all]\nstorage_path = \"p\"\nstorage = \"\"\nauth = \"a\"\nenv = \"e\"\n"
        "[lab.config]\ninl = { env = \"main\", storage = \"file\" }\n"
        "\"Dev Box\" = [\"main\", \"\", \"file\", \"snaps\", 1, true]\n"
        "[lab.config.extra]\nenv = \"x\"\nstorage-path = \"q\"\n[lab.config.extra.sub]\nk = 1\n");
    ASSERT_TRUE(m.lab);
    // Refers into `m`, which lives until the end of the test.
    const auto& c = m.lab->config;
    EXPECT_EQ(c.at("default"), (VelkbraxLabConfig{"main", {}, {}, {}}));
    // The fields are env, auth, storage and storage path, whatever their order in the text. The
    // empty storage string is kept as given.
    EXPECT_EQ(c.at("all"), (VelkbraxLabConfig{"e", "a", "", "p"}));
    EXPECT_EQ(c.at("inl"), (VelkbraxLabConfig{"main", {}, "file", {}}));
    // All four values are set by position, the empty one included, and the two extra elements are
    // ignored.
    EXPECT_EQ(c.at("Dev Box"), (VelkbraxLabConfig{"main", "", "file", "snaps"}));
    EXPECT_EQ(c.at("extra"), (VelkbraxLabConfig{"x", {}, {}, {}}));
    // Names keep their letter case, so looking one up in lower case finds nothing.
    EXPECT_FALSE(c.contains("dev box"));
}

} // namespace
} // namespace velkbrax
