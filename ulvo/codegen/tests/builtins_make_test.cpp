/*
 * Checks the code and errors of the make, build and dezornize expressions, then those of the
 * reserved functions such as range, merge and typeof. Each test declares variables, compiles one
 * expression through a small wrapper on its test struct, and compares the instruction listing, the
 * type of the result register or the exact error text. Register numbers and type definition ids
 * run on through a whole test, even when the instruction list is cleared between two compilations.
 * Expected operands therefore either come from the returned register or count on the order of the
 * earlier steps.
 */
#include "parser/ast/text.h"
#include "ulvo/codegen/expr/builtins/make.h"
#include "ulvo/codegen/expr/builtins/reserved.h"
#include "ulvo/codegen/tests/builtins_fixture.h"

using namespace builtins_test;

namespace {

using Lines = std::vector<std::string>;

ast::VarType array_of(const ast::VarType& element, std::optional<std::uint64_t> size = {}) {
    return ast::VarType::Array{size, element};
}
// The value type comes first and the key second, so map_of("U64", "String") is a map from strings
// to U64.
ast::VarType map_of(const std::string& value, const std::string& key) {
    return ast::VarType::Map{atomic(value), atomic(key)};
}

// Uses the same debug form as the listing does for LoadPtr, so expected lines need not spell out
// how a pointer prints.
std::string ptr_class(std::uint64_t id) {
    return Ptr::Class(ClassId(id)).debug();
}
std::string ptr_typedef(std::uint64_t id) {
    return Ptr::TypeDef(TypedefId(id)).debug();
}

struct Make : BuiltinsFixture, ::testing::Test {
    explicit Make(std::optional<std::string> version = {}) : BuiltinsFixture(version) {}

    ExprFlags flags{};
    // Built anew for each compilation, so it picks up the scope and flags as they are at that
    // moment.
    make::ExprContext context() { return {scope, std::nullopt, {}, flags}; }

