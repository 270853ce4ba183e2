#include <map>
#include <mutex>
#include <optional>
#include <set>

#include <gtest/gtest.h>
#include <spdlog/sinks/ringbuffer_sink.h>
#include <spdlog/spdlog.h>

#include "compiler/velkbrax/rw/memory_rw.h"
#include "support/log/log.h"
#include "ulvo/codegen/driver/driver.h"

using namespace ulvo;
using namespace ulvo::codegen;
namespace ast = velk::ast;

namespace {

// The package sources of the fixture, by their text; stands in for the front end.
std::map<std::string, ast::VelkFile>& parsed() {
    static std::map<std::string, ast::VelkFile> files;
    return files;
}

// How often each source was parsed.
std::map<std::string, int>& parses() {
    static std::map<std::string, int> counts;
    return counts;
}

tl::expected<ast::VelkFile, ast::LexicalError> fake_parse(std::string_view text) {
    ++parses()[std::string(text)];
    return parsed().at(std::string(text));
}

ast::Location loc(std::uint32_t row) {
    return ast::Location(row, 1);
}

ast::Stmt imports(std::vector<std::string> paths) {
    ast::StmtKind::Imports list;
    for (auto& p : paths) {
        list.body.push_back(
            ast::Stmt{loc(1), loc(1), ast::StmtKind::ImportedPackage{std::nullopt, p}});
    }
    return ast::Stmt{loc(1), loc(1), std::move(list)};
}

ast::Stmt constant(std::string name, std::string value, std::uint32_t row) {
    return ast::Stmt{
        loc(row), loc(row),
        ast::StmtKind::ConstantDef{
            ast::Expr{loc(row), loc(row), ast::ExprKind::from(name)}, true,
            ast::VarType(ast::VarType::Atomic{ScopedIdent::from("U64")}),
            ast::Expr{loc(row), loc(row),
                      ast::ExprKind::Constant{ast::Constant::Number{std::move(value)}}}}};
}

ast::Stmt endpoint(std::string name, ast::StmtList body) {
    ast::StmtKind::FunctionDef def;
    def.name = std::move(name);
    def.is_endpoint = true;
    def.qualifier = ast::EndpointQualifier::Invoke;
    def.body = std::move(body);
    return ast::Stmt{loc(5), loc(6), std::move(def)};
}

// A declaration of a u64 variable named after the row: one PMAKE.
ast::Stmt declaration(std::uint32_t row) {
    ast::StmtKind::Var v;
    v.names = {"v" + std::to_string(row)};
    v.var_type = ast::VarType::Atomic{ScopedIdent::from("U64")};
    return ast::Stmt{loc(row), loc(row), std::move(v)};
}

struct Fixture {
    velkbrax::VelkbraxMemoryRW store;
    velkbrax::VelkBrax root;
    std::vector<ast::VelkFile> root_files;
    UlvoCodegen codegen;

    // The project of the root with these files, its sources read by the fixture's parser.
    velkbrax::Project load(const std::vector<ast::VelkFile>& files) {
        return velkbrax::Project::load(store, root, files, "/std/", fake_parse);
    }

    void package(const std::string& name, std::vector<std::string> deps, ast::StmtList extra = {}) {
        store.add("./" + name + "/velk.brax", "[velk]\nversion = \"1\"\n[package]\nname = \"" +
                                                  name +
                                                  "\"\nversion = \"1.0\"\nlicense = []\n"
                                                  "repository = \"\"\nauthors = []\n");
        std::string text = "velk package " + name + "\n// fixture\n";
        ast::VelkFile file;
        file.module = name;
        file.file_name = name + ".velk";
        file.qualifier = ast::VelkQualifier::Package;
        if (!deps.empty()) {
            file.body.push_back(imports(std::move(deps)));
        }
        for (auto& s : extra) {
            file.body.push_back(std::move(s));
        }
        parsed()[text] = file;
        store.add("./" + name + "/" + name + ".velk", text);
    }

