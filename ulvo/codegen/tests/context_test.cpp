/*
 * Builds small Context objects by hand and checks what the codegen stage stores in them and reads
 * back: module paths, constants, typedefs, functions, classes, events, storage slots, blocks and
 * variables. The helpers at the top create a context with a manifest path, add a function to it,
 * and make arguments and registers, so a test can state just the values it cares about. Many tests
 * pin exact error texts, and several compare a full lookup, which returns an error, with a quiet
 * one, which returns null, false or nullopt. The allocation tests fill instruction lists first,
 * then call allocate_registers, and only then read slots, pointers or bytecode.
 */
#include <gtest/gtest.h>

#include "ulvo/codegen/context/context.h"
#include "ulvo/codegen/context/zornize.h"

using namespace ulvo;
using namespace ulvo::codegen;
namespace ast = velk::ast;

namespace {

// The manifest's target stays unset when no version is passed, which is how the version test
// reaches the default. The folder gets "/velk.brax" appended as it is, so a folder that already
// ends in that name yields a doubled suffix, and the path tests rely on this.
Context with_path(const std::string& folder, std::optional<std::string> version = {}) {
    Context ctx;
    velkbrax::VelkBrax m;
    m.file_path = folder + "/velk.brax";
    if (version) {
        m.target = velkbrax::VelkbraxTarget{};
        m.target->ulvo.version = version;
    }
    ctx.manifest = m;
    return ctx;
}

// The FunctionId(0) passed in is only a placeholder. The id that counts is the returned one, which
// follows the position in ctx.functions: the second call on a fresh context gives 1. The default
// context "/" makes a free function, found with ScopedIdent::root(), while a class name such as
// "Point" makes a method.
FunctionId add_fn(Context& ctx, std::string name, std::string context = "/") {
    return ctx.create_function(Function(FunctionId(0), ctx.path(), std::move(name), false,
                                        std::nullopt, std::nullopt, std::move(context), {}, {},
                                        false));
}

// The type goes through ScopedIdent::from and becomes an Atomic, so this helper can name a plain
// or scoped type but not a map or an array.
ast::Located<ast::ArgData> arg(std::string name, std::string type) {
    return {{}, {}, ast::ArgData{std::move(name), ast::VarType::Atomic{ScopedIdent::from(type)}}};
}

// The register is bound to no variable, so in the allocation tests its id alone decides which slot
// it gets.
Register reg(std::uint64_t id) {
    return Register::new_with_var(RegisterId(id), Type::U64(), std::nullopt);
}

// Flattens the register slots of all instructions in code order, so one vector comparison checks a
// whole function. Instructions without registers, such as Dest, add nothing, so positions in the
// result are not instruction indexes.
std::vector<std::uint64_t> slots_of(const Function& f) {
    std::vector<std::uint64_t> out;
    for (const auto& ins : f.instructions) {
        for (auto s : ins.allocated_registers()) {
            out.push_back(s);
        }
    }
    return out;
}

} // namespace

TEST(ContextPaths, PathAndScopes) {
    EXPECT_EQ(Context().path(), "");
    EXPECT_EQ(with_path("./proj").path(), "./proj");
    // The file path here is "./proj/velk.brax/velk.brax", and both trailing parts are removed to
    // leave "./proj".
    EXPECT_EQ(with_path("./proj/velk.brax").path(), "./proj");
    // The path follows the manifest it is made from.
    Context changed = with_path("./a/velk.brax");
    EXPECT_EQ(changed.path(), "./a");
    changed.manifest->file_path = "./b/velk.brax/velk.brax";
    EXPECT_EQ(changed.path(), "./b");
    EXPECT_EQ(Context(changed).path(), "./b");
    // An empty file path and a missing manifest both give an empty path, not an error.
    changed.manifest->file_path = "";
    EXPECT_EQ(changed.path(), "");
    changed.manifest.reset();
    EXPECT_EQ(changed.path(), "");
    Context ctx = with_path("./root");
    // Without an explicit name a package is called after the last part of its path, so
    // "./lib/math" becomes "math". "./x/" has nothing after its last slash and keeps the whole
    // string as its name.
    ctx.imported_packages.add_package("./lib/math", std::nullopt,
                                      {velkbrax::PackageType::Kind::Local, "/abs/math"});
    ctx.imported_packages.add_package("./x/", std::nullopt,
                                      {velkbrax::PackageType::Kind::Local, "/abs/x"});
    // The same path may be added again under an explicit name. "m2" then leads to its own folder,
    // and "math" still leads to the first one.
    ctx.imported_packages.add_package("./lib/math", std::string("m2"),
                                      {velkbrax::PackageType::Kind::Local, "/abs/m2"});
    EXPECT_EQ(ctx.imported_packages.list[0].name, "math");
    EXPECT_EQ(ctx.imported_packages.list[1].name, "./x/");
    EXPECT_EQ(**ctx.scope_to_file(ast::Scope::from("math")), "/abs/math");
    EXPECT_EQ(**ctx.scope_to_file(ast::Scope::from("m2")), "/abs/m2");
    // An empty scope means the module itself and resolves to the context's own path.
    EXPECT_EQ(**ctx.scope_to_file(ast::Scope()), "./root");
    EXPECT_EQ(ctx.scope_to_file(ast::Scope::from("nope")).error().message(), "invalid scope: nope");
}

