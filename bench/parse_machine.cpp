// Throughput of the file parse machine over generated token streams, and the cost
// of an error report on a deep stack.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <tl/expected.hpp>

#include "parser/machine/driver.h"
#include "parser/machine/recognizer.h"
#include "parser/src/token.h"

namespace {

using velk::parser::Token;
using velk::parser::TokenKind;

// Rows and columns count from zero. Builder stamps every token with a start and an end Loc on the
// same row.
struct Loc {
    std::uint32_t row = 0;
    std::uint32_t column = 0;
};

// Binds the recognizer semantics to the real token type, this file's Loc and plain string errors.
struct Traits {
    using Token = velk::parser::Token;
    using Location = Loc;
    using UserError = std::string;
    // The enum's numeric value is handed over directly as the variant index, so the token's text
    // plays no part in it.
    static std::size_t variant(const Token& t) { return static_cast<std::size_t>(t.kind); }
};

using Semantics = velk::parser::RecognizerSemantics<Traits>;
using Spanned = velk::parser::SpannedToken<Token, Loc>;
using Item = tl::expected<Spanned, std::string>;

// Hands out copies of a prepared stream, as a lexer would hand out fresh tokens.
class Replay {
public:
    // Keeps only a reference: the vector must outlive the Replay and must not change while it is
    // being read.
    explicit Replay(const std::vector<Spanned>& tokens) : tokens_(tokens) {}
    std::optional<Item> next() {
        // An empty optional marks the end of input. The cursor stays put there, so further calls
        // give the same answer.
        if (pos_ == tokens_.size()) {
            return std::nullopt;
        }
        // Copies the token with its text and leaves the vector intact for the next iteration. That
        // copy is part of the measured time. The error side of Item is never produced here.
        return Item{tokens_[pos_++]};
    }

private:
    const std::vector<Spanned>& tokens_;
    std::size_t pos_ = 0;
};

// Builds a token stream with plausible, strictly advancing positions, without running a lexer over
// source text.
class Builder {
public:
    void add(TokenKind kind, std::string text = {}) {
        // Each token is one column wide whatever its text, with a gap of one after it: the first
        // three tokens of a row span 0-1, 2-3 and 4-5.
        out.push_back({Loc{row, column}, Token(kind, std::move(text)), Loc{row, column + 1}});
        column += 2;
        // The row moves on after the push, so a NewLine token still lies on the row it ends and
        // the next token starts at column 0.
        if (kind == TokenKind::NewLine) {
            ++row;
            column = 0;
        }
    }
    void name(const char* text) { add(TokenKind::Identifier, text); }
    void number(const char* text) { add(TokenKind::Int, text); }

    std::vector<Spanned> out;

private:
    std::uint32_t row = 0;
    std::uint32_t column = 0;
};

// A file of about `lines` lines mixing assignments, calls and indented blocks.
std::vector<Spanned> file_of(std::size_t lines) {
    Builder b;
    b.add(TokenKind::Velk);
    b.add(TokenKind::Package);
    b.name("bench");
    b.add(TokenKind::NewLine);
    for (std::size_t line = 1; line < lines;) {
        switch (line % 3) {
        case 0: // total = a + b * (c - 1)
            b.name("total");
            b.add(TokenKind::Assign);
            b.name("a");
            b.add(TokenKind::Plus);
            b.name("b");
            b.add(TokenKind::Asterisk);
            b.add(TokenKind::Lparen);
            b.name("c");
            b.add(TokenKind::Minus);
            b.number("1");
            b.add(TokenKind::Rparen);
            b.add(TokenKind::NewLine);
            line += 1;
            break;
        case 1: // send(to, amount: 2)
            b.name("send");
            b.add(TokenKind::Lparen);
            b.name("to");
            b.add(TokenKind::Comma);
            b.name("amount");
            b.add(TokenKind::Colon);
            b.number("2");
            b.add(TokenKind::Rparen);
            b.add(TokenKind::NewLine);
            line += 1;
            break;
        default: // if x > 1 && ready:\n    y = x.balance\n
            b.add(TokenKind::If);
            b.name("x");
            b.add(TokenKind::Gt);
            b.number("1");
            b.add(TokenKind::And);
            b.name("ready");
            b.add(TokenKind::Colon);
            b.add(TokenKind::NewLine);
            // Block structure travels as explicit tokens, so every Indent needs the Dedent that
            // follows the body's NewLine.
            b.add(TokenKind::Indent);
            b.name("y");
            b.add(TokenKind::Assign);
            b.name("x");
            b.add(TokenKind::Dot);
            b.name("balance");
            b.add(TokenKind::NewLine);
            b.add(TokenKind::Dedent);
            line += 2;
            break;
        }
    }
    return b.out;
}

void BM_FileMachineThroughput(benchmark::State& state) {
    const auto tokens = file_of(static_cast<std::size_t>(state.range(0)));
    Semantics semantics;
    // Tables, semantics and machine are set up once. Iterations reuse the same machine, so its
    // construction is not timed.
    velk::parser::Machine<Semantics> machine(velk::parser::file_machine_tables, semantics);
    for (auto _ : state) {
        // A Replay is used up by one parse, so each iteration needs a new one starting at position
        // 0.
        Replay source(tokens);
        auto result = machine.parse("", source);
        if (!result) {
            state.SkipWithError("the generated stream does not parse");
            break;
        }
        benchmark::DoNotOptimize(result);
    }
    // Items are tokens, not lines, so the reported rate is tokens per second.
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * tokens.size()));
    state.counters["tokens"] = static_cast<double>(tokens.size());
}
// The arguments are line counts; the "tokens" counter shows how long the stream really was.
BENCHMARK(BM_FileMachineThroughput)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond);

// x = ((((...(a ;  : the error lists the terminals expected on a stack `depth` deep.
void BM_FileMachineDeepError(benchmark::State& state) {
    Builder b;
    b.add(TokenKind::Velk);
    b.name("deep");
    b.add(TokenKind::NewLine);
    b.name("x");
    b.add(TokenKind::Assign);
    for (std::int64_t i = 0; i < state.range(0); ++i) {
        // The parentheses are never closed, so the Semicolon arrives with all of them still open.
        b.add(TokenKind::Lparen);
    }
    b.name("a");
    b.add(TokenKind::Semicolon);
    Semantics semantics;
    velk::parser::Machine<Semantics> machine(velk::parser::file_machine_tables, semantics);
    for (auto _ : state) {
        Replay source(b.out);
        auto result = machine.parse("", source);
        // The check is the reverse of the throughput one: here a successful parse is what ends the
        // benchmark with an error.
        if (result) {
            state.SkipWithError("the stream should fail");
            break;
        }
        benchmark::DoNotOptimize(result);
    }
    // Read after the loop, so it shows what the machine still holds once the last parse has
    // returned, not a peak taken during parsing.
    state.counters["stack"] = static_cast<double>(machine.states().size());
}
BENCHMARK(BM_FileMachineDeepError)->Arg(100)->Arg(1'000)->Unit(benchmark::kMicrosecond);

} // namespace
