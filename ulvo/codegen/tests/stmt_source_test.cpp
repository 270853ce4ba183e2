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
    // The module name p given here, the "velk p" heading of the sources and state paths such as
    // p.Logic.count belong together and have to change together. The version argument ends up
    // under [target.ulvo], so the same source can be compiled for different engine versions.
    store.add("./p/velk.brax", "[velk]\nversion = \"1\"\n[module]\nname = \"p\"\n"
                               "version = \"0.1.0\"\nlicense = []\nrepository = \"\"\n"
                               "authors = []\n[target]\nos = \"velk\"\narch = \"ulvo\"\n"
                               "[target.tamsk]\nformat = \"YAML\"\noutput = \"build\"\n"
                               "[target.ulvo]\nformat = \"BIN\"\nversion = \"" +
                                   version + "\"\n");
    store.add("./p/p.velk", source);
    auto manifest = velkbrax::VelkBrax::read(store, "./p");
    if (!manifest) {
        // The ASSERT macros can't be used in a function that returns a value, so the failure is
        // recorded here and an error is returned as well. Without the record, a broken manifest
        // would reach the caller looking like a refused source.
        ADD_FAILURE() << manifest.error().to_string();
        return tl::unexpected(CodegenError{UlvoError::CompilerError("no manifest")});
    }
    auto files = manifest->velk_files(store);
    if (!files) {
        ADD_FAILURE() << files.error().to_string();
        return tl::unexpected(CodegenError{UlvoError::CompilerError("no sources")});
    }
    UlvoCodegen codegen;
    // The expected listings hold for level 0, and raising it could change them. Some rewrites
    // happen even here: x = x + 1 is expected as INCR, x = x * 1 as no instruction and x = x % 1
    // as ZERO.
    codegen.optimization_level = 0;
    const auto loaded = velkbrax::Project::load(store, *manifest, *files, "");
    return codegen.run(*files, loaded, *manifest);
}

// The mnemonics of the function whose full name ends with the name.
std::string listing(const CodegenResult& result, const std::string& name) {
    for (const auto& [sig, fn] : result.functions.entries) {
        const std::string full = sig.full_name_with_path();
        // The size test comes first because the subtraction would wrap around for a full name
        // shorter than the name. The match is on the ending alone and the first entry wins: "m"
        // would also match a function named Sum that stands earlier, so a test source must avoid
        // such endings.
        if (full.size() >= name.size() &&
            full.compare(full.size() - name.size(), name.size(), name) == 0) {
            std::string out;
            for (const auto& [index, line] : fn.asm_) {
                // Without a space, find gives npos and substr takes the whole line. Operands are
                // dropped, so registers, slots and jump targets are not compared: lines starting
                // with incr and store become "INCR STORE".
                std::string word = line.substr(0, line.find(' '));
                for (auto& ch : word) {
                    // toupper is undefined for negative values other than EOF, and a plain char
                    // may be negative, hence the cast through unsigned char.
                    ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
                }
                out += (out.empty() ? "" : " ") + word;
            }
            return out;
        }
    }
    // A function that isn't found must not give an empty string, because that is the correct
    // listing of a body with no instructions, such as the bare declaration "memory a, b".
    return "<no function " + name + ">";
}

// Plain pointers are enough because these tables hold string literals. A source joined with + is a
// temporary and would leave them dangling; such sources belong in Row, which owns its strings.
struct Case {
    const char* what;
    const char* source;
    const char* function;
    const char* expected;
};

// Rows whose sources are built from shared preambles.
struct Row {
    std::string what;
    std::string source;
    std::string function; // the listed function; empty for a refused body
    std::string want;     // its mnemonics, or the located errors of a refused body
    // Stays the last member, so that rows can leave it out and take the default.
    std::string version = "0.8.3";
};

// A row that doesn't compile ends this helper, because its result has no listing to read, and the
// rows after it are skipped. The caller still goes on to its next statement. A wrong listing is
// recorded and the loop continues with the next row.
void expect_listings(const std::vector<Row>& rows) {
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        auto result = compile(r.source, r.version);
        ASSERT_TRUE(result) << result.error().message();
        EXPECT_EQ(listing(*result, r.function), r.want);
    }
}