    // The type is optional because a make without one is still a valid tree; the missing type is
    // reported during compilation.
    tl::expected<Registers, LocatedErrors> make(std::optional<ast::VarType> ty, Exprs args = {}) {
        auto e = builtins_test::expr(ast::ExprKind::Make{std::move(ty), std::move(args)});
        return make::make_expr(module, fn, context(), e);
    }
    tl::expected<Registers, LocatedErrors> build(std::optional<ast::VarType> ty, Exprs args = {}) {
        auto e = builtins_test::expr(ast::ExprKind::Build{std::move(ty), std::move(args)});
        return make::build_expr(module, fn, context(), e);
    }
    // The expression sits at 8:1 while the argument brings its own place, so an error text shows
    // which of the two it was reported on.
    tl::expected<Registers, LocatedErrors> dezornize(ast::VarType ty, ast::Expr arg) {
        auto e =
            builtins_test::expr(ast::ExprKind::Dezornize{std::move(ty), std::move(arg)}, at(8));
        return make::dezornize_expr(module, fn, context(), e);
    }
    // Fields are added in the given order, and that order is their slot number: the third field of
    // a class is stored through #2.
    ClassId add_class(const std::string& n, std::vector<std::pair<std::string, Type>> fields) {
        auto id = module.context.create_class(n, module.context.path(), true);
        // EXPECT rather than ASSERT, since ASSERT can't be used in a function that returns a
        // value.
        EXPECT_TRUE(id);
        for (const auto& [f, ty] : fields) {
            EXPECT_TRUE(module.context.add_class_field(*id, f, ty));
        }
        return *id;
    }
};

// Runs the same wrappers with the manifest asking for version 0.3.2.
struct MakeOn032 : Make {
    MakeOn032() : Make("0.3.2") {}
};

TEST_F(Make, PrimitivesFromTheirSingleArgument) {
    RegisterId x = var("x", "U64");
    // Declared only to serve as the surplus second argument further down.
    var("y", "U64");
    auto none = make(atomic("U64"));
    ASSERT_TRUE(none);
    EXPECT_EQ(code(), (Lines{fmt::format("Pmake {}", none->front().number())}));
    EXPECT_EQ(type_of(none->front()), Type::U64());

    // Empties the listing but not the register table, so the next make gets a higher number and
    // the expected text is formatted from the returned register.
    function().instructions.clear();
    auto one = make(atomic("U64"), {name("x")});
    ASSERT_TRUE(one);
    const auto r = one->front().number();
    // The value is made first and then overwritten by the copy; the result is a new register and
    // not x itself.
    EXPECT_EQ(code(),
              (Lines{fmt::format("Pmake {}", r), fmt::format("Copy {} {}", r, x.number())}));

    // Two or more arguments are ignored.
    function().instructions.clear();
    auto two = make(atomic("U64"), {name("x"), name("y")});
    ASSERT_TRUE(two);
    EXPECT_EQ(code(), (Lines{fmt::format("Pmake {}", two->front().number())}));
}

// make(prim, x) takes x only when it has the made type.
TEST_F(Make, PrimitiveArgumentIsTypeChecked) {
    var("s", "String");
    auto got = make(atomic("U64"), {name("s", at(3, 7))});
    ASSERT_FALSE(got);
    // The place is that of the argument, 3:7, and not the 9:1 of the make expression.
    EXPECT_EQ(error_text(got.error()), "3:7 type mismatch: expected type U64, passed String");
}

TEST_F(Make, ClassesMakeTheirCompoundFields) {
    // D has to be known before C, whose last field refers to it by name.
    ClassId d =
        add_class("D", {{"flag", Type::Bool()}, {"list", Type::Array(std::nullopt, Type::U64())}});
    ClassId c = add_class("C", {{"a", Type::U64()},
                                {"m", Type::Map(Type::U64(), Type::String())},
                                {"d", Type::Class(ScopedIdent::from("D"))}});
    auto got = make(atomic("C"));
    ASSERT_TRUE(got) << got.error().message();
    // The object's register is taken before the one for its class pointer, which gives 0 for the
    // object and 1 for the pointer.
    EXPECT_EQ(got->front().number(), 0u);
    // Primitive fields get no code: slot 0 of both classes is skipped. The map goes into slot 1 of
    // C. D is made in register 4 and gets its list before it is stored in slot 2 of C, so an inner
    // object is complete when the outer one receives it.
    EXPECT_EQ(code(), (Lines{
                          "LoadPtr 1 " + ptr_class(c.number()),
                          "Make 0 1",
                          "LoadPtr 3 " + ptr_typedef(0),
                          "Make 2 3",
                          "Setfld 0 #1 2",
                          "LoadPtr 5 " + ptr_class(d.number()),
                          "Make 4 5",
                          "LoadPtr 7 " + ptr_typedef(1),
                          "Make 6 7",
                          "Setfld 4 #1 6",
                          "Setfld 0 #2 4",
                      }));
}

TEST_F(Make, ArraysAndTypeDefinitions) {
    RegisterId n = var("n", "U64");
    auto vla = make(array_of(atomic("U64")), {name("n")});
    ASSERT_TRUE(vla);
    const auto r = vla->front().number();
    // The type definition is loaded into the register after the result, and the length n is the
    // last operand of Vmake.
    EXPECT_EQ(code(), (Lines{fmt::format("LoadPtr {} {}", r + 1, ptr_typedef(0)),
                             fmt::format("Vmake {} {} {}", r, r + 1, n.number())}));

    // A fixed-size array ignores its argument.
    function().instructions.clear();
    auto fixed = make(array_of(atomic("U64"), 3), {name("n")});
    ASSERT_TRUE(fixed);
    const auto f = fixed->front().number();
    // The fixed array is a different type from the variable-length one, so it gets the second type
    // definition, id 1, and plain Make without a length.
    EXPECT_EQ(code(), (Lines{fmt::format("LoadPtr {} {}", f + 1, ptr_typedef(1)),
                             fmt::format("Make {} {}", f, f + 1)}));

    // Equal map types share one type definition.
    ASSERT_TRUE(make(map_of("U64", "String")));
    ASSERT_TRUE(make(map_of("U64", "String")));
    // One for the variable-length array, one for the array of 3 and one for both maps.
    EXPECT_EQ(module.context.typedefs.size(), 3u);
}

// Build hands out a typed register and emits no instruction, unlike make, which creates the value.
TEST_F(Make, BuildReservesARegister) {
    auto declared = build(map_of("U64", "String"));
    ASSERT_TRUE(declared);
    EXPECT_EQ(type_of(declared->front()), Type::Map(Type::U64(), Type::String()));
    // With no declared type, the name given as first argument is read as the type, and the
    // lower-case spelling u64 is accepted.
    auto named = build(std::nullopt, {name("u64")});
    ASSERT_TRUE(named);
    EXPECT_EQ(type_of(named->front()), Type::U64());
    EXPECT_TRUE(code().empty());
}

// The type can be missing, be something other than a name, or be a name with a scope; the errors
// are placed at 9:1, where both the expression and its arguments sit.
TEST_F(Make, ErrorTexts) {
    auto no_type = make(std::nullopt);
    ASSERT_FALSE(no_type);
    EXPECT_EQ(error_text(no_type.error()),
              "9:1 invalid type: make function is missing type as the first argument");

    auto no_args = build(std::nullopt);
    ASSERT_FALSE(no_args);
    EXPECT_EQ(error_text(no_args.error()),
              "9:1 invalid type: build function is missing type as the first argument");

    auto f = call("f");
    // A call can't name a type. The message ends with the printed argument, so the expected text
    // is built with the same printer.
    auto by_call = build(std::nullopt, {f});
    ASSERT_FALSE(by_call);
    EXPECT_EQ(error_text(by_call.error()),
              "9:1 invalid type: build function has invalid type as the first argument: " +
                  ast::to_text(f.node));

    // Only the scope part, pkg::, is shown in the message, without the type name.
    auto scoped = build(std::nullopt, {name("pkg::T")});
    ASSERT_FALSE(scoped);
    EXPECT_EQ(error_text(scoped.error()),
              "9:1 not implemented: namespaces are not supported yet for build statement: pkg::");
}

TEST_F(Make, DezornizeDecodesPrimitivesAndCompounds) {
    var("b", "Bytes");
    auto u = dezornize(atomic("U64"), name("b"));
    ASSERT_TRUE(u);
    // The bytes are in register 0 and the result in 1. A primitive is decoded by one instruction
    // and needs neither a type definition nor a Make.
    EXPECT_EQ(code(), (Lines{"Pform 1 #5 0"}));
    EXPECT_EQ(type_of(u->front()), Type::U64());

    function().instructions.clear();
    auto m = dezornize(map_of("U64", "String"), name("b"));
    ASSERT_TRUE(m);
    // A compound is made empty first and then filled from the bytes. Register 3 holds the type
    // pointer and is used by both Make and Form, so it has to stay valid across the two.
    EXPECT_EQ(code(), (Lines{"LoadPtr 3 " + ptr_typedef(0), "Make 2 3", "Form 2 3 0"}));
}

// Dezornize into a class builds the class value and fills it from the bytes.
TEST_F(Make, DezornizeIntoAClassBuildsTheClassValue) {
    ClassId c = add_class("C", {{"a", Type::U64()}});
    var("b", "Bytes");
    auto got = dezornize(atomic("C"), name("b"));
    ASSERT_TRUE(got) << got.error().message();
    // The same three steps as for a map, with a class pointer in place of a type definition.
    EXPECT_EQ(code(), (Lines{"LoadPtr 2 " + ptr_class(c.number()), "Make 1 2", "Form 1 2 0"}));
    EXPECT_EQ(type_of(got->front()), Type::Class(ScopedIdent::from("C")));
}

TEST_F(Make, DezornizeErrors) {
    var("b", "Bytes");
    var("s", "String");
    // The source has to be Bytes. The error is placed at the argument, 5:5, and not at the
    // expression's 8:1.
    auto text = dezornize(atomic("U64"), name("s", at(5, 5)));
    ASSERT_FALSE(text);
    EXPECT_EQ(error_text(text.error()),
              "5:5 invalid type: only Bytes can be dezornized, not string");

    // A target type that can't be decoded is reported at the argument as well.
    ast::VarType self = ast::VarType::SelfObj{};
    auto to_self = dezornize(self, name("b", at(5, 6)));
    ASSERT_FALSE(to_self);
    EXPECT_EQ(error_text(to_self.error()),
              "5:6 invalid type: can't dezornize to type: " + ast::to_text(self));

    // Unknown classes are errors of the program, also inside a compound type.
    auto unknown = dezornize(atomic("Nope"), name("b", at(5, 7)));
    ASSERT_FALSE(unknown);
    // Only the place and the kind are compared here, so the wording of the class error can change
    // without touching this test.
    EXPECT_EQ(unknown.error().errors.front().location, at(5, 7));
    EXPECT_EQ(unknown.error().errors.front().error.kind(), UlvoError::Kind::ClassError);
    auto inside = dezornize(map_of("Nope", "String"), name("b", at(5, 8)));
    ASSERT_FALSE(inside);
    EXPECT_EQ(inside.error().errors.front().location, at(5, 8));
    // The class inside the map type has to be resolved before the type is registered; otherwise
    // the failed compilation would leave a definition behind.
    EXPECT_TRUE(module.context.typedefs.empty());
}

TEST_F(MakeOn032, DezornizeOfAPrimitiveNeedsALaterEngine) {
    var("b", "Bytes");
    auto u = dezornize(atomic("U64"), name("b"));
    ASSERT_FALSE(u);
    // This error concerns the whole expression, hence 8:1 and not the argument's 9:1.
    EXPECT_EQ(error_text(u.error()),
              "8:1 dezornizing is not supported in ULVO version 0.3.2, requires 0.4.0");
    // The version limit holds for primitives only; a map still compiles on 0.3.2.
    ASSERT_TRUE(dezornize(map_of("U64", "String"), name("b")));
}

// --- reserved functions

struct Reserved : BuiltinsFixture, ::testing::Test {
    // Compiles calls to reserved functions; without a version the default generation applies.
    explicit Reserved(std::optional<std::string> version = {}) : BuiltinsFixture(version) {}
    ExprFlags flags{};

