#include "ulvo/codegen/driver/driver.h"
#include "ulvo/codegen/driver/class_cycles.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <optional>
#include <set>
#include <utility>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "parser/ast/text.h"
#include "support/fatal.h"
#include "support/hex.h"
#include "support/keep.h"
#include "support/log/log.h"
#include "support/stack.h"
#include "support/unicode.h"
#include "support/workers.h"

namespace ulvo::codegen {

namespace ast = velk::ast;

namespace {

std::shared_ptr<spdlog::logger> compiler_log() {
    return velk::log::logger("ulvo_codegen::compiler");
}

LocatedError at(const UlvoError& error, const ast::Location& where, const std::string& file) {
    return error.locate(where).set_filename(file);
}

// The type of a class field as declared. A plain name that is neither a type nor a class of
// its own resolves as a class, so the class lookup's error is the one reported.
tl::expected<Type, UlvoError> field_type(const Context& ctx, const std::string& name,
                                         const ast::VarType& declared, bool declaration_only) {
    auto log = velk::log::logger("ulvo_codegen::module");
    if (log->should_log(spdlog::level::trace)) {
        std::string quoted;
        velk::support::append_debug_str(quoted, name);
        log->trace("Field {}, type {}", quoted, ast::to_text(declared));
    }
    auto ty = ctx.member_type(name, declared, declaration_only);
    if (ty) {
        return ty;
    }
    const auto* atomic = declared.get<ast::VarType::Atomic>();
    if (atomic == nullptr) {
        return ty;
    }
    if (auto cls = ctx.class_by_name(atomic->id); !cls) {
        return tl::unexpected(std::move(cls.error()));
    }
    return Type::Class(atomic->id);
}

// The assembly lines of the instructions a thread has encoded, by their bytes: most
// instructions of a module repeat, and a line is found faster than it is made. One generator's
// lines at a time; instructions of more than seven bytes are not kept.
class AssemblyLines {
public:
    // Writes the line of `bytes` over `line`, whose room is kept.
    tl::expected<void, UlvoError> add(const BytecodeGenerator& generator,
                                      std::span<const std::uint8_t> bytes, std::string& line) {
        if (bytes.size() > 7) {
            line.clear();
            return ulvo::Instruction::assembly_of(generator, bytes, line);
        }
        const OpcodeDefinition* rows = generator.definition().data();
        if (rows != rows_) {
            rows_ = rows;
            for (Entry& e : entries_) {
                e.key = 0;
            }
        }
        // The length in the low byte and the bytes above it: never 0.
        std::uint64_t key = bytes.size();
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            key |= std::uint64_t{bytes[i]} << (8 * (i + 1));
        }
        Entry& e = entries_[(key * 0x9E3779B97F4A7C15ull) >> (64 - kBits)];
        if (e.key != key) {
            // Unset while it holds no line of its own.
            e.key = 0;
            if (auto done = ulvo::Instruction::assembly_of(generator, bytes, e.line); !done) {
                return done;
            }
            e.key = key;
        }
        line.assign(e.line);
        return {};
    }

private:
    static constexpr unsigned kBits = 10;
    struct Entry {
        std::uint64_t key = 0;
        std::string line;
    };
    const OpcodeDefinition* rows_ = nullptr;
    std::vector<Entry> entries_ = std::vector<Entry>(std::size_t{1} << kBits);
};

// Each instruction is encoded once; its line and its encoded form are made from its bytes,
// which are gathered in `bytes`, kept by the caller from function to function, when the
// bytecode is asked for: the function's bytecode (a final Term left out) is taken from them at
// the end in one piece of its exact size. Only the forms asked for are made, in `out`, whose
// lists and lines keep their room from the function before: the encoder's tables give every
// byte it writes a line, so leaving the lines out loses no error.
tl::expected<void, UlvoError> encode_function(const BytecodeGenerator& generator,
                                              const std::vector<ulvo::Instruction>& code,
                                              std::vector<std::uint8_t>& bytes,
                                              const CodeForms& forms, CompiledFunction& out) {
    out.bytecode.clear();
    out.instructions.clear();
    AssemblyLines* lines = nullptr;
    if (forms.asm_) {
        thread_local AssemblyLines thread_lines;
        lines = &thread_lines;
        out.asm_.resize(code.size());
    } else {
        out.asm_.clear();
    }
    if (forms.instructions) {
        out.instructions.reserve(code.size());
    }
    bytes.clear();
    std::size_t kept = 0;
    for (std::size_t i = 0; i < code.size(); ++i) {
        const ulvo::Instruction& ins = code[i];
        std::uint8_t encoded[ulvo::Instruction::kMostBytes];
        auto count = ins.encode(generator, encoded);
        if (!count) {
            return tl::unexpected(std::move(count.error()));
        }
        const std::span<const std::uint8_t> own(encoded, *count);
        if (forms.bytecode) {
            bytes.insert(bytes.end(), own.begin(), own.end());
        }
        if (lines != nullptr) {
            out.asm_[i].first = i;
            if (auto done = lines->add(generator, own, out.asm_[i].second); !done) {
                return tl::unexpected(std::move(done.error()));
            }
        }
        if (forms.instructions) {
            out.instructions.push_back(codegen::Instruction::from_bytes(own));
        }
        if (i + 1 < code.size() || ins.kind() != InstructionKind::Term) {
            kept = bytes.size();
        }
    }
    if (forms.bytecode) {
        out.bytecode.assign(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(kept));
    }
    return {};
}

// The functions and methods a body defines, so that the function table is allocated once.
std::size_t defined_functions(const ast::StmtList& body) {
    std::size_t n = 0;
    for (const auto& statement : body) {
        const auto& node = statement.node;
        if (const auto* group = node.get<ast::StmtKind::SyntaxGroup>()) {
            n += defined_functions(group->statements);
        } else if (node.is<ast::StmtKind::FunctionDef>()) {
            ++n;
        } else if (const auto* cls = node.get<ast::StmtKind::ClassDef>()) {
            for (const auto& member : cls->body) {
                n += member.node.is<ast::StmtKind::Method>() ? 1 : 0;
            }
        }
    }
    return n;
}

// The fingerprint of a module's files, made on the pool beside the compile: the task holds the
// files until it is done, and whoever waits for the hash runs it where no worker has.
struct Fingerprint {
    velk::support::WorkerPool::Task task;
    FilesHash hash{};
    std::atomic<bool> done{false};

