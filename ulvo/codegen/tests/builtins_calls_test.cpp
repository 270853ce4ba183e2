/*
 * Checks how calls to digest builtins, invocation and environment functions, and asset methods are
 * lowered, by comparing the printed instructions of a function with the expected lines. A
 * BuiltinsFixture supplies the module, function and scope, and takes the engine version where the
 * lowering depends on it. Variables declared with var() get the first registers, from 0 up, and
 * the registers made by the lowering follow, which is why the expected lines can name them by
 * number. Each of the three groups also pins its error texts, with the line and column in front
 * where the error has a location.
 */
#include "ulvo/codegen/expr/builtins/assets.h"
#include "ulvo/codegen/expr/builtins/digest.h"
#include "ulvo/codegen/expr/builtins/interaction.h"
#include "ulvo/codegen/tests/builtins_fixture.h"

using namespace builtins_test;

namespace {

using Lines = std::vector<std::string>;

// The scope is part of the text, as in lib::hash; name() takes it in that form.
ast::Expr scoped(const std::string& text, ast::Location where) {
    return name(text, where);
}

} // namespace

// --- digests and the signature check

TEST(DigestTable, NamesAndArguments) {
    // Names are case-sensitive: sha256 is not found although Sha256 is a builtin.
    EXPECT_TRUE(builtins::is_builtin_function("Sigverify"));
    EXPECT_FALSE(builtins::is_builtin_function("sha256"));
    EXPECT_EQ(builtins::arg_names("Sigverify"),
              (std::vector<std::string>{"data", "signature", "pubkey"}));
    // An unknown name gives an error, not an empty list of arguments.
    EXPECT_EQ(builtins::arg_names("Md5").error().message(),
              "invalid function: Md5 is not a builtin function");
}

TEST(Digest, EachCallIsOneCallbWithItsCode) {
    struct Case {
        const char* f;
        std::size_t args;
        std::uint64_t code;
        Type result;
    };
    for (const Case& c :
         {Case{"Sha256", 1, 0, Type::U256()}, Case{"Keccak", 1, 1, Type::U256()},
          Case{"Blake2b", 1, 2, Type::U256()}, Case{"Sigverify", 3, 3, Type::Bool()}}) {
        BuiltinsFixture t;
        Exprs args;
        // Declares the variables in argument order, so argument i lives in register i.
        for (std::size_t i = 0; i < c.args; ++i) {
            t.var(fmt::format("x{}", i), "Bytes");
            args.push_back(name(fmt::format("x{}", i)));
        }
        // The registers after the arguments are a for the packed arguments, a + 1 for the call's
        // result, a + 2 for the pointer and a + 3 for the value taken out of the result. For
        // Sigverify a is 3, so the call reads CallB 4 5 3 and the value ends up in register 6.
        const std::uint64_t a = c.args;
        Lines want{fmt::format("Cargs {}", a)};
        for (std::size_t i = 0; i < c.args; ++i) {
            want.push_back(fmt::format("Setfld {} #{} {}", a, i, i));
        }
        // The pointer has a higher number than the call's result although it is written first, so
        // sorting the expected lines by register would break the comparison.
        want.push_back(fmt::format("LoadPtr {} {}", a + 2, Ptr::Identifier(c.code).debug()));
        want.push_back(fmt::format("CallB {} {} {}", a + 1, a + 2, a));
        want.push_back(fmt::format("Getfld {} {} #0", a + 3, a + 1));
        auto got = builtins::codegen(t.module, t.fn, t.scope, c.f, args, {});
        ASSERT_TRUE(got) << c.f << ": " << got.error().message();
        EXPECT_EQ(t.code(), want) << c.f;
        EXPECT_EQ(ids(*got), (std::vector<std::uint64_t>{a + 3})) << c.f;
        EXPECT_EQ(t.type_of(got->front()), c.result) << c.f;
        // The call yields a wrapper of type CallArgs with one field; only the Getfld turns it into
        // the plain result type checked above.
        EXPECT_EQ(t.type_of(RegisterId(a + 1)), Type::CallArgs({c.result})) << c.f;
    }
}

