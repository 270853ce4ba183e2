#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "parser/ast/ast.h"
#include "ulvo/codegen/entities/class.h"
#include "ulvo/codegen/entities/value.h"
#include "ulvo/codegen/entities/variable.h"

using namespace ulvo;
using namespace ulvo::codegen;

TEST(Value, NamesAndTypes) {
    EXPECT_EQ(Value::try_from("u64").error(), UlvoError::InvalidType("u64"));
    EXPECT_EQ(Value::try_from("Fstring").error().message(), "invalid type: Fstring");
    EXPECT_EQ(Value::try_from("U64")->ty(), Type::U64());
    EXPECT_EQ(Value::from(Type::Fstring()).ty(), Type::String());
    EXPECT_EQ(Value::from(Type::CallArgs()).ty(), Type::Null());
    Type map = Type::Map(Type::String(), Type::U64());
    EXPECT_EQ(Value::from(map).ty(), map);
    Type open = Type::Array(std::nullopt, Type::Bool());
    EXPECT_EQ(Value::from(open).ty(), open);
    EXPECT_EQ(Value::from(open).size(), std::nullopt);
}

TEST(Variable, InnerTypeLevels) {
    Type inner = Type::Map(Type::U64(), Type::String());
    Variable maps("m", Value::Map(inner, Type::String()));
    EXPECT_EQ(maps.inner_type_level(0), Type::Map(inner, Type::String()));
    EXPECT_EQ(maps.inner_type_level(1), inner);
    EXPECT_EQ(maps.inner_type_level(2), Type::U64());
    Type arr = Type::Array(std::nullopt, Type::U64());
    Variable map_of_arrays("m", Value::Map(arr, Type::String()));
    EXPECT_EQ(map_of_arrays.inner_type_level(2), arr);
    EXPECT_EQ(map_of_arrays.inner_type_level(5), arr);
    EXPECT_EQ(Variable("x", std::nullopt).ty(), Type::Null());
    EXPECT_EQ(Variable("x", std::nullopt).inner_type_level(3), Type::Null());
}

TEST(Factories, IdsStartAtZeroAndTemporariesAreNamedAfterThem) {
    VariableFactory vars;
    EXPECT_EQ(vars.create_variable("a", std::nullopt), VariableId(0));
    VariableId temp = vars.create_variable("_", std::nullopt);
    EXPECT_EQ((*vars.variable(temp))->name, "_temp_1");
    EXPECT_EQ(vars.create_variable("b", std::nullopt), VariableId(2));
    EXPECT_EQ(vars.variable(VariableId(5)).error().message(), "variable not found: VariableId(5)");

    BlockFactory blocks;
    EXPECT_EQ(blocks.create_block({}), BlockId(0));
    EXPECT_EQ(blocks.block(BlockId(5)).error().message(), "block not found: BlockId(5)");

    RegisterFactory regs;
    RegisterId r = regs.create_register(Type::U64(), VariableId(3));
    EXPECT_EQ(r, RegisterId(0));
    EXPECT_EQ(regs.register_by_variable(VariableId(3)), r);
    EXPECT_EQ(regs.register_by_variable(VariableId(4)), std::nullopt);
    regs.bind(**regs.register_mut(r), std::nullopt);
    EXPECT_EQ(regs.register_by_variable(VariableId(3)), std::nullopt);
    EXPECT_EQ(regs.find(RegisterId(5)).error().message(), "register not found: 5");
}

// Dropped entries keep their ids: they are never handed out again and are refused as unknown
// ones are, while the entries around them stay where they were.
TEST(Factories, DroppedIdsKeepTheirMeaning) {
    RegisterFactory regs;
    std::vector<RegisterId> ids;
    for (std::uint64_t i = 0; i < 200; ++i) {
        ids.push_back(regs.create_register(Type::U64(), VariableId(i)));
    }
    const Register* kept = *regs.find(RegisterId(150));
    for (std::uint64_t i = 0; i < 140; ++i) {
        regs.drop(RegisterId(i));
    }
    regs.drop(RegisterId(3));
    regs.drop(RegisterId(999));
    EXPECT_EQ(regs.size(), 200u);
    EXPECT_EQ(regs.live(), 60u);
    EXPECT_EQ(regs.find(RegisterId(5)).error().message(), "register not found: 5");
    EXPECT_EQ(regs.register_mut(RegisterId(139)).error().message(), "register not found: 139");
    EXPECT_EQ(regs.register_by_variable(VariableId(5)), std::nullopt);
    EXPECT_EQ(*regs.find(RegisterId(150)), kept);
    EXPECT_EQ((*regs.find(RegisterId(140)))->id, RegisterId(140));
    EXPECT_EQ(regs.register_by_variable(VariableId(199)), RegisterId(199));
    EXPECT_EQ(regs.create_register(Type::Bool(), VariableId(5)), RegisterId(200));
    EXPECT_EQ(regs.register_by_variable(VariableId(5)), RegisterId(200));
    // Every register of a chunk dropped, the chunk is made again for the ids after them.
    for (std::uint64_t i = 140; i <= 200; ++i) {
        regs.drop(RegisterId(i));
    }
    EXPECT_EQ(regs.live(), 0u);
    EXPECT_EQ(regs.create_register(Type::U64(), std::nullopt), RegisterId(201));
    EXPECT_FALSE(regs.find(RegisterId(200)));
    EXPECT_EQ((*regs.find(RegisterId(201)))->ty, Type::U64());
    // A copy keeps what was dropped and what was not.
    RegisterFactory copy = regs;
    EXPECT_EQ(copy.size(), 202u);
    EXPECT_FALSE(copy.find(RegisterId(150)));
    EXPECT_NE(*copy.find(RegisterId(201)), *regs.find(RegisterId(201)));

    VariableFactory vars;
    const VariableId a = vars.create_variable("a", std::nullopt);
    vars.drop(a);
    EXPECT_EQ(vars.variable(a).error().message(), "variable not found: VariableId(0)");
    EXPECT_EQ(vars.create_variable("_", std::nullopt), VariableId(1));
    EXPECT_EQ((*vars.variable(VariableId(1)))->name, "_temp_1");
    EXPECT_EQ(vars.next_id(), VariableId(2));
    EXPECT_EQ(vars.size(), 1u);

    BlockFactory blocks;
    const BlockId b = blocks.create_block({});
    blocks.drop(b);
    EXPECT_EQ(blocks.block(b).error().message(), "block not found: BlockId(0)");
    EXPECT_EQ(blocks.create_block({}), BlockId(1));
    EXPECT_EQ(blocks.next_id(), BlockId(2));
}