TEST(ContextVersion, DefaultsAndParses) {
    EXPECT_EQ(Context().ulvo_version(), Version::V0_8_0);
    EXPECT_EQ(with_path("p").ulvo_version(), Version::V0_8_0);
    // The requested 0.7.1 does not fall back to the default; it maps down to V0_6_0.
    EXPECT_EQ(with_path("p", "0.7.1").ulvo_version(), Version::V0_6_0);
}

TEST(ContextConstants, PooledByValueAndPath) {
    Context ctx = with_path("root");
    // An entry is identified by its value together with its path, so the 5 of "pkg" and the 5 of
    // "root" get different ids.
    std::uint64_t pkg = ctx.add_constant(Constant::U64{5}, "pkg");
    ASSERT_TRUE(ctx.set_constant_name(pkg, "FIVE", "pkg"));
    // An equal value of the root module gets its own entry, so naming it succeeds.
    std::uint64_t own = ctx.add_constant(Constant::U64{5}, "root");
    EXPECT_NE(own, pkg);
    EXPECT_TRUE(ctx.set_constant_name(own, "FIVE", "root"));
    EXPECT_EQ(ctx.add_constant(Constant::U64{5}, "root"), own);
    EXPECT_EQ(ctx.constant_id_by_name("FIVE", "pkg"), pkg);
    EXPECT_EQ(ctx.constant_id_by_name("FIVE", "root"), own);
    // Receiving the package constant again binds nothing twice.
    EXPECT_EQ(ctx.add_constant(Constant::U64{5}, "pkg"), pkg);
    EXPECT_TRUE(ctx.set_constant_name(pkg, "FIVE", "pkg"));
    EXPECT_EQ(ctx.constants[pkg].names, std::vector<std::string>{"FIVE"});

    std::uint64_t other = ctx.add_constant(Constant::U64{6}, "root");
    // Names are unique within a path: "root" already has a FIVE with value 5, so giving the name
    // to the entry for 6 is refused.
    EXPECT_EQ(ctx.set_constant_name(other, "FIVE", "root").error().message(),
              "duplicate name: constant 'FIVE'");
    // An id past the end of the table is reported as an error instead of being used as an index.
    EXPECT_EQ(ctx.set_constant_name(99, "X", "root").error().message(),
              "compiler error: constant with ID 99 doesn't exist");
    EXPECT_EQ(ctx.constant_id_by_name("FIVE", "elsewhere").error().message(),
              "variable not found: constant FIVE not found");
    // find_constant answers the same question as constant_id_by_name but turns a miss into
    // nullopt, for callers that have another place to look.
    EXPECT_EQ(ctx.find_constant("FIVE", "pkg"), pkg);
    EXPECT_EQ(ctx.find_constant("FIVE", "elsewhere"), std::nullopt);
}

TEST(ContextConstants, LookupsFindTheFirstMatchingEntry) {
    Context ctx = with_path("root");
    // Entries appended to the table directly are seen by the next lookup.
    ctx.constants.push_back(ConstantCollection{{"A"}, Constant::U64{1}, "root"});
    ctx.constants.push_back(ConstantCollection{{"A"}, Constant::U64{1}, "root"});
    // Both entries match by name and by value, and index 0 wins in either case, so the lookup
    // result does not depend on how many duplicates follow.
    EXPECT_EQ(ctx.find_constant("A", "root"), 0u);
    EXPECT_EQ(ctx.add_constant(Constant::U64{1}, "root"), 0u);
    // A name given under a path other than the entry's is kept under the entry's path, and
    // there the earlier of two entries with the name wins.
    const std::uint64_t two = ctx.add_constant(Constant::U64{2}, "pkg");
    const std::uint64_t three = ctx.add_constant(Constant::U64{3}, "pkg");
    ASSERT_TRUE(ctx.set_constant_name(three, "B", "pkg"));
    // The returned error does not undo the binding. Entry two now carries "B" under its own path
    // "pkg", and since it comes before three, it is the one the next lookup returns. Under "root"
    // the name stays unknown.
    EXPECT_EQ(ctx.set_constant_name(two, "B", "root").error().message(),
              "compiler error: constant's B path pkg doesn't match the path in call root");
    EXPECT_EQ(ctx.find_constant("B", "pkg"), two);
    EXPECT_EQ(ctx.find_constant("B", "root"), std::nullopt);
    // Literals of one type with other expressions are other values.
    const Type pair = *Type::try_from("[2]u64");
    const std::uint64_t first =
        ctx.add_constant(Constant::Complex{pair, ast::ExprKind::from("[1, 2]")}, "root");
    EXPECT_NE(ctx.add_constant(Constant::Complex{pair, ast::ExprKind::from("[2, 1]")}, "root"),
              first);
    EXPECT_EQ(ctx.add_constant(Constant::Complex{pair, ast::ExprKind::from("[1, 2]")}, "root"),
              first);
    // A copy finds what the original finds, and both go on apart.
    Context copy = ctx;
    EXPECT_EQ(copy.find_constant("B", "pkg"), two);
    // The copy already holds the value 3 under "pkg", so adding it again returns the old id
    // instead of appending.
    EXPECT_EQ(copy.add_constant(Constant::U64{3}, "pkg"), three);
    const std::uint64_t seven = copy.add_constant(Constant::U64{7}, "pkg");
    ASSERT_TRUE(copy.set_constant_name(seven, "C", "pkg"));
    EXPECT_EQ(copy.find_constant("C", "pkg"), seven);
    EXPECT_EQ(ctx.find_constant("C", "pkg"), std::nullopt);
}

