// The statement walk of a module: top-level checks, state-qualifier inference by engine, the
// placement rules of body statements and their dispatch, with stand-in construct compilers.

#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "compiler/velkbrax/rw/memory_rw.h"
#include "parser/actions/grammar.h"
#include "ulvo/codegen/driver/driver.h"
#include "ulvo/codegen/tests/frame.h"

using namespace ulvo;
using namespace ulvo::codegen;
namespace ast = velk::ast;
using S = ast::StmtKind;

namespace {

// Finds the position of T among the alternatives of a variant at compile time. The primary
// template has no body, so any second argument that isn't a std::variant fails to compile.
template <typename T, typename V> struct IndexIn;
template <typename T, typename... Ts> struct IndexIn<T, std::variant<Ts...>> {
    // The fold over || stops at the first match, and each miss before it adds one to i. For T = C
    // in variant<A, B, C> two misses give 2. A type that is not in the list leaves i at the number
    // of alternatives, which is no valid index.
    static constexpr std::size_t value = [] {
        std::size_t i = 0;
        (void)((std::is_same_v<T, Ts> ? true : (++i, false)) || ...);
        return i;
    }();
};

// Gives the number under which a construct compiler is registered. The statement variant holds its
// nodes wrapped in Slot, so T has to be wrapped in the same way; the bare node type would match no
// alternative.
template <typename T> std::size_t kind_of() {
    return IndexIn<velk::ast::Slot<T, S::Value>, S::Value>::value;
}

// The first statement of the body of a one-function source.
S first_statement(const std::string& body) {
    // The body is pasted under a function header, so the caller has to indent it by four spaces,
    // as in "    emit Done{n: 1}\n". An empty body makes at(0) throw.
    auto parsed = velk::parser::parse("velk t\nfunction w():\n" + body);
    EXPECT_TRUE(parsed) << body;
    return parsed->body.at(0).node.get<S::FunctionDef>()->body.at(0).node;
}

// A module "t" registered by the driver, compiled with stand-ins that record what reached them.
struct Project {
    // Holds the manifest in memory, so reading the project at "./t" needs no files on disk.
    velkbrax::VelkbraxMemoryRW store;
    UlvoCodegen codegen;
    ConstructCompilers compilers;
    std::vector<std::string> seen;
    // Absent: the module is only declared, as before any package is compiled.
    const SymbolTable* symbols = nullptr;

    // The recording callbacks capture this and write to seen, so a Project has to stay where it
    // was built: a copy or a move would leave them pointing at the old object.
    Project() {
        // Makes a callback that notes its tag and succeeds. The tag is captured by value because
        // the callback outlives this call.
        auto record = [this](std::string what) {
            return [this, what](Module&, FunctionId, BodyOwner,
                                const ast::Stmt&) -> tl::expected<void, LocatedErrors> {
                seen.push_back(what);
                return {};
            };
        };
        // Both forms of mutate share one tag, so tests on seen can't tell them apart.
        compilers.set(kind_of<S::MutateInto>(), record("mutate"));
        compilers.set(kind_of<S::MutateOpen>(), record("mutate"));
        compilers.set(kind_of<S::Observe>(), record("observe"));
        compilers.set(kind_of<S::Emit>(), record("emit"));
        // An expression statement fails without a place of its own.
        compilers.set(kind_of<S::Expr>(),
                      [](Module&, FunctionId, BodyOwner,
                         const ast::Stmt&) -> tl::expected<void, LocatedErrors> {
                          // The error carries no location, so a line in the final message must
                          // have been added by the statement walk. TopLevelChecks relies on this
                          // to see that the walk places errors at the failing statement.
                          return tl::unexpected(LocatedErrors(UlvoError::InvalidStatement("stub")));
                      });
        // Method bodies get their own tag, which lets a test tell whether a method was refused
        // before its body compiler ran.
        compilers.method_body = [this](Module&, ClassId,
                                       const S::Method& m) -> tl::expected<void, LocatedErrors> {
            seen.push_back("method " + m.name);
            return {};
        };
        // Defining a method and taking an event member succeed without a trace in seen, so the
        // lists the tests compare hold only statements and method bodies.
        compilers.define_method = [](Module&, ClassId, const std::string&,
                                     const S::Method&) -> tl::expected<void, LocatedErrors> {
            return {};
        };
        compilers.event_member = [](Module&, EventId, const ast::Stmt&,
                                    bool) -> tl::expected<void, UlvoError> { return {}; };
        store.add("./t/velk.brax", "[velk]\nversion = \"1\"\n[module]\nname = \"t\"\n"
                                   "version = \"1.0\"\nlicense = []\nrepository = \"\"\n"
                                   "authors = []\n");
    }

