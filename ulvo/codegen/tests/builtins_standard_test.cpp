/*
 * Checks the lookup tables and the compiled code of three families: standard functions such as len
 * and join, conversions between types, and methods of actor identifiers. A lookup first maps a
 * name and a type to a function id; compilation then emits either one direct instruction, nothing,
 * or a call that packs its arguments into a record and passes that id as the slot. Where a table
 * lists many cases with fixed register numbers, each case gets its own fixture so that numbering
 * starts over.
 */
#include "ulvo/codegen/expr/builtins/standard.h"
#include "ulvo/codegen/expr/builtins/typeconv.h"
#include "ulvo/codegen/tests/builtins_fixture.h"

using namespace builtins_test;

namespace {

using Lines = std::vector<std::string>;

// A variable-length array of the element type.
ast::VarType array_of(const std::string& element) {
    return ast::VarType::Array{std::nullopt, atomic(element)};
}
// Value type first, key type second, in the order Type::Map uses.
ast::VarType map_of(const std::string& value, const std::string& key) {
    return ast::VarType::Map{atomic(value), atomic(key)};
}

// A receiver stands for the object in s.Slice(x, y); without one the first argument can take that
// role, as in len(s).
struct Standard : BuiltinsFixture, ::testing::Test {
    tl::expected<Registers, LocatedErrors> run(std::string_view f, Exprs args,
                                               std::optional<RegisterId> receiver = {}) {
        return standard::codegen(module, fn, scope, receiver, f, args);
    }
};

// Has no run wrapper, so its test calls the code generator directly.
struct StandardOn032 : BuiltinsFixture, ::testing::Test {
    StandardOn032() : BuiltinsFixture("0.3.2") {}
};

TEST(StandardTables, LookupsByNameDunderAndType) {
    EXPECT_EQ(standard::std_functions().size(), 11u);
    EXPECT_EQ(standard::standard_function_id_by_name("len"), 10);
    // The plain and the dunder spelling lead to the same id.
    EXPECT_EQ(standard::standard_function_id_by_name("__len__"), 10);
    EXPECT_EQ(standard::standard_function_id_by_name("Identifier"), 9);
    EXPECT_EQ(standard::standard_function_id_by_name(""), std::nullopt);
    EXPECT_EQ(standard::standard_function_id_by_name("Len"), std::nullopt);
    EXPECT_EQ(standard::standard_function_id_by_dunder("__build__"), 0);
    // The dunder lookup takes only the full __name__ form.
    EXPECT_EQ(standard::standard_function_id_by_dunder("join"), std::nullopt);

    struct Case {
        Type ty;
        const char* method;
        std::optional<std::uint8_t> id;
    };
    // An id is only meaningful together with the type: ToU256 is 32 on String, 25 on Bytes and 17
    // on Identifier. A type has no conversion to itself in this table, and an actor identifier
    // doesn't inherit the methods of the plain one.
    for (const Case& c : {
             Case{Type::String(), "Get", 16},
             Case{Type::String(), "ToU256", 32},
             Case{Type::Bytes(), "HasPrefix", 18},
             Case{Type::Bytes(), "ToU256", 25},
             Case{Type::Identifier(), "ToBytes", 16},
             Case{Type::Identifier(), "ToU256", 17},
             Case{Type::U64(), "Abs", 16},
             Case{Type::U64(), "ToI64", 18},
             Case{Type::I64(), "ToU64", 18},
             Case{Type::U256(), "ToI64", 19},
             Case{Type::U256(), "ToU256", std::nullopt},
             Case{Type::Identifier(ResourceKind::Actor), "ToBytes", std::nullopt},
             Case{Type::Bool(), "ToU64", std::nullopt},
         }) {
        auto f = standard::stdlib_function(c.ty, c.method);
        // Compares optionals, so a missing function and a wrong id both fail the same check.
        EXPECT_EQ(f ? std::optional(f->id) : std::nullopt, c.id) << c.ty.to_string() << c.method;
    }
    auto split = standard::stdlib_function(Type::Bytes(), "Split");
    ASSERT_TRUE(split);
    EXPECT_EQ(split->returns.front(), Type::Array(std::nullopt, Type::Bytes()));
    // Argument names are part of the table and can differ for one method name: the second argument
    // of Set is elem on Bytes and char on String.
    EXPECT_EQ(standard::stdlib_function(Type::Bytes(), "Set")->args[1].first, "elem");
    EXPECT_EQ(standard::stdlib_function(Type::String(), "Set")->args[1].first, "char");

    EXPECT_EQ(standard::arg_names(Type::String(), "Slice"), (std::vector<std::string>{"x", "y"}));
    // Without a type only the functions shared between types are searched, so join is found and
    // Slice, which belongs to particular types, is an error.
    EXPECT_EQ(standard::arg_names(std::nullopt, "join"), (std::vector<std::string>{"other"}));
    EXPECT_EQ(standard::arg_names(std::nullopt, "Slice").error().message(),
              "invalid function: Slice is not a builtin function");

    using SF = standard::StandardFunction;
    // These two act as patterns: a class with the root name stands for any class, and an array
    // with a Null element and no size for any array, such as three U64.
    const std::vector<Type> any{Type::Class(ScopedIdent::root()),
                                Type::Array(std::nullopt, Type::Null())};
    EXPECT_TRUE(SF::check_allowed_type(any, Type::Class(ScopedIdent::from("C"))));
    EXPECT_TRUE(SF::check_allowed_type(any, Type::Array(3, Type::U64())));
    EXPECT_FALSE(SF::check_allowed_type(any, Type::Map(Type::U64(), Type::U64())));
    // Identifiers carry a resource kind and have to match it; the plain one doesn't cover the
    // actor one.
    EXPECT_FALSE(
        SF::check_allowed_type({Type::Identifier()}, Type::Identifier(ResourceKind::Actor)));
    // An empty list allows nothing, rather than everything.
    EXPECT_FALSE(SF::check_allowed_type({}, Type::U64()));
}

// Each conversion: the code it compiles to and the register it yields.
TEST_F(Standard, ConversionsCompileToOneInstructionOrNone) {
    // Declared in the same order as in the loop below, so these ids, 0 to 5, also hold in each
    // fresh fixture.
    RegisterId s = var("s", "String"), b = var("b", "Bytes"), a = var("a", array_of("U64")),
               m = var("m", map_of("U64", "String")), u = var("u", "U64"),
               id = var("id", "Identifier");
    struct Case {
        const char* f;
        Exprs args;
        Lines code;
        std::optional<RegisterId> same;
    };
    // The first free register after the six variables.
    const std::uint64_t next = 6;
    // The instruction depends on the source type: len is Len on a string but Sizeof on an array or
    // a map. Converting to the type a value already has emits nothing and hands back the same
    // register. The constant 0 becomes an empty Identifier with Pmake alone.
    for (const Case& c : {
             Case{"String", {}, {fmt::format("Pmake {}", next)}, {}},
             Case{"String", {name("s")}, {}, s},
             Case{"Bool", {name("b")}, {fmt::format("Bool {} {}", next, b.number())}, {}},
             Case{"len", {name("s")}, {fmt::format("Len {} {}", next, s.number())}, {}},
             Case{"len", {name("a")}, {fmt::format("Sizeof {} {}", next, a.number())}, {}},
             Case{"len", {name("m")}, {fmt::format("Sizeof {} {}", next, m.number())}, {}},
             Case{"String", {name("u")}, {fmt::format("Str {} {}", next, u.number())}, {}},
             Case{"Identifier", {number("0")}, {fmt::format("Pmake {}", next)}, {}},
             Case{"Identifier", {name("id")}, {}, id},
             Case{"__id__", {name("b")}, {fmt::format("Id {} {}", next, b.number())}, {}},
         }) {
        // A new module per case keeps the next register at 6; in a shared one the number would
        // grow with each case.
        BuiltinsFixture fresh;
        fresh.var("s", "String"), fresh.var("b", "Bytes"), fresh.var("a", array_of("U64")),
            fresh.var("m", map_of("U64", "String")), fresh.var("u", "U64"),
            fresh.var("id", "Identifier");
        auto got =
            standard::codegen(fresh.module, fresh.fn, fresh.scope, std::nullopt, c.f, c.args);
        ASSERT_TRUE(got) << c.f << ": " << got.error().message();
        ASSERT_EQ(got->size(), 1u) << c.f;
        EXPECT_EQ(fresh.code(), c.code) << c.f;
        // No new register may appear when the value is passed through.
        if (c.same) {
            EXPECT_EQ(got->front(), *c.same) << c.f;
        } else {
            EXPECT_EQ(got->front().number(), next) << c.f;
        }
    }
}

TEST_F(Standard, ObjectFormConvertsLikeTheCall) {
    RegisterId u = var("u", "U64");
    // Called on the object itself, so the argument list is empty and the receiver is what gets
    // converted.
    auto got = run("__str__", {}, u);
    ASSERT_TRUE(got);
    EXPECT_EQ(code(), (Lines{"Str 1 0"}));
    EXPECT_EQ(type_of(got->front()), Type::String());
}

// On 0.3.2 the conversion isn't skipped: the result is a new register, whereas the default
// generation returns id unchanged.
TEST_F(StandardOn032, IdentifierOfAnIdentifierStillEmitsId) {
    RegisterId id = var("id", "Identifier");
    auto got = standard::codegen(module, fn, scope, std::nullopt, "Identifier", {name("id")});
    ASSERT_TRUE(got);
    EXPECT_EQ(code(), (Lines{"Id 1 0"}));
    EXPECT_NE(got->front(), id);
}

TEST_F(Standard, IdentifierOfANumberReadsItAsU256) {
    auto got = run("Identifier", {number("5")});
    ASSERT_TRUE(got) << got.error().message();
    // Guards the back() call below, which needs at least one line.
    ASSERT_FALSE(code().empty());
    // Only the last instruction is compared, so how the number 5 is loaded can change without
    // touching this test.
    EXPECT_EQ(code().back().substr(0, 3), "Id ");
    EXPECT_EQ(type_of(got->front()), Type::Identifier());
}

TEST_F(Standard, MethodCallsBuildOneCallRecord) {
    RegisterId s = var("s", "String"), i = var("i", "U64"), t = var("t", "String");
    // s.Set(i, t): two fields, no result.
    auto set = run("Set", {name("i"), name("t")}, s);
    ASSERT_TRUE(set) << set.error().message();
    EXPECT_TRUE(set->empty());
    // Register 3 is the argument record, with i in field 0 and t in field 1. CallM writes to 4 and
    // takes object 0, method slot 17 and the record. No Getfld follows, as Set returns nothing.
    EXPECT_EQ(code(),
              (Lines{"Cargs 3", "Setfld 3 #0 1", "Setfld 3 #1 2", "CallM 4 0 #17 3", "Swap 4 4"}));
    // The record is typed by the arguments in call order, without the object.
    EXPECT_EQ(type_of(RegisterId(3)), Type::CallArgs({Type::U64(), Type::String()}));
    (void)i;
    (void)t;

    // join(s, t): the first argument is the object, the result has its type.
    function().instructions.clear();
    auto join = run("join", {name("s"), name("t")});
    ASSERT_TRUE(join);
    // Because s has become the object, only t is packed, into field 0. The call with slot 3 fills
    // register 6, and Getfld reads the result out of its field 0 into 7. Numbers continue from the
    // first call, as clearing the code doesn't free registers.
    EXPECT_EQ(code(), (Lines{"Cargs 5", "Setfld 5 #0 2", "CallM 6 0 #3 5", "Getfld 7 6 #0",
                             "Swap 6 6", "Swap 7 7"}));
    EXPECT_EQ(ids(*join), (std::vector<std::uint64_t>{7}));
    EXPECT_EQ(type_of(RegisterId(7)), Type::String());
}

// C registers a __len__ method and D doesn't, so the same len call compiles in two ways.
TEST_F(Standard, ClassesTakeOverByTheirDunderMethod) {
    auto with = module.context.create_class("C", module.context.path(), true);
    auto without = module.context.create_class("D", module.context.path(), true);
    ASSERT_TRUE(with && without);
    (*module.context.class_mut(*with))->add_method("__len__", MethodId(10));
    RegisterId c = var("c", "C");
    var("d", "D");
    auto len = run("len", {name("c")});
    ASSERT_TRUE(len) << len.error().message();
    // The call has no arguments, so the record in register 2 gets no Setfld. The slot is 10, the
    // id of len in the standard table.
    EXPECT_EQ(code(),
              (Lines{"Cargs 2", "CallM 3 0 #10 2", "Getfld 4 3 #0", "Swap 3 3", "Swap 4 4"}));
    EXPECT_EQ(type_of(len->front()), Type::U64());
    (void)c;

    function().instructions.clear();
    ASSERT_TRUE(run("len", {name("d")}));
    // Without the method, len falls back to Sizeof on the object in register 1.
    EXPECT_EQ(code(), (Lines{"Sizeof 5 1"}));

    // Bool has no such fallback for a class, so a missing __bool__ is an error.
    auto bool_of = run("Bool", {name("d")});
    ASSERT_FALSE(bool_of);
    EXPECT_EQ(error_text(bool_of.error()),
              fmt::format("invalid function: __bool__ is not implemented for type '{}'",
                          type_of(RegisterId(1)).to_string()));
}

// Only errors tied to a certain argument carry a place, such as 4:2 and 7:3; the others come back
// without one, since the generator isn't given the call expression.
TEST_F(Standard, ErrorTexts) {
    RegisterId s = var("s", "String");
    var("t", "String");
    var("u", "U64");
    var("m", map_of("U64", "String"));
    struct Case {
        const char* f;
        Exprs args;
        std::optional<RegisterId> receiver;
        std::string text;
    };
    const Type map_ty = Type::Map(Type::U64(), Type::String());
    // Slice alone isn't found because its lookup needs the type of a receiver. For lt(s, t) the
    // first argument becomes the object, which leaves one, and the message reports that one as
    // given. In join the count works the same way: u is argument 1, as s is the object.
    for (const Case& c : {
             Case{"nope", {}, {}, "invalid function: nope is not a standard function"},
             Case{"Slice", {}, {}, "invalid function: Slice is not a standard function"},
             Case{"__str__",
                  {name("t")},
                  s,
                  "invalid argument '__str__' has no arguments when called on object itself"},
             Case{"len",
                  {name("s"), name("t")},
                  {},
                  "invalid argument '__len__' expects exactly one argument"},
             Case{"Identifier",
                  {name("u", at(4, 2))},
                  {},
                  "4:2 invalid function: __id__ is not implemented for type 'u64'"},
             Case{"Bool",
                  {name("m")},
                  {},
                  fmt::format("invalid function: __bool__ is not implemented for type '{}'",
                              map_ty.to_string())},
             Case{"lt",
                  {name("s"), name("t")},
                  {},
                  "invalid argument standard function __lt__ expects 0 arguments, 1 given"},
             Case{"lt",
                  {},
                  {},
                  "invalid argument standard function __lt__ expects 0 arguments, 0 given"},
             Case{"join",
                  {name("s"), name("u", at(7, 3))},
                  {},
                  "7:3 invalid type: argument 1 other should be of type string, called with u64"},
             Case{"Slice",
                  {name("u")},
                  s,
                  "invalid argument standard function Slice expects 2 arguments, 1 given"},
             // Surplus arguments are compiled before the count is checked.
             Case{"Contains",
                  {name("t"), name("u")},
                  s,
                  "invalid argument standard function Contains expects 1 arguments, 2 given"},
         }) {
        auto got = run(c.f, c.args, c.receiver);
        ASSERT_FALSE(got) << c.f;
        EXPECT_EQ(error_text(got.error()), c.text) << c.f;
    }
}

TEST_F(Standard, PerTypeMethodNeedsThePlainIdentifier) {
    // Made directly, because the Identifier type name used with var gives the plain kind and not
    // the actor one.
    RegisterId actor = module.context.create_register(Type::Identifier(ResourceKind::Actor), {});
    auto got = run("ToBytes", {}, actor);
    ASSERT_FALSE(got);
    // The lookup fails for this kind, so the text is the one for a name that doesn't exist.
    EXPECT_EQ(error_text(got.error()), "invalid function: ToBytes is not a standard function");
}

// --- type conversions

TEST(TypeconvTables, Names) {
    EXPECT_TRUE(typeconv::is_typeconv_function("U256"));
    EXPECT_TRUE(typeconv::is_typeconv_function("Bytes"));
    // String isn't among the conversion functions, yet it may be called without arguments. U64 is
    // the reverse: it converts, but needs an argument.
    EXPECT_FALSE(typeconv::is_typeconv_function("String"));
    EXPECT_TRUE(typeconv::is_allowed_without_arguements("String"));
    EXPECT_TRUE(typeconv::is_allowed_without_arguements("Bytes"));
    EXPECT_FALSE(typeconv::is_allowed_without_arguements("U64"));
    EXPECT_TRUE(typeconv::typeconv_function("Bytes", Type::Identifier()));
    EXPECT_FALSE(typeconv::typeconv_function("Bytes", Type::Identifier(ResourceKind::Logic)));
    // No function is listed for converting a type to itself; the code generator handles that case
    // by returning the register it was given.
    EXPECT_FALSE(typeconv::typeconv_function("U64", Type::U64()));
}

TEST_F(Standard, ConversionsByTheSourceTypesMethod) {
    RegisterId u = var("u", "U64");
    RegisterId s = var("s", "String");
    var("flag", "Bool");
    var("id", "Identifier");
    struct Case {
        const char* conv;
        const char* arg;
        Lines code;
        Type result;
    };
    // With four variables in registers 0 to 3, the argument record is 4, the call result 5 and the
    // converted value 6. The second line keeps two places open for the object and the method id.
    const Lines call{"Cargs 4", "CallM 5 {} #{} 4", "Getfld 6 5 #0", "Swap 5 5", "Swap 6 6"};
    auto method = [&](std::uint64_t object, int id) {
        Lines out = call;
        // The pattern isn't a compile-time constant, so fmt needs it wrapped in runtime(). For
        // method(1, 32) the line becomes "CallM 5 1 #32 4".
        out[1] = fmt::format(fmt::runtime(out[1]), object, id);
        return out;
    };
    // The ids are those of the source type's own method in the standard table: ToU256 on String is
    // 32, ToBytes on Identifier is 16 and ToI64 on U64 is 18.
    for (const Case& c : {
             Case{"U64", "u", {}, Type::U64()},
             Case{"U256", "s", method(1, 32), Type::U256()},
             Case{"Bytes", "id", method(3, 16), Type::Bytes()},
             Case{"I64", "u", method(0, 18), Type::I64()},
         }) {
        // Starts numbering over, which the fixed numbers 4, 5 and 6 in the expected lines rely on.
        BuiltinsFixture fresh;
        fresh.var("u", "U64"), fresh.var("s", "String"), fresh.var("flag", "Bool"),
            fresh.var("id", "Identifier");
        auto arg = name(c.arg);
        auto got = typeconv::codegen(fresh.module, fresh.fn, fresh.scope, c.conv, &arg);
        ASSERT_TRUE(got) << c.conv << ": " << got.error().message();
        EXPECT_EQ(fresh.code(), c.code) << c.conv;
        EXPECT_EQ(fresh.type_of(*got), c.result) << c.conv;
    }
    // This entry point takes a register rather than an expression; equal types give the same
    // register back.
    auto same = typeconv::codegen_convert(module, fn, scope, "U64", u);
    ASSERT_TRUE(same);
    EXPECT_EQ(*same, u);
    (void)s;

    auto flag = name("flag");
    // Bool has no ToBytes method, and the message names the conversion together with the source
    // type.
    auto refused = typeconv::codegen(module, fn, scope, "Bytes", &flag);
    ASSERT_FALSE(refused);
    EXPECT_EQ(error_text(refused.error()),
              "invalid function: Bytes is not a type conversion function for type 'bool'");

    // A null argument means the conversion was called with none, which gives an empty Bytes value.
    auto empty = typeconv::codegen(module, fn, scope, "Bytes", nullptr);
    ASSERT_TRUE(empty);
    // The single line also shows that the same-type conversion and the refused one before it
    // emitted nothing.
    EXPECT_EQ(code(), (Lines{fmt::format("Pmake {}", empty->number())}));
    EXPECT_EQ(type_of(*empty), Type::Bytes());
}

// --- type methods

TEST_F(Standard, TypeMethodsOfActorIdentifiers) {
    const Type actor = Type::Identifier(ResourceKind::Actor);
    EXPECT_TRUE(type_methods::defined_method(actor, "Exists"));
    // The method belongs to the actor kind only, and the name has to match in case.
    EXPECT_FALSE(type_methods::defined_method(Type::Identifier(), "Exists"));
    EXPECT_FALSE(type_methods::defined_method(actor, "exists"));

    // Registers 0, 1 and 2, which the expected lines below use as fixed operands.
    RegisterId object = module.context.create_register(actor, {});
    RegisterId text = module.context.create_register(Type::String(), {});
    RegisterId number = module.context.create_register(Type::U64(), {});
    struct Case {
        const char* method;
        // The object comes first, followed by the arguments.
        Registers regs;
        // Holds the instruction line, with the result register left open, when the case compiles,
        // and the error text when it doesn't.
        std::string want;
    };
    // The count in a message leaves out the object: Exists with two registers reports 1 found.
    // With no registers at all there is no object either, and that is reported as a compiler error
    // rather than a wrong count.
    for (const Case& c : {
             Case{"Exists", {object}, "Acrexist {} 0"},
             Case{"HasSigned", {object}, "AcrSign {} 0"},
             Case{"Param", {object, text}, "Acrparam {} 0 1"},
             Case{"Param",
                  {object},
                  "invalid argument Param takes exactly 1 argument(s) (name), found 0"},
             Case{"Exists",
                  {object, text},
                  "invalid argument Exists takes exactly 0 argument(s) (), found 1"},
             Case{"Param",
                  {object, number},
                  "type mismatch: argument 'name' of 'Param' expects type string, found u64"},
             Case{"Param", {}, "compiler error: type argument not passed to method"},
         }) {
        // The listing is compared whole, so the line of the previous case has to go first.
        function().instructions.clear();
        auto m = type_methods::defined_method(actor, c.method);
        ASSERT_TRUE(m);
        auto got = m->codegen(module, fn, c.regs);
        // One check serves both outcomes. A case that should fail but compiles is still caught,
        // because its error text doesn't equal the listing.
        if (got) {
            EXPECT_EQ(code(), (Lines{fmt::format(fmt::runtime(c.want), got->front().number())}))
                << c.method;
            EXPECT_EQ(type_of(got->front()), m->returns.front().second);
        } else {
            EXPECT_EQ(error_text(got.error()), c.want) << c.method;
        }
    }
}

TEST(TypeMethodsEncoding, OnlyTheNewestEngineRunsThem) {
    // The manifest asks for 0.4.0, which doesn't stop the method from being compiled.
    BuiltinsFixture old("0.4.0");
    RegisterId object =
        old.module.context.create_register(Type::Identifier(ResourceKind::Actor), {});
    auto m = type_methods::defined_method(Type::Identifier(ResourceKind::Actor), "HasSigned");
    ASSERT_TRUE(m->codegen(old.module, old.fn, {object}));
    ASSERT_EQ(old.code(), (std::vector<std::string>{"AcrSign 1 0"}));
    // The generation is checked when the instruction is encoded, not when it is emitted, so the
    // error appears only here.
    EXPECT_EQ(encode_error(old.function().instructions.front(), Version::V0_4_0),
              "not implemented in ULVO v0.4.0, implemented in v0.8.0");
    // The same instruction encodes for 0.8.0: the version passed in decides, not the one in the
    // module's manifest.
    EXPECT_EQ(encode_error(old.function().instructions.front(), Version::V0_8_0), "encoded");
}

} // namespace
