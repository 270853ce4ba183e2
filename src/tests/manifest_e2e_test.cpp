// velklang manifest as a whole process on a fixture manifest.
#include <gtest/gtest.h>

#include "src/tests/run_velklang.h"

using namespace velk_e2e;

namespace {

// Some tests hand this path to runs that start in a scratch folder, so VELK_SOURCE_DIR has to be
// absolute for them to find the fixture.
const fs::path kFixture = fs::path(VELK_SOURCE_DIR) / "src/tests/fixtures/counter.json";

// The fixture's zorn hex, as `manifest` prints it after "0x".
std::string fixture_hex() {
    // The checks are EXPECT, not ASSERT, because an ASSERT returns without a value and so cannot
    // be used in a function that returns a string. The value is computed afresh by each call, one
    // process run per call, and substr needs at least two characters of output or it throws.
    Outcome r = velklang("manifest " + shell_word(kFixture.string()));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.rfind("0x", 0), 0u);
    return r.out.substr(2);
}

} // namespace

TEST(E2eManifest, PrintsZornHexWithoutLineFeed) {
    const std::string hex = fixture_hex();
    EXPECT_FALSE(hex.empty());
    // A line feed is no hex digit, so this one search rules out a trailing line end as well as
    // upper-case digits and a second "0x".
    EXPECT_EQ(hex.find_first_not_of("0123456789abcdef"), std::string::npos);
}

// The extension is matched without regard to case, and zorn text is accepted with or without "0x"
// and with a final line feed. Whatever the form, the printed hex must be that of the fixture.
TEST(E2eManifest, InputForms) {
    TempDir dir("manifest_in");
    const std::string hex = fixture_hex();
    put(dir.path / "CAPS.JSON", slurp(kFixture));
    put(dir.path / "bare.zorn", hex);
    put(dir.path / "prefixed.ZoRn", "0x" + hex + "\n");
    Outcome yaml = velklang("manifest convert " + shell_word(kFixture.string()) + " -f yaml");
    ASSERT_EQ(yaml.status, 0) << yaml.err;
    // A search by rfind from position 0 can match only at the very start, so this is a prefix
    // test.
    EXPECT_EQ(yaml.out.rfind("syntax: 1\nengine:\n", 0), 0u) << yaml.out;
    put(dir.path / "m.yaml", yaml.out);
    put(dir.path / "m.YML", yaml.out);
    for (const char* name : {"CAPS.JSON", "bare.zorn", "prefixed.ZoRn", "m.yaml", "m.YML"}) {
        Outcome r = velklang("manifest " + shell_word((dir.path / name).string()));
        EXPECT_EQ(r.status, 0) << name << ": " << r.err;
        EXPECT_EQ(r.out, "0x" + hex) << name;
    }
}

