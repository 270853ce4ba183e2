// Building a manifest from the compiler's result.

#include <spdlog/logger.h>

#include <fmt/format.h>

#include <type_traits>
#include <utility>

#include "parser/ast/text.h"
#include "support/hex.h"
#include "support/log/log.h"
#include "ulvo/manifest/manifest.h"

namespace ulvo::manifest {

namespace {

constexpr std::string_view kTarget = "ulvo_manifest::manifest";
constexpr std::string_view kUnresolved = "VAR_TYPE_ERROR";

std::string method_key(std::string_view class_name, unsigned code) {
    return fmt::format("{}_{}", class_name, code);
}

std::vector<Position> shifted(const std::vector<std::uint64_t>* indices, Position first) {
    std::vector<Position> out;
    if (indices) {
        out.reserve(indices->size());
        for (auto i : *indices) {
            out.push_back(i + first);
        }
    }
    return out;
}

const std::vector<std::uint64_t>* lookup(const codegen::output::NumberLists& table,
                                         const std::string& key) {
    auto it = table.find(key);
    return it == table.end() ? nullptr : &it->second;
}

class Builder {
public:
    Builder(const Manifest& m) : m_(m) {}

    // Fields numbered by position; a type left unresolved or a slot past 255 is refused.
    tl::expected<std::vector<UlvoTypeField>, UlvoError>
    fields(const std::vector<codegen::output::Field>& in) const {
        if (in.size() > 256) {
            return tl::unexpected(UlvoError::ManifestError("integer overflow"));
        }
        std::vector<UlvoTypeField> out;
        out.reserve(in.size());
        for (std::size_t i = 0; i < in.size(); ++i) {
            auto f = field(static_cast<std::uint8_t>(i), in[i].name, in[i].ty);
            if (!f) {
                return tl::unexpected(std::move(f.error()));
            }
            out.push_back(std::move(*f));
        }
        return out;
    }

    tl::expected<std::vector<UlvoTypeField>, UlvoError>
    state_fields(const std::vector<codegen::output::StateField>& in) const {
        std::vector<UlvoTypeField> out;
        out.reserve(in.size());
        for (const auto& sf : in) {
            auto f = field(sf.slot, sf.name, sf.ty);
            if (!f) {
                return tl::unexpected(std::move(f.error()));
            }
            out.push_back(std::move(*f));
        }
        return out;
    }