    tl::expected<Module, LocatedErrors> module(const std::string& source,
                                               std::optional<std::string> version = {}) {
        auto file = velk::parser::parse("velk t\n" + source);
        EXPECT_TRUE(file) << source << (file ? "" : file.error().message());
        // This name is the "t.velk: " in front of the expected messages.
        file->file_name = "t.velk";
        auto manifest = velkbrax::VelkBrax::read(store, "./t");
        EXPECT_TRUE(manifest);
        if (version) {
            manifest->target = velkbrax::VelkbraxTarget{};
            manifest->target->ulvo.version = std::move(version);
        }
        // The project and the code generator are given the same list, so both see the file under
        // the name set above.
        const std::vector<velk::ast::VelkFile> files{*file};
        return codegen.module(files, velkbrax::Project::load(store, *manifest, files, ""), true,
                              *manifest, symbols);
    }

    // The compile's error text, or "ok".
    std::string compile(const std::string& source, std::optional<std::string> version = {}) {
        // Runs both passes. A failure in registration is marked with "module: ", so an expected
        // text without that mark also states that the error came from compile_module.
        auto m = module(source, std::move(version));
        if (!m) {
            return "module: " + m.error().message();
        }
        auto done = m->compile_module(compilers);
        return done ? "ok" : done.error().message();
    }
};

// The states, an event and the deploy endpoint the oldest engine asks for.
std::string declarations(std::string_view version) {
    // The oldest engine spells its state blocks persistent and ephemeral, later ones logic and
    // actor. The field names are the same in both, so one body, such as a mutate of t.Logic.total,
    // can be tried on each engine.
    const bool oldest = version == "0.3.2";
    return std::string(oldest ? "state persistent:\n" : "state logic:\n") + "    total U64\n" +
           (oldest ? "state ephemeral:\n" : "state actor:\n") + "    last U64\n" +
           "event Done:\n    topic n U64\n" + "endpoint deploy Init():\n    pass\n";
}
const std::string kState = declarations("0.8.0");

ast::Stmt at_row(std::uint32_t row, S node) {
    return ast::Stmt{ast::Location(row, 0), ast::Location(row, 0), std::move(node)};
}

// A node with only its name set.
template <class Node> Node named(std::string name) {
    // Nodes made this way skip the parser, so a test can put them in places of its own choosing,
    // with an empty body and no source text.
    Node n;
    n.name = std::move(name);
    return n;
}

} // namespace

