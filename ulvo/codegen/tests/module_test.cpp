/*
 * Feeds parsed function headers to Module and checks what reaches its context: functions, blocks,
 * variables, recorded classes and events, and emitted instructions. A test usually goes from
 * source text through def() to define_function and then reads m.context with the returned id, or
 * compares the exact error message. Further tests cover method ids, lookups, labels, clones and
 * global constants. The manifest is set before anything is defined, because paths and the engine
 * version come from it; one constant case leaves it out to get the error.
 */
#include <gtest/gtest.h>

#include "parser/actions/grammar.h"
#include "ulvo/codegen/module/module.h"
#include "ulvo/codegen/tests/frame.h"

using namespace ulvo;
using namespace ulvo::codegen;
namespace ast = velk::ast;

namespace {

Module with_manifest(std::optional<std::string> version = {}) {
    // The module is called t, which is why an argument named t is refused in the first test.
    Module m("t");
    m.context.manifest = test::manifest_at("./t", std::move(version));
    return m;
}

ast::StmtKind::FunctionDef def(const std::string& source) {
    // Callers give only the header; the appended pass supplies the body that completes the
    // definition.
    auto file = velk::parser::parse("velk t\n" + source + "\n    pass\n");
    EXPECT_TRUE(file) << source << (file ? "" : file.error().message());
    const auto* fn = file->body.at(0).node.get<ast::StmtKind::FunctionDef>();
    EXPECT_NE(fn, nullptr) << source;
    // fn points into file, which ends with this call, so the definition is returned as a copy.
    return *fn;
}

// Keeps only the kinds, so the tests do not depend on how registers are numbered.
std::vector<std::string> kinds(const Function& f) {
    std::vector<std::string> out;
    for (const auto& ins : f.instructions) {
        out.emplace_back(debug_name(ins.kind()));
    }
    return out;
}

} // namespace

TEST(DefineFunction, FramesAndNames) {
    Module m = with_manifest();
    auto id = m.define_function(def("function f():"), true);
    ASSERT_TRUE(id);
    const Function& f = m.context.functions.at(0);
    EXPECT_EQ(f.blocks.size(), 1u);
    EXPECT_TRUE((*m.context.block(f.last_block()))->variables_by_name.empty());
    // With no returns there is nothing to yield, so the call succeeds and the instruction list
    // stays empty.
    ASSERT_TRUE(m.generate_yields(*id));
    EXPECT_TRUE(f.instructions.empty());

    EXPECT_EQ(m.define_function(def("function g(t U64):"), true).error().message(),
              "invalid argument argument name can't be the same as module name");
    // The refused g has left no function behind: f is still the only one.
    EXPECT_EQ(m.context.functions.size(), 1u);
    const std::size_t vars = m.context.variables.size();
    EXPECT_EQ(m.define_function(def("function h(a, b U64) -> (a U64):"), true).error().message(),
              "duplicate name: a");
    // The arguments a and b and the return a each get a variable before the clash of names is
    // noticed, and the failure does not take them back, hence three more.
    EXPECT_EQ(m.context.variables.size(), vars + 3);
    // A different argument list does not make it another function; the name alone decides.
    EXPECT_EQ(m.define_function(def("function f(x U64):"), true).error().message(),
              "duplicate name: function 'f'");
    EXPECT_EQ(m.define_function(def("function k(x Unknown):"), true).error().message(),
              "invalid type: Unknown");
    // Read for declarations only, an unknown name is taken for a class.
    ASSERT_TRUE(m.define_function(def("function k(x Unknown):"), false));

    auto w = m.define_function(def("function w(a U64) -> (r U64):"), true);
    ASSERT_TRUE(w);
    // Arguments and named returns are entered in the same block, which is also why h above could
    // not use a for both.
    const auto* block = *m.context.block(m.context.functions[w->number()].last_block());
    EXPECT_TRUE(block->variables_by_name.contains("a"));
    EXPECT_TRUE(block->variables_by_name.contains("r"));
}

