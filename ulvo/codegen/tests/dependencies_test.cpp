/*
 * Checks the dependency tables a module builds from its functions, classes, storage variables and
 * interfaces, using hand-built modules rather than compiled source. A test starts from a bare
 * module with a manifest, registers entities in its context, attaches ids to functions, and then
 * compares the tables with literal lists. The tables are asked for again after a change, so they
 * must reflect the context as it stands at the call. Order and repeats in the lists are part of
 * what is checked, and they differ from table to table.
 */
#include <gtest/gtest.h>

#include "ulvo/codegen/module/module.h"
#include "ulvo/codegen/tests/frame.h"

using namespace ulvo;
using namespace ulvo::codegen;
namespace ast = velk::ast;

namespace {

// The manifest's path becomes the front of every function key in the tables. Without a version the
// manifest is built from an empty optional; tests that depend on version-specific storage pass
// one.
Module with_manifest(std::optional<std::string> version = {}) {
    Module m("m");
    m.context.manifest = test::manifest_at("./m", std::move(version));
    return m;
}

Function& add(Module& m, const std::string& name, const std::string& context = "/") {
    // Every function is built with number 0; the id that create_function returns is the one that
    // finds the stored entry.
    FunctionId id =
        m.context.create_function(Function(FunctionId(0), m.context.path(), name, false,
                                           std::nullopt, std::nullopt, context, {}, {}, false));
    return m.context.functions[id.number()];
}

// The one table of `dependencies` holds, under each name, what the tables one by one hold.
void expect_routines_as_tables(const Module& m) {
    auto all = m.dependencies();
    // A fatal assertion in a helper leaves only the helper, so the calling test goes on after a
    // failure here.
    ASSERT_TRUE(all);
    const auto constants = m.constant_dependencies(0);
    // The loop below visits only names the joint table has, so a name missing from it would go
    // unnoticed without this size check.
    EXPECT_EQ(all->routines.size(), constants.size());
    for (const auto& [name, used] : all->routines) {
        SCOPED_TRACE(name);
        EXPECT_EQ(used.constants, constants.at(name));
        EXPECT_EQ(used.states, m.state_dependencies().at(name));
        EXPECT_EQ(used.typedefs, m.typedef_dependencies().at(name));
        EXPECT_EQ(used.classes, m.class_dependencies().at(name));
        EXPECT_EQ(used.events, m.event_dependencies().at(name));
        EXPECT_EQ(used.routine_calls, m.routine_call_dependencies().at(name));
    }
}

Type cls(const char* name) {
    return Type::Class(ScopedIdent::from(name));
}

} // namespace

TEST(DependencyTables, PerFunctionLists) {
    // The same contexts are read under two manifest versions, because the version decides which
    // state kinds a storage context is reported as.
    for (const char* version : {"0.8.0", "0.3.2"}) {
        Module m = with_manifest(std::string(version));
        Function& f = add(m, "f");
        f.add_constant(2);
        // The repeat of 2 must be dropped and first-use order kept, so 2, 2, 0 is listed as 2, 0
        // and not sorted.
        f.add_constant(2);
        f.add_constant(0);
        f.add_storage_context(StorageContext::Persistent());
        f.add_storage_context(StorageContext::Ephemeral());
        f.add_storage_context(StorageContext::InterfaceLogic(VariableId(1)));
        f.add_routine_call(FunctionId(1));
        Function& g = add(m, "g", "C");
        g.add_storage_context(StorageContext::InterfaceActor(VariableId(1)));
        g.add_typedef(TypedefId(3));
        g.add_class(ClassId(0));
        g.add_event(EventId(1));

        EXPECT_EQ(m.constant_dependencies(0).at("./m://f"), (std::vector<std::uint64_t>{2, 0}));
        // The argument is an offset added to each constant number: with 5, the list 2, 0 becomes
        // 7, 5.
        EXPECT_EQ(m.constant_dependencies(5).at("./m://f"), (std::vector<std::uint64_t>{7, 5}));
        EXPECT_TRUE(m.constant_dependencies(0).at("./m:C/g").empty());
        const bool old = std::string(version) == "0.3.2";
        // Persistent and Ephemeral map to Logic and Actor except under 0.3.2. The third context,
        // an interface one, adds nothing in either case.
        EXPECT_EQ(m.state_dependencies().at("./m://f"),
                  old ? (std::vector<StateKind>{StateKind::Persistent, StateKind::Ephemeral})
                      : (std::vector<StateKind>{StateKind::Logic, StateKind::Actor}));
        EXPECT_TRUE(m.state_dependencies().at("./m:C/g").empty());
        EXPECT_EQ(m.typedef_dependencies().at("./m:C/g"), std::vector<std::uint64_t>{3});
        EXPECT_EQ(m.class_dependencies().at("./m:C/g"), std::vector<std::uint64_t>{0});
        EXPECT_EQ(m.event_dependencies().at("./m:C/g"), std::vector<std::uint64_t>{1});
        EXPECT_EQ(m.routine_call_dependencies().at("./m://f"), std::vector<std::uint64_t>{1});
        expect_routines_as_tables(m);
    }
    // The later of two functions with one full name holds the entry.
    Module m = with_manifest();
    add(m, "f").add_constant(1);
    add(m, "f").add_constant(4);
    EXPECT_EQ(m.constant_dependencies(0).at("./m://f"), std::vector<std::uint64_t>{4});
    expect_routines_as_tables(m);
    // Every list of the entry is the later function's, the empty ones too.
    add(m, "f").add_routine_call(FunctionId(0));
    expect_routines_as_tables(m);
    EXPECT_TRUE(m.dependencies()->routines.at("./m://f").constants.empty());
}

