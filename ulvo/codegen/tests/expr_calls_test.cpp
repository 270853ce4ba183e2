// The built-in call families reached through the expression compiler: each row is velk source
// compiled for one engine generation, with the instructions it gives or the error it fails with.

#include "parser/actions/grammar.h"
#include "ulvo/codegen/tests/expr_fixture.h"

using namespace ulvo;
using namespace ulvo::codegen;
using namespace ulvo::codegen::expr_testing;

namespace {

Expr source(std::string_view text) {
    auto e = velk::parser::parse_expr(text);
    EXPECT_TRUE(e) << text << ": " << (e ? "" : e.error().message());
    return e ? *e : name("unparsed");
}

struct Row {
    const char* text;
    std::string want; // the listing, or the message of the error
    const char* version = nullptr;
};

struct CallsFixture : ExprFixture {
    // Locals of every type the rows use.
    void locals() {
        for (const auto& [n, t] :
             std::vector<std::pair<const char*, const char*>>{{"s", "String"},
                                                              {"t", "String"},
                                                              {"b", "Bool"},
                                                              {"u", "U64"},
                                                              {"i", "I64"},
                                                              {"w", "U256"},
                                                              {"by", "Bytes"},
                                                              {"id", "Identifier"}}) {
            declare(n, t);
        }
        declare("arr", ast::VarType::Array{{}, ast::Box<ast::VarType>(vt("U64"))});
        declare("m", ast::VarType::Map{ast::Box<ast::VarType>(vt("U64")),
                                       ast::Box<ast::VarType>(vt("String"))});
        // class K: field n U64, field tags Map[String]U64
        auto k = module.context.create_class("K", module.context.path(), true);
        ASSERT_TRUE(k);
        ASSERT_TRUE(module.context.add_class_field(*k, "n", Type::U64()));
        ASSERT_TRUE(
            module.context.add_class_field(*k, "tags", Type::Map(Type::U64(), Type::String())));
        declare("k", "K");
        auto file = velk::parser::parse("velk t\n"
                                        "interface T:\n"
                                        "    endpoint:\n"
                                        "        Transfer(to Identifier, amount U64) -> (ok Bool)\n"
                                        "        Ping()\n");
        ASSERT_TRUE(file) << file.error().message();
        for (auto& st : file->body) {
            if (auto* def = st.node.get<ast::StmtKind::InterfaceDef>()) {
                ASSERT_TRUE(module.context.create_interface(def->name, def->logic, def->actor,
                                                            def->endpoint, def->asset));
            }
        }
        declare("it", "Identifier");
        auto it = module.context.variable_by_name(function, "it");
        ASSERT_TRUE(it);
        (*it)->set_value(Value::from(Type::Interface(ScopedIdent::from("T"))));
    }

    // Compiles the source; `want` is the listing, or "!" and the message of the error (an
    // error of "!" alone is not compared). `clean_failure`: a failure emits nothing.
    void expect(std::string_view text, const std::string& want, bool clean_failure = false) {
        auto got = compile(source(text));
        if (!want.empty() && want.front() == '!') {
            ASSERT_FALSE(got) << listing();
            if (want.size() > 1) {
                EXPECT_EQ(got.error().errors.front().error.message(), want.substr(1));
            }
            if (clean_failure) {
                EXPECT_EQ(listing(), "");
            }
            return;
        }
        ASSERT_TRUE(got) << got.error().message();
        EXPECT_EQ(listing(), want);
    }

