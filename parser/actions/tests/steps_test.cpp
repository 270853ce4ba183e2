/*
 * Checks the parser's reduce steps and its file and expression machines from three sides: single
 * steps run on hand-built symbol stacks, deep inputs held against the nesting limit, and random or
 * damaged token streams. The single-step tests fill their stacks from a table of sample values
 * indexed by value kind, then compare what a step leaves behind with the generated grammar tables.
 * The nesting tests parse real text and compare the tree's depth with the limit or with the
 * machine's own count. The stream tests bypass the lexer at parse time by feeding stored items
 * through a small token source. Their generators have fixed seeds, so a failing stream comes back
 * on the next run.
 */
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <span>
#include <string>
#include <tuple>
#include <vector>

#include "parser/actions/grammar.h"
#include "parser/actions/steps.h"
#include "parser/actions/tests/test_util.h"
#include "parser/ast/depth.h"
#include "parser/machine/recognizer.h"

namespace velk::parser {
namespace {

using ast::ExprKind;
using ast::Location;

// ---- a sample value of every kind, to drive each step in isolation ------------------------

template <typename T> struct Sample;

// Composite samples below call this for their parts, so a caller names only the type it wants and
// the matching specialization builds the rest, however deeply the types are nested.
template <typename T> T sample() {
    return Sample<T>::make();
}

// The fallback covers enums and bool only, giving the zero enumerator or false, with a named
// enumerator for VelkQualifier. For another type without a specialization the static_assert stops
// compilation, so adding a new type to Value means adding a Sample for it here.
template <typename T> struct Sample {
    static T make() {
        if constexpr (std::is_same_v<T, ast::VelkQualifier>) {
            return ast::VelkQualifier::Package;
        } else {
            static_assert(std::is_enum_v<T> || std::is_same_v<T, bool>);
            return T{};
        }
    }
};
template <> struct Sample<Token> {
    static Token make() { return Token(TokenKind::Identifier, "t"); }
};
template <> struct Sample<std::string> {
    static std::string make() { return "n"; }
};
template <> struct Sample<Location> {
    static Location make() { return Location(0, 0); }
};
template <> struct Sample<Expr> {
    static Expr make() { return Expr(Location(0, 0), Location(0, 1), ExprKind::from("x")); }
};
template <> struct Sample<Stmt> {
    static Stmt make() {
        return Stmt(Location(0, 0), Location(0, 1), ast::StmtKind(ast::StmtKind::Pass{}));
    }
};
template <> struct Sample<ast::VarType> {
    static ast::VarType make() {
        return ast::VarType(ast::VarType::Atomic{ast::ScopedIdent{"u64", ast::Scope()}});
    }
};
template <> struct Sample<ast::NamedValue> {
    static ast::NamedValue make() { return {"x", sample<Expr>()}; }
};
template <> struct Sample<ast::ArgData> {
    static ast::ArgData make() { return {"a", sample<ast::VarType>()}; }
};
template <> struct Sample<ast::CatchHandlerData> {
    static ast::CatchHandlerData make() { return {std::nullopt, sample<StmtList>()}; }
};
template <> struct Sample<ast::StateField> {
    static ast::StateField make() { return {sample<Expr>(), sample<Expr>(), sample<Expr>()}; }
};
template <> struct Sample<ast::SwitchCaseData> {
    static ast::SwitchCaseData make() {
        return {false, sample<std::vector<Expr>>(), sample<StmtList>()};
    }
};
template <> struct Sample<ast::VelkFile> {
    static ast::VelkFile make() { return {}; }
};
template <> struct Sample<ConstBlockData> {
    static ConstBlockData make() {
        return {sample<Expr>(), sample<ast::VarType>(), sample<Expr>()};
    }
};
template <> struct Sample<VarBlockData> {
    static VarBlockData make() { return {{"a"}, std::nullopt, std::nullopt, {}}; }
};
template <> struct Sample<ElseIfEntry> {
    static ElseIfEntry make() {
        return {Location(0, 0), sample<Token>(), sample<Token>(),
                sample<Expr>(), sample<Token>(), sample<StmtList>()};
    }
};
template <> struct Sample<SpannedExpr> {
    static SpannedExpr make() { return {Location(0, 0), sample<Expr>(), Location(0, 1)}; }
};
template <> struct Sample<SpannedName> {
    static SpannedName make() { return {Location(0, 0), "n", Location(0, 1)}; }
};
template <typename T> struct Sample<ast::Located<T>> {
    static ast::Located<T> make() {
        return ast::Located<T>(Location(0, 0), Location(0, 1), sample<T>());
    }
};
// One element rather than none, so a step that looks into a list finds something there. push_back
// moves the element in, where returning a braced list would copy it and so demand a copyable type.
template <typename T> struct Sample<std::vector<T>> {
    static std::vector<T> make() {
        std::vector<T> v;
        v.push_back(sample<T>());
        return v;
    }
};
// The optional is filled, so a step given this sample takes its "present" path. The absent case
// does not come from here.
template <typename T> struct Sample<std::optional<T>> {
    static std::optional<T> make() { return sample<T>(); }
};
template <typename A, typename B> struct Sample<std::pair<A, B>> {
    static std::pair<A, B> make() { return {sample<A>(), sample<B>()}; }
};
template <typename T> struct Sample<ast::Box<T>> {
    static ast::Box<T> make() { return ast::Box<T>(sample<T>()); }
};
template <> struct Sample<Unreduced> {
    static Unreduced make() { return {}; }
};
template <typename... Ts> struct Sample<std::tuple<Ts...>> {
    static std::tuple<Ts...> make() { return {sample<Ts>()...}; }
};

// Builds the value by variant index instead of by type. The index is the kind that the tables
// speak of, and this form still compiles if two kinds hold the same C++ type.
template <std::size_t K> Value sample_value() {
    return Value(std::in_place_index<K>, sample<std::variant_alternative_t<K, Value>>());
}
// Turns a compile-time index into a runtime one: entry K points to sample_value<K>. Pointers are
// stored instead of values because a step consumes its symbols, so each use needs a freshly built
// value.
template <std::size_t... K>
std::array<Value (*)(), sizeof...(K)> samplers(std::index_sequence<K...>) {
    return {&sample_value<K>...};
}
// Indexed by value kind; the index must be below value_kind_count. Calling the entry, as in
// sample_of[kind::expr](), makes the value.
const auto sample_of = samplers(std::make_index_sequence<value_kind_count>{});

// The token a parse shifts for a terminal.
Token token_of_terminal(std::size_t terminal) {
    // Searches the map from token variants to terminals backwards. Variants not marked valid are
    // skipped before their terminal entry counts for anything, and if several variants share the
    // terminal, the lowest-numbered one wins.
    for (std::size_t v = 0; v < velk_grammar.token_variant_count; ++v) {
        if (velk_grammar.token_valid[v] != 0 && velk_grammar.token_terminal[v] == terminal) {
            return Token(static_cast<TokenKind>(v), "t");
        }
    }
    // ADD_FAILURE marks the test failed but does not leave the function, so a token must still be
    // returned to the caller.
    ADD_FAILURE() << "no token for terminal " << terminal;
    return sample<Token>();
}

// A value a parse can leave for a grammar symbol: a terminal's own token, the token of a
// symbol that stays its token (from its first one-terminal production), else a sample.
Value sample_symbol(std::size_t symbol) {
    // Terminals and nonterminals share one numbering: terminals come first, and a nonterminal's
    // own index is the symbol number less terminal_count.
    if (symbol < terminal_count) {
        return Value(std::in_place_index<kind::token>, token_of_terminal(symbol));
    }
    const std::size_t nonterminal = symbol - terminal_count;
    // The generic token sample is an identifier, which a step expecting, say, an operator would
    // reject although the kind is right. These nonterminals therefore need a token that the
    // grammar itself allows for them.
    if (nonterminal_kinds[nonterminal] == kind::token) {
        for (std::size_t p = 0; p < production_count; ++p) {
            const auto rhs = production_summaries[p].written ? production_symbols(p)
                                                             : std::span<const std::uint16_t>{};
            // Unwritten productions have been given an empty right side above, so the size test
            // drops them. If no production matches, control leaves the loop and the generic sample
            // is used after all.
            if (production_summaries[p].nonterminal == nonterminal && rhs.size() == 1 &&
                rhs[0] < terminal_count) {
                return Value(std::in_place_index<kind::token>, token_of_terminal(rhs[0]));
            }
        }
    }
    return sample_of[symbol_kind(symbol)]();
}

// Every production that a machine can reduce pops exactly its right side, with the kinds
// the tables give, and pushes its left side's kind over the production's span (or pushes
// nothing and reports an action's refusal). A disagreement stops the program.
TEST(ReduceSteps, EveryStepAgreesWithTheTables) {
    for (std::size_t p = 0; p < production_count; ++p) {
        if (!production_summaries[p].written) {
            continue;
        }
        SCOPED_TRACE("production " + std::to_string(p));
        Symbols symbols;
        symbols.push_back({Location(9, 0), Value(std::in_place_index<0>, Token(TokenKind::Pass)),
                           Location(9, 4)});
        const auto rhs = production_symbols(p);
        for (std::size_t i = 0; i < rhs.size(); ++i) {
            const auto k = static_cast<std::uint32_t>(i);
            symbols.push_back(
                {Location(1, 10 * k), sample_symbol(rhs[i]), Location(1, 10 * k + 5)});
        }
        Nesting depths;
        auto out = run_reduce_step(static_cast<std::uint16_t>(p), std::nullopt, symbols, depths);
        // This has to be an ASSERT: front() on an empty vector is undefined, so the test must end
        // here if the marker was popped too.
        ASSERT_GE(symbols.size(), 1u);
        EXPECT_EQ(symbols.front().start, Location(9, 0)) << "the step reached below its symbols";
        if (!out) {
            EXPECT_EQ(symbols.size(), 1u) << "a refused step pushed a symbol";
            continue;
        }
        ASSERT_EQ(symbols.size(), 2u);
        // The variant index of the pushed value is its kind, so it compares directly with the
        // table entry for the left side.
        EXPECT_EQ(symbols.back().value.index(),
                  nonterminal_kinds[production_summaries[p].nonterminal]);
        if (rhs.empty()) {
            // No lookahead: the end of the entry below.
            EXPECT_EQ(symbols.back().start, Location(9, 4));
            EXPECT_EQ(symbols.back().end, Location(9, 4));
        } else {
            const auto last = static_cast<std::uint32_t>(rhs.size() - 1);
            EXPECT_EQ(symbols.back().start, Location(1, 0));
            EXPECT_EQ(symbols.back().end, Location(1, 10 * last + 5));
        }
    }
}

// The machines mark as pass-throughs the productions the generator found forwarded on their
// grammar lines; the step table must forward exactly those, each as its own kind.
TEST(ReduceSteps, MarkedPassThroughsAreTheForwardingSteps) {
    std::size_t forwarded = 0;
    for (std::size_t p = 0; p < production_count; ++p) {
        EXPECT_EQ(pass_through_steps()[p], pass_through_productions[p]) << "production " << p;
        forwarded += pass_through_steps()[p];
    }
    // Two tables with nothing marked would also agree with each other. The lower bound makes sure
    // the comparison above had real forwarding steps to compare.
    EXPECT_GT(forwarded, 50u);
}

// An empty production has no symbols to take a span from, so its location is chosen in order: the
// lookahead's start if there is one, else the end of the entry below, else (0, 0). Here (3, 7)
// must win over (0, 1), the end of the parenthesis. The production numbers are indexes into the
// generated tables and must be looked up again if the grammar is renumbered.
TEST(ReduceSteps, EmptyProductionTakesTheLookaheadStart) {
    Symbols symbols;
    symbols.push_back(
        {Location(0, 0), Value(std::in_place_index<0>, Token(TokenKind::Lparen)), Location(0, 1)});
    Nesting depths;
    const std::optional<Location> lookahead = Location(3, 7);
    ASSERT_TRUE(run_reduce_step(456, lookahead, symbols, depths)); // empty CallArguments
    ASSERT_EQ(symbols.size(), 2u);
    EXPECT_EQ(symbols.back().start, Location(3, 7));
    EXPECT_EQ(symbols.back().end, Location(3, 7));

    Symbols none;
    // The nesting record belongs to the stack it was used with, so it starts afresh along with the
    // empty one.
    depths = {};
    ASSERT_TRUE(run_reduce_step(482, std::nullopt, none, depths)); // empty FileBody
    EXPECT_EQ(none.back().start, Location(0, 0));
}

TEST(ReduceSteps, UnreducedProductionsStopTheProgram) {
    Symbols symbols;
    Nesting depths;
    EXPECT_DEATH(run_reduce_step(0, std::nullopt, symbols, depths), "invalid reduction index 0");
}

// Goes through the checks in the order a step makes them: first the number of symbols, then the
// kind of each, then which token an operator is. EXPECT_DEATH runs its statement in a child
// process, so the stack in this process keeps its symbols and can be added to between checks.
TEST(ReduceSteps, WrongKindOnTheStackStopsTheProgram) {
    Symbols symbols;
    symbols.push_back(
        {Location(0, 0), Value(std::in_place_index<0>, Token(TokenKind::Plus)), Location(0, 1)});
    Nesting depths;
    // 348 wants an expression, an operator and an expression.
    EXPECT_DEATH(run_reduce_step(348, std::nullopt, symbols, depths),
                 "assertion failed: __symbols.len\\(\\) >= 3");
    // With two more tokens the stack holds three symbols and the length check passes, so the
    // program now stops on the kinds: the operands are tokens where expressions belong.
    symbols.push_back(
        {Location(0, 0), Value(std::in_place_index<0>, Token(TokenKind::Plus)), Location(0, 1)});
    symbols.push_back(
        {Location(0, 0), Value(std::in_place_index<0>, Token(TokenKind::Plus)), Location(0, 1)});
    EXPECT_DEATH(run_reduce_step(348, std::nullopt, symbols, depths), "symbol type mismatch");

    // An operator stays its token on the stack: a token that is no operator is refused too.
    Symbols operands;
    // Both middle tokens have the right variant index and the operands are proper expressions.
    // Only the token's own kind is left to cause the refusal, which shows that the step looks past
    // the index.
    for (const TokenKind middle : {TokenKind::Identifier, TokenKind::Eq}) {
        operands.clear();
        operands.push_back({Location(0, 0), sample_of[kind::expr](), Location(0, 1)});
        operands.push_back(
            {Location(0, 2), Value(std::in_place_index<0>, Token(middle)), Location(0, 3)});
        operands.push_back({Location(0, 4), sample_of[kind::expr](), Location(0, 5)});
        EXPECT_DEATH(run_reduce_step(348, std::nullopt, operands, depths), "symbol type mismatch");
    }
}

// ---- nesting ------------------------------------------------------------------------------

std::string repeat(std::string_view s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) {
        out += s;
    }
    return out;
}

TEST(Nesting, DeepInputParsesOrFailsCleanly) {
    struct Case {
        std::string text;
        bool expression;
        std::string error; // empty: parses
    };
    // The repeat counts lie far above the limit except in the last case. Attributes and indexes
    // differ on purpose: 5000 of ".b" are refused, while 5000 of "[0]" parse, so a run of indexes
    // does not cost a level for each one.
    const std::vector<Case> cases{
        // Parentheses build no node of their own.
        {repeat("(", 10000) + "x" + repeat(")", 10000), true, ""},
        {repeat("(", 10000), true, "Unrecognized EOF found at"},
        {repeat("- ", 10000) + "x", true, nesting_error_text()},
        {"1" + repeat(" + 1", 5000), true, nesting_error_text()},
        {"a" + repeat(".b", 5000), true, nesting_error_text()},
        {repeat("f(", 3000) + "x" + repeat(")", 3000), true, nesting_error_text()},
        {"a" + repeat("[0]", 5000), true, ""},
        {"velk m\nmemory x " + repeat("[]", 5000) + "u64\n", false, nesting_error_text()},
        {"velk m\nx = " + repeat("{", 5000) + repeat("}", 5000) + "\n", false,
         nesting_error_text()},
        // Within the limit, a deep tree is kept whole.
        {repeat("- ", 300) + "x", true, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 40));
        std::string error;
        if (c.expression) {
            auto e = parse_expr(c.text);
            error = e ? "" : e.error().message();
        } else {
            auto f = parse(c.text);
            error = f ? "" : f.error().message();
        }
        // A successful parse leaves the text empty. Expected errors are matched as a prefix,
        // because a message may go on with a position, and the cut to 40 characters keeps the
        // output short when a case that should parse does not.
        if (c.error.empty()) {
            EXPECT_EQ(error.substr(0, 40), "");
        } else {
            EXPECT_EQ(error.substr(0, c.error.size()), c.error);
        }
    }
}