    Fixture() {
        codegen.optimization_level = 0;
        package("c", {}, [] {
            ast::StmtList l;
            l.push_back(constant("K", "5", 2));
            return l;
        }());
        package("a", {"./c"});
        package("b", {"./c"});
        store.add("./root/velk.brax", "[velk]\nversion = \"1\"\n[module]\nname = \"root\"\n"
                                      "version = \"2.0\"\nlicense = []\nrepository = \"\"\n"
                                      "authors = []\n");
        root = *velkbrax::VelkBrax::read(store, "./root");
        ast::VelkFile file;
        file.module = "root";
        file.file_name = "root.velk";
        file.body.push_back(imports({"./a", "./b"}));
        // Equal in value to the package's constant: it must get an entry of its own.
        file.body.push_back(constant("MINE", "5", 3));
        ast::StmtList body;
        body.push_back(declaration(7));
        body.push_back(declaration(8));
        file.body.push_back(endpoint("run", std::move(body)));
        root_files.push_back(std::move(file));
    }
};

} // namespace

TEST(Driver, PackagesDependenciesFirstEachCompiledOnce) {
    Fixture fx;
    auto first = fx.codegen.module(fx.root_files, fx.load(fx.root_files), false, fx.root, nullptr);
    ASSERT_TRUE(first) << first.error().message();
    const velkbrax::Project tree_project = fx.load(fx.root_files);
    ASSERT_TRUE(first->build_dependency_graph(tree_project, fx.codegen.declarer(tree_project)));
    std::vector<std::string> order;
    for (const auto& [node, again] : first->traverse()) {
        const auto& pm = first->dependency_graph->nodes[node].package;
        order.push_back((pm.package ? pm.package->name : "root") + (again ? " again" : ""));
    }
    EXPECT_EQ(order, (std::vector<std::string>{"c", "a", "c again", "b", "root"}));

    auto log = velk::log::logger("ulvo_codegen::compiler");
    auto sink = std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(64);
    log->sinks().push_back(sink);
    auto level = log->level();
    log->set_level(spdlog::level::info);
    fx.store.set_current_dir("./somewhere");
    parses().clear();
    const velkbrax::Project project = fx.load(fx.root_files);
    EXPECT_EQ(fx.store.current_dir(), "./somewhere");
    // Each package's sources are read and parsed once, though the compile meets c twice.
    EXPECT_EQ(parses().size(), 3u);
    for (const auto& [text, count] : parses()) {
        EXPECT_EQ(count, 1) << text;
    }
    auto result = fx.codegen.run(fx.root_files, project, fx.root);
    log->set_level(level);
    log->sinks().pop_back();
    ASSERT_TRUE(result) << result.error().message();
    EXPECT_EQ(parses().size(), 3u);

    int skipping = 0, compiling = 0;
    for (const auto& line : sink->last_formatted()) {
        skipping += line.find("Skipping package c:1.0") != std::string::npos;
        compiling += line.find("Compiling package") != std::string::npos;
    }
    EXPECT_EQ(skipping, 1);
    EXPECT_EQ(compiling, 3);

    // The result of the fixture, field by field.
    EXPECT_EQ(result->module, "root");
    ASSERT_NE(result->files, nullptr);
    EXPECT_EQ(result->files->size(), 1u);
    ASSERT_EQ(result->functions.entries.size(), 1u);
    const auto& [sig, fn] = result->functions.entries[0];
    EXPECT_EQ(sig.full_name_with_path(), "./root://run");
    EXPECT_EQ(sig.qualifier, ast::EndpointQualifier::Invoke);
    EXPECT_EQ(fn.asm_.size(), 2u);
    EXPECT_EQ(fn.instructions.size(), 2u);
    EXPECT_FALSE(fn.bytecode.empty());
    EXPECT_TRUE(result->states.empty());
    ASSERT_EQ(result->constants.size(), 2u);
    EXPECT_EQ(result->constants.at(0), (std::pair<std::string, std::string>{"u64", "0x0305"}));
    EXPECT_EQ(result->constants.at(1), result->constants.at(0));
    EXPECT_TRUE(result->classes.empty());
    EXPECT_TRUE(result->externs.empty());
    EXPECT_FALSE(result->is_asset);
}