TEST(E2eManifest, ConvertsBetweenFormatsAndCodeForms) {
    TempDir dir("manifest_conv");
    const std::string in = shell_word(kFixture.string());
    // To zorn and back to JSON.
    Outcome zorn = velklang("manifest convert " + in + " -f zorn");
    ASSERT_EQ(zorn.status, 0) << zorn.err;
    // A conversion to zorn prints the bare digits, whereas plain `manifest` puts "0x" before them;
    // fixture_hex has already cut that off.
    EXPECT_EQ(zorn.out, fixture_hex());
    put(dir.path / "m.zorn", zorn.out);
    Outcome json = velklang("manifest convert " + shell_word((dir.path / "m.zorn").string()) +
                            " --fileform json");
    ASSERT_EQ(json.status, 0) << json.err;
    EXPECT_EQ(json.out.rfind("{\n  \"syntax\": 1,\n", 0), 0u) << json.out;
    EXPECT_NE(json.out.back(), '\n');
    // A yml input with only a code form gives YAML, so the output must end in yaml.
    put(dir.path / "m.yml", velklang("manifest convert " + in + " -f yaml").out);
    // The run starts in the scratch folder, so the bare names resolve there. Here "yml" is good
    // enough as an input extension but is refused for output, while the next run succeeds with
    // "hex.yaml".
    Outcome yml = velklang("manifest convert m.yml -c hex -o m.yml", "", dir.path);
    EXPECT_EQ(yml.err, "Error: Output file extension does not match selected format\n");
    Outcome hex_yaml = velklang("manifest convert m.yml -c hex -o hex.yaml", "", dir.path);
    ASSERT_EQ(hex_yaml.status, 0) << hex_yaml.err;
    // These are the same five bytes that the bin case below lists in decimal: 0x72 is 114, then 1,
    // 2, 3 and 0.
    EXPECT_NE(slurp(dir.path / "hex.yaml").find("hex: '0x7201020300'"), std::string::npos);
    // Only a code form given: the output keeps the input's format (zorn here).
    Outcome asm_zorn =
        velklang("manifest convert " + shell_word((dir.path / "m.zorn").string()) + " -c asm");
    ASSERT_EQ(asm_zorn.status, 0) << asm_zorn.err;
    EXPECT_EQ(asm_zorn.out.find_first_not_of("0123456789abcdef"), std::string::npos);
    // The digits differ although the manifest is the same, so the zorn encoding records which code
    // form was used.
    EXPECT_NE(asm_zorn.out, zorn.out);

    // The order of the cases matters: bin must come last, because the check after the loop expects
    // the final file to give the fixture's own zorn, and that zorn depends on the code form.
    struct Case {
        const char* form;
        std::string executes;
    } forms[] = {
        {"asm", "\"asm\": [\n            \"ADD $1 $2 $3\",\n            \"TERM\"\n          ]"},
        {"hex", "\"hex\": \"0x7201020300\""},
        {"bin", "\"bin\": [\n            114,\n            1,\n            2,\n            3,\n"
                "            0\n          ]"},
    };
    std::string previous = kFixture.string();
    for (const auto& c : forms) {
        // Each form is converted from the previous one, through a written file.
        const fs::path out = dir.path / (std::string(c.form) + ".json");
        Outcome r = velklang("manifest convert " + shell_word(previous) + " -c " + c.form + " -o " +
                             shell_word(out.string()));
        ASSERT_EQ(r.status, 0) << c.form << ": " << r.err;
        EXPECT_EQ(r.out, "") << c.form;
        const std::string text = slurp(out);
        // The expected text includes line breaks and indentation, so the layout of the JSON is
        // checked along with the values.
        EXPECT_NE(text.find(c.executes), std::string::npos) << c.form << ": " << text;
        // This makes the chain fixture, asm.json, hex.json, bin.json, so a loss in one step
        // carries through to the final comparison.
        previous = out.string();
    }
    // Back in its own form the fixture converts to the same zorn as it started with.
    Outcome again = velklang("manifest " + shell_word(previous));
    EXPECT_EQ(again.out, "0x" + fixture_hex());
}