    static std::shared_ptr<Fingerprint> start(SharedFiles files) {
        auto fp = std::make_shared<Fingerprint>();
        fp->task = velk::support::workers().run([fp = fp.get(), files = std::move(files)] {
            fp->hash = velk_files_hash(*files);
            fp->done.store(true, std::memory_order_release);
        });
        return fp;
    }
};

// What placing, optimizing and encoding one function gave: whether it was optimized, and the
// optimizer's or the encoder's error. The outcomes of all functions are made at once and an
// error is rare: it is held apart, and the code goes straight to its place in the result.
struct Encoded {
    bool optimized = false;
    std::unique_ptr<UlvoError> error;
};

// Whether no statement of the files imports a package.
bool imports_nothing(const ast::StmtList& body) {
    for (const auto& statement : body) {
        const auto& node = statement.node;
        if (node.is<ast::StmtKind::Imports>()) {
            return false;
        }
        if (const auto* group = node.get<ast::StmtKind::SyntaxGroup>();
            group != nullptr && !imports_nothing(group->statements)) {
            return false;
        }
    }
    return true;
}

bool imports_nothing(const std::vector<ast::VelkFile>& files) {
    return std::all_of(files.begin(), files.end(),
                       [](const ast::VelkFile& file) { return imports_nothing(file.body); });
}

// The functions from which a module's dependency tables are made on the pool, beside the rest.
constexpr std::size_t kBesideFrom = 64;

// Whether the compiler writes debug lines, whose order work beside the compile would mix.
bool logs_details() {
    return compiler_log()->should_log(spdlog::level::debug) ||
           velk::log::logger("ulvo_codegen::module")->should_log(spdlog::level::debug);
}

// Whether register allocation writes trace lines, whose order a shared-out run would mix.
bool allocation_traced() {
    return velk::log::logger("ulvo_codegen::module")->should_log(spdlog::level::trace);
}

// The threads that `count` functions are encoded on: up to six, no more than the cores that
// `busy` other threads of the process leave, and one for every 32 functions.
std::size_t encode_threads(std::size_t count, std::size_t busy) {
    constexpr std::size_t kPerThread = 32;
    constexpr std::size_t kMostThreads = 6;
    const std::size_t cores = velk::support::usable_cores();
    const std::size_t free_cores = cores > busy ? cores - busy : 1;
    return std::min({free_cores, kMostThreads, count / kPerThread});
}

// Whether the fingerprint is still made, on a core of its own.
bool fingerprint_pending(const std::shared_ptr<Fingerprint>& fp) {
    return fp && !fp->done.load(std::memory_order_acquire);
}

} // namespace

