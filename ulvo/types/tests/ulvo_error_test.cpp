#include "ulvo/errors/ulvo_error.h"

#include <memory>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace ulvo {
namespace {

struct Case {
    UlvoError error;
    std::string message;
    std::string debug;
};

// One row per variant, in declaration order, each with a carried value that shows where it goes.
std::vector<Case> all_variants() {
    using E = UlvoError;
    return {
        {E::DuplicateName("x"), "duplicate name: x", "DuplicateName(\"x\")"},
        {E::FunctionNotFound("f"), "function not found: f", "FunctionNotFound(\"f\")"},
        {E::BlockNotFound("b"), "block not found: b", "BlockNotFound(\"b\")"},
        {E::Immutable("v"), "immutable: v", "Immutable(\"v\")"},
        {E::InvalidType("t"), "invalid type: t", "InvalidType(\"t\")"},
        {E::VariableMismatch("v"), "variable id mismatch: v", "VariableMismatch(\"v\")"},
        {E::VariableNotFound("v"), "variable not found: v", "VariableNotFound(\"v\")"},
        {E::StorageFieldNotFound("s"), "storage field not found: s", "StorageFieldNotFound(\"s\")"},
        {E::RegisterNotFound("r"), "register not found: r", "RegisterNotFound(\"r\")"},
        {E::TypeMismatch("t"), "type mismatch: t", "TypeMismatch(\"t\")"},
        {E::OnlyFunction("emit"), "emit can only be used in function", "OnlyFunction(\"emit\")"},
        {E::ImportError("i"), "import error: i", "ImportError(\"i\")"},
        {E::InvalidTarget("t"), "invalid target: t", "InvalidTarget(\"t\")"},
        {E::InvalidModule("m"), "invalid module: m", "InvalidModule(\"m\")"},
        {E::InvalidArrayLength(3, 2), "array length mismatch: expected 3, actual 2",
         "InvalidArrayLength(3, 2)"},
        {E::InvalidFunction("f"), "invalid function: f", "InvalidFunction(\"f\")"},
        {E::InvalidPackage("p"), "invalid package: p", "InvalidPackage(\"p\")"},
        {E::InvalidScope("s"), "invalid scope: s", "InvalidScope(\"s\")"},
        {E::InvalidStatement("s"), "invalid statement: s", "InvalidStatement(\"s\")"},
        {E::DuplicateImport("i"), "duplicate import: i", "DuplicateImport(\"i\")"},
        {E::NotInBlock("break"), "control statement used outside of block: break",
         "NotInBlock(\"break\")"},
        {E::MissingIndex("m"), "missing index: m", "MissingIndex(\"m\")"},
        {E::InvalidArgument("x"), "invalid argument x", "InvalidArgument(\"x\")"},
        {E::InvalidFstring("f"), "invalid f-string: f", "InvalidFstring(\"f\")"},
        {E::RegisterOverflow("f"), "can't use more than 256 registers: f",
         "RegisterOverflow(\"f\")"},
        {E::ClassError("c"), "class error: c", "ClassError(\"c\")"},
        {E::EventError("e"), "event error: e", "EventError(\"e\")"},
        {E::InvalidOpcode(255), "invalid opcode byte: 255", "InvalidOpcode(255)"},
        {E::InvalidAssembly("a"), "invalid assembly instruction: a", "InvalidAssembly(\"a\")"},
        {E::NotImplemented("n"), "not implemented: n", "NotImplemented(\"n\")"},
        {E::MissingDeploy(), "missing deploy function", "MissingDeploy"},
        {E::MissingEnlist(), "missing enlist function", "MissingEnlist"},
        {E::CompilerError("c"), "compiler error: c", "CompilerError(\"c\")"},
        {E::MissingSource(), "no source files to compile", "MissingSource"},
        {E::IgnoredValue("v"), "ignoring variable for: v", "IgnoredValue(\"v\")"},
        {E::NotDispersed("a"),
         "Can't store a non-dispersable value into variable 'a': use 'disperse target <- "
         "source' statement instead of simple assignment",
         "NotDispersed(\"a\")"},
        {E::NotDispersedAppend("a"),
         "Can't append a non-dispersable value into stored variable 'a': use 'disperse "
         "append' statement",
         "NotDispersedAppend(\"a\")"},
        {E::DispersePrimitive(),
         "disperse of primitive value is not necessary, use regular assignment operator",
         "DispersePrimitive"},
        {E::DisperseAppendPrimitive(),
         "disperse is not necessary to append primitive value, use regular append",
         "DisperseAppendPrimitive"},
        {E::DispersePointer(),
         "disperse of pointer at stored value is not necessary, use regular assignment "
         "operator",
         "DispersePointer"},
        {E::DisperseIntoStorable("a"),
         "variable 'a' is declared as pointer to storable value, don't disperse into it but "
         "use regular assignment",
         "DisperseIntoStorable(\"a\")"},
        {E::VariableNotStorable("a"),
         "variable 'a' is not declared as a pointer to storable value, use 'storage' in "
         "declaration",
         "VariableNotStorable(\"a\")"},
        {E::VariableStorable("a"), "variable 'a' is declared as pointer to storable value",
         "VariableStorable(\"a\")"},
        {E::ValueNotStorable("a"),
         "variable 'a' is declared as pointer to storable, can't assign a non-storable value "
         "to it",
         "ValueNotStorable(\"a\")"},
        {E::ManifestError("m"), "manifest error: m", "ManifestError(\"m\")"},
        {E::SyntaxError("s"), "syntax error: s", "SyntaxError(\"s\")"},
        {E::MissingState("s"), "missing state: s", "MissingState(\"s\")"},
        {E::StateLoaded("s"), "state slot already borrowed: s", "StateLoaded(\"s\")"},
        {E::GatherPrimitive(),
         "gather of primitive value is not necessary, use regular assignment operator",
         "GatherPrimitive"},
        {E::GatherNotStorable(),
         "source value is not storable, remove gather and use regular assignment operator",
         "GatherNotStorable"},
        {E::GatherIntoStorable("a"),
         "variable 'a' is declared as pointer to storable value, don't gather into it but use "
         "regular assignment",
         "GatherIntoStorable(\"a\")"},
        {E::PrivateObject("o"), "object is private, add 'pub' keyword: o", "PrivateObject(\"o\")"},
        {E::InvalidUlvoVersion("9"), "invalid ULVO version: 9", "InvalidUlvoVersion(\"9\")"},
        {E::InvalidInstruction("i"), "invalid ULVO instructions: i", "InvalidInstruction(\"i\")"},
        {E::NotImplementedInUlvoVersion("0.4.0", "0.7.1"),
         "not implemented in ULVO v0.4.0, implemented in v0.7.1",
         "NotImplementedInUlvoVersion(\"0.4.0\", \"0.7.1\")"},
        {E::VersionError(VersionError::missing()), "version is missing",
         "VersionError(MissingVersion)"},
        {E::InterfaceError("interface in variable v not found"),
         "interface error: interface in variable v not found",
         "InterfaceError(\"interface in variable v not found\")"},
        {E::NotMutable("x"), "x is not mutable", "NotMutable(\"x\")"},
        {E::SlotOverflow("x"), "more than 256 one-byte positions: x", "SlotOverflow(\"x\")"},
    };
}

TEST(UlvoError, EveryVariantHasItsMessageAndDebugForm) {
    auto cases = all_variants();
    ASSERT_EQ(cases.size(), 59u);
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE(c.debug);
        // The table is in declaration order, so each row also pins the variant's ordinal.
        EXPECT_EQ(static_cast<std::size_t>(c.error.kind()), i);
        EXPECT_EQ(c.error.message(), c.message);
        EXPECT_EQ(c.error.debug(), c.debug);
        EXPECT_EQ(fmt::format("{}", c.error), c.message);
    }
}