TEST(ContextConstants, MapSkipsSuperglobalsAndZornizes) {
    Context ctx;
    ctx.add_constant(Constant::U64{255}, "");
    ctx.add_constant(Constant::Superglobal{Superglobal(Superglobal::Sender{})}, "");
    ctx.add_constant(Constant::Str{"x"}, "");
    auto map = ctx.constant_map();
    // Map keys are the constants' positions in the table. The superglobal at position 1 is left
    // out without renumbering, so the remaining keys are 0 and 2.
    ASSERT_EQ(map.size(), 2u);
    // The leading byte tells the kind: 0x03 for an unsigned integer, followed by ff for 255, and
    // 0x06 for a string, followed by 78, the ASCII code of "x".
    EXPECT_EQ(map.at(0).second, "0x03ff");
    EXPECT_EQ(map.at(2).second, "0x0678");
    EXPECT_FALSE(map.contains(1));
}

TEST(Zornize, ConstantsAndExpressions) {
    // Zero has no magnitude bytes, so only the tag byte remains.
    EXPECT_EQ(zornize_constant(Constant::U64{0}), "0x03");
    // A negative number has its own tag, 0x04, followed by its magnitude, so -5 becomes 04 05.
    EXPECT_EQ(zornize_constant(Constant::I64{-5}), "0x0405");
    EXPECT_EQ(zornize_constant(Constant::Bool{true}), "0x02");
    // A superglobal is encoded as the text of its name: the string tag 06, then the ASCII bytes of
    // "Sender".
    EXPECT_EQ(zornize_constant(Constant::Superglobal{Superglobal(Superglobal::Sender{})}),
              "0x0653656e646572");
    auto num = [](const char* t) {
        return ast::Expr{{}, {}, ast::ExprKind::Constant{ast::Constant::Number{t}}};
    };
    // The minus is an operator applied to the literal 5, not part of the literal, yet the bytes
    // must equal those of the constant I64{-5} above.
    ast::ExprKind neg = ast::ExprKind::UnaryOp{ast::Unaryop::USub, num("5")};
    EXPECT_EQ(zornize_expr(neg), (zorn::Bytes{0x04, 0x05}));
    ast::ExprKind arr = ast::ExprKind::Array{std::nullopt, std::nullopt, {}};
    EXPECT_TRUE(zornize_expr(arr).has_value());
    // A bare name has no literal value to encode, so it is refused.
    EXPECT_EQ(zornize_expr(ast::ExprKind::from("x")).error().to_string(),
              "error parsing Zorn buffer: names/identifiers can't be zornized");
    // This spells the number 1 with 64 hex digits. The leading zeros must not reach the output,
    // which is the tag and a single byte 01.
    std::string big = "0x" + std::string(62, '0') + "01";
    EXPECT_EQ(zornize_expr(num(big.c_str()).node), (zorn::Bytes{0x03, 0x01}));
}

TEST(ContextTypedefs, DedupedAndRecordedOncePerFunction) {
    Context ctx;
    FunctionId f = add_fn(ctx, "f");
    Type map = Type::Map(Type::U64(), Type::String());
    // The second call returns the same id, and the function still lists the typedef once, because
    // the table and the function's own record are both checked for an equal entry.
    EXPECT_EQ(ctx.add_typedef(map, true, f.number()), TypedefId(0));
    EXPECT_EQ(ctx.add_typedef(map, true, f.number()), TypedefId(0));
    EXPECT_EQ(ctx.functions[0].typedefs.size(), 1u);
    Type arr = Type::Array(2, Type::Bool());
    // Only function 0 exists, so recording the use under function 1 fails. The type itself has
    // entered the table by then, which is why there are two typedefs afterwards and the array is
    // entry 1.
    EXPECT_EQ(ctx.add_typedef(arr, true, 1).error().message(), "function not found: 1");
    EXPECT_EQ(ctx.typedefs.size(), 2u);
    EXPECT_EQ(ctx.typedef_map().at(1).name, arr.to_classified_string(4));
}