// A run that gives the tree back early, with the fingerprint made beside it or not, gives all
// that a run keeping the tree gives, but the files.
TEST(Driver, TheTreeGivenBackEarlyChangesNothingElse) {
    Fixture fx;
    const velkbrax::Project project = fx.load(fx.root_files);
    auto kept = fx.codegen.run(fx.root_files, project, fx.root);
    ASSERT_TRUE(kept) << kept.error().message();
    auto log = velk::log::logger("ulvo_codegen::compiler");
    const auto level = log->level();
    for (auto during : {spdlog::level::off, spdlog::level::info}) {
        log->set_level(during);
        UlvoCodegen codegen = fx.codegen;
        codegen.keep_files = false;
        auto given = codegen.run(fx.root_files, project, fx.root);
        ASSERT_TRUE(given) << given.error().message();
        EXPECT_EQ(given->files, nullptr);
        EXPECT_EQ(given->module, kept->module);
        EXPECT_EQ(given->functions, kept->functions);
        EXPECT_EQ(given->dependencies, kept->dependencies);
        EXPECT_EQ(given->constants, kept->constants);
        EXPECT_EQ(given->typedefs, kept->typedefs);
        EXPECT_EQ(given->classes, kept->classes);
        EXPECT_EQ(given->events, kept->events);
        EXPECT_EQ(given->externs, kept->externs);
        EXPECT_EQ(given->states, kept->states);
        EXPECT_EQ(given->is_asset, kept->is_asset);
    }
    log->set_level(level);
}

// Two folders holding the same package source share a fingerprint; each is compiled.
TEST(Driver, AnEqualFingerprintFromAnotherFolderIsCompiled) {
    Fixture fx;
    for (const char* name : {"velk.brax", "c.velk"}) {
        fx.store.add(std::string("./d/") + name,
                     fx.store.files().at(velkbrax::memory_path(std::string("./c/") + name)));
    }
    auto files = fx.root_files;
    files[0].body[0] = imports({"./a", "./b", "./d"});

    auto log = velk::log::logger("ulvo_codegen::compiler");
    auto sink = std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(64);
    log->sinks().push_back(sink);
    auto level = log->level();
    log->set_level(spdlog::level::info);
    auto result = fx.codegen.run(files, fx.load(files), fx.root);
    log->set_level(level);
    log->sinks().pop_back();
    ASSERT_TRUE(result) << result.error().message();
    std::vector<std::string> compiled;
    int skipping = 0;
    for (const auto& line : sink->last_formatted()) {
        if (auto at = line.find("Compiling package "); at != std::string::npos) {
            compiled.push_back(line.substr(at + 18, line.find(" with") - at - 18));
        }
        skipping += line.find("Skipping package") != std::string::npos;
    }
    EXPECT_EQ(compiled,
              (std::vector<std::string>{"c:1.0 from ./c/velk.brax", "a:1.0 from ./a/velk.brax",
                                        "b:1.0 from ./b/velk.brax", "c:1.0 from ./d/velk.brax"}));
    EXPECT_EQ(skipping, 1);
}

TEST(Driver, CyclesAreRefusedWithTheChain) {
    Fixture fx;
    fx.package("a", {"./b"});
    fx.package("b", {"./a"});
    auto result = fx.codegen.run(fx.root_files, fx.load(fx.root_files), fx.root);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message(),
              "import error: cyclic dependency: ./a depends on ./b/, that in turns depends on ./a");
}

namespace {

const std::string kMeta = "\nversion = \"1.0\"\nlicense = []\nrepository = \"\"\nauthors = []\n";

// A project of velk sources in a memory store: the module "app" in ./app and packages beside
// it, each in the folder of its name.
struct SourceProject {
    velkbrax::VelkbraxMemoryRW store;

    void package(const std::string& name, const std::string& body) {
        store.add("./" + name + "/velk.brax",
                  "[velk]\nversion = \"1\"\n[package]\nname = \"" + name + "\"" + kMeta);
        store.add("./" + name + "/" + name + ".velk", "velk package " + name + "\n\n" + body);
    }
    // The module's source, its manifest and the loaded project.
    struct Loaded {
        velkbrax::VelkBrax manifest;
        std::vector<ast::VelkFile> files;
        velkbrax::Project project;
    };
    Loaded load(const std::string& body) {
        store.add("./app/velk.brax", "[velk]\nversion = \"1\"\n[module]\nname = \"app\"" + kMeta);
        store.add("./app/app.velk", "velk app\n\n" + body);
        auto manifest = velkbrax::VelkBrax::read(store, "./app");
        EXPECT_TRUE(manifest);
        auto files = manifest->velk_files(store);
        EXPECT_TRUE(files);
        auto project = velkbrax::Project::load(store, *manifest, *files, "/std/");
        return Loaded{*manifest, std::move(*files), std::move(project)};
    }
};

std::string import_lines(const std::vector<std::string>& names) {
    std::string out = "imports:\n";
    for (const auto& n : names) {
        out += "    \"./" + n + "\"\n";
    }
    return out + "\n";
}

// The lines the compiler logs at the info level while `run` runs.
template <class Run> std::vector<std::string> info_lines(Run&& run) {
    auto log = velk::log::logger("ulvo_codegen::compiler");
    auto sink = std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(1024);
    log->sinks().push_back(sink);
    const auto level = log->level();
    log->set_level(spdlog::level::info);
    run();
    log->set_level(level);
    log->sinks().pop_back();
    return sink->last_formatted();
}

// The loaded project compiled with the compiler's log at `level`, its lines dropped.
tl::expected<CodegenResult, CodegenError> run_logged(const SourceProject::Loaded& loaded,
                                                     spdlog::level::level_enum level,
                                                     bool keep_files = true) {
    auto log = velk::log::logger("ulvo_codegen::compiler");
    const auto before = log->level();
    const auto sinks = log->sinks();
    log->sinks() = {std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(1)};
    log->set_level(level);
    UlvoCodegen codegen;
    codegen.keep_files = keep_files;
    auto result = codegen.run(loaded.files, loaded.project, loaded.manifest);
    log->set_level(before);
    log->sinks() = sinks;
    return result;
}

} // namespace