TEST(UlvoError, CarriedTextsAreWrittenUnchanged) {
    struct TextCase {
        UlvoError error;
        std::string message;
    };
    const std::vector<TextCase> cases{
        {UlvoError::DuplicateName(""), "duplicate name: "},
        // A carried "{}" is not a placeholder.
        {UlvoError::InvalidType("{}"), "invalid type: {}"},
        {UlvoError::NotMutable("{} {}"), "{} {} is not mutable"},
        {UlvoError::ImportError("a\nb"), "import error: a\nb"},
        {UlvoError::VersionError(VersionError::invalid("9.9")), "invalid version: 9.9"},
        {UlvoError::InvalidOpcode(0), "invalid opcode byte: 0"},
        {UlvoError::InvalidArrayLength(SIZE_MAX, 0),
         "array length mismatch: expected 18446744073709551615, actual 0"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.error.message(), c.message);
    }
}

TEST(UlvoError, DebugFormEscapesTexts) {
    EXPECT_EQ(UlvoError::SyntaxError("say \"hi\"\\\n\t").debug(),
              R"(SyntaxError("say \"hi\"\\\n\t"))");
    EXPECT_EQ(UlvoError::VersionError(VersionError::invalid("x")).debug(),
              R"(VersionError(InvalidVersion("x")))");
}

TEST(UlvoError, CopyIsIndependentOfTheOriginal) {
    auto original = std::make_unique<UlvoError>(UlvoError::NotImplementedInUlvoVersion("a", "b"));
    UlvoError copy = *original;
    auto text = original->message();
    auto debug = original->debug();
    original.reset();
    EXPECT_EQ(copy.message(), text);
    EXPECT_EQ(copy.debug(), debug);
    EXPECT_EQ(copy.texts().first, "a");
}

TEST(UlvoError, WithTextBuildsTheNamedVariant) {
    auto e = UlvoError::with_text(UlvoError::Kind::InvalidTarget, "t");
    EXPECT_EQ(e, UlvoError::InvalidTarget("t"));
    EXPECT_EQ(e.text(), "t");
    EXPECT_NE(e, UlvoError::InvalidType("t"));
}

TEST(UlvoErrorDeathTest, WithTextRefusesAVariantWithoutText) {
    EXPECT_EXIT(UlvoError::with_text(UlvoError::Kind::MissingDeploy, "x"),
                testing::ExitedWithCode(101), "does not carry a text");
}

} // namespace
} // namespace ulvo
