/*
 * Drives storage handling in the code generation context: loading and storing state, marking
 * registers storable, borrowing fields per block and binding interfaces. The tests build fresh
 * frames, call the context directly and compare emitted instructions, recorded state or exact
 * error text. Registers, variables and blocks stay in the frame as they are made, so the order of
 * calls within a test decides the register numbers, slot ids and current block that later checks
 * expect.
 */
#include <gtest/gtest.h>

#include "ulvo/codegen/tests/frame.h"

using namespace ulvo;
using namespace ulvo::codegen;
using namespace ulvo::codegen::test;
namespace ast = velk::ast;

namespace {

const StorageContext kActor = StorageContext::Ephemeral();

ast::VarType u64() {
    return ast::VarType::Atomic{ScopedIdent::from("U64")};
}

ast::Expr name(const char* n) {
    return ast::Expr({}, {}, ast::ExprKind::Name{ScopedIdent::from(n)});
}

// Module and participant are fixed names, so two of these fields can differ only by `f`.
ast::StateField field(const char* f) {
    return ast::StateField{name("logic"), name("actor"), name(f)};
}

// An interface I with the given logic and actor fields, and a variable holding it.
VariableId bind_target(Frame& fr, std::vector<Field> logic, std::vector<Field> actor) {
    // This registers the interface and declares the variable, nothing more; the storage fields
    // come into being once the caller runs `init_bound_interface`.
    fr.ctx.interfaces.push_back(Interface{"I", std::move(logic), std::move(actor), {}, {}});
    return fr.local("i", Value::Interface(ScopedIdent::from("I")));
}

} // namespace

TEST(StorageLoad, LogicAndActorFields) {
    Frame fr;
    ASSERT_TRUE(fr.ctx.def_storage_var("a", u64(), kLogic));
    ASSERT_TRUE(fr.ctx.def_storage_var("b", u64(), kLogic));
    ASSERT_TRUE(
        fr.ctx.def_storage_var("s", ast::VarType::Atomic{ScopedIdent::from("String")}, kActor));
    RegisterId dest = fr.value(Type::U64());
    // Identifier and context fit here, so the type check alone refuses the load, and it does so
    // before an instruction is emitted: the code is still empty afterwards.
    EXPECT_EQ(fr.ctx
                  .load_storage_var(fr.f, "s", fr.value(Type::U64()), fr.value(Type::Identifier()),
                                    kActor, std::nullopt)
                  .error()
                  .message(),
              "type mismatch: can't store storage type string into target of type u64");
    EXPECT_TRUE(fr.code().empty());
    ASSERT_TRUE(fr.ctx.load_storage_var(fr.f, "b", dest, std::nullopt, kLogic, std::nullopt));
    EXPECT_EQ(fr.code(), Code{"Lload r0"});
    const auto& ins = fr.ctx.functions[0].instructions[0];
    // `b` is defined second in the logic state, after `a`, and so gets slot 1.
    EXPECT_EQ(ins.storage_slot().id, 1);
    EXPECT_EQ((*fr.ctx.register_(dest))->storage_context(), kLogic);
    // Only the successful load left its context here; the refused actor load added nothing.
    EXPECT_EQ(fr.ctx.functions[0].storage_contexts, std::vector<StorageContext>{kLogic});

    RegisterId who = fr.value(Type::Identifier());
    RegisterId text = fr.value(Type::String());
    EXPECT_EQ(fr.ctx.load_storage_var(fr.f, "s", text, std::nullopt, kActor, std::nullopt)
                  .error()
                  .message(),
              "compiler error: missing identifier when loading ephemeral state");
    // The payer has the right type, yet it is refused because the context is not logic.
    EXPECT_EQ(fr.ctx.load_storage_var(fr.f, "s", text, who, kActor, who).error().message(),
              "type mismatch: payer can only be set on logic state");
    ASSERT_TRUE(fr.ctx.load_storage_var(fr.f, "s", text, who, kActor, std::nullopt));
    EXPECT_EQ(fr.code().back(), fmt::format("Aload r{} r{}", text.number(), who.number()));
    EXPECT_EQ((*fr.ctx.register_(text))->ephemeral_address, who);
    EXPECT_EQ(
        fr.ctx.load_storage_var(fr.f, "zz", text, who, kActor, std::nullopt).error().message(),
        "storage field not found: zz");
}