// Packages that import the two before them, one of them twice, reach the first packages along
// many paths: each package is declared, read and compiled once all the same, dependencies
// first, and each import line that reaches a package again logs one line.
TEST(Driver, EachPackageOnceHoweverManyImportLinesReachIt) {
    SourceProject p;
    constexpr int kChain = 12;
    int import_count = 0;
    for (int k = 0; k < kChain; ++k) {
        std::vector<std::string> deps;
        if (k >= 1) {
            deps = {"q" + std::to_string(k - 1), "q" + std::to_string(k - 1)};
        }
        if (k >= 2) {
            deps.push_back("q" + std::to_string(k - 2));
        }
        import_count += static_cast<int>(deps.size());
        p.package("q" + std::to_string(k),
                  (deps.empty() ? "" : import_lines(deps)) + "pub function f" + std::to_string(k) +
                      "(a U64) -> (r U64):\n    r = a + " + std::to_string(k + 2) + "\n");
    }
    const std::vector<std::string> root_deps{"q11", "q3"};
    import_count += 2;
    auto loaded = p.load(import_lines(root_deps) +
                         "endpoint pure Run(a U64) -> (r U64):\n    r = q11::f11(a: a)\n");
    UlvoCodegen codegen;
    auto first = codegen.module(loaded.files, loaded.project, false, loaded.manifest, nullptr);
    ASSERT_TRUE(first) << first.error().message();
    std::map<std::string, int> declared;
    const DeclareModule declare = codegen.declarer(loaded.project);
    const DeclareModule counting = [&](SharedFiles files, const velkbrax::VelkBrax& manifest,
                                       bool skip_imports) {
        ++declared[manifest.file_path];
        return declare(std::move(files), manifest, skip_imports);
    };
    ASSERT_TRUE(first->build_dependency_graph(loaded.project, counting));
    EXPECT_EQ(declared.size(), static_cast<std::size_t>(kChain));
    for (const auto& [path, count] : declared) {
        EXPECT_EQ(count, 1) << path;
    }
    // One visit an import line, and the root's.
    const auto visits = first->traverse();
    EXPECT_EQ(visits.size(), static_cast<std::size_t>(import_count + 1));

    std::vector<std::string> compiled;
    int skipped = 0;
    std::optional<tl::expected<CodegenResult, CodegenError>> result;
    for (const auto& line : info_lines(
             [&] { result.emplace(codegen.run(loaded.files, loaded.project, loaded.manifest)); })) {
        if (auto at = line.find("Compiling package "); at != std::string::npos) {
            compiled.push_back(line.substr(at + 18, line.find(':', at) - at - 18));
        }
        skipped += line.find("Skipping package") != std::string::npos;
    }
    ASSERT_TRUE(*result) << (*result).error().message();
    std::vector<std::string> chain;
    for (int k = 0; k < kChain; ++k) {
        chain.push_back("q" + std::to_string(k));
    }
    EXPECT_EQ(compiled, chain);
    EXPECT_EQ(skipped, import_count - kChain);
}

