/*
 * Compares the text that to_toml writes with literal strings, so blank lines, key order and
 * quoting are all pinned to the character. Manifests come from VelkBrax::new_ for the full layouts
 * and from a bare one-section manifest where a single section is of interest. Sections and
 * dependencies run through tables of named cases, and the name is printed when a case fails. The
 * string and round-trip tests also feed the written text to VelkBrax::try_from, which holds writer
 * and reader to the same rules.
 */
#include <gtest/gtest.h>

#include "compiler/velkbrax/velkbrax.h"

namespace velkbrax {
namespace {

// Full text of a new module, with one blank line between sections. `[target]` has a header because
// `os` and `arch` are its own lines, while `lab` has nothing but sub-tables and so gets no `[lab]`
// line.
constexpr const char* kDemo = "[velk]\n"
                              "version = \"0.9.4\"\n"
                              "\n"
                              "[module]\n"
                              "name = \"Demo\"\n"
                              "version = \"0.0.1\"\n"
                              "license = []\n"
                              "repository = \"\"\n"
                              "authors = []\n"
                              "\n"
                              "[target]\n"
                              "os = \"TAMSK\"\n"
                              "arch = \"ULVO\"\n"
                              "\n"
                              "[target.tamsk]\n"
                              "format = \"YAML\"\n"
                              "output = \"demo\"\n"
                              "\n"
                              "[target.ulvo]\n"
                              "format = \"ASM\"\n"
                              "\n"
                              "[lab.render]\n"
                              "big_int_as_hex = true\n"
                              "bytes_as_hex = false\n"
                              "\n"
                              "[lab.config.default]\n"
                              "env = \"main\"\n"
                              "\n"
                              "[lab.scripts]\n"
                              "test-toggle = [\"engines\", \"users\", \"logics\"]\n"
                              "\n"
                              "[scripts]\n"
                              "test-script = \"velk compile .; pwd; uname -a\"\n";

// Sets just the one section that the reader requires, so whatever follows its two lines comes from
// the field a test fills in.
VelkBrax velk_only() {
    VelkBrax m;
    m.velk.version = "1";
    return m;
}

TEST(Writer, NewModuleIsTheFixedLayout) {
    auto m = VelkBrax::new_("Demo", false);
    ASSERT_TRUE(m);
    EXPECT_EQ(to_toml(*m), kDemo);

    m->set_ulvo_version("0.8.3");
    std::string expected = kDemo;
    // This line occurs once in kDemo, since the other `format` is YAML. Inserting right after it
    // expects the version as the last line of `[target.ulvo]`, before the blank line.
    const std::string at = "format = \"ASM\"\n";
    expected.insert(expected.find(at) + at.size(), "version = \"0.8.3\"\n");
    EXPECT_EQ(to_toml(*m), expected);
}

TEST(Writer, SectionsAndHeaders) {
    auto package = VelkBrax::new_("p", true);
    struct Case {
        const char* what;
        VelkBrax manifest;
        const char* text;
    };
    VelkBrax targets_empty = *package;
    // A package from new_ has two empty lists that are written as `[]`; here the lists are unset,
    // so the header stands alone.
    targets_empty.package->targets = VelkbraxPackageTargets{};
    VelkBrax config_empty = velk_only();
    // An empty `config` still needs its header, because the reader refuses a `lab` without that
    // key. Scripts that are set but empty also keep a header, unlike scripts that are not set.
    config_empty.lab = VelkbraxLab{{false, true}, {}, std::nullopt};
    config_empty.scripts = std::map<std::string, std::string>{};
    VelkBrax named = velk_only();
    // The map sorts its names, so `default` is written first although it is listed second. The
    // blank in `my env` forces quotes, and its unset `auth` and `storage_path` leave no line.
    named.lab = VelkbraxLab{{true, true},
                            {{"my env", {"e", std::nullopt, "file", std::nullopt}},
                             {"default", {"main", "a", "b", "c"}}},
                            std::nullopt};
    const Case cases[] = {
        {"velk alone", velk_only(), "[velk]\nversion = \"1\"\n"},
        {"new package", *package,
         "[velk]\nversion = \"0.9.4\"\n\n[package]\nname = \"p\"\nversion = \"0.0.1\"\n"
         "license = []\nrepository = \"\"\nauthors = []\n\n[package.targets]\nsupported = []\n"
         "unsupported = []\n"},
        {"targets without lists", targets_empty,
         "[velk]\nversion = \"0.9.4\"\n\n[package]\nname = \"p\"\nversion = \"0.0.1\"\n"
         "license = []\nrepository = \"\"\nauthors = []\n\n[package.targets]\n"},
        {"empty config and scripts", config_empty,
         "[velk]\nversion = \"1\"\n\n[lab.render]\nbig_int_as_hex = false\nbytes_as_hex = true\n"
         "\n[lab.config]\n\n[scripts]\n"},
        {"config names and optional keys", named,
         "[velk]\nversion = \"1\"\n\n[lab.render]\nbig_int_as_hex = true\nbytes_as_hex = true\n"
         "\n[lab.config.default]\nenv = \"main\"\nauth = \"a\"\nstorage = \"b\"\n"
         "storage_path = \"c\"\n\n[lab.config.\"my env\"]\nenv = \"e\"\nstorage = \"file\"\n"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(to_toml(c.manifest), c.text) << c.what;
    }
}

TEST(Writer, Dependencies) {
    using T = TomlValue::Table;
    using A = TomlValue::Array;
    struct Case {
        const char* what;
        std::optional<T> deps;
        // Text expected after the `[velk]` section. Plain values come before sub-tables, as a line
        // below `[dependencies.a]` would belong to that table: `z` is therefore written ahead of
        // `a`. An array mixing numbers and tables has to stay inline.
        const char* tail;
    };
    const Case cases[] = {
        {"absent", std::nullopt, ""},
        {"empty", T{}, "\n[dependencies]\n"},
        {"table entry after lines",
         T{{"a", TomlValue{T{{"path", TomlValue{std::string("../a")}}}}},
           {"z", TomlValue{std::int64_t{3}}}},
         "\n[dependencies]\nz = 3\n\n[dependencies.a]\npath = \"../a\"\n"},
        {"only tables: no own header", T{{"a", TomlValue{T{{"v", TomlValue{true}}}}}},
         "\n[dependencies.a]\nv = true\n"},
        {"array of tables",
         T{{"list", TomlValue{A{TomlValue{T{{"x", TomlValue{1.0}}}}, TomlValue{T{}}}}}},
         "\n[[dependencies.list]]\nx = 1.0\n\n[[dependencies.list]]\n"},
        {"empty array and scalars",
         T{{"e", TomlValue{A{}}},
           {"f", TomlValue{2.5}},
           {"d", TomlValue{TomlDatetime{"1979-05-27T07:32:00Z"}}},
           {"m", TomlValue{A{TomlValue{std::int64_t{1}}, TomlValue{T{{"k", TomlValue{false}}}}}}}},
         "\n[dependencies]\nd = 1979-05-27T07:32:00Z\ne = []\nf = 2.5\nm = [1, { k = false }]\n"},
    };
    for (const auto& c : cases) {
        VelkBrax m = velk_only();
        m.dependencies = c.deps;
        EXPECT_EQ(to_toml(m), std::string("[velk]\nversion = \"1\"\n") + c.tail) << c.what;
    }
}

TEST(Writer, StringAndKeyForms) {
    // The form depends on what the value holds: a double quote or backslash leads to single
    // quotes, a line feed to a multi-line form, and a control character or a mix that fits no
    // literal to escapes. In the fourth case the first of the four closing quotes belongs to the
    // value.
    const std::pair<std::string, std::string> values[] = {
        {"plain", "\"plain\""},
        {"say \"hi\"", "'say \"hi\"'"},
        {"back\\slash", "'back\\slash'"},
        {"it's \"q\"", "\"\"\"\nit's \"q\"\"\"\""},
        {"'''\"\"\"\\", "\"'''\\\"\\\"\\\"\\\\\""},
        {"two\nlines", "\"\"\"\ntwo\nlines\"\"\""},
        {"a\\b\nc'", "'''\na\\b\nc''''"},
        {"bell\x07", "\"bell\\u0007\""},
        {"tab\there", "\"tab\there\""},
        {"\xC3\xA9t\xC3\xA9", "\"\xC3\xA9t\xC3\xA9\""},
    };
    for (const auto& [value, written] : values) {
        VelkBrax m = velk_only();
        m.scripts = std::map<std::string, std::string>{{"s", value}};
        EXPECT_EQ(to_toml(m), "[velk]\nversion = \"1\"\n\n[scripts]\ns = " + written + "\n")
            << value;
        // Whatever form is chosen, the text reads back.
        auto back = VelkBrax::try_from(to_toml(m));
        // Must be an ASSERT, because the next line reads through `back`, which holds no manifest
        // after a failure.
        ASSERT_TRUE(back) << back.error().to_string();
        EXPECT_EQ(back->scripts->at("s"), value);
    }
    // Letters, digits, `-` and `_` can stay bare. An empty key needs quotes, and TOML has no
    // multi-line keys, so one with both kinds of quote is escaped.
    const std::pair<std::string, std::string> keys[] = {
        {"a-b_C9", "a-b_C9"},     {"my env", "\"my env\""},     {"", "\"\""},
        {"q\"uote", "'q\"uote'"}, {"both'\"", "\"both'\\\"\""},
    };
    for (const auto& [key, written] : keys) {
        VelkBrax m = velk_only();
        m.scripts = std::map<std::string, std::string>{{key, "x"}};
        EXPECT_EQ(to_toml(m), "[velk]\nversion = \"1\"\n\n[scripts]\n" + written + " = \"x\"\n");
    }
}

TEST(Writer, RoundTrip) {
    auto m = VelkBrax::new_("Demo", false);
    m->set_ulvo_version("0.8.3");
    m->lab->config.emplace("dev box", VelkbraxLabConfig{"dev", "tok", "file", "/tmp/s"});
    m->dependencies = TomlValue::Table{
        {"nested", TomlValue{TomlValue::Table{
                       {"deep", TomlValue{TomlValue::Table{{"n", TomlValue{std::int64_t{-4}}}}}}}}},
        {"when", TomlValue{TomlDatetime{"1979-05-27"}}},
        {"arr", TomlValue{TomlValue::Array{TomlValue{TomlValue::Table{{"a", TomlValue{true}}}}}}}};
    // The path is not part of the written text, so it is cleared before the whole objects are
    // compared.
    m->file_path.clear();
    auto back = VelkBrax::try_from(to_toml(*m));
    ASSERT_TRUE(back) << back.error().to_string();
    EXPECT_EQ(*back, *m);

    auto p = VelkBrax::new_("pkg", true);
    p->file_path.clear();
    EXPECT_EQ(*VelkBrax::try_from(to_toml(*p)), *p);
}

} // namespace
} // namespace velkbrax