TEST(StorageLoad, PayerByEngineAndType) {
    // `error` is null where the load must succeed; otherwise it is the full expected message.
    struct Case {
        const char* version;
        Type payer;
        const char* error;
    };
    for (const Case& c :
         {Case{"0.8.0", Type::Identifier(), nullptr},
          Case{"0.6.0", Type::Identifier(),
               "payer for state logic volume is not supported is not supported in ULVO version "
               "0.7.1, requires 0.8.0"},
          Case{"0.8.0", Type::U64(), "type mismatch: payer needs to be of identifier type"}}) {
        Frame fr({}, {}, c.version);
        ASSERT_TRUE(fr.ctx.def_storage_var("a", u64(), kLogic));
        RegisterId dest = fr.value(Type::U64());
        RegisterId payer = fr.value(c.payer);
        auto done = fr.ctx.load_storage_var(fr.f, "a", dest, std::nullopt, kLogic, payer);
        if (c.error == nullptr) {
            ASSERT_TRUE(done) << done.error().message();
            // A payer adds a second instruction after the load, naming the loaded register r0 and
            // the payer register r1.
            EXPECT_EQ(fr.code(), (Code{"Lload r0", "Volpay r0 r1"}));
        } else {
            ASSERT_FALSE(done) << c.version;
            EXPECT_EQ(done.error().message(), c.error);
        }
    }
}

TEST(StorageLoad, InterfaceFieldsNeedANewerEngine) {
    for (const char* version : {"0.4.0", "0.8.0"}) {
        Frame fr({}, {}, version);
        // `y` is the second logic field, which is why the accepted load must carry slot 1.
        VariableId i = bind_target(fr, {Field{"x", Type::U64()}, Field{"y", Type::U64()}}, {});
        ASSERT_TRUE(fr.ctx.init_bound_interface(i));
        RegisterId dest = fr.value(Type::U64());
        auto done = fr.ctx.load_storage_var(fr.f, "y", dest, std::nullopt,
                                            StorageContext::InterfaceLogic(i), std::nullopt);
        if (std::string(version) == "0.4.0") {
            EXPECT_EQ(done.error().message(),
                      "compiler error: Interface state logic not supported for version: 0.4.0");
        } else {
            ASSERT_TRUE(done) << done.error().message();
            EXPECT_EQ(fr.code().back(), "Xlload r0 r1");
            EXPECT_EQ(fr.ctx.functions[0].instructions.back().storage_slot().id, 1);
        }
    }
}

TEST(StorageWrite, ByContext) {
    Frame fr;
    RegisterId r = fr.value(Type::U64());
    RegisterId who = fr.value(Type::Identifier());
    const StorageContext iface = StorageContext::InterfaceLogic(VariableId(3));
    EXPECT_EQ(fr.ctx.set_storage_var(fr.f, r, std::nullopt, iface).error().message(),
              "interface 3 is not mutable");
    // The context is recorded even though the write was refused, unlike the mistyped load in the
    // first test, which left no trace.
    EXPECT_EQ(fr.ctx.functions[0].storage_contexts, std::vector<StorageContext>{iface});
    EXPECT_EQ(fr.ctx.set_storage_var(fr.f, r, std::nullopt, kActor).error().message(),
              "compiler error: missing identifier when storing ephemeral state");
    ASSERT_TRUE(fr.ctx.set_storage_var(fr.f, r, who, kActor));
    ASSERT_TRUE(fr.ctx.set_storage_var(fr.f, r, std::nullopt, kLogic));
    // An actor store names the address register as well, a logic store only the value; the two
    // refused calls left no instruction.
    EXPECT_EQ(fr.code(), (Code{"Esave r0 r1", "Store r0"}));
    EXPECT_EQ(fr.ctx.set_storage_var(FunctionId(4), r, std::nullopt, kLogic).error().message(),
              "function not found: 4");
    EXPECT_EQ(fr.ctx.storage(StorageContext::InterfaceLogic(VariableId(7))).error().message(),
              "interface error: interface in variable 7 not found");
}

TEST(StorageMarks, StorableFollowsTheVariable) {
    Frame fr;
    VariableId total = fr.local("total", Value(Value::Kind::U64));
    // `use_var` yields a register tied to `total`, so the variable's declaration decides and the
    // mark is refused. The plain value register used next has no such variable behind it and is
    // accepted.
    RegisterId r = *fr.ctx.use_var(fr.f, total);
    EXPECT_EQ(fr.ctx.set_storable(r, kLogic).error().message(),
              "variable 'total' is not declared as a pointer to storable value, use 'storage' "
              "in declaration");
    ASSERT_TRUE(fr.ctx.set_storable(fr.value(Type::U64()), kLogic));
    VariableId field = *fr.ctx.def_storage_var("count", u64(), kLogic);
    // Passing `field` ties the register to a storage variable, and the mark can't be taken off
    // through that register.
    RegisterId fr_reg = fr.ctx.create_register(Type::U64(), field);
    EXPECT_EQ(fr.ctx.unset_storable(fr_reg).error().message(),
              "variable 'count' is declared as pointer to storable value");
    VariableId later = fr.local("later", Value(Value::Kind::U64));
    // The register is made before the variable becomes a storage pointer, so the last check shows
    // that the change reaches a register already handed out.
    RegisterId lr = *fr.ctx.use_var(fr.f, later);
    ASSERT_TRUE(fr.ctx.set_var_storage_pointer(later, kActor));
    EXPECT_EQ((*fr.ctx.register_(lr))->storage_context(), kActor);
}

