/*
 * Drives the lab's line parser with tables of input lines and compares one text per line: the
 * debug form of the parsed command, or the error message. Syntax error texts are assembled by
 * small helpers from a token and an expected list, so a grammar change that alters what may come
 * next shows up as a text difference. Separate tests call the decimal reader and the quote trimmer
 * directly. A last test feeds random word sequences through the same entry point and looks only at
 * whether each line yields a command or a non-empty error.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "support/unicode.h"
#include "velklab/parser/grammar.h"
#include "velklab/parser/parse.h"

namespace velklab {
namespace {

// The debug form of the command, or the error text.
std::string outcome(std::string_view line) {
    // An error returns early, so the location checks below run only for lines that parse. A table
    // row can therefore expect either kind of text without saying which one it is.
    auto r = parse(line);
    if (!r) {
        return r.error();
    }
    // Both ends of a command's location are zero whatever the line's length or leading blanks.
    // EXPECT is needed here, as gtest's fatal ASSERT macros do not compile in a function that
    // returns a value.
    EXPECT_EQ(r->location, Location(0, 0)) << line;
    EXPECT_EQ(r->end_location, Location(0, 0)) << line;
    return debug(r->node);
}

// An empty list drops the whole suffix, newline included. It is used where nothing more may
// follow: `users users` ends its message right after the position.
std::string expecting(std::string_view list) {
    return list.empty() ? std::string() : "\nExpected one of " + std::string(list);
}
// End of input is printed with one position, while an unexpected token gets a start and an end.
std::string eof(std::string_view list) {
    return "Unrecognized EOF found at [1:1]" + expecting(list);
}
// The token is given in its text form, so a word needs its quoted payload, as in String("alice"),
// and a keyword just its kind name. The position is the constant [1:1]:[1:1] even when the token
// comes late in the line, as in `users all`.
std::string at(std::string_view token, std::string_view list) {
    return "Unrecognized token `" + std::string(token) + "` found at [1:1]:[1:1]" + expecting(list);
}

// The words that can start a line, in the order the message prints them. Results are compared as
// whole strings, so adding, removing or reordering a command in the grammar means changing this
// list too.
const char* const commands =
    R"("get", "set", "wipe", "users", "register", "logics", "compile", "engines", "docencode", )"
    R"("docdecode", "errdecode", "storagekey", "observe", "deploy", "invoke", "enlist", )"
    R"("create" or "grant")";
const char* const get_operand = R"(string, "events", config, "default" or "storage_mutate")";
// Two kinds of operand are told apart below. Where this list applies keywords are refused, so
// `register get` fails; where the next one applies "get", "set", "users" and "logics" also serve
// as plain names, so `docdecode get` parses.
const char* const ident = "string or config";
const char* const name = R"(string, "get", "set", config, "users" or "logics")";
// What may stand inside the braces of an event query, at the start or after a comma. The closing
// brace is in the list because both `{ }` and a trailing comma, as in `{a,}`, are accepted.
const char* const field = R"(string, "*", "}", "get", "set", config, "users" or "logics")";

struct Case {
    // Input line first, expected text second; rows are brace-initialised by position, so the order
    // of the two fields matters.
    std::string line;
    std::string result;
};

void check(const std::vector<Case>& cases) {
    for (const auto& c : cases) {
        // The input is added to the failure text because all rows of a table fail at this same
        // source line. A mismatch does not stop the loop, so one run reports every wrong row.
        EXPECT_EQ(outcome(c.line), c.result) << "line: " << c.line;
    }
}

// Syntax errors outside event queries. Syntax is judged before values are converted: `fuel abc
// more` reports the stray word `more`, not the bad number. Optional parts after a call have a
// fixed order, `as`, then `with`, then `fuel`; after `as alice` a second `as` finds only "with" or
// "fuel" expected, and after `fuel 5` nothing may follow. An unclosed parenthesis surfaces as end
// of input, as in `storagekey 1 idx(0`.
TEST(LabParse, MachineErrors) {
    // Expected lists that contain a quoted closing parenthesis use the raw string delimiter x,
    // since the characters `)"` inside the text would otherwise end the literal early.
    check({
        {"", eof(commands)},
        {"   ", eof(commands)},
        {"help", at("Help", commands)},
        {"exit", at("Exit", commands)},
        {"hexbytes", at("HexBytes", commands)},
        {"Participant", at("Participant", commands)},
        {"?", at("Questionmark", commands)},
        {"alice", at("String(\"alice\")", commands)},
        {"users users", at("Users", "")},
        {"users all", at("String(\"all\")", "")},
        {"engines now", at("String(\"now\")", "")},
        {"get", eof(get_operand)},
        {"get users", at("Users", get_operand)},
        {"get logics", at("Logics", get_operand)},
        {"get get", at("Get", get_operand)},
        {"get (x)", at("Lparen", get_operand)},
        {"register", eof(ident)},
        {"register alice as", eof(ident)},
        {"register users", at("Users", ident)},
        {"register get", at("Get", ident)},
        {"register alice hexbytes", at("HexBytes", R"("as")")},
        {"register alice from x", at("PrepositionFrom", R"("as")")},
        {"register alice as bob as carol", at("PrepositionAs", "")},
        {"errdecode x from", eof(ident)},
        {"errdecode x as y", at("PrepositionAs", R"("from")")},
        {"grant", eof(R"("storage_mutate")")},
        {"invoke a", eof(R"(".")")},
        {"invoke a.b", eof(R"("(")")},
        {"invoke a.b(x", eof("config")},
        {"get default . sender .", at("Dot", "")},
        {"get mylogic.", eof(R"(string, config, "sender" or "basefuel")")},
        {"get default.(x)", at("Lparen", R"(string, config, "sender" or "basefuel")")},
        {"wipe (x)",
         at("Lparen", R"(string, config, "default", "users", "logics" or "storage_mutate")")},
        {"wipe default.basefuel", at("Basefuel", R"("sender")")},
        {"wipe storage_mutate", eof(R"("through")")},
        {"get storage_mutate as bob through L", at("PrepositionThrough", "")},
        {"docdecode wipe", at("Wipe", name)},
        {"docdecode default", at("Default", name)},
        {"docdecode (x)", at("Lparen", name)},
        {"observe", eof(R"(string, ".", "get", "set", config, "users" or "logics")")},
        {"observe mylogic.key",
         at("Key", R"(string, ".", "get", "set", config, "users" or "logics")")},
        {"set counter (7", eof(ident)},
        {"set default sender alice", at("Sender", R"(string, ".", "(" or config)")},
        {"compile from", at("PrepositionFrom", ident)},
        {"compile Token velk manifest (x)", at("Manifest", R"x("(", ")" or config)x")},
        {"create Token(x) fuel 5", at("PrepositionFuel", R"("as")")},
        {"create Token.Mint(x)", at("Dot", R"("(")")},
        {"invoke fuel.Transfer(x)", at("PrepositionFuel", name)},
        {"invoke Token.Transfer(x) fuel 5 as alice", at("PrepositionAs", "")},
        {"invoke Token.Transfer(x) as alice as bob", at("PrepositionAs", R"("with" or "fuel")")},
        {"invoke Token.Transfer(x) fuel abc more", at("String(\"more\")", "")},
        {"invoke Token.Transfer(x) with ,", at("Comma", R"(string, "fuel" or config)")},
        {"invoke a.b(x) with alice/", eof(ident)},
        {"invoke a.b(x) with alice/, bob", at("Comma", ident)},
        {"invoke a.b(x) as users", at("Users", ident)},
        {"grant storage_mutate to callers(any, user1) origins(any) through L",
         at("Comma", R"x(")")x")},
        {"storagekey 1 idx(0", eof(ident)},
    });
}

// The expected list shrinks from left to right as the parts of a query are used up. After `from a`
// the rest is "of", "on" or "with"; after `on a` it is "with"; after the braces it is empty. A
// part that comes too late is thus an error, as in `on user1 from token`. Words are case-sensitive
// here: `builtin.log` is refused where `builtin.Log` parses.
TEST(LabParse, EventQueryErrors) {
    // What may follow a bare `events`. Once a suffix such as `.x` has been read the dot drops out,
    // and the rows for that state spell out the shorter list.
    const char* parts = R"(".", "from", "of", "on" or "with")";
    check({
        {"get events x", at("String(\"x\")", parts)},
        {"get events.a.b", at("Dot", R"("from", "of", "on" or "with")")},
        {"get events.", eof(R"(string, config or "builtin")")},
        {"get events.Log", at("Log", R"(string, config or "builtin")")},
        {"get events.users", at("Users", R"(string, config or "builtin")")},
        {"get events.builtin", eof(R"(".")")},
        {"get events.builtin.", eof(R"("Log")")},
        {"get events.builtin.log", at("String(\"log\")", R"("Log")")},
        {"get events from", eof(name)},
        {"get events of", eof(name)},
        {"get events on", eof(name)},
        {"get events from (x)", at("Lparen", name)},
        {"get events from events", at("Events", name)},
        {"get events from default", at("Default", name)},
        {"get events with", eof(R"("{")")},
        {"get events with {", eof(field)},
        {"get events with { a,", eof(field)},
        {"get events with { , }", at("Comma", field)},
        {"get events with { a,,b }", at("Comma", field)},
        {"get events with { a b }", at("String(\"b\")", R"("," or "}")")},
        {"get events with { a", eof(R"("," or "}")")},
        {"get events with { default }", at("Default", field)},
        {"get events with { a } with { b }", at("PrepositionWith", "")},
        {"get events on user1 from token", at("PrepositionFrom", R"("with")")},
        {"get events from a from b", at("PrepositionFrom", R"("of", "on" or "with")")},
        {"get events.x .", at("Dot", R"("from", "of", "on" or "with")")},
        {"get events from a x", at("String(\"x\")", R"("of", "on" or "with")")},
        {"get events of a x", at("String(\"x\")", R"("on" or "with")")},
        {"get events on a x", at("String(\"x\")", R"("with")")},
        {"get events with {} x", at("String(\"x\")", "")},
    });
}

// Commands without nested structure. Blanks and tabs between tokens do not matter, so `default .
// sender` equals `default.sender`. Encoding and decoding share one node in which one of the two
// fields is set, and a bare `docencode` gives an empty text rather than None. Its text loses
// blanks even inside quotes, so `{"a": "b c"}` becomes `{"a":"bc"}`. `observe` keeps each dot as
// an element of its own, which lets `a..` parse into three elements.
TEST(LabParse, SimpleCommands) {
    check({
        {"users", "Users"},
        {"logics", "Logics"},
        {" engines\t", "Engines"},
        {"get default", "Get { prefix: Default, suffix: None }"},
        {"get default.sender", "Get { prefix: Default, suffix: Some(Sender) }"},
        {"get default . sender", "Get { prefix: Default, suffix: Some(Sender) }"},
        {"get default.basefuel", "Get { prefix: Default, suffix: Some(Basefuel) }"},
        {"get mylogic.counter",
         "Get { prefix: Other(\"mylogic\"), suffix: Some(Other(\"counter\")) }"},
        {"get mylogic.sender", "Get { prefix: Other(\"mylogic\"), suffix: Some(Sender) }"},
        {"wipe users", "Wipe { prefix: Users, suffix: None }"},
        {"wipe logics", "Wipe { prefix: Logics, suffix: None }"},
        {"wipe default", "Wipe { prefix: Default, suffix: None }"},
        {"wipe default.sender", "Wipe { prefix: Default, suffix: Some(Sender) }"},
        {"wipe mylogic", "Wipe { prefix: Other(\"mylogic\"), suffix: None }"},
        {"docdecode 0a0b", "DocEndec { enc_data: None, de_data: Some(\"0a0b\") }"},
        {"docdecode get", "DocEndec { enc_data: None, de_data: Some(\"get\") }"},
        {"docencode", "DocEndec { enc_data: Some(\"\"), de_data: None }"},
        {"docencode {\"a\": \"b c\"}",
         "DocEndec { enc_data: Some(\"{\\\"a\\\":\\\"bc\\\"}\"), de_data: None }"},
        {"docencode \"x\"", "DocEndec { enc_data: Some(\"\\\"x\\\"\"), de_data: None }"},
        {"register alice", "Register { username: \"alice\", addr: None }"},
        {"register alice as 0x1f", "Register { username: \"alice\", addr: Some(\"0x1f\") }"},
        {"errdecode 0x1234", "ErrorDecode { identifier: \"0x1234\", engine: None }"},
        {"errdecode 0x1234 from beta",
         "ErrorDecode { identifier: \"0x1234\", engine: Some(\"beta\") }"},
        {"observe mylogic", "ObserveStorageKey { cmd_and_statefields: [\"mylogic\"] }"},
        {"observe mylogic.balances.total",
         "ObserveStorageKey { cmd_and_statefields: [\"mylogic\", \".\", \"balances\", \".\", "
         "\"total\"] }"},
        {"observe .x", "ObserveStorageKey { cmd_and_statefields: [\".\", \"x\"] }"},
        {"observe a..", "ObserveStorageKey { cmd_and_statefields: [\"a\", \".\", \".\"] }"},
        {"observe get.set", "ObserveStorageKey { cmd_and_statefields: [\"get\", \".\", \"set\"] }"},
        {"observe a.get..", "ObserveStorageKey { cmd_and_statefields: [\"a\", \".\", \"get\", "
                            "\".\", \".\"] }"},
    });
}

// Parentheses around a value are removed and let it contain blanks: `(hello world)` is one value,
// and `(5000)` gives the same kind of text as a bare word. Quotes inside them stay, as do the
// blanks in `fld( owner )`. A slot must fit 0 to 255 with at most one leading plus sign; 256 fails
// with the same message as a word does, and a bad slot is reported even when valid keys follow it.
TEST(LabParse, SetAndStorageKey) {
    check({
        {"set default.sender alice",
         "Set { prefix: Default, suffix: Some(Sender), value: \"alice\" }"},
        {"set default.basefuel (5000)",
         "Set { prefix: Default, suffix: Some(Basefuel), value: \"5000\" }"},
        {"set counter 7", "Set { prefix: Other(\"counter\"), suffix: None, value: \"7\" }"},
        {"set counter (hello world)",
         "Set { prefix: Other(\"counter\"), suffix: None, value: \"hello world\" }"},
        {"set counter 7)", "Set { prefix: Other(\"counter\"), suffix: None, value: \"7\" }"},
        {"set counter (\"q\")",
         "Set { prefix: Other(\"counter\"), suffix: None, value: \"\\\"q\\\"\" }"},
        {"set default.sender (my user)",
         "Set { prefix: Default, suffix: Some(Sender), value: \"my user\" }"},
        {"set a.b c", "Set { prefix: Other(\"a\"), suffix: Some(Other(\"b\")), value: \"c\" }"},
        {"storagekey 0", "StorageKey { slot: 0, keys: None }"},
        {"storagekey 255", "StorageKey { slot: 255, keys: None }"},
        {"storagekey +7", "StorageKey { slot: 7, keys: None }"},
        {"storagekey 007", "StorageKey { slot: 7, keys: None }"},
        {"storagekey 256", "slot value is not a u8"},
        {"storagekey 300", "slot value is not a u8"},
        {"storagekey -1", "slot value is not a u8"},
        {"storagekey +", "slot value is not a u8"},
        {"storagekey ++1", "slot value is not a u8"},
        {"storagekey x", "slot value is not a u8"},
        {"storagekey 300 idx(0)", "slot value is not a u8"},
        {"storagekey 2 idx(0) fld(owner) key(alice)",
         "StorageKey { slot: 2, keys: Some([Arridx(\"0\"), Clsfld(\"owner\"), Mapkey(\"alice\")]) "
         "}"},
        {"storagekey 1 idx(0)fld(name)key(k)",
         "StorageKey { slot: 1, keys: Some([Arridx(\"0\"), Clsfld(\"name\"), Mapkey(\"k\")]) }"},
        {"storagekey 1 key() fld( owner ) key(\"k\")",
         "StorageKey { slot: 1, keys: Some([Mapkey(\"\"), Clsfld(\" owner \"), "
         "Mapkey(\"\\\"k\\\"\")]) }"},
    });
}

// Each preposition fills one field of the filter: `from` the logic, `of` the hash, `on` the
// address and `with` the topics. No `with` at all gives None, while empty braces give Some([]), so
// the two must stay distinct. The event name goes into the suffix instead, where `builtin.Log` is
// joined into a single text. A trailing comma adds no topic.
TEST(LabParse, EventQueries) {
    check({
        {"get events",
         "Get { prefix: Events(EventsFilter { logic_id: None, ix_hash: None, addr: None, topics: "
         "None }), suffix: None }"},
        {"get events.builtin.Log from token of 0xabc on user1 with { *, amount, }",
         "Get { prefix: Events(EventsFilter { logic_id: Some(\"token\"), ix_hash: "
         "Some(\"0xabc\"), addr: Some(\"user1\"), topics: Some([\"*\", \"amount\"]) }), suffix: "
         "Some(Other(\"builtin.Log\")) }"},
        {"get events with { }",
         "Get { prefix: Events(EventsFilter { logic_id: None, ix_hash: None, addr: None, topics: "
         "Some([]) }), suffix: None }"},
        {"get events.Transfer with { a, get, b }",
         "Get { prefix: Events(EventsFilter { logic_id: None, ix_hash: None, addr: None, topics: "
         "Some([\"a\", \"get\", \"b\"]) }), suffix: Some(Other(\"Transfer\")) }"},
        {"get events from users",
         "Get { prefix: Events(EventsFilter { logic_id: Some(\"users\"), ix_hash: None, addr: "
         "None, topics: None }), suffix: None }"},
        {"get events from get of set on logics",
         "Get { prefix: Events(EventsFilter { logic_id: Some(\"get\"), ix_hash: Some(\"set\"), "
         "addr: Some(\"logics\"), topics: None }), suffix: None }"},
        {"get events of h with {a,}",
         "Get { prefix: Events(EventsFilter { logic_id: None, ix_hash: Some(\"h\"), addr: None, "
         "topics: Some([\"a\"]) }), suffix: None }"},
    });
}

// The word `from` decides how a missing path is treated. Without it `compile Token manifest`
// succeeds with empty paths; with it the same line is an error about the missing filepath. An
// unclosed parenthesis counts as a missing path in both forms. Nested pairs are kept, so `(a (b)
// c)` yields `a (b) c`. Surrounding quotes are stripped only when they touch the parentheses:
// `("my dir/p")` loses them, `( "p")` keeps them and the blank.
TEST(LabParse, Compile) {
    // The result shared by the rows in which no path was taken from the line, including those
    // where a parenthesis follows the name without `manifest` or `velk` before it.
    const std::string empty_paths = "Compile { logic: \"Token\", manifest: \"\", velk: \"\" }";
    check({
        {"compile x", "Compile { logic: \"x\", manifest: \"\", velk: \"\" }"},
        {"compile Token", empty_paths},
        {"compile Token manifest (build/token.json)",
         "Compile { logic: \"Token\", manifest: \"build/token.json\", velk: \"\" }"},
        {"compile Token from manifest (build/token.json)",
         "Compile { logic: \"Token\", manifest: \"build/token.json\", velk: \"\" }"},
        {"compile Token from velk (../token)",
         "Compile { logic: \"Token\", manifest: \"\", velk: \"../token\" }"},
        {"compile Token velk (\"my dir/p\")",
         "Compile { logic: \"Token\", manifest: \"\", velk: \"my dir/p\" }"},
        {"compile Token velk ( \"p\")",
         "Compile { logic: \"Token\", manifest: \"\", velk: \" \\\"p\\\"\" }"},
        {"compile Token velk", empty_paths},
        {"compile Token manifest", empty_paths},
        {"compile Token (build/token.json)", empty_paths},
        {"compile Token )", empty_paths},
        {"compile Token (", empty_paths},
        {"compile Token from manifest ()", empty_paths},
        {"compile Token manifest (a (b) c)",
         "Compile { logic: \"Token\", manifest: \"a (b) c\", velk: \"\" }"},
        {"compile Token from manifest (build",
         "'from' specified, but 'filepath' is missing at [1:1]"},
        {"compile Token manifest (build", empty_paths},
        {"compile x from",
         "'from' specified, but neither 'manifest' nor 'velk' is provided at [1:1]"},
        {"compile Token from (x)",
         "'from' specified, but neither 'manifest' nor 'velk' is provided at [1:1]"},
        {"compile x from manifest", "'from' specified, but 'filepath' is missing at [1:1]"},
        {"compile Token from manifest velk",
         "'from' specified, but 'filepath' is missing at [1:1]"},
        {"compile x manifest velk (t)",
         "Invalid: 'manifest' and 'velk' can't be used together at [1:1]"},
        {"compile Token manifest velk",
         "Invalid: 'manifest' and 'velk' can't be used together at [1:1]"},
    });
}

// Call data is the raw text between the parentheses, so `1, 2` stays one string. A participant
// without a slash has no access level, None, whereas `u4/none` has the explicit level Some(None).
// Levels are lower case only, and a bad level is reported before a bad fuel value when a line has
// both. Fuel is an unsigned 64-bit decimal: 18446744073709551615 is accepted and one more is
// refused, as are signs other than a plus and hexadecimal.
TEST(LabParse, Interactions) {
    // The closing part of the debug form for a call with none of the optional parts. A `with` that
    // names nobody ends the same way, with an empty participant list.
    const std::string tail = "sender: None, participants: [], fuel: None }";
    check({
        {"invoke Token.Transfer(1, 2)",
         "Invoke { logic: \"Token\", callsite: \"Transfer\", calldata: \"1, 2\", " + tail},
        {"invoke Token.Transfer()",
         "Invoke { logic: \"Token\", callsite: \"Transfer\", calldata: \"\", " + tail},
        {"deploy Token.Setup(x) as alice with bob, carol fuel 5000",
         "Deploy { logic: \"Token\", callsite: \"Setup\", calldata: \"x\", sender: "
         "Some(\"alice\"), participants: [(\"bob\", None), (\"carol\", None)], fuel: Some(5000) }"},
        {"enlist Token.Join(x) with",
         "Enlist { logic: \"Token\", callsite: \"Join\", calldata: \"x\", " + tail},
        {"invoke Token.get(x)",
         "Invoke { logic: \"Token\", callsite: \"get\", calldata: \"x\", " + tail},
        {"invoke users.logics(x)",
         "Invoke { logic: \"users\", callsite: \"logics\", calldata: \"x\", " + tail},
        {"invoke a.b(x) with user1, user2/read, u3/write, u4/none,",
         "Invoke { logic: \"a\", callsite: \"b\", calldata: \"x\", sender: None, participants: "
         "[(\"user1\", None), (\"user2\", Some(Read)), (\"u3\", Some(Write)), (\"u4\", "
         "Some(None))], fuel: None }"},
        {"invoke a.b(x) with alice/xyz", "invalid access level: xyz"},
        {"invoke a.b(x) with alice/Read", "invalid access level: Read"},
        {"invoke a.b(x) with alice/admin fuel abc", "invalid access level: admin"},
        {"invoke a.b(x) fuel abc", "fuel value is not a valid number"},
        {"invoke a.b(x) fuel +25", "Invoke { logic: \"a\", callsite: \"b\", calldata: \"x\", "
                                   "sender: None, participants: [], fuel: Some(25) }"},
        {"invoke a.b(x) fuel 007", "Invoke { logic: \"a\", callsite: \"b\", calldata: \"x\", "
                                   "sender: None, participants: [], fuel: Some(7) }"},
        {"invoke a.b(x) fuel 18446744073709551615",
         "Invoke { logic: \"a\", callsite: \"b\", calldata: \"x\", sender: None, participants: "
         "[], fuel: Some(18446744073709551615) }"},
        {"invoke a.b(x) fuel 18446744073709551616", "fuel value is not a valid number"},
        {"invoke a.b(x) fuel -1", "fuel value is not a valid number"},
        {"invoke a.b(x) fuel +", "fuel value is not a valid number"},
        {"invoke a.b(x) fuel 12a", "fuel value is not a valid number"},
        {"invoke a.b(x) fuel 0x10", "fuel value is not a valid number"},
        // Each keyword with the parts after the call, one by one and together.
        {"invoke a.b(x) as alice", "Invoke { logic: \"a\", callsite: \"b\", calldata: \"x\", "
                                   "sender: Some(\"alice\"), participants: [], fuel: None }"},
        {"deploy a.b(x) with bob", "Deploy { logic: \"a\", callsite: \"b\", calldata: \"x\", "
                                   "sender: None, participants: [(\"bob\", None)], fuel: None }"},
        {"deploy a.b(x) fuel 1", "Deploy { logic: \"a\", callsite: \"b\", calldata: \"x\", "
                                 "sender: None, participants: [], fuel: Some(1) }"},
        {"deploy a.b(x) fuel abc", "fuel value is not a valid number"},
        {"enlist a.b(x) as alice fuel 9",
         "Enlist { logic: \"a\", callsite: \"b\", calldata: \"x\", sender: Some(\"alice\"), "
         "participants: [], fuel: Some(9) }"},
        {"enlist a.b(x) as alice with bob/read fuel 3",
         "Enlist { logic: \"a\", callsite: \"b\", calldata: \"x\", sender: Some(\"alice\"), "
         "participants: [(\"bob\", Some(Read))], fuel: Some(3) }"},
        {"create Token(x)", "Create { logic: \"Token\", calldata: \"x\", sender: None }"},
        {"create Token(x) as alice",
         "Create { logic: \"Token\", calldata: \"x\", sender: Some(\"alice\") }"},
    });
}

// Each raw text is tested twice, once on the trimming function alone and once as the call data of
// a `create` line, which shows that the parser hands the text over with its blanks and quotes
// intact before trimming.
TEST(LabParse, CallDataQuoteTrimming) {
    struct Trim {
        std::string raw;
        std::string trimmed;
    };
    // Trimming needs a quote at both ends and then removes whole runs of them, so `""abc""` gives
    // `abc` and three quotes give nothing. A single quote character is too short to be a pair and
    // stays. A blank outside either quote prevents trimming, and a quote in the middle, as in
    // `"a"b"`, is kept.
    const Trim cases[] = {
        {"\"abc\"", "abc"},
        {"\"\"abc\"\"", "abc"},
        {"\"a\"b\"", "a\"b"},
        {"\"\"", ""},
        {"\"\"\"", ""},
        {"\"", "\""},
        {"\"abc", "\"abc"},
        {"'abc'", "'abc'"},
        {" \"abc\"", " \"abc\""},
        {"\"abc\" ", "\"abc\" "},
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(trim_quotes(c.raw), c.trimmed) << c.raw;
        // The expected text goes through the debug escaper because the command's debug form prints
        // its strings escaped: the trimmed `a"b` has to appear as `"a\"b"`.
        EXPECT_EQ(outcome("create L(" + c.raw + ")"),
                  "Create { logic: \"L\", calldata: " + velk::support::debug_str(c.trimmed) +
                      ", sender: None }")
            << c.raw;
    }
}

// The logic and participant are both optional for `get`, but `wipe` and `grant` must name a logic
// with `through`. When both are given, `through` comes before `as`. In a grant, `any` is a value
// of its own, Any, and is not the same as empty parentheses, which give an empty set, Set([]). A
// trailing comma adds no member, so `callers(alice,)` holds one name.
TEST(LabParse, StorageMutate) {
    check({
        {"get storage_mutate", "GetStorageMutate { logic: None, participant: None }"},
        {"get storage_mutate as bob",
         "GetStorageMutate { logic: None, participant: Some(\"bob\") }"},
        {"get storage_mutate through L as bob",
         "GetStorageMutate { logic: Some(\"L\"), participant: Some(\"bob\") }"},
        {"wipe storage_mutate through L", "WipeStorageMutate { logic: \"L\", participant: None }"},
        {"wipe storage_mutate through MyLogic as p",
         "WipeStorageMutate { logic: \"MyLogic\", participant: Some(\"p\") }"},
        {"grant storage_mutate to callers(any) origins() through L",
         "Grant { logic: \"L\", participant: None, caller: Any, origin: Set([]) }"},
        {"grant storage_mutate to callers(alice,) origins(any) through L as bob",
         "Grant { logic: \"L\", participant: Some(\"bob\"), caller: Set([\"alice\"]), origin: "
         "Any }"},
        {"grant storage_mutate to callers(user1, user2,) origins(a, b) through L",
         "Grant { logic: \"L\", participant: None, caller: Set([\"user1\", \"user2\"]), origin: "
         "Set([\"a\", \"b\"]) }"},
    });
}

TEST(LabParse, Readers) {
    // The second argument is the largest accepted value and is itself allowed: 255 passes here and
    // 256 is refused below.
    EXPECT_EQ(read_decimal("0", 255), 0u);
    EXPECT_EQ(read_decimal("+255", 255), 255u);
    // Leading zeros count for nothing, so the limit applies to the value and not to the number of
    // digits.
    EXPECT_EQ(read_decimal("0000000000000000000000255", 255), 255u);
    // A number needs at least one digit, so an empty text or a lone plus fails. A minus sign is
    // refused even before zero, trailing blanks are not skipped, and digits outside ASCII do not
    // count as digits.
    for (const char* bad : {"", "+", "-", "-0", "256", "1 ", "٣"}) {
        EXPECT_FALSE(read_decimal(bad, 255)) << bad;
    }
}

// Random lines over the lab's words and punctuation: each parses to a command or an error
// text, never a crash.
TEST(LabParse, RandomLines) {
    // Besides keywords the pool holds a ready-made `(x y)`, so that rules needing a closed
    // argument are reached more often, and a two-byte UTF-8 letter and a lone 0xFF byte, which is
    // not valid UTF-8 by itself.
    const char* pieces[] = {
        "get",
        "set",
        "wipe",
        "users",
        "logics",
        "engines",
        "register",
        "compile",
        "invoke",
        "deploy",
        "enlist",
        "create",
        "docencode",
        "docdecode",
        "errdecode",
        "storagekey",
        "observe",
        "grant",
        "storage_mutate",
        "to",
        "callers",
        "origins",
        "any",
        "through",
        "as",
        "from",
        "of",
        "on",
        "with",
        "fuel",
        "events",
        "default",
        "sender",
        "basefuel",
        "manifest",
        "velk",
        "idx",
        "fld",
        "key",
        "builtin",
        "Log",
        "hexbytes",
        "help",
        "alice",
        "7",
        "+1",
        "\"q\"",
        ".",
        ",",
        "(",
        ")",
        "{",
        "}",
        "*",
        "/",
        "(x y)",
        "read",
        "\t",
        "\xc3\xa9",
        "\xff",
    };
    // A constant seed makes a run repeatable with the same standard library. The engine's sequence
    // is fixed by the C++ standard, but the way the distributions map it to a range is not, so
    // other libraries may build other lines.
    std::mt19937 rng(31);
    // The upper bound of this distribution is inclusive, hence the minus one to stay inside the
    // array.
    std::uniform_int_distribution<std::size_t> pick(0, std::size(pieces) - 1);
    std::uniform_int_distribution<int> length(0, 14);
    // Values 1 and 2 add a space and 0 does not, so about a third of the pieces are glued to the
    // next one: `get` and `set` may arrive as `getset`.
    std::uniform_int_distribution<int> blank(0, 2);
    // Counts the lines that parsed. Inside this test the name hides the list of command words at
    // the top.
    int commands = 0;
    for (int i = 0; i < 3000; ++i) {
        std::string line;
        // The length is drawn once per line, in the loop's initialiser; a draw of 0 leaves the
        // line empty.
        for (int n = length(rng); n > 0; --n) {
            line += pieces[pick(rng)];
            if (blank(rng) != 0) {
                line += ' ';
            }
        }
        auto r = parse(line);
        if (r) {
            ++commands;
        } else {
            // A refused line must explain itself; which message it gives is left to the tables
            // above.
            EXPECT_FALSE(r.error().empty()) << line;
        }
    }
    // Without this the test would also pass if the parser refused all of the lines.
    EXPECT_GT(commands, 0);
}

} // namespace
} // namespace velklab