// A method of a class taken over from an imported package is found under the package's path,
// wherever the package lies.
TEST(ContextFunctions, MethodsOfPackageClasses) {
    Context ctx = with_path("app");
    ctx.imported_packages.add_package(
        "../lib", std::nullopt,
        velkbrax::PackageType{velkbrax::PackageType::Kind::Local, "/pkgs/lib"});
    // The function carries the package's folder as its path. A lookup for lib::Point first turns
    // the scope "lib" into "/pkgs/lib" and then searches there for the class and method name.
    FunctionId get =
        ctx.create_function(Function(FunctionId(0), "/pkgs/lib", "get", false, std::nullopt,
                                     std::nullopt, "Point", {}, {}, true));
    EXPECT_EQ(ctx.find_function(ScopedIdent::from("get"), ScopedIdent::from("lib::Point")), get);
    // Without a scope the search uses the module's own path "app", where no Point has a get yet.
    // This check has to run before the module's own method is added below.
    EXPECT_EQ(
        ctx.find_function(ScopedIdent::from("get"), ScopedIdent::from("Point")).error().message(),
        "class error: unknown method get on class Point");
    EXPECT_EQ(ctx.find_function(ScopedIdent::from("get"), ScopedIdent::from("nope::Point"))
                  .error()
                  .message(),
              "invalid scope: nope");
    // One of that name in a class of that name of the module's own is found under the
    // module's path, the package's still under the package's.
    FunctionId ours = add_fn(ctx, "get", "Point");
    EXPECT_EQ(ctx.find_function(ScopedIdent::from("get"), ScopedIdent::from("Point")), ours);
    EXPECT_EQ(ctx.find_function(ScopedIdent::from("get"), ScopedIdent::from("lib::Point")), get);
    // Both functions called get are methods of a Point, so neither is visible as a free function.
    EXPECT_FALSE(ctx.defines_function(ScopedIdent::from("get"), ScopedIdent::root()));
}

// Of two functions with one full name the first is found, however many functions the index
// takes in between lookups, and a list that shrinks is indexed anew.
TEST(ContextFunctions, FirstOfEachNameAcrossIndexGrowth) {
    Context ctx = with_path("p");
    // The names f0 to f29 are each added three times, with lookups mixed in so that the index has
    // to grow in steps. At i = 35, for example, a second f5 has just been added as id 35, and the
    // lookup must still return 5.
    for (int i = 0; i < 90; ++i) {
        add_fn(ctx, "f" + std::to_string(i % 30));
        if (i % 7 == 0) {
            EXPECT_EQ(ctx.find_function(ScopedIdent::from("f" + std::to_string(i % 30)),
                                        ScopedIdent::root()),
                      FunctionId(i % 30));
        }
    }
    for (int i = 0; i < 30; ++i) {
        EXPECT_EQ(
            ctx.find_function(ScopedIdent::from("f" + std::to_string(i)), ScopedIdent::root()),
            FunctionId(i));
    }
    EXPECT_FALSE(ctx.defines_function(ScopedIdent::from("f30"), ScopedIdent::root()));
    EXPECT_FALSE(ctx.defines_function(ScopedIdent::from("f1"), ScopedIdent::from("C")));
    // The list drops from 90 entries to 5 and then grows to 6, still far fewer than were indexed
    // before. Old index entries must not survive: f7 is gone, and id 5 now belongs to g.
    ctx.functions.resize(5);
    ctx.functions.push_back(ctx.functions[0]);
    // A direct push_back assigns no id, so the copied entry must be given the one that matches its
    // position.
    ctx.functions.back().id = FunctionId(5);
    ctx.functions.back().name = "g";
    EXPECT_EQ(ctx.find_function(ScopedIdent::from("g"), ScopedIdent::root()), FunctionId(5));
    EXPECT_FALSE(ctx.defines_function(ScopedIdent::from("f7"), ScopedIdent::root()));
}

TEST(ContextFunctions, FindAndCreateFromSignature) {
    Context ctx = with_path("p");
    EXPECT_EQ(ctx.find_function(ScopedIdent::from("f"), ScopedIdent::root()).error().message(),
              "function not found: f");
    FunctionId f = add_fn(ctx, "f");
    EXPECT_EQ(ctx.find_function(ScopedIdent::from("f"), ScopedIdent::root()), f);
    // A miss inside a class is reported as a class error naming both method and class, while a
    // miss at the root is a plain "function not found".
    EXPECT_EQ(ctx.find_function(ScopedIdent::from("f"), ScopedIdent::from("C")).error().message(),
              "class error: unknown method f on class C");
    EXPECT_EQ(ctx.find_function(ScopedIdent::from("m::f"), ScopedIdent::root()).error().message(),
              "invalid scope: m");

    // Functions appended straight to the list, and those of a copy, are found as well.
    Function direct = ctx.functions[0];
    direct.id = FunctionId(1);
    direct.name = "h";
    ctx.functions.push_back(direct);
    EXPECT_EQ(ctx.find_function(ScopedIdent::from("h"), ScopedIdent::root()), FunctionId(1));
    Context copy = ctx;
    EXPECT_EQ(copy.find_function(ScopedIdent::from("h"), ScopedIdent::root()), FunctionId(1));
    // Leaves f as the only function, so that the next one created gets id 1.
    ctx.functions.pop_back();

    FunctionSignature sig = ctx.function_signature(ctx.functions[0]);
    std::vector<ulvo::Instruction> code{ulvo::Instruction::Term()};
    // The signature matches the existing f, so no function is added: f is returned and receives
    // the instructions. Once the signature is renamed to "g" below, nothing matches and a new
    // function is appended.
    EXPECT_EQ(ctx.create_function_from_signature(sig, code), f);
    EXPECT_EQ(ctx.functions[0].instructions.size(), 1u);
    sig.name = "g";
    EXPECT_EQ(ctx.create_function_from_signature(sig, {}), FunctionId(1));
    EXPECT_EQ(ctx.function_mut(FunctionId(2)).error().message(), "function not found: 2");
}

