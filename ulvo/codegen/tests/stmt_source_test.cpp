// Statement bodies written in velk, compiled through the whole driver: the assembly mnemonics
// each endpoint compiles to, and the located errors of the refused ones.

#include <cctype>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "compiler/velkbrax/rw/memory_rw.h"
#include "compiler/velkbrax/velkbrax.h"
#include "ulvo/codegen/driver/driver.h"

using namespace ulvo;
using namespace ulvo::codegen;

namespace {

// The project "p" with one source file, compiled for the engine version.
tl::expected<CodegenResult, CodegenError> compile(const std::string& source,
                                                  const std::string& version = "0.8.3") {
    velkbrax::VelkbraxMemoryRW store;
    store.add("./p/velk.brax", "[velk]\nversion = \"1\"\n[module]\nname = \"p\"\n"
                               "version = \"0.1.0\"\nlicense = []\nrepository = \"\"\n"
                               "authors = []\n[target]\nos = \"velk\"\narch = \"ulvo\"\n"
                               "[target.tamsk]\nformat = \"YAML\"\noutput = \"build\"\n"
                               "[target.ulvo]\nformat = \"BIN\"\nversion = \"" +
                                   version + "\"\n");
    store.add("./p/p.velk", source);
    auto manifest = velkbrax::VelkBrax::read(store, "./p");
    if (!manifest) {
        ADD_FAILURE() << manifest.error().to_string();
        return tl::unexpected(CodegenError{UlvoError::CompilerError("no manifest")});
    }
    auto files = manifest->velk_files(store);
    if (!files) {
        ADD_FAILURE() << files.error().to_string();
        return tl::unexpected(CodegenError{UlvoError::CompilerError("no sources")});
    }
    UlvoCodegen codegen;
    codegen.optimization_level = 0;
    return codegen.run(*files, store, *manifest, "");
}

// The mnemonics of the function whose full name ends with the name.
std::string listing(const CodegenResult& result, const std::string& name) {
    for (const auto& [sig, fn] : result.functions.entries) {
        const std::string full = sig.full_name_with_path();
        if (full.size() >= name.size() &&
            full.compare(full.size() - name.size(), name.size(), name) == 0) {
            std::string out;
            for (const auto& [index, line] : fn.asm_) {
                std::string word = line.substr(0, line.find(' '));
                for (auto& ch : word) {
                    ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
                }
                out += (out.empty() ? "" : " ") + word;
            }
            return out;
        }
    }
    return "<no function " + name + ">";
}

struct Case {
    const char* what;
    const char* source;
    const char* function;
    const char* expected;
};

TEST(StmtSource, BodiesCompileToTheirInstructions) {
    const Case cases[] = {
        {"bare declaration", "velk p\n\nendpoint invoke Run():\n    memory a, b\n", "Run", ""},
        {"typed declarations make zero values",
         "velk p\n\nendpoint invoke Run():\n    memory n U64\n    memory m Map[U64]U64\n"
         "    memory a []U64\n",
         "Run", "PMAKE LDPTR1 MAKE PMAKE LDPTR1 VMAKE"},
        {"declaration with a value", "velk p\n\nendpoint invoke Run():\n    memory n U64 = 5\n",
         "Run", "LDPTR1 LMAKE COPY"},
        {"if with else",
         "velk p\n\nendpoint invoke Run(x U64):\n    memory y U64\n    if x > 1:\n        y = 2\n"
         "    else:\n        y = 3\n",
         "Run",
         "PMAKE OBTAIN PMAKE INCR GT NOT LDPTR1 JUMPI LDPTR1 LMAKE COPY LDPTR1 JUMP DEST LDPTR1 "
         "LMAKE "
         "COPY DEST"},
        {"loop with break and continue",
         "velk p\n\nendpoint invoke Run(xs []U64):\n    for i, x in xs:\n        if x == 0:\n"
         "            continue\n        break\n",
         "Run",
         "OBTAIN PMAKE SIZE DEST LT NOT LDPTR1 JUMPI GETIDX PMAKE EQ NOT LDPTR1 JUMPI LDPTR1 JUMP DEST "
         "LDPTR1 JUMP DEST INCR LDPTR1 JUMP DEST SWAP SWAP SWAP SWAP SWAP SWAP SWAP"},
        {"increment rewrites",
         "velk p\n\nendpoint invoke Run():\n    memory x U64\n    x = x + 1\n    x += 1\n    x++\n"
         "    x = x * 1\n    x = x % 1\n",
         "Run", "PMAKE INCR INCR INCR ZERO"},
        {"return of a named result",
         "velk p\n\nendpoint invoke Run() -> (r U64):\n    return (r: 7)\n", "Run",
         "LDPTR1 LMAKE YIELD YIELD TERM"},
        {"throw and revert",
         "velk p\n\nendpoint invoke Run():\n    throw \"no\"\n    revert \"no\"\n", "Run",
         "LDPTR1 LMAKE THROW LDPTR1 LMAKE REVERT"},
        {"mutate with a body: load, gather, write back, save",
         "velk p\n\nstate logic:\n    count U64\n\nendpoint deploy Init():\n    pass\n\n"
         "endpoint invoke dynamic Run():\n    mutate c <- p.Logic.count:\n        c++\n",
         "Run", "LLOAD GATHER INCR DISPER STORE"},
        {"observe into a result",
         "velk p\n\nstate logic:\n    count U64\n\nendpoint deploy Init():\n    pass\n\n"
         "endpoint static Count() -> (n U64):\n    observe n <- p.Logic.count\n",
         "Count", "LLOAD YIELD DUMP"},
        {"a stored map element written and its map saved",
         "velk p\n\nstate logic:\n    seen Map[Identifier]U64\n\n"
         "endpoint deploy Init():\n    pass\n\n"
         "endpoint invoke dynamic Run():\n    mutate seen <- p.Logic.seen:\n        seen[Sender] = 1\n",
         "Run", "LLOAD PMAKE INCR ORIGIN GENKEY SETKEY STORE"},
        {"a map element through an array level is written back level by level",
         "velk p\n\nendpoint invoke Run():\n    memory m Map[U64][]U64\n    m[1][0] = 5\n", "Run",
         "LDPTR1 MAKE LDPTR1 LMAKE PMAKE INCR GENKEY PMAKE GETIDX SETIDX SETKEY"},
        {"a method that writes a field of self writes self back",
         "velk p\n\nclass C:\n    field n U64\n\n    method mutate bump(by U64):\n"
         "        self.n += by\n\nendpoint invoke Run():\n    pass\n",
         "bump", "GETSELF GETFLD OBTAIN ADD COPY SETFLD SETSELF"},
        {"switch with a boolean case over a number",
         "velk p\n\nendpoint invoke Run(x U64):\n    switch x:\n        case x > 2:\n"
         "            pass\n        default:\n            pass\n",
         "Run", "OBTAIN LDPTR1 LMAKE GT LDPTR1 JUMPI LDPTR1 JUMP DEST LDPTR1 JUMP DEST DEST"},
        {"sweep at the top of a mutate body skips the write-back",
         "velk p\n\nstate logic:\n    count U64\n\nendpoint deploy Init():\n    pass\n\n"
         "endpoint invoke dynamic Run():\n    mutate c <- p.Logic.count:\n        sweep(c)\n",
         "Run", "LLOAD GATHER SWEEP STORE"},
        {"sweep in a branch of a mutate body guards the write-back",
         "velk p\n\nstate logic:\n    count U64\n\nendpoint deploy Init():\n    pass\n\n"
         "endpoint invoke dynamic Run(b Bool):\n    mutate c <- p.Logic.count:\n        if b:\n"
         "            sweep(c)\n",
         "Run",
         "LLOAD GATHER PMAKE OBTAIN NOT LDPTR1 JUMPI SWEEP PMAKE NOT DEST LDPTR1 JUMPI DISPER DEST "
         "STORE"},
        {"yield into a result", "velk p\n\nendpoint invoke Run() -> (r U64):\n    yield r 4\n",
         "Run", "LDPTR1 LMAKE YIELD"},
        {"emit to the logic itself",
         "velk p\n\nevent Done:\n    topic n U64\n\nendpoint invoke Run():\n"
         "    emit Done{n: 1}\n",
         "Run", "CARGS PMAKE INCR SETFLD LDPTR1 EVMAKE LOGIC ID EMIT"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto result = compile(c.source);
        ASSERT_TRUE(result) << result.error().message();
        EXPECT_EQ(listing(*result, c.function), c.expected);
    }
}

TEST(StmtSource, RefusedBodiesReportLocatedErrors) {
    const Case cases[] = {
        {"declared twice", "velk p\n\nendpoint invoke Run():\n    memory a\n    memory a\n", "",
         "p.velk: variable id mismatch: variable 'a' is already declared at line 5 column 5"},
        {"first assignment needs make", "velk p\n\nendpoint invoke Run():\n    x = 5\n", "",
         "p.velk: variable not found: x at line 4 column 5"},
        {"more targets than values",
         "velk p\n\nendpoint invoke Run():\n    memory a U64\n    memory b U64\n    a, b = 1\n", "",
         "p.velk: invalid target: can't assign 1 values to 2 targets at line 6 column 5"},
        {"loop over a number",
         "velk p\n\nendpoint invoke Run(n U64):\n    for i in n:\n        pass\n", "",
         "p.velk: invalid type: For loop is only allowed over arrays, not over u64 at line 4 "
         "column 14"},
        {"two failing statements of one body, in order",
         "velk p\n\nendpoint invoke Run():\n    if true:\n        break\n        continue\n", "",
         "p.velk: control statement used outside of block: break at line 5 column 9\n"
         "p.velk: control statement used outside of block: continue at line 6 column 9"},
        {"a slot borrowed twice",
         "velk p\n\nstate logic:\n    count U64\n\nendpoint deploy Init():\n    pass\n\n"
         "endpoint invoke dynamic Run():\n    mutate c <- p.Logic.count:\n"
         "        mutate d <- p.Logic.count:\n            pass\n",
         "", "p.velk: state slot already borrowed: Logic.p.count at line 11 column 9"},
        {"gather of a primitive",
         "velk p\n\nendpoint invoke Run():\n    memory a U64\n    memory b U64\n"
         "    gather a <- b\n",
         "",
         "p.velk: gather of primitive value is not necessary, use regular assignment operator at "
         "line 6 column 17"},
        {"incrementing a boolean", "velk p\n\nendpoint invoke Run():\n    memory b Bool\n    b++\n",
         "",
         "p.velk: invalid type: ++ can only be used on numeric types, not: bool at line 5 column "
         "5"},
        {"surplus state sources are refused",
         "velk p\n\nstate logic:\n    count U64\n\nendpoint deploy Init():\n    pass\n\n"
         "endpoint invoke dynamic Run():\n    mutate 1, 2 -> p.Logic.count\n",
         "", "p.velk: invalid target: Too many values for 1 state targets at line 10 column 5"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto result = compile(c.source);
        ASSERT_FALSE(result) << "compiled";
        EXPECT_EQ(result.error().message(), c.expected);
    }
}

} // namespace