// The counterpart for refused sources. A row that compiles ends the helper, since error() must not
// be read from a successful result; a differing message lets the next row run.
void expect_errors(const std::vector<Row>& rows) {
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        auto result = compile(r.source, r.version);
        ASSERT_FALSE(result) << "compiled";
        EXPECT_EQ(result.error().message(), r.want);
    }
}

// The listings share some patterns. Zero is PMAKE, 1 is PMAKE INCR, and larger literals such as 5
// are LDPTR1 LMAKE. An argument is fetched with OBTAIN at its first read and then reused, unless
// that read sits on a path that may be skipped. Jumps load their target with LDPTR1 before JUMP or
// JUMPI and land on a DEST.
TEST(StmtSource, BodiesCompileToTheirInstructions) {
    // The if with else reads: PMAKE for y, OBTAIN for x, PMAKE INCR for 1, GT, then NOT and JUMPI
    // to leave for the else part. The first branch copies 2 and jumps over the second to the last
    // DEST; the other DEST starts the copy of 3. In the loop, continue jumps to the DEST before
    // INCR, so the index still advances, while break jumps to the DEST after the backward jump.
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
        // The right side of && runs only when the left side is true: b, first read there, is
        // read again after it.
        {"an argument read first by a short-circuit side is loaded again after it",
         "velk p\n\nendpoint invoke Run(a Bool, b Bool) -> (x Bool, y Bool):\n    x = a && b\n"
         "    y = a || b\n",
         "Run",
         "PMAKE NOT OBTAIN AND NOT LDPTR1 JUMPI OBTAIN AND DEST YIELD PMAKE OR LDPTR1 JUMPI OBTAIN "
         "OR LDPTR1 JUMPI DEST YIELD"},
        {"loop with break and continue",
         "velk p\n\nendpoint invoke Run(xs []U64):\n    for i, x in xs:\n        if x == 0:\n"
         "            continue\n        break\n",
         "Run",
         "OBTAIN PMAKE SIZE DEST LT NOT LDPTR1 JUMPI GETIDX PMAKE EQ NOT LDPTR1 JUMPI LDPTR1 JUMP "
         "DEST "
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
         "endpoint invoke dynamic Run():\n    mutate seen <- p.Logic.seen:\n        seen[Sender] = "
         "1\n",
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
        // The second case value runs only when the first did not match: y, first read there,
        // is read again after the switch.
        {"an argument read first by a later case value is loaded again after the switch",
         "velk p\n\nendpoint invoke Run(x U64, y U64) -> (r U64):\n    switch x:\n"
         "        case 1:\n            pass\n        case y:\n            pass\n    r = y\n",
         "Run",
         "OBTAIN PMAKE INCR EQ LDPTR1 JUMPI LDPTR1 JUMP DEST LDPTR1 JUMP DEST OBTAIN EQ LDPTR1 "
         "JUMPI LDPTR1 JUMP DEST LDPTR1 JUMP DEST DEST OBTAIN YIELD"},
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
    // The mutate rows differ by type. A U64 slot is opened with LLOAD GATHER and closed with
    // DISPER STORE, while a map slot is edited where it was loaded and needs LLOAD and STORE
    // alone. For a sweep inside an if, a false flag is made before the branch, so that it has a
    // value on both paths; the branch turns it true with PMAKE NOT, and JUMPI then skips DISPER
    // but not STORE.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto result = compile(c.source);
        ASSERT_TRUE(result) << result.error().message();
        // A boolean case such as x > 2 is used directly as the condition, which is why its listing
        // has GT and no EQ, whereas case 1 compares the switched value with EQ.
        EXPECT_EQ(listing(*result, c.function), c.expected);
    }
}

TEST(StmtSource, RefusedBodiesReportLocatedErrors) {
    // The two failing jumps show that a body goes on after a failing statement: both errors
    // appear, in source order, joined by a newline and each with its own file prefix. An if block
    // is no loop, so neither jump finds a target.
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
        // The message is compared in full, location included, so moving a statement in a source by
        // a line or a column means changing its expected text too.
        EXPECT_EQ(result.error().message(), c.expected);
    }
}

// A logic with stored arrays, a stored map of arrays and two counters.
const std::string kStored = "velk p\n\nstate logic:\n    xs []U64\n    ys [][]U64\n"
                            "    m Map[U64][]U64\n    a U64\n    b U64\n\n"
                            "endpoint deploy Init():\n    pass\n\n";