// The limit is the tree's own depth, whatever wrappers the steps push on the way: each
// shape is accepted with a tree exactly at the limit and refused one level deeper.
TEST(Nesting, LimitCountsTreeLevelsNotSteps) {
    // k levels of a block opener, deeper each time, around a "pass"; a line given as
    // {indent, text} stands that many spaces inside its level.
    using Lines = std::vector<std::pair<int, std::string>>;
    // The lines are captured by value because the returned function outlives this call. With {0,
    // "switch a:"}, {1, "case 1:"} and k = 2, the openers stand at indents 0, 1, 2 and 3 and the
    // "pass" at 4: each level moves two spaces, which leaves room for an inner line at one.
    auto nested = [](Lines level) {
        return [level](int k) {
            std::string t = "velk m\n";
            for (int i = 0; i < k; ++i) {
                for (const auto& [indent, text] : level) {
                    t += std::string(static_cast<std::size_t>(2 * i + indent), ' ') + text + "\n";
                }
            }
            return t + std::string(static_cast<std::size_t>(2 * k), ' ') + "pass\n";
        };
    };
    struct Case {
        const char* name;
        std::function<std::string(int)> text;
        int levels; // the shape's repeat count whose tree is exactly at the limit
    };
    // A switch with its case, or a try with its catch, costs one level per repeat, just as a plain
    // block does, so these also reach the limit at 999. The remaining shapes stop at 998 because
    // their fixed parts take up one level more.
    const std::vector<Case> cases{
        {"blocks", nested({{0, "if a:"}}), 999},
        {"mutate blocks", nested({{0, "mutate a <- t.s.x:"}}), 999},
        {"switch in case", nested({{0, "switch a:"}, {1, "case 1:"}}), 999},
        {"try in catch", nested({{0, "try:"}, {1, "pass"}, {0, "catch:"}}), 999},
        {"attributes", [](int k) { return "velk m\nx = a" + repeat(".b", k) + "\n"; }, 998},
        {"map types", [](int k) { return "velk m\nmemory x " + repeat("Map[k]", k) + "u64\n"; },
         998},
        {"parameter types",
         [](int k) { return "velk m\nfunction f(a " + repeat("[]", k) + "u64):\n    pass\n"; },
         998},
        {"else-if chain",
         [](int k) { return "velk m\nif a:\n    pass\n" + repeat("else if a:\n    pass\n", k); },
         998},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto deepest = parse(c.text(c.levels));
        ASSERT_TRUE(deepest) << deepest.error().message();
        // Equality matters here, not just acceptance: together with the refusal one repeat later,
        // it pins the limit from both sides. For "blocks", 999 levels must give exactly
        // max_nesting_depth and 1000 must fail.
        EXPECT_EQ(ast::nesting_depth(*deepest), max_nesting_depth);
        EXPECT_EQ(testing::parse_error(c.text(c.levels + 1)), nesting_error_text());
    }
}

