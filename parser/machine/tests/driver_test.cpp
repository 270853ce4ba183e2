/*
 * Feeds short token streams to the file and expression machines and checks what a parse leaves
 * behind: its result, the expected lists, symbol spans, the state stack and the number of tokens
 * requested. A stream is written as words such as "velk x NL"; word i is token i, so an error's
 * location tells which word it fell on. The machines call a Recognizer for each reduce, and tests
 * watch or refuse reduces by deriving from it or by replacing single steps with set_step. The
 * recording steps append to one shared list, `pushed`, which has to be cleared before each parse
 * it is read for.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "parser/machine/driver.h"
#include "parser/machine/tests/test_support.h"

namespace velk::parser {
namespace {

using testing::Error;
using testing::LexError;
using testing::Loc;
using testing::parse_expression;
using testing::parse_file;
using testing::parse_with;
using testing::Recognizer;
using testing::Source;
using Names = std::vector<std::string>;

// Compared as a whole vector, so the order counts as well as the names. Literal tokens carry their
// quotes inside the string, as in the printed terminal names. "!" is absent, which agrees with "!
// a" being refused at token 0 further down.
const Names expression_starts{
    "identifier", "int",        "string",    "\"+\"",          "\"-\"",           "\"~\"",
    "\"(\"",      "\"[\"",      "\"{\"",     "fstring_start",  "\"true\"",        "\"false\"",
    "\"Map\"",    "\"self\"",   "\"make\"",  "\"dezornize\"",  "\"sweep\"",       "\"asset\"",
    "\"Logic\"",  "\"Sender\"", "\"Actor\"", "\"Invocation\"", "\"Environment\"", "\"Builtins\""};

// What may follow an identifier that starts a statement.
const Names after_statement_name{
    "int",    "string", "\"::\"",        "\"+\"",    "\"-\"",    "\"*\"",  "\"/\"",  "\"%\"",
    "\"?\"",  "\"=\"",  "\"==\"",        "\"!=\"",   "\"&&\"",   "\"||\"", "\"<\"",  "\"<=\"",
    "\">\"",  "\">=\"", "\"|\"",         "\"&\"",    "\"^\"",    "\"(\"",  "\"[\"",  "\"{\"",
    "\"+=\"", "\"-=\"", "\"*=\"",        "\"/=\"",   "\"%=\"",   "\"++\"", "\"--\"", "\"\\n\"",
    "\".\"",  "\",\"",  "fstring_start", "\"true\"", "\"false\""};

// The two kinds of syntax error brought to one shape, so that a table of cases can check either.
struct Failure {
    bool at_end;  // unrecognized end of input, else unrecognized token
    Loc location; // the end location, or the offending token's start
    Names expected;
};

// Any other kind of error, a User error for instance, is reported as a test failure without
// stopping the caller, which goes on with a zeroed Failure and an empty expected list.
Failure failure_of(const Error& e) {
    if (const auto* eof = std::get_if<Error::UnrecognizedEof>(&e.kind)) {
        return {true, eof->location, eof->expected};
    }
    if (const auto* tok = std::get_if<Error::UnrecognizedToken>(&e.kind)) {
        return {false, tok->token.start, tok->expected};
    }
    ADD_FAILURE() << "unexpected error kind: " << testing::display(e);
    return {};
}

struct ErrorCase {
    std::string input;
    bool at_end;
    Loc location;
    Names expected;
};

// Each case gets a fresh Recognizer, so nothing carries over between inputs. An input that parses
// after all trips the ASSERT, which returns from this helper alone: the later cases are skipped,
// but the calling test goes on.
void expect_failures(const MachineTables& m, const std::vector<ErrorCase>& cases) {
    for (const auto& c : cases) {
        Recognizer sem;
        auto r = parse_with(m, c.input, sem);
        ASSERT_FALSE(r) << c.input;
        const Failure f = failure_of(r.error());
        EXPECT_EQ(f.at_end, c.at_end) << c.input;
        EXPECT_EQ(f.location, c.location) << c.input;
        EXPECT_EQ(f.expected, c.expected) << c.input;
    }
}

// Token i of a test stream starts at column 2i and ends at column 2i + 1.
Loc start_of(std::uint32_t i) {
    // Token 3 starts at column 6 and ends at column 7. The line stays 0 even after an NL token, so
    // locations grow along the whole stream.
    return {0, 2 * i};
}
Loc end_of(std::uint32_t i) {
    return {0, 2 * i + 1};
}

// An error at the end of input lies at the end of the last token, column 1 for "velk" alone, and
// at {0, 0} when there was no token. An unrecognized token is located by its start instead: ")" is
// token 6, so column 12.
TEST(FileMachine, ExpectedLists) {
    expect_failures(file_machine_tables,
                    {
                        {"", true, {0, 0}, {"\"velk\""}},
                        {"x velk", false, start_of(0), {"\"velk\""}},
                        {"velk", true, end_of(0), {"identifier", "\"package\"", "\"asset\""}},
                        // Taken after the reduces the tables make for ")".
                        {"velk x NL a = b )", false, start_of(6), {"\"\\n\"", "\",\""}},
                        {"velk x NL a", true, end_of(3), after_statement_name},
                    });
}

TEST(FileMachine, BlankLineInsideABlock) {
    // Only the file body takes blank lines; an indented block refuses one.
    auto r = parse_file("velk x NL if a : NL INDENT NL");
    ASSERT_FALSE(r);
    const Failure f = failure_of(r.error());
    EXPECT_FALSE(f.at_end);
    EXPECT_EQ(f.location, start_of(8));
    // Counts are checked instead of the full list: no newline is offered here, while two ordinary
    // statement starts are each offered once, so the refusal is about the blank line and not the
    // block.
    EXPECT_EQ(std::count(f.expected.begin(), f.expected.end(), "\"\\n\""), 0);
    EXPECT_EQ(std::count(f.expected.begin(), f.expected.end(), "identifier"), 1);
    EXPECT_EQ(std::count(f.expected.begin(), f.expected.end(), "\"const\""), 1);
}

// Such a token has no column in the ACTION table, so no reduce can run on it. After "velk x NL a"
// the list is therefore the same long one as at the end of input in ExpectedLists, where ")" would
// have led to reduces first.
TEST(FileMachine, TokensWithoutTerminal) {
    for (const std::string bad : {"COMMENT", "ILLEGAL", "EOF", "FSTRING", ";"}) {
        expect_failures(file_machine_tables,
                        {
                            {bad + " velk", false, start_of(0), {"\"velk\""}},
                            {"velk x NL a " + bad, false, start_of(4), after_statement_name},
                        });
        // The error has to hand back the offending token itself, although the machine has no
        // terminal for it.
        auto r = parse_file("velk x NL " + bad);
        ASSERT_FALSE(r);
        const auto* tok = std::get_if<Error::UnrecognizedToken>(&r.error().kind);
        ASSERT_NE(tok, nullptr) << bad;
        EXPECT_EQ(to_string(tok->token.token), to_string(testing::tokens(bad)[0]->token));
    }
}

TEST(FileMachine, AcceptsFiles) {
    const std::vector<std::string> files{
        "velk x NL",
        "velk package x NL",
        "velk asset x NL NL NL",
        "velk demo NL a = 1 NL NL f ( a , b : 2 , ) NL",
        // A state block, an endpoint with a mutate block, imports, a constant and a
        // function with named results, an if with else.
        "velk package demo NL"
        " state logic : NL INDENT count u64 NL DEDENT"
        " endpoint invoke Inc ( ) : NL INDENT"
        "   mutate c <- demo . Sender . count : NL INDENT c += 1 NL DEDENT"
        " DEDENT"
        " imports : NL INDENT \"std\" NL base \"pkg\" NL DEDENT"
        " const LIMIT u64 = - 10 NL"
        " function pure add ( a , b u64 ) -> ( r u64 ) : NL INDENT return ( r : a + b ) NL DEDENT"
        " if x > 1 && ! y : NL INDENT z = [ ] u64 { 1 , 2 } NL DEDENT else : NL INDENT pass NL "
        "DEDENT"
        " disperse a , b -> c NL"
        " ( o )<- Environment . f ( ) NL",
    };
    for (const auto& f : files) {
        auto r = parse_file(f);
        EXPECT_TRUE(r) << f << "\n" << (r ? "" : testing::display(r.error()));
    }
}

// Semantics recording every reduce but those of the pass-through productions, which the
// tables mark; with `Forwarding`, the driver takes those as pass-throughs and runs them
// without a step, after the kind check of the first of a run.
class Recording : public Recognizer {
public:
    // A machine that steps through pass-throughs brings them here too. Leaving them out of the
    // record makes the list comparable with that of a machine that takes them in runs.
    tl::expected<void, LexError> reduce(std::string_view source, std::uint16_t production,
                                        const std::optional<Loc>& lookahead, Symbols& symbols) {
        if (!pass_through_productions[production]) {
            reduced.push_back(production);
        }
        return Recognizer::reduce(source, production, lookahead, symbols);
    }
    std::vector<std::uint16_t> reduced;
};

class Forwarding : public Recording {
public:
    void pass_through_check(std::uint16_t production, Symbols& symbols) {
        ASSERT_TRUE(pass_through_productions[production]) << production;
        ASSERT_FALSE(symbols.empty());
        // A pass-through forwards its one symbol unchanged, so the value on top must already have
        // the kind of the production's left side before any reduce of the run is taken.
        EXPECT_EQ(symbols.back().value.kind,
                  nonterminal_kinds[production_summaries[production].nonterminal]);
        ++passed;
    }
    // Counts runs and not reduces, since the check is made for the first reduce of a run: a run of
    // three adds 1.
    std::size_t passed = 0;
};

// Runs of pass-through reduces, taken at once, leave the machine where their steps would
// have: the other reduces, the result and the stacks are the same.
TEST(FileMachine, PassThroughRunsEndWhereTheirStepsWould) {
    const std::string body =
        " a = f ( x . y [ 1 ] , - b * 2 + c ) NL"
        " if x > 1 && ! y || z == 3 : NL INDENT z = [ ] u64 { 1 , 2 } NL DEDENT"
        " else : NL INDENT return ( r : a + b / c % d ) NL DEDENT"
        " disperse a , b -> c NL ( o )<- Environment . f ( ) NL";
    std::string repeated = "velk package demo NL";
    for (int i = 0; i < 3; ++i) {
        repeated += body;
    }
    const std::vector<std::string> files{
        repeated,
        "velk package demo NL const LIMIT u64 = - 10 NL"
        " function pure add ( a , b u64 ) -> ( r u64 ) : NL INDENT"
        "   return ( r : a + b ) NL DEDENT"
        " function pure sub ( a , b u64 ) -> ( r u64 ) : NL INDENT"
        "   return ( r : a - b ) NL DEDENT",
    };
    // Both halves are needed. If the concept gave the same answer for the two classes, both
    // machines would take the same path and the comparison below would prove nothing.
    static_assert(PassThroughSemantics<Forwarding, Forwarding::Symbols>);
    static_assert(!PassThroughSemantics<Recording, Recording::Symbols>);
    for (const auto& f : files) {
        SCOPED_TRACE(f);
        Recording plain;
        // Each machine reads its own Source over the same text, since a parse uses its source up.
        Source plain_tokens(f);
        Machine<Recording> plain_machine(file_machine_tables, plain);
        const auto stepped = plain_machine.parse(f, plain_tokens);
        Forwarding forwarding;
        Source forwarding_tokens(f);
        Machine<Forwarding> forwarding_machine(file_machine_tables, forwarding);
        const auto run = forwarding_machine.parse(f, forwarding_tokens);
        ASSERT_TRUE(stepped) << testing::display(stepped.error());
        ASSERT_TRUE(run) << testing::display(run.error());
        EXPECT_EQ(run->start, stepped->start);
        EXPECT_EQ(run->end, stepped->end);
        EXPECT_EQ(forwarding.reduced, plain.reduced);
        // The form of std::equal with four iterators also compares lengths, so a state too many or
        // too few on either stack fails here.
        EXPECT_TRUE(std::equal(forwarding_machine.states().begin(),
                               forwarding_machine.states().end(), plain_machine.states().begin(),
                               plain_machine.states().end()));
        // The text has runs to take, and other reduces between them.
        EXPECT_GT(forwarding.passed, 10u);
        EXPECT_GT(plain.reduced.size(), 20u);
    }
}

// Spans observed through replaced steps.
std::vector<std::pair<std::uint16_t, Recognizer::Result>> pushed;

// The production is a template argument because set_step takes a plain function pointer, which can
// carry no state. The generic step has to run first: the symbol recorded is the one it has just
// pushed.
template <std::uint16_t P>
tl::expected<void, LexError> recording_step(std::uint16_t p, std::string_view source,
                                            const std::optional<Loc>& lookahead,
                                            Recognizer::Symbols& symbols) {
    auto done = Recognizer::generic_step(p, source, lookahead, symbols);
    pushed.emplace_back(P, symbols.back());
    return done;
}

// Leaves the symbols untouched and puts its production number in the text, so that a test can tell
// which step ended the parse.
template <std::uint16_t P>
tl::expected<void, LexError> refusing_step(std::uint16_t, std::string_view,
                                           const std::optional<Loc>&, Recognizer::Symbols&) {
    return tl::unexpected(LexError{"refused by " + std::to_string(P)});
}

// The steps stay set on `sem` for all three parses. Production 414 reduces the one-symbol name,
// while 482 and 456 are empty: with no symbols of their own to take a span from, they get a single
// point as both start and end, and the three parts below show where that point comes from.
TEST(FileMachine, SpansOfReducedSymbols) {
    pushed.clear();
    Recognizer sem;
    sem.set_step(482, &recording_step<482>);
    sem.set_step(414, &recording_step<414>);
    sem.set_step(456, &recording_step<456>);
    auto r = parse_with(file_machine_tables, "velk x NL", sem);
    ASSERT_TRUE(r);
    // The whole file, from "velk" to the end of "\n".
    EXPECT_EQ(r->start, start_of(0));
    EXPECT_EQ(r->end, end_of(2));
    EXPECT_EQ(r->value.kind, 55);
    // The name is reduced first and the empty body at the end of input; 456 does not appear
    // because this text has no call.
    ASSERT_EQ(pushed.size(), 2u);
    // One symbol keeps its span; the empty body at the end spans the end of "\n" twice.
    EXPECT_EQ(pushed[0].first, 414);
    EXPECT_EQ(pushed[0].second.start, start_of(1));
    EXPECT_EQ(pushed[0].second.end, end_of(1));
    EXPECT_EQ(pushed[1].first, 482);
    EXPECT_EQ(pushed[1].second.start, end_of(2));
    EXPECT_EQ(pushed[1].second.end, end_of(2));

    // An empty argument list reduced before ")" spans that token's start, though
    // symbols lie below it.
    pushed.clear();
    // The tokens are velk 0, x 1, NL 2, f 3, "(" 4 and ")" 5, so the empty list sits at column 10,
    // the start of ")", and not at column 9, where "(" ends.
    ASSERT_TRUE(parse_with(file_machine_tables, "velk x NL f ( ) NL", sem));
    const auto it =
        std::find_if(pushed.begin(), pushed.end(), [](const auto& p) { return p.first == 456; });
    ASSERT_NE(it, pushed.end());
    EXPECT_EQ(it->second.start, start_of(5));
    EXPECT_EQ(it->second.end, start_of(5));

    // Input that ends before a token still to come: the empty body spans that token's start.
    pushed.clear();
    Source source("velk x NL");
    Machine<Recognizer> machine(file_machine_tables, sem);
    const Loc next{40, 3};
    // Has to be set before parse. The location is far from those of the stream's own tokens, so it
    // cannot be mistaken for the end of "\n", which the first part got for the same input.
    machine.end_before(next);
    ASSERT_TRUE(machine.parse("", source));
    ASSERT_EQ(pushed.size(), 2u);
    EXPECT_EQ(pushed[1].first, 482);
    EXPECT_EQ(pushed[1].second.start, next);
    EXPECT_EQ(pushed[1].second.end, next);
}

// Hides the base accept. The machine is instantiated with Probe itself, so this version is the one
// called. The count starts at 99 so that a 0 afterwards proves that accept ran and found nothing
// else on the stack.
struct Probe : Recognizer {
    std::size_t left_after_accept = 99;
    Result accept(Symbols& symbols) {
        Result r = Recognizer::accept(symbols);
        left_after_accept = symbols.size();
        return r;
    }
};

TEST(FileMachine, AcceptEmptiesTheSymbolStack) {
    Probe probe;
    Source source("velk x NL a = 1 NL");
    Machine<Probe> machine(file_machine_tables, probe);
    auto r = machine.parse("", source);
    ASSERT_TRUE(r);
    EXPECT_EQ(probe.left_after_accept, 0u);
    EXPECT_EQ(r->end, end_of(6));
}

TEST(FileMachine, LexicalErrorsEndTheParse) {
    {
        Source source("LEXERR velk x NL");
        Recognizer sem;
        Machine<Recognizer> machine(file_machine_tables, sem);
        auto r = machine.parse("", source);
        ASSERT_FALSE(r);
        const auto* user = std::get_if<Error::User>(&r.error().kind);
        ASSERT_NE(user, nullptr);
        EXPECT_EQ(user->error.text, "lexical error at token 0");
        // One request: the machine gives up at the failed token and does not ask for the next.
        EXPECT_EQ(source.requests(), 1u);
    }
    {
        // The syntax error at ")" comes first; the lexical error after it is never read.
        Source source("velk x NL ) LEXERR");
        Recognizer sem;
        Machine<Recognizer> machine(file_machine_tables, sem);
        auto r = machine.parse("", source);
        ASSERT_FALSE(r);
        EXPECT_TRUE(std::holds_alternative<Error::UnrecognizedToken>(r.error().kind));
        // Four requests, for velk, x, NL and ")". A fifth would have met LEXERR and turned the
        // result into a User error.
        EXPECT_EQ(source.requests(), 4u);
    }
}

// A refused reduce leaves its own states in place, which gives the counts. Production 414 stops
// with the start state, velk and the identifier, so 3. By the time 233 is refused the name and the
// empty body have been reduced, so the stack holds the start state and one each for velk, the
// name, "\n" and the body, so 5.
TEST(FileMachine, RefusingActionEndsTheParse) {
    struct Case {
        std::uint16_t production;
        std::size_t states_left;
    };
    // 414 refuses with "\n" pending; 233 at the end of input.
    for (const auto& c : {Case{414, 3}, Case{233, 5}}) {
        Recognizer sem;
        // Both steps are set in each round, one to refuse and the other to its generic form, so
        // that just the production under test ends the parse.
        sem.set_step(414, c.production == 414 ? &refusing_step<414> : &Recognizer::generic_step);
        sem.set_step(233, c.production == 233 ? &refusing_step<233> : &Recognizer::generic_step);
        Source source("velk x NL");
        Machine<Recognizer> machine(file_machine_tables, sem);
        auto r = machine.parse("", source);
        ASSERT_FALSE(r) << c.production;
        const auto* user = std::get_if<Error::User>(&r.error().kind);
        ASSERT_NE(user, nullptr);
        EXPECT_EQ(user->error.text, "refused by " + std::to_string(c.production));
        // The failed production's states stay; nothing was pushed for it.
        EXPECT_EQ(machine.states().size(), c.states_left) << c.production;
    }
}

// The names are joined with commas and an "or" before the last; one name stands alone, and an
// empty list drops the whole "Expected" line. A User error prints its bare text with no location.
TEST(ParseErrorDisplay, Texts) {
    auto eof = parse_file("velk");
    ASSERT_FALSE(eof);
    EXPECT_EQ(
        testing::display(eof.error()),
        "Unrecognized EOF found at [0:1]\nExpected one of identifier, \"package\" or \"asset\"");
    auto tok = parse_file("x");
    ASSERT_FALSE(tok);
    EXPECT_EQ(
        testing::display(tok.error()),
        "Unrecognized token `Identifier(\"x\")` found at [0:0]:[0:1]\nExpected one of \"velk\"");

    using E = Error;
    EXPECT_EQ(testing::display(E{E::UnrecognizedEof{Loc{}, {"\"+\"", "\"-\""}}}),
              "Unrecognized EOF found at [0:0]\nExpected one of \"+\" or \"-\"");
    EXPECT_EQ(testing::display(E{E::UnrecognizedEof{Loc{}, {}}}),
              "Unrecognized EOF found at [0:0]");
    EXPECT_EQ(testing::display(E{E::InvalidToken{Loc{1, 2}}}), "Invalid token at [1:2]");
    EXPECT_EQ(testing::display(E{E::ExtraToken{{Loc{0, 4}, Token(TokenKind::Comma), Loc{0, 5}}}}),
              "Extra token Comma found at [0:4]:[0:5]");
    EXPECT_EQ(testing::display(E{E::User{LexError{"missing key"}}}), "missing key");
}

// The lists show how far the stack was reduced before the error. After "a" alone 14 names fit, but
// "==" first drives reduces that leave just "+" and "-". Nor is a list simply a row of the table:
// after an int the row has 28 entries, while "1 2" lists 10 names. An open "(" adds the
// comparisons, the logical operators, "if" and the closers.
TEST(ExpressionMachine, ExpectedLists) {
    expect_failures(
        expression_machine_tables,
        {
            {"", true, {0, 0}, expression_starts},
            {"a == b", false, start_of(1), {"\"+\"", "\"-\""}},
            {"1 2",
             false,
             start_of(1),
             {"\"+\"", "\"-\"", "\"*\"", "\"/\"", "\"%\"", "\"?\"", "\"|\"", "\"&\"", "\"^\"",
              "\".\""}},
            {"a !",
             false,
             start_of(1),
             {"\"::\"", "\"+\"", "\"-\"", "\"*\"", "\"/\"", "\"%\"", "\"?\"", "\"|\"", "\"&\"",
              "\"^\"", "\"(\"", "\"[\"", "\"{\"", "\".\""}},
            {"a +", true, end_of(1), expression_starts},
            {"( a", true, end_of(1), {"\"::\"",  "\"+\"",  "\"-\"",  "\"*\"",  "\"/\"",  "\"%\"",
                                      "\"?\"",   "\"==\"", "\"!=\"", "\"&&\"", "\"||\"", "\"<\"",
                                      "\"<=\"",  "\">\"",  "\">=\"", "\"|\"",  "\"&\"",  "\"^\"",
                                      "\")<-\"", "\"(\"",  "\")\"",  "\"[\"",  "\"{\"",  "\".\"",
                                      "\",\"",   "\"if\""}},
            // A token without a terminal reduces nothing: the list is the stack's as it stood.
            {"a ;",
             false,
             start_of(1),
             {"\"::\"", "\"+\"", "\"-\"", "\"*\"", "\"/\"", "\"%\"", "\"?\"", "\"|\"", "\"&\"",
              "\"^\"", "\"(\"", "\"[\"", "\"{\"", "\".\""}},
            {"a NL",
             false,
             start_of(1),
             {"\"::\"", "\"+\"", "\"-\"", "\"*\"", "\"/\"", "\"%\"", "\"?\"", "\"|\"", "\"&\"",
              "\"^\"", "\"(\"", "\"[\"", "\"{\"", "\".\""}},
        });
}

// Many refused inputs have an accepted twin that marks the border: "a == b" needs the parentheses
// of "( a == b )", and "( a == ! b )" those of "( a == ( ! b ) )". A change to the grammar that
// moves such a border shows up as a wrong token index here.
TEST(ExpressionMachine, AcceptsAndRefuses) {
    const std::vector<std::string> accepted{
        "( a == b )",
        "f ( a == b )",
        "a + b",
        "( x if c else y )",
        "( x )<- f ( ) + y",
        "( a || b && c )",
        "( ! a == b )",
        "( ! ! a )",
        "( a == ( ! b ) )",
        "a * b | c",
        "- a | b",
        "( r )<- Environment . balance ( a )",
        "( x , y )<- pkg :: f ( 1 )",
        "Map [ u64 ] bytes { 1 : 2 , }",
        "[ 3 ] u64 { }",
        "make ( [ ] u64 , 1 , n : 2 )",
        "dezornize ( Map [ k ] v , x )",
        "x . y ( 1 ) ?",
        "m [ 1 : ] [ : 2 ] [ : ]",
        "FSTART CHUNK \"a\" CHUNK x FEND",
        "Actor ( Sender ) . balance",
        "{ }",
    };
    for (const auto& e : accepted) {
        auto r = parse_expression(e);
        EXPECT_TRUE(r) << e << "\n" << (r ? "" : testing::display(r.error()));
    }

    struct Refused {
        std::string input;
        std::int64_t token; // index of the offending token, -1 for the end of input
    };
    const std::vector<Refused> refused{
        {"a == b", 1},
        {"a || b", 1},
        {"! a", 0},
        {"( a == ! b )", 3},
        {"x if c else y", 1},
        {"f ( x if c else y )", 3},
        {"( x if c else y if d else z )", 6},
        {"( x )<- f ( ) == y", 6},
        {"( r )<- Environment . a :: b ( )", 6},
        {"( r )<- Environment . f", -1},
    };
    for (const auto& c : refused) {
        auto r = parse_expression(c.input);
        ASSERT_FALSE(r) << c.input;
        const Failure f = failure_of(r.error());
        // A negative index means the input ran out. No location is checked for it, as there is no
        // offending token to point to.
        EXPECT_EQ(f.at_end, c.token < 0) << c.input;
        if (c.token >= 0) {
            EXPECT_EQ(f.location, start_of(static_cast<std::uint32_t>(c.token))) << c.input;
        }
    }
}

// Accepting does not pop the state stack: the start state stays with the state reached over
// nonterminal 133, the finished expression. Production 154 is recorded to check that an empty list
// before "}" takes that token's start, column 2.
TEST(ExpressionMachine, AcceptLeavesTwoStates) {
    pushed.clear();
    Recognizer sem;
    sem.set_step(154, &recording_step<154>);
    Source source("{ }");
    Machine<Recognizer> machine(expression_machine_tables, sem);
    auto r = machine.parse("", source);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->start, start_of(0));
    EXPECT_EQ(r->end, end_of(1));
    EXPECT_EQ(std::vector<std::int16_t>(machine.states().begin(), machine.states().end()),
              (std::vector<std::int16_t>{0, goto_state(expression_machine_tables, 0, 133)}));
    // The empty argument list inside the braces spans the start of "}" twice.
    ASSERT_EQ(pushed.size(), 1u);
    EXPECT_EQ(pushed[0].second.start, start_of(1));
    EXPECT_EQ(pushed[0].second.end, start_of(1));
}

} // namespace
} // namespace velk::parser
