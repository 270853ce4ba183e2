#pragma once

#include <string>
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
    using Function = std::pair<FunctionSignature, std::vector<ulvo::Instruction>>;
    using Kind = std::variant<Class, ConstantCollection, Function, Typedef>;

    // The source hash of the module that published the symbol.
    FilesHash module;
    Kind kind;

    std::string debug() const;
};

struct SymbolTable {
    std::vector<Symbol> symbols;

    // Appends the symbols of modules this table did not know before the call.
    void update(const SymbolTable& other);
    std::string debug() const;
};

} // namespace ulvo::codegen