// The lookup where only a hit matters finds the function the full one finds, and nothing where the
// full one fails, whatever the failure.
TEST(ContextFunctions, QuietLookupAgreesWithTheFullOne) {
    Context ctx = with_path("app");
    // Asking before any function exists also checks that an early miss is not remembered: the same
    // question is answered with a hit in the table below.
    EXPECT_FALSE(ctx.defines_function(ScopedIdent::from("f"), ScopedIdent::root()));
    ctx.imported_packages.add_package(
        "../lib", std::nullopt,
        velkbrax::PackageType{velkbrax::PackageType::Kind::Local, "/pkgs/lib"});
    add_fn(ctx, "f");
    add_fn(ctx, "m", "C");
    (void)ctx.create_function(Function(FunctionId(0), "/pkgs/lib", "get", false, std::nullopt,
                                       std::nullopt, "Point", {}, {}, true));
    // An empty scope string stands for the root. The cases cover a free function asked for as a
    // method, an unknown function scope, an unknown class scope, and a package method asked for
    // without its package.
    struct Case {
        const char* fn;
        const char* scope;
        bool found;
    };
    for (const auto& c :
         {Case{"f", "", true}, Case{"g", "", false}, Case{"f", "C", false}, Case{"m", "C", true},
          Case{"m::f", "", false}, Case{"get", "lib::Point", true}, Case{"get", "Point", false},
          Case{"get", "nope::Point", false}}) {
        const ScopedIdent fn = ScopedIdent::from(c.fn);
        const ScopedIdent scope = *c.scope ? ScopedIdent::from(c.scope) : ScopedIdent::root();
        EXPECT_EQ(ctx.defines_function(fn, scope), c.found) << c.fn << " in " << c.scope;
        EXPECT_EQ(ctx.find_function(fn, scope).has_value(), c.found) << c.fn << " in " << c.scope;
        // On a hit the pointer must lead to the very function whose id the full lookup returns.
        if (const Function* f = ctx.defined_function(fn, scope)) {
            EXPECT_EQ(f->id, *ctx.find_function(fn, scope)) << c.fn << " in " << c.scope;
        }
    }
}

// One name in several files: each file finds its own class, the quiet lookups agree with
// the full ones, and a miss of either kind finds nothing.
TEST(ContextClasses, LookupsByNameAndFile) {
    Context ctx = with_path("p");
    // The class of the other file is created first on purpose, so a lookup that ignored the file
    // and took the first "C" would return the wrong id.
    ClassId other = *ctx.create_class("C", "q", false);
    ClassId own = *ctx.create_class("C", "p", false);
    EventId ev = *ctx.create_event("E", "p");
    EXPECT_EQ(ctx.classes.find("q", "C")->id, other);
    EXPECT_EQ(ctx.classes.find("p", "C")->id, own);
    EXPECT_EQ(ctx.classes.find("r", "C"), nullptr);
    EXPECT_EQ(ctx.class_by_name(ScopedIdent::from("C")), own);
    EXPECT_EQ(ctx.find_class(ScopedIdent::from("C")), own);
    EXPECT_EQ(ctx.find_event(ScopedIdent::from("E")), ev);
    // "E" exists, but as an event, "D" does not exist at all, and "x::C" has a scope that resolves
    // to nothing. The class lookups treat all three as misses.
    for (const char* missing : {"E", "D", "x::C"}) {
        SCOPED_TRACE(missing);
        EXPECT_FALSE(ctx.class_by_name(ScopedIdent::from(missing)));
        EXPECT_EQ(ctx.find_class(ScopedIdent::from(missing)), std::nullopt);
    }
    EXPECT_EQ(ctx.find_event(ScopedIdent::from("C")), std::nullopt);
    EXPECT_TRUE(ctx.class_by_name(ScopedIdent::from("D"))
                    .error()
                    .message()
                    .starts_with("class error: class not found"));
}

TEST(ContextFunctions, MethodSignatureRefusesUnresolvedTypes) {
    Context ctx = with_path("p");
    ClassId c = *ctx.create_class("C", "p", true);
    // Name and path alone make the duplicate; the differing last argument does not make it another
    // class.
    EXPECT_EQ(ctx.create_class("C", "p", false).error().message(),
              "duplicate name: class C defined twice");
    // The argument b has the type of the class being extended, which resolves because the class
    // was created before its method signature is added.
    ASSERT_TRUE(ctx.add_method_signature(c, "p", "m", true, {arg("a", "U64"), arg("b", "C")},
                                         {arg("r", "Bool")}, false));
    const auto& sig = (*ctx.class_(c))->method_signatures.at(0);
    EXPECT_EQ(sig.context, "C");
    ASSERT_EQ(sig.args.size(), 2u);
    EXPECT_EQ(sig.args[1].second, Type::Class(ScopedIdent::from("C")));
    // Dropping b would move every later argument one position down.
    auto bad = ctx.add_method_signature(c, "p", "n", false, {arg("b", "Missing"), arg("x", "U64")},
                                        {}, false);
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().message(), "invalid type: Missing");
    // The failed call left no partly built signature behind; only "m" is stored.
    EXPECT_EQ((*ctx.class_(c))->method_signatures.size(), 1u);
}