// Giving back every register from an id on leaves the table as dropping them one by one does,
// whether the first id starts a chunk, sits inside one or lies past the last register.
TEST(Factories, DropFromIsDropOfEachLaterId) {
    for (const std::uint64_t first : {0u, 1u, 63u, 64u, 70u, 130u, 150u, 400u}) {
        RegisterFactory one_by_one;
        RegisterFactory at_once;
        for (std::uint64_t i = 0; i < 150; ++i) {
            const auto var = i % 3 == 0 ? std::optional<VariableId>(VariableId(i)) : std::nullopt;
            one_by_one.create_register(Type::U64(), var);
            at_once.create_register(Type::U64(), var);
        }
        // Gaps inside the range and below it.
        for (RegisterFactory* t : {&one_by_one, &at_once}) {
            t->drop(RegisterId(66));
            t->drop(RegisterId(2));
        }
        for (std::uint64_t i = first; i < one_by_one.size(); ++i) {
            one_by_one.drop(RegisterId(i));
        }
        at_once.drop_from(RegisterId(first));
        SCOPED_TRACE(first);
        EXPECT_EQ(at_once.live(), one_by_one.live());
        EXPECT_EQ(at_once.size(), one_by_one.size());
        for (std::uint64_t i = 0; i < 150; ++i) {
            EXPECT_EQ(static_cast<bool>(at_once.find(RegisterId(i))),
                      static_cast<bool>(one_by_one.find(RegisterId(i))));
            EXPECT_EQ(at_once.register_by_variable(VariableId(i)),
                      one_by_one.register_by_variable(VariableId(i)));
        }
        // The chunks given back serve the registers made next.
        const RegisterId next = at_once.create_register(Type::Bool(), VariableId(3));
        EXPECT_EQ(next, one_by_one.create_register(Type::Bool(), VariableId(3)));
        EXPECT_EQ((*at_once.find(next))->ty, Type::Bool());
        EXPECT_EQ(at_once.register_by_variable(VariableId(3)), next);
    }
}

// A variable made in the record of a dropped one has nothing of it.
TEST(Factories, VariablesMadeAfterDropsStartEmpty) {
    VariableFactory vars;
    for (std::uint64_t i = 0; i < 40; ++i) {
        Variable v("old", Value::from(Type::U64()));
        v.storage_context = StorageContext::Persistent();
        v.declaration = Declaration{FunctionId(1), true, 0};
        vars.register_variable(std::move(v));
    }
    for (std::uint64_t i = 0; i < 40; ++i) {
        vars.drop(VariableId(i));
    }
    EXPECT_EQ(vars.size(), 0u);
    for (std::uint64_t i = 0; i < 40; ++i) {
        const VariableId id = vars.create_variable("new", std::nullopt);
        EXPECT_EQ(id, VariableId(40 + i));
        const Variable* v = *vars.variable(id);
        EXPECT_EQ(v->name, "new");
        EXPECT_EQ(v->id(), id);
        EXPECT_FALSE(v->value);
        EXPECT_FALSE(v->storage_context);
        EXPECT_FALSE(v->declaration);
        EXPECT_FALSE(vars.variable(VariableId(i)));
    }
    EXPECT_EQ(vars.size(), 40u);
}