    // The name must be one that from_string knows, since its result is dereferenced for the
    // compilation. The context is built per call, so a test can change flags between two runs.
    tl::expected<Registers, LocatedErrors> run(const std::string& f,
                                               std::vector<ast::NamedValue> args) {
        auto c = call(f, std::move(args));
        auto which = reserved::from_string(f);
        EXPECT_TRUE(which) << f;
        reserved::CallContext ctx{module, fn, scope, std::nullopt, {}, flags};
        return reserved::codegen(*which, c, ctx);
    }
};

struct ReservedOn040 : Reserved {
    ReservedOn040() : Reserved("0.4.0") {}
};

// Restores the hooks a test replaced.
struct HookGuard {
    // The hook table is shared state that outlives a test, and the replacements capture the test's
    // local variables by reference. Restoring in the destructor also covers an ASSERT that leaves
    // the test early.
    reserved::Delegates saved = reserved::delegates();
    ~HookGuard() { reserved::delegates() = saved; }
};

TEST(ReservedTable, NamesAndCounts) {
    for (const char* n :
         {"fuel", "typeof", "merge", "zornize", "range", "append", "popend", "remove", "sweep"}) {
        auto f = reserved::from_string(n);
        ASSERT_TRUE(f) << n;
        EXPECT_EQ(reserved::to_string(*f), n);
    }
    // Names match by exact case and without a scope.
    EXPECT_FALSE(reserved::from_string("Range"));
    EXPECT_FALSE(reserved::from_string("pkg::range"));
    // Index 1 is the second argument, so range can be called with one or two.
    EXPECT_EQ(reserved::optional_args(ReservedFunction::Range), (std::vector<std::size_t>{1}));
    EXPECT_EQ(reserved::args(ReservedFunction::Remove),
              (std::vector<Type>{Type::Map(Type::Null(), Type::Null()), Type::Null()}));
    // The return type depends on the generation: U64 on 0.4.0 and U256 on 0.3.2.
    EXPECT_EQ(reserved::return_types(ReservedFunction::Fuel, Version::V0_4_0),
              (std::vector<Type>{Type::U64()}));
    EXPECT_EQ(reserved::return_types(ReservedFunction::Fuel, Version::V0_3_2),
              (std::vector<Type>{Type::U256()}));
}

TEST_F(Reserved, ArgumentCountsComeFirst) {
    var("a", "U64");
    struct Case {
        const char* f;
        std::size_t given;
        std::string text;
    };
    // The message for range names only the required argument, so a call with three still reads
    // "takes 1 argument".
    for (const Case& c : {Case{"range", 0, "9:1 invalid argument range takes 1 argument"},
                          Case{"range", 3, "9:1 invalid argument range takes 1 argument"},
                          Case{"typeof", 2, "9:1 invalid argument typeof takes 1 argument"},
                          Case{"merge", 1, "9:1 invalid argument merge takes 2 arguments"},
                          Case{"fuel", 1, "9:1 invalid argument fuel takes 0 arguments"},
                          Case{"sweep", 0, "9:1 invalid argument sweep takes 1 argument"}}) {
        // Repeats the same argument the given number of times; 0 yields an empty list.
        std::vector<ast::NamedValue> args(c.given, positional(name("a")));
        auto got = run(c.f, args);
        ASSERT_FALSE(got) << c.f;
        EXPECT_EQ(error_text(got.error()), c.text);
    }
    // The count is checked before any argument is compiled, so a refused call leaves no
    // instructions.
    EXPECT_TRUE(code().empty());
}

TEST_F(Reserved, RangeAndEditsReachTheirCompilers) {
    var("a", "U64");
    HookGuard guard;
    std::vector<std::size_t> range_args;
    // Records how many arguments arrive and fails without a place, which shows both that the call
    // got here and what is added to its error on the way out.
    reserved::delegates().range = [&](const reserved::CallContext&,
                                      const std::vector<ast::NamedValue>& args,
                                      const ast::Expr&) -> tl::expected<Registers, LocatedErrors> {
        range_args.push_back(args.size());
        return tl::unexpected(LocatedErrors(UlvoError::InvalidArgument("x")));
    };
    std::vector<bool> used;
    // Keeps the last parameter, which tells whether the caller needs the popped value.
    reserved::delegates().popend = [&](const reserved::CallContext&,
                                       const std::vector<ast::NamedValue>&, bool,
                                       bool result_used) -> tl::expected<Registers, LocatedErrors> {
        used.push_back(result_used);
        return Registers{};
    };
    auto one = run("range", {positional(name("a"))});
    ASSERT_FALSE(one);
    // Errors without a place get the call's.
    EXPECT_EQ(error_text(one.error()), "9:1 invalid argument x");
    ASSERT_FALSE(run("range", {positional(name("a")), positional(name("a"))}));
    // The optional second argument reaches the hook too, so both counts pass the check.
    EXPECT_EQ(range_args, (std::vector<std::size_t>{1, 2}));

    ASSERT_TRUE(run("popend", {positional(name("a"))}));
    // Discarding the value turns result_used to false for the second run.
    flags.value_discarded = true;
    ASSERT_TRUE(run("popend", {positional(name("a"))}));
    EXPECT_EQ(used, (std::vector<bool>{true, false}));

    // An empty hook has to end in an ordinary error at the call's place and must not be called.
    reserved::delegates().sweep = nullptr;
    auto unhooked = run("sweep", {positional(name("a"))});
    ASSERT_FALSE(unhooked);
    EXPECT_EQ(error_text(unhooked.error()), "9:1 not implemented: sweep");
}

TEST_F(ReservedOn040, FuelIsU64OnlyOn040) {
    auto got = run("fuel", {});
    ASSERT_TRUE(got);
    EXPECT_EQ(code(), (Lines{"Fuel 0"}));
    EXPECT_EQ(type_of(got->front()), Type::U64());
}

// With no version set, fuel gives U256. The variable x takes register 0, so the three results land
// in 1, 2 and 3.
TEST_F(Reserved, InlineReservedCalls) {
    var("x", "U64");
    auto fuel = run("fuel", {});
    ASSERT_TRUE(fuel);
    EXPECT_EQ(type_of(fuel->front()), Type::U256());
    auto ty = run("typeof", {positional(name("x"))});
    ASSERT_TRUE(ty);
    EXPECT_EQ(type_of(ty->front()), Type::String());
    auto z = run("zornize", {positional(name("x"))});
    ASSERT_TRUE(z);
    EXPECT_EQ(type_of(z->front()), Type::Bytes());
    EXPECT_EQ(code(), (Lines{"Fuel 1", "Typeof 2 0", "Encode 3 0"}));
}

// The refusal goes by the form of the argument. In the method case x is never declared, yet the
// error names the method call, so the argument wasn't looked up first.
TEST_F(Reserved, TypeofRefusesCallsBeforeCompilingThem) {
    auto f = call("f");
    auto by_call = run("typeof", {positional(f)});
    ASSERT_FALSE(by_call);
    EXPECT_EQ(error_text(by_call.error()),
              "9:1 invalid type: typeof can't be called with function as an argument: " +
                  ast::to_text(f.node));
    // A method call is an attribute whose right side is a call.
    auto method = builtins_test::expr(ast::ExprKind::Attribute{name("x"), call("len")});
    auto by_method = run("typeof", {positional(method)});
    ASSERT_FALSE(by_method);
    EXPECT_EQ(error_text(by_method.error()),
              "9:1 invalid type: typeof can't be called with method as an argument: " +
                  ast::to_text(method.node));
    EXPECT_TRUE(code().empty());
}

TEST_F(Reserved, MergeChecksBothArrays) {
    RegisterId a = var("a", array_of(atomic("U64")));
    // A fixed size is fine for the second argument: two elements merge into the variable-length
    // array a.
    RegisterId b = var("b", array_of(atomic("U64"), 2));
    var("fixed", array_of(atomic("U64"), 3));
    var("texts", array_of(atomic("String")));
    // An array without an element type merges into an array of any tested element type, here U64.
    RegisterId any = var("any", array_of(ast::VarType::None{}));
    var("u", "U64");
    auto ok = run("merge", {positional(name("a")), positional(name("b"))});
    ASSERT_TRUE(ok) << ok.error().message();
    // The result takes the type of the first argument, with no fixed size.
    EXPECT_EQ(type_of(ok->front()), type_of(a));
    auto with_any = run("merge", {positional(name("a")), positional(name("any"))});
    ASSERT_TRUE(with_any);
    // Six variables fill registers 0 to 5, so the two results are 6 and 7.
    EXPECT_EQ(code(), (Lines{fmt::format("Merge 6 {} {}", a.number(), b.number()),
                             fmt::format("Merge 7 {} {}", a.number(), any.number())}));

    const std::string arr = type_of(a).to_string();
    struct Case {
        const char* first;
        const char* second;
        std::string text;
    };
    // A bad first argument is reported at the call, 9:1, and a bad second one at its own place,
    // 2:2. A fixed-size array is refused as the first argument although it is accepted as the
    // second.
    for (const Case& c : {
             Case{"fixed", "a",
                  fmt::format("9:1 invalid type: the first argument of merge needs to be array, "
                              "not '{}'",
                              Type::Array(3, Type::U64()).to_string())},
             Case{"u", "a",
                  "9:1 invalid type: the first argument of merge needs to be array, not 'u64'"},
             Case{"a", "u",
                  fmt::format("2:2 invalid type: can't merge type 'u64' to array '{}'", arr)},
             Case{"a", "texts",
                  "2:2 invalid type: can't merge array of type 'string' to array of type 'u64'"},
         }) {
        auto got = run("merge", {positional(name(c.first)), positional(name(c.second, at(2, 2)))});
        ASSERT_FALSE(got) << c.first << c.second;
        EXPECT_EQ(error_text(got.error()), c.text);
    }
}

} // namespace