TEST(ContextStorage, SlotsDuplicatesAndTheOneByteLimit) {
    Context ctx;
    auto u64 = ast::VarType(ast::VarType::Atomic{ScopedIdent::from("U64")});
    for (const char* n : {"a", "b", "c"}) {
        ASSERT_TRUE(ctx.def_storage_var(n, u64, StorageContext::Persistent()));
    }
    // Names are unique per storage context, so "a" can exist in both. Slots are also counted per
    // context: the ephemeral "a" gets slot 0 although the persistent storage already has three
    // fields.
    ASSERT_TRUE(ctx.def_storage_var("a", u64, StorageContext::Ephemeral()));
    EXPECT_EQ(ctx.def_storage_var("a", u64, StorageContext::Persistent()).error().message(),
              "duplicate name: _STORAGEVAR#a");
    EXPECT_EQ(ctx.storage_variable("x", StorageContext::Persistent()).error().message(),
              "storage field not found: x");
    auto fields = ctx.state_fields(StorageContext::Persistent());
    ASSERT_EQ(fields.size(), 3u);
    EXPECT_EQ(fields[1].name, "b");
    EXPECT_EQ(fields[1].slot, 1);
    EXPECT_EQ(ctx.state_fields(StorageContext::Ephemeral()).at(0).slot, 0);
    // For an interface variable that doesn't exist, state_fields returns an empty list, while
    // storage reports an error. A caller that must tell "no fields" from "no interface" needs the
    // latter.
    EXPECT_TRUE(ctx.state_fields(StorageContext::InterfaceLogic(VariableId(7))).empty());
    EXPECT_EQ(ctx.storage(StorageContext::InterfaceLogic(VariableId(7))).error().message(),
              "interface error: interface in variable 7 not found");

    // The fields a, b and c hold slots 0 to 2, so these 253 fill slots 3 to 255. The next one
    // would need slot 256, which does not fit in one byte.
    for (int i = 3; i < 256; ++i) {
        ASSERT_TRUE(
            ctx.def_storage_var("f" + std::to_string(i), u64, StorageContext::Persistent()));
    }
    auto over = ctx.def_storage_var("late", u64, StorageContext::Persistent());
    ASSERT_FALSE(over);
    EXPECT_EQ(over.error().kind(), UlvoError::Kind::SlotOverflow);
}

TEST(ContextOutput, ExternModes) {
    Context ctx;
    Interface i;
    i.name = "Other";
    i.logic = {Field{"a", Type::U64()}, Field{"b", Type::Bool()}};
    i.actor = {Field{"c", Type::U64()}};
    FunctionSignature e1, e2, a1;
    e1.name = "e1";
    e1.state_qualifier = StateQualifier::Pure;
    // e2 is left without an explicit qualifier to show how the default is named in the output.
    e2.name = "e2";
    a1.name = "a1";
    a1.state_qualifier = StateQualifier::Dynamic;
    i.endpoints = {e1, e2};
    i.assets = {a1};
    ctx.interfaces.push_back(i);
    auto ext = ctx.externs().at(0);
    // Endpoints and assets share one list, endpoints first, and there a1 has the mode "asset". Its
    // own qualifier, "dynamic", appears only in asset_endpoints.
    ASSERT_EQ(ext.endpoints.size(), 3u);
    EXPECT_EQ(ext.endpoints[0].mode, "pure");
    EXPECT_EQ(ext.endpoints[1].mode, "static");
    EXPECT_EQ(ext.endpoints[2].mode, "asset");
    EXPECT_EQ(ext.asset_endpoints.at(0).mode, "dynamic");
    // Logic and actor fields are numbered separately, each group from 0, in the order they are
    // declared in the interface.
    EXPECT_EQ(ext.logic.fields.at(1).slot, 1);
    EXPECT_EQ(ext.actor.fields.at(0).slot, 0);
    EXPECT_EQ(ext.actor.mode, StateMode::Actor);
    // The same endpoint e2 that externs calls "static" is called "readonly" here, so the two
    // outputs' mode names can't be swapped for one another.
    EXPECT_EQ(ctx.external_endpoints("Other").at(1).mode, "readonly");
    EXPECT_TRUE(ctx.external_endpoints("None").empty());
}

TEST(ContextOutput, ClassAndEventMaps) {
    Context ctx;
    EventId e = *ctx.create_event("E", "");
    ASSERT_TRUE(ctx.add_event_field_or_topic(e, "t1", Type::U64(), true));
    ASSERT_TRUE(ctx.add_event_field_or_topic(e, "t2", Type::U64(), true));
    for (const char* f : {"a", "b", "c"}) {
        ASSERT_TRUE(ctx.add_event_field_or_topic(e, f, Type::Bool(), false));
    }
    auto ev = ctx.event_map().at(0);
    // Topics are listed among the fields, 2 + 3 = 5, and also counted on their own.
    EXPECT_EQ(ev.fields.size(), 5u);
    EXPECT_EQ(ev.topics, 2);
    ClassId c = *ctx.create_class("C", "", false);
    EXPECT_TRUE(ctx.class_map().at(c.number()).methods.empty());
}

TEST(Allocation, ElementBasesAreRunningSums) {
    // Six counts give seven bases: 0, 2, 2+1 = 3, 3+3 = 6, 6+0 = 6, 6+2 = 8 and 8+1 = 9. A count
    // of zero makes two neighbouring bases equal, and the last base is the total.
    auto b = ElementBases::from_counts(2, 1, 3, 0, 2, 1);
    EXPECT_EQ(b, (ElementBases{0, 2, 3, 6, 6, 8, 9}));
}

