#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "ulvo/codegen/entities/class.h"
#include "ulvo/codegen/function/function.h"
#include "ulvo/codegen/symbols/hash.h"
#include "ulvo/instruction/instruction.h"
#include "ulvo/types/constant.h"
#include "ulvo/types/typedef.h"

namespace ulvo::codegen {

// What one compiled package offers to the modules compiled after it.
struct Symbol {
    using Function = std::pair<FunctionSignature, SharedCode>;
    using Kind = std::variant<Class, ConstantCollection, Function, Typedef>;

    // The source hash of the module that published the symbol.
    FilesHash module;
    Kind kind;
    // Handed on again by a module that received it: a module that receives the table has
    // taken it in from the symbols before.
    bool again = false;

    std::string debug() const;
};

class ReceivedFunctions;

// A function that the symbols of a table make in the module that takes them in: a function
// symbol, or a method of a class symbol.
struct FunctionSource {
    const Symbol* symbol = nullptr;
    // The method's place among the class's signatures.
    std::size_t method = 0;

    const Class* class_() const { return std::get_if<Class>(&symbol->kind); }
    const FunctionSignature& signature() const;
};

// The symbols in order of arrival. The runs of symbols a table holds are shared with the
// tables copied from it: a copy costs a pointer a run, however many symbols they hold.
class SymbolTable {
public:
    SymbolTable() = default;
    explicit SymbolTable(std::vector<Symbol> symbols);

    // Whether the modules that receive the table take it in whole and hand on again all they
    // received, marked: a table is so kept where it is shown.
    bool in_full() const { return in_full_; }
    void keep_in_full(bool whole) { in_full_ = whole; }

    void push_back(Symbol symbol);
    // Appends the symbols of modules this table did not know before the call.
    void update(const SymbolTable& other);
    std::size_t size() const;
    // Calls `f` with each symbol in order.
    template <class F> void each(F&& f) const {
        for (const auto& run : runs_) {
            for (const Symbol& s : run->symbols) {
                f(s);
            }
        }
    }
    // The same with each class, constant and type definition but those handed on again: the
    // functions are looked up apart (ReceivedFunctions).
    template <class F> void each_entity(F&& f) const;
    std::string debug() const;

private:
    friend class ReceivedFunctions;
    struct RunIndex;
    struct Run {
        std::vector<Symbol> symbols;
        // The modules of the symbols, each once.
        std::vector<FilesHash> modules;
        // Where its entities and functions are, made when first asked for.
        mutable std::shared_ptr<const RunIndex> index;
    };
    static const RunIndex& index(const Run& run);
    // A run is changed only while no other table holds it.
    std::vector<std::shared_ptr<Run>> runs_;
    bool in_full_ = false;
};

// Where a run's symbols are, but those handed on again: its classes, constants and type
// definitions; the functions it makes by the path of their signatures; and how many functions
// of each class context, each path and name once.
struct SymbolTable::RunIndex {
    std::vector<std::size_t> entities;
    std::map<std::string, std::vector<FunctionSource>, std::less<>> by_path;
    std::map<std::string, std::size_t, std::less<>> in_context;

    explicit RunIndex(const std::vector<Symbol>& symbols);
};

template <class F> void SymbolTable::each_entity(F&& f) const {
    for (const auto& run : runs_) {
        for (const std::size_t at : index(*run).entities) {
            f(run->symbols[at]);
        }
    }
}

// The functions that a table's symbols make, but those handed on again, found by the path of
// their signatures without being made: a module takes in those of the packages it names, when
// it names them, and counts the functions of each class that it has not taken in. Copies are
// independent and share the table's symbols.
class ReceivedFunctions {
public:
    ReceivedFunctions() = default;
    explicit ReceivedFunctions(const SymbolTable& table);

    // The functions of `path` not yet taken, in the order of the table; those of a path are
    // taken once.
    std::vector<FunctionSource> take(const std::string& path);
    // The functions of the class context, each of one path, name and context counted once,
    // that no `take` has given; `taken_one` counts one off when a taken one is made.
    std::size_t untaken(std::string_view context) const;
    void taken_one(std::string_view context);

private:
    std::vector<std::shared_ptr<const SymbolTable::Run>> runs_;
    // The runs holding functions of each path not yet taken, by their place in `runs_`.
    std::map<std::string, std::vector<std::size_t>, std::less<>> paths_;
    std::map<std::string, std::size_t, std::less<>> untaken_;
};

} // namespace ulvo::codegen
