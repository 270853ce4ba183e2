#include "ulvo/types/ids.h"
#include "ulvo/common/ptr.h"

#include <unordered_map>

#include <fmt/format.h>
#include <gtest/gtest.h>

using namespace ulvo;

TEST(StorageContext, PrefixesNameThePlace) {
    struct Case {
        StorageContext context;
        const char* prefix;
    } cases[] = {
        {StorageContext::Persistent(), "_STORAGEVAR#"},
        {StorageContext::Ephemeral(), "_STORAGEVAR#"},
        {StorageContext::InterfaceLogic(VariableId(5)), "_STORAGEVAR#LOGIC#_5_"},
        {StorageContext::InterfaceActor(VariableId(5)), "_STORAGEVAR#ACTOR#_5_"},
        {StorageContext::InterfaceLogic(VariableId(1)), "_STORAGEVAR#LOGIC#_1_"},
        {StorageContext::InterfaceLogic(VariableId(10)), "_STORAGEVAR#LOGIC#_10_"},
        {StorageContext::InterfaceLogic(VariableId(0)), "_STORAGEVAR#LOGIC#_0_"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.context.prefix(), c.prefix) << c.context.debug();
}

TEST(StorageContext, DisplayAndDebugForms) {
    EXPECT_EQ(StorageContext::Persistent().to_string(), "persistent");
    EXPECT_EQ(StorageContext::Ephemeral().to_string(), "ephemeral");
    EXPECT_EQ(StorageContext::InterfaceLogic(VariableId(3)).to_string(), "extern");
    EXPECT_EQ(StorageContext::InterfaceActor(VariableId(3)).to_string(), "extern");
    EXPECT_EQ(fmt::format("{}", StorageContext::InterfaceActor(VariableId(3))), "extern");
    EXPECT_EQ(StorageContext::InterfaceActor(VariableId(3)).debug(),
              "InterfaceActor(VariableId(3))");
    EXPECT_EQ(StorageContext::Ephemeral().debug(), "Ephemeral");
    // Same variable, different side: different places.
    EXPECT_NE(StorageContext::InterfaceLogic(VariableId(3)),
              StorageContext::InterfaceActor(VariableId(3)));
}

TEST(Identifiers, DisplayAndDebugForms) {
    EXPECT_EQ(fmt::format("{}", TypedefId(2)), "TypedefId(2)");
    EXPECT_EQ(fmt::format("{}", InterfaceId(2)), "2");
    EXPECT_EQ(fmt::format("{}", VariableId(2)), "2");
    EXPECT_EQ(fmt::format("{}", Slot(2)), "2");
    EXPECT_EQ(fmt::format("{}", RegisterId(4)), "4");
    EXPECT_EQ(fmt::format("block not found: {}", BlockId(7)), "block not found: BlockId(7)");
    EXPECT_EQ(RegisterId(4).debug(), "RegisterId(4)");
    EXPECT_EQ(Slot(255).debug(), "Slot(255)");
    EXPECT_EQ(MethodId(1).debug(), "MethodId(1)");
}

TEST(Identifiers, AreKeysComparedByNumber) {
    std::unordered_map<ClassId, int> classes{{ClassId(1), 10}, {ClassId(2), 20}};
    EXPECT_EQ(classes.at(ClassId(2)), 20);
    EXPECT_LT(LabelId(1), LabelId(2));
    EXPECT_EQ(FunctionId(9), FunctionId(9));
}

TEST(Ptr, DebugForms) {
    struct Case {
        Ptr ptr;
        const char* debug;
    } cases[] = {
        {Ptr::Variable(VariableId(1)), "Variable(VariableId(1))"},
        {Ptr::Label(LabelId(3)), "Label(LabelId(3))"},
        {Ptr::Constant(5), "Constant(5)"},
        {Ptr::TypeDef(TypedefId(2)), "TypeDef(TypedefId(2))"},
        {Ptr::Identifier(300), "Identifier(300)"},
        {Ptr::Routine("pkg:/main"), "Routine(\"pkg:/main\")"},
        {Ptr::Routine("a\"b\\c\td\n"), "Routine(\"a\\\"b\\\\c\\td\\n\")"},
        {Ptr::Class(ClassId(0)), "Class(ClassId(0))"},
        {Ptr::Event(EventId(4)), "Event(EventId(4))"},
        {Ptr::Interface(InterfaceId(6)), "Interface(InterfaceId(6))"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.ptr.debug(), c.debug);
}

TEST(Ptr, CopiesOwnTheirText) {
    Ptr a = Ptr::Routine("/f");
    Ptr b = a;
    b = Ptr::Routine("/g");
    EXPECT_EQ(a.routine(), "/f");
    EXPECT_NE(a, b);
    EXPECT_NE(Ptr::Constant(1), Ptr::Identifier(1));
}

TEST(Ptr, AddressOfIdentifierOnly) {
    EXPECT_EQ(Ptr::Identifier(0).address(), 0u);
    EXPECT_EQ(Ptr::Identifier(~std::uint64_t{0}).address(), ~std::uint64_t{0});
    EXPECT_EXIT(Ptr::Label(LabelId(3)).address(), testing::ExitedWithCode(101),
                "can't get identifier for pointer Label\\(LabelId\\(3\\)\\)");
}