TEST(StorageBlocks, BorrowsAlongTheChainAndSweepsInTheCurrentBlock) {
    Frame fr;
    BlockId root = fr.ctx.functions[0].last_block();
    // Each new block nests in the one current at that moment, giving the chain root, child,
    // grandchild.
    BlockId child = *fr.ctx.create_block(fr.f);
    BlockId grandchild = *fr.ctx.create_block(fr.f);
    ASSERT_TRUE(fr.ctx.set_state_load(root, field("a")));
    // Success from `is_state_loaded` means the field is free; a field that is held comes back as a
    // `StateLoaded` error. Here the holder of `a` is two levels up.
    EXPECT_EQ(fr.ctx.is_state_loaded(grandchild, field("a")).error().kind(),
              UlvoError::Kind::StateLoaded);
    EXPECT_EQ(fr.ctx.set_state_load(child, field("a")).error().kind(),
              UlvoError::Kind::StateLoaded);
    // Two drops remove grandchild and child, so `sibling` hangs directly under root.
    ASSERT_TRUE(fr.ctx.drop_last_block(fr.f));
    ASSERT_TRUE(fr.ctx.drop_last_block(fr.f));
    BlockId sibling = *fr.ctx.create_block(fr.f);
    ASSERT_TRUE(fr.ctx.set_state_load(sibling, field("b")));
    ASSERT_TRUE(fr.ctx.drop_last_block(fr.f));
    BlockId other = *fr.ctx.create_block(fr.f);
    // `b` was borrowed in `sibling` and that borrow went away with the block, so `other` finds it
    // free.
    EXPECT_TRUE(fr.ctx.is_state_loaded(other, field("b")));

    VariableId v = fr.local("v", std::nullopt);
    ASSERT_TRUE(fr.ctx.drop_last_block(fr.f));
    // With `other` dropped, root is current again and receives the mark. The block opened next
    // doesn't inherit it: sweeps are looked up in the current block alone, whereas borrows are
    // searched up the chain.
    ASSERT_TRUE(fr.ctx.mark_swept(fr.f, v));
    EXPECT_TRUE(*fr.ctx.is_swept_in_current_block(fr.f, v));
    ASSERT_TRUE(fr.ctx.create_block(fr.f));
    EXPECT_FALSE(*fr.ctx.is_swept_in_current_block(fr.f, v));
    // With no block left the query answers false instead of failing, and marking still succeeds.
    fr.ctx.functions[0].blocks.clear();
    EXPECT_FALSE(*fr.ctx.is_swept_in_current_block(fr.f, v));
    EXPECT_TRUE(fr.ctx.mark_swept(fr.f, v));
}

TEST(StorageInterfaces, BindingDefinesTheFields) {
    {
        Frame fr;
        VariableId i = bind_target(fr, {Field{"a", Type::U64()}, Field{"b", Type::String()}},
                                   {Field{"c", Type::U64()}});
        ASSERT_TRUE(fr.ctx.init_bound_interface(i));
        const Storage& s = fr.ctx.interface_storages.at(i);
        // Logic fields come first, then actor fields: `a` and `b` fill indexes 0 and 1, and `c`
        // lands at 2 under the actor prefix.
        ASSERT_EQ(s.variables.size(), 3u);
        EXPECT_EQ((*fr.ctx.variable(s.variables[2]))->name,
                  StorageContext::InterfaceActor(i).prefix() + "c");
        // When both kinds of field are present the variable takes the logic context; the actor
        // context is used when there are only actor fields, as in the next case.
        EXPECT_EQ((*fr.ctx.variable(i))->storage_context, StorageContext::InterfaceLogic(i));
        // Binding works once per variable; a repeat is reported as a duplicate name.
        EXPECT_EQ(fr.ctx.init_bound_interface(i).error().kind(), UlvoError::Kind::DuplicateName);
    }
    {
        Frame fr;
        VariableId i = bind_target(fr, {}, {Field{"c", Type::U64()}});
        ASSERT_TRUE(fr.ctx.init_bound_interface(i));
        EXPECT_EQ((*fr.ctx.variable(i))->storage_context, StorageContext::InterfaceActor(i));
    }
    {
        Frame fr;
        VariableId i = bind_target(fr, {}, {});
        ASSERT_TRUE(fr.ctx.init_bound_interface(i));
        // An interface without fields still gets a storage entry, so `at` finds it, but the
        // variable is left without a context.
        EXPECT_TRUE(fr.ctx.interface_storages.at(i).variables.empty());
        EXPECT_EQ((*fr.ctx.variable(i))->storage_context, std::nullopt);
        VariableId c = fr.local("c", Value::Class(ScopedIdent::from("C")));
        EXPECT_EQ(fr.ctx.init_bound_interface(c).error().message(),
                  "type mismatch: can't initialize interface with type " +
                      Type::Class(ScopedIdent::from("C")).to_string());
    }
}