TEST(Digest, OutputNamingTheResultCompiles) {
    BuiltinsFixture t;
    t.var("x", "Bytes");
    // An output may be named as long as it matches the declared name of the result, which is hash
    // here. The error table below has the names that are refused.
    auto got = builtins::codegen(t.module, t.fn, t.scope, "Sha256", {name("x")}, {name("hash")});
    EXPECT_TRUE(got);
}

TEST(Digest, ErrorTexts) {
    struct Case {
        const char* f;
        Exprs args;
        Exprs outputs;
        std::string text;
    };
    for (const Case& c : {
             // An error about the number of arguments points at the first argument, so it has no
             // location when none is given. A wrong type points at the argument itself, and the
             // output errors here point at the first output.
             Case{"Md5", {}, {}, "invalid function: Md5 is not a builtin function"},
             Case{"Sha256",
                  {},
                  {},
                  "invalid argument builtin function Sha256 expects 1 arguments, 0 given"},
             Case{"Sha256",
                  {name("b", at(3, 4)), name("b")},
                  {},
                  "3:4 invalid argument builtin function Sha256 expects 1 arguments, 2 given"},
             Case{"Blake2b",
                  {name("s", at(5, 6))},
                  {},
                  "5:6 invalid argument expected type 'Bytes' for argument 'data', called with "
                  "type 'String'"},
             Case{"Sha256",
                  {name("b")},
                  {name("digest", at(2, 2))},
                  "2:2 invalid argument 'Sha256' returns value named 'hash' at position 0, used "
                  "output 'digest'"},
             Case{
                 "Keccak",
                 {name("b")},
                 {name("hash", at(1, 8)), name("h2")},
                 "1:8 invalid argument 'Keccak' returns 1 value(s), but 2 output(s) were captured"},
             Case{"Keccak",
                  {name("b")},
                  {number("1", at(1, 9))},
                  "1:9 invalid argument output of 'Keccak' at position 0 is not a name"},
             Case{"Keccak",
                  {name("b")},
                  {scoped("lib::hash", at(1, 10))},
                  "1:10 invalid scope: return name can't have a scope: lib::"},
         }) {
        BuiltinsFixture t;
        t.var("b", "Bytes");
        t.var("s", "String");
        auto got = builtins::codegen(t.module, t.fn, t.scope, c.f, c.args, c.outputs);
        ASSERT_FALSE(got) << c.text;
        EXPECT_EQ(error_text(got.error()), c.text);
    }
}

// --- invocation and environment functions

namespace {

// One row of the lowering table: the engine version, which of the two function families to ask,
// the function's name, and the complete code expected for it.
struct Interaction {
    const char* version;
    bool environment;
    const char* f;
    Lines code;
};

// Calls either family through one signature, so a table can mix both. Arguments are NamedValue
// here, since these functions accept them by name or by position.
tl::expected<Registers, LocatedErrors> interact(BuiltinsFixture& t, bool environment,
                                                std::string_view f,
                                                std::vector<ast::NamedValue> args = {},
                                                Exprs outputs = {}) {
    return environment ? environment::codegen(t.module, t.fn, t.scope, f, args, outputs)
                       : invocation::codegen(t.module, t.fn, t.scope, f, args, outputs);
}

} // namespace

