#include <gtest/gtest.h>

#include "parser/actions/grammar.h"
#include "ulvo/codegen/module/module.h"
#include "ulvo/codegen/symbols/symbol_table.h"

using namespace ulvo;
using namespace ulvo::codegen;

namespace {

FilesHash hash_of(std::uint8_t b) {
    FilesHash h{};
    h[0] = b;
    return h;
}

Symbol typedef_symbol(std::uint8_t module, Type ty) {
    return Symbol{hash_of(module), Typedef{std::move(ty), {}}};
}

std::vector<Symbol> listed(const SymbolTable& table) {
    std::vector<Symbol> out;
    table.each([&](const Symbol& s) { out.push_back(s); });
    return out;
}

Module package_module(const std::string& folder) {
    Module m("m");
    velkbrax::VelkBrax manifest;
    manifest.file_path = folder + "/velk.brax";
    EXPECT_TRUE(m.set_velkbrax(manifest));
    return m;
}

} // namespace

TEST(SymbolTable, UpdateTakesOnlyModulesItDidNotKnow) {
    SymbolTable table;
    SymbolTable first{{typedef_symbol(1, Type::U64()), typedef_symbol(1, Type::Bool())}};
    table.update(first);
    EXPECT_EQ(table.size(), 2u);
    table.update(first);
    EXPECT_EQ(table.size(), 2u);
    // New hashes are taken in full, repeats included; known ones are skipped.
    SymbolTable mixed{{typedef_symbol(2, Type::U64()), typedef_symbol(1, Type::String()),
                       typedef_symbol(2, Type::U64())}};
    table.update(mixed);
    const auto symbols = listed(table);
    ASSERT_EQ(symbols.size(), 4u);
    EXPECT_EQ(symbols[2].module, hash_of(2));
    EXPECT_EQ(symbols[3].module, hash_of(2));
}

TEST(SymbolTable, PublishingAndReceiving) {
    Module pkg = package_module("./pkg");
    ClassId own = *pkg.context.create_class("Own", "./pkg", true);
    ASSERT_TRUE(pkg.context.add_class_field(own, "x", Type::U64()));
    pkg.context.classes.get(own)->methods.emplace_back("m", MethodId(0));
    FunctionSignature method;
    method.path = "./pkg";
    method.name = "m";
    method.context = "Own";
    pkg.context.classes.get(own)->method_signatures.push_back(method);
    ASSERT_TRUE(pkg.context.create_class("Foreign", "./other", false));
    std::uint64_t k = pkg.context.add_constant(Constant::U64{7}, "./pkg");
    ASSERT_TRUE(pkg.context.set_constant_name(k, "SEVEN", "./pkg"));
    pkg.context.create_function_from_signature(method, {ulvo::Instruction::Term()});

    SymbolTable published = pkg.symbol_table(pkg.hash());
    std::size_t classes = 0;
    for (const auto& s : listed(published)) {
        EXPECT_EQ(s.module, pkg.hash());
        if (const auto* c = std::get_if<Class>(&s.kind)) {
            ++classes;
            EXPECT_EQ(c->name, "Own");
        }
    }
    EXPECT_EQ(classes, 1u);

    Module root = package_module("./root");
    root.update_symbol_table(published);
    // Receiving the same table again, as re-published by a later package, binds nothing twice.
    // (A later package never publishes a class it received.)
    SymbolTable again;
    for (const auto& s : listed(published)) {
        if (!std::holds_alternative<Class>(s.kind)) {
            again.push_back(Symbol{hash_of(9), s.kind});
        }
    }
    root.update_symbol_table(again);
    EXPECT_EQ(root.context.constants.size(), 1u);
    EXPECT_EQ(root.context.constants[0].names, std::vector<std::string>{"SEVEN"});
    ASSERT_EQ(root.context.functions.size(), 1u);
    EXPECT_EQ(root.context.functions[0].method_id, MethodId(0));
    // The received code is the published symbol's, shared, until the root copies it in.
    SharedCode published_code;
    for (const auto& s : listed(published)) {
        if (const auto* f = std::get_if<Symbol::Function>(&s.kind)) {
            published_code = f->second;
        }
    }
    ASSERT_TRUE(published_code);
    EXPECT_EQ(root.context.shared_code(FunctionId(0)), published_code);
    EXPECT_TRUE(root.context.functions[0].instructions.empty());
    const auto shared_bytes = root.context.bytecode(0);
    root.context.own_code(FunctionId(0));
    EXPECT_EQ(root.context.functions[0].instructions, *published_code);
    EXPECT_EQ(root.context.bytecode(0), shared_bytes);
    auto cls = root.context.class_by_name(ScopedIdent{"Own", velk::ast::Scope::from("./pkg")});
    EXPECT_FALSE(cls); // an unknown scope, until the package is imported under a name
    EXPECT_NE(root.context.classes.find("./pkg", "Own"), nullptr);
    // The root's own constant of the same value gets an entry of its own.
    std::uint64_t mine = root.context.add_constant(Constant::U64{7}, "./root");
    EXPECT_NE(mine, 0u);
    EXPECT_TRUE(root.context.set_constant_name(mine, "SEVEN", "./root"));
}

