/*
 * Keeps published symbols in shared runs and finds the functions among them by path. Copying a
 * table shares its runs, and push_back opens a new run when the last one has another holder. The
 * index of a run is built on first use and points into its symbols, so ReceivedFunctions holds the
 * runs it was made from; take then hands out sources by path, while the untaken counts fall only
 * through taken_one.
 */
#include "ulvo/codegen/symbols/symbol_table.h"

#include <algorithm>
#include <set>
#include <tuple>

#include "support/hex.h"

namespace ulvo::codegen {

std::string Symbol::debug() const {
    std::string out = "Symbol { module: " + velk::support::to_hex(module) + ", kind: ";
    std::visit(
        [&](const auto& payload) {
            using T = std::decay_t<decltype(payload)>;
            if constexpr (std::is_same_v<T, Class>) {
                out += "Class(" + payload.debug() + ")";
            } else if constexpr (std::is_same_v<T, ConstantCollection>) {
                out += "Constant(" + payload.debug() + ")";
            } else if constexpr (std::is_same_v<T, Function>) {
                out += "Function((" + payload.first.debug() + ", [";
                // A function without shared code prints an empty list, the same as one whose code
                // is empty.
                const std::size_t n = payload.second ? payload.second->size() : 0;
                for (std::size_t i = 0; i < n; ++i) {
                    out += i == 0 ? "" : ", ";
                    out += (*payload.second)[i].debug();
                }
                out += "]))";
            } else {
                out += "Typedef(" + payload.debug() + ")";
            }
        },
        kind);
    out += " }";
    return out;
}

SymbolTable::SymbolTable(std::vector<Symbol> symbols) {
    for (auto& s : symbols) {
        push_back(std::move(s));
    }
}

void SymbolTable::push_back(Symbol symbol) {
    // With a run of five symbols shared by two tables, a push to one opens a second run there, and
    // the other table still sees five.
    if (runs_.empty() || runs_.back().use_count() > 1) {
        runs_.push_back(std::make_shared<Run>());
    }
    Run& run = *runs_.back();
    // The index points at elements of the vector, which the push below may move, and it would also
    // miss the new symbol.
    run.index.reset();
    if (std::find(run.modules.begin(), run.modules.end(), symbol.module) == run.modules.end()) {
        run.modules.push_back(symbol.module);
    }
    run.symbols.push_back(std::move(symbol));
}

void SymbolTable::update(const SymbolTable& other) {
    // Taken once and not extended in the loop: when a new module's symbols span two runs of the
    // other table, the second run must not be skipped because the first was just added.
    std::set<FilesHash> known;
    for (const auto& run : runs_) {
        known.insert(run->modules.begin(), run->modules.end());
    }
    auto is_known = [&](const FilesHash& m) { return known.contains(m); };
    for (const auto& run : other.runs_) {
        const auto new_modules = std::count_if(run->modules.begin(), run->modules.end(),
                                               [&](const FilesHash& m) { return !is_known(m); });
        if (new_modules == 0) {
            continue;
        }
        // A run of new modules only is shared whole. In a mixed run the symbols are picked one by
        // one, which keeps out those already known.
        if (static_cast<std::size_t>(new_modules) == run->modules.size()) {
            runs_.push_back(run);
            continue;
        }
        for (const auto& symbol : run->symbols) {
            if (!is_known(symbol.module)) {
                push_back(symbol);
            }
        }
    }
}

std::size_t SymbolTable::size() const {
    std::size_t n = 0;
    for (const auto& run : runs_) {
        n += run->symbols.size();
    }
    return n;
}

SymbolTable::RunIndex::RunIndex(const std::vector<Symbol>& symbols) {
    std::set<std::tuple<std::string_view, std::string_view, std::string_view>> keys;
    auto add = [&](FunctionSource source) {
        const FunctionSignature& sig = source.signature();
        by_path[sig.path].push_back(source);
        // Two sources with equal path, context and name both go into by_path but count once in
        // in_context. The context "/" is not counted at all.
        if (sig.context != "/" && keys.emplace(sig.path, sig.context, sig.name).second) {
            ++in_context[sig.context];
        }
    };
    for (std::size_t i = 0; i < symbols.size(); ++i) {
        const Symbol& s = symbols[i];
        if (s.again) {
            continue;
        }
        if (const auto* c = std::get_if<Class>(&s.kind)) {
            // A class is listed twice over: as an entity here, and through each of its methods as
            // a function source.
            entities.push_back(i);
            for (std::size_t m = 0; m < c->method_signatures.size(); ++m) {
                add(FunctionSource{&s, m});
            }
        } else if (std::holds_alternative<Symbol::Function>(s.kind)) {
            add(FunctionSource{&s, 0});
        } else {
            entities.push_back(i);
        }
    }
}

const SymbolTable::RunIndex& SymbolTable::index(const Run& run) {
    if (!run.index) {
        run.index = std::make_shared<const RunIndex>(run.symbols);
    }
    return *run.index;
}

const FunctionSignature& FunctionSource::signature() const {
    if (const Class* c = class_()) {
        return c->method_signatures[method];
    }
    return std::get<Symbol::Function>(symbol->kind).first;
}

ReceivedFunctions::ReceivedFunctions(const SymbolTable& table) {
    for (const auto& run : table.runs_) {
        const auto& index = SymbolTable::index(*run);
        for (const auto& [path, _] : index.by_path) {
            // The run is appended after these loops, so the present size is the place it will
            // have.
            paths_[path].push_back(runs_.size());
        }
        for (const auto& [context, n] : index.in_context) {
            untaken_[context] += n;
        }
        runs_.push_back(run);
    }
}

std::vector<FunctionSource> ReceivedFunctions::take(const std::string& path) {
    std::vector<FunctionSource> out;
    const auto found = paths_.find(path);
    if (found == paths_.end()) {
        return out;
    }
    for (const std::size_t r : found->second) {
        // The find needs no test, since paths_ names only runs whose index has the path.
        const auto& sources = SymbolTable::index(*runs_[r]).by_path.find(path)->second;
        out.insert(out.end(), sources.begin(), sources.end());
    }
    // Erasing the path makes a second take of it return nothing.
    paths_.erase(found);
    return out;
}

std::size_t ReceivedFunctions::untaken(std::string_view context) const {
    const auto found = untaken_.find(context);
    return found == untaken_.end() ? 0 : found->second;
}

void ReceivedFunctions::taken_one(std::string_view context) {
    // The count stops at zero and an unknown context is ignored, so the unsigned number cannot
    // wrap.
    if (auto found = untaken_.find(context); found != untaken_.end() && found->second > 0) {
        --found->second;
    }
}

std::string SymbolTable::debug() const {
    std::string out = "SymbolTable([";
    bool first = true;
    each([&](const Symbol& s) {
        out += first ? "" : ", ";
        out += s.debug();
        first = false;
    });
    out += "])";
    return out;
}

} // namespace ulvo::codegen