    tl::expected<UlvoTypeField, UlvoError> field(std::uint8_t slot, const std::string& name,
                                                 const velk::ast::VarType& ty) const {
        auto text = m_.classify(ty);
        if (text.find(kUnresolved) != std::string::npos) {
            return tl::unexpected(
                UlvoError::ManifestError(fmt::format("unresolved type of {}: {}", name, text)));
        }
        return UlvoTypeField{slot, name, std::move(text)};
    }

private:
    const Manifest& m_;
};

std::string_view default_mode(Version version) {
    switch (version) {
    case Version::V0_3_2:
        return "readonly";
    case Version::V0_4_0:
    case Version::V0_5_0:
        return "static";
    default:
        return "pure";
    }
}

} // namespace

tl::expected<void, UlvoError>
update_method_ptr_map(std::map<std::string, Position, std::less<>>& method_ptrs,
                      const std::map<std::uint64_t, codegen::output::Class>& classes,
                      const Routine& routine, Position position) {
    auto log = velk::log::logger(kTarget);
    if (log->should_log(spdlog::level::trace)) {
        std::string table = "{";
        for (const auto& [id, c] : classes) {
            table += fmt::format("{}{}: {}", table.size() > 1 ? ", " : "", id, c.debug());
        }
        table += "}";
        log->trace("{}", routine.debug());
        log->trace("{}", table);
    }
    for (const auto& [id, c] : classes) {
        if (c.name != routine.class_) {
            continue;
        }
        for (const auto& [name, code] : c.methods) {
            if (name == routine.name) {
                auto it = method_ptrs.find(method_key(routine.class_, code.value));
                if (it != method_ptrs.end()) {
                    it->second = position;
                }
                return {};
            }
        }
        break;
    }
    // The compiler lists every method routine under its class.
    return tl::unexpected(UlvoError::CompilerError(fmt::format(
        "method {} of class {} is not in the compiled classes", routine.name, routine.class_)));
}

namespace {

// Everything but the compiled functions, which the caller copies or moves in. From a result
// that is not const, each routine takes its code and the function's storage is given back.
template <class Result>
tl::expected<Manifest, UlvoError> build_manifest(Result& cr, velkbrax::BinFormat format,
                                                 Version version) {
    constexpr bool take = !std::is_const_v<Result>;
    const auto& deps = cr.dependencies;
    Manifest m;
    m.root_module = cr.module;
    for (const auto& [id, c] : cr.classes) {
        m.class_names.push_back(c.name);
    }
    for (const auto& [id, e] : cr.events) {
        m.event_names.push_back(e.name);
    }
    m.version = version;
    m.kind = cr.is_asset ? ManifestKind::Asset : ManifestKind::Logic;
    Builder b(m);

    const Position c0 = 0;
    const Position t0 = c0 + cr.constants.size();
    const Position k0 = t0 + cr.typedefs.size();
    const Position e0 = k0 + cr.classes.size();
    const Position s0 = e0 + cr.events.size();
    const Position x0 = s0 + cr.states.size();
    const Position r0 = x0 + cr.externs.size();
    auto& out = m.elements;
    out.reserve(r0 + cr.functions.entries.size() + 1);

    for (const auto& [id, c] : cr.constants) {
        out.push_back(Element{Value{c.first, c.second}});
    }
    for (const auto& [id, t] : cr.typedefs) {
        out.push_back(Element{Typedef{t.name, shifted(&t.classes, k0)}});
    }
    std::map<std::string, Position, std::less<>> method_ptrs;
    for (const auto& [id, c] : cr.classes) {
        Class k;
        k.name = c.name;
        k.deps = shifted(lookup(deps.nested_classes, c.name), k0);
        auto fields = b.fields(c.fields);
        if (!fields) {
            return tl::unexpected(std::move(fields.error()));
        }
        k.fields = std::move(*fields);
        for (const auto& [name, code] : c.methods) {
            k.methods.push_back(UlvoMethod{0, code.value});
            method_ptrs.insert_or_assign(method_key(c.name, code.value), 0);
        }
        out.push_back(Element{std::move(k)});
    }
    for (const auto& [id, e] : cr.events) {
        auto fields = b.fields(e.fields);
        if (!fields) {
            return tl::unexpected(std::move(fields.error()));
        }
        out.push_back(Element{Event{e.name, e.topics, std::move(*fields)}});
    }
    std::map<std::uint8_t, Position> state_positions;
    const auto state_deps = shifted(&deps.state_classes, k0);
    for (const auto& s : cr.states) {
        auto fields = b.state_fields(s.fields);
        if (!fields) {
            return tl::unexpected(std::move(fields.error()));
        }
        state_positions.insert_or_assign(static_cast<std::uint8_t>(s.mode), out.size());
        out.push_back(Element{State{std::move(*fields), state_deps, s.mode}});
    }
    for (const auto& x : cr.externs) {
        Extern ext;
        ext.name = x.name;
        ext.deps = shifted(lookup(deps.interface_classes, x.name), k0);
        for (auto [from, to, mode] : {std::tuple{&x.logic, &ext.logic, StateMode::Logic},
                                      std::tuple{&x.actor, &ext.actor, StateMode::Actor}}) {
            if (!from->fields.empty()) {
                auto fields = b.state_fields(from->fields);
                if (!fields) {
                    return tl::unexpected(std::move(fields.error()));
                }
                *to = State{std::move(*fields), ext.deps, mode};
            }
        }
        // The endpoints already hold the asset endpoints, under the mode "asset".
        if (!x.endpoints.empty()) {
            ext.endpoint.emplace();
            for (const auto& ep : x.endpoints) {
                auto accepts = b.fields(ep.accepts);
                if (!accepts) {
                    return tl::unexpected(std::move(accepts.error()));
                }
                auto returns = b.fields(ep.returns);
                if (!returns) {
                    return tl::unexpected(std::move(returns.error()));
                }
                ext.endpoint->push_back(
                    {ep.name, ep.mode, std::move(*accepts), std::move(*returns)});
            }
        }
        out.push_back(Element{std::move(ext)});
    }

    auto log = velk::log::logger(kTarget);
    std::vector<Routine> held_back;
    std::size_t n = 0;
    for (auto& [sig, fn] : cr.functions.entries) {
        const bool method = sig.context != "/";
        const std::string full_name = sig.full_name_with_path();
        log->trace("{}:{}:{}", n++, method ? "method" : "function", full_name);
        Routine r;
        r.deps = shifted(lookup(deps.constant_dependencies, full_name), c0);
        for (auto [table, first] :
             {std::pair{&deps.typedef_dependencies, t0}, std::pair{&deps.class_dependencies, k0},
              std::pair{&deps.event_dependencies, e0},
              std::pair{&deps.routine_call_dependencies, r0}}) {
            auto more = shifted(lookup(*table, full_name), first);
            r.deps.insert(r.deps.end(), more.begin(), more.end());
        }
        if (auto it = deps.state_dependencies.find(full_name);
            it != deps.state_dependencies.end()) {
            for (auto kind : it->second) {
                if (auto s = state_positions.find(static_cast<std::uint8_t>(kind));
                    s != state_positions.end()) {
                    r.deps.push_back(s->second);
                }
            }
        }
        if (sig.qualifier == velk::ast::EndpointQualifier::Deploy && !state_positions.empty()) {
            auto s = state_positions.find(static_cast<std::uint8_t>(StateMode::Logic));
            if (s == state_positions.end()) {
                s = state_positions.find(static_cast<std::uint8_t>(StateMode::Persistent));
            }
            if (s != state_positions.end() &&
                std::find(r.deps.begin(), r.deps.end(), s->second) == r.deps.end()) {
                r.deps.push_back(s->second);
            }
        }
        r.name = sig.name;
        r.mode = sig.state_qualifier ? velk::ast::to_text(*sig.state_qualifier)
                                     : std::string(default_mode(version));
        r.kind = sig.qualifier ? velk::ast::to_text(*sig.qualifier) : std::string("internal");
        if (method) {
            r.class_ = sig.context;
        }
        r.mutable_ = sig.method_mutates;
        auto accepts = b.fields(sig.args);
        if (!accepts) {
            return tl::unexpected(std::move(accepts.error()));
        }
        auto returns = b.fields(sig.returns);
        if (!returns) {
            return tl::unexpected(std::move(returns.error()));
        }
        r.accepts = std::move(*accepts);
        r.returns = std::move(*returns);
        auto give = [](auto& from) -> decltype(auto) {
            if constexpr (take) {
                return std::move(from);
            } else {
                return std::as_const(from);
            }
        };
        r.executes.instructions = give(fn.instructions);
        switch (format) {
        case velkbrax::BinFormat::BIN:
            r.executes.bin = give(fn.bytecode);
            break;
        case velkbrax::BinFormat::ASM:
            r.executes.asm_.reserve(fn.asm_.size());
            for (auto& line : fn.asm_) {
                r.executes.asm_.push_back(give(line.second));
            }
            break;
        case velkbrax::BinFormat::HEX:
            r.executes.hex = "0x" + velk::support::to_hex(fn.bytecode);
            break;
        }
        if constexpr (take) {
            fn = {};
        }
        if (!method) {
            out.push_back(Element{std::move(r)});
        } else if (velk::ast::ScopedIdent::from(sig.context).name == "/") {
            held_back.push_back(std::move(r));
        } else {
            if (auto u = update_method_ptr_map(method_ptrs, cr.classes, r, out.size()); !u) {
                return tl::unexpected(std::move(u.error()));
            }
            out.push_back(Element{std::move(r)});
        }
    }
    for (auto& r : held_back) {
        // Their context names no compiled class, so they map no method.
        (void)update_method_ptr_map(method_ptrs, cr.classes, r, out.size());
        out.push_back(Element{std::move(r)});
    }
    for (auto& e : out) {
        if (auto* k = std::get_if<Class>(&e.value)) {
            for (auto& method : k->methods) {
                auto it = method_ptrs.find(method_key(k->name, method.code));
                method.ptr = it == method_ptrs.end() ? 0 : it->second;
            }
        }
    }
    if (cr.is_asset) {
        out.push_back(Element{Asset{}});
    }
    return m;
}

} // namespace

tl::expected<Manifest, UlvoError>
Manifest::generate_from(std::span<const codegen::CodegenResult> results, velkbrax::BinFormat format,
                        Version version) {
    if (results.empty()) {
        return tl::unexpected(
            UlvoError::CompilerError("trying to generate manifest without any generated code"));
    }
    if (results.size() > 1) {
        return tl::unexpected(UlvoError::NotImplemented(fmt::format(
            "generating manifest from multiple ({}) compiled modules is not supported yet",
            results.size())));
    }
    auto m = build_manifest(results.front(), format, version);
    if (m) {
        m->compiled_functions = results.front().functions;
    }
    return m;
}

tl::expected<Manifest, UlvoError> Manifest::generate_from(codegen::CodegenResult&& result,
                                                          velkbrax::BinFormat format,
                                                          Version version) {
    auto m = build_manifest(std::as_const(result), format, version);
    if (m) {
        m->compiled_functions = std::move(result.functions);
    }
    return m;
}

tl::expected<Manifest, UlvoError> Manifest::generate_taking(codegen::CodegenResult&& result,
                                                            velkbrax::BinFormat format,
                                                            Version version) {
    auto m = build_manifest(result, format, version);
    result.functions = {};
    return m;
}

} // namespace ulvo::manifest