TEST(DefineFunction, QualifiersByEngine) {
    struct Case {
        const char* source;
        const char* version;
        std::optional<Qualifier> qualifier;
        std::optional<StateQualifier> level;
    };
    // The level of deploy and enlist depends on the engine version: deploy is Persistent on 0.3.2
    // and Dynamic on 0.8.0, enlist goes from Ephemeral to Dynamic. An endpoint with no qualifier
    // becomes Invoke without a level, and a plain function gets neither.
    for (const Case& c : {
             Case{"endpoint deploy D():", "0.3.2", Qualifier::Deploy, StateQualifier::Persistent},
             Case{"endpoint deploy D():", "0.8.0", Qualifier::Deploy, StateQualifier::Dynamic},
             Case{"endpoint E():", "0.8.0", Qualifier::Invoke, std::nullopt},
             Case{"function p():", "0.8.0", std::nullopt, std::nullopt},
             Case{"endpoint enlist J():", "0.3.2", Qualifier::Enlist, StateQualifier::Ephemeral},
             Case{"endpoint enlist J():", "0.8.0", Qualifier::Enlist, StateQualifier::Dynamic},
         }) {
        Module m = with_manifest(std::string(c.version));
        // Both kinds of state are marked as present, so that a level that writes state does not
        // end in the "missing state" error.
        m.context.logic_state = true;
        m.context.actor_state = true;
        auto id = m.define_function(def(c.source), false);
        ASSERT_TRUE(id) << c.source;
        const Function& f = m.context.functions.at(id->number());
        EXPECT_EQ(f.qualifier, c.qualifier) << c.source << " " << c.version;
        EXPECT_EQ(f.state_qualifier, c.level) << c.source << " " << c.version;
    }
    // Enlist passes on both versions of the table, but a manifest without a version refuses it.
    Module m = with_manifest();
    EXPECT_EQ(m.define_function(def("endpoint enlist J():"), true).error().message(),
              "invalid function: enlist endpoints are not supported");
}

TEST(DefineFunction, StateChecksAndReturnValues) {
    Module m = with_manifest("0.3.2");
    // The persistent level allows writes to logic state, so it is refused while the module defines
    // none.
    EXPECT_EQ(m.define_function(def("endpoint invoke persistent P():"), true).error().message(),
              "missing state: function P mutates logic state, but there is no logic state "
              "defined");
    m.context.logic_state = true;
    m.context.actor_state = true;
    auto p = m.define_function(def("endpoint invoke persistent Q():"), true);
    ASSERT_TRUE(p);
    // A persistent endpoint records the ephemeral context along with its own, in this order,
    // before any statement of its body is generated.
    EXPECT_EQ(
        m.context.functions[p->number()].storage_contexts,
        (std::vector<StorageContext>{StorageContext::Persistent(), StorageContext::Ephemeral()}));

    Module r = with_manifest();
    ASSERT_TRUE(r.context.create_class("C", "./t", false));
    auto id = r.define_function(def("function f(a U64) -> (n U64, c C, m Map[U64]U64):"), true);
    ASSERT_TRUE(id) << id.error().message();
    const Function& f = r.context.functions[id->number()];
    // The class c and the map m each need a LoadPtr and a Make on entry so that they exist before
    // the body runs; the number n needs no code.
    EXPECT_EQ(kinds(f), (std::vector<std::string>{"LoadPtr", "Make", "LoadPtr", "Make"}));
    EXPECT_EQ(f.classes, std::vector<ClassId>{ClassId(0)});
    EXPECT_EQ(f.typedefs.size(), 1u);
    auto* block = *r.context.block(f.last_block());
    // c has a register because the entry code made its value, while n has none as nothing has been
    // assigned to it.
    EXPECT_TRUE(r.context.register_by_variable(block->variables_by_name.at("c")));
    EXPECT_FALSE(r.context.register_by_variable(block->variables_by_name.at("n")));
    // The entry code is removed so that the next check sees only what generate_yields adds.
    r.context.functions[id->number()].instructions.clear();
    ASSERT_TRUE(r.generate_yields(*id));
    EXPECT_EQ(kinds(r.context.functions[id->number()]),
              (std::vector<std::string>{"Yield", "Yield"}));
    // The slot is 2, the place of m among the three returns, and not 1, its place among the
    // yields: n has no register and takes no Yield, but its slot still counts.
    EXPECT_EQ(r.context.functions[id->number()].instructions[1].slot().number(), 2);
}