TEST(StmtSource, CollectionEdits) {
    // Supplies f for the row that passes a popend result to a call; the other rows bring their own
    // headings or use kStored.
    const std::string fn = "velk p\n\nfunction f(v U64):\n    pass\n\n";
    // popend costs more when its value is used. For three elements, SIZE gives 3, DECR makes it 2,
    // GETIDX reads element 2 and SHRINK then cuts the array; the read has to come before the cut.
    // As a bare statement, or under sweep, the value is dropped and SHRINK is enough. A disperse
    // append works the other way round: the size taken before GROW is the index of the new
    // element.
    expect_listings({
        {"append to a memory array",
         "velk p\n\nendpoint invoke Run(xs []U64):\n    append(xs, 1)\n", "Run",
         "OBTAIN PMAKE INCR APPEND"},
        {"popend as a statement only shrinks",
         "velk p\n\nendpoint invoke Run(xs []U64):\n    popend(xs)\n", "Run", "OBTAIN SHRINK"},
        {"popend whose value is assigned",
         "velk p\n\nendpoint invoke Run(xs []U64) -> (r U64):\n    r = popend(xs)\n", "Run",
         "OBTAIN SIZE DECR GETIDX SHRINK YIELD"},
        {"popend as the argument of a call statement",
         fn + "endpoint invoke Run(xs []U64):\n    f(v: popend(xs))\n", "Run",
         "CARGS OBTAIN SIZE DECR GETIDX SHRINK SETFLD LDPTR1 CALLC"},
        {"popend appended to another array",
         "velk p\n\nendpoint invoke Run(xs []U64, ys []U64):\n    append(ys, popend(xs))\n", "Run",
         "OBTAIN OBTAIN SIZE DECR GETIDX SHRINK APPEND"},
        {"popend inside a reserved call statement gives its value",
         "velk p\n\nendpoint invoke Run(xs []U64):\n    zornize(popend(xs))\n", "Run",
         "OBTAIN SIZE DECR GETIDX SHRINK ENCODE"},
        {"sweep popend of complex elements",
         "velk p\n\nendpoint invoke Run(xs [][]U64):\n    sweep popend(xs)\n", "Run",
         "OBTAIN SHRINK"},
        {"remove a key", "velk p\n\nendpoint invoke Run(m Map[U64]U64):\n    remove(m, 1)\n", "Run",
         "OBTAIN PMAKE INCR DELKEY"},
        {"sweep remove of a complex value",
         "velk p\n\nendpoint invoke Run(m Map[U64][]U64):\n    sweep remove(m, 1)\n", "Run",
         "OBTAIN PMAKE INCR DELKEY"},
        {"append to an array held in a map writes it back",
         "velk p\n\nendpoint invoke Run(m Map[U64][]U64):\n    append(m[1], 2)\n", "Run",
         "OBTAIN PMAKE INCR GETKEY LDPTR1 LMAKE APPEND SETKEY"},
        {"append to a stored array",
         kStored + "endpoint invoke dynamic Run():\n    mutate xs <- p.Logic.xs:\n"
                   "        append(xs, 1)\n",
         "Run", "LLOAD PMAKE INCR APPEND STORE"},
        {"disperse append of a complex element into a stored array",
         kStored + "endpoint invoke dynamic Run(e []U64):\n    mutate ys <- p.Logic.ys:\n"
                   "        disperse append(ys, e)\n",
         "Run", "LLOAD OBTAIN SIZE GROW GETIDX DISPER SETIDX STORE"},
        {"popend of a stored array, value used",
         kStored + "endpoint invoke dynamic Run() -> (r U64):\n    mutate xs <- p.Logic.xs:\n"
                   "        r = popend(xs)\n",
         "Run", "LLOAD SIZE DECR GETIDX SHRINK YIELD STORE"},
        {"sweep remove from a stored map",
         kStored + "endpoint invoke dynamic Run():\n    mutate m <- p.Logic.m:\n"
                   "        sweep remove(m, 1)\n",
         "Run", "LLOAD PMAKE INCR DELKEY STORE"},
    });
    expect_errors({
        {"append to a fixed array",
         "velk p\n\nendpoint invoke Run():\n    memory a [3]U64\n    append(a, 1)\n", "",
         "p.velk: invalid type: can't append to variable of type: [3]u64 at line 5 column 12"},
        {"append of the wrong type",
         "velk p\n\nendpoint invoke Run(xs []U64, s String):\n    append(xs, s)\n", "",
         "p.velk: invalid type: can't append type 'string' to array of type 'u64' at line 4 column "
         "16"},
        {"popend of a fixed array",
         "velk p\n\nendpoint invoke Run():\n    memory a [3]U64\n    popend(a)\n", "",
         "p.velk: invalid type: Popend can only be used with variables of Varray type, not: [3]u64 "
         "at line 5 column 12"},
        {"popend of complex elements needs sweep",
         "velk p\n\nendpoint invoke Run(xs [][]U64):\n    popend(xs)\n", "",
         "p.velk: invalid type: popping complex type '[]u64' is not allowed due to potential "
         "higher fuel cost, use 'sweep popend' to allow it at line 4 column 12"},
        {"popend with two arguments",
         "velk p\n\nendpoint invoke Run(xs []U64):\n    popend(xs, xs)\n", "",
         "p.velk: invalid argument popend takes 1 argument at line 4 column 5"},
        {"remove from an array", "velk p\n\nendpoint invoke Run(xs []U64):\n    remove(xs, 1)\n",
         "",
         "p.velk: invalid type: only map elements can be removed, can't remove from variable of "
         "type: []u64 at line 4 column 12"},
        {"remove of a complex value needs sweep",
         "velk p\n\nendpoint invoke Run(m Map[U64][]U64):\n    remove(m, 1)\n", "",
         "p.velk: invalid type: removing complex type '[]u64' is not allowed due to potential "
         "higher fuel cost, use 'sweep remove' to allow it at line 4 column 15"},
        {"remove with a key of the wrong type",
         "velk p\n\nendpoint invoke Run(m Map[U64]U64, s String):\n    remove(m, s)\n", "",
         "p.velk: invalid type: can't remove the key of type 'string' from a map with key type "
         "'u64' at line 4 column 15"},
        {"a complex element appended to a stored array without disperse",
         kStored + "endpoint invoke dynamic Run(e []U64):\n    mutate ys <- p.Logic.ys:\n"
                   "        append(ys, e)\n",
         "",
         "p.velk: Can't append a non-dispersable value into stored variable 'ys': use 'disperse "
         "append' statement at line 15 column 20"},
        {"disperse append of a primitive into a stored array",
         kStored + "endpoint invoke dynamic Run():\n    mutate xs <- p.Logic.xs:\n"
                   "        disperse append(xs, 1)\n",
         "",
         "p.velk: disperse is not necessary to append primitive value, use regular append at line "
         "15 column 29"},
        {"sweep of a memory value", "velk p\n\nendpoint invoke Run(xs []U64):\n    sweep(xs)\n", "",
         "p.velk: invalid type: only storable objects can be sweeped at line 4 column 11"},
    });
}

