/*
 * Pins down the text and lookup rules of the codegen output model. Signatures built by sig() turn
 * into full names, and that same text is the key with which CompiledFunctions finds a function's
 * bytecode and assembly. State mode names and field types are checked through their conversions,
 * including the exact wording of refusals.
 */
#include "ulvo/codegen/output/codegen_result.h"

#include <gtest/gtest.h>

using ulvo::Type;
using namespace ulvo::codegen;

namespace {
FunctionSignature sig(std::string path, std::string context, std::string name) {
    FunctionSignature s;
    s.path = std::move(path);
    s.context = std::move(context);
    s.name = std::move(name);
    return s;
}
} // namespace

TEST(OutputModel, FullNameWithPathKeepsTheSlash) {
    EXPECT_EQ(sig("pkg", "Token", "mint").full_name_with_path(), "pkg:Token/mint");
    // An empty context keeps its place, so the colon and the slash both stay in the name.
    EXPECT_EQ(sig("p", "", "m").full_name_with_path(), "p:/m");
}

TEST(OutputModel, CompiledFunctionsLookupsTakeTheFirstMatch) {
    CompiledFunctions fns;
    EXPECT_EQ(fns.find("pkg:Token/mint"), nullptr);
    CompiledFunction a;
    a.bytecode = {1};
    a.asm_ = {{0, "first"}};
    CompiledFunction b;
    b.bytecode = {2};
    fns.entries.push_back({sig("pkg", "Token", "mint"), a});
    // Both entries have the same signature and stay in the list, so the lookups must give a's
    // bytecode {1} and not b's {2}.
    fns.entries.push_back({sig("pkg", "Token", "mint"), b});
    ASSERT_NE(fns.find("pkg:Token/mint"), nullptr);
    EXPECT_EQ(*fns.bytecode("pkg:Token/mint"), std::vector<std::uint8_t>{1});
    EXPECT_EQ(fns.asm_("pkg:Token/mint")->at(0).second, "first");
    EXPECT_EQ(fns.find("pkg:mint"), nullptr);
    EXPECT_EQ(fns.find("pkg:Token/mint "), nullptr);
    EXPECT_EQ(fns.bytecode("pkg:/mint"), nullptr);
}

TEST(OutputModel, StateModeTexts) {
    for (auto mode :
         {StateMode::Persistent, StateMode::Ephemeral, StateMode::Logic, StateMode::Actor}) {
        EXPECT_EQ(state_mode_try_from(to_string(mode)), mode);
    }
    EXPECT_EQ(state_mode_try_from("Logic"), StateMode::Logic);
    EXPECT_EQ(state_mode_try_from("ACTOR"), StateMode::Actor);
    EXPECT_EQ(state_mode_try_from("PerSistent"), StateMode::Persistent);
    // The error quotes the input in lower case: Persist comes back as 'persist'.
    EXPECT_EQ(state_mode_try_from("Persist").error(), "invalid state qualifier 'persist'");
    EXPECT_EQ(state_mode_try_from("Persistents").error(), "invalid state qualifier 'persistents'");
    EXPECT_FALSE(state_mode_try_from("logic ").has_value());
    EXPECT_FALSE(state_mode_try_from("log").has_value());
}

TEST(OutputModel, FieldFromTypeUsesTheSyntaxTreeForm) {
    Field f = Field::from("amount", Type::U64());
    EXPECT_EQ(f.name, "amount");
    EXPECT_EQ(f.ty,
              velk::ast::VarType(velk::ast::VarType::Atomic{velk::ast::ScopedIdent::from("U64")}));
    // Ptr turns into None, not into an Atomic that names a type.
    EXPECT_EQ(Field::from("p", Type::Ptr()).ty, velk::ast::VarType(velk::ast::VarType::None{}));
}