// Every failure writes one "Error: " line to standard error, nothing to standard output, and
// leaves the disk as it was.
TEST(E2eManifest, FailuresLeaveTheDiskUnchanged) {
    TempDir dir("manifest_fail");
    put(dir.path / "m.json", slurp(kFixture));
    // The text is 13 characters long and stops after the comma, which is why the expected message
    // names column 13.
    put(dir.path / "bad.json", "{\"syntax\": 1,");
    // The position in the expected message counts from after "0x", so the first z is at 0.
    put(dir.path / "bad.zorn", "0xzz");
    put(dir.path / "odd.zorn", "abc");
    put(dir.path / "m.txt", "x");
    put(dir.path / "m", "x");
    // A plain file used as a parent folder gives "Not a directory", while a parent that does not
    // exist gives "No such file or directory".
    put(dir.path / "plain", "not a folder");
    // Taken after all inputs are written, this holds the sorted entry names, so an output or
    // temporary file left by a failed run shows as a difference.
    const auto before = listing(dir.path);
    // The arguments go to the shell unquoted and are split into words there. "m." does not exist
    // yet gets the format error, so the name is judged before the file is opened. An output
    // extension must match in case too: out.JSON is refused for json.
    struct Case {
        std::string args;
        std::string err;
    } cases[] = {
        {"", "Error: Invalid combination of manifest command and input\n"},
        {"artifact", "Error: Invalid combination of manifest command and input\n"},
        // Refused before either file is looked at.
        {"nothere.json convert nothere.zorn -f json",
         "Error: Invalid combination of manifest command and input\n"},
        {"m", "Error: Input file has no extension\n"},
        {".json", "Error: Input file has no extension\n"},
        {"m.txt", "Error: Unsupported file format\n"},
        {"m.", "Error: Unsupported file format\n"},
        {"nothere.json", "Error: No such file or directory\n"},
        {"nothere.zorn", "Error: No such file or directory\n"},
        {"bad.json", "Error: EOF while parsing a value at line 1 column 13\n"},
        {"bad.zorn", "Error: error parsing Zorn buffer: Invalid character 'z' at position 0\n"},
        {"odd.zorn", "Error: error parsing Zorn buffer: Odd number of digits\n"},
        {"convert m.json",
         "Error: format flag or codeformat flag must be used with `manifest convert`\n"},
        {"convert m.json -f json -o out.JSON",
         "Error: Output file extension does not match selected format\n"},
        {"convert m.json -c hex -o out.zorn",
         "Error: Output file extension does not match selected format\n"},
        {"convert m.json -f zorn -o out",
         "Error: Output file extension does not match selected format\n"},
        {"convert m.json -f json -o missing/out.json", "Error: No such file or directory\n"},
        {"convert m.json -f json -o plain/out.json", "Error: Not a directory\n"},
    };
    for (const auto& c : cases) {
        Outcome r = velklang("manifest " + c.args, "", dir.path);
        EXPECT_EQ(r.status, 1) << c.args;
        EXPECT_EQ(r.out, "") << c.args;
        EXPECT_EQ(r.err, c.err) << c.args;
        EXPECT_EQ(listing(dir.path), before) << c.args;
    }
}

// Nesting past the bound is refused while the YAML is parsed, even in a key the manifest
// does not know; the bound lies far above what a manifest's own values may nest.
TEST(E2eManifest, DeepYamlNestingIsRefused) {
    TempDir dir("manifest_deep");
    const std::string yaml =
        velklang("manifest convert " + shell_word(kFixture.string()) + " -f yaml").out;
    // The nested key is put in front of this text, which works only if it starts directly with a
    // root-level key.
    ASSERT_EQ(yaml.rfind("syntax: 1\n", 0), 0u) << yaml;
    auto repeat = [](int n, const std::string& text) {
        std::string out;
        for (int i = 0; i < n; ++i) {
            out += text;
        }
        return out;
    };
    // An unknown first key holding the nesting; with the root mapping, `levels` + 1 deep.
    auto flow = [&](int levels, bool closed) {
        // The key "deep: " takes 6 columns, so the 512th bracket stands at column 6 + 512 = 518.
        // The unclosed text of 4000 brackets fails at that same column, which shows that parsing
        // stops at the bound and does not run on to the missing end.
        return "deep: " + repeat(levels, "[") + (closed ? repeat(levels, "]") : "") + "\n" + yaml;
    };
    auto maps = [&](int levels) {
        // Each level takes 4 columns, so the 512th brace stands at 6 + 511 * 4 + 1 = 2051.
        return "deep: " + repeat(levels, "{a: ") + "1" + repeat(levels, "}") + "\n" + yaml;
    };
    auto block = [&](int levels) { return "deep:\n  " + repeat(levels, "- ") + "1\n" + yaml; };
    struct Case {
        std::string what;
        std::string text;
        std::string err; // empty: converts
    } cases[] = {
        {"511 sequences", flow(511, true), ""},
        {"511 mappings", maps(511), ""},
        {"511 block sequences", block(511), ""},
        {"512 sequences", flow(512, true),
         "Error: recursion limit exceeded at line 1 column 518\n"},
        {"4000 open sequences", flow(4000, false),
         "Error: recursion limit exceeded at line 1 column 518\n"},
        {"512 mappings", maps(512), "Error: recursion limit exceeded at line 1 column 2051\n"},
        {"512 block sequences", block(512),
         "Error: recursion limit exceeded at line 2 column 1025\n"},
    };
    for (const auto& c : cases) {
        put(dir.path / "in.yaml", c.text);
        Outcome r = velklang("manifest convert in.yaml -f json -o out.json", "", dir.path);
        EXPECT_EQ(r.out, "") << c.what;
        if (c.err.empty()) {
            EXPECT_EQ(r.status, 0) << c.what << ": " << r.err;
            // The unknown key must leave no trace: the converted file has to give the fixture's
            // hex.
            EXPECT_EQ(velklang("manifest out.json", "", dir.path).out, "0x" + fixture_hex())
                << c.what;
            // Removing the output lets the listing check below serve both branches, and keeps a
            // leftover from hiding what a later case writes.
            fs::remove(dir.path / "out.json");
        } else {
            EXPECT_EQ(r.status, 1) << c.what;
            EXPECT_EQ(r.err, c.err) << c.what;
        }
        EXPECT_EQ(listing(dir.path), std::vector<std::string>{"in.yaml"}) << c.what;
    }
}