// The parse's own count of nesting stands in for the walk over a shallow tree, so it must
// never fall below the tree's depth, least of all where a step builds several levels at
// once; nested in themselves, such shapes would otherwise fall further behind each time.
TEST(Nesting, StepCountBoundsTheTree) {
    const std::vector<std::string> bodies{
        "append(xs, f(g(-1)))\n",
        "disperse append(xs, 1)\n",
        "x = obj.run(obj.run(k0: a.b)?)?\n",
        "x = (a) <- f(a: (b) <- g(b: (c) <- h()))\n",
        "x = (r) <- Builtins.call(k: (s) <- Environment.call(j: (t) <- Builtins.f()))\n",
        "const:\n    a u64 = 1\n    b u64 = -2\n",
        "pub const:\n    a Bytes = \"s\"\n",
        "memory a, b u64 = 1, 2\n",
        "memory:\n    a u64 = 1\n    b, c u64 = f(x), g(y)\n",
        "generate storage:\n    a u64\n",
        "(a, b) <- f(x)\n",
        "x = Map[u64]Bytes{1: 0x02, 2: []u64{a[0][1:], b}}\n",
        "if a:\n    if b:\n        x = -(-(c.d.e()?))\n",
    };
    for (const auto& body : bodies) {
        SCOPED_TRACE(body);
        const std::string text = "velk m\n" + body;
        Lexer lexer(text);
        MachineTokens tokens(lexer);
        // Filled in by the machine through the pointer below. It starts at zero, so the last check
        // of the loop also notices a count that was never written.
        std::size_t bound = 0;
        auto file = run_file_machine(text, tokens, &bound);
        ASSERT_TRUE(file) << render_parse_error(file.error());
        EXPECT_LE(ast::nesting_depth(*file), bound);
        EXPECT_GT(bound, 0u);
    }
}