TEST(Interaction, EachGenerationHasItsLowering) {
    // The older lowering loads the object, packs an empty argument list and calls a method by
    // number. Register 1 holds the object first and is then reused for the result, so the object
    // is gone after the Getfld.
    const Lines id_old{"Invocation 1", "Cargs 0", "CallM 2 1 #9 0", "Getfld 1 2 #0"};
    for (const Interaction& c : {
             // Under 0.3.2 a value is fetched by a method call on the object; from 0.4.0 on, the
             // rows expect a single instruction that writes register 0. ID and __id__ are two
             // names for the same value in both forms.
             Interaction{"0.3.2", false, "ID", id_old},
             Interaction{"0.3.2", false, "__id__", id_old},
             Interaction{"0.3.2",
                         false,
                         "Kind",
                         {"Invocation 1", "Cargs 0", "CallM 2 1 #16 0", "Getfld 1 2 #0"}},
             Interaction{"0.3.2",
                         false,
                         "FuelLimit",
                         {"Invocation 1", "Cargs 0", "CallM 2 1 #17 0", "Getfld 1 2 #0"}},
             Interaction{"0.3.2",
                         false,
                         "FuelPrice",
                         {"Invocation 1", "Cargs 0", "CallM 2 1 #18 0", "Getfld 1 2 #0"}},
             Interaction{"0.4.0", false, "ID", {"Actionid 0"}},
             Interaction{"0.8.0", false, "__id__", {"Actionid 0"}},
             Interaction{"0.5.0", false, "Caller", {"Caller 0"}},
             Interaction{"0.8.0", false, "Caller", {"Caller 0"}},
             Interaction{"0.3.2",
                         true,
                         "Timestamp",
                         {"Environment 1", "Cargs 0", "CallM 2 1 #16 0", "Getfld 1 2 #0"}},
             Interaction{"0.3.2",
                         true,
                         "ClusterID",
                         {"Environment 1", "Cargs 0", "CallM 2 1 #17 0", "Getfld 1 2 #0"}},
             Interaction{"0.4.0", true, "Timestamp", {"Timestamp 0"}},
             Interaction{"0.8.0", true, "EffortCapacity", {"Effcap 0"}},
             Interaction{"0.8.0", true, "EffortAvailable", {"Effavl 0"}},
             Interaction{"0.7.1", true, "VolumeCapacity", {"Volcap 0 0 0"}},
             Interaction{"0.4.0", true, "VolumeAvailable", {"Volavl 0"}},
         }) {
        // The version is fixed when the fixture is built, so each row needs a new one, which also
        // restarts the register numbers at 0.
        BuiltinsFixture t(c.version);
        auto got = interact(t, c.environment, c.f);
        ASSERT_TRUE(got) << c.version << " " << c.f << ": " << got.error().message();
        EXPECT_EQ(t.code(), c.code) << c.version << " " << c.f;
        EXPECT_EQ(got->size(), 1u);
    }
}

TEST(Interaction, NamesAGenerationLacks) {
    struct Case {
        const char* version;
        bool environment;
        const char* f;
    };
    // Support is not a simple matter of newer versions having more: Caller is missing in 0.4.0 and
    // present in 0.5.0, whereas Kind works in 0.3.2 but not in 0.8.0. The message names the family
    // that was asked, so the same lookup failure reads differently for the two.
    for (const Case& c :
         {Case{"0.4.0", false, "Caller"}, Case{"0.3.2", false, "Caller"},
          Case{"0.8.0", false, "Kind"}, Case{"0.4.0", false, "FuelPrice"},
          Case{"0.8.0", true, "VolumeCapacity"}, Case{"0.8.0", true, "VolumeAvailable"},
          Case{"0.4.0", true, "ClusterID"}, Case{"0.3.2", true, "EffortCapacity"},
          Case{"0.3.2", true, "StorageResult"}}) {
        BuiltinsFixture t(c.version);
        auto got = interact(t, c.environment, c.f);
        ASSERT_FALSE(got) << c.version << " " << c.f;
        EXPECT_EQ(error_text(got.error()),
                  fmt::format("invalid function: {} is not a valid {} function", c.f,
                              c.environment ? "environment" : "invocation"));
    }
}

TEST(Interaction, StorageResultPassesItsTwoIdentifiers) {
    for (bool by_name : {true, false}) {
        BuiltinsFixture t;
        t.var("account_id", "Identifier");
        t.var("payer_id", "Identifier");
        // Both forms list account_id first. By name the order still counts, because swapped names
        // are refused, as the error table below shows.
        std::vector<ast::NamedValue> args =
            by_name ? std::vector{named("account_id", name("account_id")),
                                  named("payer_id", name("payer_id"))}
                    : std::vector{positional(name("account_id")), positional(name("payer_id"))};
        auto got = environment::codegen(t.module, t.fn, t.scope, "StorageResult", args,
                                        {name("added"), name("removed")});
        ASSERT_TRUE(got) << got.error().message();
        // The two results come first, in new registers 2 and 3, followed by the arguments in 0 and
        // 1. The returned registers keep the order of the outputs added and removed.
        EXPECT_EQ(t.code(), (Lines{"Volres 2 3 0 1"}));
        EXPECT_EQ(ids(*got), (std::vector<std::uint64_t>{2, 3}));
    }
}