// A package hands on what it received with its own symbols; a module that receives them all
// takes each entity in once: type definitions do not multiply along a chain of packages. A
// package takes in the functions of the packages it imports only, when it imports them; the
// table kept in full where it is logged, taken in whole, gives the same result, method
// numbers of classes of one name in several packages among it.
TEST(Driver, WhatPackagesHandOnAgainIsTakenInOnce) {
    SourceProject p;
    constexpr int kChain = 6;
    for (int k = 0; k < kChain; ++k) {
        const std::string n = std::to_string(k);
        std::string body = k == 0 ? "" : import_lines({"c" + std::to_string(k - 1)});
        body += "pub const K" + n + " U64 = " + std::to_string(100 + k) + "\n\n";
        // Every package has an Item; the later ones' have more methods.
        body += "pub class Item:\n    field count U64\n\n";
        for (int m = 0; m <= k; ++m) {
            body += "    method Total" + std::to_string(m) + "() -> (s U64):\n";
            body += "        s = self.count + " + n + "\n\n";
        }
        body += "pub function f" + n + "(a U64) -> (r U64):\n";
        body += "    memory s U64 = a\n    for i in range(a):\n        s += i * K" + n + "\n";
        body += k == 0 ? "    r = s\n"
                       : "    memory it c" + std::to_string(k - 1) + "::Item = c" +
                             std::to_string(k - 1) + "::Item{count: s}\n" + "    r = c" +
                             std::to_string(k - 1) + "::f" + std::to_string(k - 1) +
                             "(a: ((s) <- it.Total0()))\n";
        p.package("c" + n, body);
    }
    auto loaded = p.load(import_lines({"c5", "c2"}) +
                         "endpoint pure Run(a U64) -> (r U64):\n    memory k U64 = c2::K2\n"
                         "    r = c5::f5(a: a + k)\n");
    auto compile = [&](spdlog::level::level_enum level) { return run_logged(loaded, level); };
    auto short_table = compile(spdlog::level::off);
    ASSERT_TRUE(short_table) << short_table.error().message();
    // One []U64 of all the packages' loops and results.
    EXPECT_EQ(short_table->typedefs.size(), 1u);
    EXPECT_EQ(short_table->classes.size(), static_cast<std::size_t>(kChain));
    // k + 1 methods and a function of package k, and the endpoint.
    EXPECT_EQ(short_table->functions.entries.size(),
              static_cast<std::size_t>(kChain * (kChain + 1) / 2 + kChain + 1));
    auto full_table = compile(spdlog::level::trace);
    ASSERT_TRUE(full_table) << full_table.error().message();
    EXPECT_EQ(full_table->functions, short_table->functions);
    EXPECT_EQ(full_table->constants, short_table->constants);
    EXPECT_EQ(full_table->typedefs, short_table->typedefs);
    EXPECT_EQ(full_table->classes, short_table->classes);
    EXPECT_EQ(full_table->dependencies, short_table->dependencies);
}

// The constants of array and map literals outlive what they were read from: a package's files,
// given back once it is compiled, and the copies of a call that a statement compiles in place
// of the call as written. They give what the same literals give bound to variables first, and
// are shown where the symbols are logged.
TEST(Driver, LiteralConstantsOutliveTheTreesTheyWereReadFrom) {
    const std::string package =
        "pub function Sum(a [2]U64) -> (s U64):\n    s = a[0] + a[1]\n\n"
        "pub function Product(a [2]U64) -> (t U64):\n    t = a[0] * a[1]\n\n"
        "pub function Picked() -> (p U64):\n"
        "    memory m Map[String]U64 = Map[String]U64{\"a\": 7, \"b\": 8}\n    p = m[\"b\"]\n\n";
    const std::string acc = "class Acc:\n    field n U64\n\n"
                            "    method mutate Add(a [2]U64):\n        self.n += a[0] + a[1]\n\n";
    const std::string in_calls = "endpoint pure Run(x U64) -> (r U64):\n"
                                 "    memory s U64 = lits::Sum(a: [2]U64{1, 2})\n"
                                 "    memory t U64 = x\n"
                                 "    t = lits::Product(a: [2]U64{3, 4})\n"
                                 "    memory acc Acc = Acc{n: x}\n"
                                 "    acc.Add(a: [2]U64{5, 6})\n"
                                 "    memory p U64 = lits::Picked()\n"
                                 "    r = s + t + acc.n + p\n";
    const std::string bound = "endpoint pure Run(x U64) -> (r U64):\n"
                              "    memory a [2]U64 = [2]U64{1, 2}\n"
                              "    memory b [2]U64 = [2]U64{3, 4}\n"
                              "    memory c [2]U64 = [2]U64{5, 6}\n"
                              "    memory s U64 = lits::Sum(a: a)\n"
                              "    memory t U64 = x\n"
                              "    t = lits::Product(a: b)\n"
                              "    memory acc Acc = Acc{n: x}\n"
                              "    acc.Add(a: c)\n"
                              "    memory p U64 = lits::Picked()\n"
                              "    r = s + t + acc.n + p\n";
    auto constants = [&](const std::string& run, spdlog::level::level_enum level) {
        SourceProject p;
        p.package("lits", package);
        auto result = run_logged(p.load(import_lines({"lits"}) + acc + run), level, false);
        std::multiset<std::pair<std::string, std::string>> out;
        EXPECT_TRUE(result) << result.error().message();
        if (result) {
            for (const auto& [id, constant] : result->constants) {
                out.insert(constant);
            }
        }
        return out;
    };
    const auto expected = constants(bound, spdlog::level::off);
    // The three arrays, the package's map and the key it reads.
    EXPECT_EQ(expected.size(), 5u);
    EXPECT_EQ(constants(in_calls, spdlog::level::off), expected);
    EXPECT_EQ(constants(in_calls, spdlog::level::trace), expected);
}