// An argument typed by an event holds one but does not record it; a return does. Each
// declaration is entered at its position among the arguments or the returns.
TEST(DefineFunction, DeclaredValuesAndPositions) {
    Module m = with_manifest();
    ASSERT_TRUE(m.context.create_class("C", "./t", false));
    ASSERT_TRUE(m.context.create_event("E", "./t"));
    auto id = m.define_function(def("function f(a E, b C, c U64) -> (r E, s Map[U64]C, u [2]U64):"),
                                true);
    ASSERT_TRUE(id) << id.error().message();
    const Function& f = m.context.functions[id->number()];
    EXPECT_EQ(f.events, std::vector<EventId>{EventId(0)});
    // C is named by the argument b and by the map value of s, yet it is recorded once.
    EXPECT_EQ(f.classes, std::vector<ClassId>{ClassId(0)});
    struct Case {
        const char* name;
        Value::Kind kind;
        // Positions start again at 0 for the returns, so this flag is what tells r at 0 from a at
        // 0.
        bool result;
        std::uint8_t position;
    };
    const auto* block = *m.context.block(f.last_block());
    for (const Case& c : {
             Case{"a", Value::Kind::Event, false, 0},
             Case{"b", Value::Kind::Class, false, 1},
             Case{"c", Value::Kind::U64, false, 2},
             Case{"r", Value::Kind::Event, true, 0},
             Case{"s", Value::Kind::Map, true, 1},
             Case{"u", Value::Kind::Array, true, 2},
         }) {
        // The first dereference unwraps the expected, the second follows the pointer inside it.
        const Variable& v = **m.context.variable(block->variables_by_name.at(c.name));
        ASSERT_TRUE(v.value) << c.name;
        EXPECT_EQ(v.value->kind(), c.kind) << c.name;
        ASSERT_TRUE(v.declaration) << c.name;
        EXPECT_EQ(v.declaration->result, c.result) << c.name;
        EXPECT_EQ(v.declaration->position, c.position) << c.name;
    }
    EXPECT_EQ(f.args[1].second, Type::Class(ScopedIdent::from("C")));
    // Type::Map takes the value type first and the key second, the reverse of the source:
    // Map[U64]C is built from C and then U64.
    EXPECT_EQ(f.returns[1].second, Type::Map(Type::Class(ScopedIdent::from("C")), Type::U64()));
}

TEST(CreateFunction, MethodIds) {
    Module m = with_manifest();
    // Only __len__ has a fixed id here; for other names the empty answer leaves the numbering to
    // create_function.
    m.context.call_names.dunder_id = [](const std::string& n) -> std::optional<std::uint8_t> {
        if (n == "__len__") {
            return 3;
        }
        return std::nullopt;
    };
    auto method = [&](const std::string& n) {
        return m.create_function("./t", n, false, std::nullopt, "C", {}, {}, std::nullopt, true);
    };
    auto first = method("a");
    auto dunder = method("__len__");
    auto second = method("b");
    // An ordinary method gets 16 plus the number of methods the class already has. a is the first
    // and gets 16; __len__ takes its fixed 3 but still counts, so b gets 18 and not 17.
    EXPECT_EQ(m.context.functions[first->number()].method_id, MethodId(16));
    EXPECT_EQ(m.context.functions[dunder->number()].method_id, MethodId(3));
    EXPECT_EQ(m.context.functions[second->number()].method_id, MethodId(18));
    EXPECT_EQ(method("a").error().message(), "duplicate name: method 'a' in class 'C'");
    // Three methods exist already and the loop adds 237, which makes 240. The last one gets 16 +
    // 239 = 255, the highest id that fits in one byte, so one more must fail.
    for (int i = 3; i < 240; ++i) {
        ASSERT_TRUE(method("m" + std::to_string(i)));
    }
    EXPECT_EQ(method("late").error().message(), "class error: too many methods");
    // The last function is the refused one: it was added to the list before its id was found to be
    // out of range, so it stays there without a method id.
    EXPECT_EQ(m.context.functions.back().method_id, std::nullopt);
    EXPECT_EQ((*m.context.variable(m.create_variable("_", std::nullopt)))->name, "_temp_0");
}