// 1500 branches are well past the 998 that fit. They all stand at the same indentation, so the
// depth comes from the tree alone: each "else if" sits inside the one before it.
TEST(Nesting, DeepElseIfChainIsRefusedNotRecursed) {
    std::string text = "velk m\nif a:\n    pass\n";
    for (int i = 0; i < 1500; ++i) {
        text += "else if a:\n    pass\n";
    }
    EXPECT_EQ(testing::parse_error(text), nesting_error_text());
}

// ---- random token streams -----------------------------------------------------------------

using Item = tl::expected<SpannedToken<Token, Location>, ast::LexicalError>;

// A token source with the same next() that the machines call on MachineTokens, fed from a stored
// list, so a test can hand over sequences that no text would lex to. It can be read once: items
// are moved out, and after the last one next() keeps returning nullopt.
class VectorTokens {
public:
    explicit VectorTokens(std::vector<Item> items) : items_(std::move(items)) {}
    std::optional<Item> next() {
        if (pos_ == items_.size()) {
            return std::nullopt;
        }
        return std::move(items_[pos_++]);
    }

private:
    std::vector<Item> items_;
    std::size_t pos_ = 0;
};

// Draws evenly from the kinds numbered 0 to token_kind_count - 1. Kinds with text get a short one,
// sometimes varied: an identifier is "lib" about one time in three, and an integer is hexadecimal
// about half the time. The other kinds are built without text.
Token random_token(std::mt19937& rng) {
    const auto kind = static_cast<TokenKind>(rng() % token_kind_count);
    switch (kind) {
    case TokenKind::Identifier:
        return Token(kind, rng() % 3 == 0 ? "lib" : "x");
    case TokenKind::Int:
        return Token(kind, rng() % 2 == 0 ? "0x10" : "7");
    case TokenKind::String:
    case TokenKind::Comment:
    case TokenKind::Fstring:
        return Token(kind, "s");
    default:
        return Token(kind);
    }
}