TEST(Compile, StateQualifiersByEngine) {
    struct Case {
        const char* version;
        const char* source;
        const char* expected;
    };
    // These bodies differ in the access they need. On 0.8.0 reading state needs static, changing
    // it needs dynamic, and emit alone needs nothing, while 0.4.0 already asks for dynamic on an
    // emit.
    const std::string read = "    observe c <- t.Logic.total:\n        pass\n";
    const std::string write = "    mutate 1 -> t.Logic.total\n";
    const std::string write_actor = "    mutate 1 -> t.Sender.last\n";
    const std::string emit = "    emit Done{n: 1}\n";
    // Each source is only a header, and the second member of the pair is its body. With no
    // qualifier, a function counts as pure on 0.8.0 and as static on 0.4.0. On 0.3.2 the check
    // goes both ways: a qualifier that is too weak is refused, and so is persistent or ephemeral
    // on a function that has no mutate of that kind of state.
    const std::vector<std::pair<Case, std::string>> cases = {
        {{"0.8.0", "function f():\n", "ok"}, "    pass\n"},
        {{"0.8.0", "function f():\n",
          "invalid function: function 'f' is declared as 'pure', but it requires "
          "state qualifier 'static'"},
         read},
        {{"0.8.0", "function static f():\n", "ok"}, read},
        {{"0.8.0", "function static f():\n",
          "invalid function: function 'f' is declared as 'static', but it requires "
          "state qualifier 'dynamic'"},
         write},
        {{"0.8.0", "function dynamic f():\n", "ok"}, write},
        {{"0.8.0", "function asset f():\n", "ok"}, write},
        {{"0.8.0", "endpoint deploy f():\n", "ok"}, read},
        {{"0.8.0", "endpoint enlist f():\n", "ok"}, write_actor},
        {{"0.8.0", "function f():\n", "ok"}, emit},
        {{"0.4.0", "function f():\n",
          "invalid function: function 'f' is declared as 'static', but it requires "
          "state qualifier 'dynamic'"},
         emit},
        {{"0.4.0", "function f():\n", "ok"}, "    pass\n"},
        {{"0.3.2", "function f():\n",
          "invalid function: function 'f' is not declared as persistent, but it "
          "mutates state: add 'persistent' qualifier before the name"},
         write},
        {{"0.3.2", "function persistent f():\n", "ok"}, write},
        {{"0.3.2", "function persistent f():\n",
          "invalid function: function 'f' is declared as persistent, but it has no "
          "'mutate' statements of persistent state: remove 'persistent' qualifier before the "
          "name"},
         write_actor},
        {{"0.3.2", "function ephemeral f():\n", "ok"}, write_actor},
        {{"0.3.2", "function ephemeral f():\n",
          "invalid function: function 'f' is declared as 'ephemeral', but it "
          "requires state qualifier 'persistent'"},
         write},
        {{"0.3.2", "function ephemeral f():\n",
          "invalid function: function 'f' is declared as ephemeral, but it has no "
          "'mutate' statements of ephemeral state: remove 'ephemeral' qualifier before the "
          "name"},
         "    pass\n"},
        {{"0.3.2", "endpoint deploy f():\n", "ok"}, "    pass\n"},
    };
    for (const auto& [c, body] : cases) {
        SCOPED_TRACE(std::string(c.version) + " " + c.source + body);
        // A new Project for each case keeps functions and states of one case from colliding with
        // those of the next.
        Project p;
        const std::string expected = c.expected;
        EXPECT_EQ(p.compile(c.source + body + declarations(c.version), c.version),
                  expected == "ok" ? expected : "t.velk: " + expected + " at line 2 column 1");
    }
}

TEST(Compile, FixedLevelIsStoredAndAssetsAreRefusedOnTheOldestEngine) {
    Project p;
    auto m =
        p.module(declarations("0.3.2") + "function persistent f():\n    mutate 1 -> t.Logic.total\n"
                                         "function g():\n    pass\n",
                 "0.3.2");
    ASSERT_TRUE(m) << m.error().message();
    ASSERT_TRUE(m->compile_module(p.compilers));
    // Reads the qualifier from the context after the compile, since the check is on the stored
    // level and not on the message. The function's number is its index in the functions table.
    auto level = [&](const char* name) {
        auto id = m->find_function(ScopedIdent::from(name), ScopedIdent::root());
        return m->context.functions.at(id->number()).state_qualifier;
    };
    EXPECT_EQ(level("f"), StateQualifier::Persistent);
    EXPECT_EQ(level("g"), StateQualifier::Readonly);
    // Only the mutate of f got to a recorder; the pass statements in g and Init leave nothing
    // here.
    EXPECT_EQ(p.seen, std::vector<std::string>{"mutate"});

    EXPECT_EQ(Project().compile("function asset f():\n    pass\n", "0.3.2"),
              "t.velk: assets not available is not supported in ULVO version 0.3.2, requires "
              "0.7.1 at line 2 column 1");
}

