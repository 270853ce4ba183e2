#include "ulvo/codegen/symbols/symbol_table.h"

#include <algorithm>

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
                for (std::size_t i = 0; i < payload.second.size(); ++i) {
                    out += i == 0 ? "" : ", ";
                    out += payload.second[i].debug();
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

void SymbolTable::update(const SymbolTable& other) {
    std::vector<FilesHash> known;
    for (const auto& symbol : symbols) {
        if (std::find(known.begin(), known.end(), symbol.module) == known.end()) {
            known.push_back(symbol.module);
        }
    }
    for (const auto& symbol : other.symbols) {
        if (std::find(known.begin(), known.end(), symbol.module) == known.end()) {
            symbols.push_back(symbol);
        }
    }
}

std::string SymbolTable::debug() const {
    std::string out = "SymbolTable([";
    for (std::size_t i = 0; i < symbols.size(); ++i) {
        out += i == 0 ? "" : ", ";
        out += symbols[i].debug();
    }
    out += "])";
    return out;
}

} // namespace ulvo::codegen