TEST(Driver, ModuleLevelRefusals) {
    Fixture fx;
    const std::vector<velk::ast::VelkFile> sources{};
    EXPECT_EQ(fx.codegen.run(sources, fx.load(sources), fx.root).error().message(),
              "no source files to compile");

    auto no_endpoint = fx.root_files;
    no_endpoint[0].body.pop_back();
    EXPECT_EQ(fx.codegen.run(no_endpoint, fx.load(no_endpoint), fx.root).error().message(),
              "invalid module: no endpoints in module");

    auto marked = fx.root_files;
    marked[0].qualifier = ast::VelkQualifier::Package;
    EXPECT_EQ(fx.codegen.run(marked, fx.load(marked), fx.root).error().message(),
              "invalid module: 'root.velk' is marked as a package file");

    // A statement kind without a compiler is refused at its place, and every one is reported.
    auto unknown = fx.root_files;
    auto& body = unknown[0].body.back().node.get<ast::StmtKind::FunctionDef>()->body;
    body.push_back(ast::Stmt{loc(9), loc(9), ast::StmtKind::Break{}});
    body.push_back(ast::Stmt{loc(10), loc(10), ast::StmtKind::Continue{}});
    auto failed = fx.codegen.run(unknown, fx.load(unknown), fx.root);
    ASSERT_FALSE(failed);
    const auto& errors = std::get<LocatedErrors>(failed.error().value);
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_EQ(errors.errors[0].location, loc(9));
    EXPECT_EQ(errors.errors[1].file_name, "root.velk");

    // Where the compile's stack cannot be had, it is refused with the reason, not run on a
    // stack too small for the trees the parser takes.
    UlvoCodegen roomless = fx.codegen;
    roomless.stack_bytes = std::size_t{1} << 50;
    auto refused = roomless.run(fx.root_files, fx.load(fx.root_files), fx.root);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message().rfind(
                  "compiler error: no thread with a stack of 1073741824 MB: ", 0),
              0u)
        << refused.error().message();
}

TEST(Driver, ImportPathsStayInsideTheStandardFolder) {
    Fixture fx;
    for (const char* bad : {"lib/../../x", "/etc/pkg", "x/.."}) {
        auto files = fx.root_files;
        files[0].body[0] = imports({bad});
        auto result = fx.codegen.module(files, fx.load(files), false, fx.root, nullptr);
        ASSERT_FALSE(result) << bad;
        EXPECT_NE(result.error().message().find("leaves the standard packages folder"),
                  std::string::npos)
            << result.error().message();
    }
}

TEST(Driver, AnAliasEqualToAnEarlierNameIsADuplicate) {
    Fixture fx;
    auto files = fx.root_files;
    auto& list = std::get<ast::StmtKind::Imports>(files[0].body[0].node.value).body;
    list.push_back(ast::Stmt{loc(2), loc(2), ast::StmtKind::ImportedPackage{"a", "./b"}});
    auto result = fx.codegen.module(files, fx.load(files), false, fx.root, nullptr);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().errors.at(0).error.message(), "duplicate import: 'a'");
    EXPECT_EQ(result.error().errors.at(0).location, loc(2));
}