TEST(Compile, TopLevelChecks) {
    struct Case {
        const char* source;
        const char* expected;
    };
    for (const Case& c : {
             Case{"function range():\n    pass\n",
                  "t.velk: invalid function: 'range' is a reserved function' at line 2 column 1"},
             Case{"const K U64 = 1\nfunction f():\n    pass\n", "ok"},
             // Every failing statement of a body, in order.
             Case{"function f():\n    g()\n    pass\n    h()\n",
                  "t.velk: invalid statement: stub at line 3 column 5\n"
                  "t.velk: invalid statement: stub at line 5 column 5"},
             Case{"function f():\n    try:\n        pass\n    catch e:\n        pass\n",
                  "t.velk: not implemented: try is not implemented yet: "},
         }) {
        SCOPED_TRACE(c.source);
        std::string got = Project().compile(c.source);
        // Dumps embedded in messages are pinned by their start only.
        EXPECT_EQ(got.substr(0, std::string(c.expected).size()), c.expected);
    }
}

// What the registration pass reports for faulty constants and class members, and where.
TEST(Compile, RegistrationErrorsAndTheirPlaces) {
    struct Case {
        const char* source;
        const char* expected;
    };
    // How a missing type is reported depends on how it is written: a plain name ends in the class
    // lookup, a scoped one fails on its scope, and one inside a map is an invalid type. In the
    // first case the extra spaces after const put the name at column 9, which tells its place
    // apart from the statement's column 1.
    for (const Case& c : {
             // A name taken twice is placed at the name, not at the statement.
             Case{"const A U64 = 1\nconst   A U64 = 2\n",
                  "t.velk: duplicate name: constant 'A' at line 3 column 9"},
             // A value the declared type cannot take has no place of its own.
             Case{"const B U64 = \"x\"\n",
                  "t.velk: invalid type: constant B declared as type u64, x is of type string at "
                  "line 2 column 1"},
             Case{"const C I64 = 5\nconst D Bool = true\n", "ok"},
             // A field type that is no type is looked up as a class, whose error is reported.
             Case{"class K:\n    field w Nope\n",
                  "t.velk: class error: class not found ScopedIdent { name: \"Nope\", scope: "
                  "Scope(Some(\"./t\")) } at line 3 column 5"},
             Case{"class K:\n    field w lib::Nope\n",
                  "t.velk: invalid scope: lib at line 3 column 5"},
             Case{"class K:\n    field w Map[U64]Nope\n",
                  "t.velk: invalid type: Nope at line 3 column 5"},
             // Every failing field is reported; the class's other fields are still added.
             Case{"class K:\n    field v U64\n    field v U64\n    field w Nope\n",
                  "t.velk: duplicate name: field v defined twice at line 4 column 5\n"
                  "t.velk: class error: class not found ScopedIdent { name: \"Nope\", scope: "
                  "Scope(Some(\"./t\")) } at line 5 column 5"},
             Case{"class K:\n    field a L\nclass L:\n    field b U64\n", "ok"},
             // A method argument type that does not resolve is placed at the method.
             Case{"class K:\n    field v U64\n    method m(q Nope):\n        pass\n",
                  "t.velk: invalid type: Nope at line 4 column 5"},
         }) {
        SCOPED_TRACE(c.source);
        // An empty table is enough: what matters is that symbols is not null, so registration goes
        // beyond bare declarations. The Project only borrows the pointer, so the table has to
        // outlive the calls that use it.
        const SymbolTable none;
        Project p;
        p.symbols = &none;
        // The errors are expected from registration itself, so no compile follows and no "module:
        // " mark is added.
        auto m = p.module(c.source);
        EXPECT_EQ(m ? "ok" : m.error().message(), c.expected);
    }
}

// A statement the engine version refuses: the front end's error, known by its text, at the
// statement.
TEST(Compile, StatementsTheEngineVersionRefuses) {
    struct Case {
        const char* version;
        const char* source;
        const char* expected;
    };
    // One case per direction: logic came with 0.4.0 and is too new for 0.3.2, while persistent
    // belongs to 0.3.2 and is refused by 0.8.0.
    for (const Case& c : {
             Case{"0.3.2", "state logic:\n    t U64\nendpoint deploy Init():\n    pass\n",
                  "t.velk: invalid version: logic is not supported in ULVO version 0.3.2, requires "
                  "0.4.0 at line 2 column 1"},
             Case{"0.8.0", "function persistent f():\n    pass\n",
                  "t.velk: invalid version: persistent is not supported in ULVO version 0.8.0, "
                  "requires 0.3.2 at line 2 column 1"},
         }) {
        SCOPED_TRACE(c.source);
        EXPECT_EQ(Project().compile(c.source, c.version), c.expected);
    }
}