// Tokens that make statements and expressions, so random streams get past the first few.
const std::vector<TokenKind> likely{
    TokenKind::Identifier, TokenKind::Identifier, TokenKind::Int,      TokenKind::NewLine,
    TokenKind::Indent,     TokenKind::Dedent,     TokenKind::Colon,    TokenKind::Comma,
    TokenKind::Lparen,     TokenKind::Rparen,     TokenKind::Dot,      TokenKind::Assign,
    TokenKind::Plus,       TokenKind::Lbrace,     TokenKind::Rbrace,   TokenKind::Lbrack,
    TokenKind::Rbrack,     TokenKind::AssignFrom, TokenKind::AssignTo, TokenKind::Scope};

std::vector<Item> random_stream(std::mt19937& rng, bool file) {
    std::vector<Item> items;
    std::uint32_t col = 0;
    auto add = [&](Token t) {
        items.push_back(
            SpannedToken<Token, Location>{Location(0, col), std::move(t), Location(0, col + 1)});
        col += 2;
    };
    if (file) {
        add(Token(TokenKind::Velk));
        add(Token(TokenKind::Identifier, "m"));
        add(Token(TokenKind::NewLine));
    }
    const int n = static_cast<int>(rng() % 40);
    for (int i = 0; i < n; ++i) {
        // Half of the draws come from the short list of common tokens and half from every kind,
        // which balances streams that get somewhere against rare tokens in odd places.
        if (rng() % 2 == 0) {
            const TokenKind k = likely[rng() % likely.size()];
            add(k == TokenKind::Identifier ? Token(k, "x")
                : k == TokenKind::Int      ? Token(k, "1")
                                           : Token(k));
        } else {
            add(random_token(rng));
        }
    }
    // About one stream in eight ends in a lexical error instead of a plain end, so the machines
    // also meet an error item as their input.
    if (rng() % 8 == 0) {
        items.push_back(tl::unexpected(ast::LexicalError::invalid_dedent()));
    }
    return items;
}