std::string CodegenError::message() const {
    return std::visit([](const auto& e) { return e.message(); }, value);
}

tl::expected<CodegenResult, CodegenError>
UlvoCodegen::run(std::vector<ast::VelkFile> files, const velkbrax::Project& project,
                 const velkbrax::VelkBrax& manifest) const {
    auto shared = std::make_shared<const std::vector<ast::VelkFile>>(std::move(files));
    std::optional<tl::expected<CodegenResult, CodegenError>> result;
    auto ran = velk::support::run_with_stack(
        stack_bytes, [&] { result.emplace(run_inner(std::move(shared), project, manifest)); });
    if (!ran) {
        return tl::unexpected(CodegenError{UlvoError::CompilerError(std::move(ran.error()))});
    }
    return std::move(*result);
}

tl::expected<CodegenResult, CodegenError>
UlvoCodegen::run_inner(SharedFiles files, const velkbrax::Project& project,
                       const velkbrax::VelkBrax& manifest) const {
    auto log = compiler_log();
    auto fail = [](auto error) { return tl::unexpected(CodegenError{std::move(error)}); };
    const auto* target_version = manifest.target && manifest.target->ulvo.version
                                     ? &*manifest.target->ulvo.version
                                     : nullptr;
    log->trace("Codegen::run ULVO version {}", target_version ? *target_version : "None");

    // The fingerprint of a large module takes a while and nothing but its line needs it: it is
    // made beside the declaration and the compile, from the start, and waited for when the line
    // settles.
    struct Settle {
        ~Settle() { velk::log::settle(); }
    } settle;
    std::shared_ptr<Fingerprint> hashed;
    if (manifest.module && log->should_log(spdlog::level::info)) {
        hashed = Fingerprint::start(files);
    }

    SymbolTable symbols;
    // The table is kept in full where it is shown.
    symbols.keep_in_full(log->should_log(spdlog::level::debug));
    // A root that imports nothing has no packages for the declaration pass to find, and its
    // compile sees no symbols but its own: it is declared once, as it is compiled. A
    // declaration that refuses the root, or logs, leaves it to the passes below, which
    // report as ever; the compile's checks take in the declaration pass's.
    std::optional<tl::expected<Module, LocatedErrors>> declared;
    if (manifest.module && imports_nothing(*files)) {
        const velk::log::Quiet quiet;
        auto tried = module(files, project, false, manifest, &symbols);
        if (tried && quiet.dropped() == 0) {
            declared.emplace(std::move(tried));
        }
    }
    // The declaration pass over the root only finds the packages: it is gone before the root
    // is compiled, so that its tables add nothing to the compile's peak.
    if (!declared) {
        auto first = module(files, project, false, manifest, nullptr);
        if (!first) {
            return fail(std::move(first.error()));
        }
        if (auto graph = first->build_dependency_graph(project, declarer(project)); !graph) {
            return fail(graph.error());
        }
        // Each package is read, hashed and compiled at its first visit; an import line that
        // reaches it again logs its skipping.
        std::vector<std::string> hashes(
            first->dependency_graph ? first->dependency_graph->nodes.size() : 0);
        for (const auto& [node, again] : first->traverse()) {
            const auto& pm = first->dependency_graph->nodes[node].package;
            if (!pm.package) {
                continue;
            }
            if (again) {
                log->info("Skipping package {}:{} from {} with hash {}", pm.package->name,
                          pm.package->version, pm.file_path, hashes[node]);
                continue;
            }
            auto package_files = project.files(pm);
            if (!package_files) {
                return fail(UlvoError::ImportError(package_files.error().to_string()));
            }
            // The fingerprint is made beside the package's declaration and compile; its line
            // keeps its place before theirs.
            const auto fingerprint = Fingerprint::start(*package_files);
            velk::log::log_later(
                log, spdlog::level::info,
                [fingerprint,
                 what = fmt::format("Compiling package {}:{} from {} with hash ", pm.package->name,
                                    pm.package->version, pm.file_path)] {
                    fingerprint->task.wait();
                    return what + velk::support::to_hex(fingerprint->hash);
                });
            auto pkg = module(std::move(*package_files), project, false, pm, &symbols);
            if (!pkg) {
                return fail(std::move(pkg.error()));
            }
            for (const auto& f : pkg->context.functions) {
                if (f.qualifier) {
                    return fail(UlvoError::InvalidPackage("endpoints not allowed in packages"));
                }
            }
            log->debug("Package target ULVO version {}", pkg->context.ulvo_version());
            if (auto done = pkg->compile_module(compilers); !done) {
                return fail(std::move(done.error()));
            }
            fingerprint->task.wait();
            hashes[node] = velk::support::to_hex(fingerprint->hash);
            symbols.update(pkg->symbol_table(fingerprint->hash));
            if (log->should_log(spdlog::level::trace)) {
                log->trace("{}", symbols.debug());
            }
        }
    }

    // A package compiled as the root has no module section to name it.
    if (!manifest.module) {
        return fail(UlvoError::InvalidModule("Missing [module] section in velk.brax file"));
    }
    // The line keeps its time and its place before any later line.
    if (hashed) {
        velk::log::log_later(log, spdlog::level::info, [&manifest, hashed] {
            hashed->task.wait();
            return fmt::format("Compiling module {}:{} from {} with hash {}", manifest.module->name,
                               manifest.module->version, manifest.file_path,
                               velk::support::to_hex(hashed->hash));
        });
    }
    if (log->should_log(spdlog::level::debug)) {
        log->debug("{}", symbols.debug());
    }
    auto root = declared ? std::move(*declared) : module(files, project, false, manifest, &symbols);
    declared.reset();
    if (!root) {
        return fail(std::move(root.error()));
    }
    bool endpoint = false;
    for (const auto& f : root->context.functions) {
        endpoint = endpoint || f.is_endpoint;
    }
    if (!endpoint) {
        return fail(UlvoError::InvalidModule("no endpoints in module"));
    }
    log->debug("velk.brax target ULVO version {}", target_version ? *target_version : "");
    const Version version = root->context.ulvo_version();
    log->debug("Module target ULVO version {}", version);
    if (auto done = root->compile_module(compilers); !done) {
        return fail(std::move(done.error()));
    }
    const bool is_asset =
        !root->files->empty() && root->files->front().qualifier == ast::VelkQualifier::Asset;
    if (!keep_files) {
        root->files.reset();
    }

    auto& ctx = root->context;
    ctx.drop_compile_tables();
    const BytecodeGenerator generator = bytecode_generator(version);
    // Made before the encoding; it reads them.
    CodegenResult result;
    CodeTaker* taker = nullptr;
    CodeForms forms;

    // Each function is placed, optimized and encoded, and its code dropped once encoded: the
    // code of all functions is never held in two forms at once. The functions are independent
    // here, so large modules share them out among the pool's threads, each with a placer of its
    // own; the outcomes are then taken in function order, and the first optimizer error wins
    // over any encoding error, as when all are optimized before any is encoded.
    std::vector<Encoded> encoded(ctx.functions.size());
    auto optimize_one = [&](RegisterAllocator& placer, std::size_t k) {
        ctx.own_code(FunctionId(k));
        placer.allocate(ctx.functions[k]);
        if (auto done = ctx.optimize_function(FunctionId(k), optimization_level); !done) {
            encoded[k].error = std::make_unique<UlvoError>(std::move(done.error()));
        } else {
            encoded[k].optimized = true;
        }
    };
    // Where a taker takes the code, it is made in the thread's `kept`, whose room serves the
    // next function; else in its own entry of the result.
    auto encode_one = [&](std::vector<std::uint8_t>& bytes, CompiledFunction& kept, std::size_t k) {
        Function& f = ctx.functions[k];
        if (!encoded[k].optimized) {
            std::vector<ulvo::Instruction>().swap(f.instructions);
            if (taker != nullptr) {
                taker->not_made(k);
            }
            return;
        }
        CompiledFunction& out = taker != nullptr ? kept : result.functions.entries[k].second;
        auto done = encode_function(generator, f.instructions, bytes, forms, out);
        std::vector<ulvo::Instruction>().swap(f.instructions);
        if (!done) {
            encoded[k].error = std::make_unique<UlvoError>(std::move(done.error()));
            if (taker != nullptr) {
                taker->not_made(k);
            }
        } else if (taker != nullptr) {
            // What the taker leaves of it, the next function's code is made in.
            taker->take(k, std::move(out));
        }
    };

    // The dependency tables are made on the pool beside the rest of the result, which only
    // reads the context as they do; where they log, here, in order. A small module is not
    // worth sharing out.
    auto& workers = velk::support::workers();
    tl::expected<Dependencies, UlvoError> dependencies = Dependencies{};
    // The path is kept once made: it is made here, before two threads read it.
    ctx.path();
    const bool beside = ctx.functions.size() >= kBesideFrom && !logs_details();
    velk::support::WorkerPool::Task tables;
    if (beside) {
        tables = workers.run([&] { dependencies = root->dependencies(); });
    } else {
        dependencies = root->dependencies();
    }
    // Nothing after the compile of the statements reads the tree: it is given back while the
    // functions are optimized and encoded, on the pool, as its parts are spread over the heap
    // and take a while to give back. Where the process ends with the command, the tree goes
    // with it: taking it apart would hold a core the encoders want, for as long as they work.
    velk::support::WorkerPool::Task giving_back;
    if (!keep_files && !velk::support::keeping_until_exit()) {
        if (beside) {
            giving_back = workers.run([&] { files.reset(); });
        } else {
            files.reset();
        }
    }
    const std::vector<FunctionId> ids = ctx.function_ids();
    const std::uint64_t states = (ctx.logic_state ? 1 : 0) + (ctx.actor_state ? 1 : 0);
    const RegisterAllocator allocator(
        ctx.functions,
        ElementBases::from_counts(ctx.constants.size(), ctx.typedefs.size(), ctx.classes.size(),
                                  ctx.events.size(), states, ctx.interfaces.size()));

    // The result but the code is made before any function is encoded, for a code taker to
    // see; nothing of it changes with the encoding.
    result.functions.entries.reserve(ids.size());
    for (const FunctionId id : ids) {
        result.functions.entries.emplace_back(
            ctx.compiler_function_signature(ctx.functions[id.number()]), CompiledFunction{});
    }
    const bool v032 = version == Version::V0_3_2;
    if (ctx.logic_state) {
        result.states.push_back(State{v032 ? StateMode::Persistent : StateMode::Logic,
                                      ctx.state_fields(StorageContext::Persistent())});
    }
    if (ctx.actor_state) {
        result.states.push_back(State{v032 ? StateMode::Ephemeral : StateMode::Actor,
                                      ctx.state_fields(StorageContext::Ephemeral())});
    }
    result.module = root->name;
    result.constants = ctx.constant_map();
    result.typedefs = ctx.typedef_map();
    result.classes = ctx.class_map();
    result.events = ctx.event_map();
    result.externs = ctx.externs();
    tables.wait();
    if (dependencies) {
        result.dependencies = std::move(*dependencies);
    }
    result.is_asset = is_asset;
    // A result that fails takes no code.
    taker = dependencies ? code_taker : nullptr;
    if (taker != nullptr) {
        taker->begin(result);
    }
    forms = taker != nullptr ? taker->forms() : CodeForms{};
    // The encoding is shared out only where its lines may come in any order; the fingerprint,
    // while it is made, keeps a core.
    const std::size_t threads =
        allocation_traced()
            ? 1
            : std::max<std::size_t>(
                  1, encode_threads(ids.size(), fingerprint_pending(hashed) ? 1 : 0));
    // What each thread places and encodes with: a placer copied from the module's, and a byte
    // buffer.
    struct Hands {
        RegisterAllocator placer;
        std::vector<std::uint8_t> bytes;
        CompiledFunction code;
    };
    std::vector<std::optional<Hands>> hands(threads);
    workers.parallel_for(ids.size(), threads, [&](std::size_t slot, std::size_t k) {
        if (!hands[slot]) {
            hands[slot].emplace(Hands{RegisterAllocator(allocator), {}, {}});
        }
        Hands& h = *hands[slot];
        try {
            optimize_one(h.placer, k);
            encode_one(h.bytes, h.code, k);
        } catch (...) {
            if (taker != nullptr) {
                taker->not_made(k);
            }
            throw;
        }
    });
    giving_back.wait();
    for (auto& e : encoded) {
        if (!e.optimized) {
            return fail(std::move(*e.error));
        }
    }
    for (auto& e : encoded) {
        if (e.error) {
            return fail(std::move(*e.error));
        }
    }
    if (!dependencies) {
        return fail(dependencies.error());
    }
    if (keep_files) {
        result.files = files;
    } else {
        // Given back above, or kept until the process ends.
        velk::support::keep_until_exit(std::move(files));
    }
    // Nothing reads the module's tables any more: where the process ends with the command,
    // they go with it.
    velk::support::keep_until_exit(std::move(*root));
    // As do the placers, the last of which would take apart their shared table of routines.
    velk::support::keep_until_exit(std::move(hands));
    return result;
}