TEST(StmtSource, ClassMethods) {
    const std::string cls =
        "velk p\n\nevent Done:\n    field n U64\n\nclass C:\n    field n U64\n\n";
    const std::string run = "\nendpoint invoke Run():\n    pass\n";
    // Map and class results are made and yielded even though the body is just pass. SETSELF is
    // missing from the last row because nothing was assigned to self; compare the mutate method
    // bump, whose listing ends in SETFLD SETSELF.
    expect_listings({
        {"a map result starts as a made value",
         cls + "    method m() -> (r Map[U64]U64):\n        pass\n" + run, "m",
         "LDPTR1 MAKE YIELD"},
        {"a class result starts as a made value",
         cls + "    method m() -> (r C):\n        pass\n" + run, "m", "LDPTR1 MAKE YIELD"},
        {"a method that only reads self writes nothing back",
         cls + "    method m() -> (r U64):\n        r = self.n\n" + run, "m",
         "GETSELF GETFLD YIELD"},
    });
    // A wrong signature gives one error, at the first offending name: for m(self, p U64) that is
    // self at column 14, and p at column 20 is not mentioned. Statements in a body are treated
    // differently, and the last row expects both of its errors. A method declared without mutate
    // may read self but not assign to its fields.
    expect_errors({
        {"self among the parameters", cls + "    method m(self, x U64):\n        pass\n" + run, "",
         "p.velk: invalid argument 'self' is available in methods without being an argument at "
         "line 9 column 14"},
        {"a parameter named as the module",
         cls + "    method m(x U64, p U64):\n        pass\n" + run, "",
         "p.velk: invalid argument argument name can't be the same as module name at line 9 column "
         "21"},
        {"self first, then a parameter named as the module: self is reported",
         cls + "    method m(self, p U64):\n        pass\n" + run, "",
         "p.velk: invalid argument 'self' is available in methods without being an argument at "
         "line 9 column 14"},
        {"a result named as the module", cls + "    method m() -> (p U64):\n        pass\n" + run,
         "",
         "p.velk: invalid argument return name can't be the same as module name at line 9 column "
         "20"},
        {"an event result outside __event__",
         cls + "    method m() -> (e Done):\n        pass\n" + run, "",
         "p.velk: invalid type: only __event__ method can return event type at line 9 column 20"},
        {"an observe method writing self", cls + "    method m():\n        self.n = 1\n" + run, "",
         "p.velk: invalid target: self is not mutable at line 10 column 9"},
        {"two failing statements of a method body, in order",
         cls + "    method m():\n        break\n        continue\n" + run, "",
         "p.velk: control statement used outside of block: break at line 10 column 9\np.velk: "
         "control statement used outside of block: continue at line 11 column 9"},
    });
}

