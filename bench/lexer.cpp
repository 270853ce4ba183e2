// Lexing throughput on generated velk sources, and the byte form of a large package file.

#include <benchmark/benchmark.h>

#include <string>

#include "parser/ast/ast.h"
#include "parser/src/lexer.h"

namespace {

// A source of about `lines` lines: endpoints with indented bodies, calls, strings, numbers,
// comments and f-strings.
std::string make_source(int lines) {
    std::string src = "velk logic Demo\n\n";
    // Counts lines, not endpoints. Each block appends eight lines including the blank one, so
    // 10,000 lines come from 1,250 blocks, and the names run Transfer0, Transfer8, Transfer16
    // without repeating.
    int n = 0;
    while (n < lines) {
        src += "endpoint invoke Transfer" + std::to_string(n) +
               "(to Identifier, amount U64) -> (ok Bool):\n";
        src += "    // move the balance\n";
        src += "    mutate balances <- Demo.Sender.balances:\n";
        src += "        balances[to] += amount * 2 + 0x1F\n";
        // After C++ unescaping the source still holds backslash-quote pairs, so the lexer meets
        // escaped quotes inside a string.
        src += "        emit Moved{from: Sender, to: to, note: \"sent \\\"x\\\"\"}\n";
        src += "    msg = f\"moved {amount} to {to}\"\n";
        src += "    ok = true\n\n";
        n += 8;
    }
    return src;
}

void BM_Lex(benchmark::State& state) {
    const std::string src = make_source(static_cast<int>(state.range(0)));
    std::size_t tokens = 0;
    for (auto _ : state) {
        // A lexer is used up by reading to its end, so each iteration starts a new one on the same
        // source.
        velk::parser::Lexer lexer(src);
        std::size_t count = 0;
        while (auto item = lexer.next()) {
            benchmark::DoNotOptimize(item);
            ++count;
        }
        // Every iteration lexes the same text, so the last count stands for all of them and is
        // multiplied by the iterations below.
        tokens = count;
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * src.size()));
    state.counters["tokens/s"] = benchmark::Counter(
        static_cast<double>(tokens * state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Lex)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond);

// Builds the syntax tree directly, without the parser: statement i assigns to the name x followed
// by i the result of a call whose second argument is the constant i.
velk::ast::VelkFile make_file(int lines) {
    using namespace velk::ast;
    VelkFile file{"demo", {}, "demo.velk", VelkQualifier::Package};
    for (int i = 0; i < lines; ++i) {
        auto loc = Location(static_cast<std::uint32_t>(i), 4);
        auto end = Location(static_cast<std::uint32_t>(i), 30);
        ExprKind::Call call{Expr(loc, end, ExprKind::from("transfer")), {}, {}, false, false};
        // The arguments are added before the call is moved into the assignment below; after that
        // move the local call must not be used.
        call.args.push_back(NamedValue{"to", Expr(loc, end, ExprKind::from("owner"))});
        call.args.push_back(
            NamedValue{"", Expr(loc, end, ExprKind(ExprKind::Constant{Constant::from(i)}))});
        // Appended rather than "x" + ..., which g++ 12 flags with a false -Wrestrict.
        std::string target = "x";
        target += std::to_string(i);
        StmtKind::Assign assign{{Expr(loc, end, ExprKind::from(target))},
                                {Expr(loc, end, ExprKind(std::move(call)))},
                                false};
        file.body.push_back(Stmt(loc, end, StmtKind(std::move(assign))));
    }
    return file;
}

void BM_ToBytes(benchmark::State& state) {
    const auto file = make_file(static_cast<int>(state.range(0)));
    std::size_t bytes = 0;
    for (auto _ : state) {
        auto out = file.to_bytes();
        // The size is known only from the result. The file does not change between iterations, so
        // the last size serves for the total.
        bytes = out.size();
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_ToBytes)->Arg(10'000)->Unit(benchmark::kMillisecond);

} // namespace