// A method received from a package keeps whether it mutates its object: the manifest's
// `mutable` of the importing module says so, and the engine refuses a write to self otherwise.
TEST(SymbolTable, AReceivedMethodKeepsItsMutation) {
    for (const bool mutates : {false, true}) {
        Module pkg = package_module("./pkg");
        ClassId own = *pkg.context.create_class("Own", "./pkg", true);
        pkg.context.classes.get(own)->methods.emplace_back("m", MethodId(0));
        FunctionSignature method;
        method.path = "./pkg";
        method.name = "m";
        method.context = "Own";
        method.method_mutates = mutates;
        pkg.context.classes.get(own)->method_signatures.push_back(method);
        pkg.context.create_function_from_signature(method, {ulvo::Instruction::Term()});

        Module root = package_module("./root");
        root.update_symbol_table(pkg.symbol_table(pkg.hash()));
        ASSERT_EQ(root.context.functions.size(), 1u);
        EXPECT_EQ(root.context.functions[0].method_mutates, mutates);
        EXPECT_EQ(root.context.compiler_function_signature(root.context.functions[0]).method_mutates,
                  mutates);
    }
}

TEST(SourceHash, OrderAndNamesCount) {
    velk::ast::VelkFile a, b;
    a.module = b.module = "m";
    a.file_name = "a.velk";
    b.file_name = "b.velk";
    std::vector<velk::ast::VelkFile> ab{a, b}, ba{b, a};
    EXPECT_NE(velk_files_hash(ab), velk_files_hash(ba));
    EXPECT_EQ(velk_files_hash(ab), velk_files_hash(std::vector<velk::ast::VelkFile>{a, b}));
    EXPECT_EQ(velk_files_hash({}), velk::support::blake2b_256({}));
}

// The digest is BLAKE2b-256 of the files' byte forms one after the other, however the pieces
// reach it.
TEST(SourceHash, DigestOfTheJoinedByteForms) {
    auto a = velk::parser::parse("velk m\n\nconst N U64 = 3\n\nfunction f(x U64) -> (y U64):\n"
                                 "    if x > N:\n        y = x * N\n");
    auto b = velk::parser::parse("velk m\n\nendpoint invoke G():\n    pass\n");
    ASSERT_TRUE(a && b);
    a->file_name = "a.velk";
    b->file_name = "b.velk";
    const std::vector<velk::ast::VelkFile> files{*a, *b};
    std::vector<std::uint8_t> joined;
    for (const auto& f : files) {
        const auto bytes = f.to_bytes();
        joined.insert(joined.end(), bytes.begin(), bytes.end());
    }
    EXPECT_EQ(velk_files_hash(files), velk::support::blake2b_256(joined));
}