// Lexes a text into the machines' items.
std::vector<Item> lex(std::string_view text) {
    Lexer lexer(text);
    MachineTokens tokens(lexer);
    std::vector<Item> items;
    // The loop ends when the source has no more items, not at a lexical error: an error is still a
    // present item and is kept in the list.
    while (auto item = tokens.next()) {
        items.push_back(std::move(*item));
    }
    return items;
}

// Even rounds go to the file machine and odd ones to the expression machine, 2000 each. Which
// streams parse is left open; the test asks that each run returns and that a file error renders to
// some text.
TEST(RandomTokens, EveryStreamEndsInATreeOrAnError) {
    std::mt19937 rng(20240611);
    int trees = 0;
    for (int i = 0; i < 4000; ++i) {
        const bool file = i % 2 == 0;
        std::vector<Item> items = random_stream(rng, file);
        VectorTokens source(std::move(items));
        if (file) {
            auto r = run_file_machine("", source);
            trees += r ? 1 : 0;
            if (!r) {
                EXPECT_FALSE(render_parse_error(r.error()).empty());
            }
        } else {
            auto r = run_expression_machine("", source);
            trees += r ? 1 : 0;
        }
    }
    // If no stream at all parsed, the rounds would have exercised little beyond early errors, so
    // at least one tree is required.
    EXPECT_GT(trees, 0);
}