TEST(Compile, TopLevelStatementsOutsideDefinitionsAndGroups) {
    Project p;
    auto m = p.module("function f():\n    pass\n");
    ASSERT_TRUE(m);
    // The statement is handed straight to the module, so the message has no file name in front,
    // unlike those that come through compile_module.
    auto bad = m->compile(p.compilers, at_row(4, S::Pass{}));
    ASSERT_FALSE(bad);
    EXPECT_TRUE(bad.error().message().starts_with("invalid function: statement Pass"))
        << bad.error().message();
    EXPECT_TRUE(bad.error().message().ends_with(
        "can't be used at the top level of the module at line 5 column 1"));

    // A group reports the errors of every failing member, in member order.
    S::SyntaxGroup group;
    // The imports statement between the two failing members is accepted, so two errors are
    // expected, not three. The second has to carry row 7, its own row, and not row 5, where the
    // group starts.
    group.statements.push_back(at_row(5, S::Break{}));
    group.statements.push_back(at_row(6, S::Imports{}));
    group.statements.push_back(at_row(7, S::Continue{}));
    auto both = m->compile(p.compilers, at_row(5, std::move(group)));
    ASSERT_FALSE(both);
    ASSERT_EQ(both.error().size(), 2u);
    EXPECT_EQ(both.error().errors[0].location, ast::Location(5, 0));
    EXPECT_EQ(both.error().errors[1].location, ast::Location(7, 0));
}

TEST(Compile, Interfaces) {
    Project p;
    auto m = p.module("function f():\n    pass\n");
    ASSERT_TRUE(m);
    auto iface = [](std::string name) {
        return at_row(3, named<S::InterfaceDef>(std::move(name)));
    };
    // An interface may share its name with neither the module, here "t", nor a function.
    EXPECT_EQ(
        m->compile(p.compilers, iface("t")).error().message(),
        "not implemented: state interface name can't be the same as logic name at line 4 column 1");
    EXPECT_EQ(m->compile(p.compilers, iface("f")).error().message(),
              "duplicate name: interface and function f at line 4 column 1");
    // This call has to succeed first: it registers Wallet in the context, which is what makes the
    // same definition a duplicate below.
    ASSERT_TRUE(m->compile(p.compilers, iface("Wallet")));
    EXPECT_TRUE(m->context.interface("Wallet"));
    EXPECT_EQ(m->compile(p.compilers, iface("Wallet")).error().message(),
              "duplicate name: interface Wallet at line 4 column 1");
}

TEST(Compile, StateDefinitionsBecomeStorage) {
    Project p;
    auto m = p.module(kState);
    ASSERT_TRUE(m);
    ASSERT_TRUE(m->compile_module(p.compilers));
    // The newer spellings map to the same storage as the old ones: logic becomes Persistent and
    // actor becomes Ephemeral.
    EXPECT_TRUE(m->context.storage_variable("total", StorageContext::Persistent()));
    EXPECT_TRUE(m->context.storage_variable("last", StorageContext::Ephemeral()));

    // A node that is no state definition is refused with an error, not skipped.
    auto other = m->codegen_storage(at_row(9, S::Pass{}), StorageContext::Persistent());
    ASSERT_FALSE(other);
    EXPECT_TRUE(other.error().message().starts_with("not implemented: Storage "));
}