TEST(Interaction, StorageResultOnOlderEnginesFailsInTheEncoding) {
    // Code generation accepts StorageResult for 0.4.0 and only encoding the instruction for that
    // version fails. Under 0.3.2, by contrast, the name is refused during code generation, so a
    // caller has to handle errors at both stages.
    BuiltinsFixture t("0.4.0");
    t.var("a", "Identifier");
    t.var("p", "Identifier");
    ASSERT_TRUE(environment::codegen(t.module, t.fn, t.scope, "StorageResult",
                                     {positional(name("a")), positional(name("p"))}, {}));
    // Must hold before the instruction is indexed below; an empty list would make that access
    // undefined.
    ASSERT_EQ(t.function().instructions.size(), 1u);
    EXPECT_EQ(encode_error(t.function().instructions[0], Version::V0_4_0),
              "not implemented in ULVO v0.4.0, implemented in v0.8.0");
}

TEST(Interaction, ErrorTexts) {
    struct Case {
        bool environment;
        const char* f;
        std::vector<ast::NamedValue> args;
        Exprs outputs;
        std::string text;
    };
    for (const Case& c : {
             // Output names are case-sensitive, so ID is refused where id is declared. Named
             // arguments are not reordered: payer_id in the first place is an error even when both
             // names are present. The ID and Timestamp rows also pin two different wordings of the
             // output errors, so a change to one text does not carry over to the other.
             Case{false,
                  "ID",
                  {positional(name("a"))},
                  {},
                  "invalid argument ID takes exactly 0 argument(s) (), found 1"},
             Case{false,
                  "ID",
                  {},
                  {name("ID", at(2, 3))},
                  "2:3 invalid argument 'ID' returns value named 'id', used output 'ID'"},
             Case{false,
                  "ID",
                  {},
                  {name("id", at(2, 4)), name("x")},
                  "2:4 invalid argument 'ID' returns 1 value, but 2 output(s) were captured"},
             Case{false,
                  "ID",
                  {},
                  {number("1", at(2, 5))},
                  "2:5 invalid argument output of 'ID' is not a name"},
             Case{false,
                  "ID",
                  {},
                  {name("m::id", at(2, 6))},
                  "2:6 invalid scope: return name can't have a scope: m::"},
             Case{true,
                  "StorageResult",
                  {named("payer_id", name("a")), named("account_id", name("p"))},
                  {},
                  "invalid argument argument 0 of 'StorageResult' expected name 'account_id', "
                  "found 'payer_id'"},
             Case{true,
                  "StorageResult",
                  {positional(name("a"))},
                  {},
                  "invalid argument StorageResult takes exactly 2 argument(s) (account_id, "
                  "payer_id), found 1"},
             Case{true,
                  "StorageResult",
                  {positional(name("a")), positional(name("u"))},
                  {},
                  "type mismatch: argument 'payer_id' of 'StorageResult' expects type "
                  "identifier, found u64"},
             Case{true,
                  "Timestamp",
                  {},
                  {name("time", at(3, 1))},
                  "3:1 invalid argument 'Timestamp' returns value named 'timestamp' at position "
                  "0, used output 'time'"},
             Case{true,
                  "Timestamp",
                  {},
                  {name("timestamp", at(3, 2)), name("x")},
                  "3:2 invalid argument 'Timestamp' returns 1 value(s), but 2 output(s) were "
                  "captured"},
         }) {
        // The variables a and p fit the Identifier parameters, while u has a type that
        // StorageResult refuses for payer_id.
        BuiltinsFixture t;
        t.var("a", "Identifier");
        t.var("p", "Identifier");
        t.var("u", "U64");
        auto got = interact(t, c.environment, c.f, c.args, c.outputs);
        ASSERT_FALSE(got) << c.text;
        EXPECT_EQ(error_text(got.error()), c.text);
    }
}