TEST(StmtSource, EventBuilders) {
    const std::string ev =
        "velk p\n\nevent T:\n    topic from Identifier\n    topic to Identifier\n"
        "    field amount U64\n\nendpoint invoke Run(x Identifier, s String):\n";
    // Completes the sources that go wrong in a declaration and so bring no endpoint of their own.
    const std::string run = "\nendpoint invoke Run():\n    pass\n";
    // Arguments are evaluated and set in the order written: for T{amount: 1, from: x} the PMAKE
    // INCR SETFLD of amount precedes the OBTAIN SETFLD of from, although from has the lower slot.
    // Arguments left out get no SETFLD. Using x for two topics fetches it once and sets it twice.
    // LOGIC ID supplies the logic itself as the target, and both go away when an address is given.
    expect_listings({
        {"named topics fill slots 0 and 1", ev + "    emit T(from: x, to: x)\n", "Run",
         "CARGS OBTAIN SETFLD SETFLD LDPTR1 EVMAKE LOGIC ID EMIT"},
        {"named arguments fill their slots in the order written",
         ev + "    emit T{amount: 1, from: x}\n", "Run",
         "CARGS PMAKE INCR SETFLD OBTAIN SETFLD LDPTR1 EVMAKE LOGIC ID EMIT"},
        {"a positional argument before named ones", ev + "    emit T(Identifier(0), amount: 1)\n",
         "Run", "CARGS PMAKE SETFLD PMAKE INCR SETFLD LDPTR1 EVMAKE LOGIC ID EMIT"},
        {"an event built like a call", ev + "    emit T(from: x)\n", "Run",
         "CARGS OBTAIN SETFLD LDPTR1 EVMAKE LOGIC ID EMIT"},
        {"a string is emitted as an event", ev + "    emit s\n", "Run",
         "OBTAIN EVENT LOGIC ID EMIT"},
        {"an event emitted to an address", ev + "    emit T(from: x) -> x\n", "Run",
         "CARGS OBTAIN SETFLD LDPTR1 EVMAKE EMIT"},
    });
    // Where the error points depends on the check. Too many arguments are reported at the first
    // argument, column 12, and a wrong type at the value, column 18, but an unknown field name is
    // reported at the emit statement, column 5. In the rows about declarations, the line is that
    // of the refused topic or field.
    expect_errors({
        {"too many arguments", ev + "    emit T(x, x, 1, 2)\n", "",
         "p.velk: invalid argument too many fields: event has 3 fields, passed 4 fields at line 9 "
         "column 12"},
        {"a positional argument after a named one", ev + "    emit T(amount: 1, 5)\n", "",
         "p.velk: invalid argument can't mix named and unnamed fields and topics in the event "
         "builder at line 9 column 23"},
        {"an argument of the wrong type", ev + "    emit T(from: s)\n", "",
         "p.velk: invalid type: Event field 'from' is of type 'identifier', value of type 'string' "
         "at line 9 column 18"},
        {"an unknown field name", ev + "    emit T{size: 1}\n", "",
         "p.velk: variable not found: field or topic 'size' not found at line 9 column 5"},
        {"a number is no event", ev + "    emit 5\n", "",
         "p.velk: invalid type: can't emit an event on type 'u64' at line 9 column 10"},
        {"a topic after a field",
         "velk p\n\nevent T:\n    field amount U64\n    topic to Identifier\n" + run, "",
         "p.velk: event error: topic 'to' can't be added after fields at line 5 column 5"},
        {"a field declared twice",
         "velk p\n\nevent T:\n    field amount U64\n    field amount U64\n" + run, "",
         "p.velk: duplicate name: field amount defined twice at line 5 column 5"},
        {"a class field in an event",
         "velk p\n\nclass C:\n    field n U64\n\nevent T:\n    field c C\n" + run, "",
         "p.velk: event error: only primitive types are allowed in events at line 7 column 5"},
    });
}

