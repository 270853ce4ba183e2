// What a compiled module hands on to the modules after it, and how they take it in.

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "support/fatal.h"
#include "support/log/log.h"
#include "ulvo/codegen/module/module.h"

namespace ulvo::codegen {

namespace {

// The function-local static looks the logger up once, on first use, and initialises it
// thread-safely; later calls return the same shared pointer.
const std::shared_ptr<spdlog::logger>& symbols_log() {
    static const auto log = velk::log::logger("ulvo_codegen::module");
    return log;
}

// In this code the function logger is only asked whether debug is on: that alone makes
// update_symbol_table take in all functions at once.
const std::shared_ptr<spdlog::logger>& function_table_log() {
    static const auto log = velk::log::logger("ulvo_codegen::module::function");
    return log;
}

// A constant as handed on: the modules after this one outlive its files, so a literal's
// expression that stands in them is copied out.
ConstantCollection handed_on(const ConstantCollection& c, const SharedFiles& files) {
    // Two shared pointers with neither owner_before the other share one owner, even if they point
    // at different objects. So a literal is copied only when its expression lives inside this
    // module's files; a constant of another kind, or one owned elsewhere, is returned as it
    // stands.
    const auto* literal = c.ty.get<Constant::Complex>();
    if (literal == nullptr || literal->expr.owner_before(files) ||
        files.owner_before(literal->expr)) {
        return c;
    }
    return ConstantCollection{c.names, Constant::Complex{literal->ty, *literal->expr}, c.path};
}

} // namespace

// Starts from a copy of the received table and appends what this module adds. When the table is
// kept in full, the received constants, functions and typedefs are appended too, marked `again` so
// that update_symbol_table skips them. Classes are walked whole every time and chosen by path
// instead.
SymbolTable Module::symbol_table(const FilesHash& own) const {
    const auto& log = symbols_log();
    const bool republished = symbols.in_full();
    const bool logged = log->should_log(spdlog::level::debug);
    SymbolTable out = symbols;
    const std::string self_path = context.manifest ? context.path() : std::string();
    // The entities received come first; they are walked only to be handed on again or logged.
    const bool walk_received = republished || logged;
    // With 3 received constants out of 5, the walk starts at 3 and appends two symbols. With debug
    // logging alone it starts at 0, logs all five and still appends the same two.
    for (std::size_t i = walk_received ? 0 : received_.constants; i < context.constants.size();
         ++i) {
        const auto& c = context.constants[i];
        if (logged) {
            log->debug("Added new constants ({})/{} = {}", fmt::join(c.names, ", "), c.path,
                       c.ty.to_string());
        }
        const bool again = i < received_.constants;
        if (republished || !again) {
            out.push_back(Symbol{own, handed_on(c, files), again});
        }
    }
    // Received classes sit among the module's own, and no count separates them, so the path
    // decides. Without a manifest self_path is empty, and only classes with an empty path match.
    for (const auto& [_, c] : context.classes.all()) {
        if (c.path == self_path) {
            log->debug("Added new class {} path {}", c.name, c.path);
            out.push_back(Symbol{own, c});
        } else {
            log->debug("Class path {} != self.path {}", c.path, self_path);
        }
    }
    for (std::size_t i = walk_received ? 0 : received_.functions; i < context.functions.size();
         ++i) {
        const auto& f = context.functions[i];
        log->debug("Added new function {} path {}", f.name, f.path);
        // The received count is not enough here: take_in_functions adds functions after that count
        // was made, between the module's own. taken_in_ marks those by number, and it may be
        // shorter than the function list, hence the bounds check.
        const bool again = i < received_.functions || (i < taken_in_.size() && taken_in_[i]);
        if (republished || !again) {
            out.push_back(Symbol{
                own, Symbol::Function{context.function_signature(f), context.shared_code(f.id)},
                again});
        }
    }
    for (std::size_t i = republished ? 0 : received_.typedefs; i < context.typedefs.size(); ++i) {
        out.push_back(Symbol{own, context.typedefs[i], i < received_.typedefs});
    }
    return out;
}

void Module::update_symbol_table(const SymbolTable& table) {
    symbols.update(table);
    symbols.keep_in_full(table.in_full());
    // Ends the compilation on an error, otherwise unwraps the value. Calls that yield no value are
    // mapped to 0 below, so that there is something to unwrap.
    auto must = [](auto result, std::string_view what) {
        if (!result) {
            velk::support::fatal(
                fmt::format("receiving {} failed: {}", what, result.error().message()));
        }
        return *std::move(result);
    };
    // A package takes in the functions of a package it imports as it imports it, but where the
    // table is kept in full, or its functions' numbers are logged: then all at once, in order.
    const bool by_import = context.manifest && context.manifest->package && !table.in_full() &&
                           !symbols_log()->should_log(spdlog::level::debug) &&
                           !function_table_log()->should_log(spdlog::level::debug);
    auto take_in = [&](const Symbol& symbol) {
        // A module that hands on what it received hands on what this one has taken in.
        if (symbol.again) {
            return;
        }
        if (const auto* c = std::get_if<Class>(&symbol.kind)) {
            // The loops here and in take_in_functions pair signature i with method i, so unequal
            // lengths would index past the end of one list.
            if (c->method_signatures.size() != c->methods.size()) {
                velk::support::fatal(fmt::format("class {} carries {} methods for {} signatures",
                                                 c->name, c->methods.size(),
                                                 c->method_signatures.size()));
            }
            // With by_import no function is made here. The class still keeps its signatures and
            // methods, and take_in_functions sets each method_id when the function is made.
            for (std::size_t i = 0; !by_import && i < c->method_signatures.size(); ++i) {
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
            if (!by_import) {
                context.receive_function(f->first, f->second);
            }
        } else {
            context.typedefs.push_back(std::get<Typedef>(symbol.kind));
        }
    };
    if (by_import) {
        table.each_entity(take_in);
    } else {
        table.each(take_in);
    }
    // Everything below these counts was received and everything above them is new, so they must be
    // read after the walk and before the module adds entities of its own. symbol_table relies on
    // that split.
    received_ =
        Received{context.constants.size(), context.functions.size(), context.typedefs.size()};
    if (by_import) {
        untaken_.emplace(table);
    }
}

// Does nothing unless update_symbol_table chose by_import and filled untaken_. Otherwise it makes
// the functions that untaken_ yields for the path, with empty instructions.
void Module::take_in_functions(const std::string& path) {
    if (!untaken_) {
        return;
    }
    // A package's code reads no received function's instructions: they are left out.
    for (const FunctionSource& source : untaken_->take(path)) {
        const FunctionSignature& sig = source.signature();
        const std::size_t before = context.functions.size();
        const FunctionId id = context.create_function_from_signature(sig, {});
        // Asking for a signature need not add a function, so growth of the list is what tells a
        // new one. Going from 10 functions to 11, the flags are resized to 11, and entries for the
        // module's own functions in between stay false.
        if (context.functions.size() > before) {
            taken_in_.resize(context.functions.size());
            taken_in_[id.number()] = true;
            // functions_in_context adds the context's count to untaken_'s, so a function that
            // moves from one to the other has to be reported here to keep the sum steady.
            untaken_->taken_one(sig.context);
        }
        if (const Class* c = source.class_()) {
            context.functions[id.number()].method_id = c->methods[source.method].second;
        }
    }
}

// The sum covers functions not yet taken in, so the count for a context does not depend on which
// imports have been processed so far.
std::size_t Module::functions_in_context(const std::string& function_context) const {
    return context.functions_in_context(function_context) +
           (untaken_ ? untaken_->untaken(function_context) : 0);
}

} // namespace ulvo::codegen
