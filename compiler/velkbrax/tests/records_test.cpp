/*
 * Checks the manifest records and their helpers without reading TOML. `VelkBrax::new_` either
 * refuses a name or fills in the defaults for a module or a package, depending on its flag, and
 * `set_ulvo_version` then changes such a record in place. The rest pins down path reduction, the
 * display and debug texts of packages and errors, and the format names. The texts are compared
 * exactly, so a change of wording, quoting or letter case fails here.
 */
#include <gtest/gtest.h>

#include "compiler/velkbrax/velkbrax.h"

namespace velkbrax {
namespace {

TEST(NewManifest, RefusesNamesOutsideTheModuleRule) {
    // Empty, a leading digit, a hyphen, a blank, a letter outside ASCII and a dot: each breaks the
    // rule in a different way.
    for (const char* name : {"", "1abc", "my-mod", "my mod", "caf\xC3\xA9", "a.b"}) {
        auto m = VelkBrax::new_(name, false);
        ASSERT_FALSE(m) << name;
        EXPECT_EQ(m.error(), VelkbraxError(VelkbraxError::InvalidModule{name}));
    }
    // The name is checked for packages as well. With an empty name the text ends in a blank.
    EXPECT_EQ(VelkBrax::new_("", true).error().to_string(), "Invalid module name ");
    // A leading underscore is enough, and digits may follow once the first character is valid.
    for (const char* name : {"_x", "a", "Z9_", "__"}) {
        EXPECT_TRUE(VelkBrax::new_(name, false)) << name;
    }
}

TEST(NewManifest, ModuleDefaults) {
    // The mixed case is deliberate input: the module keeps `My_Mod`, while the output name below
    // becomes `my_mod`.
    auto m = VelkBrax::new_("My_Mod", false);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->file_path, "./velk.brax");
    // The folder is the file path without its last part, so `./velk.brax` gives `.`.
    EXPECT_EQ(m->folder(), ".");
    EXPECT_EQ(m->velk.version, "0.9.4");
    EXPECT_FALSE(m->package);
    EXPECT_FALSE(m->dependencies);
    ASSERT_TRUE(m->module);
    EXPECT_EQ(*m->module, (VelkbraxModule{"My_Mod", "0.0.1", {}, "", {}}));
    ASSERT_TRUE(m->target);
    // The ulvo version starts out absent, which differs from an empty string.
    EXPECT_EQ(
        *m->target,
        (VelkbraxTarget{
            "TAMSK", "ULVO", {ManifestFormat::YAML, "my_mod"}, {BinFormat::ASM, std::nullopt}}));
    ASSERT_TRUE(m->lab);
    EXPECT_EQ(m->lab->render, (VelkbraxLabRenderConfig{true, false}));
    // The size check rules out further configurations, since `at` alone would not notice them.
    ASSERT_EQ(m->lab->config.size(), 1u);
    EXPECT_EQ(m->lab->config.at("default"), (VelkbraxLabConfig{"main", {}, {}, {}}));
    EXPECT_EQ(m->lab->scripts->at("test-toggle"),
              (std::vector<std::string>{"engines", "users", "logics"}));
    EXPECT_EQ(*m->scripts, (std::map<std::string, std::string>{
                               {"test-script", "velk compile .; pwd; uname -a"}}));
}

TEST(NewManifest, PackageDefaultsAndUlvoVersion) {
    auto p = VelkBrax::new_("pkg", true);
    ASSERT_TRUE(p);
    ASSERT_TRUE(p->package);
    EXPECT_EQ(*p->package,
              (VelkbraxPackage{"pkg", "0.0.1", {}, "", {}, VelkbraxPackageTargets{{{}}, {{}}}}));
    // A package manifest has none of the module's sections.
    EXPECT_FALSE(p->module || p->target || p->lab || p->scripts);
    // The copy is taken before the call so that the whole record can be compared: without a
    // target, setting the version changes nothing and does not fail.
    const VelkBrax before = *p;
    p->set_ulvo_version("0.8.3");
    EXPECT_EQ(*p, before);

    auto m = VelkBrax::new_("m", false);
    m->set_ulvo_version("0.8.3");
    EXPECT_EQ(m->target->ulvo.version, "0.8.3");
    // The first call filled an absent version; this one replaces a version that is already set.
    m->set_ulvo_version("0.7.1");
    EXPECT_EQ(m->target->ulvo.version, "0.7.1");
}

TEST(Paths, VelkBraxPathReducesToTheFolder) {
    // The results fit this order: strip the file name from the end as often as it occurs, then the
    // trailing slashes, then turn an empty rest into `.`. So `velk.brax/velk.brax` becomes
    // `velk.brax/` and then `velk.brax`, which is kept because names are not stripped again after
    // the slashes. A backslash is no separator here and stays.
    const std::pair<const char*, const char*> cases[] = {
        {"velk.brax", "."},
        {"", "."},
        {"/", "."},
        {"proj/velk.brax", "proj"},
        {"proj/", "proj"},
        {"proj///", "proj"},
        {"proj/velk.braxvelk.brax", "proj"},
        {"proj\\velk.brax", "proj\\"},
        {"/abs/p/velk.brax", "/abs/p"},
        {"velk.brax/velk.brax", "velk.brax"},
    };
    for (const auto& [in, out] : cases) {
        EXPECT_EQ(velk_brax_path(in), out) << in;
    }
}

TEST(Packages, PathAndDebugForms) {
    const PackageType kinds[] = {{PackageType::Kind::Local, "pkg"},
                                 {PackageType::Kind::External, "pkg"},
                                 {PackageType::Kind::Standard, "pkg"}};
    for (const auto& k : kinds) {
        // The kind does not influence the path; it shows up only in the debug form.
        EXPECT_EQ(k.to_path_buf(), std::filesystem::path("pkg"));
    }
    EXPECT_EQ(kinds[1].debug(), "External(\"pkg\")");
    EXPECT_EQ((Package{"std", kinds[2]}).debug(),
              "Package { name: \"std\", path: Standard(\"pkg\") }");
}

TEST(Errors, DisplayTexts) {
    // An empty list of lexical errors gives an empty text. Several are each put in quotes and
    // joined by a comma and a blank, with line breaks left unescaped.
    const std::pair<VelkbraxError, const char*> cases[] = {
        {VelkbraxError::FormatError{"bad"}, "Error in velk.brax format: bad"},
        {VelkbraxError::MissingModule{}, "Missing [module] section in velk.brax file"},
        {VelkbraxError::NoFiles{"m"}, "No files found for module m"},
        {VelkbraxError::ReadError{"p", "gone"}, "Read error `p`: gone"},
        {VelkbraxError::WriteError{"p", "full"}, "Write error `p`: full"},
        {VelkbraxError::CyclicDependency{"a/velk.brax", "b"},
         "Cyclic dependency detected in velk.brax file a/velk.brax, dependency b"},
        {VelkbraxError::InvalidModule{"x-y"}, "Invalid module name x-y"},
        {VelkbraxError::FileExists{"./velk.brax"}, "File exists: ./velk.brax"},
        {VelkbraxError::LexicalErrors{}, ""},
        {VelkbraxError::LexicalErrors{
             {{"a.velk", LexicalError::invalid_token("@")}, {"b.velk", LexicalError::eof()}}},
         "\"a.velk: invalid token: @\", \"b.velk: end of file\""},
        // A grammar error's lines stay as they are; the caller splits them.
        {VelkbraxError::LexicalErrors{
             {{"c.velk", LexicalError::parser_error("Unrecognized EOF\nExpected one of x")}}},
         "\"c.velk: Unrecognized EOF\nExpected one of x\""},
    };
    for (const auto& [error, text] : cases) {
        EXPECT_EQ(error.to_string(), text);
    }
}

TEST(Errors, DebugForms) {
    // A variant without data prints its bare name, without parentheses.
    EXPECT_EQ(VelkbraxError(VelkbraxError::MissingModule{}).debug(), "MissingModule");
    EXPECT_EQ(VelkbraxError(VelkbraxError::ReadError{"a\"b", "x"}).debug(),
              "ReadError(\"a\\\"b\", \"x\")");
    EXPECT_EQ(VelkbraxError(VelkbraxError::LexicalErrors{}).debug(), "LexicalErrors([])");
    // Unlike the display text, the debug form escapes quotes and line breaks, so the break in
    // `one\ntwo` stays on one line.
    EXPECT_EQ(
        VelkbraxError(
            VelkbraxError::LexicalErrors{{{"a.velk", LexicalError::parser_error("one\ntwo")},
                                          {"b.velk", LexicalError::invalid_dedent()}}})
            .debug(),
        "LexicalErrors([ErrorWithFile { file_name: \"a.velk\", err: ParserError(\"one\\ntwo\") }, "
        "ErrorWithFile { file_name: \"b.velk\", err: InvalidDedent }])");
}

TEST(Errors, ErrorWithFileEquality) {
    const ErrorWithFile base{"a.velk", LexicalError::parser_error("x")};
    EXPECT_EQ(base, (ErrorWithFile{"a.velk", LexicalError::parser_error("x")}));
    // The first differs from `base` in the file name, the second in the message and the third in
    // the kind of error alone, with the same text `x`.
    const ErrorWithFile others[] = {
        {"b.velk", LexicalError::parser_error("x")},
        {"a.velk", LexicalError::parser_error("y")},
        {"a.velk", LexicalError::invalid_token("x")},
        {"a.velk", LexicalError::no_ending(U'"')},
        {"a.velk", LexicalError::version_error(ulvo::VersionError::missing())},
    };
    for (const auto& other : others) {
        EXPECT_NE(base, other) << other.debug();
    }
    // Both are the same kind, so the character they carry has to take part in the comparison.
    EXPECT_NE((ErrorWithFile{"a.velk", LexicalError::no_ending(U'"')}),
              (ErrorWithFile{"a.velk", LexicalError::no_ending(U'\'')}));
}

TEST(Formats, TextsAndCommandLineValues) {
    // Letter case depends on the function: `display` gives lower case and `to_text` upper case.
    // The command line takes `hex` but not `HEX`, while the manifest text takes `ZORN` but not
    // `Json`.
    EXPECT_EQ(display(ManifestFormat::YAML), "yaml");
    EXPECT_EQ(display(ManifestFormat::JSON), "json");
    EXPECT_EQ(display(ManifestFormat::ZORN), "zorn");
    EXPECT_EQ(to_text(BinFormat::HEX), "HEX");
    EXPECT_EQ(bin_format_from_cli("hex"), BinFormat::HEX);
    EXPECT_EQ(bin_format_from_cli("HEX"), std::nullopt);
    EXPECT_EQ(bin_format_from_cli("Bin"), std::nullopt);
    EXPECT_EQ(manifest_format_from_text("ZORN"), ManifestFormat::ZORN);
    EXPECT_EQ(manifest_format_from_text("Json"), std::nullopt);
}

} // namespace
} // namespace velkbrax