TEST(Compile, PlacementOfBodyStatements) {
    Project p;
    auto m = p.module(kState + "class C:\n    field x U64\n    method m():\n"
                               "        pass\n"
                               "function f():\n    pass\n");
    ASSERT_TRUE(m) << m.error().message();
    // The checks below need an id that exists; 40 is used further down as one that doesn't.
    const FunctionId f(0);
    const ClassId c = *m->context.class_by_name(ScopedIdent::from("C"));
    const EventId e = *m->context.event_by_name(ScopedIdent::from("Done"));
    // An owner is a kind plus a bare number, so the same number means different things for a class
    // and an event. A default BodyOwner stands for a body with neither.
    const BodyOwner in_class{BodyOwner::Kind::Class, c.number()};
    const BodyOwner in_event{BodyOwner::Kind::Event, e.number()};
    auto message = [&](std::optional<FunctionId> fn, BodyOwner owner, S node) {
        auto done = m->codegen(p.compilers, fn, owner, at_row(9, std::move(node)));
        return done ? std::string("ok") : done.error().message();
    };
    const S emit = first_statement("    emit Done{n: 1}\n");
    const S::Field field{"x", ast::VarType(ast::VarType::Atomic{ScopedIdent::from("U64")})};
    // An event body takes a field but no method. When the event id itself is unknown, as with 7,
    // that is reported instead, without a place.
    EXPECT_EQ(message(std::nullopt, in_event, named<S::Method>("m")),
              "event error: invalid statement in event Done at line 10 column 1");
    EXPECT_EQ(message(std::nullopt, BodyOwner{BodyOwner::Kind::Event, 7}, S::Pass{}),
              "event error: event not found EventId(7)");
    EXPECT_EQ(message(std::nullopt, in_event, field), "ok");
    // With no function id, the owner decides the error: no owner at all asks for a function, while
    // a class says the statement has no place in it.
    EXPECT_EQ(message(std::nullopt, BodyOwner{}, S::Pass{}),
              "invalid function: function ID has to be set at line 10 column 1");
    EXPECT_EQ(message(std::nullopt, in_class, S::Pass{}),
              "class error: invalid statement in class at line 10 column 1");
    // The function is looked up before the class rules apply, so an unknown id wins over the
    // misplaced statement.
    EXPECT_EQ(message(FunctionId(40), in_class, S::Pass{}), "function not found: 40");
    EXPECT_EQ(message(f, in_class, S::Pass{}),
              "class error: statement can't be used in class at line 10 column 1");
    EXPECT_TRUE(message(f, BodyOwner{}, S::ClassDef{})
                    .starts_with("invalid statement: statement not implemented yet: "));
    EXPECT_EQ(message(f, BodyOwner{}, named<S::Method>("m")),
              "class error: method statement outside of class definition");

    // Methods: refused when their body changes state, else their body compiler runs.
    auto writes = named<S::Method>("w");
    writes.body.push_back(at_row(10, first_statement("    mutate 1 -> t.Logic.total\n")));
    EXPECT_EQ(message(std::nullopt, in_class, writes),
              "invalid function: methods can't mutate state at line 10 column 1");
    EXPECT_EQ(message(std::nullopt, in_class, named<S::Method>("m")), "ok");
    // Only "method m" was recorded: the refused method w never reached its body compiler.
    EXPECT_EQ(p.seen, std::vector<std::string>{"method m"});

    // Inside a method only the oldest engine takes state and emit statements.
    auto in_method =
        m->create_function(*m->path(), "m", false, std::nullopt, "C", {}, {}, std::nullopt, true);
    ASSERT_TRUE(in_method);
    EXPECT_EQ(
        message(*in_method, in_class, emit),
        "observe, mutate or emit can't be used inside method is not supported in ULVO version "
        "0.8.0, requires 0.3.2 at line 10 column 1");
    // The version is changed on the live context between two otherwise equal calls. The second one
    // passes, so the check reads the manifest on each call and keeps no earlier answer.
    m->context.manifest->target = velkbrax::VelkbraxTarget{};
    m->context.manifest->target->ulvo.version = "0.3.2";
    EXPECT_EQ(message(*in_method, in_class, emit), "ok");
    EXPECT_EQ(p.seen.back(), "emit");
}

