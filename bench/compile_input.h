#pragma once

// The generated module of the compile benchmarks: about 10,000 lines of classes, state fields
// and endpoints whose bodies are only `pass` statements.

#include <cstdint>
#include <optional>
#include <string>

#include "compiler/velkbrax/rw/memory_rw.h"
#include "compiler/velkbrax/velkbrax.h"

namespace velk::bench {

struct CompileSource {
    std::string text;
    std::int64_t lines = 0;
};

inline CompileSource compile_module_source() {
    CompileSource s;
    auto line = [&](const std::string& l) {
        s.text += l;
        s.text += '\n';
        ++s.lines;
    };
    line("velk bench");
    line("");
    for (int c = 0; c < 300; ++c) {
        line("class C" + std::to_string(c) + ":");
        line("    field a U64");
        line("    field b Bool");
        line("    field c String");
    }
    line("state logic:");
    for (int f = 0; f < 200; ++f) {
        line("    total" + std::to_string(f) + " U64");
    }
    for (int f = 0; s.lines < 10000; ++f) {
        const std::string n = std::to_string(f);
        line("endpoint invoke F" + n + "(a, b U64, who Identifier) -> (r U64):");
        for (int p = 0; p < 6; ++p) {
            line("    pass");
        }
        line("");
    }
    return s;
}

/// The project file of the generated module, named "bench".
inline std::string compile_module_brax() {
    return "[velk]\nversion = \"1\"\n[module]\nname = \"bench\"\n"
           "version = \"1\"\nlicense = []\nrepository = \"\"\nauthors = []\n";
}

/// The module's project file, `extra` after it, put into `store` and read back; none when it
/// does not read.
inline std::optional<velkbrax::VelkBrax> read_module_brax(velkbrax::VelkbraxMemoryRW& store,
                                                          const std::string& extra = "") {
    store.add("./bench/velk.brax", compile_module_brax() + extra);
    auto manifest = velkbrax::VelkBrax::read(store, "./bench");
    if (!manifest) {
        return std::nullopt;
    }
    return std::move(*manifest);
}

} // namespace velk::bench