// Leaving a mutate or observe block early must do what its end would do: DISPER STORE for an
// opened number under mutate, DUMP under observe. That code goes in front of the TERM or JUMP,
// since nothing placed after it would run on that path. The block's normal ending is still emitted
// afterwards, which is why the sequence appears twice in these listings.
TEST(StmtSource, StateLeftByReturnAndLoops) {
    // In the nested row the return closes the outer mutate first and then the inner observe,
    // DISPER STORE DUMP, while the normal ending runs from the inside out, DUMP DISPER STORE. For
    // the return in a branch, take a stored 5: with n = 3 the value becomes 6, is written and
    // saved, and the run ends; with n = 1 the branch is skipped and 5 + 1 + 2 = 8 is saved at the
    // end.
    expect_listings({
        {"return inside an observe inside a mutate writes back and releases both",
         kStored + "endpoint invoke dynamic Run():\n    mutate x <- p.Logic.a:\n"
                   "        observe y <- p.Logic.b:\n            return\n",
         "Run", "LLOAD GATHER LLOAD GATHER DISPER STORE DUMP TERM DUMP DISPER STORE"},
        {"return with a value inside a mutate",
         kStored + "endpoint invoke dynamic Run() -> (r U64):\n    mutate x <- p.Logic.a:\n"
                   "        return (r: x)\n",
         "Run", "LLOAD GATHER YIELD YIELD DISPER STORE TERM DISPER STORE"},
        // The opened value changed before the return is written back by the return itself.
        {"return in a branch of a mutate body writes the changed value back",
         kStored + "endpoint invoke dynamic Run(n U64):\n    mutate x <- p.Logic.a:\n"
                   "        x += 1\n        if n > 1:\n            return\n        x += 2\n",
         "Run",
         "LLOAD GATHER INCR OBTAIN PMAKE INCR GT NOT LDPTR1 JUMPI DISPER STORE TERM DEST LDPTR1 "
         "LMAKE ADD COPY DISPER STORE"},
        {"return after a sweep of the opened value writes nothing back",
         kStored + "endpoint invoke dynamic Run():\n    mutate x <- p.Logic.a:\n"
                   "        sweep(x)\n        return\n",
         "Run", "LLOAD GATHER SWEEP STORE TERM STORE"},
        {"return after a sweep in a branch guards the write-back",
         kStored + "endpoint invoke dynamic Run(n U64):\n    mutate x <- p.Logic.a:\n"
                   "        if n > 1:\n            sweep(x)\n        return\n",
         "Run",
         "LLOAD GATHER PMAKE OBTAIN PMAKE INCR GT NOT LDPTR1 JUMPI SWEEP PMAKE NOT DEST LDPTR1 "
         "JUMPI DISPER DEST STORE TERM LDPTR1 JUMPI DISPER DEST STORE"},
        // A jump out of a mutate or observe block leaves its state as the block's end would.
        {"break inside a mutate block writes back and saves before the jump",
         kStored + "endpoint invoke dynamic Run(xs []U64):\n    for i in xs:\n"
                   "        mutate x <- p.Logic.a:\n            x += 1\n            break\n",
         "Run",
         "OBTAIN PMAKE SIZE DEST LT NOT LDPTR1 JUMPI LLOAD GATHER INCR DISPER STORE LDPTR1 JUMP "
         "DISPER STORE DEST INCR LDPTR1 JUMP DEST SWAP SWAP SWAP SWAP SWAP"},
        {"continue inside an observe block releases it before the jump",
         kStored + "endpoint static Run(xs []U64):\n    for i in xs:\n"
                   "        observe x <- p.Logic.a:\n            continue\n",
         "Run",
         "OBTAIN PMAKE SIZE DEST LT NOT LDPTR1 JUMPI LLOAD GATHER DUMP LDPTR1 JUMP DUMP DEST INCR "
         "LDPTR1 JUMP DEST SWAP SWAP SWAP SWAP SWAP"},
        {"a loop over a stored array",
         kStored + "endpoint static Run():\n    memory t U64\n    observe xs <- p.Logic.xs:\n"
                   "        for i, x in xs:\n            t += x\n",
         "Run",
         "PMAKE LLOAD PMAKE SIZE DEST LT NOT LDPTR1 JUMPI GETIDX ADD COPY DEST INCR LDPTR1 JUMP "
         "DEST SWAP SWAP SWAP SWAP SWAP SWAP SWAP SWAP DUMP"},
        {"a loop over a stored array of arrays reads stored elements",
         kStored + "endpoint static Run():\n    memory t U64\n    observe ys <- p.Logic.ys:\n"
                   "        for i, y in ys:\n            t += len(y)\n",
         "Run",
         "PMAKE LLOAD PMAKE SIZE DEST LT NOT LDPTR1 JUMPI GETIDX SIZE ADD COPY DEST INCR LDPTR1 "
         "JUMP DEST SWAP SWAP SWAP SWAP SWAP SWAP SWAP SWAP DUMP"},
    });
}