// The first build of a module, before any package is compiled, only declares: the classes of
// its imports are not known yet, so declared types naming them are checked by the later build.
TEST(Driver, DeclarationsMayNamePackageClasses) {
    const std::string meta = "\nversion = \"1.0\"\nlicense = []\nrepository = \"\"\nauthors = []\n";
    auto compile = [&](const std::string& definitions) {
        velkbrax::VelkbraxMemoryRW store;
        store.add("./pk/velk.brax", "[velk]\nversion = \"1\"\n[package]\nname = \"pk\"" + meta);
        store.add("./pk/pk.velk", "velk package pk\n\npub class Point:\n    field x U64\n");
        store.add("./app/velk.brax", "[velk]\nversion = \"1\"\n[module]\nname = \"app\"" + meta);
        store.add("./app/app.velk", "velk app\n\nimports:\n    \"./pk\"\n\n" + definitions +
                                        "\nendpoint deploy Init():\n    pass\n");
        auto manifest = velkbrax::VelkBrax::read(store, "./app");
        EXPECT_TRUE(manifest);
        auto files = manifest->velk_files(store);
        EXPECT_TRUE(files);
        UlvoCodegen codegen;
        const auto loaded = velkbrax::Project::load(store, *manifest, *files, "/std/");
        auto result = codegen.run(*files, loaded, *manifest);
        return result ? std::string("ok") : result.error().message();
    };
    struct Case {
        const char* definitions;
        const char* expected;
    };
    for (const Case& c : {
             Case{"class Line:\n    field a pk::Point\n    field b []pk::Point\n"
                  "    method m(p pk::Point, q Map[U64]pk::Point) -> (r U64):\n        r = 1\n",
                  "ok"},
             Case{"function f(ps []pk::Point) -> (p pk::Point, qs []pk::Point):\n    pass\n", "ok"},
             // What does not resolve once the package is compiled is still refused.
             Case{"class Line:\n    field a pk::Nope\n",
                  "app.velk: class error: class not found ScopedIdent { name: \"Nope\", scope: "
                  "Scope(Some(\"./pk\")) } at line 7 column 5"},
             Case{"class Line:\n    field a U64\n    method m(p []pk::Nope):\n        pass\n",
                  "app.velk: invalid type: pk::Nope at line 8 column 5"},
             Case{"function f(ps []pk::Nope):\n    pass\n",
                  "app.velk: invalid type: []Nope at line 6 column 1"},
         }) {
        SCOPED_TRACE(c.definitions);
        EXPECT_EQ(compile(c.definitions), c.expected);
    }
}

// Takes a copy of each function's code in the forms it is set to ask for.
class CopyingTaker final : public CodeTaker {
public:
    explicit CopyingTaker(CodeForms forms) : forms_(forms) {}
    CodeForms forms() const override { return forms_; }
    void begin(const CodegenResult& frame) override {
        taken.assign(frame.functions.entries.size(), std::nullopt);
    }
    void take(std::size_t k, CompiledFunction&& code) override {
        const std::lock_guard lock(mutex_);
        taken.at(k).emplace(code);
    }

    std::vector<std::optional<CompiledFunction>> taken;

private:
    CodeForms forms_;
    std::mutex mutex_;
};

