/*
 * Parses small interface sources, passes their statement lists to Context::create_interface and
 * checks the stored interface or the exact error message. create() does the set-up, the parse and
 * the call, and hands back the result together with the context, so a test can look at both.
 * Several tests run a table of cases, and many of these also check that a refused interface leaves
 * the context's list empty. The test of swapped lists calls create_interface directly, because it
 * needs arguments that do not match the source's own layout.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "parser/actions/grammar.h"
#include "ulvo/codegen/context/context.h"

using namespace ulvo;
using namespace ulvo::codegen;
namespace ast = velk::ast;

namespace {

// The id is an index into the interfaces of this very context, so the two are returned together.
struct Made {
    tl::expected<InterfaceId, UlvoError> id;
    Context ctx;
};

// Creates the first interface definition of the source in a context that has a function f,
// a class K and an event K; `qualifier` replaces the first endpoint's call qualifier.
Made create(const std::string& source, const CallNames& names = {},
            std::optional<ast::EndpointQualifier> qualifier = {}) {
    // The id 0 holds only until create_interface overwrites it. On the paths that return without
    // that call, ADD_FAILURE has already marked the test as failed.
    Made out{InterfaceId(0), Context()};
    out.ctx.call_names = names;
    velkbrax::VelkBrax m;
    // The folder of this path, ./t, is the scope in which plain names of the source are looked up,
    // so K has to be registered under the same path to be found.
    m.file_path = "./t/velk.brax";
    out.ctx.manifest = m;
    out.ctx.create_function(
        Function(FunctionId(0), "./t", "f", false, std::nullopt, std::nullopt, "/", {}, {}, false));
    (void)out.ctx.create_class("K", "./t", false);
    (void)out.ctx.create_event("K", "./t");
    // The module header and the final newline are added here, so the cases hold only the interface
    // itself.
    auto file = velk::parser::parse("velk t\n" + source + "\n");
    if (!file) {
        ADD_FAILURE() << source << file.error().message();
        return out;
    }
    for (auto& s : file->body) {
        if (auto* def = s.node.get<ast::StmtKind::InterfaceDef>()) {
            if (qualifier) {
                // The qualifier is set in the parsed tree, so the sources need not spell it. The
                // interface must have a function definition as its first endpoint, or at() throws
                // or get() gives null.
                def->endpoint.at(0).node.get<ast::StmtKind::FunctionDef>()->qualifier = qualifier;
            }
            out.id = out.ctx.create_interface(def->name, def->logic, def->actor, def->endpoint,
                                              def->asset);
            return out;
        }
    }
    ADD_FAILURE() << "no interface in " << source;
    return out;
}

} // namespace

TEST(Interfaces, Accepted) {
    Made m = create("interface T:\n"
                    "    state logic:\n        supply U64\n"
                    "    state actor:\n        balance U64\n        owner Identifier\n"
                    "    endpoint:\n"
                    "        dynamic Transfer(to Identifier, amount U64) -> (ok Bool)\n"
                    "        Name() -> (other String)\n"
                    "    asset:\n        Mint(amount U64)");
    ASSERT_TRUE(m.id) << m.id.error().message();
    const Interface& i = m.ctx.interfaces.at(m.id->number());
    EXPECT_EQ(i.name, "T");
    ASSERT_EQ(i.logic.size(), 1u);
    EXPECT_EQ(i.actor.at(1).name, "owner");
    ASSERT_EQ(i.endpoints.size(), 2u);
    const FunctionSignature& t = i.endpoints[0];
    EXPECT_EQ(t.state_qualifier, StateQualifier::Dynamic);
    // The word dynamic sets only the state qualifier; the call qualifier stays empty, just as for
    // Name, which has no qualifier at all.
    EXPECT_EQ(t.qualifier, std::nullopt);
    EXPECT_TRUE(t.is_public);
    // Endpoint signatures of an interface carry an empty path and context, unlike the function f
    // in create(), which has the path "./t" and the context "/".
    EXPECT_EQ(t.path, "");
    EXPECT_EQ(t.context, "");
    EXPECT_EQ(t.args.at(1).second, Type::U64());
    EXPECT_EQ(i.endpoints[1].qualifier, std::nullopt);
    EXPECT_EQ(i.endpoints[1].state_qualifier, std::nullopt);
    EXPECT_EQ(i.assets.at(0).name, "Mint");
}

TEST(Interfaces, Refused) {
    struct Case {
        const char* source;
        const char* error;
    };
    // The first callback answers for standard functions and the second for reserved ones, which is
    // why hash and range lead to different messages. The third finds no id for any name.
    CallNames names{[](const std::string& n) { return n == "hash"; },
                    [](const std::string& n) { return n == "range"; },
                    [](const std::string&) { return std::optional<std::uint8_t>{}; }};
    // The first four cases clash with a name from outside the interface, the last with one inside
    // it, where an endpoint and an asset method are both called A. K is registered as a class and
    // as an event, and the expected message speaks of the class.
    for (const Case& c : {
             Case{"interface f:\n    endpoint:\n        A()",
                  "duplicate name: interface name f is also a name of a function"},
             Case{"interface hash:\n    endpoint:\n        A()",
                  "duplicate name: interface name hash is a name of a standard function"},
             Case{"interface range:\n    endpoint:\n        A()",
                  "duplicate name: interface name range is a name of a reserved function"},
             Case{"interface K:\n    endpoint:\n        A()",
                  "duplicate name: interface name K is also a name of a class"},
             Case{"interface T:\n    endpoint:\n        A()\n    asset:\n        A()",
                  "invalid function: duplicate endpoint and asset method: A"},
         }) {
        Made m = create(c.source, names);
        ASSERT_FALSE(m.id) << c.source;
        EXPECT_EQ(m.id.error().message(), c.error);
        EXPECT_TRUE(m.ctx.interfaces.empty());
    }
}

// The output tables look up every class an interface names, so an unknown one is refused here.
TEST(Interfaces, ClassesItNamesMustBeKnown) {
    struct Case {
        const char* source;
        const char* error;
    };
    const std::string ghost =
        "class error: class not found ScopedIdent { name: \"Ghost\", scope: Scope(Some(\"./t\")) }";
    // Ghost appears as a plain logic field, as a map value, as an array element in a return and as
    // an asset argument, so the check has to look inside maps and arrays too. The first case uses
    // the known K in the same ways and passes. In the last case K exists in ./t, but the unknown
    // scope lib is reported before any class is.
    for (const Case& c : {
             Case{"interface T:\n    state logic:\n        s K\n    endpoint:\n        A(k []K)",
                  ""},
             Case{"interface T:\n    state logic:\n        s Ghost\n    endpoint:\n        A()",
                  ghost.c_str()},
             Case{"interface T:\n    state actor:\n        s Map[U64]Ghost\n    endpoint:\n        "
                  "A()",
                  ghost.c_str()},
             Case{"interface T:\n    endpoint:\n        A() -> (g []Ghost)", ghost.c_str()},
             Case{"interface T:\n    endpoint:\n        A()\n    asset:\n        M(g Ghost)",
                  ghost.c_str()},
             Case{"interface T:\n    endpoint:\n        A(k lib::K)", "invalid scope: lib"},
         }) {
        SCOPED_TRACE(c.source);
        Made m = create(c.source);
        // An empty text means accepted, so one comparison covers both outcomes. The size check
        // then ties storing to success: one interface when accepted, none when refused.
        EXPECT_EQ(m.id ? "" : m.id.error().message(), c.error);
        EXPECT_EQ(m.ctx.interfaces.size(), m.id ? 1u : 0u);
    }
}

TEST(Interfaces, OnlyInvokableEndpoints) {
    const char* source = "interface T:\n    endpoint:\n        A()";
    // Both qualifiers are refused on a source that is accepted when the qualifier is Invoke, so
    // the refusal comes from the qualifier alone.
    for (auto q : {ast::EndpointQualifier::Deploy, ast::EndpointQualifier::Interact}) {
        Made m = create(source, {}, q);
        ASSERT_FALSE(m.id);
        EXPECT_EQ(m.id.error().message(),
                  "invalid function: only invokable endpoints are allowed in the interface");
    }
    Made ok = create(source, {}, ast::EndpointQualifier::Invoke);
    ASSERT_TRUE(ok.id);
    // An explicit Invoke is accepted but not kept: the stored signature has no call qualifier, the
    // same as when none is written.
    EXPECT_EQ(ok.ctx.interfaces.at(0).endpoints.at(0).qualifier, std::nullopt);
}

// Positions of an interface's fields, endpoints, arguments and returns are one byte each.
TEST(Interfaces, PositionsPastOneByteAreRefused) {
    // Writes n lines with the index in the name, such as f0 U64, f1 U64, so that no clash of names
    // can get in the way of the count. The form arrives as an ordinary pointer, which fmt accepts
    // only through fmt::runtime.
    auto lines = [](const char* indent, const char* form, int n) {
        std::string out;
        for (int i = 0; i < n; ++i) {
            out += indent + fmt::format(fmt::runtime(form), i) + "\n";
        }
        return out;
    };
    // args(3) gives "a0 U64, a1 U64, a2 U64", with a comma before each argument but the first.
    auto args = [](int n) {
        std::string out;
        for (int i = 0; i < n; ++i) {
            out += (i ? ", a" : "a") + std::to_string(i) + " U64";
        }
        return out;
    };
    struct Case {
        std::string source;
        const char* error; // empty when accepted
    };
    // Positions run from 0 to 255, so 256 entries still fit and the 257th would need position 256.
    // Logic fields and endpoint arguments are tried on both sides of the limit, the other lists
    // only above it.
    for (const Case& c : {
             Case{"interface T:\n    state logic:\n" + lines("        ", "f{} U64", 256), ""},
             Case{"interface T:\n    state logic:\n" + lines("        ", "f{} U64", 257),
                  "more than 256 one-byte positions: 257 logic fields of interface T"},
             Case{"interface T:\n    state actor:\n" + lines("        ", "f{} U64", 257),
                  "more than 256 one-byte positions: 257 actor fields of interface T"},
             Case{"interface T:\n    endpoint:\n" + lines("        ", "E{}()", 257),
                  "more than 256 one-byte positions: 257 endpoints of interface T"},
             Case{"interface T:\n    asset:\n" + lines("        ", "A{}()", 257),
                  "more than 256 one-byte positions: 257 asset methods of interface T"},
             Case{"interface T:\n    endpoint:\n        E(" + args(256) + ")\n", ""},
             Case{"interface T:\n    endpoint:\n        E(" + args(257) + ")\n",
                  "more than 256 one-byte positions: 257 arguments or returns of endpoint E"},
         }) {
        Made m = create(c.source);
        // error is a plain pointer, so emptiness is read from its first character; comparing it
        // with "" would compare addresses.
        if (*c.error == '\0') {
            EXPECT_TRUE(m.id) << m.id.error().message();
            continue;
        }
        ASSERT_FALSE(m.id);
        EXPECT_EQ(m.id.error().message(), c.error);
        EXPECT_TRUE(m.ctx.interfaces.empty());
    }
}

// Statements of the wrong kind in a list, made by handing the lists over in swapped places.
TEST(Interfaces, StatementsOfTheWrongList) {
    // The source supplies one field statement and one endpoint statement, which is enough to fill
    // any list with the wrong kind.
    auto file = velk::parser::parse("velk t\ninterface T:\n    state logic:\n        supply U64\n"
                                    "    endpoint:\n        A()\n");
    ASSERT_TRUE(file) << file.error().message();
    // def refers into the tree held by file, and the cases point at its lists, so file has to
    // outlive the loop.
    const auto& def = *file->body.at(0).node.get<ast::StmtKind::InterfaceDef>();
    // Only one list is filled in each case, so the error can come from that list alone.
    const ast::StmtList none;
    struct Case {
        const ast::StmtList* logic;
        const ast::StmtList* actor;
        const ast::StmtList* endpoint;
        const ast::StmtList* asset;
        const char* error;
    };
    for (const Case& c : {
             Case{&none, &none, &def.logic, &none,
                  "invalid statement: invalid statement in endpoints, only endpoint signatures "
                  "are allowed"},
             Case{&none, &none, &none, &def.logic,
                  "invalid statement: invalid statement in assets, only asset endpoint "
                  "signatures are allowed"},
             Case{&def.endpoint, &none, &none, &none,
                  "invalid statement: invalid statement in logic state definition"},
             Case{&none, &def.endpoint, &none, &none,
                  "invalid statement: invalid statement in actor state definition"},
         }) {
        // No function or class is registered here, since the two lists name no type but U64.
        Context ctx;
        velkbrax::VelkBrax m;
        m.file_path = "./t/velk.brax";
        ctx.manifest = m;
        auto id = ctx.create_interface("T", *c.logic, *c.actor, *c.endpoint, *c.asset);
        ASSERT_FALSE(id);
        EXPECT_EQ(id.error().message(), c.error);
        EXPECT_TRUE(ctx.interfaces.empty());
    }
}