tl::expected<Module, LocatedErrors> UlvoCodegen::module(const std::vector<ast::VelkFile>& files,
                                                        const velkbrax::Project& project,
                                                        bool skip_imports,
                                                        const velkbrax::VelkBrax& manifest,
                                                        const SymbolTable* symbols) const {
    return module(std::make_shared<const std::vector<ast::VelkFile>>(files), project, skip_imports,
                  manifest, symbols);
}

tl::expected<Module, LocatedErrors>
UlvoCodegen::module(SharedFiles shared, const velkbrax::Project& project, bool skip_imports,
                    const velkbrax::VelkBrax& manifest, const SymbolTable* symbols) const {
    const std::vector<ast::VelkFile>& files = *shared;
    if (files.empty()) {
        return tl::unexpected(
            LocatedErrors(LocatedError{std::nullopt, UlvoError::MissingSource(), ""}));
    }
    if (auto moved = project.enter(manifest.folder()); !moved) {
        return tl::unexpected(LocatedErrors(UlvoError::InvalidModule(moved.error().to_string())));
    }
    const std::string& module_name = files.front().module;
    for (const auto& file : files) {
        auto refuse = [&](UlvoError e) {
            return tl::unexpected(
                LocatedErrors(LocatedError{std::nullopt, std::move(e), file.file_name}));
        };
        if (file.module != module_name) {
            return refuse(UlvoError::InvalidModule(
                fmt::format("compiling module '{}', but file '{}' belongs to module '{}'",
                            module_name, file.file_name, file.module)));
        }
        const bool package_file = file.qualifier == ast::VelkQualifier::Package;
        if (manifest.package && !package_file) {
            return refuse(UlvoError::InvalidPackage(
                fmt::format("'{}' is not marked as a package file", file.file_name)));
        }
        if (!manifest.package && package_file) {
            return refuse(UlvoError::InvalidModule(
                fmt::format("'{}' is marked as a package file", file.file_name)));
        }
    }
    Module m(module_name);
    if (auto stored = m.set_velkbrax(manifest); !stored) {
        return tl::unexpected(LocatedErrors(stored.error()));
    }
    m.store_files(std::move(shared));
    if (symbols != nullptr) {
        m.update_symbol_table(*symbols);
    }
    std::size_t defined = m.context.functions.size();
    for (const auto& file : files) {
        defined += defined_functions(file.body);
    }
    m.context.functions.reserve(defined);
    LocatedErrors errors;
    std::set<ast::StateQualifier> seen_states;
    for (const auto& file : files) {
        for (const auto& statement : file.body) {
            if (const auto* state = statement.node.get<ast::StmtKind::StateDef>()) {
                if (!seen_states.insert(state->qualifier).second) {
                    errors.push_back(at(UlvoError::CompilerError(
                                            fmt::format("multiple {} state definitions not allowed",
                                                        ast::to_text(state->qualifier))),
                                        statement.location, file.file_name));
                }
            }
            if (auto done = process_top_level_statement(m, file, statement, skip_imports, project,
                                                        symbols != nullptr, errors);
                !done) {
                return tl::unexpected(std::move(done.error()));
            }
        }
    }
    if (!errors.empty()) {
        return tl::unexpected(std::move(errors));
    }
    const std::string folder = manifest.folder();
    // Without the symbols of the packages compiled before it the module is only declared: the
    // classes of its imports are not known yet.
    const bool declaration_only = symbols == nullptr;
    for (const auto& file : files) {
        for (const auto& statement : file.body) {
            const auto* def = statement.node.get<ast::StmtKind::ClassDef>();
            if (def == nullptr) {
                continue;
            }
            auto id = m.context.class_by_name(ScopedIdent::from(def->name));
            if (!id) {
                continue;
            }
            for (const auto& member : def->body) {
                if (const auto* method = member.node.get<ast::StmtKind::Method>()) {
                    auto added = m.context.add_method_signature(
                        *id, folder, method->name,
                        method->self_mutates == ast::MutateObserve::Mutate, method->args,
                        method->returns, declaration_only);
                    // An argument type that does not resolve is the user's fault: it is
                    // placed at the method.
                    if (!added) {
                        return tl::unexpected(
                            LocatedErrors(at(added.error(), member.location, file.file_name)));
                    }
                } else if (const auto* field = member.node.get<ast::StmtKind::Field>()) {
                    auto added =
                        field_type(m.context, field->name, field->field_type, declaration_only)
                            .and_then([&](const Type& ty) {
                                return m.context.add_class_field(*id, field->name, ty);
                            });
                    if (!added) {
                        errors.push_back(at(added.error(), member.location, file.file_name));
                    }
                }
            }
        }
    }
    check_class_cycles(files, errors);
    if (!errors.empty()) {
        return tl::unexpected(std::move(errors));
    }
    return m;
}

