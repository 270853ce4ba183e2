/*
 * Drives the code generator's context through `Frame`, a one-function setup with declared
 * arguments and returns, and compares the emitted instructions as text together with the variable
 * and register bookkeeping. Registers are numbered as they are handed out, by a variable's first
 * use or by `fr.value`, so the expected `rN` strings depend on the order of calls in a test.
 * Variable ids also count up: arguments first, then returns, then locals. The error texts are
 * compared word for word, so rewording a message breaks a test here.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "ulvo/codegen/tests/frame.h"

using namespace ulvo;
using namespace ulvo::codegen;
using namespace ulvo::codegen::test;
namespace ast = velk::ast;

TEST(UseVar, FirstUseObtainsArgumentsOnce) {
    Frame fr({decl("a", "U64"), decl("b", "String"), decl("c", "Bool")});
    auto r = fr.ctx.use_var(fr.f, fr.args[2]);
    ASSERT_TRUE(r);
    // A second use must return the register already bound. If it obtained the argument again, the
    // single `Obtain` expected below would become two.
    EXPECT_EQ(*fr.ctx.use_var(fr.f, fr.args[2]), *r);
    EXPECT_EQ(fr.code(), Code{"Obtain r0"});
    // The slot is the position among the declared arguments: `c` is the third, so 2.
    EXPECT_EQ(fr.ctx.functions[0].instructions[0].slot().number(), 2);
    EXPECT_EQ((*fr.ctx.register_(*r))->ty, Type::Bool());
    EXPECT_EQ(fr.ctx.arg_ptr(fr.f, fr.args[2]), 2);
    // Asking for the position of a variable that is no argument is not an error; the answer is
    // just empty.
    EXPECT_EQ(fr.ctx.arg_ptr(fr.f, fr.local("x", std::nullopt)), std::nullopt);
    VariableId plain = fr.local("y", Value(Value::Kind::U64));
    ASSERT_TRUE(fr.ctx.use_var(fr.f, plain));
    // A primitive local gets a register on first use but no instruction, so the count stays at the
    // one `Obtain` from before.
    EXPECT_EQ(fr.code().size(), 1u);
    EXPECT_EQ(fr.ctx.use_var(fr.f, VariableId(99)).error().message(),
              "variable not found: VariableId(99)");
}

TEST(UseVar, CompoundReturnIsMadeAndMarksFollowTheVariable) {
    Frame fr({}, {decl("n", "U64"), map_decl("m")});
    auto r = fr.ctx.use_var(fr.f, fr.returns[1]);
    ASSERT_TRUE(r);
    // The map needs a value before anything can be put into it. The pointer goes into r1, and
    // `Make` then builds the map in r0, the register that belongs to the variable.
    EXPECT_EQ(fr.code(), (Code{"LoadPtr r1", "Make r0 r1"}));
    EXPECT_EQ(fr.ctx.functions[0].typedefs.size(), 1u);

    VariableId stored = fr.local("s", Value(Value::Kind::U64));
    (*fr.ctx.variable_mut(stored))->storage_context = kLogic;
    RegisterId sr = *fr.ctx.use_var(fr.f, stored);
    // `use_var` carries the storage context of the variable over to its register, so a mark set on
    // the variable before first use is enough.
    EXPECT_EQ((*fr.ctx.register_(sr))->storage_context(), kLogic);

    // A variable without storage pointer loses a mark another operation left on its register.
    (*fr.ctx.register_mut(*r))->set_storable(kLogic);
    // Each use brings the register's mark back in line with the variable. This variable has no
    // context, so the `kLogic` set directly on the register has to go.
    ASSERT_TRUE(fr.ctx.use_var(fr.f, fr.returns[1]));
    EXPECT_EQ((*fr.ctx.register_(*r))->storage_context(), std::nullopt);
}

// Each scope builds its own frame, so register numbers start again at r0 and the instruction list
// starts empty.
TEST(SetVar, SequencesByCase) {
    {
        Frame fr;
        VariableId x = fr.local("x", Value(Value::Kind::U64));
        RegisterId r = *fr.ctx.use_var(fr.f, x);
        // Assigning a variable's own register back to it emits nothing; only a different register,
        // as below, needs a `Copy`, with the target named first.
        ASSERT_TRUE(fr.ctx.set_var(fr.f, x, r, AssignKind::Plain));
        EXPECT_TRUE(fr.code().empty());
        RegisterId v = fr.value(Type::U64());
        ASSERT_TRUE(fr.ctx.set_var(fr.f, x, v, AssignKind::Plain));
        EXPECT_EQ(fr.code(), Code{"Copy r0 r1"});
    }
    {
        Frame fr({}, {decl("a", "String"), decl("n", "U64")});
        RegisterId v = fr.value(Type::U64());
        // A primitive return is yielded straight from the value's register. The slot is 1 because
        // `n` is the second return, and no register gets bound to the variable on the way.
        ASSERT_TRUE(fr.ctx.set_var(fr.f, fr.returns[1], v, AssignKind::Plain));
        EXPECT_EQ(fr.code(), Code{"Yield r0"});
        EXPECT_EQ(fr.ctx.functions[0].instructions[0].slot().number(), 1);
        EXPECT_EQ(fr.ctx.register_by_variable(fr.returns[1]), std::nullopt);
    }
    {
        // Stored primitive: gathered into a plain local, dispersed into a stored target.
        Frame fr;
        VariableId x = fr.local("x", Value(Value::Kind::U64));
        RegisterId t = *fr.ctx.use_var(fr.f, x);
        RegisterId v = fr.value(Type::U64(), kLogic);
        ASSERT_TRUE(fr.ctx.set_var(fr.f, x, v, AssignKind::Plain));
        (*fr.ctx.register_mut(t))->set_storable(kLogic);
        // The same two registers give the opposite instruction once the target is marked as
        // stored: r0 unmarked and r1 stored gives `Gather`, r0 marked gives `Disperse`.
        ASSERT_TRUE(fr.ctx.set_var(fr.f, x, v, AssignKind::Plain));
        EXPECT_EQ(fr.code(), (Code{"Gather r0 r1", "Disperse r0 r1"}));
        // Plain assignment already picks the right instruction for primitives, so an explicit
        // disperse is refused even though the target is marked as stored.
        EXPECT_EQ(fr.ctx.set_var(fr.f, x, v, AssignKind::Disperse).error().message(),
                  "disperse of primitive value is not necessary, use regular assignment operator");
    }
    {
        // A fresh compound return gets its value made first.
        Frame fr({}, {map_decl("m")});
        RegisterId v = fr.value(Type::Map(Type::U64(), Type::String()));
        ASSERT_TRUE(fr.ctx.set_var(fr.f, fr.returns[0], v, AssignKind::Plain));
        // r0 is the value made by the test. The return had no register yet, so its map is built in
        // r2 from the pointer in r1, and only then can r0 be copied into it.
        EXPECT_EQ(fr.code(), (Code{"LoadPtr r1", "Make r2 r1", "Copy r2 r0"}));
    }
}

TEST(SetVar, StoredValuesAndTheirRefusals) {
    const Type arr = Type::Array(std::nullopt, Type::U64());
    const Type map = Type::Map(Type::U64(), Type::String());
    Frame fr;
    fr.ctx.create_class("C", "./proj", false);
    VariableId x = fr.local("x", Value::Array(std::nullopt, Type::U64()));
    RegisterId t = *fr.ctx.use_var(fr.f, x);
    // Unlike a primitive, a stored array is not gathered silently by a plain assignment; the
    // caller has to pass `Gather`, as the next call does.
    EXPECT_EQ(fr.ctx.set_var(fr.f, x, fr.value(arr, kLogic), AssignKind::Plain).error().message(),
              "variable 'x' is not declared as a pointer to storable value, use 'storage' in "
              "declaration");
    ASSERT_TRUE(fr.ctx.set_var(fr.f, x, fr.value(arr, kLogic), AssignKind::Gather));
    // The refused assignment above had already taken r1 for its value, so the second value is r2.
    EXPECT_EQ(fr.code().back(), "Gather r0 r2");

    VariableId m = fr.local("m", Value::Map(Type::U64(), Type::String()));
    (void)*fr.ctx.use_var(fr.f, m);
    // Asking for a gather explicitly does not help with a map, which is refused for its type.
    EXPECT_EQ(fr.ctx.set_var(fr.f, m, fr.value(map, kLogic), AssignKind::Gather).error().message(),
              "invalid type: maps can't be gathered from storage: consider storing map keys in "
              "separate array and retrieve map elements one by one");

    // A stored target whose variable points nowhere needs a disperse.
    (*fr.ctx.register_mut(t))->set_storable(kLogic);
    EXPECT_EQ(fr.ctx.set_var(fr.f, x, fr.value(arr), AssignKind::Plain).error().message(),
              "Can't store a non-dispersable value into variable 'x': use 'disperse target <- "
              "source' statement instead of simple assignment");
    ASSERT_TRUE(fr.ctx.set_var(fr.f, x, fr.value(arr), AssignKind::Disperse));
    // Only the first eight characters, the length of the word `Disperse`, are compared, so the
    // registers are left unchecked here.
    EXPECT_EQ(fr.code().back().substr(0, 8), "Disperse");

    // A storage pointer swaps with a stored value and takes its context.
    VariableId p = fr.local("p", Value::Array(std::nullopt, Type::U64()));
    (*fr.ctx.variable_mut(p))->storage_context = kLogic;
    // The variable's context must be set before this use, since this is where the register
    // receives its mark.
    RegisterId pr = *fr.ctx.use_var(fr.f, p);
    EXPECT_EQ(fr.ctx.set_var(fr.f, p, fr.value(arr), AssignKind::Plain).error().message(),
              "variable 'p' is declared as pointer to storable, can't assign a non-storable value "
              "to it");
    const StorageContext actor = StorageContext::Ephemeral();
    RegisterId sv = fr.value(arr, actor);
    // The value is stored this time, so what is refused is the assignment kind: a pointer is
    // redirected, not written through.
    EXPECT_EQ(fr.ctx.set_var(fr.f, p, sv, AssignKind::Disperse).error().message(),
              "variable 'p' is declared as pointer to storable value, don't disperse into it but "
              "use regular assignment");
    ASSERT_TRUE(fr.ctx.set_var(fr.f, p, sv, AssignKind::Plain));
    EXPECT_EQ(fr.code().back(), fmt::format("Swap r{} r{}", pr.number(), sv.number()));
    // The variable must change from `kLogic` to the new context along with its register. Otherwise
    // the next `use_var` would put the old mark back.
    EXPECT_EQ((*fr.ctx.variable(p))->storage_context, actor);
    EXPECT_TRUE((*fr.ctx.register_(pr))->has(Characteristics::Storable(actor)));
}

TEST(SetVar, TypesReturnsAndRebinding) {
    Frame fr({}, {decl("c", "U64")});
    ASSERT_TRUE(fr.ctx.create_class("C", "./proj", false));
    // The frame is made before the class exists; give the return its class type now.
    (*fr.ctx.variable_mut(fr.returns[0]))->value = Value::Class(ScopedIdent::from("C"));
    // The declared return type is held apart from the variable's value, so both have to be changed
    // for them to agree.
    fr.ctx.functions[0].returns[0].second = Type::Class(ScopedIdent::from("C"));
    VariableId s = fr.local("s", Value(Value::Kind::String));
    // `s` has never been used and has no register, yet the type mismatch is what gets reported, so
    // the types are compared before the register is looked up.
    EXPECT_EQ(fr.ctx.set_var(fr.f, s, fr.value(Type::U64()), AssignKind::Plain).error().message(),
              "type mismatch: expected type String, passed U64");
    const Type cls = Type::Class(ScopedIdent::from("C"));
    // Target and value have the same class type, so the refusal comes from the storage mark on the
    // returned value alone.
    EXPECT_EQ(fr.ctx.set_var(fr.f, fr.returns[0], fr.value(cls, kLogic), AssignKind::Plain)
                  .error()
                  .message(),
              "invalid type: can't return storable value that's not simple");
    // `set_var` does not bind a register to a local that was never used; `use_var` has to come
    // first. The id is 2 because the return took 0 and `s` took 1.
    EXPECT_EQ(
        fr.ctx.set_var(fr.f, fr.local("u", std::nullopt), fr.value(Type::U64()), AssignKind::Plain)
            .error()
            .message(),
        "register not found: variable 2 has no register assigned");

    VariableId any = fr.local("any", std::nullopt);
    RegisterId t = *fr.ctx.use_var(fr.f, any);
    RegisterId b = fr.value(Type::Bytes());
    ASSERT_TRUE(fr.ctx.set_var(fr.f, any, b, AssignKind::Plain));
    // A variable created without a value accepts any type here, and its register takes over the
    // type of what is assigned.
    EXPECT_EQ((*fr.ctx.register_(t))->ty, Type::Bytes());
    EXPECT_EQ(fr.code().back(), fmt::format("Copy r{} r{}", t.number(), b.number()));
}

TEST(SetVarSlot, ReturnsYieldAndLocalsTakeTheSlotType) {
    Frame fr({}, {decl("a", "U64"), decl("b", "String")});
    RegisterId obj = fr.value(Type::CallArgs({Type::U64(), Type::String()}));
    ASSERT_TRUE(fr.ctx.set_var_slot(fr.f, fr.returns[1], obj, Slot(1)));
    // The object is r0, so the field is read into a fresh r1 and yielded from there; the return
    // itself needs no register beforehand.
    EXPECT_EQ(fr.code(), (Code{"Getfld r1 r0", "Yield r1"}));
    // Instruction 1 is the `Yield`, so this slot is the position among the returns. It equals the
    // field index passed in only because both are 1 here.
    EXPECT_EQ(fr.ctx.functions[0].instructions[1].slot().number(), 1);

    VariableId x = fr.local("x", std::nullopt);
    EXPECT_EQ(fr.ctx.set_var_slot(fr.f, x, obj, Slot(0)).error().message(),
              "register not found: variable 2 has no register assigned");
    RegisterId xr = *fr.ctx.use_var(fr.f, x);
    ASSERT_TRUE(fr.ctx.set_var_slot(fr.f, x, obj, Slot(0)));
    // The register had no known type; it takes that of field 0, `U64`, from the `CallArgs` type of
    // the object.
    EXPECT_EQ((*fr.ctx.register_(xr))->ty, Type::U64());
    EXPECT_EQ(fr.code().back(), fmt::format("Getfld r{} r0", xr.number()));
}

TEST(ContextBlocks, DropLastBlockKeepsInheritedAndReturnBindings) {
    Frame fr({decl("a", "U64")}, {decl("r", "U64")});
    // Bound before the inner block exists, so the inner block merely inherits this binding and
    // dropping it must not release the register.
    RegisterId ar = *fr.ctx.use_var(fr.f, fr.args[0]);
    BlockId outer = fr.ctx.functions[0].last_block();
    ASSERT_TRUE(fr.ctx.create_block(fr.f));
    VariableId local = fr.local("l", Value(Value::Kind::U64));
    RegisterId lr = *fr.ctx.use_var(fr.f, local);
    RegisterId rr = *fr.ctx.use_var(fr.f, fr.returns[0]);
    ASSERT_TRUE(fr.ctx.drop_last_block(fr.f));
    EXPECT_EQ(fr.ctx.functions[0].last_block(), outer);
    EXPECT_EQ((*fr.ctx.register_(ar))->var, fr.args[0]);
    // Only the local's register is released. The return was also first used inside the dropped
    // block, but it outlives the block and keeps its register.
    EXPECT_EQ((*fr.ctx.register_(lr))->var, std::nullopt);
    EXPECT_EQ((*fr.ctx.register_(rr))->var, fr.returns[0]);
    EXPECT_EQ(fr.ctx.drop_last_block(FunctionId(7)).error().message(), "function not found: 7");
}

TEST(ContextBlocks, PositionsAfterADeclarationThatNamesNoVariable) {
    Frame fr({decl("x", "U64"), decl("_", "U64"), decl("y", "U64")},
             {decl("_", "U64"), decl("b", "U64")});
    EXPECT_EQ(fr.ctx.arg_ptr(fr.f, fr.args[0]), 0);
    EXPECT_FALSE(*fr.ctx.is_arg(fr.f, fr.args[1]));
    EXPECT_TRUE(*fr.ctx.is_arg(fr.f, fr.args[2]));
    // `y` still counts as an argument, but its position is unknown once a declaration named "_"
    // stands before it. `x`, ahead of that declaration, keeps position 0.
    EXPECT_EQ(fr.ctx.arg_ptr(fr.f, fr.args[2]), std::nullopt);
    // With no position there is no slot to obtain from, so the use fails with an error.
    EXPECT_EQ(fr.ctx.use_var(fr.f, fr.args[2]).error().message(),
              "compiler error: argument y has no position: a declaration before it names no "
              "variable");
    EXPECT_EQ(fr.ctx.return_ptr(fr.f, fr.returns[1]), std::nullopt);
    EXPECT_TRUE(*fr.ctx.is_return(fr.f, fr.returns[1]));
    // The arguments are not results, nor a routine's declarations those of another.
    EXPECT_FALSE(*fr.ctx.is_return(fr.f, fr.args[0]));
    FunctionId g =
        fr.ctx.create_function(Function(FunctionId(0), fr.ctx.path(), "g", false, std::nullopt,
                                        std::nullopt, "/", {{"x", Type::U64()}}, {}, false));
    // `g` also declares an `x`, but this variable was entered in the other function. A matching
    // name is not enough.
    EXPECT_FALSE(*fr.ctx.is_arg(g, fr.args[0]));
    EXPECT_EQ(fr.ctx.arg_ptr(g, fr.args[0]), std::nullopt);
    EXPECT_EQ(fr.ctx.is_return(FunctionId(5), fr.returns[1]).error().message(),
              "function not found: 5");
}

// Only a variable entered in the outermost block under a declared name is that argument or
// result.
TEST(ContextBlocks, DeclarationsAreThoseOfTheOutermostBlock) {
    Frame fr({decl("a", "U64")}, {decl("r", "U64")});
    VariableId local = fr.ctx.variables.create_variable("l", Value(Value::Kind::U64));
    ASSERT_TRUE(fr.ctx.enter_variable(fr.f, "l", local));
    ASSERT_TRUE(fr.ctx.create_block(fr.f));
    // Shares the name of the declared return but lives in a nested block. The outer `r` must
    // remain the return at position 0, while this one is neither argument nor result.
    VariableId inner = fr.ctx.variables.create_variable("r", Value(Value::Kind::U64));
    ASSERT_TRUE(fr.ctx.enter_variable(fr.f, "r", inner));
    EXPECT_TRUE(*fr.ctx.is_arg(fr.f, fr.args[0]));
    EXPECT_EQ(fr.ctx.arg_ptr(fr.f, fr.args[0]), 0);
    EXPECT_TRUE(*fr.ctx.is_return(fr.f, fr.returns[0]));
    EXPECT_EQ(fr.ctx.return_ptr(fr.f, fr.returns[0]), 0);
    // `local` fails for its name, which no declaration has, and `inner` for its block.
    for (VariableId v : {local, inner}) {
        EXPECT_FALSE(*fr.ctx.is_arg(fr.f, v));
        EXPECT_FALSE(*fr.ctx.is_return(fr.f, v));
        EXPECT_EQ(fr.ctx.return_ptr(fr.f, v), std::nullopt);
    }
    EXPECT_EQ(fr.ctx.enter_variable(FunctionId(4), "x", local).error().message(),
              "function not found: 4");
}

// Entered by its place among the declarations, a variable becomes the same argument or result
// as one entered under the declaration's name, "_" and the declarations after it included.
TEST(ContextBlocks, DeclarationsEnteredByPlaceAsByName) {
    struct Case {
        std::vector<ast::Located<ast::ArgData>> args;
        std::vector<ast::Located<ast::ArgData>> returns;
    };
    // Covers an empty signature, an ordinary one, and "_" as a first or middle declaration, where
    // positions after it are lost.
    const std::vector<Case> cases = {
        {{}, {}},
        {{decl("a", "U64"), decl("b", "Bool")}, {decl("r", "U64")}},
        {{decl("x", "U64"), decl("_", "U64"), decl("y", "U64")},
         {decl("_", "U64"), decl("b", "U64")}},
        {{decl("_", "U64")}, {decl("r", "U64"), decl("s", "String")}},
    };
    for (std::size_t c = 0; c < cases.size(); ++c) {
        SCOPED_TRACE(c);
        Frame by_name(cases[c].args, cases[c].returns);
        Frame by_place;
        // The second frame starts without declarations, so it is given the same lists;
        // `enter_declared` finds a declaration by its place in them.
        by_place.ctx.functions[0].args = by_name.ctx.functions[0].args;
        by_place.ctx.functions[0].returns = by_name.ctx.functions[0].returns;
        std::vector<VariableId> vars = by_name.args;
        vars.insert(vars.end(), by_name.returns.begin(), by_name.returns.end());
        // The place runs through the arguments and on into the returns: with three arguments, the
        // first return is entered at 3.
        for (std::size_t k = 0; k < vars.size(); ++k) {
            VariableId v = by_place.ctx.variables.create_variable("v", std::nullopt);
            // Both frames must number their variables alike, or the comparisons below, which use
            // one id in both, would mean nothing.
            ASSERT_EQ(v, vars[k]);
            ASSERT_TRUE(by_place.ctx.enter_declared(by_place.f, k, v));
        }
        for (VariableId v : vars) {
            EXPECT_EQ(*by_place.ctx.is_arg(by_place.f, v), *by_name.ctx.is_arg(by_name.f, v));
            EXPECT_EQ(by_place.ctx.arg_ptr(by_place.f, v), by_name.ctx.arg_ptr(by_name.f, v));
            EXPECT_EQ(*by_place.ctx.is_return(by_place.f, v), *by_name.ctx.is_return(by_name.f, v));
            EXPECT_EQ(by_place.ctx.return_ptr(by_place.f, v), by_name.ctx.return_ptr(by_name.f, v));
        }
        const Block& names = **by_place.ctx.block(by_place.ctx.functions[0].last_block());
        const Block& expected = **by_name.ctx.block(by_name.ctx.functions[0].last_block());
        EXPECT_EQ(names.variables(), expected.variables());
        for (const auto& [name, ty] : by_name.ctx.functions[0].args) {
            EXPECT_EQ(names.variables_by_name.at(name), expected.variables_by_name.at(name));
        }
        for (const auto& [name, ty] : by_name.ctx.functions[0].returns) {
            EXPECT_EQ(names.variables_by_name.at(name), expected.variables_by_name.at(name));
        }
    }
    Frame fr;
    EXPECT_EQ(fr.ctx.enter_declared(FunctionId(4), 0, VariableId(0)).error().message(),
              "function not found: 4");
}

TEST(ContextBlocks, YieldsOfCompoundReturns) {
    Frame fr({}, {decl("a", "U64"), map_decl("b")});
    // Return 1 is the map. It has not been used, so there is no register to yield from, and the
    // error names the variable's id.
    EXPECT_EQ(fr.ctx.generate_yields(fr.f).error().message(), "register not found: 1");
    RegisterId br = *fr.ctx.use_var(fr.f, fr.returns[1]);
    // Removes the instructions that built the map, so that the code below holds only what
    // `generate_yields` adds.
    fr.ctx.functions[0].instructions.clear();
    ASSERT_TRUE(fr.ctx.generate_yields(fr.f));
    EXPECT_EQ(fr.code(), Code{fmt::format("Yield r{}", br.number())});
    // The `U64` return gets no yield here, since assigning to it already emits one. The slot still
    // counts all returns, so the map keeps 1.
    EXPECT_EQ(fr.ctx.functions[0].instructions[0].slot().number(), 1);
}

TEST(ContextBlocks, SectionsInForceInnermostFirst) {
    Frame fr;
    BlockId outer = fr.ctx.functions[0].last_block();
    BlockId inner = *fr.ctx.create_block(fr.f);
    (*fr.ctx.block_mut(outer))->mutating_registers = {RegisterId(2), RegisterId(3)};
    (*fr.ctx.block_mut(inner))->mutating_registers = {RegisterId(4)};
    // The inner block's register comes first, then those of the enclosing block in their own
    // order: 4, then 2 and 3.
    EXPECT_EQ(*fr.ctx.mutating(inner),
              (std::vector<RegisterId>{RegisterId(4), RegisterId(2), RegisterId(3)}));
    EXPECT_TRUE(fr.ctx.observing(inner)->empty());
    EXPECT_EQ(fr.ctx.mutating(BlockId(9)).error().message(), "block not found: BlockId(9)");
}

TEST(ContextTypes, ClassifySimpleAndMaps) {
    Frame fr;
    ASSERT_TRUE(fr.ctx.create_event("e", "./proj"));
    ClassId inner = *fr.ctx.create_class("In", "./proj", false);
    ClassId outer = *fr.ctx.create_class("Out", "./proj", false);
    ClassId holder = *fr.ctx.create_class("Holder", "./proj", false);
    ASSERT_TRUE(fr.ctx.add_class_field(inner, "n", Type::U64()));
    ASSERT_TRUE(fr.ctx.add_class_field(outer, "n", Type::U64()));
    ASSERT_TRUE(fr.ctx.add_class_field(outer, "i", Type::Class(ScopedIdent::from("In"))));
    ASSERT_TRUE(fr.ctx.add_class_field(holder, "m", Type::Map(Type::U64(), Type::U64())));
    auto cls = [](const char* n) { return Type::Class(ScopedIdent::from(n)); };

    // A class type whose name belongs to an event becomes that event type, even inside a map. The
    // name `c` belongs to no event and stays as it is.
    EXPECT_EQ(fr.ctx.classify(Type::Map(cls("c"), cls("e"))),
              Type::Map(cls("c"), Type::Event(ScopedIdent::from("e"))));
    // The check follows class fields: `Out` holds `In`, and both have only primitives at the
    // bottom.
    EXPECT_TRUE(fr.ctx.is_simple(cls("Out")));
    EXPECT_FALSE(fr.ctx.is_simple(cls("Holder")));
    // An unknown class is not simple, yet it is also reported below as containing no map, so
    // neither answer can be derived from the other.
    EXPECT_FALSE(fr.ctx.is_simple(cls("Nowhere")));
    const Type deep =
        Type::Array(std::nullopt, Type::Array(2, Type::Map(Type::U64(), Type::U64())));
    // The map sits two arrays down, so the search has to descend through element types.
    EXPECT_TRUE(fr.ctx.type_contains_map(deep));
    EXPECT_TRUE(fr.ctx.type_contains_map(cls("Holder")));
    EXPECT_FALSE(fr.ctx.type_contains_map(cls("Nowhere")));
    EXPECT_TRUE(fr.ctx.type_contains_map(Type::CallArgs({Type::U64(), deep})));
}