TEST(StmtSource, InterfaceState) {
    const std::string iface =
        "velk p\n\ninterface W:\n    state logic:\n        balance U64\n"
        "    state actor:\n        seen U64\n    endpoint:\n        Ping()\n\n";
    // W(id) compiles to OBTAIN ORIGIN LDPTR1 XBIND, and the bound value is what the state is then
    // read through. Logic state uses XLLOAD in place of the LLOAD seen for the module's own state;
    // actor state uses XALOAD and needs another ORIGIN before it, for Sender. The last field sets
    // the engine version to 0.7.1, and a row without it would compile for the default.
    expect_listings({
        {"observe of another logic's state",
         iface + "endpoint static Run(id Identifier) -> (n U64):\n    memory w = W(id)\n"
                 "    observe n <- w.Logic.balance\n",
         "Run", "OBTAIN ORIGIN LDPTR1 XBIND COPY XLLOAD YIELD DUMP", "0.7.1"},
        {"observe of an actor's state kept by another logic",
         iface + "endpoint static Run(id Identifier) -> (n U64):\n    memory w = W(id)\n"
                 "    observe n <- w.Sender.seen\n",
         "Run", "OBTAIN ORIGIN LDPTR1 XBIND COPY ORIGIN XALOAD YIELD DUMP", "0.7.1"},
        {"a return inside an interface observe releases it",
         iface + "endpoint static Run(id Identifier) -> (n U64):\n    memory w = W(id)\n"
                 "    observe b <- w.Logic.balance:\n        return (n: b)\n",
         "Run", "OBTAIN ORIGIN LDPTR1 XBIND COPY XLLOAD GATHER YIELD YIELD DUMP TERM DUMP",
         "0.7.1"},
    });
    // Interface state can be observed but not mutated, and the error points at w, column 17, not
    // at the statement. In the second row id is a plain identifier that was not bound through
    // W(id), so it can't stand in front of .Logic.
    expect_errors({
        {"interface state is never mutated",
         iface + "endpoint invoke dynamic Run(id Identifier):\n    memory w = W(id)\n"
                 "    mutate b <- w.Logic.balance:\n        b++\n",
         "", "p.velk: interface 1 is not mutable at line 13 column 17", "0.7.1"},
        {"a state logic name that is no interface",
         iface + "endpoint static Run(id Identifier) -> (n U64):\n"
                 "    observe n <- id.Logic.balance\n",
         "",
         "p.velk: type mismatch: expected bound interface, passed identifier at line 12 column 18",
         "0.7.1"},
    });
}

TEST(StmtSource, UnnamedParameters) {
    expect_errors({
        {"a parameter after one named _",
         "velk p\n\nendpoint invoke Run(_ U64, b U64) -> (r U64):\n    r = b\n", "",
         "p.velk: compiler error: argument b has no position: a declaration before it names no "
         "variable at line 4 column 5"},
        {"a result after one named _",
         "velk p\n\nendpoint invoke Run(b U64) -> (_ U64, r U64):\n    r = b\n", "",
         "p.velk: compiler error: result r has no position: a declaration before it names no "
         "variable at line 4 column 5"},
    });
}

} // namespace