TEST(Allocation, SlotsLabelsAndPointers) {
    Context ctx = with_path("p");
    FunctionId f = add_fn(ctx, "f");
    FunctionId g = add_fn(ctx, "g");
    // The reference is taken after both functions have been added, since growing the function list
    // could move its elements.
    auto& code = ctx.functions[f.number()].instructions;
    code.push_back(ulvo::Instruction::Copy(reg(7), reg(3)));
    code.push_back(ulvo::Instruction::Copy(reg(7), reg(9)));
    code.push_back(ulvo::Instruction::Jumpi(reg(11), reg(12)));
    code.push_back(ulvo::Instruction::LoadPtr(reg(7), Ptr::Label(LabelId(4))));
    code.push_back(ulvo::Instruction::Dest(LabelId(4)));
    code.push_back(ulvo::Instruction::LoadPtr(reg(7), Ptr::Constant(3)));
    code.push_back(ulvo::Instruction::LoadPtr(reg(7), Ptr::TypeDef(TypedefId(1))));
    code.push_back(ulvo::Instruction::LoadPtr(reg(7), Ptr::Routine("p://g")));
    code.push_back(ulvo::Instruction::LoadPtr(reg(7), Ptr::Interface(InterfaceId(0))));
    ctx.functions[g.number()].instructions.push_back(ulvo::Instruction::Copy(reg(9), reg(7)));

    // These counts give the bases 0, 10, 12, 13, 14, 15 and 16, which the pointer checks below add
    // to the ids: typedef 1 becomes 10+1 = 11, interface 0 becomes 15, and routine g with id 1
    // becomes 16+1.
    ctx.allocate_registers(ElementBases::from_counts(10, 2, 1, 1, 1, 1));
    const auto& out = ctx.functions[f.number()].instructions;
    // Slots follow first use: 7 gets 0, 3 gets 1 and 9 gets 2. Jumpi shows 4 before 3, so its
    // registers are given slots in the reverse of the order in which they are listed. The five
    // trailing zeros are register 7 in the LoadPtr instructions.
    EXPECT_EQ(slots_of(ctx.functions[f.number()]),
              (std::vector<std::uint64_t>{0, 1, 0, 2, 4, 3, 0, 0, 0, 0, 0}));
    // A label pointer becomes the index of its Dest instruction, here position 4, and Dest stays
    // in the code. The match with the label's own number is a coincidence.
    EXPECT_EQ(out[3].ptr(), Ptr::Identifier(4));
    EXPECT_EQ(out[4].kind(), InstructionKind::Dest);
    EXPECT_EQ(out[5].ptr(), Ptr::Identifier(3));
    EXPECT_EQ(out[6].ptr(), Ptr::Identifier(11));
    EXPECT_EQ(out[7].ptr(), Ptr::Identifier(1 + 16));
    EXPECT_EQ(out[8].ptr(), Ptr::Identifier(15));
    EXPECT_EQ(slots_of(ctx.functions[g.number()]), (std::vector<std::uint64_t>{0, 1}));
    EXPECT_TRUE(ctx.optimize_bytecode(0));
    EXPECT_TRUE(ctx.bytecode(f.number()).has_value());
    EXPECT_EQ(ctx.bytecode(2).error().message(), "function not found: 2");
}

// Ids far apart get their slots in order of first use as ids close together do, a label given
// twice points at its last Dest, and each function starts from slot 0 whichever way the one
// before it was placed.
TEST(Allocation, FarApartIdsAndRepeatedLabels) {
    Context ctx = with_path("p");
    FunctionId far = add_fn(ctx, "far");
    FunctionId near = add_fn(ctx, "near");
    auto& code = ctx.functions[far.number()].instructions;
    code.push_back(ulvo::Instruction::Dest(LabelId(2)));
    code.push_back(ulvo::Instruction::Copy(reg(5), reg(1'000'000)));
    code.push_back(ulvo::Instruction::Dest(LabelId(2)));
    code.push_back(ulvo::Instruction::Copy(reg(3), reg(5)));
    code.push_back(ulvo::Instruction::LoadPtr(reg(1'000'000), Ptr::Label(LabelId(2))));
    auto& other = ctx.functions[near.number()].instructions;
    other.push_back(ulvo::Instruction::Copy(reg(8), reg(6)));
    other.push_back(ulvo::Instruction::Copy(reg(6), reg(7)));

    ctx.allocate_registers(ElementBases{});
    EXPECT_EQ(slots_of(ctx.functions[far.number()]), (std::vector<std::uint64_t>{0, 1, 2, 0, 1}));
    // The two Dest instructions for label 2 stand at indexes 0 and 2, and the later one is the
    // target.
    EXPECT_EQ(code[4].ptr(), Ptr::Identifier(2));
    EXPECT_EQ(slots_of(ctx.functions[near.number()]), (std::vector<std::uint64_t>{0, 1, 1, 2}));
}