TEST(Block, ListsAndLoads) {
    Block b(BlockId(0), {});
    b.add_var("x", VariableId(7));
    b.add_var("y", VariableId(2));
    b.add_var("z", VariableId(5));
    b.add_var("x", VariableId(9));
    EXPECT_EQ(b.variables(),
              (std::vector<VariableId>{VariableId(2), VariableId(5), VariableId(9)}));
    EXPECT_EQ(b.variable("w").error(), UlvoError::VariableNotFound("w"));
    b.mark_swept(VariableId(1));
    b.mark_swept(VariableId(1));
    EXPECT_EQ(b.swept.size(), 1u);
    b.set_mutating(RegisterId(1));
    b.set_mutating(RegisterId(1));
    EXPECT_EQ(b.mutating_registers.size(), 2u);

    auto name = [](const char* t) { return velk::ast::Expr{{}, {}, velk::ast::ExprKind::from(t)}; };
    velk::ast::StateField field{name("logic"), name("actor"), name("f")};
    EXPECT_TRUE(b.is_state_loaded(field));
    EXPECT_TRUE(b.set_state_load(field));
    auto again = b.set_state_load(field);
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().kind(), UlvoError::Kind::StateLoaded);
    EXPECT_EQ(b.loaded_state_fields.size(), 1u);
}

// A block's names are found the same way before and after it declares enough of them to be
// indexed, a name entered again keeps its place with the new variable, and a block cleared
// for reuse knows none of them.
TEST(Block, NamesFoundBeforeAndAfterTheIndex) {
    BlockNames names;
    std::vector<std::string> entered;
    for (std::uint64_t i = 0; i < 100; ++i) {
        entered.push_back("v" + std::to_string(i));
        names.assign(entered.back(), VariableId(i));
        for (std::uint64_t k = 0; k <= i; k += 7) {
            ASSERT_EQ(names.at(entered[k]), VariableId(k)) << i;
        }
        EXPECT_FALSE(names.contains("w" + std::to_string(i)));
        EXPECT_EQ(names.size(), i + 1);
    }
    names.assign("v3", VariableId(300));
    names.assign("v40", VariableId(400));
    EXPECT_EQ(names.size(), 100u);
    EXPECT_EQ(names.at("v3"), VariableId(300));
    EXPECT_EQ(names.at("v40"), VariableId(400));
    EXPECT_EQ(names.begin()[3], (BlockNames::Entry{"v3", VariableId(300)}));
    EXPECT_EQ(names.find(HashedName("v99"))->second, VariableId(99));
    names.clear();
    EXPECT_TRUE(names.empty());
    EXPECT_FALSE(names.contains("v3"));
    names.assign("v3", VariableId(7));
    EXPECT_EQ(names.at("v3"), VariableId(7));
    EXPECT_EQ(names.size(), 1u);
}

TEST(Storage, SlotsAndNames) {
    VariableFactory vars;
    Storage s;
    for (const char* n : {"a", "b", "c"}) {
        s.add_var(vars.create_variable(n, std::nullopt));
    }
    EXPECT_EQ(s.storage_variable_id(VariableId(2)), 2);
    EXPECT_EQ(s.storage_variable_id(VariableId(9)).error().message(),
              "variable not found: Variable 9 not in storage");
    EXPECT_EQ(s.variable(vars, "b"), VariableId(1));
}

TEST(ClassAndEvent, MembersAndLimits) {
    Class c(ClassId(0), "C", "p", true);
    EXPECT_TRUE(c.add_field("a", Type::U64()));
    EXPECT_EQ(c.add_field("a", Type::Bool()).error().message(),
              "duplicate name: field a defined twice");
    for (int i = 1; i < 255; ++i) {
        ASSERT_TRUE(c.add_field("f" + std::to_string(i), Type::U64()));
    }
    EXPECT_EQ(c.add_field("a", Type::U64()).error().kind(), UlvoError::Kind::DuplicateName);
    EXPECT_EQ(c.add_field("over", Type::U64()).error().message(), "class error: too many fields");
    EXPECT_EQ(c.field_slot("f254"), Slot(254));
    EXPECT_EQ(c.field_slot("nope").error().message(), "variable not found: field nope not found");

    Event e(EventId(0), "E", "p");
    EXPECT_TRUE(e.add_field_or_topic("t", Type::U64(), true));
    EXPECT_TRUE(e.add_field_or_topic("f", Type::U64(), false));
    EXPECT_EQ(e.add_field_or_topic("t2", Type::U64(), true).error().message(),
              "event error: topic 't2' can't be added after fields");
    EXPECT_EQ(e.add_field_or_topic("t", Type::Bool(), false).error().message(),
              "duplicate name: topic t defined twice");
    EXPECT_EQ(e.field_type(Slot(1)), Type::U64());
    EXPECT_EQ(e.field_type(Slot(2)).error().kind(), UlvoError::Kind::VariableNotFound);
}

TEST(Interface, EndpointIndicesCountAssetsAfterEndpoints) {
    Interface i;
    for (const char* n : {"a", "b"}) {
        FunctionSignature s;
        s.name = n;
        i.endpoints.push_back(s);
    }
    FunctionSignature c;
    c.name = "c";
    i.assets.push_back(c);
    EXPECT_EQ(i.find_endpoint("c")->first, 2);
    EXPECT_EQ(i.find_endpoint("a")->first, 0);
    EXPECT_EQ(i.find_endpoint("x").error().message(), "function not found: endpoint x not found");
}