TEST(Interaction, BareInvocationIsTheObject) {
    BuiltinsFixture t("0.3.2");
    // Without a function name the result is the invocation object itself: one load into register
    // 0, with no method call and no Getfld.
    auto got = invocation::codegen(t.module, t.fn, t.scope, std::nullopt, {}, {});
    ASSERT_TRUE(got);
    EXPECT_EQ(t.code(), (Lines{"Invocation 0"}));
    EXPECT_EQ(t.type_of(got->front()), Type::Invocation());
}

// --- asset methods

TEST(AssetTable, VersionsNamesAndLevels) {
    // The exact size is pinned, so adding or removing a method means changing this number too.
    EXPECT_EQ(assets::asset_methods().size(), 25u);
    // The versions 0.4.0 and 0.5.0 lie on either side of the point where Transfer becomes
    // available.
    EXPECT_FALSE(assets::is_asset_method("Transfer", Version::V0_4_0));
    EXPECT_TRUE(assets::is_asset_method("Transfer", Version::V0_5_0));
    EXPECT_EQ(assets::arg_names("Transfer", Version::V0_4_0).error().message(),
              "invalid function: Transfer is not an asset method");
    EXPECT_EQ(assets::arg_names("Transfer", Version::V0_8_0),
              (std::vector<std::string>{"token_id", "beneficiary", "amount"}));
    EXPECT_EQ(assets::asset_qualifier("Burn", Version::V0_8_0), 4);
    EXPECT_EQ(assets::asset_qualifier("Decimals", Version::V0_8_0), 1);
    // asset_qualifier has no error result for an unknown name, unlike arg_names. It returns 2, and
    // so does Burn in versions 0.3.2 and 0.4.0, so a caller can't tell these cases apart by the
    // level.
    EXPECT_EQ(assets::asset_qualifier("Unknown", Version::V0_8_0), 2);
    EXPECT_EQ(assets::asset_qualifier("Burn", Version::V0_3_2), 2);
    EXPECT_EQ(assets::asset_qualifier("Burn", Version::V0_4_0), 2);
}

TEST(Assets, BalanceOfAndTransfer) {
    BuiltinsFixture t;
    // The order of these declarations fixes the registers used below: t is 0, a is 1 and n is 2.
    t.var("t", "U64");
    t.var("a", "Identifier");
    t.var("n", "U256");
    auto balance =
        assets::codegen(t.module, t.fn, t.scope, "BalanceOf", {name("t"), name("a")}, {});
    ASSERT_TRUE(balance) << balance.error().message();
    // The asset object is loaded first in the function, before the call that needs it.
    EXPECT_EQ(t.code(), (Lines{"Asset 5", "Cargs 3", "Setfld 3 #0 0", "Setfld 3 #1 1",
                               "CallM 4 5 #17 3", "Getfld 6 4 #0"}));
    // The result is unpacked from the call's wrapper by the Getfld, so it has the plain type U256.
    EXPECT_EQ(t.type_of(balance->front()), Type::U256());

    auto transfer =
        assets::codegen(t.module, t.fn, t.scope, "Transfer", {name("t"), name("a"), name("n")}, {});
    ASSERT_TRUE(transfer) << transfer.error().message();
    // Transfer returns nothing, so no Getfld follows the call, although CallM still needs a
    // register for its output, which is 8 below.
    EXPECT_TRUE(transfer->empty());
    // One ASSET per function; the benefactor slot 1 stays empty.
    Lines code = t.code();
    EXPECT_EQ(std::count_if(code.begin(), code.end(),
                            [](const std::string& l) { return l.rfind("Asset", 0) == 0; }),
              1);
    // The first call left six instructions, Asset included, so the second one starts at index 6.
    // It takes the object from register 5 again. The arguments go to slots 0, 2 and 3, so the slot
    // number is not simply the argument's position: beneficiary is argument 1 but goes to slot 2.
    EXPECT_EQ(
        Lines(code.begin() + 6, code.end()),
        (Lines{"Cargs 7", "Setfld 7 #0 0", "Setfld 7 #2 1", "Setfld 7 #3 2", "CallM 8 5 #1 7"}));
    // The type lists only the three values passed, with no entry for the slot left out.
    EXPECT_EQ(t.type_of(RegisterId(7)),
              Type::CallArgs({Type::U64(), Type::Identifier(), Type::U256()}));
}