// Once a body is compiled its registers, variables and blocks are given back: their ids keep
// their meaning and are refused as unknown ones are, while storage stays for the functions
// after it and for the state tables.
TEST(Compile, FinishedBodiesGiveTheirTablesBack) {
    Project p;
    // The real statement compilers replace the recorders, since only they create the registers,
    // variables and blocks whose release is checked here.
    p.compilers = statement_compilers();
    const SymbolTable none;
    p.symbols = &none;
    // The source is picked to fill all the tables: a method, a compound return, a memory variable
    // and a loop, plus a second function compiled after the first.
    auto m = p.module(kState + "class C:\n    field x U64\n"
                               "    method get() -> (r U64):\n        r = self.x\n"
                               "function f(a U64) -> (r U64, xs []U64):\n"
                               "    memory s U64 = a * 2\n"
                               "    for i in range(a):\n        s += i\n"
                               "    r = s\n"
                               "function g(b U64) -> (r U64):\n    r = b + 1\n");
    ASSERT_TRUE(m) << m.error().message();
    // Functions of the module are found under the scope "/", methods under their class name. The
    // result is dereferenced at once, so the function must already be registered; get is therefore
    // looked up only after the compile.
    auto id = [&](const char* name, const char* scope) {
        return *m->context.find_function(ScopedIdent::from(name), ScopedIdent::from(scope));
    };
    const FunctionId f = id("f", "/");
    const FunctionId g = id("g", "/");
    // Made with the function, before any body: its outermost block and declarations.
    const BlockId f_block = m->context.functions[f.number()].blocks.at(0);
    const VariableId a = *(*m->context.block(f_block))->variable("a");
    // The compound return's register, made with f.
    const RegisterId xs =
        *m->context.register_by_variable(*(*m->context.block(f_block))->variable("xs"));
    // Taken after registration and before any body is compiled, so growth past this mark comes
    // from compile_module.
    const Context::TableMark before = m->context.table_mark();

    auto done = m->compile_module(p.compilers);
    ASSERT_TRUE(done) << done.error().message();
    const Context& ctx = m->context;
    // Methods are made with the module's compile, and given back like functions.
    const FunctionId get = id("get", "C");
    // Giving the tables back must empty the block list of a function but keep its instructions,
    // which are the result of the compile.
    for (FunctionId fn : {f, g, get}) {
        EXPECT_TRUE(ctx.functions[fn.number()].blocks.empty()) << fn.number();
        EXPECT_FALSE(ctx.functions[fn.number()].instructions.empty()) << fn.number();
    }
    // An id that was given back yields the same error as one that never existed, so ids saved
    // before the compile can't be used to reach a function's tables afterwards.
    EXPECT_EQ(ctx.block(f_block).error(), UlvoError::BlockNotFound(f_block.to_string()));
    EXPECT_EQ(ctx.variable(a).error(), UlvoError::VariableNotFound(a.debug()));
    EXPECT_EQ(ctx.register_(xs).error(), UlvoError::RegisterNotFound(std::to_string(xs.number())));
    // Nothing a body made is left, yet the counters went on: no id is handed out twice.
    const Context::TableMark after = ctx.table_mark();
    // The marks have to grow although the tables end up empty. If they were reset, a later
    // function could get an id that older instructions still mention, and the two would be
    // confused.
    EXPECT_GT(after.registers.number(), before.registers.number());
    EXPECT_GT(after.variables.number(), before.variables.number());
    EXPECT_GT(after.blocks.number(), before.blocks.number());
    EXPECT_EQ(ctx.registers()->live(), 0u);
    EXPECT_EQ(ctx.blocks.size(), 0u);
    // Tries each register id below the final mark, so one left over from any body would show up
    // here with its number.
    for (std::uint64_t r = 0; r < after.registers.number(); ++r) {
        EXPECT_FALSE(ctx.register_(RegisterId(r))) << r;
    }
    // The kept instructions still name their registers, but those ids no longer resolve. Code that
    // runs after the compile has to work from what the instruction itself holds and not look the
    // register up in the context.
    for (const auto& ins : ctx.functions[f.number()].instructions) {
        for (const auto& reg : ins.registers()) {
            EXPECT_FALSE(ctx.register_(reg.id())) << reg.id().number();
        }
    }
    // The state variables stay, and so does their table.
    auto total = ctx.storage_variable("total", StorageContext::Persistent());
    // State variables belong to no body, so they have to survive the release: later functions read
    // and write them, and the state tables are built from them.
    ASSERT_TRUE(total);
    EXPECT_TRUE(ctx.variable(*total));
    ASSERT_TRUE(ctx.storage_variable("last", StorageContext::Ephemeral()));
    ASSERT_EQ(ctx.state_fields(StorageContext::Persistent()).size(), 1u);
    EXPECT_EQ(ctx.state_fields(StorageContext::Persistent())[0].name, "total");
    // Left are the variables made outside any body: two for each state field.
    EXPECT_EQ(ctx.variables.size(), 4u);
}