TEST(Allocation, MoreThan256SlotsOverflowAtEveryLevel) {
    Context ctx = with_path("p");
    FunctionId f = add_fn(ctx, "big");
    for (std::uint64_t i = 0; i < 300; ++i) {
        // No register is used twice, so none can share a slot by id and 300 slots are needed.
        ctx.functions[f.number()].instructions.push_back(ulvo::Instruction::Zero(reg(i)));
    }
    ctx.allocate_registers(ElementBases{});
    // allocate_registers reports nothing itself; the excess shows up as an error only when the
    // bytecode is made.
    auto result = ctx.optimize_bytecode(0);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message(),
              "can't use more than 256 registers: 300 registers in function //big");
}

TEST(ContextBlocks, SnapshotsAndLookups) {
    Context ctx;
    FunctionId f = add_fn(ctx, "f");
    BlockId outer = *ctx.create_block(f);
    EXPECT_TRUE((*ctx.blocks.block(outer))->inherited_registers.empty());
    auto vars = ctx.declare_variables(f, {arg("x", "U64")});
    ASSERT_TRUE(vars);
    // The register must exist before the inner block is created, because a block records the
    // registers it inherits at that moment.
    RegisterId r = ctx.create_register(Type::U64(), vars->at(0).var);
    BlockId inner = *ctx.create_block(f);
    const Block* b = *ctx.blocks.block(inner);
    EXPECT_EQ(b->parent, outer);
    EXPECT_EQ(b->inherited_registers, std::vector<RegisterId>{r});
    EXPECT_EQ((*ctx.variable_by_name(f, "x"))->name, "x");
    // The name "_" counts as existing, yet looking it up is an error, so a true result here does
    // not promise that variable_by_name succeeds.
    EXPECT_TRUE(ctx.variable_exists(f, "_"));
    EXPECT_FALSE(ctx.variable_exists(f, "y"));
    EXPECT_EQ(ctx.variable_by_name(f, "_").error().message(), "ignoring variable for: _");
    // create_register has already bound the variable to r, so binding it again is refused even for
    // the same register.
    EXPECT_EQ(ctx.set_register_var(r, vars->at(0).var).error().message(),
              "compiler error: variable 0 is already held by register 0");
}

// The innermost declaration wins; a miss of any kind finds nothing, and only the full lookup
// says why.
TEST(ContextBlocks, QuietVariableLookupAgreesWithTheFullOne) {
    Context ctx;
    FunctionId f = add_fn(ctx, "f");
    (void)*ctx.create_block(f);
    auto outer = ctx.declare_variables(f, {arg("x", "U64"), arg("y", "U64")});
    ASSERT_TRUE(outer);
    (void)*ctx.create_block(f);
    auto inner = ctx.declare_variables(f, {arg("x", "String")});
    ASSERT_TRUE(inner);
    EXPECT_EQ(ctx.find_variable(f, "x")->id(), inner->at(0).var);
    EXPECT_EQ(ctx.find_variable(f, "y")->id(), outer->at(1).var);
    for (const char* name : {"x", "y", "z", "_"}) {
        auto full = ctx.variable_by_name(f, name);
        // The comparison is between pointers: both lookups must return the same object, not just
        // equal ones, and null stands for a miss of the full lookup.
        EXPECT_EQ(ctx.find_variable(f, name), full ? *full : nullptr) << name;
    }
    EXPECT_EQ(ctx.variable_by_name(f, "z").error().message(), "variable not found: z");
    // With an unknown function the quiet lookup also returns null, while the full one names the
    // function, not the variable, as what is missing.
    EXPECT_EQ(ctx.find_variable(FunctionId(3), "x"), nullptr);
    EXPECT_EQ(ctx.variable_by_name(FunctionId(3), "x").error().message(), "function not found: 3");
    // A variable dropped from the table is not found under its name either.
    ctx.variables.drop(outer->at(1).var);
    EXPECT_EQ(ctx.find_variable(f, "y"), nullptr);
    EXPECT_EQ(ctx.variable_by_name(f, "y").error().kind(), UlvoError::Kind::VariableNotFound);
}

TEST(ContextVariables, FromDeclaredTypes) {
    Context ctx;
    using V = ast::VarType;
    auto atom = [](const char* t) { return V(V::Atomic{ScopedIdent::from(t)}); };
    // A scoped type whose package was never imported is reported as an invalid type, with its full
    // name, and not as an invalid scope.
    EXPECT_EQ(ctx.variable_from_vartype("x", atom("pkg::T")).error().message(),
              "invalid type: pkg::T");
    // V::Map takes the value type first and the key type second, so the scoped name s::k is the
    // key here and U64 the value.
    V scoped_key = V::Map{atom("U64"), V(V::Atomic{ScopedIdent{"k", ast::Scope::from("s")}})};
    EXPECT_EQ(ctx.variable_from_vartype("m", scoped_key).error().message(),
              "invalid scope: map keys can't have scope");
    V array_key = V::Map{atom("U64"), V(V::Array{std::nullopt, atom("U64")})};
    EXPECT_EQ(ctx.variable_from_vartype("m", array_key).error().kind(),
              UlvoError::Kind::InvalidType);
    EXPECT_EQ(ctx.variable_from_vartype("s", V(V::SelfObj{})).error().message(),
              "not implemented: can't create a variable from 'self'");
    auto map = ctx.variable_from_vartype("m", V::Map{atom("U64"), atom("String")});
    // Type::Map keeps the same order, so this is a map from String keys to U64 values.
    EXPECT_EQ(map->ty(), Type::Map(Type::U64(), Type::String()));
}
