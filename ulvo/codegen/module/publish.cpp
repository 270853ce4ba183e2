// What a compiled module hands on to the modules after it, and how they take it in.

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "support/fatal.h"
#include "support/log/log.h"
#include "ulvo/codegen/module/module.h"

namespace ulvo::codegen {

SymbolTable Module::symbol_table() const {
    auto log = velk::log::logger("ulvo_codegen::module");
    SymbolTable out = symbols;
    const FilesHash own = hash();
    const std::string self_path = context.manifest ? context.path() : std::string();
    for (const auto& c : context.constants) {
        if (log->should_log(spdlog::level::debug)) {
            log->debug("Added new constants ({})/{} = {}", fmt::join(c.names, ", "), c.path,
                       c.ty.to_string());
        }
        out.symbols.push_back(Symbol{own, c});
    }
    for (const auto& [_, c] : context.classes.all()) {
        if (c.path == self_path) {
            log->debug("Added new class {} path {}", c.name, c.path);
            out.symbols.push_back(Symbol{own, c});
        } else {
            log->debug("Class path {} != self.path {}", c.path, self_path);
        }
    }
    for (const auto& f : context.functions) {
        log->debug("Added new function {} path {}", f.name, f.path);
        out.symbols.push_back(
            Symbol{own, Symbol::Function{context.function_signature(f), f.instructions}});
    }
    for (const auto& t : context.typedefs) {
        out.symbols.push_back(Symbol{own, t});
    }
    return out;
}

void Module::update_symbol_table(const SymbolTable& table) {
    symbols.update(table);
    auto must = [](auto result, std::string_view what) {
        if (!result) {
            velk::support::fatal(
                fmt::format("receiving {} failed: {}", what, result.error().message()));
        }
        return *std::move(result);
    };
    for (const auto& symbol : table.symbols) {
        if (const auto* c = std::get_if<Class>(&symbol.kind)) {
            if (c->method_signatures.size() != c->methods.size()) {
                velk::support::fatal(fmt::format("class {} carries {} methods for {} signatures",
                                                 c->name, c->methods.size(),
                                                 c->method_signatures.size()));
            }
            for (std::size_t i = 0; i < c->method_signatures.size(); ++i) {
                FunctionId id = context.create_function_from_signature(c->method_signatures[i], {});
                context.functions[id.number()].method_id = c->methods[i].second;
            }
            ClassId id = must(context.create_class(c->name, c->path, c->is_public), "a class");
            Class* created = must(context.class_mut(id), "a class");
            for (const auto& field : c->fields) {
                must(created->add_field(field.name, field.ty).map([] { return 0; }), "a field");
            }
            created->method_signatures = c->method_signatures;
            created->methods = c->methods;
        } else if (const auto* k = std::get_if<ConstantCollection>(&symbol.kind)) {
            std::uint64_t id = context.add_constant(k->ty, k->path);
            for (const auto& n : k->names) {
                must(context.set_constant_name(id, n, k->path).map([] { return 0; }), "a constant");
            }
        } else if (const auto* f = std::get_if<Symbol::Function>(&symbol.kind)) {
            context.create_function_from_signature(f->first, f->second);
        } else {
            context.typedefs.push_back(std::get<Typedef>(symbol.kind));
        }
    }
}

} // namespace ulvo::codegen