// Valid programs with tokens dropped, repeated or swapped reach the actions' error paths.
TEST(RandomTokens, MutatedProgramsEndInATreeOrAnError) {
    // Between them the programs use many statement and block forms, so a small edit lands in many
    // different productions with valid context around it.
    const std::vector<std::string> programs{
        "velk m\nendpoint invoke F(a, b u64) -> (r u64):\n    mutate x <- m.Sender.y:\n"
        "        r = a[1:2] + b\n    observe y <- m.Sender.z\n",
        "velk m\ninterface I:\n    state logic:\n        a u64\n    endpoint:\n        F(x u64)\n",
        "velk m\nconst:\n    A u64 = -1\n    B String = \"s\"\nmemory:\n    a, b u64 = 1, 2\n",
        "velk m\nx = [2]u64{1, 2}\ny = Map[u64]u64{1: 2}\n(r) <- o.f(x: 1)?\nswitch v:\n"
        "    case 1:\n        pass\n    default:\n        pass\n",
        "velk m\nimports:\n    \"a\"\n    b \"c\"\nmethod mutate m(self, x u64):\n    return\n"};
    std::mt19937 rng(7);
    for (const auto& program : programs) {
        const std::vector<Item> base = lex(program);
        for (int i = 0; i < 400; ++i) {
            // Each round edits its own copy, because both the edits and the token source change
            // the items, while the lexed base serves all 400 rounds.
            std::vector<Item> items = base;
            const int edits = 1 + static_cast<int>(rng() % 3);
            // Erasing can empty the list, and the modulo below would then divide by zero, so this
            // is checked before every edit.
            for (int e = 0; e < edits && !items.empty(); ++e) {
                const std::size_t at = rng() % items.size();
                switch (rng() % 3) {
                case 0:
                    items.erase(items.begin() + static_cast<std::ptrdiff_t>(at));
                    break;
                case 1:
                    // The value inserted is an element of the same vector, which the standard
                    // requires insert to handle. The repeated token ends up right beside the
                    // original, with the same location.
                    items.insert(items.begin() + static_cast<std::ptrdiff_t>(at), items[at]);
                    break;
                default:
                    // The second index may equal the first, in which case this edit changes
                    // nothing.
                    std::swap(items[at], items[rng() % items.size()]);
                    break;
                }
            }
            VectorTokens source(std::move(items));
            // The machine gets the unedited program as its text. The tokens keep their locations
            // from it, so positions still fall within the text but need no longer rise from one
            // token to the next.
            auto r = run_file_machine(program, source);
            if (!r) {
                EXPECT_FALSE(render_parse_error(r.error()).empty());
            }
        }
    }
}

} // namespace
} // namespace velk::parser