DeclareModule UlvoCodegen::declarer(const velkbrax::Project& project) const {
    return
        [this, &project](SharedFiles files, const velkbrax::VelkBrax& manifest, bool skip_imports) {
            return module(std::move(files), project, skip_imports, manifest, nullptr);
        };
}

tl::expected<void, LocatedErrors> UlvoCodegen::process_top_level_statement(
    Module& m, const ast::VelkFile& file, const ast::Stmt& statement, bool skip_imports,
    const velkbrax::Project& project, bool symbols_present, LocatedErrors& errors) const {
    using S = ast::StmtKind;
    const auto& node = statement.node;
    auto append = [&](const UlvoError& e) {
        errors.push_back(at(e, statement.location, file.file_name));
    };
    if (const auto* group = node.get<S::SyntaxGroup>()) {
        for (const auto& inner : group->statements) {
            if (auto done = process_top_level_statement(m, file, inner, skip_imports, project,
                                                        symbols_present, errors);
                !done) {
                return done;
            }
        }
    } else if (const auto* cls = node.get<S::ClassDef>()) {
        if (auto made = m.context.create_class(cls->name, m.context.path(), cls->is_public);
            !made) {
            append(made.error());
        }
    } else if (const auto* ev = node.get<S::EventDef>()) {
        if (auto made = m.context.create_event(ev->name, m.context.path()); !made) {
            append(made.error());
        }
    } else if (const auto* state = node.get<S::StateDef>()) {
        if (state->qualifier == ast::StateQualifier::Persistent ||
            state->qualifier == ast::StateQualifier::Logic) {
            m.context.logic_state = true;
        } else {
            m.context.actor_state = true;
        }
    } else if (const auto* fn = node.get<S::FunctionDef>()) {
        if (auto made = m.define_function(*fn, symbols_present); !made) {
            append(made.error());
        }
    } else if (const auto* constant = node.get<S::ConstantDef>()) {
        if (!constant->value.node.is_literal()) {
            errors.push_back(at(UlvoError::InvalidType(fmt::format(
                                    "{} is not a constant", ast::to_text(constant->value.node))),
                                constant->value.location, file.file_name));
            return {};
        }
        auto value = Constant::try_from(constant->value.node);
        if (!value) {
            return tl::unexpected(LocatedErrors(value.error()));
        }
        auto bound = m.context.variable_from_vartype("", constant->var_type);
        if (!bound) {
            return tl::unexpected(LocatedErrors(bound.error()));
        }
        if (auto added = m.add_global_constant(*constant, *value, *bound); !added) {
            for (auto& e : added.error().errors) {
                errors.push_back(e.locate_if_none(statement.location).set_filename(file.file_name));
            }
        }
    } else if (const auto* imports = node.get<S::Imports>()) {
        if (skip_imports) {
            return {};
        }
        const auto declare = declarer(project);
        for (const auto& item : imports->body) {
            const auto* package = item.node.get<S::ImportedPackage>();
            if (package == nullptr) {
                continue;
            }
            if (auto done = m.add_import(package->name, package->alias, project, declare); !done) {
                errors.push_back(at(done.error(), item.location, file.file_name));
            }
        }
    }
    return {};
}

} // namespace ulvo::codegen