// A first asset call inside a branch still loads the object on every path.
TEST(Assets, AssetObjectLoadedAtTheFunctionStart) {
    BuiltinsFixture t;
    // The Bool takes register 0, and the Pmake on it stands for code that was emitted before the
    // first asset call.
    RegisterId flag = t.var("flag", "Bool");
    ASSERT_TRUE(
        lowering::emit(t.module, t.fn, [&](InstructionBuilder& b) { return b.pmake(flag); }));
    ASSERT_TRUE(assets::codegen(t.module, t.fn, t.scope, "Symbol", {}, {name("symbol")}));
    ASSERT_TRUE(assets::codegen(t.module, t.fn, t.scope, "Decimals", {}, {}));
    Lines code = t.code();
    ASSERT_FALSE(code.empty());
    // The load goes in front of the existing code, so earlier instructions move back by one: the
    // Pmake that was at index 0 is now at index 1. An instruction index taken before the first
    // asset call is therefore out of date after it.
    EXPECT_EQ(code.front(), fmt::format("Asset {}", t.function().asset_register->number()));
    EXPECT_EQ(code[1], "Pmake 0");
}

TEST(Assets, ErrorTexts) {
    struct Case {
        const char* version;
        const char* f;
        Exprs args;
        Exprs outputs;
        std::string text;
    };
    for (const Case& c : {
             // The rows also show an order of checks. Burn with no arguments and one output
             // reports the output, not the two missing arguments, so outputs are checked before
             // the argument count. An unknown method is reported ahead of both.
             Case{"0.4.0", "Transfer", {}, {}, "invalid function: Transfer is not an asset method"},
             Case{"0.8.0", "Steal", {}, {}, "invalid function: Steal is not an asset method"},
             Case{"0.8.0",
                  "Symbol",
                  {},
                  {name("sym", at(4, 4))},
                  "4:4 invalid argument 'Symbol' returns value named 'symbol' at position 0, used "
                  "output 'sym'"},
             Case{"0.8.0",
                  "Burn",
                  {},
                  {name("x", at(4, 5))},
                  "4:5 invalid argument 'Burn' returns 0 value(s), but 1 output(s) were captured"},
             Case{"0.8.0",
                  "Mint",
                  {name("t", at(6, 1)), name("t", at(6, 2)), name("n")},
                  {},
                  "6:2 invalid argument expected type 'Identifier' for argument 'beneficiary', "
                  "called with type 'U64'"},
             Case{"0.8.0",
                  "Burn",
                  {name("t", at(7, 1))},
                  {},
                  "7:1 invalid argument asset method Burn expects 2 arguments, 1 given"},
             Case{"0.8.0",
                  "Burn",
                  {},
                  {},
                  "invalid argument asset method Burn expects 2 arguments, 0 given"},
         }) {
        // The version varies by row, because Transfer is refused for 0.4.0 by its name alone.
        BuiltinsFixture t(c.version);
        t.var("t", "U64");
        t.var("n", "U256");
        auto got = assets::codegen(t.module, t.fn, t.scope, c.f, c.args, c.outputs);
        ASSERT_FALSE(got) << c.text;
        EXPECT_EQ(error_text(got.error()), c.text);
        // A failed call must leave no asset register behind. A later asset call takes that
        // register as the sign that the object is already loaded, so setting it without the load
        // would leave the call reading an unset register.
        EXPECT_FALSE(t.function().asset_register);
    }
}