// A module of many functions is placed, optimized and encoded on several threads when the
// allocation is not traced, and on this one when it is: both give the same code, and the first
// failing function in order is the one reported. A code taker takes that code too, in the forms
// it asks for alone, though each thread makes one function's code in the room of the one before,
// longer and shorter.
TEST(Driver, FunctionsSharedOutAmongThreadsGiveWhatOneThreadGives) {
    const std::string meta = "\nversion = \"1.0\"\nlicense = []\nrepository = \"\"\nauthors = []\n";
    auto source = [](std::set<int> crowded) {
        std::string text = "velk app\n\n";
        for (int u = 0; u < 80; ++u) {
            const std::string n = std::to_string(u), k = std::to_string(u % 9 + 2);
            text += "function Calc" + n + "(a U64, b U64) -> (r U64):\n";
            text += "    memory s U64 = a * " + k + " + b\n";
            // More registers than a function may use.
            for (int v = 0; crowded.contains(u) && v < 300; ++v)
                text += "    memory v" + std::to_string(v) + " U64 = a + " + k + "\n";
            text += "    for i in range(b):\n        if i % 2 == 0:\n            s += i * " + k +
                    "\n        else:\n            s -= 1\n    r = s / 2 + a\n\n";
            text += "endpoint pure Run" + n + "(a U64, b U64) -> (r U64):\n";
            text += "    r = ((r) <- Calc" + n + "(a: a, b: b)) + " + k + "\n\n";
        }
        return text;
    };
    auto compile = [&](const std::string& text, std::uint8_t level, bool traced,
                       bool keep_files = true, CodeTaker* taker = nullptr) {
        velkbrax::VelkbraxMemoryRW store;
        store.add("./app/velk.brax", "[velk]\nversion = \"1\"\n[module]\nname = \"app\"" + meta);
        store.add("./app/app.velk", text);
        auto manifest = velkbrax::VelkBrax::read(store, "./app");
        EXPECT_TRUE(manifest);
        auto files = manifest->velk_files(store);
        EXPECT_TRUE(files);
        UlvoCodegen codegen;
        codegen.optimization_level = level;
        codegen.keep_files = keep_files;
        codegen.code_taker = taker;
        auto log = velk::log::logger("ulvo_codegen::module");
        const auto level_before = log->level();
        const auto sinks_before = log->sinks();
        if (traced) {
            log->sinks() = {std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(1)};
            log->set_level(spdlog::level::trace);
        }
        const auto loaded = velkbrax::Project::load(store, *manifest, *files, "/std/");
        auto result = codegen.run(*files, loaded, *manifest);
        log->set_level(level_before);
        log->sinks() = sinks_before;
        return result;
    };
    for (std::uint8_t level : {0, 2}) {
        SCOPED_TRACE(int(level));
        auto alone = compile(source({}), level, true);
        ASSERT_TRUE(alone);
        // The tree kept, or given back on a thread that then joins the encoding.
        for (bool keep : {true, false}) {
            auto shared = compile(source({}), level, false, keep);
            ASSERT_TRUE(shared);
            EXPECT_EQ(shared->functions, alone->functions);
            EXPECT_EQ(shared->dependencies, alone->dependencies);
            ASSERT_EQ(shared->functions.entries.size(), 160u);
        }
        for (const bool traced : {false, true}) {
            for (const CodeForms forms :
                 {CodeForms{}, CodeForms{true, false, false}, CodeForms{false, true, false}}) {
                CopyingTaker taker(forms);
                auto taken = compile(source({}), level, traced, false, &taker);
                ASSERT_TRUE(taken);
                ASSERT_EQ(taker.taken.size(), 160u);
                for (std::size_t k = 0; k < taker.taken.size(); ++k) {
                    SCOPED_TRACE(k);
                    EXPECT_EQ(taken->functions.entries[k].second, CompiledFunction{});
                    const CompiledFunction& want = alone->functions.entries[k].second;
                    ASSERT_TRUE(taker.taken[k]);
                    EXPECT_EQ(taker.taken[k]->bytecode,
                              forms.bytecode ? want.bytecode : std::vector<std::uint8_t>{});
                    EXPECT_EQ(taker.taken[k]->asm_, forms.asm_ ? want.asm_ : decltype(want.asm_){});
                    EXPECT_EQ(taker.taken[k]->instructions, forms.instructions
                                                                ? want.instructions
                                                                : decltype(want.instructions){});
                }
            }
        }
    }
    for (bool traced : {false, true}) {
        for (bool keep : {true, false}) {
            auto failed = compile(source({70, 35, 60}), 0, traced, keep);
            ASSERT_FALSE(failed);
            EXPECT_NE(failed.error().message().find("in function //Calc35"), std::string::npos)
                << failed.error().message();
        }
    }
}

TEST(Driver, AFailedReadIsReportedOnlyWhereTheCompileMeetsIt) {
    // The loader reads d's import up front; the compile reports it only once it builds the
    // package tree, which an error in the root's declaration stops short of.
    Fixture fx;
    fx.package("d", {"./missing"});
    auto files = fx.root_files;
    files[0].body[0] = imports({"./d"});
    auto& list = std::get<ast::StmtKind::Imports>(files[0].body[0].node.value).body;
    list.push_back(ast::Stmt{loc(2), loc(2), ast::StmtKind::ImportedPackage{"d", "./c"}});
    auto stopped = fx.codegen.run(files, fx.load(files), fx.root);
    ASSERT_FALSE(stopped);
    ASSERT_TRUE(std::holds_alternative<LocatedErrors>(stopped.error().value))
        << stopped.error().message();
    const auto& errors = std::get<LocatedErrors>(stopped.error().value);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors.errors[0].error.message(), "duplicate import: 'd'");

    list.pop_back();
    auto failed = fx.codegen.run(files, fx.load(files), fx.root);
    ASSERT_FALSE(failed);
    EXPECT_NE(failed.error().message().find("./missing"), std::string::npos)
        << failed.error().message();
}