TEST(DependencyTables, ClassesOfClassesStatesAndInterfaces) {
    Module m = with_manifest();
    auto& ctx = m.context;
    ClassId foo = *ctx.create_class("Foo", "./m", false);
    ClassId bar = *ctx.create_class("Bar", "./m", false);
    ClassId holder = *ctx.create_class("Holder", "./m", false);
    ClassId plain = *ctx.create_class("Plain", "./m", false);
    ASSERT_TRUE(ctx.add_class_field(holder, "a", cls("Foo")));
    ASSERT_TRUE(ctx.add_class_field(holder, "b", Type::Array(std::nullopt, cls("Foo"))));
    ASSERT_TRUE(ctx.add_class_field(plain, "n", Type::U64()));
    auto nested = m.nested_classes();
    // One entry per field, repeats kept: the plain Foo and the array of Foo both count, so an
    // array is looked through to its element class.
    EXPECT_EQ(nested.at("Holder"), (std::vector<std::uint64_t>{foo.number(), foo.number()}));
    // A class without class-typed fields has no entry at all, so callers cannot use at() on it; an
    // interface without classes, below, does get an empty one.
    EXPECT_FALSE(nested.contains("Plain"));

    EXPECT_TRUE(m.state_classes()->empty());
    ASSERT_TRUE(ctx.def_storage_var("l", ast::VarType::Atomic{ScopedIdent::from("Foo")},
                                    StorageContext::Persistent()));
    ASSERT_TRUE(ctx.def_storage_var("a", ast::VarType::Atomic{ScopedIdent::from("Foo")},
                                    StorageContext::Ephemeral()));
    // Two variables of the same class in different storage contexts give two entries.
    EXPECT_EQ(*m.state_classes(), (std::vector<std::uint64_t>{foo.number(), foo.number()}));

    FunctionSignature ep;
    ep.name = "e";
    ep.args = {{"x", cls("Foo")}};
    ep.returns = {{"y", cls("Bar")}};
    ctx.interfaces.push_back(Interface{"I", {Field{"f", cls("Bar")}}, {}, {ep}, {}});
    ctx.interfaces.push_back(Interface{"Empty", {}, {}, {}, {}});
    auto ifaces = m.interface_classes();
    // Bar is named by both the field and the return value, yet is listed once, unlike the repeats
    // kept for nested classes.
    EXPECT_EQ(ifaces.at("I"), (std::vector<std::uint64_t>{foo.number(), bar.number()}));
    EXPECT_TRUE(ifaces.at("Empty").empty());
    auto all = m.dependencies();
    ASSERT_TRUE(all);
    EXPECT_EQ(all->interface_classes, ifaces);
    // Asking for the dependency tables must not register constants in the module.
    EXPECT_EQ(m.constants().size(), 0u);
}

TEST(DependencyTables, BoundInterfaces) {
    Module m = with_manifest();
    auto& ctx = m.context;
    ctx.interfaces.push_back(Interface{"I", {}, {}, {}, {}});
    ctx.interfaces.push_back(Interface{"pkg::J", {}, {}, {}, {}});
    const VariableId i =
        ctx.variables.create_variable("i", Value::Interface(ScopedIdent::from("I")));
    const VariableId j =
        ctx.variables.create_variable("j", Value::Interface(ScopedIdent::from("pkg::J")));
    const VariableId i2 =
        ctx.variables.create_variable("i2", Value::Interface(ScopedIdent::from("I")));
    Function& f = add(m, "f");
    f.add_storage_context(StorageContext::Persistent());
    f.add_storage_context(StorageContext::InterfaceLogic(j));
    f.add_storage_context(StorageContext::InterfaceActor(j));
    Function& g = add(m, "g");
    g.add_storage_context(StorageContext::InterfaceLogic(i));
    g.add_storage_context(StorageContext::InterfaceLogic(i2));
    add(m, "h").add_storage_context(StorageContext::Ephemeral());
    auto deps = m.interface_dependencies();
    ASSERT_TRUE(deps) << deps.error().message();
    // Each interface context adds an entry, even for the same variable, while the persistent one
    // adds none.
    EXPECT_EQ(deps->at("./m://f"), (std::vector<std::uint64_t>{1, 1}));
    // Two variables bound to one interface both resolve to its number, 0.
    EXPECT_EQ(deps->at("./m://g"), (std::vector<std::uint64_t>{0, 0}));
    EXPECT_TRUE(deps->at("./m://h").empty());
    // The state table leaves the interface contexts out.
    EXPECT_EQ(m.state_dependencies().at("./m://g"), std::vector<StateKind>{});

    // The first bad context ends the walk: a variable that holds no interface, one without a
    // value, an interface the module does not know, a variable that is not there.
    struct Case {
        std::optional<Value> value;
        std::string message;
    };
    const Case cases[] = {
        {Value::from(Type::U64()), "type mismatch: expected bound interface, passed u64"},
        {std::nullopt, "type mismatch: expected bound interface, passed null"},
        {Value::Interface(ScopedIdent::from("K")), UlvoError::InterfaceError("K").message()},
    };
    for (const auto& c : cases) {
        // A fresh module for each case keeps an earlier bad context from being the one reported.
        Module bad = with_manifest();
        bad.context.interfaces.push_back(Interface{"I", {}, {}, {}, {}});
        const VariableId v = bad.context.variables.create_variable("v", c.value);
        add(bad, "f").add_storage_context(StorageContext::InterfaceLogic(v));
        auto r = bad.interface_dependencies();
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().message(), c.message);
    }
    Module missing = with_manifest();
    // Number 7 was never created in this module, so the lookup itself has to fail; only the
    // failure is checked, not its message.
    add(missing, "f").add_storage_context(StorageContext::InterfaceActor(VariableId(7)));
    EXPECT_FALSE(missing.interface_dependencies());
}