TEST(E2eManifest, ConvertReplacesAnExistingOutput) {
    TempDir dir("manifest_replace");
    put(dir.path / "out.zorn", "old text that is longer than nothing");
    Outcome r = velklang(
        "manifest convert " + shell_word(kFixture.string()) + " -f zorn -o out.zorn", "", dir.path);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(slurp(dir.path / "out.zorn"), fixture_hex());
    // The listing also shows that no temporary file stays beside the replaced output.
    EXPECT_EQ(listing(dir.path), std::vector<std::string>{"out.zorn"});
}

TEST(E2eManifest, ArtifactHexEndsWithLineFeed) {
    Outcome r = velklang("manifest " + shell_word(kFixture.string()) + " artifact");
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_GE(r.out.size(), 2u);
    EXPECT_EQ(r.out.back(), '\n');
    // The first character that is not a hex digit must be the last one, so there is exactly one
    // line feed and only digits before it.
    EXPECT_EQ(r.out.find_first_not_of("0123456789abcdef"), r.out.size() - 1);
    // Its JSON and zorn forms give the same artifact.
    TempDir dir("manifest_artifact");
    put(dir.path / "m.zorn", fixture_hex());
    EXPECT_EQ(velklang("manifest m.zorn artifact", "", dir.path).out, r.out);

    // A manifest the artifact cannot carry is refused with the conversion's error.
    std::string text = slurp(kFixture);
    // The 9 is the length of "dynamic" with its two quotes. Only the first occurrence changes, and
    // the fixture must contain one, or replace throws.
    text.replace(text.find("\"dynamic\""), 9, "\"bogus\"");
    put(dir.path / "bad.json", text);
    Outcome bad = velklang("manifest bad.json artifact", "", dir.path);
    EXPECT_EQ(bad.status, 1);
    EXPECT_EQ(bad.out, "");
    EXPECT_EQ(bad.err, "Error: invalid type: invalid routine mode 'bogus'\n");
}

// Every input format converts to every output format, through written files, and each
// result reads back as the fixture's manifest.
TEST(E2eManifest, ConvertsBetweenEveryPairOfFormats) {
    TempDir dir("manifest_pairs");
    const std::string hex = fixture_hex();
    put(dir.path / "in.json", slurp(kFixture));
    put(dir.path / "in.yaml", velklang("manifest convert in.json -f yaml", "", dir.path).out);
    // The zorn input is written without "0x", the form that a conversion to zorn prints.
    put(dir.path / "in.zorn", hex);
    for (const std::string from : {"json", "yaml", "zorn"}) {
        // Pairs of the same format are included, making nine conversions in all.
        for (const std::string to : {"json", "yaml", "zorn"}) {
            // Names such as json_to.yaml end in the extension that the chosen format demands and
            // never overwrite the three inputs.
            const std::string out = from + "_to." + to;
            Outcome r =
                velklang("manifest convert in." + from + " -f " + to + " -o " + out, "", dir.path);
            ASSERT_EQ(r.status, 0) << out << ": " << r.err;
            EXPECT_EQ(r.out, "") << out;
            EXPECT_EQ(velklang("manifest " + out, "", dir.path).out, "0x" + hex) << out;
            // Printed and written forms are the same text.
            EXPECT_EQ(velklang("manifest convert in." + from + " -f " + to, "", dir.path).out,
                      slurp(dir.path / out))
                << out;
        }
    }
}