TEST(ModuleAccessors, LookupsLabelsAndClone) {
    Module m = with_manifest();
    auto f = m.define_function(def("function f(a U64) -> (r U64):"), true);
    ASSERT_TRUE(f);
    EXPECT_FALSE(*m.is_method(*f));
    EXPECT_EQ(m.is_method(FunctionId(9)).error().message(), "function not found: 9");
    // a and r are copies, so later calls that add variables to m cannot invalidate them.
    const Variable a = **m.context.variable_by_name(*f, "a");
    const Variable r = **m.context.variable_by_name(*f, "r");
    EXPECT_TRUE(*m.is_arg(*f, a));
    EXPECT_FALSE(*m.is_return(*f, a));
    EXPECT_TRUE(*m.is_return(*f, r));
    ASSERT_TRUE(m.function_signature(*f));
    EXPECT_EQ(m.function_signature(*f)->args.size(), 1u);
    EXPECT_EQ(m.compiler_function_signature(FunctionId(3)).error().message(),
              "function not found: 3");

    EXPECT_EQ(m.constant_by_id(0).error().message(),
              "compiler error: constant with ID 0 doesn't exist");
    const std::uint64_t k = m.context.add_constant(Constant(Constant::U64{7}), m.context.path());
    // Naming is a step of its own after the constant is added, and the name belongs to a path.
    // Both lookups must then lead to the same entry.
    ASSERT_TRUE(m.context.set_constant_name(k, "K", m.context.path()));
    EXPECT_EQ((*m.constant_by_id(k))->ty, Constant(Constant::U64{7}));
    EXPECT_EQ(*m.constant_by_name("K", m.context.path()), *m.constant_by_id(k));

    // Labels count across the module, not per function.
    EXPECT_EQ(m.create_label().number(), 0u);
    EXPECT_EQ(m.create_label().number(), 1u);

    // A clone has a register table of its own.
    (void)m.create_register(Type::U64(), std::nullopt);
    // Taken after one register exists, so the clone starts from a table that is not empty. If both
    // modules shared one table, the two registers made through the copy would show up here as
    // well.
    const std::size_t before = m.context.registers()->size();
    Module copy = m.clone();
    (void)copy.create_register(Type::U64(), std::nullopt);
    (void)copy.create_register(Type::U64(), std::nullopt);
    EXPECT_EQ(m.context.registers()->size(), before);
    EXPECT_EQ(copy.context.registers()->size(), before + 2);
}

// A global constant whose target is not a plain name, or that has no manifest to name its path.
TEST(GlobalConstants, TargetsAndPaths) {
    auto file = velk::parser::parse("velk t\nconst K U64 = 5\n");
    ASSERT_TRUE(file);
    const auto& parsed = *file->body.at(0).node.get<ast::StmtKind::ConstantDef>();
    // The value and the type are worked out before the call under test, so the message returned is
    // that of add_global_constant alone.
    auto add = [](Module& m, const ast::StmtKind::ConstantDef& def) -> std::string {
        auto value = Constant::try_from(def.value.node);
        auto bound = m.context.variable_from_vartype("", def.var_type);
        EXPECT_TRUE(value && bound);
        auto done = m.add_global_constant(def, *value, *bound);
        return done ? "ok" : done.error().message();
    };
    struct Case {
        // Without a target the parsed name K is kept.
        std::optional<ast::ExprKind> target;
        bool manifest;
        const char* expected;
    };
    for (const Case& c : {
             Case{std::nullopt, true, "ok"},
             Case{ast::ExprKind(ast::ExprKind::Name{ScopedIdent::from("lib::K")}), true,
                  "invalid scope: constant name can't have a scope lib:: at line 2 column 7"},
             Case{parsed.value.node, true,
                  "invalid type: 5 is not a constant name at line 2 column 7"},
             Case{std::nullopt, false, "compiler error: missing velk.brax in t"},
         }) {
        SCOPED_TRACE(c.expected);
        Module m = c.manifest ? with_manifest() : Module("t");
        // Each case changes its own copy, so a replaced target does not carry over to the next
        // case.
        auto def = parsed;
        if (c.target) {
            def.name.node = *c.target;
        }
        EXPECT_EQ(add(m, def), c.expected);
    }
}