    // Each row on a fresh module for its engine.
    void run(const std::vector<Row>& rows) {
        for (const Row& row : rows) {
            SCOPED_TRACE(fmt::format("{} on {}", row.text, row.version ? row.version : "default"));
            reset(row.version ? std::optional<std::string>(row.version) : std::nullopt);
            locals();
            expect(row.text, row.want);
        }
    }
};

TEST_F(CallsFixture, StandardFunctionsAndConversionsByName) {
    run({
        {"len(s)", "LEN"},
        {"len(arr)", "SIZEOF"},
        {"String()", "PMAKE"},
        {"String(s)", ""},
        {"String(u)", "STR"},
        {"Bool(u)", "BOOL"},
        {"Identifier(0)", "PMAKE"},
        {"Identifier(id)", ""},
        {"Identifier(id)", "ID", "0.3.2"},
        {"Identifier(5)", "LDPTR LMAKE ID"},
        {"Identifier(Invocation)", "INVOCATION ID"},
        {"join(s, t)", "CARGS SETFLD CALLM GETFLD SWAP SWAP"},
        {"U64(u)", ""},
        {"U64(i)", "CARGS CALLM GETFLD SWAP SWAP"},
        {"U256(s)", "CARGS CALLM GETFLD SWAP SWAP"},
        {"Bytes()", "PMAKE"},
        {"U64()", "!invalid argument type conversion functions take 1 argument, 0 given"},
        {"U64(u, i)", "!invalid argument type conversion functions take 1 argument, 2 given"},
        {"lt(s, t)", "!invalid argument standard function __lt__ expects 0 arguments, 1 given"},
        {"Bool(arr)", "!invalid function: __bool__ is not implemented for type '[]u64'"},
    });
}

TEST_F(CallsFixture, MethodsOnValuesOfBuiltInTypes) {
    run({
        {"s.__len__()", "LEN"},
        {"s.__str__()", ""},
        {"s.HasPrefix(prefix: t)", "CARGS SETFLD CALLM GETFLD SWAP SWAP"},
        {"s.Set(0, char: t)", "CARGS PMAKE SETFLD SETFLD CALLM SWAP"},
        {"u.Abs()", "CARGS CALLM GETFLD SWAP SWAP"},
        {"Actor(id).Exists()", "COPY ACREXIST"},
        {"(has_signed) <- Actor(id).HasSigned()", "COPY ACRSIGN"},
        {"Actor(id).Param(name: s)", "COPY ACRPARAM"},
        {"s.Foo()", "!class error: Foo is not defined for type string"},
        {"id.Exists()", "!class error: Exists is not defined for type identifier"},
        {"s.HasPrefix()",
         "!invalid argument standard function HasPrefix requires 1 arguments, called with 0"},
        {"s.HasPrefix(t)",
         "!invalid argument expected argument name prefix at position 0, called with t"},
        {"s.Slice(a: u, b: u)",
         "!invalid argument expected argument name x at position 0, called with a; expected "
         "argument name y at position 1, called with b"},
        {"s.HasPrefix(m::t)", "!invalid scope: scope is not allowed when referencing variables: m"},
        {"s.__len__(u)",
         "!invalid argument standard function __len__ requires 0 arguments, called with 1"},
        {"(x) <- Actor(id).Exists()", "!invalid argument expected return name 'exists', found 'x'"},
        {"(x, y) <- Actor(id).Exists()",
         "!invalid argument 'Exists' returns 1 value(s), but 2 were captured"},
        {"Actor(id).Param(key: s)",
         "!invalid argument expected argument name 'name' at position 0, called with 'key'"},
        {"Actor(id).Param()",
         "!invalid argument Param takes exactly 1 argument(s) (name), found 0"},
        {"Actor(id).Param(name: u)",
         "!type mismatch: argument 'name' of 'Param' expects type string, found u64"},
    });
}

TEST_F(CallsFixture, DigestsEnvironmentAndInvocationPerEngine) {
    run({
        {"(hash) <- Builtins.Sha256(data: by)", "CARGS SETFLD LDPTR CALLB GETFLD"},
        // A variable passed alone is named after itself.
        {"Builtins.Sigverify(by, by, by)",
         "!invalid argument expected argument name data at position 0, called with by; expected "
         "argument name signature at position 1, called with by; expected argument name pubkey "
         "at position 2, called with by"},
        {"Builtins.Sha256()",
         "!invalid argument builtin function Sha256 requires 1 arguments, called with 0"},
        {"Builtins.Md5(data: by)", "!invalid function: invalid function name: Md5"},
        {"Builtins.Sha256(m::by)",
         "!invalid scope: scope is not allowed when referencing variables: m"},
        {"Environment.Timestamp()", "TIMESTAMP"},
        {"Environment.Timestamp()", "ENVIRONMENT CARGS CALLM GETFLD", "0.3.2"},
        {"Environment.VolumeCapacity()", "!invalid function: VolumeCapacity is not a valid "
                                         "environment function"},
        {"Invocation.Caller()", "CALLER"},
        {"Invocation.ID()", "ACTIONID"},
        {"Invocation", "INVOCATION", "0.3.2"},
        {"Invocation", "!Default Invocation without func call is not supported in "
                       "ULVO version 0.8.0, requires 0.3.2"},
    });
}

TEST_F(CallsFixture, ReservedFunctionsAndConstructors) {
    run({
        {"fuel()", "FUEL"},
        {"typeof(u)", "TYPEOF"},
        {"zornize(u)", "ENCODE"},
        {"merge(arr, arr)", "MERGE"},
        {"range(u)", "COPY LDPTR MAKE PMAKE PMAKE DEST EQ LDPTR JUMPI APPEND INCR DECR LDPTR JUMP "
                     "DEST SWAP SWAP SWAP"},
        {"range()", "!invalid argument range takes 1 argument"},
        {"typeof(len(s))",
         "!invalid type: typeof can't be called with function as an argument: ()<-len(s: s)"},
        {"make(U64)", "PMAKE"},
        {"make(U64, u)", "PMAKE COPY"},
        {"make(U64, s)", "!type mismatch: expected type U64, passed String"},
        {"dezornize(U64, by)", "PFORM"},
        {"dezornize(U64, by)",
         "!dezornizing is not supported in ULVO version "
         "0.3.2, requires 0.4.0",
         "0.3.2"},
        {"dezornize(U64, s)", "!invalid type: only Bytes can be dezornized, not string"},
    });
}

TEST_F(CallsFixture, AttributesSubscriptsAndSlices) {
    run({
        {"k.n", "GETFLD"},
        {"k.tags[s]", "GETFLD GETKEY"},
        {"m[s]", "GETKEY"},
        {"m[s]?", "HASKEY"},
        {"arr[u]", "GETIDX"},
        {"s[u]", "GETIDX"},
        {"s[1:]", "PMAKE INCR LEN CARGS SETFLD SETFLD CALLM GETFLD"},
        {"arr[:u]", "PMAKE SLICE"},
        {"k.m", "!variable not found: field m not found"},
        {"arr[i]", "!type mismatch: expected type u64, passed i64"},
        {"u[u]", "!invalid type: only maps and arrays can have subscripts, not: u64"},
        {"arr[u]?",
         "!invalid type: inclusivity operator ? can only be used on maps, not on v/arrays'"},
        {"u[1:]", "!invalid type: slices are only implemented for v/array and string types, "
                  "variable u is of type u64"},
        {"u.n", "!class error: attribute n not implemented for type u64"},
    });
}

TEST_F(CallsFixture, MapAndStructLiterals) {
    run({
        {"Map[String]U64{}", "LDPTR MAKE LDPTR LMAKE"},
        {"Map[String]U64{\"a\": 1}", "LDPTR MAKE LDPTR LMAKE"},
        {"Map[String]U64{s: u}", "LDPTR MAKE SETKEY"},
        {"Map[String]U64{\"a\": 1}", "LDPTR MAKE LDPTR LMAKE PMAKE INCR SETKEY", "0.3.2"},
        {"Map[String]U64{u: u}",
         "!invalid type: can't use key of type u64 for map index of type string"},
        {"K{n: u}", "LDPTR MAKE SETFLD"},
        {"K{n: u, n: 1}", "LDPTR MAKE SETFLD PMAKE INCR SETFLD"},
        {"K{n: s}", "!invalid type: Field 'n' is of type 'u64', value of type 'string'"},
        {"Nope{n: u}", "!class error: class not found Nope"},
    });
}

TEST_F(CallsFixture, InterfaceBindingAndCalls) {
    run({
        {"T(id)", "SENDER LDPTR XBIND"},
        {"T(id, id)", "LDPTR XBIND"},
        {"T(id)", "LDPTR XBIND", "0.5.0"},
        {"T(id, id)",
         "!invalid argument interface needs to be initialized with one identifier "
         "argument",
         "0.5.0"},
        {"T(id)", "!interface binding is not supported in ULVO version 0.4.0, requires 0.7.1",
         "0.4.0"},
        {"T(id, id, id)", "!invalid argument interface needs to be initialized with identifier "
                          "and optional sender argument"},
        {"T(u)", "!type mismatch: not an identifier"},
        {"it.Ping()", "CARGS CALLX"},
        {"(ok) <- it.Transfer(to: id, amount: u)", "CARGS SETFLD SETFLD CALLX GETFLD"},
        {"it.Transfer(to: id)", "!interface error: interface call expects 2 arguments, passed 1"},
        {"(no) <- it.Transfer(to: id, amount: u)",
         "!invalid argument interface call 'Transfer' returns value named 'ok' at position 0, "
         "used output 'no'"},
        {"(ok, no) <- it.Transfer(to: id, amount: u)",
         "!interface error: interface call 'Transfer' returns 1 values, 2 outputs listed"},
        {"it.Transfer(to: id, amount: s)",
         "!invalid argument argument amount of interface call 'Transfer' expects type U64, passed "
         "String"},
        {"it.Transfer(5, u)",
         "!invalid argument function Transfer expects explicit name for argument to at position 1"},
    });
}

// The first family that claims a name wins: standard functions before events, reserved names
// even as methods of a class value; a scoped name is always a routine.
TEST_F(CallsFixture, DispatchOrder) {
    locals();
    ASSERT_TRUE(module.context.create_event("len", module.context.path()));
    struct Case {
        const char* text;
        std::string want;
    };
    for (const Case& c : std::vector<Case>{
             {"len(s)", "LEN"},
             {"k.range(u)", "COPY LDPTR MAKE PMAKE PMAKE DEST EQ LDPTR JUMPI APPEND INCR DECR "
                            "LDPTR JUMP DEST SWAP SWAP SWAP"},
             {"lib::len(s)", "!"},
             {"asset.Symbol()", "!invalid module: assets are accessible only in asset logics, use "
                                "\"velk asset <module_name>\""},
         }) {
        SCOPED_TRACE(c.text);
        fn().instructions.clear();
        expect(c.text, c.want, true);
    }
}

// Asset methods in an asset logic: the asset object is loaded first in the function.
TEST_F(CallsFixture, AssetMethodsInAnAssetLogic) {
    struct Case {
        const char* text;
        std::string want;
    };
    for (const Case& c : std::vector<Case>{
             {"(symbol) <- asset.Symbol()", "ASSET CARGS CALLM GETFLD"},
             {"asset.BalanceOf(token_id: u, address: id)",
              "ASSET CARGS SETFLD SETFLD CALLM GETFLD"},
             {"asset.Steal()", "!invalid function: invalid asset method name: Steal"},
             {"asset.Burn()",
              "!invalid argument asset method Burn requires 2 arguments, called with 0"},
             {"asset.Burn(token: u, amount: w)",
              "!invalid argument expected argument name token_id at position 0, called with token"},
         }) {
        SCOPED_TRACE(c.text);
        reset(std::nullopt);
        auto file = velk::parser::parse("velk asset t\n");
        ASSERT_TRUE(file) << file.error().message();
        module.files = std::make_shared<const std::vector<velk::ast::VelkFile>>(1, *file);
        locals();
        expect(c.text, c.want, true);
    }
}

// The actor superglobal of a variable leaves the variable an identifier.
TEST_F(CallsFixture, ActorOfAVariableKeepsTheVariablesType) {
    locals();
    auto actor = compile(source("Actor(id)"));
    ASSERT_TRUE(actor) << actor.error().message();
    EXPECT_EQ(type(actor->front()), Type::Identifier(ResourceKind::Actor));
    auto plain = compile(source("id"));
    ASSERT_TRUE(plain);
    EXPECT_EQ(type(plain->front()), Type::Identifier());
    EXPECT_NE(plain->front(), actor->front());
    auto fresh = compile(source("Actor(Identifier(5))"));
    ASSERT_TRUE(fresh) << fresh.error().message();
    EXPECT_EQ(type(fresh->front()), Type::Identifier(ResourceKind::Actor));
    EXPECT_EQ(listing(), "COPY LDPTR LMAKE ID");
}

// A new context knows the call compiler's names: interfaces and methods are checked against them.
TEST(CallNames, FilledFromTheTables) {
    const Context ctx;
    ASSERT_TRUE(ctx.call_names.is_standard && ctx.call_names.is_reserved &&
                ctx.call_names.dunder_id);
    EXPECT_TRUE(ctx.call_names.is_standard("len"));
    EXPECT_TRUE(ctx.call_names.is_standard("__len__"));
    EXPECT_FALSE(ctx.call_names.is_standard("Len"));
    EXPECT_TRUE(ctx.call_names.is_reserved("range"));
    EXPECT_FALSE(ctx.call_names.is_reserved("len"));
    EXPECT_EQ(ctx.call_names.dunder_id("__str__"), std::optional<std::uint8_t>(8));
    EXPECT_EQ(ctx.call_names.dunder_id("str"), std::nullopt);
}

// A method call written as a statement: standard methods first, then the type's own methods
// are not looked for; errors sit at the method name.
TEST_F(CallsFixture, MethodCallStatements) {
    locals();
    struct Case {
        const char* text;
        std::string want;
        std::uint32_t column = 0;
    };
    for (const Case& c : std::vector<Case>{
             {"s.Set(0, char: t)", "CARGS PMAKE SETFLD SETFLD CALLM SWAP"},
             {"s.HasPrefix(prefix: t)", "CARGS SETFLD CALLM GETFLD SWAP SWAP"},
             {"u.Foo()", "!class error: Foo is not defined for type u64", 2},
             {"s.Set(0)",
              "!invalid argument standard function Set requires 2 arguments, called "
              "with 1",
              2},
             {"s.HasPrefix(m::t)", "!not implemented: namespaces are not supported yet: m::", 2},
         }) {
        SCOPED_TRACE(c.text);
        fn().instructions.clear();
        auto done = expr::codegen(module, function, ScopedIdent::root(), {}, source(c.text));
        if (c.want.front() == '!') {
            ASSERT_FALSE(done);
            const auto& e = done.error().errors.front();
            EXPECT_EQ(e.error.message(), c.want.substr(1));
            ASSERT_TRUE(e.location);
            EXPECT_EQ(e.location->column, c.column);
            continue;
        }
        ASSERT_TRUE(done) << done.error().message();
        EXPECT_EQ(listing(), c.want);
    }
}

} // namespace
